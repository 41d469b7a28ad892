// The MPU-401 module of the prologue programs: the set-up's port traffic with
// the machine's answers, the bounded waits against an interface that never
// gets ready, the acknowledge loop dropping other bytes, the data-out
// routine's byte, and every copy's registration, return offsets and poll
// points.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/far.h"
#include "tests/support/guest_harness.h"

namespace {

enum { SETUP, COMMAND, OUT, OUT2 };

struct MpuRow {
    const char *prog;
    uint16_t seg;
    uint16_t off[4];  // set-up, command, data out, second data out
    uint16_t crt, inp, outp;
};

const MpuRow kMpuRows[] = {
    {"pro1", 0x0412, {0x000E, 0x0051, 0x00E9, 0x0130}, 0x08E2, 0x09DC, 0x09EA},
    {"pro2", 0x03F9, {0x0004, 0x0047, 0x00DF, 0x0126}, 0x087B, 0x1EC0, 0x1ECE},
    {"pro3", 0x02DD, {0x0008, 0x004B, 0x00E3, 0x012A}, 0x0765, 0x1F70, 0x1F7E},
    {"pro4", 0x04EE, {0x0004, 0x0047, 0x00DF, 0x0126}, 0x0981, 0x1F6A, 0x1F78},
};

// ---- a scripted interface -----------------------------------------------------------------
//
// inp answers the status port from g_status (a function of how many status
// reads came before) and the data port from g_data in turn, FEh past its
// end; outp returns the low byte as the C library does. Both log the port,
// the value and the return address.
struct Access {
    bool write;
    uint16_t port, value, ret_off, ret_seg;
};

Access g_log[4096];
int g_n;
int g_status_reads;
uint8_t (*g_status)(int nth);
const uint16_t *g_data;
int g_data_n, g_data_i;

void note(CpuContext *c, bool write) {
    if (g_n < 4096)
        g_log[g_n] = Access{write, mem_rd16(c->SS, (uint16_t)(c->SP + 4)), mem_rd16(c->SS, (uint16_t)(c->SP + 6)),
                            mem_rd16(c->SS, c->SP), mem_rd16(c->SS, (uint16_t)(c->SP + 2))};
    ++g_n;
}

void fake_inp(CpuContext *c) {
    note(c, false);
    const uint16_t port = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    if (port == 0x331)
        c->AX = g_status(g_status_reads++);
    else
        c->AX = g_data_i < g_data_n ? g_data[g_data_i++] : 0xFE;
    c->SP = (uint16_t)(c->SP + 4);
}

void fake_outp(CpuContext *c) {
    note(c, true);
    c->AX = mem_rd16(c->SS, (uint16_t)(c->SP + 6)) & 0xFF;
    c->SP = (uint16_t)(c->SP + 4);
}

uint8_t always_busy(int) { return 0xFF; }
uint8_t always_ready(int) { return 0x00; }

void scripted(CpuContext *c, const MpuRow &r, uint8_t (*status)(int), const uint16_t *data = nullptr, int n = 0) {
    gh_reset(c);
    far_register(r.crt, r.inp, fake_inp, "inp");
    far_register(r.crt, r.outp, fake_outp, "outp");
    gh_register(r.prog);
    g_n = 0;
    g_status_reads = 0;
    g_status = status;
    g_data = data;
    g_data_n = n;
    g_data_i = 0;
}

CpuContext call(CpuContext c, const MpuRow &r, int routine, std::initializer_list<uint16_t> args) {
    gh_far_call_c(&c, r.seg, r.off[routine], args);
    return c;
}

// Status reads of the log from `from` up to the next access of another kind.
int status_run(int from) {
    int n = 0;
    while (from + n < g_n && !g_log[from + n].write && g_log[from + n].port == 0x331) ++n;
    return n;
}

// ---- the machine's answers ----------------------------------------------------------------

TEST(Mpu401, SetupWithTheMachinesAnswers) {
    for (const MpuRow &r : kMpuRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        gh_reset(&c);
        const int inp = gh_fake_shim(r.crt, r.inp, "inp");
        const int outp = gh_fake_shim(r.crt, r.outp, "outp");
        gh_register(r.prog);
        c = call(c, r, SETUP, {});
        EXPECT_EQ(c.AX, 1);
        // One read of the data port, then per command: a status read, the
        // command, a status read and the acknowledge from the data port.
        const struct {
            int fake;
            uint16_t port, value;
        } want[] = {{inp, 0x330, 0},  {inp, 0x331, 0}, {outp, 0x331, 0xFF}, {inp, 0x331, 0}, {inp, 0x330, 0},
                    {inp, 0x331, 0},  {outp, 0x331, 0x3F}, {inp, 0x331, 0}, {inp, 0x330, 0}};
        ASSERT_EQ(g_gh_call_count, 9);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, want[i].fake) << i;
            EXPECT_EQ(gh_arg(g_gh_calls[i], 0), want[i].port) << i;
            if (want[i].fake == outp) {
                EXPECT_EQ(gh_arg(g_gh_calls[i], 1), want[i].value) << i;
            }
        }
    }
}

TEST(Mpu401, DataOutSendsTheLowByteOfItsWord) {
    for (const MpuRow &r : kMpuRows)
        for (int routine : {OUT, OUT2}) {
            SCOPED_TRACE(testing::Message() << r.prog << " " << routine);
            CpuContext c;
            gh_reset(&c);
            gh_fake_shim(r.crt, r.inp, "inp");
            const int outp = gh_fake_shim(r.crt, r.outp, "outp");
            gh_register(r.prog);
            c = call(c, r, routine, {0x1290});
            EXPECT_EQ(c.AX, 0x0090) << "outp's result";
            ASSERT_EQ(g_gh_call_count, 2);
            EXPECT_EQ(g_gh_calls[1].fake, outp);
            EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x330);
            EXPECT_EQ(gh_arg(g_gh_calls[1], 1), 0x1290) << "the whole word goes to outp";
            ASSERT_EQ(g_gh_port_count, 1);
            EXPECT_EQ(g_gh_ports[0].port, 0x330);
            EXPECT_EQ(g_gh_ports[0].value, 0x90);
        }
}

// ---- an interface that never answers ---------------------------------------------------------

TEST(Mpu401, WaitsEndOnTheirBoundAndWriteAnyway) {
    const uint16_t junk[] = {0x0012};
    for (const MpuRow &r : kMpuRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        scripted(&c, r, always_busy, junk, 1);
        c = call(c, r, COMMAND, {0x77});
        EXPECT_EQ(c.AX, 0x0012) << "the last byte read";
        ASSERT_EQ(g_n, 256 + 1 + 256 + 1);
        EXPECT_EQ(status_run(0), 256);
        EXPECT_TRUE(g_log[256].write);
        EXPECT_EQ(g_log[256].port, 0x331);
        EXPECT_EQ(g_log[256].value, 0x77);
        EXPECT_EQ(status_run(257), 256);
        EXPECT_EQ(g_log[513].port, 0x330);

        scripted(&c, r, always_busy);
        c = call(c, r, OUT, {0x41});
        ASSERT_EQ(g_n, 257);
        EXPECT_EQ(status_run(0), 256);
        EXPECT_TRUE(g_log[256].write);
        EXPECT_EQ(g_log[256].port, 0x330);
        EXPECT_EQ(c.AX, 0x41);

        // The set-up: the data port once, then two bounded commands; the
        // acknowledge FEh read after the bound still counts.
        scripted(&c, r, always_busy);
        c = call(c, r, SETUP, {});
        EXPECT_EQ(c.AX, 1);
        ASSERT_EQ(g_n, 1 + 2 * 514);
        EXPECT_EQ(g_log[0].port, 0x330);
        for (int k = 0; k < 2; ++k) {
            const int at = 1 + 514 * k;
            EXPECT_EQ(status_run(at), 256);
            EXPECT_EQ(g_log[at + 256].value, k ? 0x3F : 0xFF);
            EXPECT_EQ(status_run(at + 257), 256);
            EXPECT_EQ(g_log[at + 513].port, 0x330);
        }
    }
}

// Each wait tests its own status bit: 40h (not ready) before every write,
// 80h (no byte waiting) before the acknowledge. A status with only the other
// wait's bit set ends a wait at its first read; its own bit keeps it to the
// bound.
uint8_t status_80(int) { return 0x80; }
uint8_t status_40(int) { return 0x40; }

TEST(Mpu401, EachWaitTestsItsOwnStatusBit) {
    const struct {
        const char *what;
        uint8_t (*status)(int);
        int routine;
        int before_write, after_write;  // status reads before the write, and after it before the data port
    } cases[] = {
        {"command, 80h", status_80, COMMAND, 1, 256},
        {"command, 40h", status_40, COMMAND, 256, 1},
        {"data out, 80h", status_80, OUT, 1, 0},
        {"data out, 40h", status_40, OUT, 256, 0},
    };
    for (const MpuRow &r : kMpuRows)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << ": " << k.what);
            CpuContext c;
            scripted(&c, r, k.status);
            c = call(c, r, k.routine, {0x77});
            const int after = k.routine == COMMAND ? k.after_write + 1 : 0;  // the acknowledge read
            ASSERT_EQ(g_n, k.before_write + 1 + after);
            EXPECT_EQ(status_run(0), k.before_write);
            EXPECT_TRUE(g_log[k.before_write].write);
            EXPECT_EQ(g_log[k.before_write].value, 0x77);
            if (k.routine == COMMAND) {
                EXPECT_EQ(status_run(k.before_write + 1), k.after_write);
                EXPECT_EQ(g_log[g_n - 1].port, 0x330);
                EXPECT_EQ(c.AX, 0x00FE);
            }
        }
}

TEST(Mpu401, BytesOtherThanTheAcknowledgeAreDroppedWithoutCounting) {
    // 300 stray bytes waiting, more than the bound: none advances the
    // counter, so the acknowledge behind them still ends the command.
    static uint16_t stray[301];
    for (int i = 0; i < 300; ++i) stray[i] = (uint16_t)(0x10 + i % 0xE0);
    stray[300] = 0xFE;
    const MpuRow &r = kMpuRows[2];
    CpuContext c;
    scripted(&c, r, always_ready, stray, 301);
    c = call(c, r, COMMAND, {0xFF});
    EXPECT_EQ(c.AX, 0x00FE);
    EXPECT_EQ(g_data_i, 301);
    EXPECT_EQ(g_n, 2 + 2 * 301) << "a status read before every data read";

    // A word with FEh in its low byte is no acknowledge: the compare takes
    // the whole word.
    static const uint16_t wide[] = {0x01FE, 0x00FE};
    scripted(&c, r, always_ready, wide, 2);
    c = call(c, r, COMMAND, {0xFF});
    EXPECT_EQ(c.AX, 0x00FE);
    EXPECT_EQ(g_data_i, 2);
}

// ---- every copy --------------------------------------------------------------------------------

TEST(Mpu401Copies, RegistrationReturnOffsetsAndPollPoints) {
    for (const MpuRow &r : kMpuRows) {
        SCOPED_TRACE(r.prog);
        far_reset();
        recomp_find_program(r.prog)->register_fn();
        for (int i = 0; i < 4; ++i) {
            const FarEntry *f = far_find_key(r.seg * 16u + r.off[i]);
            ASSERT_NE(f, nullptr);
            char name[32];
            std::snprintf(name, sizeof name, "f_%s_%04X_%04X", r.prog, r.seg, r.off[i]);
            EXPECT_STREQ(f->name, name);
            EXPECT_EQ(f->flags, 0u);
        }

        // The set-up: inp, then the command routine twice (a recording fake
        // stands in its place).
        CpuContext c;
        gh_reset(&c);
        far_register(r.crt, r.inp, fake_inp, "inp");
        far_register(r.crt, r.outp, fake_outp, "outp");
        const int cmd = gh_fake(r.seg, r.off[COMMAND], "command", GH_RET_FAR);
        gh_register(r.prog);
        g_n = 0;
        g_status = always_busy;
        g_data_n = 0;
        c = call(c, r, SETUP, {});
        ASSERT_EQ(g_n, 1);
        EXPECT_EQ(g_log[0].ret_off, r.off[SETUP] + 0x1A);
        EXPECT_EQ(g_log[0].ret_seg, rt_seg(r.seg));
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].fake, cmd);
        EXPECT_EQ(g_gh_calls[0].stack[0], r.off[SETUP] + 0x28);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r.seg));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0xFF);
        EXPECT_EQ(g_gh_calls[1].stack[0], r.off[SETUP] + 0x34);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x3F);

        // The command routine, busy throughout: both waits run to their
        // bound, and the outer loop test is passed once.
        scripted(&c, r, always_busy);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        c = call(c, r, COMMAND, {0xFF});
        const uint16_t o = r.off[COMMAND];
        EXPECT_EQ(g_log[0].ret_off, o + 0x15);
        EXPECT_EQ(g_log[256].ret_off, o + 0x3E);
        EXPECT_EQ(g_log[257].ret_off, o + 0x50);
        EXPECT_EQ(g_log[513].ret_off, o + 0x76);
        const uint32_t base = r.seg * 16u + o;
        int ready = 0, byte = 0, loop = 0;
        for (int i = 0; i < g_gh_poll_count; ++i) {
            ready += g_gh_polls[i].addr == base + 0x2F;
            byte += g_gh_polls[i].addr == base + 0x6A;
            loop += g_gh_polls[i].addr == base + 0x8F;
        }
        EXPECT_EQ(ready, 255);
        EXPECT_EQ(byte, 255) << "the counter is not reset between bytes";
        EXPECT_EQ(loop, 1);
        EXPECT_EQ(ready + byte + loop, g_gh_poll_count);

        for (int routine : {OUT, OUT2}) {
            scripted(&c, r, always_busy);
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            c = call(c, r, routine, {0x90});
            EXPECT_EQ(g_log[0].ret_off, r.off[routine] + 0x15);
            EXPECT_EQ(g_log[256].ret_off, r.off[routine] + 0x3E);
            EXPECT_EQ(g_gh_poll_count, 255);
            EXPECT_EQ(g_gh_polls[0].addr, r.seg * 16u + r.off[routine] + 0x2F);
        }
    }
}

TEST(Mpu401Copies, TheThirdProgramsCommandRoutine) {
    const MpuRow &r = kMpuRows[2];
    CpuContext c;
    scripted(&c, r, always_busy);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    c = call(c, r, COMMAND, {0xFF});
    EXPECT_EQ(g_log[0].ret_off, 0x0060);
    EXPECT_EQ(g_gh_polls[0].addr, 0x2E4Au);
}

}  // namespace
