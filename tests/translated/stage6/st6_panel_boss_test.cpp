// The sixth stage's main: the status panel's draws, and the stage logic step
// with the boss display, its hit reward and blink.
#include "tests/translated/stage6/st6_world.h"

using namespace st6w;

namespace {

// ---- status panel -----------------------------------------------------------

struct PanelCase {
    // The name goes to SCOPED_TRACE, so a failing row is known by its state rather than its index.
    const char *name;
    uint8_t weapons[3], selected, counter;
    // Signed, because rows plant -1 for the shield and the shot level and expect no cells and no
    // pips.
    int16_t shield, lives, shot;
    uint32_t score;
    std::vector<Draw> want;  // panel, shield and digit draws in order
};

// P, S and D build an expected corner draw from one bank each. Mirror and colour stay 0, which is
// also the colour draw_of gives for the entries without a colour argument.
Draw P(int item, int16_t x, int16_t y) { return {PANEL, item, x, y, 0, 0}; }
Draw S(int item, int16_t x, int16_t y) { return {SHIELD, item, x, y, 0, 0}; }
Draw D(int item, int16_t x, int16_t y) { return {DIGITS, item, x, y, 0, 0}; }

// The draws after the weapons: shield cells and frame, lives, pips, score.
std::vector<Draw> tail(std::vector<Draw> cells, std::vector<Draw> pips, std::vector<Draw> digits, int lives_item) {
    // The lives digit is one more than the variable: lives 2 expects digit item 3, lives 0 expects
    // item 1. Score digits have no such offset.
    std::vector<Draw> v = cells;
    v.push_back(S(0, 1, 170));
    v.push_back(P(11, 290, 180));
    v.push_back(D(lives_item, 310, 182));
    v.insert(v.end(), pips.begin(), pips.end());
    v.insert(v.end(), digits.begin(), digits.end());
    return v;
}

// Takes the first list by value, so the shared constants below can be passed in without being
// changed.
std::vector<Draw> cat(std::vector<Draw> a, const std::vector<Draw> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Draw> kNoCells = {};
// Cell n uses shield item n + 1 and runs anticlockwise from the top left. Shield 2 therefore shows
// the two left cells, the first entries of this list.
const std::vector<Draw> kFourCells = {S(1, 0, 170), S(2, 0, 185), S(3, 15, 185), S(4, 15, 170)};
// Shot level 0 already shows one pip, and level n shows n + 1. They stand 7 apart, the pip width
// banks() plants, so level 2 gives x 240, 247 and 254.
const std::vector<Draw> kOnePip = {P(10, 240, 8)};
// A score of 0 still draws one digit.
const std::vector<Draw> kZero = {D(0, 60, 4)};

TEST(St6StatusPanel, DrawTable) {
    // Weapon i has its box (item 12) at x 115 + 18 * i and its icon (item 2 + i) 3 right and 2
    // below it. The selected weapon keeps its box, but its icon appears in the counter 4 row and
    // not in the rows for 2, 3 and 6. Score digits run from the units at x 60 leftwards in steps
    // of 6. For 6553600 the first quotient is 655360, 0xA0000, whose low word is 0, so a loop that
    // tested only the low word would stop after one digit.
    const std::vector<PanelCase> cases = {
        {"no weapon", {0, 0, 0}, 0, 0, 0, 2, 0, 0, cat({P(0, 110, 0)}, tail(kNoCells, kOnePip, kZero, 3))},
        {"weapons 0 and 2, 2 selected, counter 3",
         {1, 0, 1}, 2, 3, 0, 2, 0, 0,
         cat({P(0, 110, 0), P(12, 115, 4), P(2, 118, 6), P(12, 151, 4)}, tail(kNoCells, kOnePip, kZero, 3))},
        {"weapons 0 and 2, 2 selected, counter 4",
         {1, 0, 1}, 2, 4, 0, 2, 0, 0,
         cat({P(0, 110, 0), P(12, 115, 4), P(2, 118, 6), P(12, 151, 4), P(4, 154, 6)},
             tail(kNoCells, kOnePip, kZero, 3))},
        {"weapons 0 and 2, 2 selected, counter 2", {1, 0, 1}, 2, 2, 0, 2, 0, 0,
         cat({P(0, 110, 0), P(12, 115, 4), P(2, 118, 6), P(12, 151, 4)}, tail(kNoCells, kOnePip, kZero, 3))},
        {"weapon 0 selected, counter 6", {1, 0, 0}, 0, 6, 0, 2, 0, 0,
         cat({P(0, 110, 0), P(12, 115, 4)}, tail(kNoCells, kOnePip, kZero, 3))},
        {"weapon 1 not selected", {0, 1, 0}, 0, 1, 0, 2, 0, 0,
         cat({P(0, 110, 0), P(12, 133, 4), P(3, 136, 6)}, tail(kNoCells, kOnePip, kZero, 3))},
        {"shield 4", {0, 0, 0}, 0, 0, 4, 2, 0, 0, cat({P(0, 110, 0)}, tail(kFourCells, kOnePip, kZero, 3))},
        {"shield 7 stops at the table's four cells", {0, 0, 0}, 0, 0, 7, 2, 0, 0,
         cat({P(0, 110, 0)}, tail(kFourCells, kOnePip, kZero, 3))},
        {"shield 2", {0, 0, 0}, 0, 0, 2, 2, 0, 0,
         cat({P(0, 110, 0)}, tail({S(1, 0, 170), S(2, 0, 185)}, kOnePip, kZero, 3))},
        {"shield -1", {0, 0, 0}, 0, 0, -1, 2, 0, 0, cat({P(0, 110, 0)}, tail(kNoCells, kOnePip, kZero, 3))},
        {"lives 0, shot level 2", {0, 0, 0}, 0, 0, 0, 0, 2, 0,
         cat({P(0, 110, 0)}, tail(kNoCells, {P(10, 240, 8), P(10, 247, 8), P(10, 254, 8)}, kZero, 1))},
        {"shot level -1 shows no pip", {0, 0, 0}, 0, 0, 0, 2, -1, 0,
         cat({P(0, 110, 0)}, tail(kNoCells, {}, kZero, 3))},
        {"score 1205", {0, 0, 0}, 0, 0, 0, 2, 0, 1205,
         cat({P(0, 110, 0)}, tail(kNoCells, kOnePip, {D(5, 60, 4), D(0, 54, 4), D(2, 48, 4), D(1, 42, 4)}, 3))},
        {"score 70000 through the high word", {0, 0, 0}, 0, 0, 0, 2, 0, 70000,
         cat({P(0, 110, 0)},
             tail(kNoCells, kOnePip, {D(0, 60, 4), D(0, 54, 4), D(0, 48, 4), D(0, 42, 4), D(7, 36, 4)}, 3))},
        {"score 6553600: a quotient with a low word of 0", {0, 0, 0}, 0, 0, 0, 2, 0, 6553600,
         cat({P(0, 110, 0)}, tail(kNoCells, kOnePip,
                                  {D(0, 60, 4), D(0, 54, 4), D(6, 48, 4), D(3, 42, 4), D(5, 36, 4), D(5, 30, 4),
                                   D(6, 24, 4)},
                                  3))},
    };
    // The setup knob is a plain function pointer, so its lambda can't capture the loop variable.
    // It reaches the row through this static, which must be set before run().
    static const PanelCase *s_case;
    for (const PanelCase &k : cases) {
        SCOPED_TRACE(k.name);
        s_case = &k;
        MainRun r;
        r.setup = [](CpuContext *) {
            const PanelCase &k = *s_case;
            for (int i = 0; i < 3; ++i) set_far8((uint16_t)(F_WEAPONS + i), k.weapons[i]);
            set_far8(F_SELECTED, k.selected);
            set_far8(F_COUNTER, k.counter);
            // Setup runs after run() has planted a shield of 4, so rows without a shield depend on
            // this write as well.
            set_far16(F_SHIELD, (uint16_t)k.shield);
            set_far16(F_LIVES, (uint16_t)k.lives);
            set_far16(F_SHOT, (uint16_t)k.shot);
            set_far16(F_SCORE, (uint16_t)k.score);
            set_far16(F_SCORE + 2, (uint16_t)(k.score >> 16));
        };
        ASSERT_EQ(run(r), RAN_TO_STOP);
        // One query over three banks keeps the call order between them, while craft and boss draws
        // through the same entry are left out.
        EXPECT_EQ(draws(CORNER, 0, {PANEL, SHIELD, DIGITS}), k.want);
        // The score itself is only read.
        EXPECT_EQ((uint32_t)far16(F_SCORE) | (uint32_t)far16(F_SCORE + 2) << 16, k.score);
    }
}

// The score's digits go through the C library's 32-bit remainder, product
// and quotient, each removing its own arguments.
TEST(St6StatusPanel, ScoreDigitsThroughTheLongRoutines) {
    MainRun r;
    // The low word is enough, since run() has zeroed the whole score.
    r.setup = [](CpuContext *) { set_far16(F_SCORE, 1205); };
    ASSERT_EQ(run(r), RAN_TO_STOP);
    // One call per digit: 1205, 120, 12, 1. The quotient 0 of the last division ends the loop.
    EXPECT_EQ(calls_to(C_LREM, 0).size(), 4u);
    EXPECT_EQ(calls_to(C_LMUL, 0).size(), 4u);
    const std::vector<Call> divs = calls_to(C_LDIV, 0);
    ASSERT_EQ(divs.size(), 4u);
    const uint16_t dividends[4] = {1205, 120, 12, 1};
    for (int i = 0; i < 4; ++i) {
        // Arguments are dividend low and high word, then divisor low and high word.
        EXPECT_EQ(divs[i].arg(0), dividends[i]);
        EXPECT_EQ(divs[i].arg(1), 0);
        EXPECT_EQ(divs[i].arg(2), 10);
        EXPECT_EQ(divs[i].arg(3), 0);
    }
}

// ---- stage logic step and boss display ------------------------------------------

struct EntryCase {
    uint8_t phase;
    int16_t approach;
    bool runs;
};

TEST(St6BossStep, EntryByPhase) {
    // In phase 4 the step waits for an approach of 114. The 0x8000 row is -32768 and must not run,
    // which an unsigned comparison would get wrong.
    std::vector<EntryCase> cases = {{2, 0, true},     {3, 0, true},     {12, 0, true},
                                    {4, 113, false},  {4, 114, true},   {4, (int16_t)0x8000, false},
                                    {4, 200, true}};
    for (uint8_t p : {0, 1, 5, 6, 7, 8, 9, 10, 11, 13, 100, 255}) cases.push_back({p, 0, false});
    static const EntryCase *s_case;
    for (const EntryCase &k : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)k.phase << " approach " << k.approach);
        s_case = &k;
        MainRun r;
        r.setup = [](CpuContext *) {
            set_far8(F_PHASE, s_case->phase);
            set_ds16(D_APPROACH, (uint16_t)s_case->approach);
        };
        // The frame end would act on phases 3, 4, 11 and 12; the test looks at the step only.
        r.on_call = [](CpuContext *, const Call &c) {
            // The call is already recorded when this hook runs, and everything the step does comes
            // earlier in the frame. Jumping out with the normal stop code lets the same assertion
            // on run() hold.
            if (c.at == EXPLOSIONS_DRAW) longjmp(*rt_trap, RAN_TO_STOP);
        };
        ASSERT_EQ(run(r), RAN_TO_STOP);
        EXPECT_EQ(calls_to(STAGE_LOGIC).size(), k.runs ? 1u : 0u);
        // Ten corner parts and two centred ones, or nothing at all.
        EXPECT_EQ(draws(CORNER, 0, {BOSS}).size() + draws(CENTRED, 0, {BOSS}).size(), k.runs ? 12u : 0u);
    }
}

// The boss part table, at X = 100, Y = 50 and side parts of their own.
void boss_positions(CpuContext *) {
    // Phase 2 runs the step whatever the approach is.
    set_far8(F_PHASE, 2);
    set_far16(0x09F7, 100);
    set_far16(0x09F9, 50);
    const uint16_t xs[8] = {10, 20, 30, 40, 200, 210, 220, 230};  // +09FB .. +0A09
    // Distinct values show which table entry each part took. The expected left parts lie 15 left
    // of the first four (10 gives -5, 40 gives 25), and the right parts use the last four
    // unchanged.
    for (int i = 0; i < 8; ++i) set_far16((uint16_t)(0x09FB + 2 * i), xs[i]);
    const uint16_t ys[5] = {61, 62, 63, 64, 65};  // +0A0B .. +0A13
    for (int i = 0; i < 5; ++i) set_far16((uint16_t)(0x0A0B + 2 * i), ys[i]);
    set_far16(F_COLOUR, 0x1234);
}

// Listed in the order of a plain frame: ten corner draws, then the two centred halves of item 0,
// the second mirrored and 91 to the right. The hit test picks from this table by index, so
// reordering it breaks that test too.
const Draw kParts[12] = {
    {BOSS, 1, 80, 59, 0, 0},  {BOSS, 1, 187, 59, 0, 0}, {BOSS, 1, 5, 62, 0, 0},   {BOSS, 1, 25, 64, 0, 0},
    {BOSS, 1, 15, 63, 0, 0},  {BOSS, 2, -5, 61, 0, 0},  {BOSS, 1, 210, 62, 0, 0}, {BOSS, 1, 230, 64, 0, 0},
    {BOSS, 1, 220, 63, 0, 0}, {BOSS, 2, 200, 65, 0, 0}, {BOSS, 0, 100, 50, 0, 0}, {BOSS, 0, 191, 50, 1, 0},
};

TEST(St6BossStep, PlainFrameDrawsTheTwelveParts) {
    MainRun r;
    r.setup = boss_positions;
    ASSERT_EQ(run(r), RAN_TO_STOP);
    std::vector<Draw> corner(kParts, kParts + 10), centred(kParts + 10, kParts + 12);
    EXPECT_EQ(draws(CORNER, 0, {BOSS}), corner);
    EXPECT_EQ(draws(CENTRED, 0, {BOSS}), centred);
    // The centred body halves come last.
    std::vector<At> order;
    // draws() filters by entry point, so the two lists above can't show how corner and centred
    // draws interleave; this walk over the frame's calls does.
    for (const Call &k : frame_calls(0))
        if ((k.at == CORNER || k.at == CENTRED) && k.arg(3) == BOSS) order.push_back(k.at);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.back(), CENTRED);
    EXPECT_EQ(order[order.size() - 2], CENTRED);
    EXPECT_EQ(far16(F_SCORE), 0);
}

struct HitCase {
    uint8_t flag;
    uint32_t ticks;
    uint16_t rand;
    uint32_t score, want_score;
    bool drawn;
};

TEST(St6BossStep, HitFrameRewardAndBlink) {
    // In the last row 32767 mod 401 is 286, so the reward is 486 and 0xFFFF becomes 0x101E5.
    const HitCase cases[] = {
        {1, 1, 0, 0, 200, true},                   // 0 mod 401 + 200
        {201, 3, 400, 1000, 1600, true},           // 201 acts as 1; 400 mod 401 + 200
        {1, 2, 401, 0xFFFF0000u + 0xFF00u, 0xFFFFFF00u + 200, false},  // even tick: nothing drawn
        {1, 0x10001, 32767, 0x0000FFFFu, 0x0000FFFFu + 32767 % 401 + 200, true},  // carry into the high word
    };
    static const HitCase *s_case;
    for (const HitCase &k : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << (int)k.flag << " ticks " << k.ticks);
        s_case = &k;
        MainRun r;
        // The leading 0 is used up by the decoration chance and spawns nothing, which leaves the
        // row's value for the reward.
        r.rands = {0, k.rand};  // the decoration chance draws first
        r.setup = [](CpuContext *c) {
            boss_positions(c);
            set_far16(F_SCORE, (uint16_t)s_case->score);
            set_far16(F_SCORE + 2, (uint16_t)(s_case->score >> 16));
            mem_wr16(ds(), D_TICKS, (uint16_t)s_case->ticks);
            mem_wr16(ds(), D_TICKS + 2, (uint16_t)(s_case->ticks >> 16));
        };
        r.on_call = [](CpuContext *, const Call &c) {
            // The hook stands in for the stage logic reporting a hit: main finds the flag set when
            // the call returns.
            if (c.at == STAGE_LOGIC) set_far8(F_HIT_FLAG, s_case->flag);
        };
        ASSERT_EQ(run(r), RAN_TO_STOP);
        EXPECT_EQ((uint32_t)far16(F_SCORE) | (uint32_t)far16(F_SCORE + 2) << 16, k.want_score);
        EXPECT_EQ(far8(F_HIT_FLAG), 0);
        // A hit frame must not fall back to the normal draws, not even on the even tick where
        // nothing is shown.
        EXPECT_TRUE(draws(CORNER, 0, {BOSS}).empty());
        EXPECT_TRUE(draws(CENTRED, 0, {BOSS}).empty());
        const std::vector<Call> ulrem = calls_to(C_ULREM, 0);
        ASSERT_FALSE(ulrem.empty());
        // The last unsigned remainder of the frame takes the full 32-bit tick count, low word
        // first.
        EXPECT_EQ(ulrem.back().arg(0), (uint16_t)k.ticks);
        EXPECT_EQ(ulrem.back().arg(1), (uint16_t)(k.ticks >> 16));
        std::vector<Draw> seen;
        for (const Call &c : frame_calls(0)) {
            if (c.at == CORNER_ONE || c.at == CENTRED_ONE) {
                Draw d = draw_of(c, true);
                EXPECT_EQ(d.colour, 0x1234);
                // The colour is checked above and then cleared, so that the draw compares equal to
                // the kParts entry, which has colour 0.
                d.colour = 0;
                seen.push_back(d);
                EXPECT_EQ(c.at == CENTRED_ONE, d.item == 0);
            }
        }
        std::vector<Draw> want;
        if (k.drawn)
            for (int i : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9}) want.push_back(kParts[i]);
        EXPECT_EQ(seen, want);
    }
}

}  // namespace
