// Builds Standard MIDI Files for the music player tests: a header chunk and
// track chunks made from lists of events with their delta times, with
// running status when asked for. Every number is written most significant
// byte first, delta times and lengths as variable-length numbers.
#pragma once

#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> MidiBytes;

// One event: its delta time and its bytes, status byte first (meta events
// FF type length data, system exclusive F0/F7 length data).
struct MidiEvent {
    uint32_t delta;
    MidiBytes bytes;
};

// The variable-length form of v: seven bits per byte, most significant group
// first, bit 7 set on every byte but the last.
MidiBytes midi_vlq(uint32_t v);
MidiBytes midi_be16(uint16_t v);
MidiBytes midi_be32(uint32_t v);

// Event bytes.
MidiEvent midi_note_on(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity);
MidiEvent midi_note_off(uint32_t delta, uint8_t channel, uint8_t key);
MidiEvent midi_program(uint32_t delta, uint8_t channel, uint8_t program);
MidiEvent midi_meta(uint32_t delta, uint8_t type, const MidiBytes &data);
MidiEvent midi_tempo(uint32_t delta, uint32_t us_per_quarter);
MidiEvent midi_end_of_track(uint32_t delta = 0);

// The data of a track: each event's delta time and bytes. With running
// status a channel event's status byte is left out when it repeats the
// status of the channel event before it (meta and system-exclusive events
// break the run, as the format has it).
MidiBytes midi_track_data(const std::vector<MidiEvent> &events, bool running_status = false);

// A chunk: four tag bytes, the 32-bit length and the data. `length` is
// written as given when it is not ~0u (a chunk that lies about its size).
MidiBytes midi_chunk(const char tag[4], const MidiBytes &data, uint32_t length = ~0u);
MidiBytes midi_track(const std::vector<MidiEvent> &events, bool running_status = false);

// The header chunk: MThd, length (6 for the standard header; a longer one
// up to FFFFh gets zero bytes after the division; any other length is
// written over the six standard bytes), format, track count, division.
MidiBytes midi_header(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length = 6);

// A whole file: the header with the chunk count as its track count, then the chunks.
MidiBytes midi_file(uint16_t format, uint16_t division, const std::vector<MidiBytes> &chunks);

// `b` appended to `a`.
MidiBytes midi_cat(MidiBytes a, const MidiBytes &b);
