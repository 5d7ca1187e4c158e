// A small PNG reader for the expected screens: 8-bit RGB, RGBA, grey or
// palette images, non-interlaced, decoded with an inflate of its own.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Decodes a PNG held in memory into plain RGB values. The decoder walks the chunks, joins the
// compressed data, inflates it, then undoes the row filters and converts each pixel. Inflating
// rests on a bit reader shared by the Huffman decoders, whose overrun flag stays set once the
// input runs out. Failure is reported by a false return, and the picture may then hold a size
// without valid pixels.
struct SfcPng {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;   // 0xRRGGBB, row by row
};

namespace sfc_png_detail {

// Hands out bits starting from the lowest bit of each byte. Bytes are loaded only when needed, so
// after a successful get() fewer than 8 bits are left over. Past the end it returns 0 and sets
// overrun, which callers must check.
struct Bits {
  const std::vector<uint8_t> &data;
  size_t at = 0;
  uint32_t buffer = 0;
  int count = 0;
  bool overrun = false;
  int get(int n) {
    while (count < n) {
      if (at >= data.size()) {
        overrun = true;
        return 0;
      }
      buffer |= (uint32_t)data[at++] << count;
      count += 8;
    }
    int value = (int)(buffer & ((1u << n) - 1));
    buffer >>= n;
    count -= n;
    return value;
  }
};

// Canonical Huffman code: counts per length and symbols in code order.
struct Huffman {
  int counts[16] = {};
  std::vector<int> symbols;
  // Sorts the symbols by code length, then by number; length 0 means unused. Lengths {2, 1, 2}
  // give the order 1, 0, 2, that is the codes 0, 10 and 11. Lengths must lie in 0-15.
  void build(const int *lengths, int n) {
    for (int &c : counts) c = 0;
    for (int i = 0; i < n; i++) counts[lengths[i]]++;
    counts[0] = 0;
    int offsets[16] = {};
    for (int i = 1; i < 16; i++) offsets[i] = offsets[i - 1] + counts[i - 1];
    symbols.assign((size_t)n, 0);
    for (int i = 0; i < n; i++)
      if (lengths[i]) symbols[(size_t)offsets[lengths[i]]++] = i;
  }
  // Takes one bit at a time; first is the lowest code of the current length and index the place of
  // its symbol. With the codes 0, 10 and 11, the bits 1, 1 reach length 2 with code 3 and first 2,
  // so the symbol at 1 + 1 is taken. Returns -1 if no code matches.
  int decode(Bits &bits) const {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length < 16; length++) {
      code |= bits.get(1);
      int count = counts[length];
      if (code - count < first) return symbols[(size_t)(index + (code - first))];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
      if (bits.overrun) return -1;
    }
    return -1;
  }
};

// Appends to out, which also serves as the window for back references, so these may reach into
// earlier blocks.
inline bool inflate(const std::vector<uint8_t> &in, std::vector<uint8_t> &out) {
  // A length is a base plus extra bits: symbol 266 is entry 9, base 13 with one extra bit, so 13
  // or 14. Distances work alike.
  static const int length_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int distance_base[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const int distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  if (in.size() < 2) return false;
  Bits bits{in};
  bits.at = 2;   // zlib header
  int last = 0;
  while (!last) {
    last = bits.get(1);
    int type = bits.get(2);
    if (type == 0) {
      // A stored block starts on a byte boundary. Fewer than 8 bits are buffered, so dropping them
      // lands exactly there.
      bits.buffer = 0;
      bits.count = 0;
      if (bits.at + 4 > in.size()) return false;
      size_t n = in[bits.at] | in[bits.at + 1] << 8;
      // Skips the two length bytes and their two-byte complement.
      bits.at += 4;
      if (bits.at + n > in.size()) return false;
      out.insert(out.end(), in.begin() + (long)bits.at, in.begin() + (long)(bits.at + n));
      bits.at += n;
      continue;
    }
    Huffman lit, dist;
    if (type == 1) {
      int lengths[288];
      // Symbols 286 and 287 never stand for a length, but they must be counted for the 8-bit codes
      // to come out right.
      for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      lit.build(lengths, 288);
      int dl[30];
      for (int &l : dl) l = 5;
      dist.build(dl, 30);
    } else if (type == 2) {
      // At most 288 + 32 = 320 lengths, which is the size of the array below.
      int nlit = bits.get(5) + 257, ndist = bits.get(5) + 1, ncode = bits.get(4) + 4;
      static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      int code_lengths[19] = {};
      for (int i = 0; i < ncode; i++) code_lengths[order[i]] = bits.get(3);
      Huffman code;
      code.build(code_lengths, 19);
      int lengths[320] = {};
      int n = 0;
      // Both tables are read as one run, because a repeat may cross from the first into the
      // second.
      while (n < nlit + ndist) {
        int symbol = code.decode(bits);
        if (symbol < 0) return false;
        if (symbol < 16) lengths[n++] = symbol;
        else {
          int repeat = 0, value = 0;
          if (symbol == 16) {
            // Symbol 16 repeats the previous length, so there has to be one. Symbols 17 and 18
            // write runs of zeros.
            if (n == 0) return false;
            value = lengths[n - 1];
            repeat = 3 + bits.get(2);
          } else if (symbol == 17) repeat = 3 + bits.get(3);
          else repeat = 11 + bits.get(7);
          if (n + repeat > nlit + ndist) return false;
          while (repeat--) lengths[n++] = value;
        }
      }
      lit.build(lengths, nlit);
      dist.build(lengths + nlit, ndist);
    } else {
      return false;
    }
    for (;;) {
      int symbol = lit.decode(bits);
      // decode() may still match a code with the zero bit returned past the end, so overrun is
      // tested as well.
      if (symbol < 0 || bits.overrun) return false;
      if (symbol < 256) out.push_back((uint8_t)symbol);
      else if (symbol == 256) break;
      else {
        symbol -= 257;
        if (symbol >= 29) return false;
        int length = length_base[symbol] + bits.get(length_extra[symbol]);
        int d = dist.decode(bits);
        if (d < 0 || d >= 30) return false;
        size_t distance = (size_t)(distance_base[d] + bits.get(distance_extra[d]));
        if (distance > out.size()) return false;
        size_t from = out.size() - distance;
        // Copied byte by byte since source and target may overlap: distance 1 with length 5
        // repeats the last byte five times.
        for (int i = 0; i < length; i++) out.push_back(out[from + (size_t)i]);
      }
    }
  }
  return true;
}

// The casts to uint8_t keep bytes from 0x80 up from being sign-extended. Four bytes must be
// available at the offset.
inline uint32_t be32(const std::string &s, size_t at) {
  return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
         (uint8_t)s[at + 3];
}

}  // namespace sfc_png_detail

inline bool sfc_png_decode(const std::string &file, SfcPng &png) {
  using namespace sfc_png_detail;
  if (file.size() < 8 || file.compare(1, 3, "PNG") != 0) return false;
  size_t at = 8;
  int depth = 0, colour = 0;
  std::vector<uint8_t> compressed, palette;
  while (at + 8 <= file.size()) {
    uint32_t n = be32(file, at);
    std::string type = file.substr(at + 4, 4);
    if (at + 12 + n > file.size()) return false;
    const char *data = file.data() + at + 8;
    if (type == "IHDR") {
      png.width = (int)be32(file, at + 8);
      png.height = (int)be32(file, at + 12);
      depth = (uint8_t)data[8];
      colour = (uint8_t)data[9];
      if (data[12] != 0) return false;   // interlaced
    } else if (type == "PLTE") {
      palette.assign(data, data + n);
    } else if (type == "IDAT") {
      // The chunks are pieces of a single zlib stream and can be inflated only once joined.
      compressed.insert(compressed.end(), data, data + n);
    }
    // Length, type and checksum take 12 bytes around the data.
    at += 12 + n;
  }
  // Without a header chunk depth is still 0 and fails here. The size limit also bounds the memory
  // used below.
  if (depth != 8 || png.width <= 0 || png.height <= 0 || png.width > 4096 || png.height > 4096) return false;
  int channels = colour == 2 ? 3 : colour == 6 ? 4 : colour == 4 ? 2 : 1;
  std::vector<uint8_t> raw;
  if (!inflate(compressed, raw)) return false;
  size_t stride = (size_t)png.width * (size_t)channels;
  // Every row has a filter byte in front: 256 RGB pixels take 769 bytes.
  if (raw.size() < (stride + 1) * (size_t)png.height) return false;
  // The row above the first one counts as zeros.
  std::vector<uint8_t> previous(stride), line(stride);
  png.pixels.assign((size_t)png.width * (size_t)png.height, 0);
  for (int y = 0; y < png.height; y++) {
    const uint8_t *row = raw.data() + (size_t)y * (stride + 1);
    int filter = row[0];
    for (size_t x = 0; x < stride; x++) {
      // The neighbours are the same channel of the pixel to the left, above, and above left; left
      // of the edge they are 0.
      int a = x >= (size_t)channels ? line[x - (size_t)channels] : 0;
      int b = previous[x];
      int c = x >= (size_t)channels ? previous[x - (size_t)channels] : 0;
      int value = row[1 + x];
      if (filter == 1) value += a;
      else if (filter == 2) value += b;
      else if (filter == 3) value += (a + b) / 2;
      else if (filter == 4) {
        // Picks the neighbour closest to a + b - c, with ties going to a, then b. For 10, 20 and
        // 12 the estimate is 18, so b is added.
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        value += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      line[x] = (uint8_t)value;
    }
    for (int x = 0; x < png.width; x++) {
      const uint8_t *p = line.data() + (size_t)x * (size_t)channels;
      uint32_t rgb;
      if (colour == 3) {
        size_t i = (size_t)p[0] * 3;
        // An index beyond the palette gives black.
        rgb = i + 2 < palette.size() ? (uint32_t)palette[i] << 16 | (uint32_t)palette[i + 1] << 8 | palette[i + 2] : 0;
      } else if (channels >= 3) {
        rgb = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
      } else {
        // Spreads grey over the three channels: 0x80 becomes 0x808080. Alpha is ignored.
        rgb = (uint32_t)p[0] * 0x010101u;
      }
      png.pixels[(size_t)y * (size_t)png.width + (size_t)x] = rgb;
    }
    previous.swap(line);
  }
  return true;
}
