// The stage-start program's main, set-up and exit: recording fakes at the
// library routines they call, the real C-library shims for the block moves,
// the tick flag cleared from inside the poll as the tick handler would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"
#include "tests/support/bounded_run.h"
#include "tests/support/guest_harness.h"

namespace {

constexpr uint16_t DGROUP = 0x093B, FAR_DATA = 0x08F8, CRT = 0x0613;
constexpr uint16_t VARS = 0x7000;    // absolute: the item bank's, the palette's and main's arguments' segment

// The DGROUP words of the stage, the last scan code, the drawing buffer, the
// item bank, the tick flag and the palette, each naming a paragraph of its own.
enum { W_STAGE, W_SCANCODE, W_DEST, W_ITEMS, W_TICK, W_PALETTE, WORDS };
constexpr uint16_t kWords[WORDS] = {0x0508, 0x050A, 0x050C, 0x050E, 0x0510, 0x052A};
constexpr uint16_t var_seg(int k) { return (uint16_t)(VARS + 0x100 * (k + 1)); }
constexpr uint16_t DECOY_SEG = 0x6800, PALETTE_OFF = 0x0600;
constexpr uint16_t BUFFER = 0x7800;        // absolute: the drawing destination
constexpr uint16_t DECOY_BUFFER = 0x8800;  // absolute: the drawing destination behind the other words
constexpr uint16_t ITEMS_OFF = 0x0100;

struct Event {
    std::string what;
    uint16_t ret_off;
    std::vector<uint16_t> args;
    std::vector<std::string> strings;
    int ticks;  // the ticks passed when it was called
};
std::vector<Event> g_events;
int g_ticks;

std::string guest_str(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0; i < 32; ++i) {
        char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!ch) break;
        s += ch;
    }
    return s;
}

// A recording fake: the callee's name from its address, the return offset,
// six argument words, the ticks passed; execl also reads its strings.
void record(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    Event e;
    char name[16];
    std::snprintf(name, sizeof name, "%04X:%04X", f.segment, f.offset);
    e.what = name;
    e.ret_off = mem_rd16(c->SS, c->SP);
    e.ticks = g_ticks;
    for (int i = 0; i < 6; ++i) e.args.push_back(mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i)));
    if (f.segment == CRT && f.offset == 0x2838)
        for (int i = 0;; ++i) {
            const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 4 * i)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6 + 4 * i));
            if (!off && !seg) break;
            e.strings.push_back(guest_str(seg, off));
        }
    g_events.push_back(e);
    c->SP = (uint16_t)(c->SP + 4);
}

void clear_tick_flag(CpuContext *c) {
    (void)c;
    ++g_ticks;
    mem_wr8(var_seg(W_TICK), 0x004E, 0);
}

void put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

// The machine: fakes at every library routine the three routines call (and
// at exit and execl), the program's translated functions and shims, the
// variables in VARS, the strings of DGROUP.
void start(CpuContext *c, std::initializer_list<const char *> fake_addrs) {
    gh_reset(c);
    g_events.clear();
    g_ticks = 0;
    for (const char *a : fake_addrs) {
        unsigned seg, off;
        std::sscanf(a, "%x:%x", &seg, &off);
        far_register((uint16_t)seg, (uint16_t)off, record, a);
    }
    const ModuleInfo *mod = do2_module_find("start");
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register("start");
    c->DS = rt_seg(DGROUP);
    // Each DGROUP word on a paragraph of its own, holding its variable; every
    // other paragraph holds a decoy at the same offset (another stage, Esc
    // down, another drawing buffer and bank, the tick flag clear, another palette),
    // so a read through the wrong word shows.
    for (int k = 0; k < WORDS; ++k) {
        const uint16_t p = var_seg(k);
        mem_wr16(c->DS, kWords[k], p);
        mem_wr16(p, 0x041C, 6);
        mem_wr8(p, 0x0032, 0x01);
        mem_wr16(p, 0x000C, 0x0000);
        mem_wr16(p, 0x000E, DECOY_BUFFER);
        mem_wr16(p, 0x0002, 0x0200);
        mem_wr16(p, 0x0004, DECOY_SEG);
        mem_wr8(p, 0x004E, 0);
        mem_wr16(p, 0x0026, 0x0300);
        mem_wr16(p, 0x0028, DECOY_SEG);
    }
    mem_wr16(var_seg(W_STAGE), 0x041C, 0);
    mem_wr8(var_seg(W_SCANCODE), 0x0032, 0);
    mem_wr16(var_seg(W_DEST), 0x000C, 0);
    mem_wr16(var_seg(W_DEST), 0x000E, BUFFER);
    mem_wr16(var_seg(W_ITEMS), 0x0002, ITEMS_OFF);
    mem_wr16(var_seg(W_ITEMS), 0x0004, VARS);
    mem_wr8(var_seg(W_TICK), 0x004E, 1);
    mem_wr16(var_seg(W_PALETTE), 0x0026, PALETTE_OFF);
    mem_wr16(var_seg(W_PALETTE), 0x0028, VARS);
    const char *routes[6] = {"V", "W", "Y", "A", "C", "D"};
    for (int k = 0; k < 6; ++k) put_str(c->DS, (uint16_t)(0x052E + 2 * k), routes[k]);
    put_str(c->DS, 0x053A, "s");
    put_str(c->DS, 0x053C, "v");
    put_str(c->DS, 0x053E, "L");
    put_str(c->DS, 0x0540, "START.X");
    put_str(c->DS, 0x0548, "DO2.EXE");
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = clear_tick_flag;
}

// main's arguments: the argument vector in VARS, the strings beside it.
void call_main(CpuContext *c, std::vector<const char *> args) {
    for (size_t i = 0; i < args.size(); ++i) {
        put_str(VARS, (uint16_t)(0x0800 + 0x20 * i), args[i]);
        mem_wr16(VARS, (uint16_t)(0x0700 + 4 * i), (uint16_t)(0x0800 + 0x20 * i));
        mem_wr16(VARS, (uint16_t)(0x0702 + 4 * i), VARS);
    }
    gh_push_args(c, {(uint16_t)args.size(), 0x0700, VARS});
    gh_far_call(c, 0x010A, 0x0002);
}

std::vector<const Event *> calls_to(const char *what) {
    std::vector<const Event *> v;
    for (const Event &e : g_events)
        if (e.what == what) v.push_back(&e);
    return v;
}

const std::initializer_list<const char *> kMainFakes = {"010A:023E", "010A:03AB", "0515:01D9", "0613:01E3"};

// The launch check: only the first byte of arguments 1 to 3 counts, case
// matters; too few arguments fail as a mismatch; argument 4 gives the
// stage, non-digits, a missing one or one beyond 5 giving stage 0.
TEST(StageStart, LaunchCheckAndStageNumber) {
    struct Case {
        std::vector<const char *> args;
        bool runs;
        uint16_t stage;
    };
    const Case cases[] = {
        {{"start", "L", "K", "S", "3"}, true, 3},     {{"start", "Lx", "Ky", "Sz", "5"}, true, 5},
        {{"start", "l", "K", "S", "3"}, false, 0},    {{"start", "L", "k", "S", "3"}, false, 0},
        {{"start", "L", "K", "s", "3"}, false, 0},    {{"start", "L", "K"}, false, 0},
        {{"start", "L", "K", "S"}, true, 0},          {{"start", "L", "K", "S", "x"}, true, 0},
        {{"start", "L", "K", "S", "7"}, true, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.args.size() > 1 ? k.args[1] : "-") + " " + std::to_string(k.args.size()));
        CpuContext c;
        start(&c, kMainFakes);
        mem_wr8(var_seg(W_SCANCODE), 0x0032, 0x01);  // Esc down: the intro ends at its first test
        call_main(&c, k.args);
        EXPECT_EQ(calls_to("010A:023E").size(), k.runs ? 1u : 0u);
        EXPECT_EQ(calls_to("0613:01E3").size(), k.runs ? 0u : 1u);
        if (k.runs) {
            EXPECT_EQ(mem_rd16(var_seg(W_STAGE), 0x041C), k.stage);
            EXPECT_EQ(calls_to("010A:03AB").size(), 1u);
            EXPECT_TRUE(calls_to("0515:01D9").empty());
        } else {
            ASSERT_GE(calls_to("0613:01E3").size(), 1u);
            EXPECT_EQ(calls_to("0613:01E3")[0]->args[0], 0);
            EXPECT_EQ(calls_to("0613:01E3")[0]->ret_off, 0x0053);
        }
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// Stage 3: 40 frames of three pictures each (the moving item 3 - i/10 at its
// path, items 10 and 11 at (40, 43) and (40, 123)), each frame shown whole,
// 50 tick waits, then the exit routine.
TEST(StageStart, AnimationFramesAndHold) {
    CpuContext c;
    start(&c, kMainFakes);
    for (int i = 0; i < 64000; i += 997) {
        mem_wr8(BUFFER, (uint16_t)i, 0x5A);
        mem_wr8(DECOY_BUFFER, (uint16_t)i, 0xA5);
    }
    call_main(&c, {"start", "L", "K", "S", "3"});
    const auto blits = calls_to("0515:01D9");
    ASSERT_EQ(blits.size(), 120u);
    struct Sample {
        int i, item, x, y;
    };
    const Sample samples[] = {{0, 3, 60, 63}, {9, 3, 78, 66},  {10, 2, 72, 62},  {19, 2, 90, 65},
                              {20, 1, 84, 61}, {29, 1, 102, 64}, {30, 0, 96, 61}, {39, 0, 114, 64}};
    for (const Sample &s : samples) {
        const Event &m = *blits[3 * s.i];
        EXPECT_EQ(m.args[0], s.x) << s.i;
        EXPECT_EQ(m.args[1], s.y) << s.i;
        EXPECT_EQ(m.args[2], ITEMS_OFF + 10 * s.item) << s.i;
        EXPECT_EQ(m.args[3], VARS);
        EXPECT_EQ(m.args[4], 0);
        EXPECT_EQ(m.ret_off, 0x012C);
    }
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(blits[3 * i + 1]->args[2], ITEMS_OFF + 10 * 10);
        EXPECT_EQ(blits[3 * i + 1]->args[0], 40);
        EXPECT_EQ(blits[3 * i + 1]->args[1], 43);
        EXPECT_EQ(blits[3 * i + 2]->args[2], ITEMS_OFF + 10 * 11);
        EXPECT_EQ(blits[3 * i + 2]->args[1], 123);
    }
    EXPECT_EQ(g_ticks >= 50, true);
    ASSERT_EQ(calls_to("010A:03AB").size(), 1u);
    ASSERT_GE(calls_to("010A:03AB").size(), 1u);
    EXPECT_EQ(calls_to("010A:03AB")[0]->ret_off, 0x0238);
    // The buffer the drawing word names was cleared and went to the screen;
    // the decoy buffer behind the other words was neither.
    for (int i = 0; i < 64000; i += 997) {
        EXPECT_EQ(mem_rd8(0xA000, (uint16_t)i), 0) << i;
        EXPECT_EQ(mem_rd8(DECOY_BUFFER, (uint16_t)i), 0xA5) << i;
    }
    // Every wait set the tick flag again through the tick flag's word only:
    // the decoys behind the other words stay clear.
    for (int k = 0; k < WORDS; ++k) {
        if (k != W_TICK) {
            EXPECT_EQ(mem_rd8(var_seg(k), 0x004E), 0) << k;
        }
    }
}

// Every tick wait waits for a tick of its own through the tick flag's word:
// with a tick at every second poll, frame i is drawn after i ticks and the
// exit comes after the 40 frames' and the 10 hold steps' 50 ticks. A wait
// that read the flag through another word would find it clear and not wait.
int g_polls_seen;
void tick_every_second_poll(CpuContext *) {
    if (++g_polls_seen % 2 == 0) {
        ++g_ticks;
        mem_wr8(var_seg(W_TICK), 0x004E, 0);
    }
}

TEST(StageStart, EveryFrameAndHoldStepWaitsForATickOfItsOwn) {
    CpuContext c;
    start(&c, kMainFakes);
    g_polls_seen = 0;
    g_gh_poll_action = tick_every_second_poll;
    call_main(&c, {"start", "L", "K", "S", "2"});
    const auto blits = calls_to("0515:01D9");
    ASSERT_EQ(blits.size(), 120u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(blits[3 * i]->ticks, i) << i;
    ASSERT_EQ(calls_to("010A:03AB").size(), 1u);
    ASSERT_GE(calls_to("010A:03AB").size(), 1u);
    EXPECT_EQ(calls_to("010A:03AB")[0]->ticks, 50);
}

// The tick waits only read the flag, so each reaches the poll at its next
// pass although the countdown never runs out by itself: the same frames
// after the same ticks. With the plain countdown each poll would cost 2^31
// passes (the child's time bound ends it).
TEST(StageStart, EachTickWaitReachesThePollAtItsNextPass) {
    const std::string text = run_bounded_text([] {
        CpuContext c;
        start(&c, kMainFakes);
        gh_poll_only_waiting();
        g_polls_seen = 0;
        g_gh_poll_action = tick_every_second_poll;
        call_main(&c, {"start", "L", "K", "S", "2"});
        const auto blits = calls_to("0515:01D9");
        std::string ticks;
        for (size_t i = 0; i < blits.size(); i += 3) ticks += " " + std::to_string(blits[i]->ticks);
        const auto exits = calls_to("010A:03AB");
        return std::to_string(blits.size()) + " blits, the frames after ticks" + ticks + "; the exit after " +
               (exits.size() == 1 ? std::to_string(exits[0]->ticks) : std::string("no exit"));
    });
    std::string ticks;
    for (int i = 0; i < 40; ++i) ticks += " " + std::to_string(i);
    EXPECT_EQ(text, "120 blits, the frames after ticks" + ticks + "; the exit after 50");
}

// The set-up: the graphics set-up with the font name and 0, the bank loader
// with the bank name and the bank table's far address, the palette file with
// its name and the far pointer the palette word's paragraph holds (a decoy
// palette lies behind every other word), then the keyboard and tick handlers.
TEST(StageStart, SetUpLoadsThePaletteThroughThePaletteWord) {
    CpuContext c;
    start(&c, {"015F:1CF4", "0054:0008", "046C:063C", "0000:0000", "0034:000A"});
    gh_far_call(&c, 0x010A, 0x023E);
    const uint16_t dg = rt_seg(DGROUP);
    ASSERT_EQ(g_events.size(), 5u);
    const struct {
        const char *what;
        uint16_t ret_off;
        std::vector<uint16_t> args;
    } kCalls[] = {
        {"015F:1CF4", 0x025D, {0x0512, dg, 0}},
        {"0054:0008", 0x0275, {0x0519, dg, 0x0002, rt_seg(FAR_DATA)}},
        {"046C:063C", 0x0298, {0x051F, dg, PALETTE_OFF, VARS}},
        {"0000:0000", 0x03A0, {}},
        {"0034:000A", 0x03A5, {}},
    };
    for (size_t n = 0; n < 5; ++n) {
        SCOPED_TRACE(kCalls[n].what);
        EXPECT_EQ(g_events[n].what, kCalls[n].what);
        EXPECT_EQ(g_events[n].ret_off, kCalls[n].ret_off);
        for (size_t a = 0; a < kCalls[n].args.size(); ++a) EXPECT_EQ(g_events[n].args[a], kCalls[n].args[a]) << a;
    }
    EXPECT_EQ(c.SP, GH_STACK_TOP);
}

// Esc seen during the hold leaves the last frame and chains at once; a
// release code (81h) is no Esc.
TEST(StageStart, EscDuringTheHoldAndAReleasedEsc) {
    CpuContext c;
    start(&c, kMainFakes);
    static int polls;
    polls = 0;
    g_gh_poll_action = [](CpuContext *) {
        mem_wr8(var_seg(W_TICK), 0x004E, 0);
        if (++polls == 200) mem_wr8(var_seg(W_SCANCODE), 0x0032, 0x81);  // pressed and released between two tests
    };
    call_main(&c, {"start", "L", "K", "S", "0"});
    EXPECT_EQ(calls_to("0515:01D9").size(), 120u);
    EXPECT_EQ(calls_to("010A:03AB").size(), 1u);
}

// The exit: six route strings built on the stack, the tick and keyboard
// handlers removed, the bank released with 16 items, execl with the stage's
// route letter and the "s" argument, exit(0).
TEST(StageStart, ExitChainsWithTheStagesRoute) {
    const char *letters = "VWYACD";
    for (uint16_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        CpuContext c;
        start(&c, {"0034:0046", "0000:003C", "0054:0B10", "0613:2838", "0613:01E3"});
        mem_wr16(var_seg(W_STAGE), 0x041C, n);
        gh_far_call(&c, 0x010A, 0x03AB);
        ASSERT_EQ(g_events.size(), 5u);
        EXPECT_EQ(g_events[0].what, "0034:0046");
        EXPECT_EQ(g_events[0].ret_off, 0x04E5);
        EXPECT_EQ(g_events[1].what, "0000:003C");
        EXPECT_EQ(g_events[2].what, "0054:0B10");
        EXPECT_EQ(g_events[2].args[0], ITEMS_OFF);
        EXPECT_EQ(g_events[2].args[1], VARS);
        EXPECT_EQ(g_events[2].args[2], 16);
        EXPECT_EQ(g_events[3].what, "0613:2838");
        EXPECT_EQ(g_events[3].ret_off, 0x0548);
        EXPECT_EQ(g_events[3].strings, (std::vector<std::string>{"DO2.EXE", "START.X", "L", "v", std::string(1, letters[n]), "s"}));
        EXPECT_EQ(g_events[4].ret_off, 0x0554);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

}  // namespace
