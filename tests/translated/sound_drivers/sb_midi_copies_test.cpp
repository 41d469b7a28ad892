// The Sound Blaster MIDI driver in every program, both layouts: registration,
// the 70h rule of the prologue layout, and one run of every copy for what it
// derives from its own entry (variables, return offsets, poll addresses) and
// for the DGROUP words it reads, against the copy tables.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/translated/sound_drivers/sd_fixture.h"

namespace {

using namespace sdt;

// The key is the linear address seg * 16 + off, which different segment:offset pairs can share, so
// the name, spelt from both parts in four upper-case hex digits, is compared as well. A failed
// ASSERT leaves this helper only; the caller's loop goes on with the next entry.
void expect_registered(const char *prog, uint16_t seg, uint16_t off) {
    const FarEntry *f = far_find_key(seg * 16u + off);
    ASSERT_NE(f, nullptr) << prog << " " << std::hex << seg << ":" << off;
    char name[32];
    std::snprintf(name, sizeof name, "f_%s_%04X_%04X", prog, seg, off);
    EXPECT_STREQ(f->name, name);
    EXPECT_EQ(f->flags, 0u);
}

TEST(SbMidiCopies, EveryRoutineIsRegisteredUnderItsName) {
    ASSERT_EQ(sizeof kMidiRows / sizeof kMidiRows[0], 26u);
    for (const MidiRow &m : kMidiRows) {
        SCOPED_TRACE(m.prog);
        // Emptied for each program, so that an entry left by the one before cannot satisfy a
        // lookup.
        far_reset();
        recomp_find_program(m.prog)->register_fn();
        for (uint16_t e : m.e) expect_registered(m.prog, m.seg, e);
        expect_registered(m.prog, m.layer_seg, m.calls[0]);
        expect_registered(m.prog, m.layer_seg, m.calls[2]);
        // Function 1's free target is 2210h in the standard layout and 2280h in the prologue one.
        // The other tests put a fake there, which must not cover a routine of the program.
        EXPECT_EQ(far_find_key(m.seg * 16u + free_target(m, 1)), nullptr) << "nothing at the table's targets";
    }
    for (const MidiStartRow &s : kMidiStartRows) {
        SCOPED_TRACE(s.prog);
        far_reset();
        recomp_find_program(s.prog)->register_fn();
        expect_registered(s.prog, s.seg, s.setup);
        expect_registered(s.prog, s.seg, s.send[0]);
        expect_registered(s.prog, s.seg, s.send[1]);
        EXPECT_EQ(midi_row(s.prog).layout, PROLOGUE) << "the start-up routines come with the prologue layout";
    }
}

// The tables' figures against the layout rule: everything of the driver is
// the standard layout's + 70h in the prologue layout.
TEST(SbMidiCopies, PrologueLayoutIsTheStandardOneMoved70h) {
    // "score" is the yardstick, so its own row passes trivially; the check after the loop makes
    // sure that it is an unshifted one.
    const MidiRow &std_row = midi_row("score");
    for (const MidiRow &m : kMidiRows) {
        SCOPED_TRACE(m.prog);
        const uint16_t d = layout_shift(m);
        for (int r = 0; r < M_COUNT; ++r) EXPECT_EQ(m.e[r], std_row.e[r] + d);
        for (int v = 0; v < 4; ++v) EXPECT_EQ(m.vars[v], std_row.vars[v] + d);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(m.rets[i], std_row.rets[i] + d);
        // These offsets lie in the layer's segment, which the 70h rule does not cover, so only
        // their distance is compared.
        EXPECT_EQ(m.calls[2], m.calls[0] + 0x16) << "function 1's call follows function 0's";
    }
    EXPECT_EQ(std_row.layout, STANDARD);
}

// What a near call of the run returned to, by callee.
uint16_t ret_of_call_to(const MidiRow &m, uint16_t off, int nth = 0) {
    // The count can run past the log's capacity, hence both bounds. nth drops on matching calls
    // only, as the && chain reaches it last: with nth = 1 the first match fails and lowers it to
    // 0, and the second match is returned.
    for (int i = 0; i < sbt::g_call_count && i < sbt::LOG; ++i)
        if (sbt::g_calls[i].kind == 0 && sbt::g_calls[i].seg == m.seg && sbt::g_calls[i].off == off && nth-- == 0)
            return sbt::g_calls[i].ret;
    return 0;
}

TEST(SbMidiCopies, EveryDriverInitialisesDispatchesAndPollsWhereItsTableSays) {
    // The read that runs out of its wait reports this on standard error; the text is captured here
    // and dropped at the end.
    testing::internal::CaptureStderr();
    for (const MidiRow &m : kMidiRows) {
        SCOPED_TRACE(m.prog);
        CpuContext c;
        // midi_start takes a plain function pointer, so the lambda cannot capture; it reaches the
        // row through a static. The assignment is separate because a static's initialiser would
        // run for the first row only.
        static const MidiRow *s_m;
        s_m = &m;
        midi_start(&c, m, 0x220, 7, [] { gh_fake(s_m->seg, free_target(*s_m, 1), "table function 1", GH_RET_NEAR); });
        // Has to follow midi_start, which zeroes the driver's variables up to and including the
        // result word.
        set_var16(m, m.vars[V_RESULT], 0xBEEF);
        c.BX = 1;
        gh_far_call(&c, m.seg, m.e[M_ENTRY]);
        EXPECT_EQ(c.AX, 0);
        EXPECT_EQ(c.DX, 0xBEEF);
        EXPECT_EQ(ret_of_call_to(m, m.e[M_INIT]), m.rets[0]);
        EXPECT_EQ(ret_of_call_to(m, free_target(m, 1)), m.rets[1]);
        EXPECT_EQ(ret_of_call_to(m, m.e[M_QUERY]), m.rets[2]);
        EXPECT_EQ(ret_of_call_to(m, m.e[M_WRITE]), m.rets[3]);
        // The version query reads two bytes, so the read routine is called twice, from two places
        // with a return offset each.
        EXPECT_EQ(ret_of_call_to(m, m.e[M_READ], 0), m.rets[4]);
        EXPECT_EQ(ret_of_call_to(m, m.e[M_READ], 1), m.rets[5]);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].regs.BX, 2);
        // init flag, base port, IRQ and version lie 0, 1, 3 and 5 bytes on.
        const uint16_t flag = m.vars[V_FLAG];
        EXPECT_EQ(mem_rd8(drv_seg(m), flag), 1);
        EXPECT_EQ(var16(m, flag + 1), 0x0220);
        EXPECT_EQ(var16(m, flag + 3), 7);
        // The first byte read, 02h, goes to the lower address and the second, 03h, above it, which
        // reads back as the word 0302h.
        EXPECT_EQ(var16(m, flag + 5), 0x0302);
        EXPECT_EQ(var16(m, m.vars[V_ERROR]), 0);

        // No DSP at 240h: the write's wait, 4095 busy reads.
        midi_start(&c, m, 0x240);
        sbt::every_point();
        c.BX = 1;
        gh_far_call(&c, m.seg, m.e[M_ENTRY]);
        EXPECT_EQ(c.AX, 1);
        EXPECT_EQ(sbt::polls_at(m.polls[0]), 4095);
        EXPECT_EQ(var16(m, m.vars[V_ERROR]), 1);
        // The flag stays 0 after a time-out, so the next call would initialise again.
        EXPECT_EQ(mem_rd8(drv_seg(m), flag), 0);

        // A read with nothing waiting: the bounded wait.
        midi_start(&c, m);
        // Calling the read directly bypasses the entry, which otherwise copies the base port from
        // DGROUP, so the copy is set by hand, after midi_start has cleared it.
        set_var16(m, flag + 1, 0x0220);
        sbt::every_point();
        c.DS = drv_seg(m);
        gh_near_call(&c, m.seg, m.e[M_READ]);
        // One fewer than the 65536 status reads that the bound allows.
        EXPECT_EQ(sbt::polls_at(m.polls[1]), 65535);
        EXPECT_EQ(sbt::other_polls({m.polls[1]}).size(), 0u);
    }
    testing::internal::GetCapturedStderr();
}

TEST(SbMidiCopies, EveryLayerCallReachesItsEntry) {
    for (const MidiRow &m : kMidiRows) {
        SCOPED_TRACE(m.prog);
        static const MidiRow *s_m;
        s_m = &m;
        CpuContext c;
        // The fake is registered before the program and so wins at the entry's address: the driver
        // itself does not run, and 0ACEh is the answer to look for.
        midi_start(&c, m, 0x220, 7, [] { gh_fake(s_m->seg, s_m->e[M_ENTRY], "entry", GH_RET_FAR, 0x0ACE); });
        c.AX = 0x1234;
        c.CX = 0x3333;
        c.SI = 0x5555;
        c.DX = 0x4444;
        // Only the low bytes count: 90h goes to AL, 40h to DL and 7Fh to DH, giving AX = 1290h and
        // DX = 7F40h. The 01h in the upper halves would show if a whole word were loaded.
        gh_push_args(&c, {0x0090, 0x0140, 0x017F});
        CpuContext in = c;
        gh_far_call(&c, m.layer_seg, m.calls[0]);
        ASSERT_EQ(g_gh_call_count, 1);
        const GhCall &f0 = g_gh_calls[0];
        EXPECT_EQ(f0.regs.AX, 0x1290) << "AH as the caller left it";
        EXPECT_EQ(f0.regs.DX, 0x7F40);
        EXPECT_EQ(f0.regs.BX, 0);
        EXPECT_EQ(f0.regs.CS, drv_seg(m));
        EXPECT_EQ(f0.stack[0], m.calls[1]);
        EXPECT_EQ(f0.stack[1], rt_seg(m.layer_seg));
        EXPECT_EQ(c.AX, 0x0ACE);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(gh_regs_changed(c, in, "AX BX DX"), "");

        // A value unlike the segment argument 5678h, so that a DS left as the driver saw it would
        // show.
        c.DS = 0x2468;
        gh_push_args(&c, {0x1234, 0x5678, 0x0001});
        in = c;
        gh_far_call(&c, m.layer_seg, m.calls[2]);
        ASSERT_EQ(g_gh_call_count, 2);
        const GhCall &f1 = g_gh_calls[1];
        // The pointer's offset goes to SI and its segment to DS, with CX left holding the segment
        // too; the count 1 goes to AX and the function number 1 to BX.
        EXPECT_EQ(f1.regs.SI, 0x1234);
        EXPECT_EQ(f1.regs.DS, 0x5678);
        EXPECT_EQ(f1.regs.CX, 0x5678);
        EXPECT_EQ(f1.regs.AX, 1);
        EXPECT_EQ(f1.regs.BX, 1);
        EXPECT_EQ(f1.stack[0], m.calls[3]);
        EXPECT_EQ(f1.stack[1], rt_seg(m.layer_seg));
        EXPECT_EQ(c.AX, 0x0ACE);
        EXPECT_EQ(c.BX, 1);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(gh_regs_changed(c, in, "AX BX"), "") << "CX, SI, DS and BP come back";
    }
}

TEST(SbMidiCopies, EveryStartUpRoutineCallsWhereItsTableSays) {
    for (const MidiStartRow &s : kMidiStartRows) {
        SCOPED_TRACE(s.prog);
        const MidiRow &m = midi_row(s.prog);
        static const MidiStartRow *s_s;
        s_s = &s;
        CpuContext c;
        // The order of registration gives the fakes their numbers: 0 detection, 1 IRQ probe, 2
        // function-1 call. The differing answers 6 and 7 tell whose AX comes back.
        midi_start(&c, m, 0x1111, 7, [] {
            gh_fake(s_s->layer_seg, s_s->detect, "detection", GH_RET_FAR, 6);
            gh_fake(s_s->layer_seg, s_s->probe, "IRQ probe", GH_RET_FAR, 7);
            gh_fake(s_s->layer_seg, s_s->block, "function-1 call", GH_RET_FAR, 0x0ACE);
        });
        c.SI = 0x5555;
        c.DI = 0x6666;
        c.BP = 0x7777;
        // DS is moved away from DGROUP, where midi_start put 1111h as the port. The set-up must
        // write 0220h through this DS and leave the 1111h alone.
        c.DS = rt_seg(GH_FAR_SEG);
        CpuContext in = c;
        gh_far_call(&c, s.seg, s.setup);
        EXPECT_EQ(mem_rd16(c.DS, s.port), 0x0220) << "through the caller's DS";
        EXPECT_EQ(mem_rd16(rt_seg(m.dgroup), m.port), 0x1111);
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].fake, 0);
        EXPECT_EQ(g_gh_calls[0].stack[0], s.detect_ret);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(s.seg));
        EXPECT_EQ(g_gh_calls[1].fake, 1);
        EXPECT_EQ(g_gh_calls[1].stack[0], s.probe_ret);
        EXPECT_EQ(c.AX, 7) << "the probe's answer";
        EXPECT_EQ(gh_regs_changed(c, in, "AX"), "");

        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            // Cleared so that record 0 is this sender's call and not one of the set-up's or the
            // previous sender's.
            g_gh_call_count = 0;
            gh_push_args(&c, {0x1290});
            in = c;
            // Taken before the call, while SP still points at the argument word. That word is
            // 1290h, stored low byte first, so the address with a count of 1 covers just the 90h.
            const uint16_t arg_at = c.SP;
            gh_far_call(&c, s.seg, s.send[k]);
            ASSERT_EQ(g_gh_call_count, 1);
            const GhCall &b = g_gh_calls[0];
            EXPECT_EQ(b.fake, 2);
            EXPECT_EQ(b.stack[0], s.send_ret[k]);
            EXPECT_EQ(b.stack[1], rt_seg(s.seg));
            EXPECT_EQ(gh_arg(b, 0), arg_at) << "the far address of the sender's own argument";
            EXPECT_EQ(gh_arg(b, 1), c.SS);
            EXPECT_EQ(gh_arg(b, 2), 1);
            EXPECT_EQ(mem_rd8(c.SS, arg_at), 0x90);
            EXPECT_EQ(c.AX, 0x0ACE);
            EXPECT_EQ(c.SP, gh_sp_after_args());
            EXPECT_EQ(gh_regs_changed(c, in, "AX DX"), "");
        }
    }
}

}  // namespace
