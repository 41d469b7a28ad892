// The table services over every copy: the stage-start clear of the bullet,
// shot and weapon tables, the two slot searches with their shared result
// pair, and the weapon-entry clear. Each table and variable is put in a
// segment of its own, so a DGROUP word taken for another shows up as a
// write in the wrong segment.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/shots/shot_calls.h"
#include "tests/translated/shots/shot_rows.h"

namespace {

// Figures of the copy tables: the clear's three DGROUP words and poll
// addresses; each search program's weapon-search entry, index word, weapon
// table word and the two poll addresses.
struct ClearFigures {
    const char *prog;
    uint16_t bullet_word, shot_word, weapon_word;
    uint32_t poll_bullets, poll_shots, poll_weapons;
};
const ClearFigures kClearFigures[] = {
    {"st22", 0x0CBC, 0x0CBE, 0x0CC0, 0x4BDB, 0x4BFE, 0x4C21},
    {"st2", 0x0CB6, 0x0CB8, 0x0CBA, 0x4E5D, 0x4E80, 0x4EA3},
    {"st32", 0x0CB6, 0x0CB8, 0x0CBA, 0x4D6D, 0x4D90, 0x4DB3},
    {"st3", 0x0C9C, 0x0C9E, 0x0CA0, 0x4121, 0x4144, 0x4167},
    {"st42", 0x0CA4, 0x0CA6, 0x0CA8, 0x4765, 0x4788, 0x47AB},
    {"st4", 0x0CA2, 0x0CA4, 0x0CA6, 0x4693, 0x46B6, 0x46D9},
    {"st62", 0x0C46, 0x0C48, 0x0C4A, 0x33F7, 0x341A, 0x343D},
    {"st63", 0x0C2C, 0x0C2E, 0x0C30, 0x37FF, 0x3822, 0x3845},
    {"st6", 0x0C1C, 0x0C1E, 0x0C20, 0x368B, 0x36AE, 0x36D1},
};

struct SlotFigures {
    const char *prog;
    uint16_t weapon_off, index_word, weapon_word;
    uint32_t poll_shots, poll_weapons;
};
const SlotFigures kSlotFigures[] = {
    {"st22", 0x0A08, 0x0CCE, 0x0CC0, 0x5595, 0x5603},
    {"st2", 0x0A0A, 0x0CC8, 0x0CBA, 0x5817, 0x5885},
    {"st32", 0x0ADC, 0x0CC8, 0x0CBA, 0x57F9, 0x5867},
    {"st3", 0x0AE0, 0x0CAE, 0x0CA0, 0x4BAD, 0x4C1B},
    {"st42", 0x0AE4, 0x0CB6, 0x0CA8, 0x51F1, 0x525F},
    {"st4", 0x0AE2, 0x0CB4, 0x0CA6, 0x511F, 0x518D},
    {"st62", 0x0A14, 0x0C58, 0x0C4A, 0x3DB1, 0x3E1F},
    {"st63", 0x0A0C, 0x0C3E, 0x0C30, 0x41B9, 0x4227},
    {"st6", 0x0A08, 0x0C2E, 0x0C20, 0x4045, 0x40B3},
};

// Segments (relative) of the fixtures: one per table or variable.
constexpr uint16_t SEG_A = 0x3000, SEG_B = 0x3200, SEG_C = 0x3400, SEG_D = 0x3600;
constexpr uint16_t SPAN = 0x1000;  // bytes of each segment compared
constexpr uint16_t SEED_CX = 0x4444;

CpuContext g_c;

void machine(const char *prog) {
    gh_reset(&g_c);
    gh_register(prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(prog)->dgroup);
}

void set_word(uint16_t dgroup_word, uint16_t rel_seg) { mem_wr16(g_c.DS, dgroup_word, rt_seg(rel_seg)); }

// Fills the first SPAN bytes of a segment with a pattern of its own.
void fill(uint16_t rel_seg) {
    for (uint32_t o = 0; o < SPAN; ++o) mem_wr8(rt_seg(rel_seg), (uint16_t)o, (uint8_t)(o * 7 + rel_seg / 0x100 + 1));
}
std::vector<uint8_t> snap(uint16_t rel_seg) {
    std::vector<uint8_t> v(SPAN);
    for (uint32_t o = 0; o < SPAN; ++o) v[o] = mem_rd8(rt_seg(rel_seg), (uint16_t)o);
    return v;
}

// A far call with CX seeded too: the routines that leave CX alone.
void call(uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
    g_c.CX = SEED_CX;
    shot_call(&g_c, seg, off, args);
}

std::vector<uint32_t> repeated(std::initializer_list<std::pair<int, uint32_t>> runs) {
    std::vector<uint32_t> v;
    for (const auto &r : runs) v.insert(v.end(), (size_t)r.first, r.second);
    return v;
}

// The clear writes exactly the 58 state words, each in its table's segment,
// every pass polling, the first of each loop included; every other byte of
// the three segments keeps its value.
TEST(ShotTables, StageClearFreesEveryEntryAndNothingElse) {
    ASSERT_EQ(std::size(kShotClearRows), std::size(kClearFigures));
    for (const ClearFigures &f : kClearFigures) {
        SCOPED_TRACE(f.prog);
        const ShotClearRow *r = shot_row(kShotClearRows, f.prog);
        ASSERT_NE(r, nullptr);
        machine(f.prog);
        EXPECT_EQ(f.shot_word, r->bullet_word + 2);
        EXPECT_EQ(f.weapon_word, r->bullet_word + 4);
        set_word(f.bullet_word, SEG_A);
        set_word(f.shot_word, SEG_B);
        set_word(f.weapon_word, SEG_C);
        for (uint16_t s : {SEG_A, SEG_B, SEG_C}) fill(s);
        std::vector<uint8_t> want_a = snap(SEG_A), want_b = snap(SEG_B), want_c = snap(SEG_C);
        for (int i = 0; i < BULLET_SLOTS; ++i) want_a[BULLET_TABLE + 19 * i] = want_a[BULLET_TABLE + 19 * i + 1] = 0;
        for (int i = 0; i < SHOT_SLOTS; ++i) want_b[r->shot_table + 19 * i] = want_b[r->shot_table + 19 * i + 1] = 0;
        for (int i = 0; i < WEAPON_SLOTS; ++i) want_c[WEAPON_TABLE + 39 * i] = want_c[WEAPON_TABLE + 39 * i + 1] = 0;
        const uint32_t writes = g_mem_writes;
        shot_poll_every_point();
        call(r->seg, r->off);
        EXPECT_EQ(shot_polls(), repeated({{32, f.poll_bullets}, {20, f.poll_shots}, {6, f.poll_weapons}}));
        EXPECT_EQ(snap(SEG_A), want_a);
        EXPECT_EQ(snap(SEG_B), want_b);
        EXPECT_EQ(snap(SEG_C), want_c);
        // 58 words, plus the return address and the frame's BP, SI and DI on the stack.
        EXPECT_EQ(g_mem_writes - writes, 2u * 58u + 4u + 6u);
        EXPECT_EQ(mem_rd16(rt_seg(SEG_A), 0x0253), 0);  // bullet entry 31
        EXPECT_EQ(g_c.AX, 195);
        EXPECT_EQ(g_c.BX, 195);
        EXPECT_EQ(g_c.DX, 0);
        EXPECT_EQ(g_c.CX, SEED_CX);
        EXPECT_EQ(g_c.ES, rt_seg(SEG_C));
    }
}

// The search in one program: the table in SEG_A, the count in SEG_B, the
// index in SEG_C.
struct Search {
    const SlotSearchRow *row;
    uint16_t base, size, slots;
};

Search search_world(const char *prog, SlotTable t) {
    machine(prog);
    Search s{slot_row(prog, t), 0, 0, 0};
    EXPECT_NE(s.row, nullptr);
    if (!s.row) return s;
    const bool shots = t == SLOT_SHOTS;
    set_word(shots ? s.row->shot_word : (uint16_t)(s.row->shot_word + 2), SEG_A);
    set_word(s.row->count_word, SEG_B);
    set_word((uint16_t)(s.row->count_word + 2), SEG_C);
    s.base = shots ? s.row->shot_table : WEAPON_TABLE;
    s.size = shots ? 19 : 39;
    s.slots = shots ? 20 : 6;
    return s;
}

void set_states(const Search &s, const std::vector<uint16_t> &states) {
    for (size_t i = 0; i < states.size(); ++i) mem_wr16(rt_seg(SEG_A), (uint16_t)(s.base + s.size * i), states[i]);
}

uint16_t count_of(const Search &s) { return mem_rd16(rt_seg(SEG_B), s.row->count); }
uint16_t index_of(const Search &s) { return mem_rd16(rt_seg(SEG_C), s.row->index); }

// Every copy of both searches: the derived words, entries and polls against
// the figures, and the registers left behind.
TEST(ShotTables, SlotSearchesMatchTheirFigures) {
    ASSERT_EQ(std::size(kSlotSearchRows), 2 * std::size(kSlotFigures));
    for (const SlotFigures &f : kSlotFigures) {
        SCOPED_TRACE(f.prog);
        for (SlotTable t : {SLOT_SHOTS, SLOT_WEAPONS}) {
            Search s = search_world(f.prog, t);
            ASSERT_NE(s.row, nullptr);
            const bool shots = t == SLOT_SHOTS;
            if (!shots) {
                EXPECT_EQ(s.row->off, f.weapon_off);
                EXPECT_EQ(s.row->shot_word + 2, f.weapon_word);
            }
            EXPECT_EQ(s.row->count_word + 2, f.index_word);
            set_states(s, std::vector<uint16_t>(s.slots, 0));
            shot_poll_every_point();
            call(s.row->seg, s.row->off);
            EXPECT_EQ(shot_polls(), std::vector<uint32_t>(s.slots, shots ? f.poll_shots : f.poll_weapons));
            EXPECT_EQ(count_of(s), s.slots);
            EXPECT_EQ(index_of(s), s.slots - 1);
            EXPECT_EQ(g_c.AX, shots ? 361 : 195);
            EXPECT_EQ(g_c.BX, g_c.AX);
            EXPECT_EQ(g_c.DX, 0);
            EXPECT_EQ(g_c.CX, SEED_CX);
            EXPECT_EQ(g_c.ES, rt_seg(SEG_B));
            EXPECT_EQ(g_c.ZF, 0);
        }
    }
}

// Counts and the highest free index by the state words, whatever the pair
// held before; entries past the table's end are never counted.
TEST(ShotTables, SlotSearchCountsFreeEntriesAndKeepsTheHighest) {
    struct Case {
        const char *what;
        SlotTable table;
        std::vector<std::pair<int, uint16_t>> free;  // entries given state 0; all others 1
        std::vector<std::pair<int, uint16_t>> other;  // further states
        uint16_t count, index;
    };
    const Case cases[] = {
        {"none free", SLOT_SHOTS, {}, {}, 0, SLOT_NONE},
        {"only entry 0", SLOT_SHOTS, {{0, 0}}, {}, 1, 0},
        {"only entry 19", SLOT_SHOTS, {{19, 0}}, {}, 1, 19},
        {"entries 3 and 11", SLOT_SHOTS, {{3, 0}, {11, 0}}, {}, 2, 11},
        {"high byte or all bits set are taken", SLOT_SHOTS, {{4, 0}}, {{5, 0x0100}, {6, 0xFFFF}}, 1, 4},
        {"weapons none free", SLOT_WEAPONS, {}, {}, 0, SLOT_NONE},
        {"weapons 1 and 4", SLOT_WEAPONS, {{1, 0}, {4, 0}}, {{5, 0x0100}}, 2, 4},
        {"weapon 0 only", SLOT_WEAPONS, {{0, 0}}, {{3, 0xFF00}}, 1, 0},
    };
    for (const char *prog : {"st2", "st3", "st62"}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << ": " << k.what);
            Search s = search_world(prog, k.table);
            ASSERT_NE(s.row, nullptr);
            std::vector<uint16_t> states(s.slots, 1);
            for (const auto &e : k.free) states[(size_t)e.first] = e.second;
            for (const auto &e : k.other) states[(size_t)e.first] = e.second;
            set_states(s, states);
            // Free-looking words just past the table's end.
            for (int i = 0; i < 3; ++i) mem_wr16(rt_seg(SEG_A), (uint16_t)(s.base + s.size * (s.slots + i)), 0);
            mem_wr16(rt_seg(SEG_B), s.row->count, 7);
            mem_wr16(rt_seg(SEG_C), s.row->index, 0x1203);
            call(s.row->seg, s.row->off);
            EXPECT_EQ(count_of(s), k.count);
            EXPECT_EQ(index_of(s), k.index);
            EXPECT_EQ(g_c.ES, rt_seg(k.count ? SEG_B : SEG_C));
            EXPECT_EQ(g_c.ZF != 0, k.count == 0);
        }
    }
}

// Both searches leave their answer in the same pair; taking the entry found
// and searching again gives the next lower one.
TEST(ShotTables, SearchesShareOnePair) {
    Search shots = search_world("st42", SLOT_SHOTS);
    ASSERT_NE(shots.row, nullptr);
    const SlotSearchRow *weapons = slot_row("st42", SLOT_WEAPONS);
    set_word((uint16_t)(weapons->shot_word + 2), SEG_D);
    std::vector<uint16_t> states(20, 1);
    states[2] = states[9] = 0;
    set_states(shots, states);
    for (int i = 0; i < 6; ++i) mem_wr16(rt_seg(SEG_D), (uint16_t)(WEAPON_TABLE + 39 * i), i == 1 || i == 4 ? 0 : 30);
    call(shots.row->seg, shots.row->off);
    EXPECT_EQ(count_of(shots), 2);
    EXPECT_EQ(index_of(shots), 9);
    mem_wr16(rt_seg(SEG_A), (uint16_t)(shots.base + 19 * 9), 3);
    call(shots.row->seg, shots.row->off);
    EXPECT_EQ(count_of(shots), 1);
    EXPECT_EQ(index_of(shots), 2);
    call(weapons->seg, weapons->off);
    EXPECT_EQ(count_of(shots), 2);
    EXPECT_EQ(index_of(shots), 4);
    for (int i = 0; i < 20; ++i) mem_wr16(rt_seg(SEG_A), (uint16_t)(shots.base + 19 * i), 1);
    call(shots.row->seg, shots.row->off);
    EXPECT_EQ(count_of(shots), 0);
    EXPECT_EQ(index_of(shots), SLOT_NONE);
}

// The weapon-entry clear frees the entry of its argument and writes nothing
// else of the table; the first form reads through its segment constant and
// leaves that paragraph in CX.
TEST(ShotTables, WeaponClearFreesOneEntry) {
    for (const WeaponClearRow &r : kWeaponClearRows) {
        for (uint16_t i : {0, 2, 5}) {
            SCOPED_TRACE(testing::Message() << r.prog << " entry " << i);
            machine(r.prog);
            // The constant and the DGROUP word name the same segment.
            const uint16_t seg = r.form == WEAPON_CLEAR_READS_POSITION ? r.far_para : SEG_A;
            set_word(r.weapon_word, seg);
            fill(seg);
            std::vector<uint8_t> want = snap(seg);
            const uint16_t state = (uint16_t)(WEAPON_TABLE + 39 * i);
            want[state] = want[state + 1] = 0;
            call(r.seg, r.off, {i});
            EXPECT_EQ(snap(seg), want);
            EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(g_c.SP)), i);  // the argument stays as it was
            EXPECT_EQ(g_c.AX, 39 * i);
            EXPECT_EQ(g_c.BX, 39 * i);
            EXPECT_EQ(g_c.DX, 0);
            EXPECT_EQ(g_c.ES, rt_seg(seg));
            if (r.form == WEAPON_CLEAR_READS_POSITION) {
                EXPECT_EQ(g_c.CX, rt_seg(r.far_para));
            } else {
                EXPECT_EQ(g_c.CX, SEED_CX);
            }
        }
    }
    EXPECT_EQ(WEAPON_TABLE + 39 * 5, 0x0675);
    EXPECT_EQ(WEAPON_TABLE + 39 * 2, 0x0600);
}

// One registration table over every copy of the shot routines.
TEST(ShotTables, EveryCopyIsRegisteredByItsProgram) {
    struct Site {
        const char *prog;
        uint16_t seg, off;
    };
    std::vector<Site> sites;
    for (const auto &r : kShotClearRows) sites.push_back({r.prog, r.seg, r.off});
    for (const auto &r : kSlotSearchRows) sites.push_back({r.prog, r.seg, r.off});
    for (const auto &r : kWeaponClearRows) sites.push_back({r.prog, r.seg, r.off});
    for (const auto &r : kFireRows) sites.push_back({r.prog, r.seg, r.off});
    for (const auto &r : kWeaponRows) sites.push_back({r.prog, r.seg, r.off});
    for (const auto &r : kShotDrawRows) sites.push_back({r.prog, r.seg, r.off});
    for (const Site &s : sites) {
        SCOPED_TRACE(testing::Message() << s.prog << " " << std::hex << s.seg << ":" << s.off);
        CpuContext c;
        gh_reset(&c);
        gh_register(s.prog);
        gh_expect_registered(s.prog, s.seg, s.off);
    }
}

}  // namespace
