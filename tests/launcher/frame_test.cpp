#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/frame.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "tests/support/host_files.h"

namespace {

LauncherConfig base_config(const char *game_dir) {
    LauncherConfig c;
    launcher_config_defaults(&c);
    std::snprintf(c.game_dir, sizeof c.game_dir, "%s", game_dir);
    return c;
}

void make_ready_folder(const std::string &dir, bool with_pack_a) {
    for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"})
        ASSERT_TRUE(write_file(dir + "/" + f, "x"));
    for (const char *f : {"ST1.EXE", "ST63.EXE"}) ASSERT_TRUE(write_file(dir + "/unpacked/" + f, "x"));
    if (with_pack_a) {
        ASSERT_TRUE(write_file(dir + "/packs/A/STAGE1.DAT", "x"));
    }
}

// The picture of one draw() call, for probing.
struct Picture {
    std::vector<uint32_t> px = std::vector<uint32_t>(LAUNCHER_W * LAUNCHER_H);
    uint32_t at(int x, int y) const { return px[(size_t)y * LAUNCHER_W + x]; }
    // Whether any pixel of the 8x16 cell at x, y has colour c.
    bool cell_has(int x, int y, uint32_t c) const {
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 8; ++k) {
                if (at(x + k, y + r) == c) return true;
            }
        return false;
    }
};

Picture render(const LauncherConfig &cfg, int ready, int frame, int hovered, const char *status_text = nullptr) {
    Picture p;
    LauncherStatus st;
    st.ready = ready;
    st.good = ready;  // the starting text's colour
    st.frame = frame;
    std::snprintf(st.text, sizeof st.text, "%s", status_text ? status_text : launcher_status_text(ready));
    LauncherButton buttons[LAUNCHER_BUTTONS];
    launcher_buttons_fill(buttons, ready);
    LauncherStar stars[LAUNCHER_STARS] = {};  // all at 0,0 speed 0: no star drawn
    retro_set_button_theme(&g_theme);
    draw(p.px.data(), &cfg, &st, buttons, hovered, stars);
    retro_set_button_theme(nullptr);
    return p;
}

TEST(LauncherFrame, OutlineSectionsAndBackground) {
    TestPlace place;
    Picture p = render(base_config(""), 0, 0, 0);
    EXPECT_EQ(p.at(0, 0), 0xFF030D06u);
    EXPECT_EQ(p.at(8, 100), 0xFF3FBF3Fu);   // frame outline, left
    EXPECT_EQ(p.at(631, 300), 0xFF3FBF3Fu);
    EXPECT_EQ(p.at(300, 473), 0xFF3FBF3Fu);
    EXPECT_EQ(p.at(12, 440), 0u);            // interior of the frame: fill 0
    EXPECT_EQ(p.at(20, 64), 0xFF2E8B3Au);    // the game-files section
    EXPECT_EQ(p.at(25, 150), 0xEE07200Cu);
    EXPECT_EQ(p.at(20, 268), 0xFF2E8B3Au);
    EXPECT_EQ(p.at(10 * 3 + 548 + 1, 6 + 1), 0xFFFFFFFFu);  // ship's nose
    EXPECT_TRUE(p.cell_has(30, 86, 0xFFFF7A4Au));           // game folder not set
}

TEST(LauncherFrame, ButtonsFollowTheConfiguration) {
    TestPlace place;
    struct Case {
        const char *what;
        void (*set)(LauncherConfig &);
        int x, y;  // a pixel on the button's border
        bool selected;
    } cases[] = {
        {"MT-32 from the file", [](LauncherConfig &c) { c.music_device = 2; }, 352, 184, true},
        {"ADLIB not chosen", [](LauncherConfig &c) { c.music_device = 2; }, 130, 184, false},
        {"full screen: no 1x", [](LauncherConfig &c) { c.fullscreen = 1; c.scale = 1; }, 130, 290, false},
        {"full screen lit", [](LauncherConfig &c) { c.fullscreen = 1; }, 310, 290, true},
        {"2x", [](LauncherConfig &c) { c.scale = 2; c.fullscreen = 0; }, 175, 290, true},
        {"speech off", [](LauncherConfig &c) { c.voice = 0; }, 296, 208, true},
        {"hard cut", [](LauncherConfig &c) { c.stage_fade = 0; }, 276, 386, true},
    };
    for (const Case &k : cases) {
        LauncherConfig cfg = base_config("");
        k.set(cfg);
        Picture p = render(cfg, 0, 0, 0);
        EXPECT_EQ(p.at(k.x, k.y), k.selected ? g_theme.selected_border : g_theme.normal_border) << k.what;
    }
}

TEST(LauncherFrame, HoverSkipsTheMidiButtonsAndLaunchBlinks) {
    TestPlace place;
    LauncherConfig cfg = base_config("");
    EXPECT_EQ(render(cfg, 0, 0, 3).at(236, 184), g_theme.hover_border);
    EXPECT_EQ(render(cfg, 0, 0, 4).at(352, 184), g_theme.normal_border);
    // Not ready: the launch button never shows selected.
    EXPECT_EQ(render(cfg, 0, 0, 0).at(175, 420), g_theme.normal_border);
    // Ready: selected for frames 0-19, then normal (or hover) for 20-39.
    EXPECT_EQ(render(cfg, 1, 0, 0).at(175, 420), g_theme.selected_border);
    EXPECT_EQ(render(cfg, 1, 19, 0).at(175, 420), g_theme.selected_border);
    EXPECT_EQ(render(cfg, 1, 20, 0).at(175, 420), g_theme.normal_border);
    EXPECT_EQ(render(cfg, 1, 20, 30).at(175, 420), g_theme.hover_border);
}

TEST(LauncherFrame, SectionPanelIsDrawnOverTheFlame) {
    TestPlace place;
    LauncherConfig cfg = base_config("");
    // The flame starts at row 63, one row above the game-files section; the
    // section is drawn after it, so only that first row stays visible.
    for (int frame : {0, 3, 6}) {
        Picture p = render(cfg, 0, frame, 0);
        EXPECT_EQ(p.at(573, 63), 0xFFFFFFA0u);
        EXPECT_EQ(p.at(585, 63), 0xFFFFFFA0u);
        EXPECT_EQ(p.at(573, 67), 0xEE07200Cu);
        EXPECT_EQ(p.at(573, 73), 0xEE07200Cu);
    }
}

TEST(LauncherFrame, LongGameFolderIsShortenedFromTheLeft) {
    TestPlace place;
    std::string d72(72, 'a'), d73 = std::string(4, 'b') + std::string(69, 'c');
    // 72 characters show whole: the last glyph sits at 30 + 71 * 8.
    Picture p = render(base_config(d72.c_str()), 0, 0, 0);
    EXPECT_TRUE(p.cell_has(30 + 71 * 8, 86, 0xFFFFFFFFu));
    // 73 show as "..." and the last 69 characters: the first cell holds a dot.
    Picture q = render(base_config(d73.c_str()), 0, 0, 0);
    Picture dots = render(base_config("..."), 0, 0, 0);
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(q.at(30 + x, 86 + r), dots.at(30 + x, 86 + r));
    EXPECT_TRUE(q.cell_has(30 + 71 * 8, 86, 0xFFFFFFFFu));
}

// Whether the 8x16 cell at x, y of the picture shows exactly the glyph of
// each character of text (UTF-8) in colour, one cell on for each, and the
// cell after the last shows nothing in that colour.
::testing::AssertionResult shows_text(const Picture &p, int x, int y, const std::string &text, uint32_t colour) {
    int cell = 0;
    uint32_t code;
    for (const char *c = text.c_str(); *c; ++cell) {
        c += retro_utf8_next(c, &code);
        uint8_t glyph[16];
        retro_glyph(code, glyph);
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 8; ++k)
                if ((p.at(x + 8 * cell + k, y + r) == colour) != ((glyph[r] >> (7 - k) & 1) != 0))
                    return ::testing::AssertionFailure() << "character " << cell << " (U+" << std::hex << code
                                                         << ") is not drawn as its glyph";
    }
    if (p.cell_has(x + 8 * cell, y, colour))
        return ::testing::AssertionFailure() << "a glyph is drawn after the " << cell << " characters";
    return ::testing::AssertionSuccess();
}

std::string times(int n, const std::string &s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The game folder's row and the status line draw a name the user made in
// its characters (UTF-8), one glyph for each, and shorten a long folder by
// characters: one of 72 characters shows whole whatever its bytes, one of
// 73 as "..." and its last 69 characters.
TEST(LauncherFrame, NamesTheUserMadeAreDrawnByCharacters) {
    TestPlace place;
    const std::string e_acute = "\xC3\xA9", clef = "\xF0\x9D\x84\x9E";
    struct Case {
        const char *what;
        std::string game_dir, status;
        std::string row, line;  // as the row and the status line show them
    } const cases[] = {
        {"accented letters", "Spiele/J\xC3\xABx Miv\xC3\xA2ne", "Cannot read J\xC3\xABx: Input/output error.",
         "Spiele/J\xC3\xABx Miv\xC3\xA2ne", "Cannot read J\xC3\xABx: Input/output error."},
        {"72 two-byte characters", times(72, e_acute), "x", times(72, e_acute), "x"},
        {"73 two-byte characters", "\xC3\xA0" + times(72, e_acute), "x", "..." + times(69, e_acute), "x"},
        {"73 four-byte characters, their last one whole", times(72, clef) + "z", "x", "..." + times(68, clef) + "z",
         "x"},
        // As the status line spells them, so that folders that differ only
        // there look different.
        {"a byte that does not print", "Spiele/a\x1b" "b", "x", "Spiele/a\\x1bb", "x"},
        {"a C1 control", "Spiele/a\xc2\x85" "b", "x", "Spiele/a\\xc2\\x85b", "x"},
        {"an isolate that would reorder the row", "Spiele/a\xe2\x81\xa7" "b", "x", "Spiele/a\\xe2\\x81\\xa7b", "x"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Picture p = render(base_config(k.game_dir.c_str()), 0, 0, 0, k.status.c_str());
        EXPECT_TRUE(shows_text(p, 30, 86, k.row, 0xFFFFFFFFu));
        EXPECT_TRUE(shows_text(p, 30, 128, k.line, 0xFFFFD21Eu));
    }
}

// "<before><name>: <cause>." within the status line's 73 characters (from
// x 30 to x 613, inside the GAME FILES panel's border) and its 160 bytes: a
// name too long for either is shortened from its start by characters, never
// inside one, so that the cause is seen whole; where the line's own words
// leave the name no room even for that, they give way, cut at a word's end,
// never the cause; a cause that alone passes the line cuts the text at its
// end, by characters too. A damaged file system's cause adds that it needs a
// check where the name stands whole beside those words, else it says the
// short check in place of the cause. The words of a line that say what of
// the name it is of (which flush failed) stand whole where the line's own
// words give way, as long as the rest of those keeps its least.
TEST(LauncherFrame, TheStatusCauseShortensTheNameByCharacters) {
    const std::string a_umlaut = "\xC3\xA4", clef = "\xF0\x9D\x84\x9E";
    const std::string io = "Input/output error", unclean = "Structure needs cleaning";
    const std::string check = ": the file system needs a check.";
    const std::string umlauts_unclean = times(4, a_umlaut) + ": " + unclean;
    struct Case {
        const char *what;
        std::string name, cause, line;
        std::string before = "Cannot read ";
        std::string kept = "";  // the words after before that say what of the name the line is of
    } const cases[] = {
        {"ASCII", std::string(60, 'a') + "end", io, "Cannot read ..." + std::string(34, 'a') + "end: Input/output error."},
        {"two-byte characters, within 73 characters", times(100, a_umlaut), io,
         "Cannot read ..." + times(37, a_umlaut) + ": Input/output error."},
        {"a byte count would start inside a character", times(50, a_umlaut) + "x", io,
         "Cannot read ..." + times(36, a_umlaut) + "x: Input/output error."},
        {"four-byte characters, within the 160 bytes", times(60, clef), io,
         "Cannot read ..." + times(30, clef) + ": Input/output error."},
        // 29 characters fit the 73 columns beside the short check words, not
        // the 160 bytes: shortened for the bytes, the name leaves the room
        // of "..." too, and the check words stand whole.
        {"four-byte characters that fit the columns but not the bytes, on a damaged file system", times(29, clef),
         unclean, "Cannot read ..." + times(26, clef) + check},
        {"a short name whole", "J\xC3\xABx", io, "Cannot read J\xC3\xABx: Input/output error."},
        // The text's first 70 characters, then "...": a cut counted in
        // bytes would stop inside a character.
        {"a cause of two-byte characters that alone passes the line", "x", times(80, a_umlaut),
         "Cannot read x: " + times(55, a_umlaut) + "..."},
        // A name's bytes spelled \xNN (a name that does not print): the cut
        // takes a spelling whole or leaves it out, never a part of one.
        {"a shortened name's first spelling, three characters in, is left out", times(30, "\\xffa"), io,
         "Cannot read ...a" + times(7, "\\xffa") + ": Input/output error."},
        {"a spelling the name's shortening starts at is kept", times(30, "a\\xff") + "zzz", io,
         "Cannot read ...\\xff" + times(6, "a\\xff") + "zzz: Input/output error."},
        {"a text cut at its end inside a spelling leaves it out", "x", times(20, "\\x1b"),
         "Cannot read x: " + times(13, "\\x1b") + "..."},
        // A C1 control (U+0085) is spelled as its two bytes: a shortened
        // name starts at the first of them, never at the second, whether
        // the count falls inside the first or between the two.
        {"a shortened name's first character spelled in two, the count inside the first", times(30, "\\xc2\\x85"), io,
         "Cannot read ..." + times(4, "\\xc2\\x85") + ": Input/output error."},
        {"a shortened name's first character spelled in two, the count between them", times(30, "\\xc2\\x85") + "z",
         io, "Cannot read ..." + times(4, "\\xc2\\x85") + "z: Input/output error."},
        {"a shortened name that begins with a character spelled in two, the count between them",
         "\\xc2\\x85" + std::string(33, 'a'), io, "Cannot read ..." + std::string(33, 'a') + ": Input/output error."},
        // U+009B, whose spellings' digits are letters in both places.
        {"a shortened name's first character spelled in two, its digits letters", times(30, "\\xc2\\x9b") + "z", io,
         "Cannot read ..." + times(4, "\\xc2\\x9b") + "z: Input/output error."},
        {"a text cut at its end inside a character spelled in two leaves both out", "x", times(20, "\\xc2\\x85"),
         "Cannot read x: " + times(6, "\\xc2\\x85") + "..."},
        // Bytes that are no character are spelled one by one, each its own.
        {"bytes that are no character, each spelled alone", times(30, "\\x85\\xc2"), io,
         "Cannot read ...\\xc2" + times(4, "\\x85\\xc2") + ": Input/output error."},
        {"a name that the long check words would shorten stands whole beside the short ones", "Library", unclean,
         "Cannot make folder Library" + check, "Cannot make folder "},
        {"a name too long even beside the short check words is shortened", std::string(40, 'n') + "end", unclean,
         "Cannot make folder ..." + std::string(16, 'n') + "end" + check, "Cannot make folder "},
        {"the line's own words give way to the name and the short check words", "vedadoror2.ini", unclean,
         "Saved... the folder of vedadoror2.ini" + check, "Saved, but could not flush ", "the folder of "},
        {"the line's own words give way to the name and its cause", "game", "No space left on device",
         "Imported, but could... the folder above game: No space left on device.", "Imported, but could not flush ",
         "the folder above "},
        {"the line's own words give way to a name of one character", "g", "No space left on device",
         "Imported, but could not... the folder above g: No space left on device.", "Imported, but could not flush ",
         "the folder above "},
        // The end leaves 24 characters: twice the 12 that the words and the
        // name each keep, the least at which the words give way; the words
        // that say which flush failed then give way with the rest.
        {"the line's own words give way where the cause leaves twice the least each keeps", "game",
         "the cause of the failure, forty-six characters",
         "Imported, but... game: the cause of the failure, forty-six characters.", "Imported, but could not flush ",
         "the folder above "},
        // The end leaves 33 characters: exactly what the words that say
        // which flush failed and the least of the words before them and of
        // the name take, so those words still stand whole.
        {"the words that say which flush failed stand where they just fit", "game",
         "a cause of the failure, 37 characters",
         "Imported... the folder above game: a cause of the failure, 37 characters.",
         "Imported, but could not flush ", "the folder above "},
        {"a long name and the line's own words share what the cause leaves", std::string(40, 'n') + "end", unclean,
         "Imported... the folder above ..." + std::string(6, 'n') + "end" + check, "Imported, but could not flush ",
         "the folder above "},
        // Which flush failed stays said beside the short check words.
        {"the folder above's flush, on a damaged file system", "game", unclean,
         "Imported, but... the folder above game" + check, "Imported, but could not flush ", "the folder above "},
        {"the disk's flush, on a damaged file system", "game", unclean, "Imported, but could... the disk of game" + check,
         "Imported, but could not flush ", "the disk of "},
        {"an import undone by the folder above's flush, on a damaged file system", "game", unclean,
         "Import undone... the folder above game" + check, "Import undone: could not flush ", "the folder above "},
        // The words without kept ones give way as one, at a word's end.
        {"words without kept ones give way as one", "game", unclean,
         "Imported, but could not flush the... game" + check, "Imported, but could not flush the folder above "},
        {"words without a blank early enough are cut between characters", "vedadoror2.ini", unclean,
         std::string(23, 'w') + "... vedadoror2.ini" + check, std::string(60, 'w')},
        // A damaged file system's cause of characters of two bytes: counted
        // by characters, ": " and its 30, the check's 23 and the stop leave
        // the name 5 of the 61 after "Cannot read ". A name of 5 stands
        // whole beside the long words; one of 6 takes the short ones.
        {"a cause of two-byte characters leaves the name exactly its room", "abcde", umlauts_unclean,
         "Cannot read abcde: " + umlauts_unclean + "; check the file system."},
        {"a cause of two-byte characters leaves the name one character too few", "abcdef", umlauts_unclean,
         "Cannot read abcdef" + check},
        // The name is counted by characters too: 6 of two bytes stand whole
        // beside the long check words, which leave it 11.
        {"a name of two-byte characters fits beside the long check words by its characters", times(6, a_umlaut),
         unclean, "Cannot read " + times(6, a_umlaut) + ": " + unclean + "; check the file system."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        char out[160];
        launcher_status_cause_kept(out, sizeof out, k.before.c_str(), k.kept.c_str(), k.name.c_str(), k.cause.c_str());
        EXPECT_EQ(std::string(out), k.line);
        EXPECT_LE(retro_utf8_length(out), LAUNCHER_STATUS_COLUMNS);
    }
}

// A line of a folder by its own name, its cause and what to do: the
// line's own words give way first (cut at a word's end while 12 characters
// of them stay, else left out), then the name from its start down to its
// last letters; the remedy only where beside the cause it leaves the name
// fewer than those, the words back where they then fit; the cause is cut at
// its end only where it alone passes the line.
TEST(LauncherFrame, TheStatusLineOfAFolderKeepsItsNameCauseAndRemedy) {
    const std::string stage = "game.import-Ab12Cd", io = "Input/output error", clef = "\xF0\x9D\x84\x9E";
    struct Case {
        const char *what;
        std::string before, name, cause, remedy, line;
    } const cases[] = {
        {"whole where it fits", "Left over: ", stage, io, "; remove it by hand",
         "Left over: game.import-Ab12Cd: Input/output error; remove it by hand."},
        {"the words cut at a word's end to leave the name whole", "Earlier folder may be in ", stage,
         "Numerical result out of range", "", "Earlier folder may... game.import-Ab12Cd: Numerical result out of range."},
        {"words left exactly 12 characters are cut, not left out", "Earlier folder may be in ", stage,
         "Address family not supported by protocol", "",
         "Earlier... game.import-Ab12Cd: Address family not supported by protocol."},
        {"words that would keep fewer than 12 characters left out", "Left over: ", stage, io,
         "; check the disk, then remove it", "game.import-Ab12Cd: Input/output error; check the disk, then remove it."},
        {"then the name, from its start", "Left over: ", stage, "Invalid cross-device link",
         "; check the disk, then remove it",
         "...ort-Ab12Cd: Invalid cross-device link; check the disk, then remove it."},
        {"a long name of its own keeps its end", "Left over: ", std::string(60, 'n') + ".import-Ab12Cd", io,
         "; remove it by hand", "..." + std::string(16, 'n') + ".import-Ab12Cd: Input/output error; remove it by hand."},
        // 30 characters of four bytes fit the columns beside the cause, not
        // the 160 bytes: 29 do.
        {"a name shortened for the bytes as well", "Left over: ", times(40, clef), io, "; remove it by hand",
         "..." + times(29, clef) + ": Input/output error; remove it by hand."},
        {"the remedy left out where it leaves the name fewer than its last six letters", "Left over: ", stage,
         "Too many levels of symbolic links", "; check the disk, then remove it",
         "Left over: game.import-Ab12Cd: Too many levels of symbolic links."},
        {"a cause that alone passes the line cut at its end", "Left over: ", stage, std::string(80, 'c'),
         "; remove it by hand", "game.import-Ab12Cd: " + std::string(50, 'c') + "..."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        char out[160];
        launcher_status_named(out, sizeof out, k.before.c_str(), k.name.c_str(), k.cause.c_str(), k.remedy.c_str(), 6);
        EXPECT_EQ(std::string(out), k.line);
        EXPECT_LE(retro_utf8_length(out), LAUNCHER_STATUS_COLUMNS);
        // A buffer of one byte holds the empty line.
        char one[1] = {'x'};
        launcher_status_named(one, sizeof one, k.before.c_str(), k.name.c_str(), k.cause.c_str(), k.remedy.c_str(), 6);
        EXPECT_EQ(one[0], '\0');
    }
}

TEST(LauncherFrame, PackLettersLightOnlyWhenReadyAndPresent) {
    TestPlace place;
    make_ready_folder("game", true);
    LauncherConfig cfg = base_config("game");
    Picture ready = render(cfg, 1, 0, 0);
    EXPECT_TRUE(ready.cell_has(134 + 8, 104, 0xFF7CFF5Au));   // [A]
    EXPECT_FALSE(ready.cell_has(168 + 8, 104, 0xFF7CFF5Au));  // [I]: no pack
    Picture not_ready = render(cfg, 0, 0, 0);
    EXPECT_FALSE(not_ready.cell_has(134 + 8, 104, 0xFF7CFF5Au));
    EXPECT_TRUE(not_ready.cell_has(134 + 8, 104, 0xFF5E8A5Au));
}

// The status line's colour follows its message, not the readiness: a
// message of success is bright, any other gold, whether the game is ready
// or not.
TEST(LauncherFrame, TheStatusColourFollowsItsMessage) {
    TestPlace place;
    struct Case {
        int ready, good;
        uint32_t colour, other;
    } const cases[] = {
        {1, 1, 0xFF7CFF5A, 0xFFFFD21E},
        {1, 0, 0xFFFFD21E, 0xFF7CFF5A},  // a failure while the game is ready
        {0, 0, 0xFFFFD21E, 0xFF7CFF5A},
        {0, 1, 0xFF7CFF5A, 0xFFFFD21E},
    };
    for (const Case &k : cases) {
        Picture p;
        LauncherStatus st{};
        st.ready = k.ready;
        st.good = k.good;
        std::snprintf(st.text, sizeof st.text, "%s", "MMMM");
        LauncherButton buttons[LAUNCHER_BUTTONS];
        launcher_buttons_fill(buttons, k.ready);
        LauncherStar stars[LAUNCHER_STARS] = {};
        const LauncherConfig cfg = base_config("");
        draw(p.px.data(), &cfg, &st, buttons, 0, stars);
        EXPECT_TRUE(p.cell_has(30, 128, k.colour)) << k.ready << " " << k.good;
        EXPECT_FALSE(p.cell_has(30, 128, k.other)) << k.ready << " " << k.good;
    }
}

TEST(LauncherFrame, LongStatusLosesGlyphsPastTheEdge) {
    TestPlace place;
    std::string s(100, 'M');
    Picture p = render(base_config(""), 0, 0, 0, s.c_str());
    EXPECT_TRUE(p.cell_has(30 + 75 * 8, 128, 0xFFFFD21Eu));  // the 76th glyph ends at 638
    EXPECT_EQ(p.at(639, 130), 0xFF030D06u);                  // nothing at the edge column
}

TEST(LauncherFrame, StarsMoveByTheirSpeedAndWrapToTheTop) {
    TestPlace place;
    LauncherConfig cfg = base_config("");
    LauncherStatus st{};
    std::snprintf(st.text, sizeof st.text, "%s", launcher_status_text(0));
    LauncherButton buttons[LAUNCHER_BUTTONS];
    launcher_buttons_fill(buttons, 0);
    LauncherStar stars[LAUNCHER_STARS] = {};  // the rest: speed 0, never drawn
    stars[0] = {3, 200, 2};    // left margin
    stars[1] = {636, 100, 1};  // right margin
    stars[2] = {5, 478, 3};    // passes the bottom
    std::srand(7);
    const int wrapped_x = std::rand() % 640;
    std::srand(7);
    Picture p;
    draw(p.px.data(), &cfg, &st, buttons, 0, stars);
    EXPECT_EQ(stars[0].y, 202);
    EXPECT_EQ(p.at(3, 202), 0xFF6FBF5Au);
    EXPECT_EQ(p.at(3, 200), 0xFF030D06u);
    EXPECT_EQ(stars[1].y, 101);
    EXPECT_EQ(p.at(636, 101), 0xFF1E5A2Au);
    EXPECT_EQ(stars[2].y, 0);
    EXPECT_EQ(stars[2].x, wrapped_x);
    EXPECT_EQ(p.at(wrapped_x, 0), 0xFFE8FFB0u);
}

TEST(LauncherFrame, VolumesShowAsThreeDigitPercentages) {
    TestPlace place;
    LauncherConfig cfg = base_config("");
    cfg.volume_master = 5;
    cfg.volume_music = 100;
    cfg.volume_voice = 0;
    Picture p = render(cfg, 0, 0, 0);
    struct Case {
        int x;
        const char *text;
    } cases[] = {{122, "  5%"}, {322, "100%"}, {522, "  0%"}};
    for (const Case &c : cases) {
        Picture want;
        retro_draw_text(want.px.data(), LAUNCHER_W, LAUNCHER_H, c.x, 235, c.text, 0xFFFFFFFF, 0);
        for (int y = 235; y < 251; ++y)
            for (int x = c.x; x < c.x + 32; ++x)
                ASSERT_EQ(p.at(x, y) == 0xFFFFFFFFu, want.at(x, y) == 0xFFFFFFFFu) << c.text << " at " << x << "," << y;
    }
}

TEST(LauncherButtons, LabelsByReadinessAndHitTest) {
    LauncherButton b[LAUNCHER_BUTTONS];
    launcher_buttons_fill(b, 0);
    EXPECT_STREQ(b[0].label, "SELECT GAME FOLDER...");
    EXPECT_STREQ(b[29].label, "[ GAME FILES REQUIRED ]");
    launcher_buttons_fill(b, 1);
    EXPECT_STREQ(b[0].label, "CHANGE GAME FOLDER");
    EXPECT_STREQ(b[29].label, ">>> LAUNCH MISSION (ENTER) <<<");
    for (int i = 0; i < LAUNCHER_BUTTONS; ++i) EXPECT_EQ(b[i].id, i + 1);
    EXPECT_EQ(launcher_button_at(b, 420, 102), 1);
    EXPECT_EQ(launcher_button_at(b, 609, 121), 1);
    EXPECT_EQ(launcher_button_at(b, 610, 102), 0);
    EXPECT_EQ(launcher_button_at(b, 20, 453), 29);
    EXPECT_EQ(launcher_button_at(b, -1, -1), 0);
}

TEST(LauncherSnapshot, SizeIsExactAndTwoSnapshotsAgree) {
    TestPlace place;
    make_ready_folder("game", false);
    LauncherConfig cfg = base_config("game");
    ASSERT_EQ(do2_launcher_snapshot("a.ppm", &cfg), 0);
    ASSERT_EQ(do2_launcher_snapshot("b.ppm", &cfg), 0);
    std::string a = read_file("a.ppm"), b = read_file("b.ppm");
    ASSERT_EQ(a.size(), 640u * 480u * 3u + 15u);
    EXPECT_EQ(a.substr(0, 15), "P6\n640 480\n255\n");
    EXPECT_EQ(a, b);
    // Pixel 8,100 is the frame's outline: 3F BF 3F.
    size_t at = 15 + (100 * 640 + 8) * 3;
    EXPECT_EQ((uint8_t)a[at], 0x3F);
    EXPECT_EQ((uint8_t)a[at + 1], 0xBF);
    EXPECT_EQ((uint8_t)a[at + 2], 0x3F);
    EXPECT_EQ(g_btn.normal_border, g_btn_default.normal_border);  // default theme restored
}

// The snapshot draws with the pointer on the launch button: hover colours
// while the game is not ready, the blink's selected colours at frame 0 once it is.
TEST(LauncherSnapshot, LaunchButtonUnderThePointerByReadiness) {
    TestPlace place;
    auto pixel = [](const std::string &ppm, int x, int y) {
        size_t at = 15 + ((size_t)y * 640 + (size_t)x) * 3;
        return (uint32_t)(uint8_t)ppm[at] << 16 | (uint32_t)(uint8_t)ppm[at + 1] << 8 | (uint8_t)ppm[at + 2];
    };
    LauncherConfig none = base_config("no-such-folder");
    ASSERT_EQ(do2_launcher_snapshot("none.ppm", &none), 0);
    std::string a = read_file("none.ppm");
    ASSERT_GE(a.size(), 15u + 640u * 480u * 3u);
    EXPECT_EQ(pixel(a, 175, 420), g_theme.hover_border & 0xFFFFFF);
    make_ready_folder("game", true);
    LauncherConfig ready = base_config("game");
    ASSERT_EQ(do2_launcher_snapshot("ready.ppm", &ready), 0);
    std::string b = read_file("ready.ppm");
    ASSERT_GE(b.size(), 15u + 640u * 480u * 3u);
    EXPECT_EQ(pixel(b, 175, 420), g_theme.selected_border & 0xFFFFFF);
    EXPECT_EQ(pixel(b, 420, 102), g_theme.normal_border & 0xFFFFFF);  // CHANGE GAME FOLDER, not hovered
}

TEST(LauncherSnapshot, FailuresAreReported) {
    TestPlace place;
    LauncherConfig cfg = base_config("");
    EXPECT_EQ(do2_launcher_snapshot("missing/dir/shot.ppm", &cfg), -1);
    EXPECT_EQ(do2_launcher_snapshot("/dev/full", &cfg), -1);
    ASSERT_TRUE(make_dir("folder.ppm"));
    EXPECT_EQ(do2_launcher_snapshot("folder.ppm", &cfg), -1);
}

}  // namespace
