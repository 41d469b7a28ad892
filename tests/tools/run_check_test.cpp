// tools/run-check.sh, the one run of tools/test.sh's ThreadSanitizer and
// fuzz loops, on stub targets: tiny shell scripts that print what a gtest
// binary or a libFuzzer target prints, on the stream it prints it on, and
// end with its status. The script must keep both streams in the log, judge
// a case by its own OK line and its status, and end with the run's status;
// a target that could not be run (missing, no executable file, one the
// system could not start or one that refused its flags) it says as such.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"

namespace {

const char *const kCase = "AudioThreads.ShareOnlyAtomics";

// What stands at the target's path: the stub, or a target that cannot be
// started at all (the stub is then never run).
enum Target { kStub, kMissing, kFolder, kNotExecutable };

struct CheckCase {
    const char *name;
    bool fuzz;         // a fuzz target, else a gtest binary
    const char *out;   // what the stub prints on standard output,
    const char *err;   // then on standard error
    int stub_status;
    int status;        // the script's
    // What the script prints; "{run}" stands for all that the stub printed,
    // "{log}" for the log's path, "{target}" for the target's.
    const char *want_out, *want_err;
    Target target = kStub;
};

// What gtest prints around one case that its filter found.
#define GTEST_HEAD                                               \
    "Note: Google Test filter = AudioThreads.ShareOnlyAtomics\n" \
    "[==========] Running 1 test from 1 test suite.\n"           \
    "[----------] 1 test from AudioThreads\n"                    \
    "[ RUN      ] AudioThreads.ShareOnlyAtomics\n"
#define GTEST_TAIL                                               \
    "[----------] 1 test from AudioThreads (12 ms total)\n"      \
    "[==========] 1 test from 1 test suite ran. (12 ms total)\n"
// The lines of a case whose name begins with the filtered one's.
#define LONGER_CASE                                              \
    "[ RUN      ] AudioThreads.ShareOnlyAtomicsLonger\n"          \
    "[       OK ] AudioThreads.ShareOnlyAtomicsLonger (1 ms)\n"

const CheckCase kChecks[] = {
    {"TsanCasePasses", false,
     GTEST_HEAD "[       OK ] AudioThreads.ShareOnlyAtomics (12 ms)\n" GTEST_TAIL "[  PASSED  ] 1 test.\n", "", 0, 0,
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics passed\n", ""},
    {"TsanCaseFails", false,
     GTEST_HEAD "audio_test.cpp:10: Failure\n[  FAILED  ] AudioThreads.ShareOnlyAtomics (12 ms)\n" GTEST_TAIL
                "[  FAILED  ] 1 test, listed below:\n",
     "", 1, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics did not pass (status 1); its output is kept in {log}\n"},
    // The filter's note names the case, and gtest's last line says PASSED.
    {"TsanFilterFindsNoCase", false,
     "Note: Google Test filter = AudioThreads.ShareOnlyAtomics\n"
     "[==========] Running 0 tests from 0 test suites.\n"
     "[==========] 0 tests from 0 test suites ran. (0 ms total)\n"
     "[  PASSED  ] 0 tests.\n",
     "", 0, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics did not pass: the filter found no such case; its output is kept "
     "in {log}\n"},
    // A case that skips itself has not passed.
    {"TsanCaseSkips", false,
     GTEST_HEAD "audio_test.cpp:10: Skipped\n[  SKIPPED ] AudioThreads.ShareOnlyAtomics (0 ms)\n" GTEST_TAIL
                "[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n",
     "", 0, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics did not pass: its run ended without saying it passed; its output "
     "is kept in {log}\n"},
    // A race met after the case's own end still fails it.
    {"TsanReportsARaceAfterTheCasePassed", false,
     GTEST_HEAD "[       OK ] AudioThreads.ShareOnlyAtomics (12 ms)\n" GTEST_TAIL "[  PASSED  ] 1 test.\n",
     "WARNING: ThreadSanitizer: data race (pid=4242)\nThreadSanitizer: reported 1 warnings\n", 66, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics did not pass (status 66); its output is kept in {log}\n"},
    // Only a case whose name begins with the filter's passed: this one was
    // neither found nor passed.
    {"TsanOnlyALongerCasePasses", false,
     "Note: Google Test filter = AudioThreads.ShareOnlyAtomics\n"
     "[==========] Running 1 test from 1 test suite.\n"
     "[----------] 1 test from AudioThreads\n" LONGER_CASE GTEST_TAIL "[  PASSED  ] 1 test.\n",
     "", 0, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics did not pass: the filter found no such case; its output is kept "
     "in {log}\n"},
    {"TsanCaseSkipsAndALongerOnePasses", false,
     GTEST_HEAD "audio_test.cpp:10: Skipped\n[  SKIPPED ] AudioThreads.ShareOnlyAtomics (0 ms)\n" LONGER_CASE GTEST_TAIL
                "[  PASSED  ] 1 test.\n[  SKIPPED ] 1 test, listed below:\n",
     "", 0, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics did not pass: its run ended without saying it passed; its output "
     "is kept in {log}\n"},
    // ThreadSanitizer's own start can end the run before gtest begins.
    {"TsanEndsBeforeAnyCase", false, "", "FATAL: ThreadSanitizer: unexpected memory mapping 0x7f1c2e400000-0x7f1c2e800000\n",
     66, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics did not pass: {target} ended before it ran any case (status 66); "
     "its output is kept in {log}\n"},
    // A binary that cannot be run says so, never that its case was not
    // found or failed.
    {"TsanBinaryIsMissing", false, "", "", 0, 1, "",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics could not be run: there is no {target}\n", kMissing},
    {"TsanBinaryIsAFolder", false, "", "", 0, 1, "",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics could not be run: {target} is a folder\n", kFolder},
    {"TsanBinaryIsNotExecutable", false, "", "", 0, 1, "",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics could not be run: {target} is not executable\n", kNotExecutable},
    // The loader ends a binary whose libraries are missing as the shell
    // ends one it cannot find.
    {"TsanBinaryCannotBeStarted", false, "",
     "audio_tsan: error while loading shared libraries: libgtest.so.1.12.1: cannot open shared object file: No such "
     "file or directory\n",
     127, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics could not be run: {target} could not be started (status 127); its "
     "output is kept in {log}\n"},
    {"TsanBinaryRefusesItsFlags", false, "",
     "audio_tsan: unrecognized option '--gtest_filter=AudioThreads.ShareOnlyAtomics'\nUsage: audio_tsan [OPTION]...\n",
     2, 1, "{run}",
     "ThreadSanitizer: AudioThreads.ShareOnlyAtomics could not be run: {target} refused its flags (status 2); its "
     "output is kept in {log}\n"},
    {"FuzzRunIsClean", true, "",
     "INFO: Seed: 1234\n#2\tINITED cov: 10 ft: 10 corp: 1/1b exec/s: 0 rss: 30Mb\nDone 13551 runs in 3 second(s)\n", 0,
     0, "fuzzing zip_fuzz\n  Done 13551 runs in 3 second(s): nothing found\n", ""},
    // A status of libFuzzer's own (an AddressSanitizer report ends with 1).
    {"FuzzRunFindsAFault", true, "",
     "INFO: Seed: 1234\n==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011\n"
     "SUMMARY: AddressSanitizer: heap-buffer-overflow\nartifact_prefix='./'; Test unit written to ./crash-da39a3ee\n",
     77, 77, "fuzzing zip_fuzz\n{run}",
     "fuzzing zip_fuzz found a fault (status 77); its output is kept in {log}\n"},
    // A fault met once libFuzzer had taken its flags is a fault, though the
    // target's own words in its report read like a refused flag's.
    {"FuzzRunFaultsAfterSayingAnUnknownOption", true, "",
     "INFO: Seed: 1234\n#2\tINITED cov: 10 ft: 10 corp: 1/1b exec/s: 0 rss: 30Mb\n"
     "settings line 1: unknown option 'sound'\n==4242==ERROR: AddressSanitizer: stack-buffer-overflow on address "
     "0x7ffc00000010\nSUMMARY: AddressSanitizer: stack-buffer-overflow\n"
     "artifact_prefix='./'; Test unit written to ./crash-da39a3ee\n",
     1, 1, "fuzzing zip_fuzz\n{run}", "fuzzing zip_fuzz found a fault (status 1); its output is kept in {log}\n"},
    // A fault met before libFuzzer took its flags (in the target's own
    // start) is a fault all the same.
    {"FuzzTargetFaultsBeforeItsSeed", true, "",
     "==4242==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000\nSUMMARY: AddressSanitizer: SEGV\n", 1, 1,
     "fuzzing zip_fuzz\n{run}", "fuzzing zip_fuzz found a fault (status 1); its output is kept in {log}\n"},
    {"FuzzerIsMissing", true, "", "", 0, 1, "fuzzing zip_fuzz\n",
     "fuzzing zip_fuzz could not be run: there is no {target}\n", kMissing},
    {"FuzzerIsAFolder", true, "", "", 0, 1, "fuzzing zip_fuzz\n",
     "fuzzing zip_fuzz could not be run: {target} is a folder\n", kFolder},
    {"FuzzerIsNotExecutable", true, "", "", 0, 1, "fuzzing zip_fuzz\n",
     "fuzzing zip_fuzz could not be run: {target} is not executable\n", kNotExecutable},
    {"FuzzerCannotBeStarted", true, "", "zip_fuzz: cannot execute binary file: Exec format error\n", 126, 126,
     "fuzzing zip_fuzz\n{run}",
     "fuzzing zip_fuzz could not be run: {target} could not be started (status 126); its output is kept in {log}\n"},
    // A program that is no libFuzzer target refuses libFuzzer's flags.
    {"FuzzerRefusesItsFlags", true, "", "zip_fuzz: unknown option -max_total_time=3\n", 1, 1,
     "fuzzing zip_fuzz\n{run}",
     "fuzzing zip_fuzz could not be run: {target} refused its flags (status 1); its output is kept in {log}\n"},
};

std::string filled(std::string text, const std::string &run, const std::string &log, const std::string &target) {
    for (size_t at; (at = text.find("{run}")) != std::string::npos;) text.replace(at, 5, run);
    for (size_t at; (at = text.find("{log}")) != std::string::npos;) text.replace(at, 5, log);
    for (size_t at; (at = text.find("{target}")) != std::string::npos;) text.replace(at, 8, target);
    return text;
}

// A path for the shell (the test folders hold no quote).
std::string quoted(const std::string &path) { return "'" + path + "'"; }

// The stub keeps the options and arguments it was given beside itself.
std::string stub(const CheckCase &t) {
    return std::string("#!/bin/sh\nprintf '%s\\n' \"$") + (t.fuzz ? "ASAN" : "TSAN") +
           "_OPTIONS\" \"$@\" >\"$0.args\"\ncat <<'OUT'\n" + t.out + "OUT\ncat >&2 <<'ERR'\n" + t.err + "ERR\nexit " +
           std::to_string(t.stub_status) + "\n";
}

class RunCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RunCheck, SaysWhatTheRunDidAndEndsWithItsStatus) {
    const CheckCase &t = GetParam();
    const std::string dir = test_dir(), target = dir + (t.fuzz ? "/zip_fuzz" : "/audio_tsan");
    const std::string log = dir + "/run.log";
    if (t.target == kFolder) {
        ASSERT_TRUE(make_dir(target));
    } else if (t.target != kMissing) {
        ASSERT_TRUE(write_file(target, stub(t)));
        ASSERT_EQ(chmod(target.c_str(), t.target == kNotExecutable ? 0644 : 0755), 0);
    }
    const std::string args = t.fuzz ? "fuzz " + quoted(target) + " corpus " + quoted(log) + " 3"
                                    : "tsan " + quoted(target) + " " + kCase + " " + quoted(log);
    const std::string cmd = quoted(std::string(DO2_SOURCE_ROOT) + "/tools/run-check.sh") + " " + args + " >" +
                            quoted(dir + "/out") + " 2>" + quoted(dir + "/err");
    const std::string status = run_bounded_text([&] {
        const int w = std::system(cmd.c_str());
        return WIFEXITED(w) ? std::to_string(WEXITSTATUS(w)) : "ended by signal " + std::to_string(WTERMSIG(w));
    });
    const std::string run = std::string(t.out) + t.err;
    EXPECT_EQ(status, std::to_string(t.status));
    EXPECT_EQ(read_file(log), run);
    EXPECT_EQ(read_file(dir + "/out"), filled(t.want_out, run, log, target));
    EXPECT_EQ(read_file(dir + "/err"), filled(t.want_err, run, log, target));
    const std::string given = t.target != kStub ? "<missing>"
                             : t.fuzz          ? "detect_leaks=0\n-max_total_time=3\n-rss_limit_mb=2048\ncorpus\n"
                                               : std::string("halt_on_error=1\n--gtest_filter=") + kCase + "\n";
    EXPECT_EQ(read_file(target + ".args"), given);
}
INSTANTIATE_TEST_SUITE_P(Stubs, RunCheck, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

// tools/run-fuzzers.sh, tools/test.sh's fuzz targets side by side, on stub
// fuzzers that say their start and their end beside themselves and can
// wait (with a deadline) for another's: one that waits for a target that
// the script does not run beside it fails, saying so.
struct FuzzerStub {
    const char *name;  // nullptr: no more targets
    const char *err;   // what it prints (all on standard error)
    int status;
    const char *waits_for;  // the target whose end it waits for, or nullptr
};

struct FuzzersCase {
    const char *name;
    int jobs;
    FuzzerStub targets[3];
    int status;
    // What the script prints; "{dir}" stands for the folder it runs in.
    const char *want_out, *want_err;
    const char *ran;  // the targets that ran, each followed by a space
};

#define CLEAN_RUN "INFO: Seed: 1234\nDone 13551 runs in 3 second(s)\n"
#define CLEAN_LINES "  Done 13551 runs in 3 second(s): nothing found\n"
#define FAULT_RUN                                                                         \
    "INFO: Seed: 1234\n==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address " \
    "0x602000000011\nartifact_prefix='./'; Test unit written to ./crash-da39a3ee\n"

const FuzzersCase kFuzzers[] = {
    // The first waits for the second's end, so they run side by side; it
    // ends last, and is said first.
    {"ACleanTargetBesideOneThatFindsAFault", 2,
     {{"anim_fuzz", CLEAN_RUN, 0, "zip_fuzz"}, {"zip_fuzz", FAULT_RUN, 77, nullptr}, {}}, 77,
     "fuzzing anim_fuzz\n" CLEAN_LINES "fuzzing zip_fuzz\n" FAULT_RUN,
     "fuzzing zip_fuzz found a fault (status 77); its output is kept in {dir}/zip_fuzz.log\n", "anim_fuzz zip_fuzz "},
    {"EveryTargetClean", 2,
     {{"anim_fuzz", CLEAN_RUN, 0, "mz_load_fuzz"}, {"mz_load_fuzz", CLEAN_RUN, 0, nullptr},
      {"zip_fuzz", CLEAN_RUN, 0, nullptr}},
     0, "fuzzing anim_fuzz\n" CLEAN_LINES "fuzzing mz_load_fuzz\n" CLEAN_LINES "fuzzing zip_fuzz\n" CLEAN_LINES, "",
     "anim_fuzz mz_load_fuzz zip_fuzz "},
    // The first fault in the targets' order, not the first in time, with its
    // own status; what the later targets said is not shown.
    {"TheFirstTargetsFaultInOrder", 3,
     {{"anim_fuzz", FAULT_RUN, 1, "zip_fuzz"}, {"mz_load_fuzz", CLEAN_RUN, 0, nullptr},
      {"zip_fuzz", FAULT_RUN, 77, nullptr}},
     1, "fuzzing anim_fuzz\n" FAULT_RUN,
     "fuzzing anim_fuzz found a fault (status 1); its output is kept in {dir}/anim_fuzz.log\n",
     "anim_fuzz mz_load_fuzz zip_fuzz "},
    // Once a fault is said, no run starts.
    {"NoTargetStartsAfterAFault", 1,
     {{"anim_fuzz", FAULT_RUN, 1, nullptr}, {"zip_fuzz", CLEAN_RUN, 0, nullptr}, {}}, 1, "fuzzing anim_fuzz\n" FAULT_RUN,
     "fuzzing anim_fuzz found a fault (status 1); its output is kept in {dir}/anim_fuzz.log\n", "anim_fuzz "},
};

// The stub keeps its options and arguments beside itself, and says its end
// in NAME.ended in the folder it runs in.
std::string fuzzer_stub(const FuzzerStub &t) {
    std::string text = "#!/bin/sh\nprintf '%s\\n' \"$ASAN_OPTIONS\" \"$@\" >\"$0.args\"\n";
    if (t.waits_for != nullptr) {
        const std::string other = t.waits_for;
        text += "i=0\nwhile [ ! -e " + other + ".ended ]; do\n  i=$((i + 1))\n  if [ $i -gt 3000 ]; then echo '" + other +
                " did not end beside " + t.name + "' >&2; exit 3; fi\n  sleep 0.01\ndone\n";
    }
    return text + "cat >&2 <<'ERR'\n" + t.err + "ERR\n: >" + t.name + ".ended\nexit " + std::to_string(t.status) + "\n";
}

class RunFuzzers : public ::testing::TestWithParam<FuzzersCase> {};

TEST_P(RunFuzzers, SaysEachTargetInOrderAndEndsWithTheFirstFault) {
    const FuzzersCase &t = GetParam();
    const std::string dir = test_dir();
    std::string targets;
    for (const FuzzerStub &f : t.targets) {
        if (f.name == nullptr) break;
        const std::string path = dir + "/" + f.name;
        ASSERT_TRUE(write_file(path, fuzzer_stub(f)));
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        targets += " " + quoted(path);
    }
    const std::string cmd = "cd " + quoted(dir) + " && " + quoted(std::string(DO2_SOURCE_ROOT) + "/tools/run-fuzzers.sh") +
                            " " + std::to_string(t.jobs) + " 3" + targets + " >out 2>err";
    const std::string status = run_bounded_text([&] {
        const int w = std::system(cmd.c_str());
        return WIFEXITED(w) ? std::to_string(WEXITSTATUS(w)) : "ended by signal " + std::to_string(WTERMSIG(w));
    });
    EXPECT_EQ(status, std::to_string(t.status));
    EXPECT_EQ(read_file(dir + "/out"), t.want_out);
    std::string want_err = t.want_err;
    for (size_t at; (at = want_err.find("{dir}")) != std::string::npos;) want_err.replace(at, 5, dir);
    EXPECT_EQ(read_file(dir + "/err"), want_err);
    // Each run that was made: with its own corpus, time and log.
    std::string ran;
    for (const FuzzerStub &f : t.targets) {
        if (f.name == nullptr) break;
        const std::string path = dir + "/" + f.name, given = read_file(path + ".args");
        if (given == "<missing>") continue;
        ran += std::string(f.name) + " ";
        EXPECT_EQ(given, "detect_leaks=0\n-max_total_time=3\n-rss_limit_mb=2048\n" + dir + "/corpus-" + f.name + "\n");
        EXPECT_TRUE(path_is_dir(dir + "/corpus-" + f.name)) << f.name;
        EXPECT_EQ(read_file(dir + "/" + f.name + ".log"), f.err) << f.name;
    }
    EXPECT_EQ(ran, t.ran);
}
INSTANTIATE_TEST_SUITE_P(Stubs, RunFuzzers, ::testing::ValuesIn(kFuzzers),
                         [](const ::testing::TestParamInfo<FuzzersCase> &i) { return std::string(i.param.name); });

}  // namespace
