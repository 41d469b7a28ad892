// The craft set-up over all nine copies: the values copied from the RefRecord,
// the fixed start values, the fields it leaves alone, and the DGROUP words it
// reaches each variable through (each word names its own paragraph here, so a
// read or write through the wrong word misses).
#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/craft/craft_rows.h"
#include "translated/chain/ref_record.h"

namespace {

constexpr uint16_t REF_SEG = GH_FAR_SEG;
constexpr uint16_t REC_SEG = GH_FAR_SEG + 0x1000;
constexpr uint16_t FLAG_SEG = GH_FAR_SEG + 0x2000;

// Expected far offset of `lives` and start position per program, as the
// placement table of the record gives them.
struct Placement {
    const char *prog;
    uint16_t lives, ref;
    int16_t x, y;
};
const Placement kPlacements[] = {
    {"st2", 0x0D42, 0x0964, 145, 170}, {"st22", 0x0D40, 0x0964, 145, 170}, {"st3", 0x0D46, 0x0962, 0, 100},
    {"st32", 0x0D42, 0x0964, 0, 100},  {"st4", 0x0D42, 0x0964, 0, 100},    {"st42", 0x0D42, 0x0964, 0, 100},
    {"st6", 0x0D48, 0x096A, 145, 170}, {"st62", 0x0D48, 0x096A, 145, 170}, {"st63", 0x0D4A, 0x096A, 145, 170},
};

uint16_t seg(uint16_t rel) { return rt_seg(rel); }

struct SetupRun {
    CpuContext c, before;
};

SetupRun run_setup(const CraftSetupRow &r, const uint8_t *ref, const uint8_t *rec) {
    SetupRun run{};
    CpuContext &c = run.c;
    gh_reset(&c);
    gh_register(r.prog);
    const uint16_t ds = rt_seg(do2_module_find(r.prog)->dgroup);
    c.DS = c.SS = ds;
    mem_wr16(ds, r.ref_word, seg(REF_SEG));
    mem_wr16(ds, r.rec_word, seg(REC_SEG));
    mem_wr16(ds, r.flag_word, seg(FLAG_SEG));
    for (int i = 0; i < REF_SIZE; ++i) mem_wr8(seg(REF_SEG), (uint16_t)(r.ref + i), ref[i]);
    for (int i = 0; i < CRAFT_SIZE; ++i) mem_wr8(seg(REC_SEG), (uint16_t)(r.rec + i), rec[i]);
    c.BX = 0xB0B0;
    c.CX = 0xC0C0;
    c.DX = 0xD0D0;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xBBBB;
    gh_push_args(&c, {});
    run.before = c;
    gh_far_call(&c, r.seg, r.off);
    return run;
}

TEST(CraftSetup, FillsTheRecordInEveryCopy) {
    ASSERT_EQ(sizeof kCraftSetupRows / sizeof kCraftSetupRows[0], sizeof kPlacements / sizeof kPlacements[0]);
    for (const Placement &p : kPlacements) {
        const CraftSetupRow *r = craft_row(kCraftSetupRows, p.prog);
        ASSERT_NE(r, nullptr) << p.prog;
        SCOPED_TRACE(p.prog);
        EXPECT_EQ(r->rec, p.lives);
        EXPECT_EQ(r->ref, p.ref);
        uint8_t ref[REF_SIZE], rec[CRAFT_SIZE];
        for (int i = 0; i < REF_SIZE; ++i) ref[i] = (uint8_t)(0x40 + i);
        ref[REF_LIVES] = 0x00;  // lives 0 starts the stage with lives 0
        ref[REF_LIVES + 1] = 0x00;
        for (int i = 0; i < CRAFT_SIZE; ++i) rec[i] = (uint8_t)(0xA0 + i);
        SetupRun run = run_setup(*r, ref, rec);
        const uint16_t s = seg(REC_SEG);
        auto w = [&](uint16_t f) { return mem_rd16(s, (uint16_t)(p.lives + f)); };
        auto b = [&](uint16_t f) { return mem_rd8(s, (uint16_t)(p.lives + f)); };
        EXPECT_EQ(w(CRAFT_LIVES), 0x0000);
        EXPECT_EQ(w(CRAFT_POWER), 0x4948);
        EXPECT_EQ(w(CRAFT_SHIELD), r->order == SETUP_SHIELD_FROM_REF ? 0x4B4A : 4);
        EXPECT_EQ(w(CRAFT_X), (uint16_t)p.x);
        EXPECT_EQ(w(CRAFT_Y), (uint16_t)p.y);
        EXPECT_EQ(b(CRAFT_HIT), 0);
        EXPECT_EQ(b(CRAFT_TICK), 0);
        EXPECT_EQ(b(CRAFT_ENTRY), 255);
        EXPECT_EQ(b(CRAFT_EXPLOSION_STEP), 0);
        EXPECT_EQ(b(CRAFT_WEAPON_OWNED + 0), 0x40 + 0x21);
        EXPECT_EQ(b(CRAFT_WEAPON_OWNED + 1), 0x40 + 0x22);
        EXPECT_EQ(b(CRAFT_WEAPON_OWNED + 2), 0x40 + 0x23);
        EXPECT_EQ(b(CRAFT_WEAPON), 0x40 + 0x24);
        EXPECT_EQ(b(CRAFT_PODS), 0x40 + 0x1D);
        EXPECT_EQ(b(CRAFT_DECOY), 0x40 + 0x25);
        EXPECT_EQ(mem_rd8(seg(FLAG_SEG), CRAFT_ENTERING), 1);
        // Everything else keeps what it held: frame tick, exhaust x, the
        // reserved bytes, hit guard, frame, sprite pointer, the input flags.
        for (uint16_t f : {0x02, 0x03, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x14, 0x1E, 0x1F, 0x20, 0x21, 0x22,
                           0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29})
            EXPECT_EQ(b(f), 0xA0 + f) << "field +" << f;
        // The RefRecord is read only.
        for (int i = 0; i < REF_SIZE; ++i) EXPECT_EQ(mem_rd8(seg(REF_SEG), (uint16_t)(p.ref + i)), ref[i]);
        // AX: high byte of the last word read, low byte the decoy byte.
        EXPECT_EQ(run.c.AX, r->order == SETUP_SHIELD_FROM_REF ? 0x4B65 : 0x4965);
        EXPECT_EQ(run.c.ES, seg(REC_SEG));
        EXPECT_EQ(gh_regs_changed(run.c, run.before, "AX ES SP"), "");
        EXPECT_EQ(run.c.SP, gh_sp_after_args());
    }
}

// Copied values are not limited: a negative lives word and odd weapon bytes
// arrive unchanged; two calls in a row give the same record.
TEST(CraftSetup, CopiesValuesUnchecked) {
    const CraftSetupRow *r = craft_row(kCraftSetupRows, "st3");
    uint8_t ref[REF_SIZE] = {}, rec[CRAFT_SIZE] = {};
    ref[REF_LIVES] = 0xFF;
    ref[REF_LIVES + 1] = 0xFF;
    ref[REF_POWER] = 7;
    ref[REF_PLAYER2 + 3] = 9;
    run_setup(*r, ref, rec);
    const uint16_t s = seg(REC_SEG);
    EXPECT_EQ(mem_rd16(s, r->rec + CRAFT_LIVES), 0xFFFF);
    EXPECT_EQ(mem_rd16(s, r->rec + CRAFT_POWER), 7);
    EXPECT_EQ(mem_rd8(s, r->rec + CRAFT_WEAPON), 9);
    CpuContext c2 = {};
    c2.DS = c2.SS = rt_seg(do2_module_find("st3")->dgroup);
    c2.SP = GH_STACK_TOP;
    gh_far_call(&c2, r->seg, r->off);
    EXPECT_EQ(mem_rd16(s, r->rec + CRAFT_LIVES), 0xFFFF);
    EXPECT_EQ(mem_rd8(s, r->rec + CRAFT_ENTRY), 255);
}


}  // namespace
