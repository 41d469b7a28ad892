// The first stage's spiral particle field: set-up and respawn in their rand
// order, the steering, the turn and the respawn of the update, and the
// drawing's passes, spread, picture choice and respawn off the screen.
#include <gtest/gtest.h>

#include "tests/translated/stage1/st1_world.h"

namespace {

// Calls the set-up, respawn, update and draw routines of segment 0x0891 on a field of twenty
// particles and checks the records or the logged calls. world resets everything and gives each
// particle and input a neutral value, so a test must change its own values after it. call or draw
// then runs the routine, with the variables spread first and gathered afterwards when g_spread is
// set. The respawn is faked for update and drawing, where only the call matters, and real where
// its results are checked.
CpuContext g_c;
// The fakes' numbers in the call log. g_respawn is -1 while the real respawn runs.
int g_respawn, g_pad, g_blit;

// Every case runs twice: with every DGROUP word on the far data's paragraph
// (the pad-enable word on DGROUP's), and with each word on a paragraph of its
// own and decoys of every variable behind the other words.
bool g_spread;
// The trailing true marks the one variable that lives in DGROUP: world writes it through DS, the
// others through st1_fs().
const std::vector<St1Var> kVars = {
    {0x0E96, ST1_SINE, 360 * 4},        {0x0E98, ST1_COSINE, 360 * 4},
    {0x0E9A, ST1_PARTICLES, 20 * 12},   {0x0E9C, ST1_PAD_ENABLE, 1, true},
    {0x0E9E, ST1_INPUT, 2},             {0x0EA0, ST1_PICTURES, 200 * ST1_PICTURE_SIZE},
    {0x0EA2, ST1_FRAME, 2},
};

void call(uint16_t off, std::initializer_list<uint16_t> args = {}) {
    if (g_spread) st1_spread_vars(&g_c, kVars);
    st1_call(&g_c, 0x0891, off, args);
    if (g_spread) st1_gather_vars(&g_c, kVars);
}

class St1Particles : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { g_spread = GetParam(); }
};
// Adds nothing to its base. It gives the drawing tests a suite of their own, which then needs its
// own instantiation at the end.
class St1ParticleDraw : public St1Particles {};
std::string words_name(const ::testing::TestParamInfo<bool> &i) { return i.param ? "ParagraphPerWord" : "OneParagraph"; }

// A record is 12 bytes: 32-bit x at 0, y at 4 and z at 8. Particle 7's z is at ST1_PARTICLES + 92.
uint16_t particle(int i, int field) { return (uint16_t)(ST1_PARTICLES + 12 * i + field); }

void world(bool fake_respawn, int32_t sine = 0, int32_t cosine = 100) {
    gh_reset(&g_c);
    g_respawn = fake_respawn ? gh_fake(0x0891, 0x0118, "respawn", GH_RET_FAR) : -1;
    g_pad = gh_fake(0x07C4, 0x06B2, "pad", GH_RET_FAR);
    g_blit = gh_fake(0x05FC, 0x0048, "scaled blit", GH_RET_FAR);
    st1_register(&g_c, {0x0E96, 0x0E98, 0x0E9A, 0x0E9E, 0x0EA0, 0x0EA2}, {0x0E9C});
    // Only entry 10 of each table is filled (40 / 4), the one the update's turn uses. Sine 0 with
    // cosine 100 leaves a position as it was, since the tables are scaled by 100.
    st1_wr32((uint16_t)(ST1_SINE + 40), sine);
    st1_wr32((uint16_t)(ST1_COSINE + 40), cosine);
    for (int i = 0; i < 20; ++i) {
        // (1600, 1000) is the centre of the turn, so a particle left here is not moved by it.
        st1_wr32(particle(i, 0), 1600);
        st1_wr32(particle(i, 4), 1000);
        st1_wr32(particle(i, 8), 5000);  // pass 1's, but far off the screen once drawn
    }
    mem_wr16(st1_fs(), ST1_INPUT, 0);  // no steering
    mem_wr8(g_c.DS, ST1_PAD_ENABLE, 0);
}

TEST_P(St1Particles, SetUpConsumesRandInOrderXYZ) {
    world(false);
    call(0x01AE);
    const std::vector<uint16_t> r = st1_rand_values(60);
    EXPECT_EQ(st1_count(g_st1_shims.rand), 60);
    // Three draws per particle, in the order x, y, z: particle 2 takes values 6, 7 and 8. The
    // ranges are 700 to 2500, 700 to 1300 and 1 to 800.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(st1_rd32(particle(i, 0)), r[3 * i] % 1801 + 700);
        EXPECT_EQ(st1_rd32(particle(i, 4)), r[3 * i + 1] % 601 + 700);
        EXPECT_EQ(st1_rd32(particle(i, 8)), r[3 * i + 2] % 800 + 1);
    }
}

TEST_P(St1Particles, RespawnSetsZToOne) {
    world(false);
    call(0x0118, {7});
    const std::vector<uint16_t> r = st1_rand_values(2);
    EXPECT_EQ(st1_rd32(particle(7, 0)), r[0] % 1801 + 700);
    EXPECT_EQ(st1_rd32(particle(7, 4)), r[1] % 601 + 700);
    EXPECT_EQ(st1_rd32(particle(7, 8)), 1);
    // The neighbour keeps the z from world, so the index argument picks a single record.
    EXPECT_EQ(st1_rd32(particle(6, 8)), 5000);
}

// The draws at and around each divisor and at the top of rand: x is
// rand() % 1801 + 700, y rand() % 601 + 700, the set-up's z rand() % 800 + 1.
const uint16_t kNearX[] = {0, 1800, 1801, 1802, 32767};
// A draw equal to the divisor falls back to the lowest value: 600 gives 1300, 601 gives 700, 602
// gives 701, and 32767 gives 313 + 700 = 1013.
const uint16_t kNearY[] = {0, 600, 601, 602, 32767};
const uint16_t kNearZ[] = {0, 799, 800, 801, 32767};

TEST_P(St1Particles, RespawnDrawsAtTheDivisors) {
    for (int n = 0; n < 5; ++n) {
        g_st1_rand_script = {kNearX[n], kNearY[n]};
        world(false);
        call(0x0118, {3});
        EXPECT_EQ(st1_rd32(particle(3, 0)), kNearX[n] % 1801 + 700) << kNearX[n];
        EXPECT_EQ(st1_rd32(particle(3, 4)), kNearY[n] % 601 + 700) << kNearY[n];
    }
}

TEST_P(St1Particles, SetUpDrawsAtTheDivisors) {
    std::vector<uint16_t> script;
    // The three lists are read one step apart, so a particle's draws come from different places:
    // particle 0 gets 0, 600 and 800. Drawing in another order would then show.
    for (int i = 0; i < 20; ++i) {
        script.push_back(kNearX[i % 5]);
        script.push_back(kNearY[(i + 1) % 5]);
        script.push_back(kNearZ[(i + 2) % 5]);
    }
    g_st1_rand_script = script;
    world(false);
    call(0x01AE);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(st1_rd32(particle(i, 0)), script[3 * i] % 1801 + 700);
        EXPECT_EQ(st1_rd32(particle(i, 4)), script[3 * i + 1] % 601 + 700);
        EXPECT_EQ(st1_rd32(particle(i, 8)), script[3 * i + 2] % 800 + 1);
    }
}

struct SteerCase {
    uint16_t input;
    int32_t x, y, want_x, want_y;
};
// Bit 0x02 takes 7 off x while it is above 1480, otherwise x becomes 1480, even from 900. The
// limit is tested before the step, so 1481 goes to 1474. Bit 0x01 mirrors this with 1710. For y,
// 0x08 lowers it while above 920 and 0x04 raises it. When both bits of a pair are set, the
// lowering one wins.
const SteerCase kSteer[] = {
    {0x02, 1481, 1000, 1474, 1000}, {0x02, 1480, 1000, 1480, 1000}, {0x02, 900, 1000, 1480, 1000},
    {0x01, 1709, 1000, 1716, 1000}, {0x01, 1710, 1000, 1710, 1000}, {0x01, 2400, 1000, 1710, 1000},
    {0x03, 1600, 1000, 1593, 1000}, {0x08, 1600, 921, 1600, 914},   {0x08, 1600, 920, 1600, 920},
    {0x04, 1600, 700, 1600, 707},   {0x0C, 1600, 1000, 1600, 993},
};

TEST_P(St1Particles, UpdateSteering) {
    for (const SteerCase &t : kSteer) {
        SCOPED_TRACE(testing::Message() << t.input << " " << t.x << "," << t.y);
        world(true);  // a turn of sine 0, cosine 100 keeps the position
        mem_wr16(st1_fs(), ST1_INPUT, t.input);
        st1_wr32(particle(3, 0), t.x);
        st1_wr32(particle(3, 4), t.y);
        st1_wr32(particle(3, 8), 100);
        call(0x020B);
        EXPECT_EQ(st1_rd32(particle(3, 0)), t.want_x);
        EXPECT_EQ(st1_rd32(particle(3, 4)), t.want_y);
        // Every update adds 70 to z.
        EXPECT_EQ(st1_rd32(particle(3, 8)), 170);
    }
}

// Division that rounds down would turn -150 / 100 into -2 and leave x at 1598.
TEST_P(St1Particles, TurnTruncatesTowardZero) {
    world(true, 0, 1);
    st1_wr32(particle(0, 0), 1450);  // dx -150: -150 / 100 = -1
    st1_wr32(particle(0, 4), 1250);  // dy 250: 2
    call(0x020B);
    EXPECT_EQ(st1_rd32(particle(0, 0)), 1599);
    EXPECT_EQ(st1_rd32(particle(0, 4)), 1002);
    EXPECT_EQ(st1_rd32(particle(1, 0)), 1600);  // the centre stays where it is
    EXPECT_EQ(st1_rd32(particle(1, 4)), 1000);
}

// x becomes 10650 / 100 + 1600 = 1706 and y -3200 / 100 + 1000 = 968. Both need the old dx: using
// the turned 106 for y would give 970.
TEST_P(St1Particles, TurnBySineAndCosine) {
    world(true, 17, 98);
    st1_wr32(particle(0, 0), 1700);  // dx 100, dy -50
    st1_wr32(particle(0, 4), 950);
    call(0x020B);
    EXPECT_EQ(st1_rd32(particle(0, 0)), (100 * 98 - (-50) * 17) / 100 + 1600);
    EXPECT_EQ(st1_rd32(particle(0, 4)), (100 * 17 + (-50) * 98) / 100 + 1000);
}

TEST_P(St1Particles, RespawnPastZ2000AndThePadPerParticle) {
    world(true);
    mem_wr8(g_c.DS, ST1_PAD_ENABLE, 1);
    // The z of 5000 from world would make every particle respawn, so all are brought near first.
    for (int i = 0; i < 20; ++i) st1_wr32(particle(i, 8), 100);
    st1_wr32(particle(4, 8), 1930);
    st1_wr32(particle(9, 8), 1931);
    // z is tested after the step: 1930 + 70 = 2000 stays, 1931 + 70 = 2001 respawns.
    call(0x020B);
    EXPECT_EQ(st1_rd32(particle(4, 8)), 2000);
    const std::vector<const GhCall *> r = st1_calls_of(g_respawn);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(gh_arg(*r[0], 0), 9);
    EXPECT_EQ(st1_count(g_pad), 20);
}

// ---- drawing ------------------------------------------------------------------------

struct Drawn {
    int16_t x, y, w, h;
    uint16_t entry;
};

// Reads the blit calls back in log order: position, size, then the picture offset turned into a
// table index.
std::vector<Drawn> drawn() {
    std::vector<Drawn> v;
    for (const GhCall *c : st1_calls_of(g_blit))
        v.push_back({(int16_t)gh_arg(*c, 0), (int16_t)gh_arg(*c, 1), (int16_t)gh_arg(*c, 2), (int16_t)gh_arg(*c, 3),
                     (uint16_t)((gh_arg(*c, 4) - ST1_PICTURES) / 11)});
    return v;
}

void draw_world(int16_t frame = 0) {
    world(true);
    st1_picture_size(197, 40, 20);
    st1_picture_size(198, 60, 30);
    mem_wr16(st1_fs(), ST1_FRAME, (uint16_t)frame);
    // Far off to the side, so only particles a test moves back can be drawn. With z 5000 they
    // belong to pass 1 and add no respawn calls to pass 0.
    for (int i = 0; i < 20; ++i) st1_wr32(particle(i, 0), 100000);
}

void draw(uint16_t pass) { call(0x05DE, {pass}); }

// The factor multiplies the distance from the centre before the division by 10: (1600 + 200) / 10
// = 180 at z 71, (1600 + 2 * 200) / 10 = 200 at z 72. The width at z 71 is 2840 / 1000 + 1 = 3.
TEST_P(St1ParticleDraw, SpreadFactorOneAtZ71AndTwoAt72) {
    draw_world();
    st1_wr32(particle(0, 0), 1800);
    st1_wr32(particle(0, 4), 1100);
    st1_wr32(particle(0, 8), 71);
    st1_wr32(particle(1, 0), 1800);
    st1_wr32(particle(1, 4), 1100);
    st1_wr32(particle(1, 8), 72);
    draw(0);
    const std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].x, 180);
    EXPECT_EQ(d[0].y, 110);
    EXPECT_EQ(d[0].w, 71 * 40 / 1000 + 1);
    EXPECT_EQ(d[0].h, 71 * 20 / 1000 + 1);
    EXPECT_EQ(d[1].x, 200);
    EXPECT_EQ(d[1].y, 120);
}

TEST_P(St1ParticleDraw, PassesSplitAt500WithTheirOwnSizes) {
    draw_world();
    st1_wr32(particle(0, 0), 1600);
    st1_wr32(particle(0, 8), 499);
    st1_wr32(particle(1, 0), 1600);
    st1_wr32(particle(1, 8), 500);
    draw(0);
    std::vector<Drawn> d = drawn();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].w, 499 * 40 / 1000 + 1);
    // Clearing the count makes the next check see one pass alone. After pass 2 it must stay 0,
    // respawns included.
    g_gh_call_count = 0;
    draw(1);
    d = drawn();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].w, 500 * 60 / 1000 + 1);
    EXPECT_EQ(d[0].h, 500 * 30 / 1000 + 1);
    g_gh_call_count = 0;
    draw(2);
    EXPECT_EQ(g_gh_call_count, 0);
}

// A point is on the screen from 1 to 320 across and 1 to 200 down: x 10 gives 1 and is drawn, x 9
// gives 0 and is not; 3200 gives 320, 3210 gives 321.
struct BoundCase {
    int32_t x, y;
    bool drawn;
};
// At Z 1 (k 1) the screen point is a tenth of the position.
const BoundCase kBounds[] = {{3200, 1000, true}, {3210, 1000, false}, {10, 1000, true},
                             {9, 1000, false},   {1600, 2000, true},  {1600, 2010, false},
                             {1600, 10, true},   {1600, 9, false},    {-5, 1000, false}};

TEST_P(St1ParticleDraw, OffTheScreenRespawnsInsteadOfDrawing) {
    for (const BoundCase &t : kBounds) {
        SCOPED_TRACE(testing::Message() << t.x << "," << t.y);
        draw_world();
        st1_wr32(particle(5, 0), t.x);
        st1_wr32(particle(5, 4), t.y);
        st1_wr32(particle(5, 8), 1);
        draw(0);
        EXPECT_EQ(drawn().size(), t.drawn ? 1u : 0u);
        const std::vector<const GhCall *> r = st1_calls_of(g_respawn);
        ASSERT_EQ(r.size(), t.drawn ? 0u : 1u);
        if (!t.drawn) {
            EXPECT_EQ(gh_arg(*r[0], 0), 5);
        }
    }
}

// The table fits a signed remainder by 4: 1, 5 and -1 leave 1 or -1 and select 198, while 3 and -3
// select 197. The width stays 600 * 60 / 1000 + 1 = 37 in both cases, from picture 198.
TEST_P(St1ParticleDraw, PictureByTheFrameCounter) {
    const std::pair<int16_t, uint16_t> kFrames[] = {{0, 197}, {1, 198},  {2, 197},  {3, 197}, {4, 197},
                                                    {5, 198}, {-1, 198}, {-2, 197}, {-3, 197}};
    for (const auto &f : kFrames) {
        SCOPED_TRACE(f.first);
        draw_world(f.first);
        st1_wr32(particle(0, 0), 1600);
        st1_wr32(particle(0, 8), 600);
        draw(1);
        const std::vector<Drawn> d = drawn();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].entry, f.second);
        EXPECT_EQ(d[0].w, 600 * 60 / 1000 + 1);  // the size stays the pass's
    }
}

INSTANTIATE_TEST_SUITE_P(Words, St1Particles, ::testing::Bool(), words_name);
INSTANTIATE_TEST_SUITE_P(Words, St1ParticleDraw, ::testing::Bool(), words_name);

}  // namespace
