// The item-data loader of the first stage and the bonus stage: items placed
// one after another in the three 64 KiB blocks, never split, their far
// addresses in the records, their bytes read from the item file.
#include "tests/translated/modex_res/res_fixture.h"

#include <set>

namespace {

using namespace res;

struct ItemData {
    const char *prog;
    uint16_t seg, off;
    uint16_t mode, name, stream_word, stream, items, table_seg, table, width_word;
    uint16_t block_word[3], block[3];
    uint16_t ret_fopen, ret_fread, ret_fclose;  // as the guest pushes them
    uint32_t poll;
};

// The figures of the loader's builds.
const ItemData kBuilds[] = {
    {"st1", 0x00A9, 0x032A, 0x0D7C, 0x0D7F, 0x0D4E, 0x16D0, 200, 0x1B09, 0x264C, 0x0D8A,
     {0x0D7A, 0x0D8C, 0x0D8E}, {0x516A, 0x516C, 0x516E}, 0x0356, 0x042F, 0x0451, 0x0ECB},
    {"jex2b", 0x0092, 0x036E, 0x1186, 0x1189, 0x1156, 0x004C, 25, 0x15B9, 0x0FCB, 0x1194,
     {0x1184, 0x1196, 0x1198}, {0x3180, 0x3182, 0x3188}, 0x039A, 0x0473, 0x0494, 0x0D9E},
};

constexpr uint16_t kBlocks[3] = {0x4000, 0x5000, 0x6000};

// The program with its far data words naming the fixed segment and the
// three blocks in place; records marked.
void prepare(CpuContext *c, const ItemData &b, const std::vector<PlanarItem> &items) {
    start_prog(c, prog(b.prog), b.prog);
    remove_path("ITEMS.DAT");
    const uint16_t far = rt_seg(b.table_seg);
    for (uint16_t w : {b.stream_word, b.width_word, b.block_word[0], b.block_word[1], b.block_word[2]})
        mem_wr16(c->DS, w, far);
    for (int i = 0; i < 3; ++i) mem_wr16(far, b.block[i], kBlocks[i]);
    put_cstr(c->DS, b.mode, "rb");
    put_cstr(c->DS, b.name, "ITEMS.DAT");
    for (int i = 0; i < b.items; ++i) {
        const uint16_t r = (uint16_t)(b.table + 11 * i);
        const PlanarItem *it = i < (int)items.size() ? &items[(size_t)i] : nullptr;
        mem_wr16(far, r, it ? it->width : 0);
        mem_wr16(far, (uint16_t)(r + 2), it ? it->height : 0);
        for (int k = 4; k < 11; ++k) mem_wr8(far, (uint16_t)(r + k), 0xEE);
    }
}

int run(CpuContext *c, const ItemData &b, std::string *err) {
    mark_registers(c);
    gh_push_args(c, {});
    return trapped_call(c, b.seg, b.off, err);
}

uint32_t address(const ItemData &b, int i) {
    const uint16_t r = (uint16_t)(b.table + 11 * i);
    return (uint32_t)mem_rd16(rt_seg(b.table_seg), (uint16_t)(r + 9)) << 16 | mem_rd16(rt_seg(b.table_seg), (uint16_t)(r + 7));
}

constexpr uint32_t at(int block, uint16_t off) { return (uint32_t)kBlocks[block] << 16 | off; }

// The item file as the program holds it: the items and, at its end, the
// directory of the build's whole table (items past `items` of 0 x 0).
Bytes item_file(const ItemData &b, std::vector<PlanarItem> items) {
    items.resize((size_t)b.items, PlanarItem{0, 0, 0, {}});
    return planar_item_bank(items);
}

TEST(ItemData, PlacesItemsWithoutSplittingThemAndReadsTheirBytes) {
    // 8000h, 8000h (ends exactly at 10000h: next block), 0, 9000h (wraps:
    // next block), 200h (a 10200h product counts with its low word), then 0s.
    const std::vector<PlanarItem> items = {planar_plain_item(0x100, 0x80, 1), planar_plain_item(0x100, 0x80, 2),
                                           planar_plain_item(0, 5), planar_plain_item(0x120, 0x80, 3),
                                           planar_plain_item(0x204, 0x80, 4)};
    const uint32_t want[] = {at(0, 0), at(1, 0), at(1, 0x8000), at(2, 0), at(2, 0x9000), at(2, 0x9200)};
    for (const ItemData &b : kBuilds) {
        SCOPED_TRACE(b.prog);
        CpuContext c;
        prepare(&c, b, items);
        ASSERT_TRUE(write_bytes("ITEMS.DAT", item_file(b, items)));
        std::string err;
        ASSERT_EQ(run(&c, b, &err), 0) << err;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(address(b, i), want[i]) << i;
        EXPECT_EQ(address(b, b.items - 1), at(2, 0x9200));
        for (int i = 0; i < 5; ++i) {
            const PlanarItem &it = items[(size_t)i];
            if (it.stored.empty()) continue;
            const uint32_t a = want[i];
            EXPECT_EQ(mem_rd8((uint16_t)(a >> 16), (uint16_t)a), it.stored.front()) << i;
            EXPECT_EQ(mem_rd8((uint16_t)(a >> 16), (uint16_t)(a + it.stored.size() - 1)), it.stored.back()) << i;
        }
        EXPECT_EQ(mem_rd8(rt_seg(b.table_seg), (uint16_t)(b.table + 6)), 0xEE) << "byte 6 untouched";
        EXPECT_EQ(count_of(F_FREAD), b.items);
        EXPECT_EQ(nth(F_FREAD, 4)->args[2], 0x200);
        EXPECT_EQ(nth(F_FREAD, 2)->args[2], 0) << "a size 0 item read with a 0-byte fread";
        EXPECT_EQ(nth(F_FOPEN, 0)->ret_off, b.ret_fopen);
        EXPECT_EQ(nth(F_FREAD, 0)->ret_off, b.ret_fread);
        EXPECT_EQ(nth(F_FCLOSE, 0)->ret_off, b.ret_fclose);
        EXPECT_EQ(nth(F_FREAD, 0)->ret_seg, rt_seg(b.seg));
        expect_kept_regs(c, c.DS);
    }
}

TEST(ItemData, AThirdBlockChangeEndsTheRunBeforeOverwriting) {
    const std::vector<PlanarItem> items = {planar_plain_item(0xF0, 0x100, 1), planar_plain_item(0xF0, 0x100, 2),
                                           planar_plain_item(0xF0, 0x100, 3), planar_plain_item(0xF0, 0x100, 4)};
    for (const ItemData &b : kBuilds) {
        SCOPED_TRACE(b.prog);
        CpuContext c;
        prepare(&c, b, items);
        ASSERT_TRUE(write_bytes("ITEMS.DAT", item_file(b, items)));
        std::string err;
        EXPECT_EQ(run(&c, b, &err), STOP_CODE);
        EXPECT_EQ(err, "do2: ITEMS.DAT: the items do not fit in their three blocks; the program stops\n");
        EXPECT_EQ(count_of(F_FREAD), 3);
        EXPECT_EQ(mem_rd8(kBlocks[0], 0), items[0].stored[0]);
    }
}

// The item file is the item bank: its items from its start and the
// directory the resource loader read from its end. Bytes between the last
// item and the directory are never read: with 1, 2 or 64 of them the file
// loads as the whole one does, without a line. A file shorter than its items
// and directory (cut short, the directory alone) holds no such directory:
// the run ends naming it before any item is read. An empty one, which gave
// no directory at all, is its resource loader's to name.
TEST(ItemData, AFileShorterThanItsItemsAndDirectoryEndsTheRun) {
    const std::vector<PlanarItem> items = {planar_plain_item(4, 4, 0x31), planar_plain_item(2, 3, 0x52)};
    for (const ItemData &b : kBuilds) {
        const Bytes whole = item_file(b, items);
        const size_t directory = 6u * b.items;
        auto spare = [&](size_t n) {
            Bytes file = whole;
            file.insert(file.end() - (long)directory, n, 0x6D);
            return file;
        };
        const struct {
            const char *what;
            Bytes file;
            size_t length;  // 0: the run goes on
        } cases[] = {
            {"whole", whole, 0},
            {"a byte added before the directory", spare(1), 0},
            {"two bytes added before the directory", spare(2), 0},
            {"64 bytes added before the directory", spare(64), 0},
            {"one byte short", Bytes(whole.begin(), whole.end() - 1), whole.size() - 1},
            {"the directory alone", Bytes(whole.end() - (long)directory, whole.end()), directory},
            {"empty", {}, 0},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(std::string(b.prog) + ": " + k.what);
            CpuContext c;
            prepare(&c, b, items);
            ASSERT_TRUE(write_bytes("ITEMS.DAT", k.file));
            std::string err;
            if (k.length == 0) {
                const int stopped = run(&c, b, &err);
                EXPECT_EQ(stopped, 0) << err;
                if (stopped != 0) continue;
                EXPECT_EQ(count_of(F_FREAD), b.items);
                if (k.file.empty()) continue;
                EXPECT_EQ(err, "");
                // Both items whole, the second right after the first's 16 bytes.
                EXPECT_EQ(address(b, 1), at(0, 16));
                for (size_t i = 0; i < items.size(); ++i) {
                    const uint32_t a = address(b, (int)i);
                    const Bytes &st = items[i].stored;
                    EXPECT_EQ(mem_rd8((uint16_t)(a >> 16), (uint16_t)a), st.front()) << i;
                    EXPECT_EQ(mem_rd8((uint16_t)(a >> 16), (uint16_t)(a + st.size() - 1)), st.back()) << i;
                }
                continue;
            }
            EXPECT_EQ(run(&c, b, &err), STOP_CODE);
            EXPECT_EQ(err, "do2: ITEMS.DAT: the length of the item file does not fit its count of " +
                               std::to_string(b.items) + ": it holds " + std::to_string(k.length) +
                               " bytes, and its items and directory need " + std::to_string(whole.size()) +
                               "; the program stops\n");
            EXPECT_EQ(count_of(F_FREAD), 0);
        }
    }
}

TEST(ItemData, MissingItemFileStillPlacesEveryItem) {
    const std::vector<PlanarItem> items = {planar_plain_item(4, 4), planar_plain_item(2, 3)};
    const ItemData &b = kBuilds[1];
    CpuContext c;
    prepare(&c, b, items);
    mem_wr8(kBlocks[0], 16, 0x99);
    std::string err;
    ASSERT_EQ(run(&c, b, &err), 0);
    EXPECT_EQ(address(b, 1), at(0, 16));
    EXPECT_EQ(mem_rd8(kBlocks[0], 16), 0x99);
}

TEST(ItemData, ItemLoopPollsAtItsBackEdge) {
    for (const ItemData &b : kBuilds) {
        CpuContext c;
        prepare(&c, b, {});
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        std::string err;
        ASSERT_EQ(run(&c, b, &err), 0);
        std::set<uint32_t> seen;
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) seen.insert(g_gh_polls[i].addr);
        EXPECT_EQ(seen, std::set<uint32_t>{b.poll});
        EXPECT_EQ(g_gh_poll_count, b.items - 1);
    }
}

}  // namespace
