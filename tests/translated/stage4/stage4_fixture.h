// Machine of the fourth-stage main tests: recording fakes at every routine
// the main calls (the real C-library shims behind the block moves and the
// 32-bit arithmetic), the far data reached through every DGROUP word the
// main names, a back buffer, picture banks of known item sizes, a spawn
// table, the game-state record and main's argument vector. The craft
// control's fake counts frames and ends the run through the trap after the
// frames a test asks for.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/stage4/stage4_figures.h"

namespace st4t {

constexpr uint16_t LIB_SEG = 0x4000;     // the drawing library's variables
constexpr uint16_t VARS_SEG = 0x4100;    // the argument vector
constexpr uint16_t BANKS_SEG = 0x5000;   // the bank tables
constexpr uint16_t SPAWN_SEG = 0x5800;   // the spawn table
constexpr uint16_t BUFFER_SEG = 0x8000;  // the back buffer
constexpr uint16_t MIDI_OUT_SEG = 0x0100, MIDI_OUT_OFF = 0x0000;  // relative: the byte output's fake

enum : uint16_t {
    BANK_CRAFT = 0x0000,
    BANK_GAUGE = 0x0200,
    BANK_BOSS = 0x0300,
    BANK_ITEMS = 0x0400,
    BANK_DIGITS = 0x0500,
    BANK_TILES = 0x0600,
};

enum : uint16_t {
    F_SCROLL = 0x0002,
    F_FADING = 0x0004,
    F_ENTERING = 0x0005,
    F_DIGITS = 0x0708,
    F_SONG_LOOP = 0x0713,
    F_REF = 0x0964,
    F_SCORE = 0x097A,
    F_BOSS_HIT = 0x09EE,
    F_BOSS_HITS = 0x09F0,
    F_BOSS_X = 0x09F1,
    F_BOSS_Y = 0x09F3,
    F_TILES = 0x0A4C,
    F_ITEMS = 0x0A9E,
    F_FADE_STEP = 0x0C43,
    F_BOSS_READY = 0x0C4B,
    F_SPAWN = 0x0C58,
    F_MIDI_OUT = 0x0C5C,
    F_OVER = 0x0C72,
    F_PRESET = 0x0C73,
    F_SNAPSHOT = 0x0D44,
    F_LIVES = 0x0D42,
    F_SHOT = 0x0D46,
    F_SHIELD = 0x0D48,
    F_X = 0x0D4A,
    F_Y = 0x0D4C,
    F_BLINK = 0x0D54,
    F_FRAME = 0x0D56,
    F_PODS = 0x0D57,
    F_HIT = 0x0D58,
    F_COUNTER = 0x0D59,
    F_RESPAWN = 0x0D5A,
    F_OWNED = 0x0D5B,
    F_WEAPON = 0x0D5E,
    F_CRAFT = 0x0D60,
    F_PHASE = 0x0DB2,
    F_GAUGE = 0x10B8,
    F_FLASH_STEP = 0x1127,
    F_SONG = 0x112A,
    F_BOSS = 0x1130,
    F_PARTS = 0x1134,
    D_SFX_FIRE = 0x0044,
    D_SFX_BLAST = 0x0045,
    D_SFX_EXTRA = 0x0046,
    D_MAP_ROW = 0x0048,
    D_BLINK_END = 0x004A,
    D_TICK32 = 0x007C,
    D_TICK = 0x0080,
};

constexpr int END_CODE = 77;   // the craft control's fake ended the run
constexpr int EXIT_CODE = 78;  // an exit (exit A, exit B or exit) ended the run

struct Prog {
    const char *prog;
    const Callee *callees;
    const uint16_t *far_words, *dgroup_words, *lib_words;
    uint16_t far_seg, flash_colour, back_off;
    char letter;
    int16_t last;
    uint16_t step, clear_ret, craft_ret;
    bool second;
};

inline const Prog kProgs[2] = {
    {"st4", kCallees_st4, kFarWords_st4, kDgroupWords_st4, kLibWords_st4, 0x16F5, 0x11D6, 0x0008, 'A', 114, 2,
     0x0142, 0x010A, false},
    {"st42", kCallees_st42, kFarWords_st42, kDgroupWords_st42, kLibWords_st42, 0x1671, 0x113C, 0x000E, 'B', 250,
     4, 0x0124, 0x0144, true},
};

struct Event {
    std::string what;
    uint16_t ret;
    uint16_t args[8];
};

inline std::vector<Event> g_events;
inline const Prog *g_prog;
inline int g_frames, g_frame_limit;
// Optional behaviour of a fake, by callee name, run after it is recorded.
inline void (*g_action)(CpuContext *c, const std::string &what);

inline uint16_t fs() { return rt_seg(g_prog->far_seg); }
inline uint16_t dg() { return rt_seg(do2_module_find(g_prog->prog)->dgroup); }

inline void record(CpuContext *c, const std::string &what) {
    Event e;
    e.what = what;
    e.ret = mem_rd16(c->SS, c->SP);
    for (int i = 0; i < 8; ++i) e.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_events.push_back(e);
}

inline std::string callee_name() {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    for (int i = 0; i < CALLEES; ++i) {
        const Callee &k = g_prog->callees[i];
        if ((k.seg || k.off) && k.seg == f.segment && k.off == f.offset) return k.name;
    }
    return "?";
}

inline void fake_callee(CpuContext *c) {
    const std::string what = callee_name();
    record(c, what);
    c->SP = (uint16_t)(c->SP + 4);
    if (what == "craft_control" && ++g_frames > g_frame_limit) longjmp(*rt_trap, END_CODE);
    if (g_action) g_action(c, what);
    if (what == "exit_a" || what == "exit_b") longjmp(*rt_trap, EXIT_CODE);
}

inline void fake_exit(CpuContext *c) {
    record(c, "exit");
    longjmp(*rt_trap, EXIT_CODE);
}

inline void fake_midi_out(CpuContext *c) {
    record(c, "midi");
    c->SP = (uint16_t)(c->SP + 4);
}

// The back-buffer clear is told from the other fills by its return offset.
inline void wrap_fmemset(CpuContext *c) {
    record(c, mem_rd16(c->SS, c->SP) == g_prog->clear_ret ? "clear" : "fmemset");
    s_fmemset(c);
}

#define ST4T_SHIM(id, shim)                 \
    inline void wrap_##id(CpuContext *c) { \
        record(c, #id);                    \
        shim(c);                           \
    }
ST4T_SHIM(fmemcpy, s_fmemcpy)
ST4T_SHIM(aflrem, s_lrem)
ST4T_SHIM(aflmul, s_lmul)
ST4T_SHIM(afldiv, s_ldiv)
ST4T_SHIM(afulrem, s_ulrem)
#undef ST4T_SHIM

inline uint16_t crt_offset(const ModuleInfo *m, const char *name) {
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return s->offset;
    ADD_FAILURE() << name;
    return 0;
}

inline void put_bank(uint16_t table, int items, uint16_t w, uint16_t h) {
    for (int i = 0; i < items; ++i) {
        const uint16_t at = (uint16_t)(table + 10 * i);
        mem_wr16(BANKS_SEG, at, w);
        mem_wr16(BANKS_SEG, (uint16_t)(at + 2), h);
        mem_wr16(BANKS_SEG, (uint16_t)(at + 6), (uint16_t)(0x2000 + 0x100 * i));
        mem_wr16(BANKS_SEG, (uint16_t)(at + 8), BANKS_SEG);
    }
}

inline void put_far_ptr(uint16_t seg, uint16_t off, uint16_t pseg, uint16_t poff) {
    mem_wr16(seg, off, poff);
    mem_wr16(seg, (uint16_t)(off + 2), pseg);
}

// Row r of the spawn table: its entries' three arrays.
inline void put_spawn_row(int r, const std::vector<uint8_t> &kind, const std::vector<uint8_t> &type,
                          const std::vector<uint8_t> &item) {
    const uint16_t rec = (uint16_t)(13 * r);
    mem_wr8(SPAWN_SEG, rec, (uint8_t)kind.size());
    const std::vector<uint8_t> *arrays[3] = {&kind, &type, &item};
    for (int a = 0; a < 3; ++a) {
        const uint16_t at = (uint16_t)(0x4000 + 0x1000 * a + 0x10 * r);
        put_far_ptr(SPAWN_SEG, (uint16_t)(rec + 1 + 4 * a), SPAWN_SEG, at);
        for (size_t j = 0; j < arrays[a]->size(); ++j) mem_wr8(SPAWN_SEG, (uint16_t)(at + j), (*arrays[a])[j]);
    }
}

// Fresh machine for one program: every fake, the program's functions, the
// DGROUP words, the far data and fixtures in their start state (shield 4,
// two lives, the craft at (100, 50), device 2, tiles 16 x 16, the panel bar
// 100 wide, the boss at (200, 20), every other variable the main reads 0).
inline void start(CpuContext *c, const Prog &p) {
    gh_reset(c);
    g_events.clear();
    g_prog = &p;
    g_frames = 0;
    g_frame_limit = 1;
    g_action = nullptr;
    for (int i = 0; i < CALLEES; ++i) {
        const Callee &k = p.callees[i];
        if (k.seg || k.off) far_register(k.seg, k.off, fake_callee, k.name);
    }
    const ModuleInfo *m = do2_module_find(p.prog);
    far_register(m->crt_seg, crt_offset(m, "exit"), fake_exit, "exit");
    far_register(m->crt_seg, crt_offset(m, "_fmemcpy"), wrap_fmemcpy, "_fmemcpy");
    far_register(m->crt_seg, crt_offset(m, "_fmemset"), wrap_fmemset, "_fmemset");
    far_register(m->crt_seg, crt_offset(m, "_aFlrem"), wrap_aflrem, "_aFlrem");
    far_register(m->crt_seg, crt_offset(m, "_aFlmul"), wrap_aflmul, "_aFlmul");
    far_register(m->crt_seg, crt_offset(m, "_aFldiv"), wrap_afldiv, "_aFldiv");
    far_register(m->crt_seg, crt_offset(m, "_aFulrem"), wrap_afulrem, "_aFulrem");
    far_register(MIDI_OUT_SEG, MIDI_OUT_OFF, fake_midi_out, "midi byte out");
    gh_register(p.prog);
    c->DS = dg();
    for (const uint16_t *w = p.far_words; *w; ++w) mem_wr16(c->DS, *w, fs());
    for (const uint16_t *w = p.dgroup_words; *w; ++w) mem_wr16(c->DS, *w, c->DS);
    for (const uint16_t *w = p.lib_words; *w; ++w) mem_wr16(c->DS, *w, LIB_SEG);
    put_far_ptr(LIB_SEG, p.back_off, BUFFER_SEG, 0);

    put_far_ptr(fs(), F_CRAFT, BANKS_SEG, BANK_CRAFT);
    put_far_ptr(fs(), F_GAUGE, BANKS_SEG, BANK_GAUGE);
    put_far_ptr(fs(), F_BOSS, BANKS_SEG, BANK_BOSS);
    put_far_ptr(fs(), F_ITEMS, BANKS_SEG, BANK_ITEMS);
    put_far_ptr(fs(), F_DIGITS, BANKS_SEG, BANK_DIGITS);
    put_far_ptr(fs(), F_TILES, BANKS_SEG, BANK_TILES);
    put_far_ptr(fs(), F_SPAWN, SPAWN_SEG, 0);
    put_far_ptr(fs(), F_MIDI_OUT, rt_seg(MIDI_OUT_SEG), MIDI_OUT_OFF);
    put_far_ptr(fs(), F_SONG, 0x6000, 0x0010);
    put_bank(BANK_CRAFT, 6, 24, 16);
    put_bank(BANK_GAUGE, 5, 14, 14);
    put_bank(BANK_BOSS, 3, 40, 30);
    put_bank(BANK_ITEMS, 13, 10, 8);
    mem_wr16(BANKS_SEG, BANK_ITEMS, 100);  // the panel bar: 100 wide
    mem_wr16(BANKS_SEG, BANK_ITEMS + 100, 9);  // the shot-level pip: 9 wide, unlike its neighbours
    put_bank(BANK_DIGITS, 10, 6, 8);
    put_bank(BANK_TILES, 4, 16, 16);
    for (int i = 0; i < 199; ++i) mem_wr8(fs(), (uint16_t)(F_PRESET + i), (uint8_t)(i * 7 + 1));
    mem_wr8(fs(), F_REF, 2);
    mem_wr8(fs(), F_REF + 1, 1);
    mem_wr16(fs(), F_LIVES, 2);
    mem_wr16(fs(), F_SHIELD, 4);
    mem_wr16(fs(), F_X, 100);
    mem_wr16(fs(), F_Y, 50);
    mem_wr16(fs(), F_BOSS_X, 200);
    mem_wr16(fs(), F_BOSS_Y, 20);
    mem_wr16(fs(), p.flash_colour, 0x01F7);
    // Every other variable the main reads, as the stage starts it: 0, each
    // at its own width.
    for (uint16_t at : {F_FADING, F_ENTERING, F_PHASE, F_BOSS_HIT, F_BOSS_HITS, F_BOSS_READY, F_FADE_STEP, F_OVER,
                        F_FLASH_STEP, F_BLINK, F_FRAME, F_PODS, F_HIT, F_COUNTER, F_RESPAWN, F_WEAPON, F_SONG_LOOP})
        mem_wr8(fs(), at, 0);
    for (uint16_t slot = 0; slot < 3; ++slot) mem_wr8(fs(), (uint16_t)(F_OWNED + slot), 0);
    mem_wr16(fs(), F_SCROLL, 0);
    mem_wr16(fs(), F_SHOT, 0);
    mem_wr32(fs(), F_SCORE, 0);
    for (uint16_t i = 0; i < 8 && !p.second; ++i) {  // st4's boss parts: whole, at (0, 0)
        const uint16_t part = (uint16_t)(F_PARTS + 19 * i);
        mem_wr16(fs(), part, 0);
        mem_wr8(fs(), (uint16_t)(part + 6), 0);
        mem_wr16(fs(), (uint16_t)(part + 9), 0);
        mem_wr16(fs(), (uint16_t)(part + 11), 0);
    }
    for (uint16_t at : {D_SFX_FIRE, D_SFX_BLAST, D_SFX_EXTRA}) mem_wr8(c->DS, at, 0);
    for (uint16_t at : {D_MAP_ROW, D_BLINK_END, D_TICK}) mem_wr16(c->DS, at, 0);
    mem_wr32(c->DS, D_TICK32, 0);
}

// main(argc, argv) with argv[3] = letter3; the run ends through the trap.
inline int run_main(CpuContext *c, const char *letter3 = nullptr, uint16_t argc = 4) {
    const Prog &p = *g_prog;
    const std::string own(1, p.letter);
    const char *args[4] = {p.prog, "a", "v", letter3 ? letter3 : own.c_str()};
    for (int i = 0; i < 4; ++i) {
        const uint16_t at = (uint16_t)(0x0200 + 0x20 * i);
        for (size_t j = 0; j <= std::strlen(args[i]); ++j) mem_wr8(VARS_SEG, (uint16_t)(at + j), (uint8_t)args[i][j]);
        put_far_ptr(VARS_SEG, (uint16_t)(0x0100 + 4 * i), VARS_SEG, at);
    }
    put_far_ptr(VARS_SEG, 0x0110, 0, 0);
    gh_push_args(c, {argc, 0x0100, VARS_SEG});
    return gh_trap_far_call(c, 0x0000, 0x0000);
}

inline std::vector<const Event *> calls_to(const std::string &what) {
    std::vector<const Event *> v;
    for (const Event &e : g_events)
        if (e.what == what) v.push_back(&e);
    return v;
}

// The events of frame n (0 = the first): from its first step (st4 the craft
// control, st42 the back-buffer clear) up to the next frame's.
inline std::vector<Event> frame(int n) {
    const std::string head = g_prog->second ? "clear" : "craft_control";
    std::vector<Event> v;
    int seen = -1;
    for (const Event &e : g_events) {
        if (e.what == head) ++seen;
        if (seen == n) v.push_back(e);
        if (seen > n) break;
    }
    return v;
}

// The events of `v` after the first `after` and before the next `until`.
inline std::vector<Event> between(const std::vector<Event> &v, const std::string &after, const std::string &until) {
    std::vector<Event> out;
    bool go = false;
    for (const Event &e : v) {
        if (go && e.what == until) break;
        if (go) out.push_back(e);
        if (e.what == after) go = true;
    }
    return out;
}

inline std::string names(const std::vector<Event> &v) {
    std::string s;
    for (const Event &e : v) s += (s.empty() ? "" : " ") + e.what;
    return s;
}

inline std::vector<const Event *> of(const std::vector<Event> &v, const std::string &what) {
    std::vector<const Event *> out;
    for (const Event &e : v)
        if (e.what == what) out.push_back(&e);
    return out;
}

}  // namespace st4t
