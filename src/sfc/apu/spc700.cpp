// SPC700 interpreter over spc_ram. It spends a balance of time units (80 per
// cycle, 6840 per scanline) and is run to each line end and caught up to the
// 65816 whenever the 65816 touches a sound port.
#include "sfc/apu/apu.h"
#include "frontend/stream.h"

// Cycles per opcode; a conditional branch's entry is its cost when not taken.
static const u8 spc_cycle_table[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 18, 5,  // 9
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // B
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 4, 5, 2, 2, 6, 3,   // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // F
};

// Bytes per instruction, opcode included.
static const u8 spc_length_table[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,   // 0
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,   // 1
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,   // 2
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 3,   // 3
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,   // 4
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,   // 5
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,   // 6
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 1,   // 7
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 3,   // 8
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,   // 9
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,   // A
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,   // B
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,   // C
    2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 3, 1,   // D
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 1, 1,   // E
    2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 3, 2, 1, 1, 2, 1,   // F
};

// sfc_apu_map_boot copies these bytes over $FFC0-$FFFF after saving the RAM there in a shadow. The
// size must stay 64, the length that both copies use.
const u8 spc_boot_program[64] = {
    0x20, 0xCD, 0xFF, 0xBD, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0xE8, 0xCC, 0x2E, 0xF4, 0xFD, 0xBA,
    0xF6, 0xDA, 0x00, 0xE4, 0xF4, 0xF8, 0xF5, 0xC4, 0xF4, 0x7D, 0xFD, 0xD0, 0x03, 0x1F, 0x00, 0x00,
    0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0D, 0xE4, 0xF5, 0xD7, 0x00, 0xCB, 0xF4, 0xFC, 0xD0,
    0xF3, 0xAB, 0x01, 0x7E, 0xF4, 0x10, 0xED, 0x2F, 0xD6, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// A scanline of 6840 units is 85.5 cycles; the half cycle is not lost, because the balance carries
// the remainder into the next line.
constexpr s32 SPC_CYCLE_UNITS = 80;

// Filled by spc700_reset. Until then its entries are 0 and running instructions would hardly
// reduce the budget, so a reset has to come before the first run.
static s32 spc_cost_table[256];
// Units the SPC700 still has to run before the end of the current line. It counts down like the
// 65816's own cycle count, so the two can be compared directly, and it goes negative when the last
// instruction ran past the line.
s32 spc_balance;

// Registers. N and Z live in one result byte: Z when it is 0, N its bit 7.
static u16 reg_pc;
// The 8-bit types provide the wrap-around that the instructions rely on. reg_sp is only the low
// byte of a stack address in page 1.
static u8 reg_a, reg_x, reg_y, reg_sp;
// flag_c must be exactly 0 or 1, because additions, rotates and bit moves use it as a number.
// flag_h and flag_v only count as zero or nonzero.
static u8 flag_c, flag_h, flag_v, flag_nz, flag_i;
// Holds 0 or 0x100, the base of the direct page itself, so that dp() can simply add it to an
// offset.
static u16 reg_p;

// The base cost in cycles, without the two extra cycles that spc700_execute charges for a taken
// conditional branch.
s32 spc700_cycles(u8 opcode) { return spc_cycle_table[opcode]; }

// ---------------------------------------------------------------------------
// Memory. Page 0 goes through the I/O routines; the boot area drops writes
// while the boot program is mapped.
static inline u8 rd(u32 address) {
  // A page-0 read can have effects, such as clearing a timer counter, so an instruction should
  // call this once for each byte it really reads. The mask makes indexed addresses wrap: 0xFFFF +
  // 2 reads address 1.
  address &= 0xFFFF;
  return address < 0x100 ? spc700_io_read(address) : spc_ram[address];
}

static inline void wr(u32 address, u8 value) {
  address &= 0xFFFF;
  // Dropping these writes keeps the mapped boot program intact. The RAM beneath lives in the
  // shadow copy meanwhile and returns unchanged when the program is unmapped.
  if (address < 0x100) spc700_io_write(address, value);
  else if (address < 0xFFC0 || spc_boot_unmapped) spc_ram[address] = value;
}

// Words, pointers and vectors are two plain RAM bytes (no I/O, no page wrap).
static inline u32 rd_word(u32 address) {
  // A direct-page pointer at 0xFF takes its high byte from 0x100, and one at 0xFFFF takes it from
  // address 0.
  return spc_ram[address & 0xFFFF] | (spc_ram[(address + 1) & 0xFFFF] << 8);
}

// Operands are counted back from reg_pc, which already points past the instruction: op8(1) is the
// last byte and op8(2) the one before it. It therefore has to be called before an instruction
// changes reg_pc.
static inline u8 op8(u32 back) { return spc_ram[(u32)(reg_pc - back) & 0xFFFF]; }
// The low byte comes first in memory, so it is the one further back.
static inline u32 op16() { return op8(2) | (op8(1) << 8); }

static inline void push(u8 value) {
  // Stores first and decrements after, so reg_sp names the next free byte. With reg_sp at 0 the
  // byte goes to 0x100 and the pointer wraps to 0xFF, staying inside page 1.
  spc_ram[0x100 + reg_sp] = value;
  reg_sp--;
}
static inline u8 pull() {
  // The mirror of push: the pointer moves up to the last byte stored before it is read.
  reg_sp++;
  return spc_ram[0x100 + reg_sp];
}

static inline u8 pack_psw() {
  // flag_c already sits in bit 0 and N is already bit 7 of flag_nz, so both go in unshifted; the
  // other flags are turned into their bits.
  return (u8)(flag_c | (flag_nz == 0 ? 0x02 : 0) | (flag_h ? 0x08 : 0) | (reg_p ? 0x20 : 0) | (flag_v ? 0x40 : 0) |
              (flag_nz & 0x80));
}
static inline void unpack_psw(u8 psw) {
  flag_c = psw & 1;
  flag_h = psw & 0x08;
  reg_p = (psw & 0x20) ? 0x100 : 0;
  flag_v = psw & 0x40;
  // Builds a result byte that shows the wanted N and Z. With both clear it is 2, nonzero with bit
  // 7 clear. With both set it is 0x80, so N survives and Z does not, since one byte cannot express
  // the pair.
  flag_nz = (u8)((psw & 0x80) | ((psw & 0x02) ? 0 : 2));
}

// Direct-page addresses wrap inside the page.
static inline u32 dp(u32 offset) { return reg_p + (offset & 0xFF); }
// Folds a 16-bit result into the one-byte form: bit 15 lands in bit 7, and a nonzero low byte sets
// bit 0. So 0x0001 gives 1, 0x8000 gives 0x80, and only 0x0000 gives 0.
static inline void set_nz16(u32 value) { flag_nz = (u8)((value >> 8) | ((value & 0xFF) ? 1 : 0)); }

// ---------------------------------------------------------------------------
// Arithmetic.
static inline u8 alu_adc(u8 a, u8 b) {
  // The sum is kept wider than a byte so that the carry can be read from it. For 0x7F + 0x01 the
  // result 0x80 sets V, because two positive operands gave a negative one, and H, because bit 3
  // carried into bit 4, while C stays 0.
  u32 t = a + b + flag_c;
  flag_v = (u8)(~(a ^ b) & (a ^ t) & 0x80);
  flag_h = (u8)((a ^ b ^ t) & 0x10);
  flag_c = t > 0xFF;
  flag_nz = (u8)t;
  return (u8)t;
}
// Subtracts by adding the complement, so C means "no borrow" both going in and coming out. 5 - 3
// with C set is 5 + 0xFC + 1 = 0x102: result 2, carry 1.
static inline u8 alu_sbc(u8 a, u8 b) { return alu_adc(a, (u8)~b); }
// Unlike a subtraction it ignores the incoming carry and leaves V and H alone.
static inline void alu_cmp(u8 a, u8 b) {
  flag_c = a >= b;
  flag_nz = (u8)(a - b);
}

// The ALU rows 0-B share eight addressing modes; `kind` picks the operation.
enum { ALU_OR, ALU_AND, ALU_EOR, ALU_CMP, ALU_ADC, ALU_SBC };
static inline u8 alu(s32 kind, u8 a, u8 b) {
  switch (kind) {
    case ALU_OR: flag_nz = a | b; return flag_nz;
    case ALU_AND: flag_nz = a & b; return flag_nz;
    case ALU_EOR: flag_nz = a ^ b; return flag_nz;
    // Returning the first operand lets the register forms assign the result to A for every kind
    // without a compare changing it.
    case ALU_CMP: alu_cmp(a, b); return a;
    case ALU_ADC: return alu_adc(a, b);
    default: return alu_sbc(a, b);
  }
}

enum { SHIFT_ASL, SHIFT_ROL, SHIFT_LSR, SHIFT_ROR, STEP_DEC, STEP_INC };
// Shared by the memory and register forms. INC and DEC go through here as well, but change only N
// and Z.
static inline u8 shift(s32 kind, u8 value) {
  u8 r;
  switch (kind) {
    case SHIFT_ASL: flag_c = value >> 7; r = (u8)(value << 1); break;
    // The old carry must enter the result before it is replaced by the bit shifted out: 0x80 with
    // C set becomes 0x01 with C still set.
    case SHIFT_ROL: r = (u8)((value << 1) | flag_c); flag_c = value >> 7; break;
    case SHIFT_LSR: flag_c = value & 1; r = value >> 1; break;
    case SHIFT_ROR: r = (u8)((value >> 1) | (flag_c << 7)); flag_c = value & 1; break;
    case STEP_DEC: r = (u8)(value - 1); break;
    default: r = (u8)(value + 1); break;
  }
  flag_nz = r;
  return r;
}

// ---------------------------------------------------------------------------
void spc700_reset() {
  for (s32 i = 0; i < 256; i++) spc_cost_table[i] = spc_cycle_table[i] * SPC_CYCLE_UNITS;
  reg_a = reg_x = reg_y = 0;
  flag_c = flag_h = flag_v = flag_i = 0;
  reg_p = 0;
  flag_nz = 0;
  // With an empty balance the first spc700_run_line executes nothing and only grants the first
  // line's units.
  spc_balance = 0;
  reg_pc = 0xFFC0;
  reg_sp = 0xFF;
}

void spc700_set_registers(u32 pc, u32 a, u32 x, u32 y, u32 sp, u32 psw) {
  reg_pc = (u16)pc;
  reg_a = (u8)a;
  reg_x = (u8)x;
  reg_y = (u8)y;
  reg_sp = (u8)sp;
  // This does not touch flag_i, which is why that flag is set separately below.
  unpack_psw((u8)psw);
  flag_i = (u8)(psw & 0x10);
}

// Hands out the internal forms: nz is the shared result byte and p is 0 or 0x100. spc700_get_psw
// gives the packed byte instead.
void spc700_get_registers(Spc700Registers *out) {
  out->pc = reg_pc;
  out->a = reg_a;
  out->x = reg_x;
  out->y = reg_y;
  out->sp = reg_sp;
  out->c = flag_c;
  out->h = flag_h;
  out->v = flag_v;
  out->nz = flag_nz;
  out->i = flag_i;
  out->p = reg_p;
}

u8 spc700_get_psw() { return pack_psw(); }

// Field order and widths form the saved layout, and spc700_state_load must read them in the same
// sequence; note that reg_p sits between H and V.
void spc700_state_save() {
  stream_write_u16(reg_pc);
  stream_write_u8(reg_a);
  stream_write_u8(reg_x);
  stream_write_u8(reg_y);
  stream_write_u8(reg_sp);
  stream_write_u8(flag_c);
  stream_write_u8(flag_h);
  stream_write_u16(reg_p);
  stream_write_u8(flag_v);
  stream_write_u8(flag_nz);
  stream_write_u8(flag_i);
  stream_write_u32((u32)spc_balance);
}

void spc700_state_load() {
  reg_pc = (u16)stream_read_u16();
  reg_a = (u8)stream_read_u8();
  reg_x = (u8)stream_read_u8();
  reg_y = (u8)stream_read_u8();
  reg_sp = (u8)stream_read_u8();
  // Brought back to 0 or 1 because later arithmetic adds and shifts it. reg_p is likewise forced
  // to one of its two page bases.
  flag_c = stream_read_u8() ? 1 : 0;
  flag_h = (u8)stream_read_u8();
  reg_p = stream_read_u16() ? 0x100 : 0;
  flag_v = (u8)stream_read_u8();
  flag_nz = (u8)stream_read_u8();
  flag_i = (u8)stream_read_u8();
  s32 balance = (s32)stream_read_u32();
  // A balance beyond two lines either way cannot come from a real run.
  if (balance > 2 * sfc_line_cycles || balance < -2 * sfc_line_cycles) balance = 0;
  spc_balance = balance;
}

void spc700_run_line() {
  // The last instruction usually overshoots. If 160 units too many were spent, left is -160 and
  // the next line gets 6680.
  s32 left = spc700_execute(spc_balance);
  spc_balance = left + sfc_line_cycles;
}

void spc700_catch_up() {
  s32 cpu_left = cpu65816_get_cycles();
  // Already level with the 65816 or past it, so there is nothing to run.
  if (spc_balance <= cpu_left) return;
  // With 5000 units left here and 3000 on the 65816, 2000 are run. An overshoot of 100 then leaves
  // 2900, so the excess is paid back by later runs.
  spc_balance = cpu_left + spc700_execute(spc_balance - cpu_left);
}

// ---------------------------------------------------------------------------
s32 spc700_execute(s32 budget) {
  // Returning the budget unchanged keeps the callers' sums right when nothing was run.
  if (budget <= 0 || !spc_ram) return budget;
  do {
    const u8 opcode = spc_ram[reg_pc];
    // Advancing before execution gives op8 its reference point, makes branch offsets relative to
    // the next instruction, and leaves the return address ready for calls.
    reg_pc = (u16)(reg_pc + spc_length_table[opcode]);
    budget -= spc_cost_table[opcode];

// A taken branch adds its offset (the last operand byte) and two cycles.
#define BRANCH_IF(cond)                                  \
  if (cond) {                                            \
    reg_pc = (u16)(reg_pc + (s8)op8(1));                 \
    budget -= 2 * SPC_CYCLE_UNITS;                       \
  }

// The ALU rows: OR 0/1, AND 2/3, EOR 4/5, CMP 6/7, ADC 8/9, SBC A/B.
#define ALU_ROWS(base, kind)                                                            \
  case base + 0x04: reg_a = alu(kind, reg_a, rd(dp(op8(1)))); break;                   \
  case base + 0x05: reg_a = alu(kind, reg_a, rd(op16())); break;                       \
  case base + 0x06: reg_a = alu(kind, reg_a, rd(dp(reg_x))); break;                    \
  case base + 0x07: reg_a = alu(kind, reg_a, rd(rd_word(dp(op8(1) + reg_x)))); break;  \
  case base + 0x08: reg_a = alu(kind, reg_a, op8(1)); break;                           \
  case base + 0x09: {                                                                  \
    u32 d = dp(op8(1));                                                                \
    u8 r = alu(kind, rd(d), rd(dp(op8(2))));                                           \
    if (kind != ALU_CMP) wr(d, r);                                                     \
    break;                                                                             \
  }                                                                                    \
  case base + 0x14: reg_a = alu(kind, reg_a, rd(dp(op8(1) + reg_x))); break;           \
  case base + 0x15: reg_a = alu(kind, reg_a, rd(op16() + reg_x)); break;               \
  case base + 0x16: reg_a = alu(kind, reg_a, rd(op16() + reg_y)); break;               \
  case base + 0x17: reg_a = alu(kind, reg_a, rd(rd_word(dp(op8(1))) + reg_y)); break;  \
  case base + 0x18: {                                                                  \
    u32 d = dp(op8(1));                                                                \
    u8 r = alu(kind, rd(d), op8(2));                                                   \
    if (kind != ALU_CMP) wr(d, r);                                                     \
    break;                                                                             \
  }                                                                                    \
  case base + 0x19: {                                                                  \
    u32 d = dp(reg_x);                                                                 \
    u8 r = alu(kind, rd(d), rd(dp(reg_y)));                                            \
    if (kind != ALU_CMP) wr(d, r);                                                     \
    break;                                                                             \
  }

// Shifts and INC/DEC on dp, dp+X and !abs.
#define RMW_ROWS(dp_op, dpx_op, abs_op, kind)                  \
  case dp_op: {                                                \
    u32 d = dp(op8(1));                                        \
    wr(d, shift(kind, rd(d)));                                 \
    break;                                                     \
  }                                                            \
  case dpx_op: {                                               \
    u32 d = dp(op8(1) + reg_x);                                \
    wr(d, shift(kind, rd(d)));                                 \
    break;                                                     \
  }                                                            \
  case abs_op: {                                               \
    u32 d = op16();                                            \
    wr(d, shift(kind, rd(d)));                                 \
    break;                                                     \
  }

    switch (opcode) {
      // Each of these lines covers columns 4 to 9 of two opcode rows. Forms with a memory
      // destination skip the write for CMP, so comparing an I/O register never triggers its write
      // effects.
      ALU_ROWS(0x00, ALU_OR)
      ALU_ROWS(0x20, ALU_AND)
      ALU_ROWS(0x40, ALU_EOR)
      ALU_ROWS(0x60, ALU_CMP)
      ALU_ROWS(0x80, ALU_ADC)
      ALU_ROWS(0xA0, ALU_SBC)

      RMW_ROWS(0x0B, 0x1B, 0x0C, SHIFT_ASL)
      RMW_ROWS(0x2B, 0x3B, 0x2C, SHIFT_ROL)
      RMW_ROWS(0x4B, 0x5B, 0x4C, SHIFT_LSR)
      RMW_ROWS(0x6B, 0x7B, 0x6C, SHIFT_ROR)
      RMW_ROWS(0x8B, 0x9B, 0x8C, STEP_DEC)
      RMW_ROWS(0xAB, 0xBB, 0xAC, STEP_INC)

      // Column 0: flags and branches.
      case 0x00: break;                                   // NOP
      // The offset is signed and counts from the next instruction: 0xFE on this two-byte branch
      // returns to the branch itself.
      case 0x10: BRANCH_IF(!(flag_nz & 0x80)) break;      // BPL
      case 0x20: reg_p = 0; break;                        // CLRP
      case 0x30: BRANCH_IF(flag_nz & 0x80) break;         // BMI
      case 0x40: reg_p = 0x100; break;                    // SETP
      case 0x50: BRANCH_IF(!flag_v) break;                // BVC
      case 0x60: flag_c = 0; break;                       // CLRC
      case 0x70: BRANCH_IF(flag_v) break;                 // BVS
      case 0x80: flag_c = 1; break;                       // SETC
      case 0x90: BRANCH_IF(!flag_c) break;                // BCC
      case 0xA0: flag_i = 1; break;                       // EI
      case 0xB0: BRANCH_IF(flag_c) break;                 // BCS
      case 0xC0: flag_i = 0; break;                       // DI
      case 0xD0: BRANCH_IF(flag_nz != 0) break;           // BNE
      case 0xE0: flag_v = 0; flag_h = 0; break;           // CLRV
      case 0xF0: BRANCH_IF(flag_nz == 0) break;           // BEQ

      // Column 1: TCALL n through $FFDE - 2n.
      case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
      case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1:
        // The high byte goes first so that RET pulls the low byte first. Opcode 0x31 is TCALL 3
        // and takes its target from $FFD8.
        push((u8)(reg_pc >> 8));
        push((u8)reg_pc);
        reg_pc = (u16)rd_word(0xFFDE - 2 * (opcode >> 4));
        break;

      // Column 2: SET1 / CLR1 dp.bit.
      case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2: {
        u32 d = dp(op8(1));
        // The bit number is the top three bits of the opcode: 0x62 sets bit 3, mask 0x08. On ports
        // $F4-$F7 the read sees the incoming value while the write goes to the output latch. The
        // flags stay as they are.
        wr(d, (u8)(rd(d) | (1 << (opcode >> 5))));
        break;
      }
      case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
        u32 d = dp(op8(1));
        wr(d, (u8)(rd(d) & ~(1 << (opcode >> 5))));
        break;
      }

      // Column 3: BBS / BBC dp.bit, rel.
      case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3:
        // The direct-page byte comes before the offset, so it is op8(2). The byte is read even if
        // the branch is not taken, which clears a timer counter tested this way.
        BRANCH_IF(rd(dp(op8(2))) & (1 << (opcode >> 5))) break;
      case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3:
        BRANCH_IF(!(rd(dp(op8(2))) & (1 << (opcode >> 5)))) break;

      // Rows C-F, columns 4-9: moves.
      case 0xC4: wr(dp(op8(1)), reg_a); break;
      case 0xC5: wr(op16(), reg_a); break;
      case 0xC6: wr(dp(reg_x), reg_a); break;
      // X is added to the pointer's location and wraps within the page: offset 0x10 with X 0xF8
      // uses the pointer at offset 0x08.
      case 0xC7: wr(rd_word(dp(op8(1) + reg_x)), reg_a); break;
      case 0xC8: alu_cmp(reg_x, op8(1)); break;
      case 0xC9: wr(op16(), reg_x); break;
      case 0xD4: wr(dp(op8(1) + reg_x), reg_a); break;
      case 0xD5: wr(op16() + reg_x, reg_a); break;
      case 0xD6: wr(op16() + reg_y, reg_a); break;
      // Here the pointer is fetched first and Y is added to its value, so the sum can cross pages.
      case 0xD7: wr(rd_word(dp(op8(1))) + reg_y, reg_a); break;
      case 0xD8: wr(dp(op8(1)), reg_x); break;
      case 0xD9: wr(dp(op8(1) + reg_y), reg_x); break;
      // Both targets are bytes, so the value loaded into A is at once the N and Z state; the other
      // loads use the same form.
      case 0xE4: flag_nz = reg_a = rd(dp(op8(1))); break;
      case 0xE5: flag_nz = reg_a = rd(op16()); break;
      case 0xE6: flag_nz = reg_a = rd(dp(reg_x)); break;
      case 0xE7: flag_nz = reg_a = rd(rd_word(dp(op8(1) + reg_x))); break;
      case 0xE8: flag_nz = reg_a = op8(1); break;
      case 0xE9: flag_nz = reg_x = rd(op16()); break;
      case 0xF4: flag_nz = reg_a = rd(dp(op8(1) + reg_x)); break;
      case 0xF5: flag_nz = reg_a = rd(op16() + reg_x); break;
      case 0xF6: flag_nz = reg_a = rd(op16() + reg_y); break;
      case 0xF7: flag_nz = reg_a = rd(rd_word(dp(op8(1))) + reg_y); break;
      case 0xF8: flag_nz = reg_x = rd(dp(op8(1))); break;
      case 0xF9: flag_nz = reg_x = rd(dp(op8(1) + reg_y)); break;

      // Column A: bit operations on a 13-bit address, word operations.
      case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: case 0xCA: case 0xEA: {
        u32 word = op16();
        // Operand 0x6123 splits into address 0x0123 and bit 3.
        u32 address = word & 0x1FFF;
        u32 bit = word >> 13;
        u8 value = rd(address);
        // Reduced to 0 or 1 so that XOR with 1 inverts it and the carry stays within its two
        // values.
        u8 mem = (value >> bit) & 1;
        switch (opcode) {
          case 0x0A: flag_c |= mem; break;                        // OR1 C,m.b
          case 0x2A: flag_c |= mem ^ 1; break;                    // OR1 C,/m.b
          case 0x4A: flag_c &= mem; break;                        // AND1 C,m.b
          case 0x6A: flag_c &= mem ^ 1; break;                    // AND1 C,/m.b
          case 0x8A: flag_c ^= mem; break;                        // EOR1 C,m.b
          case 0xAA: flag_c = mem; break;                         // MOV1 C,m.b
          case 0xCA:                                              // MOV1 m.b,C
            // Clears the chosen bit and then puts the carry in its place, leaving the other seven
            // bits as read.
            wr(address, (u8)((value & ~(1 << bit)) | (flag_c << bit)));
            break;
          default: wr(address, (u8)(value ^ (1 << bit))); break;  // NOT1 m.b
        }
        break;
      }
      case 0x1A: case 0x3A: {                                     // DECW / INCW dp
        u32 d = dp(op8(1));
        // Adding 0xFFFF is the decrement modulo 65536: 0x0000 becomes 0xFFFF and 0x0001 becomes
        // 0x0000.
        u32 w = (rd_word(d) + (opcode == 0x3A ? 1 : 0xFFFF)) & 0xFFFF;
        wr(d, (u8)w);
        wr(d + 1, (u8)(w >> 8));
        set_nz16(w);
        break;
      }
      case 0x5A: {                                                // CMPW YA,dp
        u32 ya = (reg_y << 8) | reg_a;
        u32 w = rd_word(dp(op8(1)));
        // The carry again means "no borrow", as in the byte compare.
        flag_c = ya >= w;
        set_nz16((ya - w) & 0xFFFF);
        break;
      }
      case 0x7A: case 0x9A: {                                     // ADDW / SUBW YA,dp
        u32 ya = (reg_y << 8) | reg_a;
        u32 w = rd_word(dp(op8(1)));
        // SUBW adds NOT word + 1, so both take their carry from bit 16.
        u32 addend = opcode == 0x9A ? (~w & 0xFFFF) : w;
        // The incoming carry plays no part. SUBW of 0x0001 from 0x1000 is 0x1000 + 0xFFFE + 1 =
        // 0x10FFF: result 0x0FFF with carry 1.
        u32 r = ya + addend + (opcode == 0x9A ? 1 : 0);
        flag_c = (r >> 16) & 1;
        // Overflow is the byte rule applied to bit 15: both addends share a sign that the result
        // lacks. It must be taken before ya's parts are replaced.
        flag_v = (u8)((~(ya ^ addend) & (ya ^ r) & 0x8000) ? 1 : 0);
        r &= 0xFFFF;
        reg_a = (u8)r;
        reg_y = (u8)(r >> 8);
        set_nz16(r);
        break;
      }
      case 0xBA: {                                                // MOVW YA,dp
        u32 w = rd_word(dp(op8(1)));
        reg_a = (u8)w;
        reg_y = (u8)(w >> 8);
        set_nz16(w);
        break;
      }
      case 0xDA: {                                                // MOVW dp,YA
        u32 d = dp(op8(1));
        wr(d, reg_a);
        wr(d + 1, reg_y);
        break;
      }
      // The source address is the first operand byte and the destination the second, hence the
      // reversed indexes.
      case 0xFA: wr(dp(op8(1)), rd(dp(op8(2)))); break;          // MOV dd,ss

      // Column B, rows C-F: Y moves.
      case 0xCB: wr(dp(op8(1)), reg_y); break;
      case 0xDB: wr(dp(op8(1) + reg_x), reg_y); break;
      case 0xEB: flag_nz = reg_y = rd(dp(op8(1))); break;
      case 0xFB: flag_nz = reg_y = rd(dp(op8(1) + reg_x)); break;

      // Column C: accumulator shifts, register steps, Y moves.
      case 0x1C: reg_a = shift(SHIFT_ASL, reg_a); break;
      case 0x3C: reg_a = shift(SHIFT_ROL, reg_a); break;
      case 0x5C: reg_a = shift(SHIFT_LSR, reg_a); break;
      case 0x7C: reg_a = shift(SHIFT_ROR, reg_a); break;
      case 0x9C: reg_a = shift(STEP_DEC, reg_a); break;
      case 0xBC: reg_a = shift(STEP_INC, reg_a); break;
      case 0xCC: wr(op16(), reg_y); break;
      case 0xDC: reg_y = shift(STEP_DEC, reg_y); break;
      case 0xEC: flag_nz = reg_y = rd(op16()); break;
      case 0xFC: reg_y = shift(STEP_INC, reg_y); break;

      // Column D: stack, transfers.
      case 0x0D: push(pack_psw()); break;
      case 0x1D: reg_x = shift(STEP_DEC, reg_x); break;
      case 0x2D: push(reg_a); break;
      case 0x3D: reg_x = shift(STEP_INC, reg_x); break;
      case 0x4D: push(reg_x); break;
      case 0x5D: flag_nz = reg_x = reg_a; break;
      case 0x6D: push(reg_y); break;
      case 0x7D: flag_nz = reg_a = reg_x; break;
      case 0x8D: flag_nz = reg_y = op8(1); break;
      // Copying the stack pointer to X sets N and Z; the opposite copy at 0xBD does not.
      case 0x9D: flag_nz = reg_x = reg_sp; break;
      case 0xAD: alu_cmp(reg_y, op8(1)); break;
      case 0xBD: reg_sp = reg_x; break;
      case 0xCD: flag_nz = reg_x = op8(1); break;
      case 0xDD: flag_nz = reg_a = reg_y; break;
      // Works as an inversion only because flag_c is kept at 0 or 1.
      case 0xED: flag_c ^= 1; break;
      case 0xFD: flag_nz = reg_y = reg_a; break;

      // Column E.
      case 0x0E: case 0x4E: {                                     // TSET1 / TCLR1 !abs
        u32 address = op16();
        u8 value = rd(address);
        flag_nz = reg_a & value;
        // TSET1 adds A's bits to the byte and TCLR1 removes them: 0xF0 with A 0x30 is cleared to
        // 0xC0.
        wr(address, opcode == 0x0E ? (u8)(value | reg_a) : (u8)(value & ~reg_a));
        break;
      }
      case 0x1E: alu_cmp(reg_x, rd(op16())); break;
      case 0x3E: alu_cmp(reg_x, rd(dp(op8(1)))); break;
      case 0x5E: alu_cmp(reg_y, rd(op16())); break;
      case 0x7E: alu_cmp(reg_y, rd(dp(op8(1)))); break;
      // The comparison is made without alu_cmp, so the flags survive it.
      case 0x2E: BRANCH_IF(reg_a != rd(dp(op8(2)))) break;        // CBNE dp,rel
      case 0xDE: BRANCH_IF(reg_a != rd(dp(op8(2) + reg_x))) break; // CBNE dp+X,rel
      case 0x6E: {                                                // DBNZ dp,rel
        u32 d = dp(op8(2));
        // Computed without shift() because this loop instruction leaves the flags alone. A counter
        // of 0 becomes 0xFF and branches, giving 256 passes.
        u8 value = (u8)(rd(d) - 1);
        wr(d, value);
        BRANCH_IF(value != 0)
        break;
      }
      case 0xFE: reg_y--; BRANCH_IF(reg_y != 0) break;           // DBNZ Y,rel
      case 0x8E: unpack_psw(pull()); break;
      // Pulling a register changes no flags, unlike loading one.
      case 0xAE: reg_a = pull(); break;
      case 0xCE: reg_x = pull(); break;
      case 0xEE: reg_y = pull(); break;
      case 0x9E: {                                                // DIV YA,X
        // Checked first because a C++ division by zero is undefined; this case gets a fixed result
        // and sets V.
        if (reg_x == 0) {
          reg_a = reg_y = 0xFF;
          flag_v = 1;
        } else {
          u32 ya = (reg_y << 8) | reg_a;
          // For example, YA 0x0107 (263) divided by X 10 leaves 26 in A and 3 in Y. ya holds a
          // copy, so replacing A does not disturb the remainder.
          reg_a = (u8)(ya / reg_x);
          reg_y = (u8)(ya % reg_x);
          flag_v = 0;
        }
        flag_nz = reg_a;
        break;
      }
      case 0xBE:                                                  // DAS
        // Decimal adjust after a subtraction: the high digit first, on the
        // carry (no borrow) as it stands, then the low digit.
        if (!flag_c || reg_a > 0x99) {
          reg_a = (u8)(reg_a - 0x60);
          flag_c = 0;
        }
        // 0x42 - 0x15 leaves 0x2D with C set and H clear; the high digit stays and subtracting 6
        // gives 0x27.
        if (!flag_h || (reg_a & 0x0F) > 9) reg_a = (u8)(reg_a - 6);
        flag_nz = reg_a;
        break;

      // Column F: control flow and the rest.
      case 0x0F:                                                  // BRK
        // The return address and then the flags are pushed, the reverse of the order in which RETI
        // pulls them.
        push((u8)(reg_pc >> 8));
        push((u8)reg_pc);
        push(pack_psw());
        flag_i = 1;
        reg_pc = (u16)rd_word(0xFFE0);
        break;
      // X is a byte offset into a table of two-byte pointers, so consecutive entries are two
      // apart.
      case 0x1F: reg_pc = (u16)rd_word((op16() + reg_x) & 0xFFFF); break;   // JMP [!abs+X]
      // Charges nothing extra, because the cycle table already holds the full cost of this
      // unconditional branch.
      case 0x2F: reg_pc = (u16)(reg_pc + (s8)op8(1)); break;      // BRA
      case 0x3F: {                                                // CALL !abs
        // The operand is read before the pushes, which could overwrite it if the code itself runs
        // in the stack page.
        u32 target = op16();
        push((u8)(reg_pc >> 8));
        push((u8)reg_pc);
        reg_pc = (u16)target;
        break;
      }
      case 0x4F: {                                                // PCALL up
        // The one-byte operand selects a target within $FF00-$FFFF.
        u32 target = 0xFF00 + op8(1);
        push((u8)(reg_pc >> 8));
        push((u8)reg_pc);
        reg_pc = (u16)target;
        break;
      }
      case 0x5F: reg_pc = (u16)op16(); break;                     // JMP !abs
      case 0x6F: {                                                // RET
        // The two pulls stand in separate statements because C++ does not fix the order of two
        // calls inside one expression.
        u32 low = pull();
        reg_pc = (u16)(low | (pull() << 8));
        break;
      }
      case 0x7F: {                                                // RETI
        // The flags were pushed last, so they come off before the return address.
        unpack_psw(pull());
        u32 low = pull();
        reg_pc = (u16)(low | (pull() << 8));
        break;
      }
      // The immediate is the first operand byte and the address the second.
      case 0x8F: wr(dp(op8(1)), op8(2)); break;                   // MOV dp,#imm
      case 0x9F: flag_nz = reg_a = (u8)((reg_a >> 4) | (reg_a << 4)); break;   // XCN
      // X steps after the access and wraps from 0xFF to 0 within the page; the step does not
      // affect the flags.
      case 0xAF: wr(dp(reg_x), reg_a); reg_x++; break;           // MOV (X)+,A
      case 0xBF: flag_nz = reg_a = rd(dp(reg_x)); reg_x++; break; // MOV A,(X)+
      case 0xCF: {                                                // MUL YA
        // The product is held in full before either factor is replaced: 0x12 times 0x34 is 0x03A8,
        // so A gets 0xA8 and Y 0x03.
        u32 r = (u32)reg_y * reg_a;
        reg_a = (u8)r;
        reg_y = (u8)(r >> 8);
        set_nz16(r);
        break;
      }
      case 0xDF:                                                  // DAA
        if (flag_c || reg_a > 0x99) {
          // The high digit is tested on the unadjusted value, which is why the limit is 0x99
          // rather than 0x9F: 0x9A becomes 0xFA with C set, and the low-digit step then gives
          // 0x00, decimal 100.
          reg_a = (u8)(reg_a + 0x60);
          flag_c = 1;
        }
        if (flag_h || (reg_a & 0x0F) > 9) reg_a = (u8)(reg_a + 6);
        flag_nz = reg_a;
        break;
      case 0xEF: case 0xFF: break;                                // SLEEP, STOP: no halt
    }
#undef BRANCH_IF
#undef ALU_ROWS
#undef RMW_ROWS
  } while (budget >= 0);
  // After a run this is negative, since an instruction still starts at a budget of 0. The
  // costliest one is 18 cycles, so the debt is at most 1440 units.
  return budget;
}
