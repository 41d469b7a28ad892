// The MIDI file header loader reaches the far data through six DGROUP words,
// one per use: the current-track pointer, the track count's store (and the
// count handed to the chunk walk), the division, the first delta times, the
// first status bytes and the count the track loop tests. Here each word holds
// a paragraph of its own, so a store or a load made through the wrong word
// lands on, or reads from, another paragraph. The words and far offsets are
// the figures of music_figures.h.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

// One paragraph per word, by use: cur_pos, count, division, next_time,
// status, count test. The track positions stay in the far data segment,
// whose paragraph the loader takes from a constant.
constexpr uint16_t kPara[6] = {0x3000, 0x4000, 0x6000, 0x7000, 0x8000, 0x9000};
constexpr uint8_t GUARD = 0xA5;

uint16_t word_of(const HeaderFigures &f, int k) { return f.w[1] ? f.w[k] : (uint16_t)(f.w[0] + 2 * k); }

// Three tracks behind a standard header, division 0180h; the count the loop
// tests says 2.
TEST(MusicHeaderWords, EachUseReadsAndWritesThroughItsOwnWord) {
    const MidiBytes song = midi_file(1, 0x0180, {midi_chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}),
                                                 midi_chunk("MTrk", {0x81, 0x00, 0xC0, 0x05, 0x00}),
                                                 midi_chunk("MTrk", {0x05, 0xB1, 0x07, 0x64})});
    for (const HeaderFigures &f : kHeaderFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        start(&c, f.prog);
        const uint16_t far = rt_seg(f.far_seg);
        // The far data first: in st5 the harness's DGROUP words lie over far
        // offsets of the track table.
        for (uint16_t at : {f.cur_pos, f.track_count, f.division}) mem_fill_block(far, at, GUARD, 4);
        mem_fill_block(far, f.next_time, GUARD, 4 * MUSIC_TRACKS);
        mem_fill_block(far, f.status, GUARD, MUSIC_TRACKS);
        mem_fill_block(far, f.pos, GUARD, 4 * MUSIC_TRACKS);
        for (int k = 0; k < 6; ++k) {
            mem_wr16(c.DS, word_of(f, k), kPara[k]);
            for (uint16_t at : {f.cur_pos, f.track_count, f.division}) mem_fill_block(kPara[k], at, GUARD, 4);
            mem_fill_block(kPara[k], f.next_time, GUARD, 4 * MUSIC_TRACKS);
            mem_fill_block(kPara[k], f.status, GUARD, MUSIC_TRACKS);
        }
        mem_wr16(kPara[5], f.track_count, 2);
        put_bytes(SONG_SEG, 0x0100, song);
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, f.seg, f.off);

        EXPECT_EQ(mem_rd16(kPara[1], f.track_count), 3) << "the count stored through its word";
        EXPECT_EQ(mem_rd16(kPara[2], f.division), 0x0180) << "the division stored through its word";
        EXPECT_EQ(mem_rd16(kPara[5], f.track_count), 2) << "the loop's count only read";
        // The chunk walk found all three tracks (the stored count, 3); the
        // loop read the first delta of two (the tested count, 2).
        const uint16_t data[3] = {0x0100 + 14 + 8, 0x0100 + 14 + 12 + 8, 0x0100 + 14 + 12 + 13 + 8};
        const uint16_t after[3] = {(uint16_t)(data[0] + 1), (uint16_t)(data[1] + 2), data[2]};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(mem_rd16(far, (uint16_t)(f.pos + 4 * i)), after[i]) << i;
            EXPECT_EQ(mem_rd16(far, (uint16_t)(f.pos + 4 * i + 2)), SONG_SEG) << i;
        }
        EXPECT_EQ(mem_rd32(kPara[3], f.next_time), 0u);
        EXPECT_EQ(mem_rd32(kPara[3], (uint16_t)(f.next_time + 4)), 0x80u);
        EXPECT_EQ(mem_rd32(kPara[3], (uint16_t)(f.next_time + 8)), 0xA5A5A5A5u) << "a third pass";
        EXPECT_EQ(mem_rd8(kPara[4], f.status), 0x90);
        EXPECT_EQ(mem_rd8(kPara[4], (uint16_t)(f.status + 1)), 0xC0);
        EXPECT_EQ(mem_rd8(kPara[4], (uint16_t)(f.status + 2)), GUARD) << "a third pass";
        EXPECT_EQ(mem_rd16(kPara[0], f.cur_pos), (uint16_t)(f.pos + 4)) << "left on the last track read";
        EXPECT_EQ(mem_rd16(kPara[0], (uint16_t)(f.cur_pos + 2)), far);
        // No use went through another use's word.
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            if (k != 0) { EXPECT_EQ(mem_rd32(kPara[k], f.cur_pos), 0xA5A5A5A5u); }
            if (k != 1 && k != 5) { EXPECT_EQ(mem_rd16(kPara[k], f.track_count), 0xA5A5); }
            if (k != 2) { EXPECT_EQ(mem_rd16(kPara[k], f.division), 0xA5A5); }
            if (k != 3) { EXPECT_EQ(mem_rd32(kPara[k], f.next_time), 0xA5A5A5A5u); }
            if (k != 4) { EXPECT_EQ(mem_rd8(kPara[k], f.status), GUARD); }
        }
        EXPECT_EQ(mem_rd16(far, f.track_count), 0xA5A5);
        EXPECT_EQ(mem_rd16(far, f.division), 0xA5A5);
        EXPECT_EQ(mem_rd32(far, f.next_time), 0xA5A5A5A5u);
        EXPECT_EQ(mem_rd8(far, f.status), GUARD);
    }
}

}  // namespace
