// The fourth stage's main program in both programs, on the guest harness
// with recording fakes at every routine it calls: the launch check and the
// start-up, the order of a frame, the status panel, the craft, the stage
// behaviour's gate, the boss, the boss's end, the game over, the scroll and
// spawns, the sound effects on an external MIDI device, the pause and the
// loop's end.
#include <algorithm>

#include "tests/translated/stage4/stage4_fixture.h"

#include "tests/support/bounded_run.h"
#include "tests/support/sound_requests.h"

namespace {

using namespace st4t;

TEST(Stage4Main, RegistersBothMains) {
    gh_expect_program_registers("st4", 0x0000, 0x0000);
    gh_expect_program_registers("st42", 0x0000, 0x0000);
}

// The launch check looks at the first character of argv[3]: "Ab" starts st4, and "a" does not,
// since case counts. run_main writes argv[3] whatever argc says, so the row with argc 3 has a
// valid "A" in memory and must still be refused.
TEST(Stage4Main, LaunchLetter) {
    struct Case {
        int prog;
        const char *arg;
        uint16_t argc;
        bool starts;
    };
    const Case cases[] = {{0, "A", 4, true}, {0, "Ab", 4, true}, {0, "B", 4, false}, {0, "a", 4, false},
                          {0, "A", 3, false}, {1, "B", 4, true}, {1, "A", 4, false}};
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << kProgs[t.prog].prog << " " << t.arg << " argc " << t.argc);
        CpuContext c;
        start(&c, kProgs[t.prog]);
        // With a limit of 0 the first craft_control call ends the run, so END_CODE here means that
        // main passed its check and start-up and reached the frame loop.
        g_frame_limit = 0;
        const int code = run_main(&c, t.arg, t.argc);
        if (t.starts) {
            EXPECT_EQ(code, END_CODE);
            EXPECT_TRUE(calls_to("exit").empty());
        } else {
            EXPECT_EQ(code, EXIT_CODE);
            ASSERT_EQ(g_events.size(), 1u);
            EXPECT_EQ(g_events[0].ret, 0x0062);
            EXPECT_EQ(g_events[0].args[0], 0);
        }
    }
}

// Devices 3 and 4 get the 199 preset bytes between sound_init and song_start; devices 1 and 2 get
// none. The frame limit of 0 stops the run at the first craft_control, so the expected text also
// shows what st42 does ahead of it in its frame: the clear and the hazard check.
TEST(Stage4Main, StartUp) {
    for (const Prog &p : kProgs)
        for (uint8_t device : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << p.prog << " device " << (int)device);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_REF, device);
            g_frame_limit = 0;
            // g_action is a plain function pointer, so its lambda cannot capture and the value
            // travels through a static. start() zeroes the loop flag; reading 1 at the moment of
            // song_start shows that main sets it before the call and not after.
            static uint8_t loop_at_song;
            g_action = [](CpuContext *, const std::string &what) {
                if (what == "song_start") loop_at_song = mem_rd8(fs(), F_SONG_LOOP);
            };
            ASSERT_EQ(run_main(&c), END_CODE);
            const bool midi = device >= 3;
            std::string order;
            // A run of midi events in a row adds one " midi" to the text, so the preset bytes read
            // as a single step; their number is checked separately.
            for (const Event &e : g_events)
                if (e.what != "midi" || order.size() < 5 || order.substr(order.size() - 5) != " midi")
                    order += (order.empty() ? "" : " ") + e.what;
            std::string want = "loader ref_load craft_init sound_init";
            if (midi) want += " midi";
            want += " song_start";
            want += p.second ? " clear hazard craft_control" : " craft_control";
            EXPECT_EQ(order, want);
            ASSERT_EQ(calls_to("midi").size(), midi ? 199u : 0u);
            for (size_t i = 0; i < calls_to("midi").size(); ++i) {
                // start() fills the block with i * 7 + 1 cut to a byte: byte 36 is 253 and byte 37
                // wraps to 4. Return offset 0x00D6 marks this block's sends, and the later sound
                // tests use it to leave them out.
                ASSERT_EQ(calls_to("midi")[i]->args[0], (uint8_t)(i * 7 + 1)) << i;
                ASSERT_EQ(calls_to("midi")[i]->ret, 0x00D6);
            }
            ASSERT_GE(calls_to("loader").size(), 1u);
            EXPECT_EQ(calls_to("loader")[0]->ret, 0x006A);
            ASSERT_GE(calls_to("ref_load").size(), 1u);
            EXPECT_EQ(calls_to("ref_load")[0]->ret, 0x006F);
            ASSERT_GE(calls_to("craft_init").size(), 1u);
            EXPECT_EQ(calls_to("craft_init")[0]->ret, 0x0074);
            ASSERT_GE(calls_to("sound_init").size(), 1u);
            const Event &sound = *calls_to("sound_init")[0];
            EXPECT_EQ(sound.ret, 0x0091);
            EXPECT_EQ(sound.args[0], device);
            EXPECT_EQ(sound.args[1], 1);
            ASSERT_GE(calls_to("song_start").size(), 1u);
            const Event &song = *calls_to("song_start")[0];
            EXPECT_EQ(song.ret, 0x0102);
            EXPECT_EQ(song.args[0], 0x0010);
            EXPECT_EQ(song.args[1], 0x6000);
            EXPECT_EQ(loop_at_song, 1);
        }
}

// One frame's calls in order with their return offsets; st42's hazard check
// only while no craft flies in.
TEST(Stage4Main, FrameOrder) {
    struct Case {
        int prog;
        uint8_t entering;
        const char *head;
        std::vector<uint16_t> rets;
    };
    const Case cases[] = {
        {0, 0, "craft_control objects bullets logic items explosions clear tiles",
         {0x010A, 0x010F, 0x0114, 0x0119, 0x011E, 0x0123, 0x0142, 0x014A}},
        {1, 0, "clear hazard craft_control bullets logic explosions tiles",
         {0x0124, 0x013F, 0x0144, 0x0149, 0x014E, 0x0153, 0x0158}},
        {1, 1, "clear craft_control bullets logic explosions tiles", {0x0124, 0x0144, 0x0149, 0x014E, 0x0153, 0x0158}},
    };
    for (const Case &t : cases) {
        const Prog &p = kProgs[t.prog];
        SCOPED_TRACE(testing::Message() << p.prog << " entering " << (int)t.entering);
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), F_ENTERING, t.entering);
        // Phase 2 lets the stage behaviour run even at map column 0. Its call is the landmark that
        // splits the rest of the frame below; in phase 0 it would not be made.
        mem_wr8(fs(), F_PHASE, 2);
        ASSERT_EQ(run_main(&c), END_CODE);
        const std::vector<Event> f = frame(0);
        std::vector<Event> head(f.begin(), f.begin() + t.rets.size());
        EXPECT_EQ(names(head), t.head);
        for (size_t i = 0; i < t.rets.size(); ++i) EXPECT_EQ(head[i].ret, t.rets[i]) << i;
        // The clear: 64000 bytes of 0 at the back buffer.
        ASSERT_GE(of(f, "clear").size(), 1u);
        const Event &clear = *of(f, "clear")[0];
        EXPECT_EQ(clear.args[0], 0);
        EXPECT_EQ(clear.args[1], BUFFER_SEG);
        EXPECT_EQ(clear.args[2], 0);
        EXPECT_EQ(clear.args[3], 64000);
        EXPECT_EQ(clear.args[4], 0);
        // The rest of the frame.
        std::string tail = names(between(f, "tiles", "behaviour"));
        std::string lists = p.second ? "bullets_draw shots_draw items_draw" : "bullets_draw object_walk shots_draw items_draw";
        EXPECT_NE(tail.find(lists + (t.entering ? " scaled" : " entry_b")), std::string::npos) << tail;
        const uint16_t *want_lists = p.second ? kDrawLists_st42 : kDrawLists_st4;
        size_t n = 0;
        for (const Event &e : f)
            if (e.what == "bullets_draw" || e.what == "object_walk" || e.what == "shots_draw" || e.what == "items_draw") {
                // The expected list ends with 0. Testing for it before the comparison keeps n
                // inside the array when a list is drawn once too often, and the check after the
                // loop finds n on the 0 only if no list was missed.
                ASSERT_NE(want_lists[n], 0) << e.what;
                EXPECT_EQ(e.ret, want_lists[n]) << e.what;
                ++n;
            }
        EXPECT_EQ(want_lists[n], 0);
        const std::string end = names(between(f, "behaviour", p.second ? "clear" : "craft_control"));
        EXPECT_EQ(end.substr(end.find("explosion_draw")), "explosion_draw fmemcpy");
        ASSERT_GE(of(f, "fmemcpy").size(), 1u);
        // The frame is shown by one copy of 64000 bytes, 320 x 200 pixels of one byte, from the
        // start of the back buffer to video memory at A000:0000. The arguments are words: offset
        // and segment of the target, the same for the source, then the count.
        const Event &show = *of(f, "fmemcpy")[0];
        EXPECT_EQ(show.ret, p.second ? 0x0A36 : 0x0A90);
        EXPECT_EQ(show.args[0], 0);
        EXPECT_EQ(show.args[1], 0xA000);
        EXPECT_EQ(show.args[2], 0);
        EXPECT_EQ(show.args[3], BUFFER_SEG);
        EXPECT_EQ(show.args[4], 64000);
        ASSERT_GE(of(f, "behaviour").size(), 1u);
        EXPECT_EQ(of(f, "behaviour")[0]->ret, p.second ? 0x089D : 0x0893);
        ASSERT_GE(of(f, "explosion_draw").size(), 1u);
        EXPECT_EQ(of(f, "explosion_draw")[0]->ret, p.second ? 0x0A17 : 0x0A71);
    }
}

// The panel's blits (x, y, item offset) for one state.
struct Blit {
    // ret tells which call site drew the picture. item is the offset of the picture's record in
    // its bank table, where records are 10 bytes apart, so BANK_ITEMS + 30 is item 3.
    uint16_t ret, x, y, item;
};

// The craft is drawn through entry_b too, so the panel's blits are told apart by return offset:
// they lie below 0x04DE in st4 and below 0x04EC in st42. The draw lists follow directly, returning
// from 0x04E3 and 0x04F1 on.
std::vector<Blit> panel_blits() {
    std::vector<Blit> v;
    for (const Event &e : frame(0))
        if (e.what == "entry_b" && e.ret < (g_prog->second ? 0x04EC : 0x04DE))
            v.push_back({e.ret, e.args[0], e.args[1], e.args[2]});
    return v;
}

TEST(Stage4Main, PanelRowsAndReturns) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), F_OWNED, 1);
        mem_wr8(fs(), F_OWNED + 1, 1);
        mem_wr8(fs(), F_OWNED + 2, 1);
        mem_wr8(fs(), F_WEAPON, 1);
        mem_wr8(fs(), F_COUNTER, 4);
        mem_wr16(fs(), F_SHOT, 2);
        mem_wr32(fs(), F_SCORE, 1234567890);
        ASSERT_EQ(run_main(&c), END_CODE);
        // The panel's call sites in st42 lie 0x0E above those of st4, so one table of st4 offsets
        // serves both programs.
        const uint16_t d = p.second ? 0x0E : 0;
        const uint16_t items = BANK_ITEMS, P = 110;
        // Worked from the state set above. The bar is 100 wide, so x 110 centres it in 320. Weapon
        // slots stand 18 apart, an item 12 frame with the icon 3 right and 2 down in it. Shield 4
        // gives gauge items 1 to 4 on a 15-pixel grid, two lives show digit 3, and shot level 2
        // gives three pips 9 apart, which is the pip's own width and not the 10 of its neighbours.
        std::vector<Blit> want = {
            {0x017B, P, 0, items},
            {0x01B7, P + 5, 4, items + 120}, {0x0209, P + 8, 6, items + 20},
            {0x0245, P + 23, 4, items + 120}, {0x0297, P + 26, 6, items + 30},
            {0x02D3, P + 41, 4, items + 120}, {0x0325, P + 44, 6, items + 40},
            {0x0378, 0, 170, BANK_GAUGE + 10}, {0x0378, 0, 185, BANK_GAUGE + 20},
            {0x0378, 15, 185, BANK_GAUGE + 30}, {0x0378, 15, 170, BANK_GAUGE + 40},
            {0x039D, 1, 170, BANK_GAUGE}, {0x03C6, 290, 180, items + 110}, {0x03FC, 310, 182, BANK_DIGITS + 30},
            {0x044F, 240, 8, items + 100}, {0x044F, 249, 8, items + 100}, {0x044F, 258, 8, items + 100},
        };
        const char *digits = "0987654321";
        // Digits go from the units leftwards, 6 pixels apart: 1234567890 has its 0 at x 60 and its
        // leading 1 at x 6.
        for (int i = 0; i < 10; ++i) want.push_back({0x04AD, (uint16_t)(60 - 6 * i), 4, (uint16_t)(BANK_DIGITS + 10 * (digits[i] - '0'))});
        const std::vector<Blit> got = panel_blits();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].ret, want[i].ret + d) << i;
            EXPECT_EQ(got[i].x, want[i].x) << i;
            EXPECT_EQ(got[i].y, want[i].y) << i;
            EXPECT_EQ(got[i].item, want[i].item) << i;
        }
        // The score's arithmetic from its call sites.
        const std::vector<Event> f = frame(0);
        ASSERT_GE(of(f, "aflrem").size(), 1u);
        EXPECT_EQ(of(f, "aflrem")[0]->ret, 0x048A + d);
        ASSERT_GE(of(f, "aflmul").size(), 1u);
        EXPECT_EQ(of(f, "aflmul")[0]->ret, 0x0491 + d);
        ASSERT_GE(of(f, "afldiv").size(), 1u);
        EXPECT_EQ(of(f, "afldiv")[0]->ret, 0x04C3 + d);
    }
}

// Shield pieces, shot-level icons, the current weapon's blink on the
// counter's low two bits (hidden at 2 and 6 as at 1 and 3) and the score's
// digits units first, by state. 6,553,600 leaves a quotient of 655,360,
// whose low word is 0 and high word is not.
TEST(Stage4Main, PanelCases) {
    // pieces is the shield held between 0 and 4: 6 gives 4 and -1 gives 0. pips is the shot level
    // plus one. digits is in drawing order, so a score of 65536 reads "63556", and a score of 0
    // still draws one digit.
    struct Case {
        int16_t shield, shot;
        uint8_t counter;
        int pieces, pips;
        bool icon1;
        uint32_t score;
        const char *digits;
    };
    const Case cases[] = {{0, 0, 0, 0, 1, true, 0, "0"},
                          {4, 2, 1, 4, 3, false, 0, "0"},
                          {6, 0, 8, 4, 1, true, 0, "0"},
                          {-1, 1, 3, 0, 2, false, 0, "0"},
                          {4, 0, 2, 4, 1, false, 6553600, "0063556"},
                          {0, 1, 6, 0, 2, false, 65536, "63556"},
                          {2, 0, 4, 2, 1, true, 7, "7"},
                          {0, 0, 0, 0, 1, true, 1999999999, "9999999991"}};
    for (const Prog &p : kProgs)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " shield " << t.shield << " shot " << t.shot);
            CpuContext c;
            start(&c, p);
            mem_wr16(fs(), F_SHIELD, (uint16_t)t.shield);
            mem_wr16(fs(), F_SHOT, (uint16_t)t.shot);
            mem_wr8(fs(), F_OWNED + 1, 1);
            mem_wr8(fs(), F_WEAPON, 1);
            mem_wr8(fs(), F_COUNTER, t.counter);
            mem_wr32(fs(), F_SCORE, t.score);
            ASSERT_EQ(run_main(&c), END_CODE);
            const uint16_t d = p.second ? 0x0E : 0;
            int pieces = 0, pips = 0, icons = 0, frames = 0;
            std::string digits;
            for (const Blit &b : panel_blits()) {
                pieces += b.ret == 0x0378 + d;
                pips += b.ret == 0x044F + d;
                icons += b.ret == 0x0297 + d;
                // The three sites are the frames of slots 1, 0 and 2. Slot 1 is the one owned, and
                // its frame stays when the icon blinks off, so the sum is 1 in each case.
                frames += b.ret == 0x0245 + d || b.ret == 0x01B7 + d || b.ret == 0x02D3 + d;
                if (b.ret == 0x04AD + d) {
                    EXPECT_EQ(b.x, 60 - 6 * digits.size());
                    digits += (char)('0' + (b.item - BANK_DIGITS) / 10);
                }
            }
            EXPECT_EQ(pieces, t.pieces);
            EXPECT_EQ(pips, t.pips);
            EXPECT_EQ(icons, t.icon1 ? 1 : 0);
            EXPECT_EQ(frames, 1);
            EXPECT_EQ(digits, t.digits);
        }
}

// The lives digit shows the lives plus one, for 0 to 9 only.
TEST(Stage4Main, TheLivesDigitShowsTheLivesPlusOne) {
    // There are ten digit pictures, so the digit must come out between 0 and 9: -1 gives 0 and 8
    // gives 9, while -2 and 9 would need -1 and 10 and draw nothing.
    const struct {
        int16_t lives;
        int digit;  // -1: none
    } cases[] = {{-2, -1}, {-1, 0}, {2, 3}, {8, 9}, {9, -1}};
    for (const Prog &p : kProgs)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " lives " << t.lives);
            CpuContext c;
            start(&c, p);
            mem_wr16(fs(), F_LIVES, (uint16_t)t.lives);
            ASSERT_EQ(run_main(&c), END_CODE);
            const uint16_t d = p.second ? 0x0E : 0;
            std::vector<uint16_t> digits;
            for (const Blit &b : panel_blits())
                if (b.ret == 0x03FC + d) {
                    EXPECT_EQ(b.x, 310);
                    EXPECT_EQ(b.y, 182);
                    digits.push_back(b.item);
                }
            EXPECT_EQ(digits, t.digit < 0 ? std::vector<uint16_t>{} : std::vector<uint16_t>{(uint16_t)(BANK_DIGITS + 10 * t.digit)});
        }
}

// The craft's drawing by state (entering, shield, hit and blink flags, the
// tick against the blink's end).
TEST(Stage4Main, CraftCases) {
    struct Case {
        uint8_t entering;
        int16_t shield;
        uint8_t hit, blink;
        uint16_t tick, blink_end;
        const char *want;  // the craft's calls after the draw lists
        int16_t shield_after;
        uint8_t hit_after, blink_after;
        uint16_t blink_end_after;
    };
    // A hit outside a blink costs one shield, clears the hit flag and starts a blink that ends 15
    // ticks on: 100 gives 115. A shield that lands on exactly 0 calls destroyed. A hit during a
    // blink is cleared at no cost. While the craft flies in, or when the shield is below 0 from
    // the start, the flags stay as they were.
    const Case cases[] = {
        {1, 0, 1, 0, 7, 0, "scaled", 0, 1, 0, 0},
        {0, 4, 0, 0, 7, 0, "entry_b", 4, 0, 0, 0},
        {0, 4, 1, 0, 100, 0, "entry_b silhouette", 3, 0, 1, 115},
        {0, 1, 1, 0, 100, 0, "entry_b silhouette destroyed", 0, 0, 1, 115},
        {0, 0, 1, 0, 100, 0, "silhouette", -1, 0, 1, 115},  // a shield below 0 is no destroyed craft
        {0, 3, 1, 1, 101, 115, "entry_b silhouette", 3, 0, 1, 115},
        {0, 3, 0, 1, 100, 115, "entry_b entry_b", 3, 0, 1, 115},
        {0, 3, 0, 1, 117, 115, "entry_b entry_b", 3, 0, 0, 115},
        {0, 3, 0, 1, 115, 115, "entry_b silhouette", 3, 0, 1, 115},  // an odd tick at the end
        {0, 3, 0, 1, 116, 116, "entry_b entry_b", 3, 0, 1, 116},     // an even tick at the end
        {0, 3, 0, 1, 65531, 9, "entry_b entry_b", 3, 0, 0, 9},  // the end wrapped past 65535
        {0, 0, 0, 1, 7, 0, "destroyed", 0, 0, 1, 0},
        {0, -1, 1, 1, 7, 0, "", -1, 1, 1, 0},
    };
    for (const Prog &p : kProgs)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " " << t.want << " shield " << t.shield << " tick " << t.tick);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_ENTERING, t.entering);
            mem_wr16(fs(), F_SHIELD, (uint16_t)t.shield);
            mem_wr8(fs(), F_HIT, t.hit);
            mem_wr8(fs(), F_BLINK, t.blink);
            mem_wr8(fs(), F_FRAME, 2);
            mem_wr8(fs(), F_PODS, 1);  // the byte after the frame holds a value: the frame is a byte
            mem_wr8(fs(), F_RESPAWN, 255);
            mem_wr8(fs(), (uint16_t)(F_RESPAWN + 1), 0x5A);  // and the byte after the zoom's scale
            mem_wr16(dg(), D_TICK, t.tick);
            // During a blink an odd tick draws the silhouette and an even one the craft. The blink
            // stops once the tick is above its end, compared as unsigned words, and tick 117 then
            // draws the craft although it is odd. A blink begun at tick 65530 has its end at 65545
            // - 65536 = 9, so tick 65531 is already past it.
            mem_wr16(dg(), D_BLINK_END, t.blink_end);
            ASSERT_EQ(run_main(&c), END_CODE);
            std::vector<Event> craft = between(frame(0), "items_draw", "fmemcpy");
            // The pods have their own test.
            craft.erase(std::remove_if(craft.begin(), craft.end(), [](const Event &e) { return e.what == "entry_a"; }),
                        craft.end());
            std::string got = names(craft);
            // The text is cut at the explosions. With no craft call it starts with explosion_draw,
            // has no leading blank to find, and the next line empties it.
            got = got.substr(0, got.find(" explosion_draw") == std::string::npos ? got.size() : got.find(" explosion_draw"));
            if (got == "explosion_draw") got = "";
            EXPECT_EQ(got, t.want);
            EXPECT_EQ((int16_t)mem_rd16(fs(), F_SHIELD), t.shield_after);
            EXPECT_EQ(mem_rd8(fs(), F_HIT), t.hit_after);
            EXPECT_EQ(mem_rd8(fs(), F_BLINK), t.blink_after);
            EXPECT_EQ(mem_rd16(dg(), D_BLINK_END), t.blink_end_after);
            const uint16_t *r = p.second ? kCraft_st42 : kCraft_st4;
            for (const Event &e : craft) {
                if (e.what == "scaled") {
                    EXPECT_EQ(e.ret, r[0]);
                    EXPECT_EQ(e.args[0], 100);
                    EXPECT_EQ(e.args[1], 50);
                    EXPECT_EQ(e.args[2], BANK_CRAFT + 20);
                    EXPECT_EQ(e.args[4], 0);
                    EXPECT_EQ(e.args[5], 255);  // (255 x 24) >> 7 = 47 wide
                }
                if (e.what == "destroyed") {
                    EXPECT_EQ(e.ret, r[6]);
                }
                if (e.what == "silhouette") {
                    // A blink that starts in this frame and one already running draw the
                    // silhouette from different call sites, so the blink flag before the run picks
                    // the expected offset.
                    EXPECT_EQ(e.ret, t.blink ? r[4] : r[2]);
                    EXPECT_EQ(e.args[2], BANK_CRAFT + 20);
                    EXPECT_EQ(e.args[5], 0x01F7);
                }
                if (e.what == "entry_b") {
                    EXPECT_EQ(e.args[2], BANK_CRAFT + 20);
                }
            }
            // std::string makes this a comparison of text; two char pointers would compare
            // addresses. Both calls have the same name, so the return offsets must show the plain
            // draw first and the blink's own draw second.
            if (t.want == std::string("entry_b entry_b")) {
                ASSERT_GE(craft.size(), 2u);
                EXPECT_EQ(craft[0].ret, r[1]);
                EXPECT_EQ(craft[1].ret, r[5]);
            }
        }
}

// The pods: 2 pixels left per unit of the fire request, a byte that the blast
// request beside it leaves alone.
TEST(Stage4Main, Pods) {
    struct Case {
        uint8_t fire, counter;
        uint16_t x, item;
        uint8_t blast;
    };
    // With the craft at (100, 50) the pods stand at x 133 and y 46 and 72, that is 33 right, 4 up
    // and 22 down. The picture is item 3 plus the counter's remainder by 3: counter 2 gives item
    // 5, and counters 3 and 255 give item 3 again.
    const Case cases[] = {{0, 0, 133, 3, 0}, {1, 1, 131, 4, 0}, {0, 2, 133, 5, 0}, {0, 3, 133, 3, 0},
                          {0, 255, 133, 3, 0}, {1, 1, 131, 4, 1}, {0, 2, 133, 5, 1}};
    for (const Prog &p : kProgs)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " fire " << (int)t.fire << " counter " << (int)t.counter
                                            << " blast " << (int)t.blast);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_PODS, 1);
            mem_wr8(fs(), F_COUNTER, t.counter);
            // The requests are set as the item list is drawn, shortly before the pods read them.
            // The lambda cannot capture the case, so it fetches the two values from scratch bytes
            // at 0x7FF0 and 0x7FF1 of the far segment, written before the run.
            g_action = [](CpuContext *, const std::string &what) {
                if (what != "items_draw") return;
                mem_wr8(dg(), D_SFX_FIRE, mem_rd8(fs(), 0x7FF0));
                mem_wr8(dg(), D_SFX_BLAST, mem_rd8(fs(), 0x7FF1));
            };
            mem_wr8(fs(), 0x7FF0, t.fire);
            mem_wr8(fs(), 0x7FF1, t.blast);
            ASSERT_EQ(run_main(&c), END_CODE);
            const std::vector<Event> first = frame(0);  // the pointers below point into it
            const std::vector<const Event *> pods = of(first, "entry_a");
            ASSERT_EQ(pods.size(), 2u);
            const uint16_t *r = p.second ? kCraft_st42 : kCraft_st4;
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(pods[i]->ret, r[7 + i]);
                EXPECT_EQ(pods[i]->args[0], t.x);
                EXPECT_EQ(pods[i]->args[1], i ? 72 : 46);
                EXPECT_EQ(pods[i]->args[2], BANK_CRAFT + 10 * t.item);
            }
        }
}

TEST(Stage4Main, StageBehaviourGate) {
    struct Case {
        uint8_t phase;
        int16_t column_less;  // the map column below the last by this much
        bool runs;
    };
    // Phases 2, 3 and 12 run the behaviour five columns before the last. Phase 4 waits for the
    // last column, and phases 0 and 100 do not run it even there.
    const Case cases[] = {{2, 5, true}, {12, 5, true}, {3, 5, true}, {4, 1, false}, {4, 0, true},
                          {0, 0, false}, {100, 0, false}};
    for (const Prog &p : kProgs)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " phase " << (int)t.phase << " column " << p.last - t.column_less);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_PHASE, t.phase);
            mem_wr16(dg(), D_MAP_ROW, (uint16_t)(p.last - t.column_less));
            mem_wr8(fs(), F_OVER, 200);  // no fade in a game over
            mem_wr8(fs(), F_FADE_STEP, 63);
            run_main(&c);
            EXPECT_EQ(!calls_to("behaviour").empty(), t.runs);
        }
}

// st4's boss: item 0 flashing on hit frames with 435 points, its eight parts.
TEST(Stage4Main, BossWithParts) {
    struct Case {
        uint8_t hit;
        uint32_t tick, score;
        const char *boss;  // the boss item 0's call, or none
        uint32_t score_after;
    };
    // A hit adds 435 points whatever the tick: 100 becomes 535, and 65101 becomes 65536, which
    // needs the carry into the score's high word. The hit boss flashes on an odd tick and is not
    // drawn on an even one.
    const Case cases[] = {{0, 6, 100, "entry_b", 100}, {1, 6, 100, "", 535}, {1, 7, 65101, "silhouette", 65536}};
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << (int)t.hit << " tick " << t.tick);
        CpuContext c;
        start(&c, kProgs[0]);
        mem_wr8(fs(), F_PHASE, 2);
        mem_wr8(fs(), F_BOSS_HIT, t.hit);
        mem_wr32(fs(), F_SCORE, t.score);
        mem_wr32(dg(), D_TICK32, t.tick);
        // Part i at (10i, 5i): 0-3 unhit, 4 hit without state, 5-7 hit with state.
        for (int i = 0; i < 8; ++i) {
            // A part's record is 19 bytes; used here are its state word at 0, hit byte at 6, x at
            // 9 and y at 11. Part 5, for one, starts at F_PARTS + 95 and stands at (50, 25).
            const uint16_t part = (uint16_t)(F_PARTS + 19 * i);
            mem_wr16(fs(), part, i >= 5 ? 1 : 0);
            mem_wr8(fs(), (uint16_t)(part + 6), i >= 4 ? 1 : 0);
            mem_wr16(fs(), (uint16_t)(part + 9), (uint16_t)(10 * i));
            mem_wr16(fs(), (uint16_t)(part + 11), (uint16_t)(5 * i));
        }
        ASSERT_EQ(run_main(&c), END_CODE);
        const std::vector<Event> boss = between(frame(0), "behaviour", "explosion_draw");
        EXPECT_EQ(mem_rd32(fs(), F_SCORE), t.score_after);
        EXPECT_EQ(mem_rd8(fs(), F_BOSS_HIT), 0);
        std::vector<Event> draws;
        for (const Event &e : boss)
            if (e.what == "entry_b" || e.what == "silhouette") draws.push_back(e);
        size_t n = 0;
        if (*t.boss) {
            ASSERT_GE(draws.size(), 1u);
            EXPECT_EQ(draws[0].what, t.boss);
            EXPECT_EQ(draws[0].ret, t.hit ? 0x0914 : 0x094D);
            EXPECT_EQ(draws[0].args[0], 200);
            EXPECT_EQ(draws[0].args[1], 20);
            EXPECT_EQ(draws[0].args[2], BANK_BOSS);
            if (t.hit) {
                EXPECT_EQ(draws[0].args[5], 0x01F7);
            }
            n = 1;
        }
        // Parts 0-3 drawn, 4 hidden with its flag kept, 5-7 flashed on odd ticks.
        const bool odd = t.tick & 1;
        // Four unhit parts plus, on odd ticks, the three hit parts with state. n is 1 if the boss
        // itself was drawn first, so tick 7 gives 1 + 4 + 3 = 8. The size is asserted because the
        // loops below index draws.
        ASSERT_EQ(draws.size(), n + 4 + (odd ? 3 : 0));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(draws[n + i].what, "entry_b");
            EXPECT_EQ(draws[n + i].ret, 0x0A5E);
            EXPECT_EQ(draws[n + i].args[0], 10 * i);
            EXPECT_EQ(draws[n + i].args[2], BANK_BOSS + 10);
        }
        for (int i = 0; odd && i < 3; ++i) {
            EXPECT_EQ(draws[n + 4 + i].ret, 0x0A00);
            EXPECT_EQ(draws[n + 4 + i].args[5], 133);
        }
        // Part 4 has a hit but state 0: it is not drawn and its flag stays set. Parts 5 to 7 lose
        // their flags on even ticks too, when no flash is drawn.
        EXPECT_EQ(mem_rd8(fs(), F_PARTS + 19 * 4 + 6), 1);
        for (int i = 5; i < 8; ++i) EXPECT_EQ(mem_rd8(fs(), (uint16_t)(F_PARTS + 19 * i + 6)), 0);
        for (const Event &e : boss)
            if (e.what == "afulrem") {
                EXPECT_TRUE(e.ret == 0x08D2 || e.ret == 0x09A8);
                EXPECT_EQ(e.args[2], 2);
            }
    }
}

// st42's boss: item 2 flashing with 300 points while ready and below 200
// hits; items 0 and 1 always.
TEST(Stage4Main, BossFixed) {
    struct Case {
        uint8_t hit, ready, hits;
        uint32_t tick;
        const char *want;
        bool scored, flag_after;
    };
    // A hit counts while the boss is ready and below 200 hits: it scores, clears the flag and
    // flashes on odd ticks. When the boss is not ready, item 2 is drawn plainly and the flag stays
    // set. At 200 hits item 2 is gone and the flag stays too; 200 as a signed byte would be -56,
    // so that row needs an unsigned count.
    const Case cases[] = {
        {0, 1, 0, 7, "entry_b entry_b entry_b", false, false},
        {1, 1, 199, 7, "afulrem silhouette entry_b entry_b", true, false},
        {1, 1, 10, 6, "afulrem entry_b entry_b", true, false},
        {1, 0, 10, 7, "entry_b entry_b entry_b", false, true},
        {1, 1, 200, 7, "entry_b entry_b", false, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.want);
        CpuContext c;
        start(&c, kProgs[1]);
        mem_wr8(fs(), F_PHASE, 2);
        mem_wr8(fs(), F_BOSS_HIT, t.hit);
        mem_wr8(fs(), F_BOSS_READY, t.ready);
        mem_wr8(fs(), F_BOSS_HITS, t.hits);
        // 65236 + 300 = 65536, so a scored hit must carry into the score's high word.
        mem_wr32(fs(), F_SCORE, 65236);
        mem_wr32(dg(), D_TICK32, t.tick);
        ASSERT_EQ(run_main(&c), END_CODE);
        const std::vector<Event> boss = between(frame(0), "behaviour", "explosion_draw");
        EXPECT_EQ(names(boss), t.want);
        EXPECT_EQ(mem_rd32(fs(), F_SCORE), t.scored ? 65536u : 65236u);
        EXPECT_EQ(mem_rd8(fs(), F_BOSS_HIT), t.flag_after ? 1 : 0);
        ASSERT_GE(boss.size(), 2u);
        // Items 0 and 1 are the last two draws, so they are found from the back whatever came
        // before. Measured from the boss at (200, 20), item 0 has no shift, item 1 is at (6, 137)
        // and item 2 at (27, 41).
        const Event &base = boss.back(), &core = boss[boss.size() - 2];
        EXPECT_EQ(core.ret, 0x09D6);
        EXPECT_EQ(core.args[0], 200);
        EXPECT_EQ(core.args[1], 20);
        EXPECT_EQ(core.args[2], BANK_BOSS);
        EXPECT_EQ(base.ret, 0x0A0F);
        EXPECT_EQ(base.args[0], 206);
        EXPECT_EQ(base.args[1], 157);
        EXPECT_EQ(base.args[2], BANK_BOSS + 10);
        // On a hit at an even tick the remainder call stands third from the end, because item 2 is
        // left out; at 200 hits there are two events in all. Neither case has an item 2 draw to
        // check.
        if (boss.size() > 2 && boss[boss.size() - 3].what != "afulrem") {
            const Event &item2 = boss[boss.size() - 3];
            EXPECT_EQ(item2.ret, item2.what == "silhouette" ? 0x0951 : 0x09AA);
            EXPECT_EQ(item2.args[0], 227);
            EXPECT_EQ(item2.args[1], 61);
            EXPECT_EQ(item2.args[2], BANK_BOSS + 20);
        }
        for (const Event &e : boss)
            if (e.what == "afulrem") {
                EXPECT_EQ(e.ret, 0x0902);
                EXPECT_EQ(e.args[2], 2);
            }
    }
}

// The boss's end: st4 fills the screen and leaves through exit A; st42 goes
// into phase 100 and runs its palette flash in the same frame.
TEST(Stage4Main, BossEnd) {
    // Phases 12 and 3 end alike: phase 100, craft frame 1 and the craft placed anew, at (160, 180)
    // in st4 and (10, 101) in st42.
    for (const Prog &p : kProgs)
        for (uint8_t phase : {12, 3}) {
            SCOPED_TRACE(testing::Message() << p.prog << " phase " << (int)phase);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_PHASE, phase);
            const int code = run_main(&c);
            EXPECT_EQ(mem_rd8(fs(), F_PHASE), 100);
            EXPECT_EQ(mem_rd8(fs(), F_FRAME), 1);
            EXPECT_EQ(mem_rd16(fs(), F_X), p.second ? 10 : 160);
            EXPECT_EQ(mem_rd16(fs(), F_Y), p.second ? 101 : 180);
            const std::vector<Event> f = frame(0);
            // Collects what comes after the picture is shown. In st4 exit A cuts the frame short,
            // and in st42 frame() has already stopped before the next clear, so the closing name
            // is not met in either.
            const std::string after = names(between(f, "fmemcpy", "craft_control"));
            if (!p.second) {
                EXPECT_EQ(code, EXIT_CODE);
                EXPECT_EQ(after, "fmemset exit_a");
                ASSERT_GE(of(f, "fmemset").size(), 1u);
                const Event &fill = *of(f, "fmemset")[0];
                EXPECT_EQ(fill.ret, 0x0B10);
                EXPECT_EQ(fill.args[1], 0xA000);
                EXPECT_EQ(fill.args[2], 0x01F7);
                EXPECT_EQ(fill.args[3], 64000);
                ASSERT_GE(of(f, "exit_a").size(), 1u);
                EXPECT_EQ(of(f, "exit_a")[0]->ret, 0x0B18);
            } else {
                EXPECT_EQ(code, END_CODE);
                EXPECT_EQ(after, "flash_step entry_b entry_b");
                ASSERT_GE(of(f, "flash_step").size(), 1u);
                const Event &flash = *of(f, "flash_step")[0];
                EXPECT_EQ(flash.ret, 0x0ABC);
                EXPECT_EQ(flash.args[0], 0);
                EXPECT_EQ(flash.args[1], 255);
                const std::vector<Event> redraw = between(f, "flash_step", "clear");
                ASSERT_GE(redraw.size(), 2u);
                EXPECT_EQ(redraw[0].ret, 0x0AE8);
                EXPECT_EQ(redraw[1].ret, 0x0B21);
                EXPECT_EQ(redraw[1].args[0], 206);
            }
        }
}

// st42 in phase 100: the frame loop ends once the flash step reaches 63.
TEST(Stage4Main, Stage42FlashEnd) {
    // start() leaves the phase at 0 and the flash step alone is set, so the step decides the end
    // here. 62 lets the next frame begin; 63 leaves the loop and reaches exit A at 0x0E21, the
    // same site as the end by the craft's y.
    for (uint8_t step : {62, 63}) {
        SCOPED_TRACE((int)step);
        CpuContext c;
        start(&c, kProgs[1]);
        mem_wr8(fs(), F_FLASH_STEP, step);
        const int code = run_main(&c);
        EXPECT_EQ(code, step == 63 ? EXIT_CODE : END_CODE);
        if (step == 63) {
            ASSERT_GE(calls_to("exit_a").size(), 1u);
            EXPECT_EQ(calls_to("exit_a")[0]->ret, 0x0E21);
        }
    }
}

// A game over from the after-death reset: the fade runs until its last step
// and exit B comes in the 63rd frame.
TEST(Stage4Main, GameOverEndsThroughExitB) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), F_PHASE, 4);
        // The run would need 1001 frames to end by this limit, so EXIT_CODE shows that main left
        // by itself.
        g_frame_limit = 1000;
        static uint8_t fading_at_fade;
        g_action = [](CpuContext *, const std::string &what) {
            if (what != "fade") return;
            // The fake advances the fade, one step a call up to 63. The calls find steps 0 to 62,
            // which makes 63 calls, and exit B comes in the frame of the last one.
            const uint8_t s = mem_rd8(fs(), F_FADE_STEP);
            if (s == 0) fading_at_fade = mem_rd8(fs(), F_FADING);
            if (s < 63) mem_wr8(fs(), F_FADE_STEP, (uint8_t)(s + 1));
        };
        ASSERT_EQ(run_main(&c), EXIT_CODE);
        EXPECT_EQ(g_frames, 63);
        ASSERT_EQ(calls_to("fade").size(), 63u);
        ASSERT_GE(calls_to("fade").size(), 1u);
        EXPECT_EQ(calls_to("fade")[0]->ret, p.second ? 0x0B65 : 0x0B4F);
        EXPECT_EQ(calls_to("fade")[0]->args[0], 1);
        EXPECT_EQ(calls_to("fade")[0]->args[2], 255);
        ASSERT_GE(calls_to("exit_b").size(), 1u);
        EXPECT_EQ(fading_at_fade, p.second ? 1 : 0);  // st42 sets the flag before its first step
        EXPECT_EQ(calls_to("exit_b")[0]->ret, p.second ? 0x0BE0 : 0x0BD4);
        EXPECT_EQ(mem_rd8(fs(), F_OVER), 121);
    }
}

// The game-over counter runs on in any phase once the fade has begun.
TEST(Stage4Main, GameOverCounterHolds) {
    // A frame of the fade adds 4 to the count byte, and a sum above 121 becomes 121: 116 gives
    // 120, 117 gives 121, and 120 gives 124 and so 121. The addition wraps at a byte first, so 254
    // gives 258 - 256 = 2 and is not clamped. Without the fade 10 stays 10.
    struct Case {
        uint8_t fading, count, count_after;
    };
    // 118 + 4 lands on 122 exactly, the lowest count the clamp takes.
    const Case cases[] = {{0, 10, 10},   {1, 0, 4},     {1, 116, 120}, {1, 117, 121}, {1, 118, 121},
                          {1, 120, 121}, {1, 121, 121}, {1, 254, 2}};
    for (const Prog &p : kProgs)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " count " << (int)t.count);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_FADING, t.fading);
            mem_wr8(fs(), F_OVER, t.count);
            ASSERT_EQ(run_main(&c), END_CODE);
            EXPECT_EQ(mem_rd8(fs(), F_OVER), t.count_after);
            // The fade step is still 0 here, so a count of 121 alone must not lead to exit B.
            EXPECT_TRUE(calls_to("exit_b").empty());
        }
}

// The scroll, the column wrap with its spawns, and the stage logic's start
// at the last column.
TEST(Stage4Main, ScrollSpawnAndLogicStart) {
    struct Case {
        int16_t column_less;
        uint16_t scroll, scroll_after;
        int16_t column_after_less;
        uint8_t phase;
        bool logic;
    };
    for (const Prog &p : kProgs) {
        const uint16_t s = p.step;
        // The scroll moves by s, 2 in st4 and 4 in st42. At 16, the tile size, it returns to 0 and
        // the column steps on, from 10 below the last to 9 below. On the last column the scroll
        // stays 0. Reaching that column starts the logic in the same frame; standing on it does so
        // in phases 0 and 4 but not in 2 or 100.
        const Case cases[] = {
            {10, 0, s, 10, 0, false},
            {10, (uint16_t)(16 - s), 0, 9, 0, false},
            {1, (uint16_t)(16 - s), 0, 0, 0, true},
            {0, 0, 0, 0, 0, true},
            {0, 0, 0, 0, 2, false},
            {0, 0, 0, 0, 100, false},
            {0, 0, 0, 0, 4, true},
        };
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " column " << p.last - t.column_less << " scroll "
                                            << t.scroll << " phase " << (int)t.phase);
            CpuContext c;
            start(&c, p);
            mem_wr16(dg(), D_MAP_ROW, (uint16_t)(p.last - t.column_less));
            mem_wr16(fs(), F_SCROLL, t.scroll);
            mem_wr8(fs(), F_PHASE, t.phase);
            mem_wr8(fs(), F_OVER, 200);
            mem_wr8(fs(), F_FADE_STEP, 63);
            mem_wr8(fs(), F_FADING, 0);
            // The 128 rows are emptied first, so a walk over a wrong column yields no spawn and
            // fails the count. For st4 the two rows filled next are the columns it steps on to,
            // 104 + 1 = 105 and 113 + 1 = 114.
            for (int r = 0; r < 128; ++r) put_spawn_row(r, {}, {}, {});
            put_spawn_row(p.second ? 0 : 105, {1, 9}, {2, 12}, {3, 0});
            put_spawn_row(p.second ? 1 : 114, {4}, {5}, {6});
            // Moves the table's base back by 13 x 241 = 3133 bytes: offset 62403 + 3133 wraps to
            // 0, so column 241 of st42 falls on row 0 with its two entries. The absence of spawns
            // is then not the result of an empty row.
            if (p.second) put_far_ptr(fs(), F_SPAWN, SPAWN_SEG, (uint16_t)(0 - 13 * 241));
            mem_wr16(dg(), D_TICK, 0x1234);
            run_main(&c);
            EXPECT_EQ(mem_rd16(fs(), F_SNAPSHOT), 0x1234);
            EXPECT_EQ(mem_rd16(fs(), F_SCROLL), t.scroll_after);
            EXPECT_EQ((int16_t)mem_rd16(dg(), D_MAP_ROW), p.last - t.column_after_less);
            EXPECT_EQ(calls_to("logic_init").size(), t.logic ? 1u : 0u);
            if (t.logic) {
                ASSERT_GE(calls_to("logic_init").size(), 1u);
                EXPECT_EQ(calls_to("logic_init")[0]->ret, p.second ? 0x0CB6 : 0x0D34);
            }
            const std::vector<const Event *> spawns = calls_to("spawn");
            if (p.second) {
                EXPECT_TRUE(spawns.empty());
                continue;
            }
            if (t.scroll_after != 0 || t.column_after_less == 10) {
                EXPECT_TRUE(spawns.empty());
            } else if (t.column_after_less == 9) {
                ASSERT_EQ(spawns.size(), 2u);
                // The arguments are the entry's kind, type and item, then its index in the row, so
                // the second entry of row 105 gives 9, 12, 0 and 1.
                const uint16_t want[2][4] = {{1, 2, 3, 0}, {9, 12, 0, 1}};
                for (int i = 0; i < 2; ++i) {
                    EXPECT_EQ(spawns[i]->ret, 0x0CF5);
                    for (int a = 0; a < 4; ++a) EXPECT_EQ(spawns[i]->args[a], want[i][a]) << i << " " << a;
                }
            } else {
                // These cases finish on the last column with the scroll at 0. Its row is walked
                // also when the column did not move in this frame, so the cases that start on
                // column 114 expect the same single spawn.
                ASSERT_EQ(spawns.size(), 1u);
                EXPECT_EQ(spawns[0]->args[0], 4);
                EXPECT_EQ(spawns[0]->args[3], 0);
            }
        }
    }
}

// The sound effects on an external MIDI device, frame by frame; every
// device clears the requests.
TEST(Stage4Main, SoundEffects) {
    for (const Prog &p : kProgs)
        for (uint8_t device : {2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << p.prog << " device " << (int)device);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_REF, device);
            // Two full frames: the clock gains 5 in each and Sound Off goes out on multiples of
            // 10, so it is absent from the first frame and leads the second.
            g_frame_limit = 2;
            g_action = [](CpuContext *, const std::string &what) {
                if (what == "tiles") {
                    mem_wr8(dg(), D_SFX_FIRE, 1);
                    mem_wr8(dg(), D_SFX_BLAST, 1);
                    // craft_control raised g_frames earlier in the same frame, so 2 means the
                    // second frame; the extra effect is asked for there and not in the first.
                    mem_wr8(dg(), D_SFX_EXTRA, g_frames == 2 ? 1 : 0);
                }
            };
            ASSERT_EQ(run_main(&c), END_CODE);
            const uint16_t *r = p.second ? kMidi_st42 : kMidi_st4;
            std::vector<const Event *> midi;
            for (const Event *e : calls_to("midi"))
                if (e->ret != 0x00D6) midi.push_back(e);
            if (device == 2) {
                EXPECT_TRUE(midi.empty());
            } else {
                // Frame 1 (clock 5): Note On 74 and 61. Frame 2 (clock 10): all four.
                const uint8_t bytes[] = {0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F, 0xBE, 0x78, 0x00,
                                         0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F, 0x9E, 0x4B, 0x7F};
                // Indexes into the program's twelve return offsets, three to a message: 0 to 2
                // Sound Off, 3 to 5 fire, 6 to 8 blast, 9 to 11 extra. The second frame goes
                // through all twelve in order.
                const int rets[] = {3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
                ASSERT_EQ(midi.size(), 18u);
                for (int i = 0; i < 18; ++i) {
                    EXPECT_EQ(midi[i]->args[0], bytes[i]) << i;
                    EXPECT_EQ(midi[i]->ret, r[rets[i]]) << i;
                }
            }
            EXPECT_EQ(mem_rd8(dg(), D_SFX_FIRE), 0);
            EXPECT_EQ(mem_rd8(dg(), D_SFX_BLAST), 0);
            EXPECT_EQ(mem_rd8(dg(), D_SFX_EXTRA), 0);
        }
    // One request byte at a time, its neighbours 0: each note follows its own byte only, and
    // the clearing stops at the third byte.
    for (const Prog &p : kProgs)
        for (const SoundRequestRow &r : kSoundRequestRows) {
            SCOPED_TRACE(testing::Message() << p.prog << ": " << r.what);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_REF, 3);
            static const SoundRequestRow *s_row;
            s_row = &r;
            g_action = [](CpuContext *, const std::string &what) {
                if (what == "tiles")
                    for (int i = 0; i < 4; ++i) mem_wr8(dg(), (uint16_t)(D_SFX_FIRE + i), s_row->bytes[i]);
            };
            // One frame at clock 5, so no Sound Off mixes into the bytes. The second frame stops
            // at craft_control, before tiles could set the requests again.
            ASSERT_EQ(run_main(&c), END_CODE);
            std::vector<uint8_t> bytes;
            for (const Event *e : calls_to("midi"))
                if (e->ret != 0x00D6) bytes.push_back((uint8_t)e->args[0]);
            EXPECT_EQ(bytes, r.notes);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(dg(), (uint16_t)(D_SFX_FIRE + i)), 0) << i;
            // The fourth byte, at 0x0047, lies between the last request and the map column at
            // 0x0048 and must keep what the test wrote.
            EXPECT_EQ(mem_rd8(dg(), 0x0047), r.bytes[3]);
        }
}

// Main with phase 11 from the start, which the poll turns back to 0 at its
// `polls`-th run; every poll point polls, or with `only_waiting` only the
// waiting ones (gh_poll_only_waiting). The code main ended with.
int paused_run(const Prog &p, int polls, bool only_waiting) {
    CpuContext c;
    start(&c, p);
    mem_wr8(fs(), F_PHASE, 11);
    static int s_polls, s_until;
    s_polls = 0;
    s_until = polls;
    g_gh_poll_action = [](CpuContext *) {
        if (++s_polls == s_until) mem_wr8(fs(), F_PHASE, 0);
    };
    if (only_waiting)
        gh_poll_only_waiting();
    else
        gh_poll_every_point();
    const int code = run_main(&c);
    // The action is global, so it is taken away again here; left in place it would still be set
    // for the runs that follow.
    g_gh_poll_action = nullptr;
    return code;
}

// The pause holds the frame until the keyboard side changes the phase; the
// craft's y ends the loop through exit A.
TEST(Stage4Main, PauseAndLoopEnd) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        {
            ASSERT_EQ(paused_run(p, 3, false), END_CODE);
            EXPECT_EQ(mem_rd8(fs(), F_PHASE), 0);
            EXPECT_EQ(g_frames, 2);
        }
        // The y is a signed word: -4 plays on, and -5, stored as 65531, ends the loop.
        for (int16_t y : {-4, -5}) {
            CpuContext c;
            start(&c, p);
            mem_wr16(fs(), F_Y, (uint16_t)y);
            const int code = run_main(&c);
            EXPECT_EQ(code, y == -5 ? EXIT_CODE : END_CODE) << y;
            if (y == -5) {
                ASSERT_GE(calls_to("exit_a").size(), 1u);
                EXPECT_EQ(calls_to("exit_a")[0]->ret, p.second ? 0x0E21 : 0x0E8C);
            }
        }
    }
}

// The pause only reads the phase, so it reaches the poll at its next pass
// although the countdown never runs out by itself: its 300 polls, then the
// next frame. With the plain countdown each poll would cost 2^31 passes (the
// child's time bound ends it).
TEST(Stage4Main, ThePauseReachesEachPollAtItsNextPass) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        // The run happens in a child, whose globals do not reach this process, so the results come
        // back as text. The count of exactly 300 also shows that the frame after the pause added
        // no waiting poll.
        const std::string text = run_bounded_text([&] {
            const bool ended = paused_run(p, 300, true) == END_CODE;
            return std::to_string(ended) + ", " + std::to_string(g_gh_poll_count) + " polls, " +
                   std::to_string(g_frames) + " frames, phase " + std::to_string(mem_rd8(fs(), F_PHASE));
        });
        EXPECT_EQ(text, "1, 300 polls, 2 frames, phase 0");
    }
}

// A zero tile height stops the scroll with the divide fault.
TEST(Stage4Main, ZeroTileHeightFaults) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        // put_bank keeps an item's height 2 bytes after its width, so this clears the height of
        // tile item 0 alone. The result must be the fault's code 2 and not one of the fakes' end
        // codes.
        mem_wr16(BANKS_SEG, BANK_TILES + 2, 0);
        EXPECT_EQ(run_main(&c), 2);
    }
}

// All Sound Off comes in the frames whose sound clock, taken as a signed
// word, divides by 10: the clock wraps at 16 bits.
TEST(Stage4Main, SoundOffFollowsTheSignedClock) {
    struct Case {
        uint16_t clock;  // the clock in the frame's tail
        bool off;
    };
    // 32770 is -32766 as a signed word and does not divide by 10, though the unsigned number does;
    // 0xFFF6 is -10 and divides, though 65526 does not. These two rows tell a signed remainder
    // from an unsigned one.
    const Case cases[] = {{5, false}, {10, true}, {32760, true}, {32765, false}, {32770, false},
                          {0xFFF6, true}, {0, true}};
    for (const Prog &p : kProgs)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " clock " << t.clock);
            CpuContext c;
            start(&c, p);
            mem_wr8(fs(), F_REF, 3);
            static uint16_t clock;
            clock = t.clock;
            // The clock is the main's local at BP-40h, which the fakes see.
            g_action = [](CpuContext *c, const std::string &what) {
                // The frame adds 5 to the clock before testing it, so 5 less is stored. For a
                // clock of 0 that is 0xFFFB, which the addition wraps back to 0.
                if (what == "craft_control") mem_wr16(c->SS, (uint16_t)(c->BP - 0x40), (uint16_t)(clock - 5));
            };
            ASSERT_EQ(run_main(&c), END_CODE);
            int offs = 0;
            // The preset block holds a 0xBE as well, at byte 27 (27 x 7 + 1 = 190), so its sends
            // are left out by their return offset; otherwise the count would be one too high.
            for (const Event *e : calls_to("midi")) offs += e->args[0] == 0xBE && e->ret != 0x00D6;
            EXPECT_EQ(offs, t.off ? 1 : 0);
        }
}

// The loops' polls at their image addresses: the preset block, the panel's
// gauge, shot-level and score loops, st4's boss parts, the spawn walk and
// the frame loop's back edge; the pause loop's while it holds.
TEST(Stage4Main, PollPoints) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start(&c, p);
        // This state keeps the loops going round: device 4 sends the preset block, phase 2 brings
        // in the boss parts, shot level 1 gives two pips, and a scroll one step short of 16 moves
        // column 9 to 10, whose row has two entries.
        mem_wr8(fs(), F_REF, 4);
        mem_wr8(fs(), F_PHASE, 2);
        mem_wr16(fs(), F_SHOT, 1);
        mem_wr32(fs(), F_SCORE, 6553600);  // a quotient of 655360: low word 0, high word not
        mem_wr16(fs(), F_SCROLL, (uint16_t)(16 - p.step));
        mem_wr16(dg(), D_MAP_ROW, 9);
        put_spawn_row(10, {1, 2}, {3, 4}, {5, 6});
        gh_poll_every_point();
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<uint32_t> seen;
        // More polls can be counted than the log keeps, so the scan stops at GH_LOG. A loop polls
        // many times, so an address is kept once, and the list is sorted because polls arrive in
        // running order.
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i)
            if (std::find(seen.begin(), seen.end(), g_gh_polls[i].addr) == seen.end()) seen.push_back(g_gh_polls[i].addr);
        // The lists differ in length by one: st4 has 0x0A69, in its boss-parts loop just after the
        // part draw that returns to 0x0A5E, and st42 has no entry for it.
        const std::vector<uint32_t> want = p.second
            ? std::vector<uint32_t>{0x00E2, 0x0389, 0x0460, 0x04E0, 0x04E9, 0x0C79, 0x0E19}
            : std::vector<uint32_t>{0x00E2, 0x037B, 0x0452, 0x04D2, 0x04DB, 0x0A69, 0x0CF8, 0x0E84};
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want);
    }
    for (const Prog &p : kProgs) {
        CpuContext c;
        start(&c, p);
        mem_wr8(fs(), F_PHASE, 11);
        // The keyboard side ends the pause from inside the pause loop's poll.
        g_gh_poll_action = [](CpuContext *) {
            // The poll being handled is the last one logged, at g_gh_poll_count - 1. The phase
            // changes for the pause loop's address alone, so polls at other points leave the pause
            // in place.
            const int n = g_gh_poll_count - 1;
            if (n >= 0 && n < GH_LOG && g_gh_polls[n].addr == (g_prog->second ? 0x0DF7u : 0x0E75u))
                mem_wr8(fs(), F_PHASE, 0);
        };
        gh_poll_every_point();
        ASSERT_EQ(run_main(&c), END_CODE);
        g_gh_poll_action = nullptr;
        bool pause = false;
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) pause |= g_gh_polls[i].addr == (p.second ? 0x0DF7u : 0x0E75u);
        EXPECT_TRUE(pause) << p.prog;
    }
}

}  // namespace
