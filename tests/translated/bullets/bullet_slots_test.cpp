// The enemy-bullet free-slot search and removal over every copy. The table
// sits in a segment of its own, and the removal's two segments (the DGROUP
// word for the state, the far data constant for x) are made different, so a
// write through the wrong one shows.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/bullets/bullet_rows.h"
#include "tests/translated/shots/shot_calls.h"

namespace {

// Image addresses of the search loop's poll, as the copy table gives them.
struct SearchPoll {
    const char *prog;
    uint32_t poll;
};
const SearchPoll kSearchPolls[] = {
    {"st2", 0x6E61}, {"st22", 0x7626}, {"st3", 0x6124},
    {"st32", 0x6AE7}, {"st4", 0x63D6}, {"st42", 0x642E},
};

constexpr uint16_t SEG_TABLE = 0x3000, SEG_OTHER = 0x3400;
constexpr uint16_t SPAN = 0x0300;

CpuContext g_c;

void machine(const char *prog) {
    gh_reset(&g_c);
    gh_register(prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(prog)->dgroup);
}

void fill(uint16_t rel_seg) {
    for (uint32_t o = 0; o < SPAN; ++o) mem_wr8(rt_seg(rel_seg), (uint16_t)o, (uint8_t)(o * 5 + 3));
}
std::vector<uint8_t> snap(uint16_t rel_seg) {
    std::vector<uint8_t> v(SPAN);
    for (uint32_t o = 0; o < SPAN; ++o) v[o] = mem_rd8(rt_seg(rel_seg), (uint16_t)o);
    return v;
}
void set_state(uint16_t rel_seg, int i, uint16_t v) { mem_wr16(rt_seg(rel_seg), (uint16_t)(BULLET_TABLE + BULLET_SIZE * i), v); }

TEST(BulletSlots, SearchPollsAtTheTablesAddress) {
    for (const SearchPoll &p : kSearchPolls) {
        SCOPED_TRACE(p.prog);
        const BulletSearchRow *r = bullet_row(kBulletSearchRows, p.prog);
        ASSERT_NE(r, nullptr);
        machine(p.prog);
        mem_wr16(g_c.DS, r->table_word, rt_seg(SEG_TABLE));
        for (int i = 0; i < BULLET_SLOTS; ++i) set_state(SEG_TABLE, i, 1);
        shot_poll_every_point();
        shot_call(&g_c, r->seg, r->off);
        EXPECT_EQ(shot_polls(), std::vector<uint32_t>(BULLET_SLOTS, p.poll));
    }
}

// Which entries are free, the rest active with the given nonzero state.
struct SearchCase {
    const char *what;
    std::vector<int> free;
    uint16_t busy_state, ax;
};

TEST(BulletSlots, SearchReportsHighestFreeAndCountInEveryCopy) {
    std::vector<int> all;
    for (int i = 0; i < BULLET_SLOTS; ++i) all.push_back(i);
    const SearchCase cases[] = {
        {"all free", all, 1, 0x201F},
        {"none free", {}, 1, 0x00FF},
        {"only 0", {0}, 1, 0x0100},
        {"only 31", {31}, 1, 0x011F},
        {"0 and 2", {0, 2}, 1, 0x0202},
        {"high byte state counts as busy", {5}, 0x0100, 0x0105},
        {"low byte state counts as busy", {7, 3}, 0x00FF, 0x0207},
        {"state FF00h", {}, 0xFF00, 0x00FF},
    };
    for (const BulletSearchRow &r : kBulletSearchRows) {
        for (const SearchCase &sc : cases) {
            SCOPED_TRACE(std::string(r.prog) + " " + sc.what);
            machine(r.prog);
            mem_wr16(g_c.DS, r.table_word, rt_seg(SEG_TABLE));
            fill(SEG_TABLE);
            for (int i = 0; i < BULLET_SLOTS; ++i) set_state(SEG_TABLE, i, sc.busy_state);
            for (int i : sc.free) set_state(SEG_TABLE, i, 0);
            const std::vector<uint8_t> before = snap(SEG_TABLE);
            shot_call(&g_c, r.seg, r.off);
            EXPECT_EQ(g_c.AX, sc.ax);
            EXPECT_EQ(snap(SEG_TABLE), before);
        }
    }
}

// Removal of entries 0 and 31: state 0 through the DGROUP word's segment, x
// 500 through the far data segment, nothing else; AX = 19 x i.
TEST(BulletSlots, RemovalFreesStateAndParksXInEveryCopy) {
    for (const BulletRemoveRow &r : kBulletRemoveRows) {
        for (int i : {0, 31, 9}) {
            SCOPED_TRACE(std::string(r.prog) + " entry " + std::to_string(i));
            machine(r.prog);
            mem_wr16(g_c.DS, r.state_word, rt_seg(SEG_OTHER));
            fill(SEG_OTHER);
            fill(r.far_para);
            std::vector<uint8_t> want_state = snap(SEG_OTHER), want_far = snap(r.far_para);
            const uint16_t at = (uint16_t)(BULLET_TABLE + BULLET_SIZE * i);
            want_state[at] = want_state[at + 1] = 0;
            want_far[at + 7] = 0xF4;
            want_far[at + 8] = 0x01;
            const uint32_t writes = g_mem_writes;
            shot_call(&g_c, r.seg, r.off, {(uint16_t)i});
            EXPECT_EQ(snap(SEG_OTHER), want_state);
            EXPECT_EQ(snap(r.far_para), want_far);
            EXPECT_EQ(g_c.AX, 19 * i);
            // The argument word keeps its value.
            EXPECT_EQ(mem_rd16(g_c.SS, g_c.SP), (uint16_t)i);
            // The pushed argument, return address and BP, SI, DI, the two
            // words and the index stored back.
            EXPECT_EQ(g_mem_writes - writes, 2u + 4 + 6 + 2 * 2 + 2);
        }
    }
}

// Spawn pattern of the table: after the search names 31, 30, 29 and entry 30
// is freed again, the search names 30, not 28.
TEST(BulletSlots, RemovedEntryIsTheNextHighestFree) {
    for (const BulletSearchRow &s : kBulletSearchRows) {
        SCOPED_TRACE(s.prog);
        const BulletRemoveRow *r = bullet_row(kBulletRemoveRows, s.prog);
        ASSERT_NE(r, nullptr);
        machine(s.prog);
        mem_wr16(g_c.DS, s.table_word, rt_seg(r->far_para));
        mem_wr16(g_c.DS, r->state_word, rt_seg(r->far_para));
        for (int i = 0; i < BULLET_SLOTS; ++i) set_state(r->far_para, i, 0);
        for (int want : {31, 30, 29}) {
            shot_call(&g_c, s.seg, s.off);
            EXPECT_EQ(g_c.AX & 0xFF, want);
            set_state(r->far_para, want, 1);
        }
        shot_call(&g_c, r->seg, r->off, {30});
        shot_call(&g_c, s.seg, s.off);
        EXPECT_EQ(g_c.AX, 0x1E1E);
    }
}

}  // namespace
