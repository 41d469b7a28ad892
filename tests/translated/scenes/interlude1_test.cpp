// The first interlude's main with recording fakes at everything it calls
// but the C library's _fmemset and _fmemcpy; the poll stands in for the
// tick handler (clearing the tick flag), the voice driver (ending a clip
// after a few polls) and the music player (ending the song after the fade).
#include "tests/translated/scenes/scene_env.h"

namespace {

constexpr uint16_t FAR = GH_LOAD_SEG + 0x0EC8;  // the program's far data
constexpr uint16_t LIB = 0x6800;                // the drawing library's variables
constexpr uint16_t BUFFER = 0x7000;
constexpr uint16_t TABLE = 0x0300;              // picture items in FAR
constexpr uint16_t DATA = 0x0400;               // the data bank's table in FAR

int g_clip_left, g_song_left;
bool g_fading;

void script_poll(CpuContext *c) {
    mem_wr8(c->DS, 0x0076, 0);
    if (g_clip_left > 0 && --g_clip_left == 0) mem_wr16(c->DS, 0x06B8, 0);
    if (g_fading && g_song_left > 0 && --g_song_left == 0) mem_wr8(FAR, 0x0027, 0);
}

int g_clip_polls;
void clip_fake(CpuContext *c) {
    if (g_clip_polls) {
        mem_wr16(c->DS, 0x06B8, 1);
        g_clip_left = g_clip_polls;
    }
}
void play_fake(CpuContext *) { mem_wr8(FAR, 0x0027, 1); }
void fade_fake(CpuContext *) { g_fading = true; }

struct Draw {
    std::string what;
    int item, x, y;
    uint16_t clip_top;
};
std::vector<Draw> g_draws;
void sprite_fake(CpuContext *c, const char *what) {
    const uint16_t x = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), y = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    g_draws.push_back({what, (off - TABLE) / 10, (int16_t)x, (int16_t)y, mem_rd16(LIB, 0x001A)});
}
void centred_fake(CpuContext *c) { sprite_fake(c, "centred"); }
void corner_fake(CpuContext *c) { sprite_fake(c, "corner"); }
void opaque_fake(CpuContext *c) { sprite_fake(c, "opaque"); }
void text_fake(CpuContext *c) {
    const uint16_t y = mem_rd16(c->SS, (uint16_t)(c->SP + 6)), colour = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 10)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 12));
    g_draws.push_back({scene_str(seg, off), colour, (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4)), (int16_t)y,
                       mem_rd16(LIB, 0x001A)});
}

std::string fn(uint16_t seg, uint16_t off) { return gh_function_name("vis1", seg, off); }

void run(bool plain_song, int clip_polls) {
    CpuContext c;
    scene_machine(&c, "vis1");
    for (auto f : {std::pair<uint16_t, uint16_t>{0x0000, 0x05A7}, {0x0000, 0x080D}, {0x0D3B, 0x14F0}, {0x0175, 0x2368},
                   {0x0156, 0x0189}, {0x0000, 0x07AB}})
        gh_fake(f.first, f.second, "callee", GH_RET_FAR);
    gh_fake(0x0D3B, 0x001E, "play", GH_RET_FAR, 0, -1, play_fake);
    gh_fake(0x0D3B, 0x1848, "clip", GH_RET_FAR, 0, -1, clip_fake);
    gh_fake(0x0D3B, 0x187E, "fade", GH_RET_FAR, 0, -1, fade_fake);
    gh_fake(0x052B, 0x003D, "centred", GH_RET_FAR, 0, -1, centred_fake);
    gh_fake(0x052B, 0x01D9, "corner", GH_RET_FAR, 0, -1, corner_fake);
    gh_fake(0x052B, 0x0370, "opaque", GH_RET_FAR, 0, -1, opaque_fake);
    gh_fake(0x0175, 0x00B0, "text", GH_RET_FAR, 0, -1, text_fake);
    scene_register(&c, "vis1");
    for (uint16_t w : {0x0B70, 0x0B72, 0x0B76, 0x0B7E, 0x0B82, 0x0B86, 0x0B7A, 0x0B80, 0x0B84, 0x0B88, 0x0B8A})
        mem_wr16(c.DS, w, FAR);
    mem_wr16(c.DS, 0x0B74, LIB);
    mem_wr16(c.DS, 0x0B78, LIB);
    mem_wr16(c.DS, 0x0B7C, c.DS);
    mem_wr16(LIB, 0x000C, 0);
    mem_wr16(LIB, 0x000E, BUFFER);
    mem_wr16(FAR, 0x0004, TABLE);
    mem_wr16(FAR, 0x0006, FAR);
    mem_wr16(FAR, (uint16_t)(TABLE + 10), 101);  // item 1: 101 x 50
    mem_wr16(FAR, (uint16_t)(TABLE + 12), 50);
    mem_wr16(FAR, 0x093A, DATA);
    mem_wr16(FAR, 0x093C, FAR);
    mem_wr16(FAR, DATA, 0x1234);
    mem_wr16(FAR, (uint16_t)(DATA + 2), 0x5678);
    for (int i = 0; i < 10; ++i) {
        scene_put_str(FAR, (uint16_t)(0x0A00 + 0x40 * i), (std::string("line ") + (char)('0' + i)).c_str());
        mem_wr16(c.DS, (uint16_t)(0x0042 + 4 * i), (uint16_t)(0x0A00 + 0x40 * i));
        mem_wr16(c.DS, (uint16_t)(0x0044 + 4 * i), FAR);
    }
    scene_put_str(FAR, 0x04BA, plain_song ? "MThd" : "XXXX");
    mem_wr8(FAR, 0x0032, 0x77);
    mem_wr8(c.DS, 0x0076, 0);
    mem_wr16(LIB, 0x001A, 0);
    g_draws.clear();
    g_clip_polls = clip_polls;
    g_clip_left = 0;
    g_song_left = 5;
    g_fading = false;
    gh_poll_every_point();
    g_gh_poll_action = script_poll;
    gh_far_call_c(&c, 0x0000, 0x0000, {1, 0, 0});
}

int count(const std::string &callee) {
    int n = 0;
    for (const SceneEnvCall &k : g_scene_calls) n += k.callee == callee;
    return n;
}

// The four shots: 120, 160, 110 and 10 frames; the lines in their colour
// from x 0 with the clip top at 140; item 2 left out when the frame
// counter is a multiple of 4, item 4 when it is one of 6; item 1 centred
// and standing on row 130; item 5 moving down from row 20; the song set
// looping and played, faded out and waited for; the chain at the end.
TEST(Interlude1Main, TheFourShots) {
    TestPlace place;
    run(true, 0);
    EXPECT_EQ(count("_fmemcpy"), 120 + 160 + 110 + 10);
    EXPECT_EQ(count("_fmemset"), 1 + 160 + 110 + 10);
    EXPECT_EQ(count(fn(0x0175, 0x2368)), 120);
    int opaque2 = 0, opaque4 = 0, lines = 0;
    std::vector<int> item5_y;
    for (const Draw &d : g_draws) {
        if (d.what == "opaque" && d.item == 2) {
            ++opaque2;
            EXPECT_EQ(d.x, 184);
            EXPECT_EQ(d.y, 125);
        }
        if (d.what == "opaque" && d.item == 4) ++opaque4;
        if (d.what == "corner" && d.item == 1) {
            EXPECT_EQ(d.x, 110);
            EXPECT_EQ(d.y, 80);
            EXPECT_EQ(d.clip_top, 0);
        }
        if (d.what == "corner" && d.item == 5) {
            item5_y.push_back(d.y);
            EXPECT_EQ(d.clip_top, 30);
        }
        if (d.what.rfind("line ", 0) == 0) {
            ++lines;
            EXPECT_EQ(d.x, 0);
            EXPECT_EQ(d.item, 1);  // the colour word
            EXPECT_EQ(d.clip_top, 140);
        }
    }
    EXPECT_EQ(opaque2, 120);
    EXPECT_EQ(opaque4, 92);
    EXPECT_EQ(lines, 120 * 3 + 160 * 5 + 110 * 2);
    EXPECT_EQ(item5_y, (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(g_draws.front().what, "centred");
    EXPECT_EQ(g_draws.front().x, 160);
    EXPECT_EQ(g_draws.front().y, 80);
    EXPECT_EQ(mem_rd8(FAR, 0x0032), 1);
    EXPECT_EQ(count(fn(0x0D3B, 0x001E)), 1);
    EXPECT_EQ(mem_rd8(FAR, 0x0027), 0);
    EXPECT_EQ(g_scene_calls.back().callee, fn(0x0000, 0x07AB));
    EXPECT_EQ(g_scene_calls.back().ret_off, 0x05A1);
    // The first lines of shot 1 start at row 200, the last of shot 3 at 91.
    for (const Draw &d : g_draws)
        if (d.what == "line 0") {
            EXPECT_EQ(d.y, 200);
            break;
        }
    for (auto it = g_draws.rbegin(); it != g_draws.rend(); ++it)
        if (it->what == "line 8") {
            EXPECT_EQ(it->y, 91);
            break;
        }
}

// The sound clip: started after every frame while none plays, so in all
// ten frames without a voice driver and only after the first while a
// clip outlasts the shot; each time with entry 0 of the data bank.
TEST(Interlude1Main, ClipStartsWhileNonePlays) {
    TestPlace place;
    run(true, 0);
    EXPECT_EQ(count(fn(0x0D3B, 0x1848)), 10);
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(0x0D3B, 0x1848)) {
            EXPECT_EQ(k.args[0], 0x1234);
            EXPECT_EQ(k.args[1], 0x5678);
        }
    run(true, 1000);
    EXPECT_EQ(count(fn(0x0D3B, 0x1848)), 1);
}

// A song the start-up could not decode: no loop flag, no play; the fade and
// the wait pass.
TEST(Interlude1Main, SongThatDidNotDecode) {
    TestPlace place;
    run(false, 0);
    EXPECT_EQ(count(fn(0x0D3B, 0x001E)), 0);
    EXPECT_EQ(mem_rd8(FAR, 0x0032), 0x77);
    EXPECT_EQ(g_scene_calls.back().callee, fn(0x0000, 0x07AB));
}

}  // namespace
