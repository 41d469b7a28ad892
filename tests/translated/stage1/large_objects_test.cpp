// The first stage's large objects: the spawn entry filling both slots, the
// z course, the steering limits, the trails, the drawing's release rules,
// the flickering tail head and the two passes.
#include <gtest/gtest.h>

#include "tests/translated/stage1/st1_world.h"

namespace {

// Register state shared by the calls in these tests. The three ints hold the handles that gh_fake
// returns, used later to pick out one fake's recorded calls; world() leaves g_init or g_one at -1
// when the real routine is to run.
CpuContext g_c;
int g_init, g_blit, g_one;

// A slot is an 86-byte record, so slot 1's state byte sits at ST1_LARGE + 86 + 0x17. The offset is
// cut to 16 bits, as the memory helpers take it.
uint16_t large(int slot, int field) { return (uint16_t)(ST1_LARGE + 86 * slot + field); }
// The three trail axes are arrays of five 32-bit entries, x at 0x1A, y at 0x2E and z at 0x42. Each
// takes 20 bytes, so one begins where the last ends and z stops at 0x56, which is the record's 86
// bytes.
uint16_t trail(int slot, int base, int e) { return large(slot, base + 4 * e); }
// Velocities are signed words; read unsigned, a speed of -6 would compare as 65530.
int16_t rd_i16(uint16_t off) { return (int16_t)st1_rd16(off); }

// Common start for the tests: sequence at (1700, 900, 0), craft at (1600, 1000), every picture 20
// by 10, both slots free. The expected numbers below are worked out from these values. The scaled
// blit is always faked, so drawing is checked by its recorded arguments; the slot filling and the
// single-object drawing run for real unless asked otherwise.
void world(bool fake_init = false, bool fake_one = false) {
    gh_reset(&g_c);
    g_init = fake_init ? gh_fake(0x0CD7, 0x0036, "init", GH_RET_FAR) : -1;
    g_one = fake_one ? gh_fake(0x0CD7, 0x08F7, "draw one", GH_RET_FAR) : -1;
    g_blit = gh_fake(0x05FC, 0x0048, "scaled blit", GH_RET_FAR);
    st1_register(&g_c, {0x0EC8, 0x0ECA, 0x0ECC, 0x0ECE});
    st1_wr32(ST1_SEQ_X, 1700);
    st1_wr32(ST1_SEQ_Y, 900);
    st1_wr32(ST1_SEQ_Z, 0);
    st1_wr32(ST1_CRAFT_X, 1600);
    st1_wr32(ST1_CRAFT_Y, 1000);
    for (uint16_t n = 0; n < 200; ++n) st1_picture_size(n, 20, 10);
    for (int s = 0; s < 2; ++s) mem_wr8(st1_fs(), large(s, 0x17), 0);  // both slots free
}

void update() { st1_call(&g_c, 0x0CD7, 0x01BE); }

TEST(St1Large, ClearFreesBothSlotsOnly) {
    world();
    for (int s = 0; s < 2; ++s) {
        mem_wr8(st1_fs(), large(s, 0x17), 1);
        // A value in another field of the record shows that clearing touches the state byte and
        // does not wipe the slot.
        mem_wr8(st1_fs(), large(s, 0x16), 77);
    }
    st1_call(&g_c, 0x0CD7, 0x0002);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(st1_rd8(large(s, 0x17)), 0);
        EXPECT_EQ(st1_rd8(large(s, 0x16)), 77);
    }
}

TEST(St1Large, SpawnEntryFillsEveryFreeSlotFromTheSequence) {
    // With -1 both slots are free and both must be filled; with 0 the first is taken, must stay
    // untouched, and must not stop the second from being filled.
    for (int busy : {-1, 0}) {
        SCOPED_TRACE(busy);
        world();
        st1_wr32(ST1_SEQ_Z, 40);
        if (busy >= 0) mem_wr8(st1_fs(), large(busy, 0x17), 1);
        for (int s = 0; s < 2; ++s) {
            // Nonzero leftovers, so that the zeros expected after the spawn must have been written
            // by it.
            mem_wr16(st1_fs(), large(s, 0x02), 0x9999);
            mem_wr16(st1_fs(), large(s, 0x10), 5);
        }
        st1_call(&g_c, 0x0CD7, 0x0154, {0x1234, 0xABCD});
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(s);
            if (s == busy) {
                EXPECT_EQ(st1_rd16(large(s, 0x02)), 0x9999);
                continue;
            }
            EXPECT_EQ(st1_rd8(large(s, 0x00)), 1);
            EXPECT_EQ(st1_rd8(large(s, 0x17)), 1);
            EXPECT_EQ(st1_rd16(large(s, 0x02)), 0);
            EXPECT_EQ(st1_rd16(large(s, 0x18)), 0);
            // The spawn point lies 30 left of and 50 below the sequence's coordinates in value:
            // 1700 - 30 = 1670 and 900 - 50 = 850, while z is taken unchanged.
            EXPECT_EQ(st1_rd32(large(s, 0x04)), 1670);
            EXPECT_EQ(st1_rd32(large(s, 0x08)), 850);
            EXPECT_EQ(st1_rd32(large(s, 0x0C)), 40);
            for (int f : {0x10, 0x12, 0x14}) EXPECT_EQ(st1_rd16(large(s, f)), 0);
        }
    }
}

TEST(St1Large, SpawnEntryPassesItsArgumentsAndTheSlot) {
    world(true);
    st1_call(&g_c, 0x0CD7, 0x0154, {0x1234, 0xABCD});
    const std::vector<const GhCall *> calls = st1_calls_of(g_init);
    ASSERT_EQ(calls.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(gh_arg(*calls[s], 0), 0x1234);
        // Only the low byte of the second argument is passed on: 0xABCD arrives as 0x00CD. The
        // first goes through whole.
        EXPECT_EQ(gh_arg(*calls[s], 1), 0x00CD);
        EXPECT_EQ(gh_arg(*calls[s], 2), s);
        EXPECT_EQ(calls[s]->stack[0], 0x0192);
    }
}

TEST(St1Large, ApproachCourseFromZZero) {
    world();
    // The spawn offsets give 1630 - 30 = 1600 and 1050 - 50 = 1000, exactly the craft's position,
    // so only z changes during the run.
    st1_wr32(ST1_SEQ_X, 1630);  // spawn at the craft's place: no steering
    st1_wr32(ST1_SEQ_Y, 1050);
    st1_call(&g_c, 0x0CD7, 0x0154, {0, 0});
    int32_t z = 0;
    // Pictures for ages 1 and 2, then the one kept from age 3 on.
    const uint8_t frames[] = {107, 108, 23};
    for (int age = 1; age <= 60; ++age) {
        SCOPED_TRACE(age);
        update();
        // The first two frames leave z at 0. From age 3 the speed is a tenth of the depth, rounded
        // down, plus 1; without that 1 an object starting at 0 would never leave it. The steps
        // stay at 1 until z reaches 10, then grow.
        if (age >= 3) z += z / 10 + 1;
        EXPECT_EQ(st1_rd32(large(0, 0x0C)), z);
        EXPECT_EQ(st1_rd32(large(1, 0x0C)), z);
        EXPECT_EQ(st1_rd8(large(0, 0x16)), frames[age < 3 ? age - 1 : 2]);
        EXPECT_EQ(st1_rd16(large(0, 0x18)), age);
        // Age 49 is the first at or past 500, where the drawing passes split: 490 + 49 + 1 = 540.
        if (age == 49) {
            EXPECT_EQ(z, 540);
        }
        // Age 56 is the first past the release depth of 1000: 962 + 96 + 1 = 1059. The update does
        // not release the object, so the loop can run on to 60; releasing belongs to the drawing.
        if (age == 56) {
            EXPECT_EQ(z, 1059);
        }
    }
}

// One steering step, used for x and y alike: the speed before, the craft's offset from the object,
// and the speed expected after.
struct SteerCase {
    int16_t v;
    int32_t craft_minus_x;
    int16_t want;
};
// The speed changes by 2 toward the craft and is then held within -6 to 6. So 5 with the craft
// ahead becomes 7 and is cut to 6, while 3 becomes 5 or 1 by the craft's side. At offset 0 there
// is no step, yet the limit still applies: 10 becomes 6.
const SteerCase kSteer[] = {{10, 0, 6}, {-10, 0, -6}, {5, 1, 6}, {-5, -1, -6}, {3, 1, 5}, {3, -1, 1}, {0, 0, 0}};

// Slot 1 as the steering case starts it: at (1000, 2000), depth 100.
void steering_object(const SteerCase &t) {
    mem_wr8(st1_fs(), large(1, 0x17), 1);
    // Age 5 is past the opening frames, in which speeds are applied without steering.
    mem_wr16(st1_fs(), large(1, 0x18), 5);
    st1_wr32(large(1, 0x04), 1000);
    st1_wr32(large(1, 0x08), 2000);
    st1_wr32(large(1, 0x0C), 100);
    mem_wr16(st1_fs(), large(1, 0x10), (uint16_t)t.v);
    mem_wr16(st1_fs(), large(1, 0x12), (uint16_t)t.v);
}

TEST(St1Large, SteeringTowardTheCraftWithinSix) {
    for (const SteerCase &t : kSteer) {
        SCOPED_TRACE(testing::Message() << t.v << " " << t.craft_minus_x);
        world();
        steering_object(t);
        st1_wr32(ST1_CRAFT_X, 1000 + t.craft_minus_x);
        st1_wr32(ST1_CRAFT_Y, 2000 + t.craft_minus_x);
        update();
        EXPECT_EQ(rd_i16(large(1, 0x10)), t.want);
        EXPECT_EQ(rd_i16(large(1, 0x12)), t.want);
        // The new speed is used in the same frame, so the position moves by the steered and
        // limited value, not by the old one.
        EXPECT_EQ(st1_rd32(large(1, 0x04)), 1000 + t.want);
        // The depth speed comes from the old z: 100 / 10 + 1 = 11.
        EXPECT_EQ(rd_i16(large(1, 0x14)), 11);
    }
}

TEST(St1Large, TrailsFilledShiftedAndFollowingTheSpawnPoint) {
    world();
    st1_call(&g_c, 0x0CD7, 0x0154, {0, 0});
    // Slot 1 is freed again so that one update shows both behaviours, a moving object's trail and
    // a free slot's.
    mem_wr8(st1_fs(), large(1, 0x17), 0);
    update();  // age 1: every entry is the position
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(st1_rd32(trail(0, 0x1A, e)), 1670);
        EXPECT_EQ(st1_rd32(trail(0, 0x2E, e)), 850);
    }
    // At age 2 the speeds are used as they stand: no steering changes 4 and -3, and z moves by 7
    // rather than by the depth rule's 1.
    mem_wr16(st1_fs(), large(0, 0x10), 4);  // moves at age 2 by (4, -3, 7)
    mem_wr16(st1_fs(), large(0, 0x12), (uint16_t)-3);
    mem_wr16(st1_fs(), large(0, 0x14), 7);
    // Moving the sequence must not disturb the live object, which keeps its own position, but it
    // shifts the free slot's trail to 1800 - 30 = 1770.
    st1_wr32(ST1_SEQ_X, 1800);
    update();
    EXPECT_EQ(st1_rd32(trail(0, 0x1A, 0)), 1674);
    EXPECT_EQ(st1_rd32(trail(0, 0x2E, 0)), 847);
    EXPECT_EQ(st1_rd32(trail(0, 0x42, 0)), 7);
    for (int e = 1; e < 5; ++e) {
        EXPECT_EQ(st1_rd32(trail(0, 0x1A, e)), 1670);
        EXPECT_EQ(st1_rd32(trail(0, 0x2E, e)), 850);
        EXPECT_EQ(st1_rd32(trail(0, 0x42, e)), 0);
    }
    // The free slot's trail holds this frame's spawn point.
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(st1_rd32(trail(1, 0x1A, e)), 1770);
        EXPECT_EQ(st1_rd32(trail(1, 0x2E, e)), 850);
        EXPECT_EQ(st1_rd32(trail(1, 0x42, e)), 0);
    }
    update();  // age 3: entry 1 takes entry 0 on every axis
    EXPECT_EQ(st1_rd32(trail(0, 0x1A, 1)), 1674);
    EXPECT_EQ(st1_rd32(trail(0, 0x2E, 1)), 847);
    EXPECT_EQ(st1_rd32(trail(0, 0x42, 1)), 7);
    // The older entries still hold the first position. A shift that copied from the new end would
    // smear 1674 over all of them.
    for (int e = 2; e < 5; ++e) {
        EXPECT_EQ(st1_rd32(trail(0, 0x1A, e)), 1670);
        EXPECT_EQ(st1_rd32(trail(0, 0x2E, e)), 850);
        EXPECT_EQ(st1_rd32(trail(0, 0x42, e)), 0);
    }
}

// Only a state byte of 1 is an active object: every other value is a free
// slot, whose age, position and velocities stay while its trail follows the
// spawn point.
TEST(St1Large, OnlyStateOneMovesTheObject) {
    // The values 2, 0x80 and 0xFF rule out a test for merely nonzero or for the sign bit.
    const struct {
        uint8_t state;
        bool active;
    } kCases[] = {{0, false}, {1, true}, {2, false}, {0x80, false}, {0xFF, false}};
    for (const auto &t : kCases) {
        SCOPED_TRACE(int(t.state));
        world();
        mem_wr8(st1_fs(), large(1, 0x17), t.state);
        mem_wr16(st1_fs(), large(1, 0x18), 5);
        st1_wr32(large(1, 0x04), 1000);
        st1_wr32(large(1, 0x08), 2000);
        st1_wr32(large(1, 0x0C), 100);
        mem_wr16(st1_fs(), large(1, 0x10), 3);
        mem_wr16(st1_fs(), large(1, 0x12), 3);
        mem_wr16(st1_fs(), large(1, 0x14), 0);
        mem_wr8(st1_fs(), large(1, 0x16), 77);
        // Different values in each entry and axis, so that a shift by the wrong distance or from
        // the wrong axis shows.
        for (int e = 0; e < 5; ++e) {
            st1_wr32(trail(1, 0x1A, e), 10 + e);
            st1_wr32(trail(1, 0x2E, e), 20 + e);
            st1_wr32(trail(1, 0x42, e), 30 + e);
        }
        update();
        EXPECT_EQ(st1_rd8(large(1, 0x17)), t.state);
        EXPECT_EQ(st1_rd16(large(1, 0x18)), t.active ? 6 : 5);
        EXPECT_EQ(st1_rd8(large(1, 0x16)), t.active ? 23 : 77);
        EXPECT_EQ(rd_i16(large(1, 0x14)), t.active ? 11 : 0);
        // The craft at x 1600 is ahead, so speed 3 becomes 5 and x 1005. On y it is behind, 1000
        // against 2000, so 3 becomes 1 and y 2001. Depth gains 100 / 10 + 1 = 11.
        EXPECT_EQ(st1_rd32(large(1, 0x04)), t.active ? 1005 : 1000);
        EXPECT_EQ(st1_rd32(large(1, 0x0C)), t.active ? 111 : 100);
        for (int e = 0; e < 5; ++e) {
            EXPECT_EQ(st1_rd32(trail(1, 0x1A, e)), t.active ? (e == 0 ? 1005 : 10 + e - 1) : 1670);
            EXPECT_EQ(st1_rd32(trail(1, 0x2E, e)), t.active ? (e == 0 ? 2001 : 20 + e - 1) : 850);
            EXPECT_EQ(st1_rd32(trail(1, 0x42, e)), t.active ? (e == 0 ? 111 : 30 + e - 1) : 0);
        }
    }
}

// ---- drawing ------------------------------------------------------------------------

struct Blit {
    int16_t x, y, w, h;
    uint16_t entry;
};

// Turns the recorded blits, in call order, into positions, sizes and picture numbers. The fifth
// argument is an offset into a table of 11-byte picture records, so subtracting the table's start
// and dividing by 11 gives the number.
std::vector<Blit> blits() {
    std::vector<Blit> v;
    for (const GhCall *c : st1_calls_of(g_blit))
        v.push_back({(int16_t)gh_arg(*c, 0), (int16_t)gh_arg(*c, 1), (int16_t)gh_arg(*c, 2), (int16_t)gh_arg(*c, 3),
                     (uint16_t)((gh_arg(*c, 4) - ST1_PICTURES) / 11)});
    return v;
}

// Builds a live object directly, without spawn or update, so a test can pick any depth, age and
// approach speed. The trail is independent of the body: its x and y step by entry and its depth is
// 1000, so each blit can be traced to its entry.
void object(int s, int32_t x, int32_t y, int32_t z, int16_t age = 10, int16_t vz = 5) {
    mem_wr8(st1_fs(), large(s, 0x17), 1);
    mem_wr8(st1_fs(), large(s, 0x16), 23);
    st1_wr32(large(s, 0x04), x);
    st1_wr32(large(s, 0x08), y);
    st1_wr32(large(s, 0x0C), z);
    mem_wr16(st1_fs(), large(s, 0x14), (uint16_t)vz);
    mem_wr16(st1_fs(), large(s, 0x18), (uint16_t)age);
    for (int e = 0; e < 5; ++e) {
        st1_wr32(trail(s, 0x1A, e), 1600 + 100 * e);
        st1_wr32(trail(s, 0x2E, e), 1010 + 10 * e);  // never the trail's z, so that a y read from z shows
        st1_wr32(trail(s, 0x42, e), 1000);
    }
}

void draw_one(int s) { st1_call(&g_c, 0x0CD7, 0x08F7, {(uint16_t)s}); }

TEST(St1LargeDraw, TailOldestFirstThenTheBody) {
    world();
    object(0, 1600, 1000, 500);
    draw_one(0);
    const std::vector<Blit> b = blits();
    ASSERT_EQ(b.size(), 6u);
    // The head's picture depends on rand. One draw makes a single call, checked at the end, so the
    // first value of the sequence decides it.
    const uint16_t head = st1_rand_values(1)[0] % 2 == 0 ? 111 : 110;
    const uint16_t entries[] = {119, 118, 117, 116, head, 23};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i].entry, entries[i]) << i;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(b[i].x, 161 + 200 * (4 - i));       // trail point 4 - i at nearness 1000
        EXPECT_EQ(b[i].y, 101 + 20 * (4 - i + 1)) << i;  // its y 1010 + 10 (4 - i): 2 (10 + 10 (4 - i)) + 101
        EXPECT_EQ(b[i].w, 21);                        // 20 x 1000 / 1000 + 1
        EXPECT_EQ(b[i].h, 11);                        // 10 x 1000 / 1000 + 1
    }
    EXPECT_EQ(b[5].x, 161);
    EXPECT_EQ(b[5].y, 101);
    EXPECT_EQ(b[5].w, 21);
    EXPECT_EQ(b[5].h, 11);
    EXPECT_EQ(st1_count(g_st1_shims.rand), 1);
}

// The head's flicker is rand() % 2: 111 on a remainder of 0, else 110; drawn
// at and around the divisor and at the top of rand.
TEST(St1LargeDraw, HeadFlickerDrawsAtTheDivisor) {
    const struct {
        uint16_t r, head;
    } kCases[] = {{0, 111}, {1, 110}, {2, 111}, {3, 110}, {32767, 110}};
    for (const auto &t : kCases) {
        g_st1_rand_script = {t.r};
        world();
        object(0, 1600, 1000, 500);
        draw_one(0);
        const std::vector<Blit> b = blits();
        ASSERT_EQ(b.size(), 6u);
        EXPECT_EQ(b[4].entry, t.head) << t.r;
    }
}

struct ReleaseCase {
    int32_t x, y, z;
    int16_t age;
    bool released;
};
// An object is released when z is above 1000, or when it is older than 200 and out of view. At z
// 500 the kept range around the craft is -161 to 159 in x and -101 to 99 in y; adding the centre
// of 161 and 101 gives 0 to 320 and 0 to 200. Each limit is tried on both sides, and 1438 at age
// 200 shows that being out of view alone is not enough.
const ReleaseCase kRelease[] = {
    {1600, 1000, 1000, 10, false}, {1600, 1000, 1001, 10, true},  {1760, 1000, 1000, 200, false},
    {1760, 1000, 500, 201, true},  {1759, 1000, 500, 201, false}, {1438, 1000, 500, 201, true},
    {1439, 1000, 500, 201, false}, {1438, 1000, 500, 200, false}, {1600, 1099, 500, 201, false},
    {1600, 1100, 500, 201, true},  {1600, 898, 500, 201, true},   {1600, 899, 500, 201, false},
};

TEST(St1LargeDraw, ReleaseRulesStillDrawTheLastFrame) {
    for (const ReleaseCase &t : kRelease) {
        SCOPED_TRACE(testing::Message() << t.x << "," << t.y << " z " << t.z << " age " << t.age);
        world();
        object(1, t.x, t.y, t.z, t.age);
        draw_one(1);
        // Five tail pictures and the body are drawn even in the frame that frees the slot.
        EXPECT_EQ(blits().size(), 6u);
        EXPECT_EQ(st1_rd8(large(1, 0x17)), t.released ? 0 : 1);
    }
}

// Only a negative approach speed keeps an object from its drawing and its
// release; a speed of 0 (an object's first frames) draws it as any other.
TEST(St1LargeDraw, NegativeApproachSpeedOrFreeSlotDrawsNothing) {
    const struct {
        int slot;
        int32_t z;
        int16_t age, vz;
        size_t blits;
        uint8_t state;
    } kCases[] = {{0, -50, 300, -1, 0, 1}, {0, 500, 10, 0, 6, 1}, {1, -5, 10, 0, 6, 0}, {1, -5, 10, 1, 6, 0}};
    // The first case has an age past 200 but a speed of -1, so it is neither drawn nor released.
    // The last two have a slightly negative z and are drawn and then freed, although young: a
    // negative depth releases just as one past 1000 does.
    for (const auto &t : kCases) {
        SCOPED_TRACE(testing::Message() << "slot " << t.slot << " z " << t.z << " vz " << t.vz);
        world();
        object(t.slot, 1600, 1000, t.z, t.age, t.vz);
        draw_one(t.slot);
        EXPECT_EQ(blits().size(), t.blits);
        EXPECT_EQ(st1_rd8(large(t.slot, 0x17)), t.state);
    }
    world();
    // Everything but the state byte would allow a drawing, so the empty result can come only from
    // the slot being free.
    object(1, 1600, 1000, 500);
    mem_wr8(st1_fs(), large(1, 0x17), 0);  // a free slot
    draw_one(1);
    EXPECT_EQ(blits().size(), 0u);
}

// Pass 0 takes depths below 500 and pass 1 those from 500 up. The single-object drawing is faked,
// so the slots are not released between passes and the recorded argument names the slot chosen.
TEST(St1LargeDraw, PassesSplitAt500) {
    world(false, true);
    object(0, 1600, 1000, 499);
    object(1, 1600, 1000, 500);
    st1_call(&g_c, 0x0CD7, 0x0D8D, {0});
    std::vector<const GhCall *> d = st1_calls_of(g_one);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(gh_arg(*d[0], 0), 0);
    EXPECT_EQ(d[0]->stack[0], 0x0E56);
    // Forgets the first pass's calls, so the next count covers the second pass alone.
    g_gh_call_count = 0;
    st1_call(&g_c, 0x0CD7, 0x0D8D, {1});
    d = st1_calls_of(g_one);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(gh_arg(*d[0], 0), 1);
    EXPECT_EQ(d[0]->stack[0], 0x0DF2);
    // As two words -70000 is 0xFFFE and 0xEE90. The low word alone, 61072, would put it in the
    // other pass, so the sign of the high word must decide. Slot 1 is freed to leave a single
    // candidate.
    st1_wr32(large(0, 0x0C), -70000);  // a negative high word counts as far
    mem_wr8(st1_fs(), large(1, 0x17), 0);
    g_gh_call_count = 0;
    st1_call(&g_c, 0x0CD7, 0x0D8D, {0});
    EXPECT_EQ(st1_count(g_one), 1);
}

// ---- each DGROUP word on a paragraph of its own ----------------------------------------------------

namespace words {

// The mark, the sequence's position, the craft's position and the picture
// sizes, each through its own word.
enum Word { W_MARK, W_SEQUENCE, W_CRAFT, W_SIZE, WORDS };
// DGROUP offsets of the words that hold the paragraphs, in the order of the enum; world()
// registers the same four.
constexpr uint16_t kWord[WORDS] = {0x0EC8, 0x0ECA, 0x0ECC, 0x0ECE};

// Paragraphs 0x0520 apart put the same offset 0x5200 bytes apart in memory, so reading through the
// wrong word reaches different data.
uint16_t para(int w) { return (uint16_t)(0x3900 + 0x0520 * w); }

// Must follow world(), which sets the words up. Values a routine reads through one of these words
// then have to be placed with the on8, on16 or on32 helpers.
void spread() {
    for (int w = 0; w < WORDS; ++w) mem_wr16(g_c.DS, kWord[w], para(w));
}

// The far data's paragraph and every other word's.
std::vector<uint16_t> others(int w) {
    std::vector<uint16_t> v = {st1_fs()};
    for (int o = 0; o < WORDS; ++o)
        if (o != w) v.push_back(para(o));
    return v;
}

// Puts the real value behind the one word that should be used and a decoy at the same offset
// behind the others and in the far data. A routine using the wrong paragraph then gets a plausible
// but different result.
void on8(int w, uint16_t off, uint8_t v, uint8_t decoy) {
    for (uint16_t p : others(w)) mem_wr8(p, off, decoy);
    mem_wr8(para(w), off, v);
}
void on16(int w, uint16_t off, uint16_t v, uint16_t decoy) {
    for (uint16_t p : others(w)) mem_wr16(p, off, decoy);
    mem_wr16(para(w), off, v);
}
void on32(int w, uint16_t off, int32_t v, int32_t decoy) {
    for (uint16_t p : others(w)) mem_wr32(p, off, (uint32_t)decoy);
    mem_wr32(para(w), off, (uint32_t)v);
}

TEST(St1LargeWords, SpawnMarksAndPlacesThroughTheirOwnWords) {
    world();
    spread();
    on32(W_SEQUENCE, ST1_SEQ_X, 1700, 1200);
    on32(W_SEQUENCE, ST1_SEQ_Y, 900, 1500);
    on32(W_SEQUENCE, ST1_SEQ_Z, 40, 400);
    for (int s = 0; s < 2; ++s) on8(W_MARK, large(s, 0x00), 0x55, 0x66);
    st1_call(&g_c, 0x0CD7, 0x0154, {0, 0});
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(mem_rd8(para(W_MARK), large(s, 0x00)), 1);
        // The mark must be written through its own word alone, so every other paragraph, the far
        // data included, keeps its decoy.
        for (uint16_t p : others(W_MARK)) EXPECT_EQ(mem_rd8(p, large(s, 0x00)), 0x66) << std::hex << p;
        EXPECT_EQ(st1_rd32(large(s, 0x04)), 1670);
        EXPECT_EQ(st1_rd32(large(s, 0x08)), 850);
        EXPECT_EQ(st1_rd32(large(s, 0x0C)), 40);
    }
}

TEST(St1LargeWords, UpdateSteersTowardTheCraftAndFollowsTheSequenceThroughTheirOwnWords) {
    for (const SteerCase &t : kSteer) {
        // With offset 0 the real and the mirrored decoy position are equal, so a read through the
        // wrong word would go unseen.
        if (t.craft_minus_x == 0) continue;
        SCOPED_TRACE(testing::Message() << t.v << " " << t.craft_minus_x);
        world();
        spread();
        steering_object(t);
        // The decoy lies on the craft's opposite side: speed 3 with offset 1 gives 5 from the real
        // position but 1 from the decoy.
        on32(W_CRAFT, ST1_CRAFT_X, 1000 + t.craft_minus_x, 1000 - t.craft_minus_x);
        on32(W_CRAFT, ST1_CRAFT_Y, 2000 + t.craft_minus_x, 2000 - t.craft_minus_x);
        // Slot 0 is free: its trail follows the spawn point.
        on32(W_SEQUENCE, ST1_SEQ_X, 1730, 1330);
        on32(W_SEQUENCE, ST1_SEQ_Y, 950, 550);
        on32(W_SEQUENCE, ST1_SEQ_Z, 60, 600);
        update();
        EXPECT_EQ(rd_i16(large(1, 0x10)), t.want);
        EXPECT_EQ(rd_i16(large(1, 0x12)), t.want);
        // The spawn offsets applied to the real sequence give 1730 - 30 = 1700 and 950 - 50 = 900;
        // the decoys would give 1300 and 500.
        for (int e = 0; e < 5; ++e) {
            EXPECT_EQ(st1_rd32(trail(0, 0x1A, e)), 1700);
            EXPECT_EQ(st1_rd32(trail(0, 0x2E, e)), 900);
            EXPECT_EQ(st1_rd32(trail(0, 0x42, e)), 60);
        }
    }
}

// The drawing with every picture size on the size word's paragraph and
// larger decoys behind the others draws what it draws with one paragraph.
TEST(St1LargeWords, DrawingReadsThePictureSizesThroughTheirOwnWord) {
    world();
    object(0, 1650, 980, 600);
    draw_one(0);
    const std::vector<Blit> want = blits();
    // Without this, two empty drawings would compare as equal and prove nothing.
    ASSERT_FALSE(want.empty());
    world();
    spread();
    for (uint16_t n = 0; n < 200; ++n) {
        // A picture record starts with its width, followed two bytes on by its height. The real
        // sizes equal those set by world(), so the reference drawing stays valid.
        on16(W_SIZE, st1_picture(n), 20, 44);
        on16(W_SIZE, (uint16_t)(st1_picture(n) + 2), 10, 33);
    }
    object(0, 1650, 980, 600);
    draw_one(0);
    const std::vector<Blit> got = blits();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
        EXPECT_EQ(got[i].w, want[i].w);
        EXPECT_EQ(got[i].h, want[i].h);
        // This includes the flickering head, so both drawings must get the same rand value after
        // their own world() call.
        EXPECT_EQ(got[i].entry, want[i].entry);
    }
}

}  // namespace words

}  // namespace
