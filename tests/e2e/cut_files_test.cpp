// Every file that a program's run reads from its synthetic folder, cut one
// byte short and cut to half its length, through the port executable,
// headless: each cut file is named exactly once on standard error, whatever
// its reader (a record, a palette, a font, a bank, an animation frame, a
// clip), whether the program then goes on or stops.
//
// The files come from the run itself: an intact run with DO2_TRACE_IO set
// lists every open of the guest (fopen and the DOS handle opens), every
// read of a file that the short-read rule sees and every song read. The files of one run are cut together; where the run stops at
// one of them, the next run cuts the rest, until every file is named or a
// run names none, when each file left gets a run of its own. With speech on
// (JM.REF's speech byte 2) a program reads its voice clips as well: each
// program's run with speech cuts the files it reads only then. The
// exceptions are the songs, which their readers read to the end of the file
// into a buffer on purpose (a song cut short is the song rules' to tell),
// and the rows of kWhole: files a program reads whole whatever its cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/port_run.h"
#include "tests/support/program_runs.h"

namespace {

enum Cut { ONE_SHORT, HALF };

// The folders' object-type file is one record of a path of no point, 9 bytes
// of which the loader reads the first, and the count word: its half ends in
// a last word of 0, a file of no record, whose other bytes the format lets
// stand unread before the count.
constexpr const char *kObjectTypesHalf =
    "a record of no point that the loader reads one byte of, then the count: cut to half, a file of no record";

// Files that programs read whole although cut, and why: the programs (by
// name, space-separated; "" for every program), the file and the cut.
struct Whole {
    const char *progs, *file;
    Cut cut;
    const char *why;
};
const Whole kWhole[] = {
    {"pro1 pro2 pro3 pro4", "JM.REF", ONE_SHORT,
     "the prologue programs read the first 40 bytes of the 42-byte record: 41 are all they ask for"},
    {"", "S2.OBJ", HALF, kObjectTypesHalf},
    {"", "S3.OBJ", HALF, kObjectTypesHalf},
    {"", "S4.OBJ", HALF, kObjectTypesHalf},
    {"pro1 pro2 pro3", "SPEECH.VOC", ONE_SHORT,
     "the clip file's last byte is its end block, which the disk-voice driver that reads it does not need: the sound "
     "block before it is whole"},
};

const char *whole_reason(const std::string &prog, const std::string &file, Cut cut) {
    for (const Whole &w : kWhole) {
        const std::string progs = std::string(" ") + w.progs + " ";
        if ((w.progs[0] == 0 || progs.find(" " + prog + " ") != std::string::npos) && file == w.file && cut == w.cut)
            return w.why;
    }
    return nullptr;
}

// The file a DOS name was opened as and the spellings that name it.
struct ReadFile {
    std::string path;               // below the game folder
    std::set<std::string> names;    // the DOS names it was opened by, and its own last name, upper case
    bool song = false;
};

std::string upper(std::string s) {
    for (char &ch : s) ch = (char)std::toupper((unsigned char)ch);
    return s;
}

std::string last_name(const std::string &path) {
    const size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The quoted first argument of a trace line that begins with `call`.
bool quoted(const std::string &line, const std::string &call, std::string *name) {
    if (line.rfind(call + "(\"", 0) != 0) return false;
    const size_t start = call.size() + 2, end = line.find('"', start);
    if (end == std::string::npos) return false;
    *name = line.substr(start, end - start);
    return true;
}

// The files below "game/" that the traced run opened and read from, by path.
std::map<std::string, ReadFile> files_read(const std::string &err) {
    std::map<std::string, ReadFile> opened;
    std::map<std::string, std::string> path_of;  // DOS name (upper case) to path
    std::set<std::string> songs, read;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(at, end - at);
        at = end + 1;
        std::string name;
        if (quoted(line, "song", &name)) {
            songs.insert(upper(name));
            continue;
        }
        if (quoted(line, "read", &name)) {
            read.insert(upper(name));
            continue;
        }
        const bool stream = quoted(line, "fopen", &name);
        if (!stream && !quoted(line, "open", &name)) continue;
        const size_t arrow = line.find(") -> game/");
        if (arrow == std::string::npos) continue;
        const size_t after_name = line.find('"', line.find('"') + 1) + 1;
        const std::string how = line.substr(after_name, arrow - after_name);
        // Opens to write a file anew are no reads of it.
        if (how.find('w') != std::string::npos || how.find('a') != std::string::npos ||
            how.find("create") != std::string::npos)
            continue;
        const std::string path = line.substr(arrow + 10);
        ReadFile &f = opened[path];
        f.path = path;
        f.names.insert(upper(name));
        f.names.insert(upper(last_name(name)));
        f.names.insert(upper(last_name(path)));
        path_of[upper(name)] = path;
    }
    for (const std::string &s : songs)
        if (path_of.count(s)) opened[path_of[s]].song = true;
    std::map<std::string, ReadFile> files;
    for (const std::string &r : read)
        if (path_of.count(r)) files[path_of[r]] = opened[path_of[r]];
    return files;
}

bool name_char(char ch) { return std::isalnum((unsigned char)ch) || ch == '.' || ch == '_' || ch == '~'; }

// The lines of `err` beginning "do2: " that name the file by one of its
// spellings, as a whole name (case aside).
size_t lines_naming(const std::string &err, const ReadFile &f) {
    size_t n = 0, at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        const std::string line = upper(err.substr(at, end - at));
        at = end + 1;
        if (line.rfind("DO2: ", 0) != 0 || line.rfind("DO2: EXEC ", 0) == 0 || line.rfind("DO2: RUN ", 0) == 0)
            continue;
        bool named = false;
        for (const std::string &s : f.names)
            for (size_t p = line.find(s); p != std::string::npos && !named; p = line.find(s, p + 1))
                named = (p == 0 || !name_char(line[p - 1])) &&
                        (p + s.size() == line.size() || !name_char(line[p + s.size()]) ||
                         (line[p + s.size()] == '.' && (p + s.size() + 1 == line.size() ||
                                                        !name_char(line[p + s.size() + 1]))));
        n += named ? 1 : 0;
    }
    return n;
}

struct CutCase {
    const ProgramRun *program;
    bool speech;
    Cut cut;
};

PortRunResult run_program(const ProgramRun &p, bool trace) {
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", p.seconds, "--run"};
    args.insert(args.end(), p.run.begin(), p.run.end());
    std::vector<std::pair<std::string, std::string>> env = {{"SDL_AUDIODRIVER", "dummy"}};
    if (trace) env.push_back({"DO2_TRACE_IO", "1"});
    return port_run(args, env, 600);
}

// The program's folder in "game", afresh, with speech on where asked
// (JM.REF's speech byte 2, as a fresh start with speech leaves it).
bool build_folder(const ProgramRun &p, bool speech) {
    if (path_exists("game")) remove_path("game");
    if (!p.folder("game")) return false;
    if (!speech) return true;
    std::string ref = read_file("game/JM.REF");
    if (ref.size() < 2) return false;
    ref[1] = 2;
    return write_file("game/JM.REF", ref);
}

std::string cut_bytes(const std::string &bytes, Cut cut) {
    return bytes.substr(0, cut == ONE_SHORT ? bytes.size() - 1 : bytes.size() / 2);
}

class CutFiles : public testing::TestWithParam<CutCase> {};

TEST_P(CutFiles, EachCutFileIsNamedOnce) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const CutCase &k = GetParam();
    const ProgramRun &p = *k.program;
    TestPlace place;
    // The files of the run, and for a run with speech those it reads only
    // with speech on (the others are the case without speech's).
    std::map<std::string, ReadFile> files, plain;
    for (bool speech : k.speech ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
        ASSERT_TRUE(build_folder(p, speech));
        const PortRunResult intact = run_program(p, true);
        ASSERT_TRUE(intact.started);
        ASSERT_EQ(port_unexpected_lines(intact.err), "") << intact.err;
        (speech == k.speech ? files : plain) = files_read(intact.err);
    }
    ASSERT_FALSE(files.empty()) << "the intact run read no file";

    std::vector<const ReadFile *> pending;
    for (const auto &e : files) {
        const ReadFile &f = e.second;
        if (f.song || plain.count(e.first) || whole_reason(p.name, last_name(f.path), k.cut) != nullptr) continue;
        ASSERT_FALSE(read_file("game/" + f.path).empty()) << f.path << ": an empty file has no cut";
        pending.push_back(&f);
    }
    if (!k.speech) { ASSERT_FALSE(pending.empty()); }

    // Runs with the files of `cut` cut; each file named exactly once leaves
    // `pending`, a file named twice fails.
    auto run_cut = [&](const std::vector<const ReadFile *> cut) {
        std::map<std::string, std::string> whole;
        EXPECT_TRUE(build_folder(p, k.speech));
        for (const ReadFile *f : cut) {
            const std::string path = "game/" + f->path;
            EXPECT_TRUE(write_file(path, cut_bytes(read_file(path), k.cut))) << path;
        }
        const PortRunResult r = run_program(p, false);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
        size_t named = 0;
        for (const ReadFile *f : cut) {
            const size_t n = lines_naming(r.err, *f);
            EXPECT_LE(n, 1u) << f->path << " is named " << n << " times:\n" << r.err;
            if (n == 0) continue;
            ++named;
            pending.erase(std::find(pending.begin(), pending.end(), f));
        }
        return std::make_pair(named, r.err);
    };
    while (!pending.empty()) {
        if (run_cut(pending).first != 0) continue;
        // No file of the run was named: each one left on its own.
        for (const ReadFile *f : std::vector<const ReadFile *>(pending)) {
            const auto alone = run_cut({f});
            EXPECT_EQ(alone.first, 1u) << f->path << " cut "
                                       << (k.cut == ONE_SHORT ? "one byte short" : "to half its length")
                                       << " is never named:\n"
                                       << alone.second;
            if (alone.first == 0) pending.erase(std::find(pending.begin(), pending.end(), f));
        }
    }
}

std::vector<CutCase> cut_cases() {
    std::vector<CutCase> cases;
    for (const ProgramRun &p : program_runs())
        for (bool speech : {false, true})
            for (Cut cut : {ONE_SHORT, HALF}) cases.push_back({&p, speech, cut});
    return cases;
}

std::string case_name(const testing::TestParamInfo<CutCase> &info) {
    return std::string(info.param.program->name) + (info.param.speech ? "_speech" : "") +
           (info.param.cut == ONE_SHORT ? "_one_byte_short" : "_half");
}

INSTANTIATE_TEST_SUITE_P(Programs, CutFiles, testing::ValuesIn(cut_cases()), case_name);

}  // namespace
