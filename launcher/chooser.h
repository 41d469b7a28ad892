// The in-window folder chooser of hosts without a system open panel: the
// sub-folders of the current folder, sorted, below a ".." entry, chosen with
// the keyboard or the mouse, drawn over the launcher's canvas with the
// launcher's drawing kit.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CHOOSER_LIMIT = 65536;  // folders (and files) listed per folder at most
constexpr int CHOOSER_NAME = 256;     // longest entry name, with its terminating zero
constexpr int CHOOSER_ROWS = 15;      // rows shown at once
constexpr int CHOOSER_LINE = 67;      // characters of the chooser's message line, with the zero
constexpr int CHOOSER_ROW_GLYPHS = 66;  // glyphs a list row shows, a folder's "/" included
constexpr int CHOOSER_ROW_BYTES = 4 * CHOOSER_ROW_GLYPHS + 1;  // the most bytes of a row's text, with the zero

// Names gathered from one folder, kept to the bound's first ones in name
// order.
struct ChooserNames {
    char **names;                     // each from malloc
    int count, cap;
    int left_out;                     // nonzero when names past the bound were dropped
};

struct ChooserState {
    char dir[1024];                   // the folder being shown, absolute unless HOME is relative
    char **names;                     // ".." first, then the folders, then the files
    unsigned char *is_dir;
    int count;
    int sel;                          // selected row
    int top;                          // first row shown
    int files;                        // list files too (the file chooser)
    int left_out;                     // the folder holds more entries than are listed
    char message[4 * CHOOSER_LINE];   // why the last open failed (UTF-8); empty after a move
};

// Adds a copy of name; past 2 x bound names the list is sorted and cut to the
// bound's first ones. A name that cannot be stored counts as left out.
void chooser_names_add(ChooserNames *l, const char *name, int bound);
// Sorts the list and keeps at most bound names, the first in name order.
void chooser_names_finish(ChooserNames *l, int bound);
void chooser_names_free(ChooserNames *l);

// Lists dir into the state (".." first unless dir is "/", then the folders
// and, for the file chooser, the files, each group sorted); 0, or -1 when the
// folder cannot be opened or a read of its listing fails (the state is left
// as it was, errno says why).
int chooser_list(ChooserState *s, const char *dir);
// Lists the folder the chooser opens at: `start` by its absolute path (a
// folder the status line named), else HOME, else the root folder. Where an
// earlier one of these cannot be listed, the message line of the one listed
// names the first that could not, and why. 0, or -1 when none can be listed:
// the message line then names the first that could not, `unread` holds it
// as it was tried (`size` bytes hold any of 1023 bytes) and errno its cause.
int chooser_list_first(ChooserState *s, const char *start, char *unread = nullptr, size_t size = 0);
// Opens the entry at index: ".." goes to the parent folder, a folder is
// listed; returns 1 when index names a file (nothing changes), 0 after a
// move, -1 when the folder cannot be read, its path does not fit or it has
// no folder above that the chooser knows (a relative HOME): the state stays
// where it was and its message line says why.
int chooser_open(ChooserState *s, int index);
// Moves the selection by delta rows, keeping it in range and in view.
void chooser_move(ChooserState *s, int delta);
// Releases the listing.
void chooser_free(ChooserState *s);
// The text of a list row: the name, and "/" after a folder's. A name too
// long for the row keeps its start and its end with "..." between, so that
// names differing only at their ends stay apart; the row is counted in
// glyphs, one for each UTF-8 character (and for each byte that is none), and
// the cuts fall only between them.
void chooser_row_label(const char *name, int is_dir, char *out, size_t size);
// The current-folder line: the folder's path, or "..." and the path's end
// when it has more glyphs than a row shows, counted as for the rows.
void chooser_dir_line(const char *dir, char *out, size_t size);

// Lines of the box that shows the highlighted entry's whole name: a name of
// at most 255 bytes and a folder's "/" take four lines of a row's glyphs.
constexpr int CHOOSER_NAME_LINES = 4;

// The highlighted entry's whole name, where its row shows it cut: the name
// and a folder's "/" in lines of CHOOSER_ROW_GLYPHS glyphs, cut only between
// characters, in a box across the list just below the highlighted row (just
// above it where the list ends too soon). It covers the rows beside the
// highlighted one while that one stays highlighted; a press on it is a press
// on the highlighted row.
struct ChooserNameBox {
    int x, y, w, h;
    int lines;  // 0: the highlighted row shows the whole name, and there is no box
    char text[CHOOSER_NAME_LINES][CHOOSER_ROW_BYTES];
};
void chooser_name_box(const ChooserState *s, ChooserNameBox *box);
// Draws the chooser over the canvas (LAUNCHER_W x LAUNCHER_H): its panel,
// title, folder line, rows, message line and buttons, the pointer at mx, my.
void chooser_draw(uint32_t *canvas, const ChooserState *state, const char *title, int mx, int my);
// Whether a key press acts in the chooser: every first press does; of the
// auto-repeats of a held key only those that move the selection do, so a held
// Return or Backspace opens one folder, not one after another.
int chooser_key_acts(int sym, int repeat);
