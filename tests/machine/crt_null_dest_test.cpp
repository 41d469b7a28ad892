// A routine about to write through a null far pointer ends the run with a
// message rather than write over the interrupt table; a null pointer with
// nothing to write is harmless.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/memory.h"
#include "tests/machine/crt_call.h"

namespace {

using namespace crt_test;

struct NullCase {
    const char *routine;
    FarFn fn;
    std::initializer_list<uint16_t> args;  // the null destination is the first far pointer written
};

TEST(CrtNullDestination, WritesThroughNullEndTheRunWithAMessage) {
    const NullCase cases[] = {
        {"_fmemcpy", s_fmemcpy, {0, 0, 0x0100, 0x2000, 4}},
        {"_fmemmove", s_fmemmove, {0, 0, 0x0100, 0x2000, 4}},
        {"_fmemset", s_fmemset, {0, 0, 0x41, 4}},
        {"_fstrcpy", s_fstrcpy, {0, 0, 0x0100, 0x2000}},
        {"sprintf", s_sprintf, {0, 0, 0x0100, 0x2000}},
        {"itoa", s_itoa, {42, 0, 0, 10}},
        {"ltoa", s_ltoa, {42, 0, 0, 0, 10}},
        {"_dos_allocmem", s_dos_allocmem, {1, 0, 0}},
    };
    for (const NullCase &k : cases) {
        std::string pattern = std::string("do2: ") + k.routine + " would write through a null pointer";
        EXPECT_EXIT(
            {
                mem_reset();
                mem_wr8(0x2000, 0x0100, 'x');
                CpuContext c = fresh_context();
                call_shim(c, k.fn, k.args);
            },
            ::testing::ExitedWithCode(1), pattern)
            << k.routine;
    }
}

void exit_hook(int code) { std::_Exit(40 + code); }

TEST(CrtNullDestination, EndsThroughTheExitHookWhenThereIsOne) {
    EXPECT_EXIT(
        {
            mem_reset();
            dos_exit_hook = exit_hook;
            CpuContext c = fresh_context();
            call_shim(c, s_fmemset, {0, 0, 0x41, 4});
        },
        ::testing::ExitedWithCode(41), "_fmemset would write through a null pointer");
}

// A null destination that follows a refused request, where the program's
// header left the heap that small, names the program file as the cause,
// also when the routine reads a file of its own; without the header's part
// the file read is named, with the heap's refusal.
TEST(CrtNullDestination, AHeapTheHeaderLeftTooSmallIsNamedBeforeTheFileRead) {
    const struct {
        bool header;
        const char *file;
        const char *pattern;
    } cases[] = {
        {true, "B.MUS",
         "^do2: game/unpacked/J.EXE: fread from B.MUS would write through a null pointer: the heap its header leaves "
         "had no block of 160 bytes; the program stops\n$"},
        {true, nullptr,
         "^do2: game/unpacked/J.EXE: fread would write through a null pointer: the heap its header leaves had no "
         "block of 160 bytes; the program stops\n$"},
        {false, "B.MUS",
         "^do2: B.MUS: fread would write through a null pointer: the heap had no block of 160 bytes; the program "
         "stops\n$"},
    };
    for (const auto &k : cases) {
        EXPECT_EXIT(
            {
                g_heap_header_room = k.header ? 2 : 0;  // room the 160 bytes would have fitted in
                heap_init(0x1000, 0x1008);
                std::snprintf(g_heap_header_file, sizeof g_heap_header_file, "%s",
                              k.header ? "game/unpacked/J.EXE" : "");
                heap_alloc_paras(160);
                crt_require_dest_from(0, "fread", k.file);
            },
            ::testing::ExitedWithCode(1), k.pattern)
            << k.pattern;
    }
}

// A null destination after the heap's list of blocks filled is said as a
// heap that ran out: the refusal in the line, and first the file whose load
// took the last block, where it is another than the one the routine reads.
TEST(CrtNullDestination, AFullListOfBlocksIsNamedWithTheFileThatFilledIt) {
    const struct {
        const char *asker;  // the file read when the list filled, or null
        const char *file;   // the file the routine reads into the pointer, or null
        const char *routine;
        const char *pattern;
        bool cut = false;  // the asker's last read came short, and its line waits
        const char *holder = nullptr;  // the file whose load made the list's blocks, or null for none
    } cases[] = {
        {"BD.PIC", "LOSS.PIC", "fread",
         "^do2: BD.PIC: fread from LOSS.PIC would write through a null pointer: the heap's list of 1024 blocks was "
         "full at a request of 0 bytes; the program stops\n$"},
        {"P3.PIC", "P3.PIC", "fread",
         "^do2: P3.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 0 bytes; the program stops\n$"},
        {nullptr, "LOSS.PIC", "fread",
         "^do2: LOSS.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 0 bytes; the program stops\n$"},
        {"SO1.PIC", nullptr, "_fmemset",
         "^do2: SO1.PIC: _fmemset would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 0 bytes; the program stops\n$"},
        {"\x1B" "C.PIC", "\x7F" "S.MUS", "fread",
         "^do2: a file whose name holds the bytes 1B 43 2E 50 49 43: fread from a file whose name holds the bytes 7F "
         "53 2E 4D 55 53 would write through a null pointer: the heap's list of 1024 blocks was full at a request of "
         "0 bytes; the program stops\n$"},
        // The file that filled the heap was cut short too: the one line
        // carries its cut, and no second line names it.
        {"BD.PIC", "LOSS.PIC", "fread",
         "^do2: BD.PIC: it holds 3 bytes, fewer than its record of 41: fread from LOSS.PIC would write through a "
         "null pointer: the heap's list of 1024 blocks was full at a request of 0 bytes; the program stops\n$",
         true},
        // A file whose name does not print is spelled by its bytes, as the
        // file that filled the heap with its cut, and as the file read.
        {"\x1B" "C.PIC", "LOSS.PIC", "fread",
         "^do2: a file whose name holds the bytes 1B 43 2E 50 49 43: it holds 3 bytes, fewer than its record of 41: "
         "fread from LOSS.PIC would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 0 bytes; the program stops\n$",
         true},
        {nullptr, "\x1B" "L.PIC", "fread",
         "^do2: a file whose name holds the bytes 1B 4C 2E 50 49 43: fread would write through a null pointer: the "
         "heap's list of 1024 blocks was full at a request of 0 bytes; the program stops\n$"},
        // One bank's load holds the list, and a later bank is read when it
        // is full: both are named, each once.
        {"BK.PIC", "BK.PIC", "fread",
         "^do2: BK.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 0 bytes, the load of BA.PIC holding 1023 of them; the program stops\n$",
         false, "BA.PIC"},
        {"BK.PIC", nullptr, "_fmemset",
         "^do2: BK.PIC: _fmemset would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 0 bytes, the load of BA.PIC holding 1023 of them; the program stops\n$",
         false, "BA.PIC"},
        {"BA.PIC", "BA.PIC", "fread",
         "^do2: BA.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a request "
         "of 0 bytes; the program stops\n$",
         false, "BA.PIC"},
        {"BK.PIC", "BA.PIC", "fread",
         "^do2: BK.PIC: fread from BA.PIC would write through a null pointer: the heap's list of 1024 blocks was "
         "full at a request of 0 bytes; the program stops\n$",
         false, "BA.PIC"},
    };
    for (const auto &k : cases) {
        EXPECT_EXIT(
            {
                g_heap_header_room = 0;
                g_heap_header_file[0] = 0;
                heap_init(0x1000, 0x9000);
                for (int i = 0; i < HEAP_MAX_BLOCKS - 1; ++i) heap_note_load(heap_alloc_paras(1), k.holder);
                heap_alloc_paras(0);
                heap_note_asker(k.asker, 0);
                if (k.cut) dos_note_read(k.asker, 0, 41, 3);
                crt_require_dest_from(0, k.routine, k.file);
            },
            ::testing::ExitedWithCode(1), k.pattern)
            << k.pattern;
    }
}

TEST(CrtNullDestination, NothingToWriteIsHarmless) {
    mem_reset();
    mem_wr8(0x2000, 0x0100, 'x');
    CpuContext c = fresh_context();
    call_shim(c, s_fmemset, {0, 0, 0x41, 0});
    call_shim(c, s_fmemcpy, {0, 0, 0x0100, 0x2000, 0});
    for (uint16_t off = 0; off < 4; ++off) EXPECT_EQ(mem_rd8(0, off), 0) << off;
}

}  // namespace
