#include "launcher/chooser.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/frame.h"
#include "launcher/launcher.h"
#include "launcher/retro.h"
#include "machine/keyboard.h"
#include "machine/platform.h"
#include "machine/platform_file.h"
#include "machine/platform_folder.h"
#include "machine/platform_text.h"

extern SDL_Renderer *g_launcher_renderer;
extern SDL_Texture *g_launcher_texture;
extern uint32_t *g_launcher_canvas;

namespace {

int name_cmp(const void *a, const void *b) {
    return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

bool join(char *out, size_t size, const char *dir, const char *name) {
    int n = std::strcmp(dir, "/") == 0 ? std::snprintf(out, size, "/%s", name)
                                       : std::snprintf(out, size, "%s/%s", dir, name);
    return n >= 0 && (size_t)n < size;
}

// Sorts the names and drops all past the first keep.
void names_cut(ChooserNames *l, int keep) {
    if (l->count > 1) std::qsort(l->names, (size_t)l->count, sizeof *l->names, name_cmp);
    if (l->count <= keep) return;
    for (int i = keep; i < l->count; ++i) std::free(l->names[i]);
    l->count = keep;
    l->left_out = 1;
}

void free_names(char **names, int count) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}

// The message line for a folder that could not be opened: the folder's path,
// shortened from the left by characters, and the cause (a damaged file
// system's with its check), within the line's width.
void set_message(ChooserState *s, const char *path, const char *cause) {
    char after[128], words[128], shown[4 * PATH_MAX + 1];
    std::snprintf(after, sizeof after, ": %s", platform_cause_said(cause, words, sizeof words));
    retro_utf8_fit(s->message, sizeof s->message, CHOOSER_LINE - 1, "Cannot read ",
                   platform_spelled(path, shown, sizeof shown), after);
}

}  // namespace

void chooser_names_add(ChooserNames *l, const char *name, int bound) {
    if (bound < 1) {
        l->left_out = 1;
        return;
    }
    // Twice the bound is held at most: then the list is sorted and cut back,
    // so a folder of any size costs bounded memory and keeps its first names.
    if (l->count >= 2 * bound) names_cut(l, bound);
    if (l->count == l->cap) {
        int cap = l->cap ? l->cap * 2 : 64;
        if (cap > 2 * bound) cap = 2 * bound;
        char **grown = static_cast<char **>(std::realloc(l->names, (size_t)cap * sizeof *grown));
        if (!grown) {
            l->left_out = 1;
            return;
        }
        l->names = grown;
        l->cap = cap;
    }
    char *copy = strdup(name);
    if (!copy) {
        l->left_out = 1;
        return;
    }
    l->names[l->count++] = copy;
}

void chooser_names_finish(ChooserNames *l, int bound) { names_cut(l, bound < 0 ? 0 : bound); }

void chooser_names_free(ChooserNames *l) {
    free_names(l->names, l->count);
    l->names = nullptr;
    l->count = l->cap = 0;
    l->left_out = 0;
}

int chooser_list(ChooserState *s, const char *dir) {
    char shown[sizeof s->dir];
    if (std::snprintf(shown, sizeof shown, "%s", dir) >= (int)sizeof shown) {
        errno = ENAMETOOLONG;
        return -1;
    }
    DIR *d = platform_folder_open(dir);
    if (!d) return -1;
    // Folders and files are collected apart, each sorted, folders first.
    ChooserNames folders = {}, files = {};
    // The first entry that could not be looked at, for a folder whose
    // entries all stay hidden (one that may be listed but not entered).
    int unseen = 0;
    struct dirent *e;
    int failed = 0;
    while ((e = platform_folder_next(d, &failed)) != nullptr) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (std::strlen(e->d_name) >= CHOOSER_NAME) continue;
        char path[1024];
        struct stat st;
        if (!join(path, sizeof path, dir, e->d_name)) continue;
        if (stat(path, &st) != 0) {
            if (unseen == 0 && errno != ENOENT) unseen = errno;  // a link that names nothing is no entry
            continue;
        }
        if (S_ISDIR(st.st_mode))
            chooser_names_add(&folders, e->d_name, CHOOSER_LIMIT);
        else if (s->files)
            chooser_names_add(&files, e->d_name, CHOOSER_LIMIT);
    }
    platform_folder_close(d);
    // A read that failed leaves the folder unread, as one that cannot be
    // opened: the entries read before it are no whole listing.
    if (failed != 0) {
        chooser_names_free(&folders);
        chooser_names_free(&files);
        errno = failed;
        return -1;
    }
    chooser_names_finish(&folders, CHOOSER_LIMIT);
    chooser_names_finish(&files, CHOOSER_LIMIT);
    const int parent = std::strcmp(dir, "/") != 0;
    const int total = parent + folders.count + files.count;
    char **names = static_cast<char **>(std::malloc((size_t)(total + 1) * sizeof *names));
    unsigned char *is_dir = static_cast<unsigned char *>(std::malloc((size_t)total + 1));
    char *up = parent ? strdup("..") : nullptr;
    if (!names || !is_dir || (parent && !up)) {
        std::free(names);
        std::free(is_dir);
        std::free(up);
        chooser_names_free(&folders);
        chooser_names_free(&files);
        errno = ENOMEM;
        return -1;
    }
    int n = 0;
    if (parent) {
        names[n] = up;
        is_dir[n++] = 1;
    }
    for (int i = 0; i < folders.count; ++i, ++n) {
        names[n] = folders.names[i];
        is_dir[n] = 1;
    }
    for (int i = 0; i < files.count; ++i, ++n) {
        names[n] = files.names[i];
        is_dir[n] = 0;
    }
    const int left_out = folders.left_out || files.left_out;
    std::free(folders.names);  // the names themselves now belong to the state
    std::free(files.names);
    chooser_free(s);
    std::memcpy(s->dir, shown, sizeof shown);
    s->names = names;
    s->is_dir = is_dir;
    s->count = n;
    s->sel = 0;
    s->top = 0;
    s->left_out = left_out;
    s->message[0] = '\0';
    if (folders.count + files.count == 0 && unseen != 0) set_message(s, s->dir, std::strerror(unseen));
    return 0;
}

int chooser_list_first(ChooserState *s, const char *start, char *unread, size_t size) {
    const char *const tries[3] = {start, std::getenv("HOME"), "/"};
    // The first folder that could not be listed, and why: the message line
    // of the one listed says so, so that the user knows why the chooser
    // opens elsewhere.
    char failed[sizeof s->dir] = "";
    int cause = 0;
    for (int i = 0; i < 3; ++i) {
        const char *dir = tries[i];
        if (dir == nullptr || dir[0] == '\0') continue;
        // The start folder by its absolute path: the status line may name
        // it from the working folder.
        char real[PATH_MAX];
        errno = 0;
        const char *listed = i == 0 ? realpath(dir, real) : dir;
        if (listed != nullptr && chooser_list(s, listed) == 0) {
            if (cause != 0) set_message(s, failed, std::strerror(cause));
            return 0;
        }
        if (cause == 0) {
            cause = errno != 0 ? errno : EIO;
            std::snprintf(failed, sizeof failed, "%s", dir);
        }
    }
    set_message(s, failed, std::strerror(cause));
    if (unread != nullptr && size > 0) std::snprintf(unread, size, "%s", failed);
    errno = cause;
    return -1;
}

void chooser_free(ChooserState *s) {
    free_names(s->names, s->count);
    std::free(s->is_dir);
    s->names = nullptr;
    s->is_dir = nullptr;
    s->count = 0;
}

int chooser_open(ChooserState *s, int index) {
    if (index < 0 || index >= s->count) return -1;
    if (!s->is_dir[index]) return 1;
    char next[1024];
    if (std::strcmp(s->names[index], "..") == 0) {
        std::snprintf(next, sizeof next, "%s", s->dir);
        char *slash = std::strrchr(next, '/');
        if (!slash) {
            // Only a HOME that is a relative path names a folder so: the
            // chooser knows no folder above it.
            retro_utf8_fit(s->message, sizeof s->message, CHOOSER_LINE - 1, "Cannot go up from ", s->dir,
                           ": HOME is a relative path.");
            return -1;
        }
        if (slash == next)
            next[1] = '\0';
        else
            *slash = '\0';
    } else if (!join(next, sizeof next, s->dir, s->names[index])) {
        set_message(s, s->names[index], "the path is too long");
        return -1;
    }
    if (chooser_list(s, next) != 0) {
        set_message(s, next, std::strerror(errno));
        return -1;
    }
    return 0;
}

// Names are shown as the status line shows them: a byte or a character that
// does not print spelled by its bytes (platform_spelled), so that two names
// that differ only there look different; a cut keeps a spelling whole or
// leaves it out.
void chooser_row_label(const char *name, int is_dir, char *out, size_t size) {
    char shown[4 * CHOOSER_NAME + 1];
    name = platform_spelled(name, shown, sizeof shown);
    const char *slash = is_dir ? "/" : "";
    const int room = CHOOSER_ROW_GLYPHS - (is_dir ? 1 : 0);
    const int glyphs = retro_utf8_length(name);
    if (glyphs <= room) {
        std::snprintf(out, size, "%s%s", name, slash);
        return;
    }
    const int kept = room - 3;
    size_t end;
    const int head = (int)retro_spelled_start(name, (size_t)retro_utf8_offset(name, (kept + 1) / 2), &end);
    size_t tail_from = (size_t)retro_utf8_offset(name, glyphs - kept / 2);
    if (retro_spelled_start(name, tail_from, &end) != tail_from) tail_from = end;
    std::snprintf(out, size, "%.*s...%s%s", head, name, name + tail_from, slash);
}

void chooser_dir_line(const char *dir, char *out, size_t size) {
    char shown[4 * PATH_MAX + 1];
    retro_utf8_fit(out, size, CHOOSER_ROW_GLYPHS, "", platform_spelled(dir, shown, sizeof shown), "");
}

namespace {

const int PANEL_X = 40, PANEL_Y = 36, PANEL_W = 560, PANEL_H = 408;
const int LIST_X = 56, LIST_Y = 100, ROW_H = 18, MESSAGE_Y = 372;
// The highlight of a row, and the name box, span the list's width.
const int HIGHLIGHT_X = LIST_X - 4, HIGHLIGHT_W = PANEL_W - 24;
const int GLYPH_H = 16;

}  // namespace

void chooser_name_box(const ChooserState *s, ChooserNameBox *box) {
    box->lines = 0;
    box->x = box->y = box->w = box->h = 0;
    if (s->sel < 0 || s->sel >= s->count || s->sel < s->top || s->sel >= s->top + CHOOSER_ROWS) return;
    char whole[4 * CHOOSER_NAME + 2];
    platform_spelled(s->names[s->sel], whole, sizeof whole - 1);
    if (s->is_dir[s->sel]) std::memcpy(whole + std::strlen(whole), "/", 2);
    const int glyphs = retro_utf8_length(whole);
    if (glyphs <= CHOOSER_ROW_GLYPHS) return;
    // Each line ends between two characters, and before a spelling it would
    // cut.
    for (size_t start = 0; whole[start] != '\0' && box->lines < CHOOSER_NAME_LINES;) {
        size_t end = start + (size_t)retro_utf8_offset(whole + start, CHOOSER_ROW_GLYPHS), past;
        const size_t spelling = retro_spelled_start(whole, end, &past);
        if (spelling > start) end = spelling;
        std::snprintf(box->text[box->lines++], sizeof box->text[0], "%.*s", (int)(end - start), whole + start);
        start = end;
    }
    // Below the highlighted row while the list holds it there, else above.
    const int row_top = LIST_Y + (s->sel - s->top) * ROW_H - 1;
    box->x = HIGHLIGHT_X;
    box->w = HIGHLIGHT_W;
    box->h = box->lines * GLYPH_H + 4;
    box->y = row_top + ROW_H;
    if (box->y + box->h > LIST_Y + CHOOSER_ROWS * ROW_H) box->y = row_top - box->h;
}

int chooser_key_acts(int sym, int repeat) {
    if (!repeat) return 1;
    switch (sym) {
        case SDLK_UP: case SDLK_DOWN: case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_HOME: case SDLK_END:
            return 1;
        default:
            return 0;
    }
}

void chooser_move(ChooserState *s, int delta) {
    int sel = s->sel + delta;
    if (sel >= s->count) sel = s->count - 1;
    if (sel < 0) sel = 0;
    s->sel = sel;
    if (s->sel < s->top) s->top = s->sel;
    if (s->sel >= s->top + CHOOSER_ROWS) s->top = s->sel - CHOOSER_ROWS + 1;
}

namespace {

const LauncherButton kTake = {56, 392, 200, 24, nullptr, 1};
const LauncherButton kCancel = {440, 392, 120, 24, "CANCEL", 2};

bool inside(const LauncherButton &b, int x, int y) { return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h; }

}  // namespace

void chooser_draw(uint32_t *canvas, const ChooserState *state, const char *title, int mx, int my) {
    const ChooserState &s = *state;
    const int W = LAUNCHER_W, H = LAUNCHER_H;
    retro_draw_panel(canvas, W, H, PANEL_X, PANEL_Y, PANEL_W, PANEL_H, 0xFFFFD21E, 0xFF0A2410);
    retro_draw_text_shadow(canvas, W, H, 56, 48, title ? title : "Choose a folder", 0xFFFFE04A, 0xFF000000);
    // The folder's line and the rows show names as the user typed them
    // (UTF-8), one glyph for each character.
    char shown[sizeof s.dir + 4];
    chooser_dir_line(s.dir, shown, sizeof shown);
    retro_draw_text_utf8(canvas, W, H, 56, 74, shown, 0xFFFFFFFF, 0);
    for (int r = 0; r < CHOOSER_ROWS && s.top + r < s.count; ++r) {
        int i = s.top + r, y = LIST_Y + r * ROW_H;
        if (i == s.sel) retro_fill_rect(canvas, W, H, HIGHLIGHT_X, y - 1, HIGHLIGHT_W, ROW_H, 0xFF2E5A0E);
        char line[CHOOSER_ROW_BYTES];
        chooser_row_label(s.names[i], s.is_dir[i], line, sizeof line);
        retro_draw_text_utf8(canvas, W, H, LIST_X, y, line, s.is_dir[i] ? 0xFFA8E890 : 0xFFB8F0A0, 0);
    }
    // A highlighted name that its row shows cut is shown whole beside it, so
    // that names differing anywhere can be told apart before one is taken.
    ChooserNameBox box;
    chooser_name_box(&s, &box);
    if (box.lines > 0) {
        retro_draw_panel(canvas, W, H, box.x, box.y, box.w, box.h, 0xFFFFD21E, 0xFF0A2410);
        const uint32_t colour = s.is_dir[s.sel] ? 0xFFA8E890 : 0xFFB8F0A0;
        for (int l = 0; l < box.lines; ++l)
            retro_draw_text_utf8(canvas, W, H, LIST_X, box.y + 2 + GLYPH_H * l, box.text[l], colour, 0);
    }
    // The chooser's own line: why a folder did not open, else a note that a
    // very large folder is listed only in part.
    if (s.message[0]) {
        retro_draw_text_utf8(canvas, W, H, LIST_X, MESSAGE_Y, s.message, 0xFFFF7A4A, 0);
    } else if (s.left_out) {
        char note[CHOOSER_LINE];
        std::snprintf(note, sizeof note, "Too many entries: the first %d %s are listed.", CHOOSER_LIMIT,
                      s.files ? "folders and files" : "folders");
        retro_draw_text(canvas, W, H, LIST_X, MESSAGE_Y, note, 0xFFFFD21E, 0);
    }
    LauncherButton take = kTake;
    take.label = s.files ? "OPEN FILE" : "USE THIS FOLDER";
    retro_draw_button(canvas, W, H, take.x, take.y, take.w, take.h, take.label, inside(take, mx, my), 0);
    retro_draw_button(canvas, W, H, kCancel.x, kCancel.y, kCancel.w, kCancel.h, kCancel.label,
                      inside(kCancel, mx, my), 0);
    retro_draw_text(canvas, W, H, 56, 424,
                    s.files ? "Enter open * Backspace up * Esc cancel"
                            : "Enter open * Backspace up * Space use folder * Esc cancel",
                    0xFF5E8A5A, 0);
}

#ifndef __APPLE__

namespace {

ChooserState g_chooser;

int row_at(const ChooserState &s, int x, int y) {
    // The box of the highlighted name lies over other rows: it is that row's.
    ChooserNameBox box;
    chooser_name_box(&s, &box);
    if (box.lines > 0 && x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h) return s.sel;
    if (x < LIST_X - 4 || x >= PANEL_X + PANEL_W - 12 || y < LIST_Y) return -1;
    int row = (y - LIST_Y) / ROW_H;
    if (row >= CHOOSER_ROWS || s.top + row >= s.count) return -1;
    return s.top + row;
}

// Copies path into out when it fits; the choosers' result.
int deliver(const char *path, char *out, size_t size) {
    if (std::strlen(path) >= size) return CHOOSER_TOO_LONG;
    std::snprintf(out, size, "%s", path);
    return 0;
}

// The chooser's result where it can open at no folder: the first it tried
// in out, as deliver puts a path there, or "..." and the path's end where
// the whole does not fit (the status line shows a name that long so), and
// the listing's cause in errno.
int unread_folder(const char *path, int cause, char *out, size_t size) {
    const size_t n = std::strlen(path);
    if (n < size)
        std::snprintf(out, size, "%s", path);
    else if (size > 3)
        std::snprintf(out, size, "...%s", path + n - (size - 4));
    errno = cause;
    return CHOOSER_UNREAD;
}

int chosen_entry(ChooserState &s, char *out, size_t size) {
    char path[1024];
    if (!join(path, sizeof path, s.dir, s.names[s.sel])) return CHOOSER_TOO_LONG;
    return deliver(path, out, size);
}

// Opens the row as chooser_open does; a folder opened is a new listing
// shown, on which the rest of a double press, and every press and key read
// before its picture, act on nothing.
int open_row(ChooserState &s, int row) {
    const int opened = chooser_open(&s, row);
    if (opened == 0) launcher_shown_changed();
    return opened;
}

int chooser_loop(const char *title, const char *start, char *out, size_t size, int files) {
    SDL_Renderer *renderer = g_launcher_renderer;
    SDL_Texture *texture = g_launcher_texture;
    uint32_t *canvas = g_launcher_canvas;
    if (!renderer || !texture || !canvas) return -1;
    // The launcher's last frame stays underneath the chooser.
    static uint32_t backdrop[LAUNCHER_W * LAUNCHER_H];
    std::memcpy(backdrop, canvas, sizeof backdrop);
    ChooserState &s = g_chooser;
    s.files = files;
    char unread[sizeof s.dir];
    if (chooser_list_first(&s, start, unread, sizeof unread) != 0) return unread_folder(unread, errno, out, size);
    // The chooser's first picture is a change of what the window shows.
    launcher_shown_changed();
    // Where the pointer is comes from the display until the chooser's first
    // motion: it may have moved, or the window under it, while the launcher
    // was not looking.
    LauncherPointer pointer = {-1, -1, 1};
    // The row the first press of the current run of presses landed on: the
    // run's later presses open a row only where it began.
    int run_row = -1;
    for (;;) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            const int acts = launcher_event_acts(&pointer, &ev);
            switch (ev.type) {
                case SDL_QUIT:
                    SDL_PushEvent(&ev);  // the launcher ends too
                    return -1;
                case SDL_DROPFILE: {
                    // A folder dropped on the window is the choice, as a drop
                    // on the launcher is.
                    const int result = deliver(ev.drop.file, out, size);
                    SDL_free(ev.drop.file);
                    return result;
                }
                case SDL_DROPTEXT:
                    SDL_free(ev.drop.file);
                    break;
                case SDL_MOUSEWHEEL:
                    if (acts) chooser_move(&s, ev.wheel.y > 0 ? -3 : 3);
                    break;
                case SDL_MOUSEBUTTONDOWN: {
                    int x, y;
                    if (!acts || ev.button.button != SDL_BUTTON_LEFT ||
                        !launcher_press_place(&pointer, renderer, &ev.button, &x, &y))
                        break;
                    if (ev.button.clicks <= 1) run_row = -1;
                    if (inside(kCancel, x, y)) return -1;
                    if (inside(kTake, x, y)) {
                        if (!files) return deliver(s.dir, out, size);
                        if (s.count > 0 && !s.is_dir[s.sel]) return chosen_entry(s, out, size);
                        break;
                    }
                    int row = row_at(s, x, y);
                    if (ev.button.clicks <= 1) run_row = row;
                    if (row < 0) break;
                    if (row == s.sel || (ev.button.clicks >= 2 && row == run_row)) {
                        if (open_row(s, row) == 1 && files) return chosen_entry(s, out, size);
                    } else {
                        s.sel = row;
                    }
                    break;
                }
                case SDL_KEYDOWN:
                    if (!acts || !chooser_key_acts(ev.key.keysym.sym, ev.key.repeat)) break;
                    switch (ev.key.keysym.sym) {
                        case SDLK_ESCAPE: return -1;
                        case SDLK_UP: chooser_move(&s, -1); break;
                        case SDLK_DOWN: chooser_move(&s, 1); break;
                        case SDLK_PAGEUP: chooser_move(&s, -CHOOSER_ROWS); break;
                        case SDLK_PAGEDOWN: chooser_move(&s, CHOOSER_ROWS); break;
                        case SDLK_HOME: chooser_move(&s, -s.count); break;
                        case SDLK_END: chooser_move(&s, s.count); break;
                        case SDLK_BACKSPACE:
                            if (s.count > 0 && std::strcmp(s.names[0], "..") == 0) open_row(s, 0);
                            break;
                        case SDLK_RETURN:
                        case SDLK_KP_ENTER:
                            if (s.count > 0 && open_row(s, s.sel) == 1 && files)
                                return chosen_entry(s, out, size);
                            break;
                        case SDLK_SPACE:
                            if (!files) return deliver(s.dir, out, size);
                            break;
                        default: break;
                    }
                    break;
                default: break;
            }
        }
        platform_keys_refresh();
        int mx, my;
        launcher_pointer_place(&pointer, renderer, &mx, &my);
        std::memcpy(canvas, backdrop, sizeof backdrop);
        chooser_draw(canvas, &s, title, mx, my);
        launcher_present(renderer, texture, canvas);
        SDL_Delay(16);
    }
}

// The listing is released whichever way the chooser ends.
int run_chooser(const char *title, const char *start, char *out, size_t size, int files) {
    const int result = chooser_loop(title, start, out, size, files);
    const int cause = errno;  // an unread folder's cause, for the caller
    chooser_free(&g_chooser);
    errno = cause;
    return result;
}

}  // namespace

int native_dialog_browse_folder(const char *title, const char *start, char *out, size_t size) {
    return run_chooser(title, start, out, size, 0);
}
int native_dialog_browse_file(const char *title, const char *start, char *out, size_t size) {
    return run_chooser(title, start, out, size, 1);
}

#endif
