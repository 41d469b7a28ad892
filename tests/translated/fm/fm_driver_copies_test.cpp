// The FM driver's start, mode, pitch, note, volume and timbre routines in
// all 26 programs: the rows against the copy tables, the registration of
// every routine, and one run of each routine of each copy for the return
// addresses, poll addresses and DGROUP offsets it reaches.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/program_tables.h"
#include "translated/fm/fm_driver.h"
#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

struct Entry {
    FmRoutine routine;
    uint16_t off;
};

// Pairs the routines of this group that lie in the driver's segment with their offsets. FM_FREQ is
// missing because its segment is f.freq.seg, so both tests below treat it separately.
std::vector<Entry> entries(const VoiceFigures &v) {
    return {{FM_START, v.start},        {FM_RESET, v.reset},     {FM_RHYTHM, v.rhythm},
            {FM_WAVES, v.waves},        {FM_RANGE, v.range},     {FM_GLOBALS, v.globals},
            {FM_TIMBRE, v.timbre},      {FM_VOLUME, v.volume},   {FM_SET_BEND, v.set_bend},
            {FM_NOTE_ON, v.note_on},    {FM_NOTE_OFF, v.note_off}, {FM_SLOT_RESET, v.slot_reset},
            {FM_PITCH, v.pitch},        {FM_DETECT, v.detect}};
}

TEST(FmDriverCopies, RowsHoldTheTablesFigures) {
    ASSERT_EQ(sizeof kVoiceFigures / sizeof kVoiceFigures[0], 26u);
    for (const VoiceFigures &v : kVoiceFigures) {
        SCOPED_TRACE(v.name);
        // The two figure tables are joined by name, not by position. A name absent from kFigures
        // is reported by fig(), which then hands back the first row.
        const Figures &f = fig(v.name);
        const FmProgram *p = fm_find_program(v.name);
        ASSERT_NE(p, nullptr);
        for (const Entry &e : entries(v)) {
            const RecompAt at = fm_at(*p, e.routine);
            EXPECT_EQ(at.seg, f.seg) << e.routine;
            EXPECT_EQ(at.off, e.off) << e.routine;
        }
        const RecompAt freq = fm_at(*p, FM_FREQ);
        EXPECT_EQ(freq.seg, f.freq.seg);
        EXPECT_EQ(freq.off, f.freq.off);
        EXPECT_EQ(p->crt_seg, v.inp.seg);
        EXPECT_EQ(p->inp, v.inp.off);
        const ModuleInfo *m = do2_module_find(v.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->crt_seg, v.inp.seg);
        // Looks through the program's shim list, which ends at a null name, for the offset the
        // driver calls. Without a match the name stays empty and the comparison with "inp" fails.
        const char *name = "";
        for (const ShimRef *s = m->shims; s->name; ++s)
            if (s->offset == v.inp.off) name = s->name;
        EXPECT_STREQ(name, "inp");
        EXPECT_EQ(p->fnum, v.fnum);
        EXPECT_EQ(fm_var(*p, FM_VOICE_KEYON), v.keyon);
        EXPECT_EQ(fm_var(*p, FM_VOICE_B0), v.b0);
        // The accessors from here on work out a table's place from its distance to another one, so
        // these checks cover both the program's base figures and the shared distances.
        EXPECT_EQ(fm_below_slots(*p, FM_DRUM_MASKS_BELOW), v.drum_masks);
        EXPECT_EQ(fm_above(*p, FM_DRUM_BITS), v.drum_bits);
        EXPECT_EQ(fm_below_slots(*p, FM_MELODIC_SLOTS_BELOW), v.melodic_slots);
        EXPECT_EQ(fm_below_slots(*p, FM_RHYTHM_SLOTS_BELOW), v.rhythm_slots);
        EXPECT_EQ(fm_below_slots(*p, FM_SLOT_DEFAULTS_BELOW), v.slot_defaults);
        EXPECT_EQ(fm_slot_table(*p, FM_SLOT_OPERATOR), v.carrier_flags);
    }
}

TEST(FmDriverCopies, EveryRoutineIsRegisteredUnderItsName) {
    for (const VoiceFigures &v : kVoiceFigures) {
        SCOPED_TRACE(v.name);
        const Figures &f = fig(v.name);
        far_reset();
        const RecompProgram *rp = recomp_find_program(v.name);
        ASSERT_NE(rp, nullptr);
        rp->register_fn();
        const FmProgram *p = fm_find_program(v.name);
        std::vector<std::pair<FmRoutine, Far>> at;
        for (const Entry &e : entries(v)) at.push_back({e.routine, Far{f.seg, e.off}});
        at.push_back({FM_FREQ, f.freq});
        for (const auto &a : at) {
            SCOPED_TRACE(a.first);
            expect_registered(v.name, a.second, p->fn[a.first]);
        }
    }
}

// ---- one run of each routine of each copy -----------------------------------------------

const Figures *g_f;
// Indexed by routine. Each start renews just the entries listed in g_faked, so expect_call may be
// asked only about routines that the latest start_with named.
int g_fake[FM_ROUTINES];
std::vector<FmRoutine> g_faked;

void fake_listed() {
    const FmProgram *p = fm_find_program(g_f->name);
    for (FmRoutine r : g_faked) {
        // Segment and offset both come from fm_at, because FM_OPL_WRITE and FM_FREQ need not lie
        // in the driver's segment.
        const RecompAt at = fm_at(*p, r);
        g_fake[r] = gh_fake(at.seg, at.off, "callee", GH_RET_FAR);
    }
}

// Starts the machine with the routines `callees` as recording fakes.
void start_with(CpuContext *c, const Figures &f, std::vector<FmRoutine> callees) {
    // Both globals must be filled before start_driver, which calls fake_listed while it sets up
    // the machine.
    g_f = &f;
    g_faked = callees;
    start_driver(c, f, fake_listed);
}

void expect_call(const Figures &f, int i, FmRoutine callee, uint16_t ret_off) {
    ASSERT_GT(g_gh_call_count, i);
    const GhCall &k = g_gh_calls[i];
    EXPECT_EQ(k.fake, g_fake[callee]) << "call " << i;
    EXPECT_EQ(k.stack[0], ret_off) << "call " << i;
    // The segment checked is the caller's. It is f.seg even when the callee, such as the register
    // write, lies elsewhere.
    EXPECT_EQ(k.stack[1], rt_seg(f.seg)) << "call " << i;
}

TEST(FmDriverCopies, StartDetectionAndResetReturnAddressesAndPolls) {
    for (const VoiceFigures &v : kVoiceFigures) {
        SCOPED_TRACE(v.name);
        const Figures &f = fig(v.name);
        CpuContext c;

        start_with(&c, f, {FM_DETECT, FM_RESET});
        call(&c, f.seg, v.start, {kPort});
        ASSERT_EQ(g_gh_call_count, 2);
        expect_call(f, 0, FM_DETECT, v.start_rets[0]);
        expect_call(f, 1, FM_RESET, v.start_rets[1]);
        EXPECT_EQ(mem_rd16(ds(), f.port), kPort);

        start_with(&c, f, {FM_OPL_WRITE});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, f.seg, v.detect, {});
        // The detection's wait loop passes its poll point 200 times; comparing the first and last
        // addresses shows that it is the same point at both ends.
        ASSERT_EQ(g_gh_poll_count, 200);
        EXPECT_EQ(g_gh_polls[0].addr, v.detect_poll);
        EXPECT_EQ(g_gh_polls[199].addr, v.detect_poll);
        ASSERT_EQ(g_gh_call_count, 6);
        const uint16_t opl_rets[] = {0x16, 0x26, 0x45, 0x55, 0x92, 0xA2};
        for (int i = 0; i < 6; ++i) expect_call(f, i, FM_OPL_WRITE, (uint16_t)(v.detect + opl_rets[i]));

        start_with(&c, f, {FM_OPL_WRITE, FM_RHYTHM, FM_GLOBALS, FM_RANGE, FM_WAVES});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, f.seg, v.reset, {});
        // The polls come from three loops: 245 passes of register writes, 9 for the voices' bends
        // and 11 for the volumes, 265 together. The indices checked below are the ends of the
        // first loop and the starts of the other two.
        ASSERT_EQ(g_gh_poll_count, 265);
        EXPECT_EQ(g_gh_polls[0].addr, v.reset_polls[0]);
        EXPECT_EQ(g_gh_polls[244].addr, v.reset_polls[0]);
        EXPECT_EQ(g_gh_polls[245].addr, v.reset_polls[1]);
        EXPECT_EQ(g_gh_polls[254].addr, v.reset_polls[2]);
        // 245 register writes in the loop, one more after it, and then the four mode routines,
        // which gives 250 calls.
        ASSERT_EQ(g_gh_call_count, 250);
        expect_call(f, 0, FM_OPL_WRITE, (uint16_t)(v.reset + 0x19));
        expect_call(f, 245, FM_OPL_WRITE, (uint16_t)(v.reset + 0x35));
        expect_call(f, 246, FM_RHYTHM, (uint16_t)(v.reset + 0x81));
        expect_call(f, 247, FM_GLOBALS, (uint16_t)(v.reset + 0x95));
        expect_call(f, 248, FM_RANGE, (uint16_t)(v.reset + 0xA1));
        expect_call(f, 249, FM_WAVES, (uint16_t)(v.reset + 0xAD));
        // 2000h is the middle of the 14-bit bend range, meaning no bend. start() left these words
        // at 0, so the reset must have written them.
        for (int voice = 0; voice < 9; ++voice) EXPECT_EQ(far_rd16((uint16_t)(f.bend + 2 * voice)), 0x2000);
        EXPECT_EQ(ds_rd8((uint16_t)(f.volumes + 10)), 0x7F);
    }
}

TEST(FmDriverCopies, ModeRoutinesReachTheirProgramsData) {
    for (const VoiceFigures &v : kVoiceFigures) {
        SCOPED_TRACE(v.name);
        const Figures &f = fig(v.name);
        CpuContext c;

        start_with(&c, f, {FM_BD, FM_R08});
        call(&c, f.seg, v.globals, {1, 2, 3});
        EXPECT_EQ(ds_rd8((uint16_t)(f.voice_count + 3)), 1);
        EXPECT_EQ(ds_rd8(f.vib_depth), 2);
        EXPECT_EQ(ds_rd8((uint16_t)(f.voice_count + 2)), 3);
        ASSERT_EQ(g_gh_call_count, 2);
        expect_call(f, 0, FM_BD, (uint16_t)(v.globals + 0x24));
        expect_call(f, 1, FM_R08, (uint16_t)(v.globals + 0x29));

        start_with(&c, f, {FM_OPL_WRITE});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, f.seg, v.waves, {0});
        EXPECT_EQ(mem_rd16(ds(), f.wave_select), 0);
        ASSERT_EQ(g_gh_poll_count, 18);
        // Poll addresses are linear, segment * 16 + offset, and are worked out in 32 bits so that
        // they can pass FFFFh.
        EXPECT_EQ(g_gh_polls[0].addr, f.seg * 16u + v.waves + 0x43);
        // One write for each of the 18 slots and a final one after the loop. Call 17 is therefore
        // the last slot's, to register E0h + 15h = F5h.
        ASSERT_EQ(g_gh_call_count, 19);
        expect_call(f, 17, FM_OPL_WRITE, (uint16_t)(v.waves + 0x38));
        EXPECT_EQ(gh_arg(g_gh_calls[17], 0), 0xE0 + kSlotOffset[17]);
        expect_call(f, 18, FM_OPL_WRITE, (uint16_t)(v.waves + 0x53));

        start_with(&c, f, {});
        call(&c, f.seg, v.range, {13});
        // 13 is one above the largest range the routine accepts, so the stored word shows the
        // limit of 12.
        EXPECT_EQ(mem_rd16(ds(), f.bend_range), 12);

        start_with(&c, f, {FM_PITCH, FM_SLOT_RESET, FM_BD});
        // Switching rhythm mode on gives the tom, voice 8, note 24 and the snare, voice 7, a note
        // 7 semitones higher, 31. Each gets a pitch refresh before the slots are reset and
        // register BDh is written.
        call(&c, f.seg, v.rhythm, {1});
        ASSERT_EQ(g_gh_call_count, 4);
        expect_call(f, 0, FM_PITCH, (uint16_t)(v.rhythm + 0x2D));
        expect_call(f, 1, FM_PITCH, (uint16_t)(v.rhythm + 0x49));
        expect_call(f, 2, FM_SLOT_RESET, (uint16_t)(v.rhythm + 0x6F));
        expect_call(f, 3, FM_BD, (uint16_t)(v.rhythm + 0x74));
        EXPECT_EQ(ds_rd8(f.rhythm), 1);
        EXPECT_EQ(mem_rd16(ds(), f.voice_count), 11);
        EXPECT_EQ(ds_rd8((uint16_t)(f.voice_note + 8)), 24);
        EXPECT_EQ(ds_rd8((uint16_t)(f.voice_note + 7)), 31);
        EXPECT_EQ(far_rd16((uint16_t)(f.bend + 16)), 0x2000);
    }
}

TEST(FmDriverCopies, PitchAndNoteRoutinesReachTheirProgramsData) {
    for (const VoiceFigures &v : kVoiceFigures) {
        SCOPED_TRACE(v.name);
        const Figures &f = fig(v.name);
        CpuContext c;

        // The refresh and the set-frequency routine on the real register write.
        start_driver(&c, f);
        mem_wr16(ds(), f.bend_range, 2);
        ds_wr8((uint16_t)(v.keyon + 4), 0x20);
        ds_wr8((uint16_t)(f.voice_note + 4), 40);
        // Bend 0 is the lowest position, a full bend range down, which with the range of 2 set
        // above lowers the note by 2 semitones.
        far_wr16((uint16_t)(f.bend + 8), 0);
        call(&c, f.seg, v.pitch, {4});
        // 2 semitones below note 40: semitone 38, row 2, whose words hold the
        // F-number for block 2 in place of block 3.
        const uint16_t fn = fnum_word(2, 0);
        // Key-on 20h, block 2 in bits 2 to 4 and the F-number's top two bits. The table word is 2
        // * 387 = 774 = 306h, so A4h receives 06h and B4h receives 20h + 08h + 03h = 2Bh.
        const uint8_t b0 = (uint8_t)(0x20 | 2 << 2 | fn >> 8);
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xA4, (uint8_t)fn}, {0xB4, b0}}));
        EXPECT_EQ(ds_rd8((uint16_t)(v.b0 + 4)), b0);
        // The bend words lie in the far segment, and the routine leaves ES pointing there.
        EXPECT_EQ(c.ES, rt_seg(GH_FAR_SEG));

        start_with(&c, f, {FM_PITCH});
        // 4000h is one more than a 14-bit bend can hold, so the word stored for voice 5 must be
        // the limit, 3FFFh.
        call(&c, f.seg, v.set_bend, {5, 0x4000});
        expect_call(f, 0, FM_PITCH, (uint16_t)(v.set_bend + 0x4E));
        EXPECT_EQ(far_rd16((uint16_t)(f.bend + 10)), 0x3FFF);

        start_with(&c, f, {FM_PITCH, FM_BD});
        ds_wr8(f.rhythm, 1);
        // Three cases share one call record. Melodic voice 3 needs a pitch call alone, the bass
        // drum on voice 6 a pitch call and BDh, and the tom on voice 8 two pitch calls and BDh,
        // because the snare's pitch follows the tom's.
        call(&c, f.seg, v.note_on, {3, 72});
        call(&c, f.seg, v.note_on, {6, 50});
        call(&c, f.seg, v.note_on, {8, 60});
        const FmRoutine order[] = {FM_PITCH, FM_PITCH, FM_BD, FM_PITCH, FM_PITCH, FM_BD};
        const uint16_t rets[] = {0x52, 0x83, 0xD3, 0xB2, 0xBE, 0xD3};
        ASSERT_EQ(g_gh_call_count, 6);
        for (int i = 0; i < 6; ++i) expect_call(f, i, order[i], (uint16_t)(v.note_on + rets[i]));
        // Notes are stored 12 lower than passed: 72 becomes 60 and 50 becomes 38. The tom's 60
        // becomes 48, which puts the snare on voice 7 at 48 + 7 = 55.
        EXPECT_EQ(ds_rd8((uint16_t)(f.voice_note + 3)), 60);
        EXPECT_EQ(ds_rd8((uint16_t)(v.keyon + 3)), 0x20);
        EXPECT_EQ(ds_rd8((uint16_t)(f.voice_note + 6)), 38);
        EXPECT_EQ(ds_rd8((uint16_t)(f.voice_note + 7)), 55);
        // The bass drum's mask 10h and the tom's 04h are both still set, so the second drum was
        // added to the first.
        EXPECT_EQ(ds_rd8(v.drum_bits), 0x14);

        start_with(&c, f, {FM_OPL_WRITE, FM_BD});
        ds_wr8(f.rhythm, 1);
        ds_wr8((uint16_t)(v.b0 + 2), 0x31);
        ds_wr8(v.drum_bits, 0x1F);
        call(&c, f.seg, v.note_off, {2});
        call(&c, f.seg, v.note_off, {10});
        ASSERT_EQ(g_gh_call_count, 2);
        expect_call(f, 0, FM_OPL_WRITE, (uint16_t)(v.note_off + 0x4D));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0xB2);
        // The B0h image 31h loses its key-on bit 20h and keeps block and F-number bits, giving
        // 11h, so the note is released without a change of pitch.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), 0x11);
        expect_call(f, 1, FM_BD, (uint16_t)(v.note_off + 0x80));
        // Voice 10 is the hi-hat with mask 01h; clearing it from 1Fh leaves the other four drums
        // on.
        EXPECT_EQ(ds_rd8(v.drum_bits), 0x1E);
    }
}

TEST(FmDriverCopies, VolumeTimbreAndSlotResetReturnAddressesAndPolls) {
    for (const VoiceFigures &v : kVoiceFigures) {
        SCOPED_TRACE(v.name);
        const Figures &f = fig(v.name);
        CpuContext c;

        start_with(&c, f, {FM_LEVEL});
        // start() leaves the voice count at 0, so the test sets it to cover the voice it is about
        // to use; the timbre case below does the same with 11.
        mem_wr16(ds(), f.voice_count, 9);
        call(&c, f.seg, v.volume, {4, 200});
        ASSERT_EQ(g_gh_call_count, 2);
        expect_call(f, 0, FM_LEVEL, v.volume_rets[0]);
        expect_call(f, 1, FM_LEVEL, v.volume_rets[1]);
        // Voice 4 is the second voice of the second group of three, so its slots are 6 + 1 = 7
        // and, three further on, 10.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), melodic_slot(4, 0));
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), melodic_slot(4, 1));
        // The volume passed, 200, is above the 7-bit range and is stored as 127.
        EXPECT_EQ(ds_rd8((uint16_t)(f.volumes + 4)), 127);

        start_with(&c, f, {FM_STORE});
        mem_wr16(ds(), f.voice_count, 11);
        ds_wr8(f.rhythm, 1);
        call(&c, f.seg, v.timbre, {6, 0x300, rt_seg(GH_FAR_SEG)});
        ASSERT_EQ(g_gh_call_count, 2);
        expect_call(f, 0, FM_STORE, v.timbre_rets[0]);
        expect_call(f, 1, FM_STORE, v.timbre_rets[1]);
        // Voice 6 is the bass drum, the one rhythm voice with two operators, so the store is
        // called for slot 12 and then for slot 15.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 12);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 15);

        start_with(&c, f, {FM_DEFAULTS});
        ds_wr8(f.rhythm, 1);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call(&c, f.seg, v.slot_reset, {});
        ASSERT_EQ(g_gh_poll_count, 18);
        EXPECT_EQ(g_gh_polls[0].addr, v.slot_reset_poll);
        // One call per slot gives 18, and rhythm mode adds six for the drum slots. Those six have
        // separate return addresses, entries 2 to 7 of slot_reset_rets.
        ASSERT_EQ(g_gh_call_count, 24);
        expect_call(f, 0, FM_DEFAULTS, v.slot_reset_rets[1]);  // slot 0, a first operator
        expect_call(f, 3, FM_DEFAULTS, v.slot_reset_rets[0]);  // slot 3, a second operator
        for (int i = 0; i < 6; ++i) expect_call(f, 18 + i, FM_DEFAULTS, v.slot_reset_rets[2 + i]);
        // Argument 1 is the offset of the default row: row 0 for a first operator, row 1, 14 bytes
        // on, for a second operator, and row 7, the last drum row, for the final call.
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), v.slot_defaults);
        EXPECT_EQ(gh_arg(g_gh_calls[3], 1), v.slot_defaults + 14);
        EXPECT_EQ(gh_arg(g_gh_calls[23], 1), v.slot_defaults + 7 * 14);
    }
}

}  // namespace
