// The object spawn over every copy of both builds: the class refused before
// the search, a full table, the class values, the straight movers' and the
// path objects' geometry.
#include "tests/translated/stage_objects/object_rows.h"

#include <string>

namespace {

const ObjSpawnRow *g_r;
int g_found;  // the slot the faked search leaves; SLOT_NONE: full

uint16_t far() { return rt_seg(g_r->far_para); }

void fake_search(CpuContext *) { mem_wr16(far(), g_r->free_slot, (uint16_t)g_found); }

// The class rows: class n has picture word 0100h + 10 + n, energy n + 2,
// animation n & 3 and bullet kind 30 + n.
void classes() {
    for (int n = 0; n < 9; ++n) {
        const uint16_t row = (uint16_t)(g_r->classes + 6 * n);
        mem_wr16(g_oc.DS, row, (uint16_t)(0x0100 + 10 + n));
        mem_wr16(g_oc.DS, (uint16_t)(row + 2), (uint16_t)(n + 2));
        mem_wr8(g_oc.DS, (uint16_t)(row + 4), (uint8_t)(n & 3));
        mem_wr8(g_oc.DS, (uint16_t)(row + 5), (uint8_t)(30 + n));
    }
}

// Type entry 1 (type code 11): 200 points, x path from 77, y path from 55;
// entry 0 (type code 10): 7 points, from 33 and 44. The byte after each
// length is the low byte of its x path's offset, which is not 0, and 200
// reads otherwise as a signed byte.
constexpr uint16_t TYPES_OFF = 0x0100, PATH_X = 0x0411, PATH_Y = 0x0500, PATH_X0 = 0x0633, PATH_Y0 = 0x0700;

void world(const ObjSpawnRow &r, bool real_search = false) {
    g_r = &r;
    obj_world(r.prog, [&] {
        if (!real_search) gh_fake(r.seg, r.search, "search", GH_RET_FAR, 0, -1, fake_search);
    });
    obj_words({r.free_word, r.energy_word, r.base_word, r.types_word}, far());
    if (r.tiles_word) obj_words({r.tiles_word}, far());
    // The search's own words, for the real one.
    const ObjSearchRow *s = obj_row(kObjSearchRows, r.prog);
    obj_words({s->table_word, s->result_word}, far());
    EXPECT_EQ(s->free_slot, r.free_slot);
    EXPECT_EQ(s->off, r.search);
    classes();
    mem_wr16(far(), r.types, TYPES_OFF);
    mem_wr16(far(), (uint16_t)(r.types + 2), OBJ_PATHS);
    obj_type_entry(TYPES_OFF, 1, 200, PATH_X, PATH_Y);  // type code 11
    mem_wr16(OBJ_PATHS, PATH_X, 77);
    mem_wr16(OBJ_PATHS, PATH_Y, 55);
    obj_type_entry(TYPES_OFF, 0, 7, PATH_X0, PATH_Y0);  // type code 10, the first record
    mem_wr16(OBJ_PATHS, PATH_X0, 33);
    mem_wr16(OBJ_PATHS, PATH_Y0, 44);
    // Tile width 16 (the first item of the tile bank).
    if (r.tiles_word) {
        mem_wr16(far(), r.tiles, 0x0020);
        mem_wr16(far(), (uint16_t)(r.tiles + 2), OBJ_BANK);
        mem_wr16(OBJ_BANK, 0x0020, 16);
    }
}

void spawn(uint16_t cls, uint16_t type, uint16_t item, uint16_t member) { obj_call(g_r->seg, g_r->off, {cls, type, item, member}); }

TEST(ObjectSpawn, ARefusedClassNeverAsksForASlot) {
    for (const ObjSpawnRow &r : kObjSpawnRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        g_found = 7;
        ObjSeg{far()}.set_w(7, OBJ_ENERGY, 0x1357);
        spawn(9, 1, 0, 0);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(ObjSeg{far()}.w(7, OBJ_ENERGY), 0x1357);
        spawn(8, 1, 0, 0);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(r.off + 0x1C));
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r.seg));
        EXPECT_EQ(ObjSeg{far()}.w(7, OBJ_ENERGY), 10);
    }
}

TEST(ObjectSpawn, AFullTableTakesNothing) {
    for (const ObjSpawnRow &r : kObjSpawnRows) {
        SCOPED_TRACE(r.prog);
        world(r, true);
        const ObjSeg s{far()};
        for (int i = 1; i < STAGE_OBJECT_COUNT; ++i) s.set_w(i, OBJ_ENERGY, 1);
        uint32_t before = 0;
        for (uint16_t o = STAGE_OBJECTS; o < STAGE_OBJECTS + 21 * 40; ++o) before = before * 31 + mem_rd8(far(), o);
        for (uint16_t m = 0; m < 5; ++m) spawn(2, 11, 3, m);
        uint32_t after = 0;
        for (uint16_t o = STAGE_OBJECTS; o < STAGE_OBJECTS + 21 * 40; ++o) after = after * 31 + mem_rd8(far(), o);
        EXPECT_EQ(after, before);
        EXPECT_EQ(mem_rd16(far(), r.free_slot), SLOT_NONE);
        // Once a slot is free the next member goes in.
        s.set_w(30, OBJ_ENERGY, 0);
        spawn(2, 11, 3, 0);
        EXPECT_EQ(s.w(30, OBJ_ENERGY), 4);
    }
}

TEST(ObjectSpawn, FillsTheRecordFromTheClassAndTheWave) {
    struct Case {
        uint16_t type, member;
        int16_t top_x, top_y, right_x, right_y;   // position
        int16_t top_sx, top_sy, right_sx, right_sy;  // steps; path objects keep step y 99
        bool path;
    };
    const Case cases[] = {
        {1, 3, 48, 0, 320, 124, 0, 6, -5, 0, false},
        {9, 0, 0, 0, 320, 181, 0, 6, -5, 0, false},
        {0xFFFF, 9, 144, 0, 320, 10, 0, 6, -5, 0, false},
        {9, 10, 160, 0, 320, -9, 0, 6, -5, 0, false},
        {11, 2, 32, 55, 77, 143, 200, 99, 200, 99, true},
        {10, 2, 32, 44, 33, 143, 7, 99, 7, 99, true},  // the first path type
    };
    for (const ObjSpawnRow &r : kObjSpawnRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " type " + std::to_string(k.type) + " member " + std::to_string(k.member));
            world(r);
            g_found = 23;
            const ObjSeg s{far()};
            s.set_w(23, OBJ_STEP_Y, 99);
            s.set_w(23, OBJ_ANIM_COUNTER, 0xAAAA);
            s.set_b(23, OBJ_HIT_FLASH, 1);
            s.set_b(23, OBJ_FIRE_TIMER, 9);
            s.set_b(23, OBJ_PATH_STEP, 9);
            mem_wr16(far(), (uint16_t)(r.base + 2 * 23), 0x7777);
            spawn(5, k.type, 0x0105, k.member);
            const bool top = r.build == SPAWN_BUILD_TOP;
            EXPECT_EQ(s.w(23, OBJ_ENERGY), 7);
            EXPECT_EQ(s.b(23, OBJ_FRAME), 15);
            EXPECT_EQ(s.b(23, OBJ_ANIM_MODE), 1);
            EXPECT_EQ(s.b(23, OBJ_FIRE_ARG), 35);
            EXPECT_EQ(s.b(23, OBJ_ITEM_KIND), 5);
            EXPECT_EQ(s.w(23, OBJ_TYPE_CODE), k.type);
            EXPECT_EQ(s.w(23, OBJ_ANIM_COUNTER), 0);
            EXPECT_EQ(s.b(23, OBJ_FIRE_TIMER), 0);
            EXPECT_EQ(s.b(23, OBJ_PATH_STEP), 0);
            EXPECT_EQ(s.b(23, OBJ_HIT_FLASH), 0);
            EXPECT_EQ((int16_t)s.w(23, OBJ_X), top ? k.top_x : k.right_x);
            EXPECT_EQ((int16_t)s.w(23, OBJ_Y), top ? k.top_y : k.right_y);
            EXPECT_EQ((int16_t)s.w(23, OBJ_STEP_X), top ? k.top_sx : k.right_sx);
            EXPECT_EQ((int16_t)s.w(23, OBJ_STEP_Y), top ? k.top_sy : k.right_sy);
            // The base position: written for path objects only.
            const int16_t base = top ? k.top_x : k.right_y;
            EXPECT_EQ(mem_rd16(far(), (uint16_t)(r.base + 2 * 23)), k.path ? (uint16_t)base : 0x7777);
        }
    }
}

// Each DGROUP word of the copy serves its own access: with any one naming
// the wrong paragraph the spawn comes out otherwise.
TEST(ObjectSpawn, EachWordServesItsAccess) {
    for (const ObjSpawnRow &r : kObjSpawnRows) {
        const uint16_t words[5] = {r.free_word, r.energy_word, r.base_word, r.types_word, r.tiles_word};
        std::string want;
        for (int pass = -1; pass < 5; ++pass) {
            if (pass >= 0 && words[pass] == 0) continue;
            SCOPED_TRACE(std::string(r.prog) + " pass " + std::to_string(pass));
            world(r);
            for (uint16_t o = 0; o < 0x1200; ++o) mem_wr8(OBJ_DECOY, o, 0xA5);
            g_found = 23;
            if (pass >= 0) mem_wr16(g_oc.DS, words[pass], OBJ_DECOY);
            spawn(5, 11, 3, 2);
            g_found = 24;
            spawn(5, 1, 3, 4);
            std::string got;
            for (uint16_t o = STAGE_OBJECTS; o < STAGE_OBJECTS + 21 * 40; ++o) got += (char)mem_rd8(far(), o);
            for (int n = 0; n < 40; ++n) got += std::to_string(mem_rd16(far(), (uint16_t)(r.base + 2 * n)));
            if (pass < 0)
                want = got;
            else
                EXPECT_NE(got, want);
        }
    }
}

}  // namespace
