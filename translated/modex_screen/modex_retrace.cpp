// The retrace wait of the Mode X screen library: lets a retrace under way run
// out, then waits for the next one to begin, on the input status register at
// the BIOS's CRTC port + 6.
#include <algorithm>
#include <cstdio>

#include "machine/platform.h"
#include "machine/poll.h"
#include "runtime/runner.h"
#include "translated/modex_screen/modex_screen.h"

namespace modex {

uint32_t g_status_wait_said;  // the run, plus one, whose wait has said it gave up

void wait_status_bit(CpuContext *c, uint8_t *fl, uint8_t want, uint32_t poll_addr) {
    uint32_t reads = 0;
    bool timed = false;
    uint64_t last = 0, waited = 0;
    for (;;) {
        // IN AL, DX; AND AL, 08h. Nothing sees AL or the flags between two
        // passes, so they are formed only where they can be seen: on leaving
        // and at the poll.
        const uint8_t status = port_in8(c->DX);
        const bool changed = ((status & STATUS_RETRACE) != 0) == (want != 0);
        if (changed) {
            set_lo8(c->AX, and8(fl, status, STATUS_RETRACE));
            return;
        }
        if (reads < STATUS_WAIT_READS) ++reads;
        // The back-edge: the countdown, and at its end the host poll, after
        // which emulated time has moved on.
        int32_t n = rt_poll_countdown;
        if (n > 1 && port_status_steady(c->DX)) {
            // Every pass up to the poll would read this same status again:
            // they are counted and skipped, and the poll comes at the same
            // pass as before.
            reads = (uint32_t)std::min<uint64_t>((uint64_t)reads + (uint64_t)(n - 1), STATUS_WAIT_READS);
            n = 1;
        }
        rt_poll_countdown = n - 1;
        if (n > 1) continue;
        set_lo8(c->AX, and8(fl, status, STATUS_RETRACE));
        rt_flags_put(c, fl);
        rt_poll_slow(c, poll_addr);
        rt_flags_get(c, fl);
        const uint64_t now = platform_now_us();
        if (timed) waited += std::min(now > last ? now - last : 0, STATUS_WAIT_STEP_US);
        timed = true;
        last = now;
        if (reads >= STATUS_WAIT_READS && waited >= STATUS_WAIT_FRAMES * STATUS_WAIT_STEP_US) {
            // A note of the emulation, not of the game: a busy host can starve
            // the status clock in an ordinary run, so it is said only to a
            // verbose run.
            if (do2_first_in_run(&g_status_wait_said) && g_platform.opts.verbose) {
                std::fprintf(stderr, "status port %03Xh: retrace bit never became %d; going on\n", c->DX, want);
            }
            return;
        }
    }
}

}  // namespace modex

namespace {

using namespace modex;

enum : uint16_t { FIRST_LOOP = 0x18, SECOND_LOOP = 0x1D };

// retrace_wait(): AX := 0, ES := 0, DX := [0000:0463h] + 6; wait while the
// retrace bit is set, then while it is clear. AX ends 0008h, ES 0.
void retrace_wait_body(CpuContext *c, const PlainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = 0;
    c->ES = c->AX;
    c->DX = mem_rd16(c->ES, BIOS_CRTC_PORT);
    c->DX = add16(fl, c->DX, 6, 0);
    wait_status_bit(c, fl, 0, recomp_image(k->at, FIRST_LOOP));
    wait_status_bit(c, fl, 1, recomp_image(k->at, SECOND_LOOP));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlainCopy, retrace_wait_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/retrace_wait.inc"
#undef RECOMP_COPY
