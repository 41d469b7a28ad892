// The first stage's status display, drawn over the finished scene each
// frame: the lives number with its picture at the bottom right, the score
// at the top left, the top-centre picture (through the centred blitter and
// its tint) with three icons over it, the row of marks at the top right and
// the picture at the bottom left. Numbers go through the number writer,
// which draws one digit picture per character, eight pixels apart; any
// byte that is not a digit shows as the digit 0.
//
// The numbers are formatted into a 10-byte buffer in the display's frame.
// A text of ten characters or more keeps its first nine: the bytes above
// the buffer are put back as they were and the tenth byte ends the text.
// A picture number from the icon or corner bytes beyond the picture table
// (200 entries) draws nothing.
#include "translated/stage1/st1_vars.h"

namespace {

// ---- number writer ---------------------------------------------------------------

struct NumberCopy {
    RecompAt at;
    uint16_t crt_seg, fstrlen;
    uint16_t glyph_seg, glyph_off;
};

enum : uint16_t { NUM_RET_STRLEN = 0x18, NUM_RET_GLYPH = 0x6F, NUM_POLL = 0x83, GLYPH_ADVANCE = 8 };
enum : int { NUM_X = 6, NUM_Y = 8, NUM_BASE = 10, NUM_TEXT = 12, NUM_TEXT_SEG = 14 };

void glyph(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t ret, uint16_t x, uint16_t y,
           uint16_t entry) {
    push16(c, rt_seg(ST1_FAR));
    push16(c, st1_picture(entry));
    push16(c, y);
    push16(c, x);
    st1_call(c, fl, at, seg, off, ret);
    rt_add_sp(c, fl, 8);
}

void number_body(CpuContext *c, const NumberCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        push16(c, rt_bp16(c, NUM_TEXT_SEG));
        push16(c, rt_bp16(c, NUM_TEXT));
        st1_call(c, fl, k->at, k->crt_seg, k->fstrlen, NUM_RET_STRLEN);
        rt_add_sp(c, fl, 4);
        cmp16(fl, c->SI, c->AX);
        if (!cc_l(fl)) break;
        const uint8_t ch = mem_rd8(rt_bp16(c, NUM_TEXT_SEG), (uint16_t)(rt_bp16(c, NUM_TEXT) + c->SI));
        c->DI = rt_bp16(c, NUM_BASE);
        if (ch >= '0' && ch <= '9') c->DI = (uint16_t)(c->DI + (ch - '0'));
        glyph(c, fl, k->at, k->glyph_seg, k->glyph_off, NUM_RET_GLYPH,
              (uint16_t)(rt_bp16(c, NUM_X) + GLYPH_ADVANCE * c->SI), rt_bp16(c, NUM_Y), c->DI);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(k->at, NUM_POLL));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- status display ----------------------------------------------------------------

struct StatusCopy {
    RecompAt at;
    uint16_t crt_seg, sprintf;
    uint16_t lives_format, score_format;                                   // DGROUP offsets
    uint16_t lives_word, score_word, icons_word, marks_word, corner_word;  // DGROUP words
    uint16_t number_seg, number_off, glyph_seg, glyph_off, centred_seg, centred_off;
};

enum : uint16_t {
    RET_LIVES_PICTURE = 0x1F,
    RET_SPRINTF_LIVES = 0x3A,
    RET_NUMBER_LIVES = 0x55,
    RET_SPRINTF_SCORE = 0x7A,
    RET_NUMBER_SCORE = 0x95,
    RET_CENTRE = 0xAC,
    RET_ICON = 0xE0,
    ICON_POLL = 0xEC,
    RET_MARK = 0x10B,
    MARK_POLL = 0x11E,
    RET_CORNER = 0x14A,
    PICTURE_ENTRIES = 200,
    TEXT_BYTES = 10,
    GUARD_BYTES = 16,  // room for the longest text of any format of four bytes
};
enum : int { BUFFER = -10 };

// sprintf(buffer, format, value words...), the text kept within the buffer.
void format(CpuContext *c, uint8_t *fl, const StatusCopy *k, uint16_t fmt, const uint16_t *words, int n, uint16_t ret) {
    const uint16_t buf = (uint16_t)(c->BP + BUFFER);
    uint8_t above[GUARD_BYTES];
    for (int i = 0; i < GUARD_BYTES; ++i) above[i] = mem_rd8(c->SS, (uint16_t)(buf + TEXT_BYTES + i));
    for (int i = n; i-- > 0;) push16(c, words[i]);
    push16(c, c->DS);
    push16(c, fmt);
    push16(c, c->SS);
    push16(c, buf);
    st1_call(c, fl, k->at, k->crt_seg, k->sprintf, ret);
    rt_add_sp(c, fl, (uint16_t)(8 + 2 * n));
    if (c->AX >= TEXT_BYTES) {
        for (int i = 0; i < GUARD_BYTES; ++i) {
            const uint16_t at = (uint16_t)(buf + TEXT_BYTES + i);
            if (mem_rd8(c->SS, at) != above[i]) mem_wr8(c->SS, at, above[i]);
        }
        mem_wr8(c->SS, (uint16_t)(buf + TEXT_BYTES - 1), 0);
    }
}

void number(CpuContext *c, uint8_t *fl, const StatusCopy *k, uint16_t x, uint16_t y, uint16_t ret) {
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + BUFFER));
    push16(c, 167);
    push16(c, y);
    push16(c, x);
    st1_call(c, fl, k->at, k->number_seg, k->number_off, ret);
    rt_add_sp(c, fl, 10);
}

void status_body(CpuContext *c, const StatusCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, TEXT_BYTES, RT_SAVE_SI_DI);
    glyph(c, fl, k->at, k->glyph_seg, k->glyph_off, RET_LIVES_PICTURE, 280, 180, 130);
    const uint16_t lives = far_rd16(c, k->lives_word, ST1_LIVES);
    format(c, fl, k, k->lives_format, &lives, 1, RET_SPRINTF_LIVES);
    number(c, fl, k, 300, 185, RET_NUMBER_LIVES);
    far_es(c, k->score_word);
    const uint16_t score[2] = {mem_rd16(c->ES, ST1_SCORE), mem_rd16(c->ES, ST1_SCORE + 2)};
    format(c, fl, k, k->score_format, score, 2, RET_SPRINTF_SCORE);
    number(c, fl, k, 5, 6, RET_NUMBER_SCORE);
    glyph(c, fl, k->at, k->centred_seg, k->centred_off, RET_CENTRE, 160, 9, 128);
    for (c->SI = 0;;) {
        const uint16_t entry = far_rd8(c, k->icons_word, (uint16_t)(ST1_ICONS + c->SI));
        if (entry < PICTURE_ENTRIES)
            glyph(c, fl, k->at, k->glyph_seg, k->glyph_off, RET_ICON, (uint16_t)(137 + 18 * c->SI), 5, entry);
        if (!st1_loop_next(c, fl, c->SI, 3, recomp_image(k->at, ICON_POLL))) break;
    }
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, far_rd16(c, k->marks_word, ST1_MARKS));
        if (!cc_l(fl)) break;
        glyph(c, fl, k->at, k->glyph_seg, k->glyph_off, RET_MARK, (uint16_t)(270 + 8 * c->SI), 9, 129);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(k->at, MARK_POLL));
    }
    const uint16_t corner = (uint16_t)(131 + far_rd8(c, k->corner_word, ST1_CORNER));
    if (corner < PICTURE_ENTRIES) glyph(c, fl, k->at, k->glyph_seg, k->glyph_off, RET_CORNER, 1, 170, corner);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(NumberCopy, number_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/number_writer.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StatusCopy, status_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/status.inc"
#undef RECOMP_COPY
