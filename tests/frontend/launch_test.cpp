/*
 * Checks how a path handed to the front end becomes a launch record: where its companion files go,
 * which archive member gets unpacked, and what stays on disk afterwards. Archives are built on the
 * spot, zip through libarchive and .lzh byte by byte, then passed to frontend_build_launch_record,
 * and the returned record is compared with the files found. The fixture points TMPDIR into the
 * test's own directory, so unpacked members can be located there. Settings, the requested launch
 * and the extracted path are globals, so the fixture resets the host before a test and cleans up
 * the archive after it.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/launch.h"
#include "frontend/settings.h"
#include "test_host.h"

namespace fs = std::filesystem;

namespace {

struct Member {
  std::string name;
  std::vector<u8> bytes;
};

void write_zip(const std::string &path, const std::vector<Member> &members) {
  archive *a = archive_write_new();
  archive_write_set_format_zip(a);
  // A failed ASSERT leaves only this helper, not the calling test, which then carries on without
  // its archive.
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Member &m : members) {
    archive_entry *e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    // Size, type and mode must be set before archive_write_header, which writes the entry's header
    // from them.
    archive_entry_set_size(e, (la_int64_t)m.bytes.size());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, m.bytes.data(), m.bytes.size());
    archive_entry_free(e);
  }
  // Closing writes the zip's central directory, so the file is a complete archive only from here
  // on.
  archive_write_close(a);
  archive_write_free(a);
}

// CRC-16 with the reflected polynomial 0xA001 and a start value of 0, taking the low bit first.
// The single byte 1 passes through 0xA001, 0xF001 and so on to 0xC0C1 after eight shifts; empty
// data gives 0.
u16 crc16_arc(const std::vector<u8> &data) {
  u16 crc = 0;
  for (u8 b : data) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc & 1) ? (u16)((crc >> 1) ^ 0xA001) : (u16)(crc >> 1);
  }
  return crc;
}

// A level-0 ".lzh" archive with stored (-lh0-) members.
void write_lzh(const std::string &path, const std::vector<Member> &members) {
  std::vector<u8> out;
  for (const Member &m : members) {
    // Holds the header from the method name onwards. The two bytes in front of it, its length and
    // its checksum, are known only once the rest is complete.
    std::vector<u8> h;
    for (char c : std::string("-lh0-")) h.push_back((u8)c);
    auto u32le = [&](u32 v) {
      // Little-endian: 0x5A210000 is stored as 00 00 21 5A.
      for (int i = 0; i < 4; i++) h.push_back((u8)(v >> (8 * i)));
    };
    // Packed size and original size are equal because a stored member is not compressed.
    u32le((u32)m.bytes.size());
    u32le((u32)m.bytes.size());
    u32le(0x5A210000);   // a DOS date in 2025
    h.push_back(0x20);
    h.push_back(0);
    // The name length is a single byte, and so is the header length below. The fixed fields take
    // 22 bytes, so names must stay within 233 characters for both to fit.
    h.push_back((u8)m.name.size());
    for (char c : m.name) h.push_back((u8)c);
    u16 crc = crc16_arc(m.bytes);
    h.push_back((u8)crc);
    h.push_back((u8)(crc >> 8));
    // The checksum is the sum of the header bytes modulo 256. It leaves out the length byte and
    // itself, which is why they are not part of h.
    u8 sum = 0;
    for (u8 b : h) sum = (u8)(sum + b);
    out.push_back((u8)h.size());
    out.push_back(sum);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), m.bytes.begin(), m.bytes.end());
  }
  // A header length of 0 marks the end of the archive.
  out.push_back(0);
  test_write_file(path, out);
}

struct LaunchTest : ::testing::Test {
  std::string dir, temp;
  void SetUp() override {
    test_host_reset();
    // Language 1 is English, which the exact message texts compared in these tests rely on.
    settings_active[SLOT_LANGUAGE] = 1;
    dir = test_temp_dir();
    temp = dir + "/tmp";
    fs::create_directories(temp);
    // Must be set before a record is built from an archive, as the tests expect the private folder
    // to appear under temp.
    setenv("TMPDIR", temp.c_str(), 1);
  }
  void TearDown() override {
    archive_cleanup();
    unsetenv("TMPDIR");
  }
};

}  // namespace

TEST_F(LaunchTest, save_base_follows_the_save_folder_settings) {
  // A leading '@' in base stands for the save folder, whose path is known only at run time:
  // "@/nes/game" becomes the save folder followed by "/nes/game".
  struct Case {
    std::string path;
    bool use_folder;
    s32 per_extension;
    std::string base;
  } cases[] = {
      {"/g/game.nes", false, 1, "/g/game"},
      {"/g/game", false, 1, "/g/game"},
      {"/g/a.b.gb", false, 1, "/g/a.b"},
      {"/g.v/game", false, 1, "/g.v/game"},   // a dot in a folder is not an extension
      {"/g/game.nes", true, 1, "@/nes/game"},
      {"/g/game.nes", true, 0, "@/game"},
      {"/g.v/game", true, 1, "@/game"},
  };
  std::string save = dir + "/sv";
  for (const Case &c : cases) {
    char out[PATH_CAPACITY];
    path_save_base(out, c.path.c_str(), c.use_folder ? save.c_str() : nullptr, c.per_extension);
    std::string expected = c.base;
    if (expected[0] == '@') expected = save + expected.substr(1);
    EXPECT_EQ(std::string(out), expected) << c.path;
  }
  // Working out the base also creates the per-extension folder. A folder "v" would show that the
  // dot in "/g.v/game" had been taken for the start of an extension.
  EXPECT_TRUE(fs::is_directory(save + "/nes"));
  EXPECT_FALSE(fs::exists(save + "/v"));
}

TEST_F(LaunchTest, build_uses_the_settings_and_copy_derives_a_missing_base) {
  // With the default location switched off, the folder in PATH_SAVE_FILE applies, and the .gb
  // extension becomes a subfolder of it.
  settings_active[SLOT_SAVE_FILE_PATH_DEFAULT] = 0;
  text_copy(setting_paths[PATH_SAVE_FILE], (dir + "/saves").c_str());
  LaunchRecord *record = frontend_build_launch_record("/roms/Zelda.gb");
  EXPECT_EQ(std::string(record->base_name), dir + "/saves/gb/Zelda");
  EXPECT_EQ(record->kind, SOURCE_FILE);
  EXPECT_EQ(record->flags, LAUNCH_WRITABLE);
  EXPECT_NE(record->frame_done, nullptr);

  // No base is given, so the copy has to derive one from file_name. The dot that starts ".hidden"
  // does not count as an extension, so the name is kept whole.
  LaunchRecord manual = {SOURCE_FILE, (char *)"/x/.hidden", nullptr, nullptr, 0, 0, nullptr, 7};
  frontend_copy_launch_record(&requested_launch, &manual);
  EXPECT_STREQ(requested_launch.base_name, "/x/.hidden");
  manual.file_name = (char *)"noext";
  frontend_copy_launch_record(&requested_launch, &manual);
  EXPECT_STREQ(requested_launch.base_name, "noext");
  EXPECT_EQ(requested_launch.read_pos, 0);
}

TEST_F(LaunchTest, zip_unpacks_the_first_runnable_member_into_a_private_folder) {
  std::string zip = dir + "/x.zip";
  // a.txt is passed over as not runnable, b.gb is taken, and c.nes is never reached although it
  // would also run.
  write_zip(zip, {{"a.txt", {1}}, {"b.gb", {2, 3}}, {"c.nes", {4}}});
  LaunchRecord *record = frontend_build_launch_record(zip.c_str());
  // Copied into a string because the path is checked again after the second build, when its file
  // must be gone.
  std::string member = record->file_name;
  EXPECT_EQ(fs::path(member).filename(), "b.gb");
  // The member sits exactly one folder below temp, so removing that folder removes everything
  // unpacked.
  EXPECT_EQ(fs::path(member).parent_path().parent_path(), fs::path(temp));
  EXPECT_EQ(test_read_file(member), (std::vector<u8>{2, 3}));
  EXPECT_EQ(std::string(record->base_name), dir + "/x");   // companion files follow the archive

  // A second archive removes the first one's member and its folder.
  std::string lzh = dir + "/y.lzh";
  write_lzh(lzh, {{"readme.txt", {9}}, {"game.nes", {'N', 'E', 'S', 0x1A, 5}}});
  record = frontend_build_launch_record(lzh.c_str());
  EXPECT_FALSE(fs::exists(member));
  EXPECT_FALSE(fs::exists(fs::path(member).parent_path()));
  EXPECT_EQ(fs::path(record->file_name).filename(), "game.nes");
  EXPECT_EQ(test_read_file(record->file_name), (std::vector<u8>{'N', 'E', 'S', 0x1A, 5}));
  EXPECT_TRUE(test_host.message_boxes.empty());
}

TEST_F(LaunchTest, a_member_is_taken_by_the_last_component_of_its_name) {
  // The name after its last slash, then after its last backslash, as
  // extracting with junk paths gives; "" = never extracted.
  struct Case {
    std::string name, component;
  } cases[] = {
      {"game.nes", "game.nes"},
      {"Good Game (J).gb", "Good Game (J).gb"},
      {"roms/game.nes", "game.nes"},
      {"roms\\nes/game.nes", "game.nes"},
      {"../x.nes", "x.nes"},
      {"/abs/x.nes", "x.nes"},
      {"C:\\games\\x.nes", "x.nes"},
      {"d:/x.nes", "x.nes"},
      {"C:x.nes", ""},          // a drive letter in the last component
      {"dir/-rf.gb", ""},       // read as an option
      {"-o/x.gb", ""},          // the whole name goes to the archive tool
      {"dir/a\"b.gb", ""},
      {"a\"b/x.gb", ""},
      {"dir/..gb", ""},
      {"dir/.gb", ""},
      {"dir/", ""},
      {"a\x01/x.gb", ""},
      {"", ""},
      {std::string(600, 'd') + "/x.gb", ""},
      {"d/" + std::string(255, 'x') + ".gb", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(archive_member_name_ok(c.name.c_str()), c.component.empty() ? 0 : 1);
    // The component is asked for only when the name was accepted.
    if (!c.component.empty()) {
      EXPECT_EQ(std::string(archive_member_component(c.name.c_str())), c.component);
    }
  }
}

TEST_F(LaunchTest, a_member_in_a_folder_opens_and_nothing_lands_outside_the_private_folder) {
  // A real program is needed, because app_main has to recognise and run it below.
  std::vector<u8> game = test_read_file(test_data_path("nes/nestest/nestest.nes"));
  ASSERT_FALSE(game.empty()) << "missing test program nestest.nes";
  struct Case {
    std::string member, opens_as;   // "" = the archive itself runs (as the games)
  } cases[] = {
      {"roms/game.nes", "game.nes"},
      {"roms/nes/deep.nes", "deep.nes"},
      {"../x.nes", "x.nes"},
      {"/abs/y.nes", "y.nes"},
      {"C:\\games\\z.nes", "z.nes"},
      {"C:w.nes", ""},
  };
  // Gives each of the twelve archives its own name, so no round can see a file from an earlier
  // one.
  s32 n = 0;
  for (const Case &c : cases) {
    for (bool lzh : {false, true}) {
      SCOPED_TRACE(c.member + (lzh ? " in .lzh" : " in .zip"));
      std::string archive = dir + "/a" + std::to_string(n++) + (lzh ? ".lzh" : ".zip");
      if (lzh) write_lzh(archive, {{"readme.txt", {1}}, {c.member, game}});
      else write_zip(archive, {{"readme.txt", {1}}, {c.member, game}});
      test_host_reset();
      settings_active[SLOT_LANGUAGE] = 1;
      // Makes app_main return after two frames instead of running on.
      test_host.quit_after_frames = 2;
      LaunchRecord *record = frontend_build_launch_record(archive.c_str());
      std::string file = record->file_name;
      if (c.opens_as.empty()) {
        EXPECT_EQ(file, archive);
        ASSERT_EQ(test_host.message_boxes.size(), 1u);
      } else {
        EXPECT_EQ(fs::path(file).filename(), c.opens_as);
        EXPECT_EQ(fs::path(file).parent_path().parent_path(), fs::path(temp));
        EXPECT_EQ(test_read_file(file), game);
        EXPECT_TRUE(test_host.message_boxes.empty());
        // The whole program opens it as the Famicom, not as the built-in games.
        archive_cleanup();
        // Starts from the archive path again, so unpacking happens a second time inside the
        // program; that is why the first copy was removed beforehand.
        EXPECT_EQ(app_main(archive.c_str()), 0);
        EXPECT_EQ(frontend_system_type, SYSTEM_FC);
      }
      archive_cleanup();
      // Nothing was written beside the archive or anywhere the name points.
      for (const char *stray : {"x.nes", "y.nes", "z.nes", "w.nes", "game.nes", "roms", "abs", "games"})
        EXPECT_FALSE(fs::exists(dir + "/" + stray)) << stray;
      EXPECT_FALSE(fs::exists("/abs/y.nes"));
      EXPECT_TRUE(fs::is_empty(temp)) << "cleanup leaves the temporary folder as it was";
    }
  }
}

TEST_F(LaunchTest, an_archive_without_a_usable_member_runs_the_file_itself) {
  std::string zip = dir + "/bad.zip";
  // Each member fails for its own reason: a name that reads as an option, a drive letter, and a
  // file type that does not run.
  write_zip(zip, {{"dir/-rf.gb", {1}}, {"C:evil.gb", {2}}, {"notes.txt", {3}}});
  test_write_file(temp + "/keep.me", {7});
  LaunchRecord *record = frontend_build_launch_record(zip.c_str());
  EXPECT_EQ(std::string(record->file_name), zip);   // the archive itself, which runs as the games
  ASSERT_EQ(test_host.message_boxes.size(), 1u);
  EXPECT_EQ(test_host.message_boxes[0], "Error: UnZipFindFirst : File not found");
  archive_cleanup();
  EXPECT_TRUE(fs::exists(temp + "/keep.me"));   // cleanup removes only what it made
  // One entry left means that only keep.me remains and no private folder was left behind.
  std::vector<fs::path> left;
  for (auto &e : fs::directory_iterator(temp)) left.push_back(e.path());
  EXPECT_EQ(left.size(), 1u);
}

TEST_F(LaunchTest, unreadable_archive_reports_and_runs_the_file_itself) {
  std::string zip = dir + "/junk.zip";
  // A hundred letters 'A' under a .zip name, so opening fails before any member is looked at.
  test_write_file(zip, std::vector<u8>(100, 0x41));
  LaunchRecord *record = frontend_build_launch_record(zip.c_str());
  EXPECT_EQ(std::string(record->file_name), zip);
  ASSERT_EQ(test_host.message_boxes.size(), 1u);
  EXPECT_EQ(test_host.message_boxes[0], "Error: UnZipOpenArchive");
  // An empty extracted path means nothing was unpacked.
  EXPECT_EQ(archive_extracted_path[0], 0);
}
