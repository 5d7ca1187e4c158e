// The eight DMA channels: their registers at $4300-$437F, the general transfer
// started by MDMAEN and the per-line HDMA step. Bytes move between the 24-bit
// A bus (the page tables) and the B bus ($2100-$21FF through the register dispatch).
#include "sfc/ppu/ppu_internal.h"

#include "frontend/frontend.h"
#include "frontend/helpers.h"

// B-bus register offsets per transfer mode, repeating, and the HDMA cost per line.
static const u8 mode_offsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// Indexed by control bits 0-2, this count bounds the HDMA loop, so a one- or two-byte mode reads
// just the start of its offset row, while the general transfer cycles through all four entries.
static const u8 mode_bytes[8] = {1, 2, 2, 4, 4, 2, 2, 4};
static const u8 mode_stall[8] = {1, 2, 2, 4, 5, 2, 2, 4};


// A transfer whose A-bus side is a picture-processor or DMA register moves
// nothing: a channel could otherwise start itself through MDMAEN or rewrite its
// own registers while it runs.
static bool a_bus_register(u32 address) {
  address &= 0xFFFFFF;
  if (sfc_page_type[address >> 13] != SFC_PAGE_IO) return false;
  u32 low = address & 0xFFFF;
  return (low >= 0x2100 && low < 0x2200) || (low >= 0x4200 && low < 0x4380);
}

// Reads outside the I/O page go through the 8 KB page table; a blocked register or a page with no
// memory behind it gives 0.
static u8 a_bus_read(u32 address) {
  address &= 0xFFFFFF;
  u32 page = address >> 13;
  if (sfc_page_type[page] == SFC_PAGE_IO) {
    if (a_bus_register(address)) return 0;
    return sfc_io_read((u16)address);
  }
  const u8 *base = sfc_page_table[page];
  return base ? base[address & 0x1FFF] : 0;
}

static void a_bus_write(u32 address, u8 value) {
  address &= 0xFFFFFF;
  u32 page = address >> 13;
  u8 type = sfc_page_type[page];
  if (type == SFC_PAGE_IO) {
    if (!a_bus_register(address)) sfc_io_write((u16)address, value);
  } else if (type == SFC_PAGE_ROM) {
    debug_trace("Write to ROM %06X <- %02X", (unsigned)address, (unsigned)value);
    debug_event_flag = 1;
  } else if (sfc_page_table[page]) {
    sfc_page_table[page][address & 0x1FFF] = value;
  }
}

// Address bits 4-6 pick the channel and bits 0-3 the register: $4325 is channel 2, register 5.
void sfc_dma_reg_write(u16 address, u8 value) {
  SfcDmaChannel &d = sfc_regs.dma[(address >> 4) & 7];
  switch (address & 0xF) {
    case 0x0: d.control = value; break;
    case 0x1: d.b_address = value; break;
    case 0x2: d.a_address = (d.a_address & 0xFFFF00) | value; break;
    case 0x3: d.a_address = (d.a_address & 0xFF00FF) | (u32)value << 8; break;
    case 0x4: d.a_address = (d.a_address & 0x00FFFF) | (u32)value << 16; break;
    // Registers 5 and 6 feed both the byte count and the HDMA data address. They are separate
    // fields because a general transfer zeroes the count and must leave the HDMA address alone.
    case 0x5:
      d.count = (u16)((d.count & 0xFF00) | value);
      d.hdma_address = (u16)((d.hdma_address & 0xFF00) | value);
      break;
    case 0x6:
      d.count = (u16)((d.count & 0x00FF) | value << 8);
      d.hdma_address = (u16)((d.hdma_address & 0x00FF) | value << 8);
      break;
    case 0x7: d.hdma_bank = (u32)value << 16; break;
    case 0x8: d.table_address = (d.table_address & 0xFF00) | value; break;
    case 0x9: d.table_address = (d.table_address & 0x00FF) | (u32)value << 8; break;
    case 0xA: d.line_counter = value; break;
    default: break;
  }
  // The image copy is needed as well as the fields: sfc_hdma_step_channel takes the indirect bank
  // from it, and sfc_dma_reg_read falls back on it.
  if (sfc_io_page) sfc_io_page[address & 0x7FFF] = value;
}

u8 sfc_dma_reg_read(u16 address) {
  s32 channel = (address >> 4) & 7;
  const SfcDmaChannel &d = sfc_regs.dma[channel];
  switch (address & 0xF) {
    case 0x0: return d.control;
    case 0x5: return (u8)d.count;
    case 0x6: return (u8)(d.count >> 8);
    case 0xA:
      if (sfc_hdma_enable & (1 << channel)) return d.line_counter;
      break;
    default: break;
  }
  return sfc_io_page ? sfc_io_page[address & 0x7FFF] : 0;
}

void sfc_dma_run_channel(s32 channel) {
  SfcDmaChannel &d = sfc_regs.dma[channel & 7];
  // A count of 0 stands for the full 65536 bytes.
  s32 n = d.count ? d.count : 65536;
  // Bit 3 (fixed address) wins over bit 4 (decrement).
  s32 step = (d.control & 0x08) ? 0 : (d.control & 0x10) ? -1 : 1;
  const u8 *offsets = mode_offsets[d.control & 7];
  cpu65816_add_stall(n);
  // The bank is kept apart so that the address wraps inside it: $7EFFFF steps to $7E0000, not to
  // $7F0000.
  u32 bank = d.a_address & 0xFF0000;
  u32 address = d.a_address & 0xFFFF;
  bool to_a_bus = d.control & 0x80;
  for (s32 i = 0; i < n; i++) {
    // The offset is added modulo 256, keeping the target in $21xx. With b_address $18 in mode 1
    // the bytes alternate between $2118 and $2119.
    u16 b_register = (u16)(0x2100 + ((d.b_address + offsets[i & 3]) & 0xFF));
    u32 a = bank | address;
    // In this direction the B register is read even if a_bus_write then drops the byte, so side
    // effects of the read, such as an advancing port address, still happen.
    if (to_a_bus) a_bus_write(a, sfc_io_read(b_register));
    else if (!a_bus_register(a)) sfc_io_write(b_register, a_bus_read(a));
    address = (address + (u32)step) & 0xFFFF;
  }
  d.a_address = bank | address;
  d.count = 0;
}

void sfc_hdma_start() {
  sfc_hdma_enable = sfc_io_page[SFC_REG_HDMAEN];
  for (s32 channel = 0; channel < 8; channel++)
    if (sfc_hdma_enable & (1 << channel)) {
      // A zero counter makes the next sfc_hdma_step_channel call fetch the first table entry.
      sfc_regs.dma[channel].line_counter = 0;
      sfc_regs.dma[channel].table_address = sfc_regs.dma[channel].a_address & 0xFFFF;
    }
}

void sfc_hdma_step_channel(s32 channel) {
  channel &= 7;
  SfcDmaChannel &d = sfc_regs.dma[channel];
  u32 bank = d.a_address & 0xFF0000;
  bool reloaded = false;
  if ((d.line_counter & 0x7F) == 0) {
    d.line_counter = a_bus_read(bank | d.table_address);
    d.table_address = (d.table_address + 1) & 0xFFFF;
    // A zero count byte ends the table and switches the channel off; sfc_hdma_start turns it on
    // again from the HDMAEN image.
    if (d.line_counter == 0) {
      sfc_hdma_enable &= (u8)~(1 << channel);
      return;
    }
    // With bit 6 set the entry holds a 16-bit pointer to the data; otherwise the data bytes follow
    // the count byte in the table itself.
    if (d.control & 0x40) {
      u32 low = a_bus_read(bank | d.table_address);
      u32 high = a_bus_read(bank | ((d.table_address + 1) & 0xFFFF));
      d.hdma_address = (u16)(low | high << 8);
      d.hdma_bank = (u32)(sfc_io_page[0x4307 + (channel << 4)]) << 16;
      d.table_address = (d.table_address + 2) & 0xFFFF;
    } else {
      d.hdma_address = (u16)d.table_address;
      d.hdma_bank = bank;
    }
    reloaded = true;
  }
  d.line_counter--;
  // Bit 7 asks for a transfer on each line of the entry, otherwise only the line that loaded it
  // transfers. Count $03 sends once and then idles for two lines; $83 sends on three lines.
  if (!(d.line_counter & 0x80) && !reloaded) return;
  s32 mode = d.control & 7;
  u32 address = d.hdma_address;
  for (s32 i = 0; i < mode_bytes[mode]; i++) {
    u32 a = d.hdma_bank | address;
    if (!a_bus_register(a))
      sfc_io_write((u16)(0x2100 + ((d.b_address + mode_offsets[mode][i]) & 0xFF)), a_bus_read(a));
    address = (address + 1) & 0xFFFF;
  }
  d.hdma_address = (u16)address;
  cpu65816_add_stall(mode_stall[mode]);
  // In direct mode the table pointer has to move past the data just sent, or the next reload would
  // take a data byte for a count.
  if (!(d.control & 0x40)) d.table_address = address;
}
