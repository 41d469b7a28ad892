#include "machine/platform_file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/dos_file.h"
#include "machine/platform_acl.h"
#include "machine/platform_fault.h"
#include "machine/platform_folder.h"
#include "machine/platform_inplace.h"
#include "machine/platform_read.h"

// Host paths of side files: the path, its suffix and a number fit here.
enum { SIDE_PATH_SIZE = PATH_MAX + 32 };

struct SideFile {
    FILE *file;  // null: a free slot
    int failed;  // a write came short: the file is not put in place
    int unseen;  // a flush on the caller's behalf failed: the close fails too
    int error;   // errno of the first failure, for the close's message
    // Closed and removed by platform_side_discard_all while its owner (a
    // guest stream or handle) still holds `file`: the owner's close only
    // frees the slot, the file being closed already.
    int dropped;
    // The side file exists under `side`, which stays as it is while this is
    // set: platform_side_abandon, which may interrupt anything here, removes
    // only such files.
    volatile sig_atomic_t live;
    // Written in place: `place` holds the file and its old bytes, which
    // platform_side_abandon puts back while the record is armed.
    int in_place;
    PlatformInPlace place;
    int output;  // PLATFORM_SIDE_OUTPUT: put in place without a flush
    // Permission bits of the old file that the side file could not be
    // given, and the host's cause: said once the file is in place.
    mode_t lost;
    int lost_error;
    // The old file's group, which the side file could not be given where
    // lost_group is set: said with the bits.
    int lost_group;
    gid_t lost_gid;
    // Given the writer's own identity (platform_side_identity) at its
    // making, and what could not be given.
    int own;
    PlatformAccessGiven given;
    char path[PATH_MAX];
    char side[SIDE_PATH_SIZE];
};

static SideFile g_side_files[PLATFORM_SIDE_FILES];

// Set while a writer flushes the folders of its saves itself.
static int g_folder_flush_deferred;

void platform_side_defer_folder_flush(int deferred) { g_folder_flush_deferred = deferred; }

// The writer's own identity for the side files made, or null.
static const PlatformSideIdentity *g_side_identity;

void platform_side_identity(const PlatformSideIdentity *identity) { g_side_identity = identity; }

void (*g_platform_file_stop)(const char *point);

void platform_file_stop_point(const char *point) {
    if (g_platform_file_stop != nullptr) g_platform_file_stop(point);
}

// Holds the signals that end a run on this thread while a file of this layer
// exists under a name that platform_side_abandon does not know yet: one that
// comes then is taken when they are released, with the name known or gone.
static void hold_end_signals(sigset_t *was) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &held, was);
}

static void release_end_signals(const sigset_t *was) {
    const int e = errno;
    pthread_sigmask(SIG_SETMASK, was, nullptr);
    errno = e;
}

static SideFile *side_of(FILE *f) {
    if (f == nullptr) return nullptr;
    for (SideFile &s : g_side_files)
        if (s.file == f) return &s;
    return nullptr;
}

// Tries for a side file of this process's own before giving up: names left
// by an earlier process with this process's number are passed over.
enum { SIDE_NAME_TRIES = 100 };

// Makes a file of this process's own beside `target`: "<target><suffix>.<pid>.<n>",
// the first such name that nothing stands at, into `name` (SIDE_PATH_SIZE
// bytes), with the permission bits `bits` (less the umask). Created, never
// opened, so that no other writer's file is ever emptied or shared, and a
// link planted at the name is never followed. A file name so long that the
// new name would pass the host's limit for a name gives as much of itself
// as leaves room (the number keeps the name its own). The descriptor, or -1
// with errno set.
static int side_make(char *name, const char *target, const char *suffix, int access, mode_t bits) {
    const long pid = (long)getpid();
    const char *slash = std::strrchr(target, '/');
    const size_t base = slash ? (size_t)(slash - target) + 1 : 0;  // the folder part
    const size_t name_len = std::strlen(target + base);
    for (int k = 0; k < SIDE_NAME_TRIES; ++k) {
        char tail[64];
        const int t = std::snprintf(tail, sizeof tail, "%s.%ld.%d", suffix, pid, k);
        if (t < 0 || t >= (int)sizeof tail || t >= NAME_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const size_t keep = name_len + (size_t)t > NAME_MAX ? NAME_MAX - (size_t)t : name_len;
        int n = std::snprintf(name, SIDE_PATH_SIZE, "%.*s%s", (int)(base + keep), target, tail);
        if (n < 0 || n >= SIDE_PATH_SIZE) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = platform_fault(PLATFORM_CALL_OPEN) ? -1
                                                    : open(name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes the side file of `target` afresh (side_make), so that two instances
// of the game writing one file each write their own, and the last to close
// wins. It is made with `bits`. Null with errno set.
static FILE *side_create(SideFile *slot, const char *target, const char *suffix, const char *mode, mode_t bits) {
    const int fd = side_make(slot->side, target, suffix, std::strchr(mode, '+') ? O_RDWR : O_WRONLY, bits);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
        int e = errno;
        close(fd);
        unlink(slot->side);
        errno = e;
    }
    return f;
}

// Hops followed through links before a chain counts as a loop, as the host
// counts them.
enum { LINK_HOPS = 40 };

int platform_link_end(const char *path, char *target) {
    if (std::strlen(path) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(target, path);
    for (int hop = 0; hop <= LINK_HOPS; ++hop) {
        struct stat lst;
        if (platform_fault(PLATFORM_CALL_STAT) || lstat(target, &lst) != 0) {
            if (errno != ENOENT) return -1;
            // Nothing stands at the name: its folder decides.
            char folder[PATH_MAX];
            const char *slash = std::strrchr(target, '/');
            std::snprintf(folder, sizeof folder, "%.*s", slash ? (int)(slash - target) + 1 : 1, slash ? target : ".");
            struct stat fst;
            if (platform_fault(PLATFORM_CALL_STAT) == 0 && stat(folder, &fst) == 0 && S_ISDIR(fst.st_mode)) return 0;
            if (errno == ENOENT) errno = ENOLINK;
            return -1;
        }
        if (!S_ISLNK(lst.st_mode)) {
            errno = EEXIST;  // made meanwhile: the next open finds it
            return -1;
        }
        char to[PATH_MAX];
        const ssize_t n = readlink(target, to, sizeof to - 1);
        if (n < 0) return -1;
        to[n] = '\0';
        // A relative link is read from the folder it stands in.
        const char *slash = std::strrchr(target, '/');
        const int keep = to[0] == '/' || slash == nullptr ? 0 : (int)(slash - target) + 1;
        char next[PATH_MAX];
        const int len = std::snprintf(next, sizeof next, "%.*s%s", keep, target, to);
        if (len < 0 || len >= (int)sizeof next) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::strcpy(target, next);
    }
    errno = ELOOP;
    return -1;
}

// Reads a number as this layer writes one (%ld, %d) at *p: digits without
// a leading zero, unless it is 0 itself. Its value, or -1 for none.
static long side_number(const char **p) {
    const char *q = *p;
    if (!std::isdigit((unsigned char)*q) || (*q == '0' && std::isdigit((unsigned char)q[1]))) return -1;
    long value = 0;
    for (; std::isdigit((unsigned char)*q); ++q) {
        if (value > (LONG_MAX - 9) / 10) return -1;
        value = value * 10 + (*q - '0');
    }
    *p = q;
    return value;
}

// Whether the first n characters of entry are name, exactly or, with
// any_case, but for the case of ASCII letters.
static bool side_name_is(const char *entry, size_t n, const char *name, int any_case) {
    if (std::strlen(name) != n) return false;
    if (!any_case) return std::strncmp(entry, name, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = (unsigned char)entry[i], b = (unsigned char)name[i];
        if ((a >= 'a' && a <= 'z' ? a - 32 : a) != (b >= 'a' && b <= 'z' ? b - 32 : b)) return false;
    }
    return true;
}

// The process number of entry as a side file of name (null: any) and
// suffix, or 0.
static long side_pid(const char *entry, const char *name, const char *suffix, int any_case) {
    const size_t x = std::strlen(suffix);
    // The tail ".<pid>.<n>" is found from the end: the second '.' back.
    const char *dot = std::strrchr(entry, '.');
    if (dot == nullptr || dot == entry) return 0;
    const char *before = dot - 1;
    while (before > entry && *before != '.') --before;
    if (*before != '.') return 0;
    const char *p = before + 1;
    const long pid = side_number(&p);
    if (pid <= 0 || pid > INT_MAX || p != dot) return 0;
    ++p;
    if (side_number(&p) < 0 || *p != '\0') return 0;
    const size_t stem = (size_t)(before - entry);  // "<name><suffix>"
    if (stem <= x || std::strncmp(before - x, suffix, x) != 0) return 0;
    if (name != nullptr && !side_name_is(entry, stem - x, name, any_case)) return 0;
    return pid;
}

long platform_side_file_pid(const char *entry, const char *name, const char *suffix) {
    return side_pid(entry, name, suffix, 0);
}

// platform_side_leftover; a leftover's name whose entry cannot be looked at
// (for another cause than its absence: a sweep beside may have taken it)
// leaves that cause in *unseen, else 0.
static long side_leftover(const char *folder, const char *entry, const PlatformSave *saves, int count, int *unseen) {
    *unseen = 0;
    long pid = 0;
    for (int i = 0; i < count && pid == 0; ++i)
        pid = side_pid(entry, saves[i].name, saves[i].suffix, saves[i].any_case);
    // A writer that still runs, this process among them, owns its file.
    if (pid == 0 || pid == (long)getpid() || kill((pid_t)pid, 0) == 0 || errno != ESRCH) return 0;
    // A save makes its side file as a regular file of its own: anything
    // else of the name is someone else's.
    char path[SIDE_PATH_SIZE];
    struct stat st;
    const int n = std::snprintf(path, sizeof path, "%s/%s", folder, entry);
    if (n <= 0 || n >= (int)sizeof path) return 0;
    if (platform_fault(PLATFORM_CALL_STAT) || lstat(path, &st) != 0) {
        if (errno != ENOENT) *unseen = errno;
        return 0;
    }
    return S_ISREG(st.st_mode) ? pid : 0;
}

long platform_side_leftover(const char *folder, const char *entry, const PlatformSave *saves, int count) {
    int unseen;
    return side_leftover(folder, entry, saves, count, &unseen);
}

// platform_side_sweep, what it removes named as `left` ("the leftover of a
// cut save"). A leftover's name whose entry cannot be looked at stays, and
// is said once with the cause: nothing tells it from a file of the user's,
// and the next sweep looks again.
static int side_sweep(const char *folder, const PlatformSave *saves, int count, int report, const char *left) {
    DIR *dir = platform_folder_open(folder);
    if (dir == nullptr) return 0;
    int removed = 0, error = 0;
    for (const struct dirent *e; (e = platform_folder_next(dir, &error)) != nullptr;) {
        int unseen = 0;
        const long pid = side_leftover(folder, e->d_name, saves, count, &unseen);
        if (pid == 0 && unseen == 0) continue;
        char path[SIDE_PATH_SIZE];
        const int n = std::snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
        if (n <= 0 || n >= (int)sizeof path) continue;
        char said[DOS_SAID_PATH_MAX];
        if (pid == 0) {
            char key[SIDE_PATH_SIZE + 8];
            std::snprintf(key, sizeof key, "look %s", path);
            char cause[256];
            if (report && platform_file_first_report(key))
                std::fprintf(stderr, "do2: cannot look at %s, %s; it stays: %s\n",
                             dos_said_path("", "file", path, said, sizeof said), left,
                             platform_cause_said(std::strerror(unseen), cause, sizeof cause));
            continue;
        }
        if (unlink(path) != 0) continue;
        ++removed;
        if (report) std::fprintf(stderr, "do2: removed %s, %s\n", dos_said_path("", "file", path, said, sizeof said), left);
    }
    platform_folder_close(dir);
    return removed;
}

int platform_side_sweep(const char *folder, const PlatformSave *saves, int count, int report) {
    return side_sweep(folder, saves, count, report, "the leftover of a cut save");
}

static void note_in_place_failure(void *slot, int error);

// The host's cause of the last list that a save could not carry
// (PLATFORM_ACL_UNCARRIED), for its words.
static int g_acl_uncarried_cause;

void platform_access_give(int fd, const char *path, const PlatformAccess *want, PlatformAccessGiven *given) {
    given->group_cause = given->list_cause = given->mode_cause = 0;
    mode_t mode = want->mode & 07777;
    if (platform_fault_on(PLATFORM_CALL_GROUP, path) != 0 || fchown(fd, (uid_t)-1, want->gid) != 0) {
        const int cause = errno;
        struct stat st;
        // A file made with the group already lacks nothing.
        if (platform_fault(PLATFORM_CALL_STAT) != 0 || fstat(fd, &st) != 0 || st.st_gid != want->gid) {
            given->group_cause = cause;
            mode &= ~(mode_t)02070;
        }
    }
    if (want->access != nullptr && platform_acl_give(nullptr, fd, PLATFORM_ACL_ACCESS, want->access, path) != 0)
        given->list_cause = errno;
    if (want->folder_default != nullptr &&
        platform_acl_give(nullptr, fd, PLATFORM_ACL_DEFAULT, want->folder_default, path) != 0 && given->list_cause == 0)
        given->list_cause = errno;
    if (given->list_cause != 0) mode &= ~(mode_t)02070;
    if (platform_fault_on(PLATFORM_CALL_MODE, path) != 0 || fchmod(fd, mode) != 0) given->mode_cause = errno;
    given->mode = mode;
}

int platform_access_open(const char *path, int folder) {
    return platform_fault_on(PLATFORM_CALL_OPEN, path) != 0
               ? -1
               : open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
}

// Gives the side file at fd (named `side`) what keeps the old file (`old`,
// at `target`) as open as its user made it and no more: its group, its
// access control list, then its permission bits (platform_access_give).
// Where the group cannot be given, the group's bits (and set-group-ID) are
// left out and count as lost, and so does the group (*lost_group set): the
// side file's group is then the saver's, whom the old file's group bits
// never let in. Where the host will not give the bits, the side file keeps
// the bits it has: one that the old file lacked (or whose group was left
// out) would leave the file more open than its user made it, so the side
// file must never take its name (-1, errno the cause); fewer go on, with
// the bits lost in *lost and the first cause in *lost_error. A side file
// whose bits cannot be looked at counts as more open. A list that cannot
// be read or given (or one that the side file took from its folder, where
// the old file has none, that cannot be taken off) fails the save the same
// way, with errno PLATFORM_ACL_UNCARRIED: without it, the group's bits
// would let in all that the list's mask allows.
static int side_take_access(int fd, const char *side, const char *target, const struct stat *old, mode_t *lost,
                            int *lost_error, int *lost_group) {
    *lost = 0;
    *lost_error = 0;
    *lost_group = 0;
    PlatformAcl acl;
    if (platform_acl_read(target, -1, PLATFORM_ACL_ACCESS, &acl) != 0) {
        g_acl_uncarried_cause = errno;
        errno = PLATFORM_ACL_UNCARRIED;
        return -1;
    }
    const PlatformAccess want = {old->st_gid, &acl, nullptr, old->st_mode & 07777};
    PlatformAccessGiven given;
    platform_access_give(fd, side, &want, &given);
    platform_acl_free(&acl);
    if (given.list_cause != 0) {
        g_acl_uncarried_cause = given.list_cause;
        errno = PLATFORM_ACL_UNCARRIED;
        return -1;
    }
    if (given.group_cause != 0) {
        *lost = want.mode & ~given.mode;
        *lost_error = given.group_cause;
        *lost_group = 1;
    }
    if (given.mode_cause == 0) return 0;
    struct stat st;
    const bool seen = platform_fault(PLATFORM_CALL_STAT) == 0 && fstat(fd, &st) == 0;
    errno = given.mode_cause;
    if (!seen || (st.st_mode & 07777 & ~given.mode) != 0) return -1;
    *lost |= given.mode & ~(st.st_mode & 07777);
    if (*lost_error == 0) *lost_error = given.mode_cause;
    return 0;
}

// A group as a line names it: its name where the host knows one (spelled
// by its bytes), else its number.
static const char *group_said(gid_t gid, char *out, size_t size) {
    const struct group *g = getgrgid(gid);
    if (g != nullptr && g->gr_name != nullptr && g->gr_name[0] != '\0') return platform_spelled(g->gr_name, out, size);
    std::snprintf(out, size, "%lu", (unsigned long)gid);
    return out;
}

// Says, once per file, the permission bits and the group a save could not
// keep.
static void say_lost_mode(const SideFile *s) {
    char key[PATH_MAX + 8];
    std::snprintf(key, sizeof key, "mode %s", s->path);
    if (!platform_file_first_report(key)) return;
    char said[DOS_SAID_PATH_MAX], group[4 * 64 + 1], what[sizeof group + 64], cause[256];
    dos_said_path("", "file", s->path, said, sizeof said);
    platform_cause_said(std::strerror(s->lost_error), cause, sizeof cause);
    if (s->lost_group)
        std::snprintf(what, sizeof what, s->lost != 0 ? " or its group %s" : "its group %s",
                      group_said(s->lost_gid, group, sizeof group));
    else
        what[0] = '\0';
    if (s->lost != 0)
        std::fprintf(stderr, "do2: %s is saved without its permission bits %04o%s: %s\n", said, (unsigned)s->lost, what,
                     cause);
    else
        std::fprintf(stderr, "do2: %s is saved without %s: %s\n", said, what, cause);
}

FILE *platform_side_open(const char *path, const char *suffix, const char *mode, int flags) {
    SideFile *slot = nullptr;
    for (SideFile &s : g_side_files)
        if (s.file == nullptr) {
            slot = &s;
            break;
        }
    if (slot == nullptr) {
        errno = EMFILE;
        return nullptr;
    }
    // The file a link names is the one to replace.
    char target[PATH_MAX];
    struct stat st;
    bool exists = platform_fault(PLATFORM_CALL_STAT) == 0 && stat(path, &st) == 0;
    // Links that name each other have no file anywhere; a look that failed
    // for another cause than the name's absence cannot tell what would be
    // replaced: the open fails with the look's cause.
    if (!exists && errno != ENOENT) return nullptr;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        errno = ENODEV;  // a FIFO would block the write, a device keep nothing of it
        return nullptr;
    }
    struct stat lst;
    const bool looked = platform_fault(PLATFORM_CALL_STAT) == 0 && lstat(path, &lst) == 0;
    if (!looked && errno != ENOENT) return nullptr;
    bool linked = looked && S_ISLNK(lst.st_mode);
    if (linked && !exists) {
        // A link that names nothing: the file is made where it points, and
        // the side file beside it there, so that the link stays and names
        // the new file, put in place whole.
        if (platform_link_end(path, target) != 0) return nullptr;
    } else if (linked) {
        if (realpath(path, target) == nullptr) return nullptr;
    } else if (std::strlen(path) < sizeof target) {
        std::strcpy(target, path);
    } else {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // What cut saves of this file left beside it, where it really is.
    if (flags & PLATFORM_SIDE_SWEEP) {
        const char *slash = std::strrchr(target, '/');
        char folder[PATH_MAX];
        std::snprintf(folder, sizeof folder, "%.*s", slash ? (slash == target ? 1 : (int)(slash - target)) : 1,
                      slash ? target : ".");
        const PlatformSave save = {slash ? slash + 1 : target, suffix, 0};
        platform_side_sweep(folder, &save, 1, 1);
    }
    // The old file must be writable, as the open would need it to be. A new
    // file is not made here: its name appears only when the side file takes
    // it, whole, so a full disk or a kill never leaves it empty or cut short.
    if (exists) {
        int fd = platform_fault(PLATFORM_CALL_OPEN) ? -1 : open(target, O_WRONLY | O_NONBLOCK);
        if (fd < 0) return nullptr;
        close(fd);
    }
    slot->failed = 0;
    slot->unseen = 0;
    slot->error = 0;
    slot->dropped = 0;
    slot->lost = 0;
    slot->lost_group = 0;
    slot->own = 0;
    slot->output = (flags & PLATFORM_SIDE_OUTPUT) != 0;
    // The writer's own identity for the file, where it has one.
    const PlatformAccess *own = g_side_identity != nullptr ? g_side_identity->wanted(target) : nullptr;
    sigset_t was;
    hold_end_signals(&was);
    // Made with no bit the old file (or the writer's identity) lacks, its
    // owner's bits alone, so that no one the file keeps out can open the new
    // one before it is given the file's group, list and bits; a new file is
    // made as any new file is.
    FILE *f = side_create(slot, target, suffix, mode,
                          own != nullptr ? own->mode & 0700 : exists ? st.st_mode & 0700 : 0666);
    if (f == nullptr) {
        // A file that is not there yet cannot be written in place: the
        // create's own cause stands.
        if (!exists || !(flags & PLATFORM_SIDE_IN_PLACE) || (errno != EACCES && errno != EROFS)) {
            release_end_signals(&was);
            return nullptr;
        }
        std::strcpy(slot->path, target);
        f = platform_in_place_open(&slot->place, target, mode, note_in_place_failure, slot);
        if (f == nullptr) {
            release_end_signals(&was);
            return nullptr;
        }
        slot->file = f;
        slot->in_place = 1;
        release_end_signals(&was);
        return f;
    }
    platform_file_stop_point("side file made");
    slot->lost_gid = exists ? st.st_gid : 0;
    if (own != nullptr) {
        // What cannot be given leaves the side file less open, never more
        // (platform_access_give); the writer says it once the file is in
        // place.
        platform_file_stop_point("side file takes its writer's identity");
        platform_access_give(fileno(f), slot->side, own, &slot->given);
        slot->own = 1;
    } else if (exists &&
        side_take_access(fileno(f), slot->side, target, &st, &slot->lost, &slot->lost_error, &slot->lost_group) != 0) {
        const int e = errno;
        std::fclose(f);
        unlink(slot->side);
        release_end_signals(&was);
        errno = e;
        return nullptr;
    }
    slot->file = f;
    std::strcpy(slot->path, target);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->live = 1;
    release_end_signals(&was);
    platform_file_stop_point("side file open");
    return f;
}


const char *platform_file_cause(int error) {
    if (error == ENODEV) return "not a regular file";
    if (error == PLATFORM_ACL_UNCARRIED) {
        static char text[160];
        std::snprintf(text, sizeof text, "cannot keep its ACL: %s",
                      std::strerror(g_acl_uncarried_cause));
        return text;
    }
    if (error == ENOLINK) return "it is a link into a folder that is missing";
    if (error <= 0) return "a write failed";  // a stream's error flag, without its errno
    return std::strerror(error);
}

const char PLATFORM_CHECK_WORDS[] = "; check the file system";

int platform_cause_damaged(const char *cause) {
    static const int damage[] = {
#ifdef EUCLEAN
        EUCLEAN,
#endif
        EBADMSG,
    };
    const size_t len = std::strlen(cause);
    for (const int error : damage) {
        const char *words = std::strerror(error);
        const size_t n = std::strlen(words);
        if (len < n || std::strcmp(cause + len - n, words) != 0) continue;
        if (len == n || (len >= n + 2 && std::strncmp(cause + len - n - 2, ": ", 2) == 0)) return 1;
    }
    return 0;
}

const char *platform_cause_said(const char *cause, char *out, size_t size) {
    std::snprintf(out, size, "%s%s", cause, platform_cause_damaged(cause) ? PLATFORM_CHECK_WORDS : "");
    return out;
}

const char *platform_error_said(int error, char *out, size_t size) {
    return platform_cause_said(platform_file_cause(error), out, size);
}

const char PLATFORM_MAYBE_CHECK_WORDS[] = "; the disk may need its check";

const char *platform_made_cause_said(const char *cause, char *out, size_t size) {
    if (std::strcmp(cause, std::strerror(EIO)) != 0) return platform_cause_said(cause, out, size);
    std::snprintf(out, size, "%s%s", cause, PLATFORM_MAYBE_CHECK_WORDS);
    return out;
}

// Keys named so far, by a 64-bit hash each (0 marks a free slot), in a
// table of open addressing that doubles once half full: no key is ever
// refused for want of room, and a call costs a hash and a probe or two. The
// table is a plain pointer that lives as long as the process (nothing to
// destroy, so a jump out of a run over any caller is harmless); where it
// cannot grow, a key it has no room for is said again at each ask rather
// than never.
static uint64_t *g_reported;
static size_t g_reported_slots;  // a power of two, or 0
static size_t g_reported_count;

// The slot of h in a table of `slots`: where it stands, or the free one
// where it would go.
static size_t reported_slot(const uint64_t *table, size_t slots, uint64_t h) {
    size_t i = (size_t)(h ^ (h >> 32)) & (slots - 1);
    while (table[i] != 0 && table[i] != h) i = (i + 1) & (slots - 1);
    return i;
}

// Doubles the table (first 512 slots): 0, or -1 where no memory is had.
static int reported_grow() {
    const size_t slots = g_reported_slots == 0 ? 512 : g_reported_slots * 2;
    uint64_t *table = (uint64_t *)std::calloc(slots, sizeof *table);
    if (table == nullptr) return -1;
    for (size_t i = 0; i < g_reported_slots; ++i)
        if (g_reported[i] != 0) table[reported_slot(table, slots, g_reported[i])] = g_reported[i];
    std::free(g_reported);
    g_reported = table;
    g_reported_slots = slots;
    return 0;
}

// The key of a path in the table: FNV-1a, never 0 (a free slot).
static uint64_t reported_key(const char *path) {
    uint64_t h = 14695981039346656037ull;
    for (const char *p = path; *p; ++p) h = (h ^ (uint8_t)*p) * 1099511628211ull;
    return h == 0 ? 1 : h;
}

int platform_file_reported(const char *path) {
    const uint64_t h = reported_key(path);
    return g_reported_slots != 0 && g_reported[reported_slot(g_reported, g_reported_slots, h)] == h ? 1 : 0;
}

int platform_file_first_report(const char *path) {
    const uint64_t h = reported_key(path);
    if (g_reported_slots != 0 && g_reported[reported_slot(g_reported, g_reported_slots, h)] == h) return 0;
    // Past half full it grows; one that cannot keeps taking keys while it
    // has a free slot beside the one that ends each probe.
    if (2 * (g_reported_count + 1) > g_reported_slots && reported_grow() != 0 &&
        g_reported_count + 2 > g_reported_slots)
        return 1;
    g_reported[reported_slot(g_reported, g_reported_slots, h)] = h;
    ++g_reported_count;
    return 1;
}

void platform_file_forget_reports() {
    if (g_reported_slots != 0) std::memset(g_reported, 0, g_reported_slots * sizeof *g_reported);
    g_reported_count = 0;
}

static void note_failure(SideFile *s, int error) {
    s->failed = 1;
    if (s->error <= 0) s->error = error != 0 ? error : -1;
}

static void note_in_place_failure(void *slot, int error) { note_failure((SideFile *)slot, error); }

void platform_side_failed(FILE *f) {
    SideFile *s = side_of(f);
    if (s) note_failure(s, errno);
}

int platform_side_flush(FILE *f) {
    SideFile *s = side_of(f);
    if (s == nullptr) return 0;
    if (s->dropped) return EOF;  // closed already at a fault
    if (platform_fault_stream(PLATFORM_CALL_FLUSH, f) == 0 && std::fflush(f) == 0) return 0;
    note_failure(s, errno);
    s->unseen = 1;
    return EOF;
}

// Says that the file at `s` could not be written, once per file: the
// first failure's cause, and the put-back's when the old bytes could not be
// written back.
static void say_not_written(const SideFile *s, int put_back_error) {
    if (!platform_file_first_report(s->path)) return;
    char said[DOS_SAID_PATH_MAX], cause[256], put_back[256];
    dos_said_path("", "file", s->path, said, sizeof said);
    platform_error_said(s->error, cause, sizeof cause);
    if (put_back_error == 0)
        std::fprintf(stderr, "do2: could not write %s; it is left as it was: %s\n", said, cause);
    else
        std::fprintf(stderr, "do2: could not write %s (%s), and its old bytes could not be put back: %s\n", said,
                     cause, platform_cause_said(std::strerror(put_back_error), put_back, sizeof put_back));
}

// The close of an in-place file: cut to the length written when every write
// succeeded, else its old bytes put back. As platform_side_close.
static int in_place_close(SideFile *s, FILE *f, int report) {
    if (std::ferror(f)) note_failure(s, -1);
    errno = 0;
    int result = platform_fault_fclose(f) == 0 && !s->unseen ? 0 : EOF;
    if (result != 0) note_failure(s, errno);
    int put_back_error = 0;
    const int kept = !s->failed;
    const int error = platform_in_place_end(&s->place, s->path, kept, &put_back_error);
    s->in_place = 0;
    if (kept && error != 0) {
        note_failure(s, error);
        result = EOF;
    }
    if (!s->failed) return result;
    if (report) say_not_written(s, put_back_error);
    errno = s->error > 0 ? s->error : EIO;
    return result;
}

void platform_side_say_unflushed(const char *path, int cause) {
    char said[DOS_SAID_PATH_MAX], words[256];
    if (platform_file_first_report(path))
        std::fprintf(stderr,
                     "do2: %s is written, but its folder could not be flushed, so it may not outlast a power loss: %s\n",
                     dos_said_path("", "file", path, said, sizeof said),
                     platform_cause_said(std::strerror(cause), words, sizeof words));
}

int platform_side_close(FILE *f, int report) {
    SideFile *s = side_of(f);
    if (s == nullptr) return platform_fault_fclose(f);
    s->file = nullptr;
    if (s->dropped) {
        errno = ECANCELED;
        return EOF;
    }
    if (s->in_place) return in_place_close(s, f, report);
    if (std::ferror(f)) note_failure(s, -1);  // a write whose caller did not say why
    // A save's bytes are on the disk before they take the file's name: a
    // flush that fails is a write that failed, and the old file stays.
    if (!s->failed && !s->output) {
        const int flushed =
            platform_fault_stream(PLATFORM_CALL_FLUSH, f) == 0 && std::fflush(f) == 0 ? platform_flush_file(fileno(f), s->side) : errno;
        if (flushed != 0) {
            note_failure(s, flushed);
            s->unseen = 1;
        }
    }
    // The result is the close's own, as without a side file, unless a flush
    // that the caller never saw failed or the file cannot be put in place.
    errno = 0;
    int result = platform_fault_fclose(f) == 0 && !s->unseen ? 0 : EOF;
    if (result != 0) note_failure(s, errno);
    if (!s->failed) platform_file_stop_point("side file written");
    if (!s->failed && platform_fault(PLATFORM_CALL_RENAME) == 0 && std::rename(s->side, s->path) == 0) {
        s->live = 0;
        if (s->lost != 0 || s->lost_group) say_lost_mode(s);
        if (s->own && g_side_identity != nullptr) g_side_identity->placed(s->path, &s->given);
        if (s->output || g_folder_flush_deferred) return 0;
        // The new name is on the disk once its folder is.
        const int flushed = platform_flush_folder_of(s->path);
        if (flushed == 0) return 0;
        if (report) platform_side_say_unflushed(s->path, flushed);
        errno = flushed;
        return PLATFORM_SIDE_UNFLUSHED;
    }
    if (!s->failed) {
        note_failure(s, errno);  // the file could not be put in place
        result = EOF;
    }
    std::remove(s->side);
    s->live = 0;
    if (report) say_not_written(s, 0);
    errno = s->error > 0 ? s->error : EIO;
    return result;
}

void platform_side_discard_all() {
    for (SideFile &s : g_side_files) {
        if (s.file == nullptr || s.dropped) continue;
        std::fclose(s.file);
        s.dropped = 1;  // the slot keeps the pointer until its owner closes it
        if (s.in_place) {
            int put_back_error = 0;
            platform_in_place_end(&s.place, s.path, 0, &put_back_error);
            s.in_place = 0;
            continue;
        }
        std::remove(s.side);
        s.live = 0;
    }
}

void platform_side_abandon() {
    for (SideFile &s : g_side_files) {
        if (s.live) unlink(s.side);
        platform_in_place_abandon(&s.place);
    }
}

// What a flush that fails says of the thing flushed: a file system that
// cannot flush it has nothing to flush.
static int flush_cause(int error) { return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP ? 0 : error; }

int platform_flush_file(int fd, const char *path) {
    return platform_fault_on(PLATFORM_CALL_FLUSH, path) ? errno : platform_fault_fsync(fd) == 0 ? 0 : flush_cause(errno);
}

int platform_flush_folder(const char *folder) {
    const int fd = platform_fault(PLATFORM_CALL_OPEN) ? -1 : open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? 0 : errno;
    int error = 0;
    if (platform_fault_on(PLATFORM_CALL_FLUSH, folder) || platform_fault_fsync(fd) != 0) error = flush_cause(errno);
    close(fd);
    return error;
}

int platform_flush_file_system(const char *folder) {
    char asked[PATH_MAX + 16];
    std::snprintf(asked, sizeof asked, "file system %s", folder);
    const int fd = platform_fault(PLATFORM_CALL_OPEN) ? -1 : open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    if (platform_fault_on(PLATFORM_CALL_FLUSH, asked) || platform_fault_syncfs(fd) != 0) error = flush_cause(errno);
    close(fd);
    return error;
}

int platform_flush_folder_of(const char *path) {
    char folder[PATH_MAX];
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) return platform_flush_folder(".");
    const int len = slash == path ? 1 : (int)(slash - path);
    if (len >= (int)sizeof folder) return ENAMETOOLONG;
    std::snprintf(folder, sizeof folder, "%.*s", len, path);
    return platform_flush_folder(folder);
}

// The write probe: ".do2-probe.<pid>.<n>", named as a side file of the
// process that makes it, so that one a kill left between its create and
// its removal is told from any file of the user's and goes at the next
// probe of its folder.
static const PlatformSave k_probe = {".do2-probe", "", 0};

int (*g_platform_probe_remove)(const char *path) = unlink;

int platform_folder_writable(const char *folder) {
    char stem[PATH_MAX], probe[SIDE_PATH_SIZE];
    const int n = std::snprintf(stem, sizeof stem, "%s/%s", folder, k_probe.name);
    if (n < 0 || n >= (int)sizeof stem) return 0;
    side_sweep(folder, &k_probe, 1, 1, "the probe of whether its folder takes a new file, which a stopped process left");
    sigset_t was;
    hold_end_signals(&was);
    const int fd = side_make(probe, stem, k_probe.suffix, O_WRONLY, 0666);
    if (fd >= 0) {
        platform_file_stop_point("probe made");
        close(fd);
        if (g_platform_probe_remove(probe) != 0 && errno != ENOENT) {
            const int cause = errno;
            char said[DOS_SAID_PATH_MAX], words[256];
            if (platform_file_first_report(probe))
                std::fprintf(stderr, "do2: cannot remove %s, the probe of whether its folder takes a new file: %s\n",
                             dos_said_path("", "file", probe, said, sizeof said),
                             platform_cause_said(std::strerror(cause), words, sizeof words));
        }
    }
    release_end_signals(&was);
    return fd >= 0 ? 1 : 0;
}
