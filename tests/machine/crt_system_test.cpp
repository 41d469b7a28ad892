/*
 * Runs the C runtime shims on an emulated CPU and checks what they leave behind: port I/O, the
 * interrupt flag, vectors, interrupt chaining, time, key input, exit and program launch. A test
 * fills a CpuContext, makes a far call to the shim under test, then reads the results from
 * registers, guest memory and the write count in g_shim_writes. Calls that leave the shims go to
 * hooks defined here, which store what they receive in globals for the checks that follow. Hooks
 * have to be installed before the call, and the fixture clears them afterwards so that no test
 * inherits another's.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <ctime>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/crt_system.h"
#include "machine/dos_int.h"
#include "tests/machine/crt_call.h"
#include "tests/machine/crt_guest.h"
#include "tests/support/guest_harness.h"
#include "machine/bios.h"
#include "machine/ports.h"
#include "machine/vga.h"

namespace {

using namespace crt_test;

// Port traffic as the port layer reports it: "out 3C8 34", "in 021 FB".
std::vector<std::string> g_port_log;
// A nonzero direction is logged as a write. Port numbers are padded to three hex digits, so port
// 21h appears as "021", and the expected strings have to be spelled that way.
void log_port(int direction, uint16_t port, uint8_t value) {
    char line[32];
    std::snprintf(line, sizeof line, "%s %03X %02X", direction ? "out" : "in", port, value);
    g_port_log.push_back(line);
}

class CrtSystem : public ::testing::Test {
protected:
    void SetUp() override {
        mem_reset();
        g_port_log.clear();
        g_io.trace = log_port;
    }
    // The hooks are plain globals that outlive the fixture object. A leftover one would change
    // later tests, such as the getch check that expects 13 with no hook, or the exit test that
    // expects the process to end.
    void TearDown() override {
        crt_exec_hook = nullptr;
        crt_getch_hook = nullptr;
        crt_vector_hook = nullptr;
        dos_exit_hook = nullptr;
        g_io.trace = nullptr;
    }
};

// ---- Ports and the interrupt flag ---------------------------------------------------

TEST_F(CrtSystem, PortsTakeAndGiveBytes) {
    CpuContext c = fresh_context();
    EXPECT_EQ(call_shim(c, s_outp, {0x03C8, 0x1234}), 0);
    EXPECT_EQ(c.AX, 0x0034);
    EXPECT_EQ(g_vga.dac_write_index, 0x34);
    EXPECT_EQ(call_shim(c, s_outp, {0x0021, 0xFFFB}), 0);
    EXPECT_EQ(c.AX, 0x00FB);

    // Fills AH with ones first, so the check proves that inp clears the high byte as well as
    // loading AL: 0xFFFF becomes 0x00FB.
    c.AX = 0xFFFF;
    EXPECT_EQ(call_shim(c, s_inp, {0x0021}), 0);
    EXPECT_EQ(c.AX, 0x00FB);
    EXPECT_EQ(g_port_log, (std::vector<std::string>{"out 3C8 34", "out 021 FB", "in 021 FB"}));
}

// Compares the whole context byte for byte, so a change to any register or other flag fails too,
// SP included. Each shim is also run with IF already at its final value, where nothing at all may
// change.
TEST_F(CrtSystem, DisableAndEnableSetOnlyIF) {
    struct {
        FarFn fn;
        uint8_t if_before, if_after;
    } const kCases[] = {{s_disable, 1, 0}, {s_disable, 0, 0}, {s_enable, 0, 1}, {s_enable, 1, 1}};
    for (const auto &k : kCases) {
        g_load_seg = kLoadSeg;
        far_reset();
        far_register(kLibSeg, kShimOff, k.fn, "shim under test");
        CpuContext c = fresh_context();
        c.IF = k.if_before;
        CpuContext expect = c;
        expect.IF = k.if_after;
        rt_call_far(&c, nullptr, kLibSeg, kShimOff, kCallerCs, kReturnOff);
        EXPECT_EQ(0, std::memcmp(&c, &expect, sizeof c));
    }
}

// ---- Vectors ------------------------------------------------------------------------

std::vector<std::string> g_vector_calls;
void record_vector(int vector, uint16_t seg, uint16_t off) {
    char line[32];
    std::snprintf(line, sizeof line, "%02X %04X:%04X", vector, seg, off);
    g_vector_calls.push_back(line);
}

// Setting vector 8 or 9 to 0000:0000 is ignored: no memory write, no hook call. Both conditions
// are needed, since 1C with a null pointer and 9 with 0000:0001 are stored. The vector is cut to
// its low byte before that test, so 0x0108 counts as 8 and is ignored, while 0x12FF sets vector
// FF, whose entry starts at 0xFF * 4 = 0x3FC.
TEST_F(CrtSystem, SetAndGetVectors) {
    crt_vector_hook = record_vector;
    struct {
        uint16_t vector;  // only the low byte counts
        uint16_t seg, off;
        const char *hook;  // null: nothing is written
    } const kCases[] = {
        {0x0009, 0x0000, 0x0000, nullptr},       {0x0008, 0x0000, 0x0000, nullptr},
        {0x001C, 0x0000, 0x0000, "1C 0000:0000"}, {0x0009, 0x0000, 0x0001, "09 0000:0001"},
        {0x0008, 0xF000, 0xFEA5, "08 F000:FEA5"}, {0x12FF, 0x1234, 0x5678, "FF 1234:5678"},
        {0x0108, 0x0000, 0x0000, nullptr},
    };
    for (const auto &k : kCases) {
        uint8_t v = (uint8_t)k.vector;
        // Known filler in the table entry makes a skipped write visible: getvect must then give
        // back 0xBBBBAAAA, with the segment in the high half.
        mem_wr16(0, (uint16_t)(v * 4), 0xAAAA);
        mem_wr16(0, (uint16_t)(v * 4 + 2), 0xBBBB);
        g_vector_calls.clear();
        CpuContext c = fresh_context();
        // setvect must leave AX and DX alone; the marker value shows whether it does.
        c.AX = c.DX = 0x5555;
        EXPECT_EQ(call_shim(c, s_setvect, {k.vector, k.off, k.seg}), 0);
        EXPECT_EQ(c.AX, 0x5555);
        EXPECT_EQ(c.DX, 0x5555);
        EXPECT_EQ(g_shim_writes, k.hook ? 4u : 0u) << std::hex << k.vector;
        EXPECT_EQ(g_vector_calls, k.hook ? std::vector<std::string>{k.hook} : std::vector<std::string>{});

        EXPECT_EQ(call_shim(c, s_getvect, {k.vector}), 0);
        EXPECT_EQ(dxax(c), k.hook ? (uint32_t)k.seg << 16 | k.off : 0xBBBBAAAAu) << std::hex << k.vector;
    }
}

// ---- _chain_intr ---------------------------------------------------------------------

constexpr uint16_t kFrameSp = 0x8000;  // SP of the interrupted code
// Together these make a tick count of 0x0001FFFF, so one tick has to carry into the high word and
// give 0x00020000. A lost carry, a missed tick or a double tick all fail the check.
constexpr uint16_t kTickHigh = 0x0001, kTickLow = 0xFFFF;

// Each general register gets a different value, so a restore that mixes up two saved slots shows
// as a changed register.
CpuContext interrupted_context() {
    CpuContext c = fresh_context(kFrameSp);
    c.AX = 0x1111;
    c.BX = 0x2222;
    c.CX = 0x3333;
    c.DX = 0x4444;
    c.SI = 0x5555;
    c.DI = 0x6666;
    c.BP = 0x7777;
    c.DS = 0x1800;
    c.ES = 0x1900;
    return c;
}

uint32_t g_target = 0;       // far pointer handed to _chain_intr
// Stays false when _chain_intr leaves the handler for good, and turns true when the call returns
// into it.
bool g_handler_went_on = false;
CpuContext g_target_saw;     // registers as the chained target found them

// The game's timer handler as the DOS compiler builds an interrupt function:
// it saves every register, points BP at them and, with different registers
// of its own, chains on.
void game_handler(CpuContext *c) {
    // The braced list is evaluated before the first push, so the SP slot holds the value from
    // before all ten pushes. The order fixes the frame that BP then points at: ES is lowest, AX
    // highest, with the interrupted IP, CS and FLAGS above it.
    for (uint16_t r : {c->AX, c->CX, c->DX, c->BX, c->SP, c->BP, c->SI, c->DI, c->DS, c->ES}) push16(c, r);
    c->BP = c->SP;
    c->AX = c->BX = c->CX = c->DX = c->SI = c->DI = 0xDEAD;
    c->DS = c->ES = 0x2468;
    // Segment first, then offset, so that the offset lies at the lower address as in any far
    // pointer in memory.
    push16(c, fptr_seg(g_target));
    push16(c, fptr_off(g_target));
    rt_call_far(c, nullptr, kLibSeg, kShimOff, c->CS, 0x0042);
    g_handler_went_on = true;
    // Reached only if the chain call comes back; drops the two words of the far pointer argument.
    c->SP = (uint16_t)(c->SP + 4);
}

// A timer handler the previous program layer installed: records what it
// finds, then does what the BIOS handler does.
void earlier_handler(CpuContext *c) {
    // The copy has to come before bios_int08 runs, which may change the registers.
    g_target_saw = *c;
    bios_int08(c);
}

// Chaining must act as if the target had been entered straight from the interrupt: registers
// restored, the handler abandoned, and the interrupted code resumed with its own IF and DF. The
// tick count must advance exactly once in every case, even when the target address has no function
// registered.
TEST_F(CrtSystem, ChainIntrPassesTheInterruptOn) {
    enum Target { BIOS, EARLIER, NONE };
    struct {
        const char *what;
        Target target;
        uint16_t flags;  // FLAGS of the interrupted code
    } const kCases[] = {
        {"BIOS handler, IF", BIOS, FLAGS_ONE | FLAGS_IF | FLAGS_ZF},
        {"BIOS handler, DF", BIOS, FLAGS_ONE | FLAGS_DF},
        {"earlier handler, IF", EARLIER, FLAGS_ONE | FLAGS_IF},
        {"no handler, IF", NONE, FLAGS_ONE | FLAGS_IF},
        {"no handler, DF", NONE, FLAGS_ONE | FLAGS_DF | FLAGS_CF},
    };
    for (const auto &k : kCases) {
        mem_reset();
        mem_wr16(0, BIOS_TICK_ADDR, kTickLow);
        mem_wr16(0, BIOS_TICK_ADDR + 2, kTickHigh);
        g_load_seg = kLoadSeg;
        far_reset();
        far_register(kLibSeg, kShimOff, s_chain_intr, "_chain_intr");
        // Indexed by Target, so the order must match the enum. The last address is deliberately
        // left unregistered below.
        const uint32_t kTargets[] = {(uint32_t)BIOS_SEG << 16 | BIOS_INT08_OFF, 0x0C000100u, 0x0C000200u};
        g_target = kTargets[k.target];
        far_register_abs(BIOS_SEG, BIOS_INT08_OFF, bios_int08, "bios_int08", 0);
        far_register_abs(0x0C00, 0x0100, earlier_handler, "earlier timer handler", FAR_FLAG_ISR);
        g_handler_went_on = false;
        std::memset(&g_target_saw, 0, sizeof g_target_saw);

        // Interrupt delivery: FLAGS, CS, IP pushed, IF cleared.
        CpuContext c = interrupted_context();
        // Taken before the interrupt frame is pushed, so it is the state the interrupted code
        // should get back.
        const CpuContext before = c;
        push16(&c, k.flags);
        push16(&c, 0x0A00);
        push16(&c, 0x0123);
        c.IF = 0;
        // DF starts as the opposite of the value in the pushed FLAGS, so the final check passes
        // only if it was really restored from the frame.
        c.DF = (k.flags & FLAGS_DF) ? 0 : 1;
        int32_t shadow = g_shadow_count;
        rt_isr_call(&c, game_handler);

        EXPECT_FALSE(g_handler_went_on) << k.what;
        EXPECT_EQ(rt_isr_depth(), 0) << k.what;
        // The handler is left without an ordinary return, so its bookkeeping entries have to be
        // unwound to the count from before.
        EXPECT_EQ(g_shadow_count, shadow) << k.what;
        EXPECT_EQ(mem_rd32(0, BIOS_TICK_ADDR), 0x00020000u) << k.what;
        EXPECT_EQ(c.SP, kFrameSp) << k.what;
        EXPECT_EQ(gh_regs_changed(c, before, "SP CS SS"), "") << k.what;
        EXPECT_EQ(c.IF, (k.flags & FLAGS_IF) ? 1 : 0) << k.what;
        EXPECT_EQ(c.DF, (k.flags & FLAGS_DF) ? 1 : 0) << k.what;
        if (k.target == EARLIER) {
            // The target ran on the interrupted code's registers and frame.
            EXPECT_EQ(g_target_saw.CS, 0x0C00) << k.what;
            // Only the three words FLAGS, CS and IP are left on the stack: 0x8000 - 6 = 0x7FFA.
            // The handler's saved registers and arguments are gone.
            EXPECT_EQ(g_target_saw.SP, kFrameSp - 6) << k.what;
            EXPECT_EQ(g_target_saw.AX, before.AX) << k.what;
            EXPECT_EQ(g_target_saw.DS, before.DS) << k.what;
        }
        EXPECT_EQ(c.CF, before.CF) << k.what;  // only IF and DF come from FLAGS
    }
}

// Here game_handler is called directly and not through rt_isr_call, so there is no interrupt to
// end. The chain call still restores the registers, drops the frame and counts a tick, but then
// returns to its caller.
TEST_F(CrtSystem, ChainIntrOutsideAHandlerReturns) {
    g_load_seg = kLoadSeg;
    far_reset();
    far_register(kLibSeg, kShimOff, s_chain_intr, "_chain_intr");
    g_target = 0x0C000300u;
    g_handler_went_on = false;
    CpuContext c = interrupted_context();
    push16(&c, FLAGS_ONE | FLAGS_IF);
    push16(&c, 0x0A00);
    push16(&c, 0x0123);
    game_handler(&c);
    EXPECT_TRUE(g_handler_went_on);
    EXPECT_EQ(c.AX, 0x1111);
    EXPECT_EQ(c.SP, kFrameSp + 4 + 4);  // the frame is gone, the far return and the handler's own pop done
    EXPECT_EQ(mem_rd16(0, BIOS_TICK_ADDR), 1);
}

// ---- time, getch, exit, execl, _nop_hook ----------------------------------------------

TEST_F(CrtSystem, TimeGivesHostSeconds) {
    CpuContext c = fresh_context();
    const uint32_t before = (uint32_t)std::time(nullptr);
    // A null pointer means the time comes back in DX:AX only, with nothing stored.
    EXPECT_EQ(call_shim(c, s_time, {0, 0}), 0);
    const uint32_t after = (uint32_t)std::time(nullptr);
    uint32_t got = dxax(c);
    // Between the host's seconds before and after the call, however long it took.
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);
    EXPECT_EQ(g_shim_writes, 0u);

    EXPECT_EQ(call_shim(c, s_time, {0xFFFE, 0x2000}), 0);
    EXPECT_EQ(g_shim_writes, 4u);
    // Low byte first, the offset wrapping in its segment.
    EXPECT_EQ(mem_rd16(0x2000, 0xFFFE), c.AX);
    EXPECT_EQ(mem_rd16(0x2000, 0x0000), c.DX);
}

CpuContext *g_getch_ctx;
int getch_hook(CpuContext *c) {
    g_getch_ctx = c;
    // The sum is 0x3C0D. Only the low byte may reach AX, so the test expects 0x000D.
    return 0x1C0D + 0x0100 * 0x20;
}

TEST_F(CrtSystem, Getch) {
    CpuContext c = fresh_context();
    c.AX = 0x7777;
    EXPECT_EQ(call_shim(c, s_getch, {}), 0);
    EXPECT_EQ(c.AX, 13);
    crt_getch_hook = getch_hook;
    EXPECT_EQ(call_shim(c, s_getch, {}), 0);
    EXPECT_EQ(c.AX, 0x000D);
    EXPECT_EQ(g_getch_ctx, &c);
}

jmp_buf g_exit_jump;
int g_exit_status = -1;
// Does not return to the shim: the jump lands back at setjmp in the test, which then sees 1 and
// skips the call. The status is stored first because nothing after the jump runs.
void exit_hook(int code) {
    g_exit_status = code;
    std::longjmp(g_exit_jump, 1);
}

TEST_F(CrtSystem, ExitGoesThroughTheExitHook) {
    dos_exit_hook = exit_hook;
    CpuContext c = fresh_context();
    if (setjmp(g_exit_jump) == 0) {
        call_shim(c, s_exit, {0x0102});
        ADD_FAILURE() << "exit returned";
    }
    EXPECT_EQ(g_exit_status, 0x0102);
}

// Uses no fixture and relies on no exit hook being set. The call runs in a child process, so
// ending it does not stop the test program.
TEST(CrtSystemDeathTest, ExitWithoutHookEndsTheProcess) {
    CpuContext c = fresh_context();
    EXPECT_EXIT(call_shim(c, s_exit, {5}), ::testing::ExitedWithCode(5), "");
}

std::string g_exec_path;
std::vector<std::string> g_exec_args;
int g_exec_argc = -1;
bool g_exec_null_end = false;
void exec_hook(const char *path, int argc, const char *const *argv) {
    g_exec_path = path;
    g_exec_argc = argc;
    g_exec_args.clear();
    for (int i = 0; i < argc; ++i) g_exec_args.push_back(argv[i]);
    // Reads one entry past the last argument, so the array needs argc + 1 slots, 17 for the full
    // sixteen arguments.
    g_exec_null_end = argv[argc] == nullptr;
}

// The argument list stops at a null far pointer or after sixteen entries, whichever comes first,
// so "arg16" is dropped and arg(2) after the null is never read. A path is cut to 255 characters
// and an argument to 63. Only both words being zero ends the list: 0000:0001 is passed on as an
// empty string.
TEST_F(CrtSystem, ExeclPassesAtMostSixteenArguments) {
    constexpr uint16_t kSeg = 0x2000;
    put_cstr(kSeg, 0x0000, "C:\\DO2\\DO2.EXE");
    put_cstr(kSeg, 0x0800, std::string(300, 'p'));
    for (int i = 0; i < 17; ++i) put_cstr(kSeg, (uint16_t)(0x1000 + 0x100 * i), "arg" + std::to_string(i));
    put_cstr(kSeg, 0x3000, std::string(100, 'a'));
    auto arg = [](int i) { return (uint16_t)(0x1000 + 0x100 * i); };

    struct {
        const char *what;
        std::vector<uint16_t> words;
        std::string path;
        std::vector<std::string> args;
    } const kCases[] = {
        {"17 pointers", {0x0000, kSeg, arg(0), kSeg, arg(1), kSeg, arg(2), kSeg, arg(3), kSeg, arg(4), kSeg,
                         arg(5), kSeg, arg(6), kSeg, arg(7), kSeg, arg(8), kSeg, arg(9), kSeg, arg(10), kSeg,
                         arg(11), kSeg, arg(12), kSeg, arg(13), kSeg, arg(14), kSeg, arg(15), kSeg, arg(16), kSeg,
                         0, 0},
         "C:\\DO2\\DO2.EXE",
         {"arg0", "arg1", "arg2", "arg3", "arg4", "arg5", "arg6", "arg7", "arg8", "arg9", "arg10", "arg11", "arg12",
          "arg13", "arg14", "arg15"}},
        {"two", {0x0000, kSeg, arg(0), kSeg, arg(1), kSeg, 0, 0, arg(2), kSeg}, "C:\\DO2\\DO2.EXE", {"arg0", "arg1"}},
        {"none", {0x0000, kSeg, 0, 0}, "C:\\DO2\\DO2.EXE", {}},
        {"long texts", {0x0800, kSeg, 0x3000, kSeg, 0, 0}, std::string(255, 'p'), {std::string(63, 'a')}},
        {"segment 0 offset 1 is no end", {0x0000, kSeg, 0x0001, 0x0000, 0, 0}, "C:\\DO2\\DO2.EXE", {""}},
    };
    crt_exec_hook = exec_hook;
    for (const auto &k : kCases) {
        // An impossible count, so a hook that was never called cannot pass on the previous case's
        // value.
        g_exec_argc = -1;
        CpuContext c = fresh_context();
        // Pushed last to first, so the first word ends up at the lowest address, the order of C
        // arguments on the stack. That is why call_shim then gets an empty list.
        for (size_t i = k.words.size(); i-- > 0;) push16(&c, k.words[i]);
        EXPECT_EQ(call_shim(c, s_execl, {}), 0);
        EXPECT_EQ(c.AX, 0xFFFF) << k.what;  // the hook returned
        EXPECT_EQ(g_exec_path, k.path) << k.what;
        EXPECT_EQ(g_exec_argc, (int)k.args.size()) << k.what;
        EXPECT_EQ(g_exec_args, k.args) << k.what;
        EXPECT_TRUE(g_exec_null_end) << k.what;
    }
}

// With no hook installed, the caller sees the same 0xFFFF as when a hook returns.
TEST_F(CrtSystem, ExeclWithoutHookFails) {
    put_cstr(0x2000, 0, "DO2.EXE");
    CpuContext c = fresh_context();
    EXPECT_EQ(call_shim(c, s_execl, {0x0000, 0x2000, 0, 0}), 0);
    EXPECT_EQ(c.AX, 0xFFFF);
}

TEST_F(CrtSystem, NopHookOnlyReturns) {
    CpuContext c = fresh_context();
    c.AX = 0x1234;
    c.DX = 0x5678;
    EXPECT_EQ(call_shim(c, s_nop, {}), 0);
    EXPECT_EQ(c.AX, 0x1234);
    EXPECT_EQ(c.DX, 0x5678);
    EXPECT_EQ(g_shim_writes, 0u);
}

}  // namespace
