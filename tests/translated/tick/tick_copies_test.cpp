// Every copy of the tick and speaker routines: registered under its name and
// flag by its program, its C-library offsets naming the right routines in
// the program's own C-library list, and the layout that holds between the
// routines of one code segment.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include "runtime/far.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/framework/crt_fakes.h"
#include "tests/translated/tick/tick_rows.h"

namespace {

// A missing program is only a non-fatal failure here and null still comes back, so each caller
// asserts the pointer itself before using it.
const ModuleInfo *module(const char *prog) {
    const ModuleInfo *m = do2_module_find(prog);
    EXPECT_NE(m, nullptr) << prog;
    return m;
}

// The offset is checked by looking it up in the program's own C-library list and comparing the
// name found, so the same routine may sit at a different offset in each program. A failed lookup
// becomes "(none)", which fails the comparison with a readable message. `m` must not be null.
void expect_crt(const ModuleInfo *m, uint16_t crt_seg, uint16_t off, const char *name, const char *what) {
    EXPECT_EQ(crt_seg, m->crt_seg) << m->name << " " << what;
    const char *at = crt_name_at(m, off);
    EXPECT_STREQ(at ? at : "(none)", name) << m->name << " " << what;
}

// The copy lists themselves, read into the same rows, each checked value by
// value against the figures: a copy list row that names a wrong DGROUP word,
// offset, C-library routine, flag or variant fails here.
namespace lists {
// The lists write segment and offset as bare hex digits, so 0x is pasted on here: an offset
// written 0186 becomes 0x0186. The remaining columns go into the row as they stand, which means
// the field order of each row struct has to match the column order of its list.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const TickHandlerRow kHandlerCopies[] = {
#include "translated/tick/tick_handler.inc"
};
const TickInstallRow kInstallCopies[] = {
#include "translated/tick/tick_install.inc"
};
const TickDelayRow kDelayCopies[] = {
#include "translated/tick/tick_delay.inc"
};
const TickSineRow kSineCopies[] = {
#include "translated/tick/tick_sine.inc"
};
const SpeakerOffRow kOffCopies[] = {
#include "translated/speaker/speaker_off.inc"
};
#undef RECOMP_COPY
// The remover's list also ends in a bare hex offset, speaker_off. The variadic form can't paste 0x
// onto one column in the middle of its arguments, so the columns are spelled out.
#define RECOMP_COPY(prog, seg, off, isr, far_seg_word, old_int08, crt_seg, setvect, speaker_off) \
    {#prog, 0x##seg, 0x##off, isr, far_seg_word, old_int08, crt_seg, setvect, 0x##speaker_off},
const TickRemoveRow kRemoveCopies[] = {
#include "translated/tick/tick_remove.inc"
};
#undef RECOMP_COPY
// Here speaker_off is the bare hex column again, but with the build after it.
#define RECOMP_COPY(prog, seg, off, isr, crt_seg, outp, ldiv, lrem, speaker_off, build) \
    {#prog, 0x##seg, 0x##off, isr, crt_seg, outp, ldiv, lrem, 0x##speaker_off, build},
const SpeakerToneRow kToneCopies[] = {
#include "translated/speaker/speaker_tone.inc"
};
#undef RECOMP_COPY
}  // namespace lists

// Every row of `list` has the figures' row of the same entry, with the same values.
template <class Row, size_t N, size_t M, class Values>
void expect_rows_are_figures(const Row (&list)[N], const Row (&figures)[M], Values values) {
    // The loop below only looks from the list to the figures. The equal count covers the other
    // direction, as long as no entry occurs twice in the list.
    EXPECT_EQ(N, M);
    for (const Row &r : list) {
        SCOPED_TRACE(gh_function_name(r.prog, r.seg, r.off));
        const Row *f = nullptr;
        // Program, segment and offset together identify an entry. The names are compared as text
        // because the two tables hold separate string literals.
        for (const Row &c : figures)
            if (std::strcmp(c.prog, r.prog) == 0 && c.seg == r.seg && c.off == r.off) f = &c;
        // Without a matching row there is nothing to dereference below. The assertion leaves this
        // helper, so the rows after a missing one go unchecked in that run.
        ASSERT_NE(f, nullptr);
        // `values` leaves out program, segment and offset, since the search has already matched
        // them.
        EXPECT_EQ(values(r), values(*f));
    }
}

// The tuple is written out by hand, here and in the tests below. A field added to a row struct is
// compared only once it is added to its tuple too.
TEST(TickCopies, HandlerListIsTheFigures) {
    expect_rows_are_figures(lists::kHandlerCopies, kTickHandlerRows, [](const TickHandlerRow &r) {
        return std::make_tuple(r.isr, r.dgroup, r.tick_vars, r.flag_seg_word, r.flag_off, r.extra_seg_word, r.extra_off,
                               r.far_seg_word, r.old_int08, r.crt_seg, r.chain_intr, r.build);
    });
}

// The handler offset is compared only with the figures here; the layout test further down ties it
// to the handler's real entry.
TEST(TickCopies, InstallListIsTheFigures) {
    expect_rows_are_figures(lists::kInstallCopies, kTickInstallRows, [](const TickInstallRow &r) {
        return std::make_tuple(r.isr, r.far_seg_word, r.old_int08, r.crt_seg, r.getvect, r.setvect, r.handler);
    });
}

TEST(TickCopies, RemoveListIsTheFigures) {
    expect_rows_are_figures(lists::kRemoveCopies, kTickRemoveRows, [](const TickRemoveRow &r) {
        return std::make_tuple(r.isr, r.far_seg_word, r.old_int08, r.crt_seg, r.setvect, r.speaker_off);
    });
}

// The variant is part of the tuple because the later tests derive from it which of the optional
// words must be zero.
TEST(TickCopies, DelayListIsTheFigures) {
    expect_rows_are_figures(lists::kDelayCopies, kTickDelayRows, [](const TickDelayRow &r) {
        return std::make_tuple(r.isr, r.tick_count, r.key_seg_word, r.key_item, r.music_seg_word, r.music_playing,
                               r.restart_seg_word, r.restart_off, r.play_seg, r.play_off, r.variant);
    });
}

TEST(TickCopies, SineListIsTheFigures) {
    expect_rows_are_figures(lists::kSineCopies, kTickSineRows,
                            [](const TickSineRow &r) { return std::make_tuple(r.isr, r.table); });
}

TEST(TickCopies, SpeakerToneListIsTheFigures) {
    expect_rows_are_figures(lists::kToneCopies, kSpeakerToneRows, [](const SpeakerToneRow &r) {
        return std::make_tuple(r.isr, r.crt_seg, r.outp, r.ldiv, r.lrem, r.speaker_off, r.build);
    });
}

TEST(TickCopies, SpeakerOffListIsTheFigures) {
    expect_rows_are_figures(lists::kOffCopies, kSpeakerOffRows,
                            [](const SpeakerOffRow &r) { return std::make_tuple(r.isr, r.crt_seg, r.outp); });
}

// The row counts catch an extra or repeated row, which the lookups by program name would not
// notice. There is one delay row more than there are handlers, so delays can't be treated as one
// per program.
TEST(TickCopies, EveryProgramCarriesTheModuleOnceAndTheSineWhereItLinksIt) {
    EXPECT_EQ(sizeof kTickHandlerRows / sizeof kTickHandlerRows[0], 27u);
    EXPECT_EQ(sizeof kTickInstallRows / sizeof kTickInstallRows[0], 27u);
    EXPECT_EQ(sizeof kTickRemoveRows / sizeof kTickRemoveRows[0], 27u);
    EXPECT_EQ(sizeof kTickDelayRows / sizeof kTickDelayRows[0], 28u);
    EXPECT_EQ(sizeof kTickSineRows / sizeof kTickSineRows[0], 22u);
    EXPECT_EQ(sizeof kSpeakerToneRows / sizeof kSpeakerToneRows[0], 27u);
    EXPECT_EQ(sizeof kSpeakerOffRows / sizeof kSpeakerOffRows[0], 27u);
    // These five account for the difference between the counts: 27 handlers less 5 gives the 22
    // sine rows.
    std::set<std::string> without_sine = {"jex2b", "pro1", "pro2", "pwd", "st1"};
    // The module table ends at an entry whose name is null.
    for (const ModuleInfo *m = g_do2_modules; m->name; ++m) {
        SCOPED_TRACE(m->name);
        EXPECT_NE(tick_row(kTickHandlerRows, m->name), nullptr);
        EXPECT_NE(tick_row(kTickInstallRows, m->name), nullptr);
        EXPECT_NE(tick_row(kTickRemoveRows, m->name), nullptr);
        EXPECT_NE(tick_row(kTickDelayRows, m->name), nullptr);
        EXPECT_NE(tick_row(kSpeakerToneRows, m->name), nullptr);
        EXPECT_NE(tick_row(kSpeakerOffRows, m->name), nullptr);
        // Comparing two truth values checks both directions: a program outside the set must have a
        // sine, and one inside it must not.
        EXPECT_EQ(tick_row(kTickSineRows, m->name) == nullptr, without_sine.count(m->name) == 1);
    }
}

TEST(TickCopies, HandlersAreInterruptHandlersOfTheirBuildWithTheirProgramsData) {
    for (const TickHandlerRow &r : kTickHandlerRows) {
        SCOPED_TRACE(r.prog);
        EXPECT_EQ(r.isr, 1);
        gh_expect_program_registers(r.prog, r.seg, r.off, FAR_FLAG_ISR);
        const ModuleInfo *m = module(r.prog);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(r.dgroup, m->dgroup);
        expect_crt(m, r.crt_seg, r.chain_intr, "_chain_intr", "handler");
        // The far-data flag and the extra byte exist exactly in the builds that have them.
        const bool far_flag = r.build == TICK_SINGLE || r.build == TICK_COUNTDOWN;
        // A zero segment word stands for "this build has no such item". Comparing it with the
        // build flag therefore rejects a word that is missing as well as one that should not be
        // there. TICK_COUNTDOWN is the one build that needs both this word and the extra one.
        EXPECT_EQ(r.flag_seg_word != 0, far_flag);
        const bool extra = r.build == TICK_HOLD || r.build == TICK_COUNTDOWN;
        EXPECT_EQ(r.extra_seg_word != 0, extra);
    }
    // The builds, by program.
    const struct {
        const char *prog;
        int build;
    } kBuilds[] = {{"pro3", TICK_HOLD},   {"pro4", TICK_HOLD},   {"jex2b", TICK_SINGLE}, {"pro1", TICK_SINGLE},
                   {"pro2", TICK_SINGLE}, {"st1", TICK_SINGLE},  {"pwd", TICK_COUNTDOWN}};
    for (const TickHandlerRow &r : kTickHandlerRows) {
        // A program not named in kBuilds is expected to be the four-counter build, so a new
        // program of another build needs an entry there.
        int build = TICK_FOUR_COUNTER;
        for (const auto &b : kBuilds)
            if (std::strcmp(b.prog, r.prog) == 0) build = b.build;
        EXPECT_EQ(r.build, build) << r.prog;
    }
}

// Takes the handler as the anchor and finds the other four routines by program name. The distances
// are the sizes of the code between entries: with install at 0010h, remove is at 004Ch, tone at
// 007Ah, speaker off at 011Eh and the handler at 013Dh. For pwd the last two come one byte
// earlier.
TEST(TickCopies, InstallerRemoverAndSpeakerRoutinesLieAroundTheHandler) {
    for (const TickHandlerRow &h : kTickHandlerRows) {
        SCOPED_TRACE(h.prog);
        const ModuleInfo *m = module(h.prog);
        ASSERT_NE(m, nullptr);
        const TickInstallRow *in = tick_row(kTickInstallRows, h.prog);
        const TickRemoveRow *rm = tick_row(kTickRemoveRows, h.prog);
        const SpeakerOffRow *so = tick_row(kSpeakerOffRows, h.prog);
        const SpeakerToneRow *to = tick_row(kSpeakerToneRows, h.prog);
        ASSERT_TRUE(in && rm && so && to);
        // The offset arithmetic below means something only if all five routines share one segment,
        // so this is checked first.
        for (uint16_t seg : {in->seg, rm->seg, so->seg, to->seg}) EXPECT_EQ(seg, h.seg);
        gh_expect_program_registers(h.prog, in->seg, in->off, 0);
        gh_expect_program_registers(h.prog, rm->seg, rm->off, 0);
        gh_expect_program_registers(h.prog, so->seg, so->off, 0);
        gh_expect_program_registers(h.prog, to->seg, to->off, 0);
        // A sum of zero shows that none of the four carries the interrupt flag; only the handler
        // does.
        EXPECT_EQ(in->isr + rm->isr + so->isr + to->isr, 0);
        // install, remove (3Ch later), tone (2Eh later), speaker off, handler (1Fh later).
        EXPECT_EQ(rm->off, in->off + 0x3C);
        EXPECT_EQ(to->off, rm->off + 0x2E);
        // The pwd build of the tone routine is one byte shorter, A3h instead of A4h, which moves
        // everything after it.
        EXPECT_EQ(so->off, to->off + (to->build == TONE_PWD ? 0xA3 : 0xA4));
        EXPECT_EQ(h.off, so->off + 0x1F);
        // The installer holds the handler's offset as a value of its own, and so do the remover
        // and the tone routine for speaker off. Each must name the entry in the same program, not
        // the one of a neighbouring copy.
        EXPECT_EQ(in->handler, h.off);
        EXPECT_EQ(rm->speaker_off, so->off);
        EXPECT_EQ(to->speaker_off, so->off);
        EXPECT_EQ(to->build == TONE_PWD, std::strcmp(h.prog, "pwd") == 0);
        // One g_old_int08, reached through one DGROUP word, in all three routines.
        EXPECT_EQ(in->far_seg_word, h.far_seg_word);
        EXPECT_EQ(rm->far_seg_word, h.far_seg_word);
        EXPECT_EQ(in->old_int08, h.old_int08);
        EXPECT_EQ(rm->old_int08, h.old_int08);
        expect_crt(m, in->crt_seg, in->getvect, "_dos_getvect", "install");
        expect_crt(m, in->crt_seg, in->setvect, "_dos_setvect", "install");
        expect_crt(m, rm->crt_seg, rm->setvect, "_dos_setvect", "remove");
        expect_crt(m, so->crt_seg, so->outp, "outp", "speaker off");
        expect_crt(m, to->crt_seg, to->outp, "outp", "tone");
        expect_crt(m, to->crt_seg, to->ldiv, "_aFldiv", "tone");
        expect_crt(m, to->crt_seg, to->lrem, "_aFlrem", "tone");
    }
}

TEST(TickCopies, DelaysCountTheHandlersCounterInTheirVariant) {
    const struct {
        const char *prog;
        // The offset is part of the key because a program can have more than one delay, each with
        // its own variant.
        uint16_t off;
        int variant;
    } kVariants[] = {
        {"jex2b", 0x0184, DELAY_PLAIN_CLEAR},  {"pro1", 0x0186, DELAY_KEY_BIT_CLEAR},
        {"pro2", 0x017C, DELAY_KEY_BIT_CLEAR}, {"st1", 0x017E, DELAY_KEY_BIT_CLEAR},
        {"pwd", 0x01B5, DELAY_KEY_BIT},        {"pro3", 0x01A4, DELAY_PLAIN},
        {"st5", 0x018F, DELAY_PLAIN},          {"pro4", 0x01A4, DELAY_MUSIC},
        {"st2", 0x0193, DELAY_WRITE_BACK},     {"st22", 0x018B, DELAY_WRITE_BACK},
        {"st32", 0x0189, DELAY_WRITE_BACK},    {"st4", 0x0189, DELAY_WRITE_BACK},
        {"st42", 0x0191, DELAY_WRITE_BACK},    {"st6", 0x0189, DELAY_WRITE_BACK},
        {"st62", 0x0189, DELAY_WRITE_BACK},    {"st63", 0x018F, DELAY_WRITE_BACK},
    };
    for (const TickDelayRow &d : kTickDelayRows) {
        SCOPED_TRACE(gh_function_name(d.prog, d.seg, d.off));
        const TickHandlerRow *h = tick_row(kTickHandlerRows, d.prog);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(d.isr, 0);
        gh_expect_program_registers(d.prog, d.seg, d.off, 0);
        EXPECT_EQ(d.seg, h->seg);
        // The delay and the handler each carry the counter's offset. If they differed, the delay
        // would wait on a word that its handler does not count.
        EXPECT_EQ(d.tick_count, h->tick_vars);
        // A delay not listed in kVariants is expected to read a key byte.
        int variant = DELAY_KEY_BYTE;
        for (const auto &v : kVariants)
            if (std::strcmp(v.prog, d.prog) == 0 && v.off == d.off) variant = v.variant;
        EXPECT_EQ(d.variant, variant);
        // DELAY_PLAIN_CLEAR counts as keyed in spite of its name: only DELAY_PLAIN and
        // DELAY_WRITE_BACK have no key word.
        const bool keyed = d.variant != DELAY_PLAIN && d.variant != DELAY_WRITE_BACK;
        EXPECT_EQ(d.key_seg_word != 0, keyed);
        EXPECT_EQ(d.play_off != 0, d.variant == DELAY_MUSIC);
    }
}

// The keyboard handler's key state that a keyed delay reads: the released
// byte (key bytes + 16h) of the newer builds, g_key_bits of the older code
// base. The delay and the handler reach it through DGROUP words of their
// own, so only the far offset ties the two copy lists together.
struct KeyStateRow {
    const char *prog;
    uint16_t item;
    // True for rows from the older keyboard list, where `item` is the offset of the key bits;
    // false where it is the offset of the released byte.
    bool bits;
    uint16_t dgroup;
};

// Both keyboard lists mix several routines. The rows of installers and removers expand to nothing,
// so only handler rows reach the table.
#define KEY_ROW_install(...)
#define KEY_ROW_install_old(...)
#define KEY_ROW_remove(...)
// The list gives the base of the key bytes, and the offset of the released byte is computed from
// it: a base of 1000h gives 1016h.
#define KEY_ROW_handler(prog, dgroup, crt_seg, inp, chain, prev, words, old_int09, last_code, key_base, ...) \
    {#prog, (uint16_t)((key_base) + 0x16), false, dgroup},
// The older handler's list names the key bits directly, so no offset is added.
#define KEY_ROW_handler_old(prog, dgroup, crt_seg, inp, disable, outp, enable, bits_word, key_bits, ...) \
    {#prog, key_bits, true, dgroup},
// The routine column selects the KEY_ROW_ macro by token pasting. A routine name without such a
// macro would break the build instead of being skipped silently.
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) KEY_ROW_##routine(prog, __VA_ARGS__)
const KeyStateRow kKeyStateCopies[] = {
#include "translated/keyboard/kbd_file.inc"
#include "translated/keyboard/kbd_file_old.inc"
};
#undef RECOMP_COPY

TEST(TickCopies, KeyedDelaysReadTheKeyStateTheirKeyboardHandlerWrites) {
    int checked = 0;
    for (const TickDelayRow &d : kTickDelayRows) {
        // A zero key word marks a delay that reads no key state, so there is nothing to compare.
        if (d.key_seg_word == 0) continue;
        SCOPED_TRACE(gh_function_name(d.prog, d.seg, d.off));
        const KeyStateRow *k = nullptr;
        for (const KeyStateRow &r : kKeyStateCopies)
            if (std::strcmp(r.prog, d.prog) == 0) k = &r;
        if (std::strcmp(d.prog, "pro4") == 0) {
            // pro4's keyboard handler is its own prologue code, not a copy.
            EXPECT_EQ(k, nullptr);
            continue;
        }
        ASSERT_NE(k, nullptr);
        // These three variants go with the older handler's key bits; the other keyed ones go with
        // the released byte.
        const bool bits =
            d.variant == DELAY_KEY_BIT_CLEAR || d.variant == DELAY_KEY_BIT || d.variant == DELAY_PLAIN_CLEAR;
        EXPECT_EQ(k->bits, bits);
        EXPECT_EQ(d.key_item, k->item);
        const TickHandlerRow *h = tick_row(kTickHandlerRows, d.prog);
        ASSERT_NE(h, nullptr);
        // Equal offsets name the same memory only within the same data segment, so the handler's
        // DGROUP is compared as well.
        EXPECT_EQ(k->dgroup, h->dgroup);
        ++checked;
    }
    // Guards against the loop skipping rows unnoticed. Of the 28 delays, the ten listed as
    // DELAY_PLAIN or DELAY_WRITE_BACK read no key, which leaves 18; the two not counted here are
    // pro4's.
    EXPECT_EQ(checked, 16);
}

// The figures give the table as an offset only. It must be nonzero, as zero would mean no table,
// and even.
TEST(TickCopies, SinesAreOrdinaryRoutinesWithATableInDgroup) {
    for (const TickSineRow &s : kTickSineRows) {
        SCOPED_TRACE(s.prog);
        EXPECT_EQ(s.isr, 0);
        gh_expect_program_registers(s.prog, s.seg, s.off, 0);
        EXPECT_NE(s.table, 0);
        EXPECT_EQ(s.table % 2, 0);
    }
}

}  // namespace
