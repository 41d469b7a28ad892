// The player's readers of song numbers: the two-byte and four-byte big-endian
// readers, which take the far address of the number as their argument, and
// the variable-length number reader, which reads at the position of the
// track that g_music_cur_pos designates and moves that position on.
//
// A position moves by its offset word alone: a number that runs past offset
// FFFFh goes on at offset 0000h of the same segment. What a number means is
// the caller's business.
//
// The readers take no byte past the bytes the song reader loaded: such a
// byte of a header field or chunk length reads as 0, and a variable-length
// number that would run past them reads as 0 with the position left on the
// first byte it could not take, where the track has reached its end (the
// event reader retires it there).
#include <cstdio>

#include "runtime/runner.h"
#include "translated/loader/loader.h"
#include "translated/music_player/music_player.h"
#include "translated/music_player/music_state.h"
#include "translated/music_prologue/music_pro_state.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct Read16Copy {
    RecompAt at;
    uint8_t saves = MUSIC_SAVES_SI;  // MusicSaves
};

struct Read32Copy {
    RecompAt at;
    uint16_t crt_seg, lshl;  // the C library's _aFlshl
    uint8_t saves = MUSIC_SAVES_SI;  // MusicSaves
};

struct VlqCopy {
    RecompAt at;
    const uint16_t *cur_pos;  // the far offset of g_music_cur_pos in the program's state record
    uint16_t cur_pos_word;   // DGROUP word holding the paragraph of g_music_cur_pos
    uint16_t crt_seg, lshl;  // the C library's _aFlshl
};

// Distances from each routine's entry.
constexpr uint16_t READ32_LSHL_RET = 0x38;  // return offset of the shift call
constexpr uint16_t READ32_LOOP = 0x4C;      // the loop's closing jump
constexpr uint16_t VLQ_LSHL_RET = 0x6E;
constexpr uint16_t VLQ_LOOP = 0x86;

// A number whose bytes all have bit 7 set would be read round its segment for
// ever. After one whole lap of 65536 bytes (no number that ends can be longer,
// unless the song changes while it is read) the reader ends the number there.
constexpr uint32_t VLQ_MAX_BYTES = 0x10000;

// Takes the byte at the far pointer argument [BP+6] and moves the argument's
// offset word on by one: LES BX, [BP+6] / INC word [BP+6] / byte ES:[BX].
uint8_t take_arg_byte(CpuContext *c, uint8_t *fl) {
    c->BX = rt_bp16(c, 6);
    c->ES = rt_bp16(c, 8);
    rt_bp_wr16(c, 6, inc16(fl, rt_bp16(c, 6)));
    return song_bytes_loaded(c->ES, c->BX, 1) ? mem_rd8(c->ES, c->BX) : 0;
}

void read16_body(CpuContext *c, const Read16Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const RtSaves saves = (RtSaves)music_saves_regs(k->saves);
    rt_enter(c, fl, 4, saves);
    c->SI = take_arg_byte(c, fl);
    c->CX = 8;
    c->AX = shl16(fl, c->SI, lo8(c->CX));
    c->CX = take_arg_byte(c, fl);
    rt_bp_wr16(c, -4, c->AX);
    c->AX = c->CX;
    c->AX = add16(fl, c->AX, rt_bp16(c, -4), 0);
    c->CX = c->AX;
    c->SI = c->AX;
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

void read32_body(CpuContext *c, const Read32Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const RtSaves saves = (RtSaves)music_saves_regs(k->saves);
    const uint16_t shift = k->saves == MUSIC_SAVES_SI_DI ? 1 : 0;
    rt_enter(c, fl, 10, saves);
    rt_bp_wr16(c, -4, 0);  // the accumulator
    rt_bp_wr16(c, -2, 0);
    c->SI = xor16(fl, c->SI, c->SI);
    for (;;) {
        cmp16(fl, c->SI, 4);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, (uint16_t)(READ32_LOOP + shift)));
        c->AX = take_arg_byte(c, fl);
        c->CX = 8;
        c->DX = 0;
        rt_bp_wr16(c, -10, c->AX);  // the byte as a u32
        rt_bp_wr16(c, -8, c->DX);
        c->AX = rt_bp16(c, -4);
        c->DX = rt_bp16(c, -2);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->lshl, recomp_cs(k->at), recomp_off(k->at, (uint16_t)(READ32_LSHL_RET + shift)));
        c->CX = rt_bp16(c, -10);
        c->BX = rt_bp16(c, -8);
        c->AX = add16(fl, c->AX, c->CX, 0);
        c->DX = add16(fl, c->DX, c->BX, fl[FG_CF]);
        rt_bp_wr16(c, -4, c->AX);
        rt_bp_wr16(c, -2, c->DX);
        c->SI = inc16(fl, c->SI);
    }
    c->AX = rt_bp16(c, -4);
    c->DX = rt_bp16(c, -2);
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

// The working position at [BP-0Ah] (offset) and [BP-8] (segment): LES BX from
// it, INC its offset word, byte ES:[BX].
uint8_t take_pos_byte(CpuContext *c, uint8_t *fl) {
    c->BX = rt_bp16(c, -0x0A);
    c->ES = rt_bp16(c, -0x08);
    rt_bp_wr16(c, -0x0A, inc16(fl, rt_bp16(c, -0x0A)));
    return mem_rd8(c->ES, c->BX);
}

// ES = the DGROUP word, ES:BX = g_music_cur_pos.
void load_cur_pos(CpuContext *c, const VlqCopy *k) {
    c->ES = mem_rd16(c->DS, k->cur_pos_word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, *k->cur_pos);
    c->ES = mem_rd16(seg, (uint16_t)(*k->cur_pos + 2));
}

// Whether the byte at the working position is a loaded song byte.
bool pos_byte_loaded(const CpuContext *c) { return song_bytes_loaded(rt_bp16(c, -0x08), rt_bp16(c, -0x0A), 1); }

void vlq_body(CpuContext *c, const VlqCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0x0E, RT_SAVE_NONE);
    // Locals: value [BP-4] (low) and [BP-2]; last byte [BP-6]; the working
    // position [BP-0Ah] and [BP-8]; the byte's low seven bits [BP-0Eh], [BP-0Ch].
    load_cur_pos(c, k);
    rt_bp_wr16(c, -0x0A, mem_rd16(c->ES, c->BX));
    rt_bp_wr16(c, -0x08, mem_rd16(c->ES, (uint16_t)(c->BX + 2)));
    bool cut = !pos_byte_loaded(c);
    c->AX = cut ? 0 : take_pos_byte(c, fl);
    c->DX = 0;
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, c->DX);
    c->AX = and16(fl, c->AX, 0x0080);
    c->DX = 0;
    if (!cc_e(fl)) {
        rt_bp_wr16(c, -4, and16(fl, rt_bp16(c, -4), 0x007F));
        rt_bp_wr16(c, -2, and16(fl, rt_bp16(c, -2), 0x0000));
        uint32_t taken = 1;
        for (;;) {
            if (!pos_byte_loaded(c)) {
                cut = true;
                break;
            }
            set_lo8(c->AX, take_pos_byte(c, fl));
            ++taken;
            rt_bp_wr8(c, -6, lo8(c->AX));
            c->AX = and16(fl, c->AX, 0x007F);
            c->DX = 0;
            rt_bp_wr16(c, -0x0E, c->AX);
            rt_bp_wr16(c, -0x0C, c->DX);
            c->AX = rt_bp16(c, -4);
            c->DX = rt_bp16(c, -2);
            c->CX = 7;
            rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->lshl, recomp_cs(k->at), recomp_off(k->at, VLQ_LSHL_RET));
            c->CX = rt_bp16(c, -0x0E);
            c->BX = rt_bp16(c, -0x0C);
            c->AX = add16(fl, c->AX, c->CX, 0);
            c->DX = add16(fl, c->DX, c->BX, fl[FG_CF]);
            rt_bp_wr16(c, -4, c->AX);
            rt_bp_wr16(c, -2, c->DX);
            set_lo8(c->AX, rt_bp8(c, -6));
            c->AX = and16(fl, c->AX, 0x0080);
            if (cc_e(fl)) break;
            if (taken >= VLQ_MAX_BYTES) {
                static uint32_t said;
                if (do2_first_in_run(&said)) {
                    std::fprintf(stderr, "do2: music: a variable-length number at %04X:%04X runs round its segment; "
                                 "it ends after 65536 bytes\n", rt_bp16(c, -0x08), rt_bp16(c, -0x0A));
                }
                c->AX = and16(fl, c->AX, 0);  // as if the last byte had ended it
                break;
            }
            rt_poll_fl(c, fl, recomp_image(k->at, VLQ_LOOP));
        }
    }
    if (cut) {
        rt_bp_wr16(c, -4, 0);
        rt_bp_wr16(c, -2, 0);
    }
    c->AX = rt_bp16(c, -0x0A);
    c->DX = rt_bp16(c, -0x08);
    load_cur_pos(c, k);
    mem_wr16(c->ES, c->BX, c->AX);
    mem_wr16(c->ES, (uint16_t)(c->BX + 2), c->DX);
    c->AX = rt_bp16(c, -4);
    c->DX = rt_bp16(c, -2);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(Read16Copy, read16_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_player/music_read16.inc"
#include "translated/music_prologue/music_pro_read16.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(Read32Copy, read32_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_player/music_read32.inc"
#include "translated/music_prologue/music_pro_read32.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(VlqCopy, vlq_body, prog, seg, off, &music_state_##prog.cur_pos, __VA_ARGS__)
#include "translated/music_player/music_vlq.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(VlqCopy, vlq_body, prog, seg, off, &music_pro_state_##prog.cur_pos, __VA_ARGS__)
#include "translated/music_prologue/music_pro_vlq.inc"
#undef RECOMP_COPY
