// Fixed-width integer names used by every module of the emulator.
#pragma once
#include <cstdint>
#include <cstddef>

typedef uint8_t u8;
typedef int8_t s8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;
