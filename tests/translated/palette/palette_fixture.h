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

namespace pal {

// One program's copy of the module, as its program lays it out: the code
// segment and the five entries, its C library, DGROUP and the DGROUP words
// each routine names, the far data segment and the far offsets.
struct Program {
    const char *name;
    uint16_t seg, rotate, dac, engine, loader, fade;
    uint16_t crt, outp, fopen, fread, fclose, fmemmove, fmemset;
    uint16_t dgroup;         // DGROUP paragraph, relative
    uint16_t mode_string;    // DGROUP offset of the loader's fopen mode
    uint16_t stream_word;    // loader: DGROUP word of g_palette_stream's block
    uint16_t step_word;      // one-step fade: DGROUP words of g_fade_step,
    uint16_t palette_word;   //   g_palette (also the loader's and the rotation's)
    uint16_t fade_work_word; //   and the work palette
    uint16_t engine_words;   // fade engine: the first of its five consecutive words
    uint16_t far_seg;        // FarDataSegment, relative
    uint16_t palette, work, stream, step, keep_red, keep_green, keep_blue;  // far offsets
};

inline const Program kPrograms[] = {
    {"epil", 0x0638, 0x000C, 0x017E, 0x024A, 0x063A, 0x06C2,
     0x08D7, 0x1F7A, 0x07A0, 0x07BC, 0x06A6, 0x202A, 0x2E5E,
     0x10CF, 0x15AC, 0x15B0, 0x15B2, 0x15A2, 0x15B4, 0x15A2,
     0x107D, 0x002E, 0x0156, 0x0014, 0x010A, 0x04CC, 0x0110, 0x0104},
    {"ove", 0x04BA, 0x000E, 0x0180, 0x024C, 0x063C, 0x06C4,
     0x0759, 0x2060, 0x07A2, 0x07BE, 0x06A8, 0x2110, 0x2FA2,
     0x0F67, 0x0C8E, 0x0C92, 0x0C94, 0x0C84, 0x0C96, 0x0C84,
     0x0F13, 0x002E, 0x0178, 0x0014, 0x010A, 0x04EE, 0x0110, 0x0104},
    {"score", 0x04D7, 0x0008, 0x017A, 0x0246, 0x0636, 0x06BE,
     0x0776, 0x2036, 0x079C, 0x07B8, 0x06A2, 0x20E6, 0x2F78,
     0x0F87, 0x0C9C, 0x0CA0, 0x0CA2, 0x0C92, 0x0CA4, 0x0C92,
     0x0F2D, 0x002E, 0x01BC, 0x0014, 0x016E, 0x0532, 0x0174, 0x0168},
    {"so", 0x052A, 0x0000, 0x0172, 0x023E, 0x062E, 0x06B6,
     0x07C8, 0x2008, 0x07A4, 0x07C0, 0x06AA, 0x20B8, 0x2EEC,
     0x0FCA, 0x0D10, 0x0D14, 0x0D16, 0x0D06, 0x0D18, 0x0D06,
     0x0F77, 0x0030, 0x0160, 0x0016, 0x0114, 0x04D6, 0x011A, 0x010E},
    {"st2", 0x0C5B, 0x0008, 0x017A, 0x0246, 0x0636, 0x06BE,
     0x0EB9, 0x2116, 0x07A4, 0x07C0, 0x06AA, 0x21C6, 0x30AC,
     0x1799, 0x0F0E, 0x0F12, 0x0F14, 0x0F04, 0x0F16, 0x0F04,
     0x1684, 0x070E, 0x0DB8, 0x06EC, 0x0C43, 0x1126, 0x0C60, 0x0C42},
    {"st22", 0x0CD1, 0x000C, 0x017E, 0x024A, 0x063A, 0x06C2,
     0x0F30, 0x210A, 0x0798, 0x07B4, 0x069E, 0x21BA, 0x30A0,
     0x1818, 0x0F5E, 0x0F62, 0x0F64, 0x0F54, 0x0F66, 0x0F54,
     0x16FA, 0x070E, 0x0DB6, 0x06EC, 0x0C43, 0x1122, 0x0C5E, 0x0C42},
    {"st3", 0x0C27, 0x0006, 0x0178, 0x0244, 0x0634, 0x06BC,
     0x0E85, 0x2114, 0x07A2, 0x07BE, 0x06A8, 0x21C4, 0x3040,
     0x175D, 0x0EEE, 0x0EF2, 0x0EF4, 0x0EE4, 0x0EF6, 0x0EE4,
     0x1649, 0x070C, 0x0DBC, 0x06E8, 0x0C43, 0x1128, 0x0C5E, 0x0C42},
    {"st32", 0x0D60, 0x000A, 0x017C, 0x0248, 0x0638, 0x06C0,
     0x0FBF, 0x2108, 0x0796, 0x07B2, 0x069C, 0x21B8, 0x309E,
     0x189D, 0x0EF6, 0x0EFA, 0x0EFC, 0x0EEC, 0x0EFE, 0x0EEC,
     0x1789, 0x070E, 0x0DB8, 0x06EC, 0x0C43, 0x1126, 0x0C60, 0x0C42},
    {"st4", 0x0CCC, 0x000A, 0x017C, 0x0248, 0x0638, 0x06C0,
     0x0F2B, 0x2108, 0x0796, 0x07B2, 0x069C, 0x21B8, 0x309E,
     0x1813, 0x0EEE, 0x0EF2, 0x0EF4, 0x0EE4, 0x0EF6, 0x0EE4,
     0x16F5, 0x070E, 0x0DB8, 0x06EC, 0x0C43, 0x1126, 0x0C60, 0x0C42},
    {"st42", 0x0C49, 0x0000, 0x0172, 0x023E, 0x062E, 0x06B6,
     0x0EA7, 0x210E, 0x079C, 0x07B8, 0x06A2, 0x21BE, 0x30A4,
     0x1785, 0x0EC4, 0x0EC8, 0x0ECA, 0x0EBA, 0x0ECC, 0x0EBA,
     0x1671, 0x070E, 0x0DB8, 0x06EC, 0x0C43, 0x1126, 0x0C60, 0x0C42},
    {"st5", 0x06B5, 0x0006, 0x0178, 0x0244, 0x0634, 0x06BC,
     0x0913, 0x2006, 0x07A2, 0x07BE, 0x06A8, 0x20B6, 0x2F9C,
     0x11AC, 0x0CDA, 0x0CDE, 0x0CE0, 0x0CD0, 0x0CE2, 0x0CD0,
     0x10CD, 0x03C4, 0x0A84, 0x03A0, 0x08D6, 0x0A7E, 0x08F4, 0x08D0},
    {"st6", 0x0AD6, 0x0002, 0x0174, 0x0240, 0x0630, 0x06B8,
     0x0D34, 0x2110, 0x079E, 0x07BA, 0x06A4, 0x21C0, 0x30A6,
     0x1642, 0x0E70, 0x0E74, 0x0E76, 0x0E66, 0x0E78, 0x0E66,
     0x14FE, 0x0710, 0x103E, 0x06EC, 0x0C49, 0x13AC, 0x0C66, 0x0C48},
    {"st62", 0x0B45, 0x0002, 0x0174, 0x0240, 0x0630, 0x06B8,
     0x0DA3, 0x2110, 0x079E, 0x07BA, 0x06A4, 0x21C0, 0x30A6,
     0x16BA, 0x0EE4, 0x0EE8, 0x0EEA, 0x0EDA, 0x0EEC, 0x0EDA,
     0x156D, 0x0710, 0x103E, 0x06EC, 0x0C49, 0x13AC, 0x0C66, 0x0C48},
    {"st63", 0x0B2D, 0x000C, 0x017E, 0x024A, 0x063A, 0x06C2,
     0x0D8C, 0x210A, 0x0798, 0x07B4, 0x069E, 0x21BA, 0x30A0,
     0x16A4, 0x0EB2, 0x0EB6, 0x0EB8, 0x0EA8, 0x0EBA, 0x0EA8,
     0x1556, 0x0710, 0x1040, 0x06EC, 0x0C49, 0x13AE, 0x0C68, 0x0C48},
    {"start", 0x046C, 0x000E, 0x0180, 0x024C, 0x063C, 0x06C4,
     0x0613, 0x1ECA, 0x07A4, 0x07C0, 0x06AA, 0x1F7A, 0x2DF4,
     0x093B, 0x068E, 0x0692, 0x0694, 0x0684, 0x0696, 0x0684,
     0x08F8, 0x0026, 0x00BA, 0x000C, 0x0075, 0x0414, 0x0076, 0x0074},
    {"tit", 0x045E, 0x0008, 0x017A, 0x0246, 0x0636, 0x06BE,
     0x06FD, 0x1E68, 0x079C, 0x07B8, 0x06A2, 0x1F18, 0x2D4C,
     0x0EE4, 0x0C26, 0x0C2A, 0x0C2C, 0x0C1C, 0x0C2E, 0x0C1C,
     0x0E92, 0x002E, 0x015A, 0x0014, 0x010A, 0x04D0, 0x0110, 0x0104},
    {"vis1", 0x0482, 0x000E, 0x0180, 0x024C, 0x063C, 0x06C4,
     0x0721, 0x2006, 0x07A2, 0x07BE, 0x06A8, 0x20B6, 0x2EEA,
     0x0F61, 0x0D56, 0x0D5A, 0x0D5C, 0x0D4C, 0x0D5E, 0x0D4C,
     0x0EC8, 0x002E, 0x0144, 0x0014, 0x0106, 0x04B8, 0x0107, 0x0100},
    {"vis2", 0x04F4, 0x0006, 0x0178, 0x0244, 0x0634, 0x06BC,
     0x0793, 0x1F74, 0x079A, 0x07B6, 0x06A0, 0x2024, 0x2E58,
     0x0F8A, 0x0EE8, 0x0EEC, 0x0EEE, 0x0EDE, 0x0EF0, 0x0EDE,
     0x0F38, 0x002E, 0x0156, 0x0014, 0x010A, 0x04CC, 0x0110, 0x0104},
    {"vis4", 0x0539, 0x0000, 0x0172, 0x023E, 0x062E, 0x06B6,
     0x07D7, 0x1F7E, 0x07A4, 0x07C0, 0x06AA, 0x202E, 0x2E62,
     0x0FCF, 0x0EA6, 0x0EAA, 0x0EAC, 0x0E9C, 0x0EAE, 0x0E9C,
     0x0F7D, 0x002E, 0x0156, 0x0014, 0x010A, 0x04CC, 0x0110, 0x0104},
    {"vis5", 0x04AD, 0x0004, 0x0176, 0x0242, 0x0632, 0x06BA,
     0x074C, 0x1F72, 0x0798, 0x07B4, 0x069E, 0x2022, 0x2E56,
     0x0F43, 0x0D96, 0x0D9A, 0x0D9C, 0x0D8C, 0x0D9E, 0x0D8C,
     0x0EF1, 0x002E, 0x0156, 0x0014, 0x010A, 0x04CC, 0x0110, 0x0104},
};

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
