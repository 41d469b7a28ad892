// What the data folder's guard's test files share (defined in
// tests/launcher/dataguard_test.cpp): a home of the test's own with the
// folder the data folder lies in, a staging folder made as an import makes
// it, and a launcher's start with what it says.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "machine/platform_fault.h"
#include "machine/platform_lock.h"

namespace dataguard_fixture {

// The guard's staging folder as an import makes it: beside the data folder,
// mode 0700, holding the marker with its text.
inline constexpr char kMarkerText[] = "Jex Mivane II import staging folder; removed when the import ends\n";
// The mark the undoing of a swap by two renames leaves, before the inode
// of the folder it refused.
inline constexpr char kUndoText[] = "Jex Mivane II import: the staged folder was refused and the earlier folder goes "
                                    "back; the refused folder is inode ";

struct Home {
    std::string home, parent, data, stage;
};

// A home of its own, the folder the data folder lies in and the name of a
// staging folder beside it, game.import-Ab12Cd (not made yet).
Home fresh_home(const std::string &name);
// The staging folder h.stage as an import makes it (mode 0700, its marker),
// with the record that vouches for its names, as an import in this boot
// writes it.
bool make_stage(const Home &h);
// A staging folder at root, of mkdtemp's mode and with its marker, but
// without the record: nothing vouches for its names.
bool make_unvouched_stage(const std::string &root);
// How many times text holds part.
int times_in(const std::string &text, const std::string &part);
// A launcher's start: what it says on standard error, and its status line
// of the data folder into note ("" none).
std::string start_saying(std::string *note);
// A start beside nothing, so that what the last start said of the data
// folder (a folder set aside, one left) is no later case's status line.
void start_beside_nothing();

// Which open, counted from 1, is the lock file's in run, as a run with the
// lock held by another descriptor makes its opens: those before the lock's
// are the same whoever holds it. 0 where it made none.
template <typename Run>
long lock_open_nth(const std::string &lock, Run run) {
    const int held = platform_lock_open(lock.c_str());
    EXPECT_EQ(platform_lock_try(held, 1), 0);
    platform_fault_clear();
    platform_fault_record(1u << PLATFORM_CALL_OPEN);
    testing::internal::CaptureStderr();
    run();
    testing::internal::GetCapturedStderr();
    const std::string opens = platform_fault_recorded();
    platform_fault_record(0);
    platform_fault_clear();
    platform_lock_close(held);
    const size_t at = opens.find("open " + lock + "\n");
    return at == std::string::npos ? 0 : (long)std::count(opens.begin(), opens.begin() + (long)at, '\n') + 1;
}

}  // namespace dataguard_fixture
