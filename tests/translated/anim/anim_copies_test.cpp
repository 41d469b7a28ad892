// Every copy of the animation player and the buffer routines: registration
// under its name, the return offset each call pushes (the figures),
// every DGROUP word of the copy read by the routines, and the decoders the
// frame routine calls.
#include "tests/translated/anim/anim_fixture.h"

#include <cstdio>

#include "runtime/far.h"

namespace {

using namespace animt;

void expect_registered(const char *prog, uint16_t seg, uint16_t off) {
    const FarEntry *f = far_find_key(seg * 16u + off);
    ASSERT_NE(f, nullptr) << prog << " " << std::hex << off;
    char name[32];
    std::snprintf(name, sizeof name, "f_%s_%04X_%04X", prog, seg, off);
    EXPECT_STREQ(f->name, name);
    EXPECT_EQ(f->flags, 0u);
}

// A frame of one chunk of each kind laid straight into the far data and the
// body buffer (the read is a fake that transfers nothing).
void lay_frame(AnimRun &a) {
    std::string body;
    for (const std::string &c : {fli_chunk(FLI_COLOR, color_data({color_packet(1, 2, std::string(6, (char)1)),
                                                                color_packet(0, 0, std::string(768, (char)2))})),
                           fli_chunk(FLI_LC, {0, 0, 0, 0}), fli_chunk(FLI_BLACK, {}), fli_chunk(FLI_BRUN, {0}),
                           fli_chunk(FLI_COPY, std::string(64000, (char)5))})
        body += c;
    for (size_t i = 0; i < body.size(); ++i) mem_wr8(BODY_SEG, (uint16_t)i, (uint8_t)body[i]);
    mem_wr32(a.fseg, a.v.frame_header, (uint32_t)(body.size() + 16));
    mem_wr16(a.fseg, (uint16_t)(a.v.frame_header + 6), 5);
}

struct FrameFakes {
    int read, memcpy, memset, lc, brun;
};

FrameFakes frame_fakes(AnimRun &a, const AnimRow &r) {
    gh_reset(&a.c);
    FrameFakes f;
    f.read = gh_fake(r.crt, r.crt_off[C_READ], "read", GH_RET_FAR);
    f.memcpy = gh_fake_shim(r.crt, r.crt_off[C_MEMCPY], "_fmemcpy");
    f.memset = gh_fake_shim(r.crt, r.crt_off[C_MEMSET], "_fmemset");
    f.lc = gh_fake(r.dec[D_LC_SEG], r.dec[D_LC_OFF], "lc", GH_RET_FAR);
    f.brun = gh_fake(r.dec[D_BRUN_SEG], r.dec[D_BRUN_OFF], "brun", GH_RET_FAR);
    return f;
}

TEST(AnimCopies, RegistrationAndReturnOffsets) {
    for (const AnimRow &r : kAnimRows) {
        SCOPED_TRACE(r.prog);
        far_reset();
        recomp_find_program(r.prog)->register_fn();
        expect_registered(r.prog, r.seg, r.open);
        expect_registered(r.prog, r.seg, r.close);
        if (r.frame) expect_registered(r.prog, r.seg, r.frame);

        TestPlace place;
        AnimRun a;
        anim_start(a, r);
        write_fli(fli({}));
        anim_open(a);
        anim_close(a);
        ASSERT_EQ(g_gh_call_count, 3);
        EXPECT_EQ(g_gh_calls[0].stack[0], r.ret_open[0]);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r.seg));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 2), 0x8000) << "read-only, no translation";
        EXPECT_EQ(g_gh_calls[1].stack[0], r.ret_open[1]);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 2), rt_seg(r.far_seg)) << "the header read's immediate paragraph";
        EXPECT_EQ(gh_arg(g_gh_calls[1], 3), 128);
        EXPECT_EQ(g_gh_calls[2].stack[0], r.ret_close);
        if (!r.frame) continue;

        const FrameFakes f = frame_fakes(a, r);
        gh_register(r.prog);
        const AnimRow &rr = r;
        a.r = &rr;
        for (uint16_t w : r.w) mem_wr16(a.c.DS, w, a.fseg);
        wr_far(a.fseg, a.v.data, BODY_SEG, 0);
        wr_far(a.fseg, a.v.frame_buffer, FB_SEG, 0);
        wr_far(a.fseg, a.v.palette, PAL_SEG, PAL_OFF);
        lay_frame(a);
        EXPECT_EQ(anim_frame(a), 5);
        const struct {
            int fake, ret;
        } want[] = {{f.read, 0},   {f.read, 1},   {f.memcpy, 2}, {f.memcpy, 3}, {f.memcpy, 4},
                    {f.memcpy, 2}, {f.lc, 5},     {f.memcpy, 2}, {f.memset, 6}, {f.memcpy, 2},
                    {f.brun, 7},   {f.memcpy, 2}, {f.memcpy, 8}};
        ASSERT_EQ(g_gh_call_count, 13);
        for (int i = 0; i < 13; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, want[i].fake) << i;
            EXPECT_EQ(g_gh_calls[i].stack[0], r.ret_frame[want[i].ret]) << i;
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(r.seg)) << i;
        }
        EXPECT_EQ(gh_arg(g_gh_calls[1], 3), (uint16_t)(mem_rd32(a.fseg, a.v.frame_header)))
            << "the body length's low word";
        EXPECT_EQ(gh_arg(g_gh_calls[10], 4), 200) << "the byte-run decoder's row count";
        EXPECT_EQ(gh_arg(g_gh_calls[6], 2), 0) << "the frame buffer's offset";
        EXPECT_EQ(gh_arg(g_gh_calls[6], 3), FB_SEG);
    }
}

// The outcome of one frame call over the laid frame: the calls made with
// their arguments, the palette and the far data.
std::string frame_outcome(const AnimRow &r, uint16_t decoy_site) {
    AnimRun a;
    a.r = &r;
    a.v = vars_of(r);
    frame_fakes(a, r);
    gh_register(r.prog);
    a.fseg = rt_seg(r.far_seg);
    // The decoy: a segment of 11h bytes, so that every pointer read there
    // is far from null and every count is large but finite.
    constexpr uint16_t DECOY = 0x8000;
    for (uint32_t i = 0; i < 0x10000; ++i) mem_wr8(DECOY, (uint16_t)i, 0x11);
    for (int i = 0; i < 12; ++i) mem_wr16(a.c.DS, r.w[i], i == decoy_site ? DECOY : a.fseg);
    mem_wr16(a.fseg, a.v.handle, 7);
    wr_far(a.fseg, a.v.data, BODY_SEG, 0);
    wr_far(a.fseg, a.v.frame_buffer, FB_SEG, 0);
    wr_far(a.fseg, a.v.palette, PAL_SEG, PAL_OFF);
    lay_frame(a);
    anim_frame(a);
    std::string s;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        for (int w = 0; w < 10; ++w) s += std::to_string(g_gh_calls[i].stack[w]) + ",";
    s += pal_bytes();
    for (uint32_t i = 0; i < 0x700; ++i) s.push_back((char)mem_rd8(a.fseg, (uint16_t)i));
    return s;
}

TEST(AnimCopies, EveryDGroupWordOfTheFrameRoutineIsRead) {
    for (const char *prog : {"pro3", "pro4", "pro1"}) {
        const AnimRow &r = row(prog);
        const std::string reference = frame_outcome(r, 99);
        for (int site = 0; site < 12; ++site)
            EXPECT_TRUE(frame_outcome(r, (uint16_t)site) != reference)
                << prog << ": the word at DS:" << std::hex << r.w[site] << " pointed elsewhere changes nothing";
    }
}

}  // namespace
