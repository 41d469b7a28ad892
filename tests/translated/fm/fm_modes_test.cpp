// The FM driver's global modes: the global parameter setter, the wave-select
// switch, the pitch-bend range setter and the rhythm-mode switch.
#include <gtest/gtest.h>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

const Figures &F = fig("epil");
const VoiceFigures &V = vfig("epil");

uint8_t am_depth() { return ds_rd8((uint16_t)(F.voice_count + 3)); }
uint8_t note_select() { return ds_rd8((uint16_t)(F.voice_count + 2)); }

TEST(FmGlobals, StoresTheLowBytesAndWritesBdBefore08) {
    const struct {
        uint16_t am, vib, nts;
        uint8_t rhythm, drums;
        uint8_t bd, r08;
    } cases[] = {
        {0, 0, 0, 0, 0, 0x00, 0x00},
        {0, 0, 0, 1, 0x05, 0x25, 0x00},           // rhythm mode keeps bit 5 and the drums
        {0x0100, 0xFF00, 0x0100, 0, 0, 0x00, 0x00},  // a zero low byte is off
        {2, 0xFFFF, 1, 0, 0, 0xC0, 0x40},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.am);
        CpuContext c;
        start_driver(&c, F);
        ds_wr8(F.rhythm, t.rhythm);
        ds_wr8(V.drum_bits, t.drums);
        call(&c, F.seg, V.globals, {t.am, t.vib, t.nts});
        EXPECT_EQ(am_depth(), (uint8_t)t.am);
        EXPECT_EQ(ds_rd8(F.vib_depth), (uint8_t)t.vib);
        EXPECT_EQ(note_select(), (uint8_t)t.nts);
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xBD, t.bd}, {0x08, t.r08}}));
        EXPECT_EQ(mem_rd16(c.SS, c.SP), t.am);  // the slots keep what was passed
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 4)), t.nts);
    }
}

TEST(FmWaveSelect, ClearsEveryWaveSelectThenWritesTheEnable) {
    const struct {
        uint16_t arg, word;
    } cases[] = {{0, 0x00}, {1, 0x20}, {0xFFFF, 0x20}, {0x0100, 0x20}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.arg);
        CpuContext c;
        start_driver(&c, F);
        mem_wr16(ds(), F.wave_select, 0x5A5A);
        call(&c, F.seg, V.waves, {t.arg});
        EXPECT_EQ(mem_rd16(ds(), F.wave_select), t.word);
        std::vector<Write> want;
        for (int s = 0; s < 18; ++s) want.push_back({(uint16_t)(0xE0 + kSlotOffset[s]), 0});
        want.push_back({0x01, (uint8_t)t.word});
        EXPECT_EQ(chip_writes(), want);
    }
}

TEST(FmBendRange, ClampsToOneToTwelve) {
    const struct {
        uint16_t arg, range;
    } cases[] = {{0, 1}, {1, 1}, {7, 7}, {12, 12}, {13, 12}, {255, 12}, {0x8000, 12}, {0xFFFF, 12}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.arg);
        CpuContext c;
        start_driver(&c, F);
        mem_wr16(ds(), F.bend_range, 0xFFFF);  // a narrower write would leave a byte of this
        call(&c, F.seg, V.range, {t.arg});
        EXPECT_EQ(mem_rd16(ds(), F.bend_range), t.range);
        EXPECT_EQ(c.AX, t.range);
        EXPECT_EQ(mem_rd16(c.SS, c.SP), t.range);  // the argument slot rewritten
        EXPECT_TRUE(chip_writes().empty());
    }
}

// The slot defaults as a recording fake: which slot got which row.
int g_defaults;
void fake_defaults() {
    g_defaults = gh_fake(F.seg, F.defaults, "defaults", GH_RET_FAR);
}

TEST(FmRhythmMode, ModesAsOneTable) {
    const struct {
        uint16_t mode;
        bool tuned;
        uint8_t flag;
        uint16_t voices;
        int loads;
        uint8_t bd;
    } cases[] = {
        {0, false, 0, 9, 18, 0x00},
        {1, true, 1, 11, 24, 0x20},
        {0xFF, true, 0xFF, 11, 24, 0x20},
        {0x0100, true, 0, 11, 18, 0x00},  // counted percussive, flagged melodic
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.mode);
        CpuContext c;
        start_driver(&c, F, fake_defaults);
        mem_wr16(ds(), F.bend_range, 1);
        ds_wr8(V.drum_bits, 0x1F);
        ds_wr8((uint16_t)(F.voice_count + 3), 1);  // AM depth stays in BDh
        ds_wr8((uint16_t)(F.voice_note + 8), 0x44);
        ds_wr8((uint16_t)(F.voice_note + 7), 0x44);
        far_wr16((uint16_t)(F.bend + 16), 0x1000);
        far_wr16((uint16_t)(F.bend + 14), 0x1000);
        mem_wr16(ds(), F.voice_count, 0xFFFF);  // a narrower store would leave a byte of this
        call(&c, F.seg, V.rhythm, {t.mode});

        EXPECT_EQ(ds_rd8((uint16_t)(F.voice_note + 8)), t.tuned ? 24 : 0x44);
        EXPECT_EQ(ds_rd8((uint16_t)(F.voice_note + 7)), t.tuned ? 31 : 0x44);
        EXPECT_EQ(far_rd16((uint16_t)(F.bend + 16)), t.tuned ? 0x2000 : 0x1000);
        EXPECT_EQ(far_rd16((uint16_t)(F.bend + 14)), t.tuned ? 0x2000 : 0x1000);
        EXPECT_EQ(ds_rd8(F.rhythm), t.flag);
        EXPECT_EQ(mem_rd16(ds(), F.voice_count), t.voices);
        EXPECT_EQ(ds_rd8(V.drum_bits), 0);
        EXPECT_EQ(mem_rd16(c.SS, c.SP), t.mode);

        ASSERT_EQ(g_gh_call_count, t.loads);
        for (int s = 0; s < 18; ++s) EXPECT_EQ(gh_arg(g_gh_calls[s], 0), s);
        const uint16_t drums[6] = {12, 15, 16, 14, 17, 13};
        for (int i = 18; i < t.loads; ++i) {
            EXPECT_EQ(gh_arg(g_gh_calls[i], 0), drums[i - 18]);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 1), V.slot_defaults + 14 * (i - 16));
        }

        // Voice 8 then voice 7 retuned (tom at block 1 of a halved row, snare
        // at block 2), keyed off; then BDh without a drum bit.
        const std::vector<Write> w = chip_writes();
        ASSERT_EQ(w.size(), t.tuned ? 5u : 1u);
        if (t.tuned) {
            EXPECT_EQ(w[0].reg, 0xA8);
            EXPECT_EQ(w[1].reg, 0xB8);
            EXPECT_EQ(w[1].value & 0x3C, 1 << 2);
            EXPECT_EQ(w[2].reg, 0xA7);
            EXPECT_EQ(w[3].reg, 0xB7);
            EXPECT_EQ(w[3].value & 0x3C, 2 << 2);
        }
        EXPECT_EQ(w.back(), (Write{0xBD, (uint8_t)(0x80 | t.bd)}));
    }
}

}  // namespace
