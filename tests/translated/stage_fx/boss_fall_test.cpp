// The falls at a boss's end: the destruction step of the bosses held in the
// boss record, and the fall of the eight part or satellite records. Each
// DGROUP word a step reads names a paragraph of its own, holding its
// variable; every other word's paragraph holds a decoy at the same offset
// (another phase, tick parity, boss, bank, limit, score, signal, drift and
// record state), so a read or write through the wrong word shows.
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

constexpr uint16_t BANK = 0x2C00;  // the boss bank

// The paragraph of a step's i-th word, each its own (relative).
uint16_t para(int i) { return rt_seg((uint16_t)(0x3000 + 0x180 * i)); }

// A variable of the i-th word: its value on that word's paragraph, its
// decoy on the paragraph of every other word the copy has; put() writes
// them and remembers the decoys, decoys_kept() shows that none was written.
struct Put {
    int word;
    uint16_t off;
    int bytes;
    uint16_t v, decoy;
};
std::vector<uint16_t> g_words;
std::vector<Put> g_decoys;
void words(CpuContext *c, std::vector<uint16_t> ws) {
    g_words = ws;
    g_decoys.clear();
    for (size_t i = 0; i < ws.size(); ++i)
        if (ws[i]) mem_wr16(c->DS, ws[i], para((int)i));
}
void put(const Put &p) {
    for (size_t i = 0; i < g_decoys.size();)
        if (g_decoys[i].off == p.off)
            g_decoys.erase(g_decoys.begin() + (long)i);
        else
            ++i;
    for (size_t j = 0; j < g_words.size(); ++j) {
        if (!g_words[j] || (int)j == p.word) continue;
        if (p.bytes == 1)
            mem_wr8(para((int)j), p.off, (uint8_t)p.decoy);
        else
            mem_wr16(para((int)j), p.off, p.decoy);
        g_decoys.push_back({(int)j, p.off, p.bytes, p.decoy, p.decoy});
    }
    if (p.bytes == 1)
        mem_wr8(para(p.word), p.off, (uint8_t)p.v);
    else
        mem_wr16(para(p.word), p.off, p.v);
}
void decoys_kept() {
    for (const Put &d : g_decoys) {
        const uint16_t got = d.bytes == 1 ? mem_rd8(para(d.word), d.off) : mem_rd16(para(d.word), d.off);
        EXPECT_EQ(got, d.v) << "decoy of word " << g_words[d.word] << " at " << d.off;
    }
}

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
    decoys_kept();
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

// The destruction step's words, by use.
enum { D_PHASE, D_TICK, D_BOSS, D_SPRITE, D_SINK, D_SCORE, D_SIGNAL };
constexpr uint16_t SCORE = 0x097A, SIGNAL = 0x0042;

void boss(CpuContext *c, const Destruction &k, uint16_t tick, int16_t y, int16_t limit, uint8_t mode, uint8_t phase) {
    words(c, {k.phase_word, k.tick_word, k.boss_word, k.sprite_word, k.sink_word, k.score_word, k.signal_word});
    put({D_PHASE, k.phase, 1, phase, (uint16_t)(phase == 4 ? 2 : 4)});
    put({D_TICK, k.tick, 2, tick, (uint16_t)(tick ^ 1)});
    put({D_SINK, k.sink, 2, (uint16_t)limit, (uint16_t)(limit - 100)});
    put({D_SIGNAL, SIGNAL, 1, 7, 9});
    // The boss bank as the sprite word names it (item 0 20 wide); the decoy
    // bank's item 0 is 40 wide.
    put({D_SPRITE, k.sprites, 2, 0x0040, 0x0080});
    put({D_SPRITE, (uint16_t)(k.sprites + 2), 2, rt_seg(BANK), rt_seg(BANK)});
    mem_wr16(rt_seg(BANK), 0x0040, 20);  // W
    mem_wr16(rt_seg(BANK), 0x0080, 40);
    put({D_SCORE, SCORE, 2, 0xFFFF, 0x0123});
    put({D_SCORE, SCORE + 2, 2, 0x0001, 0x0004});
    put({D_BOSS, k.energy, 2, 1210, 999});
    put({D_BOSS, (uint16_t)(k.energy + 0x0F), 1, mode, (uint16_t)!mode});
    put({D_BOSS, (uint16_t)(k.energy + 0x11), 2, 100, 200});
    put({D_BOSS, (uint16_t)(k.energy + 0x13), 2, (uint16_t)y, (uint16_t)(y - 90)});
    for (int i = 0; i < 8; ++i) {
        // part_x row r column c: 10 + 4r + c, part_y likewise from 50
        put({D_BOSS, (uint16_t)(k.energy + 0x15 + 2 * i), 2, (uint16_t)(10 + i), (uint16_t)(90 + i)});
        put({D_BOSS, (uint16_t)(k.energy + 0x25 + 2 * i), 2, (uint16_t)(50 + i), (uint16_t)(130 + i)});
    }
    put({D_BOSS, (uint16_t)(k.energy + 0x35), 2, 0xFFFF, 2});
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
                const uint16_t fs = para(D_BOSS);
                const uint32_t score =
                    mem_rd16(para(D_SCORE), SCORE) | (uint32_t)mem_rd16(para(D_SCORE), SCORE + 2) << 16;
                EXPECT_EQ(score, over ? 0x0001FFFFu + k.bonus : 0x0001FFFFu);
                EXPECT_EQ(mem_rd16(fs, k.energy), over ? 0 : 1210);
                EXPECT_EQ(mem_rd8(para(D_PHASE), k.phase), !over ? 2 : mode ? 3 : 12);
                EXPECT_EQ(mem_rd8(para(D_SIGNAL), SIGNAL), over && !mode ? 20 : 7);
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

// The part fall's words, by use.
enum { P_PHASE, P_SINK, P_DRIFT, P_SIGNAL, P_STATE };
constexpr uint16_t STATE_DECOY = 0x5555;

// Eight records at (20 i, 100 + 10 i) in the far data, record 7 past the
// limit 165; the state word's paragraph holds record 7's state word (which
// the step clears), the others a decoy there.
void records(CpuContext *c, const Parts &k) {
    const uint16_t fs = rt_seg(k.far_seg);
    words(c, {k.phase_word, k.sink_word, k.drift_word, k.signal_word, k.state_word});
    put({P_PHASE, k.phase, 1, 2, 4});
    put({P_SINK, k.sink, 2, 165, 65});
    put({P_SIGNAL, SIGNAL, 1, 7, 9});
    put({P_DRIFT, k.drift, 2, 0xFFFF, 3});
    put({P_STATE, (uint16_t)(k.table + 19 * 7), 2, STATE_DECOY, STATE_DECOY});
    for (int i = 0; i < 8; ++i) {
        const uint16_t r = (uint16_t)(k.table + 19 * i);
        mem_wr16(fs, r, 1300);
        mem_wr16(fs, r + 9, (uint16_t)(20 * i));
        mem_wr16(fs, r + 11, (uint16_t)(100 + 10 * i));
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
        EXPECT_EQ(mem_rd16(para(D_BOSS), k.energy + 0x13), 200);
        EXPECT_EQ(mem_rd16(para(D_BOSS), k.energy), 1210);
    }
    for (const Parts &k : kParts) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {});
        records(&c, k);
        put({P_PHASE, k.phase, 1, 4, 2});
        run(&c, k.seg, k.off);
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

// ---- the part and satellite fall ----------------------------------------------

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
                EXPECT_EQ(mem_rd16(fs, rec), 1300) << i;  // record 7's state is cleared through its word
                EXPECT_EQ((int16_t)mem_rd16(fs, rec + 9), i == 7 ? 140 : 20 * i - 1) << i;
                EXPECT_EQ((int16_t)mem_rd16(fs, rec + 11), i == 7 ? y0 : y0 + 5) << i;
            }
            EXPECT_EQ(mem_rd8(para(P_PHASE), k.phase), 13);
            EXPECT_EQ(mem_rd8(para(P_SIGNAL), SIGNAL), 20);
            EXPECT_EQ(mem_rd16(para(P_STATE), (uint16_t)(k.table + 19 * 7)), 0);
        }
    }
}

// The state write goes through its own word: the record in the far data
// keeps its state, the state word's paragraph has it cleared.
TEST(BossFall, PartsStateThroughItsWord) {
    for (const Parts &k : kParts) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        start(&c, k.prog, k.spawn_seg, k.spawn_off, k.crt_seg, k.rand, {0});
        records(&c, k);
        run(&c, k.seg, k.off);
        EXPECT_EQ(mem_rd16(para(P_STATE), (uint16_t)(k.table + 19 * 7)), 0);
        EXPECT_EQ(mem_rd16(rt_seg(k.far_seg), (uint16_t)(k.table + 19 * 7)), 1300);
    }
}

}  // namespace
