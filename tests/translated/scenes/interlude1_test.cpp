// The first interlude's main with recording fakes at everything it calls
// but the C library's _fmemset and _fmemcpy; the poll stands in for the
// tick handler (clearing the tick flag), the voice driver (ending a clip
// after a few polls) and the music player (ending the song after the fade).
#include "tests/support/bounded_run.h"
#include "tests/translated/scenes/scene_env.h"

namespace {

constexpr uint16_t FAR = GH_LOAD_SEG + 0x0EC8;  // the program's far data: the song and the lines
constexpr uint16_t BUFFER = 0x7000;
constexpr uint16_t TABLE = 0x0300;              // picture items, in each shot's table segment
constexpr uint16_t DATA = 0x0400;               // the data bank's table

// Each DGROUP word main reaches far data through holds a paragraph of its
// own, and every other paragraph holds a decoy at each variable's offset:
// another device and voice, a loop flag of 99h, another buffer, clip top,
// picture table and data table, a colour of 9, a tick flag of 2 that no
// tick clears and a song that has ended. Each shot's picture word leads to a table
// segment of its own, and the line colour words of shots 2 and 3 hold
// colours 2 and 3, so a shot that reads through another shot's word shows.
constexpr uint16_t RECORD_P = 0x6100, LOOP_P = 0x6200, LIB = 0x6800, CLIP_P = 0x6900, TICK_P = 0x5800,
                   DATA_P = 0x5900, PLAYING_P = 0x5A00;
constexpr uint16_t ITEMS_P[4] = {0x5100, 0x5200, 0x5300, 0x5400};
constexpr uint16_t TABLE_SEG[4] = {0x4100, 0x4200, 0x4300, 0x4400};
constexpr uint16_t COLOUR_P[3] = {0x5500, 0x5600, 0x5700};
constexpr uint16_t DECOY_TABLE_SEG = 0x4500, DATA_SEG = 0x4600, DECOY_DATA_SEG = 0x4700, DECOY_BUFFER = 0x7800;
const uint16_t kParagraphs[] = {RECORD_P, LOOP_P, LIB, CLIP_P, TICK_P, DATA_P, PLAYING_P, ITEMS_P[0], ITEMS_P[1],
                                ITEMS_P[2], ITEMS_P[3], COLOUR_P[0], COLOUR_P[1], COLOUR_P[2], FAR};

int g_clip_left, g_song_left;
bool g_fading;

void script_poll(CpuContext *c) {
    mem_wr8(TICK_P, 0x0076, 0);
    if (g_clip_left > 0 && --g_clip_left == 0) mem_wr16(c->DS, 0x06B8, 0);
    if (g_fading && g_song_left > 0 && --g_song_left == 0) mem_wr8(PLAYING_P, 0x0027, 0);
}

int g_clip_polls;
void clip_fake(CpuContext *c) {
    if (g_clip_polls) {
        mem_wr16(c->DS, 0x06B8, 1);
        g_clip_left = g_clip_polls;
    }
}
void play_fake(CpuContext *) { mem_wr8(PLAYING_P, 0x0027, 1); }
void fade_fake(CpuContext *) { g_fading = true; }

struct Draw {
    std::string what;
    int item, x, y;
    uint16_t clip_top;
    uint16_t seg;  // the picture table's segment
};
std::vector<Draw> g_draws;
void sprite_fake(CpuContext *c, const char *what) {
    const uint16_t x = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), y = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 8)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 10));
    g_draws.push_back({what, (off - TABLE) / 10, (int16_t)x, (int16_t)y, mem_rd16(CLIP_P, 0x001A), seg});
}
void centred_fake(CpuContext *c) { sprite_fake(c, "centred"); }
void corner_fake(CpuContext *c) { sprite_fake(c, "corner"); }
void opaque_fake(CpuContext *c) { sprite_fake(c, "opaque"); }
void text_fake(CpuContext *c) {
    const uint16_t y = mem_rd16(c->SS, (uint16_t)(c->SP + 6)), colour = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 10)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 12));
    g_draws.push_back({scene_str(seg, off), colour, (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4)), (int16_t)y,
                       mem_rd16(CLIP_P, 0x001A), 0});
}

std::string fn(uint16_t seg, uint16_t off) { return gh_function_name("vis1", seg, off); }

// The clip top in force at each logged call, beside the scene log.
std::vector<uint16_t> g_clip_at_call;
void log_with_clip(CpuContext *c, uint16_t seg, uint16_t off, const char *name) {
    const size_t before = g_scene_calls.size();
    scene_log(c, seg, off, name);
    if (g_scene_calls.size() > before) g_clip_at_call.push_back(mem_rd16(CLIP_P, 0x001A));
}

// Every poll point polls, or with `only_waiting` only the waits reach the
// poll (gh_poll_only_waiting).
void run(bool plain_song, int clip_polls, bool only_waiting = false) {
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
    rt_call_log = log_with_clip;
    g_clip_at_call.clear();
    // The decoys: (offset, bytes, value).
    const struct {
        uint16_t off;
        int bytes;
        uint16_t value;
    } decoys[] = {
        {0x0042, 1, 5},      {0x0043, 1, 6},           {0x0032, 1, 0x99},         {0x0004, 2, TABLE},
        {0x0006, 2, DECOY_TABLE_SEG}, {0x000C, 2, 0x0010},  {0x000E, 2, DECOY_BUFFER}, {0x001A, 2, 0x0055},
        {0x0027, 1, 0},      {0x0076, 1, 2},           {0x093A, 2, DATA},         {0x093C, 2, DECOY_DATA_SEG},
        {0x0982, 2, 9},
    };
    for (uint16_t p : kParagraphs)
        for (const auto &d : decoys) {
            if (d.bytes == 1) mem_wr8(p, d.off, (uint8_t)d.value);
            else mem_wr16(p, d.off, d.value);
        }
    const std::pair<uint16_t, uint16_t> words[] = {
        {0x0B70, RECORD_P},    {0x0B72, LOOP_P},      {0x0B74, LIB},         {0x0B76, ITEMS_P[0]},
        {0x0B78, CLIP_P},      {0x0B7A, COLOUR_P[0]}, {0x0B7C, TICK_P},      {0x0B7E, ITEMS_P[1]},
        {0x0B80, COLOUR_P[1]}, {0x0B82, ITEMS_P[2]},  {0x0B84, COLOUR_P[2]}, {0x0B86, ITEMS_P[3]},
        {0x0B88, DATA_P},      {0x0B8A, PLAYING_P}};
    for (auto w : words) mem_wr16(c.DS, w.first, w.second);
    mem_wr8(RECORD_P, 0x0042, 2);  // device
    mem_wr8(RECORD_P, 0x0043, 1);  // voice
    mem_wr16(LIB, 0x000C, 0);
    mem_wr16(LIB, 0x000E, BUFFER);
    for (int i = 0; i < 4; ++i) {
        mem_wr16(ITEMS_P[i], 0x0004, TABLE);
        mem_wr16(ITEMS_P[i], 0x0006, TABLE_SEG[i]);
        // item 1: 101 x 50 in shot 2's table, which alone places it; 81 x 30 in the others
        mem_wr16(TABLE_SEG[i], (uint16_t)(TABLE + 10), i == 1 ? 101 : 81);
        mem_wr16(TABLE_SEG[i], (uint16_t)(TABLE + 12), i == 1 ? 50 : 30);
    }
    mem_wr16(DECOY_TABLE_SEG, (uint16_t)(TABLE + 10), 61);
    mem_wr16(DECOY_TABLE_SEG, (uint16_t)(TABLE + 12), 20);
    mem_wr16(COLOUR_P[0], 0x0982, 7);
    mem_wr16(COLOUR_P[1], 0x0982, 2);
    mem_wr16(COLOUR_P[2], 0x0982, 3);
    mem_wr16(DATA_P, 0x093A, DATA);
    mem_wr16(DATA_P, 0x093C, DATA_SEG);
    mem_wr16(DATA_SEG, DATA, 0x1234);
    mem_wr16(DATA_SEG, (uint16_t)(DATA + 2), 0x5678);
    mem_wr16(DECOY_DATA_SEG, DATA, 0x4321);
    mem_wr16(DECOY_DATA_SEG, (uint16_t)(DATA + 2), 0x8765);
    for (int i = 0; i < 10; ++i) {
        scene_put_str(FAR, (uint16_t)(0x0A00 + 0x40 * i), (std::string("line ") + (char)('0' + i)).c_str());
        mem_wr16(c.DS, (uint16_t)(0x0042 + 4 * i), (uint16_t)(0x0A00 + 0x40 * i));
        mem_wr16(c.DS, (uint16_t)(0x0044 + 4 * i), FAR);
    }
    scene_put_str(FAR, 0x04BA, plain_song ? "MThd" : "XXXX");
    mem_wr8(LOOP_P, 0x0032, 0x77);
    mem_wr8(TICK_P, 0x0076, 0);
    mem_wr16(CLIP_P, 0x001A, 0);
    mem_wr16(c.DS, 0x06B8, 0);  // no clip playing
    g_draws.clear();
    g_clip_polls = clip_polls;
    g_clip_left = 0;
    g_song_left = 5;
    g_fading = false;
    if (only_waiting)
        gh_poll_only_waiting();
    else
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
    int opaque2 = 0, opaque4 = 0, lines = 0, item3_shot3 = 0, item3_shot4 = 0;
    std::vector<int> item5_y;
    for (const Draw &d : g_draws) {
        if (d.what == "opaque" && d.item == 2) {
            ++opaque2;
            EXPECT_EQ(d.seg, TABLE_SEG[1]);
            EXPECT_EQ(d.x, 184);
            EXPECT_EQ(d.y, 125);
        }
        if (d.what == "opaque" && d.item == 4) {
            ++opaque4;
            EXPECT_EQ(d.seg, TABLE_SEG[2]);
        }
        if (d.what == "corner" && d.item == 3) {
            // shot 3 below the text box's clip, shot 4 under a clip top of 30
            EXPECT_EQ(d.seg, d.clip_top == 30 ? TABLE_SEG[3] : TABLE_SEG[2]);
            ++(d.clip_top == 30 ? item3_shot4 : item3_shot3);
        }
        if (d.what == "corner" && d.item == 1) {
            EXPECT_EQ(d.seg, TABLE_SEG[1]);
            EXPECT_EQ(d.x, 110);
            EXPECT_EQ(d.y, 80);
            EXPECT_EQ(d.clip_top, 0);
        }
        if (d.what == "corner" && d.item == 5) {
            item5_y.push_back(d.y);
            EXPECT_EQ(d.clip_top, 30);
            EXPECT_EQ(d.seg, TABLE_SEG[3]);
        }
        if (d.what.rfind("line ", 0) == 0) {
            ++lines;
            EXPECT_EQ(d.x, 0);
            // the colour: written 1 for shot 1, read through the words of shots 2 and 3
            const int line = d.what[5] - '0';
            EXPECT_EQ(d.item, line < 3 ? 1 : line < 8 ? 2 : 3) << d.what;
            EXPECT_EQ(d.clip_top, 140);
        }
    }
    EXPECT_EQ(opaque2, 120);
    EXPECT_EQ(opaque4, 92);
    EXPECT_EQ(item3_shot3, 110);
    EXPECT_EQ(item3_shot4, 10);
    EXPECT_EQ(lines, 120 * 3 + 160 * 5 + 110 * 2);
    EXPECT_EQ(item5_y, (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
    ASSERT_FALSE(g_draws.empty());
    EXPECT_EQ(g_draws.front().what, "centred");
    EXPECT_EQ(g_draws.front().x, 160);
    EXPECT_EQ(g_draws.front().y, 80);
    EXPECT_EQ(g_draws.front().seg, TABLE_SEG[0]);
    EXPECT_EQ(mem_rd8(LOOP_P, 0x0032), 1);
    EXPECT_EQ(count(fn(0x0D3B, 0x001E)), 1);
    EXPECT_EQ(mem_rd8(PLAYING_P, 0x0027), 0);
    // Nothing was written through a wrong word; the screen has the buffer.
    for (uint16_t p : kParagraphs) {
        if (p != LOOP_P) { EXPECT_EQ(mem_rd8(p, 0x0032), 0x99) << std::hex << p; }
        if (p != CLIP_P) { EXPECT_EQ(mem_rd16(p, 0x001A), 0x0055) << std::hex << p; }
        if (p != COLOUR_P[0]) { EXPECT_EQ(mem_rd16(p, 0x0982), p == COLOUR_P[1] ? 2 : p == COLOUR_P[2] ? 3 : 9) << std::hex << p; }
        if (p != TICK_P) { EXPECT_EQ(mem_rd8(p, 0x0076), 2) << std::hex << p; }
    }
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(0x0D3B, 0x14F0)) {
            EXPECT_EQ(k.args[0], 2);  // the device
            EXPECT_EQ(k.args[1], 1);  // the voice
        }
    for (const SceneEnvCall &k : g_scene_calls) {
        if (k.callee == "_fmemset") { EXPECT_EQ(k.args[1], BUFFER); }
        if (k.callee == "_fmemcpy") { EXPECT_EQ(k.args[3], BUFFER); }
    }
    ASSERT_FALSE(g_scene_calls.empty());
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

// The frame waits and the wait for the song's end only read their flags,
// so each reaches the poll at its next pass although the countdown never
// runs out by itself: one poll a frame but the first, whose flag the tick
// had already cleared (each poll's tick clears it), and the song's five
// after the fade. With the plain countdown each poll
// would cost 2^31 passes (the child's time bound ends it).
TEST(Interlude1Main, TheWaitsReachEachPollAtTheirNextPass) {
    TestPlace place;
    const std::string text = run_bounded_text([] {
        run(true, 0, true);
        return std::to_string(g_gh_poll_count) + " polls, " + std::to_string(count("_fmemcpy")) +
               " frames, song playing " + std::to_string(mem_rd8(PLAYING_P, 0x0027)) + ", chained " +
               std::to_string(!g_scene_calls.empty() && g_scene_calls.back().callee == fn(0x0000, 0x07AB));
    });
    EXPECT_EQ(text, "404 polls, 400 frames, song playing 0, chained 1");
}

// A song the start-up could not decode: no loop flag, no play; the fade and
// the wait pass.
TEST(Interlude1Main, SongThatDidNotDecode) {
    TestPlace place;
    run(false, 0);
    EXPECT_EQ(count(fn(0x0D3B, 0x001E)), 0);
    EXPECT_EQ(mem_rd8(LOOP_P, 0x0032), 0x77);
    ASSERT_FALSE(g_scene_calls.empty());
    EXPECT_EQ(g_scene_calls.back().callee, fn(0x0000, 0x07AB));
}

// What one call of the script was given: its call site, its arguments as
// the script's steps name them (a sprite's x, y, item and mirror flag; a
// line's x, y, colour and line number; a fill's rectangle and colour) and
// the clip top in force at the call.
struct Given {
    uint16_t ret;
    std::string what;
    std::vector<int> args;
    uint16_t clip_top;
    bool operator==(const Given &o) const {
        return ret == o.ret && what == o.what && args == o.args && clip_top == o.clip_top;
    }
};
std::ostream &operator<<(std::ostream &os, const Given &g) {
    os << std::hex << g.ret << std::dec << " " << g.what << " (";
    for (int a : g.args) os << " " << a;
    return os << " ) clip top " << g.clip_top;
}

// The run's calls, frame by frame: each frame ends with its copy to the
// screen; the calls after the last copy form one more.
std::vector<std::vector<Given>> given_by_frame() {
    const struct {
        std::string callee;
        const char *what;
        int words;
    } kNames[] = {
        {fn(0x0000, 0x05A7), "startup", 0}, {fn(0x0000, 0x080D), "record", 0}, {fn(0x0D3B, 0x14F0), "sound", 2},
        {fn(0x0D3B, 0x001E), "play", 2},    {"_fmemset", "memset", 0},          {"_fmemcpy", "copy", 0},
        {fn(0x052B, 0x003D), "centred", -1}, {fn(0x052B, 0x01D9), "corner", -1}, {fn(0x052B, 0x0370), "opaque", -1},
        {fn(0x0175, 0x2368), "fill", 5},    {fn(0x0175, 0x00B0), "text", -2},   {fn(0x0156, 0x0189), "delay", 1},
        {fn(0x0D3B, 0x1848), "clip", 2},    {fn(0x0D3B, 0x187E), "fade", 2},    {fn(0x0000, 0x07AB), "exit", 0},
    };
    std::vector<std::vector<Given>> frames(1);
    for (size_t i = 0; i < g_scene_calls.size(); ++i) {
        const SceneEnvCall &k = g_scene_calls[i];
        Given g{k.ret_off, "?" + k.callee, {}, g_clip_at_call.at(i)};
        const auto word = [&](int n) { return (int)(int16_t)k.args[n]; };
        for (const auto &n : kNames) {
            if (n.callee != k.callee) continue;
            g.what = n.what;
            for (int a = 0; a < n.words; ++a) g.args.push_back(word(a));
            if (n.words == -1) {  // x, y, the item of the table the pointer names, mirror
                const bool item = (k.args[2] - TABLE) % 10 == 0;
                g.args = {word(0), word(1), item ? (k.args[2] - TABLE) / 10 : -1, word(4)};
            }
            if (n.words == -2) {  // x, y, colour, the line the far pointer names
                const bool line = k.args[4] == FAR && (k.args[3] - 0x0A00) % 0x40 == 0;
                g.args = {word(0), word(1), word(2), line ? (k.args[3] - 0x0A00) / 0x40 : -1};
            }
        }
        frames.back().push_back(g);
        if (g.what == "copy") frames.emplace_back();
    }
    return frames;
}

// The script's calls with their arguments for the first and last frames of
// each shot, frames with and without the blinking item, the delay, the
// sound clip and the fade: the text box's rectangle, each item's place, the
// lines' places, colours and numbers, the clip top at each call.
TEST(Interlude1Main, TheCallsOfChosenFrames) {
    TestPlace place;
    run(true, 0);
    enum : int { DEVICE = 2, VOICE = 1, SONG = 0x04BA, CLIP_OFF = 0x1234, CLIP_SEG = 0x5678 };
    const struct {
        size_t frame;
        std::vector<Given> calls;
    } kFrames[] = {
        {0, {  // SI 200
            {0x000E, "startup", {}, 0},
            {0x0013, "record", {}, 0},
            {0x0030, "sound", {DEVICE, VOICE}, 0},
            {0x004A, "play", {SONG, FAR}, 0},
            {0x006C, "memset", {}, 0},
            {0x008E, "centred", {160, 80, 0, 0}, 0},
            {0x00C3, "fill", {0, 130, 320, 70, 0}, 140},
            {0x00E1, "text", {0, 200, 1, 0}, 140},
            {0x0102, "text", {0, 216, 1, 1}, 140},
            {0x0123, "text", {0, 232, 1, 2}, 140},
            {0x0145, "copy", {}, 140},
        }},
        {119, {  // SI 81
            {0x00C3, "fill", {0, 130, 320, 70, 0}, 140},
            {0x00E1, "text", {0, 81, 1, 0}, 140},
            {0x0102, "text", {0, 97, 1, 1}, 140},
            {0x0123, "text", {0, 113, 1, 2}, 140},
            {0x0145, "copy", {}, 140},
        }},
        {120, {  // SI 200
            {0x0195, "memset", {}, 140},
            {0x01E9, "corner", {110, 80, 1, 0}, 0},
            {0x026E, "text", {0, 200, 2, 3}, 140},
            {0x028F, "text", {0, 216, 2, 4}, 140},
            {0x02B0, "text", {0, 232, 2, 5}, 140},
            {0x02D1, "text", {0, 248, 2, 6}, 140},
            {0x02F2, "text", {0, 264, 2, 7}, 140},
            {0x0314, "copy", {}, 140},
        }},
        {121, {  // SI 199
            {0x0195, "memset", {}, 140},
            {0x01E9, "corner", {110, 80, 1, 0}, 0},
            {0x0245, "opaque", {184, 125, 2, 0}, 0},
            {0x026E, "text", {0, 199, 2, 3}, 140},
            {0x028F, "text", {0, 215, 2, 4}, 140},
            {0x02B0, "text", {0, 231, 2, 5}, 140},
            {0x02D1, "text", {0, 247, 2, 6}, 140},
            {0x02F2, "text", {0, 263, 2, 7}, 140},
            {0x0314, "copy", {}, 140},
        }},
        {280, {  // SI 200
            {0x0364, "memset", {}, 140},
            {0x0398, "corner", {80, 30, 3, 0}, 0},
            {0x03D1, "opaque", {146, 101, 4, 0}, 0},
            {0x03FA, "text", {0, 200, 3, 8}, 140},
            {0x041B, "text", {0, 216, 3, 9}, 140},
            {0x043D, "copy", {}, 140},
        }},
        {282, {  // SI 198
            {0x0364, "memset", {}, 140},
            {0x0398, "corner", {80, 30, 3, 0}, 0},
            {0x03FA, "text", {0, 198, 3, 8}, 140},
            {0x041B, "text", {0, 214, 3, 9}, 140},
            {0x043D, "copy", {}, 140},
        }},
        {389, {  // SI 91
            {0x0364, "memset", {}, 140},
            {0x0398, "corner", {80, 30, 3, 0}, 0},
            {0x03D1, "opaque", {146, 101, 4, 0}, 0},
            {0x03FA, "text", {0, 91, 3, 8}, 140},
            {0x041B, "text", {0, 107, 3, 9}, 140},
            {0x043D, "copy", {}, 140},
        }},
        {390, {  // SI 20
            {0x0474, "delay", {1000}, 140},
            {0x04B5, "memset", {}, 30},
            {0x04DE, "corner", {80, 30, 3, 0}, 30},
            {0x0504, "corner", {102, 20, 5, 0}, 30},
            {0x0526, "copy", {}, 30},
        }},
        {391, {  // SI 21
            {0x056B, "clip", {CLIP_OFF, CLIP_SEG}, 30},
            {0x04B5, "memset", {}, 30},
            {0x04DE, "corner", {80, 30, 3, 0}, 30},
            {0x0504, "corner", {102, 21, 5, 0}, 30},
            {0x0526, "copy", {}, 30},
        }},
        // after the last frame
        {400, {
            {0x056B, "clip", {CLIP_OFF, CLIP_SEG}, 30},
            {0x0583, "fade", {2, 10}, 30},
            {0x05A1, "exit", {}, 30},
        }},
    };
    const auto frames = given_by_frame();
    ASSERT_EQ(frames.size(), 401u);
    for (const auto &f : kFrames) {
        SCOPED_TRACE(testing::Message() << "frame " << f.frame);
        EXPECT_EQ(frames[f.frame], f.calls);
    }
}

}  // namespace
