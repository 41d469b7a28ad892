// The data bank loader (game-over program's build, and the two calls the
// fifth stage and the first interlude make): the count word, the size table
// found from the end of the file, one block per item read straight from the
// file, the exit routine on a refused item block, and the run's end where
// the file or a table is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/dos_file.h"
#include "machine/platform_file.h"
#include "tests/translated/loader/loader_rows.h"
#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

constexpr uint16_t VAR = BANK_VAR;  // the caller's bank variable in FAR_SEG
constexpr uint16_t NAME_OFF = BANK_NAME_OFF;

// The program's data as the loader reads it: the format "%s.bnk" with the
// mode "rb" 7 bytes after it, the far data's paragraph in the DGROUP word.
void program_data(const CpuContext &c, const DataBankRow &r, uint16_t far_seg = FAR_SEG) {
    put_cstr(c.DS, r.format, "%s.bnk");
    put_cstr(c.DS, r.mode, "rb");
    mem_wr16(c.DS, r.bank_file_word, far_seg);
}

struct Loaded {
    uint16_t ax;
    std::vector<Bytes> items;
};

// The items the bank variable at seg:var points at.
std::vector<Bytes> items_at(uint16_t seg, uint16_t var, const std::vector<size_t> &sizes) {
    std::vector<Bytes> out;
    const uint32_t table = far_ptr(seg, var);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const uint32_t item = far_ptr((uint16_t)(table >> 16), (uint16_t)(table + 4 * i));
        out.push_back(get_bytes((uint16_t)(item >> 16), (uint16_t)item, sizes[i]));
    }
    return out;
}

struct DataBankTest : testing::Test {
    TestPlace place;
    CpuContext c;
    const DataBankRow &r = *row_of(kDataBankRows, "ove");

    void SetUp() override {
        start(&c, "ove");
        bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "bnk", "BK");
    }
    void call() { gh_far_call(&c, r.seg, r.off); }
};

TEST_F(DataBankTest, LoadsEveryItemIntoABlockOfItsOwn) {
    const std::vector<Bytes> items = {{'a', 'b', 'c'}, {}, {1, 2, 3, 4, 5}};
    ASSERT_TRUE(write_bytes("bk.bnk", data_bank(items, 3)));  // spare bytes before the size table
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    const uint16_t ds = c.DS;
    call();
    EXPECT_EQ(c.AX, 3);
    EXPECT_EQ(items_at(FAR_SEG, VAR, {3, 0, 5}), items);
    EXPECT_EQ(sequence(),
              "sprintf fopen fread _fmalloc fseek fread fseek _fmalloc "
              "_fmalloc fread _fmalloc fread _fmalloc fread fclose _ffree");
    // The item of size 0 has a block all the same.
    const uint32_t table = far_ptr(FAR_SEG, VAR);
    EXPECT_NE(far_ptr((uint16_t)(table >> 16), (uint16_t)(table + 4)), 0u);
    // The calls in the far-call table's order, with the build's return offsets.
    const uint16_t rets[] = {0x0880, 0x0897, 0x08C9, 0x08D7, 0x0902, 0x0925, 0x0947,
                             0x0957, 0x0983, 0x0A16, 0x0A3A, 0x0A48};
    const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(g_calls[order[i]].ret_off, rets[i]) << kFnNames[g_calls[order[i]].fn];
        EXPECT_EQ(g_calls[order[i]].ret_seg, rt_seg(r.seg));
        EXPECT_EQ(g_calls[order[i]].cs, rt_seg(r.crt));
    }
    // sprintf(name, format, argument) and the seeks: 2n back from the end,
    // then offset 2 from the start.
    const uint16_t name_buf = (uint16_t)(gh_sp_after_args() - 6 - 0x1C);  // [BP-1Ch] of the routine's frame
    EXPECT_EQ(g_calls[0].args[0], name_buf);
    EXPECT_EQ(g_calls[0].args[1], c.SS);
    EXPECT_EQ(g_calls[0].args[2], r.format);
    EXPECT_EQ(g_calls[0].args[3], rt_seg(r.dgroup));
    EXPECT_EQ(g_calls[0].args[4], NAME_OFF);
    EXPECT_EQ(g_calls[0].args[5], ds);
    EXPECT_EQ(g_calls[1].args[0], name_buf);
    EXPECT_EQ(g_calls[1].args[2], r.mode);
    const uint16_t seek_end[] = {0xFFFA, 0xFFFF, 2}, seek_start[] = {2, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[4].args[2 + i], seek_end[i]);
        EXPECT_EQ(g_calls[6].args[2 + i], seek_start[i]);
    }
    // Tables of 2n and 4n bytes; each item's block of its size.
    EXPECT_EQ(g_calls[3].args[0], 6);
    EXPECT_EQ(g_calls[7].args[0], 12);
    EXPECT_EQ(g_calls[8].args[0], 3);
    EXPECT_EQ(g_calls[10].args[0], 0);
    EXPECT_EQ(g_calls[12].args[0], 5);
    // The size table is given back; the stream variable keeps the closed stream.
    EXPECT_EQ(g_calls[15].args[1], g_calls[3].dx);
    EXPECT_EQ(heap_block_bytes(g_calls[3].dx), 0u);
    EXPECT_EQ(far_ptr(FAR_SEG, r.bank_file), (uint32_t)g_calls[1].dx << 16 | g_calls[1].ax);
    EXPECT_NE(far_ptr(FAR_SEG, r.bank_file), 0u);
    // One poll before every item, SI its index.
    ASSERT_EQ(g_gh_poll_count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_gh_polls[i].addr, r.poll);
        EXPECT_EQ(g_gh_polls[i].regs.SI, i);
    }
    expect_kept(c, ds);
}

TEST_F(DataBankTest, AnEmptyBank) {
    ASSERT_TRUE(write_bytes("BK.BNK", data_bank({})));
    call();
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(sequence(), "sprintf fopen fread _fmalloc fseek fread fseek _fmalloc fclose _ffree");
    EXPECT_EQ(nth(F_FMALLOC, 0)->args[0], 0);
    EXPECT_EQ(nth(F_FMALLOC, 1)->args[0], 0);
    EXPECT_EQ(far_ptr(FAR_SEG, VAR), (uint32_t)nth(F_FMALLOC, 1)->dx << 16);
    EXPECT_EQ(g_gh_poll_count, 0);
}

// A refused block for item 1: the exit routine runs once, from entry + 176h,
// with SI the item's index; nothing is closed or freed.
void register_exit_fake() {
    const DataBankRow &r = *row_of(kDataBankRows, "ove");
    far_register(r.exit_seg, r.exit_off, fake_exit_jump, "exit routine");
}

TEST_F(DataBankTest, ARefusedItemBlockEndsThroughTheExitRoutine) {
    start(&c, "ove", register_exit_fake);
    bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "bnk", "BK");
    ASSERT_TRUE(write_bytes("bk.bnk", data_bank({{7, 7}, {8, 8, 8}, {9}})));
    g_refuse_alloc = 3;  // size table, item table, item 0, item 1
    std::string err;
    EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), EXIT_ROUTINE_CODE);
    EXPECT_EQ(sequence(), "sprintf fopen fread _fmalloc fseek fread fseek _fmalloc _fmalloc fread _fmalloc exit routine");
    const Call *exit = nth(F_EXIT, 0);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->ret_off, r.off + 0x176);
    EXPECT_EQ(exit->ret_seg, rt_seg(r.seg));
    EXPECT_EQ(exit->cs, rt_seg(r.exit_seg));
    EXPECT_EQ(exit->regs.SI, 1);
    EXPECT_EQ(exit->regs.DS, rt_seg(r.dgroup));
    EXPECT_EQ(items_at(FAR_SEG, VAR, {2}), (std::vector<Bytes>{{7, 7}}));
}

// A build of the program without its exit routine: every function but
// the exit registered.
void register_ove_without_exit() {
    const DataBankRow &r = *row_of(kDataBankRows, "ove");
    for (const RecompRow *row = g_recomp_rows; row->program; ++row)
        if (!std::strcmp(row->program, "ove") && !(row->seg == r.exit_seg && row->off == r.exit_off))
            far_register_flags(row->seg, row->off, row->fn, row->name, row->flags);
}
const RecompProgram kOveWithoutExit[] = {{"ove", register_ove_without_exit, 0}, {nullptr, nullptr, 0}};
void use_ove_without_exit() { g_recomp_registry = kOveWithoutExit; }

// Where the exit routine has no translation, a call to it is reported.
TEST_F(DataBankTest, AMissingExitRoutineIsReported) {
    start(&c, "ove", use_ove_without_exit);
    bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "bnk", "BK");
    ASSERT_TRUE(write_bytes("bk.bnk", data_bank({{1}})));
    g_refuse_alloc = 2;
    std::string err;
    EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), RT_FAULT_MISSING);
    EXPECT_NE(err.find("do2: call to 010A:07FA: no recompiled or native function (from 0054:09D3"), std::string::npos) << err;
}

struct StopCase {
    const char *what;
    const char *file;  // written as bk.bnk unless null
    Bytes bytes;
    int refuse;        // _fmalloc to refuse, or -1
    const char *calls;
    const char *message;
};

// The run ends, with a message, where the game would go on with a stale
// count or write through a null table.
TEST_F(DataBankTest, EndsTheRunWhereTheBankCannotBeLoaded) {
    Bytes beyond = {0x00, 0x40};  // 4000h items in a file without their size table
    Bytes many = beyond;          // and with it: 4000h sizes of 0
    many.resize(2 + 2 * 0x4000, 0);
    const StopCase cases[] = {
        {"missing file", nullptr, {}, -1, "sprintf fopen", "do2: BK.bnk: the bank file cannot be opened: No such file or directory; the program stops"},
        {"no count word", "bk.bnk", {3}, -1, "sprintf fopen fread", "do2: BK.bnk: the bank file holds no item count"},
        {"a count its length cannot hold", "bk.bnk", beyond, -1, "sprintf fopen fread",
         "do2: BK.bnk: the length of the bank file does not fit its count of 16384: it holds 2 bytes, and its count and "
         "size table need 32770; the program stops"},
        {"a count of 1 in 3 bytes", "bk.bnk", {0x01, 0x00, 0x07}, -1, "sprintf fopen fread",
         "do2: BK.bnk: the length of the bank file does not fit its count of 1: it holds 3 bytes, and its count and "
         "size table need 4; the program stops"},
        {"too many items", "bk.bnk", many, -1, "sprintf fopen fread", "counts more items than a bank can hold"},
        {"null size table", "bk.bnk", data_bank({{1}, {2}}), 0, "sprintf fopen fread _fmalloc",
         "do2: BK.bnk: the data bank loader would write through a null pointer"},
        {"null item table", "bk.bnk", data_bank({{1}, {2}}), 1,
         "sprintf fopen fread _fmalloc fseek fread fseek _fmalloc",
         "do2: BK.bnk: the data bank loader would write through a null pointer"},
    };
    for (const StopCase &k : cases) {
        SCOPED_TRACE(k.what);
        remove_path("bk.bnk");
        if (k.file) {
            ASSERT_TRUE(write_bytes(k.file, k.bytes));
        }
        SetUp();
        g_refuse_alloc = k.refuse;
        std::string err;
        EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), STOP_CODE);
        EXPECT_EQ(sequence(), k.calls);
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
    }
}

// A bank whose count, items and size table need more bytes than it holds:
// its items, read back to back from byte 2, run into the size table (a
// count of 1 in 4 bytes: the item is its own size word; in 5 bytes: it ends
// inside the size table) or past the file's end. It loads as the game's code
// loads it, and one line names it with what it holds and needs, and the cut
// of the item's read where there is one.
TEST_F(DataBankTest, ACountWhoseSizeTableFitsLoads) {
    const struct {
        const char *what;
        Bytes file;
        std::vector<size_t> sizes;
        std::vector<Bytes> items;
        std::string err;
    } cases[] = {
        {"4 bytes", {0x01, 0x00, 0x02, 0x00}, {2}, {{0x02, 0x00}},
         "do2: BK.bnk: the length of the bank file does not fit its count of 1: it holds 4 bytes, and its count, "
         "items and size table need 6; the program goes on\n"},
        {"5 bytes", {0x01, 0x00, 0x41, 0x02, 0x00}, {2}, {{0x41, 0x02}},
         "do2: BK.bnk: the length of the bank file does not fit its count of 1: it holds 5 bytes, and its count, "
         "items and size table need 6; the program goes on\n"},
        // Only the last of two items reaches into the size table: every
        // item's size counts.
        {"the second of two items takes a byte of the size table", {0x02, 0x00, 0x41, 0x42, 0x43, 0x01, 0x00, 0x03, 0x00},
         {1, 3}, {{0x41}, {0x42, 0x43, 0x01}},
         "do2: BK.bnk: the length of the bank file does not fit its count of 2: it holds 9 bytes, and its count, "
         "items and size table need 10; the program goes on\n"},
        // An item read past the file's end: the one line carries the read's cut.
        {"an item that runs past the file's end", {0x01, 0x00, 0x41, 0x42, 0x08, 0x00}, {4},
         {{0x41, 0x42, 0x08, 0x00}},
         "do2: BK.bnk: the length of the bank file does not fit its count of 1: it holds 6 bytes, and its count, "
         "items and size table need 12: it ends 4 bytes into a read of 8 bytes at byte 2; the program goes on\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        ASSERT_TRUE(write_bytes("bk.bnk", k.file));
        SetUp();
        std::string err;
        EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), 0) << err;
        // The handles' close says any cut that still waits.
        testing::internal::CaptureStderr();
        dos_close_handles();
        err += testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(c.AX, k.sizes.size());
        EXPECT_EQ(items_at(FAR_SEG, VAR, k.sizes), k.items);
    }
}

// A refused item block of a damaged bank: the one line of the refusal
// names the bank with what its count needs and the cut of the read before,
// and nothing follows it; in the clip-bank build the run ends there, in the
// plain build the exit routine runs.
TEST(DataBankRefusal, ARefusedItemBlockNamesTheDamagedBankOnce) {
    const struct {
        const char *what;
        Bytes file;
        std::string tail;  // what follows the bank's name in the line, up to the outcome
    } cases[] = {
        // Item 0 of 8 bytes ends 7 bytes in, item 1's block refused.
        {"a bank cut inside its first item", {0x02, 0x00, 0x41, 0x42, 0x43, 0x08, 0x00, 0x02, 0x00},
         ": the length of the bank file does not fit its count of 2: it holds 9 bytes, and its count, items and size "
         "table need 16: it ends 7 bytes into a read of 8 bytes at byte 2"},
        // Item 0 read whole, item 1 would take the size table's first byte.
        {"a bank whose second item runs into its size table", {0x02, 0x00, 0x41, 0x42, 0x43, 0x44, 0x01, 0x00, 0x04, 0x00},
         ": the length of the bank file does not fit its count of 2: it holds 10 bytes, and its count, items and "
         "size table need 11"},
    };
    const struct {
        const char *prog, *bank, *outcome;
        int code;
    } builds[] = {
        {"st1", "clip bank", "the program stops", STOP_CODE},
        {"jex2b", "clip bank", "the program stops", STOP_CODE},
        {"ove", "data bank", "the program goes on to its exit", EXIT_ROUTINE_CODE},
    };
    for (const auto &b : builds) {
        const DataBankRow &r = *row_of(kDataBankRows, b.prog);
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << b.prog << ": " << k.what);
            TestPlace place;
            platform_file_forget_reports();
            CpuContext c;
            start(&c, b.prog, b.code == EXIT_ROUTINE_CODE ? register_exit_fake : nullptr);
            bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "bnk", "B");
            ASSERT_TRUE(write_bytes("b.bnk", k.file));
            g_refuse_alloc = 3;  // size table, item table, item 0, item 1
            std::string err;
            EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), b.code);
            testing::internal::CaptureStderr();
            dos_close_handles();
            err += testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, std::string("do2: no memory for an item of the ") + b.bank + " B.bnk" + k.tail + "; " +
                               b.outcome + "\n");
        }
    }
}

// The two calls the programs make: the fifth stage's start-up loader and the
// first interlude's scene set-up, each with its own bank variable and name.
TEST(DataBankCalls, FifthStageAndFirstInterlude) {
    struct Shape {
        const char *prog;
        uint16_t var_seg, var_off, name_off, ret_off;
    } shapes[] = {{"st5", 0x10CD, 0x0DDA, 0x0AA8, 0x1061}, {"vis1", 0x0EC8, 0x093A, 0x0B9C, 0x0614}};
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.prog);
        TestPlace place;
        const DataBankRow &r = *row_of(kDataBankRows, s.prog);
        CpuContext c;
        start(&c, s.prog);
        program_data(c, r, rt_seg(s.var_seg));
        put_cstr(c.DS, s.name_off, "V1");
        ASSERT_TRUE(write_bytes("v1.bnk", data_bank({{0x11, 0x22}, {0x33}})));
        gh_push_args(&c, {s.name_off, rt_seg(r.dgroup), s.var_off, rt_seg(s.var_seg)});
        c.CS = rt_seg(0);
        rt_call_far(&c, nullptr, r.seg, r.off, rt_seg(0), s.ret_off);
        EXPECT_EQ(c.AX, 2);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(items_at(rt_seg(s.var_seg), s.var_off, {2, 1}), (std::vector<Bytes>{{0x11, 0x22}, {0x33}}));
        EXPECT_NE(far_ptr(rt_seg(s.var_seg), r.bank_file), 0u);
    }
}

}  // namespace
