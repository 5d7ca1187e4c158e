// Joypad P1 and the serial port. Two running copies exchange 6-byte messages
// {kind, data, stamp}; the stamp (ticks since the sender's previous message)
// lets the receiver answer after the same emulated time has passed.
#include "gb/pad.h"
#include "gb/cpu.h"
#include "gb/mem.h"
#include "gb/sgb.h"
#include "frontend/helpers.h"
#include "frontend/ops.h"
#include "frontend/stream.h"

// Answers P1 reads from the button bytes, collects Super Game Boy packets from the pulses written
// to P1, and runs serial transfers over link_ops. A transfer starts with a write to SC, which
// sends SB to the peer; gb_serial_tick then polls for the answer and moves it into SB, returning 1
// when the byte is complete. A byte the peer sends first is held until gb_link_clock reaches its
// stamp, and only then answered. The link clock restarts at each message sent.
void (*gb_serial_unlinked_hook)(u8 byte);

// One byte per player, a set bit meaning pressed: actions in the low nibble, directions in the
// high one.
static u8 pad_bytes[2];
static u32 selection;
static s32 multiplayer;
static s32 current_player;
// Next bit of the packet, 0-127; 128 means full and waiting for the final release, -1 means no
// packet is open.
static s32 packet_position = -1;
static u8 packet_buffer[16];
static u32 pad_reserved;

static u8 reg_sb, reg_sc, reg_ir;
// Bits of the incoming byte still to shift; 0 means no byte is on its way and the link is polled.
static s32 bit_count;
static u8 incoming;
// Calls of gb_serial_tick left before the next receive; 0 polls on each call.
static s32 wait_counter;
static s32 due_pending;
static s32 due_stamp;
static s32 gb_link_clock;
static s32 serial_mode;   // 0 "Fast", 1 "Accurate"

void gb_pad_set_buttons(u8 player1, u8 player2) {
  pad_bytes[0] = player1;
  pad_bytes[1] = player2;
}

u8 gb_p1_read(u32) {
  if (!multiplayer) current_player = 0;
  u8 pad = pad_bytes[current_player];
  switch (selection) {
    case 0: return 0xCF;
    // P1 is active low: with only bit 0 pressed the low nibble reads $E.
    case 1: return (u8)(0xE0 | (~pad & 0x0F));
    case 2: {
      u8 v = 0xD0;
      if (!(pad & 0x80)) v |= 1;   // right
      if (!(pad & 0x40)) v |= 2;   // left
      if (!(pad & 0x10)) v |= 4;   // up
      if (!(pad & 0x20)) v |= 8;   // down
      return v;
    }
    // With no row selected the low nibble tells which player is up: $F for the first, $0 for the
    // second.
    default: return current_player == 0 ? 0xFF : 0xF0;
  }
}

void gb_p1_write(u32, u32 value) {
  u32 k = (value >> 4) & 3;
  u32 p = selection;
  if (gb_model_flags & GB_MODEL_SGB) {
    // Pulling both lines low opens a packet and discards a partly received one.
    if (k == 0) {
      packet_position = 0;
      mem_fill(packet_buffer, 0, sizeof packet_buffer);
    } else if (k == 3) {
      // The 128th bit moves the position to 128, so the packet is handed over at the following
      // release, not with its last bit.
      if (packet_position >= 128) {
        sgb_packet(packet_buffer);
        packet_position = -1;
      } else if (packet_position >= 0) {
        // A bit counts on release, and its value comes from the row selected just before: 1 gives
        // a one, 2 a zero. Bits fill each byte from the bottom, so position 10 is bit 2 of byte 1.
        if (p == 1) { packet_buffer[packet_position / 8] |= (u8)(1 << (packet_position & 7)); packet_position++; }
        else if (p == 2) { packet_buffer[packet_position / 8] &= (u8)~(1 << (packet_position & 7)); packet_position++; }
      }
      if (multiplayer && p == 1) current_player ^= 1;
    }
  }
  // Stored last, because the code above needs the previous selection to see the transition.
  selection = k;
}

void gb_set_multiplayer(s32 on) { multiplayer = on != 0; }

// --- serial ----------------------------------------------------------------

u8 gb_serial_read(u32 address) {
  if (address == GB_REG_SB_FF01) return reg_sb;
  if (address == GB_REG_SC_FF02) return reg_sc;
  return reg_ir;
}

void gb_serial_write(u32 address, u32 value) {
  if (address == GB_REG_SB_FF01) {
    reg_sb = (u8)value;
  } else if (address == GB_REG_SC_FF02) {
    debug_trace("ff02 = %02X\n", value);
    // Must be stored before gb_serial_send, which looks at bit 7 to decide whether SB or $FF goes
    // out.
    reg_sc = (u8)value;
    if ((value & 0x81) == 0x81) {
      if (!link_ops && gb_serial_unlinked_hook) gb_serial_unlinked_hook(reg_sb);
      gb_serial_send(LINK_GB_TRANSFER);
    }
  } else {
    reg_ir = (u8)(value & 0xFE);
  }
}

void gb_serial_send(s32 kind) {
  const LinkOps *ops = link_ops;
  if (!ops || !ops->send) return;
  if (gb_link_clock >= GB_LINK_CLOCK_LIMIT) gb_link_clock = 1;
  // LINK_GB_ADJUST can push the clock below zero.
  s32 stamp = gb_link_clock < 0 ? 0 : gb_link_clock;   // stamps are sent within 0..limit
  u8 m[GB_LINK_MESSAGE_SIZE] = {(u8)kind, reg_sb, (u8)stamp, (u8)(stamp >> 8), (u8)(stamp >> 16), (u8)(stamp >> 24)};
  // With no transfer running here, the peer gets $FF and the local bit count is cleared.
  if (!(reg_sc & 0x80)) {
    m[1] = 0xFF;
    ops->send(m, GB_LINK_MESSAGE_SIZE);
    bit_count = 0;
    gb_link_clock = 0;
    return;
  }
  // If sending fails, the transfer still finishes, shifting in $FF as if nobody were connected.
  if (ops->send(m, GB_LINK_MESSAGE_SIZE) != 0) {
    bit_count = 8;
    incoming = 0xFF;
  }
  gb_link_clock = 0;
  // The next tick then goes straight to the receive, which in accurate mode may block for the
  // answer.
  wait_counter = 1;
}

void gb_serial_receive(s32 timeout_ms) {
  const LinkOps *ops = link_ops;
  if (!ops || !ops->receive) return;
  u8 buffer[40];
  s32 length = 0;
  if (ops->receive(buffer, (s32)sizeof buffer, &length, timeout_ms) != 0) return;
  // Only whole messages of our own size count; a peer's short or long message is dropped.
  if (length != GB_LINK_MESSAGE_SIZE) return;
  u32 stamp = (u32)buffer[2] | ((u32)buffer[3] << 8) | ((u32)buffer[4] << 16) | ((u32)buffer[5] << 24);
  switch (buffer[0]) {
    case LINK_GB_TRANSFER:
      // An implausible stamp drops the message, since waiting for it could never end: the link
      // clock stops at the limit. The unsigned comparison also catches negative values.
      if (stamp > (u32)GB_LINK_CLOCK_LIMIT) return;
      incoming = buffer[1];
      bit_count = 8;
      wait_counter = 0;
      // The byte is held until as much time has passed here as at the sender; only then does the
      // reply go out.
      due_pending = 1;
      due_stamp = (s32)stamp;
      break;
    case LINK_GB_REPLY:
      if (stamp > (u32)GB_LINK_CLOCK_LIMIT) return;
      incoming = buffer[1];
      bit_count = 8;
      wait_counter = 0;
      // A reply answers our own transfer, so it can be shifted in without waiting for a stamp.
      due_pending = 0;
      break;
    case LINK_GB_ADJUST:
      gb_link_clock -= 3696;
      if (gb_link_clock < -3696) gb_link_clock = -3696;
      wait_counter = 3696;
      break;
    default:
      break;
  }
}

s32 gb_serial_tick(s32 t) {
  gb_link_clock += t;
  if (gb_link_clock > GB_LINK_CLOCK_LIMIT) gb_link_clock = GB_LINK_CLOCK_LIMIT;
  if (bit_count == 0) {
    if (!link_ops) return 0;
    if (wait_counter == 0) {
      gb_serial_receive(0);
      return 0;
    }
    if (--wait_counter > 0) return 0;
    // Fast mode never blocks. Accurate mode waits up to 400 ms when this side started the transfer
    // with its own clock, otherwise 200 ms.
    if (serial_mode == 0) gb_serial_receive(0);
    else gb_serial_receive((reg_sc & 0x81) == 0x81 ? 400 : 200);
    return 0;
  }
  if (due_pending) {
    if (gb_link_clock >= due_stamp) {
      due_pending = 0;
      // Sent while SB still holds the outgoing byte; shifting begins on a later tick.
      gb_serial_send(LINK_GB_REPLY);
    }
  } else if (reg_sc & 0x02) {
    // The fast clock bit delivers the whole byte in one tick.
    reg_sb = incoming;
    bit_count = 0;
  } else {
    for (s32 i = 0; i < t && bit_count > 0; i++) {
      bit_count--;
      // One bit per tick, highest first: SB $12 with incoming $A5 becomes $25 and $4A, and after
      // eight ticks SB is $A5.
      reg_sb = (u8)((reg_sb << 1) | (incoming >> 7));
      incoming = (u8)(incoming << 1);
    }
  }
  if (bit_count > 0) return 0;
  bit_count = 0;
  // Clearing the start bit is how the program sees that the transfer has ended.
  reg_sc &= 0x7F;
  return 1;
}

s32 gb_serial_option_get(s32 id) { return id == 55 ? serial_mode : 0; }
void gb_serial_option_set(s32 id, s32 value) {
  if (id == 55) serial_mode = value ? 1 : 0;
}

s32 gb_pad_init() {
  gb_pad_reset();
  return 0;
}

void gb_pad_reset() {
  // serial_mode is a user option and is not reset here.
  packet_position = -1;
  mem_fill(packet_buffer, 0, sizeof packet_buffer);
  pad_bytes[0] = pad_bytes[1] = 0;
  current_player = 0;
  multiplayer = 0;
  selection = 0;
  pad_reserved = 0;
  reg_sb = reg_sc = 0;
  bit_count = wait_counter = 0;
  due_pending = due_stamp = 0;
  gb_link_clock = 0;
  incoming = 0;
}

s32 gb_pad_state_read(GbPadSection *s) {
  if (stream_expect_tag("GAMEBOY Pad")) return -1;
  s->pad = (u8)stream_read_u8();
  s->selection = stream_read_u32();
  s->reserved = stream_read_u32();
  s->sb = (u8)stream_read_u8();
  s->sc = (u8)stream_read_u8();
  // Only the four row selections that gb_p1_write can produce are accepted.
  if (stream_failed() || s->selection > 3) return -1;
  return 0;
}

void gb_pad_state_apply(const GbPadSection *s) {
  pad_bytes[0] = s->pad;
  selection = s->selection;
  pad_reserved = s->reserved;
  reg_sb = s->sb;
  reg_sc = s->sc;
  // Player 1 is the default for files without the extra section; gb_pad_extra_apply sets the
  // stored player afterwards.
  current_player = 0;
}

s32 gb_pad_state_save() {
  s32 e = stream_write_tag("GAMEBOY Pad");
  e |= stream_write_u8(pad_bytes[0]);
  e |= stream_write_u32(selection);
  e |= stream_write_u32(pad_reserved);
  e |= stream_write_u8(reg_sb);
  e |= stream_write_u8(reg_sc);
  return e ? -1 : 0;
}

s32 gb_pad_extra_save() {
  // Field order must match gb_pad_extra_read. Signed values go out as u32 and are cast back there,
  // so a packet position of -1 survives.
  s32 e = stream_write_u8(pad_bytes[1]);
  e |= stream_write_u8((u32)multiplayer);
  e |= stream_write_u8((u32)current_player);
  e |= stream_write_u32((u32)packet_position);
  e |= stream_write_block(packet_buffer, 16);
  e |= stream_write_u8(reg_ir);
  e |= stream_write_u32((u32)bit_count);
  e |= stream_write_u8(incoming);
  e |= stream_write_u32((u32)wait_counter);
  e |= stream_write_u32((u32)due_pending);
  e |= stream_write_u32((u32)due_stamp);
  e |= stream_write_u32((u32)gb_link_clock);
  return e ? -1 : 0;
}

s32 gb_pad_extra_read(GbPadExtra *out) {
  out->pad2 = (u8)stream_read_u8();
  out->multiplayer = (u8)stream_read_u8();
  out->current_player = (u8)stream_read_u8();
  out->packet_position = (s32)stream_read_u32();
  if (stream_read_block(out->packet, 16)) return -1;
  out->ir = (u8)stream_read_u8();
  out->bit_count = (s32)stream_read_u32();
  out->incoming = (u8)stream_read_u8();
  out->wait_counter = (s32)stream_read_u32();
  out->due_pending = (s32)stream_read_u32();
  out->due_stamp = (s32)stream_read_u32();
  out->link_clock = (s32)stream_read_u32();
  // current_player indexes pad_bytes and packet_position indexes packet_buffer, so a bad file must
  // fail here, before it is applied. Position 128 is legal: it is a full packet not yet handed
  // over.
  if (stream_failed() || out->multiplayer > 1 || out->current_player > 1 || out->packet_position < -1 ||
      out->packet_position > 128 || (u32)out->bit_count > 8 || out->wait_counter < 0 || out->wait_counter > 3696 ||
      (u32)out->due_pending > 1 || (u32)out->due_stamp > (u32)GB_LINK_CLOCK_LIMIT || out->link_clock < 0 ||
      out->link_clock > GB_LINK_CLOCK_LIMIT)
    return -1;
  return 0;
}

void gb_pad_extra_apply(const GbPadExtra *in) {
  pad_bytes[1] = in->pad2;
  multiplayer = in->multiplayer;
  current_player = in->current_player;
  packet_position = in->packet_position;
  mem_copy(packet_buffer, in->packet, 16);
  reg_ir = in->ir;
  bit_count = in->bit_count;
  incoming = in->incoming;
  wait_counter = in->wait_counter;
  due_pending = in->due_pending;
  due_stamp = in->due_stamp;
  gb_link_clock = in->link_clock;
}
