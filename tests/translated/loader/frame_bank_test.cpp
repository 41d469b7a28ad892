// The frame bank loader (second stage's first program's copy): the count at
// the end of the file, one 5-byte record per item with its frame table, one
// 10-byte record per frame with its entry block, both loops polling before
// every pass, and the run's end where the file or a block is missing.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/loader/loader_rows.h"
#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

constexpr uint16_t VAR = BANK_VAR;  // the caller's table variable in FAR_SEG
constexpr uint16_t BANK_FILE = 0x06EC;

ListItem frame(int entries, uint8_t fill) {
    ListItem f;
    for (int i = 0; i < 5; ++i) f.header_rest[i] = (uint8_t)(fill + 0x80 + i);
    for (int e = 0; e < entries; ++e) f.entries.push_back(Bytes(9, (uint8_t)(fill + e)));
    return f;
}

struct FrameBankTest : testing::Test {
    TestPlace place;
    CpuContext c;
    const FrameBankRow &r = *row_of(kFrameBankRows, "st2");

    void SetUp() override {
        start(&c, "st2");
        bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "frm", "FB");
    }
    void call() { gh_far_call(&c, r.seg, r.off); }
    // Item record i, frame record j of item i, the entry block of that frame.
    uint32_t item(int i) const {
        const uint32_t t = far_ptr(FAR_SEG, VAR);
        return (t & 0xFFFF0000u) | (uint16_t)(t + 5 * i);
    }
    uint32_t frame_rec(int i, int j) const {
        const uint32_t it = item(i);
        const uint32_t f = far_ptr((uint16_t)(it >> 16), (uint16_t)(it + 1));
        return (f & 0xFFFF0000u) | (uint16_t)(f + 10 * j);
    }
    Bytes rec_bytes(uint32_t at, size_t n) const { return get_bytes((uint16_t)(at >> 16), (uint16_t)at, n); }
    Bytes entry_block(int i, int j, size_t n) const {
        const uint32_t fr = frame_rec(i, j);
        const uint32_t d = far_ptr((uint16_t)(fr >> 16), (uint16_t)(fr + 6));
        return rec_bytes(d, n);
    }
};

// The 78-byte bank of two items: frames of 2 and 3 entries, then one of 1.
TEST_F(FrameBankTest, TheSeventyEightByteBank) {
    const Bytes file = frame_bank({FrameItem{{frame(2, 0x10), frame(3, 0x20)}}, FrameItem{{frame(1, 0x30)}}});
    ASSERT_EQ(file.size(), 78u);
    ASSERT_TRUE(write_bytes("fb.frm", file));
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    const uint16_t ds = c.DS;
    call();
    EXPECT_EQ(c.AX, 2);
    EXPECT_EQ(sequence(),
              "sprintf fopen fseek fread rewind _fmalloc "
              "fread _fmalloc fread _fmalloc fread fread _fmalloc fread "
              "fread _fmalloc fread _fmalloc fread fclose");
    // Allocations 10, 20, 18, 27, 10, 9; reads (size, count) in file order.
    const uint16_t allocs[] = {10, 20, 18, 27, 10, 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(nth(F_FMALLOC, i)->args[0], allocs[i]) << i;
    const uint16_t reads[][2] = {{2, 1}, {2, 1}, {6, 1}, {9, 2}, {6, 1}, {9, 3}, {2, 1}, {6, 1}, {9, 1}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(nth(F_FREAD, i)->args[2], reads[i][0]) << i;
        EXPECT_EQ(nth(F_FREAD, i)->args[3], reads[i][1]) << i;
    }
    const Call *seek = nth(F_FSEEK, 0);
    EXPECT_EQ(seek->args[2], 0xFFFE);
    EXPECT_EQ(seek->args[3], 0xFFFF);
    EXPECT_EQ(seek->args[4], 2);
    // The records and blocks.
    EXPECT_EQ(rec_bytes(item(0), 1)[0], 2);
    EXPECT_EQ(rec_bytes(item(1), 1)[0], 1);
    EXPECT_EQ(rec_bytes(frame_rec(0, 1), 6), (Bytes{3, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(rec_bytes(frame_rec(1, 0), 6), (Bytes{1, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4}));
    Bytes want(9, 0x20);
    want.insert(want.end(), 9, 0x21);
    want.insert(want.end(), 9, 0x22);
    EXPECT_EQ(entry_block(0, 1, 27), want);
    EXPECT_EQ(entry_block(0, 0, 9), Bytes(9, 0x10));
    EXPECT_EQ(entry_block(1, 0, 9), Bytes(9, 0x30));
    // Return offsets, from the entry, in call order.
    const uint16_t deltas[] = {0x23, 0x3A, 0x69, 0x8E, 0xA4, 0xB5, 0xED, 0x11D, 0x195, 0x1D3, 0x28E};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(g_calls[i].ret_off, r.off + deltas[i]) << i << " " << kFnNames[g_calls[i].fn];
        EXPECT_EQ(g_calls[i].ret_seg, rt_seg(r.seg));
        EXPECT_EQ(g_calls[i].cs, rt_seg(r.crt));
    }
    EXPECT_EQ(g_calls[g_count - 1].ret_off, r.off + 0x2C0);
    // Polls: item, frame, frame, item, frame, at the loops' closing jumps.
    const uint16_t jumps[] = {r.item_jump, r.frame_jump, r.frame_jump, r.item_jump, r.frame_jump};
    ASSERT_EQ(g_gh_poll_count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_gh_polls[i].addr, r.seg * 16u + jumps[i]) << i;
    EXPECT_NE(far_ptr(FAR_SEG, BANK_FILE), 0u);
    expect_kept(c, ds);
}

struct CountCase {
    const char *what;
    Bytes file;
    uint16_t ax;
    std::vector<uint16_t> allocs;
    uint8_t first_frames;  // item 0's record byte when an item is read
};

TEST_F(FrameBankTest, CountsAndFrameCountsAtTheirEdges) {
    Bytes item_ffff = {0xFF, 0xFF, 1, 0};  // one item whose frame count is FFFFh
    Bytes many_frames;                       // one item of 300 frames without entries
    put_le16(many_frames, 300);
    for (int j = 0; j < 300; ++j) many_frames.insert(many_frames.end(), 6, 0);
    put_le16(many_frames, 1);
    std::vector<uint16_t> many_allocs = {5, 3000};
    many_allocs.insert(many_allocs.end(), 300, 0);
    const CountCase cases[] = {
        {"no items", {0, 0}, 0, {0}, 0},
        {"count FFFFh", {0xFF, 0xFF}, 0xFFFF, {0xFFFB}, 0},
        {"frame count FFFFh", item_ffff, 1, {5, 0xFFF6}, 0xFF},
        {"frame count 300", many_frames, 1, many_allocs, 300 & 0xFF},
        {"an empty item, then one", frame_bank({FrameItem{}, FrameItem{{frame(0, 0)}}}), 2, {10, 0, 10, 0}, 0},
    };
    for (const CountCase &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(write_bytes("fb.frm", k.file));
        SetUp();
        call();
        EXPECT_EQ(c.AX, k.ax);
        ASSERT_EQ(count_of(F_FMALLOC), (int)k.allocs.size());
        for (size_t i = 0; i < k.allocs.size(); ++i) EXPECT_EQ(nth(F_FMALLOC, i)->args[0], k.allocs[i]) << i;
        if ((int16_t)k.ax > 0) {
            EXPECT_EQ(rec_bytes(item(0), 1)[0], k.first_frames);
        }
        EXPECT_EQ(g_calls[g_count - 1].fn, F_FCLOSE);
    }
}

struct StopCase {
    const char *what;
    bool write;
    Bytes bytes;
    int refuse;
    const char *calls;
    const char *message;
};

TEST_F(FrameBankTest, EndsTheRunWhereTheBankCannotBeLoaded) {
    const Bytes one = frame_bank({FrameItem{{frame(1, 0)}}});
    Bytes many_items = {0x34, 0x33};  // 3334h items
    Bytes many_frames = {0xAA, 0x19, 0x01, 0x00};  // an item of 19AAh frames
    const StopCase cases[] = {
        {"missing file", false, {}, -1, "sprintf fopen", "do2: FB.frm: the bank file cannot be opened: No such file or directory; the program stops"},
        {"no count", true, {1}, -1, "sprintf fopen fseek fread", "the bank file holds no item count"},
        {"too many items", true, many_items, -1, "sprintf fopen fseek fread", "counts more items than a bank can hold"},
        {"too many frames", true, many_frames, -1, "sprintf fopen fseek fread rewind _fmalloc fread",
         "counts more frames than it can hold"},
        {"null item table", true, one, 0, "sprintf fopen fseek fread rewind _fmalloc",
         "do2: FB.frm: the frame bank loader would write through a null pointer"},
        {"null frame table", true, one, 1, "sprintf fopen fseek fread rewind _fmalloc fread _fmalloc",
         "do2: FB.frm: the frame bank loader would write through a null pointer"},
        {"null entry block", true, one, 2, "sprintf fopen fseek fread rewind _fmalloc fread _fmalloc fread _fmalloc",
         "do2: FB.frm: the frame bank loader would write through a null pointer"},
    };
    for (const StopCase &k : cases) {
        SCOPED_TRACE(k.what);
        remove_path("fb.frm");
        if (k.write) {
            ASSERT_TRUE(write_bytes("fb.frm", k.bytes));
        }
        SetUp();
        g_refuse_alloc = k.refuse;
        std::string err;
        EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), STOP_CODE);
        EXPECT_EQ(sequence(), k.calls);
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
    }
}

}  // namespace
