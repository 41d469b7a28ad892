// The FLI player's DOS file access through the register-block interrupt
// call, its heap wrappers and its far-pointer helpers, on the real DOS
// services and a game folder of the test's own.
#include "tests/translated/bonus/fli_fixture.h"

#include <vector>

namespace {

using namespace fli;

// The DOS requests that reach 061A:00E4: a counting wrapper in front of the
// patch records each request's AH and CX from its in block.
struct Request {
    uint8_t function;
    uint16_t cx;
};
std::vector<Request> g_requests;

void counting_jsys(CpuContext *c) {
    const uint16_t in_off = mem_rd16(c->SS, (uint16_t)(c->SP + 6)), in_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    g_requests.push_back({(uint8_t)(mem_rd16(in_seg, in_off) >> 8), mem_rd16(in_seg, (uint16_t)(in_off + 4))});
    jex2b_jsys(c);
}

void register_counter() {
    g_requests.clear();
    far_register(0x061A, 0x00E4, counting_jsys, "counting_jsys");
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)(i * 7 + i / 251);
    return s;
}

constexpr uint16_t BUF_SEG = 0x4800, BUF_OFF = 0x000F;  // a read buffer, free in these tests

}  // namespace

// Counts of 0 and below make no request; 0C000h is one request; 0C001h is
// 49152 bytes and then 1, into the buffer as one run; a third piece lands
// in the segment after the first's only through the normalised pointer.
TEST(Jex2bFliDos, ReadsGoInPiecesOfAtMost0C000h) {
    struct Case {
        int32_t count;
        std::vector<uint16_t> pieces;
    };
    const Case cases[] = {{0, {}}, {-1, {}}, {-70000, {}}, {0xC000, {0xC000}}, {0xC001, {0xC000, 1}}, {0x18001, {0xC000, 0xC000, 1}}, {5, {5}}};
    for (const Case &k : cases) {
        TestPlace place;
        CpuContext c;
        start(&c, true, register_counter);
        const std::string bytes = pattern(0x18100);
        put_file("DATA.BIN", bytes);
        const uint16_t h = dos_open_name(&c, "data.bin");
        ASSERT_EQ(h, 5);
        g_requests.clear();
        const CpuContext before = c;
        const uint32_t got = dos_read(&c, h, BUF_SEG, BUF_OFF, (uint32_t)k.count);
        EXPECT_EQ(got, k.count > 0 ? (uint32_t)k.count : 0u) << k.count;
        ASSERT_EQ(g_requests.size(), k.pieces.size()) << k.count;
        for (size_t i = 0; i < k.pieces.size(); ++i) {
            EXPECT_EQ(g_requests[i].function, 0x3F);
            EXPECT_EQ(g_requests[i].cx, k.pieces[i]);
        }
        for (int32_t i = 0; i < k.count; ++i)
            ASSERT_EQ(mem_rd8((uint16_t)(BUF_SEG + ((BUF_OFF + i) >> 4)), (uint16_t)((BUF_OFF + i) & 15)),
                      (uint8_t)bytes[i])
                << i;
        EXPECT_EQ(gh_regs_changed(c, before, "AX CX DX SP"), "");
        dos_init(".");
    }
}

// A read that meets the end of the file returns what came; the next returns
// 0; a handle that is not open returns 0 after one refused request.
TEST(Jex2bFliDos, EndOfFileAndAHandleThatIsNotOpen) {
    TestPlace place;
    CpuContext c;
    start(&c, true, register_counter);
    put_file("SHORT.BIN", pattern(100));
    const uint16_t h = dos_open_name(&c, "SHORT.BIN");
    EXPECT_EQ(dos_read(&c, h, BUF_SEG, 0, 60), 60u);
    EXPECT_EQ(dos_read(&c, h, BUF_SEG, 0, 0xC001), 40u);
    EXPECT_EQ(dos_read(&c, h, BUF_SEG, 0, 10), 0u);
    g_requests.clear();
    EXPECT_EQ(dos_read(&c, 0xFFFD, BUF_SEG, 0, 0xC001), 0u);
    EXPECT_EQ(g_requests.size(), 1u);
    dos_init(".");
}

// Open passes the name and mode 0 as function 3Dh; a missing file gives 0.
// Close gives the request's FLAGS word; a closed handle no longer reads.
TEST(Jex2bFliDos, OpenAndClose) {
    TestPlace place;
    CpuContext c;
    start(&c, true, register_counter);
    put_file("Sub/Anim.Fli", "abc");
    EXPECT_EQ(dos_open_name(&c, "MISSING.FLI"), 0);
    const uint16_t h = dos_open_name(&c, "SUB\\ANIM.FLI");
    EXPECT_EQ(h, 5);
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_requests[1].function, 0x3D);
    gh_push_args(&c, {h});
    gh_far_call(&c, 0x1004, 0x000E);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(c.AX & 1, 0);
    EXPECT_EQ(c.AX & 2, 2);
    EXPECT_EQ(dos_read(&c, h, BUF_SEG, 0, 3), 0u);
    gh_push_args(&c, {h});
    gh_far_call(&c, 0x1004, 0x000E);
    EXPECT_EQ(c.AX & 1, 1);  // not open any more
    dos_init(".");
}

// The pointer helpers: normalisation, its segment wrap, the even form that
// writes its offset back, and the two word pickers.
TEST(Jex2bFliDos, FarPointerHelpers) {
    struct Case {
        uint16_t seg, off;
        uint16_t routine;
        uint16_t dx, ax, arg_after;
    };
    const Case cases[] = {
        {0x1234, 0x0037, 0x00AB, 0x1237, 0x0007, 0x0037},
        {0xFFFF, 0xFFF0, 0x00AB, 0x0FFE, 0x0000, 0xFFF0},
        {0x1234, 0x0037, 0x00C4, 0x1237, 0x0008, 0x0038},
        {0x1234, 0x0036, 0x00C4, 0x1237, 0x0006, 0x0036},
        {0x1234, 0xFFFF, 0x00C4, 0x1234, 0x0000, 0x0000},
    };
    for (const Case &k : cases) {
        CpuContext c;
        start(&c);
        c.CX = 0x7777;
        gh_push_args(&c, {k.off, k.seg});
        gh_far_call(&c, 0x061A, k.routine);
        EXPECT_EQ(c.DX, k.dx);
        EXPECT_EQ(c.AX, k.ax);
        EXPECT_EQ(c.CX, 0x7777);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(mem_rd16(c.SS, c.SP), k.arg_after);
    }
    CpuContext c;
    start(&c);
    c.CF = 1;
    c.ZF = 1;
    gh_push_args(&c, {0x1111, 0x2222});
    gh_far_call(&c, 0x102A, 0x0017);
    EXPECT_EQ(c.AX, 0x1111);
    EXPECT_EQ(c.CF + c.ZF, 2);
    gh_push_args(&c, {0x1111, 0x2222});
    gh_far_call(&c, 0x102A, 0x000F);
    EXPECT_EQ(c.AX, 0x2222);
    EXPECT_EQ(c.CF + c.ZF, 2);
}

// The heap wrappers are _fmalloc and _ffree: a block at offset 0, freed
// again; a null pointer when no block is large enough.
TEST(Jex2bFliDos, HeapWrappers) {
    CpuContext c;
    start(&c);
    gh_push_args(&c, {1000});
    gh_far_call(&c, 0x1002, 0x000E);
    EXPECT_EQ(c.AX, 0);
    EXPECT_EQ(c.DX, HEAP_FIRST);
    EXPECT_EQ(heap_used(), 1);
    gh_push_args(&c, {0, HEAP_FIRST});
    gh_far_call(&c, 0x1002, 0x001C);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(heap_used(), 0);
    heap_init(HEAP_FIRST, HEAP_FIRST + 0x10);
    gh_push_args(&c, {1000});
    gh_far_call(&c, 0x1002, 0x000E);
    EXPECT_EQ(c.AX | c.DX, 0);
}

// The runner's registration puts the patch at 061A:00E4 ahead of the
// translated routine.
TEST(Jex2bFliDos, ThePatchStandsAtTheInterruptCall) {
    CpuContext c;
    start(&c);
    EXPECT_EQ(far_lookup(rt_seg(0x061A), 0x00E4), &jex2b_jsys);
    for (uint16_t off : {0x0010, 0x0035, 0x0073, 0x00AB, 0x00C4, 0x0160, 0x01AF, 0x020D, 0x0216})
        EXPECT_NE(far_lookup(rt_seg(0x061A), off), nullptr) << off;
}

// The translated interrupt call on its own: it stores the number in its INT
// operand and raises that interrupt with the in block's registers, fills the
// out block, returns the FLAGS word (bit 1 and IF set) and gives the caller
// back BX, SI, DI, BP, DS and ES.
TEST(Jex2bFliDos, TheTranslatedInterruptCallKeepsThePatchsContract) {
    CpuContext c;
    start(&c, false);
    ASSERT_EQ(far_lookup(rt_seg(0x061A), 0x00E4), &f_jex2b_061A_00E4);
    constexpr uint16_t IN = 0x0500, OUT = 0x0520;
    const uint16_t in[8] = {0x3F00, 0xFFFD, 0x0010, 0x0600, 0x1111, 0x2222, dgroup(), 0x3333};
    for (int i = 0; i < 8; ++i) mem_wr16(dgroup(), (uint16_t)(IN + 2 * i), in[i]);
    c.BX = 0xB0B0;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xBEBE;
    c.ES = 0x4444;
    const CpuContext before = c;
    gh_push_args(&c, {0x0121, IN, dgroup(), OUT, dgroup()});
    gh_far_call(&c, 0x061A, 0x00E4);
    EXPECT_EQ(mem_rd8(rt_seg(0x061A), 0x011A), 0x21);
    EXPECT_EQ(mem_rd16(dgroup(), OUT), 6);  // DOS: the handle is not open
    EXPECT_EQ(mem_rd16(dgroup(), OUT + 2), 0xFFFD);
    EXPECT_EQ(mem_rd16(dgroup(), OUT + 8), 0x1111);
    EXPECT_EQ(mem_rd16(dgroup(), OUT + 10), 0x2222);
    EXPECT_EQ(mem_rd16(dgroup(), OUT + 12), dgroup());
    EXPECT_EQ(mem_rd16(dgroup(), OUT + 14), 0x3333);
    EXPECT_EQ(c.AX & 0x0203, 0x0203);  // CF, bit 1, IF
    EXPECT_EQ(c.AX & ~0x0ED7, 0);      // only the flag bits
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(gh_regs_changed(c, before, "AX CX DX SP"), "");
}
