// Host files written whole or not at all. A file opened here for writing is
// written to a side file in the same folder (the path with a suffix), which
// takes the file's place only when it is closed after every write
// succeeded; otherwise the side file is removed and the old file stays as it
// was. A full disk or a process killed while writing thus never leaves a
// file empty or cut short. The guest's files, the dispatcher's JM.REF, the
// launcher's configuration and the import's copies all go through here.
#pragma once

#include <cerrno>
#include <cstdio>
#include <sys/types.h>
#include "machine/platform_text.h"

// Side files open at one time: every guest stream and handle, and a few of
// the runtime's own.
constexpr int PLATFORM_SIDE_FILES = 48;

// How platform_side_open writes, the flags or'ed together.
enum {
    // A folder that lets no side file be made has an existing file written
    // in place (see below).
    PLATFORM_SIDE_IN_PLACE = 1,
    // An output (a screenshot, a recorded picture, a sound dump), not a
    // save: put in place whole, but not flushed to the disk first.
    PLATFORM_SIDE_OUTPUT = 2,
    // A save of a user's file (the guest's files, JM.REF, the settings):
    // the side files of the same file (its name as written) and suffix that
    // a cut save left are removed first, each named on standard error
    // (platform_side_sweep).
    PLATFORM_SIDE_SWEEP = 4,
};

// The errno of an open refused because the old file's access control list
// could not be carried to its side file; platform_file_cause says it with
// the host's cause.
constexpr int PLATFORM_ACL_UNCARRIED = ENOTRECOVERABLE;

// Opens a side file of `path` with the fopen `mode`, which must create or
// empty the file ("w", "wb", "w+b"). The side file is made afresh beside the
// file as "<path><suffix>.<pid>.<n>" (this process's number, then the first
// number that no file has), with O_CREAT | O_EXCL | O_NOFOLLOW: each writer,
// in this process or another, has its own, so two instances writing one
// file never share or empty each other's side file and the last to close
// puts its whole file in place; a link planted at a side file's name is
// never followed. Side files of other names (another instance's, or one
// that a kill left behind) are left alone, unless `flags` holds
// PLATFORM_SIDE_SWEEP: then those of this file and suffix whose process no
// longer runs are removed before the side file is made, each named on
// standard error as platform_side_sweep names it. A
// link as `path` is followed, so the file it names is replaced and the link
// stays. A link that names nothing has the file made where it points (the
// side file beside it there), so the link stays and names the new file;
// when the folder it points into is missing, the open fails with ENOLINK,
// and links that name each other with ELOOP. Where a writer set its own
// identity for the file (platform_side_identity), the side file takes that
// instead of what follows. The side file takes the old
// file's permission bits; where the host will not give them, a side file
// that would leave the file more open (a bit the old file lacked) is
// removed and the open fails with the host's cause, while one with fewer
// bits is saved, the bits lost said once per file on standard error. The
// side file is made with the old file's owner bits alone (a new file with
// 0666, less the umask), so that it is never more open than the file while
// it is written, and is given, before those bits, the old file's group and
// its access control list (platform_acl.h; one that it took from its
// folder's default list, where the old file has none, is taken off). Where
// the group cannot be given, the group's bits (and set-group-ID) are left
// out, said as bits lost with the group; where the list cannot be read or given, the side
// file is removed and the open fails with errno PLATFORM_ACL_UNCARRIED (the
// old file kept): without it, the file would be more open. `path` itself is not touched: an old file keeps
// its bytes and a missing one stays missing until the close puts the side
// file in its place. Null, with errno set, when `path` is a folder, an
// existing file cannot be written, or the side file cannot be made; with
// EMFILE, touching nothing, when PLATFORM_SIDE_FILES side files are open
// already. Anything other than a regular file at `path` (a device, a FIFO,
// a link to either) is refused with ENODEV and never opened: writing it
// would block (a FIFO) or keep nothing (/dev/null). With
// PLATFORM_SIDE_IN_PLACE in `flags`, a folder that lets no side file be made (EACCES,
// EROFS) while an existing file there can be written has the file written
// in place, opened without waiting and only when it is a regular file: a
// read-only folder then works as it did before side files. Such a file is
// never emptied at the open: its bytes are kept, the stream sees a file
// that starts empty (its reads, seeks and length are those of the bytes
// written since), the new bytes go over the old, and only a close after
// every write succeeded cuts the file to its new length; a failed write,
// flush or close has the kept bytes written back, so the file is left as it
// was, as a side file leaves it. A file that is not there yet is never made
// in place: the create's cause stands. Unless `flags` holds
// PLATFORM_SIDE_OUTPUT, the file is a save: its bytes are flushed to the
// disk (fsync) before it takes the file's name, and its folder after, so
// that a power loss just after the close finds the old file or the new one,
// whole; a file written in place is flushed once it is cut to its length.
FILE *platform_side_open(const char *path, const char *suffix, const char *mode, int flags);

// The process number in the name of a side file of this layer's naming,
// "<name><suffix>.<pid>.<n>" (the numbers as this layer writes them: no
// leading zero, the first above 0), or 0 when `entry` (a name in a folder,
// without its folder) is no such name. With `name` null any name of at
// least one character stands before the suffix.
long platform_side_file_pid(const char *entry, const char *name, const char *suffix);

// A file that a save of the system writes in a folder, and the suffix of its
// side files there: its leftovers are "<name><suffix>.<pid>.<n>" beside it.
// With `any_case` the name is taken without regard to the case of ASCII
// letters (a file of the game's, which the DOS layer writes under whatever
// spelling the folder gives it); else exactly.
struct PlatformSave {
    const char *name;
    const char *suffix;
    int any_case;
};

// Whether `entry` of `folder` is the leftover of a save cut by a kill or a
// power loss: a regular file (not followed through a link) named as a side
// file of one of the `count` saves whose process is not this one and no
// longer runs (kill(pid, 0) fails with ESRCH; a process of another user
// counts as running). Its process number, or 0 for every other entry, which
// is the user's whatever its name: one of another file's name or suffix, a
// live writer's, a folder, a link, one that cannot be looked at.
long platform_side_leftover(const char *folder, const char *entry, const PlatformSave *saves, int count);

// Removes from `folder` every leftover of the `count` saves
// (platform_side_leftover); with `report`, each one removed is named on
// standard error ("do2: removed <path>, the leftover of a cut save"). A
// live writer's side file stays. A leftover's name whose entry cannot be
// looked at (an unchecked disk) stays too and, with `report`, is said once
// with its path and the cause. Quiet otherwise: a folder that cannot be
// listed, or a name that cannot be removed, is left as it is, costing only
// its room; the save goes on. The number of files removed.
int platform_side_sweep(const char *folder, const PlatformSave *saves, int count, int report);

// Where a chain of links that names nothing ends: the name at which nothing
// stands, reached through every link of the chain (a relative link read from
// the folder it stands in), in a folder that exists; a missing name that is
// no link is its own end. `end` holds PATH_MAX bytes. 0, or -1 with errno set:
// ENOLINK when the folder the end would be in is missing, ELOOP for a chain
// of more than the host's 40 links (one that never ends), EEXIST when a file
// stands at the end (made since the caller looked).
int platform_link_end(const char *path, char *end);

// The cause of a failure of this layer in words, for a message: "not a
// regular file" for ENODEV (what the layer refuses), "it is a link into a
// folder that is missing" for ENOLINK, "cannot keep its ACL: <the host's
// cause>" for PLATFORM_ACL_UNCARRIED (the file's access control list), "a
// write failed" for 0 or less (a stream's error flag, whose errno is gone),
// else the error's own text.
const char *platform_file_cause(int error);

// What a line adds to a cause that is the file system's own word that it is
// damaged (EUCLEAN "Structure needs cleaning", EBADMSG "Bad message": what a
// file system not checked after a power loss answers), which a check of the
// file system mends, not the user.
extern const char PLATFORM_CHECK_WORDS[];  // "; check the file system"
// Whether the cause in words (a host error's text, or a text that ends with
// one after ": ") is such a cause: 1 or 0.
int platform_cause_damaged(const char *cause);
// A cause as a line quotes it: the cause in words, followed by
// PLATFORM_CHECK_WORDS where it is such a cause, written into out (size
// bytes; 256 hold every cause of this layer's). Every line that quotes a
// cause of the file system takes its words from here, so that none says a
// damaged file system's cause without its check. out is returned.
const char *platform_cause_said(const char *cause, char *out, size_t size);
// The cause of a failure, an error number as platform_file_cause puts it in
// words, as a line quotes it (platform_cause_said): the one way a line says
// an error number that a host call on a file, a folder or a disk gave. out
// is returned.
const char *platform_error_said(int error, char *out, size_t size);
// A folder that could not be made, its cause as a line quotes it: as
// platform_cause_said, and an input/output error (EIO) followed by
// PLATFORM_MAYBE_CHECK_WORDS, since a folder's making that meets one is as
// often a damaged file system, which its check then mends, as a failing
// disk; only a folder's making says so, as other calls meet EIO for many
// more causes (a stick pulled out, a share gone). out is returned.
extern const char PLATFORM_MAYBE_CHECK_WORDS[];  // "; the disk may need its check"
const char *platform_made_cause_said(const char *cause, char *out, size_t size);


// Whether a message about `path` is due: 1 the first time a path is asked
// about in this process, 0 after, so that a file the game opens again and
// again is named once. Every path is remembered, however many are asked
// about (the table grows), so that no message is lost; only where memory
// for it cannot be had is a path not remembered, and gets 1 again.
int platform_file_first_report(const char *path);
// Whether a message about `path` was said: 1 where platform_file_first_report
// has been asked about it in this process, else 0; asks nothing itself.
int platform_file_reported(const char *path);
// Forgets the paths named so far, for a process that starts a run afresh (a
// test process whose cases share it).
void platform_file_forget_reports();

// Notes that a write to `f` came short, so that its close keeps the old file
// even when the C library's error flag was cleared since (rewind clears it).
// errno at the call is kept as the cause for the close's message. Does
// nothing for a file that is no side file.
void platform_side_failed(FILE *f);

// Flushes a side file as fflush does (0 or EOF), for a caller that is about
// to seek on its own caller's behalf, since the seek's flush would lose its
// failure (rewind) or report it only to whoever asked for the seek. A flush
// that fails is kept for the close, which then keeps the old file and fails
// itself: the bytes that did not reach the disk were never reported as
// lost. Any other file is left to the seek's own flush: 0.
int platform_side_flush(FILE *f);

// Closes `f` as fclose does; for a side file, then puts it in place of its
// path when no write failed and the close succeeded, and otherwise removes
// it. With `report`, a side file that could not be put in place prints
// "do2: could not write <path>; it is left as it was: <cause>", once per
// file, the cause being the first failure's (a write, a flush, the close or
// the rename; a flush that failed is such a failure, and the old file
// stays). When the file took its name but its folder could not be flushed,
// the result is PLATFORM_SIDE_UNFLUSHED (neither 0 nor EOF: the file is
// written, a caller that says "not written" must not) with errno the cause,
// and with `report` "do2: <path> is written, but its folder could not be
// flushed, so it may not outlast a power loss: <cause>" is said once per
// file (platform_side_say_unflushed). A file written
// in place is cut to its new length, or has its
// old bytes put back, and is said in the same way (a put-back that failed
// too is said with its own cause). The
// result is the close's own (0 or EOF), as the guest saw it before side
// files, or EOF when a flush of platform_side_flush failed or the file could
// not be put in place: a caller that wants its own failed writes counted
// checks them itself. After a side file that was not put in place, errno
// holds the cause; ECANCELED for one that platform_side_discard_all dropped.
int platform_side_close(FILE *f, int report);
constexpr int PLATFORM_SIDE_UNFLUSHED = 1;
// The line of a file written whose folder could not be flushed, once per
// path, for a caller that closes without `report`.
void platform_side_say_unflushed(const char *path, int cause);

// Closes every open side file and removes it (a file written in place has
// its old bytes put back), leaving every path as it was:
// for a run that ends on a fault, whose writes are not to be trusted, or on
// a signal, whose writes are not finished. Only this process's own side
// files are removed. The
// files' owners may still close them afterwards (the end of the run closes
// the guest's streams and handles): platform_side_close then only gives
// EOF, the file being closed already.
void platform_side_discard_all();

// Removes this process's side files at once, touching no stream, and puts
// the old bytes of the files written in place back: for the end of a
// process from a signal handler, which may interrupt the run anywhere (even
// inside a stream call or an open of this layer). Only unlink, pwrite and
// ftruncate are called, which a handler may call; the streams are left to
// the process's end.
void platform_side_abandon();

// Whether a file can be made in `folder`: a probe file of a name no other
// file has, ".do2-probe.<pid>.<n>" as side files are named, is created
// there (O_EXCL, so nothing existing is touched) and removed again. The
// probes that processes which no longer run left there (a kill between the
// create and the removal) are removed first, as platform_side_sweep removes
// leftovers, each named on standard error as a probe ("do2: removed <path>,
// the probe of whether its folder takes a new file, which a stopped process
// left"); a live process's probe, and every other name, stays. The file system answers as it would for a real file, so
// the permissions (which root passes), a read-only file system and a folder
// that was removed while it was the working folder all count. 1 or 0.
// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are held on
// the calling thread while the probe exists, so that no stop finds it there.
// A probe that cannot be removed is named once on standard error with the
// cause: it stays in the folder, which its next probe sweeps only once this
// process has ended. One that another process removed first is gone as it
// should be, and is not said.
int platform_folder_writable(const char *folder);

// Test seam: the probe's removal (unlink by default), so that a test can
// play one that fails.
extern int (*g_platform_probe_remove)(const char *path);

// While set (nonzero), a save's folder is not flushed at its close: its
// writer flushes the folders it wrote into itself, once each, when it has
// written them all (the import flushes its staged folder before the
// exchange). The file itself is flushed all the same.
void platform_side_defer_folder_flush(int deferred);

// Flushes to the disk what is written to the open file `fd` (fsync), or
// the entries of the folder at `folder` (its names, after a rename or a
// create there). 0, or the cause (errno) of the failure. A file system that
// cannot flush the thing (fsync's EINVAL or ENOTSUP) has nothing to flush:
// 0; so has a folder that may not be opened to be read (EACCES), whose
// entries the renames there wrote all the same. Asked at the test switch
// (PLATFORM_CALL_FLUSH) before each flush.
// `path`, when given, names the file at the test switch.
int platform_flush_file(int fd, const char *path = nullptr);
int platform_flush_folder(const char *folder);
// The folder of path (up to its last "/"; "." for a bare name), flushed.
int platform_flush_folder_of(const char *path);
// Flushes the whole file system that holds the folder at `folder` (syncfs
// where the host has it): a folder's own flush writes its entry and its
// inode, but on a file system without a journal not the maps that say the
// inode and its block are taken, so a folder made just now could be handed
// out again after a power loss; this writes them. Where the host has no such
// call, the flushes of the folders made are all there is, and the folder is
// flushed once more. 0, or the cause, as platform_flush_folder. Asked at the
// test switch (PLATFORM_CALL_FLUSH) as "file system <folder>".
int platform_flush_file_system(const char *folder);

// What a file or folder is to be given to be as open as its user made it
// and no more: its group, its access control list (null: left as it is;
// one of none takes off the list it has), a folder's default list (null:
// left as it is) and its permission bits.
struct PlatformAccess {
    gid_t gid;
    const struct PlatformAcl *access;
    const struct PlatformAcl *folder_default;
    mode_t mode;
};
// What platform_access_give could not give: the host's cause of each step
// that failed (0: given), and the bits it asked for at the end.
struct PlatformAccessGiven {
    int group_cause, list_cause, mode_cause;
    mode_t mode;
};
// Gives the file or folder open as `fd` (at `path`, which the test switch's
// record names) *want: its group, its lists, then its bits, in this order
// (a change of group clears the set-user-ID and set-group-ID bits; a list
// given sets the bits it covers). Where the group cannot be given and the
// file's group really differs (or cannot be looked at), and where a list
// cannot be given, the group's bits and set-group-ID are left out of the
// bits asked for: the file's group is then another than the user's, or a
// list the file took from its folder stays, and neither may let in more
// than the user's file did. Every step is tried; each failure is kept in
// *given. The saves' side files and the import's carried entries take
// their group, lists and bits here, so that both keep one order.
void platform_access_give(int fd, const char *path, const PlatformAccess *want, PlatformAccessGiven *given);
// Opens the file or folder at `path` for platform_access_give: no link
// followed, without blocking, to read. The descriptor, or -1 with errno.
int platform_access_open(const char *path, int folder);

// A writer's own identity for the files it writes, in place of the one the
// file at their path has (or a new file's): the import's, for the files of
// the user's that it carries into its staged folder, takes out and writes
// again, or writes over. Where set, `wanted` is asked at each side file's
// making with the path that the side file will take (where a link leads);
// an answer that is not null is what the side file is made with (its
// owner's bits alone, so that it is never more open than that while it is
// written) and given at once (platform_access_give), before any byte is
// written and so before its one flush. What could not be given does not
// fail the save: once the side file has taken the path's name, `placed` is
// told the path and what could not be given, so that the writer says what
// was lost and knows the file there as one that has its identity. A file
// written in place takes none (it keeps its own), and `placed` is not told
// of it.
struct PlatformSideIdentity {
    const PlatformAccess *(*wanted)(const char *path);
    void (*placed)(const char *path, const PlatformAccessGiven *given);
};
// Sets the identity that side files take from now (null: none, the old
// file's or a new file's, as above).
void platform_side_identity(const PlatformSideIdentity *identity);

// Test seam: called, when set, at the steps where a stop must leave no file
// behind: "side file made" (the side file exists, not yet in the table; the
// signals that end a run are held), "side file takes its writer's
// identity" (made, about to be given the writer's own identity; the signals
// held), "side file open" (in the table, the signals taken again), "probe made" (the probe exists, the signals held),
// "in-place closed" (the close of a file written in place has closed its
// descriptor) and "side file written" (the side file is written, flushed
// and closed; its rename comes next). A test raises a signal there; a kill
// there (SIGKILL, which no handler takes) leaves the side file for the next
// sweep.
extern void (*g_platform_file_stop)(const char *point);
