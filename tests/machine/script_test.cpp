#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine/audio.h"
#include "machine/bios.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/poll.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/memory.h"
#include "support/bounded_run.h"
#include "support/guest_harness.h"
#include "support/host_files.h"
#include "support/picture_fixture.h"
#include "tests/support/outside_bytes.h"

namespace {

struct Ev {
    uint64_t time_us;
    int32_t type;
    int32_t scancode;
    std::string file;
    bool operator==(const Ev &o) const {
        return time_us == o.time_us && type == o.type && scancode == o.scancode && file == o.file;
    }
};

std::ostream &operator<<(std::ostream &os, const Ev &e) {
    return os << "{" << e.time_us << "," << e.type << "," << e.scancode << ",'" << e.file << "'}";
}

std::vector<Ev> events() {
    std::vector<Ev> out;
    for (int i = 0; i < g_script_count; ++i) {
        const ScriptEvent &e = g_script_events[i];
        out.push_back({e.time_us, e.type, e.scancode, e.type == SCRIPT_SHOT ? e.file : ""});
    }
    return out;
}

constexpr int32_t D = SCRIPT_KEY_DOWN, U = SCRIPT_KEY_UP, S = SCRIPT_SHOT;

// Parses both scripts the way platform_init does; returns what went to stderr.
std::string parse(const char *keys, const char *shots) {
    platform_clear_script();
    testing::internal::CaptureStderr();
    platform_parse_key_script(keys);
    platform_parse_shot_script(shots);
    platform_sort_script();
    return testing::internal::GetCapturedStderr();
}

PlatformOptions headless() {
    PlatformOptions o{};
    o.headless = 1;
    return o;
}

jmp_buf g_exit_env;
void exit_to_test(int) { std::longjmp(g_exit_env, 1); }

// ---- Key names and the event order --------------------------------------------------

TEST(ScriptKeys, NamesGiveTheirHostScancodes) {
    struct Case {
        const char *name;
        int code;
    };
    const Case cases[] = {
        {"ENTER", 40}, {"SPACE", 44}, {"ESC", 41},   {"UP", 82},     {"DOWN", 81},  {"LEFT", 80},
        {"RIGHT", 79}, {"CTRL", 224}, {"ALT", 226},  {"SHIFT", 225}, {"FIRE", 7},   {"BOMB", 6},
        {"A", 4},      {"D", 7},      {"Z", 29},     {"1", 30},      {"9", 38},     {"0", 39},
        {"f", -1},     {"F1", -1},    {"", -1},      {"AB", -1},     {"enter", -1}, {"@", -1},
        {"[", -1},     {"ESC ", -1},  {" ESC", -1},  {"/", -1},      {":", -1},
    };
    for (const Case &k : cases) EXPECT_EQ(platform_key_by_name(k.name), k.code) << "'" << k.name << "'";
}

TEST(ScriptEvents, EvCmpOrdersByTimeAlone) {
    struct Case {
        uint64_t a, b;
        int sign;
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 2, -1}, {2, 1, 1}, {0, 0xFFFFFFFFFFFFFFFFull, -1}, {0xFFFFFFFFFFFFFFFFull, 0, 1},
        {0x100000000ull, 1, 1},  // a difference that does not fit an int
    };
    for (const Case &k : cases) {
        const ScriptEvent a = {k.a, SCRIPT_SHOT, 0, "x"};
        const ScriptEvent b = {k.b, SCRIPT_KEY_DOWN, 7, ""};
        const int r = ev_cmp(&a, &b);
        EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.a << " " << k.b;
    }
}

// ---- Parsing ------------------------------------------------------------------------------

// What the line of a key name that the script does not know lists.
const std::string kKeyNames =
    " (the keys: ENTER, SPACE, ESC, UP, DOWN, LEFT, RIGHT, CTRL, ALT, SHIFT, FIRE, BOMB, a letter A-Z, a digit 0-9)\n";

// Every line of a script names the port as its other lines do.
TEST(ScriptParse, KeyScriptItems) {
    struct Case {
        const char *text;
        std::vector<Ev> events;
        std::string err;
    };
    const Case cases[] = {
        {"1.5:FIRE~2,3:ESC",
         {{1500000, D, 7, ""}, {3000000, D, 41, ""}, {3120000, U, 41, ""}, {3500000, U, 7, ""}},
         ""},
        // Every item left out says that it is skipped, and why.
        {"2:f", {}, "do2: key item '2:f' is skipped: unknown key 'f'" + kKeyNames},
        {"2:F1", {}, "do2: key item '2:F1' is skipped: unknown key 'F1'" + kKeyNames},
        // An item without a colon has no time: it is named and skipped; an
        // empty item holds nothing.
        {"2", {}, "do2: key item '2' is skipped: it is not T:KEY\n"},
        {"ENTER", {}, "do2: key item 'ENTER' is skipped: it is not T:KEY\n"},
        {"", {}, ""},
        {",,2,,", {}, "do2: key item '2' is skipped: it is not T:KEY\n"},
        {"1:A,ENTER~1,2:B",
         {{1000000, D, 4, ""}, {1120000, U, 4, ""}, {2000000, D, 5, ""}, {2120000, U, 5, ""}},
         "do2: key item 'ENTER~1' is skipped: it is not T:KEY\n"},
        // A time or hold that is not wholly a number is refused, not read
        // as 0 (the item would play at the start, or the key not be held).
        {"x:A", {}, "do2: key item 'x:A' is skipped: its time 'x' is not a number of seconds from 0 to 1000000000\n"},
        {":A", {}, "do2: key item ':A' is skipped: its time '' is not a number of seconds from 0 to 1000000000\n"},
        {"1s:A", {}, "do2: key item '1s:A' is skipped: its time '1s' is not a number of seconds from 0 to 1000000000\n"},
        {"1:A~long", {}, "do2: key item '1:A~long' is skipped: its hold 'long' is not a number of seconds from 0 to 1000000000\n"},
        {" 2 :A", {{2000000, D, 4, ""}, {2120000, U, 4, ""}}, ""},
        {"0.25:9~0.5", {{250000, D, 38, ""}, {750000, U, 38, ""}}, ""},
        // A key held for no time is still pressed before it is released.
        {"1:A~0", {{1000000, D, 4, ""}, {1000000, U, 4, ""}}, ""},
        {"1:A~", {}, "do2: key item '1:A~' is skipped: its hold '' is not a number of seconds from 0 to 1000000000\n"},
        // Equal times keep the order of the script.
        {"1:B~0,1:A~0", {{1000000, D, 5, ""}, {1000000, U, 5, ""}, {1000000, D, 4, ""}, {1000000, U, 4, ""}}, ""},
        {"5:UP,1:DOWN~5", {{1000000, D, 81, ""}, {5000000, D, 82, ""}, {5120000, U, 82, ""}, {6000000, U, 81, ""}},
         ""},
        // Times that cannot become microseconds are refused before conversion.
        {"-1:A", {}, "do2: key item '-1:A' is skipped: its time '-1' is not a number of seconds from 0 to 1000000000\n"},
        {"inf:A", {}, "do2: key item 'inf:A' is skipped: its time 'inf' is not a number of seconds from 0 to 1000000000\n"},
        {"nan:A", {}, "do2: key item 'nan:A' is skipped: its time 'nan' is not a number of seconds from 0 to 1000000000\n"},
        {"1e300:A", {}, "do2: key item '1e300:A' is skipped: its time '1e300' is not a number of seconds from 0 to 1000000000\n"},
        {"1000000001:A", {}, "do2: key item '1000000001:A' is skipped: its time '1000000001' is not a number of seconds from 0 to 1000000000\n"},
        {"1:A~-0.5", {}, "do2: key item '1:A~-0.5' is skipped: its hold '-0.5' is not a number of seconds from 0 to 1000000000\n"},
        {"1:A~1e30", {}, "do2: key item '1:A~1e30' is skipped: its hold '1e30' is not a number of seconds from 0 to 1000000000\n"},
        {"1000000000:A~1000000000",
         {{1000000000000000ull, D, 4, ""}, {2000000000000000ull, U, 4, ""}},
         ""},
        // A bad item is skipped and the rest is read.
        {"1:Q,2:f,3:ENTER",
         {{1000000, D, 20, ""}, {1120000, U, 20, ""}, {3000000, D, 40, ""}, {3120000, U, 40, ""}},
         "do2: key item '2:f' is skipped: unknown key 'f'" + kKeyNames},
        {"1:A~2~3", {}, "do2: key item '1:A~2~3' is skipped: its hold '2~3' is not a number of seconds from 0 to 1000000000\n"},  // the first tilde ends the key
    };
    for (const Case &k : cases) {
        const std::string err = parse(k.text, nullptr);
        EXPECT_EQ(events(), k.events) << "'" << k.text << "'";
        EXPECT_EQ(err, k.err) << "'" << k.text << "'";
        // Every item named and skipped leaves the run short of what it was
        // asked: it ends with status 1.
        EXPECT_EQ(platform_script_skipped(), k.err.empty() ? 0 : 1) << "'" << k.text << "'";
    }
    platform_clear_script();
}

TEST(ScriptParse, ShotScriptItems) {
    const std::string name199(199, 'n');
    const std::string name200(200, 'n');
    const std::string name4095 = "d/" + std::string(4093, 'n');
    const std::string name4096 = "d/" + std::string(4094, 'n');
    const std::string long_ok = "1:" + name199;
    const std::string longer_ok = "1:" + name200 + ",2:b.ppm";
    const std::string path_max = "1:" + name4095;
    const std::string too_long = "1:" + name4096 + ",2:b.ppm";
    struct Case {
        const char *text;
        std::vector<Ev> events;
        std::string err;
    };
    const Case cases[] = {
        {"0:a.ppm", {{0, S, 0, "a.ppm"}}, ""},
        {"2.5:b.ppm,0.5:shots/a.ppm", {{500000, S, 0, "shots/a.ppm"}, {2500000, S, 0, "b.ppm"}}, ""},
        {"5", {}, "do2: screenshot item '5' is skipped: it is not T:file.ppm\n"},
        {"a.ppm,1:b.ppm,", {{1000000, S, 0, "b.ppm"}}, "do2: screenshot item 'a.ppm' is skipped: it is not T:file.ppm\n"},
        {"1:a:b.ppm", {{1000000, S, 0, "a:b.ppm"}}, ""},  // the first colon ends the time
        {"-2:a.ppm,1:b.ppm", {{1000000, S, 0, "b.ppm"}},
         "do2: screenshot item '-2:a.ppm' is skipped: its time '-2' is not a number of seconds from 0 to 1000000000\n"},
        {long_ok.c_str(), {{1000000, S, 0, name199}}, ""},
        // A name is kept whole up to the longest path the host opens.
        {longer_ok.c_str(), {{1000000, S, 0, name200}, {2000000, S, 0, "b.ppm"}}, ""},
        {path_max.c_str(), {{1000000, S, 0, name4095}}, ""},
        {too_long.c_str(), {{2000000, S, 0, "b.ppm"}},
         "do2: screenshot item '1:d/" + std::string(36, 'n') +
             "...' is skipped: its file name is too long (at most 4095 characters)\n"},
        // An item without a file name or a time that is a number is
        // refused, and the rest is read.
        {"1:,2:b.ppm", {{2000000, S, 0, "b.ppm"}}, "do2: screenshot item '1:' is skipped: it names no file\n"},
        {":a.ppm", {}, "do2: screenshot item ':a.ppm' is skipped: its time '' is not a number of seconds from 0 to 1000000000\n"},
        {"ten:a.ppm", {}, "do2: screenshot item 'ten:a.ppm' is skipped: its time 'ten' is not a number of seconds from 0 to 1000000000\n"},
    };
    for (const Case &k : cases) {
        const std::string err = parse(nullptr, k.text);
        EXPECT_EQ(events(), k.events) << k.text;
        EXPECT_EQ(err, k.err) << k.text;
        EXPECT_EQ(platform_script_skipped(), k.err.empty() ? 0 : 1) << k.text;
    }
    platform_clear_script();
}

TEST(ScriptParse, InitReadsKeysBeforeShotsIntoOneSortedList) {
    PlatformOptions o = headless();
    o.key_script = "2:A~0,1:ESC";
    o.shot_script = "2:x.ppm,0:y.ppm";
    ASSERT_EQ(platform_init(&o), 0);
    const std::vector<Ev> want = {{0, S, 0, "y.ppm"},  {1000000, D, 41, ""},     {1120000, U, 41, ""},
                                  {2000000, D, 4, ""}, {2000000, U, 4, ""},      {2000000, S, 0, "x.ppm"}};
    EXPECT_EQ(events(), want);
    EXPECT_EQ(g_script_cursor, 0);
    platform_shutdown();
    EXPECT_EQ(g_script_count, 0);
}

// A script text is read to at most 65535 characters. One that is longer is
// read up to its last whole item inside them: the item at the cut is never
// read in part (as another key, or as an item without a time), and what is
// left out is named once; the run then counts as not having done all it
// was asked (platform_script_skipped).
TEST(ScriptParse, ALongerTextIsReadToItsLastWholeItemAndTheRestIsNamed) {
    struct Case {
        size_t pad;  // commas in front of the items "1:A,2:B"
        std::vector<int> keys;  // the keys pressed
        const char *rest;       // the items named as not read; null: read whole
    };
    const Case cases[] = {
        {65528, {4, 5}, nullptr},        // 65535 characters: whole
        {65529, {4}, "2:B"},             // the last character is cut off
        {65531, {4}, "2:B"},             // "2" is all of the item inside
        {65532, {4}, "2:B"},             // the cut falls on the comma
        {65533, {}, "1:A,2:B"},          // "1:" would be a key without a name
        {65534, {}, "1:A,2:B"},          // "1" would be an item without a time
    };
    for (const Case &k : cases) {
        const std::string text = std::string(k.pad, ',') + "1:A,2:B";
        const std::string err = parse(text.c_str(), nullptr);
        EXPECT_EQ(err, k.rest ? std::string("do2: the key script is longer than 65535 characters: its items from '") +
                                    k.rest + "' on are not read\n"
                              : "")
            << k.pad;
        EXPECT_EQ(platform_script_skipped(), k.rest ? 1 : 0) << k.pad;
        std::vector<int> pressed;
        for (int i = 0; i < g_script_count; ++i)
            if (g_script_events[i].type == SCRIPT_KEY_DOWN) pressed.push_back(g_script_events[i].scancode);
        EXPECT_EQ(pressed, k.keys) << k.pad;
    }
    // A screenshot script the same way; the name of the rest is cut short.
    const std::string shots = std::string(65530, ',') + "1:a.ppm,2:a_long_picture_name.ppm";
    const std::string err = parse(nullptr, shots.c_str());
    EXPECT_EQ(err, "do2: the screenshot script is longer than 65535 characters: its items from "
                   "'1:a.ppm,2:a_long_pic...' on are not read\n");
    EXPECT_EQ(g_script_count, 0);
    EXPECT_EQ(platform_script_skipped(), 1);
    platform_clear_script();
    EXPECT_EQ(platform_script_skipped(), 0) << "a new script starts whole";
}

// A run whose scripts were not read whole ends with status 1: its last line
// says so, counting the items skipped of each script, as a shot that could
// not be written gets its line at the end, so that the end of a run says
// why its status is 1.
TEST(ScriptParse, SkippedItemsGetTheRunsClosingLine) {
    const std::string long_keys = std::string(65530, ',') + "1:A,2:B";
    // More skipped items than a byte counts.
    std::string many_bad = "2:f";
    for (int i = 1; i < 256; ++i) many_bad += ",2:f";
    struct Case {
        const char *what;
        const char *keys, *shots;
        const char *end;  // what the end of the run says
    } const cases[] = {
        {"one unknown key", "2:f", nullptr, "do2: 1 key item was skipped\n"},
        {"two bad key items among good ones", "1:A,2:f,x:B,3:C", nullptr, "do2: 2 key items were skipped\n"},
        {"screenshots without a time or a file", nullptr, "5,1:,2:b.ppm~", "do2: 2 screenshot items were skipped\n"},
        {"both scripts", "2:f", "ten:a.ppm", "do2: 1 key item and 1 screenshot item were skipped\n"},
        {"256 unknown keys", many_bad.c_str(), nullptr, "do2: 256 key items were skipped\n"},
        {"a key script too long", long_keys.c_str(), nullptr,
         "do2: the key script was read only up to its first 65535 characters\n"},
        {"a key script too long, and a screenshot skipped", long_keys.c_str(), "1:",
         "do2: the key script was read only up to its first 65535 characters\n"
         "do2: 1 screenshot item was skipped\n"},
    };
    for (const Case &k : cases) {
        parse(k.keys, k.shots);
        g_script_cursor = g_script_count;  // every event played
        testing::internal::CaptureStderr();
        EXPECT_NE(platform_finish_outputs(), 0) << k.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.end) << k.what;
    }
    platform_clear_script();
}

// ---- Playback -------------------------------------------------------------------------------

CpuContext g_ctx;

// Headless platform and guest harness with every interrupt masked, so that
// the scancodes stay in the queue where the test reads them.
void masked_headless(const PlatformOptions &o) {
    gh_reset(&g_ctx);
    platform_test_set_clock(0);
    ASSERT_EQ(platform_init(&o), 0);
    platform_install();
    g_io.pic_mask = 0xFF;
}

std::vector<uint8_t> drain_queue() {
    std::vector<uint8_t> out;
    while (!key_ring_empty(&g_scancode_queue)) out.push_back(key_ring_get(&g_scancode_queue));
    return out;
}

TEST(ScriptPlayback, TheGameSeesTheKeysAtTheirTimes) {
    PlatformOptions o = headless();
    o.key_script = "1.5:FIRE~2,3:ESC";
    masked_headless(o);
    struct Step {
        uint64_t at;
        std::vector<uint8_t> scancodes;
    };
    const Step steps[] = {
        {1499999, {}},     {1500000, {0x1D, 0x20}}, {2999999, {}},           {3000000, {0x01}},
        {3119999, {}},     {3120000, {0x81}},       {3499999, {}},           {3500000, {0xA0, 0x9D}},
        {9000000, {}},
    };
    for (const Step &s : steps) {
        platform_test_set_clock(s.at);
        poll(&g_ctx, 0);
        EXPECT_EQ(drain_queue(), s.scancodes) << s.at;
    }
    EXPECT_EQ(g_script_cursor, g_script_count);
    platform_shutdown();
}

// A headless run of the screenshot script `script` with a mode 13h picture
// up to its first poll at 0 s; what it said on standard error.
std::string shots_at_start(const char *script, int verbose) {
    PlatformOptions o = headless();
    o.shot_script = script;
    o.verbose = verbose;
    masked_headless(o);
    picture_fixture_mode13({{200, 1, 2, 3}});
    testing::internal::CaptureStderr();
    platform_test_set_clock(0);
    poll(&g_ctx, 0);
    return testing::internal::GetCapturedStderr();
}

TEST(ScriptPlayback, ScreenshotsAreWrittenAndAFailedOneLetsTheRunGoOn) {
    const std::string err = shots_at_start("0:a.ppm,0:missing/b.ppm,0:c.ppm,1:d.ppm", 1);
    EXPECT_NE(err.find("[0.00s] screenshot a.ppm\n"), std::string::npos) << err;
    EXPECT_NE(err.find("do2: could not write the screenshot missing/b.ppm: No such file or directory\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("] screenshot missing/b.ppm"), std::string::npos) << err;
    EXPECT_NE(err.find("[0.00s] screenshot c.ppm\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("d.ppm"), std::string::npos) << "not due yet";
    EXPECT_EQ(g_script_cursor, 3);
    const RgbImage a = ppm_load("a.ppm");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.header, "P6\n320 200\n255\n");
    EXPECT_EQ(file_bytes("a.ppm").size(), 15u + 320u * 200u * 3u);
    EXPECT_EQ(file_bytes("c.ppm"), file_bytes("a.ppm"));
    platform_shutdown();
}

// A picture name longer than the names of a fixed field (here one of 250
// characters in a folder of 200) is written under its whole name.
TEST(ScriptPlayback, AScreenshotKeepsItsWholeLongName) {
    const std::string folder(200, 'f');
    ASSERT_TRUE(make_dir(folder));
    const std::string name = folder + "/" + std::string(246, 'p') + ".ppm";
    const std::string script = "0:" + name;
    EXPECT_EQ(shots_at_start(script.c_str(), 0), "");
    EXPECT_EQ(file_bytes(name).size(), 15u + 320u * 200u * 3u);
    EXPECT_EQ(platform_finish_outputs(), 0);
    platform_shutdown();
}

// ---- Picture files -------------------------------------------------------------------------

TEST(WritePpm, WritesTheMode13PictureExactly) {
    picture_fixture_mode13({{50, 63, 0, 0}, {50, 0, 63, 0}, {99, 10, 20, 30}});  // the last row stays index 0
    // The debug line comes only with --verbose.
    for (int verbose : {0, 1}) {
        g_platform.opts.verbose = verbose;
        testing::internal::CaptureStderr();
        ASSERT_EQ(write_ppm("pic.ppm"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  verbose ? "write_ppm: pic.ppm, nz_vram=63680, nz_dac=3, start=0000, w=320, h=200\n" : "");
    }
    g_platform.opts.verbose = 0;
    EXPECT_TRUE(side_files("pic.ppm", ".part").empty());
    const RgbImage img = ppm_load("pic.ppm");
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.header, "P6\n320 200\n255\n");
    EXPECT_EQ(file_bytes("pic.ppm").size(), 15u + 192000u);
    struct Px {
        int x, y;
        uint32_t argb;
    };
    const Px pxs[] = {{0, 0, 0xFFFF0000u},     {319, 49, 0xFFFF0000u}, {0, 50, 0xFF00FF00u},
                      {319, 99, 0xFF00FF00u},  {5, 100, picture_argb(10, 20, 30)},
                      {319, 198, picture_argb(10, 20, 30)}, {0, 199, 0xFF000000u}};
    for (const Px &p : pxs) EXPECT_EQ(img.argb(p.x, p.y), p.argb) << p.x << "," << p.y;
}

// A picture that cannot be written says why, and leaves nothing at its
// name: no file is made, an old one stays as it was, a FIFO or a device is
// refused without being opened (a FIFO would block the run). In a child
// under a time bound, so that a write that waits fails the test instead of
// hanging it.
TEST(WritePpm, APictureThatCannotBeWrittenLeavesNothingCut) {
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(mkfifo("fifo.ppm", 0644), 0);
    ASSERT_EQ(symlink("/dev/full", "full.ppm"), 0);
    ASSERT_EQ(symlink("/dev/null", "null.ppm"), 0);
    ASSERT_TRUE(write_file("old.ppm", "old picture"));
    struct Case {
        const char *path;
        long long size_limit;  // RLIMIT_FSIZE in the child; 0 for none
        const char *error;
        const char *left;  // the file at the path afterwards
    };
    const Case cases[] = {
        {"missing/a.ppm", 0, "do2: could not write the screenshot missing/a.ppm: No such file or directory\n",
         "<missing>"},
        {"folder", 0, "do2: could not write the screenshot folder: Is a directory\n", nullptr},
        {"fifo.ppm", 0, "do2: could not write the screenshot fifo.ppm: not a regular file\n", nullptr},
        {"full.ppm", 0, "do2: could not write the screenshot full.ppm: not a regular file\n", nullptr},
        {"null.ppm", 0, "do2: could not write the screenshot null.ppm: not a regular file\n", nullptr},
        // A size limit below the picture's size, as a full disk shows:
        // the first 5,120 bytes never stand at the name.
        {"new.ppm", 5120, "do2: could not write the screenshot new.ppm: File too large\n", "<missing>"},
        {"old.ppm", 5120, "do2: could not write the screenshot old.ppm: File too large\n", "old picture"},
    };
    picture_fixture_mode13({{200, 1, 1, 1}});
    for (const Case &k : cases) {
        const BoundedRun r = run_bounded([&] { return std::to_string(write_ppm(k.path)); }, 60, k.size_limit);
        ASSERT_TRUE(r.finished) << k.path << ": signal " << r.signal;
        EXPECT_EQ(r.text, "-1") << k.path;
        EXPECT_EQ(r.stderr_text, k.error) << k.path;
        if (k.left) {
            EXPECT_EQ(read_file(k.path), k.left) << k.path;
        }
        EXPECT_TRUE(side_files(k.path, ".part").empty()) << k.path;
    }
    struct stat st;
    ASSERT_EQ(lstat("null.ppm", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ---- Frame dumps ----------------------------------------------------------------------------

std::vector<std::string> folder_names(const char *dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Polls every millisecond of virtual time up to `until_us`.
void run_polls(uint64_t until_us) {
    for (uint64_t t = 0; t <= until_us; t += 1000) {
        platform_test_set_clock(t);
        poll(&g_ctx, 0);
    }
}

// One second of polls into a fresh folder; the frame numbering lives in the
// poll for the whole run and starts again at platform_init.
void check_frame_dumps(double rate, int min_files, int max_files) {
    ASSERT_EQ(mkdir("rec", 0755), 0);
    PlatformOptions o = headless();
    o.record_dir = "rec";
    o.record_rate = rate;
    masked_headless(o);
    picture_fixture_mode13({{200, 5, 6, 7}});
    testing::internal::CaptureStderr();
    run_polls(1000000);
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> names = folder_names("rec");
    EXPECT_GE((int)names.size(), min_files);
    EXPECT_LE((int)names.size(), max_files);
    for (size_t i = 0; i < names.size(); ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "frame_%06zu.ppm", i);
        EXPECT_EQ(names[i], want);
    }
    ASSERT_FALSE(names.empty());
    const RgbImage last = ppm_load("rec/" + names.back());
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(last.argb(0, 0), picture_argb(5, 6, 7));
    platform_shutdown();
}

TEST(FrameDump, WritesAboutSixtyNumberedPicturesASecond) { check_frame_dumps(0, 59, 61); }

TEST(FrameDump, FollowsTheRecordRate) { check_frame_dumps(10, 10, 11); }

// Counts the times `part` stands in `text`.
size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A picture of the recording that cannot be written ends the recording with
// one line naming it and its cause; the run goes on, and counts as not having
// made what it was asked.
TEST(FrameDump, AMissingFolderStopsTheRecordingWithOneLineAndTheRunGoesOn) {
    PlatformOptions o = headless();
    o.record_dir = "nowhere";
    masked_headless(o);
    testing::internal::CaptureStderr();
    run_polls(500000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "do2: could not write the picture nowhere/frame_000000.ppm: No such file or directory; the "
                   "recording stops after 0 pictures\n");
    EXPECT_GE(platform_now_us(), 500000u) << "the run went on";
    EXPECT_GE(g_platform_stats.frames, 35u);
    EXPECT_EQ(platform_record_failed(), 1);
    testing::internal::CaptureStderr();
    EXPECT_NE(platform_finish_outputs(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once, at the picture";
    platform_shutdown();
}

// The fourth picture cannot be written (a folder stands at its name): the
// three before it stay whole and numbered, none comes after it, and the
// failure is said once, not at every frame.
TEST(FrameDump, AFailedPictureEndsTheRecordingAndThePicturesBeforeItStayWhole) {
    ASSERT_EQ(mkdir("rec", 0755), 0);
    ASSERT_EQ(mkdir("rec/frame_000003.ppm", 0755), 0);
    PlatformOptions o = headless();
    o.record_dir = "rec";
    masked_headless(o);
    picture_fixture_mode13({{200, 5, 6, 7}});
    testing::internal::CaptureStderr();
    run_polls(500000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "do2: could not write the picture rec/frame_000003.ppm: Is a directory; the recording stops after "
                   "3 pictures\n");
    const std::vector<std::string> want = {"frame_000000.ppm", "frame_000001.ppm", "frame_000002.ppm",
                                           "frame_000003.ppm"};
    EXPECT_EQ(folder_names("rec"), want);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "rec/frame_00000" + std::to_string(i) + ".ppm";
        EXPECT_EQ(file_bytes(name).size(), 15u + 320u * 200u * 3u) << name;
    }
    EXPECT_EQ(platform_record_failed(), 1);
    platform_shutdown();
}

// Under a file-size limit below a picture's size (as on a full disk) no
// picture is left cut: the folder stays empty, one line says why, and the
// run ends with the recording counted as failed. In a child, which alone
// has the limit.
TEST(FrameDump, ASizeLimitLeavesNoCutPicture) {
    ASSERT_EQ(mkdir("rec", 0755), 0);
    const BoundedRun r = run_bounded(
        [] {
            PlatformOptions o = headless();
            o.record_dir = "rec";
            masked_headless(o);
            picture_fixture_mode13({{200, 5, 6, 7}});
            run_polls(300000);
            const int failed = platform_record_failed();
            platform_shutdown();
            return std::to_string(failed);
        },
        60, 5120);
    ASSERT_TRUE(r.finished) << "signal " << r.signal;
    EXPECT_EQ(r.text, "1");
    EXPECT_EQ(r.stderr_text, "do2: could not write the picture rec/frame_000000.ppm: File too large; the recording "
                             "stops after 0 pictures\n");
    EXPECT_EQ(folder_names("rec"), std::vector<std::string>{});
}

// The names of the pictures must fit 511 characters: the check before the
// run tells, on both sides of the edge, and a folder too long for them is
// never cut to another name.
TEST(FrameDump, AFolderTooLongForThePicturesNamesIsRefusedNotCut) {
    const size_t fits = 511 - std::strlen("/frame_000000.ppm");
    EXPECT_EQ(platform_record_name_fits(std::string(fits, 'r').c_str()), 1);
    EXPECT_EQ(platform_record_name_fits(std::string(fits + 1, 'r').c_str()), 0);
    const std::string dir(600, 'r');
    PlatformOptions o = headless();
    o.record_dir = dir.c_str();
    masked_headless(o);
    testing::internal::CaptureStderr();
    run_polls(100000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "File name too long; the recording stops after 0 pictures\n"), 1u) << err.substr(0, 200);
    EXPECT_EQ(platform_record_failed(), 1);
    platform_shutdown();
}

// ---- The audio dump ---------------------------------------------------------------------------

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t le16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }

std::string run_command(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(AudioDump, HeaderTellsTheRenderedFramesAfterShutdown) {
    PlatformOptions o = headless();
    o.audio_dump_path = "out.wav";
    masked_headless(o);
    ASSERT_NE(g_audio_dump, nullptr);
    // The dump takes its name only at the end, whole.
    EXPECT_FALSE(path_exists("out.wav"));

    run_polls(500000);
    const uint64_t frames = g_audio_frames;
    EXPECT_EQ(frames, 22050u);
    EXPECT_FALSE(path_exists("out.wav"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform_finish_outputs(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    platform_shutdown();
    EXPECT_EQ(g_audio_dump, nullptr);
    EXPECT_TRUE(side_files("out.wav", ".part").empty());

    const std::vector<uint8_t> b = file_bytes("out.wav");
    ASSERT_EQ(b.size(), 44u + frames * 4);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), frames * 4 + 36);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 2);
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 44100u * 4);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), frames * 4);

    // sox reads the file as we mean it.
    EXPECT_EQ(run_command("sox --i -r out.wav 2>&1"), "44100\n");
    EXPECT_EQ(run_command("sox --i -c out.wav 2>&1"), "2\n");
    EXPECT_EQ(run_command("sox --i -b out.wav 2>&1"), "16\n");
    EXPECT_EQ(run_command("sox --i -s out.wav 2>&1"), "22050\n");
}

// A dump that cannot be made (a folder or a FIFO at its name, a missing
// folder, a device) is named once with its cause before the run, and the
// run counts as not having made what it was asked; nothing is made or
// opened at the name. In a child under a time bound: an open that waits on
// the FIFO fails the test instead of hanging it.
TEST(AudioDump, ADumpThatCannotBeMadeIsNamedAndFailsTheRun) {
    ASSERT_EQ(mkdir("folder.wav", 0755), 0);
    ASSERT_EQ(mkfifo("fifo.wav", 0644), 0);
    ASSERT_EQ(symlink("/dev/full", "full.wav"), 0);
    struct Case {
        const char *path;
        const char *cause;
    } const cases[] = {
        {"missing/out.wav", "No such file or directory"},
        {"folder.wav", "Is a directory"},
        {"fifo.wav", "not a regular file"},
        {"full.wav", "not a regular file"},
    };
    for (const Case &k : cases) {
        const BoundedRun r = run_bounded(
            [&] {
                PlatformOptions o = headless();
                o.audio_dump_path = k.path;
                masked_headless(o);
                std::string out = g_audio_dump == nullptr ? "none" : "opened";
                run_polls(100000);
                out += " " + std::to_string(platform_finish_outputs());
                out += " " + std::to_string(platform_audio_dump_finish());
                platform_shutdown();
                return out;
            },
            60);
        ASSERT_TRUE(r.finished) << k.path << ": signal " << r.signal;
        EXPECT_EQ(r.text, "none 1 0") << k.path;
        EXPECT_EQ(r.stderr_text, std::string("do2: could not write the audio dump ") + k.path + ": " + k.cause + "\n")
            << k.path;
    }
    EXPECT_FALSE(path_exists("missing"));
    EXPECT_TRUE(side_files("fifo.wav", ".part").empty());
}

// A dump that a file-size limit cuts (as a full disk), at a write during the
// run (dropped there, not written on) or at its end (the rest that was
// buffered, the header), says so once, leaves no WAV at all (no file whose
// header would claim other than it holds) and fails the run, once; the run
// itself goes on.
TEST(AudioDump, ADumpCutBySizeLimitIsNamedOnceAndLeavesNoFile) {
    struct Case {
        const char *what;
        uint64_t run_us;
        long long limit;
        const char *text;  // dropped during the run, then two finishes
    } const cases[] = {
        {"during the run", 2000000, 100000, "1 1 0"},  // 352,800 bytes of samples
        {"at its end", 10000, 1000, "0 1 0"},          // 1,764 bytes: buffered, not yet written
    };
    for (const Case &k : cases) {
        remove_path("out.wav");
        const BoundedRun r = run_bounded(
            [&] {
                PlatformOptions o = headless();
                o.audio_dump_path = "out.wav";
                masked_headless(o);
                run_polls(k.run_us);
                const bool dropped = g_audio_dump == nullptr;
                const int first = platform_finish_outputs();
                const int second = platform_finish_outputs();
                platform_shutdown();
                return std::to_string(dropped) + " " + std::to_string(first) + " " + std::to_string(second);
            },
            60, k.limit);
        ASSERT_TRUE(r.finished) << k.what << ": signal " << r.signal;
        EXPECT_EQ(r.text, k.text) << k.what;
        EXPECT_EQ(r.stderr_text, "do2: could not write the audio dump out.wav: File too large\n") << k.what;
        EXPECT_FALSE(path_exists("out.wav")) << k.what;
        EXPECT_TRUE(side_files("out.wav", ".part").empty()) << k.what;
    }
}

// ---- A whole headless run -----------------------------------------------------------------------

constexpr uint16_t HANDLER_SEG = 0x0400;
constexpr uint16_t VAR_SEG = 0x5000;  // absolute: ticks at 0, the last scancode at 2, key interrupts at 4

void set_vector(int irq, void (*action)(CpuContext *)) {
    const uint16_t off = (uint16_t)(0x100 * (irq + 1));
    gh_fake(HANDLER_SEG, off, "irq handler", GH_RET_IRET, 0, -1, action);
    mem_wr16(0, (uint16_t)((8 + irq) * 4), off);
    mem_wr16(0, (uint16_t)((8 + irq) * 4 + 2), rt_seg(HANDLER_SEG));
}

void h_timer(CpuContext *) {
    mem_wr16(VAR_SEG, 0, (uint16_t)(mem_rd16(VAR_SEG, 0) + 1));
    port_out8(0x20, 0x20);
}

void h_keyboard(CpuContext *) {
    const uint8_t code = port_in8(0x60);
    mem_wr8(VAR_SEG, 2, code);
    mem_wr16(VAR_SEG, 4, (uint16_t)(mem_rd16(VAR_SEG, 4) + 1));
    // A key press starts an FM note, its release stops it.
    port_out8(0x388, 0xB0);
    port_out8(0x389, code & 0x80 ? 0x00 : 0x31);
    port_out8(0x20, 0x20);
}

// A mode 13h game loop: at each retrace it draws one row in a colour from
// the tick count and the last scancode.
[[noreturn]] void guest_loop(CpuContext *c) {
    for (uint16_t frame = 0;; ++frame) {
        while (!(port_in8(0x3DA) & 0x08)) rt_poll_point(c, 0x0100);
        const uint8_t colour = (uint8_t)(mem_rd16(VAR_SEG, 0) + mem_rd8(VAR_SEG, 2));
        for (uint16_t x = 0; x < 320; ++x) mem_wr8(0xA000, (uint16_t)(frame % 200 * 320 + x), colour);
        while (port_in8(0x3DA) & 0x08) rt_poll_point(c, 0x0110);
    }
}

// One scripted headless run in its own folder, from the machine state a run
// starts with (the services reset in the order the port's start-up does),
// its standard error kept in log.txt. Returns 0, or 2 or 3 when the folder
// or the platform could not be made.
int scripted_run(const char *dir) {
    if (mkdir(dir, 0755) != 0 || mkdir((std::string(dir) + "/rec").c_str(), 0755) != 0 || chdir(dir) != 0)
        return 2;
    static PlatformOptions o;
    o = headless();
    o.seconds_limit = 2.0;
    o.key_script = "0.3:SPACE~0.4,1.1:ESC,1.2:A~0.5";
    o.shot_script = "0.5:a.ppm,1.0:b.ppm,1.9:c.ppm";
    o.record_dir = "rec";
    o.record_rate = 4;
    o.audio_dump_path = "out.wav";
    gh_reset(&g_ctx);
    for (uint16_t at : {0, 2, 4}) mem_wr16(VAR_SEG, at, 0);  // the guest's counters start at 0
    platform_test_set_clock(0);
    vga_reset(&g_vga);
    for (int i = 0; i < 256; ++i) {
        g_vga.palette[i][0] = (uint8_t)(i & 63);
        g_vga.palette[i][1] = (uint8_t)(i >> 2 & 63);
        g_vga.palette[i][2] = (uint8_t)(63 - (i & 63));
    }
    testing::internal::CaptureStderr();
    static int rc;
    rc = platform_init(&o) == 0 && audio_init(44100, 0) == 0 ? 0 : 3;
    if (rc == 0) {
        platform_set_exit(exit_to_test);
        platform_install();
        set_vector(0, h_timer);
        set_vector(1, h_keyboard);
        static CpuContext c;
        c = g_ctx;
        if (setjmp(g_exit_env) == 0) guest_loop(&c);
        std::fprintf(stderr, "keyboard interrupts %u, last scancode %02X\n", mem_rd16(VAR_SEG, 4),
                     mem_rd8(VAR_SEG, 2));
    }
    platform_shutdown();
    const std::string log = testing::internal::GetCapturedStderr();
    if (FILE *f = std::fopen("log.txt", "w")) {
        std::fputs(log.c_str(), f);
        std::fclose(f);
    }
    if (chdir("..") != 0) return 2;
    return rc;
}

TEST(HeadlessRun, TheSameScriptGivesTheSameFilesByteForByte) {
    ASSERT_EQ(scripted_run("run1"), 0);
    ASSERT_EQ(scripted_run("run2"), 0);
    const std::vector<std::string> names = folder_names("run1");
    EXPECT_EQ(names, folder_names("run2"));
    const std::vector<std::string> want = {"a.ppm", "b.ppm", "c.ppm", "log.txt", "out.wav", "rec"};
    EXPECT_EQ(names, want);
    for (const char *n : {"a.ppm", "b.ppm", "c.ppm", "out.wav", "log.txt"}) {
        const std::vector<uint8_t> one = file_bytes(std::string("run1/") + n);
        EXPECT_FALSE(one.empty()) << n;
        EXPECT_EQ(one, file_bytes(std::string("run2/") + n)) << n;
    }
    const std::vector<std::string> frames = folder_names("run1/rec");
    EXPECT_EQ(frames, folder_names("run2/rec"));
    EXPECT_GE(frames.size(), 8u);
    EXPECT_LE(frames.size(), 9u);
    for (const std::string &n : frames) EXPECT_EQ(file_bytes("run1/rec/" + n), file_bytes("run2/rec/" + n)) << n;

    // The script drove the game: SPACE, ESC and A went in and out through
    // IRQ 1, the pictures differ, and the audio covers the run up to the
    // poll before the limit.
    const std::vector<uint8_t> log = file_bytes("run1/log.txt");
    const std::string log_text(log.begin(), log.end());
    EXPECT_NE(log_text.find("keyboard interrupts 6, last scancode 9E\n"), std::string::npos) << log_text;
    EXPECT_NE(file_bytes("run1/a.ppm"), file_bytes("run1/b.ppm"));
    EXPECT_NE(file_bytes("run1/b.ppm"), file_bytes("run1/c.ppm"));
    const std::vector<uint8_t> wav = file_bytes("run1/out.wav");
    ASSERT_GE(wav.size(), 44u);
    const uint32_t data = le32(wav, 40);
    EXPECT_EQ(wav.size(), 44u + data);
    EXPECT_LE(data / 4, 2u * 44100u);
    EXPECT_GE(data / 4, 2u * 44100u - 44100u / 50);
}

// ---- Outside bytes in the lines -----------------------------------------------------------

// What a headless run with these outputs says on standard error, from its
// start through its first second to its end.
std::string run_outputs(const std::string &shots, const std::string &record, const std::string &dump, int no_mix) {
    PlatformOptions o = headless();
    o.shot_script = shots.empty() ? nullptr : shots.c_str();
    o.record_dir = record.empty() ? nullptr : record.c_str();
    o.audio_dump_path = dump.empty() ? nullptr : dump.c_str();
    o.no_mix = no_mix;
    o.verbose = 1;
    testing::internal::CaptureStderr();
    masked_headless(o);
    picture_fixture_mode13({{200, 1, 2, 3}});
    run_polls(20000);
    platform_finish_outputs();
    platform_shutdown();
    return testing::internal::GetCapturedStderr();
}

// Every line that quotes an item of a script, a screenshot's file, the
// record folder or the audio dump spells each byte that does not print, as
// the file layer spells a name; '@' stands for the outside bytes.
TEST(ScriptLines, OutsideBytesAreSpelledInEveryLine) {
    const std::string long_shot = "1:d@/" + std::string(4094, 'n');
    struct Case {
        const char *what;
        std::string keys, shots, record, dump;
        int no_mix;
        const char *line;  // a line standard error holds
    } const cases[] = {
        {"a key item without a time", "2@", "", "", "", 0, "do2: key item '2@' is skipped: it is not T:KEY\n"},
        {"an unknown key", "2:@", "", "", "", 0, "do2: key item '2:@' is skipped: unknown key '@' (the keys: "},
        {"a time that is no number", "x@:A", "", "", "", 0,
         "do2: key item 'x@:A' is skipped: its time 'x@' is not a number of seconds from 0 to 1000000000\n"},
        {"a screenshot item without a time", "", "a@.ppm", "", "", 0,
         "do2: screenshot item 'a@.ppm' is skipped: it is not T:file.ppm\n"},
        {"a screenshot time that is no number", "", "@:a.ppm", "", "", 0,
         "do2: screenshot item '@:a.ppm' is skipped: its time '@' is not a number"},
        {"a screenshot name too long", "", long_shot, "", "", 0, "do2: screenshot item '1:d@/nnn"},
        {"a screenshot that cannot be written", "", "0:missing@/b.ppm", "", "", 0,
         "do2: could not write the screenshot missing@/b.ppm: No such file or directory\n"},
        {"a screenshot taken, said with --verbose", "", "0:a@.ppm", "", "", 0, "] screenshot a@.ppm\n"},
        {"a screenshot the run never reached", "", "9:late@.ppm", "", "", 0,
         "do2: the screenshot late@.ppm at 9.00s was not taken"},
        {"screenshots the run never reached", "", "8:a@.ppm,9:b@.ppm", "", "", 0,
         "do2: the screenshots a@.ppm at 8.00s to b@.ppm at 9.00s (2 of them) were not taken"},
        {"a record folder that is missing", "", "", "nowhere@", "", 0,
         "do2: could not write the picture nowhere@/frame_000000.ppm: No such file or directory"},
        {"an audio dump that cannot be made", "", "", "", "missing@/out.wav", 0,
         "do2: could not write the audio dump missing@/out.wav: No such file or directory\n"},
        {"an audio dump of an unmixed run", "", "", "", "out@.wav", 1,
         "do2: DO2_NO_MIX is set, so the audio dump out@.wav holds no sound\n"},
    };
    for (const Case &k : cases) {
        for (const OutsideBytes &b : kOutsideBytes) {
            platform_clear_script();
            testing::internal::CaptureStderr();
            platform_parse_key_script(with_bytes(k.keys, b.raw).c_str());
            std::string err = testing::internal::GetCapturedStderr();
            platform_clear_script();
            err += run_outputs(with_bytes(k.shots, b.raw), with_bytes(k.record, b.raw), with_bytes(k.dump, b.raw),
                               k.no_mix);
            const std::string want = with_bytes(k.line, b.spelled);
            EXPECT_NE(err.find(want), std::string::npos) << k.what << " / " << b.spelled << "\n" << err;
            EXPECT_EQ(err.find(b.raw), std::string::npos) << k.what << " / " << b.spelled << "\n" << err;
        }
    }
    platform_clear_script();
}

// A script cut at its length names the items it leaves out, spelled.
TEST(ScriptLines, TheItemsLeftOutOfALongScriptAreSpelled) {
    for (const OutsideBytes &b : kOutsideBytes) {
        const std::string text = std::string(65530, ',') + "1:A," + b.raw + "2:B";
        const std::string err = parse(text.c_str(), nullptr);
        EXPECT_EQ(err, std::string("do2: the key script is longer than 65535 characters: its items from '") +
                           b.spelled + "2:B' on are not read\n")
            << b.spelled;
    }
    platform_clear_script();
}

}  // namespace
