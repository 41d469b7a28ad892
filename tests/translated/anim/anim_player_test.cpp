// The animation player of every copy on small FLI files: colour packets,
// byte-run, line-compressed, black and copy chunks through the program's own
// decoders, the chunk count's sign, calls past the last frame, a file that
// does not open, a chunk of another type, colours past 255, and the bonus
// stage's open and close.
#include "tests/translated/anim/anim_fixture.h"

namespace {

using namespace animt;

// Every component gets its own value, so a swapped or shifted one shows: rgb(3, 1) gives the bytes
// 1 to 9, and colour 1 of it is 4, 5, 6.
std::string rgb(int n, uint8_t first) {
    std::string b;
    for (int i = 0; i < n * 3; ++i) b.push_back((char)(first + i));
    return b;
}

// The row number is added because 4 * 320 * 7 is a multiple of 256: without it every fourth row
// would be the same. Row 4 starts with 4, not 0 as row 0 does.
std::string ramp(size_t n) {
    std::string b(n, 0);
    for (size_t i = 0; i < n; ++i) b[i] = (char)(i * 7 + i / 320);
    return b;
}

TEST(AnimPlayer, FramesOfEveryKindInEveryCopy) {
    const std::string picture = ramp(64000);
    const std::string file = fli({
        frame({fli_chunk(FLI_COLOR, color_data({color_packet(5, 3, rgb(3, 1)),
                                                         color_packet(10, 2, rgb(2, 40))})),
                   fli_chunk(FLI_BRUN, brun_fill(7))}),
        frame({fli_chunk(FLI_LC, lc_rows(10, 2, 3, {1, 2, 3, 4}))}),
        frame({fli_chunk(FLI_COPY, picture)}),
        frame({fli_chunk(FLI_BLACK, {})}),
    });
    for (const char *prog : {"pro3", "pro4", "pro1"}) {
        SCOPED_TRACE(prog);
        TestPlace place;
        AnimRun a;
        anim_start(a, row(prog));
        write_fli(file);
        // Taken before the first frame, to compare after all kinds of chunk have been decoded.
        const std::string tail = fb_bytes(64000, 65536);

        EXPECT_EQ(anim_open(a), 128);
        const uint16_t handle = mem_rd16(a.fseg, a.v.handle);
        // DOS keeps handles 0 to 4 for its standard devices, so an opened file gets 5 or more.
        EXPECT_GE(handle, 5);
        for (int i = 0; i < 128; ++i) ASSERT_EQ(mem_rd8(a.fseg, (uint16_t)(a.v.file_header + i)), (uint8_t)file[i]) << i;

        EXPECT_EQ(anim_frame(a), 2) << "AX holds the chunk count";
        for (int colour = 0; colour < 256; ++colour)
            for (int k = 0; k < 3; ++k) {
                uint8_t want = PAL_FILL;
                if (colour >= 5 && colour <= 7) want = (uint8_t)(1 + (colour - 5) * 3 + k);
                // A packet's skip counts from the colour after the last one written: 5 + 3 + 10 =
                // 18. Colours in no packet must still hold PAL_FILL.
                if (colour >= 18 && colour <= 19) want = (uint8_t)(40 + (colour - 18) * 3 + k);
                ASSERT_EQ(pal(colour, k), want) << colour << " " << k;
            }
        EXPECT_EQ(fb_bytes(), std::string(64000, 7));

        anim_frame(a);
        // The frame changes only part of the picture of 7s left by the one before. Rows 9 and 12
        // and the columns beside x = 3 to 6 catch a run that is misplaced or too long; x = 3 holds
        // 1 and x = 6 holds 4.
        for (int y : {9, 10, 11, 12})
            for (int x = 0; x < 10; ++x) {
                const bool changed = (y == 10 || y == 11) && x >= 3 && x < 7;
                ASSERT_EQ(fb(x, y), changed ? x - 2 : 7) << x << " " << y;
            }

        anim_frame(a);
        EXPECT_EQ(fb_bytes(), picture);
        anim_frame(a);
        EXPECT_EQ(fb_bytes(), std::string(64000, 0));
        EXPECT_EQ(fb_bytes(64000, 65536), tail) << "only the first 64000 bytes are the picture";

        // Past the last frame nothing changes: the last frame applies again.
        const std::string palette = pal_bytes();
        // The last frame is black, so the picture stays 0; an earlier frame coming back would
        // leave other pixels.
        for (int i = 0; i < 3; ++i) anim_frame(a);
        EXPECT_EQ(fb_bytes(), std::string(64000, 0));
        EXPECT_EQ(pal_bytes(), palette);

        EXPECT_EQ(anim_close(a), 0);
        EXPECT_EQ(mem_rd16(a.fseg, a.v.handle), handle) << "the handle stays";
        // The word still holds the old handle, so this close passes one that is no longer open.
        EXPECT_NE(anim_close(a), 0) << "closed already";
    }
}

TEST(AnimPlayer, WholePalettesAndPacketsPastTheLastColour) {
    TestPlace place;
    AnimRun a;
    anim_start(a, row("pro3"));
    std::string whole(768, 0);
    for (int i = 0; i < 768; ++i) whole[i] = (char)(i % 64);
    write_fli(fli({
        // A count byte of 0 replaces all 256 colours from colour 0 whatever
        // the skips before it.
        frame({fli_chunk(FLI_COLOR, color_data({color_packet(200, 2, rgb(2, 1)),
                                                         color_packet(9, 0, whole)}))}),
        // Ten colours from 250: 250 to 255 are written, the cursor passes
        // all 30 bytes, and the chunk behind is read where it lies.
        frame({fli_chunk(FLI_COLOR, color_data({color_packet(250, 10, std::string(30, (char)0x33))})),
                   fli_chunk(FLI_LC, lc_rows(0, 1, 0, {9, 9}))}),
    }));
    anim_open(a);
    anim_frame(a);
    // Colours 200 and 201 of the first packet are overwritten too: byte 600 is 600 % 64 = 24, not
    // 1.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), i % 64) << i;
    anim_frame(a);
    for (int colour = 0; colour < 256; ++colour)
        ASSERT_EQ(pal(colour, 0), colour >= 250 ? 0x33 : (colour * 3) % 64) << colour;
    // Written in full, the ten colours would run 4 * 3 = 12 bytes past the palette's 768.
    for (int i = 768; i < 768 + 64; ++i) EXPECT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), PAL_FILL) << i;
    EXPECT_EQ(fb(0, 0), 9);
    EXPECT_EQ(fb(1, 0), 9);
    EXPECT_EQ(fb(2, 0), 0);
}

// As signed words 8000h and FFFFh are -32768 and -1. The frame still carries one real chunk, so a
// count taken as unsigned would fill the picture with 3s.
TEST(AnimPlayer, ChunkCountsOfZeroAndBelowZeroDecodeNothing) {
    for (int count : {0, 0x8000, 0xFFFF}) {
        SCOPED_TRACE(count);
        TestPlace place;
        AnimRun a;
        anim_start(a, row("pro4"));
        const std::string chunk = fli_chunk(FLI_BRUN, brun_fill(3));
        write_fli(fli({frame({chunk}, count)}));
        anim_open(a);
        EXPECT_EQ(anim_frame(a), count);
        EXPECT_EQ(fb_bytes(), std::string(64000, 0));
        for (size_t i = 0; i < chunk.size(); ++i) ASSERT_EQ(mem_rd8(BODY_SEG, (uint16_t)i), (uint8_t)chunk[i]) << "body read";
    }
}

// The picture turns to 4s only if the step over the first chunk's ten bytes lands on the next
// chunk's header.
TEST(AnimPlayer, AChunkOfAnotherTypeIsSkippedBySize) {
    TestPlace place;
    AnimRun a;
    anim_start(a, row("pro1"));
    write_fli(fli({frame({fli_chunk(7, std::string(10, (char)0xFF)), fli_chunk(FLI_BRUN, brun_fill(4))})}));
    anim_open(a);
    anim_frame(a);
    EXPECT_EQ(fb_bytes(), std::string(64000, 4));
}

TEST(AnimPlayer, AFileThatDoesNotOpen) {
    TestPlace place;
    AnimRun a;
    anim_start(a, row("pro3"));
    EXPECT_EQ(anim_open(a), 0xFFFF);
    EXPECT_EQ(mem_rd16(a.fseg, a.v.handle), 0xFFFF);
    // The frame routine is called with the failed open's FFFFh as its handle, and must leave the
    // picture as it was.
    anim_frame(a);
    EXPECT_EQ(fb_bytes(), std::string(64000, 0));
    EXPECT_NE(anim_close(a), 0);
}

TEST(AnimPlayer, TheBonusStagesOpenAndClose) {
    TestPlace place;
    AnimRun a;
    const AnimRow &r = row("jex2b");
    anim_start(a, r);
    std::string file = fli({frame({fli_chunk(FLI_BLACK, {})})});
    // Each header byte from 20 on holds its own index, so a header read short or to the wrong
    // place shows in the comparison below.
    for (int i = 20; i < 128; ++i) file[i] = (char)i;
    write_fli(file);
    EXPECT_EQ(anim_open(a), 128);
    // The header is looked for through this word's segment, the far data segment, at 10E0h.
    EXPECT_EQ(mem_rd16(a.c.DS, 0x12E0), rt_seg(0x15B9));
    for (int i = 0; i < 128; ++i) ASSERT_EQ(mem_rd8(rt_seg(0x15B9), (uint16_t)(0x10E0 + i)), (uint8_t)file[i]) << i;
    EXPECT_GE(mem_rd16(a.fseg, 0x317E), 5);
    EXPECT_EQ(anim_close(a), 0);
    EXPECT_NE(anim_close(a), 0);
}

}  // namespace
