// Test entry point: every test process runs in a fresh temporary folder with
// its own HOME, so nothing a test writes lands in the checkout or in the
// user's folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_test_dir;

void remove_test_dir() {
    if (g_test_dir.empty()) return;
    if (chdir("/") != 0) return;
    std::string cmd = "rm -rf '" + g_test_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", g_test_dir.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    // Death tests re-run this binary; the child keeps the parent's folder.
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
        std::string home = g_test_dir + "/home";
        std::string mk = "mkdir -p '" + home + "'";
        if (std::system(mk.c_str()) != 0) return 2;
        setenv("DO2_TEST_TMP", buf, 1);
        setenv("HOME", home.c_str(), 1);
        std::atexit(remove_test_dir);
        inherited = buf;
    }
    if (chdir(inherited) != 0) {
        std::perror("chdir");
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
