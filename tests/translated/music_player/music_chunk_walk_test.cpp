// The track chunk walk: where each chunk's data begins, how the walk steps
// from chunk to chunk by the chunk lengths, and the counts it walks.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

constexpr uint16_t TIT = 0x0CFD, WALK = 0x0178, READ32 = 0x011E;
constexpr uint8_t GUARD = 0xA5;
constexpr int GUARD_BYTES = 8;

struct WalkCase {
    const char *what;
    uint16_t at;                    // offset of the first chunk
    std::vector<uint32_t> lengths;  // the chunks' length fields, back to back
    uint16_t count;
    std::vector<uint16_t> entries;  // the data offsets recorded
    uint16_t end;                   // the walk's chunk offset at its return
};

// A run of chunks from `at` whose length fields say `lengths`; the data of a
// chunk is as long as its length's low word says.
void put_chunks(uint16_t at, const std::vector<uint32_t> &lengths) {
    uint16_t p = at;
    for (uint32_t len : lengths) {
        put_bytes(SONG_SEG, p, midi_cat({'M', 'T', 'r', 'k'}, midi_be32(len)));
        p = (uint16_t)(p + 8 + len);
    }
}

const WalkCase kCases[] = {
    {"lengths 6, 0 and 100", 0x0020, {6, 0, 100}, 3, {0x0028, 0x0036, 0x003E}, 0x00A2},
    {"only the low word of a length counts", 0x0020, {0x00010010, 4}, 2, {0x0028, 0x0040}, 0x0044},
    {"length FFF8h stays on the chunk", 0x0020, {0xFFF8}, 3, {0x0028, 0x0028, 0x0028}, 0x0020},
    {"fewer tracks than chunks", 0x0100, {2, 2, 2}, 2, {0x0108, 0x0112}, 0x0114},
    {"a chunk running past FFFFh goes on at the segment's start", 0xFFF0, {0x10, 0}, 2, {0xFFF8, 0x0010}, 0x0010},
    {"count 0", 0x0020, {6}, 0, {}, 0x0020},
    {"count 8000h", 0x0020, {6}, 0x8000, {}, 0x0020},
    {"count FFFFh", 0x0020, {6}, 0xFFFF, {}, 0x0020},
};

TEST(MusicChunkWalk, RecordsEachChunksDataAndStepsByItsLength) {
    for (const WalkCase &t : kCases) {
        SCOPED_TRACE(t.what);
        CpuContext c;
        const MusicState *ms = start(&c, "tit");
        fill_tracks(ms, GUARD, GUARD_BYTES);
        put_chunks(t.at, t.lengths);
        c.SI = 0x1111;
        c.DI = 0x2222;
        const CpuContext before = c;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_push_args(&c, {t.count, t.at, SONG_SEG});
        gh_far_call(&c, TIT, WALK);
        for (size_t i = 0; i < t.entries.size(); ++i) {
            EXPECT_EQ(pos_off(ms, (int)i), t.entries[i]) << "entry " << i;
            EXPECT_EQ(pos_seg(ms, (int)i), SONG_SEG) << "entry " << i;
        }
        for (int i = (int)t.entries.size(); i < MUSIC_TRACKS; ++i) EXPECT_EQ(pos_off(ms, i), 0xA5A5) << "entry " << i;
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), t.end);   // its own chunk pointer
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 4)), SONG_SEG);
        EXPECT_EQ(calls_to(TIT, READ32), (int)t.entries.size());
        int walk_polls = 0;
        for (int i = 0; i < g_gh_poll_count; ++i) walk_polls += g_gh_polls[i].addr == TIT * 16u + 0x01F1;
        EXPECT_EQ(walk_polls, (int)t.entries.size());
        EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX DX ES SP"), "");
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// The room of the position array is 16 entries in every program: a count of
// 17 walks 16 chunks and leaves the bytes behind the array alone.
TEST(MusicChunkWalk, WritesAtMostSixteenEntries) {
    for (const char *prog : {"tit", "st1", "st5"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        const MusicState *ms = start(&c, prog);
        const ChunkWalkFigures *r = row_of(kChunkWalkFigures, prog);
        fill_tracks(ms, GUARD, GUARD_BYTES);
        put_chunks(0x0200, std::vector<uint32_t>(17, 4));
        gh_push_args(&c, {17, 0x0200, SONG_SEG});
        gh_far_call(&c, r->seg, r->off);
        for (int i = 0; i < MUSIC_TRACKS; ++i) EXPECT_EQ(pos_off(ms, i), 0x0208 + 12 * i) << i;
        for (int i = 0; i < GUARD_BYTES; ++i) {
            EXPECT_EQ(far_byte(ms, (uint16_t)(ms->track.pos + 4 * MUSIC_TRACKS + i)), GUARD) << i;
            EXPECT_EQ(far_byte(ms, (uint16_t)(ms->track.pos - 1 - i)), GUARD) << i;
        }
        EXPECT_EQ(calls_to(r->seg, r->reader), MUSIC_TRACKS);
    }
}

}  // namespace
