// Machine of the loader tests: one program's copy of a loader routine on the
// guest harness, with the program's real C-library shims behind recording
// wrappers at the offsets of the program's own binding list (a copy that
// called a wrong offset ends in the missing-function report), a DOS heap,
// the stream area and the game folder in the test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/far.h"
#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"

namespace ldr {

// Where the tests keep things (absolute segments), away from the programs'
// DGROUPs, the harness's stack and the heap.
constexpr uint16_t FAR_SEG = 0x3000;  // the far data the DGROUP words point at
constexpr uint16_t SRC_SEG = 0x5000;  // unpacker sources and other fixtures
constexpr uint16_t DST_SEG = 0x6000;
constexpr uint16_t HEAP_FIRST = 0x7000, HEAP_END = 0xA000;

enum Fn { F_SPRINTF, F_FOPEN, F_FREAD, F_FSEEK, F_FCLOSE, F_REWIND, F_FMALLOC, F_FFREE, F_FMEMSET, F_FMEMMOVE,
          F_EXIT, F_COUNT };

inline const char *const kFnNames[F_COUNT] = {"sprintf", "fopen",   "fread",  "fseek",    "fclose", "rewind",
                                             "_fmalloc", "_ffree", "_fmemset", "_fmemmove", "exit routine"};

struct Call {
    int fn;
    uint16_t ret_off, ret_seg;  // the return address the caller pushed
    uint16_t args[8];           // argument words after it
    uint16_t cs;                // CS while the callee runs
    CpuContext regs;            // at entry
    uint16_t ax, dx;            // what the callee returned
};

constexpr int LOG = 2048;
inline Call g_calls[LOG];
inline int g_count;

inline void record(int fn, CpuContext *c) {
    if (g_count < LOG) {
        Call &k = g_calls[g_count];
        k.fn = fn;
        k.ret_off = mem_rd16(c->SS, c->SP);
        k.ret_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
        for (int i = 0; i < 8; ++i) k.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
        k.cs = c->CS;
        k.regs = *c;
    }
    ++g_count;
}

inline void returned(CpuContext *c) {
    if (g_count <= LOG) {
        g_calls[g_count - 1].ax = c->AX;
        g_calls[g_count - 1].dx = c->DX;
    }
}

// Fault in the next _fmalloc number k (counted from 0), or never (-1).
inline int g_refuse_alloc = -1;
inline int g_alloc_count;

#define LDR_WRAP(id, shim)                    \
    inline void wrap_##id(CpuContext *c) {    \
        record(id, c);                        \
        shim(c);                              \
        returned(c);                          \
    }
LDR_WRAP(F_SPRINTF, s_sprintf)
LDR_WRAP(F_FOPEN, s_fopen)
LDR_WRAP(F_FREAD, s_fread)
LDR_WRAP(F_FSEEK, s_fseek)
LDR_WRAP(F_FCLOSE, s_fclose)
LDR_WRAP(F_REWIND, s_rewind)
LDR_WRAP(F_FFREE, s_ffree)
LDR_WRAP(F_FMEMSET, s_fmemset)
LDR_WRAP(F_FMEMMOVE, s_fmemmove)
#undef LDR_WRAP

// _fmalloc, refusing the allocation the test names.
inline void wrap_F_FMALLOC(CpuContext *c) {
    record(F_FMALLOC, c);
    if (g_alloc_count++ == g_refuse_alloc) {
        c->AX = c->DX = 0;
        c->SP = (uint16_t)(c->SP + 4);
    } else {
        s_fmalloc(c);
    }
    returned(c);
}

// The exit routine's stand-in: records and returns.
inline void fake_exit(CpuContext *c) {
    record(F_EXIT, c);
    c->SP = (uint16_t)(c->SP + 4);
}

// An exit routine that ends the run as the real ones do: out through the trap.
constexpr int EXIT_ROUTINE_CODE = 7;
inline void fake_exit_jump(CpuContext *c) {
    record(F_EXIT, c);
    longjmp(*rt_trap, EXIT_ROUTINE_CODE);
}

// The end of the run (status 1 gives trap code 41), out through the trap.
constexpr int STOP_CODE = 41;
inline void exit_hook_jump(int code) { longjmp(*rt_trap, 40 + code); }

// A far call under the trap with the exit hook jumping back: 0 when the
// routine returned, STOP_CODE when it ended the run, or the fault's code.
// Standard error of the call lands in `err`.
inline int trapped_call(CpuContext *c, uint16_t seg, uint16_t off, std::string *err) {
    dos_exit_hook = exit_hook_jump;
    testing::internal::CaptureStderr();
    const int code = gh_trap_far_call(c, seg, off);
    *err = testing::internal::GetCapturedStderr();
    dos_exit_hook = nullptr;
    return code;
}

inline const ModuleInfo *module(const char *prog) {
    const ModuleInfo *m = do2_module_find(prog);
    EXPECT_NE(m, nullptr) << prog;
    return m;
}

// Fresh machine with program `prog`: DS its DGROUP, the wrappers at its
// C-library offsets, its translated functions, a heap and the stream area.
// `fakes`, when given, registers the test's fakes ahead of the program.
inline void start(CpuContext *c, const char *prog, void (*fakes)() = nullptr) {
    gh_reset(c);
    g_count = 0;
    g_alloc_count = 0;
    g_refuse_alloc = -1;
    heap_init(HEAP_FIRST, HEAP_END);
    dos_init(".");
    crt_init();
    static const FarFn kWraps[F_EXIT] = {wrap_F_SPRINTF, wrap_F_FOPEN,  wrap_F_FREAD,   wrap_F_FSEEK,
                                         wrap_F_FCLOSE,  wrap_F_REWIND, wrap_F_FMALLOC, wrap_F_FFREE,
                                         wrap_F_FMEMSET, wrap_F_FMEMMOVE};
    const ModuleInfo *m = module(prog);
    if (!m) return;
    for (const ShimRef *s = m->shims; s->name; ++s)
        for (int f = 0; f < F_EXIT; ++f)
            if (std::strcmp(s->name, kFnNames[f]) == 0) far_register(m->crt_seg, s->offset, kWraps[f], kFnNames[f]);
    if (fakes) fakes();
    gh_register(prog);
    c->DS = rt_seg(m->dgroup);
}

inline int count_of(int fn) {
    int n = 0;
    for (int i = 0; i < g_count && i < LOG; ++i) n += g_calls[i].fn == fn;
    return n;
}

inline const Call *nth(int fn, int k) {
    for (int i = 0; i < g_count && i < LOG; ++i)
        if (g_calls[i].fn == fn && k-- == 0) return &g_calls[i];
    return nullptr;
}

// The names of the calls in order, "fopen fread _fmalloc ...".
inline std::string sequence() {
    std::string s;
    for (int i = 0; i < g_count && i < LOG; ++i) s += std::string(s.empty() ? "" : " ") + kFnNames[g_calls[i].fn];
    return s;
}

inline void put_cstr(uint16_t seg, uint16_t off, const std::string &s) {
    for (size_t i = 0; i <= s.size(); ++i) mem_wr8(seg, (uint16_t)(off + i), i < s.size() ? (uint8_t)s[i] : 0);
}

inline void put_bytes(uint16_t seg, uint16_t off, const Bytes &b) {
    for (size_t i = 0; i < b.size(); ++i) mem_wr8(seg, (uint16_t)(off + i), b[i]);
}

inline Bytes get_bytes(uint16_t seg, uint16_t off, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = mem_rd8(seg, (uint16_t)(off + i));
    return b;
}

inline bool write_bytes(const std::string &path, const Bytes &b) { return write_file(path, bytes_string(b)); }

inline uint32_t far_ptr(uint16_t seg, uint16_t off) { return mem_rd16(seg, off) | (uint32_t)mem_rd16(seg, (uint16_t)(off + 2)) << 16; }

// What a bank loader reads of its program's data: the file-name format
// "%s.<ext>" at `format`, the mode "rb" at `mode`, the far data's paragraph in
// the DGROUP word `bank_file_word`, the name `name` at DGROUP:0100h. Then the
// call's arguments: the name's far address and the caller's variable at
// FAR_SEG:0080h. The marked registers are set.
constexpr uint16_t BANK_NAME_OFF = 0x0100, BANK_VAR = 0x0080;
inline void bank_call_setup(CpuContext *c, uint16_t format, uint16_t mode, uint16_t bank_file_word, const char *ext,
                            const char *name) {
    put_cstr(c->DS, format, std::string("%s.") + ext);
    put_cstr(c->DS, mode, "rb");
    mem_wr16(c->DS, bank_file_word, FAR_SEG);
    put_cstr(c->DS, BANK_NAME_OFF, name);
    c->BP = 0xB0B0;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    gh_push_args(c, {BANK_NAME_OFF, c->DS, BANK_VAR, FAR_SEG});
}

// The registers a routine must keep, set to marks before the call.
inline void mark_registers(CpuContext *c) {
    c->BP = 0xB0B0;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
}

inline void expect_kept(const CpuContext &c, uint16_t ds) {
    EXPECT_EQ(c.BP, 0xB0B0);
    EXPECT_EQ(c.SI, 0x5151);
    EXPECT_EQ(c.DI, 0xD1D1);
    EXPECT_EQ(c.DS, ds);
    EXPECT_EQ(c.SS, rt_seg(GH_DGROUP));
    EXPECT_EQ(c.CS, rt_seg(GH_CALLER_SEG));
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

}  // namespace ldr
