// The data folder's guard on small hand-made folders, in the test's own
// process: the start's mend of a staging folder that a stop left, in the
// order its steps reach the disk, and its removal of what is dead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <sched.h>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "launcher/config.h"
#include "launcher/dataguard.h"
#include "launcher/frame.h"
#include "launcher/import.h"
#include "launcher/retro.h"
#include "launcher/status.h"
#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_lock.h"
#include "machine/vga.h"
#include "runtime/dispatcher.h"
#include "runtime/runner.h"
#include "tests/support/bounded_run.h"
#include "tests/support/guard_fixture.h"
#include "tests/support/host_files.h"

using namespace guard_fixture;

namespace {

// What standard error says to do with a folder that nothing vouches for:
// the check before the next import, then a look through it; after a cause
// that is a damaged file system's, the check is that file system's.
#define ASIDE_THEN                                                                                                    \
    " before the next import, then look through it for files and folders of yours before removing it: a check of "  \
    "the disk can give them a place inside it, and one made after an import can keep the names in it and clear "     \
    "those of the data folder, so that your saves are then found only inside it"
#define ASIDE_LOOK "check the disk" ASIDE_THEN
const std::string kAsideLook = ASIDE_LOOK;
const std::string kAsideLookDamaged = "check the file system" ASIDE_THEN;

// A dead staging folder's removal reaches every path its room holds (1,023
// bytes and the end) and walks to no longer one: a name one byte longer is
// left, with the folders that hold it, and said.
TEST(DataGuardMend, ARemovalTakesEveryPathItsRoomHoldsAndNoLonger) {
    TestPlace place;
    for (const size_t length : {DO2_PATH_SIZE - 1, DO2_PATH_SIZE}) {
        const bool fits = length < DO2_PATH_SIZE;
        SCOPED_TRACE(std::to_string(length) + " bytes");
        platform_file_forget_reports();
        const Home h = fresh_home("deep" + std::to_string(length));
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        ASSERT_TRUE(make_stage(h));
        const std::string deep = deep_path(h.stage + "/data", length);
        ASSERT_EQ(deep.size(), length);
        ASSERT_TRUE(write_file(deep, "staged"));
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(path_exists(deep), !fits) << said;
        EXPECT_EQ(path_exists(h.stage), !fits) << said;
        EXPECT_EQ(said.find("File name too long") != std::string::npos, !fits) << said;
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        remove_path(h.home);
    }
}

// A start's mend of a staging folder that a stop left: the folder above the
// data folder is flushed after the rename that puts a folder in its place,
// and then the staging folder itself, which the rename changed too, before
// the staging folder (and the earlier folder in it) is removed; where either
// flush fails, the staging folder stays with what it holds, said with the
// cause, and the next start removes it. Each staging folder the mend
// removes is named on standard error; the import's own removal of its
// stage is not. An exchange stopped before its flush leaves the earlier
// folder as the stage's "data", as a stage still filling holds its staged
// folder: it goes after the flushes too. A stage marked as swapping by two
// renames whose "old" and data folder are both missing (a power cut that
// wrote the first rename to the folder above alone, the earlier folder's
// name then lost) has its whole staged folder, which carries the earlier
// folder's files, put in place; marked so with the data folder in place, it
// was cut before its first rename, and goes. A swap by two renames that the
// same process then undoes (its second rename failing) has moved the
// earlier folder twice since the mend's flush: its stage goes only after
// another. So does a stage put back after the mend removed a dead one beside
// it (and flushed for that), whichever of the two the listing gives first;
// the dead one has its own flush either way. A dead stage's removal enters
// no folder on another device than the staging folder's, nor on another
// mount of the same device, at any of its entries, nor gives one there
// (one of this user's that lacks rights) any rights: that folder and the
// stage stay, said with where a file system is mounted inside it and that
// it stays until that is unmounted; a stage whose own mount cannot be
// looked at stays too, said with the look's cause, as does a stage whose
// last removal fails (an entry its listing did not give: a folder that
// listed nothing and is not empty, which only a damaged disk leaves, said
// with the check). A dead stage is read whole before anything of it goes
// (its swap mark first): where a look in it fails on a damaged disk, before
// or after an entry, or a folder in it is not the one its ".." leads back
// to, nothing of it is removed nor given rights, said with the check. A
// stage whose "data"
// or "old" is the very folder at the data folder's place (the same device
// and inode, as a power loss on a file system without a journal can leave
// it) is neither moved nor removed, nor flushed for its removal, and said;
// its status line says that the file system needs a check, and no import
// goes over it before the check; so is one that nothing vouches for (the
// look at its names comes before its setting aside), and one set aside by
// an earlier start.
TEST(DataGuardMend, TheFolderAboveIsFlushedAfterTheRenameAndBeforeTheRemoval) {
    TestPlace place;
    enum Left {
        kMoved,
        kSwappedOut,
        kSwappedUnflushed,
        kExchangedUnflushed,
        kSwappingLost,
        kSwappingUnmoved,
        kMovedTaken,  // moved, and a folder has taken the data folder's place since
        kRefusedUnmarked,  // an undo's refused folder out beside "old", its mark not on the disk
    };
    enum Alias { kNoAlias, kAliasData, kAliasOld, kAliasRefused };  // the part that names the data folder
    // What vouches for the stage: its record; nothing (a disk mounted again
    // after a cut); or it was set aside whole by an earlier start.
    enum Vouch { kVouched, kUnvouched, kSetAside };
    // What the dead stage's removal meets: nothing, a listing of it that
    // hides its "data", a listing of its "data" that hides what it holds,
    // its "data" written into by another process once the removal listed it,
    // its "data" on another device (a folder of this user's too, 0500,
    // which no removal needs rights in), or on another mount, or a look at
    // the mount of the stage itself that fails; or, in its "data" (0500),
    // a look that a damaged disk fails before or after an entry that must
    // survive, or a folder whose ".." leads to another folder.
    enum DeadEnd {
        kDeadGoes,
        kDeadHidden,
        kDeadDataUnlisted,
        kDeadDataFilled,
        kDeadOnOtherDevice,
        kDeadReadOnlyOnOtherDevice,
        kDeadOnOtherMount,
        kDeadMountUnseen,
        kDeadMountPointUntold,
    };
    // A stage put back, then a dead stage listed after it removed (the
    // folder above flushed once the first is gone).
    const std::vector<std::string> dead_after = {
        "rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes",
        "list game.import-Ab12Cd after 2 flushes", "flush game.import-Zz98Yx after 3 flushes"};
    struct Case {
        const char *what;
        Left left;
        int failing_flush;               // 0 none, 1 the folder above's, 2 the staging folder's, 3 the
                                         // folder above's once the staging folder is removed
        const char *data;                // what HI.TAB in the data folder holds afterwards
        std::vector<std::string> steps;  // in order ({stage}: that of a swap made after the mend)
        bool then_undone = false;        // then a swap by two renames, undone as its second rename fails
        int dead = 0;                    // a dead staging folder beside, listed before (1) or after (2)
        Alias alias = kNoAlias;
        DeadEnd dead_end = kDeadGoes;
        Vouch vouch = kVouched;
        int flush_error = EIO;           // what the failing flush meets
    } const cases[] = {
        {"a swap stopped between its renames", kMoved, 0, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes",
          "list game.import-Ab12Cd after 2 flushes"}},
        {"a swap whose new folder was emptied since", kSwappedOut, 0, "old",
         {"rename game.import-Ab12Cd/old to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes",
          "list game.import-Ab12Cd after 2 flushes"}},
        {"a swap stopped before it flushed", kSwappedUnflushed, 0, "new",
         {"flush game.import-Ab12Cd after 1 flushes", "list game.import-Ab12Cd after 2 flushes"}},
        {"a swap stopped between its renames, the flush failing", kMoved, 1, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes"}},
        {"a swap whose new folder was emptied since, the flush failing", kSwappedOut, 1, "old",
         {"rename game.import-Ab12Cd/old to game after 0 flushes"}},
        {"a swap stopped before it flushed, the flush failing", kSwappedUnflushed, 1, "new", {}},
        {"a swap stopped between its renames, the staging folder's flush failing", kMoved, 2, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes"}},
        {"a swap whose new folder was emptied since, the staging folder's flush failing", kSwappedOut, 2, "old",
         {"rename game.import-Ab12Cd/old to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes"}},
        {"a swap stopped between its renames, the flush once it is removed failing", kMoved, 3, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes",
          "list game.import-Ab12Cd after 2 flushes"}},
        // A damaged disk's cause, told by its number (a stale handle on a
        // local disk with it): its check, said once, in place of the disk's.
        {"a swap stopped between its renames, the flush once it is removed failing on a damaged disk", kMoved, 3,
         "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes",
          "list game.import-Ab12Cd after 2 flushes"},
         false, 0, kNoAlias, kDeadGoes, kVouched, EUCLEAN},
        {"a swap stopped between its renames, the flush once it is removed failing with a stale handle", kMoved, 3,
         "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes",
          "list game.import-Ab12Cd after 2 flushes"},
         false, 0, kNoAlias, kDeadGoes, kVouched, ESTALE},
        {"an exchange stopped before it flushed", kExchangedUnflushed, 0, "new",
         {"flush game.import-Ab12Cd after 1 flushes", "list game.import-Ab12Cd after 2 flushes"}},
        {"an exchange stopped before it flushed, the flush failing", kExchangedUnflushed, 1, "new", {}},
        {"an exchange stopped before it flushed, the staging folder's flush failing", kExchangedUnflushed, 2, "new",
         {"flush game.import-Ab12Cd after 1 flushes"}},
        {"an exchange stopped before it flushed, the flush once it is removed failing", kExchangedUnflushed, 3, "new",
         {"flush game.import-Ab12Cd after 1 flushes", "list game.import-Ab12Cd after 2 flushes"}},
        {"a swap marked, its first rename lost", kSwappingLost, 0, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes",
          "list game.import-Ab12Cd after 2 flushes"}},
        {"a swap marked, its first rename lost, the flush failing", kSwappingLost, 1, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes"}},
        {"a swap marked, its first rename lost, the staging folder's flush failing", kSwappingLost, 2, "new",
         {"rename game.import-Ab12Cd/data to game after 0 flushes", "flush game.import-Ab12Cd after 1 flushes"}},
        {"a swap marked, before its first rename", kSwappingUnmoved, 0, "old",
         {"flush game.import-Ab12Cd after 1 flushes", "list game.import-Ab12Cd after 2 flushes"}},
        // The dead stage's flushes: the folder above's, then its own, then
        // the folder above's once it is gone.
        {"a swap stopped between its renames, a dead stage listed before it", kMoved, 0, "new",
         {"flush game.import-Zz98Yx after 1 flushes", "rename game.import-Ab12Cd/data to game after 3 flushes",
          "flush game.import-Ab12Cd after 4 flushes", "list game.import-Ab12Cd after 5 flushes"},
         false, 1},
        // The folder above already on the disk: the dead stage's own flush.
        {"a swap stopped between its renames, a dead stage listed after it", kMoved, 0, "new",
         dead_after, false, 2},
        {"a dead stage whose last removal fails", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadHidden},
        {"a dead stage whose data lists nothing and is not empty", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadDataUnlisted},
        {"a dead stage whose data another process writes into while it is removed", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadDataFilled},
        {"a dead stage whose data is on another device", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadOnOtherDevice},
        {"a dead stage whose data is on another mount of its device", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadOnOtherMount},
        {"a dead stage whose data, of this user and 0500, is on another device", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadReadOnlyOnOtherDevice},
        {"a dead stage whose own mount cannot be looked at", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadMountUnseen},
        // Two dead stages, the first held by a mount inside it: the second
        // has its own flush, though the first's was made.
        {"two dead stages, the first held by a mount inside it", kExchangedUnflushed, 0, "new",
         {"flush game.import-Zz98Yx after 1 flushes", "flush game.import-Ab12Cd after 2 flushes",
          "list game.import-Ab12Cd after 3 flushes"},
         false, 1, kNoAlias, kDeadOnOtherMount},
        // A dead stage that is itself a mount point where the system tells
        // no mount (an older kernel, a sandbox): its device, another than
        // the folder above's, tells it.
        {"a dead stage that is a mount point, no mount told", kMoved, 0, "new",
         dead_after, false, 2, kNoAlias, kDeadMountPointUntold},
        // The swap's flushes, after the folder above's once the stopped
        // stage is gone: the record's three and the marker's three, the
        // file system's once the stage is made, the staged folder's and
        // then its file system's, the swap mark's three; after its first
        // rename the staging folder's and the folder above's, and after the
        // undoing of that rename, the folder above's and then the staging
        // folder's.
        {"a swap stopped before it flushed, then a swap undone", kSwappedUnflushed, 0, "new",
         {"flush game.import-Ab12Cd after 1 flushes", "list game.import-Ab12Cd after 2 flushes",
          "rename game to {stage}/old after 15 flushes", "flush {stage} after 15 flushes",
          "rename {stage}/data to game after 17 flushes", "rename {stage}/old to game after 17 flushes",
          "flush {stage} after 18 flushes", "list {stage} after 19 flushes"},
         true},
        // A finished swap by two renames whose staging folder reached the
        // disk without its renames: marked, its "data" the data folder.
        {"a swap marked, its staged folder the data folder", kSwappingUnmoved, 0, "old", {}, false, 0, kAliasData},
        // A mend's put-back of a swapped stage whose staging folder reached
        // the disk without it: its "old" the data folder.
        {"a swap stopped before it flushed, its old the data folder", kSwappedUnflushed, 0, "new", {}, false, 0,
         kAliasOld},
        // A mend's put-back of a moved stage likewise: its "data" the data
        // folder, which no other folder took.
        {"a moved stage, its staged folder the data folder", kMovedTaken, 0, "new", {}, false, 0, kAliasData},
        // An exchange that ended but whose staging folder reached the disk
        // without it: a stage still filling, by its names, whose "data" is
        // the data folder; it is dead by its state, so only the removal's
        // own look keeps it.
        {"an exchange stopped before it flushed, its data the data folder", kExchangedUnflushed, 0, "new", {}, false, 0,
         kAliasData},
        // The same on a disk mounted again, no record vouching for its names:
        // the two-name look comes before the set-aside.
        {"an exchange stopped before it flushed, its data the data folder, nothing vouching for it",
         kExchangedUnflushed, 0, "new", {}, false, 0, kAliasData, kDeadGoes, kUnvouched},
        // The same, set aside whole by an earlier start: the look at its
        // names is made for a folder set aside too.
        {"an exchange stopped before it flushed, its data the data folder, set aside", kExchangedUnflushed, 0, "new",
         {}, false, 0, kAliasData, kDeadGoes, kSetAside},
        // An undo cut after the refused folder's new name reached the disk
        // with the staging folder, before the folder above and the mark:
        // the refused import under two names, in the place and as
        // "refused".
        {"an undo stopped before its mark, its refused folder the data folder", kRefusedUnmarked, 0, "staged", {},
         false, 0, kAliasRefused},
    };
    auto count_in = [](const std::string &text, const std::string &part) {
        int k = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++k;
        return k;
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("home" + std::to_string(n++));
        const std::string dead = h.data + ".import-Zz98Yx";
        auto make_dead = [&] {
            return make_dir(dead) && chmod(dead.c_str(), 0700) == 0 && do2_stage_origin_write(dead.c_str()) == 0 &&
                   write_file(dead + "/.do2-import", kMarkerText) &&
                   write_file(dead + "/data/HI.TAB", "dead");
        };
        if (c.dead != 0) {
            ASSERT_TRUE(make_dead());
        }
        if (c.dead_end == kDeadReadOnlyOnOtherDevice) {
            ASSERT_EQ(chmod((dead + "/data").c_str(), 0500), 0);
        }
        const std::map<std::string, std::string> dead_before = tree_snapshot(dead);
        ASSERT_TRUE(make_stage(h));
        const bool swapping = c.left == kSwappingLost || c.left == kSwappingUnmoved;
        if (swapping) {
            ASSERT_TRUE(write_file(h.stage + "/.do2-swap", kSwapText));
        }
        // Where the earlier folder is in the stage; lost, where the stage
        // holds none.
        const std::string earlier = c.left == kExchangedUnflushed ? h.stage + "/data"
                                    : c.left == kSwappingUnmoved  ? h.data
                                                                  : h.stage + "/old";
        if (c.left != kSwappingLost) {
            ASSERT_TRUE(write_file(earlier + "/HI.TAB", "old"));
        }
        if (c.left == kMoved || swapping) {
            ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "new"));
        } else if (c.left == kSwappedOut) {
            ASSERT_TRUE(make_dir(h.data));
        } else if (c.left == kMovedTaken) {
            ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
            ASSERT_TRUE(write_file(h.data + "/HI.TAB", "new"));
        } else if (c.left == kRefusedUnmarked) {
            ASSERT_TRUE(write_file(h.stage + "/refused/HI.TAB", "staged"));
            ASSERT_TRUE(write_file(h.data + "/HI.TAB", "staged"));
        } else {
            ASSERT_TRUE(write_file(h.data + "/HI.TAB", "new"));
        }
        if (c.vouch != kVouched) {
            ASSERT_EQ(unlink((h.stage + "/.do2-origin").c_str()), 0);
        }
        // Where the stage stands now.
        const std::string root = c.vouch == kSetAside ? h.stage + ".set-aside" : h.stage;
        if (c.vouch == kSetAside) {
            ASSERT_EQ(rename(h.stage.c_str(), root.c_str()), 0);
        }
        const std::string aliased = c.alias == kNoAlias ? ""
                                    : root + (c.alias == kAliasData  ? "/data"
                                                 : c.alias == kAliasOld ? "/old"
                                                                        : "/refused");
        const std::string kept_part = aliased.empty() ? "" : read_file(aliased + "/HI.TAB");
        {
            Seams seams;
            g_watched = h.stage;
            if (c.alias != kNoAlias) {
                g_aliased = aliased;
                g_alias_of = h.data;
                g_do2_path_look = look_aliasing;
            }
            if (c.dead != 0) {
                g_also_watched = dead;
                g_sorted[h.parent] = c.dead == 1;  // "game.import-Zz98Yx" first
            }
            if (c.dead_end == kDeadHidden || c.dead_end == kDeadDataUnlisted) {
                g_hiding = c.dead_end == kDeadHidden ? dead : dead + "/data";
                g_hidden = c.dead_end == kDeadHidden ? "data" : "HI.TAB";
            } else if (c.dead_end == kDeadDataFilled) {
                g_sorted[dead + "/data"] = false;
                g_filled = dead + "/data";
            } else if (c.dead_end == kDeadOnOtherDevice || c.dead_end == kDeadReadOnlyOnOtherDevice) {
                g_foreign = dead + "/data";
                g_do2_removal_look = look_aliasing;
            } else if (c.dead_end == kDeadOnOtherMount) {
                g_foreign = dead + "/data";
                g_do2_removal_mount = mount_of_foreign;
            } else if (c.dead_end == kDeadMountUnseen) {
                g_foreign = dead;
                g_do2_removal_mount = mount_unseen_of_foreign;
            } else if (c.dead_end == kDeadMountPointUntold) {
                g_foreign = dead;
                g_do2_removal_look = look_aliasing;
                g_do2_removal_mount = mount_untold;
            }
            platform_fault_clear();
            if (c.failing_flush != 0) platform_fault_arm(PLATFORM_CALL_FLUSH, c.failing_flush, 1, c.flush_error);
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            const std::string said = testing::internal::GetCapturedStderr();
            // A folder renamed into the data folder's place is said, once.
            bool put_back = false;
            for (const std::string &step : g_steps)
                put_back = put_back || (step.rfind("rename ", 0) == 0 &&
                                        step.find(" to " + relative(h.data.c_str()) + " after ") != std::string::npos);
            EXPECT_EQ(count_in(said, "do2: an import stopped while it swapped folders; " + h.data + " is whole again\n"),
                      put_back ? 1 : 0)
                << said;
            // A dead stage listed first has the folder above flushed for it;
            // each stage removed has its own flush, and the folder above's
            // once it is gone.
            if (c.dead == 0) {
                EXPECT_EQ(platform_fault_count(PLATFORM_CALL_FLUSH),
                          c.alias != kNoAlias ? 0 : c.failing_flush != 0 ? c.failing_flush : 3);
            }
            const bool dead_kept = c.dead != 0 && c.dead_end != kDeadGoes;
            EXPECT_EQ(path_exists(dead), dead_kept);
            EXPECT_EQ(count_in(said, "do2: removed " + dead + ", a staging folder that an import left\n"),
                      c.dead != 0 && !dead_kept)
                << said;
            if (dead_kept) {
                // A file system mounted inside is said with where it is, and
                // that it keeps the stage until it is unmounted; a folder that
                // listed nothing and yet is not empty, as a damaged disk; one
                // written into since its listing, with its cause alone.
                const bool unlisted = c.dead_end == kDeadHidden || c.dead_end == kDeadDataUnlisted;
                const bool filled = c.dead_end == kDeadDataFilled;
                const bool mounted_on = c.dead_end == kDeadMountPointUntold;
                const bool mounted = !unlisted && !filled && c.dead_end != kDeadMountUnseen && !mounted_on;
                const std::string cause = unlisted || filled               ? "Directory not empty"
                                          : c.dead_end == kDeadMountUnseen ? "Input/output error"
                                          : mounted_on                     ? "a file system is mounted on it"
                                                                           : "a file system is mounted inside it";
                const std::string status_cause = mounted ? "a file system is mounted in it" : cause;
                const std::string where =
                    mounted      ? " at " + dead + "/data; it stays until that is unmounted"
                    : mounted_on ? "; it stays, never entered, until that is unmounted"
                    : unlisted   ? ", though its listing of " + dead + (c.dead_end == kDeadHidden ? "" : "/data") +
                                     " found nothing in it; check the file system"
                                 : "";
                EXPECT_EQ(count_in(said, "do2: cannot remove " + dead +
                                             ", which an import left and which holds nothing the game folder needs: " +
                                             cause + where + "\n"),
                          1)
                    << said;
                // The status line names it by its own name, with what the
                // user may do about it, its own words giving way to both.
                const std::string left = do2_data_left() != nullptr ? do2_data_left() : "";
                const std::string remedy = unlisted     ? "; check the file system."
                                           : mounted    ? "; unmount that first."
                                           : mounted_on ? "; unmount it first."
                                                        : "; remove it by hand.";
                const std::string named = "game.import-Zz98Yx: " + status_cause + remedy;
                EXPECT_EQ(left, named.size() + 11 <= (size_t)LAUNCHER_STATUS_COLUMNS ? "Left over: " + named : named);
                // A folder that listed nothing and is not empty is a damaged
                // disk's: no import goes on beside it until the check; any
                // other cause holds no import up.
                char refusal[160] = "";
                EXPECT_EQ(do2_data_damaged_stage(refusal, sizeof refusal), unlisted ? 1 : 0);
                EXPECT_STREQ(refusal, unlisted ? "Cannot import beside game.import-Zz98Yx: the file system needs a check."
                                               : "");
                // What is mounted there is not entered, nor given rights.
                if (!unlisted && !filled) {
                    EXPECT_EQ(read_file(dead + "/data/HI.TAB"), "dead");
                    EXPECT_TRUE(path_exists(dead + "/.do2-import"));
                }
                struct stat st;
                if (c.dead_end == kDeadReadOnlyOnOtherDevice) {
                    ASSERT_EQ(lstat((dead + "/data").c_str(), &st), 0);
                    EXPECT_EQ(st.st_mode & 07777, 0500u);
                }
            }
            const bool removed = c.failing_flush == 0 && c.alias == kNoAlias;
            EXPECT_EQ(count_in(said, "do2: removed " + h.stage + ", a staging folder that an import left\n"), removed)
                << said;
            const std::string above_line = "do2: the folder above " + h.data +
                                           " could not be flushed: Input/output error; the staging folder " + h.stage +
                                           " is kept with what it holds until a start can flush it\n";
            const std::string own_line = "do2: the staging folder " + h.stage +
                                         " could not be flushed: Input/output error; it is kept with what it holds "
                                         "until a start can flush it\n";
            // Removed, but its name may stand on the disk: said in place of
            // its removal.
            const bool damaged = c.flush_error != EIO;
            const std::string removed_line = "do2: the folder above " + h.data + " could not be flushed once " +
                                             h.stage + " was removed: " + std::strerror(c.flush_error) +
                                             (damaged ? "; check the file system" : "") +
                                             "; after a power loss its name may stand there again" +
                                             (damaged ? "\n" : "; check the disk\n");
            EXPECT_EQ(count_in(said, above_line), c.failing_flush == 1) << said;
            EXPECT_EQ(count_in(said, own_line), c.failing_flush == 2) << said;
            EXPECT_EQ(count_in(said, removed_line), c.failing_flush == 3) << said;
            const std::string alias_line = "do2: the staging folder " + root + " is kept: " + aliased +
                                           " names the data folder itself, as a power loss on a file system without "
                                           "a journal can leave it; check the file system\n";
            EXPECT_EQ(count_in(said, alias_line), c.alias != kNoAlias) << said;
            // Where the stage's "data" or "old" is the folder at the place,
            // nothing waits to be put back: the two names are said once (the
            // line above), and no line invites the move that waits for the
            // check.
            if (c.alias == kAliasData || c.alias == kAliasOld) {
                EXPECT_EQ(count_in(said, "could not be put back"), 0) << said;
            }
            std::vector<std::string> steps = c.steps;
            if (c.then_undone) {
                Do2DataPlaces places;
                Do2Stage stage;
                ASSERT_NO_FATAL_FAILURE(make_staged(&places, &stage));
                g_watched = stage.root;
                g_do2_folder_exchange = no_exchange;
                g_failing_steps = {g_steps.size() + 3};
                int cause = 0;
                testing::internal::CaptureStderr();
                EXPECT_EQ(do2_stage_swap(&places, &stage, &cause), -1);
                EXPECT_EQ(cause, EIO);
                do2_stage_remove(&places, &stage);
                const std::string swap_said = testing::internal::GetCapturedStderr();
                EXPECT_FALSE(path_exists(stage.root));
                // The import's own removal of its stage is no mend's.
                EXPECT_EQ(swap_said.find("do2: removed"), std::string::npos) << swap_said;
                const std::string made = relative(stage.root);
                for (std::string &step : steps)
                    for (size_t at; (at = step.find("{stage}")) != std::string::npos;) step.replace(at, 7, made);
            }
            EXPECT_EQ(g_steps, steps);
        }
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), c.data);
        EXPECT_EQ(path_exists(root), c.failing_flush == 1 || c.failing_flush == 2 || c.alias != kNoAlias);
        EXPECT_FALSE(path_exists(h.stage + ".set-aside" + (c.vouch == kSetAside ? "-2" : "")));
        if (c.alias != kNoAlias) {
            // Kept as it was, the status line saying the check, and no
            // import goes over it before the check.
            // A folder set aside named whole, the line's own words giving way.
            const std::string needs_check =
                c.vouch == kSetAside ? "Earlier folder in ...ort-Ab12Cd.set-aside: the file system needs a check."
                                     : "Earlier folder kept in game.import-Ab12Cd: the file system needs a check.";
            EXPECT_EQ(read_file(aliased + "/HI.TAB"), kept_part);
            EXPECT_EQ(do2_data_note() != nullptr ? do2_data_note() : "", needs_check);
            EXPECT_EQ(do2_data_left(), nullptr) << do2_data_left();
            ASSERT_TRUE(make_dir(h.home + "/nothing"));
            int (*const plain_look)(const char *, struct stat *) = g_do2_path_look;
            g_aliased = aliased;
            g_alias_of = h.data;
            g_do2_path_look = look_aliasing;
            char game_dir[512] = "previous", message[160];
            testing::internal::CaptureStderr();
            const int imported = do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message);
            const std::string said = testing::internal::GetCapturedStderr();
            g_do2_path_look = plain_look;
            g_aliased.clear();
            EXPECT_EQ(imported, -1);
            EXPECT_EQ(message, needs_check) << said;
            EXPECT_EQ(read_file(h.data + "/HI.TAB"), c.data);
            EXPECT_TRUE(path_exists(root));
            continue;
        }
        if (c.failing_flush == 0) continue;
        if (c.failing_flush == 3) {
            // The check where the cause beside it leaves no room for both.
            const std::string left = "Left over: game.import-Ab12Cd: ";
            const char *remedy = c.flush_error != EIO ? "; check the file system." : "; check the disk.";
            EXPECT_EQ(std::string(do2_data_left()), c.flush_error == EUCLEAN
                                                        ? left + "the file system needs a check."
                                                        : left + std::strerror(c.flush_error) + remedy);
            continue;
        }
        // The earlier folder, out of the place, stays until the flush is made.
        if (c.left != kSwappedOut && c.left != kSwappingLost) {
            EXPECT_EQ(read_file(earlier + "/HI.TAB"), "old");
        }
        ASSERT_NE(do2_data_left(), nullptr);
        EXPECT_EQ(std::string(do2_data_left()).rfind("Left over: ", 0), 0u) << do2_data_left();
        EXPECT_NE(std::string(do2_data_left()).find(": Input/output error; check the disk."), std::string::npos) << do2_data_left();
        // The next start, whose flushes succeed, removes it, and says so.
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_in(said, "do2: removed " + h.stage + ", a staging folder that an import left\n"), 1) << said;
        EXPECT_FALSE(path_exists(h.stage));
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), c.data);
        EXPECT_EQ(do2_data_left(), nullptr);
    }
}


}  // namespace

namespace {

// The record of the staging folder h.stage, as a listing of the data
// folder's place finds it.
Do2Stage stage_record(const Home &h) {
    Do2Stage stage;
    std::snprintf(stage.root, sizeof stage.root, "%s", h.stage.c_str());
    std::snprintf(stage.data, sizeof stage.data, "%s/data", h.stage.c_str());
    std::snprintf(stage.old, sizeof stage.old, "%s/old", h.stage.c_str());
    std::snprintf(stage.refused, sizeof stage.refused, "%s/refused", h.stage.c_str());
    return stage;
}

// The removal of a staging folder that an import leaves after its end,
// where a look it needs fails (the staging folder's own, its marker's, the
// marker's read, a look at what it holds, a look at the data folder's
// place): the staging folder stays, said once, naming the path and the
// cause, with the launcher's line for what is left over; a removal whose
// looks succeed takes it away.
TEST(DataGuardRemoval, ALookThatFailsAtTheRemovalIsSaidOnceWithItsPathAndCause) {
    TestPlace place;
    struct Case {
        const char *what;
        bool swapped;      // the stage holds the earlier folder, the new one in place; else the staged one
        const char *part;  // the path whose look fails, below the stage ("" the stage itself; null the place)
        bool read_fails;   // the marker's read fails instead
    } const cases[] = {
        {"the staging folder's own look", false, "", false},
        {"the marker's look", false, "/.do2-import", false},
        {"the marker's read", false, nullptr, true},
        {"the look at what it holds", false, "/old", false},
        {"the look at the data folder's place", true, nullptr, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("removal" + std::to_string(n++));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + (c.swapped ? "/old/HI.TAB" : "/data/HI.TAB"), "staged"));
        ASSERT_TRUE(write_file(h.data + "/HI.TAB", "in place"));
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        const Do2Stage stage = stage_record(h);
        g_unseen = c.read_fails ? "" : c.part != nullptr ? h.stage + c.part : h.data;
        const std::string unseen = c.read_fails ? h.stage + "/.do2-import" : g_unseen;
        int (*const plain_look)(const char *, struct stat *) = g_do2_path_look;
        g_do2_path_look = look_failing_at;
        platform_fault_clear();
        if (c.read_fails) platform_fault_arm(PLATFORM_CALL_READ, 1, -1, EIO);
        testing::internal::CaptureStderr();
        do2_stage_remove(&places, &stage);
        do2_stage_remove(&places, &stage);
        const std::string said = testing::internal::GetCapturedStderr();
        platform_fault_clear();
        g_do2_path_look = plain_look;
        EXPECT_EQ(said, "do2: cannot look at " + unseen + ": Input/output error; the staging folder " + h.stage +
                            " is kept for a later look\n");
        EXPECT_TRUE(path_exists(h.stage + "/.do2-import"));
        ASSERT_NE(do2_data_left(), nullptr);
        EXPECT_EQ(std::string(do2_data_left()).rfind("Left over: ", 0), 0u) << do2_data_left();
        EXPECT_NE(std::string(do2_data_left()).find(": Input/output error; check the disk."), std::string::npos) << do2_data_left();
        do2_stage_remove(&places, &stage);
        EXPECT_FALSE(path_exists(h.stage));
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "in place");
    }
}

// An import that holds the lock but cannot leave its word there says so,
// with the lock's path and the cause: whoever waits for the lock meanwhile
// hears the last holder's word.
// The record as a test sets it: another boot's, or a system that tells no
// mount that a later one cannot take.
std::string g_origin_text;
int g_origin_told = 1;
int origin_as_set(const char *, char *text, size_t size) {
    if (g_origin_told == 1) std::snprintf(text, size, "%s", g_origin_text.c_str());
    return g_origin_told;
}

int mkdir_refused(const char *, mode_t) {
    errno = EACCES;
    return -1;
}

// A staging folder that an import left, dead (its staged folder filling,
// the data folder whole in its place), at a start: removed where its record
// says this boot and this mount; set aside whole, by one rename beside it,
// where nothing vouches for its names (no record, one of another boot or
// mount, one that cannot be read, a system that tells no unique mount), so
// that a name in it that a power cut let the disk give to a file of the
// user's (here a second name of the user's JM.REF) never loses that file.
// What is set aside is said, with where it is now and what to do, and holds
// up no import; the next start leaves it. A mark that is no small plain
// file of its text (a swap mark that a cut left leading to a large file) is
// none: the stage reads as dead, not as one whose state cannot be told. A
// stage whose state a look cannot tell is set aside too where the data
// folder stands in its place and the stage holds no earlier folder.
TEST(DataGuardAside, AStageNothingVouchesForIsSetAsideWholeAndSaid) {
    TestPlace place;
    enum Record { kOwn, kNone, kOtherBoot, kUnreadable, kNoUniqueMount };
    struct Case {
        const char *what;
        Record record;
        bool aside;
        bool stale_link = false;  // data/VIS1.EXE a second name of the user's JM.REF
        bool taken = false;       // the set-aside name already stands
        bool large_swap = false;  // .do2-swap a large file
        bool unread = false;      // the look at the stage's "data" fails
        bool unflushed = false;   // the flush of the folder above after the rename fails
        int cause = EIO;          // the failing look's
    } const cases[] = {
        {"a record of this boot and mount", kOwn, false},
        {"no record", kNone, true},
        {"no record, a stale name leading to the user's file", kNone, true, true},
        {"a record of another boot", kOtherBoot, true},
        {"a record that cannot be read", kUnreadable, true},
        {"a system without a unique mount", kNoUniqueMount, true},
        {"no record, its set-aside name taken", kNone, true, false, true},
        {"a swap mark that is a large file, no record", kNone, true, false, false, true},
        {"a swap mark that is a large file, a record", kOwn, false, false, false, true},
        {"a look inside that fails, the data folder in place", kOwn, true, false, false, false, true},
        // A damaged disk's cause says its check once, in what to do.
        {"a look inside that meets a stale file handle, the data folder in place", kOwn, true, false, false, false,
         true, false, ESTALE},
        {"a look inside that meets a damaged file system, the data folder in place", kOwn, true, false, false, false,
         true, false, EUCLEAN},
        // EPERM's number is 1, beside the 0 that says no cause was given.
        {"a look inside that a sandbox refuses, the data folder in place", kOwn, true, false, false, false, true,
         false, EPERM},
        {"no record, the folder above's flush failing", kNone, true, false, false, false, false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("aside" + std::to_string(n++));
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        ASSERT_TRUE(make_dir(h.stage) && chmod(h.stage.c_str(), 0700) == 0);
        if (c.record == kOwn || c.record == kNoUniqueMount) {
            ASSERT_EQ(do2_stage_origin_write(h.stage.c_str()), 0);
        } else if (c.record == kOtherBoot) {
            int (*const plain)(const char *, char *, size_t) = g_do2_stage_origin;
            g_do2_stage_origin = origin_as_set;
            g_origin_text = "Jex Mivane II import staging folder made in boot 00000000-0000-0000-0000-000000000000 "
                            "on mount 1\n";
            EXPECT_EQ(do2_stage_origin_write(h.stage.c_str()), 0);
            g_do2_stage_origin = plain;
        } else if (c.record == kUnreadable) {
            ASSERT_TRUE(make_dir(h.stage + "/.do2-origin"));
        }
        ASSERT_TRUE(write_file(h.stage + "/.do2-import", kMarkerText));
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        if (c.stale_link) {
            ASSERT_EQ(link((h.data + "/JM.REF").c_str(), (h.stage + "/data/VIS1.EXE").c_str()), 0);
        }
        if (c.large_swap) {
            ASSERT_TRUE(write_file(h.stage + "/.do2-swap", std::string(70000, 'u')));
        }
        if (c.taken) {
            ASSERT_TRUE(write_file(h.stage + ".set-aside/MINE.DAT", "the user's"));
        }
        const std::string aside = h.stage + (c.taken ? ".set-aside-2" : ".set-aside");
        const std::map<std::string, std::string> before = tree_snapshot(h.stage);
        std::string said, flushed;
        {
            Seams seams;
            if (c.record == kNoUniqueMount) {
                g_do2_stage_origin = origin_as_set;
                g_origin_told = 0;
            }
            if (c.unread) {
                g_unseen = h.stage + "/data";
                g_unseen_cause = c.cause;
                g_do2_path_look = look_failing_at;
            }
            platform_fault_clear();
            if (c.unflushed) platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, EIO);
            platform_fault_record(1u << PLATFORM_CALL_FLUSH);
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            said = testing::internal::GetCapturedStderr();
            flushed = platform_fault_recorded();
            platform_fault_record(0);
            g_origin_told = 1;
        }
        EXPECT_FALSE(path_exists(h.stage)) << said;
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        EXPECT_EQ(said.find("File too large"), std::string::npos) << said;
        EXPECT_EQ(do2_data_note(), nullptr) << do2_data_note();
        if (!c.aside) {
            EXPECT_NE(said.find("do2: removed " + h.stage + ", a staging folder that an import left\n"),
                      std::string::npos)
                << said;
            EXPECT_FALSE(path_exists(aside));
            continue;
        }
        // Whole, as it was, under the new name, beside the user's own
        // folder of the first name.
        EXPECT_EQ(tree_snapshot(aside), before) << said;
        if (c.taken) {
            EXPECT_EQ(read_file(h.stage + ".set-aside/MINE.DAT"), "the user's");
        }
        const std::string why = c.unread ? "its state could not be told (" + h.stage + "/data cannot be looked at: " +
                                               std::strerror(c.cause) + ")"
                                         : "an import that a restart or a lost disk stopped left it, and such a stop "
                                           "can leave names in it that the disk has since given to other files";
        // Said once: the reminder of the folders set aside that follows at
        // the same start does not name it again.
        EXPECT_EQ(times_in(said, "do2: the staging folder " + h.stage + " is set aside as " + aside + ": " + why +
                                     "; nothing in it was entered; " +
                                     (c.cause == ESTALE || c.cause == EUCLEAN ? kAsideLookDamaged : kAsideLook) +
                                     "\n"),
                  1)
            << said;
        EXPECT_EQ(times_in(said, "do2: " + aside + " is a staging folder that a start set aside"), 0) << said;
        EXPECT_EQ(times_in(said, aside), c.unflushed ? 2 : 1) << said;
        // The status line is the reminder's, which names the first by name
        // (the user's folder of the first set-aside name, where it stands).
        EXPECT_EQ(do2_data_left(), nullptr) << do2_data_left();
        EXPECT_STREQ(do2_data_aside(), c.taken ? "...t-Ab12Cd.set-aside and 1 more by game: check disk, move yours, "
                                                 "delete."
                                               : "game.import-Ab12Cd.set-aside by game: check disk, move yours, delete.");
        // Its new name is flushed before anything else, by a flush of the
        // folder the rename was made in, the one above it (the folder's
        // own flush would leave its new name off the disk): where that
        // fails, said, since a power loss may give it its first name back.
        EXPECT_EQ(g_steps, std::vector<std::string>{"rename " + h.stage + " to " + aside + " after 0 flushes"});
        EXPECT_EQ(flushed, "flush " + h.parent + (c.unflushed ? "" : " (fsync)") + "\n") << said;
        EXPECT_EQ(said.find("do2: the folder above " + aside +
                            " could not be flushed: Input/output error; after a power loss it may stand under its "
                            "first name again, to be set aside again\n") != std::string::npos,
                  c.unflushed)
            << said;
        // The next start takes it for no staging folder.
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string again = testing::internal::GetCapturedStderr();
        EXPECT_EQ(again, "");
        EXPECT_EQ(tree_snapshot(aside), before);
    }
    start_beside_nothing();
}

// How many descriptors this process holds open.
size_t open_descriptors() {
    size_t n = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    return n;
}

// A rename to a set-aside name fails with g_aside_cause; any other goes
// through.
int g_aside_cause = EIO;
int set_aside_failing(const char *from, const char *to) {
    const std::string target = to;
    if (target.find(".set-aside") != std::string::npos) {
        errno = g_aside_cause;
        return -1;
    }
    return std::rename(from, to);
}

// A staging folder that nothing vouches for beside a data folder whose name
// leaves no room for ".set-aside" after the stage's (a real name of 232 to
// 241 bytes: the stage's is 14 more) stays whole, and its line says what
// helps, its move by hand, not a check that cannot mend it.
TEST(DataGuardAside, AStageWhoseSetAsideNameWouldBeTooLongSaysToMoveItOut) {
    TestPlace place;
    for (const size_t length : {232u, 241u}) {
        SCOPED_TRACE(length);
        platform_file_forget_reports();
        const Home h = fresh_home("aside-long" + std::to_string(length));
        const std::string real = h.parent + "/" + std::string(length - 1, 'n') + "Z";
        ASSERT_TRUE(make_dir(real));
        ASSERT_EQ(symlink(real.c_str(), h.data.c_str()), 0);
        ASSERT_TRUE(write_file(real + "/JM.REF", "the user's settings"));
        const std::string stage = real + ".import-Ab12Cd";
        ASSERT_TRUE(make_dir(stage) && chmod(stage.c_str(), 0700) == 0);
        ASSERT_TRUE(write_file(stage + "/.do2-import", kMarkerText));
        ASSERT_TRUE(write_file(stage + "/data/HI.TAB", "staged"));
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(stage + "/data/HI.TAB"), "staged") << said;
        ASSERT_NE(do2_data_left(), nullptr) << said;
        const std::string left = do2_data_left();
        // The line's own words give way to the name, shortened.
        EXPECT_EQ(left.rfind("...n", 0), 0u) << left;
        const std::string end = ".import-Ab12Cd: File name too long; move it out by hand.";
        EXPECT_EQ(left.substr(left.size() - std::min(left.size(), end.size())), end) << left;
        EXPECT_LE(retro_utf8_length(left.c_str()), LAUNCHER_STATUS_COLUMNS) << left;
        EXPECT_NE(said.find("do2: cannot set the staging folder " + stage + " aside: its name leaves no room for "
                            "\".set-aside\" and its number; it is kept as it is, since "),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("; move it out by hand, then " + kAsideLook + "\n"),
                  std::string::npos)
            << said;
    }
    start_beside_nothing();
}

// Staging folders that nothing vouches for and that cannot be set aside
// stay whole where they are, never entered: each said once a run with the
// rename's cause, and the status line says what to do with them.
TEST(DataGuardAside, AStageThatCannotBeSetAsideStaysWholeAndIsSaidOnce) {
    TestPlace place;
    platform_file_forget_reports();
    const Home h = fresh_home("aside-fails");
    ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
    const std::string stages[] = {h.stage, h.data + ".import-Xy34Zw"};
    for (const std::string &stage : stages) {
        ASSERT_TRUE(make_dir(stage) && chmod(stage.c_str(), 0700) == 0);
        ASSERT_TRUE(write_file(stage + "/.do2-import", kMarkerText));
        ASSERT_TRUE(write_file(stage + "/data/HI.TAB", "staged"));
    }
    const std::map<std::string, std::string> before[] = {tree_snapshot(stages[0]), tree_snapshot(stages[1])};
    std::string said, again;
    {
        Seams seams;
        g_do2_folder_rename = set_aside_failing;
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        said = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        again = testing::internal::GetCapturedStderr();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tree_snapshot(stages[i]), before[i]) << stages[i];
        EXPECT_FALSE(path_exists(stages[i] + ".set-aside"));
        const std::string line = "do2: cannot set the staging folder " + stages[i] +
                                 " aside: Input/output error; it is kept as it is, since an import that a restart or "
                                 "a lost disk stopped left it, and such a stop can leave names in it that the disk has "
                                 "since given to other files; " + kAsideLook + "\n";
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(said.find(line), said.rfind(line)) << said;
    }
    EXPECT_EQ(again, "");
    // The last one met, by its own name, whose line gives way to the
    // cause and what to do.
    ASSERT_NE(do2_data_left(), nullptr);
    const std::string left = do2_data_left();
    EXPECT_TRUE(left == "game.import-Ab12Cd: Input/output error; check disk, find your files." ||
                left == "game.import-Xy34Zw: Input/output error; check disk, find your files.")
        << left;
    EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
}

// Locks of the data folder that fail with g_flock_cause.
int g_flock_cause = EIO;
int flock_failing_with(int, int) {
    errno = g_flock_cause;
    return -1;
}

// Every status line of a folder that an import left names it by its own
// name, with its cause and what the user may do whole, within the status
// line, for a cause of every length the host gives and under a long HOME:
// where the whole does not fit, the line's own words give way first, then
// the name, shortened from its start to no fewer than its last six letters
// (mkdtemp's, which tell it from every other); the remedy, only where beside
// the cause it leaves no room even for those. A folder refused for want of
// rights is told to have them given, and none other; a damaged file
// system's cause (a stale handle on a local disk too, by its number) says
// to check it, and nothing else; a set-aside refused for its name's length,
// which no check mends, to move it out.
TEST(DataGuardLeftLine, EveryLeftOverLineKeepsTheFoldersNameItsCauseAndItsRemedy) {
    TestPlace place;
    enum Line { kRemoval, kMounted, kFlush, kAside, kMayBe, kKeptIn, kLockKept, kLockless };
    struct Case {
        const char *what;
        Line line;
        const char *words;   // the line's own words before the name
        const char *remedy;  // for a cause that no rights or check mend
    } const cases[] = {
        {"a removal that fails", kRemoval, "Left over: ", "; remove it by hand"},
        {"a removal that meets a file system mounted inside", kMounted, "Left over: ", "; unmount that first"},
        {"a flush before the removal that fails", kFlush, "Left over: ", "; check the disk"},
        {"a set-aside that fails", kAside, "Left over: ", "; check disk, find your files"},
        // A look that failed says what mends it.
        {"an earlier folder that a look could not tell", kMayBe, "Earlier folder may be in ", "; check the disk"},
        {"an earlier folder that could not be put back", kKeptIn, "Earlier folder kept in ", ""},
        // The cause is the lock's, with the lock's name before it: told by
        // its number all the same.
        {"an earlier folder kept for the lock's look", kLockKept, "Earlier folder kept in ", ""},
        // A start whose lock cannot be had leaves each stage as it is.
        {"a stage a start without its lock leaves", kLockless, "Left over: ", ""},
    };
    const std::string name = "game.import-Ab12Cd";
    const int least = 3 + 6;  // "..." and the six letters
    auto columns = [](const std::string &text) { return retro_utf8_length(text.c_str()); };
    auto ends_with = [](const std::string &text, const std::string &end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home(std::string(200, 'h') + std::to_string(n++));
        ASSERT_EQ(h.stage.substr(h.stage.rfind('/') + 1), name);
        ASSERT_TRUE(write_file(h.data + "/HI.TAB", "in place"));
        if (c.line == kAside) {
            // No record vouches for its names: it is set aside.
            ASSERT_TRUE(make_unvouched_stage(h.stage));
        } else {
            ASSERT_TRUE(make_stage(h));
        }
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        const Do2Stage stage = stage_record(h);
        Do2Kept kept;
        std::vector<int> causes;
        if (c.line == kMounted) {
            causes = {0};  // the line's own
        } else if (c.line == kLockless) {
            causes = {EIO, EROFS, ESTALE, EUCLEAN, EBADMSG};
        } else {
            for (int cause = 1; cause <= 133; ++cause) causes.push_back(cause);
        }
        for (const int cause : causes) {
            // A flush takes these for a folder that needs none: no line.
            if (c.line == kFlush && (cause == EINVAL || cause == EOPNOTSUPP)) continue;
            const std::string why = cause == 0            ? "a file system is mounted in it"
                                    : c.line == kLockKept || c.line == kLockless
                                        ? "game.lock: " + std::string(std::strerror(cause))
                                                          : std::strerror(cause);
            SCOPED_TRACE(why);
            std::string line;
            {
                Seams seams;
                // The folder above taken as not yet flushed, whatever was
                // flushed before.
                do2_data_mend(&places, DO2_MEND_LOOK, "", &kept);
                platform_fault_clear();
                g_unseen = h.stage;
                g_unseen_cause = cause;
                if (c.line == kRemoval) g_do2_removal_look = look_failing_at;
                if (c.line == kMounted) {
                    g_foreign = h.stage + "/data";
                    g_do2_removal_mount = mount_of_foreign;
                }
                if (c.line == kFlush) platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, cause);
                g_aside_cause = cause;
                if (c.line == kAside) g_do2_folder_rename = set_aside_failing;
                char status[160] = "";
                testing::internal::CaptureStderr();
                if (c.line == kMayBe || c.line == kKeptIn || c.line == kLockKept) {
                    kept.kept = 1;
                    kept.staged = 0;
                    kept.error = cause;
                    std::snprintf(kept.root, sizeof kept.root, "%s", h.stage.c_str());
                    std::snprintf(kept.why, sizeof kept.why, "%s", why.c_str());
                    std::snprintf(kept.unread, sizeof kept.unread, "%s",
                                  c.line == kMayBe ? (h.stage + "/.do2-import").c_str() : "");
                    do2_data_say_kept(&places, &kept, 0, status, sizeof status);
                } else if (c.line == kLockless) {
                    g_flock_cause = cause;
                    int (*const locks)(int, int) = g_platform_flock;
                    g_platform_flock = flock_failing_with;
                    do2_data_repair_at_start();
                    g_platform_flock = locks;
                } else {
                    do2_stage_remove(&places, &stage);
                }
                testing::internal::GetCapturedStderr();
                platform_fault_clear();
                g_aside_cause = EIO;
                line = c.line == kMayBe || c.line == kKeptIn || c.line == kLockKept ? status
                       : do2_data_left() != nullptr          ? do2_data_left()
                                                             : "";
            }
            ASSERT_TRUE(path_exists(h.stage + "/.do2-import"));
            // A set-aside refused for want of rights names the folder above,
            // in which the rename is made.
            if (c.line == kAside && (cause == EPERM || cause == EACCES)) {
                EXPECT_EQ(line, "Left over in VedAdoror2: " + why + "; give it its rights.");
                continue;
            }
            // What the line says, as it says it where it has room.
            const bool left_over = c.line != kMayBe && c.line != kKeptIn && c.line != kLockKept;
            // A stale handle on a local disk as a damaged file system's
            // cause.
            const bool damaged = cause == EBADMSG || cause == EUCLEAN || cause == ESTALE;
            std::string remedy = c.remedy;
            if (left_over && damaged) remedy = "";
            if (c.line == kAside && cause == ENAMETOOLONG) remedy = "; move it out by hand";
            if (left_over && (cause == EPERM || cause == EACCES)) remedy = "; give it its rights";
            if (c.line == kMayBe && damaged) remedy = "";
            if (c.line == kMayBe && (cause == EPERM || cause == EACCES)) remedy = "; fix .do2-import";
            // A rename that a mount on it refuses.
            if (c.line == kAside && cause == EBUSY) remedy = "; unmount it first";
            std::string said = damaged ? why + "; check the file system" : why;
            if (damaged && columns(c.words + name + ": " + said + remedy + ".") > LAUNCHER_STATUS_COLUMNS)
                said = "the file system needs a check";
            // An earlier folder's line keeps its subject: the name gives way
            // first, to its least, then the opening to its brief form, then
            // the remedy.
            const std::string brief = "Earlier folder in ";
            auto room_for = [&](const std::string &opening, const std::string &end) {
                return columns(opening) + least + columns(": " + said + end + ".") <= LAUNCHER_STATUS_COLUMNS;
            };
            if (!left_over && !remedy.empty() && !room_for(brief, remedy)) remedy = "";
            if (!left_over && columns(c.words + name + ": " + said + remedy + ".") > LAUNCHER_STATUS_COLUMNS &&
                room_for(brief, remedy)) {
                const std::string after = ": " + said + remedy + ".";
                const std::string opening = room_for(c.words, remedy) ? c.words : brief;
                EXPECT_EQ(columns(line), LAUNCHER_STATUS_COLUMNS) << line;
                EXPECT_TRUE(ends_with(line, after)) << line << "\n" << after;
                ASSERT_EQ(line.rfind(opening + "...", 0), 0u) << line;
                const std::string tail = line.substr(opening.size() + 3, line.size() - after.size() - opening.size() - 3);
                EXPECT_GE(columns(tail), 6) << line;
                EXPECT_TRUE(ends_with(name, tail)) << line;
                continue;
            }
            if (least + columns(": " + said + remedy + ".") > LAUNCHER_STATUS_COLUMNS) remedy = "";
            const std::string after = ": " + said + remedy + ".";
            const std::string whole = c.words + name + after;
            EXPECT_LE(columns(line), LAUNCHER_STATUS_COLUMNS) << line;
            EXPECT_LT(line.size(), 160u) << line;
            // The cause and the remedy whole, at the end.
            EXPECT_TRUE(ends_with(line, after)) << line << "\n" << after;
            if (columns(whole) <= LAUNCHER_STATUS_COLUMNS) {
                EXPECT_EQ(line, whole);
            } else if (columns(name + after) <= LAUNCHER_STATUS_COLUMNS) {
                // The name whole; the line's words before it cut at a
                // word's end, or left out.
                EXPECT_TRUE(ends_with(line, name + after)) << line;
                const std::string head = line.substr(0, line.size() - std::min(line.size(), (name + after).size()));
                EXPECT_TRUE(head.empty() || (head.size() > 4 && ends_with(head, "... ") &&
                                             std::string(c.words).rfind(head.substr(0, head.size() - 4), 0) == 0))
                    << line;
            } else {
                // The name alone before the cause, kept to its last letters.
                const std::string head = line.substr(0, line.size() - std::min(line.size(), after.size()));
                EXPECT_EQ(head.rfind("...", 0), 0u) << line;
                EXPECT_GE(columns(head), least) << line;
                EXPECT_TRUE(head.size() >= 3 && ends_with(name, head.substr(3))) << line;
            }
        }
        // What the damaged causes held up goes with the stage.
        Seams seams;
        testing::internal::CaptureStderr();
        do2_data_mend(&places, DO2_MEND_ALL, nullptr, &kept);
        testing::internal::GetCapturedStderr();
    }
}

// As a user (the start runs as the user nobody, whose home and staging
// folder these are): where the folder above the data folder is root's, a
// staging folder that cannot be set aside or removed (the rename, the
// removal of its own name, or the lock file that a mend needs, refused)
// names that folder in the line, with what works, never "ready"; standard
// error says which staging folder stays. The staging folder stays whole.
TEST(DataGuardLeftLine, AFolderAboveThatRefusesIsNamedWithWhatWorks) {
    TestPlace place;
    ASSERT_TRUE(open_place_to_all(place));
    struct Case {
        const char *what;
        bool lock;      // a lock file there that the user can open
        bool vouched;   // a record of this boot and mount
        const char *said;  // what standard error says of the staging folder
    } const cases[] = {
        {"no lock file there", false, false, "stays as it is: it is looked at only under the lock"},
        {"a stage nothing vouches for", true, false, "cannot set the staging folder"},
        {"a stage its record vouches for", true, true, "refuses it: Permission denied"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Home h = fresh_home("refused-above" + std::to_string(n++));
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        ASSERT_TRUE(make_dir(h.stage) && chmod(h.stage.c_str(), 0700) == 0);
        if (c.vouched) {
            ASSERT_EQ(do2_stage_origin_write(h.stage.c_str()), 0);
        }
        ASSERT_TRUE(write_file(h.stage + "/.do2-import", kMarkerText));
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        if (c.lock) {
            ASSERT_TRUE(write_file(h.data + ".lock", ""));
        }
        if (geteuid() == 0) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 '" + h.home + "'").c_str()), 0);
            ASSERT_EQ(chown(h.parent.c_str(), 0, 0), 0);
            if (c.lock) {
                ASSERT_EQ(chown((h.data + ".lock").c_str(), 0, 0), 0);
                ASSERT_EQ(chmod((h.data + ".lock").c_str(), 0666), 0);
            }
        }
        ASSERT_EQ(chmod(h.parent.c_str(), 0755), 0);
        const BoundedRun b = run_as_nobody([&] {
            do2_data_repair_at_start();
            const char *left = do2_data_left(), *note = do2_data_note();
            return std::string(left != nullptr ? left : "(none)") + "\n" + (note != nullptr ? note : "(none)");
        });
        if (b.text == NOT_NOBODY) GTEST_SKIP() << "the start cannot be run as the user nobody here";
        ASSERT_TRUE(b.finished) << b.stderr_text;
        EXPECT_EQ(b.text, "Left over in VedAdoror2: Permission denied; ask its owner for rights.\n(none)")
            << b.stderr_text;
        EXPECT_EQ(times_in(b.stderr_text, h.stage), 1) << b.stderr_text;
        EXPECT_NE(b.stderr_text.find(c.said), std::string::npos) << b.stderr_text;
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        EXPECT_TRUE(path_is_dir(h.stage)) << b.stderr_text;
        EXPECT_FALSE(path_exists(h.stage + ".set-aside")) << b.stderr_text;
        if (!c.vouched) {
            EXPECT_EQ(read_file(h.stage + "/data/HI.TAB"), "staged");
        }
        chmod(h.parent.c_str(), 0755);
    }
}

// A start that can have no lock (game.lock a folder) leaves every staging
// folder as it is and names each on standard error, once; the status line
// names the first by the byte order of its name, whatever the listing's,
// says how many more stay and what to do with game.lock ("Left over:"
// giving way first where the whole does not fit).
TEST(DataGuardLeftLine, AStartWithoutALockNamesEveryStagingFolderItLeaves) {
    TestPlace place;
    struct Case {
        int stages;
        bool reversed;  // the listing's order
        const char *line;
    } const cases[] = {
        {1, false, "Left over: game.import-Aa0000: game.lock: Is a directory; move it away."},
        {3, false, "game.import-Aa0000 and 2 more: game.lock: Is a directory; move it away."},
        {3, true, "game.import-Aa0000 and 2 more: game.lock: Is a directory; move it away."},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stages) + (c.reversed ? " in reverse" : " in byte order"));
        platform_file_forget_reports();
        Home h = fresh_home("lockless" + std::to_string(n++));
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        ASSERT_TRUE(make_dir(h.data + ".lock"));
        std::vector<std::string> stages;
        for (int k = 0; k < c.stages; ++k) {
            h.stage = h.data + ".import-Aa000" + std::to_string(k);
            ASSERT_TRUE(make_stage(h));
            ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
            stages.push_back(h.stage);
        }
        std::string said;
        {
            Seams seams;
            g_sorted[h.parent] = c.reversed;
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            said = testing::internal::GetCapturedStderr();
        }
        for (const std::string &stage : stages) {
            EXPECT_EQ(times_in(said, "do2: the staging folder " + stage +
                                         " stays as it is: it is looked at only under the lock, and " + h.data +
                                         ".lock cannot be had: Is a directory\n"),
                      1)
                << said;
            EXPECT_EQ(read_file(stage + "/data/HI.TAB"), "staged");
        }
        // Standard error says what to do with it, once.
        EXPECT_EQ(times_in(said, "do2: " + h.data + ".lock cannot serve as the lock (Is a directory): move it away, "
                                 "and the next start takes the lock and mends what an import left\n"),
                  1)
            << said;
        EXPECT_STREQ(do2_data_left(), c.line) << said;
        EXPECT_LE(retro_utf8_length(c.line), LAUNCHER_STATUS_COLUMNS);
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
    }
}

// The lockless line whole: beside a damaged disk's cause of the lock (a
// stale handle on a local disk too, by its number) it says the check, one
// stage or several, as the one rule decides it; beside a data folder of a
// long name (a link to a folder of the user's, game.lock's a folder there)
// it keeps the first's six letters (by the byte order of their names), how
// many more stay and the cause with what to do, the lock's name shortened
// from its start where the whole does not fit.
TEST(DataGuardLeftLine, TheLocklessLineKeepsItsLettersItsCountAndItsCause) {
    TestPlace place;
    struct Case {
        int cause;          // the locks' (0: the lock a folder)
        size_t name;        // the data folder's name's length (0: game)
        int stages;
        const char *end;    // what the line ends with
    } const cases[] = {
        {EUCLEAN, 0, 2, ": the file system needs a check."},
        {EUCLEAN, 0, 3, ": the file system needs a check."},
        {ESTALE, 0, 3, ": the file system needs a check."},
        {ESTALE, 0, 12, ": the file system needs a check."},
        // The name whole at 15 bytes beside the lock's; from 16 the lock's gives way.
        {0, 15, 3, ".lock: Is a directory; move it away."},
        {0, 16, 3, ".lock: Is a directory; move it away."},
        {0, 19, 3, ".lock: Is a directory; move it away."},
        {0, 40, 3, ".lock: Is a directory; move it away."},
        {0, 60, 1, ".lock: Is a directory; move it away."},
        {0, 100, 3, ".lock: Is a directory; move it away."},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cause != 0 ? std::strerror(c.cause) : "game.lock a folder") + ", a name of " +
                     std::to_string(c.name) + ", " + std::to_string(c.stages) + " stages");
        platform_file_forget_reports();
        const Home h = fresh_home("lockless-whole" + std::to_string(n++));
        std::string real = h.data;
        if (c.name > 0) {
            std::string name;
            for (size_t i = 0; i + 1 < c.name; ++i) name += (char)('a' + i % 26);
            real = h.parent + "/u/" + name + "Z";
            ASSERT_TRUE(make_dir(real));
            ASSERT_EQ(symlink(("u/" + name + "Z").c_str(), h.data.c_str()), 0);
            ASSERT_TRUE(make_dir(real + ".lock"));
        }
        ASSERT_TRUE(write_file(real + "/JM.REF", "the user's settings"));
        std::string first;
        for (int k = 0; k < c.stages; ++k) {
            Home at = h;
            const std::string letters = std::string("Ab") + (char)('0' + k / 10) + (char)('0' + k % 10) + "Cd";
            at.stage = real + ".import-" + letters;
            ASSERT_TRUE(make_stage(at));
            ASSERT_TRUE(make_dir(at.stage + "/data"));
            if (k == 0) first = letters;
        }
        std::string said;
        {
            Seams seams;
            g_sorted[real.substr(0, real.rfind('/'))] = true;  // the last by name first
            g_flock_cause = c.cause;
            int (*const locks)(int, int) = g_platform_flock;
            if (c.cause != 0) g_platform_flock = flock_failing_with;
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            said = testing::internal::GetCapturedStderr();
            g_platform_flock = locks;
        }
        const std::string line = do2_data_left() != nullptr ? do2_data_left() : "(none)";
        const std::string count = c.stages > 1 ? " and " + std::to_string(c.stages - 1) + " more" : "";
        EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
        EXPECT_NE(line.find(first + count + ": "), std::string::npos) << line << "\n" << said;
        const std::string end = c.end;
        EXPECT_TRUE(line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
            << line;
        EXPECT_EQ(times_in(said, " stays as it is: "), c.stages) << said;
    }
}

// Where game.lock is what refused the lock (a folder at its name, or the
// file there refusing its own opening), every line of what it kept names
// it and says what to do with it: a start's line of an earlier folder it
// could not put back, an import's refused over it, and the line of what a
// start without the lock leaves; standard error says it once.
TEST(DataGuardLeftLine, ALockFileThatRefusesIsNamedWithWhatToDoWithIt) {
    TestPlace place;
    enum Lock { kFolder, kRefusing };
    enum Line { kKept, kImport, kLockless };
    struct Case {
        Lock lock;
        Line line;
        const char *said;  // the status line, or how it ends
    } const cases[] = {
        // An earlier folder's line keeps its subject: the name gives way
        // first, then the opening, then what to do.
        {kFolder, kKept, "Earlier folder in ...ort-Ab12Cd: game.lock: Is a directory; move it away."},
        {kFolder, kImport, "No lock to mend: game.lock: Is a directory; move it away."},
        {kFolder, kLockless, "Left over: game.import-Ab12Cd: game.lock: Is a directory; move it away."},
        // Where the whole remedy does not fit beside the subject, its short
        // form does.
        {kRefusing, kKept, "Earlier folder in ...rt-Ab12Cd: game.lock: Permission denied; fix rights."},
        {kRefusing, kImport, "No lock to mend: game.lock: Permission denied; give it its rights."},
        {kRefusing, kLockless, "game.import-Ab12Cd: game.lock: Permission denied; give it its rights."},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lock) + " " + std::to_string(c.line));
        platform_file_forget_reports();
        const Home h = fresh_home("lock-refuses" + std::to_string(n++));
        const std::string lock = h.data + ".lock";
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        // A swap stopped between its renames, the place out; or a stage
        // filling beside the data folder.
        ASSERT_TRUE(write_file((c.line == kLockless ? h.data : h.stage + "/old") + "/HI.TAB", "the user's"));
        ASSERT_TRUE(make_dir(h.home + "/nothing"));
        if (c.lock == kFolder) {
            ASSERT_TRUE(make_dir(lock));
        } else {
            ASSERT_TRUE(write_file(lock, ""));
        }
        char game_dir[512] = "previous", message[160] = "";
        auto run = [&] {
            if (c.line == kImport)
                do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message);
            else
                do2_data_repair_at_start();
        };
        const long nth = c.lock == kRefusing ? lock_open_nth(lock, run) : 0;
        ASSERT_TRUE(c.lock == kFolder || nth > 0);
        platform_file_forget_reports();
        if (nth > 0) platform_fault_arm(PLATFORM_CALL_OPEN, nth, 1, EACCES);
        testing::internal::CaptureStderr();
        run();
        const std::string said = testing::internal::GetCapturedStderr();
        platform_fault_clear();
        const std::string line = c.line == kImport ? message
                                 : c.line == kKept ? (do2_data_note() != nullptr ? do2_data_note() : "(none)")
                                                   : (do2_data_left() != nullptr ? do2_data_left() : "(none)");
        const std::string end = c.said;
        EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
        if (c.line == kKept) {
            EXPECT_TRUE(line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
                << line << "\n" << said;
        } else {
            EXPECT_EQ(line, end) << said;
        }
        const std::string what = c.lock == kFolder ? "Is a directory): move it away" : "Permission denied): give it its rights";
        EXPECT_EQ(times_in(said, "do2: " + lock + " cannot serve as the lock (" + what + ", and the next start takes "
                                 "the lock and mends what an import left\n"),
                  1)
            << said;
        EXPECT_EQ(read_file((c.line == kLockless ? h.data : h.stage + "/old") + "/HI.TAB"), "the user's");
    }
}

// A staging folder that is itself a mount point (in a mount namespace of
// the test's own, a bind mount of it on itself) is never entered: what it
// shows is the mounted file system's, and its record, of another mount,
// vouches for nothing. Its setting aside, refused (EBUSY), says to unmount
// it; one that its record vouches for (a system that tells the mount, on
// another one than the folder above's) is not entered either, and says so.
// It stays whole.
TEST(DataGuardLeftLine, AStageThatIsAMountPointIsNotEnteredAndSaysToUnmountIt) {
    TestPlace place;
    const Home h = fresh_home("mounted-on");
    ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
    ASSERT_TRUE(make_stage(h));
    ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
    {
        Seams seams;
        g_foreign = h.stage;
        g_do2_removal_mount = mount_of_foreign;
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        const Do2Stage stage = stage_record(h);
        platform_file_forget_reports();
        testing::internal::CaptureStderr();
        do2_stage_remove(&places, &stage);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(do2_data_left(), nullptr);
        EXPECT_STREQ(do2_data_left(), "game.import-Ab12Cd: a file system is mounted on it; unmount it first.");
        EXPECT_EQ(said, "do2: cannot remove " + h.stage + ", which an import left and which holds nothing the game "
                        "folder needs: a file system is mounted on it; it stays, never entered, until that is "
                        "unmounted\n");
        EXPECT_EQ(read_file(h.stage + "/data/HI.TAB"), "staged");
        EXPECT_TRUE(path_exists(h.stage + "/.do2-import"));
    }
    const BoundedRun b = run_bounded([&] {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no namespace");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("no namespace");
        if (mount(h.stage.c_str(), h.stage.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::string("no namespace");
        Do2DataPlaces places;
        if (do2_data_places(&places) != 0) return std::string("no places");
        const Do2Stage stage = stage_record(h);
        do2_stage_remove(&places, &stage);
        const char *left = do2_data_left();
        return std::string(left != nullptr ? left : "(none)") + "\n" + read_file(h.stage + "/data/HI.TAB");
    });
    if (b.text == "no namespace") GTEST_SKIP() << "no mount namespace can be made here";
    ASSERT_TRUE(b.finished) << b.stderr_text;
    EXPECT_EQ(b.text, "Left over: game.import-Ab12Cd: Device or resource busy; unmount it first.\nstaged")
        << b.stderr_text;
    EXPECT_NE(b.stderr_text.find("do2: cannot set the staging folder " + h.stage + " aside: Device or resource busy"),
              std::string::npos)
        << b.stderr_text;
    EXPECT_EQ(read_file(h.stage + "/data/HI.TAB"), "staged");
}


// Among several folders set aside, the one whose "data", "old" or
// "refused" is the folder at the data folder's place (two names, as a cut
// on a disk left unchecked leaves them) holds every import up wherever it
// comes in the listing: the start's look goes through them all, not only
// up to the first.
TEST(DataGuardAside, ASetAsideFolderNamingThePlaceIsFoundAmongOthers) {
    TestPlace place;
    const char *const names[] = {"game.import-Aa00Aa.set-aside", "game.import-Bb11Bb.set-aside",
                                 "game.import-Cc22Cc.set-aside"};
    const char *const parts[] = {"/data", "/old", "/refused"};
    for (int n = 0; n < 9; ++n) {
        const char *const part = parts[n / 3];
        const int aliased = n % 3;
        SCOPED_TRACE(std::string(names[aliased]) + part);
        platform_file_forget_reports();
        const Home h = fresh_home("aside-among" + std::to_string(n));
        ASSERT_TRUE(write_file(h.data + "/HI.TAB", "the user's scores"));
        for (const char *name : names) ASSERT_TRUE(write_file(h.parent + "/" + name + "/data/HI.TAB", "staged"));
        ASSERT_TRUE(make_dir(h.parent + "/" + names[aliased] + part));
        Seams seams;
        g_aliased = h.parent + "/" + names[aliased] + part;
        g_alias_of = h.data;
        g_do2_path_look = look_aliasing;
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string note = do2_data_note() != nullptr ? do2_data_note() : "";
        EXPECT_NE(note.find("the file system needs a check."), std::string::npos) << note << "\n" << said;
        EXPECT_NE(note.find(std::string(names[aliased]).substr(12, 6)), std::string::npos) << note;
        ASSERT_TRUE(make_dir(h.home + "/nothing"));
        char game_dir[512] = "previous", message[160] = "";
        testing::internal::CaptureStderr();
        EXPECT_EQ(do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message), -1);
        const std::string import_said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, note) << import_said;
        g_aliased.clear();
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "the user's scores");
        for (const char *name : names) EXPECT_EQ(read_file(h.parent + "/" + name + "/data/HI.TAB"), "staged");
    }
}

// The looks as look_aliasing gives them, the one at g_unseen failing with
// g_unseen_cause.
int look_aliasing_failing(const char *path, struct stat *st) {
    if (g_unseen == path) {
        errno = g_unseen_cause;
        return -1;
    }
    return look_aliasing(path, st);
}

// Beside staging folders of several kinds, a start (with the lock, or
// without it: game.lock a folder) says each on standard error once, and
// its status line the stage whose line matters most, whatever the
// listing's order: a part at the place (its check) first, then a damaged
// disk's cause (its check), then a stage to fix by hand, then any other
// kept, then one a start without the lock leaves; with how many more stay.
// An import refused beside them says the same line. A folder set aside
// whose "data" is the folder at the place comes first as well. With the
// lock, a part at the place that the mend's first pass finds makes its walk
// the two-name look alone: the stages it names are said, and no other is
// kept or removed before the check.
TEST(DataGuardMend, TheStatusLineSaysTheStageThatMattersMostWhateverTheListingOrder) {
    TestPlace place;
    // by hand: moved, another folder at the place; two names: its "data" the
    // folder at the place; damaged, unread: moved, the look at its "data"
    // failing with EUCLEAN, EIO; left: swapped, the place taken (dead); an
    // aside: a folder set aside whose "data" is the folder at the place.
    enum Kind { kByHand, kTwoNames, kDamaged, kUnread, kLeft, kAside };
    struct Stage {
        const char *letters;
        Kind kind;
    };
    struct Case {
        const char *what;
        bool lock;
        std::vector<Stage> stages;
        const char *named;  // what the status line names, with how many more
        const char *end;    // how it ends
    } const cases[] = {
        {"two names beside one by hand, without the lock", false,
         {{"Aa00Aa", kByHand}, {"Bb11Bb", kTwoNames}, {"Cc22Cc", kLeft}}, "Bb11Bb and 2 more: ",
         ": the file system needs a check."},
        {"two names beside one by hand, with the lock", true,
         {{"Aa00Aa", kByHand}, {"Bb11Bb", kTwoNames}, {"Cc22Cc", kLeft}}, "Bb11Bb: ",
         ": the file system needs a check."},
        {"a damaged disk's look beside one by hand", false,
         {{"Aa00Aa", kByHand}, {"Bb11Bb", kDamaged}, {"Cc22Cc", kLeft}}, "Bb11Bb and 2 more: ",
         ": the file system needs a check."},
        // The line keeps its subject, the earlier folder, beside the count
        // and the cause; what to do by hand is on standard error.
        {"one by hand beside a look that failed", false,
         {{"Aa00Aa", kUnread}, {"Bb11Bb", kLeft}, {"Cc22Cc", kByHand}}, "Cc22Cc and 2 more: ",
         "Cc22Cc and 2 more: another folder took its place."},
        {"a folder set aside with two names beside one by hand", true,
         {{"Aa00Aa", kByHand}, {"Bb11Bb", kAside}}, "Bb11Bb.set-aside: ",
         ": the file system needs a check."},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string first_line;
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reversed ? ", listed in reverse" : ", listed in byte order"));
            platform_file_forget_reports();
            const Home h = fresh_home("matters" + std::to_string(n++));
            ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
            if (!c.lock) {
                ASSERT_TRUE(make_dir(h.data + ".lock"));
            }
            Seams seams;
            g_sorted[h.parent] = reversed;
            g_do2_path_look = look_aliasing_failing;
            g_alias_of = h.data;
            std::vector<std::pair<std::string, std::string>> lines;  // a stage and what standard error says of it
            for (const Stage &stage : c.stages) {
                Home at = h;
                at.stage = h.data + ".import-" + stage.letters;
                const std::string root = stage.kind == kAside ? at.stage + ".set-aside" : at.stage;
                if (stage.kind == kAside) {
                    ASSERT_TRUE(make_dir(root + "/data"));
                } else {
                    ASSERT_TRUE(make_stage(at));
                    ASSERT_TRUE(make_dir(root + "/data") && make_dir(root + "/old"));
                }
                if (stage.kind == kLeft || stage.kind == kTwoNames) remove_path(root + (stage.kind == kLeft ? "/data" : "/old"));
                if (stage.kind == kTwoNames || stage.kind == kAside) g_aliased = root + "/data";
                if (stage.kind == kDamaged || stage.kind == kUnread) {
                    g_unseen = root + "/data";
                    g_unseen_cause = stage.kind == kDamaged ? EUCLEAN : EIO;
                }
                const char *said = "";
                switch (stage.kind) {
                case kByHand:
                    said = "/old and could not be put back";
                    break;
                case kTwoNames:
                case kAside:
                    said = " is kept: ";
                    break;
                case kDamaged:
                case kUnread:
                    said = "/data: ";
                    break;
                case kLeft:
                    said = c.lock ? "," : " stays as it is";
                    break;
                }
                const std::string before = stage.kind == kTwoNames || stage.kind == kAside ? "the staging folder "
                                           : stage.kind == kByHand                         ? "is kept in "
                                           : stage.kind == kLeft && c.lock                 ? "removed "
                                           : stage.kind == kLeft                           ? "the staging folder "
                                                                                           : "cannot look at ";
                lines.push_back({root, before + root + said});
            }
            const bool names_alone =
                c.lock && std::any_of(c.stages.begin(), c.stages.end(),
                                      [](const Stage &s) { return s.kind == kTwoNames || s.kind == kAside; });
            const std::map<std::string, std::string> before = tree_snapshot(h.parent);
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            const std::string said = testing::internal::GetCapturedStderr();
            const std::string line = do2_data_note() != nullptr ? do2_data_note() : "(none)";
            for (size_t i = 0; i < lines.size(); ++i) {
                const Kind kind = c.stages[i].kind;
                const int times = !names_alone || kind == kTwoNames || kind == kAside ? 1 : 0;
                EXPECT_EQ(times_in(said, lines[i].second), times) << lines[i].second << "\n" << said;
            }
            if (names_alone) {
                std::map<std::string, std::string> after = tree_snapshot(h.parent);
                after.erase("/game.lock");  // made by the start to take it
                EXPECT_EQ(after, before) << said;
            }
            EXPECT_NE(line.find(c.named), std::string::npos) << line << "\n" << said;
            EXPECT_GE(line.size(), std::strlen(c.end)) << line;
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::strlen(c.end))), c.end) << line;
            EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
            // Whatever the listing's order, the same line.
            if (reversed) {
                EXPECT_EQ(line, first_line);
            }
            first_line = line;
            // An import refused beside them says it too, or, without the
            // lock, what to do with game.lock.
            ASSERT_TRUE(make_dir(h.home + "/nothing"));
            char game_dir[512] = "previous", message[160] = "";
            testing::internal::CaptureStderr();
            EXPECT_EQ(do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message), -1);
            const std::string import_said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(message, c.lock ? line : "No lock to mend: game.lock: Is a directory; move it away.")
                << import_said;
            EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        }
    }
}

// Every start says each staging folder set aside that stands beside the
// data folder, not only the start that set it aside: the launcher's start
// on standard error and, where nothing that could not be removed is said,
// in its status line in place of "ready" (the first by name, the same at
// every start, and how many more; not as what this start left, which an
// import's line would take for its own), and a direct start on the data folder on standard error; each folder
// once a run, with what to do before it is removed. A name that is no
// set-aside's (another suffix, a number the set-aside never gives, a name
// too short, a file, a link) is none.
TEST(DataGuardAside, AStagingFolderSetAsideIsSaidAtEveryStartWhileItStands) {
    TestPlace place;
    platform_file_forget_reports();
    const Home h = fresh_home("aside-stands");
    ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
    // The last name the set-aside gives, too.
    const std::string asides[] = {h.stage + ".set-aside", h.data + ".import-Xy34Zw.set-aside-99"};
    for (const std::string &aside : asides) ASSERT_TRUE(write_file(aside + "/data/MINE.DAT", "the user's"));
    for (const char *name : {".import-Ab12Cd.set-aside-1", ".import-Ab12Cd.set-aside-100", ".import-Ab12Cd.set-aside-02",
                             ".import-Ab12Cd.set-asideX", ".import-Ab12.set-aside", ".import-Ab12Cd.old"})
        ASSERT_TRUE(make_dir(h.data + name));
    ASSERT_TRUE(write_file(h.data + ".import-Qr56St.set-aside", "a file"));
    ASSERT_EQ(symlink(asides[0].c_str(), (h.data + ".import-Lk78Mn.set-aside").c_str()), 0);
    const std::string tail = " is a staging folder that a start set aside whole, never entering it; " + kAsideLook + "\n";
    auto start = [&] {
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        return testing::internal::GetCapturedStderr();
    };
    auto status = [&] { return std::string(launcher_status_text(1, h.data.c_str())); };
    // The first by name, shortened from its start to leave room for how
    // many more stand.
    const std::string line = "...t-Ab12Cd.set-aside and 1 more by game: check disk, move yours, delete.";
    // A launcher's start that mends (a dead staging folder of its own beside
    // them, which it removes), then another in the same run, then one in a
    // new run.
    ASSERT_TRUE(make_stage(h));
    for (const bool new_run : {true, false, true}) {
        SCOPED_TRACE(new_run ? "a new run" : "the same run");
        if (new_run) platform_file_forget_reports();
        std::string said = start();
        const std::string removed = "do2: removed " + h.stage + ", a staging folder that an import left\n";
        if (said.rfind(removed, 0) == 0) said = said.substr(removed.size());
        EXPECT_FALSE(path_exists(h.stage));
        for (const std::string &aside : asides) EXPECT_EQ(times_in(said, "do2: " + aside + tail), new_run ? 1 : 0) << said;
        EXPECT_EQ(times_in(said, "do2: "), new_run ? 2 : 0) << said;
        EXPECT_EQ(status(), line);
        EXPECT_EQ(launcher_status_good(1), 0);
        // Nothing was left at this start: an import's line stays its own.
        EXPECT_EQ(do2_data_left(), nullptr) << do2_data_left();
    }
    // A direct start on the data folder, in a run of its own.
    const BoundedRun direct = run_bounded([&] {
        platform_file_forget_reports();
        return std::to_string(do2_data_lock_game(h.data.c_str()));
    });
    EXPECT_EQ(direct.text, "0") << direct.stderr_text;
    for (const std::string &aside : asides) EXPECT_EQ(times_in(direct.stderr_text, "do2: " + aside + tail), 1) << direct.stderr_text;
    EXPECT_EQ(times_in(direct.stderr_text, "do2: "), 2) << direct.stderr_text;
    // What could not be removed is the more pressing line; standard error
    // still names the folders set aside.
    {
        ASSERT_TRUE(make_dir(h.data + ".import-Zz99Yy") && chmod((h.data + ".import-Zz99Yy").c_str(), 0700) == 0);
        ASSERT_TRUE(write_file(h.data + ".import-Zz99Yy/.do2-import", kMarkerText));
        Seams seams;
        g_do2_folder_rename = set_aside_failing;
        platform_file_forget_reports();
        const std::string said = start();
        for (const std::string &aside : asides) EXPECT_EQ(times_in(said, "do2: " + aside + tail), 1) << said;
        EXPECT_EQ(status(), "game.import-Zz99Yy: Input/output error; check disk, find your files.");
        remove_path(h.data + ".import-Zz99Yy");
    }
    // Once they are gone, nothing is said of them.
    for (const std::string &aside : asides) remove_path(aside);
    platform_file_forget_reports();
    EXPECT_EQ(start(), "");
    EXPECT_EQ(status(), "Game files OK - ready for launch.");
    EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
}

// However many folders set aside stand, each start names them or says how
// many more: standard error the first ten by name each once a run, then
// one line with how many more it has not named (those set aside at this
// start are named by their own lines); the status line the first by name,
// the same at the start that set one aside as at the next, with how many
// more. The first's name keeps mkdtemp's six letters and ".set-aside" with
// its number, and the remedy stands whole, beside a data folder of any name
// (a link to a folder of the user's, beside which the stages lie) and
// however many stand: the data folder's name gives way first, then the
// count.
TEST(DataGuardAside, EveryFolderSetAsideIsNamedOrCountedHoweverManyStand) {
    TestPlace place;
    const std::string c1 = "\xc2\x85";  // shown as its bytes' spellings
    auto spelled = [&](std::string path) {
        for (size_t at; (at = path.find(c1)) != std::string::npos;) path.replace(at, c1.size(), "\\xc2\\x85");
        return path;
    };
    const struct {
        int standing;      // set aside before, game.import-N00000.set-aside ...
        const char *line;  // the status line
        int unvouched = 1;  // set aside at the first start, game.import-Zz0000 ...
        std::string real = "game";  // the data folder's real name ("game" links to another)
        const char *suffix = ".set-aside";  // of those set aside before
    } cases[] = {
        {0, "game.import-Zz0000.set-aside by game: check disk, move yours, delete."},
        {2, "...t-N00000.set-aside and 2 more by game: check disk, move yours, delete."},
        {10, "...-N00000.set-aside and 10 more by game: check disk, move yours, delete."},
        {300, "...N00000.set-aside and 300 more by game: check disk, move yours, delete."},
        {0, "...-Zz0000.set-aside and 11 more by game: check disk, move yours, delete.", 12},
        {0, "...Zz0000.set-aside by ...aaaaaaaaaaaaaZ: check disk, move yours, delete.", 1,
         std::string(19, 'a') + "Z"},
        {0, "...Zz0000.set-aside by ...aaaaaaaaaaaaaZ: check disk, move yours, delete.", 1,
         std::string(34, 'a') + "Z"},
        {0, "...Zz0000.set-aside by ...aaaaaaaaaaaaaZ: check disk, move yours, delete.", 1,
         std::string(59, 'a') + "Z"},
        {2, "...aZ.import-N00000.set-aside and 2 more: check disk, move yours, delete.", 1,
         std::string(59, 'a') + "Z"},
        {0, "...mport-Zz0000.set-aside by ...\\xc2\\x85: check disk, move yours, delete.", 1, c1 + c1 + c1},
        {1000, "...import-N00000.set-aside and 1000 more: check disk, move yours, delete."},
        {1000, "...ort-N00000.set-aside-99 and 1000 more: check disk, move yours, delete.", 1, "game",
         ".set-aside-99"},
    };
    const std::string tail = " is a staging folder that a start set aside whole, never entering it; " + kAsideLook + "\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.standing);
        platform_file_forget_reports();
        const Home h = fresh_home("asides" + std::to_string(&c - cases));
        const std::string real = h.parent + "/" + c.real;
        if (c.real != "game") {
            ASSERT_TRUE(make_dir(real));
            ASSERT_EQ(symlink(real.c_str(), h.data.c_str()), 0);
        }
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        std::vector<std::string> asides;
        for (int i = 0; i < c.standing; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, ".import-N%05d%s", i, c.suffix);
            asides.push_back(real + name);
            ASSERT_TRUE(make_dir(asides.back()));
        }
        // Those that nothing vouches for, set aside at the first start:
        // last by name.
        std::vector<std::string> unvouched;
        for (int i = 0; i < c.unvouched; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, ".import-Zz%04d", i);
            unvouched.push_back(real + name);
            ASSERT_TRUE(make_dir(unvouched.back()) && chmod(unvouched.back().c_str(), 0700) == 0);
            ASSERT_TRUE(write_file(unvouched.back() + "/.do2-import", kMarkerText));
            asides.push_back(unvouched.back() + ".set-aside");
        }
        const size_t total = asides.size(), named = std::min<size_t>(total, 10);
        auto set_now = [&](size_t i) { return i >= total - unvouched.size(); };
        auto start = [&] {
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            return testing::internal::GetCapturedStderr();
        };
        for (const int run : {0, 1, 2}) {
            SCOPED_TRACE(run == 0 ? "the start that sets one aside" : run == 1 ? "the same run" : "a new run");
            if (run == 2) platform_file_forget_reports();
            const std::string said = start();
            const bool says = run != 1;
            for (const std::string &stage : unvouched)
                EXPECT_EQ(times_in(said, "do2: the staging folder " + spelled(stage) + " is set aside as "),
                          run == 0 ? 1 : 0)
                    << said;
            int lines = run == 0 ? c.unvouched : 0;
            size_t unnamed = 0;
            for (size_t i = 0; i < total; ++i) {
                // One set aside at this start is said there by the
                // set-aside's own line, and is not counted among the more.
                const bool own = run == 0 && set_now(i);
                const bool reminded = says && i < named && !own;
                EXPECT_EQ(times_in(said, "do2: " + spelled(asides[i]) + tail), reminded ? 1 : 0) << asides[i];
                lines += reminded ? 1 : 0;
                unnamed += i >= named && !own ? 1 : 0;
            }
            // One folder is said as one.
            const bool one = unnamed == 1;
            const std::string more = "do2: " + std::to_string(unnamed) + " more staging " +
                                     (one ? "folder" : "folders") + " that a start set aside whole " +
                                     (one ? "stands" : "stand") + " beside " + spelled(real) + ", never entered; " +
                                     (one ? "" : "for each, ") + kAsideLook + "\n";
            EXPECT_EQ(times_in(said, more), says && unnamed > 0 ? 1 : 0) << said;
            EXPECT_EQ(times_in(said, "do2: "), lines + (says && unnamed > 0 ? 1 : 0)) << said;
            const std::string line = launcher_status_text(1, h.data.c_str());
            EXPECT_EQ(line, c.line);
            EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
            // The first's letters and its suffix, and the remedy, whole.
            const std::string first = asides.front().substr(asides.front().rfind(".import-") + 8);
            EXPECT_NE(line.find(first.substr(0, 6) + (c.standing > 0 ? c.suffix : ".set-aside")), std::string::npos)
                << line;
            EXPECT_EQ(line.rfind(": check disk, move yours, delete."), line.size() - 33) << line;
            EXPECT_EQ(launcher_status_good(1), 0);
        }
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        // Once they are gone, a start says nothing of them.
        for (const std::string &aside : asides) remove_path(aside);
        platform_file_forget_reports();
        EXPECT_EQ(start(), "");
        EXPECT_EQ(do2_data_aside(), nullptr) << do2_data_aside();
    }
}

// An empty folder of a staging folder's name in mkdtemp's mode is removed
// only where its import's own names vouch for it: one this process made,
// or one holding the record of this boot and mount. Any other is set aside
// whole, never removed: after a cut the stage's name can lead to an inode
// that the disk has given since to an empty folder the user made in that
// mode (~/.ssh, ~/.private). In any other mode, even one a bit away from
// mkdtemp's, it is left as it is.
TEST(DataGuardAside, AnEmptyFolderOfAStagesNameIsRemovedOnlyWhereItsOwnNamesVouchForIt) {
    TestPlace place;
    enum Made { kByAnother, kWithRecord, kByThisProcess };
    const struct {
        mode_t mode;
        Made made;
    } cases[] = {{0700, kByAnother}, {0700, kWithRecord}, {0700, kByThisProcess}, {0701, kByAnother},
                 {0710, kByAnother}, {0600, kByAnother},  {0755, kByAnother},     {01700, kByAnother}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.made == kWithRecord      ? ", with its record"
                                               : c.made == kByThisProcess ? ", made by this process"
                                                                          : ""));
        platform_file_forget_reports();
        const Home h = fresh_home("empty-" + std::to_string(n++));
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        std::string root = h.stage;
        if (c.made == kByThisProcess) {
            // Made without a record (as where the system tells no mount),
            // then emptied, as a stop right after its making leaves it.
            Do2DataPlaces places;
            ASSERT_EQ(do2_data_places(&places), 0);
            int (*const plain)(const char *, char *, size_t) = g_do2_stage_origin;
            g_do2_stage_origin = origin_as_set;
            g_origin_told = 0;
            Do2Stage stage;
            Do2FileError error;
            const int made = do2_stage_make(&places, &stage, &error);
            g_do2_stage_origin = plain;
            g_origin_told = 1;
            ASSERT_EQ(made, 0) << error.cause;
            root = stage.root;
            ASSERT_EQ(rmdir(stage.data), 0);
            ASSERT_EQ(unlink((root + "/.do2-import").c_str()), 0);
        } else {
            ASSERT_TRUE(make_dir(root));
            if (c.made == kWithRecord) {
                ASSERT_EQ(do2_stage_origin_write(root.c_str()), 0);
            }
        }
        ASSERT_EQ(chmod(root.c_str(), c.mode), 0);
        std::string said;
        {
            Seams seams;
            if (c.made == kByThisProcess) {
                g_do2_stage_origin = origin_as_set;
                g_origin_told = 0;
            }
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            said = testing::internal::GetCapturedStderr();
            g_origin_told = 1;
        }
        const bool removed = c.mode == 0700 && c.made != kByAnother;
        const bool aside = c.mode == 0700 && c.made == kByAnother;
        EXPECT_EQ(path_exists(root), !removed && !aside) << said;
        EXPECT_EQ(path_exists(root + ".set-aside"), aside) << said;
        EXPECT_EQ(said.find("do2: removed " + root + ", a staging folder that an import left\n") != std::string::npos,
                  removed)
            << said;
        if (aside) {
            EXPECT_EQ(tree_snapshot(root + ".set-aside"), (std::map<std::string, std::string>{})) << said;
            EXPECT_NE(said.find("do2: the staging folder " + root + " is set aside as " + root + ".set-aside: "),
                      std::string::npos)
                << said;
            EXPECT_STREQ(do2_data_aside(), "game.import-Ab12Cd.set-aside by game: check disk, move yours, delete.");
        }
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
        chmod(root.c_str(), 0700);
    }
}

// A look at a staging folder that fails after an earlier look at the same
// path passed keeps the stage, and its line names the path that failed:
// the two-name look's part (not the data folder it is compared with), the
// put-back's "data" (not "old"). A dead stage that nothing vouches for,
// whose removal's two-name look fails, is kept for a later look, never set
// aside unlooked.
TEST(DataGuardMend, ALookThatFailsLaterKeepsTheStageAndNamesItsPath) {
    TestPlace place;
    enum Shape { kFilling, kUnvouched, kMoved };
    const struct {
        const char *what;
        Shape shape;
        // The look at the stage's "data" that fails first: the start's first
        // look whether any stage stands, the mend's first pass (its state
        // and, where a folder stands at the place, the two-name look), then
        // the mend's looks in the judge's order (its state, the two-name
        // look, the place's, the put-back's; the removal's own state and
        // two-name look).
        long from;
    } cases[] = {
        {"the two-name look at a dead stage's data", kFilling, 5},
        {"the removal's two-name look at the data of a dead stage nothing vouches for", kUnvouched, 7},
        {"the put-back's look at a moved stage's data", kMoved, 4},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("later-look" + std::to_string(n++));
        if (c.shape == kUnvouched) {
            ASSERT_TRUE(make_unvouched_stage(h.stage));
        } else {
            ASSERT_TRUE(make_stage(h));
        }
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        if (c.shape == kMoved) {
            ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "earlier"));
        } else {
            ASSERT_TRUE(write_file(h.data + "/HI.TAB", "the user's"));
        }
        const std::map<std::string, std::string> before = tree_snapshot(h.stage), place_before = tree_snapshot(h.data);
        std::string said, note;
        {
            Seams seams;
            g_unseen = h.stage + "/data";
            g_unseen_from = c.from;
            g_do2_path_look = look_failing_from;
            said = start_saying(&note);
            EXPECT_GE(g_unseen_looks, c.from) << said;
        }
        EXPECT_EQ(tree_snapshot(h.stage), before) << said;
        EXPECT_EQ(tree_snapshot(h.data), place_before) << said;
        const std::string data = h.stage + "/data";
        if (c.shape == kMoved) {
            EXPECT_EQ(note.rfind("Earlier folder may be in ", 0), 0u) << note << "\n" << said;
            EXPECT_NE(note.find("Ab12Cd: Input/output error"), std::string::npos) << note << "\n" << said;
            EXPECT_EQ(times_in(said, "do2: cannot look at " + data + ": Input/output error; the staging folder " +
                                         h.stage + " may hold the earlier folder of " + h.data +
                                         ", and is kept as it is\n"),
                      1)
                << said;
        } else {
            EXPECT_EQ(note, "") << said;
            EXPECT_EQ(times_in(said, "do2: cannot look at " + data + ": Input/output error; the staging folder " +
                                         h.stage + " is kept for a later look\n"),
                      1)
                << said;
        }
        EXPECT_EQ(said.find("set aside"), std::string::npos) << said;
    }
    start_beside_nothing();
}

// The listing of g_arming's folder, whose g_arming_opening-th opening arms
// the call g_arming_kind to fail once, at its g_arming_at-th making from
// then (the next unless set), with g_arming_cause. The fourth is the mend's
// walk at a start that holds the lock: after the start's first look whether
// any stage stands, and the mend's first pass of the two-name look over the
// staging folders and those set aside.
std::string g_arming;
int g_arming_kind, g_arming_cause, g_arming_openings, g_arming_opening = 4;
long g_arming_at = 1;
DIR *open_arming(const char *path) {
    if (g_arming == path && ++g_arming_openings == g_arming_opening)
        platform_fault_arm(g_arming_kind, g_arming_at, 1, g_arming_cause);
    return opendir(path);
}

// A staging folder of this system's own (mkdtemp's mode, this user's,
// its record vouching for it) whose marker, a file of the marker's size,
// cannot be opened or read at the start's mend: where the data folder
// stands whole at its place and the stage holds neither an earlier folder
// nor a refused one, it keeps nothing out of it and is set aside whole (a
// rename reads nothing), said with the read's path and cause, and the next
// import goes on; where the place is out, or the stage holds "old" or
// "refused" (the folder at the place may be an undone import's refused
// one), the stage may hold the earlier folder, and is kept as it is, its
// line saying where the earlier folder may be and why. A marker gone
// between its look and its open is none: the folder is no staging folder
// of this system's, and is left as it is, without a word.
TEST(DataGuardAside, AStageWhoseMarkerCannotBeReadIsSetAsideWhereTheDataFolderStandsWhole) {
    TestPlace place;
    enum End { kAside, kKept, kLeft, kCheck };
    enum Holds { kOld, kRefused, kNeither };
    const struct {
        const char *what;
        int kind, cause;
        bool place_whole;
        End end;
        Holds holds = kOld;
    } cases[] = {
        {"the marker's read failing, the data folder whole", PLATFORM_CALL_READ, EIO, true, kKept},
        {"the marker's open failing, the data folder whole", PLATFORM_CALL_OPEN, EACCES, true, kKept},
        {"the marker's read failing, the data folder whole, a refused folder in the stage", PLATFORM_CALL_READ, EIO,
         true, kKept, kRefused},
        {"the marker's read failing, the data folder whole, nothing of the user's in the stage", PLATFORM_CALL_READ,
         EIO, true, kAside, kNeither},
        {"the marker's open failing, the data folder whole, nothing of the user's in the stage", PLATFORM_CALL_OPEN,
         EACCES, true, kAside, kNeither},
        {"the marker's read failing, the place out", PLATFORM_CALL_READ, EIO, false, kKept},
        {"the marker's open failing, the place out", PLATFORM_CALL_OPEN, EACCES, false, kKept},
        {"the marker gone at its open, the data folder whole", PLATFORM_CALL_OPEN, ENOENT, true, kLeft},
        // The two-name look comes first: the stage's "data" is the folder
        // at the place, kept until a check, never set aside.
        {"the marker's read failing, its data the folder at the place", PLATFORM_CALL_READ, EIO, true, kCheck,
         kNeither},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("unread-marker" + std::to_string(n++));
        if (c.place_whole) {
            ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        }
        ASSERT_TRUE(make_stage(h));
        if (c.holds != kNeither) {
            ASSERT_TRUE(write_file(h.stage + (c.holds == kOld ? "/old/JM.REF" : "/refused/JM.REF"),
                                   "the earlier settings"));
        }
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        const std::map<std::string, std::string> before = tree_snapshot(h.stage);
        std::string said, note;
        {
            Seams seams;
            g_arming = h.parent;
            g_arming_kind = c.kind;
            g_arming_cause = c.cause;
            g_arming_openings = 0;
            g_platform_folder_open = open_arming;
            if (c.end == kCheck) {
                g_aliased = h.stage + "/data";
                g_alias_of = h.data;
                g_do2_path_look = look_aliasing;
            }
            said = start_saying(&note);
        }
        g_arming.clear();
        const std::string marker = h.stage + "/.do2-import", cause = std::strerror(c.cause);
        EXPECT_EQ(path_exists(h.stage), c.end != kAside) << said;
        EXPECT_EQ(tree_snapshot(c.end == kAside ? h.stage + ".set-aside" : h.stage), before) << said;
        if (c.end == kCheck) {
            EXPECT_EQ(note, "Earlier folder kept in game.import-Ab12Cd: the file system needs a check.") << said;
            EXPECT_EQ(times_in(said, "do2: the staging folder " + h.stage + " is kept: " + h.stage +
                                         "/data names the data folder itself"),
                      1)
                << said;
            EXPECT_EQ(do2_data_aside(), nullptr) << do2_data_aside();
            continue;
        }
        if (c.end == kLeft) {
            EXPECT_EQ(note, "") << said;
            EXPECT_EQ(said, "");
            continue;
        }
        if (c.end == kKept) {
            // What mends the look, the subject kept and the name shortened
            // from its start for it.
            EXPECT_EQ(note, c.cause == EIO ? "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk."
                                           : "Earlier folder may be in ...t-Ab12Cd: Permission denied; fix .do2-import.")
                << said;
            EXPECT_NE(said.find("do2: cannot look at " + marker + ": " + cause + "; the staging folder " + h.stage +
                                " may hold the earlier folder of " + h.data + ", and is kept as it is\n"),
                      std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(note, "") << said;
        EXPECT_NE(said.find("do2: the staging folder " + h.stage + " is set aside as " + h.stage +
                            ".set-aside: its state could not be told (" + marker + " cannot be looked at: " + cause +
                            "); nothing in it was entered; "),
                  std::string::npos)
            << said;
        EXPECT_STREQ(do2_data_aside(), "game.import-Ab12Cd.set-aside by game: check disk, move yours, delete.");
        // The next import looks at its source.
        ASSERT_TRUE(make_dir(h.home + "/nothing"));
        char game_dir[512] = "previous", message[160];
        testing::internal::CaptureStderr();
        EXPECT_EQ(do2_import((h.home + "/nothing").c_str(), game_dir, message, sizeof message), -1);
        const std::string imported = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(message, "No game there: select its installer set (1.ZZZ ...) or installed folder.") << imported;
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
    }
    start_beside_nothing();
}

// The listing of one folder (g_broken_listing) failing with
// g_broken_cause: on opening, or, with g_broken_after entries read,
// partway.
std::string g_broken_listing;
int g_broken_cause = EUCLEAN;
long g_broken_after = -1;  // -1: the opening fails
DIR *g_broken_dir;
long g_broken_read;
DIR *open_broken(const char *path) {
    if (g_broken_listing == path && g_broken_after < 0) {
        errno = g_broken_cause;
        return nullptr;
    }
    DIR *dir = opendir(path);
    if (g_broken_listing == path) {
        g_broken_dir = dir;
        g_broken_read = 0;
    } else if (dir == g_broken_dir) {
        g_broken_dir = nullptr;
    }
    return dir;
}
struct dirent *next_broken(DIR *dir) {
    if (dir == g_broken_dir && g_broken_read++ == g_broken_after) {
        errno = g_broken_cause;
        return nullptr;
    }
    return readdir(dir);
}

// A listing of the folder beside the data folder that fails, on opening or
// partway, is said with its own cause (a damaged disk's, a stale handle on
// a local disk too, with its check), never with another call's, and keeps
// the look from saying "none there".
TEST(DataGuardAside, AListingBesideThatFailsIsSaidWithItsOwnCause) {
    TestPlace place;
    for (const int cause : {EUCLEAN, ESTALE})
    for (const long after : {-1L, 0L, 1L}) {
        SCOPED_TRACE(std::string(std::strerror(cause)) + " after " + std::to_string(after));
        platform_file_forget_reports();
        const Home h = fresh_home("unlisted" + std::to_string(cause) + "-" + std::to_string(after + 1));
        ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        ASSERT_TRUE(make_dir(h.parent + "/MINE"));
        std::string said, note;
        {
            Seams seams;
            g_broken_listing = h.parent;
            g_broken_cause = cause;
            g_broken_after = after;
            g_broken_dir = nullptr;
            g_platform_folder_open = open_broken;
            g_platform_folder_next = next_broken;
            said = start_saying(&note);
        }
        g_broken_listing.clear();
        g_broken_cause = EUCLEAN;
        EXPECT_NE(said.find("do2: cannot list " + h.parent + ": " + std::strerror(cause) + "; check the file system"),
                  std::string::npos)
            << said;
        EXPECT_EQ(note.rfind("Cannot list ", 0), 0u) << note;
        const std::string end = ": the file system needs a check.";
        EXPECT_TRUE(note.size() > end.size() && note.compare(note.size() - end.size(), end.size(), end) == 0) << note;
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
    }
}

// A look at the folders set aside that fails never ends in "ready" without a
// word: a listing of the folder beside the data folder that fails at any of
// its calls (the mend's or the reminder's, on opening or partway) is said
// on standard error with its cause, and so is the status line; a look at
// one folder set aside that fails is said likewise, naming it, and the
// others are still named.
TEST(DataGuardAside, ALookAtTheFoldersSetAsideThatFailsIsSaidWithItsCause) {
    TestPlace place;
    const std::string names[] = {"game.import-Ab12Cd.set-aside", "game.import-Ef34Gh.set-aside",
                                 "game.import-Ij56Kl.set-aside"};
    auto make = [&](const std::string &home) {
        const Home h = fresh_home(home);
        EXPECT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
        for (const std::string &name : names) EXPECT_TRUE(make_dir(h.parent + "/" + name));
        return h;
    };
    auto start = [&] {
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        return testing::internal::GetCapturedStderr();
    };
    // The listing calls of a start that meets no failure.
    platform_file_forget_reports();
    make("listed");
    platform_fault_clear();
    start();
    const long listings = platform_fault_count(PLATFORM_CALL_LISTING);
    ASSERT_GT(listings, 4);
    for (long nth = 1; nth <= listings; ++nth) {
        SCOPED_TRACE("the listing failing from call " + std::to_string(nth));
        platform_file_forget_reports();
        const Home h = make("unlisted" + std::to_string(nth));
        platform_fault_arm(PLATFORM_CALL_LISTING, nth, -1, EIO);
        const std::string said = start();
        platform_fault_clear();
        EXPECT_NE(said.find("do2: cannot list " + h.parent + ": Input/output error; "), std::string::npos) << said;
        const std::string line = launcher_status_text(1, h.data.c_str());
        EXPECT_EQ(line.rfind("Cannot list ", 0), 0u) << line;
        const std::string end = "VedAdoror2: Input/output error; check the disk.";
        EXPECT_TRUE(line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) << line;
        EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
        EXPECT_EQ(times_in(said, "do2: to go on, check the disk, whose listing of " + h.parent +
                                     " failed; the next start then lists it again\n"),
                  1)
            << said;
        EXPECT_EQ(launcher_status_good(1), 0);
        for (const std::string &name : names) EXPECT_TRUE(path_exists(h.parent + "/" + name)) << name;
        EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
    }
    // Each look with a cause of its own: EPERM's number is 1, next to the
    // 0 that says no cause was given; a damaged disk's (a stale handle on a
    // local disk's too) with its check.
    const struct {
        int error;
        const char *line;  // the status line's end
    } causes[] = {
        {EIO, ": Input/output error."},
        {EPERM, ": Operation not permitted."},
        {EACCES, ": Permission denied."},
        {ESTALE, ": the file system needs a check."},
        {EUCLEAN, ": the file system needs a check."},
    };
    for (size_t k = 0; k < sizeof causes / sizeof causes[0]; ++k) {
        const std::string &unseen = names[k % 3];
        const bool damaged = causes[k].error == ESTALE || causes[k].error == EUCLEAN;
        // The cause's words, the check said once, in what to do.
        const std::string cause = std::strerror(causes[k].error);
        SCOPED_TRACE("the look at " + unseen + " failing: " + cause);
        platform_file_forget_reports();
        const Home h = make("unseen-" + std::to_string(k));
        std::string said;
        {
            Seams seams;
            g_unseen = h.parent + "/" + unseen;
            g_unseen_cause = causes[k].error;
            g_do2_path_look = look_failing_at;
            said = start();
        }
        EXPECT_EQ(times_in(said, "do2: cannot look at " + h.parent + "/" + unseen +
                                     ", named as a staging folder that a start set aside: " + cause +
                                     "; it is left as it is; " + (damaged ? kAsideLookDamaged : kAsideLook) + "\n"),
                  1)
            << said;
        for (const std::string &name : names)
            EXPECT_EQ(times_in(said, "do2: " + h.parent + "/" + name + " is a staging folder that a start set aside"),
                      name == unseen ? 0 : 1)
                << said;
        const std::string line = launcher_status_text(1, h.data.c_str());
        EXPECT_EQ(line.rfind("Cannot look at ", 0), 0u) << line;
        EXPECT_NE(line.find(unseen.substr(std::strlen("game.import-"))), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::strlen(causes[k].line))), causes[k].line)
            << line;
        EXPECT_LE(retro_utf8_length(line.c_str()), LAUNCHER_STATUS_COLUMNS) << line;
        if (!damaged) {
            EXPECT_EQ(line, "Cannot look at " + unseen + causes[k].line);
        }
        EXPECT_EQ(launcher_status_good(1), 0);
    }
    start_beside_nothing();
}

// The boot id is a UUID and its line's end, as the kernel gives it; any
// other text tells no boot, and the folder is made without a record (every
// other process then sets it aside, never guessing), said once a run as a
// boot id that cannot be read is.
TEST(DataGuardStage, TheBootIdIsTakenOnlyInItsOwnForm) {
    TestPlace place;
    const Home h = fresh_home("stage-boot");
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    const char *const plain = g_do2_boot_id_path;
    const std::string uuid = "0123abcd-4567-89ef-ABCD-0123456789ab";
    const struct {
        const char *what;
        std::string text;
        bool recorded;
    } cases[] = {
        {"a UUID and its line's end", uuid + "\n", true},
        {"a UUID without a line's end", uuid, true},
        {"a UUID a character short", uuid.substr(1) + "\n", false},
        {"a UUID with more after it", uuid + "0\n", false},
        {"a UUID and a second line", uuid + "\nx", false},
        {"a dash out of its place", "0123abc-d4567-89ef-ABCD-0123456789ab\n", false},
        {"a character that is no digit", "0123abcg-4567-89ef-ABCD-0123456789ab\n", false},
        {"nothing", "", false},
    };
    const std::string file = h.home + "/boot_id";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_file(file, c.text));
        g_do2_boot_id_path = file.c_str();
        platform_file_forget_reports();
        Do2Stage stage, again;
        Do2FileError error;
        testing::internal::CaptureStderr();
        const int made = do2_stage_make(&places, &stage, &error);
        const int made_again = do2_stage_make(&places, &again, &error);
        const std::string said = testing::internal::GetCapturedStderr();
        g_do2_boot_id_path = plain;
        ASSERT_EQ(made, 0) << error.cause;
        ASSERT_EQ(made_again, 0) << error.cause;
        remove_path(again.root);
        EXPECT_EQ(said, c.recorded ? "" : "do2: cannot tell this boot from " + file + ": it holds no boot id; an "
                                          "import's staging folder is made without a record of where it was made, "
                                          "and one that an import leaves is set aside, never removed\n");
        const std::string record = read_file(std::string(stage.root) + "/.do2-origin");
        if (c.recorded) {
            EXPECT_EQ(record.rfind("Jex Mivane II import staging folder made in boot " + uuid + " on mount ", 0), 0u)
                << record;
        } else {
            EXPECT_FALSE(path_exists(std::string(stage.root) + "/.do2-origin")) << record;
        }
        remove_path(stage.root);
    }
}

// Where the system tells no mount that a later one cannot take, no record
// is written, and the staging folders this process made (more than one)
// are its own by its memory alone: a start in it removes them; one that
// another process made is set aside.
TEST(DataGuardStage, EveryStagingFolderThisProcessMadeIsItsOwnWithoutARecord) {
    TestPlace place;
    const Home h = fresh_home("stage-memory");
    ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    int (*const plain)(const char *, char *, size_t) = g_do2_stage_origin;
    g_do2_stage_origin = origin_as_set;
    g_origin_told = 0;
    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        Do2Stage stage;
        Do2FileError error;
        ASSERT_EQ(do2_stage_make(&places, &stage, &error), 0) << error.cause;
        EXPECT_FALSE(path_exists(std::string(stage.root) + "/.do2-origin"));
        made.push_back(stage.root);
    }
    ASSERT_TRUE(make_stage(h));  // the other process's, its record now unread
    platform_file_forget_reports();
    testing::internal::CaptureStderr();
    do2_data_repair_at_start();
    const std::string said = testing::internal::GetCapturedStderr();
    g_do2_stage_origin = plain;
    g_origin_told = 1;
    for (const std::string &root : made) {
        EXPECT_FALSE(path_exists(root)) << said;
        EXPECT_FALSE(path_exists(root + ".set-aside")) << said;
    }
    EXPECT_TRUE(path_exists(h.stage + ".set-aside/.do2-import")) << said;
    EXPECT_EQ(read_file(h.data + "/JM.REF"), "the user's settings");
}

// A staging folder whose staged folder cannot be made after its marker is
// a folder that could not be made, not a disk that could not be flushed;
// the removal of what was made, failing too, is said with its own cause.
TEST(DataGuardStage, AStagedFolderThatCannotBeMadeIsSaidAsThat) {
    TestPlace place;
    const Home h = fresh_home("stage-make");
    ASSERT_TRUE(write_file(h.data + "/JM.REF", "the user's settings"));
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    for (const bool cleanup_fails : {false, true}) {
        SCOPED_TRACE(cleanup_fails ? "its removal failing too" : "removed again");
        platform_file_forget_reports();
        Seams seams;
        int (*const plain)(const char *, mode_t) = g_do2_stage_folder_make;
        g_do2_stage_folder_make = mkdir_refused;
        // Every look of the removal at what the making left fails.
        if (cleanup_fails) {
            g_unseen_prefix = h.data + ".import-";
            g_do2_removal_look = look_failing_below;
        }
        Do2Stage stage;
        Do2FileError error;
        testing::internal::CaptureStderr();
        EXPECT_EQ(do2_stage_make(&places, &stage, &error), -1);
        const std::string said = testing::internal::GetCapturedStderr();
        g_do2_stage_folder_make = plain;
        g_unseen_prefix.clear();
        EXPECT_EQ(error.writing, DO2_FILE_MADE);
        EXPECT_STREQ(error.cause, "Permission denied");
        EXPECT_EQ(std::string(error.path).rfind(h.data + ".import-", 0), 0u) << error.path;
        EXPECT_EQ(path_exists(error.path), cleanup_fails) << said;
        if (cleanup_fails) {
            EXPECT_NE(said.find("do2: cannot remove " + std::string(error.path) +
                                ", which an import left and which holds nothing the game folder needs: "
                                "Input/output error\n"),
                      std::string::npos)
                << said;
            remove_path(error.path);
        }
    }
}

// The record a staging folder holds of where it was made: this boot's id,
// as the kernel gives it, and the unique id of the mount the folder is on,
// in one line. A boot or a mount that cannot be told is no record, never a
// making that fails: a boot id that cannot be opened or read (masked by a
// device bound over it, as sandboxes and container runtimes mask files of
// /proc, a FIFO, a folder, a file too large, a read or an open failing),
// or a look at the mount that a sandbox refuses, makes the folder without
// a record, said once a run with what could not be read and its cause; a
// folder this process made so is its own by its memory, and its removal
// goes on. A system that gives no boot id (none there) makes the folder
// without a record, and without a word. A record whose write fails is a
// making that fails, with the write's cause.
TEST(DataGuardStage, TheRecordNamesThisBootAndTheFoldersMount) {
    TestPlace place;
    const Home h = fresh_home("stage-record");
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    const std::string boot = read_file("/proc/sys/kernel/random/boot_id");
    if (boot.size() < 32) GTEST_SKIP() << "no boot id here";
    const size_t descriptors = open_descriptors();
    Do2Stage stage;
    Do2FileError error;
    ASSERT_EQ(do2_stage_make(&places, &stage, &error), 0) << error.cause;
    // The boot id's file, and the record's, are closed again.
    EXPECT_EQ(open_descriptors(), descriptors);
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif
    struct statx stx;
    ASSERT_EQ(statx(AT_FDCWD, stage.root, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID_UNIQUE, &stx), 0);
    if ((stx.stx_mask & STATX_MNT_ID_UNIQUE) == 0) {
        EXPECT_FALSE(path_exists(std::string(stage.root) + "/.do2-origin"));
        GTEST_SKIP() << "no unique mount id here";
    }
    EXPECT_EQ(read_file(std::string(stage.root) + "/.do2-origin"),
              "Jex Mivane II import staging folder made in boot " + boot.substr(0, boot.find('\n')) + " on mount " +
                  std::to_string(stx.stx_mnt_id) + "\n");
    remove_path(stage.root);
    // The boot id's stand-ins.
    const std::string folder = h.home + "/boot-folder", fifo = h.home + "/boot-fifo", large = h.home + "/boot-large";
    ASSERT_TRUE(make_dir(folder));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(write_file(large, "0123abcd-4567-89ef-ABCD-0123456789ab\n" + std::string(70000, '0')));
    const char *const plain = g_do2_boot_id_path;
    const std::string kernel = plain;
    const struct {
        const char *what;
        int kind;  // the call that fails (-1 none)
        long nth;
        int cause;
        std::string boot;  // the boot id's file in place of the kernel's ("" the kernel's)
        bool made;
        std::string said;  // what could not be told, and why ("" nothing said)
    } cases[] = {
        {"the boot id's read failing", PLATFORM_CALL_READ, 1, EIO, "", true,
         "this boot from " + kernel + ": Input/output error"},
        {"the boot id's open failing", PLATFORM_CALL_OPEN, 1, EACCES, "", true,
         "this boot from " + kernel + ": Permission denied"},
        {"a device bound over the boot id", -1, 0, 0, "/dev/null", true, "this boot from /dev/null: not a regular file"},
        {"a FIFO at the boot id", -1, 0, 0, fifo, true, "this boot from " + fifo + ": not a regular file"},
        {"a folder at the boot id", -1, 0, 0, folder, true, "this boot from " + folder + ": Is a directory"},
        {"a boot id too large", -1, 0, 0, large, true, "this boot from " + large + ": File too large"},
        {"the mount's look refused", PLATFORM_CALL_STAT, 3, EPERM, "", true,
         "the mount of " + h.data + ".import-XXXXXX: Operation not permitted"},
        {"no boot id there", PLATFORM_CALL_OPEN, 1, ENOENT, "", true, ""},
        {"the record's write failing", PLATFORM_CALL_WRITE, 1, ENOSPC, "", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        platform_fault_clear();
        if (c.kind >= 0) platform_fault_arm(c.kind, c.nth, 1, c.cause);
        if (!c.boot.empty()) g_do2_boot_id_path = c.boot.c_str();
        // Twice: what cannot be told is said once a run.
        std::string said;
        for (int twice = 0; twice < (c.made ? 2 : 1); ++twice) {
            testing::internal::CaptureStderr();
            const int made = do2_stage_make(&places, &stage, &error);
            said += testing::internal::GetCapturedStderr();
            platform_fault_clear();
            EXPECT_EQ(made, c.made ? 0 : -1);
            if (!c.made) {
                EXPECT_STREQ(error.cause, std::strerror(c.cause));
                EXPECT_EQ(error.writing, DO2_FILE_MADE);
                EXPECT_FALSE(path_exists(error.path)) << error.path;
                continue;
            }
            const std::string root = stage.root;
            EXPECT_EQ(path_exists(root + "/.do2-origin"), twice == 1 && c.boot.empty());
            EXPECT_TRUE(path_exists(root + "/.do2-import"));
            // This process's own: its removal goes on while the boot is
            // still not told.
            if (!c.boot.empty()) {
                testing::internal::CaptureStderr();
                do2_stage_remove(&places, &stage);
                said += testing::internal::GetCapturedStderr();
                EXPECT_FALSE(path_exists(root)) << said;
                EXPECT_FALSE(path_exists(root + ".set-aside")) << said;
            }
            remove_path(root);
        }
        g_do2_boot_id_path = plain;
        std::string line = c.said;
        const size_t unnamed = line.find(".import-XXXXXX");
        if (unnamed != std::string::npos) {
            const size_t at = said.find(".import-");
            ASSERT_NE(at, std::string::npos) << said;
            line.replace(unnamed + 8, 6, said.substr(at + 8, 6));
        }
        EXPECT_EQ(said, line.empty() ? "" : "do2: cannot tell " + line + "; an import's staging folder is made without "
                                            "a record of where it was made, and one that an import leaves is set "
                                            "aside, never removed\n");
        EXPECT_EQ(open_descriptors(), descriptors);
    }
}

// A mount namespace of the test's own, private, while it lives: the disks
// a case mounts in it are in no other namespace. A process that makes a
// namespace while such a disk is mounted in the machine's (a case of
// another suite beside, with a file system mounted for itself) takes a
// copy of that mount, which holds the disk's file system alive past the
// case's unmount of it, or makes that unmount busy: the check of the image
// then mends a disk still mounted, and the next mount of the image is
// given the file system as it was. Where no namespace can be made, the
// disks are mounted in the process's own, as before.
struct OwnMounts {
    int home = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    bool entered = false;
    OwnMounts() {
        entered = home >= 0 && unshare(CLONE_NEWNS) == 0;
        // Mounts shared with the machine's would still reach it.
        if (entered && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) leave();
    }
    void leave() {
        if (entered) setns(home, CLONE_NEWNS);
        entered = false;
    }
    ~OwnMounts() {
        leave();
        if (home >= 0) close(home);
    }
};

// A small ext2 disk of the test's own, mounted through a loop device at
// mnt while the test holds it (where this machine lets the test mount one:
// as root, with loop devices and the file-system tools), and unmounted at
// the end whatever failed.
struct LoopDisk {
    std::string image, mnt;
    bool mounted = false;
    // Whether this machine has the tools to make, change and check one.
    static bool tools() {
        return geteuid() == 0 &&
               std::system("command -v mkfs.ext2 >/dev/null && command -v debugfs >/dev/null && command -v e2fsck "
                           ">/dev/null") == 0;
    }
    // A fresh 8 MB disk of 1 KiB blocks in image.
    bool make() const {
        return std::system(("truncate -s 8M '" + image + "' && mkfs.ext2 -q -F -b 1024 '" + image + "'").c_str()) == 0;
    }
    // Mounts it: "" once mounted, else what mount said and its status. A
    // loop device that a concurrent mount took between mount's finding it
    // free and its setting it up is refused as busy; another is then found
    // (a few tries, each a little later).
    std::string mount_it() {
        const std::string said_at = image + ".mount-said";
        const std::string command = "mount -o loop '" + image + "' '" + mnt + "' 2>'" + said_at + "'";
        std::string refused;
        for (int tries = 1; !mounted; ++tries) {
            const int status = std::system(command.c_str());
            mounted = status == 0;
            std::string said = read_file(said_at);
            while (!said.empty() && said.back() == '\n') said.pop_back();
            refused = "mount -o loop " + image + " " + mnt + " ended with status " +
                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + said;
            const bool busy = said.find("failed to setup loop device") != std::string::npos ||
                              said.find("busy") != std::string::npos;
            if (mounted || !busy || tries == 10) break;
            usleep(5000u * tries);
        }
        std::remove(said_at.c_str());
        return mounted ? "" : refused;
    }
    // Unmounts it: "" once unmounted, else umount's cause.
    std::string unmount() {
        if (mounted && umount(mnt.c_str()) != 0) return "umount " + mnt + ": " + std::strerror(errno);
        mounted = false;
        return "";
    }
    // The check after a power loss, of the disk unmounted: e2fsck -fy's
    // exit status (0 clean, 1 and 2 mended, more: not mended).
    int check() const {
        const int status = std::system(("e2fsck -fy '" + image + "' >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }
    ~LoopDisk() {
        if (mounted) umount2(mnt.c_str(), MNT_DETACH);
    }
};

// On a real disk, taken away after an import left its staging folder and
// mounted again (as after a power cut), the folder's record no longer
// vouches for its names, whichever process looks: a name that the disk
// gained while it was away (here one that debugfs gives the staging folder,
// leading to the user's JM.REF, as a cut can leave one) costs the user
// nothing: the folder is set aside whole and the user's file keeps its one
// name and its bytes. On the same mount the folder is the import's own and
// goes.
TEST(DataGuardDisk, AStagingFolderOnADiskMountedAgainIsSetAsideAndTheUsersFileStays) {
    TestPlace place;
    if (!LoopDisk::tools()) GTEST_SKIP() << "no root or no ext2 tools to make a disk with";
    const OwnMounts own;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    LoopDisk disk{std::string(here) + "/disk.img", std::string(here) + "/mnt"};
    ASSERT_TRUE(make_dir(disk.mnt));
    ASSERT_TRUE(disk.make());
    if (const std::string refused = disk.mount_it(); !refused.empty())
        GTEST_SKIP() << "no loop device to mount a disk on here: " << refused;
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "the disk mounted again" : "the same mount");
        platform_file_forget_reports();
        const std::string home = disk.mnt + (again ? "/home-again" : "/home");
        setenv("HOME", home.c_str(), 1);
        const std::string parent = home + "/Library/Application Support/VedAdoror2", data = parent + "/game";
        ASSERT_TRUE(write_file(data + "/JM.REF", "the user's settings"));
        Do2DataPlaces places;
        Do2Stage stage;
        ASSERT_NO_FATAL_FAILURE(make_staged(&places, &stage));
        const std::string root = stage.root, inside = root.substr(disk.mnt.size());
        if (again) {
            ASSERT_EQ(disk.unmount(), "");
            const std::string ln = "debugfs -w -R 'ln \"" + data.substr(disk.mnt.size()) + "/JM.REF\" \"" + inside +
                                   "/data/VIS1.EXE\"' '" + disk.image + "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(ln.c_str()), 0);
            ASSERT_EQ(disk.mount_it(), "");
            ASSERT_TRUE(path_exists(root + "/data/VIS1.EXE"));
        }
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string said = testing::internal::GetCapturedStderr();
        struct stat st;
        ASSERT_EQ(lstat((data + "/JM.REF").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(read_file(data + "/JM.REF"), "the user's settings");
        EXPECT_FALSE(path_exists(root)) << said;
        EXPECT_EQ(path_exists(root + ".set-aside/data/VIS1.EXE"), again) << said;
        EXPECT_EQ(said.find("do2: the staging folder " + root + " is set aside as " + root + ".set-aside: ") !=
                      std::string::npos,
                  again)
            << said;
    }
    ASSERT_EQ(disk.unmount(), "");
}

// What a swap gave, with its cause and what it said.
struct SwapRun {
    int swapped = -2, cause = 0;
    std::string said;
};

// Under the caller's Seams and stop hook: the swap of stage into the data
// folder's place and the stage's removal after it, as an import makes
// them, with the flushes recorded (platform_fault_record).
SwapRun swap_recorded(Do2DataPlaces *places, Do2Stage *stage) {
    SwapRun run;
    platform_fault_clear();
    platform_fault_record(1u << PLATFORM_CALL_FLUSH);
    testing::internal::CaptureStderr();
    run.swapped = do2_stage_swap(places, stage, &run.cause);
    do2_stage_remove(places, stage);
    run.said = testing::internal::GetCapturedStderr();
    g_do2_import_stop = nullptr;
    return run;
}

// The disk image copied at each flush made from a swap's mark on, with the
// flush's line of the record and whether the undoing of the swap had
// reached the disk (the flush of the staging folder that puts a mark in it,
// after the one that failed): a copy holds what a power cut at the next
// flush leaves. The flush after the data folder's own (their file system's)
// fails, so that the swap is undone.
struct DiskCopy {
    std::string path, flush;
    bool undoing;
    bool refused;  // made after the flush that failed
};
std::vector<DiskCopy> g_disk_copies;
std::string g_copied_image, g_copies_at, g_swapped_data, g_copied_stage;
enum { kSwapping, kRefused, kUndoing } g_undo_phase;

void copy_disk() {
    std::string record = platform_fault_recorded();
    if (!record.empty()) record.pop_back();
    const std::string flush = record.substr(record.rfind('\n') + 1);  // the last line
    if (g_undo_phase == kRefused && flush == "flush " + g_copied_stage + " (fsync)") g_undo_phase = kUndoing;
    const std::string copy = g_copies_at + "/" + std::to_string(g_disk_copies.size()) + ".img";
    EXPECT_EQ(std::system(("cp --sparse=always '" + g_copied_image + "' '" + copy + "'").c_str()), 0);
    g_disk_copies.push_back({copy, flush, g_undo_phase == kUndoing, g_undo_phase != kSwapping});
    if (g_undo_phase == kSwapping && flush == "flush " + g_swapped_data + " (fsync)") {
        platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, EIO);
        g_undo_phase = kRefused;
    }
}

void copy_from_mark(const char *point) {
    if (std::strcmp(point, "marked") != 0) return;
    copy_disk();
    platform_fault_after_flush(copy_disk);
}

// Under the caller's Seams, its flushes made: swap_recorded of stage into
// the data folder's place on the disk at image, the disk copied into the
// folder copies from where the stop hook starts it (copy_disk), the flush
// after that of armed (a folder; "" none) failing so that the swap is
// undone.
SwapRun swap_copying(Do2DataPlaces *places, Do2Stage *stage, const std::string &image, const std::string &copies,
                     const std::string &armed, void (*stop)(const char *)) {
    g_disk_copies.clear();
    g_copied_image = image;
    g_copies_at = copies;
    g_swapped_data = armed;
    g_copied_stage = stage->root;
    g_undo_phase = kSwapping;
    platform_fault_count_flushes_only(0);
    g_do2_import_stop = stop;
    const SwapRun run = swap_recorded(places, stage);
    platform_fault_clear();
    platform_fault_count_flushes_only(1);
    return run;
}

// The disk of a case at <at>.img, made, with the folder its mount takes
// (<at>-mnt) and one for its copies (<at>-copies).
void make_disk(const LoopDisk &disk, const std::string &at) {
    ASSERT_TRUE(make_dir(disk.mnt));
    ASSERT_TRUE(make_dir(at + "-copies"));
    ASSERT_TRUE(disk.make());
}

// What a folder holds but "." and "..".
size_t entries_in(const std::string &folder) {
    size_t n = 0;
    if (DIR *d = opendir(folder.c_str())) {
        while (const struct dirent *e = readdir(d)) n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
        closedir(d);
    }
    return n;
}

// On a real disk without a journal, a swap by two renames (the exchange
// refused) whose flush of the file system after it fails is undone, over
// the empty folder a first import made and over a data folder holding the
// user's files; the disk is copied at each flush from the swap's mark on,
// as a power cut at the next flush would leave it. Mounted unchecked, a
// start never leaves the refused import at the data folder's place without
// a word to check the file system; once e2fsck has mended the copy, the
// starts after leave the earlier folder with the user's files in its place
// (and nothing of theirs in lost+found), and never the refused import.
TEST(DataGuardDisk, AnUndoneSwapLeavesTheEarlierFolderInPlaceAtEveryCut) {
    TestPlace place;
    if (!LoopDisk::tools()) GTEST_SKIP() << "no root or no ext2 tools to make a disk with";
    const OwnMounts own;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string rel = "/home/Library/Application Support/VedAdoror2/game";
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "a second import" : "a first import");
        const std::string at = std::string(here) + (second ? "/second" : "/first");
        LoopDisk disk{at + ".img", at + "-mnt"};
        ASSERT_NO_FATAL_FAILURE(make_disk(disk, at));
        if (const std::string refused = disk.mount_it(); !refused.empty())
        GTEST_SKIP() << "no loop device to mount a disk on here: " << refused;
        setenv("HOME", (disk.mnt + "/home").c_str(), 1);
        const std::string data = disk.mnt + rel;
        ASSERT_TRUE(make_dir(data));
        if (second) {
            ASSERT_TRUE(write_file(data + "/HI.TAB", "the user's high scores"));
            ASSERT_TRUE(write_file(data + "/saves/club/A.SAV", "the user's save"));
        }
        // An import swaps under its lock, whose file is on the disk before
        // the staging folder is made: a start on a disk left unchecked
        // opens it, never makes it anew over the inodes and blocks the
        // swap's marks took.
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        int lock = -1;
        ASSERT_EQ(do2_data_lock_import(&places, &lock), DO2_LOCK_TAKEN);
        ASSERT_GE(lock, 0);
        Do2Stage stage;
        ASSERT_NO_FATAL_FAILURE(make_staged(&places, &stage));
        if (second) {
            ASSERT_TRUE(write_file(std::string(stage.data) + "/saves/club/A.SAV", "the user's save"));
        }
        {
            Seams seams;
            g_do2_folder_exchange = no_exchange;
            const SwapRun run = swap_copying(&places, &stage, disk.image, at + "-copies", places.real, copy_from_mark);
            EXPECT_EQ(run.swapped, DO2_SWAP_UNDONE) << run.said;
            EXPECT_EQ(g_undo_phase, kUndoing) << run.said;
            EXPECT_EQ(read_file(data + "/HI.TAB"), second ? "the user's high scores" : "<missing>") << run.said;
        }
        do2_data_unlock(lock);
        ASSERT_EQ(disk.unmount(), "");
        const std::string mnt = at + "-at", game = mnt + rel;
        ASSERT_TRUE(make_dir(mnt));
        setenv("HOME", (mnt + "/home").c_str(), 1);
        // A start at the disk mounted at mnt: what it said, and its note.
        auto start = [&](std::string *said) {
            platform_file_forget_reports();
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            *said += testing::internal::GetCapturedStderr();
            const char *note = do2_data_note();
            return std::string(note != nullptr ? note : "");
        };
        // The disk checked, then two starts, and what stands in its place:
        // where the swap was being undone, the earlier folder.
        auto checked_starts = [&](LoopDisk *copy, bool undoing, std::string *said) {
            EXPECT_LE(copy->check(), 2);
            ASSERT_EQ(copy->mount_it(), "");
            start(said);
            start(said);
            if (second) {
                EXPECT_EQ(read_file(game + "/saves/club/A.SAV"), "the user's save") << *said;
                EXPECT_EQ(entries_in(mnt + "/lost+found"), 0u) << *said;
            }
            if (undoing) {
                EXPECT_EQ(read_file(game + "/HI.TAB"), second ? "the user's high scores" : "<missing>") << *said;
            }
            EXPECT_EQ(copy->unmount(), "");
        };
        for (const DiskCopy &copy : g_disk_copies) {
            SCOPED_TRACE(copy.path + " " + copy.flush + (copy.undoing ? ", undoing" : ", swapping"));
            // Mounted unchecked, a start first; then the check and the
            // starts after it on what that start left.
            LoopDisk unchecked{copy.path + ".unchecked", mnt};
            ASSERT_EQ(std::system(("cp --sparse=always '" + copy.path + "' '" + unchecked.image + "'").c_str()), 0);
            ASSERT_EQ(unchecked.mount_it(), "");
            // The user's writes first, taking the inodes the disk counts
            // as free.
            for (const char *file : {"Pictures/a/1.JPG", "Pictures/a/2.JPG", "Pictures/a/3.JPG", ".cache/x/A"}) {
                ASSERT_TRUE(write_file(mnt + "/home/" + file, std::string(3000, 'u')));
            }
            std::string said;
            const std::string note = start(&said);
            // From the failing flush on, the refused import in the place
            // beside a stage that names it or is undoing it is said with
            // the check, and no import goes over it before the check: the
            // import's mend keeps the stage too.
            const bool staged = read_file(game + "/HI.TAB") == "staged";
            bool stage_stands = false;
            if (DIR *d = opendir((mnt + rel.substr(0, rel.rfind('/'))).c_str())) {
                while (const struct dirent *e = readdir(d))
                    stage_stands = stage_stands || (std::string(e->d_name).rfind("game.import-", 0) == 0 &&
                                                    std::string(e->d_name).find(".set-aside") == std::string::npos);
                closedir(d);
            }
            if ((copy.undoing || (copy.refused && stage_stands)) && staged) {
                EXPECT_NE(note.find("check"), std::string::npos) << note << "\n" << said;
            }
            Do2DataPlaces at;
            ASSERT_EQ(do2_data_places(&at), 0);
            int held = -1;
            ASSERT_EQ(do2_data_lock_import(&at, &held), DO2_LOCK_TAKEN);
            Do2Kept kept;
            testing::internal::CaptureStderr();
            do2_data_mend(&at, DO2_MEND_PUT_BACK, "the lock cannot be had", &kept);
            said += testing::internal::GetCapturedStderr();
            do2_data_unlock(held);
            if (note.find("check") != std::string::npos) {
                EXPECT_EQ(kept.kept, 1) << said;
                EXPECT_EQ(read_file(game + "/HI.TAB"), staged ? "staged" : read_file(game + "/HI.TAB")) << said;
            }
            ASSERT_EQ(unchecked.unmount(), "");
            ASSERT_NO_FATAL_FAILURE(checked_starts(&unchecked, copy.undoing, &said));
            std::remove(unchecked.image.c_str());
            // Checked before any start.
            LoopDisk checked{copy.path, mnt};
            said.clear();
            ASSERT_NO_FATAL_FAILURE(checked_starts(&checked, copy.undoing, &said));
            std::remove(copy.path.c_str());
        }
    }
}

// The stop hook that arms the flush g_flush_failing_at after the swap is
// made (the next one unless set) to fail, with g_flushes_failing of them
// from it on; and, with g_mark_failing, the next write (the undo mark's).
long g_flushes_failing = 1, g_flush_failing_at = 1;
bool g_mark_failing;
void fail_flush_after_swap(const char *point) {
    if (std::strcmp(point, "swapped") != 0) return;
    platform_fault_arm(PLATFORM_CALL_FLUSH, g_flush_failing_at, g_flushes_failing, EIO);
    if (g_mark_failing) platform_fault_arm(PLATFORM_CALL_WRITE, 1, 1, ENOSPC);
}

// Under the caller's Seams: a first import's swap by two renames over the
// empty folder it made at h.data, into stage, with the flush after the swap
// failing (flushes_failing of them from that one on) and the renames of
// the steps `failing`.
SwapRun first_swap_undone(const Home &h, Do2Stage *stage, const std::set<size_t> &failing, long flushes_failing) {
    SwapRun run;
    Do2DataPlaces places;
    EXPECT_TRUE(make_dir(h.data));  // the empty folder a first import makes
    make_staged(&places, stage);
    if (testing::Test::HasFatalFailure()) return run;
    g_watched = stage->root;
    g_do2_folder_exchange = no_exchange;
    g_failing_steps = failing;
    g_flushes_failing = flushes_failing;
    g_do2_import_stop = fail_flush_after_swap;
    platform_fault_clear();
    testing::internal::CaptureStderr();
    run.swapped = do2_stage_swap(&places, stage, &run.cause);
    run.said = testing::internal::GetCapturedStderr();
    g_do2_import_stop = nullptr;
    return run;
}

// The stop hook that copies the disk once the staged folder is exchanged
// for the data folder, and at each flush after it.
void copy_from_exchange(const char *point) {
    if (std::strcmp(point, "swapped") != 0) return;
    copy_disk();
    platform_fault_after_flush(copy_disk);
}

// The names in the folder at path (below the disk's root) of the disk image
// at image, as debugfs lists them, without mounting it; "?" where debugfs
// cannot list it.
std::set<std::string> names_on_image(const std::string &image, const std::string &path) {
    const std::string listed = image + ".ls";
    const std::string command = "debugfs -R 'ls -p \"" + path + "\"' '" + image + "' >'" + listed + "' 2>/dev/null";
    std::set<std::string> names;
    if (std::system(command.c_str()) != 0) return {"?"};
    const std::string text = read_file(listed);
    std::remove(listed.c_str());
    // "/inode/mode/uid/gid/name/size/" a line.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t field = 0, from = 0;
        for (int k = 0; k < 5 && from != std::string::npos; ++k) from = line.find('/', from + (k == 0 ? 0 : 1));
        if (from == std::string::npos) continue;
        field = line.find('/', from + 1);
        if (field == std::string::npos) continue;
        const std::string name = line.substr(from + 1, field - from - 1);
        if (name != "." && name != "..") names.insert(name);
    }
    return names;
}

// A second import on a real disk without a journal, its swap by an
// exchange, nothing refused; the disk copied once the folders are exchanged
// and at each flush after it, to the staging folder's removal, as a power
// cut at the next step would leave it. On every copy, once e2fsck has
// mended it, the user's earlier data folder stands under a name of its own,
// at the data folder's place or as the staging folder's "data", never in
// lost+found alone (the staged copy may go there: the import was not done);
// or the import is done, the staging folder gone and the new folder, which
// carries the user's files, in its place. The copy cut between the staging
// folder's flush and the folder above's, mounted again unchecked, holds the
// earlier folder under two names: a start keeps the staging folder until a
// check, and an import is refused over it.
TEST(DataGuardDisk, AnExchangeLeavesTheEarlierFolderANameAtEveryCut) {
    TestPlace place;
    if (!LoopDisk::tools()) GTEST_SKIP() << "no root or no ext2 tools to make a disk with";
    const OwnMounts own;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string rel = "/home/Library/Application Support/VedAdoror2/game", at = std::string(here) + "/exchange";
    LoopDisk disk{at + ".img", at + "-mnt"};
    ASSERT_NO_FATAL_FAILURE(make_disk(disk, at));
    if (const std::string refused = disk.mount_it(); !refused.empty())
        GTEST_SKIP() << "no loop device to mount a disk on here: " << refused;
    setenv("HOME", (disk.mnt + "/home").c_str(), 1);
    const std::string data = disk.mnt + rel, scores = "the user's high scores", save = "the user's save";
    ASSERT_TRUE(write_file(data + "/HI.TAB", scores));
    ASSERT_TRUE(write_file(data + "/saves/club/A.SAV", save));
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    int lock = -1;
    ASSERT_EQ(do2_data_lock_import(&places, &lock), DO2_LOCK_TAKEN);
    Do2Stage stage;
    ASSERT_NO_FATAL_FAILURE(make_staged(&places, &stage));
    ASSERT_TRUE(write_file(std::string(stage.data) + "/saves/club/A.SAV", save));
    const std::string stage_rel = std::string(stage.root).substr(disk.mnt.size());
    {
        Seams seams;
        // Nothing armed: every flush is made.
        const SwapRun run = swap_copying(&places, &stage, disk.image, at + "-copies", "", copy_from_exchange);
        ASSERT_EQ(run.swapped, 0) << run.said;
        EXPECT_EQ(read_file(data + "/HI.TAB"), "staged") << run.said;
    }
    do2_data_unlock(lock);
    ASSERT_EQ(disk.unmount(), "");
    ASSERT_GE(g_disk_copies.size(), 5u);
    const std::string mnt = at + "-at", game = mnt + rel, staged_at = mnt + stage_rel;
    ASSERT_TRUE(make_dir(mnt));
    ASSERT_TRUE(make_dir(std::string(here) + "/nothing"));
    const std::string stage_flushed = "flush " + std::string(stage.root) + " (fsync)";
    const std::string check_line =
        "Earlier folder kept in " + stage_rel.substr(stage_rel.rfind('/') + 1) + ": the file system needs a check.";
    int unchecked_runs = 0;
    for (const DiskCopy &copy : g_disk_copies) {
        SCOPED_TRACE(copy.flush.empty() ? "once exchanged" : copy.flush);
        if (copy.flush == stage_flushed) {
            // Cut after the staging folder's flush, before the folder
            // above's: the earlier folder under two names, "game" and the
            // stage's "data", and no record that vouches for the stage on
            // the disk mounted again. Unchecked, a start keeps it until a
            // check, and an import does not go over it.
            ++unchecked_runs;
            LoopDisk unchecked{copy.path + ".unchecked", mnt};
            ASSERT_EQ(std::system(("cp --sparse=always '" + copy.path + "' '" + unchecked.image + "'").c_str()), 0);
            ASSERT_EQ(unchecked.mount_it(), "");
            setenv("HOME", (mnt + "/home").c_str(), 1);
            platform_file_forget_reports();
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(do2_data_note() != nullptr ? do2_data_note() : "", check_line) << said;
            char game_dir[512] = "previous", message[160] = "";
            testing::internal::CaptureStderr();
            EXPECT_EQ(do2_import((std::string(here) + "/nothing").c_str(), game_dir, message, sizeof message), -1);
            said += testing::internal::GetCapturedStderr();
            EXPECT_EQ(message, check_line) << said;
            EXPECT_EQ(read_file(game + "/HI.TAB"), scores) << said;
            EXPECT_EQ(read_file(staged_at + "/data/saves/club/A.SAV"), save) << said;
            EXPECT_FALSE(path_exists(staged_at + ".set-aside")) << said;
            ASSERT_EQ(unchecked.unmount(), "");
            std::remove(unchecked.image.c_str());
        }
        LoopDisk checked{copy.path, mnt};
        EXPECT_LE(checked.check(), 2);
        ASSERT_EQ(checked.mount_it(), "");
        const bool earlier_named = read_file(game + "/HI.TAB") == scores || read_file(staged_at + "/data/HI.TAB") == scores;
        const bool done = !path_exists(staged_at) && read_file(game + "/HI.TAB") == "staged";
        EXPECT_TRUE(earlier_named || done) << "lost+found holds " << entries_in(mnt + "/lost+found");
        EXPECT_TRUE(read_file(game + "/saves/club/A.SAV") == save || read_file(staged_at + "/data/saves/club/A.SAV") == save);
        EXPECT_EQ(checked.unmount(), "");
        std::remove(copy.path.c_str());
    }
    EXPECT_EQ(unchecked_runs, 1);
}

// On a real disk, its flushes made: right after an import's swap and the
// removal of its staging folder, a first and a second import, on the
// exchange and by two renames, done or undone (a flush after the swap
// failing), the disk as a power cut at once would leave it names no
// staging folder beside the data folder (no start after it sets one
// aside); a first import undone leaves no data folder and no lock file
// either.
TEST(DataGuardDisk, AFinishedImportLeavesNoStagingFolderOnTheDisk) {
    TestPlace place;
    if (!LoopDisk::tools()) GTEST_SKIP() << "no root or no ext2 tools to make a disk with";
    const OwnMounts own;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string at = std::string(here) + "/removed";
    LoopDisk disk{at + ".img", at + "-mnt"};
    ASSERT_NO_FATAL_FAILURE(make_disk(disk, at));
    if (const std::string refused = disk.mount_it(); !refused.empty())
        GTEST_SKIP() << "no loop device to mount a disk on here: " << refused;
    struct Row {
        const char *what;
        bool second, exchange;
        long failing;  // the flush after the swap that fails (0 none)
        int swapped;
    } const rows[] = {
        {"a first import", false, true, 0, 0},
        {"a second import", true, true, 0, 0},
        {"a second import by two renames", true, false, 0, 0},
        {"a second import's exchange undone", true, true, 2, DO2_SWAP_UNDONE},
        {"a first import's two renames undone", false, false, 1, DO2_SWAP_UNDONE},
        {"a second import's two renames undone", true, false, 1, DO2_SWAP_UNDONE},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        platform_file_forget_reports();
        const std::string home = "/h" + std::to_string(n++), above = home + "/Library/Application Support/VedAdoror2";
        setenv("HOME", (disk.mnt + home).c_str(), 1);
        const std::string data = disk.mnt + above + "/game";
        ASSERT_TRUE(make_dir(data));
        if (row.second) {
            ASSERT_TRUE(write_file(data + "/HI.TAB", "the user's high scores"));
        }
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        int lock = -1;
        ASSERT_EQ(do2_data_lock_import(&places, &lock), DO2_LOCK_TAKEN);
        Do2Stage stage;
        ASSERT_NO_FATAL_FAILURE(make_staged(&places, &stage));
        {
            Seams seams;
            if (!row.exchange) g_do2_folder_exchange = no_exchange;
            g_flushes_failing = 1;
            g_flush_failing_at = row.failing;
            g_do2_import_stop = row.failing != 0 ? fail_flush_after_swap : nullptr;
            platform_fault_count_flushes_only(0);
            const SwapRun run = swap_recorded(&places, &stage);
            g_flush_failing_at = 1;
            EXPECT_EQ(run.swapped, row.swapped) << run.said;
            // A refused first import takes away the folder and the lock it made.
            if (run.swapped != 0 && !row.second)
                do2_data_unlock_refused(&places, lock, 1);
            else
                do2_data_unlock(lock);
            platform_fault_clear();
            platform_fault_count_flushes_only(1);
        }
        const std::string copy = at + "-copy.img";
        ASSERT_EQ(std::system(("cp --sparse=always '" + disk.image + "' '" + copy + "'").c_str()), 0);
        const std::set<std::string> names = names_on_image(copy, above);
        std::remove(copy.c_str());
        const bool refused_first = row.swapped != 0 && !row.second;
        const std::set<std::string> beside = refused_first ? std::set<std::string>() : std::set<std::string>{"game", "game.lock"};
        EXPECT_EQ(names, beside) << testing::PrintToString(names);
        EXPECT_EQ(read_file(data + "/HI.TAB"), row.swapped == 0  ? "staged"
                                               : row.second ? "the user's high scores"
                                                            : "<missing>");
    }
    ASSERT_EQ(disk.unmount(), "");
}

// The moves of folders beside the data folder and the flushes asked, in
// order: each rename, as where the switch's record of the flushes had come
// to when it was made, and its text.
std::vector<std::pair<size_t, std::string>> g_moves;
int ordered_rename(const char *from, const char *to) {
    g_moves.push_back({std::strlen(platform_fault_recorded()), std::string(from) + "\n" + to});
    return recording_rename(from, to);
}

// The exchanges likewise (their two paths apart by a tab); the one counted
// g_exchange_failing_at from 1 (0 none) fails with EBUSY, unrecorded.
int g_exchanges_asked, g_exchange_failing_at;
int ordered_exchange(const char *a, const char *b) {
    if (++g_exchanges_asked == g_exchange_failing_at) {
        errno = EBUSY;
        return -1;
    }
    g_moves.push_back({std::strlen(platform_fault_recorded()), std::string(a) + "\t" + b});
    return do2_folder_exchange(a, b);
}

// The renames and the flushes of the record (platform_fault_record of the
// flushes, made under ordered_rename) between the folder above (h.parent,
// "above"), the data folder ("game") and the staging folder at root
// ("stage", its parts "stage/old" ...): "rename <from> to <to>", "exchange
// <a> and <b>" (made under ordered_exchange), "flush <folder>" for a flush
// made, "unflushed <folder>" for one that failed,
// "flush file system <folder>" for their file system's, "mark <name>" for
// a mark's side file flushed before it takes its name. Flushes of anything
// else are left out.
std::vector<std::string> moves_and_flushes(const Home &h, const std::string &root) {
    auto name = [&](const std::string &path) -> std::string {
        if (path == h.parent) return "above";
        if (path == h.data) return "game";
        if (path == root) return "stage";
        if (path.rfind(root + "/.do2-", 0) == 0) return "mark " + path.substr(root.size() + 1, path.find(".part") - root.size() - 1);
        if (path.rfind(root + "/", 0) == 0) return "stage/" + path.substr(root.size() + 1);
        return "";
    };
    const std::string record = platform_fault_recorded();
    std::vector<std::string> out;
    size_t move = 0;
    for (size_t at = 0; at <= record.size();) {
        for (; move < g_moves.size() && g_moves[move].first <= at; ++move) {
            const std::string &m = g_moves[move].second;
            const size_t cut = m.find('\n'), tab = m.find('\t');
            if (tab != std::string::npos)
                out.push_back("exchange " + name(m.substr(0, tab)) + " and " + name(m.substr(tab + 1)));
            else
                out.push_back("rename " + name(m.substr(0, cut)) + " to " + name(m.substr(cut + 1)));
        }
        const size_t end = record.find('\n', at);
        if (end == std::string::npos) break;
        std::string line = record.substr(at, end - at);
        at = end + 1;
        if (line.rfind("flush ", 0) != 0) continue;
        const bool made = line.size() > 8 && line.back() == ')';
        if (made) line = line.substr(0, line.rfind(" ("));
        line = line.substr(6);
        const bool whole = line.rfind("file system ", 0) == 0;
        const std::string named = name(whole ? line.substr(12) : line);
        if (named.empty()) continue;
        const bool mark = named.rfind("mark ", 0) == 0;
        out.push_back(std::string(made ? mark ? "" : "flush " : "unflushed ") + (whole ? "file system " : "") + named);
    }
    return out;
}

// The order every move of a folder between the folder above and the
// staging folder keeps: the folder it went into flushed before the one it
// left (where that one is flushed before the next move), and nothing
// renamed into the data folder's place since a move out of it before the
// folder above was flushed without it.
void expect_moves_ordered(const std::vector<std::string> &seq) {
    auto side = [](const std::string &part) { return part.rfind("stage/", 0) == 0 ? "stage" : "above"; };
    for (size_t i = 0; i < seq.size(); ++i) {
        if (seq[i].rfind("rename ", 0) != 0) continue;
        const size_t to_at = seq[i].find(" to ");
        const std::string from = seq[i].substr(7, to_at - 7), to = seq[i].substr(to_at + 4);
        const std::string left = side(from), went = side(to);
        bool went_flushed = false;
        for (size_t j = i + 1; j < seq.size() && seq[j].rfind("rename ", 0) != 0; ++j) {
            if (seq[j] == "flush " + went) went_flushed = true;
            if (seq[j] == "flush " + left) {
                EXPECT_TRUE(went_flushed) << seq[i] << ": the folder it left is flushed first\n"
                                          << testing::PrintToString(seq);
                break;
            }
        }
        if (to != "game") continue;
        for (size_t j = i; j-- > 0;) {
            if (seq[j].rfind("rename game to ", 0) != 0) continue;
            bool above = false;
            for (size_t k = j + 1; k < i; ++k) above = above || seq[k] == "flush above";
            EXPECT_TRUE(above) << seq[i] << ": the folder above is not flushed since " << seq[j] << "\n"
                               << testing::PrintToString(seq);
            break;
        }
    }
}

// A swap by two renames (the exchange refused), over the empty folder a
// first import makes and over a data folder holding the user's files, whose
// flushes after its second rename all pass, or one of them fails: every
// move reaches the disk in the folder it went into before the one it left,
// and nothing takes the data folder's place before the folder above is on
// the disk without what left it. A failing flush of the folder above, of
// the new data folder or of their file system undoes the swap: the refused
// folder steps aside as "refused", and the undo mark reaches the disk with
// that name, before anything else moves; then the earlier folder comes
// back. Where the folder above is on the disk with the refused folder at
// the data folder's place (a later flush failed), the undo mark naming it
// reaches the disk before it steps aside, so that from the failing flush on
// no cut leaves the refused import in the place unmarked; the mark's text
// reaches the disk with their file system's flush before it takes its name,
// so that no write after a cut takes its inode. One of the
// staging folder after the second rename leaves the import in place, the
// staging folder flushed again before its removal. Once the
// stage is removed, the folder above is flushed without it.
TEST(DataGuardSwap, EachMoveReachesTheFolderItWentIntoFirst) {
    TestPlace place;
    const std::vector<std::string> swap = {
        "mark .do2-swap",   "flush stage", "rename game to stage/old", "flush stage",
        "flush above",      "rename stage/data to game"};
    const std::vector<std::string> undo = {
        "rename game to stage/refused", "flush file system stage", "mark .do2-undo", "flush stage", "flush above",
        "rename stage/old to game", "flush above", "flush stage"};
    const std::vector<std::string> marked_undo = {
        "flush file system stage", "mark .do2-undo", "flush stage", "rename game to stage/refused", "flush stage",
        "flush above", "rename stage/old to game", "flush above", "flush stage"};
    // The stage's removal: the folder above flushed with its file system
    // once it is gone.
    const std::vector<std::string> removed = {"flush file system above"};
    struct Row {
        const char *what;
        long failing;  // the flush after the second rename that fails, from 1; 0 none
        std::vector<std::string> after;  // from the second rename on
        bool undone;
    };
    auto then = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Row rows[] = {
        {"every flush made", 0, {"flush above", "flush stage", "flush game", "flush file system game"}, false},
        {"the folder above's flush failing", 1, then({"unflushed above"}, undo), true},
        {"the staging folder's flush failing", 2,
         {"flush above", "unflushed stage", "flush game", "flush file system game", "flush stage"}, false},
        {"the data folder's own flush failing", 3,
         then({"flush above", "flush stage", "unflushed game"}, marked_undo), true},
        {"their file system's flush failing", 4,
         then({"flush above", "flush stage", "flush game", "unflushed file system game"}, marked_undo), true},
    };
    int n = 0;
    for (const bool second : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(second ? "a second import, " : "a first import, ") + row.what);
            platform_file_forget_reports();
            const Home h = fresh_home("ordered" + std::to_string(n++));
            if (second) {
                ASSERT_TRUE(write_file(h.data + "/HI.TAB", "old"));
            } else {
                ASSERT_TRUE(make_dir(h.data));
            }
            Do2DataPlaces places;
            Do2Stage stage;
            ASSERT_NO_FATAL_FAILURE(make_staged(&places, &stage));
            Seams seams;
            g_watched = stage.root;
            g_moves.clear();
            g_do2_folder_exchange = no_exchange;
            g_do2_folder_rename = ordered_rename;
            g_flushes_failing = 1;
            g_flush_failing_at = row.failing;
            g_do2_import_stop = row.failing != 0 ? fail_flush_after_swap : nullptr;
            const SwapRun run = swap_recorded(&places, &stage);
            g_flush_failing_at = 1;
            std::vector<std::string> seq = moves_and_flushes(h, stage.root);
            seq.erase(seq.begin(), std::find(seq.begin(), seq.end(), "mark .do2-swap"));
            EXPECT_EQ(seq, then(then(swap, row.after), removed)) << run.said;
            expect_moves_ordered(seq);
            EXPECT_EQ(run.swapped, row.undone ? DO2_SWAP_UNDONE : 0) << run.said;
            EXPECT_EQ(run.cause, row.undone ? EIO : 0);
            EXPECT_EQ(read_file(h.data + "/HI.TAB"), row.undone ? second ? "old" : "<missing>" : "staged") << run.said;
            EXPECT_FALSE(path_exists(stage.root)) << run.said;
        }
    }
}

// A swap by an exchange, over the empty folder a first import makes and
// over a data folder holding the user's files: the staging folder, which
// the earlier folder entered as "data", reaches the disk before the folder
// above, which the new one entered, so that a cut between the two flushes
// leaves the earlier folder two names and the new one none, never the
// other way; then the new data folder and their file system. A failing
// flush after the exchange undoes it, the earlier folder's name back in the
// folder above reaching the disk before the staging folder; where the
// staging folder's own flush failed, the folder above was never flushed
// with the new folder, and the import is refused as a swap that failed.
// Where the exchange back fails too, the new folder stays, and the flushes
// before the stage's removal take up the exchange's in its order. Once the
// stage is removed, their file system is flushed.
TEST(DataGuardSwap, AnExchangeReachesTheFolderTheEarlierFolderWentIntoFirst) {
    TestPlace place;
    const std::string exchange = "exchange stage/data and game";
    const std::vector<std::string> back = {exchange, "flush above", "flush stage", "flush file system above"};
    struct Row {
        const char *what;
        long failing;               // the flush after the exchange that fails, from 1; 0 none
        int exchange_failing;       // the exchange that fails, from 1; 0 none
        std::vector<std::string> after;  // from the exchange on
        int swapped;
    };
    auto then = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Row rows[] = {
        {"every flush made", 0, 0,
         {exchange, "flush stage", "flush above", "flush game", "flush file system game", "flush file system above"},
         0},
        {"the staging folder's flush failing", 1, 0, then({exchange, "unflushed stage"}, back), -1},
        {"the folder above's flush failing", 2, 0, then({exchange, "flush stage", "unflushed above"}, back),
         DO2_SWAP_UNDONE},
        {"the data folder's own flush failing", 3, 0,
         then({exchange, "flush stage", "flush above", "unflushed game"}, back), DO2_SWAP_UNDONE},
        {"their file system's flush failing", 4, 0,
         then({exchange, "flush stage", "flush above", "flush game", "unflushed file system game"}, back),
         DO2_SWAP_UNDONE},
        {"the staging folder's flush failing, the exchange back too", 1, 2,
         {exchange, "unflushed stage", "flush stage", "flush above", "flush file system above"}, 0},
    };
    int n = 0;
    for (const bool second : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(second ? "a second import, " : "a first import, ") + row.what);
            platform_file_forget_reports();
            const Home h = fresh_home("exchanged" + std::to_string(n++));
            if (second) {
                ASSERT_TRUE(write_file(h.data + "/HI.TAB", "old"));
            } else {
                ASSERT_TRUE(make_dir(h.data));
            }
            Do2DataPlaces places;
            Do2Stage stage;
            ASSERT_NO_FATAL_FAILURE(make_staged(&places, &stage));
            Seams seams;
            g_watched = stage.root;
            g_moves.clear();
            g_exchanges_asked = 0;
            g_exchange_failing_at = row.exchange_failing;
            g_do2_folder_exchange = ordered_exchange;
            g_flushes_failing = 1;
            g_flush_failing_at = row.failing;
            g_do2_import_stop = row.failing != 0 ? fail_flush_after_swap : nullptr;
            const SwapRun run = swap_recorded(&places, &stage);
            g_flush_failing_at = 1;
            std::vector<std::string> seq = moves_and_flushes(h, stage.root);
            seq.erase(seq.begin(), std::find(seq.begin(), seq.end(), exchange));
            EXPECT_EQ(seq, row.after) << run.said;
            EXPECT_EQ(run.swapped, row.swapped) << run.said;
            EXPECT_EQ(run.cause, row.failing != 0 ? EIO : 0);
            EXPECT_EQ(read_file(h.data + "/HI.TAB"), row.swapped == 0 ? "staged" : second ? "old" : "<missing>")
                << run.said;
            EXPECT_FALSE(path_exists(stage.root)) << run.said;
        }
    }
}

// A first import's swap by two renames undone after its flush failed (the
// folder above's, after the second rename), where the undoing itself fails:
// never a data folder's place left empty and never the earlier folder out
// of reach. Where the refused folder cannot step aside, or the undo mark
// cannot be written, or the earlier (empty) folder cannot come back, the
// new folder, which passed every test, stands in the place (again), the
// mark taken away, and the import stands, said as one that may not outlast
// a power loss; where the mark's removal cannot be flushed, that is said.
// Only where the new folder cannot take the place again either is the
// stage moved, its mark standing: the next start puts the earlier folder
// back.
TEST(DataGuardSwap, AnUndoingThatFailsLeavesOneFolderInPlace) {
    TestPlace place;
    struct Row {
        const char *what;
        // By step: 1 the first rename, 2 the staging folder's flush, 3 the
        // second rename (the folder above's flush after it failing); then
        // 4 the refused folder out (the undo mark written after it, which
        // flushes the staging folder), 5 the earlier folder back, 6 the
        // staging folder's flush.
        std::set<size_t> failing;
        bool mark_unwritten;      // the undo mark's write fails
        int swapped;
        bool in_place;            // the new folder at the place
        bool marked;              // the undo mark stands
        const char *said;         // a line standard error holds ("" none)
        // The flush after the swap that fails: 1 the folder above's, 3 the
        // data folder's own, after which the undo mark goes first (steps:
        // 4 the staging folder's flush, 5 the refused folder out, 6 the
        // staging folder's flush, 7 the earlier folder back).
        long failing_flush = 1;
    };
    const std::string unflushed_mark = "could not be flushed (Input/output error) once the mark that the import is "
                                       "being undone was removed; after a power loss the next start may put the "
                                       "earlier folder back\n";
    const Row rows[] = {
        // Undone, the undo mark goes with it.
        {"undone", {}, false, DO2_SWAP_UNDONE, false, false, ""},
        // 5 the earlier folder back, failing; 6 the refused folder back,
        // 7 the staging folder's flush, 8 its flush once the mark is removed.
        {"the earlier folder not coming back", {5}, false, 0, true, false, ""},
        {"the earlier folder not coming back, the mark's removal unflushed", {5, 8}, false, 0, true, false,
         unflushed_mark.c_str()},
        {"the refused folder not stepping aside", {4}, false, 0, true, false, ""},
        {"the undo mark not written", {}, true, 0, true, false, ""},
        {"neither folder coming back", {5, 6}, false, DO2_SWAP_KEPT, false, true, ""},
        {"the mark first, undone", {}, false, DO2_SWAP_UNDONE, false, false, "", 3},
        {"the mark first, the refused folder not stepping aside", {5}, false, 0, true, false, "", 3},
        {"the mark first, the undo mark not written", {}, true, 0, true, false, "", 3},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        platform_file_forget_reports();
        const Home h = fresh_home("unreturned-" + std::to_string(n++));
        Seams seams;
        Do2Stage stage;
        g_mark_failing = row.mark_unwritten;
        g_flush_failing_at = row.failing_flush;
        const SwapRun run = first_swap_undone(h, &stage, row.failing, 1);
        g_mark_failing = false;
        g_flush_failing_at = 1;
        const std::string &said = run.said;
        EXPECT_EQ(run.swapped, row.swapped) << said << testing::PrintToString(g_steps);
        EXPECT_EQ(run.cause, EIO);
        EXPECT_EQ(path_exists(h.data + "/HI.TAB"), row.in_place) << said << testing::PrintToString(g_steps);
        EXPECT_EQ(path_exists(h.data), row.swapped != DO2_SWAP_KEPT);
        EXPECT_FALSE(path_exists(stage.data));
        EXPECT_EQ(path_exists(stage.refused), row.swapped != 0 && !row.in_place);
        EXPECT_EQ(path_exists(stage.old), row.swapped != DO2_SWAP_UNDONE);
        EXPECT_EQ(path_exists(std::string(stage.root) + "/.do2-undo"), row.marked);
        EXPECT_EQ(said.find("the import is in place, but may not outlast a power loss\n") != std::string::npos,
                  row.swapped == 0)
            << said;
        EXPECT_EQ(said.find("the import is undone, and the folder is as it was\n") != std::string::npos,
                  row.swapped == DO2_SWAP_UNDONE)
            << said;
        if (row.said[0] != '\0') {
            EXPECT_NE(said.find(row.said), std::string::npos) << said;
        }
        // A mark whose write failed leaves none on the disk to remove, and
        // no word of one; a mark removed says nothing either.
        EXPECT_EQ(said.find("which says that the import is being undone"), std::string::npos) << said;
        if (row.swapped != DO2_SWAP_KEPT) continue;
        // The import's own removal of its stage after it keeps the stage
        // whole: the earlier folder is in it.
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        testing::internal::CaptureStderr();
        do2_stage_remove(&places, &stage);
        const std::string removal = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(path_is_dir(stage.old)) << removal;
        EXPECT_TRUE(path_exists(std::string(stage.root) + "/.do2-undo")) << removal;
        // So where its look at the earlier folder fails, said with that
        // look's path and cause.
        g_unseen = stage.old;
        g_do2_path_look = look_failing_at;
        testing::internal::CaptureStderr();
        do2_stage_remove(&places, &stage);
        const std::string unseen = testing::internal::GetCapturedStderr();
        g_do2_path_look = seams.look;
        EXPECT_TRUE(path_is_dir(stage.old)) << unseen;
        EXPECT_NE(unseen.find("do2: cannot look at " + std::string(stage.old) + ": Input/output error; the staging "
                              "folder " + stage.root + " is kept for a later look\n"),
                  std::string::npos)
            << unseen;
        // The next start finishes the undoing: the earlier folder back, the
        // refused one out of the way, and the stage gone.
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string start = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(path_is_dir(h.data)) << start;
        EXPECT_FALSE(path_exists(h.data + "/HI.TAB")) << start;
        EXPECT_FALSE(path_exists(stage.root)) << start;
        EXPECT_EQ(do2_data_note(), nullptr) << do2_data_note();
    }
}

// A start's mend of a stage whose undoing a power cut stopped, from each
// state the cut can leave: the undo mark alone (the refused folder still at
// the data folder's place), the refused folder out and the earlier one not
// back, both; each ends with the earlier folder in its place, the refused
// one out of it and the stage removed, every move flushed where it went
// before where it left, and nothing put in the place before the folder
// above is flushed without the refused folder. The same over the empty
// folder of a first import, and through an import's mend, which puts back
// and removes nothing. Where a folder at the place has a second name in the
// stage (its "refused" or its "old", as a cut on a disk without a journal
// leaves it), nothing moves, said with the word to check the file system,
// and the line says the earlier folder is kept; where another folder took
// the place (one on another file system with the refused folder's inode
// number too), the rename out fails, or the earlier folder cannot come
// back, the earlier folder stays kept in the stage, said, until a start
// can put it back. Where the stage holds no earlier folder, nothing moves
// out of the place, whatever the mark names; a mark naming the earlier
// folder goes once it is back, so that a second start leaves it there. An
// undo mark that cannot be read, or a file at its name that is no mark,
// keeps the earlier folder and the stage, with what to do; beside a whole
// data folder, in a stage holding nothing of the user's, it is set aside.
TEST(DataGuardMend, AStartFinishesAnUndoingThatACutStopped) {
    TestPlace place;
    enum Left {
        kMarkOnly,
        kOut,
        kBack,
        kRefusedTwice,
        kOldTwice,
        kTaken,
        kRenameFails,
        kBackFails,
        kForeign,
        kMarkUnread,
        kMarkUnopened,
        kMarkUnreadAlone,
        kNoMark,
        kNoMarkAlone,
        kMarkAtPlace,
        kMarkNamesOld,
        kRefusedBeside,  // the refused folder in the place, a folder named "refused" in the stage beside "old"
        // The marker's read, its open, or the look after its open failing
        // once (with the row's cause), before the undo mark is read.
        kMarkerUnread,
        kMarkerUnopened,
        kMarkerUnstated,
    };
    struct Row {
        const char *what;
        Left left;
        bool first;                      // the earlier folder is a first import's empty one
        std::vector<std::string> steps;  // the moves and flushes
        const char *note;                // the status line ("" none)
        const char *place;               // HI.TAB at the data folder's place after the start
        bool dead_beside = false;        // a dead staging folder met first, whose removal flushes the folder above
        bool put_back = false;           // mended as an import mends before its source's test
        const char *shape = "";          // what stands at the mark's name where it is no mark
        bool removal_cut = false;        // the removal's listing of the stage fails after its first entry
        int cause = EIO;                 // the failing rename's
    };
    // The last flush: the folder above's, with its file system, once the
    // stage is gone.
    const std::vector<std::string> all = {"rename game to stage/refused", "flush stage", "flush above",
                                          "rename stage/old to game", "flush above", "flush stage",
                                          "flush file system above"};
    const std::vector<std::string> back(all.begin() + 1, all.end());
    // An import's mend puts back and removes nothing.
    const std::vector<std::string> kept_stage(all.begin(), all.end() - 1);
    std::vector<std::string> with_dead_first = {"flush above", "flush file system above"};
    with_dead_first.insert(with_dead_first.end(), all.begin(), all.end());
    const std::vector<std::string> none;
    const std::string mark = "Earlier folder may be in game.import-Ab12Cd: bad undo mark; fix by hand.";
    const std::vector<std::string> set_aside = {"rename stage to ", "flush above"};
    const char aside_line[] = "game.import-Ab12Cd.set-aside by game: check disk, move yours, delete.";
    std::vector<Row> rows = {
        {"the undo mark alone", kMarkOnly, false, all, "", "old"},
        // The folder above flushed for that removal, and once that stage
        // is gone, is flushed again once the refused folder left it.
        {"the undo mark alone, after a dead staging folder's removal", kMarkOnly, false, with_dead_first, "", "old",
         true},
        {"the undo mark alone, over a first import's empty folder", kMarkOnly, true, all, "", "<missing>"},
        {"the undo mark alone, by an import's mend", kMarkOnly, false, kept_stage, "", "old", false, true},
        {"the refused folder out, the earlier one not back", kOut, false, back, "", "old"},
        {"the earlier folder back", kBack, false, {"flush above", "flush stage", "flush file system above"}, "", "old"},
        // The undo mark goes before the refused folder: a removal cut short
        // after it leaves no mark that names a freed inode.
        {"the earlier folder back, the removal cut after the refused folder", kBack, false,
         {"flush above", "flush stage"}, "Left over: game.import-Ab12Cd: Input/output error; remove it by hand.", "old",
         false, false, "", true},
        {"the refused folder under two names", kRefusedTwice, false, none,
         "Earlier folder kept in game.import-Ab12Cd: the file system needs a check.", "staged"},
        {"the earlier folder under two names", kOldTwice, false, none,
         "Earlier folder kept in game.import-Ab12Cd: the file system needs a check.", "old"},
        // Which of two folders holds the user's files only the user can
        // tell: the line says to fix it by hand, standard error how.
        // The line keeps its subject: the name gives way first, then the
        // opening to its brief form.
        {"another folder in the place", kTaken, false, none,
         "Earlier folder in ...-Ab12Cd: another folder took its place; fix by hand.", "other"},
        {"another file system's folder of the refused folder's inode number in the place", kForeign, false, none,
         "Earlier folder in ...-Ab12Cd: another folder took its place; fix by hand.", "other"},
        {"the rename out refused by a folder named refused in the stage", kRefusedBeside, false,
         {"rename game to stage/refused"}, "Earlier folder kept in ...mport-Ab12Cd: Directory not empty; fix by hand.",
         "staged"},
        {"the rename out failing", kRenameFails, false, {"rename game to stage/refused"},
         "Earlier folder kept in game.import-Ab12Cd: Input/output error.", "staged"},
        {"the earlier folder's return failing", kBackFails, false,
         {"rename game to stage/refused", "flush stage", "flush above", "rename stage/old to game"},
         "Earlier folder kept in game.import-Ab12Cd: Input/output error.", "<missing>"},
        // On a local disk left unchecked, as EUCLEAN: its check.
        {"the rename out failing with a stale file handle", kRenameFails, false, {"rename game to stage/refused"},
         "Earlier folder kept in game.import-Ab12Cd: the file system needs a check.", "staged", false, false, "",
         false, ESTALE},
        // Never set aside with the earlier folder inside, the refused one
        // left in the place: kept as a stage that may hold it.
        {"the undo mark that cannot be looked at", kMarkUnread, false, none,
         "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk.", "staged"},
        // A damaged disk's look (a stale handle's on a local disk too) says
        // its check once.
        {"the undo mark that cannot be looked at for a stale file handle", kMarkUnread, false, none,
         "Earlier folder may be in ...import-Ab12Cd: the file system needs a check.", "staged", false, false, "",
         false,
         ESTALE},
        {"the undo mark that cannot be looked at on a damaged file system", kMarkUnread, false, none,
         "Earlier folder may be in ...import-Ab12Cd: the file system needs a check.", "staged", false, false, "",
         false,
         EUCLEAN},
        // A sandbox's refusal takes the rights remedy, as EACCES does; a
        // read-only disk's does not.
        {"the undo mark whose look a sandbox refuses", kMarkUnread, false, none,
         "Earlier folder in ...port-Ab12Cd: Operation not permitted; fix .do2-undo.", "staged", false, false, "",
         false, EPERM},
        {"the undo mark whose look a read-only disk refuses", kMarkUnread, false, none,
         "Earlier folder in ...mport-Ab12Cd: Read-only file system; check the disk.", "staged", false, false, "",
         false, EROFS},
        {"the undo mark that cannot be opened", kMarkUnopened, false, none,
         "Earlier folder may be in ...ort-Ab12Cd: Permission denied; fix .do2-undo.", "staged"},
        {"the undo mark that cannot be looked at, nothing of the user's in the stage", kMarkUnreadAlone, false,
         set_aside, aside_line, "old"},
        {"no mark at the mark's name, nothing of the user's in the stage", kNoMarkAlone, false, set_aside, aside_line,
         "old", false, false, "fifo"},
        // Nothing to bring back: the folder the mark names stays in the
        // place, and the stage goes without it.
        {"the mark naming the folder in the place, no earlier folder", kMarkAtPlace, false,
         {"flush above", "flush stage", "flush file system above"}, "", "old"},
        // A look before the undo mark is read leaves the same doubt: kept
        // with the earlier folder inside, never set aside, and the next
        // start ends the undoing.
        {"the marker that cannot be read", kMarkerUnread, false, none,
         "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk.", "staged"},
        {"the marker that cannot be opened", kMarkerUnopened, false, none,
         "Earlier folder may be in ...t-Ab12Cd: Permission denied; fix .do2-import.", "staged", false, false, "", false,
         EACCES},
        {"the marker whose look after its open fails", kMarkerUnstated, false, none,
         "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk.", "staged"},
        {"the marker whose look after its open fails on a damaged file system", kMarkerUnstated, false, none,
         "Earlier folder may be in ...import-Ab12Cd: the file system needs a check.", "staged", false, false, "",
         false, EUCLEAN},
        {"the marker whose look after its open is refused", kMarkerUnstated, false, none,
         "Earlier folder may be in ...t-Ab12Cd: Permission denied; fix .do2-import.", "staged", false, false, "", false,
         EACCES},
        {"a mark naming the earlier folder, the place empty", kMarkNamesOld, false,
         {"flush stage", "flush above", "rename stage/old to game", "flush above", "flush stage",
          "flush file system above"},
         "", "old"},
    };
    // A file of the mark's size (or another) at its name that does not
    // read as a mark, beside the earlier folder, the refused one in the
    // place: each shape keeps both.
    for (const char *shape : {"zeros", "no line feed", "a carriage return", "a leading zero", "fifo", "folder",
                              "1 MiB"})
        rows.push_back({"no mark at the mark's name", kNoMark, false, none, mark.c_str(), "staged", false, false,
                        shape});
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.what) + (row.shape[0] != '\0' ? std::string(": ") + row.shape : ""));
        platform_file_forget_reports();
        const Home h = fresh_home("undoing" + std::to_string(n++));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + "/.do2-swap", kSwapText));
        const std::string dead = h.data + ".import-Aa00Aa";
        if (row.dead_beside) {
            Home other = h;
            other.stage = dead;
            ASSERT_TRUE(make_stage(other));
            ASSERT_TRUE(write_file(dead + "/data/HI.TAB", "filling"));
        }
        // The user's whole data folder in the place, the stage holding no
        // earlier folder.
        const bool alone = row.left == kMarkUnreadAlone || row.left == kNoMarkAlone || row.left == kMarkAtPlace;
        const bool refused_out = row.left == kOut || row.left == kBack || row.left == kOldTwice ||
                                 row.left == kTaken || row.left == kForeign || row.left == kMarkNamesOld;
        const std::string refused = alone ? h.stage + "/data" : refused_out ? h.stage + "/refused" : h.data;
        const bool earlier_back = alone || row.left == kBack || row.left == kOldTwice;
        const std::string earlier = earlier_back ? h.data : h.stage + "/old";
        if (row.left != kMarkNamesOld) {
            ASSERT_TRUE(write_file(refused + "/HI.TAB", "staged"));
        }
        if (row.first) {
            ASSERT_TRUE(make_dir(earlier));
        } else {
            ASSERT_TRUE(write_file(earlier + "/HI.TAB", "old"));
        }
        if (row.left == kTaken || row.left == kForeign) {
            ASSERT_TRUE(write_file(h.data + "/HI.TAB", "other"));
        }
        if (row.left == kRefusedBeside) {
            ASSERT_TRUE(write_file(h.stage + "/refused/HI.TAB", "beside"));
        }
        const std::string named = row.left == kMarkAtPlace || row.left == kForeign ? h.data
                                  : row.left == kMarkNamesOld                      ? earlier
                                                                                   : refused;
        struct stat st;
        ASSERT_EQ(lstat(named.c_str(), &st), 0);
        const std::string sound = kUndoText + std::to_string((unsigned long long)st.st_ino) + "\n";
        const std::string undo = h.stage + "/.do2-undo", shape = row.shape;
        if (shape.empty()) {
            ASSERT_TRUE(write_file(undo, sound));
        } else if (shape == "fifo") {
            ASSERT_EQ(mkfifo(undo.c_str(), 0600), 0);
        } else if (shape == "folder") {
            ASSERT_TRUE(make_dir(undo));
        } else {
            const std::string inode = sound.substr(std::strlen(kUndoText));
            const std::string text = shape == "zeros"               ? std::string(sound.size(), '\0')
                                     : shape == "no line feed"      ? sound.substr(0, sound.size() - 1)
                                     : shape == "a carriage return" ? sound.substr(0, sound.size() - 1) + "\r\n"
                                     : shape == "a leading zero"    ? kUndoText + ("0" + inode)
                                                                    : std::string(1 << 20, 'x');
            ASSERT_TRUE(write_file(undo, text));
        }
        const bool marker_unread =
            row.left == kMarkerUnread || row.left == kMarkerUnopened || row.left == kMarkerUnstated;
        const std::string aliased = row.left == kRefusedTwice ? h.stage + "/refused"
                                    : row.left == kOldTwice   ? h.stage + "/old"
                                                              : "";
        std::string said;
        std::vector<std::string> seq;
        Do2Kept kept = {};
        {
            Seams seams;
            g_watched = h.stage;
            g_moves.clear();
            g_do2_folder_rename = ordered_rename;
            if (!aliased.empty()) {
                g_aliased = aliased;
                g_alias_of = h.data;
            }
            if (row.left == kForeign) g_foreign = h.data;
            if (!aliased.empty() || row.left == kForeign) g_do2_path_look = look_aliasing;
            if (row.left == kRenameFails) g_failing_steps = {1};
            if (row.left == kBackFails) g_failing_steps = {3};
            g_failing_rename_cause = row.cause;
            if (row.dead_beside) g_sorted[h.parent] = false;
            if (row.removal_cut) {
                g_sorted[h.stage] = true;  // "refused" first
                g_sorted_cut = h.stage;
            }
            if (row.left == kMarkUnread || row.left == kMarkUnreadAlone) {
                g_unseen = undo;
                g_unseen_cause = row.cause;
                g_do2_path_look = look_failing_at;
            }
            if (row.left == kMarkUnopened) {
                // The marker's open, then the undo mark's, refused.
                g_arming = h.parent;
                g_arming_kind = PLATFORM_CALL_OPEN;
                g_arming_cause = EACCES;
                g_arming_at = 2;
                g_arming_openings = 0;
                g_platform_folder_open = open_arming;
            }
            if (marker_unread) {
                // The mend's looks: the stage, the marker's name, the
                // marker before its open, then the open descriptor.
                g_arming = h.parent;
                g_arming_kind = row.left == kMarkerUnread     ? PLATFORM_CALL_READ
                                : row.left == kMarkerUnopened ? PLATFORM_CALL_OPEN
                                                              : PLATFORM_CALL_STAT;
                g_arming_cause = row.cause;
                g_arming_at = row.left == kMarkerUnstated ? 4 : 1;
                g_arming_openings = 0;
                g_platform_folder_open = open_arming;
            }
            platform_fault_clear();
            platform_fault_record(1u << PLATFORM_CALL_FLUSH);
            testing::internal::CaptureStderr();
            if (row.put_back) {
                Do2DataPlaces places;
                ASSERT_EQ(do2_data_places(&places), 0);
                do2_data_mend(&places, DO2_MEND_PUT_BACK, "the lock cannot be had", &kept);
            } else {
                do2_data_repair_at_start();
            }
            said = testing::internal::GetCapturedStderr();
            seq = moves_and_flushes(h, h.stage);
            g_arming.clear();
            g_arming_at = 1;
            g_unseen_cause = EIO;
        }
        EXPECT_EQ(seq, row.steps) << said;
        expect_moves_ordered(seq);
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), row.place) << said;
        EXPECT_EQ(path_is_dir(h.data), row.left != kBackFails) << said;
        // A stage set aside is said in its own line.
        const bool aside = row.left == kMarkUnreadAlone || row.left == kNoMarkAlone;
        const char *note = aside ? do2_data_aside() : row.removal_cut ? do2_data_left() : do2_data_note();
        EXPECT_STREQ(note != nullptr ? note : "", row.note) << said;
        EXPECT_EQ(kept.kept, 0) << kept.why;
        const bool finished = row.left == kMarkOnly || row.left == kOut || row.left == kBack ||
                              row.left == kMarkAtPlace || row.left == kMarkNamesOld;
        const bool removed = finished && !row.put_back && !row.removal_cut;
        EXPECT_EQ(path_exists(h.stage), !removed && !aside) << said;
        if (row.removal_cut) {
            EXPECT_FALSE(path_exists(h.stage + "/refused")) << said;
            EXPECT_FALSE(path_exists(undo)) << said;
        }
        EXPECT_EQ(path_exists(h.stage + ".set-aside"), aside) << said;
        EXPECT_FALSE(path_exists(dead)) << said;
        EXPECT_EQ(said.find("do2: removed " + h.stage + ", a staging folder that an import left\n") != std::string::npos,
                  removed)
            << said;
        EXPECT_EQ(said.find("do2: the staging folder " + h.stage + " is kept: " + aliased +
                            " names the data folder itself, as a power loss on a file system without a journal can "
                            "leave it; check the file system\n") != std::string::npos,
                  !aliased.empty())
            << said;
        if (row.left == kNoMark || row.left == kMarkUnread || row.left == kMarkUnopened) {
            // The earlier folder stays, and standard error says what to do.
            EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "old") << said;
            const std::string ends = "; the next start then ends the undoing";
            const std::string remedy =
                row.left == kNoMark
                    ? "do2: to go on, check the disk, then look which of " + h.data + " and " + h.stage +
                          "/old holds your files"
                : row.left == kMarkUnread && row.cause != EPERM
                    ? "do2: to go on, check the disk, whose look at " + undo + " failed" + ends
                    : "do2: to go on, make " + undo + " readable again" + ends;
            EXPECT_NE(said.find(remedy), std::string::npos) << said;
        }
        // Where only the user can tell which folder holds their files,
        // what to do by hand, in the order the steps work: the folder in
        // the place moved out first, then the one to keep moved in, then
        // the mark removed; and what the next start then does.
        const bool by_hand = row.left == kTaken || row.left == kForeign || row.left == kRefusedBeside;
        if (by_hand) {
            const std::string next = "the next start then removes the staging folder with what is left in it where "
                                     "its record tells that it was made in this boot and on this mount, else sets it "
                                     "aside whole, never entering it\n";
            const std::string advice =
                row.left == kRefusedBeside
                    ? "do2: to go on, look which of " + h.stage + "/old and " + h.stage + "/refused holds your files (" +
                          h.data + " is the import that was refused): first move " + h.data +
                          " out of the way, then move the one that holds them to " + h.data + ", then remove " + undo +
                          "; " + next
                    : "do2: to go on, look which of " + h.data + " and " + h.stage + "/old holds your files: where " +
                          "it is " + h.stage + "/old, first move " + h.data + " out of the way, then move " + h.stage +
                          "/old to " + h.data + "; where it is " + h.data + ", move " + h.stage +
                          "/old out of the staging folder; then remove " + undo + "; " + next;
            EXPECT_EQ(times_in(said, advice), 1) << said;
            EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "old") << said;
            // Followed by hand, keeping the earlier folder: the next start
            // leaves it in the place and removes the staging folder, which
            // its record vouches for.
            ASSERT_EQ(rename(h.data.c_str(), (h.home + "/moved-out").c_str()), 0);
            ASSERT_EQ(rename((h.stage + "/old").c_str(), h.data.c_str()), 0);
            ASSERT_EQ(unlink(undo.c_str()), 0);
            platform_file_forget_reports();
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            const std::string next_said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(read_file(h.data + "/HI.TAB"), "old") << next_said;
            EXPECT_FALSE(path_exists(h.stage)) << next_said;
            EXPECT_EQ(do2_data_note(), nullptr) << next_said;
            continue;
        }
        // What to do past a mark that cannot be read is said for such a
        // mark alone.
        if (row.left != kNoMark && row.left != kMarkUnread && row.left != kMarkUnopened && !by_hand && !marker_unread) {
            EXPECT_EQ(said.find("do2: to go on, "), std::string::npos) << said;
        }
        if (marker_unread) {
            // The look that failed is the marker's, and the stage is kept
            // whole with the earlier folder inside.
            const std::string cause = std::strerror(row.cause);
            EXPECT_NE(said.find("do2: cannot look at " + h.stage + "/.do2-import: " + cause), std::string::npos)
                << said;
            EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "old") << said;
            EXPECT_EQ(said.find("set aside"), std::string::npos) << said;
        }
        if (row.left == kBackFails) {
            EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "old") << said;
            EXPECT_NE(said.find("do2: cannot put " + h.stage + "/old in place of " + h.data + ": Input/output error\n"),
                      std::string::npos)
                << said;
        }
        if (row.left == kMarkNamesOld) {
            // A second start leaves the folder put back in its place.
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(read_file(h.data + "/HI.TAB"), "old") << said;
            EXPECT_FALSE(path_exists(h.stage + "/refused")) << said;
        }
        if (row.left != kRenameFails && row.left != kBackFails && !marker_unread) continue;
        if (row.left == kRenameFails) {
            const std::string cause = std::strerror(row.cause);
            EXPECT_NE(said.find("do2: cannot rename " + h.data + ", an import that was undone, out of the way: " +
                                cause + (row.cause == ESTALE ? "; check the file system\n" : "\n")),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find("the earlier folder is kept in " + h.stage + "/old and could not be put back: " + cause +
                                (row.cause == ESTALE ? "; check the file system\n" : "\n")),
                      std::string::npos)
                << said;
        }
        // A start that can rename (or read the marker) finishes it.
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(h.data + "/HI.TAB"), "old") << said;
        EXPECT_FALSE(path_exists(h.stage)) << said;
        EXPECT_EQ(do2_data_note(), nullptr);
    }
}

// A stopped swap (the earlier folder in the stage's "old", the staged one in
// its "data", the place out) whose look fails at the stage's "old" or at
// the place is kept, its line saying the earlier folder may be there and
// what mends the look: its rights for a refusal, the disk's check for an
// input/output error, the file system's check alone for a damaged disk's
// cause; standard error says what lets the next start look again, where
// the cause's own check does not.
TEST(DataGuardMend, AKeptStageWhoseLookFailedSaysWhatMendsIt) {
    TestPlace place;
    const struct {
        const char *at;  // "old" or "place"
        int cause;
        const char *note;
        const char *next;  // what standard error says lets the program go on ("" nothing)
    } rows[] = {
        {"old", EIO, "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk.",
         "do2: to go on, check the disk, whose look at {at} failed; the next start then looks at it again\n"},
        {"old", EACCES, "Earlier folder may be in ...rt-Ab12Cd: Permission denied; fix its rights.",
         "do2: to go on, give the folders on the way to {at} their rights; the next start then looks at it again\n"},
        {"old", EPERM, "Earlier folder in ...ort-Ab12Cd: Operation not permitted; fix its rights.",
         "do2: to go on, give the folders on the way to {at} their rights; the next start then looks at it again\n"},
        {"old", ESTALE, "Earlier folder may be in ...import-Ab12Cd: the file system needs a check.", ""},
        {"place", EIO, "Earlier folder may be in ...t-Ab12Cd: Input/output error; check the disk.",
         "do2: to go on, check the disk, whose look at {at} failed; the next start then looks at it again\n"},
        {"place", EUCLEAN, "Earlier folder may be in ...import-Ab12Cd: the file system needs a check.", ""},
    };
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.at) + ": " + std::strerror(r.cause));
        platform_file_forget_reports();
        const Home h = fresh_home("look-mended" + std::to_string(n++));
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "old"));
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        const std::string at = std::string(r.at) == "old" ? h.stage + "/old" : h.data;
        std::string said, note;
        {
            Seams seams;
            g_unseen = at;
            g_unseen_cause = r.cause;
            g_do2_path_look = look_failing_at;
            testing::internal::CaptureStderr();
            do2_data_repair_at_start();
            said = testing::internal::GetCapturedStderr();
            note = do2_data_note() != nullptr ? do2_data_note() : "";
            g_unseen_cause = EIO;
        }
        EXPECT_EQ(read_file(h.stage + "/old/HI.TAB"), "old") << said;
        EXPECT_EQ(note, r.note) << said;
        EXPECT_LE(note.size(), (size_t)LAUNCHER_STATUS_COLUMNS);
        std::string next = r.next;
        if (next.find("{at}") != std::string::npos) next.replace(next.find("{at}"), 4, at);
        EXPECT_EQ(times_in(said, "do2: to go on, "), next.empty() ? 0 : 1) << said;
        if (!next.empty()) {
            EXPECT_EQ(times_in(said, next), 1) << said;
        }
        // A damaged disk's cause says its check once; a refusal, none.
        EXPECT_EQ(times_in(said, "check"), r.cause == EACCES || r.cause == EPERM ? 0 : 1) << said;
    }
    start_beside_nothing();
}

TEST(DataGuardLock, AnImportsWordThatCannotBeWrittenIsSaid) {
    TestPlace place;
    fresh_home("word");
    Do2DataPlaces places;
    ASSERT_EQ(do2_data_places(&places), 0);
    const int before = platform_lock_open(places.lock);
    ASSERT_GE(before, 0);
    ASSERT_EQ(platform_lock_say(before, "mend"), 0);
    platform_lock_close(before);
    platform_fault_clear();
    platform_fault_arm(PLATFORM_CALL_WRITE, 1, 1, EIO);
    testing::internal::CaptureStderr();
    int fd = -1;
    const int holder = do2_data_lock_import(&places, &fd);
    const std::string said = testing::internal::GetCapturedStderr();
    platform_fault_clear();
    EXPECT_EQ(holder, DO2_LOCK_TAKEN);
    EXPECT_EQ(said, std::string("do2: cannot leave the word import in ") + places.lock +
                        " for those who wait for the lock: Input/output error\n");
    char word[PLATFORM_LOCK_WORD + 1];
    platform_lock_heard(fd, word, sizeof word);
    EXPECT_STREQ(word, "mend");
    do2_data_unlock(fd);
}

// A staging folder, or one set aside, whose "data" is the folder at the
// data folder's place under a second name (a stage kept by hand beside it)
// is said as kept until a check by a start while another process holds
// the lock, shared as a running game holds it or exclusively as an import
// or another start's mend: the look moves nothing, so the lock's holder is
// no reason to skip it. What that look cannot tell (the listing beside
// failing) is said as the look that failed, with its cause, as every other
// walk says it: never as nothing there.
TEST(DataGuardLock, TheTwoNameLookIsMadeWhoeverHoldsTheLock) {
    TestPlace place;
    const struct {
        const char *what;
        bool exclusive, aside;
        bool unlisted = false;  // no part is the place; the look's listing beside fails
    } cases[] = {
        {"a game holding the lock shared", false, false},
        {"an import holding it exclusively", true, false},
        {"a game holding the lock shared, the folder set aside", false, true},
        {"an import holding it exclusively, the folder set aside", true, true},
        {"a game holding the lock shared, the listing beside failing", false, false, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        platform_file_forget_reports();
        const Home h = fresh_home("names-held" + std::to_string(n++));
        ASSERT_TRUE(write_file(h.data + "/HI.TAB", "earlier"));
        const std::string root = c.aside ? h.stage + ".set-aside" : h.stage;
        ASSERT_TRUE(make_unvouched_stage(root));
        ASSERT_TRUE(write_file(root + "/data/HI.TAB", "earlier"));
        // Kept by hand: moved, another folder at the place.
        Home other = h;
        other.stage = h.data + ".import-Zz98Yx";
        ASSERT_TRUE(make_stage(other));
        ASSERT_TRUE(write_file(other.stage + "/old/HI.TAB", "older"));
        ASSERT_TRUE(write_file(other.stage + "/data/HI.TAB", "staged"));
        const int holder = platform_lock_open((h.parent + "/game.lock").c_str());
        ASSERT_GE(holder, 0);
        ASSERT_EQ(platform_lock_try(holder, c.exclusive ? 1 : 0), 0);
        const std::map<std::string, std::string> before = tree_snapshot(h.parent);
        std::string said, note;
        {
            Seams seams;
            if (c.unlisted) {
                // The first listing beside (whether any stage stands)
                // passes; the look's own fails at its first read.
                g_arming = h.parent;
                g_arming_kind = PLATFORM_CALL_LISTING;
                g_arming_cause = EIO;
                g_arming_openings = 0;
                g_arming_opening = 2;  // the lock held: the look is the walk, with no first pass
                g_platform_folder_open = open_arming;
            } else {
                g_aliased = root + "/data";
                g_alias_of = h.data;
                g_do2_path_look = look_aliasing;
            }
            said = start_saying(&note);
            EXPECT_TRUE(g_steps.empty()) << said;
            g_arming.clear();
            g_arming_opening = 4;
        }
        platform_lock_close(holder);
        EXPECT_EQ(tree_snapshot(h.parent), before) << said;
        if (c.unlisted) {
            // Said as the listing that failed, with its cause: a stage it
            // did not reach may have a part at the place.
            EXPECT_EQ(note.rfind("Cannot list ", 0), 0u) << note << "\n" << said;
            EXPECT_NE(note.find("VedAdoror2: Input/output error"), std::string::npos) << note;
            EXPECT_EQ(times_in(said, "do2: cannot list " + h.parent + ": Input/output error; a staging folder there "
                                     "may hold the earlier folder of " + h.data + ", so nothing is put in its place\n"),
                      1)
                << said;
            continue;
        }
        // The check, for the folder named by its letters (and ".set-aside").
        EXPECT_NE(note.find(c.aside ? "Ab12Cd.set-aside: the file system needs a check."
                                    : "game.import-Ab12Cd: the file system needs a check."),
                  std::string::npos)
            << note << "\n" << said;
        EXPECT_EQ(times_in(said, "do2: the staging folder " + root + " is kept: " + root +
                                     "/data names the data folder itself, as a power loss on a file system without a "
                                     "journal can leave it; check the file system\n"),
                  1)
            << said;
    }
    start_beside_nothing();
}

// A start whose lock cannot be opened for a stale file handle (a damaged
// disk's cause on a local disk) beside a swap stopped between its renames
// keeps the earlier folder where it is, and its line says the check: the
// record the start fills itself carries the lock's cause by its number.
TEST(DataGuardLock, AStartWhoseLockOpenMeetsAStaleHandleBesideAStoppedSwapSaysTheCheck) {
    TestPlace place;
    platform_file_forget_reports();
    const Home h = fresh_home("lock-stale");
    ASSERT_TRUE(make_stage(h));
    ASSERT_TRUE(write_file(h.stage + "/old/HI.TAB", "earlier"));
    ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
    const std::map<std::string, std::string> before = tree_snapshot(h.parent);
    std::string said, note;
    {
        Seams seams;
        // The opens: the marker's at the start's first look, then the lock's.
        platform_fault_arm(PLATFORM_CALL_OPEN, 2, 1, ESTALE);
        said = start_saying(&note);
    }
    EXPECT_NE(said.find("game.lock: Stale file handle; check the file system\n"), std::string::npos) << said;
    EXPECT_EQ(tree_snapshot(h.parent), before) << said;
    EXPECT_EQ(note.rfind("Earlier folder kept in game.import-Ab12Cd: ", 0), 0u) << note << "\n" << said;
    EXPECT_TRUE(note.find("the file system needs a check.") != std::string::npos ||
                note.find("; check the file system.") != std::string::npos)
        << note << "\n" << said;
    start_beside_nothing();
}

// The lines of the mend and of the removal of a staging folder name the
// staging folder, the data folder and the lock by a path below HOME: where
// HOME holds an escape, a bell and a lone 9Bh, each line spells them by
// their bytes, on standard error and in the status line. A cause that says
// the file system is damaged (EUCLEAN, EBADMSG) adds that it needs a check,
// in every kind of line: a look, a flush, a removal that fails, a look
// inside a stage that keeps it as it is, a put-back that fails, a lock that
// cannot be had; another cause says none.
int rename_damaged(const char *, const char *) {
    errno = EBADMSG;
    return -1;
}
int flock_damaged(int, int) {
    errno = EUCLEAN;
    return -1;
}

// What keeps the data folder from being made for its path's length names
// no folder that could not be named, in one line at the start, with what to
// do, and nothing of staging folders, which no folder below it can hold;
// the status line says it too, within the line. HOME is blamed for what
// HOME does: a name longer than its file system takes (256 bytes and more),
// a data folder's path past the 511 bytes the settings' game folder takes.
// A data folder that a link ($HOME/Library) puts at a path past the 959
// bytes that leave room beside it for a staging folder (also where the
// folders below the link are not made yet), or at a name too long (its
// own, or its staging folders' 14 bytes longer), is named where it lies,
// and a shorter HOME is not what mends it. A name of 255 bytes, a path of
// 511, a real path of 959 and a data folder's real name of 241 are taken:
// a HOME not there says nothing.
TEST(DataGuardStart, WhatKeepsTheDataFolderFromBeingMadeIsSaidInOneLineWithWhatToDo) {
    TestPlace place;
    char here_c[4096];
    ASSERT_NE(getcwd(here_c, sizeof here_c), nullptr);
    char real_c[PATH_MAX];
    ASSERT_NE(realpath(here_c, real_c), nullptr);
    const std::string here = here_c, real_here = real_c;
    const std::string below = "/Library/Application Support/VedAdoror2/game";
    // A folder of `length` bytes below real_here, named by folders of at
    // most 200 bytes, its data folder's folders made in it.
    auto deep = [&](const std::string &name, size_t length) {
        const std::string d = deep_path(real_here + "/" + name, length);
        EXPECT_TRUE(make_dir(d + "/Application Support/VedAdoror2"));
        return d;
    };
    const std::string real_most = deep("most", 959 - 36), real_over = deep("over", 960 - 36);
    // A folder whose real path passes PATH_MAX, which no one path string
    // names: a link to a folder of some 3,000 bytes, and folders of some
    // 1,200 bytes more made through it.
    // The data folder made there, or not yet.
    auto past_of = [&](const std::string &name, bool made) {
        const std::string first = deep(name, 3000), link = real_here + "/" + name + "-link";
        EXPECT_EQ(symlink(first.c_str(), link.c_str()), 0);
        std::string past = link;
        while (past.size() < link.size() + 1200) past += "/" + std::string(200, 'e');
        EXPECT_TRUE(make_dir(past + "/Application Support/VedAdoror2" + (made ? "/game" : "")));
        return past;
    };
    const std::string past = past_of("past", false), past_made = past_of("past-made", true);
    // A folder of `length` bytes with nothing made in it: the data folder's
    // folders below a link to it are not there yet.
    auto bare_of = [&](const std::string &name, size_t length) {
        const std::string d = deep_path(real_here + "/" + name, length);
        EXPECT_TRUE(make_dir(d));
        return d;
    };
    const std::string bare = bare_of("bare", 2400), bare_past = bare_of("bare-past", 4070);
    // A folder whose data folder is a link to a folder named `length` bytes
    // (made there where it can be): a name that fits, whose staging
    // folders' names beside it (14 bytes more) may not, or one too long
    // itself.
    auto game_link = [&](const std::string &name, size_t length) {
        const std::string folder = real_here + "/" + name, to = folder + "/" + std::string(length, 'g');
        EXPECT_TRUE(make_dir(folder + "/Application Support/VedAdoror2"));
        if (length <= 255) {
            EXPECT_TRUE(make_dir(to));
        }
        EXPECT_EQ(symlink(to.c_str(), (folder + "/Application Support/VedAdoror2/game").c_str()), 0);
        return folder;
    };
    const std::string lock_long = game_link("lock-long", 251), stage_long = game_link("stage-long", 242);
    const std::string stage_most = game_link("stage-most", 241), game_long = game_link("game-long", 256);
    const std::string name_long = real_here + "/" + std::string(256, 'n');
    // A HOME of two folders whose data folder's path is `length` bytes.
    auto home_of = [&](size_t length) {
        const size_t names = length - here.size() - below.size() - 2;
        return here + "/" + std::string(names / 2, 'a') + "/" + std::string(names - names / 2, 'b');
    };
    const std::string long_words = " holds a name longer than the file system takes (File name too long), so no data "
                                   "folder can be made under it; set a HOME without that name\n";
    const std::string long_note = "HOME holds a name too long for its file system: use a HOME without it.";
    const std::string home_note = "HOME is too long for the data folder: set a shorter one (a link will do).";
    const std::string real_note = "The data folder's real path is too long: link it to a shorter path.";
    const std::string name_said = "do2: the data folder # leads to a name longer than the file system takes (File "
                                  "name too long), so it cannot be made there; let the link on its way lead to a "
                                  "folder without that name\n";
    const std::string name_note = "The data folder's real path holds a name too long: link it elsewhere.";
    const struct Case {
        const char *what;
        std::string home;
        std::string link;  // where HOME's Library leads, or ""
        std::string said;  // @ HOME, # the data folder under HOME
        std::string note;
    } cases[] = {
        {"a name of 256 bytes", here + "/" + std::string(256, 'n'), "", "do2: HOME @" + long_words, long_note},
        {"a name of 256 bytes above HOME's last", here + "/" + std::string(256, 'n') + "/home", "",
         "do2: HOME @" + long_words, long_note},
        {"a name of 256 bytes below a folder that is missing", here + "/missing/" + std::string(256, 'n') + "/home",
         "", "do2: HOME @" + long_words, long_note},
        {"a name of 255 bytes", here + "/" + std::string(255, 'n'), "", "", ""},
        // The data folder's path past what its buffers take.
        {"a name of 450 bytes", here + "/" + std::string(450, 'n'), "", "do2: HOME @" + long_words, long_note},
        {"a data folder's path of 511 bytes", home_of(511), "", "", ""},
        {"a data folder's path of 512 bytes", home_of(512), "",
         "do2: HOME @ is too long for the data folder's path below it (at most 511 bytes), so no data folder can be "
         "made under it; set a shorter HOME (a link to this folder will do)\n",
         home_note},
        {"names of 200 bytes past the data folder's path", here + "/" + std::string(200, 'a') + "/" +
                                                                 std::string(200, 'b') + "/" + std::string(200, 'c'),
         "",
         "do2: HOME @ is too long for the data folder's path below it (at most 511 bytes), so no data folder can be "
         "made under it; set a shorter HOME (a link to this folder will do)\n",
         home_note},
        {"a link to a folder whose data folder's real path is 959 bytes", here + "/to-most", real_most, "", ""},
        {"a link to a folder whose data folder's real path is 960 bytes", here + "/to-over", real_over,
         "do2: the data folder # lies at " + real_over +
             "/Application Support/VedAdoror2/game, a path too long for it (at most 959 bytes), so it cannot be made "
             "there; let the link on its way lead to a folder with a shorter path\n",
         real_note},
        {"a link to a folder whose real path passes 4095 bytes", here + "/to-past", past,
         "do2: the data folder # lies at a path of more than 4095 bytes, a path too long for it (at most 959 bytes), "
         "so it cannot be made there; let the link on its way lead to a folder with a shorter path\n",
         real_note},
        {"a link to a folder whose real path passes 4095 bytes, the data folder there", here + "/to-past-made",
         past_made,
         "do2: the data folder # lies at a path of more than 4095 bytes, a path too long for it (at most 959 bytes), "
         "so it cannot be made there; let the link on its way lead to a folder with a shorter path\n",
         real_note},
        {"a link to a folder 2,400 bytes deep with nothing made in it", here + "/to-bare", bare,
         "do2: the data folder # lies at " + bare +
             "/Application Support/VedAdoror2/game, a path too long for it (at most 959 bytes), so it cannot be made "
             "there; let the link on its way lead to a folder with a shorter path\n",
         real_note},
        {"a link to a folder 4,070 bytes deep with nothing made in it", here + "/to-bare-past", bare_past,
         "do2: the data folder # lies at a path of more than 4095 bytes, a path too long for it (at most 959 bytes), "
         "so it cannot be made there; let the link on its way lead to a folder with a shorter path\n",
         real_note},
        {"a data folder that is a link to a name of 251 bytes", here + "/to-lock-long", lock_long, name_said, name_note},
        // Its staging folders' names take 14 bytes more.
        {"a data folder that is a link to a name of 242 bytes", here + "/to-stage-long", stage_long, name_said,
         name_note},
        {"a data folder that is a link to a name of 241 bytes", here + "/to-stage-most", stage_most, "", ""},
        {"a data folder that is a link to a name of 256 bytes", here + "/to-game-long", game_long, name_said,
         name_note},
        {"a link to a name of 256 bytes", here + "/to-long", name_long,
         "do2: the data folder # leads to a name longer than the file system takes (File name too long), so it "
         "cannot be made there; let the link on its way lead to a folder without that name\n",
         "The data folder's real path holds a name too long: link it elsewhere."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (!k.link.empty()) {
            ASSERT_TRUE(make_dir(k.home));
            ASSERT_EQ(symlink(k.link.c_str(), (k.home + "/Library").c_str()), 0);
        }
        setenv("HOME", k.home.c_str(), 1);
        testing::internal::CaptureStderr();
        do2_data_repair_at_start();
        const std::string said = testing::internal::GetCapturedStderr();
        std::string line = k.said;
        for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, k.home);
        for (size_t at; (at = line.find('#')) != std::string::npos;) line.replace(at, 1, k.home + below);
        EXPECT_EQ(said, line);
        const char *note = do2_data_note();
        EXPECT_EQ(note != nullptr ? note : "", k.note);
        EXPECT_LE(k.note.size(), (size_t)LAUNCHER_STATUS_COLUMNS);
        EXPECT_EQ(do2_data_home_name_too_long(), k.note.empty() ? 0 : 1);
        testing::internal::CaptureStderr();
        do2_data_say_home_name_too_long();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    }
}

// Every line of the guard that quotes a path below a HOME of the user's
// naming spells what does not print by its bytes: an escape, a bell, a lone
// 9Bh, and the characters that would reorder the rest of the line (an
// override, U+202E, an isolate, U+2066, and the mark U+200F); a backslash
// too, so that the characters "\x1b" read apart from the byte.
TEST(DataGuardSpelled, EveryLineSpellsItsPathsAndADamagedFileSystemSaysToCheckIt) {
    TestPlace place;
    const std::string raw = "g\x1b[2J\x07\x9b\xe2\x80\xae\xe2\x81\xa6\xe2\x80\x8f\\x1b";
    const std::string spelled = "g\\x1b[2J\\x07\\x9b\\xe2\\x80\\xae\\xe2\\x81\\xa6\\xe2\\x80\\x8f\\x5cx1b";
    enum Fault { kLook, kFlush, kForeign, kWord, kRemoval, kAside, kPutBack, kNoLock };
    struct Case {
        const char *what;
        Fault fault;
        int cause;
        const char *line;            // @ the spelled HOME
        const char *left = nullptr;  // the status line, where the row says it
    } const cases[] = {
        {"a look that fails", kLook, EIO,
         "do2: cannot look at @/Library/Application Support/VedAdoror2/game.import-Ab12Cd: Input/output error; the "
         "staging folder @/Library/Application Support/VedAdoror2/game.import-Ab12Cd is kept for a later look\n"},
        {"a look on a damaged file system", kLook, EUCLEAN,
         "do2: cannot look at @/Library/Application Support/VedAdoror2/game.import-Ab12Cd: Structure needs cleaning; "
         "check the file system; the staging folder @/Library/Application Support/VedAdoror2/game.import-Ab12Cd is "
         "kept for a later look\n"},
        {"a flush of the folder above on a damaged file system", kFlush, EBADMSG,
         "do2: the folder above @/Library/Application Support/VedAdoror2/game could not be flushed: Bad message; "
         "check the file system; the staging folder @/Library/Application Support/VedAdoror2/game.import-Ab12Cd is "
         "kept with what it holds until a start can flush it\n"},
        {"an entry on another file system", kForeign, 0,
         "do2: cannot remove @/Library/Application Support/VedAdoror2/game.import-Ab12Cd, which an import left and "
         "which holds nothing the game folder needs: "},
        {"a lock's word that cannot be written", kWord, EIO,
         "do2: cannot leave the word import in @/Library/Application Support/VedAdoror2/game.lock for those who wait "
         "for the lock: Input/output error\n"},
        {"a removal on a damaged file system", kRemoval, EUCLEAN,
         "do2: cannot remove @/Library/Application Support/VedAdoror2/game.import-Ab12Cd, which an import left and "
         "which holds nothing the game folder needs: Structure needs cleaning; check the file system\n",
         "Left over: game.import-Ab12Cd: the file system needs a check."},
        // Rights mend a removal refused for want of them, and no other.
        {"a removal refused for want of permission", kRemoval, EPERM,
         "do2: cannot remove @/Library/Application Support/VedAdoror2/game.import-Ab12Cd, which an import left and "
         "which holds nothing the game folder needs: Operation not permitted\n",
         "game.import-Ab12Cd: Operation not permitted; give it its rights."},
        {"a removal refused for want of access", kRemoval, EACCES,
         "do2: cannot remove @/Library/Application Support/VedAdoror2/game.import-Ab12Cd, which an import left and "
         "which holds nothing the game folder needs: Permission denied\n",
         "Left over: game.import-Ab12Cd: Permission denied; give it its rights."},
        {"a removal on a file system mounted read-only", kRemoval, EROFS,
         "do2: cannot remove @/Library/Application Support/VedAdoror2/game.import-Ab12Cd, which an import left and "
         "which holds nothing the game folder needs: Read-only file system\n",
         "Left over: game.import-Ab12Cd: Read-only file system; remove it by hand."},
        {"a stage that no record vouches for, set aside", kAside, 0,
         "do2: the staging folder @/Library/Application Support/VedAdoror2/game.import-Ab12Cd is set aside as "
         "@/Library/Application Support/VedAdoror2/game.import-Ab12Cd.set-aside: an import that a restart or a lost "
         "disk stopped left it, and such a stop can leave names in it that the disk has since given to other files; "
         "nothing in it was entered; " ASIDE_LOOK "\n"},
        {"a put-back on a damaged file system", kPutBack, EBADMSG,
         "do2: cannot put @/Library/Application Support/VedAdoror2/game.import-Ab12Cd/data in place of "
         "@/Library/Application Support/VedAdoror2/game: Bad message; check the file system\n"},
        {"a lock on a damaged file system", kNoLock, EUCLEAN,
         "do2: cannot lock @/Library/Application Support/VedAdoror2/game.lock: Structure needs cleaning; check the "
         "file system; the import goes on without the lock\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Seams seams;
        platform_file_forget_reports();
        const std::string name = raw + std::to_string(n++);
        const Home h = fresh_home(name);
        char here[4096];
        const std::string shown_home =
            std::string(getcwd(here, sizeof here) != nullptr ? here : ".") + "/" + spelled + std::to_string(n - 1);
        ASSERT_TRUE(make_stage(h));
        ASSERT_TRUE(write_file(h.stage + "/data/HI.TAB", "staged"));
        // To put back: a swap stopped between its renames, the earlier
        // folder in the stage's "old" and nothing in its place.
        ASSERT_TRUE(write_file((c.fault == kPutBack ? h.stage + "/old" : h.data) + "/HI.TAB", "in place"));
        Do2DataPlaces places;
        ASSERT_EQ(do2_data_places(&places), 0);
        const Do2Stage stage = stage_record(h);
        // A look that moves nothing, after which the folder above is taken
        // as not yet flushed, whatever an earlier case flushed.
        Do2Kept kept;
        do2_data_mend(&places, DO2_MEND_LOOK, "", &kept);
        ASSERT_EQ(kept.kept, c.fault == kPutBack ? 1 : 0);
        g_unseen = c.fault == kLook ? h.stage : "";
        g_unseen_cause = c.cause;
        if (c.fault == kLook) g_do2_path_look = look_failing_at;
        if (c.fault == kForeign) {
            g_foreign = h.stage + "/data";
            g_do2_removal_look = look_aliasing;
        }
        // The removal's own look at the stage, or the look inside it
        // before anything goes.
        if (c.fault == kRemoval) {
            g_unseen = h.stage;
            g_do2_removal_look = look_failing_at;
        }
        if (c.fault == kAside) {
            ASSERT_EQ(unlink((h.stage + "/.do2-origin").c_str()), 0);
        }
        if (c.fault == kPutBack) g_do2_folder_rename = rename_damaged;
        int (*const locks)(int, int) = g_platform_flock;
        if (c.fault == kNoLock) g_platform_flock = flock_damaged;
        platform_fault_clear();
        if (c.fault == kFlush) platform_fault_arm(PLATFORM_CALL_FLUSH, 1, 1, c.cause);
        if (c.fault == kWord) platform_fault_arm(PLATFORM_CALL_WRITE, 1, 1, c.cause);
        testing::internal::CaptureStderr();
        int fd = -1;
        if (c.fault == kWord || c.fault == kNoLock)
            do2_data_lock_import(&places, &fd);
        else if (c.fault == kPutBack)
            do2_data_mend(&places, DO2_MEND_ALL, nullptr, &kept);
        else
            do2_stage_remove(&places, &stage);
        const std::string said = testing::internal::GetCapturedStderr();
        g_platform_flock = locks;
        platform_fault_clear();
        g_unseen.clear();
        g_unseen_cause = EIO;
        if (fd >= 0) do2_data_unlock(fd);
        std::string line = c.line;
        for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, shown_home);
        EXPECT_EQ(said.rfind(line, 0), 0u) << said << "\n" << line;
        // The lock's lines and the put-back leave nothing over.
        const bool leaves = c.fault != kWord && c.fault != kNoLock && c.fault != kPutBack;
        const std::string left = !leaves || do2_data_left() == nullptr ? "" : do2_data_left();
        EXPECT_TRUE(!leaves || !left.empty());
        if (c.left != nullptr) {
            EXPECT_EQ(left, c.left);
        }
        for (const char control : {'\x1b', '\x07', '\x9b'}) {
            EXPECT_EQ(said.find(control), std::string::npos) << said;
            EXPECT_EQ(left.find(control), std::string::npos) << left;
        }
        for (const char *format : {"\xe2\x80\xae", "\xe2\x81\xa6"}) {
            EXPECT_EQ(said.find(format), std::string::npos) << said;
        }
    }
}

}  // namespace

namespace {

// ---- Saves cut between their write and their rename ----

// The names of side files of the layer's form, and their process number.
TEST(CutSave, ASideFilesNameIsToldByItsExactForm) {
    struct Case {
        const char *entry, *name;
        long pid;
    } const cases[] = {
        {"HI.TAB.~new.4242.0", "HI.TAB", 4242},
        {"HI.TAB.~new.4242.17", "HI.TAB", 4242},
        {"HI.TAB.~new.4242.0", nullptr, 4242},
        {"a.b.~new.7.3", nullptr, 7},
        {"HI.TAB.~new.4242.0", "JM.REF", 0},  // another file's
        {"XHI.TAB.~new.4242.0", "HI.TAB", 0},
        {"HI.TA.~new.4242.0", "HI.TAB", 0},    // a name one shorter
        {"HI.TABX.~new.4242.0", "HI.TAB", 0},  // one longer
        {"HI.~new.4242.0", "HI.TAB", 0},
        {"HI.TAB.~new.4242", "HI.TAB", 0},     // no count
        {"HI.TAB.~new.04242.0", "HI.TAB", 0},  // a leading zero
        {"HI.TAB.~new.4242.00", "HI.TAB", 0},
        {"HI.TAB.~new.0.0", "HI.TAB", 0},  // no process 0
        {"HI.TAB.~new.42x.0", "HI.TAB", 0},
        {"HI.TAB.~new.4242.0x", "HI.TAB", 0},
        {"HI.TAB.~new..0", "HI.TAB", 0},
        {".~new.4242.0", nullptr, 0},  // no name before the suffix
        {"HI.TAB.~old.4242.0", "HI.TAB", 0},
        {"HI.TAB.~new.99999999999.0", "HI.TAB", 0},  // past any process number
        {"HI.TAB", "HI.TAB", 0},
        {"", nullptr, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(platform_side_file_pid(c.entry, c.name, ".~new"), c.pid) << c.entry;
}

// The kinds of save a kill can cut: the game's own save of a file (the
// high-score table through the DOS layer), the dispatcher's fresh start
// (JM.REF) and the launcher's settings.
enum SaveKind { kGuestSave, kFreshStart, kSettings };

const char *const kKillStep = "side file written";
void kill_at_rename(const char *point) {
    if (std::strcmp(point, kKillStep) == 0) raise(SIGKILL);
}

// One save of `kind` in the working folder ("game" for the game's files).
void save(SaveKind kind, const char *bytes) {
    if (kind == kGuestSave) {
        FILE *f = dos_create_file("game/HI.TAB", "wb");
        if (f == nullptr) return;
        std::fputs(bytes, f);
        dos_close_file(f);
    } else if (kind == kFreshStart) {
        const char *argv[] = {"do2.exe", bytes};
        set_req(argv[0], 2, argv);
        vga_reset(&g_vga);
        do2_dispatch(&g_run_request);
    } else {
        LauncherConfig config;
        launcher_config_defaults(&config);
        launcher_config_load(&config);
        config.scale = bytes[0] - '0';
        launcher_config_save(&config);
    }
}

// A save killed between its write and its rename (a child of the test that
// takes SIGKILL at that step) leaves the user's file whole, as it was, and
// its side file; the next save of that file removes the side file, since
// its process no longer runs, names it once on standard error, and puts the
// new file in place. A side file of a process that still runs (the test's
// own, another live process's) stays, unsaid.
TEST(CutSave, TheNextSaveOfTheFileRemovesWhatAKilledSaveLeft) {
    TestPlace place;
    struct Case {
        const char *what;
        SaveKind kind;
        const char *file, *suffix;
        const char *cut, *next;  // what each save is given
        const char *folder;      // the folder part of the path its line names
    } const cases[] = {
        {"the game's save of its table", kGuestSave, "game/HI.TAB", ".~new", "cut table", "whole table", ""},
        {"the dispatcher's fresh start", kFreshStart, "game/JM.REF", ".~new", "M", "S", ""},
        {"the launcher's settings", kSettings, "vedadoror2.ini", ".tmp", "3", "4", "./"},
    };
    launcher_config_use("vedadoror2.ini", "VedAdoror2");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Home h = fresh_home("cut" + std::to_string(n++));
        remove_path("game");
        remove_path("vedadoror2.ini");
        ASSERT_TRUE(write_file("game/unpacked/PRO1.EXE", "MZ"));
        ASSERT_TRUE(write_file("game/HI.TAB", "the user's table"));
        ASSERT_TRUE(write_file("game/JM.REF", std::string(42, '\x01')));
        ASSERT_EQ(dos_init("game"), 0);
        save(c.kind, c.next);  // the file as a save makes it
        const std::string before = read_file(c.file);
        ASSERT_NE(before, "<missing>");
        ASSERT_TRUE(side_files(c.file, c.suffix).empty());

        std::fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            g_platform_file_stop = kill_at_rename;
            save(c.kind, c.cut);
            _exit(3);  // not killed
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::string left = std::string(c.file) + c.suffix + "." + std::to_string(pid) + ".0";
        ASSERT_EQ(side_files(c.file, c.suffix), std::vector<std::string>{left});
        EXPECT_EQ(read_file(c.file), before);

        // Side files of processes that run: this one's, and a child's that
        // waits for the test.
        int hold[2];
        ASSERT_EQ(pipe(hold), 0);
        const pid_t waiting = fork();
        ASSERT_GE(waiting, 0);
        if (waiting == 0) {
            char byte;
            close(hold[1]);
            _exit(read(hold[0], &byte, 1) < 0 ? 1 : 0);
        }
        close(hold[0]);
        const std::vector<std::string> live = {
            std::string(c.file) + c.suffix + "." + std::to_string(getpid()) + ".9",
            std::string(c.file) + c.suffix + "." + std::to_string(waiting) + ".0"};
        for (const std::string &name : live) ASSERT_TRUE(write_file(name, "live"));
        testing::internal::CaptureStderr();
        save(c.kind, c.cut);
        const std::string said = testing::internal::GetCapturedStderr();
        close(hold[1]);
        ASSERT_EQ(waitpid(waiting, &status, 0), waiting);
        EXPECT_EQ(said, "do2: removed " + std::string(c.folder) + left + ", the leftover of a cut save\n");
        EXPECT_FALSE(path_exists(left));
        std::vector<std::string> kept = live;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(side_files(c.file, c.suffix), kept);
        EXPECT_NE(read_file(c.file), before) << "the save was not made";
        for (const std::string &name : live) remove_path(name);
    }
}

// A start's look at the data folder (the launcher's, and a game's that
// takes the folder's lock) removes what cut saves of the system's left
// there, each named once: a regular file named as a side file of a file the
// system saves in that folder, of that save's suffix, whose process no
// longer runs (HI.TAB and JM.REF in any case, as the DOS layer spells them;
// the songs a launch copies in; the settings only where they are saved).
// Every other entry is the user's and stays, whatever its name.
TEST(CutSave, AStartsLookAtTheDataFolderRemovesWhatCutSavesLeft) {
    TestPlace place;
    launcher_config_use("vedadoror2.ini", "VedAdoror2");
    enum Kind { kFile, kLink };
    struct Case {
        const char *entry;  // %s: the number of a process that has ended
        Kind kind;
        bool removed;
    } const cases[] = {
        {"HI.TAB.~new.%s.0", kFile, true},
        {"JM.REF.~new.%s.1", kFile, true},
        {"hi.tab.~new.%s.2", kFile, true},  // the game's file as the folder spells it
        {"STAGE1.DAT.part.%s.0", kFile, true},
        {"HI.TAB", kFile, false},
        {"saves", kFile, false},
        {"HI.TAB.~new.0%s.0", kFile, false},  // a leading zero
        {"NOTES.~new.%s", kFile, false},
        {"HI.TA.~new.%s.0", kFile, false},    // a name one shorter than the saved file's
        {"HI.TABX.~new.%s.0", kFile, false},  // one longer
        {"HI.~new.%s.0", kFile, false},
        {"HI.TAB.tmp.%s.1", kFile, false},  // a suffix of another save's
        {"notes.tmp.%s.1", kFile, false},   // a name no save writes
        {"NOTES.TXT.~new.%s.0", kFile, false},
        {"stage1.dat.part.%s.0", kFile, false},   // the songs are copied in under their own spelling
        {"vedadoror2.ini.tmp.%s.0", kFile, false},  // the settings are not saved here
        {"HI.TAB.~new.%s.4", kLink, false},
    };
    for (const bool game : {false, true}) {
        SCOPED_TRACE(game ? "a game's start" : "the launcher's start");
        const Home h = fresh_home(game ? "game-start" : "launcher-start");
        const std::string dead = std::to_string(ended_process()), own = std::to_string(getpid());
        std::vector<std::string> names;
        for (const Case &c : cases) {
            char name[128];
            std::snprintf(name, sizeof name, c.entry, dead.c_str());
            names.push_back(name);
            const std::string path = h.data + "/" + name;
            if (c.kind == kFile) { ASSERT_TRUE(write_file(path, "kept")) << name; }
            if (c.kind == kLink) { ASSERT_EQ(symlink("HI.TAB", path.c_str()), 0) << name; }
        }
        const std::string live = "HI.TAB.~new." + own + ".0";  // this process's: a writer that runs
        ASSERT_TRUE(write_file(h.data + "/" + live, "kept"));
        testing::internal::CaptureStderr();
        if (game)
            ASSERT_EQ(do2_data_lock_game(h.data.c_str()), 0);
        else
            do2_data_repair_at_start();
        const std::string said = testing::internal::GetCapturedStderr();
        std::string named;
        for (size_t i = 0; i < names.size(); ++i) {
            const Case &c = cases[i];
            const std::string path = h.data + "/" + names[i];
            struct stat st;
            EXPECT_EQ(lstat(path.c_str(), &st) != 0, c.removed) << names[i];
            if (c.removed) {
                EXPECT_NE(said.find("do2: removed " + path + ", the leftover of a cut save\n"), std::string::npos)
                    << names[i] << ": " << said;
                named += "do2: removed " + path + ", the leftover of a cut save\n";
            } else {
                EXPECT_EQ(read_file(path), "kept") << names[i];  // a link reads as the file it names
            }
        }
        EXPECT_EQ(said.size(), named.size()) << said;  // each once, and nothing of what stays
        EXPECT_EQ(read_file(h.data + "/" + live), "kept");
    }
}

// The settings' leftover is removed only where the settings are saved: a
// start whose working folder is the data folder, where the launcher saves
// its settings.
TEST(CutSave, TheSettingsLeftoverIsRemovedWhereTheSettingsAreSaved) {
    TestPlace place;
    launcher_config_use("vedadoror2.ini", "VedAdoror2");
    const Home h = fresh_home("settings-here");
    ASSERT_TRUE(make_dir(h.data));
    const std::string cut = "vedadoror2.ini.tmp." + std::to_string(ended_process()) + ".0";
    ASSERT_TRUE(write_file(h.data + "/vedadoror2.ini", "[game]\n"));
    ASSERT_TRUE(write_file(h.data + "/" + cut, "cut"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(h.data.c_str()), 0);
    testing::internal::CaptureStderr();
    do2_data_repair_at_start();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(here), 0);
    EXPECT_FALSE(path_exists(h.data + "/" + cut));
    EXPECT_EQ(said, "do2: removed " + h.data + "/" + cut + ", the leftover of a cut save\n");
    EXPECT_EQ(read_file(h.data + "/vedadoror2.ini"), "[game]\n");
}

}  // namespace
