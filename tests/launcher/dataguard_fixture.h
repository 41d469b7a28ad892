// The data folder's guard's test fixtures that its test files share: a home
// of the test's own with the folder the data folder lies in, staging folders
// made beside it as an import makes them, and a launcher's start with what it
// says.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/dataguard.h"
#include "tests/support/host_files.h"

namespace guard_fixture {

// The guard's staging folder as an import makes it: beside the data folder,
// mode 0700, holding the marker with its text.
constexpr char kMarkerText[] = "Jex Mivane II import staging folder; removed when the import ends\n";
// The mark a swap by two renames leaves before its first rename.
constexpr char kSwapText[] = "Jex Mivane II import: the staged folder passed its tests and is being put in place\n";
// The mark the undoing of a swap by two renames leaves, before the inode
// of the folder it refused.
constexpr char kUndoText[] = "Jex Mivane II import: the staged folder was refused and the earlier folder goes back; "
                             "the refused folder is inode ";

struct Home {
    std::string home, parent, data, stage;
};

// A home of its own, the folder the data folder lies in and the name of a
// staging folder beside it (not made yet).
inline Home fresh_home(const std::string &name) {
    Home h;
    char here[4096];
    h.home = std::string(getcwd(here, sizeof here) != nullptr ? here : ".") + "/" + name;
    remove_path(h.home);
    setenv("HOME", h.home.c_str(), 1);
    h.parent = h.home + "/Library/Application Support/VedAdoror2";
    h.data = h.parent + "/game";
    h.stage = h.data + ".import-Ab12Cd";
    EXPECT_TRUE(make_dir(h.parent));
    return h;
}

// With the record that vouches for its names, as an import in this boot
// writes it.
inline bool make_stage(const Home &h) {
    return make_dir(h.stage) && chmod(h.stage.c_str(), 0700) == 0 && do2_stage_origin_write(h.stage.c_str()) == 0 &&
           write_file(h.stage + "/.do2-import", kMarkerText);
}

// A staging folder at root, of mkdtemp's mode and with its marker, but
// without the record: nothing vouches for its names.
inline bool make_unvouched_stage(const std::string &root) {
    return make_dir(root) && chmod(root.c_str(), 0700) == 0 && write_file(root + "/.do2-import", kMarkerText);
}

// How many times text holds part.
inline int times_in(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A launcher's start: what it says on standard error, and its status line
// of the data folder into note ("" none).
inline std::string start_saying(std::string *note) {
    testing::internal::CaptureStderr();
    do2_data_repair_at_start();
    const std::string said = testing::internal::GetCapturedStderr();
    *note = do2_data_note() != nullptr ? do2_data_note() : "";
    return said;
}

}  // namespace guard_fixture
