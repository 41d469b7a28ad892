// Machine of the second-stage main tests: recording fakes at every routine
// the main calls (the real C-library shims behind the block moves and the
// 32-bit arithmetic), the far data, a drawing buffer, picture banks of
// known item sizes, a spawn schedule, the game-state record, and main's
// argument vector. The craft control's fake counts frames and ends the run
// through the trap after the frames a test asks for.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/stage2/stage2_figures.h"

namespace st2t {

// Absolute segments of the fixtures, clear of the programs' own segments.
constexpr uint16_t BLOCK_SEG = 0x4000;   // the drawing library's block
constexpr uint16_t VARS_SEG = 0x4100;    // g_craft_entering's segment, the argument vector
constexpr uint16_t BANKS_SEG = 0x5000;   // the bank tables
constexpr uint16_t SCHED_SEG = 0x5800;   // the spawn schedule
constexpr uint16_t BUFFER_SEG = 0x8000;  // the drawing buffer
constexpr uint16_t MIDI_OUT_SEG = 0x0100, MIDI_OUT_OFF = 0x0000;  // relative: the byte output's fake

// Bank table offsets in BANKS_SEG.
enum : uint16_t {
    BANK_CRAFT = 0x0000,
    BANK_FLAME = 0x0100,
    BANK_SHIELD = 0x0200,
    BANK_BOSS = 0x0300,
    BANK_ITEMS = 0x0400,
    BANK_DIGITS = 0x0500,
    BANK_TILES = 0x0600,
    BANK_BACKDROP = 0x0700,
};

enum : uint16_t {
    F_SCROLL = 0x0002,
    F_FADEOUT = 0x0004,
    F_DIGITS = 0x0708,
    F_SONG_LOOP = 0x0713,
    F_REF = 0x0964,
    F_SCORE = 0x097A,
    F_BOSS_HIT = 0x09EE,
    F_BOSS_X = 0x09F1,
    F_BOSS_Y = 0x09F3,
    F_BACKDROP = 0x0A30,
    F_TILES = 0x0A4C,
    F_ITEMS = 0x0A9E,
    F_FADE_STEP = 0x0C43,
    D_SFX_FIRE = 0x0044,
    D_SFX_BLAST = 0x0045,
    D_PROGRESS = 0x0048,
    D_DEADLINE = 0x004A,
    D_TICK_COUNT = 0x007C,
    D_TICK_WORD = 0x0080,
};

constexpr int END_CODE = 77;   // the craft control's fake ended the run
constexpr int EXIT_CODE = 78;  // an exit (exit A, exit B or exit) ended the run

struct Prog {
    const char *prog;
    const MainFar &f;
    const uint16_t *words;
    uint16_t draw_off;
    const Callee *callees;
    uint16_t far_seg;
    char letter;
    int16_t end;
    uint16_t blink, parked_x, craft_ret, shots_ret, zoom_ret, fade_ret, over_fade_ret;
    bool second;
};

inline const Prog kProgs[2] = {
    {"st2", kFar_st2, kWords_st2, kDrawOff_st2, kCallees_st2, 0x1684, 'W', 114, 15, 160, 0x0110, 0x066D, 0x06C1, 0x022C, 0x1112, false},
    {"st22", kFar_st22, kWords_st22, kDrawOff_st22, kCallees_st22, 0x16FA, 'X', 115, 30, 150, 0x00FB, 0x064E, 0x06A2, 0x020D, 0x0D9F, true},
};
// The third stage's second program runs the same body with st2's start-up.
inline const Prog kProgSt32 = {"st32", kFar_st32, kWords_st32, kDrawOff_st32, kCallees_st32, 0x1789, 'Z', 114,
                               15, 10, 0x0110, 0x0669, 0x06CA, 0x022C, 0x100F, false};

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

inline std::string callee_name(const CpuContext *) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    for (int i = 0; i < CALLEES; ++i) {
        const Callee &k = g_prog->callees[i];
        if ((k.seg || k.off) && k.seg == f.segment && k.off == f.offset) return k.name;
    }
    return "?";
}

inline void fake_callee(CpuContext *c) {
    const std::string what = callee_name(c);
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

#define ST2T_SHIM(id, shim)                 \
    inline void wrap_##id(CpuContext *c) { \
        record(c, #id);                    \
        shim(c);                           \
    }
ST2T_SHIM(fmemcpy, s_fmemcpy)
ST2T_SHIM(fmemset, s_fmemset)
ST2T_SHIM(aflrem, s_lrem)
ST2T_SHIM(aflmul, s_lmul)
ST2T_SHIM(afldiv, s_ldiv)
ST2T_SHIM(afulrem, s_ulrem)
#undef ST2T_SHIM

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

// The spawn schedule's entry r: n objects, their three argument arrays.
inline void put_schedule(int r, const std::vector<uint8_t> &first, const std::vector<uint8_t> &second,
                         const std::vector<uint8_t> &third) {
    const uint16_t rec = (uint16_t)(13 * r);
    mem_wr8(SCHED_SEG, rec, (uint8_t)first.size());
    const std::vector<uint8_t> *arrays[3] = {&first, &second, &third};
    for (int a = 0; a < 3; ++a) {
        const uint16_t at = (uint16_t)(0x1000 + 0x400 * a + 0x10 * r);
        put_far_ptr(SCHED_SEG, (uint16_t)(rec + 1 + 4 * a), SCHED_SEG, at);
        for (size_t j = 0; j < arrays[a]->size(); ++j) mem_wr8(SCHED_SEG, (uint16_t)(at + j), (*arrays[a])[j]);
    }
}

// Fresh machine for one program: every fake, the program's functions, the
// far data and fixtures in their start state (shield 4, two lives, the
// craft at (145, 170), device 2, tile rows 16 pixels high, a backdrop of
// 200 x 100).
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

    mem_wr16(c->DS, p.words[0], BLOCK_SEG);
    put_far_ptr(BLOCK_SEG, p.draw_off, BUFFER_SEG, 0);
    mem_wr16(c->DS, p.words[1], VARS_SEG);
    mem_wr16(c->DS, p.words[2], c->DS);

    const MainFar &f = p.f;
    put_far_ptr(fs(), f.sprite_craft, BANKS_SEG, BANK_CRAFT);
    if (f.sprite_flame) put_far_ptr(fs(), f.sprite_flame, BANKS_SEG, BANK_FLAME);
    put_far_ptr(fs(), f.sprite_shield, BANKS_SEG, BANK_SHIELD);
    put_far_ptr(fs(), f.sprite_boss, BANKS_SEG, BANK_BOSS);
    put_far_ptr(fs(), F_ITEMS, BANKS_SEG, BANK_ITEMS);
    put_far_ptr(fs(), F_DIGITS, BANKS_SEG, BANK_DIGITS);
    put_far_ptr(fs(), F_TILES, BANKS_SEG, BANK_TILES);
    put_far_ptr(fs(), F_BACKDROP, BANKS_SEG, BANK_BACKDROP);
    put_far_ptr(fs(), f.spawn_schedule, SCHED_SEG, 0);
    put_far_ptr(fs(), f.midi_byte_out, rt_seg(MIDI_OUT_SEG), MIDI_OUT_OFF);
    put_far_ptr(fs(), f.song, 0x6000, 0x0010);
    put_bank(BANK_CRAFT, 8, 36, 30);
    put_bank(BANK_FLAME, 2, 8, 6);
    put_bank(BANK_SHIELD, 5, 14, 14);
    put_bank(BANK_BOSS, 3, 40, 30);
    put_bank(BANK_ITEMS, 13, 10, 8);
    mem_wr16(BANKS_SEG, BANK_ITEMS, 100);      // the panel: 100 wide
    mem_wr16(BANKS_SEG, BANK_ITEMS + 100, 9);  // the shot-level pip: 9 wide, unlike its neighbours
    put_bank(BANK_DIGITS, 10, 6, 8);
    put_bank(BANK_TILES, 4, 16, 16);
    put_bank(BANK_BACKDROP, 1, 200, 100);
    for (int i = 0; i < 199; ++i) mem_wr8(fs(), (uint16_t)(f.midi_preset + i), (uint8_t)(i * 7 + 1));
    mem_wr8(fs(), F_REF, 2);
    mem_wr8(fs(), F_REF + 1, 1);
    mem_wr16(fs(), f.lives, 2);
    mem_wr16(fs(), f.shield, 4);
    mem_wr16(fs(), f.craft_x, 145);
    mem_wr16(fs(), f.craft_y, 170);
    if (f.flame_x) mem_wr16(fs(), f.flame_x, 159);
    // Every other variable the main reads, as the stage starts it: 0, each
    // at its own width (no boss part flashing where the program has parts).
    for (uint16_t at : std::initializer_list<uint16_t>{f.phase, f.blink, f.craft_frame, f.pods, f.hit, f.frame_count, f.respawn, f.selected,
                        f.music_fade, f.white_step, F_FADEOUT, F_SONG_LOOP, F_BOSS_HIT, F_FADE_STEP})
        if (at) mem_wr8(fs(), at, 0);
    for (uint16_t k = 0; k < 3; ++k) mem_wr8(fs(), (uint16_t)(f.weapons + k), 0);
    for (uint16_t at : std::initializer_list<uint16_t>{f.shot_level, f.tick_copy, F_SCROLL}) mem_wr16(fs(), at, 0);
    mem_wr32(fs(), F_SCORE, 0);
    if (p.second)
        for (uint16_t i = 0; i < 8; ++i) mem_wr8(fs(), (uint16_t)(0x1130 + 19 * i + 6), 0);
    mem_wr8(VARS_SEG, 0x0005, 0);  // g_craft_entering
    for (uint16_t at : std::initializer_list<uint16_t>{D_SFX_FIRE, D_SFX_BLAST, 0x0046}) mem_wr8(c->DS, at, 0);
    for (uint16_t at : {D_PROGRESS, D_DEADLINE, D_TICK_WORD}) mem_wr16(c->DS, at, 0);
    mem_wr32(c->DS, D_TICK_COUNT, 0);
}

// main(argc, argv) with argv[3] = letter3; the run ends through the trap.
inline int run_main(CpuContext *c, const char *letter3 = nullptr) {
    const Prog &p = *g_prog;
    const std::string own(1, p.letter);
    const char *args[4] = {p.prog, "a", "v", letter3 ? letter3 : own.c_str()};
    for (int i = 0; i < 4; ++i) {
        const uint16_t at = (uint16_t)(0x0200 + 0x20 * i);
        for (size_t j = 0; j <= std::strlen(args[i]); ++j) mem_wr8(VARS_SEG, (uint16_t)(at + j), (uint8_t)args[i][j]);
        put_far_ptr(VARS_SEG, (uint16_t)(0x0100 + 4 * i), VARS_SEG, at);
    }
    put_far_ptr(VARS_SEG, 0x0110, 0, 0);
    gh_push_args(c, {4, 0x0100, VARS_SEG});
    return gh_trap_far_call(c, 0x0000, 0x0000);
}

inline std::vector<const Event *> calls_to(const std::string &what) {
    std::vector<const Event *> v;
    for (const Event &e : g_events)
        if (e.what == what) v.push_back(&e);
    return v;
}

// The events from the n-th craft-control call (0 = the first) up to the next.
inline std::vector<Event> frame(int n) {
    std::vector<Event> v;
    int seen = -1;
    for (const Event &e : g_events) {
        if (e.what == "craft_control") ++seen;
        if (seen == n) v.push_back(e);
        if (seen > n) break;
    }
    return v;
}

// The events of `v` after the first `after` and before the first of `until`
// (or `until2`) that follows it.
inline std::vector<Event> between(const std::vector<Event> &v, const std::string &after, const std::string &until,
                                  const std::string &until2 = "") {
    std::vector<Event> out;
    bool go = false;
    for (const Event &e : v) {
        if (go && (e.what == until || e.what == until2)) break;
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

}  // namespace st2t
