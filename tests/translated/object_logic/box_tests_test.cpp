// The two collision tests of the object logic: the box overlap of two
// centred sprites, and a centred sprite against the part boxes of one stage
// object, on box tables the test builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/shots/shot_calls.h"

namespace {

struct BoxOverlapRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    unsigned saves;
};
// The part-box frame layouts of the rows.
enum : uint16_t { PART_BOX_PARTS_LOCAL, PART_BOX_INDEX_REGS };
struct PartBoxRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_para, boxes_word, boxes, sprites_word, sprites;
    uint32_t poll_skip, poll_tested;
    uint16_t layout;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const BoxOverlapRow kBoxOverlapRows[] = {
#include "tests/translated/object_logic/figures/box_overlap.inc"
};
const PartBoxRow kPartBoxRows[] = {
#include "tests/translated/object_logic/figures/part_box.inc"
};
#undef RECOMP_COPY

constexpr uint16_t ITEMS = 0x6000;  // absolute: the BankItems of the test sprites
constexpr uint16_t TABLES = 0x6400;  // absolute: the object box table

CpuContext g_c;

void start(const char *prog) {
    gh_reset(&g_c);
    gh_register(prog);
    g_c.DS = g_c.SS = g_c.ES = rt_seg(do2_module_find(prog)->dgroup);
}

// A BankItem of w x h at ITEMS:off.
uint16_t item(uint16_t off, uint16_t w, uint16_t h) {
    mem_wr16(ITEMS, off, w);
    mem_wr16(ITEMS, (uint16_t)(off + 2), h);
    return off;
}

TEST(BoxOverlap, OverlapsByHalfSizesAroundTheCentres) {
    struct Case {
        const char *what;
        int16_t x1, y1;
        uint16_t w1, h1;
        int16_t x2, y2;
        uint16_t w2, h2;
        uint16_t want;
    };
    const Case cases[] = {
        {"edges 104 and 105", 100, 50, 10, 10, 109, 50, 10, 10, 1},
        {"touching at 105", 100, 50, 10, 10, 110, 50, 10, 10, 0},
        {"touching below", 100, 50, 10, 10, 100, 60, 10, 10, 0},
        {"one pixel wide", 50, 50, 1, 10, 50, 50, 20, 20, 0},
        {"one pixel high", 50, 50, 10, 1, 50, 50, 20, 20, 0},
        {"identical, 2 x 2", 30, 30, 2, 2, 30, 30, 2, 2, 1},
        {"an odd width loses its last pixel", 100, 50, 7, 10, 106, 50, 6, 10, 0},
        {"one left edge below 0 is taken", 2, 50, 10, 10, 13, 50, 10, 10, 1},
        {"one top edge below 0 is taken", 50, 2, 10, 10, 50, 13, 10, 10, 1},
        {"wholly negative, overlapping", -100, -50, 10, 10, -95, -50, 10, 10, 1},
        {"wholly negative, apart", -100, -50, 10, 10, -80, -50, 10, 10, 0},
    };
    for (const BoxOverlapRow &r : kBoxOverlapRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            start(r.prog);
            const uint16_t a = item(0x0010, k.w1, k.h1), b = item(0x0020, k.w2, k.h2);
            g_c.BX = g_c.CX = g_c.DX = 0x7777;
            shot_call(&g_c, r.seg, r.off,
                      {(uint16_t)k.x1, (uint16_t)k.y1, a, ITEMS, (uint16_t)k.x2, (uint16_t)k.y2, b, ITEMS});
            EXPECT_EQ(g_c.AX, k.want);
            // Nothing but the two records is read: swapping the sprites agrees.
            shot_call(&g_c, r.seg, r.off,
                      {(uint16_t)k.x2, (uint16_t)k.y2, b, ITEMS, (uint16_t)k.x1, (uint16_t)k.y1, a, ITEMS});
            EXPECT_EQ(g_c.AX, k.want);
        }
    }
}

// ---- part boxes ---------------------------------------------------------------------

struct Part {
    uint8_t place, sprite, side, scale;
    int16_t dx, dy;
};

constexpr uint16_t SET_OFF = 0x0100, FRAMES_OFF = 0x0200, PARTS_OFF = 0x0300, SPRITES_OFF = 0x0800;
constexpr int SLOT = 7;
constexpr uint8_t OBJ_SPRITE = 2, OBJ_FRAME = 1;

// The object in SLOT shows box set 2, frame 1: origin (x0, y0) and `parts`.
// Object sprite n is (n + 1) x (n + 1) but for sprite 3 (10 x 10), 4 (9 x 9)
// and 5 (300 x 20).
void tables(const PartBoxRow &r, int16_t x0, int16_t y0, const std::vector<Part> &parts) {
    const uint16_t far = rt_seg(r.far_para);
    mem_wr16(g_c.DS, r.boxes_word, TABLES);
    mem_wr16(TABLES, r.boxes, SET_OFF);
    mem_wr16(TABLES, (uint16_t)(r.boxes + 2), TABLES);
    const uint16_t rec = (uint16_t)(0x0268 + 21 * SLOT);
    mem_wr8(far, (uint16_t)(rec + 5), OBJ_SPRITE);
    mem_wr8(far, (uint16_t)(rec + 2), OBJ_FRAME);
    const uint16_t set = (uint16_t)(SET_OFF + 5 * OBJ_SPRITE);
    mem_wr16(TABLES, (uint16_t)(set + 1), FRAMES_OFF);
    mem_wr16(TABLES, (uint16_t)(set + 3), TABLES);
    const uint16_t fr = (uint16_t)(FRAMES_OFF + 10 * OBJ_FRAME);
    mem_wr8(TABLES, fr, (uint8_t)parts.size());
    mem_wr16(TABLES, (uint16_t)(fr + 2), (uint16_t)x0);
    mem_wr16(TABLES, (uint16_t)(fr + 4), (uint16_t)y0);
    mem_wr16(TABLES, (uint16_t)(fr + 6), PARTS_OFF);
    mem_wr16(TABLES, (uint16_t)(fr + 8), TABLES);
    for (size_t i = 0; i < parts.size(); ++i) {
        const uint16_t p = (uint16_t)(PARTS_OFF + 9 * i);
        mem_wr8(TABLES, p, parts[i].place);
        mem_wr8(TABLES, (uint16_t)(p + 1), parts[i].sprite);
        mem_wr8(TABLES, (uint16_t)(p + 2), parts[i].side);
        mem_wr8(TABLES, (uint16_t)(p + 3), parts[i].scale);
        mem_wr16(TABLES, (uint16_t)(p + 5), (uint16_t)parts[i].dx);
        mem_wr16(TABLES, (uint16_t)(p + 7), (uint16_t)parts[i].dy);
    }
    mem_wr16(g_c.DS, r.sprites_word, far);
    mem_wr16(far, r.sprites, SPRITES_OFF);
    mem_wr16(far, (uint16_t)(r.sprites + 2), ITEMS);
    for (uint16_t n = 0; n < 64; ++n) item((uint16_t)(SPRITES_OFF + 10 * n), n + 1, n + 1);
    item(SPRITES_OFF + 30, 10, 10);
    item(SPRITES_OFF + 40, 9, 9);
    item(SPRITES_OFF + 50, 300, 20);
}

TEST(PartBox, FindsTheFirstPartBoxTheSpriteOverlaps) {
    const Part centred{1, 3, 0, 0, 0, 0};  // sprite 3 centred on the origin: [95, 105] x [45, 55]
    struct Case {
        const char *what;
        int16_t x0, y0;
        std::vector<Part> parts;
        int16_t x, y;
        uint16_t w, h;
        uint16_t want;
        std::vector<char> polls;  // 's' after a skipped part, 't' after a tested one
    };
    const Case cases[] = {
        {"no parts", 100, 50, {}, 100, 50, 4, 4, 0, {}},
        {"inside a centred part", 100, 50, {centred}, 100, 50, 4, 4, 1, {}},
        {"touching its right edge", 100, 50, {centred}, 107, 50, 4, 4, 0, {'t'}},
        {"touching its bottom edge", 100, 50, {centred}, 100, 57, 4, 4, 0, {'t'}},
        {"sprite 49 has no box", 100, 50, {{1, 49, 0, 0, 0, 0}}, 100, 50, 4, 4, 0, {'s'}},
        {"sprite 48 is tested", 100, 50, {{1, 48, 0, 0, 0, 0}}, 100, 50, 4, 4, 1, {}},
        {"the first hit ends the search", 100, 50, {{1, 3, 0, 0, 50, 0}, centred, {1, 49, 0, 0, 0, 0}}, 100, 50, 4, 4,
         1, {'t'}},
        {"a part after misses and skips", 100, 50, {{1, 49, 0, 0, 0, 0}, {1, 3, 0, 0, 50, 0}}, 100, 50, 4, 4, 0,
         {'s', 't'}},
        {"extending right of its anchor", 100, 50, {{0, 3, 0, 0, 0, 0}}, 108, 55, 4, 4, 1, {}},
        {"not left of it", 100, 50, {{0, 3, 0, 0, 0, 0}}, 96, 55, 4, 4, 0, {'t'}},
        {"side 1 extends to the left", 100, 50, {{0, 3, 1, 0, 0, 0}}, 96, 55, 4, 4, 1, {}},
        {"side 255 alike", 100, 50, {{0, 3, 255, 0, 0, 0}}, 96, 55, 4, 4, 1, {}},
        {"scale 128 is the whole sprite", 100, 50, {{3, 3, 0, 128, 0, 0}}, 108, 58, 4, 4, 1, {}},
        {"scale 64 is half of it", 100, 50, {{3, 3, 0, 64, 0, 0}}, 108, 58, 4, 4, 0, {'t'}},
        {"scale 0 is never hit", 100, 50, {{3, 3, 0, 0, 0, 0}}, 100, 50, 4, 4, 0, {'t'}},
        {"a scaled product keeps 16 bits", 100, 50, {{3, 5, 0, 255, 0, 0}}, 190, 52, 4, 4, 0, {'t'}},  // 85 wide, not 597
        {"an odd centred part spans one less", 100, 50, {{1, 4, 0, 0, 0, 0}}, 106, 50, 4, 4, 0, {'t'}},
        {"a sprite 1 wide never hits", 100, 50, {centred}, 100, 50, 1, 4, 0, {'t'}},
        {"a sprite 1 high never hits", 100, 50, {centred}, 100, 50, 4, 1, 0, {'t'}},
        {"a part across x 0 never hits", 0, 50, {centred}, 2, 50, 4, 4, 0, {'t'}},
        {"wholly negative boxes compare", -100, -50, {centred}, -100, -50, 4, 4, 1, {}},
    };
    for (const PartBoxRow &r : kPartBoxRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            start(r.prog);
            tables(r, k.x0, k.y0, k.parts);
            const uint16_t sprite = item(0x0010, k.w, k.h);
            shot_poll_every_point();
            shot_call(&g_c, r.seg, r.off, {(uint16_t)k.x, (uint16_t)k.y, sprite, ITEMS, SLOT});
            EXPECT_EQ(g_c.AX, k.want);
            std::vector<uint32_t> want;
            for (char p : k.polls) want.push_back(p == 's' ? r.poll_skip : r.poll_tested);
            EXPECT_EQ(shot_polls(), want);
        }
    }
}

}  // namespace

namespace {

// The fourth stages' build of the part-box test keeps the object index in SI
// and the part index in DI (seen at its polls, which come before the index
// counts on), the frame's origin at BP-12 and BP-14 and the part's edges at
// BP-4 (left), BP-8 (right), BP-6 (top) and BP-10 (bottom); SI and DI come
// back as they were. The box overlap's build of the same programs saves SI
// and DI around its work.
TEST(PartBox, TheFourthStagesFrame) {
    for (const PartBoxRow &r : kPartBoxRows) {
        if (r.layout != PART_BOX_INDEX_REGS) continue;
        SCOPED_TRACE(r.prog);
        start(r.prog);
        tables(r, 100, 50, {{1, 49, 0, 0, 0, 0}, {0, 3, 0, 0, 20, 30}});
        const uint16_t sprite = item(0x0010, 4, 4);
        shot_poll_every_point();
        shot_call(&g_c, r.seg, r.off, {0, 0, sprite, ITEMS, SLOT});  // SI, DI and BP come back as they were
        EXPECT_EQ(g_c.AX, 0);
        ASSERT_EQ(g_gh_poll_count, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(g_gh_polls[i].regs.SI, SLOT) << i;
            EXPECT_EQ(g_gh_polls[i].regs.DI, i) << i;
        }
        // BP of the call: below the five argument words, the return address and the saved BP.
        const uint16_t bp = (uint16_t)(GH_STACK_TOP - 10 - 4 - 2);
        EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 12)), 100);
        EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 14)), 50);
        EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 4)), 120);       // plain box of sprite 3 (10 x 10) at (120, 80)
        EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 8)), 130);
        EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 6)), 80);
        EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 10)), 90);
    }
    for (const BoxOverlapRow &r : kBoxOverlapRows) {
        SCOPED_TRACE(r.prog);
        start(r.prog);
        const uint16_t a = item(0x0010, 10, 10);
        shot_call(&g_c, r.seg, r.off, {100, 50, a, ITEMS, 104, 52, a, ITEMS});
        EXPECT_EQ(g_c.AX, 1);
        // The saved SI and DI lie below the 8 bytes of locals in the builds that save them.
        const uint16_t bp = (uint16_t)(GH_STACK_TOP - 16 - 4 - 2);
        if (r.saves == RT_SAVE_SI_DI) {
            EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 10)), SHOT_SEED_SI);
            EXPECT_EQ(mem_rd16(g_c.SS, (uint16_t)(bp - 12)), SHOT_SEED_DI);
        }
    }
}

}  // namespace

namespace {

// Sprites whose widths and heights differ, each edge on each axis: the
// first 12 x 6 (half sizes 6 and 3) centred at (100, 50), its box 94..106
// x 47..53; the second 8 x 20 (4 and 10). Touching misses, one pixel over
// hits, with the sprites given in either order.
TEST(BoxOverlap, EachSpriteOverlapsByItsOwnWidthAndHeight) {
    struct Case {
        const char *what;
        int16_t x2, y2;
        uint16_t want;
    };
    const Case cases[] = {
        {"second's left on the first's right", 110, 50, 0},
        {"second's left one inside the first's right", 109, 50, 1},
        {"second's right on the first's left", 90, 50, 0},
        {"second's right one inside the first's left", 91, 50, 1},
        {"second's top on the first's bottom", 100, 63, 0},
        {"second's top one inside the first's bottom", 100, 62, 1},
        {"second's bottom on the first's top", 100, 37, 0},
        {"second's bottom one inside the first's top", 100, 38, 1},
    };
    for (const BoxOverlapRow &r : kBoxOverlapRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            start(r.prog);
            const uint16_t a = item(0x0010, 12, 6), b = item(0x0020, 8, 20);
            shot_call(&g_c, r.seg, r.off, {100, 50, a, ITEMS, (uint16_t)k.x2, (uint16_t)k.y2, b, ITEMS});
            EXPECT_EQ(g_c.AX, k.want);
            shot_call(&g_c, r.seg, r.off, {(uint16_t)k.x2, (uint16_t)k.y2, b, ITEMS, 100, 50, a, ITEMS});
            EXPECT_EQ(g_c.AX, k.want);
        }
    }
}

// Part boxes whose widths and heights differ, at an offset whose x and y
// differ, against a sprite of 6 x 4 (half sizes 3 and 2). Object sprite 6
// is 14 x 8 here; the frame's origin is (100, 50). Centred: 93..107 x
// 46..54. At (+5, -3), so from (105, 47): plain 105..119 x 47..55,
// mirrored 91..105, scaled by 192/128 to 21 x 12, 105..126 x 47..59, and
// scaled and mirrored 84..105 x 47..59.
TEST(PartBox, EachPartBoxUsesItsOwnWidthHeightAndOffsets) {
    const Part centred{1, 6, 0, 0, 0, 0}, plain{0, 6, 0, 0, 5, -3}, mirrored{0, 6, 1, 0, 5, -3},
        scaled{3, 6, 0, 192, 5, -3}, scaled_mirrored{3, 6, 1, 192, 5, -3};
    // Kinds other than 1 (centred) and 3 (scaled) are plain, their scale
    // byte unread: 105..119 x 47..55.
    const Part kind2{2, 6, 0, 192, 5, -3}, kind4{4, 6, 0, 192, 5, -3};
    struct Case {
        const char *what;
        Part part;
        int16_t x, y;
        uint16_t want;
    };
    const Case cases[] = {
        {"centred: left edge on its right", centred, 110, 50, 0},
        {"centred: left edge one inside its right", centred, 109, 50, 1},
        {"centred: right edge on its left", centred, 90, 50, 0},
        {"centred: right edge one inside its left", centred, 91, 50, 1},
        {"centred: top on its bottom", centred, 100, 56, 0},
        {"centred: top one inside its bottom", centred, 100, 55, 1},
        {"centred: bottom on its top", centred, 100, 44, 0},
        {"centred: bottom one inside its top", centred, 100, 45, 1},
        {"plain: left edge on its right", plain, 122, 51, 0},
        {"plain: left edge one inside its right", plain, 121, 51, 1},
        {"plain: right edge on its left", plain, 102, 51, 0},
        {"plain: right edge one inside its left", plain, 103, 51, 1},
        {"plain: top on its bottom", plain, 110, 57, 0},
        {"plain: top one inside its bottom", plain, 110, 56, 1},
        {"plain: bottom on its top", plain, 110, 45, 0},
        {"plain: bottom one inside its top", plain, 110, 46, 1},
        {"mirrored: left edge on its right", mirrored, 108, 51, 0},
        {"mirrored: left edge one inside its right", mirrored, 107, 51, 1},
        {"mirrored: right edge on its left", mirrored, 88, 51, 0},
        {"mirrored: right edge one inside its left", mirrored, 89, 51, 1},
        {"scaled: left edge on its right", scaled, 129, 51, 0},
        {"scaled: left edge one inside its right", scaled, 128, 51, 1},
        {"scaled: top on its bottom", scaled, 115, 61, 0},
        {"scaled: top one inside its bottom", scaled, 115, 60, 1},
        {"scaled mirrored: right edge on its left", scaled_mirrored, 81, 51, 0},
        {"scaled mirrored: right edge one inside its left", scaled_mirrored, 82, 51, 1},
        {"scaled mirrored: left edge on its right", scaled_mirrored, 108, 51, 0},
        {"scaled mirrored: left edge one inside its right", scaled_mirrored, 107, 51, 1},
        {"kind 2: left edge on its right", kind2, 122, 51, 0},
        {"kind 2: left edge one inside its right", kind2, 121, 51, 1},
        {"kind 2: top on its bottom", kind2, 110, 57, 0},
        {"kind 2: top one inside its bottom", kind2, 110, 56, 1},
        {"kind 4: left edge on its right", kind4, 122, 51, 0},
        {"kind 4: left edge one inside its right", kind4, 121, 51, 1},
        {"kind 4: top on its bottom", kind4, 110, 57, 0},
        {"kind 4: top one inside its bottom", kind4, 110, 56, 1},
    };
    for (const PartBoxRow &r : kPartBoxRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            start(r.prog);
            tables(r, 100, 50, {k.part});
            item(SPRITES_OFF + 60, 14, 8);
            const uint16_t sprite = item(0x0010, 6, 4);
            shot_call(&g_c, r.seg, r.off, {(uint16_t)k.x, (uint16_t)k.y, sprite, ITEMS, SLOT});
            EXPECT_EQ(g_c.AX, k.want);
        }
    }
}

}  // namespace

namespace {

constexpr uint16_t ITEMS_2 = 0x6100;  // absolute: a second segment for the second sprite

// Each sprite's BankItem through its own far pointer: the second one, 8 x 20,
// lies in a segment of its own, and the same offset of the first one's
// segment holds a 2 x 2 record, so only the second sprite's own segment word
// gives the overlaps: with the first 12 x 6 at (100, 50), x 94..106 and y
// 47..53, the second centred at x 109 (105..113) or y 62 (52..72).
TEST(BoxOverlap, EachSpritesRecordIsReadThroughItsOwnSegment) {
    const struct {
        int16_t x2, y2;
    } cases[] = {{109, 50}, {100, 62}};
    for (const BoxOverlapRow &r : kBoxOverlapRows) {
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << ": the second at " << k.x2 << ", " << k.y2);
            start(r.prog);
            const uint16_t a = item(0x0010, 12, 6);
            item(0x0020, 2, 2);
            mem_wr16(ITEMS_2, 0x0020, 8);
            mem_wr16(ITEMS_2, 0x0022, 20);
            shot_call(&g_c, r.seg, r.off, {100, 50, a, ITEMS, (uint16_t)k.x2, (uint16_t)k.y2, 0x0020, ITEMS_2});
            EXPECT_EQ(g_c.AX, 1);
            shot_call(&g_c, r.seg, r.off, {(uint16_t)k.x2, (uint16_t)k.y2, 0x0020, ITEMS_2, 100, 50, a, ITEMS});
            EXPECT_EQ(g_c.AX, 1);
        }
    }
}

}  // namespace
