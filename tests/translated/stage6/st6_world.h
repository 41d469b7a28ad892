// The sixth stage's opening program's main on the guest harness: every
// routine it calls is one recording fake (the C library's rand, exit and the
// two exits scripted; _fmemset, _fmemcpy and the 32-bit arithmetic the real
// shims behind the record), the program's DGROUP words planted with the far
// data paragraph, DGROUP or small segments of their own, the banks as
// tables of 10-byte items in segments of their own, and the argument vector
// with the route letter. A run starts main and ends at an exit or when the
// frame loop reaches the head of the frame a test stops at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/vga.h"
#include "launcher/patches.h"
#include "runtime/far.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace st6w {

// Relative segments of the program's data and of the fixture's own.
constexpr uint16_t DGROUP_REL = 0x1642, FAR_REL = 0x14FE, CRT = 0x0D34;
constexpr uint16_t BUFFER_VAR = 0x3000, END_VARS = 0x3100, DRAW_BUFFER = 0x3200;  // absolute
constexpr uint16_t PANEL = 0x5000, SHIELD = 0x5100, DIGITS = 0x5200, CRAFT = 0x5300, FLAME = 0x5400,
                   BOSS = 0x5500, SONG = 0x5600;  // absolute bank and song segments
constexpr uint16_t TABLE = 0x0100;                  // every bank's first item
constexpr uint16_t MIDI_SEG = 0x6200, MIDI_OFF = 0x0040;  // relative: the MIDI byte output

// Exit codes of a run.
enum : int { RAN_TO_STOP = 5, EXITED = 0x0E, EXIT_A = 0x0A, EXIT_B = 0x0B };

// The DGROUP words of main that hold the far data paragraph, DGROUP's own,
// or the small segments.
constexpr uint16_t kFarWords[] = {0x0AB6, 0x0AB8, 0x0ABA, 0x0ABC, 0x0ABE, 0x0AC2, 0x0AC4, 0x0AC6, 0x0AC8,
                                  0x0ACA, 0x0ACC, 0x0ACE, 0x0AD2, 0x0AD4, 0x0AD8, 0x0ADA, 0x0ADC, 0x0AE0,
                                  0x0AE2, 0x0AE6, 0x0AE8, 0x0AEC, 0x0AF0, 0x0AF4, 0x0AF6};
constexpr uint16_t kDgroupWords[] = {0x0AD0, 0x0AD6, 0x0ADE, 0x0AE4, 0x0AEE};

// Far offsets the tests set and read.
enum : uint16_t {
    F_ENTRY = 0x0005, F_DEVICE = 0x096A, F_VOICE = 0x096B, F_SCORE = 0x0980, F_PALETTE = 0x0710,
    F_LOOP = 0x0715, F_MIDI_OUT = 0x0C62, F_MIDI_BYTES = 0x0C79, F_OVER = 0x0C78, F_FADE = 0x0C49,
    F_PHASE = 0x1038, F_SONG = 0x13B0, F_COLOUR = 0x1432, F_HIT_FLAG = 0x09F4, F_LIVES = 0x0D48,
    F_TICK_COPY = 0x0D4A, F_SHOT = 0x0D4C, F_SHIELD = 0x0D4E, F_X = 0x0D50, F_Y = 0x0D52, F_FLAME_X = 0x0D54,
    F_INVULNERABLE = 0x0D5A, F_FRAME = 0x0D5C, F_PODS = 0x0D5D, F_HIT = 0x0D5E, F_COUNTER = 0x0D5F,
    F_ENTRY_COUNTER = 0x0D60, F_WEAPONS = 0x0D61, F_SELECTED = 0x0D64,
};
// Bank slots, far offsets of the pointers to each bank's first item.
constexpr struct {
    uint16_t slot, seg;
} kBanks[] = {{0x0AA4, PANEL}, {0x133E, SHIELD}, {0x070A, DIGITS}, {0x0D66, CRAFT}, {0x1434, FLAME}, {0x1424, BOSS}};

// DGROUP variables.
enum : uint16_t { D_FIRED = 0x0044, D_EXPLOSION = 0x0045, D_THIRD = 0x0046, D_APPROACH = 0x0048,
                  D_INV_END = 0x004A, D_TICKS = 0x0052, D_TICK_WORD = 0x0056, D_FRAME_FLAG = 0x0058 };
// The words of the craft display and of the frame end.
enum : uint16_t { W_CRAFT = 0x0ACE, W_FLAME_TICKS = 0x0AD0, W_FLAME_BANK = 0x0AD2, W_HIT_COLOUR = 0x0AD4,
                  W_BLINK_TICKS = 0x0AD6, W_BLINK_COLOUR = 0x0AD8, W_PHASE = 0x0ADA, W_END_COLOUR = 0x0AE0,
                  W_FRAME_FLAG = 0x0AE4, W_END_CRAFT = 0x0AE6, W_OVER_COUNTER = 0x0AE8, W_OVER_FLAG = 0x0AEA,
                  W_FADE = 0x0AEC, W_END_TICKS = 0x0AEE, W_END_CRAFT_Y = 0x0AF0, W_APPROACH_STEP = 0x0AF2,
                  W_END_REF = 0x0AF4, W_END_MIDI_OUT = 0x0AF6 };
// The small segments' variables.
enum : uint16_t { O_OVER_FLAG = 0x0004, O_APPROACH_STEP = 0x0002 };

// Callees (relative).
struct At {
    uint16_t seg, off;
    bool operator==(const At &o) const { return seg == o.seg && off == o.off; }
};
constexpr At LOADER{0x0000, 0x12B9}, REF_LOAD{0x0000, 0x1D4C}, CRAFT_INIT{0x02E4, 0x0006}, SOUND{0x1369, 0x1476},
    SONG_START{0x1369, 0x001E}, STARS_SETUP{0x0000, 0x18FD}, DECO_FREE{0x0000, 0x1A89}, CYCLE{0x0AD6, 0x0002},
    DECO_SPAWN{0x0000, 0x1BE4}, STARS_MOVE{0x0000, 0x19A3}, DECO_MOVE{0x0000, 0x1ABB},
    CRAFT_CONTROL{0x02E4, 0x00ED}, BULLETS_MOVE{0x0366, 0x204E}, OBJECTS{0x0366, 0x0AC6},
    EXPLOSIONS_MOVE{0x0635, 0x0F77}, DECO_DRAW{0x0000, 0x1B4C}, STARS_DRAW{0x0000, 0x1A1F},
    BULLETS_DRAW{0x0366, 0x2C68}, SHOTS_DRAW{0x0366, 0x2999}, ITEMS_DRAW{0x0756, 0x0636}, SCALED{0x07C9, 0x2C28},
    CORNER{0x0B7F, 0x01CB}, CENTRED{0x0B7F, 0x002F}, CORNER_ONE{0x0B7F, 0x09FD}, CENTRED_ONE{0x0B7F, 0x085E},
    DESTROYED{0x02E4, 0x053C}, STAGE_LOGIC{0x0635, 0x019B}, EXPLOSIONS_DRAW{0x0635, 0x117A},
    EXIT_A_AT{0x0000, 0x1602}, FADE_STEP{0x0AD6, 0x06B8}, EXIT_B_AT{0x0000, 0x1669}, BOSS_START{0x0635, 0x000E},
    MIDI{MIDI_SEG, MIDI_OFF}, C_EXIT{CRT, 0x01DD}, C_FMEMCPY{CRT, 0x228A}, C_FMEMSET{CRT, 0x22E8},
    C_RAND{CRT, 0x23B4}, C_LDIV{CRT, 0x2EB8}, C_LMUL{CRT, 0x2F52}, C_LREM{CRT, 0x2F84}, C_ULREM{CRT, 0x303C};

constexpr At kFaked[] = {LOADER, REF_LOAD, CRAFT_INIT, SOUND, SONG_START, STARS_SETUP, DECO_FREE, CYCLE,
                         DECO_SPAWN, STARS_MOVE, DECO_MOVE, CRAFT_CONTROL, BULLETS_MOVE, OBJECTS,
                         EXPLOSIONS_MOVE, DECO_DRAW, STARS_DRAW, BULLETS_DRAW, SHOTS_DRAW, ITEMS_DRAW, SCALED,
                         CORNER, CENTRED, CORNER_ONE, CENTRED_ONE, DESTROYED, STAGE_LOGIC, EXPLOSIONS_DRAW,
                         EXIT_A_AT, FADE_STEP, EXIT_B_AT, BOSS_START, MIDI, C_EXIT, C_FMEMCPY, C_FMEMSET,
                         C_RAND, C_LDIV, C_LMUL, C_LREM, C_ULREM};

struct Call {
    At at;
    uint16_t ret;
    uint16_t args[8];
    int frame;  // -1 in the start-up, then the frame number
    uint16_t arg(int i) const { return args[i]; }
};

// A variable a block of the frame reaches through a DGROUP word: the word,
// and the variable's offset and length in the paragraph the word holds in
// the one-paragraph world (the far data, DGROUP or a small segment).
struct St6Var {
    uint16_t word, off, len;
};

// One run's knobs.
struct MainRun {
    const char *route = "D";
    uint16_t argc = 4;
    uint8_t device = 2, voice = 0;
    int stop_frame = 1;                     // the run ends at the head of this frame
    std::vector<uint16_t> rands;            // rand results in order, then 0
    bool real_fade = false;                 // the program's own one-step fade instead of a fake
    bool shield_hook = false;               // the game patches' shield hook and the real destroyed sequence
    void (*setup)(CpuContext *) = nullptr;  // after the fixtures, before main
    void (*on_call)(CpuContext *, const Call &) = nullptr;  // at every recorded call, before its effect
    // From the head of the first frame on, each word of these variables
    // holds a paragraph of its own (see spread_vars).
    std::vector<St6Var> spread;
};

inline CpuContext g_c;
inline MainRun g_run;
inline std::vector<Call> g_calls;
inline size_t g_rand_next;
inline int g_frame;
inline int g_buffer_clears;

inline uint16_t fs() { return rt_seg(FAR_REL); }
inline uint16_t ds() { return rt_seg(DGROUP_REL); }
inline uint8_t far8(uint16_t off) { return mem_rd8(fs(), off); }
inline uint16_t far16(uint16_t off) { return mem_rd16(fs(), off); }
inline void set_far8(uint16_t off, uint8_t v) { mem_wr8(fs(), off, v); }
inline void set_far16(uint16_t off, uint16_t v) { mem_wr16(fs(), off, v); }
inline uint16_t ds16(uint16_t off) { return mem_rd16(ds(), off); }
inline void set_ds16(uint16_t off, uint16_t v) { mem_wr16(ds(), off, v); }
inline void set_ds8(uint16_t off, uint8_t v) { mem_wr8(ds(), off, v); }

inline uint16_t dgroup_word(uint16_t w) { return mem_rd16(rt_seg(DGROUP_REL), w); }
// A variable through the paragraph its word holds now (the one the block
// under test reads it through).
inline uint8_t word8(uint16_t w, uint16_t off) { return mem_rd8(dgroup_word(w), off); }
inline uint16_t word16(uint16_t w, uint16_t off) { return mem_rd16(dgroup_word(w), off); }
inline void set_word8(uint16_t w, uint16_t off, uint8_t v) { mem_wr8(dgroup_word(w), off, v); }
inline void set_word16(uint16_t w, uint16_t off, uint16_t v) { mem_wr16(dgroup_word(w), off, v); }

// The words the spread variables name, their paragraphs in the one-paragraph
// world, and each variable's bytes as they were spread.
inline std::vector<uint16_t> g_spread_words, g_spread_homes;
inline std::vector<std::vector<uint8_t>> g_spread_bytes;

inline uint16_t spread_home(uint16_t w) {
    for (size_t n = 0; n < g_spread_words.size(); ++n)
        if (g_spread_words[n] == w) return g_spread_homes[n];
    return 0;
}

// Gives each word of the run's spread variables a paragraph of its own (far
// enough apart that no two share a byte of the far data's extent) and moves
// every variable from its place onto its word's paragraph; a decoy stands at
// the variable's offset of every other paragraph (the far data's, DGROUP's,
// every small segment's among the words, every other word's), so a read
// through the wrong word sees a different value: every bit inverted, and for
// a byte the other truth value (0 for a set byte, FFh for a clear one). A
// variable that two words name sits on both their paragraphs.
inline void spread_vars() {
    const std::vector<St6Var> &vars = g_run.spread;
    g_spread_words.clear();
    g_spread_homes.clear();
    g_spread_bytes.clear();
    for (const St6Var &v : vars)
        if (std::find(g_spread_words.begin(), g_spread_words.end(), v.word) == g_spread_words.end()) {
            g_spread_words.push_back(v.word);
            g_spread_homes.push_back(dgroup_word(v.word));
        }
    std::vector<uint16_t> homes = {fs(), ds()};
    for (uint16_t h : g_spread_homes)
        if (std::find(homes.begin(), homes.end(), h) == homes.end()) homes.push_back(h);
    for (const St6Var &v : vars) {
        std::vector<uint8_t> b;
        for (uint16_t i = 0; i < v.len; ++i) b.push_back(mem_rd8(spread_home(v.word), (uint16_t)(v.off + i)));
        g_spread_bytes.push_back(b);
    }
    for (size_t n = 0; n < g_spread_words.size(); ++n)
        set_ds16(g_spread_words[n], (uint16_t)(0x7000 + 0x0150 * n));
    for (size_t k = 0; k < vars.size(); ++k) {
        const St6Var &v = vars[k];
        std::vector<uint16_t> others = homes;
        for (uint16_t w : g_spread_words)
            if (w != v.word) others.push_back(dgroup_word(w));
        for (uint16_t i = 0; i < v.len; ++i) {
            const uint8_t b = g_spread_bytes[k][i];
            const uint8_t decoy = v.len == 1 ? (b ? 0 : 0xFF) : (uint8_t)~b;
            for (uint16_t p : others) mem_wr8(p, (uint16_t)(v.off + i), decoy);
        }
    }
    for (size_t k = 0; k < vars.size(); ++k)
        for (uint16_t i = 0; i < vars[k].len; ++i)
            mem_wr8(dgroup_word(vars[k].word), (uint16_t)(vars[k].off + i), g_spread_bytes[k][i]);
}

// Moves every variable back to its place, so that the test reads the
// results where the one-paragraph world has them: the copy the run changed
// where one did, else the value as it was spread.
inline void gather_vars() {
    const std::vector<St6Var> &vars = g_run.spread;
    if (g_spread_words.empty()) return;
    for (size_t k = 0; k < vars.size(); ++k)
        for (uint16_t i = 0; i < vars[k].len; ++i)
            mem_wr8(spread_home(vars[k].word), (uint16_t)(vars[k].off + i), g_spread_bytes[k][i]);
    for (size_t k = 0; k < vars.size(); ++k)
        for (uint16_t i = 0; i < vars[k].len; ++i) {
            const uint8_t now = mem_rd8(dgroup_word(vars[k].word), (uint16_t)(vars[k].off + i));
            if (now != g_spread_bytes[k][i]) mem_wr8(spread_home(vars[k].word), (uint16_t)(vars[k].off + i), now);
        }
    for (size_t n = 0; n < g_spread_words.size(); ++n) set_ds16(g_spread_words[n], g_spread_homes[n]);
    g_spread_words.clear();
}

// Bank item n's record offset.
constexpr uint16_t item(int n) { return (uint16_t)(TABLE + 10 * n); }

inline void recorder(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    Call k{{f.segment, f.offset}, mem_rd16(c->SS, c->SP), {}, g_frame};
    for (int i = 0; i < 8; ++i) k.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    // A frame opens with the first of its two buffer clears.
    if (k.at == C_FMEMSET && k.args[1] == DRAW_BUFFER && g_buffer_clears++ % 2 == 0) {
        k.frame = ++g_frame;
        if (g_frame == g_run.stop_frame) longjmp(*rt_trap, RAN_TO_STOP);
        if (g_frame == 0 && !g_run.spread.empty()) spread_vars();
    }
    g_calls.push_back(k);
    if (g_run.on_call) g_run.on_call(c, k);
    const char *shim = k.at == C_FMEMSET ? "_fmemset" : k.at == C_FMEMCPY ? "_fmemcpy" : k.at == C_LDIV ? "_aFldiv"
                     : k.at == C_LMUL ? "_aFlmul" : k.at == C_LREM ? "_aFlrem" : k.at == C_ULREM ? "_aFulrem" : nullptr;
    if (shim) {
        crt_shim_lookup(shim)(c);
        return;
    }
    if (k.at == C_EXIT) longjmp(*rt_trap, EXITED);
    if (k.at == EXIT_A_AT) longjmp(*rt_trap, EXIT_A);
    if (k.at == EXIT_B_AT) longjmp(*rt_trap, EXIT_B);
    if (k.at == C_RAND) c->AX = g_rand_next < g_run.rands.size() ? g_run.rands[g_rand_next++] : 0;
    if (k.at == REF_LOAD) {
        set_far8(F_DEVICE, g_run.device);
        set_far8(F_VOICE, g_run.voice);
    }
    if (k.at == SOUND) {
        set_far16(F_MIDI_OUT, MIDI_OFF);
        set_far16(F_MIDI_OUT + 2, rt_seg(MIDI_SEG));
    }
    if (k.at == EXPLOSIONS_DRAW) set_word8(W_FRAME_FLAG, D_FRAME_FLAG, 0);  // a tick has passed
    c->SP = (uint16_t)(c->SP + 4);
}

// The bank tables: sizes of the items each test reads (the panel's width and
// the pip's width), the rest 8 x 8.
inline void banks() {
    for (const auto &b : kBanks) {
        set_far16(b.slot, TABLE);
        set_far16((uint16_t)(b.slot + 2), b.seg);
        for (int n = 0; n < 16; ++n) {
            mem_wr16(b.seg, item(n), 8);
            mem_wr16(b.seg, (uint16_t)(item(n) + 2), 8);
        }
    }
    mem_wr16(PANEL, item(0), 100);  // the panel: x (320 - 100) / 2 = 110
    mem_wr16(PANEL, item(10), 7);   // the pip
}

// Runs main; returns how the run ended.
inline int run(const MainRun &r) {
    g_run = r;
    g_calls.clear();
    g_rand_next = 0;
    g_frame = -1;
    g_buffer_clears = 0;
    gh_reset(&g_c);
    for (const At &a : kFaked)
        if (!(r.real_fade && a == FADE_STEP) && !(r.shield_hook && a == DESTROYED))
            far_register(a.seg, a.off, recorder, "callee");
    if (r.shield_hook) do2_register_patches("st6");
    gh_register("st6");
    const ModuleInfo *m = do2_module_find("st6");
    crt_register_shims(m->shims, m->crt_seg);
    g_c.DS = g_c.ES = g_c.SS = ds();
    g_c.SP = GH_STACK_TOP;
    for (uint16_t w : kFarWords) set_ds16(w, fs());
    for (uint16_t w : kDgroupWords) set_ds16(w, ds());
    set_ds16(0x0AC0, BUFFER_VAR);
    mem_wr16(BUFFER_VAR, 0, 0);
    mem_wr16(BUFFER_VAR, 2, DRAW_BUFFER);
    set_ds16(0x0AEA, END_VARS);
    set_ds16(0x0AF2, END_VARS);
    banks();
    set_far16(F_SONG, 0x0010);
    set_far16(F_SONG + 2, SONG);
    set_far16(F_SHIELD, 4);
    set_far16(F_Y, 170);
    set_far16(F_X, 145);
    // Every other variable main reads, as the stage starts it: 0, each at
    // its own width.
    for (uint16_t at : {F_ENTRY, F_LOOP, F_OVER, F_FADE, F_PHASE, F_HIT_FLAG, F_INVULNERABLE, F_FRAME, F_PODS,
                        F_HIT, F_COUNTER, F_ENTRY_COUNTER, F_SELECTED})
        set_far8(at, 0);
    for (uint16_t k = 0; k < 3; ++k) set_far8((uint16_t)(F_WEAPONS + k), 0);
    for (uint16_t at : {F_LIVES, F_TICK_COPY, F_SHOT, F_FLAME_X, F_COLOUR}) set_far16(at, 0);
    mem_wr32(fs(), F_SCORE, 0);
    for (uint16_t at : {D_FIRED, D_EXPLOSION, D_THIRD}) set_ds8(at, 0);
    for (uint16_t at : {D_APPROACH, D_INV_END, D_TICK_WORD}) set_ds16(at, 0);
    mem_wr32(ds(), D_TICKS, 0);
    mem_wr8(END_VARS, O_OVER_FLAG, 0);
    mem_wr16(END_VARS, O_APPROACH_STEP, 0);
    mem_wr8(ds(), D_FRAME_FLAG, 1);
    vga_set_mode13(&g_vga);
    // The argument vector: four far pointers to strings in DGROUP.
    static const char *kArgs[3] = {"st6.exe", "a", "v"};
    for (int i = 0; i < 4; ++i) {
        const char *s = i < 3 ? kArgs[i] : r.route;
        const uint16_t at = (uint16_t)(0x2100 + 0x20 * i);
        for (size_t j = 0; j <= std::strlen(s); ++j) mem_wr8(ds(), (uint16_t)(at + j), (uint8_t)s[j]);
        set_ds16((uint16_t)(0x2000 + 4 * i), at);
        set_ds16((uint16_t)(0x2002 + 4 * i), ds());
    }
    if (r.setup) r.setup(&g_c);
    gh_push_args(&g_c, {r.argc, 0x2000, ds()});
    g_c.SI = 0x1111;
    g_c.DI = 0x2222;
    g_c.BP = 0x3333;
    const int how = gh_trap_far_call(&g_c, 0x0000, 0x0000);
    gather_vars();
    return how;
}

inline std::vector<Call> calls_to(At at, int frame = -2) {
    std::vector<Call> v;
    for (const Call &k : g_calls)
        if (k.at == at && (frame == -2 || k.frame == frame)) v.push_back(k);
    return v;
}

inline std::vector<Call> frame_calls(int frame) {
    std::vector<Call> v;
    for (const Call &k : g_calls)
        if (k.frame == frame) v.push_back(k);
    return v;
}

// A sprite draw as (bank segment, item, x, y, mirror[, colour]).
struct Draw {
    uint16_t bank;
    int item;
    int16_t x, y;
    uint16_t mirror;
    uint16_t colour;
    bool operator==(const Draw &o) const {
        return bank == o.bank && item == o.item && x == o.x && y == o.y && mirror == o.mirror && colour == o.colour;
    }
};
inline std::ostream &operator<<(std::ostream &o, const Draw &d) {
    return o << "{" << std::hex << d.bank << std::dec << " item " << d.item << " at " << d.x << "," << d.y
             << " m" << d.mirror << " c" << d.colour << "}";
}

inline Draw draw_of(const Call &k, bool one_colour) {
    return {k.args[3], (int)((int16_t)(k.args[2] - TABLE) / 10), (int16_t)k.args[0], (int16_t)k.args[1], k.args[4],
            (uint16_t)(one_colour ? k.args[5] : 0)};
}

// The draws of one frame through `entry` into the banks in `of` (all when empty).
inline std::vector<Draw> draws(At entry, int frame, std::initializer_list<uint16_t> of = {}) {
    std::vector<Draw> v;
    const bool one = entry == CORNER_ONE || entry == CENTRED_ONE;
    for (const Call &k : calls_to(entry, frame)) {
        bool keep = of.size() == 0;
        for (uint16_t b : of) keep = keep || k.args[3] == b;
        if (keep) v.push_back(draw_of(k, one));
    }
    return v;
}

inline std::vector<At> callees(const std::vector<Call> &v) {
    std::vector<At> out;
    for (const Call &k : v) out.push_back(k.at);
    return out;
}

inline std::ostream &operator<<(std::ostream &o, const At &a) {
    return o << std::hex << a.seg << ":" << a.off << std::dec;
}

}  // namespace st6w
