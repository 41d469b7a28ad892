// The title program's main and exit with recording fakes at the record
// load, the start-up, the corner blit, the title exit, the sound and handler
// removals, the bank release, execl and exit; the real _fmemset and
// _fmemcpy. The poll stands in for the handlers: it presses a key or ends
// the song after a number of passes.
#include "machine/platform.h"
#include "machine/poll.h"
#include "tests/support/bounded_run.h"
#include "tests/translated/scenes/scene_env.h"

namespace {

// Each DGROUP word the title reads its far data through holds a paragraph of
// its own, and every other paragraph holds a decoy at the word's offset, so
// a read or write through the wrong word shows. The exit reaches the picture
// table through the far data segment itself, which holds a third table.
constexpr uint16_t RUN = 0x6100;     // [0AAAh]: the title running word at 04D8h
constexpr uint16_t BY_KEY = 0x6200;  // [0A7Ch]: g_title_by_key at 04DAh
constexpr uint16_t ITEMS = 0x6300;   // [0AAEh]: g_picture_items at 0004h
constexpr uint16_t KEY = 0x6400;     // [0AB0h]: g_key_down at 0158h
constexpr uint16_t MUSIC = 0x6500;   // [0AB2h]: g_music_playing at 0027h
constexpr uint16_t DRAWV = 0x6800;   // [0AACh]: g_draw_buffer at 0006h
constexpr uint16_t FAR = 0x6000;     // the argument table and the route string
constexpr uint16_t BUFFER = 0x7000;  // the drawing buffer
constexpr uint16_t DECOY_BUFFER = 0x7800;
constexpr uint16_t ARGV = 0x0200;    // the argument table in FAR
// The picture tables: the one main draws from, the decoys' (at 0010h:0380h)
// and the exit's.
constexpr uint16_t TABLE = 0x0300, TABLE_SEG = 0x6A00;
constexpr uint16_t DECOY_TABLE = 0x0380;
constexpr uint16_t EXIT_TABLE = 0x0340, EXIT_TABLE_SEG = 0x6C00;
uint16_t data_seg() { return rt_seg(0x0E92); }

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
    if (g_script.polls == g_script.key_at) mem_wr8(KEY, 0x0158, 1);
    if (g_script.polls == g_script.song_end_at) mem_wr8(MUSIC, 0x0027, 0);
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

void start(CpuContext *c, const char *route, Script s, bool fake_exit = true) {
    scene_machine(c, "tit");
    if (fake_exit) gh_fake(0x00D5, 0x0061, "title exit", GH_RET_FAR);
    for (auto f : {std::pair<uint16_t, uint16_t>{0x00D5, 0x0008}, {0x00D5, 0x0210}, {0x0507, 0x01D3}, {0x0CFD, 0x00A6},
                   {0x0000, 0x003C}, {0x011C, 0x004A}, {0x001F, 0x0B16}, {0x06FD, 0x01DB}})
        gh_fake(f.first, f.second, "callee", GH_RET_FAR);
    gh_fake(0x06FD, 0x27D6, "execl", GH_RET_FAR, 0xFFFF, -1, execl_fake);
    scene_register(c, "tit");
    const std::pair<uint16_t, uint16_t> words[] = {{0x0AAA, RUN},  {0x0A7C, BY_KEY}, {0x0AAE, ITEMS},
                                                   {0x0AB0, KEY},  {0x0AB2, MUSIC},  {0x0AAC, DRAWV}};
    // The decoys first, on every paragraph (the far data segment too): a
    // running word and a by-key word that must stay, another buffer, another
    // picture table, a key down and a song that has ended.
    for (uint16_t p : {RUN, BY_KEY, ITEMS, KEY, MUSIC, DRAWV, data_seg()}) {
        mem_wr16(p, 0x04D8, 0x7777);
        mem_wr16(p, 0x04DA, 0x5555);
        mem_wr16(p, 0x0004, DECOY_TABLE);  // its segment word is the buffer's offset word
        mem_wr16(p, 0x0006, 0x0010);
        mem_wr16(p, 0x0008, DECOY_BUFFER);
        mem_wr8(p, 0x0158, 1);
        mem_wr8(p, 0x0027, 0);
    }
    for (auto w : words) mem_wr16(c->DS, w.first, w.second);
    mem_wr16(DRAWV, 0x0006, 0);
    mem_wr16(DRAWV, 0x0008, BUFFER);
    mem_wr16(ITEMS, 0x0004, TABLE);
    mem_wr16(ITEMS, 0x0006, TABLE_SEG);
    mem_wr16(data_seg(), 0x0004, EXIT_TABLE);
    mem_wr16(data_seg(), 0x0006, EXIT_TABLE_SEG);
    for (int i = 0; i < 64000; i += 997) {
        mem_wr8(BUFFER, (uint16_t)i, 0x55);
        mem_wr8(DECOY_BUFFER, (uint16_t)i, 0x66);
    }
    for (int i = 0; i < 5; ++i) {
        scene_put_str(c->DS, kSong[i], kSongText[i]);
        scene_put_str(c->DS, kKey[i], kKeyText[i]);
    }
    scene_put_str(FAR, 0x0400, route);
    for (int i = 0; i < 4; ++i) {
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i), 0x0400);
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i + 2), FAR);
    }
    mem_wr8(KEY, 0x0158, 0);
    mem_wr8(MUSIC, 0x0027, 1);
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
        ASSERT_GE(g_scene_calls.size(), 5u);
        const SceneEnvCall &blit = g_scene_calls[3];
        EXPECT_EQ(blit.args[0], 0);
        EXPECT_EQ(blit.args[1], 23);
        EXPECT_EQ(blit.args[2], TABLE);
        EXPECT_EQ(blit.args[3], TABLE_SEG);
        EXPECT_EQ(blit.args[4], 0);
        EXPECT_EQ(g_scene_calls[4].args[0], 0);
        EXPECT_EQ(g_scene_calls[4].args[1], 0xA000);
        EXPECT_EQ(g_scene_calls[4].args[2], 0);
        EXPECT_EQ(g_scene_calls[4].args[3], BUFFER);
        EXPECT_EQ(g_scene_calls[4].args[4], 64000);
        // The buffer was cleared, and the (fake) blit drew nothing on it.
        for (int i = 0; i < 64000; i += 997) EXPECT_EQ(mem_rd8(0xA000, (uint16_t)i), 0);
        EXPECT_EQ(mem_rd16(BY_KEY, 0x04DA), k.by_key ? 1 : 0);
        EXPECT_EQ(mem_rd16(RUN, 0x04D8), 1);
        for (uint16_t p : {RUN, ITEMS, KEY, MUSIC, DRAWV, data_seg()}) EXPECT_EQ(mem_rd16(p, 0x04DA), 0x5555) << p;
        for (uint16_t p : {BY_KEY, ITEMS, KEY, MUSIC, DRAWV, data_seg()}) EXPECT_EQ(mem_rd16(p, 0x04D8), 0x7777) << p;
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
        EXPECT_EQ(mem_rd16(BY_KEY, 0x04DA), 0);
        ASSERT_FALSE(g_scene_calls.empty());
        EXPECT_EQ(g_scene_calls.back().callee, fn(0x00D5, 0x0061));
        EXPECT_EQ(err, "do2: the title: the song has not ended after 10 minutes; going on as if it had\n");
    }
}

// The wait only reads the key, the song's flag and the clock, so it reaches
// the poll at its next pass although the countdown never runs out by itself;
// the bound still counts the same polls. With the plain countdown each poll
// would cost 2^31 passes (the child's time bound ends it).
TEST(TitleMain, TheWaitReachesEachPollAtItsNextPass) {
    TestPlace place;
    struct Case {
        Script s;
        const char *want;
    };
    const Case cases[] = {
        {{70, 0, 0}, "70 polls, by key 1"},
        {{0, 100, 0}, "100 polls, by key 0"},
        {{0, 0, 0, 10000}, "60000 polls, by key 0"},  // the bound, as SongWaitIsBounded counts it
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.want);
        const std::string text = run_bounded_text([&] {
            CpuContext c;
            start(&c, "N", k.s);
            gh_poll_only_waiting();
            g_platform.opts.headless = 1;
            g_clock = 1000000;
            platform_test_set_clock(g_clock);
            gh_far_call_c(&c, 0x00D5, 0x0121, {4, ARGV, FAR});
            return std::to_string(g_script.polls) + " polls, by key " + std::to_string(mem_rd16(BY_KEY, 0x04DA));
        });
        EXPECT_EQ(text, k.want);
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
        // The other paragraphs hold the other answer.
        for (uint16_t p : {RUN, ITEMS, KEY, MUSIC, DRAWV, data_seg()}) mem_wr16(p, 0x04DA, by_key ? 0 : 1);
        mem_wr16(BY_KEY, 0x04DA, by_key);
        gh_far_call_c(&c, 0x00D5, 0x0061, {});
        const std::vector<std::string> want = {fn(0x0CFD, 0x00A6), fn(0x0000, 0x003C), fn(0x011C, 0x004A),
                                               fn(0x001F, 0x0B16), "execl", "exit"};
        EXPECT_EQ(scene_callees(), want);
        const uint16_t rets[] = {0x006F, 0x0074, 0x0079, 0x008A, (uint16_t)(by_key ? 0x010C : 0x00D1), 0x0118};
        for (size_t i = 0; i < g_scene_calls.size() && i < 6; ++i) {
            EXPECT_EQ(g_scene_calls[i].ret_off, rets[i]);
        }
        ASSERT_GE(g_scene_calls.size(), 6u);
        EXPECT_EQ(g_scene_calls[3].args[0], EXIT_TABLE);
        EXPECT_EQ(g_scene_calls[3].args[1], EXIT_TABLE_SEG);
        EXPECT_EQ(g_scene_calls[3].args[2], 1);
        const char *const *text = by_key ? kKeyText : kSongText;
        EXPECT_EQ(g_execl, std::vector<std::string>(text, text + 5));
        EXPECT_EQ(g_scene_calls[5].args[0], 0);
    }
}

}  // namespace
