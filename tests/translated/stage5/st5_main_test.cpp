// The fifth stage's main: the route check, the start-up order, a frame's
// calls by their return offsets, the spawn chance, the steering colours and
// the mirrored object, the explosion bursts, the panel, the depth order and
// the hit flash, both stage ends, the MIDI sound effects, the pause and the
// pacing on the tick flag. Every callee is a recording fake.
#include "tests/translated/stage5/st5_fixture.h"

#include "tests/support/bounded_run.h"

namespace {

using namespace st5_test;

// Return offsets of the main's calls.
enum : uint16_t {
    R_EXIT = 0x0030, R_LOADER = 0x0035, R_REF = 0x003A, R_CRAFT_SETUP = 0x003F, R_SOUND = 0x005C,
    R_MIDI_BLOCK = 0x0084, R_PLAY = 0x00AE, R_RAND_SPAWN = 0x00B8, R_SPAWN = 0x00CC, R_EXPLOSION_UPDATE = 0x00D1,
    R_OBJECT_UPDATE = 0x00D6, R_CRAFT_CONTROL = 0x00DB, R_BACKDROP = 0x016F, R_REST_BLANK = 0x0214,
    R_REST_CYCLE = 0x0228, R_SINE_X = 0x0269, R_SINE_Y = 0x029F, R_HALF = 0x02DF, R_MIRROR = 0x030E,
    R_BAR = 0x0552, R_UNIT = 0x074F, R_GAUGE = 0x0774, R_LIVES_SYMBOL = 0x079D, R_LIVES_DIGIT = 0x07D3,
    R_MARK = 0x0826, R_DIGIT_REM = 0x0861, R_DIGIT_MUL = 0x0868, R_DIGIT = 0x0884, R_DIGIT_DIV = 0x089A,
    R_EXPLOSION_DRAW = 0x08A4, R_TICK_REM = 0x08C6, R_TICK_MUL = 0x08D0, R_FLICKER = 0x0904,
    R_DESTRUCTION = 0x0938, R_OBJECT_BEHIND = 0x0A0A, R_CRAFT_AFTER = 0x0A5C, R_SILHOUETTE_AFTER = 0x0A9E,
    R_CRAFT_BEFORE = 0x0B2A, R_OBJECT_FRONT = 0x0BD1, R_EARLY_COPY = 0x0C1E, R_CRAFT_ALONE = 0x0C78,
    R_SILHOUETTE_ALONE = 0x0CBA, R_COPY = 0x0D02, R_FLASH = 0x0D98, R_FADE = 0x0DB5, R_MUSIC_FADE = 0x0DC2,
    R_EXIT_B = 0x0DD7, R_EXIT_A = 0x0EB0, PAUSE_POLL = 0x0E80, PACING_POLL = 0x0E90,
};

constexpr Addr LOADER = {0x0000, 0x0F76}, REF_LOAD = {0x0000, 0x1B92}, CRAFT_SETUP = {0x02D7, 0x000C},
               SOUND_SETUP = {0x0F38, 0x1476}, PLAY = {0x0F38, 0x001E}, OBJECT_SPAWN = {0x0000, 0x17B2},
               EXPLOSION_UPDATE = {0x0341, 0x001D}, OBJECT_UPDATE = {0x0000, 0x148D},
               CRAFT_CONTROL = {0x02D7, 0x00F9}, BLANK = {0x0000, 0x13D0}, CYCLE = {0x06B5, 0x0006},
               SINE = {0x0817, 0x000C}, EXPLOSION_DRAW = {0x0341, 0x0220}, DESTRUCTION = {0x02D7, 0x0428},
               FLASH = {0x0000, 0x1997}, FADE = {0x06B5, 0x06BC}, MUSIC_FADE = {0x0F38, 0x18F2},
               EXIT_B = {0x0000, 0x1361}, EXIT_A = {0x0000, 0x12FA};
const Addr kFakes[] = {LOADER, REF_LOAD, CRAFT_SETUP, SOUND_SETUP, PLAY, OBJECT_SPAWN, EXPLOSION_UPDATE,
                       OBJECT_UPDATE, CRAFT_CONTROL, BLANK, CYCLE, SINE, EXPLOSION_DRAW, DESTRUCTION, FLASH, FADE,
                       MUSIC_FADE, EXIT_B, EXIT_A, OPAQUE_BLIT, CORNER_BLIT, CENTRED_BLIT, SILHOUETTE_BLIT,
                       SCALED_BLIT, EXPLOSION_SPAWN, {CRT, CRT_EXIT}, {CRT, CRT_RAND}, {CRT, CRT_LREM},
                       {CRT, CRT_LMUL}, {CRT, CRT_LDIV}, {CRT, CRT_ULREM}, {CRT, CRT_FMEMCPY}, {MIDI_SEG, MIDI_OFF}};

constexpr uint16_t BUFFER_SEG = 0x6000;
CpuContext g_c;
uint8_t g_device, g_voice;
std::vector<uint16_t> g_pace_polls;

void on(Addr a, std::function<void(CpuContext *)> f) { g_actions[key(a.seg, a.off)] = f; }

void poll_tick(CpuContext *c) {
    const uint32_t at = g_gh_polls[std::min(g_gh_poll_count, GH_LOG) - 1].addr;
    if (at == PACING_POLL || at == PAUSE_POLL) g_pace_polls.push_back((uint16_t)at);
    mem_wr8(c->DS, D_TICK_FLAG, 0);
}

// The machine before main: the record's device, one frame unless the test
// says otherwise (the flash level already done), a full shield, no object.
void begin(std::vector<uint16_t> rands = {}, uint8_t device = 1) {
    std::vector<std::pair<uint16_t, uint16_t>> fakes;
    for (const Addr &a : kFakes) fakes.push_back({a.seg, a.off});
    start(&g_c, fakes, rands);
    g_device = device;
    g_voice = 2;
    g_pace_polls.clear();
    on(REF_LOAD, [](CpuContext *) {
        wr8(F_REF, g_device);
        wr8(F_REF + 1, g_voice);
    });
    on(SOUND_SETUP, [](CpuContext *) {
        wr(F_MIDI_OUT, MIDI_OFF);
        wr(F_MIDI_OUT + 2, (int16_t)rt_seg(MIDI_SEG));
    });
    on(SINE, [](CpuContext *c) { c->AX = 0; });
    mem_wr16(rt_seg(DRAWLIB_REL), DRAW_BUFFER, 0x0000);
    mem_wr16(rt_seg(DRAWLIB_REL), DRAW_BUFFER + 2, BUFFER_SEG);
    wr(F_STAGE_SONG, 0x0010);
    wr(F_STAGE_SONG + 2, 0x7000);
    for (int i = 0; i < 199; ++i) wr8((uint16_t)(F_MIDI_BLOCK + i), (uint8_t)(i * 7));
    wr8(F_FLASH_LEVEL, 63);
    wr(F_SHIELD, 4);
    wr8(F_GAME_PHASE, 2);
    mem_wr8(g_c.DS, D_TICK_FLAG, 1);
    // Every other variable the main reads, as the stage starts it: 0, each
    // at its own width (no object, no key, nothing owned or hit).
    for (uint16_t i = 0; i < 6; ++i) wr((uint16_t)(F_OBJECTS + 13 * i), 0);
    for (uint16_t at : {F_LIVES, F_SHOT_LEVEL, F_CRAFT_X, F_CRAFT_Y, F_MIRRORED_X, F_MIRRORED_Y}) wr(at, 0);
    for (uint16_t at : {F_HIT, F_CRAFT_COUNTER, F_WEAPON, F_CRAFT_FRAME, F_LAST_SCAN, F_FADE_LEVEL})
        wr8(at, 0);
    for (uint16_t k = 0; k < 3; ++k) wr8((uint16_t)(F_OWNED + k), 0);
    mem_wr32(fs(), F_SCORE, 0);
    mem_wr16(g_c.DS, D_FRAME_COUNT, 0);
    mem_wr8(g_c.DS, D_SOUND_REQUEST, 0);
    mem_wr32(g_c.DS, D_TICKS, 0);
    g_gh_poll_every_point = true;
    g_gh_poll_action = poll_tick;
}

// Runs main with route letter `route`; the code of the exit it left by.
int go(const char *route = "C") {
    const char *args[4] = {"st5.exe", "a", "v", route};
    uint16_t at = 0x2000;
    for (int i = 0; i < 4; ++i) {
        mem_wr16(g_c.DS, (uint16_t)(0x2100 + 4 * i), at);
        mem_wr16(g_c.DS, (uint16_t)(0x2102 + 4 * i), g_c.DS);
        for (const char *p = args[i];; ++p, ++at) {
            mem_wr8(g_c.DS, at, (uint8_t)*p);
            if (!*p) break;
        }
        ++at;
    }
    gh_push_args(&g_c, {4, 0x2100, g_c.DS});
    return gh_trap_far_call(&g_c, 0x0000, 0x0000);
}

// The return offsets from the first call of the frame loop on.
std::vector<uint16_t> frame_rets() {
    std::vector<uint16_t> r = rets();
    const auto first = std::find(r.begin(), r.end(), (uint16_t)R_RAND_SPAWN);
    return std::vector<uint16_t>(first, r.end());
}

int count(Addr a) { return (int)calls_to(a.seg, a.off).size(); }

TEST(St5Main, RegistersEveryRoutineOfItsOwn) {
    const uint16_t kOwn[][2] = {{0x0000, 0x0000}, {0x0000, 0x0F76}, {0x0000, 0x13D0}, {0x0000, 0x148D},
                                {0x0000, 0x1707}, {0x0000, 0x17B2}, {0x02D7, 0x000C}, {0x02D7, 0x00F9},
                                {0x02D7, 0x0333}, {0x02D7, 0x0428}};
    for (const auto &a : kOwn) gh_expect_program_registers("st5", a[0], a[1]);
}

TEST(St5Main, OnlyRouteCStarts) {
    for (const char *route : {"c", "X", "D"}) {
        SCOPED_TRACE(route);
        begin();
        EXPECT_EQ(go(route), JUMP_EXIT);
        ASSERT_EQ(g_log.size(), 1u);
        EXPECT_EQ(g_log[0].ret, R_EXIT);
        EXPECT_EQ(g_log[0].args[0], 0);
    }
    begin();
    EXPECT_EQ(go("C"), JUMP_EXIT_A);
    EXPECT_EQ(g_log.at(0).ret, R_LOADER);
}

// The set-up block goes out byte by byte, in block order, only to an
// external MIDI device, before the song starts with its repeat flag set.
TEST(St5Main, StartUpInOrder) {
    for (uint8_t device : {1, 2, 3, 4}) {
        SCOPED_TRACE(device);
        begin({}, device);
        bool repeat_at_play = false;
        on(PLAY, [&](CpuContext *) { repeat_at_play = rd8(F_SONG_REPEAT) == 1; });
        EXPECT_EQ(go(), JUMP_EXIT_A);
        const std::vector<uint16_t> r = rets();
        const bool midi = device >= 3;
        std::vector<uint16_t> want = {R_LOADER, R_REF, R_CRAFT_SETUP, R_SOUND};
        for (int i = 0; midi && i < 199; ++i) want.push_back(R_MIDI_BLOCK);
        want.push_back(R_PLAY);
        ASSERT_GE(r.size(), want.size());
        EXPECT_EQ(std::vector<uint16_t>(r.begin(), r.begin() + (long)want.size()), want);
        ASSERT_GE(calls_to(SOUND_SETUP.seg, SOUND_SETUP.off).size(), 1u);
        const auto sound = calls_to(SOUND_SETUP.seg, SOUND_SETUP.off).at(0);
        EXPECT_EQ(sound.args[0], device);
        EXPECT_EQ(sound.args[1], 2);
        const auto bytes = calls_to(MIDI_SEG, MIDI_OFF);
        // One frame follows: its All Sound Off on an external device.
        ASSERT_EQ(bytes.size(), midi ? 202u : 0u);
        for (int i = 0; midi && i < 199; ++i) EXPECT_EQ(bytes[i].args[0], (uint8_t)(i * 7)) << i;
        ASSERT_GE(calls_to(PLAY.seg, PLAY.off).size(), 1u);
        const auto play = calls_to(PLAY.seg, PLAY.off).at(0);
        EXPECT_EQ(play.args[0], 0x0010);
        EXPECT_EQ(play.args[1], 0x7000);
        EXPECT_TRUE(repeat_at_play);
    }
}

// A frame with no object, no key and nothing owned: every call in order.
TEST(St5Main, OneFrameInOrder) {
    begin({0});
    EXPECT_EQ(go(), JUMP_EXIT_A);
    const std::vector<uint16_t> want = {
        R_RAND_SPAWN, R_EXPLOSION_UPDATE, R_OBJECT_UPDATE, R_CRAFT_CONTROL, R_BACKDROP, R_REST_BLANK, R_REST_CYCLE,
        R_SINE_X, R_SINE_Y, R_HALF, R_MIRROR, R_BAR, R_UNIT, R_UNIT, R_UNIT, R_UNIT, R_GAUGE, R_LIVES_SYMBOL,
        R_LIVES_DIGIT, R_MARK, R_DIGIT_REM, R_DIGIT_MUL, R_DIGIT, R_DIGIT_DIV, R_EXPLOSION_DRAW, R_TICK_REM,
        R_TICK_MUL, R_FLICKER, R_CRAFT_ALONE, R_COPY, R_EXIT_A};
    EXPECT_EQ(frame_rets(), want);
    ASSERT_GE(calls_to(CRT, CRT_FMEMCPY).size(), 1u);
    const auto copy = calls_to(CRT, CRT_FMEMCPY).at(0);
    EXPECT_EQ(std::vector<uint16_t>(copy.args, copy.args + 5), (std::vector<uint16_t>{0, 0xA000, 0, BUFFER_SEG, 64000}));
    EXPECT_EQ(mem_rd16(g_c.DS, D_FRAME_COUNT), 1);
    EXPECT_EQ(mem_rd8(g_c.DS, D_TICK_FLAG), 1);
}

TEST(St5Main, SpawnsAboveNinety) {
    for (uint16_t r : {90, 91, 100, 101 + 91, 101 + 90}) {
        SCOPED_TRACE(r);
        begin({r});
        go();
        EXPECT_EQ(count(OBJECT_SPAWN), r % 101 > 90 ? 1 : 0);
    }
}

// The last scan code picks the lit block and the object's base x; the
// sine shifts x against it (here by 12500 / 1250 = 10) and y swings on 80.
TEST(St5Main, SteeringColoursAndTheMirroredObject) {
    const struct {
        uint8_t scan, phase;
        std::vector<std::vector<uint16_t>> blanks;
        int cycle_first;
        int16_t base_x;
    } kCases[] = {
        {0x4B, 2, {{192, 211}}, 212, 151},
        {0x4D, 2, {{192, 201}, {212, 221}}, 202, 99},
        {0x00, 2, {{202, 221}}, 192, 118},
        {0xCB, 2, {{202, 221}}, 192, 118},
        {0x4B, 4, {}, -1, 777},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.scan * 10 + k.phase);
        begin();
        wr8(F_LAST_SCAN, k.scan);
        wr8(F_GAME_PHASE, k.phase);
        wr(F_MIRRORED_X, 777);
        wr8(F_FADE_LEVEL, 0);
        on(SINE, [](CpuContext *c) { c->AX = (uint16_t)(count(SINE) == 1 ? 12500 : 5000); });
        on(FADE, [](CpuContext *) { wr8(F_FADE_LEVEL, 63); });
        go();
        std::vector<std::vector<uint16_t>> blanks;
        for (const Call &b : calls_to(BLANK.seg, BLANK.off)) blanks.push_back({b.args[0], b.args[1]});
        EXPECT_EQ(blanks, k.blanks);
        const auto cycles = calls_to(CYCLE.seg, CYCLE.off);
        if (k.cycle_first < 0) {
            EXPECT_TRUE(cycles.empty());
        } else {
            ASSERT_EQ(cycles.size(), 1u);
            EXPECT_EQ(cycles[0].args[0], 0);
            EXPECT_EQ(cycles[0].args[1], k.cycle_first);
            EXPECT_EQ(cycles[0].args[2], k.cycle_first + 9);
        }
        EXPECT_EQ(rd(F_MIRRORED_X), k.base_x - 10);
        EXPECT_EQ(rd(F_MIRRORED_Y), 80 - 5);
        const auto halves = calls_to(CORNER_BLIT.seg, CORNER_BLIT.off);
        ASSERT_GE(halves.size(), 2u);
        EXPECT_EQ(std::vector<uint16_t>(halves[0].args, halves[0].args + 5),
                  (std::vector<uint16_t>{(uint16_t)(k.base_x - 10), 75, T_MIRRORED, PICS, 0}));
        EXPECT_EQ(std::vector<uint16_t>(halves[1].args, halves[1].args + 5),
                  (std::vector<uint16_t>{(uint16_t)(k.base_x + 65), 75, T_MIRRORED, PICS, 1}));
    }
}

// The sine angles follow the bobbing counter: 8t mod 360 and 8t + 90 mod 360.
TEST(St5Main, BobbingAnglesFollowTheCounter) {
    begin();
    wr8(F_FLASH_LEVEL, 0);
    on(CRAFT_CONTROL, [](CpuContext *) {
        if (count(CRAFT_CONTROL) == 50) wr8(F_FLASH_LEVEL, 63);
    });
    go();
    const auto sines = calls_to(SINE.seg, SINE.off);
    ASSERT_EQ(sines.size(), 100u);
    const uint16_t t0 = (uint16_t)((sines[0].args[0] / 8));
    for (size_t f = 0; f < 50; ++f) {
        const uint16_t t = (uint16_t)(t0 + f);
        SCOPED_TRACE(f);
        // The first angle fixes t mod 45; the rest follow from it.
        EXPECT_EQ(sines[2 * f].args[0], (uint16_t)(8 * t) % 360);
        EXPECT_EQ(sines[2 * f + 1].args[0], (uint16_t)(8 * t + 90) % 360);
    }

    // Past 32767: the counter at 4090 before the first frame, so that t runs
    // from 4091 to 4140 and 8t passes 32768 at t = 4096, the angle still
    // counted on from 0 to 359. 8 x 4095 = 32760 = 91 x 360, so the angle is
    // 360 - 8 (4095 - t) before t = 4095 and 8 (t - 4095) mod 360 from it on.
    begin();
    wr8(F_FLASH_LEVEL, 0);
    on(CRAFT_CONTROL, [](CpuContext *c) {
        if (count(CRAFT_CONTROL) == 1) mem_wr16(c->SS, (uint16_t)(c->BP - 2), 4090);  // the main's counter
        if (count(CRAFT_CONTROL) == 50) wr8(F_FLASH_LEVEL, 63);
    });
    go();
    std::vector<uint16_t> want;
    for (int t = 4091; t < 4095; ++t) want.push_back((uint16_t)(360 - 8 * (4095 - t)));
    for (int t = 4095; t <= 4140; ++t) want.push_back((uint16_t)(8 * (t - 4095) % 360));
    ASSERT_EQ(want.size(), 50u);
    EXPECT_EQ(want[0], 328);
    EXPECT_EQ(want[5], 8);  // t = 4096: 32768 - 32760
    const auto past = calls_to(SINE.seg, SINE.off);
    ASSERT_EQ(past.size(), 100u);
    for (size_t f = 0; f < 50; ++f) {
        SCOPED_TRACE(testing::Message() << "t " << 4091 + f);
        EXPECT_EQ(past[2 * f].args[0], want[f]);
        EXPECT_EQ(past[2 * f + 1].args[0], (want[f] + 90) % 360);
    }
}

// The bursts at the window edges, and where they land.
TEST(St5Main, ExplosionBurstsInTheirWindows) {
    const struct {
        int16_t count;
        int bursts;
    } kCases[] = {{600, 0}, {601, 1}, {999, 1}, {1000, 0}, {1001, 2}, {1199, 2}, {1200, 0}, {1201, 1}, {-5, 0}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.count);
        begin({0, 3, 4, 5, 6});
        mem_wr16(g_c.DS, D_FRAME_COUNT, (uint16_t)k.count);
        go();
        const auto spawns = calls_to(EXPLOSION_SPAWN.seg, EXPLOSION_SPAWN.off);
        ASSERT_EQ((int)spawns.size(), k.bursts);
        // X = 118, Y = 80; the picture is 80 x 60; rand gives y first, then x.
        if (k.bursts == 1 && k.count < 1000) {
            EXPECT_EQ(std::vector<uint16_t>(spawns[0].args, spawns[0].args + 3),
                      (std::vector<uint16_t>{118 + 4, 80 + 3, 8}));
        } else if (k.bursts == 2) {
            EXPECT_EQ(std::vector<uint16_t>(spawns[0].args, spawns[0].args + 3),
                      (std::vector<uint16_t>{118 + 80 - 60 + 4, 80 + 3, 8}));
            EXPECT_EQ(std::vector<uint16_t>(spawns[1].args, spawns[1].args + 3),
                      (std::vector<uint16_t>{118 + 6, 80 + 5, 8}));
        } else if (k.bursts == 1) {
            EXPECT_EQ(std::vector<uint16_t>(spawns[0].args, spawns[0].args + 3),
                      (std::vector<uint16_t>{118 + 4, 80 + 3, 8}));
        }
    }
}

// Each window's draws of y and x and its spawn, from their own call sites:
// one explosion in the first and the third window, two in the second.
TEST(St5Main, EachBurstCallsFromItsOwnSites) {
    const struct {
        int16_t count;
        std::vector<uint16_t> rets;
    } kCases[] = {
        {601, {0x0330, 0x035A, 0x0384}},
        {1001, {0x03A6, 0x03DE, 0x0438, 0x0444, 0x046E, 0x0498}},
        {1201, {0x04AF, 0x04E7, 0x051E}},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.count);
        begin({0, 3, 4, 5, 6});
        mem_wr16(g_c.DS, D_FRAME_COUNT, (uint16_t)k.count);
        go();
        std::vector<uint16_t> got;
        for (const Call &c : g_log) {
            const bool burst_rand = c.seg == CRT && c.off == CRT_RAND && c.ret != R_RAND_SPAWN;
            if (burst_rand || (c.seg == EXPLOSION_SPAWN.seg && c.off == EXPLOSION_SPAWN.off)) got.push_back(c.ret);
        }
        EXPECT_EQ(got, k.rets);
    }
}

// Each window's draws (y first, then x) answered below, at and above their
// divisors and at twice them: the first window 11 by 11 at (118, 80), the
// second 61 by 61 at (138, 80) and then 11 by 11 at (118, 80), the third 81
// wide and 61 high at (118, 80).
TEST(St5Main, ExplosionBurstDrawsAtTheDivisors) {
    struct Burst {
        int16_t x, y;
        uint16_t w, h;  // the divisors: x % w, y % h
    };
    const struct {
        int16_t count;
        std::vector<Burst> bursts;
    } kCases[] = {
        {601, {{118, 80, 11, 11}}},
        {1001, {{138, 80, 61, 61}, {118, 80, 11, 11}}},
        {1201, {{118, 80, 81, 61}}},
    };
    for (const auto &k : kCases)
        for (int delta : {-1, 0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << k.count << " delta " << delta);
            // delta 2 stands for twice the divisor.
            auto at = [delta](uint16_t d) { return (uint16_t)(delta == 2 ? 2 * d : d + delta); };
            std::vector<uint16_t> rands = {0};
            for (const Burst &b : k.bursts) {
                rands.push_back(at(b.h));
                rands.push_back(at(b.w));
            }
            begin(rands);
            mem_wr16(g_c.DS, D_FRAME_COUNT, (uint16_t)k.count);
            go();
            const auto spawns = calls_to(EXPLOSION_SPAWN.seg, EXPLOSION_SPAWN.off);
            ASSERT_EQ(spawns.size(), k.bursts.size());
            for (size_t i = 0; i < spawns.size(); ++i) {
                const Burst &b = k.bursts[i];
                EXPECT_EQ(std::vector<uint16_t>(spawns[i].args, spawns[i].args + 3),
                          (std::vector<uint16_t>{(uint16_t)(b.x + at(b.w) % b.w), (uint16_t)(b.y + at(b.h) % b.h), 8}))
                    << i;
            }
        }
}

// The panel's sprite draws as (x, y, item) after the bar.
std::vector<std::vector<int>> panel_draws() {
    std::vector<std::vector<int>> out;
    for (const Call &c : calls_to(CORNER_BLIT.seg, CORNER_BLIT.off)) {
        if (c.ret < R_BAR || c.ret > R_DIGIT) continue;
        const uint16_t table = (uint16_t)(c.args[2] & 0xFF00), item = (uint16_t)((c.args[2] & 0xFF) / 10);
        out.push_back({(int16_t)c.args[0], (int16_t)c.args[1], table, item});
    }
    return out;
}

TEST(St5Main, PanelCases) {
    begin();
    wr8(F_OWNED + 1, 1);
    wr8(F_WEAPON, 1);
    wr8(F_CRAFT_COUNTER, 5);
    wr(F_SHIELD, 0);
    wr(F_LIVES, 2);
    wr(F_SHOT_LEVEL, 2);
    mem_wr32(fs(), F_SCORE, 12345);
    wr(F_REF + 6, 0);
    go();
    const std::vector<std::vector<int>> want = {
        {110, 0, T_ITEMS, 0},  {133, 4, T_ITEMS, 12}, {1, 170, T_GAUGE, 0},  {290, 180, T_ITEMS, 11},
        {310, 182, T_DIGITS, 3}, {240, 8, T_ITEMS, 10}, {247, 8, T_ITEMS, 10}, {254, 8, T_ITEMS, 10},
        {60, 4, T_DIGITS, 5},  {54, 4, T_DIGITS, 4},  {48, 4, T_DIGITS, 3},  {42, 4, T_DIGITS, 2},
        {36, 4, T_DIGITS, 1}};
    EXPECT_EQ(panel_draws(), want);

    // Every kind owned, the selected one's icon shown (the counter's low
    // bits 0): the six draws after the bar, each kind's box and icon from
    // its own call site.
    begin();
    for (uint16_t k = 0; k < 3; ++k) wr8((uint16_t)(F_OWNED + k), 1);
    wr8(F_WEAPON, 2);
    wr8(F_CRAFT_COUNTER, 4);
    go();
    {
        const std::vector<Call> blits = calls_to(CORNER_BLIT.seg, CORNER_BLIT.off);
        const auto bar = std::find_if(blits.begin(), blits.end(), [](const Call &c) { return c.ret == R_BAR; });
        ASSERT_GE(blits.end() - bar, 7);
        const std::vector<std::vector<int>> want_sites = {
            {0x058E, 115, 4, T_ITEMS, 12}, {0x05E0, 118, 6, T_ITEMS, 2}, {0x061C, 133, 4, T_ITEMS, 12},
            {0x066E, 136, 6, T_ITEMS, 3},  {0x06AA, 151, 4, T_ITEMS, 12}, {0x06FC, 154, 6, T_ITEMS, 4}};
        std::vector<std::vector<int>> sites;
        for (auto c = bar + 1; c != bar + 7; ++c)
            sites.push_back({c->ret, (int16_t)c->args[0], (int16_t)c->args[1], (uint16_t)(c->args[2] & 0xFF00),
                             (c->args[2] & 0xFF) / 10});
        EXPECT_EQ(sites, want_sites);
    }

    // The blinking icon shows when the counter's low bits are 0; a full
    // shield draws four units; lives 0 shows 1, past 8 no digit; score 0 is one 0.
    begin();
    wr8(F_OWNED + 1, 1);
    wr8(F_WEAPON, 1);
    wr8(F_CRAFT_COUNTER, 8);
    wr(F_SHIELD, 9);
    wr(F_LIVES, 9);
    wr(F_SHOT_LEVEL, 0);
    go();
    const std::vector<std::vector<int>> want2 = {
        {110, 0, T_ITEMS, 0},   {133, 4, T_ITEMS, 12},  {136, 6, T_ITEMS, 3},    {0, 170, T_GAUGE, 1},
        {0, 185, T_GAUGE, 2},   {15, 185, T_GAUGE, 3},  {15, 170, T_GAUGE, 4},   {1, 170, T_GAUGE, 0},
        {290, 180, T_ITEMS, 11}, {240, 8, T_ITEMS, 10}, {60, 4, T_DIGITS, 0}};
    EXPECT_EQ(panel_draws(), want2);

    // The lives digit is the lives plus one, drawn for 0 to 9 only.
    struct Lives {
        int16_t lives;
        int digit;  // -1: none
    };
    for (const Lives k : {Lives{-2, -1}, Lives{-1, 0}, Lives{8, 9}, Lives{9, -1}}) {
        SCOPED_TRACE(k.lives);
        begin();
        wr(F_LIVES, (uint16_t)k.lives);
        go();
        std::vector<std::vector<int>> digit;
        for (const std::vector<int> &d : panel_draws())
            if (d[0] == 310 && d[1] == 182) digit.push_back(d);
        std::vector<std::vector<int>> want_digit;
        if (k.digit >= 0) want_digit.push_back({310, 182, T_DIGITS, k.digit});
        EXPECT_EQ(digit, want_digit);
    }

    // The selected weapon's icon (the second) blinks on the counter's low
    // two bits: hidden at 2 and 3 as at 1, shown at 4 as at 0 and 8; the
    // first weapon, owned and not selected, shows at every count.
    struct Blink {
        uint8_t counter;
        bool shown;
    };
    for (const Blink k : {Blink{2, false}, Blink{3, false}, Blink{4, true}}) {
        SCOPED_TRACE(int(k.counter));
        begin();
        wr8(F_OWNED, 1);
        wr8(F_OWNED + 1, 1);
        wr8(F_WEAPON, 1);
        wr8(F_CRAFT_COUNTER, k.counter);
        go();
        std::vector<std::vector<int>> icons;
        for (const std::vector<int> &d : panel_draws())
            if (d[1] == 6) icons.push_back(d);
        std::vector<std::vector<int>> want_icons = {{118, 6, T_ITEMS, 2}};
        if (k.shown) want_icons.push_back({136, 6, T_ITEMS, 3});
        EXPECT_EQ(icons, want_icons);
    }

    // The score's digits, units first, until the quotient's two words are
    // both 0: 6,553,600 leaves 655,360, whose low word is 0 and high word not.
    // A 9 draws in every place; the largest score has all ten places.
    struct Score {
        uint32_t score;
        std::vector<int> digits;
    };
    for (const Score &k : {Score{6553600, {0, 0, 6, 3, 5, 5, 6}}, Score{65536, {6, 3, 5, 5, 6}},
                           Score{1999999999, {9, 9, 9, 9, 9, 9, 9, 9, 9, 1}},
                           Score{2147483647, {7, 4, 6, 3, 8, 4, 7, 4, 1, 2}}}) {
        SCOPED_TRACE(k.score);
        begin();
        mem_wr32(fs(), F_SCORE, k.score);
        go();
        std::vector<std::vector<int>> want;
        for (size_t i = 0; i < k.digits.size(); ++i) want.push_back({60 - 6 * (int)i, 4, T_DIGITS, k.digits[i]});
        std::vector<std::vector<int>> got;
        for (const std::vector<int> &d : panel_draws())
            if (d[1] == 4 && d[2] == T_DIGITS) got.push_back(d);
        EXPECT_EQ(got, want);
    }
}

TEST(St5Main, NegativeScoreDrawsNoDigitOutsideTheTable) {
    begin();
    mem_wr32(fs(), F_SCORE, (uint32_t)-42);
    go();
    for (const auto &d : panel_draws())
        if (d[1] == 4) {
            EXPECT_NE(d[2], T_DIGITS) << "digit " << d[3] << " at " << d[0];
        }
    EXPECT_EQ(calls_to(CRT, CRT_LDIV).size(), 2u);
}

// Scale 150 or more: craft, then object; below: object, then craft.
TEST(St5Main, DepthOrderOfObjectsAndCraft) {
    begin();
    wr(F_OBJECTS + O_STATE, 1);
    wr(F_OBJECTS + O_SCALE, 150);
    wr8(F_OBJECTS + O_FRAME, 2);
    wr(F_OBJECTS + O_X, 33);
    wr(F_OBJECTS + O_Y, 0);
    wr(F_OBJECTS + 2 * OBJECT_BYTES + O_STATE, 1);
    wr(F_OBJECTS + 2 * OBJECT_BYTES + O_SCALE, 149);
    go();
    std::vector<uint16_t> layer;
    for (uint16_t r : frame_rets())
        if (r >= R_OBJECT_BEHIND && r <= R_SILHOUETTE_ALONE) layer.push_back(r);
    EXPECT_EQ(layer, (std::vector<uint16_t>{R_CRAFT_BEFORE, R_OBJECT_FRONT, R_OBJECT_BEHIND, R_CRAFT_AFTER}));
    ASSERT_GE(calls_to(SCALED_BLIT.seg, SCALED_BLIT.off).size(), 1u);
    const auto obj = calls_to(SCALED_BLIT.seg, SCALED_BLIT.off).at(0);
    EXPECT_EQ(std::vector<uint16_t>(obj.args, obj.args + 6), (std::vector<uint16_t>{33, 0, T_OBJECTS + 20, PICS, 0, 150}));
    EXPECT_EQ(count({CRT, CRT_FMEMCPY}), 1);
}

// The flicker sprite and the object pass with their arguments, for a frame
// alone, an even and an odd tick, objects in front of and behind the craft
// and a hit: the flicker centred at (craft x + 36, craft y + 25), its item
// the tick's parity; the craft at its place with its frame's picture, as a
// silhouette in colour 15 while hit; each object at its place with its
// frame's picture and its scale; the early copy of the buffer.
TEST(St5Main, FlickerAndObjectPassArguments) {
    constexpr uint16_t R_SILHOUETTE_BEFORE = 0x0B6C;
    struct Object {
        int slot;
        int16_t x, y, scale;
        uint8_t frame;
    };
    const struct {
        uint32_t ticks;
        int16_t x, y;
        uint8_t frame, hit;
        std::vector<Object> objects;
        std::vector<std::vector<int>> calls;  // return offset, then the argument words
    } kCases[] = {
        {6, 100, 60, 2, 0, {},
         {{R_FLICKER, 136, 85, T_FLICKER, PICS, 0}, {R_CRAFT_ALONE, 100, 60, T_CRAFT + 20, PICS, 0}}},
        {7, -3, 150, 1, 0, {},
         {{R_FLICKER, 33, 175, T_FLICKER + 10, PICS, 0}, {R_CRAFT_ALONE, -3, 150, T_CRAFT + 10, PICS, 0}}},
        {0x10001, 40, -20, 0, 1, {},
         {{R_FLICKER, 76, 5, T_FLICKER + 10, PICS, 0}, {R_SILHOUETTE_ALONE, 40, -20, T_CRAFT, PICS, 0, 15}}},
        {9, -3, 150, 1, 1, {{0, 33, 44, 150, 2}, {4, -5, 190, 149, 4}},
         {{R_FLICKER, 33, 175, T_FLICKER + 10, PICS, 0},
          {R_SILHOUETTE_BEFORE, -3, 150, T_CRAFT + 10, PICS, 0, 15},
          {R_OBJECT_FRONT, 33, 44, T_OBJECTS + 20, PICS, 0, 150},
          {R_EARLY_COPY, 0, 0xA000, 0, BUFFER_SEG, 64000},
          {R_OBJECT_BEHIND, -5, 190, T_OBJECTS + 40, PICS, 0, 149},
          {R_CRAFT_AFTER, -3, 150, T_CRAFT + 10, PICS, 0}}},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << "tick " << k.ticks << " at " << k.x << ", " << k.y);
        begin();
        mem_wr32(g_c.DS, D_TICKS, k.ticks);
        wr(F_CRAFT_X, k.x);
        wr(F_CRAFT_Y, k.y);
        wr8(F_CRAFT_FRAME, k.frame);
        wr8(F_CARRIED, 1);  // the byte after the frame holds a value: the frame is a byte
        wr8(F_HIT, k.hit);
        for (const Object &o : k.objects) {
            const uint16_t at = (uint16_t)(F_OBJECTS + o.slot * OBJECT_BYTES);
            wr((uint16_t)(at + O_STATE), 1);
            wr((uint16_t)(at + O_X), o.x);
            wr((uint16_t)(at + O_Y), o.y);
            wr((uint16_t)(at + O_SCALE), o.scale);
            wr8((uint16_t)(at + O_FRAME), o.frame);
        }
        go();
        std::vector<std::vector<int>> seen;
        for (const Call &e : g_log) {
            if (e.ret < R_FLICKER || e.ret > R_SILHOUETTE_ALONE) continue;
            // x, y, the far picture and the mirror flag, with the colour or the scale; the copy's five words
            const bool sixth = (e.seg == SILHOUETTE_BLIT.seg && e.off == SILHOUETTE_BLIT.off) ||
                               (e.seg == SCALED_BLIT.seg && e.off == SCALED_BLIT.off);
            const int words = sixth ? 6 : 5;
            std::vector<int> v = {e.ret};
            for (int i = 0; i < words; ++i) v.push_back(i < 2 && e.ret != R_EARLY_COPY ? (int16_t)e.args[i] : e.args[i]);
            seen.push_back(v);
        }
        EXPECT_EQ(seen, k.calls);
    }
}

// A hit: the first craft draw is the silhouette and shows the frame at once;
// the later draws are plain and the frame is not copied again.
TEST(St5Main, HitFlashShowsTheFrameEarly) {
    begin();
    wr8(F_HIT, 1);
    wr(F_SHIELD, 3);
    wr(F_OBJECTS + O_STATE, 1);
    wr(F_OBJECTS + O_SCALE, 200);
    wr(F_OBJECTS + 3 * OBJECT_BYTES + O_STATE, 1);
    wr(F_OBJECTS + 3 * OBJECT_BYTES + O_SCALE, 100);
    go();
    std::vector<uint16_t> layer;
    for (uint16_t r : frame_rets())
        if (r >= R_OBJECT_BEHIND && r <= R_COPY) layer.push_back(r);
    EXPECT_EQ(layer, (std::vector<uint16_t>{0x0B6C, R_OBJECT_FRONT, R_EARLY_COPY, R_OBJECT_BEHIND, R_CRAFT_AFTER}));
    ASSERT_GE(calls_to(SILHOUETTE_BLIT.seg, SILHOUETTE_BLIT.off).size(), 1u);
    EXPECT_EQ(calls_to(SILHOUETTE_BLIT.seg, SILHOUETTE_BLIT.off).at(0).args[5], 15);
    EXPECT_EQ(rd(F_SHIELD), 2);
    EXPECT_EQ(rd8(F_HIT), 0);
    EXPECT_EQ(count({CRT, CRT_FMEMCPY}), 1);

    // No object: the silhouette alone, the hit cleared, the frame shown normally.
    begin();
    wr8(F_HIT, 1);
    go();
    std::vector<uint16_t> alone;
    for (uint16_t r : frame_rets())
        if (r >= R_OBJECT_BEHIND && r <= R_COPY) alone.push_back(r);
    EXPECT_EQ(alone, (std::vector<uint16_t>{R_SILHOUETTE_ALONE, R_COPY}));
    EXPECT_EQ(rd8(F_HIT), 0);
}

// Shield 1 and a hit: the flicker still shows, the shield goes to 0, the
// destruction runs and the craft is not drawn.
TEST(St5Main, LastShieldUnitLost) {
    begin();
    wr8(F_HIT, 1);
    wr(F_SHIELD, 1);
    mem_wr32(g_c.DS, D_TICKS, 7);
    go();
    ASSERT_GE(calls_to(CENTRED_BLIT.seg, CENTRED_BLIT.off).size(), 1u);
    EXPECT_EQ(calls_to(CENTRED_BLIT.seg, CENTRED_BLIT.off).at(0).args[2], T_FLICKER + 10);
    EXPECT_EQ(rd(F_SHIELD), 0);
    EXPECT_EQ(count(DESTRUCTION), 1);
    EXPECT_EQ(count(CORNER_BLIT) - (int)panel_draws().size() - 2, 0);
    EXPECT_EQ(count(SILHOUETTE_BLIT), 0);
    EXPECT_EQ(rd8(F_HIT), 1) << "nothing clears the hit with no craft drawn";
}

// The destruction runs in every frame whose shield, after the hit's unit,
// is 0 or below.
TEST(St5Main, DestructionRunsAtAShieldOfZeroOrBelow) {
    const struct {
        int16_t shield;
        uint8_t hit;
        int16_t after;
        int destructions;
    } cases[] = {{2, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 1}, {0, 0, 0, 1}, {0, 1, -1, 1}, {-1, 0, -1, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "shield " << k.shield << " hit " << (int)k.hit);
        begin();
        wr(F_SHIELD, (uint16_t)k.shield);
        wr8(F_HIT, k.hit);
        go();
        EXPECT_EQ((int16_t)rd(F_SHIELD), k.after);
        EXPECT_EQ(count(DESTRUCTION), k.destructions);
    }
}

// From frame count 1680 the flash rises 10 a frame; at 70 the loop ends
// through exit A. Phase 12 or 3 places the craft once.
TEST(St5Main, ClosingFlashEndsTheStage) {
    for (uint8_t phase : {12, 3}) {
        SCOPED_TRACE(int(phase));
        begin();
        wr8(F_FLASH_LEVEL, 0);
        wr8(F_GAME_PHASE, phase);
        wr(F_CRAFT_X, 33);
        wr(F_CRAFT_Y, 44);
        wr8(F_CRAFT_FRAME, 2);
        mem_wr16(g_c.DS, D_FRAME_COUNT, 1679);
        on(FLASH, [](CpuContext *) {
            if (rd8(F_FLASH_LEVEL) < 63) wr8(F_FLASH_LEVEL, (uint8_t)(rd8(F_FLASH_LEVEL) + 10));
        });
        EXPECT_EQ(go(), JUMP_EXIT_A);
        EXPECT_EQ(count(CRAFT_CONTROL), 8);
        const auto flashes = calls_to(FLASH.seg, FLASH.off);
        ASSERT_EQ(flashes.size(), 7u);
        EXPECT_EQ(flashes[0].args[0], 0);
        EXPECT_EQ(flashes[0].args[1], 191);
        EXPECT_EQ(rd8(F_FLASH_LEVEL), 70);
        EXPECT_EQ(rd(F_CRAFT_X), 150);
        EXPECT_EQ(rd(F_CRAFT_Y), 180);
        EXPECT_EQ(rd8(F_CRAFT_FRAME), 1);
        EXPECT_EQ(rd8(F_GAME_PHASE), 100);
        ASSERT_FALSE(rets().empty());
        EXPECT_EQ(rets().back(), R_EXIT_A);
    }
}

// Game over: fade and music fade every frame; exit B in the frame the fade
// reaches 63, before that frame is counted.
TEST(St5Main, GameOverFadesThenLeavesThroughExitB) {
    begin();
    wr8(F_FLASH_LEVEL, 0);
    wr8(F_GAME_PHASE, 4);
    wr8(F_FADE_LEVEL, 61);
    on(FADE, [](CpuContext *) {
        if (rd8(F_FADE_LEVEL) < 63) wr8(F_FADE_LEVEL, (uint8_t)(rd8(F_FADE_LEVEL) + 1));
    });
    EXPECT_EQ(go(), JUMP_EXIT_B);
    EXPECT_EQ(count(FADE), 2);
    const auto fades = calls_to(FADE.seg, FADE.off);
    ASSERT_GE(fades.size(), 1u);
    EXPECT_EQ(std::vector<uint16_t>(fades[0].args, fades[0].args + 3), (std::vector<uint16_t>{1, 0, 191}));
    const auto music = calls_to(MUSIC_FADE.seg, MUSIC_FADE.off);
    ASSERT_EQ(music.size(), 2u);
    EXPECT_EQ(music[1].args[0], 2);
    EXPECT_EQ(music[1].args[1], 30);
    EXPECT_EQ(count(BLANK), 0);
    EXPECT_EQ(mem_rd16(g_c.DS, D_FRAME_COUNT), 1);
    ASSERT_FALSE(rets().empty());
    EXPECT_EQ(rets().back(), R_EXIT_B);

    // A fade level of 63 in the image ends the first frame through exit B.
    begin();
    wr8(F_FADE_LEVEL, 63);
    EXPECT_EQ(go(), JUMP_EXIT_B);
    EXPECT_EQ(count(FADE), 0);
    EXPECT_EQ(count(CRAFT_CONTROL), 1);
}

// All Sound Off every frame on devices 3 and 4, the note while a request is
// pending; the request cleared whatever the device. The request is its own
// byte: the next request byte, set beside it, neither sounds nor is cleared.
TEST(St5Main, MidiSoundEffects) {
    struct Requests {
        uint8_t request, next;
    };
    for (uint8_t device : {1, 2, 3, 4}) {
        for (const Requests &r : {Requests{0, 0}, Requests{1, 0}, Requests{0, 1}, Requests{1, 1}}) {
            const uint8_t request = r.request;
            SCOPED_TRACE(testing::Message() << "device " << (int)device << " requests " << (int)r.request << " "
                                            << (int)r.next);
            begin({}, device);
            on(CRAFT_CONTROL, [r](CpuContext *c) {
                mem_wr8(c->DS, D_SOUND_REQUEST, r.request);
                mem_wr8(c->DS, (uint16_t)(D_SOUND_REQUEST + 1), r.next);
            });
            go();
            std::vector<uint16_t> bytes;
            for (const Call &b : calls_to(MIDI_SEG, MIDI_OFF))
                if (b.ret >= 0x0E00) bytes.push_back(b.args[0] & 0xFF);
            std::vector<uint16_t> want;
            if (device >= 3) want = {0xBE, 0x78, 0x00};
            if (device >= 3 && request) want.insert(want.end(), {0x9E, 0x4A, 0x7F});
            EXPECT_EQ(bytes, want);
            EXPECT_EQ(mem_rd8(g_c.DS, D_SOUND_REQUEST), 0);
            EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(D_SOUND_REQUEST + 1)), r.next);
        }
    }
}

// Phase 11 holds the loop until F1 turns it back; the pacing wait polls
// until the tick clears the flag, and a slow frame does not wait at all.
TEST(St5Main, PauseAndPacing) {
    begin();
    on(CRAFT_CONTROL, [](CpuContext *) { wr8(F_GAME_PHASE, 11); });
    static int pause_polls;
    pause_polls = 0;
    g_gh_poll_action = [](CpuContext *c) {
        poll_tick(c);
        if (!g_pace_polls.empty() && g_pace_polls.back() == PAUSE_POLL && ++pause_polls == 5) wr8(F_GAME_PHASE, 0);
    };
    EXPECT_EQ(go(), JUMP_EXIT_A);
    EXPECT_EQ(std::count(g_pace_polls.begin(), g_pace_polls.end(), (uint16_t)PAUSE_POLL), 5);
    // The ticks during the pause have cleared the flag: no pacing wait after it.
    EXPECT_EQ(std::count(g_pace_polls.begin(), g_pace_polls.end(), (uint16_t)PACING_POLL), 0);

    begin();
    EXPECT_EQ(go(), JUMP_EXIT_A);
    EXPECT_EQ(g_pace_polls, (std::vector<uint16_t>{PACING_POLL}));

    begin();
    mem_wr8(g_c.DS, D_TICK_FLAG, 0);
    EXPECT_EQ(go(), JUMP_EXIT_A);
    EXPECT_TRUE(g_pace_polls.empty());
    EXPECT_EQ(mem_rd8(g_c.DS, D_TICK_FLAG), 1);

    // The flag is a byte: the byte above it, set, keeps no wait going once
    // the tick has cleared the flag.
    begin();
    mem_wr8(g_c.DS, (uint16_t)(D_TICK_FLAG + 1), 0xFF);
    EXPECT_EQ(go(), JUMP_EXIT_A);
    EXPECT_EQ(g_pace_polls, (std::vector<uint16_t>{PACING_POLL}));
    EXPECT_EQ(mem_rd8(g_c.DS, (uint16_t)(D_TICK_FLAG + 1)), 0xFF);
}

// The pause and the pacing wait only read their flags, so each reaches the
// poll at its next pass although the countdown never runs out by itself:
// a pause of 300 polls, then none of the pacing wait's (the pause's ticks
// cleared its flag), and with no pause one pacing poll. With the plain
// countdown each poll would cost 2^31 passes (the child's time bound ends
// it).
TEST(St5Main, PauseAndPacingReachEachPollAtTheirNextPass) {
    auto polls_of = [](bool pause) {
        begin();
        gh_poll_only_waiting();
        static int pause_polls;
        pause_polls = 0;
        if (pause) {
            on(CRAFT_CONTROL, [](CpuContext *) { wr8(F_GAME_PHASE, 11); });
            g_gh_poll_action = [](CpuContext *c) {
                poll_tick(c);
                if (!g_pace_polls.empty() && g_pace_polls.back() == PAUSE_POLL && ++pause_polls == 300)
                    wr8(F_GAME_PHASE, 0);
            };
        }
        const int exit = go();
        const auto n = [](uint16_t at) { return std::count(g_pace_polls.begin(), g_pace_polls.end(), at); };
        return std::to_string(exit == JUMP_EXIT_A) + ": " + std::to_string(n(PAUSE_POLL)) + " pause, " +
               std::to_string(n(PACING_POLL)) + " pacing, " + std::to_string(g_gh_poll_count) + " in all";
    };
    EXPECT_EQ(run_bounded_text([&] { return polls_of(true); }), "1: 300 pause, 0 pacing, 300 in all");
    EXPECT_EQ(run_bounded_text([&] { return polls_of(false); }), "1: 0 pause, 1 pacing, 1 in all");
}

}  // namespace
