#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/main_options.h"
#include "tests/support/outside_bytes.h"

namespace {

// What the line of a program the game does not have lists after its name.
const std::string kRunTakes =
    "--run takes do2, st1, st2, st22, st3, st32, st4, st42, st5, st6, st62, st63, jex2b, tit, start, pwd, score, "
    "so, ove, pro1, pro2, pro3, pro4, vis1, vis2, vis4, vis5, epil";

struct Args {
    std::vector<std::string> words;
    std::vector<char *> argv;
    explicit Args(std::vector<std::string> w) : words(std::move(w)) {
        words.insert(words.begin(), "vedadoror2");
        for (std::string &s : words) argv.push_back(&s[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return (int)words.size(); }
};

TEST(MainOptions, DefaultsAndDirectStart) {
    Args a({});
    MainOptions o;
    ASSERT_EQ(main_parse_args(a.argc(), a.argv.data(), &o), MAIN_ARGS_OK);
    EXPECT_STREQ(o.sound, "A");
    EXPECT_EQ(o.voice, 1);
    EXPECT_EQ(o.stage_fade, 1);
    EXPECT_EQ(o.skip_intro, 0);
    EXPECT_EQ(o.platform.scale, 3);
    EXPECT_EQ(o.platform.aspect_4_3, 1);
    EXPECT_EQ(o.platform.headless, 0);
    EXPECT_EQ(main_direct_start(&o), 0);
    struct Case {
        std::vector<std::string> words;
        int direct;
    } cases[] = {
        {{"--no-launcher"}, 1},     {{"--headless"}, 1},        {{"--keys", "1:SPACE"}, 1},
        {{"--shots", "1:a.ppm"}, 1}, {{"--record", "dir"}, 1},  {{"--run", "st1"}, 1},
        {{"--game", "g"}, 0},        {{"--verbose"}, 0},         {{"--seconds", "2"}, 0},
        {{"--scale", "2", "--fullscreen"}, 0},
    };
    for (const Case &c : cases) {
        Args b(c.words);
        ASSERT_EQ(main_parse_args(b.argc(), b.argv.data(), &o), MAIN_ARGS_OK) << c.words[0];
        EXPECT_EQ(main_direct_start(&o), c.direct) << c.words[0];
    }
}

TEST(MainOptions, ValuesAndLaterOccurrencesWin) {
    Args a({"--game", "one", "--sound", "I", "--game", "two", "--scale", "5", "--seconds", "1.5", "--no-voice",
            "--skip-intro", "--no-stage-fade", "--verbose"});
    MainOptions o;
    ASSERT_EQ(main_parse_args(a.argc(), a.argv.data(), &o), MAIN_ARGS_OK);
    EXPECT_STREQ(o.game, "two");
    EXPECT_STREQ(o.sound, "I");
    EXPECT_EQ(o.platform.scale, 5);
    EXPECT_DOUBLE_EQ(o.platform.seconds_limit, 1.5);
    EXPECT_EQ(o.voice, 0);
    EXPECT_EQ(o.skip_intro, 1);
    EXPECT_EQ(o.stage_fade, 0);
    EXPECT_EQ(o.platform.verbose, 1);
}

TEST(MainOptions, RunTakesEveryRemainingWord) {
    Args a({"--headless", "--run", "st1", "a", "v", "V", "-x"});
    MainOptions o;
    ASSERT_EQ(main_parse_args(a.argc(), a.argv.data(), &o), MAIN_ARGS_OK);
    ASSERT_EQ(o.run_argc, 5);
    EXPECT_STREQ(o.run_argv[0], "st1");
    EXPECT_STREQ(o.run_argv[3], "V");
    EXPECT_STREQ(o.run_argv[4], "-x");
    EXPECT_EQ(o.platform.headless, 1);
}

// The words after "--run" go to the program. One that begins with "--" is
// an option of the port's put after them, which would reach the program and
// leave the port without it; words the program start cannot hold (a name of
// more than 127 characters, an argument of more than 63, more than 15
// arguments) would reach the program cut. Each is refused with its line.
TEST(MainOptions, WordsAfterRunThatTheProgramCannotTakeAreRefused) {
    const std::string name127(127, 'p'), arg63(63, 'a');
    std::vector<std::string> fifteen = {"--run", "st1"}, sixteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back(std::to_string(i));
    sixteen = fifteen;
    sixteen.push_back("15");
    struct Case {
        std::vector<std::string> words;
        std::string bad_word, line;  // line empty: taken
    } const cases[] = {
        {{"--run", "st1", "a", "v", "V", "--headless"}, "--headless",
         "--headless after --run: options go before --run; the words after PROG go to the program"},
        {{"--run", "st1", "--verbose", "a"}, "--verbose",
         "--verbose after --run: options go before --run; the words after PROG go to the program"},
        {{"--run", "--headless", "st1"}, "--headless",
         "--headless after --run: options go before --run; the words after PROG go to the program"},
        {{"--run", "st1", "--"}, "--", "-- after --run: options go before --run; the words after PROG go to the program"},
        {{"--run", "st1", "-v"}, "", ""},
        // A name of 127 characters fits, and is no program of the game.
        {{"--run", name127}, name127, "no program '" + std::string(57, 'p') + "...': " + kRunTakes},
        {{"--run", name127 + "p"}, name127 + "p",
         "bad --run program '" + std::string(57, 'p') + "...': longer than 127 characters"},
        {{"--run", "st1", arg63}, "", ""},
        {{"--run", "st1", arg63 + "a"}, arg63 + "a",
         "bad --run argument '" + std::string(57, 'a') + "...': longer than 63 characters"},
        {fifteen, "", ""},
        {sixteen, "15", "--run st1: at most 15 words after the program"},
    };
    for (const Case &k : cases) {
        Args a(k.words);
        MainOptions o;
        const int result = main_parse_args(a.argc(), a.argv.data(), &o);
        const std::string what = k.words[1] + " ... " + k.words.back();
        if (k.line.empty()) {
            EXPECT_EQ(result, MAIN_ARGS_OK) << what;
            EXPECT_EQ(o.run_argc, (int)k.words.size() - 1) << what;
        } else {
            EXPECT_EQ(result, MAIN_ARGS_BAD_VALUE) << what;
            EXPECT_EQ(std::string(o.bad_word), k.bad_word) << what;
            EXPECT_EQ(std::string(o.bad_value), k.line) << what;
        }
    }
}

// A program after "--run" that the game does not have is refused before the
// run with the names "--run" takes, quoting the word as typed (a word whose
// name is empty to the program start, too); the name counts as the program
// start reads it (case, a folder in front and an extension do not count).
TEST(MainOptions, AProgramTheGameDoesNotHaveIsRefusedWithTheNamesRunTakes) {
    struct Case {
        const char *name;
        const char *shown;  // null: taken
    } const cases[] = {
        {"nosuch", "nosuch"},  {"st7", "st7"},   {"NOSUCH.EXE", "NOSUCH.EXE"}, {"dir/", "dir/"},
        {"st1/..", "st1/.."},  {".exe", ".exe"}, {"C:\\", "C:\\x5c"},
        {"st1", nullptr},      {"ST1.EXE", nullptr}, {"C:\\DO2\\EPIL.EXE", nullptr},
        {"do2", nullptr},      {"DO2.EXE", nullptr}, {"vis5", nullptr},   {"jex2b", nullptr},
    };
    for (const Case &k : cases) {
        Args a({"--headless", "--run", k.name, "a", "v", "V"});
        MainOptions o;
        const int result = main_parse_args(a.argc(), a.argv.data(), &o);
        if (k.shown == nullptr) {
            EXPECT_EQ(result, MAIN_ARGS_OK) << k.name;
            EXPECT_EQ(o.run_argc, 4) << k.name;
        } else {
            EXPECT_EQ(result, MAIN_ARGS_BAD_VALUE) << k.name;
            EXPECT_STREQ(o.bad_word, k.name);
            EXPECT_EQ(std::string(o.bad_value), std::string("no program '") + k.shown + "': " + kRunTakes)
                << k.name;
        }
    }
}

// A launcher start takes sound, speech, intro, fade and window from the
// launcher's settings: the options of a direct start that it would drop are
// named in one line, once each, in the order of the help; with no such
// option, or where the start is a direct one, there is none.
TEST(MainOptions, OptionsALauncherStartDropsAreNamedInOneLine) {
    const std::string tail = " to a direct start (--no-launcher); the launcher's settings are used";
    struct Case {
        std::vector<std::string> words;
        std::string line;  // empty: none
    } const cases[] = {
        {{"--scale", "2"}, "do2: --scale applies" + tail},
        {{"--scale", "2", "--sound", "I", "--skip-intro"}, "do2: --sound, --skip-intro, --scale apply" + tail},
        {{"--fullscreen", "--no-voice", "--no-stage-fade", "--fullscreen"},
         "do2: --no-stage-fade, --no-voice, --fullscreen apply" + tail},
        {{"--sound", "A", "--game", "g", "--verbose", "--seconds", "2"}, "do2: --sound applies" + tail},
        {{"--game", "g", "--verbose", "--seconds", "2"}, ""},
        {{}, ""},
    };
    for (const Case &k : cases) {
        Args a(k.words);
        MainOptions o;
        ASSERT_EQ(main_parse_args(a.argc(), a.argv.data(), &o), MAIN_ARGS_OK);
        ASSERT_EQ(main_direct_start(&o), 0);
        char line[256];
        EXPECT_EQ(main_launcher_replaced_line(&o, line, sizeof line), !k.line.empty()) << k.line;
        EXPECT_EQ(std::string(line), k.line);
    }
}

TEST(MainOptions, RejectedWordsAndHelp) {
    struct Case {
        std::vector<std::string> words;
        int result;
        const char *bad;
    } cases[] = {
        {{"--nope"}, MAIN_ARGS_BAD, "--nope"},
        {{"--headless", "--nope", "--seconds"}, MAIN_ARGS_BAD, "--nope"},
        {{"stray"}, MAIN_ARGS_BAD, "stray"},
        {{"--HELP"}, MAIN_ARGS_BAD, "--HELP"},
        // A known option's first letters written with "=" are no option of
        // the port's: not taken for the option they begin.
        {{"--scal=2"}, MAIN_ARGS_BAD, "--scal=2"},
        {{"--no=1"}, MAIN_ARGS_BAD, "--no=1"},
        {{"--headless", "--full=1"}, MAIN_ARGS_BAD, "--full=1"},
        {{"--verbose", "--help", "--nope"}, MAIN_ARGS_HELP, nullptr},
        {{"-h"}, MAIN_ARGS_HELP, nullptr},
    };
    for (const Case &c : cases) {
        Args a(c.words);
        MainOptions o;
        EXPECT_EQ(main_parse_args(a.argc(), a.argv.data(), &o), c.result) << c.words.back();
        if (c.bad) {
            EXPECT_STREQ(o.bad_word, c.bad);
        }
    }
}

// An option that takes a value, standing as the last word, is no unknown
// option: the line names it and what it needs, in the form of the help. Nor
// is an option the port knows written with "=": the line says that its
// value is the next word (with the value given, or the help's form for an
// empty one), or that it takes none.
TEST(MainOptions, AnOptionWithoutItsValueSaysWhatItNeeds) {
    struct Case {
        std::vector<std::string> words;
        const char *line;
    } const cases[] = {
        {{"--game"}, "--game needs a folder: --game DIR"},
        {{"--launcher-shot"}, "--launcher-shot needs a file name: --launcher-shot F"},
        {{"--headless", "--sound"}, "--sound needs a device letter: --sound X"},
        {{"--run"}, "--run needs a program: --run PROG ARGS.."},
        {{"--scale"}, "--scale needs a number: --scale N"},
        {{"--headless", "--seconds"}, "--seconds needs a number: --seconds S"},
        {{"--shots"}, "--shots needs a script: --shots T:file.ppm,..."},
        {{"--verbose", "--keys"}, "--keys needs a script: --keys T:KEY,..."},
        {{"--record"}, "--record needs a folder: --record DIR"},
        {{"--scale=2"}, "--scale=2: the value is the next word: --scale 2"},
        {{"--headless", "--game=DIR"}, "--game=DIR: the value is the next word: --game DIR"},
        {{"--run=st1"}, "--run=st1: the value is the next word: --run st1"},
        {{"--seconds="}, "--seconds=: the value is the next word: --seconds S"},
        {{"--keys=1:ESC=2"}, "--keys=1:ESC=2: the value is the next word: --keys 1:ESC=2"},
        {{"--game=\x1b[31m"}, "--game=\\x1b[31m: the value is the next word: --game \\x1b[31m"},
        {{"--fullscreen=1"}, "--fullscreen=1: --fullscreen takes no value"},
        {{"--no-launcher=yes"}, "--no-launcher=yes: --no-launcher takes no value"},
        {{"--no-voice="}, "--no-voice=: --no-voice takes no value"},
        {{"--skip-intro=1"}, "--skip-intro=1: --skip-intro takes no value"},
        {{"--no-stage-fade=1"}, "--no-stage-fade=1: --no-stage-fade takes no value"},
        {{"--verbose=2"}, "--verbose=2: --verbose takes no value"},
        {{"--headless=1"}, "--headless=1: --headless takes no value"},
        {{"--help=1"}, "--help=1: --help takes no value"},
        // The last word as an option's value is that value, whatever it reads.
        {{"--game", "--scale"}, nullptr},
        {{"--keys", "--record"}, nullptr},
    };
    for (const Case &k : cases) {
        Args a(k.words);
        MainOptions o;
        const int result = main_parse_args(a.argc(), a.argv.data(), &o);
        if (k.line == nullptr) {
            EXPECT_EQ(result, MAIN_ARGS_OK) << k.words.back();
        } else {
            EXPECT_EQ(result, MAIN_ARGS_BAD_VALUE) << k.words.back();
            EXPECT_STREQ(o.bad_word, k.words.back().c_str());
            EXPECT_STREQ(o.bad_value, k.line);
        }
    }
}

// The dispatcher takes the first character of the device letter, upper-cased,
// and knows I, A, M, S and L; any other letter, or none, would end the game at
// its first request with status 0 and nothing shown, and a longer word would
// be taken for its first letter without a word.
TEST(MainOptions, SoundLettersTheDispatcherDoesNotKnowAreRefused) {
    struct Case {
        const char *value;
        bool taken;
    } const cases[] = {
        {"A", true},  {"I", true},  {"M", true},  {"S", true},  {"L", true},      {"a", true},
        {"i", true},  {"m", true},  {"s", true},  {"l", true},  {"Adlib", false}, {"speaker", false},
        {"Z", false}, {"", false},  {"q", false}, {"1", false}, {" A", false},    {"-A", false},
        {"B", false}, {"\xc1", false}, {"AA", false}, {"A ", false}, {"I2", false},
    };
    for (const Case &k : cases) {
        Args a({"--sound", k.value, "--verbose"});
        MainOptions o;
        const int result = main_parse_args(a.argc(), a.argv.data(), &o);
        if (k.taken) {
            EXPECT_EQ(result, MAIN_ARGS_OK) << "'" << k.value << "'";
            EXPECT_STREQ(o.sound, k.value);
            EXPECT_EQ(o.platform.verbose, 1) << "'" << k.value << "'";
        } else {
            EXPECT_EQ(result, MAIN_ARGS_BAD_VALUE) << "'" << k.value << "'";
            EXPECT_STREQ(o.bad_word, k.value);
            // A byte that is no UTF-8 character is spelled.
            const std::string shown = std::strcmp(k.value, "\xc1") == 0 ? "\\xc1" : k.value;
            EXPECT_EQ(std::string(o.bad_value), "bad --sound '" + shown + "': not a device letter (A, I, M, S or L)");
        }
    }
}

// A refused word is quoted with its bytes that do not print spelled, as the
// lines that name the game's files spell them: an escape sequence, a C1
// control (raw, or as UTF-8) or a byte that is no UTF-8 character never
// reaches the terminal, while UTF-8 letters stay; the quote's bound of 60
// characters takes a spelling whole or leaves it out, "..." saying so.
TEST(MainOptions, ARefusedWordIsQuotedWithItsBytesSpelled) {
    const std::string a58(58, 'a');
    struct Case {
        std::vector<std::string> words;
        std::string line;
    } const cases[] = {
        {{"--sound", "Z\x1b[2J"}, "bad --sound 'Z\\x1b[2J': not a device letter (A, I, M, S or L)"},
        {{"--sound", "\xc3\xa9"}, "bad --sound '\xc3\xa9': not a device letter (A, I, M, S or L)"},
        {{"--sound", "\xc2\x9b"}, "bad --sound '\\xc2\\x9b': not a device letter (A, I, M, S or L)"},
        {{"--scale", "\x9b" "2J"}, "bad --scale '\\x9b" "2J': a whole number from 1 to 16"},
        {{"--seconds", "1\x07"}, "bad --seconds '1\\x07': not a number of seconds"},
        {{"--seconds", a58 + "\x1b"}, "bad --seconds '" + a58.substr(1) + "...': not a number of seconds"},
        {{"--run", "st\x1b" "1"}, "no program 'st\\x1b" "1': " + kRunTakes},
        {{"--run", "\x9b" "2J"}, "no program '\\x9b" "2J': " + kRunTakes},
        {{"--run", "st1", "--\x1b]0;T\x07"},
         "--\\x1b]0;T\\x07 after --run: options go before --run; the words after PROG go to the program"},
    };
    for (const Case &k : cases) {
        Args a(k.words);
        MainOptions o;
        EXPECT_EQ(main_parse_args(a.argc(), a.argv.data(), &o), MAIN_ARGS_BAD_VALUE) << k.line;
        EXPECT_EQ(std::string(o.bad_value), k.line);
    }
}

// Seconds the clock cannot hold, text that is not wholly a number and
// negative values (which atof would read as 0, no limit) are refused with
// the value; numbers within the clock's reach are taken, 0 being no limit.
TEST(MainOptions, SecondsThatAreNoLimitTheClockCanHoldAreRefused) {
    struct Case {
        const char *value;
        const char *line;  // null: taken
        double limit;
    } const cases[] = {
        {"inf", "bad --seconds 'inf': at most 1000000000 seconds", 0},
        {"nan", "bad --seconds 'nan': not a number of seconds", 0},
        {"-nan", "bad --seconds '-nan': not a number of seconds", 0},
        {"NAN(1)", "bad --seconds 'NAN(1)': not a number of seconds", 0},
        {"1e308", "bad --seconds '1e308': at most 1000000000 seconds", 0},
        {"2e13", "bad --seconds '2e13': at most 1000000000 seconds", 0},
        {"1000000001", "bad --seconds '1000000001': at most 1000000000 seconds", 0},
        {"-inf", "bad --seconds '-inf': below 0 (0 runs without a limit)", 0},
        {"-5", "bad --seconds '-5': below 0 (0 runs without a limit)", 0},
        {"-0.5", "bad --seconds '-0.5': below 0 (0 runs without a limit)", 0},
        {"abc", "bad --seconds 'abc': not a number of seconds", 0},
        {"ten", "bad --seconds 'ten': not a number of seconds", 0},
        {"", "bad --seconds '': not a number of seconds", 0},
        {" ", "bad --seconds ' ': not a number of seconds", 0},
        {"10s", "bad --seconds '10s': not a number of seconds", 0},
        {"1,5", "bad --seconds '1,5': not a number of seconds", 0},
        {"1e9", nullptr, 1e9},
        {"2.5", nullptr, 2.5},
        {"0", nullptr, 0},
        {" 7 ", nullptr, 7},
    };
    for (const Case &k : cases) {
        Args a({"--headless", "--seconds", k.value, "--verbose"});
        MainOptions o;
        const int result = main_parse_args(a.argc(), a.argv.data(), &o);
        if (k.line == nullptr) {
            EXPECT_EQ(result, MAIN_ARGS_OK) << k.value;
            EXPECT_DOUBLE_EQ(o.platform.seconds_limit, k.limit) << k.value;
            EXPECT_EQ(o.platform.verbose, 1) << k.value;
        } else {
            EXPECT_EQ(result, MAIN_ARGS_BAD_VALUE) << k.value;
            EXPECT_STREQ(o.bad_word, k.value);
            EXPECT_STREQ(o.bad_value, k.line);
        }
    }
}

// The other values that cannot be carried out: a scale that is no whole
// number from 1 to 16 (text, 0 and negatives would silently give the
// default), and empty folder and file names (an empty record folder would
// put the frames into the root folder).
TEST(MainOptions, ScalesAndEmptyNamesThatCannotBeCarriedOutAreRefused) {
    struct Case {
        std::vector<std::string> words;
        const char *line;  // null: taken
        int scale;
    } const cases[] = {
        {{"--scale", "0"}, "bad --scale '0': a whole number from 1 to 16", 0},
        {{"--scale", "-2"}, "bad --scale '-2': a whole number from 1 to 16", 0},
        {{"--scale", "two"}, "bad --scale 'two': a whole number from 1 to 16", 0},
        {{"--scale", ""}, "bad --scale '': a whole number from 1 to 16", 0},
        {{"--scale", "2.5"}, "bad --scale '2.5': a whole number from 1 to 16", 0},
        {{"--scale", "17"}, "bad --scale '17': a whole number from 1 to 16", 0},
        {{"--scale", "99999999999"}, "bad --scale '99999999999': a whole number from 1 to 16", 0},
        {{"--scale", "1"}, nullptr, 1},
        {{"--scale", "16"}, nullptr, 16},
        {{"--record", ""}, "bad --record '': an empty folder name", 3},
        {{"--game", ""}, "bad --game '': an empty folder name", 3},
        {{"--launcher-shot", ""}, "bad --launcher-shot '': an empty file name", 3},
        {{"--record", "frames"}, nullptr, 3},
    };
    for (const Case &k : cases) {
        std::vector<std::string> words = k.words;
        words.push_back("--verbose");
        Args a(words);
        MainOptions o;
        const int result = main_parse_args(a.argc(), a.argv.data(), &o);
        if (k.line == nullptr) {
            EXPECT_EQ(result, MAIN_ARGS_OK) << k.words[0] << " " << k.words[1];
            EXPECT_EQ(o.platform.scale, k.scale) << k.words[0] << " " << k.words[1];
        } else {
            EXPECT_EQ(result, MAIN_ARGS_BAD_VALUE) << k.words[0] << " " << k.words[1];
            EXPECT_STREQ(o.bad_word, k.words[1].c_str());
            EXPECT_STREQ(o.bad_value, k.line);
        }
    }
}

// The help text, line for line, with argv[0] "port": the range of --scale,
// the forms of the script items, the environment switches the pages give
// users and the folder --game takes, the data folder as it is for this
// user's HOME (a byte of HOME that does not print spelled; "HOME/..." where
// there is none, saying whether it is not set or empty; a HOME longer than a path cut, with "..."; a relative one
// said to lie under the working folder) and that a "~" of DIR is not
// expanded, are in it.
TEST(MainOptions, HelpTextLineForLine) {
    const std::string long_home = "/" + std::string(1100, 'h');
    const std::string long_data = long_home.substr(0, 1024) + ".../Library/Application Support/VedAdoror2/game";
    const struct Case {
        const char *home;   // null: unset
        const char *data;   // the data folder's line
        bool wide = false;  // the data folder's line is wider than a terminal
    } cases[] = {
        {"/home/jo", "/home/jo/Library/Application Support/VedAdoror2/game"},
        {nullptr, "HOME/Library/Application Support/VedAdoror2/game\n                    (HOME is not set)"},
        {"", "HOME/Library/Application Support/VedAdoror2/game\n                    (HOME is empty)"},
        {"/home/\x1b[2J", "/home/\\x1b[2J/Library/Application Support/VedAdoror2/game"},
        {long_home.c_str(), long_data.c_str(), true},
        {"rel/home",
         "rel/home/Library/Application Support/VedAdoror2/game\n"
         "                    (under the working folder: HOME is a relative path)"},
    };
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.data);
        if (k.home)
            setenv("HOME", k.home, 1);
        else
            unsetenv("HOME");
        char buf[4096] = {0};
        FILE *f = fmemopen(buf, sizeof buf - 1, "w");
        main_print_help(f, "port");
        std::fclose(f);
        const std::string text = buf;
        EXPECT_EQ(text,
                  "Jex Mivane II: Ostravel - native port\n"
                  "\n"
                  "Usage: port [options]\n"
                  "  (no options)      open the launcher\n"
                  "  --no-launcher     start the game directly with the options below\n"
                  "  --game DIR        game files: the folder the launcher imported the game into,\n"
                  "                    " + std::string(k.data) + "\n"
                  "                    (DIR is taken as written: a leading ~ is not expanded);\n"
                  "                    default: the launcher's setting when the launcher opens;\n"
                  "                    work/extracted when the game starts directly, with one of\n"
                  "                    --no-launcher, --headless, --run, --shots, --keys, --record\n"
                  "  --launcher-shot F render the launcher into the PPM file F (as named) and exit\n"
                  "  --sound X         music: A AdLib/Sound Blaster FM (default), I PC speaker,\n"
                  "                    M or S MIDI on an MPU-401 (not emulated), L as JM.REF holds\n"
                  "  --skip-intro      start at the title screen (Esc/Space also skips the intro)\n"
                  "  --no-stage-fade   hard cut when a stage ends, as the original on a fast PC\n"
                  "  --no-voice        no Sound Blaster speech (as the shipped DEDO.BAT: \"do2 A\")\n"
                  "  --run PROG ARGS.. start at a program instead of DO2.EXE, e.g.\n"
                  "                    --run st1 a v V      (stage 1)\n"
                  "                    --run do2 a v N      (title screen route)\n"
                  "  --scale N         window scale, a whole number from 1 to 16 (default 3)\n"
                  "  --fullscreen\n"
                  "  --verbose\n"
                  "  --headless --seconds S --shots T:file.ppm,... --keys T:KEY,... --record DIR\n"
                  "                    --headless: no window, no sound device, a virtual clock;\n"
                  "                    --seconds: end after S seconds (0: no limit); --shots: a\n"
                  "                    PPM picture at T seconds into each file; --keys: items\n"
                  "                    T:KEY or T:KEY~HOLD (T, HOLD in seconds; HOLD 0.12 when\n"
                  "                    left out), KEY one of ENTER SPACE ESC UP DOWN LEFT RIGHT\n"
                  "                    CTRL ALT SHIFT FIRE (D) BOMB (C), A-Z, 0-9; --record: about\n"
                  "                    60 pictures a second into the folder DIR\n"
                  "\n"
                  "Environment: DO2_NO_MIX=1 (a headless run mixes no audio),\n"
                  "  DO2_AUDIO_DUMP=F.wav (a headless run writes what it mixes to F.wav),\n"
                  "  DO2_TRACE_SOUND=1 (sound port writes to standard error),\n"
                  "  DO2_FAULT=kind:nth:times:cause (a test's failing disk: calls nth to\n"
                  "  nth+times-1 of the kind fail with the cause, an errno name such as EIO;\n"
                  "  times -1: every one from nth on; kind one of\n"
                  "  open, read, write, close, rename, flush, listing, stat, mode, group, acl)\n"
                  "Debug environment: DO2_TRACE_EXEC=1, DO2_CALLHIST=1\n");
        // Every line fits a terminal of 80 columns.
        size_t start = 0;
        for (size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start))
            if (!k.wide || text.compare(start, nl - start, "                    " + std::string(k.data)) != 0) {
                EXPECT_LE(nl - start, 79u) << text.substr(start, nl - start);
            }
    }
    setenv("HOME", home.c_str(), 1);
}

// The name the port was started by is the shell's word: the help's usage
// line spells each of its bytes that does not print.
TEST(MainOptions, TheHelpSpellsTheNameThePortWasStartedBy) {
    for (const OutsideBytes &b : kOutsideBytes) {
        char buf[4096] = {0};
        FILE *f = fmemopen(buf, sizeof buf - 1, "w");
        main_print_help(f, with_bytes("./p@rt", b.raw).c_str());
        std::fclose(f);
        EXPECT_NE(std::string(buf).find("\nUsage: " + with_bytes("./p@rt", b.spelled) + " [options]\n"), std::string::npos)
            << buf;
    }
}

TEST(MainOptions, ConfigurationGivesTheWindowSettings) {
    LauncherConfig c;
    launcher_config_defaults(&c);
    c.scale = 2;
    c.fullscreen = 1;
    c.aspect_4_3 = 0;
    c.autofire = 1;
    PlatformOptions p{};
    p.scale = 5;
    MainLaunch launch;
    main_launch_settings(&c, &launch, &p);
    EXPECT_EQ(p.scale, 2);
    EXPECT_EQ(p.fullscreen, 1);
    EXPECT_EQ(p.aspect_4_3, 0);
    EXPECT_EQ(p.autofire, 1);
}

// What a launch hands on, from the settings alone: the music device's pack
// and dispatcher letter (0 A FM, 1 I PC speaker, 2 M MT-32, 3 S SC-55, only
// the two low bits counting), the speech letter "v" only with speech on, the
// intro, fade and cheat switches, the volumes (the effects follow the music
// volume; the file's volume_sfx has no say), the game folder and the window
// settings. Every volume of a row differs, so that one taken for another
// shows; the options the launch does not set stay as the command line made
// them.
TEST(MainOptions, ALaunchHandsOnTheSettingsOfTheConfiguration) {
    struct Case {
        int music_device, voice, skip_intro, stage_fade, shields;
        int master, music, sfx, voice_volume;
        int scale, fullscreen, aspect, autofire;
        int pack;
        const char *device;
        const char *speech;  // null: none
    } const cases[] = {
        {0, 1, 0, 1, 0, 90, 80, 70, 60, 3, 0, 1, 1, 0, "A", "v"},
        {1, 0, 1, 0, 1, 10, 20, 30, 40, 1, 1, 0, 0, 1, "I", nullptr},
        {2, 1, 1, 1, 0, 0, 100, 50, 25, 4, 0, 0, 1, 2, "M", "v"},
        {3, 0, 0, 0, 1, 100, 0, 99, 1, 16, 1, 1, 0, 3, "S", nullptr},
        {5, 1, 0, 1, 1, 55, 44, 33, 22, 2, 0, 1, 0, 1, "I", "v"},
        {6, 0, 1, 1, 0, 1, 2, 3, 4, 2, 0, 1, 0, 2, "M", nullptr},
    };
    for (const Case &k : cases) {
        LauncherConfig c;
        launcher_config_defaults(&c);
        std::snprintf(c.game_dir, sizeof c.game_dir, "/games/jex%d", k.music_device);
        c.music_device = k.music_device;
        c.voice = k.voice;
        c.skip_intro = k.skip_intro;
        c.stage_fade = k.stage_fade;
        c.infinite_shields = k.shields;
        c.volume_master = k.master;
        c.volume_music = k.music;
        c.volume_sfx = k.sfx;
        c.volume_voice = k.voice_volume;
        c.scale = k.scale;
        c.fullscreen = k.fullscreen;
        c.aspect_4_3 = k.aspect;
        c.autofire = k.autofire;
        // The command line's own: a launch leaves these alone.
        PlatformOptions p{};
        p.verbose = 1;
        p.seconds_limit = 2.5;
        MainLaunch got;
        std::memset(&got, 0x5A, sizeof got);
        main_launch_settings(&c, &got, &p);
        const std::string what = "music_device " + std::to_string(k.music_device);
        EXPECT_EQ(got.pack, k.pack) << what;
        EXPECT_STREQ(got.device, k.device) << what;
        if (k.speech) {
            EXPECT_STREQ(got.speech, k.speech) << what;
        } else {
            EXPECT_EQ(got.speech, nullptr) << what;
        }
        EXPECT_EQ(got.skip_intro, k.skip_intro) << what;
        EXPECT_EQ(got.stage_fade, k.stage_fade) << what;
        EXPECT_EQ(got.infinite_shields, k.shields) << what;
        EXPECT_EQ(got.volume_master, k.master) << what;
        EXPECT_EQ(got.volume_music, k.music) << what;
        EXPECT_EQ(got.volume_effects, k.music) << what;
        EXPECT_EQ(got.volume_voice, k.voice_volume) << what;
        EXPECT_EQ(got.game_dir, c.game_dir) << what;
        EXPECT_EQ(p.scale, k.scale) << what;
        EXPECT_EQ(p.fullscreen, k.fullscreen) << what;
        EXPECT_EQ(p.aspect_4_3, k.aspect) << what;
        EXPECT_EQ(p.autofire, k.autofire) << what;
        EXPECT_EQ(p.verbose, 1) << what;
        EXPECT_DOUBLE_EQ(p.seconds_limit, 2.5) << what;
        EXPECT_EQ(p.headless, 0) << what;
    }
}

}  // namespace
