// The voice clip start: every copy registered under its name, its row
// agreeing with its figures and the start wrapper lying 2Fh after the stop;
// the voice modes; the first block's address with its 16-bit wrap; and a clip
// from the VOC builder started through the real wrappers and the native
// voice driver, after which the registered status word reads FFFFh.
#include <gtest/gtest.h>

#include "machine/audio.h"
#include "machine/ctvoice.h"
#include "support/voc_builder.h"
#include "tests/translated/music_player/music_control_fixture.h"
#include "tests/translated/sound_drivers/voice_rows.h"

namespace {

using namespace mus;

// One row of the translated clip start as its include table gives it. Only the stop wrapper's
// offset is kept, since the copies test holds the start wrapper to the same segment, 2Fh further
// on.
struct ClipRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_word, voice_seg, stop;
};
// The include table writes segment and offset as bare hex digits, so the macro pastes 0x in front
// of them; 0CFD becomes 0x0CFD. The arguments after isr fill far_word, voice_seg and stop by
// position, so their order must match the struct.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const ClipRow kClipCopies[] = {
#include "translated/music_player/music_clip.inc"
};
#undef RECOMP_COPY

// The CT-VOICE image paragraph behind each program's clip-start wrapper.
struct PointerCall {
    const char *prog;
    // The function number is kept because the copies test picks out the function-6 row; the driver
    // word is the paragraph the wrapper calls into.
    uint16_t seg, off, driver, function;
};
// Here isr and buffer are dropped and the rest is named one by one, because the struct has no
// place for them.
#define RECOMP_COPY(prog, seg, off, isr, driver, function, buffer) {#prog, 0x##seg, 0x##off, driver, function},
const PointerCall kPointerCopies[] = {
#include "translated/sound_drivers/voice_pointer.inc"
};
#undef RECOMP_COPY

// Entry, DGROUP word, voice mode offset, stop and start wrappers, and the
// return offsets where the description gives them (0 where it does not).
struct ClipFigures {
    const char *prog;
    // far_word is the offset in DGROUP of the word that holds the far data paragraph, and voice is
    // an offset inside that paragraph. Reaching the voice mode takes both.
    uint16_t seg, off, far_word, voice;
    struct { uint16_t seg, off; } stop, start;
    // The two are given together or both left at 0, since the check looks at ret_stop alone before
    // comparing either.
    uint16_t ret_stop, ret_start;
};
// Rows stand in the same order as kClipCopies, because the two tables are compared index by index.
// Row 0 also serves the voice mode and wrap tests, which run a single copy.
const ClipFigures kClipFigures[] = {
    {"epil", 0x0EE8, 0x18BC, 0x161C, 0x006C, {0x0BC1, 0x0451}, {0x0BC1, 0x0480}, 0x0000, 0x0000},
    {"jex2b", 0x0E61, 0x1848, 0x1354, 0x121A, {0x0B3A, 0x0455}, {0x0B3A, 0x0484}, 0x0000, 0x0000},
    {"ove", 0x0D7E, 0x18BC, 0x0CFE, 0x006C, {0x0A57, 0x0455}, {0x0A57, 0x0484}, 0x0000, 0x0000},
    {"score", 0x0D98, 0x18BC, 0x0D0C, 0x006C, {0x0A72, 0x044B}, {0x0A72, 0x047A}, 0x0000, 0x0000},
    {"so", 0x0DE2, 0x18BC, 0x0D80, 0x0072, {0x0ABB, 0x044F}, {0x0ABB, 0x047E}, 0x0000, 0x0000},
    {"st1", 0x12D0, 0x18BE, 0x0F34, 0x305C, {0x154A, 0x0341}, {0x154A, 0x0370}, 0x0000, 0x0000},
    {"st2", 0x14EF, 0x18BC, 0x0F7E, 0x0C3C, {0x11C8, 0x044F}, {0x11C8, 0x047E}, 0x0000, 0x0000},
    {"st22", 0x1565, 0x18BC, 0x0FCE, 0x0C3C, {0x123E, 0x0453}, {0x123E, 0x0482}, 0x0000, 0x0000},
    {"st3", 0x14B4, 0x18BC, 0x0F5E, 0x0C3C, {0x118D, 0x0453}, {0x118D, 0x0482}, 0x0000, 0x0000},
    {"st32", 0x15F4, 0x18BC, 0x0F66, 0x0C3C, {0x12CD, 0x0451}, {0x12CD, 0x0480}, 0x0000, 0x0000},
    {"st4", 0x1560, 0x18BC, 0x0F5E, 0x0C3C, {0x1239, 0x0451}, {0x1239, 0x0480}, 0x0000, 0x0000},
    {"st42", 0x14DC, 0x18BC, 0x0F34, 0x0C3C, {0x11B5, 0x0457}, {0x11B5, 0x0486}, 0x0000, 0x0000},
    {"st5", 0x0F38, 0x18BC, 0x0D4A, 0x06EC, {0x0C11, 0x044F}, {0x0C11, 0x047E}, 0x0000, 0x0000},
    {"st6", 0x1369, 0x18BC, 0x0EE0, 0x0C42, {0x1042, 0x0459}, {0x1042, 0x0488}, 0x18D7, 0x18ED},
    {"st62", 0x13D8, 0x18BC, 0x0F54, 0x0C42, {0x10B1, 0x0459}, {0x10B1, 0x0488}, 0x18D7, 0x18ED},
    {"st63", 0x13C1, 0x18BC, 0x0F22, 0x0C42, {0x109A, 0x0453}, {0x109A, 0x0482}, 0x18D7, 0x18ED},
    {"tit", 0x0CFD, 0x18BC, 0x0C96, 0x006C, {0x09D6, 0x044F}, {0x09D6, 0x047E}, 0x18D7, 0x18ED},
    {"vis1", 0x0D3B, 0x1848, 0x0DC2, 0x006C, {0x0A14, 0x044D}, {0x0A14, 0x047C}, 0x1863, 0x1879},
    {"vis2", 0x0DA3, 0x18BC, 0x0F58, 0x006C, {0x0A7D, 0x044B}, {0x0A7D, 0x047A}, 0x18D7, 0x18ED},
    {"vis4", 0x0DE8, 0x18BC, 0x0F16, 0x006C, {0x0AC1, 0x0455}, {0x0AC1, 0x0484}, 0x18D7, 0x18ED},
    {"vis5", 0x0D5C, 0x18BC, 0x0E06, 0x006C, {0x0A35, 0x0459}, {0x0A35, 0x0488}, 0x18D7, 0x18ED},
};

TEST(MusicClipCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    // An assertion, not an expectation: the loop indexes both tables with one counter and would
    // read past the shorter one.
    ASSERT_EQ(std::size(kClipCopies), std::size(kClipFigures));
    for (size_t i = 0; i < std::size(kClipCopies); ++i) {
        const ClipRow &r = kClipCopies[i];
        const ClipFigures &f = kClipFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.far_word, f.far_word);
        EXPECT_EQ(r.voice_seg, f.stop.seg);
        EXPECT_EQ(r.stop, f.stop.off);
        EXPECT_EQ(f.start.seg, f.stop.seg);
        // For epil the stop lies at 0451h, so the start must lie at 0451h + 2Fh = 0480h.
        EXPECT_EQ(f.start.off, f.stop.off + 0x2F);
        if (f.ret_stop) {
            // These distances are the ones start_clip expects on the stack for every copy,
            // including those whose figures leave them at 0. For tit, 18BCh + 1Bh = 18D7h and
            // 18BCh + 31h = 18EDh.
            EXPECT_EQ(f.ret_stop, f.off + 0x1B);
            EXPECT_EQ(f.ret_start, f.off + 0x31);
        }
        expect_registered(f.prog, f.seg, f.off);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(ms->voice_mode, f.voice);
        // Counting the matches, where a search would stop at the first, makes a doubled row fail
        // as well as a missing one.
        int found = 0;
        for (const PointerCall &p : kPointerCopies)
            found += std::strcmp(p.prog, f.prog) == 0 && p.seg == f.start.seg && p.off == f.start.off && p.function == 6;
        EXPECT_EQ(found, 1) << "the start wrapper is the program's function-6 call";
    }
}

// What one faked run leaves for its test: stop and start are the handles gh_fake returned, to be
// compared with the fake field of each logged call, and ax is the routine's return value.
struct ClipRun {
    CpuContext c;
    const ClipFigures *f;
    int stop, start;
    uint16_t ax;
};

constexpr uint16_t CLIP_SEG = 0x3000;  // absolute

// Runs one copy with both wrappers faked. It sets up the DGROUP word, the voice mode and the
// clip's header word, calls the routine with the clip's far pointer, and checks the return address
// of each logged call. Which calls happen, and with what arguments, is left to the caller.
void start_clip(ClipRun &r, const ClipFigures &f, uint8_t voice, uint16_t clip_off, uint16_t header) {
    r.f = &f;
    const MusicState *ms = music_state_find(f.prog);
    gh_reset(&r.c);
    r.stop = gh_fake(f.stop.seg, f.stop.off, "voice stop", GH_RET_FAR);
    r.start = gh_fake(f.start.seg, f.start.off, "voice start", GH_RET_FAR, 0);
    gh_register(f.prog);
    const uint16_t para = music_far_seg(ms);
    // The routine finds the voice mode through this DGROUP word, so it has to hold the paragraph
    // that the next line writes into.
    mem_wr16(r.c.DS, f.far_word, para);
    mem_wr8(para, f.voice, voice);
    // A VOC file keeps the offset of its first data block in the word at 14h. The cast lets that
    // address wrap: a clip at FFF0h has its header word at 0004h.
    mem_wr16(CLIP_SEG, (uint16_t)(clip_off + 0x14), header);
    // Marker values, so that a run which calls nothing can be shown to leave these registers
    // alone.
    r.c.BX = 0xB0B0;
    r.c.CX = 0xC0C0;
    r.c.DX = 0xD0D0;
    r.ax = gh_far_call_c(&r.c, f.seg, f.off, {clip_off, CLIP_SEG});
    // A voice mode that starts nothing logs no call and skips the loop; the second bound keeps the
    // index inside the log.
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(f.seg));
        // A far call pushes the segment first and the offset last, so the offset is at stack[0].
        // For tit the stop returns to 18D7h and the start to 18EDh.
        EXPECT_EQ(g_gh_calls[i].stack[0], f.off + (g_gh_calls[i].fake == r.stop ? 0x1B : 0x31));
    }
}

TEST(MusicClip, EveryCopyStopsThenStartsAtTheFirstBlockWithClips) {
    for (const ClipFigures &f : kClipFigures) {
        SCOPED_TRACE(f.prog);
        ClipRun r;
        start_clip(r, f, 2, 0x0100, 0x001A);
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].fake, r.stop);
        EXPECT_EQ(g_gh_calls[1].fake, r.start);
        // The block address is the clip's offset plus the header word: 0100h + 001Ah = 011Ah.
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x011A);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), CLIP_SEG);
        EXPECT_EQ(r.ax, 0);
    }
}

TEST(MusicClip, OtherVoiceModesCallNothingAndReturnTheMode) {
    // 82h differs from 2 only in its top bit, so it shows that the whole byte is compared. It must
    // also come back in AX as 0082h, without sign extension.
    for (uint8_t voice : {0, 1, 3, 0x82}) {
        SCOPED_TRACE((int)voice);
        ClipRun r;
        start_clip(r, kClipFigures[0], voice, 0x0100, 0x001A);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(r.ax, voice);
        EXPECT_EQ(r.c.BX, 0xB0B0);
        EXPECT_EQ(r.c.CX, 0xC0C0);
        EXPECT_EQ(r.c.DX, 0xD0D0);
    }
}

// The header word read and the sum both stay inside the clip's segment.
TEST(MusicClip, TheFirstBlockAddressWrapsInsideTheSegment) {
    const struct {
        uint16_t clip, header, first;
    } cases[] = {{0x0000, 0x001A, 0x001A}, {0xFFE8, 0x001A, 0x0002}, {0xFFF0, 0x001A, 0x000A}, {0xFFF0, 0x0020, 0x0010}};
    // With the clip at FFE8h the header word is still read at FFFCh, but the sum 10002h wraps to
    // 0002h. With the clip at FFF0h both wrap: the word is read at 0004h, and 001Ah gives 000Ah
    // while 0020h gives 0010h.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.clip);
        ClipRun r;
        start_clip(r, kClipFigures[0], 2, k.clip, k.header);
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), k.first);
        // The carry out of the offset must not reach the segment.
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), CLIP_SEG);
    }
}

// Through the program's real wrappers and the native voice driver: the
// status word registered with function 5 reads FFFFh once the clip started,
// and a clip with no sound leaves it at the stop's 0.
TEST(MusicClip, AClipStartedThroughTheDriverShowsInTheStatusWord) {
    const uint16_t status = 0x071A;  // st2's voice status word
    const ClipFigures *f = nullptr;
    for (const ClipFigures &x : kClipFigures)
        if (std::strcmp(x.prog, "st2") == 0) f = &x;
    ASSERT_NE(f, nullptr);
    // The start wrapper's driver paragraph, from the voice driver calls' figures.
    const sdt::VoiceRow *p = nullptr;
    for (const sdt::VoiceRow &x : sdt::kVoiceRows)
        if (std::strcmp(x.prog, "st2") == 0 && x.seg == f->start.seg && x.off == f->start.off) p = &x;
    ASSERT_NE(p, nullptr);
    // Makes sure the row found is the clip-start call before its driver paragraph is used.
    ASSERT_EQ(p->function, 6);
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "sound" : "end block only");
        CpuContext c;
        gh_reset(&c);
        // Only the driver's entry is replaced here, at offset 0 of its paragraph; the stop and
        // start wrappers run as translated.
        far_register(p->driver, 0, ctvoice_entry, "ctvoice_entry");
        gh_register("st2");
        ctvoice_reset();
        audio_init(8000, 0);
        audio_set_music_volume(0);
        const MusicState *ms = music_state_find("st2");
        mem_wr16(c.DS, f->far_word, music_far_seg(ms));
        mem_wr8(music_far_seg(ms), ms->voice_mode, 2);
        // A word-sized read of the mode would see A502h instead of 2, and the clip would not
        // start.
        mem_wr8(music_far_seg(ms), (uint16_t)(ms->voice_mode + 1), 0xA5);  // above the voice mode, no part of it
        // Function 5 registers the status word.
        CpuContext reg = c;
        // ES:DI carries the status word's address and BX the function number. The call works on a
        // copy of the context, so c keeps its registers for the clip start.
        reg.ES = c.DS;
        reg.DI = status;
        reg.BX = 5;
        gh_far_call(&reg, p->driver, 0);
        // Written after the registration, so that neither expected result, FFFFh or 0, can be a
        // leftover.
        mem_wr16(c.DS, status, 0x1234);
        Bytes blocks;
        if (sound) voc_sound(blocks, 131, Bytes(400, 200));
        voc_end(blocks);
        const Bytes file = voc_file(blocks);
        // The file lies at the far address passed to the routine below, so the header word is the
        // builder's own and not a poked one.
        mem_write_block(CLIP_SEG, 0x0100, file.data(), file.size());
        EXPECT_EQ(gh_far_call_c(&c, f->seg, f->off, {0x0100, CLIP_SEG}), 0);
        EXPECT_EQ(mem_rd16(c.DS, status), sound ? 0xFFFF : 0);
        // The mixer's own view must agree with the status word, so a status written without a
        // playing voice fails too.
        EXPECT_EQ(audio_voice_busy(), sound);
    }
}

}  // namespace
