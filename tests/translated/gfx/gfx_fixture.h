// Fixture of the graphics library's buffer routine tests: the program's own
// C-library bindings answer through the real shims, every DGROUP word the
// routines load names a paragraph of its own (the first VARS), and an event log keeps
// the far calls (callee and return address) and the polls in their order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace gfx {

constexpr uint16_t VARS = 0x6000;     // absolute: the library's variables (and the drawing library's pointers)
constexpr uint16_t BUFFER = 0x7000;   // absolute: the 64000-byte drawing buffer
constexpr uint16_t ITEMS = 0x8000;    // absolute: BankItem records and their pixels
constexpr uint16_t MAPS = 0x9000;     // absolute: row and column maps
constexpr uint16_t DECOY = 0x4000;    // absolute: where the decoy far pointers lead

// The paragraph of the i-th word handed to start(): 4 KiB apart, so the
// variables (all below 1000h) of two words never share a byte.
constexpr uint16_t para(size_t i) { return (uint16_t)(VARS + 0x100 * i); }

struct Event {
    char kind;             // 'c' far call, 'p' poll
    std::string callee;    // C-library routine name, or "?"
    uint16_t ret_seg, ret_off;
    uint16_t args[6];
    uint32_t poll;         // image address of a poll
};

inline std::vector<Event> g_events;
inline const char *g_prog;
inline uint16_t g_crt;

inline void log_call(CpuContext *c, uint16_t rel_seg, uint16_t off, const char *) {
    Event e{'c', "?", mem_rd16(c->SS, (uint16_t)(c->SP + 2)), mem_rd16(c->SS, c->SP), {}, 0};
    if (e.ret_seg == rt_seg(GH_CALLER_SEG) && e.ret_off == GH_CALLER_OFF) return;  // the test's own call
    if (rel_seg == g_crt)
        for (const ShimRef *r = do2_module_find(g_prog)->shims; r->name; ++r)
            if (r->offset == off) e.callee = r->name;
    for (int i = 0; i < 6; ++i) e.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_events.push_back(e);
}

inline void log_poll(CpuContext *c) {
    g_events.push_back(Event{'p', "", 0, 0, {}, g_gh_polls[(g_gh_poll_count - 1) % GH_LOG].addr});
    (void)c;
}

// A fresh machine for `prog`: its shims and translated functions, DS its
// DGROUP, the i-th DGROUP word in `words` holding para(i), the drawing buffer
// cleared to 0xEE and every poll point polling. `fakes` registers the
// test's recording fakes first.
inline void start(CpuContext *c, const char *prog, std::initializer_list<uint16_t> words, void (*fakes)() = nullptr) {
    gh_reset(c);
    g_events.clear();
    g_prog = prog;
    const ModuleInfo *mod = do2_module_find(prog);
    ASSERT_NE(mod, nullptr);
    g_crt = mod->crt_seg;
    if (fakes) fakes();  // ahead of the program: the first registration wins
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register(prog);
    c->DS = rt_seg(mod->dgroup);
    size_t n = 0;
    for (uint16_t w : words) mem_wr16(c->DS, w, para(n++));
    for (uint32_t i = 0; i < 64000; ++i) mem_wr8(BUFFER, (uint16_t)i, 0xEE);
    rt_call_log = log_call;
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = log_poll;
}

inline void set_far(uint16_t seg, uint16_t off, uint16_t ptr_seg, uint16_t ptr_off) {
    mem_wr16(seg, off, ptr_off);
    mem_wr16(seg, (uint16_t)(off + 2), ptr_seg);
}

// The variables at `offs`, word i's on para(i): on every other word's
// paragraph the same offset holds a decoy (a far pointer to DECOY:DECOY for
// a pointer, 4000h for a counter), so a routine that reaches a variable
// through a neighbouring word reads the decoy.
inline void decoys(std::initializer_list<uint16_t> offs) {
    size_t i = 0;
    for (uint16_t off : offs) {
        for (size_t w = 0; w < offs.size(); ++w)
            if (w != i) set_far(para(w), off, DECOY, DECOY);
        ++i;
    }
}

inline uint8_t px(int x, int y) { return mem_rd8(BUFFER, (uint16_t)(y * 320 + x)); }

inline void mark(CpuContext *c) {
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
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

inline int count(char kind, const char *callee = nullptr) {
    int n = 0;
    for (const Event &e : g_events) n += e.kind == kind && (!callee || e.callee == callee);
    return n;
}

}  // namespace gfx
