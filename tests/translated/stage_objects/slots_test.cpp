// The slot routines of the stage object file over every copy: the
// free-slot search, the item drop, the hit and the shoot-down routines.
#include "tests/translated/stage_objects/object_rows.h"

namespace {

// Runs the search, removal, hit and shoot-down routines of each program as guest far calls and
// checks the records, registers and outgoing calls they leave behind. A test builds its world with
// obj_world, then names the far segment in the DGROUP words the routine reads, fills the records
// and makes the call. That order matters, because obj_world puts the decoy back into those words
// and resets the generator. This helper turns a row's paragraph into the absolute one that ObjSeg
// takes.
uint16_t far_seg(uint16_t para) { return rt_seg(para); }

// ---- registration ------------------------------------------------------------

// The shoot-down entries the hit routines call, as the copy table gives them.
struct DownAt {
    const char *prog;
    uint16_t down_off;
};
// The offsets are written out as literals so that the sum of a hit routine's offset and
// OBJ_DOWN_FROM_HIT is checked against something not derived from it.
const DownAt kHitCalls[] = {{"st2", 0x101A}, {"st22", 0x1017}, {"st32", 0x101D}, {"st4", 0x1014}, {"st42", 0x100A}};

TEST(ObjectSlots, EveryCopyRegistersAtItsKey) {
    for (const ObjSearchRow &r : kObjSearchRows) gh_expect_program_registers(r.prog, r.seg, r.off);
    for (const ObjRemoveRow &r : kObjRemoveRows) gh_expect_program_registers(r.prog, r.seg, r.off);
    for (const ObjHitRow &r : kObjHitRows) gh_expect_program_registers(r.prog, r.seg, r.off);
    for (const ObjDownRow &r : kObjDownRows) gh_expect_program_registers(r.prog, r.seg, r.off);
    EXPECT_EQ(obj_row(kObjHitRows, "st3"), nullptr);  // the third stage carries no hit routine
    for (const DownAt &d : kHitCalls) {
        const ObjHitRow *h = obj_row(kObjHitRows, d.prog);
        ASSERT_NE(h, nullptr);
        // The same target is reached from two sides: by distance from the hit routine, and as the
        // shoot-down row's own entry. Both routines must also share a segment.
        EXPECT_EQ((uint16_t)(h->off + OBJ_DOWN_FROM_HIT), d.down_off) << d.prog;
        const ObjDownRow *dr = obj_row(kObjDownRows, d.prog);
        ASSERT_NE(dr, nullptr);
        EXPECT_EQ(dr->off, d.down_off);
        EXPECT_EQ(dr->seg, h->seg);
    }
}

// ---- free-slot search -----------------------------------------------------------

TEST(ObjectSearch, TakesTheFirstSlotFromOneWhoseEnergyIsNotPositive) {
    // Energies are read as signed words: 0xFFFF is -1 and 8000h is -32768, so both count as free,
    // while OBJ_FALLING counts as busy. The scan begins at slot 1, so a free slot 0 is passed over
    // in the first case and gives SLOT_NONE in the last.
    struct Case {
        const char *what;
        std::initializer_list<std::pair<int, uint16_t>> energies;  // on top of "every slot busy (1)"
        uint16_t want;
    };
    const Case cases[] = {
        {"empty table", {{0, 0}, {1, 0}, {2, 0}}, 1},
        {"negative energy", {{6, 0xFFFF}}, 6},
        {"8000h", {{2, 0x8000}}, 2},
        {"slots 5 and 9", {{9, 0}, {5, 0}}, 5},
        {"only slot 39", {{39, 0}}, 39},
        {"falling is busy", {{4, OBJ_FALLING}, {12, 0}}, 12},
        {"full, slot 0 free", {{0, 0}}, SLOT_NONE},
    };
    for (const ObjSearchRow &r : kObjSearchRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            obj_world(r.prog, [] {});
            const ObjSeg s{far_seg(r.far_para)};
            obj_words({r.table_word, r.result_word}, s.far);
            for (int i = 0; i < STAGE_OBJECT_COUNT; ++i) s.set_w(i, OBJ_ENERGY, 1);
            for (auto [slot, e] : k.energies) s.set_w(slot, OBJ_ENERGY, e);
            // A value that no case expects, so a routine that never stores its result cannot pass.
            mem_wr16(s.far, r.free_slot, 0x1234);
            obj_call(r.seg, r.off);
            EXPECT_EQ(mem_rd16(s.far, r.free_slot), k.want);
            // AX and BX keep the record offset of the last slot looked at, 21 bytes a slot: slot 5
            // leaves 105. A search that finds nothing stops at slot 39 and leaves 819.
            const uint16_t last = k.want == SLOT_NONE ? 39 : k.want;
            EXPECT_EQ(g_oc.AX, 21 * last);
            EXPECT_EQ(g_oc.BX, 21 * last);
            EXPECT_EQ(g_oc.DX, 0);
            EXPECT_EQ(g_oc.ES, s.far);
        }
    }
}

TEST(ObjectSearch, PollsOncePerSlotLookedAt) {
    const ObjSearchRow &r = kObjSearchRows[0];
    obj_world(r.prog, [] {});
    const ObjSeg s{far_seg(r.far_para)};
    obj_words({r.table_word, r.result_word}, s.far);
    for (int i = 0; i < STAGE_OBJECT_COUNT; ++i) s.set_w(i, OBJ_ENERGY, 1);
    // With slot 3 the first free one, the scan looks at slots 1, 2 and 3, which makes three polls.
    s.set_w(3, OBJ_ENERGY, 0);
    shot_poll_every_point();
    obj_call(r.seg, r.off);
    // The poll address is linear and built from the row's own segment, not the one rt_seg gives;
    // comparing whole vectors checks the number of polls and the place of each.
    const std::vector<uint32_t> want(3, (uint32_t)(r.seg * 16 + r.off + 0x2C));
    EXPECT_EQ(shot_polls(), want);
}

// ---- item drop --------------------------------------------------------------------

int g_drop;

TEST(ObjectRemove, FreesTheSlotAndDropsItsItemEveryTime) {
    struct Case {
        uint8_t kind;
        int16_t x, y;
        int calls;  // of the removal
    };
    // Kind 0 means no item, so no drop call is expected. The last case removes the same slot
    // twice: the second call finds the energy already 0 and still drops the item.
    const Case cases[] = {{0, 10, 20, 1}, {5, 300, 260, 1}, {2, -25, 40, 1}, {3, 7, -9, 2}};
    for (const ObjRemoveRow &r : kObjRemoveRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " kind " + std::to_string(k.kind));
            // The fake stands in for the drop routine and has to be set up inside obj_world, which
            // runs this before it registers the program.
            obj_world(r.prog, [&] { g_drop = gh_fake(r.drop_seg, r.drop_off, "item drop", GH_RET_FAR); });
            const ObjSeg s{far_seg(r.far_para)};
            obj_words({r.table_word}, s.far);
            const int slot = k.calls == 2 ? 0 : 17;
            s.set_w(slot, OBJ_ENERGY, 7);
            s.set_b(slot, OBJ_ITEM_KIND, k.kind);
            s.set_b(slot, OBJ_HIT_FLASH, 1);
            s.set_w(slot, OBJ_X, (uint16_t)k.x);
            s.set_w(slot, OBJ_Y, (uint16_t)k.y);
            for (int n = 0; n < k.calls; ++n) obj_call(r.seg, r.off, {(uint16_t)slot});
            // Only the energy is cleared. Kind, flash and x stay in the record, which is why a
            // repeated removal can pass the same item on again.
            EXPECT_EQ(s.w(slot, OBJ_ENERGY), 0);
            EXPECT_EQ(s.b(slot, OBJ_ITEM_KIND), k.kind);
            EXPECT_EQ(s.b(slot, OBJ_HIT_FLASH), 1);
            EXPECT_EQ(s.w(slot, OBJ_X), (uint16_t)k.x);
            if (k.kind == 0) {
                EXPECT_EQ(g_gh_call_count, 0);
                EXPECT_EQ(g_oc.AX, 0);
                continue;
            }
            ASSERT_EQ(g_gh_call_count, k.calls);
            for (int n = 0; n < k.calls; ++n) {
                const GhCall &call = g_gh_calls[n];
                // The first two stack words are the far return address, offset then segment, and
                // pin down which call instruction was reached. The arguments after them are x, y
                // and kind, with negative coordinates as two's complement words.
                EXPECT_EQ(call.stack[0], (uint16_t)(r.off + 0x46));
                EXPECT_EQ(call.stack[1], rt_seg(r.seg));
                EXPECT_EQ(gh_arg(call, 0), (uint16_t)k.x);
                EXPECT_EQ(gh_arg(call, 1), (uint16_t)k.y);
                EXPECT_EQ(gh_arg(call, 2), k.kind);
            }
        }
    }
}

// ---- hit ---------------------------------------------------------------------------

TEST(ObjectHit, TakesOnePointAndFlashesWhileEnergyIsLeft) {
    struct Case {
        uint16_t energy, want;
        uint8_t flash;
    };
    // What counts is whether the energy is zero after the subtraction, not its sign: 0 wraps to
    // 0xFFFF and still flashes. Only 1 reaches zero, and there the flash stays 0.
    const Case cases[] = {{5, 4, 1}, {OBJ_FALLING, OBJ_FALLING - 1, 1}, {0, 0xFFFF, 1}, {1, 0, 0}};
    for (const ObjHitRow &r : kObjHitRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " energy " + std::to_string(k.energy));
            const ObjDownRow *d = obj_row(kObjDownRows, r.prog);
            obj_world(r.prog, [&] {
                // Here the program's own shoot-down routine runs after the last hit; only rand is
                // replaced, so the call count below would show an award being drawn.
                if (d->award == DOWN_AWARD_RAND) gh_fake_shim(d->crt_seg, d->rand, "rand");
            });
            const ObjSeg s{far_seg(r.far_para)};
            obj_words({r.energy_word, d->energy_word, d->award_word}, s.far);
            s.set_w(9, OBJ_ENERGY, k.energy);
            s.set_b(9, OBJ_HIT_FLASH, 0);
            // Both halves are nonzero and distinct, so a change to either word of the total would
            // show.
            s.set_l(d->award_var, 0x00010002);
            obj_call(r.seg, r.off, {9});
            EXPECT_EQ(s.w(9, OBJ_ENERGY), k.want);
            EXPECT_EQ(s.b(9, OBJ_HIT_FLASH), k.flash);
            // The last hit leaves a free slot without points.
            EXPECT_EQ(s.l(d->award_var), 0x00010002u);
            EXPECT_EQ(g_gh_call_count, 0);
        }
    }
}

TEST(ObjectHit, HandsTheLastHitToTheShootDownRoutine) {
    for (const ObjHitRow &r : kObjHitRows) {
        SCOPED_TRACE(r.prog);
        // The fake takes the shoot-down routine's address, so the hit routine is seen alone and
        // its call can be inspected.
        obj_world(r.prog, [&] { gh_fake(r.seg, (uint16_t)(r.off + OBJ_DOWN_FROM_HIT), "shoot-down", GH_RET_FAR); });
        const ObjSeg s{far_seg(r.far_para)};
        obj_words({r.energy_word}, s.far);
        // One point left, so this single hit brings the energy to zero and must pass slot 33 on.
        s.set_w(33, OBJ_ENERGY, 1);
        obj_call(r.seg, r.off, {33});
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(r.off + 0x52));
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r.seg));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 33);
    }
}

// ---- shoot-down ------------------------------------------------------------------

// The generator state whose next rand result is r (the multiplier is odd, so
// the step can be undone).
uint32_t state_before(uint16_t r) {
    // An odd number is its own inverse modulo 8, so the start is right in 3 bits and each round
    // doubles that: 6, 12, 24, 48. Four rounds already cover 32 bits, and unsigned wraparound
    // supplies the modulus.
    uint32_t inv = 214013u;  // inverse of 214013 modulo 2^32 by Newton's iteration
    for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
    // The result is taken from bits 16 to 30 of the new state, so r goes there and the low half
    // may be zero. Undoing the step means subtracting the increment first, then multiplying by the
    // inverse.
    const uint32_t next = (uint32_t)r << 16;
    return (next - 2531011u) * inv;
}

TEST(ObjectDown, PaysForALiveObjectAndLetsItFall) {
    struct Case {
        uint16_t energy;
        uint16_t rand;      // the generator's next result
        uint32_t score;     // before
        uint32_t want_rand; // after, for the rand award
        uint32_t want_50;   // after, for the fixed award into the score
    };
    // The random award is 100 + rand % 401, so from 100 to 500: 400 gives 500, 401 wraps back to
    // 100, and 32767 leaves 286 and gives 386. Energy 0xFFFF is paid for as well, although the
    // search treats it as free.
    const Case cases[] = {
        {3, 0, 1000, 1100, 1050},
        {3, 400, 1000, 1500, 1050},
        {3, 401, 1000, 1100, 1050},
        {3, 32767, 1000, 1386, 1050},
        {0xFFFF, 7, 0x0001FFDCu, 0x00020047u, 0x0002000Eu},  // 65500 + 107 and + 50 carry
    };
    for (const ObjDownRow &r : kObjDownRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " rand " + std::to_string(k.rand));
            obj_world(r.prog, [&] {
                if (r.award == DOWN_AWARD_RAND) gh_fake_shim(r.crt_seg, r.rand, "rand");
            });
            const ObjSeg s{far_seg(r.far_para)};
            obj_words({r.energy_word, r.award_word}, s.far);
            // Set after obj_world, whose generator reset would otherwise wipe it out.
            g_rand_state = state_before(k.rand);
            s.set_w(21, OBJ_ENERGY, k.energy);
            s.set_b(21, OBJ_HIT_FLASH, 1);
            s.set_l(r.award_var, k.score);
            obj_call(r.seg, r.off, {21});
            EXPECT_EQ(s.w(21, OBJ_ENERGY), OBJ_FALLING);
            EXPECT_EQ(s.b(21, OBJ_HIT_FLASH), 0);
            // For the carry case the three awards end apart: the random one at 0x00020047, the
            // 32-bit 50 at 0x0002000E, and the word-only 50 at 0x0001000E.
            switch (r.award) {
            case DOWN_AWARD_RAND:
                EXPECT_EQ(s.l(r.award_var), k.want_rand);
                ASSERT_EQ(g_gh_call_count, 1);
                EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(r.off + 0x2B));
                break;
            case DOWN_AWARD_50:
                EXPECT_EQ(s.l(r.award_var), k.want_50);
                break;
            case DOWN_AWARD_50_WORD:
                // The word alone: the carry out of it is dropped.
                EXPECT_EQ(s.l(r.award_var), (k.score & 0xFFFF0000u) | ((k.score + 50) & 0xFFFF));
                break;
            }
        }
    }
}

// A free or already falling slot must not pay a second time. The flash stays 1, and the unchanged
// state 99 with no calls shows that rand was not drawn.
TEST(ObjectDown, LeavesFreeAndFallingSlotsAndTheGeneratorAlone) {
    for (const ObjDownRow &r : kObjDownRows) {
        for (uint16_t e : {(uint16_t)0, OBJ_FALLING}) {
            SCOPED_TRACE(std::string(r.prog) + " energy " + std::to_string(e));
            obj_world(r.prog, [&] {
                if (r.award == DOWN_AWARD_RAND) gh_fake_shim(r.crt_seg, r.rand, "rand");
            });
            const ObjSeg s{far_seg(r.far_para)};
            obj_words({r.energy_word, r.award_word}, s.far);
            g_rand_state = 99;
            s.set_w(0, OBJ_ENERGY, e);
            s.set_b(0, OBJ_HIT_FLASH, 1);
            s.set_l(r.award_var, 5);
            obj_call(r.seg, r.off, {0});
            EXPECT_EQ(s.w(0, OBJ_ENERGY), e);
            EXPECT_EQ(s.b(0, OBJ_HIT_FLASH), 1);
            EXPECT_EQ(s.l(r.award_var), 5u);
            EXPECT_EQ(g_rand_state, 99u);
            EXPECT_EQ(g_gh_call_count, 0);
        }
    }
}

// Each DGROUP word serves its own access: with one naming the wrong
// paragraph, the search and the shoot-down come out otherwise.
TEST(ObjectSlots, EachWordServesItsAccess) {
    for (const ObjSearchRow &r : kObjSearchRows) {
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(std::string(r.prog) + " search without word " + std::to_string(pass));
            obj_world(r.prog, [] {});
            // The filler makes a word read from the decoy 0xA5A5, which is negative as an energy
            // and therefore free to the search.
            for (uint16_t o = 0; o < 0x1200; ++o) mem_wr8(OBJ_DECOY, o, 0xA5);
            const ObjSeg s{far_seg(r.far_para)};
            obj_words({r.table_word, r.result_word}, s.far);
            for (int i = 0; i < STAGE_OBJECT_COUNT; ++i) s.set_w(i, OBJ_ENERGY, i == 9 ? 0 : 1);
            mem_wr16(s.far, r.free_slot, 0x1234);
            // Done after obj_words, so exactly one word goes back to the decoy. Pass 0 misdirects
            // the energy reads, pass 1 the result, which then leaves 0x1234 in the real segment.
            mem_wr16(g_oc.DS, pass ? r.result_word : r.table_word, OBJ_DECOY);
            obj_call(r.seg, r.off);
            EXPECT_NE(mem_rd16(s.far, r.free_slot), 9);
        }
    }
    for (const ObjDownRow &r : kObjDownRows) {
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(std::string(r.prog) + " shoot-down without word " + std::to_string(pass));
            obj_world(r.prog, [&] {
                if (r.award == DOWN_AWARD_RAND) gh_fake_shim(r.crt_seg, r.rand, "rand");
            });
            for (uint16_t o = 0; o < 0x1200; ++o) mem_wr8(OBJ_DECOY, o, 0xA5);
            const ObjSeg s{far_seg(r.far_para)};
            obj_words({r.energy_word, r.award_word}, s.far);
            s.set_w(2, OBJ_ENERGY, 3);
            s.set_l(r.award_var, 0);
            mem_wr16(g_oc.DS, pass ? r.award_word : r.energy_word, OBJ_DECOY);
            obj_call(r.seg, r.off, {2});
            // With both words right the slot would be falling and the total above zero, so either
            // half failing is enough. Pass 0 misdirects the energy access, pass 1 the award.
            EXPECT_TRUE(s.w(2, OBJ_ENERGY) != OBJ_FALLING || s.l(r.award_var) == 0);
        }
    }
}

}  // namespace
