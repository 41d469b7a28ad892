#include "runtime/call.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/dos_int.h"
#include "machine/platform_file.h"
#include "runtime/insn.h"
#include "runtime/memory.h"

RtCallHook rt_call_hook;
RtCallLog rt_call_log;
jmp_buf *rt_trap;
int32_t rt_lenient_mode;

ShadowFrame g_shadow[RT_SHADOW_SLOTS];
int32_t g_shadow_count;
RecentCall g_recent[RT_RECENT_SLOTS];
uint32_t g_recent_count;
uint32_t g_guest_calls;

static jmp_buf g_isr_slots[RT_ISR_MAX];
static int32_t g_isr_depth;

void rt_call_near(CpuContext *c, FarFn fn, uint16_t rel_seg, uint16_t off, uint16_t ret_off) {
    push16(c, ret_off);
    ++g_guest_calls;
    if (rt_call_hook && rt_call_hook(c, 0, rel_seg, off)) return;
    if (fn) {
        fn(c);
        return;
    }
    const FarEntry *e = far_find_key((uint32_t)rel_seg * 16u + off);  // the key of rt_seg(rel_seg):off
    if (e && e->fn)
        e->fn(c);
    else
        missing(c, 0, rel_seg, off);
}

// The index of record g_recent_count in the ring (count mod 48), kept beside
// the count so that a call costs no division; a count set from outside (the
// tests reset it) is noticed and the index computed afresh.
static uint32_t s_recent_seen, s_recent_index;

// The four words of a far call's records (callee segment and offset, caller
// segment and offset), in the layout both records share.
static inline uint64_t call_words(uint16_t seg, uint16_t off, uint16_t caller_seg, uint16_t caller_off) {
    return (uint64_t)seg | (uint64_t)off << 16 | (uint64_t)caller_seg << 32 | (uint64_t)caller_off << 48;
}

static_assert(offsetof(RecentCall, segment) == 0 && offsetof(RecentCall, offset) == 2 &&
                  offsetof(RecentCall, caller_seg) == 4 && offsetof(RecentCall, caller_off) == 6,
              "the call's words lead the recent record");
static_assert(offsetof(ShadowFrame, segment) == 0 && offsetof(ShadowFrame, offset) == 2 &&
                  offsetof(ShadowFrame, caller_seg) == 4 && offsetof(ShadowFrame, caller_off) == 6 &&
                  sizeof(ShadowFrame) == 8,
              "a shadow frame is the call's words");

// `key`: the call's words, with caller segment 0 for a return segment of 0.
static void recent_record(uint64_t key, const char *name) {
    const uint32_t n = g_recent_count;
    const uint32_t at = n == s_recent_seen ? s_recent_index : n % RT_RECENT_SLOTS;
    if (n != 0) {
        RecentCall &last = g_recent[at == 0 ? RT_RECENT_SLOTS - 1 : at - 1];
        uint64_t last_key;
        std::memcpy(&last_key, &last, sizeof last_key);
        if (last_key == key) {
            ++last.repeats;
            s_recent_seen = n;
            s_recent_index = at;
            return;
        }
    }
    RecentCall &r = g_recent[at];
    std::memcpy(&r, &key, sizeof key);
    r.name = name;
    r.repeats = 0;
    g_recent_count = n + 1;
    s_recent_seen = n + 1;
    s_recent_index = (at + 1 == RT_RECENT_SLOTS || n + 1 == 0) ? 0 : at + 1;  // the count may wrap
}

// The two pushes of a far call's return address (segment, then offset). When
// the four bytes lie in conventional memory below the VGA window without
// wrapping inside the stack segment, they are one store and four counted
// writes, as the two pushes through the memory rule leave them.
static inline void push_far_return(CpuContext *c, uint16_t ret_seg, uint16_t ret_off) {
    const uint16_t sp = c->SP;
    const uint32_t lin = mem_linear(c->SS, (uint16_t)(sp - 4));
    if (sp >= 4 && lin + 4 <= 0xA0000u) {
        const uint32_t words = (uint32_t)ret_off | (uint32_t)ret_seg << 16;
        const uint8_t bytes[4] = {(uint8_t)words, (uint8_t)(words >> 8), (uint8_t)(words >> 16),
                                  (uint8_t)(words >> 24)};
        std::memcpy(&ram[lin], bytes, 4);
        g_mem_writes += 4;
        c->SP = (uint16_t)(sp - 4);
        return;
    }
    push16(c, ret_seg);
    push16(c, ret_off);
}

void rt_call_far(CpuContext *c, FarFn fn, uint16_t rel_seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off) {
    push_far_return(c, ret_seg, ret_off);
    ++g_guest_calls;
    if (rt_call_hook && rt_call_hook(c, 1, rel_seg, off)) return;
    // The key of rt_seg(rel_seg):off is the relative address itself.
    const FarEntry *e = far_find_key((uint32_t)rel_seg * 16u + off);
    uint32_t flags = 0;
    const char *name = nullptr;
    FarFn run = fn;
    if (e) {
        flags = e->flags;
        name = e->name;
        if (e->fn) run = e->fn;
    }
    if (rt_call_log) rt_call_log(c, rel_seg, off, name);
    // The shadow frame's caller segment is relative to the load segment; the
    // recent record's is 0 for a return segment of 0.
    const uint64_t frame = call_words(rel_seg, off, (uint16_t)(ret_seg - g_load_seg), ret_off);
    recent_record(ret_seg == 0 ? frame & ~((uint64_t)0xFFFF << 32) : frame, name);
    if (!run) {
        missing(c, 1, rel_seg, off);
        return;
    }
    const uint16_t saved_cs = c->CS;
    c->CS = rt_seg(rel_seg);
    const int32_t d = g_shadow_count;
    g_shadow_count = d + 1;
    std::memcpy(&g_shadow[(uint32_t)d % RT_SHADOW_SLOTS], &frame, sizeof frame);
    // The entry's flag decides, also when the entry has no function and the
    // caller's direct target runs in its place.
    if (flags & FAR_FLAG_ISR)
        rt_isr_call(c, run);
    else
        run(c);
    g_shadow_count = d;
    c->CS = saved_cs;
}

void rt_call_far_ptr(CpuContext *c, uint16_t abs_seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off) {
    rt_call_far(c, nullptr, (uint16_t)(abs_seg - g_load_seg), off, ret_seg, ret_off);
}

void rt_isr_call(CpuContext *c, FarFn fn) {
    if (g_isr_depth >= RT_ISR_MAX) {
        std::fputs("do2: interrupt nesting too deep\n", stderr);
        std::abort();
    }
    // Both survive a longjmp from rt_isr_unwind: static storage is not
    // possible (handlers nest), so they are volatile locals.
    volatile int32_t level = g_isr_depth;
    volatile int32_t saved_shadow = g_shadow_count;
    if (setjmp(g_isr_slots[level]) == 0) {
        g_isr_depth = level + 1;
        fn(c);
    }
    g_shadow_count = saved_shadow;
    g_isr_depth = level;
}

int32_t rt_isr_depth() { return g_isr_depth; }
void rt_isr_reset() { g_isr_depth = 0; }

void rt_isr_unwind(CpuContext *c) {
    (void)c;
    if (g_isr_depth < 1) return;
    std::longjmp(g_isr_slots[g_isr_depth - 1], 1);
}

void rt_shadow_push(uint16_t seg, uint16_t off, uint16_t caller_seg, uint16_t caller_off) {
    ShadowFrame &f = g_shadow[(uint32_t)g_shadow_count % RT_SHADOW_SLOTS];
    f.segment = seg;
    f.offset = off;
    f.caller_seg = caller_seg;
    f.caller_off = caller_off;
    ++g_shadow_count;
}

void rt_shadow_pop() {
    if (g_shadow_count > 0) --g_shadow_count;
}

void rt_shadow_reset() { g_shadow_count = 0; }

void shadow_dump() {
    std::fputs("do2: far call stack (innermost last):\n", stderr);
    int32_t first = g_shadow_count > RT_SHADOW_SLOTS ? g_shadow_count - RT_SHADOW_SLOTS : 0;
    for (int32_t n = first; n < g_shadow_count; ++n) {
        const ShadowFrame &f = g_shadow[(uint32_t)n % RT_SHADOW_SLOTS];
        std::fprintf(stderr, "do2:   %04X:%04X  called from %04X:%04X\n", f.segment, f.offset, f.caller_seg,
                     f.caller_off);
    }
}

void rt_shadow_print() { shadow_dump(); }

void recent_dump() {
    std::fputs("do2: recent far calls (oldest first):\n", stderr);
    for (uint32_t i = 0; i < RT_RECENT_SLOTS; ++i) {
        const RecentCall &r = g_recent[(g_recent_count + i) % RT_RECENT_SLOTS];
        if (r.name == nullptr && r.segment == 0 && r.offset == 0) continue;
        std::fprintf(stderr, "do2:   %04X:%04X %-28s from %04X:%04X", r.segment, r.offset, r.name ? r.name : "?",
                     r.caller_seg, r.caller_off);
        if (r.repeats != 0) std::fprintf(stderr, "  (x%u)", r.repeats + 1);
        std::fputc('\n', stderr);
    }
}

// The end of a run that met a fault: untranslated code, a jump or call
// without a target or a divide error, which a damaged file or program image
// can bring about. The run ends with status 1 rather than by a signal, and
// what the program was writing is dropped, so that its files stay as they
// were.
[[noreturn]] static void fault_exit() {
    platform_side_discard_all();
    if (dos_exit_hook) dos_exit_hook(1);
    std::exit(1);
}

void rt_fault(CpuContext *c, int code, uint32_t image_addr, const char *label) {
    (void)c;
    if (rt_trap) std::longjmp(*rt_trap, code);
    std::fprintf(stderr, "do2: recomp fault %d (%s) at image %05X\n", code, label, image_addr);
    recent_dump();
    shadow_dump();
    fault_exit();
}

void missing(CpuContext *c, int far_flag, uint16_t seg, uint16_t off) {
    uint16_t ret_off = mem_rd16(c->SS, c->SP);
    uint16_t caller_seg = far_flag ? mem_rd16(c->SS, (uint16_t)(c->SP + 2)) : c->CS;
    std::fprintf(stderr, "do2: call to %04X:%04X: no recompiled or native function (from %04X:%04X, ds=%04X)\n", seg,
                 off, (uint16_t)(caller_seg - g_load_seg), ret_off, (uint16_t)(c->DS - g_load_seg));
    recent_dump();
    shadow_dump();
    if (rt_trap) std::longjmp(*rt_trap, 6);
    if (rt_lenient_mode != 0) {
        c->SP = (uint16_t)(c->SP + (far_flag ? 4 : 2));
        return;
    }
    fault_exit();
}
