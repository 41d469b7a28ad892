// The game patches: registration per program, the shield refill and its hook,
// the frame wait, the trig tables, and the bonus stage's mode set and
// software-interrupt routine.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/cheat.h"
#include "launcher/patches.h"
#include "machine/poll.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "support/guest_harness.h"
#include "tests/translated/tick/tick_rows.h"

namespace {

// The virtual clock starts here in fresh(), so the frame-wait test reads its elapsed time as
// platform_now_us() - T0.
constexpr uint64_t T0 = 5000000;
constexpr double PI = 3.14159265358979323846;

// The hook sites are globals that outlive a test, and FrameSync even points one at a row on its
// own stack, so a test that runs hooks must call this before it sets its own site. It also puts
// the clock back to T0 and turns the shield switch off, because ShieldBoom leaves it on in one
// case.
void fresh(CpuContext *c) {
    gh_reset(c);
    g_platform.opts = PlatformOptions{};
    g_platform.opts.headless = 1;
    platform_test_set_clock(T0);
    g_shield_site = nullptr;
    g_frame_sync_site = nullptr;
    g_shield_dgroup = 0;
    cheat_set_infinite_shield(0);
}

// ---- Registration -----------------------------------------------------------------

struct Registered {
    // Both are relative to the load segment: the key is built from seg * 16 + off without
    // rt_seg(). For st2's shield_boom, 030F:04FE gives 30F0h + 04FEh = 35EEh.
    uint16_t seg, off;
    const char *name;
};

// hooks must be the complete list, since the test also compares the number of entries. The two
// flags are independent of it: st1 has a shield site but no shield_boom hook, and st5 has a shield
// site but no frame site.
struct RegisterCase {
    const char *program;
    std::vector<Registered> hooks;
    bool shield_site;
    bool frame_site;
};

// The case by its name in test listings.
void PrintTo(const RegisterCase &k, std::ostream *os) {
    *os << k.program;
}

class RegisterPatches : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(RegisterPatches, RegistersTheProgramsHooksAndRunState) {
    const RegisterCase &k = GetParam();
    CpuContext c;
    fresh(&c);
    cheat_shield_fn = nullptr;
    cheat_do2 = 0;
    // Leftovers from another program: registration has to clear a site that the new program lacks,
    // not just fill in those it has. Without these two lines the null expected for tit or vis2
    // would hold even if do2_register_patches() left the sites alone.
    g_shield_site = &g_shield_vars[3];
    g_frame_sync_site = &g_frame_sync[3];
    do2_register_patches(k.program);

    // Counting the used slots catches a hook too many; the loop below would find just a missing or
    // misnamed one.
    int used = 0;
    for (const FarEntry &e : g_far)
        if (e.key != FAR_EMPTY) ++used;
    EXPECT_EQ(used, (int)k.hooks.size());
    for (const Registered &r : k.hooks) {
        const FarEntry *e = far_find_key((uint32_t)r.seg * 16u + r.off);
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->flags, 0u);
    }
    // These hold for programs without a site too, such as tit and the empty name. The refill is
    // installed regardless and has to do nothing while g_shield_site is null.
    EXPECT_EQ(cheat_shield_fn, do2_infinite_shield);
    EXPECT_EQ(cheat_do2, 1);
    ASSERT_EQ(g_shield_site != nullptr, k.shield_site);
    if (g_shield_site) {
        EXPECT_STREQ(g_shield_site->program, k.program);
        // The data segment is taken from the module table by program name, and the refill later
        // reads the site's segment word from it, so site and segment have to belong to the same
        // program.
        EXPECT_EQ(g_shield_dgroup, do2_module_find(k.program)->dgroup);
    }
    ASSERT_EQ(g_frame_sync_site != nullptr, k.frame_site);
    if (g_frame_sync_site) {
        EXPECT_STREQ(g_frame_sync_site->program, k.program);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RegisterPatches,
    ::testing::Values(
        RegisterCase{"st1", {{0x0891, 0x0008, "st1_trig_tables"}}, true, false},
        RegisterCase{"st2", {{0x030F, 0x04FE, "shield_boom"}, {0x030F, 0x00E2, "frame_sync_wait"}}, true, true},
        RegisterCase{"st22", {{0x02F6, 0x0539, "shield_boom"}, {0x02F6, 0x00EA, "frame_sync_wait"}}, true, true},
        RegisterCase{"st3", {{0x0835, 0x0668, "shield_boom"}, {0x0835, 0x00E8, "frame_sync_wait"}}, true, true},
        RegisterCase{"st32", {{0x031C, 0x067E, "shield_boom"}, {0x031C, 0x00E8, "frame_sync_wait"}}, true, true},
        RegisterCase{"st4", {{0x02B1, 0x065E, "shield_boom"}, {0x02B1, 0x00E8, "frame_sync_wait"}}, true, true},
        RegisterCase{"st42", {{0x02C1, 0x0654, "shield_boom"}, {0x02C1, 0x00F0, "frame_sync_wait"}}, true, true},
        RegisterCase{"st5", {{0x02D7, 0x0428, "shield_boom"}}, true, false},
        RegisterCase{"st6", {{0x02E4, 0x053C, "shield_boom"}}, true, false},
        RegisterCase{"st62", {{0x02BB, 0x0537, "shield_boom"}}, true, false},
        RegisterCase{"st63", {{0x02F9, 0x0560, "shield_boom"}}, true, false},
        RegisterCase{"jex2b",
                     {{0x014F, 0x00A6, "jex2b_trig_tables"},
                      {0x129B, 0x2EDD, "jex2b_setvideomode"},
                      {0x061A, 0x00E4, "jex2b_jsys"}},
                     false, false},
        RegisterCase{"tit", {}, false, false},
        RegisterCase{"vis2", {}, false, false},
        // The runner hands over the lower-case module name; nothing else matches.
        RegisterCase{"ST2", {}, false, false},
        RegisterCase{"", {}, false, false}),
    [](const ::testing::TestParamInfo<RegisterCase> &i) {
        // googletest does not accept an empty parameter name, so the case with the empty program
        // gets a word instead.
        return i.param.program[0] ? std::string(i.param.program) : std::string("empty");
    });

// The first registration at an address wins, so the patches have to be registered before the
// program's own functions. In the opposite order the translated routines would be found and the
// hooks would not run.
TEST(RegisterPatchesOrder, HooksWinOverTheTranslatedFunctionsRegisteredAfterThem) {
    CpuContext c;
    fresh(&c);
    do2_register_patches("st2");
    gh_fake(0x030F, 0x04FE, "translated", GH_RET_FAR);
    gh_fake(0x030F, 0x00E2, "translated", GH_RET_FAR);
    // far_lookup() takes the loaded segment, hence rt_seg(); far_find_key() in the other tests
    // takes the relative linear key.
    EXPECT_EQ(far_lookup(rt_seg(0x030F), 0x04FE), shield_boom);
    EXPECT_EQ(far_lookup(rt_seg(0x030F), 0x00E2), frame_sync_wait);
}

// Each row's function is the one the program's own registration binds at the
// row's address, so the hooks run exactly the routine they stand in front of.
TEST(PatchRows, RoutinesAreTheProgramsFunctionsAtTheRowsAddresses) {
    struct Site {
        const char *program;
        uint16_t seg, off;
        FarFn routine;
    };
    std::vector<Site> sites;
    // A row may lack a routine, as st1's does: its shield is refilled but no function is hooked,
    // so there is no address to compare.
    for (const ShieldSite &s : g_shield_vars)
        if (s.routine) sites.push_back({s.program, s.routine_seg, s.routine_off, s.routine});
    for (const FrameSyncSite &s : g_frame_sync) sites.push_back({s.program, s.routine_seg, s.routine_off, s.routine});
    // Ten shield rows with a routine plus six frame rows. The count keeps the loop below from
    // passing on an empty or shortened list.
    EXPECT_EQ(sites.size(), 16u);
    for (const Site &s : sites) {
        // The table is emptied for each site. As the first registration at an address wins,
        // functions left from another program could otherwise answer for this one.
        CpuContext c;
        gh_reset(&c);
        gh_register(s.program);
        const FarEntry *e = far_find_key((uint32_t)s.seg * 16u + s.off);
        ASSERT_NE(e, nullptr) << s.program;
        EXPECT_EQ(e->fn, s.routine) << e->name;
        char name[32];
        // The name carries program and address, for example f_st2_030F_04FE, so it confirms that
        // the entry belongs to this program and was not merely bound to the same pointer.
        std::snprintf(name, sizeof name, "f_%s_%04X_%04X", s.program, s.seg, s.off);
        EXPECT_STREQ(e->name, name);
    }
    EXPECT_EQ(g_shield_vars[0].routine, nullptr) << "the first stage has no hooked routine";
}

// The frame flag the wait sets is the g_tick_flag that the stage's own tick
// handler clears on every tick (TickVars + 0Ah of the four-counter build).
TEST(PatchRows, FrameFlagIsTheStagesPerTickFlag) {
    for (const FrameSyncSite &s : g_frame_sync) {
        const TickHandlerRow *h = tick_row(kTickHandlerRows, s.program);
        ASSERT_NE(h, nullptr) << s.program;
        // The offset 0Ah checked next belongs to this layout of the tick variables, so the build
        // is checked first.
        EXPECT_EQ(h->build, TICK_FOUR_COUNTER) << s.program;
        EXPECT_EQ(s.flag_offset, h->tick_vars + 0x0A) << s.program;
    }
}

// ---- The shield refill -----------------------------------------------------------

constexpr uint8_t NEIGHBOUR = 0x5A;

// Each case sets up one shield word and its surroundings, runs the refill once and compares the
// word, the bytes beside it and the number of guest writes.
struct RefillCase {
    const char *name;
    int row;             // g_shield_vars row, or -1 for no site
    uint16_t far_word;   // what the DGROUP word holds (relative paragraph, 0 = not set up)
    uint16_t before;     // shield word before
    uint16_t after;      // shield word after (byte rows: the low byte)
    uint32_t writes;     // guest writes counted
};

// The case by its name in test listings.
void PrintTo(const RefillCase &k, std::ostream *os) {
    *os << k.name;
}

class ShieldRefill : public ::testing::TestWithParam<RefillCase> {};

TEST_P(ShieldRefill, WritesTheFullValueOnlyWhereNeeded) {
    const RefillCase &k = GetParam();
    CpuContext c;
    fresh(&c);
    // Without a site there is no row to take addresses from, so row 1 lends its own. The memory is
    // then set up as for st2, and the unchanged word shows that the null site alone stopped the
    // refill.
    const ShieldSite *s = k.row >= 0 ? &g_shield_vars[k.row] : &g_shield_vars[1];
    g_shield_site = k.row >= 0 ? s : nullptr;
    g_shield_dgroup = GH_DGROUP;
    // Zero has to stay a plain zero. rt_seg(0) would give the load segment, which is not the "not
    // set up" mark that the refill looks for.
    const uint16_t far_seg = k.far_word ? rt_seg(k.far_word) : 0;
    const uint16_t data_seg = rt_seg(GH_FAR_SEG);
    mem_wr16(rt_seg(GH_DGROUP), s->segment_word, far_seg);
    // Guard bytes on both sides of the word show a write that is too wide or off by one.
    mem_wr8(data_seg, (uint16_t)(s->shield_offset - 1), NEIGHBOUR);
    mem_wr16(data_seg, s->shield_offset, k.before);
    mem_wr8(data_seg, (uint16_t)(s->shield_offset + 2), NEIGHBOUR);
    // Taken after the setup, whose own writes count as well. From here a word store adds 2, a byte
    // store 1, and a shield that is already full must add 0.
    const uint32_t w0 = g_mem_writes;

    do2_infinite_shield();

    EXPECT_EQ(g_mem_writes - w0, k.writes);
    EXPECT_EQ(mem_rd16(data_seg, s->shield_offset), k.after);
    EXPECT_EQ(mem_rd8(data_seg, (uint16_t)(s->shield_offset - 1)), NEIGHBOUR);
    EXPECT_EQ(mem_rd8(data_seg, (uint16_t)(s->shield_offset + 2)), NEIGHBOUR);
}

// st2_high_byte_set holds 0104h, whose low byte is already 4: a comparison of the low byte alone
// would leave it unrepaired. The st1 rows show the reverse, where 7706h counts as full because
// just the low byte belongs to the shield.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShieldRefill,
    ::testing::Values(
        // st1 keeps a byte: 6 into it, its neighbour above (the high byte of the word) stays.
        RefillCase{"st1_byte", 0, GH_FAR_SEG, 0x7700, 0x7706, 1},
        RefillCase{"st1_full_already", 0, GH_FAR_SEG, 0x7706, 0x7706, 0},
        RefillCase{"st2_word", 1, GH_FAR_SEG, 0x0000, 0x0004, 2},
        RefillCase{"st2_high_byte_set", 1, GH_FAR_SEG, 0x0104, 0x0004, 2},
        RefillCase{"st2_full_already", 1, GH_FAR_SEG, 0x0004, 0x0004, 0},
        RefillCase{"st5_word", 7, GH_FAR_SEG, 0x0001, 0x0004, 2},
        RefillCase{"st63_word", 10, GH_FAR_SEG, 0xFFFF, 0x0004, 2},
        RefillCase{"segment_word_zero", 1, 0, 0x0000, 0x0000, 0},
        RefillCase{"st1_segment_word_zero", 0, 0, 0x0000, 0x0000, 0},
        RefillCase{"no_site", -1, GH_FAR_SEG, 0x0000, 0x0000, 0}),
    [](const ::testing::TestParamInfo<RefillCase> &i) { return std::string(i.param.name); });

// ---- shield_boom ----------------------------------------------------------------------

// The stage's craft-destroyed routine as a native double: counts its runs
// and returns with a far return.
int g_routine_runs;
// The frame flag as the routine found it on entry, which shows that the hook had set it before
// passing control on and not afterwards.
uint8_t g_routine_flag_seen;
uint16_t g_routine_sp_seen;
// Shared by fake_routine and fake_poll. FrameSync sets it before the call; ShieldBoom does not,
// and does not look at the byte read there.
uint16_t g_flag_offset;

// SP is sampled before the return address is dropped. Adding 4 removes the offset and segment
// words as a far return does, and BEEFh in AX marks that this routine ran last.
void fake_routine(CpuContext *c) {
    ++g_routine_runs;
    g_routine_sp_seen = c->SP;
    g_routine_flag_seen = mem_rd8(c->DS, g_flag_offset);
    c->AX = 0xBEEF;
    c->SP = (uint16_t)(c->SP + 4);
}

constexpr uint16_t SITE_SEG = 0x0300;
constexpr uint16_t SITE_OFF = 0x0450;

const ShieldSite k_test_shield = {"test", 0x0C5E, 0x0D48, 4, SITE_SEG, SITE_OFF, fake_routine};

// With the switch off the hook hands over to the routine and the used-up shield stays 0; with it
// on the routine is skipped and the shield goes back to 4.
struct BoomCase {
    const char *name;
    int cheat;
    int runs;
    uint16_t shield_after;
};

// The case by its name in test listings.
void PrintTo(const BoomCase &k, std::ostream *os) {
    *os << k.name;
}

class ShieldBoom : public ::testing::TestWithParam<BoomCase> {};

TEST_P(ShieldBoom, SkipsTheDestructionOnlyWithTheSwitchOn) {
    const BoomCase &k = GetParam();
    CpuContext c;
    fresh(&c);
    g_routine_runs = 0;
    // The hook takes the address first, as in a real start. The fake registered after it would
    // raise g_gh_call_count if the lookup found it instead.
    far_register(SITE_SEG, SITE_OFF, shield_boom, "shield_boom");
    gh_fake(SITE_SEG, SITE_OFF, "translated", GH_RET_FAR);  // never reached: the hook was first
    g_shield_site = &k_test_shield;
    g_shield_dgroup = GH_DGROUP;
    mem_wr16(rt_seg(GH_DGROUP), k_test_shield.segment_word, rt_seg(GH_FAR_SEG));
    mem_wr16(rt_seg(GH_FAR_SEG), k_test_shield.shield_offset, 0);  // used up
    cheat_set_infinite_shield(k.cheat);

    gh_far_call(&c, SITE_SEG, SITE_OFF);

    EXPECT_EQ(g_routine_runs, k.runs);
    EXPECT_EQ(g_gh_call_count, 0);
    // SP has to come back in both cases: with the switch off the routine performs the far return,
    // with it on the hook has to do so itself.
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(c.AX, k.runs ? 0xBEEF : 0);
    if (k.runs) {
        // The far call pushed 4 bytes. Seeing exactly that depth means the hook added no return
        // address of its own, so the routine's far return leads straight back to the stage.
        EXPECT_EQ(g_routine_sp_seen, GH_STACK_TOP - 4) << "the routine sees the stage's call";
    }
    EXPECT_EQ(mem_rd16(rt_seg(GH_FAR_SEG), k_test_shield.shield_offset), k.shield_after);
}

INSTANTIATE_TEST_SUITE_P(Switch, ShieldBoom,
                         ::testing::Values(BoomCase{"off_runs_the_routine", 0, 1, 0},
                                           BoomCase{"on_refills_and_returns", 1, 0, 4}),
                         [](const ::testing::TestParamInfo<BoomCase> &i) { return std::string(i.param.name); });

// ---- frame_sync_wait -----------------------------------------------------------------

// The host poll of the test: advances the virtual clock and, after
// `clear_after` calls, clears the frame flag as the stage's tick handler does.
struct PollPlan {
    // Counted from 1 by fake_poll, so clear_after = 3 clears the flag during the third poll.
    int calls;
    int clear_after;  // 0: never
    uint64_t step_us;
    // Preset to FFFFFFFFh by the test, so that a 0 found later was really passed by the hook.
    uint32_t addr_seen;
};
PollPlan g_plan;

// The virtual clock moves just by this step during the wait. Without it a flag that nobody clears
// would keep the wait from reaching its time limit. Clearing the flag through mem_wr8() counts as
// one guest write, which the expected totals include.
void fake_poll(CpuContext *c, uint32_t image_addr) {
    ++g_plan.calls;
    g_plan.addr_seen = image_addr;
    platform_test_set_clock(platform_now_us() + g_plan.step_us);
    if (g_plan.clear_after && g_plan.calls == g_plan.clear_after) mem_wr8(c->DS, g_flag_offset, 0);
}

// Built from the relative segment, like the rows' expected_return, so it does not depend on where
// the program is loaded.
constexpr uint32_t CALLER_LINEAR = GH_CALLER_SEG * 16u + GH_CALLER_OFF;

// The hook waits when two conditions hold: the return address is the row's, and interrupts are on.
// If either fails, the routine runs at once and the flag keeps its value.
struct SyncCase {
    const char *name;
    uint16_t ret_seg;          // relative
    uint16_t ret_off;
    uint32_t expected_return;  // the row's
    uint8_t if_flag;
    uint8_t flag_before;
    int clear_after;
    uint64_t step_us;
    int polls;
    uint8_t flag_seen;         // by the routine
    uint64_t elapsed_us;
    // For example 2 after a tick (its clear, then the hook's 1), 1 when the flag was already clear
    // or the time ran out, and 0 at another call site.
    uint32_t writes;           // the tick's clear and the hook's 1
};

// The case by its name in test listings.
void PrintTo(const SyncCase &k, std::ostream *os) {
    *os << k.name;
}

class FrameSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(FrameSync, WaitsForTheTickOnlyAtTheMainLoopsCall) {
    const SyncCase &k = GetParam();
    CpuContext c;
    fresh(&c);
    g_flag_offset = 0x0082;
    // A local row is enough, since the hook runs within this test, but the pointer must not be
    // used after it; fresh() clears it for the next test.
    const FrameSyncSite row = {"test", SITE_SEG, SITE_OFF, k.expected_return, g_flag_offset, fake_routine};
    g_frame_sync_site = &row;
    g_routine_runs = 0;
    g_plan = PollPlan{0, k.clear_after, k.step_us, 0xFFFFFFFFu};
    rt_poll_fn = fake_poll;
    mem_wr8(c.DS, g_flag_offset, k.flag_before);
    c.IF = k.if_flag;
    // Segment first, then offset, as a far call pushes them, so the hook finds the offset on top
    // of the stack. The hook is entered directly here, and these words are its return address.
    gh_push(&c, rt_seg(k.ret_seg));
    gh_push(&c, k.ret_off);
    const uint32_t w0 = g_mem_writes;

    frame_sync_wait(&c);

    EXPECT_EQ(g_plan.calls, k.polls);
    if (k.polls) {
        EXPECT_EQ(g_plan.addr_seen, 0u);
    }
    EXPECT_EQ(g_routine_runs, 1);
    EXPECT_EQ(g_routine_flag_seen, k.flag_seen);
    // Same value as the routine saw: the hook does not touch the flag again after the routine
    // returns.
    EXPECT_EQ(mem_rd8(c.DS, g_flag_offset), k.flag_seen);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(c.AX, 0xBEEF);
    EXPECT_EQ(platform_now_us() - T0, k.elapsed_us);
    EXPECT_EQ(g_mem_writes - w0, k.writes);
}

constexpr uint16_t CS_ = GH_CALLER_SEG, CO_ = GH_CALLER_OFF;
constexpr uint32_t CL_ = CALLER_LINEAR;

// The bound is checked after whole polls, so the elapsed time may pass 200000 us. With 999 us
// steps, 200 polls give 199800, still too short, and poll 201 ends at 200799; with 64 us steps,
// 3125 polls hit 200000 exactly. FFFF:0010 adds up to FFFF0h + 10h = 100000h, more than 20 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSync,
    ::testing::Values(
        SyncCase{"flag_clear_runs_at_once", CS_, CO_, CL_, 1, 0, 0, 100, 0, 1, 0, 1},
        SyncCase{"tick_clears_after_three_polls", CS_, CO_, CL_, 1, 1, 3, 100, 3, 1, 300, 2},
        SyncCase{"other_return_address", CS_, CO_, CL_ + 1, 1, 1, 3, 100, 0, 1, 0, 0},
        SyncCase{"other_return_flag_clear_untouched", CS_, CO_, CL_ + 1, 1, 0, 0, 100, 0, 0, 0, 0},
        SyncCase{"interrupts_off", CS_, CO_, CL_, 0, 1, 3, 100, 0, 1, 0, 0},
        SyncCase{"interrupts_off_flag_clear_untouched", CS_, CO_, CL_, 0, 0, 0, 100, 0, 0, 0, 0},
        // The same linear address through another segment:offset pair.
        SyncCase{"same_linear_other_pair", CS_ + 1, CO_ - 16, CL_, 1, 1, 1, 100, 1, 1, 100, 2},
        // A return segment below the load segment wraps modulo 65536.
        SyncCase{"segment_below_load", 0xFFFF, 0x0010, 0xFFFF0u + 0x10u, 1, 0, 0, 100, 0, 1, 0, 1},
        // Nobody clears the flag: 200 ms, then the frame runs anyway.
        SyncCase{"bound_1000us_steps", CS_, CO_, CL_, 1, 1, 0, 1000, 200, 1, 200000, 1},
        SyncCase{"bound_999us_steps", CS_, CO_, CL_, 1, 1, 0, 999, 201, 1, 200799, 1},
        SyncCase{"bound_64us_steps", CS_, CO_, CL_, 1, 1, 0, 64, 3125, 1, 200000, 1}),
    [](const ::testing::TestParamInfo<SyncCase> &i) { return std::string(i.param.name); });

// ---- Trig tables -------------------------------------------------------------------------

void write_double(uint16_t seg, uint16_t off, double v) {
    // The bytes go in as the host holds them, so the host's doubles must have the layout the guest
    // reads: 8 bytes, low byte first.
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    mem_write_block(seg, off, b, 8);
}

// The cast to 16 bits makes the offset wrap inside the segment as the builder's does: with a table
// at FFFEh, entry 1 lies at 0002h.
int32_t entry(uint16_t seg, uint16_t table, int i) { return (int32_t)mem_rd32(seg, (uint16_t)(table + 4 * i)); }

struct TrigCase {
    const char *program;
    uint16_t seg, off;  // where the replacement is registered
    TrigRow row;
};

// The case by its name in test listings.
void PrintTo(const TrigCase &k, std::ostream *os) {
    *os << k.program;
}

class TrigTables : public ::testing::TestWithParam<TrigCase> {};

TEST_P(TrigTables, BuildBothTablesTruncatingTowardZero) {
    const TrigCase &k = GetParam();
    CpuContext c;
    fresh(&c);
    do2_register_patches(k.program);
    // 1000h paragraphs are 64 KB, so the two tables cannot overlap whatever their offsets are.
    const uint16_t ds = c.DS, sin_seg = rt_seg(GH_FAR_SEG), cos_seg = rt_seg(GH_FAR_SEG + 0x1000);
    // The angle of entry i is i * M / D, so pi and 180 turn the index from degrees into radians.
    write_double(ds, k.row.mul_offset, PI);
    write_double(ds, k.row.div_offset, 180.0);
    mem_wr16(ds, k.row.sin_seg_word, sin_seg);
    mem_wr16(ds, k.row.cos_seg_word, cos_seg);
    // 360 entries of 4 bytes end at 1440, so this marker is the first thing that an entry too many
    // would overwrite.
    mem_wr32(sin_seg, (uint16_t)(k.row.sin_table + 1440), 0xA5C3E1F7u);  // past entry 359
    const uint32_t w0 = g_mem_writes;

    gh_far_call(&c, k.seg, k.off);

    EXPECT_EQ(c.AX, 360);
    EXPECT_EQ(c.SP, GH_STACK_TOP);
    // 4 + 2880 = 2884 bytes. The exact count also rules out stray writes elsewhere and entries
    // stored twice.
    EXPECT_EQ(g_mem_writes - w0, 4u + 2u * 360u * 4u) << "the call's return address, then both tables";
    struct Expect {
        int i;
        int32_t s, c;
    };
    // The values are 100 times the sine and cosine, cut toward zero. The sine of 30 degrees comes
    // out just below 0.5 in a double, so the entry is 49, not 50. At 359 degrees -1.745 becomes
    // -1, where rounding down would give -2.
    static const Expect expect[] = {{0, 0, 100},   {30, 49, 86},    {45, 70, 70},  {90, 100, 0},
                                    {180, 0, -100}, {270, -100, 0}, {359, -1, 99}};
    for (const Expect &e : expect) {
        EXPECT_EQ(entry(sin_seg, k.row.sin_table, e.i), e.s) << "sin " << e.i;
        EXPECT_EQ(entry(cos_seg, k.row.cos_table, e.i), e.c) << "cos " << e.i;
    }
    for (int i = 0; i < 360; ++i) {
        EXPECT_LE(std::abs(entry(sin_seg, k.row.sin_table, i)), 100);
        EXPECT_LE(std::abs(entry(cos_seg, k.row.cos_table, i)), 100);
    }
    EXPECT_EQ(mem_rd32(sin_seg, (uint16_t)(k.row.sin_table + 1440)), 0xA5C3E1F7u) << "nothing past entry 359";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, TrigTables,
    ::testing::Values(TrigCase{"st1", 0x0891, 0x0008, {0x0E86, 0x0E8E, 0x0E96, 0x3104, 0x0E98, 0x36A6}},
                      TrigCase{"jex2b", 0x014F, 0x00A6, {0x11BE, 0x11C6, 0x11CE, 0x125A, 0x11D0, 0x17FC}}),
    [](const ::testing::TestParamInfo<TrigCase> &i) { return std::string(i.param.program); });

TEST(TrigTablesWrap, OffsetsWrapInsideTheTablesSegment) {
    CpuContext c;
    fresh(&c);
    // Both tables start at FFFEh, so entry 0 itself straddles the end of the segment: two bytes at
    // the top and two at 0000h.
    const TrigRow row = {0x0100, 0x0108, 0x0110, 0xFFFE, 0x0112, 0xFFFE};
    const uint16_t sin_seg = rt_seg(GH_FAR_SEG), cos_seg = rt_seg(GH_FAR_SEG + 0x2000);
    write_double(c.DS, row.mul_offset, 2.0 * PI);  // the same degrees as pi / 180
    write_double(c.DS, row.div_offset, 360.0);
    mem_wr16(c.DS, row.sin_seg_word, sin_seg);
    mem_wr16(c.DS, row.cos_seg_word, cos_seg);
    // Entry 0 of the cosine table is 100, whose upper two bytes are zero. The EEh filler makes
    // sure that the zeros read there later were written by the builder.
    mem_fill_block(cos_seg, 0x0000, 0xEE, 2);
    mem_wr8((uint16_t)(cos_seg + 0x1000), 0x0000, 0xEE);  // where an unwrapped byte 2 would land
    // A dummy return address for the builder to drop, as it is called directly here and ends with
    // a far return.
    gh_push(&c, 0);
    gh_push(&c, 0);

    trig_tables(&c, &row);

    EXPECT_EQ(c.SP, GH_STACK_TOP);
    EXPECT_EQ(c.AX, 360);
    // Entry 0 (cos 0° = 100) covers FFFE-FFFF and, wrapped, 0000-0001.
    EXPECT_EQ(mem_rd8(cos_seg, 0xFFFE), 100);
    EXPECT_EQ(mem_rd8(cos_seg, 0xFFFF), 0);
    EXPECT_EQ(mem_rd8(cos_seg, 0x0000), 0);
    EXPECT_EQ(mem_rd8(cos_seg, 0x0001), 0);
    EXPECT_EQ(mem_rd8((uint16_t)(cos_seg + 0x1000), 0x0000), 0xEE);
    EXPECT_EQ(entry(cos_seg, 0xFFFE, 1), 99);  // at 0002
    EXPECT_EQ(mem_rd32(cos_seg, 0x0002), 99u);
    EXPECT_EQ(mem_rd32(sin_seg, 0x0002), 1u);  // sin 1° = 0.01745
    // FFFEh + 1436 wraps to 059Ah, so the last entry is found there, and -1.745 is cut to -1.
    EXPECT_EQ((int32_t)mem_rd32(sin_seg, (uint16_t)(0xFFFE + 4 * 359)), -1);
}

// M and D come from the program's data, so a damaged image hands the builder
// any pair of doubles. An entry whose value is not finite stores the
// coprocessor's integer indefinite, 80000000h; the others stay as they are.
struct TrigJunk {
    const char *name;
    // Raw bits, because some cases are NaNs or infinities whose exact pattern, sign included, has
    // to reach guest memory.
    uint64_t m_bits, d_bits;
    int32_t sin0, cos0;  // entry 0
    // Stands for entries 1 to 359 alike: the cases are chosen so that they share one result, and
    // entry 0 differs at most because its index is zero.
    int32_t sin1, cos1;  // entry 1
};

// Converting such a value to int32_t with a plain cast is undefined in C++, so this result cannot
// be left to the host's conversion.
constexpr int32_t INDEFINITE = (int32_t)0x80000000u;

class TrigTablesJunk : public ::testing::TestWithParam<TrigJunk> {};

TEST_P(TrigTablesJunk, StoreTheIntegerIndefiniteForAValueThatIsNotFinite) {
    const TrigJunk &k = GetParam();
    for (const char *program : {"st1", "jex2b"}) {
        SCOPED_TRACE(program);
        CpuContext c;
        fresh(&c);
        do2_register_patches(program);
        const bool st1 = std::strcmp(program, "st1") == 0;
        // The parameter rows as the two programs hold them.
        const TrigRow row = st1 ? TrigRow{0x0E86, 0x0E8E, 0x0E96, 0x3104, 0x0E98, 0x36A6}
                                : TrigRow{0x11BE, 0x11C6, 0x11CE, 0x125A, 0x11D0, 0x17FC};
        const uint16_t sin_seg = rt_seg(GH_FAR_SEG), cos_seg = rt_seg(GH_FAR_SEG + 0x1000);
        // Low byte first, written as integers, so no host double is involved that might alter a
        // NaN on the way.
        for (int i = 0; i < 8; ++i) {
            mem_wr8(c.DS, (uint16_t)(row.mul_offset + i), (uint8_t)(k.m_bits >> (8 * i)));
            mem_wr8(c.DS, (uint16_t)(row.div_offset + i), (uint8_t)(k.d_bits >> (8 * i)));
        }
        mem_wr16(c.DS, row.sin_seg_word, sin_seg);
        mem_wr16(c.DS, row.cos_seg_word, cos_seg);

        gh_far_call(&c, st1 ? 0x0891 : 0x014F, st1 ? 0x0008 : 0x00A6);

        EXPECT_EQ(c.AX, 360);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        EXPECT_EQ(entry(sin_seg, row.sin_table, 0), k.sin0);
        EXPECT_EQ(entry(cos_seg, row.cos_table, 0), k.cos0);
        for (int i = 1; i < 360; ++i) {
            EXPECT_EQ(entry(sin_seg, row.sin_table, i), k.sin1) << "sin " << i;
            EXPECT_EQ(entry(cos_seg, row.cos_table, i), k.cos1) << "cos " << i;
        }
    }
}

// An infinite angle ends like a NaN, since the sine and cosine of infinity are NaN. With an
// infinite M, entry 0 is already infinity x 0 = NaN. In overflowing_angle, 1e300 / 1e-300 would be
// 1e600, past the largest double, while entry 0 stays finite and gives 0 and 100.
INSTANTIATE_TEST_SUITE_P(
    Values, TrigTablesJunk,
    ::testing::Values(
        // 0 x 0 / 0 and 1 x i / 0: NaN at entry 0, infinities after it.
        TrigJunk{"zero_over_zero", 0, 0, INDEFINITE, INDEFINITE, INDEFINITE, INDEFINITE},
        TrigJunk{"one_over_zero", 0x3FF0000000000000ull, 0, INDEFINITE, INDEFINITE, INDEFINITE, INDEFINITE},
        // The quiet NaN with the sign bit set (-nan) as M.
        TrigJunk{"negative_nan", 0xFFF8000000000000ull, 0x4000000000000000ull, INDEFINITE, INDEFINITE,
                 INDEFINITE, INDEFINITE},
        TrigJunk{"infinite_m", 0x7FF0000000000000ull, 0x3FF0000000000000ull, INDEFINITE, INDEFINITE,
                 INDEFINITE, INDEFINITE},
        // 1e300 x i / 1e-300: entry 0 is 0 / 1e-300 = 0, every later angle overflows.
        TrigJunk{"overflowing_angle", 0x7E37E43C8800759Cull, 0x01A56E1FC2F8F359ull, 0, 100, INDEFINITE,
                 INDEFINITE},
        // 0 / infinity: every angle is 0.
        TrigJunk{"zero_angle", 0, 0x7FF0000000000000ull, 0, 100, 0, 100}),
    [](const ::testing::TestParamInfo<TrigJunk> &i) { return std::string(i.param.name); });

// ---- _setvideomode ------------------------------------------------------------------------

struct ModeCase {
    // A mode that is refused returns 0 in AX, reports itself on stderr and leaves the VGA
    // registers as they were.
    uint16_t mode;
    uint16_t ax;
    bool sets_13h;
    const char *message;
};

// The case by its name in test listings.
void PrintTo(const ModeCase &k, std::ostream *os) {
    char name[16];
    std::snprintf(name, sizeof name, "mode_%04X", k.mode);
    *os << name;
}

class SetVideoMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SetVideoMode, SetsMode13hForItsTwoNames) {
    const ModeCase &k = GetParam();
    CpuContext c;
    fresh(&c);
    do2_register_patches("jex2b");
    // The expected mode 13h state is prepared on a copy, while g_vga itself goes to mode Y. The
    // call therefore starts from a state that differs from its target.
    VgaState mode13 = g_vga;
    vga_set_mode13(&mode13);
    vga_jex_set_mode_y(&g_vga);
    const VgaState mode_y = g_vga;
    // If the two states had equal sequencer registers, the comparisons at the end could not tell a
    // mode set from a call that did nothing.
    ASSERT_NE(std::memcmp(mode13.seq, mode_y.seq, sizeof mode_y.seq), 0);
    gh_push_args(&c, {k.mode});

    testing::internal::CaptureStderr();
    gh_far_call(&c, 0x129B, 0x2EDD);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.message);

    EXPECT_EQ(c.AX, k.ax);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    const VgaState &want = k.sets_13h ? mode13 : mode_y;
    EXPECT_EQ(std::memcmp(g_vga.seq, want.seq, sizeof want.seq), 0);
    EXPECT_EQ(g_vga.misc, want.misc);
}

// 0113h has 13h in its low byte and is still refused, so the whole word has to be compared.
INSTANTIATE_TEST_SUITE_P(Modes, SetVideoMode,
                         ::testing::Values(ModeCase{0xFFFF, 25, true, ""}, ModeCase{0x0013, 25, true, ""},
                                           ModeCase{0x0003, 0, false, "do2: jex2b: _setvideomode(0003h) unsupported\n"},
                                           ModeCase{0x0113, 0, false,
                                                    "do2: jex2b: _setvideomode(0113h) unsupported\n"}),
                         [](const ::testing::TestParamInfo<ModeCase> &i) { return ::testing::PrintToString(i.param); });

// ---- jex2b_jsys -------------------------------------------------------------------------------

constexpr uint16_t BAD_HANDLE = 0x7777;

// The DOS services answer a read from a handle that is not open with
// error 6 (invalid handle) in AX and the carry set.
struct JsysCase {
    const char *name;
    uint8_t number;
    uint16_t in_ax;
    uint16_t out_ax;       // AX word of the output block
    uint16_t flags_ax;     // AX after the call: the FLAGS word
};

// The case by its name in test listings.
void PrintTo(const JsysCase &k, std::ostream *os) {
    *os << k.name;
}

class Jsys : public ::testing::TestWithParam<JsysCase> {};

// Input and output blocks lie in one segment at different offsets, so the input words cannot pass
// for output.
TEST_P(Jsys, RunsTheInterruptWithTheBlocksAndRestoresTheCallersRegisters) {
    const JsysCase &k = GetParam();
    CpuContext c;
    fresh(&c);
    do2_register_patches("jex2b");
    const uint16_t blocks = rt_seg(GH_FAR_SEG);
    const uint16_t in_off = 0x0040, out_off = 0x0080;
    // Different from the caller's DS and ES, so the checks below notice if the routine leaves the
    // block's segments in place on return.
    const uint16_t in_ds = rt_seg(0x3000), in_es = rt_seg(0x3100);
    // The block's order is AX, BX, CX, DX, SI, DI, DS, ES.
    const uint16_t in[8] = {k.in_ax, BAD_HANDLE, 0x0010, 0x0200, 0x1111, 0x2222, in_ds, in_es};
    for (int i = 0; i < 8; ++i) mem_wr16(blocks, (uint16_t)(in_off + 2 * i), in[i]);
    // The filler shows an output word that the routine failed to store.
    mem_fill_block(blocks, out_off, 0xCC, 16);
    c.BX = 0xB0B0;
    c.CX = 0xC0C0;
    c.DX = 0xD0D0;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xB9B9;
    c.ES = rt_seg(0x3300);
    // Set beforehand so that they turn up in the returned FLAGS word, which shows that the
    // interrupt was entered with the caller's flags.
    c.ZF = 1;
    c.SF = 1;
    const uint16_t ds = c.DS;
    gh_push_args(&c, {k.number, in_off, blocks, out_off, blocks});

    testing::internal::CaptureStderr();  // an interrupt without a service is reported
    gh_far_call(&c, 0x061A, 0x00E4);
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(c.AX, k.flags_ax);
    EXPECT_EQ(c.CF, k.flags_ax & 1);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(c.BX, 0xB0B0);
    EXPECT_EQ(c.SI, 0x5151);
    EXPECT_EQ(c.DI, 0xD1D1);
    EXPECT_EQ(c.BP, 0xB9B9);
    EXPECT_EQ(c.DS, ds);
    EXPECT_EQ(c.ES, rt_seg(0x3300));
    EXPECT_EQ(c.CX, 0x0010) << "CX and DX keep the interrupt's values";
    EXPECT_EQ(c.DX, 0x0200);
    // Apart from AX the output equals the input: the failing read and the unserviced interrupt
    // both leave the other registers alone.
    const uint16_t out_expect[8] = {k.out_ax, BAD_HANDLE, 0x0010, 0x0200, 0x1111, 0x2222, in_ds, in_es};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mem_rd16(blocks, (uint16_t)(out_off + 2 * i)), out_expect[i]) << "output word " << i;
    // The routine stores the interrupt number in its own segment, 36h bytes past its entry at
    // 00E4h, and the replacement has to leave the same byte there.
    EXPECT_EQ(mem_rd8(rt_seg(0x061A), 0x011A), k.number);
}

// 02C2h is IF (200h) + SF (80h) + ZF (40h) + bit 1 (2). The failing read adds the carry, which
// makes it 02C3h, and its AX of 6 goes to the output block, as AX itself returns the flags.
INSTANTIATE_TEST_SUITE_P(
    Interrupts, Jsys,
    ::testing::Values(
        // CF, bit 1, ZF, SF and IF as the interrupt left them.
        JsysCase{"dos_read_bad_handle", 0x21, 0x3F00, 6, 0x02C3},
        // An interrupt nothing services leaves every register and flag.
        JsysCase{"unserviced_interrupt", 0x66, 0x1234, 0x1234, 0x02C2}),
    [](const ::testing::TestParamInfo<JsysCase> &i) { return std::string(i.param.name); });

}  // namespace
