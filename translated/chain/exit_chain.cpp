// The exits through which a program hands the game on: stop what runs (the
// voice clip, the music and its timer handler, the tick and keyboard
// handlers, the animation buffer), save the game-state record where the
// program carries it forward, then start the dispatcher through execl with
// the route strings of the program's data:
//     execl(path, name, device, speech, route [, extra], NULL)
// and exit(0) should execl come back. In this system execl does not come
// back: the exec hook hands the request to the runner.
//
// One body serves every copy: the stage exits A and B, the bonus stage's
// and the prologue programs' exits, the first interlude's exit, and the
// first stage's completion, which first puts the screen back to text mode
// (its one call with an argument, the mode 3 pushed as a word). A copy's row
// lists its calls in their order, the C library, the DGROUP paragraph
// (pushed as a constant, not DS) and the string offsets; every return
// offset follows from the entry, each far call taking 5 bytes.
//
// The scene programs' exits guard the sound shutdown with the word that says
// whether the program has music: an EXIT_IF_SET entry names the word (its
// DGROUP word and far offset in place of a callee) and lets the next call
// run only when the word is nonzero; the test is 15 bytes of code.
//
// The port's guards for an exit taken while the program is still setting
// up: a handler's removal runs only while its vector points at the
// program's own handler (so no vector is set to a value never saved), and
// the record is saved only after this program run has loaded it.
#include "translated/chain/ref_record.h"
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

enum ExitRole : uint8_t {
    EXIT_SOUND, EXIT_TICK, EXIT_KEYBOARD, EXIT_SAVE, EXIT_VOICE, EXIT_MUSIC, EXIT_BUFFER,
    EXIT_TEXT_MODE,  // the video-mode routine with the word 3
    EXIT_IF_SET,     // the next call runs only while the word at DGROUP word seg, offset off is nonzero
};

struct ExitCall {
    ExitRole role;
    uint16_t seg, off;  // EXIT_IF_SET: the DGROUP word and the far offset of the word tested
};

struct ExitCopy {
    RecompAt at;
    const ExitCall *calls;
    uint8_t call_count;
    uint16_t crt_seg, execl, exit;
    uint16_t dgroup;
    uint16_t path, name, device, speech, route, extra;  // DGROUP offsets; extra 0: three route arguments
    uint16_t tick_seg, tick_off, kbd_seg, kbd_off;       // the program's tick and keyboard handlers
};

enum : uint16_t {
    FIRST_RETURN = 0x0E,  // after the frame and the first 5-byte far call
    CALL_BYTES = 5,
    EXECL_AFTER_LAST3 = 0x35,  // the pushes of three route arguments, then the call
    EXECL_AFTER_LAST4 = 0x3D,  // of four
    EXIT_AFTER_EXECL = 0x0C,
    MODE_PUSH_BYTES = 4,  // mov ax, 3 / push ax before the call
    MODE_POP_BYTES = 3,   // add sp, 2 after it
    TEXT_MODE = 3,
    GUARD_BYTES = 0x0F,   // the test of the guard's word and its jump
};

// Whether interrupt vector `n` points at seg:off of the program.
bool vector_is(uint8_t n, uint16_t seg, uint16_t off) {
    return mem_rd16(0, (uint16_t)(4 * n)) == off && mem_rd16(0, (uint16_t)(4 * n + 2)) == rt_seg(seg);
}

bool runs(const ExitCopy *k, const ExitCall &call) {
    switch (call.role) {
    case EXIT_TICK: return vector_is(0x08, k->tick_seg, k->tick_off);
    case EXIT_KEYBOARD: return vector_is(0x09, k->kbd_seg, k->kbd_off);
    case EXIT_SAVE: return ref_record_loaded();
    default: return true;
    }
}

void exit_chain_body(CpuContext *c, const ExitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t cs = recomp_cs(k->at);
    // Each call's return offset follows from the code before it: the guard
    // tests, the text mode's push and pop, the calls themselves.
    uint16_t start = (uint16_t)(FIRST_RETURN - CALL_BYTES), last = start;
    bool skip = false;
    for (uint16_t i = 0; i < k->call_count; ++i) {
        const ExitCall &call = k->calls[i];
        if (call.role == EXIT_IF_SET) {
            start = (uint16_t)(start + GUARD_BYTES);
            far_es(c, call.seg);
            cmp16(fl, mem_rd16(c->ES, call.off), 0);
            skip = cc_e(fl);
            continue;
        }
        const bool mode = call.role == EXIT_TEXT_MODE;
        last = (uint16_t)(start + (mode ? MODE_PUSH_BYTES : 0) + CALL_BYTES);
        start = (uint16_t)(last + (mode ? MODE_POP_BYTES : 0));
        const bool skipped = skip;
        skip = false;
        if (skipped || !runs(k, call)) continue;
        if (mode) {
            c->AX = TEXT_MODE;
            push16(c, c->AX);
        }
        rt_call_far_fl(c, fl, nullptr, call.seg, call.off, cs, recomp_off(k->at, last));
        if (mode) rt_add_sp(c, fl, 2);
    }
    const bool four = k->extra != 0;
    const uint16_t dgroup = rt_seg(k->dgroup);
    push16(c, 0);
    push16(c, 0);
    const uint16_t strings[6] = {k->extra, k->route, k->speech, k->device, k->name, k->path};
    for (int i = four ? 0 : 1; i < 6; ++i) {
        push16(c, dgroup);
        push16(c, strings[i]);
    }
    const uint16_t ret_execl = (uint16_t)(last + (four ? EXECL_AFTER_LAST4 : EXECL_AFTER_LAST3));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->execl, cs, recomp_off(k->at, ret_execl));
    rt_add_sp(c, fl, four ? 28 : 24);
    c->AX = 0;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->exit, cs, recomp_off(k->at, (uint16_t)(ret_execl + EXIT_AFTER_EXECL)));
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/chain/exit_calls.inc"

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ExitCopy, exit_chain_body, prog, seg, off, __VA_ARGS__)
#include "translated/chain/exit_chain.inc"
#undef RECOMP_COPY
