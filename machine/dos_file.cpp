#include "machine/dos_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_read.h"
#include "runtime/memory.h"

char g_dir[DOS_PATH_MAX] = ".";
FILE *g_handles[DOS_HANDLES];
// The name each handle was opened by, kept beside g_handles.
static char g_handle_names[DOS_HANDLES][DOS_NAME_MAX];

static void say_irregular_due();
static void say_short_read_before(const char *path);

// The DO2_TRACE_IO switch, read where the layer is set up: every guest read
// asks it, and an environment lookup there would cost more than the read's
// own note.
static bool g_trace_io;

bool dos_trace_io() { return g_trace_io; }

void dos_close_handles() {
    say_irregular_due();
    dos_say_short_read();
    for (int h = DOS_FIRST_HANDLE; h < DOS_HANDLES; ++h) {
        if (g_handles[h]) dos_close_file(g_handles[h]);
        g_handles[h] = nullptr;
    }
}

int dos_init(const char *folder) {
    dos_close_handles();
    dos_note_opened();
    g_trace_io = std::getenv("DO2_TRACE_IO") != nullptr;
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
// (the open failed for another cause than their absence, a read of the open
// file failed, or the listing of their folder failed before their name was
// met). A program that then writes such a file anew would put what it made
// up in place of what it could not read: the high-score program its default
// table over the user's, the dispatcher a record of zeros over JM.REF. That
// write is refused and said, and the file stays as it was; a later read that
// succeeds lifts it. The table grows as names come: a name is never dropped.
namespace {
enum UnreadKind {
    UNREAD_OPEN,     // its open failed; an open that succeeds lifts it
    UNREAD_READ,     // a read of the open file failed; only a read that succeeds lifts it
    UNREAD_LISTING,  // the listing of its folder failed before its name was met
};
struct UnreadFile {
    char path[DOS_PATH_MAX];
    int error;
    int kind;
};
constexpr int kUnreadFirstRoom = 16;
UnreadFile *g_unread;
int g_unread_count, g_unread_room;
// The cause of a name the table had no room for: every write of the game
// folder is then refused with it, as any of them may be that name's.
int g_unread_lost;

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

void note_unread(const char *path, int error, int kind) {
    UnreadFile *u = unread_file(path);
    if (u == nullptr && g_unread_count == g_unread_room) {
        const int room = g_unread_room == 0 ? kUnreadFirstRoom : g_unread_room * 2;
        void *more = std::realloc(g_unread, (size_t)room * sizeof *g_unread);
        if (more == nullptr) {
            g_unread_lost = error;
            return;
        }
        g_unread = (UnreadFile *)more;
        g_unread_room = room;
    }
    const bool fresh = u == nullptr;
    if (fresh) u = &g_unread[g_unread_count++];
    std::snprintf(u->path, sizeof u->path, "%s", path);
    u->error = error;
    // A failed read stays one until a read succeeds: a failed open or
    // listing after it, which a mere open lifts, does not stand in for it.
    if (fresh || u->kind != UNREAD_READ) u->kind = kind;
}

void forget_unread(const char *path) {
    if (UnreadFile *u = unread_file(path)) *u = g_unread[--g_unread_count];
}

// An open that succeeded lifts what a failed open or listing left; what a
// failed read left stands until a read succeeds.
void note_read(const char *path, const FILE *f, const PlatformReadInfo &info) {
    if (f != nullptr) {
        const UnreadFile *u = unread_file(path);
        if (u != nullptr && u->kind != UNREAD_READ) forget_unread(path);
        return;
    }
    if (platform_read_left_unread(&info)) note_unread(path, info.error, UNREAD_OPEN);
}

// The guest's open files and the host paths they were opened by, so that a
// read that fails can name its file and mark it unread. Every open of the
// layer is here until dos_close_file; a file that finds no room is not
// opened (no file is ever read without a name for its failure).
constexpr int kOpenFiles = 64;
struct OpenFile {
    FILE *file;
    bool anew;         // written anew through a side file: not the user's file
    bool read_failed;  // a read through it failed: what it reads after is no whole read
    char path[DOS_PATH_MAX];
};
OpenFile g_open[kOpenFiles];

OpenFile *open_file(const FILE *f) {
    if (f == nullptr) return nullptr;
    for (OpenFile &o : g_open)
        if (o.file == f) return &o;
    return nullptr;
}

bool keep_open(FILE *f, const char *path, bool anew) {
    OpenFile *o = open_file(f);
    for (int i = 0; o == nullptr && i < kOpenFiles; ++i)
        if (g_open[i].file == nullptr) o = &g_open[i];
    if (o == nullptr) return false;
    o->file = f;
    o->anew = anew;
    o->read_failed = false;
    std::snprintf(o->path, sizeof o->path, "%s", path);
    return true;
}

// Whether the last read of a guest file failed, for the lines that would
// otherwise take the bytes it missed for a short file.
bool g_last_read_failed;
}  // namespace

enum EntryLook { ENTRY_FOUND, ENTRY_ABSENT, ENTRY_UNREAD };

// A listing of `dir` that could not be opened or read through, with the
// host's cause, said once per folder.
static void say_unlisted(const char *dir, int error) {
    char key[DOS_PATH_MAX + 1];
    std::snprintf(key, sizeof key, "%s/", dir);  // never a file's own report
    char said[DOS_SAID_PATH_MAX], cause[256];
    if (platform_file_first_report(key))
        std::fprintf(stderr, "do2: could not list %s: %s\n",
                     dos_said_path("the folder", "folder", dir, said, sizeof said),
                     platform_error_said(error, cause, sizeof cause));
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
            note_unread(path, error, UNREAD_LISTING);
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

// Whether the failed open of the host file at `path` is still to be named:
// true once in a process, whoever names it, its reader or the layer.
static bool first_naming(const char *path) {
    char key[DOS_PATH_MAX + 16];
    std::snprintf(key, sizeof key, "%s\n(unopened)", path);
    return platform_file_first_report(key) != 0;
}

// A FIFO, a device or a link to one in the game folder is no file of the
// game: it is named once and the guest's open fails as for a missing file.
static void say_not_regular(const char *path) {
    char said[DOS_SAID_PATH_MAX];
    if (first_naming(path) && platform_file_first_report(path))
        std::fprintf(stderr, "do2: %s is not a regular file; it is left alone\n",
                     dos_said_path("", "file", path, said, sizeof said));
}

namespace {
// The host path of a file that was no regular file to read, whose line waits
// for its reader to name it instead; "" for none.
char g_irregular_due[DOS_PATH_MAX];
}  // namespace

static void say_irregular_due() {
    if (g_irregular_due[0] == 0) return;
    say_not_regular(g_irregular_due);
    g_irregular_due[0] = 0;
}

void dos_say_unopened(const char *path, int error) {
    if (first_naming(path)) dos_say_unreadable(path, error);
}

// A read that failed, said once per path with its cause alone: a later read
// may succeed, so what it costs is said only where a write is refused.
void dos_say_unreadable(const char *path, int error) {
    char key[DOS_PATH_MAX + 16];
    std::snprintf(key, sizeof key, "%s\n(unread)", path);  // a write's line of it stays its own
    char said[DOS_SAID_PATH_MAX], cause[256];
    if (platform_file_first_report(key))
        std::fprintf(stderr, "do2: could not read %s: %s\n", dos_said_path("", "file", path, said, sizeof said),
                     platform_error_said(error, cause, sizeof cause));
}

// What a file left unread costs, said once per path at the write that is
// refused: that it is not written, so that nothing this run saves in it is
// kept. A name whose folder could not be listed may not be there at all: it
// is the listing that failed. Its own key, since the read was said already.
static void say_unread(const char *path, int error, int kind) {
    char key[DOS_PATH_MAX + 16];
    std::snprintf(key, sizeof key, "%s\n(not saved)", path);
    if (!platform_file_first_report(key)) return;
    char cause[256];
    platform_error_said(error, cause, sizeof cause);
    const char *slash = std::strrchr(path, '/');
    char said[DOS_SAID_PATH_MAX], folder[DOS_PATH_MAX], folder_said[DOS_SAID_PATH_MAX];
    dos_said_path("", "file", path, said, sizeof said);
    if (kind == UNREAD_LISTING && slash != nullptr) {
        std::snprintf(folder, sizeof folder, "%.*s", (int)(slash - path), path);
        std::fprintf(stderr,
                     "do2: could not list %s: %s; %s is not written, so this run's changes to it are not saved\n",
                     dos_said_path("the folder", "folder", folder, folder_said, sizeof folder_said), cause, said);
    } else {
        std::fprintf(stderr,
                     "do2: %s is not written over, so this run's changes to it are not saved; it could not be "
                     "read: %s\n",
                     said, cause);
    }
}

// A write of a file left unread is refused, said once: true, with errno the
// cause of the failed read.
static bool refuse_unread(const char *path) {
    const UnreadFile *u = unread_file(path);
    const int error = u != nullptr ? u->error : g_unread_lost;
    if (error == 0) return false;
    say_unread(path, error, u != nullptr ? u->kind : UNREAD_READ);
    errno = error;
    return true;
}

void dos_forget_unread() {
    g_unread_count = 0;
    g_unread_lost = 0;
    g_last_read_failed = false;
}

// An open file kept with its path, or closed again with EMFILE when the
// table of open files is full.
static FILE *kept_open(FILE *f, const char *path, bool anew) {
    if (f == nullptr || keep_open(f, path, anew)) return f;
    if (anew) platform_side_failed(f);
    platform_side_close(f, 0);
    errno = EMFILE;
    return nullptr;
}

FILE *dos_host_fopen(const char *path, const char *mode) {
    say_short_read_before(path);
    PlatformReadInfo info;
    const bool reading = mode[0] == 'r' && mode[1] != '+';
    if (!reading && refuse_unread(path)) return nullptr;
    FILE *f = reading ? platform_read_open(path, mode, 0, &info) : platform_update_open(path, mode, &info);
    if (reading) note_read(path, f, info);
    // A folder is what DOS never opens as a file; it goes unnamed. A file
    // that is no regular one is named at the layer's next open of another
    // file that opens or is no regular one either, or at its next close,
    // unless its reader names it first: an open that finds nothing (a look
    // for another spelling of a program) leaves it due.
    const bool irregular = f == nullptr && info.refusal == PLATFORM_READ_IRREGULAR && info.error != EISDIR;
    if ((f != nullptr || irregular) && std::strcmp(path, g_irregular_due) != 0) say_irregular_due();
    if (irregular) std::snprintf(g_irregular_due, sizeof g_irregular_due, "%s", path);
    if (f == nullptr) errno = info.error;  // the open's own cause, for the caller's line
    return kept_open(f, path, false);
}

FILE *dos_create_file(const char *path, const char *mode) {
    say_irregular_due();
    say_short_read_before(path);
    if (refuse_unread(path)) return nullptr;
    FILE *f = platform_side_open(path, ".~new", mode, PLATFORM_SIDE_IN_PLACE | PLATFORM_SIDE_SWEEP);
    // The program goes on without its file as it would on DOS; the user
    // learns that the save was lost, and why, once: the programs save the
    // same file again and again.
    const int error = errno;
    if (f == nullptr && error == ENODEV)
        say_not_regular(path);
    else if (f == nullptr && platform_file_first_report(path)) {
        char said[DOS_SAID_PATH_MAX], cause[256];
        std::fprintf(stderr, "do2: could not write %s; it is left as it was: %s\n",
                     dos_said_path("", "file", path, said, sizeof said), platform_error_said(error, cause, sizeof cause));
    }
    errno = error;
    return kept_open(f, path, true);
}

int dos_close_file(FILE *f) {
    if (OpenFile *o = open_file(f)) o->file = nullptr;
    return platform_side_close(f, 1);
}

size_t dos_file_read(FILE *f, void *buf, size_t n) {
    errno = 0;
    int error = 0;
    const size_t got = (error = platform_fault(PLATFORM_CALL_READ)) != 0 ? 0 : std::fread(buf, 1, n, f);
    // Short without the end of the file: the host's read failed.
    if (error == 0 && got < n && !std::feof(f)) error = errno != 0 ? errno : EIO;
    g_last_read_failed = error != 0;
    OpenFile *o = open_file(f);
    if (o == nullptr) return got;
    if (error == 0) {
        // A read that succeeds lifts what a failed one left, on an open
        // that no read failed on: the bytes that one missed stay unread.
        if (!o->read_failed && g_unread_count > 0) forget_unread(o->path);
        return got;
    }
    o->read_failed = true;
    if (o->anew) {
        // What the program reads back of its own new file is what it then
        // writes on: the new file is not put in place.
        errno = error;
        platform_side_failed(f);
    } else {
        note_unread(o->path, error, UNREAD_READ);
        dos_say_unreadable(o->path, error);
    }
    errno = error;
    return got;
}

bool dos_last_read_failed() { return g_last_read_failed; }

bool dos_write_refused(FILE *f) {
    if (g_unread_count == 0 && g_unread_lost == 0) return false;
    const OpenFile *o = open_file(f);
    return o != nullptr && !o->anew && refuse_unread(o->path);
}

namespace {
char g_unopened_name[DOS_NAME_MAX];  // "" while the last open succeeded
char g_unopened_path[DOS_PATH_MAX];  // its host path, "" where the open never reached the host
int g_unopened_error;
}  // namespace

void dos_note_unopened(const char *dos_name, int error, const char *path) {
    std::snprintf(g_unopened_name, sizeof g_unopened_name, "%s", dos_name ? dos_name : "");
    std::snprintf(g_unopened_path, sizeof g_unopened_path, "%s", path ? path : "");
    g_unopened_error = error;
}

void dos_note_opened() { g_unopened_name[0] = 0; }

bool dos_host_unopened_claim(const char *path) {
    if (path == nullptr || path[0] == 0) return true;
    if (std::strcmp(path, g_irregular_due) == 0) g_irregular_due[0] = 0;
    return first_naming(path);
}

const char *dos_unopened_claim(const char *dos_name, bool *first) {
    const bool last = g_unopened_name[0] != 0 && dos_name != nullptr && std::strcmp(dos_name, g_unopened_name) == 0;
    const bool named_now = !last || dos_host_unopened_claim(g_unopened_path);
    if (first) *first = named_now;
    static char said[256];
    return last ? platform_error_said(g_unopened_error, said, sizeof said) : nullptr;
}

bool dos_unopened_unwritable(const char *dos_name) {
    return g_unopened_name[0] != 0 && dos_name != nullptr && std::strcmp(dos_name, g_unopened_name) == 0 &&
           g_unopened_path[0] != 0 && g_unopened_error != ENOENT;
}

void dos_claim_unsaved(const char *dos_name) {
    if (!dos_unopened_unwritable(dos_name)) return;
    // The keys of dos_create_file's line and of say_unread's.
    platform_file_first_report(g_unopened_path);
    char key[DOS_PATH_MAX + 16];
    std::snprintf(key, sizeof key, "%s\n(not saved)", g_unopened_path);
    platform_file_first_report(key);
}

bool dos_name_plain(const char *name) {
    if (name == nullptr || name[0] == 0) return false;
    for (const char *p = name; *p; ++p)
        if ((unsigned char)*p < 0x20 || (unsigned char)*p >= 0x7F) return false;
    return true;
}

const char *dos_said_name(const char *noun, const char *name, char *out, size_t size) {
    if (size == 0) return out;
    if (dos_name_plain(name)) {
        std::snprintf(out, size, "%s", name);
        return out;
    }
    if (name == nullptr || name[0] == 0) {
        std::snprintf(out, size, "a %s with an empty name", noun);
        return out;
    }
    int n = std::snprintf(out, size, "a %s whose name holds the bytes", noun);
    for (const char *p = name; *p && n >= 0 && (size_t)n < size; ++p)
        n += std::snprintf(out + n, size - (size_t)n, " %02X", (unsigned)(unsigned char)*p);
    return out;
}

const char *dos_said_kind(const char *lead, const char *noun, const char *name, char *out, size_t size) {
    if (size == 0) return out;
    if (dos_name_plain(name))
        std::snprintf(out, size, "%s %s", lead, name);
    else
        dos_said_name(noun, name, out, size);
    return out;
}

const char *dos_said_path(const char *lead, const char *noun, const char *path, char *out, size_t size) {
    if (size == 0) return out;
    if (path == nullptr) path = "";
    // The name the program gave: what follows the game folder, else the
    // path's last name; the folder before it is the user's.
    const size_t dir = std::strlen(g_dir);
    const char *name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    if (dir != 0 && std::strncmp(path, g_dir, dir) == 0 && path[dir] == '/') name = path + dir + 1;
    // The game folder itself is the user's. The folder, a host path, is
    // spelled by its bytes.
    char folder[4 * DOS_PATH_MAX + 1];
    if (dos_name_plain(name) || std::strcmp(path, g_dir) == 0) {
        std::snprintf(out, size, "%s%s%s", lead, lead[0] ? " " : "", platform_spelled(path, folder, sizeof folder));
        return out;
    }
    char kind[sizeof folder + 64];
    if (name == path)
        std::snprintf(kind, sizeof kind, "%s", noun);
    else
        std::snprintf(kind, sizeof kind, "%s in %s", noun,
                      platform_spelled_bytes(path, (size_t)(name - 1 - path), folder, sizeof folder));
    return dos_said_name(kind, name, out, size);
}

// ---- Reads cut short -----------------------------------------------------------
//
// A guest read of a length its reader knows that delivers fewer bytes and
// did not fail: the file ends inside the read. The line waits until the
// layer's next open, its next read of another file or its close of the
// handles, so that the reader's own line for that damage can name the file
// in its place (dos_take_short_read): a file is named once, in its reader's
// words where it has them, with the figures of the read.

// The last name of a DOS name or a host path: what follows its last drive,
// "\\" or "/".
static const char *last_name(const char *name) {
    const char *last = name;
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    return last;
}

// JM.REF as the dispatcher's fresh start leaves it, as the guest or the
// dispatcher names it (its last name JM.REF, in any case): the first
// DOS_REF_FRESH_BYTES bytes of the record, which a program writes back whole.
static bool fresh_ref(const char *dos_name, uint32_t at, uint32_t got) {
    return at == 0 && got == DOS_REF_FRESH_BYTES && same_name_nocase(last_name(dos_name), "JM.REF");
}

namespace {
struct ShortRead {
    char name[DOS_NAME_MAX];  // "" for none due
    uint32_t at, asked, got;
    const char *what;  // the read, in the line's second form
};
ShortRead g_short_due;

// Whether the file's cut is still to be said in this process: the key is
// its last name in upper case, whatever drive, folder or case the program
// named it with (a DOS name is no host path: no other line's key).
bool first_short_report(const char *dos_name) {
    const char *last = last_name(dos_name);
    char key[DOS_NAME_MAX];
    size_t n = 0;
    for (; last[n] && n < sizeof key - 1; ++n)
        key[n] = (char)(last[n] >= 'a' && last[n] <= 'z' ? last[n] - 'a' + 'A' : last[n]);
    key[n] = 0;
    return platform_file_first_report(key) != 0;
}

const char *bytes_word(uint32_t n) { return n == 1 ? "byte" : "bytes"; }

void short_read_phrase(const char *subject, const ShortRead &s, char *out, size_t size) {
    if (s.at == 0)
        std::snprintf(out, size, "%s holds %lu %s, fewer than its record of %lu", subject, (unsigned long)s.got,
                      bytes_word(s.got), (unsigned long)s.asked);
    else
        std::snprintf(out, size, "%s ends %lu %s into %s of %lu %s at byte %lu", subject, (unsigned long)s.got,
                      bytes_word(s.got), s.what ? s.what : "a read", (unsigned long)s.asked, bytes_word(s.asked),
                      (unsigned long)s.at);
}
}  // namespace

// Whether the short read that waits is of the file at the host path `path`
// (its last name against the DOS name's, without regard to case).
static bool short_due_for(const char *path) {
    return same_name_nocase(last_name(path), last_name(g_short_due.name));
}

// An open of another file comes after the damage the waiting line names; an
// open of the same file (the next reader of it) leaves the line to that
// reader.
static void say_short_read_before(const char *path) {
    if (g_short_due.name[0] != 0 && !short_due_for(path)) dos_say_short_read();
}

void dos_say_short_read() {
    if (g_short_due.name[0] == 0) return;
    const ShortRead s = g_short_due;
    g_short_due.name[0] = 0;
    if (!first_short_report(s.name)) return;
    char said[3 * DOS_NAME_MAX + 48], phrase[sizeof said + 128];
    short_read_phrase(dos_said_name("file", s.name, said, sizeof said), s, phrase, sizeof phrase);
    std::fprintf(stderr, "do2: %s; the program goes on\n", phrase);
}

void dos_forget_short_reads() {
    g_short_due.name[0] = 0;
    g_irregular_due[0] = 0;
}

void dos_note_read(const char *dos_name, uint32_t at, uint32_t asked, uint32_t got, const char *what) {
    if (dos_name == nullptr || dos_name[0] == 0) return;
    if (g_trace_io) {
        char said[DOS_SAID_MAX];
        std::fprintf(stderr, "read(\"%s\") %lu of %lu bytes\n", dos_said_name("file", dos_name, said, sizeof said),
                     (unsigned long)got, (unsigned long)asked);
    }
    // A read of another file comes after the damage the due one names.
    if (g_short_due.name[0] != 0 && !same_name_nocase(g_short_due.name, dos_name)) dos_say_short_read();
    // A read that failed was named with its cause: the file may be whole.
    if (got >= asked || g_last_read_failed || fresh_ref(dos_name, at, got)) return;
    // The first short read of a file is the one that shows where it ends.
    if (g_short_due.name[0] != 0) return;
    std::snprintf(g_short_due.name, sizeof g_short_due.name, "%s", dos_name);
    g_short_due.at = at;
    g_short_due.asked = asked;
    g_short_due.got = got;
    g_short_due.what = what;
}

void dos_forget_short_read(const char *dos_name) {
    if (dos_name != nullptr && g_short_due.name[0] != 0 && same_name_nocase(g_short_due.name, dos_name))
        g_short_due.name[0] = 0;
}

bool dos_take_short_read(const char *dos_name, char *figures, size_t size) {
    if (size != 0) figures[0] = 0;
    if (dos_name == nullptr || dos_name[0] == 0) return false;
    // Named now, in the reader's words: no later cut of it is said.
    first_short_report(dos_name);
    if (g_short_due.name[0] == 0 || !same_name_nocase(g_short_due.name, dos_name)) return false;
    const ShortRead s = g_short_due;
    g_short_due.name[0] = 0;
    first_short_report(s.name);
    if (size != 0) short_read_phrase("it", s, figures, size);
    return true;
}

void dos_note_short_record(const char *dos_name, uint32_t got, uint32_t record) {
    // The read's own cut, if it waits, is this line.
    dos_forget_short_read(dos_name);
    // A read that failed was named with its cause: the file may be whole.
    if (g_last_read_failed) return;
    if (got >= record || dos_name == nullptr || dos_name[0] == 0 || fresh_ref(dos_name, 0, got)) return;
    if (!first_short_report(dos_name)) return;
    char said[3 * DOS_NAME_MAX + 48], phrase[sizeof said + 128];
    short_read_phrase(dos_said_name("file", dos_name, said, sizeof said), ShortRead{{0}, 0, record, got, nullptr},
                      phrase, sizeof phrase);
    std::fprintf(stderr, "do2: %s; the program goes on\n", phrase);
}

// Opens or creates a handle as dos_open does, the host path into `path`.
static int open_handle(const char *dos_name, int access, int create, char *path) {
    if (dos_resolve(dos_name, path, DOS_PATH_MAX, create ? 0 : 1) != 0) {
        dos_note_unopened(dos_name, errno, nullptr);
        return -DOS_ERR_FILE_NOT_FOUND;
    }
    // The free handle is found before the host file is opened, so that a
    // create without a handle never empties an existing file.
    int h = DOS_FIRST_HANDLE;
    while (h < DOS_HANDLES && g_handles[h]) ++h;
    if (h == DOS_HANDLES) {
        dos_note_unopened(dos_name, EMFILE, nullptr);
        return -DOS_ERR_TOO_MANY_OPEN;
    }
    FILE *f = create ? dos_create_file(path, "w+b") : dos_host_fopen(path, (access & 3) == 0 ? "rb" : "r+b");
    if (!f) {
        dos_note_unopened(dos_name, errno, path);
        return create ? -DOS_ERR_PATH_NOT_FOUND : -DOS_ERR_FILE_NOT_FOUND;
    }
    dos_note_opened();
    g_handles[h] = f;
    std::snprintf(g_handle_names[h], sizeof g_handle_names[h], "%s", dos_name);
    return h;
}

// With DO2_TRACE_IO set, every handle open prints "open(\"<name>\", <access>)
// -> <path>" (the access "create" for a create, FAILED for the path of a
// failure), as fopen prints its own.
int dos_open(const char *dos_name, int access, int create) {
    char path[DOS_PATH_MAX];
    const int h = open_handle(dos_name, access, create, path);
    if (g_trace_io) {
        char how[8];
        std::snprintf(how, sizeof how, "%d", access & 3);
        char said[DOS_SAID_MAX], path_said[DOS_SAID_PATH_MAX];
        const char *opened = h >= 0 ? dos_said_path("", "file", path, path_said, sizeof path_said) : "FAILED";
        std::fprintf(stderr, "open(\"%s\", %s) -> %s\n", dos_said_name("file", dos_name, said, sizeof said),
                     create ? "create" : how, opened);
    }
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
