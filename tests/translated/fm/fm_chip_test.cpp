// The FM driver judged by the Nuked OPL3 chip: after the store of both slots
// of a voice, the writes drained from the OPL write ring into a fresh chip
// leave the chip's slot and channel fields holding the rows' parameters.
#include <gtest/gtest.h>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

struct Operator {
    uint8_t ksl, mult, fb, ar, sl, sus, dr, rr, tl, trem, vib, ksr, conn, wave;
};

void store_slot(CpuContext *c, const Figures &f, int slot, const Operator &o) {
    const uint8_t params[13] = {o.ksl, o.mult, o.fb, o.ar, o.sl, o.sus, o.dr, o.rr, o.tl, o.trem, o.vib, o.ksr, o.conn};
    const uint16_t far = rt_seg(GH_FAR_SEG);
    for (int i = 0; i < 13; ++i) mem_wr16(far, (uint16_t)(0x200 + 2 * i), params[i]);
    call(c, f.seg, f.store, {(uint16_t)slot, 0x200, far, o.wave});
}

void expect_slot(const opl3_chip &chip, const opl3_slot *s, const Operator &o) {
    EXPECT_EQ(s->reg_mult, o.mult);
    EXPECT_EQ(s->reg_ksr, o.ksr);
    EXPECT_EQ(s->reg_type, o.sus);
    EXPECT_EQ(s->reg_vib, o.vib);
    EXPECT_EQ(s->trem == &chip.tremolo, o.trem != 0);
    EXPECT_EQ(s->reg_ksl, o.ksl);
    EXPECT_EQ(s->reg_ar, o.ar);
    EXPECT_EQ(s->reg_dr, o.dr);
    EXPECT_EQ(s->reg_sl, o.sl);
    EXPECT_EQ(s->reg_rr, o.rr);
    EXPECT_EQ(s->reg_wf, o.wave);
}

TEST(FmChip, SlotStoreSetsTheChipsOperatorAndChannelFields) {
    // A modulator in frequency modulation (its level goes out unscaled) and
    // a carrier at full volume (its level unchanged), on the voices of the
    // first and the last channel.
    const Operator mod = {2, 5, 6, 0x0C, 3, 1, 4, 9, 0x12, 1, 0, 1, 1, 2};
    const Operator car = {1, 1, 0, 0x0F, 0x0A, 0, 2, 5, 0x00, 0, 1, 0, 0, 1};
    const Operator add = {0, 0x0F, 3, 0x01, 0x0E, 0, 0x0F, 1, 0x3F, 0, 0, 0, 0, 3};
    const Figures &f = fig("st62");
    CpuContext c;
    start(&c, f);
    store_slot(&c, f, 0, mod);
    store_slot(&c, f, 3, car);
    store_slot(&c, f, 14, add);
    static opl3_chip chip;
    OPL3_Reset(&chip, 49716);
    audio_opl_drain(&chip);
    {
        SCOPED_TRACE("modulator");
        expect_slot(chip, chip.channel[0].slots[0], mod);
        EXPECT_EQ(chip.channel[0].slots[0]->reg_tl, 0x12);
    }
    {
        SCOPED_TRACE("carrier");
        expect_slot(chip, chip.channel[0].slots[1], car);
        EXPECT_EQ(chip.channel[0].slots[1]->reg_tl, 0x00);
    }
    EXPECT_EQ(chip.channel[0].fb, 6);
    EXPECT_EQ(chip.channel[0].con, 0);
    {
        SCOPED_TRACE("additive modulator");
        expect_slot(chip, chip.channel[8].slots[0], add);
        EXPECT_EQ(chip.channel[8].slots[0]->reg_tl, 0x3F);
    }
    EXPECT_EQ(chip.channel[8].fb, 3);
    EXPECT_EQ(chip.channel[8].con, 1);
}

}  // namespace
