// The object walks over every copy: which slots are drawn and in which
// order, the fixed steps, the hit bonus with its carry, the silhouette once
// and then the sprite, the picture bounds, and the drawing-only build.
#include "tests/translated/stage_objects/object_rows.h"

#include <vector>

namespace {

// The copy table's figures: in-use test, bound, bonus (0: from rand).
struct WalkFigures {
    const char *prog;
    // True when a slot counts as in use only with an energy above zero as a signed word; false
    // when any nonzero energy does, so that FFFDh and 8000h are drawn too.
    bool positive;
    // The highest picture number still drawn, itself included.
    uint8_t bound;
    uint16_t bonus;
};
// Kept apart from kObjWalkRows, so that a wrong figure in a row is not checked against itself.
const WalkFigures kFigures[] = {
    {"st2", false, 13, 50}, {"st22", false, 11, 50}, {"st32", false, 12, 50}, {"st3", true, 15, 200}, {"st4", false, 16, 0},
};

// Not 0, so a walk that drops the offset half of the bank pointer asks for the wrong item.
constexpr uint16_t BANK_OFF = 0x0300;
constexpr uint16_t COLOUR = 0x00C7;

// One draw as the fake saw it.
struct Draw {
    bool silhouette;
    int16_t x, y;
    // The picture's offset within OBJ_BANK, as item() works it out.
    uint16_t item;
    bool operator==(const Draw &o) const {
        return silhouette == o.silhouette && x == o.x && y == o.y && item == o.item;
    }
};

// The ids gh_fake gives the two drawing fakes. Each world sets them anew, and draws() tells the
// calls apart by them, so it must run after the world is built.
int g_sprite, g_silhouette;

// What draws() needs of a copy, common to both builds, whose table rows are of different types.
struct Walker {
    uint16_t seg, off, far_para, draw_seg, sprite_off, silhouette_off;
    // The linear address of the walk's poll point: paragraph times 16 plus offset, before
    // relocation.
    uint32_t poll;
};

// Turns the call log into draws in call order and checks on the way where each call returns to and
// its fixed arguments. It reads the whole log, so a second pass needs g_gh_call_count set to 0
// first.
std::vector<Draw> draws(const Walker &w) {
    std::vector<Draw> v;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const GhCall &c = g_gh_calls[i];
        if (c.fake != g_sprite && c.fake != g_silhouette) continue;
        const bool sil = c.fake == g_silhouette;
        // The return offset is measured back from the poll point. In the drawing-only build the
        // poll lies at off + 14Dh, so a sprite call must return to off + 146h and a silhouette
        // call to off + 121h.
        EXPECT_EQ(c.stack[0], (uint16_t)(w.poll - w.seg * 16 - (sil ? 0x2C : 7)));
        EXPECT_EQ(c.stack[1], rt_seg(w.seg));
        EXPECT_EQ(gh_arg(c, 3), OBJ_BANK);
        EXPECT_EQ(gh_arg(c, 4), 0);  // never mirrored
        if (sil) {
            EXPECT_EQ(gh_arg(c, 5), COLOUR);
        }
        // The position is read back as signed, so that an object partly off the screen compares as
        // -20 and not as 65516.
        v.push_back({sil, (int16_t)gh_arg(c, 0), (int16_t)gh_arg(c, 1), gh_arg(c, 2)});
    }
    return v;
}

// Items are 10 bytes apart: picture 2 lies at 0300h + 20 = 0314h.
uint16_t item(int frame) { return (uint16_t)(BANK_OFF + 10 * frame); }

// The full build's world: every slot free, the bank pointer and the colour in place.
ObjSeg walk_world(const ObjWalkRow &r) {
    obj_world(r.prog, [&] {
        g_sprite = gh_fake(r.draw_seg, r.sprite_off, "sprite", GH_RET_FAR);
        g_silhouette = gh_fake(r.draw_seg, r.silhouette_off, "silhouette", GH_RET_FAR);
        // Only a copy whose bonus figure is 0 draws its bonus from rand.
        if (!r.bonus) gh_fake_shim(r.crt_seg, r.rand, "rand");
    });
    const ObjSeg s{rt_seg(r.far_para)};
    obj_words({r.table_word, r.score_word, r.colour_word, r.bank_word}, s.far);
    // Energy 0 is free under both in-use tests, so only the slots a test fills can be drawn.
    for (int i = 0; i < STAGE_OBJECT_COUNT; ++i) s.set_w(i, OBJ_ENERGY, 0);
    mem_wr16(s.far, r.sprites, BANK_OFF);
    mem_wr16(s.far, (uint16_t)(r.sprites + 2), OBJ_BANK);
    mem_wr16(s.far, r.flash, COLOUR);
    return s;
}

Walker walker(const ObjWalkRow &r) { return {r.seg, r.off, r.far_para, r.draw_seg, r.sprite_off, r.silhouette_off, r.poll}; }

// Fills just the fields the walk is tested on; the rest of the record stays as the world left it.
void object(const ObjSeg &s, int slot, uint16_t energy, uint8_t frame, int16_t x, int16_t y, uint8_t flash = 0) {
    s.set_w(slot, OBJ_ENERGY, energy);
    s.set_b(slot, OBJ_FRAME, frame);
    s.set_w(slot, OBJ_X, (uint16_t)x);
    s.set_w(slot, OBJ_Y, (uint16_t)y);
    s.set_b(slot, OBJ_HIT_FLASH, flash);
}

TEST(ObjectWalk, CopiesAgreeWithTheirTable) {
    // Equal sizes, with each of the five different names found below, leave no row unchecked.
    ASSERT_EQ(std::size(kObjWalkRows), std::size(kFigures));
    for (const WalkFigures &f : kFigures) {
        const ObjWalkRow *r = obj_row(kObjWalkRows, f.prog);
        ASSERT_NE(r, nullptr) << f.prog;
        gh_expect_program_registers(r->prog, r->seg, r->off);
        EXPECT_EQ(r->in_use == WALK_IN_USE_POSITIVE, f.positive) << f.prog;
        EXPECT_EQ(r->bound, f.bound) << f.prog;
        EXPECT_EQ(r->bonus, f.bonus) << f.prog;
    }
    for (const ObjWalk42Row &r : kObjWalk42Rows) gh_expect_program_registers(r.prog, r.seg, r.off);
}

// Slots in use are drawn in slot order; free slots and pictures past the
// bound are passed over with their hit flag kept.
TEST(ObjectWalk, DrawsTheSlotsInUseInOrder) {
    for (const ObjWalkRow &r : kObjWalkRows) {
        SCOPED_TRACE(r.prog);
        const ObjSeg s = walk_world(r);
        // Slot 7 is filled before slot 3, so the expected order can come only from the slot
        // numbers.
        object(s, 7, 1, 2, 40, 50);
        object(s, 3, 2, 1, 30, -20);
        object(s, 0, 0xFFFD, 0, -5, 5);                    // negative energy
        object(s, 12, 0x8000, 1, 1, 1);                    // 8000h
        object(s, 20, 0, 2, 9, 9, 1);                      // free, flag kept
        object(s, 25, 1, (uint8_t)r.bound, 60, 70);        // the bound is drawn
        object(s, 30, 1, (uint8_t)(r.bound + 1), 0, 0, 1); // past it nothing, flag kept
        object(s, 39, 4, 0, 100, 100);
        // Has to come before the call, for the poll points to be recorded.
        shot_poll_every_point();
        obj_call(r.seg, r.off);
        std::vector<Draw> want;
        if (r.in_use == WALK_IN_USE_NONZERO) want.push_back({false, -5, 5, item(0)});
        want.push_back({false, 30, -20, item(1)});
        want.push_back({false, 40, 50, item(2)});
        if (r.in_use == WALK_IN_USE_NONZERO) want.push_back({false, 1, 1, item(1)});
        want.push_back({false, 60, (int16_t)(r.step == WALK_STEP_THREE ? 73 : 70), item(r.bound)});  // st2's bound, 13, moves down 3
        want.push_back({false, 100, 100, item(0)});
        EXPECT_EQ(draws(walker(r)), want);
        EXPECT_EQ(s.b(20, OBJ_HIT_FLASH), 1);
        EXPECT_EQ(s.b(30, OBJ_HIT_FLASH), 1);
        // One poll for each slot, whether it was drawn, free or past the bound.
        EXPECT_EQ(shot_polls(), std::vector<uint32_t>(STAGE_OBJECT_COUNT, r.poll));
    }
}

// A hit object pays its bonus once and is drawn once as a silhouette, then
// as its sprite again.
TEST(ObjectWalk, PaysTheHitBonusWithItsCarryAndFlashesOnce) {
    for (const ObjWalkRow &r : kObjWalkRows) {
        SCOPED_TRACE(r.prog);
        const ObjSeg s = walk_world(r);
        object(s, 5, 3, 2, 11, 12, 1);
        object(s, 6, 3, 1, 21, 22, 1);
        // The low word is 16 short of wrapping, so the first bonus, at least 50 in each copy,
        // already carries into the high word.
        s.set_l(r.score, 0x0004FFF0u);
        obj_call(r.seg, r.off);
        // The bonuses, from the fixed generator for the random one.
        uint32_t bonus = 2u * r.bonus;
        if (!r.bonus) {
            // From state 1 the generator gives 41 and then 18467, so the bonuses are 41 + 100 =
            // 141 and 18467 % 401 + 100 = 121, 262 together. Each lies between 100 and 500.
            uint32_t st = 1;
            bonus = 0;
            for (int n = 0; n < 2; ++n) {
                st = st * 214013u + 2531011u;
                bonus += ((st >> 16) & 0x7FFF) % 401 + 100;
            }
        }
        EXPECT_EQ(s.l(r.score), 0x0004FFF0u + bonus);
        // Twice 50 is 64h, and FFF0h + 64h = 10054h: the carry takes the high word from 4 to 5.
        if (r.bonus == 50) {
            EXPECT_EQ(s.l(r.score), 0x00050054u);
        }
        // The silhouette stands in place of the sprite in this pass; no sprite call goes with it.
        EXPECT_EQ(draws(walker(r)), (std::vector<Draw>{{true, 11, 12, item(2)}, {true, 21, 22, item(1)}}));
        EXPECT_EQ(s.b(5, OBJ_HIT_FLASH), 0);
        EXPECT_EQ(s.b(6, OBJ_HIT_FLASH), 0);
        // Drops the first pass's calls. The flags are now clear, so the second pass must draw
        // sprites and leave the score alone.
        g_gh_call_count = 0;
        obj_call(r.seg, r.off);
        EXPECT_EQ(draws(walker(r)), (std::vector<Draw>{{false, 11, 12, item(2)}, {false, 21, 22, item(1)}}));
        EXPECT_EQ(s.l(r.score), 0x0004FFF0u + bonus);
    }
}

TEST(ObjectWalk, MovesItsFixedPicturesBeforeDrawing) {
    // The movement expected of a picture under each kind of step; a copy with neither kind must
    // leave the object where it is.
    struct Step {
        uint8_t frame;
        int16_t dx_three, dy_three, dx_one;
    };
    // Picture 2 is the control that moves in no copy; picture 3 moves by 3 or by 7 according to
    // the copy.
    const Step steps[] = {{13, 0, 3, 0}, {10, 6, 0, 0}, {3, 3, 0, 7}, {2, 0, 0, 0}};
    for (const ObjWalkRow &r : kObjWalkRows) {
        for (const Step &k : steps) {
            // A picture past the bound is not handled at all: picture 13 is left out for st22 and
            // st32, whose bounds are 11 and 12.
            if (k.frame > r.bound) continue;
            SCOPED_TRACE(std::string(r.prog) + " picture " + std::to_string(k.frame));
            const ObjSeg s = walk_world(r);
            object(s, 8, 1, k.frame, 100, 50);
            obj_call(r.seg, r.off);
            const int16_t dx = r.step == WALK_STEP_THREE ? k.dx_three : r.step == WALK_STEP_ONE ? k.dx_one : 0;
            const int16_t dy = r.step == WALK_STEP_THREE ? k.dy_three : 0;
            EXPECT_EQ((int16_t)s.w(8, OBJ_X), 100 + dx);
            EXPECT_EQ((int16_t)s.w(8, OBJ_Y), 50 + dy);
            // The draw must carry the new position, which shows that the step comes before the
            // drawing.
            EXPECT_EQ(draws(walker(r)), (std::vector<Draw>{{false, (int16_t)(100 + dx), (int16_t)(50 + dy), item(k.frame)}}));
        }
    }
}

TEST(ObjectWalk, ThePictureJustPastTheBoundIsNeitherMovedNorPaid) {
    const ObjWalkRow *r = obj_row(kObjWalkRows, "st2");
    const ObjSeg s = walk_world(*r);
    // Picture 14 is one past st2's bound of 13. The flag is set so that a wrong payment would show
    // in the score.
    object(s, 4, 1, 14, 7, 8, 1);
    s.set_l(r->score, 0);
    obj_call(r->seg, r->off);
    EXPECT_EQ(s.w(4, OBJ_Y), 8);
    EXPECT_EQ(s.l(r->score), 0u);
    EXPECT_EQ(s.b(4, OBJ_HIT_FLASH), 1);
    EXPECT_TRUE(draws(walker(*r)).empty());
}

// Each of the four DGROUP words serves its own access: with any one naming
// the wrong paragraph the frame comes out otherwise.
TEST(ObjectWalk, EachWordServesItsAccess) {
    for (const ObjWalkRow &r : kObjWalkRows) {
        std::string want;
        const uint16_t words[4] = {r.table_word, r.score_word, r.colour_word, r.bank_word};
        // Pass -1 leaves all words right and gives the result the others must differ from.
        for (int pass = -1; pass < 4; ++pass) {
            SCOPED_TRACE(std::string(r.prog) + " pass " + std::to_string(pass));
            const ObjSeg s = walk_world(r);
            for (uint16_t o = 0; o < 0x1200; ++o) mem_wr8(OBJ_DECOY, o, 0xA5);
            // The free records hold picture 0: a table read through another
            // word, which finds them in use, draws them.
            for (int i = 0; i < STAGE_OBJECT_COUNT; ++i) s.set_b(i, OBJ_FRAME, 0);
            // One flagged and one plain object bring the score, the colour, the bank and both
            // drawing calls into play.
            object(s, 5, 3, 2, 11, 12, 1);
            object(s, 6, 3, 1, 21, 22);
            s.set_l(r.score, 7);
            // walk_world has just set all the words right again, so exactly one is wrong in each
            // pass.
            if (pass >= 0) mem_wr16(g_oc.DS, words[pass], OBJ_DECOY);
            obj_call(r.seg, r.off);
            std::string got = std::to_string(s.l(r.score)) + ";";
            // Six arguments, so that the silhouette's colour, the last of them, is compared too.
            for (int i = 0; i < g_gh_call_count; ++i)
                for (int a = 0; a < 6; ++a) got += std::to_string(gh_arg(g_gh_calls[i], a)) + ",";
            if (pass < 0)
                want = got;
            else
                EXPECT_NE(got, want);
        }
    }
}

// ---- the drawing-only build ------------------------------------------------------

TEST(ObjectWalk42, DrawsWithoutPayingOrMoving) {
    for (const ObjWalk42Row &r : kObjWalk42Rows) {
        SCOPED_TRACE(r.prog);
        obj_world(r.prog, [&] {
            g_sprite = gh_fake(r.draw_seg, r.sprite_off, "sprite", GH_RET_FAR);
            g_silhouette = gh_fake(r.draw_seg, r.silhouette_off, "silhouette", GH_RET_FAR);
        });
        const ObjSeg s{rt_seg(r.far_para)};
        obj_words({r.table_word, r.bank_word, r.colour_word}, s.far);
        mem_wr16(s.far, r.sprites, BANK_OFF);
        mem_wr16(s.far, (uint16_t)(r.sprites + 2), OBJ_BANK);
        mem_wr16(s.far, r.flash, COLOUR);
        for (int i = 0; i < STAGE_OBJECT_COUNT; ++i) s.set_w(i, OBJ_ENERGY, 0);
        object(s, 0, 0xFFFD, 2, 1, 2);
        // Picture 24 is the last one this build draws; 25 in the next slot is passed over with its
        // flag kept.
        object(s, 1, OBJ_FALLING, 24, 3, 4, 1);
        object(s, 2, 1, 25, 5, 6, 1);
        // 255 would be -1 as a signed byte and slip under the bound, so this holds the comparison
        // to unsigned.
        object(s, 3, 1, 255, 5, 6);
        object(s, 4, 1, 3, 30, 40);  // the step pictures do not move here
        const ObjSeg score{s.far};
        // A marker in the score's place: the flagged object in slot 1 must not change it.
        score.set_l(0x097A, 0x1234);
        shot_poll_every_point();
        obj_call(r.seg, r.off);
        // These rows are turned into a Walker by hand, with the poll point worked out from the
        // routine's own start.
        const Walker w{r.seg, r.off, r.far_para, r.draw_seg, r.sprite_off, r.silhouette_off,
                       (uint32_t)(r.seg * 16 + r.off + 0x14D)};
        EXPECT_EQ(draws(w), (std::vector<Draw>{{false, 1, 2, item(2)}, {true, 3, 4, item(24)}, {false, 30, 40, item(3)}}));
        EXPECT_EQ(s.b(1, OBJ_HIT_FLASH), 0);
        EXPECT_EQ(s.b(2, OBJ_HIT_FLASH), 1);
        EXPECT_EQ(s.w(4, OBJ_X), 30);
        EXPECT_EQ(score.l(0x097A), 0x1234u);
        EXPECT_EQ(shot_polls(), std::vector<uint32_t>(STAGE_OBJECT_COUNT, w.poll));
        // The flash lasts one pass.
        g_gh_call_count = 0;
        obj_call(r.seg, r.off);
        EXPECT_EQ(draws(w), (std::vector<Draw>{{false, 1, 2, item(2)}, {false, 3, 4, item(24)}, {false, 30, 40, item(3)}}));
    }
}

}  // namespace
