#include "machine/dos_file.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_read.h"
#include "runtime/memory.h"

char g_dir[DOS_PATH_MAX] = ".";
FILE *g_handles[DOS_HANDLES];
// The name each handle was opened by, kept beside g_handles.
static char g_handle_names[DOS_HANDLES][DOS_NAME_MAX];

void dos_close_handles() {
    for (int h = DOS_FIRST_HANDLE; h < DOS_HANDLES; ++h) {
        if (g_handles[h]) dos_close_file(g_handles[h]);
        g_handles[h] = nullptr;
    }
}

int dos_init(const char *folder) {
    dos_close_handles();
    dos_note_opened();
    if (folder == nullptr || folder[0] == '\0') folder = ".";
    size_t n = std::strlen(folder);
    while (n > 1 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) --n;
    if (n >= sizeof g_dir) return -1;
    std::memcpy(g_dir, folder, n);
    g_dir[n] = '\0';
    return 0;
}

const char *dos_game_dir() { return g_dir; }

void dos_read_cstr(uint16_t seg, uint16_t off, char *buf, size_t size) {
    if (size == 0) return;
    size_t i = 0;
    if (size >= 2) {
        for (; i < size - 1; ++i) {
            char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
            if (ch == '\0') break;
            buf[i] = ch;
        }
    }
    buf[i] = '\0';
}

// The process keeps the C locale, so strcasecmp folds ASCII letters only.
static bool same_name_nocase(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// Files of the game folder that are there but could not be read in this run
// (the open failed for another cause than their absence, or the listing of
// their folder failed before their name was met). A program that
// then writes such a file anew would put what it made up in place of what
// it could not read: the high-score program its default table over the
// user's, the dispatcher a record of zeros over JM.REF. That write is
// refused and said, and the file stays as it was; a later read that
// succeeds lifts it.
namespace {
constexpr int kUnreadFiles = 16;
struct UnreadFile {
    char path[DOS_PATH_MAX];
    int error;
};
UnreadFile g_unread[kUnreadFiles];
int g_unread_count;

// One file of the game, as DOS names it: the same folder, and the same last
// name without regard to case (a name whose folder could not be listed is
// kept as the program spelt it).
bool same_file(const char *a, const char *b) {
    const char *slash_a = std::strrchr(a, '/'), *slash_b = std::strrchr(b, '/');
    const size_t folder_a = slash_a ? (size_t)(slash_a - a) : 0, folder_b = slash_b ? (size_t)(slash_b - b) : 0;
    return folder_a == folder_b && std::strncmp(a, b, folder_a) == 0 && same_name_nocase(a + folder_a, b + folder_b);
}

UnreadFile *unread_file(const char *path) {
    for (int i = 0; i < g_unread_count; ++i)
        if (same_file(g_unread[i].path, path)) return &g_unread[i];
    return nullptr;
}

void note_unread(const char *path, int error) {
    UnreadFile *u = unread_file(path);
    if (u == nullptr && g_unread_count < kUnreadFiles) u = &g_unread[g_unread_count++];
    if (u == nullptr) u = &g_unread[kUnreadFiles - 1];
    std::snprintf(u->path, sizeof u->path, "%s", path);
    u->error = error;
}

void forget_unread(const char *path) {
    if (UnreadFile *u = unread_file(path)) *u = g_unread[--g_unread_count];
}

void note_read(const char *path, const FILE *f, const PlatformReadInfo &info) {
    if (f != nullptr) {
        forget_unread(path);
        return;
    }
    if (platform_read_left_unread(&info)) note_unread(path, info.error);
}
}  // namespace

enum EntryLook { ENTRY_FOUND, ENTRY_ABSENT, ENTRY_UNREAD };

// A listing of `dir` that could not be opened or read through, with the
// host's cause, said once per folder.
static void say_unlisted(const char *dir, int error) {
    char key[DOS_PATH_MAX + 1];
    std::snprintf(key, sizeof key, "%s/", dir);  // never a file's own report
    if (platform_file_first_report(key))
        std::fprintf(stderr, "do2: could not list the folder %s: %s\n", dir, std::strerror(error));
}

// Looks `name` up in the host folder `dir` without regard to case and copies
// the entry's own spelling into `found`. The host entries "." and ".." are
// never matched: they would lead out of the folder tree. A listing that
// could not be opened (but for a folder that is not there) or that a read
// ended before the name was met is no look at all: ENTRY_UNREAD, *error the
// cause, said once.
static EntryLook find_entry(const char *dir, const char *name, char *found, size_t found_size, int *error) {
    DIR *d = platform_folder_open(dir);
    if (!d) {
        *error = errno;
        PlatformReadInfo info = {};
        info.refusal = PLATFORM_READ_UNOPENED;
        info.error = *error;
        if (!platform_read_left_unread(&info)) return ENTRY_ABSENT;
        say_unlisted(dir, *error);
        return ENTRY_UNREAD;
    }
    EntryLook look = ENTRY_ABSENT;
    int read_error = 0;
    while (struct dirent *e = platform_folder_next(d, &read_error)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!same_name_nocase(e->d_name, name)) continue;
        size_t n = std::strlen(e->d_name);
        if (n < found_size) {
            std::memcpy(found, e->d_name, n + 1);
            look = ENTRY_FOUND;
        }
        break;
    }
    platform_folder_close(d);
    if (look == ENTRY_ABSENT && read_error != 0) {
        *error = read_error;
        say_unlisted(dir, read_error);
        return ENTRY_UNREAD;
    }
    return look;
}

// Appends "/" and `name` to the host path of length *len; false when the
// result would not fit.
static bool path_append(char *path, size_t *len, const char *name) {
    size_t n = std::strlen(name);
    size_t sep = (*len > 0 && path[*len - 1] == '/') ? 0 : 1;
    if (*len + sep + n >= DOS_PATH_MAX) return false;
    if (sep) path[(*len)++] = '/';
    std::memcpy(path + *len, name, n + 1);
    *len += n;
    return true;
}

static int resolve_failed(int error) {
    errno = error;
    return -1;
}

int dos_resolve(const char *dos_name, char *out, size_t out_size, int must_exist) {
    char work[DOS_NAME_MAX];
    std::strncpy(work, dos_name ? dos_name : "", sizeof work - 1);
    work[sizeof work - 1] = '\0';

    // Every drive is the game folder, and so is the root.
    char *p = work;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;
    for (char *q = p; *q; ++q)
        if (*q == '\\') *q = '/';
    while (*p == '/') ++p;

    // Split at "/"; empty components and "." vanish.
    char *comps[DOS_NAME_MAX / 2 + 1];
    int ncomp = 0;
    while (*p) {
        char *comp = p;
        while (*p && *p != '/') ++p;
        if (*p == '/') *p++ = '\0';
        if (comp[0] != '\0' && std::strcmp(comp, ".") != 0) comps[ncomp++] = comp;
    }

    char path[DOS_PATH_MAX];
    size_t len = std::strlen(g_dir);
    std::memcpy(path, g_dir, len + 1);
    // Path length before each component taken, so that ".." can step back;
    // it never steps above the game folder.
    size_t marks[DOS_NAME_MAX / 2 + 1];
    int depth = 0;

    for (int i = 0; i < ncomp; ++i) {
        const char *comp = comps[i];
        if (std::strcmp(comp, "..") == 0) {
            if (depth > 0) len = marks[--depth];
            path[len] = '\0';
            continue;
        }
        char found[256];
        const char *take = comp;
        int error = 0;
        const EntryLook look = find_entry(path, comp, found, sizeof found, &error);
        if (look == ENTRY_UNREAD) {
            // The name may be there under any spelling: it is not read, and
            // a write of it (the last name, which a writer may make) is
            // refused by the guard of the files left unread, as a file made
            // by this spelling would take the place of the one there or
            // stand beside it.
            size_t at = len;
            if (!path_append(path, &at, comp)) return resolve_failed(ENAMETOOLONG);
            note_unread(path, error);
            path[len] = '\0';
            if (must_exist || i != ncomp - 1) return resolve_failed(error);
        } else if (look == ENTRY_FOUND) {
            take = found;
        } else {
            // A listing read through without the name: no file of it is
            // there to be written over.
            size_t at = len;
            if (path_append(path, &at, comp)) forget_unread(path);
            path[len] = '\0';
            if (must_exist || i != ncomp - 1) return resolve_failed(ENOENT);
        }
        marks[depth++] = len;
        if (!path_append(path, &len, take)) return resolve_failed(ENAMETOOLONG);
    }
    if (len >= out_size) return resolve_failed(ENAMETOOLONG);
    std::memcpy(out, path, len + 1);
    return 0;
}

// A FIFO, a device or a link to one in the game folder is no file of the
// game: it is named once and the guest's open fails as for a missing file.
static void say_not_regular(const char *path) {
    if (platform_file_first_report(path))
        std::fprintf(stderr, "do2: %s is not a regular file; it is left alone\n", path);
}

// A write of a file left unread is refused, said once: true, with errno the
// cause of the failed read.
static bool refuse_unread(const char *path) {
    const UnreadFile *u = unread_file(path);
    if (u == nullptr) return false;
    if (platform_file_first_report(path))
        std::fprintf(stderr, "do2: could not read %s; it is not written over: %s\n", path,
                     platform_file_cause(u->error));
    errno = u->error;
    return true;
}

void dos_forget_unread() { g_unread_count = 0; }

FILE *dos_host_fopen(const char *path, const char *mode) {
    PlatformReadInfo info;
    const bool reading = mode[0] == 'r' && mode[1] != '+';
    if (!reading && refuse_unread(path)) return nullptr;
    FILE *f = reading ? platform_read_open(path, mode, 0, &info) : platform_update_open(path, mode, &info);
    if (reading) note_read(path, f, info);
    // A folder is what DOS never opens as a file; it goes unnamed.
    if (f == nullptr && info.refusal == PLATFORM_READ_IRREGULAR && info.error != EISDIR) say_not_regular(path);
    if (f == nullptr) errno = info.error;  // the open's own cause, for the caller's line
    return f;
}

FILE *dos_create_file(const char *path, const char *mode) {
    if (refuse_unread(path)) return nullptr;
    FILE *f = platform_side_open(path, ".~new", mode, PLATFORM_SIDE_IN_PLACE);
    // The program goes on without its file as it would on DOS; the user
    // learns that the save was lost, and why, once: the programs save the
    // same file again and again.
    const int error = errno;
    if (f == nullptr && error == ENODEV)
        say_not_regular(path);
    else if (f == nullptr && platform_file_first_report(path))
        std::fprintf(stderr, "do2: could not write %s; it is left as it was: %s\n", path, platform_file_cause(error));
    errno = error;
    return f;
}

int dos_close_file(FILE *f) { return platform_side_close(f, 1); }

namespace {
char g_unopened_name[DOS_NAME_MAX];  // "" while the last open succeeded
int g_unopened_error;
}  // namespace

void dos_note_unopened(const char *dos_name, int error) {
    std::snprintf(g_unopened_name, sizeof g_unopened_name, "%s", dos_name ? dos_name : "");
    g_unopened_error = error;
}

void dos_note_opened() { g_unopened_name[0] = 0; }

const char *dos_unopened_cause(const char *dos_name) {
    if (g_unopened_name[0] == 0 || dos_name == nullptr || std::strcmp(dos_name, g_unopened_name) != 0) return nullptr;
    return platform_file_cause(g_unopened_error);
}

void dos_note_short_record(const char *dos_name, uint32_t got, uint32_t record) {
    if (got >= record || dos_name == nullptr || dos_name[0] == 0) return;
    if (platform_file_first_report(dos_name))
        std::fprintf(stderr, "do2: %s holds %lu bytes, fewer than its record of %lu; the program goes on\n", dos_name,
                     (unsigned long)got, (unsigned long)record);
}

int dos_open(const char *dos_name, int access, int create) {
    char path[DOS_PATH_MAX];
    if (dos_resolve(dos_name, path, sizeof path, create ? 0 : 1) != 0) {
        dos_note_unopened(dos_name, errno);
        return -DOS_ERR_FILE_NOT_FOUND;
    }
    // The free handle is found before the host file is opened, so that a
    // create without a handle never empties an existing file.
    int h = DOS_FIRST_HANDLE;
    while (h < DOS_HANDLES && g_handles[h]) ++h;
    if (h == DOS_HANDLES) {
        dos_note_unopened(dos_name, EMFILE);
        return -DOS_ERR_TOO_MANY_OPEN;
    }
    FILE *f = create ? dos_create_file(path, "w+b") : dos_host_fopen(path, (access & 3) == 0 ? "rb" : "r+b");
    if (!f) {
        dos_note_unopened(dos_name, errno);
        return create ? -DOS_ERR_PATH_NOT_FOUND : -DOS_ERR_FILE_NOT_FOUND;
    }
    dos_note_opened();
    g_handles[h] = f;
    std::snprintf(g_handle_names[h], sizeof g_handle_names[h], "%s", dos_name);
    return h;
}

FILE *dos_handle_file(int handle) {
    if (handle < DOS_FIRST_HANDLE || handle >= DOS_HANDLES) return nullptr;
    return g_handles[handle];
}

const char *dos_handle_name(int handle) { return dos_handle_file(handle) ? g_handle_names[handle] : nullptr; }

int dos_close(int handle) {
    FILE *f = dos_handle_file(handle);
    if (!f) return -DOS_ERR_INVALID_HANDLE;
    g_handles[handle] = nullptr;
    dos_close_file(f);
    return 0;
}
