// Every voice driver call of every program against a recording driver at
// offset 0 of its driver paragraph: registration under its name, the
// function numbers and arguments the driver sees, the return address each
// far call pushes (against the copy tables), the DGROUP words the two
// initialisations hand over, and what comes back.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/translated/sound_drivers/sd_fixture.h"

namespace {

using namespace sdt;

TEST(VoiceCopies, EveryCopyIsRegisteredUnderItsName) {
    // Indexed by shape, so DISK_WORDS has to stay the last of the shapes.
    int per_shape[DISK_WORDS + 1] = {};
    for (const VoiceRow &r : kVoiceRows) {
        SCOPED_TRACE(testing::Message() << r.prog << " " << std::hex << r.off);
        // Counted before the checks; a failing ASSERT ends the whole test, so the totals below are
        // compared only after a full pass.
        ++per_shape[r.shape];
        far_reset();
        const RecompProgram *p = recomp_find_program(r.prog);
        ASSERT_NE(p, nullptr);
        p->register_fn();
        const FarEntry *f = far_find_key(r.seg * 16u + r.off);
        ASSERT_NE(f, nullptr);
        char name[32];
        std::snprintf(name, sizeof name, "f_%s_%04X_%04X", r.prog, r.seg, r.off);
        EXPECT_STREQ(f->name, name);
        EXPECT_EQ(f->flags, 0u);
        // The program's own entry at the driver's paragraph is the image's stub.
        const FarEntry *d = far_find_key(r.driver * 16u);
        // The entry must be the program's own here; the next test registers its recording driver
        // at this same address.
        ASSERT_NE(d, nullptr);
        std::snprintf(name, sizeof name, "f_%s_%04X_0000", r.prog, r.driver);
        EXPECT_STREQ(d->name, name);
    }
    // The copy tables: 25 CT-VOICE initialisations, 65 word, 50 pointer and
    // 51 plain calls, 25 voice inputs, 5 CTVDSK initialisations and 10 CTVDSK
    // calls with two or three words.
    const int want[] = {25, 65, 50, 51, 25, 5, 10};
    // want is read by shape number, so its figures must keep the order of the shapes.
    for (int s = INIT; s <= DISK_WORDS; ++s) EXPECT_EQ(per_shape[s], want[s]) << "shape " << s;
}

// How many argument words each shape takes, and the words pushed.
int words_of(const VoiceRow &r) {
    // Function 7 is the CTVDSK call with two words. The default takes in INIT and PLAIN, which
    // have no arguments.
    switch (r.shape) {
    case WORD: return 1;
    case DISK_INIT: return 1;
    case DISK_WORDS: return r.function == 7 ? 2 : 3;
    case POINTER: return 2;
    case BUFFER: return 5;
    default: return 0;
    }
}

// No byte occurs twice, so a swapped word or half shows in the register checks.
const uint16_t kArgs[5] = {0x1201, 0x3402, 0x5603, 0x7804, 0x9A05};
// Both kinds of initialisation call these functions in this order.
const uint16_t kInitFunctions[4] = {1, 2, 3, 5};

TEST(VoiceCopies, EveryCopyAgainstARecordingDriver) {
    for (const VoiceRow &r : kVoiceRows) {
        SCOPED_TRACE(testing::Message() << r.prog << " " << std::hex << r.off);
        CpuContext c;
        gh_reset(&c);
        // Registered ahead of the program, whose own entry at this address would otherwise take
        // the calls.
        far_register(r.driver, 0, recording_driver, "recording driver");
        gh_register(r.prog);
        // The recorder only counts up and keeps 16 records, so each row starts from 0.
        g_driver_call_count = 0;
        const bool init = r.shape == INIT || r.shape == DISK_INIT;
        if (init) {
            // Written through the row's DGROUP; the values come back below as AX of the first two
            // driver calls.
            mem_wr16(rt_seg(r.dgroup), r.port, 0x0A5C);
            mem_wr16(rt_seg(r.dgroup), r.irq, 0x0005);
        }
        c = caller_regs(c, 0x2222);
        const int n = words_of(r);
        // The argument list is a braced list, its length fixed where it is written, so each count
        // needs a call of its own.
        switch (n) {
        case 0: gh_push_args(&c, {}); break;
        case 1: gh_push_args(&c, {kArgs[0]}); break;
        case 2: gh_push_args(&c, {kArgs[0], kArgs[1]}); break;
        case 3: gh_push_args(&c, {kArgs[0], kArgs[1], kArgs[2]}); break;
        default: gh_push_args(&c, {kArgs[0], kArgs[1], kArgs[2], kArgs[3], kArgs[4]}); break;
        }
        const CpuContext in = c;
        gh_far_call(&c, r.seg, r.off);

        const int calls = init ? 4 : 1;
        // An ASSERT, because with fewer calls the checks below would read records left by an
        // earlier row.
        ASSERT_EQ(g_driver_call_count, calls);
        for (int i = 0; i < calls; ++i) {
            SCOPED_TRACE(i);
            const DriverCall &d = g_driver_calls[i];
            EXPECT_EQ(d.ret_off, r.rets[i]);
            EXPECT_EQ(d.ret_seg, rt_seg(r.seg));
            EXPECT_EQ(d.regs.CS, rt_seg(r.driver));
            EXPECT_EQ(d.regs.BX, init ? kInitFunctions[i] : r.function);
            EXPECT_EQ(d.regs.SI, in.SI);
            if (r.shape != INIT && r.shape != DISK_INIT) {
                EXPECT_EQ(d.regs.DS, in.DS);
            }
        }
        const DriverCall *d = g_driver_calls;
        switch (r.shape) {
        case INIT:
            EXPECT_EQ(d[0].regs.AX, 0x0A5C);
            EXPECT_EQ(d[1].regs.AX, 0x0005);
            // The recorder answers function 2 with A000h + 2, so function 3 must be entered with
            // AX = A002h.
            EXPECT_EQ(d[2].regs.AX, driver_answer(2)) << "function 3 gets what function 2 left";
            EXPECT_EQ(d[3].regs.ES, rt_seg(r.dgroup));
            EXPECT_EQ(d[3].regs.DI, r.status);
            EXPECT_EQ(c.AX, driver_answer(5));
            EXPECT_EQ(c.BX, 5);
            EXPECT_EQ(c.DX, in.DX);
            EXPECT_EQ(c.CX, in.CX);
            break;
        case DISK_INIT:
            EXPECT_EQ(d[0].regs.AX, 0x0A5C);
            EXPECT_EQ(d[1].regs.AX, 0x0005);
            EXPECT_EQ(d[2].regs.AX, kArgs[0]);
            // The status word's address goes over in DX:AX here, where INIT uses ES:DI.
            EXPECT_EQ(d[3].regs.DX, rt_seg(r.dgroup));
            EXPECT_EQ(d[3].regs.AX, r.status);
            // Function 5 is called last, yet AX is A003h and not A005h: the routine keeps the
            // third answer across the fourth call, while BX still shows 5.
            EXPECT_EQ(c.AX, driver_answer(3)) << "the answer to function 3";
            EXPECT_EQ(c.BX, 5);
            EXPECT_EQ(c.DX, rt_seg(r.dgroup));
            EXPECT_EQ(c.CX, in.CX);
            break;
        case WORD:
        case DISK_WORDS:
            EXPECT_EQ(d[0].regs.AX, kArgs[0]);
            // A register without an argument of its own must reach the driver as the caller left
            // it: with function 7's two words, CX is still 3333h.
            EXPECT_EQ(d[0].regs.DX, n >= 2 ? kArgs[1] : in.DX);
            EXPECT_EQ(d[0].regs.CX, n >= 3 ? kArgs[2] : in.CX);
            EXPECT_EQ(d[0].regs.ES, in.ES);
            EXPECT_EQ(d[0].regs.DI, in.DI);
            break;
        case POINTER:
        case BUFFER:
            // The far pointer is pushed offset first, so 1201h lands in DI and 3402h in ES. BUFFER
            // adds three words: 5603h to CX, 7804h to DX and 9A05h to AX.
            EXPECT_EQ(d[0].regs.DI, kArgs[0]);
            EXPECT_EQ(d[0].regs.ES, kArgs[1]);
            EXPECT_EQ(d[0].regs.CX, n == 5 ? kArgs[2] : in.CX);
            EXPECT_EQ(d[0].regs.DX, n == 5 ? kArgs[3] : in.DX);
            EXPECT_EQ(d[0].regs.AX, n == 5 ? kArgs[4] : in.AX);
            break;
        case PLAIN:
            EXPECT_EQ(d[0].regs.AX, in.AX);
            EXPECT_EQ(d[0].regs.BP, in.BP) << "no frame";
            break;
        }
        if (!init) {
            EXPECT_EQ(c.AX, driver_answer(r.function)) << "the driver's AX comes back";
            EXPECT_EQ(c.BX, r.function);
        }
        // The named registers are the exceptions; ES and DI must be restored even by the shapes
        // that load a pointer into them.
        EXPECT_EQ(gh_regs_changed(c, in, "AX BX CX DX"), "");
        EXPECT_EQ(c.SP, gh_sp_after_args()) << "SP + 4, the arguments left";
        // Bit 0 of FLAGS is CF. The caller sets it to 1 and the recorder clears it, so a routine
        // that restored the caller's flags would fail here.
        EXPECT_EQ(cpu_flags_word(&c), cpu_flags_word(&in) & ~1u) << "the driver's CF = 0, every other flag kept";
    }
}

}  // namespace
