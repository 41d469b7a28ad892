// The ending program's main on the guest harness, with recording fakes at
// every translated callee (record load, scene set-up, bank load and release,
// palette file, the frame shows, the tick wait, the dialogue line, the fill,
// the string renderer, the music player, the scene exit) and at the screen
// clear and copy; fopen, fread, fclose and exit are the real shims on a game
// folder. A virtual clock clears the tick flag at every poll; the song ends
// a few polls after it was started.
#include <csetjmp>
#include <map>

#include "machine/crt_system.h"
#include "machine/dos_int.h"
#include "machine/platform.h"
#include "machine/poll.h"
#include "tests/support/bounded_run.h"
#include "tests/translated/scenes/scene_env.h"
#include "translated/loader/loader.h"
#include "tests/support/word_paragraphs.h"

namespace {

constexpr uint16_t FAR = GH_LOAD_SEG + 0x107D;
constexpr uint16_t DRAW = GH_LOAD_SEG + 0x06E1;
constexpr uint16_t SONG_SEG = 0x6000;
constexpr uint16_t TABLE = 0x0300;
constexpr uint16_t ARGV = 0x0200;
constexpr uint16_t ROUTE = 0x0400;
constexpr uint8_t KEY = 0x5A;
constexpr uint16_t SONG2_BYTES = 13537;
constexpr uint16_t FIRST_SONG_BYTE = 0xA5;

// The DGROUP words main loads ES from, by the step that uses them. Each names
// a paragraph of its own (para()) that holds the step's variable; every other
// paragraph holds a decoy at the same offset, so a read or a write through
// the wrong word shows.
enum Word {
    K_TICK, K_TOP, K_COLOUR, K_BUFFER, K_FLAG_START, K_PALETTE, K_BOTTOM_3, K_LEFT, K_BOTTOM_6, K_FLAG_6, K_SONG_6,
    K_TICK_7, K_PALETTE_8, K_TICK_8, K_PALETTE_9, K_RIGHT, K_PLAYING_RESTART, K_STREAM, K_SONG_RESTART, K_RECORD,
    K_REPEAT, K_TOP_11, K_BOTTOM_11, K_FLAG_11, K_SONG_11, K_ROLL_COLOUR, K_FLAG_END, K_PLAYING_END, WORDS
};
constexpr uint16_t kWordAt[WORDS] = {0x132C, 0x132E, 0x1332, 0x1334, 0x1338, 0x1346, 0x1360, 0x1384, 0x1386, 0x1388,
                                     0x138A, 0x1396, 0x13A4, 0x13A6, 0x13B4, 0x13C4, 0x13C6, 0x13D2, 0x13D4, 0x13D6,
                                     0x13D8, 0x13E8, 0x13EA, 0x13EC, 0x13EE, 0x13F0, 0x13F2, 0x13F4};
constexpr uint16_t para(int w) { return (uint16_t)(0x8000 + 0x60 * w); }

// The song pointer as each of its three words names it: one song block,
// spelt with another segment and offset per word.
uint16_t song_off(int w) { return w == K_SONG_6 ? 0 : w == K_SONG_RESTART ? 0x10 : 0x20; }
uint16_t song_seg(int w) { return (uint16_t)(SONG_SEG - song_off(w) / 0x10); }
// The palette buffer as each of its three words names it.
uint16_t palette_off(int w) { return w == K_PALETTE ? 0x1234 : w == K_PALETTE_8 ? 0x1244 : 0x1254; }

// The decoys: a tick flag that no tick clears, a clip edge no shot sets,
// another colour, buffer, palette and song block, the music on where it is
// off and off where it is on, no song playing, no stream, another record.
constexpr uint8_t DECOY_TICK = 2, DECOY_REPEAT = 7, DECOY_DEVICE = 7, DECOY_VOICE = 8;
constexpr uint16_t DECOY_EDGE = 0x7777, DECOY_COLOUR = 0x0055, FIRST_COLOUR = 0x0033, DECOY_SEG = 0x9000;

uint16_t para_fn(int w) { return para(w); }
const WordParagraphs kParas = {WORDS, para_fn};
uint16_t at16(int w, uint16_t off) { return mem_rd16(para(w), off); }
uint8_t at8(int w, uint16_t off) { return mem_rd8(para(w), off); }

// The music flag's words after the start: the restart's and shot 6's, shot
// 11's and the closing's.
const std::initializer_list<int> kFlagWords = {K_FLAG_6, K_FLAG_11, K_FLAG_END};

struct Options {
    const char *route = "G";
    bool music = true;
    int song_polls = 3;       // polls a started song plays for; -1: it never ends
    const char *song2 = "song";  // "song", "none" (no file) or "noise" (does not decode)
    uint64_t clock_step = 0;  // emulated microseconds per poll
    int flags[3] = {-1, -1, -1};  // the flag behind shot 6's, shot 11's and the closing's word; -1: the start's
    bool only_waiting = false;  // only the waits reach the poll (gh_poll_only_waiting), not every poll point
};
Options g_opt;

// One frame show, fill, dialogue line or renderer call with the clip window
// as it stood.
struct Draw {
    std::string callee;
    uint16_t args[6];
    int16_t left, right;                       // through 1384h and 13C4h
    int16_t top_132e, top_13e8;                // the top edge through 132Eh and 13E8h
    int16_t bottom_1360, bottom_1386, bottom_13ea;
    uint16_t text_colour;                      // through 13F0h
};
std::vector<Draw> g_draws;
int g_song_left, g_polls;
uint64_t g_clock;
jmp_buf g_end;
int g_status;
bool g_exited;  // the scene exit was reached
uint16_t g_flag_at_setup, g_si_at_setup;
uint16_t g_frame[3];  // shot9_x[0], shot11_y[8], shot3_dy[21] as the set-up saw them
uint16_t g_playing_at_restart_fopen = 0xFFFF, g_playing_at_exit = 0xFFFF;
int g_shot;  // the shot whose bank was loaded last, from 1

// The tick clears the flag behind the word the current shot waits through:
// 132Ch in shots 4 and 5, 1396h in shot 7, 13A6h in shot 8.
void clock_poll(CpuContext *) {
    ++g_polls;
    mem_wr8(para(g_shot == 7 ? K_TICK_7 : g_shot == 8 ? K_TICK_8 : K_TICK), 0x031A, 0);
    if (g_song_left > 0 && --g_song_left == 0) {
        mem_wr8(para(K_PLAYING_RESTART), 0x0027, 0);
        mem_wr8(para(K_PLAYING_END), 0x0027, 0);
    }
    if (g_opt.clock_step) platform_test_set_clock(g_clock += g_opt.clock_step);
}

void record_draw(CpuContext *c, const char *callee) {
    Draw d{callee, {}, 0, 0, 0, 0, 0, 0, 0, at16(K_ROLL_COLOUR, 0x051A)};
    for (int i = 0; i < 6; ++i) d.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    d.left = (int16_t)at16(K_LEFT, 0x0014);
    d.right = (int16_t)at16(K_RIGHT, 0x0016);
    d.top_132e = (int16_t)at16(K_TOP, 0x0018);
    d.top_13e8 = (int16_t)at16(K_TOP_11, 0x0018);
    d.bottom_1360 = (int16_t)at16(K_BOTTOM_3, 0x001A);
    d.bottom_1386 = (int16_t)at16(K_BOTTOM_6, 0x001A);
    d.bottom_13ea = (int16_t)at16(K_BOTTOM_11, 0x001A);
    g_draws.push_back(d);
}
void show_fake(CpuContext *c) { record_draw(c, "show"); }
void show_kept_fake(CpuContext *c) { record_draw(c, "show_kept"); }
void print_fake(CpuContext *c) { record_draw(c, "print"); }
void fill_fake(CpuContext *c) { record_draw(c, "fill"); }
void render_fake(CpuContext *c) { record_draw(c, "render"); }
void wait_fake(CpuContext *c) { record_draw(c, "wait"); }

void setup_fake(CpuContext *c) {
    g_flag_at_setup = at16(K_FLAG_START, 0x04D2);
    g_si_at_setup = c->SI;
    g_frame[0] = mem_rd16(c->SS, (uint16_t)(c->BP - 48));
    g_frame[1] = mem_rd16(c->SS, (uint16_t)(c->BP - 164 + 16));
    g_frame[2] = mem_rd16(c->SS, (uint16_t)(c->BP - 284 + 42));
    // The first song, as the set-up leaves it: read and descrambled, its
    // pointer behind each of its words.
    for (int w = 0; w < WORDS; ++w) {
        const bool song = wp_owns(w, {K_SONG_6, K_SONG_RESTART, K_SONG_11});
        mem_wr16(para(w), 0x04CE, song ? song_off(w) : 0);
        mem_wr16(para(w), 0x04D0, song ? song_seg(w) : DECOY_SEG);
    }
    for (uint32_t i = 0; i < 24661; ++i) mem_wr8(SONG_SEG, (uint16_t)i, FIRST_SONG_BYTE);
    // The bytes the set-up's read loaded, for the player, as the restart's
    // word reaches them.
    song_loaded(song_seg(K_SONG_RESTART), song_off(K_SONG_RESTART), 24661);
    // The music flag the start set is the one every later word reads, unless
    // the case puts another behind a word; the set-up clears it with the
    // music off.
    if (!g_opt.music) mem_wr16(para(K_FLAG_START), 0x04D2, 0);
    const uint16_t flag = at16(K_FLAG_START, 0x04D2);
    const int words[3] = {K_FLAG_6, K_FLAG_11, K_FLAG_END};
    for (int i = 0; i < 3; ++i) mem_wr16(para(words[i]), 0x04D2, g_opt.flags[i] < 0 ? flag : (uint16_t)g_opt.flags[i]);
}
// The restart may turn the music off through its word: from shot 11 on the
// later words read what it left.
//
// Every shot that prints sets the text colour and, in shots 7 and 8, the clip
// top behind 132Eh itself: at each shot opening both go back to values no
// shot writes, so a shot that wrote through another word prints under the
// wrong ones.
void bank_fake(CpuContext *) {
    mem_wr16(FAR, 0x0004, TABLE);
    mem_wr16(FAR, 0x0006, FAR);
    for (int w : {K_COLOUR, K_ROLL_COLOUR}) mem_wr16(para(w), 0x051A, FIRST_COLOUR);
    mem_wr16(para(K_TOP), 0x0018, 0);
    ++g_shot;
    if (g_shot == 11 && g_opt.flags[0] < 0)
        for (int w : {K_FLAG_11, K_FLAG_END}) mem_wr16(para(w), 0x04D2, at16(K_FLAG_6, 0x04D2));
}
// A song that plays: the restart waits for the one of shot 6 through 13C6h,
// the closing for the one of shot 11 through 13F4h.
void play_fake(CpuContext *) {
    mem_wr8(para(g_shot == 11 ? K_PLAYING_END : K_PLAYING_RESTART), 0x0027, 1);
    g_song_left = g_opt.song_polls;
}
void shutdown_fake(CpuContext *) { g_playing_at_restart_fopen = at8(K_PLAYING_RESTART, 0x0027); }
void exit_fake(CpuContext *) {
    g_exited = true;
    g_playing_at_exit = at8(K_PLAYING_END, 0x0027);
    longjmp(g_end, 1);
}
void exit_hook(int code) {
    g_status = code;
    longjmp(g_end, 1);
}

std::string fn(uint16_t seg, uint16_t off) { return gh_function_name("epil", seg, off); }

std::string second_song() {
    std::string s = "MThd";
    for (int i = 4; i < 14000; ++i) s += (char)(i * 7);
    for (char &ch : s) ch = (char)(ch ^ KEY);
    return s;
}

void run(Options o) {
    CpuContext c;
    scene_machine(&c, "epil");
    if (o.song_polls > 1000) g_gh_poll_limit = 400000;
    if (o.clock_step) {
        g_platform.opts.headless = 1;
        g_clock = 1000000;
        platform_test_set_clock(g_clock);
        g_gh_poll_limit = 400000;  // two waits of 10 minutes in frame periods
    }
    for (auto f : {std::pair<uint16_t, uint16_t>{0x0000, 0x0000}, {0x02B5, 0x0712}, {0x0638, 0x063A},
                   {0x0EE8, 0x1476}, {0x08D7, 0x2152}, {0x08D7, 0x20F4}})
        gh_fake(f.first, f.second, "callee", GH_RET_FAR);
    gh_fake(0x0000, 0x244E, "setup", GH_RET_FAR, 0, -1, setup_fake);
    gh_fake(0x02B5, 0x000C, "bank", GH_RET_FAR, 0, -1, bank_fake);
    gh_fake(0x0000, 0x009F, "show", GH_RET_FAR, 0, -1, show_fake);
    gh_fake(0x0000, 0x0142, "show_kept", GH_RET_FAR, 0, -1, show_kept_fake);
    gh_fake(0x0000, 0x0059, "wait", GH_RET_FAR, 0, -1, wait_fake);
    gh_fake(0x0000, 0x01CF, "print", GH_RET_FAR, 0, -1, print_fake);
    gh_fake(0x032B, 0x2366, "fill", GH_RET_FAR, 0, -1, fill_fake);
    gh_fake(0x032B, 0x00AE, "render", GH_RET_FAR, 0, -1, render_fake);
    gh_fake(0x0EE8, 0x001E, "play", GH_RET_FAR, 1, -1, play_fake);
    gh_fake(0x0EE8, 0x00A6, "shutdown", GH_RET_FAR, 0, -1, shutdown_fake);
    gh_fake(0x0000, 0x2568, "scene exit", GH_RET_FAR, 0, -1, exit_fake);
    scene_register(&c, "epil");
    dos_exit_hook = exit_hook;
    // Every word on a paragraph of its own; the variables on the paragraphs
    // of their words, the decoys on all others. The clip edges start as the
    // library leaves them; the edge offsets 0014h and 0016h double as the
    // stream's, whose decoy is a null stream.
    for (int w = 0; w < WORDS; ++w) {
        mem_wr16(c.DS, kWordAt[w], para(w));
        for (uint16_t i = 0; i < 0x600; i += 2) mem_wr16(para(w), i, 0);
    }
    wp_put8(kParas, 0x031A, {K_TICK, K_TICK_7, K_TICK_8}, 1, DECOY_TICK);
    wp_put16(kParas, 0x0014, {K_LEFT}, 0, 0);
    wp_put16(kParas, 0x0016, {K_RIGHT}, 320, 0);
    wp_put16(kParas, 0x0018, {K_TOP}, 0, DECOY_EDGE);  // 13E8h's top: none until shot 11 sets it
    wp_put16(kParas, 0x001A, {K_BOTTOM_3, K_BOTTOM_6, K_BOTTOM_11}, 200, DECOY_EDGE);
    wp_put16(kParas, 0x000A, {K_BUFFER}, 0, 0x0BAD);
    wp_put16(kParas, 0x000C, {K_BUFFER}, 0x7000, DECOY_SEG);
    wp_put16(kParas, 0x051A, {K_COLOUR, K_ROLL_COLOUR}, FIRST_COLOUR, DECOY_COLOUR);
    wp_put16(kParas, 0x04D2, {K_FLAG_START}, 0, o.music ? 0 : 1);
    for (int w = 0; w < WORDS; ++w) {
        const bool palette = wp_owns(w, {K_PALETTE, K_PALETTE_8, K_PALETTE_9});
        mem_wr16(para(w), 0x002E, palette ? palette_off(w) : 0xDEC0);
        mem_wr16(para(w), 0x0030, palette ? FAR : DECOY_SEG);
    }
    wp_put8(kParas, 0x0042, {K_RECORD}, 2, DECOY_DEVICE);  // device
    wp_put8(kParas, 0x0043, {K_RECORD}, 1, DECOY_VOICE);   // voice
    wp_put8(kParas, 0x0032, {}, DECOY_REPEAT, DECOY_REPEAT);
    g_shot = 0;
    for (int n = 0; n < 26; ++n) {
        mem_wr16(c.DS, (uint16_t)(0x0042 + 4 * n), (uint16_t)(0x4000 + 0x10 * n));
        mem_wr16(c.DS, (uint16_t)(0x0044 + 4 * n), FAR);
    }
    for (int i = 0; i < 94; ++i) {
        mem_wr16(c.DS, (uint16_t)(0x0186 + 4 * i), (uint16_t)(0x5000 + i));
        mem_wr16(c.DS, (uint16_t)(0x0188 + 4 * i), FAR);
        mem_wr16(c.DS, (uint16_t)(0x00AA + 2 * i), (uint16_t)(100 + i));
    }
    scene_put_str(c.DS, 0x13C8, "rb");
    scene_put_str(c.DS, 0x13CB, "E2.SNG");  // short of the stream's word at 13D2h
    scene_put_str(FAR, ROUTE, o.route);
    for (int i = 0; i < 4; ++i) {
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i), ROUTE);
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i + 2), FAR);
    }
    remove_path("game/E2.SNG");
    if (std::string(o.song2) == "song") {
        EXPECT_TRUE(write_file("game/E2.SNG", second_song()));
    } else if (std::string(o.song2) == "noise") {
        EXPECT_TRUE(write_file("game/E2.SNG", std::string(14000, 'x')));
    }
    g_opt = o;
    g_draws.clear();
    g_song_left = g_polls = 0;
    g_status = -1;
    g_exited = false;
    g_flag_at_setup = g_si_at_setup = 0xFFFF;
    g_playing_at_restart_fopen = 0xFFFF;
    if (o.only_waiting)
        gh_poll_only_waiting();
    else
        gh_poll_every_point();
    g_gh_poll_action = clock_poll;
    gh_push_args(&c, {4, ARGV, FAR});
    if (setjmp(g_end) == 0) gh_far_call(&c, 0x0000, 0x0261);
}

// The shots: the draws between one bank load and the next (the last one runs
// to the scene exit), the release count of each.
struct Shot {
    std::vector<SceneEnvCall> calls;
    std::vector<Draw> draws;
};
std::vector<Shot> shots() {
    std::vector<Shot> v;
    size_t d = 0;
    for (const SceneEnvCall &k : g_scene_calls) {
        if (k.callee == fn(0x02B5, 0x000C)) v.emplace_back();
        if (v.empty()) continue;
        v.back().calls.push_back(k);
        const std::string &n = k.callee;
        if (n == fn(0x0000, 0x009F) || n == fn(0x0000, 0x0142) || n == fn(0x0000, 0x01CF) ||
            n == fn(0x032B, 0x2366) || n == fn(0x032B, 0x00AE) || n == fn(0x0000, 0x0059))
            v.back().draws.push_back(g_draws.at(d++));
    }
    return v;
}

std::vector<Draw> only(const std::vector<Draw> &v, const std::string &callee) {
    std::vector<Draw> out;
    for (const Draw &d : v)
        if (d.callee == callee) out.push_back(d);
    return out;
}

int count(const std::vector<SceneEnvCall> &v, const std::string &callee) {
    int n = 0;
    for (const SceneEnvCall &k : v) n += k.callee == callee;
    return n;
}

struct Xyft {
    int x, y, frame, ticks;
};
void expect_shows(const std::vector<Draw> &got, const std::vector<Xyft> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((int16_t)got[i].args[0], want[i].x);
        EXPECT_EQ((int16_t)got[i].args[1], want[i].y);
        EXPECT_EQ(got[i].args[2], want[i].frame);
        EXPECT_EQ(got[i].args[3], want[i].ticks);
    }
}

class EpilMain : public testing::Test {
protected:
    TestPlace place;
};

// The route letter: "G" and "Gx" play the ending to the scene exit; any
// other first byte ends with exit(0) right after the record load.
TEST_F(EpilMain, RouteLetter) {
    for (const char *route : {"G", "Gx"}) {
        SCOPED_TRACE(route);
        Options o;
        o.route = route;
        run(o);
        EXPECT_TRUE(g_exited);
        ASSERT_GE(g_scene_calls.size(), 2u);
        EXPECT_EQ(g_scene_calls.front().callee, fn(0x0000, 0x0000));
        EXPECT_EQ(g_scene_calls[1].callee, fn(0x0000, 0x244E));
    }
    for (const char *route : {"g", "H"}) {
        SCOPED_TRACE(route);
        Options o;
        o.route = route;
        run(o);
        EXPECT_FALSE(g_exited);
        EXPECT_EQ(g_status, 0);
        EXPECT_EQ(scene_callees(), (std::vector<std::string>{fn(0x0000, 0x0000), "exit"}));
        ASSERT_GE(g_scene_calls.size(), 2u);
        EXPECT_EQ(g_scene_calls[1].args[0], 0);
    }
}

// The start-up: the music word is 1 before the scene set-up, SI is 1 and the
// path tables stand in main's frame.
TEST_F(EpilMain, StartUp) {
    run({});
    EXPECT_EQ(g_flag_at_setup, 1);
    EXPECT_EQ(g_si_at_setup, 1);
    EXPECT_EQ(g_frame[0], 120);
    EXPECT_EQ(g_frame[1], 12);
    EXPECT_EQ(g_frame[2], 0xFFFD);
}

// Eleven shots, each opened with its bank, screen clear and copy and palette,
// each releasing the count of its bank; return offsets are distinct per call
// site and lie inside main.
TEST_F(EpilMain, ShotOpeningsAndReleases) {
    run({});
    const std::vector<Shot> v = shots();
    ASSERT_EQ(v.size(), 11u);
    const int releases[11] = {5, 2, 6, 3, 6, 2, 1, 4, 4, 4, 6};
    const uint16_t names[11][2] = {{0x133A, 0x133E}, {0x1348, 0x134C}, {0x1353, 0x1357}, {0x1362, 0x1365},
                                   {0x136C, 0x1370}, {0x1378, 0x137C}, {0x138C, 0x138F}, {0x1398, 0x139C},
                                   {0x13A8, 0x13AC}, {0x13B6, 0x13BB}, {0x13DA, 0x13DF}};
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i + 1);
        const std::vector<SceneEnvCall> &k = v[i].calls;
        ASSERT_GE(k.size(), 5u);
        EXPECT_EQ(k[0].args[0], names[i][0]);
        EXPECT_EQ(k[0].args[2], 0x0004);
        EXPECT_EQ(k[0].args[3], FAR);
        EXPECT_EQ(k[1].callee, "_fmemset");
        EXPECT_EQ(k[1].args[0], 0);
        EXPECT_EQ(k[1].args[1], 0x7000);
        EXPECT_EQ(k[1].args[3], 64000);
        EXPECT_EQ(k[2].callee, "_fmemcpy");
        EXPECT_EQ(k[2].args[1], 0xA000);
        EXPECT_EQ(k[3].callee, fn(0x0638, 0x063A));
        EXPECT_EQ(k[3].args[0], names[i][1]);
        EXPECT_EQ(k[3].args[2], palette_off(i < 7 ? K_PALETTE : i == 7 ? K_PALETTE_8 : K_PALETTE_9));
        EXPECT_EQ(k[3].args[3], FAR);
        int released = 0;
        for (const SceneEnvCall &r : k) {
            if (r.callee != fn(0x02B5, 0x0712)) continue;
            ++released;
            EXPECT_EQ(r.args[0], 0x0004);
            EXPECT_EQ(r.args[1], FAR);
            EXPECT_EQ(r.args[2], releases[i]);
        }
        EXPECT_EQ(released, 1);
    }
    // One return offset per call site: a site calls one routine only.
    std::map<uint16_t, std::string> site;
    for (const SceneEnvCall &k : g_scene_calls) {
        ASSERT_EQ(k.ret_seg, rt_seg(0x0000));
        EXPECT_GT(k.ret_off, 0x0261);
        EXPECT_LT(k.ret_off, 0x244E);
        auto [it, fresh] = site.emplace(k.ret_off, k.callee);
        if (!fresh) {
            EXPECT_EQ(it->second, k.callee) << std::hex << k.ret_off;
        }
    }
}

// Shots 1, 2, 6 and 9: their show calls in order; the waits of the closes.
TEST_F(EpilMain, PictureShots) {
    run({});
    const std::vector<Shot> v = shots();
    ASSERT_EQ(v.size(), 11u);
    expect_shows(only(v[0].draws, "show"), {{80, 12, 0, 7}, {80, 12, 0, 0}, {128, 21, 1, 7}, {80, 12, 0, 0},
                                            {128, 18, 2, 7}, {80, 12, 0, 0}, {129, 22, 3, 12}, {80, 12, 0, 0},
                                            {114, 18, 4, 7}});
    std::vector<Xyft> two;
    for (int i = 0; i < 22; ++i) two.push_back({80, 12, i % 2, 2});
    expect_shows(only(v[1].draws, "show"), two);
    std::vector<Xyft> six;
    for (int di = 0; di < 42; ++di) {
        six.push_back({80, 12, 0, 0});
        six.push_back({107 - di, 72 + di, 1, 3});
    }
    expect_shows(only(v[5].draws, "show"), six);
    ASSERT_GE(only(v[5].draws, "show").size(), 2u);
    EXPECT_EQ(only(v[5].draws, "show")[1].left, 80);
    EXPECT_EQ(only(v[5].draws, "show")[1].bottom_1386, 112);
    const int shot9_x[20] = {120, 119, 118, 119, 120, 121, 120, 121, 122, 121,
                             120, 120, 119, 118, 117, 118, 119, 120, 120, 120};
    const int shot9_y[20] = {47, 46, 45, 44, 43, 44, 45, 46, 45, 44, 45, 46, 45, 46, 46, 45, 46, 46, 46, 46};
    std::vector<Xyft> nine;
    for (int di = 0; di < 20; ++di) {
        nine.push_back({80, 12, 0, 0});
        nine.push_back({shot9_x[di], shot9_y[di], 1, 4});
    }
    for (Xyft s : {Xyft{80, 12, 0, 0}, {130, 47, 2, 6}, {80, 12, 0, 0}, {140, 47, 3, 6}, {80, 12, 0, 18}})
        nine.push_back(s);
    expect_shows(only(v[8].draws, "show"), nine);
    // Close waits: 15, 15, none, 20, 15, 5, none, 20, none, none.
    const int waits[10] = {15, 15, 0, 20, 15, 5, 0, 20, 0, 0};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i + 1);
        const std::vector<SceneEnvCall> &k = v[i].calls;
        ASSERT_GE(k.size(), 2u);
        const SceneEnvCall &before = k[k.size() - 2];
        if (waits[i]) {
            EXPECT_EQ(before.callee, fn(0x0000, 0x0059));
            EXPECT_EQ(before.args[0], waits[i]);
        } else {
            EXPECT_NE(before.callee, fn(0x0000, 0x0059));
        }
    }
    // Shot 6 starts the song with the song pointer, after its opening.
    ASSERT_GE(v[5].calls.size(), 5u);
    EXPECT_EQ(v[5].calls[4].callee, fn(0x0EE8, 0x001E));
    EXPECT_EQ(v[5].calls[4].args[0], song_off(K_SONG_6));
    EXPECT_EQ(v[5].calls[4].args[1], song_seg(K_SONG_6));
}

// Shot 3: five shows per pass along shot3_dx and shot3_dy with the
// constants that DI mod 4 selects, clipped at row 112.
TEST_F(EpilMain, Shot3Path) {
    run({});
    ASSERT_GE(shots().size(), 3u);
    const std::vector<Draw> s = only(shots()[2].draws, "show");
    ASSERT_EQ(s.size(), 100u);
    struct Case {
        int di;
        std::vector<Xyft> shows;
    };
    for (const Case &k : {Case{0, {{80, 12, 0, 0}, {92, 62, 1, 0}, {152, 93, 2, 0}, {148, 94, 4, 0}, {150, 97, 2, 7}}},
                          Case{5, {{80, 12, 0, 0}, {94, 61, 1, 0}, {156, 91, 2, 0}, {156, 90, 2, 0}, {151, 97, 3, 7}}},
                          Case{19, {{80, 12, 0, 0}, {89, 61, 1, 0}, {153, 89, 4, 0}, {147, 90, 3, 0}, {148, 95, 2, 7}}},
                          Case{16, {{80, 12, 0, 0}, {92, 62, 1, 0}, {152, 93, 2, 0}, {148, 94, 4, 0}, {150, 97, 2, 7}}}}) {
        SCOPED_TRACE(k.di);
        expect_shows(std::vector<Draw>(s.begin() + 5 * k.di, s.begin() + 5 * k.di + 5), k.shows);
    }
    for (const Draw &d : s) EXPECT_EQ(d.bottom_1360, 112);
}

// The typing shots: per pass the text box fill and the lines of the page
// with their counts, the colour 1, the frames of the animation.
TEST_F(EpilMain, TypingShots) {
    run({});
    const std::vector<Shot> v = shots();
    ASSERT_GE(v.size(), 8u);
    struct Line {
        int y, entry, count;
    };
    struct Shape {
        int shot, passes;
        int (*lines)(int di, Line out[3]);
    };
    const Shape shapes[] = {
        {4, 100, [](int di, Line o[3]) {
             o[0] = {140, 0, di / 2}, o[1] = {160, 1, di / 2 - 8}, o[2] = {180, 2, di / 2 - 28};
             return 3;
         }},
        {5, 535, [](int di, Line o[3]) {
             if (di < 110) return o[0] = {140, 3, di / 4}, o[1] = {160, 4, di / 4 - 7}, o[2] = {180, 5, di / 4 - 17}, 3;
             const int q = di / 2;
             if (di < 240) return o[0] = {140, 6, q - 55}, o[1] = {160, 7, q - 75}, o[2] = {180, 8, q - 90}, 3;
             if (di < 330) return o[0] = {140, 9, q - 120}, o[1] = {160, 10, q - 140}, 2;
             if (di < 380) return o[0] = {140, 11, q - 165}, o[1] = {160, 12, q - 174}, 2;
             return o[0] = {140, 13, q - 190}, o[1] = {160, 14, q - 210}, o[2] = {180, 15, q - 235}, 3;
         }},
        {7, 185, [](int di, Line o[3]) {
             const int q = di / 2;
             if (di < 120) return o[0] = {140, 16, q}, o[1] = {160, 17, q - 17}, o[2] = {180, 18, q - 34}, 3;
             return o[0] = {140, 19, q - 60}, o[1] = {160, 20, q - 75}, 2;
         }},
        {8, 188, [](int di, Line o[3]) {
             const int q = di / 2;
             if (di < 110) return o[0] = {140, 21, q}, o[1] = {160, 22, q - 8}, o[2] = {180, 23, q - 28}, 3;
             return o[0] = {140, 24, q - 55}, o[1] = {160, 25, q - 70}, 2;
         }},
    };
    for (const Shape &sh : shapes) {
        SCOPED_TRACE(sh.shot);
        const std::vector<Draw> &d = v[sh.shot - 1].draws;
        std::vector<Draw> fills = only(d, "fill"), prints = only(d, "print");
        ASSERT_EQ((int)fills.size(), sh.passes);
        for (const Draw &f : fills) {
            EXPECT_EQ(std::vector<uint16_t>(f.args, f.args + 5), (std::vector<uint16_t>{0, 130, 320, 70, 0}));
        }
        size_t at = 0;
        for (int di = 0; di < sh.passes; ++di) {
            Line want[3];
            const int n = sh.lines(di, want);
            for (int i = 0; i < n; ++i, ++at) {
                SCOPED_TRACE(di);
                ASSERT_LT(at, prints.size());
                const Draw &p = prints[at];
                EXPECT_EQ(p.args[0], 0);
                EXPECT_EQ(p.args[1], want[i].y);
                EXPECT_EQ(p.args[2], 1);
                EXPECT_EQ(p.args[3], 0x4000 + 0x10 * want[i].entry);
                EXPECT_EQ(p.args[4], FAR);
                EXPECT_EQ((int16_t)p.args[5], want[i].count);
                if (sh.shot == 4) {
                    EXPECT_EQ(p.bottom_1360, 199);
                }
                if (sh.shot >= 7) {
                    EXPECT_EQ(p.top_132e, 140);
                    EXPECT_EQ(p.bottom_1386, 199);
                }
            }
        }
        EXPECT_EQ(at, prints.size());
        EXPECT_EQ(count(v[sh.shot - 1].calls, "_fmemcpy"), sh.passes + 1);
    }
    // Shot 4's frames on every fourth pass: picture, frame 1, frame 2, ...
    std::vector<Xyft> four;
    for (int di = 0; di < 100; di += 4) {
        const Xyft cycle[3] = {{80, 12, 0, 0}, {145, 83, 1, 0}, {147, 83, 2, 0}};
        four.push_back(cycle[(di / 4) % 3]);
    }
    expect_shows(only(v[3].draws, "show"), four);
    // Shot 5: the picture first, three holds in pass 110, the alternating frames.
    const std::vector<Draw> five = only(v[4].draws, "show");
    std::vector<Xyft> want5 = {{80, 12, 0, 1}};
    for (int di = 0; di < 535; ++di) {
        if (di == 110)
            for (int f = 1; f <= 3; ++f) want5.push_back({115, 12, f, 15});
        if (di % 15) continue;
        if (di < 110) {
            want5.push_back(di % 2 ? Xyft{80, 12, 0, 0} : Xyft{126, 48, 4, 0});
        } else {
            want5.push_back(di % 2 ? Xyft{115, 12, 3, 0} : Xyft{128, 54, 5, 0});
        }
    }
    expect_shows(five, want5);
    // Shot 8: every sixth pass one step of picture, items 1, 2, 3.
    std::vector<Xyft> eight;
    for (int di = 0; di < 188; di += 6) {
        const Xyft cycle[4] = {{80, 12, 0, 0}, {134, 67, 1, 0}, {134, 53, 2, 0}, {148, 73, 3, 0}};
        eight.push_back(cycle[(di / 6) % 4]);
    }
    expect_shows(only(v[7].draws, "show"), eight);
}

// Shot 10: five loops, 112 passes, frame 2 along its path, clip 80 to 239.
TEST_F(EpilMain, Shot10) {
    run({});
    ASSERT_GE(shots().size(), 10u);
    const std::vector<Draw> s = only(shots()[9].draws, "show");
    std::vector<Xyft> want;
    int step = 0;
    for (int di = 0; di < 30; ++di, ++step) {
        want.push_back({80, 12, 0, 0});
        want.push_back({165 - step / 3, 16, 1, 2});
    }
    const int bounds[4] = {20, 10, 10, 42};
    for (int loop = 0; loop < 4; ++loop) {
        for (int di = 0; di < bounds[loop]; ++di, ++step) {
            want.push_back({80, 12, 0, 0});
            want.push_back({165 - step / 3, 16, 1, 0});
            const Xyft two[4] = {{239 - 5 * di, 22 + di, 2, 0},
                                 {141 - 3 * di, 42 + di / 2, 2, 0},
                                 {112 - 2 * di, di ? 46 : 47, 2, 0},
                                 {92 - 2 * di, 46, 2, 0}};
            want.push_back(two[loop]);
            want.push_back({80, 46, 3, 2});
        }
    }
    EXPECT_EQ(step, 112);
    expect_shows(s, want);
    for (const Draw &d : s) {
        EXPECT_EQ(d.left, 80);
        EXPECT_EQ(d.right, 239);
    }
}

// The sound restart: the song-end wait, the ten-tick pause, the shutdown,
// the second song read over the first 13537 bytes and descrambled, the
// set-up with the record's bytes, the repeat byte 0; shot 11 plays it.
TEST_F(EpilMain, SoundRestart) {
    run({});
    EXPECT_EQ(g_playing_at_restart_fopen, 0);  // the wait ended with the song
    const std::vector<Shot> v = shots();
    ASSERT_GE(v.size(), 11u);
    const std::vector<SceneEnvCall> &ten = v[9].calls;
    ASSERT_GE(ten.size(), 7u);
    std::vector<std::string> tail;
    for (size_t i = ten.size() - 7; i < ten.size(); ++i) tail.push_back(ten[i].callee);
    EXPECT_EQ(tail, (std::vector<std::string>{fn(0x02B5, 0x0712), fn(0x0000, 0x0059), fn(0x0EE8, 0x00A6), "fopen",
                                              "fread", "fclose", fn(0x0EE8, 0x1476)}));
    EXPECT_EQ(ten[ten.size() - 6].args[0], 10);
    EXPECT_EQ(ten[ten.size() - 3].args[0], song_off(K_SONG_RESTART));
    EXPECT_EQ(ten[ten.size() - 3].args[1], song_seg(K_SONG_RESTART));
    EXPECT_EQ(ten[ten.size() - 3].args[2], SONG2_BYTES);
    EXPECT_EQ(ten[ten.size() - 1].args[0], 2);
    EXPECT_EQ(ten[ten.size() - 1].args[1], 1);
    EXPECT_EQ(at8(K_REPEAT, 0x0032), 0);
    const std::string song = second_song();
    bool plain = true;
    for (int i = 0; i < SONG2_BYTES; ++i) plain &= mem_rd8(SONG_SEG, (uint16_t)i) == (uint8_t)(song[i] ^ KEY);
    EXPECT_TRUE(plain);
    for (int i = SONG2_BYTES; i < 24661; i += 97) EXPECT_EQ(mem_rd8(SONG_SEG, (uint16_t)i), FIRST_SONG_BYTE);
    EXPECT_EQ(count(v[10].calls, fn(0x0EE8, 0x001E)), 1);
}

// Music off: only the pause; no shutdown, no file, no set-up, no song in
// shot 11, no wait at the end.
TEST_F(EpilMain, MusicOff) {
    Options o;
    o.music = false;
    run(o);
    EXPECT_TRUE(g_exited);
    for (const char *callee : {"fopen", "fread", "fclose"}) EXPECT_EQ(count(g_scene_calls, callee), 0) << callee;
    for (uint16_t off : {0x001E, 0x00A6, 0x1476}) EXPECT_EQ(count(g_scene_calls, fn(0x0EE8, off)), 0);
    const std::vector<Shot> v = shots();
    ASSERT_GE(v.size(), 10u);
    const std::vector<SceneEnvCall> &ten = v[9].calls;
    ASSERT_FALSE(ten.empty());
    EXPECT_EQ(ten.back().callee, fn(0x0000, 0x0059));
    EXPECT_EQ(ten.back().args[0], 10);
}

// A second song that cannot be read leaves the first one, which shot 11
// plays again; one that does not decode is not descrambled and the music
// goes off.
TEST_F(EpilMain, SecondSongUnusable) {
    for (const char *song2 : {"none", "noise"}) {
        SCOPED_TRACE(song2);
        Options o;
        o.song2 = song2;
        testing::internal::CaptureStderr();
        run(o);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(g_exited);
        const bool none = std::string(song2) == "none";
        EXPECT_EQ(mem_rd8(SONG_SEG, 0), none ? FIRST_SONG_BYTE : 'x');
        EXPECT_EQ(mem_rd8(SONG_SEG, 13536), none ? FIRST_SONG_BYTE : 'x');
        EXPECT_EQ(count(g_scene_calls, fn(0x0EE8, 0x1476)), none ? 1 : 0);
        ASSERT_GE(shots().size(), 11u);
        EXPECT_EQ(count(shots()[10].calls, fn(0x0EE8, 0x001E)), none ? 1 : 0);
        EXPECT_EQ(at16(K_FLAG_6, 0x04D2), none ? 1 : 0);
        EXPECT_NE(err.find(none ? "cannot be read" : "does not decode"), std::string::npos) << err;
        // The first song's bytes stay the player's to read: the song that
        // did not open loaded none over them.
        if (none) {
            EXPECT_EQ(song_bytes_left(song_seg(K_SONG_RESTART), song_off(K_SONG_RESTART)), 24661u);
        }
    }
}

// A song still playing at the sound restart and at the closing: both waits
// last until it ends.
TEST_F(EpilMain, SongEndWaitsLastUntilTheSongEnds) {
    Options o;
    o.song_polls = 50000;  // far more polls than the shots before the restart make
    run(o);
    EXPECT_TRUE(g_exited);
    EXPECT_EQ(g_playing_at_restart_fopen, 0);
    EXPECT_EQ(g_playing_at_exit, 0);
    EXPECT_GT(g_polls, 2 * 50000);
}

// The tick waits and the waits for a song's end only read their flags, so
// each reaches the poll at its next pass although the countdown never runs
// out by itself: the ending plays through with the same draws as when every
// poll point polls, and both song waits last until the song ends. With the
// plain countdown each poll would cost 2^31 passes (the child's time bound
// ends it).
TEST_F(EpilMain, TheWaitsReachEachPollAtTheirNextPass) {
    auto outcome = [](bool only_waiting) {
        Options o;
        o.song_polls = 40;
        o.only_waiting = only_waiting;
        run(o);
        std::string draws;
        for (const Draw &d : g_draws) {
            draws += " " + d.callee;
            for (uint16_t a : d.args) draws += "," + std::to_string(a);
        }
        return "exited " + std::to_string(g_exited) + ", playing at the restart " +
               std::to_string(g_playing_at_restart_fopen) + " and at the exit " + std::to_string(g_playing_at_exit) +
               ", " + std::to_string(g_draws.size()) + " draws:" + draws;
    };
    const std::string every_point = outcome(false);
    EXPECT_EQ(every_point.rfind("exited 1, playing at the restart 0 and at the exit 0, ", 0), 0u) << every_point;
    EXPECT_EQ(run_bounded_text([&] { return outcome(true); }), every_point);
}

// A song that never ends: both waits end at the 10-minute bound.
TEST_F(EpilMain, SongWaitsAreBounded) {
    Options o;
    o.song_polls = -1;
    o.clock_step = 1000000;
    testing::internal::CaptureStderr();
    run(o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_exited);
    const std::string line = "do2: the ending: the song has not ended after 10 minutes; going on as if it had\n";
    EXPECT_EQ(err, line + line);
}

// Shot 11 and the closing: the variant show, the rise and the descent with
// their bottom edges, the song start, the overlay items, the release of six,
// the song-end wait, the scene exit.
TEST_F(EpilMain, Shot11AndClosing) {
    run({});
    const std::vector<Shot> v = shots();
    ASSERT_GE(v.size(), 11u);
    const Shot &s = v[10];
    const std::vector<Draw> kept = only(s.draws, "show_kept");
    ASSERT_EQ(kept.size(), 3u + 3 * 13 + 3 * 13);
    expect_shows(std::vector<Draw>(kept.begin(), kept.begin() + 3), {{80, 12, 0, 0}, {179, 19, 1, 0}, {141, 89, 2, 20}});
    for (int i = 0; i < 3; ++i) {  // under the window the shot set before its first show
        EXPECT_EQ(kept[i].top_13e8, 0);
        EXPECT_EQ(kept[i].right, 239);
        EXPECT_EQ(kept[i].bottom_13ea, 112);
    }
    for (int di = 0; di < 13; ++di) {
        SCOPED_TRACE(di);
        std::vector<Draw> pass(kept.begin() + 3 + 3 * di, kept.begin() + 6 + 3 * di);
        expect_shows(pass, {{80, 12 - di, 0, 0}, {179, 19 - di, 1, 0}, {141, 89 - di, 2, 4}});
        for (const Draw &d : pass) {
            EXPECT_EQ(d.bottom_13ea, 112 - di);
            EXPECT_EQ(d.top_13e8, 0);
            EXPECT_EQ(d.left, 80);
            EXPECT_EQ(d.right, 239);
        }
    }
    for (int n = 0; n < 13; ++n) {
        const int di = 12 - n;
        SCOPED_TRACE(di);
        std::vector<Draw> pass(kept.begin() + 42 + 3 * n, kept.begin() + 45 + 3 * n);
        expect_shows(pass, {{80, 12 - di, 0, 0}, {179, 19 - di, 1, 0}, {141, 89 - di, 2, 4}});
        for (const Draw &d : pass) EXPECT_EQ(d.bottom_13ea, 112 - di);
    }
    // The closing lines: 13 pairs at (81, 128) and (81, 145), clip 0 to 199.
    const std::vector<Draw> render = only(s.draws, "render");
    ASSERT_EQ(render.size(), 1513u * 6 + 26);
    for (size_t i = 1513 * 6; i < render.size(); ++i) {
        const Draw &d = render[i];
        const bool first = (i - 1513 * 6) % 2 == 0;
        EXPECT_EQ(d.args[0], 81);
        EXPECT_EQ(d.args[1], first ? 128 : 145);
        EXPECT_EQ(d.args[2], first ? 100 + 91 : 100 + 92);
        EXPECT_EQ(d.args[3], first ? 0x5000 + 91 : 0x5000 + 92);
        EXPECT_EQ(d.top_13e8, 0);
        EXPECT_EQ(d.bottom_13ea, 199);
    }
    // The last animation: nine steps of 10 ticks along shot11_x and shot11_y.
    const std::vector<Draw> shows = only(s.draws, "show");
    const int x[9] = {179, 176, 173, 170, 167, 165, 163, 161, 159}, y[9] = {19, 18, 17, 16, 15, 14, 13, 12, 12};
    std::vector<Xyft> want;
    for (int di = 0; di < 9; ++di) {
        want.push_back({80, 12, 0, 0});
        if (di >= 4) want.push_back({162, 35, di >= 6 ? 3 : di == 5 ? 4 : 5, 0});
        want.push_back({x[di], y[di], 1, 0});
        want.push_back({141, 89, 2, 1});
    }
    expect_shows(shows, want);
    std::vector<std::string> tail;
    for (size_t i = s.calls.size() - 3; i < s.calls.size(); ++i) tail.push_back(s.calls[i].callee);
    EXPECT_EQ(tail, (std::vector<std::string>{fn(0x0000, 0x0059), fn(0x02B5, 0x0712), fn(0x0000, 0x2568)}));
    EXPECT_EQ(at8(K_PLAYING_END, 0x0027), 0);  // the song had ended
    EXPECT_EQ(count(s.calls, fn(0x0EE8, 0x001E)), 1);
    for (const SceneEnvCall &k : s.calls) {
        if (k.callee != fn(0x0EE8, 0x001E)) continue;
        EXPECT_EQ(k.args[0], song_off(K_SONG_11));
        EXPECT_EQ(k.args[1], song_seg(K_SONG_11));
    }
    ASSERT_GE(s.calls.size(), 5u);
    EXPECT_EQ(s.calls[4].callee, fn(0x0000, 0x0142));
}

// The staff roll: per step the fill of rows 100 to 199, six lines at
// y = 110 + 17k - SI with the colour and text of entry DI + k, x 0 for a
// window top of 69 to 79, the screen copy and one tick; clip 110 to 190.
TEST_F(EpilMain, StaffRoll) {
    run({});
    const std::vector<Shot> v = shots();
    ASSERT_GE(v.size(), 11u);
    const Shot &s = v[10];
    const std::vector<Draw> render = only(s.draws, "render");
    ASSERT_GE(render.size(), 1513u * 6);
    std::vector<Draw> fills = only(s.draws, "fill");
    ASSERT_EQ(fills.size(), 1513u);
    for (const Draw &f : fills) {
        EXPECT_EQ(std::vector<uint16_t>(f.args, f.args + 5), (std::vector<uint16_t>{0, 100, 320, 100, 0}));
    }
    int ones = 0;
    for (const Draw &w : only(s.draws, "wait")) ones += w.args[0] == 1;
    EXPECT_EQ(ones, 1513);
    size_t at = 0;
    for (int di = 0; di <= 88; ++di) {
        for (int si = 0; si < 17; ++si) {
            for (int n = 0; n < 6; ++n, ++at) {
                const Draw &d = render[at];
                const int entry = di + n;
                if (d.args[0] != (di >= 69 && di <= 79 ? 0 : 81) || d.args[1] != 110 + 17 * n - si ||
                    d.args[2] != 100 + entry || d.args[3] != 0x5000 + entry || d.args[4] != FAR || d.top_13e8 != 110 ||
                    d.bottom_13ea != 190 || d.text_colour != 1) {
                    ADD_FAILURE() << "DI " << di << " SI " << si << " k " << n;
                    return;
                }
            }
        }
    }
}

// Each step reads the music flag through its own word: shot 6's song and the
// sound restart through 1388h, shot 11's song through 13ECh, the closing's
// song-end wait through 13F2h. A flag behind one word alone steers only its
// steps.
TEST_F(EpilMain, EachMusicFlagWordSteersItsOwnSteps) {
    struct Case {
        const char *what;
        int flags[3];
        int shot6_plays, restarts, shot11_plays;
        bool closing_waits;
    };
    const Case cases[] = {{"shot 6 and the restart", {1, 0, 0}, 1, 1, 0, false},
                          {"shot 11", {0, 1, 0}, 0, 0, 1, false},
                          {"shot 11 and the closing", {0, 1, 1}, 0, 0, 1, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Options o;
        o.song_polls = 50000;  // a song outlasts the shots after its start
        for (int i = 0; i < 3; ++i) o.flags[i] = k.flags[i];
        run(o);
        EXPECT_TRUE(g_exited);
        const std::vector<Shot> v = shots();
        ASSERT_EQ(v.size(), 11u);
        EXPECT_EQ(count(v[5].calls, fn(0x0EE8, 0x001E)), k.shot6_plays);
        EXPECT_EQ(count(g_scene_calls, fn(0x0EE8, 0x00A6)), k.restarts);
        EXPECT_EQ(count(v[10].calls, fn(0x0EE8, 0x001E)), k.shot11_plays);
        EXPECT_EQ(g_playing_at_exit, k.closing_waits || !k.shot11_plays ? 0 : 1);
    }
}

// After a whole run every variable main writes changed only behind the words
// that name it: the decoys behind the other words are as they were.
TEST_F(EpilMain, WritesLandOnlyBehindTheirWords) {
    run({});
    ASSERT_TRUE(g_exited);
    struct Var {
        uint16_t off;
        bool byte;
        std::initializer_list<int> owners;
        uint16_t decoy;
    };
    const Var vars[] = {
        {0x031A, true, {K_TICK, K_TICK_7, K_TICK_8}, DECOY_TICK},
        {0x0014, false, {K_LEFT, K_STREAM}, 0},
        {0x0016, false, {K_RIGHT, K_STREAM}, 0},
        {0x0018, false, {K_TOP, K_TOP_11}, DECOY_EDGE},
        {0x001A, false, {K_BOTTOM_3, K_BOTTOM_6, K_BOTTOM_11}, DECOY_EDGE},
        {0x051A, false, {K_COLOUR, K_ROLL_COLOUR}, DECOY_COLOUR},
        {0x04D2, false, {K_FLAG_START, K_FLAG_6, K_FLAG_11, K_FLAG_END}, 0},
        {0x0032, true, {K_REPEAT}, DECOY_REPEAT},
        {0x0027, true, {K_PLAYING_RESTART, K_PLAYING_END}, 0},
    };
    for (const Var &x : vars) {
        for (int w = 0; w < WORDS; ++w) {
            if (wp_owns(w, x.owners)) continue;
            EXPECT_EQ(x.byte ? at8(w, x.off) : at16(w, x.off), x.decoy)
                << std::hex << "offset " << x.off << " behind word " << kWordAt[w];
        }
    }
    EXPECT_EQ(at16(K_ROLL_COLOUR, 0x051A), 1);
    EXPECT_NE(at16(K_STREAM, 0x0014) | at16(K_STREAM, 0x0016), 0);  // the stream fopen gave
}

}  // namespace
