/*
 * Compares what a test run showed and played with reference files in the source tree, and returns
 * a failure text that is empty on success. Frames travel from the host's surface into a Picture,
 * and are compared pixel by pixel with a decoded PNG; sound is reduced to a 64-bit digest held as
 * a line of text. The PNG reader and writer carry their own deflate code, so the compressor's
 * output must stay readable by the inflater here. When VEXO_REGEN_REFERENCES is on, the check
 * functions write the references instead of comparing them. A picture mismatch also leaves a
 * difference picture in a separate folder.
 */
#include "reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "test_host.h"

#ifndef VEXO_SOURCE_DIR
// Without a definition from the build, reference paths are relative to the working directory, so
// the tests then have to run from the source root.
#define VEXO_SOURCE_DIR "."
#endif
#ifndef VEXO_REFERENCE_DIFFS
#define VEXO_REFERENCE_DIFFS "reference-diffs"
#endif

Picture surface_picture() {
  const FrameTarget &t = test_host.target;
  Picture picture;
  // Only a 32-bit surface that holds all its rows can be read; otherwise the picture goes back
  // without pixels, which check_reference_picture reports as nothing presented when its size is
  // not positive.
  if (t.bits_per_pixel != 32 || test_host.surface.size() < (size_t)t.pitch * (size_t)t.height) return picture;
  picture.width = t.width;
  picture.height = t.height;
  picture.pixels.resize((size_t)t.width * (size_t)t.height);
  for (s32 y = 0; y < t.height; y++)
    for (s32 x = 0; x < t.width; x++) {
      // Rows are pitch bytes apart, which may be more than width * 4, so the offset must not be
      // worked out from the width.
      const u8 *p = test_host.surface.data() + (size_t)y * (size_t)t.pitch + (size_t)x * 4;
      // The fourth byte is left out. The top byte of each pixel is then zero, as in the pixels
      // png_decode makes, and the two can be compared as whole words.
      picture.pixels[(size_t)y * (size_t)t.width + (size_t)x] = (u32)(p[0] | p[1] << 8 | p[2] << 16);
    }
  return picture;
}

namespace {

// Length symbol 257 + i stands for length_base[i] plus the value of length_extra[i] further bits.
// Symbol 266 has i = 9, base 13 and one extra bit, so it covers lengths 13 and 14. The compressor
// and the inflater share these tables.
const u16 length_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const u8 length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distances work the same way, with the code itself as the index: code 4 has base 5 and one extra
// bit, so it covers distances 5 and 6.
const u16 distance_base[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const u8 distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The ranges must agree with those in literal_code, because inflate rebuilds the fixed code from
// these lengths alone.
u8 fixed_length(int symbol) { return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8; }

// ---- deflate with the fixed codes and a greedy LZ77 match search ----

struct BitWriter {
  // Whole bytes go straight into the caller's vector; fewer than 8 bits wait in buffer between
  // calls. Nothing else may be appended to the vector before flush.
  std::vector<u8> &out;
  u32 buffer = 0;
  int count = 0;
  void put(u32 bits, int n) {
    // Bits fill each byte from the lowest up. The value must have no bits set above n, or they
    // would spill into the next field. With at most 7 bits waiting and at most 13 added here, 32
    // bits are enough.
    buffer |= bits << count;
    count += n;
    while (count >= 8) {
      out.push_back((u8)buffer);
      buffer >>= 8;
      count -= 8;
    }
  }
  // Huffman codes go out from their top bit.
  void code(u32 code, int n) {
    // put sends the lowest bit first, so the code is mirrored: 110 with n = 3 becomes 011 and
    // leaves as 1, 1, 0.
    u32 reversed = 0;
    for (int i = 0; i < n; i++) reversed |= ((code >> i) & 1) << (n - 1 - i);
    put(reversed, n);
  }
  // Pads the last partial byte with zero bits, so that the checksum after it starts on a byte
  // boundary.
  void flush() {
    if (count) out.push_back((u8)buffer);
    buffer = 0;
    count = 0;
  }
};

// The four ranges of the fixed code. Symbol 65 goes out as 0x71 in 8 bits; symbol 256, the end of
// the block, as seven zero bits.
void literal_code(BitWriter &w, int symbol) {
  if (symbol < 144) w.code((u32)(0x30 + symbol), 8);
  else if (symbol < 256) w.code((u32)(0x190 + symbol - 144), 9);
  else if (symbol < 280) w.code((u32)(symbol - 256), 7);
  else w.code((u32)(0xC0 + symbol - 280), 8);
}

std::vector<u8> zlib_compress(const std::vector<u8> &data) {
  std::vector<u8> out = {0x78, 0x01};
  BitWriter w{out};
  w.put(1, 1);   // the only block
  w.put(1, 2);   // fixed codes
  const size_t window = 32768, chain_limit = 48;
  // head holds the newest position for each hash of three bytes, and previous links each position
  // to the one before it with the same hash; -1 ends a chain. Positions are kept as s32, so the
  // input must stay below 2 GiB.
  std::vector<s32> head(1 << 15, -1), previous(data.size(), -1);
  auto hash_at = [&](size_t i) { return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0x7FFF; };
  auto insert = [&](size_t i) {
    // The last two positions have no three bytes to hash, so they are never entered.
    if (i + 2 >= data.size()) return;
    u32 h = (u32)hash_at(i);
    previous[i] = head[h];
    head[h] = (s32)i;
  };
  size_t i = 0;
  while (i < data.size()) {
    size_t best = 0, best_distance = 0;
    if (i + 2 < data.size()) {
      s32 candidate = head[(u32)hash_at(i)];
      size_t limit = std::min<size_t>(258, data.size() - i);
      // The chain runs from newest to oldest, so distances only grow and the first one beyond the
      // window ends the search. The step limit bounds the time spent on repetitive data, at the
      // price of sometimes missing a longer match.
      for (size_t steps = 0; candidate >= 0 && i - (size_t)candidate <= window && steps < chain_limit; steps++) {
        // Different bytes can share a hash, so the match is counted byte by byte. It may run past
        // i into the bytes being coded; the inflater's bytewise copy reproduces such an overlap.
        size_t n = 0;
        while (n < limit && data[(size_t)candidate + n] == data[i + n]) n++;
        // On equal lengths the earlier candidate wins, which is the nearer one and never needs
        // more distance bits.
        if (n > best) {
          best = n;
          best_distance = i - (size_t)candidate;
          if (n == limit) break;
        }
        candidate = previous[(size_t)candidate];
      }
    }
    if (best >= 3) {
      // Searching from the top finds the largest base that fits. A match of 20 bytes at distance
      // 100 gives l = 12 (symbol 269, base 19, extra value 1 in 2 bits) and d = 13 (base 97, extra
      // value 3 in 5 bits). Length 258 takes the last entry, which has no extra bits.
      int l = 28;
      while (length_base[l] > best) l--;
      literal_code(w, 257 + l);
      w.put((u32)(best - length_base[l]), length_extra[l]);
      int d = 29;
      while (distance_base[d] > best_distance) d--;
      w.code((u32)d, 5);
      w.put((u32)(best_distance - distance_base[d]), distance_extra[d]);
      // Positions inside the match are entered too, so later matches can start there. Entering
      // them only after the search keeps a position from finding itself at distance 0.
      for (size_t k = 0; k < best; k++) insert(i + k);
      i += best;
    } else {
      literal_code(w, data[i]);
      insert(i);
      i++;
    }
  }
  literal_code(w, 256);
  w.flush();
  // Adler-32 of the uncompressed bytes, stored high byte first. The single byte 0x61 gives a = 98
  // and b = 98, so 0x00620062.
  u32 a = 1, b = 0;
  for (u8 byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  u32 adler = b << 16 | a;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((u8)(adler >> shift));
  return out;
}

// ---- inflate ----

struct BitReader {
  const std::vector<u8> &data;
  size_t at = 0;
  u32 buffer = 0;
  int count = 0;
  bool overrun = false;
  // Bytes are loaded only when needed, so fewer than 8 bits remain after a successful call. get(0)
  // returns 0 without reading, which the table entries with no extra bits rely on. Past the end it
  // returns 0 and sets overrun, which stays set for callers to test later.
  int get(int n) {
    while (count < n) {
      if (at >= data.size()) {
        overrun = true;
        return 0;
      }
      buffer |= (u32)data[at++] << count;
      count += 8;
    }
    int value = (int)(buffer & ((1u << n) - 1));
    buffer >>= n;
    count -= n;
    return value;
  }
};

// A canonical Huffman code: counts per length and the symbols in code order.
struct Huffman {
  int counts[16] = {};
  std::vector<int> symbols;
  void build(const u8 *lengths, int n) {
    for (int &c : counts) c = 0;
    for (int i = 0; i < n; i++) counts[lengths[i]]++;
    // Length 0 means the symbol is unused. Clearing its count keeps unused symbols from shifting
    // the offsets of the real codes.
    counts[0] = 0;
    int offsets[16] = {};
    for (int i = 1; i < 16; i++) offsets[i] = offsets[i - 1] + counts[i - 1];
    symbols.assign((size_t)n, 0);
    for (int i = 0; i < n; i++)
      if (lengths[i]) symbols[(size_t)offsets[lengths[i]]++] = i;
  }
  int decode(BitReader &bits) const {
    // first is the lowest code of the current length and index the place of its symbol. With
    // lengths 1, 2, 2 the bits 1, 1 miss at length 1 (first becomes 2, index 1); at length 2 the
    // code is 3, so entry 1 + (3 - 2) = 2 is taken.
    int code = 0, first = 0, index = 0;
    for (int length = 1; length < 16; length++) {
      code |= bits.get(1);
      int count = counts[length];
      if (code - count < first) {
        size_t at = (size_t)(index + (code - first));
        return at < symbols.size() ? symbols[at] : -1;
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
      if (bits.overrun) return -1;
    }
    return -1;
  }
};

bool inflate(const std::vector<u8> &in, std::vector<u8> &out) {
  if (in.size() < 2) return false;
  BitReader bits{in};
  bits.at = 2;   // the zlib header
  bool last = false;
  while (!last) {
    last = bits.get(1);
    int type = bits.get(2);
    if (bits.overrun) return false;
    if (type == 0) {
      // At most 7 bits are left over here and they belong to a byte already consumed, so dropping
      // them puts the reader at the next whole byte, where the stored length begins.
      bits.buffer = 0;
      bits.count = 0;
      if (bits.at + 4 > in.size()) return false;
      size_t length = (size_t)(in[bits.at] | in[bits.at + 1] << 8);
      // Steps over the 16-bit length and the 16-bit complement that follows it.
      bits.at += 4;
      if (bits.at + length > in.size()) return false;
      out.insert(out.end(), in.begin() + (std::ptrdiff_t)bits.at, in.begin() + (std::ptrdiff_t)(bits.at + length));
      bits.at += length;
      continue;
    }
    Huffman lit, dist;
    // 320 entries hold the largest table a dynamic block can declare: 288 literal and length
    // symbols plus 32 distances.
    u8 lengths[320] = {};
    if (type == 1) {
      for (int i = 0; i < 288; i++) lengths[i] = fixed_length(i);
      lit.build(lengths, 288);
      for (int i = 0; i < 30; i++) lengths[i] = 5;
      dist.build(lengths, 30);
    } else if (type == 2) {
      int nlit = bits.get(5) + 257, ndist = bits.get(5) + 1, ncode = bits.get(4) + 4;
      // Code lengths arrive in this fixed order, and the ones not sent stay 0, which means unused.
      static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      u8 code_lengths[19] = {};
      for (int i = 0; i < ncode; i++) code_lengths[order[i]] = (u8)bits.get(3);
      Huffman code;
      code.build(code_lengths, 19);
      int n = 0;
      while (n < nlit + ndist) {
        int symbol = code.decode(bits);
        if (symbol < 0) return false;
        if (symbol < 16) {
          lengths[n++] = (u8)symbol;
          continue;
        }
        // Symbol 16 repeats the previous length 3 to 6 times; 17 writes 3 to 10 zeros and 18
        // writes 11 to 138.
        int repeat = 0, value = 0;
        if (symbol == 16) {
          if (n == 0) return false;
          value = lengths[n - 1];
          repeat = 3 + bits.get(2);
        } else if (symbol == 17) {
          repeat = 3 + bits.get(3);
        } else {
          repeat = 11 + bits.get(7);
        }
        // Literal and distance lengths form one sequence and a run may cross from one into the
        // other, so the bound is their sum.
        if (n + repeat > nlit + ndist) return false;
        while (repeat--) lengths[n++] = (u8)value;
      }
      lit.build(lengths, nlit);
      dist.build(lengths + nlit, ndist);
    } else {
      return false;
    }
    for (;;) {
      int symbol = lit.decode(bits);
      // Both tests are needed: decode can still match a code with the zero bit that get supplies
      // past the end of the data.
      if (symbol < 0 || bits.overrun) return false;
      if (symbol < 256) {
        out.push_back((u8)symbol);
        continue;
      }
      if (symbol == 256) break;
      symbol -= 257;
      if (symbol >= 29) return false;
      size_t length = (size_t)(length_base[symbol] + bits.get(length_extra[symbol]));
      int d = dist.decode(bits);
      if (d < 0 || d >= 30) return false;
      size_t distance = (size_t)(distance_base[d] + bits.get(distance_extra[d]));
      if (distance > out.size()) return false;
      size_t from = out.size() - distance;
      // The copy goes one byte at a time because the source may overlap the output: distance 1
      // with length 5 repeats the last byte five times.
      for (size_t i = 0; i < length; i++) out.push_back(out[from + i]);
    }
  }
  return true;
}

// ---- PNG chunks ----

u32 crc32(const u8 *data, size_t n, u32 crc = 0) {
  // The inversion here and at the return lets a previous result be passed as crc to continue over
  // more data.
  crc = ~crc;
  for (size_t i = 0; i < n; i++) {
    crc ^= data[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put32(std::vector<u8> &out, u32 value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((u8)(value >> shift));
}

void chunk(std::vector<u8> &out, const char *type, const std::vector<u8> &body) {
  put32(out, (u32)body.size());
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  // The checksum covers the type and the body but not the length, so start is taken after the
  // length was written.
  put32(out, crc32(out.data() + start, out.size() - start));
}

u32 read32(const std::vector<u8> &file, size_t at) {
  return (u32)file[at] << 24 | (u32)file[at + 1] << 16 | (u32)file[at + 2] << 8 | file[at + 3];
}

std::string source_path(const std::string &folder, const std::string &file) {
  return std::string(VEXO_SOURCE_DIR) + "/" + folder + "/" + file;
}

bool write_file(const std::string &path, const std::vector<u8> &bytes) {
  // Creates the folder first, so a reference or difference picture can be written where none was
  // kept before.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return test_write_file(path, bytes);
}

// Reference | this run | the reference dimmed with every changed pixel red.
Picture difference_picture(const Picture &expected, const Picture &got) {
  Picture out;
  // The third panel is as wide as the wider picture, so pixels that only one of the two has are
  // shown as changed.
  out.width = expected.width + got.width + std::max(expected.width, got.width);
  out.height = std::max(expected.height, got.height);
  out.pixels.assign((size_t)out.width * (size_t)out.height, 0x404040);
  auto place = [&](const Picture &p, s32 left) {
    for (s32 y = 0; y < p.height; y++)
      for (s32 x = 0; x < p.width; x++)
        out.pixels[(size_t)y * (size_t)out.width + (size_t)(left + x)] = p.pixels[(size_t)y * (size_t)p.width + (size_t)x];
  };
  place(expected, 0);
  place(got, expected.width);
  s32 left = expected.width + got.width;
  for (s32 y = 0; y < out.height; y++)
    for (s32 x = 0; x < out.width - left; x++) {
      bool in_e = x < expected.width && y < expected.height, in_g = x < got.width && y < got.height;
      u32 e = in_e ? expected.pixels[(size_t)y * (size_t)expected.width + (size_t)x] : 0;
      u32 g = in_g ? got.pixels[(size_t)y * (size_t)got.width + (size_t)x] : 0;
      // The shift quarters each channel and the mask removes bits that slid in from the
      // neighbouring channel: 0xFF8040 becomes 0x3F2010.
      out.pixels[(size_t)y * (size_t)out.width + (size_t)(left + x)] =
          (in_e != in_g || e != g) ? 0xFF0000 : (e >> 2) & 0x3F3F3F;
    }
  return out;
}

}  // namespace

std::vector<u8> png_encode(const Picture &picture) {
  std::map<u32, u8> index;
  for (u32 pixel : picture.pixels) {
    // Counting stops at the 257th colour, which is enough to know that a palette will not do.
    if (index.size() > 256) break;
    index.emplace(pixel & 0xFFFFFF, 0);
  }
  bool indexed = index.size() <= 256;
  std::vector<u8> palette;
  if (indexed) {
    u8 next = 0;
    // The map is ordered, so palette entries are numbered by ascending colour and the same picture
    // encodes to the same bytes.
    for (auto &[colour, i] : index) {
      i = next++;
      palette.insert(palette.end(), {(u8)(colour >> 16), (u8)(colour >> 8), (u8)colour});
    }
  }
  // Palette rows go unfiltered; RGB rows subtract the pixel to the left.
  size_t channels = indexed ? 1 : 3, stride = (size_t)picture.width * channels;
  std::vector<u8> raw;
  raw.reserve((stride + 1) * (size_t)picture.height);
  std::vector<u8> line(stride);
  for (s32 y = 0; y < picture.height; y++) {
    for (s32 x = 0; x < picture.width; x++) {
      u32 pixel = picture.pixels[(size_t)y * (size_t)picture.width + (size_t)x] & 0xFFFFFF;
      if (indexed) line[(size_t)x] = index[pixel];
      else
        for (size_t c = 0; c < 3; c++) line[(size_t)x * 3 + c] = (u8)(pixel >> (16 - 8 * c));
    }
    // Each row starts with its filter type. Type 1 differences wrap modulo 256: 5 after 250 is
    // stored as 11, and 250 + 11 wraps back to 5 when decoded.
    raw.push_back(indexed ? 0 : 1);
    for (size_t i = 0; i < stride; i++) raw.push_back(indexed || i < 3 ? line[i] : (u8)(line[i] - line[i - 3]));
  }
  std::vector<u8> out = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  std::vector<u8> header;
  put32(header, (u32)picture.width);
  put32(header, (u32)picture.height);
  header.insert(header.end(), {8, (u8)(indexed ? 3 : 2), 0, 0, 0});
  chunk(out, "IHDR", header);
  if (indexed) chunk(out, "PLTE", palette);
  chunk(out, "IDAT", zlib_compress(raw));
  chunk(out, "IEND", {});
  return out;
}

bool png_decode(const std::vector<u8> &file, Picture &picture) {
  static const u8 magic[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  if (file.size() < 8 || !std::equal(magic, magic + 8, file.begin())) return false;
  size_t at = 8;
  int depth = 0, colour = -1;
  s32 width = 0, height = 0;
  std::vector<u8> compressed, palette;
  // A chunk takes 12 bytes besides its body: length, type and checksum. Comparing n with what
  // remains after those keeps a huge length from overflowing the sum.
  while (at + 12 <= file.size()) {
    size_t n = read32(file, at);
    if (n > file.size() - at - 12) return false;
    std::string type(file.begin() + (std::ptrdiff_t)at + 4, file.begin() + (std::ptrdiff_t)at + 8);
    const u8 *body = file.data() + at + 8;
    if (type == "IHDR" && n >= 13) {
      width = (s32)read32(file, at + 8);
      height = (s32)read32(file, at + 12);
      depth = body[8];
      colour = body[9];
      if (body[12] != 0) return false;   // interlaced
    } else if (type == "PLTE") {
      palette.assign(body, body + n);
    } else if (type == "IDAT") {
      // One compressed stream may be split over several IDAT chunks, so the pieces are joined
      // before inflating.
      compressed.insert(compressed.end(), body, body + n);
    }
    at += 12 + n;
  }
  // depth starts at 0, so a file without a header chunk is refused here as well. The size limit
  // bounds the buffers allocated below.
  if (depth != 8 || width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
  if (colour != 0 && colour != 2 && colour != 3 && colour != 4 && colour != 6) return false;
  size_t channels = colour == 2 ? 3 : colour == 6 ? 4 : colour == 4 ? 2 : 1;
  std::vector<u8> raw;
  if (!inflate(compressed, raw)) return false;
  size_t stride = (size_t)width * channels;
  // Each row has a filter byte before its pixels. After this check the row loop can index raw
  // without further tests.
  if (raw.size() < (stride + 1) * (size_t)height) return false;
  std::vector<u8> previous(stride), line(stride);
  picture.width = width;
  picture.height = height;
  picture.pixels.assign((size_t)width * (size_t)height, 0);
  for (s32 y = 0; y < height; y++) {
    const u8 *row = raw.data() + (size_t)y * (stride + 1);
    int filter = row[0];
    for (size_t x = 0; x < stride; x++) {
      // a is the byte one pixel to the left, b the one above and c the one above left, all already
      // unfiltered; outside the picture they count as 0.
      int a = x >= channels ? line[x - channels] : 0, b = previous[x], c = x >= channels ? previous[x - channels] : 0;
      int value = row[1 + x];
      if (filter == 1) value += a;
      else if (filter == 2) value += b;
      else if (filter == 3) value += (a + b) / 2;
      else if (filter == 4) {
        // Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b =
        // 20, c = 15 the estimate is 15, so c is added.
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        value += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      line[x] = (u8)value;
    }
    for (s32 x = 0; x < width; x++) {
      const u8 *p = line.data() + (size_t)x * channels;
      u32 rgb;
      if (colour == 3) {
        size_t i = (size_t)p[0] * 3;
        rgb = i + 2 < palette.size() ? (u32)palette[i] << 16 | (u32)palette[i + 1] << 8 | palette[i + 2] : 0;
      } else if (channels >= 3) {
        rgb = (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
      } else {
        // Grey is copied to all three channels. Alpha, in the types that carry it, is ignored.
        rgb = (u32)p[0] * 0x010101u;
      }
      picture.pixels[(size_t)y * (size_t)width + (size_t)x] = rgb;
    }
    previous.swap(line);
  }
  return true;
}

// Mixes in each sample's low byte, then its high byte, so the result does not depend on the host's
// byte order. Changing the constants or this order makes the stored digests stale.
u64 samples_digest(const std::vector<s16> &samples, size_t from) {
  u64 hash = 1469598103934665603ull;
  for (size_t i = from; i < samples.size(); i++) {
    u16 v = (u16)samples[i];
    hash = (hash ^ (v & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (v >> 8)) * 1099511628211ull;
  }
  return hash;
}

bool regenerating_references() {
  const char *value = std::getenv("VEXO_REGEN_REFERENCES");
  // Unset, empty and "0" mean off; any other text, even "false", turns regeneration on.
  return value && *value && std::string(value) != "0";
}

std::string check_reference_picture(const std::string &folder, const std::string &name, const Picture &got) {
  std::string path = source_path(folder, name + ".png");
  // Tested before regeneration, so a run that presented nothing cannot replace a good reference.
  if (got.width <= 0 || got.height <= 0) return name + ": nothing was presented";
  if (regenerating_references()) return write_file(path, png_encode(got)) ? "" : "cannot write " + path;
  Picture expected;
  if (!png_decode(test_read_file(path), expected))
    return "no readable reference " + path + " (tools/regen-references writes it)";
  // Slashes become dashes so that differences from all folders fit in one: tests/sfc/references/x
  // turns into tests-sfc-references-x.png.
  std::string flat = folder + "/" + name;
  std::replace(flat.begin(), flat.end(), '/', '-');
  std::string diff = std::string(VEXO_REFERENCE_DIFFS) + "/" + flat + ".png";
  if (expected == got) {
    std::error_code ignored;
    std::filesystem::remove(diff, ignored);   // from an earlier failing run
    return "";
  }
  size_t changed = 0;
  s32 first_x = -1, first_y = -1;
  for (s32 y = 0; y < std::max(expected.height, got.height); y++)
    for (s32 x = 0; x < std::max(expected.width, got.width); x++) {
      bool in_e = x < expected.width && y < expected.height, in_g = x < got.width && y < got.height;
      if (in_e && in_g &&
          expected.pixels[(size_t)y * (size_t)expected.width + (size_t)x] == got.pixels[(size_t)y * (size_t)got.width + (size_t)x])
        continue;
      // Only the first difference in row order sets the coordinates, since changed is 0 just once.
      if (!changed++) first_x = x, first_y = y;
    }
  bool written = write_file(diff, png_encode(difference_picture(expected, got)));
  std::ostringstream out;
  out << name << ": " << changed << " pixels differ from " << path << " (" << got.width << "x" << got.height
      << " against " << expected.width << "x" << expected.height << "), the first at (" << first_x << ", " << first_y
      << "); " << (written ? "difference picture: " + diff : "could not write " + diff);
  return out.str();
}

std::string check_reference_digest(const std::string &folder, const std::string &name, u64 digest) {
  std::string path = source_path(folder, name + ".digest");
  char text[32];
  // Sixteen hex digits and a newline make the 17 bytes written below. The comparison includes the
  // newline, so a hand-edited file without it does not match.
  std::snprintf(text, sizeof text, "%016llx\n", (unsigned long long)digest);
  if (regenerating_references())
    return write_file(path, std::vector<u8>(text, text + 17)) ? "" : "cannot write " + path;
  std::vector<u8> kept = test_read_file(path);
  std::string expected(kept.begin(), kept.end());
  if (expected == text) return "";
  if (kept.empty()) return "no reference " + path + " (tools/regen-references writes it)";
  return name + ": digest " + std::string(text, 16) + " where " + path + " holds " + expected.substr(0, 16);
}

// The surface is copied now because later frames may overwrite it. check looks the copies up by
// frame number afterwards and uses the first one if a number was kept twice.
void ReferenceFrames::on_frame(s32 frame) {
  if (std::find(frames.begin(), frames.end(), frame) != frames.end()) kept.emplace_back(frame, surface_picture());
}

// Gathers all failures, one per line, instead of stopping at the first; an empty result means that
// everything matched. Call it after the run, since a listed frame that was not kept counts as a
// failure.
std::string ReferenceFrames::check(const std::vector<s16> &samples) const {
  std::string failures;
  auto add = [&](const std::string &failure) {
    if (!failure.empty()) failures += failure + "\n";
  };
  for (s32 frame : frames) {
    auto it = std::find_if(kept.begin(), kept.end(), [&](const auto &k) { return k.first == frame; });
    char label[16];
    // Frame 60 of a run named x is compared with x-f0060.png.
    std::snprintf(label, sizeof label, "-f%04d", (int)frame);
    add(it == kept.end() ? name + ": the run ended before frame " + std::to_string(frame)
                         : check_reference_picture(folder, name + label, it->second));
  }
  // Guards against a silent run whose digest would match a silent reference. It also reports
  // during regeneration, though the digest is still written then.
  size_t loud = (size_t)std::count_if(samples.begin(), samples.end(), [](s16 v) { return v > 100 || v < -100; });
  if (plays_sound && loud < 1000) add(name + ": no sound (" + std::to_string(loud) + " loud samples)");
  add(check_reference_digest(folder, name + "-sound", samples_digest(samples)));
  return failures;
}
