// DOS program loading: the MZ image at the load segment with its relocations,
// the program segment prefix with the command tail, and the runner's steps
// around it (finding the unpacked program, clearing the program's memory,
// building the tail, retargeting the dialogue pointers to English texts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/program_tables.h"

constexpr uint16_t DO2_LOAD_SEG = 0x0800;
constexpr uint32_t MZ_PROGRAM_MEM_START = 0x7F00;  // PSP of a program loaded at 0800h
constexpr uint32_t MZ_PROGRAM_MEM_END = 0xA0000;   // video memory: programs end below it
constexpr uint16_t MZ_MEM_TOP_SEG = 0xA000;
// Largest executable read into a host buffer: an image fills at most the
// 608 KiB up to video memory; a file far bigger than that is refused before
// any allocation.
constexpr uint32_t MZ_FILE_MAX = 0x200000;
constexpr int MZ_TAIL_MAX = 128;  // command tail buffer: at most 127 characters
constexpr int MZ_PSP_TAIL_MAX = 126;

// What loading a program reports.
struct MzLoadInfo {
    uint16_t psp_seg;      // load segment - 10h
    uint16_t load_seg;
    uint16_t cs;           // header CS + load segment
    uint16_t ip;
    uint16_t ss;           // header SS + load segment
    uint16_t sp;
    uint32_t image_size;   // bytes of the load image
    uint16_t reloc_count;
    uint16_t heap_start;   // first paragraph free for the DOS heap
};

// Loads the MZ file at `path` with its image at `load_seg`, applies the
// relocations, writes the PSP with `tail` (NULL allowed), fills `info` when
// given and sets g_load_seg. 0, or -1 after printing why. Writes `ram`
// directly: this is the DOS loader's work, not the guest's.
int mz_load(const char *path, uint16_t load_seg, const char *tail, MzLoadInfo *info);

// The first paragraph above the program's BSS and stack as its module row
// gives them (DGROUP + the greater of BSS end and stack end, a part paragraph
// counting whole), at `load_seg`.
uint16_t do2_program_end_seg(const ModuleInfo *m, uint16_t load_seg);

// The heap start of a loaded program: the header's, raised to the end of its
// BSS and stack, so that the DOS heap never hands out the program's own
// variables or stack.
uint16_t do2_heap_start(const MzLoadInfo *info, const ModuleInfo *m);

// Finds the unpacked executable of a normalised program name:
// "<game folder>/unpacked/<NAME>.EXE", else "work/pristine/<NAME>.EXE".
// 0 with the path in `out` (DOS_PATH_MAX bytes hold any), -1 when neither
// opens (`out` then holds the game folder's path that was looked for, and
// errno the cause of its open, as the host gave it), or -2
// after a line naming the game folder when its program's path does not fit
// `out_size` (no other folder's program is tried then; `out` is untouched).
int do2_program_path(const char *norm_name, char *out, size_t out_size);
// Whether do2_program_path would find the program, saying nothing unless
// its file is there but could not be opened (a line with the path and the
// cause: the fresh start that asks writes no game state for it).
int do2_program_found(const char *norm_name);
// Whether the program's file in its second place, "work/pristine/<NAME>.EXE"
// under the working folder, opens; says nothing and leaves errno alone.
bool do2_program_in_second_place(const char *norm_name);

// The command tail of arguments 1 to argc - 1: one blank before each, ending
// before the first argument that would make it longer than 127 characters.
void do2_command_tail(int argc, const char *const *argv, char out[MZ_TAIL_MAX]);

// Zeroes linear 7F00h up to A0000h (PSP, image, BSS, stack and heap area).
void do2_clear_program_memory();

// Whether the relocations of the image just loaded cannot be `program`'s own:
// a word that the port knows to hold one of the program's paragraphs once
// relocated (the segment word of each dialogue pointer of `texts` whose
// offset word is the row's, each word of `dgroup_words` that holds DGROUP's
// own paragraph `dgroup`, relative) holds it off by exactly the load
// segment, as a relocation table that leaves the word out, or lists it
// twice, leaves it. A word holding anything else (another build of the
// program) tells nothing; so does a paragraph of 0, which a word left out
// and a zero word share.
struct DgroupWord;
bool do2_relocations_damaged(const char *program, uint16_t dgroup, const TextPatch *texts,
                             const DgroupWord *dgroup_words);

// Retargets the dialogue pointers of `program` listed in `table` (ended by a
// row whose program is NULL; rows without a text are skipped) to English
// texts copied into one block on the DOS heap; where the heap has no block
// for them, says so (do2_say_no_translation) and the program keeps its own.
void do2_patch_texts(const char *program, const TextPatch *table);
// The same, saying nothing where the heap has no block for the texts: -1
// then, else 0. For a caller that says it only once the program goes on.
int do2_place_texts(const char *program, const TextPatch *table);
// "do2: PROGRAM: no memory for the translation" on standard error.
void do2_say_no_translation(const char *program);
