// The system-exclusive output reaches g_music_cur_pos and g_music_midi_out
// through two DGROUP words of its own. Here each holds a paragraph of its
// own: the pointer the output reads through each word sits on that word's
// paragraph, a decoy on the other's (the current-track pointer at another
// track, the output pointer at the channel handler), so a read through the
// wrong word shows. The number reader keeps its own word on the far data,
// where g_music_cur_pos names the same track. Words and offsets are the
// figures of music_figures.h.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/music_player/music_play.h"

namespace {

using namespace mus;

constexpr uint16_t POS_PARA = 0x6000, OUT_PARA = 0x7000;
constexpr uint16_t AT = 0x0300, DECOY_AT = 0x0400;

TEST(MusicSysexWords, CurrentTrackAndOutputThroughTheirOwnWords) {
    for (const SysexOutFigures &f : kSysexOutFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        const MusicState *ms = play_machine(&c, f.prog);
        ASSERT_NE(ms, nullptr);
        const uint16_t far = rt_seg(ms->far_seg), cs = rt_seg(ms->player_seg);
        const uint16_t entry = music_track_pos(ms, 3), decoy = music_track_pos(ms, 5);
        set_far_ptr(ms, entry, SONG_SEG, AT);
        set_far_ptr(ms, decoy, SONG_SEG, DECOY_AT);
        put_bytes(SONG_SEG, AT, {0x03, 0x11, 0x22, 0x33});
        put_bytes(SONG_SEG, DECOY_AT, {0x02, 0x66, 0x77});
        mem_wr16(c.DS, f.pos_word, POS_PARA);
        mem_wr16(c.DS, f.out_word, OUT_PARA);
        // g_music_cur_pos: the track on its own word's paragraph and on the
        // far data (the reader's), the decoy track on the output word's.
        mem_wr32(POS_PARA, f.cur_pos, (uint32_t)far << 16 | entry);
        mem_wr32(far, f.cur_pos, (uint32_t)far << 16 | entry);
        mem_wr32(OUT_PARA, f.cur_pos, (uint32_t)far << 16 | decoy);
        // g_music_midi_out: the output fake on its own word's paragraph, the
        // channel handler's fake on the others.
        mem_wr32(OUT_PARA, f.midi_out, (uint32_t)cs << 16 | FAKE_MIDI_OUT);
        mem_wr32(POS_PARA, f.midi_out, (uint32_t)cs << 16 | FAKE_CHANNEL);
        mem_wr32(far, f.midi_out, (uint32_t)cs << 16 | FAKE_CHANNEL);
        g_midi_count = 0;
        g_handed_count = 0;
        gh_push_args(&c, {0xF0});
        gh_far_call(&c, f.seg, f.off);
        ASSERT_EQ(g_midi_count, 4);
        const uint8_t sent[4] = {0xF0, 0x11, 0x22, 0x33};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_midi_bytes[i], sent[i]) << i;
        EXPECT_EQ(g_handed_count, 0) << "nothing reached the channel handler";
        EXPECT_EQ(mem_rd16(far, entry), AT + 4);
        EXPECT_EQ(mem_rd16(far, decoy), DECOY_AT);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

}  // namespace
