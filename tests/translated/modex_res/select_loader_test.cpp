// The code-entry program's selective item loader and its build of the bank
// unpacker: the needed items loaded, packed or not, the others skipped with
// one seek each, and the ends of the run where an item cannot be loaded.
// Each DGROUP word the loader reads names a paragraph of its own (the
// widths' word the item table's own segment); every other word's paragraph
// holds decoys at the same offsets (need flags inverted, another stream,
// another buffer, wider items), so a read or write through the wrong word
// shows.
#include "tests/translated/modex_res/res_fixture.h"

#include <set>

namespace {

using namespace res;

// The loader's figures.
constexpr uint16_t SEG = 0x05B6, OFF = 0x02F4, NEED_WORD = 0x0CAC, NEED = 0x0008, MODE = 0x0CAE, NAME = 0x0CB1,
                   STREAM_WORD = 0x0C80, TABLE_SEG = 0x0D37, TABLE = 0x0F98, WIDTH_WORD = 0x0CBA, BUFFER_WORD = 0x0CBC;
constexpr uint16_t RET_FOPEN = 0x034A, RET_SEEK_SIZE = 0x03F8, RET_SEEK_THIRD = 0x042E, RET_FMALLOC = 0x043C,
                   RET_READ_PLAIN = 0x04B1, RET_READ_PACKED = 0x04F0, RET_FCLOSE = 0x054D;
constexpr uint32_t POLL_COUNT = 0x5E92, POLL_ITEMS = 0x6097;
constexpr uint16_t UNPACK_SEG = 0x05B6, UNPACK = 0x0AB1;

uint16_t table() { return rt_seg(TABLE_SEG); }

// The paragraphs of the need flags', the stream's and the buffer's words
// (absolute), the widths' word holding the table's; the decoy buffer and
// stream.
constexpr uint16_t NEED_PARA = 0x3000, STREAM_PARA = 0x3200, BUFFER_PARA = 0x3400;
constexpr uint16_t STREAM = 0x0004, BUFFER = 0x0000, DECOY_BUFFER = 0x3600;  // below the heap
constexpr uint16_t DECOY_STREAM_OFF = 0x1111, DECOY_STREAM_SEG = 0x2222;
uint16_t para_of(uint16_t word) {
    return word == NEED_WORD ? NEED_PARA : word == STREAM_WORD ? STREAM_PARA : word == BUFFER_WORD ? BUFFER_PARA : table();
}
const uint16_t kWords[4] = {NEED_WORD, STREAM_WORD, BUFFER_WORD, WIDTH_WORD};

Bytes pixels(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (i % 9 < 5) ? seed : (uint8_t)(seed + i);
    return b;
}

// Twelve items: even ones stored plain, odd ones packed.
std::vector<PlanarItem> twelve() {
    std::vector<PlanarItem> v;
    for (int i = 0; i < 12; ++i) {
        const uint16_t w = (uint16_t)(3 + i), h = (uint16_t)(2 + i % 3);
        v.push_back(i % 2 ? planar_packed_item(w, h, pixels((size_t)w * h, (uint8_t)(0x10 * i))) :
                            planar_plain_item(w, h, (uint8_t)(0x10 * i)));
    }
    return v;
}

Bytes item_pixels(const PlanarItem &it) {
    return it.third ? bankrle_unpack(it.stored, (size_t)it.width * it.height) : it.stored;
}

uint16_t g_buffer;

void prepare(CpuContext *c, const std::vector<PlanarItem> &items, std::initializer_list<int> needed) {
    start_prog(c, prog("pwd"), "pwd");
    remove_path("CODE.DAT");
    for (uint16_t w : kWords) mem_wr16(c->DS, w, para_of(w));
    g_buffer = heap_alloc_paras(4000);
    for (uint16_t w : kWords) {
        const uint16_t p = para_of(w);
        if (w != BUFFER_WORD) {
            mem_wr16(p, BUFFER, 0);
            mem_wr16(p, (uint16_t)(BUFFER + 2), DECOY_BUFFER);
        }
        if (w != STREAM_WORD) {
            mem_wr16(p, STREAM, DECOY_STREAM_OFF);
            mem_wr16(p, (uint16_t)(STREAM + 2), DECOY_STREAM_SEG);
        }
    }
    mem_wr16(BUFFER_PARA, BUFFER, 0);
    mem_wr16(BUFFER_PARA, (uint16_t)(BUFFER + 2), g_buffer);
    put_cstr(c->DS, MODE, "rb");
    put_cstr(c->DS, NAME, "CODE.DAT");
    for (int i = 0; i < 12; ++i) {
        const uint16_t r = (uint16_t)(TABLE + 11 * i);
        mem_wr16(table(), r, items[(size_t)i].width);
        mem_wr16(table(), (uint16_t)(r + 2), items[(size_t)i].height);
        mem_wr16(table(), (uint16_t)(r + 4), items[(size_t)i].third);
        for (int b = 6; b < 11; ++b) mem_wr8(table(), (uint16_t)(r + b), 0xEE);
        for (uint16_t w : {NEED_WORD, STREAM_WORD, BUFFER_WORD})  // a wider item behind the other words
            mem_wr16(para_of(w), r, (uint16_t)(items[(size_t)i].width + 1));
    }
    std::set<int> need(needed);
    for (uint16_t w : kWords)
        for (int i = 0; i < 12; ++i)
            mem_wr8(para_of(w), (uint16_t)(NEED + i), (w == NEED_WORD) == (need.count(i) != 0));
}

// The decoys as prepare() left them: the loader wrote the stream through its
// own word only.
void expect_decoys_kept() {
    for (uint16_t w : kWords) {
        if (w == STREAM_WORD) continue;
        EXPECT_EQ(mem_rd16(para_of(w), STREAM), DECOY_STREAM_OFF) << w;
        EXPECT_EQ(mem_rd16(para_of(w), (uint16_t)(STREAM + 2)), DECOY_STREAM_SEG) << w;
    }
}

int run(CpuContext *c, std::string *err) {
    mark_registers(c);
    gh_push_args(c, {});
    const int code = trapped_call(c, SEG, OFF, err);
    expect_decoys_kept();
    return code;
}

uint32_t address(int i) { return far_ptr(table(), (uint16_t)(TABLE + 11 * i + 7)); }

Bytes block(int i, size_t n) {
    const uint32_t a = address(i);
    return get_bytes((uint16_t)(a >> 16), (uint16_t)a, n);
}

TEST(SelectiveLoader, LoadsItems0And3AndSkipsTheTwoBetween) {
    const std::vector<PlanarItem> items = twelve();
    CpuContext c;
    prepare(&c, items, {0, 3});
    ASSERT_TRUE(write_bytes("CODE.DAT", planar_item_data(items)));
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    std::string err;
    ASSERT_EQ(run(&c, &err), 0) << err;
    const std::string seq = sequence();
    EXPECT_EQ(seq.substr(0, 51), "fopen _fmalloc fread fseek fseek _fmalloc fread _fm");
    EXPECT_EQ(seq.substr(seq.size() - 7), " fclose");
    EXPECT_EQ(block(0, items[0].stored.size()), item_pixels(items[0]));
    EXPECT_EQ(block(3, (size_t)items[3].width * items[3].height), item_pixels(items[3]));
    EXPECT_EQ(get_bytes(g_buffer, 0, items[3].stored.size()), items[3].stored) << "the packed bytes stay";
    for (int i : {1, 2, 4, 11}) EXPECT_EQ(address(i), 0xEEEEEEEEu) << i;
    // Item 1 is skipped by its third word, item 2 by its size.
    ASSERT_EQ(count_of(F_FSEEK), 2);
    EXPECT_EQ(nth(F_FSEEK, 0)->args[2], items[1].third);
    EXPECT_EQ(nth(F_FSEEK, 0)->args[4], 1);
    EXPECT_EQ(nth(F_FSEEK, 1)->args[2], items[2].width * items[2].height);
    EXPECT_EQ(nth(F_FSEEK, 0)->ret_off, RET_SEEK_THIRD);
    EXPECT_EQ(nth(F_FSEEK, 1)->ret_off, RET_SEEK_SIZE);
    EXPECT_EQ(nth(F_FOPEN, 0)->ret_off, RET_FOPEN);
    EXPECT_EQ(nth(F_FMALLOC, 0)->ret_off, RET_FMALLOC);
    EXPECT_EQ(nth(F_FREAD, 0)->ret_off, RET_READ_PLAIN);
    EXPECT_EQ(nth(F_FREAD, 1)->ret_off, RET_READ_PACKED);
    ASSERT_EQ(count_of(F_FCLOSE), 1);
    EXPECT_EQ(nth(F_FCLOSE, 0)->ret_off, RET_FCLOSE);
    // Every call is handed the stream fopen returned.
    const uint16_t stream[2] = {nth(F_FOPEN, 0)->ax, nth(F_FOPEN, 0)->dx};
    ASSERT_EQ(count_of(F_FREAD), 2);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(nth(F_FSEEK, n)->args[0], stream[0]);
        EXPECT_EQ(nth(F_FSEEK, n)->args[1], stream[1]);
        EXPECT_EQ(nth(F_FREAD, n)->args[4], stream[0]);
        EXPECT_EQ(nth(F_FREAD, n)->args[5], stream[1]);
    }
    EXPECT_EQ(nth(F_FCLOSE, 0)->args[0], stream[0]);
    EXPECT_EQ(nth(F_FCLOSE, 0)->args[1], stream[1]);
    EXPECT_EQ(count_of(F_FMALLOC), 2);
    // Twelve passes of the counting loop, four of the item loop.
    int counting = 0, walking = 0;
    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) {
        counting += g_gh_polls[i].addr == POLL_COUNT;
        walking += g_gh_polls[i].addr == POLL_ITEMS;
    }
    EXPECT_EQ(counting, 12);
    EXPECT_EQ(walking, 4);
    expect_kept_regs(c, c.DS);
}

TEST(SelectiveLoader, AllOrNone) {
    const std::vector<PlanarItem> items = twelve();
    {
        CpuContext c;
        prepare(&c, items, {});
        ASSERT_TRUE(write_bytes("CODE.DAT", planar_item_data(items)));
        std::string err;
        ASSERT_EQ(run(&c, &err), 0);
        EXPECT_EQ(sequence(), "fopen fclose");
    }
    CpuContext c;
    prepare(&c, items, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    ASSERT_TRUE(write_bytes("CODE.DAT", planar_item_data(items)));
    std::string err;
    ASSERT_EQ(run(&c, &err), 0) << err;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(block(i, (size_t)items[(size_t)i].width * items[(size_t)i].height), item_pixels(items[(size_t)i])) << i;
    EXPECT_EQ(count_of(F_FSEEK), 0);
}

TEST(SelectiveLoader, ShortPackedReadLeavesTheBlockAsAllocated) {
    const std::vector<PlanarItem> items = twelve();
    CpuContext c;
    prepare(&c, items, {1});
    Bytes data = planar_item_data(items);
    data.resize(items[0].stored.size() + items[1].stored.size() - 1);  // item 1 one byte short
    ASSERT_TRUE(write_bytes("CODE.DAT", data));
    std::string err;
    ASSERT_EQ(run(&c, &err), 0) << err;
    EXPECT_EQ(count_of(F_FMEMSET) + count_of(F_FMEMMOVE), 0) << "the unpacker never ran";
    EXPECT_NE(address(1), 0xEEEEEEEEu);
}

TEST(SelectiveLoader, EndsTheRunWhereAnItemCannotBeLoaded) {
    struct Case {
        const char *what;
        int refuse;
        uint16_t third1;  // item 1's third word, or 0 to keep it
        const char *err;
    };
    const Case cases[] = {
        {"refused block", 1, 0, "do2: CODE.DAT: the item loader would write through a null pointer; the program stops\n"},
        {"packed length past the buffer", -1, 64001,
         "do2: CODE.DAT: an item's packed length is larger than the packed-data buffer; the program stops\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<PlanarItem> items = twelve();
        CpuContext c;
        prepare(&c, items, {0, 1});
        if (k.third1) mem_wr16(table(), (uint16_t)(TABLE + 11 + 4), k.third1);
        ASSERT_TRUE(write_bytes("CODE.DAT", planar_item_data(items)));
        g_refuse_alloc = k.refuse;
        std::string err;
        EXPECT_EQ(run(&c, &err), STOP_CODE);
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(count_of(F_FREAD), 1);
        EXPECT_EQ(mem_rd32(0, 0), 0u);
    }
}

// The code-entry build of the unpacker: a packet longer than the bytes still
// missing is cut to them; a packet of count 0 takes its bytes and writes
// nothing; a source of nothing but such packets ends at 64 KiB.
TEST(SelectiveLoader, UnpackerCutsPacketsAndBoundsItsSource) {
    struct Case {
        const char *what;
        Bytes packed;
        uint16_t count;
        Bytes out;       // the bytes written at the destination
        uint16_t src_end;  // the source offset left in the argument word
    };
    const Case cases[] = {
        {"literal 5 with 3 missing", {0x05, 1, 2, 3, 4, 5}, 3, {1, 2, 3}, 4},
        {"repeat 5 with 3 missing", {0x85, 7}, 3, {7, 7, 7}, 2},
        {"count 0 packets, then a repeat", {0x00, 0x80, 9, 0x82, 4}, 2, {4, 4}, 5},
        {"a count of 0 takes one packet", {0x83, 6}, 0, {}, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        start(&c, "pwd");
        put_bytes(SRC_SEG, 0, k.packed);
        for (int i = 0; i < 8; ++i) mem_wr8(DST_SEG, (uint16_t)i, 0xCC);
        gh_push_args(&c, {0, SRC_SEG, 0, DST_SEG, k.count, 0});
        gh_far_call(&c, UNPACK_SEG, UNPACK);
        Bytes want = k.out;
        want.resize(8, 0xCC);
        EXPECT_EQ(get_bytes(DST_SEG, 0, 8), want);
        EXPECT_EQ(mem_rd16(c.SS, c.SP), k.src_end);
    }
    // Nothing but packets of count 0: the call ends at 65536 source bytes.
    CpuContext c;
    start(&c, "pwd");
    mem_fill_block(SRC_SEG, 0, 0, 0x10000);  // a whole segment of control bytes 0
    gh_push_args(&c, {0, SRC_SEG, 0, DST_SEG, 5, 0});
    testing::internal::CaptureStderr();
    gh_far_call(&c, UNPACK_SEG, UNPACK);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_count, 65536) << "one 0-byte move per control byte";
}

}  // namespace
