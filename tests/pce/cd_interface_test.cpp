// CD-ROM^2 command interface against the synthetic drive: the handshake of a
// READ with its data, status and message phases, the ready interrupt, bad
// commands, reads past the end of the disc, the table of contents, the audio
// commands, the drive reset, no drive at all, and the state section.
#include <gtest/gtest.h>

#include <string>

#include "cd_fake_drive.h"
#include "frontend/frontend.h"

namespace {

constexpr u8 READ = 0x08;

TEST_F(CdFixture, signature_and_data_ports) {
  EXPECT_EQ(pce_cd_read(0xC1), 0xAA);
  EXPECT_EQ(pce_cd_read(0xC2), 0x55);
  EXPECT_EQ(pce_cd_read(0xC3), 0x03);
  EXPECT_EQ(pce_cd_read(0x3C1), 0xAA);
  command({READ, 0, 0, 3, 1, 0});
  // $1801 shows the current byte without moving on; $1808 moves on.
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_1801), FakeDisc::byte_of(3, 0));
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_1801), FakeDisc::byte_of(3, 0));
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_AUTO_1808), FakeDisc::byte_of(3, 0));
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_AUTO_1808), FakeDisc::byte_of(3, 1));
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_1801), FakeDisc::byte_of(3, 2));
}

TEST_F(CdFixture, read_delivers_sectors_then_status_and_message) {
  command({READ, 0, 0, 5, 2, 0});
  EXPECT_EQ(status() & 0xF8, PCE_CD_BSY | PCE_CD_IO);   // data phase, REQ not yet
  pce_cd_irq2_poll();
  // REQ and the ready interrupt come on the sixth tick.
  ticks(5);
  EXPECT_FALSE(status() & PCE_CD_REQ);
  EXPECT_EQ(pce_cd_irq2_poll(), 0u);
  ticks(1);
  EXPECT_TRUE(status() & PCE_CD_REQ);
  EXPECT_EQ(pce_cd_irq2_poll(), (u32)PCE_CD_IRQ_READY);
  EXPECT_TRUE(pce_cd_read(PCE_CD_IRQ_STATUS_1803) & PCE_CD_IRQ_READY);

  // Two sectors, the first through the ACK handshake, the second through $1808.
  bool same = true;
  for (s32 i = 0; i < 2048; i++) same &= take() == FakeDisc::byte_of(5, i);
  EXPECT_TRUE(same);
  for (s32 i = 0; i < 2048; i++) same &= pce_cd_read(PCE_CD_DATA_AUTO_1808) == FakeDisc::byte_of(6, i);
  EXPECT_TRUE(same);
  EXPECT_EQ(disc.count('r'), 2);
  EXPECT_EQ(disc.last('r')->a, 6);

  // Status phase: GOOD; then the message phase.
  EXPECT_EQ(status() & (PCE_CD_CD | PCE_CD_IO), PCE_CD_CD | PCE_CD_IO);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(status() & 0xF8, PCE_CD_BSY | PCE_CD_REQ | PCE_CD_MSG | PCE_CD_CD | PCE_CD_IO);
  EXPECT_EQ(take(), 0);
  // Bus free once T1 runs out.
  ticks(6);
  EXPECT_FALSE(status() & PCE_CD_BSY);
}

TEST_F(CdFixture, read_of_zero_sectors_delivers_one) {
  command({READ, 0, 0, 9, 0, 0});
  for (s32 i = 0; i < 2048; i++) pce_cd_read(PCE_CD_DATA_AUTO_1808);
  EXPECT_EQ(disc.count('r'), 1);
  EXPECT_TRUE(status() & PCE_CD_CD);   // status phase after the one sector
}

TEST_F(CdFixture, read_past_the_disc_end_delivers_zeros_and_completes) {
  command({READ, 0, 0, 2, 1, 0});   // leaves disc data in the buffer
  for (s32 i = 0; i < 2048; i++) pce_cd_read(PCE_CD_DATA_AUTO_1808);
  take();
  take();
  command({READ, 0, 0, 63, 2, 0});   // the second sector lies past the end
  bool same = true;
  for (s32 i = 0; i < 2048; i++) same &= pce_cd_read(PCE_CD_DATA_AUTO_1808) == FakeDisc::byte_of(63, i);
  EXPECT_TRUE(same);
  bool zero = true;
  for (s32 i = 0; i < 2048; i++) zero &= pce_cd_read(PCE_CD_DATA_AUTO_1808) == 0;
  EXPECT_TRUE(zero);
  EXPECT_TRUE(status() & PCE_CD_CD);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(take(), 0);
  // A read that starts far past the end behaves the same way.
  command({READ, 0xFF, 0xFF, 0xFF, 1, 0});
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_1801), 0);
}

TEST_F(CdFixture, unknown_command_is_dropped_and_the_next_one_works) {
  command({0xFF});
  EXPECT_EQ(pce_cd_scalars()->command_count, 0);
  EXPECT_FALSE(status() & PCE_CD_IO);
  // A partly sent command keeps the command phase.
  command({READ, 0, 0});
  EXPECT_EQ(status() & 0xF8, PCE_CD_BSY | PCE_CD_REQ | PCE_CD_CD);
  write(PCE_CD_DATA_1801, 4);
  ack();
  write(PCE_CD_DATA_1801, 1);
  ack();
  write(PCE_CD_DATA_1801, 0);
  ack();
  EXPECT_EQ(disc.last('r')->a, 4);
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_1801), FakeDisc::byte_of(4, 0));
  // Many stray bytes never run the buffer over.
  for (s32 i = 0; i < 40; i++) {
    write(PCE_CD_DATA_1801, 0xD8);
    write(PCE_CD_STATUS_1800, 0x81);
    ack();
  }
  EXPECT_LT(pce_cd_scalars()->command_count, 16);
}

TEST_F(CdFixture, table_of_contents_replies) {
  disc.track_starts = {150, -4650, 9000, 12000, 13000, 14000, 15000, 16000, 17000, 17500, 18000, 19000};
  disc.lead_out = 200000;
  command({0xDE, 0, 0, 0, 0, 0});
  EXPECT_EQ(status() & 0xF8, PCE_CD_BSY | PCE_CD_REQ | PCE_CD_IO);
  EXPECT_EQ(take(), 0x01);
  EXPECT_EQ(take(), 0x12);
  EXPECT_TRUE(status() & PCE_CD_CD);
  take();
  take();
  command({0xDE, 1, 0, 0, 0, 0});   // lead-out 200000 frames = 44:26:50
  EXPECT_EQ(take(), 0x44);
  EXPECT_EQ(take(), 0x26);
  EXPECT_EQ(take(), 0x50);
  take();
  take();
  command({0xDE, 2, 0x02, 0, 0, 0});   // track 2, a data track at 1:02:00
  EXPECT_EQ(take(), 0x01);
  EXPECT_EQ(take(), 0x02);
  EXPECT_EQ(take(), 0x00);
  EXPECT_EQ(take(), 4);
  take();
  take();
  command({0xDE, 2, 0x03, 0, 0, 0});
  EXPECT_EQ(take(), 0x02);
  EXPECT_EQ(take(), 0x00);
  EXPECT_EQ(take(), 0x00);
  EXPECT_EQ(take(), 0);
}

TEST_F(CdFixture, audio_commands_drive_the_drive) {
  // M = 3, S = 0, F = 0 names track 3.
  command({0xD8, 1, 0x03, 0, 0, 0});
  ASSERT_EQ(disc.count('p'), 1);
  EXPECT_EQ(disc.last('p')->a, 9000);
  EXPECT_EQ(disc.last('p')->b, 0);
  // An end at 2:01:00 in mode 2 keeps BSY for the passage.
  command({0xD9, 2, 0x02, 0x01, 0x00, 0});
  s32 end = (2 * 60 + 1) * 75;
  EXPECT_EQ(disc.last('p')->a, 9000);
  EXPECT_EQ(disc.last('p')->b, end);
  EXPECT_EQ(disc.last('p')->c, 2);
  ticks(end - 9000);
  EXPECT_TRUE(status() & PCE_CD_BSY);
  ticks(2);
  EXPECT_FALSE(status() & PCE_CD_BSY);

  // Read Q while playing gives the time into the passage.
  command({0xD8, 0, 0x01, 0, 0, 0});   // track 1 at 150
  command({0xD9, 0, 0x02, 0x00, 0x10, 0});   // 2:00:10 = 9010 frames
  ticks(80);
  command({0xDD, 0});
  u8 q[10];
  for (u8 &b : q) b = take();
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[2], 0x01);   // not a whole-minute end: the track stays 1 from the start address
  EXPECT_EQ(q[5], 0x01);   // 80 ticks in: 0:01:05
  EXPECT_EQ(q[6], 0x05);

  // Pause, and the fade register's pause and resume.
  command({0xDA});
  EXPECT_EQ(disc.count('s'), 1);
  write(PCE_ADPCM_FADE_180F, 8);
  EXPECT_EQ(disc.count('s'), 2);
  EXPECT_EQ(pce_cd_scalars()->audio_paused, 1);
  write(PCE_ADPCM_FADE_180F, 0);
  EXPECT_EQ(disc.count('u'), 1);
  EXPECT_EQ(pce_cd_scalars()->audio_paused, 0);
}

TEST_F(CdFixture, repeat_mode_plays_the_passage_again) {
  command({0xD8, 0, 0x01, 0, 0, 0});
  command({0xD9, 1, 0x00, 0x02, 0x10, 0});   // 0:02:10 = 160 frames, 10 after the start
  disc.calls.clear();
  ticks(12);
  ASSERT_EQ(disc.count('p'), 1);
  EXPECT_EQ(disc.last('p')->a, 150);
  EXPECT_EQ(disc.last('p')->b, 160);
  EXPECT_EQ(disc.last('p')->c, 1);
}

TEST_F(CdFixture, drive_reset_maps_cd_ram_and_opens_the_drive) {
  EXPECT_EQ(pce_cd_ram_mapped, 0);
  write(PCE_CD_RESET_1804, 2);
  EXPECT_EQ(pce_cd_ram_mapped, 1);
  EXPECT_EQ(disc.count('i'), 1);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_STATUS_180C), 1);
  write(PCE_CD_RESET_1804, 0);
  EXPECT_EQ(disc.count('i'), 1);
  pce_close();
  EXPECT_EQ(disc.count('f'), 1);
}

TEST_F(CdFixture, drive_that_fails_to_open_answers_as_no_drive) {
  disc.present = false;
  write(PCE_CD_RESET_1804, 2);
  command({READ, 0, 0, 1, 0, 0});
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_1801), 0);
  for (s32 i = 0; i < 2048; i++) pce_cd_read(PCE_CD_DATA_AUTO_1808);
  EXPECT_TRUE(status() & PCE_CD_CD);
  take();
  take();
  command({0xDE, 0, 0, 0, 0, 0});
  EXPECT_EQ(take(), 0x01);
  EXPECT_EQ(take(), 0x00);
}

struct CdNoDriveFixture : CdFixture {
  void SetUp() override {
    publish = false;
    CdFixture::SetUp();
  }
};

TEST_F(CdNoDriveFixture, phases_advance_with_zero_data) {
  write(PCE_CD_RESET_1804, 2);
  EXPECT_EQ(pce_cd_ram_mapped, 1);
  command({READ, 0, 0, 1, 1, 0});
  ticks(6);
  EXPECT_TRUE(status() & PCE_CD_REQ);
  bool zero = true;
  for (s32 i = 0; i < 2048; i++) zero &= take() == 0;
  EXPECT_TRUE(zero);
  EXPECT_TRUE(status() & PCE_CD_CD);
  command({0xDE, 1, 0, 0, 0, 0});
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(take(), 0);
  command({0xD8, 1, 0x03, 0, 0, 0});
  command({0xDA});
  EXPECT_TRUE(disc.calls.empty());
  char text[INFO_TEXT_CAPACITY];
  EXPECT_EQ(std::string(pce_info_text(text)).find("CD-ROM^2"), std::string::npos);
}

TEST_F(CdFixture, info_text_lists_the_tracks_and_the_lead_out) {
  char text[INFO_TEXT_CAPACITY];
  EXPECT_EQ(std::string(pce_info_text(text)).find("Track"), std::string::npos);   // CD RAM not mapped yet
  disc.track_starts = {150, -4650, 9000};
  write(PCE_CD_RESET_1804, 2);
  std::string info = pce_info_text(text);
  EXPECT_NE(info.find("CD-ROM^2\n"), std::string::npos);
  EXPECT_NE(info.find(" Track 1  : Audio  0:2:0  Sector 150  Sector\n"), std::string::npos);
  EXPECT_NE(info.find(" Track 2  : Binary  1:2:0  Sector 4650  Sector\n"), std::string::npos);
  EXPECT_NE(info.find(" Track 4  : Audio  4:26:50  Sector 20000  Sector\n"), std::string::npos);
  EXPECT_EQ(info.find(" Track 5"), std::string::npos);
}

// Offset of a field in the saved CD-ROM^2 section, from the start of its tag.
constexpr size_t TAG = 18, WORDS_A = TAG + 16 + 16 + 4 + 2048, WORDS_B = WORDS_A + 36 + 65536;

static size_t section_of(const std::vector<u8> &file) {
  std::string text(file.begin(), file.end());
  return text.rfind("PC-Engine CD-ROM^2");
}
static void put_u32(std::vector<u8> &file, size_t at, u32 v) {
  for (s32 i = 0; i < 4; i++) file[at + i] = (u8)(v >> (8 * i));
}

TEST_F(CdFixture, state_round_trip_resumes_cd_audio) {
  command({0xD8, 0, 0x01, 0, 0, 0});
  command({0xD9, 0, 0x03, 0, 0, 0});   // track 1 to track 3
  ticks(30);
  s32 position = pce_cd_scalars()->audio_position;
  ASSERT_EQ(position, 180);
  std::vector<u8> file = save_state("cd.sta");
  std::string text(file.begin(), file.end());
  ASSERT_EQ(text.find("PC-Engine Extra") - section_of(file), WORDS_B + 18 * 4);

  command({0xDA});
  disc.calls.clear();
  ASSERT_EQ(load_state(dir + "/cd.sta"), 0);
  ASSERT_EQ(disc.count('p'), 1);
  EXPECT_EQ(disc.last('p')->a, position);
  EXPECT_EQ(disc.last('p')->b, 9000);
  EXPECT_EQ(pce_cd_scalars()->audio_position, position);
}

TEST_F(CdFixture, state_values_out_of_range_are_brought_into_range) {
  command({READ, 0, 0, 7, 1, 0});
  std::vector<u8> file = save_state("good.sta");
  size_t at = section_of(file);
  put_u32(file, at + TAG + 32, 1000);                  // command count
  put_u32(file, at + WORDS_A + 0, 0x80000000u);        // data position
  put_u32(file, at + WORDS_A + 4, 100000);             // data length
  put_u32(file, at + WORDS_B + 0, 0x12345678u);        // ADPCM read address
  put_u32(file, at + WORDS_B + 15 * 4, 5000);          // step index
  put_u32(file, at + WORDS_B + 14 * 4, 0xFFFFFFFFu);   // phase
  ASSERT_TRUE(test_write_file(dir + "/bad.sta", file));
  ASSERT_EQ(load_state(dir + "/bad.sta"), 0);
  const PceCdScalars *s = pce_cd_scalars();
  EXPECT_EQ(s->command_count, 0);
  EXPECT_EQ(s->data_length, 0);
  EXPECT_EQ(s->data_position, 0);
  EXPECT_EQ(s->adpcm_read_address, 0x5678);
  EXPECT_EQ(s->step_index, 48);
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_AUTO_1808), 0);

  // A truncated section fails the load and leaves the unit alone.
  file.resize(file.size() - 10);
  ASSERT_TRUE(test_write_file(dir + "/short.sta", file));
  command({READ, 0, 0, 9, 1, 0});
  EXPECT_EQ(load_state(dir + "/short.sta"), -1);
  EXPECT_EQ(pce_cd_read(PCE_CD_DATA_1801), FakeDisc::byte_of(9, 0));
}

}  // namespace

namespace {

// The ready interrupt reaches a running program as IRQ2.
TEST_F(CdFixture, ready_interrupt_enters_the_irq2_handler) {
  TinyRom rom;
  rom.bytes({0x78,                           // SEI
             0xA9, 0x06, 0x8D, 0x02, 0x14,   // mask IRQ1 and TIRQ, IRQ2 on
             0x58,                           // CLI
             0x80, 0xFE});                   // BRA *
  rom.at(0xE040).bytes({0xEE, 0x00, 0x20,    // INC $2000
                        0xAD, 0x03, 0x18,    // LDA $1803
                        0x8D, 0x01, 0x20,    // STA $2001
                        0x40});              // RTI
  rom.vector(0xFFF6, 0xE040);
  pce_close();
  ASSERT_EQ(open_image(rom.bank), 0);
  run_frames(1);
  EXPECT_EQ(pce_work_ram[0], 0);
  command({0x08, 0, 0, 1, 1, 0});   // the ACK pulses leave the ready interrupt enabled
  run_frames(10);                   // six ticks of 1/75 s are five frames
  EXPECT_EQ(pce_work_ram[0], 1);
  EXPECT_EQ(pce_work_ram[1] & PCE_CD_IRQ_READY, PCE_CD_IRQ_READY);
}

}  // namespace

namespace {

TEST_F(CdFixture, enable_cd_rom_option_reads_zero_whatever_was_set) {
  pce_option_set(8, 1);
  EXPECT_EQ(pce_option_get(8), 0);
  EXPECT_EQ(pce_cd_read(0xC1), 0xAA);   // the unit answers all the same
}

}  // namespace
