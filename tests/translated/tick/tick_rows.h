// The copy lists of the tick and speaker families as test tables: the same
// .inc rows the routines are generated from, with every value in a field.
#pragma once

#include <cstdint>
#include <cstring>

#include "translated/speaker/speaker.h"
#include "translated/tick/tick.h"

// Turns the generator's copy lists into constant arrays that tests can search by program name. For
// each list, RECOMP_COPY is defined to expand a row into a braced initializer, and the .inc file
// is then included inside the array. Initialization goes by position, so a struct's fields must
// stay in the order its macro emits them. A test picks a row with tick_row and takes the routine's
// address and data offsets from it.
struct TickHandlerRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t dgroup, tick_vars, flag_seg_word, flag_off, extra_seg_word, extra_off, far_seg_word, old_int08;
    uint16_t crt_seg, chain_intr;
    int build;
};

struct TickInstallRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_seg_word, old_int08, crt_seg, getvect, setvect, handler;
};

struct TickRemoveRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_seg_word, old_int08, crt_seg, setvect, speaker_off;
};

struct TickDelayRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t tick_count, key_seg_word, key_item, music_seg_word, music_playing, restart_seg_word, restart_off;
    uint16_t play_seg, play_off;
    int variant;
};

struct TickSineRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t table;
};

struct SpeakerToneRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, outp, ldiv, lrem, speaker_off;
    int build;
};

struct SpeakerOffRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t crt_seg, outp;
};

// Segment and offset are bare hex digits in the lists, so 0x is pasted on: 04AD becomes 0x04AD.
// The remaining arguments pass through unchanged; a row with too few of them would leave the last
// fields zero without an error.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const TickHandlerRow kTickHandlerRows[] = {
#include "translated/tick/tick_handler.inc"
};
inline const TickInstallRow kTickInstallRows[] = {
#include "translated/tick/tick_install.inc"
};
#undef RECOMP_COPY
// speaker_off is also bare hex digits here, so it needs its own paste and the arguments have to be
// named.
#define RECOMP_COPY(prog, seg, off, isr, far_seg_word, old_int08, crt_seg, setvect, speaker_off) \
    {#prog, 0x##seg, 0x##off, isr, far_seg_word, old_int08, crt_seg, setvect, 0x##speaker_off},
inline const TickRemoveRow kTickRemoveRows[] = {
#include "translated/tick/tick_remove.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const TickDelayRow kTickDelayRows[] = {
#include "translated/tick/tick_delay.inc"
};
inline const TickSineRow kTickSineRows[] = {
#include "translated/tick/tick_sine.inc"
};
#undef RECOMP_COPY
// Only speaker_off among the trailing values gets the 0x prefix; build follows it unchanged.
#define RECOMP_COPY(prog, seg, off, isr, crt_seg, outp, ldiv, lrem, speaker_off, build) \
    {#prog, 0x##seg, 0x##off, isr, crt_seg, outp, ldiv, lrem, 0x##speaker_off, build},
inline const SpeakerToneRow kSpeakerToneRows[] = {
#include "translated/speaker/speaker_tone.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
inline const SpeakerOffRow kSpeakerOffRows[] = {
#include "translated/speaker/speaker_off.inc"
};
#undef RECOMP_COPY

// The row of `prog` in a table (the first one; pro4 has two delays).
template <class Row, size_t N>
const Row *tick_row(const Row (&rows)[N], const char *prog) {
    // The result points into the table itself, so it stays valid for the whole run.
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}
