// The picture item set-up and the scene loader of the first two prologue
// programs, on synthetic picture item and scene files: the buffers taken
// from the real DOS heap, the directory read from the file's end, the scene
// loader's placement across the two work buffers, counts of 0 and below, and
// the endings with status 1 on a refused buffer or a missing file.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/far.h"
#include "runtime/runner.h"
#include "support/host_files.h"
#include "tests/support/guest_harness.h"

namespace {

// One row per program. seg, far_seg and crt are segments as the program file numbers them, so the
// code that reads them back goes through rt_seg. items, stream, wb1, wb2 and palette are offsets
// inside far segments.
struct SetupRow {
    const char *prog;
    uint16_t seg, alloc, scenes, far_seg, items, stream, wb1, wb2;
    // The w_ fields are DS offsets of words that hold a segment; the offset of the variable inside
    // that segment is the field of the same stem. The a_ fields are DS offsets of the set-up's
    // strings, and the s_ fields below those of the scene loader's.
    uint16_t w_stream, w_wb2, palette, w_palette, a_mode, a_name, a_message;
    uint16_t w_wb1_scenes, w_width_scenes, s_mode, s_message, s_mode2;
    uint16_t crt, fmalloc, dos_allocmem, exit, puts, fopen, fseek, fread, fclose, aflmul;
};

// The values are positional, so a field added to or moved in SetupRow needs the same change in
// both rows.
const SetupRow kRows[] = {
    {"pro1", 0x01E5, 0x000A, 0x026A, 0x0E2A, 0x0022, 0x0004, 0x03A4, 0x03A6, 0x0F4C, 0x0F7A, 0x0018, 0x0F3E, 0x0F40,
     0x0F43, 0x0F4E, 0x0F7C, 0x0FA0, 0x0F7E, 0x0F81, 0x0F9C, 0x08E2, 0x08DD, 0x0B88, 0x01E3, 0x0596, 0x0408, 0x095A,
     0x0424, 0x030E, 0x0CAC},
    {"pro2", 0x01CC, 0x000C, 0x026C, 0x0DC3, 0x0018, 0x0004, 0x02EE, 0x02F0, 0x0C2C, 0x0C5A, 0x0012, 0x0C1E, 0x0C20,
     0x0C23, 0x0C2E, 0x0C5C, 0x0C80, 0x0C5E, 0x0C61, 0x0C7C, 0x087B, 0x1857, 0x2BEA, 0x01E3, 0x0932, 0x07A4, 0x1CA4,
     0x07C0, 0x06AA, 0x2D0E},
};

// The buffers are 1000h paragraphs, 64 KiB, apart, so a full buffer 1 ends where buffer 2 begins,
// and buffer 2 ends at 8000h, where para(0) starts.
constexpr uint16_t HEAP_START = 0x3000, BUF1 = 0x6000, BUF2 = 0x7000, NAME_OFF = 0x0100;
// As a word this reads back as ABABh, written UNTOUCHED * 0x101 in the checks.
constexpr uint8_t UNTOUCHED = 0xAB;
// What gh_trap gives when the faked exit ran; a routine that returns in the normal way gives 0, so
// the two cannot be confused.
constexpr int ENDED = 77;

struct Sprite {
    uint16_t width, height;
};

// These index SetupRun::fake and must keep the order of the shims table in start, where EXIT's
// slot is empty.
enum { FMALLOC, ALLOCMEM, FOPEN, FSEEK, FREAD, FCLOSE, PUTS, EXIT, LMUL, FAKES };

// The DGROUP words' paragraphs, each its own: the stream, buffer 2, the
// palette and buffer 1 (the scene loader's word). The widths' word holds the
// far data segment itself, where the directory records are read through the
// segment's constant (as are the two buffers' allocations).
enum Para { P_STREAM, P_WB2, P_PALETTE, P_WB1_SCENES, PARAS };
// The highest variable offset in the rows is 03A6h, and its word ends below 400h, so a write to
// one paragraph's variable does not reach the next paragraph.
constexpr uint16_t para(int p) { return (uint16_t)(0x8000 + 0x40 * p); }  // 1 KiB apart, above every variable

struct SetupRun {
    CpuContext c;
    // far_seg after rt_seg: the segment the routine really uses, for both memory reads and
    // argument checks.
    uint16_t fseg;
    int fake[FAKES];
};

// The routine must not go on after exit, so this jumps out through rt_trap instead of returning.
// It works only inside a gh_trap call, which has set the jump target.
void leave_run(CpuContext *) { std::longjmp(*rt_trap, ENDED); }

// Writes the closing zero too, so a string takes one byte more than its letters.
void put_str(uint16_t seg, uint16_t off, const char *s) {
    for (int i = 0;; ++i) {
        mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
        if (!s[i]) break;
    }
}

// heap_paras: the size of the DOS heap, in paragraphs.
void start(SetupRun &t, const SetupRow &r, uint32_t heap_paras = 0x4000) {
    // Order matters here: the reset comes before any use of DS, and the decoys go in before the
    // one true stream value that overwrites part of them.
    gh_reset(&t.c);
    // With the default size the heap runs from 3000h up to 7000h. The refusal cases pass a smaller
    // size to make an allocation fail.
    heap_init(HEAP_START, (uint16_t)(HEAP_START + heap_paras));
    crt_init();
    EXPECT_EQ(dos_init("."), 0);
    const struct {
        uint16_t off;
        const char *name;
    } shims[] = {{r.fmalloc, "_fmalloc"}, {r.dos_allocmem, "_dos_allocmem"}, {r.fopen, "fopen"}, {r.fseek, "fseek"},
                 {r.fread, "fread"},      {r.fclose, "fclose"},             {r.puts, "puts"},   {0, nullptr},
                 {r.aflmul, "_aFlmul"}};
    // exit alone gets a callback, leave_run; the other calls are recorded and go on to the named
    // shim, so files and heap blocks are real.
    for (int i = 0; i < FAKES; ++i)
        t.fake[i] = i == EXIT ? gh_fake(r.crt, r.exit, "exit", GH_RET_FAR, 0, -1, leave_run)
                              : gh_fake_shim(r.crt, shims[i].off, shims[i].name);
    gh_register(r.prog);
    t.fseg = rt_seg(r.far_seg);
    const uint16_t words[PARAS] = {r.w_stream, r.w_wb2, r.w_palette, r.w_wb1_scenes};
    for (int p = 0; p < PARAS; ++p) mem_wr16(t.c.DS, words[p], para(p));
    mem_wr16(t.c.DS, r.w_width_scenes, t.fseg);
    // Decoys on every paragraph and in the far data segment: a stream at
    // 1111:2222, a palette at 3333:4444, the two buffers swapped.
    for (int p = 0; p <= PARAS; ++p) {
        // The last pass, p == PARAS, stands for the far data segment, which has no paragraph of
        // its own.
        const uint16_t d = p < PARAS ? para(p) : t.fseg;
        mem_wr32(d, r.stream, 0x11112222);
        mem_wr32(d, r.palette, 0x33334444);
        // The segments are swapped on purpose: a routine that takes the right offset in the wrong
        // segment puts its sprites in the wrong buffer and fails the placement checks.
        mem_wr16(d, r.wb1, BUF2);
        mem_wr16(d, r.wb2, BUF1);
    }
    // The word the set-up should use starts as a null stream; this must follow the loop, which has
    // just put the decoy there.
    mem_wr32(para(P_STREAM), r.stream, 0);
    // 38 records of 11 bytes, filled so that a check can tell a field that was written from one
    // that was left alone.
    for (int i = 0; i < 38 * 11; ++i) mem_wr8(t.fseg, (uint16_t)(r.items + i), UNTOUCHED);
    put_str(t.c.DS, r.a_mode, "rb");
    // The room is exact: nine bytes with the closing zero run from 0F43h to 0F4Bh in pro1, and
    // w_stream begins at 0F4Ch. A longer name would overwrite that segment word.
    put_str(t.c.DS, r.a_name, "PICS.DAT");
    put_str(t.c.DS, r.s_mode, "rb");
    put_str(t.c.DS, r.s_mode2, "rb");
    put_str(t.c.DS, NAME_OFF, "SCENE.DAT");
}

// Sprite i's pixels are bytes i + 1, then one 6-byte record per sprite
// (width, height, third word 0C00h + i).
std::string sprite_file(const std::vector<Sprite> &v) {
    std::string s;
    // The size is cut to 16 bits, so a sprite of 65536 bytes or more would get too few pixels
    // here; the oversized case builds its file by hand.
    for (size_t i = 0; i < v.size(); ++i) s.append((uint16_t)(v[i].width * v[i].height), (char)(i + 1));
    for (size_t i = 0; i < v.size(); ++i) {
        const uint16_t words[3] = {v[i].width, v[i].height, (uint16_t)(0x0C00 + i)};
        for (uint16_t w : words) {
            // Low byte first, the order in which the guest reads its words.
            s.push_back((char)w);
            s.push_back((char)(w >> 8));
        }
    }
    return s;
}

// A record is 11 bytes: width at 0, height at 2, the third word at 4, a byte at 6 that stays as it
// was, then the sprite's offset at 7 and its segment at 9.
uint16_t rec16(const SetupRun &t, const SetupRow &r, int i, int field) {
    return mem_rd16(t.fseg, (uint16_t)(r.items + 11 * i + field));
}

int calls_of(const SetupRun &t, int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i) n += g_gh_calls[i].fake == t.fake[fake];
    return n;
}

// ---- the set-up -------------------------------------------------------------------------

TEST(PictureSetup, TakesTheBuffersAndReadsTheDirectoryFromTheEnd) {
    std::vector<Sprite> v;
    // Widths 1 to 38 differ, so a record stored in the wrong slot shows.
    for (int i = 0; i < 38; ++i) v.push_back({(uint16_t)(i + 1), 2});
    for (const SetupRow &r : kRows) {
        // With 500 pixel bytes in front, a read from the file's start would take pixels for
        // records; with none, both ways of seeking would look alike.
        for (size_t lead : {size_t(0), size_t(500)}) {
            SCOPED_TRACE(testing::Message() << r.prog << ", " << lead << " bytes before the directory");
            TestPlace place;
            SetupRun t;
            start(t, r);
            // Keeps the file's tail: 38 records of 6 bytes are 228, plus the lead taken from the
            // last pixels.
            const std::string file = sprite_file(v).substr(sprite_file(v).size() - 228 - lead);
            ASSERT_TRUE(write_file("PICS.DAT", file));
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            gh_push_args(&t.c, {});
            ASSERT_EQ(gh_trap([&] { gh_far_call(&t.c, r.seg, r.alloc); }), 0);

            const uint32_t pal = mem_rd32(para(P_PALETTE), r.palette);
            EXPECT_EQ(heap_block_bytes((uint16_t)(pal >> 16)), 768u);
            // 1000h paragraphs of 16 bytes each.
            for (uint16_t w : {r.wb1, r.wb2}) EXPECT_EQ(heap_block_bytes(mem_rd16(t.fseg, w)), 0x10000u);
            for (int i = 0; i < 38; ++i) {
                EXPECT_EQ(rec16(t, r, i, 0), i + 1) << i;
                EXPECT_EQ(rec16(t, r, i, 2), 2) << i;
                EXPECT_EQ(rec16(t, r, i, 4), 0x0C00 + i) << i;
                for (int b = 6; b < 11; ++b) EXPECT_EQ(mem_rd8(t.fseg, (uint16_t)(r.items + 11 * i + b)), UNTOUCHED);
            }

            // _fmalloc, two _dos_allocmem, fopen, fseek, 38 freads, fclose.
            ASSERT_EQ(g_gh_call_count, 44);
            const int order[] = {FMALLOC, ALLOCMEM, ALLOCMEM, FOPEN, FSEEK};
            for (int i = 0; i < 5; ++i) EXPECT_EQ(g_gh_calls[i].fake, t.fake[order[i]]) << i;
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 768);
            EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x1000);
            // Arguments 1 and 2 are the far address at which the allocator stores the new segment,
            // offset first.
            EXPECT_EQ(gh_arg(g_gh_calls[1], 1), r.wb1);
            EXPECT_EQ(gh_arg(g_gh_calls[1], 2), t.fseg);
            EXPECT_EQ(gh_arg(g_gh_calls[2], 1), r.wb2);
            EXPECT_EQ(gh_arg(g_gh_calls[3], 0), r.a_name);
            EXPECT_EQ(gh_arg(g_gh_calls[3], 2), r.a_mode);
            // The stream pointer fills words 0 and 1, so the 32-bit offset begins at word 2:
            // 10000h - E4h = FF1Ch, with FFFFh above it as the sign.
            EXPECT_EQ(gh_arg(g_gh_calls[4], 2), 0xFF1C) << "-228";
            EXPECT_EQ(gh_arg(g_gh_calls[4], 3), 0xFFFF);
            EXPECT_EQ(gh_arg(g_gh_calls[4], 4), 2) << "from the end";
            for (int i = 0; i < 38; ++i) {
                const GhCall &f = g_gh_calls[5 + i];
                EXPECT_EQ(f.fake, t.fake[FREAD]);
                EXPECT_EQ(gh_arg(f, 0), r.items + 11 * i);
                EXPECT_EQ(gh_arg(f, 2), 6);
                EXPECT_EQ(gh_arg(f, 3), 1);
            }
            EXPECT_EQ(g_gh_calls[43].fake, t.fake[FCLOSE]);
            // Every call returns into the routine, in call order.
            for (int i = 0; i < 44; ++i) {
                // On entry to a far call the stack holds the return offset, then the return
                // segment.
                EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(r.seg));
                EXPECT_GT(g_gh_calls[i].stack[0], r.alloc);
                EXPECT_LT(g_gh_calls[i].stack[0], r.alloc + 0x14F);
                if (i) {
                    // Equal addresses are allowed because the freads of one loop return to the
                    // same place.
                    EXPECT_GE(g_gh_calls[i].stack[0], g_gh_calls[i - 1].stack[0]);
                }
            }
            EXPECT_EQ(g_gh_poll_count, 37) << "one poll per back-edge";
        }
    }
}

TEST(PictureSetup, ARefusedBufferOrAMissingFileEndsTheRunWithStatusOne) {
    // The sizes stop the set-up one step later each time: 20h paragraphs are 512 bytes, under the
    // 768 asked; 800h are 32 KiB, short of one work buffer; 1800h are 96 KiB, room for one but not
    // two. The counts include the refused call.
    const struct {
        const char *what;
        uint32_t heap_paras;
        bool file;
        int allocmems, opens;
        bool message;
    } cases[] = {
        {"no room for the palette buffer", 0x20, true, 0, 0, false},
        {"no room for work buffer 1", 0x0800, true, 1, 0, false},
        {"no room for work buffer 2", 0x1800, true, 2, 0, false},
        {"no picture item file", 0x4000, false, 2, 1, true},
    };
    for (const SetupRow &r : kRows)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << ": " << k.what);
            TestPlace place;
            SetupRun t;
            start(t, r, k.heap_paras);
            // The file is there in the refusal cases, so the buffer is the one possible cause of
            // the ending.
            if (k.file) {
                ASSERT_TRUE(write_file("PICS.DAT", std::string(228, 1)));
            }
            gh_push_args(&t.c, {});
            ASSERT_EQ(gh_trap([&] { gh_far_call(&t.c, r.seg, r.alloc); }), ENDED);
            EXPECT_EQ(calls_of(t, ALLOCMEM), k.allocmems);
            EXPECT_EQ(calls_of(t, FOPEN), k.opens);
            EXPECT_EQ(calls_of(t, FREAD), 0);
            const GhCall &last = g_gh_calls[g_gh_call_count - 1];
            EXPECT_EQ(last.fake, t.fake[EXIT]);
            EXPECT_EQ(gh_arg(last, 0), 1);
            EXPECT_EQ(calls_of(t, PUTS), k.message ? 1 : 0);
            if (k.message) {
                // The message comes directly before exit, as the last call but one.
                EXPECT_EQ(gh_arg(g_gh_calls[g_gh_call_count - 2], 0), r.a_message);
            }
            EXPECT_EQ(rec16(t, r, 0, 0), UNTOUCHED * 0x101);
        }
}

// ---- the scene loader ---------------------------------------------------------------------

void scene_call(SetupRun &t, const SetupRow &r, uint32_t n) {
    // The arguments are a far pointer to the name, offset first, then the 32-bit count, low word
    // first.
    gh_push_args(&t.c, {NAME_OFF, t.c.DS, (uint16_t)n, (uint16_t)(n >> 16)});
    ASSERT_EQ(gh_trap([&] { gh_far_call(&t.c, r.seg, r.scenes); }), 0);
}

void start_scene(SetupRun &t, const SetupRow &r) {
    start(t, r);
    // These two words replace the swapped decoys just where the loader looks; the set-up is not
    // run, so the buffers have known segments.
    mem_wr16(para(P_WB1_SCENES), r.wb1, BUF1);
    mem_wr16(para(P_WB2), r.wb2, BUF2);
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 and never reach 10000h.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        mem_wr8(BUF1, (uint16_t)i, UNTOUCHED);
        mem_wr8(BUF2, (uint16_t)i, UNTOUCHED);
    }
}

TEST(SceneLoader, SpritesFillBlockOneThenMoveToBlockTwo) {
    // 40000 + 30000 passes 65536, so the second sprite opens block 2 and the third follows it at
    // 30000 = 7530h. Two sprites of 32768 bytes would fill block 1 exactly, yet the second still
    // moves: a sprite must end below 10000h to stay.
    const struct {
        const char *what;
        std::vector<Sprite> sprites;
        std::vector<std::pair<uint16_t, uint16_t>> at;  // segment, offset of each sprite
    } cases[] = {
        {"one 10 x 4 sprite", {{10, 4}}, {{BUF1, 0}}},
        {"40000, 30000, 100 bytes", {{200, 200}, {300, 100}, {10, 10}}, {{BUF1, 0}, {BUF2, 0}, {BUF2, 0x7530}}},
        {"two halves: the second ends at 10000h", {{256, 128}, {256, 128}}, {{BUF1, 0}, {BUF2, 0}}},
        {"a size of 0 keeps the place", {{100, 10}, {7, 0}, {5, 5}}, {{BUF1, 0}, {BUF1, 1000}, {BUF1, 1000}}},
    };
    for (const SetupRow &r : kRows)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << ": " << k.what);
            TestPlace place;
            SetupRun t;
            start_scene(t, r);
            ASSERT_TRUE(write_file("SCENE.DAT", sprite_file(k.sprites)));
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            scene_call(t, r, (uint32_t)k.sprites.size());
            for (size_t i = 0; i < k.sprites.size(); ++i) {
                EXPECT_EQ(rec16(t, r, (int)i, 0), k.sprites[i].width) << i;
                EXPECT_EQ(rec16(t, r, (int)i, 2), k.sprites[i].height) << i;
                EXPECT_EQ(rec16(t, r, (int)i, 4), 0x0C00 + i) << i;
                EXPECT_EQ(mem_rd8(t.fseg, (uint16_t)(r.items + 11 * i + 6)), UNTOUCHED);
                EXPECT_EQ(rec16(t, r, (int)i, 7), k.at[i].second) << i;
                EXPECT_EQ(rec16(t, r, (int)i, 9), k.at[i].first) << i;
                const uint16_t size = (uint16_t)(k.sprites[i].width * k.sprites[i].height);
                if (size) {
                    // First and last pixel are checked, so a read that starts late or stops early
                    // shows; sprite i is made of bytes i + 1.
                    EXPECT_EQ(mem_rd8(k.at[i].first, k.at[i].second), i + 1);
                    EXPECT_EQ(mem_rd8(k.at[i].first, (uint16_t)(k.at[i].second + size - 1)), i + 1);
                }
            }
            EXPECT_EQ(rec16(t, r, (int)k.sprites.size(), 0), UNTOUCHED * 0x101) << "the next record is kept";

            // fopen, _aFlmul, fseek, n freads, fclose, fopen, n freads, fclose.
            const int n = (int)k.sprites.size();
            ASSERT_EQ(g_gh_call_count, 6 + 2 * n);
            EXPECT_EQ(g_gh_calls[0].fake, t.fake[FOPEN]);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), NAME_OFF);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 2), r.s_mode);
            EXPECT_EQ(g_gh_calls[2].fake, t.fake[FSEEK]);
            // Three sprites give -18, or FFEEh, as the low word.
            EXPECT_EQ(gh_arg(g_gh_calls[2], 2), (uint16_t)(-6 * n));
            EXPECT_EQ(gh_arg(g_gh_calls[2], 3), 0xFFFF);
            // Calls 0 to 2 are the open, the multiplication and the seek, then come n reads and
            // the close at 3 + n, so the second open is call 4 + n.
            const GhCall &reopen = g_gh_calls[4 + n];
            EXPECT_EQ(reopen.fake, t.fake[FOPEN]);
            EXPECT_EQ(gh_arg(reopen, 2), r.s_mode2);
            for (int i = 0; i < g_gh_call_count; ++i) {
                EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(r.seg));
                EXPECT_GT(g_gh_calls[i].stack[0], r.scenes);
                EXPECT_LT(g_gh_calls[i].stack[0], r.scenes + 0x20F);
                if (i) {
                    EXPECT_GE(g_gh_calls[i].stack[0], g_gh_calls[i - 1].stack[0]);
                }
            }
            // A loop of n passes jumps back n - 1 times, and there are two such loops: three
            // sprites give 4 polls, one sprite none.
            EXPECT_EQ(g_gh_poll_count, 2 * (n - 1)) << "one poll per back-edge of each loop";
        }
}

// A sprite of more pixels than its 64 KiB work buffer holds (350 x 200 =
// 70000; only its low word, 4464 bytes, would be read) is a damaged file:
// the run ends naming it before the sprite's bytes are read.
void stop_exit(int status) { std::longjmp(*rt_trap, 100 + status); }

TEST(SceneLoader, ASpriteLargerThanItsBufferEndsTheRun) {
    const SetupRow &r = kRows[0];
    TestPlace place;
    SetupRun t;
    start_scene(t, r);
    // The file holds just the 4464 bytes that the cut size would ask for, so a loader without the
    // check would read them without a shortage.
    std::string file(4464, 9);
    // The record is 015Eh = 350, 00C8h = 200 and 0C00h, low bytes first. The length is given
    // because the zero bytes would otherwise end the string.
    file += std::string("\x5E\x01\xC8\x00\x00\x0C", 6);
    ASSERT_TRUE(write_file("SCENE.DAT", file));
    gh_push_args(&t.c, {NAME_OFF, t.c.DS, 1, 0});
    // The stop does not pass through the faked exit, so it needs its own way out: status 1 arrives
    // as 101. The hook is cleared after the call so that it does not outlive this test.
    dos_exit_hook = stop_exit;
    testing::internal::CaptureStderr();
    const int code = gh_trap([&] { gh_far_call(&t.c, r.seg, r.scenes); });
    dos_exit_hook = nullptr;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101) << "status 1";
    EXPECT_NE(err.find(": an item holds more pixels than its 64 KiB buffer; the program stops\n"), std::string::npos)
        << err;
    EXPECT_EQ(calls_of(t, FREAD), 1) << "the directory record only";
    EXPECT_EQ(mem_rd8(BUF1, 0), UNTOUCHED);
}

TEST(SceneLoader, CountsOfZeroAndBelowReadNoRecord) {
    // The count is signed: 0, -1 and the lowest 32-bit value must all skip both loops, where an
    // unsigned test would run them.
    for (uint32_t n : {0u, 0xFFFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(n);
        const SetupRow &r = kRows[1];
        TestPlace place;
        SetupRun t;
        start_scene(t, r);
        ASSERT_TRUE(write_file("SCENE.DAT", sprite_file({{4, 4}})));
        scene_call(t, r, n);
        EXPECT_EQ(calls_of(t, FREAD), 0);
        // The file is still opened and closed for both passes, and the loader returns normally.
        EXPECT_EQ(calls_of(t, FOPEN), 2);
        EXPECT_EQ(calls_of(t, FCLOSE), 2);
        EXPECT_EQ(rec16(t, r, 0, 0), UNTOUCHED * 0x101);
        EXPECT_EQ(mem_rd8(BUF1, 0), UNTOUCHED);
    }
}

TEST(SceneLoader, AMissingSceneFileEndsTheRunAfterItsMessage) {
    for (const SetupRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        SetupRun t;
        start_scene(t, r);
        gh_push_args(&t.c, {NAME_OFF, t.c.DS, 1, 0});
        // exit leaves through leave_run, so scene_call, which expects a normal return, cannot be
        // used here.
        ASSERT_EQ(gh_trap([&] { gh_far_call(&t.c, r.seg, r.scenes); }), ENDED);
        ASSERT_EQ(g_gh_call_count, 3);
        EXPECT_EQ(g_gh_calls[1].fake, t.fake[PUTS]);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), r.s_message);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), t.c.DS);
        EXPECT_EQ(g_gh_calls[2].fake, t.fake[EXIT]);
        EXPECT_EQ(gh_arg(g_gh_calls[2], 0), 1);
        EXPECT_EQ(rec16(t, r, 0, 0), UNTOUCHED * 0x101);
    }
}

// An empty picture file gives no directory: the set-up and the scene loader
// name it once, whatever else they read from it; a file with a directory
// says nothing.
TEST(PictureSetup, AnEmptyFileIsNamedOnce) {
    const std::string sprites = sprite_file({{4, 4}});
    const struct {
        const char *what;
        bool scene;
        std::string bytes;
        const char *err;
    } cases[] = {
        {"an empty picture file", false, "", "do2: PICS.DAT is empty; the items keep the sizes they had\n"},
        {"a picture file", false, std::string(228, 1), ""},
        {"an empty scene file", true, "", "do2: SCENE.DAT is empty; the items keep the sizes they had\n"},
        {"a scene file", true, sprites, ""},
    };
    for (const SetupRow &r : kRows)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << ": " << k.what);
            TestPlace place;
            SetupRun t;
            if (k.scene)
                start_scene(t, r);
            else
                start(t, r);
            ASSERT_TRUE(write_file(k.scene ? "SCENE.DAT" : "PICS.DAT", k.bytes));
            // The sizes item 0 had: an item of 1 x 1 pixel.
            mem_wr16(t.fseg, r.items, 1);
            // start leaves ABABh in both sizes, far more pixels than 64 KiB, and an empty scene
            // file does not replace them; the loader would then end the run as for an oversized
            // sprite.
            mem_wr16(t.fseg, (uint16_t)(r.items + 2), 1);
            // A new program run for each case, so that a line already said in one case can be said
            // again in the next.
            ++g_program_runs;
            testing::internal::CaptureStderr();
            if (k.scene) {
                scene_call(t, r, 1);
            } else {
                gh_push_args(&t.c, {});
                EXPECT_EQ(gh_trap([&] { gh_far_call(&t.c, r.seg, r.alloc); }), 0);
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        }
}

TEST(PictureSetup, BothRoutinesAreRegisteredUnderTheirNames) {
    for (const SetupRow &r : kRows) {
        CpuContext c;
        gh_reset(&c);
        gh_register(r.prog);
        for (uint16_t off : {r.alloc, r.scenes}) gh_expect_registered(r.prog, r.seg, off);
    }
}

}  // namespace
