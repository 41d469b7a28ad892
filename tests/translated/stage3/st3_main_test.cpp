// The third stage's first main program (st3) and its second entry, on the
// guest harness with recording fakes at every routine they call: the
// start-up and the launch check, the order of a frame with its returns, the
// backdrop's course into the boss fight, the craft, the panel, the boss's
// end, the game-over tail, Esc, the events, the horizon, the sound requests
// and the pause.
#include "tests/translated/stage3/st3_fixture.h"

#include <algorithm>
#include <array>

#include "launcher/patches.h"
#include "tests/support/bounded_run.h"
#include "translated/framework/recomp_decls.h"

namespace {

using namespace st3t;

TEST(St3Main, RegistersTheMainThenTheSecondEntry) {
    gh_expect_program_registers("st3", 0x0000, 0x0000);
    gh_expect_program_registers("st3", 0x000D, 0x000D);
    std::vector<const RecompRow *> rows;
    for (const RecompRow *r = g_recomp_rows; r->program; ++r)
        if (std::strcmp(r->program, "st3") == 0) rows.push_back(r);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0]->seg, 0x0000);
    EXPECT_EQ(rows[0]->off, 0x0000);
    EXPECT_STREQ(rows[0]->name, "f_st3_0000_0000");
    EXPECT_EQ(rows[1]->seg, 0x000D);
    EXPECT_EQ(rows[1]->off, 0x000D);
    EXPECT_STREQ(rows[1]->name, "f_st3_000D_000D");
    EXPECT_EQ(rows[1]->flags, 0u);
}

// The start-up: the loader first, then the record, the craft, the sound
// system (device, voice), the set-up block on an external device through the
// start-up's byte output, the song with repeat on; each call from its own
// return offset. The sound step's copy of the device code (its own word)
// says the other thing, so the start-up reads the device through its word.
TEST(St3Main, StartUpOrder) {
    for (uint8_t device : {2, 3, 4}) {
        SCOPED_TRACE((int)device);
        CpuContext c;
        start(&c);
        set8(F_REF, device);
        set_on(W_SCORE, F_REF, K8, device == 2 ? 3 : 2);
        g_frame_limit = 0;
        static uint8_t repeat_at_song;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "song_start") repeat_at_song = get8(F_MUSIC_REPEAT);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::string order;
        for (const Event &e : g_events)
            if (e.what != "setup" || order.size() < 6 || order.substr(order.size() - 6) != " setup")
                order += (order.empty() ? "" : " ") + e.what;
        const bool midi = device != 2;
        EXPECT_EQ(order, std::string("loader ref_load craft_init sound_init ") + (midi ? "setup " : "") +
                             "song_start craft_control");
        EXPECT_EQ(calls_to("setup").size(), midi ? 199u : 0u);
        for (size_t i = 0; i < calls_to("setup").size(); ++i) {
            ASSERT_EQ(calls_to("setup")[i]->args[0], (uint8_t)(i * 7 + 1)) << i;
            ASSERT_EQ(calls_to("setup")[i]->ret, 0x00CC);
        }
        const uint16_t rets[] = {0x003F, 0x0065, 0x006A, 0x0087};
        const char *who[] = {"loader", "ref_load", "craft_init", "sound_init"};
        for (int i = 0; i < 4; ++i) {
            ASSERT_GE(calls_to(who[i]).size(), 1u);
            EXPECT_EQ(calls_to(who[i])[0]->ret, rets[i]) << who[i];
            EXPECT_EQ(calls_to(who[i])[0]->ret_cs, rt_seg(0)) << who[i];
        }
        ASSERT_GE(calls_to("sound_init").size(), 1u);
        EXPECT_EQ(calls_to("sound_init")[0]->args[0], device);
        EXPECT_EQ(calls_to("sound_init")[0]->args[1], 1);
        ASSERT_GE(calls_to("song_start").size(), 1u);
        const Event &song = *calls_to("song_start")[0];
        EXPECT_EQ(song.ret, 0x00F8);
        EXPECT_EQ(song.args[0], 0x0010);
        EXPECT_EQ(song.args[1], 0x6000);
        EXPECT_EQ(repeat_at_song, 1);
        ASSERT_GE(calls_to("craft_control").size(), 1u);
        EXPECT_EQ(calls_to("craft_control")[0]->ret, 0x0113);
    }
}

// A wrong letter, or fewer than four arguments: the loader has run, then
// exit(0); nothing else.
TEST(St3Main, WrongLetterAfterTheLoader) {
    struct Case {
        const char *letter;
        uint16_t argc;
    };
    const Case cases[] = {{"y", 4}, {"Z", 4}, {"", 4}, {"Y", 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "'" << k.letter << "' argc " << k.argc);
        CpuContext c;
        start(&c);
        ASSERT_EQ(run_main(&c, k.letter, k.argc), EXIT_CODE);
        EXPECT_EQ(names(g_events), "loader exit");
        ASSERT_GE(calls_to("exit").size(), 1u);
        EXPECT_EQ(calls_to("exit")[0]->args[0], 0);
        EXPECT_EQ(calls_to("exit")[0]->ret, 0x005D);
    }
}

// One frame of the scrolling part, each call from its own return offset.
TEST(St3Main, FrameOrderAndReturns) {
    CpuContext c;
    start(&c);
    ASSERT_EQ(run_main(&c), END_CODE);
    const std::vector<Event> f = frame(0);
    EXPECT_EQ(names(f),
              "craft_control objects bullets logic items explosions horizon corner "
              "object_walk bullets_draw shots_draw items_draw explosion_draw "
              "corner corner corner corner corner corner corner corner corner "
              "aflrem aflmul corner afldiv fmemcpy");
    const uint16_t want[] = {0x0113, 0x0123, 0x0128, 0x012D, 0x0132, 0x0137, 0x01C7, 0x0331,
                             0x05D9, 0x05DE, 0x05E3, 0x05E8, 0x05ED,
                             0x061E, 0x081B, 0x081B, 0x081B, 0x081B, 0x0840, 0x0869, 0x089B, 0x08EE,
                             0x0929, 0x0930, 0x094C, 0x0962, 0x099C};
    ASSERT_EQ(f.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].ret, want[i]) << i << " " << f[i].what;
    const Event &copy = f.back();
    EXPECT_EQ(copy.args[0], 0);
    EXPECT_EQ(copy.args[1], 0xA000);
    EXPECT_EQ(copy.args[2], 0);
    EXPECT_EQ(copy.args[3], BUFFER_SEG);
    EXPECT_EQ(copy.args[4], 64000);
    EXPECT_EQ(get16(F_SCROLL), 2);
}

// The backdrop's course: the horizon alone up to event 112, then the fade
// of 128-255 with the horizon, the cycling of 160-174 with its count, the
// second fade once past 134 cycling frames (not in game over), and from
// event 114 with the fade complete the boss fight with the horizon at 116.
TEST(St3Main, BackdropCourse) {
    struct Case {
        int16_t index;
        uint8_t fade;
        int16_t cycles;
        uint8_t done;
        bool game_over;  // phase 4 set during the frame's updates
        const char *want;
        int16_t cycles_after;
        uint8_t done_after;
    };
    const Case cases[] = {
        {112, 0, 0, 0, false, "horizon", 0, 0},
        {113, 0, 0, 0, false, "horizon fade", 0, 0},
        {113, 63, 0, 0, false, "cycle", 1, 0},
        {114, 63, 134, 0, false, "cycle boss_fight", 135, 0},
        {114, 63, 135, 0, false, "second_fade boss_fight", 135, 1},
        {114, 63, 135, 0, true, "cycle boss_fight", 136, 0},
        {114, 63, 200, 1, false, "boss_fight", 200, 1},
        {113, 0, 0, 1, false, "", 0, 1},
        {112, 63, 0, 0, false, "cycle", 1, 0},
        {114, 0, 0, 0, false, "horizon fade", 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "index " << k.index << " fade " << (int)k.fade << " cycles " << k.cycles
                                        << " done " << (int)k.done << (k.game_over ? " game over" : ""));
        CpuContext c;
        start(&c);
        mem_wr16(c.DS, D_EVENT_INDEX, (uint16_t)k.index);
        set8(F_FADE_STEP, k.fade);
        set16(F_CYCLE, (uint16_t)k.cycles);
        mem_wr8(c.DS, D_SECOND_FADE_DONE, k.done);
        mem_wr8(c.DS, D_HORIZON, 130);
        static bool s_over;
        s_over = k.game_over;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "explosions" && s_over) set8(F_PHASE, 4);
            if (what == "explosion_draw") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(names_of(frame(0), {"horizon", "fade", "cycle", "second_fade", "boss_fight"}), k.want);
        EXPECT_EQ((int16_t)get16(F_CYCLE), k.cycles_after);
        EXPECT_EQ(mem_rd8(c.DS, D_SECOND_FADE_DONE), k.done_after);
        const bool boss = std::string(k.want).find("boss_fight") != std::string::npos;
        EXPECT_EQ(mem_rd8(c.DS, D_HORIZON), boss ? 116 : 130);
        for (const Event *e : calls_to("fade")) {
            EXPECT_EQ(e->ret, 0x0259);
            EXPECT_EQ(e->args[0], 1);
            EXPECT_EQ(e->args[1], 128);
            EXPECT_EQ(e->args[2], 255);
        }
        for (const Event *e : calls_to("cycle")) {
            EXPECT_EQ(e->ret, 0x0233);
            EXPECT_EQ(e->args[0], 0);
            EXPECT_EQ(e->args[1], 160);
            EXPECT_EQ(e->args[2], 174);
        }
        for (const Event *e : calls_to("second_fade")) {
            EXPECT_EQ(e->ret, 0x0204);
            EXPECT_EQ(e->args[0], 0);
        }
        for (const Event *e : calls_to("horizon")) EXPECT_EQ(e->ret, k.index <= 112 && k.fade < 63 ? 0x01C7 : 0x0248);
    }
    // Over several frames: the cycling count runs to 135, the second fade
    // comes once, the stage logic from the frame after the fade completed.
    CpuContext c;
    start(&c);
    mem_wr16(c.DS, D_EVENT_INDEX, 114);
    set8(F_FADE_STEP, 62);
    set16(F_CYCLE, 133);
    set8(F_PHASE, 2);
    put_event(114, {}, {}, {});
    g_frame_limit = 6;
    g_action = [](CpuContext *, const std::string &what) {
        if (what == "fade") set8(F_FADE_STEP, (uint8_t)(get8(F_FADE_STEP) + 1));
    };
    ASSERT_EQ(run_main(&c), END_CODE);
    EXPECT_EQ(calls_to("second_fade").size(), 1u);
    EXPECT_EQ(calls_to("cycle").size(), 2u);
    EXPECT_EQ(names_of(frame(0), {"stage_logic", "fade", "boss_fight"}), "fade boss_fight");
    EXPECT_EQ(names_of(frame(1), {"stage_logic", "cycle", "boss_fight"}), "stage_logic cycle boss_fight");
    EXPECT_EQ(names_of(frame(3), {"second_fade", "boss_fight"}), "second_fade boss_fight");
    EXPECT_EQ(names_of(frame(4), {"horizon", "fade", "cycle", "second_fade", "boss_fight"}), "boss_fight");
}

// The stage objects and bullets, and their draw lists, up to event 128; the
// stage logic by phase once the fade is complete.
TEST(St3Main, EventGatesAndTheStageLogicGate) {
    for (int16_t index : {128, 129}) {
        SCOPED_TRACE(index);
        CpuContext c;
        start(&c);
        mem_wr16(c.DS, D_EVENT_INDEX, (uint16_t)index);
        set16(F_SCROLL, 4);
        ASSERT_EQ(run_main(&c), END_CODE);
        const char *want = index == 128 ? "objects bullets object_walk bullets_draw" : "";
        EXPECT_EQ(names_of(frame(0), {"objects", "bullets", "object_walk", "bullets_draw"}), want);
    }
    struct Gate {
        uint8_t phase, fade;
        int16_t index;
        bool runs;
    };
    const Gate gates[] = {{2, 63, 0, true},    {12, 63, 0, true},    {3, 63, 0, true},   {2, 62, 0, false},
                          {4, 63, 113, false}, {4, 63, 114, true},   {100, 63, 0, false}, {11, 63, 0, false}};
    for (const Gate &g : gates) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)g.phase << " fade " << (int)g.fade << " " << g.index);
        CpuContext c;
        start(&c);
        set8(F_FADE_STEP, g.fade);
        mem_wr16(c.DS, D_EVENT_INDEX, (uint16_t)g.index);
        static uint8_t s_phase;
        s_phase = g.phase;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "explosions") set8(F_PHASE, s_phase);
            if (what == "explosion_draw") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(calls_to("stage_logic").size(), g.runs ? 1u : 0u);
    }
}

// The craft's states in one frame: arriving (the zoomed frame and nothing
// else), normal, the hit's flash, the blink, the destroyed sequence.
TEST(St3Main, CraftStates) {
    struct Case {
        const char *what;
        uint8_t arrival;
        int16_t shield;
        uint8_t hit, invulnerable;
        uint16_t tick, until;
        const char *draws;
        int16_t shield_after;
        uint8_t hit_after, invulnerable_after;
        uint16_t until_after;
    };
    const Case cases[] = {
        {"arriving, hit and shield 0", 1, 0, 1, 0, 10, 0, "scaled", 0, 1, 0, 0},
        {"normal", 0, 4, 0, 0, 10, 0, "corner", 4, 0, 0, 0},
        {"hit", 0, 3, 1, 0, 200, 0, "corner silhouette", 2, 0, 1, 215},
        {"hit at shield 0", 0, 0, 1, 0, 200, 0, "silhouette", -1, 0, 1, 215},
        {"blink, odd tick", 0, 3, 1, 1, 101, 110, "corner silhouette", 3, 0, 1, 110},
        {"blink, even tick", 0, 3, 0, 1, 102, 110, "corner corner", 3, 0, 1, 110},
        {"blink, 111 past 110", 0, 3, 0, 1, 111, 110, "corner corner", 3, 0, 0, 110},
        {"blink, odd tick 111 at its end", 0, 3, 0, 1, 111, 111, "corner silhouette", 3, 0, 1, 111},
        {"hit takes the last segment", 0, 1, 1, 0, 65530, 0, "corner silhouette destroyed", 0, 0, 1, 9},
        {"destroyed, hit pending", 0, 0, 1, 1, 20, 9, "destroyed", 0, 1, 1, 9},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        start(&c);
        set8(F_ARRIVAL, k.arrival);
        set16(F_SHIELD, (uint16_t)k.shield);
        set8(F_HIT, k.hit);
        set8(F_INVULNERABLE, k.invulnerable);
        set16(D_TICK, k.tick);
        mem_wr16(c.DS, D_INVULN_UNTIL, k.until);
        set8(F_FRAME, 2);
        set8(F_PODS, 1);  // the byte after the frame holds a value: the frame is a byte
        set8(F_RESPAWN, 249);
        set8((uint16_t)(F_RESPAWN + 1), 0x5A);  // and the byte after the zoom's scale: the scale is a byte
        set16(F_FLASH, 77);
        set_on(W_FLASH_BLINK, F_FLASH, K16, 78);
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "object_walk") longjmp(*rt_trap, END_CODE);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<Event> part;
        bool go = false;
        for (const Event &e : g_events) {
            if (go && e.what != "centred") part.push_back(e);  // the pods have their own test
            if (e.what == "horizon") go = true;
        }
        ASSERT_FALSE(part.empty()) << "the frame drew nothing after the horizon";
        part.pop_back();  // the object walk
        EXPECT_EQ(names(part), k.draws);
        for (const Event &e : part) {
            if (e.what == "destroyed") continue;
            EXPECT_EQ(e.args[0], 145);
            EXPECT_EQ(e.args[1], 80);
            EXPECT_EQ(e.args[2], BANK_CRAFT + 20);
            EXPECT_EQ(e.args[4], 0);
            if (e.what == "silhouette") {
                EXPECT_EQ(e.args[5], k.invulnerable ? 78 : 77) << "the blink's or the hit's word";
            }
            if (e.what == "scaled") {
                EXPECT_EQ(e.args[5], 249);
                EXPECT_EQ(e.ret, 0x02DF);
            }
        }
        EXPECT_EQ((int16_t)get16(F_SHIELD), k.shield_after);
        EXPECT_EQ(get8(F_HIT), k.hit_after);
        EXPECT_EQ(get8(F_INVULNERABLE), k.invulnerable_after);
        EXPECT_EQ(mem_rd16(c.DS, D_INVULN_UNTIL), k.until_after);
    }
}

// The pods: centred above and below the craft, 2 pixels left per unit of the
// fire request, their frame from the craft's counter.
TEST(St3Main, Pods) {
    // The fire request is a byte: the explosion request beside it moves nothing.
    struct Case {
        uint8_t counter, fire;
        uint16_t item, x;
        uint8_t blast;
    };
    const Case cases[] = {{0, 0, 3, 133, 0}, {1, 1, 4, 131, 0}, {2, 0, 5, 133, 0}, {3, 0, 3, 133, 0},
                          {1, 1, 4, 131, 1}, {2, 0, 5, 133, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (int)k.counter << " " << (int)k.fire << " blast " << (int)k.blast);
        CpuContext c;
        start(&c);
        set8(F_PODS, 1);
        set8(F_ANIM, k.counter);
        set16(F_X, 100);
        static const Case *s_case;
        s_case = &k;
        g_action = [](CpuContext *c, const std::string &what) {
            if (what != "logic") return;
            mem_wr8(c->DS, D_SHOT_FIRED, s_case->fire);
            mem_wr8(c->DS, D_EXPLOSION_SOUND, s_case->blast);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        const auto pods = calls_to("centred");
        ASSERT_EQ(pods.size(), 2u);
        EXPECT_EQ(pods[0]->args[1], 76);
        EXPECT_EQ(pods[1]->args[1], 102);
        EXPECT_EQ(pods[0]->ret, 0x0565);
        EXPECT_EQ(pods[1]->ret, 0x05C6);
        for (const Event *e : pods) {
            EXPECT_EQ(e->args[0], k.x);
            EXPECT_EQ(e->args[2], BANK_CRAFT + 10 * k.item);
        }
    }
}

// The shield gauge: a piece for each unit of the shield up to four, at
// (0,170), (0,185), (15,185), (15,170), then the gauge's frame at (1,170).
TEST(St3Main, ShieldGaugePlaces) {
    using Place = std::array<uint16_t, 3>;  // x, y, item's address
    const Place frame_at = {1, 170, BANK_SHIELD};
    const Place pieces[4] = {{0, 170, BANK_SHIELD + 10}, {0, 185, BANK_SHIELD + 20}, {15, 185, BANK_SHIELD + 30},
                             {15, 170, BANK_SHIELD + 40}};
    for (int16_t shield : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(shield);
        CpuContext c;
        start(&c);
        set16(F_SHIELD, (uint16_t)shield);
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<Place> seen;
        for (const Event &e : frame(0))
            if (e.what == "corner" && e.args[2] >= BANK_SHIELD && e.args[2] < BANK_SHIELD + 0x100)
                seen.push_back({e.args[0], e.args[1], e.args[2]});
        std::vector<Place> want(pieces, pieces + std::min<int>(shield, 4));
        want.push_back(frame_at);
        EXPECT_EQ(seen, want);
    }
}

// The panel: weapon boxes and the blinking icon, the lives digit (none
// outside 0-9), the score's digits from column 60 leftwards (none for a
// negative score's digits).
TEST(St3Main, Panel) {
    struct Case {
        uint8_t owned[3], weapon, anim;
        int16_t lives;
        int32_t score;
        std::vector<uint16_t> box_x, icon_x;
        int lives_item;
        std::vector<uint16_t> score_x, score_digits;
    };
    const uint16_t p = 110;
    const Case cases[] = {
        {{1, 0, 1}, 2, 1, 3, 1234, {p + 5, p + 41}, {p + 8}, 3, {60, 54, 48, 42}, {4, 3, 2, 1}},
        {{1, 0, 1}, 2, 4, 0, 0, {p + 5, p + 41}, {p + 8, p + 44}, 0, {60}, {0}},
        {{0, 1, 0}, 1, 3, -1, 1234567890, {p + 23}, {}, -1, {60, 54, 48, 42, 36, 30, 24, 18, 12, 6},
         {0, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {{0, 0, 0}, 0, 0, 10, -15, {}, {}, -1, {}, {}},
        // The selected icon hides at 6 and 2 as at 1 and 3; 6,553,600 leaves a
        // quotient of 655,360, whose low word is 0 and high word is not.
        {{1, 0, 1}, 2, 6, 3, 6553600, {p + 5, p + 41}, {p + 8}, 3, {60, 54, 48, 42, 36, 30, 24},
         {0, 0, 6, 3, 5, 5, 6}},
        {{1, 0, 1}, 0, 2, 3, 7, {p + 5, p + 41}, {p + 44}, 3, {60}, {7}},
        {{0, 0, 0}, 0, 0, 9, 0, {}, {}, 9, {60}, {0}},
        {{0, 0, 0}, 0, 0, 3, 1999999999, {}, {}, 3, {60, 54, 48, 42, 36, 30, 24, 18, 12, 6},
         {9, 9, 9, 9, 9, 9, 9, 9, 9, 1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "lives " << k.lives << " score " << k.score);
        CpuContext c;
        start(&c);
        for (int i = 0; i < 3; ++i) set8((uint16_t)(F_OWNED + i), k.owned[i]);
        set8(F_WEAPON, k.weapon);
        set8(F_ANIM, k.anim);
        set16(F_LIVES, (uint16_t)k.lives);
        set32(F_SCORE, (uint32_t)k.score);
        set16(F_SHOT_LEVEL, 2);
        set16(F_SHIELD, 2);
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<uint16_t> boxes, icons, cols, digits, pips, lives_icon, panel_frame, gauge;
        int lives_item = -1;
        for (const Event &e : frame(0)) {
            if (e.what != "corner") continue;
            const uint16_t item = (uint16_t)(e.args[2] % 0x100 / 10);
            if (e.args[1] == 4 && e.args[2] == BANK_ITEMS + 120) boxes.push_back(e.args[0]);
            if (e.args[1] == 6) {
                icons.push_back(e.args[0]);
                EXPECT_EQ(e.args[2], BANK_ITEMS + 10 * (2 + (e.args[0] - p - 8) / 18)) << "the icon's item";
                EXPECT_EQ(e.args[3], BANKS_SEG);
            }
            if (e.ret == 0x081B || e.ret == 0x0840) {  // the gauge's pieces and frame
                gauge.push_back(e.args[2]);
                EXPECT_EQ(e.args[3], BANKS_SEG);
            }
            if (e.args[1] == 8 || (e.args[0] == 290 && e.args[1] == 180)) {
                EXPECT_EQ(e.args[3], BANKS_LOW_SEG);
            }
            if (e.args[0] == 310 && e.args[1] == 182) lives_item = item;
            if (e.args[1] == 8 && e.args[2] == BANK_ITEMS_LOW + 100) pips.push_back(e.args[0]);
            if (e.args[0] == 290 && e.args[1] == 180) lives_icon.push_back(e.args[2]);
            if (e.args[0] == p && e.args[1] == 0) panel_frame.push_back(e.args[2]);
            if (e.args[1] == 4 && e.args[2] >= BANK_DIGITS && e.args[2] < BANK_DIGITS + 100) {
                EXPECT_EQ(e.args[3], BANKS_SEG);
                cols.push_back(e.args[0]);
                digits.push_back(item);
            }
        }
        EXPECT_EQ(boxes, k.box_x);
        EXPECT_EQ(icons, k.icon_x);
        EXPECT_EQ(lives_item, k.lives_item);
        // The panel frame through the boxes' word, the lives icon and the
        // pips through their own word's table, whose pip is 11 wide.
        EXPECT_EQ(panel_frame, std::vector<uint16_t>{BANK_ITEMS});
        // Two pieces of the shield gauge, then its frame.
        EXPECT_EQ(gauge, (std::vector<uint16_t>{BANK_SHIELD + 10, BANK_SHIELD + 20, BANK_SHIELD}));
        EXPECT_EQ(lives_icon, std::vector<uint16_t>{BANK_ITEMS_LOW + 110});
        EXPECT_EQ(pips, (std::vector<uint16_t>{240, 251, 262}));
        EXPECT_EQ(cols, k.score_x);
        EXPECT_EQ(digits, k.score_digits);
    }
}

// Phase 12 or 3 after the copy: the craft parked, phase 100, the screen in
// the flash colour, exit A; nothing after it in that frame.
TEST(St3Main, BossEndFlashesTheScreenAndExitsA) {
    for (uint8_t phase : {12, 3}) {
        SCOPED_TRACE((int)phase);
        CpuContext c;
        start(&c);
        set16(F_FLASH, 0x1E4);
        set_on(W_FLASH_END, F_FLASH, K16, 0x1E5);
        static uint8_t s_phase;
        s_phase = phase;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "explosion_draw") set8(F_PHASE, s_phase);
        };
        ASSERT_EQ(run_main(&c), EXIT_CODE);
        const std::vector<Event> f = frame(0);
        ASSERT_GE(f.size(), 3u);
        EXPECT_EQ(f[f.size() - 3].what, "fmemcpy");
        const Event &fill = f[f.size() - 2];
        EXPECT_EQ(fill.what, "fmemset");
        EXPECT_EQ(fill.ret, 0x0A1C);
        EXPECT_EQ(fill.args[1], 0xA000);
        EXPECT_EQ(fill.args[2], 0x1E5);
        EXPECT_EQ(fill.args[3], 64000);
        EXPECT_EQ(f.back().what, "exit_a");
        EXPECT_EQ(f.back().ret, 0x0A24);
        EXPECT_EQ(mem_rd8(0xA000, 1234), 0xE5);
        EXPECT_EQ(get16(F_X), 160);
        EXPECT_EQ(get16(F_Y), 180);
        EXPECT_EQ(get8(F_PHASE), 100);
        EXPECT_EQ(get8(F_FRAME), 1);
    }
}

// Phase 4 at the loop head: no frame at all, one fade step of the whole
// palette a turn, exit B in the 30th turn; Esc during it leaves through
// exit A.
TEST(St3Main, GameOverTail) {
    for (bool esc : {false, true}) {
        SCOPED_TRACE(esc);
        CpuContext c;
        start(&c);
        static bool s_esc;
        s_esc = esc;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "explosion_draw") set8(F_PHASE, 4);
            if (what == "fade" && s_esc && get8(F_FADE_LEVEL) == 8) set8(F_LAST_SCAN, 1);
        };
        ASSERT_EQ(run_main(&c), EXIT_CODE);
        std::vector<Event> tail;
        bool go = false;
        for (const Event &e : g_events) {
            if (go) tail.push_back(e);
            if (e.what == "fmemcpy") go = true;
        }
        const size_t turns = esc ? 3 : 30;
        ASSERT_EQ(tail.size(), turns + 1);
        for (size_t i = 0; i < turns; ++i) {
            EXPECT_EQ(tail[i].what, "fade");
            EXPECT_EQ(tail[i].ret, 0x0D85);
            EXPECT_EQ(tail[i].args[0], 1);
            EXPECT_EQ(tail[i].args[1], 0);
            EXPECT_EQ(tail[i].args[2], 255);
        }
        EXPECT_EQ(tail.back().what, esc ? "exit_a" : "exit_b");
        EXPECT_EQ(tail.back().ret, esc ? 0x0DF2 : 0x0DDA);
        EXPECT_EQ(get8(F_FADE_MODE), 1);
        EXPECT_EQ(get8(F_FADE_LEVEL), esc ? 12 : 120);
    }
}

// A game-over turn that finds the level at 120 or more with the fade mode 0
// makes no fade step, leaves the level and does not take exit B: Esc ends it.
TEST(St3Main, GameOverTailWithTheFadeModeOff) {
    CpuContext c;
    start(&c);
    set8(F_PHASE, 4);
    set8(F_FADE_LEVEL, 124);
    set8(F_FADE_MODE, 0);
    set8(F_LAST_SCAN, 1);
    ASSERT_EQ(run_main(&c), EXIT_CODE);
    EXPECT_EQ(names(g_events), "loader ref_load craft_init sound_init song_start exit_a");
    EXPECT_EQ(get8(F_FADE_LEVEL), 124);
    EXPECT_EQ(get8(F_FADE_MODE), 0);
}

// Phase 11 and Esc from the first frame's explosions on; the pause holds
// the frame end for 300 polls at its own poll point, then Esc ends the
// loop. Every poll point polls, or with `only_waiting` only the waiting ones
// (gh_poll_only_waiting). The code main ended with.
int g_pause_polls;
int paused_until_esc(bool only_waiting) {
    CpuContext c;
    start(&c);
    g_action = [](CpuContext *, const std::string &what) {
        if (what == "explosion_draw") {
            set8(F_PHASE, 11);
            set8(F_LAST_SCAN, 1);
        }
    };
    g_pause_polls = 0;
    if (only_waiting)
        gh_poll_only_waiting();
    else
        gh_poll_every_point();
    g_gh_poll_action = [](CpuContext *) {
        if (g_gh_poll_addr == 0x0D48 && ++g_pause_polls == 300) set8(F_PHASE, 0);
    };
    return run_main(&c);
}

// Esc as the last scan code ends the loop through exit A; a release code
// does not; during the pause the loop never reaches the test.
TEST(St3Main, EscAndThePause) {
    for (uint8_t scan : {0x01, 0x81}) {
        SCOPED_TRACE((int)scan);
        CpuContext c;
        start(&c);
        set8(F_LAST_SCAN, scan);
        g_frame_limit = 2;
        const int code = run_main(&c);
        EXPECT_EQ(code, scan == 1 ? EXIT_CODE : END_CODE);
        if (scan == 1) {
            ASSERT_FALSE(g_events.empty());
            EXPECT_EQ(g_events.back().what, "exit_a");
            EXPECT_EQ(g_events.back().ret, 0x0DF2);
            EXPECT_EQ(calls_to("craft_control").size(), 1u);
        }
    }
    ASSERT_EQ(paused_until_esc(false), EXIT_CODE);
    EXPECT_EQ(g_pause_polls, 300);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back().what, "exit_a");
}

// The pause only reads the phase, so it reaches the poll at its next pass
// although the countdown never runs out by itself: its 300 polls, then Esc
// takes exit A. With the plain countdown each poll would cost 2^31 passes
// (the child's time bound ends it).
TEST(St3Main, ThePauseReachesEachPollAtItsNextPass) {
    const std::string text = run_bounded_text([] {
        const int code = paused_until_esc(true);
        return std::to_string(code == EXIT_CODE) + ", " + std::to_string(g_pause_polls) + " pause polls of " +
               std::to_string(g_gh_poll_count) + ", then " + (g_events.empty() ? "no call" : g_events.back().what);
    });
    EXPECT_EQ(text, "1, 300 pause polls of 300, then exit_a");
}

// A new event every 8 frames from offset 0 and index 0, 114 after 912;
// each event spawns its record's objects in order with their index; the
// logic start at 114 once the fade is complete and the phase is neither 2
// nor 100.
TEST(St3Main, EventPacingSpawnsAndLogicStart) {
    {
        CpuContext c;
        start(&c);
        put_event(1, {1, 255, 2}, {10, 11, 12}, {20, 21, 22});
        put_event(2, {}, {}, {});
        g_frame_limit = 16;
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(mem_rd16(c.DS, D_EVENT_INDEX), 2);
        const auto spawns = calls_to("spawn");
        ASSERT_EQ(spawns.size(), 3u);
        const uint16_t kinds[3] = {1, 255, 2};
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(spawns[j]->args[0], kinds[j]);
            EXPECT_EQ(spawns[j]->args[1], 10 + j);
            EXPECT_EQ(spawns[j]->args[2], 20 + j);
            EXPECT_EQ(spawns[j]->args[3], j);
            EXPECT_EQ(spawns[j]->ret, 0x0B3C);
        }
        EXPECT_EQ(names(frame(6)).find("spawn"), std::string::npos);
        EXPECT_NE(names(frame(7)).find("spawn"), std::string::npos);
        EXPECT_EQ(mem_rd16(c.DS, D_FRAME_COUNT), 16);
    }
    {
        CpuContext c;
        start(&c);
        g_frame_limit = 912;
        static int s_at_911;
        g_action = [](CpuContext *c, const std::string &what) {
            if (what == "craft_control" && g_frames == 912) s_at_911 = mem_rd16(c->DS, D_EVENT_INDEX);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(s_at_911, 113);
        EXPECT_EQ(mem_rd16(c.DS, D_EVENT_INDEX), 114);
    }
    struct Case {
        uint8_t phase, fade;
        bool starts;
    };
    const Case cases[] = {{0, 63, true}, {9, 63, true}, {11, 63, true}, {0, 62, false}, {2, 63, false},
                          {100, 63, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)k.phase << " fade " << (int)k.fade);
        CpuContext c;
        start(&c);
        mem_wr16(c.DS, D_EVENT_INDEX, 113);
        set16(F_SCROLL, 14);
        set8(F_FADE_STEP, k.fade);
        put_event(114, {}, {}, {});
        static uint8_t s_phase;
        s_phase = k.phase;
        g_action = [](CpuContext *, const std::string &what) {
            if (what == "explosion_draw") set8(F_PHASE, s_phase);
            if (what == "logic_init") set8(F_PHASE, 2);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(mem_rd16(c.DS, D_EVENT_INDEX), 114);
        EXPECT_EQ(calls_to("logic_init").size(), k.starts ? 1u : 0u);
        if (k.starts) {
            ASSERT_GE(calls_to("logic_init").size(), 1u);
            EXPECT_EQ(calls_to("logic_init")[0]->ret, 0x0B8E);
        }
    }
}

// The horizon follows the craft's height by 4 rows a frame.
TEST(St3Main, HorizonSteps) {
    struct Case {
        int16_t y;
        uint8_t h, want;
    };
    const Case cases[] = {{40, 148, 152}, {40, 152, 152}, {55, 116, 120}, {56, 120, 116}, {110, 112, 116},
                          {80, 116, 116}, {80, 117, 113}, {150, 56, 52},  {150, 54, 50},   {150, 53, 53},
                          {111, 116, 112}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "y " << k.y << " h " << (int)k.h);
        CpuContext c;
        start(&c);
        set16(F_Y, (uint16_t)k.y);
        mem_wr8(c.DS, D_HORIZON, k.h);
        ASSERT_EQ(run_main(&c), END_CODE);
        EXPECT_EQ(mem_rd8(c.DS, D_HORIZON), k.want);
    }
}

// The sound requests on devices 3 and 4: All Sound Off whenever the frame
// counter (unsigned) is a multiple of 10, one note per request; nothing on
// 1 and 2; the requests cleared always. Each request is its own byte: one
// set alone sounds its note only, and the clearing stops at the third.
TEST(St3Main, SoundRequests) {
    struct Case {
        uint8_t device;
        uint16_t clock;  // before the frame's +5
        std::vector<uint16_t> bytes;
        uint8_t req[4] = {1, 2, 3, 0};  // DGROUP 0044h-0047h
    };
    const std::vector<uint16_t> notes = {0x9E, 0x4A, 0x7F, 0x9E, 0x3D, 0x7F, 0x9E, 0x4B, 0x7F};
    std::vector<uint16_t> off_and_notes = {0xBE, 0x78, 0x00};
    off_and_notes.insert(off_and_notes.end(), notes.begin(), notes.end());
    const Case cases[] = {{3, 5, off_and_notes},     {4, 0, notes},           {3, 65525, off_and_notes},
                          {3, 32765, off_and_notes}, {3, 65530, notes},       {2, 5, {}},
                          {1, 5, {}},
                          {3, 0, {0x9E, 0x4A, 0x7F}, {1, 0, 0, 0}},
                          {3, 0, {0x9E, 0x3D, 0x7F}, {0, 1, 0, 0}},
                          {3, 0, {0x9E, 0x4B, 0x7F}, {0, 0, 1, 0}},
                          {3, 0, {}, {0, 0, 0, 1}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "device " << (int)k.device << " clock " << k.clock << " requests "
                                        << (int)k.req[0] << (int)k.req[1] << (int)k.req[2] << (int)k.req[3]);
        CpuContext c;
        start(&c);
        set8(F_REF, k.device);
        // The start-up's copy of the device (its own word) says the other thing.
        set_on(W_REF, F_REF, K8, k.device >= 3 ? 2 : 3);
        static const Case *s_case;
        s_case = &k;
        g_action = [](CpuContext *c, const std::string &what) {
            if (what == "craft_control") mem_wr16(c->SS, (uint16_t)(c->BP + L_SFX_CLOCK), s_case->clock);
            if (what == "logic")
                for (int i = 0; i < 4; ++i) mem_wr8(c->DS, (uint16_t)(D_SHOT_FIRED + i), s_case->req[i]);
        };
        ASSERT_EQ(run_main(&c), END_CODE);
        std::vector<uint16_t> bytes, rets;
        for (const Event &e : frame(0))
            if (e.what == "midi") {
                bytes.push_back(e.args[0]);
                rets.push_back(e.ret);
            }
        EXPECT_EQ(bytes, k.bytes);
        if (bytes.size() == 12) {
            const std::vector<uint16_t> want = {0x0C4B, 0x0C5B, 0x0C6B, 0x0C89, 0x0C99, 0x0CA9,
                                                0x0CC7, 0x0CD7, 0x0CE7, 0x0D05, 0x0D15, 0x0D25};
            EXPECT_EQ(rets, want);
        }
        EXPECT_EQ(mem_rd8(c.DS, D_SHOT_FIRED), 0);
        EXPECT_EQ(mem_rd8(c.DS, D_EXPLOSION_SOUND), 0);
        EXPECT_EQ(mem_rd8(c.DS, D_EXTRA_SOUND), 0);
        EXPECT_EQ(mem_rd8(c.DS, 0x0047), k.req[3]);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.BP + L_SFX_CLOCK)), (uint16_t)(k.clock + 5));
    }
}

// ---- the second entry -----------------------------------------------------------------

// Entered at 000D:000D with a frame of the main's shape: the OR through
// SS:[BP+DI], the repeat byte through the caller's ES, the song, then the
// main's frame with every return pushed in segment 000Dh.
int run_second_entry(CpuContext *c, uint16_t es) {
    c->SP = 0x2000;
    c->BP = 0x1F00;
    c->DI = (uint16_t)(0x0FF0 - c->BP);
    c->CX = 0x0001;
    c->ES = es;
    static const int16_t kGaugeX[4] = {0, 0, 15, 15}, kGaugeY[4] = {170, 185, 185, 170};
    for (int i = 0; i < 4; ++i) {
        mem_wr16(c->SS, (uint16_t)(c->BP + L_GAUGE_X + 2 * i), (uint16_t)kGaugeX[i]);
        mem_wr16(c->SS, (uint16_t)(c->BP + L_GAUGE_Y + 2 * i), (uint16_t)kGaugeY[i]);
    }
    mem_wr16(c->SS, (uint16_t)(c->BP + L_SFX_CLOCK), 0);
    const int code = gh_trap_far_call(c, 0x000D, 0x000D);
    expect_decoys_kept();
    return code;
}

TEST(St3SecondEntry, EntryStepsAndTheSong) {
    CpuContext c;
    start(&c);
    mem_wr8(c.SS, 0x0FF0, 0x80);
    const uint16_t es = 0x7000;
    g_frame_limit = 0;
    ASSERT_EQ(run_second_entry(&c, es), END_CODE);
    EXPECT_EQ(mem_rd8(c.SS, 0x0FF0), 0x81);
    EXPECT_EQ(mem_rd8(es, 0x0711), 1);
    EXPECT_EQ(get8(F_MUSIC_REPEAT), 0);
    EXPECT_EQ(names(g_events), "song_start craft_control");
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].ret, 0x0028);
    EXPECT_EQ(g_events[0].ret_cs, rt_seg(0x000D));
    EXPECT_EQ(g_events[0].args[0], 0x0010);
    EXPECT_EQ(g_events[0].args[1], 0x6000);
    EXPECT_EQ(g_events[1].ret, 0x0043);
}

// One frame of the second entry matches the main's, call for call: the same
// callees, arguments and linear returns, the CS of segment 000Dh (the first
// panel blit at 000Dh:054Eh).
int arg_words(const std::string &what) {
    static const struct {
        const char *what;
        int words;
    } kWords[] = {{"corner", 5}, {"centred", 5}, {"silhouette", 6}, {"scaled", 6}, {"midi", 1},
                  {"spawn", 4},  {"fade", 3},    {"cycle", 3},      {"aflrem", 4}, {"aflmul", 4},
                  {"afldiv", 4}, {"fmemcpy", 5}, {"fmemset", 4}};
    for (const auto &w : kWords)
        if (what == w.what) return w.words;
    return 0;
}

TEST(St3SecondEntry, FrameMatchesTheMain) {
    auto setup = [](CpuContext *c) {
        start(c);
        set8(F_REF, 3);
        set8(F_PODS, 1);
        set8(F_HIT, 1);
        set8(F_OWNED, 1);
        set16(F_SCROLL, 14);
        mem_wr16(c->DS, D_EVENT_INDEX, 3);
        put_event(4, {1, 2}, {3, 4}, {5, 6});
        set32(F_SCORE, 987);
        g_action = [](CpuContext *c, const std::string &what) {
            if (what == "logic") mem_wr8(c->DS, D_SHOT_FIRED, 1);
        };
    };
    CpuContext c;
    setup(&c);
    ASSERT_EQ(run_main(&c), END_CODE);
    const std::vector<Event> main_frame = frame(0);
    const uint8_t horizon = mem_rd8(c.DS, D_HORIZON);

    CpuContext d;
    setup(&d);
    ASSERT_EQ(run_second_entry(&d, fs()), END_CODE);
    const std::vector<Event> entry_frame = frame(0);
    ASSERT_EQ(names(entry_frame), names(main_frame));
    ASSERT_GT(entry_frame.size(), 40u);
    bool saw_panel = false;
    for (size_t i = 0; i < entry_frame.size(); ++i) {
        const Event &a = main_frame[i], &b = entry_frame[i];
        SCOPED_TRACE(testing::Message() << i << " " << a.what);
        EXPECT_EQ(b.ret_cs, rt_seg(0x000D));
        EXPECT_EQ(a.ret_cs, rt_seg(0x0000));
        EXPECT_EQ(a.ret, b.ret + 0xD0);
        for (int j = 0; j < arg_words(a.what); ++j) EXPECT_EQ(a.args[j], b.args[j]) << j;
        if (a.ret == 0x061E) {
            saw_panel = true;
            EXPECT_EQ(b.ret, 0x054E);
        }
    }
    EXPECT_TRUE(saw_panel);
    EXPECT_EQ(mem_rd8(d.DS, D_HORIZON), horizon);
}

// The frame-sync hook in front of the craft control waits for the tick at
// both entries' call: the main's return 0113h and the second entry's
// 000Dh:0043h are the same image address.
FrameSyncSite g_site;
int g_site_polls;
uint8_t g_flag_at_craft;

void craft_behind_hook(CpuContext *c) {
    g_flag_at_craft = mem_rd8(c->DS, 0x00AC);
    fake_callee(c);
}

TEST(St3SecondEntry, FrameSyncWaitsAtBothEntries) {
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "second entry" : "main");
        for (const FrameSyncSite &s : g_frame_sync)
            if (std::strcmp(s.program, "st3") == 0) g_site = s;
        ASSERT_EQ(g_site.expected_return, 0x0113);
        g_site.routine = craft_behind_hook;
        g_frame_sync_site = &g_site;
        g_pre_register = [] { far_register(0x0835, 0x00E8, frame_sync_wait, "frame_sync_wait"); };
        CpuContext c;
        start(&c);
        g_pre_register = nullptr;
        c.IF = 1;
        mem_wr8(c.DS, 0x00AC, 1);
        g_site_polls = 0;
        g_flag_at_craft = 0xEE;
        g_gh_poll_action = [](CpuContext *c) {
            if (mem_rd8(c->DS, 0x00AC) != 0 && ++g_site_polls == 3) mem_wr8(c->DS, 0x00AC, 0);
        };
        g_frame_limit = 0;
        ASSERT_EQ(second ? run_second_entry(&c, fs()) : run_main(&c), END_CODE);
        EXPECT_EQ(g_site_polls, 3);
        EXPECT_EQ(g_flag_at_craft, 1);
        g_frame_sync_site = nullptr;
        g_gh_poll_action = nullptr;
    }
}

}  // namespace

namespace {

// Past the last event: at index 114 the scroll counter stays 0, so every
// frame raises the index to 115, sets it back to 114 and spawns record 114's
// objects again; record 115 is never read.
TEST(St3Main, AtTheLastEventEveryFrameSpawnsItsRecordAgain) {
    CpuContext c;
    start(&c);
    mem_wr16(c.DS, D_EVENT_INDEX, 114);
    set16(F_SCROLL, 0);
    put_event(114, {3, 4}, {13, 14}, {23, 24});
    put_event(115, {7}, {17}, {27});
    g_frame_limit = 5;
    ASSERT_EQ(run_main(&c), END_CODE);
    EXPECT_EQ(mem_rd16(c.DS, D_EVENT_INDEX), 114);
    EXPECT_EQ(get16(F_SCROLL), 0);
    const auto spawns = calls_to("spawn");
    ASSERT_EQ(spawns.size(), 10u) << "two objects a frame";
    for (size_t j = 0; j < spawns.size(); ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(spawns[j]->args[0], 3 + j % 2);
        EXPECT_EQ(spawns[j]->args[1], 13 + j % 2);
        EXPECT_EQ(spawns[j]->args[2], 23 + j % 2);
        EXPECT_EQ(spawns[j]->args[3], j % 2);
    }
    for (int f = 0; f < 5; ++f) EXPECT_NE(names(frame(f)).find("spawn"), std::string::npos) << f;
}

}  // namespace
