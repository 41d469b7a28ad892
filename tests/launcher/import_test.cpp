#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/datadir.h"
#include "launcher/import.h"
#include "launcher/packs.h"
#include "launcher/unpack.h"
#include "machine/platform_read.h"
#include "runtime/program_tables.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/packer_fixture.h"
#include "tests/support/zip_fixture.h"

namespace {

std::string upper(std::string s) {
    for (char &c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// A plain MZ program of 96 bytes: two header paragraphs, no relocations,
// initial IP 0, the program's name in its image.
std::string tiny_mz(const std::string &name) {
    std::string b(96, '\0');
    const uint16_t words[] = {0x5A4D, 96, 1, 0, 2, 0, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) {
        b[2 * i] = (char)(words[i] & 0xFF);
        b[2 * i + 1] = (char)(words[i] >> 8);
    }
    b.replace(32, name.size(), name);
    return b;
}

// The same header marked as PKLITE 1.12, but without the unpacking stub: a
// packing the unpacker recognises and cannot undo.
std::string damaged_pklite(const std::string &name) {
    std::string b = tiny_mz(name);
    b[0x1C] = 0x0C;
    b[0x1D] = 0x01;
    return b;
}

std::vector<std::string> program_names() {
    std::vector<std::string> names;
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) names.push_back(upper(m->name) + ".EXE");
    return names;
}

std::string song(const std::string &name, char device) { return std::string("song ") + device + " " + name; }

// Every file of an installed game, by upper-case name.
std::map<std::string, std::string> game_files(char device) {
    std::map<std::string, std::string> files;
    files["DO2.EXE"] = tiny_mz("DO2");
    for (const std::string &p : program_names()) files[p] = tiny_mz(p);
    files["JEX2.DAT"] = "bank data";
    files["JEX2.FON"] = "font";
    files["JM.REF"] = std::string(32, '\1');
    for (const char *s : g_do2_songs) files[s] = song(s, device);
    return files;
}

std::string data_dir() { return std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2/game"; }

// Gives the test a new, empty HOME, so that every import starts from an
// empty data folder (also when several tests share one process).
void fresh_home(const std::string &name) {
    std::string home = test_dir() + "/" + name;
    remove_path(home);
    ASSERT_TRUE(make_dir(home));
    setenv("HOME", home.c_str(), 1);
}

// An installed game: the files, and DEDO.BAT unless dedo is null, in a new folder.
void write_installed(const std::string &dir, const std::map<std::string, std::string> &files, const char *dedo) {
    remove_path(dir);
    for (const auto &f : files) ASSERT_TRUE(write_file(dir + "/" + f.first, f.second));
    if (dedo) {
        ASSERT_TRUE(write_file(dir + "/DEDO.BAT", dedo));
    }
}

struct ImportResult {
    int result;
    std::string message;
    std::string game_dir;
};

ImportResult run_import(const std::string &source) {
    char game_dir[512] = "previous";
    char message[160];
    std::memset(message, 'x', sizeof message);
    ImportResult r;
    r.result = do2_import(source.c_str(), game_dir, message, sizeof message);
    r.message = message;
    r.game_dir = game_dir;
    return r;
}

// The import in a bounded child: a FIFO that blocked it, or a device copied
// without end, ends the child (result -99) instead of the suite; standard
// error is kept in err.
ImportResult run_import_bounded(const std::string &source, long long file_size_limit = 8 << 20,
                                std::string *err = nullptr) {
    BoundedRun b = run_bounded(
        [&] {
            ImportResult r = run_import(source);
            return std::to_string(r.result) + "\n" + r.message + "\n" + r.game_dir;
        },
        30, file_size_limit);
    if (err) *err = b.stderr_text;
    if (!b.finished) return {-99, "killed by signal " + std::to_string(b.signal), ""};
    size_t a = b.text.find('\n'), c = b.text.find('\n', a + 1);
    return {std::atoi(b.text.c_str()), b.text.substr(a + 1, c - a - 1), b.text.substr(c + 1)};
}

// Puts what is no regular file at path: a FIFO, or a link to an endless device.
enum Irregular { kFifo, kZeroLink };

void make_irregular(const std::string &path, Irregular kind) {
    unlink(path.c_str());
    if (kind == kFifo)
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    else
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
}

// A sparse file one byte over the bound of files read whole: no disk is used.
void make_oversized(const std::string &path) {
    if (!path_exists(path)) ASSERT_TRUE(write_file(path, ""));
    ASSERT_EQ(truncate(path.c_str(), PLATFORM_READ_MAX + 1), 0) << path;
}

// The first path whose presence or contents differ, or "" for equal trees.
std::string tree_difference(const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b) {
    for (const auto &e : a) {
        auto it = b.find(e.first);
        if (it == b.end() || it->second != e.second) return e.first;
    }
    for (const auto &e : b)
        if (a.find(e.first) == a.end()) return e.first;
    return "";
}

void expect_pack(const std::string &data, char letter, char device) {
    for (const char *s : g_do2_songs)
        EXPECT_EQ(read_file(data + "/packs/" + letter + "/" + s), song(s, device)) << letter << " " << s;
}

TEST(ImportInstalled, CopiesUpperCasesAndUnpacks) {
    TestPlace place;
    fresh_home("h");
    auto files = game_files('A');
    files.erase("JEX2.DAT");
    write_installed("inst", files, "DO2 a v\r\n");
    ASSERT_TRUE(write_file("inst/jex2.dat", "bank data"));  // copied as JEX2.DAT
    ASSERT_TRUE(write_file("inst/SUBDIR/INNER.DAT", "not copied"));
    ASSERT_EQ(symlink("nowhere", "inst/DANGLING.DAT"), 0);

    ImportResult r = run_import("inst");
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.message, "Installed game imported - ready for launch.");
    const std::string data = data_dir();
    EXPECT_EQ(r.game_dir, data);
    EXPECT_NE(do2_data_ready(data.c_str()), 0);
    for (const auto &f : game_files('A')) EXPECT_EQ(read_file(data + "/" + f.first), f.second) << f.first;
    EXPECT_EQ(read_file(data + "/DEDO.BAT"), "DO2 a v\r\n");
    for (const std::string &p : program_names())
        EXPECT_EQ(read_file(data + "/unpacked/" + p), tiny_mz(p)) << p;  // not packed: byte for byte
    EXPECT_FALSE(path_exists(data + "/unpacked/DO2.EXE"));
    EXPECT_FALSE(path_exists(data + "/SUBDIR"));
    EXPECT_FALSE(path_exists(data + "/DANGLING.DAT"));
    expect_pack(data, 'A', 'A');
    EXPECT_FALSE(path_exists(data + ".import"));
    EXPECT_FALSE(path_exists(data + ".old"));
}

struct DedoCase {
    const char *dedo;  // null: no DEDO.BAT
    char letter;
};

TEST(ImportInstalled, StartBatchFileChoosesThePack) {
    TestPlace place;
    const DedoCase cases[] = {
        {"DO2 i v\r\n", 'I'},
        {"DO2 M", 'M'},
        {"do2 s\n", 'S'},
        {"DO2 A V\n", 'A'},
        {"DO2\n", 'A'},          // no space
        {"DO2 x v\n", 'A'},      // not a pack letter
        {"DO2 ", 'A'},           // a space at the very end does not count
        {"DO2  I\n", 'A'},       // the first space is followed by a space
        {"CD \\JEX\nDO2 I\n", 'A'},  // only the first line counts
        {"", 'A'},
        {nullptr, 'A'},
        {"REM ----------------------------------------------------------------- I\n", 'A'},
    };
    int n = 0;
    for (const DedoCase &c : cases) {
        fresh_home("dedo" + std::to_string(n));
        std::string inst = "inst" + std::to_string(n++);
        write_installed(inst, game_files(c.letter), c.dedo);
        ImportResult r = run_import(inst);
        ASSERT_EQ(r.result, 0) << r.message;
        const std::string data = data_dir();
        expect_pack(data, c.letter, c.letter);
        for (char other : std::string(PACKS))
            if (other != c.letter) {
                EXPECT_FALSE(path_exists(data + "/packs/" + other)) << (c.dedo ? c.dedo : "none") << " " << other;
            }
    }
}

TEST(ImportInstalled, DataFolderItselfIsOnlyUnpacked) {
    TestPlace place;
    fresh_home("h");
    write_installed("inst", game_files('A'), "DO2 A\n");
    ASSERT_EQ(run_import("inst").result, 0);
    const std::string data = data_dir();
    ASSERT_EQ(unlink((data + "/unpacked/ST1.EXE").c_str()), 0);
    ASSERT_EQ(unlink((data + "/packs/A/TALK.DAT").c_str()), 0);
    ASSERT_TRUE(write_file(data + "/DEDO.BAT", "DO2 I\n"));

    ImportResult r = run_import(data);
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.message, "Installed game imported - ready for launch.");
    EXPECT_EQ(r.game_dir, data);
    EXPECT_EQ(read_file(data + "/unpacked/ST1.EXE"), tiny_mz("ST1.EXE"));
    EXPECT_FALSE(path_exists(data + "/packs/A/TALK.DAT"));  // no copying ran
    EXPECT_FALSE(path_exists(data + "/packs/I"));
}

TEST(ImportInstalled, LaterImportsKeepEarlierPacks) {
    TestPlace place;
    fresh_home("h");
    write_installed("fm", game_files('A'), "DO2 A\n");
    write_installed("speaker", game_files('I'), "DO2 I\n");
    ASSERT_EQ(run_import("fm").result, 0);
    ASSERT_EQ(run_import("speaker").result, 0);
    expect_pack(data_dir(), 'A', 'A');
    expect_pack(data_dir(), 'I', 'I');
    EXPECT_EQ(read_file(data_dir() + "/STAGE1.DAT"), song("STAGE1.DAT", 'I'));
}

struct FailureCase {
    const char *what;
    void (*spoil)(const std::string &inst, const std::string &data);
    const char *message;
};

TEST(ImportInstalled, FailuresReportAndLeaveEarlierInstallation) {
    TestPlace place;
    const FailureCase cases[] = {
        {"not a game", [](const std::string &inst, const std::string &) { unlink((inst + "/ST63.EXE").c_str()); },
         "No Jex Mivane II files there (need INSTALL.EXE + *.ZZZ)."},
        {"program the unpacker turns down",
         [](const std::string &inst, const std::string &) { write_file(inst + "/ST5.EXE", damaged_pklite("ST5")); },
         "Could not unpack ST5.EXE."},
        {"empty program", [](const std::string &inst, const std::string &) { write_file(inst + "/PRO3.EXE", ""); },
         "Missing PRO3.EXE."},
        {"folder where a copy goes",
         [](const std::string &inst, const std::string &data) {
             write_file(inst + "/jex2.dat", "lower");
             unlink((inst + "/JEX2.DAT").c_str());
             unlink((data + "/JEX2.DAT").c_str());
             make_dir(data + "/JEX2.DAT");
         },
         "Cannot write JEX2.DAT: Is a directory."},
    };
    int n = 0;
    for (const FailureCase &c : cases) {
        fresh_home("fail" + std::to_string(n));
        std::string inst = "inst" + std::to_string(n++);
        write_installed(inst, game_files('A'), "DO2 A\n");
        ASSERT_EQ(run_import(inst).result, 0) << c.what;
        const std::string data = data_dir();
        write_installed(inst, game_files('I'), "DO2 I\n");  // what a re-import would bring
        c.spoil(inst, data);
        auto before = tree_snapshot(data);

        ImportResult r = run_import(inst);
        EXPECT_EQ(r.result, -1) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.game_dir, "previous") << c.what;
        EXPECT_EQ(tree_difference(tree_snapshot(data), before), "") << c.what;
        EXPECT_FALSE(path_exists(data + ".import")) << c.what;
    }
}

TEST(ImportInstalled, FirstImportThatFailsLeavesNothingReady) {
    TestPlace place;
    fresh_home("h");
    auto files = game_files('A');
    files.erase("VIS4.EXE");
    write_installed("inst", files, nullptr);
    ImportResult r = run_import("inst");
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.message, "Missing VIS4.EXE.");
    EXPECT_EQ(r.game_dir, "previous");
    EXPECT_TRUE(tree_snapshot(data_dir()).empty());
    EXPECT_FALSE(path_exists(data_dir() + ".import"));
}

TEST(ImportInstalled, WarnsAboutUnknownPackerMarks) {
    TestPlace place;
    fresh_home("h");
    auto files = game_files('A');
    std::string marked = tiny_mz("ST2");
    marked.replace(0x1E, 12, "PKLITE Copr.");  // another version's header: not recognised
    files["ST2.EXE"] = marked;
    std::string exepack_text = tiny_mz("TIT") + "Packed file is corrupt";
    files["TIT.EXE"] = exepack_text;
    write_installed("inst", files, nullptr);
    testing::internal::CaptureStderr();
    ImportResult r = run_import("inst");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_NE(err.find("ST2.EXE"), std::string::npos) << err;
    EXPECT_NE(err.find("TIT.EXE"), std::string::npos) << err;
    EXPECT_EQ(err.find("ST1.EXE"), std::string::npos) << err;
    EXPECT_EQ(read_file(data_dir() + "/unpacked/ST2.EXE"), marked);
    EXPECT_EQ(read_file(data_dir() + "/unpacked/TIT.EXE"), exepack_text);
}

enum PackedForm { kExepack, kPkliteSmall, kPkliteLarge, kPkliteOverExepack };

std::vector<uint8_t> packed_program(const MzFixture &plain, PackedForm form) {
    std::vector<uint8_t> mz = mz_fixture_build(plain);
    PkliteFixtureOptions large;
    large.large_model = true;
    large.extra_compression = true;
    switch (form) {
    case kExepack: return packer_fixture_exepack(mz);
    case kPkliteSmall: return packer_fixture_pklite(mz);
    case kPkliteLarge: return packer_fixture_pklite(mz, large);
    case kPkliteOverExepack: return packer_fixture_pklite(packer_fixture_exepack(mz));
    }
    return {};
}

TEST(ImportInstalled, UnpacksPackedPrograms) {
    TestPlace place;
    struct Case {
        const char *program;
        PackedForm form;
    };
    const Case cases[] = {
        {"ST1.EXE", kExepack}, {"ST63.EXE", kPkliteSmall}, {"TIT.EXE", kPkliteLarge}, {"EPIL.EXE", kPkliteOverExepack}};
    fresh_home("h");
    auto files = game_files('A');
    std::vector<MzFixture> plain;
    for (const Case &c : cases) {
        MzFixture mz;
        for (int i = 0; i < 640; ++i) mz.image.push_back((uint8_t)(i % 97 < 40 ? 0x90 : i * 13 + c.form));
        mz.image.back() = 0xC3;
        mz.relocs = {{0x0003, 0x0000}, {0x0001, 0x0010}};
        mz.cs = 0x0002;
        mz.ip = 0x0020;
        mz.ss = 0x0030;
        mz.sp = 0x0200;
        plain.push_back(mz);
        std::vector<uint8_t> packed = packed_program(mz, c.form);
        ASSERT_FALSE(packed.empty()) << c.program;
        files[c.program] = std::string(packed.begin(), packed.end());
    }
    write_installed("inst", files, nullptr);
    ImportResult r = run_import("inst");
    ASSERT_EQ(r.result, 0) << r.message;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(read_file(data_dir() + "/" + c.program), files[c.program]) << c.program;  // kept as it came
        std::string out = read_file(data_dir() + "/unpacked/" + c.program);
        std::vector<uint8_t> bytes(out.begin(), out.end());
        MzFixture got;
        ASSERT_TRUE(mz_fixture_parse(bytes, &got)) << c.program;
        EXPECT_EQ(got.image, plain[i].image) << c.program;
        ASSERT_EQ(got.relocs.size(), plain[i].relocs.size()) << c.program;
        for (size_t k = 0; k < got.relocs.size(); ++k)
            EXPECT_EQ(mz_fixture_reloc_linear(got.relocs[k]), mz_fixture_reloc_linear(plain[i].relocs[k])) << c.program;
        EXPECT_EQ(got.cs, plain[i].cs) << c.program;
        EXPECT_EQ(got.ip, plain[i].ip) << c.program;
        uint8_t *again = nullptr;
        size_t again_length = 0;
        EXPECT_EQ(exe_unpack(bytes.data(), bytes.size(), &again, &again_length), 1) << c.program;  // fully unpacked
    }
}

TEST(Import, DataFolderLinkedElsewhereStaysLinked) {
    TestPlace place;
    fresh_home("h");
    const std::string target = test_dir() + "/other-disk/game";
    ASSERT_TRUE(make_dir(target));
    ASSERT_TRUE(make_dir(std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2"));
    ASSERT_EQ(symlink(target.c_str(), data_dir().c_str()), 0);
    write_installed("inst", game_files('A'), nullptr);
    ImportResult r = run_import("inst");
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.game_dir, data_dir());
    struct stat st;
    ASSERT_EQ(lstat(data_dir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target + "/unpacked/ST1.EXE"), tiny_mz("ST1.EXE"));
    EXPECT_FALSE(path_exists(target + ".import"));
    EXPECT_FALSE(path_exists(target + ".old"));
}

TEST(Import, NeedsHome) {
    TestPlace place;
    unsetenv("HOME");
    write_installed("inst", game_files('A'), nullptr);
    ImportResult r = run_import("inst");
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.message, "No user data folder.");
    EXPECT_EQ(r.game_dir, "previous");
}

// The data folder's name goes into the settings' 512-byte game folder
// text: a name of 511 characters imports into that folder, one of 512 is
// refused as no data folder at all, never cut to fit.
TEST(Import, TheDataFolderNameFitsTheGameFolderText) {
    const std::string tail = "/Library/Application Support/VedAdoror2/game";
    for (size_t length : {511u, 512u}) {
        SCOPED_TRACE(length);
        TestPlace place;
        std::string home = test_dir() + "/h";
        while (home.size() + tail.size() < length) {
            const size_t left = length - tail.size() - home.size();
            home += left == 1 ? "q" : "/" + std::string(left - 1 > 200 ? 200 : left - 1, 'p');
        }
        ASSERT_TRUE(make_dir(home));
        setenv("HOME", home.c_str(), 1);
        ASSERT_EQ(data_dir().size(), length);
        write_installed("inst", game_files('A'), nullptr);
        ImportResult r = run_import("inst");
        if (length == 511) {
            EXPECT_EQ(r.result, 0) << r.message;
            EXPECT_EQ(r.game_dir, data_dir());
            EXPECT_NE(do2_data_ready(data_dir().c_str()), 0);
        } else {
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.message, "No user data folder.");
            EXPECT_EQ(r.game_dir, "previous");
        }
    }
}

TEST(Import, FinishesASwapThatWasCutShort) {
    TestPlace place;
    struct Case {
        const char *what;
        bool data_moved;  // stopped between the renames: the installation sits under the old name
    };
    const Case cases[] = {{"between the renames", true}, {"before the old folder was removed", false}};
    int n = 0;
    for (const Case &c : cases) {
        fresh_home("cut" + std::to_string(n++));
        write_installed("inst", game_files('A'), nullptr);
        ASSERT_EQ(run_import("inst").result, 0);
        const std::string data = data_dir();
        auto before = tree_snapshot(data);
        if (c.data_moved)
            ASSERT_EQ(rename(data.c_str(), (data + ".old").c_str()), 0);
        else
            ASSERT_TRUE(write_file(data + ".old/STALE.DAT", "stale"));
        ImportResult r = run_import("not-there");
        EXPECT_EQ(r.result, -1) << c.what;
        EXPECT_EQ(tree_difference(tree_snapshot(data), before), "") << c.what;
        EXPECT_FALSE(path_exists(data + ".old")) << c.what;
    }
}

// ---- Installer sets, archived with Info-ZIP's zip (stored entries) ----

// Makes an archive of the named files of dir; index counts the archives of
// one installer set, so that an archiver can vary its methods over them.
typedef bool (*Archiver)(const std::string &dir, const std::string &archive, const std::vector<std::string> &names,
                         int index);

bool zip_stored(const std::string &dir, const std::string &archive, const std::vector<std::string> &names, int) {
    std::string cmd = "cd '" + dir + "' && zip -q -0 -j '" + archive + "'";
    for (const std::string &n : names) cmd += " '" + n + "'";
    return std::system(cmd.c_str()) == 0;
}

// Writes the game's files into a scratch folder and archives them as the
// installer does: programs and data spread over 1-6, E and V, the songs of
// each device given in packs into its pack archive, JEX2.FON and JM.REF loose.
void write_installer(const std::string &dir, const std::string &packs, bool songs_in_numbered,
                     Archiver archiver = zip_stored) {
    const std::string scratch = dir + "-files";
    remove_path(dir);
    remove_path(scratch);
    for (char letter : std::string(PACKS)) remove_path(scratch + "-" + letter);
    auto files = game_files('A');
    std::vector<std::vector<std::string>> parts(8);
    int i = 0;
    for (const auto &f : files) {
        bool is_song = false;
        for (const char *s : g_do2_songs) is_song |= f.first == s;
        if (f.first == "JEX2.FON" || f.first == "JM.REF") {
            ASSERT_TRUE(write_file(dir + "/" + f.first, f.second));
            continue;
        }
        if (is_song && !songs_in_numbered) continue;
        ASSERT_TRUE(write_file(scratch + "/" + f.first, f.second));
        parts[i++ % 8].push_back(f.first);
    }
    const char *names[] = {"1", "2", "3", "4", "5", "6", "E", "V"};
    ASSERT_TRUE(make_dir(dir));
    for (int a = 0; a < 8; ++a)
        ASSERT_TRUE(archiver(scratch, test_dir() + "/" + dir + "/" + names[a] + ".ZZZ", parts[a], a));
    for (char letter : packs) {
        std::string pack_files = scratch + "-" + letter;
        std::vector<std::string> songs;
        for (const char *s : g_do2_songs) {
            ASSERT_TRUE(write_file(pack_files + "/" + s, song(s, letter)));
            songs.push_back(s);
        }
        ASSERT_TRUE(archiver(pack_files, test_dir() + "/" + dir + "/" + letter + ".ZZZ", songs, (int)(8 + packs.find(letter))));
    }
    ASSERT_TRUE(write_file(dir + "/INSTALL.EXE", tiny_mz("INSTALL")));
}

TEST(ImportInstaller, ExtractsUnpacksAndSelectsPackA) {
    TestPlace place;
    fresh_home("h");
    write_installer("set", "IAS", false);
    ImportResult r = run_import("set");
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.message, "Game imported - ready for launch.");
    const std::string data = data_dir();
    EXPECT_EQ(r.game_dir, data);
    EXPECT_NE(do2_data_ready(data.c_str()), 0);
    for (const auto &f : game_files('A')) EXPECT_EQ(read_file(data + "/" + f.first), f.second) << f.first;
    for (const std::string &p : program_names()) EXPECT_EQ(read_file(data + "/unpacked/" + p), tiny_mz(p)) << p;
    expect_pack(data, 'A', 'A');
    expect_pack(data, 'I', 'I');
    expect_pack(data, 'S', 'S');
    EXPECT_TRUE(path_is_dir(data + "/packs/M"));  // made even without its archive
    EXPECT_FALSE(path_exists(data + "/packs/M/STAGE1.DAT"));
    EXPECT_FALSE(path_exists(data + "/1.ZZZ"));
}

// The installer's own methods: shrink and implode in their variants, and
// stored, in turn over the archives of a set.
bool zip_old_methods(const std::string &dir, const std::string &archive, const std::vector<std::string> &names,
                     int index) {
    struct Method {
        int method;
        bool dict8k, literal_tree;
    };
    const Method methods[] = {{1, false, false}, {6, false, false}, {6, true, false}, {6, false, true}, {6, true, true},
                              {0, false, false}};
    std::vector<ZipFixtureEntry> entries;
    for (size_t i = 0; i < names.size(); ++i) {
        const Method &m = methods[(index + i) % (sizeof methods / sizeof methods[0])];
        std::string data = read_file(dir + "/" + names[i]);
        entries.push_back({names[i], std::vector<uint8_t>(data.begin(), data.end()), m.method, m.dict8k, m.literal_tree, 0});
    }
    return zip_fixture_write(archive, zip_fixture_archive(entries));
}

TEST(ImportInstaller, ExtractsShrunkAndImplodedArchives) {
    TestPlace place;
    fresh_home("h");
    write_installer("set", "AM", false, zip_old_methods);
    ImportResult r = run_import("set");
    ASSERT_EQ(r.result, 0) << r.message;
    const std::string data = data_dir();
    EXPECT_NE(do2_data_ready(data.c_str()), 0);
    for (const auto &f : game_files('A')) EXPECT_EQ(read_file(data + "/" + f.first), f.second) << f.first;
    expect_pack(data, 'A', 'A');
    expect_pack(data, 'M', 'M');
}

TEST(ImportInstaller, WithoutPacksTheNumberedArchivesMustHoldTheSongs) {
    TestPlace place;
    struct Case {
        bool songs_in_numbered;
        int result;
        const char *message;
    };
    const Case cases[] = {{true, 0, "Game imported - ready for launch."}, {false, -1, "Import incomplete: STAGE1.DAT is missing."}};
    int n = 0;
    for (const Case &c : cases) {
        fresh_home("np" + std::to_string(n));
        std::string dir = "set" + std::to_string(n++);
        write_installer(dir, "", c.songs_in_numbered);
        ImportResult r = run_import(dir);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.message, c.message);
    }
}

struct InstallerFailure {
    const char *what;
    void (*spoil)(const std::string &dir);
    const char *message;  // exact, or a prefix when it ends in ": "
};

void truncate_file(const std::string &path, size_t keep) { write_file(path, read_file(path).substr(0, keep)); }

TEST(ImportInstaller, FailuresReportAndLeaveEarlierInstallation) {
    TestPlace place;
    const InstallerFailure cases[] = {
        {"archive 5 missing", [](const std::string &d) { unlink((d + "/5.ZZZ").c_str()); },
         "Could not unpack 5.ZZZ: missing"},
        {"archive V missing", [](const std::string &d) { unlink((d + "/V.ZZZ").c_str()); },
         "Could not unpack V.ZZZ: missing"},
        {"archive 3 damaged", [](const std::string &d) { truncate_file(d + "/3.ZZZ", 60); }, "Could not unpack 3.ZZZ: "},
        {"pack archive damaged", [](const std::string &d) { truncate_file(d + "/I.ZZZ", 60); },
         "Could not unpack I.ZZZ: "},
        {"archive with a lower-case name",
         [](const std::string &d) { rename((d + "/1.ZZZ").c_str(), (d + "/1.zzz").c_str()); },
         "Could not unpack 1.ZZZ: "},
        {"font missing", [](const std::string &d) { unlink((d + "/JEX2.FON").c_str()); },
         "Missing JEX2.FON in the game folder."},
        {"settings missing", [](const std::string &d) { unlink((d + "/JM.REF").c_str()); },
         "Missing JM.REF in the game folder."},
    };
    int n = 0;
    for (const InstallerFailure &c : cases) {
        fresh_home("if" + std::to_string(n));
        std::string inst = "inst" + std::to_string(n);
        std::string dir = "set" + std::to_string(n++);
        write_installed(inst, game_files('M'), "DO2 M\n");
        ASSERT_EQ(run_import(inst).result, 0) << c.what;
        const std::string data = data_dir();
        auto before = tree_snapshot(data);

        write_installer(dir, "AI", false);
        c.spoil(dir);
        ImportResult r = run_import(dir);
        EXPECT_EQ(r.result, -1) << c.what;
        std::string want = c.message;
        if (want.size() > 2 && want.compare(want.size() - 2, 2, ": ") == 0) {
            EXPECT_EQ(r.message.compare(0, want.size(), want), 0) << c.what << ": " << r.message;
            EXPECT_GT(r.message.size(), want.size()) << c.what;  // the extractor's own text follows
            EXPECT_EQ(r.message.find("missing"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(r.message, want) << c.what;
        }
        EXPECT_EQ(r.game_dir, "previous") << c.what;
        EXPECT_EQ(tree_difference(tree_snapshot(data), before), "") << c.what;
        EXPECT_FALSE(path_exists(data + ".import")) << c.what;
    }
}

TEST(ImportInstaller, LongMessagesAreCutToTheBuffer) {
    TestPlace place;
    fresh_home("h");
    write_installer("set", "", false);
    unlink("set/2.ZZZ");
    char game_dir[512] = "previous";
    char message[12];
    EXPECT_EQ(do2_import("set", game_dir, message, sizeof message), -1);
    EXPECT_STREQ(message, "Could not u");
}

// ---- Files that are not regular, too large, unwritable; folders that cannot be made ----

// An earlier installation (an installed folder of the M device) that every
// failing import below must leave exactly as it was.
void earlier_installation(int n, std::map<std::string, std::string> *before) {
    fresh_home("earlier" + std::to_string(n));
    std::string inst = "earlier-inst" + std::to_string(n);
    write_installed(inst, game_files('M'), "DO2 M\n");
    ASSERT_EQ(run_import(inst).result, 0);
    *before = tree_snapshot(data_dir());
}

void expect_left_alone(const ImportResult &r, const std::map<std::string, std::string> &before, const std::string &what) {
    EXPECT_EQ(r.result, -1) << what;
    EXPECT_EQ(r.game_dir, "previous") << what;
    EXPECT_EQ(tree_difference(tree_snapshot(data_dir()), before), "") << what;
    EXPECT_FALSE(path_exists(data_dir() + ".import")) << what;
}

struct IrregularCase {
    const char *what;
    const char *name;
    Irregular kind;
    const char *message;
};

// A FIFO would block the open for ever and a link to /dev/zero would be
// copied until the disk is full: each is a file that cannot be read, named
// with its cause, and the import ends at once.
TEST(ImportInstaller, FilesThatAreNoRegularFileAreRefusedWithoutWaiting) {
    TestPlace place;
    const IrregularCase cases[] = {
        {"archive 1 a FIFO", "1.ZZZ", kFifo, "Could not unpack 1.ZZZ: cannot read 1.ZZZ: not a regular file"},
        {"archive 4 a link to /dev/zero", "4.ZZZ", kZeroLink,
         "Could not unpack 4.ZZZ: cannot read 4.ZZZ: not a regular file"},
        {"pack archive a FIFO", "I.ZZZ", kFifo, "Could not unpack I.ZZZ: cannot read I.ZZZ: not a regular file"},
        {"font a FIFO", "JEX2.FON", kFifo, "Cannot read JEX2.FON: not a regular file."},
        {"font a link to /dev/zero", "JEX2.FON", kZeroLink, "Cannot read JEX2.FON: not a regular file."},
        {"settings a FIFO", "JM.REF", kFifo, "Cannot read JM.REF: not a regular file."},
    };
    int n = 0;
    for (const IrregularCase &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(n, &before);
        std::string dir = "set" + std::to_string(n++);
        write_installer(dir, "AI", false);
        make_irregular(dir + "/" + c.name, c.kind);
        std::string err;
        ImportResult r = run_import_bounded(dir, 8 << 20, &err);
        EXPECT_EQ(r.message, c.message) << c.what;
        expect_left_alone(r, before, c.what);
        EXPECT_NE(err.find(dir + "/" + c.name + ": not a regular file"), std::string::npos) << c.what << ": " << err;
    }
}

// The copy of an installed folder skips what is not a regular file; a marker
// file so skipped leaves the staged folder unready, and it must not take the
// old folder's place as "ready for launch".
TEST(ImportInstalled, AMarkerThatIsNoRegularFileIsNoReadyImport) {
    TestPlace place;
    const IrregularCase cases[] = {
        {"STAGE1.DAT a FIFO", "STAGE1.DAT", kFifo, "Import incomplete: STAGE1.DAT is missing."},
        {"JEX2.DAT a link to /dev/zero", "JEX2.DAT", kZeroLink, "Import incomplete: JEX2.DAT is missing."},
    };
    int n = 0;
    for (const IrregularCase &c : cases) {
        fresh_home("marker" + std::to_string(n));
        ASSERT_TRUE(write_file(data_dir() + "/OLD.DAT", "an earlier folder that is not ready"));
        auto before = tree_snapshot(data_dir());
        std::string inst = "inst" + std::to_string(n++);
        write_installed(inst, game_files('A'), "DO2 A\n");
        make_irregular(inst + "/" + c.name, c.kind);
        std::string err;
        ImportResult r = run_import_bounded(inst, 8 << 20, &err);
        EXPECT_EQ(r.message, c.message) << c.what;
        expect_left_alone(r, before, c.what);
        EXPECT_EQ(do2_data_ready(data_dir().c_str()), 0) << c.what;
        EXPECT_NE(err.find(inst + "/" + c.name + " is not a regular file"), std::string::npos) << c.what << ": " << err;
    }
}

// A file far larger than any of the game's (a sparse one: no disk used) is
// refused before it is read, so the memory and the disk an import takes stay
// bounded; a write that fails (the file-size limit stands in for a full
// disk) is no missing file. Either names the file and the cause, on the
// status line and, with the full path, on standard error.
TEST(Import, FilesTooLargeToReadAndWritesThatFailAreNamedWithTheCause) {
    TestPlace place;
    struct Case {
        const char *what;
        bool installer;
        const char *name;
        bool oversized;  // else 40000 bytes, written under a 32 KiB limit
        const char *message;
        const char *on_stderr;
    } const cases[] = {
        {"archive with a hole after its entries", true, "2.ZZZ", true,
         "Could not unpack 2.ZZZ: cannot read 2.ZZZ: larger than 64 MiB", "/2.ZZZ: larger than 64 MiB"},
        {"font", true, "JEX2.FON", true, "Cannot read JEX2.FON: larger than 64 MiB.", "/JEX2.FON: larger than 64 MiB"},
        {"installed program", false, "ST5.EXE", true, "Cannot read ST5.EXE: larger than 64 MiB.",
         "/ST5.EXE: larger than 64 MiB"},
        {"installer set's settings", true, "JM.REF", false, "Cannot write JM.REF: File too large.",
         "game.import/JM.REF: File too large"},
        {"installer set's font", true, "JEX2.FON", false, "Cannot write JEX2.FON: File too large.",
         "game.import/JEX2.FON: File too large"},
        {"installed folder's data", false, "JEX2.DAT", false, "Cannot write JEX2.DAT: File too large.",
         "game.import/JEX2.DAT: File too large"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(n, &before);
        std::string dir = "src" + std::to_string(n++);
        if (c.installer)
            write_installer(dir, "A", false);
        else
            write_installed(dir, game_files('A'), "DO2 A\n");
        if (c.oversized)
            make_oversized(dir + "/" + c.name);
        else
            ASSERT_TRUE(write_file(dir + "/" + c.name, std::string(40000, 'j')));
        std::string err;
        ImportResult r = run_import_bounded(dir, c.oversized ? 8 << 20 : 32768, &err);
        EXPECT_EQ(r.message, c.message) << c.what;
        expect_left_alone(r, before, c.what);
        EXPECT_NE(err.find(c.on_stderr), std::string::npos) << c.what << ": " << err;
    }
}

// A data folder that cannot be made is named with the reason, not reported
// as a failed copy.
TEST(Import, ADataFolderThatCannotBeMadeIsNamed) {
    TestPlace place;
    write_installed("inst", game_files('A'), nullptr);
    struct Case {
        const char *what;
        const char *file;   // below HOME ("" for HOME itself): a file where a folder must be
        const char *shown;  // the folder's name on the status line ("" for HOME's own name)
    } const cases[] = {
        {"HOME a file", "", ""},
        {"the data folder a file", "/Library/Application Support/VedAdoror2/game", "game"},
        {"Library a file", "/Library", "Library"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string name = "home" + std::to_string(n++), home = test_dir() + "/" + name;
        remove_path(home);
        ASSERT_TRUE(write_file(home + c.file, "a file"));
        setenv("HOME", home.c_str(), 1);
        testing::internal::CaptureStderr();
        ImportResult r = run_import("inst");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.result, -1) << c.what;
        EXPECT_EQ(r.message, "Cannot make folder " + (*c.shown ? std::string(c.shown) : name) + ": File exists.")
            << c.what;
        EXPECT_EQ(r.game_dir, "previous") << c.what;
        EXPECT_NE(err.find("do2: cannot make folder " + home + c.file + ": File exists"), std::string::npos)
            << c.what << ": " << err;
    }
}

}  // namespace
