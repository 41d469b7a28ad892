// The row-wave latch copy of the Mode X screen library and its folded sine.
// Rows 22-178 of the draw page are copied from the page slot A800h (even
// shift) or AC00h (odd shift), each turned left with wrap-around by
// n = x / 2 byte positions, x = (sin(angle) / (row + 63) + g_wave_step + 150)
// rem 160, angle = (row * g_wave_step / 10 + g_wave_step) rem 360; four
// pixels per byte position through the latches (map mask 0Fh, write mode 1).
// Angles below 0 and shifts below -1, which no caller's step produces, are
// computed and passed on as they come (the fold then reads the words before
// its table).
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

struct RowWaveCopy {
    RecompAt at;
    uint16_t wave_word, rect, sine;
};

struct SineCopy {
    RecompAt at;
    uint16_t table;
};

enum : uint16_t {
    WAVE_FIRST_ROW = 22,
    WAVE_END_ROW = 179,
    WAVE_STEP_OFF = 0x0042,  // g_wave_step in the paragraph of g_wave_seg
};

// Where the row body divides, calls and polls, from the entry.
enum : uint16_t {
    AT_DIV_10 = 0x44,
    AT_DIV_360 = 0x53,
    RET_SINE = 0x5B,
    AT_DIV_ROW = 0x65,
    AT_DIV_160 = 0x72,
    AT_REM_2 = 0x7E,
    AT_DIV_2 = 0x9C,
    RET_FIRST_COPY = 0xC1,
    RET_SECOND_COPY = 0xED,
    AT_ROW_POLL = 0xFB,
};

inline uint16_t wave_step(CpuContext *c, const RowWaveCopy *k) {
    c->ES = mem_rd16(c->DS, k->wave_word);
    return mem_rd16(c->ES, WAVE_STEP_OFF);
}

// AX := AX / divisor, DX := the remainder, signed, after CWD.
inline void divide(CpuContext *c, uint16_t divisor, const RowWaveCopy *k, uint16_t at) {
    cwd(c);
    c->BX = divisor;
    idiv16(c, c->BX, recomp_image(k->at, at));
}

void rect_copy(CpuContext *c, uint8_t *fl, const RowWaveCopy *k, uint16_t src, uint16_t src_col, uint16_t row,
               uint16_t dst_col, uint16_t width, uint16_t ret) {
    push16(c, 1);
    push16(c, width);
    push16(c, row);
    push16(c, dst_col);
    push16(c, row);
    push16(c, src_col);
    push16(c, src);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->rect, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 14);
}

// row_wave_copy(). Locals: [BP-2] row, [BP-4] x then n, [BP-8] source
// segment, [BP-10] base = g_wave_step + 150.
void row_wave_body(CpuContext *c, const RowWaveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    c->DX = PORT_SEQ_INDEX;
    c->AX = MAP_MASK_ALL;
    port_out16(PORT_SEQ_INDEX, c->AX);
    set_write_mode(c, fl, 1);
    rt_bp_wr16(c, -2, WAVE_FIRST_ROW);
    for (;;) {
        cmp16(fl, rt_bp16(c, -2), WAVE_END_ROW);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, AT_ROW_POLL));
        const uint16_t row = rt_bp16(c, -2);
        rt_bp_wr16(c, -10, add16(fl, wave_step(c, k), 150, 0));
        c->AX = wave_step(c, k);
        imul16(c, fl, row);
        divide(c, 10, k, AT_DIV_10);                      // t
        c->AX = add16(fl, c->AX, wave_step(c, k), 0);     // a
        divide(c, 360, k, AT_DIV_360);                    // angle in DX
        push16(c, c->DX);
        rt_call_far_fl(c, fl, nullptr, k->at.seg, k->sine, recomp_cs(k->at), recomp_off(k->at, RET_SINE));
        rt_add_sp(c, fl, 2);
        divide(c, add16(fl, row, 63, 0), k, AT_DIV_ROW);  // q
        c->AX = add16(fl, c->AX, rt_bp16(c, -10), 0);
        divide(c, 160, k, AT_DIV_160);
        rt_bp_wr16(c, -4, c->DX);                         // x
        c->AX = rt_bp16(c, -4);
        divide(c, 2, k, AT_REM_2);
        cmp16(fl, c->DX, 0);
        rt_bp_wr16(c, -8, cc_e(fl) ? PAGE_A800 : PAGE_AC00);
        c->AX = rt_bp16(c, -4);
        divide(c, 2, k, AT_DIV_2);
        rt_bp_wr16(c, -4, c->AX);                         // n
        const uint16_t n = rt_bp16(c, -4), src = rt_bp16(c, -8);
        rect_copy(c, fl, k, src, n, row, 0, sub16(fl, ROW_BYTES, n, 0), RET_FIRST_COPY);
        cmp16(fl, rt_bp16(c, -4), 0);
        if (cc_ne(fl)) {
            const uint16_t n2 = rt_bp16(c, -4);
            rect_copy(c, fl, k, rt_bp16(c, -8), 0, row, sub16(fl, ROW_BYTES, n2, 0), n2, RET_SECOND_COPY);
        }
        rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)));
    }
    set_write_mode(c, fl, 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// folded_sine(int angle): +table[a] for 0-90, +table[180 - a] for 91-180,
// -table[a - 180] for 181-270, -table[360 - a] for 271-359; DX:AX the
// signed product of the table word and the sign, BX twice the folded angle.
void folded_sine_body(CpuContext *c, const SineCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->DI = rt_bp16(c, 6);
    c->SI = 1;
    cmp16(fl, c->DI, 180);
    if (cc_g(fl)) {
        c->DI = sub16(fl, c->DI, 180, 0);
        c->SI = 0xFFFF;
    }
    cmp16(fl, c->DI, 90);
    if (cc_g(fl)) c->DI = sub16(fl, 180, c->DI, 0);
    c->BX = shl16(fl, c->DI, 1);
    c->AX = mem_rd16(c->DS, (uint16_t)(k->table + c->BX));
    imul16(c, fl, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(RowWaveCopy, row_wave_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/row_wave.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SineCopy, folded_sine_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/folded_sine.inc"
#undef RECOMP_COPY
