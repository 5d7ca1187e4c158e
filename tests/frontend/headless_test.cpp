#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs vexo-headless and returns everything it printed on standard output.
std::string run_headless(const std::string &arguments, int *status) {
  std::string command = std::string("'") + VEXO_HEADLESS_PATH + "' " + arguments + " 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  *status = pipe ? pclose(pipe) : -1;
  return out;
}

std::string last_line(const std::string &text) {
  size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

}  // namespace

TEST(Headless, runs_the_built_in_games_without_a_file_or_with_a_missing_one) {
  for (std::string file : {"", "/no/such/file.nes"}) {
    int status = 0;
    std::string out = run_headless("--frames 600 " + file, &status);
    EXPECT_EQ(status, 0) << out;
    std::string line = last_line(out);
    EXPECT_EQ(line.rfind("frames=600 seconds=", 0), 0u) << line;
    EXPECT_NE(line.find(" fps="), std::string::npos) << line;
    EXPECT_NE(out.find("system=0\n"), std::string::npos);
  }
}
