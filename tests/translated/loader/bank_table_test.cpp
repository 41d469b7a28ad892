// The picture banks' record tables as the loaders place them, and the check
// a routine makes before it divides by a record's size: a zero size in a
// bank's record (or read past a bank's table) ends the run naming the bank;
// any other zero is left to the division.
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>

#include "machine/dos_int.h"
#include "runtime/runner.h"
#include "translated/loader/loader.h"

namespace {

std::jmp_buf g_stop;
void stop_hook(int code) { std::longjmp(g_stop, 40 + code); }

// The check with the run's end caught: the stop's code, 0 where it returned.
// No object with a destructor lives in the frame the stop jumps back to.
int check_caught(uint16_t seg, uint16_t off, uint16_t field, uint16_t size) {
    dos_exit_hook = stop_hook;
    volatile int code = setjmp(g_stop);
    if (code == 0) loader_require_size(seg, off, field, size);
    dos_exit_hook = nullptr;
    return code;
}

// The check on seg:off with a zero or nonzero size; 41 when it ended the run
// with status 1, 0 when it returned. Standard error lands in `err`.
int check(uint16_t seg, uint16_t off, uint16_t field, uint16_t size, std::string *err) {
    testing::internal::CaptureStderr();
    const int code = check_caught(seg, off, field, size);
    *err = testing::internal::GetCapturedStderr();
    return code;
}

TEST(BankTable, AZeroSizeInABanksRecordEndsTheRunNamingTheBank) {
    const struct {
        const char *what;
        uint16_t seg, off, field, size;
        const char *err;  // "" where the check returns
    } cases[] = {
        {"a size that is not 0", 0x5000, 0x0100, 0, 6, ""},
        {"item 0 of no width", 0x5000, 0x0100, 0, 0,
         "do2: BA.PIC: item 0 of the picture bank is 0 pixels wide, and the stage divides by it; the program stops\n"},
        {"item 2 of no height", 0x5000, 0x0114, 2, 0,
         "do2: BA.PIC: item 2 of the picture bank is 0 pixels high, and the stage divides by it; the program stops\n"},
        {"a record just past the table", 0x5000, 0x011E, 2, 0,
         "do2: BA.PIC: the stage takes item 3 of the picture bank, which holds 3; the program stops\n"},
        {"a record past the second table, nearer than the first", 0x5000, 0x01DC, 0, 0,
         "do2: BB.PIC: the stage takes item 2 of the picture bank, which holds 2; the program stops\n"},
        {"between two records", 0x5000, 0x0105, 0, 0, ""},
        {"below every table", 0x5000, 0x00F6, 0, 0, ""},
        {"another segment", 0x6000, 0x0100, 0, 0, ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        ++g_program_runs;  // each case a run of its own
        loader_bank_table(0x5000, 0x0100, 3, "BA.PIC");
        loader_bank_table(0x5000, 0x01C8, 2, "BB.PIC");  // 20 records above the first
        std::string err;
        const int code = check(k.seg, k.off, k.field, k.size, &err);
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(code, k.err[0] ? 41 : 0);
    }

    // A table placed again at the same address takes the later bank's name
    // and count; a new program run forgets them all.
    ++g_program_runs;
    loader_bank_table(0x5000, 0x0100, 3, "BA.PIC");
    loader_bank_table(0x5000, 0x0100, 1, "BC.PIC");
    std::string err;
    EXPECT_EQ(check(0x5000, 0x010A, 2, 0, &err), 41);
    EXPECT_EQ(err, "do2: BC.PIC: the stage takes item 1 of the picture bank, which holds 1; the program stops\n");
    ++g_program_runs;
    EXPECT_EQ(check(0x5000, 0x0100, 0, 0, &err), 0);
    EXPECT_EQ(err, "");
}

}  // namespace
