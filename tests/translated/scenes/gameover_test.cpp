// The game-over program's main, set-up and exit run together on a key
// script and a virtual clock (the poll counts ticks and clears the tick
// flag), with recording fakes at the graphics set-up, the bank loader and
// release, the palette loader, the handler installers and removers, the
// corner blit and the music player; the record load and save, the C
// library, execl and exit are the real ones on a game folder.
#include <csetjmp>

#include "machine/crt_system.h"
#include "machine/dos_int.h"
#include "tests/support/midi_fixture.h"
#include "tests/translated/scenes/scene_env.h"

namespace {

constexpr uint16_t FAR = GH_LOAD_SEG + 0x0F13;  // the far data segment (relative 0F13h)
constexpr uint16_t BUFFER = 0x7000;
constexpr uint16_t TABLE = 0x0300;   // the bank's item table in FAR
constexpr uint16_t ARGV = 0x0200;    // the argument table in FAR
constexpr int POLLS_PER_TICK = 2;

// Each DGROUP word the game over reaches far data through holds a paragraph
// of its own, and every other paragraph holds a decoy at each variable's
// offset: another picture table, stream, palette, record, song pointer and
// song flag, an Enter key, a song that has ended, a repeat flag of 99h and
// a tick flag that no tick clears. The record's word holds the far data
// segment, where the record load and save put the record; main and the exit
// reach the continue number and the final flag through words of their own
// that share one paragraph, since the exit reads what main wrote.
constexpr uint16_t NUMBERS_P = 0x6300, ITEMS1_P = 0x6400, ITEMS2_P = 0x6500, STREAM_P = 0x6600,
                   PALETTE_P = 0x6700, SCAN_P = 0x6800, PLAYING_P = 0x6900, REPEAT_P = 0x6A00, SONG_P = 0x6B00,
                   SONG_FLAG_P = 0x6C00, TICK_P = 0x6D00;
constexpr uint16_t TABLE1_SEG = 0x5100, TABLE2_SEG = 0x5200, DECOY_TABLE_SEG = 0x5300;
constexpr uint16_t PALETTE_SEG = 0x5400, DECOY_PALETTE_SEG = 0x5500, DECOY_SONG_SEG = 0x7800;

struct Script {
    int key_tick = -1;  // tick at which the key's scan code arrives (0: before the countdown)
    uint8_t key = 0;
    int song_polls = 6;  // polls the song plays for
};
Script g_script;
int g_polls, g_ticks, g_song_left;

void clock_poll(CpuContext *c) {
    ++g_polls;
    if (g_song_left > 0 && --g_song_left == 0) mem_wr8(PLAYING_P, 0x0027, 0);
    if (g_polls % POLLS_PER_TICK) return;
    ++g_ticks;
    mem_wr8(TICK_P, 0x004E, 0);
    if (g_ticks == g_script.key_tick) mem_wr8(SCAN_P, 0x003E, g_script.key);
    (void)c;
}

void play_fake(CpuContext *) {
    mem_wr8(PLAYING_P, 0x0027, 1);
    g_song_left = g_script.song_polls;
}
void bank_fake(CpuContext *c) {
    mem_wr16(FAR, 0x0004, TABLE);
    mem_wr16(FAR, 0x0006, FAR);
    c->AX = 13;
}

struct Blit {
    int item, x, y;
    uint16_t seg;  // the picture table's segment
};
std::vector<Blit> g_blits;
void blit_fake(CpuContext *c) {
    const uint16_t x = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), y = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 8)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 10));
    g_blits.push_back({(off - TABLE) / 10, x, y, seg});
}

// One value at an offset of a paragraph, a byte or a word.
struct Put {
    uint16_t off;
    int bytes;
    uint16_t value;
};
void put(uint16_t seg, const Put &p) {
    if (p.bytes == 1)
        mem_wr8(seg, p.off, (uint8_t)p.value);
    else
        mem_wr16(seg, p.off, p.value);
}

std::vector<std::string> g_exec;
jmp_buf g_end;
int g_status;
void exec_hook(const char *path, int argc, const char *const *argv) {
    g_exec.assign(1, path);
    for (int i = 0; i < argc; ++i) g_exec.push_back(argv[i]);
}
void exit_hook(int code) {
    g_status = code;
    longjmp(g_end, 1);
}

std::string scrambled_song(uint8_t key) {
    const MidiBytes m = midi_file(0, 96, {midi_track({midi_note_on(0, 0, 60, 100), midi_end_of_track(96)})});
    std::string s;
    for (uint8_t b : m) s += (char)(b ^ key);
    return s;
}

std::string record_file(uint8_t continues) {
    std::string s;
    for (int i = 0; i < 42; ++i) s += (char)(0x40 + i);
    s[0] = 2;   // device
    s[1] = 1;   // voice
    s[5] = (char)continues;
    return s;
}

std::string fn(uint16_t seg, uint16_t off) { return gh_function_name("ove", seg, off); }

struct Result {
    std::vector<std::string> calls;
    std::string ref;
};

// argv[3] and argv[4] (nullptr: none).
Result run(uint8_t continues, const char *route, const char *number, Script s, bool song = true) {
    CpuContext c;
    scene_machine(&c, "ove");
    for (auto f : {std::pair<uint16_t, uint16_t>{0x01AD, 0x1CF4}, {0x04BA, 0x063C}, {0x0000, 0x0000}, {0x0000, 0x003C},
                   {0x0034, 0x000A}, {0x0034, 0x0046}, {0x0D7E, 0x1476}, {0x0D7E, 0x00A6}, {0x0054, 0x0B10}})
        gh_fake(f.first, f.second, "callee", GH_RET_FAR);
    gh_fake(0x0054, 0x0008, "bank", GH_RET_FAR, 13, -1, bank_fake);
    gh_fake(0x0563, 0x01D9, "blit", GH_RET_FAR, 0, -1, blit_fake);
    gh_fake(0x0D7E, 0x001E, "play", GH_RET_FAR, 0, -1, play_fake);
    scene_register(&c, "ove");
    crt_exec_hook = exec_hook;
    dos_exit_hook = exit_hook;
    const uint16_t decoyed[] = {NUMBERS_P, ITEMS1_P, ITEMS2_P, STREAM_P,    PALETTE_P, SCAN_P,
                                PLAYING_P, REPEAT_P, SONG_P,   SONG_FLAG_P, TICK_P,    rt_seg(0x0563)};
    // The decoys: another record (device 5, voice 6, the other answer for the
    // continues), picture table, stream, palette, key, song and flags.
    const Put decoys[] = {
        {0x0042, 1, 5},      {0x0043, 1, 6},      {0x0047, 1, (uint16_t)(continues ? 0 : 3)},
        {0x0004, 2, TABLE + 0x50},                {0x0006, 2, DECOY_TABLE_SEG}, {0x0014, 2, 0},
        {0x0016, 2, 0},      {0x002E, 2, 0x0020}, {0x0030, 2, DECOY_PALETTE_SEG}, {0x003E, 1, 0x1C},
        {0x0027, 1, 0},      {0x0032, 1, 0x99},   {0x04F0, 2, 0x0010},        {0x04F2, 2, DECOY_SONG_SEG},
        {0x04F4, 2, 0},      {0x004E, 1, 1},      {0x0112, 2, 0x7777},        {0x011A, 2, 0x7777},
    };
    for (uint16_t p : decoyed) {
        for (int i = 0; i < 42; ++i) mem_wr8(p, (uint16_t)(0x0042 + i), (uint8_t)(0x80 + i));
        for (const Put &d : decoys) put(p, d);
    }
    const std::pair<uint16_t, uint16_t> words[] = {
        {0x0AD6, FAR},         {0x0ADA, NUMBERS_P}, {0x0B38, NUMBERS_P},   {0x0AD8, NUMBERS_P},
        {0x0B22, NUMBERS_P},   {0x0ADE, ITEMS1_P},  {0x0AE4, ITEMS2_P},    {0x0AF6, STREAM_P},
        {0x0B12, PALETTE_P},   {0x0AE0, SCAN_P},    {0x0AFC, PLAYING_P},   {0x0AFA, REPEAT_P},
        {0x0AF8, SONG_P},      {0x0AD4, SONG_FLAG_P}, {0x0AE2, TICK_P},    {0x0ADC, rt_seg(0x0563)}};
    for (auto w : words) mem_wr16(c.DS, w.first, w.second);
    // The values main and the set-up find through their own words.
    const std::pair<uint16_t, Put> values[] = {
        {ITEMS1_P, {0x0004, 2, TABLE}},         {ITEMS1_P, {0x0006, 2, TABLE1_SEG}},
        {ITEMS2_P, {0x0004, 2, TABLE}},         {ITEMS2_P, {0x0006, 2, TABLE2_SEG}},
        {PALETTE_P, {0x002E, 2, 0}},            {PALETTE_P, {0x0030, 2, PALETTE_SEG}},
        {SCAN_P, {0x003E, 1, 0}},               {REPEAT_P, {0x0032, 1, 0x77}},
        {SONG_P, {0x04F0, 2, 0}},               {SONG_P, {0x04F2, 2, 0}},
        {rt_seg(0x0563), {0x000C, 2, 0}},       {rt_seg(0x0563), {0x000E, 2, BUFFER}},
    };
    for (const auto &v : values) put(v.first, v.second);
    const char *strings[][2] = {{"\x0A\x7E", "rb"}, {"\x0A\x81", "JM.REF"}, {"\x0A\x88", "wb"}, {"\x0A\x8B", "JM.REF"},
                                {"\x0A\xE6", "rb"}, {"\x0A\xE9", "GAMEOVER.SNG"}};
    for (auto &p : strings) scene_put_str(c.DS, (uint16_t)((uint8_t)p[0][0] << 8 | (uint8_t)p[0][1]), p[1]);
    for (int i = 0; i < 6; ++i) scene_put_str(c.DS, (uint16_t)(0x0B16 + 2 * i), std::string(1, (char)('A' + i)).c_str());
    scene_put_str(c.DS, 0x0B26, "L");
    scene_put_str(c.DS, 0x0B24, "v");
    scene_put_str(c.DS, 0x0B28, "ove.exe");
    scene_put_str(c.DS, 0x0B30, "DO2.EXE");
    scene_put_str(c.DS, 0x0B3A, "Z");
    scene_put_str(c.DS, 0x0B3E, "L");
    scene_put_str(c.DS, 0x0B3C, "v");
    scene_put_str(c.DS, 0x0B40, "ove.exe");
    scene_put_str(c.DS, 0x0B48, "DO2.EXE");
    scene_put_str(FAR, 0x0400, route);
    if (number) scene_put_str(FAR, 0x0410, number);
    const uint16_t argv[5][2] = {{0x0400, FAR}, {0x0400, FAR}, {0x0400, FAR}, {0x0400, FAR},
                                 {(uint16_t)(number ? 0x0410 : 0), (uint16_t)(number ? FAR : 0)}};
    for (int i = 0; i < 5; ++i) {
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i), argv[i][0]);
        mem_wr16(FAR, (uint16_t)(ARGV + 4 * i + 2), argv[i][1]);
    }
    remove_path("game/JM.REF");
    remove_path("game/GAMEOVER.SNG");
    EXPECT_TRUE(write_file("game/JM.REF", record_file(continues)));
    if (song) {
        EXPECT_TRUE(write_file("game/GAMEOVER.SNG", scrambled_song(0x3C)));
    }
    g_script = s;
    g_polls = g_ticks = g_song_left = 0;
    g_blits.clear();
    g_exec.clear();
    g_status = -1;
    if (s.key_tick == 0) mem_wr8(SCAN_P, 0x003E, s.key);
    mem_wr8(TICK_P, 0x004E, 1);
    gh_poll_every_point();
    g_gh_poll_action = clock_poll;
    gh_push_args(&c, {5, ARGV, FAR});
    if (setjmp(g_end) == 0) gh_far_call(&c, 0x010A, 0x00B4);
    return {scene_callees(), read_file("game/JM.REF")};
}

bool called(const Result &r, const std::string &name) {
    return std::find(r.calls.begin(), r.calls.end(), name) != r.calls.end();
}

void expect_record(const std::string &ref, uint8_t continues) {
    ASSERT_EQ(ref.size(), 42u);
    std::string want = record_file(continues);
    want[5] = (char)(uint8_t)(continues - 1);
    want[6] = 3;
    want[7] = 0;
    for (int i = 0x16; i < 0x1A; ++i) want[i] = 0;
    EXPECT_EQ(ref, want);
}

// No continues left: no countdown; the game-over picture at (80, 50) on the
// background; the song played to its end; the game-over route; the record
// with continues 255, lives 3, score 0.
TEST(GameOver, NoContinuesLeft) {
    TestPlace place;
    const Result r = run(0, "O", "1", {});
    EXPECT_EQ(g_status, 0);
    ASSERT_EQ(g_blits.size(), 4u);
    for (int i : {0, 2}) {
        // the first frame through its own picture word, the decision through its own
        EXPECT_EQ(g_blits[i].seg, i ? TABLE2_SEG : TABLE1_SEG);
        EXPECT_EQ(g_blits[i + 1].seg, i ? TABLE2_SEG : TABLE1_SEG);
        EXPECT_EQ(g_blits[i].item, 12);
        EXPECT_EQ(g_blits[i].x, 0);  // the background at the top-left corner
        EXPECT_EQ(g_blits[i].y, 0);
        EXPECT_EQ(g_blits[i + 1].item, 11);
        EXPECT_EQ(g_blits[i + 1].x, 80);
        EXPECT_EQ(g_blits[i + 1].y, 50);
    }
    EXPECT_TRUE(called(r, fn(0x0D7E, 0x1476)));
    EXPECT_TRUE(called(r, fn(0x0D7E, 0x001E)));
    EXPECT_TRUE(called(r, fn(0x0D7E, 0x00A6)));
    EXPECT_EQ(mem_rd8(PLAYING_P, 0x0027), 0);  // waited for the song's end
    EXPECT_EQ(mem_rd8(REPEAT_P, 0x0032), 0);   // played once
    for (const SceneEnvCall &k : g_scene_calls) {
        const uint16_t ds = rt_seg(do2_module_find(g_scene_prog)->dgroup);
        if (k.callee == fn(0x04BA, 0x063C)) {  // the palette file's name, the buffer from its own word
            EXPECT_EQ(k.args[0], 0x0B09);
            EXPECT_EQ(k.args[1], ds);
            EXPECT_EQ(k.args[2], 0);
            EXPECT_EQ(k.args[3], PALETTE_SEG);
            EXPECT_EQ(k.ret_off, 0x06BF);
        }
        if (k.callee == fn(0x01AD, 0x1CF4)) {  // the font's name
            EXPECT_EQ(k.args[0], 0x0AFE);
            EXPECT_EQ(k.args[1], ds);
            EXPECT_EQ(k.args[2], 0);
            EXPECT_EQ(k.ret_off, 0x0681);
        }
        if (k.callee == fn(0x0054, 0x0008)) {  // the picture bank's name, its table
            EXPECT_EQ(k.args[0], 0x0B05);
            EXPECT_EQ(k.args[1], ds);
            EXPECT_EQ(k.args[2], 0x0004);
        }
        if (k.callee == "_fmalloc") { EXPECT_EQ(k.args[0], 30000); }  // the song's buffer
        if (k.callee == "fread" && k.ret_off == 0x03E3) {  // the song, 30000 items of 1 byte
            EXPECT_EQ(k.args[2], 1);
            EXPECT_EQ(k.args[3], 30000);
        }
        if (k.callee == fn(0x0D7E, 0x1476)) {  // the record's device and voice
            EXPECT_EQ(k.args[0], 2);
            EXPECT_EQ(k.args[1], 1);
        }
    }
    const uint16_t song_off = mem_rd16(SONG_P, 0x04F0), song_seg = mem_rd16(SONG_P, 0x04F2);
    EXPECT_EQ(scene_str(song_seg, song_off).substr(0, 4), "MThd");
    EXPECT_EQ(g_exec, (std::vector<std::string>{"DO2.EXE", "ove.exe", "L", "v", "Z"}));
    expect_record(r.ref, 0);
}

// Continues left and Enter in the countdown: the continue picture at
// (88, 50) without a figure, no song, the continue letter argv[4] selects;
// a missing argv[4] or a number outside 0-5 selects letter 0.
TEST(GameOver, EnterTakesTheContinue) {
    TestPlace place;
    struct Case {
        const char *number;
        const char *letter;
    };
    for (const Case &k : {Case{"3", "D"}, Case{"0", "A"}, Case{"5", "F"}, Case{nullptr, "A"}, Case{"9", "A"}, Case{"-1", "A"}}) {
        SCOPED_TRACE(k.number ? k.number : "none");
        const Result r = run(2, "O", k.number, {5, 0x1C});
        EXPECT_EQ(g_status, 0);
        ASSERT_GE(g_blits.size(), 4u);
        EXPECT_EQ(g_blits[g_blits.size() - 2].item, 12);
        EXPECT_EQ(g_blits.back().item, 10);
        EXPECT_EQ(g_blits.back().x, 88);
        for (const SceneEnvCall &call : g_scene_calls) {
            EXPECT_FALSE(call.callee == "fopen" && call.args[0] == 0x0AE9);
        }
        EXPECT_FALSE(called(r, fn(0x0D7E, 0x00A6)));
        EXPECT_EQ(g_exec, (std::vector<std::string>{"DO2.EXE", "ove.exe", "L", "v", k.letter}));
        expect_record(r.ref, 2);
    }
}

// Esc, or no key for 200 ticks: the game-over picture, the song, the
// game-over route; the figures 9 to 0 stay 20 frames each.
TEST(GameOver, EscOrTheCountdownsEnd) {
    TestPlace place;
    for (Script s : {Script{7, 0x01}, Script{}}) {
        SCOPED_TRACE(s.key_tick);
        const Result r = run(1, "O", "2", s);
        EXPECT_EQ(g_exec, (std::vector<std::string>{"DO2.EXE", "ove.exe", "L", "v", "Z"}));
        EXPECT_TRUE(called(r, fn(0x0D7E, 0x001E)));
        ASSERT_FALSE(g_blits.empty());
        EXPECT_EQ(g_blits.back().item, 11);
        int figures[10] = {};
        for (const Blit &b : g_blits)
            if (b.item < 10) {
                ++figures[b.item];
                EXPECT_EQ(b.x, 149);
                EXPECT_EQ(b.y, 130);
            }
        if (s.key_tick < 0) {
            for (int f = 0; f < 10; ++f) {
                EXPECT_EQ(figures[f], 20) << f;
            }
            EXPECT_EQ(g_ticks >= 200, true);
        } else {
            EXPECT_EQ(figures[9], 7);
        }
        expect_record(r.ref, 1);
    }
}

// Enter already down when the countdown starts: the continue on the first
// pass, no figure shown.
TEST(GameOver, EnterAlreadyDown) {
    TestPlace place;
    const Result r = run(3, "O", "4", {0, 0x1C});
    for (const Blit &b : g_blits) {
        EXPECT_GE(b.item, 10);
    }
    EXPECT_EQ(g_exec, (std::vector<std::string>{"DO2.EXE", "ove.exe", "L", "v", "E"}));
}

// Another route letter: exit(0) before anything is read or installed.
TEST(GameOver, OtherRouteLetter) {
    TestPlace place;
    const Result r = run(2, "X", "1", {});
    EXPECT_EQ(g_status, 0);
    EXPECT_EQ(r.calls, std::vector<std::string>{"exit"});
    EXPECT_EQ(r.ref, record_file(2));
    EXPECT_TRUE(g_exec.empty());
}

// A song that cannot be used is skipped: no sound set-up, no play, no wait.
TEST(GameOver, SongThatCannotBeUsed) {
    TestPlace place;
    const Result r = run(0, "O", "1", {}, false);
    EXPECT_FALSE(called(r, fn(0x0D7E, 0x1476)));
    EXPECT_FALSE(called(r, fn(0x0D7E, 0x001E)));
    EXPECT_EQ(g_exec, (std::vector<std::string>{"DO2.EXE", "ove.exe", "L", "v", "Z"}));
    expect_record(r.ref, 0);
}

}  // namespace
