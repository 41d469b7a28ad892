// The palette module in all twenty programs that carry it: registration, the
// program's C library and data as its tables list them, and one run of every
// routine of every copy for the addresses each copy derives from its entry
// (return addresses, poll addresses, the DAC range writer) and the DGROUP
// words it reaches its data through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/program_tables.h"
#include "tests/translated/palette/palette_fixture.h"

namespace {

using namespace pal;

// Pairs a label for the failure trace with a routine's offset inside the program's palette
// segment.
struct Entry {
    const char *routine;
    uint16_t off;
};

// The five offsets hang on a single base: with rotate known, the other four follow by the same
// distances in every copy. The return and poll offsets in the tests below rest on the same idea,
// being written relative to a routine's entry.
TEST(PaletteCopies, EveryCopyIsRegisteredUnderItsNameAtFixedDistances) {
    ASSERT_EQ(sizeof kPrograms / sizeof kPrograms[0], 20u);
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.dac, p.rotate + 0x172);
        EXPECT_EQ(p.engine, p.rotate + 0x23E);
        EXPECT_EQ(p.loader, p.rotate + 0x62E);
        EXPECT_EQ(p.fade, p.rotate + 0x6B6);
        far_reset();
        const RecompProgram *rp = recomp_find_program(p.name);
        ASSERT_NE(rp, nullptr);
        rp->register_fn();
        const Entry entries[] = {{"rotate", p.rotate}, {"dac", p.dac}, {"engine", p.engine},
                                 {"loader", p.loader}, {"fade", p.fade}};
        for (const Entry &e : entries) {
            SCOPED_TRACE(e.routine);
            // The key is the linear address built from the segment as the tables give it, not from
            // rt_seg, which the call tests use for segments seen at run time.
            const FarEntry *f = far_find_key(p.seg * 16u + e.off);
            ASSERT_NE(f, nullptr);
            // The fixed parts of the name with four-digit numbers take 12 characters and the
            // terminator one, which leaves 19 for the program's name. A longer one would be cut by
            // snprintf and fail the comparison.
            char name[32];
            std::snprintf(name, sizeof name, "f_%s_%04X_%04X", p.name, p.seg, e.off);
            EXPECT_STREQ(f->name, name);
            EXPECT_NE(f->fn, nullptr);
            EXPECT_EQ(f->flags, 0u);
        }
    }
}

// The C-library segment, the offsets the module calls and DGROUP are the ones
// the program's own tables give; _fmemset is the higher of its two rows.
TEST(PaletteCopies, LibraryEntriesAndDgroupMatchTheProgramTables) {
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        const ModuleInfo *m = do2_module_find(p.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->crt_seg, p.crt);
        EXPECT_EQ(m->dgroup, p.dgroup);
        const struct {
            uint16_t off;
            const char *name;
        } want[] = {{p.outp, "outp"},   {p.fopen, "fopen"},         {p.fread, "fread"},
                    {p.fclose, "fclose"}, {p.fmemmove, "_fmemmove"}, {p.fmemset, "_fmemset"}};
        for (const auto &w : want) {
            const char *found = nullptr;
            // The list ends at the row with a null name. The loop runs on after a match, so if two
            // rows shared an offset the later name would count.
            for (const ShimRef *s = m->shims; s->name; ++s)
                if (s->offset == w.off) found = s->name;
            ASSERT_NE(found, nullptr) << w.name;
            EXPECT_STREQ(found, w.name);
        }
        // Two rows carry this name, and neither may lie above p.fmemset. As the loop above has
        // already found p.fmemset among the rows, it must be the higher of the two.
        int memsets = 0;
        for (const ShimRef *s = m->shims; s->name; ++s)
            if (std::strcmp(s->name, "_fmemset") == 0) {
                ++memsets;
                EXPECT_LE(s->offset, p.fmemset);
            }
        EXPECT_EQ(memsets, 2);
        // The module's DGROUP words, as the routines name them, keep their
        // distances from the palette word; the mode string lies in DGROUP.
        EXPECT_EQ(p.engine_words, p.palette_word);
        // Together with the next check this puts the mode string at palette_word + 0Ah, since 0Eh
        // - 4 = 0Ah. The four bytes before the stream word are enough for "rb" and its terminator.
        EXPECT_EQ(p.mode_string, p.stream_word - 4);
        EXPECT_EQ(p.stream_word, p.palette_word + 0x0E);
    }
}

// Checks one recorded far call: which routine was reached, the return address it was given, the
// code segment it ran in and its leading argument words. Arguments beyond the list are not
// compared, so a caller may pass just the ones it cares about. The caller must first assert the
// call count, because the record is taken by index.
void expect_call(const Call &k, int fn, const Program &p, uint16_t ret_off, uint16_t cs,
                 std::initializer_list<uint16_t> args) {
    EXPECT_EQ(k.fn, fn);
    EXPECT_EQ(k.ret_off, ret_off);
    EXPECT_EQ(k.ret_seg, rt_seg(p.seg));
    EXPECT_EQ(k.cs, cs);
    int i = 0;
    // The message is built after the comparison has advanced i, hence the i - 1 to name the
    // argument that failed.
    for (uint16_t a : args) EXPECT_EQ(k.args[i++], a) << "argument " << i - 1;
}

TEST(PaletteCopies, DacRangeWriterOfEveryCopy) {
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        start(&c, p);
        fill_palette_pattern();
        g_gh_poll_every_point = true;
        // With the countdown at 1 and the every-point flag set, each poll point is recorded. A
        // large countdown would only be decremented and leave g_gh_poll_count at 0.
        rt_poll_countdown = 1;
        gh_push_args(&c, {PAL_OFF, PAL_SEG, 1, 2});
        gh_far_call(&c, p.seg, p.dac);
        ASSERT_EQ(g_outp_count, 7);
        // The first return address belongs to the single index write. The other three are the red,
        // green and blue writes in the loop body and come round again for the second colour: 1 + 2
        // * 3 = 7 calls.
        const uint16_t rets[] = {0x14, 0x3B, 0x5C, 0x7D, 0x3B, 0x5C, 0x7D};
        for (int i = 0; i < 7; ++i)
            expect_call(g_outps[i], F_OUTP, p, (uint16_t)(p.dac + rets[i]), rt_seg(p.crt),
                        {(uint16_t)(i ? 0x3C9 : 0x3C8)});
        ASSERT_EQ(g_gh_poll_count, 2);
        for (int i = 0; i < 2; ++i) {
            // The poll address lies above the return addresses of the loop body, although the poll
            // is taken before the colour's bytes go out. DI holds the colour about to be written.
            EXPECT_EQ(g_gh_polls[i].addr, p.seg * 16u + p.dac + 0x85);
            EXPECT_EQ(g_gh_polls[i].regs.DI, 1 + i);
        }
        for (int colour = 1; colour <= 2; ++colour)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(dac(colour, k), pattern(3 * colour + k));
        // The routine returns without removing its arguments, so SP must point at the first
        // argument word again.
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

TEST(PaletteCopies, FadeStepOfEveryCopy) {
    for (const Program &p : kPrograms) {
        for (uint16_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << p.name << " mode " << mode);
            CpuContext c;
            // FAKE_DAC puts a recorder in place of the program's own range writer, so the call to
            // it appears in g_calls and adds no polls of its own.
            start(&c, p, FAKE_DAC);
            fill_palette_pattern();
            // The counter is raised before the level is worked out, so starting at 40 gives level
            // 41 for this call.
            mem_wr8(far_data(p), p.step, 40);
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            gh_push_args(&c, {mode, 3, 4});
            gh_far_call(&c, p.seg, p.fade);
            EXPECT_EQ(mem_rd8(far_data(p), p.step), 41);
            ASSERT_EQ(g_call_count, 2);
            // Fading in starts from a cleared work palette, fading out from a copy of the palette.
            // Each direction has its own code, which is why the return and poll offsets below
            // depend on the mode.
            if (mode == 0)
                expect_call(g_calls[0], F_FMEMSET, p, (uint16_t)(p.fade + 0x226), rt_seg(p.crt),
                            {p.work, far_data(p), 0, 768});
            else
                expect_call(g_calls[0], F_FMEMMOVE, p, (uint16_t)(p.fade + 0x51), rt_seg(p.crt),
                            {p.work, far_data(p), PAL_OFF, PAL_SEG, 768});
            expect_call(g_calls[1], F_DAC, p, (uint16_t)(p.fade + (mode ? 0x20B : 0x3CB)), rt_seg(p.seg),
                        {p.work, far_data(p), 3, 4});
            ASSERT_EQ(g_gh_poll_count, 2);
            for (int i = 0; i < 2; ++i) EXPECT_EQ(g_gh_polls[i].addr, p.seg * 16u + p.fade + (mode ? 0x1F7 : 0x3B7));
            // Colours 3 and 4 occupy bytes 9 to 14, three bytes a colour.
            for (int i = 9; i < 15; ++i) {
                // Level 41 caps a fade in at 41 and a fade out at 63 - 41 = 22. A palette byte of
                // 30 would thus show as 30 going in and 22 going out.
                const int ceiling = mode ? 63 - 41 : 41;
                EXPECT_EQ(work_byte(p, i), std::min<int>(pattern(i), ceiling)) << i;
            }
            // Byte 8 is the last component of colour 2, just below the range, so it shows what the
            // clear or copy left there.
            EXPECT_EQ(work_byte(p, 8), mode ? pattern(8) : 0);
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
    }
}

TEST(PaletteCopies, FadeEngineOfEveryCopy) {
    for (const Program &p : kPrograms) {
        for (uint16_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << p.name << " mode " << mode);
            CpuContext c;
            start(&c, p, FAKE_DAC);
            fill_palette_pattern();
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            gh_push_args(&c, {mode});
            gh_far_call(&c, p.seg, p.engine);
            // One call prepares the work palette and each of the 64 steps then sends it whole. The
            // clear or copy is not repeated between steps.
            ASSERT_EQ(g_call_count, 65);
            if (mode == 0)
                expect_call(g_calls[0], F_FMEMSET, p, (uint16_t)(p.engine + 0x262), rt_seg(p.crt),
                            {p.work, far_data(p), 0, 768});
            else
                expect_call(g_calls[0], F_FMEMMOVE, p, (uint16_t)(p.engine + 0x31), rt_seg(p.crt),
                            {p.work, far_data(p), PAL_OFF, PAL_SEG, 768});
            for (int s = 0; s < 64; ++s)
                expect_call(g_calls[1 + s], F_DAC, p, (uint16_t)(p.engine + (mode ? 0x23E : 0x3DE)), rt_seg(p.seg),
                            {p.work, far_data(p), 0, 255});
            // Polls: the step loop, then 256 colour passes, per step.
            ASSERT_EQ(g_gh_poll_count, 64 * 257);
            const uint32_t base = p.seg * 16u + p.engine;
            EXPECT_EQ(g_gh_polls[0].addr, base + (mode ? 0x247 : 0x3E7));
            for (int i = 1; i <= 256; ++i) EXPECT_EQ(g_gh_polls[i].addr, base + (mode ? 0x227 : 0x3C7)) << i;
            // Index 257 is the first poll of the second step, which shows that the pattern of one
            // step poll and 256 colour polls starts over.
            EXPECT_EQ(g_gh_polls[257].addr, base + (mode ? 0x247 : 0x3E7));
            // The last step has a ceiling of 63 going in and 0 going out. Equality with the
            // pattern therefore needs every pattern byte to be at most 63. The keep flags do not
            // matter here, as at a ceiling of 0 a component is 0 either way.
            for (int i = 0; i < 768; ++i) EXPECT_EQ(g_shots[63][i], mode ? 0 : pattern(i)) << i;
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
    }
}

constexpr uint16_t NAME_OFF = 0x0040;

TEST(PaletteCopies, PaletteFileLoaderOfEveryCopy) {
    {
        FILE *f = std::fopen("COPY.PAL", "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 768; ++i) std::fputc(63 - pattern(i), f);
        // The file has to be closed before the loop so that its bytes are flushed and every copy
        // can read all 768 of them.
        std::fclose(f);
    }
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        start(&c, p, FAKE_DAC);
        const char name[] = "COPY.PAL";
        // sizeof counts the terminator too, so nine bytes are stored and the name in DGROUP is a
        // complete C string.
        for (size_t i = 0; i < sizeof name; ++i) mem_wr8(c.DS, (uint16_t)(NAME_OFF + i), (uint8_t)name[i]);
        gh_push_args(&c, {NAME_OFF, c.DS, PAL_OFF, PAL_SEG});
        gh_far_call(&c, p.seg, p.loader);
        // The order is open, read, close, then the DAC writer, so the file is already closed when
        // the colours are shown.
        ASSERT_EQ(g_call_count, 4);
        expect_call(g_calls[0], F_FOPEN, p, (uint16_t)(p.loader + 0x16), rt_seg(p.crt),
                    {NAME_OFF, rt_seg(p.dgroup), p.mode_string, rt_seg(p.dgroup)});
        EXPECT_STREQ(g_open_mode, "rb");
        // The palette is read as one item of 768 bytes, not as 768 items of one byte. The last two
        // words are the stream pointer, offset before segment.
        expect_call(g_calls[1], F_FREAD, p, (uint16_t)(p.loader + 0x4F), rt_seg(p.crt),
                    {PAL_OFF, PAL_SEG, 768, 1, 0, STREAM_SEG});
        expect_call(g_calls[2], F_FCLOSE, p, (uint16_t)(p.loader + 0x65), rt_seg(p.crt), {0, STREAM_SEG});
        expect_call(g_calls[3], F_DAC, p, (uint16_t)(p.loader + 0x82), rt_seg(p.seg), {PAL_OFF, PAL_SEG, 0, 255});
        // The stream pointer keeps its value after fclose; the routine does not clear it.
        EXPECT_EQ(mem_rd16(far_data(p), p.stream), 0);
        EXPECT_EQ(mem_rd16(far_data(p), (uint16_t)(p.stream + 2)), STREAM_SEG);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), 63 - pattern(i)) << i;
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

TEST(PaletteCopies, RangeRotationOfEveryCopy) {
    for (const Program &p : kPrograms) {
        for (uint16_t dir : {0, 1}) {
            SCOPED_TRACE(testing::Message() << p.name << " direction " << dir);
            CpuContext c;
            start(&c, p, FAKE_DAC);
            fill_palette_pattern();
            gh_push_args(&c, {dir, 2, 5});
            gh_far_call(&c, p.seg, p.rotate);
            ASSERT_EQ(g_call_count, 4);
            // Offsets of colours 2, 3 and 5 in the palette: 3 * 2 = 6, 3 * 3 = 9 and 3 * 5 = 15.
            const uint16_t e2 = PAL_OFF + 6, e3 = PAL_OFF + 9, e5 = PAL_OFF + 15;
            if (dir) {
                // The colour that would be overwritten is first saved at the start of the work
                // palette, so a rotation destroys the first three bytes there.
                expect_call(g_calls[0], F_FMEMMOVE, p, (uint16_t)(p.rotate + 0x40), rt_seg(p.crt),
                            {p.work, far_data(p), e2, PAL_SEG, 3});
                // The remaining 5 - 2 = 3 colours move as one block of 9 bytes. Source and
                // destination overlap, so the copy must be one that allows for that.
                expect_call(g_calls[1], F_FMEMMOVE, p, (uint16_t)(p.rotate + 0x83), rt_seg(p.crt),
                            {e2, PAL_SEG, e3, PAL_SEG, 9});
                expect_call(g_calls[2], F_FMEMMOVE, p, (uint16_t)(p.rotate + 0xAE), rt_seg(p.crt),
                            {e5, PAL_SEG, p.work, far_data(p), 3});
            } else {
                expect_call(g_calls[0], F_FMEMMOVE, p, (uint16_t)(p.rotate + 0xDC), rt_seg(p.crt),
                            {p.work, far_data(p), e5, PAL_SEG, 3});
                expect_call(g_calls[1], F_FMEMMOVE, p, (uint16_t)(p.rotate + 0x11F), rt_seg(p.crt),
                            {e3, PAL_SEG, e2, PAL_SEG, 9});
                expect_call(g_calls[2], F_FMEMMOVE, p, (uint16_t)(p.rotate + 0x14A), rt_seg(p.crt),
                            {e2, PAL_SEG, p.work, far_data(p), 3});
            }
            expect_call(g_calls[3], F_DAC, p, (uint16_t)(p.rotate + 0x162), rt_seg(p.seg), {PAL_OFF, PAL_SEG, 2, 5});
            for (int e = 2; e <= 5; ++e) {
                // Direction 1 moves each colour down one place and the first to the end, so colour
                // 2 takes colour 3 and colour 5 takes colour 2. Direction 0 does the reverse:
                // colour 3 takes colour 2 and colour 2 takes colour 5.
                const int from = dir ? (e == 5 ? 2 : e + 1) : (e == 2 ? 5 : e - 1);
                for (int k = 0; k < 3; ++k) EXPECT_EQ(pal_byte(3 * e + k), pattern(3 * from + k)) << e;
            }
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
    }
}

}  // namespace

namespace {

using namespace pal;

// With the program's own C-library binding (the runtime's _fmemset and
// _fmemmove shims at the program's rows, outp recorded ahead of them), the
// one-step fade, the engine and the rotation of every copy do their work.
TEST(PaletteCopies, RoutinesRunOnTheProgramsOwnLibraryRows) {
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        gh_reset(&c);
        g_outp_count = 0;
        // This entry must be in place before the shims are registered. The outp count at the end
        // depends on the recorder still being the one that is called.
        far_register(p.crt, p.outp, fake_outp, "outp");
        const ModuleInfo *m = do2_module_find(p.name);
        ASSERT_NE(m, nullptr);
        gh_register(p.name);
        EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
        EXPECT_EQ(far_lookup(rt_seg(p.crt), p.fmemmove), s_fmemmove);
        EXPECT_EQ(far_lookup(rt_seg(p.crt), p.fmemset), s_fmemset);
        c.DS = rt_seg(p.dgroup);
        // The routines load the segment of their data from these DGROUP words, so each must hold
        // it before the first call.
        for (uint16_t w : {p.step_word, p.palette_word, p.fade_work_word, p.engine_words})
            mem_wr16(c.DS, w, far_data(p));
        mem_wr16(c.DS, (uint16_t)(p.engine_words + 2), far_data(p));
        mem_wr16(far_data(p), p.palette, PAL_OFF);
        mem_wr16(far_data(p), (uint16_t)(p.palette + 2), PAL_SEG);
        fill_palette_pattern();
        // 77h is above 63 and so cannot be a faded value; any byte a routine failed to write would
        // stand out.
        for (int i = 0; i < 768; ++i) set_work_byte(p, i, 0x77);
        // One fade-in step from 0: the work palette cleared, the range at 1.
        mem_wr8(far_data(p), p.step, 0);
        gh_push_args(&c, {0, 4, 6});
        gh_far_call(&c, p.seg, p.fade);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(work_byte(p, i), i >= 12 && i < 21 ? std::min<int>(pattern(i), 1) : 0);
        // One fade-out step: the work palette a copy of the palette.
        c.SP = GH_STACK_TOP;
        // The counter is not reset, so this call takes it from 1 to 2 and the ceiling is 63 - 2 =
        // 61. Colours 4 to 6 are bytes 12 to 20.
        gh_push_args(&c, {1, 4, 6});
        gh_far_call(&c, p.seg, p.fade);
        for (int i = 0; i < 768; ++i)
            EXPECT_EQ(work_byte(p, i), i >= 12 && i < 21 ? std::min<int>(pattern(i), 61) : pattern(i));
        // The engine's fade in ends on the palette.
        c.SP = GH_STACK_TOP;
        gh_push_args(&c, {0});
        gh_far_call(&c, p.seg, p.engine);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(work_byte(p, i), pattern(i));
        // A turn of colours 1..3 and back.
        c.SP = GH_STACK_TOP;
        gh_push_args(&c, {0, 1, 3});
        gh_far_call(&c, p.seg, p.rotate);
        // Direction 0 on colours 1 to 3 brings colour 3 (byte 9) to colour 1 (byte 3), and colour
        // 1 to colour 2 (byte 6).
        EXPECT_EQ(pal_byte(3), pattern(9));
        EXPECT_EQ(pal_byte(6), pattern(3));
        // SP is set back before each further call because the arguments of the one before are
        // still on the stack.
        c.SP = GH_STACK_TOP;
        gh_push_args(&c, {1, 1, 3});
        gh_far_call(&c, p.seg, p.rotate);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), pattern(i));
        // A range of three colours takes 1 + 3 * 3 = 10 writes, for two fade steps and two
        // rotations. The engine sends 1 + 768 = 769 in each of its 64 steps.
        EXPECT_EQ(g_outp_count, 2 * 10 + 64 * 769 + 2 * 10);
    }
}

}  // namespace
