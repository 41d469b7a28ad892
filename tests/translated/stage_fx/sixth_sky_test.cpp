// The sixth stage's starfield and decorations, and the highest-free search
// that the fifth stage shares.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"

namespace {

// One macro serves every table down to the #undef: prog becomes a string, seg and off get their 0x
// prefix, isr is dropped, and the remaining figures fill the struct by position. Reordering a
// struct's fields without its list would silently swap figures.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
// The test uses sequence as a flag: nonzero marks the set-up that gives speeds 6 to 10 and clears
// the byte at 0x0C52.
struct StarSetup { const char *prog; uint16_t seg, off, far_seg, stars, crt_seg, rand, sequence; };
const StarSetup kSetup[] = {
#include "tests/translated/stage_fx/figures/star_setup.inc"
};
// Here sequence is the offset of the halting build's byte in the far segment; zero marks a copy
// that does not halt.
struct StarMove { const char *prog; uint16_t seg, off, far_seg, stars, sequence; };
const StarMove kMove[] = {
#include "tests/translated/stage_fx/figures/star_move.inc"
};
struct StarDraw { const char *prog; uint16_t seg, off, far_seg, stars, pixel_seg, pixel_off; };
const StarDraw kDraw[] = {
#include "tests/translated/stage_fx/figures/star_draw.inc"
};
struct Search { const char *prog; uint16_t seg, off, far_seg, table, count, size, free_count, free_index; };
const Search kSearch[] = {
#include "tests/translated/stage_fx/figures/free_search.inc"
};
// search is the offset of the same program's free search, and phase is nonzero just where the
// spawn's speed depends on the game phase.
struct DecoSpawn { const char *prog; uint16_t seg, off, far_seg, table, free_index, search, crt_seg, rand, phase; };
const DecoSpawn kSpawn[] = {
#include "tests/translated/stage_fx/figures/deco_spawn.inc"
};
struct DecoMove { const char *prog; uint16_t seg, off, far_seg, table; };
const DecoMove kDecoMove[] = {
#include "tests/translated/stage_fx/figures/deco_move.inc"
};
struct DecoDraw { const char *prog; uint16_t seg, off, far_seg, table, sprites, entry_seg, entry_off; };
const DecoDraw kDecoDraw[] = {
#include "tests/translated/stage_fx/figures/deco_draw.inc"
};
struct ExplosionSpawn { const char *prog; uint16_t seg, off, word, far_seg, table, vx, drift_word; };
const ExplosionSpawn kExplosions[] = {
#include "tests/translated/stage_fx/figures/explosion_spawn.inc"
};
struct Clear { const char *prog; uint16_t seg, off, word, base, count, size; };
const Clear kClears[] = {
#include "tests/translated/stage_fx/figures/table_clear.inc"
};
#undef RECOMP_COPY

// Gives the first row for prog, or null if there is none. The callers dereference the result at
// once, so a program needs a row in each table it is looked up in.
template <class T, size_t N>
const T *find(const T (&rows)[N], const char *prog) {
    for (const T &r : rows)
        if (!std::strcmp(r.prog, prog)) return &r;
    return nullptr;
}

uint16_t module_rand(const char *prog) {
    for (const ShimRef *s = do2_module_find(prog)->shims; s->name; ++s)
        if (!std::strcmp(s->name, "rand")) return s->offset;
    return 0;
}

// rand as a fake: the values 0, 37, 74, ... (mod 32768), counted; or, where
// a test names them, the values of g_rand_list in turn.
int g_rand_fake, g_other_fake;
uint16_t g_rand_seg, g_rand_off, g_other_seg, g_other_off;
int g_rands;
std::vector<uint16_t> g_rand_list;
// Hook of the rand fake; it leaves the answer in the fake's ax. n is taken before the count goes
// up, so the first call answers 0 and the second 37. A list starts over when it runs out.
void next_rand(CpuContext *) {
    const int n = g_rands++;
    g_gh_fakes[g_rand_fake].ax =
        g_rand_list.empty() ? (uint16_t)((37 * n) % 32768) : g_rand_list[(size_t)n % g_rand_list.size()];
}
void fakes() {
    g_rand_fake = gh_fake(g_rand_seg, g_rand_off, "rand", GH_RET_FAR, 0, -1, next_rand);
    g_other_fake = g_other_off ? gh_fake(g_other_seg, g_other_off, "callee", GH_RET_FAR) : -1;
}
// The rand and callee addresses must be set before fakes() reads them. g_rand_list is emptied
// here, so a test with its own values assigns them after start and before run. g_rands is zeroed
// here and not in run, so it adds up over several runs.
void start(CpuContext *c, const char *prog, uint16_t callee_seg = 0, uint16_t callee_off = 0) {
    const ModuleInfo *m = do2_module_find(prog);
    g_rand_seg = m->crt_seg;
    g_rand_off = module_rand(prog);
    g_other_seg = callee_seg;
    g_other_off = callee_off;
    g_rands = 0;
    g_rand_list.clear();
    gh_reset(c);
    fakes();
    gh_register(prog);
}
// SI and DI carry marker values across the call, since the routine must hand both back unchanged.
// Guest memory is not reset here, which lets a test run the move and then the draw on the same
// records.
void run(CpuContext *c, uint16_t seg, uint16_t off) {
    c->SI = 0x1111;
    c->DI = 0x2222;
    gh_push_args(c, {});
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x1111);
    EXPECT_EQ(c->DI, 0x2222);
}
// The expected side of next_rand without a list: the answer to call n, counted from 0. Both
// formulas have to change together.
int rand_value(int n) { return (37 * n) % 32768; }

TEST(SixthSky, EveryCopyAtItsKeyWithItsProgramsData) {
    auto key = [](const char *prog, uint16_t seg, uint16_t off, uint16_t far_seg) {
        SCOPED_TRACE(std::string(prog) + " " + std::to_string(off));
        CpuContext c;
        gh_reset(&c);
        gh_register(prog);
        gh_expect_registered(prog, seg, off);
        EXPECT_EQ(find(kExplosions, prog)->far_seg, far_seg);  // the far data's paragraph
    };
    for (const auto &k : kSetup) {
        key(k.prog, k.seg, k.off, k.far_seg);
        EXPECT_EQ(k.crt_seg, do2_module_find(k.prog)->crt_seg);
        EXPECT_EQ(k.rand, module_rand(k.prog));
    }
    for (const auto &k : kMove) key(k.prog, k.seg, k.off, k.far_seg);
    for (const auto &k : kDraw) key(k.prog, k.seg, k.off, k.far_seg);
    for (const auto &k : kSearch) {
        key(k.prog, k.seg, k.off, k.far_seg);
        bool cleared = false;  // each searched table has its clear
        for (const Clear &cl : kClears)
            cleared |= !std::strcmp(cl.prog, k.prog) && cl.base == k.table && cl.count == k.count && cl.size == k.size;
        EXPECT_TRUE(cleared) << k.prog;
    }
    for (const auto &k : kSpawn) {
        key(k.prog, k.seg, k.off, k.far_seg);
        // The spawn relies on its own program's search: both must agree on the routine's offset,
        // the table and the byte that carries the free index.
        const Search *s = find(kSearch, k.prog);
        EXPECT_EQ(s->off, k.search);
        EXPECT_EQ(s->table, k.table);
        EXPECT_EQ(s->free_index, k.free_index);
        EXPECT_EQ(k.rand, module_rand(k.prog));
    }
    for (const auto &k : kDecoMove) key(k.prog, k.seg, k.off, k.far_seg);
    for (const auto &k : kDecoDraw) key(k.prog, k.seg, k.off, k.far_seg);
}

// Four rands per star in the order x, y, colour, speed; the fast set-up's
// speeds 6 to 10 and its clear of the sequence byte.
TEST(SixthSky, StarSetUp) {
    for (const auto &k : kSetup) {
        SCOPED_TRACE(std::string(k.prog) + " " + std::to_string(k.off));
        CpuContext c;
        start(&c, k.prog);
        const uint16_t fs = rt_seg(k.far_seg);
        // Set beforehand so that both outcomes show: the fast set-up must bring it to 0, the other
        // must leave it at 1.
        mem_wr8(fs, 0x0C52, 1);
        run(&c, k.seg, k.off);
        // 80 stars with 4 draws each. Star 1 gets 148, 185, 222 and 259: x 148, y 185, colour 222
        // % 14 + 240 = 252, and speed 259 % 5 + 6 = 10 in the fast set-up or 259 % 3 + 2 = 3 in
        // the other.
        EXPECT_EQ(g_rands, 320);
        for (int i = 0; i < 80; ++i) {
            const uint16_t r = (uint16_t)(k.stars + 8 * i);
            EXPECT_EQ(mem_rd16(fs, r + 4), rand_value(4 * i) % 320) << i;
            EXPECT_EQ(mem_rd16(fs, r + 6), rand_value(4 * i + 1) % 200) << i;
            EXPECT_EQ(mem_rd16(fs, r + 2), rand_value(4 * i + 2) % 14 + 240) << i;
            EXPECT_EQ(mem_rd16(fs, r + 0), k.sequence ? rand_value(4 * i + 3) % 5 + 6 : rand_value(4 * i + 3) % 3 + 2)
                << i;
        }
        EXPECT_EQ(mem_rd8(fs, 0x0C52), k.sequence ? 0 : 1);
    }
}

// Rows 198 + 2 and 199 + 4 go to row 0, 100 + 3 to 103; x never changes;
// the halting build stops every star while the sequence byte is set, for
// good; the draw puts (x, y, colour) per star.
TEST(SixthSky, StarMoveAndDraw) {
    for (const auto &k : kMove) {
        SCOPED_TRACE(k.prog);
        const StarDraw &d = *find(kDraw, k.prog);
        CpuContext c;
        start(&c, k.prog, d.pixel_seg, d.pixel_off);
        const uint16_t fs = rt_seg(k.far_seg);
        // Each pair is a row and a speed, dealt out in turn over the 80 stars. 198 + 2 lands
        // exactly on the limit of 200 and 199 + 4 passes it; both restart at 0, not at the
        // remainder 3.
        const int16_t rows[3][2] = {{198, 2}, {199, 4}, {100, 3}};
        for (int i = 0; i < 80; ++i) {
            const uint16_t r = (uint16_t)(k.stars + 8 * i);
            mem_wr16(fs, r, (uint16_t)rows[i % 3][1]);
            mem_wr16(fs, r + 2, (uint16_t)(240 + i % 14));
            mem_wr16(fs, r + 4, (uint16_t)(4 * i));
            mem_wr16(fs, r + 6, (uint16_t)rows[i % 3][0]);
        }
        if (k.sequence) mem_wr8(fs, k.sequence, 0);  // the halting build's sequence byte clear
        run(&c, k.seg, k.off);
        for (int i = 0; i < 80; ++i) {
            const uint16_t r = (uint16_t)(k.stars + 8 * i);
            EXPECT_EQ(mem_rd16(fs, r + 6), i % 3 == 2 ? 103 : 0) << i;
            EXPECT_EQ(mem_rd16(fs, r + 4), 4 * i) << i;
        }
        run(&c, d.seg, d.off);
        ASSERT_EQ(g_gh_call_count, 80);
        // Each star's call returns past the call instruction of its program's
        // draw.
        const struct {
            const char *prog;
            uint16_t ret;
        } kPixelRet[] = {{"st6", 0x1A75}, {"st62", 0x1714}, {"st63", 0x1987}};
        uint16_t pixel_ret = 0;
        for (const auto &r : kPixelRet)
            if (!std::strcmp(r.prog, k.prog)) pixel_ret = r.ret;
        for (int i = 0; i < 80; ++i) {
            EXPECT_EQ(g_gh_calls[i].stack[0], pixel_ret) << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(0)) << i;
            EXPECT_EQ(gh_arg(g_gh_calls[i], 0), 4 * i);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 1), i % 3 == 2 ? 103 : 0);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 2), 240 + i % 14);
        }
        // The halt.
        mem_wr8(fs, 0x0C52, 1);
        // This run, with the byte set, zeroes the halting build's speeds; the next one, with it
        // clear again, shows that they do not come back. The other copies just move twice.
        run(&c, k.seg, k.off);
        mem_wr8(fs, 0x0C52, 0);
        run(&c, k.seg, k.off);
        for (int i = 0; i < 80; ++i) {
            const uint16_t r = (uint16_t)(k.stars + 8 * i);
            const int moved = i % 3 == 2 ? 103 : 0;
            const int speed = rows[i % 3][1];
            EXPECT_EQ(mem_rd16(fs, r), k.sequence ? 0 : speed) << i;
            // Both steps can be added at once because no star crosses 200 between them: the rows
            // end at 0 + 4 = 4, 0 + 8 = 8 and 103 + 6 = 109.
            const int after = (moved + 2 * speed) >= 200 ? 0 : moved + 2 * speed;
            EXPECT_EQ(mem_rd16(fs, r + 6), k.sequence ? moved : after) << i;
        }
        EXPECT_EQ(g_rands, 0);
    }
}

// The search keeps the highest free index and the count; 255 when none.
TEST(SixthSky, SearchKeepsTheHighestFreeRecord) {
    for (const auto &k : kSearch) {
        SCOPED_TRACE(k.prog);
        // Records 2 and 5 free give count 2 and index 5. Record 0 alone gives index 0, which must
        // stay distinct from the 255 of a full table.
        for (int free_mask : {(1 << 2) | (1 << 5), 1, 0}) {
            CpuContext c;
            start(&c, k.prog);
            const uint16_t fs = rt_seg(k.far_seg);
            int count = 0, high = 255;
            for (int i = 0; i < k.count; ++i) {
                const bool f = free_mask >> i & 1;
                // The mark for a used record has a zero low byte, so a search that looked at that
                // byte alone would take it for free.
                mem_wr16(fs, (uint16_t)(k.table + k.size * i), f ? 0 : 0x0100);
                if (f) ++count, high = i;
            }
            // A stale index, so that a 255 has to come from the search itself.
            mem_wr8(fs, k.free_index, 77);
            run(&c, k.seg, k.off);
            EXPECT_EQ(mem_rd8(fs, k.free_count), count);
            EXPECT_EQ(mem_rd8(fs, k.free_index), high);
        }
    }
}

// With records 2 and 7 free the spawn fills 7 with three rands; a full
// table draws no rand; st63 spawns fast outside the game phase 2.
TEST(SixthSky, DecorationSpawn) {
    for (const auto &k : kSpawn) {
        for (uint8_t phase : {2, 3}) {
            for (bool full : {false, true}) {
                SCOPED_TRACE(std::string(k.prog) + " phase " + std::to_string(phase) + (full ? " full" : ""));
                CpuContext c;
                start(&c, k.prog);
                const uint16_t fs = rt_seg(k.far_seg);
                for (int i = 0; i < 10; ++i) {
                    const uint16_t r = (uint16_t)(k.table + 11 * i);
                    mem_wr16(fs, r, !full && (i == 2 || i == 7) ? 0 : 1);
                    mem_wr16(fs, r + 7, 0x7777);
                }
                mem_wr8(fs, 0x103A, phase);
                run(&c, k.seg, k.off);
                // 255 is the search's answer for no free record; the spawn must take it as a stop,
                // not as a record number.
                if (full) {
                    EXPECT_EQ(g_rands, 0);
                    EXPECT_EQ(mem_rd8(fs, k.free_index), 255);
                    continue;
                }
                EXPECT_EQ(g_rands, 3);
                // Record 7 starts at 11 * 7 = 77. The draws 0, 37 and 74 give x 0, kind 37 % 11 =
                // 4 and speed 74 % 6 + 1 = 3, or 74 % 10 + 6 = 10 when fast.
                const uint16_t r = (uint16_t)(k.table + 77);
                EXPECT_EQ(mem_rd16(fs, r), 1);
                EXPECT_EQ(mem_rd16(fs, r + 3), rand_value(0) % 291);
                EXPECT_EQ((int16_t)mem_rd16(fs, r + 5), -30);
                EXPECT_EQ(mem_rd8(fs, r + 2), rand_value(1) % 11);
                const bool fast = k.phase && phase != 2;
                EXPECT_EQ(mem_rd16(fs, r + 9), fast ? rand_value(2) % 10 + 6 : rand_value(2) % 6 + 1);
                EXPECT_EQ(mem_rd16(fs, r + 7), 0x7777);
                // Record 2, at 11 * 2, is still free: one call fills one record.
                EXPECT_EQ(mem_rd16(fs, k.table + 22), 0);
            }
        }
    }
}

// The spawn's three draws x % 291, kind % 11 and speed % 10 + 6 (fast) or
// % 6 + 1, each answered at and around its divisors and at the top of rand.
TEST(SixthSky, DecorationSpawnDrawsAtTheDivisors) {
    const uint16_t draws[][3] = {
        {290, 10, 5}, {291, 11, 6}, {292, 12, 7}, {582, 22, 9}, {0, 0, 10}, {32767, 32767, 11}, {583, 21, 12},
    };
    for (const auto &k : kSpawn)
        for (uint8_t phase : {2, 3})
            for (const auto &d : draws) {
                SCOPED_TRACE(testing::Message() << k.prog << " phase " << (int)phase << " draws " << d[0] << " "
                                                << d[1] << " " << d[2]);
                CpuContext c;
                start(&c, k.prog);
                // This has to follow start(), which empties the list. The values answer x, kind
                // and speed in that order; the row 291, 11, 6 gives x 0, kind 0 and speed 1, or 12
                // when fast.
                g_rand_list.assign(d, d + 3);
                const uint16_t fs = rt_seg(k.far_seg);
                for (int i = 0; i < 10; ++i) mem_wr16(fs, (uint16_t)(k.table + 11 * i), i == 7 ? 0 : 1);
                mem_wr8(fs, 0x103A, phase);
                run(&c, k.seg, k.off);
                ASSERT_EQ(g_rands, 3);
                const uint16_t r = (uint16_t)(k.table + 77);
                EXPECT_EQ(mem_rd16(fs, r + 3), d[0] % 291);
                EXPECT_EQ(mem_rd8(fs, r + 2), d[1] % 11);
                const bool fast = k.phase && phase != 2;
                EXPECT_EQ(mem_rd16(fs, r + 9), fast ? d[2] % 10 + 6 : d[2] % 6 + 1);
            }
}

// 226 + 4 stays, 226 + 5 is freed; free records do not move; the draw
// passes (x, y, sprites + 10 kind, 0) per record in use.
TEST(SixthSky, DecorationMoveAndDraw) {
    for (const auto &k : kDecoMove) {
        SCOPED_TRACE(k.prog);
        const DecoDraw &d = *find(kDecoDraw, k.prog);
        CpuContext c;
        start(&c, k.prog, d.entry_seg, d.entry_off);
        const uint16_t fs = rt_seg(k.far_seg);
        mem_wr16(fs, d.sprites, 0x0100);
        mem_wr16(fs, d.sprites + 2, 0x4567);
        // The columns are in-use flag, y, speed and kind. The last record shows that a flag of 2
        // also counts as in use and is kept, and that y is signed: -30 + 6 = -24.
        const int16_t recs[4][4] = {{1, 226, 4, 3}, {1, 226, 5, 10}, {0, 100, 6, 1}, {2, -30, 6, 0}};
        for (int i = 0; i < 10; ++i) {
            const uint16_t r = (uint16_t)(k.table + 11 * i);
            const int16_t *v = recs[i % 4];
            mem_wr16(fs, r, (uint16_t)v[0]);
            mem_wr16(fs, r + 5, (uint16_t)v[1]);
            mem_wr16(fs, r + 9, (uint16_t)v[2]);
            mem_wr8(fs, r + 2, (uint8_t)v[3]);
            mem_wr16(fs, r + 3, (uint16_t)(20 * i));
        }
        run(&c, k.seg, k.off);
        std::vector<int> drawn;
        for (int i = 0; i < 10; ++i) {
            const uint16_t r = (uint16_t)(k.table + 11 * i);
            const int16_t *v = recs[i % 4];
            // The record that gets freed still has its y moved: 231 is stored although its flag
            // goes to 0.
            const int y = v[0] ? v[1] + v[2] : v[1];
            EXPECT_EQ((int16_t)mem_rd16(fs, r + 5), y) << i;
            EXPECT_EQ(mem_rd16(fs, r), i % 4 == 1 ? 0 : v[0]) << i;
            // Freed and free records drop out, which leaves 0, 3, 4, 7 and 8; the draw must make
            // its calls in this order.
            if (i % 4 != 1 && v[0]) drawn.push_back(i);
        }
        run(&c, d.seg, d.off);
        ASSERT_EQ((size_t)g_gh_call_count, drawn.size());
        for (size_t n = 0; n < drawn.size(); ++n) {
            const int i = drawn[n];
            const GhCall &g = g_gh_calls[n];
            EXPECT_EQ(gh_arg(g, 0), 20 * i);
            EXPECT_EQ((int16_t)gh_arg(g, 1), recs[i % 4][1] + recs[i % 4][2]);
            // Sprite entries are 10 bytes apart, so kind 3 gives 0x0100 + 30 = 0x011E; the
            // pointer's segment is passed on as it was stored.
            EXPECT_EQ(gh_arg(g, 2), 0x0100 + 10 * recs[i % 4][3]);
            EXPECT_EQ(gh_arg(g, 3), 0x4567);
            EXPECT_EQ(gh_arg(g, 4), 0);
        }
    }
}

}  // namespace
