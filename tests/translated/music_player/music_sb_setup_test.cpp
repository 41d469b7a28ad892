// The Sound Blaster set-up: every copy registered under its name, its row
// agreeing with its figures and with the Sound Blaster layer's figures (the
// detection, the probe 10Ch before it, g_sb_port), each copy's calls and
// stores; the detection's result bits one by one; and the real detection on
// the machine's card model.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_control_fixture.h"
#include "tests/translated/sound_blaster/sb_fixture.h"

namespace {

using namespace mus;

// Checks the set-up's two outcomes: with bit 2 set in the detection's answer it goes on to the IRQ
// probe and leaves the voice mode alone, otherwise it skips the probe and sets the voice mode to
// 0. Both leave 220h in the port word. The first test compares the include rows with the figures
// and the Sound Blaster layer's own list. The others call run, which fakes the callees, fills the
// memory words the routine uses and makes the far call; they then read the outcome from the fakes'
// call counts, voice_of and AX.
struct SbSetupRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t sb_port, far_word, sb_seg, detect;
};
// Segment and offset arrive as bare hex digits and get their 0x here. The arguments after `isr`
// fill sb_port, far_word, sb_seg and detect by position, so the list's order must match the
// struct's.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const SbSetupRow kSbSetupCopies[] = {
#include "translated/music_player/music_sb_setup.inc"
};
#undef RECOMP_COPY


struct SbSetupFigures {
    const char *prog;
    // `sb_port` and `far_word` are offsets in DGROUP. `far_word` holds the paragraph of the
    // player's far data, and `voice` is the offset of the voice mode byte inside that paragraph.
    uint16_t seg, off, sb_port, far_word, voice;
    struct { uint16_t seg, off; } detect, probe;
};
const SbSetupFigures kSbSetupFigures[] = {
    {"epil", 0x0EE8, 0x1782, 0x095E, 0x161C, 0x006C, {0x0BC1, 0x01F4}, {0x0BC1, 0x00E8}},
    {"jex2b", 0x0E61, 0x173C, 0x060E, 0x1354, 0x121A, {0x0B3A, 0x01F8}, {0x0B3A, 0x00EC}},
    {"ove", 0x0D7E, 0x1782, 0x0696, 0x0CFE, 0x006C, {0x0A57, 0x01F8}, {0x0A57, 0x00EC}},
    {"score", 0x0D98, 0x1782, 0x0696, 0x0D0C, 0x006C, {0x0A72, 0x01EE}, {0x0A72, 0x00E2}},
    {"so", 0x0DE2, 0x1782, 0x0760, 0x0D80, 0x0072, {0x0ABB, 0x01F2}, {0x0ABB, 0x00E6}},
    {"st1", 0x12D0, 0x1784, 0x03E6, 0x0F34, 0x305C, {0x154A, 0x0114}, {0x154A, 0x0008}},
    {"st2", 0x14EF, 0x1782, 0x071C, 0x0F7E, 0x0C3C, {0x11C8, 0x01F2}, {0x11C8, 0x00E6}},
    {"st22", 0x1565, 0x1782, 0x0718, 0x0FCE, 0x0C3C, {0x123E, 0x01F6}, {0x123E, 0x00EA}},
    {"st3", 0x14B4, 0x1782, 0x073E, 0x0F5E, 0x0C3C, {0x118D, 0x01F6}, {0x118D, 0x00EA}},
    {"st32", 0x15F4, 0x1782, 0x071C, 0x0F66, 0x0C3C, {0x12CD, 0x01F4}, {0x12CD, 0x00E8}},
    {"st4", 0x1560, 0x1782, 0x0718, 0x0F5E, 0x0C3C, {0x1239, 0x01F4}, {0x1239, 0x00E8}},
    {"st42", 0x14DC, 0x1782, 0x0718, 0x0F34, 0x0C3C, {0x11B5, 0x01FA}, {0x11B5, 0x00EE}},
    {"st5", 0x0F38, 0x1782, 0x06A2, 0x0D4A, 0x06EC, {0x0C11, 0x01F2}, {0x0C11, 0x00E6}},
    {"st6", 0x1369, 0x1782, 0x06F2, 0x0EE0, 0x0C42, {0x1042, 0x01FC}, {0x1042, 0x00F0}},
    {"st62", 0x13D8, 0x1782, 0x0718, 0x0F54, 0x0C42, {0x10B1, 0x01FC}, {0x10B1, 0x00F0}},
    {"st63", 0x13C1, 0x1782, 0x06EE, 0x0F22, 0x0C42, {0x109A, 0x01F6}, {0x109A, 0x00EA}},
    {"tit", 0x0CFD, 0x1782, 0x0694, 0x0C96, 0x006C, {0x09D6, 0x01F2}, {0x09D6, 0x00E6}},
    {"vis1", 0x0D3B, 0x173C, 0x06BA, 0x0DC2, 0x006C, {0x0A14, 0x01F0}, {0x0A14, 0x00E4}},
    {"vis2", 0x0DA3, 0x1782, 0x06EA, 0x0F58, 0x006C, {0x0A7D, 0x01EE}, {0x0A7D, 0x00E2}},
    {"vis4", 0x0DE8, 0x1782, 0x06DE, 0x0F16, 0x006C, {0x0AC1, 0x01F8}, {0x0AC1, 0x00EC}},
    {"vis5", 0x0D5C, 0x1782, 0x06BE, 0x0E06, 0x006C, {0x0A35, 0x01FC}, {0x0A35, 0x00F0}},
};

// What the Sound Blaster layer's figures give for a program.
const sbt::SbProgram *layer_of(const char *prog) {
    // The layer's list is searched by name, not by index, so its order does not matter here. A
    // program without a row gives null, which the callers assert against.
    for (const sbt::SbProgram &l : sbt::kPrograms)
        if (std::strcmp(l.name, prog) == 0) return &l;
    return nullptr;
}

const SbSetupFigures *figures_of(const char *prog) {
    for (const SbSetupFigures &f : kSbSetupFigures)
        if (std::strcmp(f.prog, prog) == 0) return &f;
    return nullptr;
}

TEST(MusicSbSetupCopies, RowsAgreeWithTheFiguresAndTheLayersList) {
    // The loop pairs rows and figures by index, so both tables need the same length and the same
    // program order.
    ASSERT_EQ(std::size(kSbSetupCopies), std::size(kSbSetupFigures));
    for (size_t i = 0; i < std::size(kSbSetupCopies); ++i) {
        const SbSetupRow &r = kSbSetupCopies[i];
        const SbSetupFigures &f = kSbSetupFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.sb_port, f.sb_port);
        EXPECT_EQ(r.far_word, f.far_word);
        EXPECT_EQ(r.sb_seg, f.detect.seg);
        EXPECT_EQ(r.detect, f.detect.off);
        EXPECT_EQ(f.probe.seg, f.detect.seg);
        // Detection and probe share a segment at a fixed distance: for epil 01F4h - 10Ch = 00E8h.
        EXPECT_EQ(f.probe.off, f.detect.off - 0x10C);
        expect_registered(f.prog, f.seg, f.off);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(ms->voice_mode, f.voice);
        const sbt::SbProgram *layer = layer_of(f.prog);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->seg, f.detect.seg);
        EXPECT_EQ(layer->e[sbt::R_DETECT], f.detect.off);
        EXPECT_EQ(layer->e[sbt::R_PROBE], f.probe.off);
        EXPECT_EQ(layer->port, f.sb_port);
    }
}

// Differs from the 4 that the detection answers in the test of every copy, so a 5 in AX there is
// the probe's answer and not one left over from the detection.
constexpr uint16_t PROBE_AX = 5;

struct SbRun {
    CpuContext c;
    const SbSetupFigures *f;
    const MusicState *ms;
    // Fake numbers for counting calls. `detect` is -1 when the real detection runs, so only
    // `probe` can be counted then.
    int detect, probe;
};

// One call with the detection answering `detected` (or the real detection
// when `detected` is negative) and the voice mode at `voice`.
void run(SbRun &r, const char *prog, int detected, uint8_t voice) {
    // The ASSERT macros work only in functions that return void, so the results go out through
    // `r`.
    r.f = figures_of(prog);
    ASSERT_NE(r.f, nullptr);
    r.ms = music_state_find(prog);
    gh_reset(&r.c);
    // With a negative `detected` no fake is placed at the detection's address, and the program's
    // own routine answers. The probe is faked in both cases.
    r.detect = detected < 0 ? -1 : gh_fake(r.f->detect.seg, r.f->detect.off, "detection", GH_RET_FAR, (uint16_t)detected);
    r.probe = gh_fake(r.f->probe.seg, r.f->probe.off, "IRQ probe", GH_RET_FAR, PROBE_AX);
    gh_register(prog);
    // DS holds the program's DGROUP, which the layer's routines load for themselves.
    const sbt::SbProgram *layer = layer_of(prog);
    ASSERT_NE(layer, nullptr);
    // This must come before the writes below, which address the words through DS, and it must name
    // the segment the real detection loads, or the two would work on different memory.
    r.c.DS = rt_seg(layer->dgroup);
    const uint16_t para = music_far_seg(r.ms);
    mem_wr16(r.c.DS, r.f->far_word, para);
    // Any value other than 220h would do: the check after the call then proves that the routine
    // stored the port itself, with or without a card.
    mem_wr16(r.c.DS, r.f->sb_port, 0x0123);
    mem_wr8(para, r.f->voice, voice);
    gh_far_call(&r.c, r.f->seg, r.f->off);
    EXPECT_EQ(r.c.SP, GH_STACK_TOP);
    EXPECT_EQ(mem_rd16(r.c.DS, r.f->sb_port), 0x0220);
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        const GhCall &call = g_gh_calls[i];
        EXPECT_EQ(call.stack[1], rt_seg(r.f->seg));
        // The call to the detection returns 0Bh bytes into the routine and the call to the probe
        // 15h; for epil, entered at 1782h, that is 178Dh and 1797h.
        EXPECT_EQ(call.stack[0], r.f->off + (call.fake == r.probe ? 0x15 : 0x0B));
    }
}

uint8_t voice_of(const SbRun &r) { return mem_rd8(music_far_seg(r.ms), r.f->voice); }

TEST(MusicSbSetupCopies, EveryCopyProbesOnACardAndClearsTheVoiceModeWithout) {
    for (const SbSetupFigures &f : kSbSetupFigures) {
        SCOPED_TRACE(f.prog);
        SbRun card;
        // An answer of 4 has only bit 2 set. The 3 used further down has both lower bits set but
        // not bit 2, so a test for any nonzero answer would wrongly take it for a card.
        run(card, f.prog, 4, 2);
        EXPECT_EQ(fake_calls(card.probe), 1);
        EXPECT_EQ(voice_of(card), 2);
        EXPECT_EQ(card.c.AX, PROBE_AX);
        SbRun none;
        run(none, f.prog, 3, 2);
        EXPECT_EQ(fake_calls(none.probe), 0);
        EXPECT_EQ(voice_of(none), 0);
        EXPECT_EQ(none.c.AX, 0);
    }
}

TEST(MusicSbSetup, OnlyBitTwoOfTheDetectionKeepsTheCard) {
    // Covers each combination of the low three bits: 5 (101b) keeps the card, 3 (011b) does not.
    // Both starting voice modes are nonzero, so clearing always shows.
    for (int detected = 0; detected < 8; ++detected)
        for (uint8_t voice : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "detection " << detected << " voice " << (int)voice);
            SbRun r;
            run(r, "st2", detected, voice);
            const bool card = (detected & 4) != 0;
            EXPECT_EQ(fake_calls(r.detect), 1);
            EXPECT_EQ(fake_calls(r.probe), card ? 1 : 0);
            EXPECT_EQ(voice_of(r), card ? voice : 0);
            EXPECT_EQ(r.c.AX, card ? PROBE_AX : 0);
        }
}

// The machine's card model answers the reset and the identification: the
// real detection reports the DSP and the voice mode stays.
TEST(MusicSbSetup, TheMachinesCardKeepsTheVoiceMode) {
    // These two programs have the set-up at different offsets, 1782h in st2 and 173Ch in vis1. The
    // probe count and the unchanged voice mode together show that the real answer had bit 2 set.
    for (const char *prog : {"st2", "vis1"}) {
        SCOPED_TRACE(prog);
        SbRun r;
        run(r, prog, -1, 2);
        EXPECT_EQ(fake_calls(r.probe), 1);
        EXPECT_EQ(voice_of(r), 2);
    }
}

}  // namespace
