// The sixth stage's opening program's main: the route check, the start-up
// order with the MIDI set-up bytes, one frame's calls, the decoration
// chance and the entering craft.
#include "tests/translated/stage6/st6_world.h"

using namespace st6w;

namespace {

struct RouteCase {
    const char *route;
    bool runs;
    uint16_t argc = 4;
};

TEST(St6Main, RouteLetterD) {
    for (const RouteCase &k : {RouteCase{"D", true}, RouteCase{"Dx", true}, RouteCase{"d", false},
                               RouteCase{"", false}, RouteCase{"X", false}, RouteCase{"D", false, 3}}) {
        MainRun r;
        r.route = k.route;
        r.argc = k.argc;
        r.stop_frame = 0;
        const int how = run(r);
        SCOPED_TRACE(k.route);
        ASSERT_FALSE(g_calls.empty());
        if (k.runs) {
            EXPECT_EQ(how, RAN_TO_STOP);
            EXPECT_EQ(g_calls[0].at, LOADER);
            EXPECT_TRUE(calls_to(C_EXIT).empty());
        } else {
            EXPECT_EQ(how, EXITED);
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].at, C_EXIT);
            EXPECT_EQ(g_calls[0].arg(0), 0);
        }
    }
}

// The start-up calls in order; an external MIDI device gets the 199 set-up
// bytes in table order through the output pointer before the song starts,
// with the loop flag already set when the song starts.
TEST(St6Main, StartUpOrderAndMidiSetUp) {
    for (uint8_t device = 1; device <= 4; ++device) {
        SCOPED_TRACE(device);
        MainRun r;
        r.device = device;
        r.voice = 2;
        r.stop_frame = 0;
        r.setup = [](CpuContext *) {
            for (int i = 0; i < 199; ++i) set_far8((uint16_t)(F_MIDI_BYTES + i), (uint8_t)(i * 7 + 3));
            set_far8(F_MIDI_BYTES + 199, 0xEE);  // past the table
        };
        static bool s_loop_at_start;
        r.on_call = [](CpuContext *, const Call &k) {
            if (k.at == SONG_START) s_loop_at_start = far8(F_LOOP) == 1;
        };
        s_loop_at_start = false;
        ASSERT_EQ(run(r), RAN_TO_STOP);
        std::vector<At> want = {LOADER, REF_LOAD, CRAFT_INIT, SOUND};
        const bool external = device == 3 || device == 4;
        if (external) want.insert(want.end(), 199, MIDI);
        want.insert(want.end(), {SONG_START, STARS_SETUP, DECO_FREE});
        EXPECT_EQ(callees(frame_calls(-1)), want);
        ASSERT_GE(calls_to(SOUND).size(), 1u);
        const Call sound = calls_to(SOUND)[0];
        EXPECT_EQ(sound.arg(0), device);
        EXPECT_EQ(sound.arg(1), 2);
        const std::vector<Call> bytes = calls_to(MIDI);
        ASSERT_EQ(bytes.size(), external ? 199u : 0u);
        for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i].arg(0), (uint8_t)(i * 7 + 3)) << i;
        ASSERT_GE(calls_to(SONG_START).size(), 1u);
        const Call song = calls_to(SONG_START)[0];
        EXPECT_EQ(song.arg(0), 0x0010);
        EXPECT_EQ(song.arg(1), SONG);
        EXPECT_TRUE(s_loop_at_start);
        ASSERT_GE(calls_to(CRAFT_INIT).size(), 1u);
        EXPECT_EQ(calls_to(CRAFT_INIT)[0].ret, 0x0070);
        // Every call returns into main, below the loader.
        for (const Call &k : g_calls) EXPECT_LT(k.ret, 0x12B9);
    }
}

// One frame: the buffer cleared twice, the updates, the draws, the craft,
// the frame end; the shield cell table and the frame-end counter on the
// stack.
TEST(St6Main, OneFrameCallOrder) {
    MainRun r;
    r.rands = {96};
    ASSERT_EQ(run(r), RAN_TO_STOP);
    std::vector<At> seen;
    for (const Call &k : frame_calls(0))
        if (!(k.at == CORNER || k.at == CENTRED || k.at == C_LREM || k.at == C_LMUL || k.at == C_LDIV ||
              k.at == C_ULREM))
            seen.push_back(k.at);
    const std::vector<At> want = {C_FMEMSET,  CYCLE,        C_RAND,       DECO_SPAWN,      STARS_MOVE,
                                  DECO_MOVE,  CRAFT_CONTROL, BULLETS_MOVE, OBJECTS,         EXPLOSIONS_MOVE,
                                  C_FMEMSET,  DECO_DRAW,    STARS_DRAW,   BULLETS_DRAW,    SHOTS_DRAW,
                                  ITEMS_DRAW, EXPLOSIONS_DRAW, C_FMEMCPY};
    EXPECT_EQ(seen, want);
    // The shots drawing returns past its call site, between the bullets and
    // the items.
    ASSERT_EQ(calls_to(SHOTS_DRAW).size(), 1u);
    ASSERT_GE(calls_to(SHOTS_DRAW).size(), 1u);
    EXPECT_EQ(calls_to(SHOTS_DRAW)[0].ret, 0x0541);
    ASSERT_GE(calls_to(CRAFT_CONTROL).size(), 1u);
    EXPECT_EQ(calls_to(CRAFT_CONTROL)[0].ret, 0x0168);
    const std::vector<Call> clears = calls_to(C_FMEMSET);
    ASSERT_GE(clears.size(), 2u);
    for (const Call &k : clears) {
        EXPECT_EQ(k.arg(0), 0);
        EXPECT_EQ(k.arg(1), DRAW_BUFFER);
        EXPECT_EQ(k.arg(2), 0);
        EXPECT_EQ(k.arg(3), 64000);
        EXPECT_EQ(k.arg(4), 0);
    }
    ASSERT_GE(calls_to(CYCLE).size(), 1u);
    const Call cycle = calls_to(CYCLE)[0];
    EXPECT_EQ(cycle.arg(0), 1);
    EXPECT_EQ(cycle.arg(1), 240);
    EXPECT_EQ(cycle.arg(2), 253);
    ASSERT_GE(calls_to(C_FMEMCPY).size(), 1u);
    const Call show = calls_to(C_FMEMCPY)[0];
    EXPECT_EQ(show.arg(0), 0);
    EXPECT_EQ(show.arg(1), 0xA000);
    EXPECT_EQ(show.arg(2), 0);
    EXPECT_EQ(show.arg(3), DRAW_BUFFER);
    EXPECT_EQ(show.arg(4), 64000);
    // The frame's locals.
    const uint16_t bp = (uint16_t)(GH_STACK_TOP - 6 - 4 - 2);
    const int16_t cells[8] = {0, 0, 15, 15, 170, 185, 185, 170};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((int16_t)mem_rd16(ds(), (uint16_t)(bp - 0x34 + 2 * i)), cells[i]);
        EXPECT_EQ((int16_t)mem_rd16(ds(), (uint16_t)(bp - 0x3C + 2 * i)), cells[4 + i]);
    }
    EXPECT_EQ(mem_rd16(ds(), (uint16_t)(bp - 0x3E)), 5);
    // The frame end sets the frame flag again and copies the tick word.
    EXPECT_EQ(mem_rd8(ds(), D_FRAME_FLAG), 1);
}

TEST(St6Main, DecorationChance) {
    for (uint16_t v : {95, 96, 100, 101, 196, 197, 32767}) {
        MainRun r;
        r.rands = {v};
        ASSERT_EQ(run(r), RAN_TO_STOP);
        const int16_t rem = (int16_t)(v % 101);
        EXPECT_EQ(calls_to(DECO_SPAWN).size(), rem > 95 ? 1u : 0u) << v;
    }
}

// While the craft flies in it is drawn once, scaled by the entry counter,
// and the craft display (with its hit test) waits.
// The scale is the entry counter's byte alone, whatever the byte after it
// holds.
TEST(St6Main, EnteringCraftDrawnScaled) {
    static const struct {
        uint8_t counter, beside;
    } cases[] = {{201, 0}, {249, 0x5A}};
    static const auto *s_k = &cases[0];
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << (int)k.counter << " beside " << (int)k.beside);
        s_k = &k;
        MainRun r;
        r.setup = [](CpuContext *) {
            set_far8(F_ENTRY, 1);
            set_far8(F_ENTRY_COUNTER, s_k->counter);
            set_far8((uint16_t)(F_ENTRY_COUNTER + 1), s_k->beside);
            set_far8(F_HIT, 1);
        };
        ASSERT_EQ(run(r), RAN_TO_STOP);
        const std::vector<Call> scaled = calls_to(SCALED, 0);
        ASSERT_EQ(scaled.size(), 1u);
        const uint16_t want[6] = {145, 170, item(1), CRAFT, 0, k.counter};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(scaled[0].arg(i), want[i]) << i;
        EXPECT_EQ(scaled[0].ret, 0x0595);
        EXPECT_TRUE(draws(CORNER, 0, {CRAFT, FLAME}).empty());
        EXPECT_TRUE(draws(CORNER_ONE, 0).empty());
        EXPECT_EQ(far8(F_HIT), 1);
        EXPECT_EQ(far16(F_SHIELD), 4);
    }

    MainRun plain;
    ASSERT_EQ(run(plain), RAN_TO_STOP);
    EXPECT_TRUE(calls_to(SCALED).empty());
    EXPECT_EQ(draws(CORNER, 0, {CRAFT}).size(), 1u);
}

}  // namespace

namespace {

TEST(St6Main, Registered) { gh_expect_program_registers("st6", 0x0000, 0x0000); }

}  // namespace
