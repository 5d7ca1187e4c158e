/*
 * Gets each frame from the running system, then writes any armed capture and draws the overlays on
 * top. A query ends before either step, and a skipped frame leaves the capture armed and the
 * message countdown untouched. The overlays share one screen position and remember in osd_shown
 * what needs erasing. The pixel helpers turn 5-bit colour components and surface rows into
 * whatever layout the target describes.
 */
#include "frontend/frame.h"

#include "frontend/font.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/settings.h"
#include "frontend/sound.h"
#include "frontend/stream.h"
#include "fc/fc.h"
#include "games/games.h"
#include "gb/gb.h"
#include "pce/pce.h"
#include "sfc/sfc.h"

s32 frontend_frame_skip = 0;
s32 capture_pending = 0;
const char *osd_message = nullptr;
s32 osd_message_frames = 0;
s32 osd_shown[3] = {0, 0, 0};
// Indexed by glyph pixel value: 0 is never plotted, 2 gives a red edge and 3 a white body.
const u16 osd_colours[4] = {0x0000, 0x0000, 0x001F, 0x7FFF};
// Black for every value, so drawing the same text again at the same place blacks out its pixels.
const u16 osd_erase_colours[4] = {0, 0, 0, 0};

static char osd_message_text[256];
static const char MSG_CAPTURE_ERROR[] = "Capture Error";

// Option 29 hides the Famicom sprites while a capture is armed; its value is
// put back however the capture ends.
constexpr s32 OPTION_FC_SPRITES = 29;
static s32 capture_saved_sprites = 1;

const u8 frame_cube_level[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5};

// Lines up bit 4 of a component with the highest mask bit. Mask 0x07E0 has top bit 10 and gives
// shift 6; mask 0x7 has top bit 2 and gives -2. An empty mask gives -5, which shifts a 5-bit
// component out entirely.
s32 frame_mask_shift(u32 mask) {
  s32 top = -1;
  for (s32 bit = 31; bit >= 0; bit--)
    if (mask & (1u << bit)) {
      top = bit;
      break;
    }
  return top - 4;
}

static u32 place(u32 component, u32 mask) {
  s32 shift = frame_mask_shift(mask);
  u32 v = shift >= 0 ? component << shift : component >> -shift;
  return v & mask;
}

u32 frame_pack_rgb5(const FrameTarget *target, u32 r5, u32 g5, u32 b5) {
  return place(r5, target->red_mask) | place(g5, target->green_mask) | place(b5, target->blue_mask);
}

u8 *frame_row(const FrameTarget *target, s32 surface_row) {
  // In a bottom-up surface of 240 rows, surface row 0 is memory row 239.
  s32 row = (target->flags & FRAME_BOTTOM_UP) ? target->height - 1 - surface_row : surface_row;
  return (u8 *)target->pixels + (s64)row * target->pitch;
}

void osd_show_message(const char *text) {
  // The bounded copy adds a terminator after its limit, so one byte is held back: 255 characters
  // at most.
  text_copy_bounded(osd_message_text, text, (s32)sizeof osd_message_text - 1);
  osd_message = osd_message_text;
  osd_message_frames = 100;
}

void osd_show_message_once(const char *text) {
  text_copy_bounded(osd_message_text, text, (s32)sizeof osd_message_text - 1);
  osd_message = osd_message_text;
  osd_message_frames = 1;
}

void osd_reset() {
  // Clearing osd_shown as well means no erase is drawn for text from before the reset.
  osd_message = nullptr;
  osd_message_frames = 0;
  osd_shown[0] = osd_shown[1] = osd_shown[2] = 0;
  capture_pending = 0;
}

s32 capture_arm() {
  if (text_compare_nocase(text_extension(capture_file_name), ".bmp") == 0) {
    // Saved only on the first arming; a second one before the frame arrives would read back the 0
    // set below and lose the user's value.
    if (!capture_pending) capture_saved_sprites = frontend_option_get(OPTION_FC_SPRITES);
    capture_pending = 1;
    frontend_option_set(OPTION_FC_SPRITES, 0);
  }
  return 0;
}

// 16-bit pixels are written with their masks (BI_BITFIELDS) so that viewers
// show 5-6-5 surfaces in their true colours.
static s32 bmp_palette_size(const FrameTarget *t) { return t->bits_per_pixel == 8 ? 1024 : t->bits_per_pixel == 16 ? 12 : 0; }

// Rounds a row up to a multiple of four bytes. Adding 24 is enough because pixels are whole bytes:
// 3 pixels of 24 bits give (72 + 24) / 32 * 4 = 12 for 9 bytes of data.
static s32 bmp_stride(const FrameTarget *t) { return ((t->bits_per_pixel * t->width + 24) / 32) * 4; }

s32 capture_write_bmp_header(const FrameTarget *t) {
  // The two fixed headers take 14 + 40 bytes. A 256 by 240 target at 16 bits has its pixels at
  // offset 66 and a file size of 512 * 240 + 66 = 122946.
  s32 offset = 54 + bmp_palette_size(t);
  s32 size = bmp_stride(t) * t->height + offset;
  s32 failed = 0;
  failed |= stream_write_tag("BM");
  failed |= stream_write_u32((u32)size);
  failed |= stream_write_u32(0);
  failed |= stream_write_u32((u32)offset);
  failed |= stream_write_u32(40);
  failed |= stream_write_u32((u32)t->width);
  failed |= stream_write_u32((u32)t->height);
  failed |= stream_write_u16(1);
  failed |= stream_write_u16((u32)t->bits_per_pixel);
  failed |= stream_write_u32(t->bits_per_pixel == 16 ? 3 : 0);
  failed |= stream_write_u32(0);
  failed |= stream_write_u32(0);
  failed |= stream_write_u32(0);
  failed |= stream_write_u32(0);
  failed |= stream_write_u32(0);
  return failed ? -1 : 0;
}

s32 capture_write(const FrameTarget *t) {
  if (t->width <= 0 || t->height <= 0) return -1;
  if (file_open_replace(capture_file_name) == 0) return -1;
  if (capture_write_bmp_header(t) != 0) {
    file_abort();
    return -1;
  }
  if (t->bits_per_pixel == 8) {
    // The limit of 40 keeps the last cube entry, 40 + 215 = 255, inside the 256-entry palette.
    s32 base = t->palette_base < 0 ? 0 : t->palette_base > 40 ? 40 : t->palette_base;
    u8 palette[1024] = {};
    for (s32 i = 0; i < 216; i++) {
      u8 *entry = palette + 4 * (base + i);
      // Entries are stored blue, green, red, undoing index = R + 6G + 36B; level 5 becomes 5 * 51
      // = 255.
      entry[0] = (u8)(((i / 36) % 6) * 51);
      entry[1] = (u8)(((i / 6) % 6) * 51);
      entry[2] = (u8)((i % 6) * 51);
    }
    stream_write_block(palette, 1024);
  } else if (t->bits_per_pixel == 16) {
    stream_write_u32(t->red_mask);
    stream_write_u32(t->green_mask);
    stream_write_u32(t->blue_mask);
  }
  s32 stride = bmp_stride(t);
  s32 row_bytes = t->width * t->bits_per_pixel / 8;
  u8 padding[4] = {0, 0, 0, 0};
  for (s32 i = 0; i < t->height; i++) {
    // The positive height in the header promises the bottom row first, which a bottom-up surface
    // already has at memory row 0.
    s32 memory_row = (t->flags & FRAME_BOTTOM_UP) ? i : t->height - 1 - i;
    stream_write_block((const u8 *)t->pixels + (s64)memory_row * t->pitch, row_bytes);
    if (stride > row_bytes) stream_write_block(padding, stride - row_bytes);
  }
  return file_commit();
}

static s32 system_frame_out(FrameTarget *target) {
  switch (frontend_system_type) {
    case SYSTEM_GAMES: return games_frame_out(target);
    case SYSTEM_PCE: return pce_frame_out(target);
    case SYSTEM_FC: return fc_frame_out(target);
    case SYSTEM_GB: return gb_frame_out(target);
    case SYSTEM_SFC: return sfc_frame_out(target);
  }
  return -1;
}

static void overlay(FrameTarget *target, s32 index, bool active, const char *text) {
  if (active) {
    osd_draw_text(target, 8, 8, text, osd_colours);
    osd_shown[index] = 1;
  } else if (osd_shown[index]) {
    osd_draw_text(target, 8, 8, text, osd_erase_colours);
    osd_shown[index] = 0;
  }
}

s32 frontend_frame_out(FrameTarget *target) {
  s32 result = system_frame_out(target);
  if (target->flags & FRAME_QUERY) return result;
  // Written before the overlays are drawn, so their text for this frame stays out of the picture.
  if (result == 0 && capture_pending) {
    capture_pending = 0;
    if (capture_write(target) != 0) {
      stream_close();
      osd_show_message(MSG_CAPTURE_ERROR);
    }
    frontend_option_set(OPTION_FC_SPRITES, capture_saved_sprites);
  }
  if (result != 0) return result;
  overlay(target, 0, record_mode != RECORD_OFF, "REC.");
  overlay(target, 1, frontend_paused != 0, "Pause");
  if (osd_message && osd_message_frames > 0) {
    osd_draw_text(target, 8, 8, osd_message, osd_colours);
    osd_shown[2] = 1;
    osd_message_frames--;
  } else if (osd_shown[2]) {
    // The pointer outlives the countdown so that the expired text can be redrawn in black here,
    // once.
    if (osd_message) osd_draw_text(target, 8, 8, osd_message, osd_erase_colours);
    osd_shown[2] = 0;
    osd_message_frames = 0;
  }
  return 0;
}
