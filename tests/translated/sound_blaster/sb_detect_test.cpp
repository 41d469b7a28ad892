// The Sound Blaster layer's detection on the real port layer: the emulated
// card at 220h (echo check fails, DSP and FM checks pass, the calibration
// runs), nothing at 240h, and the whole set-up of a program (detection, then
// the probe) on the machine's own poll in a headless run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/translated/sound_blaster/sb_fixture.h"

namespace {

using namespace sbt;

void tick_each_poll(CpuContext *c, long) { irq0(c); }

struct Pair {
    uint16_t port;
    uint8_t value;
};

void expect_writes(const std::vector<PortAccess> &got, std::initializer_list<Pair> want) {
    ASSERT_EQ(got.size(), want.size());
    int i = 0;
    for (const Pair &w : want) {
        EXPECT_EQ(got[i].port, w.port) << "write " << i;
        EXPECT_EQ(got[i].value, w.value) << "write " << i;
        ++i;
    }
}

TEST(SbDetect, CardAt220GivesSixWithTheDelaysCalibrated) {
    for (const char *name : {"epil", "st1", "pro1", "tit"}) {
        SCOPED_TRACE(name);
        const SbProgram &p = program(name);
        CpuContext c;
        start(&c, p);
        g_poll_action = tick_each_poll;
        c.DS = rt_seg(0x0123);
        c.AX = 0x9999;
        c.ES = rt_seg(0x0456);
        c.SI = 0x5151;
        c.DI = 0xD1D1;
        c.BP = 0xBEBE;
        const CpuContext before = c;
        far_call(&c, p, R_DETECT);
        EXPECT_EQ(c.AX, 6);
        EXPECT_EQ(c.BX, 6);
        EXPECT_EQ(flags(c), "000010") << "ADD BX, 2";
        EXPECT_EQ(rd(p, p.delay_index), 9);
        EXPECT_EQ(rd(p, p.delay_data), 63);
        EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX DX"), "") << "DS and SP come back";
        EXPECT_EQ(c.IF, 1);
        // Echo check, DSP reset and identification.
        expect_writes(writes_to({0x226, 0x22A, 0x22C}),
                      {{0x226, 0xC6}, {0x22A, 0x00}, {0x226, 0x01}, {0x226, 0x00}, {0x22C, 0xE0}, {0x22C, 0xC6}});
        EXPECT_EQ(reads_of(0x22A), 3) << "echo, ready byte, answer 39h";
        // The FM timer test, all seven writes, reaching the FM emulation.
        expect_writes(writes_to({0x228, 0x229}), {{0x228, 0x01}, {0x229, 0x00}, {0x228, 0x04}, {0x229, 0x60},
                                                  {0x228, 0x04}, {0x229, 0x80}, {0x228, 0x02}, {0x229, 0xFF},
                                                  {0x228, 0x04}, {0x229, 0x21}, {0x228, 0x04}, {0x229, 0x60},
                                                  {0x228, 0x04}, {0x229, 0x80}});
        const uint32_t ring[] = {0x0100, 0x0460, 0x0480, 0x02FF, 0x0421, 0x0460, 0x0480};
        ASSERT_EQ(g_ring.write_index.load(), 7);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(g_ring.entries[i], ring[i]) << i;
        EXPECT_EQ(g_opl_status, 0x00);
        EXPECT_EQ(reads_of(0x228), 2) << "each status wait matched at once";
        // The calibration put mask and vector back.
        EXPECT_EQ(g_io.pic_mask, 0x00);
        EXPECT_EQ(vec_off(0x08), 0xFEA5);
        EXPECT_EQ(vec_seg(0x08), 0xF000);
    }
}

TEST(SbDetect, NothingAt240GivesZero) {
    for (const char *name : {"epil", "st1", "pro1"}) {
        SCOPED_TRACE(name);
        const SbProgram &p = program(name);
        CpuContext c;
        start(&c, p, 0x240);
        wr(p, p.delay_index, 0x0002);  // what the image holds: the FM writes wait with it
        wr(p, p.delay_data, 0x0003);
        far_call(&c, p, R_DETECT);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(c.BX, 0);
        EXPECT_EQ(c.CF, 1) << "the failed FM status wait's flags";
        EXPECT_EQ(c.ZF, 0);
        EXPECT_EQ(rd(p, p.delay_index), 0x0002) << "no calibration";
        EXPECT_EQ(rd(p, p.delay_data), 0x0003);
        EXPECT_TRUE(writes_to({0x21, 0x40, 0x43}).empty());
        expect_writes(writes_to({0x248, 0x249}),
                      {{0x248, 0x01}, {0x249, 0x00}, {0x248, 0x04}, {0x249, 0x60}, {0x248, 0x04}, {0x249, 0x80}});
        expect_writes(writes_to({0x246, 0x24A, 0x24C}), {{0x246, 0xC6}, {0x24A, 0x00}, {0x246, 0x01}, {0x246, 0x00}});
        EXPECT_EQ(reads_of(0x248), 64);
        EXPECT_EQ(g_ring.write_index.load(), 0) << "nothing reached the FM chip";
    }
}

// The DSP answers but the FM chip's timer flags do not come up: result 4,
// CF = 1, and timer 1 stays started (the last two writes are skipped).
TEST(SbDetect, DspWithoutFmTimerGivesFour) {
    const SbProgram &p = program("so");
    CpuContext c;
    start(&c, p);
    every_point();
    g_poll_action = [](CpuContext *c, long) {
        irq0(c);
        if (g_write_count > 0 && g_writes[g_write_count - 1].port == 0x229 && g_writes[g_write_count - 1].value == 0x21)
            g_opl_status = 0x00;  // the flags drop again before the status wait looks
    };
    far_call(&c, p, R_DETECT);
    EXPECT_EQ(c.AX, 4);
    EXPECT_EQ(c.BX, 4);
    EXPECT_EQ(c.CF, 1);
    EXPECT_EQ(reads_of(0x228), 1 + 64);
    expect_writes(writes_to({0x228, 0x229}), {{0x228, 0x01}, {0x229, 0x00}, {0x228, 0x04}, {0x229, 0x60},
                                              {0x228, 0x04}, {0x229, 0x80}, {0x228, 0x02}, {0x229, 0xFF},
                                              {0x228, 0x04}, {0x229, 0x21}});
}

// The card at 220h made to answer otherwise: an echo card (both bytes come
// back from base+0Ah: result 1, the DSP check skipped), one whose echo holds
// only for the first byte (the DSP check runs: 6), a DSP whose identification
// answer comes behind a byte other than 39h (no DSP, no calibration: 2), and
// each with the FM timer flags dropping before the second status wait (no 2
// added, CF = 1).
uint8_t g_answer_before;  // queued ahead of the DSP's identification answer, 0: none

void answer_otherwise(int dir, uint16_t port, uint8_t value) {
    trace_ports(dir, port, value);
    if (g_answer_before && dir == 1 && port == 0x22C && value == 0xC6) {
        g_dsp.queue[g_dsp.write_pos] = g_answer_before;
        g_dsp.write_pos = (g_dsp.write_pos + 1) % 8;
    }
}

void timer_flags_drop(CpuContext *c, long) {
    irq0(c);
    if (g_write_count > 0 && g_writes[g_write_count - 1].port == 0x229 && g_writes[g_write_count - 1].value == 0x21)
        g_opl_status = 0x00;
}

TEST(SbDetect, EchoCardsAndOtherAnswers) {
    struct Case {
        const char *what;
        std::vector<uint8_t> echo;  // the bytes base+0Ah gives first
        uint8_t answer_before;
        bool fm_drops;
        uint16_t result;
        bool dsp_check, calibrated;
    } cases[] = {
        {"echo card", {0xC6, 0x39}, 0, false, 3, false, false},
        {"echo card, no FM timer", {0xC6, 0x39}, 0, true, 1, false, false},
        {"first byte echoed only", {0xC6, 0x00}, 0, false, 6, true, true},
        {"DSP answers 38h", {}, 0x38, false, 2, true, false},
        {"DSP answers 38h, no FM timer", {}, 0x38, true, 0, true, false},
        {"DSP answers C6h", {}, 0xC6, false, 2, true, false},
    };
    for (const char *name : {"epil", "st1", "pro1"})
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << name << ": " << k.what);
            const SbProgram &p = program(name);
            CpuContext c;
            start(&c, p);
            g_io.trace = answer_otherwise;
            g_answer_before = k.answer_before;
            for (uint8_t b : k.echo) {
                g_dsp.queue[g_dsp.write_pos] = b;
                g_dsp.write_pos = (g_dsp.write_pos + 1) % 8;
            }
            wr(p, p.delay_index, 0x0002);
            wr(p, p.delay_data, 0x0003);
            every_point();
            g_poll_action = k.fm_drops ? timer_flags_drop : tick_each_poll;
            far_call(&c, p, R_DETECT);
            g_answer_before = 0;
            EXPECT_EQ(c.AX, k.result);
            EXPECT_EQ(c.BX, k.result);
            EXPECT_EQ(c.CF, k.fm_drops ? 1 : 0);
            EXPECT_EQ(writes_to({0x22C}).size(), k.dsp_check ? 2u : 0u);
            EXPECT_EQ(rd(p, p.delay_index) != 0x0002, k.calibrated);
            // The echo check's writes: the second pair only after C6h came back.
            std::vector<PortAccess> echo = writes_to({0x226, 0x22A});
            if (k.dsp_check) echo.resize(echo.size() - 2);  // the DSP reset's 01h, 00h
            if (k.echo.empty())
                expect_writes(echo, {{0x226, 0xC6}, {0x22A, 0x00}});
            else
                expect_writes(echo, {{0x226, 0xC6}, {0x22A, 0x00}, {0x226, 0x39}, {0x22A, 0x00}});
        }
}

// A program's sound set-up on the machine itself: g_sb_port = 220h, the
// detection, and since it reports the DSP, the probe; timer and card
// interrupts come from the headless run's own poll.
void real_setup(const char *name) {
    const SbProgram &p = program(name);
    CpuContext c;
    start_on_machine_poll(&c, p);
    g_io.pic_mask = 0x00;
    g_io.pit_reload[0].store(0);
    c.IF = 1;
    far_call(&c, p, R_DETECT);
    const uint16_t result = c.AX;
    const uint16_t index = rd(p, p.delay_index), data = rd(p, p.delay_data);
    const bool calib_ok = index < 64 && data == 7 * index && g_io.pic_mask == 0x00 && vec_off(0x08) == 0xFEA5 &&
                          vec_seg(0x08) == 0xF000 && g_io.pit_reload[0].load() == 0xFFFF;
    if (result & 4) far_call(&c, p, R_PROBE);
    std::exit(result == 6 && calib_ok && c.AX == 7 && rd(p, p.irq) == 7 ? 0 : 1);
}

TEST(SbDetectDeathTest, SetUpOnTheMachinesPollFindsCardAndIrq7) {
    EXPECT_EXIT(real_setup("st22"), testing::ExitedWithCode(0), "");
}

}  // namespace
