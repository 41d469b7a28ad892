// Fixture of the fifth stage's tests: st5 registered behind one recording
// fake per callee (the log keeps callee, return offset and argument words),
// the far data at the program's own segment, the DGROUP words of the
// loader, craft and object routines planted with its paragraph, picture
// tables of known sizes, and the C library's rand scripted.
#pragma once

#include <array>
#include <csetjmp>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/call.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "translated/stage5/st5.h"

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

// A fresh machine: fakes at `fakes`, then st5 registered, the words planted,
// every picture table of the stage in place.
inline void start(CpuContext *c, const std::vector<std::pair<uint16_t, uint16_t>> &fakes,
                  std::vector<uint16_t> rands = {}) {
    gh_reset(c);
    g_log.clear();
    g_actions.clear();
    g_rands = rands;
    g_rand_next = 0;
    for (auto f : fakes) fake(f.first, f.second);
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

// A far call with no arguments that must give SI, DI and BP back and leave SP.
inline void run(CpuContext *c, uint16_t seg, uint16_t off) {
    c->SI = 0x1111;
    c->DI = 0x2222;
    c->BP = 0x3333;
    gh_push_args(c, {});
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1111);
    EXPECT_EQ(c->DI, 0x2222);
    EXPECT_EQ(c->BP, 0x3333);
}

inline int16_t rd(uint16_t off) { return (int16_t)mem_rd16(fs(), off); }
inline uint8_t rd8(uint16_t off) { return mem_rd8(fs(), off); }
inline void wr(uint16_t off, int16_t v) { mem_wr16(fs(), off, (uint16_t)v); }
inline void wr8(uint16_t off, uint8_t v) { mem_wr8(fs(), off, v); }

}  // namespace st5_test
