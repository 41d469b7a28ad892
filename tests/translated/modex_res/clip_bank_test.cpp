// The sound-clip bank loader of the first stage and the bonus stage (the
// data bank loader's clip-bank build): one block per clip, the clip table
// through the caller's variable, the exit routine, with its word 1, on a
// refused clip block, and the run's end wherever the bank cannot be used.
#include <gtest/gtest.h>

#include "tests/translated/loader/loader_rows.h"
#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

std::vector<const DataBankRow *> clip_rows() {
    std::vector<const DataBankRow *> v;
    for (const DataBankRow &r : kDataBankRows)
        if (r.clips) v.push_back(&r);
    return v;
}

// The exit routine is faked ahead of the program's own.
const DataBankRow *g_row;
void fake_exit_routine() { far_register(g_row->exit_seg, g_row->exit_off, fake_exit_jump, "exit routine"); }

void prepare(CpuContext *c, const DataBankRow &r) {
    g_row = &r;
    start(c, r.prog, fake_exit_routine);
    remove_path("CLIPS.VOC");
    bank_call_setup(c, r.format, r.mode, r.bank_file_word, "VOC", "CLIPS");
}

TEST(ClipBank, ReadsEachClipIntoABlockOfItsOwn) {
    for (const DataBankRow *r : clip_rows()) {
        SCOPED_TRACE(r->prog);
        CpuContext c;
        prepare(&c, *r);
        const std::vector<Bytes> clips = {Bytes(10, 0x11), {}, Bytes(5, 0x55)};
        ASSERT_TRUE(write_bytes("CLIPS.VOC", data_bank(clips)));
        std::string err;
        ASSERT_EQ(trapped_call(&c, r->seg, r->off, &err), 0) << err;
        EXPECT_EQ(c.AX, 3);
        // Read from file offsets 2, 12 and 12: the position after each read.
        std::vector<uint16_t> sizes;
        for (int i = 0; i < 3; ++i) sizes.push_back(nth(F_FREAD, 2 + i)->args[2]);
        EXPECT_EQ(sizes, (std::vector<uint16_t>{10, 0, 5}));
        const uint32_t table = far_ptr(FAR_SEG, BANK_VAR);
        for (int i = 0; i < 3; ++i) {
            const uint32_t clip = far_ptr((uint16_t)(table >> 16), (uint16_t)(table + 4 * i));
            EXPECT_NE(clip >> 16, 0u) << i;
            EXPECT_EQ(get_bytes((uint16_t)(clip >> 16), (uint16_t)clip, clips[(size_t)i].size()), clips[(size_t)i]);
        }
        EXPECT_EQ(count_of(F_EXIT), 0);
    }
}

// A bank the program cannot use, a refused clip block included, ends the run
// with a message and never reaches the exit routine (the program's
// completion or chain), so the game state is not written.
TEST(ClipBank, EndsTheRunWhereTheBankCannotBeUsed) {
    struct Case {
        const char *what;
        bool file;
        Bytes bank;
        int refuse;  // _fmalloc refused
        int code;
        const char *message;  // on standard error; "" for none
    };
    const Case cases[] = {
        {"missing bank", false, {}, -1, STOP_CODE,
         "do2: CLIPS.VOC: the bank file cannot be opened: No such file or directory; the program stops\n"},
        {"no count word", true, {3}, -1, STOP_CODE,
         "do2: CLIPS.VOC: the bank file holds no item count: it holds 1 byte, fewer than its record of 2; the program "
         "stops\n"},
        {"refused size table", true, data_bank({{1}, {2}}), 0, STOP_CODE,
         "do2: CLIPS.VOC: the data bank loader would write through a null pointer; the program stops\n"},
        {"refused clip table", true, data_bank({{1}, {2}}), 1, STOP_CODE,
         "do2: CLIPS.VOC: the data bank loader would write through a null pointer; the program stops\n"},
        {"refused clip block", true, data_bank({{1}, {2}}), 3, STOP_CODE,
         "do2: no memory for an item of the clip bank CLIPS.VOC; the program stops\n"},
    };
    for (const DataBankRow *r : clip_rows())
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << r->prog << ": " << k.what);
            CpuContext c;
            prepare(&c, *r);
            if (k.file) {
                ASSERT_TRUE(write_bytes("CLIPS.VOC", k.bank));
            }
            g_refuse_alloc = k.refuse;
            std::string err;
            EXPECT_EQ(trapped_call(&c, r->seg, r->off, &err), k.code);
            EXPECT_EQ(err, k.message);
            EXPECT_EQ(mem_rd32(0, 0), 0u) << "nothing written through a null pointer";
            if (k.code == STOP_CODE) {
                EXPECT_EQ(count_of(F_EXIT), 0);
                continue;
            }
            const Call *exit = nth(F_EXIT, 0);
            ASSERT_NE(exit, nullptr);
            EXPECT_EQ(exit->args[0], 1) << "the word pushed for the exit routine";
            EXPECT_EQ(exit->ret_seg, rt_seg(r->seg));
        }
}

TEST(ClipBank, CountAbove3FFFhEndsTheRunNamingTheBank) {
    ASSERT_GE(clip_rows().size(), 1u);
    const DataBankRow &r = *clip_rows()[0];
    CpuContext c;
    prepare(&c, r);
    Bytes bank = {0x00, 0x40};
    bank.resize(2 + 2 * 0x4000, 0);  // the size table there: the count fits the file's length
    ASSERT_TRUE(write_bytes("CLIPS.VOC", bank));
    std::string err;
    EXPECT_EQ(trapped_call(&c, r.seg, r.off, &err), STOP_CODE);
    EXPECT_EQ(err, "do2: CLIPS.VOC: the bank file counts more items than a bank can hold; the program stops\n");
}

}  // namespace
