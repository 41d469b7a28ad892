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
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/config.h"
#include "launcher/datadir.h"
#include "launcher/packs.h"
#include "launcher/unpack.h"
#include "launcher/zip.h"
#include "machine/platform_file.h"
#include "machine/platform_read.h"
#include "runtime/program_tables.h"

enum {
    ZIP_ERROR_SIZE = 200,
    DEDO_LINE_SIZE = 64,   // first line of DEDO.BAT: 63 characters and the terminator
    PROGRAM_NAME_MAX = 15, // program names after upper-casing
};

// The installer archives that must all be there; the music-pack archives,
// one per letter of PACKS, are optional.
static const char *const k_archives[] = {"1", "2", "3", "4", "5", "6", "E", "V"};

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

// The name a status line shows for a file: its path below folder (the
// staging folder, so "unpacked/ST1.EXE"), else its last component.
static const char *short_name(const char *path, const char *folder) {
    size_t n = folder != nullptr ? std::strlen(folder) : 0;
    if (n > 0 && std::strncmp(path, folder, n) == 0 && path[n] == '/' && path[n + 1] != '\0') return path + n + 1;
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

// A file or folder that could not be read, written or made: the status line
// (76 characters on the launcher's screen) gets the name and the cause first,
// standard error the full path.
static void say_file_error(char *message, size_t size, const Do2FileError &e, const char *folder) {
    const char *verb = e.writing == DO2_FILE_MADE ? "make folder" : e.writing ? "write" : "read";
    say(message, size, "Cannot %s %s: %s.", verb, short_name(e.path, folder), e.cause);
    std::fprintf(stderr, "do2: cannot %s %s: %s\n", verb, e.path, e.cause);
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
        return error->missing ? 1 : -1;
    }
    const long long size = info.size;
    uint8_t *buf = size > 0 ? (uint8_t *)std::malloc((size_t)size) : nullptr;
    errno = 0;
    bool ok = buf != nullptr && std::fread(buf, 1, (size_t)size, f) == (size_t)size;
    int cause = buf == nullptr ? ENOMEM : errno;
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        error->missing = size == 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", cause ? std::strerror(cause) : "shorter than its size");
        return size == 0 ? 1 : -1;
    }
    *data = buf;
    *length = (size_t)size;
    return 0;
}

static bool write_whole(const char *path, const uint8_t *data, size_t length, Do2FileError *error) {
    errno = 0;
    FILE *f = platform_side_open(path, ".part", "wb", 0);
    bool ok = f != nullptr && std::fwrite(data, 1, length, f) == length;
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
            std::fprintf(stderr, "%s.EXE looks packed, but not in a form the unpacker knows; imported unchanged.\n",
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
        size_t n = 0;
        for (; m->name[n] != '\0' && n < PROGRAM_NAME_MAX; ++n) name[n] = (char)std::toupper((unsigned char)m->name[n]);
        name[n] = '\0';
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

// ---- Folder trees: the staging copy, its removal and the final swap ----

static int remove_entry(const char *path, const struct stat *, int type, struct FTW *) {
    return type == FTW_DP ? rmdir(path) : unlink(path);
}

static void remove_tree(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return;
    nftw(path, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Copies the folders and regular files below from into to (which exists).
// On failure error says what could not be read, written or made.
static int copy_tree(const char *from, const char *to, Do2FileError *error) {
    DIR *dir = opendir(from);
    if (dir == nullptr) {
        std::snprintf(error->path, sizeof error->path, "%s", from);
        error->writing = error->missing = 0;
        std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(errno));
        return -1;
    }
    int result = 0;
    for (struct dirent *e; result == 0 && (e = readdir(dir)) != nullptr;) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        char src[DO2_PATH_SIZE], dst[DO2_PATH_SIZE];
        struct stat st;
        int fits = do2_path_join(src, sizeof src, from, e->d_name) == 0 && do2_path_join(dst, sizeof dst, to, e->d_name) == 0;
        if (!fits || lstat(src, &st) != 0) {
            std::snprintf(error->path, sizeof error->path, "%s/%s", from, e->d_name);
            error->writing = error->missing = 0;
            std::snprintf(error->cause, sizeof error->cause, "%s", std::strerror(fits ? errno : ENAMETOOLONG));
            result = -1;
        } else if (S_ISDIR(st.st_mode)) {
            result = do2_make_folders(dst, error) == 0 ? copy_tree(src, dst, error) : -1;
        } else if (S_ISREG(st.st_mode)) {
            result = copy_file(src, dst, error);
        }
    }
    closedir(dir);
    return result;
}

// The data folder by its configured name and by the folder it really is (a
// link to a folder elsewhere is followed, so the staging folder lies beside
// the real one and the swap leaves the link in place), the staging folder, and
// the place the old folder moves to while the staging folder takes its name.
struct ImportFolders {
    char named[DO2_PATH_SIZE];
    char data[DO2_PATH_SIZE];
    char stage[DO2_PATH_SIZE];
    char old[DO2_PATH_SIZE];
};

// 0 when the folders are known and the data folder is there; -1 without a
// data folder name (no HOME), -2 when it cannot be made (error filled).
static int import_folders(ImportFolders *f, Do2FileError *error) {
    if (do2_data_dir(f->named, sizeof f->named) != 0 || std::strlen(f->named) >= CONFIG_TEXT_SIZE) return -1;
    // Made once more to learn which level cannot be made, and why.
    if (do2_make_folders(f->named, error) != 0) return -2;
    char real[PATH_MAX];
    const char *data = realpath(f->named, real) != nullptr ? real : f->named;
    if (std::snprintf(f->data, sizeof f->data, "%s", data) >= (int)sizeof f->data) return -1;
    if (std::snprintf(f->stage, sizeof f->stage, "%s.import", f->data) >= (int)sizeof f->stage) return -1;
    if (std::snprintf(f->old, sizeof f->old, "%s.old", f->data) >= (int)sizeof f->old) return -1;
    // A swap cut short between its two renames leaves the data folder empty
    // (just made again) and the earlier installation under the old name; one
    // cut short after them leaves a filled data folder and the old one stale.
    struct stat st;
    if (lstat(f->old, &st) == 0) {
        if (rmdir(f->data) != 0)
            remove_tree(f->old);
        else if (std::rename(f->old, f->data) != 0)
            mkdir(f->data, 0755);  // the old folder stays; the swap will then refuse
    }
    return 0;
}

static int swap_in(const ImportFolders *f) {
    if (std::rename(f->data, f->old) != 0) return -1;
    if (std::rename(f->stage, f->data) != 0) {
        std::rename(f->old, f->data);
        return -1;
    }
    remove_tree(f->old);
    return 0;
}

// ---- The two kinds of source ----

static int import_installer_set(const char *source, const char *stage, char *message, size_t size) {
    char error[ZIP_ERROR_SIZE];
    for (const char *base : k_archives) {
        char archive[16], path[DO2_PATH_SIZE];
        std::snprintf(archive, sizeof archive, "%s.ZZZ", base);
        if (!exists(source, archive) || do2_path_join(path, sizeof path, source, archive) != 0) {
            say(message, size, "Could not unpack %s: %s", archive, "missing");
            return -1;
        }
        error[0] = '\0';
        if (zip_extract_all(path, stage, error, sizeof error) != 0) {
            say(message, size, "Could not unpack %s: %s", archive, error);
            return -1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        char archive[16], path[DO2_PATH_SIZE], pack[DO2_PATH_SIZE];
        std::snprintf(archive, sizeof archive, "%c.ZZZ", PACKS[i]);
        if (do2_pack_folder(pack, sizeof pack, stage, PACKS[i]) != 0) continue;
        Do2FileError made;
        if (do2_make_folders(pack, &made) != 0) {
            say_file_error(message, size, made, stage);
            return -1;
        }
        if (!exists(source, archive) || do2_path_join(path, sizeof path, source, archive) != 0) continue;
        error[0] = '\0';
        if (zip_extract_all(path, pack, error, sizeof error) != 0) {
            say(message, size, "Could not unpack %s: %s", archive, error);
            return -1;
        }
    }
    // A file that is not there is missing; one that is there but cannot be
    // read, or a copy that cannot be written, says why.
    static const char *const k_copied[] = {"JEX2.FON", "JM.REF"};
    for (const char *name : k_copied) {
        char from[DO2_PATH_SIZE], to[DO2_PATH_SIZE];
        Do2FileError failed;
        failed.missing = 1;
        if (do2_path_join(from, sizeof from, source, name) != 0 || do2_path_join(to, sizeof to, stage, name) != 0 ||
            copy_file(from, to, &failed) != 0) {
            if (failed.missing)
                say(message, size, "Missing %s in the game folder.", name);
            else
                say_file_error(message, size, failed, stage);
            return -1;
        }
    }
    if (unpack_programs(stage, message, size) != 0) return -1;
    if (do2_select_music(stage, 0) != 0) {
        say(message, size, "Import incomplete.");
        return -1;
    }
    return 0;
}

// The pack letter of the start batch file's first line: the character after
// its first space that has one after it, when that is a pack letter.
static char dedo_pack_letter(const char *folder) {
    char path[DO2_PATH_SIZE], line[DEDO_LINE_SIZE] = "";
    if (do2_path_join(path, sizeof path, folder, "DEDO.BAT") == 0) {
        FILE *f = platform_read_open(path, "r", 0, nullptr);
        if (f != nullptr) {
            if (std::fgets(line, sizeof line, f) == nullptr) line[0] = '\0';
            std::fclose(f);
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

// Copies every regular file of source into stage under its upper-case name.
static int copy_installed_files(const char *source, const char *stage, char *message, size_t size) {
    DIR *dir = opendir(source);
    if (dir == nullptr) {
        say(message, size, "Cannot read that folder.");
        return -1;
    }
    for (struct dirent *e; (e = readdir(dir)) != nullptr;) {
        char from[DO2_PATH_SIZE], upper[256], to[DO2_PATH_SIZE];
        struct stat st;
        bool fits = do2_path_join(from, sizeof from, source, e->d_name) == 0;
        if (fits && stat(from, &st) != 0) continue;
        if (fits && !S_ISREG(st.st_mode)) {
            // A FIFO or a device would block the copy or never end it.
            if (!S_ISDIR(st.st_mode)) std::fprintf(stderr, "do2: %s is not a regular file; it is not copied\n", from);
            continue;
        }
        size_t n = 0;
        for (; e->d_name[n] != '\0' && n < sizeof upper - 1; ++n) upper[n] = (char)std::toupper((unsigned char)e->d_name[n]);
        upper[n] = '\0';
        if (!fits || e->d_name[n] != '\0' || do2_path_join(to, sizeof to, stage, upper) != 0) {
            say(message, size, "Could not copy %s.", e->d_name);  // the name lives in the listing
            closedir(dir);
            return -1;
        }
        Do2FileError failed;
        if (copy_file(from, to, &failed) != 0) {
            say_file_error(message, size, failed, stage);
            closedir(dir);
            return -1;
        }
    }
    closedir(dir);
    char pack[DO2_PATH_SIZE];
    if (do2_pack_folder(pack, sizeof pack, stage, dedo_pack_letter(stage)) != 0) return 0;
    Do2FileError made;
    if (do2_make_folders(pack, &made) != 0) {
        say_file_error(message, size, made, stage);
        return -1;
    }
    for (const char *song : g_do2_songs) {
        char from[DO2_PATH_SIZE], to[DO2_PATH_SIZE];
        // A song the installation lacks is simply not in the pack.
        if (do2_path_join(from, sizeof from, stage, song) == 0 && do2_path_join(to, sizeof to, pack, song) == 0)
            copy_file(from, to);
    }
    return 0;
}

static bool has_markers(const char *source) {
    for (const char *name : g_do2_marker_files)
        if (!exists(source, name)) return false;
    return true;
}

static int import_installed_folder(const char *source, const ImportFolders *f, char *message, size_t size) {
    // The data folder itself holds its files already; only the unpacking runs.
    if (!same_folder(source, f->data) && copy_installed_files(source, f->stage, message, size) != 0) return -1;
    return unpack_programs(f->stage, message, size);
}

// The staged folder takes the data folder's place only when it can be
// launched, for either kind of source: a marker file the copy skipped (a
// FIFO, a link to a device) must not leave an import called ready.
static int staged_ready(const char *stage, char *message, size_t size) {
    const char *missing = do2_data_missing(stage);
    if (missing == nullptr) return 0;
    say(message, size, "Import incomplete: %s is missing.", missing);
    return -1;
}

int do2_import(const char *source, char *game_dir, char *message, size_t message_size) {
    ImportFolders f;
    Do2FileError error;
    int folders = import_folders(&f, &error);
    if (folders == -1) {
        say(message, message_size, "No user data folder.");
        return -1;
    }
    if (folders != 0) {
        say_file_error(message, message_size, error, nullptr);
        return -1;
    }
    bool installer = exists(source, "1.ZZZ");
    if (!installer && !has_markers(source)) {
        say(message, message_size, "No Jex Mivane II files there (need INSTALL.EXE + *.ZZZ).");
        return -1;
    }
    remove_tree(f.stage);
    if (mkdir(f.stage, 0755) != 0) {
        std::snprintf(error.path, sizeof error.path, "%s", f.stage);
        std::snprintf(error.cause, sizeof error.cause, "%s", std::strerror(errno));
        error.writing = DO2_FILE_MADE;
        say_file_error(message, message_size, error, nullptr);
        return -1;
    }
    if (copy_tree(f.data, f.stage, &error) != 0) {
        // The earlier installation's file by its name in the data folder.
        say_file_error(message, message_size, error, error.writing ? f.stage : f.data);
        remove_tree(f.stage);
        return -1;
    }
    int r = installer ? import_installer_set(source, f.stage, message, message_size)
                      : import_installed_folder(source, &f, message, message_size);
    if (r == 0) r = staged_ready(f.stage, message, message_size);
    if (r == 0 && swap_in(&f) != 0) {
        say(message, message_size, "Import incomplete.");
        r = -1;
    }
    if (r != 0) {
        remove_tree(f.stage);
        return -1;
    }
    std::memcpy(game_dir, f.named, std::strlen(f.named) + 1);
    say(message, message_size, installer ? "Game imported - ready for launch." : "Installed game imported - ready for launch.");
    return 0;
}
