// Test entry point: every test process runs in a fresh temporary folder with
// its own HOME, so nothing a test writes lands in the checkout or in the
// user's folders. Each test case then runs in a folder of its own below it
// (a TestPlace) with a HOME of its own, starts and ends with the host side as
// a fresh process has it (host_reset), and the environment it changed is put
// back after it, so the cases of one process see nothing of one another.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/platform_fault.h"
#include "tests/support/host_files.h"
#include "tests/support/host_reset.h"

// Weak, so that a test binary built from a few sources alone (the audio
// threads under ThreadSanitizer) links without the host reset and its
// machine; there the cases run without it.
#pragma weak host_reset

extern char **environ;

namespace {

std::string g_test_dir;
pid_t g_test_dir_owner;  // the process that made it

// Only the process that made the folder removes it: a death test's child
// forked from it ends through exit() too, while its parent goes on using it.
void remove_test_dir() {
    if (g_test_dir.empty() || getpid() != g_test_dir_owner) return;
    if (chdir("/") != 0) return;
    std::string cmd = "rm -rf '" + g_test_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_test_dir.c_str());
}

std::vector<std::string> environment() {
    std::vector<std::string> out;
    for (char **e = environ; *e; ++e) out.push_back(*e);
    return out;
}

// Sets the environment back to `saved`: variables a test added go, changed
// ones take their old value again.
void restore_environment(const std::vector<std::string> &saved) {
    std::vector<std::string> now = environment();
    for (const std::string &v : now) {
        const std::string name = v.substr(0, v.find('='));
        bool kept = false;
        for (const std::string &s : saved) kept = kept || s.compare(0, name.size() + 1, name + "=") == 0;
        if (!kept) unsetenv(name.c_str());
    }
    for (const std::string &s : saved) {
        const size_t eq = s.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = s.substr(0, eq);
        const char *cur = std::getenv(name.c_str());
        if (cur == nullptr || s.compare(eq + 1, std::string::npos, cur) != 0)
            setenv(name.c_str(), s.c_str() + eq + 1, 1);
    }
}

struct CaseIsolation : ::testing::EmptyTestEventListener {
    TestPlace *place = nullptr;
    std::vector<std::string> env;
    void OnTestStart(const ::testing::TestInfo &) override {
        env = environment();
        if (host_reset) host_reset();
        place = new TestPlace;
        // Its own HOME, beside its folder so that the folder holds only what
        // the case puts there.
        const std::string home = test_dir() + ".home";
        empty_dir(home);
        if (!make_dir(home)) std::perror(home.c_str());
        setenv("HOME", home.c_str(), 1);
        // A death test's child gets no events: it enters the folder from here.
        setenv("DO2_TEST_PLACE", test_dir().c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo &) override {
        if (host_reset) host_reset();
        delete place;
        place = nullptr;
        restore_environment(env);
    }
};

}  // namespace

int main(int argc, char **argv) {
    // SIGINT and SIGQUIT at their defaults, as a shell's foreground job has
    // them, however the suite was started: a background job of a script
    // inherits both ignored, and the port keeps an ignore it inherits, so
    // the cases that end a run with one of them would see it go on.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGQUIT, SIG_DFL);
    // Death tests re-run this binary; the child keeps the parent's folders.
    const char *inherited = std::getenv("DO2_TEST_TMP");
    if (inherited == nullptr) {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/do2test.XXXXXX";
        char buf[512];
        std::snprintf(buf, sizeof buf, "%s", tmpl.c_str());
        if (mkdtemp(buf) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        g_test_dir = buf;
        g_test_dir_owner = getpid();
        std::string home = g_test_dir + "/home";
        std::string mk = "mkdir -p '" + home + "'";
        if (std::system(mk.c_str()) != 0) return 2;
        setenv("DO2_TEST_TMP", buf, 1);
        setenv("HOME", home.c_str(), 1);
        std::atexit(remove_test_dir);
        inherited = buf;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The saves and imports of the suite count their flushes to the disk
    // without making them, in this process and in every port it starts: no
    // case checks the disk's own order, and with the temporary folders on a
    // disk the flushes would cost most of the suite's time. A case that
    // wants them made switches them back on.
    platform_fault_count_flushes_only(1);
    setenv("DO2_NO_FLUSH", "1", 1);
    // Death tests re-run this binary; the child runs in its parent's folder.
    const char *place = std::getenv("DO2_TEST_PLACE");
    const bool death_child = !::testing::GTEST_FLAG(internal_run_death_test).empty();
    const char *folder = death_child && place ? place : inherited;
    if (chdir(folder) != 0) {
        std::perror(folder);
        return 2;
    }
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseIsolation);
    return RUN_ALL_TESTS();
}
