// The FM driver in all 26 programs that carry it: the copy list's rows
// against the driver's own tables, the registration of every routine, and
// one run of every routine of every copy for the return addresses, poll
// addresses and DGROUP offsets it reaches (st1's image addresses above FFFFh
// included).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/far.h"
#include "translated/fm/fm_driver.h"
#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

// The count comes from the table itself, so the 26 asserted below fails when a row is added or
// dropped.
constexpr size_t kCount = sizeof kFigures / sizeof kFigures[0];

struct Entry {
    FmRoutine routine;
    uint16_t off;
};

// Pairs each routine whose entry point lies in f.seg with its offset. FM_OPL_WRITE is left out
// because it has a segment of its own, f.opl.seg, so the registration test adds it by hand.
std::vector<Entry> entries(const Figures &f) {
    return {{FM_CHANGE, f.change}, {FM_STORE, f.store}, {FM_DEFAULTS, f.defaults}, {FM_DISPATCH, f.dispatch},
            {FM_REFRESH, f.refresh}, {FM_LEVEL, f.level}, {FM_R08, f.r08},       {FM_C0, f.c0},
            {FM_R60, f.r60},       {FM_R80, f.r80},       {FM_R20, f.r20},       {FM_BD, f.bd},
            {FM_E0, f.e0}};
}

TEST(FmCopies, RowsHoldTheTablesFigures) {
    ASSERT_EQ(kCount, 26u);
    size_t rows = 0;
    // The program list ends at a row with a null name. Counting it matters because the loop below
    // walks kFigures and would not notice a listed program that has no figures.
    for (const FmNamedProgram *r = g_fm_programs; r->name; ++r) ++rows;
    EXPECT_EQ(rows, kCount);
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.name);
        const FmProgram *p = fm_find_program(f.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->seg, f.seg);
        EXPECT_EQ(p->opl.seg, f.opl.seg);
        EXPECT_EQ(p->opl.off, f.opl.off);
        EXPECT_EQ(p->freq.seg, f.freq.seg);
        EXPECT_EQ(p->freq.off, f.freq.off);
        EXPECT_EQ(p->b, f.voice_count);
        EXPECT_EQ(fm_var(*p, FM_RHYTHM_MODE), f.rhythm);
        EXPECT_EQ(fm_var(*p, FM_BEND_RANGE), f.bend_range);
        EXPECT_EQ(fm_var(*p, FM_VIB_DEPTH), f.vib_depth);
        EXPECT_EQ(fm_var(*p, FM_VOICE_NOTE), f.voice_note);
        EXPECT_EQ(fm_var(*p, FM_PORT), f.port);
        EXPECT_EQ(fm_slot_params(*p), f.slot_params);
        EXPECT_EQ(fm_above(*p, FM_WAVE_SELECT), f.wave_select);
        EXPECT_EQ(fm_above(*p, FM_VOICE_VOLUME), f.volumes);
        EXPECT_EQ(p->slot_offsets, f.slot_offsets);
        EXPECT_EQ(fm_slot_table(*p, FM_SLOT_OPERATOR), f.slot_operator);
        EXPECT_EQ(fm_slot_table(*p, FM_SLOT_VOICE), f.slot_voice);
        EXPECT_EQ(fm_slot_table(*p, FM_SLOT_VOICE_RHYTHM), f.slot_voice_rhythm);
        EXPECT_EQ(p->far_seg, f.far_seg);
        EXPECT_EQ(p->bend, f.bend);
        // The slot defaults' rows end 3Ah bytes before the operator roles.
        EXPECT_EQ(f.default_rows + 0xAA, f.slot_operator);
        for (const Entry &e : entries(f)) {
            // The routine number is streamed into both checks, since SCOPED_TRACE names the
            // program but not which of the thirteen entries differs.
            const RecompAt at = fm_at(*p, e.routine);
            EXPECT_EQ(at.seg, f.seg) << e.routine;
            EXPECT_EQ(at.off, e.off) << e.routine;
        }
    }
}

TEST(FmCopies, EveryRoutineIsRegisteredUnderItsName) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.name);
        // The reset must come before register_fn: the lookups below are meant to find entries made
        // for this program, not ones left from the previous pass.
        far_reset();
        const RecompProgram *rp = recomp_find_program(f.name);
        ASSERT_NE(rp, nullptr);
        rp->register_fn();
        const FmProgram *p = fm_find_program(f.name);
        std::vector<Entry> all = entries(f);
        std::vector<std::pair<FmRoutine, Far>> at;
        at.push_back({FM_OPL_WRITE, f.opl});
        for (const Entry &e : all) at.push_back({e.routine, Far{f.seg, e.off}});
        for (const auto &a : at) {
            SCOPED_TRACE(a.first);
            // One FmRoutine value selects both the expected address and the function pointer in
            // p->fn, so two routines registered at each other's addresses fail here.
            expect_registered(f.name, a.second, p->fn[a.first]);
        }
    }
}

// ---- one run of each routine of each copy -----------------------------------------------

const Figures *g_f;
// start() takes its fakes hook as a plain function pointer without arguments, so the program goes
// in through g_f and the fake's number comes out through g_opl. g_f must therefore be set before
// start() runs.
int g_opl;
void fake_opl() { g_opl = gh_fake(g_f->opl.seg, g_f->opl.off, "opl", GH_RET_FAR); }

// The writer's call of the OPL register write: return address, register, value.
void expect_opl_call(const Figures &f, int i, uint16_t ret_off, uint16_t reg, uint16_t value) {
    // Guards the read of g_gh_calls[i]. A failed ASSERT returns from this helper alone, and the
    // calling test goes on to its next routine.
    ASSERT_GT(g_gh_call_count, i);
    const GhCall &k = g_gh_calls[i];
    EXPECT_EQ(k.fake, g_opl);
    EXPECT_EQ(k.stack[0], ret_off);
    EXPECT_EQ(k.stack[1], rt_seg(f.seg));
    EXPECT_EQ(gh_arg(k, 0), reg);
    EXPECT_EQ(gh_arg(k, 1), value);
}

// Runs each register writer once per program. The call record is not cleared between them, so the
// index passed to expect_opl_call is the writer's place in the sequence.
TEST(FmCopies, WritersReachTheirProgramsDataAndReturnAddresses) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.name);
        g_f = &f;
        CpuContext c;
        // start() zeroes the mode bytes and the slot rows, so the values set below have to follow
        // it.
        start(&c, f, fake_opl);
        ds_wr8((uint16_t)(f.voice_count + 3), 1);     // AM depth
        ds_wr8(f.vib_depth, 1);
        ds_wr8(f.rhythm, 1);
        ds_wr8((uint16_t)(f.voice_count + 0x11), 0x01);  // drum bits
        ds_wr8((uint16_t)(f.voice_count + 2), 1);     // note select
        // The bytes stand in the order of the driver's 14 slot parameters, and the results below
        // can be traced to them: attack 0Ah and decay 0Ch give ACh, sustain level 0Bh and release
        // 0Dh give BDh, and feedback 5 shifted left by one gives 0Ah. The connection byte 1 leaves
        // bit 0 of that last value clear.
        set_row(f, 1, {0, 3, 5, 0x0A, 0x0B, 0, 0x0C, 0x0D, 0, 0, 0, 0, 1, 2});
        set_row(f, 13, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0});
        // Just voice 10 is silent. Slot 13 belongs to voice 10 in the rhythm table but to voice 7
        // in the melodic one, so the level expected from it below shows which table was read.
        for (int v = 0; v < 11; ++v) ds_wr8((uint16_t)(f.volumes + v), v == 10 ? 0 : 127);
        call(&c, f.seg, f.bd, {});
        // E1h is AM depth 80h, vibrato depth 40h, rhythm mode 20h and drum bit 01h, one bit from
        // each of the four bytes set above.
        expect_opl_call(f, 0, f.bd + 0x66, 0xBD, 0xE1);
        call(&c, f.seg, f.r08, {});
        expect_opl_call(f, 1, f.r08 + 0x2A, 0x08, 0x40);
        call(&c, f.seg, f.r20, {1});
        expect_opl_call(f, 2, f.r20 + 0xBE, 0x21, 0x03);
        call(&c, f.seg, f.r60, {1});
        expect_opl_call(f, 3, f.r60 + 0x4C, 0x61, 0xAC);
        call(&c, f.seg, f.r80, {1});
        expect_opl_call(f, 4, f.r80 + 0x4C, 0x81, 0xBD);
        call(&c, f.seg, f.c0, {1});
        // This return address is a full figure of each program, whereas the other writers' lie at
        // a fixed distance from their entry.
        EXPECT_EQ(f.c0_ret.seg, f.seg);
        expect_opl_call(f, 5, f.c0_ret.off, 0xC1, 0x0A);
        call(&c, f.seg, f.e0, {1});
        expect_opl_call(f, 6, f.e0 + 0x42, 0xE1, 0x02);
        // Slot 13 in rhythm mode is voice 10's lone operator, at volume 0.
        call(&c, f.seg, f.level, {13});
        // Register 51h is 40h plus slot 13's offset 11h. The row's own level is 0, so the 3Fh, the
        // strongest attenuation, comes from the volume.
        expect_opl_call(f, 7, f.level + 0xE1, 0x51, 0x3F);
        EXPECT_EQ(g_gh_call_count, 8);
    }
}

// The routines that call others: their callees are fakes.
int g_callee[FM_ROUTINES];
const FmRoutine kCallees[] = {FM_LEVEL, FM_R08, FM_C0, FM_R60, FM_R80, FM_R20, FM_BD, FM_E0};

// Fakes each callee at its own program's address and files the fake's number under its routine,
// which lets expect_call tell apart fakes that share the name "writer".
void fake_writers() {
    const FmProgram *p = fm_find_program(g_f->name);
    for (FmRoutine r : kCallees) g_callee[r] = gh_fake(g_f->seg, fm_at(*p, r).off, "writer", GH_RET_FAR);
}
void fake_refresh() { g_callee[FM_REFRESH] = gh_fake(g_f->seg, g_f->refresh, "refresh", GH_RET_FAR); }
void fake_store() { g_callee[FM_STORE] = gh_fake(g_f->seg, g_f->store, "store", GH_RET_FAR); }
void fake_dispatch() { g_callee[FM_DISPATCH] = gh_fake(g_f->seg, g_f->dispatch, "dispatch", GH_RET_FAR); }

void expect_call(const Figures &f, int i, FmRoutine callee, uint16_t ret_off) {
    ASSERT_GT(g_gh_call_count, i);
    EXPECT_EQ(g_gh_calls[i].fake, g_callee[callee]) << "call " << i;
    EXPECT_EQ(g_gh_calls[i].stack[0], ret_off) << "call " << i;
    EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(f.seg)) << "call " << i;
}

TEST(FmCopies, CallersReturnAddressesAndPolls) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.name);
        g_f = &f;
        CpuContext c;
        const uint16_t far = rt_seg(GH_FAR_SEG);

        start(&c, f, fake_writers);
        // Set after start(), which resets the harness first. With a countdown of 1 the very first
        // poll point is recorded.
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        // Slot 2, parameter 1: the multiplier, which is part of the 20h register group, so the
        // dispatch has to end in FM_R20.
        call(&c, f.seg, f.dispatch, {2, 1});
        expect_call(f, 0, FM_R20, f.dispatch + 0x58);
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, f.case_jump);

        start(&c, f, fake_writers);
        call(&c, f.seg, f.refresh, {4});
        // The first two callees write chip-wide registers and take no slot, which is why the
        // argument check below starts at index 2.
        const FmRoutine order[] = {FM_BD, FM_R08, FM_LEVEL, FM_C0, FM_R60, FM_R80, FM_R20, FM_E0};
        const uint16_t rets[] = {0x11, 0x16, 0x1C, 0x25, 0x2E, 0x37, 0x40, 0x49};
        ASSERT_EQ(g_gh_call_count, 8);
        for (int i = 0; i < 8; ++i) expect_call(f, i, order[i], (uint16_t)(f.refresh + rets[i]));
        for (int i = 2; i < 8; ++i) EXPECT_EQ(gh_arg(g_gh_calls[i], 0), 4);

        // The store and the defaults: 13 polling passes, then one call.
        const struct {
            void (*fakes)();
            uint16_t entry;
            FmRoutine callee;
            Far ret;
            uint32_t poll;
        } loops[] = {{fake_refresh, f.store, FM_REFRESH, f.store_ret, f.store_poll},
                     {fake_store, f.defaults, FM_STORE, f.defaults_ret, f.defaults_poll}};
        for (const auto &l : loops) {
            start(&c, f, l.fakes);
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            // One argument list serves both routines: slot, offset and segment of the parameters,
            // wave. The store copies 13 words from the far pointer, and the row's 14th byte, the
            // wave, comes as a separate argument.
            call(&c, f.seg, l.entry, {2, 0x100, far, 1});
            EXPECT_EQ(l.ret.seg, f.seg);
            expect_call(f, 0, l.callee, l.ret.off);
            ASSERT_EQ(g_gh_poll_count, 13);
            for (int i = 0; i < 13; ++i) EXPECT_EQ(g_gh_polls[i].addr, l.poll);
        }

        start(&c, f, fake_dispatch);
        // Slot 17 with parameter 13 is the last byte of the table: 17 * 14 + 13 = 251 of 252
        // bytes, so a wrong row length or base would miss it.
        call(&c, f.seg, f.change, {17, 13, 0x42});
        EXPECT_EQ(f.change_ret.seg, f.seg);
        expect_call(f, 0, FM_DISPATCH, f.change_ret.off);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 17);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), 13);
        EXPECT_EQ(ds_rd8((uint16_t)(f.slot_params + 17 * 14 + 13)), 0x42);
    }
}

// The OPL register write of every program reads its own port word.
TEST(FmCopies, OplWriteReadsItsProgramsPortWord) {
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.name);
        CpuContext c;
        start(&c, f);
        call(&c, f.opl.seg, f.opl.off, {0xA5, 0x5A});
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xA5, 0x5A}}));
        // DX still holds the port after the call. The value can be traced to the word start()
        // stored at f.port, so a copy reading another program's offset would not end with 388h.
        EXPECT_EQ(c.DX, kPort);
    }
}

}  // namespace
