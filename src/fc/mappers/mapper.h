// The cartridge mappers: bank switching, per-line IRQ counters and register
// blocks of the state file for mapper numbers 0, 1, 2, 3, 4, 6, 9, 16, 17, 19,
// 20 (the Disk System), 21, 22, 23, 24, 25 and 34, dispatched by a switch on fc_mapper_number.
// Installed by the memory map at load and at every soft reset.
#pragma once
#include "frontend/types.h"

// Bank switching: 0, or -1 with nothing changed when the bank does not exist.
s32 fc_prg_16k(s32 slot, s32 bank);      // slot 0 = $8000, 1 = $C000
s32 fc_prg_32k(s32 bank);
s32 fc_prg_8k(s32 slot, s32 bank);       // slot 0-3 = $8000, $A000, $C000, $E000
s32 fc_chr_1k(s32 page, s32 bank);       // pattern page 0-7 or nametable page 8-11 from CHR ROM
s32 fc_chr_4k(s32 slot, s32 bank);       // falls back to the 4 KB bank numbered like the slot
s32 fc_chr_8k(s32 bank);                 // falls back to bank 0; pattern RAM without CHR ROM
s32 fc_chr_ram_8k(s32 bank);             // 8 KB bank (bank AND 3) of pattern RAM
s32 fc_chr_ram_1k(s32 page, s32 bank);   // 1 KB bank (bank AND 31) of pattern RAM
s32 fc_nametable_1k(s32 page, s32 bank); // nametable page 8 + (page AND 3) := nametable RAM KB (bank AND 3)
void fc_set_mirroring(s32 vertical);
void fc_set_screen_mode(s32 mode);       // 1 one-screen, 2 two-screen, 4 four-screen

s32 fc_mapper_install();                 // -1 for an unsupported number
void fc_mapper_write(u16 address, u8 value);
u8 fc_mapper_register_read(u16 address);              // mappers with readable registers at $4018-$7FFF
void fc_mapper_register_write(u16 address, u8 value); // their low-address write routine
s32 fc_mapper_decodes_low_writes();                   // 1 for mappers 6, 16, 17, 19, 20, 34
s32 fc_mapper_line_irq();                // once per line end; nonzero requests the IRQ
s32 fc_mapper_state_save();
s32 fc_mapper_state_load(s32 version);   // into scratch
void fc_mapper_state_apply();

// Register images, exposed for the tests and the expansion sound.
extern u8 n163_sound_ram[128];
extern s32 mmc3_irq_counter;
