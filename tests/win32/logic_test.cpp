// The Windows shell's window-free parts, compiled for Linux: skin bitmap
// reading and its bounds, the link message framing, and the CD-ROM table of
// contents. (The menus' radio groups and labels are tested with the menu
// tables, in the frontend tests.)
#include <gtest/gtest.h>

#include <vector>

#include "frontend/settings.h"
#include "frontend/cdrom_toc.h"
#include "frontend/link_frame.h"
#include "frontend/menu_logic.h"
#include "frontend/skin_parse.h"

namespace {

// A bottom-up BMP in memory: 8 bits with a colour table, or 24 bits.
struct Bitmap {
  s32 width, height, bits;
  std::vector<u8> bytes;
  s32 pixel_offset, row_bytes;
  Bitmap(s32 w, s32 h, s32 b) : width(w), height(h), bits(b) {
    // A BMP row is padded to a multiple of four bytes: one 24-bit pixel takes 3 bytes and gives (3
    // + 3) / 4 * 4 = 4, while 320 of them take exactly 960.
    row_bytes = (w * b / 8 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; an 8-bit bitmap adds 256 colour
    // entries of four bytes, so its pixels start at 1078.
    pixel_offset = 54 + (b == 8 ? 1024 : 0);
    bytes.assign((size_t)pixel_offset + (size_t)row_bytes * h, 0);
    put16(0, 0x4D42);
    put32(2, (u32)bytes.size());
    put32(10, (u32)pixel_offset);
    put32(14, 40);
    put32(18, (u32)w);
    put32(22, (u32)h);
    put16(26, 1);
    put16(28, (u32)b);
    // set() picks among these three entries by number, so the two must change together.
    if (b == 8) {
      colour(1, 0, 255, 0);     // green
      colour(2, 255, 0, 255);   // magenta
      colour(3, 10, 20, 30);
    }
  }
  // Fields are little-endian, so 0x4D42 is stored as the letters B, M.
  void put16(size_t at, u32 v) { bytes[at] = (u8)v, bytes[at + 1] = (u8)(v >> 8); }
  void put32(size_t at, u32 v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); }
  void colour(s32 index, u8 r, u8 g, u8 b) {
    u8 *e = &bytes[54 + 4 * index];
    e[0] = b, e[1] = g, e[2] = r;
  }
  u8 *at(s32 x, s32 y) {   // y = 0 is the top row
    // Rows are stored from the bottom up: in a 320 x 240 24-bit bitmap, y = 239 starts at byte 54
    // and y = 0 at 54 + 960 * 239 = 229494.
    return &bytes[(size_t)pixel_offset + (size_t)row_bytes * (height - 1 - y) + (size_t)x * bits / 8];
  }
  void set(s32 x, s32 y, u8 r, u8 g, u8 b) {
    // With 8 bits only the three colours of the table exist: pure green gives index 1, magenta 2,
    // and anything else falls to 3, shown as (10, 20, 30).
    if (bits == 8) *at(x, y) = r == 0 && g == 255 ? 1 : r == 255 && b == 255 ? 2 : 3;
    else at(x, y)[0] = b, at(x, y)[1] = g, at(x, y)[2] = r;
  }
};

TEST(Win32Skin, magenta_marks_the_picture_box_and_green_runs_are_cut) {
  for (s32 bits : {8, 24}) {
    Bitmap bmp(320, 240, bits);
    for (s32 y = 0; y < 240; y++)
      for (s32 x = 0; x < 320; x++) bmp.set(x, y, 10, 20, 30);
    // The box covers columns 32 to 287 and rows 8 to 231, clear of the green runs in rows 0 and
    // 239.
    for (s32 y = 8; y < 8 + 224; y++)
      for (s32 x = 32; x < 32 + 256; x++) bmp.set(x, y, 255, 0, 255);
    for (s32 x = 0; x < 5; x++) bmp.set(x, 0, 0, 255, 0);       // a run at the top-left corner
    for (s32 x = 310; x < 320; x++) bmp.set(x, 239, 0, 255, 0);  // one that reaches the row end
    SkinShape shape;
    ASSERT_EQ(skin_parse(bmp.bytes.data(), (s64)bmp.bytes.size(), &shape), SKIN_OK) << bits;
    EXPECT_EQ(shape.box_from_source, 0);
    EXPECT_EQ(shape.box_left, 32);
    EXPECT_EQ(shape.box_top, 8);
    EXPECT_EQ(shape.box_width, 256);
    EXPECT_EQ(shape.box_height, 224);
    // There is one entry per run, from the top row down, although the file stores the bottom row
    // first.
    ASSERT_EQ(shape.cut.size(), 2u) << bits;
    EXPECT_EQ(shape.cut[0].row, 0);
    EXPECT_EQ(shape.cut[0].left, 0);
    EXPECT_EQ(shape.cut[0].right, 5);   // the green pixels only
    EXPECT_EQ(shape.cut[1].row, 239);
    // The right edge is exclusive: the run covers pixels 310 to 319 and ends at 320.
    EXPECT_EQ(shape.cut[1].right, 320);
  }
}

TEST(Win32Skin, without_magenta_the_box_centres_the_picture) {
  Bitmap bmp(640, 480, 24);
  SkinShape shape;
  ASSERT_EQ(skin_parse(bmp.bytes.data(), (s64)bmp.bytes.size(), &shape), SKIN_OK);
  EXPECT_EQ(shape.box_from_source, 1);
  s32 l, t, w, h;
  // At scale 2 the 256 x 224 picture takes 512 x 448, which leaves (640 - 512) / 2 = 64 at the
  // left and (480 - 448) / 2 = 16 at the top.
  skin_box_for_source(shape, 2, 256, 224, &l, &t, &w, &h);
  EXPECT_EQ(l, 64);
  EXPECT_EQ(t, 16);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 448);
  skin_box_for_source(shape, 1, 40, 1000, &l, &t, &w, &h);   // clamped to 160..800 x 144..600
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 600);
  // A box 600 high is taller than the 480-row skin; centring alone would give (480 - 600) / 2 =
  // -60, so the top has to be held at 0 or more.
  EXPECT_GE(t, 0);
}

TEST(Win32Skin, other_depths_are_shown_without_cut_or_box) {
  Bitmap bmp(64, 64, 32);
  SkinShape shape;
  ASSERT_EQ(skin_parse(bmp.bytes.data(), (s64)bmp.bytes.size(), &shape), SKIN_OK);
  EXPECT_TRUE(shape.cut.empty());
  EXPECT_EQ(shape.box_from_source, 1);
}

TEST(Win32Skin, size_limit_is_1280_by_1024) {
  std::vector<u8> header = Bitmap(1, 1, 24).bytes;
  // Only the two size fields change while the file keeps the pixels of a 1 x 1 bitmap, so the
  // result tells which test the parser makes first.
  auto with_size = [&](u32 w, u32 h) {
    Bitmap b(1, 1, 24);
    b.put32(18, w);
    b.put32(22, h);
    SkinShape shape;
    return skin_parse(b.bytes.data(), (s64)b.bytes.size(), &shape);
  };
  EXPECT_EQ(with_size(1281, 1024), SKIN_TOO_LARGE);
  // 1280 x 1024 passes the size test and is then refused only for lacking its pixels.
  EXPECT_EQ(with_size(1280, 1024), SKIN_NOT_BITMAP);
  Bitmap full(1280, 1024, 8);
  SkinShape shape;
  EXPECT_EQ(skin_parse(full.bytes.data(), (s64)full.bytes.size(), &shape), SKIN_OK);
}

TEST(Win32Skin, damaged_bitmaps_are_refused_without_reading_outside) {
  Bitmap good(16, 16, 8);
  SkinShape shape;
  // Each case overwrites one header field of a fresh copy of a good bitmap, so a refusal can come
  // only from that field; wide selects a 32-bit field instead of a 16-bit one.
  struct Damage {
    const char *what;
    size_t at;
    u32 value;
    bool wide;
  } damages[] = {
      {"not BM", 0, 0x4D41, false},        {"zero width", 18, 0, true},
      {"negative height", 22, 0xFFFFFFF0, true}, {"pixels past the end", 10, 0x7FFFFFF0, true},
      {"offset inside the header", 10, 20, true}, {"huge width", 18, 0x7FFFFFFF, true},
      {"odd depth", 28, 7, false},          {"too many colours", 46, 1000, true},
  };
  for (const Damage &d : damages) {
    Bitmap b = good;
    if (d.wide) b.put32(d.at, d.value);
    else b.put16(d.at, d.value);
    EXPECT_NE(skin_parse(b.bytes.data(), (s64)b.bytes.size(), &shape), SKIN_OK) << d.what;
  }
  // The length passed in counts, not the size of the buffer: 30 bytes end inside the info header.
  EXPECT_EQ(skin_parse(good.bytes.data(), 30, &shape), SKIN_NOT_BITMAP);
  // 8-bit indices beyond a short colour table are neither green nor magenta.
  Bitmap short_table(4, 1, 8);
  short_table.put32(10, 54 + 8);   // two colour entries before the pixels
  short_table.put32(46, 2);
  short_table.bytes.resize(54 + 8 + 4);
  // The pixels are written by hand at byte 62, because pixel_offset still says 1078 and set()
  // would write far beyond the 66 bytes left.
  for (s32 x = 0; x < 4; x++) short_table.bytes[54 + 8 + x] = 200;
  ASSERT_EQ(skin_parse(short_table.bytes.data(), (s64)short_table.bytes.size(), &shape), SKIN_OK);
  EXPECT_TRUE(shape.cut.empty());
}

TEST(Win32Link, local_messages_carry_up_to_seven_bytes_in_two_words) {
  const u8 serial[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  u32 first = 0, second = 0;
  ASSERT_EQ(link_local_encode(serial, 6, &first, &second), 0);
  // The lowest byte of the first word is the length, 06, followed by 11 22 33; the second word
  // holds 44 55 66 and a zero. Eight bytes less the length leave room for seven.
  EXPECT_EQ(first, 0x33221106u);
  EXPECT_EQ(second, 0x00665544u);
  u8 out[LINK_LOCAL_MAX];
  ASSERT_EQ(link_local_decode(first, second, out), 6);
  for (s32 i = 0; i < 6; i++) EXPECT_EQ(out[i], serial[i]);
  const u8 eight[8] = {};
  EXPECT_EQ(link_local_encode(eight, 8, &first, &second), -1);
  EXPECT_EQ(link_local_decode(0x08, 0, out), -1);
  EXPECT_EQ(link_local_decode(0xFF01, 0, out), 1);   // the close message {FF}
  EXPECT_EQ(out[0], 0xFF);
}

TEST(Win32Link, local_queue_holds_1024_and_drops_beyond) {
  static LinkLocalQueue q;
  // The queue is static and keeps its contents if the test is repeated in one process, so it is
  // emptied first.
  link_queue_clear(&q);
  for (u32 i = 0; i < LINK_LOCAL_QUEUE; i++) ASSERT_EQ(link_queue_push(&q, i, ~i), 0);
  // The refused push must leave the queue as it was: the pops below still yield 0 to 1023 in order
  // and then find it empty.
  EXPECT_EQ(link_queue_push(&q, 9999, 0), -1);
  u32 a, b;
  for (u32 i = 0; i < LINK_LOCAL_QUEUE; i++) {
    ASSERT_EQ(link_queue_pop(&q, &a, &b), 0);
    EXPECT_EQ(a, i);
    EXPECT_EQ(b, ~i);
  }
  EXPECT_EQ(link_queue_pop(&q, &a, &b), -1);
}

TEST(Win32Link, tcp_frames_are_reassembled_from_any_pieces) {
  u8 header[4];
  link_tcp_header(4, header);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[3], 4);
  // Two frames, each with a four-byte length, highest byte first: a message of four bytes, then
  // one of a single byte.
  const u8 stream[] = {0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 1, 9};
  static LinkTcpReader reader;
  link_reader_clear(&reader);
  u8 message[LINK_MESSAGE_MAX];
  s32 length = 0, got = 0, at = 0;
  std::vector<s32> lengths;
  // One byte at a time, as a slow socket may deliver it.
  while (at < (s32)sizeof stream) {
    ASSERT_GE(link_reader_wanted(&reader), 1);
    // The result is 1 when a byte completes a message, here the 8th and the 13th, 0 while more is
    // needed, and negative when the link is broken.
    s32 r = link_reader_feed(&reader, stream + at, 1, message, &length);
    ASSERT_GE(r, 0);
    at++;
    if (r == 1) {
      lengths.push_back(length);
      got++;
    }
  }
  ASSERT_EQ(got, 2);
  EXPECT_EQ(lengths[0], 4);
  EXPECT_EQ(lengths[1], 1);
  EXPECT_EQ(message[0], 9);
}

TEST(Win32Link, tcp_lengths_of_zero_or_beyond_the_buffer_break_the_link) {
  static LinkTcpReader reader;
  u8 message[LINK_MESSAGE_MAX];
  s32 length = 0;
  const u8 zero[4] = {0, 0, 0, 0};
  link_reader_clear(&reader);
  EXPECT_EQ(link_reader_feed(&reader, zero, 4, message, &length), -1);
  u8 big[4];
  link_tcp_header(LINK_MESSAGE_MAX + 1, big);
  // Without clearing, these four bytes could be taken as the continuation of the earlier frame
  // instead of as a new header.
  link_reader_clear(&reader);
  EXPECT_EQ(link_reader_feed(&reader, big, 4, message, &length), -1);
  u8 largest[4];
  link_tcp_header(LINK_MESSAGE_MAX, largest);
  link_reader_clear(&reader);
  // The largest length is accepted, but 0 comes back since the body has yet to arrive; the reader
  // then wants all of it.
  EXPECT_EQ(link_reader_feed(&reader, largest, 4, message, &length), 0);
  EXPECT_EQ(link_reader_wanted(&reader), LINK_MESSAGE_MAX);
  // Feeding more than the reader asks for is refused.
  static u8 too_much[LINK_MESSAGE_MAX + 1];
  EXPECT_EQ(link_reader_feed(&reader, too_much, LINK_MESSAGE_MAX + 1, message, &length), -1);
}

TEST(Win32Cdrom, track_starts_come_from_entries_inside_the_announced_length) {
  u8 toc[CDROM_TOC_BYTES] = {};
  // Two tracks and the lead-out: data track 1 at 0, audio track 2 at 1000, lead-out at 200000.
  toc[0] = 0, toc[1] = 2 + 3 * 8, toc[2] = 1, toc[3] = 2;
  // Entries are eight bytes long: control in byte 1, track number in byte 2 and the address in
  // bytes 4 to 7, highest first. The announced length leaves out its own two bytes, hence 2 + 3 *
  // 8.
  u8 *e = toc + 4;
  e[1] = 0x14, e[2] = 1;
  e += 8;
  e[1] = 0x10, e[2] = 2, e[6] = 1000 >> 8, e[7] = 1000 & 255;
  e += 8;
  e[1] = 0x10, e[2] = 0xAA, e[5] = 200000 >> 16, e[6] = (200000 >> 8) & 255, e[7] = 200000 & 255;
  EXPECT_EQ(cdrom_toc_last_track(toc, CDROM_TOC_BYTES), 2);
  // The start is the address plus 150 frames, negative for a data track. The offset lets a data
  // track at address 0 still carry a sign and keeps 0 free to mean "no such track".
  EXPECT_EQ(cdrom_toc_track_start(toc, CDROM_TOC_BYTES, 1), -150);
  EXPECT_EQ(cdrom_toc_track_start(toc, CDROM_TOC_BYTES, 2), 1150);
  // One past the last track gives the lead-out, entry 0xAA, which marks where track 2 ends.
  EXPECT_EQ(cdrom_toc_track_start(toc, CDROM_TOC_BYTES, 3), 200150);
  EXPECT_EQ(cdrom_toc_track_start(toc, CDROM_TOC_BYTES, 4), 0);    // beyond the announced length
  EXPECT_EQ(cdrom_toc_track_start(toc, CDROM_TOC_BYTES, 100), 0);
  toc[1] = 2 + 8;   // a length that announces one entry
  // The entry of track 2 is still in the buffer, but lies outside the announced 10 bytes and must
  // not be used.
  EXPECT_EQ(cdrom_toc_track_start(toc, CDROM_TOC_BYTES, 2), 0);
  EXPECT_EQ(cdrom_toc_last_track(toc, 3), 0);
}

TEST(Win32Cdrom, only_the_data_bit_of_the_control_nibble_makes_a_data_track) {
  // Audio tracks may carry pre-emphasis (bit 0), copy permitted (bit 1) and
  // four channels (bit 3); a data track has bit 2. The address type in the
  // high nibble does not count.
  for (u8 control = 0; control < 16; control++)
    for (u8 adr : {0x00, 0x10}) {
      u8 toc[CDROM_TOC_BYTES] = {};
      toc[1] = 2 + 2 * 8, toc[2] = 1, toc[3] = 1;
      toc[4 + 1] = (u8)(adr | control), toc[4 + 2] = 1, toc[4 + 7] = 100;
      toc[12 + 1] = 0x10, toc[12 + 2] = 0xAA, toc[12 + 6] = 0x10;
      s32 start = cdrom_toc_track_start(toc, CDROM_TOC_BYTES, 1);
      // Address 100 gives 250 with the sign from bit 2 alone: control 3 (0011) stays 250, control
      // 5 (0101) becomes -250.
      EXPECT_EQ(start, (control & 4) ? -250 : 250) << "control " << (int)control << " adr " << (int)adr;
    }
}

TEST(Win32Cdrom, play_command_uses_minutes_seconds_frames) {
  u8 c[10];
  // At 75 frames a second, 30000 is 400 seconds, or 6:40:00, and 200000 is 2666 seconds and 50
  // frames, or 44:26:50. No 150 is added here, unlike in cdrom_toc_track_start.
  cdrom_play_command(30000, 200000, c);
  EXPECT_EQ(c[0], 0x47);
  EXPECT_EQ(c[3], 6);
  EXPECT_EQ(c[4], 40);
  EXPECT_EQ(c[5], 0);
  EXPECT_EQ(c[6], 44);
  EXPECT_EQ(c[7], 26);
  EXPECT_EQ(c[8], 50);
  // Minutes go in the lowest byte and seconds in the next.
  EXPECT_EQ(cdrom_msf_packed(30000), 6u | 40u << 8);
  EXPECT_EQ(cdrom_msf_packed(100 * 4500) & 0xFF, 100u);   // the minute is not reduced for MCI
}

}  // namespace

#include "frontend/key_names.h"

namespace {

TEST(Win32KeyNames, every_code_has_its_table_name) {
  // From 256 on, each joystick has 16 codes, four directions and then twelve buttons: 278 is 256 +
  // 16 + 6, the second joystick's button 3, and 511 is the last button of the sixteenth.
  struct {
    s32 code;
    const char *name;
  } cases[] = {{0, "--"},      {1, "MOUSE_L"},  {5, "05h"},    {13, "ENTER"},   {29, "1Eh"},    {30, "1Dh"},
               {46, "DEL"},    {48, "0"},       {58, "3Ah"},   {64, "40"},      {65, "A"},      {90, "Z"},
               {96, "NUM0"},   {106, "*"},      {112, "F1"},   {135, "F24"},    {146, "92"},    {151, "97"},
               {152, "98h"},   {166, "A6"},     {168, "A8h"},  {175, "AF"},     {255, "FFh"},   {256, "J1 ↑"},
               {259, "J1 →"},  {260, "J1-1"},   {278, "J2-3"}, {400, "J10↑"},   {511, "J16-12"}};
  char name[16];
  for (const auto &c : cases) {
    key_name(c.code, name);
    EXPECT_STREQ(name, c.name) << c.code;
    EXPECT_EQ(key_code_of(c.name), c.code) << c.name;
  }
  // An empty box reads as code 0, the same as "--", whereas an unknown name gives -1.
  EXPECT_EQ(key_code_of(""), 0);
  EXPECT_EQ(key_code_of("NOSUCHKEY"), -1);
  // Every name is different, so reading a box back finds the one code.
  for (s32 a = 0; a < 512; a++) {
    key_name(a, name);
    EXPECT_EQ(key_code_of(name), a) << name;
  }
}

}  // namespace
