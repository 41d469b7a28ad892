// The tests' children start the port as the user nobody wherever the port
// lies, a folder only root may enter included (a wrapper in a private
// temporary folder); where it cannot be run they say why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/port_run.h"

namespace {

// DO2_PORT_BINARY names `path` while it lives.
struct PortNamed {
    explicit PortNamed(const std::string &path) : before(port_binary() ? port_binary() : "") {
        setenv("DO2_PORT_BINARY", path.c_str(), 1);
    }
    ~PortNamed() { setenv("DO2_PORT_BINARY", before.c_str(), 1); }
    std::string before;
};

TEST(PortChild, AsNobodyItRunsAProgramInAFolderOnlyRootMayEnter) {
    if (geteuid() != 0) GTEST_SKIP() << "only root starts the port as the user nobody";
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    ASSERT_EQ(chmod(test_dir().c_str(), 0755), 0);
    const std::string closed = test_dir() + "/closed";
    ASSERT_TRUE(make_dir(closed));
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    // A script, read by its interpreter, and a program of its own: each says
    // who runs it and what it was given, on standard error.
    ASSERT_TRUE(write_file(closed + "/wrapper", "#!/bin/sh\necho \"$(id -u) $*\" >&2\n"));
    ASSERT_EQ(chmod((closed + "/wrapper").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(closed + "/sh", read_file("/bin/sh")));
    ASSERT_EQ(chmod((closed + "/sh").c_str(), 0755), 0);
    struct Case {
        const char *file;
        std::vector<std::string> args;
    } const cases[] = {{"/wrapper", {"--one", "two"}}, {"/sh", {"-c", "echo \"$(id -u) --one two\" >&2"}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file);
        PortNamed named(closed + k.file);
        PortRunHow how;
        how.as_nobody = true;
        PortProcess p = port_start(k.args, {}, how);
        const PortRunResult r = port_finish(&p, 60);
        EXPECT_TRUE(r.started) << r.err;
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "65534 --one two\n");
    }
}

TEST(PortChild, AProgramThatCannotBeRunSaysWhy) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    const std::string own = test_dir() + "/own";  // runs for its owner only
    ASSERT_TRUE(write_file(own, "#!/bin/sh\nexit 0\n"));
    ASSERT_EQ(chmod(own.c_str(), 0700), 0);
    const std::string gone = test_dir() + "/gone";
    struct Case {
        std::string path;
        bool as_nobody;
        const char *line;
    } const cases[] = {
        {gone, false, "test child: cannot run %s: No such file or directory\n"},
        {gone, true, "test child: cannot run %s as the user nobody: No such file or directory\n"},
        {own, true, "test child: cannot run %s as the user nobody: Permission denied\n"},
    };
    for (const Case &k : cases) {
        if (k.as_nobody && geteuid() != 0) continue;  // no other user to become
        SCOPED_TRACE(k.line);
        PortNamed named(k.path);
        PortRunHow how;
        how.as_nobody = k.as_nobody;
        PortProcess p = port_start({}, {}, how);
        const PortRunResult r = port_finish(&p, 60);
        char want[512];
        std::snprintf(want, sizeof want, k.line, k.path.c_str());
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.err, want);
    }
}

}  // namespace
