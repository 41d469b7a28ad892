// A note through the FM device end to end: the song's note on and note off
// through the FM channel handler, the voice note routine and the FM
// driver's own routines, judged by the Nuked OPL3 chip that the writes reach.
#include "machine/opl_chip.h"
#include "tests/translated/fm/fm_fixture.h"
#include "tests/translated/music_player/music_device_fixture.h"

namespace {

opl3_chip g_chip;

// The last value the driver has written to register `reg` since the last
// drain, or -1; then the writes go into the chip.
int drain_last_write(uint16_t reg) {
    int v = -1;
    for (const fmt::Write &w : fmt::chip_writes())
        if (w.reg == reg) v = w.value;
    audio_opl_drain(&g_chip);
    return v;
}

TEST(MusicFmChip, NoteOnAndOffKeyTheVoice) {
    const fmt::Figures &F = fmt::fig("st2");
    const fmt::VoiceFigures &V = fmt::vfig("st2");
    const dev::FmChannelAt r = dev::fm_channel_at("st2");
    CpuContext c;
    fmt::start_driver(&c, F);
    OPL3_Reset(&g_chip, 49716);
    fmt::call(&c, F.seg, V.start, {fmt::kPort});
    audio_opl_drain(&g_chip);
    dev::put_lengths(dev::row(dev::kFmChannelFigures, "st2").lengths, 2);
    mem_wr16(dev::ds(), r.vel_word, dev::far());
    for (int v = 0; v < 11; ++v) mem_wr16(dev::far(), (uint16_t)(r.vel + 2 * v), 0);

    dev::put_event(r.pos_word, r.pos, {0x3C, 0x64, 0x00, 0x3C, 0x40});
    dev::call(&c, r.seg, r.off, {0x90});
    EXPECT_EQ(dev::data_pos(), 0x0102);
    const int on = drain_last_write(0xB0);
    ASSERT_GE(on, 0);
    EXPECT_TRUE(on & 0x20);
    EXPECT_TRUE(g_chip.channel[0].slots[1]->key);
    EXPECT_EQ(mem_rd16(dev::far(), r.vel), 100);

    // The delta time 00 lies between the two messages.
    mem_wr16(dev::far(), dev::ENTRY, 0x0104);
    dev::call(&c, r.seg, r.off, {0x80});
    const int off = drain_last_write(0xB0);
    ASSERT_GE(off, 0);
    EXPECT_FALSE(off & 0x20);
    EXPECT_FALSE(g_chip.channel[0].slots[1]->key);
    EXPECT_FALSE(g_chip.channel[0].slots[0]->key);
}

}  // namespace
