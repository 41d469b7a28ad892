// The later interludes' mains with recording fakes at every routine they
// call but the C library's _fmemset and _fmemcpy; the polls of the tick
// syncs stand in for the tick handler (clearing the tick flag).
#include <csetjmp>

#include "tests/translated/scenes/scene_env.h"

namespace {

constexpr uint16_t FAR = GH_LOAD_SEG + 0x0F38;  // the far data of the bank record and the scene words
constexpr uint16_t LIB = 0x6800;                // the graphics library's far variables
constexpr uint16_t CLIP = 0x6900;               // the drawing library's ClipWindow
constexpr uint16_t BUFFER = 0x7000;
constexpr uint16_t PALETTE = 0x6A00;
constexpr uint16_t TEXT = 0x6C00;               // the dialogue lines
constexpr uint16_t ARGV = 0xE000, ARGS = 0xE100;  // DGROUP: argv and its strings

struct Vis2Words {
    uint16_t tick, buffer, colour, music, clip, palette;
};
constexpr Vis2Words kVis2 = {0x0CE4, 0x0CEC, 0x0CEA, 0x0CEE, 0x0CE6, 0x0CFA};

// What each frame draw and each line print saw.
struct Seen {
    uint16_t ret, di, si, clip;
    int16_t a[5];
};
std::vector<Seen> g_frames, g_prints;
std::vector<uint16_t> g_tick_polls;  // DI at each poll of a tick sync's wait
int g_passes_slow = -1;              // the DI of a pass that outlasts its tick
std::jmp_buf g_exit_jump;
int g_polls;
constexpr int kPollBound = 200000;

// A tick arrives in each poll of a tick sync's wait (and, for one pass,
// during its line prints).
void poll_action(CpuContext *c) {
    const uint32_t at = g_gh_polls[0].addr;
    if (at == 0x04C9 || at == 0x0809 || at == 0x0AEF || at == 0x0CC5 || at == 0x0EC6) {
        g_tick_polls.push_back(c->DI);
        mem_wr8(c->DS, 0x00A6, 0);
    }
    // The whole script polls far more often than the log holds: the log
    // restarts at each poll, and the bound is counted here instead.
    g_gh_poll_count = 0;
    if (++g_polls > kPollBound) gh_runaway("the script polls without end, DI " + std::to_string(c->DI) + " SI " + std::to_string(c->SI) + " calls " + std::to_string(g_scene_calls.size()) + " at " + std::to_string(g_gh_polls[0].addr) + " flag " + std::to_string(mem_rd8(c->DS, 0x00A6)) + " ds " + std::to_string(c->DS));
}

Seen seen(CpuContext *c, int words) {
    Seen s{mem_rd16(c->SS, c->SP), c->DI, c->SI, mem_rd16(CLIP, 0x0012), {}};
    for (int i = 0; i < words; ++i) s.a[i] = (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    return s;
}
void frame_fake(CpuContext *c) { g_frames.push_back(seen(c, 4)); }
void print_fake(CpuContext *c) {
    Seen s = seen(c, 5);
    s.a[3] = (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 10));  // the count, above the far string
    s.a[4] = (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 6));   // the string's offset
    g_prints.push_back(s);
    if ((int)c->DI == g_passes_slow) mem_wr8(c->DS, 0x00A6, 0);  // a tick passed during the pass
}
void exit_fake(CpuContext *) { std::longjmp(g_exit_jump, 1); }

std::string fn(uint16_t seg, uint16_t off) { return gh_function_name("vis2", seg, off); }

// The slots point at "line N" in TEXT.
uint16_t slot_text(int slot) { return (uint16_t)(0x1000 + 0x40 * slot); }

void machine(CpuContext *c, const char *route) {
    scene_machine(c, "vis2");
    for (auto f : {std::pair<uint16_t, uint16_t>{0x0000, 0x0000}, {0x0000, 0x100A}, {0x0151, 0x0008}, {0x04F4, 0x0634},
                   {0x01E7, 0x2360}, {0x0000, 0x0059}, {0x0151, 0x070E}, {0x0000, 0x1123}})
        gh_fake(f.first, f.second, "callee", GH_RET_FAR);
    gh_fake(0x0000, 0x009F, "frame", GH_RET_FAR, 0, -1, frame_fake);
    gh_fake(0x0000, 0x0142, "print", GH_RET_FAR, 0, -1, print_fake);
    gh_fake(0x0793, 0x01D9, "exit", GH_RET_FAR, 0, -1, exit_fake);
    scene_register(c, "vis2");
    mem_wr16(c->DS, kVis2.tick, c->DS);
    mem_wr16(c->DS, kVis2.buffer, LIB);
    mem_wr16(c->DS, kVis2.colour, FAR);
    mem_wr16(c->DS, kVis2.music, FAR);
    mem_wr16(c->DS, kVis2.clip, CLIP);
    mem_wr16(c->DS, kVis2.palette, LIB);
    mem_wr16(LIB, 0x0004, 0);
    mem_wr16(LIB, 0x0006, BUFFER);
    mem_wr16(LIB, 0x002E, 0);
    mem_wr16(LIB, 0x0030, PALETTE);
    mem_wr16(FAR, 0x051A, 7);
    mem_wr16(FAR, 0x04D2, 0);
    for (int i = 0; i < 22; ++i) {
        scene_put_str(TEXT, slot_text(i), (std::string("line ") + std::to_string(i)).c_str());
        mem_wr16(c->DS, (uint16_t)(0x0042 + 4 * i), slot_text(i));
        mem_wr16(c->DS, (uint16_t)(0x0044 + 4 * i), TEXT);
    }
    const char *args[4] = {"VIS2.EXE", "a", "v", route};
    for (int i = 0; i < 4; ++i) {
        const uint16_t at = (uint16_t)(ARGS + 0x10 * i);
        if (args[i]) scene_put_str(c->DS, at, args[i]);
        mem_wr16(c->DS, (uint16_t)(ARGV + 4 * i), args[i] ? at : 0);
        mem_wr16(c->DS, (uint16_t)(ARGV + 4 * i + 2), args[i] ? c->DS : 0);
    }
    mem_wr8(c->DS, 0x00A6, 1);
    g_frames.clear();
    g_prints.clear();
    g_tick_polls.clear();
    g_passes_slow = -1;
    g_polls = 0;
    gh_poll_every_point();
    g_gh_poll_action = poll_action;
}

// Runs main; true when it ended in exit().
bool run_main(CpuContext *c) {
    if (setjmp(g_exit_jump)) return true;
    gh_far_call_c(c, 0x0000, 0x01D4, {4, ARGV, c->DS});
    return false;
}

struct Call {
    std::string callee;
    uint16_t ret;
    std::vector<uint16_t> args;
};

::testing::AssertionResult logged(size_t at, const Call &want) {
    if (at >= g_scene_calls.size()) return ::testing::AssertionFailure() << "no call " << at;
    const SceneEnvCall &k = g_scene_calls[at];
    if (k.callee != want.callee || k.ret_off != want.ret || k.ret_seg != GH_LOAD_SEG)
        return ::testing::AssertionFailure() << "call " << at << ": " << k.callee << " returning to " << std::hex
                                             << k.ret_seg << ":" << k.ret_off << ", wanted " << want.callee << " to "
                                             << want.ret;
    for (size_t i = 0; i < want.args.size(); ++i)
        if (k.args[i] != want.args[i])
            return ::testing::AssertionFailure() << "call " << at << " (" << k.callee << ") argument " << i << ": "
                                                 << k.args[i] << ", wanted " << want.args[i];
    return ::testing::AssertionSuccess();
}

// The start-up and the first two passes of shot 1, written out call by call.
TEST(InterludeScriptVis2, FirstShotCallByCall) {
    TestPlace place;
    CpuContext c;
    machine(&c, "J");
    ASSERT_FALSE(run_main(&c));
    const uint16_t ds = c.DS, items = (uint16_t)(GH_LOAD_SEG + 0x0F38);
    const std::string fill = fn(0x01E7, 0x2360), print = fn(0x0000, 0x0142), frame = fn(0x0000, 0x009F);
    const std::vector<Call> want = {
        {fn(0x0000, 0x0000), 0x027C, {}},
        {fn(0x0000, 0x100A), 0x0281, {}},
        {fn(0x0151, 0x0008), 0x0296, {0x0CF0, ds, 0x0004, items}},
        {"_fmemset", 0x02B8, {0, BUFFER, 0, 64000, 0}},
        {"_fmemcpy", 0x02DA, {0, 0xA000, 0, BUFFER, 64000}},
        {fn(0x04F4, 0x0634), 0x02F8, {0x0CF3, ds, 0, PALETTE}},
        // DI = 0: nothing typed, item 0 at (80, 12)
        {fill, 0x0328, {0, 130, 320, 70, 0}},
        {print, 0x0352, {0, 140, 1, slot_text(0), TEXT, 0}},
        {print, 0x037F, {0, 160, 1, slot_text(1), TEXT, (uint16_t)-11}},
        {print, 0x03AC, {0, 180, 1, slot_text(2), TEXT, (uint16_t)-31}},
        {frame, 0x03DC, {80, 12, 0, 0}},
        {"_fmemcpy", 0x04B3, {0, 0xA000, 0, BUFFER, 64000}},
        // DI = 1: no talk step
        {fill, 0x0328, {0, 130, 320, 70, 0}},
        {print, 0x0352, {0, 140, 1, slot_text(0), TEXT, 0}},
        {print, 0x037F, {0, 160, 1, slot_text(1), TEXT, (uint16_t)-11}},
        {print, 0x03AC, {0, 180, 1, slot_text(2), TEXT, (uint16_t)-31}},
        {"_fmemcpy", 0x04B3, {0, 0xA000, 0, BUFFER, 64000}},
        // DI = 2: the first character of line 0, item 1 at (145, 83)
        {fill, 0x0328, {0, 130, 320, 70, 0}},
        {print, 0x0352, {0, 140, 1, slot_text(0), TEXT, 1}},
        {print, 0x037F, {0, 160, 1, slot_text(1), TEXT, (uint16_t)-10}},
        {print, 0x03AC, {0, 180, 1, slot_text(2), TEXT, (uint16_t)-30}},
        {frame, 0x03F7, {145, 83, 1, 0}},
    };
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(logged(i, want[i]));
    EXPECT_EQ(mem_rd16(FAR, 0x04D2), 1);  // g_music_on
    // The end of shot 1: the hold and the release of its three items.
    size_t hold = 0;
    while (hold < g_scene_calls.size() && g_scene_calls[hold].ret_off != 0x04EA) ++hold;
    ASSERT_TRUE(logged(hold - 1, {"_fmemcpy", 0x04B3, {0, 0xA000, 0, BUFFER, 64000}}));
    ASSERT_TRUE(logged(hold, {fn(0x0000, 0x0059), 0x04EA, {20}}));
    ASSERT_TRUE(logged(hold + 1, {fn(0x0151, 0x070E), 0x04FE, {0x0004, items, 3}}));
    ASSERT_TRUE(logged(hold + 2, {fn(0x0151, 0x0008), 0x0516, {0x0CFC, ds, 0x0004, items}}));
    // The script ends in the scene exit.
    EXPECT_TRUE(logged(g_scene_calls.size() - 1, {fn(0x0000, 0x1123), 0x1004, {}}));
}

// Shot 1's typing: the lines start at DI 2, 24 and 64 and reach 52, 41 and 21.
TEST(InterludeScriptVis2, TypingCounts) {
    TestPlace place;
    CpuContext c;
    machine(&c, "J");
    ASSERT_FALSE(run_main(&c));
    int first[3] = {-1, -1, -1}, last[3] = {0, 0, 0}, lastdi = 0;
    for (const Seen &p : g_prints) {
        const int line = p.ret == 0x0352 ? 0 : p.ret == 0x037F ? 1 : p.ret == 0x03AC ? 2 : -1;
        if (line < 0) continue;
        if (first[line] < 0 && p.a[3] > 0) first[line] = p.di;
        static const int kOffsets[3] = {0, 11, 31};
        EXPECT_EQ(p.a[3], (int)p.di / 2 - kOffsets[line]);
        last[line] = p.a[3];
        lastdi = p.di;
    }
    EXPECT_EQ(std::vector<int>(first, first + 3), (std::vector<int>{2, 24, 64}));
    EXPECT_EQ(std::vector<int>(last, last + 3), (std::vector<int>{52, 41, 21}));
    EXPECT_EQ(lastdi, 104);
}

// The pages of the later dialogue shots: each call site prints only inside
// its page's DI range, with its slot and offset.
TEST(InterludeScriptVis2, Pages) {
    TestPlace place;
    CpuContext c;
    machine(&c, "J");
    ASSERT_FALSE(run_main(&c));
    struct Page {
        uint16_t ret;
        int lo, hi, slot, offset;
    };
    const Page pages[] = {
        {0x05DA, 0, 99, 3, 0},     {0x0607, 0, 99, 4, 15},     {0x0634, 0, 99, 5, 30},    {0x066D, 100, 209, 6, 50},
        {0x069A, 100, 209, 7, 70}, {0x06C7, 100, 209, 8, 90},  {0x06F7, 210, 279, 9, 105}, {0x0724, 210, 279, 10, 120},
        {0x0926, 0, 83, 11, 0},    {0x0953, 0, 83, 12, 8},     {0x0980, 0, 83, 13, 25},   {0x09B0, 84, 179, 14, 42},
        {0x09DD, 84, 179, 15, 51}, {0x0A0A, 84, 179, 16, 64},  {0x0BF9, 0, 59, 17, 0},    {0x0C26, 0, 59, 18, 15},
        {0x0DE3, 0, 109, 19, 0},   {0x0E10, 0, 109, 20, 15},   {0x0E3D, 0, 109, 21, 30},
    };
    for (const Page &pg : pages) {
        std::vector<int> dis;
        for (const Seen &p : g_prints)
            if (p.ret == pg.ret) {
                dis.push_back(p.di);
                EXPECT_EQ(p.a[4], slot_text(pg.slot)) << std::hex << pg.ret;
                EXPECT_EQ(p.a[3], (int)p.di / 2 - pg.offset) << std::hex << pg.ret;
            }
        ASSERT_FALSE(dis.empty()) << std::hex << pg.ret;
        EXPECT_EQ(dis.front(), pg.lo) << std::hex << pg.ret;
        EXPECT_EQ(dis.back(), pg.hi) << std::hex << pg.ret;
        EXPECT_EQ((int)dis.size(), pg.hi - pg.lo + 1) << std::hex << pg.ret;
    }
}

// The talk cycles: shot 1 draws at phases 0, 1, 3, 5, 7, 9 and pauses for
// three talk steps; the later shots' cycles by their own rows.
TEST(InterludeScriptVis2, TalkCycles) {
    TestPlace place;
    CpuContext c;
    machine(&c, "J");
    ASSERT_FALSE(run_main(&c));
    auto dis_at = [](std::initializer_list<uint16_t> rets, int lo, int hi) {
        std::vector<int> v;
        for (const Seen &f : g_frames)
            for (uint16_t r : rets)
                if (f.ret == r && f.di >= lo && f.di <= hi) v.push_back(f.di);
        return v;
    };
    // Shot 1, one cycle of 26 passes and the start of the next.
    EXPECT_EQ(dis_at({0x03DC, 0x03F7, 0x0412, 0x042D, 0x0448, 0x0463}, 0, 26), (std::vector<int>{0, 2, 6, 10, 14, 18, 26}));
    for (const Seen &f : g_frames) {
        if (f.ret == 0x0463 && f.di == 18) {
            EXPECT_EQ(f.si, 10);
        }
    }
    // After row 9 the phase is -3: the talk steps at DI 20, 22 and 24 take -3, -2, -1.
    EXPECT_EQ(dis_at({0x03DC}, 0, 104), (std::vector<int>{0, 26, 52, 78, 104}));
    // Shot 2: rows 0, 2, 5, 6 and the pause, every third pass.
    EXPECT_EQ(dis_at({0x0754, 0x076F, 0x078A, 0x07A5}, 0, 24), (std::vector<int>{0, 6, 15, 18, 24}));
    // Shot 3: rows 0 to 3 and the pause, every fourth pass.
    EXPECT_EQ(dis_at({0x0A3A, 0x0A55, 0x0A70, 0x0A8B}, 0, 20), (std::vector<int>{0, 4, 8, 12, 20}));
    // Shot 4: frame 0 at 0, 9, ...; frame 1 at 3, 12, ...; nothing at 6, 15, ...
    EXPECT_EQ(dis_at({0x0C56}, 0, 59), (std::vector<int>{0, 9, 18, 27, 36, 45, 54}));
    EXPECT_EQ(dis_at({0x0C71}, 0, 59), (std::vector<int>{3, 12, 21, 30, 39, 48, 57}));
    // Shot 5: frames 1 and 2 at (127, 48), each presenting itself, at DI 60 and 70 only.
    EXPECT_EQ(dis_at({0x0E5A}, 0, 200), (std::vector<int>{60}));
    EXPECT_EQ(dis_at({0x0E75}, 0, 200), (std::vector<int>{70}));
}

// Shot 6: frame 0, then eleven pairs along the path from the position
// tables, then frame 0 again; then the release of 12 items and the exit.
TEST(InterludeScriptVis2, PathAnimation) {
    TestPlace place;
    CpuContext c;
    machine(&c, "J");
    ASSERT_FALSE(run_main(&c));
    const int xs[11] = {163, 159, 156, 160, 158, 160, 161, 162, 159, 159, 156};
    const int ys[11] = {12, 12, 12, 12, 14, 18, 24, 30, 35, 42, 58};
    ASSERT_GE(g_frames.size(), 24u);
    const Seen *f = &g_frames[g_frames.size() - 24];
    EXPECT_EQ(f[0].ret, 0x0F81);
    EXPECT_EQ(std::vector<int>(f[0].a, f[0].a + 4), (std::vector<int>{80, 12, 0, 20}));
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(f[1 + 2 * i].ret, 0x0F9F);
        EXPECT_EQ(std::vector<int>(f[1 + 2 * i].a, f[1 + 2 * i].a + 4), (std::vector<int>{80, 12, 0, 0}));
        EXPECT_EQ(f[2 + 2 * i].ret, 0x0FC5);
        EXPECT_EQ(std::vector<int>(f[2 + 2 * i].a, f[2 + 2 * i].a + 4), (std::vector<int>{xs[i], ys[i], i + 1, 3}));
    }
    EXPECT_EQ(f[23].ret, 0x0FE8);
    std::vector<std::pair<uint16_t, uint16_t>> releases;
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(0x0151, 0x070E)) releases.push_back({k.ret_off, k.args[2]});
    EXPECT_EQ(releases, (std::vector<std::pair<uint16_t, uint16_t>>{
                            {0x04FE, 3}, {0x083F, 3}, {0x0B25, 4}, {0x0CFA, 2}, {0x0EEF, 3}, {0x0FFC, 12}}));
    std::vector<std::pair<uint16_t, uint16_t>> holds;
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(0x0000, 0x0059)) holds.push_back({k.ret_off, k.args[0]});
    EXPECT_EQ(holds, (std::vector<std::pair<uint16_t, uint16_t>>{{0x04EA, 20}, {0x082B, 20}, {0x0B11, 20}, {0x0CE6, 20}}));
}

// Shot 3 sets the clip top to 140 after every text box, before its lines;
// shot 2 does not (the frame draws here are fakes that leave it alone).
TEST(InterludeScriptVis2, ClipTopInShotThree) {
    TestPlace place;
    CpuContext c;
    machine(&c, "J");
    mem_wr16(CLIP, 0x0012, 0);
    ASSERT_FALSE(run_main(&c));
    int shot2 = 0, shot3 = 0;
    for (const Seen &p : g_prints) {
        if (p.ret >= 0x05DA && p.ret <= 0x0724) shot2 += p.clip == 0;
        if (p.ret >= 0x0926 && p.ret <= 0x0A0A) shot3 += p.clip == 140;
    }
    EXPECT_EQ(shot2, 280 * 3 - 70);  // page 3 has two lines
    EXPECT_EQ(shot3, 180 * 3);
}

// The route check: another letter or no argv[3] ends the program with
// exit(0) before the settings record is read.
TEST(InterludeScriptVis2, RouteCheck) {
    const char *const routes[] = {"K", "", nullptr};
    for (const char *route : routes) {
        TestPlace place;
        CpuContext c;
        machine(&c, route);
        ASSERT_TRUE(run_main(&c)) << (route ? route : "(none)");
        ASSERT_EQ(g_scene_calls.size(), 1u);
        EXPECT_TRUE(logged(0, {"exit", 0x0269, {0}}));
        EXPECT_EQ(mem_rd16(FAR, 0x04D2), 0);
    }
}

// The tick sync waits for the next tick, except after a pass that
// outlasted its tick: that pass only sets the flag again.
TEST(InterludeScriptVis2, TickSync) {
    TestPlace place;
    CpuContext c;
    machine(&c, "J");
    g_passes_slow = 40;
    ASSERT_FALSE(run_main(&c));
    int at39 = 0, at40 = 0, at41 = 0;
    for (size_t i = 0; i < g_tick_polls.size() && i < 105; ++i) {
        at39 += g_tick_polls[i] == 39;
        at40 += g_tick_polls[i] == 40;
        at41 += g_tick_polls[i] == 41;
    }
    EXPECT_EQ(at39, 1);
    EXPECT_EQ(at40, 0);
    EXPECT_EQ(at41, 1);
    EXPECT_EQ(mem_rd8(c.DS, 0x00A6), 1);
}

}  // namespace
