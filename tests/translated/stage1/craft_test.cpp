// The first stage's pad reader, craft set-up, craft control and craft drawing.
#include <gtest/gtest.h>

#include "tests/translated/stage1/st1_world.h"

namespace {

// These tests run the first stage's pad reader, craft set-up, craft control and craft drawing on
// an emulated CPU context and compare the memory and calls they leave behind with fixed values. A
// case resets the context, installs fakes for the routines that would be called, and writes the
// variables into the far data paragraph. It then enters the routine through call(), which can
// scatter those variables over separate paragraphs first and collects them again afterwards.
// Checks therefore read the far data paragraph in both modes, and the recorded fake calls supply
// arguments and call sites. The context, the spread flag and the fake handles are globals shared
// by all cases, so each world has to be built afresh before a call.
CpuContext g_c;

// Every case runs twice: with every DGROUP word on the far data's paragraph,
// and with each word the routine reads on a paragraph of its own and decoys
// of every variable behind the other words.
bool g_spread;
// Each entry pairs the DGROUP word that holds a variable's segment with the variable's offset and
// its size in bytes. The 12 bytes at ST1_CRAFT_X are room for three 32-bit values, which is why
// the craft's y and scale have no entries of their own.
std::vector<St1Var> craft_vars() {
    return {{0x0DB8, ST1_CRAFT_X, 12}, {0x0DB8, ST1_CRAFT_HITTABLE, 1}, {0x0DB8, ST1_SHIELD, 1},
            {0x0DB8, ST1_LIVES, 2}};
}
// The list has to match the words the chosen routine really goes through, because the same
// variable is reached through a different word in each: the sprite number uses 0x0DC6 in set-up,
// 0x0DCE in control and 0x0DD8 in drawing. A wrong word here would only show up in the spread
// runs, since in the other mode all words hold the same paragraph.
std::vector<St1Var> routine_vars(uint16_t seg, uint16_t off) {
    std::vector<St1Var> v = craft_vars();
    if (seg == 0x07C4) return {{0x0E4E, ST1_INPUT, 2}};  // the pad reader
    if (off == 0x0233) {                                  // set-up
        v.insert(v.end(), {{0x0DC6, ST1_CRAFT_SPRITE, 2}, {0x0DC8, ST1_SCORE, 4}});
    } else if (off == 0x02B4) {  // control
        v.insert(v.end(), {{0x0DCA, ST1_FRAME, 2}, {0x0DCC, ST1_STAGE_STATE, 1}, {0x0DCE, ST1_CRAFT_SPRITE, 2},
                           {0x0DD0, ST1_INPUT, 2}, {0x0DD2, ST1_COOLDOWN, 2}, {0x0DD4, ST1_VOICE, 1},
                           {0x0DD6, ST1_CLIPS, 4}});
    } else {  // drawing: the widths through their word, the heights through the far data's paragraph
        v.insert(v.end(), {{0x0DCA, ST1_FRAME, 2}, {0x0DD8, ST1_CRAFT_SPRITE, 2}});
        for (uint16_t n = 0; n < 200; ++n) v.push_back({0x0DDA, st1_picture(n), 2});
    }
    return v;
}

// Spreading must come after the test has written its inputs and gathering before it checks
// results, because tests only touch the far data paragraph. A test that runs a routine through
// st1_call directly would skip both steps and lose the second mode.
void call(uint16_t seg, uint16_t off) {
    const std::vector<St1Var> vars = routine_vars(seg, off);
    if (g_spread) st1_spread_vars(&g_c, vars);
    st1_call(&g_c, seg, off);
    if (g_spread) st1_gather_vars(&g_c, vars);
}

class St1Pad : public ::testing::TestWithParam<bool> {
  protected:
    // The parameter is copied to a global because call() is a free function and cannot ask the
    // fixture for it.
    void SetUp() override { g_spread = GetParam(); }
};
class St1Craft : public St1Pad {};
class St1CraftDraw : public St1Pad {};
std::string words_name(const ::testing::TestParamInfo<bool> &i) { return i.param ? "ParagraphPerWord" : "OneParagraph"; }

// ---- pad reader ---------------------------------------------------------------

int g_inp;

// The idle input sets only bit 2 and bit 7, and the old low byte 0x3B is replaced while the high
// byte 0xA5 is kept, so 0xA53B becomes 0xA584. The same word is expected back in AX.
TEST_P(St1Pad, NothingConnectedReadsUpAndBit7) {
    gh_reset(&g_c);
    gh_fake_shim(ST1_CRT, 0x088E, "outp");
    g_inp = gh_fake_shim(ST1_CRT, 0x0880, "inp");
    st1_register(&g_c, {0x0E4E});
    mem_wr16(st1_fs(), ST1_INPUT, 0xA53B);
    call(0x07C4, 0x06B2);
    EXPECT_EQ(st1_rd16(ST1_INPUT), 0xA584);
    EXPECT_EQ(g_c.AX, 0xA584);
    EXPECT_EQ(st1_count(g_inp), 2);
    std::vector<uint8_t> data;
    // The port log keeps the order of the writes, so the comparison also fixes that 0xFE goes out
    // before 0xFD. Each value has a single low bit, and one status read belongs to each.
    for (int i = 0; i < g_gh_port_count; ++i)
        if (g_gh_ports[i].port == 0x378) data.push_back(g_gh_ports[i].value);
    EXPECT_EQ(data, (std::vector<uint8_t>{0xFE, 0xFD}));
}

TEST_P(St1Pad, AllLinesLowSetBits0To7AndKeepTheRest) {
    gh_reset(&g_c);
    gh_fake_shim(ST1_CRT, 0x088E, "outp");
    // A status of 0x80 has bit 7 high and bits 6 to 4 low, which is the active level of every line
    // the reader looks at. Returned for both reads, it fills the whole low byte: 0x5A00 becomes
    // 0x5AFF.
    gh_fake(ST1_CRT, 0x0880, "inp", GH_RET_FAR, 0x0080);
    st1_register(&g_c, {0x0E4E});
    mem_wr16(st1_fs(), ST1_INPUT, 0x5A00);
    call(0x07C4, 0x06B2);
    EXPECT_EQ(st1_rd16(ST1_INPUT), 0x5AFF);
}

// ---- craft -------------------------------------------------------------------------

int g_spawn, g_clip, g_pad;

// The defaults describe a craft that is free to act: the middle of the movement box, scale 500 for
// natural size, frame 60 well past the fly-in, a shield of 6 and no cooldown. A test changes only
// the fields it is about.
struct Craft {
    int32_t x = 1600, y = 1000, scale = 500;
    uint8_t shield = 6;
    int16_t lives = 3, frame = 60, cooldown = 0;
    uint16_t input = 0;
    uint8_t state = 0, voice = 0, pad = 0;
    uint16_t gate = 0;
};

// The pad reader writes the input word where the control reads it.
void pad_sets_right(CpuContext *) { mem_wr16(mem_rd16(g_c.DS, 0x0DD0), ST1_INPUT, 0x0002); }

int g_scaled = -1, g_natural = -1;

// The reset has to come first, since the fakes, the registered words and the variables are all set
// up on top of it. The blitters are faked only on request; drawn() depends on those two handles,
// so drawing tests must pass true.
void craft_world(const Craft &k, bool blitters = false) {
    gh_reset(&g_c);
    if (blitters) {
        g_scaled = gh_fake(0x05FC, 0x0048, "scaled", GH_RET_FAR);
        g_natural = gh_fake(0x05FC, 0x0277, "natural", GH_RET_FAR);
    }
    g_spawn = gh_fake(0x0163, 0x00A3, "spawn", GH_RET_FAR);
    g_clip = gh_fake(0x12D0, 0x18BE, "clip", GH_RET_FAR);
    g_pad = gh_fake(0x07C4, 0x06B2, "pad", GH_RET_FAR, 0, -1, pad_sets_right);
    // These words cover set-up and control. Drawing also goes through 0x0DD8 and 0x0DDA, which
    // draw_world points at the far data itself.
    st1_register(&g_c, {0x0DB8, 0x0DC6, 0x0DC8, 0x0DCA, 0x0DCC, 0x0DCE, 0x0DD0, 0x0DD2, 0x0DD4, 0x0DD6});
    st1_wr32(ST1_CRAFT_X, k.x);
    st1_wr32(ST1_CRAFT_Y, k.y);
    st1_wr32(ST1_CRAFT_SCALE, k.scale);
    mem_wr8(st1_fs(), ST1_SHIELD, k.shield);
    mem_wr16(st1_fs(), ST1_LIVES, (uint16_t)k.lives);
    mem_wr16(st1_fs(), ST1_FRAME, (uint16_t)k.frame);
    mem_wr16(st1_fs(), ST1_COOLDOWN, (uint16_t)k.cooldown);
    mem_wr16(st1_fs(), ST1_INPUT, k.input);
    mem_wr8(st1_fs(), ST1_STAGE_STATE, k.state);
    mem_wr8(st1_fs(), ST1_VOICE, k.voice);
    // The pad enable byte and the clip gate are written relative to DS, not to the far data
    // paragraph. They are absent from routine_vars for that reason and stay put in both modes.
    mem_wr8(g_c.DS, ST1_PAD_ENABLE, k.pad);
    mem_wr16(g_c.DS, ST1_CLIP_GATE, k.gate);
    mem_wr16(st1_fs(), ST1_CRAFT_SPRITE, 150);
    // The clip table: entry 5 names 4321:8765.
    mem_wr16(st1_fs(), ST1_CLIPS, 0x0100);
    mem_wr16(st1_fs(), ST1_CLIPS + 2, st1_fs());
    mem_wr16(st1_fs(), 0x0100 + 20, 0x8765);
    mem_wr16(st1_fs(), 0x0100 + 22, 0x4321);
}

void control() { call(0x02D5, 0x02B4); }

TEST_P(St1Craft, SetUpThenFlyIn) {
    Craft k;
    k.shield = 2;  // every value the set-up writes differs before it
    craft_world(k);
    // Lives, score and the hittable byte get values that differ from the expected 3, 0 and 1, so a
    // set-up that skipped one of them would fail.
    mem_wr16(st1_fs(), ST1_LIVES, 9);
    st1_wr32(ST1_SCORE, 777);
    mem_wr8(st1_fs(), ST1_CRAFT_HITTABLE, 0);
    call(0x02D5, 0x0233);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_X), 1450);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_Y), 950);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_SCALE), 1500);
    EXPECT_EQ(st1_rd16(ST1_CRAFT_SPRITE), 158);
    EXPECT_EQ(st1_rd8(ST1_SHIELD), 6);
    EXPECT_EQ(st1_rd8(ST1_CRAFT_HITTABLE), 1);
    EXPECT_EQ(st1_rd16(ST1_LIVES), 3);
    EXPECT_EQ(st1_rd32(ST1_SCORE), 0);
    mem_wr16(st1_fs(), ST1_INPUT, 0x000F);  // no movement during the fly-in
    // Frames 0 to 49 are the 50 steps of the fly-in. Over them y rises by 50 from 950 to 1000,
    // scale drops by 1000 from 1500 to 500, and x goes from 1450 to 1604. All four direction bits
    // are held throughout, so any steering would disturb these totals.
    for (int16_t f = 0; f < 50; ++f) {
        mem_wr16(st1_fs(), ST1_FRAME, (uint16_t)f);
        control();
    }
    EXPECT_EQ(st1_rd32(ST1_CRAFT_X), 1604);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_Y), 1000);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_SCALE), 500);
    mem_wr16(st1_fs(), ST1_FRAME, 50);  // the pause: no movement either
    control();
    EXPECT_EQ(st1_rd32(ST1_CRAFT_X), 1604);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_SCALE), 500);
}

// One held input, a start position and the position expected after a single control call.
struct LimitCase {
    uint16_t input;
    int32_t x, y, want_x, want_y;
};
// The limit is compared before the step of 14 is taken, so a craft one unit inside still moves the
// full step and ends beyond it: x 1481 goes left to 1467, while 1480 stays. The same holds at 1710
// on the right, 920 at the top and 1070 at the bottom. The last two rows hold opposite directions,
// whose steps cancel out.
const LimitCase kLimits[] = {
    {0x01, 1480, 1000, 1480, 1000}, {0x01, 1481, 1000, 1467, 1000}, {0x02, 1710, 1000, 1710, 1000},
    {0x02, 1709, 1000, 1723, 1000}, {0x04, 1600, 920, 1600, 920},   {0x04, 1600, 921, 1600, 907},
    {0x08, 1600, 1070, 1600, 1070}, {0x08, 1600, 1069, 1600, 1083}, {0x03, 1600, 1000, 1600, 1000},
    {0x0C, 1600, 1000, 1600, 1000},
};

TEST_P(St1Craft, MovementLimits) {
    for (const LimitCase &t : kLimits) {
        SCOPED_TRACE(testing::Message() << t.input << " " << t.x << "," << t.y);
        Craft k;
        k.input = t.input;
        k.x = t.x;
        k.y = t.y;
        craft_world(k);
        control();
        EXPECT_EQ(st1_rd32(ST1_CRAFT_X), t.want_x);
        EXPECT_EQ(st1_rd32(ST1_CRAFT_Y), t.want_y);
    }
}

TEST_P(St1Craft, RespawnThenGameOver) {
    Craft k;
    k.shield = 0;
    k.lives = 1;
    k.input = 0x12;  // right and fire: neither acts on the respawn frame
    k.scale = 700;
    craft_world(k);
    // With the shield at 0 and one life left, this call spends the life, restores the shield to 6
    // and puts the craft back at 1450, 950. The scale stays at 700, which tells a respawn apart
    // from the full set-up, where it becomes 1500.
    control();
    EXPECT_EQ(st1_rd8(ST1_SHIELD), 6);
    EXPECT_EQ(st1_rd16(ST1_LIVES), 0);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_X), 1450);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_Y), 950);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_SCALE), 700);
    EXPECT_EQ(st1_count(g_spawn), 0);
    // Putting x back at 1600 gives the next right step a known result, 1614.
    mem_wr32(st1_fs(), ST1_CRAFT_X, 1600);
    control();  // lives 0 with the shield up: game over, and the frame goes on
    EXPECT_EQ(st1_rd8(ST1_STAGE_STATE), 200);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_X), 1614);
    EXPECT_EQ(st1_count(g_spawn), 1);
    control();  // from now on only the fly-in and the floor
    EXPECT_EQ(st1_rd32(ST1_CRAFT_X), 1614);
    EXPECT_EQ(st1_count(g_spawn), 1);
}

TEST_P(St1Craft, FallOneFramePerShieldStep) {
    Craft k;
    k.shield = 1;
    k.input = 0x10;
    craft_world(k);
    // A falling frame picks sprite 102 plus the shield value before lowering the shield, so shield
    // 1 gives sprite 103 and ends at 0, while y grows by 10. The fire button is held to show that
    // it has no effect during the fall.
    control();
    EXPECT_EQ(st1_rd16(ST1_CRAFT_SPRITE), 103);
    EXPECT_EQ(st1_rd8(ST1_SHIELD), 0);
    EXPECT_EQ(st1_rd32(ST1_CRAFT_Y), 1010);
    EXPECT_EQ(st1_count(g_spawn), 0);
}

// The fall runs for every shield byte of 1 to 5; from 6 on the craft is
// steered and fires.
TEST_P(St1Craft, FallForShieldsBelowSix) {
    const struct {
        uint8_t shield;
        bool falls;
    } kCases[] = {{1, true}, {3, true}, {5, true}, {6, false}, {7, false}, {255, false}};
    for (const auto &t : kCases) {
        SCOPED_TRACE(int(t.shield));
        Craft k;
        k.shield = t.shield;
        k.input = 0x10;
        craft_world(k);
        control();
        // Sprite 150 is the value craft_world wrote, so finding it again means the control left
        // the sprite alone for a steered craft.
        EXPECT_EQ(st1_rd16(ST1_CRAFT_SPRITE), t.falls ? t.shield + 102 : 150);
        EXPECT_EQ(st1_rd8(ST1_SHIELD), t.falls ? t.shield - 1 : t.shield);
        EXPECT_EQ(st1_rd32(ST1_CRAFT_Y), t.falls ? 1010 : 1000);
        EXPECT_EQ(st1_count(g_spawn), t.falls ? 0 : 1);
    }
}

TEST_P(St1Craft, FireOnEveryThirdFrame) {
    Craft k;
    k.input = 0x10;
    craft_world(k);
    std::vector<int16_t> cooldowns;
    // The cooldown is read after each call: a shot leaves 2, and the next two frames count down to
    // 1 and 0. Shots thus fall on frames 60, 63 and 66, which makes three spawns in seven frames.
    for (int16_t f = 60; f < 67; ++f) {
        mem_wr16(st1_fs(), ST1_FRAME, (uint16_t)f);
        control();
        cooldowns.push_back((int16_t)st1_rd16(ST1_COOLDOWN));
    }
    EXPECT_EQ(cooldowns, (std::vector<int16_t>{2, 1, 0, 2, 1, 0, 2}));
    const std::vector<const GhCall *> s = st1_calls_of(g_spawn);
    ASSERT_EQ(s.size(), 3u);
    for (const GhCall *call : s) {
        // The first argument tells the two weapons apart, 1 here and 2 for the second button. The
        // first stack word is the return offset and pins down which call in the control routine
        // was made.
        EXPECT_EQ(gh_arg(*call, 0), 1);
        EXPECT_EQ(call->stack[0], 0x0612);
    }
}

// The spawn and the clip are expected separately because a shot can go out without its sound, but
// no row has a clip without a spawn.
struct SecondCase {
    int16_t frame, cooldown;
    uint8_t voice;
    uint16_t gate;
    bool spawn, clip;
};
// Frame 62 blocks the shot for being even, while -1 counts as odd. A cooldown of 2 blocks it as
// well, yet 6 does not. The clip needs voice 2 and a gate of 0 on top of a shot. The last row
// fires on frame 11, so this button already works during the fly-in.
const SecondCase kSecond[] = {
    {61, 0, 2, 0, true, true}, {62, 0, 2, 0, false, false}, {61, 0, 1, 0, true, false}, {61, 0, 2, 1, true, false},
    {61, 6, 2, 0, true, true}, {61, 2, 2, 0, false, false}, {-1, 0, 2, 0, true, true},  {11, 0, 0, 0, true, false},
};

TEST_P(St1Craft, SecondButtonOnOddFramesWithClip5) {
    for (const SecondCase &t : kSecond) {
        SCOPED_TRACE(testing::Message() << t.frame << " cooldown " << t.cooldown);
        Craft k;
        k.input = 0x20;
        k.frame = t.frame;
        k.cooldown = t.cooldown;
        k.voice = t.voice;
        k.gate = t.gate;
        craft_world(k);
        control();
        const std::vector<const GhCall *> s = st1_calls_of(g_spawn);
        ASSERT_EQ(s.size(), t.spawn ? 1u : 0u);
        if (t.spawn) {
            EXPECT_EQ(gh_arg(*s[0], 0), 2);
            EXPECT_EQ(s[0]->stack[0], 0x0693);
        }
        const std::vector<const GhCall *> cl = st1_calls_of(g_clip);
        ASSERT_EQ(cl.size(), t.clip ? 1u : 0u);
        if (t.clip) {
            // The table entry is passed on as a far pointer, offset as the first argument and
            // segment as the second.
            EXPECT_EQ(gh_arg(*cl[0], 0), 0x8765);
            EXPECT_EQ(gh_arg(*cl[0], 1), 0x4321);
            EXPECT_EQ(cl[0]->stack[0], 0x06C9);
        }
    }
}

TEST_P(St1Craft, PadReadBeforeTheDirections) {
    // Frame 50 is the last one without a pad read. On frame 51 the input word starts at 0 and only
    // the faked pad sets the right bit, so x reaching 1614 proves that the pad is read before the
    // directions are tested.
    for (int16_t frame : {50, 51}) {
        Craft k;
        k.pad = 1;
        k.frame = frame;
        craft_world(k);
        control();
        EXPECT_EQ(st1_count(g_pad), frame > 50 ? 1 : 0);
        EXPECT_EQ(st1_rd32(ST1_CRAFT_X), frame > 50 ? 1614 : 1600);
        if (frame > 50) {
            ASSERT_GE(st1_calls_of(g_pad).size(), 1u);
            EXPECT_EQ(st1_calls_of(g_pad)[0]->stack[0], 0x0453);
        }
    }
}

// ---- drawing ---------------------------------------------------------------------

struct Drawn {
    bool scaled;
    int16_t x, y, w, h;
    uint16_t entry, fifth, ret;
};

// Exactly one blitter call is expected per drawing. The scaled one takes x, y, width, height and
// the picture's far pointer; the natural one takes x, y, the far pointer and a fifth word. Picture
// records are 11 bytes apart, so dividing the offset from ST1_PICTURES by 11 gives back the
// picture number.
Drawn drawn() {
    Drawn d{};
    EXPECT_EQ(st1_count(g_scaled) + st1_count(g_natural), 1);
    if (st1_count(g_scaled)) {
        const GhCall &c = *st1_calls_of(g_scaled)[0];
        d = {true,
             (int16_t)gh_arg(c, 0),
             (int16_t)gh_arg(c, 1),
             (int16_t)gh_arg(c, 2),
             (int16_t)gh_arg(c, 3),
             (uint16_t)((gh_arg(c, 4) - ST1_PICTURES) / 11),
             0xFFFF,
             c.stack[0]};
        EXPECT_EQ(gh_arg(c, 5), st1_fs());
    } else if (st1_count(g_natural)) {
        const GhCall &c = *st1_calls_of(g_natural)[0];
        d = {false,
             (int16_t)gh_arg(c, 0),
             (int16_t)gh_arg(c, 1),
             0,
             0,
             (uint16_t)((gh_arg(c, 2) - ST1_PICTURES) / 11),
             gh_arg(c, 4),
             c.stack[0]};
        EXPECT_EQ(gh_arg(c, 3), st1_fs());
    }
    return d;
}

// craft_world has to run first because it resets memory and writes sprite 150, which the wanted
// sprite then replaces. Picture 100 alone measures 20 by 10 and all others 40 by 30, so a size
// taken from the wrong picture shows in the result.
void draw_world(const Craft &k, uint16_t sprite) {
    craft_world(k, true);
    mem_wr16(g_c.DS, 0x0DD8, st1_fs());
    mem_wr16(g_c.DS, 0x0DDA, st1_fs());
    for (uint16_t n = 0; n < 200; ++n) st1_picture_size(n, 40, 30);
    st1_picture_size(100, 20, 10);
    mem_wr16(st1_fs(), ST1_CRAFT_SPRITE, sprite);
    call(0x02D5, 0x0702);
}

struct PoseCase {
    int16_t sx, sy;
    uint16_t pose;
};
// The pose is 158 + 3 * ((sy - 10) / 60) + (sx - 30) / 87 in whole numbers, a grid of three
// columns and three rows on the screen. The pairs sit on cell edges: 116, 69 still gives 158,
// while 117, 70 is one column and one row further, 158 + 3 + 1 = 162.
const PoseCase kPoses[] = {{116, 69, 158},  {117, 70, 162}, {204, 130, 166},
                           {290, 189, 166}, {30, 10, 158},  {161, 101, 162}};

TEST_P(St1CraftDraw, PoseGridAtNaturalSize) {
    for (const PoseCase &t : kPoses) {
        SCOPED_TRACE(testing::Message() << t.sx << "," << t.sy);
        Craft k;
        // At scale 500 one world unit is one pixel and the point 1600, 1000 lands on 161, 101, so
        // the wanted screen position can be turned back into a world position by shifting alone.
        k.x = t.sx - 161 + 1600;
        k.y = t.sy - 101 + 1000;
        draw_world(k, 100);
        EXPECT_EQ(st1_rd16(ST1_CRAFT_SPRITE), t.pose);
        const Drawn d = drawn();
        EXPECT_FALSE(d.scaled);
        EXPECT_EQ(d.x, t.sx);
        EXPECT_EQ(d.y, t.sy);
        EXPECT_EQ(d.entry, t.pose);
        EXPECT_EQ(d.ret, 0x0919);
    }
}

// The fly-in scales by the picture current on entry while the frame counter
// is below 50 (signed), and ends exactly at 50.
TEST_P(St1CraftDraw, ScaledDuringTheFlyInBySizeOfThePictureOnEntry) {
    // The expected sizes follow size * scale / 500 + 1 for the 20 by 10 picture current on entry:
    // scale 1000 gives 41 by 21 and scale 500 gives 21 by 11. The picture drawn is nevertheless
    // the new pose 162, whose own 40 by 30 would give 81 by 61 at scale 1000.
    const struct {
        int16_t frame;
        int32_t scale;
        bool scaled;
        int16_t w, h;
        uint16_t ret;
    } kCases[] = {
        {10, 1000, true, 41, 21, 0x08F6}, {0, 1000, true, 41, 21, 0x08F6},    {49, 500, true, 21, 11, 0x08F6},
        {-1, 500, true, 21, 11, 0x08F6},  {50, 500, false, 0, 0, 0x0919},     {51, 1000, false, 0, 0, 0x0919},
        {32767, 500, false, 0, 0, 0x0919}, {-32768, 500, true, 21, 11, 0x08F6},
    };
    for (const auto &t : kCases) {
        SCOPED_TRACE(testing::Message() << "frame " << t.frame << " scale " << t.scale);
        Craft k;
        k.frame = t.frame;
        k.scale = t.scale;
        draw_world(k, 100);
        const Drawn d = drawn();
        EXPECT_EQ(d.scaled, t.scaled);
        EXPECT_EQ(d.x, 161);
        EXPECT_EQ(d.y, 101);
        EXPECT_EQ(d.w, t.w);
        EXPECT_EQ(d.h, t.h);
        EXPECT_EQ(d.entry, 162);
        EXPECT_EQ(d.ret, t.ret);
    }
}

TEST_P(St1CraftDraw, SetUpPositionLiesOffTheScreen) {
    Craft k;
    k.frame = 0;
    k.x = 1450;
    k.y = 950;
    k.scale = 1500;
    draw_world(k, 158);
    const Drawn d = drawn();
    // The distance from 1600, 1000 is multiplied by scale / 500, here 3: -150 becomes -450 and 161
    // - 450 is -289, and -50 becomes -150 and 101 - 150 is -49.
    EXPECT_EQ(d.x, -289);
    EXPECT_EQ(d.y, -49);
    // Both divisions round towards zero on negative values: -59 / 60 is 0 and -319 / 87 is -3,
    // which gives picture 155. Rounding down instead would select a different one.
    EXPECT_EQ(d.entry, (uint16_t)(158 + 3 * ((-49 - 10) / 60) + (-289 - 30) / 87));
}

// The shield byte picks the drawing: 1 to 5 the fall at natural size with a
// fifth word 0 and the pose kept, every other value the intact craft (its
// pose only from 6 on), scaled while the fly-in lasts.
TEST_P(St1CraftDraw, FallAtNaturalSizeWithTheFifthWord) {
    enum Kind { FALL, INTACT_SCALED, INTACT_NATURAL };
    // The sprite is set to 105 for every row, and only the control would derive it from the
    // shield, so falls with shields 1, 3 and 5 all draw 105. The fall has two call sites, 0x0897
    // before frame 50 and 0x08BE from 50 on, though both use the natural-size blitter.
    const struct {
        uint8_t shield;
        int16_t frame;
        Kind kind;
        uint16_t entry, ret;
    } kCases[] = {
        {3, 10, FALL, 105, 0x0897},           {3, 60, FALL, 105, 0x08BE},
        {1, 10, FALL, 105, 0x0897},           {1, 60, FALL, 105, 0x08BE},
        {5, 10, FALL, 105, 0x0897},           {5, 60, FALL, 105, 0x08BE},
        {5, 49, FALL, 105, 0x0897},           {5, 50, FALL, 105, 0x08BE},
        {0, 10, INTACT_SCALED, 105, 0x08F6},  {0, 60, INTACT_NATURAL, 105, 0x0919},
        {6, 10, INTACT_SCALED, 162, 0x08F6},  {6, 60, INTACT_NATURAL, 162, 0x0919},
        {255, 60, INTACT_NATURAL, 162, 0x0919},
    };
    for (const auto &t : kCases) {
        SCOPED_TRACE(testing::Message() << "shield " << int(t.shield) << " frame " << t.frame);
        Craft k;
        k.frame = t.frame;
        k.shield = t.shield;
        k.scale = 800;
        draw_world(k, 105);
        EXPECT_EQ(st1_rd16(ST1_CRAFT_SPRITE), t.entry);
        const Drawn d = drawn();
        EXPECT_EQ(d.scaled, t.kind == INTACT_SCALED);
        EXPECT_EQ(d.entry, t.entry);
        if (t.kind == FALL) {
            EXPECT_EQ(d.fifth, 0);
        }
        EXPECT_EQ(d.ret, t.ret);
    }
}

TEST_P(St1CraftDraw, LostCraftDrawnLikeAnIntactOneWithoutPose) {
    Craft k;
    k.frame = 10;
    k.shield = 0;
    draw_world(k, 103);
    EXPECT_EQ(st1_rd16(ST1_CRAFT_SPRITE), 103);
    const Drawn d = drawn();
    EXPECT_TRUE(d.scaled);
    EXPECT_EQ(d.entry, 103);
}

}  // namespace

namespace {

// ---- pad reader, one line at a time ---------------------------------------------

uint8_t g_pad_status[2];
int g_pad_reads, g_pad_inp;
// The callback swaps the fake's AX on each call, so the first read returns the direction status
// and the second the button status. The counter must be back at 0 before each case, or the two
// would change places.
void pad_status(CpuContext *) { g_gh_fakes[g_pad_inp].ax = g_pad_status[g_pad_reads++ & 1]; }

// Each status line alone sets its own bit of the input word and clears the
// other seven; the high byte stays. The direction group (first read) gives
// up from bit 7, down from bit 6, left from bit 5, right from bit 4; the
// button group (second read) fire from bit 5, the second button from bit 4,
// bit 6 from bit 6 and bit 7 from bit 7. Bits 6 to 4 count when low.
TEST_P(St1Pad, EachLineAloneSetsItsBit) {
    // A status of 0x7F is the resting state, with bit 7 low and bits 6 to 4 high. Each row
    // disturbs one line only: 0x3F as the first status pulls bit 6 low and gives down, 0x08. The
    // word starts as 0x5AFF, so bits that should be cleared are seen to change.
    const struct {
        uint8_t first, second;
        uint16_t word;
    } kCases[] = {
        {0xFF, 0x7F, 0x5A04}, {0x3F, 0x7F, 0x5A08}, {0x5F, 0x7F, 0x5A01}, {0x6F, 0x7F, 0x5A02},
        {0x7F, 0x5F, 0x5A10}, {0x7F, 0x6F, 0x5A20}, {0x7F, 0x3F, 0x5A40}, {0x7F, 0xFF, 0x5A80},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(k.first) << " " << int(k.second));
        gh_reset(&g_c);
        gh_fake_shim(ST1_CRT, 0x088E, "outp");
        g_pad_inp = gh_fake(ST1_CRT, 0x0880, "inp", GH_RET_FAR, 0, -1, pad_status);
        g_pad_status[0] = k.first;
        g_pad_status[1] = k.second;
        g_pad_reads = 0;
        st1_register(&g_c, {0x0E4E});
        mem_wr16(st1_fs(), ST1_INPUT, 0x5AFF);
        call(0x07C4, 0x06B2);
        EXPECT_EQ(st1_rd16(ST1_INPUT), k.word);
        EXPECT_EQ(g_pad_reads, 2);
    }
}

// ---- craft, one free step each way ------------------------------------------------

// From the middle of the movement box each held direction moves 14 on its
// axis alone; a diagonal moves on both.
TEST_P(St1Craft, FreeStepsFromTheMiddle) {
    const LimitCase kSteps[] = {
        {0x01, 1600, 1000, 1586, 1000}, {0x02, 1600, 1000, 1614, 1000}, {0x04, 1600, 1000, 1600, 986},
        {0x08, 1600, 1000, 1600, 1014}, {0x05, 1600, 1000, 1586, 986},  {0x0A, 1600, 1000, 1614, 1014},
    };
    for (const LimitCase &t : kSteps) {
        SCOPED_TRACE(t.input);
        Craft k;
        k.input = t.input;
        k.x = t.x;
        k.y = t.y;
        craft_world(k);
        control();
        EXPECT_EQ(st1_rd32(ST1_CRAFT_X), t.want_x);
        EXPECT_EQ(st1_rd32(ST1_CRAFT_Y), t.want_y);
    }
}

// Parameterised tests only run for fixtures that are instantiated, and the derived fixtures do not
// inherit this from St1Pad, so each needs its own line. Bool() supplies false and true, which are
// the two word layouts.
INSTANTIATE_TEST_SUITE_P(Words, St1Pad, ::testing::Bool(), words_name);
INSTANTIATE_TEST_SUITE_P(Words, St1Craft, ::testing::Bool(), words_name);
INSTANTIATE_TEST_SUITE_P(Words, St1CraftDraw, ::testing::Bool(), words_name);

}  // namespace
