// Everything the runner knows about the game's 27 DOS programs, as constant
// tables: where each program's segments, stack, BSS and `main` lie, the
// C-library routines each program binds, the dispatcher's routes, the
// English text rows and the short device/intro-skip string list.
//
// All segments are relative to the load segment (g_load_seg, 0800h at run
// time); an absolute segment is the table value plus the load segment.
// Every table ends with a row whose pointers are NULL; readers walk to that
// row and never treat it as data. The tables are read-only.
#pragma once

#include <cstdint>

// One row of a program's C-library binding list (crt_st1 and its siblings):
// an entry offset inside the program's C-library segment and the routine's
// Microsoft C large-model library name. A name may occur at two offsets; each
// occurrence is bound. The list ends with a NULL name.
struct ShimRef {
    uint16_t offset;
    const char *name;
};

// One row of g_do2_modules per program.
struct ModuleInfo {
    const char *name;         // lower-case DOS file name without extension
    uint16_t crt_seg;         // C-library code segment: shims and main's return segment
    uint16_t dgroup;          // data segment; DS, ES and SS start here
    uint16_t bss_end_seg;     // DGROUP + BSS end in paragraphs; nothing reads it
    uint16_t stack_size;
    uint16_t stack_base;      // DGROUP offset where the stack area begins
    uint16_t bss_start;       // DGROUP offsets: [bss_start, bss_end) is zeroed
    uint16_t bss_end;         //   before main runs
    uint16_t main_seg;        // address of the program's translated main
    uint16_t main_off;
    const ShimRef *shims;     // the program's crt_ list
};

// One row of g_do2_routes per route letter A-Z. A list is NULL-terminated:
// an optional leading "@13" (set mode 13h first), the program's file name
// (lower case, ".exe"), its argv[0], then its further arguments. "$4" stands
// for the dispatcher's own argv[4], and ends the list when there is none.
// The second list, when present, is taken when argv[4] begins with 's'.
struct RouteEntry {
    const char *const *first;
    const char *const *second;  // NULL when the letter has no alternative
};

// One row of g_do2_texts: a far pointer (offset word, then segment word) at
// image_offset in the program's data that must hold expect_seg:expect_off
// (segment relative to the load segment) and is retargeted to the English
// text. Rows of a program are contiguous, in the order of its dialogue
// pointer table. A row whose text is NULL has no English text yet: the
// patcher skips it and the program's own line shows.
struct TextPatch {
    const char *program;
    uint32_t image_offset;
    uint16_t expect_seg;
    uint16_t expect_off;
    const char *text;  // plain ASCII, at most 36 characters, or NULL
};

// The 27 programs in table order; rows are DO2_PROGRAM(name, functions).
#define DO2_PROGRAM(name, functions) extern const ShimRef crt_##name[];
#include "runtime/program_tables_list.inc"
#undef DO2_PROGRAM

extern const ModuleInfo g_do2_modules[];  // 27 rows, then a NULL-name row
extern const RouteEntry g_do2_routes[];   // 26 rows A-Z, then a row of NULL lists
extern const TextPatch g_do2_texts[];     // 194 rows, then a NULL-program row

// "A", "I", "M", "S": the dispatcher device letters indexed by the launcher's
// music-device setting 0-3; then "do2.exe", "L", "v", "N": the title route
// that the intro skip requests; then NULL.
extern const char *const main_dev[];

// The module row whose name equals `name` ignoring (ASCII) case, searching
// from the first row; NULL when none matches or `name` is NULL.
const ModuleInfo *do2_module_find(const char *name);

// Initial SP of a program's main: the top of its stack area, kept even.
inline uint16_t do2_module_initial_sp(const ModuleInfo *m) {
    return (uint16_t)((m->stack_base + m->stack_size) & 0xFFFEu);
}
