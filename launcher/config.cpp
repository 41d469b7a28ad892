#include "launcher/config.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "launcher/datadir.h"
#include "launcher/status.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_lock.h"
#include "machine/platform_read.h"

static const char *g_config_file_name = "jexmivane.ini";
static const char *g_config_folder_name = "JexMivane";

// The game folder the file holds as far as this process knows: the one the
// load ended with, then each one a save wrote. A folder whose name would not
// read back is never written; the file keeps this one instead. Until a load
// or a save, the default.
static char g_config_kept_dir[CONFIG_TEXT_SIZE];
static bool g_config_dir_known;

// What this process last took the file to hold: the record of the last
// load or save. A save writes the settings that differ from it (the ones
// changed here since) and those its press set over what the file holds
// now, so that two launchers of one user each keep what the other changed;
// without a load, the whole record is written.
static LauncherConfig g_config_base;
static bool g_config_base_known;

// A line of the file is read whole into this buffer: the longest line the
// save writes ("game_dir = " and 511 characters) fits with room to spare. A
// longer line is skipped whole, with a line saying so, rather than cut into
// pieces, since a piece of it would set a shortened folder or read the tail
// as a line of its own.
enum { CONFIG_LINE_SIZE = 1024 };
// The file the save writes is about 400 bytes; a file far longer than any
// configuration is read only this far.
enum { CONFIG_FILE_MAX = 65536 };

struct ConfigField {
    const char *key;
    size_t offset;
    uint32_t bit;  // its CONFIG_SET_ bit
    const char *text_default;  // non-null: a text field
    int32_t int_default;
    int32_t min, max;  // the values the field takes: what its control or option gives
};

#define CONFIG_INT(name, bit, value, min, max) {#name, offsetof(LauncherConfig, name), bit, nullptr, value, min, max}
#define CONFIG_SWITCH(name, bit, value) CONFIG_INT(name, bit, value, 0, 1)
#define CONFIG_VOLUME(name, bit) CONFIG_INT(name, bit, 100, 0, 100)
// Settings that nothing but the file itself reads take any number.
#define CONFIG_KEPT(name, bit) CONFIG_INT(name, bit, 0, INT32_MIN, INT32_MAX)

static const ConfigField k_config_fields[] = {
    {"game_dir", offsetof(LauncherConfig, game_dir), CONFIG_SET_GAME_DIR, "jex-mivane", 0, 0, 0},
    {"exe_path", offsetof(LauncherConfig, exe_path), CONFIG_SET_EXE_PATH, "work/JEX_EN_FINAL.EXE", 0, 0, 0},
    CONFIG_INT(scale, CONFIG_SET_SCALE, 3, 1, CONFIG_SCALE_MAX),
    CONFIG_SWITCH(aspect_4_3, CONFIG_SET_ASPECT_4_3, 1),
    CONFIG_SWITCH(fullscreen, CONFIG_SET_FULLSCREEN, 0),
    CONFIG_KEPT(sfx_mode, CONFIG_SET_SFX_MODE),
    CONFIG_SWITCH(autofire, CONFIG_SET_AUTOFIRE, 1),
    CONFIG_SWITCH(infinite_shields, CONFIG_SET_INFINITE_SHIELDS, 0),
    CONFIG_KEPT(language, CONFIG_SET_LANGUAGE),
    CONFIG_KEPT(music_type, CONFIG_SET_MUSIC_TYPE),
    CONFIG_VOLUME(volume_master, CONFIG_SET_VOLUME_MASTER),
    CONFIG_VOLUME(volume_music, CONFIG_SET_VOLUME_MUSIC),
    CONFIG_VOLUME(volume_sfx, CONFIG_SET_VOLUME_SFX),
    CONFIG_VOLUME(volume_voice, CONFIG_SET_VOLUME_VOICE),
    CONFIG_INT(music_device, CONFIG_SET_MUSIC_DEVICE, 0, 0, 3),
    CONFIG_SWITCH(voice, CONFIG_SET_VOICE, 1),
    CONFIG_SWITCH(skip_intro, CONFIG_SET_SKIP_INTRO, 0),
    CONFIG_SWITCH(stage_fade, CONFIG_SET_STAGE_FADE, 1),
};

#undef CONFIG_KEPT
#undef CONFIG_VOLUME
#undef CONFIG_SWITCH
#undef CONFIG_INT

// The saved file, line by line: a line with a key is "key = value" of that
// field, any other line is written as it stands.
struct ConfigLine {
    const char *text;
    const char *key;
};

static const ConfigLine k_config_layout[] = {
    {"# Jex Mivane Recomp Configuration", nullptr},
    {"", nullptr},
    {"[game]", nullptr},
    {nullptr, "game_dir"},
    {nullptr, "exe_path"},
    {nullptr, "language"},
    {"", nullptr},
    {"[video]", nullptr},
    {nullptr, "scale"},
    {nullptr, "aspect_4_3"},
    {nullptr, "fullscreen"},
    {"", nullptr},
    {"[audio]", nullptr},
    {nullptr, "sfx_mode"},
    {nullptr, "music_type"},
    {nullptr, "volume_master"},
    {nullptr, "volume_music"},
    {nullptr, "volume_sfx"},
    {nullptr, "volume_voice"},
    {nullptr, "music_device"},
    {nullptr, "voice"},
    {"", nullptr},
    {"[input]", nullptr},
    {nullptr, "autofire"},
    {nullptr, "skip_intro"},
    {nullptr, "stage_fade"},
    {"", nullptr},
    {"[cheats]", nullptr},
    {nullptr, "infinite_shields"},
};

// The folder a save waits to lock, open, while another launcher's save
// holds it (a save that was not to wait); -1 when no save waits.
static int g_config_waiting = -1;

static void config_stop_waiting() {
    platform_lock_close(g_config_waiting);
    g_config_waiting = -1;
}

// The settings file that was there at the last load but could not be read
// to its end (no right to read it, a failing disk), and why: the launcher
// runs on the defaults, and no save writes them anywhere, over the user's
// settings in that file or in the other place. A read that fails part way
// leaves the file as unread as one that fails at the open: what came before
// the failure is not what the file holds (the line the failure cut would
// name a folder cut short, a later line may set again what an earlier one
// set), so nothing of it is taken.
static char g_config_unread[CONFIG_PATH_SIZE];
static int g_config_unread_error;

void launcher_config_use(const char *file_name, const char *folder_name) {
    g_config_file_name = file_name;
    g_config_folder_name = folder_name;
    // Another file: what it holds, and whether its read fails, is not known
    // yet.
    g_config_dir_known = false;
    g_config_base_known = false;
    g_config_unread[0] = '\0';
    config_stop_waiting();
}

const char *launcher_config_file_name() { return g_config_file_name; }

// Whether the folder at path is the one folder's look found.
static bool same_folder_as(const char *path, const struct stat *folder) {
    struct stat st;
    return platform_fault(PLATFORM_CALL_STAT) == 0 && stat(path, &st) == 0 && st.st_dev == folder->st_dev &&
           st.st_ino == folder->st_ino;
}

int launcher_config_saved_in(const char *folder) {
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) || stat(folder, &st) != 0) return 0;
    const char *slash = std::strrchr(g_config_file_name, '/');
    char here[DO2_PATH_SIZE];
    std::snprintf(here, sizeof here, "%.*s", slash ? (int)(slash - g_config_file_name) + 1 : 1,
                  slash ? g_config_file_name : ".");
    if (same_folder_as(here, &st)) return 1;
    const char *home = std::getenv("HOME");
    char away[DO2_PATH_SIZE];
    if (home == nullptr || home[0] == '\0') return 0;
    const int n = std::snprintf(away, sizeof away, "%s/Library/Application Support/%s", home, g_config_folder_name);
    return n > 0 && n < (int)sizeof away && same_folder_as(away, &st);
}

static int copy_text(char *out, size_t size, const char *text) {
    size_t len = std::strlen(text);
    if (len >= size) {
        out[0] = '\0';
        return -1;
    }
    std::memcpy(out, text, len + 1);
    return 0;
}

// A path, value or folder of the settings as a line quotes it: its bytes
// that do not print spelled (platform_spelled).
constexpr size_t CONFIG_SHOWN_SIZE = 4 * CONFIG_PATH_SIZE + 1;

// Said once per path: every save looks at the working folder's file again.
static void say_ignored(const char *path) {
    char shown[CONFIG_SHOWN_SIZE];
    if (platform_file_first_report(path))
        std::fprintf(stderr, "do2: %s is not a regular file; it is ignored\n",
                     platform_spelled(path, shown, sizeof shown));
}

// Opens a configuration file for reading when it is a regular file. The
// open does not wait (a FIFO would block it) and anything else (a device
// such as /dev/zero, a FIFO, a folder) is ignored with a message, once per
// path, since reading it could take for ever. Null when there is no file, it
// cannot be read or it is ignored (*ignored then 1); *unread then the open's
// cause where a file is there that could not be read, else 0 (when unread
// is not null).
FILE *(*g_launcher_config_read_open)(const char *path, const char *mode, long long max_size,
                                     PlatformReadInfo *info) = platform_read_open;

static FILE *config_open_regular(const char *path, int *ignored, int *unread = nullptr) {
    PlatformReadInfo info;
    FILE *f = g_launcher_config_read_open(path, "r", 0, &info);
    *ignored = info.refusal == PLATFORM_READ_IRREGULAR;
    if (*ignored) say_ignored(path);
    if (unread != nullptr) *unread = f == nullptr && platform_read_left_unread(&info) ? info.error : 0;
    return f;
}

static void config_note_unread(const char *path, int error) {
    copy_text(g_config_unread, sizeof g_config_unread, path);
    g_config_unread_error = error;
    char shown[CONFIG_SHOWN_SIZE];
    Do2Cause cause;
    if (platform_file_first_report(path))
        std::fprintf(stderr,
                     "do2: could not read %s: %s; it is not written over, so this run's changes to the settings are "
                     "not saved\n",
                     platform_spelled(path, shown, sizeof shown),
                     do2_error_said(platform_file_cause(error), error, path, &cause));
}

// The home place's folder when the last lookup chose it (else empty), which
// the save makes on its way; when it could not be made, the level at fault
// and why, for a save that then finds no folder.
static char g_config_home_folder[DO2_PATH_SIZE];
static Do2FileError g_config_folder_error;
static bool g_config_folder_failed;

// The cause of the last lookup's look at the working folder's file that
// could not tell whether a file is there (a failing disk, no descriptor
// left), else 0: the settings are then neither read nor saved anywhere.
static int g_config_look_error;

int get_config_path(char *out) {
    g_config_folder_failed = false;
    g_config_home_folder[0] = '\0';
    g_config_look_error = 0;
    int ignored, unread;
    FILE *probe = config_open_regular(g_config_file_name, &ignored, &unread);
    const bool found = probe != nullptr;
    if (found) std::fclose(probe);
    // Without a file the working folder still wins when a file can be made
    // there; the test makes none, so a run that saves nothing leaves none
    // behind, and the first save writes it there. An entry of the name that
    // does not open (a link that names nothing or itself, a FIFO) is no
    // place for the settings: they are kept at the home place instead.
    // A look that cannot tell whether a file is there (the open or the
    // look at the entry failing on a failing disk, or for want of a
    // descriptor) chooses neither place: a file of settings may be there,
    // which a save must not replace, and which the next start reads again.
    bool taken = false;
    if (!found && unread == 0) {
        struct stat entry;
        if (platform_fault(PLATFORM_CALL_STAT) == 0 && lstat(g_config_file_name, &entry) == 0)
            taken = true;
        else if (platform_read_cause_unread(errno))
            unread = errno;
        else
            taken = errno != ENOENT && errno != ENOTDIR;
    }
    if (unread != 0) {
        g_config_look_error = unread;
        return copy_text(out, CONFIG_PATH_SIZE, g_config_file_name);
    }
    if (found || (!taken && platform_folder_writable(".")))
        return copy_text(out, CONFIG_PATH_SIZE, g_config_file_name);
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return copy_text(out, CONFIG_PATH_SIZE, g_config_file_name);
    char folder[DO2_PATH_SIZE];
    int n = std::snprintf(folder, sizeof folder, "%s/Library/Application Support/%s", home, g_config_folder_name);
    if (n < 0 || (size_t)n >= sizeof folder || do2_path_join(out, CONFIG_PATH_SIZE, folder, g_config_file_name) != 0) {
        // Said once: every load and save looks the path up again.
        char shown[CONFIG_SHOWN_SIZE];
        if (platform_file_first_report(home))
            std::fprintf(stderr,
                         "do2: the settings file's path under HOME %s is too long (at most %d bytes); the "
                         "settings are neither read nor saved\n",
                         platform_spelled(home, shown, sizeof shown), CONFIG_PATH_SIZE - 1);
        out[0] = '\0';
        return -1;
    }
    std::memcpy(g_config_home_folder, folder, (size_t)n + 1);
    return 0;
}

static int32_t *config_int(LauncherConfig *config, const ConfigField &f) {
    return (int32_t *)((char *)config + f.offset);
}

static const int32_t *config_int(const LauncherConfig *config, const ConfigField &f) {
    return (const int32_t *)((const char *)config + f.offset);
}

void launcher_config_defaults(LauncherConfig *config) {
    std::memset(config, 0, sizeof *config);
    for (const ConfigField &f : k_config_fields) {
        if (f.text_default)
            copy_text((char *)config + f.offset, CONFIG_TEXT_SIZE, f.text_default);
        else
            *config_int(config, f) = f.int_default;
    }
}

bool config_default_game_dir(const char *folder) {
    for (const ConfigField &f : k_config_fields)
        if (f.bit == CONFIG_SET_GAME_DIR) return folder != nullptr && std::strcmp(folder, f.text_default) == 0;
    return false;
}

static const ConfigField *config_field(const char *key, size_t len) {
    for (const ConfigField &f : k_config_fields)
        if (std::strlen(f.key) == len && std::memcmp(f.key, key, len) == 0) return &f;
    return nullptr;
}

// What one load has met, so that each kind of trouble is said once: a
// field's refused value once per field, skipped lines once per load.
struct ConfigLoad {
    const char *path;
    bool say;          // false: a save's look at the file again, which says nothing
    uint32_t refused;  // a bit per row of k_config_fields
    int nul_lines, nul_first;
    int long_lines, long_first;
    int read_error;    // the cause of a read that failed part way, taken as it failed; 0 for none
};

static_assert(sizeof k_config_fields / sizeof k_config_fields[0] <= 32, "a bit per field");

// Says once per field that a value of it is ignored, and why.
static void config_refuse(ConfigLoad *load, const ConfigField *f, const char *value, const char *why) {
    const uint32_t bit = 1u << (unsigned)(f - k_config_fields);
    if (!load->say || (load->refused & bit)) return;
    load->refused |= bit;
    char shown[CONFIG_SHOWN_SIZE], value_shown[41];
    platform_spelled(load->path, shown, sizeof shown);
    if (f->text_default)
        std::fprintf(stderr, "do2: %s: %s %s; it is ignored\n", shown, f->key, why);
    else
        std::fprintf(stderr, "do2: %s: %s = %s %s; it is ignored\n", shown, f->key,
                     platform_spelled(value, value_shown, sizeof value_shown), why);
}

// A number as atoi reads it (leading digits, 0 for text); false when it does
// not fit 32 bits.
static bool config_number(const char *value, int32_t *out) {
    errno = 0;
    const long long v = std::strtoll(value, nullptr, 10);
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
    *out = (int32_t)v;
    return true;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }
static bool is_trailing(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One "key = value" line; anything without "=" (headers, comments, blank
// lines) and any unknown key leaves the record alone, and so does a value
// that its field does not take (a text too long for it, a number out of the
// range of its control), with a line that says so.
static void config_apply_line(LauncherConfig *config, char *line, ConfigLoad *load) {
    char *eq = std::strchr(line, '=');
    if (eq == nullptr) return;
    char *key = line;
    while (key < eq && is_blank(*key)) ++key;
    char *key_end = eq;
    while (key_end > key + 1 && is_trailing(key_end[-1])) --key_end;
    const ConfigField *f = config_field(key, (size_t)(key_end - key));
    if (f == nullptr) return;

    char *value = eq + 1;
    while (is_blank(*value)) ++value;
    char *value_end = value + std::strlen(value);
    while (value_end > value && is_trailing(value_end[-1])) --value_end;
    *value_end = '\0';

    if (f->text_default) {
        // A folder too long for its field is not cut to a different folder.
        if ((size_t)(value_end - value) >= CONFIG_TEXT_SIZE) {
            char why[64];
            std::snprintf(why, sizeof why, "is longer than %d bytes", CONFIG_TEXT_SIZE - 1);
            config_refuse(load, f, value, why);
            return;
        }
        char *field = (char *)config + f->offset;
        std::memset(field, 0, CONFIG_TEXT_SIZE);
        std::memcpy(field, value, (size_t)(value_end - value));
    } else {
        int32_t v = 0;
        if (!config_number(value, &v) || v < f->min || v > f->max) {
            char why[64];
            std::snprintf(why, sizeof why, "is out of range (%ld to %ld)", (long)f->min, (long)f->max);
            config_refuse(load, f, value, why);
            return;
        }
        *config_int(config, *f) = v;
    }
}

// How a line read: whole, or skipped for one of these.
enum ConfigLineState {
    CONFIG_LINE_WHOLE,
    CONFIG_LINE_LONG,  // longer than the buffer holds
    CONFIG_LINE_NUL,   // holds a NUL byte, which would end its value early
    CONFIG_LINE_CUT,   // cut at the bound of the file's length
};

// Reads one line, without its line feed, into line; false at the end of the
// file, when *budget bytes have been read or when a read fails. A line that
// is not whole is read to its end and dropped. A read that fails leaves its
// cause in *read_error, taken as it failed, and ends the file there: the
// line it cut is no line, and nothing past it is read from a failing disk.
static bool config_read_line(FILE *in, char *line, ConfigLineState *state, long *budget, int *read_error) {
    size_t len = 0;
    int c = EOF;
    bool nul = false, too_long = false;
    while (*budget > 0 && (c = platform_fault_stream(PLATFORM_CALL_READ, in) ? EOF : std::getc(in)) != EOF) {
        --*budget;
        if (c == '\n') break;
        if (c == 0) nul = true;
        if (len + 1 < CONFIG_LINE_SIZE)
            line[len++] = (char)c;
        else
            too_long = true;
    }
    line[len] = '\0';
    if (c == EOF && std::ferror(in)) {
        *read_error = errno != 0 ? errno : EIO;
        return false;
    }
    *state = nul ? CONFIG_LINE_NUL : too_long ? CONFIG_LINE_LONG : CONFIG_LINE_WHOLE;
    if (*budget == 0 && c != '\n' && c != EOF) *state = CONFIG_LINE_CUT;
    return len > 0 || c != EOF;
}

// Counts a skipped line of one kind: how many, and the first one's number.
static void config_count(int *lines, int *first, int number) {
    if ((*lines)++ == 0) *first = number;
}

// Names the lines of one kind that were skipped, in one line.
static void config_say_skipped(const char *path, int lines, int first, const char *one, const char *many) {
    char shown[CONFIG_SHOWN_SIZE];
    if (lines == 1)
        std::fprintf(stderr, "do2: %s: line %d %s; it is skipped\n", platform_spelled(path, shown, sizeof shown),
                     first, one);
    else if (lines > 1)
        std::fprintf(stderr, "do2: %s: %d lines %s (the first is line %d); they are skipped\n",
                     platform_spelled(path, shown, sizeof shown), lines, many, first);
}

static void config_keep_dir(const char *dir) {
    copy_text(g_config_kept_dir, sizeof g_config_kept_dir, dir);
    g_config_dir_known = true;
}

// Reads the settings from an open file into config, over what it holds.
// With load->say, each kind of trouble is said as the load says it; a
// save's look at the file again says nothing of what the load said.
static void config_parse(FILE *in, LauncherConfig *config, ConfigLoad *load) {
    char line[CONFIG_LINE_SIZE];
    ConfigLineState state;
    long budget = CONFIG_FILE_MAX;
    // A file saved with a UTF-8 byte-order mark: the mark is no part of the
    // first key.
    static const char k_bom[] = "\xEF\xBB\xBF";
    for (int number = 1; config_read_line(in, line, &state, &budget, &load->read_error); ++number) {
        char *text = number == 1 && std::strncmp(line, k_bom, 3) == 0 ? line + 3 : line;
        if (state == CONFIG_LINE_WHOLE)
            config_apply_line(config, text, load);
        else if (state == CONFIG_LINE_NUL)
            config_count(&load->nul_lines, &load->nul_first, number);
        else if (state == CONFIG_LINE_LONG)
            config_count(&load->long_lines, &load->long_first, number);
    }
    if (!load->say) return;
    const char *path = load->path;
    config_say_skipped(path, load->nul_lines, load->nul_first, "holds a NUL byte", "hold a NUL byte");
    char one[48], many[48];
    std::snprintf(one, sizeof one, "is longer than %d characters", CONFIG_LINE_SIZE - 1);
    std::snprintf(many, sizeof many, "are longer than %d characters", CONFIG_LINE_SIZE - 1);
    config_say_skipped(path, load->long_lines, load->long_first, one, many);
    char shown[CONFIG_SHOWN_SIZE];
    if (budget == 0 && (platform_fault_stream(PLATFORM_CALL_READ, in) ? EOF : std::getc(in)) != EOF)
        std::fprintf(stderr, "do2: %s is longer than %d bytes; the rest is ignored\n",
                     platform_spelled(path, shown, sizeof shown), CONFIG_FILE_MAX);
}

// The cause of a parse's read that failed: its own, as it failed.
static int config_read_error(const ConfigLoad *load) { return load->read_error != 0 ? load->read_error : EIO; }

int launcher_config_load(LauncherConfig *config) {
    launcher_config_defaults(config);
    char path[CONFIG_PATH_SIZE];
    if (get_config_path(path) != 0) return -1;
    g_config_unread[0] = '\0';
    if (g_config_look_error != 0) {
        config_note_unread(path, g_config_look_error);
        return -1;
    }
    int ignored, unread;
    FILE *in = config_open_regular(path, &ignored, &unread);
    if (in == nullptr) {
        if (unread != 0) {
            config_note_unread(path, unread);
        } else {
            // No file yet: what a later save finds there was made by another.
            g_config_base = *config;
            g_config_base_known = true;
        }
        return -1;
    }
    ConfigLoad load = {path, true, 0, 0, 0, 0, 0, 0};
    config_parse(in, config, &load);
    // A read that failed part way: the file is unread, as one whose open
    // failed (g_config_unread), and kept as it is.
    const bool unread_part = std::ferror(in);
    std::fclose(in);
    if (unread_part) {
        launcher_config_defaults(config);
        config_note_unread(path, config_read_error(&load));
        return -1;
    }
    config_keep_dir(config->game_dir);
    g_config_base = *config;
    g_config_base_known = true;
    return 0;
}

// What a save writes: the settings pressed and those changed here since the
// last load or save (those that differ from the base) over what the file
// holds now; where the file holds nothing, or nothing is known of it, the
// whole record. 0, or the cause (never 0) when the file is there and could
// not be read whole.
static int config_merge(const char *path, const LauncherConfig *config, uint32_t pressed, LauncherConfig *out) {
    *out = *config;
    if (!g_config_base_known) return 0;
    int ignored, unread;
    FILE *in = config_open_regular(path, &ignored, &unread);
    if (in == nullptr) return unread;
    LauncherConfig file;
    launcher_config_defaults(&file);
    ConfigLoad load = {path, false, 0, 0, 0, 0, 0, 0};
    errno = 0;
    config_parse(in, &file, &load);
    const int error = std::ferror(in) ? config_read_error(&load) : 0;
    std::fclose(in);
    if (error != 0) return error;
    config_keep_dir(file.game_dir);
    for (const ConfigField &f : k_config_fields) {
        const size_t size = f.text_default ? (size_t)CONFIG_TEXT_SIZE : sizeof(int32_t);
        const char *mine = (const char *)config + f.offset, *base = (const char *)&g_config_base + f.offset;
        // A text up to its end: what a longer one left behind it is no change.
        const bool unchanged = !(pressed & f.bit) && (f.text_default ? std::strncmp(mine, base, size) == 0
                                                                      : std::memcmp(mine, base, size) == 0);
        if (unchanged) std::memcpy((char *)out + f.offset, (const char *)&file + f.offset, size);
    }
    return 0;
}

// Whether a text reads back as written from a "key = text" line: the load
// strips blanks and tabs before it and blanks, tabs, CRs and LFs after it,
// and a line feed in it would end its line there.
static bool config_reads_back(const char *text) {
    const size_t len = std::strlen(text);
    if (len == 0) return true;
    return !is_blank(text[0]) && !is_trailing(text[len - 1]) && std::strchr(text, '\n') == nullptr;
}

static int config_write(FILE *out, const LauncherConfig *config, const char *game_dir) {
    for (const ConfigLine &l : k_config_layout) {
        int n;
        if (l.key == nullptr) {
            n = platform_fault_stream(PLATFORM_CALL_WRITE, out) ? -1 : std::fprintf(out, "%s\n", l.text);
        } else {
            const ConfigField *f = config_field(l.key, std::strlen(l.key));
            const char *text = f->offset == offsetof(LauncherConfig, game_dir) ? game_dir
                                                                                : (const char *)config + f->offset;
            if (f->text_default)
                n = platform_fault_stream(PLATFORM_CALL_WRITE, out)
                        ? -1
                        : std::fprintf(out, "%s = %.*s\n", f->key, CONFIG_TEXT_SIZE - 1, text);
            else
                n = platform_fault_stream(PLATFORM_CALL_WRITE, out)
                        ? -1
                        : std::fprintf(out, "%s = %d\n", f->key, (int)*config_int(config, *f));
        }
        if (n < 0) return -1;
    }
    return platform_fault_stream(PLATFORM_CALL_FLUSH, out) == 0 && std::fflush(out) == 0 && !std::ferror(out) ? 0 : -1;
}

static void config_say(char *said, size_t said_size, const char *text) {
    if (said != nullptr && said_size > 0) std::snprintf(said, said_size, "%s", text);
}

// A save that did not happen: the path and the cause on standard error, once
// per path (every change the user makes saves again), and the file's own name
// with the cause for the status line.
static int config_unsaved(const char *path, int error, char *said, size_t said_size) {
    // A file that cannot be made for want of its folder: the folder that
    // could not be made is what to mend, with its own cause.
    const bool no_folder = error == ENOENT && g_config_folder_failed;
    const char *cause = no_folder ? g_config_folder_error.cause : platform_file_cause(error);
    const int number = no_folder ? g_config_folder_error.number : error;
    const char *at = no_folder ? g_config_folder_error.path : path;
    if (error == ENODEV) {
        say_ignored(path);
    } else if (platform_file_first_report(path)) {
        char shown[CONFIG_SHOWN_SIZE], folder_shown[4 * DO2_PATH_SIZE + 1];
        platform_spelled(path, shown, sizeof shown);
        Do2Cause said_cause;
        if (no_folder) {
            std::fprintf(stderr, "do2: could not write %s: cannot make folder %s: %s\n", shown,
                         platform_spelled(g_config_folder_error.path, folder_shown, sizeof folder_shown),
                         do2_made_error_said(cause, number, at, &said_cause));
        } else {
            std::fprintf(stderr, "do2: could not write %s; it is left as it was: %s\n", shown,
                         do2_error_said(cause, number, at, &said_cause));
        }
    }
    if (said != nullptr && said_size > 0)
        launcher_status_error(said, said_size, "Cannot save ", g_config_file_name, cause, number, at);
    return -1;
}

// ---- The settings' lock ----

// The read, the change and the write of a save are made holding a lock on
// the folder the settings file is in, which every launcher's save takes: a
// lock on something that is there anyway leaves no file behind.

// The folder the settings file at path really is in, the one a save writes
// it into: a link is followed to the file it names or, naming nothing, to
// where it points, as the save follows it, so that every path to one file
// shares one lock. 0, or -1 with errno when the look fails (which folder
// the file is in is then not known).
static int config_real_folder(const char *path, char *out, size_t size) {
    char end[PATH_MAX];
    const char *file = path;
    struct stat entry;
    if (platform_fault(PLATFORM_CALL_STAT) == 0 && lstat(path, &entry) == 0) {
        if (S_ISLNK(entry.st_mode)) {
            if (realpath(path, end) == nullptr && platform_link_end(path, end) != 0) return -1;
            file = end;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    const char *slash = std::strrchr(file, '/');
    const int n = slash == nullptr ? std::snprintf(out, size, ".")
                                   : std::snprintf(out, size, "%.*s", slash == file ? 1 : (int)(slash - file), file);
    if (n < 0 || (size_t)n >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

// The lock a save holds: its descriptor, or -1 with the cause for which it
// has none (0: the save fails for its own cause, no folder for the file).
struct ConfigLock {
    int fd;
    int error;
};

// Takes the lock of the settings file at path, as `wait` says for one that
// another launcher's save holds: CONFIG_LOCK_WAIT waits while that save
// lasts; CONFIG_LOCK_TRY gives CONFIG_SAVE_WAITS at once, the folder kept
// open for the next try; CONFIG_LOCK_SKIP goes on without it (its cause
// EWOULDBLOCK). A folder that cannot be opened or locked at all gives no
// lock, with the cause. 0 or CONFIG_SAVE_WAITS.
static int config_lock(const char *path, int wait, ConfigLock *lock) {
    lock->fd = -1;
    lock->error = 0;
    // No folder for the file: the save fails for that cause and says it.
    if (g_config_folder_failed) return 0;
    char folder[PATH_MAX];
    const int fd = config_real_folder(path, folder, sizeof folder) == 0 ? platform_lock_open_folder(folder) : -1;
    if (fd < 0) {
        lock->error = errno;
        return 0;
    }
    int taken = platform_lock_try(fd, 1);
    if (taken != 0 && errno == EWOULDBLOCK && wait == CONFIG_LOCK_TRY) {
        g_config_waiting = fd;
        return CONFIG_SAVE_WAITS;
    }
    if (taken != 0 && errno == EWOULDBLOCK && wait == CONFIG_LOCK_WAIT) taken = platform_lock_wait(fd, 1);
    if (taken != 0) {
        lock->error = errno;
        platform_lock_close(fd);
        return 0;
    }
    lock->fd = fd;
    return 0;
}

// A save made without the lock: said once per settings path on standard
// error, with the cause, and at each save in the status line, unless the
// save has the game folder's line to say there.
static int config_unlocked(const char *path, int error, int saved, char *said, size_t said_size) {
    char key[CONFIG_PATH_SIZE + 8];
    std::snprintf(key, sizeof key, "lock:%s", path);
    const bool held = error == EWOULDBLOCK;
    if (platform_file_first_report(key)) {
        char shown[CONFIG_SHOWN_SIZE];
        Do2Cause cause;
        platform_spelled(path, shown, sizeof shown);
        if (held)
            std::fprintf(stderr,
                         "do2: another launcher's save holds the lock on the folder of %s; the settings are written "
                         "without it and may not be kept, as that save may write over them\n",
                         shown);
        else
            std::fprintf(stderr, "do2: cannot lock the folder of %s: %s; the settings are saved without the lock\n",
                         shown, do2_error_said(platform_file_cause(error), error, path, &cause));
    }
    if (saved == 0 && said != nullptr && said_size > 0)
        launcher_status_error(said, said_size, "Saved without a lock on ", g_config_file_name,
                              held ? "another launcher's save holds it" : platform_file_cause(error), held ? 0 : error,
                              path);
    return saved | CONFIG_SAVED_WITHOUT_LOCK;
}

static int config_save_locked(const char *path, const LauncherConfig *config, uint32_t pressed, char *said,
                              size_t said_size, bool made_folders);

int launcher_config_save(const LauncherConfig *config, char *said, size_t said_size, uint32_t pressed, int wait) {
    config_say(said, said_size, "");
    // A save that waited: the folder it waits on is tried first, so that
    // each try while the other's save lasts costs one call. Once it is free
    // the save begins afresh, looking up the file and taking the lock.
    if (g_config_waiting >= 0) {
        if (wait == CONFIG_LOCK_TRY && platform_lock_try(g_config_waiting, 1) != 0 && errno == EWOULDBLOCK)
            return CONFIG_SAVE_WAITS;
        config_stop_waiting();
    }
    char path[CONFIG_PATH_SIZE];
    // The path's own line has been said by the lookup.
    if (get_config_path(path) != 0) {
        if (said != nullptr && said_size > 0)
            launcher_status_cause(said, said_size, "Cannot save ", g_config_file_name, std::strerror(ENAMETOOLONG));
        return -1;
    }
    // A look that could not tell whether the working folder holds the file:
    // neither place is written.
    if (g_config_look_error != 0) config_note_unread(path, g_config_look_error);
    // A settings file that could not be read, wherever it stands: the run's
    // settings are saved nowhere, since the lookup may now name another
    // place than the file that stands unread (a look that failed at the
    // load and not at the save), whose settings the save would replace.
    if (g_config_unread[0] != '\0') {
        // Said by the load.
        if (said != nullptr && said_size > 0)
            launcher_status_error(said, said_size, "Cannot save ", g_config_file_name,
                                  platform_file_cause(g_config_unread_error), g_config_unread_error, g_config_unread);
        return -1;
    }
    // The home place's folders are made by the save that writes there, so
    // that a run that saves nothing makes none. Each folder the walk makes
    // is flushed, itself and the folder above, before anything is made in
    // it: a settings file must not outlast a power loss in a folder whose
    // name did not. A walk that made the folder flushes their file system
    // as a whole too: on one without a journal the folders' own flushes
    // leave their inodes free in its maps, to be handed out again after a
    // power loss. A flush that fails is the save's failure, said as a
    // folder that could not be made, even where the folder stands. Such a
    // save flushes the file system once more when its file has taken its
    // name (config_save_locked).
    bool made_folders = false;
    if (g_config_home_folder[0] != '\0') {
        int made = 0;
        g_config_folder_failed = do2_make_folders(g_config_home_folder, &g_config_folder_error, &made, 1) != 0;
        const int unflushed = !g_config_folder_failed && made ? platform_flush_file_system(g_config_home_folder) : 0;
        if (unflushed != 0) {
            std::snprintf(g_config_folder_error.path, sizeof g_config_folder_error.path, "%s", g_config_home_folder);
            std::snprintf(g_config_folder_error.cause, sizeof g_config_folder_error.cause, "%s",
                          std::strerror(unflushed));
            g_config_folder_error.number = unflushed;
            g_config_folder_failed = true;
        }
        made_folders = !g_config_folder_failed && made;
        struct stat st;
        if (g_config_folder_failed && platform_fault(PLATFORM_CALL_STAT) == 0 &&
            stat(g_config_home_folder, &st) == 0 && S_ISDIR(st.st_mode))
            return config_unsaved(path, ENOENT, said, said_size);
    }
    // The read, the change and the write under the lock: two launchers'
    // saves never interleave, so neither loses what the other wrote.
    ConfigLock lock;
    if (config_lock(path, wait, &lock) == CONFIG_SAVE_WAITS) return CONFIG_SAVE_WAITS;
    const int saved = config_save_locked(path, config, pressed, said, said_size, made_folders);
    platform_lock_close(lock.fd);
    // Said only of a save that wrote the file: one that did not says why.
    if (lock.fd < 0 && lock.error != 0 && saved >= 0) return config_unlocked(path, lock.error, saved, said, said_size);
    return saved;
}

// The save that made the home place's folders, once its file took its name
// and its folder is flushed: their file system as a whole once more, whose
// maps of the file's blocks and entry a folder's flush leaves unwritten on
// a disk without a journal, so that the next writes there could take them
// after a power loss. 0, or the cause, said on standard error and in the
// status line as a save that may not outlast a power loss.
static int config_flush_made(const char *path, char *said, size_t said_size) {
    const int unflushed = platform_flush_file_system(g_config_home_folder);
    if (unflushed == 0) return 0;
    char key[CONFIG_PATH_SIZE + 16];
    std::snprintf(key, sizeof key, "file system:%s", path);
    if (platform_file_first_report(key)) {
        char shown[CONFIG_SHOWN_SIZE];
        Do2Cause cause;
        std::fprintf(stderr,
                     "do2: %s is written, but its file system could not be flushed, so it may not outlast a power "
                     "loss: %s\n",
                     platform_spelled(path, shown, sizeof shown),
                     do2_error_said(std::strerror(unflushed), unflushed, path, &cause));
    }
    if (said != nullptr && said_size > 0)
        launcher_status_cause_kept(said, said_size, "Saved, but could not flush ", "the disk of ", g_config_file_name,
                                   std::strerror(unflushed));
    return unflushed;
}

static int config_save_locked(const char *path, const LauncherConfig *config, uint32_t pressed, char *said,
                              size_t said_size, bool made_folders) {
    if (!g_config_dir_known) config_keep_dir(k_config_fields[0].text_default);
    // Only what was changed here is written over what the file holds now:
    // another launcher's changes since stay.
    LauncherConfig merged;
    if (const int unread = config_merge(path, config, pressed, &merged)) {
        config_note_unread(path, unread);
        if (said != nullptr && said_size > 0)
            launcher_status_error(said, said_size, "Cannot save ", g_config_file_name, platform_file_cause(unread),
                                  unread, path);
        return -1;
    }
    const bool dir_kept = config_reads_back(merged.game_dir);
    const char *dir = dir_kept ? merged.game_dir : g_config_kept_dir;
    // A FIFO or a device there is never written: it would block the save or
    // keep nothing of it. A working folder that takes no new file while its
    // settings file may be written has the file written in place.
    FILE *out = platform_side_open(path, ".tmp", "w", PLATFORM_SIDE_IN_PLACE | PLATFORM_SIDE_SWEEP);
    if (out == nullptr) return config_unsaved(path, errno, said, said_size);
    errno = 0;
    int error = 0;
    if (config_write(out, &merged, dir) != 0) {
        error = errno != 0 ? errno : -1;  // -1: a stream's error flag without its cause
        platform_side_failed(out);
    }
    errno = 0;
    const int closed = platform_side_close(out, 0);
    // In place, though its folder's flush failed: saved, and said so, on
    // standard error and in the status line.
    int unflushed = 0;
    if (closed == PLATFORM_SIDE_UNFLUSHED && error == 0) {
        unflushed = errno != 0 ? errno : EIO;
        platform_side_say_unflushed(path, unflushed);
        if (said != nullptr && said_size > 0)
            launcher_status_cause_kept(said, said_size, "Saved, but could not flush ", "the folder of ",
                                       g_config_file_name, std::strerror(unflushed));
    } else if (closed != 0 && error == 0)
        error = errno != 0 ? errno : -1;
    if (error != 0) return config_unsaved(path, error, said, said_size);
    if (unflushed == 0 && made_folders) unflushed = config_flush_made(path, said, said_size);
    // Where this window's folder was written, the folder the file took
    // stands for it: one whose name does not read back counts as changed at
    // every save, and says so. A folder this window did not change stays
    // unchanged, whatever another launcher wrote there.
    g_config_base = *config;
    if (std::strcmp(merged.game_dir, config->game_dir) == 0)
        copy_text(g_config_base.game_dir, sizeof g_config_base.game_dir, dir);
    g_config_base_known = true;
    const int saved = unflushed != 0 ? CONFIG_SAVED_UNFLUSHED : 0;
    if (dir_kept) {
        config_keep_dir(merged.game_dir);
        return saved;
    }
    // Said once per folder name.
    char key[CONFIG_TEXT_SIZE + 16];
    std::snprintf(key, sizeof key, "game_dir=%s", config->game_dir);
    char shown[CONFIG_SHOWN_SIZE], kept_shown[4 * CONFIG_TEXT_SIZE + 1];
    if (platform_file_first_report(key))
        std::fprintf(stderr,
                     "do2: the game folder's name cannot be kept in the settings: it starts or ends with a blank or "
                     "tab, ends with a CR or holds a line feed; %s keeps game_dir = %s\n",
                     platform_spelled(path, shown, sizeof shown),
                     platform_spelled(g_config_kept_dir, kept_shown, sizeof kept_shown));
    config_say(said, said_size, "The game folder's name cannot be kept in the settings.");
    return saved | CONFIG_SAVED_WITHOUT_GAME_DIR;
}
