// The emulated PC of the fuzz targets that run a program's translated loader
// on a file of the input's bytes: a folder of the target's own, the file
// written there, a fresh machine with the program's C-library shims and
// translated functions, and the run ended through the exit hook.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "translated/framework/recomp_family.h"

// The target's game folder, made once under /tmp.
inline const std::string &fuzz_folder(const char *name) {
    static std::string folder;
    if (folder.empty()) {
        std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
        if (!mkdtemp(&tmpl[0])) std::abort();
        folder = tmpl;
    }
    return folder;
}

// Writes the input's bytes as `file` of the folder.
inline void fuzz_write_file(const std::string &folder, const char *file, const uint8_t *data, size_t size) {
    FILE *f = std::fopen((folder + "/" + file).c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline void fuzz_no_poll(CpuContext *, uint32_t) {}

// A fresh machine running `prog` from the folder, its DOS heap from
// heap_first to heap_end; the context with DS = ES = SS its DGROUP, SP at
// stack_top and CS the synthetic caller's segment.
// `stand_ins`, when given, registers native stand-ins ahead of the
// program's functions (the first registration wins).
inline void fuzz_machine(CpuContext *c, const char *prog, const std::string &folder, uint16_t heap_first,
                         uint16_t heap_end, uint16_t dgroup, uint16_t stack_top, void (*stand_ins)() = nullptr) {
    mem_reset();
    far_reset();
    rt_shadow_reset();
    rt_isr_reset();
    g_load_seg = 0x0800;
    rt_poll_fn = fuzz_no_poll;
    heap_init(heap_first, heap_end);
    if (dos_init(folder.c_str()) != 0) std::abort();
    crt_init();
    const ModuleInfo *mod = do2_module_find(prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    if (stand_ins) stand_ins();
    recomp_find_program(prog)->register_fn();
    std::memset(c, 0, sizeof *c);
    c->DS = c->ES = c->SS = rt_seg(dgroup);
    c->SP = stack_top;
    c->CS = rt_seg(0x10);
}

inline void fuzz_push(CpuContext *c, uint16_t w) {
    c->SP = (uint16_t)(c->SP - 2);
    mem_wr16(c->SS, c->SP, w);
}

inline void fuzz_put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

inline jmp_buf g_fuzz_end;
inline void fuzz_end_run(int) { longjmp(g_fuzz_end, 1); }

// A poll hook that ends the run after `n` host polls, for loaders whose loops
// the input can make long; set before the call.
inline int g_fuzz_polls, g_fuzz_poll_limit;
inline void fuzz_bounded_poll(CpuContext *, uint32_t) {
    if (++g_fuzz_polls > g_fuzz_poll_limit) longjmp(g_fuzz_end, 1);
}
inline void fuzz_poll_limit(int n) {
    g_fuzz_polls = 0;
    g_fuzz_poll_limit = n;
    rt_poll_fn = fuzz_bounded_poll;
}

// The far call from the synthetic caller, under the fault trap and the exit
// hook; true when it returned (false when the run ended or faulted).
inline bool fuzz_call(CpuContext *c, uint16_t seg, uint16_t off) {
    dos_exit_hook = fuzz_end_run;
    jmp_buf trap;
    rt_trap = &trap;
    volatile bool returned = false;
    if (setjmp(g_fuzz_end) == 0) {
        if (setjmp(trap) == 0) {
            rt_call_far(c, nullptr, seg, off, rt_seg(0x10), 0x0123);
            returned = true;
        }
    }
    rt_trap = nullptr;
    dos_exit_hook = nullptr;
    return returned;
}
