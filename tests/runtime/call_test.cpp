// Calls on the guest stack, the recent-call ring, the shadow stack, interrupt
// nesting, faults and the missing-function report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"
#include "translated/framework/recomp.h"

namespace {

// ---- which function ran ---------------------------------------------------------

const char *g_ran;
// Snapshot taken while the called function runs, before it pops its return address. Once the call
// has come back, SP and CS are restored and no longer show what the callee saw.
uint16_t g_seen_cs, g_seen_sp;
// Interrupt depth and shadow-stack count at that same moment; both drop back when the call ends,
// so they too must be caught from inside.
int32_t g_seen_depth, g_seen_shadow;

// Has to come first in a callee. After the callee's own SP += 4 the recorded SP would be 0800
// instead of 07FC, and the checks on the pushed address would read the wrong words.
void note(CpuContext *c, const char *who) {
    g_ran = who;
    g_seen_cs = c->CS;
    g_seen_sp = c->SP;
    g_seen_depth = rt_isr_depth();
    g_seen_shadow = g_shadow_count;
}
// SP += 4 plays the part of RETF: it drops the pushed offset and segment. The callee does this
// itself, so the tests can expect SP to return to its starting value.
void direct_far(CpuContext *c) {
    note(c, "direct");
    c->SP += 4;
}
// The near form drops 2 bytes, since a near call pushes the offset alone.
void direct_near(CpuContext *c) {
    note(c, "direct");
    c->SP += 2;
}
// The table twins pop exactly as the direct ones do and differ only in the name they leave in
// g_ran, which is how a test tells which of the two was chosen.
void table_far(CpuContext *c) {
    note(c, "table");
    c->SP += 4;
}
void table_near(CpuContext *c) {
    note(c, "table");
    c->SP += 2;
}

// One combination of what a call finds at its target and what its caller brings along.
// entry_has_fn counts only when registered is set.
struct RouteCase {
    const char *what;
    bool far;
    bool registered;    // an entry at the target
    bool entry_has_fn;  // the entry has a function
    bool given;         // the caller passes a direct function
    const char *runs;
};

// Each row leaves at least one function that can run. A row with neither a table function nor a
// direct one would end in the missing-function report instead of returning to the loop.
const RouteCase kRoutes[] = {
    {"far: registered entry wins over the direct target", true, true, true, true, "table"},
    {"near: the direct target runs even with an entry", false, true, true, true, "direct"},
    {"far: direct target when nothing is registered", true, false, false, true, "direct"},
    {"far: direct target when the entry has no function", true, true, false, true, "direct"},
    {"far: table entry without a direct target", true, true, true, false, "table"},
    {"near: table entry without a direct target", false, true, true, false, "table"},
};

// The target is 0040:0010 in image terms. With the load segment at 0800h, a far callee therefore
// sees CS = 0040 + 0800 = 0840, while a near callee keeps the caller's CS.
TEST(CallRouting, FarPrefersTheTableNearPrefersTheCaller) {
    for (const RouteCase &rc : kRoutes) {
        CpuContext c;
        gh_reset(&c);
        // The registered function must match the kind of call, because the far one pops 4 bytes
        // and the near one 2; a mix would leave SP off by 2 after the call.
        if (rc.registered) far_register(0x0040, 0x0010, rc.entry_has_fn ? (rc.far ? table_far : table_near) : nullptr, "t");
        g_ran = nullptr;
        // From 0800 a far call puts the segment at 07FE and the offset at 07FC; a near call puts
        // its offset at 07FE.
        c.SP = 0x0800;
        uint16_t cs = c.CS;
        if (rc.far)
            rt_call_far(&c, rc.given ? direct_far : nullptr, 0x0040, 0x0010, 0x1234, 0x0567);
        else
            rt_call_near(&c, rc.given ? direct_near : nullptr, 0x0040, 0x0010, 0x0567);
        // Must be an ASSERT: the next line hands g_ran to a string comparison, and the snapshot
        // would be left over from an earlier case if nothing ran.
        ASSERT_NE(g_ran, nullptr) << rc.what;
        EXPECT_STREQ(g_ran, rc.runs) << rc.what;
        // The return address as the guest pushes it; CS switches for far calls only.
        EXPECT_EQ(g_seen_sp, rc.far ? 0x07FC : 0x07FE) << rc.what;
        // Reading the stack after the return still works, because popping moves SP and leaves the
        // bytes in memory.
        EXPECT_EQ(mem_rd16(c.SS, g_seen_sp), 0x0567) << rc.what;
        if (rc.far) {
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(g_seen_sp + 2)), 0x1234) << rc.what;
        }
        EXPECT_EQ(g_seen_cs, rc.far ? 0x0840 : cs) << rc.what;
        // Only far calls enter the shadow stack and the recent-call ring. The shadow frame is gone
        // again after the return, while the ring's record stays.
        EXPECT_EQ(g_seen_shadow, rc.far ? 1 : 0) << rc.what;
        EXPECT_EQ(g_recent_count, rc.far ? 1u : 0u) << rc.what;
        EXPECT_EQ(c.SP, 0x0800) << rc.what;
        EXPECT_EQ(c.CS, cs) << rc.what;
        EXPECT_EQ(g_shadow_count, 0) << rc.what;
        // The next case compares with an exact count of 0 or 1, so the record of this one must not
        // carry over.
        g_recent_count = 0;
    }
}

// Both segments are absolute here and are recorded less the load segment 0800h: target 0840
// becomes 0040, which also finds the entry registered there, and caller 0810 becomes 0010.
TEST(CallRouting, FarPointerTakesAnAbsoluteSegment) {
    CpuContext c;
    gh_reset(&c);
    far_register(0x0040, 0x0010, table_far, "t");
    g_ran = nullptr;
    rt_call_far_ptr(&c, 0x0840, 0x0010, 0x0810, 0x0099);
    EXPECT_STREQ(g_ran, "table");
    EXPECT_EQ(g_seen_cs, 0x0840);
    // The count is one past the newest record, so count - 1 modulo the slot number finds it. This
    // needs a count above 0, which the call just made provides.
    const RecentCall &r = g_recent[(g_recent_count - 1) % RT_RECENT_SLOTS];
    EXPECT_EQ(r.segment, 0x0040);
    EXPECT_EQ(r.caller_seg, 0x0010);
}

// From SP 0002 the segment word goes to offset 0000 and the offset word to FFFE. The callee's pop
// then takes FFFE + 4 back to 0002 in 16 bits.
TEST(CallStack, FarCallWrapsSpInsideTheStackSegment) {
    CpuContext c;
    gh_reset(&c);
    far_register(0x0040, 0x0010, table_far, "t");
    c.SP = 0x0002;
    rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x1234, 0x0567);
    EXPECT_EQ(g_seen_sp, 0xFFFE);
    EXPECT_EQ(mem_rd16(c.SS, 0x0000), 0x1234);
    EXPECT_EQ(mem_rd16(c.SS, 0xFFFE), 0x0567);
    EXPECT_EQ(c.SP, 0x0002);
}

// The return address lands as two pushes through the memory rule leave it,
// wherever the stack lies: plain memory, across the end of conventional
// memory into the VGA window, inside the window, in the dropped ROM area, and
// wrapping inside the stack segment.
struct PushCase {
    const char *what;
    // sp is the value before the push, so the bytes written lie just below it. At 9FFF:0012 a far
    // return address covers offsets 000E to 0011, linear 9FFFE to A0001: two bytes on either side
    // of the window's start.
    uint16_t ss, sp;
};

const PushCase kPushes[] = {
    {"plain memory", 0x1000, 0xF000},
    {"ends at the last byte below the VGA window", 0x9000, 0x0000},
    {"last four bytes below the window", 0x9FFF, 0x0014},
    {"straddles the window's start", 0x9FFF, 0x0012},
    {"inside the window", 0xA000, 0x0100},
    {"ROM area", 0xC000, 0x0100},
    {"wraps inside the segment", 0x2000, 0x0002},
    {"SP 0", 0x2000, 0x0000},
};

// Runs each position twice, first with two plain pushes as the reference and then with a real far
// call, and compares the bytes read back and the number of writes. No expected bytes are spelled
// out, since in some areas a write does not read back as written.
TEST(CallStack, FarReturnAddressLandsAsTwoPushes) {
    for (const PushCase &pc : kPushes) {
        uint8_t want[4], got[4];
        uint32_t want_writes = 0, got_writes = 0;
        for (int way = 0; way < 2; ++way) {
            CpuContext c;
            gh_reset(&c);
            far_register(0x0040, 0x0010, table_far, "t");
            c.SS = pc.ss;
            c.SP = pc.sp;
            // The counter is compared by difference, so its value at the start does not matter. It
            // is read after the setup so that only the pushes are counted.
            const uint32_t before = g_mem_writes;
            if (way == 0) {
                push16(&c, 0x1234);
                push16(&c, 0x0567);
                // Does by hand what table_far does in the other pass, so that the SP check below
                // holds for both.
                c.SP = (uint16_t)(c.SP + 4);
            } else {
                rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x1234, 0x0567);
            }
            EXPECT_EQ(c.SP, pc.sp) << pc.what;
            uint8_t *out = way == 0 ? want : got;
            // The cast keeps the address inside the segment: for SP 0002 the four offsets are
            // FFFE, FFFF, 0000 and 0001.
            for (int i = 0; i < 4; ++i) out[i] = mem_rd8(pc.ss, (uint16_t)(pc.sp - 4 + i));
            (way == 0 ? want_writes : got_writes) = g_mem_writes - before;
        }
        EXPECT_EQ(0, std::memcmp(want, got, 4)) << pc.what;
        EXPECT_EQ(got_writes, want_writes) << pc.what;
        // Comparing the two passes alone would accept the same wrong count in both. The count is 4
        // in the ROM area too, where the bytes themselves are dropped.
        EXPECT_EQ(got_writes, 4u) << pc.what;
    }
}

// A push lands as the memory rule's word write leaves it: the same two bytes
// (the high one wrapping inside the segment), the same written count, in
// plain memory, at the last bytes below the VGA window, half in it, inside
// it, in the dropped ROM area and across the segment's end.
TEST(CallStack, PushLandsAsTheMemoryRuleLeavesIt) {
    // Here two bytes are written, at sp - 2 and sp - 1. With 9FFF:0011 they are linear 9FFFF and
    // A0000, one on each side of the window's start; with SP 1 they are offsets FFFF and 0000.
    const PushCase cases[] = {
        {"plain memory", 0x1000, 0xF000},
        {"the last two bytes below the window", 0x9FFF, 0x0010},
        {"the low byte below the window, the high one in it", 0x9FFF, 0x0011},
        {"the window's first two bytes", 0x9FFF, 0x0012},
        {"inside the window", 0xA000, 0x0100},
        {"ROM area", 0xC000, 0x0100},
        {"just below the ROM area", 0xBFFF, 0x0011},
        {"SP 1: the high byte wraps to offset 0", 0x2000, 0x0001},
        {"SP 0", 0x2000, 0x0000},
        {"SP 2", 0x2000, 0x0002},
        {"above 1 MiB", 0xFFFF, 0x0100},
    };
    for (const PushCase &pc : cases) {
        // Four bytes for a two-byte push: the word and one neighbour on each side, so a write that
        // strays by a byte shows up as well.
        uint8_t want[4], got[4];
        uint32_t want_writes = 0, got_writes = 0;
        for (int way = 0; way < 2; ++way) {
            CpuContext c;
            gh_reset(&c);
            c.SS = pc.ss;
            c.SP = pc.sp;
            const uint16_t at = (uint16_t)(pc.sp - 2);
            // A known filler makes a missing or misplaced byte visible. It has to come before the
            // counter is read, or its own four writes would be counted with the push.
            for (int i = 0; i < 4; ++i) mem_wr8(pc.ss, (uint16_t)(at - 1 + i), 0xEE);
            const uint32_t before = g_mem_writes;
            if (way == 0)
                mem_wr16(pc.ss, at, 0x1234);
            else
                push16(&c, 0x1234);
            (way == 0 ? want_writes : got_writes) = g_mem_writes - before;
            // Only push16 moves SP; the reference pass writes the word directly and leaves SP
            // alone.
            if (way == 1) { EXPECT_EQ(c.SP, at) << pc.what; }
            uint8_t *out = way == 0 ? want : got;
            for (int i = 0; i < 4; ++i) out[i] = mem_rd8(pc.ss, (uint16_t)(at - 1 + i));
        }
        EXPECT_EQ(0, std::memcmp(want, got, 4)) << pc.what;
        EXPECT_EQ(got_writes, want_writes) << pc.what;
        EXPECT_EQ(got_writes, 2u) << pc.what;
    }
}

// ---- hook and logger ------------------------------------------------------------------

int g_hook_kind;
// What the hook answers: 0 lets the call go on, 1 says the hook has dealt with it and the function
// must not run.
int32_t g_hook_result;
// Folds the arguments into one number to compare: a far call to 0040:0010 has kind 1 and gives
// 10000 + 0040 + 0010 = 10050, a near one has kind 0 and gives 00050.
int32_t take_call(CpuContext *, int kind, uint16_t seg, uint16_t off) {
    g_hook_kind = kind * 0x10000 + seg + off;
    return g_hook_result;
}
const char *g_logged;
int g_log_calls;
// Keeps the name's pointer, not a copy; the names used here are string literals, so it stays
// valid.
void log_call(CpuContext *, uint16_t, uint16_t, const char *name) {
    g_logged = name;
    ++g_log_calls;
}

// A call the hook takes leaves no trace further on: no function runs, nothing is logged and the
// ring gets no record. Near calls pass through the hook as well.
TEST(CallHook, TakesCallsBeforeAnythingElse) {
    for (int32_t result : {0, 1}) {
        CpuContext c;
        gh_reset(&c);
        far_register(0x0040, 0x0010, table_far, "t_name");
        rt_call_hook = take_call;
        rt_call_log = log_call;
        g_hook_result = result;
        g_ran = nullptr;
        g_log_calls = 0;
        g_recent_count = 0;
        rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0810, 0x0001);
        EXPECT_EQ(g_hook_kind, 0x10050);
        EXPECT_EQ(g_ran != nullptr, result == 0);
        EXPECT_EQ(g_log_calls, result == 0 ? 1 : 0);
        EXPECT_EQ(g_recent_count, result == 0 ? 1u : 0u);
        if (result == 0) {
            EXPECT_STREQ(g_logged, "t_name");
        } else {
            EXPECT_EQ(c.SP, GH_STACK_TOP - 4);  // pushed, then taken
        }
        // A taken far call leaves its 4 bytes on the stack because no callee popped them, so SP is
        // put back before the near call.
        c.SP = GH_STACK_TOP;
        g_ran = nullptr;
        rt_call_near(&c, table_near, 0x0040, 0x0010, 0x0001);
        EXPECT_EQ(g_hook_kind, 0x00050);
        EXPECT_EQ(g_ran != nullptr, result == 0);
        EXPECT_EQ(g_log_calls, result == 0 ? 1 : 0);  // near calls are not logged
    }
}

// ---- the recent-call ring ---------------------------------------------------------------

TEST(RecentRing, FoldsIdenticalConsecutiveCalls) {
    CpuContext c;
    gh_reset(&c);
    far_register(0x0040, 0x0010, table_far, "f_tst_0040_0010");
    far_register(0x0050, 0x0020, table_far, "f_tst_0050_0020");
    // A call folds into the newest record only if callee, caller segment and return offset all
    // match. Each later call that changes one of these starts a new record.
    for (int i = 0; i < 5; ++i) rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0810, 0x0100);
    rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0810, 0x0102);  // other return offset
    rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0811, 0x0102);  // other caller segment
    rt_call_far(&c, nullptr, 0x0050, 0x0020, 0x0811, 0x0102);  // other callee
    rt_call_far(&c, nullptr, 0x0050, 0x0020, 0x0811, 0x0102);
    testing::internal::CaptureStderr();
    recent_dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: recent far calls (oldest first):\n"
              "do2:   0040:0010 f_tst_0040_0010              from 0010:0100  (x5)\n"
              "do2:   0040:0010 f_tst_0040_0010              from 0010:0102\n"
              "do2:   0040:0010 f_tst_0040_0010              from 0011:0102\n"
              "do2:   0050:0020 f_tst_0050_0020              from 0011:0102  (x2)\n");
    // Nine calls make four records (5, 1, 1 and 2 calls): folding raises the newest record's
    // repeats and leaves the count alone.
    EXPECT_EQ(g_recent_count, 4u);
}

// The ring keeps a return segment of 0 as it is, while the shadow frame subtracts the load segment
// regardless: 0000 - 0800 wraps to F800.
TEST(RecentRing, ZeroReturnSegmentDiffersFromTheShadowFrame) {
    CpuContext c;
    gh_reset(&c);
    // Static, so the lambda can use it without a capture; a lambda that captures would not convert
    // to the plain function pointer far_register takes.
    static ShadowFrame seen;
    far_register(0x0040, 0x0010, [](CpuContext *cc) {
        // Copied while the callee runs, when its own frame is the innermost one.
        seen = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
        cc->SP += 4;
    }, "t");
    rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0000, 0x0100);
    EXPECT_EQ(g_recent[0].caller_seg, 0x0000);
    EXPECT_EQ(seen.caller_seg, 0xF800);
    EXPECT_EQ(seen.caller_off, 0x0100);
}

TEST(RecentRing, KeepsTheNewest48OldestFirst) {
    CpuContext c;
    gh_reset(&c);
    far_register(0x0040, 0x0010, table_far, "t");
    // The return offset differs each time, so nothing folds and 50 calls give 50 records for 48
    // slots.
    for (uint16_t i = 0; i < 50; ++i) rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0810, i);
    testing::internal::CaptureStderr();
    recent_dump();
    std::string out = testing::internal::GetCapturedStderr();
    std::string want = "do2: recent far calls (oldest first):\n";
    char line[96];
    // Records 0 and 1 were overwritten by 48 and 49, so the dump starts at offset 0002.
    for (int i = 2; i < 50; ++i) {
        std::snprintf(line, sizeof line, "do2:   0040:0010 %-28s from 0010:%04X\n", "t", i);
        want += line;
    }
    EXPECT_EQ(out, want);
}

// The ring's index follows the count wherever the count stands, also when it
// was set from outside or wraps past FFFFFFFFh (record n at n mod 48; a count
// of 0 has no newest record to fold into).
TEST(RecentRing, RecordNLandsAtNMod48) {
    // Chosen around the edges: an empty ring, the step from slot 47 to 0 (46, 47, 48, 95), a count
    // far past one lap, and the two values from which the 32-bit count wraps during the calls.
    const uint32_t starts[] = {0, 1, 46, 47, 48, 95, 1000, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t start : starts) {
        CpuContext c;
        gh_reset(&c);
        far_register(0x0040, 0x0010, table_far, "t");
        far_register(0x0050, 0x0020, table_far, "u");
        std::memset(g_recent, 0, sizeof g_recent);  // no record of an earlier case to fold into
        g_recent_count = start;
        rt_call_far(&c, nullptr, 0x0040, 0x0010, 0x0810, 0x0100);
        rt_call_far(&c, nullptr, 0x0050, 0x0020, 0x0810, 0x0102);
        rt_call_far(&c, nullptr, 0x0050, 0x0020, 0x0810, 0x0102);  // folds, unless the count just wrapped
        // For start 47 the slots are 47 and 0; for 1000 they are 40 and 41. When start is
        // FFFFFFFFh, first is 15 and start + 1 wraps to 0, so second is 0.
        const uint32_t first = start % RT_RECENT_SLOTS, second = (uint32_t)(start + 1) % RT_RECENT_SLOTS;
        EXPECT_EQ(g_recent[first].segment, 0x0040) << start;
        EXPECT_EQ(g_recent[first].caller_off, 0x0100) << start;
        EXPECT_EQ(g_recent[second].segment, 0x0050) << start;
        // True for FFFFFFFEh alone: the first two calls fill slots 14 and 15 and bring the count
        // to 0, so the third, though identical to the second, opens slot 0.
        if (start + 2 == 0) {
            // The second call made the count 0: the third finds no newest record.
            EXPECT_EQ(g_recent_count, 1u) << start;
            EXPECT_EQ(g_recent[second].repeats, 0u) << start;
            EXPECT_EQ(g_recent[0].repeats, 0u) << start;
        } else {
            // Three calls advance the count by two, as the third folded. From FFFFFFFFh that gives
            // 1.
            EXPECT_EQ(g_recent_count, start + 2) << start;
            EXPECT_EQ(g_recent[second].repeats, 1u) << start;
        }
    }
}

// ---- the shadow stack -------------------------------------------------------------------

TEST(ShadowStack, PrintsTheNewest256OldestFirst) {
    rt_shadow_reset();
    for (int i = 0; i < 300; ++i) rt_shadow_push(0x0001, (uint16_t)i, 0x0002, (uint16_t)(i + 1));
    // The count is the real depth and runs on past the 256 frames the stack can hold.
    EXPECT_EQ(g_shadow_count, 300);
    testing::internal::CaptureStderr();
    rt_shadow_print();
    std::string out = testing::internal::GetCapturedStderr();
    std::string want = "do2: far call stack (innermost last):\n";
    char line[64];
    // 300 - 256 = 44 is the oldest frame still held; the 44 before it were overwritten.
    for (int i = 44; i < 300; ++i) {
        std::snprintf(line, sizeof line, "do2:   0001:%04X  called from 0002:%04X\n", i, i + 1);
        want += line;
    }
    EXPECT_EQ(out, want);
    rt_shadow_pop();
    EXPECT_EQ(g_shadow_count, 299);
    rt_shadow_reset();
    // Popping an empty shadow stack must leave the count at 0, since a negative count would break
    // the slot index.
    rt_shadow_pop();
    EXPECT_EQ(g_shadow_count, 0);
}

// ---- interrupt nesting --------------------------------------------------------------------

int g_levels_left, g_deepest;
// Calls itself through rt_isr_call until g_levels_left is used up. The outermost call comes on top
// of that number, so 15 gives 16 levels.
void nest(CpuContext *c) {
    if (rt_isr_depth() > g_deepest) g_deepest = rt_isr_depth();
    if (g_levels_left-- > 0) rt_isr_call(c, nest);
}

TEST(IsrNesting, SixteenLevelsRun) {
    CpuContext c;
    gh_reset(&c);
    g_levels_left = 15;
    g_deepest = 0;
    rt_isr_call(&c, nest);
    EXPECT_EQ(g_deepest, 16);
    EXPECT_EQ(rt_isr_depth(), 0);
}

TEST(IsrNestingDeathTest, SeventeenthLevelAborts) {
    CpuContext c;
    gh_reset(&c);
    // One more than the test above, which asks for a 17th level.
    g_levels_left = 16;
    g_deepest = 0;
    GH_EXPECT_ABORT(rt_isr_call(&c, nest), "do2: interrupt nesting too deep\n");
}

TEST(IsrNesting, UnwindAtDepthZeroDoesNothing) {
    CpuContext c;
    gh_reset(&c);
    // With no handler active there is nothing to jump back to, so the unwind returns here like an
    // ordinary call.
    rt_isr_unwind(&c);
    EXPECT_EQ(rt_isr_depth(), 0);
    rt_isr_reset();
    EXPECT_EQ(rt_isr_depth(), 0);
}

// A handler far-calls an inner routine, which abandons the handler the way
// _chain_intr does. Nothing after the unwind runs.
bool g_after_unwind;
// Depth and shadow count are noted before the unwind, which restores both. The line after it sets
// the flag only if rt_isr_unwind returns, which it must not do inside a handler.
void inner_unwinds(CpuContext *c) {
    g_seen_depth = rt_isr_depth();
    g_seen_shadow = g_shadow_count;
    rt_isr_unwind(c);
    g_after_unwind = true;
}
// Passes inner_unwinds directly, as nothing is registered at 0060:0000. The second place that sets
// the flag catches an unwind that leaves the inner routine but still resumes the handler.
void handler(CpuContext *c) {
    rt_call_far(c, inner_unwinds, 0x0060, 0x0000, c->CS, 0x0010);
    g_after_unwind = true;
}

struct UnwindCase {
    const char *what;
    bool via_far_call;  // far call to a flagged entry, else rt_isr_call directly
};

TEST(IsrNesting, UnwoundHandlerLeavesCsShadowAndDepthAsBefore) {
    const UnwindCase cases[] = {{"far call to a flagged entry", true}, {"interrupt delivery", false}};
    for (const UnwindCase &uc : cases) {
        CpuContext c;
        gh_reset(&c);
        far_register_flags(0x0050, 0x0000, handler, "handler", FAR_FLAG_ISR);
        // With one frame present beforehand, the test can tell restoring the earlier count (1)
        // from simply clearing the stack (0).
        rt_shadow_push(0x0001, 0x0002, 0x0003, 0x0004);  // a frame already there
        uint16_t cs = c.CS;
        g_after_unwind = false;
        if (uc.via_far_call)
            rt_call_far(&c, nullptr, 0x0050, 0x0000, cs, 0x0200);
        else
            rt_isr_call(&c, handler);
        EXPECT_FALSE(g_after_unwind) << uc.what;
        EXPECT_EQ(g_seen_depth, 1) << uc.what;
        // The earlier frame and the far call to inner_unwinds make 2; reaching the handler by a
        // far call adds its own frame, which makes 3.
        EXPECT_EQ(g_seen_shadow, uc.via_far_call ? 3 : 2) << uc.what;
        EXPECT_EQ(rt_isr_depth(), 0) << uc.what;
        EXPECT_EQ(g_shadow_count, 1) << uc.what;
        // rt_isr_call leaves CS to its caller (delivery restores it itself);
        // a far call restores it.
        if (uc.via_far_call) {
            EXPECT_EQ(c.CS, cs) << uc.what;
        }
    }
}

// The flag belongs to the entry, not to the function: even when the entry has none and the
// caller's direct function runs instead, it runs at interrupt depth 1.
TEST(IsrNesting, FlaggedEntryRunsAsHandlerEvenWithTheCallersFunction) {
    const bool with_fn[] = {true, false};
    for (bool has_fn : with_fn) {
        CpuContext c;
        gh_reset(&c);
        far_register_flags(0x0040, 0x0010, has_fn ? table_far : nullptr, "isr", FAR_FLAG_ISR);
        g_ran = nullptr;
        rt_call_far(&c, direct_far, 0x0040, 0x0010, 0x0810, 0x0001);
        EXPECT_STREQ(g_ran, has_fn ? "table" : "direct");
        EXPECT_EQ(g_seen_depth, 1);
        EXPECT_EQ(rt_isr_depth(), 0);
    }
}

// ---- missing functions ---------------------------------------------------------------------

TEST(MissingDeathTest, NearCallNamesTheCallersSegment) {
    CpuContext c;
    gh_reset(&c);
    // A near call stays in its segment, so the report takes the target's 0030 as the caller's
    // segment too. Both lists are empty because near calls enter neither the ring nor the shadow
    // stack.
    GH_EXPECT_FAULT(gh_near_call(&c, 0x0030, 0x0044),
                    "do2: call to 0030:0044: no recompiled or native function (from 0030:0123, ds=1000)\n"
                    "do2: recent far calls (oldest first):\n"
                    "do2: far call stack (innermost last):\n");
}

TEST(MissingDeathTest, FarCallIsTheLastRecentRecord) {
    CpuContext c;
    gh_reset(&c);
    far_register(0x0040, 0x0010, [](CpuContext *cc) {
        rt_call_far(cc, nullptr, 0x0077, 0x0005, cc->CS, 0x0031);
    }, "f_tst_0040_0010");
    // The failing call is already in the ring, with ? for its name, but not on the shadow stack:
    // the record is made before the function is looked for, the frame only once there is one to
    // run.
    GH_EXPECT_FAULT(gh_far_call(&c, 0x0040, 0x0010),
                    "do2: call to 0077:0005: no recompiled or native function (from 0040:0031, ds=1000)\n"
                    "do2: recent far calls (oldest first):\n"
                    "do2:   0040:0010 f_tst_0040_0010              from 0010:0123\n"
                    "do2:   0077:0005 ?                            from 0040:0031\n"
                    "do2: far call stack (innermost last):\n"
                    "do2:   0040:0010  called from 0010:0123\n");
}

TEST(Missing, TrapReceivesCodeSix) {
    CpuContext c;
    gh_reset(&c);
    testing::internal::CaptureStderr();
    // gh_trap hands back the fault's code, so the test goes on in the same process instead of
    // ending with the fault.
    int code = gh_trap([&] { gh_near_call(&c, 0x0030, 0x0044); });
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 6);
    // rfind with position 0 can match only at the start, so this asks that the output begins with
    // the report.
    EXPECT_EQ(out.rfind("do2: call to 0030:0044: no recompiled or native function", 0), 0u);
}

TEST(Missing, LenientModeSkipsTheCall) {
    const bool far_cases[] = {false, true};
    for (bool far : far_cases) {
        CpuContext c;
        gh_reset(&c);
        rt_lenient_mode = 1;
        testing::internal::CaptureStderr();
        if (far)
            gh_far_call(&c, 0x0040, 0x0010);
        else
            gh_near_call(&c, 0x0040, 0x0010);
        testing::internal::GetCapturedStderr();
        // The skipped call must also take back its return address, 2 bytes for near and 4 for far,
        // since no callee is there to pop it.
        EXPECT_EQ(c.SP, GH_STACK_TOP) << far;
        EXPECT_EQ(g_shadow_count, 0) << far;
    }
}

// ---- faults -----------------------------------------------------------------------------------

TEST(Fault, TrapReceivesTheCode) {
    for (int code : {2, 3, 4}) {
        CpuContext c;
        gh_reset(&c);
        EXPECT_EQ(gh_trap([&] { rt_fault(&c, code, 0x12345, "x"); }), code);
    }
}

TEST(FaultDeathTest, ReportShowsRecentCallsAndTheStack) {
    CpuContext c;
    gh_reset(&c);
    // The fault is raised inside a far callee, so the report is written while that callee's frame
    // is still on the shadow stack.
    far_register(0x0040, 0x0010, [](CpuContext *cc) { rt_fault(cc, 4, 0x00412, "computed jmp"); },
                 "f_tst_0040_0010");
    GH_EXPECT_FAULT(gh_far_call(&c, 0x0040, 0x0010),
                    "do2: recomp fault 4 (computed jmp) at image 00412\n"
                    "do2: recent far calls (oldest first):\n"
                    "do2:   0040:0010 f_tst_0040_0010              from 0010:0123\n"
                    "do2: far call stack (innermost last):\n"
                    "do2:   0040:0010  called from 0010:0123\n");
}

// Every fault (a zero size that a damaged file brings to a DIV, code or a
// jump target without a translation, a call to an address without a
// function) keeps its report, then ends the run with status 1 instead of a
// signal; what the program was writing is dropped, so its files stay as
// they were. With `closing_end`, the run's end closes the guest's files
// afterwards, as the port's exit point does: that close finds them dropped
// already and neither closes a file twice nor puts one in place.
TEST(FaultDeathTest, EveryFaultEndsWithStatusOneAndKeepsTheFiles) {
    struct Case {
        const char *what;
        // Registered at 0040:0010, so all the cases fail inside the same far call and share the
        // rest of the report.
        FarFn fault;
        const char *report;  // its first line
        bool missing;        // the failing call is the last recent record
    } const cases[] = {
        {"divide", [](CpuContext *cc) { rt_fault(cc, RT_FAULT_DIVIDE, 0x00412, "div16"); },
         "do2: recomp fault 2 (div16) at image 00412\n", false},
        {"untranslated", [](CpuContext *cc) { rt_fault(cc, RT_FAULT_UNTRANSLATED, 0x00412, "untranslated"); },
         "do2: recomp fault 3 (untranslated) at image 00412\n", false},
        {"switch", [](CpuContext *cc) { rt_fault(cc, RT_FAULT_JUMP, 0x00412, "switch"); },
         "do2: recomp fault 4 (switch) at image 00412\n", false},
        {"computed jump", [](CpuContext *cc) { rt_fault(cc, RT_FAULT_JUMP, 0x00412, "computed jmp"); },
         "do2: recomp fault 4 (computed jmp) at image 00412\n", false},
        {"missing function", [](CpuContext *cc) { rt_call_far(cc, nullptr, 0x0077, 0x0005, cc->CS, 0x0031); },
         "do2: call to 0077:0005: no recompiled or native function (from 0040:0031, ds=1000)\n", true},
    };
    for (const Case &k : cases)
        for (bool closing_end : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (closing_end ? ", the end closes the files" : ""));
            // The child of the death test runs in the test's folder, as this does.
            CpuContext c;
            gh_reset(&c);
            far_register(0x0040, 0x0010, k.fault, "f_tst_0040_0010");
            // Clears what an earlier case may have left; otherwise the checks on made.dat and
            // fault.ref could pass or fail because of old files.
            std::remove("fault.ref");
            std::remove("made.dat");
            // Runs in the death test's child process. The parent sees nothing of it but the exit
            // status, the error output and the files in the folder.
            auto write_then_fault = [&] {
                write_file("fault.ref", "old");
                // Status 3 keeps a failed setup apart from the status 1 expected of a fault, and
                // _Exit leaves without running exit handlers.
                if (dos_init(".") != 0) std::_Exit(3);
                // One stream and one DOS handle open for writing: an old
                // file written over and a new one.
                FILE *f = dos_create_file("fault.ref", "wb");
                const int h = dos_open("made.dat", 2, 1);
                // The flush pushes the new text out of the stream's buffer, so the old file's
                // survival does not merely come from data that was never written.
                if (f == nullptr || h < 0 || std::fputs("new and longer", f) < 0 || std::fflush(f) != 0 ||
                    std::fputs("made", dos_handle_file(h)) < 0)
                    std::_Exit(3);
                if (closing_end)
                    dos_exit_hook = [](int code) {
                        dos_close_handles();
                        std::exit(code);
                    };
                // Must not return: the fault ends the child in here, and a lambda that came back
                // would fail EXPECT_EXIT.
                gh_far_call(&c, 0x0040, 0x0010);
            };
            std::string far_records = "do2:   0040:0010 f_tst_0040_0010              from 0010:0123\n";
            if (k.missing) far_records += "do2:   0077:0005 ?                            from 0040:0031\n";
            EXPECT_EXIT(write_then_fault(), ::testing::ExitedWithCode(1),
                        gh_exact(std::string(k.report) + "do2: recent far calls (oldest first):\n" + far_records +
                                 "do2: far call stack (innermost last):\n"
                                 "do2:   0040:0010  called from 0010:0123\n"));
            // Checked in the parent once the child is gone: the old content is still there
            // although longer text was written and flushed to the stream opened under that name.
            EXPECT_EQ(read_file("fault.ref"), "old");
            // Nothing may be left beside the file either, so the dropped output is removed as well
            // as kept out of place.
            EXPECT_TRUE(side_files("fault.ref").empty());
            EXPECT_FALSE(path_exists("made.dat"));
            EXPECT_TRUE(side_files("made.dat").empty());
        }
}

}  // namespace
