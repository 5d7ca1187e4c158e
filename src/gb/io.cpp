// I/O page dispatch $FE00-$FFFF: every write lands in the 512-byte image first
// (so high RAM, timer registers and unclaimed bytes behave as memory), then the
// unit that owns the register sees it.
#include "gb/mem.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/pad.h"
#include "gb/apu.h"

// Sends each access in the top 512 bytes to the unit owning that address, as an ordered ladder in
// which a test relies on lower addresses having been taken already. Reads and writes split the
// range at the same places; a boundary moved in one must move in the other, or a register would be
// written to one unit and read from another.
u8 gb_io_read(u32 address) {
  if (address < 0xFE00) return 0;
  if (address < 0xFF00) return gb_lcd_read(address);
  if (address == 0xFF00) return gb_p1_read(address);
  if (address <= 0xFF02) return gb_serial_read(address);
  // $FF03-$FF0E, timer registers included, have no read handler, so the image must hold their
  // current values.
  if (address < 0xFF0F) return gb_io_image[address & 0x1FF];
  if (address == 0xFF0F) return gb_irq_read(address);
  if (address < 0xFF40) return gb_apu_read(address);
  if (address < 0xFF4D) return gb_lcd_read(address);
  if (address == 0xFF4D) return gb_key1_read(address);
  if (address < 0xFF56) return gb_lcd_read(address);
  if (address == 0xFF56) return gb_serial_read(address);
  if (address < 0xFF70) return gb_lcd_read(address);
  if (address == 0xFF70) return gb_svbk_read(address);
  if (address < 0xFFFF) return gb_io_image[address & 0x1FF];
  return gb_irq_read(address);
}

s32 gb_io_write(u32 address, u32 value) {
  if (address < 0xFE00) return 0;
  value &= 0xFF;
  // The mask maps $FE00 to byte 0 and $FFFF to byte 511.
  gb_io_image[address & 0x1FF] = (u8)value;
  if (address < 0xFF00) gb_lcd_write(address, value);
  else if (address == 0xFF00) gb_p1_write(address, value);
  else if (address <= 0xFF02) gb_serial_write(address, value);
  else if (address < 0xFF0F) {}
  else if (address == 0xFF0F) gb_irq_write(address, value);
  else if (address < 0xFF40) gb_apu_write(address, value);
  else if (address < 0xFF4D) gb_lcd_write(address, value);
  else if (address == 0xFF4D) gb_key1_write(address, value);
  else if (address < 0xFF56) gb_lcd_write(address, value);
  else if (address == 0xFF56) gb_serial_write(address, value);
  else if (address < 0xFF70) gb_lcd_write(address, value);
  else if (address == 0xFF70) gb_svbk_write(address, value);
  else if (address == 0xFFFF) gb_irq_write(address, value);
  return 0;
}
