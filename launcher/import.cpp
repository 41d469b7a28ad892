#include "launcher/import.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/carry.h"
#include "launcher/config.h"
#include "launcher/dataguard.h"
#include "launcher/datadir.h"
#include "launcher/packs.h"
#include "launcher/status.h"
#include "launcher/unpack.h"
#include "launcher/zip.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_read.h"
#include "runtime/program_tables.h"

using namespace do2_carry;

enum {
    // The extractor's whole message: an entry's name as messages show it
    // (up to 4 x 255 bytes), the archive's and the words around them.
    ZIP_ERROR_SIZE = 1536,
    DEDO_LINE_SIZE = 64,   // first line of DEDO.BAT: 63 characters and the terminator
    PROGRAM_NAME_MAX = 15, // program names after upper-casing
};

// The installer archives that must all be there; the music-pack archives,
// one per letter of PACKS, are optional.
static const char *const k_archives[] = {"1", "2", "3", "4", "5", "6", "E", "V"};
// The files an installer set gives besides its archives, copied as they are.
static const char *const k_copied[] = {"JEX2.FON", "JM.REF"};

// Texts of the PKLITE copyright notice and of EXEPACK's stub: a program that
// holds one but that the unpacker does not know is most likely packed still.
static const char k_pklite_mark[] = "PKLITE";
static const char k_exepack_mark[] = "Packed file is corrupt";

static void say(char *message, size_t size, const char *format, ...) {
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
}

// The name in upper case, at most size - 1 characters.
static void upper_name(const char *name, char *upper, size_t size) {
    size_t n = 0;
    for (; name[n] != '\0' && n < size - 1; ++n) upper[n] = (char)std::toupper((unsigned char)name[n]);
    upper[n] = '\0';
}

// The name a status line shows for a file: its path below folder (the
// staging folder, so "unpacked/ST1.EXE"), else its last component.
const char *do2_carry::short_name(const char *path, const char *folder) {
    size_t n = folder != nullptr ? std::strlen(folder) : 0;
    if (n > 0 && std::strncmp(path, folder, n) == 0 && path[n] == '/' && path[n + 1] != '\0') return path + n + 1;
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

// "<before><name>: <cause>." within the status line, its check told by
// `error` (0: none), the cause's number at path (do2_error_damaged).
static void say_cause(char *message, size_t size, const char *before, const char *name, const char *cause,
                      int error = 0, const char *path = nullptr) {
    if (size > 0) launcher_status_error(message, size, before, name, cause, error, path);
}

// A look or a read at path that failed with error: "<before><name>:
// <cause>." in the status line, standard error "cannot read <path>: <cause>";
// both say a damaged disk's check by its number (do2_error_said), once.
// `cause` is the error's words, or the line's own for it. -1.
static int say_unreadable(char *message, size_t size, const char *before, const char *name, const char *path,
                          const char *cause, int error) {
    say_cause(message, size, before, name, cause, error, path);
    Shown a;
    Do2Cause said;
    std::fprintf(stderr, "do2: cannot read %s: %s\n", shown(path, &a), do2_error_said(cause, error, path, &said));
    return -1;
}

// "<before><what><name>: <cause>." of a flush after the swap that failed,
// what it flushed (do2_stage_unflushed_what) said before the data folder's
// name in words that stand whole where the line's own words give way.
static void say_unflushed(char *message, size_t size, const char *before, const char *name, int cause) {
    static const char *const what[] = {"the folder above ", "", "the disk of "};
    if (size > 0)
        launcher_status_cause_kept(message, size, before, what[do2_stage_unflushed_what()], name, std::strerror(cause));
}

// "<before><name><after>" as the status line takes it: within its
// LAUNCHER_STATUS_COLUMNS characters, the name shortened from its start.
static void say_fitted(char *message, size_t size, const char *before, const char *name, const char *after) {
    if (size > 0) launcher_status_fit(message, size, before, name, after);
}

// An archive that could not be unpacked: "Could not unpack <archive>:
// <why>" in the status line, the name that the extractor's text names (the
// entry's, else the archive's) shortened to keep the line within its
// LAUNCHER_STATUS_COLUMNS characters; the whole text on standard error,
// with the archive's path.
// `named`: why is the extractor's text of its last failure.
static int say_unpack(char *message, size_t size, const char *spelled, const char *path, const char *why,
                      bool named) {
    size_t at = 0, length = 0;
    if (named) zip_failed_name(&at, &length);
    const size_t whole = std::strlen(why);
    if (at > whole) at = whole;
    if (length > whole - at) length = whole - at;
    // The text in its three parts, so that the name stays the part the
    // status line shortens. The text is the port's own, its names spelled
    // where it was made: spelled again, each backslash of a spelling would
    // read as one of the name.
    char head[ZIP_ERROR_SIZE], name[ZIP_ERROR_SIZE], tail[ZIP_ERROR_SIZE];
    std::snprintf(head, sizeof head, "%.*s", (int)at, why);
    std::snprintf(name, sizeof name, "%.*s", (int)length, why + at);
    std::snprintf(tail, sizeof tail, "%s", why + at + length);
    Shown archive, at_path;
    char before[ZIP_ERROR_SIZE + 64 + sizeof archive.text];
    std::snprintf(before, sizeof before, "Could not unpack %s: %s", shown(spelled, &archive), head);
    say_fitted(message, size, before, name, tail);
    // The cause judged whole, as it reads.
    static char joined[3 * sizeof head];
    std::snprintf(joined, sizeof joined, "%s%s%s", head, name, tail);
    Do2Cause said;
    std::fprintf(stderr, "do2: could not unpack %s: %s\n", shown(path, &at_path), do2_cause_said(joined, &said));
    return -1;
}

// A file or folder that could not be read, written or made, or whose disk
// could not be flushed: the status line (LAUNCHER_STATUS_COLUMNS characters
// on the launcher's screen) gets the name and the cause first, standard
// error the full path.
static void say_file_error(char *message, size_t size, const Do2FileError &e, const char *folder) {
    const char *verb = e.writing == DO2_FILE_FLUSHED ? "flush the disk of"
                       : e.writing == DO2_FILE_MADE  ? "make folder"
                       : e.writing                   ? "write"
                                                     : "read";
    char before[32];
    std::snprintf(before, sizeof before, "Cannot %s ", verb);
    char shown[4 * DO2_PATH_SIZE + 1];
    say_cause(message, size, before, platform_spelled(short_name(e.path, folder), shown, sizeof shown), e.cause,
              e.number, e.path);
    Do2Cause said;
    if (e.writing == DO2_FILE_MADE)
        do2_made_error_said(e.cause, e.number, e.path, &said);
    else
        do2_error_said(e.cause, e.number, e.path, &said);
    std::fprintf(stderr, "do2: cannot %s %s: %s\n", verb, platform_spelled(e.path, shown, sizeof shown), said.text);
}

static bool find_bytes(const uint8_t *data, size_t length, const char *text) {
    size_t n = std::strlen(text);
    for (size_t i = 0; i + n <= length; ++i)
        if (std::memcmp(data + i, text, n) == 0) return true;
    return false;
}

static bool has_packer_mark(const uint8_t *data, size_t length) {
    return find_bytes(data, length < 512 ? length : 512, k_pklite_mark) || find_bytes(data, length, k_exepack_mark);
}

// Reads a whole program into a new buffer: only a regular file of at most
// PLATFORM_READ_MAX bytes. 0, 1 when it is not there or empty ("Missing"),
// -1 when it cannot be read, with error filled.
static int read_whole(const char *path, uint8_t **data, size_t *length, Do2FileError *error) {
    PlatformReadInfo info;
    FILE *f = platform_read_open(path, "rb", PLATFORM_READ_MAX, &info);
    std::snprintf(error->path, sizeof error->path, "%s", path);
    error->writing = 0;
    error->missing = 0;
    if (f == nullptr) {
        error->missing = info.refusal == PLATFORM_READ_UNOPENED && info.error == ENOENT;
        std::snprintf(error->cause, sizeof error->cause, "%s", info.cause);
        error->number = info.error;
        return error->missing ? 1 : -1;
    }
    const long long size = info.size;
    uint8_t *buf = size > 0 ? (uint8_t *)std::malloc((size_t)size) : nullptr;
    errno = 0;
    bool ok = buf != nullptr &&
              (platform_fault_stream(PLATFORM_CALL_READ, f) ? 0 : std::fread(buf, 1, (size_t)size, f)) == (size_t)size;
    int cause = buf == nullptr ? ENOMEM : errno;
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        error->missing = size == 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", cause ? std::strerror(cause) : "shorter than its size");
        error->number = cause;
        return size == 0 ? 1 : -1;
    }
    *data = buf;
    *length = (size_t)size;
    return 0;
}

static bool write_whole(const char *path, const uint8_t *data, size_t length, Do2FileError *error) {
    if (do2_write_take((long long)length) != 0) {
        std::snprintf(error->path, sizeof error->path, "%s", path);
        error->writing = 1;
        error->missing = 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", do2_write_bound_cause());
        error->number = 0;
        return false;
    }
    errno = 0;
    FILE *f = platform_side_open(path, ".part", "wb", 0);
    bool ok =
        f != nullptr && (platform_fault_stream(PLATFORM_CALL_WRITE, f) ? 0 : std::fwrite(data, 1, length, f)) == length;
    int cause = errno;
    if (f != nullptr) {
        if (!ok) platform_side_failed(f);
        if (platform_side_close(f, 0) != 0 && ok) {
            ok = false;
            cause = errno;
        }
    }
    if (!ok) {
        std::snprintf(error->path, sizeof error->path, "%s", path);
        error->writing = 1;
        error->missing = 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", platform_file_cause(cause));
        error->number = cause;
    }
    return ok;
}

// Unpacks one program; 1 for a file that is not there or empty ("Missing"),
// -1 for one that cannot be read or written (error filled) and -2 for one
// that cannot be unpacked.
static int unpack_one(const char *data_folder, const char *name, Do2FileError *error) {
    char path[DO2_PATH_SIZE], out_path[DO2_PATH_SIZE];
    if (std::snprintf(path, sizeof path, "%s/%s.EXE", data_folder, name) >= (int)sizeof path) return 1;
    if (std::snprintf(out_path, sizeof out_path, "%s/unpacked/%s.EXE", data_folder, name) >= (int)sizeof out_path)
        return -2;
    uint8_t *image = nullptr;
    size_t length = 0;
    int read = read_whole(path, &image, &length, error);
    if (read != 0) return read;
    uint8_t *unpacked = nullptr;
    size_t unpacked_length = 0;
    int r = exe_unpack(image, length, &unpacked, &unpacked_length);
    int result = 0;
    if (r < 0) {
        result = -2;
    } else if (r == 0) {
        if (!write_whole(out_path, unpacked, unpacked_length, error)) result = -1;
    } else {
        if (has_packer_mark(image, length))
            std::fprintf(stderr, "do2: %s.EXE looks packed, but not in a form the unpacker knows; imported unchanged.\n",
                         name);
        if (!write_whole(out_path, image, length, error)) result = -1;
    }
    std::free(unpacked);
    std::free(image);
    return result;
}

int unpack_programs(const char *data_folder, char *message, size_t message_size) {
    char unpacked[DO2_PATH_SIZE];
    Do2FileError error;
    // A folder name too long to join fails below, at the first program.
    if (do2_path_join(unpacked, sizeof unpacked, data_folder, "unpacked") == 0 &&
        do2_make_folders(unpacked, &error) != 0) {
        say_file_error(message, message_size, error, data_folder);
        return -1;
    }
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) {
        char name[PROGRAM_NAME_MAX + 1];
        upper_name(m->name, name, sizeof name);
        int r = unpack_one(data_folder, name, &error);
        if (r == 1) {
            say(message, message_size, "Missing %s.EXE.", name);
            return -1;
        }
        if (r == -1) {
            say_file_error(message, message_size, error, data_folder);
            return -1;
        }
        if (r < 0) {
            say(message, message_size, "Could not unpack %s.EXE.", name);
            return -1;
        }
    }
    return 0;
}

// The first file this import passed over (a user's entry that is no
// folder or regular file, a file of the source that could not be looked
// at, a carried file whose permission bits could not be given back): the
// success line names it with its cause, standard error every one.
struct ImportSkip {
    int count;
    const char *before;  // the success line's words before the name
    char name[4 * 255 + 1];  // spelled by its bytes
    char cause[128];
    int error;  // the cause's number, or 0
    char path[DO2_PATH_SIZE];  // where it failed
};
static ImportSkip g_skip;

// The cause of a flush after the import took the data folder's place (the
// folder above's, the data folder's own, their file system's) that failed
// and could not be undone (0: none): the success line says it rather than
// "ready".
static int g_unflushed_above;

void do2_carry::note_passed(const char *before, const char *name, const char *cause, int error, const char *path) {
    if (g_skip.count++ > 0) return;
    g_skip.before = before;
    platform_spelled(name, g_skip.name, sizeof g_skip.name);
    std::snprintf(g_skip.cause, sizeof g_skip.cause, "%s", cause);
    g_skip.error = error;
    std::snprintf(g_skip.path, sizeof g_skip.path, "%s", path != nullptr ? path : "");
}

void do2_carry::note_skip(const char *name, const char *cause, int error, const char *path) {
    note_passed("Imported, but skipped ", name, cause, error, path);
}

// ---- The two kinds of source ----

// Where a file of the set stands in the source, found without regard to
// case as DOS finds names (a set copied from a medium that lower-cases
// names is the same set): there (spelled receives the entry's own name,
// path its path), not there, or there as a link that leads to no file (one
// that names nothing, a loop), which is no missing file: spelled and path
// receive the link's name and path, cause the link's cause.
// ARCHIVE_UNSEEN: the look itself failed (a failing disk), which tells
// neither; spelled, path and cause are filled as for a link.
// ARCHIVE_UNLISTED: the listing of the source that the search needed
// failed, which tells nothing of the file (an installed game holds no
// archive at all): path receives the source's, cause the listing's.
enum ArchiveLook { ARCHIVE_THERE, ARCHIVE_MISSING, ARCHIVE_UNFOLLOWED, ARCHIVE_UNSEEN, ARCHIVE_UNLISTED };

enum { SET_NAME_SIZE = 256 };

static ArchiveLook set_file_look(const char *source, const char *name, char *spelled, char *path, char *cause,
                                 size_t cause_size, int *cause_error) {
    *cause_error = 0;
    int unlisted = 0;
    const int found = do2_find_name(source, name, spelled, SET_NAME_SIZE, &unlisted);
    if (found <= 0 || do2_path_join(path, DO2_PATH_SIZE, source, spelled) != 0) {
        // Not found under any spelling: unless the listing or the look at
        // the name itself failed, which is no file that is not there, or
        // finds it after all (a look of the search that failed).
        const int listing = found < 0 ? errno : 0;
        const int there = listing != 0 ? -1 : exists(source, name);
        if (there == 0) return ARCHIVE_MISSING;
        const int error_there = errno;
        const int again = there > 0 ? do2_find_name(source, name, spelled, SET_NAME_SIZE, &unlisted) : -1;
        if (again <= 0 || do2_path_join(path, DO2_PATH_SIZE, source, spelled) != 0) {
            const int error = listing != 0 ? listing : there < 0 ? error_there : again < 0 ? errno : EIO;
            std::snprintf(spelled, SET_NAME_SIZE, "%s", name);
            std::snprintf(cause, cause_size, "%s", std::strerror(error));
            *cause_error = error;
            if (unlisted) {
                std::snprintf(path, DO2_PATH_SIZE, "%s", source);
                return ARCHIVE_UNLISTED;
            }
            do2_path_join(path, DO2_PATH_SIZE, source, name);
            return ARCHIVE_UNSEEN;
        }
    }
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) == 0 && stat(path, &st) == 0) return ARCHIVE_THERE;
    const int error = errno;
    if ((platform_fault(PLATFORM_CALL_STAT) ? -1 : lstat(path, &st)) != 0) {
        if (errno == ENOENT) return ARCHIVE_MISSING;  // gone since it was listed
        *cause_error = errno;
        std::snprintf(cause, cause_size, "%s", std::strerror(errno));
        return ARCHIVE_UNSEEN;
    }
    *cause_error = error;
    if (!S_ISLNK(st.st_mode)) {
        std::snprintf(cause, cause_size, "%s", std::strerror(error));
        return ARCHIVE_UNSEEN;
    }
    std::snprintf(cause, cause_size, "%s",
                  error == ENOENT ? "it is a link to a file that is not there" : std::strerror(error));
    return ARCHIVE_UNFOLLOWED;
}

// An archive of the set that cannot be unpacked: the status line names it
// as it is spelled in the source with the cause ("missing", by the set's
// name, for one that is not there), standard error names a link that leads
// nowhere, or a file whose look failed, by its path.
static int say_no_archive(const char *archive, const char *spelled, ArchiveLook look, const char *link,
                          const char *cause, int error, char *message, size_t size) {
    Shown a;
    if (look == ARCHIVE_UNLISTED) {
        // The folder whose listing failed, as the copy of an installed
        // folder names one.
        say_unreadable(message, size, "Cannot read ", shown(short_name(link, nullptr), &a), link, cause, error);
    } else if (look == ARCHIVE_UNFOLLOWED || look == ARCHIVE_UNSEEN) {
        // As the unpacking's own lines, without a stop at its end.
        Do2Cause said;
        say(message, size, "Could not unpack %s: %s", shown(spelled, &a), do2_error_said(cause, error, link, &said));
        say_unreadable(nullptr, 0, "", "", link, cause, error);
    } else {
        say(message, size, "Could not unpack %s: missing", archive);
    }
    return -1;
}

// The files the set's numbered archives wrote into the game folder, and
// which archive wrote each: a name that a later archive holds too takes the
// later copy, and standard error says so, naming both archives.
struct SetFiles {
    char (*names)[SET_NAME_SIZE];
    int *from;
    int count, capacity;
    char archives[sizeof k_archives / sizeof k_archives[0]][SET_NAME_SIZE];  // as spelled in the source
    int current;
};

static void note_set_file(const char *name, void *context) {
    SetFiles *set = (SetFiles *)context;
    for (int i = 0; i < set->count; ++i) {
        if (std::strcmp(set->names[i], name) != 0) continue;
        Shown a, b, c;
        shown(set->archives[set->current], &c);
        std::fprintf(stderr, "do2: %s is in both %s and %s; the copy from %s is imported\n", shown(name, &a),
                     shown(set->archives[set->from[i]], &b), c.text, c.text);
        set->from[i] = set->current;
        return;
    }
    // Past the bound on an import's entries nothing more is written.
    if (set->count == set->capacity) return;
    std::snprintf(set->names[set->count], SET_NAME_SIZE, "%s", name);
    set->from[set->count++] = set->current;
}

// The archive of the set that wrote name, or null.
static const char *set_file_archive(const SetFiles *set, const char *name) {
    for (int i = 0; i < set->count; ++i)
        if (std::strcmp(set->names[i], name) == 0) return set->archives[set->from[i]];
    return nullptr;
}

static int drop_songs(const char *folder, char *message, size_t size);

// Whether two files hold the same bytes: 1, 0 when they differ, -1 when
// either cannot be read to its end.
static int same_bytes(const char *a, const char *b) {
    PlatformReadInfo info_a, info_b;
    FILE *fa = platform_read_open(a, "rb", PLATFORM_READ_MAX, &info_a);
    FILE *fb = fa != nullptr ? platform_read_open(b, "rb", PLATFORM_READ_MAX, &info_b) : nullptr;
    int same = fa != nullptr && fb != nullptr ? (info_a.size == info_b.size ? 1 : 0) : -1;
    while (same == 1) {
        unsigned char block_a[4096], block_b[4096];
        // A read the fault switch fails sets the stream's error, as a host's would.
        const size_t got_a = platform_fault_stream(PLATFORM_CALL_READ, fa) ? 0 : std::fread(block_a, 1, sizeof block_a, fa);
        const size_t got_b = platform_fault_stream(PLATFORM_CALL_READ, fb) ? 0 : std::fread(block_b, 1, sizeof block_b, fb);
        if (std::ferror(fa) || std::ferror(fb)) same = -1;
        else if (got_a != got_b || std::memcmp(block_a, block_b, got_a) != 0) same = 0;
        else if (got_a == 0) break;
    }
    if (fb != nullptr) std::fclose(fb);
    if (fa != nullptr) std::fclose(fa);
    return same;
}

// A file of the set that the source holds under a second spelling too
// (3.ZZZ and 3.zzz, JM.REF and jm.ref) with other bytes: standard error
// names both and the one imported, so that the other is not taken for it.
static void say_other_spelling(const char *source, const char *name, const char *spelled, const char *path) {
    char other[SET_NAME_SIZE], other_path[DO2_PATH_SIZE];
    if (do2_other_spelling(source, name, spelled, other, sizeof other) != 1 ||
        do2_path_join(other_path, sizeof other_path, source, other) != 0 || same_bytes(path, other_path) == 1)
        return;
    Shown a, b, c;
    shown(spelled, &b);
    std::fprintf(stderr, "do2: %s holds both %s and %s, which are not the same file; %s is imported\n", shown(source, &a),
                 b.text, shown(other, &c), b.text);
}

// What a pack archive wrote: which of the songs (the pack is whole only
// with all of them), and the files that are none, named as they land.
struct PackFiles {
    const SetFiles *set;
    const char *archive;  // as spelled in the source
    char letter;
    bool songs[DO2_SONG_COUNT];
};

static void note_pack_file(const char *name, void *context) {
    PackFiles *pack = (PackFiles *)context;
    for (int i = 0; i < DO2_SONG_COUNT; ++i) {
        if (std::strcmp(name, g_do2_songs[i]) != 0) continue;
        pack->songs[i] = true;
        // Pack A's songs go into the game folder over those of the
        // numbered archives.
        const char *numbered = pack->letter == PACKS[0] ? set_file_archive(pack->set, name) : nullptr;
        Shown a, b, c;
        if (numbered != nullptr)
            std::fprintf(stderr, "do2: %s is in both %s and %s; the copy from %s is imported\n", shown(name, &a),
                         shown(numbered, &b), shown(pack->archive, &c), c.text);
        return;
    }
    Shown a, b;
    std::fprintf(stderr, "do2: %s holds %s, which is no song; it lands in packs/%c and is not used\n",
                 shown(pack->archive, &a), shown(name, &b), pack->letter);
}

static int import_set_files(const char *source, const char *stage, SetFiles *set, char *message, size_t size) {
    char error[ZIP_ERROR_SIZE];
    for (size_t a = 0; a < sizeof k_archives / sizeof k_archives[0]; ++a) {
        char archive[16], path[DO2_PATH_SIZE];
        char *spelled = set->archives[a];
        std::snprintf(archive, sizeof archive, "%s.ZZZ", k_archives[a]);
        int cause = 0;
        const ArchiveLook look = set_file_look(source, archive, spelled, path, error, sizeof error, &cause);
        if (look != ARCHIVE_THERE) return say_no_archive(archive, spelled, look, path, error, cause, message, size);
        say_other_spelling(source, archive, spelled, path);
        error[0] = '\0';
        set->current = (int)a;
        if (zip_extract_all(path, stage, error, sizeof error, ZIP_NAMES_UPPER, note_set_file, set) != 0)
            return say_unpack(message, size, spelled, path, error, true);
    }
    for (int i = 0; i < 4; ++i) {
        char archive[16], spelled[SET_NAME_SIZE], path[DO2_PATH_SIZE], pack[DO2_PATH_SIZE];
        std::snprintf(archive, sizeof archive, "%c.ZZZ", PACKS[i]);
        if (do2_pack_folder(pack, sizeof pack, stage, PACKS[i]) != 0) continue;
        Do2FileError made;
        if (do2_make_folders(pack, &made) != 0) {
            say_file_error(message, size, made, stage);
            return -1;
        }
        int cause = 0;
        const ArchiveLook look = set_file_look(source, archive, spelled, path, error, sizeof error, &cause);
        if (look == ARCHIVE_UNFOLLOWED || look == ARCHIVE_UNSEEN || look == ARCHIVE_UNLISTED)
            return say_no_archive(archive, spelled, look, path, error, cause, message, size);
        if (look == ARCHIVE_MISSING) continue;
        say_other_spelling(source, archive, spelled, path);
        // The pack holds the archive's songs alone, none of the earlier
        // folder's pack of that letter.
        if (drop_songs(pack, message, size) != 0) return -1;
        error[0] = '\0';
        PackFiles written = {set, spelled, PACKS[i], {}};
        if (zip_extract_all(path, pack, error, sizeof error, ZIP_NAMES_UPPER, note_pack_file, &written) != 0)
            return say_unpack(message, size, spelled, path, error, true);
        // Every pack is whole, as the one the import selects must be: a
        // device's pack without a song would fail the switch to it.
        for (int song = 0; song < DO2_SONG_COUNT; ++song)
            if (!written.songs[song]) {
                char why[64];
                std::snprintf(why, sizeof why, "it holds no %s", g_do2_songs[song]);
                return say_unpack(message, size, spelled, path, why, false);
            }
    }
    // A file that is not there is missing; one that is there but cannot be
    // read, or a copy that cannot be written, says why (by the name it has
    // in the source).
    for (const char *name : k_copied) {
        char spelled[SET_NAME_SIZE], from[DO2_PATH_SIZE], to[DO2_PATH_SIZE];
        Do2FileError failed;
        failed.missing = 1;
        int cause = 0;
        const ArchiveLook look = set_file_look(source, name, spelled, from, error, sizeof error, &cause);
        if (look == ARCHIVE_UNLISTED) return say_no_archive(name, spelled, look, from, error, cause, message, size);
        if (look == ARCHIVE_MISSING)
            std::snprintf(spelled, sizeof spelled, "%s", name);
        else if (look == ARCHIVE_THERE)
            say_other_spelling(source, name, spelled, from);
        if (do2_path_join(from, sizeof from, source, spelled) != 0 || do2_path_join(to, sizeof to, stage, name) != 0 ||
            copy_file(from, to, &failed) != 0) {
            if (failed.missing)
                say(message, size, "Missing %s in the game folder.", name);
            else
                say_file_error(message, size, failed, stage);
            return -1;
        }
        if (const char *archive = set_file_archive(set, name)) {
            Shown a, b;
            std::fprintf(stderr, "do2: %s is in both %s and the set's own %s; the set's own file is imported\n", name,
                         shown(archive, &a), shown(spelled, &b));
        }
    }
    if (unpack_programs(stage, message, size) != 0) return -1;
    Do2FileError music;
    if (do2_select_music(stage, 0, &music) != 0) {
        say_file_error(message, size, music, stage);  // a song of pack A that could not be copied, and why
        return -1;
    }
    return 0;
}

static int import_installer_set(const char *source, const char *stage, char *message, size_t size) {
    SetFiles set = {};
    set.capacity = (int)DO2_IMPORT_ENTRY_MAX;
    set.names = (char(*)[SET_NAME_SIZE])std::calloc((size_t)set.capacity, sizeof *set.names);
    set.from = (int *)std::calloc((size_t)set.capacity, sizeof *set.from);
    int r = -1;
    if (set.names == nullptr || set.from == nullptr)
        say(message, size, "Could not import: out of memory.");
    else
        r = import_set_files(source, stage, &set, message, size);
    std::free(set.names);
    std::free(set.from);
    return r;
}

// The pack letter of the start batch file's first line: the character after
// its first space that has one after it, when that is a pack letter. A file
// that is there but cannot be read is no file without a letter: '\0', with
// *error saying why.
static char dedo_pack_letter(const char *folder, Do2FileError *error) {
    char path[DO2_PATH_SIZE], line[DEDO_LINE_SIZE] = "";
    if (do2_path_join(path, sizeof path, folder, "DEDO.BAT") == 0) {
        PlatformReadInfo info;
        FILE *f = platform_read_open(path, "r", 0, &info);
        int cause = f == nullptr && platform_read_left_unread(&info) ? info.error : 0;
        if (f != nullptr) {
            if (platform_fault_stream(PLATFORM_CALL_READ, f) || std::fgets(line, sizeof line, f) == nullptr) {
                if (std::ferror(f)) cause = errno != 0 ? errno : EIO;
                line[0] = '\0';
            }
            std::fclose(f);
        }
        if (cause != 0) {
            std::snprintf(error->path, sizeof error->path, "%s", path);
            error->writing = error->missing = 0;
            std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(cause));
            error->number = cause;
            return '\0';
        }
    }
    for (size_t i = 0; line[i] != '\0'; ++i) {
        if (line[i] != ' ' || line[i + 1] == '\0') continue;
        char letter = (char)std::toupper((unsigned char)line[i + 1]);
        return letter != '\0' && std::strchr(PACKS, letter) != nullptr ? letter : 'A';
    }
    return 'A';
}

static bool same_folder(const char *a, const char *b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    return realpath(a, ra) != nullptr && realpath(b, rb) != nullptr && std::strcmp(ra, rb) == 0;
}

// Whether an installed folder's file (by its upper-case name) is one the
// import cannot do without: a marker file, a program of the table or a song.
// Such a file that cannot be copied ends the import with its cause, where any
// other is passed over.
static bool needed_file(const char *upper) {
    for (const char *name : g_do2_marker_files)
        if (std::strcmp(upper, name) == 0) return true;
    // The songs too: a pack without one of them is no pack of the game's.
    for (const char *name : g_do2_songs)
        if (std::strcmp(upper, name) == 0) return true;
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) {
        char program[PROGRAM_NAME_MAX + 5];
        upper_name(m->name, program, PROGRAM_NAME_MAX + 1);
        std::strcat(program, ".EXE");
        if (std::strcmp(upper, program) == 0) return true;
    }
    return false;
}

// A needed file that the copy cannot take, named with its cause.
static int refuse_needed(const char *path, const char *cause, int number, char *message, size_t size) {
    Do2FileError e;
    std::snprintf(e.path, sizeof e.path, "%s", path);
    e.writing = e.missing = 0;
    std::snprintf(e.cause, sizeof e.cause, "%s", cause);
    e.number = number;
    say_file_error(message, size, e, nullptr);
    return -1;
}

// The upper-case names of the files the copy of an installed folder takes,
// in byte order: a file the folder holds under two spellings (ST1.EXE and
// st1.exe, which both land on ST1.EXE) shows twice.
struct InstalledNames {
    char (*upper)[SET_NAME_SIZE];
    int count, capacity;
    bool short_of_memory;
};

static void installed_name_add(InstalledNames *names, const char *name) {
    if (names->count == names->capacity) {
        const int more = names->capacity > 0 ? names->capacity * 2 : 256;
        void *grown = std::realloc(names->upper, (size_t)more * sizeof *names->upper);
        if (grown == nullptr) {
            names->short_of_memory = true;
            return;
        }
        names->upper = (char(*)[SET_NAME_SIZE])grown;
        names->capacity = more;
    }
    upper_name(name, names->upper[names->count++], SET_NAME_SIZE);
}

static int compare_names(const void *a, const void *b) { return std::strcmp((const char *)a, (const char *)b); }

// Whether the folder holds upper (an upper-case name) under two spellings.
static bool installed_twice(const InstalledNames *names, const char *upper) {
    const void *at = names->count > 0 ? std::bsearch(upper, names->upper, (size_t)names->count, sizeof *names->upper,
                                                     compare_names)
                                      : nullptr;
    if (at == nullptr) return false;
    const int i = (int)((const char(*)[SET_NAME_SIZE])at - names->upper);
    return (i > 0 && std::strcmp(names->upper[i - 1], upper) == 0) ||
           (i + 1 < names->count && std::strcmp(names->upper[i + 1], upper) == 0);
}

// The bytes and the number of the regular files the copy of an installed
// folder takes (those named as a DOS program could open them; a file under
// two spellings is one), their names into names; *listing is the cause of a
// listing cut short, or 0.
static TreeSize installed_size(DIR *dir, const char *source, int *listing, InstalledNames *names) {
    TreeSize total{0, 0};
    for (struct dirent *e; (e = platform_folder_next(dir, listing)) != nullptr;) {
        char from[DO2_PATH_SIZE];
        struct stat st;
        if (zip_dos_name(e->d_name, std::strlen(e->d_name)) && do2_path_join(from, sizeof from, source, e->d_name) == 0 &&
            platform_fault(PLATFORM_CALL_STAT) == 0 && stat(from, &st) == 0 && S_ISREG(st.st_mode)) {
            total.bytes += (long long)st.st_size;
            installed_name_add(names, e->d_name);
        }
    }
    rewinddir(dir);
    if (names->count > 0) std::qsort(names->upper, (size_t)names->count, sizeof *names->upper, compare_names);
    for (int i = 0; i < names->count; ++i)
        if (i == 0 || std::strcmp(names->upper[i - 1], names->upper[i]) != 0) ++total.entries;
    return total;
}

// A folder that cannot be listed to its end, or looked into: -1, said.
static int say_unread(const char *source, int cause, char *message, size_t size) {
    Shown a;
    return say_unreadable(message, size, "Cannot read ", shown(short_name(source, nullptr), &a), source,
                          std::strerror(cause), cause);
}

// The copy of the files over the listing dir of source, which names holds.
static int copy_listed(DIR *dir, const char *source, const char *stage, const InstalledNames *names, char *message,
                       size_t size) {
    PlatformSave saves[DO2_FOLDER_SAVES];
    const int save_count = do2_folder_saves(source, saves);
    int listing = 0;
    for (struct dirent *e; (e = platform_folder_next(dir, &listing)) != nullptr;) {
        char from[DO2_PATH_SIZE], upper[256], to[DO2_PATH_SIZE];
        struct stat st;
        // A save of a run of the port on this folder cut short, by a
        // process that is gone: an unfinished save, none of the game's files.
        // A path or name of the user's in a line: spelled by its bytes.
        char shown_source[4 * DO2_PATH_SIZE + 1], shown[4 * DO2_PATH_SIZE + 1];
        platform_spelled(source, shown_source, sizeof shown_source);
        if (platform_side_leftover(source, e->d_name, saves, save_count) != 0) {
            std::fprintf(stderr, "do2: %s/%s is the leftover of a cut save; it is not copied\n", shown_source,
                         platform_spelled(e->d_name, shown, sizeof shown));
            continue;
        }
        upper_name(e->d_name, upper, sizeof upper);
        const bool needed = needed_file(upper);
        bool fits = do2_path_join(from, sizeof from, source, e->d_name) == 0;
        if (fits && (platform_fault(PLATFORM_CALL_STAT) || stat(from, &st) != 0)) {
            // A link that names nothing is a file that is not there; one
            // that loops, or a file that may not be looked at, says why.
            const int cause = errno;
            if (needed && cause != ENOENT) return refuse_needed(from, std::strerror(cause), cause, message, size);
            if (cause != ENOENT) {
                Do2Cause said;
                std::fprintf(stderr, "do2: %s cannot be looked at: %s; it is not copied\n",
                             platform_spelled(from, shown, sizeof shown),
                             do2_error_said(std::strerror(cause), cause, from, &said));
                note_skip(e->d_name, std::strerror(cause), cause, from);
            }
            continue;
        }
        if (fits && !S_ISREG(st.st_mode)) {
            // A FIFO or a device would block the copy or never end it.
            if (needed)
                return refuse_needed(from, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file",
                                     S_ISDIR(st.st_mode) ? EISDIR : 0, message, size);
            if (!S_ISDIR(st.st_mode)) {
                std::fprintf(stderr, "do2: %s is not a regular file; it is not copied\n",
                             platform_spelled(from, shown, sizeof shown));
                note_skip(e->d_name, "not a regular file");
            }
            continue;
        }
        // No DOS program could open it (a name over 8.3, a device's): no
        // file of the game's, and none that the game could use.
        if (fits && !zip_dos_name(e->d_name, std::strlen(e->d_name))) {
            platform_spelled(e->d_name, shown, sizeof shown);
            std::fprintf(stderr, "do2: %s/%s is named as no DOS program could open it; it is not copied\n",
                         shown_source, shown);
            continue;
        }
        if (!fits || e->d_name[std::strlen(upper)] != '\0' || do2_path_join(to, sizeof to, stage, upper) != 0) {
            // The name as listed, a control byte in it shown as \xNN; the
            // line within its LAUNCHER_STATUS_COLUMNS characters, the whole
            // on standard error.
            platform_spelled(e->d_name, shown, sizeof shown);
            say_fitted(message, size, "Could not copy ", shown, ".");
            std::fprintf(stderr, "do2: could not copy %s/%s: its path is too long\n", shown_source, shown);
            return -1;
        }
        if (installed_twice(names, upper)) {
            // One file under two spellings: the one taken, whatever the
            // listing's order.
            char taken[SET_NAME_SIZE];
            const int found = do2_find_name(source, upper, taken, sizeof taken);
            if (found < 0) return say_unread(source, errno, message, size);
            if (found == 1 && std::strcmp(taken, e->d_name) != 0) continue;
            if (found == 1) say_other_spelling(source, upper, taken, from);
        }
        Do2FileError failed;
        if (copy_file(from, to, &failed) != 0) {
            say_file_error(message, size, failed, stage);
            return -1;
        }
    }
    return listing != 0 ? say_unread(source, listing, message, size) : 0;
}

// Copies every regular file of source into stage under its upper-case name
// (a link is followed: the file it names is copied). A file the folder holds
// under two spellings is copied once, from the spelling that an installer
// set's file is taken by (do2_find_name: the upper-case one, else the first
// in byte order), never by the listing's order; with other bytes, standard
// error names both and the one taken, as for a set. What a cut save of the
// system's left there is not copied, and named.
static int copy_installed_files(const char *source, const char *stage, char *message, size_t size) {
    DIR *dir = platform_folder_open(source);
    if (dir == nullptr) return say_unread(source, errno, message, size);
    int listing = 0;
    InstalledNames names = {nullptr, 0, 0, false};
    const TreeSize files = installed_size(dir, source, &listing, &names);
    int r = -1;
    if (listing != 0) {
        say_unread(source, listing, message, size);
    } else if (names.short_of_memory) {
        say(message, size, "Could not import: out of memory.");
    } else if (!do2_write_fits(files.bytes, files.entries)) {
        Shown a, b;
        say_cause(message, size, "Cannot import ", shown(short_name(source, nullptr), &a), do2_write_bound_cause());
        std::fprintf(stderr, "do2: the files of %s would take the import over %s\n", shown(source, &b),
                     do2_write_bound_over());
    } else {
        r = copy_listed(dir, source, stage, &names, message, size);
    }
    platform_folder_close(dir);
    std::free(names.upper);
    if (r != 0) return -1;
    char pack[DO2_PATH_SIZE];
    Do2FileError dedo;
    const char letter = dedo_pack_letter(stage, &dedo);
    if (letter == '\0') {
        say_file_error(message, size, dedo, stage);
        return -1;
    }
    if (do2_pack_folder(pack, sizeof pack, stage, letter) != 0) return 0;
    Do2FileError made;
    if (do2_make_folders(pack, &made) != 0) {
        say_file_error(message, size, made, stage);
        return -1;
    }
    // The earlier folder's pack of that letter, carried into the staged
    // folder, holds the earlier songs: a song the installation lacks is
    // then not in the pack, never the earlier one.
    if (drop_songs(pack, message, size) != 0) return -1;
    for (const char *song : g_do2_songs) {
        char from[DO2_PATH_SIZE], to[DO2_PATH_SIZE];
        Do2FileError failed;
        // One that could not be copied fails the import, as any other file
        // does.
        if (do2_path_join(from, sizeof from, stage, song) == 0 && do2_path_join(to, sizeof to, pack, song) == 0 &&
            copy_file(from, to, &failed) != 0 && !failed.missing) {
            say_file_error(message, size, failed, stage);
            return -1;
        }
    }
    return 0;
}

// Whether the source holds the marker files of an installed game: 1 or 0;
// -1 when a look failed for another cause than the file's absence, with
// *unseen the marker's name and errno the cause.
static int has_markers(const char *source, const char **unseen) {
    for (const char *name : g_do2_marker_files) {
        const int there = exists(source, name);
        if (there < 0) *unseen = name;
        if (there != 1) return there;
    }
    return 1;
}

// One name of a list "A, B and C" onto out: the index-th of count.
static void append_name(char *out, size_t size, const char *name, const char *suffix, int index, int count) {
    const size_t len = std::strlen(out);
    const char *before = index == 0 ? "" : index == count - 1 ? " and " : ", ";
    std::snprintf(out + len, size - len, "%s%s%s", before, name, suffix);
}

// Why the chosen folder itself cannot be looked into (a link loop, one the
// user may not enter), or 0; a folder that is not there is none of these.
static int source_unread(const char *source) {
    struct stat st;
    char inside[DO2_PATH_SIZE];
    int cause = 0;
    if (platform_fault(PLATFORM_CALL_STAT) || stat(source, &st) != 0)
        cause = errno;
    else if (S_ISDIR(st.st_mode) && do2_path_join(inside, sizeof inside, source, ".") == 0 &&
             (platform_fault(PLATFORM_CALL_STAT) || stat(inside, &st) != 0))
        cause = errno;
    return cause != ENOENT && cause != ENOTDIR ? cause : 0;
}

// Why a chosen folder holds no game: a folder that cannot be looked at (a
// link loop, one the user may not enter or list) says its cause, and one
// that is not there (gone since it was chosen, a dropped path of a removed
// folder) that it does not exist; anything else, a single file dropped on
// the window included, is no game folder, and the line says what the import
// takes. `unread`: the cause source_unread gave already, or -1 to look now
// (a second look could answer otherwise than the first).
static void say_no_game(const char *source, char *message, size_t size, int unread = -1) {
    const int cause = unread >= 0 ? unread : source_unread(source);
    Shown a, b;
    if (cause != 0) {
        say_unread(source, cause, message, size);
        return;
    }
    struct stat st;
    if (!platform_fault(PLATFORM_CALL_STAT) && stat(source, &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        say_cause(message, size, "Cannot import ", shown(short_name(source, nullptr), &a), "the folder does not exist");
        std::fprintf(stderr, "do2: cannot import %s: the folder does not exist\n", shown(source, &b));
        return;
    }
    say(message, size, "No game there: select its installer set (1.ZZZ ...) or installed folder.");
    // Standard error says what either kind of source must hold.
    char installed[160] = "", installer[160] = "";
    for (int i = 0; i < DO2_MARKER_COUNT; ++i)
        append_name(installed, sizeof installed, g_do2_marker_files[i], "", i, DO2_MARKER_COUNT);
    const int archives = (int)(sizeof k_archives / sizeof k_archives[0]), copied = (int)(sizeof k_copied / sizeof k_copied[0]);
    for (int i = 0; i < archives + copied; ++i)
        append_name(installer, sizeof installer, i < archives ? k_archives[i] : k_copied[i - archives],
                    i < archives ? ".ZZZ" : "", i, archives + copied);
    std::fprintf(stderr, "do2: no game in %s: an installed game holds %s; an installer set holds %s\n",
                 shown(source, &b), installed, installer);
}

static int import_installed_folder(const char *source, const Do2DataPlaces *places, const char *stage, char *message,
                                   size_t size) {
    // The data folder itself holds its files already; only the unpacking runs.
    if (!same_folder(source, places->real) && copy_installed_files(source, stage, message, size) != 0) return -1;
    return unpack_programs(stage, message, size);
}

// The staged folder takes the data folder's place only when it can be
// launched, for either kind of source: a marker file the copy skipped (a
// link that names nothing) must not leave an import called ready.
static int staged_ready(const char *stage, char *message, size_t size) {
    int unseen = 0;
    const char *missing = do2_data_missing(stage, &unseen);
    if (missing == nullptr) return 0;
    if (unseen != 0) {
        char path[DO2_PATH_SIZE];
        if (do2_path_join(path, sizeof path, stage, missing) != 0) std::snprintf(path, sizeof path, "%s", stage);
        return say_unreadable(message, size, "Cannot read ", missing, path, std::strerror(unseen), unseen);
    }
    say(message, size, "Import incomplete: %s is missing.", missing);
    return -1;
}

// The earlier folder's copies of the files the new source must give (the
// marker files, the programs and the songs, which an installed folder's
// copy puts into its pack) are taken out of the staged folder before
// the source's files land, under the spellings the readiness test and the
// unpacking take them by (the name itself, and in lower case): a file the
// source lacks is then missing, as in an import into an empty folder, and
// the earlier folder's copy never passes for the new source's. The earlier
// folder itself is not touched. The user's bits, group and lists of a file
// taken out go to the file the import writes in its place: under the name
// itself, also where the file taken out was its other spelling and the
// name itself was not there.
static int drop_one(const char *stage, const char *name, char *message, size_t size) {
    char path[DO2_PATH_SIZE], lower[PROGRAM_NAME_MAX + 8], own[DO2_PATH_SIZE];
    size_t n = 0;
    for (; name[n] != '\0' && n < sizeof lower - 1; ++n) lower[n] = (char)std::tolower((unsigned char)name[n]);
    lower[n] = '\0';
    const char *const spellings[] = {name, lower};
    // Where the name itself is written: known not to be there.
    const bool joined = do2_path_join(own, sizeof own, stage, name) == 0;
    bool own_absent = false;
    for (const char *spelling : spellings) {
        struct stat st;
        const bool other = spelling != name && std::strcmp(spelling, name) != 0;
        if (do2_path_join(path, sizeof path, stage, spelling) != 0 || platform_fault(PLATFORM_CALL_STAT) ||
            lstat(path, &st) != 0) {
            if (!other && errno == ENOENT) own_absent = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) continue;
        if (unlink(path) == 0) {
            if (carried_dropped(path, other && own_absent && joined ? own : nullptr) == 0) continue;
            say(message, size, "Could not import: out of memory.");
            return -1;
        }
        if (errno == ENOENT) continue;
        const int cause = errno;
        Shown a, b;
        Do2Cause said;
        say_cause(message, size, "Cannot remove ", shown(short_name(path, stage), &a), std::strerror(cause), cause,
                  path);
        std::fprintf(stderr, "do2: cannot remove %s: %s\n", shown(path, &b),
                     do2_error_said(std::strerror(cause), cause, path, &said));
        return -1;
    }
    return 0;
}

// The songs of a folder (a pack's), as drop_one takes them out.
static int drop_songs(const char *folder, char *message, size_t size) {
    for (const char *song : g_do2_songs)
        if (drop_one(folder, song, message, size) != 0) return -1;
    return 0;
}

static int drop_earlier_game_files(const char *stage, char *message, size_t size) {
    for (const char *name : g_do2_marker_files)
        if (drop_one(stage, name, message, size) != 0) return -1;
    for (const ModuleInfo *m = g_do2_modules; m->name != nullptr; ++m) {
        char program[PROGRAM_NAME_MAX + 5];
        upper_name(m->name, program, PROGRAM_NAME_MAX + 1);
        std::strcat(program, ".EXE");
        if (drop_one(stage, program, message, size) != 0) return -1;
    }
    return drop_songs(stage, message, size);
}

// The import proper, in its own staging folder, with the lock held: the old
// data folder's copy, the source's files, the tests, the swap.
static int import_staged(const char *source, bool installer, const Do2DataPlaces *places, bool made_folder,
                         char *message, size_t size) {
    Do2Stage stage;
    Do2FileError error;
    // A file system mounted at the data folder could never be renamed away
    // by the swap: said before anything is made or copied.
    if (!made_folder && do2_data_mounted(places)) {
        Shown a, b;
        say_cause(message, size, "Cannot import over ", shown(short_name(places->named, nullptr), &a),
                  "a file system is mounted there");
        std::fprintf(stderr, "do2: a file system is mounted at %s; unmount it first to import over it\n",
                     shown(places->real, &b));
        return -1;
    }
    if (do2_stage_make(places, &stage, &error) != 0) {
        say_file_error(message, size, error, nullptr);
        return -1;
    }
    int r = 0;
    // Every file written into the staged folder is flushed as it is
    // closed; its folders, once each, just before the exchange.
    platform_side_defer_folder_flush(1);
    carried_start(stage.root);
    // The user's files are all carried over or the import does not run:
    // none is dropped to fit, and a folder that cannot be read to its end
    // is not measured short.
    TreeSize old_folder{0, 0};
    if (tree_size(places->real, &old_folder, &error) != 0) {
        say_file_error(message, size, error, places->real);
        r = -1;
    } else if (!do2_write_fits(old_folder.bytes, old_folder.entries)) {
        Shown a, b;
        say_cause(message, size, "Cannot import into ", shown(short_name(places->named, nullptr), &a),
                  do2_write_bound_cause());
        std::fprintf(stderr, "do2: the files of %s would take the import over %s\n", shown(places->real, &b),
                     do2_write_bound_over());
        r = -1;
    } else if (copy_tree(places->real, stage.data, &error, places->real) != 0) {
        // The earlier installation's file by its name in the data folder.
        say_file_error(message, size, error, error.writing ? stage.data : places->real);
        r = -1;
    } else if (!made_folder && carried_note_folder(places->real, stage.data, &error) != 0) {
        say_file_error(message, size, error, places->real);
        r = -1;
    }
    // The data folder chosen as the source gives its own files.
    if (r == 0 && (installer || !same_folder(source, places->real))) r = drop_earlier_game_files(stage.data, message, size);
    if (r == 0) {
        do2_import_stop_point("staged");
        r = installer ? import_installer_set(source, stage.data, message, size)
                      : import_installed_folder(source, places, stage.data, message, size);
    }
    // The user's protections back on what the import left of the copy.
    if (r == 0 && carried_give_back(&error) != 0) {
        say_file_error(message, size, error, stage.data);
        r = -1;
    }
    if (r == 0) r = staged_ready(stage.data, message, size);
    platform_side_defer_folder_flush(0);
    int cause = 0;
    const int swapped = r == 0 ? do2_stage_swap(places, &stage, &cause) : 0;
    if (swapped == DO2_SWAP_UNDONE) {
        // In place, then taken back because a flush after the swap failed
        // (said on standard error by the swap): the earlier folder as it was.
        Shown a;
        say_unflushed(message, size, "Import undone: could not flush ", shown(short_name(places->named, nullptr), &a),
                      cause);
        r = -1;
    } else if (swapped != 0) {
        Shown a, b, c;
        Do2Cause said;
        say_cause(message, size, "Cannot put the import in place of ", shown(short_name(places->named, nullptr), &a),
                  std::strerror(cause), cause, places->real);
        std::fprintf(stderr, "do2: cannot put %s in place of %s: %s\n", shown(stage.data, &b),
                     shown(places->real, &c), do2_error_said(std::strerror(cause), cause, places->real, &said));
        r = -1;
    }
    // In place, but the folder above could not be flushed and the swap could
    // not be undone: the import stands, but its name may not be on the disk.
    if (swapped == 0 && cause != 0) g_unflushed_above = cause;
    if (swapped == DO2_SWAP_KEPT) {
        // The earlier folder could not be put back either: it stays in the
        // staging folder, which the next start that can rename mends.
        Do2Kept kept = {1, {}, {}, cause, {}, 0, 0, {}, 0, 0, nullptr};
        std::snprintf(kept.root, sizeof kept.root, "%s", stage.root);
        std::snprintf(kept.why, sizeof kept.why, "%s", std::strerror(cause));
        do2_data_say_kept(places, &kept, 0, message, size);
    }
    // Said only of a folder now in place: a failed import leaves the bits of
    // the earlier folder's files as they were.
    if (r == 0) carried_say_unkept(stage.data, places->named);
    carried_end();
    // After the swap the staging folder holds the old folder; one that keeps
    // the earlier folder out of its place stays.
    do2_stage_remove(places, &stage);
    return r;
}

// Whether the last import was refused for another import or a mend.
static bool g_refused_for_another;

int do2_import_refused_for_another() { return g_refused_for_another ? 1 : 0; }

// Whether the last import that went through says that something of it
// failed.
static bool g_warned;

int do2_import_warned() { return g_warned ? 1 : 0; }

// An import refused for a data folder whose path is too long: which path,
// and what to do, as the start says it, on standard error and in its line.
static int refuse_too_long(char *message, size_t message_size) {
    char note[160];
    do2_data_say_too_long(note, sizeof note);
    say(message, message_size, "%s", note[0] != '\0' ? note : "No user data folder: path too long.");
    return -1;
}

int do2_import(const char *source, char *game_dir, char *message, size_t message_size) {
    g_refused_for_another = false;
    g_warned = false;
    g_skip.count = 0;
    g_unflushed_above = 0;
    Do2DataPlaces places;
    Do2FileError error;
    int known = do2_data_places(&places);
    if (known == -1) {
        // The data folder lies under HOME: the line says what HOME lacks.
        say(message, message_size,
            std::getenv("HOME") == nullptr ? "No user data folder: HOME is not set."
                                           : "No user data folder: HOME is empty.");
        return -1;
    }
    if (known != 0) return refuse_too_long(message, message_size);
    // The folders above the data folder, for the lock file; the data folder
    // itself only once what a stopped import left is mended, so that a swap
    // stopped between its renames gets the user's folder back rather than
    // an empty one in its place.
    char above[DO2_PATH_SIZE];
    std::memcpy(above, places.named, std::strlen(places.named) + 1);
    *std::strrchr(above, '/') = '\0';
    // Each folder made there is flushed before the lock file is made in it.
    // One that cannot be made for a name too long on the way (HOME's, or
    // that of the folder a link there leads to) is said as the start says it.
    if (do2_make_folders(above, &error, nullptr, 1) != 0) {
        if (do2_data_home_name_too_long()) return refuse_too_long(message, message_size);
        say_file_error(message, message_size, error, nullptr);
        return -1;
    }
    // The folders made, a link on the way may lead to a folder whose path
    // is too long.
    if (do2_data_places(&places) != 0) return refuse_too_long(message, message_size);
    // A refused import that found no data folder takes away the folder it
    // made and the lock file (do2_data_unlock_refused).
    int lock = -1;
    int holder = do2_data_lock_import(&places, &lock);
    g_refused_for_another = holder == DO2_LOCK_IMPORT || holder == DO2_LOCK_MEND;
    if (holder == DO2_LOCK_GAME) {
        say(message, message_size, "The game is running from this folder; close it first.");
        return -1;
    }
    if (holder == DO2_LOCK_IMPORT) {
        say(message, message_size, "Another import is running.");
        return -1;
    }
    if (holder == DO2_LOCK_MEND) {
        say(message, message_size, "The game folder is being mended; try again in a moment.");
        return -1;
    }
    // What an import stopped earlier left: its data folder back first, so
    // that the folder made below is not an empty one in its place. Without
    // the lock another import may be between its renames: nothing is moved,
    // and nothing but this import's own staging folder is touched.
    Do2Kept kept;
    do2_data_mend(&places, lock >= 0 ? DO2_MEND_PUT_BACK : DO2_MEND_LOOK, "the lock cannot be had", &kept);
    // An earlier folder that stays out of its place in a staging folder is
    // the user's: no import goes over the empty place (it would carry
    // nothing of the user's over), and it stays for a start that can put it
    // back.
    if (kept.kept) {
        do2_data_say_kept(&places, &kept, 1, message, message_size);
        if (lock < 0 && do2_data_lock_remedy()[0] != '\0') {
            // The lock file is what refused: named, with what to do with it.
            Shown a;
            launcher_status_named(message, message_size, "No lock to mend: ",
                                  shown(short_name(places.lock, nullptr), &a), do2_data_lock_cause(),
                                  do2_data_lock_remedy(), 6);
        } else if (lock < 0) {
            say_cause(message, message_size, "An earlier import was stopped; no lock to mend it", "",
                      do2_data_lock_cause(), do2_data_lock_error(), places.lock);
        }
        if (lock < 0) {
            Do2Cause said;
            std::fprintf(stderr, "do2: an earlier import was stopped; no lock to mend it: %s\n",
                         do2_error_said(do2_data_lock_cause(), do2_data_lock_error(), places.lock, &said));
        }
        do2_data_unlock_refused(&places, lock, 0);
        return -1;
    }
    // The folder now exists: where it really is, for the staging folder.
    int made_folder = 0;
    if (do2_data_make_folder(&places, lock, &made_folder, &error) != 0) {
        say_file_error(message, message_size, error, nullptr);
        do2_data_unlock_refused(&places, lock, made_folder);
        return -1;
    }
    // Looked up again, the places must lead to the folder whose lock is
    // held: a link retargeted since would have the import replace another
    // folder (one a game may run from) under this one's lock.
    char locked[DO2_PATH_SIZE];
    std::memcpy(locked, places.real, sizeof locked);
    if (do2_data_places(&places) != 0) {
        do2_data_unlock(lock);
        return refuse_too_long(message, message_size);
    }
    if (std::strcmp(places.real, locked) != 0) {
        say(message, message_size, "The data folder changed while the import started; nothing was imported.");
        Shown a, b, c;
        std::fprintf(stderr,
                     "do2: %s led to %s when the import took its lock, and now leads to %s; nothing was imported\n",
                     shown(places.named, &a), shown(locked, &b), shown(places.real, &c));
        do2_data_unlock(lock);
        return -1;
    }
    // The first archive there as a link that leads nowhere is still an
    // installer set, one that says why it cannot be read.
    char first_spelled[SET_NAME_SIZE], first_link[DO2_PATH_SIZE], first_cause[ZIP_ERROR_SIZE];
    int first_error = 0;
    const ArchiveLook first =
        set_file_look(source, "1.ZZZ", first_spelled, first_link, first_cause, sizeof first_cause, &first_error);
    bool installer = first != ARCHIVE_MISSING;
    int r = -1;
    const char *unseen = nullptr;
    const int markers = installer ? 1 : has_markers(source, &unseen);
    const int marker_cause = markers < 0 && errno != 0 ? errno : EIO;
    int unread = 0;
    if ((first == ARCHIVE_UNSEEN || first == ARCHIVE_UNLISTED || markers < 0) &&
        (unread = source_unread(source)) != 0) {
        // The folder itself cannot be looked into: it says so.
        say_no_game(source, message, message_size, unread);
    } else if (first == ARCHIVE_UNSEEN) {
        // A look that failed tells no installer set from an installed game,
        // and nothing was unpacked: the line names the folder whose look
        // failed, as one whose listing failed; standard error the file.
        Shown a;
        say_unreadable(message, message_size, "Cannot read ", shown(short_name(source, nullptr), &a), first_link,
                       first_cause, first_error);
    } else if (first == ARCHIVE_UNLISTED) {
        say_no_archive("1.ZZZ", first_spelled, first, first_link, first_cause, first_error, message, message_size);
    } else if (markers < 0) {
        // A marker file that cannot be looked at is no folder without the game.
        char path[DO2_PATH_SIZE];
        do2_path_join(path, sizeof path, source, unseen);
        say_unreadable(message, message_size, "Cannot read ", unseen, path, std::strerror(marker_cause), marker_cause);
    } else if (markers == 0) {
        say_no_game(source, message, message_size);
    } else {
        // Nothing is removed before the source has passed its test.
        if (lock >= 0) do2_data_mend(&places, DO2_MEND_ALL, nullptr, &kept);
        // A staging folder whose removal a damaged disk stopped stays: no
        // import writes beside it until the disk is checked.
        if (lock < 0 || !do2_data_damaged_stage(message, message_size)) {
            do2_write_bound_start(DO2_IMPORT_WRITE_MAX, DO2_IMPORT_ENTRY_MAX);
            r = import_staged(source, installer, &places, made_folder != 0, message, message_size);
            do2_write_bound_stop();
        }
    }
    if (r != 0) {
        do2_data_unlock_refused(&places, lock, made_folder);
        return -1;
    }
    do2_data_unlock(lock);
    std::memcpy(game_dir, places.named, std::strlen(places.named) + 1);
    // What an import left that could not be removed, and where, goes first,
    // as after any failed removal; then a folder above that could not be
    // flushed once the import stood in place; then the first file passed
    // over; then a lock that could not be had, so that no import made
    // without it, or that may not outlast a power loss, is called ready.
    // The folders set aside beside it, as a start says them: their line
    // takes the place of "ready", as at the next start.
    do2_data_look_asides(&places);
    Shown shown_named;
    g_warned = do2_data_left() != nullptr || g_unflushed_above != 0 || g_skip.count > 0 || lock < 0;
    if (const char *left = do2_data_left())
        say(message, message_size, "%s", left);
    else if (g_unflushed_above != 0)
        say_unflushed(message, message_size, "Imported, but could not flush ",
                      shown(short_name(places.named, nullptr), &shown_named), g_unflushed_above);
    else if (g_skip.count > 0)
        say_cause(message, message_size, g_skip.before, g_skip.name, g_skip.cause, g_skip.error, g_skip.path);
    else if (lock < 0 && do2_data_lock_remedy()[0] != '\0')
        launcher_status_named(message, message_size, "Imported, but could not lock ",
                              shown(short_name(places.lock, nullptr), &shown_named), do2_data_lock_cause(),
                              do2_data_lock_remedy(), 6);
    else if (lock < 0)
        say_cause(message, message_size, "Imported, but could not lock ",
                  shown(short_name(places.lock, nullptr), &shown_named), do2_data_lock_cause(), do2_data_lock_error(),
                  places.lock);
    else if (const char *aside = do2_data_aside())
        say(message, message_size, "%s", aside);
    else
        say(message, message_size, installer ? "Game imported - ready for launch." : "Installed game imported - ready for launch.");
    return 0;
}
