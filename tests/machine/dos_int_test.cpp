/*
 * Checks the DOS and BIOS interrupt handlers by loading guest registers into a CPU context,
 * raising the interrupt, and comparing the context, guest memory, host files and captured output
 * with what is expected. The INT 21h register rows and several other tests compare the whole
 * context, so a handler that disturbs a register or flag it should leave alone fails as well. The
 * fixture gives the tests a game folder with one 25-byte file already open as handle 5, and later
 * handle numbers follow from that. Host files are checked after a close or a dos_init, because
 * written bytes may sit in a stream buffer until then.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "tests/machine/crt_call.h"
#include "tests/machine/crt_guest.h"
#include "tests/support/host_files.h"
#include "machine/vga.h"

namespace {

using namespace crt_test;

constexpr uint16_t kDataSeg = 0x2000;

// Registers an INT 21h row starts from; whatever a row does not name stays.
CpuContext int_context() {
    CpuContext c = fresh_context();
    c.DS = kDataSeg;
    c.ES = 0x4444;
    c.CF = 0;
    // Set and cleared flags are mixed on purpose: a handler that clears ZF, OF or DF, or sets SF,
    // PF or AF, then shows up in a comparison of the whole context.
    c.ZF = c.OF = c.DF = 1;
    c.SF = c.PF = c.AF = 0;
    return c;
}

// Every test starts with Data.Bin open for reading and writing as handle 5, the lowest handle
// given out, so the next open or create gets 6. TearDown closes what is left through dos_init and
// clears the exit hook, which would otherwise leak into later tests.
class DosInt : public ::testing::Test {
protected:
    TestPlace place;  // a folder of its own, entered before SetUp
    void SetUp() override {
        mem_reset();
        mkdir("game", 0755);
        ASSERT_TRUE(write_file("game/Data.Bin", bytes25()));
        ASSERT_TRUE(write_file("game/FULL.DAT", "old"));
        ASSERT_EQ(dos_init("game"), 0);
        ASSERT_EQ(dos_open("DATA.BIN", 2, 0), 5);
    }
    void TearDown() override {
        dos_init(".");
        dos_exit_hook = nullptr;
    }
};

// ---- INT 21h register table -----------------------------------------------------

struct Regs {
    uint16_t ax, bx, cx, dx;
    uint8_t cf;
};

// One call: the registers going in and those expected back. CF usually goes in as the opposite of
// what is expected, so a handler that never touches it fails.
struct Int21Case {
    const char *what;
    long start;  // position of handle 5 before the call
    Regs in, out;
};

// Seeks take a signed 32-bit offset in CX:DX and return the new position in DX:AX. In "42h
// current" the start is 10 and FFFF:FFFD is -3, giving 7, so AX=7 and DX=0. Moving past the end is
// allowed (position 10002h), while moving before byte 0 fails with error 25. The date row packs
// month 0Ah and day 17h into DX, with weekday 5 in AL.
const Int21Case kInt21[] = {
    {"42h end", 3, {0x4202, 5, 0, 0, 1}, {25, 5, 0, 0, 0}},
    {"42h start", 3, {0x4200, 5, 0, 10, 1}, {10, 5, 0, 0, 0}},
    {"42h current", 10, {0x4201, 5, 0xFFFF, 0xFFFD, 1}, {7, 5, 0xFFFF, 0, 0}},
    {"42h other origin is the end", 0, {0x4207, 5, 0xFFFF, 0xFFFB, 1}, {20, 5, 0xFFFF, 0, 0}},
    {"42h far", 0, {0x4200, 5, 0x0001, 0x0002, 1}, {0x0002, 5, 0x0001, 0x0001, 0}},
    {"42h before the start", 3, {0x4200, 5, 0xFFFF, 0xFFFF, 0}, {25, 5, 0xFFFF, 0xFFFF, 1}},
    {"42h bad handle", 3, {0x4200, 3, 0, 0, 0}, {6, 3, 0, 0, 1}},
    {"3Fh read", 0, {0x3F00, 5, 10, 0x0100, 1}, {10, 5, 10, 0x0100, 0}},
    {"3Fh short", 20, {0x3F00, 5, 10, 0x0100, 1}, {5, 5, 10, 0x0100, 0}},
    {"3Fh at the end", 25, {0x3F00, 5, 10, 0x0100, 1}, {0, 5, 10, 0x0100, 0}},
    {"3Fh handle 0", 0, {0x3F00, 0, 10, 0x0100, 0}, {6, 0, 10, 0x0100, 1}},
    {"3Fh handle 20", 0, {0x3F00, 20, 10, 0x0100, 0}, {6, 20, 10, 0x0100, 1}},
    {"40h write", 0, {0x4000, 5, 2, 0x0200, 1}, {2, 5, 2, 0x0200, 0}},
    {"40h nothing", 0, {0x4000, 5, 0, 0x0200, 1}, {0, 5, 0, 0x0200, 0}},
    {"40h handle 1", 0, {0x4000, 1, 2, 0x0200, 0}, {6, 1, 2, 0x0200, 1}},
    {"3Eh not open", 0, {0x3E00, 6, 0, 0, 0}, {6, 6, 0, 0, 1}},
    {"3Eh close", 0, {0x3E00, 5, 0, 0, 1}, {0x3E00, 5, 0, 0, 0}},
    {"2Ah date", 0, {0x2A00, 1, 2, 3, 1}, {0x2A05, 1, 1992, 0x0A17, 0}},
    {"2Ch time", 0, {0x2C00, 1, 2, 3, 1}, {0x2C00, 1, 0, 0, 0}},
    {"30h version", 0, {0x3000, 1, 2, 3, 1}, {0x0005, 0, 0, 3, 0}},
    {"19h unknown", 0, {0x1900, 1, 2, 3, 0}, {1, 1, 2, 3, 1}},
    {"FFh unknown", 0, {0xFF00, 1, 2, 3, 0}, {1, 1, 2, 3, 1}},
};

TEST_F(DosInt, Int21RegisterTable) {
    put_cstr(kDataSeg, 0x0200, "XY");
    testing::internal::CaptureStderr();
    for (const Int21Case &k : kInt21) {
        // The write row changes the file and the close row frees handle 5, so the file is
        // rewritten for each row; dos_init then closes all handles, which makes the open return 5
        // again.
        ASSERT_TRUE(write_file("game/Data.Bin", bytes25()));
        dos_init("game");
        ASSERT_EQ(dos_open("DATA.BIN", 2, 0), 5);
        FILE *f = dos_handle_file(5);
        std::fseek(f, k.start, SEEK_SET);
        // A known filler in the read buffer lets the check below see a read that stores more bytes
        // than it reports.
        mem_fill_block(kDataSeg, 0x0100, 0xEE, 16);

        CpuContext c = int_context();
        c.AX = k.in.ax;
        c.BX = k.in.bx;
        c.CX = k.in.cx;
        c.DX = k.in.dx;
        c.CF = k.in.cf;
        // Starting from a copy of the input means anything the row does not name must come back
        // unchanged.
        CpuContext expect = c;
        expect.AX = k.out.ax;
        expect.BX = k.out.bx;
        expect.CX = k.out.cx;
        expect.DX = k.out.dx;
        expect.CF = k.out.cf;
        rt_interrupt(&c, 0x21);
        EXPECT_EQ(0, std::memcmp(&c, &expect, sizeof c)) << k.what << ": AX=" << std::hex << c.AX << " BX=" << c.BX
                                                          << " CX=" << c.CX << " DX=" << c.DX << " CF=" << +c.CF;
        // A refused seek must leave the position where the row put it, at byte 3.
        if (std::string(k.what) == "42h before the start") {
            EXPECT_EQ(std::ftell(f), 3) << k.what;
        }
        // For "3Fh short" the read starts at byte 20 and gets 5 bytes: they must land at 0100h to
        // 0104h, and 0105h must still hold the filler.
        if (k.in.ax == 0x3F00 && k.out.cf == 0) {
            EXPECT_EQ(get_bytes(kDataSeg, 0x0100, k.out.ax), bytes25().substr(k.start, k.out.ax)) << k.what;
            EXPECT_EQ(mem_rd8(kDataSeg, (uint16_t)(0x0100 + k.out.ax)), 0xEE) << k.what;
        }
        // dos_init closes the handle, so the written bytes reach the host file before it is read
        // back. The row with a count of 0 must leave all 25 bytes in place.
        if (k.in.ax == 0x4000 && k.out.cf == 0) {
            dos_init("game");
            EXPECT_EQ(read_file("game/Data.Bin"), k.out.ax ? "XY" + bytes25().substr(2) : bytes25()) << k.what;
        }
    }
    // Only the read that gets 5 of its 10 bytes is reported; the one that starts at the end and
    // gets 0 adds no line.
    std::string err = testing::internal::GetCapturedStderr();
    // The short read is a file that ends inside a read its reader asked for:
    // named once, at the next open.
    EXPECT_EQ(err,
              "do2: DATA.BIN ends 5 bytes into a read of 10 bytes at byte 20; the program goes on\n"
              "do2: int21: unhandled AH=19h\ndo2: int21: unhandled AH=FFh\n");
}

// The offset wraps within the segment: 4 bytes from FFFEh go to FFFEh, FFFFh, 0000h and 0001h.
TEST_F(DosInt, ReadsWrapInTheDataSegmentAndTurnToWrites) {
    CpuContext c = int_context();
    c.AX = 0x3F00;
    c.BX = 5;
    c.CX = 4;
    c.DX = 0xFFFE;
    rt_interrupt(&c, 0x21);
    EXPECT_EQ(c.AX, 4);
    EXPECT_EQ(get_bytes(kDataSeg, 0xFFFE, 4), "0123");
    // Straight on with a write on the same handle, then a read again.
    put_cstr(kDataSeg, 0x0300, "WXYZ");
    // The read left the position at 4, so WX replaces the file's 45. A C update stream needs a
    // repositioning between reading and writing, and the test does none itself, so this covers the
    // handler's own switch of direction.
    c.AX = 0x4000;
    c.CX = 2;
    c.DX = 0x0300;
    rt_interrupt(&c, 0x21);
    EXPECT_EQ(c.AX, 2);
    // BX and CX still hold handle 5 and count 2, so this read takes the two bytes after the
    // written ones, at 6 and 7.
    c.AX = 0x3F00;
    c.DX = 0x0100;
    rt_interrupt(&c, 0x21);
    EXPECT_EQ(get_bytes(kDataSeg, 0x0100, 2), "67");
    c.AX = 0x3E00;
    rt_interrupt(&c, 0x21);
    EXPECT_EQ(c.CF, 0);
    EXPECT_EQ(read_file("game/Data.Bin"), "0123WX6789abcdefghijklmno");
}

TEST_F(DosInt, CreateOpenAndAFailedClose) {
    struct {
        uint16_t ax;
        const char *name;
        uint16_t out_ax;
        uint8_t cf;
    } const kCases[] = {
        // A file being made has no name until its close puts it in place.
        {0x3C00, "new.dat", 6, 0}, {0x3D00, "NEW.DAT", 2, 1},         {0x3D02, "MISSING.DAT", 2, 1},
        {0x3C00, "NOPE\\X.DAT", 2, 1}, {0x3D01, "full.dat", 7, 0},
    };
    // Rows depend on their order, since files opened by one stay open for the next: the create
    // takes handle 6 and full.dat then gets 7.
    for (const auto &k : kCases) {
        put_cstr(kDataSeg, 0x0400, k.name);
        CpuContext c = int_context();
        c.AX = k.ax;
        c.DX = 0x0400;
        c.CX = 0x0020;
        rt_interrupt(&c, 0x21);
        EXPECT_EQ(c.AX, k.out_ax) << k.name;
        EXPECT_EQ(c.CF, k.cf) << k.name;
    }
    EXPECT_FALSE(path_exists("game/new.dat"));
    CpuContext c = int_context();
    c.AX = 0x3E00;
    c.BX = 6;
    rt_interrupt(&c, 0x21);
    EXPECT_EQ(c.CF, 0);
    EXPECT_EQ(read_file("game/new.dat"), "");
    // A write the host only buffered cannot reach the full disk (a file-size
    // limit of 5 bytes here): the close says so.
    ASSERT_NE(dos_handle_file(7), nullptr);
    ASSERT_EQ(std::fputs("buffered", dos_handle_file(7)), 1);
    c = int_context();
    c.AX = 0x3E00;
    c.BX = 7;
    {
        // The text is 8 bytes and the limit 5, so the flush during the close fails. The inner
        // block ends the limit's lifetime right after the call.
        FileSizeLimit limit(5);
        ASSERT_TRUE(limit.ok);
        rt_interrupt(&c, 0x21);
    }
    EXPECT_EQ(c.CF, 1);
    EXPECT_EQ(c.AX, DOS_ERR_WRITE_FAULT);
    // A failed close must still free the handle: the loop below expects 6 and then 7 to be given
    // out again.
    EXPECT_EQ(dos_handle_file(7), nullptr);
    // Fifteen handles open: too many.
    for (int h = 6; h < 20; ++h) ASSERT_EQ(dos_open("DATA.BIN", 0, 0), h);
    put_cstr(kDataSeg, 0x0400, "DATA.BIN");
    for (uint16_t ax : {0x3D00, 0x3C00}) {
        c = int_context();
        c.AX = ax;
        c.DX = 0x0400;
        rt_interrupt(&c, 0x21);
        EXPECT_EQ(c.AX, 4);
        EXPECT_EQ(c.CF, 1);
    }
    EXPECT_EQ(read_file("game/Data.Bin"), bytes25());  // the create emptied nothing
}

// Setting vector 08h or 09h to 0000:0000 reports success but leaves the table alone; 1Ch accepts
// that same address, and 09h accepts 0000:0001.
TEST_F(DosInt, Vectors) {
    struct {
        uint8_t vector;
        uint16_t seg, off;
        bool written;
    } const kCases[] = {
        {0x08, 0, 0, false},         {0x09, 0, 0, false},          {0x1C, 0, 0, true},
        {0x08, 0x1234, 0x5678, true}, {0x09, 0x0000, 0x0001, true}, {0xFF, 0xF000, 0xFEA5, true},
    };
    for (const auto &k : kCases) {
        // An entry is an offset word followed by a segment word at vector * 4, so 08h lies at
        // 0020h. The two markers show whether function 25h replaced the entry.
        mem_wr16(0, (uint16_t)(k.vector * 4), 0xAAAA);
        mem_wr16(0, (uint16_t)(k.vector * 4 + 2), 0xBBBB);
        CpuContext c = int_context();
        c.AX = (uint16_t)(0x2500 | k.vector);
        c.DS = k.seg;
        c.DX = k.off;
        c.CF = 1;
        CpuContext expect = c;
        expect.CF = 0;
        // Taken after the markers are stored, so the difference counts only the handler's writes:
        // 4 bytes for a stored vector, 0 for a skipped one.
        uint32_t writes = g_mem_writes;
        rt_interrupt(&c, 0x21);
        EXPECT_EQ(0, std::memcmp(&c, &expect, sizeof c)) << std::hex << +k.vector;
        EXPECT_EQ(g_mem_writes - writes, k.written ? 4u : 0u) << std::hex << +k.vector;

        c = int_context();
        c.AX = (uint16_t)(0x3500 | k.vector);
        c.CF = 1;
        expect = c;
        // Function 35h must return what the table really holds, which is the markers where the set
        // was skipped.
        expect.BX = k.written ? k.off : 0xAAAA;
        expect.ES = k.written ? k.seg : 0xBBBB;
        expect.CF = 0;
        rt_interrupt(&c, 0x21);
        EXPECT_EQ(0, std::memcmp(&c, &expect, sizeof c)) << std::hex << +k.vector;
    }
}

TEST_F(DosInt, ConsoleOutput) {
    put_cstr(kDataSeg, 0x0500, "Hello$World");
    mem_fill_block(0x5000, 0, 'z', 0x10000);  // no "$" in the whole segment
    testing::internal::CaptureStdout();
    CpuContext c = int_context();
    c.AX = 0x0200;
    // Only DL is printed: 41h is "A", and the 12h in DH must be ignored.
    c.DX = 0x1241;
    rt_interrupt(&c, 0x21);
    EXPECT_EQ(c.AX, 0x0200);
    c.AX = 0x0900;
    c.DX = 0x0500;
    rt_interrupt(&c, 0x21);
    // Without a "$" the output starts at 8000h, wraps at the segment's end and must stop after
    // 65536 characters instead of looping forever.
    c.DS = 0x5000;
    c.DX = 0x8000;
    rt_interrupt(&c, 0x21);
    EXPECT_EQ(c.CF, 0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AHello" + std::string(0x10000, 'z'));
}

jmp_buf g_exit_jump;
int g_exit_code = -1;
// The jump leaves rt_interrupt without returning through it, so no C++ object with a destructor
// may be live on the way.
void exit_hook(int code) {
    g_exit_code = code;
    std::longjmp(g_exit_jump, 1);
}

TEST_F(DosInt, TerminateGoesThroughTheExitHook) {
    dos_exit_hook = exit_hook;
    CpuContext c = int_context();
    c.AX = 0x4C07;
    // setjmp returns 0 at first and 1 after the hook's jump, so the failure line runs only if the
    // call comes back. The exit code is AL, here 7.
    if (setjmp(g_exit_jump) == 0) {
        rt_interrupt(&c, 0x21);
        ADD_FAILURE() << "4Ch returned";
    }
    EXPECT_EQ(g_exit_code, 7);
}

// Needs a null dos_exit_hook, and does not use the fixture. EXPECT_EXIT runs the call in a child
// process, so the test program itself survives.
TEST(DosIntDeathTest, TerminateWithoutHookEndsTheProcess) {
    CpuContext c = int_context();
    c.AX = 0x4C03;
    EXPECT_EXIT(rt_interrupt(&c, 0x21), ::testing::ExitedWithCode(3), "");
}

TEST_F(DosInt, OtherInterruptsAreReportedAndIgnored) {
    for (int n : {0x33, 0x16, 0x00}) {
        CpuContext c = int_context();
        CpuContext before = c;
        testing::internal::CaptureStderr();
        rt_interrupt(&c, n);
        char line[32];
        std::snprintf(line, sizeof line, "do2: int %02Xh ignored\n", n);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(0, std::memcmp(&c, &before, sizeof c));
    }
}

// ---- INT 10h ------------------------------------------------------------------------

TEST_F(DosInt, VideoModeSetAndQuery) {
    // AL 13h and 93h, the same mode with bit 7 set, switch the adapter. 1013h does not, because
    // its AH is another function. The query 0Fh returns 40 columns (28h) in AH, mode 13h in AL and
    // page 0 in BH, and leaves BL at 34h.
    struct {
        uint16_t ax;
        bool mode13;  // the adapter is switched to mode 13h
        uint16_t out_ax;
        uint16_t out_bx;
    } const kCases[] = {
        {0x0013, true, 0x0013, 0x1234},  {0x0093, true, 0x0093, 0x1234},  {0x0003, false, 0x0003, 0x1234},
        {0x0012, false, 0x0012, 0x1234}, {0x0F00, false, 0x2813, 0x0034}, {0x0FFF, false, 0x2813, 0x0034},
        {0x0B00, false, 0x0B00, 0x1234}, {0x1013, false, 0x1013, 0x1234},
    };
    // The second pass calls bios_int10 directly, and it must behave exactly as INT 10h does.
    for (int direct = 0; direct < 2; ++direct) {
        for (const auto &k : kCases) {
            vga_reset(&g_vga);
            vga_jex_set_mode_y(&g_vga);  // unchained: chain-4 off
            CpuContext c = int_context();
            c.AX = k.ax;
            c.BX = 0x1234;
            CpuContext expect = c;
            expect.AX = k.out_ax;
            expect.BX = k.out_bx;
            if (direct)
                bios_int10(&c);
            else
                rt_interrupt(&c, 0x10);
            // Bit 3 is chain-4, which was off before the call, so finding it set proves that this
            // call switched the mode.
            EXPECT_EQ((g_vga.seq[VGA_SEQ_MEMORY_MODE] & 0x08) != 0, k.mode13) << std::hex << k.ax;
            EXPECT_EQ(0, std::memcmp(&c, &expect, sizeof c)) << std::hex << k.ax;
        }
    }
}

}  // namespace
