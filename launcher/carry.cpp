// The copy of the earlier data folder into the staged folder: the size of
// what it writes, the copy itself, and the bits, group and access control
// lists of the user's files and folders that it carries, given to the
// files the import writes at their paths and given back to the rest once
// the import has written all it writes.
#include "launcher/carry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/dataguard.h"
#include "machine/platform_acl.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"

using namespace do2_carry;

// ---- The old data folder's copy into the staged folder ----

// What kind of entry a folder listing holds that is neither a folder nor a
// regular file, for the line that says it is not carried over.
static const char *entry_kind(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// What copy_tree of path writes (links not followed), added to *size: 0, or
// -1 with error naming what could not be read and why. A walk that could
// not read all of the folder gives no sum: a size bound must never pass a
// folder it under-counted.
int do2_carry::tree_size(const char *path, TreeSize *size, Do2FileError *error) {
    DIR *dir = platform_folder_open(path);
    int cause = dir == nullptr ? errno : 0, listing = 0;
    const char *at = path;
    char entry[DO2_PATH_SIZE];
    for (struct dirent *e; cause == 0 && (e = platform_folder_next(dir, &listing)) != nullptr;) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (do2_path_join(entry, sizeof entry, path, e->d_name) != 0) {
            cause = ENAMETOOLONG;  // named by its folder
            continue;
        } else if (platform_fault(PLATFORM_CALL_STAT) != 0 || lstat(entry, &st) != 0) {
            cause = errno;
        } else if (S_ISDIR(st.st_mode)) {
            ++size->entries;
            if (tree_size(entry, size, error) != 0) {
                platform_folder_close(dir);
                return -1;
            }
            continue;
        } else if (S_ISREG(st.st_mode)) {
            size->bytes += (long long)st.st_size;
            ++size->entries;
            continue;
        } else {
            continue;
        }
        at = entry;
    }
    platform_folder_close(dir);
    if (cause == 0) cause = listing;
    if (cause == 0) return 0;
    std::snprintf(error->path, sizeof error->path, "%s", at);
    error->writing = error->missing = 0;
    std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(cause));
    error->number = cause;
    return -1;
}

// The permission bits, group and access control lists of the user's files
// and folders that the copy of the earlier folder carried, where they
// differ from those a new file or folder gets (or where the staged folder
// hands its new entries a default list), so that a file the user keeps
// from being written over stays so, a group or a user that the file let in
// keeps it and no one else gains it, while a file the earlier folder did
// not hold is made as the game's own files are. A file's are given to each
// side file that the import writes at its path (the copy itself, the
// game's JM.REF written over it, a program taken out and written again,
// under the spelling it was taken out by when its own was not there) as
// the side file is made, so that they reach the disk with its one flush; a
// folder's, and a file's that no write of the import gave them to, once
// the import has written all it writes (carried_give_back).
struct CarriedMode {
    char *path;
    dev_t dev;
    ino_t ino;
    mode_t mode;
    gid_t gid;
    // The entry's lists (none: null bytes), given to the copy where `lists`
    // is set: one the copy took from the staged folder is then taken off.
    PlatformAcl access, folder_default;
    bool lists;
    bool folder;  // the entry is a folder (else a regular file)
    // The file at path is the one a write of the import gave them to (its
    // side file took path's name), or one it wrote since: nothing is left
    // to give it.
    bool placed;
    int unkept;   // why the bits, group or lists could not be given back, or 0
};
struct CarriedModes {
    CarriedMode *items;
    int count, capacity;
    mode_t file_mode, folder_mode;  // what a new file and a new folder get
    gid_t made_gid;                 // the group a new entry gets; (gid_t)-1 not known
    bool inherits;                  // new entries take a list from the staged folder's default list
    // Where each noted file keeps a second name until the bits are given
    // back: a copy the import writes over or takes out then never frees its
    // file, whose number a file made since would otherwise take.
    char held[DO2_PATH_SIZE];
    bool held_made;
};
static CarriedModes g_carried;

// The noted file at path (folders are no file a write takes them to): its
// index, or -1. The copy's own note is the last, so that the copy of a
// folder with many files finds each at once.
static int carried_file_at(const char *path) {
    for (int i = g_carried.count - 1; i >= 0; --i)
        if (!g_carried.items[i].folder && std::strcmp(g_carried.items[i].path, path) == 0) return i;
    return -1;
}

// Why the bits, group or lists were not given (the first step's that
// failed), or 0.
static int carried_cause(const PlatformAccessGiven &given) {
    return given.group_cause != 0 ? given.group_cause : given.list_cause != 0 ? given.list_cause : given.mode_cause;
}

// What a side file of the import's at path is made with: the noted file's
// group, lists and bits, or null for the file layer's own.
static PlatformAccess g_carried_wanted;
static const PlatformAccess *carried_wanted(const char *path) {
    const int i = carried_file_at(path);
    if (i < 0) return nullptr;
    const CarriedMode &c = g_carried.items[i];
    g_carried_wanted = PlatformAccess{c.gid, c.lists ? &c.access : nullptr, nullptr, c.mode};
    return &g_carried_wanted;
}

static void carried_placed(const char *path, const PlatformAccessGiven *given) {
    const int i = carried_file_at(path);
    if (i < 0) return;
    g_carried.items[i].placed = true;
    g_carried.items[i].unkept = carried_cause(*given);
}

static const PlatformSideIdentity k_carried_identity = {carried_wanted, carried_placed};

void do2_carry::carried_start(const char *root) {
    const mode_t mask = umask(0);
    umask(mask);
    g_carried.count = 0;
    g_carried.file_mode = 0666 & ~mask;
    g_carried.folder_mode = 0755 & ~mask;
    // The staged folder's entries take its group where it hands its group
    // down (set-group-ID), else the importer's. A look or a list that
    // cannot be read tells nothing: every entry is then looked at.
    struct stat st;
    g_carried.made_gid = platform_fault(PLATFORM_CALL_STAT) != 0 || lstat(root, &st) != 0 ? (gid_t)-1
                         : (st.st_mode & S_ISGID) != 0                                   ? st.st_gid
                                                                                         : getegid();
    PlatformAcl list;
    g_carried.inherits = platform_acl_read(root, -1, PLATFORM_ACL_DEFAULT, &list) != 0 || list.bytes != nullptr;
    platform_acl_free(&list);
    if (do2_path_join(g_carried.held, sizeof g_carried.held, root, "carried") != 0) g_carried.held[0] = '\0';
    platform_side_identity(&k_carried_identity);
}

// The second name of the n-th noted file.
static bool held_name(int n, char *out, size_t size) {
    return g_carried.held[0] != '\0' && std::snprintf(out, size, "%s/%d", g_carried.held, n) < (int)size;
}

void do2_carry::carried_end() {
    platform_side_identity(nullptr);
    char held[DO2_PATH_SIZE];
    for (int i = 0; i < g_carried.count; ++i) {
        std::free(g_carried.items[i].path);
        platform_acl_free(&g_carried.items[i].access);
        platform_acl_free(&g_carried.items[i].folder_default);
        if (held_name(i, held, sizeof held)) unlink(held);
    }
    if (g_carried.held_made) rmdir(g_carried.held);
    std::free(g_carried.items);
    g_carried = CarriedModes{};
}

// Notes the copy at path of the entry at `source` (looked at as *entry)
// when its bits, group or lists differ from the copy's: a folder's once it
// is copied, whose copy is looked at only then; a file's before its copy,
// which then takes them (carried_copied looks at it). 0, or -1 (errno) when
// the entry's lists could not be read, the look failed or no room was left
// to note it.
static int carried_note(const char *source, const char *path, const struct stat *entry) {
    const mode_t mode = entry->st_mode;
    const mode_t made = S_ISDIR(mode) ? g_carried.folder_mode : g_carried.file_mode;
    PlatformAcl access, folder_default = {nullptr, 0};
    if (platform_acl_read(source, -1, PLATFORM_ACL_ACCESS, &access) != 0) return -1;
    if (S_ISDIR(mode) && platform_acl_read(source, -1, PLATFORM_ACL_DEFAULT, &folder_default) != 0) {
        const int e = errno;
        platform_acl_free(&access);
        errno = e;
        return -1;
    }
    const bool lists = access.bytes != nullptr || folder_default.bytes != nullptr || g_carried.inherits;
    if ((mode & 07777) == made && entry->st_gid == g_carried.made_gid && !lists) return 0;
    int e = 0;
    struct stat st = {};
    if (S_ISDIR(mode) && (platform_fault(PLATFORM_CALL_STAT) || lstat(path, &st) != 0)) e = errno;
    if (e == 0 && g_carried.count == g_carried.capacity) {
        const int capacity = g_carried.capacity > 0 ? 2 * g_carried.capacity : 16;
        CarriedMode *items = (CarriedMode *)std::realloc(g_carried.items, (size_t)capacity * sizeof *items);
        if (items == nullptr) {
            e = ENOMEM;
        } else {
            g_carried.items = items;
            g_carried.capacity = capacity;
        }
    }
    char *copy = e == 0 ? strdup(path) : nullptr;
    if (e == 0 && copy == nullptr) e = ENOMEM;
    if (e != 0) {
        platform_acl_free(&access);
        platform_acl_free(&folder_default);
        errno = e;
        return -1;
    }
    g_carried.items[g_carried.count++] = CarriedMode{copy,  st.st_dev, st.st_ino, mode & 07777, entry->st_gid, access,
                                                     folder_default, lists, S_ISDIR(mode), false, 0};
    return 0;
}

// The copy at path of a file that carried_note noted last, once copied:
// looked at, and given a second name. 0 (also for a file not noted), or -1
// (errno) when the look failed.
static int carried_copied(const char *path) {
    if (g_carried.count == 0) return 0;
    CarriedMode &c = g_carried.items[g_carried.count - 1];
    if (c.folder || std::strcmp(c.path, path) != 0) return 0;
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) || lstat(path, &st) != 0) return -1;
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    // A file system without second names has no bits to keep either.
    char held[DO2_PATH_SIZE];
    if (held_name(g_carried.count - 1, held, sizeof held)) {
        if (!g_carried.held_made) g_carried.held_made = mkdir(g_carried.held, 0700) == 0;
        link(path, held);
    }
    return 0;
}

// A file that drop_one took out at `path`: one written there from now is
// another than the copy. Where `to` is given (the file was the other
// spelling of the name the import writes, there under no spelling of its
// own), what was noted of it goes to the file written at `to`. 0, or -1
// when no room was left to note the new place.
int do2_carry::carried_dropped(const char *path, const char *to) {
    const int i = carried_file_at(path);
    if (i < 0) return 0;
    CarriedMode &c = g_carried.items[i];
    c.placed = false;
    if (to == nullptr) return 0;
    char *moved = strdup(to);
    if (moved == nullptr) return -1;
    std::free(c.path);
    c.path = moved;
    return 0;
}

// Gives the noted group, lists and bits back (platform_access_give: a
// change of group clears the set-ID bits, a list sets the bits it covers),
// in the order noted (a folder after what it holds), each on the copy's
// open descriptor, where no write of the import gave them already. A file
// the import wrote over, or took out and wrote again (a new file of the
// same name: the game's bytes), takes them as the copy would: its content
// is the game's, but its bits are the user's. A group or a list that
// cannot be given has the group's bits (and set-group-ID) left out, so
// that neither the importer's group nor a list taken from the staged
// folder lets in more than the user's file did; each is noted, and the
// import goes on (so it is where a write gave them). A file's are on the
// disk before the swap: one given here is flushed once they are given. A
// folder's reach it with the flush of every folder of the staged folder
// that comes before the swap, after all that it holds. 0, or -1 with error
// naming the file that could not be flushed.
int do2_carry::carried_give_back(Do2FileError *error) {
    platform_side_identity(nullptr);
    for (int i = 0; i < g_carried.count; ++i) {
        CarriedMode &c = g_carried.items[i];
        if (c.placed) continue;
        struct stat st;
        // A look at what the staging folder holds, as the guard's are.
        if (g_do2_path_look(c.path, &st) != 0) {
            if (errno != ENOENT) c.unkept = errno;
            continue;
        }
        // Another file than the copy: one the import wrote in its place
        // takes the entry's bits where both are files; any other is the
        // game's own. A folder's bits never go to a file, nor a file's to a
        // folder, even where the new entry took the removed one's inode
        // number, as a file system hands a freed number out again.
        if (c.folder != S_ISDIR(st.st_mode)) continue;
        if ((st.st_dev != c.dev || st.st_ino != c.ino) && (!S_ISREG(st.st_mode) || c.folder)) continue;
        const bool folder = S_ISDIR(st.st_mode);
        const int fd = platform_access_open(c.path, folder);
        if (fd < 0) {
            c.unkept = errno;
            continue;
        }
        const PlatformAccess want = {c.gid, c.lists ? &c.access : nullptr,
                                     c.lists && folder ? &c.folder_default : nullptr, c.mode};
        PlatformAccessGiven given;
        platform_access_give(fd, c.path, &want, &given);
        c.unkept = carried_cause(given);
        const int flushed = folder ? 0 : platform_flush_file(fd, c.path);
        close(fd);
        if (flushed != 0) {
            std::snprintf(error->path, sizeof error->path, "%s", c.path);
            error->writing = 1;
            error->missing = 0;
            std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(flushed));
            error->number = flushed;
            return -1;
        }
    }
    return 0;
}

// Once the staged folder (staged) has taken the data folder's place (named):
// each carried file or folder whose bits could not be given back, named by
// its place in the data folder, on standard error, and the first in the
// success line.
void do2_carry::carried_say_unkept(const char *staged, const char *named) {
    const size_t n = std::strlen(staged);
    for (int i = 0; i < g_carried.count; ++i) {
        const CarriedMode &c = g_carried.items[i];
        if (c.unkept == 0) continue;
        Shown a, b;
        Do2Cause said;
        // The staged folder itself stands for the data folder.
        if (std::strcmp(c.path, staged) == 0) {
            std::fprintf(stderr, "do2: cannot keep the permissions of %s: %s\n", shown(named, &a),
                         do2_error_said(std::strerror(c.unkept), c.unkept, c.path, &said));
            note_passed("Imported, but lost the permissions of ", short_name(named, nullptr), std::strerror(c.unkept),
                        c.unkept, c.path);
            continue;
        }
        const char *below = std::strncmp(c.path, staged, n) == 0 && c.path[n] == '/' ? c.path + n + 1 : c.path;
        std::fprintf(stderr, "do2: cannot keep the permissions of %s/%s: %s\n", shown(named, &a), shown(below, &b),
                     do2_error_said(std::strerror(c.unkept), c.unkept, c.path, &said));
        note_passed("Imported, but lost the permissions of ", below, std::strerror(c.unkept), c.unkept, c.path);
    }
}

// A copy whose bits could not be noted: the import stops, naming it, as for
// a copy that failed, so that no protection is dropped unsaid.
static int carried_unseen(const char *path, Do2FileError *error) {
    std::snprintf(error->path, sizeof error->path, "%s", path);
    error->writing = 0;
    error->missing = 0;
    error->number = errno;
    std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(errno));
    return -1;
}

// Notes the staged folder (staged) for the data folder (real) it takes the
// place of, last, after all it holds: the data folder keeps its own bits,
// group and lists as every folder in it does. 0, or -1 with error naming
// the data folder.
int do2_carry::carried_note_folder(const char *real, const char *staged, Do2FileError *error) {
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) == 0 && lstat(real, &st) == 0 && carried_note(real, staged, &st) == 0)
        return 0;
    return carried_unseen(real, error);
}

// Copies the folders and regular files below from into to (which exists);
// every other entry (a link, a FIFO) is named on standard error as not
// carried over, and so is what a cut save of the system's left at the top
// (top being the folder copied). On failure error says what could not be
// read, written or made.
int do2_carry::copy_tree(const char *from, const char *to, Do2FileError *error, const char *top) {
    // Only the top of the data folder holds files the system saves.
    PlatformSave saves[DO2_FOLDER_SAVES];
    const int save_count = std::strcmp(from, top) == 0 ? do2_folder_saves(from, saves) : 0;
    DIR *dir = platform_folder_open(from);
    if (dir == nullptr) {
        std::snprintf(error->path, sizeof error->path, "%s", from);
        error->writing = error->missing = 0;
        error->number = errno;
        std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(errno));
        return -1;
    }
    int result = 0, listing = 0;
    for (struct dirent *e; result == 0 && (e = platform_folder_next(dir, &listing)) != nullptr;) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // An unfinished save of a process that is gone is none of the
        // user's files; every other entry is, whatever its name.
        if (platform_side_leftover(from, e->d_name, saves, save_count) != 0) {
            Shown a, b;
            std::fprintf(stderr,
                         "do2: %s/%s is the leftover of a cut save; it is not carried over into the new game folder\n",
                         shown(from, &a), shown(e->d_name, &b));
            continue;
        }
        char src[DO2_PATH_SIZE], dst[DO2_PATH_SIZE];
        struct stat st;
        int fits = do2_path_join(src, sizeof src, from, e->d_name) == 0 && do2_path_join(dst, sizeof dst, to, e->d_name) == 0;
        if (!fits || platform_fault(PLATFORM_CALL_STAT) || lstat(src, &st) != 0) {
            std::snprintf(error->path, sizeof error->path, "%s/%s", from, e->d_name);
            error->writing = error->missing = 0;
            error->number = fits ? errno : ENAMETOOLONG;
            std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(fits ? errno : ENAMETOOLONG));
            result = -1;
        } else if (S_ISDIR(st.st_mode)) {
            if (do2_write_take(0) != 0) {
                std::snprintf(error->path, sizeof error->path, "%s", dst);
                error->writing = DO2_FILE_MADE;
                error->missing = 0;
                std::snprintf(error->cause, sizeof error->cause, "%s", do2_write_bound_cause());
                error->number = 0;
                result = -1;
            } else {
                result = do2_make_folders(dst, error) == 0 ? copy_tree(src, dst, error, top) : -1;
            }
            if (result == 0 && carried_note(src, dst, &st) != 0) result = carried_unseen(dst, error);
        } else if (S_ISREG(st.st_mode)) {
            // Noted first, so that the copy is made with the user's bits.
            result = carried_note(src, dst, &st) == 0 ? copy_file(src, dst, error) : carried_unseen(dst, error);
            if (result == 0 && carried_copied(dst) != 0) result = carried_unseen(dst, error);
        } else {
            Shown a;
            std::fprintf(stderr, "do2: %s is %s; it is not carried over into the new game folder\n", shown(src, &a),
                         entry_kind(st.st_mode));
            note_skip(short_name(src, top), entry_kind(st.st_mode));
        }
    }
    if (result == 0 && listing != 0) {
        // A listing cut short would leave the rest of the user's files behind.
        std::snprintf(error->path, sizeof error->path, "%s", from);
        error->writing = error->missing = 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(listing));
        error->number = listing;
        result = -1;
    }
    platform_folder_close(dir);
    return result;
}
