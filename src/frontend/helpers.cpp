/*
 * Provides the memory, text and random-number helpers used by the front end. The text routines
 * work on zero-terminated bytes and allocate nothing, so callers supply buffers of sufficient
 * size. The random functions share one seed, which makes their sequence repeat after a reset.
 */
#include "frontend/helpers.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// A request for 0 bytes still allocates one, so a null result means failure.
void *mem_alloc_zeroed(size_t n) { return std::calloc(n ? n : 1, 1); }

void mem_free_ptr(void **pointer) {
  // The caller's pointer is set to null afterwards, so freeing it twice does nothing the second
  // time.
  if (*pointer) std::free(*pointer);
  *pointer = nullptr;
}

void mem_fill(void *destination, u8 value, size_t n) { std::memset(destination, value, n); }

size_t mem_copy(void *destination, const void *source, size_t n) {
  std::memmove(destination, source, n);
  return n;
}

s32 text_copy(char *destination, const char *text) {
  size_t n = std::strlen(text) + 1;
  std::memmove(destination, text, n);
  return (s32)n;
}

// n leaves out the terminator, so the destination needs n + 1 bytes. A negative n yields an empty
// string.
s32 text_copy_bounded(char *destination, const char *text, s32 n) {
  s32 i = 0;
  if (n < 0) n = 0;
  while (i < n && text[i]) i++;
  std::memmove(destination, text, (size_t)i);
  destination[i] = 0;
  return i;
}

s32 text_append(char *destination, const char *text) {
  std::memmove(destination + std::strlen(destination), text, std::strlen(text) + 1);
  return 0;
}

s32 text_append_bounded(char *destination, const char *text, s32 capacity) {
  s32 have = (s32)std::strlen(destination);
  s32 add = (s32)std::strlen(text);
  // capacity includes the terminator. Appending ".sta" to "game" with capacity 8 leaves room for
  // 3, giving "game.st" and -1.
  s32 room = capacity - 1 - have;
  if (room < 0) return -1;
  s32 n = add < room ? add : room;
  std::memmove(destination + have, text, (size_t)n);
  destination[have + n] = 0;
  return n == add ? 0 : -1;
}

s32 text_compare(const char *a, const char *b) {
  // Compared as unsigned, so bytes from 128 up sort after ASCII.
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  while (*x && *x == *y) x++, y++;
  if (*x == *y) return 0;
  return *x < *y ? -1 : 1;
}

static unsigned char lower_ascii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

s32 text_compare_nocase(const char *a, const char *b) {
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  while (*x && lower_ascii(*x) == lower_ascii(*y)) x++, y++;
  unsigned char p = lower_ascii(*x), q = lower_ascii(*y);
  if (p == q) return 0;
  return p < q ? -1 : 1;
}

s32 text_length(const char *text) { return (s32)std::strlen(text); }

char *text_from_int(s32 value, char *buffer, s32 radix) {
  if (radix < 2 || radix > 36) radix = 10;
  // Work in 64 bits so the most negative value negates cleanly.
  s64 v = value;
  bool negative = v < 0;
  u64 magnitude = negative ? (u64)(-v) : (u64)v;
  char digits[72];
  s32 n = 0;
  do {
    u32 d = (u32)(magnitude % (u64)radix);
    // Digits come out lowest first and are reversed below; do-while makes 0 give "0".
    digits[n++] = (char)(d < 10 ? '0' + d : 'A' + d - 10);
    magnitude /= (u64)radix;
  } while (magnitude);
  s32 out = 0;
  if (negative) buffer[out++] = '-';
  while (n) buffer[out++] = digits[--n];
  buffer[out] = 0;
  return buffer;
}

bool text_ends_with_nocase(const char *text, const char *suffix) {
  size_t t = std::strlen(text), s = std::strlen(suffix);
  return t >= s && text_compare_nocase(text + t - s, suffix) == 0;
}

const char *text_extension(const char *path) {
  const char *last = path;
  // Only the last path part is searched: "a.b/rom" has no extension. The result then points at the
  // terminator and is never null.
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') last = p + 1;
  const char *dot = std::strrchr(last, '.');
  return dot ? dot : path + std::strlen(path);
}

static u32 random_seed = 1;

s32 random_draw() {
  random_seed = random_seed * 214013u + 2531011u;
  return (s32)((random_seed >> 16) & 0x7FFF);
}

// Scaling the draw (instead of dividing by 32767 / n) keeps the result below n
// for every draw and every n.
s32 random_below(s32 n) {
  // Drawn before n is tested, so each call advances the sequence by one step. The largest draw
  // with n = 6 gives 32767 * 6 / 32768, rounded down to 5.
  s32 draw = random_draw();
  if (n <= 0) return 0;
  return (s32)(((s64)draw * n) >> 15);
}

void random_reset() { random_seed = 1; }

void debug_trace(const char *format, ...) { (void)format; }
