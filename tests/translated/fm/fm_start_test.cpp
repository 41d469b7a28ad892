// The FM driver's chip detection, chip reset and start on the real port
// layer and its emulated chip status at 388h.
#include <gtest/gtest.h>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

const Figures &F = fig("st62");
const VoiceFigures &V = vfig("st62");

// inp, recorded: reads the port its argument names through the port layer.
int g_inp;
void inp_read(CpuContext *c) {
    g_gh_fakes[g_inp].ax = port_in8(mem_rd16(c->SS, (uint16_t)(c->SP + 4)));
}
void fake_inp() { g_inp = gh_fake(V.inp.seg, V.inp.off, "inp", GH_RET_FAR, 0, -1, inp_read); }

int inp_calls(uint16_t port) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == g_inp && gh_arg(g_gh_calls[i], 0) == port) ++n;
    return n;
}

const std::vector<Write> kDetectionWrites = {{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF},
                                             {0x04, 0x21}, {0x04, 0x60}, {0x04, 0x80}};

TEST(FmDetect, TimerTestAt388hFindsTheChip) {
    CpuContext c;
    start_driver(&c, F, fake_inp);
    call(&c, F.seg, V.detect, {});
    EXPECT_EQ(c.AX, 1);
    EXPECT_EQ(chip_writes(), kDetectionWrites);
    EXPECT_EQ(g_gh_call_count, 202);
    EXPECT_EQ(inp_calls(kPort), 202);
    EXPECT_EQ(audio_opl_status(), 0x00);  // reset again at the end
}

TEST(FmDetect, StatusLeftSetIsClearedFirst) {
    CpuContext c;
    start_driver(&c, F, fake_inp);
    port_out8(kPort, 0x04);  // timer 1 and 2 flags up from an earlier test
    port_out8(kPort + 1, 0x21);
    port_out8(kPort, 0x04);
    port_out8(kPort + 1, 0x42);
    ASSERT_NE(audio_opl_status() & 0xE0, 0);
    call(&c, F.seg, V.detect, {});
    EXPECT_EQ(c.AX, 1);
    call(&c, F.seg, V.detect, {});
    EXPECT_EQ(c.AX, 1);
}

TEST(FmDetect, PortWithoutChipGivesZeroAfterEveryAccess) {
    CpuContext c;
    start_driver(&c, F, fake_inp);
    mem_wr16(ds(), F.port, 0x220);
    c.AX = 0x5555;
    call(&c, F.seg, V.detect, {});
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(inp_calls(0x220), 202);
    ASSERT_EQ(g_gh_port_count, 12);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g_gh_ports[2 * i].port, 0x220);
        EXPECT_EQ(g_gh_ports[2 * i].value, kDetectionWrites[i].reg);
        EXPECT_EQ(g_gh_ports[2 * i + 1].port, 0x221);
        EXPECT_EQ(g_gh_ports[2 * i + 1].value, kDetectionWrites[i].value);
    }
}

// inp, scripted: the status readings of one detection, the first before
// the timer starts, then the 200 of the wait, then the second.
uint8_t g_first_reading, g_second_reading;
int g_readings;
void inp_scripted(CpuContext *) {
    const int n = g_readings++;
    g_gh_fakes[g_inp].ax = n == 0 ? g_first_reading : n == 201 ? g_second_reading : 0xFF;
}
void fake_scripted_inp() { g_inp = gh_fake(V.inp.seg, V.inp.off, "inp", GH_RET_FAR, 0, -1, inp_scripted); }

// The chip is found only where the first reading has none of the three
// flags (IRQ, timer 1, timer 2: E0h) and the second has exactly IRQ and
// timer 1 of them; the bits below them count for nothing, and neither do the
// wait's readings.
TEST(FmDetect, FindsTheChipOnlyByBothReadings) {
    const struct {
        uint8_t first, second;
        uint16_t found;
    } readings[] = {
        {0x00, 0xC0, 1}, {0x1F, 0xDF, 1},  // the bits below E0h
        {0x20, 0xC0, 0}, {0x40, 0xC0, 0}, {0x80, 0xC0, 0}, {0xC0, 0xC0, 0},  // a flag up before the timer ran
        {0x00, 0xE0, 0}, {0x00, 0x80, 0}, {0x00, 0x40, 0}, {0x00, 0x00, 0}, {0x00, 0x60, 0},
    };
    for (const auto &r : readings) {
        SCOPED_TRACE(testing::Message() << std::hex << "readings " << (int)r.first << "h, " << (int)r.second << "h");
        CpuContext c;
        start_driver(&c, F, fake_scripted_inp);
        g_first_reading = r.first;
        g_second_reading = r.second;
        g_readings = 0;
        c.AX = 0x5555;
        call(&c, F.seg, V.detect, {});
        EXPECT_EQ(c.AX, r.found);
        EXPECT_EQ(g_readings, 202);
        EXPECT_EQ(chip_writes(), kDetectionWrites);
    }
}

// ---- reset and start -------------------------------------------------------------

constexpr int kSlotWrites = 9 * 8 + 9 * 7;                  // first operators write C0h too
constexpr int kResetWrites = 246 + kSlotWrites + 1 + 2 + 19;  // + BDh, BDh and 08h, wave selects

void fill_voice_tables_with_junk() {
    for (int v = 0; v < 12; ++v) {
        far_wr16((uint16_t)(F.bend + 2 * v), 0x1234);
        ds_wr8((uint16_t)(V.keyon + v), 0x55);
        ds_wr8((uint16_t)(F.voice_note + v), 0x66);
        ds_wr8((uint16_t)(F.volumes + v), 0x11);
    }
}

void expect_reset_state() {
    for (int v = 0; v < 9; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(far_rd16((uint16_t)(F.bend + 2 * v)), 0x2000);
        EXPECT_EQ(ds_rd8((uint16_t)(F.voice_note + v)), 0);
    }
    for (int v = 0; v < 11; ++v) EXPECT_EQ(ds_rd8((uint16_t)(F.volumes + v)), 0x7F) << v;
    EXPECT_EQ(ds_rd8(F.rhythm), 0);
    EXPECT_EQ(mem_rd16(ds(), F.voice_count), 9);
    EXPECT_EQ(mem_rd16(ds(), F.bend_range), 1);
    EXPECT_EQ(mem_rd16(ds(), F.wave_select), 0x20);
}

TEST(FmReset, ClearsTheChipAndSetsTheVoiceDefaultsAndModes) {
    CpuContext c;
    start_driver(&c, F);
    fill_voice_tables_with_junk();
    ds_wr8(F.rhythm, 1);
    mem_wr16(ds(), F.voice_count, 11);
    call(&c, F.seg, V.reset, {});
    const std::vector<Write> w = chip_writes();
    ASSERT_EQ(w.size(), (size_t)kResetWrites);
    for (int r = 1; r <= 0xF5; ++r) EXPECT_EQ(w[r - 1], (Write{(uint16_t)r, 0})) << r;
    EXPECT_EQ(w[245], (Write{0x04, 0x06}));
    // The rhythm switch's slot reset, then its BDh; the global setter's BDh and
    // 08h; the wave-select switch.
    EXPECT_EQ(w[246], (Write{0xBD, 0x00}));
    EXPECT_EQ(w[246 + kSlotWrites], (Write{0xBD, 0x00}));
    EXPECT_EQ(w[247 + kSlotWrites], (Write{0xBD, 0x00}));
    EXPECT_EQ(w[248 + kSlotWrites], (Write{0x08, 0x00}));
    for (int s = 0; s < 18; ++s) EXPECT_EQ(w[249 + kSlotWrites + s], (Write{(uint16_t)(0xE0 + kSlotOffset[s]), 0}));
    EXPECT_EQ(w.back(), (Write{0x01, 0x20}));
    for (int v = 0; v < 9; ++v) EXPECT_EQ(ds_rd8((uint16_t)(V.keyon + v)), 0) << v;
    EXPECT_EQ(far_rd16((uint16_t)(F.bend + 18)), 0x1234);  // no bend word for voice 9
    EXPECT_EQ(ds_rd8((uint16_t)(F.voice_note + 9)), 0x66);
    expect_reset_state();
    EXPECT_EQ(audio_opl_status(), 0xA0);  // 06h in 04h: bits 7 and 5 up, nothing reset
}

TEST(FmReset, TwoResetsMakeTheSameWrites) {
    CpuContext c;
    start_driver(&c, F);
    call(&c, F.seg, V.reset, {});
    const std::vector<Write> first = chip_writes();
    audio_opl_reset();
    fill_voice_tables_with_junk();
    call(&c, F.seg, V.reset, {});
    EXPECT_EQ(chip_writes(), first);
    expect_reset_state();
}

TEST(FmStart, StoresThePortDetectsAndResets) {
    CpuContext c;
    start_driver(&c, F);
    mem_wr16(ds(), F.port, 0);
    call(&c, F.seg, V.start, {kPort});
    EXPECT_EQ(c.AX, 1);
    EXPECT_EQ(ds_rd8(F.port), 0x88);
    EXPECT_EQ(ds_rd8((uint16_t)(F.port + 1)), 0x03);
    EXPECT_EQ(chip_writes().size(), (size_t)(6 + kResetWrites));
    expect_reset_state();
    // A second start repeats the detection and the reset and finds the chip again.
    audio_opl_reset();
    call(&c, F.seg, V.start, {kPort});
    EXPECT_EQ(c.AX, 1);
    EXPECT_EQ(chip_writes().size(), (size_t)(6 + kResetWrites));
}

TEST(FmStart, WithoutAChipStillResetsAtThatPort) {
    CpuContext c;
    start_driver(&c, F);
    call(&c, F.seg, V.start, {0x1220});
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(mem_rd16(ds(), F.port), 0x1220);  // the whole word
    EXPECT_EQ(g_gh_port_count, 2 * (6 + kResetWrites));
    EXPECT_TRUE(chip_writes().empty());
    expect_reset_state();
}

}  // namespace
