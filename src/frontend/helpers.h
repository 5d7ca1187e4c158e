// Memory, text and random helpers every module uses, and the trace sink.
// All helpers are plain C-style functions; none allocates except mem_alloc_zeroed.
#pragma once
#include "frontend/types.h"

void *mem_alloc_zeroed(size_t n);              // n zero bytes, or null when memory is exhausted
void mem_free_ptr(void **pointer);             // frees *pointer when set, then clears it
template <typename T> inline void mem_free(T **pointer) {
  void *p = *pointer;
  mem_free_ptr(&p);
  *pointer = nullptr;
}
void mem_fill(void *destination, u8 value, size_t n);
size_t mem_copy(void *destination, const void *source, size_t n);   // overlap allowed; returns n

s32 text_copy(char *destination, const char *text);                 // returns length + 1; overlap allowed
s32 text_copy_bounded(char *destination, const char *text, s32 n);  // at most n chars + terminator; returns chars copied
s32 text_append(char *destination, const char *text);               // returns 0
s32 text_append_bounded(char *destination, const char *text, s32 capacity); // keeps strlen < capacity; -1 if cut
s32 text_compare(const char *a, const char *b);                     // unsigned byte order: -1, 0, 1
s32 text_compare_nocase(const char *a, const char *b);              // ASCII case-insensitive: -1, 0, 1
s32 text_length(const char *text);
char *text_from_int(s32 value, char *buffer, s32 radix);            // digits 0-9A-Z, leading '-'
bool text_ends_with_nocase(const char *text, const char *suffix);
const char *text_extension(const char *path);                       // from the last dot of the last component, or ""

// The one program-wide generator (seed 1 at start, never reseeded).
s32 random_draw();                   // 0..32767
s32 random_below(s32 n);             // 0..n-1; 0 when n <= 0
void random_reset();                 // back to the start-up seed (tests)

// Developer traces: accepted and discarded.
void debug_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
