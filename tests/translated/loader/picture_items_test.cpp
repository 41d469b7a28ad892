// The picture item loader and the work-buffer release of the first two
// prologue programs on a synthetic picture item file: the items laid into
// the two work buffers (an exact fill, a size of 0, a wrap inside buffer 2,
// an item of 65536 pixels, one larger than its buffer), a file that does not
// open, the calls' return offsets and the poll point, and the release with a
// refusal.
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
#include "support/host_files.h"
#include "tests/support/guest_harness.h"

namespace {

struct ItemsRow {
    const char *prog;
    uint16_t seg, loader, release, far_seg, items, stream, wb1, wb2;
    uint16_t w_stream, w_wb1_loader, w_width, w_wb2, w_wb1_release, mode, name;
    uint16_t crt, fopen, fread, fclose, freemem, exit_seg, exit_off;
};

const ItemsRow kRows[] = {
    {"pro1", 0x01E5, 0x0159, 0x0479, 0x0E2A, 0x0022, 0x0004, 0x03A4, 0x03A6, 0x0F4C, 0x0F6A, 0x0F78, 0x0F7A, 0x0FA2, 0x0F6C, 0x0F6F, 0x08E2, 0x0408, 0x0424, 0x030E, 0x0C04, 0x00B4, 0x020B},
    {"pro2", 0x01CC, 0x015B, 0x047B, 0x0DC3, 0x0018, 0x0004, 0x02EE, 0x02F0, 0x0C2C, 0x0C4A, 0x0C58, 0x0C5A, 0x0C82, 0x0C4C, 0x0C4F, 0x087B, 0x07A4, 0x07C0, 0x06AA, 0x2C66, 0x00A6, 0x0212},
};

constexpr uint16_t STREAM_SEG = 0x6000, HEAP_END = 0x9000, BUF1 = 0x3000, BUF2 = 0x4000;
constexpr uint8_t UNTOUCHED = 0xAB;

struct Item {
    uint16_t width, height;
};

// The DGROUP words' paragraphs, each its own: the stream, buffer 1 (the
// loader's word), the widths, buffer 2 and buffer 1 (the release's word). The
// records' other fields stay in the far data segment, which the routines
// reach through its constant.
enum Para { P_STREAM, P_WB1_LOADER, P_WIDTH, P_WB2, P_WB1_RELEASE, PARAS };
constexpr uint16_t para(int p) { return (uint16_t)(0x5000 + 0x40 * p); }  // 1 KiB apart, above every variable

struct ItemsRun {
    CpuContext c;
    uint16_t fseg;
    int fopen, fread, fclose, freemem, exit;
};

void start(ItemsRun &t, const ItemsRow &r, const std::vector<Item> &items) {
    gh_reset(&t.c);
    heap_init(STREAM_SEG, HEAP_END);
    crt_init();
    EXPECT_EQ(dos_init("."), 0);
    t.fopen = gh_fake_shim(r.crt, r.fopen, "fopen");
    t.fread = gh_fake_shim(r.crt, r.fread, "fread");
    t.fclose = gh_fake_shim(r.crt, r.fclose, "fclose");
    t.freemem = gh_fake_shim(r.crt, r.freemem, "_dos_freemem");
    t.exit = gh_fake(r.exit_seg, r.exit_off, "exit-and-chain", GH_RET_FAR);
    gh_register(r.prog);
    t.fseg = rt_seg(r.far_seg);
    const uint16_t words[PARAS] = {r.w_stream, r.w_wb1_loader, r.w_width, r.w_wb2, r.w_wb1_release};
    for (int p = 0; p < PARAS; ++p) mem_wr16(t.c.DS, words[p], para(p));
    // Decoys on every paragraph and in the far data segment: a stream at
    // 1111:2222, the two buffers swapped, widths and heights one more.
    for (int p = 0; p <= PARAS; ++p) {
        const uint16_t d = p < PARAS ? para(p) : t.fseg;
        mem_wr16(d, r.stream, 0x2222);
        mem_wr16(d, (uint16_t)(r.stream + 2), 0x1111);
        mem_wr16(d, r.wb1, BUF2);
        mem_wr16(d, r.wb2, BUF1);
        for (int i = 0; i < 38 * 11; ++i) mem_wr8(d, (uint16_t)(r.items + i), UNTOUCHED);
        for (size_t i = 0; i < items.size(); ++i) {
            mem_wr16(d, (uint16_t)(r.items + 11 * i), (uint16_t)(items[i].width + 1));
            mem_wr16(d, (uint16_t)(r.items + 11 * i + 2), (uint16_t)(items[i].height + 1));
        }
    }
    mem_wr32(para(P_STREAM), r.stream, 0);
    mem_wr16(para(P_WB1_LOADER), r.wb1, BUF1);
    mem_wr16(para(P_WB1_RELEASE), r.wb1, BUF1);
    mem_wr16(para(P_WB2), r.wb2, BUF2);
    for (size_t i = 0; i < items.size(); ++i) {
        mem_wr16(para(P_WIDTH), (uint16_t)(r.items + 11 * i), items[i].width);
        mem_wr16(t.fseg, (uint16_t)(r.items + 11 * i + 2), items[i].height);
    }
    // The name fits the 9 bytes before the next DGROUP word.
    const char *strings[2][2] = {{"rb", nullptr}, {"PICS.DAT", nullptr}};
    const uint16_t at[2] = {r.mode, r.name};
    for (int s = 0; s < 2; ++s)
        for (int i = 0;; ++i) {
            mem_wr8(t.c.DS, (uint16_t)(at[s] + i), (uint8_t)strings[s][0][i]);
            if (!strings[s][0][i]) break;
        }
    for (uint32_t i = 0; i < 0x10000; ++i) {
        mem_wr8(BUF1, (uint16_t)i, UNTOUCHED);
        mem_wr8(BUF2, (uint16_t)i, UNTOUCHED);
    }
}

// The file: item i's pixels are bytes i + 1, then the 228-byte directory.
std::string item_file(const std::vector<Item> &items, size_t cut = std::string::npos) {
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) s.append((uint16_t)(items[i].width * items[i].height), (char)(i + 1));
    for (const Item &it : items) {
        const uint16_t words[3] = {it.width, it.height, 0x0C0C};
        for (uint16_t w : words) {
            s.push_back((char)w);
            s.push_back((char)(w >> 8));
        }
    }
    return s.substr(0, cut);
}

uint16_t call(ItemsRun &t, const ItemsRow &r, uint16_t off) { return gh_far_call_c(&t.c, r.seg, off, {}); }

uint16_t rec16(const ItemsRun &t, const ItemsRow &r, int i, int field) {
    return mem_rd16(t.fseg, (uint16_t)(r.items + 11 * i + field));
}

// Six items of 10000 bytes, one that would end at exactly 10000h, one of
// size 0, one of 176 x 139 (24464), the rest 1 x 1.
std::vector<Item> layout_items() {
    std::vector<Item> v(6, Item{200, 50});
    v.push_back({32, 173});
    v.push_back({5, 0});
    v.push_back({176, 139});
    while (v.size() < 38) v.push_back({1, 1});
    return v;
}

TEST(PictureItems, ItemsFillTheWorkBuffersInTurn) {
    const std::vector<Item> items = layout_items();
    for (const ItemsRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        ItemsRun t;
        start(t, r, items);
        ASSERT_TRUE(write_file("PICS.DAT", item_file(items)));
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        EXPECT_EQ(call(t, r, r.loader), 0) << "fclose's result";

        // Where each item went.
        std::vector<std::pair<uint16_t, uint16_t>> want;
        for (int i = 0; i < 6; ++i) want.push_back({BUF1, (uint16_t)(10000 * i)});
        want.push_back({BUF2, 0});     // would end at 10000h
        want.push_back({BUF2, 5536});  // size 0: the current position
        want.push_back({BUF2, 5536});
        for (int i = 9; i < 38; ++i) want.push_back({BUF2, (uint16_t)(5536 + 24464 + (i - 9))});
        for (int i = 0; i < 38; ++i) {
            EXPECT_EQ(rec16(t, r, i, 9), want[i].first) << i;
            EXPECT_EQ(rec16(t, r, i, 7), want[i].second) << i;
            EXPECT_EQ(rec16(t, r, i, 4), UNTOUCHED * 0x101) << "the third word is not touched";
            EXPECT_EQ(mem_rd8(t.fseg, (uint16_t)(r.items + 11 * i + 6)), UNTOUCHED);
        }
        // The pixels: each item's bytes where its record points.
        for (int i : {0, 5, 6, 8, 9, 37}) {
            const uint16_t size = (uint16_t)(items[i].width * items[i].height);
            EXPECT_EQ(mem_rd8(want[i].first, want[i].second), i + 1) << i;
            EXPECT_EQ(mem_rd8(want[i].first, (uint16_t)(want[i].second + size - 1)), i + 1) << i;
        }
        EXPECT_EQ(mem_rd8(BUF1, 60000), UNTOUCHED) << "the tail of buffer 1 stays";
        EXPECT_EQ(mem_rd8(BUF2, 5536 + 24464 + 29), UNTOUCHED);

        // The calls: fopen, 38 freads, fclose, with their return offsets.
        ASSERT_EQ(g_gh_call_count, 40);
        EXPECT_EQ(g_gh_calls[0].fake, t.fopen);
        EXPECT_EQ(g_gh_calls[0].stack[0], r.loader + 0x2C);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), r.name);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 2), r.mode);
        for (int i = 1; i <= 38; ++i) {
            EXPECT_EQ(g_gh_calls[i].fake, t.fread);
            EXPECT_EQ(g_gh_calls[i].stack[0], r.loader + 0xE7);
            EXPECT_EQ(gh_arg(g_gh_calls[i], 2), (uint16_t)(items[i - 1].width * items[i - 1].height));
            EXPECT_EQ(gh_arg(g_gh_calls[i], 3), 1);
        }
        EXPECT_EQ(g_gh_calls[39].stack[0], r.loader + 0x108);
        EXPECT_EQ(g_gh_calls[39].stack[1], rt_seg(r.seg));
        EXPECT_EQ(g_gh_poll_count, 37) << "one poll per back-edge";
        for (int i = 0; i < g_gh_poll_count; ++i) EXPECT_EQ(g_gh_polls[i].addr, r.seg * 16u + r.loader + 0xF2);
    }
}

// An item of more pixels than its 64 KiB work buffer holds (a damaged
// directory: its low 16 bits would be read, its draws run for minutes) ends
// the run naming the file before its bytes are read; 65536 pixels load.
// A run on `items` padded to 38 with `pad`, their file written.
void start_with_file(ItemsRun &t, const ItemsRow &r, std::vector<Item> items, Item pad) {
    while (items.size() < 38) items.push_back(pad);
    start(t, r, items);
    ASSERT_TRUE(write_file("PICS.DAT", item_file(items)));
}

jmp_buf *g_stop_jump;
void stop_exit(int status) { std::longjmp(*g_stop_jump, 100 + status); }

// Calls the loader of row `r` with the run's end caught: 100 + the exit
// status where it ended the run, else 0. No object with a destructor lives
// in the frame the stop jumps back to.
int call_stopped(ItemsRun &t, const ItemsRow &r) {
    jmp_buf jump;
    g_stop_jump = &jump;
    dos_exit_hook = stop_exit;
    const int code = setjmp(jump);
    if (code == 0) call(t, r, r.loader);
    dos_exit_hook = nullptr;
    return code;
}

// The same, with its standard error into *err.
int call_caught(ItemsRun &t, const ItemsRow &r, std::string *err) {
    testing::internal::CaptureStderr();
    const int code = call_stopped(t, r);
    *err = testing::internal::GetCapturedStderr();
    return code;
}

TEST(PictureItems, AnItemLargerThanItsBufferEndsTheRun) {
    for (const Item big : {Item{300, 300}, Item{0x7FFF, 0x7FFF}, Item{257, 256}}) {
        SCOPED_TRACE(testing::Message() << big.width << " x " << big.height);
        const ItemsRow &r = kRows[0];
        TestPlace place;
        ItemsRun t;
        start_with_file(t, r, {{4, 4}, big}, {1, 1});
        std::string err;
        EXPECT_EQ(call_caught(t, r, &err), 101) << "status 1";
        EXPECT_EQ(err, "do2: PICS.DAT: an item holds more pixels than its 64 KiB buffer; the program stops\n");
        EXPECT_EQ(g_gh_call_count, 2) << "fopen and item 0's read only";
    }
    TestPlace place;
    ItemsRun t;
    start_with_file(t, kRows[0], {{256, 256}}, {1, 1});
    call(t, kRows[0], kRows[0].loader);
    EXPECT_EQ(rec16(t, kRows[0], 0, 9), BUF1) << "the item of 65536 pixels is placed (its low word: 0 bytes)";
    EXPECT_EQ(rec16(t, kRows[0], 37, 7), 36);
}

TEST(PictureItems, AWrapInsideTheSecondBufferStartsItOver) {
    const ItemsRow &r = kRows[1];
    TestPlace place;
    ItemsRun t;
    start_with_file(t, r, {{250, 260}, {10, 100}, {250, 260}}, {0, 7});
    call(t, r, r.loader);
    EXPECT_EQ(rec16(t, r, 0, 9), BUF1);
    EXPECT_EQ(rec16(t, r, 1, 9), BUF2);
    EXPECT_EQ(rec16(t, r, 1, 7), 0);
    EXPECT_EQ(rec16(t, r, 2, 9), BUF2);
    EXPECT_EQ(rec16(t, r, 2, 7), 0) << "over item 1";
    EXPECT_EQ(mem_rd8(BUF2, 0), 3);
    EXPECT_EQ(rec16(t, r, 3, 7), 65000);
}

// A file shorter than its items' pixels and their directory (cut short)
// holds none of the items the records say: the run ends naming it before
// any pixel is read. Bytes between the last item and the directory are
// never read: with 1, 2 or 64 of them the file loads as the whole one does,
// without a line. A missing file leaves a null stream that every read and
// the close refuse.
TEST(PictureItems, AShortFileAndAMissingOne) {
    const std::vector<Item> items = layout_items();
    const ItemsRow &r = kRows[0];
    const std::string whole = item_file(items);
    auto spare = [&](size_t n) {
        std::string file = whole;
        file.insert(file.size() - 38 * 6, n, '\x6D');
        return file;
    };
    const struct {
        const char *what;
        std::string file;
        bool loads;
    } cases[] = {{"cut to 15000 bytes", whole.substr(0, 15000), false},
                 {"one byte short", whole.substr(0, whole.size() - 1), false},
                 {"a byte added", spare(1), true},
                 {"two bytes added", spare(2), true},
                 {"64 bytes added", spare(64), true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        ItemsRun t;
        start(t, r, items);
        ASSERT_TRUE(write_file("PICS.DAT", k.file));
        std::string err;
        if (k.loads) {
            EXPECT_EQ(call_caught(t, r, &err), 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_EQ(g_gh_call_count, 40) << "fopen, 38 freads, fclose";
            EXPECT_EQ(mem_rd8(BUF1, 0), 1);
            EXPECT_EQ(mem_rd8(BUF1, 59999), 6);
            EXPECT_EQ(rec16(t, r, 37, 7), 5536 + 24464 + 28);
            EXPECT_EQ(mem_rd8(BUF2, 5536 + 24464 + 28), 38) << "the last item whole";
            continue;
        }
        EXPECT_EQ(call_caught(t, r, &err), 101) << "status 1";
        EXPECT_EQ(err, "do2: PICS.DAT: the length of the item file does not fit its count of 38: it holds " +
                           std::to_string(k.file.size()) + " bytes, and its items and directory need " +
                           std::to_string(whole.size()) + "; the program stops\n");
        EXPECT_EQ(g_gh_call_count, 1) << "fopen only";
        EXPECT_EQ(mem_rd8(BUF1, 0), UNTOUCHED);
    }
    {
        TestPlace place;
        ItemsRun t;
        start(t, r, items);
        EXPECT_EQ(call(t, r, r.loader), 0xFFFF) << "fclose of a null stream";
        EXPECT_EQ(mem_rd32(para(P_STREAM), r.stream), 0u);
        EXPECT_EQ(rec16(t, r, 6, 9), BUF2);
        EXPECT_EQ(rec16(t, r, 8, 7), 5536);
        EXPECT_EQ(mem_rd8(BUF1, 0), UNTOUCHED);
    }
}

TEST(PictureItems, ReleaseFreesBothBuffersAndEndsTheProgramOnARefusal) {
    for (const ItemsRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        far_reset();
        recomp_find_program(r.prog)->register_fn();
        for (uint16_t off : {r.loader, r.release}) {
            const FarEntry *f = far_find_key(r.seg * 16u + off);
            ASSERT_NE(f, nullptr);
            char name[32];
            std::snprintf(name, sizeof name, "f_%s_%04X_%04X", r.prog, r.seg, off);
            EXPECT_STREQ(f->name, name);
        }

        for (int refused = -1; refused < 2; ++refused) {
            SCOPED_TRACE(refused);
            ItemsRun t;
            start(t, r, {});
            const uint16_t a = heap_alloc_paras(0x10000), b = heap_alloc_paras(0x10000);
            mem_wr16(para(P_WB1_RELEASE), r.wb1, refused == 0 ? 0x1234 : a);
            mem_wr16(para(P_WB2), r.wb2, refused == 1 ? 0x1234 : b);
            const uint16_t ax = call(t, r, r.release);
            ASSERT_EQ(g_gh_call_count, refused < 0 ? 2 : 3);
            EXPECT_EQ(g_gh_calls[0].stack[0], r.release + 0x17);
            const int second = refused == 0 ? 2 : 1;
            EXPECT_EQ(g_gh_calls[second].stack[0], r.release + 0x35);
            if (refused < 0) {
                EXPECT_EQ(ax, 0);
            } else {
                const GhCall &exit = g_gh_calls[refused == 0 ? 1 : 2];
                EXPECT_EQ(exit.fake, t.exit);
                EXPECT_EQ(exit.stack[0], r.release + (refused == 0 ? 0x27 : 0x45));
                EXPECT_EQ(exit.stack[1], rt_seg(r.seg));
            }
            EXPECT_EQ(heap_block_bytes(a), refused == 0 ? 0x10000u : 0u);
            EXPECT_EQ(heap_block_bytes(b), refused == 1 ? 0x10000u : 0u);
        }
    }
}

}  // namespace
