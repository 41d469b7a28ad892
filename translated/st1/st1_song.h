// Whether the first stage's song loader left a song the music player can
// play: read and unscrambled with the key the file itself confirms. The
// stage's main loop starts the song only then; otherwise the stage plays
// on without music.
#pragma once

bool st1_song_ready();
