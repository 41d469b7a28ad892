// What saving costs: an import of an installed game and a chain step's save
// of JM.REF, each against plain writes of the same bytes in the same run
// (fopen, fwrite, fclose: nothing put in place, nothing flushed). Both write
// into a temporary folder on the file system of TMPDIR (else /tmp), which
// should be a disk's, not memory's, for the figures to mean anything.
// Counters:
//   x_plain   the row's wall time per iteration over the plain writes' time
//   files     files the import writes in one iteration
//   flushes   the flushes (a stream's, a file's, a folder's, a file
//             system's) of one iteration, as the file layer counts them for
//             DO2_FAULT's line of host calls: a file flushed once more shows
//             here as one more per file, which one iteration's time on a
//             shared disk cannot tell
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/import.h"
#include "launcher/packs.h"
#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "runtime/program_tables.h"
#include "tests/support/host_files.h"
#include "tests/support/mz_fixture.h"

namespace {

typedef std::chrono::steady_clock Clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string scratch_root() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/do2_save_bench_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : std::string();
}

// A plain MZ program carrying its name: what the unpacker takes for a
// program that is not packed, written unchanged.
std::string tiny_program(const std::string &name) {
    MzFixture mz;
    mz.image.assign(64, 0);
    std::copy(name.begin(), name.end(), mz.image.begin());
    mz.sp = 0x100;
    const std::vector<uint8_t> file = mz_fixture_build(mz);
    return std::string(file.begin(), file.end());
}

// Every file of an installed game, 4 KiB songs and data.
std::vector<std::pair<std::string, std::string>> installed_files() {
    std::vector<std::pair<std::string, std::string>> files;
    files.push_back({"DO2.EXE", tiny_program("DO2")});
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) {
        std::string name;
        for (const char *c = m->name; *c; ++c) name += (char)std::toupper((unsigned char)*c);
        files.push_back({name + ".EXE", tiny_program(name)});
    }
    files.push_back({"JEX2.DAT", std::string(4096, 'b')});
    files.push_back({"JEX2.FON", std::string(4096, 'f')});
    files.push_back({"JM.REF", std::string(42, '\1')});
    files.push_back({"DEDO.BAT", "DO2 A\r\n"});
    for (const char *s : g_do2_songs) files.push_back({s, std::string(4096, 's')});
    return files;
}

// The baseline the rows are measured against: a plain fopen, fwrite and
// fclose, with no side file, no flush and nothing else around it (the tests'
// write_file also makes the folder on the way, which would weigh in).
bool plain_write(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Seconds per iteration of the plain writes of `files` into `folder`, for
// the rows' ratio: the import writes each file of the source, its unpacked
// program and its pack song once more, so the baseline writes as many.
double plain_seconds(const std::string &folder, const std::vector<std::pair<std::string, std::string>> &files,
                     int copies, int rounds) {
    mkdir(folder.c_str(), 0755);
    const Clock::time_point t0 = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (int c = 0; c < copies; ++c)
            for (const auto &f : files) plain_write(folder + "/" + std::to_string(c) + f.first, f.second);
    return seconds_since(t0) / rounds;
}

// One import of an installed game into a data folder that holds the one
// before (the steady case: the earlier folder is carried over, then
// replaced); the second row with every file of that folder of permissions
// of its own, which cost no flush more than the first row's, only their
// giving.
void BM_ImportInstalled(benchmark::State &state) {
    const std::string root = scratch_root();
    if (root.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string home = root + "/home", source = root + "/installed";
    mkdir(home.c_str(), 0755);
    mkdir(source.c_str(), 0755);
    const auto files = installed_files();
    for (const auto &f : files) plain_write(source + "/" + f.first, f.second);
    const char *was = std::getenv("HOME");
    const std::string old_home = was ? was : "";
    setenv("HOME", home.c_str(), 1);
    // The baseline before any import, with what was written before it on
    // the disk: an import flushes its files and leaves the removal of the
    // folder it replaced to be written back, and plain writes timed inside
    // that write-back would measure the disk's queue, not the writes.
    sync();
    const double plain = plain_seconds(root + "/plain", files, 3, 3);
    char game_dir[512] = "", message[160] = "";
    if (do2_import(source.c_str(), game_dir, message, sizeof message) != 0) {
        state.SkipWithError(message);
    } else {
        // The second row: every file of the data folder with bits, a group
        // and a list of its own (600, another group where the importer has
        // one, a list letting one more user in), which each re-import
        // carries, writes over or writes again with them.
        if (state.range(0) != 0) {
            const gid_t other = other_group();
            for (const auto &f : tree_snapshot(game_dir)) {
                if (f.first.back() == '/') continue;
                const std::string path = game_dir + f.first;
                if (other != (gid_t)-1 && chown(path.c_str(), (uid_t)-1, other) != 0) state.SkipWithError("no group given");
                if (chmod(path.c_str(), 0600) != 0) state.SkipWithError("no bits given");
                acl_set(path, acl_letting_in(65534));  // a file system without lists keeps the bits and group
            }
            sync();
        }
        const long flushes_before = platform_fault_count(PLATFORM_CALL_FLUSH);
        const Clock::time_point t0 = Clock::now();
        bool failed = false;
        for (auto _ : state)
            if (!failed && do2_import(source.c_str(), game_dir, message, sizeof message) != 0) {
                state.SkipWithError(message);  // a figure of failed imports would mean nothing
                failed = true;
            }
        const double each = seconds_since(t0) / (double)state.iterations();
        const long flushes = platform_fault_count(PLATFORM_CALL_FLUSH) - flushes_before;
        // The source's files, the earlier folder's copy of them, the
        // unpacked programs and the pack's songs.
        const int written = 2 * (int)files.size() + 27 + DO2_SONG_COUNT;
        state.counters["x_plain"] = plain > 0 ? each / plain : 0;
        state.counters["files"] = written;
        state.counters["flushes"] = (double)flushes / (double)state.iterations();
    }
    if (was) setenv("HOME", old_home.c_str(), 1);
    remove_path(root);
}
// Arg 0: a plain re-import; 1: over files of their own permissions.
BENCHMARK(BM_ImportInstalled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A chain step's save: a program creates JM.REF, writes its 42 bytes and
// closes it, as every program does before it chains to the next.
void BM_ChainStepSavesRecord(benchmark::State &state) {
    const std::string root = scratch_root();
    if (root.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string ref = root + "/JM.REF", plain = root + "/PLAIN.REF";
    const std::string record(42, '\2');
    plain_write(ref, record);
    const Clock::time_point t0 = Clock::now();
    bool failed = false;
    for (auto _ : state) {
        if (failed) continue;
        // A save that fails is no figure of saving.
        FILE *f = dos_create_file(ref.c_str(), "wb");
        const bool written = f != nullptr && std::fwrite(record.data(), 1, record.size(), f) == record.size();
        if ((f == nullptr || dos_close_file(f) != 0 || !written) && !failed) {
            state.SkipWithError("a save of JM.REF failed");
            failed = true;
        }
    }
    const double each = seconds_since(t0) / (double)state.iterations();
    const Clock::time_point p0 = Clock::now();
    enum { ROUNDS = 200 };
    for (int i = 0; i < ROUNDS; ++i) plain_write(plain, record);
    const double base = seconds_since(p0) / ROUNDS;
    state.counters["x_plain"] = base > 0 ? each / base : 0;
    remove_path(root);
}
BENCHMARK(BM_ChainStepSavesRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
