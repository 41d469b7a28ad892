// Listings of host folders. Every folder the port or its launcher lists (the
// DOS layer's case-blind name look-up, the start-up's look at the game
// folder, the launcher's looks beside the data folder, the import's copies
// and the folder chooser) is listed here, so that a listing that failed is
// never taken for a folder that holds nothing, nor one cut short by a read
// that failed for a whole one.
#pragma once

#include <dirent.h>

// Opens a listing of the folder at path (a link to a folder is followed).
// Null with errno set (never 0) when it cannot be opened: a folder that is
// not there, no folder, or one that may not be listed (mode 0300) alike.
DIR *platform_folder_open(const char *path);

// The next entry of the listing, or null: at its end with *error 0, or where
// the read failed with *error the cause (never 0). Host entries "." and ".."
// are given as the host gives them.
struct dirent *platform_folder_next(DIR *dir, int *error);

// Ends a listing (null does nothing).
void platform_folder_close(DIR *dir);

// Test seams: every open and every read of a listing goes through these,
// opendir(3) and readdir(3) unless a test puts its own in. A read that
// gives null with errno 0 is the listing's end.
extern DIR *(*g_platform_folder_open)(const char *path);
extern struct dirent *(*g_platform_folder_next)(DIR *dir);
