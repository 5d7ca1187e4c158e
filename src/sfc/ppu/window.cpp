// The two windows turned into cached line data (segments per layer, per-pixel
// masks for the plotters, colour-math segments with their kinds), and mosaic,
// applied after a background layer has been drawn.
#include "sfc/ppu/ppu_internal.h"

#include "frontend/helpers.h"

// Window registers become per-line data in two stages that share sfc_segments. First each layer's
// line is cut into visible and hidden runs, which are also painted into byte masks; then those
// runs are merged with the runs of entry 5, the colour window, to give the colour-math kind of
// each stretch. The second stage reads what the first left behind, so the order matters. Mosaic
// stands apart from this cache and rewrites pixels already in the buffer.
u8 sfc_window_masks[14][SFC_MASK_SIZE];
SfcLayerSegments sfc_segments[6];

// The zero margins on both sides make pixels of a tile hanging over the left or right edge fail
// the mask, even where no window is in use.
void sfc_window_masks_fixed() {
  mem_fill(sfc_window_masks[SFC_MASK_ALL], 0, SFC_MASK_SIZE);
  mem_fill(sfc_window_masks[SFC_MASK_ALL] + SFC_MASK_MARGIN, 0xFF, 256);
  mem_fill(sfc_window_masks[SFC_MASK_NONE], 0, SFC_MASK_SIZE);
}

// Fills the runs and both masks of one layer. Flag 1 means visible; without clipping or an enabled
// window, the whole line stays one visible run.
static void layer_segments(s32 layer) {
  SfcLayerSegments &seg = sfc_segments[layer];
  const SfcPpuRegs &r = sfc_regs;
  u8 select1 = r.window_select[layer * 2], select2 = r.window_select[layer * 2 + 1];
  bool on1 = select1 & 2, on2 = select2 & 2;
  seg.count = 1;
  seg.starts[0] = 0;
  seg.flags[0] = 1;
  if (sfc_option(OPT_SFC_USE_CLIPPING) && (on1 || on2)) {
    s32 logic = r.window_logic[layer];
    seg.count = 0;
    s32 previous = -1;
    for (s32 x = 0; x < 256; x++) {
      // Comparing with the invert bit flips the result. A left edge beyond the right edge matches
      // no pixel, so that window is empty, or covers the whole line when inverted.
      bool a1 = (x >= r.window_left[0] && x <= r.window_right[0]) != (bool)(select1 & 1);
      bool a2 = (x >= r.window_left[1] && x <= r.window_right[1]) != (bool)(select2 & 1);
      bool area;
      if (on1 && on2) {
        switch (logic) {
          case 0: area = a1 || a2; break;
          case 1: area = a1 && a2; break;
          case 2: area = a1 != a2; break;
          default: area = a1 == a2; break;
        }
      } else {
        area = on1 ? a1 : a2;
      }
      s32 visible = area ? 0 : 1;
      // Two windows make at most five segments.
      if (visible != previous && seg.count < 6) {
        seg.starts[seg.count] = x;
        seg.flags[seg.count] = visible;
        seg.count++;
        previous = visible;
      }
    }
  }
  // Unused entries start at 256, just past the line, so they can never cover a pixel.
  for (s32 s = seg.count; s < 6; s++) {
    seg.starts[s] = 256;
    seg.flags[s] = 1;
  }
  u8 *mask = sfc_window_masks[layer] + SFC_MASK_MARGIN;
  // Rows 6 to 11 hold the opposite of rows 0 to 5. A window over pixels 50 to 99 gives 0 there in
  // the layer's mask and 0xFF here.
  u8 *complement = sfc_window_masks[layer + 6] + SFC_MASK_MARGIN;
  for (s32 s = 0; s < seg.count; s++) {
    s32 from = seg.starts[s], to = s + 1 < seg.count ? seg.starts[s + 1] : 256;
    mem_fill(mask + from, seg.flags[s] ? 0xFF : 0, (size_t)(to - from));
    mem_fill(complement + from, seg.flags[s] ? 0 : 0xFF, (size_t)(to - from));
  }
}

void sfc_windows_build() {
  for (s32 i = 0; i < 12; i++) sfc_regs.window_enabled[i] = sfc_regs.window_select[i] & 2;
  for (s32 layer = 0; layer < 6; layer++) layer_segments(layer);
  sfc_colour_segments_build();
  sfc_window_cache_valid = 1;
}

static s32 segment_end(const SfcLayerSegments &seg, s32 index) {
  return index + 1 < seg.count ? seg.starts[index + 1] : 256;
}

// Walks the layer's runs and the colour window's runs together, cutting at whichever ends first.
// Layer starts 0, 100 and window starts 0, 50, 150 give ends 50, 100, 150 and 256. Window
// registers are not read, only the runs, so these must already be built.
void sfc_colour_segments_build() {
  const SfcLayerSegments &window = sfc_segments[5];
  u8 cgwsel = sfc_reg(SFC_REG_CGWSEL), cgadsub = sfc_reg(SFC_REG_CGADSUB);
  s32 region = (cgwsel >> 4) & 3;
  s32 math = sfc_math_kind();
  for (s32 layer = 0; layer < 6; layer++) {
    SfcLayerSegments &seg = sfc_segments[layer];
    s32 a = 0, b = 0, x = 0, formed = 0;
    while (formed < 5 && x < 256) {
      s32 end_a = segment_end(seg, a), end_b = segment_end(window, b);
      s32 end = end_a < end_b ? end_a : end_b;
      // The runs store visibility, so flag 0 in entry 5 means the pixel lies inside the colour
      // window.
      bool layer_visible = seg.flags[a], inside_colour = window.flags[b] == 0;
      s32 kind;
      // Entry 5 is exempt because its own flags describe the colour window, not a layer that could
      // be hidden.
      if (layer != 5 && !layer_visible) kind = SFC_MATH_HIDDEN;
      else if ((region == 1 && !inside_colour) || (region == 2 && inside_colour) || region == 3) kind = SFC_MATH_NONE;
      else if (cgadsub & (1 << layer)) kind = math;
      else kind = SFC_MATH_NONE;
      seg.math_ends[formed] = end;
      seg.math_kinds[formed] = kind;
      formed++;
      x = end;
      // When both runs end at the same pixel both indexes advance, which avoids an empty stretch.
      if (end == end_a) a++;
      if (end == end_b) b++;
    }
    for (; formed < 5; formed++) {
      seg.math_ends[formed] = 256;
      seg.math_kinds[formed] = SFC_MATH_NONE;
    }
  }
}

// Blocks of size + 1 pixels aligned from line 0 and x = 0; each block takes
// the pixel at its top-left corner.
void sfc_mosaic_apply(s32 first, s32 last, s32 bg, s32 size, u16 *buffer) {
  if (!sfc_option(OPT_SFC_USE_MOSAIC) || sfc_layer_hidden(bg)) return;
  s32 block = size + 1;
  for (s32 top = (first / block) * block; top <= last; top += block) {
    const u16 *source = buffer + SFC_ORIGIN + top * SFC_ROW;
    u16 corners[256];
    for (s32 x = 0; x < 256; x += block) corners[x] = source[x];
    s32 from = top > first ? top : first, to = top + size < last ? top + size : last;
    for (s32 line = from; line <= to; line++) {
      u16 *row = buffer + SFC_ORIGIN + line * SFC_ROW;
      for (s32 x = 0; x < 256; x += block) {
        s32 end = x + size < 255 ? x + size : 255;
        for (s32 c = x; c <= end; c++) row[c] = corners[x];
      }
    }
  }
}
