/*
 * Runs translated routines on a CpuContext inside gtest cases and records what they do. gh_reset
 * comes first: it puts memory, devices, runtime hooks, logs and registers into a known state, and
 * drops fakes and poll settings made before it. A test then registers programs or fakes and enters
 * a routine through the call helpers. Fakes, poll points, port writes and divisions fill fixed
 * logs on the way, which the test reads afterwards. Each log's count runs on past GH_LOG while its
 * rows stop there, so a reader must keep its index below both.
 */
#include "tests/support/guest_harness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "machine/crt_shim.h"
#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "translated/loader/loader.h"

// Row n belongs to gh_fake_entry<n>. gh_reset zeroes only the count, so old rows keep their
// contents until gh_fake fills them again.
GhFake g_gh_fakes[GH_FAKES];
static int g_gh_fake_count;
GhCall g_gh_calls[GH_LOG];
int g_gh_call_count;

GhPortWrite g_gh_ports[GH_LOG];
int g_gh_port_count;

GhPoll g_gh_polls[GH_LOG];
int g_gh_poll_count;
bool g_gh_poll_every_point;
static bool g_gh_poll_pinned;
void (*g_gh_poll_action)(CpuContext *c);
int g_gh_poll_limit = GH_POLL_LIMIT;


// Set by gh_push_args, so gh_sp_after_args tells only of the latest push; a nested push by an
// action replaces both values.
static uint16_t g_gh_sp_before_args;
static int g_gh_args_pushed;

uint32_t g_gh_poll_addr;

// The poll is logged before the limit is checked and before the action runs, so a row holds the
// registers as the routine had them. With a limit of 3, three polls pass and the fourth aborts.
static void gh_poll(CpuContext *c, uint32_t addr) {
    g_gh_poll_addr = addr;
    if (g_gh_poll_count < GH_LOG) g_gh_polls[g_gh_poll_count] = GhPoll{addr, *c};
    ++g_gh_poll_count;
    if (g_gh_poll_count > g_gh_poll_limit) {
        char at[16];
        std::snprintf(at, sizeof at, "%05X", (unsigned)addr);
        gh_runaway(std::string("more than ") + std::to_string(g_gh_poll_limit) + " polls, the last at image " + at +
                   ": the routine's loop does not end");
    }
    if (g_gh_poll_action) g_gh_poll_action(c);
    // Set after the action, so any countdown the action left is overwritten.
    if (g_gh_poll_every_point) rt_poll_countdown = 1;
    if (g_gh_poll_pinned) rt_poll_countdown = INT32_MAX;
}

uint32_t g_gh_divisions[GH_LOG];
int g_gh_division_count;

// Installed as rt_divide_log by gh_reset, as gh_port_trace is installed as g_io.trace.
static void gh_division(uint32_t addr) {
    if (g_gh_division_count < GH_LOG) g_gh_divisions[g_gh_division_count] = addr;
    ++g_gh_division_count;
}

static void gh_port_trace(int direction, uint16_t port, uint8_t value) {
    if (direction != 1) return;
    if (g_gh_port_count < GH_LOG) g_gh_ports[g_gh_port_count] = GhPortWrite{port, value};
    ++g_gh_port_count;
}

void gh_ports_power_on() {
    for (auto &r : g_io.pit_reload) r.store(0);
    for (int i = 0; i < 3; ++i) g_io.pit_toggle[i] = g_io.pit_control[i] = 0;
    g_io.pic_mask = 0;
    g_io.kbd_data = 0;
    g_io.port61.store(0);
    g_io.opl_index = 0;
    g_dsp = DspState{};
}

// The pattern, made once: an LCG's top byte, stepped on where it would be 0
// or repeat the byte below it.
static const uint8_t *gh_pattern() {
    // Static, so every reset lays down the same bytes and a result that depends on unset memory
    // repeats from run to run.
    static uint8_t bytes[GH_PATTERN_END - GH_PATTERN_FROM];
    static bool made;
    if (!made) {
        uint32_t x = 0x2545F491u;
        uint8_t below = 0;
        for (uint8_t &out : bytes) {
            x = x * 1664525u + 1013904223u;
            uint8_t b = (uint8_t)(x >> 24);
            while (b == 0 || b == below) b = (uint8_t)(b + 0x5B);  // odd step: reaches every value
            // The stepped byte, not the raw draw, is what the next one is compared with. If the
            // byte below is A5 and the draw is A5 too, the step gives 00, which is refused as
            // well, and a second gives 5B.
            out = below = b;
        }
        made = true;
    }
    return bytes;
}

void gh_mem_reset() {
    // Has to come before the copy, since its clear would wipe the pattern.
    mem_reset();
    // Test set-up before any guest code, like the reset's own clear: the
    // bytes go straight into `ram` (plain memory below the window) and count
    // as no guest writes.
    std::memcpy(ram + GH_PATTERN_FROM, gh_pattern(), GH_PATTERN_END - GH_PATTERN_FROM);
}

void gh_reset(CpuContext *c) {
    gh_mem_reset();
    song_loads_forget();  // no song was loaded into the fresh memory
    vga_reset(&g_vga);
    gh_ports_power_on();
    g_io.trace = gh_port_trace;
    far_reset();
    g_load_seg = GH_LOAD_SEG;
    rt_isr_reset();
    rt_shadow_reset();
    g_recent_count = 0;
    for (RecentCall &r : g_recent) r = RecentCall{};
    rt_trap = nullptr;
    rt_call_hook = nullptr;
    rt_call_log = nullptr;
    rt_lenient_mode = 0;
    g_recomp_registry = g_recomp_programs;
    rt_poll_countdown = rt_poll_interval;
    rt_poll_fn = gh_poll;
    g_gh_fake_count = 0;
    g_gh_call_count = 0;
    g_gh_port_count = 0;
    g_gh_poll_count = 0;
    g_gh_poll_every_point = false;
    g_gh_poll_pinned = false;
    g_gh_poll_action = nullptr;
    // A limit set by one test would otherwise carry over to the next.
    g_gh_poll_limit = GH_POLL_LIMIT;
    g_gh_division_count = 0;
    rt_divide_log = gh_division;
    // With no arguments counted, gh_sp_after_args gives the stack top until the first
    // gh_push_args.
    g_gh_sp_before_args = GH_STACK_TOP;
    g_gh_args_pushed = 0;
    *c = CpuContext{};
    // Data and stack share one segment, so a near pointer to a stack variable also works through
    // DS.
    c->DS = c->ES = c->SS = rt_seg(GH_DGROUP);
    c->SP = GH_STACK_TOP;
    c->CS = rt_seg(GH_CALLER_SEG);
    c->IF = 1;
}

void gh_register(const char *program) {
    const RecompProgram *p = recomp_find_program(program);
    // An unknown program registers nothing and reports nothing here; the gap shows when one of its
    // functions is looked up.
    if (p && p->register_fn) p->register_fn();
}

void gh_push(CpuContext *c, uint16_t word) {
    // SP moves first and wraps within 16 bits: from 0000 the word goes to FFFE.
    c->SP = (uint16_t)(c->SP - 2);
    mem_wr16(c->SS, c->SP, word);
}

void gh_push_args(CpuContext *c, std::initializer_list<uint16_t> args) {
    g_gh_sp_before_args = c->SP;
    g_gh_args_pushed = (int)args.size();
    // Last argument first, so the first ends at the lowest address. From SP 1000, {1, 2} puts 2 at
    // 0FFE and 1 at 0FFC.
    for (size_t i = args.size(); i-- > 0;) gh_push(c, args.begin()[i]);
}

// The SP due once the routine has popped its return address but left the arguments to its caller:
// 0FFC in the example of two words pushed from 1000.
uint16_t gh_sp_after_args() { return (uint16_t)(g_gh_sp_before_args - 2 * g_gh_args_pushed); }

void gh_far_call(CpuContext *c, uint16_t rel_seg, uint16_t off) {
    c->CS = rt_seg(GH_CALLER_SEG);
    rt_call_far(c, nullptr, rel_seg, off, rt_seg(GH_CALLER_SEG), GH_CALLER_OFF);
}

uint16_t gh_far_call_c(CpuContext *c, uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    // Marker values in the registers a C routine must preserve; one that fails to restore them is
    // caught below. The arguments are not popped afterwards, so a second call on the same context
    // starts lower on the stack.
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    c->BP = 0xB0B0;
    gh_push_args(c, args);
    gh_far_call(c, rel_seg, off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->SI, 0x5151);
    EXPECT_EQ(c->DI, 0xD1D1);
    EXPECT_EQ(c->BP, 0xB0B0);
    return c->AX;
}

void gh_near_call(CpuContext *c, uint16_t rel_seg, uint16_t off) {
    // A near call leaves CS alone, so CS must already be the routine's own segment.
    c->CS = rt_seg(rel_seg);
    rt_call_near(c, nullptr, rel_seg, off, GH_CALLER_OFF);
}

void gh_expect_registered(const char *prog, uint16_t rel_seg, uint16_t off, uint32_t flags) {
    // The key is a linear address: 0012:0034 gives 0154, as 0015:0004 would. The name check below
    // tells such pairs apart.
    const FarEntry *e = far_find_key((uint32_t)rel_seg * 16u + off);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(e, nullptr) << prog << " " << rel_seg << ":" << off;
    char name[32];
    std::snprintf(name, sizeof name, "f_%s_%04X_%04X", prog, rel_seg, off);
    EXPECT_STREQ(e->name, name);
    EXPECT_EQ(e->flags, flags) << name;
}

int gh_trap_far_call(CpuContext *c, uint16_t rel_seg, uint16_t off) {
    return gh_trap([&] { gh_far_call(c, rel_seg, off); });
}

// ---- fakes ---------------------------------------------------------------------------

static void gh_fake_run(int n, CpuContext *c) {
    // Common body of the fakes: it logs the call, then either hands over to the shim or plays
    // action, results and return in that order.
    const GhFake &f = g_gh_fakes[n];
    if (g_gh_call_count < GH_LOG) {
        GhCall &call = g_gh_calls[g_gh_call_count];
        call.fake = n;
        call.regs = *c;
        // Taken before the action or shim runs, with SP still at the return address, so the return
        // words come first and the arguments after them.
        for (int i = 0; i < 10; ++i) call.stack[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 2 * i));
    }
    ++g_gh_call_count;
    // A shim's registers, flags and SP stand as it left them; the row's ax, cf and ret are not
    // applied.
    if (f.shim) {
        f.shim(c);
        return;
    }
    if (f.action) f.action(c);
    // Comes after the action, so an AX set there is lost; the value has to come from the row. CF
    // is kept from the action when cf is neither 0 nor 1.
    c->AX = f.ax;
    if (f.cf == 0 || f.cf == 1) c->CF = (uint8_t)f.cf;
    // Pops the return address alone: offset, or offset and segment, or those and the flags word.
    // Arguments stay for the caller to remove. The flags are read at SP + 4 before SP moves past
    // them.
    switch (f.ret) {
    case GH_RET_NEAR: c->SP = (uint16_t)(c->SP + 2); break;
    case GH_RET_FAR: c->SP = (uint16_t)(c->SP + 4); break;
    case GH_RET_IRET:
        cpu_load_flags_word(c, mem_rd16(c->SS, (uint16_t)(c->SP + 4)));
        c->SP = (uint16_t)(c->SP + 6);
        break;
    }
}

// A FarFn receives only the context, so the row number has to be part of the function itself; each
// N makes a separate function.
template <int N>
static void gh_fake_entry(CpuContext *c) {
    gh_fake_run(N, c);
}

// Expands 0 to GH_FAKES - 1 into one entry per row, so the table grows with GH_FAKES by itself.
template <int... N>
static constexpr auto gh_fake_table(std::integer_sequence<int, N...>) {
    struct Table {
        FarFn fns[sizeof...(N)];
    };
    return Table{{gh_fake_entry<N>...}};
}

static const auto kGhFakeFns = gh_fake_table(std::make_integer_sequence<int, GH_FAKES>{});

int gh_fake(uint16_t rel_seg, uint16_t off, const char *name, GhReturn ret, uint16_t ax, int cf,
            void (*action)(CpuContext *)) {
    // When the rows are used up nothing is registered, and the caller learns it only from -1.
    // Otherwise the result is the number that GhCall::fake carries.
    if (g_gh_fake_count >= GH_FAKES) return -1;
    int n = g_gh_fake_count++;
    g_gh_fakes[n] = GhFake{rel_seg, off, name, ret, ax, cf, action, nullptr};
    far_register(rel_seg, off, kGhFakeFns.fns[n], name);
    return n;
}

int gh_fake_shim(uint16_t rel_seg, uint16_t off, const char *name) {
    FarFn shim = crt_shim_lookup(name);
    // Checked before gh_fake, so an unknown name uses up no row.
    if (!shim) return -1;
    int n = gh_fake(rel_seg, off, name, GH_RET_FAR);
    if (n >= 0) g_gh_fakes[n].shim = shim;
    return n;
}

uint16_t gh_arg(const GhCall &call, int i) {
    // Skips the return words, so i = 0 is the first argument. Ten words are recorded, which leaves
    // i up to 8 for a near fake, 7 for a far one and 6 for an interrupt. The fake's row is read
    // now, so ask before a reset lets another fake take it.
    int ret_words = g_gh_fakes[call.fake].ret == GH_RET_NEAR ? 1 : g_gh_fakes[call.fake].ret == GH_RET_FAR ? 2 : 3;
    return call.stack[ret_words + i];
}

// ---- register checks ------------------------------------------------------

std::string gh_regs_changed(const CpuContext &now, const CpuContext &before, const char *except) {
    struct Reg {
        const char *name;
        uint16_t CpuContext::*field;
    };
    static const Reg kRegs[] = {
        {"AX", &CpuContext::AX}, {"BX", &CpuContext::BX}, {"CX", &CpuContext::CX}, {"DX", &CpuContext::DX},
        {"SI", &CpuContext::SI}, {"DI", &CpuContext::DI}, {"BP", &CpuContext::BP}, {"SP", &CpuContext::SP},
        {"CS", &CpuContext::CS}, {"DS", &CpuContext::DS}, {"ES", &CpuContext::ES}, {"SS", &CpuContext::SS},
    };
    // Spaces on both sides make only whole names match, in a list such as "AX DX". Null skips
    // none. Flags are not in the table, so a change in them goes unreported.
    const std::string skip = std::string(" ") + (except ? except : "") + " ";
    std::string out;
    for (const Reg &r : kRegs) {
        if (skip.find(std::string(" ") + r.name + " ") != std::string::npos) continue;
        if (now.*r.field == before.*r.field) continue;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%s=%04X (was %04X)", out.empty() ? "" : " ", r.name, now.*r.field,
                      before.*r.field);
        out += buf;
    }
    return out;
}

// ---- interrupts ---------------------------------------------------------

bool gh_irq(CpuContext *c, uint8_t vector) {
    // Each vector is an offset word and then a segment word at segment 0: vector 8 is read from
    // 0020 and 0022.
    const uint16_t at = (uint16_t)(vector * 4);
    const uint16_t off = mem_rd16(0, at);
    const uint16_t seg = mem_rd16(0, (uint16_t)(at + 2));
    FarFn handler = far_lookup(seg, off);
    // Leaves before anything is pushed, so the context is unchanged when no handler is found.
    if (!handler) return false;
    // The frame an interrupt leaves: flags, CS, offset. IF goes to bit 9 and DF to bit 10, and
    // this must precede the clearing of IF below, or the saved word would say interrupts were off.
    gh_push(c, (uint16_t)(FLAGS_ONE | (c->IF & 1) << 9 | (c->DF & 1) << 10));
    gh_push(c, c->CS);
    gh_push(c, 0xFFFF);
    c->IF = 0;
    const uint16_t saved_cs = c->CS;
    c->CS = seg;
    rt_isr_call(c, handler);
    // Put back by hand, since CS was set by hand for the handler.
    c->CS = saved_cs;
    return true;
}

// ---- reports --------------------------------------------------------------------------

std::string gh_exact(const std::string &text) {
    // Anchors both ends and escapes the special characters, so a.b becomes ^a\.b$ and matches that
    // text alone.
    std::string re = "^";
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) re += '\\';
        re += ch;
    }
    re += '$';
    return re;
}

void gh_runaway(const std::string &what) {
    ADD_FAILURE() << what;
    // abort does not flush stdio, so the failure just reported could be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
    std::abort();
}

std::string gh_function_name(const char *prog, uint16_t rel_seg, uint16_t off) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "f_%s_%04X_%04X", prog, rel_seg, off);
    return buf;
}

void gh_expect_program_registers(const char *prog, uint16_t rel_seg, uint16_t off, uint32_t flags) {
    CpuContext c;
    // Resets the whole harness, so fakes and logs of a test in progress do not survive this check.
    gh_reset(&c);
    gh_register(prog);
    const std::string name = gh_function_name(prog, rel_seg, off);
    const FarEntry *e = far_find_key(rel_seg * 16u + off);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(name, e->name);
    EXPECT_EQ(e->flags, flags) << name;
}

void gh_poll_every_point() {
    g_gh_poll_every_point = true;
    // Starts the first poll; gh_poll then sets the countdown to 1 again after each.
    rt_poll_countdown = 1;
}

void gh_poll_only_waiting() {
    g_gh_poll_every_point = false;
    // Makes gh_poll put the countdown back to its maximum after each poll that still arrives,
    // until gh_reset.
    g_gh_poll_pinned = true;
    rt_poll_countdown = INT32_MAX;
}
