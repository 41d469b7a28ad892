// The first stage's shot drawing: the projection, the visibility test and
// the freeing of old shots out of view, the animation and impact pictures,
// the trails, and pass 1 on the slot of the caller's DI.
#include <gtest/gtest.h>

#include "tests/translated/stage1/st1_world.h"

namespace {

constexpr uint16_t WIDTHS = 0x6000;  // the width word's own paragraph, as a decoy

CpuContext g_c;
int g_blit;

struct Blit {
    int16_t x, y, w, h;
    uint16_t entry;
};

std::vector<Blit> blits() {
    std::vector<Blit> v;
    for (const GhCall *call : st1_calls_of(g_blit)) {
        EXPECT_EQ(gh_arg(*call, 5), st1_fs());
        v.push_back({(int16_t)gh_arg(*call, 0), (int16_t)gh_arg(*call, 1), (int16_t)gh_arg(*call, 2),
                     (int16_t)gh_arg(*call, 3), (uint16_t)((gh_arg(*call, 4) - ST1_PICTURES) / ST1_PICTURE_SIZE)});
    }
    return v;
}

// Picture entry n of w x h pixels: the width where the width word's segment
// holds it, 99 at the entry's own paragraph.
void picture(uint16_t n, uint16_t w, uint16_t h) {
    st1_picture_size(n, 99, h);
    mem_wr16(rt_seg(WIDTHS), st1_picture(n), w);
}

// Every picture 8 x 6.
void world() {
    gh_reset(&g_c);
    g_blit = gh_fake(0x05FC, 0x0048, "scaled blit", GH_RET_FAR);
    st1_register(&g_c, {0x0DAA});
    mem_wr16(g_c.DS, 0x0DB2, rt_seg(WIDTHS));
    for (uint16_t n = 0; n < 200; ++n) picture(n, 8, 6);
}

// A shot in slot s; its trail point j lies at (1600 + 10j, 1000 + 10j) at
// nearness 1000, so on the screen at (161 + 20j, 101 + 20j).
void shot(uint16_t s, uint8_t kind, int32_t x, int32_t y, int32_t scale, int16_t age = 1, uint8_t frame = 24) {
    mem_wr8(st1_fs(), st1_shot(s, ST1_SHOT_STATE), 1);
    mem_wr8(st1_fs(), st1_shot(s, ST1_SHOT_KIND), kind);
    mem_wr8(st1_fs(), st1_shot(s, ST1_SHOT_FRAME), frame);
    mem_wr8(st1_fs(), st1_shot(s, ST1_SHOT_COUNTDOWN), 3);
    st1_wr32(st1_shot(s, ST1_SHOT_X), x);
    st1_wr32(st1_shot(s, ST1_SHOT_Y), y);
    st1_wr32(st1_shot(s, ST1_SHOT_SCALE), scale);
    mem_wr16(st1_fs(), st1_shot(s, ST1_SHOT_AGE), (uint16_t)age);
    for (int j = 0; j < 5; ++j) {
        st1_wr32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_X + 4 * j)), 1600 + 10 * j);
        st1_wr32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_Y + 4 * j)), 1000 + 10 * j);
        st1_wr32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_SCALE + 4 * j)), 1000);
    }
}

void draw(uint16_t pass, uint16_t di = 0x2468) { st1_call(&g_c, 0x0163, 0x0E47, {pass}, di); }

TEST(St1ShotDraw, BodyProjectedAndScaled) {
    world();
    shot(3, 9, 1600, 1000, 500);
    shot(4, 9, 1700, 900, 1000);
    draw(0);
    const std::vector<Blit> b = blits();
    ASSERT_EQ(b.size(), 1u);  // the second projects to x 361: not drawn, and young, so it stays
    EXPECT_EQ(b[0].x, 161);
    EXPECT_EQ(b[0].y, 101);
    EXPECT_EQ(b[0].w, 9);
    EXPECT_EQ(b[0].h, 7);
    EXPECT_EQ(b[0].entry, 24);
    EXPECT_EQ(st1_rd8(st1_shot(4, ST1_SHOT_STATE)), 1);
}

struct ViewCase {
    int32_t x, y;
    bool drawn;
};
const ViewCase kView[] = {
    {1759, 1000, true}, {1760, 1000, false}, {1440, 1000, true}, {1439, 1000, false},
    {1600, 1099, true}, {1600, 1100, false}, {1600, 900, true},  {1600, 899, false},
};

TEST(St1ShotDraw, VisibilityBoundsAndFreeingOldShots) {
    for (int16_t age : {100, 101})
        for (const ViewCase &t : kView) {
            SCOPED_TRACE(testing::Message() << t.x << "," << t.y << " age " << age);
            world();
            shot(0, 9, t.x, t.y, 500, age);
            draw(0);
            EXPECT_EQ(blits().size(), t.drawn ? 1u : 0u);
            EXPECT_EQ(st1_rd8(st1_shot(0, ST1_SHOT_STATE)), !t.drawn && age > 100 ? 0 : 1);
        }
}

TEST(St1ShotDraw, FreedOutOfViewStillDrawsItsTrail) {
    world();
    shot(0, 24, 5000, 1000, 500, 101);
    draw(0);
    const std::vector<Blit> b = blits();
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(st1_rd8(st1_shot(0, ST1_SHOT_STATE)), 0);
    const uint16_t entries[] = {199, 116, 117, 118, 119};
    for (int j = 0; j < 5; ++j) {
        EXPECT_EQ(b[j].entry, entries[j]);
        EXPECT_EQ(b[j].w, 9);  // 1000 x 8 / 1000 + 1
        EXPECT_EQ(b[j].h, 7);  // 1000 x 6 / 1000 + 1
        EXPECT_EQ(b[j].x, 161 + 20 * j);
        EXPECT_EQ(b[j].y, 101 + 20 * j);
    }
}

// Each trail point is projected from its own x, y and nearness with its own
// picture's width and height, in both passes, from the slot being drawn:
// slot 0 holds another trail and is not drawn.
TEST(St1ShotDraw, EveryTrailPointHasItsOwnPlaceNearnessAndPicture) {
    struct Point {
        int32_t x, y, scale;
        uint16_t entry, pic_w, pic_h;
        int16_t cx, cy, w, h;  // cx = 161 + S(x - 1600)/500, w = S pic_w / 1000 + 1
    };
    const Point points[] = {
        {1600, 1000, 1000, 199, 10, 4, 161, 101, 11, 5},   {1610, 993, 1500, 116, 12, 8, 191, 80, 19, 13},
        {1620, 986, 2000, 117, 14, 20, 241, 45, 29, 41},   {1630, 979, 2500, 118, 30, 2, 311, -4, 76, 6},
        {1640, 972, 3000, 119, 7, 16, 401, -67, 22, 49},
    };
    for (uint16_t pass : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        world();
        shot(0, 24, 1600, 1000, 500, 8);
        mem_wr8(st1_fs(), st1_shot(0, ST1_SHOT_STATE), 0);
        shot(3, 24, 1600, 1000, 500, 8);
        for (int j = 0; j < 5; ++j) {
            const Point &p = points[j];
            st1_wr32(st1_shot(3, (uint16_t)(ST1_SHOT_TRAIL_X + 4 * j)), p.x);
            st1_wr32(st1_shot(3, (uint16_t)(ST1_SHOT_TRAIL_Y + 4 * j)), p.y);
            st1_wr32(st1_shot(3, (uint16_t)(ST1_SHOT_TRAIL_SCALE + 4 * j)), p.scale);
            picture(p.entry, p.pic_w, p.pic_h);
        }
        draw(pass, 3);
        const std::vector<Blit> b = blits();
        const size_t n = pass == 0 ? 5 : 4;  // pass 0 draws the body first, pass 1 last
        ASSERT_EQ(b.size(), n + 1);
        const size_t first = pass == 0 ? 1 : 0;
        for (size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(j);
            const Point &p = points[j];
            const Blit &got = b[first + j];
            EXPECT_EQ(got.entry, p.entry);
            EXPECT_EQ(got.x, p.cx);
            EXPECT_EQ(got.y, p.cy);
            EXPECT_EQ(got.w, p.w);
            EXPECT_EQ(got.h, p.h);
        }
        const Blit &body = b[pass == 0 ? 0 : n];
        EXPECT_EQ(body.entry, 24);
        EXPECT_EQ(body.x, 161);
        EXPECT_EQ(body.y, 101);
    }
}

struct FrameCase {
    uint8_t kind, frame, countdown, want;
};
const FrameCase kFrames[] = {
    {15, 15, 3, 16},  {15, 17, 3, 18},  {15, 18, 3, 15}, {15, 121, 3, 15},
    {15, 17, 2, 121}, {24, 24, 2, 121}, {24, 24, 3, 24}, {15, 121, 0, 121},
};

TEST(St1ShotDraw, AnimationAndImpactPicture) {
    for (const FrameCase &t : kFrames) {
        SCOPED_TRACE(testing::Message() << (int)t.kind << " " << (int)t.frame << " " << (int)t.countdown);
        world();
        // Each picture its own size: the body is drawn at the size of the
        // entry it is drawn with (at nearness 500, the picture's size + 1).
        for (uint16_t n : {15, 16, 17, 18, 24, 121}) picture(n, (uint16_t)(2 * n), n);
        shot(0, t.kind, 1600, 1000, 500, 1, t.frame);
        mem_wr8(st1_fs(), st1_shot(0, ST1_SHOT_COUNTDOWN), t.countdown);
        draw(0);
        EXPECT_EQ(st1_rd8(st1_shot(0, ST1_SHOT_FRAME)), t.want);
        const std::vector<Blit> b = blits();
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].entry, t.want);
        EXPECT_EQ(b[0].w, 2 * t.want + 1);
        EXPECT_EQ(b[0].h, t.want + 1);
    }
}

TEST(St1ShotDraw, HomingTrailAfterAgeFive) {
    for (int16_t age : {5, 6}) {
        SCOPED_TRACE(age);
        world();
        shot(0, 24, 1600, 1000, 500, age);
        mem_wr8(st1_fs(), st1_shot(1, ST1_SHOT_STATE), 2);  // only a state of exactly 1 is drawn
        draw(0);
        const std::vector<Blit> b = blits();
        ASSERT_EQ(b.size(), age == 5 ? 1u : 6u);
        EXPECT_EQ(b[0].entry, 24);
    }
}

TEST(St1ShotDraw, PassOneDrawsTheSlotOfDi) {
    for (uint16_t di : {0, 3})
        for (int16_t age : {7, 8}) {
            SCOPED_TRACE(testing::Message() << "DI " << di << " age " << age);
            world();
            shot(0, 24, 1600, 1000, 500, age);
            shot(3, 24, 1650, 1025, 500, age);
            mem_wr8(st1_fs(), st1_shot(di, ST1_SHOT_STATE), 0);  // not tested in pass 1
            draw(1, di);
            const std::vector<Blit> b = blits();
            ASSERT_EQ(b.size(), age == 7 ? 1u : 5u);
            if (age == 8) {
                const uint16_t entries[] = {199, 116, 117, 118};
                for (int j = 0; j < 4; ++j) EXPECT_EQ(b[j].entry, entries[j]);
            }
            EXPECT_EQ(b.back().entry, 24);
            EXPECT_EQ(b.back().x, di == 0 ? 161 : 211);
            EXPECT_EQ(b.back().y, di == 0 ? 101 : 126);
        }
}

TEST(St1ShotDraw, PassOneIgnoresStraightShots) {
    world();
    shot(0, 15, 1600, 1000, 500, 50, 15);
    draw(1, 0);
    EXPECT_EQ(blits().size(), 0u);
    EXPECT_EQ(st1_rd8(st1_shot(0, ST1_SHOT_FRAME)), 15);
}

TEST(St1ShotDraw, PassOneFreesItsOldSlotOutOfView) {
    world();
    shot(0, 24, 9000, 1000, 500, 101);
    draw(1, 0);
    EXPECT_EQ(blits().size(), 4u);  // the four trail points only
    EXPECT_EQ(st1_rd8(st1_shot(0, ST1_SHOT_STATE)), 0);
}

}  // namespace
