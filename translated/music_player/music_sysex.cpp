// The two handlers of system-exclusive data (status F0h and F7h), reached
// through g_music_sysex_handler with the status byte as their one argument.
// The event reader has already stepped over the status byte, so the current
// track's position stands on the data's length, a variable-length number.
//
// The skip (PC speaker, FM chip) reads the length and moves the position past
// the data. The output (external MIDI) sends the status byte and then the data
// byte by byte through g_music_midi_out, and moves the position past them.
// Both add only the length's low word to the position's offset word, which
// wraps inside its segment.
//
// The output counts its bytes as a signed 32-bit number against the length,
// inside the timer interrupt: one message sends at most MUSIC_FORWARD_MAX data
// bytes, one segment's worth, so a corrupt length cannot hold the tick for hours.
// A length with bit 31 set sends the status byte alone.
//
// The prologue programs and the code-entry program carry the same two
// handlers (music_pro_sysex_skip.inc, music_pro_sysex_out.inc).
#include "translated/music_player/music_forward.h"
#include "translated/music_player/music_player.h"
#include "translated/music_prologue/music_pro_state.h"
#include "translated/framework/recomp_decls.h"

namespace {

// The prologue build's copies save SI and DI in their frames too; every
// distance from the entry is then two bytes longer.
struct SysexCopy {
    RecompAt at;
    const uint16_t *cur_pos;   // far offset of g_music_cur_pos in the program's state record
    const uint16_t *midi_out;  // far offset of g_music_midi_out there
    uint16_t pos_word;         // the DGROUP word for g_music_cur_pos
    uint16_t reader;           // the variable-length number reader's offset
    uint16_t out_word;         // the output's DGROUP word for g_music_midi_out
    uint8_t saves;             // RT_SAVE_NONE, or RT_SAVE_SI_DI in the prologue build
};

constexpr uint16_t RET_READER = 0x0C;  // the same in both handlers
// The output's distances from its entry.
constexpr uint16_t OUT_WORD_AFTER = 0x16;  // the player's DGROUP word for g_music_midi_out, from pos_word
constexpr uint16_t RET_STATUS = 0x22, RET_DATA = 0x5C;
constexpr uint16_t LOOP_HIGH = 0x70, LOOP_LOW = 0x79;  // the two jumps back into the loop

// A distance from the entry, two bytes on where the frame saves SI and DI.
uint16_t at_(const SysexCopy *k, uint16_t d) { return (uint16_t)(d + (k->saves == RT_SAVE_SI_DI ? 2 : 0)); }

// ES:BX = g_music_cur_pos, the current track's MusicTrack.pos entry.
void load_cur_pos(CpuContext *c, const SysexCopy *k) {
    c->ES = mem_rd16(c->DS, k->pos_word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, *k->cur_pos);
    c->ES = mem_rd16(seg, (uint16_t)(*k->cur_pos + 2));
}

void read_length(CpuContext *c, uint8_t *fl, const SysexCopy *k) {
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->reader, recomp_cs(k->at), recomp_off(k->at, at_(k, RET_READER)));
}

// The position's offset word += AX.
void advance_position(CpuContext *c, uint8_t *fl, const SysexCopy *k) {
    load_cur_pos(c, k);
    mem_wr16(c->ES, c->BX, add16(fl, mem_rd16(c->ES, c->BX), c->AX, 0));
}

void skip_body(CpuContext *c, const SysexCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, k->saves);
    // The argument [BP+6], the status byte, is not read. Locals: the length
    // [BP-4] (low), [BP-2].
    read_length(c, fl, k);
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, c->DX);
    c->AX = rt_bp16(c, -4);
    c->DX = rt_bp16(c, -2);
    advance_position(c, fl, k);
    rt_leave_far(c, fl, k->saves, RT_RESET_SP);
}

// Pushes AL as a word and calls g_music_midi_out.
void send_byte(CpuContext *c, uint8_t *fl, const SysexCopy *k, uint16_t ret) {
    c->AX = and16(fl, c->AX, 0x00FF);
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, k->out_word);
    const uint16_t off = mem_rd16(c->ES, *k->midi_out), seg = mem_rd16(c->ES, (uint16_t)(*k->midi_out + 2));
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

void output_body(CpuContext *c, const SysexCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, k->saves);
    // The argument [BP+6]: the status byte. Locals: the length [BP-8] (low),
    // [BP-6]; the count of data bytes sent [BP-4] (low), [BP-2].
    read_length(c, fl, k);
    rt_bp_wr16(c, -8, c->AX);
    rt_bp_wr16(c, -6, c->DX);
    c->AX = rt_bp16(c, 6);
    send_byte(c, fl, k, at_(k, RET_STATUS));
    rt_bp_wr16(c, -4, 0);
    rt_bp_wr16(c, -2, 0);
    uint32_t sent = 0;
    for (;;) {
        c->AX = rt_bp16(c, -8);
        c->DX = rt_bp16(c, -6);
        cmp16(fl, rt_bp16(c, -2), c->DX);
        uint16_t back;
        if (cc_l(fl)) {
            back = at_(k, LOOP_HIGH);
        } else {
            if (cc_g(fl)) break;
            cmp16(fl, rt_bp16(c, -4), c->AX);
            if (!cc_b(fl)) break;
            back = at_(k, LOOP_LOW);
        }
        if (music_forward_bounded(sent, (uint32_t)c->DX << 16 | c->AX, "a system-exclusive message")) break;
        rt_poll_fl(c, fl, recomp_image(k->at, back));
        // Data byte n lies at the position's offset + n.
        c->AX = rt_bp16(c, -4);
        c->DX = rt_bp16(c, -2);
        load_cur_pos(c, k);
        c->CX = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
        c->BX = add16(fl, mem_rd16(c->ES, c->BX), c->AX, 0);
        c->ES = c->CX;
        set_lo8(c->AX, mem_rd8(c->ES, c->BX));
        send_byte(c, fl, k, at_(k, RET_DATA));
        rt_bp_wr16(c, -4, add16(fl, rt_bp16(c, -4), 1, 0));
        rt_bp_wr16(c, -2, add16(fl, rt_bp16(c, -2), 0, fl[FG_CF]));
        ++sent;
    }
    c->AX = rt_bp16(c, -8);
    c->DX = rt_bp16(c, -6);
    advance_position(c, fl, k);
    rt_leave_far(c, fl, k->saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, pos_word, reader)                                                      \
    RECOMP_THUNK(SysexCopy, skip_body, prog, seg, off, &music_state_##prog.cur_pos, &music_state_##prog.midi_out, \
                 pos_word, reader, (uint16_t)((pos_word) + OUT_WORD_AFTER), RT_SAVE_NONE)
#include "translated/music_player/music_sysex_skip.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, pos_word, reader)                                                        \
    RECOMP_THUNK(SysexCopy, output_body, prog, seg, off, &music_state_##prog.cur_pos, &music_state_##prog.midi_out, \
                 pos_word, reader, (uint16_t)((pos_word) + OUT_WORD_AFTER), RT_SAVE_NONE)
#include "translated/music_player/music_sysex_out.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, pos_word, reader)                                                        \
    RECOMP_THUNK(SysexCopy, skip_body, prog, seg, off, &music_pro_state_##prog.cur_pos,                         \
                 &music_pro_state_##prog.midi_out, pos_word, reader, 0, RT_SAVE_SI_DI)
#include "translated/music_prologue/music_pro_sysex_skip.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, out_word, pos_word, reader)                                              \
    RECOMP_THUNK(SysexCopy, output_body, prog, seg, off, &music_pro_state_##prog.cur_pos,                       \
                 &music_pro_state_##prog.midi_out, pos_word, reader, out_word, RT_SAVE_SI_DI)
#include "translated/music_prologue/music_pro_sysex_out.inc"
#undef RECOMP_COPY
