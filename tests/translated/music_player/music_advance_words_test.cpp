// The track advance reaches each of its eight far variables through a DGROUP
// word of its own: g_music_cur_status, g_music_repeat, the next times, the
// running statuses, g_music_track_count, g_music_song_ended, g_music_playing
// and g_music_cur_pos. Here each word holds a paragraph of its own, the
// variable sits on its word's paragraph and every other paragraph holds a
// decoy at the same offset, so a read or a write through the wrong word
// shows. Words and offsets are the figures of music_figures.h.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

enum { V_CUR_STATUS, V_REPEAT, V_NEXT_TIME, V_STATUS, V_COUNT, V_ENDED, V_PLAYING, V_CUR_POS, V_COUNT_OF };
constexpr uint16_t kPara[V_COUNT_OF] = {0x6000, 0x6800, 0x7000, 0x7800, 0x8000, 0x8800, 0x9000, 0x9800};

const AdvanceFigures *g_f;
int g_reader = -1, g_timer = -1;

void reader_gives_five(CpuContext *c) { c->DX = 0; }

void fakes(const char *prog) {
    const VlqFigures *v = nullptr;
    for (const VlqFigures &r : kVlqFigures)
        if (std::strcmp(r.prog, prog) == 0) v = &r;
    ASSERT_NE(v, nullptr) << prog;
    g_reader = gh_fake(v->seg, v->off, "number reader", GH_RET_FAR, 5, -1, reader_gives_five);
    g_timer = gh_fake(g_f->timer_seg, g_f->timer_off, "set rate", GH_RET_FAR);
}

int calls_of(int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) n += g_gh_calls[i].fake == fake;
    return n;
}

struct AdvanceRun {
    CpuContext c;
    uint16_t far;
};

// Track 0 current (its status 90h behind g_music_cur_status), three tracks
// in every decoy's count and two in the count the search tests; next times
// 10, 12, 3 on the next-time word's paragraph (track 2 would win a third
// pass), decoy next times 0; statuses as `status` on their word's paragraph,
// 2Fh (ended) on every other; repeat as `repeat`, the decoys its opposite.
void run(AdvanceRun &r, const AdvanceFigures &f, uint8_t status, uint8_t repeat) {
    g_f = &f;
    start(&r.c, f.prog, fakes);
    r.far = rt_seg(f.far_seg);
    for (int v = 0; v < V_COUNT_OF; ++v) {
        const uint16_t p = kPara[v];
        mem_wr16(r.c.DS, f.w[v], p);
        mem_wr32(p, f.far[V_CUR_STATUS], (uint32_t)r.far << 16 | (uint16_t)(f.far[V_STATUS] + 2));
        mem_wr8(p, f.far[V_REPEAT], !repeat);
        for (int i = 0; i < 3; ++i) {
            mem_wr32(p, (uint16_t)(f.far[V_NEXT_TIME] + 4 * i), 0);
            mem_wr8(p, (uint16_t)(f.far[V_STATUS] + i), 0x2F);
        }
        mem_wr16(p, f.far[V_COUNT], 3);
        mem_wr8(p, f.far[V_ENDED], 0x77);
        mem_wr8(p, f.far[V_PLAYING], 0x77);
        mem_wr32(p, f.far[V_CUR_POS], 0x11112222);
    }
    mem_wr32(kPara[V_CUR_STATUS], f.far[V_CUR_STATUS], (uint32_t)r.far << 16 | f.far[V_STATUS]);
    mem_wr8(r.far, f.far[V_STATUS], 0x90);  // what g_music_cur_status points at
    mem_wr8(kPara[V_REPEAT], f.far[V_REPEAT], repeat);
    const uint32_t times[3] = {10, 12, 3};
    for (int i = 0; i < 3; ++i) {
        mem_wr32(kPara[V_NEXT_TIME], (uint16_t)(f.far[V_NEXT_TIME] + 4 * i), times[i]);
        mem_wr8(kPara[V_STATUS], (uint16_t)(f.far[V_STATUS] + i), status);
    }
    mem_wr16(kPara[V_COUNT], f.far[V_COUNT], 2);
    mem_wr32(r.c.DS, f.time, 10);
    mem_wr16(r.c.DS, f.cur_track, 0);
    g_gh_call_count = 0;
    gh_far_call(&r.c, f.seg, f.off);
}

TEST(MusicAdvanceWords, EachVariableThroughItsOwnWord) {
    for (const AdvanceFigures &f : kAdvanceFigures) {
        SCOPED_TRACE(f.prog);
        AdvanceRun r;
        run(r, f, 0x90, 0);
        // Track 0 stepped by 5 to 15; of tracks 0 and 1 track 1 (12) is due.
        EXPECT_EQ(calls_of(g_reader), 1);
        EXPECT_EQ(mem_rd32(kPara[V_NEXT_TIME], f.far[V_NEXT_TIME]), 15u);
        EXPECT_EQ(r.c.AX, 2);
        EXPECT_EQ(r.c.DX, 0);
        EXPECT_EQ(mem_rd32(r.c.DS, f.time), 12u);
        EXPECT_EQ(mem_rd16(r.c.DS, f.cur_track), 1);
        EXPECT_EQ(mem_rd32(kPara[V_CUR_POS], f.far[V_CUR_POS]), (uint32_t)r.far << 16 | (uint16_t)(f.pos + 4));
        EXPECT_EQ(mem_rd32(kPara[V_CUR_STATUS], f.far[V_CUR_STATUS]),
                  (uint32_t)r.far << 16 | (uint16_t)(f.far[V_STATUS] + 1));
        for (int v = 0; v < V_COUNT_OF; ++v) {
            SCOPED_TRACE(v);
            const uint16_t p = kPara[v];
            if (v != V_NEXT_TIME) { EXPECT_EQ(mem_rd32(p, f.far[V_NEXT_TIME]), 0u); }
            if (v != V_CUR_POS) { EXPECT_EQ(mem_rd32(p, f.far[V_CUR_POS]), 0x11112222u); }
            if (v != V_CUR_STATUS) {
                EXPECT_EQ(mem_rd32(p, f.far[V_CUR_STATUS]), (uint32_t)r.far << 16 | (uint16_t)(f.far[V_STATUS] + 2));
            }
            EXPECT_EQ(mem_rd8(p, f.far[V_ENDED]), 0x77);
            EXPECT_EQ(mem_rd8(p, f.far[V_PLAYING]), 0x77);
        }
    }
}

TEST(MusicAdvanceWords, TheSongsEndThroughItsOwnWords) {
    for (const AdvanceFigures &f : kAdvanceFigures)
        for (uint8_t repeat : {0, 1}) {
            SCOPED_TRACE(testing::Message() << f.prog << " repeat " << (int)repeat);
            AdvanceRun r;
            run(r, f, 0x2F, repeat);
            EXPECT_EQ(r.c.AX, 0);
            EXPECT_EQ(calls_of(g_timer), repeat ? 0 : 1);
            for (int v = 0; v < V_COUNT_OF; ++v) {
                SCOPED_TRACE(v);
                EXPECT_EQ(mem_rd8(kPara[v], f.far[V_ENDED]), v == V_ENDED ? 1 : 0x77);
                EXPECT_EQ(mem_rd8(kPara[v], f.far[V_PLAYING]), v == V_PLAYING ? 0 : 0x77);
                EXPECT_EQ(mem_rd32(kPara[v], f.far[V_CUR_POS]), 0x11112222u);
            }
            EXPECT_EQ(mem_rd32(r.c.DS, f.time), 10u);
        }
}

}  // namespace
