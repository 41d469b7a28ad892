// The explosion table of every stage program: search, spawn, update and draw,
// each copy at its own address with its own words.
#include <cstring>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"

namespace {

struct Find {
    const char *prog;
    uint16_t seg, off, word, table;
};
struct Spawn {
    const char *prog;
    uint16_t seg, off, word, far_seg, table, vx, drift_word;
};
struct Update {
    const char *prog;
    uint16_t seg, off, word, far_seg, table;
};
struct Draw {
    const char *prog;
    uint16_t seg, off, word, sprite_word, far_seg, table, sprites, entry_seg, entry_off;
};

const Find kFind[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/explosion_find.inc"
#undef RECOMP_COPY
};
const Spawn kSpawnRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/explosion_spawn.inc"
#undef RECOMP_COPY
};
// The spawns as the stages' code has them, written down apart from the copy
// list: entry, DGROUP word of the table, far data segment, table, vx, DGROUP
// word of the drift-select byte (0: the fixed-drift form). The tests run
// these; each program's registered spawn answers at its entry.
const Spawn kSpawn[] = {
    {"st2", 0x07B4, 0x1123, 0x0DCC, 0x1684, 0x0722, 0, 0x0000},
    {"st22", 0x0831, 0x108D, 0x0E1A, 0x16FA, 0x0722, 0, 0x0E1C},
    {"st32", 0x08AC, 0x1209, 0x0DB4, 0x1789, 0x0722, 0, 0x0000},
    {"st3", 0x02E1, 0x1186, 0x0C98, 0x1649, 0x0720, 10, 0x0000},
    {"st4", 0x083B, 0x0FAE, 0x0DAA, 0x16F5, 0x0722, 0, 0x0DAC},
    {"st42", 0x0840, 0x0724, 0x0D80, 0x1671, 0x0722, 0, 0x0D82},
    {"st5", 0x0341, 0x0163, 0x0B9E, 0x10CD, 0x03DA, 0, 0x0000},
    {"st6", 0x0635, 0x10BD, 0x0D2E, 0x14FE, 0x0728, 0, 0x0000},
    {"st62", 0x06B0, 0x0FD2, 0x0DA0, 0x156D, 0x0728, 0, 0x0DA2},
    {"st63", 0x06E8, 0x0ADD, 0x0D6E, 0x1556, 0x0728, 0, 0x0D70},
};
static_assert(std::size(kSpawn) == std::size(kSpawnRows), "a figure for every copy");
const Update kUpdate[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/explosion_update.inc"
#undef RECOMP_COPY
};
const Draw kDraw[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/explosion_draw.inc"
#undef RECOMP_COPY
};

template <class T, size_t N>
const T *row_of(const T (&rows)[N], const char *prog) {
    for (const T &r : rows)
        if (!std::strcmp(r.prog, prog)) return &r;
    return nullptr;
}

// The programs' own figures: the draw's return offset (the second- and
// third-stage programs state it; the later builds carry the same code).
struct DrawRet {
    const char *prog;
    uint16_t ret;
};
const DrawRet kDrawRet[] = {{"st2", 0x1261}, {"st22", 0x11F6}, {"st3", 0x12C4}, {"st32", 0x1347},
                            {"st4", 0x1117}, {"st42", 0x088D}, {"st6", 0x11FB}, {"st62", 0x113B},
                            {"st63", 0x0C46}};

constexpr int RECORDS = 30, RECORD = 19;
constexpr uint16_t STRAY = 0x3000;  // a paragraph (relative) no word of a copy names
constexpr uint16_t DECOY = 0x3100;  // another, named by the words around the table's
constexpr uint8_t UNTOUCHED = 0xEE;

uint16_t rec(uint16_t table, int i) { return (uint16_t)(table + RECORD * i); }

// A fresh machine for program `prog` with the table's words naming the far
// data and every record free, its other bytes UNTOUCHED.
void setup(CpuContext *c, const Spawn &s, void (*fakes)() = nullptr) {
    gh_reset(c);
    if (fakes) fakes();
    gh_register(s.prog);
    // The words around the table's name DECOY, whose byte 0047h rises: a
    // spawn that reads its drift byte through another word than its own, or
    // one that should read none, rises where it should not.
    for (int d = -8; d <= 8; d += 2) mem_wr16(c->DS, (uint16_t)(s.word + d), rt_seg(DECOY));
    mem_wr8(rt_seg(DECOY), 0x47, 1);
    mem_wr16(c->DS, s.word, rt_seg(s.far_seg));
    if (s.drift_word) mem_wr16(c->DS, s.drift_word, rt_seg(STRAY));
    mem_wr8(rt_seg(STRAY), 0x47, 0);  // the drift-select byte: no rise
    const uint16_t fs = rt_seg(s.far_seg);
    for (int i = 0; i < RECORDS * RECORD; ++i) mem_wr8(fs, (uint16_t)(s.table + i), UNTOUCHED);
    for (int i = 0; i < RECORDS; ++i) {
        mem_wr16(fs, rec(s.table, i), 0);
        mem_wr8(fs, (uint16_t)(rec(s.table, i) + 5), 0);
    }
}

std::vector<uint8_t> table_bytes(uint16_t far_seg, uint16_t table) {
    std::vector<uint8_t> b(RECORDS * RECORD);
    for (size_t i = 0; i < b.size(); ++i) b[i] = mem_rd8(rt_seg(far_seg), (uint16_t)(table + i));
    return b;
}

void call(CpuContext *c, uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    c->BP = 0xB0B0;
    gh_push_args(c, args);
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x5151);
    EXPECT_EQ(c->DI, 0xD1D1);
    EXPECT_EQ(c->BP, 0xB0B0);
}

// Each program carries the search, spawn and update (the draw in all but
// st5) with one table; the spawn's search lies 41h below it in its segment.
TEST(Explosion, EveryCopyAtItsKeyWithItsTable) {
    EXPECT_EQ(std::size(kFind), 10u);
    EXPECT_EQ(std::size(kDraw), 9u);
    for (const Find &f : kFind) {
        SCOPED_TRACE(f.prog);
        const Spawn *s = row_of(kSpawn, f.prog);
        const Update *u = row_of(kUpdate, f.prog);
        ASSERT_TRUE(s && u);
        CpuContext c;
        gh_reset(&c);
        gh_register(f.prog);
        gh_expect_registered(f.prog, f.seg, f.off);
        gh_expect_registered(f.prog, s->seg, s->off);
        gh_expect_registered(f.prog, u->seg, u->off);
        EXPECT_EQ(s->seg, f.seg);
        EXPECT_EQ(s->off - 0x41, f.off);
        EXPECT_EQ(s->word, f.word);
        EXPECT_EQ(u->word, f.word);
        EXPECT_EQ(s->table, f.table);
        EXPECT_EQ(u->table, f.table);
        EXPECT_EQ(u->far_seg, s->far_seg);
        EXPECT_EQ(s->vx, std::strcmp(f.prog, "st3") ? 0 : 10);
        // The last record ends inside the far offsets.
        EXPECT_LT(rec(f.table, RECORDS - 1) + RECORD, 0x10000);
        if (const Draw *d = row_of(kDraw, f.prog)) {
            gh_expect_registered(f.prog, d->seg, d->off);
            EXPECT_EQ(d->word, f.word);
            EXPECT_EQ(d->table, f.table);
            EXPECT_EQ(d->far_seg, s->far_seg);
        } else {
            EXPECT_STREQ(f.prog, "st5");
        }
    }
}

TEST(Explosion, SearchFindsTheLowestFreeRecordOr255) {
    for (const Spawn &s : kSpawn) {
        SCOPED_TRACE(s.prog);
        const Find &f = *row_of(kFind, s.prog);
        const struct {
            std::vector<int> busy;
            uint16_t want;
        } cases[] = {{{}, 0}, {{0, 2}, 1}, {{0, 1, 2, 4, 5}, 3}, {{}, 255}};
        for (int k = 0; k < 4; ++k) {
            CpuContext c;
            setup(&c, s);
            const uint16_t fs = rt_seg(s.far_seg);
            if (k == 3)
                for (int i = 0; i < RECORDS; ++i) mem_wr16(fs, rec(s.table, i), i == 7 ? 0x0100 : 1);
            for (int i : cases[k].busy) mem_wr16(fs, rec(s.table, i), 1);
            call(&c, f.seg, f.off);
            EXPECT_EQ(c.AX, cases[k].want) << k;
        }
    }
}

// A spawn fills the record the search names; its call of the search pushes
// the spawn's own return address. On 255 nothing changes.
uint16_t g_answer;
void fake_search_of(const Spawn &s) { gh_fake(s.seg, (uint16_t)(s.off - 0x41), "search", GH_RET_FAR, g_answer); }
const Spawn *g_current;
void fake_search() { fake_search_of(*g_current); }

TEST(Explosion, SpawnFillsTheRecordTheSearchNames) {
    for (const Spawn &s : kSpawn) {
        SCOPED_TRACE(s.prog);
        g_current = &s;
        for (uint16_t answer : {0, 17, 29, 255}) {
            g_answer = answer;
            CpuContext c;
            setup(&c, s, fake_search);
            const auto before = table_bytes(s.far_seg, s.table);
            call(&c, s.seg, s.off, {0x0064, 0x0096, 264});
            ASSERT_EQ(g_gh_call_count, 1);
            EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(s.off + 0x0A));
            EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(s.seg));
            auto after = table_bytes(s.far_seg, s.table);
            if (answer == 255) {
                EXPECT_EQ(after, before);
                continue;
            }
            const uint16_t fs = rt_seg(s.far_seg), r = rec(s.table, answer);
            EXPECT_EQ(mem_rd16(fs, r), 1);
            EXPECT_EQ(mem_rd8(fs, r + 4), 8);
            EXPECT_EQ(mem_rd8(fs, r + 5), 5);
            EXPECT_EQ(mem_rd16(fs, r + 7), 100);
            EXPECT_EQ(mem_rd16(fs, r + 9), 150);
            EXPECT_EQ(mem_rd16(fs, r + 11), s.vx);
            EXPECT_EQ(mem_rd16(fs, r + 13), 0xFFFC);
            // Nothing else: the record's unused bytes and every other record.
            for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
                after[answer * RECORD + i] = before[answer * RECORD + i];
            EXPECT_EQ(after, before);
        }
    }
}

// The state word goes through the table's DGROUP word, the fields through the
// far data's paragraph: with the word naming another paragraph, only the
// state lands there.
TEST(Explosion, SpawnWritesTheStateThroughTheTableWord) {
    for (const Spawn &s : kSpawn) {
        SCOPED_TRACE(s.prog);
        CpuContext c;
        setup(&c, s);
        mem_wr16(c.DS, s.word, rt_seg(STRAY));
        const uint16_t fs = rt_seg(s.far_seg);
        for (int i = 0; i < RECORDS; ++i) mem_wr16(rt_seg(STRAY), rec(s.table, i), i == 0 ? 1 : 0);  // the search sees record 0 busy there
        mem_wr8(rt_seg(STRAY), rec(s.table, 1) + 4, 0);
        call(&c, s.seg, s.off, {1, 2, 9});
        EXPECT_EQ(mem_rd16(rt_seg(STRAY), rec(s.table, 1)), 1);
        EXPECT_EQ(mem_rd16(fs, rec(s.table, 1)), 0);
        EXPECT_EQ(mem_rd8(fs, rec(s.table, 1) + 4), 9);
        EXPECT_EQ(mem_rd16(fs, rec(s.table, 1) + 7), 1);
        EXPECT_EQ(mem_rd8(rt_seg(STRAY), rec(s.table, 1) + 4), 0);
    }
}

// The drift-select byte: 1 gives vy -14, 0 and 2 give -4; the fixed-drift
// copies give -4 whatever the bytes at 0047h hold.
TEST(Explosion, DriftSelectByte) {
    for (const Spawn &s : kSpawn) {
        SCOPED_TRACE(s.prog);
        for (uint8_t v : {0, 1, 2}) {
            CpuContext c;
            setup(&c, s);
            mem_wr8(rt_seg(STRAY), 0x47, v);
            mem_wr8(rt_seg(s.far_seg), 0x47, v);
            mem_wr8(rt_seg(DECOY), 0x47, v == 1 ? 0 : 1);
            mem_wr8(c.DS, 0x47, v);
            call(&c, s.seg, s.off, {100, 150, 8});
            const bool rise = s.drift_word && v == 1;
            EXPECT_EQ(mem_rd16(rt_seg(s.far_seg), rec(s.table, 0) + 13), rise ? 0xFFF2 : 0xFFFC) << int(v);
        }
    }
}

// Spawn at (100, 150) with frame 8, then updates: y 146 ... 130, frames 9 ...
// 13, x by vx each time; still in use after the fifth, free after the sixth.
// With the drift byte 1 the drift-select copies rise to 80.
TEST(Explosion, LifecycleOverSixUpdates) {
    for (const Spawn &s : kSpawn) {
        for (uint8_t drift : {0, 1}) {
            if (drift && !s.drift_word) continue;
            SCOPED_TRACE(std::string(s.prog) + (drift ? " rising" : ""));
            const Update &u = *row_of(kUpdate, s.prog);
            CpuContext c;
            setup(&c, s);
            mem_wr8(rt_seg(STRAY), 0x47, drift);
            call(&c, s.seg, s.off, {100, 150, 8});
            const uint16_t fs = rt_seg(s.far_seg), r = rec(s.table, 0);
            const int16_t vy = drift ? -14 : -4;
            for (int n = 1; n <= 6; ++n) {
                call(&c, u.seg, u.off);
                const int steps = n < 5 ? n : 5;
                EXPECT_EQ(mem_rd16(fs, r), n <= 5 ? 1 : 0) << n;
                EXPECT_EQ(mem_rd8(fs, r + 5), 5 - steps) << n;
                EXPECT_EQ(mem_rd8(fs, r + 4), 8 + steps) << n;
                EXPECT_EQ((int16_t)mem_rd16(fs, r + 9), 150 + vy * steps) << n;
                EXPECT_EQ(mem_rd16(fs, r + 7), 100 + s.vx * steps) << n;
            }
            EXPECT_EQ(mem_rd8(fs, r + 6), UNTOUCHED);
            EXPECT_EQ(mem_rd8(fs, r + 15), UNTOUCHED);
        }
    }
}

// The update visits free records too: state 0 with lifetime 3 steps three
// more times and is written free; frame 255 wraps to 0; positions wrap.
TEST(Explosion, UpdateStepsFreeRecordsAndWraps) {
    for (const Spawn &s : kSpawn) {
        SCOPED_TRACE(s.prog);
        const Update &u = *row_of(kUpdate, s.prog);
        CpuContext c;
        setup(&c, s);
        const uint16_t fs = rt_seg(s.far_seg), a = rec(s.table, 4), b = rec(s.table, 29);
        mem_wr16(fs, a, 0);
        mem_wr8(fs, a + 5, 3);
        mem_wr8(fs, a + 4, 255);
        mem_wr16(fs, a + 7, 0x7FFF);
        mem_wr16(fs, a + 11, 1);
        mem_wr16(fs, a + 9, 2);
        mem_wr16(fs, a + 13, 0xFFFC);
        mem_wr16(fs, b, 7);  // in use with lifetime 0: freed at the next update
        call(&c, u.seg, u.off);
        EXPECT_EQ(mem_rd8(fs, a + 4), 0);
        EXPECT_EQ(mem_rd16(fs, a + 7), 0x8000);
        EXPECT_EQ((int16_t)mem_rd16(fs, a + 9), -2);
        EXPECT_EQ(mem_rd16(fs, b), 0);
        mem_wr16(fs, a, 0x4444);
        call(&c, u.seg, u.off);
        call(&c, u.seg, u.off);
        EXPECT_EQ(mem_rd8(fs, a + 5), 0);
        EXPECT_EQ(mem_rd8(fs, a + 4), 2);
        EXPECT_EQ(mem_rd16(fs, a), 0x4444);
        call(&c, u.seg, u.off);
        EXPECT_EQ(mem_rd16(fs, a), 0);
        EXPECT_EQ(mem_rd8(fs, a + 4), 2);
    }
}

// The draw calls the corner entry once per record in use, in index order,
// with x, y, the effects bank's item at its pointer + 10 x frame and mirror
// 0; the table is left as it was.
const Draw *g_draw;
void fake_entry() { gh_fake(g_draw->entry_seg, g_draw->entry_off, "corner", GH_RET_FAR); }

TEST(Explosion, DrawCallsTheEntryPerRecordInUse) {
    for (const Draw &d : kDraw) {
        SCOPED_TRACE(d.prog);
        g_draw = &d;
        const Spawn &s = *row_of(kSpawn, d.prog);
        CpuContext c;
        setup(&c, s, fake_entry);
        const uint16_t fs = rt_seg(d.far_seg), sp = rt_seg(0x3400);
        mem_wr16(c.DS, d.sprite_word, rt_seg(STRAY));
        mem_wr16(rt_seg(STRAY), d.sprites, 0xFF00);
        mem_wr16(rt_seg(STRAY), d.sprites + 2, sp);
        const struct {
            int i;
            uint16_t state;
            uint8_t frame;
            uint16_t x, y;
        } recs[] = {{0, 1, 8, 0xFFFB, 7}, {1, 0, 9, 1, 1}, {2, 2, 0, 400, 250}, {3, 0x0100, 3, 5, 6},
                    {29, 1, 255, 319, 0xFFF0}};
        for (const auto &r : recs) {
            const uint16_t o = rec(d.table, r.i);
            mem_wr16(fs, o, r.state);
            mem_wr8(fs, o + 4, r.frame);
            mem_wr16(fs, o + 7, r.x);
            mem_wr16(fs, o + 9, r.y);
        }
        const auto before = table_bytes(d.far_seg, d.table);
        call(&c, d.seg, d.off);
        EXPECT_EQ(table_bytes(d.far_seg, d.table), before);
        ASSERT_EQ(g_gh_call_count, 4);
        uint16_t ret = 0;
        for (const DrawRet &k : kDrawRet)
            if (!std::strcmp(k.prog, d.prog)) ret = k.ret;
        int n = 0;
        for (const auto &r : recs) {
            if (!r.state) continue;
            const GhCall &k = g_gh_calls[n++];
            EXPECT_EQ(k.stack[0], ret);
            EXPECT_EQ(k.stack[1], rt_seg(d.seg));
            EXPECT_EQ(gh_arg(k, 0), r.x) << r.i;
            EXPECT_EQ(gh_arg(k, 1), r.y) << r.i;
            EXPECT_EQ(gh_arg(k, 2), (uint16_t)(0xFF00 + 10 * r.frame)) << r.i;
            EXPECT_EQ(gh_arg(k, 3), sp) << r.i;
            EXPECT_EQ(gh_arg(k, 4), 0) << r.i;
        }
    }
}

}  // namespace
