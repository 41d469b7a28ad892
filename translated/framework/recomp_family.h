// Routine families: one body, one copy list.
//
// A routine that several programs carry (the same source file linked into many
// programs) is written once as a body that takes the copy's constant record,
// plus an X-macro copy list, `<family>.inc`, with one row per copy:
//
//     RECOMP_COPY(prog, SSSS, OOOO, isr, values...)
//
//   prog   the program's name (st1, jex2b, ...), as in f_<prog>_<SSSS>_<OOOO>
//   SSSS   entry segment relative to the load segment, four upper-case hex digits
//   OOOO   entry offset, four upper-case hex digits
//   isr    1 when the routine is an interrupt handler (far calls run it under
//          rt_isr_call), else 0
//   values the copy's own independent values, in the order of the family's
//          record after its leading `RecompAt at` (C-library segment and
//          offsets, DGROUP words, far offsets, callee addresses, a variant
//          code); may be empty, written as a trailing comma
//
// Values that hold for every copy as "entry + delta" (return offsets, poll
// addresses) are not columns: the body derives them from `k->at`.
//
// The body file of a family:
//
//     #include "translated/framework/recomp_family.h"
//     struct FooCopy { RecompAt at; uint16_t crt_seg, strlen; uint16_t dgroup_word, far_off; uint8_t variant; };
//     static void foo_body(CpuContext *c, const FooCopy *k) {
//         uint8_t fl[6];
//         rt_flags_get(c, fl);
//         rt_enter(c, fl, 2, RT_SAVE_SI_DI);   // push bp / mov bp, sp / sub sp, 2 / push si / push di
//         c->SI = rt_bp16(c, 6);               // mov si, [bp+6]        (first argument of a far routine)
//         cmp16(fl, c->SI, 10);                // cmp si, 10
//         if (cc_l(fl)) {                      // jl
//             c->ES = mem_rd16(c->DS, k->dgroup_word);     // mov es, [W]
//             c->AX = mem_rd8(c->ES, k->far_off);          // mov al, es:[O]
//             cbw(c);                                       // cbw
//         }
//         push16(c, c->SI);                                // push si
//         rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->strlen, recomp_cs(k->at), recomp_off(k->at, 0x1F));
//         rt_add_sp(c, fl, 2);                             // add sp, 2
//         rt_bp_wr16(c, -2, c->AX);                        // mov [bp-2], ax
//         rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP); // pop di / pop si / mov sp, bp / pop bp / retf
//     }
//     #define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FooCopy, foo_body, prog, seg, off, __VA_ARGS__)
//     #include "translated/<component>/foo.inc"
//     #undef RECOMP_COPY
//
// and one line in translated/framework/families.inc. A body never writes out the
// frame's pushes and pops or an instruction's flags itself: the frame idioms
// (rt_enter, rt_enter_sub, rt_leave_far, rt_leave_near, rt_bp16 and siblings,
// rt_add_sp) are in translated/framework/recomp.h, every instruction with its flags
// (cmp16, test8, inc8, imul16, sar16, rep_movsb, ...) and the condition tests
// of the jumps (cc_l, cc_be, ...) in runtime/insn.h, and the vector calls of
// installers and removers in translated/framework/recomp_vector.h.
//
// A library component that a program links whole, whose routines keep their
// distances from one another in every program, may keep one row per program
// instead of one per routine: its .inc defines a row macro that expands to one
// RECOMP_COPY per routine, with a tag naming the routine as the first value,
// and #undefs it at the end. The body file maps each tag to the routine's copy
// record and body:
//
//     #define FOO_THUNK_install(prog, seg, off, ...) RECOMP_THUNK(FooCopy, foo_install_body, prog, seg, off, __VA_ARGS__)
//     #define RECOMP_COPY(prog, seg, off, isr, routine, ...) FOO_THUNK_##routine(prog, seg, off, __VA_ARGS__)
//
// The declarations and registration rows ignore the values, tag included
// (translated/fast_timer/fast_timer.inc is the first such list). The same rows then produce the
// extern declarations (translated/framework/recomp_decls.h) and the registration rows
// that each recomp_register_<prog>() walks, so a name, its address and its
// binding never drift apart.
#pragma once

#include <cstdint>

#include "translated/framework/recomp.h"

// The entry of a copy: segment relative to the load segment, and offset.
struct RecompAt {
    uint16_t seg, off;
};

// Image-linear address of the entry plus a delta: poll and fault addresses.
inline uint32_t recomp_image(RecompAt at, uint32_t delta = 0) { return (uint32_t)at.seg * 16u + at.off + delta; }

// Offset of the instruction `delta` bytes after the entry: return offsets.
inline uint16_t recomp_off(RecompAt at, uint16_t delta) { return (uint16_t)(at.off + delta); }

// Absolute code segment of the copy: the return segment of its far calls.
inline uint16_t recomp_cs(RecompAt at) { return rt_seg(at.seg); }

// One registration of a translated function.
struct RecompRow {
    const char *program;  // program name, "st1"
    uint16_t seg, off;    // relative segment and offset
    FarFn fn;
    const char *name;     // "f_st1_0A55_0215"
    uint32_t flags;       // FAR_FLAG_ISR for interrupt handlers
};

// Generators applied to the rows of a copy list.
#define RECOMP_DECLARE(prog, seg, off, isr, ...) void f_##prog##_##seg##_##off(CpuContext *c);

#define RECOMP_ROW(prog, seg, off, isr, ...) \
    {#prog, 0x##seg, 0x##off, f_##prog##_##seg##_##off, "f_" #prog "_" #seg "_" #off, (isr) ? FAR_FLAG_ISR : 0u},

#define RECOMP_THUNK(Type, body, prog, seg, off, ...)                                          \
    static const Type recomp_copy_##prog##_##seg##_##off = {{0x##seg, 0x##off}, __VA_ARGS__}; \
    void f_##prog##_##seg##_##off(CpuContext *c) { body(c, &recomp_copy_##prog##_##seg##_##off); }

// Registers, in order, every row of `rows` (ended by a row whose program is
// null) that belongs to `program`.
void recomp_register_rows(const RecompRow *rows, const char *program);

// All rows of all families (translated/framework/families.inc), ended by a null row.
extern const RecompRow g_recomp_rows[];

// ---- programs -----------------------------------------------------------------

// One registration function per program: recomp_register_st1() and siblings.
#define DO2_PROGRAM(name, count) void recomp_register_##name();
#include "runtime/program_tables_list.inc"
#undef DO2_PROGRAM

// A runnable program: its name, its registration function and the number of
// translated functions it has when complete.
struct RecompProgram {
    const char *name;
    void (*register_fn)();
    uint16_t expected;
};

// The 27 programs in the order of the program list (runtime/program_tables_list.inc), ended by a null row.
extern const RecompProgram g_recomp_programs[];

// The registry the runner asks: g_recomp_programs unless a test puts its own
// list of (fake) programs here.
extern const RecompProgram *g_recomp_registry;

// The registry's row for `name` (compared exactly), or null.
const RecompProgram *recomp_find_program(const char *name);
