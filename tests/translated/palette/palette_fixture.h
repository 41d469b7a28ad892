// Fixture of the palette module tests: the twenty copies as their programs
// carry them, recording fakes for the C-library routines the module calls,
// and the guest data each routine reads.
//
// The fakes stand where the program's C library lies (they are registered
// ahead of the program, so they win). outp, _fmemset and _fmemmove run the
// runtime's shims (outp reaches the real port layer, so the DAC of the VGA
// emulation receives the bytes; fopen, fread and fclose work on the files of
// the test's own folder). Every call is logged with its return address and
// argument words.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "translated/framework/recomp_family.h"
#include "tests/translated/palette/palette_figures.h"

namespace pal {

inline const Program &program(const char *name) {
    for (const Program &p : kPrograms)
        if (std::strcmp(p.name, name) == 0) return p;
    ADD_FAILURE() << "no program " << name;
    return kPrograms[0];
}

// Where the tests keep the program's palette buffer: its own segment, away
// from DGROUP, far data and the stack.
constexpr uint16_t PAL_SEG = 0x5000, PAL_OFF = 0x0010;
// The C library's stream records: the stream area, the first block of a
// heap of its own.
constexpr uint16_t STREAM_SEG = 0x6000;

inline uint16_t far_data(const Program &p) { return rt_seg(p.far_seg); }

// ---- the log of the fakes ----------------------------------------------------------------

enum Fn { F_OUTP, F_FMEMSET, F_FMEMMOVE, F_FOPEN, F_FREAD, F_FCLOSE, F_DAC };

struct Call {
    int fn;
    uint16_t ret_off, ret_seg;  // the return address the caller pushed
    uint16_t args[6];           // argument words after it
    uint16_t cs;                // CS while the callee runs
    uint16_t sp;                // SP at entry
};

constexpr int LOG = 1024;
inline Call g_calls[LOG];     // every call but outp
inline int g_call_count;
inline Call g_outps[LOG];     // outp calls, the first LOG of them
inline int g_outp_count;
inline char g_open_name[64], g_open_mode[16];

// The fake DAC range writer (when a test puts it in front of the program's
// own) keeps what each call would show: the palette's 768 bytes.
constexpr int SNAPSHOTS = 64;
inline uint8_t g_shots[SNAPSHOTS][768];
inline int g_shot_count;

inline void record(int fn, CpuContext *c, Call *log, int *count) {
    if (*count < LOG) {
        Call &k = log[*count];
        k.fn = fn;
        k.ret_off = mem_rd16(c->SS, c->SP);
        k.ret_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
        for (int i = 0; i < 6; ++i) k.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
        k.cs = c->CS;
        k.sp = c->SP;
    }
    ++*count;
}

inline void read_cstr(uint16_t seg, uint16_t off, char *out, int size) {
    int i = 0;
    for (; i < size - 1; ++i) {
        out[i] = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!out[i]) break;
    }
    out[i] = 0;
}

inline void fake_outp(CpuContext *c) {
    record(F_OUTP, c, g_outps, &g_outp_count);
    s_outp(c);
}

inline void fake_fmemset(CpuContext *c) {
    record(F_FMEMSET, c, g_calls, &g_call_count);
    s_fmemset(c);
}

inline void fake_fmemmove(CpuContext *c) {
    record(F_FMEMMOVE, c, g_calls, &g_call_count);
    s_fmemmove(c);
}

// fopen(name, mode): the C library's own, on the files of the test's folder
// (the game folder); the names it was given are kept for the tests.
inline void fake_fopen(CpuContext *c) {
    record(F_FOPEN, c, g_calls, &g_call_count);
    read_cstr(mem_rd16(c->SS, (uint16_t)(c->SP + 6)), mem_rd16(c->SS, (uint16_t)(c->SP + 4)), g_open_name,
              sizeof g_open_name);
    read_cstr(mem_rd16(c->SS, (uint16_t)(c->SP + 10)), mem_rd16(c->SS, (uint16_t)(c->SP + 8)), g_open_mode,
              sizeof g_open_mode);
    s_fopen(c);
}

inline void fake_fread(CpuContext *c) {
    record(F_FREAD, c, g_calls, &g_call_count);
    s_fread(c);
}

inline void fake_fclose(CpuContext *c) {
    record(F_FCLOSE, c, g_calls, &g_call_count);
    s_fclose(c);
}

inline void fake_dac(CpuContext *c) {
    record(F_DAC, c, g_calls, &g_call_count);
    const Call &k = g_calls[(g_call_count - 1) % LOG];
    if (g_shot_count < SNAPSHOTS)
        for (int i = 0; i < 768; ++i) g_shots[g_shot_count][i] = mem_rd8(k.args[1], (uint16_t)(k.args[0] + i));
    ++g_shot_count;
    c->SP = (uint16_t)(c->SP + 4);
}

// ---- the machine of one test --------------------------------------------------------------

enum Setup : unsigned {
    FAKE_DAC = 1,  // the fake DAC range writer stands in front of the program's own
};

// Fresh machine, the fakes, the program; DS = the program's DGROUP; every
// DGROUP word of the module holds the far data segment; g_palette points at
// PAL_SEG:PAL_OFF; the mode string "rb" in DGROUP. Palette, work palette and
// DAC are cleared.
inline void start(CpuContext *c, const Program &p, unsigned setup = 0) {
    gh_reset(c);
    heap_init(STREAM_SEG, (uint16_t)(STREAM_SEG + 0x100));
    crt_init();
    EXPECT_EQ(g_crt_stream_seg, STREAM_SEG);
    EXPECT_EQ(dos_init("."), 0) << "the test's folder as the game folder";
    g_call_count = g_outp_count = g_shot_count = 0;
    g_open_name[0] = g_open_mode[0] = 0;
    far_register(p.crt, p.outp, fake_outp, "outp");
    far_register(p.crt, p.fmemset, fake_fmemset, "_fmemset");
    far_register(p.crt, p.fmemmove, fake_fmemmove, "_fmemmove");
    far_register(p.crt, p.fopen, fake_fopen, "fopen");
    far_register(p.crt, p.fread, fake_fread, "fread");
    far_register(p.crt, p.fclose, fake_fclose, "fclose");
    if (setup & FAKE_DAC) far_register(p.seg, p.dac, fake_dac, "dac");
    gh_register(p.name);
    c->DS = rt_seg(p.dgroup);
    const uint16_t words[] = {p.stream_word, p.step_word, p.palette_word, p.fade_work_word};
    for (uint16_t w : words) mem_wr16(c->DS, w, far_data(p));
    for (int i = 0; i < 5; ++i) mem_wr16(c->DS, (uint16_t)(p.engine_words + 2 * i), far_data(p));
    mem_wr16(far_data(p), p.palette, PAL_OFF);
    mem_wr16(far_data(p), (uint16_t)(p.palette + 2), PAL_SEG);
    mem_wr8(c->DS, p.mode_string, 'r');
    mem_wr8(c->DS, (uint16_t)(p.mode_string + 1), 'b');
    mem_wr8(c->DS, (uint16_t)(p.mode_string + 2), 0);
}

// The program's palette, its work palette and the DAC.
inline uint8_t pal_byte(int i) { return mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)); }
inline void set_pal_byte(int i, uint8_t v) { mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + i), v); }
inline uint8_t work_byte(const Program &p, int i) { return mem_rd8(far_data(p), (uint16_t)(p.work + i)); }
inline void set_work_byte(const Program &p, int i, uint8_t v) { mem_wr8(far_data(p), (uint16_t)(p.work + i), v); }
inline uint8_t dac(int colour, int comp) { return g_vga.palette[colour][comp]; }

// Fills the palette with a pattern of distinct DAC values.
inline uint8_t pattern(int i) { return (uint8_t)((i * 7 + i / 3) & 0x3F); }
inline void fill_palette_pattern() {
    for (int i = 0; i < 768; ++i) set_pal_byte(i, pattern(i));
}

inline void fill_dac(uint8_t v) {
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) g_vga.palette[i][k] = v;
}

// The non-outp calls of one kind, in order.
inline int calls_of(int fn, const Call **out, int max) {
    int n = 0;
    for (int i = 0; i < g_call_count && i < LOG; ++i)
        if (g_calls[i].fn == fn) {
            if (n < max) out[n] = &g_calls[i];
            ++n;
        }
    return n;
}

// The registers a routine must keep, set to marks before the call.
inline void mark_registers(CpuContext *c) {
    c->BP = 0xB0B0;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
}

inline void expect_kept(const CpuContext &c, const Program &p) {
    EXPECT_EQ(c.BP, 0xB0B0);
    EXPECT_EQ(c.SI, 0x5151);
    EXPECT_EQ(c.DI, 0xD1D1);
    EXPECT_EQ(c.DS, rt_seg(p.dgroup));
    EXPECT_EQ(c.SS, rt_seg(GH_DGROUP));
    EXPECT_EQ(c.CS, rt_seg(GH_CALLER_SEG));
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

}  // namespace pal
