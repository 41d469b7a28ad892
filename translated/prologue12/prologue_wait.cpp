// The bounded waits of the prologue scenes (prologue_wait.h).
#include "runtime/runner.h"
#include "translated/prologue12/prologue_wait.h"

#include <cstdio>

#include "translated/framework/wait_bound.h"
#include "translated/framework/recomp.h"

void prologue_wait_zero(CpuContext *c, uint8_t *fl, uint16_t seg_word, uint16_t off, int size, uint32_t poll_addr,
                        const char *what) {
    static uint32_t s_told;
    WaitBound bound = wait_bound_start();
    for (;;) {
        uint16_t v;
        if (seg_word) {
            c->ES = mem_rd16(c->DS, seg_word);
            v = size == 1 ? mem_rd8(c->ES, off) : mem_rd16(c->ES, off);
        } else {
            v = size == 1 ? mem_rd8(c->DS, off) : mem_rd16(c->DS, off);
        }
        if (size == 1)
            cmp8(fl, (uint8_t)v, 0);
        else
            cmp16(fl, v, 0);
        if (cc_e(fl)) return;
        // Nothing the pass reads changes before the next poll, so the
        // waiting poll polls at once and the bound is counted after it.
        rt_poll_fl_wait(c, fl, poll_addr);
        if (wait_bound_passed(&bound)) {
            if (do2_first_in_run(&s_told)) std::fprintf(stderr, "do2: %s: still not ended after 10 minutes; going on\n", what);
            return;
        }
    }
}
