// Music packs: the song set of each sound device kept in packs/<letter> of
// the game folder, and the copy of the chosen set into the game folder, where
// the DOS programs open their songs.
#pragma once

enum { DO2_SONG_COUNT = 18 };

// The song files of every sound device, in the order in which they are copied.
extern const char *const g_do2_songs[DO2_SONG_COUNT];

struct Do2FileError;

// Copies the songs of pack PACKS[device & 3] into game_folder. 0 when copied
// or when that pack is absent (the songs in place stay in use); -1 at the
// first copy that fails, the songs copied before it staying replaced, with
// error (when not null) naming the file at fault and why; -1 too, nothing
// copied, when the look at the pack's STAGE1.DAT cannot tell whether it is
// there (a failing disk), with error naming it and the look's cause.
int do2_select_music(const char *game_folder, int device, Do2FileError *error = nullptr);
