#include "runtime/call.h"

#include <cstdio>
#include <cstdlib>

#include "machine/dos_int.h"
#include "machine/platform_file.h"
#include "runtime/insn.h"
#include "runtime/memory.h"
#include "translated/recomp.h"

RtCallHook rt_call_hook;
RtCallLog rt_call_log;
jmp_buf *rt_trap;
int32_t rt_lenient_mode;

ShadowFrame g_shadow[RT_SHADOW_SLOTS];
int32_t g_shadow_count;
RecentCall g_recent[RT_RECENT_SLOTS];
uint32_t g_recent_count;

static jmp_buf g_isr_slots[RT_ISR_MAX];
static int32_t g_isr_depth;

void rt_call_near(CpuContext *c, FarFn fn, uint16_t rel_seg, uint16_t off, uint16_t ret_off) {
    push16(c, ret_off);
    if (rt_call_hook && rt_call_hook(c, 0, rel_seg, off)) return;
    if (fn) {
        fn(c);
        return;
    }
    FarFn found = far_lookup(rt_seg(rel_seg), off);
    if (found)
        found(c);
    else
        missing(c, 0, rel_seg, off);
}

static void recent_record(uint16_t seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off, const char *name) {
    uint16_t caller = ret_seg == 0 ? 0 : (uint16_t)(ret_seg - g_load_seg);
    if (g_recent_count != 0) {
        RecentCall &last = g_recent[(g_recent_count + RT_RECENT_SLOTS - 1) % RT_RECENT_SLOTS];
        if (last.segment == seg && last.offset == off && last.caller_off == ret_off && last.caller_seg == caller) {
            ++last.repeats;
            return;
        }
    }
    RecentCall &r = g_recent[g_recent_count % RT_RECENT_SLOTS];
    r.segment = seg;
    r.offset = off;
    r.caller_seg = caller;
    r.caller_off = ret_off;
    r.name = name;
    r.repeats = 0;
    ++g_recent_count;
}

void rt_call_far(CpuContext *c, FarFn fn, uint16_t rel_seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off) {
    push16(c, ret_seg);
    push16(c, ret_off);
    if (rt_call_hook && rt_call_hook(c, 1, rel_seg, off)) return;
    uint32_t flags = 0;
    const char *name = nullptr;
    FarFn found = far_lookup_ex(rt_seg(rel_seg), off, &flags, &name);
    FarFn run = found ? found : fn;
    if (rt_call_log) rt_call_log(c, rel_seg, off, name);
    recent_record(rel_seg, off, ret_seg, ret_off, name);
    if (!run) {
        missing(c, 1, rel_seg, off);
        return;
    }
    uint16_t saved_cs = c->CS;
    c->CS = rt_seg(rel_seg);
    int32_t d = g_shadow_count;
    g_shadow_count = d + 1;
    ShadowFrame &f = g_shadow[d % RT_SHADOW_SLOTS];
    f.segment = rel_seg;
    f.offset = off;
    f.caller_seg = (uint16_t)(ret_seg - g_load_seg);
    f.caller_off = ret_off;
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
        std::fputs("interrupt nesting too deep\n", stderr);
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
    ShadowFrame &f = g_shadow[g_shadow_count % RT_SHADOW_SLOTS];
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
    std::fputs("far call stack (innermost last):\n", stderr);
    int32_t first = g_shadow_count > RT_SHADOW_SLOTS ? g_shadow_count - RT_SHADOW_SLOTS : 0;
    for (int32_t n = first; n < g_shadow_count; ++n) {
        const ShadowFrame &f = g_shadow[n % RT_SHADOW_SLOTS];
        std::fprintf(stderr, "  %04X:%04X  called from %04X:%04X\n", f.segment, f.offset, f.caller_seg,
                     f.caller_off);
    }
}

void rt_shadow_print() { shadow_dump(); }

void recent_dump() {
    std::fputs("recent far calls (oldest first):\n", stderr);
    for (uint32_t i = 0; i < RT_RECENT_SLOTS; ++i) {
        const RecentCall &r = g_recent[(g_recent_count + i) % RT_RECENT_SLOTS];
        if (r.name == nullptr && r.segment == 0 && r.offset == 0) continue;
        std::fprintf(stderr, "  %04X:%04X %-28s from %04X:%04X", r.segment, r.offset, r.name ? r.name : "?",
                     r.caller_seg, r.caller_off);
        if (r.repeats != 0) std::fprintf(stderr, "  (x%u)", r.repeats + 1);
        std::fputc('\n', stderr);
    }
}

void rt_fault(CpuContext *c, int code, uint32_t image_addr, const char *label) {
    (void)c;
    if (rt_trap) std::longjmp(*rt_trap, code);
    std::fprintf(stderr, "recomp fault %d (%s) at image %05X\n", code, label, image_addr);
    recent_dump();
    shadow_dump();
    if (code == RT_FAULT_DIVIDE) {
        // A division by a zero size that a damaged file can bring about: the
        // run ends with status 1, and what the program was writing is
        // dropped, so that its files stay as they were.
        platform_side_discard_all();
        if (dos_exit_hook) dos_exit_hook(1);
        std::exit(1);
    }
    std::abort();
}

void missing(CpuContext *c, int far_flag, uint16_t seg, uint16_t off) {
    uint16_t ret_off = mem_rd16(c->SS, c->SP);
    uint16_t caller_seg = far_flag ? mem_rd16(c->SS, (uint16_t)(c->SP + 2)) : c->CS;
    std::fprintf(stderr, "call to %04X:%04X: no recompiled or native function (from %04X:%04X, ds=%04X)\n", seg,
                 off, (uint16_t)(caller_seg - g_load_seg), ret_off, (uint16_t)(c->DS - g_load_seg));
    recent_dump();
    shadow_dump();
    if (rt_trap) std::longjmp(*rt_trap, 6);
    if (rt_lenient_mode != 0) {
        c->SP = (uint16_t)(c->SP + (far_flag ? 4 : 2));
        return;
    }
    std::abort();
}
