// A small PNG reader for the expected screens of the picture tests: 8-bit RGB
// or RGBA, not interlaced, with its own inflate (stored, fixed and dynamic
// Huffman blocks), so the tests need no outside library. Returns false on any
// malformed input instead of reading past it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pngread {

// Reads a byte stream from the lowest bit of each byte upward; pos and bit name the next unread
// bit. Reading past the end sets bad, which stays set, and returns 0, so callers must test bad
// before trusting a value. The data is held by reference and must outlive the reader.
struct BitReader {
  const std::vector<uint8_t> &data;
  size_t pos = 0;
  uint32_t bit = 0;
  bool bad = false;
  explicit BitReader(const std::vector<uint8_t> &d, size_t start) : data(d), pos(start) {}
  // The first bit read becomes bit 0 of the result. bits(0) reads nothing and returns 0, which the
  // table rows without extra bits rely on.
  uint32_t bits(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; i++) {
      if (pos >= data.size()) {
        bad = true;
        return 0;
      }
      value |= (uint32_t)((data[pos] >> bit) & 1) << i;
      if (++bit == 8) {
        bit = 0;
        pos++;
      }
    }
    return value;
  }
};

// A canonical Huffman table: how many codes there are of each length, and the symbols sorted by
// code length, then by value. The codes themselves are never stored, because decode can derive
// them from the counts.
struct Huffman {
  uint16_t counts[16] = {};
  std::vector<uint16_t> symbols;
  // Each length must be 0 to 15, since it indexes counts. The table keeps its own data, so the
  // caller may reuse the lengths array afterwards.
  bool build(const uint8_t *lengths, int n) {
    symbols.assign((size_t)n, 0);
    for (int i = 0; i < 16; i++) counts[i] = 0;
    for (int i = 0; i < n; i++) counts[lengths[i]]++;
    // Length 0 marks an unused symbol. Clearing its count makes the symbols of length 1 start at
    // offset 0.
    counts[0] = 0;
    uint16_t offsets[16] = {};
    for (int i = 1; i < 16; i++) offsets[i] = (uint16_t)(offsets[i - 1] + counts[i - 1]);
    for (int i = 0; i < n; i++)
      if (lengths[i]) symbols[offsets[lengths[i]]++] = (uint16_t)i;
    return true;
  }
  // Takes one bit at a time, as Huffman codes come highest bit first. first is the smallest code
  // of the current length and index the position of its symbol. With lengths {1, 2, 2}, bits 1, 1:
  // at length 1 the code is 1 and does not fit; at length 2 the code is 3 and first is 2, so
  // symbols[1 + 1] is symbol 2. Returns -1 if no code matches.
  int decode(BitReader &in) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; len++) {
      code |= (int)in.bits(1);
      int count = counts[len];
      if (code - count < first) {
        size_t at = (size_t)(index + (code - first));
        return at < symbols.size() ? symbols[at] : -1;
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
      if (in.bad) return -1;
    }
    return -1;
  }
};

// Unpacks a zlib stream, skipping its two header bytes and stopping after the block marked last.
// out is also the history that back-references copy from, so pass it in empty.
inline bool inflate(const std::vector<uint8_t> &z, std::vector<uint8_t> &out) {
  // A length is the base plus the value of its extra bits: symbol 266 is row 9, base 13 with one
  // extra bit, so 13 or 14. Distances work the same way.
  static const uint16_t length_base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                           35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const uint16_t dist_base[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                         193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const uint8_t dist_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  if (z.size() < 2) return false;
  BitReader in(z, 2);
  bool last = false;
  while (!last) {
    last = in.bits(1);
    uint32_t type = in.bits(2);
    if (in.bad) return false;
    if (type == 0) {
      // A stored block starts on a byte boundary, so the unread bits of the current byte are
      // dropped.
      if (in.bit) {
        in.bit = 0;
        in.pos++;
      }
      if (in.pos + 4 > z.size()) return false;
      uint32_t len = z[in.pos] | z[in.pos + 1] << 8;
      // Skips the length and its complement; only the length is used.
      in.pos += 4;
      if (in.pos + len > z.size()) return false;
      out.insert(out.end(), z.begin() + (long)in.pos, z.begin() + (long)(in.pos + len));
      in.pos += len;
      continue;
    }
    if (type == 3) return false;
    Huffman lit, dist;
    // 320 is the largest total the dynamic header can ask for: 288 literal and length codes plus
    // 32 distance codes.
    uint8_t lengths[320] = {};
    if (type == 1) {
      for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      lit.build(lengths, 288);
      for (int i = 0; i < 30; i++) lengths[i] = 5;
      dist.build(lengths, 30);
    } else {
      int hlit = (int)in.bits(5) + 257, hdist = (int)in.bits(5) + 1, hclen = (int)in.bits(4) + 4;
      static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      uint8_t code_lengths[19] = {};
      // Code lengths arrive in this fixed order. Those not sent stay 0, meaning unused.
      for (int i = 0; i < hclen; i++) code_lengths[order[i]] = (uint8_t)in.bits(3);
      Huffman codes;
      codes.build(code_lengths, 19);
      int n = 0;
      // Literal and distance lengths form one sequence and a repeat may cross from one to the
      // other, so they are split only after the loop.
      while (n < hlit + hdist) {
        int symbol = codes.decode(in);
        if (symbol < 0) return false;
        if (symbol < 16) {
          lengths[n++] = (uint8_t)symbol;
        } else {
          int repeat, value = 0;
          if (symbol == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first.
            if (n == 0) return false;
            value = lengths[n - 1];
            repeat = 3 + (int)in.bits(2);
          } else if (symbol == 17) {
            repeat = 3 + (int)in.bits(3);
          } else {
            repeat = 11 + (int)in.bits(7);
          }
          if (n + repeat > hlit + hdist) return false;
          while (repeat--) lengths[n++] = (uint8_t)value;
        }
      }
      lit.build(lengths, hlit);
      dist.build(lengths + hlit, hdist);
    }
    for (;;) {
      int symbol = lit.decode(in);
      if (symbol < 0 || in.bad) return false;
      if (symbol < 256) {
        out.push_back((uint8_t)symbol);
        continue;
      }
      if (symbol == 256) break;
      symbol -= 257;
      // Symbols 286 and 287 can be coded but have no row in the length tables; distance codes 30
      // and 31 are refused below for the same reason.
      if (symbol >= 29) return false;
      size_t len = length_base[symbol] + in.bits(length_extra[symbol]);
      int d = dist.decode(in);
      if (d < 0 || d >= 30) return false;
      size_t back = dist_base[d] + in.bits(dist_extra[d]);
      if (back > out.size()) return false;
      size_t from = out.size() - back;
      // Copies byte by byte because source and target may overlap: with back 1 and len 5 the last
      // byte is repeated five times.
      for (size_t i = 0; i < len; i++) out.push_back(out[from + i]);
    }
  }
  return true;
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;   // 0xRRGGBB
};

// Collects the compressed data from the chunks, inflates it, then undoes the row filters from top
// to bottom. On false, image may already hold a width and height.
inline bool read_png(const std::vector<uint8_t> &file, Image &image) {
  static const uint8_t magic[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  if (file.size() < 8) return false;
  for (int i = 0; i < 8; i++)
    if (file[(size_t)i] != magic[i]) return false;
  size_t at = 8;
  int depth = 0, colour_type = -1, interlace = 0;
  std::vector<uint8_t> compressed;
  // Each chunk has 12 bytes besides its body: length, type and a checksum, which is skipped.
  while (at + 12 <= file.size()) {
    uint32_t len = (uint32_t)file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    std::string type(file.begin() + (long)at + 4, file.begin() + (long)at + 8);
    if (at + 12 + len > file.size()) return false;
    const uint8_t *body = file.data() + at + 8;
    if (type == "IHDR" && len >= 13) {
      image.width = (int)((uint32_t)body[0] << 24 | body[1] << 16 | body[2] << 8 | body[3]);
      image.height = (int)((uint32_t)body[4] << 24 | body[5] << 16 | body[6] << 8 | body[7]);
      depth = body[8];
      colour_type = body[9];
      interlace = body[12];
    } else if (type == "IDAT") {
      // The IDAT chunks together form one zlib stream, so they are joined before inflating.
      compressed.insert(compressed.end(), body, body + len);
    }
    at += 12 + len;
  }
  if (depth != 8 || (colour_type != 2 && colour_type != 6) || interlace) return false;
  if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096) return false;
  std::vector<uint8_t> raw;
  if (!inflate(compressed, raw)) return false;
  size_t bpp = colour_type == 6 ? 4 : 3, stride = (size_t)image.width * bpp;
  // Every row starts with a filter byte: a 3 x 2 RGB image needs (9 + 1) * 2 = 20 bytes.
  if (raw.size() < (stride + 1) * (size_t)image.height) return false;
  std::vector<uint8_t> previous(stride, 0), line(stride);
  image.pixels.resize((size_t)image.width * image.height);
  for (int y = 0; y < image.height; y++) {
    const uint8_t *src = raw.data() + (size_t)y * (stride + 1);
    uint8_t filter = src[0];
    for (size_t x = 0; x < stride; x++) {
      // a is the same channel one pixel to the left, b the one above and c above left. Outside the
      // image they count as 0.
      int a = x >= bpp ? line[x - bpp] : 0, b = previous[x], c = x >= bpp ? previous[x - bpp] : 0;
      int predicted = 0;
      switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          // Paeth filter: picks the neighbour closest to a + b - c, with ties going to a, then b.
          // For a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is used.
          int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
          predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      // The sum wraps modulo 256, as the filters require.
      line[x] = (uint8_t)(src[1 + x] + predicted);
    }
    for (int x = 0; x < image.width; x++) {
      const uint8_t *p = line.data() + (size_t)x * bpp;
      image.pixels[(size_t)y * image.width + x] = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
    // The next row is predicted from the decoded bytes of this one, not from the filtered ones.
    previous = line;
  }
  return true;
}

}  // namespace pngread
