// The whole-program tests' reference pictures: PNG files written and read
// back pixel for pixel (palette and RGB), damaged files refused, and a
// picture that differs from its reference reported with a difference picture.
#include <gtest/gtest.h>
#include <filesystem>

#include "support/reference.h"
#include "support/test_host.h"

namespace {

Picture pattern(s32 width, s32 height, u32 colours) {
  Picture p{width, height, std::vector<u32>((size_t)width * (size_t)height)};
  for (size_t i = 0; i < p.pixels.size(); i++) p.pixels[i] = (u32)((i * 2654435761u) % colours) * 0x010307u & 0xFFFFFF;
  return p;
}

}  // namespace

TEST(ReferencePictures, png_files_round_trip_pixel_for_pixel) {
  // 1 and 256 colours make palette files, 5000 an RGB one; long runs and
  // noise both go through the compressor.
  for (u32 colours : {1u, 256u, 5000u}) {
    Picture picture = pattern(301, 67, colours), back;
    std::vector<u8> file = png_encode(picture);
    ASSERT_TRUE(png_decode(file, back)) << colours;
    EXPECT_EQ(back, picture) << colours;
    EXPECT_EQ(file[25], colours <= 256 ? 3 : 2) << "colour type for " << colours << " colours";
  }
}

TEST(ReferencePictures, damaged_files_are_refused) {
  std::vector<u8> good = png_encode(pattern(40, 30, 200));
  Picture out;
  for (size_t cut : {size_t(0), size_t(7), size_t(30), good.size() / 2, good.size() - 13}) {
    std::vector<u8> bad(good.begin(), good.begin() + (std::ptrdiff_t)cut);
    EXPECT_FALSE(png_decode(bad, out)) << "cut at " << cut;
  }
  std::vector<u8> length = good;
  length[33] = 0x7F;   // the first chunk after the header claims far more than the file holds
  EXPECT_FALSE(png_decode(length, out));
}

TEST(ReferencePictures, a_changed_pixel_fails_and_leaves_a_difference_picture) {
  if (regenerating_references()) GTEST_SKIP() << "references are being rewritten";
  // The reference lives in a folder of the source tree; this one is made
  // under the temporary folder and named relative to the source.
  std::string dir = test_temp_dir();
  std::string folder = std::filesystem::relative(dir, VEXO_SOURCE_DIR).string();
  Picture picture = pattern(16, 8, 3);
  ASSERT_TRUE(test_write_file(dir + "/case.png", png_encode(picture)));
  EXPECT_EQ(check_reference_picture(folder, "case", picture), "");
  picture.pixels[5 * 16 + 9] ^= 0x0000FF;
  std::string failure = check_reference_picture(folder, "case", picture);
  EXPECT_NE(failure.find("1 pixels differ"), std::string::npos) << failure;
  EXPECT_NE(failure.find("the first at (9, 5)"), std::string::npos) << failure;
  size_t at = failure.find("difference picture: ");
  ASSERT_NE(at, std::string::npos) << failure;
  Picture difference;
  std::string diff_path = failure.substr(at + 20);
  ASSERT_TRUE(png_decode(test_read_file(diff_path), difference));
  std::filesystem::remove(diff_path);
  EXPECT_EQ(difference.width, 48);
  EXPECT_EQ(difference.pixels[5 * 48 + 32 + 9], 0xFF0000u) << "the changed pixel is red in the third panel";
  EXPECT_EQ(check_reference_picture(folder, "missing", picture).find("no readable reference"), 0u);
}
