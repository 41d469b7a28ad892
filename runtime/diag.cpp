/*
 * Turns environment variables into tracing on standard error. diag_init_from_env hooks port_trace
 * or sound_trace into g_io.trace and ch_log into rt_call_log, and leaves both hooks alone when no
 * variable asks for them. ch_log feeds the histogram in g_ch and the watch in g_watch, each behind
 * its own switch, and ch_dump sorts and prints the histogram once counting is over.
 */
#include "runtime/diag.h"

#include <cstdio>
#include <cstdlib>

#include "machine/poll.h"
#include "machine/ports.h"
#include "runtime/call.h"
#include "runtime/memory.h"

uint8_t g_callhist_on;
CallHistEntry g_ch[CH_SLOTS];
WatchState g_watch;
int32_t g_port_trace_stacks;

// Masking off low bits matches a whole block: 0xFFF0 against 0x220 takes 220h to 22Fh, 0xFFFC
// against 0x388 takes 388h to 38Bh.
static bool port_traced(int direction, uint16_t port) {
    if ((port & 0xFFF0) == 0x220) return true;  // Sound Blaster
    if ((port & 0xFFF0) == 0x080) return true;  // DMA page registers
    if (port < 0x10) return true;               // DMA controller
    if ((port & 0xFFFE) == 0x330) return true;  // MPU-401
    return direction == 0 && (port & 0xFFFC) == 0x388;  // FM status reads only
}

// DO2_TRACE_SOUND: every write that makes music (the FM chip's index and
// data ports, the timer's channel 2 and control ports, the speaker gate),
// stamped with the emulated time in microseconds.
static bool g_trace_ports;

static bool sound_port(uint16_t port) {
    return (port & 0xFFFC) == 0x388 || port == 0x42 || port == 0x43 || port == 0x61;
}

void port_trace(int direction, uint16_t port, uint8_t value) {
    if (!port_traced(direction, port)) return;
    std::fprintf(stderr, "%s %03X %02X\n", direction ? "OUT" : "IN ", port, value);
    if (direction && port == 0x226) {
        // The first two DSP resets show where the game probes the card from.
        if (g_port_trace_stacks < 2) rt_shadow_print();
        ++g_port_trace_stacks;
    }
}

void sound_trace(int direction, uint16_t port, uint8_t value) {
    if (direction && sound_port(port))
        std::fprintf(stderr, "SND %llu %03X %02X\n", (unsigned long long)platform_now_us(), port, value);
    if (g_trace_ports) port_trace(direction, port, value);
}

void ch_log(CpuContext *c, uint16_t seg, uint16_t off, const char *name) {
    // A change shows only at the next logged call, so the report names the calls on either side of
    // it. The segment word is read afresh through the current DS each time; primed keeps the first
    // reading, which has no predecessor, from being reported.
    if (g_watch.on) {
        uint16_t w = mem_rd16(c->DS, g_watch.a);
        uint32_t v = mem_rd32(w, g_watch.b);
        if (g_watch.primed && v != g_watch.last)
            std::fprintf(stderr, "WATCH %04X:%04X %08X -> %08X between %04X:%04X(%s) and %04X:%04X(%s)\n", w,
                         g_watch.b, g_watch.last, v, g_watch.seg, g_watch.off, g_watch.name ? g_watch.name : "", seg,
                         off, name ? name : "");
        g_watch.last = v;
        g_watch.seg = seg;
        g_watch.off = off;
        g_watch.name = name;
        g_watch.primed = 1;
    }
    if (g_callhist_on) {
        uint32_t key = (uint32_t)seg << 16 | off;
        // Only the offset picks the home slot: offset 0010h gives 16 * 6577 & 8191 = 6928. Equal
        // offsets in different segments start there together and are told apart by the full key
        // while probing.
        uint32_t slot = ((uint32_t)off * 6577u) & (CH_SLOTS - 1);
        for (int n = 0; n < CH_SLOTS; ++n, slot = (slot + 1) & (CH_SLOTS - 1)) {
            CallHistEntry &e = g_ch[slot];
            if (e.count == 0 || e.key == key) {
                e.key = key;
                e.name = name;
                ++e.count;
                return;
            }
        }
    }
}

int ch_cmp(const void *a, const void *b) {
    const CallHistEntry *x = static_cast<const CallHistEntry *>(a), *y = static_cast<const CallHistEntry *>(b);
    // Compared, not subtracted, because a 64-bit difference would not fit the int result.
    if (x->count > y->count) return -1;
    if (x->count < y->count) return 1;
    return 0;
}

void ch_dump(int code) {
    (void)code;
    if (!g_callhist_on) return;
    // Sorting moves entries out of their probe positions, so ch_log can no longer find them by key
    // afterwards. Empty slots sink to the end, which lets the loop stop at the first zero count.
    std::qsort(g_ch, CH_SLOTS, sizeof g_ch[0], ch_cmp);
    std::fputs("---- far call histogram ----\n", stderr);
    for (const CallHistEntry &e : g_ch) {
        if (e.count == 0) break;
        std::fprintf(stderr, "%10llu  %04X:%04X  %s\n", (unsigned long long)e.count, e.key >> 16, e.key & 0xFFFF,
                     e.name ? e.name : "");
    }
}

void diag_init_from_env() {
    g_trace_ports = std::getenv("DO2_TRACE_PORTS") != nullptr;
    if (g_trace_ports) g_io.trace = port_trace;
    // There is one trace hook, so this must come after the port_trace assignment; with both
    // variables set, sound_trace passes each access on to port_trace.
    if (std::getenv("DO2_TRACE_SOUND")) g_io.trace = sound_trace;
    if (std::getenv("DO2_CALLHIST")) {
        g_callhist_on = 1;
        rt_call_log = ch_log;
    }
    const char *watch = std::getenv("DO2_WATCH");
    unsigned short a, b;
    // Both hexadecimal numbers must parse, otherwise the watch stays off.
    if (watch && std::sscanf(watch, "%hx,%hx", &a, &b) == 2) {
        g_watch.on = 1;
        g_watch.a = a;
        g_watch.b = b;
        rt_call_log = ch_log;
    }
}
