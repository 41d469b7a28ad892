// Scripted and recorded runs: the key and screenshot scripts, their event
// list, the PPM picture files of screenshots and frame dumps, and the WAV
// file of a headless run's audio. The poll plays the events, writes the frame
// dumps and renders the headless audio; this file reads and writes the formats.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "machine/picture.h"
#include "machine/platform.h"
#include "machine/platform_file.h"
#include "machine/vga.h"

// ---- Key names -----------------------------------------------------------------------

struct ScriptKeyName {
    const char *name;
    int scancode;  // SDL numbering
};

static const ScriptKeyName k_key_names[] = {
    {"ENTER", 40}, {"SPACE", 44}, {"ESC", 41},   {"UP", 82},     {"DOWN", 81}, {"LEFT", 80},
    {"RIGHT", 79}, {"CTRL", 224}, {"ALT", 226},  {"SHIFT", 225}, {"FIRE", 7},  {"BOMB", 6},
};

int platform_key_by_name(const char *name) {
    for (const ScriptKeyName &k : k_key_names)
        if (std::strcmp(name, k.name) == 0) return k.scancode;
    if (name[0] != 0 && name[1] == 0) {
        const char c = name[0];
        if (c >= 'A' && c <= 'Z') return 4 + (c - 'A');
        if (c >= '1' && c <= '9') return 30 + (c - '1');
        if (c == '0') return 39;
    }
    return -1;
}

// ---- The event array ---------------------------------------------------------------

static ScriptEvent *g_script_owned;  // the array this file allocated, with its file names
// The two scripts, in the order they are read, as their lines name them.
enum { SCRIPT_KEYS, SCRIPT_SHOTS, SCRIPT_KINDS };
static const char *const k_script_kinds[SCRIPT_KINDS] = {"key", "screenshot"};
static int g_script_which = SCRIPT_KEYS;           // the script being read
static long long g_script_skipped[SCRIPT_KINDS];  // its items named and not read
static int g_script_cut[SCRIPT_KINDS];            // its text was longer than what is read
static int32_t g_script_capacity;

void platform_clear_script() {
    if (g_script_events == g_script_owned) {
        for (int32_t i = 0; i < g_script_count; ++i)
            if (g_script_owned[i].type == SCRIPT_SHOT) std::free(const_cast<char *>(g_script_owned[i].file));
        std::free(g_script_owned);
    }
    g_script_owned = nullptr;
    g_script_capacity = 0;
    g_script_events = nullptr;
    g_script_count = 0;
    g_script_cursor = 0;
    for (int k = 0; k < SCRIPT_KINDS; ++k) g_script_skipped[k] = g_script_cut[k] = 0;
}

// An item is named and not read: the run ends with status 1 after it has
// played the rest, saying at its end how many were skipped.
static void skip_item() { ++g_script_skipped[g_script_which]; }

static bool add_event(uint64_t time_us, int32_t type, int32_t scancode, const char *file) {
    if (g_script_events != g_script_owned) platform_clear_script();  // never grow an array set from outside
    char *name = nullptr;
    if (type == SCRIPT_SHOT) {
        const size_t n = std::strlen(file) + 1;
        name = static_cast<char *>(std::malloc(n));
        if (name != nullptr) std::memcpy(name, file, n);
    }
    if (g_script_count == g_script_capacity && (type != SCRIPT_SHOT || name != nullptr)) {
        const int32_t cap = g_script_capacity ? g_script_capacity * 2 : 64;
        void *p = std::realloc(g_script_owned, (size_t)cap * sizeof(ScriptEvent));
        if (p != nullptr) {
            g_script_owned = g_script_events = static_cast<ScriptEvent *>(p);
            g_script_capacity = cap;
        }
    }
    if (g_script_count == g_script_capacity || (type == SCRIPT_SHOT && name == nullptr)) {
        std::free(name);
        std::fputs("do2: script: out of memory\n", stderr);
        skip_item();
        return false;
    }
    ScriptEvent *ev = &g_script_events[g_script_count++];
    ev->time_us = time_us;
    ev->type = type;
    ev->scancode = scancode;
    ev->file = name != nullptr ? name : "";
    return true;
}

int ev_cmp(const void *a, const void *b) {
    const uint64_t ta = static_cast<const ScriptEvent *>(a)->time_us;
    const uint64_t tb = static_cast<const ScriptEvent *>(b)->time_us;
    return ta < tb ? -1 : ta > tb ? 1 : 0;
}

void platform_sort_script() {
    // Stable, so that a key held for no time is still pressed before it is
    // released, and events of one time play in script order.
    std::stable_sort(g_script_events, g_script_events + g_script_count,
                     [](const ScriptEvent &a, const ScriptEvent &b) { return ev_cmp(&a, &b) < 0; });
}

// ---- Parsing -----------------------------------------------------------------------------

static char g_script_text[SCRIPT_TEXT_MAX];
// The item being read, as written, for the line that names an item it skips.
static char g_script_item[SCRIPT_TEXT_MAX];

int platform_script_skipped() {
    for (int k = 0; k < SCRIPT_KINDS; ++k)
        if (g_script_skipped[k] != 0 || g_script_cut[k]) return 1;
    return 0;
}

// "1 key item", "2 screenshot items".
static int say_items(char *out, size_t size, long long count, const char *kind) {
    return std::snprintf(out, size, "%lld %s item%s", count, kind, count == 1 ? "" : "s");
}

int platform_script_say_skipped() {
    for (int k = 0; k < SCRIPT_KINDS; ++k)
        if (g_script_cut[k])
            std::fprintf(stderr, "do2: the %s script was read only up to its first %d characters\n", k_script_kinds[k],
                         SCRIPT_TEXT_MAX - 1);
    const long long keys = g_script_skipped[SCRIPT_KEYS], shots = g_script_skipped[SCRIPT_SHOTS];
    char line[160] = "";
    int used = 0;
    if (keys != 0) used += say_items(line, sizeof line, keys, k_script_kinds[SCRIPT_KEYS]);
    if (keys != 0 && shots != 0) used += std::snprintf(line + used, sizeof line - (size_t)used, " and ");
    if (shots != 0) used += say_items(line + used, sizeof line - (size_t)used, shots, k_script_kinds[SCRIPT_SHOTS]);
    if (used > 0) std::fprintf(stderr, "do2: %s %s skipped\n", line, keys + shots == 1 ? "was" : "were");
    return platform_script_skipped();
}

bool platform_read_number(const char *text, double *out) {
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != 0) return false;
    *out = v;
    return true;
}

// Seconds of a script item. Text that is no number (which atof would read as
// 0, playing the item at the start), negative, huge and non-finite values
// are refused before they become microseconds.
static bool script_seconds(const char *text, const char *what, double *out) {
    double v = 0;
    if (!platform_read_number(text, &v) || !std::isfinite(v) || v < 0 || v > SCRIPT_MAX_SECONDS) {
        std::fprintf(stderr, "do2: %s item '%s' is skipped: its %s '%s' is not a number of seconds from 0 to %.0f\n",
                     k_script_kinds[g_script_which], platform_quoted(g_script_item), what, platform_quoted(text),
                     SCRIPT_MAX_SECONDS);
        skip_item();
        return false;
    }
    *out = v;
    return true;
}

// Copies a script text into g_script_text. A text longer than the buffer is
// read up to the last whole item that fits, never to half an item (which
// would read as another key or file), and what is left out is named.
static void copy_script(const char *text) {
    const size_t len = std::strlen(text);
    if (len < sizeof g_script_text) {
        std::memcpy(g_script_text, text, len + 1);
        return;
    }
    size_t keep = sizeof g_script_text - 1;
    if (text[keep] != ',') {  // the item at the cut is cut in half
        while (keep > 0 && text[keep - 1] != ',') --keep;
        if (keep > 0) --keep;  // the comma goes too
    }
    std::memcpy(g_script_text, text, keep);
    g_script_text[keep] = 0;
    const char *rest = text + keep + (text[keep] == ',' ? 1 : 0);
    std::fprintf(stderr, "do2: the %s script is longer than %d characters: its items from '%s' on are not read\n",
                 k_script_kinds[g_script_which], SCRIPT_TEXT_MAX - 1, platform_quoted(rest, 20));
    g_script_cut[g_script_which] = 1;
}

// Calls `item` for every comma-separated item of the first SCRIPT_TEXT_MAX - 1
// characters of `text` that has a colon, with the colon replaced by a NUL.
// An item without a colon has no time: it is named with the script's kind
// (`which`) and item `form` and skipped, as a bad item is; an empty item (two
// commas in a row, a comma at the end) holds nothing and is passed over.
template <typename F>
static void for_each_item(const char *text, int which, const char *form, F item) {
    if (text == nullptr) return;
    g_script_which = which;
    copy_script(text);
    char *p = g_script_text;
    for (;;) {
        char *comma = std::strchr(p, ',');
        if (comma) *comma = 0;
        // The item as it was written, for a line that names it.
        std::memcpy(g_script_item, p, std::strlen(p) + 1);
        char *colon = std::strchr(p, ':');
        if (colon) {
            *colon = 0;
            if (!item(p, colon + 1)) return;
        } else if (p[0] != 0) {
            std::fprintf(stderr, "do2: %s item '%s' is skipped: it is not %s\n", k_script_kinds[which],
                         platform_quoted(p), form);
            skip_item();
        }
        if (!comma) return;
        p = comma + 1;
    }
}

// An item of a key name the script does not know, with the names it knows.
static void say_unknown_key(const char *key) {
    char names[128];
    size_t n = 0;
    for (const ScriptKeyName &k : k_key_names)
        n += (size_t)std::snprintf(names + n, n < sizeof names ? sizeof names - n : 0, "%s, ", k.name);
    std::fprintf(stderr, "do2: key item '%s' is skipped: unknown key '%s' (the keys: %sa letter A-Z, a digit 0-9)\n",
                 platform_quoted(g_script_item), platform_quoted(key), names);
}

void platform_parse_key_script(const char *text) {
    for_each_item(text, SCRIPT_KEYS, "T:KEY", [](const char *time_text, char *key) {
        double hold = SCRIPT_DEFAULT_HOLD_S;
        char *tilde = std::strchr(key, '~');
        if (tilde) *tilde = 0;
        const int code = platform_key_by_name(key);
        if (code < 0) {
            say_unknown_key(key);
            skip_item();
            return true;
        }
        double t;
        if (!script_seconds(time_text, "time", &t)) return true;
        if (tilde && !script_seconds(tilde + 1, "hold", &hold)) return true;
        const double down = t * 1000000.0;
        return add_event((uint64_t)down, SCRIPT_KEY_DOWN, code, nullptr) &&
               add_event((uint64_t)(down + hold * 1000000.0), SCRIPT_KEY_UP, code, nullptr);
    });
}

void platform_parse_shot_script(const char *text) {
    for_each_item(text, SCRIPT_SHOTS, "T:file.ppm", [](const char *time_text, const char *file) {
        if (file[0] == 0) {
            std::fprintf(stderr, "do2: screenshot item '%s' is skipped: it names no file\n",
                         platform_quoted(g_script_item));
            skip_item();
            return true;
        }
        // A name the host cannot open as a path is never cut to another.
        if (std::strlen(file) >= PATH_MAX) {
            std::fprintf(stderr,
                         "do2: screenshot item '%s' is skipped: its file name is too long (at most %d "
                         "characters)\n",
                         platform_quoted(g_script_item, 40), PATH_MAX - 1);
            skip_item();
            return true;
        }
        double t;
        if (!script_seconds(time_text, "time", &t)) return true;
        return add_event((uint64_t)(t * 1000000.0), SCRIPT_SHOT, 0, file);
    });
}

// ---- Picture files ------------------------------------------------------------------------

int platform_write_ppm(const char *path, const uint32_t *argb, int w, int h) {
    static uint8_t row[PLATFORM_PPM_MAX_W * 3];
    if (w > PLATFORM_PPM_MAX_W) {
        errno = EINVAL;
        return -1;
    }
    errno = 0;
    FILE *f = platform_side_open(path, ".part", "wb", PLATFORM_SIDE_OUTPUT);
    if (f == nullptr) return -1;
    bool ok = std::fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
    for (int y = 0; ok && y < h; ++y) {
        const uint32_t *src = argb + (size_t)y * (size_t)w;
        for (int x = 0; x < w; ++x) {
            row[x * 3 + 0] = (uint8_t)(src[x] >> 16);
            row[x * 3 + 1] = (uint8_t)(src[x] >> 8);
            row[x * 3 + 2] = (uint8_t)src[x];
        }
        ok = std::fwrite(row, 3, (size_t)w, f) == (size_t)w;
    }
    if (!ok) platform_side_failed(f);
    // A full disk shows at the latest when the buffered rest is written; the
    // picture then never takes its name.
    return platform_side_close(f, 0) == 0 && ok ? 0 : -1;
}

int platform_write_picture(const char *path) {
    if (g_platform.opts.verbose) {
        int nz_vram = 0;
        for (uint8_t b : g_vga.vram) nz_vram += b != 0;
        int nz_dac = 0;
        for (const auto &entry : g_vga.palette) nz_dac += (entry[0] | entry[1] | entry[2]) != 0;
        std::fprintf(stderr, "write_ppm: %s, nz_vram=%d, nz_dac=%d, start=%04X, w=%d, h=%d\n", platform_quoted(path),
                     nz_vram, nz_dac, vga_start_addr(&g_vga), vga_width(&g_vga), vga_height(&g_vga));
    }
    int w = vga_width(&g_vga);
    if (w > VGA_PICTURE_MAX_W) w = VGA_PICTURE_MAX_W;
    const int h = vga_height(&g_vga);
    vga_render_argb(&g_vga, g_px, w);
    return platform_write_ppm(path, g_px, w, h);
}

int write_ppm(const char *path) {
    if (platform_write_picture(path) == 0) return 0;
    const int error = errno;
    char cause[256];
    std::fprintf(stderr, "do2: could not write the screenshot %s: %s\n", platform_quoted(path),
                 platform_error_said(error, cause, sizeof cause));
    return -1;
}

// ---- The audio dump ------------------------------------------------------------------------

static void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// The 44-byte RIFF WAVE header of 16-bit stereo PCM at `rate` with `frames`
// frames of data. A RIFF size cannot pass 32 bits: a longer dump's header
// claims the most whole frames it can hold.
static void wav_header(uint8_t *h, uint32_t rate, uint64_t frames) {
    const uint64_t max_frames = (0xFFFFFFFFull - 36) / 4;
    const uint32_t data = (uint32_t)(std::min(frames, max_frames) * 4);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, data + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);  // channels
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put16(h + 32, 4);   // block align
    put16(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

// The dump's name for its messages (spelled by its bytes), what of it
// failed, and the frames in it. A path of AUDIO_DUMP_PATH_MAX bytes or more
// is refused.
enum { AUDIO_DUMP_PATH_MAX = 1024 };
static char g_audio_dump_path[4 * AUDIO_DUMP_PATH_MAX];
static int g_audio_dump_failed;
static int g_audio_dump_full;  // the dump holds all a WAV header can count
static uint64_t g_audio_dump_frames;

// Most whole frames a RIFF size of 32 bits can count.
static const uint64_t WAV_MAX_FRAMES = (0xFFFFFFFFull - 36) / 4;

// A dump that fails is named once, with the cause, and dropped.
static void dump_failed(int error) {
    if (g_audio_dump_failed) return;
    g_audio_dump_failed = 1;
    char cause[256];
    std::fprintf(stderr, "do2: could not write the audio dump %s: %s\n", g_audio_dump_path,
                 platform_error_said(error, cause, sizeof cause));
}

int platform_audio_dump_open(const char *path) {
    g_audio_dump_failed = 0;
    g_audio_dump_full = 0;
    g_audio_dump_frames = 0;
    const bool fits = std::strlen(path) < AUDIO_DUMP_PATH_MAX;
    platform_spelled_within(path, std::strlen(path), AUDIO_DUMP_PATH_MAX - 1, g_audio_dump_path,
                            sizeof g_audio_dump_path);
    errno = 0;
    FILE *f = fits ? platform_side_open(path, ".part", "wb", PLATFORM_SIDE_OUTPUT) : nullptr;
    if (f == nullptr) {
        dump_failed(fits ? errno : ENAMETOOLONG);
        return -1;
    }
    // The header's sizes are written at the end; the file takes its name
    // only then, whole.
    uint8_t h[44];
    wav_header(h, (uint32_t)audio_sample_rate(), 0);
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) platform_side_failed(f);
    g_audio_dump = f;
    return 0;
}

int platform_audio_dump_write(const int16_t *frames, int32_t count) {
    if (g_audio_dump == nullptr || count <= 0) return g_audio_dump_failed ? -1 : 0;
    uint64_t n = (uint64_t)count;
    if (g_audio_dump_frames + n > WAV_MAX_FRAMES) {
        n = WAV_MAX_FRAMES - g_audio_dump_frames;
        if (!g_audio_dump_full)
            std::fprintf(stderr,
                         "do2: the audio dump %s is full (a WAV file counts at most 4 GiB); the rest of the run is "
                         "not in it\n",
                         g_audio_dump_path);
        g_audio_dump_full = 1;
    }
    if (n == 0) return 0;
    if (std::fwrite(frames, 4, (size_t)n, g_audio_dump) != (size_t)n) {
        const int error = errno;
        platform_side_failed(g_audio_dump);
        platform_side_close(g_audio_dump, 0);
        g_audio_dump = nullptr;
        dump_failed(error);
        return -1;
    }
    g_audio_dump_frames += n;
    return 0;
}

int platform_audio_dump_finish() {
    if (g_audio_dump != nullptr) {
        FILE *f = g_audio_dump;
        g_audio_dump = nullptr;
        uint8_t h[44];
        wav_header(h, (uint32_t)audio_sample_rate(), g_audio_dump_frames);
        // The flush before the seek is made here, so that its failure counts.
        if (platform_side_flush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0 ||
            std::fwrite(h, 1, sizeof h, f) != sizeof h)
            platform_side_failed(f);
        errno = 0;
        // A run that ended on a signal or a fault dropped the dump already:
        // nothing was asked of it that it could give.
        if (platform_side_close(f, 0) != 0 && errno != ECANCELED) dump_failed(errno);
    }
    const int result = g_audio_dump_failed ? -1 : 0;
    g_audio_dump_failed = 0;  // said and counted: the next run starts clean
    return result;
}
