// TEMPORARY stand-ins for machine symbols that are not on main yet. Each one is
// deleted as soon as the machine defines the real one. They make the picture
// processor link and let its tests drive the bus: the page tables map nothing,
// the bus routes only the picture-processor and DMA registers, the cycle count
// is a plain variable and the frame end hands the frame to the host.
#include "sfc/ppu/machine_link.h"
#include "sfc/ppu/ppu.h"
#include "frontend/frontend.h"

u8 *sfc_io_page = nullptr;
u8 sfc_page_type[2048];
u8 *sfc_page_table[2048];
s32 sfc_pal = 0;
s32 pending_cycles_left = sfc_line_cycles;
s32 pending_stall_bytes = 0;

u8 sfc_io_read(u32 address) {
  address &= 0xFFFF;
  if ((address >= 0x2100 && address < 0x2140) || (address >= 0x4200 && address < 0x4218)) return sfc_ppu_read(address);
  if (address >= 0x4300 && address < 0x4380) return sfc_dma_reg_read(address);
  return sfc_io_page ? sfc_io_page[address & 0x7FFF] : 0;
}

void sfc_io_write(u32 address, u8 value) {
  address &= 0xFFFF;
  if ((address >= 0x2100 && address < 0x2140) || (address >= 0x4200 && address < 0x4218)) sfc_ppu_write(address, value);
  else if (address >= 0x4300 && address < 0x4380) sfc_dma_reg_write(address, value);
  else if (sfc_io_page) sfc_io_page[address & 0x7FFF] = value;
}

s32 cpu65816_get_cycles() { return pending_cycles_left; }
void cpu65816_add_stall(s32 bytes) {
  pending_stall_bytes += bytes;
  pending_cycles_left -= 30 * bytes;
}
void sfc_end_frame(s32 width, s32 height) { frontend_frame_done(width, height); }
