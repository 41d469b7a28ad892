// The machine of the music player's fuzz targets: one program set up the way
// its player finds it.
#pragma once

#include <cstdlib>

#include "machine/crt_shim.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_family.h"

// Fresh memory and far-call table, `prog` registered behind what `stand_ins`
// registers first (the first registration wins), its C library's shims, and
// `c` with DS = SS = its DGROUP, its initial SP and a caller's CS. A program
// that is not in the tables ends the run.
inline void music_fuzz_machine(const char *prog, CpuContext *c, void (*stand_ins)() = nullptr) {
    mem_reset();
    far_reset();
    rt_isr_reset();
    rt_shadow_reset();
    g_load_seg = 0x0800;
    rt_poll_fn = nullptr;
    const RecompProgram *p = recomp_find_program(prog);
    const ModuleInfo *m = do2_module_find(prog);
    if (!p || !m) std::abort();
    if (stand_ins) stand_ins();
    p->register_fn();
    if (crt_register_shims(m->shims, m->crt_seg)) std::abort();
    *c = CpuContext{};
    c->DS = c->SS = rt_seg(m->dgroup);
    c->SP = do2_module_initial_sp(m);
    c->CS = rt_seg(0x0010);
}

// The machine of music_fuzz_machine with the player of `prog`: returns its
// state, or ends the run when the program has none.
inline const MusicState *music_fuzz_start(const char *prog, CpuContext *c,
                                          void (*stand_ins)(const MusicState *) = nullptr) {
    static const MusicState *s_ms;
    static void (*s_stand_ins)(const MusicState *);
    s_ms = music_state_find(prog);
    s_stand_ins = stand_ins;
    if (!s_ms) std::abort();
    music_fuzz_machine(prog, c, [] {
        if (s_stand_ins) s_stand_ins(s_ms);
    });
    return s_ms;
}

// A far call of the song loader at seg:off with the song's far address as
// its argument, from the synthetic caller; ends the run unless the loader
// leaves SP where the pushes left it.
inline void music_fuzz_load(CpuContext *c, uint16_t seg, uint16_t off, uint16_t song_seg, uint16_t song_off) {
    c->SP = (uint16_t)(c->SP - 2);
    mem_wr16(c->SS, c->SP, song_seg);
    c->SP = (uint16_t)(c->SP - 2);
    mem_wr16(c->SS, c->SP, song_off);
    const uint16_t sp = c->SP;
    rt_call_far(c, nullptr, seg, off, c->CS, 0x0123);
    if (c->SP != sp) std::abort();
}

// The far data segment's window reaches into DGROUP (its words, the player's
// block and the stack); those bytes are not the far data's.
inline bool music_fuzz_far_only(uint16_t dgroup, uint16_t far, uint16_t off) {
    const uint32_t lin = mem_linear(far, off), dg = mem_linear(dgroup, 0);
    return lin < dg || lin >= dg + 0x10000;
}

// The first `bytes` of the far data segment that are its own, set to `mark`.
inline void music_fuzz_mark_far(const CpuContext *c, uint16_t far, uint32_t bytes, uint8_t mark) {
    for (uint32_t i = 0; i < bytes; ++i)
        if (music_fuzz_far_only(c->DS, far, (uint16_t)i)) ram[mem_linear(far, (uint16_t)i)] = mark;
}

// Ends the run when a byte of those that `allowed` does not let pass lost its mark.
template <class Allowed>
inline void music_fuzz_check_far(const CpuContext *c, uint16_t far, uint32_t bytes, uint8_t mark, Allowed allowed) {
    for (uint32_t i = 0; i < bytes; ++i)
        if (music_fuzz_far_only(c->DS, far, (uint16_t)i) && !allowed((uint16_t)i) &&
            ram[mem_linear(far, (uint16_t)i)] != mark)
            std::abort();
}

// A far variable of `width` bytes at `at`.
struct MusicFuzzPlace {
    uint16_t at, width;
};

// Whether `off` lies in one of `places`.
template <size_t N>
inline bool music_fuzz_in(const MusicFuzzPlace (&places)[N], uint16_t off) {
    for (const MusicFuzzPlace &p : places)
        if ((uint16_t)(off - p.at) < p.width) return true;
    return false;
}
