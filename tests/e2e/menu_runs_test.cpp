// The high-score and options programs run whole, as the port executable:
// headless, through the runner and the dispatcher, on synthetic game folders.
// Each run ends in the dispatcher, which reports the program its route leads
// to as absent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/exit_routes.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/port_run.h"
#include "tests/support/speech_mix.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kEnv = {{"DO2_TRACE_EXEC", "1"},
                                                               {"SDL_AUDIODRIVER", "dummy"}};

PortRunResult menu_run(const std::vector<std::string> &options, const std::vector<std::string> &program) {
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", "30"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--run");
    args.insert(args.end(), program.begin(), program.end());
    return port_run(args, kEnv);
}

// The runner started `run_line`, the program execed the dispatcher with
// `exec_line`, whose route led to the absent `absent`; nothing was missing.
void expect_chained(const PortRunResult &r, const std::string &run_line, const std::string &exec_line,
                    const std::string &absent) {
    ASSERT_TRUE(r.started);
    EXPECT_EQ(port_unexpected_lines(r.err), "") << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: run " + run_line), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: exec " + exec_line + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("do2: no program '" + absent + "'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
}

uint32_t argb_of(void (*dac)(uint8_t[3])) {
    uint8_t rgb[3];
    dac(rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// ---- score ----------------------------------------------------------------------------------

// The table file as the program keeps it: five 32-bit scores, five 20-byte
// name slots, five power words. Names are copied up to their NUL, so a slot
// keeps the bytes behind it.
struct ScoreTable {
    int32_t scores[5];
    uint8_t names[5][20];
    uint16_t power[5];

    static ScoreTable defaults() {
        ScoreTable t{};
        for (int i = 0; i < 5; ++i) {
            t.scores[i] = 10000 - 1000 * i;
            std::strcpy((char *)t.names[i], score_default_name(i));
            t.power[i] = 2;
        }
        return t;
    }
    // The new entry at place p with the name `name`, as the insertion and the
    // name entry leave it.
    void insert(int p, int32_t score, uint16_t pow, const char *name) {
        for (int i = 4; i > p; --i) {
            scores[i] = scores[i - 1];
            std::strcpy((char *)names[i], (const char *)names[i - 1]);
            power[i] = power[i - 1];
        }
        scores[p] = score;
        power[p] = pow;
        std::memcpy(names[p], name, std::strlen(name) + 1);
    }
    std::string bytes() const {
        std::string out;
        for (int32_t s : scores)
            for (int b = 0; b < 4; ++b) out.push_back((char)((uint32_t)s >> (8 * b)));
        for (const auto &n : names) out.append((const char *)n, 20);
        for (uint16_t w : power) {
            out.push_back((char)w);
            out.push_back((char)(w >> 8));
        }
        return out;
    }
};

// The table's text rows: y 43 + 33 i, 16 rows tall.
bool in_text_row(int y) {
    for (int i = 0; i < 5; ++i)
        if (y >= 43 + 33 * i && y < 43 + 33 * i + 16) return true;
    return false;
}

// The table screen: the picture everywhere but at the glyphs' pixels, which
// show the text colour and lie inside the five rows; each row has text at its
// rank (x 4), its score (x 26), its name (x 100) and its power label (x 265).
// The first row's name is `name0_glyphs` glyphs of 8 pixels wide.
void expect_table_screen(const RgbImage &shot, int name0_glyphs) {
    ASSERT_TRUE(shot.ok);
    ASSERT_EQ(shot.w, 320);
    ASSERT_EQ(shot.h, 200);
    const uint32_t picture = argb_of(score_picture_dac), text = argb_of(score_text_dac);
    int other = 0, outside = 0, past_name0 = 0;
    int at[5][4] = {};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t px = shot.argb(x, y) & 0xFFFFFF;
            if (px == picture) continue;
            if (px != text) {
                ++other;
                continue;
            }
            if (!in_text_row(y)) {
                ++outside;
                continue;
            }
            const int row = (y - 43) / 33;
            const int field = x >= 265 ? 3 : x >= 100 ? 2 : x >= 26 ? 1 : 0;
            ++at[row][field];
            if (row == 0 && field == 2 && x >= 100 + 8 * name0_glyphs) ++past_name0;
        }
    EXPECT_EQ(other, 0) << "pixels of neither the picture nor the text";
    EXPECT_EQ(outside, 0) << "text pixels outside the table's rows";
    EXPECT_EQ(past_name0, 0) << "the first name is longer than " << name0_glyphs << " glyphs";
    for (int row = 0; row < 5; ++row)
        for (int field = 0; field < 4; ++field) EXPECT_GT(at[row][field], 0) << "row " << row << " field " << field;
}

class ScoreRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    }
    TestPlace place;
};

const std::string kScoreTable = std::string("game/") + SCORE_TABLE_FILE;

TEST_F(ScoreRun, ANewScoreIsNamedPlacedAndKept) {
    ASSERT_TRUE(game_folder_score("game", 10001, 1));
    const std::string ref_before = read_file("game/JM.REF");
    ASSERT_FALSE(path_exists(kScoreTable));
    // The name entry reads A, B and Enter; between B and Enter the table
    // shows with the name so far.
    const PortRunResult r = menu_run({"--keys", "1:A,1.5:B,2:ENTER", "--shots", "1.8:shot.ppm"}, {"score", "a", "v", "T"});
    expect_chained(r, "score a v T", std::string("do2.exe A n ") + SCORE_ROUTE_FIRST, "tit");
    expect_exit_route(r.err, "game", "score", "first");
    EXPECT_EQ(r.err.find(std::string("do2.exe A n ") + SCORE_ROUTE_SECOND), std::string::npos) << r.err;
    EXPECT_EQ(read_file("game/JM.REF"), ref_before);

    ScoreTable want = ScoreTable::defaults();
    want.insert(0, 10001, 1, "ab");
    const std::string table = read_file(kScoreTable);
    ASSERT_EQ(table.size(), 130u);
    EXPECT_EQ(table, want.bytes());
    expect_table_screen(ppm_load("shot.ppm"), 2);

    // The same folder with a score of 0: no place, the table shows until a
    // key is released and is written back as it was read.
    std::string ref = ref_before;
    for (int i = 0; i < 4; ++i) ref[0x16 + i] = 0;
    ASSERT_TRUE(write_file("game/JM.REF", ref));
    struct utimbuf old_time = {1000000, 1000000};
    ASSERT_EQ(utime(kScoreTable.c_str(), &old_time), 0);
    const PortRunResult r2 = menu_run({"--keys", "1.5:SPACE", "--shots", "1:shot2.ppm"}, {"score", "a", "v", "T"});
    expect_chained(r2, "score a v T", std::string("do2.exe A n ") + SCORE_ROUTE_SECOND, "pro1");
    expect_exit_route(r2.err, "game", "score", "second");
    EXPECT_EQ(read_file(kScoreTable), table);
    struct stat st;
    ASSERT_EQ(stat(kScoreTable.c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, old_time.modtime) << "the table file was not written again";
    expect_table_screen(ppm_load("shot2.ppm"), 2);
}

TEST_F(ScoreRun, WithoutANewScoreTheDefaultTableIsWritten) {
    ASSERT_TRUE(game_folder_score("game", 6000, 0));
    const PortRunResult r = menu_run({"--keys", "1:SPACE"}, {"score", "a", "v", "T"});
    expect_chained(r, "score a v T", std::string("do2.exe A n ") + SCORE_ROUTE_SECOND, "pro1");
    expect_exit_route(r.err, "game", "score", "second");
    EXPECT_EQ(read_file(kScoreTable), ScoreTable::defaults().bytes());
}

// ---- so ---------------------------------------------------------------------------------

uint32_t so_argb(uint8_t colour) {
    uint8_t rgb[3];
    so_colour_dac(colour, rgb);
    return picture_argb(rgb[0], rgb[1], rgb[2]) & 0xFFFFFF;
}

// A SO_FRAME_W x SO_FRAME_H bar of `colour` with its corner at (x, y): its
// four corners, and the background beyond its right and bottom edges.
void expect_frame_at(const RgbImage &shot, uint8_t colour, int x, int y) {
    for (int dy : {0, SO_FRAME_H - 1})
        for (int dx : {0, SO_FRAME_W - 1})
            EXPECT_EQ(shot.argb(x + dx, y + dy) & 0xFFFFFF, so_argb(colour)) << x << "," << y << " +" << dx << "," << dy;
    EXPECT_NE(shot.argb(x + SO_FRAME_W, y) & 0xFFFFFF, so_argb(colour)) << x << "," << y;
    EXPECT_NE(shot.argb(x, y + SO_FRAME_H) & 0xFFFFFF, so_argb(colour)) << x << "," << y;
}

// Headless runs keep virtual time in microseconds: tick k of the timer comes
// at k x 65536 / 1193181.667 MHz from the start, a busy poll of the machine
// (one in 1024 loop turns) moves the clock on by 2 us, and an idle one on to
// what comes next (a tick, a frame, a key). Every pass of the opening screen
// and of the menu draws right after its tick, then waits for the next. The
// script time of `us` microseconds after tick k, in seconds.
std::string after_tick(int k, double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", (std::floor(k * 65536.0 / 1193181.667 * 1e6) + us + 0.5) / 1e6);
    return text;
}

// The opening screen reads its keys at the end of a pass's drawing and ends
// on an Enter that comes during the wait after it: the Enter that opens the
// menu comes 3 us after tick 28, at the first busy poll of the pass's
// drawing (the drawing of the folder's frames runs to two). Before it,
// Right takes the right choice. In the menu, which reads its keys at the top
// of a pass, Right takes the second option, Down the song row, an Enter held
// over the start of the pass of tick 64 alone plays test song 0 (`song`
// false leaves it out) and Esc stores the option; back on the opening screen
// Left and Enter end the program.
std::string so_keys(bool song) {
    std::string keys = "1:RIGHT," + after_tick(28, 3) + ":ENTER,2.5:RIGHT,3:DOWN,";
    if (song) keys += after_tick(64, -10000) + ":ENTER~0.03,";
    return keys + "5:ESC,6:LEFT,6.5:ENTER";
}

// The count of OPL register writes that --verbose reports, or -1.
long opl_writes(const std::string &err) {
    const size_t at = err.find("audio: ");
    if (at == std::string::npos) return -1;
    return std::strtol(err.c_str() + at + 7, nullptr, 10);
}

class SoRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        ASSERT_TRUE(game_folder_so("game"));
    }
    TestPlace place;
};

TEST_F(SoRun, TheMenuSetsTheOptionAndPlaysATestSong) {
    const PortRunResult r = menu_run({"--verbose", "--keys", so_keys(true), "--shots", "0.8:open.ppm,3.3:menu.ppm"},
                                     {"so", "a", "v", "U"});
    expect_chained(r, "so a v U", std::string("do2.exe A n ") + SO_ROUTE, "tit");
    expect_exit_route(r.err, "game", "so", "exit");
    // The option word is 1; every other byte of the record as it was.
    std::vector<uint8_t> want = so_ref_record();
    want[8] = 1;
    EXPECT_EQ(read_file("game/JM.REF"), std::string(want.begin(), want.end()));

    // The opening screen: the upper-left animation standing on row 79 at x
    // 80, the right one centred on (240, 150), the lower-left one on (80,
    // 150) inside the box of the left choice.
    const RgbImage open = ppm_load("open.ppm");
    ASSERT_TRUE(open.ok) << r.err;
    expect_frame_at(open, so_anim_colour(0), 80, 80 - SO_FRAME_H);
    expect_frame_at(open, so_anim_colour(1), 240 - SO_FRAME_W / 2, 150 - SO_FRAME_H / 2);
    expect_frame_at(open, so_anim_colour(2), 80 - SO_FRAME_W / 2, 150 - SO_FRAME_H / 2);
    // The box's colour is still fading in: the same at both corners, not black.
    const uint32_t box = open.argb(35, 130) & 0xFFFFFF;
    EXPECT_NE(box, 0u);
    EXPECT_EQ(open.argb(125, 169) & 0xFFFFFF, box);
    EXPECT_EQ(open.argb(195, 130) & 0xFFFFFF, 0u);
    EXPECT_EQ(open.argb(36, 131) & 0xFFFFFF, 0u);

    // The menu on the song row: the second option's picture, song 0's
    // picture, the frame around the song row only.
    const RgbImage menu = ppm_load("menu.ppm");
    ASSERT_TRUE(menu.ok) << r.err;
    EXPECT_EQ(menu.argb(215, 102) & 0xFFFFFF, so_argb(so_item_colour(1)));
    EXPECT_EQ(menu.argb(215 + SO_ITEM_W - 1, 102 + SO_ITEM_H - 1) & 0xFFFFFF, so_argb(so_item_colour(1)));
    EXPECT_EQ(menu.argb(215, 156) & 0xFFFFFF, so_argb(so_item_colour(3)));
    EXPECT_EQ(menu.argb(19, 152) & 0xFFFFFF, so_argb(SO_FRAME_COLOUR));
    EXPECT_EQ(menu.argb(98, 176) & 0xFFFFFF, so_argb(SO_FRAME_COLOUR));
    EXPECT_EQ(menu.argb(19, 98) & 0xFFFFFF, so_argb(SO_BACKGROUND_COLOUR));
    EXPECT_EQ(menu.argb(5, 5) & 0xFFFFFF, so_argb(SO_BACKGROUND_COLOUR));

    // The same run without the Enter on the song row writes fewer OPL
    // registers: the test song's notes are the difference.
    const long with_song = opl_writes(r.err);
    ASSERT_TRUE(game_folder_so("game"));
    const PortRunResult quiet = menu_run({"--verbose", "--keys", so_keys(false)}, {"so", "a", "v", "U"});
    expect_chained(quiet, "so a v U", std::string("do2.exe A n ") + SO_ROUTE, "tit");
    expect_exit_route(quiet.err, "game", "so", "exit");
    const long without = opl_writes(quiet.err);
    ASSERT_GE(without, 0) << quiet.err;
    EXPECT_GT(with_song, without) << r.err;
}

// Each program with speech on (JM.REF's speech byte 2, as a fresh start
// with speech leaves it) on a road of its runs above: the high scores
// without a new score left by a key, the sound set-up's menu left without
// the test song; the sound set-up initialises CT-VOICE and the shutdown
// ends it.
TEST(MenuRun, EachProgramWithSpeechSetsItsVoiceUpAndEndsIt) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    typedef bool (*Folder)(const std::string &);
    const struct {
        const char *name, *letter;
        Folder folder;
        std::string keys, exec_line, absent;
    } cases[] = {
        {"score", "T", [](const std::string &d) { return game_folder_score(d, 6000, 0); }, "1:SPACE",
         std::string("do2.exe A n ") + SCORE_ROUTE_SECOND, "pro1"},
        {"so", "U", game_folder_so, so_keys(false), std::string("do2.exe A n ") + SO_ROUTE, "tit"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        TestPlace place;
        ASSERT_TRUE(k.folder("game"));
        PortRunResult r;
        std::string ref;
        ASSERT_TRUE(speech_port_run(
            {"--headless", "--game", "game", "--seconds", "30", "--keys", k.keys, "--run", k.name, "a", "v", k.letter},
            kEnv, &r, &ref));
        expect_voice_set_up_then_ended(r, k.name);
        expect_chained(r, std::string(k.name) + " a v " + k.letter, k.exec_line, k.absent);
    }
}

}  // namespace
