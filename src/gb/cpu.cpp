// LR35902 interpreter. One switch dispatches the 256 opcodes and a second the
// $CB opcodes; the memory bus is a template parameter so the same code runs the
// machine and the flat-memory single-step used by the vector tests.
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/mem.h"
#include "gb/lcd.h"
#include "gb/pad.h"
#include "frontend/frontend.h"
#include "frontend/helpers.h"
#include "frontend/stream.h"

// Executes LR35902 instructions on the shared register set gb_cpu and paces the rest of the
// machine by the clocks they cost. gb_cpu_run takes those clocks off gb_slice_clocks; once that
// goes negative, or gb_irq_recheck is raised, end_of_slice runs gb_tick for the LCD, timer and
// serial port, collects their interrupt requests and enters a handler. Saved state is parsed into
// a separate struct first and made live by the matching apply function, with gb_cpu_state_apply
// before gb_cpu_extra_apply.
GbCpuRegs gb_cpu;
// Interrupt master enable, inverted: 1 holds interrupts off. HALT looks at it too, to choose
// between waiting and passing straight on.
u8 gb_irq_disabled = 1;
u8 gb_irq_flags;
u8 gb_irq_enable;
// Bit 7 is the current speed and bit 0 the armed speed switch.
u8 gb_key1 = 0x7E;
// Set by EI and cleared by the next end_of_slice, which then turns interrupts on, so one more
// instruction runs before a request can be taken.
u8 gb_ei_delay;
// Makes the instruction loop stop after the current instruction even though clocks remain, so that
// end_of_slice tests for interrupts promptly.
u8 gb_irq_recheck;
// Clocks left before the next tick. Zero still counts as time left; the tick comes when the value
// drops below zero.
s32 gb_slice_clocks;
u16 gb_tick_countdown;
// 36 at normal speed, 72 at double speed: the CPU gets twice the clocks while the LCD still moves
// on by one tick.
s32 gb_clocks_per_tick = 36;
s32 gb_speed = 1;
// Fractions of a DIV and a TIMA step, carried from tick to tick so that rounding does not make the
// rates drift.
static s32 timer_div_acc;
static s32 timer_tima_acc;

// Indexed by opcode; a conditional branch is charged the same whether or not it is taken. $CB
// holds 0 because execute_one sets its cost from the second byte.
const u8 gb_opcode_clocks[256] = {
  4, 12, 8, 8, 4, 4, 8, 4, 20, 8, 8, 8, 4, 4, 8, 4,
  4, 12, 8, 8, 4, 4, 8, 4, 8, 8, 8, 8, 4, 4, 8, 4,
  8, 12, 8, 8, 4, 4, 8, 4, 8, 8, 8, 8, 4, 4, 8, 4,
  8, 12, 8, 8, 12, 12, 12, 4, 8, 8, 8, 8, 4, 4, 8, 4,
  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
  8, 8, 8, 8, 8, 8, 4, 8, 4, 4, 4, 4, 4, 4, 8, 4,
  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
  4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,
  8, 12, 12, 12, 12, 16, 8, 32, 8, 8, 12, 0, 12, 12, 8, 32,
  8, 12, 12, 0, 12, 16, 8, 32, 8, 8, 12, 0, 12, 0, 8, 32,
  12, 12, 8, 0, 0, 16, 8, 32, 16, 4, 16, 0, 0, 0, 8, 32,
  12, 12, 8, 4, 0, 16, 8, 32, 12, 8, 16, 4, 0, 0, 8, 32,
};

// Added to the pc before the opcode runs. $CB counts 1 since its case fetches and skips the second
// byte itself; STOP counts 1 and gb_cpu_stop skips its second byte on a speed switch.
const u8 gb_opcode_length[256] = {
  1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,
  1, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
  2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
  2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 1, 3, 3, 2, 1,
  1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,
  2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
  2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
};

// --- buses -----------------------------------------------------------------

namespace {

// Addresses go through gb_page_table, sixteen 4 KB pages: $C123 is byte $123 of page 12. fetch
// takes this path even for $FE00-$FFFF, so page 15 has to hold readable bytes for code and stack
// there, while read sends that range to gb_io_read.
struct MachineBus {
  static inline u8 fetch(u16 a) { return gb_page_table[a >> 12][a & 0xFFF]; }
  static inline u8 read(u16 a) {
    if (a >= 0xFE00) return gb_io_read(a);
    return gb_page_table[a >> 12][a & 0xFFF];
  }
  static inline void write(u16 a, u8 v) {
    // Pages 0-7 are cartridge ROM, where a write is a command to the bank controller and must not
    // reach the page memory. What is left after cartridge RAM and the I/O range is stored
    // directly.
    switch (a >> 12) {
      case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        gb_mbc_write(a, v);
        return;
      case 0xA: case 0xB:
        gb_cart_ram_write(a, v);
        return;
      case 0xF:
        if (a >= 0xFE00) { gb_io_write(a, v); return; }
        break;
      default:
        break;
    }
    gb_page_table[a >> 12][a & 0xFFF] = v;
  }
  static inline void stop() { gb_cpu_stop(); }
  static inline void halt() {
    if (gb_irq_disabled) return;
    // Leaves the pc on the HALT itself, so it runs again until an interrupt is taken. The slice is
    // spent at once: -1 less the 4 clocks of HALT is -5, a tick follows, and the 31 clocks that
    // then remain at normal speed are dropped by the next HALT.
    gb_cpu.pc--;
    gb_slice_clocks = -1;
  }
  static inline void undefined(u8 op, u16 at) { gb_cpu_undefined(op, at); }
};

// Must cover 65536 bytes, as any u16 address may index it.
u8 *flat_memory;

// Every address is plain memory, with no pages, I/O or ROM. HALT just moves the pc back, as there
// is no slice to end.
struct FlatBus {
  static inline u8 fetch(u16 a) { return flat_memory[a]; }
  static inline u8 read(u16 a) { return flat_memory[a]; }
  static inline void write(u16 a, u8 v) { flat_memory[a] = v; }
  static inline void stop() {}
  static inline void halt() {
    if (gb_irq_disabled) return;
    gb_cpu.pc--;
  }
  static inline void undefined(u8, u16) {}
};

}  // namespace

// --- flag helpers ----------------------------------------------------------

u8 gb_cpu_flags_byte() {
  // Z is held inverted, as the last result: 0 there means Z is set. The low four bits come out 0,
  // so popping $12FF into AF and pushing it again gives $12F0.
  return (u8)((gb_cpu.zero_result == 0 ? 0x80 : 0) | (gb_cpu.flag_subtract ? 0x40 : 0) |
              (gb_cpu.flag_half ? 0x20 : 0) | (gb_cpu.flag_carry ? 0x10 : 0));
}

void gb_cpu_set_flags_byte(u8 f) {
  gb_cpu.f = f;
  // Carry has to be exactly 0 or 1 because ADC, SBC and the rotates use it as a number. H and N
  // are tested for non-zero, so the masked bit will do.
  gb_cpu.flag_carry = (f >> 4) & 1;
  gb_cpu.flag_half = f & 0x20;
  gb_cpu.flag_subtract = f & 0x40;
  // $80 inverts to $7F and shifts to 0, Z set; $00 inverts to $FF and shifts to 1, Z clear.
  gb_cpu.zero_result = (u8)((u8)~f >> 7);
}

#define R gb_cpu
#define HI(x) ((u8)((x) >> 8))
#define LO(x) ((u8)(x))
// The value is cut to 8 bits first, so a wider one cannot spill into the other half of the pair.
#define SET_HI(x, v) ((x) = (u16)(((x) & 0x00FF) | ((u16)(u8)(v) << 8)))
#define SET_LO(x, v) ((x) = (u16)(((x) & 0xFF00) | (u8)(v)))

// Works in 32 bits so that the carry is bit 8 of the sum. $3A + $C6 is $100: A becomes 0 with Z, H
// ($A + 6 = 16) and C set. Overflow means that both operands share a sign the result lacks.
static inline void alu_add(u8 v, u8 carry_in) {
  u32 a = R.a;
  u32 res = a + v + carry_in;
  R.flag_half = ((a & 0xF) + (v & 0xF) + carry_in) > 0xF;
  R.flag_carry = (u8)(res >> 8);
  R.flag_overflow = (u8)((((a ^ res) & ~(a ^ v)) >> 7) & 1);
  R.flag_subtract = 0;
  R.a = (u8)res;
  R.zero_result = R.a;
}

// Returns the difference without touching A, so CP can use it for the flags alone while SUB and
// SBC store it. A borrow wraps the 32-bit value and shows in bit 8: $10 - $20 gives $FFFFFFF0, so
// C is set and the result is $F0.
static inline u8 alu_sub(u8 v, u8 carry_in) {
  u32 a = R.a;
  u32 res = a - v - carry_in;
  // The borrow is added after masking, so a nibble of $F plus 1 compares as 16 and not as 0.
  R.flag_half = (a & 0xF) < ((u32)(v & 0xF) + carry_in);
  R.flag_carry = (u8)((res >> 8) & 1);
  u32 nv = (u8)~v;
  R.flag_overflow = (u8)((((a ^ res) & ~(a ^ nv)) >> 7) & 1);
  R.flag_subtract = 1;
  R.zero_result = (u8)res;
  return (u8)res;
}

static inline void alu_and(u8 v) { R.a &= v; R.zero_result = R.a; R.flag_subtract = 0; R.flag_half = 1; R.flag_carry = 0; }
static inline void alu_or(u8 v) { R.a |= v; R.zero_result = R.a; R.flag_subtract = 0; R.flag_half = 0; R.flag_carry = 0; }
static inline void alu_xor(u8 v) { R.a ^= v; R.zero_result = R.a; R.flag_subtract = 0; R.flag_half = 0; R.flag_carry = 0; }

// Leaves the carry alone, as INC and DEC must. H is set when the low nibble wrapped to 0, as in
// $0F to $10.
static inline u8 alu_inc(u8 v) {
  v = (u8)(v + 1);
  R.zero_result = v; R.flag_subtract = 0; R.flag_half = (v & 0xF) == 0;
  return v;
}
// H is set when the low nibble wrapped to $F, as in $10 to $0F.
static inline u8 alu_dec(u8 v) {
  v = (u8)(v - 1);
  R.zero_result = v; R.flag_subtract = 1; R.flag_half = (v & 0xF) == 0xF;
  return v;
}
// H is the carry out of bit 11, so $0FFF + 1 sets it; C is the carry out of bit 15. Z keeps its
// old value.
static inline void alu_add_hl(u16 v) {
  u32 res = (u32)R.hl + v;
  R.flag_half = ((R.hl & 0xFFF) + (v & 0xFFF)) > 0xFFF;
  R.flag_carry = (u8)(res >> 16);
  R.flag_subtract = 0;
  R.hl = (u16)res;
}

// ADD SP,e and LD HL,SP+e: the sum in 32 bits; H from bit 12 of result XOR SP,
// C from bit 16 of the sum (only a non-negative offset can carry).
static inline u16 alu_sp_offset(u8 e) {
  s32 offset = (s8)e;
  s32 sum = (s32)R.sp + offset;
  R.flag_half = (u8)((((u32)sum ^ R.sp) >> 12) & 1);
  R.flag_carry = offset >= 0 ? (u8)(((u32)sum >> 16) & 1) : 0;
  R.zero_result = 1;
  R.flag_subtract = 0;
  return (u16)sum;
}

// Decimal adjust after an addition (N clear) or a subtraction (N set): the
// published rule, which clears H. (A table that kept H and added $06 to
// $9A-$9F with H set would leave non-decimal results and a stale H.)
static inline void alu_daa() {
  // $15 + $27 leaves $3C; the low nibble exceeds 9, so 6 is added to give $42. Adding $60 first
  // does not disturb the low nibble for the second test: $9A becomes $FA, then $100, stored as 0
  // with carry.
  u32 a = R.a;
  u8 carry = R.flag_carry;
  if (!R.flag_subtract) {
    if (carry || a > 0x99) { a += 0x60; carry = 1; }
    if (R.flag_half || (a & 0x0F) > 0x09) a += 0x06;
  } else {
    // After a subtraction the flags alone decide and the carry is passed on unchanged: $42 - $15
    // leaves $2D with H set, and taking off 6 gives $27.
    if (carry) a -= 0x60;
    if (R.flag_half) a -= 0x06;
  }
  R.a = (u8)a;
  R.flag_carry = carry;
  R.flag_half = 0;
  R.zero_result = R.a;
}

// The index is the register number in the low three bits of a $CB opcode; 6 is the byte at HL,
// which goes through the bus.
template <class B> static inline u8 cb_read_r(u8 idx) {
  switch (idx) {
    case 0: return HI(R.bc);
    case 1: return LO(R.bc);
    case 2: return HI(R.de);
    case 3: return LO(R.de);
    case 4: return HI(R.hl);
    case 5: return LO(R.hl);
    case 6: return B::read(R.hl);
    default: return R.a;
  }
}
template <class B> static inline void cb_write_r(u8 idx, u8 v) {
  switch (idx) {
    case 0: SET_HI(R.bc, v); break;
    case 1: SET_LO(R.bc, v); break;
    case 2: SET_HI(R.de, v); break;
    case 3: SET_LO(R.de, v); break;
    case 4: SET_HI(R.hl, v); break;
    case 5: SET_LO(R.hl, v); break;
    case 6: B::write(R.hl, v); break;
    default: R.a = v; break;
  }
}

// The upper five bits choose the operation: 0-7 rotates and shifts, 8-15 BIT, 16-23 RES, 24-31
// SET. $7C gives group 15 and index 4, so it tests bit 7 of H.
template <class B> static inline void run_cb(u8 op) {
  u8 idx = op & 7;
  u8 v = cb_read_r<B>(idx);
  u8 group = op >> 3;
  if (group >= 8 && group < 16) {   // BIT n
    // The masked bit itself serves as the zero result, so Z is set when the bit is 0. Returning
    // here skips the write-back and keeps the carry.
    R.zero_result = (u8)(v & (1u << (group - 8)));
    R.flag_subtract = 0;
    R.flag_half = 1;
    return;
  }
  if (group >= 16) {
    // The low three bits of the group are the bit number for both operations: 17 and 25 both mean
    // bit 1. Neither changes a flag.
    u8 bit = (u8)(1u << (group & 7));
    v = group < 24 ? (u8)(v & ~bit) : (u8)(v | bit);
    cb_write_r<B>(idx, v);
    return;
  }
  u8 carry;
  switch (group) {
    case 0: carry = v >> 7; v = (u8)((v << 1) | carry); break;            // RLC
    case 1: carry = v & 1; v = (u8)((v >> 1) | (carry << 7)); break;      // RRC
    case 2: carry = v >> 7; v = (u8)((v << 1) | R.flag_carry); break;     // RL
    case 3: carry = v & 1; v = (u8)((v >> 1) | (R.flag_carry << 7)); break;   // RR
    case 4: carry = v >> 7; v = (u8)(v << 1); break;                      // SLA
    // Bit 7 is put back so the sign stays: $82 becomes $C1 with carry 0.
    case 5: carry = v & 1; v = (u8)((v >> 1) | (v & 0x80)); break;        // SRA
    case 6: carry = 0; v = (u8)((v << 4) | (v >> 4)); break;              // SWAP
    default: carry = v & 1; v = (u8)(v >> 1); break;                      // SRL
  }
  // Stored after the switch, since RL and RR need the previous carry to build v.
  R.flag_carry = carry;
  R.zero_result = v;
  R.flag_subtract = 0;
  R.flag_half = 0;
  cb_write_r<B>(idx, v);
}

// The low byte goes to the lower address: with sp at $FFFE, pushing $0150 puts $50 at $FFFC and
// $01 at $FFFD. The pointer wraps at 16 bits.
template <class B> static inline void push16(u16 v) {
  R.sp = (u16)(R.sp - 2);
  B::write(R.sp, LO(v));
  B::write((u16)(R.sp + 1), HI(v));
}
// Uses fetch, so popping from high memory reads the page table and runs no I/O register handler.
template <class B> static inline u16 pop16() {
  u16 v = (u16)(B::fetch(R.sp) | (B::fetch((u16)(R.sp + 1)) << 8));
  R.sp = (u16)(R.sp + 2);
  return v;
}

// Operands are found from the local pc, the address of the opcode, since R.pc has already moved
// on. A pc and a bus B must be in scope.
#define IMM8 B::fetch((u16)(pc + 1))
#define IMM16 ((u16)(B::fetch((u16)(pc + 1)) | (B::fetch((u16)(pc + 2)) << 8)))
#define COND_NZ (R.zero_result != 0)
#define COND_Z (R.zero_result == 0)
#define COND_NC (R.flag_carry == 0)
#define COND_C (R.flag_carry != 0)

#define LD_R_R(dst_set, src) dst_set(src)
#define SETB(v) SET_HI(R.bc, v)
#define SETC(v) SET_LO(R.bc, v)
#define SETD(v) SET_HI(R.de, v)
#define SETE(v) SET_LO(R.de, v)
#define SETH(v) SET_HI(R.hl, v)
#define SETL(v) SET_LO(R.hl, v)
#define SETA(v) (R.a = (u8)(v))
#define GB HI(R.bc)
#define GC LO(R.bc)
#define GD HI(R.de)
#define GE LO(R.de)
#define GH HI(R.hl)
#define GL LO(R.hl)
#define GA R.a

// Runs one instruction; returns the clocks charged.
// IDLE: the machine loop, where a jump to itself (a program parked after its
// work) runs out the slice at once: nothing it does can end the slice early,
// so the clocks come out as running the turns one by one would leave them.
template <class B, bool IDLE = false> static inline s32 execute_one() {
  u16 pc = R.pc;
  u8 op = B::fetch(pc);
  // Moved on before the switch, so relative jumps count from the next instruction and calls can
  // push R.pc as the return address.
  R.pc = (u16)(pc + gb_opcode_length[op]);
  s32 clocks = gb_opcode_clocks[op];
  switch (op) {
    case 0x00: break;
    case 0x01: R.bc = IMM16; break;
    case 0x02: B::write(R.bc, R.a); break;
    case 0x03: R.bc++; break;
    case 0x04: SETB(alu_inc(GB)); break;
    case 0x05: SETB(alu_dec(GB)); break;
    case 0x06: SETB(IMM8); break;
    // The one-byte rotates of A clear Z whatever the result, hence the constant 1; the $CB
    // versions take it from the result.
    case 0x07: R.flag_carry = R.a >> 7; R.a = (u8)((R.a << 1) | R.flag_carry); R.zero_result = 1; R.flag_subtract = 0; R.flag_half = 0; break;
    case 0x08: { u16 a = IMM16; B::write(a, LO(R.sp)); B::write((u16)(a + 1), HI(R.sp)); break; }
    case 0x09: alu_add_hl(R.bc); break;
    case 0x0A: R.a = B::read(R.bc); break;
    case 0x0B: R.bc--; break;
    case 0x0C: SETC(alu_inc(GC)); break;
    case 0x0D: SETC(alu_dec(GC)); break;
    case 0x0E: SETC(IMM8); break;
    case 0x0F: R.flag_carry = R.a & 1; R.a = (u8)((R.a >> 1) | (R.flag_carry << 7)); R.zero_result = 1; R.flag_subtract = 0; R.flag_half = 0; break;
    case 0x10: B::stop(); break;
    case 0x11: R.de = IMM16; break;
    case 0x12: B::write(R.de, R.a); break;
    case 0x13: R.de++; break;
    case 0x14: SETD(alu_inc(GD)); break;
    case 0x15: SETD(alu_dec(GD)); break;
    case 0x16: SETD(IMM8); break;
    case 0x17: { u8 c = R.a >> 7; R.a = (u8)((R.a << 1) | R.flag_carry); R.flag_carry = c; R.zero_result = 1; R.flag_subtract = 0; R.flag_half = 0; break; }
    case 0x18:
      R.pc = (u16)(R.pc + (s8)IMM8);
      if constexpr (IDLE) {
        // A turn costs 8 clocks. From a slice of 36 the factor is 36 / 8 + 1 = 5, which charges 40
        // and leaves -4, just as five single turns would. With a recheck raised the loop must stop
        // after one turn, so the shortcut is not taken.
        if (R.pc == pc && !gb_irq_recheck && gb_slice_clocks >= clocks) clocks *= gb_slice_clocks / clocks + 1;
      }
      break;
    case 0x19: alu_add_hl(R.de); break;
    case 0x1A: R.a = B::read(R.de); break;
    case 0x1B: R.de--; break;
    case 0x1C: SETE(alu_inc(GE)); break;
    case 0x1D: SETE(alu_dec(GE)); break;
    case 0x1E: SETE(IMM8); break;
    case 0x1F: { u8 c = R.a & 1; R.a = (u8)((R.a >> 1) | (R.flag_carry << 7)); R.flag_carry = c; R.zero_result = 1; R.flag_subtract = 0; R.flag_half = 0; break; }
    case 0x20: if (COND_NZ) R.pc = (u16)(R.pc + (s8)IMM8); break;
    case 0x21: R.hl = IMM16; break;
    case 0x22: B::write(R.hl, R.a); R.hl++; break;
    case 0x23: R.hl++; break;
    case 0x24: SETH(alu_inc(GH)); break;
    case 0x25: SETH(alu_dec(GH)); break;
    case 0x26: SETH(IMM8); break;
    case 0x27: alu_daa(); break;
    case 0x28: if (COND_Z) R.pc = (u16)(R.pc + (s8)IMM8); break;
    case 0x29: alu_add_hl(R.hl); break;
    case 0x2A: R.a = B::read(R.hl); R.hl++; break;
    case 0x2B: R.hl--; break;
    case 0x2C: SETL(alu_inc(GL)); break;
    case 0x2D: SETL(alu_dec(GL)); break;
    case 0x2E: SETL(IMM8); break;
    case 0x2F: R.a = (u8)~R.a; R.flag_subtract = 1; R.flag_half = 1; break;
    case 0x30: if (COND_NC) R.pc = (u16)(R.pc + (s8)IMM8); break;
    case 0x31: R.sp = IMM16; break;
    case 0x32: B::write(R.hl, R.a); R.hl--; break;
    case 0x33: R.sp++; break;
    case 0x34: B::write(R.hl, alu_inc(B::read(R.hl))); break;
    case 0x35: B::write(R.hl, alu_dec(B::read(R.hl))); break;
    case 0x36: B::write(R.hl, IMM8); break;
    case 0x37: R.flag_carry = 1; R.flag_subtract = 0; R.flag_half = 0; break;
    case 0x38: if (COND_C) R.pc = (u16)(R.pc + (s8)IMM8); break;
    case 0x39: alu_add_hl(R.sp); break;
    case 0x3A: R.a = B::read(R.hl); R.hl--; break;
    case 0x3B: R.sp--; break;
    case 0x3C: R.a = alu_inc(R.a); break;
    case 0x3D: R.a = alu_dec(R.a); break;
    case 0x3E: R.a = IMM8; break;
    // Flipping with 1 relies on the carry being exactly 0 or 1.
    case 0x3F: R.flag_carry ^= 1; R.flag_subtract = 0; R.flag_half = 0; break;

// Eight loads in the opcode order B, C, D, E, H, L, (HL), A. The $70 row is written out by hand
// because it stores to (HL) and has HALT in the place of a load from (HL) to itself.
#define LD_ROW(base, SET)                                       \
    case base + 0: SET(GB); break;                              \
    case base + 1: SET(GC); break;                              \
    case base + 2: SET(GD); break;                              \
    case base + 3: SET(GE); break;                              \
    case base + 4: SET(GH); break;                              \
    case base + 5: SET(GL); break;                              \
    case base + 6: SET(B::read(R.hl)); break;                   \
    case base + 7: SET(GA); break;
    LD_ROW(0x40, SETB)
    LD_ROW(0x48, SETC)
    LD_ROW(0x50, SETD)
    LD_ROW(0x58, SETE)
    LD_ROW(0x60, SETH)
    LD_ROW(0x68, SETL)
    case 0x70: B::write(R.hl, GB); break;
    case 0x71: B::write(R.hl, GC); break;
    case 0x72: B::write(R.hl, GD); break;
    case 0x73: B::write(R.hl, GE); break;
    case 0x74: B::write(R.hl, GH); break;
    case 0x75: B::write(R.hl, GL); break;
    case 0x76: B::halt(); break;
    case 0x77: B::write(R.hl, GA); break;
    LD_ROW(0x78, SETA)

#define ALU_ROW(base, OP)                                       \
    case base + 0: OP(GB); break;                               \
    case base + 1: OP(GC); break;                               \
    case base + 2: OP(GD); break;                               \
    case base + 3: OP(GE); break;                               \
    case base + 4: OP(GH); break;                               \
    case base + 5: OP(GL); break;                               \
    case base + 6: OP(B::read(R.hl)); break;                    \
    case base + 7: OP(GA); break;
#define OP_ADD(v) alu_add(v, 0)
#define OP_ADC(v) alu_add(v, R.flag_carry)
#define OP_SUB(v) R.a = alu_sub(v, 0)
#define OP_SBC(v) R.a = alu_sub(v, R.flag_carry)
#define OP_CP(v) alu_sub(v, 0)
    ALU_ROW(0x80, OP_ADD)
    ALU_ROW(0x88, OP_ADC)
    ALU_ROW(0x90, OP_SUB)
    ALU_ROW(0x98, OP_SBC)
    ALU_ROW(0xA0, alu_and)
    ALU_ROW(0xA8, alu_xor)
    ALU_ROW(0xB0, alu_or)
    ALU_ROW(0xB8, OP_CP)

    case 0xC0: if (COND_NZ) R.pc = pop16<B>(); break;
    case 0xC1: R.bc = pop16<B>(); break;
    case 0xC2: if (COND_NZ) R.pc = IMM16; break;
    case 0xC3: R.pc = IMM16; break;
    // The target is read before the push, which could overwrite the operand bytes if the stack
    // overlaps the code.
    case 0xC4: if (COND_NZ) { u16 t = IMM16; push16<B>(R.pc); R.pc = t; } break;
    case 0xC5: push16<B>(R.bc); break;
    case 0xC6: alu_add(IMM8, 0); break;
    case 0xC7: push16<B>(R.pc); R.pc = 0x00; break;
    case 0xC8: if (COND_Z) R.pc = pop16<B>(); break;
    case 0xC9: R.pc = pop16<B>(); break;
    case 0xCA: if (COND_Z) R.pc = IMM16; break;
    case 0xCB: {
      // R.pc already points at the second byte, as the length table counts 1 for $CB.
      u8 cb = B::fetch(R.pc);
      R.pc++;
      clocks = ((cb & 7) == 6) ? 16 : 8;
      run_cb<B>(cb);
      break;
    }
    case 0xCC: if (COND_Z) { u16 t = IMM16; push16<B>(R.pc); R.pc = t; } break;
    case 0xCD: { u16 t = IMM16; push16<B>(R.pc); R.pc = t; break; }
    case 0xCE: alu_add(IMM8, R.flag_carry); break;
    case 0xCF: push16<B>(R.pc); R.pc = 0x08; break;
    case 0xD0: if (COND_NC) R.pc = pop16<B>(); break;
    case 0xD1: R.de = pop16<B>(); break;
    case 0xD2: if (COND_NC) R.pc = IMM16; break;
    case 0xD4: if (COND_NC) { u16 t = IMM16; push16<B>(R.pc); R.pc = t; } break;
    case 0xD5: push16<B>(R.de); break;
    case 0xD6: R.a = alu_sub(IMM8, 0); break;
    case 0xD7: push16<B>(R.pc); R.pc = 0x10; break;
    case 0xD8: if (COND_C) R.pc = pop16<B>(); break;
    // RETI enables interrupts without the delay of EI; the recheck lets a waiting request be taken
    // before the next instruction.
    case 0xD9: R.pc = pop16<B>(); gb_irq_disabled = 0; gb_irq_recheck = 1; break;
    case 0xDA: if (COND_C) R.pc = IMM16; break;
    case 0xDC: if (COND_C) { u16 t = IMM16; push16<B>(R.pc); R.pc = t; } break;
    case 0xDE: R.a = alu_sub(IMM8, R.flag_carry); break;
    case 0xDF: push16<B>(R.pc); R.pc = 0x18; break;
    case 0xE0: B::write((u16)(0xFF00 | IMM8), R.a); break;
    case 0xE1: R.hl = pop16<B>(); break;
    case 0xE2: B::write((u16)(0xFF00 | GC), R.a); break;
    case 0xE5: push16<B>(R.hl); break;
    case 0xE6: alu_and(IMM8); break;
    case 0xE7: push16<B>(R.pc); R.pc = 0x20; break;
    case 0xE8: R.sp = alu_sp_offset(IMM8); break;
    case 0xE9: R.pc = R.hl; break;
    case 0xEA: B::write(IMM16, R.a); break;
    case 0xEE: alu_xor(IMM8); break;
    case 0xEF: push16<B>(R.pc); R.pc = 0x28; break;
    case 0xF0: R.a = B::read((u16)(0xFF00 | IMM8)); break;
    case 0xF1: { u16 v = pop16<B>(); R.a = HI(v); gb_cpu_set_flags_byte(LO(v)); break; }
    case 0xF2: R.a = B::read((u16)(0xFF00 | GC)); break;
    // DI straight after EI still wins: end_of_slice turned interrupts on after its own test, and
    // the next test comes once DI has run.
    case 0xF3: gb_irq_disabled = 1; break;
    case 0xF5: push16<B>((u16)((R.a << 8) | gb_cpu_flags_byte())); break;
    case 0xF6: alu_or(IMM8); break;
    case 0xF7: push16<B>(R.pc); R.pc = 0x30; break;
    case 0xF8: R.hl = alu_sp_offset(IMM8); break;
    case 0xF9: R.sp = R.hl; break;
    case 0xFA: R.a = B::read(IMM16); break;
    // The recheck forces end_of_slice right after EI, so the delay lasts one instruction and not
    // the rest of the slice.
    case 0xFB: gb_ei_delay = 1; gb_irq_recheck = 1; break;
    case 0xFE: alu_sub(IMM8, 0); break;
    case 0xFF: push16<B>(R.pc); R.pc = 0x38; break;
    default: B::undefined(op, pc); break;   // D3 DB DD E3 E4 EB EC ED F4 FC FD
  }
  return clocks;
}

// Runs on the shared gb_cpu, which the caller fills in and inspects. No slice, tick or interrupt
// check takes part, so EI here just leaves its delay flag set.
s32 gb_cpu_step_flat(u8 *memory) {
  flat_memory = memory;
  return execute_one<FlatBus>();
}

// --- machine ---------------------------------------------------------------

void gb_cpu_reset() {
  mem_fill(&gb_cpu, 0, sizeof gb_cpu);
  gb_cpu.pc = 0x0100;
  gb_cpu.sp = 0xFFFE;
  // Programs read A at the start to tell the models apart. Colour is tested first, so it wins if
  // several model flags are set.
  if (gb_model_flags & GB_MODEL_COLOR) gb_cpu.a = 0x11;
  else if (gb_model_flags & GB_MODEL_SGB) gb_cpu.a = 0x01;
  else if (gb_model_flags & GB_MODEL_POCKET) gb_cpu.a = 0xFF;
  else gb_cpu.a = 0x01;
  // The zero-filled registers would read as Z set; a non-zero value clears it.
  gb_cpu.zero_result = 1;
  gb_irq_disabled = 1;
  gb_key1 = 0x7E;
  gb_irq_flags = 0;
  gb_irq_enable = 0;
  gb_clocks_per_tick = 36;
  gb_speed = 1;
  gb_ei_delay = 0;
  gb_irq_recheck = 0;
  gb_slice_clocks = gb_clocks_per_tick;
  gb_tick_countdown = 0;
  // A new machine's timer starts from nothing, not from the last game's remainder.
  timer_div_acc = timer_tima_acc = 0;
}

static inline s32 timer_tick(s32 ticks);

u8 gb_tick() {
  // Collects the requests raised in this tick as interrupt flag bits, which end_of_slice merges
  // into gb_irq_flags.
  u8 flags = 0;
  // The V-blank check acts only at tick 3 of line 144; test that here first.
  if (gb_lcd_tick == 3 && gb_lcd_regs[GB_LCD(GB_REG_LY_FF44)] == 144 && gb_vblank_check()) flags |= GB_IRQ_VBLANK;
  if (gb_lcd_step(1)) flags |= GB_IRQ_STAT;
  if (timer_tick(1)) flags |= GB_IRQ_TIMER;
  if (gb_serial_tick(1)) flags |= GB_IRQ_SERIAL;
  // Ends the frame from here once the tick count reaches the limit, whatever the LCD is doing.
  if (++gb_ticks_since_frame >= GB_FRAME_OVERDUE_TICKS) gb_end_frame();
  return flags;
}

// Shares the accumulators with gb_tick, so ticks passed here move the same DIV and TIMA forward.
s32 gb_timer_tick(s32 ticks) { return timer_tick(ticks); }

static inline s32 timer_tick(s32 ticks) {
  u8 *io = gb_io_image;
  // Adds the step rate per tick and takes off GB_TICKS_PER_SECOND per step, so at normal speed a
  // second of ticks gives exactly 16384 DIV steps without division.
  timer_div_acc += ticks * gb_speed * 16384;
  while (timer_div_acc >= GB_TICKS_PER_SECOND) {
    timer_div_acc -= GB_TICKS_PER_SECOND;
    // The I/O image starts at $FE00, so the mask turns $FF04 into offset $104. The byte wraps from
    // $FF to 0.
    io[GB_REG_DIV_FF04 & 0x1FF]++;
  }
  u8 tac = io[GB_REG_TAC_FF07 & 0x1FF];
  // A stopped timer keeps its accumulated fraction for when it is enabled again; DIV has already
  // been counted above.
  if (!(tac & 4)) return 0;
  static const s32 rates[4] = {4096, 262144, 65536, 16384};
  s32 step = ticks * gb_speed * rates[tac & 3];
  timer_tima_acc += step;
  while (timer_tima_acc >= GB_TICKS_PER_SECOND) {
    timer_tima_acc -= GB_TICKS_PER_SECOND;
    u8 t = (u8)(io[GB_REG_TIMA_FF05 & 0x1FF] + 1);
    if (t == 0) {
      io[GB_REG_TIMA_FF05 & 0x1FF] = io[GB_REG_TMA_FF06 & 0x1FF];
      // The rest of this tick's counts wait for the next tick; an older backlog
      // (a reload value that overflows again at once) is dropped, so it stays bounded.
      if (timer_tima_acc > step) timer_tima_acc = step;
      // Reports one overflow per call at most, even when several ticks were passed.
      return 1;
    }
    io[GB_REG_TIMA_FF05 & 0x1FF] = t;
  }
  return 0;
}

// Steps 3-5 of the instruction loop: the tick when the slice ran out, the
// interrupt check, and the end of the EI delay.
static inline void end_of_slice() {
  // A recheck can bring us here with clocks left, and then no tick is due. Adding to the slice
  // keeps the overshoot: -4 becomes 32. After a long stall it may stay negative, and the loop then
  // works it off one tick per instruction.
  if (gb_slice_clocks < 0) {
    gb_irq_flags |= gb_tick();
    gb_slice_clocks += gb_clocks_per_tick;
    gb_tick_countdown--;
  }
  // The delay is tested too, so that EI holds requests off for one instruction even if interrupts
  // were already on.
  if (!gb_irq_disabled && !gb_ei_delay) {
    u8 pending = gb_irq_enable & gb_irq_flags & 0x1F;
    if (pending) {
      // A waiting HALT left the pc on its own opcode; stepping over it makes the handler return to
      // the instruction behind it.
      if (MachineBus::fetch(gb_cpu.pc) == 0x76) gb_cpu.pc++;
      // The lowest bit wins. With V-blank and timer pending ($05), bit 0 is cleared and the pc
      // becomes $40; the timer bit stays set and later leads to $50.
      s32 bit = 0;
      while (!(pending & (1 << bit))) bit++;
      gb_irq_flags &= (u8)~(1 << bit);
      push16<MachineBus>(gb_cpu.pc);
      gb_cpu.pc = (u16)(0x40 + 8 * bit);
      gb_irq_disabled = 1;
    }
  }
  gb_irq_recheck = 0;
  if (gb_ei_delay) {
    gb_irq_disabled = 0;
    gb_ei_delay = 0;
    // Raised again after being cleared above, so the loop runs a single instruction and comes back
    // to test for requests.
    gb_irq_recheck = 1;
  }
}

// The slice, the EI delay and the recheck carry over from the previous call
// (reset and state load set them), so stopping for a command leaves the run
// as it was.
s32 gb_cpu_run() {
  // Any non-zero value keeps the loop going. Zero is noticed after end_of_slice, so a stop falls
  // between instructions with ticks and interrupts settled.
  frontend_running = -1;
  for (;;) {
    do {
      // The right side is evaluated first, so what HALT, a stall or gb_cpu_end_slice did to the
      // slice during the instruction is kept and the clocks come off that.
      gb_slice_clocks -= execute_one<MachineBus, true>();
    } while (gb_slice_clocks >= 0 && !gb_irq_recheck);
    end_of_slice();
    if (frontend_running == 0) return 0;
  }
}

void gb_cpu_step() {
  // Without the idle shortcut, so a jump to itself counts as one turn per step.
  gb_slice_clocks -= execute_one<MachineBus>();
  if (gb_slice_clocks < 0 || gb_irq_recheck) end_of_slice();
}

// Falls as time passes and is not disturbed by a tick: countdown 10 and slice -4 give 356, and 9
// and 32 after the tick give 356 again. It jumps up when the 16-bit countdown wraps from 0.
s32 gb_cpu_clock() { return gb_clocks_per_tick * (s32)gb_tick_countdown + gb_slice_clocks; }
// The slice may go far below zero; end_of_slice then repays one tick at a time.
void gb_cpu_add_stall(s32 clocks) { gb_slice_clocks -= clocks; }
// Drops the clocks that were left. Called from within an instruction, that instruction's own
// clocks still come off the -1.
void gb_cpu_end_slice() { gb_slice_clocks = -1; }

void gb_cpu_stop() {
  // STOP switches speed on a colour model when bit 0 of KEY1 is armed. The clocks per tick and
  // gb_speed must change together, as the first paces the CPU and the second the timer.
  if ((gb_model_flags & GB_MODEL_COLOR) && (gb_key1 & 1)) {
    if (gb_key1 & 0x80) {
      gb_key1 &= 0x7F;
      gb_clocks_per_tick = 36;
      gb_speed = 1;
    } else {
      gb_key1 |= 0x80;
      gb_clocks_per_tick = 72;
      gb_speed = 2;
    }
    debug_trace("CPUMode : %d\n", gb_clocks_per_tick);
    // Skips the second byte of STOP, which the length table does not count.
    gb_cpu.pc++;
  } else {
    debug_trace("STOP is not implimented\n");
  }
}

void gb_cpu_undefined(u32 opcode, u32 address) {
  debug_trace("Undefined Instruction %02X at %04X\n", opcode, address);
  // Only raises the flag; the pc is already past the opcode, so execution can go on.
  debug_event_flag = 1;
}

u8 gb_key1_read(u32) { return gb_key1; }
// A program can change just the arming bit; the speed bit belongs to gb_cpu_stop.
void gb_key1_write(u32, u32 value) { gb_key1 = (u8)((gb_key1 & 0xFE) | (value & 1)); }

// Serves both registers: any address other than IF is taken as IE.
u8 gb_irq_read(u32 address) { return address == GB_REG_IF_FF0F ? gb_irq_flags : gb_irq_enable; }
void gb_irq_write(u32 address, u32 value) {
  if (address == GB_REG_IF_FF0F) gb_irq_flags = (u8)value;
  else gb_irq_enable = (u8)value;
  // The write may have made a request deliverable, so it is tested after this instruction.
  gb_irq_recheck = 1;
}

// --- state -----------------------------------------------------------------

s32 gb_cpu_state_read(GbCpuSection *out) {
  // Fills the caller's struct and leaves the running machine alone, so a failed load changes
  // nothing here. The fields must be read in the order gb_cpu_state_save writes them.
  if (stream_expect_tag("GAMEBOY CPU")) return -1;
  GbCpuRegs &r = out->regs;
  // Gives the fields that the section does not hold, such as f, a defined value.
  mem_fill(&r, 0, sizeof r);
  r.pc = (u16)stream_read_u16();
  r.sp = (u16)stream_read_u16();
  r.a = (u8)stream_read_u8();
  r.bc = (u16)stream_read_u16();
  r.de = (u16)stream_read_u16();
  r.hl = (u16)stream_read_u16();
  // Brought to 0 or 1, because the arithmetic uses the carry as a number.
  r.flag_carry = (u8)(stream_read_u8() ? 1 : 0);
  r.flag_subtract = (u8)stream_read_u8();
  r.flag_half = (u8)stream_read_u8();
  r.zero_result = (u8)stream_read_u8();
  r.flag_overflow = (u8)stream_read_u8();
  out->irq_disabled = (u8)(stream_read_u8() ? 1 : 0);
  out->key1 = (u8)stream_read_u8();
  out->irq_flags = (u8)stream_read_u8();
  out->irq_enable = (u8)stream_read_u8();
  return stream_failed() ? -1 : 0;
}

void gb_cpu_state_apply(const GbCpuSection *in) {
  // The section has no f, so the live one is carried across the copy.
  u8 f = gb_cpu.f;
  gb_cpu = in->regs;
  gb_cpu.f = f;
  gb_irq_disabled = in->irq_disabled;
  gb_key1 = in->key1;
  gb_irq_flags = in->irq_flags;
  gb_irq_enable = in->irq_enable;
  // The section has no delay or recheck either: the delay is dropped, and a test for requests is
  // forced after the next instruction.
  gb_ei_delay = 0;
  gb_irq_recheck = 1;
}

s32 gb_cpu_state_save() {
  // Errors are gathered with OR, so a failure in one write still shows in the result after later
  // ones succeed.
  s32 e = stream_write_tag("GAMEBOY CPU");
  e |= stream_write_u16(gb_cpu.pc);
  e |= stream_write_u16(gb_cpu.sp);
  e |= stream_write_u8(gb_cpu.a);
  e |= stream_write_u16(gb_cpu.bc);
  e |= stream_write_u16(gb_cpu.de);
  e |= stream_write_u16(gb_cpu.hl);
  e |= stream_write_u8(gb_cpu.flag_carry);
  e |= stream_write_u8(gb_cpu.flag_subtract);
  e |= stream_write_u8(gb_cpu.flag_half);
  e |= stream_write_u8(gb_cpu.zero_result);
  e |= stream_write_u8(gb_cpu.flag_overflow);
  e |= stream_write_u8(gb_irq_disabled);
  e |= stream_write_u8(gb_key1);
  e |= stream_write_u8(gb_irq_flags);
  e |= stream_write_u8(gb_irq_enable);
  return e ? -1 : 0;
}

s32 gb_cpu_extra_save() {
  // What the main section lacks for resuming in mid-slice. Signed counts are stored as their
  // 32-bit pattern and cast back by gb_cpu_extra_read.
  s32 e = stream_write_u32((u32)gb_slice_clocks);
  e |= stream_write_u16(gb_tick_countdown);
  e |= stream_write_u8(gb_irq_recheck);
  e |= stream_write_u8(gb_ei_delay);
  e |= stream_write_u32((u32)timer_div_acc);
  e |= stream_write_u32((u32)timer_tima_acc);
  e |= stream_write_u32((u32)gb_ticks_since_frame);
  return e ? -1 : 0;
}

s32 gb_cpu_extra_read(GbCpuExtra *out) {
  // Parses into the struct and rejects values outside the ranges tested below. The slice may be at
  // most 72, the clocks per tick at double speed; the countdown needs no test, since each 16-bit
  // value is valid.
  out->slice_clocks = (s32)stream_read_u32();
  out->tick_countdown = (u16)stream_read_u16();
  out->irq_recheck = (u8)stream_read_u8();
  out->ei_delay = (u8)stream_read_u8();
  out->div_acc = (s32)stream_read_u32();
  out->tima_acc = (s32)stream_read_u32();
  out->ticks_since_frame = (s32)stream_read_u32();
  // A stall (a DMA) may leave the slice far below zero; the accumulators are
  // worked off a second of ticks at a time, so any non-negative count serves.
  if (stream_failed() || out->slice_clocks < -(1 << 20) || out->slice_clocks > 72 || out->irq_recheck > 1 ||
      out->ei_delay > 1 || out->div_acc < 0 || out->tima_acc < 0 || out->ticks_since_frame < 0 ||
      out->ticks_since_frame > GB_FRAME_OVERDUE_TICKS)
    return -1;
  return 0;
}

// Must come after gb_cpu_state_apply, which would otherwise overwrite the restored delay and
// recheck flags.
void gb_cpu_extra_apply(const GbCpuExtra *in) {
  gb_slice_clocks = in->slice_clocks;
  gb_tick_countdown = in->tick_countdown;
  gb_irq_recheck = in->irq_recheck;
  gb_ei_delay = in->ei_delay;
  timer_div_acc = in->div_acc;
  timer_tima_acc = in->tima_acc;
  gb_ticks_since_frame = in->ticks_since_frame;
}
