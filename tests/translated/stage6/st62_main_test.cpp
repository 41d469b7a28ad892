// The second sixth-stage part's main: the route check, the start-up with
// the MIDI set-up block, the frame's calls by their return offsets, the
// decoration chance, the status display, the craft zoom, hit and blinking,
// the craft loss, the boss and its parts, the stage end, the game over, the
// start of the boss section, the MIDI sound messages and the loop test.
// Every callee is a recording fake.
#include "tests/translated/stage6/sixth_progs.h"

#include "tests/support/bounded_run.h"
#include "tests/support/sound_requests.h"

namespace {

using namespace sixth_test;

// The hooks below are lambdas without captures, so they reach the program record through this
// file-wide reference. The literal return offsets in the expectations belong to this program
// alone; binding the reference to another program would make them fail even where the behaviour
// agrees.
const Prog &P = kSt62;

// Gives the return offsets of one frame's recorded calls in call order; frame 0 is the start-up.
// The MIDI sends are left out because their number depends on the device, so one expected list
// serves every device, and a test that cares about them asks for them separately.
std::vector<uint16_t> returns_in(int frame) {
    std::vector<uint16_t> v;
    for (const Seen &s : calls_in(frame))
        if (!(s.at == Addr{MIDI_SEG, MIDI_OFF})) v.push_back(s.ret);
    return v;
}

// A hook receives just the context and the recorded call, so the last frame travels through this
// global. Set it before run(), since it keeps the value of the test before.
int g_end_frame;
void end_hook(CpuContext *c, const Seen &s) { end_at_frame(c, s, g_end_frame); }

TEST(St62Main, OnlyTheRouteLetterEStartsTheProgram) {
    // The lower-case letter and the neighbouring letters are refused, while "Ex" is accepted: the
    // check is case-sensitive and looks at the first character alone.
    for (const char *arg : {"e", "F", "A", "Ex"}) {
        Knobs r;
        r.arg3 = arg;
        setup(P, r);
        g_end_frame = 1;
        g_act = end_hook;
        const int code = run();
        if (arg[0] == 'E') {
            EXPECT_EQ(code, EXITED_A) << arg;
        } else {
            EXPECT_EQ(code, EXITED_0) << arg;
            // A refused route makes a single recorded call, the exit with code 0, so nothing of
            // the start-up has run by then.
            ASSERT_EQ(g_seen.size(), 1u) << arg;
            EXPECT_EQ(g_seen[0].ret, 0x005E);
            EXPECT_EQ(g_seen[0].a[0], 0);
        }
    }
}

TEST(St62Main, StartUpSends199MidiBytesOnlyToAnExternalDevice) {
    // Devices 1 and 2 must get no set-up bytes, 3 and 4 the whole block; the border lies between 2
    // and 3.
    for (uint8_t device : {1, 2, 3, 4}) {
        Knobs r;
        r.device = device;
        r.voice = 2;
        setup(P, r);
        // 7 has no common factor with 256, so the 199 bytes are all different even after wrapping
        // (byte 37 is 259, stored as 3). A skipped, repeated or swapped byte therefore shows up in
        // the comparison below.
        for (int i = 0; i < 199; ++i) mem_wr8(fs(), (uint16_t)(P.midi_block + i), (uint8_t)(i * 7));
        g_end_frame = 1;
        g_act = end_hook;
        EXPECT_EQ(run(), EXITED_A);
        // The same seven start-up calls are expected for each device, because the MIDI sends are
        // filtered out of this list.
        EXPECT_EQ(returns_in(0), (std::vector<uint16_t>{0x0066, 0x006B, 0x0070, 0x008D, 0x00FE, 0x0106, 0x010B}));
        std::vector<uint16_t> midi_rets;
        for (const Seen &s : calls_to({MIDI_SEG, MIDI_OFF}))
            if (s.frame == 0) midi_rets.push_back(s.ret);
        // The parentheses build a vector of 199 copies of 0x00D2, or an empty one for devices 1
        // and 2. All sends share one return offset because a single call in a loop makes them.
        EXPECT_EQ(midi_rets, std::vector<uint16_t>(device >= 3 ? 199 : 0, 0x00D2)) << (int)device;
        ASSERT_GE(calls_to(P.sound).size(), 1u);
        const Seen sound = calls_to(P.sound)[0];
        EXPECT_EQ(sound.a[0], device);
        EXPECT_EQ(sound.a[1], 2);
        if (device >= 3) {
            // The size is asserted before the indexing, since an EXPECT would carry on and read
            // past the end of a short recording.
            ASSERT_GE(g_midi.size(), 199u);
            for (int i = 0; i < 199; ++i) EXPECT_EQ(g_midi[i], (uint8_t)(i * 7));
        } else {
            EXPECT_TRUE(g_midi.empty());
        }
        EXPECT_EQ(frd8(0x0715), 1);  // the song repeats
    }
}

TEST(St62Main, OneFrameCallsEveryStepInOrderAndClearsTheBufferTwice) {
    setup(P);
    // A shield of 0 would start the craft's loss even without a hit and change the list of calls.
    // The value 4 also draws four gauge pieces, which is why 0x03CC stands four times in the list.
    fwr16(P.shield, 4);
    // With 3 lives the panel draws its lives digit; a count outside 0 to 9 would take one call out
    // of the panel row.
    fwr16(P.lives, 3);
    g_end_frame = 1;
    g_act = end_hook;
    EXPECT_EQ(run(), EXITED_A);
    // The order is part of the check, as the vectors are compared element by element. The last
    // entry, 0x0F4D, is the exit call behind the loop, which belongs to frame 1 because the run
    // ends there.
    const std::vector<uint16_t> want = {
        0x012A, 0x013E, 0x0146, 0x015E, 0x0163, 0x0168, 0x016D, 0x0172, 0x0177, 0x0196, 0x019E,  // head
        0x01CF, 0x03CC, 0x03CC, 0x03CC, 0x03CC, 0x03F1, 0x041A, 0x044C, 0x049F,                  // panel
        0x04DA, 0x04E1, 0x04FD, 0x0513,                                                          // score 0
        0x0533, 0x0538, 0x053D, 0x0542,                                                          // objects
        0x05E3, 0x0601, 0x0676,                                                                  // craft, flame
        0x0BC7, 0x0BE6, 0x0F4D};
    EXPECT_EQ(returns_in(1), want);
    const std::vector<Seen> fills = calls_to(crt(P.c_fmemset));
    // One fill alone would leave the frame's second clearing untested, so the count is fixed as
    // well as the arguments.
    ASSERT_EQ(fills.size(), 2u);
    for (const Seen &s : fills) {
        EXPECT_EQ(s.a[0], 0x0000);  // g_draw_buffer
        EXPECT_EQ(s.a[1], 0x7000);
        EXPECT_EQ(s.a[2], 0);
        // 64000 is 320 * 200, one byte for each pixel of the screen.
        EXPECT_EQ(s.a[3], 64000);
        EXPECT_EQ(s.a[4], 0);
    }
    ASSERT_GE(calls_to(crt(P.c_fmemcpy)).size(), 1u);
    // Far pointers arrive as offset, then segment: the target is A000:0000, the video memory, and
    // the source is the draw buffer at 7000:0000. Swapping the two would copy the screen over the
    // drawing.
    const Seen show = calls_to(crt(P.c_fmemcpy))[0];
    EXPECT_EQ(show.a[0], 0x0000);
    EXPECT_EQ(show.a[1], 0xA000);
    EXPECT_EQ(show.a[2], 0x0000);
    EXPECT_EQ(show.a[3], 0x7000);
    EXPECT_EQ(show.a[4], 64000);
    ASSERT_GE(calls_to(P.cycle).size(), 1u);
    const Seen cycle = calls_to(P.cycle)[0];
    EXPECT_EQ(cycle.a[0], 1);
    EXPECT_EQ(cycle.a[1], 240);
    EXPECT_EQ(cycle.a[2], 253);
    EXPECT_EQ(mem_rd8(g_c.DS, P.tick_flag), 1);  // re-armed after the wait
}

TEST(St62Main, ADecorationIsOfferedOnlyForRemaindersAbove95) {
    Knobs r;
    // One number is used per frame. Modulo 101 they give 95, 96, 100, 0, 96 and 43, and those
    // above 95 fall in frames 2, 3 and 5. The value 101 shows that the divisor is not 100, and 95
    // that the border itself does not count.
    r.rands = {95, 96, 100, 101, 197, 32767};  // 32767 % 101 = 43
    setup(P, r);
    g_end_frame = 6;
    g_act = end_hook;
    EXPECT_EQ(run(), EXITED_A);
    std::vector<int> spawned;
    for (const Seen &s : calls_to(P.deco_spawn)) spawned.push_back(s.frame);
    EXPECT_EQ(spawned, (std::vector<int>{2, 3, 5}));
}

// ---- status display ------------------------------------------------------------

struct PanelCase {
    const char *name;
    // Signed, because the cases include -1 for lives and for the shield; the test casts them to
    // words when it stores them.
    int16_t lives, shot_level, shield;
    // The flags are indexed by kind, 0 to 2, and selected names one of those kinds. The value 5 in
    // one case names none of them. The counter decides whether the icon of the selected kind is
    // hidden in this frame.
    uint8_t owned[3], selected, counter;
    uint32_t score;
    // In drawing order, which matters because later sprites cover earlier ones.
    std::vector<Draw> want;
};

TEST(St62Main, StatusDisplayCases) {
    // The bar is centred on the 320-pixel screen: a width of 200 leaves 120, half of it on the
    // left, so it starts at x 60. The other panel positions of the bar are counted from there.
    const int16_t bar = (320 - 200) / 2;
    const std::vector<Draw> top = {{bar, 0, ITEMS, 0, 0}};
    // Drawn in each case, even with lives at -1: the frame and the lives symbol do not depend on
    // the count, just the digit beside them does.
    const std::vector<Draw> frame_lives = {{1, 170, GAUGE, 0, 0}, {290, 180, ITEMS, 11, 0}};
    // Joins the pieces in the order given, so that a case lists what is special to it and still
    // yields one flat list to compare.
    auto cat = [](std::initializer_list<std::vector<Draw>> parts) {
        std::vector<Draw> v;
        for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // An owned kind k draws its box, item 12, at bar + 5 + 18 * k and its icon, item 2 + k, 3
    // pixels further right and 2 lower; kind 2 gives bar + 41 and bar + 44. Hiding the selected
    // kind drops the icon and keeps the box. Shot level n gives n + 1 marks, 7 pixels apart from x
    // 240. The gauge draws one piece per shield point up to four, so 7 looks like 4, and 0 or less
    // draws none.
    const std::vector<PanelCase> cases = {
        {"nothing owned, score 0", 3, 0, 0, {0, 0, 0}, 0, 0, 0,
         cat({top, frame_lives, {{310, 182, DIGITS, 3, 0}, {240, 8, ITEMS, 10, 0}, {60, 4, DIGITS, 0, 0}}})},
        {"kind 1 selected and hidden", 0, 2, 2, {1, 1, 1}, 1, 1, 7,
         cat({top,
              {{(int16_t)(bar + 5), 4, ITEMS, 12, 0}, {(int16_t)(bar + 8), 6, ITEMS, 2, 0},
               {(int16_t)(bar + 23), 4, ITEMS, 12, 0}, {(int16_t)(bar + 41), 4, ITEMS, 12, 0},
               {(int16_t)(bar + 44), 6, ITEMS, 4, 0}, {0, 170, GAUGE, 1, 0}, {0, 185, GAUGE, 2, 0}},
              frame_lives,
              {{310, 182, DIGITS, 0, 0}, {240, 8, ITEMS, 10, 0}, {247, 8, ITEMS, 10, 0}, {254, 8, ITEMS, 10, 0},
               {60, 4, DIGITS, 7, 0}}})},
        {"kind 1 selected and shown, kind 0 missing", 9, 0, 7, {0, 1, 0}, 1, 4, 1234567,
         cat({top,
              {{(int16_t)(bar + 23), 4, ITEMS, 12, 0}, {(int16_t)(bar + 26), 6, ITEMS, 3, 0},
               {0, 170, GAUGE, 1, 0}, {0, 185, GAUGE, 2, 0}, {15, 185, GAUGE, 3, 0}, {15, 170, GAUGE, 4, 0}},
              frame_lives,
              {{310, 182, DIGITS, 9, 0}, {240, 8, ITEMS, 10, 0}, {60, 4, DIGITS, 7, 0}, {54, 4, DIGITS, 6, 0},
               {48, 4, DIGITS, 5, 0}, {42, 4, DIGITS, 4, 0}, {36, 4, DIGITS, 3, 0}, {30, 4, DIGITS, 2, 0},
               {24, 4, DIGITS, 1, 0}}})},
        {"kind 0 selected and hidden at counter 2", 3, 0, 0, {1, 0, 0}, 0, 2, 0,
         cat({top, {{(int16_t)(bar + 5), 4, ITEMS, 12, 0}}, frame_lives,
              {{310, 182, DIGITS, 3, 0}, {240, 8, ITEMS, 10, 0}, {60, 4, DIGITS, 0, 0}}})},
        {"kind 2 selected and hidden at counter 6, score 6553600: a quotient with a low word of 0", 3, 0, 0,
         {0, 0, 1}, 2, 6, 6553600,
         cat({top, {{(int16_t)(bar + 41), 4, ITEMS, 12, 0}}, frame_lives,
              {{310, 182, DIGITS, 3, 0}, {240, 8, ITEMS, 10, 0}, {60, 4, DIGITS, 0, 0}, {54, 4, DIGITS, 0, 0},
               {48, 4, DIGITS, 6, 0}, {42, 4, DIGITS, 3, 0}, {36, 4, DIGITS, 5, 0}, {30, 4, DIGITS, 5, 0},
               {24, 4, DIGITS, 6, 0}}})},
        {"score 1999999999: a 9 in every place", 3, 0, 0, {0, 0, 0}, 0, 0, 1999999999,
         cat({top, frame_lives,
              {{310, 182, DIGITS, 3, 0}, {240, 8, ITEMS, 10, 0}, {60, 4, DIGITS, 9, 0}, {54, 4, DIGITS, 9, 0},
               {48, 4, DIGITS, 9, 0}, {42, 4, DIGITS, 9, 0}, {36, 4, DIGITS, 9, 0}, {30, 4, DIGITS, 9, 0},
               {24, 4, DIGITS, 9, 0}, {18, 4, DIGITS, 9, 0}, {12, 4, DIGITS, 9, 0}, {6, 4, DIGITS, 1, 0}}})},
        {"no life left: no lives digit", -1, 0, -1, {0, 0, 0}, 5, 0, 10,
         cat({top, frame_lives, {{240, 8, ITEMS, 10, 0}, {60, 4, DIGITS, 0, 0}, {54, 4, DIGITS, 1, 0}}})},
        {"lives 10, negative score digits", 10, 0, 0, {0, 0, 0}, 0, 0, 0xFFFFFFF9u,  // -7
         cat({top, frame_lives, {{240, 8, ITEMS, 10, 0}}})},
    };
    for (const PanelCase &pc : cases) {
        setup(P);
        fwr16(P.lives, (uint16_t)pc.lives);
        fwr16(P.shot_level, (uint16_t)pc.shot_level);
        fwr16(P.shield, (uint16_t)pc.shield);
        for (int i = 0; i < 3; ++i) fwr8((uint16_t)(P.owned + i), pc.owned[i]);
        fwr8(P.selected, pc.selected);
        fwr8(P.counter, pc.counter);
        // The score is 32 bits wide and its digits run from the units at x 60 to the left, 6
        // pixels each. 6553600 / 100 is 65536, whose low word is 0, so a digit loop that tested
        // just the low word would stop after two digits. Score 0 still draws one digit; a negative
        // score draws none.
        mem_wr32(fs(), P.score, pc.score);
        g_end_frame = 1;
        g_act = end_hook;
        EXPECT_EQ(run(), EXITED_A) << pc.name;
        std::vector<Draw> got;
        // The craft and its flame go through the same drawing routine as the panel, so they are
        // taken out by their sprite table.
        for (const Draw &d : draws(P.corner, 1))
            if (d.table != CRAFT && d.table != FLAME) got.push_back(d);
        EXPECT_EQ(got, pc.want) << pc.name;
    }
}

// ---- craft ------------------------------------------------------------------------

// In both later parts: the scale is a byte, whatever the byte after it
// holds, and the call returns to the part's own offset.
TEST(St62Main, TheZoomFrameDrawsTheScaledCraftAndLeavesAHitPending) {
    const struct {
        const Prog *prog;
        // The second byte is stored right behind the scale. With 249 and 0x5A, code that read a
        // word would pass 0x5AF9 instead of 0xF9.
        uint8_t scale, beside;
        uint16_t ret;
    } cases[] = {
        {&kSt62, 255, 0, 0x0591},
        {&kSt62, 249, 0x5A, 0x0591},
        {&kSt63, 249, 0x5A, 0x090B},
    };
    for (const auto &k : cases) {
        const Prog &p = *k.prog;
        SCOPED_TRACE(testing::Message() << p.name << " scale " << (int)k.scale << " beside " << (int)k.beside);
        setup(p);
        fwr8(0x0005, 1);
        // A shield of 0 and a waiting hit would each act in an ordinary frame, the one by starting
        // the loss, the other by a silhouette. Setting both makes the empty call lists below prove
        // that the zoom frame skips them.
        fwr16(p.shield, 0);
        fwr8(p.hit, 1);
        fwr8(p.scale, k.scale);
        fwr8((uint16_t)(p.scale + 1), k.beside);
        g_end_frame = 1;
        g_act = end_hook;
        EXPECT_EQ(run(), EXITED_A);
        const std::vector<Seen> z = calls_to(p.scaled);
        ASSERT_EQ(z.size(), 1u);
        EXPECT_EQ(z[0].ret, k.ret);
        EXPECT_EQ((int16_t)z[0].a[0], 145);
        EXPECT_EQ(item_of(z[0]), (Item{CRAFT, 1}));
        EXPECT_EQ(z[0].a[4], 0);
        EXPECT_EQ(z[0].a[5], k.scale);
        // The hit stays set, so that it can still take effect in a later frame without the zoom.
        EXPECT_EQ(frd8(p.hit), 1);
        EXPECT_TRUE(calls_to(p.silhouette).empty());
        EXPECT_TRUE(calls_to(p.destroyed).empty());  // the loss test is left out too
    }
}

uint16_t g_ticks[8];
// The tick word is set from inside the craft control call because the hit and blink code reads it
// later in the same frame. The table is indexed by frame, so it must reach as far as the end
// frame, 6. Hits come in frames 1 and 3.
void hit_hook(CpuContext *c, const Seen &s) {
    if (s.at == P.craft_control) {
        dwr16(P.tick16, g_ticks[s.frame]);
        if (s.frame == 1 || s.frame == 3) fwr8(P.hit, 1);
    }
    end_at_frame(c, s, 6);
}

TEST(St62Main, AHitFlashesLowersTheShieldOnceAndBlinksToTickPlus10) {
    setup(P);
    fwr16(P.shield, 4);
    fwr8(P.frame, 2);
    fwr16(P.brightest, 77);
    // The hit at tick 100 sets the end to 110. The later ticks cover an odd and an even one inside
    // the blink, the end itself and the first tick past it.
    const uint16_t ticks[8] = {0, 100, 101, 102, 110, 111, 111, 0};
    std::memcpy(g_ticks, ticks, sizeof ticks);
    g_act = hit_hook;
    EXPECT_EQ(run(), EXITED_A);
    // Two hits, yet the shield falls from 4 to 3 only: the one in frame 3 meets a craft that is
    // still blinking.
    EXPECT_EQ((int16_t)frd16(P.shield), 3);
    // The end is still 100 + 10. Had the second hit at tick 102 restarted the blink, this would be
    // 112.
    EXPECT_EQ(drd16(0x004A), 110);
    // Frame 1: the hit's flash; 2 (tick 101, odd): flash; 3 (102, even, a hit while
    // blinking): plain; 4 (110, even): plain; 5 (111, past the end): plain, blinking ends.
    std::vector<std::pair<int, uint16_t>> seen;
    // The three offsets tell apart the flash of the hit itself, 0x06E5, the blink's silhouette,
    // 0x07BA, and the blink's plain craft, 0x07FD. Frame 6 leaves no entry since the blink has
    // ended by then.
    for (const Seen &s : g_seen)
        if ((s.at == P.silhouette || s.at == P.corner) && (s.ret == 0x06E5 || s.ret == 0x07BA || s.ret == 0x07FD))
            seen.push_back({s.frame, s.ret});
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint16_t>>{{1, 0x06E5}, {2, 0x07BA}, {3, 0x07FD}, {4, 0x07FD}, {5, 0x07FD}}));
    ASSERT_GE(calls_to(P.silhouette).size(), 1u);
    const Seen flash = calls_to(P.silhouette)[0];
    EXPECT_EQ(item_of(flash), (Item{CRAFT, 2}));
    // The silhouette is filled with the colour held in the brightest entry, 77 here, not with a
    // fixed one.
    EXPECT_EQ(flash.a[5], 77);
    EXPECT_EQ(frd8(P.blink), 0);
    // The hit ignored in frame 3 was cleared too; left standing, it would have struck as soon as
    // the blink was over.
    EXPECT_EQ(frd8(P.hit), 0);
}

TEST(St62Main, TheShieldStopsAtZeroAndOnlyZeroStartsTheLoss) {
    struct Case {
        int16_t shield;
        uint8_t hit;
        int16_t after;
        size_t losses;
    };
    // A hit at 1 lowers the shield to 0 and starts the loss in the same frame. At 0 a hit does not
    // take it below, and the loss starts with or without one. At -1 neither the shield changes nor
    // a loss starts, so the tests are for exact values and not for "below 1".
    for (const Case &k : {Case{1, 1, 0, 1}, Case{0, 1, 0, 1}, Case{0, 0, 0, 1}, Case{-1, 0, -1, 0}, Case{-1, 1, -1, 0}}) {
        setup(P);
        fwr16(P.shield, (uint16_t)k.shield);
        fwr8(P.hit, k.hit);
        g_end_frame = 1;
        g_act = end_hook;
        EXPECT_EQ(run(), EXITED_A);
        EXPECT_EQ((int16_t)frd16(P.shield), k.after) << k.shield;
        EXPECT_EQ(calls_to(P.destroyed).size(), k.losses) << k.shield << " " << (int)k.hit;
        if (k.losses) {
            ASSERT_GE(calls_to(P.destroyed).size(), 1u);
            EXPECT_EQ(calls_to(P.destroyed)[0].ret, 0x0839);
        }
    }
}

// The side sprites, in both later parts: items 3, 4, 5 by the counter, 2
// pixels lower per unit of the shot request, a byte that the explosion
// request beside it leaves alone.
TEST(St62Main, SideSpritesFollowTheCounterAndTheShot) {
    static const struct Case {
        uint8_t counter, shot, explosion;
        uint16_t item;
        // The expected items equal 3 + counter % 3, and 255 % 3 is 0, hence item 3. The height is
        // 175 plus twice the shot request. Were shot and explosion read as one word, the last case
        // would see 0x0100 and land 512 pixels lower.
        int16_t y;
    } cases[] = {{255, 1, 0, 3, 177}, {1, 1, 1, 4, 177}, {2, 0, 1, 5, 175}};
    for (const Prog *p : {&kSt62, &kSt63})
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << p->name << " counter " << (int)k.counter << " shot " << (int)k.shot
                                            << " explosion " << (int)k.explosion);
            setup(*p);
            fwr16(p->shield, 4);
            fwr8(p->side, 1);
            fwr8(p->counter, k.counter);
            // A lambda without captures can still name a static local, so the current case is
            // handed to the hook through this pointer. It has to be set before run().
            static const Case *s_k;
            s_k = &k;
            g_act = [](CpuContext *c, const Seen &s) {
                // The hook uses g_p and not P, because this test runs both programs and the
                // address must be that of the one set up last.
                if (s.at == g_p->craft_control) {
                    dwr8(0x0044, s_k->shot);
                    dwr8(0x0045, s_k->explosion);
                }
                end_at_frame(c, s, 2);
            };
            EXPECT_EQ(run(), EXITED_A);
            const std::vector<Draw> want = {{148, k.y, CRAFT, k.item, 0}, {174, k.y, CRAFT, k.item, 0}};
            EXPECT_EQ(draws(p->centred, 1), want);
        }
}

// ---- boss -----------------------------------------------------------------------------

TEST(St62Main, TheBossHitGivesA500To1000BonusAndFlashesOnOddTicks) {
    struct Case {
        uint16_t rand;
        uint32_t tick;
        uint32_t bonus;
        bool flash;
    };
    // The bonus is rand % 501 + 500: 0 gives 500, 500 gives the top of 1000, and 501 wraps to 500
    // again. The ticks 1, 2 and 3 let the flash go on, off and on independently of the bonus.
    for (const Case &k : {Case{0, 1, 500, true}, Case{500, 2, 1000, false}, Case{501, 3, 500, true}}) {
        Knobs r;
        r.rands = {0, k.rand};  // the decoration's, then the bonus's
        setup(P, r);
        fwr8(P.phase, 2);
        dwr16(0x0048, 114);
        fwr16(P.boss_x, 100);
        fwr16(P.boss_y, 40);
        fwr16(P.brightest, 9);
        // The eight part records are 19 bytes each, with the hit flag at byte 6. They are cleared
        // so that a flashing part cannot add a silhouette to those counted for the boss.
        for (int i = 0; i < 8; ++i) fwr8((uint16_t)(0x1428 + 19 * i + 6), 0);  // no part hit
        mem_wr32(g_c.DS, P.tick32, k.tick);
        g_act = [](CpuContext *c, const Seen &s) {
            // The hit is raised during the stage logic, which runs before the boss is drawn, so
            // the score and the flash are both visible in frame 1.
            if (s.at == P.stage_logic) fwr8(P.boss_hit, 1);
            end_at_frame(c, s, 1);
        };
        EXPECT_EQ(run(), EXITED_A);
        EXPECT_EQ(mem_rd32(fs(), P.score), k.bonus) << k.rand;
        EXPECT_EQ(frd8(P.boss_hit), 0);
        std::vector<Draw> sil;
        for (const Draw &d : draws(P.silhouette, 1))
            if (d.table == OBJECTS) sil.push_back(d);
        EXPECT_EQ(sil.size(), k.flash ? 1u : 0u);
        std::vector<Draw> pieces;
        // Item 2 of the same table is the sprite of the boss parts, so it is left out to keep the
        // two halves of the body. Both are expected in plain form whether or not the boss flashes.
        for (const Draw &d : draws(P.corner, 1))
            if (d.table == OBJECTS && d.item != 2) pieces.push_back(d);
        EXPECT_EQ(pieces, (std::vector<Draw>{{65, 20, OBJECTS, 0, 0}, {195, 20, OBJECTS, 0, 1}}));
    }
}

TEST(St62Main, BossPartsDrawByTheirFlags) {
    setup(P);
    fwr8(P.phase, 2);
    for (int i = 0; i < 8; ++i) {
        const uint16_t rec = (uint16_t)(0x1428 + 19 * i);
        // Word 0 of a record holds the hit points, byte 6 the hit flag, words 9 and 11 the
        // position. Part 1 is hit but has no points left, part 2 is hit and alive, the other six
        // are alive and unhit. Each x is ten times the index, which identifies a part in the
        // drawings.
        fwr16(rec, i == 1 ? 0 : 300);
        fwr8(rec + 6, i == 1 || i == 2);
        fwr16(rec + 9, (uint16_t)(10 * i));
        fwr16(rec + 11, 50);
    }
    // The flash needs an odd tick; with an even one part 2 would not appear as a silhouette.
    mem_wr32(g_c.DS, P.tick32, 1);
    g_end_frame = 1;
    g_act = end_hook;
    EXPECT_EQ(run(), EXITED_A);
    std::vector<Draw> plain;
    for (const Draw &d : draws(P.corner, 1))
        if (d.table == OBJECTS && d.item == 2) plain.push_back(d);
    // Parts 0 and 3 to 7. Part 1 is drawn neither way, because a part without hit points is
    // skipped altogether.
    EXPECT_EQ(plain.size(), 6u);
    const std::vector<Draw> flashed = draws(P.silhouette, 1);
    ASSERT_EQ(flashed.size(), 1u);
    EXPECT_EQ(flashed[0], (Draw{20, 50, OBJECTS, 2, 0}));
    ASSERT_GE(calls_to(P.silhouette).size(), 1u);
    EXPECT_EQ(calls_to(P.silhouette)[0].a[5], 133);
    EXPECT_EQ(frd8(0x1428 + 19 + 6), 1);      // no hit points: the flag stays
    EXPECT_EQ(frd8(0x1428 + 2 * 19 + 6), 0);  // flashed: cleared
}

TEST(St62Main, TheStageLogicRunsOnlyInItsPhases) {
    struct Case {
        uint8_t phase;
        int16_t intro;
        bool logic;
    };
    // Phases 2, 3 and 12 run the logic whatever the approach counter says. Phase 4, the game over,
    // runs it just when the counter has reached 114, that is when a boss is there; phases 0 and
    // 100 do not run it even so.
    for (const Case &k : {Case{2, 0, true}, Case{12, 0, true}, Case{3, 0, true}, Case{4, 113, false},
                          Case{4, 114, true}, Case{0, 0, false}, Case{100, 114, false}}) {
        setup(P);
        fwr8(P.phase, k.phase);
        dwr16(0x0048, (uint16_t)k.intro);
        g_act = [](CpuContext *c, const Seen &s) {
            if (s.at == P.stage_logic) fwr16(P.y, (uint16_t)-5);  // ends the run before the stage end
            end_at_frame(c, s, 1);
        };
        run();
        EXPECT_EQ(calls_to(P.stage_logic).size(), k.logic ? 1u : 0u) << (int)k.phase << " " << k.intro;
        // The explosions are drawn once in each case, so they do not depend on the stage logic
        // having run.
        EXPECT_EQ(calls_to(explosion_draw(P)).size(), 1u);
    }
}

// ---- frame end -------------------------------------------------------------------------

TEST(St62Main, ABeatenBossFillsTheScreenParksTheCraftAndLeavesByExitA) {
    // No hook ends this run: the program has to leave by itself in either phase.
    for (uint8_t phase : {12, 3}) {
        setup(P);
        fwr8(P.phase, phase);
        fwr16(P.brightest, 201);
        fwr16(P.shield, 4);
        g_run.device = 4;
        g_act = [](CpuContext *, const Seen &s) {
            // The shot request would send a note to device 4 at the MIDI step. That none follows
            // the set-up block shows that the exit comes before that step.
            if (s.at == P.craft_control) dwr8(0x0044, 1);
        };
        EXPECT_EQ(run(), EXITED_A);
        ASSERT_FALSE(calls_to(crt(P.c_fmemset)).empty());
        // The last fill is taken because the earlier ones clear the draw buffer; this one goes
        // straight to the video segment with the brightest colour.
        const Seen fill = calls_to(crt(P.c_fmemset)).back();
        EXPECT_EQ(fill.ret, 0x0C86);
        EXPECT_EQ(fill.a[1], 0xA000);
        EXPECT_EQ(fill.a[2], 201);
        EXPECT_EQ(fill.a[3], 64000);
        ASSERT_FALSE(g_seen.empty());
        // This exit call has its own offset, different from the 0x0F4D behind the loop, so the
        // test tells the stage end from an ordinary end of the loop.
        EXPECT_EQ(g_seen.back().ret, 0x0C8E);
        EXPECT_EQ(frd16(P.x), 160);
        EXPECT_EQ(frd16(P.y), 180);
        EXPECT_EQ(frd8(P.phase), 100);
        EXPECT_EQ(frd8(P.frame), 1);
        EXPECT_TRUE(g_midi.size() == 199u) << g_midi.size();  // the set-up block only
    }
}

int g_level63_frame;

TEST(St62Main, GameOverLeavesByExitBAtTheEndOfThe158thFrame) {
    setup(P);
    g_level63_frame = 0;
    fwr8(P.phase, 4);
    // The two counters start at 0 so that the frame numbers expected below are counted from a
    // known state.
    fwr8(P.gameover_count, 0);
    fwr8(P.fade_level, 0);
    fwr8(0x0004, 0);
    g_act = [](CpuContext *, const Seen &s) {
        if (s.at == P.fade) {
            const uint8_t level = frd8(P.fade_level);
            // The fade is a recording fake and changes nothing, so the hook raises the level in
            // its place, one step per call, and holds it at 63.
            if (level < 63) fwr8(P.fade_level, (uint8_t)(level + 1));
            // Keeps the first frame at level 63; without the second condition a later call would
            // overwrite it.
            if (frd8(P.fade_level) == 63 && !g_level63_frame) g_level63_frame = s.frame;
        }
    };
    EXPECT_EQ(run(), EXITED_B);
    // The full fade is reached in frame 131, so the game over stays for another 27 frames before
    // the exit.
    EXPECT_EQ(g_frame, 158);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().ret, 0x0DAD);
    ASSERT_GE(calls_to(P.fade).size(), 1u);
    const Seen f = calls_to(P.fade)[0];
    EXPECT_EQ(f.ret, 0x0D28);
    EXPECT_EQ(f.a[0], 1);
    EXPECT_EQ(f.a[1], 0);
    EXPECT_EQ(f.a[2], 255);
    EXPECT_EQ(frd8(P.fade_level), 63);
    EXPECT_EQ(g_level63_frame, 131);
}

TEST(St62Main, TheApproachCounterStartsTheBossAt114) {
    setup(P);
    fwr8(P.phase, 0);
    dwr16(0x0048, 113);
    // The step stands at 14, so the next frame carries into the counter and takes it from 113 to
    // 114 in frame 1.
    fwr16(0x0002, 14);
    g_act = [](CpuContext *c, const Seen &s) {
        // The fake start must set the phase as the program expects. With the phase left at 0 and
        // the counter at 114, the start would be called again in frames 2 and 3, and the single
        // call expected below would fail.
        if (s.at == P.stage_init) fwr8(P.phase, 2);
        end_at_frame(c, s, 3);
    };
    EXPECT_EQ(run(), EXITED_A);
    const std::vector<Seen> inits = calls_to(P.stage_init);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].frame, 1);
    EXPECT_EQ(inits[0].ret, 0x0DF5);
    EXPECT_EQ(drd16(0x0048), 114);
    EXPECT_EQ(frd16(0x0002), 0);  // the step stops with the counter
}

// With the counter at 114 the boss start runs in every frame whose phase is
// none of 2, 100 and 4: the game over does not restart the boss.
TEST(St62Main, TheBossStartSkipsPlayPhase100AndTheGameOver) {
    struct Case {
        uint8_t phase;
        bool start;
    };
    // Phase 7 stands for a value without a role in these tests: it starts the boss just as 0 does,
    // so the rule is a list of exceptions and not a test for phase 0.
    for (const Case &k : {Case{2, false}, Case{100, false}, Case{4, false}, Case{0, true}, Case{7, true}}) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)k.phase);
        setup(P);
        fwr8(P.phase, k.phase);
        fwr8(P.gameover_count, 0);
        fwr8(P.fade_level, 0);
        dwr16(0x0048, 114);
        g_act = [](CpuContext *c, const Seen &s) { end_at_frame(c, s, 1); };
        EXPECT_EQ(run(), EXITED_A);
        EXPECT_EQ(calls_to(P.stage_init).size(), k.start ? 1u : 0u);
    }
}

TEST(St62Main, MidiMessagesOfAFrameAndTheSignedStepPattern) {
    Knobs r;
    r.device = 4;
    setup(P, r);
    fwr16(P.shield, 4);
    g_act = [](CpuContext *c, const Seen &s) {
        if (s.at == P.craft_control) {
            // The comparison yields 1 in frame 2 and 0 otherwise, so the three requests are raised
            // together in that frame alone.
            for (int i = 0; i < 3; ++i) dwr8((uint16_t)(0x0044 + i), s.frame == 2);
            // As an unsigned word -32766 is 32770, a multiple of 10 like the step of frame 2; as a
            // signed number it is not. The silence in frame 3 therefore shows that the step is
            // tested as signed.
            if (s.frame == 3) set_step(c, (uint16_t)(-32766 - 5));  // -32766 after this frame's + 5
        }
        end_at_frame(c, s, 4);
    };
    EXPECT_EQ(run(), EXITED_A);
    std::vector<uint8_t> frames(g_midi.begin() + 199, g_midi.end());
    // Frame 1 (step 5): nothing; frame 2 (10): all sound off and three notes;
    // frame 3 (-32766): nothing; frame 4 (-32761): nothing.
    EXPECT_EQ(frames, (std::vector<uint8_t>{0xBE, 0x78, 0x00, 0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F, 0x9E, 0x4B, 0x7F}));
    std::vector<uint16_t> rets;
    for (const Seen &s : calls_to({MIDI_SEG, MIDI_OFF}))
        if (s.frame == 2) rets.push_back(s.ret);
    // Twelve different offsets for four messages of three bytes: here each byte has its own call,
    // unlike the loop of the start-up.
    EXPECT_EQ(rets, (std::vector<uint16_t>{0x0E39, 0x0E49, 0x0E59, 0x0E77, 0x0E87, 0x0E97, 0x0EB5, 0x0EC5, 0x0ED5,
                                           0x0EF3, 0x0F03, 0x0F13}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(0x0044 + i)), 0);
}

TEST(St62Main, TheLoopGoesOnAtYMinus4AndEndsAtMinus5) {
    setup(P);
    g_act = [](CpuContext *, const Seen &s) {
        // The value is signed, so the loop must compare it as such: -4 keeps it going into frame
        // 2, and -5 ends it there without any help from an end hook.
        if (s.at == P.craft_control) fwr16(P.y, (uint16_t)(s.frame == 1 ? -4 : -5));
    };
    EXPECT_EQ(run(), EXITED_A);
    EXPECT_EQ(g_frame, 2);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().ret, 0x0F4D);
}

}  // namespace

namespace {

// Both sixth-stage mains: the pause only reads the phase, so it reaches the
// poll at its next pass although the countdown never runs out by itself:
// phase 11 from the first frame's craft control holds the frame end for 300
// polls, then the second frame ends the loop through exit A. With the plain
// countdown each poll would cost 2^31 passes (the child's time bound ends
// it).
TEST(SixthMains, ThePauseReachesEachPollAtItsNextPass) {
    for (const Prog *prog : {&kSt62, &kSt63}) {
        SCOPED_TRACE(prog->name);
        // The run takes place in a child with a time bound, so its outcome is brought back as text
        // and compared in one piece.
        const std::string text = run_bounded_text([&] {
            setup(*prog);
            gh_poll_only_waiting();
            g_act = [](CpuContext *, const Seen &s) {
                if (s.at == g_p->craft_control) {
                    if (s.frame == 1) fwr8(g_p->phase, 11);
                    if (s.frame == 2) fwr16(g_p->y, (uint16_t)-5);
                }
            };
            static int s_paused;
            s_paused = 0;
            g_gh_poll_action = [](CpuContext *c) {
                // The action has to advance the tick itself on each poll, including those outside
                // the pause.
                tick(c);
                // The count rises only while the phase is 11, because the second test is not
                // reached otherwise. The 300th such poll sets the phase to 0, which releases the
                // frame end and freezes the count at 300.
                if (frd8(g_p->phase) == 11 && ++s_paused == 300) fwr8(g_p->phase, 0);
            };
            const int how = run();
            return std::to_string(how == EXITED_A) + " in frame " + std::to_string(g_frame) + ", " +
                   std::to_string(s_paused) + " polls paused";
        });
        EXPECT_EQ(text, "1 in frame 2, 300 polls paused");
    }
}

// Each sound request is its own byte, in both later parts: one set alone,
// its neighbours 0, sounds its own note only, and the clearing stops at the
// third.
TEST(SixthMains, EachSoundRequestSoundsItsOwnNote) {
    static const SoundRequestRow *s_row;
    for (const Prog *prog : {&kSt62, &kSt63})
        for (const SoundRequestRow &row : kSoundRequestRows) {
            SCOPED_TRACE(testing::Message() << prog->name << ": " << row.what);
            Knobs r;
            r.device = 3;
            setup(*prog, r);
            fwr16(prog->shield, 4);
            s_row = &row;
            g_act = [](CpuContext *c, const Seen &s) {
                if (s.at == g_p->craft_control)
                    for (int i = 0; i < 4; ++i) dwr8((uint16_t)(0x0044 + i), s_row->bytes[i]);
                end_at_frame(c, s, 1);
            };
            EXPECT_EQ(run(), EXITED_A);
            // The start-up's 199 set-up bytes, then the one frame's (step 5: no all sound off).
            ASSERT_GE(g_midi.size(), 199u);
            // The set-up block is skipped by its length, so what is compared is exactly what frame
            // 1 sent.
            EXPECT_EQ(std::vector<uint8_t>(g_midi.begin() + 199, g_midi.end()), row.notes);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(0x0044 + i)), 0) << i;
            EXPECT_EQ(mem_rd8(g_c.DS, 0x0047), row.bytes[3]);
        }
}

}  // namespace

namespace {

using namespace sixth_test;

// The blink after a hit, in both later parts: on an odd tick up to its end
// (the end itself included) the craft shows as a silhouette, else plain;
// the blink ends once the tick is past its end. The byte after the craft's
// frame (the side sprites' switch) holds a value: the frame is a byte.
TEST(SixthCraft, TheBlinkShowsOnOddTicksUpToItsEndAndEndsPastIt) {
    const struct {
        const char *what;
        uint16_t end, tick;
        bool flash;
        uint8_t blink_after;
    } cases[] = {
        {"an odd tick at the end", 111, 111, true, 1},
        {"an odd tick before the end", 112, 111, true, 1},
        {"an even tick at the end", 110, 110, false, 1},
        {"an odd tick past the end", 110, 111, false, 0},
    };
    for (const Prog *p : {&kSt62, &kSt63})
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << p->name << ": " << k.what);
            setup(*p);
            fwr16(p->shield, 4);
            fwr8(p->blink, 1);
            fwr8(p->frame, 2);
            // With 2 in the frame and 1 in the byte behind it, a word read would ask for item
            // 0x0102, that is 258.
            fwr8((uint16_t)(p->frame + 1), 1);
            fwr16(p->brightest, 77);
            dwr16(0x004A, k.end);
            static uint16_t tick;
            tick = k.tick;
            g_act = [](CpuContext *c, const Seen &s) {
                // The tick is stored inside the frame, in the craft control call, so that the wait
                // at the frame's head cannot change it before the blink test.
                if (s.at == g_p->craft_control) dwr16(g_p->tick16, tick);
                end_at_frame(c, s, 1);
            };
            EXPECT_EQ(run(), EXITED_A);
            std::vector<Item> flashes, plain;
            for (const Seen &s : calls_in(1)) {
                if (s.at == p->silhouette) {
                    flashes.push_back(item_of(s));
                    EXPECT_EQ(s.a[5], 77);
                }
                if (s.at == p->corner && item_of(s).table == CRAFT) plain.push_back(item_of(s));
            }
            // The count is 1 or 0, so an extra silhouette fails the test just as a missing one
            // does.
            EXPECT_EQ(flashes, std::vector<Item>(k.flash ? 1 : 0, Item{CRAFT, 2}));
            // The craft itself, then the blink's plain frame when it shows no silhouette.
            EXPECT_EQ(plain, std::vector<Item>(k.flash ? 1 : 2, Item{CRAFT, 2}));
            EXPECT_EQ(frd8(p->blink), k.blink_after);
        }
}

}  // namespace
