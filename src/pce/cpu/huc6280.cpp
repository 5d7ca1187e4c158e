// HuC6280 interpreter: one switch over the opcode with the registers in locals,
// slices of half a scanline, interrupts entered at slice ends only.
#include "pce/cpu/huc6280.h"
#include "pce/memory.h"
#include "pce/vdc.h"
#include "pce/timer.h"
#include "frontend/frontend.h"
#include "frontend/stream.h"
#include <cstdio>

// Interprets HuC6280 machine code against a cycle budget that is refilled for every half-line.
// run_loop works on copies of the registers; when the budget falls below zero or a break is
// requested, it stores them, calls slice_end and loads them back, so the timer, video and
// interrupt hooks see and change huc6280_regs. Hooks raise bits in a status and a request byte,
// and enter_interrupt turns one unmasked request into a stack frame and a jump. huc6280_reset must
// come before huc6280_run, because it sets the bank map, the zero-page pointer and the start
// address. The state functions parse into a separate structure first and apply it as a second
// step.
Huc6280Registers huc6280_regs;
// Source bits as read at $1403. Kept apart from the request byte because the timer's bit outlives
// the entry of its interrupt.
u8 huc6280_irq_status;
// Sources still waiting to be entered; a masked one stays here until its mask bit is cleared.
u8 huc6280_irq_request;
u8 huc6280_irq_mask;
// Budget left in the current half-line. An instruction starts while this is zero or more, so it
// can end negative, and the debt is carried into the next half-line.
s32 huc6280_cycles_left;
// Nonzero makes run_loop go through slice_end before the next instruction even with budget left.
s32 huc6280_break;
// Equals 7160 * 1000 / 31440, rounded down, the same sum huc6280_set_clock_khz does; keep it in
// step with the clock below.
s32 huc6280_cycles_per_half_line = 227;
s32 huc6280_clock_khz = 7160;
// Direct pointer to work RAM. Zero page is the first 256 bytes and the stack the next 256, both
// reached without going through the bank registers.
u8 *huc6280_zero_page;

// Cycles charged per opcode (branches add 2 when taken, block moves 6 a byte
// moved).
static const u8 cycle_table[256] = {
  //0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
  8, 7, 3, 4, 6, 4, 6, 7, 3, 2, 2, 0, 7, 5, 7, 6,   // 0x
  2, 7, 7, 4, 6, 4, 6, 7, 2, 5, 2, 5, 7, 5, 7, 6,   // 1x
  7, 7, 3, 4, 4, 4, 6, 7, 3, 2, 2, 5, 5, 5, 7, 6,   // 2x
  2, 7, 7, 5, 4, 4, 6, 7, 2, 5, 2, 5, 5, 5, 7, 6,   // 3x
  7, 7, 3, 4, 8, 4, 6, 7, 3, 2, 2, 5, 4, 5, 7, 6,   // 4x
  2, 7, 7, 5, 0, 4, 6, 7, 2, 5, 3, 5, 5, 5, 7, 6,   // 5x
  7, 7, 2, 5, 4, 4, 6, 7, 3, 2, 2, 5, 7, 5, 7, 6,   // 6x
  2, 7, 7, 17, 4, 4, 6, 7, 2, 5, 3, 5, 7, 5, 7, 6,  // 7x
  4, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 5, 5, 5, 5, 6,   // 8x
  2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 5, 5, 5, 5, 6,   // 9x
  2, 7, 2, 7, 4, 4, 4, 7, 2, 2, 2, 5, 5, 5, 5, 6,   // Ax
  2, 7, 7, 8, 4, 4, 4, 7, 2, 5, 2, 5, 5, 5, 5, 6,   // Bx
  2, 7, 2, 17, 4, 4, 6, 7, 2, 2, 2, 5, 5, 5, 7, 6,  // Cx
  2, 7, 7, 17, 0, 4, 6, 7, 2, 5, 3, 5, 5, 5, 7, 6,  // Dx
  2, 7, 5, 17, 4, 4, 6, 7, 2, 2, 2, 5, 5, 5, 7, 6,  // Ex
  2, 7, 7, 17, 2, 4, 6, 7, 2, 5, 3, 5, 5, 5, 7, 6,  // Fx
};

// Opcodes that have a T-mode form after SET: ORA, AND, EOR, ADC at the low
// nibbles 1, 2, 5, 9, D of rows 0/1, 2/3, 4/5, 6/7, and PHP.
static constexpr bool has_t_form(u32 op) {
  // PHP has to be tested first: its low nibble 8 would fail the row test below.
  if (op == 0x08) return true;
  if (op >= 0x80) return false;
  u32 low = op & 0x0F;
  bool even_row = ((op >> 4) & 1) == 0;
  // Low nibble 2 is left out in even rows, where $02, $22, $42 and $62 are the register swaps and
  // CLA. In odd rows it is the zero-page indirect form, as in $12.
  if (even_row) return low == 0x1 || low == 0x5 || low == 0x9 || low == 0xD;
  return low == 0x1 || low == 0x2 || low == 0x5 || low == 0x9 || low == 0xD;
}
struct TFormTable {
  bool entry[256];
  // The array is value-initialised because a constexpr constructor needs every element set; the
  // table is then built at compile time.
  constexpr TFormTable() : entry() {
    for (u32 i = 0; i < 256; i++) entry[i] = has_t_form(i);
  }
};
static constexpr TFormTable t_forms;

// Data reads go through here so that the I/O bank reaches the device handlers. Code and operand
// bytes use fetch_byte instead, which has no such check.
static inline u8 read_byte(u32 address) {
  u32 page = (address >> 13) & 7;
  if (pce_mpr[page] == PCE_BANK_IO) return pce_io_read(address & 0x1FFF);
  return pce_mpr_pages[page][address & 0x1FFF];
}

// Dispatches on the type of the mapped bank, since a write may be a plain store, a device access
// or a write to a bank that is neither. The last case passes the full 16-bit logical address, not
// the offset in the bank.
static inline void write_byte(u32 address, u8 value) {
  u32 page = (address >> 13) & 7;
  switch (pce_bank_type[pce_mpr[page]]) {
    case PCE_BANK_TYPE_RAM: pce_mpr_pages[page][address & 0x1FFF] = value; break;
    case PCE_BANK_TYPE_IO: pce_io_write(address & 0x1FFF, value); break;
    default: pce_rom_write(address & 0xFFFF, value); break;
  }
}

// Opcode and operand bytes, vectors and jump targets: the mapped bank as is,
// also in bank $FF (where the I/O-page buffer is seen).
static inline u8 fetch_byte(u32 address) {
  // The mask lets callers pass pc + 1 and the like without wrapping it themselves: $FFFF + 1 reads
  // address 0.
  address &= 0xFFFF;
  return pce_mpr_pages[address >> 13][address & 0x1FFF];
}
static inline u32 fetch_word(u32 address) {
  // Each byte is looked up through its own bank register, so a word lying across an 8 KB boundary,
  // such as $5FFF/$6000, is read correctly even when the two banks are not neighbours.
  return fetch_byte(address) | (fetch_byte(address + 1) << 8);
}

// Builds the P byte from the split flags. z holds a result and not a flag, so Z is set when z is
// 0; n counts by its bit 7. T has no field in the registers and comes in as an argument. P_BYTE
// does the same on the loop's locals, and the two must agree.
static inline u8 assemble_p(const Huc6280Registers &r, u32 t) {
  return (u8)((r.n & 0x80) | (r.v ? 0x40 : 0) | (t ? 0x20 : 0) | (r.b ? 0x10 : 0) | (r.d ? 0x08 : 0) |
              (r.i ? 0x04 : 0) | (r.z == 0 ? 0x02 : 0) | (r.c ? 0x01 : 0));
}

// The reverse of assemble_p; bit 5 (T) is dropped. For p = $82, z becomes 0 (Z set) and n becomes
// $80.
void huc6280_set_p(u8 p) {
  Huc6280Registers &r = huc6280_regs;
  r.c = p & 1;
  r.z = (p & 2) ? 0 : 1;
  r.i = (p >> 2) & 1;
  r.d = (p >> 3) & 1;
  r.b = (p >> 4) & 1;
  r.v = (p >> 6) & 1;
  r.n = p & 0x80;
}

void huc6280_reset() {
  Huc6280Registers &r = huc6280_regs;
  r.a = r.x = r.y = 0;
  r.s = 0xFF;
  r.c = 0; r.z = 1; r.i = 1; r.d = 0; r.b = 1; r.v = 0; r.n = 0;
  huc6280_irq_status = huc6280_irq_request = huc6280_irq_mask = 0;
  huc6280_break = 0;
  huc6280_cycles_left = huc6280_cycles_per_half_line;
  pce_mpr_reset();
  huc6280_zero_page = pce_bank_table[PCE_BANK_WORK_RAM];
  r.pc = (u16)fetch_word(HUC6280_VECTOR_RESET);
}

// Takes effect at the head of the loop, before the next instruction. With budget left, slice_end
// then polls IRQ2 and tries an interrupt entry without advancing the timer or the half-line.
void huc6280_request_break() { huc6280_break = 1; }

void huc6280_set_clock_khz(s32 khz) {
  // The apply step's range; a zero budget would stop the processor for good.
  if (khz < 1790) khz = 1790;
  if (khz > 21480) khz = 21480;
  huc6280_clock_khz = khz;
  // The clamped range gives 56 to 683 cycles a half-line. The budget already running is left
  // alone; the new value is added at the next slice end.
  huc6280_cycles_per_half_line = (s32)((s64)khz * 1000 / 31440);
}

u8 huc6280_irq_read(u32 offset) {
  switch (offset & 3) {
    case HUC6280_REG_IRQ_STATUS_1403: return huc6280_irq_status;
    case HUC6280_REG_IRQ_MASK_1402: return huc6280_irq_mask;
    default: return 0;
  }
}

void huc6280_irq_write(u32 offset, u8 value) {
  switch (offset & 3) {
    // Any written value acknowledges the timer; the data byte is ignored and the other two status
    // bits stay.
    case HUC6280_REG_IRQ_STATUS_1403: huc6280_irq_status &= (u8)~HUC6280_TIRQ; break;
    case HUC6280_REG_IRQ_MASK_1402: huc6280_irq_mask = value & 7; break;
    default: break;
  }
}

// These getters read the stored registers. While run_loop is executing, the live values are in its
// locals, so a hook called in the middle of an instruction sees those of the last store.
u8 huc6280_get_a() { return huc6280_regs.a; }
u8 huc6280_get_x() { return huc6280_regs.x; }
u8 huc6280_get_y() { return huc6280_regs.y; }
u8 huc6280_get_s() { return huc6280_regs.s; }
u16 huc6280_get_pc() { return huc6280_regs.pc; }
u8 huc6280_get_mpr(s32 n) { return pce_mpr[n & 7]; }
u8 huc6280_get_p() { return assemble_p(huc6280_regs, 0); }
// Holds if called between runs or from a slice_end hook. Called from inside an instruction it
// would be overwritten when the loop stores its own pc.
void huc6280_set_pc(u16 value) { huc6280_regs.pc = value; }

// Enters at most one pending interrupt, by priority; none while I is set.
static void enter_interrupt() {
  Huc6280Registers &r = huc6280_regs;
  if (r.i) return;
  // Masked sources are filtered out here but not cleared, so they can still be entered later.
  u8 pending = huc6280_irq_request & (u8)~huc6280_irq_mask;
  u16 vector;
  if (pending & HUC6280_TIRQ) {
    huc6280_irq_request &= (u8)~HUC6280_TIRQ;   // status bit stays until $1403 is written
    vector = HUC6280_VECTOR_TIRQ;
  } else if (pending & HUC6280_IRQ1) {
    huc6280_irq_request &= (u8)~HUC6280_IRQ1;
    huc6280_irq_status &= (u8)~HUC6280_IRQ1;
    vector = HUC6280_VECTOR_IRQ1;
  } else if (pending & HUC6280_IRQ2) {
    // IRQ2 shares its vector with BRK. The handler can tell them apart by bit 4 of the pushed P,
    // which is clear here and set by BRK.
    huc6280_irq_request &= (u8)~HUC6280_IRQ2;
    huc6280_irq_status &= (u8)~HUC6280_IRQ2;
    vector = HUC6280_VECTOR_IRQ2_BRK;
  } else {
    return;
  }
  u8 *stack = huc6280_zero_page + 0x100;
  // High byte first, so that RTI pulls P, then the low and the high byte. s is 8 bits wide and
  // wraps inside the stack page.
  stack[r.s] = (u8)(r.pc >> 8); r.s--;
  stack[r.s] = (u8)r.pc; r.s--;
  r.b = 0;
  stack[r.s] = assemble_p(r, 0); r.s--;
  r.d = 0;
  r.i = 1;
  r.pc = (u16)fetch_word(vector);
}

// Slice end with the registers stored: hooks, interrupt entry.
static void slice_end() {
  // Tells a finished half-line from a requested break; the timer and the video advance only for
  // the first.
  bool used_up = huc6280_cycles_left < 0;
  huc6280_break = 0;
  if (used_up) {
    // Adds to the debt instead of overwriting it, which keeps long-term timing exact. At 227 a
    // half-line, a budget of -500 becomes -273, -46, then 181, so the caller's loop runs three
    // half-lines.
    huc6280_cycles_left += huc6280_cycles_per_half_line;
    if (pce_timer_tick()) { huc6280_irq_status |= HUC6280_TIRQ; huc6280_irq_request |= HUC6280_TIRQ; }
    if (pce_half_line_end()) { huc6280_irq_status |= HUC6280_IRQ1; huc6280_irq_request |= HUC6280_IRQ1; }
  }
  // Polled on breaks too, and before the entry below, so a new IRQ2 request can be entered in the
  // same call.
  if (pce_irq2_poll()) { huc6280_irq_status |= HUC6280_IRQ2; huc6280_irq_request |= HUC6280_IRQ2; }
  enter_interrupt();
}

// A taken branch back to a load or compare of a memory byte that nothing can
// change before the slice ends (polling a flag that an interrupt sets): the
// turns that would complete inside this slice are skipped at once, leaving the
// cycle count exactly where running them would. Only when the load, done now,
// gives the flags the branch just tested: an interrupt may have changed the
// byte between the load and the branch. target: the branch target, branch: the
// branch's own address, cycles: left after this branch; a, flags: as now.
static s32 idle_loop(u32 target, u32 branch, s32 cycles, u32 a, u32 fz, u32 fn, u32 fc, u32 fv) {
  u32 op = fetch_byte(target);
  // Distance from the load to the branch. It has to equal the size of the load, or there would be
  // other instructions in between whose effects a skip would lose.
  u32 length = branch - target;
  u32 value;
  if (length == 3 && (op == 0xAD || op == 0xCD || op == 0x2C)) {
    u32 address = fetch_word(target + 1);
    // A device register may change or react on each read, so a loop polling one is run in full.
    if (pce_mpr[address >> 13] == PCE_BANK_IO) return cycles;
    value = pce_mpr_pages[address >> 13][address & 0x1FFF];
  } else if (length == 2 && (op == 0xA5 || op == 0xC5 || op == 0x24)) {
    value = huc6280_zero_page[fetch_byte(target + 1)];
  } else {
    return cycles;
  }
  // Turns the split form into plain truth values: fz is a result whose low byte is zero when Z is
  // set, fn holds N in bit 7.
  bool zero = (fz & 0xFF) == 0, negative = (fn & 0x80) != 0;
  switch (op) {
    case 0xAD: case 0xA5:   // LDA
      if ((value == 0) != zero || ((value & 0x80) != 0) != negative) return cycles;
      break;
    case 0xCD: case 0xC5: {   // CMP
      u32 difference = (a - value) & 0xFF;
      if ((difference == 0) != zero || ((difference & 0x80) != 0) != negative || (a >= value) != (fc != 0)) return cycles;
      break;
    }
    default:   // BIT
      if (((a & value) == 0) != zero || ((value & 0x80) != 0) != negative || (((value >> 6) & 1) != 0) != (fv != 0))
        return cycles;
      break;
  }
  // One turn: the load (its check first) then this branch, taken, 2 more.
  s32 load = cycle_table[op], turn = load + cycle_table[fetch_byte(branch)] + 2;
  if (cycles < load) return cycles;
  // Leaves the last turn to be run normally. With LDA zero page (4) and a taken BEQ (2 + 2) a turn
  // is 8; 200 cycles left give (200 - 4) / 8 = 24 skipped turns and 8 cycles. The real turn brings
  // that to 0 and the next load to -4, just as 25 full turns would.
  return cycles - turn * ((cycles - load) / turn);
}

// SINGLE runs one instruction with no slice handling, hence no hooks and no interrupt entry;
// otherwise it loops until the frontend stops it. t_start makes a single step begin as if SET had
// just run. Returns the cycles used, or 0 when stopped.
template <bool SINGLE> static s32 run_loop(s32 t_start) {
  Huc6280Registers &r = huc6280_regs;
  // Held as 32-bit values, so each operation has to mask its result to 8 bits (pc to 16); indexing
  // zp by x and the carry tests rely on it.
  u32 pc = r.pc, a = r.a, x = r.x, y = r.y, s = r.s;
  u32 fc = r.c, fz = r.z, fi = r.i, fd = r.d, fb = r.b, fv = r.v, fn = r.n;
  s32 cycles = huc6280_cycles_left;
  const s32 cycles_at_start = cycles;
  u8 *zp = huc6280_zero_page;
  u8 *stack = zp + 0x100;
  u32 op, ea, v, t;

#define SAVE_REGS() do { r.pc = (u16)pc; r.a = (u8)a; r.x = (u8)x; r.y = (u8)y; r.s = (u8)s; \
    r.c = (u8)fc; r.z = (u8)fz; r.i = (u8)fi; r.d = (u8)fd; r.b = (u8)fb; r.v = (u8)fv; r.n = (u8)fn; \
    huc6280_cycles_left = cycles; } while (0)
#define LOAD_REGS() do { pc = r.pc; a = r.a; x = r.x; y = r.y; s = r.s; fc = r.c; fz = r.z; fi = r.i; \
    fd = r.d; fb = r.b; fv = r.v; fn = r.n; cycles = huc6280_cycles_left; } while (0)
#define P_BYTE(tbit) ((u8)((fn & 0x80) | (fv ? 0x40 : 0) | ((tbit) ? 0x20 : 0) | (fb ? 0x10 : 0) | \
    (fd ? 0x08 : 0) | (fi ? 0x04 : 0) | ((fz & 0xFF) == 0 ? 0x02 : 0) | (fc ? 0x01 : 0)))
// Bit 5 of the pulled byte is ignored, as T exists only between SET and the instruction after it.
#define PULL_P() do { s = (s + 1) & 0xFF; v = stack[s]; fc = v & 1; fz = (v & 2) ? 0 : 1; fi = (v >> 2) & 1; \
    fd = (v >> 3) & 1; fb = (v >> 4) & 1; fv = (v >> 6) & 1; fn = v & 0x80; } while (0)
#define PUSH(val) do { stack[s] = (u8)(val); s = (s - 1) & 0xFF; } while (0)
#define PULL() (s = (s + 1) & 0xFF, stack[s])
#define OPB() fetch_byte(pc + 1)
#define OPW() fetch_word(pc + 1)
// Keeps the result itself in both flags and leaves the tests to whoever needs them: $80 gives N
// set and Z clear, $00 gives N clear and Z set.
#define SETNZ(val) do { fn = fz = (val) & 0xFF; } while (0)

// Effective addresses.
#define EA_ZP() (OPB())
// Indexing wraps within zero page: $F0 + $20 gives $10.
#define EA_ZPX() ((OPB() + x) & 0xFF)
#define EA_ZPY() ((OPB() + y) & 0xFF)
#define EA_ABS() (OPW())
#define EA_ABSX() ((OPW() + x) & 0xFFFF)
#define EA_ABSY() ((OPW() + y) & 0xFFFF)
#define ZP_PTR(p) (zp[(p)] | (zp[(p) + 1] << 8))
#define EA_IZX() (ZP_PTR((OPB() + x) & 0xFF))
#define EA_IZY() ((ZP_PTR(OPB()) + y) & 0xFFFF)
#define EA_IZP() (ZP_PTR(OPB()))

// Operand fetch by addressing mode: v = operand, pc advanced.
#define LD_IMM() v = OPB(); pc += 2
// These macros expand to several statements with no braces, so they must not be the body of a bare
// if. Zero-page operands come straight from zp, the others go through read_byte.
#define LD_ZP() v = zp[EA_ZP()]; pc += 2
#define LD_ZPX() v = zp[EA_ZPX()]; pc += 2
#define LD_ZPY() v = zp[EA_ZPY()]; pc += 2
#define LD_ABS() v = read_byte(EA_ABS()); pc += 3
#define LD_ABSX() v = read_byte(EA_ABSX()); pc += 3
#define LD_ABSY() v = read_byte(EA_ABSY()); pc += 3
#define LD_IZX() v = read_byte(EA_IZX()); pc += 2
#define LD_IZY() v = read_byte(EA_IZY()); pc += 2
#define LD_IZP() v = read_byte(EA_IZP()); pc += 2

#define DO_ORA() a |= v; SETNZ(a)
#define DO_AND() a &= v; SETNZ(a)
#define DO_EOR() a ^= v; SETNZ(a)
#define DO_ADC() a = adc(a, v, fc, fd, fv); SETNZ(a)
#define DO_SBC() a = sbc(a, v, fc, fd, fv); SETNZ(a)
// Carry is set when no borrow was needed, that is when the register is at least v. V is left as it
// was.
#define DO_CMP(reg) t = (reg) - v; fc = (reg) >= v; SETNZ(t)
#define DO_LDA() a = v; SETNZ(a)
#define DO_LDX() x = v; SETNZ(x)
#define DO_LDY() y = v; SETNZ(y)
#define DO_BIT() fn = v; fv = (v >> 6) & 1; fz = a & v

// Read-modify-write bodies on v.
#define RMW_ASL() fc = v >> 7; v = (v << 1) & 0xFF; SETNZ(v)
#define RMW_LSR() fc = v & 1; v >>= 1; SETNZ(v)
// The old carry has to enter bit 0 before the old bit 7 replaces it. With v = $80 and carry set, t
// is $101, v becomes $01 and carry stays set.
#define RMW_ROL() t = (v << 1) | (fc ? 1 : 0); fc = v >> 7; v = t & 0xFF; SETNZ(v)
#define RMW_ROR() t = (v >> 1) | (fc ? 0x80 : 0); fc = v & 1; v = t; SETNZ(v)
#define RMW_INC() v = (v + 1) & 0xFF; SETNZ(v)
#define RMW_DEC() v = (v - 1) & 0xFF; SETNZ(v)

#define RMW_ZP(body) ea = EA_ZP(); v = zp[ea]; body; zp[ea] = (u8)v; pc += 2
#define RMW_ZPX(body) ea = EA_ZPX(); v = zp[ea]; body; zp[ea] = (u8)v; pc += 2
// The address is worked out once, so the read and the write hit the same place, and both go
// through the bank rules.
#define RMW_ABS(body) ea = EA_ABS(); v = read_byte(ea); body; write_byte(ea, (u8)v); pc += 3
#define RMW_ABSX(body) ea = EA_ABSX(); v = read_byte(ea); body; write_byte(ea, (u8)v); pc += 3

// pc still points at the branch here, so the displacement counts from pc + 2. The extra 2 cycles
// are taken off before idle_loop, which expects the count left after the branch. The distance test
// is a cheap filter that keeps far and forward branches from making the call.
#define BRANCH(cond) do { \
    if (cond) { \
      t = (pc + 2 + (s8)OPB()) & 0xFFFF; \
      cycles -= 2; \
      if (!SINGLE && t + 5 >= pc && t < pc) cycles = idle_loop(t, pc, cycles, a, fz, fn, fc, fv); \
      pc = t; \
    } else { \
      pc += 2; \
    } \
  } while (0)

// The eight addressing modes of the ORA/AND/EOR/ADC/STA/LDA/CMP/SBC group.
#define GROUP(base, body) \
  case base + 0x01: LD_IZX(); body; break; \
  case base + 0x05: LD_ZP(); body; break; \
  case base + 0x09: LD_IMM(); body; break; \
  case base + 0x0D: LD_ABS(); body; break; \
  case base + 0x11: LD_IZY(); body; break; \
  case base + 0x12: LD_IZP(); body; break; \
  case base + 0x15: LD_ZPX(); body; break; \
  case base + 0x19: LD_ABSY(); body; break; \
  case base + 0x1D: LD_ABSX(); body; break;

// T mode: the zero-page byte at X takes the place of A.
#define T_BODY_ORA() t = zp[x] | v; zp[x] = (u8)t; SETNZ(t)
// The T forms take the flags from the result and leave A unchanged.
#define T_BODY_AND() t = zp[x] & v; zp[x] = (u8)t; SETNZ(t)
#define T_BODY_EOR() t = zp[x] ^ v; zp[x] = (u8)t; SETNZ(t)
#define T_BODY_ADC() t = adc(zp[x], v, fc, fd, fv); zp[x] = (u8)t; SETNZ(t)

  auto adc = [](u32 acc, u32 m, u32 &carry, u32 decimal, u32 &overflow) -> u32 {
    u32 cin = carry ? 1 : 0;
    u32 sum = acc + m + cin;
    if (!decimal) {
      // Overflow means both operands have the same sign and the sum has the other: $50 + $50 = $A0
      // sets it.
      overflow = (~(acc ^ m) & (acc ^ sum) & 0x80) ? 1 : 0;
      carry = sum > 0xFF;
      return sum & 0xFF;
    }
    u32 result = sum & 0xFF;
    // Corrects the low digit when it passed 9 or carried into the high one. $19 + $28 is $41 in
    // binary, and 9 + 8 carried, so it becomes $47.
    if ((result & 0x0F) > 9 || ((acc & 0x0F) + (m & 0x0F) + cin) > 0x0F) result += 6;
    // Tests the uncorrected sum. $58 + $46 is $9E, made $A4 above; $9E is over $99, so adding $60
    // leaves $04 with carry, for 104. V is not changed in decimal mode.
    if (sum > 0x99) { result += 0x60; carry = 1; } else carry = 0;
    return result & 0xFF;
  };
  auto sbc = [](u32 acc, u32 m, u32 &carry, u32 decimal, u32 &overflow) -> u32 {
    // Carry works inverted for subtraction: a clear carry takes one more away.
    u32 bin = carry ? 0 : 1;
    s32 diff = (s32)acc - (s32)m - (s32)bin;
    if (!decimal) {
      overflow = ((acc ^ m) & (acc ^ (u32)diff) & 0x80) ? 1 : 0;
      carry = diff >= 0;
      return (u32)diff & 0xFF;
    }
    u32 binary = (u32)diff & 0xFF;
    u32 result = binary;
    bool borrow = diff < 0;
    // Low digit borrowed or out of range: $42 - $15 is $2D in binary, and less 6 gives $27.
    if ((result & 0x0F) > 9 || ((s32)(acc & 0x0F) - (s32)(m & 0x0F) - (s32)bin) < 0) {
      if (result < 6) borrow = true;
      result = (result - 6) & 0xFF;
    }
    // High digit: $12 - $25 is $ED, made $E7 above, and less $60 gives $87 with carry clear, the
    // decimal form of -13.
    if (binary > 0x99 || diff < 0) { result = (result - 0x60) & 0xFF; borrow = true; }
    carry = borrow ? 0 : 1;
    return result;
  };

  for (;;) {
    // An instruction that overran its slice (a long block move) has the
    // half-lines it took pass before the next one runs.
    while (!SINGLE && (cycles < 0 || huc6280_break)) {
      SAVE_REGS();
      slice_end();
      // Leaves without SAVE_REGS: the stored registers may already hold an interrupt entry made by
      // slice_end, and the locals are older.
      if ((frontend_running & 0xFF) == 0) return 0;
      LOAD_REGS();
      zp = huc6280_zero_page;
      stack = zp + 0x100;
    }
    op = fetch_byte(pc);
    // Used for the first instruction only. An opcode with no T form falls through and runs as its
    // plain form.
    if (SINGLE && t_start) {
      t_start = 0;
      if (t_forms.entry[op]) goto t_mode;
    }
    // Charged before the instruction runs, so the idle-loop shortcuts work with the count that is
    // really left.
    cycles -= cycle_table[op];
    switch (op) {
      GROUP(0x00, DO_ORA())
      GROUP(0x20, DO_AND())
      GROUP(0x40, DO_EOR())
      GROUP(0x60, DO_ADC())
      GROUP(0xA0, DO_LDA())
      GROUP(0xC0, DO_CMP(a))
      GROUP(0xE0, DO_SBC())

      // STA
      case 0x81: write_byte(EA_IZX(), (u8)a); pc += 2; break;
      case 0x85: zp[EA_ZP()] = (u8)a; pc += 2; break;
      case 0x89: LD_IMM(); fn = v; fv = (v >> 6) & 1; fz = a & v; break;   // BIT #
      case 0x8D: write_byte(EA_ABS(), (u8)a); pc += 3; break;
      case 0x91: write_byte(EA_IZY(), (u8)a); pc += 2; break;
      case 0x92: write_byte(EA_IZP(), (u8)a); pc += 2; break;
      case 0x95: zp[EA_ZPX()] = (u8)a; pc += 2; break;
      case 0x99: write_byte(EA_ABSY(), (u8)a); pc += 3; break;
      case 0x9D: write_byte(EA_ABSX(), (u8)a); pc += 3; break;

      // Shifts and rotates
      case 0x06: RMW_ZP(RMW_ASL()); break;
      case 0x16: RMW_ZPX(RMW_ASL()); break;
      case 0x0E: RMW_ABS(RMW_ASL()); break;
      case 0x1E: RMW_ABSX(RMW_ASL()); break;
      case 0x0A: v = a; RMW_ASL(); a = v; pc += 1; break;
      case 0x26: RMW_ZP(RMW_ROL()); break;
      case 0x36: RMW_ZPX(RMW_ROL()); break;
      case 0x2E: RMW_ABS(RMW_ROL()); break;
      case 0x3E: RMW_ABSX(RMW_ROL()); break;
      case 0x2A: v = a; RMW_ROL(); a = v; pc += 1; break;
      case 0x46: RMW_ZP(RMW_LSR()); break;
      case 0x56: RMW_ZPX(RMW_LSR()); break;
      case 0x4E: RMW_ABS(RMW_LSR()); break;
      case 0x5E: RMW_ABSX(RMW_LSR()); break;
      case 0x4A: v = a; RMW_LSR(); a = v; pc += 1; break;
      case 0x66: RMW_ZP(RMW_ROR()); break;
      case 0x76: RMW_ZPX(RMW_ROR()); break;
      case 0x6E: RMW_ABS(RMW_ROR()); break;
      case 0x7E: RMW_ABSX(RMW_ROR()); break;
      case 0x6A: v = a; RMW_ROR(); a = v; pc += 1; break;

      // INC / DEC
      case 0xE6: RMW_ZP(RMW_INC()); break;
      case 0xF6: RMW_ZPX(RMW_INC()); break;
      case 0xEE: RMW_ABS(RMW_INC()); break;
      case 0xFE: RMW_ABSX(RMW_INC()); break;
      case 0x1A: a = (a + 1) & 0xFF; SETNZ(a); pc += 1; break;
      case 0xC6: RMW_ZP(RMW_DEC()); break;
      case 0xD6: RMW_ZPX(RMW_DEC()); break;
      case 0xCE: RMW_ABS(RMW_DEC()); break;
      case 0xDE: RMW_ABSX(RMW_DEC()); break;
      case 0x3A: a = (a - 1) & 0xFF; SETNZ(a); pc += 1; break;
      case 0xE8: x = (x + 1) & 0xFF; SETNZ(x); pc += 1; break;
      case 0xCA: x = (x - 1) & 0xFF; SETNZ(x); pc += 1; break;
      case 0xC8: y = (y + 1) & 0xFF; SETNZ(y); pc += 1; break;
      case 0x88: y = (y - 1) & 0xFF; SETNZ(y); pc += 1; break;

      // BIT, TSB, TRB, TST
      case 0x24: LD_ZP(); DO_BIT(); break;
      case 0x34: LD_ZPX(); DO_BIT(); break;
      case 0x2C: LD_ABS(); DO_BIT(); break;
      case 0x3C: LD_ABSX(); DO_BIT(); break;
      // TSB: N and V come from the byte as read, Z from the byte as written back. TRB below
      // follows the same rule.
      case 0x04: ea = EA_ZP(); v = zp[ea]; fn = v; fv = (v >> 6) & 1; v |= a; fz = v; zp[ea] = (u8)v; pc += 2; break;
      case 0x0C: ea = EA_ABS(); v = read_byte(ea); fn = v; fv = (v >> 6) & 1; v |= a; fz = v; write_byte(ea, (u8)v); pc += 3; break;
      case 0x14: ea = EA_ZP(); v = zp[ea]; fn = v; fv = (v >> 6) & 1; v &= ~a & 0xFF; fz = v; zp[ea] = (u8)v; pc += 2; break;
      case 0x1C: ea = EA_ABS(); v = read_byte(ea); fn = v; fv = (v >> 6) & 1; v &= ~a & 0xFF; fz = v; write_byte(ea, (u8)v); pc += 3; break;
      // TST: the mask is the first operand byte and the address follows it, so the address is
      // fetched from pc + 2. A takes no part.
      case 0x83: t = OPB(); v = zp[fetch_byte(pc + 2)]; fn = v; fv = (v >> 6) & 1; fz = t & v; pc += 3; break;
      case 0xA3: t = OPB(); v = zp[(fetch_byte(pc + 2) + x) & 0xFF]; fn = v; fv = (v >> 6) & 1; fz = t & v; pc += 3; break;
      case 0x93: t = OPB(); v = read_byte(fetch_word(pc + 2)); fn = v; fv = (v >> 6) & 1; fz = t & v; pc += 4; break;
      case 0xB3: t = OPB(); v = read_byte((fetch_word(pc + 2) + x) & 0xFFFF); fn = v; fv = (v >> 6) & 1; fz = t & v; pc += 4; break;

      // Compares with X and Y
      case 0xE0: LD_IMM(); DO_CMP(x); break;
      case 0xE4: LD_ZP(); DO_CMP(x); break;
      case 0xEC: LD_ABS(); DO_CMP(x); break;
      case 0xC0: LD_IMM(); DO_CMP(y); break;
      case 0xC4: LD_ZP(); DO_CMP(y); break;
      case 0xCC: LD_ABS(); DO_CMP(y); break;

      // Loads of X and Y
      case 0xA2: LD_IMM(); DO_LDX(); break;
      case 0xA6: LD_ZP(); DO_LDX(); break;
      case 0xB6: LD_ZPY(); DO_LDX(); break;
      case 0xAE: LD_ABS(); DO_LDX(); break;
      case 0xBE: LD_ABSY(); DO_LDX(); break;
      case 0xA0: LD_IMM(); DO_LDY(); break;
      case 0xA4: LD_ZP(); DO_LDY(); break;
      case 0xB4: LD_ZPX(); DO_LDY(); break;
      case 0xAC: LD_ABS(); DO_LDY(); break;
      case 0xBC: LD_ABSX(); DO_LDY(); break;

      // Stores of X, Y and zero
      case 0x86: zp[EA_ZP()] = (u8)x; pc += 2; break;
      case 0x96: zp[EA_ZPY()] = (u8)x; pc += 2; break;
      case 0x8E: write_byte(EA_ABS(), (u8)x); pc += 3; break;
      case 0x84: zp[EA_ZP()] = (u8)y; pc += 2; break;
      case 0x94: zp[EA_ZPX()] = (u8)y; pc += 2; break;
      case 0x8C: write_byte(EA_ABS(), (u8)y); pc += 3; break;
      case 0x64: zp[EA_ZP()] = 0; pc += 2; break;
      case 0x74: zp[EA_ZPX()] = 0; pc += 2; break;
      case 0x9C: write_byte(EA_ABS(), 0); pc += 3; break;
      case 0x9E: write_byte(EA_ABSX(), 0); pc += 3; break;

      // Transfers, swaps and clears
      case 0xAA: x = a; SETNZ(x); pc += 1; break;
      case 0x8A: a = x; SETNZ(a); pc += 1; break;
      case 0xA8: y = a; SETNZ(y); pc += 1; break;
      case 0x98: a = y; SETNZ(a); pc += 1; break;
      case 0xBA: x = s; SETNZ(x); pc += 1; break;
      // TXS sets no flags, unlike TSX above.
      case 0x9A: s = x; pc += 1; break;
      // t holds one side of the exchange; the swaps and clears leave the flags alone.
      case 0x02: t = x; x = y; y = t; pc += 1; break;   // SXY
      case 0x22: t = a; a = x; x = t; pc += 1; break;   // SAX
      case 0x42: t = a; a = y; y = t; pc += 1; break;   // SAY
      case 0x62: a = 0; pc += 1; break;                 // CLA
      case 0x82: x = 0; pc += 1; break;                 // CLX
      case 0xC2: y = 0; pc += 1; break;                 // CLY

      // Flags
      case 0x18: fc = 0; pc += 1; break;
      case 0x38: fc = 1; pc += 1; break;
      case 0x58: fi = 0; huc6280_break = 1; pc += 1; break;   // CLI: enter a pending interrupt now
      case 0x78: fi = 1; pc += 1; break;
      case 0xB8: fv = 0; pc += 1; break;
      case 0xD8: fd = 0; pc += 1; break;
      case 0xF8: fd = 1; pc += 1; break;

      // Stack
      case 0x48: PUSH(a); pc += 1; break;
      case 0xDA: PUSH(x); pc += 1; break;
      case 0x5A: PUSH(y); pc += 1; break;
      case 0x08: fb = 1; PUSH(P_BYTE(0)); pc += 1; break;
      case 0x68: a = PULL(); SETNZ(a); pc += 1; break;
      case 0xFA: x = PULL(); SETNZ(x); pc += 1; break;
      case 0x7A: y = PULL(); SETNZ(y); pc += 1; break;
      case 0x28: PULL_P(); pc += 1; break;

      // Branches
      case 0x10: BRANCH(!(fn & 0x80)); break;
      case 0x30: BRANCH(fn & 0x80); break;
      case 0x50: BRANCH(!fv); break;
      case 0x70: BRANCH(fv); break;
      case 0x90: BRANCH(!fc); break;
      case 0xB0: BRANCH(fc); break;
      case 0xD0: BRANCH(fz & 0xFF); break;
      case 0xF0: BRANCH(!(fz & 0xFF)); break;
      case 0x80:   // BRA
        t = (pc + 2 + (s8)OPB()) & 0xFFFF;
        // Masking with 3 works because $80 costs 4 in cycle_table; a change there must be matched
        // here. 14 cycles become 2, and the next turn ends at -2, as 14, 10, 6, 2, -2 would. The
        // test for more than 0 matters because masking a negative count would turn it positive and
        // lose the end of the slice.
        if (!SINGLE && t == pc && cycles > 0) cycles &= 3;   // BRA to itself: whole turns skipped, same count
        pc = t;
        break;
      case 0x44:   // BSR
        // Pushes the address of the instruction's last byte, because RTS adds 1. JSR, one byte
        // longer, pushes pc + 2 for the same reason.
        t = pc + 1;
        PUSH(t >> 8); PUSH(t);
        pc = (pc + 2 + (s8)OPB()) & 0xFFFF;
        break;

      // BBR / BBS: test bit n of a zero-page byte
      case 0x0F: case 0x1F: case 0x2F: case 0x3F: case 0x4F: case 0x5F: case 0x6F: case 0x7F:
        v = zp[OPB()];
        // The high nibble of the opcode is the bit number: $3F tests bit 3. The displacement is
        // the third byte and counts from pc + 3. BBS has bit 7 of the opcode set, so its shift is
        // masked with 7.
        if (!(v & (1u << (op >> 4)))) { pc = (pc + 3 + (s8)fetch_byte(pc + 2)) & 0xFFFF; cycles -= 2; } else pc += 3;
        break;
      case 0x8F: case 0x9F: case 0xAF: case 0xBF: case 0xCF: case 0xDF: case 0xEF: case 0xFF:
        v = zp[OPB()];
        if (v & (1u << ((op >> 4) & 7))) { pc = (pc + 3 + (s8)fetch_byte(pc + 2)) & 0xFFFF; cycles -= 2; } else pc += 3;
        break;
      // RMB / SMB
      case 0x07: case 0x17: case 0x27: case 0x37: case 0x47: case 0x57: case 0x67: case 0x77:
        zp[OPB()] &= (u8)~(1u << (op >> 4)); pc += 2; break;
      case 0x87: case 0x97: case 0xA7: case 0xB7: case 0xC7: case 0xD7: case 0xE7: case 0xF7:
        zp[OPB()] |= (u8)(1u << ((op >> 4) & 7)); pc += 2; break;

      // Jumps, calls, returns
      case 0x4C: pc = OPW(); break;
      case 0x6C: pc = fetch_word(OPW()); break;
      case 0x7C: pc = fetch_word((OPW() + x) & 0xFFFF); break;
      case 0x20: t = pc + 2; PUSH(t >> 8); PUSH(t); pc = OPW(); break;
      case 0x60: t = PULL(); t |= PULL() << 8; pc = (t + 1) & 0xFFFF; break;
      case 0x40:   // RTI: a restored I = 0 lets a pending interrupt in at once
        PULL_P();
        // RTI takes the address as it is, with no 1 added, since interrupts and BRK push the exact
        // address to resume at.
        t = PULL(); t |= PULL() << 8; pc = t;
        huc6280_break = 1;
        break;
      case 0x00:   // BRK
        // The return address skips the byte after the opcode.
        t = pc + 2;
        PUSH(t >> 8); PUSH(t);
        fb = 1;
        PUSH(P_BYTE(0));
        fd = 0; fi = 1;
        pc = fetch_word(HUC6280_VECTOR_IRQ2_BRK);
        break;

      // Hudson additions
      case 0x53:   // TAM: the lowest selected MPR only
        v = OPB(); pc += 2;
        // The test for zero is needed: with no bit set the search would not end. An operand of $06
        // selects register 1.
        if (v) { u32 n = 0; while (!(v & (1u << n))) n++; pce_mpr_set((s32)n, (u8)a); }
        break;
      case 0x43:   // TMA
        v = OPB(); pc += 2;
        if (v) { u32 n = 0; while (!(v & (1u << n))) n++; a = pce_mpr[n]; }
        break;
      // ST0 to ST2 write to the video chip directly, so they work whatever bank is mapped at the
      // I/O page.
      case 0x03: v = OPB(); pc += 2; pce_vdc_write(0, (u8)v); break;   // ST0
      case 0x13: v = OPB(); pc += 2; pce_vdc_write(2, (u8)v); break;   // ST1
      case 0x23: v = OPB(); pc += 2; pce_vdc_write(3, (u8)v); break;   // ST2
      case 0x54: pc += 1; break;   // CSL: speed modes are not modelled
      case 0xD4: pc += 1; break;   // CSH
      case 0xEA: pc += 1; break;   // NOP
      case 0x0B: pc += 2; break;   // two-byte no-op
      case 0xF4:   // SET: the next instruction works on the zero-page byte at X
        pc = (pc + 1) & 0xFFFF;
        op = fetch_byte(pc);
        // With a T form, both instructions run with no slice check between them, so no interrupt
        // can enter while T is pending and T need not be stored.
        if (!t_forms.entry[op]) break;   // runs as its plain form after the usual slice check
        cycles -= cycle_table[op];
        // The cost was charged above, so this enters after the charge at t_mode.
        goto t_mode_run;

      // Block moves: every byte through the memory-access rules
      case 0x73: case 0xC3: case 0xD3: case 0xE3: case 0xF3: {
        u32 src = OPW(), dst = fetch_word(pc + 3), len = fetch_word(pc + 5);
        pc += 7;
        // Length 0 moves 65536 bytes, and those take their time like any others.
        u32 count = len ? len : 0x10000;
        // Comes on top of the 17 from cycle_table: 32 bytes cost 17 + 192 = 209. The whole move is
        // done before the hooks run, and the loop head then works off the overrun.
        cycles -= 6 * (s32)count;
        for (u32 i = 0; i < count; i++) {
          u32 from = src, to = dst;
          switch (op) {
            case 0x73: src++; dst++; break;                          // TII
            case 0xC3: src--; dst--; break;                          // TDD
            case 0xD3: src++; break;                                 // TIN
            // Writes alternate between dst and dst + 1, for a 16-bit port; TAI below alternates
            // its reads in the same way.
            case 0xE3: src++; to = dst + (i & 1); break;             // TIA
            default: from = src + (i & 1); dst++; break;             // TAI
          }
          // src and dst may run past 16 bits or below zero, so they are wrapped here: 0 - 1
          // becomes $FFFF.
          write_byte(to & 0xFFFF, read_byte(from & 0xFFFF));
        }
        break;
      }

      default:   // undefined opcodes
        printf("Undefined Instruction %02X at %04X\n", (unsigned)op, (unsigned)pc);
        pc += 1;
        break;
    }
    // The cases add to pc without wrapping it. The compare of target and pc in BRANCH needs both
    // within 16 bits.
    pc &= 0xFFFF;
    if (SINGLE) break;
    continue;

  // Reached by goto only; the continue above keeps plain instructions out of it. It is the entry
  // for a single step that starts in T mode, whose cost has not been charged yet.
  t_mode:
    cycles -= cycle_table[op];
  t_mode_run:
    switch (op) {
      GROUP(0x00, T_BODY_ORA())
      GROUP(0x20, T_BODY_AND())
      GROUP(0x40, T_BODY_EOR())
      GROUP(0x60, T_BODY_ADC())
      case 0x08: fb = 1; PUSH(P_BYTE(1)); pc += 1; break;   // PHP after SET: bit 5 set
      default: break;
    }
    pc &= 0xFFFF;
    if (SINGLE) break;
  }
  SAVE_REGS();
  return cycles_at_start - cycles;
}

void huc6280_run() {
  frontend_running = -1;
  // The slice budget carries over from the previous call (reset and state load
  // set it), so stopping for a command leaves the run as it was.
  run_loop<false>(0);
}

// A nonzero t_mode means the instruction before was SET. A step that itself meets SET followed by
// a T form runs the two as one.
s32 huc6280_step(s32 t_mode) { return run_loop<true>(t_mode); }

// Fills only *out, so the running processor is untouched if the data is bad; after -1 the contents
// may be partial and must not be applied. Fields are read in exactly the order huc6280_state_save
// writes them, and read errors are collected by the stream and tested once at the end.
s32 huc6280_state_parse(Huc6280State *out) {
  if (stream_expect_tag("PC-Engine CPU")) return -1;
  Huc6280Registers &r = out->regs;
  r.a = (u8)stream_read_u8();
  r.x = (u8)stream_read_u8();
  r.y = (u8)stream_read_u8();
  r.s = (u8)stream_read_u8();
  r.pc = (u16)stream_read_u16();
  r.c = (u8)stream_read_u8();
  r.z = (u8)stream_read_u8();
  r.v = (u8)stream_read_u8();
  r.b = (u8)stream_read_u8();
  r.d = (u8)stream_read_u8();
  r.i = (u8)stream_read_u8();
  r.n = (u8)stream_read_u8();
  // Skips the 32-bit zero that the save writes here; without this read the two interrupt bytes
  // would be taken from the wrong place.
  stream_read_u32();
  out->irq_status = (u8)(stream_read_u8() & 7);
  out->irq_mask = (u8)(stream_read_u8() & 7);
  return stream_failed() ? -1 : 0;
}

// Replaces the stored registers, so it must run while run_loop holds no live copies, or from a
// slice_end hook, after which the loop loads them again. Execution resumes with a full half-line
// of budget, since the remainder is not part of the state.
void huc6280_state_apply(const Huc6280State *in) {
  huc6280_regs = in->regs;
  huc6280_irq_status = in->irq_status;
  huc6280_irq_mask = in->irq_mask;
  huc6280_break = 0;
  huc6280_cycles_left = huc6280_cycles_per_half_line;
}

s32 huc6280_state_save() {
  const Huc6280Registers &r = huc6280_regs;
  // Results are combined with OR, so one failed write makes the whole save return -1. Flags go out
  // in their split form, so a stored z of 0 means Z set.
  s32 result = stream_write_tag("PC-Engine CPU");
  result |= stream_write_u8(r.a);
  result |= stream_write_u8(r.x);
  result |= stream_write_u8(r.y);
  result |= stream_write_u8(r.s);
  result |= stream_write_u16(r.pc);
  result |= stream_write_u8(r.c);
  result |= stream_write_u8(r.z);
  result |= stream_write_u8(r.v);
  result |= stream_write_u8(r.b);
  result |= stream_write_u8(r.d);
  result |= stream_write_u8(r.i);
  result |= stream_write_u8(r.n);
  result |= stream_write_u32(0);
  result |= stream_write_u8(huc6280_irq_status);
  result |= stream_write_u8(huc6280_irq_mask);
  return result ? -1 : 0;
}

// The processor's part of the "PC-Engine Extra" section: s32 cycles left in
// the slice (a block move may have run far past it), u8 the request latch.
s32 huc6280_extra_save() {
  s32 result = stream_write_u32((u32)huc6280_cycles_left);
  result |= stream_write_u8(huc6280_irq_request);
  return result ? -1 : 0;
}

s32 huc6280_extra_parse(Huc6280Extra *out) {
  out->cycles_left = (s32)stream_read_u32();
  out->irq_request = (u8)stream_read_u8();
  if (stream_failed() || out->cycles_left < -(1 << 22) || out->cycles_left > (1 << 16) || (out->irq_request & ~7))
    return -1;
  return 0;
}

void huc6280_extra_apply(const Huc6280Extra *in) {
  huc6280_cycles_left = in->cycles_left;
  huc6280_irq_request = in->irq_request;
}
