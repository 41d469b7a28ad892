// Fixture of the fifth stage's tests: st5 registered behind one recording
// fake per callee (the log keeps callee, return offset and argument words),
// the far data at the program's own segment, the DGROUP words of the
// loader, craft and object routines planted with its paragraph, picture
// tables of known sizes, and the C library's rand scripted. For the call of
// a routine each word it reads through gets a paragraph of its own (the
// variable on it, a decoy on every other), and the results come back to the
// far data, where the tests read and write them.
#pragma once

#include <array>
#include <csetjmp>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/call.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "translated/stage5/st5.h"

void f_st5_0000_1926(CpuContext *c);  // the free-slot search

namespace st5_test {

using namespace st5;

constexpr uint16_t PICS = 0x5000;  // absolute: the picture tables
constexpr uint16_t MIDI_SEG = 0x0900, MIDI_OFF = 0x0040;  // relative: the MIDI byte output

// Far offsets of each picture table inside PICS.
enum : uint16_t {
    T_OBJECTS = 0x0000, T_BACKDROP = 0x0100, T_LOSS = 0x0200, T_ITEMS = 0x0300, T_DIGITS = 0x0400,
    T_GAUGE = 0x0500, T_CRAFT = 0x0600, T_MIRRORED = 0x0700, T_FLICKER = 0x0800, T_EFFECTS = 0x0900,
};

struct Call {
    uint16_t seg, off, ret;
    uint16_t args[8];
};

inline std::vector<Call> g_log;
inline std::vector<uint16_t> g_rands;
inline size_t g_rand_next;
// Whether the craft box words that the update reads are planted with the box
// that its writes through the other words leave (in the program every word
// holds the far data's paragraph, so the read sees the write); a test that
// plants them itself clears this.
inline bool g_box_preset = true;
// Extra behaviour of a fake, run after it logged the call.
inline std::map<uint32_t, std::function<void(CpuContext *)>> g_actions;

inline uint32_t key(uint16_t seg, uint16_t off) { return (uint32_t)seg << 16 | off; }

// The exit codes the exit fakes jump with.
enum : int { JUMP_EXIT = 0x10, JUMP_EXIT_A = 0x1A, JUMP_EXIT_B = 0x1B };

inline void recorder(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    Call call{f.segment, f.offset, mem_rd16(c->SS, c->SP), {}};
    for (int i = 0; i < 8; ++i) call.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_log.push_back(call);
    const auto a = g_actions.find(key(f.segment, f.offset));
    uint16_t pop = 4;
    if (f.segment == CRT) {
        const uint32_t x = (uint32_t)call.args[0] | (uint32_t)call.args[1] << 16;
        const uint32_t y = (uint32_t)call.args[2] | (uint32_t)call.args[3] << 16;
        uint32_t r = 0;
        bool longop = true;
        switch (f.offset) {
        case CRT_LREM: r = y ? (uint32_t)((int32_t)x % (int32_t)y) : 0; break;
        case CRT_LDIV: r = y ? (uint32_t)((int32_t)x / (int32_t)y) : 0; break;
        case CRT_LMUL: r = x * y; break;
        case CRT_ULREM: r = y ? x % y : 0; break;
        default: longop = false;
        }
        if (longop) {
            c->AX = (uint16_t)r;
            c->DX = (uint16_t)(r >> 16);
            pop = 12;
        } else if (f.offset == CRT_RAND) {
            c->AX = g_rand_next < g_rands.size() ? g_rands[g_rand_next] : 0;
            ++g_rand_next;
        } else if (f.offset == CRT_EXIT) {
            longjmp(*rt_trap, JUMP_EXIT);
        }
    }
    if (a != g_actions.end()) a->second(c);
    if (f.segment == 0x0000 && f.offset == 0x12FA) longjmp(*rt_trap, JUMP_EXIT_A);
    if (f.segment == 0x0000 && f.offset == 0x1361) longjmp(*rt_trap, JUMP_EXIT_B);
    c->SP = (uint16_t)(c->SP + pop);
}

inline void fake(uint16_t seg, uint16_t off) { far_register(seg, off, recorder, "fake"); }

// The calls made to seg:off, in order.
inline std::vector<Call> calls_to(uint16_t seg, uint16_t off) {
    std::vector<Call> out;
    for (const Call &c : g_log)
        if (c.seg == seg && c.off == off) out.push_back(c);
    return out;
}

// The return offsets of the logged calls, in order.
inline std::vector<uint16_t> rets() {
    std::vector<uint16_t> out;
    for (const Call &c : g_log) out.push_back(c.ret);
    return out;
}

inline uint16_t fs() { return far_seg(); }

// A table of BankItems of the given sizes at PICS:at, its far pointer at far `ptr`.
inline void table(uint16_t ptr, uint16_t at, std::initializer_list<std::pair<uint16_t, uint16_t>> sizes) {
    uint16_t off = at;
    for (auto s : sizes) {
        mem_wr16(PICS, off, s.first);
        mem_wr16(PICS, (uint16_t)(off + 2), s.second);
        off = (uint16_t)(off + 10);
    }
    mem_wr16(fs(), ptr, at);
    mem_wr16(fs(), (uint16_t)(ptr + 2), PICS);
}

// The DGROUP words of the loader, craft and object routines and of the
// stage services they lean on, each holding the far data's paragraph.
constexpr uint16_t kFarWords[] = {0x0A96, 0x0AA6, 0x0AB6, 0x0AE2, 0x0A8C, 0x0AE0, 0x0B8C, 0x0B8A, 0x0B98, 0x0B90,
                                  0x0B9C, 0x0B94, 0x0B92, 0x0B1E, 0x0B3A, 0x0B38, 0x0A78, 0x0B36, 0x0B20, 0x0B22,
                                  0x0B24, 0x0B28, 0x0B2A, 0x0B2E, 0x0B26, 0x0B2C, 0x0B32, 0x0B30, 0x0B34, 0x0B3C,
                                  0x0B9E, 0x0BA0, 0x0B3E};
// The words that hold the DGROUP paragraph.
constexpr uint16_t kDgroupWords[] = {0x0B8E, 0x0B96, 0x0B9A};

inline void free_search_through_words(CpuContext *c);

// A fresh machine: fakes at `fakes`, then st5 registered, the words planted,
// every picture table of the stage in place.
inline void start(CpuContext *c, const std::vector<std::pair<uint16_t, uint16_t>> &fakes,
                  std::vector<uint16_t> rands = {}) {
    gh_reset(c);
    g_log.clear();
    g_actions.clear();
    g_rands = rands;
    g_rand_next = 0;
    g_box_preset = true;
    for (auto f : fakes) fake(f.first, f.second);
    far_register(0x0000, 0x1926, free_search_through_words, "free search, results through the words");
    gh_fake_shim(CRT, 0x2006, "outp");  // the DAC writes go out through the real port layer
    gh_fake_shim(CRT, CRT_FMEMMOVE, "_fmemmove");
    gh_register("st5");
    for (uint16_t w : kFarWords) mem_wr16(c->DS, w, fs());
    for (uint16_t w : kDgroupWords) mem_wr16(c->DS, w, c->DS);
    table(F_SPRITE_OBJECTS, T_OBJECTS, {{30, 20}, {31, 21}, {32, 22}, {33, 23}, {34, 24}});
    table(F_SPRITE_BACKDROP, T_BACKDROP, {{320, 200}});
    table(F_SPRITE_CRAFT_LOSS, T_LOSS, {{40, 30}, {41, 31}, {42, 32}, {43, 33}, {44, 34}, {45, 35}});
    table(F_SPRITE_ITEMS, T_ITEMS,
          {{100, 16}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {7, 5}, {14, 14}, {16, 16}});
    table(F_SPRITE_DIGITS, T_DIGITS, {{6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8}, {6, 8}});
    table(F_SPRITE_GAUGE, T_GAUGE, {{30, 30}, {15, 15}, {15, 15}, {15, 15}, {15, 15}});
    table(F_SPRITE_CRAFT, T_CRAFT, {{50, 40}, {52, 42}, {54, 44}});
    table(F_SPRITE_MIRRORED, T_MIRRORED, {{80, 60}});
    table(F_SPRITE_FLICKER, T_FLICKER, {{20, 10}, {22, 12}});
    table(F_SPRITE_EFFECTS, T_EFFECTS, {{8, 8}});
}

inline int16_t rd(uint16_t off) { return (int16_t)mem_rd16(fs(), off); }
inline uint8_t rd8(uint16_t off) { return mem_rd8(fs(), off); }
inline void wr(uint16_t off, int16_t v) { mem_wr16(fs(), off, (uint16_t)v); }
inline void wr8(uint16_t off, uint8_t v) { mem_wr8(fs(), off, v); }

// A variable a routine reaches through a DGROUP word: the word, its offset
// and length, whether it lies in DGROUP (else in the far data), and whether
// the routine only writes it through this word. A variable that is read
// through one word and written through another is listed once per word: the
// word written through starts with a decoy, and the result is taken from it
// once the routine wrote it, else from the word read through.
struct St5Var {
    uint16_t word, off, len;
    bool dgroup = false, wr_only = false;
};

// Entries of the routines, by segment and offset.
constexpr uint16_t CRAFT_SEG = 0x02D7, CRAFT_SETUP = 0x000C, CRAFT_CONTROL = 0x00F9, CRAFT_AFTER_DEATH = 0x0333,
                   CRAFT_DESTRUCTION = 0x0428, LOADER_ENTRY = 0x0F76, BLANKING_ENTRY = 0x13D0, OBJECTS_UPDATE = 0x148D,
                   OBJECTS_DRAW_ALL = 0x1707, OBJECTS_SPAWN = 0x17B2;

// The words each variable is reached through, as the stage's variable
// tables give them.
inline std::vector<St5Var> craft_record_vars() {
    std::vector<St5Var> v;
    for (uint16_t off : {F_LIVES, F_SHOT_LEVEL, F_SHIELD, F_CRAFT_X, F_CRAFT_Y, F_BLAST_SCALE})
        v.push_back({0x0B8C, off, 2});
    for (uint16_t off = F_EXPLOSION_STEP; off <= F_CARRIED2; ++off) v.push_back({0x0B8C, off, 1});
    v.push_back({0x0B8C, F_SPRITE_CRAFT, 4});
    for (uint16_t off = F_UP; off <= F_RIGHT; ++off) v.push_back({0x0B8C, off, 1});
    v.push_back({0x0B8A, (uint16_t)(F_REF + 5), 1});
    v.push_back({0x0B8A, (uint16_t)(F_REF + 6), 2});
    v.push_back({0x0B8A, (uint16_t)(F_REF + 8), 2});
    for (uint16_t f : {0x1D, 0x21, 0x22, 0x23, 0x24, 0x25}) v.push_back({0x0B8A, (uint16_t)(F_REF + f), 1});
    return v;
}

// The after-death routine's own words (the destruction calls it too).
inline void add_after_death_vars(std::vector<St5Var> &v) {
    v.push_back({0x0B90, F_GAME_PHASE, 1, false, true});
    v.push_back({0x0B94, F_FADE_LEVEL, 1});
    v.push_back({0x0B92, 0x08F6, 1});  // the music player's fade level
    v.push_back({0x0B8E, D_SOUND_REQUEST, 1, true});
}

inline std::vector<St5Var> object_state_vars(uint16_t word) {
    std::vector<St5Var> v;
    for (uint16_t i = 0; i < OBJECTS; ++i) v.push_back({word, (uint16_t)(F_OBJECTS + OBJECT_BYTES * i + O_STATE), 2});
    return v;
}

inline std::vector<St5Var> routine_vars(uint16_t seg, uint16_t off) {
    std::vector<St5Var> v;
    if (seg == CRAFT_SEG) {
        v = craft_record_vars();
        if (off == CRAFT_SETUP) v.push_back({0x0B8E, D_SOUND_REQUEST, 1, true});
        if (off == CRAFT_CONTROL) v.push_back({0x0B96, D_SOUND_REQUEST, 1, true});
        if (off == CRAFT_DESTRUCTION) {
            v.push_back({0x0B98, F_GAME_PHASE, 1});
            v.push_back({0x0B9A, D_TICKS16, 2, true});
            v.push_back({0x0B9C, F_SPRITE_CRAFT_LOSS, 4});
        }
        if (off == CRAFT_DESTRUCTION || off == CRAFT_AFTER_DEATH) add_after_death_vars(v);
    } else if (seg == 0x0000 && (off == LOADER_ENTRY || off == BLANKING_ENTRY)) {
        v = {{0x0A96, F_STAGE_SONG, 4}, {0x0AA6, F_LOADER_STREAM, 4}, {0x0AB6, F_BACKDROP_COUNT, 2},
             {0x0AE2, F_BRIGHTEST, 2},  {0x0A8C, F_FLASH_LEVEL, 1},   {0x0AE0, F_PALETTE, 4}};
        if (off == LOADER_ENTRY) {
            const std::vector<St5Var> table = object_state_vars(0x0B1E);  // the object clear it calls
            v.insert(v.end(), table.begin(), table.end());
        }
    } else if (seg == 0x0000 && off == OBJECTS_SPAWN) {
        v = object_state_vars(0x0B1E);
        v.push_back({0x0B3A, F_OBJECT_SLOT, 1});
        v.push_back({0x0B3C, F_OBJECT_FREE, 1});
        v.push_back({0x0B36, F_CRAFT_X, 2});
        v.push_back({0x0B36, F_CRAFT_Y, 2});
    } else if (seg == 0x0000 && (off == OBJECTS_UPDATE || off == OBJECTS_DRAW_ALL)) {
        v = object_state_vars(0x0B1E);
        if (off == OBJECTS_DRAW_ALL) {
            v.push_back({0x0B38, F_SPRITE_OBJECTS, 4});
        } else {
            v.push_back({0x0A78, F_CRAFT_X, 2});
            v.push_back({0x0A78, F_CRAFT_Y, 2});
            v.push_back({0x0A78, F_CRAFT_FRAME, 1});
            v.push_back({0x0A78, F_SPRITE_CRAFT, 4});
            v.push_back({0x0B36, F_HIT, 1});
            // Not the update's: the craft counter beside the hit byte, on the
            // hit byte's paragraph, where a word write of the hit would reach.
            v.push_back({0x0B36, F_CRAFT_COUNTER, 1});
            const uint16_t box[][3] = {{F_CRAFT_WIDTH, 0x0B20, 0x0B26}, {F_CRAFT_HEIGHT, 0x0B22, 0x0B2C},
                                       {F_CRAFT_LEFT, 0x0B24, 0x0B32},  {F_CRAFT_RIGHT, 0x0B28, 0x0B30},
                                       {F_CRAFT_TOP, 0x0B2A, 0x0B34}};
            for (const auto &b : box) {
                v.push_back({b[1], b[0], 2, false, true});
                v.push_back({b[2], b[0], 2});
            }
            v.push_back({0x0B2E, F_CRAFT_BOTTOM, 2});
        }
    }
    return v;
}

// The paragraphs the words of a run were given, and what they held before.
inline std::vector<std::pair<uint16_t, uint16_t>> g_spread_words;
// The decoys of the variables of a run, in their order.
inline std::vector<std::vector<uint8_t>> g_spread_decoys, g_spread_values;

// A word written at the paragraph DGROUP word `word` holds: what a callee
// stands in for leaves where the routine under test reads it.
inline void wr_through(CpuContext *c, uint16_t word, uint16_t off, uint16_t v) {
    mem_wr16(mem_rd16(c->DS, word), off, v);
}

// The decoy of byte i of a variable holding b there: for a byte the other
// truth value (0 for a set byte, FFh for a clear one); for a longer variable
// every bit inverted but the lowest of its low byte, so that the decoy also
// leaves another remainder (65535 - v would keep v's by 3, 5, 17 or 257).
inline uint8_t decoy_of(const St5Var &v, uint16_t i, uint8_t b) {
    if (v.len == 1) return b ? 0 : 0xFF;
    return i == 0 ? (uint8_t)(b ^ 0xFE) : (uint8_t)~b;
}

inline uint16_t home_of(CpuContext *c, const St5Var &v) { return v.dgroup ? c->DS : fs(); }

// Gives each word of `vars`, and every other word of the fixture, a
// paragraph of its own (0E0h apart from 7000h, beyond the tests' buffers,
// wider than the far data's extent) and moves every variable onto the
// paragraph of each word it is read through; every other paragraph (the far
// data's, DGROUP's for a DGROUP variable, every other word's, and that of a
// word it is only written through) holds a decoy at its offset (decoy_of).
// The decoys go down first, so that a variable reached through two words
// keeps its value on both.
inline void spread_vars(CpuContext *c, const std::vector<St5Var> &vars) {
    g_spread_words.clear();
    std::vector<uint16_t> all;
    for (const St5Var &v : vars) all.push_back(v.word);
    all.insert(all.end(), std::begin(kFarWords), std::end(kFarWords));
    all.insert(all.end(), std::begin(kDgroupWords), std::end(kDgroupWords));
    for (uint16_t w : all) {
        bool seen = false;
        for (auto s : g_spread_words) seen = seen || s.first == w;
        if (!seen) g_spread_words.push_back({w, mem_rd16(c->DS, w)});
    }
    for (size_t n = 0; n < g_spread_words.size(); ++n)
        mem_wr16(c->DS, g_spread_words[n].first, (uint16_t)(0x7000 + 0x00E0 * n));
    std::vector<std::vector<uint8_t>> values;
    for (const St5Var &v : vars) {
        std::vector<uint8_t> b;
        for (uint16_t i = 0; i < v.len; ++i) b.push_back(mem_rd8(home_of(c, v), (uint16_t)(v.off + i)));
        values.push_back(b);
    }
    for (size_t k = 0; k < vars.size(); ++k) {
        const St5Var &v = vars[k];
        std::vector<uint16_t> others = {fs()};
        if (v.dgroup) others.push_back(c->DS);
        for (auto w : g_spread_words)
            if (w.first != v.word || v.wr_only) others.push_back(mem_rd16(c->DS, w.first));
        for (uint16_t i = 0; i < v.len; ++i) {
            const uint8_t b = values[k][i];
            const uint8_t decoy = decoy_of(v, i, b);
            for (uint16_t p : others) mem_wr8(p, (uint16_t)(v.off + i), decoy);
        }
    }
    for (size_t k = 0; k < vars.size(); ++k)
        if (!vars[k].wr_only)
            for (uint16_t i = 0; i < vars[k].len; ++i)
                mem_wr8(mem_rd16(c->DS, vars[k].word), (uint16_t)(vars[k].off + i), values[k][i]);
    g_spread_values = values;
    g_spread_decoys.clear();
    for (size_t k = 0; k < vars.size(); ++k) {
        std::vector<uint8_t> d;
        for (uint16_t i = 0; i < vars[k].len; ++i)
            d.push_back(decoy_of(vars[k], i, values[k][i]));
        g_spread_decoys.push_back(d);
    }
}

// Moves every variable back from the paragraph of the word its result is
// taken from to its place, and gives the words their paragraphs back, so
// that the test reads the results where the one-paragraph world has them.
inline void gather_vars(CpuContext *c, const std::vector<St5Var> &vars) {
    for (size_t k = 0; k < vars.size(); ++k) {
        const St5Var &v = vars[k];
        bool written = false;  // a word written through that kept its decoy gives nothing back
        for (uint16_t i = 0; i < v.len; ++i)
            written = written || mem_rd8(mem_rd16(c->DS, v.word), (uint16_t)(v.off + i)) != g_spread_decoys[k][i];
        bool elsewhere = false;  // the variable's word written through, when this one is read through
        for (size_t j = 0; j < vars.size(); ++j) {
            if (j == k || vars[j].off != v.off || !vars[j].wr_only) continue;
            for (uint16_t i = 0; i < v.len; ++i)
                elsewhere = elsewhere || mem_rd8(mem_rd16(c->DS, vars[j].word), (uint16_t)(v.off + i)) !=
                                             g_spread_decoys[j][i];
        }
        if (v.wr_only && !written) {
            // Nothing written through the word: the variable is as it was,
            // or as the word read through leaves it.
            bool read_too = false;
            for (size_t j = 0; j < vars.size(); ++j) read_too = read_too || (j != k && vars[j].off == v.off);
            if (!read_too)
                for (uint16_t i = 0; i < v.len; ++i)
                    mem_wr8(home_of(c, v), (uint16_t)(v.off + i), g_spread_values[k][i]);
            continue;
        }
        if (!v.wr_only && elsewhere) continue;
        const uint16_t own = mem_rd16(c->DS, v.word);
        for (uint16_t i = 0; i < v.len; ++i)
            mem_wr8(home_of(c, v), (uint16_t)(v.off + i), mem_rd8(own, (uint16_t)(v.off + i)));
    }
    for (auto w : g_spread_words) mem_wr16(c->DS, w.first, w.second);
    g_spread_words.clear();
}

// The free-slot search reaches the far data with its segment constant; in the
// program every word holds that paragraph, so the spawn finds the slot
// through its own word. The search runs as it is, then its two results go
// onto the paragraphs of the words the stage reads them through, a decoy on
// every other paragraph of the call.
inline void free_search_through_words(CpuContext *c) {
    // The table's state words are the search's input: the true ones for the
    // search, the decoys back after it.
    const uint16_t table = mem_rd16(c->DS, 0x0B1E);
    for (uint16_t i = 0; i < 2 * OBJECTS; ++i) {
        const uint16_t at = (uint16_t)(F_OBJECTS + OBJECT_BYTES * (i / 2) + i % 2);
        mem_wr8(fs(), at, mem_rd8(table, at));
    }
    f_st5_0000_1926(c);
    if (table != fs())
        for (uint16_t i = 0; i < 2 * OBJECTS; ++i) {
            const uint16_t at = (uint16_t)(F_OBJECTS + OBJECT_BYTES * (i / 2) + i % 2);
            mem_wr8(fs(), at, decoy_of({0x0B1E, at, 2}, i % 2, mem_rd8(table, at)));
        }
    for (auto r : {std::pair<uint16_t, uint16_t>{0x0B3A, F_OBJECT_SLOT}, {0x0B3C, F_OBJECT_FREE}}) {
        const uint8_t b = mem_rd8(fs(), r.second), decoy = b ? 0 : 0xFF;
        const uint16_t own = mem_rd16(c->DS, r.first);
        if (own == fs()) continue;  // no call in progress gave the words paragraphs
        mem_wr8(fs(), r.second, decoy);
        for (auto w : g_spread_words) mem_wr8(mem_rd16(c->DS, w.first), r.second, decoy);
        mem_wr8(own, r.second, b);
    }
}

// The craft box the update's writes leave, from the craft's place, frame and
// picture table: the width and height of the picture, the edges 10 inside.
inline void preset_craft_box() {
    const uint16_t x = (uint16_t)rd(F_CRAFT_X), y = (uint16_t)rd(F_CRAFT_Y);
    const uint16_t item = (uint16_t)(mem_rd16(fs(), F_SPRITE_CRAFT) + 10 * rd8(F_CRAFT_FRAME));
    const uint16_t seg = mem_rd16(fs(), (uint16_t)(F_SPRITE_CRAFT + 2));
    const uint16_t w = mem_rd16(seg, item), h = mem_rd16(seg, (uint16_t)(item + 2));
    mem_wr16(fs(), F_CRAFT_WIDTH, w);
    mem_wr16(fs(), F_CRAFT_HEIGHT, h);
    mem_wr16(fs(), F_CRAFT_LEFT, (uint16_t)(x + 10));
    mem_wr16(fs(), F_CRAFT_RIGHT, (uint16_t)(x + w - 10));
    mem_wr16(fs(), F_CRAFT_TOP, (uint16_t)(y + 10));
}

// A far call of seg:off with `args` pushed, each word the routine reads
// through on a paragraph of its own for the call.
inline void call_spread(CpuContext *c, uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args) {
    const std::vector<St5Var> vars = routine_vars(seg, off);
    if (seg == 0x0000 && off == OBJECTS_UPDATE && g_box_preset) preset_craft_box();
    spread_vars(c, vars);
    gh_push_args(c, args);
    gh_far_call(c, seg, off);
    gather_vars(c, vars);
}

// A far call with no arguments that must give SI, DI and BP back and leave SP.
inline void run(CpuContext *c, uint16_t seg, uint16_t off) {
    c->SI = 0x1111;
    c->DI = 0x2222;
    c->BP = 0x3333;
    call_spread(c, seg, off, {});
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1111);
    EXPECT_EQ(c->DI, 0x2222);
    EXPECT_EQ(c->BP, 0x3333);
}

}  // namespace st5_test
