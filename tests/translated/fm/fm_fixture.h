// Fixture of the FM driver tests: a program's driver registered on the guest
// harness, the port word set to 388h, the per-slot tables of an OPL2 melodic
// layout written at the program's DGROUP offsets, and the chip writes read
// back from the OPL write ring that the real port layer feeds.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/opl_path.h"
#include "machine/ports.h"
#include "tests/support/guest_harness.h"
#include "machine/crt_shim.h"
#include "runtime/far.h"
#include "tests/translated/fm/fm_voice_tables.h"

namespace fmt {

constexpr uint16_t kPort = 0x388;

// Slot s: register offset, operator role (0 first operator), voice in melodic
// mode and voice in rhythm mode (6 bass drum, 7 snare, 8 tom, 9 cymbal, 10 hi-hat).
const uint8_t kSlotOffset[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                 0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
const uint8_t kSlotOperator[18] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
const uint8_t kSlotVoice[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
const uint8_t kSlotVoiceRhythm[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9};

inline const Figures &fig(const char *name) {
    for (const Figures &f : kFigures)
        if (std::strcmp(f.name, name) == 0) return f;
    ADD_FAILURE() << "no program " << name;
    return kFigures[0];
}

inline uint16_t ds() { return rt_seg(GH_DGROUP); }
inline void ds_wr8(uint16_t off, uint8_t v) { mem_wr8(ds(), off, v); }
inline uint8_t ds_rd8(uint16_t off) { return mem_rd8(ds(), off); }

// Fresh machine with the tables in place; `fakes` runs before the program's
// registration, so the fakes it registers win.
inline void start(CpuContext *c, const Figures &f, void (*fakes)() = nullptr) {
    gh_reset(c);
    audio_opl_reset();
    if (fakes) fakes();
    gh_register(f.name);
    mem_wr16(ds(), f.port, kPort);
    for (int s = 0; s < 18; ++s) {
        ds_wr8((uint16_t)(f.slot_offsets + s), kSlotOffset[s]);
        ds_wr8((uint16_t)(f.slot_operator + s), kSlotOperator[s]);
        ds_wr8((uint16_t)(f.slot_voice + s), kSlotVoice[s]);
        ds_wr8((uint16_t)(f.slot_voice_rhythm + s), kSlotVoiceRhythm[s]);
    }
    mem_wr16(ds(), f.wave_select, 0x20);
    for (int v = 0; v < 11; ++v) ds_wr8((uint16_t)(f.volumes + v), 127);
    // The driver's state as its image holds it before the start: the voice
    // count, rhythm, AM and vibrato depth, note select, drums and bend range
    // 0, no note on, every slot row and every bend 0.
    mem_wr16(ds(), f.voice_count, 0);
    for (uint16_t at : {f.rhythm, f.vib_depth, (uint16_t)(f.voice_count + 2), (uint16_t)(f.voice_count + 3),
                        (uint16_t)(f.voice_count + 0x11)})
        ds_wr8(at, 0);
    mem_wr16(ds(), f.bend_range, 0);
    for (int v = 0; v < 11; ++v) ds_wr8((uint16_t)(f.voice_note + v), 0);
    for (int i = 0; i < 18 * 14; ++i) ds_wr8((uint16_t)(f.slot_params + i), 0);
    for (int v = 0; v < 11; ++v) mem_wr16(rt_seg(GH_FAR_SEG), (uint16_t)(f.bend + 2 * v), 0);
    c->BP = 0xB0B0;  // values a routine must give back
    c->SI = 0x5151;
    c->DI = 0xD1D1;
}

inline uint16_t row_at(const Figures &f, int slot) { return (uint16_t)(f.slot_params + 14 * slot); }

inline void set_row(const Figures &f, int slot, std::initializer_list<uint8_t> bytes) {
    uint16_t at = row_at(f, slot);
    for (uint8_t b : bytes) ds_wr8(at++, b);
}

// One chip register write as the ring holds it.
struct Write {
    uint16_t reg;
    uint8_t value;
    bool operator==(const Write &o) const { return reg == o.reg && value == o.value; }
};

inline std::ostream &operator<<(std::ostream &os, const Write &w) {
    char b[24];
    std::snprintf(b, sizeof b, "%03Xh=%02Xh", w.reg, w.value);
    return os << b;
}

// The writes queued since the last audio_opl_reset, in order (not consumed).
inline std::vector<Write> chip_writes() {
    std::vector<Write> out;
    const int32_t end = g_ring.write_index.load();
    for (int32_t i = g_ring.read_index.load(); i != end; ++i) {
        const uint32_t e = g_ring.entries[(uint32_t)i & OPL_RING_MASK];
        out.push_back(Write{(uint16_t)(e >> 8), (uint8_t)e});
    }
    return out;
}

// Calls a routine of the driver the way its callers do and checks that it
// returns with the arguments still on the stack and BP, SI and DI kept.
inline void call(CpuContext *c, uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args) {
    gh_push_args(c, args);
    const CpuContext before = *c;
    gh_far_call(c, seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->BP, before.BP);
    EXPECT_EQ(c->SI, before.SI);
    EXPECT_EQ(c->DI, before.DI);
    EXPECT_EQ(c->DS, before.DS);
    EXPECT_EQ(c->SS, before.SS);
}

// ---- the driver's other tables ----------------------------------------------------------

inline const VoiceFigures &vfig(const char *name) {
    for (const VoiceFigures &v : kVoiceFigures)
        if (std::strcmp(v.name, name) == 0) return v;
    ADD_FAILURE() << "no program " << name;
    return kVoiceFigures[0];
}

constexpr double kChipRate = 49716.0;

// Frequency tables of the standard OPL formula F = f x 2^(20 - block) / 49716:
// semitone n (driver note, MIDI note n + 12) lies in block n / 12 and row
// n mod 12, and word k of a row is F for k sixteenths above the row's
// semitone, the same in every block. Rows below kHalfRows keep bit 15
// clear and hold the word for one block lower (2F), which the routine must
// turn back into the same pitch.
constexpr int kHalfRows = 3;

inline double semitone_hz(double n) { return 440.0 * std::pow(2.0, (n + 12 - 69) / 12.0); }
inline uint16_t fnum_of(int row, int k) {
    return (uint16_t)std::lround(semitone_hz(row + k / 16.0) * std::pow(2.0, 20) / kChipRate);
}
inline uint16_t fnum_word(int row, int k) {
    return row < kHalfRows ? (uint16_t)(2 * fnum_of(row, k)) : (uint16_t)(0x8000 | fnum_of(row, k));
}

inline void write_frequency_tables(uint16_t fnum) {
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < 16; ++k) mem_wr16(ds(), (uint16_t)(fnum + 2 * (16 * r + k)), fnum_word(r, k));
    for (int n = 0; n < 96; ++n) {
        ds_wr8((uint16_t)(fnum + 0x180 + n), (uint8_t)(n / 12));
        ds_wr8((uint16_t)(fnum + 0x1E0 + n), (uint8_t)(n % 12));
    }
}

// The chip's frequency for F-number F in block b.
inline double chip_hz(int fnum, int block) { return fnum * kChipRate / std::pow(2.0, 20 - block); }

// Voice-slot tables: the OPL2 channel layout, and in rhythm mode the bass
// drum on slots 12 and 15 and the snare, tom, cymbal and hi-hat each on one.
inline uint8_t melodic_slot(int v, int i) { return (uint8_t)(v / 3 * 6 + v % 3 + 3 * i); }
const uint8_t kRhythmSlots[5][2] = {{12, 15}, {16, 0xFF}, {14, 0xFF}, {17, 0xFF}, {13, 0xFF}};
const uint8_t kDrumMasks[5] = {0x10, 0x08, 0x04, 0x02, 0x01};

// The eight default rows: first operator, second operator, then the drum
// rows for slots 12, 15, 16, 14, 17 and 13; each row distinct in its bytes.
inline uint8_t default_byte(int row, int i) { return (uint8_t)((row * 13 + i * 3 + 1) & 0x0F); }

// Fresh machine with the whole driver's tables: the slot tables of start(),
// the frequency, voice-slot, drum-mask and default tables, the far segment
// word, and the C library's inp at the program's offset.
inline void start_driver(CpuContext *c, const Figures &f, void (*fakes)() = nullptr) {
    start(c, f, fakes);
    const VoiceFigures &v = vfig(f.name);
    far_register(v.inp.seg, v.inp.off, crt_shim_lookup("inp"), "inp");
    mem_wr16(ds(), f.far_seg, rt_seg(GH_FAR_SEG));
    write_frequency_tables(v.fnum);
    for (int voice = 0; voice < 9; ++voice)
        for (int i = 0; i < 2; ++i) ds_wr8((uint16_t)(v.melodic_slots + 2 * voice + i), melodic_slot(voice, i));
    for (int voice = 0; voice < 11; ++voice)
        for (int i = 0; i < 2; ++i)
            ds_wr8((uint16_t)(v.rhythm_slots + 2 * voice + i),
                   voice < 6 ? melodic_slot(voice, i) : kRhythmSlots[voice - 6][i]);
    for (int d = 0; d < 5; ++d) ds_wr8((uint16_t)(v.drum_masks + d), kDrumMasks[d]);
    for (int voice = 0; voice < 9; ++voice) {  // no key on, the B0h images 0
        ds_wr8((uint16_t)(v.keyon + voice), 0);
        ds_wr8((uint16_t)(v.b0 + voice), 0);
    }
    for (int row = 0; row < 8; ++row)
        for (int i = 0; i < 14; ++i) ds_wr8((uint16_t)(v.slot_defaults + 14 * row + i), default_byte(row, i));
}

// The routine is registered at seg:off under its name f_<prog>_SSSS_OOOO,
// with flags 0 and the function `fn`.
inline void expect_registered(const char *prog, Far at, FarFn fn) {
    const FarEntry *e = far_find_key(at.seg * 16u + at.off);
    ASSERT_NE(e, nullptr);
    char name[32];
    std::snprintf(name, sizeof name, "f_%s_%04X_%04X", prog, at.seg, at.off);
    EXPECT_STREQ(e->name, name);
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(e->fn, fn) << name;
}

inline uint16_t far_rd16(uint16_t off) { return mem_rd16(rt_seg(GH_FAR_SEG), off); }
inline void far_wr16(uint16_t off, uint16_t v) { mem_wr16(rt_seg(GH_FAR_SEG), off, v); }

}  // namespace fmt
