// The first stage's scripted sequence: the set-up block, the update's two
// phases (timer, rand order, steering, curl, clip cues, chains, box) and the
// drawing of its thirteen sprites.
#include <gtest/gtest.h>

#include "tests/translated/stage1/st1_fixture.h"
#include "tests/translated/stage1/st1_world.h"

namespace {

// Runs the scripted sequence's set-up, update and draw routines on a block of far data and checks
// the variables, the order of the faked calls and the blits. world builds the guest memory and
// runs the set-up, so a test changes variables after it and then calls the update or the draw. The
// progress counter decides what an update does: up to 1300 it advances the timer, steers, bends
// the two chains and may start clips; from 1301 it moves the whole figure down. The last part
// repeats the update with each variable reached through a paragraph of its own and expects the
// same outcome.
enum : uint16_t { SEG = 0x0958, SET_UP = 0x000E, UPDATE = 0x0272, DRAW = 0x0B53 };
// These follow the order of the list world passes to st1_world, so the two must change together.
// call_order also relies on them being the highest fake numbers.
enum : int { CHAIN_FAKE = 4, CRAFT_FAKE = 5, CLIP_FAKE = 6 };
// Offsets in the far data. Each node array holds two chains of six 32-bit values, 48 bytes, and
// each of ANGLES and TURNS two rows of five words, 20 bytes. The word at 0x505E, between Z and DX,
// belongs to none of them.
enum : uint16_t {
    X = 0x5052, Y = 0x5056, Z = 0x505A, DX = 0x5060, DY = 0x5062, BODY_DEPTH = 0x5064, BODY_SPRITE = 0x5066,
    TIPS = 0x5067, NODE_X = 0x5069, NODE_Y = 0x5099, NODE_Z = 0x50C9, NODE_DEPTH = 0x50F9, ANGLES = 0x50FB,
    TURNS = 0x510F, TIMER = 0x5123, FALLING = 0x5125,
};

// A chain's six nodes take 24 bytes, so nx(1, 2) is NODE_X + 32.
uint16_t nx(int c, int n) { return (uint16_t)(NODE_X + 24 * c + 4 * n); }
uint16_t ny(int c, int n) { return (uint16_t)(NODE_Y + 24 * c + 4 * n); }
uint16_t nz(int c, int n) { return (uint16_t)(NODE_Z + 24 * c + 4 * n); }
// Reads chain c's five link values as signed words; a row is 10 bytes long.
std::vector<int16_t> row(uint16_t base, int c) {
    std::vector<int16_t> v;
    for (int k = 0; k < 5; ++k) v.push_back((int16_t)far16((uint16_t)(base + 10 * c + 2 * k)));
    return v;
}

// world registers clip_action once as the clip fake's action; this pointer lets a test choose what
// it does. world clears it, so it must be set after world.
void (*g_clip_action)(CpuContext *) = nullptr;
void clip_action(CpuContext *c) {
    if (g_clip_action) g_clip_action(c);
}

// The world with the sequence set up: record 3 40 x 30, record 5 50 wide,
// the craft at (1650, 1020), the falling flag clear.
void world(std::vector<uint16_t> answers = {}) {
    g_clip_action = nullptr;
    st1_world({{0x0675, 0x11BC, "chain test"}, {0x02D5, 0x0702, "craft draw"}, {0x12D0, 0x18BE, "clip", clip_action}},
              12345, std::move(answers));
    st1_trig();
    // Both sizes must be in place before the set-up runs, because it takes half of record 3's
    // width for the start of chain 1: 1600 + 20 here.
    put_sprite(3, 40, 30);
    put_sprite(5, 50, 10);
    put32(ST1_CRAFT_X, 1650);
    put32(ST1_CRAFT_Y, 1020);
    // The set-up leaves this flag alone, so it has to be given a value here.
    put8(FALLING, 0);
    st1_guest_call(SEG, SET_UP);
}

// ---- set-up --------------------------------------------------------------------------------------

TEST(SequenceSetUp, WritesTheBlockAndNothingElse) {
    // 65535 shows that the width is halved as an unsigned number, giving 32767, and 1 shows that
    // the half is cut to 0.
    for (uint16_t width : {40, 65535, 1}) {
        st1_world();
        // The fill reaches past both ends of the block, so a stray write on either side, or into
        // the unused word, shows.
        for (uint16_t o = 0x5040; o < 0x5140; ++o) put8(o, 0xCC);
        put_sprite(3, width, 30);
        st1_guest_call(SEG, SET_UP);
        st1_guest_call(SEG, SET_UP);  // twice: the same block
        const int32_t hw = width >> 1;
        EXPECT_EQ(far32(X), 1600);
        EXPECT_EQ(far32(Y), 1000);
        EXPECT_EQ(far32(Z), 0);
        EXPECT_EQ(far16(0x505E), 0xCCCC);
        EXPECT_EQ(far16(DX), 0);
        EXPECT_EQ(far16(DY), 0);
        EXPECT_EQ(far16(BODY_DEPTH), 0);
        EXPECT_EQ(far8(BODY_SPRITE), 4);
        EXPECT_EQ(far8(TIPS), 6);
        EXPECT_EQ(far8(TIPS + 1), 7);
        for (int n = 0; n < 6; ++n) {
            EXPECT_EQ(far32(nx(0, n)), 1600);
            EXPECT_EQ(far32(ny(0, n)), 1015);
            EXPECT_EQ(far32(nx(1, n)), 1600 + hw);
            EXPECT_EQ(far32(ny(1, n)), 1000);
            EXPECT_EQ(far32(nz(0, n)), 0);
            EXPECT_EQ(far32(nz(1, n)), 0);
        }
        EXPECT_EQ((int16_t)far16(NODE_DEPTH), 10);
        EXPECT_EQ(row(ANGLES, 0), (std::vector<int16_t>{0, 0, 0, 0, 0}));
        EXPECT_EQ(row(ANGLES, 1), (std::vector<int16_t>{180, 180, 180, 180, 180}));
        EXPECT_EQ(row(TURNS, 0), (std::vector<int16_t>{-15, -15, 15, 15, -15}));
        EXPECT_EQ(row(TURNS, 1), (std::vector<int16_t>{15, 15, 15, -15, -15}));
        EXPECT_EQ(far16(TIMER), 0);
        EXPECT_EQ(far8(FALLING), 0xCC);
        for (uint16_t o = 0x5040; o < 0x5052; ++o) ASSERT_EQ(far8(o), 0xCC);
        for (uint16_t o = 0x5125; o < 0x5140; ++o) ASSERT_EQ(far8(o), 0xCC);
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

// ---- update --------------------------------------------------------------------------------------

// The fakes called, in order, among rand, the chain test, the craft draw and the clip.
std::vector<int> call_order() {
    // Keeps rand and the fakes this file adds, and drops the fixture's other calls, so a test can
    // name the exact sequence it expects.
    std::vector<int> v;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        const int f = g_gh_calls[i].fake;
        if (f == g_st1.rand_fake || f >= CHAIN_FAKE) v.push_back(f);
    }
    return v;
}

// With the timer at 1 each angle takes one turn of 15: 0 - 15 wraps to 344 and 180 - 15 is 165.
// The node depth rises from 10 to 20, and the first tip changes to 7 while the second keeps the 7
// from the set-up.
TEST(SequenceUpdate, FirstFightFrame) {
    world();
    put16(ST1_PROGRESS, 901);
    put8(ST1_STAGE_STATE, 0);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far16(TIMER), 1);
    EXPECT_EQ(far16(BODY_DEPTH), 8);
    EXPECT_EQ(far16(DX), 0);
    EXPECT_EQ(far16(DY), 0);
    EXPECT_EQ(row(ANGLES, 0), (std::vector<int16_t>{344, 344, 15, 15, 344}));
    EXPECT_EQ(row(ANGLES, 1), (std::vector<int16_t>{195, 195, 195, 165, 165}));
    EXPECT_EQ(row(TURNS, 0), (std::vector<int16_t>{-15, -15, 15, 15, -15}));
    EXPECT_EQ((int16_t)far16(NODE_DEPTH), 20);
    EXPECT_EQ(far8(FALLING), 1);  // timer 1: 1 mod 10 < 3
    EXPECT_EQ(far8(TIPS), 7);
    EXPECT_EQ(far8(TIPS + 1), 7);
    EXPECT_EQ(call_order(), (std::vector<int>{CHAIN_FAKE, CRAFT_FAKE, g_st1.rand_fake}));
    // Anchors from the body's corners, then one link of 25 per node.
    const int32_t ax[2] = {1620, 1580}, ay[2] = {985, 1015};
    // Half of record 3's 40 x 30 gives the anchors: chain 0 starts at 1600 + 20, 1000 - 15 and
    // chain 1 at the opposite corner.
    const int16_t angles[2][5] = {{344, 344, 15, 15, 344}, {195, 195, 195, 165, 165}};
    for (int c = 0; c < 2; ++c) {
        int32_t x = ax[c], y = ay[c], z = 0;
        EXPECT_EQ(far32(nx(c, 0)), x);
        EXPECT_EQ(far32(ny(c, 0)), y);
        for (int n = 1; n < 6; ++n) {
            const int a = angles[c][n - 1];
            // The tables are scaled by 100 and each link is cut to a whole number before it is
            // added, so the sum has to be built node by node as here. Link n uses angle n - 1
            // after its turn.
            x += far32((uint16_t)(ST1_SIN + 4 * a)) * 25 / 100;
            y += far32((uint16_t)(ST1_COS + 4 * a)) * 25 / 100;
            z += 20;
            EXPECT_EQ(far32(nx(c, n)), x) << c << n;
            EXPECT_EQ(far32(ny(c, n)), y) << c << n;
            EXPECT_EQ(far32(nz(c, n)), z) << c << n;
        }
    }
    EXPECT_EQ(far32(X), 1600);
    EXPECT_EQ(far32(Z), 8);
    EXPECT_EQ(far8(ST1_STAGE_STATE), 0);
}

// 1300 is the last progress value of the first phase. At 1301 the timer stands still, the body and
// every node go down by 10, no fake is called, and the stage state goes from 200 to 44, as 200 +
// 100 does in a byte.
TEST(SequenceUpdate, ProgressPicksThePhase) {
    world();
    put16(ST1_PROGRESS, 1300);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far16(TIMER), 1);
    EXPECT_EQ(far32(Y), 1000);
    world();
    put16(ST1_PROGRESS, 1301);
    put8(ST1_STAGE_STATE, 200);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far16(TIMER), 0);
    EXPECT_EQ(far32(Y), 1010);
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(far32(ny(0, n)), 1025);
        EXPECT_EQ(far32(ny(1, n)), 1010);
        EXPECT_EQ(far32(nx(0, n)), 1600);
    }
    EXPECT_EQ(far8(ST1_STAGE_STATE), 44);
    EXPECT_EQ(g_gh_call_count, 0);
}

TEST(SequenceUpdate, LeavingFromNineSixtyTakesOneHundredFourFrames) {
    world();
    put32(Y, 960);
    put16(ST1_PROGRESS, 1400);
    int frames = 0;
    // The limit of 200 ends the loop if Y stops moving. From 960 the way is 1040, at 10 per frame
    // 104 frames.
    while (far32(Y) < 2000 && frames < 200) {
        st1_guest_call(SEG, UPDATE);
        ++frames;
    }
    EXPECT_EQ(frames, 104);
    EXPECT_EQ(far32(Y), 2000);
}

// Timer 15: the two steering rands come before the clip cue's.
TEST(SequenceUpdate, SteeringEveryFifteenthFrame) {
    const struct {
        int32_t craft_x, craft_y;
    } kCases[] = {{1650, 900}, {1600, 1000}, {1500, 1100}};
    for (const auto &t : kCases) {
        world();
        put32(ST1_CRAFT_X, t.craft_x);
        put32(ST1_CRAFT_Y, t.craft_y);
        // The update raises the timer before it tests it, so 14 is the value that leads to frame
        // 15.
        put16(TIMER, 14);
        put16(ST1_PROGRESS, 1000);
        st1_guest_call(SEG, UPDATE);
        // The same seed as in world, so this generator repeats the guest's draws: the first is for
        // x, the second for y.
        St1Rand r{12345};
        const int mx = r.next() % 8, my = r.next() % 8;
        // Short of the craft the step is 0 to 7; level with it or past it, -7 to 0. The middle
        // case has both coordinates equal and so takes the second form. Each axis is decided by
        // itself.
        EXPECT_EQ((int16_t)far16(DX), 1600 < t.craft_x ? mx : mx - 7);
        EXPECT_EQ((int16_t)far16(DY), 1000 < t.craft_y ? my : my - 7);
        EXPECT_EQ(call_order(), (std::vector<int>{g_st1.rand_fake, g_st1.rand_fake, CHAIN_FAKE, CRAFT_FAKE,
                                                  g_st1.rand_fake}));
        EXPECT_EQ(far32(X), 1600 + (int16_t)far16(DX));
    }
}

// The steps are rand() % 8 (less 7 above the craft): drawn at and around the
// divisor and at the top of rand, on both sides of the craft.
TEST(SequenceUpdate, SteeringDrawsAtTheDivisor) {
    const uint16_t kNear[] = {0, 7, 8, 9, 32767};
    for (int n = 0; n < 5; ++n) {
        // The y draw is taken two places further on, so the two differ in every round and a swap
        // would show.
        const uint16_t vx = kNear[n], vy = kNear[(n + 2) % 5];
        for (const int32_t craft : {2000, 500}) {
            // The third answer is for the clip cue, which draws after the two steering steps.
            world({vx, vy, 0});
            put32(ST1_CRAFT_X, craft);
            put32(ST1_CRAFT_Y, craft);
            put16(TIMER, 14);
            put16(ST1_PROGRESS, 1000);
            st1_guest_call(SEG, UPDATE);
            const int below = craft > 1600 ? 0 : 7;
            EXPECT_EQ((int16_t)far16(DX), vx % 8 - below) << vx << " craft " << craft;
            EXPECT_EQ((int16_t)far16(DY), vy % 8 - below) << vy << " craft " << craft;
        }
    }
}

// At timer 20 each row moves one place to the right and its last value comes round to the front.
// The body depth is back at 0 at timer 40, and a timer that would reach 3001 goes to 1000.
TEST(SequenceUpdate, TurnRowsShiftAtTwentyAndTheTimerWraps) {
    world();
    put16(TIMER, 19);
    put16(ST1_PROGRESS, 1000);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(row(TURNS, 0), (std::vector<int16_t>{-15, -15, -15, 15, 15}));
    EXPECT_EQ(row(TURNS, 1), (std::vector<int16_t>{-15, 15, 15, 15, -15}));
    put16(TIMER, 39);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far16(BODY_DEPTH), 0);
    put16(TIMER, 3000);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far16(TIMER), 1000);
}

// The wrap is by 359 although the tables have 360 entries, so 365 becomes 6 and not 5. The last
// two links start from 0 and show the plain cases, 15 and 344.
TEST(SequenceUpdate, AnglesWrapByThreeFiftyNine) {
    world();
    put16(ANGLES, 350);       // + (-15): 335
    put16(ANGLES + 4, 350);   // + 15: 365 - 359 = 6
    put16(ANGLES + 2, 5);     // - 15: -10 + 359 = 349
    put16(ST1_PROGRESS, 1000);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(row(ANGLES, 0), (std::vector<int16_t>{335, 349, 6, 15, 344}));
}

// While the flag is clear the depth goes from 10 to 20, and the flag is set only if the new timer
// mod 10 is below 3: 1 and 10 do it, 5 does not. While it is set the depth drops by 1 per frame,
// and reaching -20 or less clears it. Rising changes the first tip to 7, falling the second.
TEST(SequenceUpdate, DepthCurlRisesAndFalls) {
    const struct {
        uint8_t falling;
        int16_t depth;
        uint16_t timer;  // before the update's increment
        int16_t depth_after;
        uint8_t falling_after;
        uint8_t tip0, tip1;
    } kCases[] = {
        {0, 10, 0, 20, 1, 7, 6},    // timer 1
        {0, 10, 4, 20, 0, 7, 6},    // timer 5
        {0, 10, 9, 20, 1, 7, 6},    // timer 10
        {1, 0, 4, -1, 1, 6, 7},
        {1, -19, 4, -20, 0, 6, 7},
        {1, -25, 4, -26, 0, 6, 7},
    };
    for (const auto &t : kCases) {
        world();
        put8(FALLING, t.falling);
        put16(NODE_DEPTH, (uint16_t)t.depth);
        put16(TIMER, t.timer);
        put8(TIPS, 6);
        put8(TIPS + 1, 6);
        put16(ST1_PROGRESS, 1000);
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ((int16_t)far16(NODE_DEPTH), t.depth_after);
        EXPECT_EQ(far8(FALLING), t.falling_after);
        EXPECT_EQ(far8(TIPS), t.tip0);
        EXPECT_EQ(far8(TIPS + 1), t.tip1);
        // The links use the new depth, so neighbouring nodes differ by the value after the step.
        EXPECT_EQ(far32(nz(0, 5)) - far32(nz(0, 4)), t.depth_after);
    }
}

// A clip table in guest memory with entries 1 and 2.
void clips() {
    const uint16_t seg = rt_seg(0x5000);
    // A far pointer to the table, whose entries are 4 bytes each: entry 1 is at 0x0104 and entry 2
    // at 0x0108.
    put16(0x3C46, 0x0100);
    put16(0x3C48, seg);
    mem_wr16(seg, 0x0104, 0x1111);
    mem_wr16(seg, 0x0106, 0x2222);
    mem_wr16(seg, 0x0108, 0x3333);
    mem_wr16(seg, 0x010A, 0x4444);
    put8(ST1_VOICE_MODE, 2);
    mem_wr16(g_st1.ds, ST1_VOICE_STATUS, 0);  // no clip playing
}

// Stands in for a clip that is still playing when the second cue looks at the status.
void start_playing(CpuContext *c) { mem_wr16(c->DS, ST1_VOICE_STATUS, 1); }

TEST(SequenceUpdate, ClipCuesWithVoiceModeTwo) {
    // Seeds whose first rand is odd and even.
    uint32_t odd = 0, even = 0;
    // Runs until it has seen a seed of each kind. A later seed may replace an earlier one, which
    // does no harm as only the parity counts.
    for (uint32_t s = 1; !odd || !even; ++s) {
        St1Rand r{s};
        (r.next() % 2 ? odd : even) = s;
    }
    const struct {
        uint32_t seed;
        uint16_t timer;  // before the increment
        uint8_t mode;
        uint16_t status;
        bool first_plays;
        std::vector<uint16_t> clips;
    } kCases[] = {
        {odd, 1, 2, 0, false, {0x1111, 0x3333}},  // timer 2: both
        {odd, 0, 2, 0, false, {0x1111}},          // timer 1: only the first
        {even, 1, 2, 0, false, {0x3333}},
        {even, 0, 2, 0, false, {}},
        {odd, 1, 1, 0, false, {}},
        {odd, 1, 2, 1, false, {}},
        {odd, 1, 2, 0, true, {0x1111}},           // the first starts playing: no second
    };
    for (const auto &t : kCases) {
        world();
        clips();
        // The seed, mode, status and clip action all have to be set after world and clips, which
        // write their own values to them.
        g_rand_state = t.seed;
        put8(ST1_VOICE_MODE, t.mode);
        mem_wr16(g_st1.ds, ST1_VOICE_STATUS, t.status);
        g_clip_action = t.first_plays ? start_playing : nullptr;
        put16(TIMER, t.timer);
        put16(ST1_PROGRESS, 1000);
        st1_guest_call(SEG, UPDATE);
        std::vector<uint16_t> played;
        for (const GhCall *call : st1_fake_calls(CLIP_FAKE)) {
            played.push_back(gh_arg(*call, 0));
            // The clip gets both words of one table entry, so the second argument has to belong to
            // the first.
            EXPECT_EQ(gh_arg(*call, 1), gh_arg(*call, 0) == 0x1111 ? 0x2222 : 0x4444);
        }
        EXPECT_EQ(played, t.clips) << t.seed << " timer " << t.timer;
    }
}

// The first cue plays on an odd rand() % 2: drawn at and around the divisor
// and at the top of rand (timer 1, so the second cue stays silent).
TEST(SequenceUpdate, ClipCueDrawsAtTheDivisor) {
    for (uint16_t v : {0, 1, 2, 3, 32767}) {
        world({v});
        clips();
        put16(TIMER, 0);
        put16(ST1_PROGRESS, 1000);
        st1_guest_call(SEG, UPDATE);
        // One odd draw gives one call and an even one gives none, so the remainder is itself the
        // expected count.
        EXPECT_EQ(st1_fake_count(CLIP_FAKE), v % 2) << v;
    }
}

// A step that would leave the box ends at its edge: 1700 + 3 stays 1700 and 1050 + 2 stays 1050.
// Inside it the step counts in full, and 962 - 2 = 960 is still allowed.
TEST(SequenceUpdate, BodyStaysInItsBox) {
    const struct {
        int32_t x, y;
        int16_t dx, dy;
        int32_t x_after, y_after;
    } kCases[] = {
        {1700, 1000, 3, 0, 1700, 1000}, {1698, 1000, 1, 0, 1699, 1000}, {1500, 1000, 0, 0, 1500, 1000},
        {1502, 1000, -1, 0, 1501, 1000}, {1600, 1050, 0, 2, 1600, 1050}, {1600, 962, 0, -2, 1600, 960},
    };
    for (const auto &t : kCases) {
        world();
        put32(X, t.x);
        put32(Y, t.y);
        put16(DX, (uint16_t)t.dx);
        put16(DY, (uint16_t)t.dy);
        put16(ST1_PROGRESS, 1000);
        // The timer becomes 2, well away from a steering frame, which would replace the DX and DY
        // set above.
        put16(TIMER, 1);
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ(far32(X), t.x_after);
        EXPECT_EQ(far32(Y), t.y_after);
    }
}

// ---- drawing -------------------------------------------------------------------------------------

TEST(SequenceDraw, ThirteenSpritesInOrder) {
    // Just after the set-up every z is 0, so all parts shrink to 1 x 1 at the centre, although
    // their positions differ. The order is the body, nodes 0 to 4 of each chain with record 5,
    // then the two tips with the records named in TIPS.
    world();
    put_sprite(4, 40, 30);
    put_sprite(6, 8, 8);
    put_sprite(7, 8, 8);
    st1_guest_call(SEG, DRAW, {0});
    std::vector<St1Blit> want;
    want.push_back({161, 101, 1, 1, st1_sprite(4)});
    for (int i = 0; i < 10; ++i) want.push_back({161, 101, 1, 1, st1_sprite(5)});
    want.push_back({161, 101, 1, 1, st1_sprite(6)});
    want.push_back({161, 101, 1, 1, st1_sprite(7)});
    EXPECT_EQ(st1_blits(), want);
}

// The results fit (x - 1600) * z / 500 + 161, the same with 1000 and 101 for y, and size * z / 500
// + 1. The body gives 50 * 500 / 500 + 161 = 211. At z 499 an offset of -1 is cut to 0. The tip
// has z -500, which turns its offset of 1000 into -1000 and its width of 10 into -9.
TEST(SequenceDraw, ProjectsEachPart) {
    world();
    put_sprite(4, 40, 30);
    put32(X, 1650);
    put32(Y, 980);
    put32(Z, 500);
    put32(nx(0, 2), 1599);
    put32(ny(0, 2), 1001);
    put32(nz(0, 2), 499);
    put32(nx(1, 4), 1599);
    put32(ny(1, 4), 999);
    put32(nz(1, 4), 500);
    put8(TIPS + 1, 7);
    put_sprite(7, 10, 6);
    put32(nx(1, 5), 2600);
    put32(ny(1, 5), 0);
    put32(nz(1, 5), -500);
    st1_guest_call(SEG, DRAW, {0});
    const std::vector<St1Blit> b = st1_blits();
    ASSERT_EQ(b.size(), 13u);
    EXPECT_EQ(b[0], (St1Blit{211, 81, 41, 31, st1_sprite(4)}));
    // Entry 3 is node 2 of chain 0, entry 10 node 4 of chain 1, and entry 12 the last node of
    // chain 1.
    EXPECT_EQ(b[3], (St1Blit{161, 101, 50, 10, st1_sprite(5)}));  // truncation toward zero
    EXPECT_EQ(b[10], (St1Blit{160, 100, 51, 11, st1_sprite(5)}));
    EXPECT_EQ(b[12], (St1Blit{-839, 1101, (uint16_t)-9, (uint16_t)-5, st1_sprite(7)}));
}


// ---- each DGROUP word on a paragraph of its own ------------------------------------------------

namespace words {

// The words the update loads: the progress counter, the body, the craft, the
// timer, the sine and cosine tables, the voice mode, the clip table, the
// stage state and the depth curl.
enum : uint16_t {
    // Offsets of the words in DGROUP, each holding a segment. W_BODY and W_CURL serve several
    // variables, so these have to move together.
    W_PROGRESS = 0x0EAA, W_BODY = 0x0EAE, W_CRAFT = 0x0EB0, W_TIMER = 0x0EB2, W_SIN = 0x0EB4, W_COS = 0x0EB6,
    W_VOICE = 0x0EB8, W_CLIPS = 0x0EBA, W_STATE = 0x0EBC, W_CURL = 0x0EBE,
};
// The body has two entries because the unused word at 0x505E lies between them: X, Y and Z in the
// first; DX, DY and the body depth in the second.
const std::vector<St1Var> kVars = {
    {W_PROGRESS, ST1_PROGRESS, 2}, {W_BODY, X, 12},          {W_BODY, DX, 6},
    {W_CRAFT, ST1_CRAFT_X, 8},     {W_TIMER, TIMER, 2},      {W_SIN, ST1_SIN, 360 * 4},
    {W_COS, ST1_COS, 360 * 4},     {W_VOICE, ST1_VOICE_MODE, 1}, {W_CLIPS, 0x3C46, 4},
    {W_STATE, ST1_STAGE_STATE, 1}, {W_CURL, FALLING, 1},     {W_CURL, NODE_DEPTH, 2},
    {W_CURL, TIPS, 2},
};
// What the update reads through the far data's own paragraph: the nodes, the
// link angles and turns, the sprite records.
const std::pair<uint16_t, uint16_t> kFar[] = {{NODE_X, NODE_DEPTH - NODE_X}, {ANGLES, TIMER - ANGLES},
                                              {ST1_SPRITES, 200 * ST1_SPRITE_SIZE}};

// What one update leaves behind. Two runs are equal only if both the variables and the clip
// arguments match.
struct Outcome {
    std::vector<uint8_t> block;  // the sequence's variables, the stage state and the progress
    std::vector<uint16_t> clips;
    bool operator==(const Outcome &o) const { return block == o.block && clips == o.clips; }
};

// `timer` is the value before the increment, and `craft` is used for both x and y.
struct Frame {
    const char *what;
    uint16_t progress, timer;
    uint8_t falling;
    int32_t craft;
};
const Frame kFrames[] = {
    {"steering, rising, the first clip cue", 1000, 14, 0, 2000},
    {"steering the other way, falling to its end", 1000, 29, 1, 500},
    {"turn rows shift, both clip cues", 1000, 19, 0, 1650},
    {"leaving", 1301, 5, 0, 1650},
};

Outcome frame(const Frame &t, bool spread) {
    // The answers serve every frame: a steering frame takes 9 and 30 for its steps (1 and 6 before
    // any -7) and 1 for the clip cue; a frame without steering takes 9 for the cue. Both are odd,
    // so the first clip plays.
    world({9, 30, 1, 0});
    clips();
    put16(ST1_PROGRESS, t.progress);
    put16(TIMER, t.timer);
    put8(FALLING, t.falling);
    put16(NODE_DEPTH, t.falling ? 0xFFED : 10);  // falling from -19: the flag clears
    put8(TIPS, 6);
    put8(TIPS + 1, 6);
    put32(ST1_CRAFT_X, t.craft);
    put32(ST1_CRAFT_Y, t.craft);
    put8(ST1_STAGE_STATE, 0x22);
    if (spread) {
        st1_spread_vars(&g_st1.c, kVars);
        // The complement differs from the true byte in every bit, so a node, angle or sprite read
        // through one of the words can't give the right result by chance. This has to come after
        // the spreading, which gives the words the segments read here.
        for (const auto &[off, len] : kFar)
            for (uint16_t i = 0; i < len; ++i) {
                const uint16_t at = (uint16_t)(off + i);
                for (const St1Var &v : kVars) mem_wr8(mem_rd16(g_st1.ds, v.word), at, (uint8_t)~far8(at));
            }
        // The timer's decoy two ahead: its parity differs from the incremented
        // timer's, so the second clip cue shows a read through another word.
        mem_wr16(g_st1.fs, TIMER, (uint16_t)(t.timer + 2));
        // The timer's own word is left out because its paragraph holds the real value.
        for (const St1Var &v : kVars)
            if (v.word != W_TIMER) mem_wr16(mem_rd16(g_st1.ds, v.word), TIMER, (uint16_t)(t.timer + 2));
    }
    st1_guest_call(SEG, UPDATE);
    // Gathering has to come before the outcome is taken, since far8 reads the far data's own
    // paragraph.
    if (spread) st1_gather_vars(&g_st1.c, kVars);
    Outcome o;
    // The range takes in the falling flag, the last byte of the block.
    for (uint16_t a = X; a < FALLING + 1; ++a) o.block.push_back(far8(a));
    o.block.push_back(far8(ST1_STAGE_STATE));
    o.block.push_back(far8(ST1_PROGRESS));
    for (const GhCall *call : st1_fake_calls(CLIP_FAKE)) {
        o.clips.push_back(gh_arg(*call, 0));
        o.clips.push_back(gh_arg(*call, 1));
    }
    return o;
}

// Each frame, run with every word on a paragraph of its own and decoys behind
// the others, leaves what it leaves with every word on the far data's paragraph.
TEST(SequenceWords, UpdateReachesEachVariableThroughItsWord) {
    for (const Frame &t : kFrames) {
        SCOPED_TRACE(t.what);
        // Each run starts from a new world, so the second owes nothing to what the first left in
        // memory.
        const Outcome one = frame(t, false), spread = frame(t, true);
        EXPECT_TRUE(spread == one);
        EXPECT_EQ(spread.clips, one.clips);
    }
    // The frames reach what they are named for.
    EXPECT_EQ(frame(kFrames[0], false).clips, (std::vector<uint16_t>{0x1111, 0x2222}));
    // Timer 20 is even, so the second clip joins the first. In the first frame the timer is 15 and
    // only one plays.
    EXPECT_EQ(frame(kFrames[2], false).clips, (std::vector<uint16_t>{0x1111, 0x2222, 0x3333, 0x4444}));
    const std::vector<uint8_t> left = frame(kFrames[3], false).block;
    // The progress byte is pushed last, so the stage state is the last but one.
    EXPECT_NE(left[left.size() - 2], 0x22);  // the stage state, set by the leaving phase
}

}  // namespace words

}  // namespace
