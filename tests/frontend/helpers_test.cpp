/*
 * Checks the text, memory and random helpers at their edges: fixed first draws, extreme integers,
 * full buffers, overlapping copies and repeated frees. Each test stands alone; those that draw
 * random numbers reset the generator first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "frontend/helpers.h"

TEST(Helpers, random_generator_first_draws_are_fixed) {
  random_reset();
  const s32 expected[] = {41, 18467, 6334, 26500, 19169};
  for (s32 e : expected) EXPECT_EQ(random_draw(), e);
}

TEST(Helpers, random_below_stays_below_its_bound) {
  random_reset();
  // Bound 1 leaves 0 as the only legal draw.
  for (s32 n : {1, 2, 3, 7, 100, 32767}) {
    for (s32 i = 0; i < 20000; i++) {
      s32 v = random_below(n);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, n);
    }
  }
  EXPECT_EQ(random_below(0), 0);
  EXPECT_EQ(random_below(-5), 0);
}

TEST(Helpers, text_from_int_in_any_radix) {
  struct Case {
    s32 value, radix;
    const char *text;
  } cases[] = {
      {0, 10, "0"},         {-255, 16, "-FF"},   {255, 16, "FF"},     {1234567, 10, "1234567"},
      {35, 36, "Z"},        {5, 2, "101"},       {INT_MAX, 10, "2147483647"},
      {INT_MIN, 10, "-2147483648"}, {INT_MIN, 16, "-80000000"},
  };
  for (const Case &c : cases) {
    // Room for the longest result: a sign, 32 binary digits and the terminator take 34.
    char buffer[40];
    EXPECT_STREQ(text_from_int(c.value, buffer, c.radix), c.text) << c.value << " radix " << c.radix;
  }
}

TEST(Helpers, bounded_copies_always_terminate) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // The limit counts characters without the terminator, so 7 fills all 8 bytes.
  EXPECT_EQ(text_copy_bounded(buffer, "abcdefghij", 7), 7);
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(text_copy_bounded(buffer, "ab", 7), 2);
  EXPECT_STREQ(buffer, "ab");

  char joined[8] = "abc";
  // Here the limit is the whole buffer with its terminator: 3 + 4 + 1 = 8, and the cut is reported
  // as -1.
  EXPECT_EQ(text_append_bounded(joined, "defghij", 8), -1);
  EXPECT_STREQ(joined, "abcdefg");
  EXPECT_EQ(text_append_bounded(joined, "z", 8), -1);
  EXPECT_STREQ(joined, "abcdefg");
}

TEST(Helpers, text_compare_is_unsigned_and_memory_helpers_clear) {
  // As signed chars 0x80 would be -128 and sort below 0x7F.
  EXPECT_EQ(text_compare("a\x80", "a\x7F"), 1);
  EXPECT_EQ(text_compare("abc", "abc"), 0);
  EXPECT_EQ(text_compare("ab", "abc"), -1);
  EXPECT_EQ(text_compare_nocase("Game.GBC", "game.gbc"), 0);

  u8 *p = (u8 *)mem_alloc_zeroed(5);
  ASSERT_NE(p, nullptr);
  for (s32 i = 0; i < 5; i++) EXPECT_EQ(p[i], 0);
  mem_free(&p);
  EXPECT_EQ(p, nullptr);
  mem_free(&p);   // a second free of a cleared pointer does nothing
  EXPECT_EQ(p, nullptr);

  char overlap[] = "abcdef";
  // Source and target overlap by three bytes; a plain forward byte copy would smear the first
  // letter into "aaaaaf".
  mem_copy(overlap + 1, overlap, 4);
  EXPECT_STREQ(overlap, "aabcdf");
}

TEST(Helpers, extension_comes_from_the_last_component) {
  EXPECT_STREQ(text_extension("/home/u/game.nes"), ".nes");
  // The dot belongs to the folder name, so the file has no extension.
  EXPECT_STREQ(text_extension("/home/u.v/game"), "");
  EXPECT_STREQ(text_extension("x.tar.zip"), ".zip");
}
