// ADPCM voice: the RAM port and its address latches, DMA from the sector
// buffer, decoding a played block into samples, the sample rate, the half-way
// and end interrupts, muting, the stop without a click, and the state round trip.
#include <gtest/gtest.h>

#include <vector>

#include "cd_fake_drive.h"

namespace {

struct AdpcmFixture : CdFixture {
  std::vector<s16> buffer;
  static void latch(u16 address) {
    write(PCE_CD_DATA_AUTO_1808, (u8)address);
    write(PCE_ADPCM_ADDRESS_HIGH_1809, (u8)(address >> 8));
  }
  static void store(u16 address, std::initializer_list<u8> bytes) {
    latch(address);
    write(PCE_ADPCM_CONTROL_180D, 0x03);
    write(PCE_ADPCM_CONTROL_180D, 0x00);
    for (u8 b : bytes) write(PCE_ADPCM_DATA_180A, b);
  }
  // Plays length bytes from address at the given rate register.
  static void play(u16 address, u16 length, u8 rate = 15) {
    write(PCE_ADPCM_RATE_180E, rate);
    latch(address);
    write(PCE_ADPCM_CONTROL_180D, 0x08);
    latch(length);
    write(PCE_ADPCM_CONTROL_180D, 0x10);
    write(PCE_ADPCM_CONTROL_180D, 0x60);
  }
  // Renders n pairs over a buffer of the given value.
  const std::vector<s16> &render(s32 n, s32 rate = 32000, s32 interpolate = 0, s16 base = 0) {
    buffer.assign((size_t)n * 2, base);
    SampleRecord record = {buffer.data(), rate, 16, 1, n, interpolate};
    pce_adpcm_render(&record);
    return buffer;
  }
};

TEST_F(AdpcmFixture, ram_port_with_address_latches) {
  store(0x1234, {0x11, 0x22, 0x33});
  EXPECT_EQ(pce_adpcm_ram()[0x1234], 0x11);
  EXPECT_EQ(pce_adpcm_ram()[0x1236], 0x33);
  // While $180D holds a write-address latch bit, data writes are dropped.
  latch(0x2000);
  write(PCE_ADPCM_CONTROL_180D, 0x01);
  write(PCE_ADPCM_DATA_180A, 0x99);
  EXPECT_EQ(pce_adpcm_ram()[0x2000], 0);
  write(PCE_ADPCM_CONTROL_180D, 0x00);
  // The write address wraps at 64 KB.
  store(0xFFFF, {0xAB, 0xCD});
  EXPECT_EQ(pce_adpcm_ram()[0xFFFF], 0xAB);
  EXPECT_EQ(pce_adpcm_ram()[0x0000], 0xCD);
  // Setting the read address: one read of 0, then the bytes in order.
  latch(0x1234);
  write(PCE_ADPCM_CONTROL_180D, 0x08);
  write(PCE_ADPCM_CONTROL_180D, 0x00);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_DATA_180A), 0);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_DATA_180A), 0x11);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_DATA_180A), 0x22);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_DATA_180A), 0x33);
}

TEST_F(AdpcmFixture, dma_of_ten_sectors_takes_three_half_lines) {
  latch(0x0100);
  write(PCE_ADPCM_CONTROL_180D, 0x03);
  write(PCE_ADPCM_CONTROL_180D, 0x00);
  write(PCE_ADPCM_DMA_180B, 0x02);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_STATUS_180C) & 0x84, 0x84);
  command({0x08, 0, 0, 20, 10, 0});
  pce_cd_irq2_poll();
  pce_cd_tick();
  EXPECT_EQ(pce_cd_scalars()->adpcm_write_address, 0x0100 + 4 * 2048);
  pce_cd_tick();
  EXPECT_EQ(pce_cd_irq2_poll(), 0u);
  pce_cd_tick();
  EXPECT_EQ(pce_cd_scalars()->adpcm_write_address, 0x0100 + 10 * 2048);
  EXPECT_EQ(pce_cd_irq2_poll(), (u32)PCE_CD_IRQ_TRANSFER_DONE);
  EXPECT_TRUE(pce_cd_read(PCE_CD_IRQ_STATUS_1803) & PCE_CD_IRQ_TRANSFER_DONE);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_STATUS_180C) & 0x84, 0);
  EXPECT_TRUE(status() & PCE_CD_CD);
  EXPECT_EQ(pce_cd_scalars()->adpcm_end_address, 0x0100 + 10 * 2048 - 1);
  EXPECT_EQ(disc.count('r'), 10);
  bool same = true;
  for (s32 s = 0; s < 10; s++)
    for (s32 i = 0; i < 2048; i++) same &= pce_adpcm_ram()[0x0100 + s * 2048 + i] == FakeDisc::byte_of(20 + s, i);
  EXPECT_TRUE(same);
  pce_cd_tick();
  EXPECT_EQ(pce_cd_irq2_poll(), 0u);   // once
}

TEST_F(AdpcmFixture, dma_wraps_at_the_end_of_ram) {
  latch(0xFC00);
  write(PCE_ADPCM_CONTROL_180D, 0x03);
  write(PCE_ADPCM_CONTROL_180D, 0x00);
  write(PCE_ADPCM_DMA_180B, 0x02);
  command({0x08, 0, 0, 1, 1, 0});
  pce_cd_tick();
  EXPECT_EQ(pce_adpcm_ram()[0xFFFF], FakeDisc::byte_of(1, 0x3FF));
  EXPECT_EQ(pce_adpcm_ram()[0x0000], FakeDisc::byte_of(1, 0x400));
  EXPECT_EQ(pce_adpcm_ram()[0x03FF], FakeDisc::byte_of(1, 0x7FF));
  EXPECT_EQ(pce_cd_scalars()->adpcm_write_address, 0x0400);
}

TEST_F(AdpcmFixture, played_block_gives_the_decoded_samples) {
  // Nibbles 7, 7, 8, 0 from step index 0: +30, +63, -9, +8 (index 0, 8, 16, 15).
  store(0x0400, {0x77, 0x80});
  play(0x0400, 2);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_STATUS_180C) & 0x09, 0x08);
  // At 32000 Hz out and 32000 Hz ADPCM one nibble is decoded after every pair.
  const std::vector<s16> &out = render(5, 32000, 0, 100);
  const s16 expect[5] = {100, 100 + 12 * 30, 100 + 12 * 93, 100 + 12 * 84, 100 + 12 * 92};
  for (s32 n = 0; n < 5; n++) {
    EXPECT_EQ(out[2 * n], expect[n]) << n;
    EXPECT_EQ(out[2 * n + 1], expect[n]) << n;
  }
  // Sums saturate instead of wrapping.
  const std::vector<s16> &loud = render(1, 32000, 0, 32700);
  EXPECT_EQ(loud[0], 32767);
}

TEST_F(AdpcmFixture, interpolated_path_blends_towards_the_new_value) {
  store(0x0400, {0x77, 0x77});
  play(0x0400, 2, 14);
  // 16000 Hz ADPCM into 32000 Hz output: the second pair of every nibble lies half-way.
  const std::vector<s16> &out = render(4, 32000, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 0);             // phase 0.5 between two silent values
  EXPECT_EQ(out[4], 0);             // the first nibble decoded: the previous output at phase 0
  EXPECT_EQ(out[6], 12 * 30 / 2);   // half-way between 0 and 12 x 30
}

TEST_F(AdpcmFixture, rate_register_sets_the_decoding_speed) {
  struct Case {
    u8 rate;
    s32 bytes;   // bytes played in one second of 32000 pairs
  } cases[] = {{15, 16000}, {14, 8000}, {0, 1000}};
  for (const Case &c : cases) {
    play(0x0000, 0xFFFF, c.rate);
    render(32000);
    EXPECT_EQ(pce_cd_scalars()->adpcm_play_address, c.bytes) << (int)c.rate;
  }
  // Output rates the mixer meets: 44100 Hz pairs of a 16000 Hz voice.
  play(0x0000, 0xFFFF, 14);
  render(44100, 44100);
  EXPECT_NEAR(pce_cd_scalars()->adpcm_play_address, 8000, 1);
}

TEST_F(AdpcmFixture, half_way_and_end_interrupts) {
  // An end $8000 after the start: the half-way mark is the first byte.
  play(0x0000, 0x8001);
  pce_cd_irq2_poll();
  render(1);
  EXPECT_EQ(pce_cd_irq2_poll(), (u32)PCE_CD_IRQ_ADPCM_HALF);
  EXPECT_TRUE(pce_cd_read(PCE_CD_IRQ_STATUS_1803) & PCE_CD_IRQ_ADPCM_HALF);

  // A four-byte block ends at its fourth byte, muted or not.
  for (s32 on : {1, 0}) {
    pce_adpcm_option_set(on);
    store(0x0100, {0x77, 0x77, 0x77, 0x77});
    play(0x0100, 4);
    pce_cd_irq2_poll();
    render(6);
    EXPECT_EQ(pce_cd_irq2_poll(), 0u);
    const std::vector<s16> &out = render(2);
    EXPECT_EQ(pce_cd_irq2_poll(), (u32)PCE_CD_IRQ_ADPCM_END);
    EXPECT_TRUE(pce_cd_read(PCE_CD_IRQ_STATUS_1803) & PCE_CD_IRQ_ADPCM_END);
    if (!on) EXPECT_EQ(out[0], 0);
    else EXPECT_NE(out[0], 0);
  }
  pce_adpcm_option_set(1);
  EXPECT_EQ(pce_option_get(23), 1);
  // Stopping clears both interrupt bits and shows the stopped status.
  write(PCE_ADPCM_CONTROL_180D, 0x00);
  EXPECT_EQ(pce_cd_read(PCE_CD_IRQ_STATUS_1803) & 0x0C, 0);
  EXPECT_EQ(pce_cd_read(PCE_ADPCM_STATUS_180C) & 0x09, 0x01);
}

TEST_F(AdpcmFixture, fade_mutes_and_stop_decays_without_a_click) {
  store(0x0000, {0x77, 0x77, 0x77, 0x77});
  play(0x0000, 0x100);
  write(PCE_ADPCM_FADE_180F, 0x0A);
  const std::vector<s16> &muted = render(8);
  for (s16 v : muted) EXPECT_EQ(v, 0);
  write(PCE_ADPCM_FADE_180F, 0x00);
  s32 signal = pce_cd_scalars()->signal;
  ASSERT_GT(signal, 10);
  write(PCE_ADPCM_CONTROL_180D, 0x00);
  const std::vector<s16> &tail = render(signal + 5);
  EXPECT_EQ(tail[0], 12 * signal);
  EXPECT_EQ(tail[2], 12 * (signal - 1));
  EXPECT_EQ(tail[2 * (signal - 1)], 12);
  EXPECT_EQ(tail[2 * signal], 0);
  EXPECT_EQ(pce_cd_scalars()->signal, 0);
}

TEST_F(AdpcmFixture, state_round_trip_continues_the_voice) {
  for (s32 i = 0; i < 64; i++) store((u16)(0x3000 + i), {(u8)(i * 37 + 5)});
  play(0x3000, 64, 12);
  render(50, 44100, 1);
  save_state("adpcm.sta");
  std::vector<s16> first = render(300, 44100, 1);
  write(PCE_ADPCM_CONTROL_180D, 0x80);   // reset the voice, then come back
  pce_adpcm_ram()[0x3010] ^= 0xFF;
  ASSERT_EQ(load_state(dir + "/adpcm.sta"), 0);
  std::vector<s16> second = render(300, 44100, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(pce_adpcm_ram()[0x3010], (u8)(16 * 37 + 5));
}

TEST_F(AdpcmFixture, closing_the_unit_silences_the_voice) {
  store(0x0000, {0x77, 0x77});
  play(0x0000, 2);
  pce_close();
  const std::vector<s16> &out = render(4);
  for (s16 v : out) EXPECT_EQ(v, 0);
}

}  // namespace

namespace {

TEST_F(AdpcmFixture, the_system_mixer_adds_the_voice_and_is_silent_while_paused) {
  store(0x0000, {0x77, 0x77, 0x77, 0x77});
  play(0x0000, 0x100);
  std::vector<s16> out(2 * 64, 0x1111);
  SampleRecord record = {out.data(), 32000, 16, 1, 64, 0};
  pce_sound_mix(&record);
  EXPECT_EQ(out[0], 0);         // the wave generator's silence, then the voice on top
  EXPECT_EQ(out[2], 12 * 30);
  frontend_paused = 1;
  pce_sound_mix(&record);
  frontend_paused = 0;
  for (s16 v : out) EXPECT_EQ(v, 0);
}

}  // namespace
