// The title program's main and exit with recording fakes at the record
// load, the start-up, the corner blit, the title exit, the sound and handler
// removals, the bank release, execl and exit; the real _fmemset and
// _fmemcpy. The poll stands in for the handlers: it presses a key or ends
// the song after a number of passes.
#include "machine/platform.h"
#include "machine/poll.h"
#include "tests/translated/scenes/scene_env.h"

namespace {

constexpr uint16_t FAR = 0x6000;     // every far-data DGROUP word of the test holds this
constexpr uint16_t BUFFER = 0x7000;  // the drawing buffer
constexpr uint16_t ARGV = 0x0200;    // the argument table in FAR

struct Script {
    int key_at;       // pass at which a key goes down (0: none)
    int song_end_at;  // pass at which the song stops (0: never)
    int polls;
    uint64_t clock_step = 0;  // emulated microseconds each pass takes
};
Script g_script;
uint64_t g_clock;

void script_poll(CpuContext *) {
    ++g_script.polls;
    if (g_script.clock_step) platform_test_set_clock(g_clock += g_script.clock_step);
    if (g_script.polls == g_script.key_at) mem_wr8(FAR, 0x0158, 1);
    if (g_script.polls == g_script.song_end_at) mem_wr8(FAR, 0x0027, 0);
}

std::vector<std::string> g_execl;
void execl_fake(CpuContext *c) {
    g_execl.clear();
    for (int i = 0; i < 6; ++i) {
        const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 4 * i)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6 + 4 * i));
        if (!off && !seg) break;
        g_execl.push_back(scene_str(seg, off));
    }
}

const uint16_t kSong[5] = {0x0A8C, 0x0A84, 0x0A82, 0x0A80, 0x0A7E};
const uint16_t kKey[5] = {0x0AA2, 0x0A9A, 0x0A98, 0x0A96, 0x0A94};
const char *const kSongText[5] = {"SPATH", "SNAME", "a", "b", "c"};
const char *const kKeyText[5] = {"KPATH", "KNAME", "x", "y", "z"};

constexpr uint16_t DRAWV = 0x6800;  // the segment of g_draw_buffer

void start(CpuContext *c, const char *route, Script s, bool fake_exit = true) {
    scene_machine(c, "tit");
    if (fake_exit) gh_fake(0x00D5, 0x0061, "title exit", GH_RET_FAR);
    for (auto f : {std::pair<uint16_t, uint16_t>{0x00D5, 0x0008}, {0x00D5, 0x0210}, {0x0507, 0x01D3}, {0x0CFD, 0x00A6},
                   {0x0000, 0x003C}, {0x011C, 0x004A}, {0x001F, 0x0B16}, {0x06FD, 0x01DB}})
        gh_fake(f.first, f.second, "callee", GH_RET_FAR);
    gh_fake(0x06FD, 0x27D6, "execl", GH_RET_FAR, 0xFFFF, -1, execl_fake);
    scene_register(c, "tit");
    for (uint16_t w : {0x0AAA, 0x0A7C, 0x0AAE, 0x0AB0, 0x0AB2}) mem_wr16(c->DS, w, FAR);
    mem_wr16(c->DS, 0x0AAC, DRAWV);
    mem_wr16(DRAWV, 0x0006, 0);
    mem_wr16(DRAWV, 0x0008, BUFFER);
    mem_wr16(FAR, 0x0004, 0x0300);  // g_picture_items
    mem_wr16(FAR, 0x0006, FAR);
    for (int i = 0; i < 64000; i += 997) mem_wr8(BUFFER, (uint16_t)i, 0x55);
    mem_wr16(rt_seg(0x0E92), 0x0004, 0x0300);
    mem_wr16(rt_seg(0x0E92), 0x0006, FAR);
    for (int i = 0; i < 5; ++i) {
        scene_put_str(c->DS, kSong[i], kSongText[i]);
        scene_put_str(c->DS, kKey[i], kKeyText[i]);
    }
    scene_put_str(FAR, 0x0400, route);
    for (int i = 0; i < 4; ++i) {
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i), 0x0400);
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i + 2), FAR);
    }
    mem_wr8(FAR, 0x0158, 0);
    mem_wr8(FAR, 0x0027, 1);
    g_script = s;
    g_script.polls = 0;
    g_gh_poll_action = script_poll;
    gh_poll_every_point();
    g_execl.clear();
}

std::string fn(uint16_t seg, uint16_t off) { return gh_function_name("tit", seg, off); }

// The route "N": record, start-up, the cleared buffer, the picture at
// (0, 23), the copy to the screen, then the wait; a key ends it with the
// key set, the song's end with the song-ended set, and a key in the pass
// where the song ends counts as a key.
TEST(TitleMain, KeyAgainstSongEnd) {
    TestPlace place;
    struct Case {
        Script s;
        bool by_key;
        int polls;
    };
    const Case cases[] = {{{3, 0, 0}, true, 3}, {{0, 5, 0}, false, 5}, {{4, 4, 0}, true, 4}, {{1, 1, 0}, true, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.s.key_at) + " " + std::to_string(k.s.song_end_at));
        CpuContext c;
        start(&c, "N", k.s);
        gh_far_call_c(&c, 0x00D5, 0x0121, {4, ARGV, FAR});
        const std::vector<std::string> want = {fn(0x00D5, 0x0008), fn(0x00D5, 0x0210), "_fmemset", fn(0x0507, 0x01D3),
                                               "_fmemcpy", fn(0x00D5, 0x0061)};
        EXPECT_EQ(scene_callees(), want);
        const uint16_t rets[] = {0x0145, 0x016B, 0x018A, 0x01AC, 0x01CE, 0x020A};
        for (size_t i = 0; i < g_scene_calls.size() && i < 6; ++i) {
            EXPECT_EQ(g_scene_calls[i].ret_off, rets[i]);
        }
        const SceneEnvCall &blit = g_scene_calls[3];
        EXPECT_EQ(blit.args[0], 0);
        EXPECT_EQ(blit.args[1], 23);
        EXPECT_EQ(blit.args[2], 0x0300);
        EXPECT_EQ(blit.args[3], FAR);
        EXPECT_EQ(blit.args[4], 0);
        EXPECT_EQ(g_scene_calls[4].args[0], 0);
        EXPECT_EQ(g_scene_calls[4].args[1], 0xA000);
        EXPECT_EQ(g_scene_calls[4].args[2], 0);
        EXPECT_EQ(g_scene_calls[4].args[3], BUFFER);
        EXPECT_EQ(g_scene_calls[4].args[4], 64000);
        // The buffer was cleared, and the (fake) blit drew nothing on it.
        for (int i = 0; i < 64000; i += 997) EXPECT_EQ(mem_rd8(0xA000, (uint16_t)i), 0);
        EXPECT_EQ(mem_rd16(FAR, 0x04DA), k.by_key ? 1 : 0);
        EXPECT_EQ(mem_rd16(FAR, 0x04D8), 1);
        EXPECT_EQ(g_script.polls, k.polls);
        for (int i = 0; i < g_gh_poll_count; ++i) {
            EXPECT_EQ(g_gh_polls[i].addr, 0x0F52u);
        }
    }
}

// A song that never ends and no key: the wait ends after 10 minutes of
// emulated time, each pass counting at most one frame period, with the
// song-ended set.
TEST(TitleMain, SongWaitIsBounded) {
    TestPlace place;
    struct Case {
        uint64_t step;
        int polls;
    };
    for (const Case &k : {Case{10000, 60000}, Case{1000000, 42053}}) {
        SCOPED_TRACE(k.step);
        CpuContext c;
        start(&c, "N", {0, 0, 0, k.step});
        g_platform.opts.headless = 1;
        g_clock = 1000000;
        platform_test_set_clock(g_clock);
        testing::internal::CaptureStderr();
        gh_far_call_c(&c, 0x00D5, 0x0121, {4, ARGV, FAR});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_script.polls, k.polls);
        EXPECT_EQ(mem_rd16(FAR, 0x04DA), 0);
        EXPECT_EQ(g_scene_calls.back().callee, fn(0x00D5, 0x0061));
        EXPECT_EQ(err, "do2: the title: the song has not ended after 10 minutes; going on as if it had\n");
    }
}

// Any other route letter: exit(0) right after the record load, before the
// start-up.
TEST(TitleMain, OtherRouteLetterExits) {
    TestPlace place;
    CpuContext c;
    start(&c, "n", {1, 0, 0});
    gh_far_call_c(&c, 0x00D5, 0x0121, {4, ARGV, FAR});
    ASSERT_GE(g_scene_calls.size(), 3u);
    EXPECT_EQ(g_scene_calls[1].callee, "exit");
    EXPECT_EQ(g_scene_calls[1].args[0], 0);
    EXPECT_EQ(g_scene_calls[1].ret_off, 0x0163);
    EXPECT_EQ(g_scene_calls[2].callee, fn(0x00D5, 0x0210));
}

// The exit: shutdown, removals, the release of the title bank (its table
// from the far data, count 1), then execl with the set g_title_by_key picks.
TEST(TitleExit, ChoosesTheArgumentSet) {
    TestPlace place;
    for (uint16_t by_key : {0, 1, 7}) {
        SCOPED_TRACE(by_key);
        CpuContext c;
        start(&c, "N", {}, false);
        mem_wr16(FAR, 0x04DA, by_key);
        gh_far_call_c(&c, 0x00D5, 0x0061, {});
        const std::vector<std::string> want = {fn(0x0CFD, 0x00A6), fn(0x0000, 0x003C), fn(0x011C, 0x004A),
                                               fn(0x001F, 0x0B16), "execl", "exit"};
        EXPECT_EQ(scene_callees(), want);
        const uint16_t rets[] = {0x006F, 0x0074, 0x0079, 0x008A, (uint16_t)(by_key ? 0x010C : 0x00D1), 0x0118};
        for (size_t i = 0; i < g_scene_calls.size() && i < 6; ++i) {
            EXPECT_EQ(g_scene_calls[i].ret_off, rets[i]);
        }
        EXPECT_EQ(g_scene_calls[3].args[0], 0x0300);
        EXPECT_EQ(g_scene_calls[3].args[1], FAR);
        EXPECT_EQ(g_scene_calls[3].args[2], 1);
        const char *const *text = by_key ? kKeyText : kSongText;
        EXPECT_EQ(g_execl, std::vector<std::string>(text, text + 5));
        EXPECT_EQ(g_scene_calls[5].args[0], 0);
    }
}

}  // namespace
