// The PC speaker tone and speaker-off routines: the port traffic for a range
// of frequencies in both builds, what PIT channel 2 and port 61h hold after
// it, the calls into the C library with their return addresses, and silence.
#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/framework/crt_fakes.h"
#include "tests/translated/tick/tick_rows.h"

namespace {

// One call of the tone routine: the context it left, the context just before the far call, and the
// stack pointer expected on return. The port and C library logs stay in the harness globals, so a
// caller must read them before its next run.
struct ToneRun {
    CpuContext c, before;
    uint16_t sp_after;
};

// Resets the harness, then calls the tone routine of row `r` once with `freq` as its only stack
// argument. The fakes for the C library are registered with the program, so its divisions and outp
// calls land in g_crt_calls.
ToneRun run_tone(const SpeakerToneRow &r, uint16_t freq) {
    ToneRun run{};
    CpuContext &c = run.c;
    gh_reset(&c);
    crt_fakes_register(r.prog);
    gh_register(r.prog);
    c.DS = c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
    c.SP = 0xF000;
    // Each register gets its own pattern, so a register that is lost or swapped with another shows
    // up in the comparison with `before`.
    c.AX = 0xAAAA;
    c.BX = 0xB0B0;
    c.CX = 0xC0C0;
    c.DX = 0xD0D0;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xBBBB;
    c.ES = 0x3333;
    // Seeds that differ from what a tone writes: a reload still at 1111h afterwards means that the
    // PIT was not programmed.
    g_io.pit_reload[2] = 0x1111;
    g_io.pit_control[2] = 0x00;
    g_io.port61 = 0x00;
    gh_push_args(&c, {freq});
    // Taken after the push, so `before` already has the argument on its stack.
    run.before = c;
    gh_far_call(&c, r.seg, r.off);
    run.sp_after = gh_sp_after_args();
    return run;
}

// The count is 1193180 / freq with freq read as signed, and the port gets the low bytes of count %
// 256 and count / 256. For 440 the count is 2711 = 0A97h, giving 97h and 0Ah.
struct ToneCase {
    uint16_t freq;
    uint8_t low, high;  // the two bytes port 42h receives
    uint16_t dx;        // high word of count / 256
};

// 18 gives 66287 = 102EFh, too large for the 16-bit divisor, so only 02EFh arrives; 19 gives 62798
// = F54Eh, which fits. From 8000h up the frequency is negative: FE48h is -440, the count -2711,
// the remainder -151 (low byte 69h) and the quotient -10 (low byte F6h, high word FFFFh).
const ToneCase kTones[] = {
    {440, 0x97, 0x0A, 0x0000},    {1, 0xDC, 0x34, 0x0000},      {18, 0xEF, 0x02, 0x0000},
    {19, 0x4E, 0xF5, 0x0000},     {20, 0x0B, 0xE9, 0x0000},     {1000, 0xA9, 0x04, 0x0000},
    {32767, 0x24, 0x00, 0x0000},  {0x8000, 0xDC, 0x00, 0x0000}, {0xFFFF, 0x24, 0xCC, 0xFFFF},
    {0xFE48, 0x69, 0xF6, 0xFFFF},
};

// Return offsets of the calls, from the entry: three divisions, four outp.
struct ToneReturns {
    uint16_t div_count, rem_low, div_high, out[4];
};
const ToneReturns kCommon = {0x2E, 0x47, 0x5C, {0x6C, 0x79, 0x88, 0x98}};
// This build has its own code layout, so some of its return offsets differ by a byte or two from
// the common ones.
const ToneReturns kPwd = {0x2D, 0x46, 0x5C, {0x6C, 0x7B, 0x8A, 0x9A}};

TEST(SpeakerTone, WritesTheModeTheDivisorAndTheGateInOrder) {
    for (const char *prog : {"epil", "pwd", "st2", "so", "st1", "vis4"}) {
        const SpeakerToneRow *r = tick_row(kSpeakerToneRows, prog);
        ASSERT_NE(r, nullptr);
        const bool pwd = r->build == TONE_PWD;
        const ToneReturns &ret = pwd ? kPwd : kCommon;
        for (const ToneCase &k : kTones) {
            SCOPED_TRACE(testing::Message() << prog << " frequency " << std::hex << k.freq);
            ToneRun run = run_tone(*r, k.freq);
            const CpuContext &c = run.c;
            ASSERT_EQ(g_gh_port_count, 4);
            // The order matters to the hardware: B6h selects channel 2, low byte then high byte,
            // square wave, so port 42h must get the low byte first. 4Fh has bits 0 and 1 of port
            // 61h set, the timer gate and the speaker data.
            const GhPortWrite want[] = {{0x43, 0xB6}, {0x42, k.low}, {0x42, k.high}, {0x61, 0x4F}};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(g_gh_ports[i].port, want[i].port) << i;
                EXPECT_EQ(g_gh_ports[i].value, want[i].value) << i;
            }
            EXPECT_EQ(g_io.pit_reload[2].load(), (uint16_t)(k.high << 8 | k.low));
            EXPECT_EQ(g_io.pit_control[2], 0xB6);
            EXPECT_EQ(g_io.port61.load(), 0x4F);
            // AX is what the last outp leaves, while DX still holds the high word of the last
            // division's quotient.
            EXPECT_EQ(c.AX, 0x004F);
            EXPECT_EQ(c.DX, k.dx);
            EXPECT_EQ(c.BX, run.before.BX);
            EXPECT_EQ(c.CX, run.before.CX);
            EXPECT_EQ(c.SI, run.before.SI);
            EXPECT_EQ(c.DI, run.before.DI);
            EXPECT_EQ(c.BP, run.before.BP);
            EXPECT_EQ(c.DS, run.before.DS);
            EXPECT_EQ(c.ES, run.before.ES);
            EXPECT_EQ(c.SP, run.sp_after);
            // The caller removes the argument, so the frequency must still lie on top of the stack
            // after the far return.
            EXPECT_EQ(mem_rd16(c.SS, c.SP), k.freq);

            // The calls: count = 1193180 / f, count % 256, count / 256, four outp.
            ASSERT_EQ(g_crt_call_count, 7);
            const int kinds[] = {CF_LDIV, CF_LREM, CF_LDIV, CF_OUTP, CF_OUTP, CF_OUTP, CF_OUTP};
            const uint16_t rets[] = {ret.div_count, ret.rem_low, ret.div_high, ret.out[0],
                                     ret.out[1],    ret.out[2],  ret.out[3]};
            for (int i = 0; i < 7; ++i) {
                const CrtFakeCall &call = g_crt_calls[i];
                EXPECT_EQ(call.kind, kinds[i]) << i;
                // A far call pushes the segment and then the offset, so the offset is the first
                // stack word. The table counts from the routine's entry, hence the added r->off.
                EXPECT_EQ(call.stack[0], r->off + rets[i]) << i;
                EXPECT_EQ(call.stack[1], rt_seg(r->seg)) << i;
                // The common build keeps the frequency in SI, the pwd build in its frame.
                EXPECT_EQ(call.regs.SI, pwd ? run.before.SI : k.freq) << i;
            }
            // Signed division truncates toward zero: 8000h is -32768 and gives -36, not -37.
            const int32_t count = 1193180 / (int16_t)k.freq;
            const CrtFakeCall &d0 = g_crt_calls[0];
            // 0012h:34DCh is 1193180, pushed as a long; the divisor is the frequency sign-extended
            // to a long, so its high word is FFFFh from 8000h up.
            EXPECT_EQ(crt_fake_arg(d0, 0), 0x34DC);
            EXPECT_EQ(crt_fake_arg(d0, 1), 0x0012);
            EXPECT_EQ(crt_fake_arg(d0, 2), k.freq);
            EXPECT_EQ(crt_fake_arg(d0, 3), (k.freq & 0x8000) ? 0xFFFF : 0x0000);
            // The remainder and the second quotient both start from the same full count, with the
            // long 256 as divisor.
            for (int i : {1, 2}) {
                const CrtFakeCall &d = g_crt_calls[i];
                EXPECT_EQ(crt_fake_arg(d, 0), (uint16_t)count) << i;
                EXPECT_EQ(crt_fake_arg(d, 1), (uint16_t)((uint32_t)count >> 16)) << i;
                EXPECT_EQ(crt_fake_arg(d, 2), 0x0100) << i;
                EXPECT_EQ(crt_fake_arg(d, 3), 0x0000) << i;
            }
            // outp gets whole words; it sends their low bytes.
            EXPECT_EQ(crt_fake_arg(g_crt_calls[4], 1), (uint16_t)(count % 256));
            // For frequency 1 the word is 1234h, of which port 42h receives only 34h.
            EXPECT_EQ(crt_fake_arg(g_crt_calls[5], 1), (uint16_t)(count / 256));
        }
    }
}

TEST(SpeakerTone, BothBuildsGiveTheSameTrafficAndResults) {
    const SpeakerToneRow *common = tick_row(kSpeakerToneRows, "pro2");
    const SpeakerToneRow *pwd = tick_row(kSpeakerToneRows, "pwd");
    for (uint16_t f : {0, 1, 37, 440, 4000, 0x7FFF, 0x8001, 0xC000}) {
        SCOPED_TRACE(f);
        ToneRun a = run_tone(*common, f);
        // The second run starts the port log afresh, so the first run's writes must be copied out
        // before it.
        GhPortWrite pa[8];
        const int na = g_gh_port_count;
        for (int i = 0; i < na && i < 8; ++i) pa[i] = g_gh_ports[i];
        ToneRun b = run_tone(*pwd, f);
        ASSERT_EQ(g_gh_port_count, na);
        for (int i = 0; i < na && i < 8; ++i) {
            EXPECT_EQ(g_gh_ports[i].port, pa[i].port);
            EXPECT_EQ(g_gh_ports[i].value, pa[i].value);
        }
        EXPECT_EQ(a.c.AX, b.c.AX);
        EXPECT_EQ(a.c.DX, b.c.DX);
    }
}

// Frequency 0: the speaker-off routine, one write of 4Ch, the PIT untouched.
TEST(SpeakerTone, FrequencyZeroSwitchesTheSpeakerOff) {
    for (const char *prog : {"jex2b", "pwd", "start"}) {
        SCOPED_TRACE(prog);
        const SpeakerToneRow *r = tick_row(kSpeakerToneRows, prog);
        ToneRun run = run_tone(*r, 0);
        ASSERT_EQ(g_gh_port_count, 1);
        EXPECT_EQ(g_gh_ports[0].port, 0x61);
        EXPECT_EQ(g_gh_ports[0].value, 0x4C);
        // The seed from run_tone is still there, so channel 2 was never reloaded.
        EXPECT_EQ(g_io.pit_reload[2].load(), 0x1111);
        EXPECT_EQ(g_io.pit_control[2], 0x00);
        EXPECT_EQ(run.c.AX, 0x004C);
        EXPECT_EQ(run.c.DX, run.before.DX);
        EXPECT_EQ(run.c.SI, run.before.SI);
        EXPECT_EQ(run.c.DI, run.before.DI);
        EXPECT_EQ(run.c.BP, run.before.BP);
        EXPECT_EQ(run.c.SP, run.sp_after);
        ASSERT_EQ(g_crt_call_count, 1);
        EXPECT_EQ(g_crt_calls[0].kind, CF_OUTP);
        // The only outp call comes from inside the speaker-off routine, 16h bytes past its entry,
        // and not from the tone routine.
        EXPECT_EQ(g_crt_calls[0].stack[0], r->speaker_off + 0x16);
        // The far call into the speaker-off routine, from the tone routine.
        const uint16_t from = r->off + (r->build == TONE_PWD ? 0x17 : 0x19);
        bool seen = false;
        // g_recent_count may exceed the number of slots, so the scan stops at whichever is
        // smaller. `seen` is needed because the checks inside the loop would pass unnoticed if no
        // slot matched.
        for (uint32_t i = 0; i < g_recent_count && i < (uint32_t)RT_RECENT_SLOTS; ++i) {
            const RecentCall &rc = g_recent[i];
            if (rc.segment == r->seg && rc.offset == r->speaker_off) {
                seen = true;
                EXPECT_EQ(rc.caller_seg, r->seg);
                EXPECT_EQ(rc.caller_off, from);
            }
        }
        EXPECT_TRUE(seen);
    }
}

// A second tone reprograms everything; nothing is skipped.
TEST(SpeakerTone, ASecondCallWritesAllFourPortsAgain) {
    const SpeakerToneRow *r = tick_row(kSpeakerToneRows, "st42");
    ToneRun run = run_tone(*r, 440);
    // A reference, so the second call goes on from the state the first one left, with no reset
    // between them; the port log therefore grows from 4 to 8 entries.
    CpuContext &c = run.c;
    gh_push_args(&c, {440});
    gh_far_call(&c, r->seg, r->off);
    ASSERT_EQ(g_gh_port_count, 8);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_gh_ports[4 + i].port, g_gh_ports[i].port);
        EXPECT_EQ(g_gh_ports[4 + i].value, g_gh_ports[i].value);
    }
}

TEST(SpeakerOff, WritesFourCToPortSixtyOneAndNothingElse) {
    for (const SpeakerOffRow &r : kSpeakerOffRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        gh_reset(&c);
        crt_fakes_register(r.prog);
        gh_register(r.prog);
        c.DS = c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
        c.SP = 0xF000;
        c.BX = 0xB0B0;
        c.CX = 0xC0C0;
        c.DX = 0xD0D0;
        c.SI = 0x5151;
        c.DI = 0xD1D1;
        c.BP = 0xBBBB;
        c.ES = 0x3333;
        // The speaker starts switched on (4Fh) with a divisor loaded, so the test can tell a real
        // change of port 61h from an untouched PIT.
        g_io.pit_reload[2] = 0x2222;
        g_io.port61 = 0x4F;
        const CpuContext before = c;
        gh_far_call(&c, r.seg, r.off);
        // The second call finds the speaker already off and must still write 4Ch.
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_gh_port_count, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(g_gh_ports[i].port, 0x61);
            EXPECT_EQ(g_gh_ports[i].value, 0x4C);
        }
        EXPECT_EQ(g_io.port61.load(), 0x4C);
        EXPECT_EQ(g_io.pit_reload[2].load(), 0x2222);
        EXPECT_EQ(c.AX, 0x004C);
        // AX is left out because it carries the result. SP must match exactly, since this routine
        // takes no argument.
        for (uint16_t CpuContext::*reg : {&CpuContext::BX, &CpuContext::CX, &CpuContext::DX, &CpuContext::SI,
                                          &CpuContext::DI, &CpuContext::BP, &CpuContext::DS, &CpuContext::ES,
                                          &CpuContext::SS, &CpuContext::SP})
            EXPECT_EQ(c.*reg, before.*reg);
        ASSERT_EQ(g_crt_call_count, 2);
        const CrtFakeCall &call = g_crt_calls[0];
        EXPECT_EQ(call.stack[0], r.off + 0x16);
        EXPECT_EQ(call.stack[1], rt_seg(r.seg));
        EXPECT_EQ(crt_fake_arg(call, 0), 0x0061);
        EXPECT_EQ(crt_fake_arg(call, 1), 0x004C);
        // The stack on entry to outp: 4 bytes for the far return to the test, 6 that the routine
        // itself keeps there, 4 for outp's two argument words and 4 for its far return address.
        // From F000h that is 18 bytes down, EFEEh.
        EXPECT_EQ(call.regs.SP, (uint16_t)(before.SP - 4 - 6 - 4 - 4));
    }
}

}  // namespace
