// Super Famicom cartridge loader and memory map: reads the image (with or
// without a copier header), decides LoROM / HiROM / interleaved HiROM, sizes
// and loads the SRAM from ".sav", and builds the page tables of sfc/bus.h.
#pragma once
#include "frontend/types.h"

constexpr s32 SFC_WRAM_SIZE = 0x20000;
constexpr s32 SFC_SRAM_BUFFER_SIZE = 0x80000;
constexpr s32 SFC_COPIER_HEADER_SIZE = 512;
constexpr s32 SFC_ROM_UNIT = 8192;
constexpr s32 SFC_ROM_BLOCK = 32768;

// Header bytes of the two header positions (image offsets).
constexpr u32 SFC_HEADER_LOROM_MAP_MODE = 0x7FD5;
constexpr u32 SFC_HEADER_LOROM_ROM_SIZE = 0x7FD7;
constexpr u32 SFC_HEADER_LOROM_SRAM_SIZE = 0x7FD8;
constexpr u32 SFC_HEADER_HIROM_MAP_MODE = 0xFFD5;
constexpr u32 SFC_HEADER_HIROM_ROM_SIZE = 0xFFD7;
constexpr u32 SFC_HEADER_HIROM_SRAM_SIZE = 0xFFD8;
constexpr u32 SFC_HEADER_COUNTRY = 0x00FFD9;   // read through the map

s32 sfc_cart_load();          // the current image; -1 leaves the buffers for sfc_cart_close
void sfc_cart_close();        // SRAM to ".sav" (when loaded or changed), buffers freed
void sfc_io_clear();          // register image and WRAM-port address to 0
void sfc_wram_clear();
s32 sfc_memory_state_load();  // section "SUPER FAMICOM Memory"
s32 sfc_memory_state_save();

// Builds the page tables for the loaded image (also used by tests with a
// hand-made image).
void sfc_map_build();
