// The falls at a boss's end: the destruction step of the bosses held in the
// boss record, and the fall of the eight part or satellite records.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace {

struct Destruction {
    const char *prog;
    uint16_t seg, off, phase_word, tick_word, boss_word, sprite_word, sink_word, sink, score_word, signal_word;
    uint16_t bonus, spawn_seg, spawn_off, crt_seg, rand, energy_first, phase, tick, energy, sprites;
};
const Destruction kDestruction[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/boss_destruction.inc"
#undef RECOMP_COPY
};
struct Parts {
    const char *prog;
    uint16_t seg, off, phase_word, phase, sink_word, sink, drift_word, drift, signal_word, far_seg, table, state_word;
    uint16_t spawn_seg, spawn_off, crt_seg, rand;
};
const Parts kParts[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/parts_fall.inc"
#undef RECOMP_COPY
};
struct SpawnRow {
    const char *prog;
    uint16_t seg, off, word, far_seg, table, vx, drift_word;
};
const SpawnRow kSpawns[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/explosion_spawn.inc"
#undef RECOMP_COPY
};

constexpr uint16_t FAR = 0x2400, LOW = 0x2800, BANK = 0x2C00;  // far data; the DGROUP-side variables; the boss bank

// The calls the step made: spawns as (x, y, frame), and how many rands.
struct Seen {
    std::vector<std::vector<int16_t>> spawns;
    int rands = 0;
};
int g_spawn_fake, g_rand_fake;
std::vector<uint16_t> g_rand_values;
size_t g_rand_next;
void next_rand(CpuContext *) {
    g_gh_fakes[g_rand_fake].ax = g_rand_next < g_rand_values.size() ? g_rand_values[g_rand_next] : 0;
    ++g_rand_next;
}
uint16_t g_fake_spawn_seg, g_fake_spawn_off, g_fake_crt, g_fake_rand;
void fakes() {
    g_spawn_fake = gh_fake(g_fake_spawn_seg, g_fake_spawn_off, "spawn", GH_RET_FAR);
    g_rand_fake = gh_fake(g_fake_crt, g_fake_rand, "rand", GH_RET_FAR, 0, -1, next_rand);
}
void start(CpuContext *c, const char *prog, uint16_t spawn_seg, uint16_t spawn_off, uint16_t crt, uint16_t rand,
           std::vector<uint16_t> rands) {
    g_fake_spawn_seg = spawn_seg;
    g_fake_spawn_off = spawn_off;
    g_fake_crt = crt;
    g_fake_rand = rand;
    g_rand_values = rands;
    g_rand_next = 0;
    gh_reset(c);
    fakes();
    gh_register(prog);
}
Seen seen() {
    Seen s;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const GhCall &g = g_gh_calls[i];
        if (g.fake == g_rand_fake) ++s.rands;
        if (g.fake == g_spawn_fake)
            s.spawns.push_back({(int16_t)gh_arg(g, 0), (int16_t)gh_arg(g, 1), (int16_t)gh_arg(g, 2)});
    }
    return s;
}
void run(CpuContext *c, uint16_t seg, uint16_t off) {
    c->SI = 0x1111;
    c->DI = 0x2222;
    gh_push_args(c, {});
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1111);
    EXPECT_EQ(c->DI, 0x2222);
}

uint16_t module_rand(const char *prog) {
    const ModuleInfo *m = do2_module_find(prog);
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (!std::strcmp(s->name, "rand")) return s->offset;
    return 0;
}

TEST(BossFall, EveryCopyAtItsKeyWithItsProgramsSpawnAndRand) {
    auto check = [](const char *prog, uint16_t seg, uint16_t off, uint16_t ss, uint16_t so, uint16_t crt, uint16_t rand) {
        SCOPED_TRACE(prog);
        CpuContext c;
        gh_reset(&c);
        gh_register(prog);
        gh_expect_registered(prog, seg, off);
        bool found = false;
        for (const SpawnRow &s : kSpawns)
            if (!std::strcmp(s.prog, prog)) found = s.seg == ss && s.off == so;
        EXPECT_TRUE(found);
        EXPECT_EQ(do2_module_find(prog)->crt_seg, crt);
        EXPECT_EQ(module_rand(prog), rand);
    };
    for (const Destruction &k : kDestruction) check(k.prog, k.seg, k.off, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand);
    for (const Parts &k : kParts) check(k.prog, k.seg, k.off, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand);
}

// ---- the destruction step --------------------------------------------------

void boss(CpuContext *c, const Destruction &k, uint16_t tick, int16_t y, int16_t limit, uint8_t mode, uint8_t phase) {
    const uint16_t fs = rt_seg(FAR), low = rt_seg(LOW);
    for (uint16_t w : {k.phase_word, k.boss_word, k.sprite_word, k.score_word}) mem_wr16(c->DS, w, fs);
    for (uint16_t w : {k.tick_word, k.sink_word, k.signal_word}) mem_wr16(c->DS, w, low);
    mem_wr8(fs, k.phase, phase);
    mem_wr16(low, k.tick, tick);
    mem_wr16(low, k.sink, (uint16_t)limit);
    mem_wr8(low, 0x0042, 7);
    mem_wr16(fs, k.sprites, 0x0040);
    mem_wr16(fs, k.sprites + 2, rt_seg(BANK));
    mem_wr16(rt_seg(BANK), 0x0040, 20);  // W
    mem_wr16(fs, 0x097A, 0xFFFF);
    mem_wr16(fs, 0x097C, 0x0001);
    mem_wr16(fs, k.energy, 1210);
    mem_wr8(fs, k.energy + 0x0F, mode);
    mem_wr16(fs, k.energy + 0x11, 100);
    mem_wr16(fs, k.energy + 0x13, (uint16_t)y);
    for (int i = 0; i < 8; ++i) {
        mem_wr16(fs, (uint16_t)(k.energy + 0x15 + 2 * i), (uint16_t)(10 + i));  // part_x row r column c: 10 + 4r + c
        mem_wr16(fs, (uint16_t)(k.energy + 0x25 + 2 * i), (uint16_t)(50 + i));  // part_y likewise from 50
    }
    mem_wr16(fs, k.energy + 0x35, 0xFFFF);
}

// Odd ticks: the eight part explosions in their order (row 1 columns 1-3
// taking row 0's y), then the random one; even ticks only the random one.
// The first rand gives y, the second x, each mod W + 1.
TEST(BossFall, DestructionExplosions) {
    for (const Destruction &k : kDestruction) {
        for (uint16_t tick : {0x0003, 0x0004}) {
            SCOPED_TRACE(std::string(k.prog) + " tick " + std::to_string(tick));
            CpuContext c;
            start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {25, 41});
            boss(&c, k, tick, 60, 150, 1, 2);
            run(&c, k.seg, k.off);
            const Seen s = seen();
            EXPECT_EQ(s.rands, 2);
            std::vector<std::vector<int16_t>> want;
            if (tick & 1)
                want = {{10, 50, 8}, {14, 54, 8}, {13, 53, 8}, {17, 53, 8},
                        {12, 52, 8}, {16, 52, 8}, {11, 51, 8}, {15, 51, 8}};
            want.push_back({(int16_t)(100 + 41 % 21), (int16_t)(60 + 25 % 21), 8});
            EXPECT_EQ(s.spawns, want);
        }
    }
}

// The sink: y equal to the limit stays; one more is gone in that step, with
// the bonus (carried into the high word), energy 0, and phase 3 (mode 1) or
// the signal 20 and phase 12 (mode 0). Either way the drift and the sink.
TEST(BossFall, DestructionSinkLimitAndPhases) {
    for (const Destruction &k : kDestruction) {
        for (int16_t over : {0, 1}) {
            for (uint8_t mode : {0, 1}) {
                SCOPED_TRACE(std::string(k.prog) + " over " + std::to_string(over) + " mode " + std::to_string(mode));
                CpuContext c;
                start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {0, 0});
                boss(&c, k, 2, (int16_t)(150 + over), 150, mode, 2);
                run(&c, k.seg, k.off);
                const uint16_t fs = rt_seg(FAR), low = rt_seg(LOW);
                const uint32_t score = mem_rd16(fs, 0x097A) | (uint32_t)mem_rd16(fs, 0x097C) << 16;
                EXPECT_EQ(score, over ? 0x0001FFFFu + k.bonus : 0x0001FFFFu);
                EXPECT_EQ(mem_rd16(fs, k.energy), over ? 0 : 1210);
                EXPECT_EQ(mem_rd8(fs, k.phase), !over ? 2 : mode ? 3 : 12);
                EXPECT_EQ(mem_rd8(low, 0x0042), over && !mode ? 20 : 7);
                EXPECT_EQ(mem_rd16(fs, k.energy + 0x11), 99);
                EXPECT_EQ(mem_rd16(fs, k.energy + 0x13), 155 + over);
                const int sinks[8] = {1, 1, 1, 1, 1, 0, 0, 0};
                for (int i = 0; i < 8; ++i)
                    EXPECT_EQ(mem_rd16(fs, (uint16_t)(k.energy + 0x25 + 2 * i)), 50 + i + 5 * sinks[i]) << i;
                for (int i = 0; i < 8; ++i) EXPECT_EQ(mem_rd16(fs, (uint16_t)(k.energy + 0x15 + 2 * i)), 10 + i) << i;
            }
        }
    }
}

// The game-over phase: no rand, no explosion, nothing moves.
TEST(BossFall, GameOverDoesNothing) {
    for (const Destruction &k : kDestruction) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {});
        boss(&c, k, 3, 200, 150, 0, 4);
        run(&c, k.seg, k.off);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(mem_rd16(rt_seg(FAR), k.energy + 0x13), 200);
        EXPECT_EQ(mem_rd16(rt_seg(FAR), k.energy), 1210);
    }
    for (const Parts &k : kParts) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {});
        for (uint16_t w : {k.phase_word, k.sink_word, k.drift_word, k.signal_word, k.state_word})
            mem_wr16(c.DS, w, rt_seg(FAR));
        mem_wr8(rt_seg(FAR), k.phase, 4);
        run(&c, k.seg, k.off);
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

// ---- the part and satellite fall ----------------------------------------------

// Eight records at (20 i, 100 + 10 i), record 7 past the limit 165.
void records(CpuContext *c, const Parts &k) {
    const uint16_t fs = rt_seg(k.far_seg), low = rt_seg(LOW);
    for (uint16_t w : {k.phase_word, k.drift_word, k.state_word}) mem_wr16(c->DS, w, fs);
    for (uint16_t w : {k.sink_word, k.signal_word}) mem_wr16(c->DS, w, low);
    mem_wr8(fs, k.phase, 2);
    mem_wr16(low, k.sink, 165);
    mem_wr8(low, 0x0042, 7);
    mem_wr16(fs, k.drift, 0xFFFF);
    for (int i = 0; i < 8; ++i) {
        const uint16_t r = (uint16_t)(k.table + 19 * i);
        mem_wr16(fs, r, 1300);
        mem_wr16(fs, r + 9, (uint16_t)(20 * i));
        mem_wr16(fs, r + 11, (uint16_t)(100 + 10 * i));
    }
}

// A remainder of 50 spawns nothing, 51 (and 100 + 101 k) eight explosions at
// the positions before the move (rand answered at and around 101 and
// 101 + 51 too); records up to the limit (165 itself
// included: record 6 at 160, 7 at 170) drift and sink, record 7 is freed and
// sets phase 13; the signal is 20.
TEST(BossFall, PartsFall) {
    for (const Parts &k : kParts) {
        for (uint16_t r : {50, 51, 100, 101, 102, 151, 152, 202 + 100}) {
            SCOPED_TRACE(std::string(k.prog) + " rand " + std::to_string(r));
            CpuContext c;
            start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {r});
            records(&c, k);
            mem_wr16(rt_seg(k.far_seg), (uint16_t)(k.table + 19 * 6 + 11), 165);
            run(&c, k.seg, k.off);
            const Seen s = seen();
            EXPECT_EQ(s.rands, 1);
            std::vector<std::vector<int16_t>> want;
            if (r % 101 > 50)
                for (int i = 0; i < 8; ++i) want.push_back({(int16_t)(20 * i), (int16_t)(i == 6 ? 165 : 100 + 10 * i), 8});
            EXPECT_EQ(s.spawns, want);
            const uint16_t fs = rt_seg(k.far_seg);
            for (int i = 0; i < 8; ++i) {
                const uint16_t rec = (uint16_t)(k.table + 19 * i);
                const int y0 = i == 6 ? 165 : 100 + 10 * i;
                EXPECT_EQ(mem_rd16(fs, rec), i == 7 ? 0 : 1300) << i;
                EXPECT_EQ((int16_t)mem_rd16(fs, rec + 9), i == 7 ? 140 : 20 * i - 1) << i;
                EXPECT_EQ((int16_t)mem_rd16(fs, rec + 11), i == 7 ? y0 : y0 + 5) << i;
            }
            EXPECT_EQ(mem_rd8(fs, k.phase), 13);
            EXPECT_EQ(mem_rd8(rt_seg(LOW), 0x0042), 20);
        }
    }
}

// The state write goes through its own word.
TEST(BossFall, PartsStateThroughItsWord) {
    for (const Parts &k : kParts) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {0});
        records(&c, k);
        mem_wr16(c.DS, k.state_word, rt_seg(BANK));
        mem_wr16(rt_seg(BANK), (uint16_t)(k.table + 19 * 7), 0x5555);
        run(&c, k.seg, k.off);
        EXPECT_EQ(mem_rd16(rt_seg(BANK), (uint16_t)(k.table + 19 * 7)), 0);
        EXPECT_EQ(mem_rd16(rt_seg(k.far_seg), (uint16_t)(k.table + 19 * 7)), 1300);
    }
}

}  // namespace
