// The FM driver's voice volume, note off, voice timbre and operator slot
// reset.
#include <gtest/gtest.h>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

// Each test starts the driver in a fresh CpuContext, picks melodic or rhythm mode with set_mode,
// plants bytes in the driver's data segment, calls one routine and then compares the recorded chip
// writes with the memory and argument slots left behind. F and V supply the offsets of the
// routines and tables in the image under test. The timbre tests can put a recording fake in place
// of the slot store, so that they see the arguments it gets; the last of them lets the real store
// run and reads the slot rows instead.
const Figures &F = fig("pro3");
const VoiceFigures &V = vfig("pro3");

// The flag byte and the voice count must change together: 9 voices go with melodic mode and 11
// with rhythm mode, where voices 6 to 10 are drums. Both are poked directly because the driver's
// own mode switch would add chip writes to the ones a test compares.
void set_mode(bool rhythm) {
    ds_wr8(F.rhythm, rhythm ? 1 : 0);
    mem_wr16(ds(), F.voice_count, rhythm ? 11 : 9);
}

// ---- volume --------------------------------------------------------------------------

TEST(FmVolume, HeldTo127AndAppliedToBothSlots) {
    // The level register holds attenuation, so volume 127 gives 00h, volume 0 gives 3Fh, and 64
    // lands midway at 1Fh. The limit is unsigned: FFFFh becomes 127 and is not taken for -1.
    const struct {
        uint16_t volume;
        uint8_t stored, level;  // the second operator's level register at total level 0
    } cases[] = {{127, 127, 0x00}, {128, 127, 0x00}, {0x1000, 127, 0x00}, {0xFFFF, 127, 0x00}, {0, 0, 0x3F}, {64, 64, 0x1F}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.volume);
        CpuContext c;
        start_driver(&c, F);
        set_mode(false);
        call(&c, F.seg, V.volume, {4, t.volume});
        EXPECT_EQ(ds_rd8((uint16_t)(F.volumes + 4)), t.stored);
        // The held value is also written back into the volume argument's stack slot, one word
        // above the voice.
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), t.stored);
        // Voice 4: slots 7 and 10; the first operator adds (connection 0), so
        // both carry the volume, the slot of byte 0 first.
        const std::vector<Write> w = chip_writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0].reg, 0x40 + kSlotOffset[melodic_slot(4, 0)]);
        EXPECT_EQ(w[1], (Write{(uint16_t)(0x40 + kSlotOffset[melodic_slot(4, 1)]), t.level}));
    }
}

// The voice is compared unsigned with the count, so FFFFh is refused too. Volume 300 is over the
// limit on purpose: its slot still reads 300 afterwards, which shows that a refused voice leaves
// before the volume is held to 127.
TEST(FmVolume, VoicesOutsideTheCountChangeNothing) {
    const struct {
        bool rhythm;
        uint16_t voice;
    } cases[] = {{false, 9}, {false, 10}, {false, 0xFFFF}, {true, 11}, {true, 0xFFFF}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.voice);
        CpuContext c;
        start_driver(&c, F);
        set_mode(t.rhythm);
        call(&c, F.seg, V.volume, {t.voice, 300});
        for (int v = 0; v < 11; ++v) EXPECT_EQ(ds_rd8((uint16_t)(F.volumes + v)), 127) << v;
        EXPECT_TRUE(chip_writes().empty());
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), 300);
    }
}

TEST(FmVolume, SingleSlotDrumGetsOneWrite) {
    CpuContext c;
    start_driver(&c, F);
    set_mode(true);
    // Volume 0 sends full attenuation, 3Fh, in one write, where a melodic voice would send one for
    // each of its two slots.
    call(&c, F.seg, V.volume, {10, 0});  // the hi-hat: slot 13 alone
    EXPECT_EQ(chip_writes(), (std::vector<Write>{{(uint16_t)(0x40 + kSlotOffset[13]), 0x3F}}));
    EXPECT_EQ(c.AX, 0x00FF);
}

// ---- note off ------------------------------------------------------------------------

TEST(FmNoteOff, MelodicVoiceClearsItsKeyBit) {
    // Voice 5 is the highest melodic voice in rhythm mode; 6 and up take the drum path tested
    // below.
    const struct {
        bool rhythm;
        uint16_t voice;
    } cases[] = {{false, 0}, {false, 8}, {true, 5}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.voice);
        CpuContext c;
        start_driver(&c, F);
        set_mode(t.rhythm);
        ds_wr8((uint16_t)(V.keyon + t.voice), 0x20);
        // 31h is the key bit 20h, block 4 (10h) and the F-number's high bits 01. Note off must
        // drop only the key bit, leaving 11h, so that the note fades out at its own pitch.
        ds_wr8((uint16_t)(V.b0 + t.voice), 0x31);
        call(&c, F.seg, V.note_off, {t.voice});
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{(uint16_t)(0xB0 + t.voice), 0x11}}));
        EXPECT_EQ(ds_rd8((uint16_t)(V.b0 + t.voice)), 0x11);
        EXPECT_EQ(ds_rd8((uint16_t)(V.keyon + t.voice)), 0);
    }
}

TEST(FmNoteOff, DrumClearsItsBitAndRewritesBd) {
    for (uint16_t voice = 6; voice <= 10; ++voice) {
        SCOPED_TRACE(voice);
        CpuContext c;
        start_driver(&c, F);
        set_mode(true);
        ds_wr8(V.drum_bits, 0x1F);
        // Channels 6 to 8 get a sounding melodic state that a drum's note off must leave alone,
        // since drums are keyed through BDh. Voices 9 and 10 have no key or B0h byte, so the loop
        // ends at 8.
        for (int v = 6; v < 9; ++v) {
            ds_wr8((uint16_t)(V.keyon + v), 0x20);
            ds_wr8((uint16_t)(V.b0 + v), 0x31);
        }
        call(&c, F.seg, V.note_off, {voice});
        // Voice 6, whose note start sets bit 10h, leaves 0Fh of 1Fh, and BDh is then sent as 2Fh:
        // the rhythm bit 20h plus the drums still on.
        const uint8_t left = (uint8_t)(0x1F & ~kDrumMasks[voice - 6]);
        EXPECT_EQ(ds_rd8(V.drum_bits), left);
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xBD, (uint8_t)(0x20 | left)}}));
        for (int v = 6; v < 9; ++v) {
            EXPECT_EQ(ds_rd8((uint16_t)(V.keyon + v)), 0x20);
            EXPECT_EQ(ds_rd8((uint16_t)(V.b0 + v)), 0x31);
        }
    }
}

TEST(FmNoteOff, VoicesOutsideTheModeChangeNothing) {
    const struct {
        bool rhythm;
        uint16_t voice;
    } cases[] = {{false, 9}, {false, 10}, {true, 11}, {true, 0xFFFF}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.voice);
        CpuContext c;
        start_driver(&c, F);
        set_mode(t.rhythm);
        ds_wr8(V.drum_bits, 0x1F);
        call(&c, F.seg, V.note_off, {t.voice});
        EXPECT_TRUE(chip_writes().empty());
        // Not even a status read may happen, which is stricter than finding no completed chip
        // write.
        EXPECT_EQ(g_gh_port_count, 0);
        EXPECT_EQ(ds_rd8(V.drum_bits), 0x1F);
        EXPECT_EQ(c.AX, t.rhythm ? 1 : 0);
    }
}

// ---- timbre --------------------------------------------------------------------------

int g_store;
// Takes the place of the slot store, so the timbre tests see which slot gets which pointer without
// any row or register being written.
void fake_store() { g_store = gh_fake(F.seg, F.store, "store", GH_RET_FAR); }

struct StoreCall {
    // The store's four argument words in order: the slot, the far pointer to its 13 parameter
    // words, and the wave select.
    uint16_t slot, off, seg, wave;
};

std::vector<StoreCall> store_calls() {
    std::vector<StoreCall> out;
    for (int i = 0; i < g_gh_call_count; ++i)
        out.push_back({gh_arg(g_gh_calls[i], 0), gh_arg(g_gh_calls[i], 1), gh_arg(g_gh_calls[i], 2),
                       gh_arg(g_gh_calls[i], 3)});
    return out;
}

// A timbre is 28 words: 13 for each operator, then the two wave selects as words 26 and 27, hence
// byte offsets 52 and 54.
void write_waves(uint16_t off, uint16_t w26, uint16_t w27) {
    far_wr16((uint16_t)(off + 52), w26);
    far_wr16((uint16_t)(off + 54), w27);
}

TEST(FmTimbre, OneOrTwoSlotsOfTheModesTable) {
    const struct {
        bool rhythm;
        uint16_t voice;
        // Expected slots in call order. A melodic voice and the bass drum (voice 6) load two, the
        // other drums one, and a voice outside the mode none.
        std::vector<uint16_t> slots;
    } cases[] = {{false, 0, {0, 3}}, {false, 8, {14, 17}}, {true, 5, {8, 11}}, {true, 6, {12, 15}},
                 {true, 7, {16}},    {true, 10, {13}},     {false, 9, {}},     {true, 11, {}},
                 {false, 0xFFFF, {}}};
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << t.rhythm << " voice " << t.voice);
        CpuContext c;
        start_driver(&c, F, fake_store);
        const uint16_t far = rt_seg(GH_FAR_SEG);
        set_mode(t.rhythm);
        // The high bytes are not zero, so the test also shows that the timbre routine passes the
        // wave words on whole and leaves masking to the store.
        write_waves(0x400, 0x0102, 0x0203);
        call(&c, F.seg, V.timbre, {t.voice, 0x400, far});
        const std::vector<StoreCall> calls = store_calls();
        ASSERT_EQ(calls.size(), t.slots.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].slot, t.slots[i]);
            // The second operator's parameters start 13 words, 1Ah bytes, after the first's.
            EXPECT_EQ(calls[i].off, i ? 0x41A : 0x400);
            EXPECT_EQ(calls[i].seg, far);
            EXPECT_EQ(calls[i].wave, i ? 0x0203 : 0x0102);
        }
    }
}

TEST(FmTimbre, OffsetsWrapInTheTimbresSegment) {
    CpuContext c;
    start_driver(&c, F, fake_store);
    set_mode(false);
    const uint16_t far = rt_seg(GH_FAR_SEG);
    // From FFF0h the wave words at +34h and +36h wrap to 0024h and 0026h, and the second
    // operator's block at +1Ah wraps to 000Ah, all in the same segment.
    far_wr16(0x0024, 2);
    far_wr16(0x0026, 1);
    call(&c, F.seg, V.timbre, {1, 0xFFF0, far});
    const std::vector<StoreCall> calls = store_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].off, 0xFFF0);
    EXPECT_EQ(calls[0].wave, 2);
    EXPECT_EQ(calls[1].off, 0x000A);
    EXPECT_EQ(calls[1].wave, 1);
}

TEST(FmTimbre, ReachesTheSlotRowsThroughTheStore) {
    CpuContext c;
    start_driver(&c, F);
    set_mode(false);
    const uint16_t far = rt_seg(GH_FAR_SEG);
    // Word i is 0100h + i, so a row byte equal to i proves that the low byte was kept and the high
    // byte dropped.
    for (int i = 0; i < 26; ++i) far_wr16((uint16_t)(0x400 + 2 * i), (uint16_t)(0x100 + i));
    write_waves(0x400, 6, 7);
    call(&c, F.seg, V.timbre, {2, 0x400, far});
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(ds_rd8((uint16_t)(row_at(F, 2) + i)), i) << i;
        EXPECT_EQ(ds_rd8((uint16_t)(row_at(F, 5) + i)), 13 + i) << i;
    }
    EXPECT_EQ(ds_rd8((uint16_t)(row_at(F, 2) + 13)), 2);  // wave selects AND 3
    EXPECT_EQ(ds_rd8((uint16_t)(row_at(F, 5) + 13)), 3);
    EXPECT_EQ(mem_rd16(c.SS, c.SP), 2);
}

// ---- slot reset ------------------------------------------------------------------------

TEST(FmSlotReset, DefaultRowsAndDrumRowsWithWaveSelectZero) {
    for (bool rhythm : {false, true}) {
        SCOPED_TRACE(rhythm);
        CpuContext c;
        start_driver(&c, F);
        set_mode(rhythm);
        // A wave select of 3 in each row makes the zeros checked below evidence of a store.
        for (int s = 0; s < 18; ++s) ds_wr8((uint16_t)(row_at(F, s) + 13), 3);
        call(&c, F.seg, V.slot_reset, {});
        // Slots 12 to 17 take default rows 2 to 7 in rhythm mode; the other entries are not used.
        // Outside that range a first operator gets row 0 and a second operator row 1.
        const uint8_t drum_row[18] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 7, 5, 3, 4, 6};
        for (int s = 0; s < 18; ++s) {
            SCOPED_TRACE(s);
            const int row = rhythm && s >= 12 ? drum_row[s] : kSlotOperator[s] ? 1 : 0;
            for (int i = 0; i < 13; ++i) EXPECT_EQ(ds_rd8((uint16_t)(row_at(F, s) + i)), default_byte(row, i)) << i;
            EXPECT_EQ(ds_rd8((uint16_t)(row_at(F, s) + 13)), 0);
        }
        // Every slot load rewrites BDh among its registers: 18 or 24 loads.
        int bd = 0;
        for (const Write &w : chip_writes()) bd += w.reg == 0xBD;
        // Rhythm mode loads slots 12 to 17 a second time with their drum rows, so 18 + 6 = 24.
        EXPECT_EQ(bd, rhythm ? 24 : 18);
        if (!rhythm) {
            EXPECT_EQ(c.AX, 0);
        }
    }
}

}  // namespace
