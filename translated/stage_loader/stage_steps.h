// The steps the stage loaders share: the C-library calls on their own
// stream variable, the song read and unscrambled, the picture banks, the two
// files of 128 length-prefixed records (tile rows and spawn schedule), the
// MIDI preset block, the mode switch, the DAC write, the brightest-colour
// scan and the calls without arguments.
//
// A far variable is reached through the DGROUP word the loader names for
// it, or, where a loader names none (word 0), with the far data's paragraph
// as a segment constant.
//
// Where the game's loaders would go on without their data, these steps end
// the run with a message naming the file: a file that does not open, a song
// that does not decode and an allocation that is refused. A short file is
// read as far as it reaches; an empty file of records is named once. Record
// entries with a count of 0 get null pointers.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_family.h"

struct StageCallee {
    uint16_t seg, off;
};

struct StageCall {
    uint16_t seg, off, ret;
};

// What every step needs: the routine's entry (its return segment), the
// program's paragraphs and C library, and the stream variable.
struct StageFiles {
    uint16_t dgroup, far_seg;
    uint16_t crt_seg, fmalloc, fopen, fread, fclose;
    uint16_t stream_word, stream;
};

struct StageEnv {
    RecompAt at;
    StageFiles f;
};

// The song: `bytes` bytes read as one item and unscrambled in place.
struct StageSong {
    uint16_t bytes, name, mode, word, var;
    uint16_t ret_alloc, ret_open, ret_read, ret_close;
    uint16_t poll;  // offset of the unscramble loop's backward jump
};

// One picture bank: its name and the far variable that takes its table.
struct StageBank {
    uint16_t name, var, ret;
};

struct StageBanks {
    StageCallee loader;
    const StageBank *banks;
    uint8_t n;
    uint8_t counted;  // the bank whose item count is kept
    uint16_t count_word, count_var;
};

enum : uint16_t { STAGE_RECORDS = 128, STAGE_PRESET_BYTES = 199 };

// A file of `records` records (128 unless the row says otherwise): a count
// byte n, then `blocks` arrays of n bytes, into a table of entries of
// 1 + 4 x blocks bytes (count, far pointers). A program without the file has
// no blocks.
struct StageRecords {
    uint8_t blocks;
    uint16_t name, mode, word, var;
    uint16_t ret_table, ret_open, ret_count, ret_alloc[3], ret_read[3], ret_close;
    uint16_t poll;
    uint16_t records = STAGE_RECORDS;
};

struct StageMidi {
    uint16_t name, mode, var, ret_open, ret_read, ret_close;
};

// The palette to the DAC, and the brightest colour into the flash colour.
struct StagePalette {
    StageCall dac;
    uint16_t palette_word, palette, flash_word, flash;
    uint16_t poll;  // offset of the scan loop's backward jump
};

// Locals of the loaders' frames: the loop index, the fresh block and the
// running maximum of the scan.
enum : int { STAGE_L_INDEX = -2, STAGE_L_BLOCK = -6, STAGE_L_MAX = -8 };

uint16_t stage_seg(const CpuContext *c, const StageEnv &e, uint16_t word);
void stage_call(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall to);
void stage_graphics(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall setup, uint16_t font);
void stage_song(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageSong &s);
void stage_banks(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageBanks &b);
void stage_records(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageRecords &r);
// The object-type loader with the file's name and the far address of its variable.
void stage_object_types(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall loader, uint16_t name, uint16_t var);
// The loaders' common opening: the graphics set-up with the font, the song,
// the picture banks.
void stage_load_start(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall graphics, uint16_t font,
                      const StageSong &song, const StageBanks &banks);
// The object types, then the table clears in their order (a call without a
// return offset: the program has no such step).
void stage_load_types_and_clears(CpuContext *c, uint8_t *fl, const StageEnv &e, StageCall types, uint16_t name,
                                 uint16_t var, const StageCall (&clears)[4]);
// The MIDI set-up block read whole into its variable; a file that holds less
// is named once (loader_note_short_record).
void stage_midi(CpuContext *c, uint8_t *fl, const StageEnv &e, const StageMidi &m);
void stage_mode13(CpuContext *c, uint8_t *fl);
void stage_dac(CpuContext *c, uint8_t *fl, const StageEnv &e, const StagePalette &p);
void stage_scan(CpuContext *c, uint8_t *fl, const StageEnv &e, const StagePalette &p);
