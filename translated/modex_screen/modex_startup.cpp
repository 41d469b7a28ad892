// The start-up routines of the planar-mode programs: each runs its program's
// set-up steps (resource loading, the planar screen, further loading, the
// tick and keyboard handlers, in the code-entry program the sound) in a fixed
// order, as far calls without arguments whose results are not read. The two
// prologue programs also take a 40000-byte far buffer after their first step
// and end the program when it cannot be had: the game's message, then exit
// status 1 (the game passes 0, which would report a refused allocation as a
// clean end). Where the program file's header left the heap too small, a
// line on standard error names that file after the game's message.
#include "machine/heap.h"
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

constexpr int STARTUP_CALLS = 6;

struct StartupCopy {
    RecompAt at;
    uint16_t crt_seg, fmalloc, puts, exit;
    uint16_t buffer_word, buffer_off, message;
    uint8_t calls_before, calls;
    RecompAt callee[STARTUP_CALLS];
};

// Where the calls return: each far call takes five bytes after the frame's
// nine; after the buffer's code the calls go on from 53h.
enum : uint16_t {
    FIRST_RET = 0x0E,
    CALL_BYTES = 5,
    RET_FMALLOC = 0x17,
    RET_PUTS = 0x45,
    RET_EXIT = 0x50,
    AFTER_BUFFER_RET = 0x58,
    BUFFER_BYTES = 40000,
    EXIT_FAILURE_STATUS = 1,
};

// _fmalloc(40000) into the far pointer, stored before it is tested; a null
// pointer prints the message and ends the program.
void take_buffer(CpuContext *c, uint8_t *fl, const StartupCopy *k) {
    const uint16_t cs = recomp_cs(k->at);
    c->AX = BUFFER_BYTES;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmalloc, cs, recomp_off(k->at, RET_FMALLOC));
    rt_add_sp(c, fl, 2);
    c->ES = mem_rd16(c->DS, k->buffer_word);
    mem_wr16(c->ES, k->buffer_off, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->buffer_off + 2), c->DX);
    test16(fl, c->AX, c->AX);
    if (cc_ne(fl)) return;
    test16(fl, c->DX, c->DX);
    if (cc_ne(fl)) return;
    push16(c, c->DS);
    c->AX = k->message;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->puts, cs, recomp_off(k->at, RET_PUTS));
    rt_add_sp(c, fl, 4);
    heap_report_refusal(nullptr, "the program stops");
    c->AX = EXIT_FAILURE_STATUS;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->exit, cs, recomp_off(k->at, RET_EXIT));
    rt_add_sp(c, fl, 2);
}

void startup_body(CpuContext *c, const StartupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const bool buffer = k->fmalloc != 0;
    uint16_t ret = FIRST_RET;
    for (int i = 0; i < k->calls; ++i) {
        if (buffer && i == k->calls_before) {
            take_buffer(c, fl, k);
            ret = AFTER_BUFFER_RET;
        }
        rt_call_far_fl(c, fl, nullptr, k->callee[i].seg, k->callee[i].off, recomp_cs(k->at), recomp_off(k->at, ret));
        ret = (uint16_t)(ret + CALL_BYTES);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StartupCopy, startup_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/startup.inc"
#undef RECOMP_COPY
