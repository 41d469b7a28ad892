// Fixture of the sixth-stage main tests: the program's registration with one
// recording fake at every routine the main calls (C library, stage routines,
// drawing library, the MIDI output), the program's DGROUP words planted with
// the paragraphs they hold, sprite tables at known places, and a tick that
// clears the tick flag at every poll. A run ends when an exit fake leaves
// through the fault trap (the real exits never return).
#pragma once

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/call.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"

namespace sixth_test {

struct Addr {
    uint16_t seg, off;
    bool operator==(const Addr &o) const { return seg == o.seg && off == o.off; }
};

// What a test needs to know of one program.
struct Prog {
    const char *name;
    char route;
    uint16_t far_seg, lib_seg, lib_buffer;
    uint16_t crt, c_exit, c_rand, c_fmemset, c_fmemcpy, c_lrem, c_lmul, c_ldiv, c_ulrem;
    Addr ref_load, sound, cycle, craft_control, stage_logic, stage_init, deco_spawn, exit_a, exit_b, corner,
        centred, silhouette, scaled, destroyed, fade, flash, stars_again;
    std::vector<Addr> others;  // further callees, recorded only
    std::vector<uint16_t> far_words, dgroup_words, lib_words;
    // far offsets
    uint16_t phase, ref, midi_out, midi_block, lives, shot_level, shield, x, y, flame_x, blink, frame, side, hit,
        counter, scale, owned, selected, score, boss_hit, boss_x, boss_y, brightest, gameover_count, fade_level,
        scroll, flash_count, frame_tick;
    uint16_t t_items, t_gauge, t_digits, t_craft, t_flame, t_objects;  // bank table pointers
    uint16_t tick32, tick16, tick_flag;  // DGROUP
};

constexpr uint16_t SPR = 0x6000;  // absolute: the sprite tables, 0200h apart
enum Table { ITEMS, GAUGE, DIGITS, CRAFT, FLAME, OBJECTS, TABLES };
constexpr uint16_t MIDI_SEG = 0x5000, MIDI_OFF = 0x0040;  // relative: the MIDI output routine
constexpr uint16_t ARGV = 0x3000, ARGS = 0x3100;           // DGROUP: the argument vector and strings
enum : int { EXITED_A = 0xA, EXITED_B = 0xB, EXITED_0 = 0x10 };

struct Seen {
    Addr at;
    uint16_t ret;
    uint16_t a[8];
    int frame;
};

// The knobs of one run.
struct Knobs {
    std::string arg3 = "";  // empty: the program's own route letter
    uint8_t device = 1, voice = 0;
    std::vector<uint16_t> rands;  // rand results in order, then 0
};

inline CpuContext g_c;
inline const Prog *g_p;
inline Knobs g_run;
inline std::vector<Seen> g_seen;
inline std::vector<uint8_t> g_midi;
inline int g_frame;
inline size_t g_rand_at;
// Test behaviour, run inside every fake before it returns.
inline void (*g_act)(CpuContext *c, const Seen &s);

inline uint16_t fs() { return rt_seg(g_p->far_seg); }
inline uint16_t frd16(uint16_t off) { return mem_rd16(fs(), off); }
inline uint8_t frd8(uint16_t off) { return mem_rd8(fs(), off); }
inline void fwr16(uint16_t off, uint16_t v) { mem_wr16(fs(), off, v); }
inline void fwr8(uint16_t off, uint8_t v) { mem_wr8(fs(), off, v); }
inline uint16_t drd16(uint16_t off) { return mem_rd16(g_c.DS, off); }
inline void dwr16(uint16_t off, uint16_t v) { mem_wr16(g_c.DS, off, v); }
inline void dwr8(uint16_t off, uint8_t v) { mem_wr8(g_c.DS, off, v); }

// The frame step counter, a local of main ([BP-2]; the fakes see main's BP).
inline void set_step(CpuContext *c, uint16_t v) { mem_wr16(c->SS, (uint16_t)(c->BP - 2), v); }

inline Addr crt(uint16_t off) { return {g_p->crt, off}; }

inline void recorder(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    Seen s{{f.segment, f.offset}, mem_rd16(c->SS, c->SP), {}, g_frame};
    for (int i = 0; i < 8; ++i) s.a[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    const Prog &p = *g_p;
    uint16_t pop = 0;
    if (s.at == crt(p.c_fmemset) && s.ret == 0x012A) s.frame = ++g_frame;  // a frame's first clear
    g_seen.push_back(s);
    const uint32_t a = (uint32_t)s.a[1] << 16 | s.a[0], b = (uint32_t)s.a[3] << 16 | s.a[2];
    uint32_t r = 0;
    if (s.at == crt(p.c_rand)) {
        c->AX = g_rand_at < g_run.rands.size() ? g_run.rands[g_rand_at] : 0;
        ++g_rand_at;
    } else if (s.at == crt(p.c_lrem)) {
        r = (uint32_t)((int32_t)a % (int32_t)b), pop = 8;
    } else if (s.at == crt(p.c_lmul)) {
        r = a * b, pop = 8;
    } else if (s.at == crt(p.c_ldiv)) {
        r = (uint32_t)((int32_t)a / (int32_t)b), pop = 8;
    } else if (s.at == crt(p.c_ulrem)) {
        r = a % b, pop = 8;
    } else if (s.at == p.ref_load) {
        fwr8(p.ref, g_run.device);
        fwr8(p.ref + 1, g_run.voice);
    } else if (s.at == p.sound) {
        fwr16(p.midi_out, MIDI_OFF);
        fwr16(p.midi_out + 2, rt_seg(MIDI_SEG));
    } else if (s.at == Addr{MIDI_SEG, MIDI_OFF}) {
        g_midi.push_back((uint8_t)s.a[0]);
    }
    if (pop) {
        c->AX = (uint16_t)r;
        c->DX = (uint16_t)(r >> 16);
    }
    if (g_act) g_act(c, s);
    if (s.at == crt(p.c_exit)) longjmp(*rt_trap, EXITED_0);
    if (s.at == p.exit_a) longjmp(*rt_trap, EXITED_A);
    if (s.at == p.exit_b) longjmp(*rt_trap, EXITED_B);
    c->SP = (uint16_t)(c->SP + 4 + pop);
}

inline void tick(CpuContext *c) { mem_wr8(c->DS, g_p->tick_flag, 0); }

inline Addr g_all[64];

// A fresh machine with the program registered behind the fakes.
inline void setup(const Prog &p, const Knobs &run = {}) {
    g_p = &p;
    g_run = run;
    g_seen.clear();
    g_midi.clear();
    g_frame = 0;
    g_rand_at = 0;
    g_act = nullptr;
    gh_reset(&g_c);
    std::vector<Addr> all = {crt(p.c_exit), crt(p.c_rand), crt(p.c_fmemset), crt(p.c_fmemcpy), crt(p.c_lrem),
                             crt(p.c_lmul), crt(p.c_ldiv), crt(p.c_ulrem), p.ref_load, p.sound, p.cycle,
                             p.craft_control, p.stage_logic, p.stage_init, p.deco_spawn, p.exit_a, p.exit_b,
                             p.corner, p.centred, p.silhouette, p.scaled, p.destroyed, p.fade, p.flash,
                             p.stars_again, {MIDI_SEG, MIDI_OFF}};
    all.insert(all.end(), p.others.begin(), p.others.end());
    for (const Addr &x : all)
        if (x.seg || x.off) far_register(x.seg, x.off, recorder, "callee");
    gh_register(p.name);
    for (uint16_t w : p.far_words) dwr16(w, fs());
    for (uint16_t w : p.dgroup_words) dwr16(w, g_c.DS);
    for (uint16_t w : p.lib_words) dwr16(w, rt_seg(p.lib_seg));
    mem_wr16(rt_seg(p.lib_seg), p.lib_buffer, 0);
    mem_wr16(rt_seg(p.lib_seg), (uint16_t)(p.lib_buffer + 2), 0x7000);
    const uint16_t tables[TABLES] = {p.t_items, p.t_gauge, p.t_digits, p.t_craft, p.t_flame, p.t_objects};
    for (int t = 0; t < TABLES; ++t) {
        fwr16(tables[t], (uint16_t)(0x200 * t));
        fwr16(tables[t] + 2, SPR);
        for (int i = 0; i < 13; ++i) mem_wr16(SPR, (uint16_t)(0x200 * t + 10 * i), 10);
    }
    mem_wr16(SPR, 0, 200);         // the top bar: 200 wide
    mem_wr16(SPR, 10 * 10, 7);     // the shot-level mark: 7 wide
    fwr16(p.y, 170);
    fwr16(p.x, 145);
    // Every other variable the main reads, as the stage starts it: 0, each
    // at its own width (the scroll and flash count only where the program
    // has them).
    // Far 0002h the intro step, 0004h the game-over fade, 0005h the zoom.
    for (uint16_t at : {p.phase, p.blink, p.frame, p.side, p.hit, p.counter, p.scale, p.selected, p.boss_hit,
                        p.gameover_count, p.fade_level, p.scroll, p.flash_count, (uint16_t)0x0004, (uint16_t)0x0005})
        if (at) fwr8(at, 0);
    fwr16(0x0002, 0);
    for (uint16_t k = 0; k < 3; ++k) dwr8((uint16_t)(0x0044 + k), 0);  // the sound requests
    dwr16(0x0048, 0);                                                  // the intro counter
    dwr16(0x004A, 0);                                                  // the blink's end
    for (uint16_t k = 0; k < 3; ++k) fwr8((uint16_t)(p.owned + k), 0);
    for (uint16_t at : {p.lives, p.shot_level, p.shield, p.flame_x, p.boss_x, p.boss_y, p.brightest, p.frame_tick})
        fwr16(at, 0);
    mem_wr32(fs(), p.score, 0);
    mem_wr32(g_c.DS, p.tick32, 0);
    dwr16(p.tick16, 0);
    dwr8(p.tick_flag, 1);
    dwr8((uint16_t)(p.tick_flag + 1), 0xFF);  // above the tick flag, no part of it
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = tick;
}

// Runs main with argv {"x", "x", "x", route}; returns the exit it took.
inline int run() {
    const std::string a3 = g_run.arg3.empty() ? std::string(1, g_p->route) : g_run.arg3;
    for (int i = 0; i < 4; ++i) {
        const std::string s = i == 3 ? a3 : "x";
        const uint16_t at = (uint16_t)(ARGS + 0x10 * i);
        for (size_t j = 0; j <= s.size(); ++j) mem_wr8(g_c.DS, (uint16_t)(at + j), j < s.size() ? (uint8_t)s[j] : 0);
        dwr16((uint16_t)(ARGV + 4 * i), at);
        dwr16((uint16_t)(ARGV + 4 * i + 2), g_c.DS);
    }
    g_c.SP = GH_STACK_TOP;
    gh_push_args(&g_c, {4, ARGV, g_c.DS});
    return gh_trap_far_call(&g_c, 0x0000, 0x0000);
}

// The calls of one callee, in order.
inline std::vector<Seen> calls_to(Addr a) {
    std::vector<Seen> v;
    for (const Seen &s : g_seen)
        if (s.at == a) v.push_back(s);
    return v;
}

inline std::vector<Seen> calls_in(int frame) {
    std::vector<Seen> v;
    for (const Seen &s : g_seen)
        if (s.frame == frame) v.push_back(s);
    return v;
}

// A sprite argument (offset word a[i], segment a[i+1]) as table and item.
struct Item {
    int table, item;
    bool operator==(const Item &o) const { return table == o.table && item == o.item; }
};
inline Item item_of(const Seen &s, int i = 2) {
    if (s.a[i + 1] != SPR) return {-1, -1};
    return {s.a[i] / 0x200, (s.a[i] % 0x200) / 10};
}

// One sprite draw as (x, y, table, item, mirror).
struct Draw {
    int16_t x, y;
    int table, item;
    uint16_t mirror;
    bool operator==(const Draw &o) const {
        return x == o.x && y == o.y && table == o.table && item == o.item && mirror == o.mirror;
    }
};
inline std::ostream &operator<<(std::ostream &o, const Draw &d) {
    return o << "(" << d.x << "," << d.y << " t" << d.table << " i" << d.item << " m" << d.mirror << ")";
}
inline std::vector<Draw> draws(Addr routine, int frame) {
    std::vector<Draw> v;
    for (const Seen &s : g_seen)
        if (s.at == routine && s.frame == frame) {
            const Item it = item_of(s);
            v.push_back({(int16_t)s.a[0], (int16_t)s.a[1], it.table, it.item, s.a[4]});
        }
    return v;
}

// Ends the run at the craft control of frame n: craft y -5 makes the loop end.
inline void end_at_frame(CpuContext *, const Seen &s, int n) {
    if (s.at == g_p->craft_control && s.frame == n) fwr16(g_p->y, (uint16_t)-5);
}

}  // namespace sixth_test
