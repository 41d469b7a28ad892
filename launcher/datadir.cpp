#include "launcher/datadir.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#if defined(__APPLE__)
#include <sys/mount.h>
#include <sys/param.h>
#elif defined(__linux__)
#include <sys/vfs.h>
#endif

#include "launcher/config.h"
#include "launcher/packs.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_read.h"

// The lowered retry of `exists` works on a name of at most this many
// characters; a longer name is not shortened to fit.
enum { LOWER_NAME_MAX = 63 };

enum { COPY_CHUNK = 65536 };

int do2_path_join(char *out, size_t size, const char *folder, const char *name) {
    int n = std::snprintf(out, size, "%s/%s", folder, name);
    if (n < 0 || (size_t)n >= size) {
        if (size > 0) out[0] = '\0';
        return -1;
    }
    return 0;
}

int do2_pack_folder(char *out, size_t size, const char *folder, char letter) {
    int n = std::snprintf(out, size, "%s/packs/%c", folder, letter);
    if (n < 0 || (size_t)n >= size) {
        if (size > 0) out[0] = '\0';
        return -1;
    }
    return 0;
}

static void file_error(Do2FileError *error, const char *path, int writing, int cause) {
    if (error == nullptr) return;
    std::snprintf(error->path, sizeof error->path, "%s", path);
    error->writing = writing;
    error->missing = !writing && cause == ENOENT;
    error->number = cause;
    // A write the file layer refused for a list it could not keep: in its words.
    std::snprintf(error->cause, sizeof error->cause, "%s",
                  cause == PLATFORM_ACL_UNCARRIED ? platform_file_cause(cause) : std::strerror(cause));
}

// One level of the walk: the first level that is no folder afterwards is
// the one to name, with the reason of the call that failed: mkdir's (a file
// standing there: "File exists"), or, where the look at what stands there
// failed, the look's own.
// A link standing there that names nothing (or a chain of links that ends
// at nothing) is no folder made yet: it says so, rather than "File exists".
// 1 where this call made the level. With `flushed`, a level made is
// flushed (do2_flush_made_folder); a flush that fails is named as the
// level's failure, and *stop is set: nothing more is made in or beside it.
static int make_level(const char *level, Do2FileError *error, bool *named, bool flushed, bool *stop) {
    if (mkdir(level, 0755) == 0) {
        const int unflushed = flushed ? do2_flush_made_folder(level) : 0;
        if (unflushed != 0) {
            if (!*named) file_error(error, level, DO2_FILE_MADE, unflushed);
            *named = true;
            *stop = true;
        }
        return 1;
    }
    if (*named) return 0;
    int cause = errno;
    struct stat st;
    bool dangling = false;
    if (cause == EEXIST) {
        if (platform_fault(PLATFORM_CALL_STAT) == 0 && stat(level, &st) == 0) {
            if (S_ISDIR(st.st_mode)) return 0;
        } else if (errno == ENOENT) {
            dangling = true;
        } else {
            cause = errno;
        }
    }
    file_error(error, level, DO2_FILE_MADE, cause);
    if (dangling && error != nullptr) {
        std::snprintf(error->cause, sizeof error->cause, "%s", "it is a link to a folder that is not there");
        error->number = 0;
    }
    *named = true;
    return 0;
}

int do2_flush_made_folder(const char *path) {
    const int own = platform_flush_folder(path);
    if (own != 0) return own;
    // The folder above, as the walk cuts a path: at its last separator.
    const char *cut = nullptr;
    for (const char *p = path + (path[0] != '\0'); *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') cut = p;
    if (cut == nullptr) return platform_flush_folder(".");
    char above[DO2_PATH_SIZE];
    const int len = cut == path ? 1 : (int)(cut - path);
    if (len >= (int)sizeof above) return ENAMETOOLONG;
    std::snprintf(above, sizeof above, "%.*s", len, path);
    return platform_flush_folder(above);
}

int do2_make_folders(const char *path, Do2FileError *error, int *made, int flushed) {
    if (made != nullptr) *made = 0;
    char walk[DO2_PATH_SIZE];
    size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof walk) {
        file_error(error, path, DO2_FILE_MADE, len == 0 ? ENOENT : ENAMETOOLONG);
        return -1;
    }
    std::memcpy(walk, path, len + 1);
    bool named = false, stop = false;
    // The first character is never a separator to cut at: a leading "/"
    // would make an empty folder name.
    for (size_t i = 1; i < len && !stop; ++i) {
        if (walk[i] != '/' && walk[i] != '\\') continue;
        char sep = walk[i];
        walk[i] = '\0';
        make_level(walk, error, &named, flushed != 0, &stop);
        walk[i] = sep;
    }
    if (stop) return -1;
    const int made_last = make_level(walk, error, &named, flushed != 0, &stop);
    if (made != nullptr) *made = made_last;
    if (stop) return -1;
    struct stat st;
    const bool seen = platform_fault(PLATFORM_CALL_STAT) == 0 && stat(walk, &st) == 0;
    if (seen && S_ISDIR(st.st_mode)) return 0;
    if (!named) file_error(error, walk, DO2_FILE_MADE, seen ? ENOTDIR : errno);
    return -1;
}

const char DO2_DATA_BELOW_HOME[] = "Library/Application Support/VedAdoror2/game";

int do2_data_path(char *buffer, size_t size) {
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return -1;
    int n = std::snprintf(buffer, size, "%s/%s", home, DO2_DATA_BELOW_HOME);
    if (n < 0 || (size_t)n >= size || (size_t)n >= DO2_PATH_SIZE) return -2;
    return 0;
}

const char *do2_data_home_note() {
    const char *home = std::getenv("HOME");
    const bool relative = home != nullptr && home[0] != '\0' && home[0] != '/';
    return relative ? " (under the working folder: HOME is a relative path)" : "";
}

int do2_data_dir(char *buffer, size_t size) {
    char path[DO2_PATH_SIZE];
    if (do2_data_path(path, sizeof path) != 0 || std::strlen(path) >= size) return -1;
    std::memcpy(buffer, path, std::strlen(path) + 1);
    do2_make_folders(path);
    return 0;
}

// The bounds and what may still be written: negative while no bound is set.
static long long g_bytes_left = -1, g_entries_left = -1;
// The bounds in words, and the one the last refusal met.
static char g_bytes_over[32], g_entries_over[32];
static const char *g_over = g_bytes_over;
static char g_write_cause[64];

void do2_write_bound_start(long long bytes, long long entries) {
    g_bytes_left = bytes;
    g_entries_left = entries;
    std::snprintf(g_bytes_over, sizeof g_bytes_over, "%lld MiB", bytes >> 20);
    std::snprintf(g_entries_over, sizeof g_entries_over, "%lld files", entries);
    g_over = g_bytes_over;
    std::snprintf(g_write_cause, sizeof g_write_cause, "the import would write over %s", g_over);
}

void do2_write_bound_stop() { g_bytes_left = g_entries_left = -1; }

int do2_write_fits(long long bytes, long long entries) {
    if (g_bytes_left < 0) return 1;
    if (bytes <= g_bytes_left && entries <= g_entries_left) return 1;
    g_over = bytes > g_bytes_left ? g_bytes_over : g_entries_over;
    std::snprintf(g_write_cause, sizeof g_write_cause, "the import would write over %s", g_over);
    return 0;
}

int do2_write_take(long long bytes) {
    if (!do2_write_fits(bytes, 1)) return -1;
    if (g_bytes_left >= 0) {
        g_bytes_left -= bytes;
        g_entries_left -= 1;
    }
    return 0;
}

const char *do2_write_bound_over() { return g_over; }
const char *do2_write_bound_cause() { return g_write_cause; }

// 1 there, 0 not there (nothing of the name, or a folder on the way that
// is none), -1 when the look failed for another cause (errno holds it).
static int path_exists(const char *folder, const char *name) {
    char path[DO2_PATH_SIZE];
    struct stat st;
    if (do2_path_join(path, sizeof path, folder, name) != 0) return 0;
    if (platform_fault(PLATFORM_CALL_STAT) == 0 && stat(path, &st) == 0) return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

int exists(const char *folder, const char *name) {
    const int as_named = path_exists(folder, name);
    if (as_named != 0) return as_named;
    size_t len = std::strlen(name);
    if (len > LOWER_NAME_MAX) return 0;
    char lowered[LOWER_NAME_MAX + 1];
    for (size_t i = 0; i < len; ++i) lowered[i] = (char)std::tolower((unsigned char)name[i]);
    lowered[len] = '\0';
    return path_exists(folder, lowered);
}

// Whether two names are one to DOS: equal but for the case of ASCII letters.
static bool same_dos_name(const char *a, const char *b) {
    for (;; ++a, ++b) {
        const unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        const unsigned char ux = x >= 'a' && x <= 'z' ? (unsigned char)(x - 32) : x;
        const unsigned char uy = y >= 'a' && y <= 'z' ? (unsigned char)(y - 32) : y;
        if (ux != uy) return false;
        if (x == '\0') return true;
    }
}

// 0 when the entry leads to a file or folder, else the look's cause.
static int spelling_look(const char *folder, const char *entry) {
    char path[DO2_PATH_SIZE];
    struct stat st;
    if (do2_path_join(path, sizeof path, folder, entry) != 0) return ENAMETOOLONG;
    if (platform_fault_on(PLATFORM_CALL_STAT, path) == 0 && stat(path, &st) == 0) return 0;
    return errno != 0 ? errno : EIO;
}

// How good a spelling of the name is (lower is better): one that leads
// somewhere before one that does not, the name's own spelling first.
static int spelling_rank(const char *folder, const char *entry, const char *name) {
    return (spelling_look(folder, entry) == 0 ? 0 : 2) + (std::strcmp(entry, name) == 0 ? 0 : 1);
}

// The name's own spelling, when an entry (a link that leads nowhere too)
// stands there: for a folder whose listing cannot be had.
static int own_spelling(const char *folder, const char *name, char *found, size_t found_size) {
    char path[DO2_PATH_SIZE];
    struct stat st;
    if (do2_path_join(path, sizeof path, folder, name) != 0 || platform_fault(PLATFORM_CALL_STAT) || lstat(path, &st) != 0)
        return 0;
    const int n = std::snprintf(found, found_size, "%s", name);
    return n >= 0 && (size_t)n < found_size;
}

int do2_find_name(const char *folder, const char *name, char *found, size_t found_size, int *unlisted) {
    if (unlisted != nullptr) *unlisted = 0;
    // The name's own spelling leading somewhere goes before every other:
    // no listing is needed to find it.
    const int own = spelling_look(folder, name);
    if (own == 0) return own_spelling(folder, name, found, found_size);
    // A look at it that cannot tell whether it leads anywhere (a failing
    // disk) takes no other spelling for it: the look tells nothing.
    if (platform_read_cause_unread(own)) {
        errno = own;
        return -1;
    }
    DIR *dir = platform_folder_open(folder);
    if (dir == nullptr) {
        const int cause = errno;
        if (own_spelling(folder, name, found, found_size)) return 1;
        if (cause == ENOENT || cause == ENOTDIR) return 0;  // no folder: nothing in it
        if (unlisted != nullptr) *unlisted = 1;
        errno = cause;
        return -1;
    }
    int best = -1, listing = 0;
    for (struct dirent *e; (e = platform_folder_next(dir, &listing)) != nullptr;) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || !same_dos_name(e->d_name, name))
            continue;
        const size_t length = std::strlen(e->d_name);
        if (length >= found_size) continue;
        const int rank = spelling_rank(folder, e->d_name, name);
        if (best >= 0 && (rank > best || (rank == best && std::strcmp(e->d_name, found) >= 0))) continue;
        std::memcpy(found, e->d_name, length + 1);
        best = rank;
    }
    platform_folder_close(dir);
    // A listing cut short before the name was met: its own spelling still,
    // else a look that tells nothing.
    if (best < 0 && listing != 0) {
        if (own_spelling(folder, name, found, found_size)) return 1;
        if (unlisted != nullptr) *unlisted = 1;
        errno = listing;
        return -1;
    }
    return best >= 0;
}

int do2_other_spelling(const char *folder, const char *name, const char *spelled, char *other, size_t other_size) {
    DIR *dir = platform_folder_open(folder);
    if (dir == nullptr) return -1;
    int found = 0, listing = 0;
    for (struct dirent *e; (e = platform_folder_next(dir, &listing)) != nullptr;) {
        if (std::strcmp(e->d_name, spelled) == 0 || !same_dos_name(e->d_name, name)) continue;
        const size_t length = std::strlen(e->d_name);
        if (length >= other_size || (found && std::strcmp(e->d_name, other) >= 0)) continue;
        std::memcpy(other, e->d_name, length + 1);
        found = 1;
    }
    platform_folder_close(dir);
    return found ? 1 : listing != 0 ? -1 : 0;
}

const char *const g_do2_marker_files[DO2_MARKER_COUNT] = {"DO2.EXE",  "ST1.EXE",  "ST63.EXE",
                                                         "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"};

// A folder can be launched when it holds the marker files and the first and
// last stage programs unpacked.
static const char *const k_ready_unpacked[] = {"ST1.EXE", "ST63.EXE"};

static const char *const k_ready_unpacked_named[] = {"unpacked/ST1.EXE", "unpacked/ST63.EXE"};

const char *do2_data_missing(const char *folder, int *unseen) {
    if (unseen != nullptr) *unseen = 0;
    if (folder == nullptr || folder[0] == '\0') return "";
    // A file whose look failed is no file there: the folder is not ready,
    // and the look's cause is given.
    auto absent = [unseen](const char *in, const char *name) {
        const int there = exists(in, name);
        if (there < 0 && unseen != nullptr) *unseen = errno != 0 ? errno : EIO;
        return there != 1;
    };
    for (const char *name : g_do2_marker_files)
        if (absent(folder, name)) return name;
    char unpacked[DO2_PATH_SIZE];
    if (do2_path_join(unpacked, sizeof unpacked, folder, "unpacked") != 0) return "unpacked";
    for (size_t i = 0; i < sizeof k_ready_unpacked / sizeof k_ready_unpacked[0]; ++i)
        if (absent(unpacked, k_ready_unpacked[i])) return k_ready_unpacked_named[i];
    return nullptr;
}

int do2_data_ready(const char *folder) { return do2_data_missing(folder) == nullptr; }

int do2_installed_dos_folder(const char *folder) {
    if (folder == nullptr || folder[0] == '\0') return 0;
    for (const char *name : g_do2_marker_files)
        if (!exists(folder, name)) return 0;
    return !exists(folder, "unpacked");
}

int do2_import_source_kind(const char *folder) {
    if (folder == nullptr || folder[0] == '\0') return DO2_SOURCE_NONE;
    // The import takes a folder holding the first archive as the set.
    if (exists(folder, "1.ZZZ") == 1) return DO2_SOURCE_SET;
    return do2_installed_dos_folder(folder) ? DO2_SOURCE_INSTALLED : DO2_SOURCE_NONE;
}

const char *do2_import_source_name(int kind) {
    return kind == DO2_SOURCE_SET ? "the game's installer set" : "the installed DOS game";
}

int do2_cause_damaged(const char *cause) { return platform_cause_damaged(cause); }

const char *do2_cause_said(const char *cause, Do2Cause *out) {
    return platform_cause_said(cause, out->text, sizeof out->text);
}

int do2_network_file_system(unsigned long type) {
    // NFS, SMB, CIFS, SMB2, 9P, FUSE, Ceph, AFS.
    static const unsigned long network[] = {0x6969UL,     0x517BUL,     0xFF534D42UL, 0xFE534D42UL,
                                            0x01021997UL, 0x65735546UL, 0x00C36400UL, 0x5346414FUL};
    for (const unsigned long kind : network)
        if (type == kind) return 1;
    return 0;
}

#if defined(__linux__)
static unsigned long plain_file_system_kind(const char *path, int *error) {
    struct statfs fs;
    if (statfs(path, &fs) != 0) {
        *error = errno;
        return 0;
    }
    *error = 0;
    return (unsigned long)fs.f_type;
}
unsigned long (*g_do2_file_system_kind)(const char *path, int *error) = plain_file_system_kind;
#endif

// Whether the folder at path lies on a disk of this machine's, not on a
// file system of the network's: 1 or 0, and 1 where the system does not
// tell. A name that a look cannot reach (a stale handle's, one gone) is
// no file system's to ask: the nearest folder above it that the system can
// look at tells, as the name lies on its file system (or on one mounted
// there, which no look at a stale name tells apart).
static bool on_local_disk(const char *path) {
#if defined(__APPLE__) || defined(__linux__)
    char at[DO2_PATH_SIZE];
    if (std::snprintf(at, sizeof at, "%s", path[0] != '\0' ? path : ".") >= (int)sizeof at) return true;
    for (;;) {
#if defined(__APPLE__)
        struct statfs fs;
        if (statfs(at, &fs) == 0) return (fs.f_flags & MNT_LOCAL) != 0;
#else
        int error = 0;
        const unsigned long kind = g_do2_file_system_kind(at, &error);
        if (error == 0) return !do2_network_file_system(kind);
#endif
        // The folder above: cut at the last "/", trailing ones dropped.
        size_t n = std::strlen(at);
        while (n > 1 && at[n - 1] == '/') at[--n] = '\0';
        char *slash = std::strrchr(at, '/');
        if (slash == nullptr) {
            if (std::strcmp(at, ".") == 0) return true;
            std::snprintf(at, sizeof at, ".");
        } else if (slash == at) {
            if (at[1] == '\0') return true;
            at[1] = '\0';
        } else {
            *slash = '\0';
        }
    }
#else
    (void)path;
    return true;
#endif
}

int do2_error_damaged(int error, const char *path) {
#ifdef EUCLEAN
    if (error == EUCLEAN) return 1;
#endif
    if (error == EBADMSG) return 1;
    return error == ESTALE && path != nullptr && on_local_disk(path) ? 1 : 0;
}

const char *do2_error_said(const char *cause, int error, const char *path, Do2Cause *out) {
    const bool check = !platform_cause_damaged(cause) && do2_error_damaged(error, path);
    platform_cause_said(cause, out->text, sizeof out->text);
    if (check) {
        const size_t n = std::strlen(out->text);
        std::snprintf(out->text + n, sizeof out->text - n, "%s", PLATFORM_CHECK_WORDS);
    }
    return out->text;
}

const char *do2_made_error_said(const char *cause, int error, const char *path, Do2Cause *out) {
    if (do2_error_damaged(error, path)) return do2_error_said(cause, error, path, out);
    return platform_made_cause_said(cause, out->text, sizeof out->text);
}

const char *do2_folder_problem(const char *folder, char *why, size_t size) {
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) || stat(folder, &st) != 0) {
        const int error = errno;
        if (error == ENOENT) return "does not exist";
        Do2Cause said;
        std::snprintf(why, size, "cannot be reached: %s", do2_error_said(std::strerror(error), error, folder, &said));
        return why;
    }
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    return nullptr;
}

int do2_pack_present(const char *folder, int device) {
    char pack[DO2_PATH_SIZE];
    if (do2_pack_folder(pack, sizeof pack, folder, PACKS[device & 3]) != 0) return 0;
    return exists(pack, "STAGE1.DAT");
}

// Copies everything from in to out, at most limit bytes (the size the file
// had when opened: a file that grows while copied is not followed without
// end); -1 on a read error or a short write, with the side and the cause.
static int copy_stream(FILE *in, FILE *out, long long limit, int *writing, int *cause) {
    char *chunk = (char *)std::malloc(COPY_CHUNK);
    if (chunk == nullptr) {
        *writing = 0;
        *cause = ENOMEM;
        return -1;
    }
    int result = 0;
    long long left = limit;
    while (left > 0) {
        size_t got = platform_fault_stream(PLATFORM_CALL_READ, in)
                         ? 0
                         : std::fread(chunk, 1, left < COPY_CHUNK ? (size_t)left : (size_t)COPY_CHUNK, in);
        if (got == 0) break;
        left -= (long long)got;
        if ((platform_fault_stream(PLATFORM_CALL_WRITE, out) ? 0 : std::fwrite(chunk, 1, got, out)) != got) {
            *writing = 1;
            *cause = errno;
            result = -1;
            break;
        }
    }
    if (result == 0 && std::ferror(in)) {
        *writing = 0;
        *cause = errno ? errno : EIO;
        result = -1;
    }
    // The buffered tail is written here, where its failure can be told.
    if (result == 0 && (platform_fault_stream(PLATFORM_CALL_FLUSH, out) || std::fflush(out) != 0)) {
        *writing = 1;
        *cause = errno;
        result = -1;
    }
    std::free(chunk);
    return result;
}

// The suffix of copy_file's side files.
static const char k_copy_suffix[] = ".part";

static_assert(DO2_FOLDER_SAVES == 2 + DO2_SONG_COUNT + 1, "the rows of do2_folder_saves");

int do2_folder_saves(const char *folder, PlatformSave *saves) {
    int n = 0;
    static const char *const game_saves[] = {"HI.TAB", "JM.REF"};
    for (const char *name : game_saves) saves[n++] = PlatformSave{name, ".~new", 1};
    for (const char *song : g_do2_songs) saves[n++] = PlatformSave{song, k_copy_suffix, 0};
    if (launcher_config_saved_in(folder)) saves[n++] = PlatformSave{launcher_config_file_name(), ".tmp", 0};
    return n;
}

int copy_file(const char *source, const char *destination, Do2FileError *error) {
    // Writing onto the source itself would empty it before it is read.
    struct stat src_st, dst_st;
    if (platform_fault(PLATFORM_CALL_STAT) == 0 && stat(source, &src_st) == 0 &&
        platform_fault(PLATFORM_CALL_STAT) == 0 && stat(destination, &dst_st) == 0 && src_st.st_dev == dst_st.st_dev &&
        src_st.st_ino == dst_st.st_ino) {
        file_error(error, destination, 1, EINVAL);
        return -1;
    }
    PlatformReadInfo info;
    FILE *in = platform_read_open(source, "rb", PLATFORM_READ_MAX, &info);
    if (in == nullptr) {
        if (error != nullptr) {
            file_error(error, source, 0, info.error);
            std::snprintf(error->cause, sizeof error->cause, "%s", info.cause);
        }
        return -1;
    }
    if (do2_write_take(info.size) != 0) {
        std::fclose(in);
        if (error != nullptr) {
            file_error(error, destination, 1, EFBIG);
            std::snprintf(error->cause, sizeof error->cause, "%s", do2_write_bound_cause());
        }
        return -1;
    }
    errno = 0;
    FILE *out = platform_side_open(destination, k_copy_suffix, "wb", 0);
    if (out == nullptr) {
        file_error(error, destination, 1, errno ? errno : EIO);
        std::fclose(in);
        return -1;
    }
    int writing = 0, cause = 0;
    int result = copy_stream(in, out, info.size, &writing, &cause);
    std::fclose(in);
    if (result != 0) platform_side_failed(out);
    errno = 0;
    if (platform_side_close(out, 0) != 0 && result == 0) {
        writing = 1;
        cause = errno ? errno : EIO;
        result = -1;
    }
    if (result != 0) file_error(error, writing ? destination : source, writing, cause ? cause : EIO);
    return result;
}
