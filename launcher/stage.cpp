// The staging folder: its name beside the data folder, its marks, the
// record of where it was made, the states its marks and parts tell, the
// walk over the staging folders beside the data folder, and its making.
#include "launcher/stage.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/status.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_read.h"

using namespace do2_guard;

// A look at path that follows no link: 1 there (*st filled), 0 not there,
// -1 the look failed (errno), and nothing can be told of it.
int do2_guard::look(const char *path, struct stat *st) {
    if (g_do2_path_look(path, st) == 0) return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

int do2_guard::failed(Unread *unread, const char *path) {
    const int error = errno != 0 ? errno : EIO;
    if (unread != nullptr && unread->error == 0) {
        unread->error = error;
        copy_text(unread->path, sizeof unread->path, path);
    }
    errno = error;
    return -1;
}

bool do2_guard::dot_entry(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Whether name is a side file of the mark file `mark`: "<mark><suffix>.<pid>.<n>".
static bool side_file_of(const char *name, const char *mark) {
    const size_t m = std::strlen(mark), x = std::strlen(k_marker_suffix);
    if (std::strncmp(name, mark, m) != 0 || std::strncmp(name + m, k_marker_suffix, x) != 0) return false;
    const char *p = name + m + x;
    for (int part = 0; part < 2; ++part) {
        if (*p++ != '.' || !std::isdigit((unsigned char)*p)) return false;
        while (std::isdigit((unsigned char)*p)) ++p;
    }
    return *p == '\0';
}

// Whether name is what a making stopped before its marker leaves: the
// record of where the folder was made, or a side file of it or of the
// marker.
static bool marker_side_file(const char *name) {
    return std::strcmp(name, k_origin_name) == 0 || side_file_of(name, k_marker_name) ||
           side_file_of(name, k_origin_name);
}

// Whether path is a folder (no link) holding nothing, or, with sides, nothing
// but side files of the marker: 1 or 0; -1 when it could not be read.
int do2_guard::holds_nothing(const char *path, bool sides, Unread *unread) {
    struct stat st;
    const int seen = look(path, &st);
    if (seen < 0) return failed(unread, path);
    if (seen == 0 || !S_ISDIR(st.st_mode)) return 0;
    DIR *dir = platform_folder_open(path);
    if (dir == nullptr) return failed(unread, path);
    int empty = 1;
    for (;;) {
        int error;
        const struct dirent *e = platform_folder_next(dir, &error);
        if (e == nullptr) {
            errno = error;
            if (error != 0) empty = failed(unread, path);
            break;
        }
        if (!dot_entry(e->d_name) && !(sides && marker_side_file(e->d_name))) {
            empty = 0;
            break;
        }
    }
    platform_folder_close(dir);
    return empty;
}

// A file of a mark's size at its name that could not be opened or read:
// failed, told as that where it is the first look that failed (the look at
// its name gave all that a look can give of a mark).
static int mark_unread(Unread *unread, const char *path) {
    if (unread != nullptr && unread->error == 0) unread->sized = true;
    return failed(unread, path);
}

static int stage_paths(Do2Stage *stage, const char *root) {
    return copy_text(stage->root, sizeof stage->root, root) == 0 &&
                   do2_path_join(stage->data, sizeof stage->data, root, "data") == 0 &&
                   do2_path_join(stage->old, sizeof stage->old, root, "old") == 0 &&
                   do2_path_join(stage->refused, sizeof stage->refused, root, "refused") == 0
               ? 0
               : -1;
}

// The mark file name in the folder root read into text (256 bytes), where
// it is a plain file of least to most bytes (at most 255): the bytes read;
// 0 where there is no such file; -1 when it could not be read. A mark is a
// small plain file holding just its text: anything else at its name (a
// folder, a link, a file of another size, such as a stale name that a power
// cut left leading to a file of the user's) is no mark of this system's
// making, and is not opened.
static long read_mark(const char *root, const char *name, size_t least, size_t most, char *text, Unread *unread) {
    char path[DO2_PATH_SIZE];
    struct stat st;
    if (do2_path_join(path, sizeof path, root, name) != 0) return 0;
    const int seen = look(path, &st);
    if (seen < 0) return failed(unread, path);
    if (seen == 0 || !S_ISREG(st.st_mode) || st.st_size < (off_t)least || st.st_size > (off_t)most) return 0;
    FILE *f = platform_read_open(path, "rb", 256, nullptr);
    if (f == nullptr) return errno == ENOENT ? 0 : mark_unread(unread, path);
    errno = 0;
    size_t n = platform_fault_stream(PLATFORM_CALL_READ, f) ? 0 : std::fread(text, 1, 256, f);
    const bool broken = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    errno = error;
    if (broken) return mark_unread(unread, path);
    return (long)n;
}

// Whether the folder root holds the file name with the text (a mark of the
// marker's, the swap's or the record's, at most 255 bytes): 1 or 0; -1 when
// the mark could not be read.
int do2_guard::has_mark(const char *root, const char *name, const char *mark, Unread *unread) {
    char text[256];
    const size_t len = std::strlen(mark);
    const long n = read_mark(root, name, len, len, text, unread);
    if (n < 0) return -1;
    return (size_t)n == len && std::memcmp(text, mark, len) == 0 ? 1 : 0;
}

int do2_guard::undo_mark(const char *root, ino_t *refused, Unread *unread) {
    char text[256];
    const size_t len = std::strlen(k_undo_text);
    const long n = read_mark(root, k_undo_name, len + 2, 255, text, unread);
    if (n <= 0) return n < 0 ? -1 : 0;
    // The text, the inode's digits (no leading zero), the line's end.
    if (std::memcmp(text, k_undo_text, len) != 0 || text[n - 1] != '\n') return 0;
    unsigned long long inode = 0;
    for (long i = (long)len; i < n - 1; ++i) {
        const bool leading = i == (long)len && text[i] == '0';
        if (!std::isdigit((unsigned char)text[i]) || leading || inode > (~0ULL - 9) / 10) return 0;
        inode = inode * 10 + (unsigned)(text[i] - '0');
    }
    *refused = (ino_t)inode;
    return (unsigned long long)*refused == inode ? 1 : 0;
}

static int has_marker(const char *root, Unread *unread) { return has_mark(root, k_marker_name, k_marker_text, unread); }

// Writes the mark name with its text into the folder root through a side
// file, which puts it in place only whole and flushes it and root: 0, or
// the cause. With whole, their file system is flushed too once the text is
// written, before the mark takes its name: on a disk without a journal the
// file's own flush leaves its inode and block free in the file system's
// maps, and a cut then lets the user's next writes on the disk left
// unchecked take them, the mark's name leading to one of the user's files.
// A flush that fails there leaves the mark as its own flushes leave it.
static int mark_write(const char *root, const char *name, const char *mark, bool whole) {
    char path[DO2_PATH_SIZE];
    if (do2_path_join(path, sizeof path, root, name) != 0) return ENAMETOOLONG;
    errno = 0;
    FILE *f = platform_side_open(path, k_marker_suffix, "wb", 0);
    if (f == nullptr) return errno != 0 ? errno : EIO;
    bool ok = (platform_fault_stream(PLATFORM_CALL_WRITE, f) ? EOF : std::fputs(mark, f)) >= 0;
    if (ok && whole) ok = platform_fault_stream(PLATFORM_CALL_FLUSH, f) == 0 && std::fflush(f) == 0;
    if (ok && whole) platform_flush_file_system(root);
    if (!ok) platform_side_failed(f);
    if (platform_side_close(f, 0) != 0) ok = false;
    return ok ? 0 : errno != 0 ? errno : EIO;
}

int do2_guard::write_mark(const char *root, const char *name, const char *mark) {
    return mark_write(root, name, mark, false);
}

int do2_guard::write_undo_mark(const char *root, ino_t refused) {
    char mark[256];
    std::snprintf(mark, sizeof mark, "%s%llu\n", k_undo_text, (unsigned long long)refused);
    return mark_write(root, k_undo_name, mark, true);
}

// ---- Where a staging folder was made ----

// While the kernel that made a staging folder's names still holds its disk
// (the same boot, the same mount), every name in it is the one the import
// made, whatever a killed process left. After a restart, or a disk taken
// away and mounted again, a power cut may have let the disk hand its names
// out anew: a name in the folder can then lead to a file or folder the
// user has written since, and no look at the name tells. So the folder
// records where it was made, and a start enters only a folder whose record
// says here and now.

#if defined(__linux__) && !defined(STATX_MNT_ID_UNIQUE)
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

#if defined(__linux__)
// A boot or a mount that cannot be told (a boot id masked, as sandboxes
// and container runtimes mask files of /proc, or unreadable; a look at the
// mount that a sandbox refuses) is no record: the staging folder is made
// without one, as on a system that tells none, and a later start sets it
// aside where an import leaves it. Said once a run for each, with what
// could not be read and the cause: error's, or for a file of another kind
// than a regular one (a device bound over it, a FIFO, a folder) the read
// layer's words in info; `why`, the words of a file that reads but holds
// no boot id in its form.
static void say_untold_why(const char *what, const char *path, const char *why) {
    char key[32];
    std::snprintf(key, sizeof key, "untold:%s", what);
    if (!platform_file_first_report(key)) return;
    Shown a;
    std::fprintf(stderr,
                 "do2: cannot tell %s %s: %s; an import's staging folder is made without a record of where it "
                 "was made, and one that an import leaves is set aside, never removed\n",
                 what, shown(path, &a), why);
}

static void say_untold(const char *what, const char *path, int error, const PlatformReadInfo *info = nullptr) {
    Do2Cause said;
    say_untold_why(what, path,
                   do2_error_said(info != nullptr && info->refusal == PLATFORM_READ_IRREGULAR ? info->cause
                                                                                             : std::strerror(error),
                                  error, path, &said));
}
#endif

#if defined(__linux__) && defined(STATX_MNT_ID)
int (*g_do2_statx)(int dirfd, const char *path, int flags, unsigned int mask, struct statx *stx) = statx;
#endif

// The kernel's boot id into out: 1, or 0 where the system gives none (no
// such file), none in its form, or none that can be read, the last said.
const char *g_do2_boot_id_path = "/proc/sys/kernel/random/boot_id";

static int boot_id(char *out, size_t size) {
#if defined(__linux__)
    PlatformReadInfo info;
    FILE *f = platform_read_open(g_do2_boot_id_path, "rb", 64, &info);
    if (f == nullptr) {
        const int error = info.error != 0 ? info.error : errno != 0 ? errno : EIO;
        if (error != ENOENT && error != ENOTDIR) say_untold("this boot from", g_do2_boot_id_path, error, &info);
        return 0;
    }
    char text[65];
    errno = 0;
    const size_t n = platform_fault_stream(PLATFORM_CALL_READ, f) ? 0 : std::fread(text, 1, sizeof text - 1, f);
    const int error = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    if (error != 0) {
        say_untold("this boot from", g_do2_boot_id_path, error);
        return 0;
    }
    // A UUID in its 36 characters (hexadecimal digits, the dashes at their
    // places), then the line's end: anything else tells no boot.
    // A file that reads but holds something else makes folders without a
    // record as much as one that cannot be read: said alike.
    enum { UUID_SIZE = 36 };
    bool uuid = n >= UUID_SIZE && (n == UUID_SIZE || text[UUID_SIZE] == '\n') && n <= UUID_SIZE + 1;
    for (int i = 0; uuid && i < UUID_SIZE; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit((unsigned char)text[i])) uuid = false;
    }
    if (!uuid) {
        say_untold_why("this boot from", g_do2_boot_id_path, "it holds no boot id");
        return 0;
    }
    text[UUID_SIZE] = '\0';
    return copy_text(out, size, text) == 0 ? 1 : 0;
#else
    (void)out;
    (void)size;
    return 0;
#endif
}

// The record for a folder at path made now: 1 with text, or 0 where the
// system tells no boot or no mount that a later mount cannot take (a Linux
// older than 6.8 gives only mount ids that are handed out again), or where
// a look at either fails (said, once a run).
static int plain_origin(const char *path, char *text, size_t size) {
    char boot[65];
    if (boot_id(boot, sizeof boot) != 1) return 0;
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx stx;
    const int error = platform_fault(PLATFORM_CALL_STAT) != 0 ? errno
                      : g_do2_statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID_UNIQUE, &stx) != 0 ? errno
                                                                                                     : 0;
    if (error != 0) {
        if (error != ENOSYS) say_untold("the mount of", path, error);
        return 0;
    }
    if ((stx.stx_mask & STATX_MNT_ID_UNIQUE) == 0) return 0;
    const int n = std::snprintf(text, size, "Jex Mivane II import staging folder made in boot %s on mount %llu\n", boot,
                                (unsigned long long)stx.stx_mnt_id);
    return n > 0 && (size_t)n < size ? 1 : 0;
#else
    (void)path;
    (void)text;
    (void)size;
    return 0;
#endif
}
int (*g_do2_stage_origin)(const char *path, char *text, size_t size) = plain_origin;

// The staging folders this process made, with the record it wrote of
// where ("" none): it made every name in them, so they are its own while
// the disk under them is the one it made them on (where the system tells
// no such mount, its memory alone vouches).
enum { MADE_HERE = 8 };
struct MadeHere {
    char root[DO2_PATH_SIZE];
    char origin[256];
};
static MadeHere g_made_here[MADE_HERE];
static int g_made_next;

static MadeHere *made_here(const char *root) {
    MadeHere *made = &g_made_here[g_made_next];
    g_made_next = (g_made_next + 1) % MADE_HERE;
    copy_text(made->root, sizeof made->root, root);
    made->origin[0] = '\0';
    return made;
}

// Writes the record of where the folder at root is made, text receiving
// it ("" where the system tells nothing a start could check, or a look at
// the boot or the mount fails, and no record is written: every other
// process then sets the folder aside, never guessing): 0, or the write's
// cause.
static int origin_write(const char *root, char *text, size_t size) {
    if (g_do2_stage_origin(root, text, size) != 1) {
        text[0] = '\0';
        return 0;
    }
    return write_mark(root, k_origin_name, text);
}

int do2_stage_origin_write(const char *root) {
    char text[256];
    return origin_write(root, text, sizeof text);
}

// Whether every name in the staging folder is its import's own: one this
// process made, or one whose record says this boot and the mount it is on.
bool do2_guard::stage_vouched(const Do2Stage *stage) {
    char now[256];
    const int told = g_do2_stage_origin(stage->root, now, sizeof now);
    for (const MadeHere &made : g_made_here) {
        if (std::strcmp(made.root, stage->root) != 0) continue;
        if (made.origin[0] != '\0') return told == 1 && std::strcmp(made.origin, now) == 0;
        if (told == 0) return true;
        break;
    }
    return told == 1 && has_mark(stage->root, k_origin_name, now, nullptr) == 1;
}

// ---- The states and the moves between them ----

// Whether the staging folder holds a folder (no link) named "old".
static bool holds_old(const Do2Stage *stage) {
    struct stat st;
    return look(stage->old, &st) == 1 && S_ISDIR(st.st_mode);
}

StageState do2_guard::stage_state(const Do2Stage *stage, Unread *unread) {
    struct stat st;
    const int seen = look(stage->root, &st);
    if (seen < 0) {
        failed(unread, stage->root);
        return STAGE_UNREAD;
    }
    if (seen == 0 || !S_ISDIR(st.st_mode)) return STAGE_OTHER;
    // mkdtemp's mode: its owner can always look inside, so a look that fails
    // there is a failing call, not a folder of someone else's.
    const bool as_made = (st.st_mode & 07777) == 0700;
    const bool own = as_made && st.st_uid == geteuid();
    Unread inside = {};
    const int marked = has_marker(stage->root, &inside);
    if (marked < 0) {
        // A look that fails in a folder of another mode or owner tells a
        // folder of someone else's, but for one that holds an "old" folder:
        // the stage it may be (a user's chmod of a staging folder whose
        // marker they cannot read, say), with the earlier folder inside, is
        // kept as one that cannot be read, never moved. A look at "old"
        // that fails tells nothing of it.
        if (!own && !holds_old(stage)) return STAGE_OTHER;
        if (unread != nullptr) {
            *unread = inside;
            // A marker of its size that cannot be read, in a folder of
            // mkdtemp's mode and this user's: one of this system's own as
            // far as any look can tell.
            unread->marked = own && inside.sized;
        }
        return STAGE_UNREAD;
    }
    if (marked) {
        if (unread != nullptr) unread->marked = true;
        // An undoing is finished whatever its parts say.
        ino_t refused;
        const int undoing = undo_mark(stage->root, &refused, unread);
        if (undoing < 0) return STAGE_UNREAD;
        if (undoing) return STAGE_UNDOING;
        // Anything else at the mark's name tells no state: it stands only
        // because an undo began (or a cut left a name there), and the
        // folder at the data folder's place may be the refused one.
        char mark[DO2_PATH_SIZE];
        const int named = do2_path_join(mark, sizeof mark, stage->root, k_undo_name) == 0 ? look(mark, &st) : 0;
        if (named != 0) {
            if (named > 0) errno = EIO;
            failed(unread, mark);
            if (named > 0 && unread != nullptr && std::strcmp(unread->path, mark) == 0) unread->unmarked = true;
            return STAGE_UNREAD;
        }
        const char *const parts[] = {stage->old, stage->data, stage->refused};
        int here[3];
        for (int i = 0; i < 3; ++i) {
            here[i] = look(parts[i], &st);
            if (here[i] < 0) {
                failed(unread, parts[i]);
                return STAGE_UNREAD;
            }
            if (i == 1 && here[0] == 0) {
                if (here[1] == 0) return STAGE_FILLING;
                // A staged folder marked as being put in place by two
                // renames is whole; without "old" beside it, the first
                // rename may have reached the disk only in the folder above.
                const int swapping = has_mark(stage->root, k_swap_name, k_swap_text, unread);
                if (swapping < 0) return STAGE_UNREAD;
                return swapping ? STAGE_SWAPPING : STAGE_FILLING;
            }
            if (i == 1 && here[1] == 1) return STAGE_MOVED;
        }
        return here[2] ? STAGE_MOVED : STAGE_SWAPPED;
    }
    // Nothing of anyone else's inside: only a mend that holds the lock
    // exclusively takes it for dead (another import's fresh folder looks the
    // same). One that cannot be read is left for a later look.
    return as_made && holds_nothing(stage->root, true, nullptr) == 1 ? STAGE_MADE : STAGE_OTHER;
}

// Whether the data folder's place is out: nothing, or an empty folder made
// since, stands at its name. 1 or 0; -1 when it could not be told.
int do2_guard::place_out(const Do2DataPlaces *places, Unread *unread) {
    struct stat st;
    const int seen = look(places->real, &st);
    if (seen < 0) return failed(unread, places->real);
    return seen == 0 ? 1 : holds_nothing(places->real, false, unread);
}

// Calls fn for every staging folder of this system's making beside the data
// folder (in one of the four states, or one that could not be read, with the
// look that failed); stops early when fn gives nonzero, and gives that. A
// listing of that folder that fails to open or to read to its end calls fn
// once more, without a stage, as STAGE_UNREAD with the listing's cause.
// The folder that holds the data folder ("/" at the root) into parent, and
// the start of its staging folders' names ("<data folder's name>.import-")
// into prefix (buffers of DO2_PATH_SIZE bytes): 0, or -1 where they do not
// fit or the data folder has no folder above.
static int stages_beside(const Do2DataPlaces *places, char *parent, char *prefix) {
    if (copy_text(parent, DO2_PATH_SIZE, places->real) != 0) return -1;
    char *slash = std::strrchr(parent, '/');
    if (slash == nullptr) return -1;
    if (std::snprintf(prefix, DO2_PATH_SIZE, "%s%s", slash + 1, k_stage_infix) >= (int)DO2_PATH_SIZE) return -1;
    if (slash == parent)
        parent[1] = '\0';
    else
        *slash = '\0';
    return 0;
}

int do2_guard::each_own_stage(const Do2DataPlaces *places, StageFn fn) {
    char parent[DO2_PATH_SIZE], prefix[DO2_PATH_SIZE];
    if (stages_beside(places, parent, prefix) != 0) return 0;
    const size_t prefix_len = std::strlen(prefix);
    DIR *dir = platform_folder_open(parent);
    int result = 0;
    // No folder there (no data folder was ever made) holds no staging
    // folder; nor does a path holding a name longer than its file system
    // takes, which names no folder at all.
    int error = dir == nullptr && errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG ? errno : 0;
    while (result == 0 && dir != nullptr) {
        const struct dirent *e = platform_folder_next(dir, &error);
        if (e == nullptr) break;
        if (std::strncmp(e->d_name, prefix, prefix_len) != 0 || std::strlen(e->d_name) != prefix_len + STAGE_SUFFIX)
            continue;
        char root[DO2_PATH_SIZE];
        Do2Stage stage;
        if (do2_path_join(root, sizeof root, std::strcmp(parent, "/") == 0 ? "" : parent, e->d_name) != 0 ||
            stage_paths(&stage, root) != 0)
            continue;
        Unread unread = {};
        const StageState state = stage_state(&stage, &unread);
        if (state != STAGE_OTHER) result = fn(places, &stage, state, &unread);
    }
    platform_folder_close(dir);
    // A listing that could not be opened or was cut short may have missed a
    // staging folder that holds the earlier folder: never "none there".
    if (result == 0 && error != 0) {
        Unread unread = {};
        errno = error;
        failed(&unread, parent);
        result = fn(places, nullptr, STAGE_UNREAD, &unread);
    }
    return result;
}

// Whether name ends, after a staging folder's XXXXXX, in a set-aside name's
// suffix: ".set-aside", or ".set-aside-N" for N from 2 to ASIDE_NAMES as
// the set-aside writes it.
static bool aside_suffix(const char *name) {
    const size_t x = std::strlen(k_aside_suffix);
    if (std::strncmp(name, k_aside_suffix, x) != 0) return false;
    const char *n = name + x;
    if (*n == '\0') return true;
    if (*n++ != '-' || *n < '1' || *n > '9') return false;
    int k = 0;
    for (; std::isdigit((unsigned char)*n) && k <= ASIDE_NAMES; ++n) k = k * 10 + (*n - '0');
    return *n == '\0' && k >= 2 && k <= ASIDE_NAMES;
}

// Keeps path among the first ASIDES_NAMED of found in byte order.
static void keep_first(Asides *found, const char *path) {
    int at = found->named;
    while (at > 0 && std::strcmp(path, found->paths[at - 1]) < 0) --at;
    if (at == ASIDES_NAMED) return;
    const int last = found->named < ASIDES_NAMED ? found->named : ASIDES_NAMED - 1;
    for (int i = last; i > at; --i) std::memcpy(found->paths[i], found->paths[i - 1], sizeof found->paths[i]);
    copy_text(found->paths[at], sizeof found->paths[at], path);
    if (found->named < ASIDES_NAMED) ++found->named;
}

void do2_guard::aside_key(char *key, const char *aside) { std::snprintf(key, DO2_PATH_SIZE + 8, "aside:%s", aside); }

// Calls fn for every entry beside the data folder named as a staging
// folder set aside, with its look (1 a folder there, st filled; 0 nothing
// or no folder; -1 the look failed, errno); stops at the first nonzero of
// fn and gives it. *listing (may be null) takes the listing's cause.
typedef int (*AsideLookFn)(const char *aside, int here, void *context);
static int each_aside_look(const Do2DataPlaces *places, char *parent, AsideLookFn fn, void *context, int *listing) {
    char prefix[DO2_PATH_SIZE];
    if (stages_beside(places, parent, prefix) != 0) return -1;
    const size_t prefix_len = std::strlen(prefix);
    DIR *dir = platform_folder_open(parent);
    // No folder there holds none, as for the staging folders.
    int error = dir == nullptr && errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG ? errno : 0;
    int result = 0;
    for (const struct dirent *e; result == 0 && dir != nullptr && (e = platform_folder_next(dir, &error)) != nullptr;) {
        if (std::strncmp(e->d_name, prefix, prefix_len) != 0 || std::strlen(e->d_name) <= prefix_len + STAGE_SUFFIX ||
            !aside_suffix(e->d_name + prefix_len + STAGE_SUFFIX))
            continue;
        char aside[DO2_PATH_SIZE];
        struct stat st;
        if (do2_path_join(aside, sizeof aside, std::strcmp(parent, "/") == 0 ? "" : parent, e->d_name) != 0) continue;
        int here = look(aside, &st);
        if (here == 1 && !S_ISDIR(st.st_mode)) here = 0;
        result = fn(aside, here, context);
    }
    platform_folder_close(dir);
    if (listing != nullptr) *listing = error;
    return result;
}

static int aside_found(const char *aside, int here, void *context) {
    Asides *found = static_cast<Asides *>(context);
    if (here < 0 && found->unseen[0] == '\0') {
        found->unseen_error = errno != 0 ? errno : EIO;
        copy_text(found->unseen, sizeof found->unseen, aside);
    }
    if (here != 1) return 0;
    ++found->count;
    char key[DO2_PATH_SIZE + 8];
    aside_key(key, aside);
    if (platform_file_reported(key)) ++found->said;
    keep_first(found, aside);
    return 0;
}

int do2_guard::list_asides(const Do2DataPlaces *places, Asides *found) {
    found->named = 0;
    found->count = 0;
    found->unlisted = found->unseen_error = 0;
    found->said = 0;
    found->unseen[0] = '\0';
    return each_aside_look(places, found->parent, aside_found, found, &found->unlisted) < 0 ? -1 : 0;
}

struct AsideCall {
    const Do2DataPlaces *places;
    AsideFn fn;
};

static int aside_called(const char *aside, int here, void *context) {
    const AsideCall *call = static_cast<const AsideCall *>(context);
    return here == 1 ? call->fn(call->places, aside) : 0;
}

int do2_guard::each_aside(const Do2DataPlaces *places, AsideFn fn) {
    char parent[DO2_PATH_SIZE];
    AsideCall call = {places, fn};
    const int result = each_aside_look(places, parent, aside_called, &call, nullptr);
    return result < 0 ? 0 : result;
}

int do2_guard::found(const Do2DataPlaces *, const Do2Stage *, StageState, const Unread *) { return 1; }

int do2_stage_make(const Do2DataPlaces *places, Do2Stage *stage, Do2FileError *error) {
    char root[DO2_PATH_SIZE];
    int n = std::snprintf(root, sizeof root, "%s%sXXXXXX", places->real, k_stage_infix);
    int cause = ENAMETOOLONG;
    bool flushed = false;
    if (n > 0 && (size_t)n < sizeof root && mkdtemp(root) != nullptr) {
        // This process's own from now on, on the disk it is made on.
        MadeHere *made = made_here(root);
        stop_at("made");
        // The record of where it was made, then the marker: a stop between
        // them leaves a folder that reads as one made, holding nothing.
        int written = stage_paths(stage, root) == 0 ? origin_write(root, made->origin, sizeof made->origin) : ENAMETOOLONG;
        if (written == 0) written = write_mark(root, k_marker_name, k_marker_text);
        const int staged = written != 0                                  ? written
                           : g_do2_stage_folder_make(stage->data, 0755) == 0 ? 0
                           : errno != 0                                  ? errno
                                                                         : EIO;
        // The new folders' file system as a whole, before anything is
        // written into them: on one without a journal a power loss could
        // otherwise hand their inodes out again. Flushed through the staged
        // folder, the last one made, which is then there to be opened.
        cause = staged != 0 ? staged : platform_flush_file_system(stage->data);
        if (cause == 0) return 0;
        // Made, but their file system could not be flushed: said as that;
        // a folder or a mark that could not be made, as a making.
        flushed = staged == 0;
        // Made a moment ago, it holds no folder of the user's.
        Within within;
        const int looked = within_of(root, &within);
        removal_begin();
        if (looked != 0 ? errno != ENOENT : remove_tree(root, &within) != 0)
            say_unremoved_cause(root, errno);
        else if (looked == 0)
            flush_removed(places, root);
    } else if (n > 0 && (size_t)n < sizeof root) {
        cause = errno;
    }
    std::snprintf(error->path, sizeof error->path, "%s", root);
    error->writing = flushed ? DO2_FILE_FLUSHED : DO2_FILE_MADE;
    error->missing = 0;
    std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(cause));
    error->number = cause;
    return -1;
}

