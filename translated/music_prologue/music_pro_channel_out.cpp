// The prologue player's channel-message handler for the external MIDI
// devices: every message goes out through g_music_midi_out byte by byte,
// always with its status byte (no running status on the wire): then, by the
// class in bits 6-4 of the status, two data bytes (classes 0-3 and 6), one
// (classes 4 and 5) or none (class 7, the system messages, which leave the
// position where it is). The position moves past the data bytes sent.
//
// While g_music_velocity_cut_on is set, a note on's velocity goes out
// lowered by g_music_velocity_cut, never below 0. The prologue programs take
// the low byte of the difference and send 0 when its bit 7 is set (so a cut
// above the velocity by more than 80h leaves a velocity again); the
// code-entry program sends 0 whenever the cut exceeds the velocity. No
// velocity table is kept.
#include "translated/music_prologue/music_pro_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

// How a copy lowers the velocity and where it keeps the class.
enum ChannelOutForm : uint8_t {
    CHANNEL_OUT_PROLOGUE,  // class in SI; V = low byte of velocity - cut, 0 when its bit 7 is set
    CHANNEL_OUT_CODE,      // class, lowered velocity and cut in frame words; 0 when the cut exceeds the velocity
};

struct ChannelOutCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t out_word;        // DGROUP word for g_music_midi_out
    uint16_t first_pos_word;  // DGROUP word for g_music_cur_pos when the first data byte is read
    uint16_t pos_word;        // ... for every other access
    uint16_t cut_word, cut_on_word;
    uint8_t form;  // ChannelOutForm
};

// Return offsets of the byte outputs, and the class jump's poll address, from the entry.
constexpr uint16_t RET_STATUS = 0x26, RET_FIRST = 0x4A, RET_LOWERED = 0xB3, RET_SECOND = 0xD6, RET_ONE = 0x105;
constexpr uint16_t POLL_CLASS = 0x33;

// The frame: [BP-6] the second data byte (prologue) or the cut (code entry),
// [BP-4] the lowered velocity, [BP-2] the class (code entry).
enum : int16_t { L_SECOND = -6, L_CUT = -6, L_LOWERED = -4, L_CLASS = -2 };

constexpr uint8_t NOTE_ON = 1;

// Pushes AX and calls g_music_midi_out.
void send(CpuContext *c, uint8_t *fl, const ChannelOutCopy *k, uint16_t ret) {
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, k->out_word);
    const uint16_t off = mem_rd16(c->ES, k->ms->midi_out), seg = mem_rd16(c->ES, (uint16_t)(k->ms->midi_out + 2));
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

// ES:BX = the current track's position, through g_music_cur_pos and the word `w`.
void load_position(CpuContext *c, const ChannelOutCopy *k, uint16_t w) {
    c->ES = mem_rd16(c->DS, w);
    uint16_t seg = c->ES;
    const uint16_t entry = mem_rd16(seg, k->ms->cur_pos);
    c->ES = mem_rd16(seg, (uint16_t)(k->ms->cur_pos + 2));
    seg = c->ES;
    c->BX = mem_rd16(seg, entry);
    c->ES = mem_rd16(seg, (uint16_t)(entry + 2));
}

// AX = the data byte at the position + n.
void data_byte(CpuContext *c, const ChannelOutCopy *k, uint16_t w, uint16_t n) {
    load_position(c, k, w);
    c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + n));
}

// The position's offset word += n.
void move_on(CpuContext *c, uint8_t *fl, const ChannelOutCopy *k, uint16_t n) {
    c->ES = mem_rd16(c->DS, k->pos_word);
    const uint16_t seg = c->ES;
    const uint16_t entry = mem_rd16(seg, k->ms->cur_pos);
    c->ES = mem_rd16(seg, (uint16_t)(k->ms->cur_pos + 2));
    mem_wr16(c->ES, entry, add16(fl, mem_rd16(c->ES, entry), n, 0));
}

uint8_t far_byte(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd8(c->ES, off);
}

void channel_out_body(CpuContext *c, const ChannelOutCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const bool code = k->form == CHANNEL_OUT_CODE;
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    c->AX = shr16(fl, rt_bp16(c, 6), 4);
    c->AX = and16(fl, c->AX, 7);
    if (code)
        rt_bp_wr16(c, L_CLASS, c->AX);
    else
        c->SI = c->AX;
    c->AX = rt_bp16(c, 6);
    send(c, fl, k, RET_STATUS);
    const uint16_t cls = code ? rt_bp16(c, L_CLASS) : c->SI;
    rt_poll_fl(c, fl, recomp_image(k->at, POLL_CLASS));
    if (cls == 4 || cls == 5) {
        data_byte(c, k, k->first_pos_word, 0);
        send(c, fl, k, RET_ONE);
        move_on(c, fl, k, 1);
    } else if (cls != 7) {
        data_byte(c, k, k->first_pos_word, 0);
        send(c, fl, k, RET_FIRST);
        bool lowered;
        if (code) {
            rt_bp_wr16(c, L_CUT, far_byte(c, k->cut_word, ms->velocity_cut));
            data_byte(c, k, k->pos_word, 1);
            cmp16(fl, rt_bp16(c, L_CUT), c->AX);
            rt_bp_wr16(c, L_LOWERED, cc_a(fl) ? 0 : sub16(fl, c->AX, rt_bp16(c, L_CUT), 0));
        } else {
            data_byte(c, k, k->pos_word, 1);
            rt_bp_wr16(c, L_SECOND, c->AX);
            c->AX = sub16(fl, c->AX, far_byte(c, k->cut_word, ms->velocity_cut), 0);
            rt_bp_wr8(c, L_LOWERED, lo8(c->AX));
            test8(fl, rt_bp8(c, L_LOWERED), 0x80);
            if (!cc_e(fl)) rt_bp_wr8(c, L_LOWERED, 0);
        }
        cmp8(fl, far_byte(c, k->cut_on_word, ms->velocity_cut_on), 0);
        lowered = !cc_e(fl) && (code ? rt_bp16(c, L_CLASS) : c->SI) == NOTE_ON;
        if (lowered) {
            c->AX = rt_bp8(c, L_LOWERED);
            send(c, fl, k, RET_LOWERED);
        } else {
            data_byte(c, k, k->pos_word, 1);
            send(c, fl, k, RET_SECOND);
        }
        move_on(c, fl, k, 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ChannelOutCopy, channel_out_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_channel_out.inc"
#undef RECOMP_COPY
