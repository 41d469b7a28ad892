// The entry-list bank loader (first third-stage program's copy): the count
// word, one 10-byte record per item holding its 6-byte header and its entry
// block, the file read front to back, and the run's end where the file or a
// block is missing.
#include <gtest/gtest.h>

#include <vector>

#include "tests/translated/loader/loader_rows.h"
#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

constexpr uint16_t VAR = BANK_VAR;  // the caller's table variable in FAR_SEG

ListItem list_item(std::initializer_list<uint8_t> rest, int entries, uint8_t fill) {
    ListItem it;
    int i = 0;
    for (uint8_t b : rest) it.header_rest[i++] = b;
    for (int e = 0; e < entries; ++e) it.entries.push_back(Bytes(9, (uint8_t)(fill + e)));
    return it;
}

struct EntryListTest : testing::Test {
    TestPlace place;
    CpuContext c;
    const EntryListRow &r = *row_of(kEntryListRows, "st3");

    void SetUp() override {
        start(&c, "st3");
        bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "lst", "EL");
    }
    void call() { gh_far_call(&c, r.seg, r.off); }
    uint16_t table_seg() const { return (uint16_t)(far_ptr(FAR_SEG, VAR) >> 16); }
    uint16_t table_off() const { return (uint16_t)far_ptr(FAR_SEG, VAR); }
    Bytes header(int i) const { return get_bytes(table_seg(), (uint16_t)(table_off() + 10 * i), 6); }
    uint32_t block(int i) const { return far_ptr(table_seg(), (uint16_t)(table_off() + 10 * i + 6)); }
    Bytes entries(int i, size_t n) const { return get_bytes((uint16_t)(block(i) >> 16), (uint16_t)block(i), n); }
};

TEST_F(EntryListTest, ReadsEveryItemsHeaderAndEntries) {
    const std::vector<ListItem> items = {list_item({1, 2, 3, 4, 5}, 2, 0x10), list_item({9, 9, 9, 9, 9}, 0, 0),
                                         list_item({0xA0, 0xA1, 0xA2, 0xA3, 0xA4}, 1, 0x70)};
    Bytes file = entry_list_bank(items);
    file.insert(file.end(), {0xEE, 0xEE});  // bytes after the last item stay unread
    ASSERT_TRUE(write_bytes("el.lst", file));
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    const uint16_t ds = c.DS;
    call();
    EXPECT_EQ(c.AX, 3);
    EXPECT_EQ(sequence(), "sprintf fopen fread _fmalloc fread _fmalloc fread fread _fmalloc fread fread _fmalloc fread fclose");
    EXPECT_EQ(header(0), (Bytes{2, 1, 2, 3, 4, 5}));
    EXPECT_EQ(header(1), (Bytes{0, 9, 9, 9, 9, 9}));
    EXPECT_EQ(header(2), (Bytes{1, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
    Bytes want0(9, 0x10);
    want0.insert(want0.end(), 9, 0x11);
    EXPECT_EQ(entries(0, 18), want0);
    EXPECT_EQ(entries(2, 9), Bytes(9, 0x70));
    EXPECT_NE(block(1), 0u);
    // Allocations of 10n for the table and 9m per item; the entry reads are
    // m elements of 9 bytes.
    const uint16_t sizes[] = {30, 18, 0, 9};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nth(F_FMALLOC, i)->args[0], sizes[i]) << i;
    const uint16_t counts[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const Call *read = nth(F_FREAD, 2 + 2 * i);
        EXPECT_EQ(read->args[2], 9);
        EXPECT_EQ(read->args[3], counts[i]);
    }
    // Every call returns to its own offset; one poll before every item.
    for (int i = 0; i < 8; ++i) {
        const int at = i < 7 ? i : g_count - 1;  // the first item's calls, then fclose
        EXPECT_EQ(g_calls[at].ret_off, r.rets[i]) << kFnNames[g_calls[at].fn];
        EXPECT_EQ(g_calls[at].ret_seg, rt_seg(r.seg));
        EXPECT_EQ(g_calls[at].cs, rt_seg(r.crt));
    }
    ASSERT_EQ(g_gh_poll_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_gh_polls[i].addr, r.poll);
        EXPECT_EQ(g_gh_polls[i].regs.SI, i);
    }
    EXPECT_NE(far_ptr(FAR_SEG, r.bank_file), 0u);
    expect_kept(c, ds);
}

struct CountCase {
    const char *what;
    Bytes file;
    uint16_t ax;
    uint16_t table_size;
    const char *calls;
};

TEST_F(EntryListTest, CountsOfZeroAndNegativeCountsReadNoItem) {
    const CountCase cases[] = {
        {"n = 0", {0, 0}, 0, 0, "sprintf fopen fread _fmalloc fclose"},
        {"n = FFFFh", {0xFF, 0xFF, 1, 2, 3}, 0xFFFF, 0xFFF6, "sprintf fopen fread _fmalloc fclose"},
        {"n = 8000h", {0x00, 0x80}, 0x8000, 0x0000, "sprintf fopen fread _fmalloc fclose"},
    };
    for (const CountCase &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(write_bytes("el.lst", k.file));
        SetUp();
        call();
        EXPECT_EQ(c.AX, k.ax);
        EXPECT_EQ(sequence(), k.calls);
        EXPECT_EQ(nth(F_FMALLOC, 0)->args[0], k.table_size);
        EXPECT_EQ(far_ptr(FAR_SEG, VAR), (uint32_t)nth(F_FMALLOC, 0)->dx << 16);
    }
}

TEST_F(EntryListTest, AnItemOf255Entries) {
    ASSERT_TRUE(write_bytes("el.lst", entry_list_bank({list_item({}, 255, 0)})));
    call();
    EXPECT_EQ(c.AX, 1);
    EXPECT_EQ(nth(F_FMALLOC, 1)->args[0], 2295);
    EXPECT_EQ(nth(F_FREAD, 2)->args[3], 255);
    EXPECT_EQ(entries(0, 2295)[2294], (uint8_t)254);
}

// A file that ends inside item 1: item 0 is whole, every record gets a
// block, and the count is the file's.
TEST_F(EntryListTest, AFileThatEndsInsideAnItem) {
    Bytes file = entry_list_bank({list_item({}, 1, 0x30), list_item({}, 2, 0x40), list_item({}, 1, 0x50)});
    file.resize(2 + 15 + 6 + 4);
    ASSERT_TRUE(write_bytes("el.lst", file));
    for (uint16_t seg = HEAP_FIRST; seg < HEAP_END; seg = (uint16_t)(seg + 0x1000))
        mem_fill_block(seg, 0, 0, 0x10000);  // the heap clear, as a fresh run has it
    call();
    EXPECT_EQ(c.AX, 3);
    EXPECT_EQ(entries(0, 9), Bytes(9, 0x30));
    EXPECT_EQ(entries(1, 4), Bytes(4, 0x40));
    EXPECT_EQ(header(2)[0], 0);  // nothing left for the header: the fresh block's zero
    for (int i = 0; i < 3; ++i) EXPECT_NE(block(i), 0u) << i;
}

struct StopCase {
    const char *what;
    bool write;
    Bytes bytes;
    int refuse;  // _fmalloc to refuse, or -1
    const char *calls;
    const char *message;  // null: the load goes through
};

TEST_F(EntryListTest, EndsTheRunWhereTheBankCannotBeLoaded) {
    const Bytes two = entry_list_bank({list_item({}, 1, 1), list_item({}, 1, 2)});
    const Bytes empty_item = entry_list_bank({list_item({}, 0, 0)});
    const StopCase cases[] = {
        {"missing file", false, {}, -1, "sprintf fopen", "do2: EL.lst: the bank file cannot be opened: No such file or directory; the program stops"},
        {"no count word", true, {2}, -1, "sprintf fopen fread", "the bank file holds no item count"},
        {"too many items", true, {0xAA, 0x19}, -1, "sprintf fopen fread", "counts more items than a bank can hold"},
        {"null table", true, two, 0, "sprintf fopen fread _fmalloc",
         "do2: EL.lst: the entry-list bank loader would write through a null pointer"},
        {"null entry block", true, two, 1, "sprintf fopen fread _fmalloc fread _fmalloc",
         "do2: EL.lst: the entry-list bank loader would write through a null pointer"},
        {"null block for no entries", true, empty_item, 1, "sprintf fopen fread _fmalloc fread _fmalloc fread fclose",
         nullptr},
    };
    for (const StopCase &k : cases) {
        SCOPED_TRACE(k.what);
        remove_path("el.lst");
        if (k.write) {
            ASSERT_TRUE(write_bytes("el.lst", k.bytes));
        }
        SetUp();
        g_refuse_alloc = k.refuse;
        std::string err;
        EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), k.message ? STOP_CODE : 0);
        EXPECT_EQ(sequence(), k.calls);
        if (k.message) {
            EXPECT_NE(err.find(k.message), std::string::npos) << err;
        }
    }
}

}  // namespace
