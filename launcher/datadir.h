// The per-user data folder and the small file services that the import, the
// music packs, the launcher and the configuration share. Nothing here prints;
// every routine reports by its result.
#pragma once

#include <cstddef>

// Music-pack letters, selected by sound device & 3: FM synthesiser, PC
// speaker, MT-32, SC-55.
constexpr char PACKS[] = "AIMS";

// Host paths are composed into buffers of this size; a path that does not fit
// is an error, never a shortened name.
constexpr size_t DO2_PATH_SIZE = 1024;

// The six files that mark the game: the first and last stage programs, the
// dispatcher and the shared data. An installed game holds them all.
enum { DO2_MARKER_COUNT = 6 };
extern const char *const g_do2_marker_files[DO2_MARKER_COUNT];

// Where the data folder is below HOME.
extern const char DO2_DATA_BELOW_HOME[];

// Writes "<HOME>/Library/Application Support/VedAdoror2/game" into buffer and
// creates every folder along it. -1 when HOME is not set (or empty) or the
// path does not fit in size bytes; the buffer is then left alone.
int do2_data_dir(char *buffer, size_t size);

// The same path, making nothing: 0, -1 without HOME, -2 when the path does
// not fit in size bytes (the buffer then holds as much of it as fits, for a
// message).
int do2_data_path(char *buffer, size_t size);

// The words a line adds after the data folder's path where HOME is a
// relative path, so that the path is read as one under the working folder:
// " (under the working folder: HOME is a relative path)"; "" for any other
// HOME.
const char *do2_data_home_note();

// 1 when folder/name exists (file or folder), else 1 when folder/<name in
// lower case> exists, else 0. Only the name is lowered, never the folder, and
// only a name of at most 63 characters: a longer one is not shortened to fit.
// -1, with errno the cause, when a look failed for another cause than the
// name's absence (ENOENT, or ENOTDIR for a folder on the way that is none):
// a failing disk, a link loop, a folder that may not be entered. A caller
// that takes any nonzero result for "there" goes on to open the file, which
// then fails with its own cause.
int exists(const char *folder, const char *name);

// Looks name up in folder without regard to the case of its ASCII letters,
// as DOS takes names: 1 with the entry's own spelling in found (found_size
// bytes), 0 when no entry has the name or the spelling does not fit. An
// entry that leads to a file or folder goes before one that leads nowhere (a
// link that names nothing or loops); then the name's own spelling goes
// first, then the lowest in byte order, so that the choice never hangs on
// the listing's order. A folder that cannot be listed, or whose listing is
// cut short, is looked at under the name's own spelling only; where that is
// not there either, the look tells nothing: -1, errno the listing's cause
// (a folder that is not there holds nothing: 0). So does a look at the
// name's own spelling that fails for another cause than its absence, a
// loop or a name too long (a failing disk): -1, errno that look's cause,
// and no other spelling is taken for it. *unlisted (when given) tells the
// two: 1 when the -1 is the listing's, else 0.
int do2_find_name(const char *folder, const char *name, char *found, size_t found_size, int *unlisted = nullptr);

// Another entry of folder than spelled that DOS takes for name (equal but
// for the case of ASCII letters): 1 with the lowest such spelling in byte
// order in other (other_size bytes), 0 when there is none, -1 when the
// folder cannot be listed to its end.
int do2_other_spelling(const char *folder, const char *name, const char *spelled, char *other, size_t other_size);

// Nonzero when the folder holds the sampled game files and unpacked programs.
int do2_data_ready(const char *folder);

// Nonzero when the folder holds the game as DOS installed it (the marker
// files) without the unpacked programs of an import: it does not run as it
// is, and the import takes it.
int do2_installed_dos_folder(const char *folder);

// What the import takes a folder that does not run as it is for:
// DO2_SOURCE_SET for the game's installer archives (the first, 1.ZZZ, in
// upper or lower case, as the import looks for it), DO2_SOURCE_INSTALLED for
// an installed DOS folder, else DO2_SOURCE_NONE.
enum { DO2_SOURCE_NONE, DO2_SOURCE_INSTALLED, DO2_SOURCE_SET };
int do2_import_source_kind(const char *folder);
// The words for such a folder in a line: "the installed DOS game", "the
// game's installer set".
const char *do2_import_source_name(int kind);

// What is wrong with `folder` as a folder, in words that follow its name:
// "does not exist", "is not a folder", or "cannot be reached: <cause>" with
// the host's cause (a link loop, a folder on the way that lets no one
// through, a name too long; a damaged file system's cause, by
// do2_error_said's rule, followed by PLATFORM_CHECK_WORDS), written into why (size bytes); null when it is a folder.
const char *do2_folder_problem(const char *folder, char *why, size_t size);

// Whether the cause in words is a damaged file system's own (EUCLEAN,
// EBADMSG), as platform_cause_damaged tells: 1 or 0.
int do2_cause_damaged(const char *cause);
// A cause as a line of standard error quotes it, by the file layer's rule
// (platform_cause_said): the cause in words, followed by
// PLATFORM_CHECK_WORDS where it is a damaged file system's. Every line of
// the launcher that quotes a cause of the file system takes its words from
// here (the status line's too, through launcher_status_cause), for a cause
// of any length. out->text is returned.
enum { DO2_CAUSE_SAID_SIZE = 8192 };
struct Do2Cause {
    char text[DO2_CAUSE_SAID_SIZE];
};
const char *do2_cause_said(const char *cause, Do2Cause *out);
// Whether a look's or a move's failure with `error` at path is a damaged
// file system's, which its check mends: EUCLEAN and EBADMSG anywhere, and
// ESTALE where path lies on a disk of this machine's (a file system of the
// network's gives it for what another machine removed; a local one only
// for a record of a folder that no longer holds, as a power loss leaves a
// disk left unchecked). The file system is told by path, else (a stale
// name, one gone) by the nearest folder above it that can be looked at. The one rule by which every line that quotes such
// a failure tells whether its remedy is the check: 1 or 0.
int do2_error_damaged(int error, const char *path);
// Whether a file system of the kind `type` (statfs's f_type on Linux) is
// one of the network's (NFS, SMB, CIFS, SMB2, 9P, FUSE, Ceph, AFS), where
// ESTALE says another machine removed what was looked at, not that the disk
// needs its check: 1 or 0.
int do2_network_file_system(unsigned long type);
#if defined(__linux__)
// The kind of the file system that holds path (statfs's f_type), through
// which do2_error_damaged tells a disk of the network's: 0 with *error the
// look's cause where statfs fails, else *error 0.
extern unsigned long (*g_do2_file_system_kind)(const char *path, int *error);
#endif
// do2_cause_said for a cause whose error number at path is known too: the
// check's words follow where do2_error_damaged says so, once.
const char *do2_error_said(const char *cause, int error, const char *path, Do2Cause *out);
// do2_error_said for a folder that could not be made: where its number
// tells no damaged file system, as platform_made_cause_said says it (an
// input/output error's words followed by PLATFORM_MAYBE_CHECK_WORDS).
const char *do2_made_error_said(const char *cause, int error, const char *path, Do2Cause *out);

// The readiness test, telling what is missing: null when the folder is ready,
// else the first missing item ("STAGE1.DAT", "unpacked/ST1.EXE"; "" for a
// null or empty folder text). A file whose look failed counts as missing;
// *unseen (when given) then receives the look's cause, else 0.
const char *do2_data_missing(const char *folder, int *unseen = nullptr);

// The music-pack test: whether folder/packs/<PACKS[device & 3]> holds
// STAGE1.DAT.
int do2_pack_present(const char *folder, int device);

// What a file service could not do, for its caller's message: the file or
// folder at fault by its full path, whether it was being read (0), written
// (1), made as a folder (DO2_FILE_MADE) or had its file system flushed
// (DO2_FILE_FLUSHED), whether a source was simply not there, and the cause:
// in words, and the error number that gave it (0 for a cause of the port's
// own words), by which a line tells its check (do2_error_said).
enum { DO2_FILE_MADE = 2, DO2_FILE_FLUSHED = 3 };
struct Do2FileError {
    char path[DO2_PATH_SIZE];
    int writing;
    int missing;
    char cause[64];
    int number;
};

// The bound on everything one import writes: far above any installation of
// the game (a few tens of MiB), so that an archive set whose entries claim
// more cannot fill the disk.
constexpr long long DO2_IMPORT_WRITE_MAX = 512LL << 20;
// The bound on the entries (files and folders) one import writes. An import
// of the game writes some 250 (its hundred or so files, the 27 unpacked
// programs, a pack of 18 songs per sound device) and the user's saves add a
// few; 4096 leaves room many times over, while an installation or archive
// of 100,000 tiny files, which the byte bound lets through (each file takes
// a block and an inode on disk), is refused before it is written.
constexpr long long DO2_IMPORT_ENTRY_MAX = 4096;

// While a bound is set (the import sets it for its run), copy_file, the ZIP
// extraction, the unpacking and the copy of the old data folder take each
// file's size and one entry (a folder: no bytes, one entry) from what is
// left before they write it; a file that does not fit is not written.
// Without a bound nothing is counted.
void do2_write_bound_start(long long bytes, long long entries);
void do2_write_bound_stop();
// 0 when bytes more in one entry fit, which are then counted; -1 when they
// do not (nothing counted).
int do2_write_take(long long bytes);
// Whether bytes more in that many entries would fit, counting nothing: for a
// whole archive or folder before the first of its files is written.
int do2_write_fits(long long bytes, long long entries);
// The last refusal's bound for a message, "512 MiB" or "4096 files" (the
// byte bound's when nothing was refused yet), and its cause: "the import
// would write over 512 MiB".
const char *do2_write_bound_over();
const char *do2_write_bound_cause();

// 0 when the whole source was copied to the destination, -1 otherwise, with
// error (when not null) saying which side failed and why. The source is read
// only when it is a regular file of at most PLATFORM_READ_MAX bytes (opened
// without waiting: a FIFO or a device is a file that cannot be read). The
// copy goes to a side file that replaces the destination only once complete,
// so a failed copy leaves an earlier destination as it was. Under a write
// bound, a source that does not fit what is left is not copied.
int copy_file(const char *source, const char *destination, Do2FileError *error = nullptr);

// The saves the system makes in a game folder, whose cut saves' leftovers
// (platform_side_leftover) are the only entries there that are none of the
// user's: the game's HI.TAB and JM.REF (".~new", in any case, as the DOS
// layer spells them), the songs a launch copies in from a pack (".part",
// copy_file's), and the settings (".tmp") where the folder is one they are
// saved in. Fills saves (DO2_FOLDER_SAVES rows) and gives their number.
struct PlatformSave;
enum { DO2_FOLDER_SAVES = 21 };
int do2_folder_saves(const char *folder, PlatformSave *saves);

// "%s/%s" of folder and name into out; -1 when it does not fit in size bytes.
int do2_path_join(char *out, size_t size, const char *folder, const char *name);

// "<folder>/packs/<letter>" into out; -1 when it does not fit.
int do2_pack_folder(char *out, size_t size, const char *folder, char letter);

// Creates the folders of path level by level with mode 0755, from its second
// character on ("/" and "\\" both separate), then the whole path. Errors, a
// folder existing already above all, do not stop the walk. 0 when path is a
// folder afterwards; otherwise -1, with error (when not null) naming the
// first level that could not be made and why. *made (when not null) is 1
// where this walk made the whole path's own folder, else 0. With `flushed`,
// each level the walk makes is flushed (do2_flush_made_folder) before the
// next is made; a flush that fails ends the walk there with -1, error
// naming that level and the flush's cause.
int do2_make_folders(const char *path, Do2FileError *error = nullptr, int *made = nullptr, int flushed = 0);

// Flushes a folder just made, so that it outlasts a power loss before
// anything is made in or beside it: the folder itself, then the folder above
// (the one that names it; cut at the last "/" or "\\", as the walk cuts).
// 0, or the cause of the flush that failed.
int do2_flush_made_folder(const char *path);
