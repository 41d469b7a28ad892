// The BankRle unpacker (second stage's first program's copy): the packets of
// the packing, the cut of the last packet, the argument words it advances in
// place, the runs through the C library's _fmemset and _fmemmove, sources
// that wrap in their segment, lengths of 64 KiB and more, and the bound on a
// stream that never completes its item.
#include <gtest/gtest.h>

#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

constexpr uint16_t SEG = 0x0208, ENTRY = 0x0653, CRT = 0x0EB9;
constexpr uint16_t RET_MEMSET = 0x06C2, RET_MEMMOVE = 0x06E2;
constexpr uint32_t POLL_HIGH = 0x2775, POLL_LOW = 0x2783;

struct Result {
    uint16_t src, dst;
    int32_t remaining;
};

// unpack(src, dst, length) as the picture-bank loader calls it; the argument
// words as the routine left them.
Result unpack(CpuContext *c, uint16_t src_seg, uint16_t src_off, uint16_t dst_seg, uint16_t dst_off, uint32_t length) {
    mark_registers(c);
    gh_push_args(c, {src_off, src_seg, dst_off, dst_seg, (uint16_t)length, (uint16_t)(length >> 16)});
    gh_far_call(c, SEG, ENTRY);
    const uint16_t sp = gh_sp_after_args();
    return {mem_rd16(c->SS, sp), mem_rd16(c->SS, (uint16_t)(sp + 4)),
            (int32_t)(mem_rd16(c->SS, (uint16_t)(sp + 8)) | (uint32_t)mem_rd16(c->SS, (uint16_t)(sp + 10)) << 16)};
}

struct PacketCase {
    const char *what;
    Bytes packed;
    uint32_t length;
    Bytes out;           // the bytes written at the destination
    uint16_t consumed;   // source bytes the call moved past
    int32_t remaining;
    uint16_t ax;         // count of the last packet after its cut
    uint16_t bx;         // the last byte read: a literal's control byte, a repeat's value byte
};

TEST(BankRle, PacketsAndTheCutOfTheLastOne) {
    const PacketCase cases[] = {
        {"repeat then literal", {0x82, 0x11, 0x03, 0x01, 0x02, 0x03}, 5, {0x11, 0x11, 0x01, 0x02, 0x03}, 6, 0, 3, 0x102},
        {"repeat cut short", {0x85, 0x07}, 3, {7, 7, 7}, 2, -2, 3, 0x101},
        {"literal cut short", {0x05, 'a', 'b', 'c', 'd', 'e'}, 2, {'a', 'b'}, 3, -3, 2, 0x100},
        {"length 0 takes a literal packet", {0x03, 1, 2, 3}, 0, {}, 1, -3, 0, 0x100},
        {"length 0 takes a repeat packet", {0x83, 9}, 0, {}, 2, -3, 0, 0x101},
        {"empty packets go on", {0x00, 0x80, 0x09, 0x81, 0x04}, 1, {4}, 5, 0, 1, 0x104},
        {"a long repeat for one byte", {0xFF, 0x42}, 1, {0x42}, 2, -126, 1, 0x101},
    };
    for (const PacketCase &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        start(&c, "st2");
        put_bytes(SRC_SEG, 0x0100, k.packed);
        put_bytes(DST_SEG, 0x0200, Bytes(16, 0xCC));
        const uint16_t ds = c.DS;
        const Result r = unpack(&c, SRC_SEG, 0x0100, DST_SEG, 0x0200, k.length);
        Bytes want = k.out;
        want.resize(16, 0xCC);
        EXPECT_EQ(get_bytes(DST_SEG, 0x0200, 16), want);
        EXPECT_EQ(r.src, 0x0100 + k.consumed);
        EXPECT_EQ(r.dst, 0x0200 + k.out.size());
        EXPECT_EQ(r.remaining, k.remaining);
        EXPECT_EQ(c.AX, k.ax);
        EXPECT_EQ(c.ES, SRC_SEG);
        EXPECT_EQ(c.BX, k.bx);
        EXPECT_EQ(c.DX, DST_SEG);
        EXPECT_EQ(c.ZF, k.remaining == 0);
        EXPECT_EQ(c.SF, k.remaining < 0);
        expect_kept(c, ds);
    }
}

TEST(BankRle, RunsGoThroughTheLibraryInOrder) {
    CpuContext c;
    start(&c, "st2");
    put_bytes(SRC_SEG, 0x0100, {0x82, 0x11, 0x03, 0x01, 0x02, 0x03});
    unpack(&c, SRC_SEG, 0x0100, DST_SEG, 0x0200, 5);
    ASSERT_EQ(sequence(), "_fmemset _fmemmove");
    const Call &set = g_calls[0], &move = g_calls[1];
    EXPECT_EQ(set.ret_off, RET_MEMSET);
    EXPECT_EQ(move.ret_off, RET_MEMMOVE);
    for (const Call *k : {&set, &move}) {
        EXPECT_EQ(k->ret_seg, rt_seg(SEG));
        EXPECT_EQ(k->cs, rt_seg(CRT));
    }
    const uint16_t set_args[] = {0x0200, DST_SEG, 0x0011, 2};
    const uint16_t move_args[] = {0x0202, DST_SEG, 0x0103, SRC_SEG, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(set.args[i], set_args[i]) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(move.args[i], move_args[i]) << i;
    // SI carries the run's count across the call.
    EXPECT_EQ(set.regs.SI, 2);
    EXPECT_EQ(move.regs.SI, 3);
}

TEST(BankRle, SourcesWrapInsideTheirSegment) {
    struct Wrap {
        const char *what;
        uint16_t at;
        Bytes packed;  // laid out from `at`, wrapping at FFFFh
        Bytes out;
        uint16_t move_src;  // source of the _fmemmove call
        uint16_t end;       // source offset word at return
    } cases[] = {
        {"repeat at FFFEh", 0xFFFE, {0x82, 0x07, 0x02, 0xAA, 0xBB}, {7, 7, 0xAA, 0xBB}, 0x0001, 0x0003},
        {"literal at FFFDh", 0xFFFD, {0x03, 'a', 'b', 'c', 0x81, 'd'}, {'a', 'b', 'c', 'd'}, 0xFFFE, 0x0003},
    };
    for (const Wrap &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        start(&c, "st2");
        put_bytes(SRC_SEG, k.at, k.packed);
        const Result r = unpack(&c, SRC_SEG, k.at, DST_SEG, 0, 4);
        EXPECT_EQ(get_bytes(DST_SEG, 0, 4), k.out);
        const Call *move = nth(F_FMEMMOVE, 0);
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->args[2], k.move_src);
        EXPECT_EQ(move->args[3], SRC_SEG);
        EXPECT_EQ(r.src, k.end);
        EXPECT_EQ(r.remaining, 0);
    }
}

// Items packed by the test builders' packer decode to their pixels, both
// packet kinds and the 127-byte limit included.
TEST(BankRle, PackedItemsDecodeToTheirPixels) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Bytes pixels(300 + 997 * round);
        uint32_t seed = 12345u + round;
        for (size_t i = 0; i < pixels.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            pixels[i] = (seed >> 28) < 5 ? (uint8_t)(seed >> 16) : (uint8_t)(i / 200);
        }
        const Bytes packed = bankrle_pack(pixels);
        CpuContext c;
        start(&c, "st2");
        put_bytes(SRC_SEG, 0, packed);
        const Result r = unpack(&c, SRC_SEG, 0, DST_SEG, 0, pixels.size());
        EXPECT_EQ(get_bytes(DST_SEG, 0, pixels.size()), pixels);
        EXPECT_EQ(r.src, packed.size());
        EXPECT_EQ(r.remaining, 0);
    }
}

// Lengths of 64 KiB and more are positive 32-bit counts: the item decodes in
// full, the high-word back-edge polls while 10000h or more remain.
TEST(BankRle, LengthsOf64KiBAndMore) {
    for (uint32_t length : {0xFFFFu, 0x10000u, 0x10080u}) {
        SCOPED_TRACE(length);
        CpuContext c;
        start(&c, "st2");
        const uint32_t packets = (length + 126) / 127;
        Bytes packed;
        for (uint32_t i = 0; i < packets; ++i) packed.insert(packed.end(), {0xFF, (uint8_t)(i + 1)});
        put_bytes(SRC_SEG, 0, packed);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        const Result r = unpack(&c, SRC_SEG, 0, DST_SEG, 0, length);
        EXPECT_EQ(count_of(F_FMEMSET), (int)packets);
        EXPECT_EQ(nth(F_FMEMSET, packets - 1)->args[3], length - 127 * (packets - 1));
        EXPECT_EQ(r.remaining, (int32_t)length - 127 * (int32_t)packets);
        EXPECT_EQ(r.src, (uint16_t)(2 * packets));
        ASSERT_EQ(g_gh_poll_count, (int)packets - 1);
        EXPECT_EQ(g_gh_polls[0].addr, length - 127 >= 0x10000 ? POLL_HIGH : POLL_LOW);
        EXPECT_EQ(g_gh_polls[1].addr, length - 254 >= 0x10000 ? POLL_HIGH : POLL_LOW);
        EXPECT_EQ(mem_rd8(DST_SEG, (uint16_t)(length - 1)), (uint8_t)packets);
    }
}

TEST(BankRle, ExactlyTenThousandHexLeftGoesOn) {
    CpuContext c;
    start(&c, "st2");
    Bytes packed = {0x85, 0x01};
    for (int i = 0; i < 516; ++i) packed.insert(packed.end(), {0xFF, 0x02});
    packed.insert(packed.end(), {0x04, 'w', 'x', 'y', 'z'});
    put_bytes(SRC_SEG, 0, packed);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    const Result r = unpack(&c, SRC_SEG, 0, DST_SEG, 0, 0x10005);
    EXPECT_EQ(r.remaining, 0);
    EXPECT_EQ(r.src, packed.size());
    EXPECT_EQ(g_gh_poll_count, 517);
    EXPECT_EQ(g_gh_polls[0].addr, POLL_HIGH);
    EXPECT_EQ(g_gh_polls[1].addr, POLL_LOW);
    // 5 + 516 x 127 = 10001h bytes wrap round the segment onto the first
    // run; the literal lands at offsets 1-4.
    EXPECT_EQ(get_bytes(DST_SEG, 0xFFFF, 6), (Bytes{0x02, 0x02, 'w', 'x', 'y', 'z'}));
    EXPECT_EQ(mem_rd8(DST_SEG, 0x0005), 0x02);
}

// A stream of zero-count packets never reaches its length: after 64 KiB of
// source the call ends, the output untouched, with a line on standard error.
TEST(BankRle, EndsAfterASegmentOfEmptyPackets) {
    CpuContext c;
    start(&c, "st2");
    constexpr uint16_t ZERO_SEG = 0x8000, OUT_SEG = 0x9000;  // heap memory no allocation of this test reaches
    put_bytes(OUT_SEG, 0, Bytes(12, 0xCC));
    mem_fill_block(ZERO_SEG, 0, 0, 0x10000);  // a segment of zero-count packets
    testing::internal::CaptureStderr();
    const Result r = unpack(&c, ZERO_SEG, 0x0010, OUT_SEG, 0, 10);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_count, 0x10000);
    EXPECT_EQ(count_of(F_FMEMMOVE), LOG);  // the log holds the first calls only
    EXPECT_EQ(r.src, 0x0010);
    EXPECT_EQ(r.dst, 0);
    EXPECT_EQ(r.remaining, 10);
    EXPECT_EQ(get_bytes(OUT_SEG, 0, 12), Bytes(12, 0xCC));
    EXPECT_NE(err.find("packed bank item"), std::string::npos) << err;
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

}  // namespace
