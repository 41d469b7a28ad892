#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "launcher/dataguard.h"
#include "machine/platform_folder.h"
#include "launcher/frame.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "launcher/datadir.h"
#include "launcher/import.h"
#include "launcher/packs.h"
#include "launcher/unpack.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_lock.h"
#include "machine/platform_read.h"
#include "runtime/program_tables.h"
#include "tests/support/bounded_run.h"
#include "tests/support/fault_table.h"
#include "tests/support/deadline.h"
#include "tests/support/host_files.h"
#include "tests/support/picture_fixture.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/packer_fixture.h"
#include "tests/support/port_run.h"
#include "tests/support/zip_fixture.h"

// The host's refusal of the next folder's default list the file layer
// gives, with this cause (0: none), where a row needs a folder's two list
// calls to fail for two causes: the test switch fails every call of a kind
// with one cause. The file layer gives a list on a descriptor through
// fsetxattr, which this binary takes here, making the host's call itself
// when nothing is armed.
static int g_default_list_refusal;
#if defined(__linux__)
extern "C" int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) noexcept {
    if (g_default_list_refusal != 0 && std::strcmp(name, "system.posix_acl_default") == 0) {
        errno = g_default_list_refusal;
        g_default_list_refusal = 0;
        return -1;
    }
    return (int)syscall(SYS_fsetxattr, fd, name, value, size, flags);
}
#endif

namespace {

std::string upper(std::string s) {
    for (char &c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

std::string lower(std::string s) {
    for (char &c : s) c = (char)std::tolower((unsigned char)c);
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

// The names in a folder, sorted.
std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// How many times text holds part.
int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What lies beside the data folder: after an import, the data folder and its
// lock file only; no folder the import worked in is left.
std::set<std::string> beside_data() {
    const std::string data = data_dir();
    return names_in(data.substr(0, data.rfind('/')));
}
const std::set<std::string> kDataAndLock = {"game", "game.lock"};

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
    if (!path_exists(path)) {
        ASSERT_TRUE(write_file(path, ""));
    }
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
    EXPECT_EQ(beside_data(), kDataAndLock);
}

// A file of an installed folder whose name no DOS program could open is no
// file of the game's: it is not copied, and standard error names it once.
TEST(ImportInstalled, FilesNamedAsNoDosProgramCouldOpenAreNotCopied) {
    TestPlace place;
    struct Case {
        const char *name;
        const char *shown;  // as the line shows it
        bool copied;
    } const cases[] = {
        {"LONGNAME1.EXE", "LONGNAME1.EXE", false},
        {"epil.exee", "epil.exee", false},
        {"EPIL.EX.E", "EPIL.EX.E", false},
        {".DS_Store", ".DS_Store", false},
        {"EPIL.", "EPIL.", false},
        {"EP IL.EXE", "EP IL.EXE", false},
        {"EPIL\x7f.EXE", "EPIL\\x7f.EXE", false},
        {"A\nB.DAT", "A\\x0aB.DAT", false},
        {"LONG\xffNAME.EXE", "LONG\\xffNAME.EXE", false},
        {"\xe2\x82\xac\xe2\x82.EXEE", "\xe2\x82\xac\\xe2\\x82.EXEE", false},
        {"con", "con", false},
        {"LPT2.TXT", "LPT2.TXT", false},
        {"ST*.EXE", "ST*.EXE", false},
        {"readme.txt", "", true},
        {"COM5.DAT", "", true},
    };
    fresh_home("h");
    write_installed("inst", game_files('A'), "DO2 a v\r\n");
    for (const Case &c : cases) ASSERT_TRUE(write_file(std::string("inst/") + c.name, "the user's own")) << c.name;
    std::string err;
    ImportResult r = run_import_bounded("inst", 8 << 20, &err);
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.message, "Installed game imported - ready for launch.");
    const std::string data = data_dir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_exists(data + "/" + upper(c.name)), c.copied);
        const std::string line = std::string("do2: inst/") + c.shown + " is named as no DOS program could open it; it is not copied\n";
        EXPECT_EQ(count_of(err, line), c.copied ? 0 : 1) << err;
    }
    EXPECT_EQ(read_file(data + "/README.TXT"), "the user's own");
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
         "No game there: select its installer set (1.ZZZ ...) or installed folder."},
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
        EXPECT_EQ(beside_data(), kDataAndLock) << c.what;
    }
}

// Removals and looks of the data folder's guard that fail with EIO at one
// path, the next `times` of them (-1: every one).
struct PathFault {
    std::string path;
    int times = 0;
};
PathFault g_path_fault;
bool path_fails(const char *path) {
    if (g_path_fault.times == 0 || g_path_fault.path != path) return false;
    if (g_path_fault.times > 0) --g_path_fault.times;
    errno = EIO;
    return true;
}
int remove_failing(const char *path, int folder) {
    return path_fails(path) ? -1 : folder ? rmdir(path) : unlink(path);
}
// A removal at g_import_during, made once an import has run in another
// process, while this one holds the data folder's lock for the removal:
// that import's line in g_import_during_said.
std::string g_import_during, g_import_during_said;
int remove_after_an_import(const char *path, int folder) {
    if (g_import_during == path) {
        g_import_during.clear();
        g_import_during_said = run_bounded([] {
                                   const ImportResult r = run_import("inst");
                                   return std::to_string(r.result) + " " + r.message;
                               }).text;
    }
    return remove_failing(path, folder);
}
int rename_refused(const char *, const char *) {
    errno = EIO;
    return -1;
}

// The import's first making of the data folder failing with EIO, once:
// the walk of the folders then makes it.
int g_folder_makes_failing;
int folder_make_failing(const char *path, mode_t mode) {
    if (g_folder_makes_failing == 0) return mkdir(path, mode);
    --g_folder_makes_failing;
    errno = EIO;
    return -1;
}

// A file system that cannot exchange two folders.
int refuse_exchange(const char *, const char *) {
    errno = EINVAL;
    return -1;
}

// What makes a refused first import leave something of its own: a removal
// of the folder or of the lock file that fails, the last look of its
// removals (the lock file's name) that fails; or a staging folder beside
// that keeps the earlier folder (its rename back failing), which the lock
// then guards. And what must not: a first making of the data folder that
// fails where the walk of the folders then makes it; a swap by two renames
// undone after it because the folder above could not be flushed.
enum FirstFault {
    kFirstClean,
    kFirstFolderRemoval,
    kFirstLockRemoval,
    kFirstLastStat,
    kFirstStageBeside,
    kFirstMakeFailingOnce,
    kFirstSwapUndone
};

// A first import that is refused, after its staging folder was made or
// before, leaves nothing ready and nothing of its own: the settings' home
// is as it was (here holding the settings), without a data folder or a lock
// file; where the import made the folders above for its lock, those stay
// (the settings share them), empty. Where one of its removals or looks
// fails, what stays is said as left over with the cause, and the next start
// or import takes it away as the import would have (the empty data folder,
// which the lock's note tells for the import's own, then the lock file);
// where its removal fails again, the start's status line says so. A lock
// file beside a staging folder that keeps the earlier folder stays. An
// import whose swap was undone leaves no staging folder that the next start
// would take for a stopped swap and put in place.
TEST(ImportInstalled, FirstImportThatFailsLeavesNothingReady) {
    TestPlace place;
    // What comes next: a start, an import; a start while a game holds the
    // lock shared (a second open), then one once it is let go; a start
    // after the folder was removed and made again (a new folder, not the
    // import's); a start with an import in another process while it holds
    // the lock for its removal.
    enum Next { kNextStart, kNextImport, kNextStartWhileHeld, kNextStartOnANewFolder, kNextStartWithAnImport };
    struct Case {
        const char *what;
        const char *lacking;  // the file the installed folder lacks
        bool settings;        // the settings' home holds the settings before
        const char *message;
        FirstFault fault = kFirstClean;
        std::set<std::string> left = {};  // beside the data folder after the import
        const char *named = "";           // what the leftover line names
        Next next = kNextStart;           // what takes it away
        bool again = false;               // the next start's removal fails too
    } const cases[] = {
        {"a program missing", "VIS4.EXE", true, "Missing VIS4.EXE."},
        {"no game there", "ST63.EXE", true, "No game there: select its installer set (1.ZZZ ...) or installed folder."},
        {"a program missing, in a home without settings", "VIS4.EXE", false, "Missing VIS4.EXE."},
        {"the folder's removal failing", "VIS4.EXE", true, "Missing VIS4.EXE.", kFirstFolderRemoval,
         {"game", "game.lock"}, "game"},
        {"the folder's removal failing, then at the next start", "VIS4.EXE", true, "Missing VIS4.EXE.",
         kFirstFolderRemoval, {"game", "game.lock"}, "game", kNextStart, true},
        {"the folder's removal failing, then an import", "VIS4.EXE", false, "Missing VIS4.EXE.", kFirstFolderRemoval,
         {"game", "game.lock"}, "game", kNextImport},
        {"the folder's removal failing, then a start while a game holds the lock", "VIS4.EXE", true,
         "Missing VIS4.EXE.", kFirstFolderRemoval, {"game", "game.lock"}, "game", kNextStartWhileHeld},
        {"the folder's removal failing, then the folder made again before the next start", "VIS4.EXE", false,
         "Missing VIS4.EXE.", kFirstFolderRemoval, {"game", "game.lock"}, "game", kNextStartOnANewFolder},
        {"the folder's removal failing, then an import during the next start's removal", "VIS4.EXE", true,
         "Missing VIS4.EXE.", kFirstFolderRemoval, {"game", "game.lock"}, "game", kNextStartWithAnImport},
        {"the lock file's removal failing", "VIS4.EXE", true, "Missing VIS4.EXE.", kFirstLockRemoval, {"game.lock"},
         "game.lock"},
        {"the lock file's removal failing, then at the next start", "ST63.EXE", true,
         "No game there: select its installer set (1.ZZZ ...) or installed folder.", kFirstLockRemoval, {"game.lock"},
         "game.lock", kNextStart, true},
        {"the lock file's removal failing, then an import", "VIS4.EXE", false, "Missing VIS4.EXE.", kFirstLockRemoval,
         {"game.lock"}, "game.lock", kNextImport},
        {"the last look failing", "VIS4.EXE", true, "Missing VIS4.EXE.", kFirstLastStat, {"game.lock"}, "game.lock"},
        {"a staging folder beside", "VIS4.EXE", false, "Earlier folder kept in game.import-Ab12Cd: Input/output error.",
         kFirstStageBeside, {"game.import-Ab12Cd", "game.lock"}},
        {"the folder made by the walk after its first making failed", "VIS4.EXE", true, "Missing VIS4.EXE.",
         kFirstMakeFailingOnce},
        {"the folder made by the walk, in a home without settings", "ST63.EXE", false,
         "No game there: select its installer set (1.ZZZ ...) or installed folder.", kFirstMakeFailingOnce},
        {"a swap by two renames undone, the folder above unflushed", "nothing", true,
         "Import undone: could not flush the folder above game: Input/output error.", kFirstSwapUndone},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_home("first" + std::to_string(n++));
        const std::string home = std::getenv("HOME"), data = data_dir();
        const std::string parent = data.substr(0, data.rfind('/'));
        if (c.settings) {
            ASSERT_TRUE(write_file(parent + "/vedadoror2.ini", "scale=3\n"));
        }
        const std::map<std::string, std::string> before = tree_snapshot(home);
        auto files = game_files('A');
        files.erase(c.lacking);
        write_installed("inst", files, nullptr);
        // The stats a clean refusal asks for, and the flushes of a clean
        // import, in a home of its own.
        int (*const plain_exchange)(const char *, const char *) = g_do2_folder_exchange;
        if (c.fault == kFirstSwapUndone) g_do2_folder_exchange = refuse_exchange;
        long stats = 0, flushes = 0;
        if (c.fault == kFirstLastStat || c.fault == kFirstSwapUndone) {
            fresh_home("first-count" + std::to_string(n));
            if (c.settings) {
                ASSERT_TRUE(write_file(data_dir().substr(0, data_dir().rfind('/')) + "/vedadoror2.ini", "scale=3\n"));
            }
            platform_fault_clear();
            run_import("inst");
            stats = platform_fault_count(PLATFORM_CALL_STAT);
            flushes = platform_fault_count(PLATFORM_CALL_FLUSH);
            setenv("HOME", home.c_str(), 1);
        }
        const std::string stage = data + ".import-Ab12Cd";
        if (c.fault == kFirstStageBeside) {
            ASSERT_TRUE(make_dir(stage) && chmod(stage.c_str(), 0700) == 0);
            ASSERT_EQ(do2_stage_origin_write(stage.c_str()), 0);
            ASSERT_TRUE(write_file(stage + "/.do2-import",
                                   "Jex Mivane II import staging folder; removed when the import ends\n"));
            ASSERT_TRUE(write_file(stage + "/old/HI.TAB", "the user's"));
            ASSERT_TRUE(write_file(stage + "/data/HI.TAB", "staged"));
        }
        const std::string failing = c.fault == kFirstFolderRemoval ? data : parent + "/game.lock";
        int (*const plain_remove)(const char *, int) = g_do2_path_remove;
        int (*const plain_rename)(const char *, const char *) = g_do2_folder_rename;
        g_do2_path_remove = remove_failing;
        g_path_fault = PathFault{failing, c.fault == kFirstFolderRemoval || c.fault == kFirstLockRemoval ? 1 : 0};
        if (c.fault == kFirstStageBeside) g_do2_folder_rename = rename_refused;
        g_do2_folder_make = folder_make_failing;
        g_folder_makes_failing = c.fault == kFirstMakeFailingOnce ? 1 : 0;
        platform_fault_clear();
        if (c.fault == kFirstLastStat) platform_fault_arm(PLATFORM_CALL_STAT, stats, 1, EIO);
        // The last flushes of the two renames: the folder above's after the
        // second, then the staging folder's, the data folder's own and their
        // file system's; then that of the file system once the staging
        // folder is gone.
        if (c.fault == kFirstSwapUndone) platform_fault_arm(PLATFORM_CALL_FLUSH, flushes - 4, 1, EIO);
        platform_fault_record(1u << PLATFORM_CALL_FLUSH);
        testing::internal::CaptureStderr();
        ImportResult r = run_import("inst");
        const std::string said = testing::internal::GetCapturedStderr();
        std::string flushed = platform_fault_recorded();
        platform_fault_record(0);
        platform_fault_clear();
        // What of its own the refused import removed (its folder, with or
        // without the lock file) is gone from the folder above on the disk
        // before its line: their file system flushed last.
        if (c.fault != kFirstFolderRemoval && c.fault != kFirstStageBeside) {
            if (!flushed.empty()) flushed.pop_back();
            EXPECT_EQ(flushed.substr(flushed.rfind('\n') + 1), "flush file system " + parent + " (syncfs)")
                << flushed;
        }
        g_do2_folder_exchange = plain_exchange;
        g_do2_folder_rename = plain_rename;
        g_do2_folder_make = mkdir;
        EXPECT_EQ(g_folder_makes_failing, 0) << "the first making did not fail";
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.game_dir, "previous");
        std::set<std::string> beside = c.left;
        if (c.settings) beside.insert("vedadoror2.ini");
        EXPECT_EQ(beside_data(), beside) << said;
        if (c.fault == kFirstStageBeside) {
            EXPECT_EQ(read_file(stage + "/old/HI.TAB"), "the user's");
        } else if (c.fault == kFirstSwapUndone) {
            EXPECT_EQ(count_of(said, "do2: the folder above " + data +
                                         " could not be flushed (Input/output error); the import is undone, and the "
                                         "folder is as it was\n"),
                      1)
                << said;
            // What the user was told stays true: the next start puts no
            // import in place.
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            const std::string start = testing::internal::GetCapturedStderr();
            EXPECT_EQ(start.find("whole again"), std::string::npos) << start;
            EXPECT_EQ(beside_data(), beside) << start;
        } else if (c.named[0] != '\0') {
            // Said with the cause, on standard error and for the status line.
            const std::string left = parent + "/" + c.named;
            EXPECT_EQ(count_of(said, "do2: cannot remove " + left + ", which an import left and which holds nothing "
                                                                     "the game folder needs: Input/output error\n"),
                      1)
                << said;
            ASSERT_NE(do2_data_left(), nullptr);
            const std::string line = do2_data_left(), tail = std::string(c.named) + ": Input/output error; remove it by hand.";
            EXPECT_EQ(line.rfind("Left over: ", 0), 0u) << line;
            EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                << line;
            if (c.again) {
                g_path_fault = PathFault{failing, 1};
                testing::internal::CaptureStderr();
                do2_data_repair_at_start();
                testing::internal::GetCapturedStderr();
                EXPECT_EQ(beside_data(), beside);
                EXPECT_EQ(std::string(launcher_status_text(0)), line);
                // A game folder that is not there does not hide it.
                EXPECT_EQ(std::string(launcher_status_text(0, (home + "/gone").c_str())), line);
            }
            g_path_fault = PathFault{};
            testing::internal::CaptureStderr();
            if (c.next == kNextStartWhileHeld) {
                // Taken away only with the lock held exclusively: kept while
                // a game holds it, gone at the start after.
                const int game = platform_lock_open((parent + "/game.lock").c_str());
                EXPECT_EQ(platform_lock_try(game, 0), 0);
                do2_data_repair_at_start();
                EXPECT_EQ(beside_data(), beside);
                EXPECT_TRUE(tree_snapshot(data).empty());
                platform_lock_close(game);
            }
            if (c.next == kNextStartOnANewFolder) {
                ASSERT_EQ(rmdir(data.c_str()), 0);
                ASSERT_TRUE(make_dir(data));
            }
            if (c.next == kNextStartWithAnImport) {
                g_import_during = data;
                g_do2_path_remove = remove_after_an_import;
            }
            if (c.next == kNextImport) {
                EXPECT_EQ(run_import("inst").message, c.message);
            } else {
                do2_data_repair_at_start();
            }
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(do2_data_left(), nullptr);
            if (c.next == kNextStartWithAnImport) {
                // The start's removal holds the lock as a mend, and says so
                // to whoever asks for it.
                EXPECT_EQ(g_import_during, "") << "the start removed no folder";
                EXPECT_EQ(g_import_during_said, "-1 The game folder is being mended; try again in a moment.");
            }
        }
        g_do2_path_remove = plain_remove;
        if (c.fault == kFirstStageBeside) continue;
        if (c.next == kNextStartOnANewFolder) {
            // The folder at the name is no longer the one the lock's note
            // tells: the user's, and the lock guards it.
            EXPECT_EQ(beside_data(), beside);
            EXPECT_TRUE(path_exists(data));
            continue;
        }
        EXPECT_FALSE(path_exists(data));
        if (c.settings) {
            EXPECT_EQ(tree_difference(tree_snapshot(home), before), "");
        } else {
            EXPECT_EQ(beside_data(), std::set<std::string>{});
        }
    }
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
    // The lock lies beside the folder the link names.
    EXPECT_EQ(names_in(test_dir() + "/other-disk"), (std::set<std::string>{"game", "game.lock"}));
    EXPECT_EQ(beside_data(), std::set<std::string>{"game"});
}

// The data folder lies under HOME: without one, the line says what HOME
// lacks.
TEST(Import, NeedsHome) {
    TestPlace place;
    write_installed("inst", game_files('A'), nullptr);
    const struct Case {
        const char *home;  // null: unset
        const char *message;
    } cases[] = {
        {nullptr, "No user data folder: HOME is not set."},
        {"", "No user data folder: HOME is empty."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.home ? "HOME empty" : "HOME unset");
        if (k.home)
            setenv("HOME", k.home, 1);
        else
            unsetenv("HOME");
        ImportResult r = run_import("inst");
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.message, k.message);
        EXPECT_EQ(r.game_dir, "previous");
    }
}

// Folders beside the data folder under the names an import once used
// ("game.old", "game.import") or under a staging name of this system's form
// without its marker are the user's: an import leaves them as they are,
// whether it fails its first test (a folder that is not there) or succeeds.
TEST(Import, TheUsersFoldersBesideTheDataFolderAreLeftAlone) {
    TestPlace place;
    struct Case {
        const char *what;
        const char *source;
        int result;
    };
    const Case cases[] = {{"a source that is not there", "not-there", -1}, {"an import that succeeds", "inst", 0}};
    int n = 0;
    for (const Case &c : cases) {
        fresh_home("beside" + std::to_string(n++));
        write_installed("inst", game_files('A'), nullptr);
        ASSERT_EQ(run_import("inst").result, 0);
        const std::string data = data_dir();
        for (const char *name : {".old", ".import", ".import-abcdef"})
            ASSERT_TRUE(write_file(data + name + "/MINE.DAT", std::string("the user's ") + name));
        auto before = tree_snapshot(data);
        ImportResult r = run_import(c.source);
        EXPECT_EQ(r.result, c.result) << c.what << ": " << r.message;
        EXPECT_EQ(tree_difference(tree_snapshot(data), before), "") << c.what;
        for (const char *name : {".old", ".import", ".import-abcdef"})
            EXPECT_EQ(read_file(data + name + "/MINE.DAT"), std::string("the user's ") + name) << c.what;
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

// Stored archives whose entries are named as spell makes the names.
bool zip_spelt(const std::string &dir, const std::string &archive, const std::vector<std::string> &names,
               std::string (*spell)(std::string)) {
    std::vector<ZipFixtureEntry> entries;
    for (const std::string &name : names) {
        std::string data = read_file(dir + "/" + name);
        entries.push_back({spell(name), std::vector<uint8_t>(data.begin(), data.end()), 0, false, false, 0});
    }
    return zip_fixture_write(archive, zip_fixture_archive(entries));
}

// Stored archives whose central directory names each entry in lower case,
// its local header as the file is named.
bool zip_directory_lower(const std::string &dir, const std::string &archive, const std::vector<std::string> &names,
                         int) {
    std::vector<ZipFixtureEntry> entries;
    for (const std::string &name : names) {
        std::string data = read_file(dir + "/" + name);
        entries.push_back({name, std::vector<uint8_t>(data.begin(), data.end()), 0, false, false, 0});
        entries.back().directory_name = lower(name);
    }
    return zip_fixture_write(archive, zip_fixture_archive(entries));
}

std::string every_other_lower(std::string s) {
    for (size_t i = 0; i < s.size(); i += 2) s[i] = (char)std::tolower((unsigned char)s[i]);
    return s;
}

// DOS takes file names without regard to case: a set repacked with other
// spellings imports as the game's own does, every file under its upper-case
// name, none under the archive's spelling.
TEST(ImportInstaller, EntryNamesAreTakenWithoutRegardToCase) {
    TestPlace place;
    struct Case {
        const char *what;
        Archiver archiver;
    } const cases[] = {
        {"lower case",
         [](const std::string &d, const std::string &a, const std::vector<std::string> &n, int) {
             return zip_spelt(d, a, n, lower);
         }},
        {"mixed case",
         [](const std::string &d, const std::string &a, const std::vector<std::string> &n, int) {
             return zip_spelt(d, a, n, every_other_lower);
         }},
        {"the directory in lower case, the headers in upper case", zip_directory_lower},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_home("case" + std::to_string(n));
        const std::string dir = "set" + std::to_string(n++);
        write_installer(dir, "AS", false, c.archiver);
        ImportResult r = run_import(dir);
        ASSERT_EQ(r.result, 0) << r.message;
        EXPECT_EQ(r.message, "Game imported - ready for launch.");
        const std::string data = data_dir();
        for (const auto &f : game_files('A')) EXPECT_EQ(read_file(data + "/" + f.first), f.second) << f.first;
        for (const std::string &p : program_names()) EXPECT_EQ(read_file(data + "/unpacked/" + p), tiny_mz(p)) << p;
        expect_pack(data, 'A', 'A');
        expect_pack(data, 'S', 'S');
        for (const std::string &folder : {data, data + "/packs/A", data + "/packs/S"})
            for (const std::string &name : names_in(folder)) {
                if (!path_is_dir(folder + "/" + name)) {
                    EXPECT_EQ(name, upper(name)) << folder;
                }
            }
    }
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

uint32_t le32(const std::string &b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

// The entries of an archive of stored entries, read from its local headers.
std::vector<ZipFixtureEntry> stored_entries(const std::string &zip) {
    std::vector<ZipFixtureEntry> entries;
    for (size_t pos = 0; pos + 30 <= zip.size() && le32(zip, pos) == 0x04034B50;) {
        const size_t name_len = le32(zip, pos + 26) & 0xFFFF, extra_len = le32(zip, pos + 28) & 0xFFFF;
        const size_t data = pos + 30 + name_len + extra_len, size = le32(zip, pos + 18);
        const std::string bytes = zip.substr(data, size);
        entries.push_back({zip.substr(pos + 30, name_len), std::vector<uint8_t>(bytes.begin(), bytes.end()), 0, false,
                           false, 0});
        pos = data + size;
    }
    return entries;
}

// Writes the archive again with a later entry under the first entry's name
// (spelt as spell makes it) and other bytes, as a careless repack would.
void repeat_first_entry(const std::string &path, std::string (*spell)(std::string)) {
    std::vector<ZipFixtureEntry> entries = stored_entries(read_file(path));
    ASSERT_FALSE(entries.empty()) << path;
    ZipFixtureEntry again = entries[0];
    again.name = spell(again.name);
    again.data.push_back('+');
    entries.push_back(again);
    ASSERT_TRUE(zip_fixture_write(path, zip_fixture_archive(entries)));
}

std::string same_spelling(std::string s) { return s; }

// Sets the uncompressed size of the archive's first entry one above its
// stored size.
void claim_one_byte_more(const std::string &path) {
    std::string zip = read_file(path);
    const uint32_t size = le32(zip, 22) + 1;
    for (int i = 0; i < 4; ++i) zip[22 + i] = (char)(size >> (8 * i));
    ASSERT_TRUE(write_file(path, zip));
}

// Writes the archive of stored entries again as change leaves its entries.
void rewrite_archive(const std::string &path, const std::function<void(std::vector<ZipFixtureEntry> &)> &change) {
    std::vector<ZipFixtureEntry> entries = stored_entries(read_file(path));
    ASSERT_FALSE(entries.empty()) << path;
    change(entries);
    ASSERT_TRUE(zip_fixture_write(path, zip_fixture_archive(entries)));
    ASSERT_EQ(std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()), 0) << path;
}

// Gives the archive's first entry another name, in its local header and its
// directory alike.
void rename_first_entry(const std::string &path, const std::string &name) {
    rewrite_archive(path, [&](std::vector<ZipFixtureEntry> &e) { e[0].name = name; });
}

// Sets both sizes of the archive's first (stored) entry one above the bound
// of an entry: the claim of an entry too large to read.
void claim_over_the_bound(const std::string &path) {
    std::string zip = read_file(path);
    const uint32_t size = (uint32_t)PLATFORM_READ_MAX + 1;
    for (int field : {18, 22})
        for (int i = 0; i < 4; ++i) zip[field + i] = (char)(size >> (8 * i));
    ASSERT_TRUE(write_file(path, zip));
}

void link_to(const std::string &target, const std::string &path) {
    unlink(path.c_str());
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// Writes the archive of stored entries again as change leaves them, as it
// is: for directories that unzip takes only with a warning, or not at all.
void rewrite_archive_as_is(const std::string &path, const std::function<void(std::vector<ZipFixtureEntry> &)> &change) {
    std::vector<ZipFixtureEntry> entries = stored_entries(read_file(path));
    ASSERT_FALSE(entries.empty()) << path;
    change(entries);
    ASSERT_TRUE(zip_fixture_write(path, zip_fixture_archive(entries)));
}

// Takes the entry of that name out of the archive.
void drop_entry(const std::string &path, const std::string &name) {
    rewrite_archive(path, [&](std::vector<ZipFixtureEntry> &e) {
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name) e.erase(e.begin() + (long)i);
    });
}

// Changes the signature of the archive's first central-directory record
// into a local header's.
void damage_directory_signature(const std::string &path) {
    std::string zip = read_file(path);
    const size_t at = zip.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(at, std::string::npos) << path;
    zip[at + 2] = 3;
    zip[at + 3] = 4;
    ASSERT_TRUE(write_file(path, zip));
}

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
        {"font missing", [](const std::string &d) { unlink((d + "/JEX2.FON").c_str()); },
         "Missing JEX2.FON in the game folder."},
        {"settings missing", [](const std::string &d) { unlink((d + "/JM.REF").c_str()); },
         "Missing JM.REF in the game folder."},
        // The first archive of the set: no source that is no game at all.
        {"archive 1 a link that names nothing", [](const std::string &d) { link_to("gone.ZZZ", d + "/1.ZZZ"); },
         "Could not unpack 1.ZZZ: it is a link to a file that is not there"},
        {"archive 1 a link to itself", [](const std::string &d) { link_to("1.ZZZ", d + "/1.ZZZ"); },
         "Could not unpack 1.ZZZ: Too many levels of symbolic links"},
        {"archive 1 in lower case a link to itself",
         [](const std::string &d) {
             unlink((d + "/1.ZZZ").c_str());
             link_to("1.zzz", d + "/1.zzz");
         },
         "Could not unpack 1.zzz: Too many levels of symbolic links"},
        {"archive 6 a link into a folder that is not there",
         [](const std::string &d) { link_to("gone/6.ZZZ", d + "/6.ZZZ"); },
         "Could not unpack 6.ZZZ: it is a link to a file that is not there"},
        {"archive E in a loop of two links",
         [](const std::string &d) {
             link_to("E2.ZZZ", d + "/E.ZZZ");
             link_to("E.ZZZ", d + "/E2.ZZZ");
         },
         "Could not unpack E.ZZZ: Too many levels of symbolic links"},
        {"pack archive a link that names nothing", [](const std::string &d) { link_to("gone.ZZZ", d + "/S.ZZZ"); },
         "Could not unpack S.ZZZ: it is a link to a file that is not there"},
        {"pack archive a link to itself", [](const std::string &d) { link_to("M.ZZZ", d + "/M.ZZZ"); },
         "Could not unpack M.ZZZ: Too many levels of symbolic links"},
        {"archive 1 holding one name twice", [](const std::string &d) { repeat_first_entry(d + "/1.ZZZ", same_spelling); },
         "Could not unpack 1.ZZZ: 1.ZZZ holds DO2.EXE twice"},
        {"archive 1 holding two names that differ in case",
         [](const std::string &d) { repeat_first_entry(d + "/1.ZZZ", lower); },
         "Could not unpack 1.ZZZ: 1.ZZZ holds DO2.EXE twice (also as do2.exe)"},
        {"pack archive holding one name twice", [](const std::string &d) { repeat_first_entry(d + "/I.ZZZ", lower); },
         "Could not unpack I.ZZZ: I.ZZZ holds BONUS.DAT twice (also as bonus.dat)"},
        {"archive 3 stored with sizes that do not fit", [](const std::string &d) { claim_one_byte_more(d + "/3.ZZZ"); },
         "Could not unpack 3.ZZZ: ....DAT: sizes do not fit (9 packed, 10 unpacked)"},
        {"archive 3 empty", [](const std::string &d) { truncate_file(d + "/3.ZZZ", 0); },
         "Could not unpack 3.ZZZ: cannot read 3.ZZZ: the file is empty"},
        {"archive 3 with a stored entry over the bound of a file read",
         [](const std::string &d) { claim_over_the_bound(d + "/3.ZZZ"); },
         "Could not unpack 3.ZZZ: JEX2.DAT is too large (over 64 MiB)"},
        // Names no DOS program could open are refused as the names that lead
        // into another folder are.
        {"archive 2 with an entry named with a wildcard", [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EP*L.EXE"); },
         "Could not unpack 2.ZZZ: unexpected name \"EP*L.EXE\""},
        {"archive 2 with an entry named with a line feed",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EPIL.EX\n"); },
         "Could not unpack 2.ZZZ: unexpected name \"EPIL.EX\\x0a\""},
        {"archive 2 with an entry named with a trailing blank",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EPIL.EX "); },
         "Could not unpack 2.ZZZ: unexpected name \"EPIL.EX \""},
        {"pack archive with an entry named with a bar", [](const std::string &d) { rename_first_entry(d + "/I.ZZZ", "BONUS|DAT"); },
         "Could not unpack I.ZZZ: unexpected name \"BONUS|DAT\""},
        // ... and so are the names that no 8.3 name is, and DOS's devices.
        {"archive 2 with an entry named over eight characters",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "LONGNAME1.EXE"); },
         "Could not unpack 2.ZZZ: unexpected name \"LONGNAME1.EXE\""},
        {"archive 2 with an entry named over three after the dot",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EPIL.EXEE"); },
         "Could not unpack 2.ZZZ: unexpected name \"EPIL.EXEE\""},
        {"archive 2 with an entry named with two dots",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EPIL.EX.E"); },
         "Could not unpack 2.ZZZ: unexpected name \"EPIL.EX.E\""},
        {"archive 2 with an entry named with a leading dot",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", ".EXE"); },
         "Could not unpack 2.ZZZ: unexpected name \".EXE\""},
        {"archive 2 with an entry named with a trailing dot",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EPIL."); },
         "Could not unpack 2.ZZZ: unexpected name \"EPIL.\""},
        {"archive 2 with an entry named with a blank inside",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EP IL.EXE"); },
         "Could not unpack 2.ZZZ: unexpected name \"EP IL.EXE\""},
        {"archive 2 with an entry named with DEL",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "EPIL\x7f.EXE"); },
         "Could not unpack 2.ZZZ: unexpected name \"EPIL\\x7f.EXE\""},
        {"archive 2 with an entry named as a device", [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "CON"); },
         "Could not unpack 2.ZZZ: unexpected name \"CON\""},
        {"archive 2 with an entry named as a device with an extension",
         [](const std::string &d) { rename_first_entry(d + "/2.ZZZ", "lpt1.exe"); },
         "Could not unpack 2.ZZZ: unexpected name \"lpt1.exe\""},
        {"pack archive with an entry named as a device", [](const std::string &d) { rename_first_entry(d + "/I.ZZZ", "NUL.DAT"); },
         "Could not unpack I.ZZZ: unexpected name \"NUL.DAT\""},
        // Every pack archive is checked whole, not the one the import
        // selects alone.
        {"pack archive without a song", [](const std::string &d) { drop_entry(d + "/I.ZZZ", "BONUS.DAT"); },
         "Could not unpack I.ZZZ: it holds no BONUS.DAT"},
        {"pack archive A without its last song", [](const std::string &d) { drop_entry(d + "/A.ZZZ", "TALK.DAT"); },
         "Could not unpack A.ZZZ: it holds no TALK.DAT"},
        {"pack archive A without STAGE1.DAT", [](const std::string &d) { drop_entry(d + "/A.ZZZ", "STAGE1.DAT"); },
         "Could not unpack A.ZZZ: it holds no STAGE1.DAT"},
        // The central directory's record agrees with the local header, or
        // the entry is damaged.
        {"archive 1 whose directory gives another unpacked size",
         [](const std::string &d) {
             rewrite_archive_as_is(d + "/1.ZZZ", [](std::vector<ZipFixtureEntry> &e) { e[0].directory_unpacked_off = 1; });
         },
         // The status line's 73 characters; the whole on standard error.
         "Could not unpack 1.ZZZ: damaged entry DO2.EXE in 1.ZZZ: unpacked size ..."},
        {"archive 3 whose directory gives another packed size",
         [](const std::string &d) {
             rewrite_archive_as_is(d + "/3.ZZZ", [](std::vector<ZipFixtureEntry> &e) { e[0].directory_packed_off = -1; });
         },
         "Could not unpack 3.ZZZ: damaged entry JEX2.DAT in 3.ZZZ: packed size 8..."},
        {"archive 1 whose directory's first signature is changed",
         [](const std::string &d) { damage_directory_signature(d + "/1.ZZZ"); },
         "Could not unpack 1.ZZZ: damaged directory record of DO2.EXE in 1.ZZZ"},
        {"archive 3 holding no entries",
         [](const std::string &d) { ASSERT_TRUE(zip_fixture_write(d + "/3.ZZZ", zip_fixture_archive({}))); },
         "Could not unpack 3.ZZZ: 3.ZZZ holds no entries"},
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
        EXPECT_EQ(beside_data(), kDataAndLock) << c.what;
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
// An earlier data folder, in a home of its own, whose tree goes to before:
// an import of the M folder, or, small, one of each kind of the game's own
// files such an import leaves (a program, its unpacked copy, a song, a
// pack's song). A table that fails each host call in turn runs a case for
// every call its files cost; the small folder shows each kind of entry at
// a fraction of the calls.
void earlier_installation(int n, std::map<std::string, std::string> *before, bool small = false) {
    fresh_home("earlier" + std::to_string(n));
    if (small) {
        const std::string data = data_dir();
        ASSERT_TRUE(write_file(data + "/DO2.EXE", tiny_mz("DO2")));
        ASSERT_TRUE(write_file(data + "/unpacked/DO2.EXE", tiny_mz("DO2")));
        ASSERT_TRUE(write_file(data + "/STAGE1.DAT", song("STAGE1.DAT", 'M')));
        ASSERT_TRUE(write_file(data + "/packs/M/STAGE1.DAT", song("STAGE1.DAT", 'M')));
        *before = tree_snapshot(data);
        return;
    }
    std::string inst = "earlier-inst" + std::to_string(n);
    write_installed(inst, game_files('M'), "DO2 M\n");
    ASSERT_EQ(run_import(inst).result, 0);
    *before = tree_snapshot(data_dir());
}

void expect_left_alone(const ImportResult &r, const std::map<std::string, std::string> &before, const std::string &what) {
    EXPECT_EQ(r.result, -1) << what;
    EXPECT_EQ(r.game_dir, "previous") << what;
    EXPECT_EQ(tree_difference(tree_snapshot(data_dir()), before), "") << what;
    EXPECT_EQ(beside_data(), kDataAndLock) << what;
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
// file that is none ends the import with that cause, and the staged folder
// must not take the old folder's place as "ready for launch".
TEST(ImportInstalled, AMarkerThatIsNoRegularFileIsNoReadyImport) {
    TestPlace place;
    const IrregularCase cases[] = {
        {"STAGE1.DAT a FIFO", "STAGE1.DAT", kFifo, "Cannot read STAGE1.DAT: not a regular file."},
        {"JEX2.DAT a link to /dev/zero", "JEX2.DAT", kZeroLink, "Cannot read JEX2.DAT: not a regular file."},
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
        EXPECT_NE(err.find("do2: cannot read " + inst + "/" + c.name + ": not a regular file"), std::string::npos)
            << c.what << ": " << err;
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
         "/data/JM.REF: File too large"},
        {"installer set's font", true, "JEX2.FON", false, "Cannot write JEX2.FON: File too large.",
         "/data/JEX2.FON: File too large"},
        {"installed folder's data", false, "JEX2.DAT", false, "Cannot write JEX2.DAT: File too large.",
         "/data/JEX2.DAT: File too large"},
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

// ---- The data folder shared by processes: imports at once, a game running, stops ----

// Imports started at once, or one after another a few milliseconds apart,
// as from several launchers: one runs at a time and is ready for launch,
// every other says that another import is running (or runs after it), and
// the data folder ends whole, with nothing left beside it.
TEST(ImportRaces, ImportsStartedAtOnceRunOneAtATimeAndTheOthersSaySo) {
    TestPlace place;
    struct Case {
        const char *what;
        int apart_us;  // the i-th import starts i times this late
    } const cases[] = {{"started together", 0}, {"started 0-56 ms apart", 8000}};
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(100 + n, &before);
        const std::string inst = "race" + std::to_string(n++);
        write_installed(inst, game_files('I'), "DO2 I\n");
        std::vector<std::function<std::string()>> bodies;
        for (int i = 0; i < 8; ++i)
            bodies.push_back([&inst, &c, i] {
                usleep((useconds_t)(c.apart_us * i));
                ImportResult r = run_import(inst);
                // Whether the refusal met another import, as it met it: by
                // now that one may have ended.
                return std::to_string(r.result) + " " + std::to_string(do2_import_refused_for_another()) + " " +
                       r.message;
            });
        int ready = 0;
        for (const BoundedRun &b : run_bounded_together(bodies, 120, 64 << 20)) {
            EXPECT_TRUE(b.finished) << c.what << ": signal " << b.signal;
            if (b.text == "0 0 Installed game imported - ready for launch.") {
                ++ready;
            } else {
                EXPECT_EQ(b.text, "-1 1 Another import is running.") << c.what << "\n" << b.stderr_text;
            }
        }
        EXPECT_GE(ready, 1) << c.what;
        const std::string data = data_dir();
        EXPECT_NE(do2_data_ready(data.c_str()), 0) << c.what;
        for (const auto &f : game_files('I')) EXPECT_EQ(read_file(data + "/" + f.first), f.second) << c.what << " " << f.first;
        expect_pack(data, 'I', 'I');
        expect_pack(data, 'M', 'M');  // the earlier import's pack is carried over
        EXPECT_EQ(beside_data(), kDataAndLock) << c.what;
    }
}

// A save through the port's own side files, as the game writes HI.TAB.
bool save_file(const std::string &path, const std::string &text) {
    FILE *f = platform_side_open(path.c_str(), ".~new", "wb", 0);
    if (f == nullptr) return false;
    bool ok = std::fputs(text.c_str(), f) >= 0;
    return platform_side_close(f, 1) == 0 && ok;
}

// One byte from a child, or false when it ended first.
bool heard(int fd) {
    char b;
    return read(fd, &b, 1) == 1;
}

// Two pipes between the test and a child: the child says when it is where
// the test wants it (up), then waits until the test lets it go on (down).
// A child forked after them closes its ends too, so that letting go reaches
// the one it is meant for.
struct Talk {
    int up[2] = {-1, -1}, down[2] = {-1, -1};
    bool open() { return pipe(up) == 0 && pipe(down) == 0; }
    // In the child that talks, and in every other child.
    void child_side() {
        close(up[0]);
        close(down[1]);
    }
    bool say() { return write(up[1], "!", 1) == 1; }
    void wait_to_go_on() { heard(down[0]); }
    // In the test, once the talking child is made.
    void test_side() {
        close(up[1]);
        close(down[0]);
    }
    bool heard_it() { return heard(up[0]); }
    void let_go() { close(down[1]); }
    void end() { close(up[0]); }
};

// The earlier installation (the M folder) and the installed I folder an
// import then brings, as "inst"; the data folder.
std::string earlier_and_inst() {
    std::map<std::string, std::string> before;
    earlier_installation(0, &before);
    write_installed("inst", game_files('I'), "DO2 I\n");
    return data_dir();
}

// A game runs from the data folder (a child that holds the game's lock and
// has saved HI.TAB): an import does not start and says why, the folder and
// the save stay as they are; once the game has ended the import runs and
// carries the save over.
TEST(ImportRaces, AnImportWhileAGameRunsFromTheFolderDoesNotStartAndTheSaveStays) {
    TestPlace place;
    const std::string data = earlier_and_inst();
    Talk talk;
    ASSERT_TRUE(talk.open());
    BoundedChild game = start_bounded([&] {
        talk.child_side();
        if (do2_data_lock_game(data.c_str()) != 0) return std::string("no lock");
        const bool saved = save_file(data + "/HI.TAB", "the game's save");
        if (!talk.say()) return std::string("no pipe");
        talk.wait_to_go_on();  // runs until the test lets it end
        return std::string(saved ? "saved" : "not saved");
    });
    talk.test_side();
    const bool running = talk.heard_it();
    const std::map<std::string, std::string> before = tree_snapshot(data);
    ImportResult r = run_import("inst");
    talk.let_go();
    BoundedRun g = finish_bounded(&game);
    talk.end();
    ASSERT_TRUE(running) << g.text << "\n" << g.stderr_text;
    EXPECT_EQ(g.text, "saved") << g.stderr_text;
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.message, "The game is running from this folder; close it first.");
    EXPECT_EQ(r.game_dir, "previous");
    EXPECT_EQ(tree_difference(tree_snapshot(data), before), "");
    EXPECT_EQ(beside_data(), kDataAndLock);

    ImportResult again = run_import("inst");
    ASSERT_EQ(again.result, 0) << again.message;
    EXPECT_EQ(read_file(data + "/HI.TAB"), "the game's save");
    EXPECT_EQ(read_file(data + "/STAGE1.DAT"), song("STAGE1.DAT", 'I'));
}

// The talk of a child whose import a stop hook holds, and the point where
// it holds it.
Talk g_hold;
const char *g_hold_point = "filled";

// Holds the import at g_hold_point (by default where the staged folder has
// passed its tests and the swap comes next), until the test lets it go on.
void hold_when_filled(const char *point) {
    if (std::strcmp(point, g_hold_point) != 0) return;
    if (!g_hold.say()) _exit(4);
    g_hold.wait_to_go_on();
}

// An import of source in a child that the stop hook holds at g_hold_point
// (g_hold open) until the test lets it go on; its text: the result and the
// line.
BoundedChild start_held_import(const std::string &source) {
    BoundedChild child = start_bounded([=] {
        g_hold.child_side();
        g_do2_import_stop = hold_when_filled;
        ImportResult r = run_import(source);
        return std::to_string(r.result) + " " + r.message;
    });
    g_hold.test_side();
    return child;
}

// A game started while an import runs (held just before its swap) waits for
// the import, saying so, and then runs from the new folder: its save is
// there, not lost with the old folder.
TEST(ImportRaces, AGameStartedDuringAnImportWaitsForItAndSavesIntoTheNewFolder) {
    TestPlace place;
    const std::string data = earlier_and_inst();
    ASSERT_TRUE(g_hold.open());
    BoundedChild import = start_held_import("inst");
    const bool held = g_hold.heard_it();
    BoundedChild game = start_bounded([&] {
        g_hold.child_side();  // the import goes on when the test lets it
        if (do2_data_lock_game(data.c_str()) != 0) return std::string("no lock");
        return std::string(save_file(data + "/HI.TAB", "saved after the import") ? "saved" : "not saved");
    });
    const bool waiting = held && wait_until([&] {
        return bounded_stderr_so_far(game).find(" is running; the game starts when it has ended") != std::string::npos;
    }, 50);
    const std::string saved_meanwhile = read_file(data + "/HI.TAB");
    g_hold.let_go();
    BoundedRun i = finish_bounded(&import);
    BoundedRun g = finish_bounded(&game);
    g_hold.end();
    ASSERT_TRUE(held) << i.text << "\n" << i.stderr_text;
    EXPECT_TRUE(waiting) << g.stderr_text;
    EXPECT_EQ(saved_meanwhile, "<missing>");
    EXPECT_EQ(i.text, "0 Installed game imported - ready for launch.") << i.stderr_text;
    EXPECT_EQ(g.text, "saved") << g.stderr_text;
    EXPECT_EQ(read_file(data + "/HI.TAB"), "saved after the import");
    EXPECT_EQ(read_file(data + "/STAGE1.DAT"), song("STAGE1.DAT", 'I'));
    EXPECT_EQ(beside_data(), kDataAndLock);
}

// A first import refused while a game waits for it (the import held where
// its staged folder holds the earlier folder's copy, then refused for a
// missing program) takes its lock file away while it holds the lock; the
// game, which opened that file before, finds it gone once it has the lock,
// opens the name again and holds the lock there, so that an import started
// while the game holds it does not start.
TEST(ImportRaces, AGameWaitingForARefusedFirstImportHoldsTheLockThatAnImportThenFinds) {
    TestPlace place;
    fresh_home("refused-first");
    const std::string data = data_dir();
    auto lacking = game_files('A');
    lacking.erase("VIS4.EXE");
    write_installed("lacking", lacking, nullptr);
    write_installed("inst", game_files('A'), nullptr);
    ASSERT_TRUE(g_hold.open());
    g_hold_point = "staged";
    BoundedChild import = start_held_import("lacking");
    g_hold_point = "filled";
    const bool held = g_hold.heard_it();
    Talk game_talk;
    ASSERT_TRUE(game_talk.open());
    BoundedChild game = start_bounded([&] {
        g_hold.child_side();
        game_talk.child_side();
        if (do2_data_lock_game(data.c_str()) != 0) return std::string("no lock");
        if (!game_talk.say()) return std::string("no pipe");
        game_talk.wait_to_go_on();
        return std::string("held");
    });
    game_talk.test_side();
    const bool waiting = held && wait_until([&] {
        return bounded_stderr_so_far(game).find(" is running; the game starts when it has ended") != std::string::npos;
    }, 50);
    g_hold.let_go();
    BoundedRun i = finish_bounded(&import);
    g_hold.end();
    const bool game_holds = game_talk.heard_it();
    const BoundedRun later = run_bounded([&] {
        game_talk.child_side();
        return run_import("inst").message;
    });
    game_talk.let_go();
    BoundedRun g = finish_bounded(&game);
    game_talk.end();
    ASSERT_TRUE(held) << i.text << "\n" << i.stderr_text;
    EXPECT_TRUE(waiting) << g.stderr_text;
    EXPECT_EQ(i.text, "-1 Missing VIS4.EXE.") << i.stderr_text;
    EXPECT_TRUE(game_holds) << g.text << "\n" << g.stderr_text;
    EXPECT_EQ(later.text, "The game is running from this folder; close it first.") << later.stderr_text;
    EXPECT_EQ(g.text, "held") << g.stderr_text;
    EXPECT_FALSE(path_exists(data));
}

// A file system that gives no locks, as some network file systems.
int no_locks(int, int) {
    errno = ENOLCK;
    return -1;
}

// A lock whose file system answers with a stale handle: on a disk of this
// machine's, a damaged file system's cause.
int stale_locks(int, int) {
    errno = ESTALE;
    return -1;
}

// Two imports where the lock cannot be had (game.lock a folder or a FIFO, or
// no locks on the file system): each goes on, saying why, and mends nothing
// beside the data folder. The first, held once it has copied the old folder
// into its staging folder, finds that folder as it left it after the second
// has run: both end with the folder ready and leave nothing beside, and the
// status line of each says the lock's cause instead of "ready". A game's
// start says the same cause.
TEST(ImportRaces, ImportsWithoutAUsableLockLeaveEachOthersStagingFolderAlone) {
    TestPlace place;
    struct Case {
        const char *what;
        int kind;  // 0 game.lock a folder, 1 a FIFO, 2 no locks, 3 a stale handle at the lock
        const char *cause;  // and what to do with game.lock, where it is what refused
        const char *line;   // the status line's words after the lock's name, where they are not the cause's
    } const cases[] = {
        {"game.lock a folder", 0, "Is a directory; move it away", nullptr},
        {"game.lock a FIFO", 1, "not a regular file; move it away", nullptr},
        {"no locks on the file system", 2, "No locks available", nullptr},
        // The check, told by the number, in place of the cause where both
        // do not fit.
        {"a stale handle at the lock", 3, "Stale file handle; check the file system",
         "the file system needs a check"},
    };
    for (const Case &c : cases) {
        const std::string data = earlier_and_inst();
        const std::string lock = data + ".lock";
        ASSERT_EQ(unlink(lock.c_str()), 0) << c.what;
        if (c.kind == 0) {
            ASSERT_TRUE(make_dir(lock)) << c.what;
        }
        if (c.kind == 1) {
            ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0) << c.what;
        }
        const bool locks = c.kind < 2;
        int (*const flock_fake)(int, int) = c.kind == 3 ? stale_locks : no_locks;
        g_hold_point = "staged";
        ASSERT_TRUE(g_hold.open());
        BoundedChild first = start_bounded([&] {
            g_hold.child_side();
            if (!locks) g_platform_flock = flock_fake;
            g_do2_import_stop = hold_when_filled;
            ImportResult r = run_import("inst");
            return std::to_string(r.result) + " " + r.message;
        });
        g_hold.test_side();
        const bool held = g_hold.heard_it();
        const BoundedRun second = run_bounded([&] {
            g_hold.child_side();
            if (!locks) g_platform_flock = flock_fake;
            ImportResult r = run_import("inst");
            // The line, and whether the import says it warned.
            return std::to_string(r.result) + " " + r.message + "\n" + std::to_string(do2_import_warned());
        });
        g_hold.let_go();
        const BoundedRun i = finish_bounded(&first);
        g_hold.end();
        g_hold_point = "filled";
        ASSERT_TRUE(held) << c.what << "\n" << i.text << "\n" << i.stderr_text;
        const std::string cause = std::string(c.cause).substr(0, std::string(c.cause).find(';'));
        // Standard error says the cause whole, with the check where it is a damaged disk's.
        const std::string whole = c.kind == 3 ? std::string(c.cause) : cause;
        const std::string said = "do2: cannot lock " + lock + ": " + whole + "; the import goes on without the lock";
        // Imported, but not called ready: the status line says the lock's cause.
        const std::string line =
            "0 Imported, but could not lock game.lock: " + std::string(c.line != nullptr ? c.line : c.cause) + ".";
        EXPECT_EQ(second.text, line + "\n1") << c.what << "\n" << second.stderr_text;
        EXPECT_EQ(i.text, line) << c.what << "\n" << i.stderr_text;
        EXPECT_NE(i.stderr_text.find(said), std::string::npos) << c.what << "\n" << i.stderr_text;
        EXPECT_NE(do2_data_ready(data.c_str()), 0) << c.what;
        EXPECT_EQ(read_file(data + "/STAGE1.DAT"), song("STAGE1.DAT", 'I')) << c.what;
        EXPECT_EQ(beside_data(), kDataAndLock) << c.what;

        const BoundedRun game = run_bounded([&] {
            if (!locks) g_platform_flock = flock_fake;
            return std::string(do2_data_lock_game(data.c_str()) == 0 ? "started" : "not started");
        });
        EXPECT_EQ(game.text, "started") << c.what;
        EXPECT_NE(game.stderr_text.find("do2: cannot lock " + lock + ": " + whole + "; the game runs without the lock"),
                  std::string::npos)
            << c.what << "\n" << game.stderr_text;
    }
}

// Two homes whose data folders are links to one folder share its lock, which
// lies beside that folder: a game run from one home keeps an import from the
// other out (its save stays), and a game started from one home while an
// import from the other runs waits for it and saves into the new folder.
TEST(ImportRaces, TwoHomesLinkingToOneFolderShareItsLock) {
    TestPlace place;
    const std::string shared = test_dir() + "/shared/JM2";
    const std::string homes[2] = {test_dir() + "/home-game", test_dir() + "/home-import"};
    const std::string suffix = "/Library/Application Support/VedAdoror2";
    for (int game_first = 1; game_first >= 0; --game_first) {
        remove_path(test_dir() + "/shared");
        ASSERT_TRUE(make_dir(shared));
        for (const std::string &h : homes) {
            remove_path(h);
            ASSERT_TRUE(make_dir(h + suffix));
            ASSERT_EQ(symlink(shared.c_str(), (h + suffix + "/game").c_str()), 0);
        }
        write_installed("earlier-inst", game_files('M'), "DO2 M\n");
        setenv("HOME", homes[1].c_str(), 1);
        ASSERT_EQ(run_import("earlier-inst").result, 0);
        write_installed("inst", game_files('I'), "DO2 I\n");
        const std::string game_data = homes[0] + suffix + "/game";
        ASSERT_TRUE(g_hold.open());
        // The first process holds its place until the test lets it go on.
        BoundedChild first = start_bounded([&] {
            g_hold.child_side();
            if (game_first) {
                setenv("HOME", homes[0].c_str(), 1);
                if (do2_data_lock_game(game_data.c_str()) != 0) return std::string("no lock");
                const bool saved = save_file(game_data + "/HI.TAB", "the game's save");
                if (!g_hold.say()) return std::string("no pipe");
                g_hold.wait_to_go_on();
                return std::string(saved ? "saved" : "not saved");
            }
            g_do2_import_stop = hold_when_filled;
            ImportResult r = run_import("inst");
            return std::to_string(r.result) + " " + r.message;
        });
        g_hold.test_side();
        const bool held = g_hold.heard_it();
        BoundedChild second = start_bounded([&] {
            g_hold.child_side();
            if (game_first) {
                ImportResult r = run_import("inst");
                return std::to_string(r.result) + " " + r.message;
            }
            setenv("HOME", homes[0].c_str(), 1);
            if (do2_data_lock_game(game_data.c_str()) != 0) return std::string("no lock");
            return std::string(save_file(game_data + "/HI.TAB", "saved after the import") ? "saved" : "not saved");
        });
        const bool waiting = held && !game_first && wait_until([&] {
            return bounded_stderr_so_far(second).find(" is running; the game starts when it has ended") != std::string::npos;
        }, 50);
        // The import from the other home has ended, or the game waits.
        const BoundedRun later = game_first ? finish_bounded(&second) : BoundedRun{};
        g_hold.let_go();
        const BoundedRun earlier = finish_bounded(&first);
        const BoundedRun game = game_first ? earlier : finish_bounded(&second);
        const BoundedRun import = game_first ? later : earlier;
        g_hold.end();
        const char *what = game_first ? "game first" : "import first";
        ASSERT_TRUE(held) << what << "\n" << earlier.text << "\n" << earlier.stderr_text;
        EXPECT_EQ(game.text, "saved") << what << "\n" << game.stderr_text;
        if (game_first) {
            EXPECT_EQ(import.text, "-1 The game is running from this folder; close it first.") << what;
            EXPECT_EQ(read_file(shared + "/HI.TAB"), "the game's save") << what;
            EXPECT_EQ(read_file(shared + "/STAGE1.DAT"), song("STAGE1.DAT", 'M')) << what;
        } else {
            EXPECT_TRUE(waiting) << what << "\n" << game.stderr_text;
            EXPECT_EQ(import.text, "0 Installed game imported - ready for launch.") << what << "\n" << import.stderr_text;
            EXPECT_EQ(read_file(shared + "/HI.TAB"), "saved after the import") << what;
            EXPECT_EQ(read_file(shared + "/STAGE1.DAT"), song("STAGE1.DAT", 'I')) << what;
        }
        EXPECT_EQ(names_in(test_dir() + "/shared"), (std::set<std::string>{"JM2", "JM2.lock"})) << what;
        for (const std::string &h : homes) EXPECT_EQ(names_in(h + suffix), std::set<std::string>{"game"}) << what;
    }
}

const char *g_kill_point;
void kill_at(const char *point) {
    if (std::strcmp(point, g_kill_point) == 0) raise(SIGKILL);
}

// The user's own folders beside the data folder, which nothing may touch.
const char *const kUsersBeside[] = {".old", ".import", ".import-abcdef"};
void plant_users_folders(const std::string &data) {
    for (const char *name : kUsersBeside) ASSERT_TRUE(write_file(data + name + "/MINE.DAT", std::string("mine ") + name));
}
void expect_users_folders(const std::string &data, const std::string &what) {
    for (const char *name : kUsersBeside)
        EXPECT_EQ(read_file(data + name + "/MINE.DAT"), std::string("mine ") + name) << what;
}
const std::set<std::string> kWithUsers = {"game", "game.lock", "game.old", "game.import", "game.import-abcdef"};

// The one folder beside the data folder besides the user's folders and the
// data folder's own, where it is a staging folder set aside empty, as a
// stop right after the staging folder's making leaves it for a start: its
// name, else "".
std::string empty_set_aside_beside() {
    const std::set<std::string> found = beside_data();
    std::vector<std::string> more;
    std::set_difference(found.begin(), found.end(), kWithUsers.begin(), kWithUsers.end(), std::back_inserter(more));
    const std::string data = data_dir(), suffix = ".set-aside";
    if (more.size() != 1 || more[0].size() != std::string("game.import-XXXXXX").size() + suffix.size() ||
        more[0].rfind("game.import-", 0) != 0 || more[0].compare(more[0].size() - suffix.size(), suffix.size(), suffix) != 0 ||
        !names_in(data.substr(0, data.rfind('/') + 1) + more[0]).empty())
        return "";
    return more[0];
}

// The data folder after an import of the I folder over the earlier M one,
// from a home of its own.
std::map<std::string, std::string> whole_new_folder() {
    std::map<std::string, std::string> before;
    earlier_installation(999, &before);
    write_installed("whole-inst", game_files('I'), "DO2 I\n");
    EXPECT_EQ(run_import("whole-inst").result, 0);
    return tree_snapshot(data_dir());
}

// An import of the I folder ("stop-inst") over an earlier installation
// (whose tree goes to old_folder), with the user's folders beside, killed in
// a child at `point`, on a file system that exchanges folders or not.
// With a save, the earlier installation holds HI.TAB with it.
BoundedRun stopped_import(int n, const char *point, bool exchange, std::map<std::string, std::string> *old_folder,
                          const char *save = nullptr, bool small = false) {
    earlier_installation(n, old_folder, small);
    if (save != nullptr) {
        EXPECT_TRUE(save_file(data_dir() + "/HI.TAB", save));
        *old_folder = tree_snapshot(data_dir());
    }
    write_installed("stop-inst", game_files('I'), "DO2 I\n");
    plant_users_folders(data_dir());
    g_kill_point = point;
    return run_bounded([&] {
        if (!exchange) g_do2_folder_exchange = refuse_exchange;
        g_do2_import_stop = kill_at;
        run_import("stop-inst");
        return std::string("not stopped");
    });
}

// A stop at any point of an import (a kill: nothing of the import's own
// runs after it) leaves the old or the new folder whole under the data
// folder's name; only a swap by two renames, where the file system cannot
// exchange folders, has an instant between them without it. The next look
// at the data folder mends it: the new folder when the staged one had passed
// its tests, else the old; the import's own folder goes, but one a stop
// left right after its making, before its record, which nothing vouches
// for, is set aside whole, empty as it is; the user's folders beside stay;
// the next import runs.
TEST(ImportStops, AStopAtAnyPointLeavesTheOldOrTheNewFolderAndTheNextLookMendsIt) {
    TestPlace place;
    const std::map<std::string, std::string> whole_new = whole_new_folder();
    struct Case {
        const char *point;
        bool exchange;  // the file system exchanges folders in one step
        bool gone;      // no data folder at the stop
        bool is_new;    // the new folder in the end
    } const cases[] = {
        {"made", true, false, false},    {"staged", true, false, false},  {"filled", true, false, false},
        {"swapped", true, false, true},  {"staged", false, false, false}, {"filled", false, false, false},
        {"moved", false, true, true},    {"swapped", false, false, true},  {"marked", false, false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string what = std::string(c.point) + (c.exchange ? ", exchanged" : ", two renames");
        std::map<std::string, std::string> old_folder;
        const BoundedRun b = stopped_import(200 + n++, c.point, c.exchange, &old_folder);
        const std::string data = data_dir();
        EXPECT_FALSE(b.finished) << what;
        EXPECT_EQ(b.signal, SIGKILL) << what << ": " << b.text;
        const std::map<std::string, std::string> &end = c.is_new ? whole_new : old_folder;
        if (c.gone) {
            EXPECT_FALSE(path_exists(data)) << what;
        } else {
            const bool swapped = std::string(c.point) == "swapped";
            EXPECT_EQ(tree_difference(tree_snapshot(data), swapped ? whole_new : old_folder), "") << what;
        }
        // The stopped import's own folder lies beside (in place of the data
        // folder, between the two renames).
        EXPECT_EQ(beside_data().size(), kWithUsers.size() + (c.gone ? 0 : 1)) << what;

        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(tree_difference(tree_snapshot(data), end), "") << what;
        std::set<std::string> beside = kWithUsers;
        if (std::string(c.point) == "made") {
            const std::string aside = empty_set_aside_beside();
            EXPECT_NE(aside, "") << what;
            beside.insert(aside);
        }
        EXPECT_EQ(beside_data(), beside) << what;
        expect_users_folders(data, what);
        EXPECT_EQ(run_import("stop-inst").result, 0) << what;
        EXPECT_EQ(beside_data(), beside) << what;
    }
}

// Where the data folder is first looked at, the port mends what a stopped
// import left before anything else: the launcher's start (here it then ends,
// having no display) and a direct start on the data folder. A direct start
// on another folder leaves it for the next look.
TEST(ImportStops, TheLauncherAndADirectStartOnTheDataFolderMendItFirst) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    const std::map<std::string, std::string> whole_new = whole_new_folder();
    ASSERT_TRUE(make_dir("elsewhere/unpacked"));
    struct Case {
        const char *what;
        const char *point;
        bool exchange;
        std::vector<std::string> args;  // "DATA" stands for the data folder
        bool mends;
        bool is_new;
    } const cases[] = {
        {"launcher, between the renames", "moved", false, {}, true, true},
        {"launcher, before the swap", "filled", true, {}, true, false},
        {"launcher, the staging folder just made", "made", true, {}, true, false},
        // A record folder that is not there: the run ends before it writes.
        {"direct start, between the renames", "moved", false, {"--headless", "--game", "DATA", "--record", "none"}, true, true},
        {"direct start, after the swap", "swapped", true, {"--headless", "--game", "DATA", "--record", "none"}, true, true},
        {"direct start elsewhere", "filled", true, {"--headless", "--game", "elsewhere", "--record", "none"}, false, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> old_folder;
        const BoundedRun b = stopped_import(300 + n++, c.point, c.exchange, &old_folder);
        const std::string data = data_dir();
        ASSERT_EQ(b.signal, SIGKILL) << c.what;
        std::vector<std::string> args = c.args;
        for (std::string &a : args)
            if (a == "DATA") a = data;
        const PortRunResult r =
            port_run(args, {{"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "offscreen"}, {"HOME", getenv("HOME")}}, 600);
        ASSERT_TRUE(r.started) << c.what;
        if (!c.mends) {
            EXPECT_EQ(beside_data().size(), kWithUsers.size() + 1) << c.what << "\n" << r.err;
            continue;
        }
        EXPECT_EQ(tree_difference(tree_snapshot(data), c.is_new ? whole_new : old_folder), "") << c.what << "\n" << r.err;
        // The staging folder just made, before its record, is set aside.
        std::set<std::string> beside = kWithUsers;
        if (std::string(c.point) == "made") {
            const std::string aside = empty_set_aside_beside();
            EXPECT_NE(aside, "") << c.what << "\n" << r.err;
            beside.insert(aside);
        }
        EXPECT_EQ(beside_data(), beside) << c.what << "\n" << r.err;
        expect_users_folders(data, c.what);
    }
}

// A swap by two renames stopped between them leaves no data folder, the
// user's folder (with its save) inside the staging folder as "old" and the
// staged one beside it. The next process, of whichever kind and however the
// folder stands then (still missing, or an empty folder made meanwhile),
// brings the folder back with the save: an import from a launcher that was
// open already (its start-up mend ran before the stop), the start-up mend,
// a game's start on the data folder.
// The next process to look at a data folder that a stop left: an import of
// "stop-inst" (from a launcher that was open already), the start-up mend,
// or a game's start on the data folder. Runs in a child; its text when the
// folder was whole for it.
enum NextProcess { kImport, kStartMend, kGameStart };
BoundedRun run_next(NextProcess next, const std::string &data) {
    return run_bounded([&] {
        if (next == kImport) {
            ImportResult r = run_import("stop-inst");
            return std::to_string(r.result) + " " + r.message;
        }
        if (next == kStartMend) {
            do2_data_repair_at_start();
            return std::string("mended");
        }
        return std::string(do2_data_lock_game(data.c_str()) == 0 ? "started" : "not started");
    });
}
std::string whole_for(NextProcess next) {
    return next == kImport ? "0 Installed game imported - ready for launch." : next == kStartMend ? "mended" : "started";
}

TEST(ImportStops, AfterAStopBetweenTheRenamesTheNextProcessBringsTheSaveBack) {
    TestPlace place;
    struct Case {
        const char *what;
        NextProcess next;
        bool empty_folder;  // an empty folder stands at the data folder's name
    } const cases[] = {
        {"an import, no data folder", kImport, false},
        {"an import, an empty data folder", kImport, true},
        {"the start-up mend, no data folder", kStartMend, false},
        {"the start-up mend, an empty data folder", kStartMend, true},
        {"a game's start, no data folder", kGameStart, false},
        {"a game's start, an empty data folder", kGameStart, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> old_folder;
        const BoundedRun stop = stopped_import(400 + n++, "moved", false, &old_folder, "the user's high scores");
        const std::string data = data_dir();
        ASSERT_EQ(stop.signal, SIGKILL) << c.what;
        ASSERT_FALSE(path_exists(data)) << c.what;
        if (c.empty_folder) {
            ASSERT_TRUE(make_dir(data)) << c.what;
        }
        const BoundedRun b = run_next(c.next, data);
        EXPECT_EQ(b.text, whole_for(c.next)) << c.what << "\n" << b.stderr_text;
        EXPECT_EQ(read_file(data + "/HI.TAB"), "the user's high scores") << c.what << "\n" << b.stderr_text;
        EXPECT_NE(do2_data_ready(data.c_str()), 0) << c.what;
        EXPECT_EQ(beside_data(), kWithUsers) << c.what;
        expect_users_folders(data, c.what);
    }
}

// An import that cannot hold the lock (game.lock a folder) after a swap cut
// between its renames: it may not put the earlier folder back, so it does
// not import over the empty place either; the staging folder with the
// user's folder stays, and once the lock can be had again the next start
// brings it back.
// A cause too long for the status line there ends its line in "...", the
// whole line on standard error.
int flock_no_files_left(int, int) {
    errno = ENFILE;
    return -1;
}

TEST(ImportStops, AnImportWithoutTheLockLeavesAStoppedSwapForTheNextMend) {
    TestPlace place;
    // How the lock cannot be had: game.lock a folder, the file system's
    // locks failing, or the look at the lock file once open failing with a
    // damaged file system's cause, which says to check it.
    enum LockFault { kLockAFolder, kLocksFail, kLockLookDamaged };
    const struct Case {
        const char *what;
        bool empty_folder;
        LockFault fault;
        const char *line;
    } cases[] = {
        {"no data folder", false, kLockAFolder, "No lock to mend: game.lock: Is a directory; move it away."},
        {"an empty data folder", true, kLockAFolder, "No lock to mend: game.lock: Is a directory; move it away."},
        {"no data folder, a cause too long for the line", false, kLocksFail,
         "An earlier import was stopped; no lock to mend it: Too many open files..."},
        {"no data folder, the lock's look on a damaged file system", false, kLockLookDamaged,
         "An earlier import was stopped; no lock to mend it: check the file system."},
    };
    int n = 0;
    for (const Case &k : cases) {
        const char *what = k.what;
        const bool empty_folder = k.empty_folder;
        std::map<std::string, std::string> old_folder;
        const BoundedRun stop = stopped_import(500 + n++, "moved", false, &old_folder, "the user's high scores");
        const std::string data = data_dir();
        ASSERT_EQ(stop.signal, SIGKILL) << what;
        if (empty_folder) {
            ASSERT_TRUE(make_dir(data)) << what;
        }
        const std::string lock = data + ".lock";
        if (k.fault == kLockAFolder) {
            ASSERT_EQ(unlink(lock.c_str()), 0) << what;
            ASSERT_TRUE(make_dir(lock)) << what;
        }
        const BoundedRun b = run_bounded([&] {
            int (*const locks)(int, int) = g_platform_flock;
            if (k.fault != kLockAFolder) g_platform_flock = flock_no_files_left;
            platform_fault_clear();
            if (k.fault == kLockLookDamaged) platform_fault_record(1u << PLATFORM_CALL_STAT);
            ImportResult r = run_import("stop-inst");
            if (k.fault == kLockLookDamaged) {
                // The looks of that import, which failed at its lock and
                // moved nothing, up to the lock file's once open: that look
                // fails now.
                g_platform_flock = locks;
                const std::string looks = platform_fault_recorded();
                const size_t at = looks.find("stat " + lock + "\n");
                if (at == std::string::npos) return std::string("no look at the lock file");
                const long nth = (long)std::count(looks.begin(), looks.begin() + (long)at, '\n') + 1;
                platform_fault_clear();
                platform_fault_arm(PLATFORM_CALL_STAT, nth, 1, EBADMSG);
                std::fprintf(stderr, "the lock's look fails\n");
                r = run_import("stop-inst");
                platform_fault_clear();
            }
            return std::to_string(r.result) + " " + r.message;
        });
        EXPECT_EQ(b.text, std::string("-1 ") + k.line) << what << "\n" << b.stderr_text;
        EXPECT_NE(b.stderr_text.find("the earlier folder is kept in"), std::string::npos) << what << b.stderr_text;
        if (k.fault == kLocksFail) {
            EXPECT_NE(b.stderr_text.find("do2: an earlier import was stopped; no lock to mend it: Too many open "
                                         "files in system\n"),
                      std::string::npos)
                << what << b.stderr_text;
        }
        if (k.fault == kLockLookDamaged) {
            const std::string damaged = b.stderr_text.substr(b.stderr_text.find("the lock's look fails\n"));
            EXPECT_EQ(count_of(damaged, "do2: cannot lock " + lock +
                                            ": Bad message; check the file system; the import goes on without the "
                                            "lock\n"),
                      1)
                << damaged;
            EXPECT_EQ(count_of(damaged, "do2: an earlier import was stopped; no lock to mend it: Bad message; check "
                                        "the file system\n"),
                      1)
                << damaged;
        }
        EXPECT_EQ(path_exists(data), empty_folder) << what;
        // The lock usable again: the next start mends.
        if (k.fault == kLockAFolder) { ASSERT_EQ(rmdir(lock.c_str()), 0) << what; }
        const BoundedRun m = run_bounded([&] {
            do2_data_repair_at_start();
            return std::string("mended");
        });
        EXPECT_EQ(m.text, "mended") << what;
        EXPECT_EQ(read_file(data + "/HI.TAB"), "the user's high scores") << what << "\n" << m.stderr_text;
        expect_users_folders(data, what);
        remove_path(data);
    }
}

// ---- The mend at its own failure points ----

// Renames of folders that fail: `count` calls in a row from the `first`
// (counted from 1 in the child that sets them), each with `error`.
struct RenameFaults {
    int first = 0, count = 0, error = 0, calls = 0;
};
RenameFaults g_faults;

int faulty_rename(const char *from, const char *to) {
    const int n = ++g_faults.calls;
    if (n >= g_faults.first && n < g_faults.first + g_faults.count) {
        errno = g_faults.error;
        return -1;
    }
    return std::rename(from, to);
}

void fail_renames(int first, int count, int error) {
    g_faults = RenameFaults{first, count, error, 0};
    g_do2_folder_rename = faulty_rename;
}

// The folder the data folder lies in, and the staging folders there (every
// name beside it but the data folder, its lock and the user's own folders).
std::string data_parent() {
    const std::string data = data_dir();
    return data.substr(0, data.rfind('/'));
}
// What stands beside the data folder, less the staging folders set aside
// (whose names nothing vouched for, or whose state a failing look could not
// tell, with the data folder in its place): each of those must be said in
// said as set aside where it is now.
std::set<std::string> beside_less_set_aside(const std::string &said, const std::string &what) {
    std::set<std::string> beside = beside_data();
    for (auto it = beside.begin(); it != beside.end();) {
        if (it->find(".set-aside") == std::string::npos) {
            ++it;
            continue;
        }
        EXPECT_NE(said.find(" is set aside as " + data_parent() + "/" + *it + ": "), std::string::npos)
            << what << ": " << *it << " set aside without a word\n"
            << said;
        it = beside.erase(it);
    }
    return beside;
}

std::vector<std::string> stages_beside() {
    std::vector<std::string> stages;
    for (const std::string &name : beside_data())
        if (kWithUsers.count(name) == 0) stages.push_back(name);
    return stages;
}

// The start-up mend in a child, with `count` renames failing from the first:
// the launcher's status line afterwards, for a game folder ready or none.
BoundedRun start_mend(int count = 0, int error = EIO, int ready = 0) {
    return run_bounded([&] {
        if (count > 0) fail_renames(1, count, error);
        do2_data_repair_at_start();
        return std::string(launcher_status_text(ready));
    });
}
const std::string kNoNote = launcher_status_text(0);


// The earlier installation with the user's save and folders beside, and
// the installed I folder "stop-inst" that an import brings.
void earlier_with_save(int n, const char *save, bool small = false) {
    std::map<std::string, std::string> before;
    earlier_installation(n, &before, small);
    ASSERT_TRUE(save_file(data_dir() + "/HI.TAB", save));
    write_installed("stop-inst", game_files('I'), "DO2 I\n");
    plant_users_folders(data_dir());
}

// A swap by two renames whose second rename fails (a failing disk, a full
// folder): the rename that undoes the first puts the earlier folder back.
// When that fails too, the user's folder is never removed: it stays in the
// staging folder, the import's line says where and why, a start whose
// rename fails again keeps it and says so, as its status line goes on
// saying after an import in the same run refused over it, and the next
// start that can rename puts the earlier folder back as it was, since the
// import failed.
// Where the staged folder could not step aside either, that start puts the
// staged folder in place: it passed every test and carries the save.
TEST(ImportMend, ASwapThatCannotUndoItselfKeepsTheEarlierFolderForTheNextStart) {
    TestPlace place;
    struct Case {
        const char *what;
        int fails;  // renames failing in a row from the second
        int error;
    } const cases[] = {
        {"the second rename fails, the undoing works", 1, EIO},
        {"both fail: input/output error", 2, EIO},
        {"both fail: no space", 2, ENOSPC},
        {"both fail, and the staged folder cannot step aside", 3, EIO},
    };
    int n = 0;
    for (const Case &c : cases) {
        const char *save = "the user's high scores";
        earlier_with_save(600 + n++, save);
        const std::map<std::string, std::string> old_folder = tree_snapshot(data_dir());
        const BoundedRun b = run_bounded([&] {
            g_do2_folder_exchange = refuse_exchange;
            fail_renames(2, c.fails, c.error);
            ImportResult r = run_import("stop-inst");
            return std::to_string(r.result) + " " + r.message;
        });
        const std::string data = data_dir(), cause = std::strerror(c.error);
        if (c.fails == 1) {
            EXPECT_EQ(b.text, "-1 Cannot put the import in place of game: " + cause + ".") << c.what;
            EXPECT_EQ(tree_difference(tree_snapshot(data), old_folder), "") << c.what;
            EXPECT_EQ(beside_data(), kWithUsers) << c.what;
            continue;
        }
        const std::vector<std::string> kept = stages_beside();
        ASSERT_EQ(kept.size(), 1u) << c.what << "\n" << b.stderr_text;
        const std::string root = data_parent() + "/" + kept[0];
        const std::string line = "Earlier folder kept in " + kept[0] + ": " + cause + ".";
        EXPECT_EQ(b.text, "-1 " + line) << c.what;
        EXPECT_EQ(count_of(b.stderr_text, "the earlier folder is kept in " + root + "/old and could not be put back: " + cause),
                  1)
            << c.what << "\n" << b.stderr_text;
        EXPECT_FALSE(path_exists(data)) << c.what;
        EXPECT_EQ(read_file(root + "/old/HI.TAB"), save) << c.what;

        const BoundedRun again = run_bounded([&] {
            fail_renames(1, 2, c.error);  // the start's rename, then the import's
            do2_data_repair_at_start();
            std::string text = launcher_status_text(0);
            text += "\n" + run_import("stop-inst").message;
            return text + "\n" + launcher_status_text(0);
        });
        EXPECT_EQ(again.text, line + "\n" + line + "\n" + line) << c.what << "\n" << again.stderr_text;
        EXPECT_EQ(stages_beside(), kept) << c.what;
        EXPECT_EQ(read_file(root + "/old/HI.TAB"), save) << c.what;

        const BoundedRun mended = start_mend();
        EXPECT_EQ(mended.text, kNoNote) << c.what << "\n" << mended.stderr_text;
        EXPECT_EQ(read_file(data + "/HI.TAB"), save) << c.what;
        EXPECT_NE(do2_data_ready(data.c_str()), 0) << c.what;
        if (c.fails == 2) {
            EXPECT_EQ(tree_difference(tree_snapshot(data), old_folder), "") << c.what;
        } else {
            EXPECT_NE(tree_difference(tree_snapshot(data), old_folder), "") << c.what << ": the import is not in place";
        }
        EXPECT_EQ(beside_data(), kWithUsers) << c.what;
        expect_users_folders(data, c.what);
    }
}

// After a swap stopped between its renames, an import that holds the lock
// but cannot put the folder back (its rename fails; a start's try after it
// fails too) or finds another folder in its place does not import over it:
// it says so, naming the staging folder, and every later look keeps that
// folder (the user's) until a start can put it back.
// An earlier folder's status line, "<opening><staging folder's name><cause
// ><remedy>.", as it keeps its subject within the line: the name (a staging
// folder's of "game", its six letters) shortened from its start first,
// then the opening's brief form "Earlier folder in ", then the remedy.
std::string earlier_line(const std::string &opening, const std::string &name, const std::string &cause,
                         const std::string &remedy = "") {
    const int columns = LAUNCHER_STATUS_COLUMNS;
    const std::string brief = "Earlier folder in ";
    if ((int)(opening.size() + name.size() + cause.size() + remedy.size() + 1) <= columns)
        return opening + name + cause + remedy + ".";
    const std::string after = cause + ((int)(brief.size() + 9 + cause.size() + remedy.size() + 1) <= columns ? remedy : "") + ".";
    const std::string words = (int)(opening.size() + 9 + after.size()) <= columns ? opening : brief;
    const int room = columns - (int)words.size() - (int)after.size() - 3;
    return words + "..." + name.substr(name.size() - (size_t)room) + after;
}

TEST(ImportMend, AnImportDoesNotGoOverAStoppedSwapItCannotPutBack) {
    TestPlace place;
    enum Place { kMissing, kEmpty, kOther };
    struct Case {
        const char *what;
        Place place;
        int import_fails, start_fails;  // renames failing in the import, then in the first start
    } const cases[] = {
        {"no data folder, the import's rename fails", kMissing, 1, 0},
        {"an empty data folder, the import's and a start's renames fail", kEmpty, 1, 1},
        {"another folder in its place", kOther, 0, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> old_folder;
        const char *save = "the user's high scores";
        const BoundedRun stop = stopped_import(700 + n++, "moved", false, &old_folder, save);
        const std::string data = data_dir();
        ASSERT_EQ(stop.signal, SIGKILL) << c.what;
        if (c.place == kEmpty) {
            ASSERT_TRUE(make_dir(data)) << c.what;
        }
        if (c.place == kOther) {
            ASSERT_TRUE(write_file(data + "/MINE.DAT", "made since")) << c.what;
        }
        const std::vector<std::string> kept = stages_beside();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        const std::string root = data_parent() + "/" + kept[0];
        const std::string why = c.place == kOther ? "another folder took its place" : std::strerror(EIO);
        // Which of the two holds the user's files only the user can tell:
        // the line says to fix it by hand, standard error how.
        // The line keeps its subject, "earlier folder", the name giving way.
        const std::string line = c.place == kOther
                                     ? earlier_line("Earlier folder kept in ", kept[0], ": " + why, "; fix by hand")
                                     : "Earlier folder kept in " + kept[0] + ": " + why + ".";
        const BoundedRun b = run_bounded([&] {
            if (c.import_fails > 0) fail_renames(1, c.import_fails, EIO);
            ImportResult r = run_import("stop-inst");
            return std::to_string(r.result) + " " + r.message;
        });
        EXPECT_EQ(b.text, "-1 " + line) << c.what << "\n" << b.stderr_text;
        // The steps in the order they work, and what the next start does.
        EXPECT_EQ(count_of(b.stderr_text, "do2: to go on, look which of " + data + " and " + root +
                                              "/old holds your files: where it is " + root + "/old, first move " +
                                              data + " out of the way, then move " + root + "/old to " + data +
                                              "; where it is " + data + ", move " + root +
                                              "/old out of the staging folder; the next start then removes the "
                                              "staging folder with what is left in it where its record tells that it "
                                              "was made in this boot and on this mount, else sets it aside whole, "
                                              "never entering it\n"),
                  c.place == kOther ? 1 : 0)
            << c.what << "\n" << b.stderr_text;
        EXPECT_NE(b.stderr_text.find("the earlier folder is kept in " + root + "/old and could not be put back: " + why),
                  std::string::npos)
            << c.what << "\n" << b.stderr_text;
        EXPECT_EQ(stages_beside(), kept) << c.what;
        EXPECT_EQ(read_file(root + "/old/HI.TAB"), save) << c.what;
        if (c.start_fails > 0) {
            const BoundedRun again = start_mend(c.start_fails);
            EXPECT_EQ(again.text, "Earlier folder kept in " + kept[0] + ": " + why + ".") << c.what;
            EXPECT_EQ(stages_beside(), kept) << c.what;
        }
        const BoundedRun m = start_mend();
        if (c.place == kOther) {
            // The place stays taken: the staging folder stays, and says so.
            EXPECT_EQ(m.text, line) << c.what;
            EXPECT_EQ(stages_beside(), kept) << c.what;
            EXPECT_EQ(read_file(root + "/old/HI.TAB"), save) << c.what;
            EXPECT_EQ(read_file(data + "/MINE.DAT"), "made since") << c.what;
            continue;
        }
        EXPECT_EQ(m.text, kNoNote) << c.what << "\n" << m.stderr_text;
        EXPECT_EQ(read_file(data + "/HI.TAB"), save) << c.what;
        EXPECT_EQ(beside_data(), kWithUsers) << c.what;
        expect_users_folders(data, c.what);
    }
}

// A data folder reached through a chain of links (game -> l2 -> real/game)
// is locked and mended as one reached through one link: its lock lies
// beside real/game, and after a swap stopped between its renames the
// launcher's start, a game's start on the data folder and an import each
// put the folder back, the save with it. A chain that ends at a folder not
// made yet is said to be one.
TEST(ImportMend, AChainOfLinksIsMendedAndLockedAsOneLink) {
    TestPlace place;
    struct Case {
        NextProcess next;
        bool made;  // else the chain ends at a folder not made yet, and an import comes
    } const cases[] = {{kStartMend, true}, {kGameStart, true}, {kImport, true}, {kImport, false}};
    int n = 0;
    for (const Case &c : cases) {
        const NextProcess next = c.next;
        fresh_home("chain" + std::to_string(n));
        const std::string top = test_dir() + "/chain" + std::to_string(n++);
        remove_path(top);
        ASSERT_TRUE(make_dir(top + "/real"));
        ASSERT_TRUE(make_dir(top + "/links"));
        const std::string data = data_dir();
        ASSERT_TRUE(make_dir(data.substr(0, data.rfind('/'))));
        ASSERT_EQ(symlink((top + "/real/game").c_str(), (top + "/links/l2").c_str()), 0);
        ASSERT_EQ(symlink((top + "/links/l2").c_str(), data.c_str()), 0);
        if (!c.made) {
            write_installed("stop-inst", game_files('I'), "DO2 I\n");
            const ImportResult r = run_import("stop-inst");
            EXPECT_EQ(r.message, "Cannot make folder game: it is a link to a folder that is not there.");
            // Refused, the first import leaves no lock file of its own.
            EXPECT_EQ(names_in(top + "/real"), std::set<std::string>{});
            EXPECT_EQ(names_in(top + "/links"), std::set<std::string>{"l2"});
            continue;
        }
        write_installed("chain-earlier", game_files('M'), "DO2 M\n");
        ASSERT_TRUE(make_dir(top + "/real/game"));
        ASSERT_EQ(run_import("chain-earlier").result, 0);
        const char *save = "the user's high scores";
        ASSERT_TRUE(save_file(data + "/HI.TAB", save));
        write_installed("stop-inst", game_files('I'), "DO2 I\n");
        g_kill_point = "moved";
        const BoundedRun stop = run_bounded([&] {
            g_do2_folder_exchange = refuse_exchange;
            g_do2_import_stop = kill_at;
            run_import("stop-inst");
            return std::string("not stopped");
        });
        ASSERT_EQ(stop.signal, SIGKILL) << next;
        ASSERT_FALSE(path_exists(top + "/real/game")) << next;
        const BoundedRun b = run_next(next, data);
        EXPECT_EQ(b.text, whole_for(next)) << next << "\n" << b.stderr_text;
        EXPECT_EQ(read_file(data + "/HI.TAB"), save) << next << "\n" << b.stderr_text;
        EXPECT_NE(do2_data_ready(data.c_str()), 0) << next;
        EXPECT_EQ(names_in(top + "/real"), (std::set<std::string>{"game", "game.lock"})) << next;
        EXPECT_EQ(names_in(top + "/links"), std::set<std::string>{"l2"}) << next;
    }
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A first import makes the data folder, and each folder above it that is
// not there, as a folder is made: 755 under the user's umask, so that the
// user's own umask, not the import, decides who else may look in.
TEST(Import, AFirstImportMakesItsFoldersAsTheUmaskLetsThem) {
    TestPlace place;
    const mode_t masks[] = {022, 027, 0};
    const mode_t before = umask(0);
    for (const mode_t mask : masks) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        fresh_home("h");
        umask(mask);
        write_installed("inst", game_files('A'), "DO2 A\n");
        const ImportResult r = run_import("inst");
        umask(before);
        ASSERT_EQ(r.result, 0) << r.message;
        const std::string home = getenv("HOME");
        for (const std::string below :
             {"/Library", "/Library/Application Support", "/Library/Application Support/VedAdoror2",
              "/Library/Application Support/VedAdoror2/game"})
            EXPECT_EQ(mode_of(home + below), 0755 & ~mask) << below;
    }
}

// A file-layer step at which a child kills itself (the stop seam of side
// files), at its g_file_kill_nth meeting (from 1).
const char *g_file_kill_point;
int g_file_kill_nth = 1, g_file_kill_met;
void kill_at_file_step(const char *point) {
    if (std::strcmp(point, g_file_kill_point) == 0 && ++g_file_kill_met == g_file_kill_nth) raise(SIGKILL);
}

// A stop while the staging folder's marker is written (its side file made,
// or open; the record of where the folder was made is in place) leaves a
// folder of mode 0700 holding only that record and side file: the next
// start, or an import, removes it under the lock, as an empty one. A stop
// while the record itself is written leaves a folder that nothing vouches
// for: it is set aside whole, and said. A folder of the staging name and
// mode holding anything else is the user's and stays.
TEST(ImportMend, AStopWhileTheMarkerIsWrittenLeavesNoStagingFolderForLong) {
    TestPlace place;
    struct Case {
        const char *step;
        int nth;         // 1 the record's side file, 2 the marker's
        bool by_import;  // else the start-up mend
    } const cases[] = {{"side file made", 2, false}, {"side file open", 2, false}, {"side file open", 2, true},
                       {"side file made", 1, false}, {"side file open", 1, true}};
    int n = 0;
    for (const Case &c : cases) {
        const std::string what = std::string(c.step) + (c.nth == 1 ? " for the record" : " for the marker") +
                                 (c.by_import ? ", then an import" : ", then a start");
        earlier_with_save(800 + n++, "the user's high scores");
        const std::string users = data_parent() + "/game.import-UsEr12";
        ASSERT_TRUE(write_file(users + "/.do2-import.part.1.0", "mine"));
        ASSERT_TRUE(write_file(users + "/MINE.DAT", "mine"));
        ASSERT_EQ(chmod(users.c_str(), 0700), 0);
        g_file_kill_point = c.step;
        g_file_kill_nth = c.nth;
        g_file_kill_met = 0;
        const BoundedRun stop = run_bounded([&] {
            g_platform_file_stop = kill_at_file_step;
            run_import("stop-inst");
            return std::string("not stopped");
        });
        ASSERT_EQ(stop.signal, SIGKILL) << what;
        std::vector<std::string> left = stages_beside();
        ASSERT_EQ(left.size(), 2u) << what;
        const std::string name = left[0] == "game.import-UsEr12" ? left[1] : left[0];
        const std::string stopped = data_parent() + "/" + name;
        const std::set<std::string> inside = names_in(stopped);
        ASSERT_EQ(inside.size(), (size_t)c.nth) << what;
        const std::string side = c.nth == 1 ? ".do2-origin.part." : ".do2-import.part.";
        EXPECT_EQ(std::count_if(inside.begin(), inside.end(),
                                [&](const std::string &e) { return e.rfind(side, 0) == 0; }),
                  1)
            << what;
        EXPECT_EQ(inside.count(".do2-origin"), c.nth == 2 ? 1u : 0u) << what;
        EXPECT_EQ(mode_of(stopped), 0700u) << what;
        const std::string aside_line = name + ".set-aside by game: check disk, move yours, delete.";
        if (c.by_import) {
            const ImportResult r = run_import("stop-inst");
            EXPECT_EQ(r.message, c.nth == 1 ? aside_line : "Installed game imported - ready for launch.") << what;
        } else {
            // In place of "ready" (where no game folder is chosen, the first
            // step's line stays).
            EXPECT_EQ(start_mend(0, EIO, 1).text, c.nth == 1 ? aside_line : "Game files OK - ready for launch.") << what;
            EXPECT_EQ(start_mend().text, kNoNote) << what;
        }
        std::vector<std::string> after = {"game.import-UsEr12"};
        if (c.nth == 1) after.push_back(name + ".set-aside");
        std::sort(after.begin(), after.end());
        EXPECT_EQ(stages_beside(), after) << what;
        if (c.nth == 1) {
            EXPECT_EQ(names_in(stopped + ".set-aside"), inside) << what;
        }
        EXPECT_EQ(names_in(users), (std::set<std::string>{".do2-import.part.1.0", "MINE.DAT"})) << what;
        EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), "the user's high scores") << what;
    }
}

// How the lock file is made unusable.
enum LockKind { kLockFolder, kLockFifo, kLockLink, kLockUsable };
void spoil_lock(LockKind kind) {
    const std::string lock = data_dir() + ".lock";
    unlink(lock.c_str());
    if (kind == kLockFolder) {
        ASSERT_TRUE(make_dir(lock));
    }
    if (kind == kLockFifo) {
        ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
    }
    if (kind == kLockLink) {
        ASSERT_TRUE(write_file(test_dir() + "/a-file.txt", "the user's file"));
        ASSERT_EQ(symlink((test_dir() + "/a-file.txt").c_str(), lock.c_str()), 0);
    }
}

// A launcher's start that cannot put back the earlier folder of a swap
// stopped between its renames (game.lock a folder, a FIFO or a link, or a
// rename that fails) says so once on standard error and in the status line,
// naming the staging folder and why; the folder stays for a start that can.
// A swap marked as swapping whose first rename reached the disk only in the
// folder above (its "old" lost) keeps its new folder, which carries the
// earlier folder's files, and the line says it is in the stage's "data".
// The launcher's picture run ends with 0 and says the same line.
TEST(ImportMend, AStartThatCannotMendSaysWhereTheEarlierFolderIsAndWhy) {
    TestPlace place;
    struct Case {
        const char *what;
        LockKind lock;
        const char *why;
        bool old_lost = false;  // the stage's "old" gone: a marked swap to put in place
    } const cases[] = {
        {"game.lock a folder", kLockFolder, "game.lock: Is a directory"},
        {"game.lock a FIFO", kLockFifo, "game.lock: not a regular file"},
        {"game.lock a link", kLockLink, "game.lock: it is a symbolic link"},
        {"a rename that fails", kLockUsable, "Input/output error"},
        {"game.lock a folder, a marked swap whose old is lost", kLockFolder, "game.lock: Is a directory", true},
        {"a rename that fails, a marked swap whose old is lost", kLockUsable, "Input/output error", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> old_folder;
        const char *save = "the user's high scores";
        const BoundedRun stop = stopped_import(900 + n++, "moved", false, &old_folder, save);
        ASSERT_EQ(stop.signal, SIGKILL) << c.what;
        spoil_lock(c.lock);
        const std::vector<std::string> kept = stages_beside();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        const std::string root = data_parent() + "/" + kept[0];
        if (c.old_lost) remove_path(root + "/old");
        const std::string line =
            c.old_lost ? "the new folder, which carries whatever the earlier folder held, is kept in " + root +
                             "/data and could not be put in place: " + c.why
                       : "the earlier folder is kept in " + root + "/old and could not be put back: " + c.why;
        const BoundedRun m = start_mend(c.lock == kLockUsable ? 1 : 0);
        // Within the line's 73 characters, the staging folder by its own
        // name, the line's own words cut at a word's end where the whole
        // would not fit.
        // What to do with game.lock where it is what refused, at the end.
        const std::string after = std::string(": ") + c.why + (c.lock == kLockUsable ? "" : "; move it away") + ".";
        const std::string before = "Earlier folder kept in ";
        const std::string whole = before + kept[0] + after;
        EXPECT_EQ(m.text, earlier_line(before, kept[0], std::string(": ") + c.why,
                                       c.lock == kLockUsable ? "" : "; move it away"))
            << c.what;
        EXPECT_EQ(count_of(m.stderr_text, line), 1) << c.what << "\n" << m.stderr_text;
        EXPECT_EQ(stages_beside(), kept) << c.what;
        EXPECT_EQ(read_file(root + (c.old_lost ? "/data" : "/old") + "/HI.TAB"), save) << c.what;
        if (c.lock == kLockLink) {
            EXPECT_EQ(read_file(test_dir() + "/a-file.txt"), "the user's file") << c.what;
        }
        if (c.lock != kLockFolder || !port_binary()) continue;
        // The picture's game folder is another one that is ready: the kept
        // line still is no success, and is drawn in the warning colour.
        const std::string ready = test_dir() + "/ready";
        for (const char *f : {"DO2.EXE", "ST1.EXE", "ST63.EXE", "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"})
            ASSERT_TRUE(write_file(ready + "/" + f, "x"));
        for (const char *f : {"ST1.EXE", "ST63.EXE"}) ASSERT_TRUE(write_file(ready + "/unpacked/" + f, "x"));
        const PortRunResult r = port_run({"--game", ready, "--launcher-shot", "shot.ppm"},
                                         {{"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "offscreen"}, {"HOME", getenv("HOME")}},
                                         600);
        ASSERT_TRUE(r.started) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(count_of(r.err, line), 1) << c.what << "\n" << r.err;
        EXPECT_EQ(stages_beside(), kept) << c.what;
        const RgbImage shot = ppm_load("shot.ppm");
        ASSERT_TRUE(shot.ok) << c.what;
        ASSERT_EQ(shot.w, 640) << c.what;  // the launcher's picture, whose status line is read below
        ASSERT_EQ(shot.h, 480) << c.what;
        const uint32_t gold = 0xFFFFD21E, bright = 0xFF7CFF5A;  // the status line's two colours
        int golds = 0, brights = 0;
        for (int y = 128; y < 144; ++y)
            for (int x = 30; x < 30 + 8 * 20; ++x) {
                golds += shot.argb(x, y) == gold;
                brights += shot.argb(x, y) == bright;
            }
        EXPECT_GT(golds, 0) << c.what << ": the kept line is not drawn in the warning colour";
        EXPECT_EQ(brights, 0) << c.what << ": the kept line is drawn in the success colour";
    }
}

// The causes the lock's users give: a game.lock that is a link says that it
// is one, for an import (in its status line too) and for a game's start,
// and the file it names is left alone.
TEST(ImportMend, AGameLockThatIsALinkSaysSo) {
    TestPlace place;
    std::map<std::string, std::string> before;
    earlier_installation(950, &before);
    write_installed("inst", game_files('I'), "DO2 I\n");
    spoil_lock(kLockLink);
    const std::string lock = data_dir() + ".lock";
    const BoundedRun i = run_bounded([&] {
        ImportResult r = run_import("inst");
        return std::to_string(r.result) + " " + r.message;
    });
    EXPECT_EQ(i.text, "0 Imported, but could... game.lock: it is a symbolic link; move it away.");
    EXPECT_NE(i.stderr_text.find("do2: cannot lock " + lock + ": it is a symbolic link; the import goes on without the lock"),
              std::string::npos)
        << i.stderr_text;
    const std::string data = data_dir();
    const BoundedRun g = run_bounded([&] { return std::string(do2_data_lock_game(data.c_str()) == 0 ? "started" : "no"); });
    EXPECT_EQ(g.text, "started");
    EXPECT_NE(g.stderr_text.find("do2: cannot lock " + lock + ": it is a symbolic link; the game runs without the lock"),
              std::string::npos)
        << g.stderr_text;
    EXPECT_EQ(read_file(test_dir() + "/a-file.txt"), "the user's file");
}

// The mend with a second process at its step (held where its rename has put
// the folder back, before the staging folder goes): a game started then
// waits, saying that the folder is being mended, and starts once it is
// whole; an import says the same and does not start; another start's mend
// leaves it to the first and says nothing.
TEST(ImportMend, AGameOrAnImportDuringAMendWaitsOrSaysSo) {
    TestPlace place;
    std::map<std::string, std::string> old_folder;
    const char *save = "the user's high scores";
    ASSERT_EQ(stopped_import(960, "moved", false, &old_folder, save).signal, SIGKILL);
    const std::string data = data_dir();
    g_hold_point = "put back";
    ASSERT_TRUE(g_hold.open());
    BoundedChild mend = start_bounded([&] {
        g_hold.child_side();
        g_do2_import_stop = hold_when_filled;
        do2_data_repair_at_start();
        return std::string("mended");
    });
    g_hold.test_side();
    const bool held = g_hold.heard_it();
    BoundedChild game = start_bounded([&] {
        g_hold.child_side();
        if (do2_data_lock_game(data.c_str()) != 0) return std::string("not started");
        return read_file(data + "/HI.TAB");
    });
    const bool waiting = held && wait_until([&] {
        return bounded_stderr_so_far(game).find(data + " is being mended; the game starts when it is whole") !=
               std::string::npos;
    }, 50);
    const BoundedRun import = run_bounded([&] {
        g_hold.child_side();
        ImportResult r = run_import("stop-inst");
        return std::to_string(r.result) + " " + r.message;
    });
    const BoundedRun other = run_bounded([&] {
        g_hold.child_side();
        do2_data_repair_at_start();
        return std::string(launcher_status_text(0));
    });
    g_hold.let_go();
    const BoundedRun m = finish_bounded(&mend);
    const BoundedRun g = finish_bounded(&game);
    g_hold.end();
    g_hold_point = "filled";
    ASSERT_TRUE(held) << "the mend did not reach the point where it is held\n" << m.text << "\n" << m.stderr_text;
    EXPECT_TRUE(waiting) << "the game started during the mend did not say that it waits for it\n" << g.stderr_text;
    EXPECT_EQ(g.text, save) << g.stderr_text;
    EXPECT_EQ(import.text, "-1 The game folder is being mended; try again in a moment.") << import.stderr_text;
    EXPECT_EQ(other.text, kNoNote);
    EXPECT_EQ(other.stderr_text, "");
    EXPECT_EQ(m.text, "mended");
    EXPECT_EQ(beside_data(), kWithUsers);
}

// A stop inside the mend, between the rename that put the folder back and
// the removal of the staging folder, in each process that mends (the
// launcher's start, a game's start, an import): the folder is whole with
// the save, and the next look removes what is left.
TEST(ImportMend, AStopInsideTheMendLeavesTheFolderWhole) {
    TestPlace place;
    std::map<std::string, std::string> old_folder;
    const char *save = "the user's high scores";
    enum Who { kStart, kGame, kImporter };
    for (const Who who : {kStart, kGame, kImporter}) {
        ASSERT_EQ(stopped_import(961 + who, "moved", false, &old_folder, save).signal, SIGKILL) << who;
        const std::string here = data_dir();
        g_kill_point = "put back";
        const BoundedRun stop = run_bounded([&] {
            g_do2_import_stop = kill_at;
            if (who == kStart) do2_data_repair_at_start();
            if (who == kGame) do2_data_lock_game(here.c_str());
            if (who == kImporter) run_import("stop-inst");
            return std::string("not stopped");
        });
        EXPECT_EQ(stop.signal, SIGKILL) << who;
        EXPECT_EQ(read_file(here + "/HI.TAB"), save) << who;
        EXPECT_EQ(stages_beside().size(), 1u) << who;
        EXPECT_EQ(start_mend().text, kNoNote) << who;
        EXPECT_EQ(read_file(here + "/HI.TAB"), save) << who;
        EXPECT_EQ(beside_data(), kWithUsers) << who;
    }
}

// ---- The mend when a look fails ----

// Looks of the data folder's guard that fail with EIO: every lstat and
// folder open through their seams, and every read of the entries of a
// listing of the folder beside the data folder or of a name there (the data
// folder, a staging folder), `count` calls in a row from the `first`
// (counted from 1 in the child that sets them); `calls` counts them all.
// With `only` set, only the looks at that path and the reads of its
// listings are counted and fail.
struct LookFaults {
    int first = 0, count = 0, calls = 0;
    std::string only, beside;  // beside: the folder the data folder is in, as the guard names it
    std::set<DIR *> counted;   // the listings open now whose reads count
};
LookFaults g_look_faults;

bool look_fails() {
    const int n = ++g_look_faults.calls;
    return n >= g_look_faults.first && n < g_look_faults.first + g_look_faults.count;
}
bool look_counts(const char *path) { return g_look_faults.only.empty() || g_look_faults.only == path; }
int faulty_look(const char *path, struct stat *st) {
    if (look_counts(path) && look_fails()) {
        errno = EIO;
        return -1;
    }
    return lstat(path, st);
}
DIR *faulty_folder_open(const char *path) {
    if (look_counts(path) && look_fails()) {
        errno = EIO;
        return nullptr;
    }
    DIR *dir = opendir(path);
    const std::string p = path;
    const bool guarded = g_look_faults.only.empty()
                             ? p == g_look_faults.beside || p.substr(0, p.rfind('/')) == g_look_faults.beside
                             : p == g_look_faults.only;
    if (guarded && dir != nullptr)
        g_look_faults.counted.insert(dir);
    else
        g_look_faults.counted.erase(dir);  // a listing counted before was closed
    return dir;
}
struct dirent *faulty_look_next(DIR *dir) {
    if (g_look_faults.counted.count(dir) != 0 && look_fails()) {
        errno = EIO;
        return nullptr;
    }
    return readdir(dir);
}
void fail_looks(int first, int count, const std::string &only = "") {
    const std::string data = data_dir();
    char *real = realpath(data.substr(0, data.rfind('/')).c_str(), nullptr);
    g_look_faults = LookFaults{first, count, 0, only, real != nullptr ? real : "", {}};
    std::free(real);
    g_do2_path_look = faulty_look;
    g_platform_folder_open = faulty_folder_open;
    g_platform_folder_next = faulty_look_next;
}

// What a stop or a failure left beside the data folder, with the user's
// save in the earlier folder.
enum class Left {
    kMoved,       // a swap stopped between its renames: "old" and the staged "data", no data folder
    kRefused,     // a swap that could not undo itself: "old" and "refused", no data folder
    kSwappedOut,  // a swap done, and the new folder emptied since: "old" alone, an empty data folder
    kFilling,     // an import stopped before its swap: the data folder whole
};
struct LookCase {
    const char *what;
    Left left;
    NextProcess next;
    // Only the looks at the data folder's place fail, and the import swaps
    // by two renames, which leave the earlier folder in its staging folder
    // as "old" until that folder is removed.
    bool place_only = false;
    // The shares its looks are tried in (look n in share n mod shares), so
    // that no share has more than about 14 looks to fail (each failing
    // once, twice and on, each run then followed by a start): a share of the
    // sanitizer's build then takes a few seconds, far from its bound on a
    // machine loaded to several times its cores.
    int shares = 4;
};
const LookCase kLookCases[] = {
    {"between the renames, the start-up mend", Left::kMoved, kStartMend, false, 8},
    {"between the renames, a game's start", Left::kMoved, kGameStart, false, 8},
    {"between the renames, an import", Left::kMoved, kImport, false, 16},
    {"a swap that could not undo itself, the start-up mend", Left::kRefused, kStartMend},
    {"a swap that could not undo itself, an import", Left::kRefused, kImport, false, 8},
    {"the new folder emptied, the start-up mend", Left::kSwappedOut, kStartMend, false, 8},
    {"the new folder emptied, a game's start", Left::kSwappedOut, kGameStart, false, 8},
    {"before the swap, the start-up mend", Left::kFilling, kStartMend, false, 8},
    {"before the swap, an import, the looks at the place failing", Left::kFilling, kImport, true},
};

// A case and a share of its looks, so that each test stays short and the
// shares run side by side.
class ImportMendLooks : public testing::TestWithParam<std::tuple<int, int>> {};
// The looks to fail that one share may have before its case wants more
// shares: twice what the table gives the largest.
const int kLookMostInAShare = 28;

// Leaves c.left in a home of its own; the tree of the earlier folder, with
// the save, goes to old_folder.
void leave(Left left, int n, const char *save, std::map<std::string, std::string> *old_folder) {
    if (left == Left::kRefused) {
        earlier_with_save(n, save, true);
        *old_folder = tree_snapshot(data_dir());
        const BoundedRun b = run_bounded([&] {
            g_do2_folder_exchange = refuse_exchange;
            fail_renames(2, 2, EIO);  // the second rename and its undoing; the staged folder steps aside
            return run_import("stop-inst").message;
        });
        ASSERT_EQ(b.text.rfind("Earlier folder kept in ", 0), 0u) << b.text << "\n" << b.stderr_text;
        return;
    }
    const char *point = left == Left::kMoved ? "moved" : left == Left::kSwappedOut ? "swapped" : "filled";
    const BoundedRun stop = stopped_import(n, point, left == Left::kFilling, old_folder, save, true);
    ASSERT_EQ(stop.signal, SIGKILL);
    if (left == Left::kSwappedOut) {
        remove_path(data_dir());
        ASSERT_TRUE(make_dir(data_dir()));
    }
}

// Where the save is to be found: the data folder, or a staging folder's
// earlier, staged or stepped-aside folder.
std::vector<std::string> saves_found(const std::string &save) {
    std::vector<std::string> at;
    if (read_file(data_dir() + "/HI.TAB") == save) at.push_back("the data folder");
    for (const std::string &stage : stages_beside())
        for (const char *part : {"old", "data", "refused"})
            if (read_file(data_parent() + "/" + stage + "/" + part + "/HI.TAB") == save)
                at.push_back(stage + "/" + part);
    return at;
}

// Every look of the next process after a stop or a failed swap fails in
// turn, once, twice in a row or from there on: the user's folder is never
// removed, and never left out of its place without a word (the start's
// status line, or the import's refusal, names the staging folder, or the
// folder beside the data folder whose listing failed, and the cause); an
// import that says it is done has the save in place, and keeps the earlier
// folder where the look at the place after its swap failed. The next
// start whose looks succeed makes the folder whole, with the save, and
// leaves nothing beside it.
TEST_P(ImportMendLooks, AFailingLookNeverRemovesOrHidesTheEarlierFolder) {
    const int which = std::get<0>(GetParam()), share = std::get<1>(GetParam());
    const LookCase &c = kLookCases[which];
    TestPlace place;
    const char *save = "the user's high scores";
    auto next_with = [&](int first, int count) {
        const std::string data = data_dir();
        return run_bounded([&] {
            std::string only;
            if (c.place_only) {
                g_do2_folder_exchange = refuse_exchange;
                char *real = realpath(data.c_str(), nullptr);
                only = real != nullptr ? real : data;
                std::free(real);
            }
            fail_looks(first, count, only);
            std::string text;
            if (c.next == kImport) {
                ImportResult r = run_import("stop-inst");
                text = std::to_string(r.result) + " " + r.message;
            } else if (c.next == kStartMend) {
                do2_data_repair_at_start();
                text = launcher_status_text(0);
            } else {
                text = do2_data_lock_game(data.c_str()) == 0 ? "started" : "not started";
            }
            return std::to_string(g_look_faults.calls) + "\n" + text;
        });
    };
    int n = 5000 + 1000 * which;
    std::map<std::string, std::string> old_folder;
    // What the stop leaves is made once; every case starts from a copy of it.
    leave(c.left, n++, save, &old_folder);
    const std::string model = std::getenv("HOME");
    auto left_copy = [&] {
        const std::string home = test_dir() + "/left" + std::to_string(n++);
        remove_path(home);
        ASSERT_TRUE(copy_tree(model, home)) << home;
        setenv("HOME", home.c_str(), 1);
    };
    left_copy();
    const BoundedRun clean = next_with(0, 0);
    ASSERT_TRUE(clean.finished) << c.what << "\n" << clean.stderr_text;
    const int looks = std::atoi(clean.text.c_str());
    ASSERT_GT(looks, 2) << c.what;
    // What a whole folder holds after the mend: the staged one where it had
    // passed its tests (or an import ran), else the earlier one.
    const bool to_new = c.left == Left::kMoved || c.next == kImport;
    const std::map<std::string, std::string> whole = tree_snapshot(data_dir());
    EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), save) << c.what;
    if (!to_new) {
        EXPECT_EQ(tree_difference(whole, old_folder), "") << c.what;
    }

    EXPECT_LE((looks + c.shares - 1) / c.shares, kLookMostInAShare)
        << c.what << ": " << looks << " looks to fail in " << c.shares << " shares; give it more";
    for (int first = 1 + share; first <= looks; first += c.shares) {
        for (const int count : {1, 2, looks}) {
            const std::string what = std::string(c.what) + ", looks " + std::to_string(first) + " to " +
                                     std::to_string(first + count - 1) + " of " + std::to_string(looks) + " fail";
            left_copy();
            const std::string data = data_dir();
            const BoundedRun b = next_with(first, count);
            ASSERT_TRUE(b.finished) << what << "\n" << b.stderr_text;
            const std::string text = b.text.substr(b.text.find('\n') + 1);
            const std::vector<std::string> found = saves_found(save);
            ASSERT_FALSE(found.empty()) << what << ": the save is gone\n" << b.stderr_text;
            if (c.next == kImport && text.rfind("0 ", 0) == 0) {
                EXPECT_EQ(read_file(data + "/HI.TAB"), save) << what << "\n" << b.stderr_text;
            }
            // A staging folder goes only once the data folder's place was
            // seen (taken, for a swapped one; not the folder its "data" or
            // "old" is, for any): where that look failed (its stat, its
            // listing's open, or a read of the listing after its first
            // entries, which never tells an empty folder), the staging
            // folder stays, said, with what it holds (the import's own, the
            // earlier folder), and the import's line says what is left over
            // with the look's cause.
            if (c.place_only && text.rfind("0 ", 0) == 0) {
                const std::string head = "; the staging folder ", tail = " is kept for a later look\n";
                int named = 0;
                for (size_t at = b.stderr_text.find(head); at != std::string::npos; at = b.stderr_text.find(head, at + 1)) {
                    const size_t end = b.stderr_text.find(tail, at);
                    if (end == std::string::npos) continue;
                    const std::string root = b.stderr_text.substr(at + head.size(), end - at - head.size());
                    ++named;
                    EXPECT_TRUE(read_file(root + "/old/HI.TAB") == save || read_file(root + "/data/HI.TAB") == save)
                        << what << ": " << root << " went without a look at the place\n" << b.stderr_text;
                }
                EXPECT_GT(named, 0) << what << ": no staging folder kept for the look at the place\n" << b.stderr_text;
                EXPECT_EQ(text.rfind("0 Left over: ", 0), 0u) << what << ": " << text << "\n" << b.stderr_text;
                EXPECT_NE(text.find(": Input/output error; check the disk."), std::string::npos) << what << ": " << text;
            }
            // The user's folder out of its place is said: the staging folder
            // that keeps it, or the folder beside the data folder that could
            // not be listed, with the cause.
            if (read_file(data + "/HI.TAB") != save && c.next != kGameStart) {
                const std::string said = std::string(c.next == kImport ? "-1 " : "") + "Earlier folder kept in ";
                const std::string may = std::string(c.next == kImport ? "-1 " : "") + "Earlier folder may be in ";
                const std::string unlisted = std::string(c.next == kImport ? "-1 " : "") + "Cannot list ";
                // Its own words cut where the line holds a remedy too.
                const std::string cut = std::string(c.next == kImport ? "-1 " : "") + "Earlier folder... ";
                EXPECT_TRUE(text.rfind(said, 0) == 0 || text.rfind(may, 0) == 0 || text.rfind(unlisted, 0) == 0 ||
                            text.rfind(cut, 0) == 0)
                    << what << ": " << text << "\n" << b.stderr_text;
                EXPECT_NE(b.stderr_text.find("Input/output error"), std::string::npos) << what << "\n" << b.stderr_text;
            }
            // An import that refused leaves what the stop left for the start.
            const bool imported = c.next == kImport && text.rfind("0 ", 0) == 0;
            const BoundedRun m = start_mend();
            if (m.text.rfind("To remove ", 0) != 0) {
                EXPECT_EQ(m.text, kNoNote) << what << "\n" << m.stderr_text;
            }
            EXPECT_EQ(tree_difference(tree_snapshot(data), imported || c.left == Left::kMoved ? whole : old_folder), "")
                << what << "\n" << b.stderr_text;
            EXPECT_EQ(beside_less_set_aside(b.stderr_text + m.stderr_text, what), kWithUsers) << what;
            expect_users_folders(data, what);
            if (testing::Test::HasFailure()) return;
        }
    }
}
std::vector<std::tuple<int, int>> look_params() {
    std::vector<std::tuple<int, int>> out;
    for (int which = 0; which < (int)(sizeof kLookCases / sizeof kLookCases[0]); ++which)
        for (int share = 0; share < kLookCases[which].shares; ++share) out.push_back({which, share});
    return out;
}
// A case by what was left, the process after it and its share of the looks:
// BetweenTheRenames_Import_Looks3Every16 fails looks 3, 19, 35 ...
std::string look_name(const testing::TestParamInfo<std::tuple<int, int>> &info) {
    const LookCase &c = kLookCases[std::get<0>(info.param)];
    const char *left = c.left == Left::kMoved        ? "BetweenTheRenames"
                       : c.left == Left::kRefused    ? "SwapNotUndone"
                       : c.left == Left::kSwappedOut ? "NewFolderEmptied"
                                                     : "BeforeTheSwap";
    const char *next = c.next == kImport ? "Import" : c.next == kStartMend ? "StartMend" : "GameStart";
    return std::string(left) + "_" + next + (c.place_only ? "_PlaceLooksOnly" : "") + "_Looks" +
           std::to_string(1 + std::get<1>(info.param)) + "Every" + std::to_string(c.shares);
}
INSTANTIATE_TEST_SUITE_P(Stops, ImportMendLooks, testing::ValuesIn(look_params()), look_name);

// After a swap stopped between its renames, a staging folder whose marker
// the user may not read (mode 000), or a folder beside the data folder that
// the user may enter and write but not list (mode 0300), keeps the earlier
// folder out of its place for every start and import, each saying so with
// the cause; for the marker, standard error also says once a run what lets
// the program go on. Root passes every permission: the runs after the stop
// are made as the user nobody, who then owns the home.
TEST(ImportMend, AStagingFolderOrAFolderBesideThatCannotBeReadKeepsTheEarlierFolderAndSaysSo) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        bool marker;  // else the folder beside the data folder
        mode_t mode;
    } const cases[] = {{"the marker unreadable", true, 0}, {"the folder beside not listed", false, 0300}};
    int n = 650;
    for (const Case &c : cases) {
        std::map<std::string, std::string> old_folder;
        const char *save = "the user's high scores";
        const BoundedRun stop = stopped_import(n++, "moved", false, &old_folder, save);
        ASSERT_EQ(stop.signal, SIGKILL) << c.what;
        const std::vector<std::string> kept = stages_beside();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        const std::string root = data_parent() + "/" + kept[0];
        if (geteuid() == 0) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 '" + std::string(std::getenv("HOME")) + "'").c_str()), 0);
        }
        const std::string closed = c.marker ? root + "/.do2-import" : data_parent();
        ASSERT_EQ(chmod(closed.c_str(), c.mode), 0) << c.what;
        const BoundedRun b = run_as_nobody([&] {
            do2_data_repair_at_start();
            std::string text = launcher_status_text(0);
            for (int i = 0; i < 2; ++i) text += "\n" + run_import("stop-inst").message;
            return text;
        });
        chmod(closed.c_str(), c.marker ? 0644 : 0755);
        if (b.text == NOT_NOBODY) GTEST_SKIP() << "the mend cannot be run as the user nobody here";
        ASSERT_TRUE(b.finished) << c.what << "\n" << b.stderr_text;
        if (c.marker) {
            // Its marker unread, the staging folder may hold the earlier
            // folder: said as that.
            // Its marker unread for want of rights: they mend it.
            const std::string refused =
                earlier_line("Earlier folder may be in ", kept[0], ": Permission denied", "; fix .do2-import");
            EXPECT_EQ(b.text, refused + "\n" + refused + "\n" + refused)
                << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, "cannot look at " + closed + ": Permission denied"), 3) << b.stderr_text;
        } else {
            // The start's line and each import's refusal: the folder (its
            // path cut from the front to fit the status line) and the cause.
            const std::string line = b.text.substr(0, b.text.find('\n'));
            EXPECT_EQ(line.rfind("Cannot list ", 0), 0u) << b.text;
            const std::string tail = "VedAdoror2: Permission denied; give it its rights.";
            EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                << b.text;
            EXPECT_LE(line.size(), (size_t)LAUNCHER_STATUS_COLUMNS) << line;
            EXPECT_EQ(b.text, line + "\n" + line + "\n" + line) << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, "do2: cannot list " + closed + ": Permission denied; a staging folder "
                                                                             "there may hold the earlier folder of "),
                      3)
                << b.stderr_text;
        }
        // The steps in the order they work: the folder at the place out of
        // the way before "old" takes its name.
        EXPECT_EQ(count_of(b.stderr_text, "do2: to go on, make " + root +
                                              " and what it holds readable again; the next start then looks at it "
                                              "again; or, where " +
                                              root + "/old holds your files, first move " + data_dir() +
                                              " out of the way, then move " + root + "/old to " + data_dir() + "\n"),
                  c.marker ? 1 : 0)
            << c.what << "\n" << b.stderr_text;
        EXPECT_EQ(count_of(b.stderr_text, "do2: to go on, give " + data_parent() +
                                              " and the folders on the way to it their rights; the next start then "
                                              "lists it again\n"),
                  c.marker ? 0 : 1)
            << c.what << "\n" << b.stderr_text;
        EXPECT_EQ(stages_beside(), kept) << c.what;
        EXPECT_EQ(read_file(root + "/old/HI.TAB"), save) << c.what;
        EXPECT_FALSE(path_exists(data_dir())) << c.what;
    }
}

// A staging folder that an undoing of a swap by two renames left, with its
// record and marker, the earlier folder ("old", holding the user's save)
// and the undo mark naming the folder at `refused` by its inode; and where
// refused is "<stage>/refused", that folder.
const char kStageMarker[] = "Jex Mivane II import staging folder; removed when the import ends\n";
const char kUndoMark[] = "Jex Mivane II import: the staged folder was refused and the earlier folder goes back; "
                         "the refused folder is inode ";
void leave_undoing(const std::string &stage, const std::string &refused) {
    ASSERT_TRUE(make_dir(stage) && chmod(stage.c_str(), 0700) == 0);
    ASSERT_EQ(do2_stage_origin_write(stage.c_str()), 0);
    ASSERT_TRUE(write_file(stage + "/.do2-import", kStageMarker));
    ASSERT_TRUE(write_file(stage + "/old/HI.TAB", "the user's save"));
    if (refused == stage + "/refused") {
        ASSERT_TRUE(write_file(refused + "/HI.TAB", "refused"));
    }
    struct stat st;
    ASSERT_EQ(lstat(refused.c_str(), &st), 0);
    ASSERT_TRUE(write_file(stage + "/.do2-undo", kUndoMark + std::to_string((unsigned long long)st.st_ino) + "\n"));
}

// Without the lock (game.lock a folder), a start and an import only look,
// moving nothing; beside a staging folder whose look keeps it (one of this
// system's whose state a failing look cannot tell, the data folder
// standing; an undoing one with another folder at the place; one whose
// refused folder is in the place or out of it) the start says it and the
// import does not go on: the earlier folder may be in it.
TEST(ImportMend, WithoutTheLockAStageTheLookKeepsHoldsTheImportUp) {
    TestPlace place;
    enum Shape { kUnread, kTaken, kRefusedInPlace, kRefusedOut };
    const struct {
        const char *what;
        Shape shape;
    } cases[] = {
        {"a stage whose look inside fails, the data folder standing", kUnread},
        {"an undoing stage, another folder in the place", kTaken},
        {"an undoing stage, its refused folder in the place", kRefusedInPlace},
        {"an undoing stage, its refused folder out of the place", kRefusedOut},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_home("lockless-look" + std::to_string(n++));
        const std::string data = data_dir(), stage = data + ".import-Ab12Cd";
        ASSERT_TRUE(make_dir(data_parent() + "/game.lock"));
        if (c.shape == kUnread) {
            ASSERT_TRUE(write_file(data + "/HI.TAB", "the user's"));
            ASSERT_TRUE(make_dir(stage) && chmod(stage.c_str(), 0700) == 0);
            ASSERT_EQ(do2_stage_origin_write(stage.c_str()), 0);
            ASSERT_TRUE(write_file(stage + "/.do2-import", kStageMarker));
            ASSERT_TRUE(write_file(stage + "/data/HI.TAB", "staged"));
            ASSERT_TRUE(write_file(stage + "/old/HI.TAB", "the user's save"));
        } else {
            const bool in_place = c.shape == kRefusedInPlace;
            ASSERT_TRUE(write_file(data + "/HI.TAB", in_place ? "refused" : "another"));
            if (c.shape == kRefusedOut) remove_path(data);
            ASSERT_NO_FATAL_FAILURE(leave_undoing(stage, in_place ? data : stage + "/refused"));
        }
        write_installed("lockless-inst", game_files('I'), "DO2 I\n");
        const std::map<std::string, std::string> before = tree_snapshot(data_parent());
        const BoundedRun start = run_bounded([&] {
            if (c.shape == kUnread) {
                static std::string s_unseen;
                s_unseen = stage + "/old";
                g_do2_path_look = [](const char *path, struct stat *st) {
                    if (s_unseen == path) {
                        errno = EIO;
                        return -1;
                    }
                    return lstat(path, st);
                };
            }
            do2_data_repair_at_start();
            const char *note = do2_data_note();
            const ImportResult r = run_import("lockless-inst");
            return std::string(note != nullptr ? note : "") + "\n" + std::to_string(r.result);
        });
        ASSERT_TRUE(start.finished) << start.stderr_text;
        const std::string note = start.text.substr(0, start.text.find('\n'));
        // The staging folder named by its six letters at least.
        EXPECT_NE(note.find("Ab12Cd"), std::string::npos) << start.text << "\n" << start.stderr_text;
        EXPECT_EQ(start.text.substr(start.text.find('\n') + 1), "-1") << start.stderr_text;
        EXPECT_EQ(tree_difference(tree_snapshot(data_parent()), before), "") << start.stderr_text;
    }
}

// An import that holds the lock, beside an undoing stage whose refused
// import stands at the data folder's place: where a look that the undo's
// finish makes fails once (at the stage, the place, a part of the stage,
// its "old"), after the looks before it passed, the stage is kept as one
// that may hold the earlier folder, and the import does not go on; the
// next start ends the undoing.
TEST(ImportMend, AnImportDoesNotGoOverAnUndoingWhoseFinishCannotLook) {
    TestPlace place;
    const struct {
        const char *what;
        const char *path;  // below the staging folder ("" itself), or the data folder's place (null)
        int nth;           // the look at that path that fails, counted from the import's first
    } cases[] = {
        {"the staging folder", "", 2},
        {"the data folder's place", nullptr, 2},
        {"the stage's refused", "/refused", 2},
        {"the stage's old", "/old", 3},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_home("undo-unlooked" + std::to_string(n++));
        const std::string data = data_dir(), stage = data + ".import-Ab12Cd";
        ASSERT_TRUE(write_file(data + "/HI.TAB", "refused"));
        ASSERT_NO_FATAL_FAILURE(leave_undoing(stage, data));
        write_installed("unlooked-inst", game_files('I'), "DO2 I\n");
        const std::map<std::string, std::string> stage_before = tree_snapshot(stage);
        char *real = realpath(data_parent().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        const std::string beside = real;
        std::free(real);
        const std::string failing = c.path == nullptr ? beside + "/game" : beside + "/game.import-Ab12Cd" + c.path;
        const BoundedRun b = run_bounded([&] {
            fail_looks(c.nth, 1, failing);
            const ImportResult r = run_import("unlooked-inst");
            return std::to_string(r.result) + " " + r.message;
        });
        ASSERT_TRUE(b.finished) << b.stderr_text;
        EXPECT_EQ(b.text.rfind("-1 Earlier folder may be in ", 0), 0u) << b.text << "\n" << b.stderr_text;
        EXPECT_NE(b.text.find("Ab12Cd: Input/output error"), std::string::npos) << b.text << "\n" << b.stderr_text;
        EXPECT_NE(b.stderr_text.find("do2: cannot look at " + failing + ": Input/output error"), std::string::npos)
            << b.stderr_text;
        EXPECT_EQ(read_file(data + "/HI.TAB"), "refused") << b.stderr_text;
        EXPECT_EQ(tree_difference(tree_snapshot(stage), stage_before), "") << b.stderr_text;
        // The next start, its looks sound, ends the undoing.
        const BoundedRun m = start_mend();
        EXPECT_EQ(read_file(data + "/HI.TAB"), "the user's save") << m.stderr_text;
        EXPECT_FALSE(path_exists(stage)) << m.stderr_text;
    }
}

// A data folder reached through a link that is turned to another folder
// while an import starts (after it took the lock beside the first): the
// import stops, saying so, and neither folder is touched, also the other
// one that a game runs from.
TEST(ImportMend, ALinkTurnedToAnotherFolderWhileAnImportStartsStopsIt) {
    TestPlace place;
    fresh_home("turned");
    const std::string top = test_dir() + "/turned-top";
    remove_path(top);
    ASSERT_TRUE(write_file(top + "/a/game/MINE.DAT", "the first folder"));
    ASSERT_TRUE(write_file(top + "/b/game/HI.TAB", "the other folder's scores"));
    const std::string data = data_dir();
    ASSERT_TRUE(make_dir(data.substr(0, data.rfind('/'))));
    ASSERT_EQ(symlink((top + "/a/game").c_str(), data.c_str()), 0);
    write_installed("turn-inst", game_files('I'), "DO2 I\n");
    const std::map<std::string, std::string> a_before = tree_snapshot(top + "/a/game"),
                                             b_before = tree_snapshot(top + "/b/game");
    // The other folder's game holds its lock shared, as a running game does.
    const int game = platform_lock_open((top + "/b/game.lock").c_str());
    ASSERT_GE(game, 0);
    ASSERT_EQ(platform_lock_try(game, 0), 0);
    static std::string s_beside, s_link, s_other;
    char *real = realpath((top + "/a").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    s_beside = real;
    std::free(real);
    s_link = data;
    s_other = top + "/b/game";
    const BoundedRun b = run_bounded([&] {
        // The first listing beside the data folder comes with the lock held.
        g_platform_folder_open = [](const char *path) {
            if (s_beside == path && !s_link.empty()) {
                unlink(s_link.c_str());
                if (symlink(s_other.c_str(), s_link.c_str()) != 0) std::perror("symlink");
                s_link.clear();
            }
            return opendir(path);
        };
        const ImportResult r = run_import("turn-inst");
        return std::to_string(r.result) + " " + r.message;
    });
    platform_lock_close(game);
    ASSERT_TRUE(b.finished) << b.stderr_text;
    EXPECT_EQ(b.text, "-1 The data folder changed while the import started; nothing was imported.") << b.stderr_text;
    EXPECT_NE(b.stderr_text.find("do2: " + data + " led to "), std::string::npos) << b.stderr_text;
    EXPECT_EQ(tree_difference(tree_snapshot(top + "/b/game"), b_before), "") << b.stderr_text;
    EXPECT_EQ(tree_difference(tree_snapshot(top + "/a/game"), a_before), "") << b.stderr_text;
    EXPECT_EQ(names_in(top + "/b"), kDataAndLock);  // no staging folder left beside either
    EXPECT_EQ(names_in(top + "/a"), kDataAndLock);
}

// ---- What one import may write ----

// An archive of twelve imploded entries of 64 MiB - 1 each (5 MB on disk,
// 768 MiB unpacked), in place of 1.ZZZ: refused before anything of it is
// written, naming the archive and the bound once on standard error; the
// earlier installation stays and no staging folder is left. Run under a 1 MiB
// file-size limit, so that an import that wrote the entries would fail at the
// first.
TEST(ImportBound, AnArchiveClaimingMoreThanTheBoundWritesNothing) {
    TestPlace place;
    const uint32_t size = (64u << 20) - 1;
    const std::vector<uint8_t> packed = zip_fixture_implode_zeros(size);
    const uint32_t crc = 0x5951B59Fu;  // of 64 MiB - 1 zero bytes, by zlib's crc32; unzip checks it below
    std::vector<ZipFixtureEntry> entries;
    for (int i = 0; i < 12; ++i) {
        ZipFixtureEntry e{"ZERO" + std::to_string(i) + ".DAT", {}, 6, false, false, 0};
        e.packed = &packed;
        e.size = size;
        e.crc = crc;
        entries.push_back(e);
    }
    std::map<std::string, std::string> before;
    earlier_installation(0, &before);
    write_installer("set", "", true);
    ASSERT_TRUE(zip_fixture_write("set/1.ZZZ", zip_fixture_archive(entries)));
    ASSERT_LT(read_file("set/1.ZZZ").size(), 8u << 20);
    // The entries share their bytes: unzip's test of one judges them all.
    EXPECT_EQ(std::system("unzip -tqq set/1.ZZZ ZERO0.DAT >/dev/null 2>&1"), 0) << "unzip finds the archive damaged";
    std::string err;
    ImportResult r = run_import_bounded("set", 1 << 20, &err);
    EXPECT_EQ(r.message, "Could not unpack 1.ZZZ: 1.ZZZ would take the import over 512 MiB");
    expect_left_alone(r, before, "twelve entries of 64 MiB");
    EXPECT_EQ(count_of(err, "do2: could not unpack set/1.ZZZ: 1.ZZZ would take the import over 512 MiB\n"), 1) << err;
    EXPECT_EQ(count_of(err, " would take the import over "), 1) << err;
}

// An installed folder, or an earlier data folder, whose files add up to more
// than the bound (sparse files of 60 MiB: no disk used) is refused before
// its first file is copied.
TEST(ImportBound, FoldersHoldingMoreThanTheBoundCopyNothing) {
    TestPlace place;
    struct Case {
        const char *what;
        bool in_data_folder;  // else in the installed folder
        const char *message;
    } const cases[] = {
        {"installed folder", false, "Cannot import inst1: the import would write over 512 MiB."},
        {"earlier data folder", true, "Cannot import into game: the import would write over 512 MiB."},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(n, &before);
        const std::string inst = "inst" + std::to_string(++n);
        write_installed(inst, game_files('A'), "DO2 A\n");
        const std::string where = c.in_data_folder ? data_dir() : inst;
        for (int i = 0; i < 9; ++i) {
            const std::string big = where + "/BIG" + std::to_string(i) + ".DAT";
            ASSERT_TRUE(write_file(big, ""));
            ASSERT_EQ(truncate(big.c_str(), 60LL << 20), 0);
        }
        if (c.in_data_folder) before = tree_snapshot(data_dir());
        std::string err;
        ImportResult r = run_import_bounded(inst, 1 << 20, &err);
        EXPECT_EQ(r.message, c.message) << c.what << "\n" << err;
        expect_left_alone(r, before, c.what);
        EXPECT_NE(err.find(" would take the import over 512 MiB"), std::string::npos) << c.what << ": " << err;
    }
}

// The regular files below a data folder: for a first import, every entry
// the write bound counts.
size_t files_in(const std::string &data) {
    size_t n = 0;
    for (const auto &e : tree_snapshot(data)) n += e.first.back() != '/';
    return n;
}

// Writes count one-byte files EXTRA0.DAT... into folder.
void write_extras(const std::string &folder, long long count) {
    for (long long i = 0; i < count; ++i) ASSERT_TRUE(write_file(folder + "/X" + std::to_string(i) + ".DAT", "x"));
}

// More entries than the bound, each of one byte, in the installed folder, in
// the earlier data folder (which a re-import copies first: it refuses rather
// than drop the user's files) or in an archive: refused before the first of
// them is written, naming the source and the bound; the earlier
// installation stays and no staging folder is left. Under a 1 MiB file-size
// limit and so many one-byte files that no byte bound is near.
TEST(ImportBound, MoreEntriesThanTheBoundAreRefusedBeforeAnyIsWritten) {
    TestPlace place;
    struct Case {
        const char *what;
        int where;  // 0 the installed folder, 1 the earlier data folder, 2 1.ZZZ
        const char *message;
        const char *on_stderr;
    } const cases[] = {
        {"installed folder", 0, "Cannot import inst1: the import would write over 4096 files.",
         "do2: the files of inst1 would take the import over 4096 files"},
        {"earlier data folder", 1, "Cannot import into game: the import would write over 4096 files.",
         " would take the import over 4096 files"},
        {"archive", 2, "Could not unpack 1.ZZZ: 1.ZZZ would take the import over 4096 files",
         "do2: could not unpack inst3/1.ZZZ: 1.ZZZ would take the import over 4096 files\n"},
    };
    ASSERT_EQ(DO2_IMPORT_ENTRY_MAX, 4096);
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(n, &before);
        const std::string inst = "inst" + std::to_string(++n);
        if (c.where == 2) {
            write_installer(inst, "", true);
            std::vector<ZipFixtureEntry> entries;
            for (long long i = 0; i <= DO2_IMPORT_ENTRY_MAX; ++i)
                entries.push_back({"E" + std::to_string(i) + ".DAT", {'x'}, 0, false, false, 0});
            ASSERT_TRUE(zip_fixture_write(inst + "/1.ZZZ", zip_fixture_archive(entries)));
        } else {
            write_installed(inst, game_files('A'), "DO2 A\n");
            write_extras(c.where == 1 ? data_dir() : inst, DO2_IMPORT_ENTRY_MAX + 1);
            if (c.where == 1) before = tree_snapshot(data_dir());
        }
        std::string err;
        ImportResult r = run_import_bounded(inst, 1 << 20, &err);
        EXPECT_EQ(r.message, c.message) << c.what << "\n" << err;
        expect_left_alone(r, before, c.what);
        EXPECT_NE(err.find(c.on_stderr), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(count_of(err, " would take the import over "), 1) << c.what << ": " << err;
    }
}

// A first import that writes exactly the bound's number of entries is ready;
// one more file in the installed folder and the import is refused at the
// write past the bound, leaving nothing ready and nothing beside.
TEST(ImportBound, AnImportOfExactlyTheBoundsEntriesIsReadyAndOneMoreIsRefused) {
    TestPlace place;
    fresh_home("counted");
    write_installed("plain", game_files('A'), "DO2 A\n");
    ASSERT_EQ(run_import("plain").result, 0);
    const long long plain = (long long)files_in(data_dir());
    for (long long extra : {DO2_IMPORT_ENTRY_MAX - plain, DO2_IMPORT_ENTRY_MAX - plain + 1}) {
        const bool fits = plain + extra <= DO2_IMPORT_ENTRY_MAX;
        fresh_home(fits ? "at" : "past");
        write_installed("inst", game_files('A'), "DO2 A\n");
        write_extras("inst", extra);
        std::string err;
        ImportResult r = run_import_bounded("inst", 1 << 20, &err);
        if (fits) {
            EXPECT_EQ(r.result, 0) << r.message << "\n" << err;
            EXPECT_EQ((long long)files_in(data_dir()), DO2_IMPORT_ENTRY_MAX);
        } else {
            EXPECT_EQ(r.result, -1);
            const std::string cause = ": the import would write over 4096 files.";
            EXPECT_EQ(r.message.substr(r.message.size() - std::min(r.message.size(), cause.size())), cause) << r.message;
            EXPECT_EQ(r.game_dir, "previous");
            EXPECT_EQ(do2_data_ready(data_dir().c_str()), 0);
        }
        // Refused, the first import leaves nothing of its own.
        EXPECT_EQ(beside_data(), fits ? kDataAndLock : std::set<std::string>{}) << extra;
    }
}

// ---- Archives cut short ----

// The offset of the central directory, from the archive's end record.
size_t central_directory_offset(const std::string &zip) {
    const size_t end = zip.rfind(std::string("PK\5\6", 4));
    if (end == std::string::npos || end + 20 > zip.size()) return 0;
    const unsigned char *p = (const unsigned char *)zip.data() + end + 16;
    return (size_t)p[0] | (size_t)p[1] << 8 | (size_t)p[2] << 16 | (size_t)p[3] << 24;
}

// Sets the signature of the archive's last local record to "PK", a, b.
void damage_last_signature(const std::string &path, char a, char b) {
    std::string zip = read_file(path);
    ASSERT_EQ(stored_entries(zip).back().name, "ST62.EXE");
    size_t at = 0;
    for (size_t pos = 0; pos + 30 <= zip.size() && le32(zip, pos) == 0x04034B50;) {
        at = pos;
        pos += 30 + (le32(zip, pos + 26) & 0xFFFF) + (le32(zip, pos + 28) & 0xFFFF) + le32(zip, pos + 18);
    }
    ASSERT_EQ(zip.compare(at, 4, std::string("PK\3\4", 4)), 0);
    zip[at + 2] = a;
    zip[at + 3] = b;
    ASSERT_TRUE(write_file(path, zip));
}

// 6.ZZZ cut where its central directory begins (unzip refuses it), or with
// its first entry's header claiming no data while the data follow: the
// archive is damaged, the import fails as for a damaged entry and leaves
// the earlier installation; the whole archive imports.
TEST(ImportInstaller, AnArchiveCutShortIsDamaged) {
    TestPlace place;
    struct Case {
        const char *what;
        void (*spoil)(const std::string &archive);
        const char *message;  // null: imports
    } const cases[] = {
        {"whole", [](const std::string &) {}, nullptr},
        {"cut at an entry's end",
         [](const std::string &a) {
             const std::string zip = read_file(a);
             const size_t cut = central_directory_offset(zip);
             ASSERT_GT(cut, 0u);
             ASSERT_TRUE(write_file(a, zip.substr(0, cut)));
             EXPECT_NE(std::system(("unzip -tqq '" + a + "' >/dev/null 2>&1").c_str()), 0) << "unzip takes it";
         },
         "Could not unpack 6.ZZZ: 6.ZZZ is cut short or damaged"},
        {"header without sizes, data following",
         [](const std::string &a) {
             std::string zip = read_file(a);
             zip.replace(14, 12, std::string(12, '\0'));  // CRC-32 and both sizes of the first entry
             ASSERT_TRUE(write_file(a, zip));
         },
         "Could not unpack 6.ZZZ: 6.ZZZ is cut short or damaged"},
        // The last entry's local signature damaged into the directory's or
        // the end record's: the walk ends before it, and the directory,
        // which lists it, tells.
        {"the last local signature damaged into the directory's",
         [](const std::string &a) { damage_last_signature(a, 1, 2); },
         "Could not unpack 6.ZZZ: damaged entry ST62.EXE in 6.ZZZ"},
        {"the last local signature damaged into the end record's",
         [](const std::string &a) { damage_last_signature(a, 5, 6); },
         "Could not unpack 6.ZZZ: damaged entry ST62.EXE in 6.ZZZ"},
        {"an entry the directory does not list",
         [](const std::string &a) {
             std::string zip = read_file(a);
             const size_t at = central_directory_offset(zip);
             ASSERT_GT(at, 0u);
             const std::vector<uint8_t> one = zip_fixture_archive({{"EXTRA.DAT", {'x'}, 0, false, false, 0}});
             const std::string record(one.begin(), one.begin() + 30 + 9 + 1);
             zip.insert(at, record);
             const size_t end = zip.size() - 22;
             const uint32_t moved = (uint32_t)(at + record.size());
             for (int i = 0; i < 4; ++i) zip[end + 16 + i] = (char)(moved >> (8 * i));
             ASSERT_TRUE(write_file(a, zip));
         },
         "Could not unpack 6.ZZZ: EXTRA.DAT in 6.ZZZ is not in its directory"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(n, &before);
        const std::string dir = "set" + std::to_string(n++);
        write_installer(dir, "A", false);
        ASSERT_EQ(std::system(("unzip -tqq '" + dir + "/6.ZZZ' >/dev/null 2>&1").c_str()), 0);
        c.spoil(dir + "/6.ZZZ");
        ImportResult r = run_import(dir);
        if (c.message == nullptr) {
            EXPECT_EQ(r.result, 0) << c.what << ": " << r.message;
            continue;
        }
        EXPECT_EQ(r.message, c.message) << c.what;
        expect_left_alone(r, before, c.what);
    }
}

// Renames every file of the set's folder as spell spells it.
void respell_set(const std::string &dir, std::string (*spell)(std::string)) {
    for (const std::string &name : names_in(dir)) {
        const std::string to = spell(name);
        if (to != name) {
            ASSERT_EQ(rename((dir + "/" + name).c_str(), (dir + "/" + to).c_str()), 0) << name;
        }
    }
}

std::string lower_archives(std::string s) { return s.size() > 4 && s.compare(s.size() - 4, 4, ".ZZZ") == 0 ? lower(s) : s; }
std::string lower_loose(std::string s) { return s == "JEX2.FON" || s == "JM.REF" || s == "INSTALL.EXE" ? lower(s) : s; }

// A set copied from a medium that lower-cases names, or respelt in mixed
// case, is the same set to DOS: its archives and its loose files are found
// without regard to case and it imports as the upper-case set does.
TEST(ImportInstaller, ASetCopiedInLowerOrMixedCaseImports) {
    TestPlace place;
    struct Case {
        const char *what;
        std::string (*spell)(std::string);
    } const cases[] = {
        {"every name in lower case", lower},
        {"every name in mixed case", every_other_lower},
        {"the archives in lower case", lower_archives},
        {"the font, the settings and the installer in lower case", lower_loose},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> before;
        earlier_installation(100 + n, &before);
        const std::string dir = "spelt" + std::to_string(n++);
        write_installer(dir, "AI", false);
        respell_set(dir, c.spell);
        ImportResult r = run_import(dir);
        EXPECT_EQ(r.message, "Game imported - ready for launch.");
        if (r.result != 0) continue;
        const std::string data = data_dir();
        for (const auto &f : game_files('A')) EXPECT_EQ(read_file(data + "/" + f.first), f.second) << f.first;
        for (const std::string &p : program_names()) EXPECT_EQ(read_file(data + "/unpacked/" + p), tiny_mz(p)) << p;
        expect_pack(data, 'A', 'A');
        expect_pack(data, 'I', 'I');
        for (const std::string &name : names_in(data))
            if (!path_is_dir(data + "/" + name)) {
                EXPECT_EQ(name, upper(name));
            }
    }
}

// The set's folder that cannot be listed (EIO): a set spelt in lower or
// mixed case is then not found under its own spelling, which tells nothing
// of the files; the import is refused with the cause, naming the folder
// whose listing failed (an installed game, which holds no archive, the
// same), never said ready without a pack, and the earlier folder stays as
// it was.
const char *g_unlisted;
DIR *open_unless_unlisted(const char *path) {
    if (g_unlisted && std::strcmp(path, g_unlisted) == 0) {
        errno = EIO;
        return nullptr;
    }
    return opendir(path);
}

TEST(ImportInstaller, ASetWhoseFolderCannotBeListedIsRefusedWithTheCause) {
    TestPlace place;
    struct Case {
        const char *what;
        std::string (*spell)(std::string);  // null: an installed game, which holds no archive
        const char *message;                // the folder whose listing failed
    } const cases[] = {
        {"every name in lower case", lower, "Cannot read unlisted0: Input/output error."},
        {"every name in mixed case", every_other_lower, "Cannot read unlisted1: Input/output error."},
        {"a pack archive in mixed case", [](std::string n) { return n == "I.ZZZ" ? std::string("I.zzz") : n; },
         "Cannot read unlisted2: Input/output error."},
        {"an installed game", nullptr, "Cannot read unlisted3: Input/output error."},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> before;
        earlier_installation(150 + n, &before);
        const std::string dir = "unlisted" + std::to_string(n++);
        if (c.spell != nullptr) {
            write_installer(dir, "AI", false);
            respell_set(dir, c.spell);
        } else {
            write_installed(dir, game_files('I'), "DO2 I\n");
        }
        const std::string source = test_dir() + "/" + dir;
        g_unlisted = source.c_str();
        g_platform_folder_open = open_unless_unlisted;
        testing::internal::CaptureStderr();
        ImportResult r = run_import(source);
        const std::string said = testing::internal::GetCapturedStderr();
        g_platform_folder_open = opendir;
        g_unlisted = nullptr;
        EXPECT_EQ(r.message, c.message);
        EXPECT_NE(said.find("do2: cannot read " + source + ": Input/output error\n"), std::string::npos) << said;
        expect_left_alone(r, before, c.what);
    }
}

// Every line of a set spelt in lower case names the file as it is spelt in
// the set's folder; a file that is not there by the set's own name.
TEST(ImportInstaller, LinesOfASetInLowerCaseNameItsFilesAsSpelt) {
    TestPlace place;
    const InstallerFailure cases[] = {
        {"archive 3 empty", [](const std::string &d) { truncate_file(d + "/3.zzz", 0); },
         "Could not unpack 3.zzz: cannot read 3.zzz: the file is empty"},
        {"archive 6 cut where its directory begins",
         [](const std::string &d) {
             const std::string zip = read_file(d + "/6.zzz");
             ASSERT_TRUE(write_file(d + "/6.zzz", zip.substr(0, central_directory_offset(zip))));
         },
         "Could not unpack 6.zzz: 6.zzz is cut short or damaged"},
        {"archive 5 missing", [](const std::string &d) { unlink((d + "/5.zzz").c_str()); },
         "Could not unpack 5.ZZZ: missing"},
        {"pack archive a link that names nothing", [](const std::string &d) { link_to("gone.zzz", d + "/i.zzz"); },
         "Could not unpack i.zzz: it is a link to a file that is not there"},
        {"settings missing", [](const std::string &d) { unlink((d + "/jm.ref").c_str()); },
         "Missing JM.REF in the game folder."},
        {"font a folder",
         [](const std::string &d) {
             unlink((d + "/jex2.fon").c_str());
             make_dir(d + "/jex2.fon");
         },
         "Cannot read jex2.fon: Is a directory."},
    };
    int n = 0;
    for (const InstallerFailure &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(200 + n, &before);
        const std::string dir = "lowset" + std::to_string(n++);
        write_installer(dir, "AI", false);
        respell_set(dir, lower);
        c.spoil(dir);
        ImportResult r = run_import(dir);
        EXPECT_EQ(r.message, c.message) << c.what;
        expect_left_alone(r, before, c.what);
    }
}

// A file the new source lacks is missing, as in an import into an empty
// data folder: the earlier folder's copy never passes for the new source's.
// Refused, the import leaves the earlier folder as it was.
TEST(Import, AFileTheSourceLacksIsNeverTakenFromTheEarlierFolder) {
    TestPlace place;
    struct Case {
        const char *what;
        bool installer;
        const char *archive;  // the installer set's archive that holds the file
        const char *file;
        const char *message;
    } const cases[] = {
        {"a set without a program", true, "3.ZZZ", "VIS2.EXE", "Missing VIS2.EXE."},
        {"a set without the shared data", true, "3.ZZZ", "JEX2.DAT", "Import incomplete: JEX2.DAT is missing."},
        {"a set without the dispatcher", true, "1.ZZZ", "DO2.EXE", "Import incomplete: DO2.EXE is missing."},
        {"an installed folder without a program", false, nullptr, "VIS2.EXE", "Missing VIS2.EXE."},
    };
    int n = 0;
    for (const Case &c : cases) {
        for (bool earlier : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (earlier ? ", over an earlier folder" : ", into an empty one"));
            std::map<std::string, std::string> before;
            if (earlier) {
                earlier_installation(300 + n, &before);
            } else {
                fresh_home("lacking" + std::to_string(n));
            }
            const std::string dir = "lacking-src" + std::to_string(n++);
            if (c.installer) {
                write_installer(dir, "A", false);
                const std::string file = c.file;
                rewrite_archive(dir + "/" + c.archive, [&](std::vector<ZipFixtureEntry> &e) {
                    const size_t was = e.size();
                    for (size_t i = 0; i < e.size(); ++i)
                        if (e[i].name == file) e.erase(e.begin() + (long)i);
                    ASSERT_EQ(e.size(), was - 1) << file;
                });
            } else {
                auto files = game_files('A');
                files.erase(c.file);
                write_installed(dir, files, "DO2 A\n");
            }
            ImportResult r = run_import(dir);
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.message, c.message);
            if (earlier) {
                expect_left_alone(r, before, c.what);
            }
        }
    }
}

// A song the installed folder lacks is not in its pack: the earlier
// folder's copy of it, a song of another sound device, never lands there.
// So when the earlier folder's pack has the same letter: the pack holds
// the new source's songs alone. A set whose pack archive lacks the song is
// refused.
TEST(ImportInstalled, ASongTheSourceLacksIsNotLeftFromTheEarlierPackOfItsLetter) {
    TestPlace place;
    for (const bool installer : {false, true}) {
        SCOPED_TRACE(installer ? "an installer set" : "an installed folder");
        fresh_home(installer ? "same-set" : "same-inst");
        const std::string earlier = installer ? "full-set" : "full-inst";
        if (installer)
            write_installer(earlier, "AI", false);
        else
            write_installed(earlier, game_files('I'), "DO2 I\n");
        const ImportResult first = run_import(earlier);
        ASSERT_EQ(first.result, 0) << first.message;
        const std::string data = data_dir();
        ASSERT_TRUE(path_exists(data + "/packs/I/TALK.DAT"));
        const std::string lacking = installer ? "talkless-set" : "talkless-inst";
        if (installer) {
            write_installer(lacking, "AI", false);
            std::vector<std::string> songs;
            for (const char *s : g_do2_songs)
                if (std::string(s) != "TALK.DAT") songs.push_back(s);
            const std::string archive = test_dir() + "/" + lacking + "/I.ZZZ";
            ASSERT_EQ(std::remove(archive.c_str()), 0);  // zip adds to an archive that is there
            ASSERT_TRUE(zip_stored(lacking + "-files-I", archive, songs, 9));
        } else {
            auto files = game_files('I');
            files.erase("TALK.DAT");
            write_installed(lacking, files, "DO2 I\n");
        }
        const auto before = tree_snapshot(data);
        const ImportResult r = run_import(lacking);
        if (installer) {
            // A pack archive without a song is refused whole: the earlier
            // folder stays as it was.
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.message, "Could not unpack I.ZZZ: it holds no TALK.DAT");
            EXPECT_EQ(tree_difference(tree_snapshot(data), before), "");
            continue;
        }
        ASSERT_EQ(r.result, 0) << r.message;
        for (const char *s : g_do2_songs)
            if (std::string(s) != "TALK.DAT") { EXPECT_EQ(read_file(data + "/packs/I/" + s), song(s, 'I')) << s; }
        EXPECT_FALSE(path_exists(data + "/packs/I/TALK.DAT")) << read_file(data + "/packs/I/TALK.DAT");
    }
}

TEST(ImportInstalled, ASongTheFolderLacksIsNotTakenFromTheEarlierFolderIntoThePack) {
    TestPlace place;
    std::map<std::string, std::string> before;
    earlier_installation(400, &before);  // the songs of M
    auto files = game_files('I');
    files.erase("TALK.DAT");
    write_installed("talkless", files, "DO2 I\n");
    ImportResult r = run_import("talkless");
    ASSERT_EQ(r.result, 0) << r.message;
    const std::string data = data_dir();
    for (const char *s : g_do2_songs) {
        if (std::string(s) == "TALK.DAT") continue;
        EXPECT_EQ(read_file(data + "/packs/I/" + s), song(s, 'I')) << s;
    }
    EXPECT_FALSE(path_exists(data + "/packs/I/TALK.DAT")) << read_file(data + "/packs/I/TALK.DAT");
    EXPECT_FALSE(path_exists(data + "/TALK.DAT")) << read_file(data + "/TALK.DAT");
    EXPECT_EQ(read_file(data + "/packs/M/TALK.DAT"), song("TALK.DAT", 'M'));  // the earlier pack stays
}

// One name in two archives of a set: the later archive's copy takes the
// file, as the archives are unpacked in turn, and standard error names both
// archives as they are spelt; so for a loose file of the set that an
// archive holds too.
TEST(ImportInstaller, ANameInTwoArchivesTakesTheLaterCopyAndSaysSo) {
    TestPlace place;
    struct Case {
        const char *what;
        const char *archive;  // gets a copy of file, with other bytes
        const char *file;
        std::string (*spell)(std::string);
        const char *line;  // on standard error; null: no such line
    } const cases[] = {
        {"a program in 2.ZZZ and 4.ZZZ", "4.ZZZ", "PWD.EXE", same_spelling,
         "do2: PWD.EXE is in both 2.ZZZ and 4.ZZZ; the copy from 4.ZZZ is imported\n"},
        {"the same, the set in lower case", "4.ZZZ", "PWD.EXE", lower,
         "do2: PWD.EXE is in both 2.zzz and 4.zzz; the copy from 4.zzz is imported\n"},
        {"the font in an archive and loose", "5.ZZZ", "JEX2.FON", lower_loose,
         "do2: JEX2.FON is in both 5.ZZZ and the set's own jex2.fon; the set's own file is imported\n"},
        {"every name once", nullptr, nullptr, same_spelling, nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_home("twice" + std::to_string(n));
        const std::string dir = "twice-set" + std::to_string(n++);
        write_installer(dir, "A", false);
        const std::string other = "another copy";
        if (c.archive != nullptr) {
            const std::string file = c.file;
            const std::string bytes = file == "JEX2.FON" ? other : tiny_mz("PWD2");
            rewrite_archive(dir + "/" + c.archive, [&](std::vector<ZipFixtureEntry> &e) {
                e.push_back({file, std::vector<uint8_t>(bytes.begin(), bytes.end()), 0, false, false, 0});
            });
        }
        respell_set(dir, c.spell);
        std::string err;
        ImportResult r = run_import_bounded(dir, 8 << 20, &err);
        ASSERT_EQ(r.result, 0) << r.message;
        const std::string data = data_dir();
        if (c.line == nullptr) {
            EXPECT_EQ(err.find("is in both"), std::string::npos) << err;
            continue;
        }
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(count_of(err, "is in both"), 1) << err;
        if (std::string(c.file) == "JEX2.FON") {
            EXPECT_EQ(read_file(data + "/JEX2.FON"), game_files('A')["JEX2.FON"]);
        } else {
            EXPECT_EQ(read_file(data + "/PWD.EXE"), tiny_mz("PWD2"));
            EXPECT_EQ(read_file(data + "/unpacked/PWD.EXE"), tiny_mz("PWD2"));
        }
    }
}

// Listings given in byte order of their names, or in its reverse: a choice
// that hangs on the listing's order shows in one of the two. Each listing's
// names are read whole at its open; a rewind (which the listing's own
// position tells, as telldir gives 0 at its start) starts them again.
struct OrderedListing {
    std::vector<struct dirent> entries;
    size_t next = 0;
};
std::map<DIR *, OrderedListing> g_ordered;
bool g_reversed;

DIR *ordered_open(const char *path) {
    DIR *dir = opendir(path);
    if (dir == nullptr) return nullptr;
    OrderedListing listing;
    while (struct dirent *e = readdir(dir)) listing.entries.push_back(*e);
    std::sort(listing.entries.begin(), listing.entries.end(), [](const struct dirent &a, const struct dirent &b) {
        return (std::strcmp(a.d_name, b.d_name) < 0) != g_reversed;
    });
    rewinddir(dir);
    g_ordered[dir] = listing;
    return dir;
}

struct dirent *ordered_next(DIR *dir) {
    OrderedListing &listing = g_ordered[dir];
    if (telldir(dir) == 0) listing.next = 0;
    // The listing's own read keeps its position in step.
    if (readdir(dir) == nullptr || listing.next == listing.entries.size()) return nullptr;
    return &listing.entries[listing.next++];
}

// What a source holds twice or out of its place imports, and standard error
// says so once, naming both files: a file under two spellings with other
// bytes (the one imported is the name's own spelling, else the first in byte
// order, whatever the listing's order), a file in a pack archive that is no
// song, a song in a numbered archive that pack A's copy replaces.
TEST(ImportInstaller, WhatASetHoldsTwiceOrOutOfPlaceIsSaidOnce) {
    TestPlace place;
    struct Case {
        const char *what;
        bool installed;  // an installed folder (of pack A) instead of a set
        void (*spoil)(const std::string &dir);
        const char *line;  // after "do2: "; the source folder stands for %s; null: none of these lines
        bool reversed;     // the listings in reverse byte order
    } const cases[] = {
        {"3.ZZZ and 3.zzz with other bytes",
         false, [](const std::string &d) { ASSERT_TRUE(write_file(d + "/3.zzz", "an older copy")); },
         "%s holds both 3.ZZZ and 3.zzz, which are not the same file; 3.ZZZ is imported\n", false},
        {"3.ZZZ and 3.zzz alike",
         false, [](const std::string &d) { ASSERT_TRUE(write_file(d + "/3.zzz", read_file(d + "/3.ZZZ"))); }, nullptr, false},
        {"a pack archive under two spellings",
         false, [](const std::string &d) { ASSERT_TRUE(write_file(d + "/a.zzz", "an older copy")); },
         "%s holds both A.ZZZ and a.zzz, which are not the same file; A.ZZZ is imported\n", false},
        {"JM.REF and jm.ref with other bytes",
         false, [](const std::string &d) { ASSERT_TRUE(write_file(d + "/jm.ref", "other settings")); },
         "%s holds both JM.REF and jm.ref, which are not the same file; JM.REF is imported\n", false},
        {"JM.REF and jm.ref alike",
         false, [](const std::string &d) { ASSERT_TRUE(write_file(d + "/jm.ref", read_file(d + "/JM.REF"))); }, nullptr, false},
        {"DO2.EXE in A.ZZZ",
         false,
         [](const std::string &d) {
             const std::string program = tiny_mz("DO2");
             rewrite_archive(d + "/A.ZZZ", [&](std::vector<ZipFixtureEntry> &e) {
                 e.push_back({"DO2.EXE", std::vector<uint8_t>(program.begin(), program.end()), 0, false, false, 0});
             });
         },
         "A.ZZZ holds DO2.EXE, which is no song; it lands in packs/A and is not used\n", false},
        {"a song in 3.ZZZ and A.ZZZ",
         false,
         [](const std::string &d) {
             const std::string other = "an older song";
             rewrite_archive(d + "/3.ZZZ", [&](std::vector<ZipFixtureEntry> &e) {
                 e.push_back({"STAGE1.DAT", std::vector<uint8_t>(other.begin(), other.end()), 0, false, false, 0});
             });
         },
         "STAGE1.DAT is in both 3.ZZZ and A.ZZZ; the copy from A.ZZZ is imported\n", false},
        {"a song in 3.ZZZ and I.ZZZ alone",
         false,
         [](const std::string &d) {
             const std::string other = "an older song";
             rewrite_archive(d + "/3.ZZZ", [&](std::vector<ZipFixtureEntry> &e) {
                 e.push_back({"STAGE1.DAT", std::vector<uint8_t>(other.begin(), other.end()), 0, false, false, 0});
             });
             unlink((d + "/A.ZZZ").c_str());
         },
         nullptr, false},
        {"every file once", false, [](const std::string &) {}, nullptr, false},
        // The program the game's spelling gives is taken, the other named.
        {"an installed folder's ST2.EXE and st2.exe with other bytes, listed in byte order", true,
         [](const std::string &d) { ASSERT_TRUE(write_file(d + "/st2.exe", tiny_mz("OTHER"))); },
         "%s holds both ST2.EXE and st2.exe, which are not the same file; ST2.EXE is imported\n", false},
        {"the same, listed in reverse", true,
         [](const std::string &d) { ASSERT_TRUE(write_file(d + "/st2.exe", tiny_mz("OTHER"))); },
         "%s holds both ST2.EXE and st2.exe, which are not the same file; ST2.EXE is imported\n", true},
        {"an installed folder's St2.exe and st2.EXE, neither the game's spelling", true,
         [](const std::string &d) {
             ASSERT_EQ(std::rename((d + "/ST2.EXE").c_str(), (d + "/St2.exe").c_str()), 0);
             ASSERT_TRUE(write_file(d + "/st2.EXE", tiny_mz("OTHER")));
         },
         "%s holds both St2.exe and st2.EXE, which are not the same file; St2.exe is imported\n", false},
        {"the same, listed in reverse", true,
         [](const std::string &d) {
             ASSERT_EQ(std::rename((d + "/ST2.EXE").c_str(), (d + "/St2.exe").c_str()), 0);
             ASSERT_TRUE(write_file(d + "/st2.EXE", tiny_mz("OTHER")));
         },
         "%s holds both St2.exe and st2.EXE, which are not the same file; St2.exe is imported\n", true},
        {"an installed folder's ST2.EXE and st2.exe alike", true,
         [](const std::string &d) { ASSERT_TRUE(write_file(d + "/st2.exe", read_file(d + "/ST2.EXE"))); }, nullptr,
         true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_home("held" + std::to_string(n));
        const std::string dir = "held-set" + std::to_string(n++);
        if (c.installed)
            write_installed(dir, game_files('A'), "DO2 A\n");
        else
            write_installer(dir, "AI", false);
        c.spoil(dir);
        std::string err;
        g_reversed = c.reversed;
        DIR *(*const open)(const char *) = g_platform_folder_open;
        struct dirent *(*const next)(DIR *) = g_platform_folder_next;
        g_platform_folder_open = ordered_open;
        g_platform_folder_next = ordered_next;
        ImportResult r = run_import_bounded(dir, 8 << 20, &err);
        g_platform_folder_open = open;
        g_platform_folder_next = next;
        ASSERT_EQ(r.result, 0) << r.message;
        EXPECT_EQ(r.message, c.installed ? "Installed game imported - ready for launch." : "Game imported - ready for launch.");
        const std::string data = data_dir();
        EXPECT_EQ(read_file(data + "/JM.REF"), game_files('A')["JM.REF"]);
        // Pack A's song, where there is a pack A, is the one in the game folder.
        EXPECT_EQ(read_file(data + "/STAGE1.DAT"), c.installed || path_exists(dir + "/A.ZZZ")
                                                      ? song("STAGE1.DAT", 'A')
                                                      : std::string("an older song"));
        EXPECT_EQ(read_file(data + "/ST2.EXE"), tiny_mz("ST2.EXE"));
        EXPECT_EQ(read_file(data + "/unpacked/ST2.EXE"), tiny_mz("ST2.EXE"));
        if (c.line == nullptr) {
            for (const char *part : {"holds both", "which is no song", "is in both"})
                EXPECT_EQ(err.find(part), std::string::npos) << err;
            continue;
        }
        char line[512];
        std::snprintf(line, sizeof line, c.line, dir.c_str());
        EXPECT_EQ(count_of(err, std::string("do2: ") + line), 1) << err;
        EXPECT_EQ(count_of(err, "holds both") + count_of(err, "which is no song") + count_of(err, "is in both"), 1) << err;
    }
}

// ---- Messages with their real causes ----

// Each failure says its cause within the status line's 73 characters (a
// long name shown by its end), the full path on standard error; the other
// side of each: a file that is simply not there, a single file dropped.
// An archive entry whose name no DOS program could open, and too long for
// the status line.
const char *const kLongEntry = "this-entry-has-a-long-name-that-no-dos-program-could-ever-open.txt";
// A file of an installed folder whose path there does not fit the import's
// path: its name of 242 characters in a folder of 883.
const std::string kDeepFolder = "deep/" + std::string(250, 'd') + "/" + std::string(250, 'e') + "/" +
                                std::string(250, 'f') + "/" + std::string(120, 'g') + "/inst";
const std::string kLongListed = std::string(230, 'n') + "-its-end.txt";

TEST(Import, MessagesSayTheRealCauseWithinTheStatusLine) {
    TestPlace place;
    const std::string long_loop = "a-folder-with-a-name-long-enough-that-the-line-cannot-show-it-whole-" + std::string(40, 'x');
    const std::string unexpected = "Could not unpack 1.ZZZ: unexpected name \"";
    struct Case {
        const char *what;
        std::string source;
        void (*spoil)(const std::string &source);
        std::string message;
        std::string on_stderr;  // "" when nothing is named there
    } const cases[] = {
        {"a program that is a FIFO", "fifo-prog", [](const std::string &s) { make_irregular(s + "/ST5.EXE", kFifo); },
         "Cannot read ST5.EXE: not a regular file.", "fifo-prog/ST5.EXE: not a regular file"},
        {"a program that is a link loop", "loop-prog",
         [](const std::string &s) {
             unlink((s + "/ST5.EXE").c_str());
             symlink("ST5.EXE", (s + "/ST5.EXE").c_str());
         },
         "Cannot read ST5.EXE: Too many levels of symbolic links.",
         "loop-prog/ST5.EXE: Too many levels of symbolic links"},
        {"a program that is a folder", "folder-prog",
         [](const std::string &s) {
             unlink((s + "/ST5.EXE").c_str());
             make_dir(s + "/ST5.EXE");
         },
         "Cannot read ST5.EXE: Is a directory.", "folder-prog/ST5.EXE: Is a directory"},
        {"a chosen folder that is a link loop", "loop",
         [](const std::string &s) {
             remove_path(s);
             symlink(s.c_str(), s.c_str());
         },
         "Cannot read loop: Too many levels of symbolic links.", "cannot read loop: Too many levels of symbolic links"},
        {"a link loop of a long name", long_loop,
         [](const std::string &s) {
             remove_path(s);
             symlink(s.c_str(), s.c_str());
         },
         // The line's 73 characters, the name's end after "...".
         "Cannot read ..." +
             long_loop.substr(long_loop.size() -
                              (73 - std::strlen("Cannot read ...: Too many levels of symbolic links."))) +
             ": Too many levels of symbolic links.",
         "cannot read " + long_loop + ": Too many levels of symbolic links"},
        {"a chosen folder that is not there", "not-there", [](const std::string &s) { remove_path(s); },
         "Cannot import not-there: the folder does not exist.", "cannot import not-there: the folder does not exist"},
        {"a chosen path below a file", "a-file/below",
         [](const std::string &) {
             remove_path("a-file");
             write_file("a-file", "not a folder");
         },
         "Cannot import below: the folder does not exist.", "cannot import a-file/below: the folder does not exist"},
        {"a chosen folder that is a link to nothing", "dangling",
         [](const std::string &s) {
             remove_path(s);
             symlink("nothing-there", s.c_str());
         },
         "Cannot import dangling: the folder does not exist.", "cannot import dangling: the folder does not exist"},
        {"a single file", "plain.txt",
         [](const std::string &s) {
             remove_path(s);
             write_file(s, "not a game");
         },
         "No game there: select its installer set (1.ZZZ ...) or installed folder.", ""},
        // The extractor's messages: the entry's name shortened from its
        // start, the whole on standard error with the archive's path.
        {"an archive entry of a long name", "long-entry",
         [](const std::string &s) {
             write_installer(s, "", false);
             rename_first_entry(s + "/1.ZZZ", kLongEntry);
         },
         unexpected + "..." + std::string(kLongEntry).substr(std::strlen(kLongEntry) - (73 - unexpected.size() - 4)) +
             "\"",
         "do2: could not unpack long-entry/1.ZZZ: unexpected name \"" + std::string(kLongEntry) + "\"\n"},
        {"an archive that is no zip archive", "no-zip",
         [](const std::string &s) {
             write_installer(s, "", false);
             write_file(s + "/1.ZZZ", "not a zip archive at all");
         },
         "Could not unpack 1.ZZZ: 1.ZZZ is not a zip archive",
         "do2: could not unpack no-zip/1.ZZZ: 1.ZZZ is not a zip archive\n"},
        {"an installed file whose path is too long to copy", kDeepFolder,
         [](const std::string &s) { write_file(s + "/" + kLongListed, "x"); },
         "Could not copy ..." + kLongListed.substr(kLongListed.size() - (73 - std::strlen("Could not copy ....")) ) +
             ".",
         "do2: could not copy " + kDeepFolder + "/" + kLongListed + ": its path is too long\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(n++, &before);
        write_installed(c.source, game_files('A'), "DO2 A\n");
        c.spoil(c.source);
        std::string err;
        ImportResult r = run_import_bounded(c.source, 8 << 20, &err);
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_LE(r.message.size(), 73u) << c.what;
        expect_left_alone(r, before, c.what);
        if (!c.on_stderr.empty()) {
            EXPECT_NE(err.find(c.on_stderr), std::string::npos) << c.what << ": " << err;
        }
    }
}

// As a user other than root, a chosen folder that the user may not enter,
// whether it may be listed or not, says "Permission denied" (root passes
// every permission: the test runs the import as the user nobody).
TEST(Import, AFolderTheUserMayNotEnterSaysPermissionDenied) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        mode_t mode;
    } const cases[] = {{"listed, not entered", 0744}, {"neither", 0700}, {"entered", 0755}};
    int n = 0;
    for (const Case &c : cases) {
        const std::string home = test_dir() + "/nobody" +
                                 std::to_string(n);
        ASSERT_TRUE(make_dir(home));
        if (geteuid() == 0) {
            ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
        }
        setenv("HOME", home.c_str(), 1);
        const std::string inst = "closed" + std::to_string(n++);
        write_installed(inst, game_files('A'), "DO2 A\n");
        ASSERT_EQ(chmod(inst.c_str(), c.mode), 0);
        BoundedRun b = run_as_nobody([&] { return run_import(inst).message; });
        chmod(inst.c_str(), 0755);
        if (b.text == NOT_NOBODY) GTEST_SKIP() << "the import cannot be run as the user nobody here";
        EXPECT_TRUE(b.finished) << c.what;
        const std::string want =
            c.mode == 0755 ? "Installed game imported - ready for launch." : "Cannot read " + inst + ": Permission denied.";
        EXPECT_EQ(b.text, want) << c.what << "\n" << b.stderr_text;
    }
}

// A data folder path that does not fit the configuration's 512-byte
// game_dir (512 bytes with the data folder's own part) is no data folder,
// with its cause and what to do, HOME named; one byte shorter imports. A
// short HOME whose Library links to a folder so deep that the data folder
// made there would pass the 959 bytes its places take names that folder,
// before the folders below the link are made. A data folder that is a link
// to a name too long for its staging folders beside it (the name and 14
// bytes), or for the file system itself, is named so, with what to do,
// rather than refused by a making that fails: a name of 241 bytes imports.
TEST(Import, ADataFolderPathTooLongSaysSo) {
    TestPlace place;
    write_installed("inst", game_files('A'), "DO2 A\n");
    const std::string suffix = "/Library/Application Support/VedAdoror2/game";
    auto home_of = [](size_t length) {
        std::string home = test_dir() + "/h";
        while (home.size() + 201 < length) home += "/" + std::string(200, 'd');
        return home + "/" + std::string(length - home.size() - 1, 'e');
    };
    char here[PATH_MAX];
    ASSERT_NE(realpath(test_dir().c_str(), here), nullptr);
    const std::string deep = deep_path(std::string(here) + "/deep", 960 - 36);
    const std::string linked = test_dir() + "/linked", to_long = test_dir() + "/to-long";
    const std::string long_name = test_dir() + "/" + std::string(300, 'n');
    const std::string unmade = test_dir() + "/unmade/" + std::string(300, 'n') + "/home";
    // A HOME whose data folder is a link to a folder named `length` bytes,
    // made there where it can be: its staging folders' names take 14 bytes
    // more.
    auto game_link = [&](const std::string &name, size_t length) {
        const std::string home = test_dir() + "/" + name, to = test_dir() + "/" + std::string(length, 'g');
        EXPECT_TRUE(make_dir(home + "/Library/Application Support/VedAdoror2"));
        if (length <= 255) {
            EXPECT_TRUE(make_dir(to));
        }
        EXPECT_EQ(symlink(to.c_str(), (home + suffix).c_str()), 0);
        return home;
    };
    const std::string name_said = " leads to a name longer than the file system takes (File name too long), so it "
                                  "cannot be made there; let the link on its way lead to a folder without that name\n";
    const std::string name_note = "The data folder's real path holds a name too long: link it elsewhere.";
    const std::string long_words = " holds a name longer than the file system takes (File name too long), so no data "
                                   "folder can be made under it; set a HOME without that name\n";
    const struct Case {
        std::string home;
        std::string link;  // where HOME's Library leads, or ""
        std::string said;  // on standard error; "" for an import that goes through
        std::string note;  // the import's line, as the start's status line says it
        bool made = true;  // HOME is there
    } cases[] = {
        {home_of(512 - suffix.size()), "",
         " is too long for the data folder's path below it (at most 511 bytes), so no data folder can be made under "
         "it; set a shorter HOME (a link to this folder will do)\n",
         "HOME is too long for the data folder: set a shorter one (a link will do)."},
        {home_of(511 - suffix.size()), "", "", ""},
        {linked, deep,
         "do2: the data folder " + linked + suffix + " lies at " + deep +
             "/Application Support/VedAdoror2/game, a path too long for it (at most 959 bytes), so it cannot be made "
             "there; let the link on its way lead to a folder with a shorter path\n",
         "The data folder's real path is too long: link it to a shorter path."},
        // The user's link is there; the name it leads to is too long.
        {to_long, long_name,
         "do2: the data folder " + to_long + suffix + " leads to a name longer than the file system takes (File name "
             "too long), so it cannot be made there; let the link on its way lead to a folder without that name\n",
         "The data folder's real path holds a name too long: link it elsewhere."},
        {game_link("game-251", 251), "", "do2: the data folder " + test_dir() + "/game-251" + suffix + name_said,
         name_note},
        {game_link("game-242", 242), "", "do2: the data folder " + test_dir() + "/game-242" + suffix + name_said,
         name_note},
        {game_link("game-241", 241), "", "", ""},
        {game_link("game-256", 256), "", "do2: the data folder " + test_dir() + "/game-256" + suffix + name_said,
         name_note},
        // A folder above HOME's long name is missing too.
        {unmade, "", long_words, "HOME holds a name too long for its file system: use a HOME without it.", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.home);
        if (k.made) {
            ASSERT_TRUE(make_dir(k.home));
        }
        if (!k.link.empty()) {
            if (k.link != long_name) {
                ASSERT_TRUE(make_dir(k.link));
            }
            ASSERT_EQ(symlink(k.link.c_str(), (k.home + "/Library").c_str()), 0);
        }
        setenv("HOME", k.home.c_str(), 1);
        std::string err;
        ImportResult r = run_import_bounded("inst", 8 << 20, &err);
        if (!k.said.empty()) {
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.message, k.note);
            EXPECT_EQ(err, k.said.rfind("do2: ", 0) == 0 ? k.said : "do2: HOME " + k.home + k.said);
        } else {
            EXPECT_EQ(r.result, 0) << r.message << "\n" << err;
            EXPECT_EQ(r.game_dir, k.home + suffix);
        }
    }
}

// A song that cannot be copied into the pack the start file chooses (the
// disk fills: a small file system of the test's own, in a mount namespace,
// holds the data folder's place) fails the import with the cause, as any
// other file that cannot be copied does; it is not left out of the pack
// while the import says it is ready.
TEST(ImportInstalled, ASongThatCannotBeCopiedIntoThePackFailsTheImport) {
    TestPlace place;
    fresh_home("h");
    std::map<std::string, std::string> files = game_files('A');
    for (const char *s : g_do2_songs) files[s] = std::string(512 << 10, 's') + song(s, 'A');
    write_installed("inst", files, "DO2 A\n");
    const std::string data = data_dir();
    const std::string parent = data.substr(0, data.rfind('/'));
    ASSERT_TRUE(make_dir(parent));
    BoundedRun b = run_bounded([&] {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no namespace");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("no namespace");
        // Room for the songs once (9 MiB) and the rest, not for the pack's copies.
        if (mount("tmpfs", parent.c_str(), "tmpfs", 0, "size=13m") != 0) return std::string("no namespace");
        ImportResult r = run_import("inst");
        return std::to_string(r.result) + " " + r.message;
    });
    if (b.text == "no namespace") GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(b.text.rfind("-1 ", 0), 0u) << b.text << "\n" << b.stderr_text;
    EXPECT_NE(b.text.find("No space left on device"), std::string::npos) << b.text << "\n" << b.stderr_text;
}

// A data folder that is a mount point (a file system of its own mounted
// there, in a mount namespace of the test's own) cannot be replaced: the
// import says so before it makes or copies anything, and the folder stays
// as it was.
TEST(Import, ADataFolderThatIsAMountPointSaysWhyItCannotBeReplaced) {
    TestPlace place;
    std::map<std::string, std::string> before;
    earlier_installation(0, &before);
    write_installed("inst", game_files('I'), "DO2 I\n");
    const std::string data = data_dir();
    BoundedRun b = run_bounded([&] {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no namespace");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("no namespace");
        const std::string copy = data + "-copy";
        if (std::system(("cp -a '" + data + "' '" + copy + "'").c_str()) != 0) return std::string("no copy");
        if (mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16m") != 0) return std::string("no namespace");
        if (std::system(("cp -a '" + copy + "/.' '" + data + "/'").c_str()) != 0) return std::string("no copy");
        remove_path(copy);
        std::map<std::string, std::string> mounted = tree_snapshot(data);
        ImportResult r = run_import("inst");
        std::string same = tree_difference(tree_snapshot(data), mounted).empty() ? "same" : "changed";
        return std::to_string(r.result) + "\n" + r.message + "\n" + same;
    });
    if (b.text == "no namespace") GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(b.text, "-1\nCannot import over game: a file system is mounted there.\nsame") << b.stderr_text;
    EXPECT_EQ(count_of(b.stderr_text, "do2: a file system is mounted at " + data + "; unmount it first to import over it\n"), 1)
        << b.stderr_text;
    EXPECT_EQ(tree_difference(tree_snapshot(data), before), "");
    EXPECT_EQ(beside_data(), kDataAndLock);
}

// The length of the test switch's record when the staging folder was made
// (-1: not made).
long g_record_at_made;
void note_record_at_made(const char *point) {
    if (std::strcmp(point, "made") == 0 && g_record_at_made < 0)
        g_record_at_made = (long)std::strlen(platform_fault_recorded());
}

// The removal's looks as a mount at one folder would show them: the folder
// at g_mounted_folder on another device (g_mounted_device) or on another
// mount of the same one.
std::string g_mounted_folder;
bool g_mounted_device;
bool g_mount_unseen;  // the look at the mount fails instead
bool g_look_unseen;   // the look at the folder fails instead
int (*g_plain_removal_look)(const char *, struct stat *);
int (*g_plain_removal_mount)(const char *, unsigned long long *);
int look_mounted(const char *path, struct stat *st) {
    if (g_look_unseen && path == g_mounted_folder) {
        errno = EIO;
        return -1;
    }
    const int r = g_plain_removal_look(path, st);
    if (r == 0 && g_mounted_device && path == g_mounted_folder) st->st_dev ^= 1;
    return r;
}
int mount_mounted(const char *path, unsigned long long *id) {
    if (g_mount_unseen && path == g_mounted_folder) {
        errno = EIO;
        return -1;
    }
    const int r = g_plain_removal_mount(path, id);
    if (r == 1 && !g_mounted_device && path == g_mounted_folder) *id ^= 1;
    return r;
}

// A data folder on a mount of its own (another device than the folder it
// lies in, or another mount of the same device) is said before the import
// makes or copies anything: the status line says a file system is mounted
// there, standard error names the folder and to unmount it first, and the
// folder stays as it was. A data folder that is a link to a folder
// elsewhere is looked at where that folder is: a link whose own folder is
// on another mount than the folder it names imports; one that names a
// mount point does not. A look at the folder or at its mount that fails
// tells nothing: the import goes on.
TEST(Import, ADataFolderOnAMountOfItsOwnIsSaidBeforeAnythingIsMade) {
    TestPlace place;
    write_installed("inst", game_files('I'), "DO2 I\n");
    struct Case {
        const char *what;
        bool linked;      // the data folder is a link to a folder elsewhere
        int mounted;      // 0 the data folder (or the folder it names), 1 the folder above the link, 2 the folder above that folder
        bool device;      // by its device, else by its mount
        bool unseen;      // the look at the mount fails (with device: the look at the folder)
        bool refused;
    } const cases[] = {
        {"another device", false, 0, true, false, true},
        {"another mount of the device", false, 0, false, false, true},
        {"a link to a folder on another mount", true, 0, false, false, true},
        {"a link to a folder on another device", true, 0, true, false, true},
        {"a link on another mount than the folder it names", true, 1, false, false, false},
        {"a link on another device than the folder it names", true, 1, true, false, false},
        {"the folder above a link's folder on another mount", true, 2, false, false, true},
        {"the mount cannot be looked at", false, 0, false, true, false},
        {"the data folder cannot be looked at", false, 0, true, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> before;
        earlier_installation(1100 + n, &before);
        std::string real = data_dir();
        if (c.linked) {
            // Named otherwise than the data folder, so that a line naming
            // the folder it leads to in place of the data folder shows.
            real = test_dir() + "/elsewhere" + std::to_string(n) + "/saved";
            ASSERT_TRUE(make_dir(real.substr(0, real.rfind('/'))));
            ASSERT_EQ(rename(data_dir().c_str(), real.c_str()), 0);
            ASSERT_EQ(rename((data_dir() + ".lock").c_str(), (real + ".lock").c_str()), 0);
            ASSERT_EQ(symlink(real.c_str(), data_dir().c_str()), 0);
        }
        ++n;
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(real.c_str(), resolved), nullptr);
        real = resolved;
        const std::string mounted = c.mounted == 0 ? real
                                    : c.mounted == 1 ? data_parent()
                                                     : real.substr(0, real.rfind('/'));
        const BoundedRun b = run_bounded([&] {
            g_plain_removal_look = g_do2_removal_look;
            g_plain_removal_mount = g_do2_removal_mount;
            g_mounted_folder = mounted;
            g_mounted_device = c.device;
            g_mount_unseen = c.unseen && !c.device;
            g_look_unseen = c.unseen && c.device;
            g_do2_removal_look = look_mounted;
            g_do2_removal_mount = mount_mounted;
            g_record_at_made = -1;
            g_do2_import_stop = note_record_at_made;
            platform_fault_clear();
            const ImportResult r = run_import("inst");
            return std::to_string(r.result) + " " + r.message + "\n" + (g_record_at_made >= 0 ? "made" : "not made");
        });
        ASSERT_TRUE(b.finished) << b.stderr_text;
        const std::string line = "do2: a file system is mounted at " + real + "; unmount it first to import over it\n";
        if (!c.refused) {
            EXPECT_EQ(b.text, "0 Installed game imported - ready for launch.\nmade") << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, line), 0) << b.stderr_text;
            EXPECT_EQ(read_file(data_dir() + "/JM.REF"), game_files('I').at("JM.REF"));
            continue;
        }
        EXPECT_EQ(b.text, "-1 Cannot import over game: a file system is mounted there.\nnot made") << b.stderr_text;
        EXPECT_EQ(count_of(b.stderr_text, line), 1) << b.stderr_text;
        EXPECT_EQ(tree_difference(tree_snapshot(real), before), "");
        const std::string own = real.substr(real.rfind('/') + 1);
        EXPECT_EQ(names_in(real.substr(0, real.rfind('/'))), (std::set<std::string>{own, own + ".lock"}));
    }
}

#if defined(__linux__) && defined(STATX_MNT_ID)
int g_statx_cause;
int statx_refused(int, const char *, int, unsigned int, struct statx *) {
    errno = g_statx_cause;
    return -1;
}

// Where the system refuses statx (a sandbox's filter that does not know the
// call answers it with EPERM, or another cause), the mount is not told: at
// the making (a staging folder without a record, said once a run) and at
// the removal's look (the device number alone), so a first and a second
// import, each a run of its own, go through and leave no staging folder,
// and no start after them finds one to set aside.
TEST(Import, ImportsWhereStatxIsRefusedLeaveNoStagingFolder) {
    TestPlace place;
    write_installed("inst", game_files('A'), "DO2 A\n");
    for (const int cause : {EPERM, EACCES, EINVAL}) {
        SCOPED_TRACE(std::strerror(cause));
        fresh_home("statx" + std::to_string(cause));
        for (int import = 0; import < 2; ++import) {
            const BoundedRun b = run_bounded([&] {
                g_statx_cause = cause;
                g_do2_statx = statx_refused;
                const ImportResult r = run_import("inst");
                do2_data_repair_at_start();
                const char *left = do2_data_left();
                return std::to_string(r.result) + " " + r.message + (left != nullptr ? std::string("\n") + left : "");
            });
            ASSERT_TRUE(b.finished) << b.stderr_text;
            EXPECT_EQ(b.text, "0 Installed game imported - ready for launch.") << b.stderr_text;
            EXPECT_EQ(beside_data(), kDataAndLock) << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, "do2: cannot tell the mount of "), 1) << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, std::string(": ") + std::strerror(cause) + "; an import's staging folder "
                                                  "is made without a record"),
                      1)
                << b.stderr_text;
        }
        EXPECT_EQ(read_file(data_dir() + "/JM.REF"), game_files('A').at("JM.REF"));
    }
}
#endif

// ---- What the old data folder and the installed folder hold ----

// Entries of the old data folder that are no folder or regular file (a
// link, a FIFO) are not carried over into the new one, and each is named on
// standard error; the user's regular files are carried over, whatever their
// names. What a cut save of the system's left (in the old folder, or in the
// installed folder from a run there) is an unfinished save: not carried
// over, and named once.
TEST(Import, EntriesOfTheOldFolderNotCarriedOverAreNamed) {
    TestPlace place;
    std::map<std::string, std::string> before;
    earlier_installation(0, &before);
    const std::string data = data_dir();
    ASSERT_TRUE(write_file(test_dir() + "/outside.txt", "outside"));
    ASSERT_EQ(symlink((test_dir() + "/outside.txt").c_str(), (data + "/MYLINK.TXT").c_str()), 0);
    ASSERT_EQ(mkfifo((data + "/packs/MYPIPE").c_str(), 0644), 0);
    ASSERT_TRUE(write_file(data + "/MYNOTES.TXT", "notes"));
    // Names of a side file's form: only the one of a file the game saves
    // there, of its save's suffix and of a process that is gone, is what a
    // cut save left; every other is the user's and carried.
    const std::string dead = std::to_string(ended_process()), live = std::to_string(getpid());
    const struct {
        std::string name;  // in the earlier folder; one ending in "/" a folder holding three saves
        bool carried;
    } entries[] = {
        {"HI.TAB.~new." + dead + ".0", false},
        {"JM.REF.~new." + live + ".1", true},  // a writer that runs
        {"JM.REF.~new.1.2", true},             // a process of another user's, running
        {"saves/notes.part." + dead + ".1", true},
        {"saves/GAME1.SAV.~new." + dead + ".0", true},
        {"saves/deep/x.~new." + dead + ".0", true},
        {"saves/HI.TAB.~new." + dead + ".0", true},  // below the top, where nothing is saved
        {"HI.TAB.tmp." + dead + ".1", true},
        {"notes.tmp." + dead + ".1", true},
        {"backup.tmp." + dead + ".1/", true},
        {"JM.REF.~new." + dead + ".3/", true},
    };
    for (const auto &e : entries) {
        if (e.name.back() != '/') {
            ASSERT_TRUE(write_file(data + "/" + e.name, "the user's " + e.name)) << e.name;
            continue;
        }
        for (const char *save : {"GAME1.SAV", "GAME2.SAV", "GAME3.SAV"})
            ASSERT_TRUE(write_file(data + "/" + e.name + save, std::string("the user's ") + save)) << e.name;
    }
    write_installed("inst", game_files('I'), "DO2 I\n");
    const std::string installed_cut = "JM.REF.~new." + dead + ".0";
    ASSERT_TRUE(write_file("inst/" + installed_cut, "cut"));
    ASSERT_TRUE(write_file("inst/vedadoror2.ini.tmp." + dead + ".0", "cut"));  // the settings are not saved there
    std::string err;
    ImportResult r = run_import_bounded("inst", 8 << 20, &err);
    ASSERT_EQ(r.result, 0) << r.message;
    for (const auto &e : entries) {
        const std::string path = data + "/" + e.name;
        const std::string line =
            "do2: " + path + " is the leftover of a cut save; it is not carried over into the new game folder\n";
        EXPECT_EQ(count_of(err, line), e.carried ? 0 : 1) << e.name << "\n" << err;
        if (!e.carried) {
            EXPECT_FALSE(path_exists(path)) << e.name;
        } else if (e.name.back() != '/') {
            EXPECT_EQ(read_file(path), "the user's " + e.name);
        } else {
            for (const char *save : {"GAME1.SAV", "GAME2.SAV", "GAME3.SAV"})
                EXPECT_EQ(read_file(path + save), std::string("the user's ") + save) << e.name;
        }
    }
    EXPECT_EQ(count_of(err, "do2: inst/" + installed_cut + " is the leftover of a cut save; it is not copied\n"), 1)
        << err;
    EXPECT_EQ(count_of(err, "leftover"), 2) << err;
    EXPECT_FALSE(path_exists(data + "/JM.REF.~NEW." + dead + ".0"));
    EXPECT_EQ(count_of(err, "do2: inst/vedadoror2.ini.tmp." + dead +
                                ".0 is named as no DOS program could open it; it is not copied\n"),
              1)
        << err;
    EXPECT_FALSE(path_exists(data + "/VEDADOROR2.INI.TMP." + dead + ".0"));
    // The status line names the first entry passed over, with its kind.
    EXPECT_TRUE(r.message == "Imported, but skipped MYLINK.TXT: a symbolic link." ||
                r.message == "Imported, but skipped packs/MYPIPE: a FIFO.")
        << r.message;
    EXPECT_NE(err.find("do2: " + data + "/MYLINK.TXT is a symbolic link; it is not carried over"), std::string::npos)
        << err;
    EXPECT_NE(err.find("do2: " + data + "/packs/MYPIPE is a FIFO; it is not carried over"), std::string::npos) << err;
    EXPECT_EQ(err.find("MYNOTES"), std::string::npos) << err;
    EXPECT_EQ(read_file(data + "/MYNOTES.TXT"), "notes");
    EXPECT_FALSE(path_exists(data + "/MYLINK.TXT"));
    EXPECT_EQ(read_file(test_dir() + "/outside.txt"), "outside");
}

// Looks of the guard's seam that fail with EIO at a path ending in this.
std::string g_unseen_tail;
int look_failing_at_tail(const char *path, struct stat *st) {
    const size_t n = std::strlen(path), t = g_unseen_tail.size();
    if (t > 0 && n >= t && g_unseen_tail.compare(0, t, path + n - t) == 0) {
        errno = EIO;
        return -1;
    }
    return lstat(path, st);
}

// The guard's seam, arming the test switch's `g_arm_kind` to fail every
// call (`g_arm_times` calls) from the first look at an entry of the staged
// folder's copy on: the giving back of what the copy carried.
int g_arm_kind = -1;
long g_arm_times = -1;
int look_arming_at_the_copy(const char *path, struct stat *st) {
    if (g_arm_kind >= 0 && std::strstr(path, "/data/") != nullptr) {
        platform_fault_arm(g_arm_kind, 1, g_arm_times, EPERM);
        g_arm_kind = -1;
    }
    return lstat(path, st);
}

// The file layer's stop seam, arming the test switch's `g_arm_side_kind` to
// fail every call (`g_arm_side_times` calls, from the first armed; -1 every
// one) while a side file takes the import's carried identity, and no call
// besides: a carried file's group, lists and bits are given as its side
// file is made.
int g_arm_side_kind = -1;
long g_arm_side_times = -1;
bool g_side_armed;
void stop_arming_the_carried_identity(const char *point) {
    if (g_arm_side_kind < 0) return;
    if (std::strcmp(point, "side file takes its writer's identity") == 0 && !g_side_armed) {
        platform_fault_arm(g_arm_side_kind, 1, g_arm_side_times, EPERM);
        g_side_armed = true;
    } else if (std::strcmp(point, "side file open") == 0 && g_side_armed && g_arm_side_times < 0) {
        platform_fault_arm(g_arm_side_kind, 0, 0, 0);
        g_side_armed = false;
    }
}

// As look_arming_at_the_copy, arming only at the look at the staged folder
// itself, whose giving back is the last.
int look_arming_at_the_staged_folder(const char *path, struct stat *st) {
    const size_t n = std::strlen(path);
    if (g_arm_kind >= 0 && n > 5 && std::strcmp(path + n - 5, "/data") == 0 && std::strstr(path, ".import-")) {
        platform_fault_arm(g_arm_kind, 1, -1, EPERM);
        g_arm_kind = -1;
    }
    return lstat(path, st);
}

// As look_arming_at_the_staged_folder, for a staged folder whose calls fail
// for two causes: its group's with EPERM (`g_arm_kind`, the group or none),
// its first list call (its access list) with `g_arm_list_cause`, and its
// default list refused by the host (g_default_list_refusal) with
// `g_arm_default_cause`.
int g_arm_list_cause, g_arm_default_cause;
int look_arming_two_causes_at_the_staged_folder(const char *path, struct stat *st) {
    const size_t n = std::strlen(path);
    if (g_arm_list_cause != 0 && n > 5 && std::strcmp(path + n - 5, "/data") == 0 && std::strstr(path, ".import-")) {
        platform_fault_arm(g_arm_kind, 1, -1, EPERM);
        platform_fault_arm(PLATFORM_CALL_ACL, 1, 1, g_arm_list_cause);
        g_default_list_refusal = g_arm_default_cause;
        g_arm_kind = -1;
        g_arm_list_cause = 0;
    }
    return lstat(path, st);
}

// The import's stop seam, failing the first list call after the staging
// folder is made: the look at its default list.
void stop_failing_the_default_look(const char *point) {
    if (std::strcmp(point, "made") == 0) platform_fault_arm(PLATFORM_CALL_ACL, 1, 1, EIO);
}

// The import's stop seam, leaving the side files made once the copy is
// staged without the import's identity at their making.
void stop_dropping_the_identity_at_making(const char *point) {
    if (std::strcmp(point, "staged") == 0) platform_side_identity(nullptr);
}

// The test switch's record as it stood at the swap's first exchange or
// rename of a folder.
std::string g_record_at_swap;
bool g_swap_seen;
int exchange_noting_the_record(const char *a, const char *b) {
    if (!g_swap_seen) g_record_at_swap = platform_fault_recorded();
    g_swap_seen = true;
    return do2_folder_exchange(a, b);
}
int rename_noting_the_record(const char *from, const char *to) {
    if (!g_swap_seen) g_record_at_swap = platform_fault_recorded();
    g_swap_seen = true;
    return std::rename(from, to);
}

// In a record of the test switch, where the calls on the entry at the
// staged folder's place `below` ("" the staged folder itself) stand: the
// line of its last giving back (its group, lists or bits), -1 for none,
// and of the first flush of it after that, -1 for none; the kinds of its
// givings back in order ("group acl mode") in *kinds.
void given_then_flushed(const std::string &record, const std::string &below, long *given, long *flushed,
                        std::string *kinds) {
    *given = *flushed = -1;
    kinds->clear();
    const std::string tail = below.empty() ? "/data" : "/data/" + below;
    long n = 0;
    for (size_t at = 0; at < record.size(); ++n) {
        const size_t end = record.find('\n', at);
        std::string line = record.substr(at, end - at);
        at = end + 1;
        // A flush's line ends in the call it was made with.
        for (const char *made : {" (fsync)", " (syncfs)"}) {
            const size_t len = std::strlen(made);
            if (line.size() > len && line.compare(line.size() - len, len, made) == 0) line.resize(line.size() - len);
        }
        // A side file's line ("<entry>.part.<pid>.<n>") stands for the
        // entry it is written for.
        const size_t part = line.rfind(".part.");
        if (part != std::string::npos && line.find_first_not_of("0123456789.", part + 6) == std::string::npos)
            line.resize(part);
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.size() < tail.size() ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0 || line.find(".import-") == std::string::npos)
            continue;
        const std::string kind = line.substr(0, space);
        if (kind == "group" || kind == "acl" || kind == "mode") {
            // One giving back is a run of lines: a look at its list before
            // (a side file's of the file it replaces) is none.
            if (*given != n - 1) kinds->clear();
            *given = n;
            *flushed = -1;
            *kinds += (kinds->empty() ? "" : " ") + kind;
        } else if (kind == "flush" && *given >= 0 && *flushed < 0) {
            *flushed = n;
        }
    }
}

// The user's files and folders that an import carries from the earlier
// folder keep their permission bits (a table kept from being written over,
// a folder of saves that takes no new file, a private save), their group
// and their access control lists (a folder's default list too); a file the
// import writes over the earlier one (JM.REF, by the game's own) or after
// taking the earlier one out (the game's programs and marker files) has
// the game's bytes and the earlier entry's bits, group and lists, and one
// the earlier folder did not hold is made as a new file is (as every file
// of a first import). For either kind of source.
// One whose bits cannot be given back (the look at its copy fails) is
// named by its place in the data folder, on standard error and in the line;
// so is one whose group or lists cannot be given, which then has its
// group's bits left out, so that neither the importer's group nor a list
// the copy took from the staging folder lets in more than the user's file
// did. Where the staging folder hands its entries a default list (or its
// default list cannot be looked at), an entry without a list keeps none;
// where it hands its group down, an entry of the importer's group keeps
// that. The data folder itself keeps its bits, group and lists, and is
// named by its own name where they cannot be given. On a file system that
// keeps no lists, the import is whole and every entry keeps its bits.
// Every carried entry's group, lists and bits are on the disk before the
// swap: each one's last giving back comes before a flush of it, and that
// flush before the swap. A game file the import writes without the carried
// identity at its making is given it once the import has written all it
// writes, and flushed before it is closed.
TEST(Import, TheUsersFilesKeepTheirPermissionBits) {
    TestPlace place;
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t made_file = 0666 & ~mask;
    const gid_t other = other_group();
    // The folder's list and default list: the owner and the user nobody rwx.
    const std::string folder_list = acl_bytes({{ACL_TAG_USER_OBJ, 7, 0},
                                               {ACL_TAG_USER, 7, 65534},
                                               {ACL_TAG_GROUP_OBJ, 0, 0},
                                               {ACL_TAG_MASK, 7, 0},
                                               {ACL_TAG_OTHER, 0, 0}});
    const std::string file_list = acl_letting_in(65534);
    // A list that reads as 640: the owner rw-, the user nobody rw- under the
    // mask r--, others ---.
    const std::string list_640 = acl_bytes({{ACL_TAG_USER_OBJ, 6, 0},
                                            {ACL_TAG_USER, 6, 65534},
                                            {ACL_TAG_GROUP_OBJ, 0, 0},
                                            {ACL_TAG_MASK, 4, 0},
                                            {ACL_TAG_OTHER, 0, 0}});
    // The same once its group's bits are left out: the mask ---.
    const std::string list_640_unmasked = acl_bytes({{ACL_TAG_USER_OBJ, 6, 0},
                                                     {ACL_TAG_USER, 6, 65534},
                                                     {ACL_TAG_GROUP_OBJ, 0, 0},
                                                     {ACL_TAG_MASK, 0, 0},
                                                     {ACL_TAG_OTHER, 0, 0}});
    // A list whose bits read as a new file's (644 under the usual umask):
    // the mask r--, others r--.
    const std::string masked_list = acl_bytes({{ACL_TAG_USER_OBJ, 6, 0},
                                               {ACL_TAG_USER, 6, 65534},
                                               {ACL_TAG_GROUP_OBJ, 0, 0},
                                               {ACL_TAG_MASK, 4, 0},
                                               {ACL_TAG_OTHER, 4, 0}});
    // The folder's list once its group's bits are left out: the mask ---.
    const std::string folder_list_unmasked = acl_bytes({{ACL_TAG_USER_OBJ, 7, 0},
                                                        {ACL_TAG_USER, 7, 65534},
                                                        {ACL_TAG_GROUP_OBJ, 0, 0},
                                                        {ACL_TAG_MASK, 0, 0},
                                                        {ACL_TAG_OTHER, 0, 0}});
    const mode_t made_folder = 0755 & ~mask;
    struct Case {
        const char *what;
        bool installer;
        const char *unseen;  // the carried folder whose look fails when its bits are given back, or null
        // The kind of call that fails from the giving on (a file's, as its
        // side file is made; a folder's, when its bits are given back); -1
        // none. A flush: the first after a carried file's giving.
        int failing;
        bool inherits;       // the data folder's folder hands its entries a default list
        mode_t data_mode = 0;          // the data folder's bits (0: as the first import made it)
        bool data_other_group = false; // the data folder is of another group
        bool data_lists = false;       // the data folder has the folder's list and default list
        bool at_data = false;          // `failing` fails from the data folder's own giving back on
        bool above_hands_group = false;  // the data folder's folder is set-group-ID of another group
        bool default_unseen = false;   // the look at the staging folder's default list fails
        bool no_lists = false;         // on a file system that keeps no lists: every list call fails so
        int list_cause = 0;     // with at_data: its first list call (the access list) fails with this cause
        int default_cause = 0;  // with at_data: the host refuses its default list with this cause
        int said = EPERM;       // with at_data: the cause the lines give
        // The files the import writes once the copy is staged (the game's
        // own) are made without the carried identity: the earlier entries'
        // group, lists and bits reach the ones taken out and written again
        // only when the import has written all it writes, each then flushed.
        bool given_late = false;
    } const cases[] = {{"an installed folder", false, nullptr, -1, false},
                       {"an installer set", true, nullptr, -1, false},
                       {"an installed folder, the look at a folder of saves' copy failing", false, "saves/deep", -1,
                        false},
                       {"an installed folder, the groups not given", false, nullptr, PLATFORM_CALL_GROUP, false},
                       {"an installed folder, the lists not given", false, nullptr, PLATFORM_CALL_ACL, false},
                       {"an installed folder, the flush after a carried file's giving failing", false, nullptr,
                        PLATFORM_CALL_FLUSH, false},
                       {"an installed folder, its folder handing down a list", false, nullptr, -1, true},
                       {"an installed folder, its folder handing down a list that cannot be looked at", false, nullptr,
                        -1, true, 0, false, false, false, false, true},
                       {"an installed folder, its folder handing down its group", false, nullptr, -1, false, 0, false,
                        false, false, true},
                       {"an installed folder on a file system that keeps no lists", false, nullptr, -1, false, 0,
                        false, false, false, false, false, true},
                       {"a data folder of 700", false, nullptr, -1, false, 0700},
                       {"a data folder of 700 whose bits cannot be given", false, nullptr, PLATFORM_CALL_MODE, false,
                        0700, false, false, true},
                       {"a data folder of 2750 of another group with lists", false, nullptr, -1, false, 02750, true,
                        true},
                       {"a data folder of 2750 of another group with lists, its group not given", false, nullptr,
                        PLATFORM_CALL_GROUP, false, 02750, true, true, true},
                       {"a data folder of 2750 of another group with lists, its lists not given", false, nullptr,
                        PLATFORM_CALL_ACL, false, 02750, true, true, true},
                       // Of two calls that fail, the lines give the first one's cause.
                       {"a data folder of 2750 of another group with lists, its group not given, then its lists "
                        "for another cause",
                        false, nullptr, PLATFORM_CALL_GROUP, false, 02750, true, true, true, false, false, false, EIO,
                        EIO, EPERM},
                       {"a data folder of 750 with lists, its list not given, then its default list for another "
                        "cause",
                        false, nullptr, -1, false, 0750, false, true, true, false, false, false, EIO, EPERM, EIO},
                       {"an installed folder, the game's files written without their identity at their making",
                        false, nullptr, -1, false, 0, false, false, false, false, false, false, 0, 0, EPERM, true}};
    // The first import's folder is the second's earlier one.
    std::map<std::string, std::string> before;
    earlier_installation(50, &before);
    // A first import's files are all made as new files are.
    for (const auto &f : before) {
        SCOPED_TRACE("the first import's " + f.first);
        EXPECT_EQ(mode_of(data_dir() + f.first), f.first.back() == '/' ? made_folder : made_file);
        EXPECT_EQ(group_of(data_dir() + f.first), getegid());
    }
    ASSERT_GT(before.count("/JM.REF"), 0u);
    ASSERT_GT(before.count("/ST1.EXE"), 0u);
    const std::map<std::string, std::string> game_bytes = game_files('I');
    bool lists = true;  // the file system keeps lists
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.failing == PLATFORM_CALL_GROUP || c.data_other_group || c.above_hands_group) && other == (gid_t)-1) {
            std::printf("skipped: the importer is in no second group here\n");
            continue;
        }
        if ((c.failing == PLATFORM_CALL_ACL || c.inherits || c.data_lists) && !lists) continue;
        const std::string data = data_dir();
        const std::string above = data.substr(0, data.rfind('/'));
        ASSERT_TRUE(write_file(data + "/HI.TAB", "the user's table"));
        ASSERT_TRUE(write_file(data + "/saves/GAME1.SAV", "a save"));
        ASSERT_TRUE(write_file(data + "/saves/deep/GAME2.SAV", "a deeper save"));
        ASSERT_TRUE(write_file(data + "/saves/GROUP.SAV", "a save of the group's"));
        ASSERT_TRUE(write_file(data + "/saves/LIST.SAV", "a save that nobody may read"));
        ASSERT_TRUE(write_file(data + "/saves/MASKED.SAV", "a save whose list reads as a new file's bits"));
        ASSERT_TRUE(write_file(data + "/saves/club/CLUB.SAV", "a save of the club's"));
        ASSERT_TRUE(write_file(data + "/NOTES.TXT", "the user's notes, as a new file is made"));
        enum { kNoList, kFileList, kMaskedList, kFolderLists, kList640 };
        const struct {
            const char *path;
            mode_t mode;  // given in the earlier folder (with a list, the bits it reads as)
            mode_t kept;  // after the import: 0 a new file's
            bool other_group;
            int list;
        } modes[] = {
            {"HI.TAB", 0444, 0444, false, kNoList},
            {"saves/GAME1.SAV", 0600, 0600, false, kNoList},
            {"saves/deep/GAME2.SAV", 0640, 0640, false, kNoList},
            {"saves/GROUP.SAV", 0644, 0644, other != (gid_t)-1, kNoList},
            {"saves/LIST.SAV", 0660, 0660, false, kFileList},
            {"saves/MASKED.SAV", 0644, 0644, false, kMaskedList},
            {"saves/deep", 0770, 0770, false, kFolderLists},
            {"saves/club", 02770, 02770, other != (gid_t)-1, kNoList},
            {"saves", 0555, 0555, false, kNoList},
            {"NOTES.TXT", made_file, made_file, false, kNoList},
            // The game's own files, written again: the user's bits.
            {"JEX2.FON", 0400, 0400, false, kNoList},          // taken out and written afresh
            {"unpacked/ST1.EXE", 0400, 0400, false, kNoList},  // written over by the unpacking
            {"JM.REF", 0600, 0600, false, kNoList},            // written over by the game's own
            {"ST1.EXE", 0640, 0640, other != (gid_t)-1, kList640},  // taken out and written again
        };
        for (const auto &m : modes) {
            const std::string path = data + "/" + m.path;
            if (m.other_group) { ASSERT_EQ(chown(path.c_str(), (uid_t)-1, other), 0) << m.path; }
            ASSERT_EQ(chmod(path.c_str(), m.list == kNoList ? m.mode : 0700), 0) << m.path;
            if (m.list == kNoList || !lists) continue;
            const int e = acl_set(path, m.list == kFileList     ? file_list
                                        : m.list == kMaskedList ? masked_list
                                        : m.list == kList640    ? list_640
                                                                : folder_list);
            if (e == ENOTSUP) {
                lists = false;  // the rows with lists are left out
                std::printf("skipped: this file system keeps no access control lists\n");
                ASSERT_EQ(chmod(path.c_str(), m.mode), 0) << m.path;
                continue;
            }
            ASSERT_EQ(e, 0) << m.path << ": " << std::strerror(e);
            if (m.list == kFolderLists) { ASSERT_EQ(acl_set(path, folder_list, true), 0) << m.path; }
        }
        if ((c.failing == PLATFORM_CALL_ACL || c.inherits || c.data_lists) && !lists) continue;
        if (c.inherits) { ASSERT_EQ(acl_set(above, file_list, true), 0); }
        if (c.above_hands_group) {
            ASSERT_EQ(chown(above.c_str(), (uid_t)-1, other), 0);
            ASSERT_EQ(chmod(above.c_str(), 02000 | made_folder), 0);
        }
        // The data folder's own: its group, its lists, then its bits (the
        // list's mask reads as the group's).
        if (c.data_other_group) { ASSERT_EQ(chown(data.c_str(), (uid_t)-1, other), 0); }
        if (c.data_lists) {
            ASSERT_EQ(acl_set(data, folder_list), 0);
            ASSERT_EQ(acl_set(data, folder_list, true), 0);
        }
        if (c.data_mode != 0) { ASSERT_EQ(chmod(data.c_str(), c.data_mode), 0); }
        const std::string data_list = acl_get(data);
        ImportResult r;
        int (*const plain_look)(const char *, struct stat *) = g_do2_path_look;
        int (*const plain_exchange)(const char *, const char *) = g_do2_folder_exchange;
        int (*const plain_rename)(const char *, const char *) = g_do2_folder_rename;
        g_unseen_tail = c.unseen != nullptr ? std::string("/data/") + c.unseen : "";
        if (c.unseen != nullptr) g_do2_path_look = look_failing_at_tail;
        g_arm_kind = c.failing == PLATFORM_CALL_FLUSH ? -1 : c.failing;
        g_arm_times = -1;
        if (g_arm_kind >= 0) g_do2_path_look = c.at_data ? look_arming_at_the_staged_folder : look_arming_at_the_copy;
        g_arm_side_kind = c.failing >= 0 && !c.at_data ? c.failing : -1;
        g_arm_side_times = c.failing == PLATFORM_CALL_FLUSH ? 1 : -1;
        g_side_armed = false;
        bool side_reached = false;
        if (g_arm_side_kind >= 0) {
            static bool *reached;
            reached = &side_reached;
            g_platform_file_stop = [](const char *point) {
                if (std::strcmp(point, "side file takes its writer's identity") == 0) *reached = true;
                stop_arming_the_carried_identity(point);
            };
        }
        g_arm_list_cause = c.list_cause;
        g_arm_default_cause = c.default_cause;
        if (c.list_cause != 0) g_do2_path_look = look_arming_two_causes_at_the_staged_folder;
        if (c.default_unseen) g_do2_import_stop = stop_failing_the_default_look;
        if (c.given_late) g_do2_import_stop = stop_dropping_the_identity_at_making;
        if (c.no_lists) platform_fault_arm(PLATFORM_CALL_ACL, 1, -1, EOPNOTSUPP);
        g_swap_seen = false;
        g_record_at_swap.clear();
        g_do2_folder_exchange = exchange_noting_the_record;
        g_do2_folder_rename = rename_noting_the_record;
        platform_fault_record(1u << PLATFORM_CALL_GROUP | 1u << PLATFORM_CALL_ACL | 1u << PLATFORM_CALL_MODE |
                              1u << PLATFORM_CALL_FLUSH);
        testing::internal::CaptureStderr();
        if (c.installer) {
            write_installer("set", "A", false);
            r = run_import("set");
        } else {
            write_installed("inst", game_files('I'), "DO2 I\n");
            r = run_import("inst");
        }
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string record = platform_fault_recorded();
        platform_fault_clear();
        g_platform_file_stop = nullptr;
        g_arm_side_kind = -1;
        g_do2_path_look = plain_look;
        g_do2_folder_exchange = plain_exchange;
        g_do2_folder_rename = plain_rename;
        g_do2_import_stop = nullptr;
        if (c.inherits) acl_remove(above, true);
        if (c.above_hands_group) {
            chown(above.c_str(), (uid_t)-1, getegid());
            chmod(above.c_str(), made_folder);
        }
        // The earlier folder's entries as they were, for the next case.
        auto reset = [&] {
            for (const auto &m : modes) {
                const std::string path = data + "/" + m.path;
                acl_remove(path, false);
                acl_remove(path, true);
                chmod(path.c_str(), 0755);
            }
            acl_remove(data, false);
            acl_remove(data, true);
            chown(data.c_str(), (uid_t)-1, getegid());
            chmod(data.c_str(), made_folder);
        };
        EXPECT_EQ(g_arm_kind, -1) << "the giving back was never reached";
        EXPECT_EQ(side_reached, c.failing >= 0 && !c.at_data) << "a side file took the carried identity";
        EXPECT_EQ(g_arm_list_cause, 0) << "the giving back was never reached";
        EXPECT_EQ(g_default_list_refusal, 0) << "the default list was never given";
        g_arm_list_cause = g_default_list_refusal = 0;
        if (c.failing == PLATFORM_CALL_FLUSH) {
            // A carried file whose group, lists and bits could not be
            // flushed is a write that failed: the import is refused, the
            // earlier folder as it was.
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.message.rfind("Cannot write ", 0), 0u) << r.message;
            EXPECT_NE(r.message.find(": Operation not permitted."), std::string::npos) << r.message;
            for (const auto &m : modes) EXPECT_EQ(mode_of(data + "/" + m.path), m.mode) << m.path;
            EXPECT_EQ(read_file(data + "/HI.TAB"), "the user's table");
            EXPECT_TRUE(stages_beside().empty()) << said;
            reset();
            continue;
        }
        ASSERT_EQ(r.result, 0) << r.message;
        // A file whose bits could not be given back is named by its place
        // in the data folder, and the line says so instead of "ready".
        if (c.at_data) {
            // The data folder by its own name.
            const std::string cause = std::strerror(c.said);
            EXPECT_EQ(r.message, "Imported, but lost the permissions of game: " + cause + ".");
            EXPECT_EQ(count_of(said, "do2: cannot keep the permissions of " + data + ": " + cause + "\n"), 1) << said;
            EXPECT_EQ(count_of(said, "do2: cannot keep the permissions of "), 1) << said;
        } else if (c.unseen != nullptr) {
            EXPECT_EQ(r.message, std::string("Imported, but lost the permissions of ") + c.unseen +
                                     ": Input/output error.");
            EXPECT_LE(r.message.size(), (size_t)LAUNCHER_STATUS_COLUMNS);
            EXPECT_NE(said.find("do2: cannot keep the permissions of " + data + "/" + c.unseen +
                                ": Input/output error\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find(".import-"), std::string::npos) << said;
        } else if (c.failing >= 0) {
            EXPECT_EQ(r.message.rfind("Imported, but lost the permissions of ", 0), 0u) << r.message;
            EXPECT_NE(r.message.find(": Operation not permitted."), std::string::npos) << r.message;
            const std::vector<std::string> named = c.failing == PLATFORM_CALL_GROUP
                                                       ? std::vector<std::string>{"saves/GROUP.SAV"}
                                                       : std::vector<std::string>{"saves/LIST.SAV", "saves/MASKED.SAV",
                                                                                  "saves/deep"};
            for (const std::string &n : named)
                EXPECT_NE(said.find("do2: cannot keep the permissions of " + data + "/" + n +
                                    ": Operation not permitted\n"),
                          std::string::npos)
                    << said;
        } else {
            EXPECT_NE(r.message.find("ready for launch"), std::string::npos) << r.message;
        }
        for (const auto &m : modes) {
            SCOPED_TRACE(m.path);
            const std::string path = data + "/" + m.path;
            const bool unseen = c.unseen != nullptr && std::strcmp(c.unseen, m.path) == 0;
            // Where its group or its list could not be given: its group's bits left out.
            const int failing = c.at_data ? -1 : c.failing;
            const bool dropped = (failing == PLATFORM_CALL_GROUP && m.other_group) ||
                                 (failing == PLATFORM_CALL_ACL && m.list != kNoList && lists);
            const mode_t kept = m.kept && !unseen ? m.kept : path_is_dir(path) ? made_folder : made_file;
            EXPECT_EQ(mode_of(path), dropped ? kept & ~(mode_t)02070 : kept);
            if (m.other_group) {
                EXPECT_EQ(group_of(path), failing == PLATFORM_CALL_GROUP ? getegid() : other);
            } else if (m.kept != 0) {
                EXPECT_EQ(group_of(path), getegid());
            }
            if (!lists) continue;
            const bool given = m.list != kNoList && failing != PLATFORM_CALL_ACL && !c.no_lists && !unseen;
            EXPECT_EQ(acl_get(path), !given                ? ""
                                     : m.list == kFileList   ? file_list
                                     : m.list == kMaskedList ? masked_list
                                     : m.list == kList640    ? (dropped ? list_640_unmasked : list_640)
                                                             : folder_list);
            if (m.list == kFolderLists) {
                EXPECT_EQ(acl_get(path, true), given ? folder_list : "");
            }
        }
        {
            SCOPED_TRACE("the data folder");
            const int failing = c.at_data ? c.failing : -1;
            const mode_t wanted = c.data_mode != 0 ? c.data_mode : made_folder;
            const bool dropped = (failing == PLATFORM_CALL_GROUP && c.data_other_group) ||
                                 ((failing == PLATFORM_CALL_ACL || c.list_cause != 0) && c.data_lists);
            EXPECT_EQ(mode_of(data), failing == PLATFORM_CALL_MODE ? made_folder
                                     : dropped                     ? wanted & ~(mode_t)02070
                                                                   : wanted);
            EXPECT_EQ(group_of(data), c.data_other_group && failing != PLATFORM_CALL_GROUP ? other : getegid());
            if (lists) {
                const bool given = c.data_lists && failing != PLATFORM_CALL_ACL && c.list_cause == 0;
                EXPECT_EQ(acl_get(data), !given ? "" : dropped ? folder_list_unmasked : data_list);
                EXPECT_EQ(acl_get(data, true), given ? folder_list : "");
            }
        }
        // Each carried entry's group, lists (a folder's default list too)
        // and bits, in this order; its last giving back, then a flush of
        // it, then the swap.
        EXPECT_TRUE(g_swap_seen);
        const long swap_at = count_of(g_record_at_swap, "\n");
        const bool lists_kept = lists && !c.no_lists;  // the entries' lists were read as lists
        const struct {
            const char *below;
            bool folder, lists;  // the entry has a list (or takes one from the staging folder)
        } carried[] = {
            {"HI.TAB", false, false},           {"saves/GAME1.SAV", false, false},
            {"saves/GROUP.SAV", false, false},  {"saves/LIST.SAV", false, true},
            {"saves/MASKED.SAV", false, true},  {"saves/deep", true, true},
            {"saves/club", true, false},        {"saves", true, false},
            {"NOTES.TXT", false, false},        {"", true, c.data_lists},
            {"JEX2.FON", false, false},         {"unpacked/ST1.EXE", false, false},
            {"JM.REF", false, false},           {"ST1.EXE", false, true},
        };
        for (const auto &e : carried) {
            SCOPED_TRACE(std::string("the record of ") + e.below);
            long given, flushed;
            std::string kinds;
            given_then_flushed(record, e.below, &given, &flushed, &kinds);
            if (std::strcmp(e.below, "HI.TAB") == 0) {
                EXPECT_GE(given, 0) << record;
            }
            if (given < 0) continue;  // the same as a new entry, or not looked at
            const bool lists = (e.lists && lists_kept) || c.inherits;
            // A file written over without the identity takes the old one's
            // as any file written over does, after a look at its list.
            const bool over = c.given_late && (std::strcmp(e.below, "JM.REF") == 0 ||
                                               std::strcmp(e.below, "unpacked/ST1.EXE") == 0);
            EXPECT_EQ(kinds, over     ? "acl group acl mode"
                             : !lists ? "group mode"
                             : e.folder ? "group acl acl mode"
                                        : "group acl mode")
                << record;
            EXPECT_GT(flushed, given) << record;
            EXPECT_LT(flushed, swap_at) << record;
        }
        // A file that took its identity at its making has its one flush,
        // its side file's; the game's files taken out and written again
        // without it are flushed once more by their own name once given it.
        for (const char *below : {"JEX2.FON", "ST1.EXE"}) {
            SCOPED_TRACE(std::string("the flushes of ") + below);
            const std::string own = std::string("/data/") + below + " (fsync)";
            long by_name = 0;
            for (size_t at = 0, end; at < record.size(); at = end + 1) {
                end = record.find('\n', at);
                const std::string line = record.substr(at, end - at);
                if (line.rfind("flush ", 0) == 0 && line.find(".import-") != std::string::npos &&
                    line.size() > own.size() && line.compare(line.size() - own.size(), own.size(), own) == 0)
                    ++by_name;
            }
            EXPECT_EQ(by_name, c.given_late ? 1 : 0) << record;
        }
        EXPECT_EQ(read_file(data + "/HI.TAB"), "the user's table");
        EXPECT_EQ(read_file(data + "/saves/deep/GAME2.SAV"), "a deeper save");
        // The game's bytes in the files it wrote.
        if (!c.installer) {
            EXPECT_EQ(read_file(data + "/JM.REF"), game_bytes.at("JM.REF"));
            EXPECT_EQ(read_file(data + "/ST1.EXE"), game_bytes.at("ST1.EXE"));
        }
        reset();
    }
}

// An earlier game file of bits of its own that the import takes out and
// does not write again (a program under its lower-case name, a song that
// the new set lacks) is gone after a re-import, and no permission of it is
// said to be lost, also where the folder above hands down a list, so that
// every entry is noted. One that the user renamed to the lower-case
// spelling, with the upper-case one not there (ST3.EXE as st3.exe, 600;
// ST4.EXE as st4.exe, 640 of another group with a list), is taken out as
// well, and the game's file the import writes in its place under the name
// itself has the user's bits, group and list, for either kind of source;
// where both spellings stood (ST6.EXE 640, st6.exe 604), those of the name
// itself.
// A folder of bits of its own that the earlier folder held at a game
// file's path, and that is gone from the staged folder when the import
// writes the file there, gives that file nothing: the file is made as a new
// file is, also where the file takes the folder's freed inode number.
// Whether what stands at g_reused_path once the stop below has run is to
// look as if it had taken the inode number g_reused_ino.
bool g_reused;
std::string g_reused_path;
ino_t g_reused_ino;
int (*g_reused_plain_look)(const char *, struct stat *);
int look_reusing_the_inode(const char *path, struct stat *st) {
    const int r = g_reused_plain_look(path, st);
    if (r == 0 && g_reused_path == path) st->st_ino = g_reused_ino;
    return r;
}
// What is written at path from now looks as if it took the inode number
// ino, where g_reused asks for it.
void reuse_the_inode(const std::string &path, ino_t ino) {
    g_reused_path = path;
    g_reused_ino = ino;
    if (g_reused) g_do2_path_look = look_reusing_the_inode;
}
void stop_removing_the_folder_at_st5(const char *point) {
    if (std::strcmp(point, "staged") != 0) return;
    for (const std::string &name : names_in(data_parent())) {
        if (name.rfind("game.import-", 0) != 0) continue;
        const std::string folder = data_parent() + "/" + name + "/data/ST5.EXE";
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || rmdir(folder.c_str()) != 0) continue;
        reuse_the_inode(folder, st.st_ino);
    }
}
TEST(Import, AGameFileTheImportTakesOutLosesNoPermissions) {
    TestPlace place;
    const mode_t mask = umask(0);
    umask(mask);
    const gid_t other = other_group();
    // A list that reads as 640: the owner rw-, the user nobody rw- under the
    // mask r--, others ---.
    const std::string list_640 = acl_bytes({{ACL_TAG_USER_OBJ, 6, 0},
                                            {ACL_TAG_USER, 6, 65534},
                                            {ACL_TAG_GROUP_OBJ, 0, 0},
                                            {ACL_TAG_MASK, 4, 0},
                                            {ACL_TAG_OTHER, 0, 0}});
    for (const int run : {0, 1, 2, 3}) {
        const bool installer = run % 2 == 1;
        g_reused = run >= 2;
        SCOPED_TRACE(std::string(installer ? "an installer set" : "an installed folder") +
                     (g_reused ? ", ST5.EXE's file on the folder's inode number" : ""));
        std::map<std::string, std::string> before;
        earlier_installation(52 + run, &before);
        const std::string data = data_dir(), above = data.substr(0, data.rfind('/'));
        const std::string taken[] = {data + "/st1.exe", data + "/" + g_do2_songs[0]};
        ASSERT_TRUE(write_file(taken[0], "an older copy's"));
        for (const std::string &path : taken) ASSERT_EQ(chmod(path.c_str(), 0600), 0) << path;
        // The programs the user renamed.
        ASSERT_EQ(rename((data + "/ST3.EXE").c_str(), (data + "/st3.exe").c_str()), 0);
        ASSERT_EQ(chmod((data + "/st3.exe").c_str(), 0600), 0);
        ASSERT_EQ(rename((data + "/ST4.EXE").c_str(), (data + "/st4.exe").c_str()), 0);
        if (other != (gid_t)-1) {
            ASSERT_EQ(chown((data + "/st4.exe").c_str(), (uid_t)-1, other), 0);
        }
        ASSERT_EQ(chmod((data + "/st4.exe").c_str(), 0640), 0);
        const bool lists = acl_set(data + "/st4.exe", list_640) == 0;
        if (!lists) std::printf("skipped the list of st4.exe: this file system keeps none\n");
        // Both spellings: the name itself 640 and a lower-case twin 604.
        ASSERT_EQ(chmod((data + "/ST6.EXE").c_str(), 0640), 0);
        ASSERT_TRUE(write_file(data + "/st6.exe", "a twin"));
        ASSERT_EQ(chmod((data + "/st6.exe").c_str(), 0604), 0);
        // A folder of 700 where the earlier folder's ST5.EXE was.
        ASSERT_EQ(unlink((data + "/ST5.EXE").c_str()), 0);
        ASSERT_EQ(mkdir((data + "/ST5.EXE").c_str(), 0700), 0);
        ASSERT_EQ(chmod((data + "/ST5.EXE").c_str(), 0700), 0);
        const int e = acl_set(above, acl_letting_in(65534), true);
        if (e != 0) std::printf("skipped the list handed down: %s\n", std::strerror(e));
        ImportResult r;
        g_reused_plain_look = g_do2_path_look;
        g_do2_import_stop = stop_removing_the_folder_at_st5;
        testing::internal::CaptureStderr();
        if (installer) {
            write_installer("set", "A", false);
            r = run_import("set");
        } else {
            auto files = game_files('I');
            files.erase(g_do2_songs[0]);
            write_installed("inst", files, "DO2 I\n");
            r = run_import("inst");
        }
        const std::string said = testing::internal::GetCapturedStderr();
        g_do2_import_stop = nullptr;
        g_do2_path_look = g_reused_plain_look;
        if (e == 0) acl_remove(above, true);
        ASSERT_EQ(r.result, 0) << r.message;
        EXPECT_EQ(r.message, installer ? "Game imported - ready for launch." : "Installed game imported - ready for launch.")
            << said;
        EXPECT_EQ(said.find("permissions"), std::string::npos) << said;
        for (const std::string &path : taken) {
            if (installer && path != taken[0]) continue;  // the set gives its songs
            EXPECT_FALSE(path_exists(path)) << path;
        }
        if (!installer) {
            EXPECT_EQ(read_file(data + "/ST1.EXE"), tiny_mz("ST1.EXE"));
        }
        for (const char *name : {"st3.exe", "st4.exe", "st6.exe"}) EXPECT_FALSE(path_exists(data + "/" + name)) << name;
        // Where both spellings stood, the name itself gives its own.
        EXPECT_EQ(mode_of(data + "/ST6.EXE"), 0640u);
        // The game's files in their place, each with the user's bits,
        // group and list (none for ST3.EXE).
        EXPECT_TRUE(path_exists(data + "/ST3.EXE"));
        EXPECT_EQ(mode_of(data + "/ST3.EXE"), 0600u);
        EXPECT_EQ(group_of(data + "/ST3.EXE"), getegid());
        EXPECT_EQ(acl_get(data + "/ST3.EXE"), "");
        EXPECT_TRUE(path_exists(data + "/ST4.EXE"));
        EXPECT_EQ(mode_of(data + "/ST4.EXE"), 0640u);
        EXPECT_EQ(group_of(data + "/ST4.EXE"), other != (gid_t)-1 ? other : getegid());
        EXPECT_EQ(acl_get(data + "/ST4.EXE"), lists ? list_640 : "");
        // A program the earlier folder held under its own name keeps a new
        // file's bits, as the game's own files are made. The one written
        // where the earlier folder held a folder is a new file, with the
        // list the folder above hands down, if any.
        EXPECT_EQ(mode_of(data + "/ST2.EXE"), 0666 & ~mask);
        EXPECT_FALSE(path_is_dir(data + "/ST5.EXE"));
        EXPECT_EQ(mode_of(data + "/ST5.EXE"), e == 0 ? 0660u : 0666 & ~mask) << said;
        EXPECT_EQ(acl_get(data + "/ST5.EXE"), e == 0 ? acl_letting_in(65534) : "") << said;
    }
}

// The other way: a file of bits of its own that the earlier folder held at
// a path where a folder now stands in the staged folder (the user's
// lower-case twin do2.exe of DO2.EXE, 600, taken out by the import, and a
// folder made at its name) gives that folder nothing, also where the folder
// looks as if it took the file's inode number, as a file system hands a
// freed number out again: the folder keeps the bits it was made with. The
// copy's number is read from its second name, which holds it until the bits
// are given back.
const char k_users_twin[] = "the user's twin";
void stop_making_a_folder_at_the_twin_taken_out(const char *point) {
    if (std::strcmp(point, "staged") != 0) return;
    for (const std::string &name : names_in(data_parent())) {
        if (name.rfind("game.import-", 0) != 0) continue;
        const std::string stage = data_parent() + "/" + name, folder = stage + "/data/do2.exe";
        ino_t ino = 0;
        for (const std::string &held : names_in(stage + "/carried")) {
            struct stat st;
            const std::string path = stage + "/carried/" + held;
            if (read_file(path) == k_users_twin && lstat(path.c_str(), &st) == 0) ino = st.st_ino;
        }
        if (ino == 0 || path_exists(folder) || mkdir(folder.c_str(), 0755) != 0) continue;
        reuse_the_inode(folder, ino);
    }
}
TEST(Import, AFolderWhereTheUserHadAFileTakesNoPermissions) {
    TestPlace place;
    const mode_t mask = umask(0);
    umask(mask);
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "the folder on the file's inode number" : "the folder on a number of its own");
        std::map<std::string, std::string> before;
        earlier_installation(reused ? 57 : 56, &before, true);
        const std::string twin = data_dir() + "/do2.exe";
        ASSERT_TRUE(write_file(twin, k_users_twin));
        ASSERT_EQ(chmod(twin.c_str(), 0600), 0);
        write_installer("set", "A", false);
        g_reused = reused;
        g_reused_path.clear();
        g_reused_plain_look = g_do2_path_look;
        g_do2_import_stop = stop_making_a_folder_at_the_twin_taken_out;
        testing::internal::CaptureStderr();
        const ImportResult r = run_import("set");
        const std::string said = testing::internal::GetCapturedStderr();
        g_do2_import_stop = nullptr;
        g_do2_path_look = g_reused_plain_look;
        ASSERT_EQ(r.result, 0) << r.message << said;
        ASSERT_FALSE(g_reused_path.empty()) << "no copy of do2.exe taken out with its second name held";
        EXPECT_EQ(said.find("permissions"), std::string::npos) << said;
        EXPECT_TRUE(path_is_dir(twin));
        EXPECT_EQ(mode_of(twin), 0755 & ~mask) << said;
    }
}

// A file of the installed folder that the game can do without and that
// cannot be looked at (a link that loops) is not copied, and is named with
// its cause, on standard error and in the status line; one that names
// nothing is simply not there.
TEST(ImportInstalled, AFileThatCannotBeLookedAtIsNamed) {
    TestPlace place;
    fresh_home("h");
    write_installed("inst", game_files('A'), "DO2 A\n");
    ASSERT_EQ(symlink("HI.TAB", "inst/HI.TAB"), 0);
    ASSERT_EQ(symlink("nowhere", "inst/NOTES.TXT"), 0);
    std::string err;
    ImportResult r = run_import_bounded("inst", 8 << 20, &err);
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.message, "Imported, but skipped HI.TAB: Too many levels of symbolic links.");
    EXPECT_LE(r.message.size(), 73u);
    EXPECT_EQ(count_of(err, "do2: inst/HI.TAB cannot be looked at: Too many levels of symbolic links; it is not copied"), 1)
        << err;
    EXPECT_EQ(err.find("NOTES"), std::string::npos) << err;
    EXPECT_FALSE(path_exists(data_dir() + "/HI.TAB"));
}

// The installed folder's own entries and its path in the lines of the
// copy: a link that cannot be looked at and a FIFO, named with escape
// sequences, are spelled by their bytes, on standard error and in the
// status line, as the entries no DOS program could open are.
TEST(ImportInstalled, EntriesThatAreNotCopiedAreSpelledByTheirBytes) {
    TestPlace place;
    fresh_home("h");
    const std::string inst = "in\x1b[2Jst", shown_inst = "in\\x1b[2Jst";
    write_installed(inst, game_files('A'), "DO2 A\n");
    ASSERT_EQ(symlink("\x1b]0;TITLE\x07", (inst + "/\x1b]0;TITLE\x07").c_str()), 0);  // a loop
    ASSERT_EQ(mkfifo((inst + "/\x1b[31mRED").c_str(), 0644), 0);
    std::string err;
    ImportResult r = run_import_bounded(inst, 8 << 20, &err);
    ASSERT_EQ(r.result, 0) << r.message;
    // The first the listing gives is the one the status line names.
    EXPECT_TRUE(r.message == "Imported, but skipped ...]0;TITLE\\x07: Too many levels of symbolic links." ||
                r.message == "Imported, but skipped \\x1b[31mRED: not a regular file.")
        << r.message;
    EXPECT_EQ(count_of(err, "do2: " + shown_inst +
                                "/\\x1b]0;TITLE\\x07 cannot be looked at: Too many levels of symbolic links; it is "
                                "not copied\n"),
              1)
        << err;
    EXPECT_EQ(count_of(err, "do2: " + shown_inst + "/\\x1b[31mRED is not a regular file; it is not copied\n"), 1)
        << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

// Reads of a folder's entries that fail (EIO) from the `first` on, for
// `count` calls, through the import's seam; `calls` counts them all.
struct ListingFaults {
    int first = 0, count = 0, calls = 0;
};
ListingFaults g_listing_faults;
struct dirent *faulty_folder_next(DIR *dir) {
    const int n = ++g_listing_faults.calls;
    if (n >= g_listing_faults.first && n < g_listing_faults.first + g_listing_faults.count) {
        errno = EIO;
        return nullptr;
    }
    return readdir(dir);
}

// A listing cut short by a failing read, at every read of the import (the
// earlier folder's copy, the installed folder's, the looks beside), once or
// from there on: the import either carries every file of the user's over
// or fails naming the cause, and the earlier folder then stays as it was.
// Never does it swap in a folder that lacks what the listing did not reach,
// and what it leaves beside the data folder the next start removes.
// The reads are shared out among the table's cases (read n to case n mod
// kListingShares), so that each case stays short and they run side by side.
const int kListingShares = 8;
class ImportListingCut : public testing::TestWithParam<int> {};

TEST_P(ImportListingCut, NeverLeavesTheUsersFilesBehind) {
    TestPlace place;
    const char *save = "the user's high scores";
    // The earlier folder is the small one: every read of its listing is one
    // case, and it shows each kind of entry the listing can be cut at.
    auto earlier = [&](int k) {
        earlier_with_save(k, save, true);
        EXPECT_TRUE(write_file(data_dir() + "/SAVES/ONE.SAV", "the first saved game"));
        EXPECT_TRUE(write_file(data_dir() + "/MYNOTES.TXT", "notes"));
    };
    auto import_with = [&](int first, int count) {
        return run_bounded([&] {
            g_listing_faults = ListingFaults{first, count, 0};
            g_platform_folder_next = faulty_folder_next;
            ImportResult r = run_import("stop-inst");
            return std::to_string(g_listing_faults.calls) + "\n" + std::to_string(r.result) + " " + r.message;
        });
    };
    // Each case starts from a copy of one earlier home.
    earlier(800);
    const std::string model = std::getenv("HOME");
    // Every case starts from a copy of this tree.
    const std::map<std::string, std::string> before = tree_snapshot(data_dir());
    int n = 801;
    auto earlier_copy = [&] {
        const std::string home = test_dir() + "/earlier" + std::to_string(n++);
        remove_path(home);
        ASSERT_TRUE(copy_tree(model, home)) << home;
        setenv("HOME", home.c_str(), 1);
    };
    earlier_copy();
    const BoundedRun clean = import_with(0, 0);
    ASSERT_TRUE(clean.finished) << clean.stderr_text;
    const int reads = std::atoi(clean.text.c_str());
    ASSERT_GT(reads, 4);
    ASSERT_EQ(clean.text.substr(clean.text.find('\n') + 1), "0 Installed game imported - ready for launch.");
    for (int first = 1 + GetParam(); first <= reads; first += kListingShares) {
        for (const int count : {1, reads}) {
            const std::string what = "reads " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                                     " of " + std::to_string(reads) + " fail";
            earlier_copy();
            const BoundedRun b = import_with(first, count);
            ASSERT_TRUE(b.finished) << what << "\n" << b.stderr_text;
            const std::string text = b.text.substr(b.text.find('\n') + 1);
            const std::string data = data_dir();
            if (text.rfind("0 ", 0) == 0) {
                EXPECT_EQ(read_file(data + "/HI.TAB"), save) << what;
                EXPECT_EQ(read_file(data + "/SAVES/ONE.SAV"), "the first saved game") << what;
                EXPECT_EQ(read_file(data + "/MYNOTES.TXT"), "notes") << what;
                EXPECT_EQ(read_file(data + "/STAGE1.DAT"), song("STAGE1.DAT", 'I')) << what;
            } else {
                EXPECT_NE(text.find("Input/output error"), std::string::npos) << what << ": " << text;
                EXPECT_EQ(tree_difference(tree_snapshot(data), before), "") << what << "\n" << b.stderr_text;
            }
            // A staging folder whose removal could not list it keeps its
            // marker: the next start takes it up and removes it.
            const std::map<std::string, std::string> after = tree_snapshot(data);
            const BoundedRun m = start_mend();
            EXPECT_EQ(m.text, kNoNote) << what << "\n" << m.stderr_text;
            EXPECT_EQ(tree_difference(tree_snapshot(data), after), "") << what;
            EXPECT_EQ(beside_data(), kWithUsers) << what;
            expect_users_folders(data, what);
            if (testing::Test::HasFailure()) return;
        }
    }
}
// A share by the reads it fails: Reads3Every8 fails reads 3, 11, 19 ...
std::string listing_share_name(const testing::TestParamInfo<int> &info) {
    return "Reads" + std::to_string(1 + info.param) + "Every" + std::to_string(kListingShares);
}
INSTANTIATE_TEST_SUITE_P(Shares, ImportListingCut, testing::Range(0, kListingShares), listing_share_name);

// An installed folder whose JEX2.DAT and one program are symbolic links to
// files elsewhere imports ready: the copies are regular files holding the
// bytes of the files the links name.
TEST(ImportInstalled, FilesThatAreLinksToFilesElsewhereAreCopied) {
    TestPlace place;
    fresh_home("h");
    auto files = game_files('A');
    write_installed("inst", files, "DO2 A\n");
    ASSERT_TRUE(write_file("elsewhere/bank.bin", "the linked bank"));
    ASSERT_TRUE(write_file("elsewhere/st3.bin", tiny_mz("linked ST3")));
    for (const char *name : {"JEX2.DAT", "ST3.EXE"}) ASSERT_EQ(unlink(("inst/" + std::string(name)).c_str()), 0);
    ASSERT_EQ(symlink((test_dir() + "/elsewhere/bank.bin").c_str(),
                      "inst/JEX2.DAT"),
              0);
    ASSERT_EQ(symlink("../elsewhere/st3.bin", "inst/ST3.EXE"), 0);
    ImportResult r = run_import("inst");
    ASSERT_EQ(r.result, 0) << r.message;
    EXPECT_EQ(r.message, "Installed game imported - ready for launch.");
    const std::string data = data_dir();
    EXPECT_NE(do2_data_ready(data.c_str()), 0);
    for (const char *name : {"JEX2.DAT", "ST3.EXE", "unpacked/ST3.EXE"}) {
        struct stat st;
        ASSERT_EQ(lstat((data + "/" + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    }
    EXPECT_EQ(read_file(data + "/JEX2.DAT"), "the linked bank");
    EXPECT_EQ(read_file(data + "/ST3.EXE"), tiny_mz("linked ST3"));
    EXPECT_EQ(read_file(data + "/unpacked/ST3.EXE"), tiny_mz("linked ST3"));
}

// A data folder that is a link to a folder of the user's elsewhere: the
// import works in that folder (its lock beside it), the link stays, and the
// user's folders beside it (under the names an import once used) are not
// touched, by an import that runs or one that fails its first test.
TEST(Import, ADataFolderLinkedElsewhereTouchesNothingBesideIt) {
    TestPlace place;
    fresh_home("h");
    const std::string mine = test_dir() + "/mine";
    ASSERT_TRUE(make_dir(mine + "/JM2"));
    for (const char *name : {"JM2.old", "JM2.import"}) ASSERT_TRUE(write_file(mine + "/" + name + "/MINE.DAT", name));
    ASSERT_TRUE(make_dir(std::string(getenv("HOME")) + "/Library/Application Support/VedAdoror2"));
    ASSERT_EQ(symlink((mine + "/JM2").c_str(), data_dir().c_str()), 0);
    write_installed("inst", game_files('A'), "DO2 A\n");
    for (const char *source : {"inst", "not-there", "inst"}) {
        ImportResult r = run_import(source);
        EXPECT_EQ(r.result, std::string(source) == "inst" ? 0 : -1) << source << ": " << r.message;
        struct stat st;
        ASSERT_EQ(lstat(data_dir().c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << source;
        EXPECT_EQ(read_file(mine + "/JM2/unpacked/ST1.EXE"), tiny_mz("ST1.EXE")) << source;
        EXPECT_EQ(names_in(mine), (std::set<std::string>{"JM2", "JM2.lock", "JM2.old", "JM2.import"})) << source;
        for (const char *name : {"JM2.old", "JM2.import"})
            EXPECT_EQ(read_file(mine + "/" + name + "/MINE.DAT"), name) << source;
    }
}

// ---- Every host call failing in turn ----

// What runs with the host's calls failing: an import of an installed folder
// (also on a file system that cannot exchange folders, where the swap takes
// two renames) or of an installer set over an earlier installation that
// holds the user's save, or the start-up mend of an import stopped between the renames of
// its swap, of a swap that could not undo itself, or of a swap marked as
// swapping whose first rename reached the disk in the folder above alone
// (the earlier folder's name lost; the staged folder carries its files).
enum FaultedStep {
    kFaultInstalled,
    kFaultInstaller,
    kFaultMendMoved,
    kFaultMendRefused,
    kFaultMendSwapping,
    kFaultInstalledRenamed
};
const char *const kFaultedStepNames[] = {"Installed",   "Installer",    "MendMoved",
                                         "MendRefused", "MendSwapping", "InstalledRenamed"};
// A step, a kind of call, and a share of the calls to fail (the n-th of
// them to share n mod the shares of its step and kind), so that each test
// stays short and the shares run side by side.
struct FaultParam {
    FaultedStep step;
    int kind;
    int share;
};

// The shares of a step and kind of call: two, and more where the calls to
// fail are many (the mends fail every call of theirs, an import the first
// and last of each place), so that no share has more than about 18 calls to
// fail (each failing once, twice and on, each run then followed by a clean
// start): a share of the sanitizer's build then takes a few seconds, far
// from its bound on a machine loaded to several times its cores.
int fault_shares(FaultedStep step, int kind) {
    static const struct {
        FaultedStep step;
        int kind, shares;
    } more[] = {
        {kFaultInstalled, PLATFORM_CALL_STAT, 10},         {kFaultInstalledRenamed, PLATFORM_CALL_STAT, 10},
        {kFaultInstaller, PLATFORM_CALL_STAT, 12},         {kFaultInstalled, PLATFORM_CALL_LISTING, 4},
        {kFaultInstalledRenamed, PLATFORM_CALL_LISTING, 4}, {kFaultInstaller, PLATFORM_CALL_LISTING, 4},
        {kFaultInstalled, PLATFORM_CALL_OPEN, 3},          {kFaultInstalledRenamed, PLATFORM_CALL_OPEN, 3},
        {kFaultInstaller, PLATFORM_CALL_OPEN, 3},          {kFaultInstalled, PLATFORM_CALL_FLUSH, 3},
        {kFaultInstalledRenamed, PLATFORM_CALL_FLUSH, 3},  {kFaultInstaller, PLATFORM_CALL_FLUSH, 3},
        {kFaultMendMoved, PLATFORM_CALL_STAT, 10},         {kFaultMendMoved, PLATFORM_CALL_LISTING, 10},
        {kFaultMendRefused, PLATFORM_CALL_STAT, 12},       {kFaultMendRefused, PLATFORM_CALL_LISTING, 12},
        {kFaultMendSwapping, PLATFORM_CALL_STAT, 3},
    };
    for (const auto &m : more)
        if (m.step == step && m.kind == kind) return m.shares;
    return 2;
}
// The calls to fail that one share may have before its step and kind want
// more shares: twice what the table gives the largest.
const size_t kFaultMostInAShare = 36;

const char kFaultSave[] = "the user's high scores";
const char kFaultDeep[] = "the user's saved game";

// Causes the line may give only when the host gave them: a look that
// failed taken for a file or folder that is not there or is in the way.
const char *const kFaultWrongCauses[] = {"No such file or directory",
                                         "File exists",
                                         "Not a directory",
                                         "No game there",
                                         "does not exist",
                                         "Missing ",
                                         "missing",
                                         "shorter than"};

// The home the step starts from, made once in "fault-template": the earlier
// installation with the user's save, a folder of saves of the user's own
// and the user's folders beside; the installed I folder "stop-inst" and the
// installer set "fault-set" beside the homes; for a mend, the import's stop.
// *old_folder receives the earlier installation's tree.
void fault_template(FaultedStep step, std::map<std::string, std::string> *old_folder) {
    if (step == kFaultMendMoved || step == kFaultMendRefused || step == kFaultMendSwapping) {
        if (step == kFaultMendMoved) {
            stopped_import(7000, "moved", false, old_folder, kFaultSave);
        } else if (step == kFaultMendSwapping) {
            stopped_import(7000, "moved", false, old_folder, kFaultSave);
            const std::vector<std::string> stages = stages_beside();
            ASSERT_EQ(stages.size(), 1u);
            remove_path(data_parent() + "/" + stages[0] + "/old");
        } else {
            earlier_with_save(7000, kFaultSave);
            *old_folder = tree_snapshot(data_dir());
            const BoundedRun b = run_bounded([&] {
                g_do2_folder_exchange = refuse_exchange;
                fail_renames(2, 2, EIO);
                return run_import("stop-inst").message;
            });
            ASSERT_EQ(b.text.rfind("Earlier folder kept in ", 0), 0u) << b.text << "\n" << b.stderr_text;
        }
    } else {
        earlier_with_save(7000, kFaultSave);
        ASSERT_TRUE(write_file(data_dir() + "/saves/deep/GAME1.SAV", kFaultDeep));
        *old_folder = tree_snapshot(data_dir());
        if (step == kFaultInstaller) write_installer("fault-set", "IAS", false);
    }
    remove_path("fault-template");
    ASSERT_TRUE(copy_tree(getenv("HOME"), "fault-template"));
}

// A fresh copy of the template as HOME.
void fault_home() {
    const std::string home = test_dir() + "/fault-home";
    remove_path(home);
    ASSERT_TRUE(copy_tree("fault-template", home));
    setenv("HOME", home.c_str(), 1);
}

// The step in a child, with calls nth to nth + times - 1 of `kind` failing
// (nth 0: none): its calls of the kind, then its result and line.
// A clean step (nth 0) gives after its count the places of its calls, one
// number a line.
BoundedRun faulted_step(FaultedStep step, int kind, long nth, long times) {
    return run_bounded([&] {
        platform_fault_arm(kind, nth, times, EIO);
        static const void *sites[1 << 16];
        if (nth == 0) platform_fault_trace(kind, sites, sizeof sites / sizeof *sites);
        std::string text;
        if (step == kFaultInstalledRenamed) g_do2_folder_exchange = refuse_exchange;
        if (step == kFaultInstalled || step == kFaultInstaller || step == kFaultInstalledRenamed) {
            ImportResult r = run_import(step == kFaultInstaller ? "fault-set" : "stop-inst");
            text = std::to_string(r.result) + " " + r.message;
        } else {
            do2_data_repair_at_start();
            text = launcher_status_text(0);
        }
        const long calls = platform_fault_count(kind);
        platform_fault_clear();
        std::string out = std::to_string(calls) + "\n";
        for (long n = 0; nth == 0 && n < calls && n < (long)(sizeof sites / sizeof *sites); ++n)
            out += std::to_string((unsigned long long)(uintptr_t)sites[n]) + "\n";
        return out + text;
    });
}

// The calls that fail in turn (calls_to_fail): every one, for a step of few
// calls or with DO2_FAULT_TABLE_ALL set; else the first and the last call
// each place in the code makes (an import makes the same calls for each of
// its files).

class ImportHostFaults : public testing::TestWithParam<FaultParam> {};

std::string fault_param_name(const testing::TestParamInfo<FaultParam> &info) {
    return std::string(kFaultedStepNames[info.param.step]) + "_" + platform_call_name(info.param.kind) + "_" +
           std::to_string(info.param.share);
}

// Every call of a kind fails in turn, once, twice in a row and from there
// on: the user's save and saved games are never lost, and never out of the
// data folder without the line naming where they are; an import that says
// it is ready has them in a folder that is ready; a refusal names the
// host's cause and no other; the next clean start leaves the data folder
// whole, ready, with the save, and nothing of the import beside it.
TEST_P(ImportHostFaults, EveryCallOfAKindFailingInTurnKeepsTheUsersFiles) {
    const FaultParam p = GetParam();
    TestPlace place;
    const std::string cause = std::strerror(EIO);
    const bool import = p.step == kFaultInstalled || p.step == kFaultInstaller || p.step == kFaultInstalledRenamed;
    std::map<std::string, std::string> old_folder;
    fault_template(p.step, &old_folder);
    if (HasFatalFailure()) return;
    fault_home();
    const BoundedRun clean = faulted_step(p.step, p.kind, 0, 0);
    ASSERT_TRUE(clean.finished) << clean.stderr_text;
    const long calls = std::atol(clean.text.c_str());
    std::vector<unsigned long long> sites;
    size_t at = clean.text.find('\n') + 1;
    for (long n = 0; n < calls; ++n, at = clean.text.find('\n', at) + 1)
        sites.push_back(std::strtoull(clean.text.c_str() + at, nullptr, 10));
    const std::string clean_text = clean.text.substr(at);
    if (import) {
        ASSERT_EQ(clean_text.rfind("0 ", 0), 0u) << clean_text << "\n" << clean.stderr_text;
    }
    const std::map<std::string, std::string> new_folder = tree_snapshot(data_dir());
    ASSERT_EQ(read_file(data_dir() + "/HI.TAB"), kFaultSave);
    // The folders a clean start has started from, each once: a clean start
    // from one of them ends as it did then.
    TreesSeen seen;

    const bool every = !import || std::getenv("DO2_FAULT_TABLE_ALL") != nullptr;
    const std::vector<long> to_fail = calls_to_fail(sites, every);
    const int shares = fault_shares(p.step, p.kind);
    EXPECT_LE((to_fail.size() + shares - 1) / shares, kFaultMostInAShare)
        << kFaultedStepNames[p.step] << ", " << platform_call_name(p.kind) << ": " << to_fail.size()
        << " calls to fail in " << shares << " shares; give it more in fault_shares";
    for (size_t i = (size_t)p.share; i < to_fail.size(); i += shares) {
        const long nth = to_fail[i];
        for (const long times : {1L, 2L, -1L}) {
            if (times == 2 && nth == calls) continue;  // the same as once
            const char *how = times == 1 ? " fails" : times == 2 ? " and the next fail" : " on fail";
            const std::string what = std::string(kFaultedStepNames[p.step]) + ", " + platform_call_name(p.kind) +
                                     " call " + std::to_string(nth) + " of " + std::to_string(calls) + how;
            fault_home();
            const std::string data = data_dir();
            const BoundedRun b = faulted_step(p.step, p.kind, nth, times);
            ASSERT_TRUE(b.finished) << what << ": " << bounded_end(b) << "\n" << b.stderr_text;
            const std::string text = b.text.substr(b.text.find('\n') + 1);
            const std::vector<std::string> found = saves_found(kFaultSave);
            ASSERT_FALSE(found.empty()) << what << ": the save is gone\n" << text << "\n" << b.stderr_text;
            const bool in_place = read_file(data + "/HI.TAB") == kFaultSave;
            if (import && text.rfind("0 ", 0) == 0) {
                EXPECT_TRUE(in_place) << what << ": ready without the save\n" << b.stderr_text;
                EXPECT_NE(do2_data_ready(data.c_str()), 0) << what << ": ready over a folder that is not\n"
                                                           << b.stderr_text;
                EXPECT_EQ(read_file(data + "/saves/deep/GAME1.SAV"), kFaultDeep) << what << "\n" << b.stderr_text;
            } else if (import) {
                EXPECT_NE(text.find(cause), std::string::npos) << what << ": the line gives no cause\n"
                                                               << text << "\n"
                                                               << b.stderr_text;
                for (const char *wrong : kFaultWrongCauses)
                    EXPECT_EQ(text.find(wrong), std::string::npos) << what << ": a wrong cause\n" << text;
            }
            // The save out of its place is said: the staging folder that
            // keeps it, or the folder that could not be listed, with the
            // cause.
            if (!in_place) {
                // Where no look at the folders beside succeeds, the first
                // that may hold it is named.
                // (The line's own words may give way to how many more it names.)
                bool named = text.find("Earlier folder ") != std::string::npos;
                for (const std::string &stage : stages_beside()) named |= text.find(stage) != std::string::npos;
                EXPECT_TRUE(named || text.find("Cannot list ") != std::string::npos)
                    << what << ": the save is out of place without a word\n"
                    << text << "\n"
                    << b.stderr_text;
                EXPECT_NE(text.find(cause), std::string::npos) << what << ": " << text;
            }

            // The next clean start.
            if (!seen.first(tree_snapshot(test_dir() + "/fault-home"))) continue;
            const BoundedRun next = run_bounded([&] {
                do2_data_repair_at_start();
                return std::string(launcher_status_text(0));
            });
            ASSERT_TRUE(next.finished) << what << ", then a start: " << bounded_end(next);
            const std::string then =
                what + " (" + text + "), then a clean start: " + next.text + "\n" + b.stderr_text + next.stderr_text;
            EXPECT_EQ(read_file(data + "/HI.TAB"), kFaultSave) << then;
            if (import) {
                EXPECT_EQ(read_file(data + "/saves/deep/GAME1.SAV"), kFaultDeep) << then;
            }
            EXPECT_NE(do2_data_ready(data.c_str()), 0) << then;
            const std::map<std::string, std::string> tree = tree_snapshot(data);
            EXPECT_TRUE(tree_difference(tree, old_folder) == "" || tree_difference(tree, new_folder) == "")
                << then << "\n"
                << tree_difference(tree, old_folder) << "\n"
                << tree_difference(tree, new_folder);
            // A staging folder whose names nothing vouches for (its record
            // unread, or never written where its making failed) is set
            // aside whole, and said; nothing else beside changes.
            const std::set<std::string> beside = beside_less_set_aside(b.stderr_text + next.stderr_text, then);
            EXPECT_EQ(beside, kWithUsers) << then;
            expect_users_folders(data, then);
        }
    }
}

std::vector<FaultParam> fault_params() {
    std::vector<FaultParam> out;
    for (FaultedStep s : {kFaultInstalled, kFaultInstaller, kFaultMendMoved, kFaultMendRefused, kFaultMendSwapping,
                          kFaultInstalledRenamed})
        for (int k = 0; k < PLATFORM_CALLS; ++k)
            for (int share = 0; share < fault_shares(s, k); ++share) out.push_back(FaultParam{s, k, share});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Calls, ImportHostFaults, testing::ValuesIn(fault_params()), fault_param_name);

}  // namespace

namespace {

// A fresh home for each case, copied from one earlier home (the earlier
// installation, the user's save, the folders beside the data folder).
struct EarlierHomes {
    std::string model;
    int n;
    explicit EarlierHomes(int first, const char *save) : n(first) {
        earlier_with_save(first, save);
        model = std::getenv("HOME");
    }
    void next() {
        const std::string home = test_dir() + "/earlier" + std::to_string(++n);
        remove_path(home);
        ASSERT_TRUE(copy_tree(model, home)) << home;
        setenv("HOME", home.c_str(), 1);
    }
};

// The flushes asked for before the first rename of a folder (-1: none made),
// and whether the folder it renames into then held the swap mark.
long g_flushes_at_first_rename;
bool g_marked_at_first_rename;
int rename_counting_flushes(const char *from, const char *to) {
    if (g_flushes_at_first_rename < 0) {
        g_flushes_at_first_rename = platform_fault_count(PLATFORM_CALL_FLUSH);
        const std::string into = to;
        g_marked_at_first_rename = path_exists(into.substr(0, into.rfind('/')) + "/.do2-swap");
    }
    return platform_fault(PLATFORM_CALL_RENAME) ? -1 : std::rename(from, to);
}

// The flushes asked for before the first flush of a staging folder itself
// (-1: none made), and before its first listing, its removal (-1: none).
long g_flushes_at_stage_flush, g_flushes_at_stage_listing;
bool is_stage_root(const char *path) {
    const char *at = std::strstr(path, ".import-");
    return at != nullptr && std::strlen(at) == std::strlen(".import-") + 6 && std::strchr(at, '/') == nullptr;
}
int flush_counting_flushes(const char *folder) {
    if (g_flushes_at_stage_flush < 0 && is_stage_root(folder))
        g_flushes_at_stage_flush = platform_fault_count(PLATFORM_CALL_FLUSH);
    return platform_flush_folder(folder);
}
DIR *open_counting_flushes(const char *path) {
    if (g_flushes_at_stage_listing < 0 && is_stage_root(path))
        g_flushes_at_stage_listing = platform_fault_count(PLATFORM_CALL_FLUSH);
    return opendir(path);
}

// The import of "stop-inst" in a child with the `nth` call of `kind` failing
// (`times` calls; 0 none), on a file system that exchanges folders or not:
// the calls of that kind asked for, the renames, the flushes before the
// first rename of a folder and whether the swap mark was there (1 or 0),
// the flushes before the staging folder's own flush and before its
// removal, then the result and the line.
BoundedRun import_failing(int kind, long nth, long times, bool exchange = true) {
    return run_bounded([&] {
        if (!exchange) g_do2_folder_exchange = refuse_exchange;
        g_flushes_at_first_rename = -1;
        g_marked_at_first_rename = false;
        g_flushes_at_stage_flush = g_flushes_at_stage_listing = -1;
        g_do2_folder_rename = rename_counting_flushes;
        g_do2_stage_flush = flush_counting_flushes;
        g_platform_folder_open = open_counting_flushes;
        platform_fault_clear();
        platform_fault_arm(kind, nth, nth > 0 ? times : 0, EIO);
        ImportResult r = run_import("stop-inst");
        const long calls = platform_fault_count(kind), renames = platform_fault_count(PLATFORM_CALL_RENAME);
        platform_fault_clear();
        return std::to_string(calls) + " " + std::to_string(renames) + " " + std::to_string(g_flushes_at_first_rename) +
               " " + (g_marked_at_first_rename ? "1" : "0") + " " + std::to_string(g_flushes_at_stage_flush) + " " +
               std::to_string(g_flushes_at_stage_listing) + "\n" + std::to_string(r.result) + " " + r.message;
    });
}

// The folders at and below path (links not followed).
long folders_in(const std::string &path) {
    long n = 1;
    if (DIR *d = opendir(path.c_str())) {
        while (const struct dirent *e = readdir(d)) {
            const std::string name = e->d_name, at = path + "/" + name;
            struct stat st;
            if (name != "." && name != ".." && lstat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) n += folders_in(at);
        }
        closedir(d);
    }
    return n;
}

std::string line_of(const BoundedRun &b) { return b.text.substr(b.text.find('\n') + 1); }

// An exchange whose undoing fails: the first exchange is made, every later
// one fails.
// The exchange that undoes fails with another cause than the flush's (EIO),
// so that a line of the flush can be told from one of the undoing.
int g_exchanges;
int exchange_once(const char *a, const char *b) {
    if (++g_exchanges > 1) {
        errno = EBUSY;
        return -1;
    }
    return do2_folder_exchange(a, b);
}

// A swap whose flush of the folder above, of the new data folder itself or
// of their file system fails is undone; where the earlier folder cannot go
// back into its place, the new folder takes it again (two renames) or keeps
// it (an exchange whose undoing fails), never leaving it empty: the import
// is in place and said to be, naming what could not be flushed. The earlier folder, then in
// the staging folder, goes only after a flush of the folder above: where
// that fails too, it stays there, with the save, the import's line says
// what is left over, and the next start removes it.
TEST(ImportFlush, AnUndoneSwapWhoseEarlierFolderCannotGoBackKeepsTheNewFolder) {
    TestPlace place;
    const char *save = "the user's high scores";
    EarlierHomes homes(980, save);
    auto swap = [](bool exchange, long flush_nth, long flush_times, int error = EIO) {
        return run_bounded([=] {
            if (!exchange) {
                g_do2_folder_exchange = refuse_exchange;
                // Renames: the earlier folder out, the new one in, the new
                // one out again, the earlier one back (which fails, with
                // another cause than the flush's), the new one in again.
                if (flush_nth > 0) fail_renames(4, 1, EBUSY);
            } else if (flush_nth > 0) {
                g_exchanges = 0;
                g_do2_folder_exchange = exchange_once;
            }
            platform_fault_clear();
            platform_fault_arm(PLATFORM_CALL_FLUSH, flush_nth, flush_nth > 0 ? flush_times : 0, error);
            ImportResult r = run_import("stop-inst");
            const long calls = platform_fault_count(PLATFORM_CALL_FLUSH);
            platform_fault_clear();
            // The flushes, whether the import says it warned, the line.
            return std::to_string(calls) + " " + std::to_string(do2_import_warned()) + "\n" +
                   std::to_string(r.result) + " " + r.message;
        });
    };
    auto warned = [](const BoundedRun &b) { return b.text.substr(0, b.text.find('\n')).substr(b.text.find(' ') + 1); };
    // The flushes after the swap, counted back from the last: after an
    // exchange the staging folder's, the folder above's, the data folder's
    // own, their file system's; after two renames the folder above's, the
    // staging folder's, the data folder's own, their file system's; then
    // the file system's once the staging folder is removed.
    enum After { kAbove, kOwn, kFileSystem };
    struct Case {
        const char *what;
        bool exchange;
        After after;           // the flush after the swap that fails
        long flushes_failing;  // from that one on
        const char *line;      // what the import's line begins with
        const char *said;      // what standard error names as not flushed
        int error = EIO;       // the failing flushes' cause
    } const cases[] = {
        {"two renames", false, kAbove, 1, "0 Imported, but could not flush the folder above game: Input/output error.",
         "the folder above "},
        {"an exchange", true, kAbove, 1, "0 Imported, but could not flush the folder above game: Input/output error.",
         "the folder above "},
        {"an exchange, the flush before the removal failing too", true, kAbove, 2, "0 Left over: ",
         "the folder above "},
        {"two renames, the data folder's own flush", false, kOwn, 1,
         "0 Imported, but could not flush game: Input/output error.", ""},
        {"an exchange, the data folder's own flush", true, kOwn, 1,
         "0 Imported, but could not flush game: Input/output error.", ""},
        {"two renames, the file system's flush", false, kFileSystem, 1,
         "0 Imported, but could not flush the disk of game: Input/output error.", "the file system of "},
        {"an exchange, the file system's flush", true, kFileSystem, 1,
         "0 Imported, but could not flush the disk of game: Input/output error.", "the file system of "},
        // A damaged file system's short check words leave the line's own
        // words too little room: they give way, but not those that say
        // which flush failed.
        {"two renames, on a damaged file system", false, kAbove, 1,
         "0 Imported, but... the folder above game: the file system needs a check.", "the folder above ", EUCLEAN},
        {"an exchange, the file system's flush, on a damaged file system", true, kFileSystem, 1,
         "0 Imported, but could... the disk of game: the file system needs a check.", "the file system of ", EBADMSG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        homes.next();
        const BoundedRun clean = swap(c.exchange, 0, 0);
        ASSERT_TRUE(clean.finished) << clean.stderr_text;
        ASSERT_EQ(line_of(clean), "0 Installed game imported - ready for launch.");
        EXPECT_EQ(warned(clean), "0");
        const long back[][3] = {{4, 2, 1}, {3, 2, 1}};  // two renames, an exchange
        const long failing = std::atol(clean.text.c_str()) - back[c.exchange][c.after];
        homes.next();
        const BoundedRun b = swap(c.exchange, failing, c.flushes_failing, c.error);
        ASSERT_TRUE(b.finished) << b.stderr_text;
        EXPECT_EQ(line_of(b).rfind(c.line, 0), 0u) << line_of(b) << "\n" << b.stderr_text;
        // A line that says what failed is no line of success.
        EXPECT_EQ(warned(b), "1");
        const std::string cause = std::string(std::strerror(c.error)) +
                                  (c.error == EIO ? "" : "; check the file system");
        EXPECT_EQ(count_of(b.stderr_text, "do2: " + std::string(c.said) + data_dir() + " could not be flushed (" + cause +
                                              "); the import is in place, but may not outlast a power loss\n"),
                  1)
            << b.stderr_text;
        const std::string data = data_dir();
        EXPECT_NE(do2_data_ready(data.c_str()), 0);
        for (const auto &f : game_files('I')) EXPECT_EQ(read_file(data + "/" + f.first), f.second) << f.first;
        EXPECT_EQ(read_file(data + "/HI.TAB"), save);
        expect_users_folders(data, "after the undoing");
        const std::vector<std::string> left = stages_beside();
        if (c.flushes_failing == 1) {
            EXPECT_TRUE(left.empty()) << b.stderr_text;
            continue;
        }
        // The earlier folder, as the staging folder's "data".
        ASSERT_EQ(left.size(), 1u) << b.stderr_text;
        const std::string earlier = data_parent() + "/" + left[0] + "/data";
        EXPECT_NE(line_of(b).find(left[0] + ": Input/output error; check the disk."), std::string::npos) << line_of(b);
        EXPECT_EQ(read_file(earlier + "/HI.TAB"), save);
        EXPECT_EQ(read_file(earlier + "/STAGE1.DAT"), song("STAGE1.DAT", 'M'));
        const BoundedRun m = start_mend();
        EXPECT_EQ(m.text, kNoNote) << m.stderr_text;
        EXPECT_TRUE(stages_beside().empty());
        EXPECT_EQ(read_file(data + "/HI.TAB"), save);
    }
}

// Every file an import writes and every folder of the staged folder reach
// the disk before the swap, and after it the staging folder itself, which
// the earlier folder entered, then the folder above, before its removal and
// the word ready; a swap by two renames, where the file system cannot
// exchange folders, marks its stage as swapping first, and that mark
// reaches the disk before the first rename. Once the staging folder is
// removed, their file system is flushed before the word ready.
// A flush that fails anywhere (the first file's, the first folder's, that
// of the staging folder's file system once it is made, one midway, the
// staged folder's own, their file system's, the swap mark's, the staging
// folder's or the folder above's after the first of two renames, the folder
// above's after the swap, the data folder's own after it, their file
// system's after it, or every one from the first) is a write that failed:
// the import
// is refused naming the cause, the earlier folder stays as it was with the
// user's files, and the next start leaves nothing of the import behind. The
// staging folder, whose "data" an exchange undone since may be on the disk
// as the earlier folder, goes only after a flush of the folder above: where
// that fails as well, after the exchange back too, it stays for the next
// start. The staging folder's own flush failing after an exchange undoes
// it before the folder above is flushed: the import is refused as one not
// put in place; after the second of two renames, the import goes through,
// the staging folder flushed once more before its removal. The flush once
// the staging folder is removed failing leaves the import in place, said
// with what is left over and to check the disk.
TEST(ImportFlush, AFlushThatFailsRefusesTheImportAndKeepsTheEarlierFolder) {
    TestPlace place;
    const char *save = "the user's high scores";
    EarlierHomes homes(940, save);
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "an exchange" : "two renames");
        homes.next();
        const BoundedRun clean = import_failing(PLATFORM_CALL_FLUSH, 0, 0, exchange);
        ASSERT_TRUE(clean.finished) << clean.stderr_text;
        const long flushes = std::atol(clean.text.c_str());
        ASSERT_EQ(line_of(clean), "0 Installed game imported - ready for launch.");
        // Every file written is put in place by a rename, the last renames
        // being the swap's (the exchange, or the swap mark's and the two of
        // the folders): the marker (its stream, the file, then its folder),
        // then the staging folder's file system as a whole, the unpacked
        // programs (their stream, then the file) and every copy
        // (the earlier folder's files, the source's and the pack's songs:
        // the copy's own flush of its stream, the stream's at the close,
        // then the file); then each folder of the staged folder once before
        // the swap and their file system, the swap mark as the marker, the
        // staging folder and the folder above after the exchange, the data
        // folder itself and their file system (after two renames, the
        // staging folder and the folder above after the first, the folder
        // above and the staging folder after the second, then the data
        // folder itself and their file system), and their file system once
        // the staging folder is removed. Exactly, so that no flush is
        // dropped.
        const long mark = exchange ? 0 : 3, swap_renames = exchange ? 1 : 3, after = exchange ? 5 : 7;
        const size_t space = clean.text.find(' ');
        const long renames = std::atol(clean.text.c_str() + space + 1);
        const size_t third = clean.text.find(' ', space + 1);
        const long first_rename = std::atol(clean.text.c_str() + third + 1);
        const size_t fourth = clean.text.find(' ', third + 1);
        const bool marked = clean.text[fourth + 1] == '1';
        const size_t fifth = clean.text.find(' ', fourth + 1);
        const long stage_flush = std::atol(clean.text.c_str() + fifth + 1);
        const long stage_listing = std::atol(clean.text.c_str() + clean.text.find(' ', fifth + 1) + 1);
        const long programs = (long)program_names().size(), copies = renames - 2 - programs - swap_renames;
        ASSERT_GT(copies, 2 * (long)game_files('I').size() + DO2_SONG_COUNT) << clean.text;
        EXPECT_EQ(flushes, 3 + 3 + 1 + 2 * programs + 3 * copies + folders_in(data_dir()) + 1 + mark + after)
            << clean.text;
        // Every flush but those after the swap comes before a folder moves,
        // the swap mark's among them.
        EXPECT_EQ(first_rename, exchange ? -1 : flushes - after) << clean.text;
        EXPECT_EQ(marked, !exchange) << clean.text;
        // The staging folder's own flush is the first after the first
        // move: the exchange, or the first of two renames. Its removal
        // comes after every flush but the one once it is gone.
        EXPECT_EQ(stage_flush, flushes - after) << clean.text;
        EXPECT_EQ(stage_listing, flushes - 1) << clean.text;
        struct Case {
            const char *what;
            long nth, times;
            bool kept;              // the staging folder stays after the import
            bool in_place = false;  // the import stands, the staging folder said as left over
            const char *says = "";  // what the line begins with, after the result
            bool undone = false;    // a flush after the swap: the swap undone, the folder above flushed again
            bool ready = false;     // the import goes through, said ready
            bool unflushed_removal = false;  // the import stands, its staging folder removed but not flushed
        };
        const char *const kUndoneAbove = "Import undone: could not flush the folder above game: Input/output error.";
        // The flushes after the swap, the last first: their file system's
        // once the staging folder is removed, their file system's, the data
        // folder's own, then after an exchange the folder above's, after two
        // renames the staging folder's and the folder above's.
        const long own = flushes - 2, whole = flushes - 1, above = exchange ? flushes - 3 : flushes - 4;
        std::vector<Case> cases = {
            {"the record's flush", 1, 1, false, false, "Cannot make folder game.import-"},
            {"the record's folder's flush", 3, 1, false, false, "Cannot make folder game.import-"},
            {"the marker's flush", 4, 1, false},
            {"the staging folder's flush", 5, 1, false},
            {"the marker's folder's flush", 6, 1, false},
            {"the flush of the staging folder's file system", 7, 1, false, false, "Cannot flush the disk of game.import-"},
            {"a flush midway", flushes / 2, 1, false},
            {"the staged folder's own flush", flushes - mark - after - 1, 1, false},
            {"the flush of the staged folder's file system", flushes - mark - after, 1, false},
            {"the folder above's flush", above, 1, false, false, kUndoneAbove, true},
            {"the data folder's own flush after the swap", own, 1, false, false,
             "Import undone: could not flush game: Input/output error.", true},
            {"the flush of the data folder's file system after the swap", whole, 1, false, false,
             "Import undone: could not flush the disk of game: Input/output error.", true},
            {"every flush", 1, -1, false},
            {"the flush once the staging folder is removed", flushes, 1, false, false, "", false, false, true},
        };
        const char *const kNotInPlace = "Cannot put the import in place of game: Input/output error.";
        if (exchange) {
            cases.push_back({"the folder above's flush, after the exchange back and before the removal", above, 3,
                             true, false, kUndoneAbove});
            cases.push_back({"the staging folder's own flush after the exchange", flushes - 4, 1, false, false,
                             kNotInPlace});
        } else {
            cases.push_back({"the swap mark's flush", flushes - 9, 1, false});
            cases.push_back({"the swap mark's folder's flush", flushes - 7, 1, false});
            cases.push_back({"the swap mark's folder's flush and the one before the removal", flushes - 7, 2, true});
            cases.push_back({"the staging folder's flush after the first rename", flushes - 6, 1, false, false,
                             kNotInPlace});
            cases.push_back({"the folder above's flush after the first rename", flushes - 5, 1, false, false,
                             kNotInPlace});
            cases.push_back({"the staging folder's flush after the second rename", flushes - 3, 1, false, false, "",
                             false, true});
        }
        for (const Case &c : cases) {
            homes.next();
            const std::map<std::string, std::string> before = tree_snapshot(data_dir());
            const BoundedRun b = import_failing(PLATFORM_CALL_FLUSH, c.nth, c.times, exchange);
            ASSERT_TRUE(b.finished) << c.what << "\n" << b.stderr_text;
            const std::string line = line_of(b);
            if (c.ready) {
                EXPECT_EQ(line, "0 Installed game imported - ready for launch.") << c.what << "\n" << b.stderr_text;
            } else if (c.unflushed_removal) {
                // In place and gone, but its name may come back after a
                // power loss: said, with the check of the disk.
                EXPECT_EQ(line.rfind("0 Left over: game.import-", 0), 0u) << c.what << ": " << line;
                const std::string tail = ": Input/output error; check the disk.";
                EXPECT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0) << c.what << ": " << line;
                EXPECT_EQ(count_of(b.stderr_text, "do2: the folder above " + data_dir() + " could not be flushed once " +
                                                      data_dir() + ".import-"),
                          1)
                    << c.what << "\n" << b.stderr_text;
                EXPECT_NE(b.stderr_text.find(" was removed: Input/output error; after a power loss its name may "
                                             "stand there again; check the disk\n"),
                          std::string::npos)
                    << c.what << "\n" << b.stderr_text;
            }
            if (c.ready || c.unflushed_removal) {
                for (const auto &f : game_files('I')) EXPECT_EQ(read_file(data_dir() + "/" + f.first), f.second) << f.first;
                EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), save) << c.what;
                EXPECT_TRUE(stages_beside().empty()) << c.what << "\n" << b.stderr_text;
                continue;
            }
            if (c.undone && exchange) {
                // The staging folder, which the earlier folder entered,
                // flushed first after the exchange, before the folder
                // above, whichever flush after it fails.
                const size_t fifth = [&] {
                    size_t at = 0;
                    for (int i = 0; i < 4; ++i) at = b.text.find(' ', at) + 1;
                    return at;
                }();
                EXPECT_EQ(std::atol(b.text.c_str() + fifth), flushes - after) << c.what << "\n" << b.text;
            }
            EXPECT_NE(line.find("Input/output error"), std::string::npos) << c.what << ": " << line;
            // An undone swap is said as one, never as a swap that failed.
            const bool undone = std::string(c.says).rfind("Import undone: ", 0) == 0;
            EXPECT_EQ(count_of(b.stderr_text, " could not be flushed (Input/output error); the import is undone, and "
                                              "the folder is as it was\n"),
                      undone ? 1 : 0)
                << c.what << "\n" << b.stderr_text;
            if (undone) {
                EXPECT_EQ(b.stderr_text.find("do2: cannot put "), std::string::npos) << c.what << "\n" << b.stderr_text;
            }
            if (c.in_place) {
                EXPECT_EQ(line.rfind("0 Left over: ", 0), 0u) << c.what << ": " << line;
                for (const auto &f : game_files('I')) EXPECT_EQ(read_file(data_dir() + "/" + f.first), f.second) << f.first;
                const std::vector<std::string> left = stages_beside();
                ASSERT_EQ(left.size(), 1u) << c.what << "\n" << b.stderr_text;
                const std::string root = data_parent() + "/" + left[0];
                EXPECT_NE(b.stderr_text.find("do2: the staging folder " + root +
                                             " could not be flushed: Input/output error; it is kept with what it "
                                             "holds until a start can flush it\n"),
                          std::string::npos)
                    << c.what << "\n" << b.stderr_text;
                EXPECT_EQ(read_file(root + (exchange ? "/data" : "/old") + "/HI.TAB"), save) << c.what;
            } else {
                EXPECT_EQ(line.rfind(std::string("-1 ") + c.says, 0), 0u) << c.what << ": " << line;
                EXPECT_EQ(tree_difference(tree_snapshot(data_dir()), before), "") << c.what << "\n" << b.stderr_text;
            }
            EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), save) << c.what;
            EXPECT_EQ(stages_beside().size(), c.kept ? 1u : 0u) << c.what << "\n" << b.stderr_text;
            const BoundedRun m = start_mend();
            EXPECT_EQ(m.text, kNoNote) << c.what << "\n" << m.stderr_text;
            EXPECT_EQ(beside_data(), kWithUsers) << c.what;
            expect_users_folders(data_dir(), c.what);
        }
    }
}

// A record of the test switch with the places of one import's staging
// folder, the data folder and the folder above named as {stage}, {data} and
// {above}, and the names of the side files that put its marks in place as
// {side}.
std::string record_named(std::string record, const std::string &stage) {
    const std::string data = data_dir(), above = data_parent();
    auto name = [&](const std::string &from, const std::string &to) {
        for (size_t at; (at = record.find(from)) != std::string::npos;) record.replace(at, from.size(), to);
    };
    name(stage, "{stage}");
    name(data, "{data}");
    name(above, "{above}");
    for (const std::string mark : {"{stage}/.do2-import", "{stage}/.do2-swap"})
        for (size_t at = record.find(mark + "."); at != std::string::npos; at = record.find(mark + ".", at + 1))
            record.replace(at + mark.size(), record.find(' ', at) - at - mark.size(), "{side}");
    return record;
}

// An import over a data folder that holds the user's files reaches the disk
// whole, the file system's own maps included, which on a disk without a
// journal a flush of each file and folder leaves unwritten: once the
// staging folder and the empty staged folder in it are made, their file
// system (through the staged folder, so after its making); each file with
// the user's bits once they are given (here the game's JM.REF, written over
// the user's 600 one, given them as its side file is made), once; once the
// import has written all it writes, every folder of the staged folder,
// deepest first, then their file system, before the swap;
// after it, the staging folder (which the earlier folder entered) and then
// the folder above, the new data folder itself (whose entry for the folder
// above named the staging folder until then), their file system, and once
// the staging folder is removed, their file system again. On both swaps,
// the exchange and the two renames (whose swap mark reaches the disk before
// the first, and each of whose renames is followed by the flush of the
// folder it moved into and then of the one it left, so that after the
// second the staging folder is flushed after the folder above); each flush named
// with the call it is made by (a file system's by syncfs), and once with
// the flushes made, not counted only. Each of these flushes failing is in
// the tables above.
TEST(ImportFlush, AnImportAndItsFileSystemAreOnTheDiskBeforeAndAfterItsSwap) {
    TestPlace place;
    EarlierHomes homes(1060, "the user's high scores");
    struct Case {
        const char *what;
        bool exchange, made;  // made: the flushes are made, not counted only
    } const cases[] = {
        {"an exchange", true, false},
        {"two renames", false, false},
        {"an exchange, its flushes made", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        homes.next();
        ASSERT_EQ(chmod((data_dir() + "/JM.REF").c_str(), 0600), 0);
        const BoundedRun b = run_bounded([&] {
            if (!c.exchange) g_do2_folder_exchange = refuse_exchange;
            if (c.made) {
                unsetenv("DO2_NO_FLUSH");
                platform_fault_count_flushes_only(0);
            }
            g_record_at_made = -1;
            g_do2_import_stop = note_record_at_made;
            platform_fault_clear();
            platform_fault_record(1u << PLATFORM_CALL_FLUSH | 1u << PLATFORM_CALL_RENAME | 1u << PLATFORM_CALL_MODE |
                                  1u << PLATFORM_CALL_GROUP | 1u << PLATFORM_CALL_ACL);
            const ImportResult r = run_import("stop-inst");
            const std::string record = platform_fault_recorded();
            platform_fault_clear();
            return std::to_string(g_record_at_made) + "\n" + record + "end " + std::to_string(r.result) + " " +
                   r.message + "\n";
        });
        ASSERT_TRUE(b.finished) << b.stderr_text;
        const long made_at = std::atol(b.text.c_str());
        ASSERT_GE(made_at, 0) << b.text;
        const std::string raw = b.text.substr(b.text.find('\n') + 1);
        const size_t stage_at = raw.find(data_dir() + ".import-", (size_t)made_at);
        ASSERT_NE(stage_at, std::string::npos) << raw;
        const std::string stage = raw.substr(stage_at, data_dir().size() + std::strlen(".import-") + 6);
        // From the staging folder's making to the look at its default
        // list, before anything is copied into it: the record of where it
        // was made, then the marker, each whole and flushed.
        std::string made = record_named(raw.substr((size_t)made_at), stage);
        for (size_t at = made.find(".part."); at != std::string::npos; at = made.find(".part.", at + 1)) {
            const size_t end = made.find_first_not_of("0123456789.", at + 6);
            made.replace(at, end - at, "{side}");
        }
        const std::string made_then = "flush\nflush {stage}/.do2-origin{side} (fsync)\nrename\nflush {stage} (fsync)\n"
                                      "flush\nflush {stage}/.do2-import{side} (fsync)\nrename\nflush {stage} (fsync)\n"
                                      "flush file system {stage}/data (syncfs)\nacl {stage}\n";
        EXPECT_EQ(made.substr(0, made_then.size()), made_then) << made;
        // The record with every side file of a copy named {side}.
        std::string record = record_named(raw, stage);
        for (size_t at = record.find(".part."); at != std::string::npos; at = record.find(".part.", at + 1)) {
            const size_t end = record.find_first_not_of("0123456789.", at + 6);
            record.replace(at, end - at, "{side}");
        }
        // The game's JM.REF, written over the user's 600 one, takes the
        // user's group and bits as its side file is made, before its one
        // flush and its rename (after the copy's flush of its stream and
        // the close's).
        const std::string given = "group {stage}/data/JM.REF{side}\nmode {stage}/data/JM.REF{side}\nflush\nflush\n"
                                  "flush {stage}/data/JM.REF{side} (fsync)\nrename\n";
        const size_t last_given = record.rfind("group {stage}/data/JM.REF");
        ASSERT_NE(last_given, std::string::npos) << record;
        EXPECT_EQ(record.compare(last_given, given.size(), given), 0) << record.substr(last_given);
        EXPECT_EQ(count_of(record, "{stage}/data/JM.REF (fsync)"), 0) << "JM.REF is flushed a second time\n" << record;
        // From the last file put in place to the end: the walk of the
        // staged folder's folders, one flush each, the staged folder last.
        const size_t file_system = record.find("flush file system {stage}/data (syncfs)\n", last_given);
        ASSERT_NE(file_system, std::string::npos) << record;
        const size_t walk = record.rfind("rename\n", file_system) + std::strlen("rename\n");
        ASSERT_GT(walk, last_given) << record;
        std::string tail = record.substr(walk);
        const std::string each = "flush {stage}/data";
        size_t walked = 0;
        long folders = 0;
        for (; tail.compare(walked, each.size(), each) == 0; walked = tail.find('\n', walked) + 1) {
            const std::string line = tail.substr(walked, tail.find('\n', walked) - walked);
            const std::string below = line.substr(each.size(), line.size() - each.size() - std::strlen(" (fsync)"));
            EXPECT_TRUE(path_is_dir(data_dir() + below)) << line;
            EXPECT_EQ(line.substr(line.size() - std::strlen(" (fsync)")), " (fsync)") << line;
            ++folders;
        }
        EXPECT_EQ(folders, folders_in(data_dir())) << tail;
        EXPECT_EQ(tail.substr(0, walked).rfind(each + " (fsync)\n"), walked - each.size() - std::strlen(" (fsync)\n"))
            << "the staged folder is not flushed after the folders it holds\n"
            << tail;
        tail.replace(0, walked, "{each folder of the staged folder}\n");
        // Two renames: the swap mark, then each rename of a folder followed
        // by the flushes of where it went and where it left.
        const std::string swap = c.exchange ? "rename\n"
                                            : "flush\nflush {stage}/.do2-swap{side} (fsync)\nrename\nflush {stage} "
                                              "(fsync)\nrename\nflush {stage} (fsync)\nflush {above} (fsync)\nrename\n";
        const std::string after = std::string(c.exchange ? "flush {stage} (fsync)\nflush {above} (fsync)\n"
                                                         : "flush {above} (fsync)\nflush {stage} (fsync)\n") +
                                  "flush {data} (fsync)\nflush file system {data} (syncfs)\nflush file system {above} "
                                  "(syncfs)\n";
        EXPECT_EQ(tail, "{each folder of the staged folder}\nflush file system {stage}/data (syncfs)\n" + swap + after +
                            "end 0 Installed game imported - ready for launch.\n")
            << b.stderr_text;
        EXPECT_EQ(mode_of(data_dir() + "/JM.REF"), 0600u);
        EXPECT_EQ(read_file(data_dir() + "/JM.REF"), game_files('I').at("JM.REF"));
        EXPECT_TRUE(stages_beside().empty());
    }
}

// A re-import over a data folder whose files (and folders) carry bits,
// a group or lists of their own makes no more flushes than a plain one: a
// carried file, or a game file written over it or in its place, takes the
// user's identity as its side file is made and is flushed once, with its
// bytes; a folder's reaches the disk with the flush of every folder before
// the swap. Each keeps its identity.
TEST(ImportFlush, AReimportOverFilesOfTheirOwnPermissionsFlushesNoMoreThanAPlainOne) {
    TestPlace place;
    EarlierHomes homes(1080, "the user's high scores");
    const gid_t other = other_group();
    const mode_t mask = umask(0);
    umask(mask);
    enum { kPlain, kBits, kGroup, kLists };
    struct Case {
        const char *what;
        int own;
    } const cases[] = {
        {"a plain re-import", kPlain},
        {"files of 600 and folders of 700", kBits},
        {"files and folders of another group", kGroup},
        {"files with lists", kLists},
    };
    long plain = -1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.own == kGroup && other == (gid_t)-1) {
            std::printf("skipped: the importer is in no second group here\n");
            continue;
        }
        homes.next();
        const std::string data = data_dir();
        bool lists = true;
        for (const auto &f : tree_snapshot(data)) {
            const std::string path = data + f.first;
            const bool folder = f.first.back() == '/';
            if (c.own == kBits) {
                ASSERT_EQ(chmod(path.c_str(), folder ? 0700 : 0600), 0) << path;
            }
            if (c.own == kGroup) {
                ASSERT_EQ(chown(path.c_str(), (uid_t)-1, other), 0) << path;
            }
            if (c.own == kLists && !folder && lists) lists = acl_set(path, acl_letting_in(65534)) == 0;
        }
        if (!lists) {
            std::printf("skipped: this file system keeps no access control lists\n");
            continue;
        }
        const BoundedRun b = import_failing(PLATFORM_CALL_FLUSH, 0, 0);
        ASSERT_TRUE(b.finished) << b.stderr_text;
        ASSERT_EQ(line_of(b), "0 Installed game imported - ready for launch.") << b.stderr_text;
        const long flushes = std::atol(b.text.c_str());
        if (c.own == kPlain) plain = flushes;
        ASSERT_GT(plain, 0);
        EXPECT_EQ(flushes, plain) << b.text;
        // The user's save and the game's JM.REF written over the earlier one.
        for (const char *name : {"/HI.TAB", "/JM.REF"}) {
            const std::string path = data + name;
            EXPECT_EQ(mode_of(path), c.own == kBits ? 0600u : c.own == kLists ? 0660u : 0666u & ~mask) << name;
            EXPECT_EQ(group_of(path), c.own == kGroup ? other : getegid()) << name;
            EXPECT_EQ(acl_get(path), c.own == kLists ? acl_letting_in(65534) : "") << name;
        }
        if (c.own == kBits) {
            EXPECT_EQ(mode_of(data + "/unpacked"), 0700u);
        }
    }
}

// The flushes asked for before the data folder's first making, and before
// the staging folder's making (-1: none made); and the flushes recorded
// until the staging folder was made.
long g_flushes_at_make, g_flushes_at_stage;
std::string g_flushed_at_stage;
int make_counting_flushes(const char *path, mode_t mode) {
    g_flushes_at_make = platform_fault_count(PLATFORM_CALL_FLUSH);
    return folder_make_failing(path, mode);
}
void stage_counting_flushes(const char *point) {
    if (std::strcmp(point, "made") == 0 && g_flushes_at_stage < 0) {
        g_flushes_at_stage = platform_fault_count(PLATFORM_CALL_FLUSH);
        g_flushed_at_stage = platform_fault_recorded();
    }
}

// A first import flushes each folder it makes, itself and then the folder
// above, before it makes anything in or beside it: the folders above the
// data folder before the lock file, the data folder before its staging
// folder, whether its first making made it or the walk after that failed;
// then, once the data folder is made, their file system as a whole, whose
// maps of the inodes taken a folder's own flush leaves unwritten on a disk
// without a journal, before the staging folder is made. A folder whose
// name reached the disk without its own block, or whose inode the file
// system hands out again, would refuse every later import after a power
// loss. Where a flush fails, the import is refused naming the folder and
// the cause, and leaves nothing of its own: no data folder, no lock file,
// no staging folder.
TEST(ImportFlush, AFirstImportFlushesTheFolderItMakesBeforeItsStagingFolder) {
    TestPlace place;
    write_installed("inst", game_files('A'), nullptr);
    struct Case {
        const char *what;
        int makes_failing;  // first makings of the data folder that fail
    } const cases[] = {
        {"made by its first making", 0},
        {"made by the walk after the first making failed", 1},
    };
    struct Failing {
        const char *what;
        long nth;         // the flush that fails: from the data folder's making, or (< 0) from the start
        const char *named;  // the folder the line names, below HOME
    } const failing[] = {
        {"the data folder's own flush", 1, "Library/Application Support/VedAdoror2/game"},
        {"the flush of the folder above the data folder", 2, "Library/Application Support/VedAdoror2/game"},
        {"the flush of the data folder's file system", 3, "Library/Application Support/VedAdoror2/game"},
        {"the first folder above's own flush", -1, "Library"},
        {"the flush of the folder above the last folder above", -6, "Library/Application Support/VedAdoror2"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The import with the `nth` flush failing (0 none): the flushes
        // before the data folder's making and between it and the staging
        // folder's, then the result and the line.
        auto first_import = [&](long nth, int cause = EIO) {
            fresh_home("first-flush" + std::to_string(n++));
            return run_bounded([&] {
                g_flushes_at_make = g_flushes_at_stage = -1;
                g_flushed_at_stage.clear();
                g_do2_folder_make = make_counting_flushes;
                g_folder_makes_failing = c.makes_failing;
                g_do2_import_stop = stage_counting_flushes;
                platform_fault_clear();
                platform_fault_record(1u << PLATFORM_CALL_FLUSH);
                ImportResult r = run_import("inst");
                const long at_make = g_flushes_at_make, between = g_flushes_at_stage - g_flushes_at_make;
                const std::string flushed = g_flushed_at_stage;
                if (nth != 0) {
                    // Counted first in a clean import; then again afresh.
                    remove_path(std::string(std::getenv("HOME")) + "/Library");
                    g_folder_makes_failing = c.makes_failing;
                    platform_fault_clear();
                    platform_fault_arm(PLATFORM_CALL_FLUSH, nth > 0 ? at_make + nth : -nth, 1, cause);
                    r = run_import("inst");
                }
                platform_fault_clear();
                return std::to_string(at_make) + " " + std::to_string(between) + "\n" + std::to_string(r.result) +
                       " " + r.message + "\n" + flushed;
            });
        };
        const BoundedRun clean = first_import(0);
        ASSERT_TRUE(clean.finished) << clean.stderr_text;
        // The three folders above, then the data folder: two flushes each,
        // each level and then the folder above it; then the file system.
        const std::string home = std::getenv("HOME"), library = home + "/Library",
                          support = library + "/Application Support", vedadoror = support + "/VedAdoror2",
                          game = vedadoror + "/game";
        EXPECT_EQ(clean.text, "6 3\n0 Installed game imported - ready for launch.\nflush " + library +
                                  " (fsync)\nflush " + home + " (fsync)\nflush " + support + " (fsync)\nflush " +
                                  library + " (fsync)\nflush " + vedadoror + " (fsync)\nflush " + support +
                                  " (fsync)\nflush " + game + " (fsync)\nflush " + vedadoror +
                                  " (fsync)\nflush file system " + game + " (syncfs)\n")
            << clean.stderr_text;
        EXPECT_NE(do2_data_ready(data_dir().c_str()), 0);
        // A file system with nothing to flush: the import is whole, and
        // says nothing of it.
        for (const int nothing : {EINVAL, ENOTSUP, EOPNOTSUPP}) {
            SCOPED_TRACE(std::strerror(nothing));
            const BoundedRun b = first_import(3, nothing);
            ASSERT_TRUE(b.finished) << b.stderr_text;
            EXPECT_EQ(line_of(b).substr(0, line_of(b).find('\n')), "0 Installed game imported - ready for launch.")
                << b.stderr_text;
            EXPECT_EQ(b.stderr_text.find("do2: "), std::string::npos) << b.stderr_text;
            EXPECT_NE(do2_data_ready(data_dir().c_str()), 0);
        }
        for (const Failing &f : failing) {
            SCOPED_TRACE(f.what);
            const BoundedRun b = first_import(f.nth);
            ASSERT_TRUE(b.finished) << b.stderr_text;
            const std::string named = f.named, last = named.substr(named.rfind('/') + 1);
            const std::string line = line_of(b).substr(0, line_of(b).find('\n'));
            EXPECT_EQ(line, "-1 Cannot make folder " + last + ": Input/output error.") << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, "do2: cannot make folder " + std::string(std::getenv("HOME")) + "/" +
                                                  named + ": Input/output error; the disk may need its check\n"),
                      1)
                << b.stderr_text;
            EXPECT_TRUE(beside_data().empty()) << b.stderr_text;
        }
    }
}

// The listings of the folder at g_damaged_folder fail with g_damage, as on
// a file system that was not checked after a power loss.
std::string g_damaged_folder;
int g_damage;
DIR *open_damaged(const char *path) {
    if (path == g_damaged_folder) {
        errno = g_damage;
        return nullptr;
    }
    return opendir(path);
}
#if defined(__linux__)
// Every file system of the kind g_every_kind, as a fake of the system's look
// at a folder's kind tells it.
unsigned long g_every_kind;
unsigned long every_kind(const char *, int *error) {
    *error = 0;
    return g_every_kind;
}

// A stale file handle at a folder of the earlier data folder, which the
// import copies, is told by its number and the disk it lies on: on a local
// disk it is a record that a power loss left unchecked, and the lines say
// the check; on a file system of the network's another machine removed the
// folder, and they say the cause alone.
DIR *open_listing_damaged(const char *path);
struct dirent *next_damaged(DIR *dir);
extern int g_damaged_passes;

// The start batch file of the staged folder whose open fails with a stale
// handle: the import is refused, naming it, with the check on a local disk
// and without it on a network's file system; the earlier folder stays.
TEST(ImportInstalled, AStartBatchFileThatCannotBeOpenedSaysItsCauseByItsNumber) {
    TestPlace place;
    const struct {
        const char *what;
        unsigned long kind;
        const char *line;
    } rows[] = {
        {"a local disk", 0xEF53UL /* ext4 */, "Cannot read DEDO.BAT: Stale file handle; check the file system."},
        {"a file system of the network's", 0x6969UL /* NFS */, "Cannot read DEDO.BAT: Stale file handle."},
    };
    unsigned long (*const plain)(const char *, int *) = g_do2_file_system_kind;
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        fresh_home("dedo" + std::to_string(n++));
        write_installed("inst", game_files('A'), "DO2 A\n");
        ASSERT_EQ(run_import("inst").result, 0);
        ASSERT_TRUE(write_file(data_dir() + "/HI.TAB", "the user's"));
        // Which open is the staged start batch file's, in a clean import.
        platform_fault_clear();
        const BoundedRun clean = run_bounded([&] {
            platform_fault_record(1u << PLATFORM_CALL_OPEN);
            run_import("inst");
            return std::string(platform_fault_recorded());
        });
        platform_fault_record(0);
        ASSERT_TRUE(clean.finished) << clean.stderr_text;
        const std::string opens = clean.text;
        size_t at = std::string::npos;
        for (size_t from = 0; (from = opens.find("/data/DEDO.BAT\n", from)) != std::string::npos; ++from) at = from;
        ASSERT_NE(at, std::string::npos) << opens;
        const long nth = (long)std::count(opens.begin(), opens.begin() + (long)at, '\n') + 1;
        g_every_kind = row.kind;
        g_do2_file_system_kind = every_kind;
        std::string err;
        platform_fault_arm(PLATFORM_CALL_OPEN, nth, 1, ESTALE);
        const ImportResult r = run_import_bounded("inst", 8 << 20, &err);
        platform_fault_clear();
        g_do2_file_system_kind = plain;
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.message, row.line) << err;
        EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), "the user's");
    }
}

TEST(ImportInstalled, AStaleFileHandleInTheEarlierFolderSaysTheCheckOnlyOnALocalDisk) {
    TestPlace place;
    const struct {
        const char *what;
        unsigned long kind;
        const char *line, *said;
        bool cut_short;  // the copy's listing (after the size walk's, whole) gives one entry, then fails
    } rows[] = {
        {"a local disk", 0xEF53UL /* ext4 */, "Cannot read SUB: Stale file handle; check the file system.",
         "/SUB: Stale file handle; check the file system\n", false},
        {"a local disk, the listing cut short", 0xEF53UL /* ext4 */,
         "Cannot read SUB: Stale file handle; check the file system.",
         "/SUB: Stale file handle; check the file system\n", true},
        {"a file system of the network's", 0x6969UL /* NFS */, "Cannot read SUB: Stale file handle.",
         "/SUB: Stale file handle\n", false},
    };
    unsigned long (*const plain)(const char *, int *) = g_do2_file_system_kind;
    struct dirent *(*const plain_next)(DIR *) = g_platform_folder_next;
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        fresh_home("stale" + std::to_string(n++));
        write_installed("inst", game_files('A'), "DO2 A\n");
        ASSERT_EQ(run_import("inst").result, 0);
        ASSERT_TRUE(write_file(data_dir() + "/SUB/HI.TAB", "kept"));
        ASSERT_TRUE(write_file(data_dir() + "/SUB/HJ.TAB", "kept too"));
        g_damaged_folder = data_dir() + "/SUB";
        g_damage = ESTALE;
        g_platform_folder_open = row.cut_short ? open_listing_damaged : open_damaged;
        if (row.cut_short) g_platform_folder_next = next_damaged;
        g_damaged_passes = row.cut_short ? 1 : 0;
        g_every_kind = row.kind;
        g_do2_file_system_kind = every_kind;
        std::string err;
        const ImportResult r = run_import_bounded("inst", 8 << 20, &err);
        g_do2_file_system_kind = plain;
        g_platform_folder_open = opendir;
        g_platform_folder_next = plain_next;
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.message, row.line) << err;
        EXPECT_EQ(count_of(err, "do2: cannot read " + data_dir() + row.said), 1) << err;
        EXPECT_EQ(count_of(err, "check the file system"), count_of(row.said, "check the file system")) << err;
        EXPECT_EQ(read_file(data_dir() + "/SUB/HI.TAB"), "kept");
    }
}
#endif

// The listing of g_damaged_folder fails with g_damage once it has given its
// first entry other than "." and "..", as a folder whose blocks a damaged
// disk shares with another file reads.
DIR *g_damaged_dir;
bool g_damaged_gave;
int g_damaged_passes;  // listings of that folder let through whole before one fails
DIR *open_listing_damaged(const char *path) {
    DIR *dir = opendir(path);
    if (path == g_damaged_folder && g_damaged_passes > 0) {
        --g_damaged_passes;
        g_damaged_dir = nullptr;
    } else if (path == g_damaged_folder) {
        g_damaged_dir = dir;
        g_damaged_gave = false;
    } else if (dir == g_damaged_dir) {
        // A listing of another folder that took the closed one's memory.
        g_damaged_dir = nullptr;
    }
    return dir;
}
struct dirent *next_damaged(DIR *dir) {
    if (dir == g_damaged_dir && g_damaged_gave) {
        errno = g_damage;
        return nullptr;
    }
    struct dirent *e = readdir(dir);
    if (dir == g_damaged_dir && e != nullptr && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        g_damaged_gave = true;
    return e;
}
int exchange_damaged(const char *, const char *) {
    errno = g_damage;
    return -1;
}
// The removal's look at g_damaged_folder failing with g_damage; without a
// cause, the look leads to HOME, as a cross-link leads elsewhere.
int look_damaged(const char *path, struct stat *st) {
    if (path != g_damaged_folder) return lstat(path, st);
    if (g_damage == 0) return lstat(std::getenv("HOME"), st);
    errno = g_damage;
    return -1;
}

// An import refused with the file system's own word that it is damaged
// (EUCLEAN, EBADMSG), a look at the earlier folder, the look for the
// installer set's first archive or the swap failing so, says in its status
// line and on standard error that the file system needs a check, not only
// the cause; where the line has no room for both within the status line's
// width, the check is what it says. The earlier folder stays as it was. A
// staging folder that an import left in this boot, whose removal a look or
// a listing inside it failing so stops, refuses the import, which changes
// nothing outside it; once the disk reads clean, the next import removes it
// and goes through. Where another process removed it since, an import of
// the same process that cannot have the lock, and so mends nothing, is not
// held up by what the earlier one found.
TEST(ImportFlush, ARefusalOnADamagedFileSystemSaysItNeedsACheck) {
    TestPlace place;
    const char *save = "the user's high scores";
    EarlierHomes homes(1020, save);
    enum Site { kEarlierRead, kFirstArchive, kSwap, kLeftStage, kLeftStageListing, kLeftStageRoot };
    // The look for the first archive, counted among the looks of a clean
    // import.
    homes.next();
    const BoundedRun looks = run_bounded([&] {
        platform_fault_clear();
        platform_fault_record(1u << PLATFORM_CALL_STAT);
        run_import("stop-inst");
        const std::string record = platform_fault_recorded();
        const size_t at = record.find("stat stop-inst/1.ZZZ\n");
        platform_fault_clear();
        if (at == std::string::npos) return std::string("none");
        return std::to_string(std::count(record.begin(), record.begin() + (long)at, '\n') + 1);
    });
    ASSERT_TRUE(looks.finished) << looks.stderr_text;
    const long first_archive_look = std::atol(looks.text.c_str());
    ASSERT_GT(first_archive_look, 0) << "no look for the first archive";
    struct Case {
        const char *what;
        Site site;
        int error;
        const char *line;
        bool removed_since = false;  // the staging folder left beside then removed, the lock not to be had
    } const cases[] = {
        {"the earlier folder's listing: bad message", kEarlierRead, EBADMSG,
         "Cannot read game: Bad message; check the file system."},
        {"the earlier folder's listing: structure needs cleaning", kEarlierRead, EUCLEAN,
         "Cannot read game: Structure needs cleaning; check the file system."},
        {"the look for the first archive: bad message", kFirstArchive, EBADMSG,
         "Cannot read stop-inst: Bad message; check the file system."},
        // A stale handle on a local disk, told by its number: its check too.
        {"the look for the first archive: a stale file handle", kFirstArchive, ESTALE,
         "Cannot read stop-inst: Stale file handle; check the file system."},
        {"the swap: structure needs cleaning", kSwap, EUCLEAN,
         "Cannot put the import in place of game: the file system needs a check."},
        {"the swap: bad message", kSwap, EBADMSG,
         "Cannot put the import in place of game: the file system needs a check."},
        {"a look inside a staging folder left beside: structure needs cleaning", kLeftStage, EUCLEAN,
         "Cannot import beside game.import-Ab12Cd: the file system needs a check."},
        {"a listing inside a staging folder left beside, failing after an entry: structure needs cleaning",
         kLeftStageListing, EUCLEAN, "Cannot import beside game.import-Ab12Cd: the file system needs a check."},
        {"the look at a staging folder left beside: bad message", kLeftStageRoot, EBADMSG,
         "Cannot import beside game.import-Ab12Cd: the file system needs a check."},
        {"a look inside a staging folder left beside, removed since, then the lock not to be had", kLeftStage, EUCLEAN,
         "Cannot import beside game.import-Ab12Cd: the file system needs a check.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool left = c.site == kLeftStage || c.site == kLeftStageListing || c.site == kLeftStageRoot;
        homes.next();
        const std::string stage = data_dir() + ".import-Ab12Cd";
        if (left) {
            ASSERT_TRUE(make_dir(stage) && chmod(stage.c_str(), 0700) == 0);
            ASSERT_EQ(do2_stage_origin_write(stage.c_str()), 0);
            ASSERT_TRUE(write_file(stage + "/.do2-import",
                                   "Jex Mivane II import staging folder; removed when the import ends\n"));
            ASSERT_TRUE(write_file(stage + "/data/SUB/HI.TAB", "staged"));
        }
        const std::map<std::string, std::string> before = tree_snapshot(data_parent());
        // A staging folder's rows import again in the same process once the
        // folder reads clean: the refusal left the data folder's lock free.
        std::string again;
        const BoundedRun b = run_bounded([&] {
            g_damage = c.error;
            int (*const plain)(const char *, struct stat *) = g_do2_removal_look;
            DIR *(*const plain_open)(const char *) = g_platform_folder_open;
            struct dirent *(*const plain_next)(DIR *) = g_platform_folder_next;
            if (c.site == kLeftStageListing) {
                g_damaged_folder = stage + "/data/SUB";
                g_platform_folder_open = open_listing_damaged;
                g_platform_folder_next = next_damaged;
            } else if (left) {
                g_damaged_folder = c.site == kLeftStageRoot ? stage : stage + "/data/SUB/HI.TAB";
                g_do2_removal_look = look_damaged;
            } else if (c.site == kEarlierRead) {
                g_damaged_folder = data_dir();
                g_platform_folder_open = open_damaged;
            } else if (c.site == kFirstArchive) {
                platform_fault_arm(PLATFORM_CALL_STAT, first_archive_look, 1, c.error);
            } else {
                g_do2_folder_exchange = exchange_damaged;
            }
            const ImportResult r = run_import("stop-inst");
            std::string text = std::to_string(r.result) + " " + r.message + "\n";
            if (!left) return text;
            // What the refusal changed beside the data folder, before the
            // import that follows it.
            // (outside the staging folder, whose own names its removal may
            // take until the damaged disk stops it)
            auto outside = [](std::map<std::string, std::string> tree) {
                for (auto it = tree.begin(); it != tree.end();)
                    it = it->first.rfind("/game.import-Ab12Cd", 0) == 0 ? tree.erase(it) : std::next(it);
                return tree;
            };
            text += tree_difference(outside(tree_snapshot(data_parent())), outside(before)) + "\n";
            g_do2_removal_look = plain;
            g_platform_folder_open = plain_open;
            g_platform_folder_next = plain_next;
            if (c.removed_since) {
                remove_path(stage);  // as the start after the check removes it
                g_platform_flock = no_locks;
            }
            const ImportResult next = run_import("stop-inst");
            return text + std::to_string(next.result) + " " + next.message;
        });
        ASSERT_TRUE(b.finished) << b.stderr_text;
        const std::string refused = b.text.substr(0, b.text.find('\n'));
        if (left) {
            const size_t changed = b.text.find('\n') + 1;
            EXPECT_EQ(b.text.substr(changed, b.text.find('\n', changed) - changed), "") << "the refusal changed";
            again = b.text.substr(b.text.find('\n', changed) + 1);
        }
        EXPECT_EQ(refused, std::string("-1 ") + c.line) << b.stderr_text;
        EXPECT_LE(retro_utf8_length(refused.c_str() + 3), LAUNCHER_STATUS_COLUMNS);
        const std::string cause = std::string(std::strerror(c.error)) + "; check the file system\n";
        const std::string removal = "do2: cannot remove " + stage +
                                    ", which an import left and which holds nothing the game folder needs: " + cause;
        const std::string said = c.site == kEarlierRead   ? "do2: cannot read " + data_dir() + ": " + cause
                                 : c.site == kFirstArchive ? "do2: cannot read stop-inst/1.ZZZ: " + cause
                                 : c.site == kSwap         ? " in place of " + data_dir() + ": " + cause
                                                           : removal;
        if (left) {
            EXPECT_EQ(count_of(b.stderr_text, "do2: no import runs beside the staging folder " + stage +
                                                  " until the file system is checked; the next start after the "
                                                  "check removes it or sets it aside\n"),
                      1)
                << b.stderr_text;
        }
        EXPECT_EQ(count_of(b.stderr_text, said), 1) << b.stderr_text;
        // Nothing beside the data folder is made, removed or given rights.
        if (!left) {
            EXPECT_EQ(tree_difference(tree_snapshot(data_parent()), before), "");
        }
        EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), save);
        if (!left) continue;
        if (c.removed_since) {
            EXPECT_EQ(again.rfind("0 ", 0), 0u) << again << "\n" << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, "; the import goes on without the lock\n"), 1) << b.stderr_text;
        } else {
            EXPECT_EQ(again, "0 Installed game imported - ready for launch.") << b.stderr_text;
        }
        EXPECT_FALSE(path_exists(stage)) << b.stderr_text;
        EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), save);
    }
}

// A look at a file (the installed folder's marker files, the walk of the
// earlier folder, the levels of a folder made) that fails for another cause
// than the file's absence, at each look of an import in turn: the import
// either goes through or is refused naming that cause; never is the source
// called no game, nor a folder named with another call's cause, nor a look
// named as an unpacking, and the earlier folder then stays as it was. The
// look for the installer set's first archive, which tells nothing of the
// folder when it fails, names the folder whose look failed, as a failed
// listing does, and standard error the file looked for.
TEST(ImportLooks, ALookThatFailsIsNamedWithItsCauseNeverTakenForNoFile) {
    TestPlace place;
    const char *save = "the user's high scores";
    EarlierHomes homes(960, save);
    homes.next();
    const BoundedRun clean = import_failing(PLATFORM_CALL_STAT, 0, 0);
    ASSERT_TRUE(clean.finished) << clean.stderr_text;
    const long looks = std::atol(clean.text.c_str());
    ASSERT_GT(looks, 6);
    const std::string first_archive = "stop-inst/1.ZZZ";
    int first_archive_looks = 0;
    // Every look of the lock's and the mend's, the source's test, the
    // folders' making and the ends of the run; of the walk that measures the
    // earlier folder (one look per entry, all alike) every sixteenth.
    for (long nth = 1; nth <= looks; nth += nth < 48 || nth > looks - 8 ? 1 : 16) {
        const std::string what = "look " + std::to_string(nth) + " of " + std::to_string(looks) + " failing";
        homes.next();
        const std::map<std::string, std::string> before = tree_snapshot(data_dir());
        const BoundedRun b = import_failing(PLATFORM_CALL_STAT, nth, 1);
        ASSERT_TRUE(b.finished) << what << "\n" << b.stderr_text;
        const std::string line = line_of(b);
        EXPECT_EQ(line.find("No game there"), std::string::npos) << what << ": " << line;
        EXPECT_EQ(line.find("does not exist"), std::string::npos) << what << ": " << line;
        EXPECT_EQ(line.find("File exists"), std::string::npos) << what << ": " << line;
        EXPECT_EQ(line.find("Not a directory"), std::string::npos) << what << ": " << line;
        EXPECT_EQ(line.find("Could not unpack"), std::string::npos) << what << ": " << line;
        if (b.stderr_text.find("do2: cannot read " + first_archive + ": Input/output error\n") != std::string::npos) {
            ++first_archive_looks;
            EXPECT_EQ(line, "-1 Cannot read stop-inst: Input/output error.") << what << "\n" << b.stderr_text;
        }
        if (line.rfind("0 ", 0) == 0) {
            EXPECT_EQ(read_file(data_dir() + "/HI.TAB"), save) << what;
            EXPECT_EQ(read_file(data_dir() + "/STAGE1.DAT"), song("STAGE1.DAT", 'I')) << what;
        } else {
            EXPECT_NE(line.find("Input/output error"), std::string::npos) << what << ": " << line;
            EXPECT_EQ(tree_difference(tree_snapshot(data_dir()), before), "") << what;
        }
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_GT(first_archive_looks, 0) << "no failing look was one for " << first_archive;
}

// The folders' opens of listings to fail: the first open of a path ending
// in `tail` fails with EIO.
struct OpenFault {
    const char *tail;
    int seen;
};
OpenFault g_open_fault;
DIR *open_failing_once(const char *path) {
    const size_t n = std::strlen(path), t = std::strlen(g_open_fault.tail);
    if (n >= t && std::strcmp(path + n - t, g_open_fault.tail) == 0 && g_open_fault.seen++ == 0) {
        errno = EIO;
        return nullptr;
    }
    return opendir(path);
}

// The earlier folder is measured through the file layer's listing before
// anything is copied: a sub-folder that cannot be listed there stops the
// import with its cause, rather than leaving the folder measured short
// (here: more files than an import writes, in a folder that a listing
// failed to read), which would copy thousands of files before the bound
// on what an import writes stopped it.
TEST(ImportLooks, AFolderTheMeasureCannotListStopsTheImportWithItsCause) {
    TestPlace place;
    std::map<std::string, std::string> before;
    earlier_installation(980, &before);
    for (int i = 0; i < (int)DO2_IMPORT_ENTRY_MAX + 4; ++i)
        ASSERT_TRUE(write_file(data_dir() + "/SAVES/DEEP/S" + std::to_string(i), ""));
    before = tree_snapshot(data_dir());
    write_installed("stop-inst", game_files('I'), "DO2 I\n");
    const BoundedRun b = run_bounded([&] {
        g_open_fault = OpenFault{"/SAVES/DEEP", 0};
        g_platform_folder_open = open_failing_once;
        return run_import("stop-inst").message;
    });
    ASSERT_TRUE(b.finished) << b.stderr_text;
    EXPECT_EQ(b.text, "Cannot read SAVES/DEEP: Input/output error.") << b.stderr_text;
    EXPECT_EQ(tree_difference(tree_snapshot(data_dir()), before), "");
    EXPECT_EQ(beside_data(), kDataAndLock);
}

// A user's read-only folder in the data folder ("saves" of mode 0555, the
// user's own) is given write permission when the earlier folder's copy is
// removed after an import, so nothing is left beside the data folder. One
// that still cannot be removed (a folder of another user's inside) is said
// on standard error once a run, with the staging folder's path and the
// cause, and the import's line, the launcher's status line, says what is
// left where instead of "ready". Root passes every permission: the imports
// run as the user nobody.
TEST(ImportMend, TheEarlierFolderGoesEvenWithAReadOnlyFolderAndWhatStaysIsSaid) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        bool foreign;  // a folder of root's inside, which nobody cannot empty
    } const cases[] = {{"a read-only folder", false}, {"a folder of another user's", true}};
    int n = 990;
    for (const Case &c : cases) {
        std::map<std::string, std::string> before;
        earlier_installation(n++, &before);
        ASSERT_TRUE(write_file(data_dir() + "/saves/ONE.SAV", "the first saved game"));
        write_installed("stop-inst", game_files('I'), "DO2 I\n");
        if (geteuid() == 0) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 '" + std::string(std::getenv("HOME")) + "'").c_str()), 0);
        }
        ASSERT_EQ(chmod((data_dir() + "/saves").c_str(), 0555), 0);
        if (c.foreign) {
            ASSERT_TRUE(write_file(data_dir() + "/theirs/THEIRS.DAT", "theirs"));
            ASSERT_EQ(chown((data_dir() + "/theirs").c_str(), 0, 0), 0);
        }
        const BoundedRun b = run_as_nobody([&] {
            std::string text;
            for (int i = 0; i < 2; ++i) {
                text += run_import("stop-inst").message + "\n";
                const char *left = do2_data_left();
                text += (left != nullptr ? left : "(none)") + std::string("\n");
            }
            return text;
        });
        if (b.text == NOT_NOBODY) GTEST_SKIP() << "the import cannot be run as the user nobody here";
        ASSERT_TRUE(b.finished) << c.what << "\n" << b.stderr_text;
        EXPECT_EQ(read_file(data_dir() + "/saves/ONE.SAV"), "the first saved game") << c.what;
        const std::string ready = "Installed game imported - ready for launch.";
        if (!c.foreign) {
            EXPECT_EQ(b.text, ready + "\n(none)\n" + ready + "\n(none)\n") << c.what << "\n" << b.stderr_text;
            EXPECT_EQ(beside_data(), kDataAndLock) << c.what;
            EXPECT_EQ(b.stderr_text.find("cannot remove"), std::string::npos) << b.stderr_text;
        } else {
            const std::vector<std::string> left = stages_beside();
            ASSERT_EQ(left.size(), 1u) << c.what << "\n" << b.stderr_text;
            const std::string root = data_parent() + "/" + left[0];
            // Each import's removal fails at the folder of root's: the line
            // names that folder by its path from the staging folder's own
            // name (shortened from its start, keeping the staging folder's
            // letters), the cause and what works, its removal by its owner,
            // since the staging folder's rights are the user's already;
            // standard error says it once, with both paths.
            const std::string status = b.text.substr(0, b.text.find('\n'));
            EXPECT_EQ(status, "..." + left[0].substr(left[0].size() - 14) +
                                  "/data/theirs: Permission denied; remove it as its owner.");
            // The import's own line says it, not "ready".
            EXPECT_EQ(b.text, status + "\n" + status + "\n" + status + "\n" + status + "\n") << b.stderr_text;
            EXPECT_EQ(count_of(b.stderr_text, "do2: cannot remove " + root +
                                                  ", which an import left and which holds nothing the game folder "
                                                  "needs: " + root + "/data/theirs refuses it: Permission denied\n"),
                      1)
                << b.stderr_text;
            remove_path(root);
        }
    }
}

// An exchange of folders that fails for a cause of its own.
char g_said[1 << 16];  // a line as the test says it
// The listing of g_unlisted_source that fails, as on a failing disk.
std::string g_unlisted_source;
DIR *open_failing_listed(const char *path) {
    if (g_unlisted_source == path) {
        errno = EIO;
        return nullptr;
    }
    return opendir(path);
}

// Standard error without the file layer's own lines of a save's lost bits,
// which keep their own form.
std::string without_saves_lines(const std::string &text) {
    std::string kept;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find(" is saved without its permission bits ") == std::string::npos) kept += line + "\n";
    }
    return kept;
}
int exchange_failing(const char *, const char *) {
    errno = EIO;
    return -1;
}

// Every line of the import that quotes a path of the user's (the source's,
// an entry's in it, the data folder's below a HOME of the user's naming,
// the staging folder's) spells each byte that does not print by its bytes:
// an escape, a bell, a lone 9Bh (a terminal's one-byte CSI) and an
// override that would show the rest of the line reversed (U+202E) in the
// name reach neither standard error nor the status line raw, and the line
// reads as it does for a printable name.
TEST(ImportSpelled, EveryLineQuotingAPathSpellsItsBytes) {
    TestPlace place;
    const std::string raw = "s\x1b[2J\x07\x9b\xe2\x80\xae", spelled = "s\\x1b[2J\\x07\\x9b\\xe2\\x80\\xae";
    int (*const plain_exchange)(const char *, const char *) = g_do2_folder_exchange;
    enum Setup { kNone, kEmpty, kNotZip, kLinkNowhere, kUnlisted, kFifoInData, kSwapFails, kBitsLost };
    struct Case {
        const char *what;
        Setup setup;
        bool home;            // the bytes are in HOME (the data folder's path); else in the source's
        const char *line;     // the standard error line, with @ for the spelled name's place, % for the data folder's
        const char *status;   // the status line, likewise (null: not checked)
    } const cases[] = {
        {"a source that does not exist", kNone, false, "do2: cannot import @: the folder does not exist\n",
         "Cannot import @: the folder does not exist."},
        {"a source that holds no game", kEmpty, false, "do2: no game in @: an installed game holds ", nullptr},
        {"an archive that cannot be unpacked", kNotZip, false, "do2: could not unpack @/1.ZZZ: 1.ZZZ is not a zip archive\n",
         nullptr},
        {"an archive that is a link to nothing", kLinkNowhere, false,
         "do2: cannot read @/1.ZZZ: it is a link to a file that is not there\n", nullptr},
        {"a source that cannot be listed", kUnlisted, false, "do2: cannot read @: Input/output error\n",
         "Cannot read @: Input/output error."},
        {"a FIFO in the data folder", kFifoInData, true, "do2: %/F is a FIFO; it is not carried over into the new game folder\n",
         nullptr},
        {"a swap that fails", kSwapFails, true, "in place of %: Input/output error\n",
         "Cannot put the import in place of game: Input/output error."},
        {"bits that cannot be given back", kBitsLost, true, "do2: cannot keep the permissions of %/HI.TAB: ", nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string home_name = (c.home ? raw : std::string("h")) + std::to_string(n++);
        fresh_home(home_name);
        const std::string source = c.home ? "inst" : raw;
        remove_path(source);
        if (c.setup == kEmpty) { ASSERT_TRUE(make_dir(source)); }
        if (c.setup == kNotZip) { ASSERT_TRUE(write_file(source + "/1.ZZZ", "no zip archive at all")); }
        if (c.setup == kLinkNowhere) {
            ASSERT_TRUE(make_dir(source));
            ASSERT_EQ(symlink("nowhere", (source + "/1.ZZZ").c_str()), 0);
        }
        if (c.setup == kUnlisted || c.home) write_installed(source, game_files('A'), "DO2 A\n");
        if (c.home) {
            // An earlier import's folder, with the user's files in it.
            ASSERT_EQ(run_import(source).result, 0);
            // Bits a new file would not have, which the import gives back.
            ASSERT_TRUE(write_file(data_dir() + "/HI.TAB", "scores"));
            ASSERT_EQ(chmod((data_dir() + "/HI.TAB").c_str(), 0600), 0);
            if (c.setup == kFifoInData) { ASSERT_EQ(mkfifo((data_dir() + "/F").c_str(), 0644), 0); }
        }
        const std::string shown_data =
            test_dir() + "/" + spelled + std::to_string(n - 1) + "/Library/Application Support/VedAdoror2/game";
        auto fill = [&](std::string text) {
            for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, spelled);
            for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, shown_data);
            return text;
        };
        const BoundedRun b = run_bounded([&] {
            platform_fault_clear();
            if (c.setup == kUnlisted) {
                g_unlisted_source = source;
                g_platform_folder_open = open_failing_listed;
            }
            if (c.setup == kSwapFails) g_do2_folder_exchange = exchange_failing;
            if (c.setup == kBitsLost) platform_fault_arm(PLATFORM_CALL_MODE, 1, -1, EIO);
            const ImportResult r = run_import(source);
            platform_fault_clear();
            g_platform_folder_open = opendir;
            g_do2_folder_exchange = plain_exchange;
            return std::to_string(r.result) + " " + r.message;
        });
        ASSERT_TRUE(b.finished) << b.stderr_text;
        EXPECT_EQ(count_of(b.stderr_text, fill(c.line)), 1) << platform_spelled(b.stderr_text.c_str(), g_said, sizeof g_said);
        if (c.status != nullptr) { EXPECT_EQ(b.text, "-1 " + fill(c.status)) << b.stderr_text; }
        const std::string said = without_saves_lines(b.stderr_text);
        for (const char control : {'\x1b', '\x07', '\x9b'}) {
            EXPECT_EQ(said.find(control), std::string::npos) << said;
            EXPECT_EQ(b.text.find(control), std::string::npos) << b.text;
        }
        EXPECT_EQ(said.find("\xe2\x80\xae"), std::string::npos) << said;
        EXPECT_EQ(b.text.find("\xe2\x80\xae"), std::string::npos) << b.text;
    }
}

}  // namespace

namespace {

// A folder of the user's nested in the data folder to a path of 1,002 to
// 1,005 bytes, which every buffer of the data folder takes, holding a file:
// the import carries them over where their staged paths (19 bytes longer)
// fit the buffers that read them back, else refuses before it copies, and
// in either case leaves no staging folder that a later start could not read
// back whole; the next import, with the deep folder gone, goes through.
TEST(ImportPaths, AUsersFolderNestedDeepLeavesNoStagingFolderBehind) {
    TestPlace place;
    for (const size_t length : {1002u, 1003u, 1004u, 1005u}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        earlier_with_save(2600 + (int)length, "the user's high scores");
        const std::string data = data_dir();
        // The deepest name a folder, which the staged folder's walk lists.
        const std::string folder = deep_path(data, length), path = folder + "/f";
        ASSERT_EQ(folder.size(), length);
        ASSERT_TRUE(write_file(path, "deep"));
        const std::string deep = data + "/" + path.substr(data.size() + 1, path.find('/', data.size() + 1) - data.size() - 1);
        std::string err;
        const ImportResult r = run_import_bounded("stop-inst", 8 << 20, &err);
        EXPECT_EQ(stages_beside(), std::vector<std::string>{}) << r.message << "\n" << err;
        EXPECT_EQ(read_file(data + "/HI.TAB"), "the user's high scores");
        if (r.result == 0) {
            EXPECT_EQ(read_file(path), "deep") << r.message;
        } else {
            EXPECT_NE(r.message.find("File name too long"), std::string::npos) << r.message;
            EXPECT_EQ(read_file(path), "deep");
        }
        remove_path(deep);
        const ImportResult again = run_import_bounded("stop-inst", 8 << 20, &err);
        EXPECT_EQ(again.message, "Installed game imported - ready for launch.") << err;
        EXPECT_EQ(stages_beside(), std::vector<std::string>{}) << again.message;
    }
}

}  // namespace
