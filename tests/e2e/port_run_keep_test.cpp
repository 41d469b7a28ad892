// The keep of a run (tests/support/port_run_keep.h) is what two builds are
// compared on: what its listing leaves out, a change between the builds
// passes unseen in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/host_files.h"
#include "tests/support/port_run_keep.h"

namespace {

// What the fixture's entries carry: the file "a" its bits (a list given
// after them sets the group's bits to its mask), group (the process's own,
// or another) and access list, the folder "d" (0700) its default list; ""
// is no list. A link "l" to the file, which has no list, stands beside them.
struct Access {
    mode_t file_mode;
    bool other_group;
    std::string file_list, folder_default;
};

// Makes the fixture in the current folder afresh (new entries, so that an
// inode or a time kept would differ between two keeps of it): "" when made,
// else what could not be.
std::string make_fixture(const Access &k, gid_t other) {
    empty_dir(test_dir());
    if (!write_file("a", "bytes") || chmod("a", k.file_mode) != 0 || !make_dir("d") || chmod("d", 0700) != 0)
        return "the file and folder";
    if (symlink("a", "l") != 0) return "the link";
    if (k.other_group && chown("a", (uid_t)-1, other) != 0) return "the file's group";
    if (!k.file_list.empty() && acl_set("a", k.file_list) != 0) return "the file's list";
    if (!k.folder_default.empty() && acl_set("d", k.folder_default, true) != 0) return "the folder's default list";
    return "";
}

TEST(PortRunKeep, TwoKeepsDifferWhereAnEntrysGroupOrListsChanged) {
    TestPlace place;
    if (acl_set(".", acl_letting_in(1234)) != 0 || acl_remove(".") != 0)
        GTEST_SKIP() << "the test's folder keeps no access control lists";
    const gid_t other = other_group();
    const std::string kept = test_dir() + ".kept";
    setenv("DO2_E2E_KEEP", kept.c_str(), 1);
    const std::string own = std::to_string(getegid()), to = std::to_string(other);
    const std::string list = "user::rw-,user:1234:rw-,group::---,mask::rw-,other::---";
    struct Case {
        const char *what;
        Access before, after;
        bool same;         // whether the two keeps' listings are the same
        std::string line;  // the changed entry's line in the second keep's listing
    } const cases[] = {
        {"nothing: the same fixture made again", {0600, false, "", ""}, {0600, false, "", ""}, true,
         "link 0777 group " + own + " list none l -> a"},
        {"the file's group", {0600, false, "", ""}, {0600, true, "", ""}, false,
         "file 0600 group " + to + " list none a"},
        {"a list given to the file", {0600, false, "", ""}, {0600, false, acl_letting_in(1234), ""}, false,
         "file 0660 group " + own + " list " + list + " a"},
        {"the user the file's list lets in", {0600, false, acl_letting_in(4321), ""},
         {0600, false, acl_letting_in(1234), ""}, false, "file 0660 group " + own + " list " + list + " a"},
        {"the file's list taken off, its bits the same", {0600, false, acl_letting_in(1234), ""},
         {0660, false, "", ""}, false, "file 0660 group " + own + " list none a"},
        {"a default list given to the folder", {0600, false, "", ""}, {0600, false, "", acl_letting_in(1234)},
         false, "folder 0700 group " + own + " list none default " + list + " d"},
    };
    int run = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.after.other_group && other == (gid_t)-1) continue;  // no other group to give a file
        PortRunResult r;
        r.started = true;
        r.exit_code = 0;
        std::string made = make_fixture(k.before, other);
        ASSERT_EQ(made, "") << "could not make " << made;
        port_run_keep(r);
        made = make_fixture(k.after, other);
        ASSERT_EQ(made, "") << "could not make " << made;
        port_run_keep(r);
        run += 2;
        const std::string folder = kept + "/PortRunKeep.TwoKeepsDifferWhereAnEntrysGroupOrListsChanged/run";
        const std::string first = read_file(folder + std::to_string(run - 1) + "/entries.txt");
        const std::string second = read_file(folder + std::to_string(run) + "/entries.txt");
        EXPECT_EQ(first == second, k.same) << "first:\n" << first << "second:\n" << second;
        EXPECT_NE(second.find(k.line + "\n"), std::string::npos) << "no line \"" << k.line << "\" in:\n" << second;
    }
}

}  // namespace
