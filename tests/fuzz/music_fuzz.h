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
#include "translated/recomp_family.h"

// Fresh memory and far-call table, `prog` registered behind what `stand_ins`
// registers first (the first registration wins), its C library's shims, and
// `c` with DS = SS = its DGROUP, its initial SP and a caller's CS. Returns the
// program's player state; a program without one ends the run.
inline const MusicState *music_fuzz_start(const char *prog, CpuContext *c,
                                          void (*stand_ins)(const MusicState *) = nullptr) {
    mem_reset();
    far_reset();
    rt_isr_reset();
    rt_shadow_reset();
    g_load_seg = 0x0800;
    rt_poll_fn = nullptr;
    const RecompProgram *p = recomp_find_program(prog);
    const ModuleInfo *m = do2_module_find(prog);
    const MusicState *ms = music_state_find(prog);
    if (!p || !m || !ms) std::abort();
    if (stand_ins) stand_ins(ms);
    p->register_fn();
    if (crt_register_shims(m->shims, m->crt_seg)) std::abort();
    *c = CpuContext{};
    c->DS = c->SS = rt_seg(m->dgroup);
    c->SP = do2_module_initial_sp(m);
    c->CS = rt_seg(0x0010);
    return ms;
}
