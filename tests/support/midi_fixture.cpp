/*
 * Builds MIDI bytes from the inside out: the event builders pair a delta time with raw bytes,
 * midi_track_data joins such events, midi_chunk puts a tag and length in front, and midi_file sets
 * the header before finished chunks. Values pass by return, with no state kept between calls. No
 * step adds an end-of-track event, so the caller lists it last.
 */
#include "tests/support/midi_fixture.h"

#include <cstddef>

MidiBytes midi_vlq(uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    // The loop runs at least once, so 0 still gives one byte. 200 splits into 48h and 01h and is
    // written 81 48.
    do {
        groups[n++] = (uint8_t)(v & 0x7F);
        v >>= 7;
    } while (v);
    MidiBytes out;
    while (n--) out.push_back((uint8_t)(groups[n] | (n ? 0x80 : 0)));
    return out;
}

MidiBytes midi_be16(uint16_t v) { return {(uint8_t)(v >> 8), (uint8_t)v}; }

MidiBytes midi_be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }

MidiBytes midi_cat(MidiBytes a, const MidiBytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

MidiEvent midi_note_on(uint32_t delta, uint8_t channel, uint8_t key, uint8_t velocity) {
    return {delta, {(uint8_t)(0x90 | (channel & 0x0F)), key, velocity}};
}

MidiEvent midi_note_off(uint32_t delta, uint8_t channel, uint8_t key) {
    return {delta, {(uint8_t)(0x80 | (channel & 0x0F)), key, 0}};
}

MidiEvent midi_program(uint32_t delta, uint8_t channel, uint8_t program) {
    return {delta, {(uint8_t)(0xC0 | (channel & 0x0F)), program}};
}

MidiEvent midi_meta(uint32_t delta, uint8_t type, const MidiBytes &data) {
    MidiEvent e{delta, {0xFF, type}};
    // The length counts the data alone: a tempo of 500000 becomes FF 51 03 07 A1 20.
    e.bytes = midi_cat(midi_cat(e.bytes, midi_vlq((uint32_t)data.size())), data);
    return e;
}

MidiEvent midi_tempo(uint32_t delta, uint32_t us) {
    return midi_meta(delta, 0x51, {(uint8_t)(us >> 16), (uint8_t)(us >> 8), (uint8_t)us});
}

MidiEvent midi_end_of_track(uint32_t delta) { return midi_meta(delta, 0x2F, {}); }

MidiBytes midi_track_data(const std::vector<MidiEvent> &events, bool running_status) {
    MidiBytes out;
    uint8_t run = 0;
    for (const MidiEvent &e : events) {
        out = midi_cat(out, midi_vlq(e.delta));
        size_t from = 0;
        if (!e.bytes.empty()) {
            const uint8_t status = e.bytes[0];
            if (status >= 0xF0) {
                // Forgetting the status makes the next channel event write its own again, even
                // when it equals the one before.
                run = 0;
            } else if (status >= 0x80) {
                // After 90 3C 40, an event 90 3E 40 is written as its delta and 3E 40.
                if (running_status && status == run) from = 1;
                run = status;
            }
        }
        out.insert(out.end(), e.bytes.begin() + (long)from, e.bytes.end());
    }
    return out;
}

MidiBytes midi_chunk(const char tag[4], const MidiBytes &data, uint32_t length) {
    MidiBytes out(tag, tag + 4);
    out = midi_cat(out, midi_be32(length == ~0u ? (uint32_t)data.size() : length));
    return midi_cat(out, data);
}

MidiBytes midi_track(const std::vector<MidiEvent> &events, bool running_status) {
    return midi_chunk("MTrk", midi_track_data(events, running_status));
}

MidiBytes midi_header(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length) {
    MidiBytes data = midi_cat(midi_cat(midi_be16(format), midi_be16(tracks)), midi_be16(division));
    // A length of 10000h or more allocates nothing and is only written into the chunk.
    if (length > 6 && length < 0x10000) data.resize(length, 0);
    return midi_chunk("MThd", data, length);
}

MidiBytes midi_file(uint16_t format, uint16_t division, const std::vector<MidiBytes> &chunks) {
    MidiBytes out = midi_header(format, (uint16_t)chunks.size(), division);
    for (const MidiBytes &c : chunks) out = midi_cat(out, c);
    return out;
}
