// The Sound Blaster layer in all 26 programs that carry it: registration, the
// distances between the routines and between the variables that hold in
// every program, DGROUP against the program tables, and one run of every
// routine of every copy for the addresses each derives from its own entry
// (poll addresses, return offsets, handler offsets) against the tables.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/program_tables.h"
#include "tests/translated/sound_blaster/sb_fixture.h"

namespace {

using namespace sbt;

// Indexed by the Routine values, so the order must follow that enumeration, in which IRQ3 stands
// ahead of IRQ2. A name out of place would mislabel failures without making a test fail.
const char *const kRoutineNames[R_COUNT] = {"read",  "bwrite", "uwrite", "vset",   "vget",    "probe",
                                            "irq3",  "irq2",   "irq5",   "irq7",   "detect",  "status",
                                            "calib", "fmwrite", "pit",   "timer",  "reset"};

bool is_handler(int r) { return r == R_IRQ2 || r == R_IRQ3 || r == R_IRQ5 || r == R_IRQ7 || r == R_TIMER; }

// A table figure where the table gives one, else the rule.
uint32_t figure(uint32_t table, uint32_t rule) { return table ? table : rule; }

// The copy list's rows, every value against the program's figures: the
// entries (in the routines' order), DGROUP and the DGROUP offsets of
// g_sb_pic_mask, the voice status word and g_sb_port.
struct LayerRow {
    const char *prog;
    uint16_t seg, e[R_COUNT], dgroup, pic, voice, port;
};
// The segment and the 17 entries get 0x pasted on, so the list gives them as bare hex digits: 1A2B
// becomes 0x1A2B. The last four arguments pass through unchanged and need their own prefix if they
// are hex. The entries are stored by position, so their order here must be that of the Routine
// values.
#define SB_LAYER(prog, seg, o_read, o_bwrite, o_uwrite, o_vset, o_vget, o_probe, o_irq3, o_irq2, o_irq5, o_irq7, \
                 o_detect, o_status, o_calib, o_fmwrite, o_pit, o_timer, o_reset, dgroup, pic, voice, port)        \
    {#prog, 0x##seg, {0x##o_read, 0x##o_bwrite, 0x##o_uwrite, 0x##o_vset, 0x##o_vget, 0x##o_probe, 0x##o_irq3,  \
                      0x##o_irq2, 0x##o_irq5, 0x##o_irq7, 0x##o_detect, 0x##o_status, 0x##o_calib, 0x##o_fmwrite, \
                      0x##o_pit, 0x##o_timer, 0x##o_reset},                                                     \
     dgroup, pic, voice, port},
// Expands to nothing, so RECOMP_COPY lines in the included list add no elements to the array.
#define RECOMP_COPY(...)
const LayerRow kLayerRows[] = {
#include "translated/sound_blaster/sb_layer.inc"
};
#undef RECOMP_COPY
#undef SB_LAYER

TEST(SbCopies, LayerListIsTheFigures) {
    // The loop visits just the rows that exist, so a list shorter than kPrograms would pass unseen
    // without this count.
    ASSERT_EQ(sizeof kLayerRows / sizeof kLayerRows[0], sizeof kPrograms / sizeof kPrograms[0]);
    for (const LayerRow &r : kLayerRows) {
        SCOPED_TRACE(r.prog);
        const SbProgram &p = program(r.prog);
        EXPECT_EQ(r.seg, p.seg);
        for (int k = 0; k < R_COUNT; ++k) EXPECT_EQ(r.e[k], p.e[k]) << kRoutineNames[k];
        EXPECT_EQ(r.dgroup, p.dgroup);
        EXPECT_EQ(r.pic, p.pic);
        EXPECT_EQ(r.voice, p.voice);
        EXPECT_EQ(r.port, p.port);
    }
}

TEST(SbCopies, EveryRoutineIsRegisteredUnderItsName) {
    ASSERT_EQ(sizeof kPrograms / sizeof kPrograms[0], 26u);
    for (const SbProgram &p : kPrograms) {
        SCOPED_TRACE(p.name);
        far_reset();
        const RecompProgram *rp = recomp_find_program(p.name);
        ASSERT_NE(rp, nullptr);
        rp->register_fn();
        for (int r = 0; r < R_COUNT; ++r) {
            SCOPED_TRACE(kRoutineNames[r]);
            // The key is the linear address, segment * 16 + offset, computed in 32 bits because
            // st1 reaches past FFFFh. It carries no program name, which is why the entry's name is
            // compared as well.
            const FarEntry *f = far_find_key(p.seg * 16u + p.e[r]);
            ASSERT_NE(f, nullptr);
            // Prefix, separators and the two four-digit fields take 12 characters and the
            // terminator one, which leaves 19 for the program name. A longer one would be cut by
            // snprintf and fail the comparison.
            char name[32];
            std::snprintf(name, sizeof name, "f_%s_%04X_%04X", p.name, p.seg, p.e[r]);
            EXPECT_STREQ(f->name, name);
            EXPECT_NE(f->fn, nullptr);
            EXPECT_EQ(f->flags, is_handler(r) ? FAR_FLAG_ISR : 0u);
        }
    }
}

TEST(SbCopies, DistancesThatHoldInEveryProgram) {
    for (const SbProgram &p : kPrograms) {
        SCOPED_TRACE(p.name);
        const uint16_t *e = p.e;
        EXPECT_EQ(e[R_STATUS], e[R_DETECT] + 0x9A) << "the status wait follows the 154-byte detection";
        EXPECT_EQ(e[R_CALIB], e[R_STATUS] + 0x21);
        // Together with the line before, this puts the FM write 9Eh - 21h = 7Dh after the
        // calibration's entry. The call test uses that 7Dh as the calibration's size.
        EXPECT_EQ(e[R_FMWRITE], e[R_STATUS] + 0x9E);
        EXPECT_EQ(e[R_PIT], e[R_CALIB] + 0xA6);
        EXPECT_EQ(e[R_TIMER], e[R_CALIB] + 0xB3);
        EXPECT_EQ(e[R_VGET], e[R_VSET] + 0x15);
        EXPECT_EQ(e[R_IRQ3], e[R_PROBE] + 0xC7) << "the handlers follow the probe";
        EXPECT_EQ(e[R_IRQ2], e[R_IRQ3] + 0x1E);
        EXPECT_EQ(e[R_IRQ5], e[R_IRQ3] + 0x2B);
        // IRQ2, IRQ5 and IRQ7 lie 0Dh apart, while IRQ3 takes 1Eh up to IRQ2. The reset is absent
        // from these distances because it moves: by the worked addresses it starts 40h after the
        // FM write in epil, but 23Ch after it in st1.
        EXPECT_EQ(e[R_IRQ7], e[R_IRQ3] + 0x38);
        EXPECT_EQ(p.fm_ret1, e[R_DETECT] + 0x61);
        EXPECT_EQ(p.irq, p.port + 2);
        EXPECT_EQ(p.delay_index, p.port + 4);
        EXPECT_EQ(p.delay_data, p.port + 6);
        const bool st1 = std::strcmp(p.name, "st1") == 0;
        // In st1 the mask sits directly below the port word. Elsewhere the voice status word lies
        // between them, so the gap is 4. The st1 voice word is checked on its own after the loop.
        EXPECT_EQ(p.pic, p.port - (st1 ? 2 : 4));
        if (!st1) {
            EXPECT_EQ(p.voice, p.port - 2);
        }
        const ModuleInfo *m = do2_module_find(p.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->dgroup, p.dgroup);
    }
    const SbProgram &st1 = program("st1");
    EXPECT_EQ(st1.voice, 0x00B6);
    EXPECT_GT(st1.seg * 16u + st1.e[R_RESET], 0xFFFFu) << "image addresses above FFFFh";
}

// Calls the routine at `from` made itself: return offset within [from, to),
// the harness's own call of the routine left out.
std::vector<CallSeen> own_calls(uint16_t from, uint16_t to) {
    std::vector<CallSeen> out;
    // Selecting by return offset drops the calls made inside callees: during a detection run, the
    // calibration's own calls return outside the detection's range. The LOG bound keeps the index
    // inside the array should the count run past it.
    for (int i = 0; i < g_call_count && i < LOG; ++i)
        if (g_calls[i].ret >= from && g_calls[i].ret < to && g_calls[i].off != from) out.push_back(g_calls[i]);
    return out;
}

// One call in the order it is made. In the lists below, kind is 1 for the reset, which the tests
// themselves enter with far_call, and 0 for the near routines.
struct Expected {
    int kind;
    Routine callee;
    uint16_t ret;  // from the caller's entry
};

// The size is the exclusive end of the caller's code. A failed ASSERT here leaves only this
// helper, not the test that called it, so callers must check the length again before they index
// the log.
void expect_calls(const SbProgram &p, Routine caller, uint16_t size, std::initializer_list<Expected> want) {
    const std::vector<CallSeen> got = own_calls(p.e[caller], (uint16_t)(p.e[caller] + size));
    ASSERT_EQ(got.size(), want.size()) << kRoutineNames[caller];
    int i = 0;
    for (const Expected &w : want) {
        SCOPED_TRACE(testing::Message() << kRoutineNames[caller] << " call " << i);
        EXPECT_EQ(got[i].kind, w.kind);
        EXPECT_EQ(got[i].seg, p.seg);
        EXPECT_EQ(got[i].off, p.e[w.callee]) << kRoutineNames[w.callee];
        EXPECT_EQ(got[i].ret, p.e[caller] + w.ret);
        ++i;
    }
}

TEST(SbCopies, PollAddressesOfEveryCopy) {
    testing::internal::CaptureStderr();
    for (const SbProgram &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        start(&c, p, 0x240);
        every_point();
        near_call(&c, p, R_STATUS);
        // One less than the number of tries: the detection test at 240h counts 64 status reads,
        // and the poll falls between two reads, not after the last.
        EXPECT_EQ(polls_at(p.status_poll), 63);
        EXPECT_EQ(p.status_poll, image(p, R_STATUS, 0x18));

        start(&c, p);
        every_point();
        near_call(&c, p, R_READ);
        EXPECT_EQ(polls_at(image(p, R_READ, 0x19)), 511);

        start(&c, p, 0x240);
        every_point();
        near_call(&c, p, R_BWRITE);
        EXPECT_EQ(polls_at(image(p, R_BWRITE, 0x1B)), 511);

        start(&c, p, 0x240);
        every_point();
        near_call(&c, p, R_UWRITE);
        EXPECT_EQ(polls_at(image(p, R_UWRITE, 0x17)), 65535);

        start(&c, p);
        // With both delay words at 2, each of the two delay loops polls once, so the counts below
        // are known whatever the image held.
        wr(p, p.delay_index, 2);
        wr(p, p.delay_data, 2);
        every_point();
        near_call(&c, p, R_FMWRITE);
        EXPECT_EQ(polls_at(image(p, R_FMWRITE, 0x15)), 1);
        EXPECT_EQ(polls_at(image(p, R_FMWRITE, 0x23)), 1);

        start(&c, p, 0x240);
        every_point();
        far_call(&c, p, R_RESET);
        EXPECT_EQ(polls_at(image(p, R_RESET, 0x14)), 255);
        EXPECT_EQ(polls_at(image(p, R_RESET, 0x27)), 31);

        for (int h = 0; h < 3; ++h) {
            // Counts on IRQ2, IRQ5 and IRQ7 being consecutive Routine values. IRQ3 comes before
            // them and is not run here.
            const Routine r = (Routine)(R_IRQ2 + h);
            start(&c, p);
            // Each handler is put on vector 0Fh in turn, so the same interrupt can start all
            // three.
            set_vec(0x0F, rt_seg(p.seg), p.e[r]);
            every_point();
            ASSERT_TRUE(gh_irq(&c, 0x0F));
            EXPECT_EQ(polls_at(figure(p.jumps[h], image(p, r, 0x0B))), 1) << kRoutineNames[r];
            EXPECT_EQ(g_polls_total, 1);
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST(SbCopies, CallsOfTheDetectionCalibrationAndProbe) {
    for (const SbProgram &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        start(&c, p);
        // A timer tick at each poll lets the calibration's waits end.
        g_poll_action = [](CpuContext *c, long) { irq0(c); };
        far_call(&c, p, R_DETECT);
        // The call list below holds only for result 6. Without the DSP the calibration is not
        // called, and without the FM timer the last two FM writes are skipped.
        ASSERT_EQ(c.AX, 6);
        expect_calls(p, R_DETECT, 0x9A,
                     {{1, R_RESET, 0x3A},   {0, R_BWRITE, 0x41},  {0, R_BWRITE, 0x48},  {0, R_READ, 0x4D},
                      {0, R_CALIB, 0x5A},   {0, R_FMWRITE, 0x61}, {0, R_FMWRITE, 0x67}, {0, R_FMWRITE, 0x6D},
                      {0, R_STATUS, 0x72},  {0, R_FMWRITE, 0x7A}, {0, R_FMWRITE, 0x80}, {0, R_STATUS, 0x85},
                      {0, R_FMWRITE, 0x8D}, {0, R_FMWRITE, 0x93}});
        ASSERT_GE(own_calls(p.e[R_DETECT], (uint16_t)(p.e[R_DETECT] + 0x9A)).size(), 6u);
        // Index 5 is the sixth call, the first FM write, which returns at 61h.
        EXPECT_EQ(own_calls(p.e[R_DETECT], (uint16_t)(p.e[R_DETECT] + 0x9A))[5].ret, p.fm_ret1);
        expect_calls(p, R_CALIB, 0x7D,
                     {{0, R_VGET, 0x0C}, {0, R_PIT, 0x22}, {0, R_VSET, 0x2D}, {0, R_PIT, 0x4C}, {0, R_VSET, 0x59}});
        const std::vector<CallSeen> cal = own_calls(p.e[R_CALIB], (uint16_t)(p.e[R_CALIB] + 0x7D));
        ASSERT_GE(cal.size(), 3u);
        // Call 2 is the first vector set: AX and DX hold the handler's offset and segment, BX the
        // vector number.
        EXPECT_EQ(cal[2].ax, p.e[R_TIMER]) << "the timer handler goes into vector 08h";
        EXPECT_EQ(cal[2].dx, rt_seg(p.seg));
        EXPECT_EQ(cal[2].bx, 8);
        EXPECT_EQ(polls_at(figure(p.calib_polls[0], image(p, R_CALIB, 0x34))), 1);
        EXPECT_EQ(polls_at(figure(p.calib_polls[1], image(p, R_CALIB, 0x38))), 1);
        EXPECT_EQ(polls_at(figure(p.calib_polls[2], image(p, R_CALIB, 0x3E))), 1);
        // The card answers at once, so the loop that polls 31 times at 240h does not poll here.
        EXPECT_EQ(polls_at(image(p, R_RESET, 0x27)), 0);

        start(&c, p);
        g_poll_action = [](CpuContext *c, long) { irq7(c); };
        far_call(&c, p, R_PROBE);
        ASSERT_EQ(c.AX, 7);
        expect_calls(p, R_PROBE, 0xC7,
                     {{0, R_VGET, 0x14}, {0, R_VSET, 0x25}, {0, R_VGET, 0x2B}, {0, R_VSET, 0x3C}, {0, R_VGET, 0x42},
                      {0, R_VSET, 0x53}, {0, R_VGET, 0x59}, {0, R_VSET, 0x6A}, {0, R_UWRITE, 0x7D},
                      {0, R_VSET, 0x9A}, {0, R_VSET, 0xA6}, {0, R_VSET, 0xB2}, {0, R_VSET, 0xBE}});
        const std::vector<CallSeen> pr = own_calls(p.e[R_PROBE], (uint16_t)(p.e[R_PROBE] + 0xC7));
        ASSERT_GE(pr.size(), 13u);
        // Each vector is read before it is replaced, so the installs are the odd calls 1, 3, 5 and
        // 7.
        const struct {
            int call;
            uint16_t vector;
            Routine handler;
        } installs[] = {{1, 0x0A, R_IRQ2}, {3, 0x0B, R_IRQ3}, {5, 0x0D, R_IRQ5}, {7, 0x0F, R_IRQ7}};
        for (const auto &in : installs) {
            EXPECT_EQ(pr[in.call].bx, in.vector);
            EXPECT_EQ(pr[in.call].ax, p.e[in.handler]) << kRoutineNames[in.handler];
            EXPECT_EQ(pr[in.call].dx, rt_seg(p.seg));
        }
        const uint16_t restore_order[] = {0x0F, 0x0D, 0x0B, 0x0A};
        // Call 8 is the DSP write, so the restores start at 9, in the reverse order of the
        // installs.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pr[9 + i].bx, restore_order[i]);
        EXPECT_EQ(polls_at(figure(p.probe_poll, image(p, R_PROBE, 0x87))), 1);
    }
}

// The examples the descriptions give for one copy each.
TEST(SbCopies, WorkedAddresses) {
    const SbProgram &epil = program("epil"), &st1 = program("st1"), &pro1 = program("pro1"), &score = program("score");
    EXPECT_EQ(image(epil, R_READ, 0x19), 0xBC2Fu);
    EXPECT_EQ(image(st1, R_READ, 0x19), 0x1585Fu);
    EXPECT_EQ(image(pro1, R_READ, 0x19), 0xC0E5u);
    EXPECT_EQ(image(epil, R_BWRITE, 0x1B), 0xBC58u);
    EXPECT_EQ(image(epil, R_UWRITE, 0x17), 0xBC9Au);
    EXPECT_EQ(image(st1, R_BWRITE, 0x1B), 0x15888u);
    EXPECT_EQ(image(st1, R_UWRITE, 0x17), 0x158CAu);
    EXPECT_EQ(image(epil, R_FMWRITE, 0x15), 0xBF51u);
    EXPECT_EQ(image(epil, R_FMWRITE, 0x23), 0xBF5Fu);
    EXPECT_EQ(image(st1, R_FMWRITE, 0x15), 0x15701u);
    EXPECT_EQ(image(st1, R_FMWRITE, 0x23), 0x1570Fu);
    EXPECT_EQ(image(epil, R_RESET, 0x14), 0xBF90u);
    EXPECT_EQ(image(epil, R_RESET, 0x27), 0xBFA3u);
    EXPECT_EQ(image(st1, R_RESET, 0x14), 0x1593Cu);
    EXPECT_EQ(image(st1, R_RESET, 0x27), 0x1594Fu);
    // The reset entry is 389h - 1Dh = 36Ch. Its image start is BF90h - 14h = BF7Ch, so the segment
    // contributes BC10h.
    EXPECT_EQ(epil.e[R_RESET] + 0x1D, 0x0389);
    EXPECT_EQ(st1.e[R_RESET] + 0x1D, 0x04A5);
    EXPECT_EQ(image(score, R_PROBE, 0x87), 0xA889u);
    // Agrees with the fixed distances: the probe starts at A889h - 87h = A802h, and adding C7h +
    // 1Eh gives the IRQ2 handler at A8E7h, whose poll is 0Bh further on.
    EXPECT_EQ(image(score, R_IRQ2, 0x0B), 0xA8F2u);
    EXPECT_EQ(image(score, R_CALIB, 0x34), 0xA9FDu);
    EXPECT_EQ(image(score, R_CALIB, 0x38), 0xAA01u);
    EXPECT_EQ(image(score, R_CALIB, 0x3E), 0xAA07u);
}

}  // namespace
