// Every copy of the animation player and the buffer routines: registration
// under its name, the return offset each call pushes (the figures),
// every DGROUP word of the copy read by the routines, and the decoders the
// frame routine calls.
#include "tests/translated/anim/anim_fixture.h"

#include <cstdio>
#include <vector>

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

// ---- every DGROUP word on a paragraph of its own ----------------------------------------------

namespace {

// One frame of one chunk with every word on its own paragraph (anim_spread):
// the calls' arguments and the cursor show which paragraph each access read,
// and every other byte of every paragraph stays as it was.
struct WordCase {
    uint16_t type;
    int fake;                         // by FrameFakes order: 0 none, 1 memcpy, 2 memset, 3 lc, 4 brun
    std::vector<uint16_t> args;       // its argument words
    uint16_t cursor_end;              // the cursor's offset after the frame
};

struct Laid {
    AnimRun a;
    FrameFakes f;
    Spread s;
    std::string before;
};

void lay_words(Laid &l, const AnimRow &r, uint16_t type) {
    AnimRun &a = l.a;
    a.r = &r;
    a.v = r.v;
    l.f = frame_fakes(a, r);
    gh_register(r.prog);
    a.fseg = rt_seg(r.far_seg);
    l.s.type = type;
    anim_spread(a, l.s);
    // The body: a chunk header, then one colour packet (skip 3, two colours).
    const uint8_t body[] = {0x77, 0x07, 0, 0, 0x0B, 0, 1, 0, 3, 2, 1, 2, 3, 4, 5, 6};
    for (size_t i = 0; i < sizeof body; ++i) mem_wr8(BODY_SEG, (uint16_t)i, body[i]);
    l.before = spread_bytes(a);
}

TEST(AnimCopies, EveryAccessOfTheFrameRoutineReadsThroughItsOwnWord) {
    // The colours go to g_palette's word's palette from colour 3, by the
    // packet's own count of two; the cursor word's cursor is the source;
    // type 12 goes to its own frame buffer word's buffer, the others to
    // theirs; the colours pass by the count of the passing site's word (5),
    // the pictures by the size of their own word.
    const WordCase cases[] = {
        {FLI_COLOR, 1, {PAL_OFF + 3 * 3, PAL_SEG, 10, BODY_SEG, 2 * 3}, 6 + 2 + 2 + 5 * 3},
        {FLI_LC, 3, {6, BODY_SEG, 0, FB_SEG}, 6 + 0x21},
        {FLI_BLACK, 2, {0, FB2_SEG, 0, 64000}, 6 + 0x43},
        {FLI_BRUN, 4, {6, BODY_SEG, 0, FB2_SEG, 200}, 6 + 0x43},
        {FLI_COPY, 1, {0, FB2_SEG, 6, BODY_SEG, 64000}, 6 + 0x43},
        {DECOY_TYPE - 1, 0, {}, 6 + 0x43},  // not decoded: passed by the size after the others
    };
    for (const char *prog : {"pro3", "pro4", "pro1"}) {
        const AnimRow &r = row(prog);
        for (const WordCase &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " type " << k.type);
            Laid l;
            lay_words(l, r, k.type);
            AnimRun &a = l.a;
            const AnimVars &v = r.v;
            EXPECT_EQ(anim_frame(a), l.s.chunks);
            const int fakes[] = {-1, l.f.memcpy, l.f.memset, l.f.lc, l.f.brun};
            ASSERT_EQ(g_gh_call_count, 3 + (k.fake ? 1 : 0));
            const GhCall &head = g_gh_calls[0], &body = g_gh_calls[1], &chunk = g_gh_calls[2];
            EXPECT_EQ(head.fake, l.f.read);
            EXPECT_EQ(gh_arg(head, 0), l.s.handle);
            EXPECT_EQ(gh_arg(head, 1), v.frame_header);
            EXPECT_EQ(gh_arg(head, 2), a.fseg) << "the frame header's immediate paragraph";
            EXPECT_EQ(gh_arg(head, 3), 16);
            EXPECT_EQ(body.fake, l.f.read);
            EXPECT_EQ(gh_arg(body, 0), l.s.handle);
            EXPECT_EQ(gh_arg(body, 1), 0) << "the body buffer of the data word's paragraph";
            EXPECT_EQ(gh_arg(body, 2), BODY_SEG);
            EXPECT_EQ(gh_arg(body, 3), (uint16_t)(l.s.frame_size - 16)) << "the frame word's header, lowered";
            EXPECT_EQ(chunk.fake, l.f.memcpy);
            EXPECT_EQ(gh_arg(chunk, 0), v.chunk_header);
            EXPECT_EQ(gh_arg(chunk, 1), a.fseg) << "the chunk header's immediate paragraph";
            EXPECT_EQ(gh_arg(chunk, 2), 0);
            EXPECT_EQ(gh_arg(chunk, 3), BODY_SEG);
            EXPECT_EQ(gh_arg(chunk, 4), 6);
            if (k.fake) {
                const GhCall &d = g_gh_calls[3];
                EXPECT_EQ(d.fake, fakes[k.fake]);
                for (size_t i = 0; i < k.args.size(); ++i)
                    EXPECT_EQ(gh_arg(d, (int)i), k.args[i]) << "argument " << i;
            }
            // What the routine writes, each through its own word; then
            // everything else as it was laid.
            const uint16_t cur = site_para(W_CURSOR), frm = site_para(W_FRAME), chk = site_para(W_CHUNK),
                           pkt = site_para(W_PACKET);
            EXPECT_EQ(mem_rd16(cur, v.cursor), k.cursor_end);
            EXPECT_EQ(mem_rd16(cur, (uint16_t)(v.cursor + 2)), BODY_SEG);
            wr_far(cur, v.cursor, DECOY_DATA_SEG, DECOY_CURSOR_OFF);
            EXPECT_EQ(mem_rd32(frm, v.frame_header), l.s.frame_size - 16);
            mem_wr32(frm, v.frame_header, l.s.frame_size);
            EXPECT_EQ(mem_rd32(chk, v.chunk_header), l.s.chunk_size - 6);
            mem_wr32(chk, v.chunk_header, l.s.chunk_size);
            EXPECT_EQ(mem_rd32(a.fseg, v.chunk_header), 0x0777u) << "the copy of the body's chunk header";
            EXPECT_EQ(mem_rd16(a.fseg, (uint16_t)(v.chunk_header + 4)), FLI_COLOR);
            mem_wr32(a.fseg, v.chunk_header, DECOY_CHUNK_SIZE);
            mem_wr16(a.fseg, (uint16_t)(v.chunk_header + 4), DECOY_TYPE);
            if (k.type == FLI_COLOR) {
                EXPECT_EQ(mem_rd16(pkt, v.packet_count), 1);
                EXPECT_EQ(mem_rd8(pkt, v.skip), 3);
                EXPECT_EQ(mem_rd8(pkt, v.colour_count), 2);
                mem_wr16(pkt, v.packet_count, DECOY_PACKETS);
                mem_wr8(pkt, v.skip, DECOY_SKIP);
                mem_wr8(pkt, v.colour_count, DECOY_COUNT);
            }
            EXPECT_TRUE(spread_bytes(a) == l.before) << "a variable written through another word";
        }
    }
}

// The open and close routines of every copy, the bonus stage's included:
// the handle through its word's paragraph only.
TEST(AnimCopies, OpenAndCloseKeepTheHandleOnItsWordsParagraph) {
    for (const AnimRow &r : kAnimRows) {
        SCOPED_TRACE(r.prog);
        AnimRun a;
        a.r = &r;
        a.v = r.v;
        gh_reset(&a.c);
        const int open = gh_fake(r.crt, r.crt_off[C_OPEN], "open", GH_RET_FAR, 0x0B0B);
        const int read = gh_fake(r.crt, r.crt_off[C_READ], "read", GH_RET_FAR, 128);
        const int close = gh_fake(r.crt, r.crt_off[C_CLOSE], "_dos_close", GH_RET_FAR);
        gh_register(r.prog);
        a.fseg = rt_seg(r.far_seg);
        anim_spread(a, Spread{});
        const std::string before = spread_bytes(a);
        EXPECT_EQ(anim_open(a), 128);
        ASSERT_EQ(g_gh_call_count, 2);
        EXPECT_EQ(g_gh_calls[0].fake, open);
        EXPECT_EQ(g_gh_calls[1].fake, read);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x0B0B) << "the handle read back through its word";
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), r.v.file_header);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 2), a.fseg);
        EXPECT_EQ(mem_rd16(site_para(W_HANDLE), r.v.handle), 0x0B0B);
        mem_wr16(site_para(W_HANDLE), r.v.handle, 0x0C0C);
        g_gh_call_count = 0;
        anim_close(a);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].fake, close);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x0C0C);
        mem_wr16(site_para(W_HANDLE), r.v.handle, Spread{}.handle);
        EXPECT_TRUE(spread_bytes(a) == before) << "the handle written through another word";
    }
}

}  // namespace
