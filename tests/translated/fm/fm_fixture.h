// Fixture of the FM driver tests: a program's driver registered on the guest
// harness, the port word set to 388h, the per-slot tables of an OPL2 melodic
// layout written at the program's DGROUP offsets, and the chip writes read
// back from the OPL write ring that the real port layer feeds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/opl_path.h"
#include "machine/ports.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/fm/fm_tables.h"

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

}  // namespace fmt
