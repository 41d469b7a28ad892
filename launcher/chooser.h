// The in-window folder chooser of hosts without a system open panel: the
// sub-folders of the current folder, sorted, below a ".." entry, chosen with
// the keyboard or the mouse, drawn over the launcher's canvas with the
// launcher's drawing kit.
#pragma once

#include <cstddef>

constexpr int CHOOSER_MAX = 512;      // entries listed per folder
constexpr int CHOOSER_NAME = 256;     // bytes per entry name
constexpr int CHOOSER_ROWS = 15;      // rows shown at once

struct ChooserState {
    char dir[1024];                   // the folder being shown, absolute
    char names[CHOOSER_MAX][CHOOSER_NAME];
    unsigned char is_dir[CHOOSER_MAX];
    int count;
    int sel;                          // selected row
    int top;                          // first row shown
    int files;                        // list files too (the file chooser)
};

// Lists dir into the state (".." first unless dir is "/", then the folders
// and, for the file chooser, the files, each group sorted); 0, or -1 when the
// folder cannot be read (the state is left as it was).
int chooser_list(ChooserState *s, const char *dir);
// Opens the entry at index: ".." goes to the parent folder, a folder is
// listed; returns 1 when index names a file (nothing changes), 0 after a
// move, -1 when the folder cannot be read or its path does not fit.
int chooser_open(ChooserState *s, int index);
// Moves the selection by delta rows, keeping it in range and in view.
void chooser_move(ChooserState *s, int delta);
