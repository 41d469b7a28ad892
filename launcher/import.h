// Game import: turns the user's DOS game (the installer set "1.ZZZ" and its
// siblings, or an installed folder) into the data folder the runner plays
// from: every game file under its upper-case name, the 27 programs unpacked
// into "unpacked", the song sets under "packs" and one device's songs in the
// folder itself.
#pragma once

#include <cstddef>

// Imports source into the data folder. On success game_dir (512 bytes)
// receives the data-folder path; on failure it is left as it was. message
// receives a one-line text for the status line in every case.
//
// The work is done in a staging folder beside the data folder that starts as
// a copy of it; the data folder is replaced only when every step succeeded,
// so a failed import leaves an earlier installation exactly as it was.
int do2_import(const char *source, char *game_dir, char *message, size_t message_size);
// Whether the last do2_import was refused because another import, or a
// start mending the data folder, held it: 1 or 0. It is what the refusal
// met, not a look afresh, which may find the other one ended meanwhile.
int do2_import_refused_for_another();
// Whether the last do2_import went through with a message that says what of
// it failed (what it left that could not be removed, a flush, a file passed
// over, a lock it could not have) rather than that the game is ready: 1 or
// 0 (0 too for an import that did not go through).
int do2_import_warned();

// Unpacks every program of the program table from data_folder/NAME.EXE into
// data_folder/unpacked/NAME.EXE. 0, or -1 with a message.
int unpack_programs(const char *data_folder, char *message, size_t message_size);
