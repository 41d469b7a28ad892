// Where a track meets the end of its song: the song reader records the bytes
// it loaded (song_loaded), and a track whose next event would take a byte
// past them has come to its end. The event readers of every build ask here
// before they hand an event out, so no handler reads past the loaded bytes:
// the bytes an event takes are its status (unless in running status), its
// data by the message's class, and for the meta and system-exclusive events
// their length and that many data bytes, with whatever more the player's
// handlers read whatever the length says (the three bytes of a tempo, the
// data of an FM command). A length counts whole: one of 4 GiB less a few
// bytes runs past any song, even though the handlers' 16-bit offsets would
// carry the position round its segment to a byte before it. A song without
// a track has no event to read. A track that meets the end of the loaded
// bytes names the song's file once: its bytes end before its end-of-track
// event (a file cut short in its last track, or a track without that event).
// A last chunk whose length runs past the file is no fault by itself: the
// player reads tracks by their events, and a track whose events end within
// the file plays whole.
#include <cstdio>
#include <cstring>

#include "machine/dos_file.h"
#include "runtime/runner.h"
#include "translated/loader/loader.h"
#include "translated/music_player/music_player.h"

namespace {

// The event's bytes, counted from its first byte at seg:off, against the
// loaded bytes left there.
struct EventBytes {
    uint16_t seg, off;
    uint32_t left;
    bool has(uint32_t n) const { return n <= left; }
    // Whether the n bytes from byte `from` on are there, n as large as it comes.
    bool has_from(uint32_t from, uint32_t n) const { return from <= left && n <= left - from; }
    uint8_t at(uint32_t i) const { return mem_rd8(seg, (uint16_t)(off + i)); }
};

// The variable-length number at byte *i, which moves past it; false when it
// runs past the loaded bytes.
bool take_number(const EventBytes &e, uint32_t *i, uint32_t *value) {
    uint32_t v = 0;
    for (;;) {
        if (!e.has(*i + 1)) return false;
        const uint8_t b = e.at((*i)++);
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    *value = v;
    return true;
}

// Bytes the FM command routine reads after the identifier and the command
// word: the voice and 28 timbre bytes (command 1), one byte (2 and 3).
uint32_t fm_command_bytes(uint16_t command) {
    if (command == 1) return 29;
    return command == 2 || command == 3 ? 1 : 0;
}

}  // namespace

bool music_event_loaded(uint16_t seg, uint16_t off, uint8_t running_status) {
    const EventBytes e = {seg, off, song_bytes_left(seg, off)};
    if (e.left == SONG_ANY_BYTES) return true;
    if (!e.has(1)) return false;
    uint32_t i = 0;
    uint8_t status = running_status;
    if (e.at(0) & 0x80) status = e.at(i++);
    uint32_t length = 0;
    switch (status) {
    case 0xFF: {
        if (!e.has(i + 1)) return false;
        const uint8_t type = e.at(i++);
        if (type == 0x2F) return true;  // the end itself: only its type is read
        if (type == 0x51) return e.has(i + 4);  // one length byte, three tempo bytes
        if (!take_number(e, &i, &length) || !e.has_from(i, length)) return false;
        if (type != 0x7F) return true;
        // The identifier 00h 00h 3Fh, read up to its first difference, then
        // the command word and its data, whatever the length.
        static const uint8_t id[3] = {0x00, 0x00, 0x3F};
        for (uint32_t k = 0; k < 3; ++k) {
            if (!e.has(i + k + 1)) return false;
            if (e.at(i + k) != id[k]) return true;
        }
        if (!e.has(i + 5)) return false;
        const uint16_t command = (uint16_t)(e.at(i + 3) << 8 | e.at(i + 4));
        return e.has(i + 5 + fm_command_bytes(command));
    }
    case 0xF0:
    case 0xF7: return take_number(e, &i, &length) && e.has_from(i, length);
    default: {
        // A channel message: program change and channel pressure carry one
        // data byte, the others two; a handler reads no more than that.
        const uint8_t kind = status & 0xF0;
        return e.has(i + (kind == 0xC0 || kind == 0xD0 ? 1 : 2));
    }
    }
}

bool music_track_loaded(uint16_t seg, uint16_t off, uint8_t running_status) {
    if (music_event_loaded(seg, off, running_status)) return true;
    // A song read at a length its reader knows is named for its cut by that
    // read: the file is named once.
    if (!song_started_cut() && !music_song_named()) music_note_song("ends before the end of a track; the track ends there");
    return false;
}

namespace {

// The songs a line named in this program run, by the name their lines give.
constexpr int NAMED_SONGS = 16;
char g_named_songs[NAMED_SONGS][DOS_SAID_MAX];
int g_named_count;
uint32_t g_named_run;

void started_song_name(char *name, size_t size) {
    const char *file = song_started_name();
    if (file[0])
        dos_said_kind("song file", "song file", file, name, size);
    else
        std::snprintf(name, size, "a song");
}

bool song_named(const char *name) {
    if (g_named_run != g_program_runs + 1) return false;
    for (int i = 0; i < g_named_count; ++i)
        if (std::strcmp(g_named_songs[i], name) == 0) return true;
    return false;
}

void mark_song_named(const char *name) {
    if (g_named_run != g_program_runs + 1) {
        g_named_run = g_program_runs + 1;
        g_named_count = 0;
    }
    if (song_named(name) || g_named_count == NAMED_SONGS) return;
    std::snprintf(g_named_songs[g_named_count++], sizeof g_named_songs[0], "%s", name);
}

}  // namespace

bool music_song_named() {
    char name[DOS_SAID_MAX];
    started_song_name(name, sizeof name);
    return song_named(name);
}

void music_note_song(const char *what) {
    char name[DOS_SAID_MAX], figures[160], said[320];
    started_song_name(name, sizeof name);
    // The song's line names its file: a cut of its read that still waits is
    // this line's cause, its figures said after the fault, not a second line.
    // The line is said once whether or not it carries them.
    if (dos_take_short_read(song_started_name(), figures, sizeof figures)) {
        const char *outcome = std::strstr(what, "; ");
        const int fault = (int)(outcome ? (size_t)(outcome - what) : std::strlen(what));
        std::snprintf(said, sizeof said, "%.*s: %s%s", fault, what, figures, outcome ? outcome : "");
    } else {
        std::snprintf(said, sizeof said, "%s", what);
    }
    mark_song_named(name);
    loader_note_name_keyed(name, what, said);
}

void music_note_not_restarted(uint16_t count) {
    // A song that a line named already in this run (its header loader for a
    // song without a track, the bound for an event more than a minute away)
    // ends at once for what that line said: it is not named again.
    if (music_has_tracks(count) && !music_song_named())
        music_note_song("ends before its first event; it is not started again");
}

void music_note_trackless(uint16_t count) {
    if (count == 0) {
        music_note_song("holds no track; the song is not played");
        return;
    }
    // Each track chunk takes at least 8 bytes: 8000h of them lie past any
    // file the song readers load.
    char what[120];
    std::snprintf(what, sizeof what, "gives a track count of %04Xh, beyond the file; the song is not played",
                  (unsigned)count);
    music_note_song(what);
}

void music_note_tick_full(uint32_t bound) {
    char what[120];
    std::snprintf(what, sizeof what, "holds more than %lu events on one tick; the rest wait for the next tick",
                  (unsigned long)bound);
    music_note_song(what);
}

namespace {

uint32_t be32_at(uint16_t seg, uint16_t off, uint32_t at) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v = v << 8 | mem_rd8(seg, (uint16_t)(off + at + i));
    return v;
}

}  // namespace

bool music_division_given(uint16_t seg, uint16_t off) {
    constexpr uint16_t DIVISION = 12;
    if (song_bytes_left(seg, off) == SONG_ANY_BYTES) return true;  // a song no reader recorded is not judged
    if (mem_rd8(seg, (uint16_t)(off + DIVISION)) != 0 || mem_rd8(seg, (uint16_t)(off + DIVISION + 1)) != 0) return true;
    music_note_song("gives a division of 0 ticks a quarter note; the song is not played");
    return false;
}

bool music_chunks_fit(uint16_t seg, uint16_t off, uint32_t header, uint16_t count) {
    const uint32_t bytes = song_bytes_left(seg, off);
    if (bytes == SONG_ANY_BYTES) return true;
    const unsigned tracks = (int16_t)count > MUSIC_TRACKS ? MUSIC_TRACKS : count;
    char what[160];
    // The walk reads no tag: whatever lies where a length leads is the next
    // chunk, and only the lengths are held against the file.
    uint32_t at = (uint16_t)(header + 8);
    for (unsigned i = 0; i < tracks; ++i) {
        if (i > 0 && at == bytes) return true;  // counted past the last chunk: those tracks read as ended
        // Only the header length can lead to the file's end or past it: a
        // track's length that would is refused below.
        if (at >= bytes) {
            std::snprintf(what, sizeof what,
                          "gives a header length of %lXh that leads to no track chunk; the song is not played",
                          (unsigned long)header);
            music_note_song(what);
            return false;
        }
        if (at + 8 > bytes) {
            std::snprintf(what, sizeof what,
                          "holds track %u of %u cut short in its chunk header; the song is not played", i + 1, tracks);
            music_note_song(what);
            return false;
        }
        const uint32_t length = be32_at(seg, off, at + 4);
        // The last track may run past the file: it ends where the loaded
        // bytes end, as a song cut short does. Any other leads the walk on.
        if (i + 1 < tracks && length > bytes - at - 8) {
            std::snprintf(what, sizeof what,
                          "gives track %u of %u a length of %lXh, beyond the file; the song is not played", i + 1,
                          tracks, (unsigned long)length);
            music_note_song(what);
            return false;
        }
        at = (uint16_t)(at + length + 8);
    }
    return true;
}
