// The stage-start program: the intro screen of stage n, an animation of 40
// timer ticks and a hold of 10, then the dispatcher again with the stage's
// route letter and an argument beginning with "s", which makes the
// dispatcher start the stage program itself. Esc ends the intro early and
// takes the same exit. The program does not touch JM.REF.
//
//   main (010A:0002)    the launch check "L" "K" "S", the stage number from
//                       argument 4, the set-up, the animation and hold
//   set-up (010A:023E)  graphics, the intro bank, mode 13h, the palette file,
//                       the keyboard and tick handlers
//   exit (010A:03AB)    the six route strings, the handlers removed, the bank
//                       released, execl of the dispatcher
//
// The port's choices: fewer than three arguments fail the launch check as a
// mismatch does; a missing fourth argument and a stage number outside 0-5
// give stage 0, as a non-numeric argument does. Every wait for a tick polls,
// so a closed window or the seconds limit still ends it.
#include "translated/start/start_words.h"
#include "translated/framework/far_vars.h"
#include "translated/framework/program_main.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct StartCopy {
    RecompAt at;
};

// Segments of the program, relative to the load segment, and the routines main and the set-up call.
enum : uint16_t {
    SEG_MAIN = 0x010A,
    SEG_CRT = 0x0613,
    FAR_DATA = 0x08F8,
    DGROUP = 0x093B,
    CRT_EXIT = 0x01E3,
    CRT_ATOL = 0x1AC0,
    CRT_FMEMSET = 0x20A2,
    CRT_FMEMCPY = 0x2044,
    CRT_FMEMCPY_EXIT = 0x2D96,
    CRT_FMEMSET_EXIT = 0x2DF4,
    CRT_EXECL = 0x2838,
    SETUP_OFF = 0x023E,
    EXIT_OFF = 0x03AB,
};

// DGROUP words and far offsets of the variables these routines use.
enum : uint16_t {
    W_STAGE = 0x0508,
    F_STAGE = 0x041C,
    W_SCANCODE = 0x050A,
    F_SCANCODE = 0x0032,
    W_DEST = 0x050C,
    F_DEST = 0x000C,
    W_ITEMS = 0x050E,
    F_ITEMS = 0x0002,
    W_TICK = START_TICK_WORD,
    F_TICK = 0x004E,
    W_PALETTE = 0x052A,
    F_PALETTE = 0x0026,
};

// Strings in DGROUP.
enum : uint16_t {
    S_FONT = 0x0512,
    S_BANK = 0x0519,
    S_PALETTE = 0x051F,
    S_ROUTES = 0x052E,
    S_STAGE_ARG = 0x053A,
    S_SPEECH = 0x053C,
    S_DEVICE = 0x053E,
    S_NAME = 0x0540,
    S_PATH = 0x0548,
};

enum : int { ROUTE_STRINGS = -18, LOCALS_MAIN = 6, LOCALS_SETUP = 6, LOCALS_EXIT = 18 };
enum : uint16_t { SCAN_ESC = 0x01, FRAMES = 40, HOLD = 10, STAGES = 6, ITEM_BYTES = 10, SCREEN = 64000 };

// Poll points of main's loops, at their backward jumps: the two tick waits
// and the animation and hold loops.
enum : uint32_t { POLL_FRAME_WAIT = 0x1CC, POLL_FRAMES = 0x1DD, POLL_HOLD_WAIT = 0x20E, POLL_HOLD = 0x21F };

inline uint16_t dgroup() { return rt_seg(DGROUP); }

inline void call(CpuContext *c, uint8_t *fl, FarFn fn, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, fn, seg, off, rt_seg(SEG_MAIN), ret);
}

inline bool esc_last(CpuContext *c, uint8_t *fl) {
    cmp8(fl, far_rd8(c, W_SCANCODE, F_SCANCODE), SCAN_ESC);
    return cc_e(fl);
}

// Until the tick handler clears the flag, then set it again.
void wait_tick(CpuContext *c, uint8_t *fl, uint32_t poll) { prog_wait_tick(c, fl, W_TICK, F_TICK, poll); }

// Pushes the far pointer to item k of the intro bank.
void push_item(CpuContext *c, uint16_t k) {
    far_es(c, W_ITEMS);
    const uint16_t off = mem_rd16(c->ES, F_ITEMS), seg = mem_rd16(c->ES, (uint16_t)(F_ITEMS + 2));
    push16(c, seg);
    push16(c, (uint16_t)(off + ITEM_BYTES * k));
}

void blit(CpuContext *c, uint8_t *fl, uint16_t x, uint16_t y, uint16_t item, uint16_t ret) {
    push16(c, 0);
    push_item(c, item);
    push16(c, y);
    push16(c, x);
    call(c, fl, f_start_0515_01D9, 0x0515, 0x01D9, ret);
    rt_add_sp(c, fl, 10);
}

// The first byte of argument k, or 0 when there are fewer arguments.
uint8_t arg_char(CpuContext *c, uint16_t k) {
    if (rt_bp16(c, 6) <= k) return 0;
    const uint16_t vec_off = rt_bp16(c, 8), vec_seg = rt_bp16(c, 10);
    const uint16_t off = mem_rd16(vec_seg, (uint16_t)(vec_off + 4 * k));
    const uint16_t seg = mem_rd16(vec_seg, (uint16_t)(vec_off + 4 * k + 2));
    return mem_rd8(seg, off);
}

void start_main_body(CpuContext *c, const StartCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS_MAIN, RT_SAVE_SI_DI);

    // The launch check: the first bytes of arguments 1 to 3, in order.
    static const uint8_t kLaunch[3] = {'L', 'K', 'S'};
    for (uint16_t a = 1; a <= 3; ++a) {
        cmp8(fl, arg_char(c, a), kLaunch[a - 1]);
        if (cc_ne(fl)) {
            push16(c, 0);
            call(c, fl, nullptr, SEG_CRT, CRT_EXIT, 0x53);
            rt_add_sp(c, fl, 2);
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
    }

    // The stage number: atol of argument 4, its low word.
    uint16_t n = 0;
    if (rt_bp16(c, 6) > 4) {
        const uint16_t vec_off = rt_bp16(c, 8), vec_seg = rt_bp16(c, 10);
        push16(c, mem_rd16(vec_seg, (uint16_t)(vec_off + 18)));
        push16(c, mem_rd16(vec_seg, (uint16_t)(vec_off + 16)));
        call(c, fl, nullptr, SEG_CRT, CRT_ATOL, 0x71);
        rt_add_sp(c, fl, 4);
        n = c->AX;
    }
    if (n >= STAGES) n = 0;
    far_wr16(c, W_STAGE, F_STAGE, n);

    call(c, fl, f_start_010A_023E, SEG_MAIN, SETUP_OFF, 0x81);

    bool esc = false;
    for (c->SI = 0; c->SI < FRAMES; c->SI = inc16(fl, c->SI)) {
        if (esc_last(c, fl)) {
            esc = true;
            break;
        }
        far_es(c, W_DEST);
        const uint16_t dst_off = mem_rd16(c->ES, F_DEST), dst_seg = mem_rd16(c->ES, (uint16_t)(F_DEST + 2));
        push16(c, 0);
        push16(c, SCREEN);
        push16(c, 0);
        push16(c, dst_seg);
        push16(c, dst_off);
        call(c, fl, nullptr, SEG_CRT, CRT_FMEMSET, 0xBC);
        rt_add_sp(c, fl, 10);

        const int16_t i = (int16_t)c->SI, d = (int16_t)(i / 10);
        blit(c, fl, (uint16_t)(60 + 2 * i - 8 * d), (uint16_t)(63 + i / 3 - 4 * d), (uint16_t)(3 - d), 0x12C);
        const uint16_t stage = far_rd16(c, W_STAGE, F_STAGE);
        blit(c, fl, 40, 43, (uint16_t)(4 + 2 * stage), 0x164);
        blit(c, fl, 40, 123, (uint16_t)(5 + 2 * far_rd16(c, W_STAGE, F_STAGE)), 0x19C);

        push16(c, SCREEN);
        far_es(c, W_DEST);
        push16(c, mem_rd16(c->ES, (uint16_t)(F_DEST + 2)));
        push16(c, mem_rd16(c->ES, F_DEST));
        push16(c, 0xA000);
        push16(c, 0x0000);
        call(c, fl, nullptr, SEG_CRT, CRT_FMEMCPY, 0x1BE);
        rt_add_sp(c, fl, 10);
        wait_tick(c, fl, POLL_FRAME_WAIT);
        rt_poll_fl(c, fl, POLL_FRAMES);
    }
    for (c->DI = 0; c->DI < HOLD; c->DI = inc16(fl, c->DI)) {
        if (esc || esc_last(c, fl)) break;
        wait_tick(c, fl, POLL_HOLD_WAIT);
        rt_poll_fl(c, fl, POLL_HOLD);
    }
    call(c, fl, f_start_010A_03AB, SEG_MAIN, EXIT_OFF, 0x238);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void start_setup_body(CpuContext *c, const StartCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS_SETUP, RT_SAVE_SI_DI);
    push16(c, 0);
    push16(c, dgroup());
    push16(c, S_FONT);
    call(c, fl, f_start_015F_1CF4, 0x015F, 0x1CF4, 0x25D);
    rt_add_sp(c, fl, 6);
    push16(c, rt_seg(FAR_DATA));
    push16(c, F_ITEMS);
    push16(c, dgroup());
    push16(c, S_BANK);
    call(c, fl, f_start_0054_0008, 0x0054, 0x0008, 0x275);
    rt_add_sp(c, fl, 8);
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    far_es(c, W_PALETTE);
    push16(c, mem_rd16(c->ES, (uint16_t)(F_PALETTE + 2)));
    push16(c, mem_rd16(c->ES, F_PALETTE));
    push16(c, dgroup());
    push16(c, S_PALETTE);
    call(c, fl, f_start_046C_063C, 0x046C, 0x063C, 0x298);
    rt_add_sp(c, fl, 8);
    call(c, fl, f_start_0000_0000, 0x0000, 0x0000, 0x3A0);
    call(c, fl, f_start_0034_000A, 0x0034, 0x000A, 0x3A5);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void start_exit_body(CpuContext *c, const StartCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS_EXIT, RT_SAVE_SI_DI);
    for (uint16_t r = 0; r < STAGES; ++r) {
        push16(c, 2);
        push16(c, dgroup());
        push16(c, (uint16_t)(S_ROUTES + 2 * r));
        push16(c, c->SS);
        push16(c, (uint16_t)(c->BP + ROUTE_STRINGS + 3 * r));
        call(c, fl, nullptr, SEG_CRT, CRT_FMEMCPY_EXIT, (uint16_t)(0x3CC + 0x32 * r));
        rt_add_sp(c, fl, 10);
        push16(c, 1);
        push16(c, 0);
        push16(c, c->SS);
        push16(c, (uint16_t)(c->BP + ROUTE_STRINGS + 2 + 3 * r));
        call(c, fl, nullptr, SEG_CRT, CRT_FMEMSET_EXIT, (uint16_t)(0x3E3 + 0x32 * r));
        rt_add_sp(c, fl, 8);
    }
    call(c, fl, f_start_0034_0046, 0x0034, 0x0046, 0x4E5);
    call(c, fl, f_start_0000_003C, 0x0000, 0x003C, 0x4EA);
    push16(c, 16);
    far_es(c, W_ITEMS);
    push16(c, mem_rd16(c->ES, (uint16_t)(F_ITEMS + 2)));
    push16(c, mem_rd16(c->ES, F_ITEMS));
    call(c, fl, f_start_0054_0B10, 0x0054, 0x0B10, 0x4FB);
    rt_add_sp(c, fl, 6);

    const uint16_t n = far_rd16(c, W_STAGE, F_STAGE) < STAGES ? far_rd16(c, W_STAGE, F_STAGE) : 0;
    push16(c, 0);
    push16(c, 0);
    push16(c, dgroup());
    push16(c, S_STAGE_ARG);
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + ROUTE_STRINGS + 3 * n));
    push16(c, dgroup());
    push16(c, S_SPEECH);
    push16(c, dgroup());
    push16(c, S_DEVICE);
    push16(c, dgroup());
    push16(c, S_NAME);
    push16(c, dgroup());
    push16(c, S_PATH);
    call(c, fl, nullptr, SEG_CRT, CRT_EXECL, 0x548);
    rt_add_sp(c, fl, 28);
    push16(c, 0);
    call(c, fl, nullptr, SEG_CRT, CRT_EXIT, 0x554);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) STAGE_START_##routine(prog, seg, off)
#define STAGE_START_main(prog, seg, off) RECOMP_THUNK(StartCopy, start_main_body, prog, seg, off, )
#define STAGE_START_setup(prog, seg, off) RECOMP_THUNK(StartCopy, start_setup_body, prog, seg, off, )
#define STAGE_START_exit(prog, seg, off) RECOMP_THUNK(StartCopy, start_exit_body, prog, seg, off, )
#include "translated/start/start.inc"
#undef RECOMP_COPY
