// The copy of the earlier data folder into the staged folder as the
// import's files share it (launcher/import.cpp, launcher/carry.cpp): the
// size of what it writes, the copy, and the bits, group and lists of the
// user's files and folders that it carries and gives back; and what the
// copy says through the import's lines. Nothing here is for code outside
// the import, which goes through launcher/import.h.
#pragma once

#include "launcher/datadir.h"
#include "machine/platform_text.h"

namespace do2_carry {

// A path or a name from outside the import (the source's, the data
// folder's, an entry's) as a line quotes it: spelled by its bytes, so that
// no control byte of it reaches the terminal raw.
struct Shown {
    char text[4 * DO2_PATH_SIZE + 1];
};
inline const char *shown(const char *path, Shown *out) { return platform_spelled(path, out->text, sizeof out->text); }

// ---- launcher/import.cpp: the import's lines ----

// The name a status line shows for a file: its path below folder, else its
// last component.
const char *short_name(const char *path, const char *folder);
// Notes a file the import passed over, for the success line: the first
// one noted is the one it names, after the words before, and its check
// where `error` (0: none), the cause's number at path, tells a damaged file
// system's (do2_error_damaged).
void note_passed(const char *before, const char *name, const char *cause, int error = 0, const char *path = nullptr);
// The same, with "Imported, but skipped " before the name.
void note_skip(const char *name, const char *cause, int error = 0, const char *path = nullptr);

// ---- launcher/carry.cpp: the copy and its give-back ----

// What the copy of a folder's tree writes: the bytes of its regular files
// and its entries (those files and the folders below it).
struct TreeSize {
    long long bytes, entries;
};

// What copy_tree of path writes, added to *size: 0, or -1 with error.
int tree_size(const char *path, TreeSize *size, Do2FileError *error);
// The bookkeeping of the carried bits begins for the staged folder root,
// whose side files from now are made with the bits noted for their path;
// carried_end frees it and what it held.
void carried_start(const char *root);
void carried_end();
// A noted file taken out at path, its note moved to `to` where given: 0, or
// -1 when no room was left.
int carried_dropped(const char *path, const char *to);
// Gives the noted bits back where no write gave them: 0, or -1 with error.
int carried_give_back(Do2FileError *error);
// Says each carried entry whose bits could not be given back, named by its
// place (named) in the data folder that the staged folder took.
void carried_say_unkept(const char *staged, const char *named);
// Notes the staged folder's own bits, those of the data folder (real) it
// takes the place of: 0, or -1 with error.
int carried_note_folder(const char *real, const char *staged, Do2FileError *error);
// Copies the folders and regular files below from into to, noting their
// bits; top is the folder copied. 0, or -1 with error.
int copy_tree(const char *from, const char *to, Do2FileError *error, const char *top);

}  // namespace do2_carry
