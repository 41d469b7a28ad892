// The player's cue-track message handler.
//
// While cue reporting is on, the event reader hands it the channel messages
// of the song's last track in place of the device's handler. It sends nothing:
// it steps the track's data position over the message's data bytes (two for
// classes 0-3 and 6, one for 4 and 5, none for system statuses) and, for a
// note-on with a nonzero velocity, far-calls g_music_channel_callback with the
// note number first. The callback is called whatever the pointer holds; a
// pointer to no routine ends in the missing-function report. The position is
// read afresh after the callback, which may have moved it.
#include "translated/music_player/music_devices.h"

namespace {

struct CueCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t pos_word, callback_word;
};

constexpr uint16_t RET_CALLBACK = 0x54, TABLE_JUMP = 0x88;

// The offset word of the data position += n (16 bits, the segment kept).
void step_position(CpuContext *c, uint8_t *fl, const CueCopy *k, uint16_t n) {
    c->ES = mem_rd16(c->DS, k->pos_word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, k->ms->cur_pos);
    c->ES = mem_rd16(seg, (uint16_t)(k->ms->cur_pos + 2));
    mem_wr16(c->ES, c->BX, add16(fl, mem_rd16(c->ES, c->BX), n, 0));
}

void cue_body(CpuContext *c, const CueCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = rt_bp16(c, 6);
    c->AX = shr16(fl, c->AX, 4);
    c->AX = and16(fl, c->AX, 7);
    c->SI = c->AX;
    cmp16(fl, c->SI, MUSIC_PITCH_BEND);
    if (!cc_a(fl)) {
        rt_poll_fl(c, fl, recomp_image(k->at, TABLE_JUMP));
        if (c->SI == MUSIC_PROGRAM || c->SI == MUSIC_CHANNEL_PRESSURE) {
            step_position(c, fl, k, 1);
        } else {
            const MusicPosAt pos = {k->pos_word, k->ms->cur_pos};
            cmp16(fl, c->SI, MUSIC_NOTE_ON);
            if (cc_e(fl)) {
                cmp8(fl, lo8(music_data_byte(c, pos, 1)), 0);
                if (!cc_e(fl)) {
                    c->AX = music_data_byte(c, pos, 0);
                    push16(c, c->AX);
                    c->ES = mem_rd16(c->DS, k->callback_word);
                    const uint16_t off = mem_rd16(c->ES, k->ms->channel_callback);
                    const uint16_t seg = mem_rd16(c->ES, (uint16_t)(k->ms->channel_callback + 2));
                    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(k->at), recomp_off(k->at, RET_CALLBACK));
                    rt_add_sp(c, fl, 2);
                }
            }
            step_position(c, fl, k, 2);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(CueCopy, cue_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_cue.inc"
#undef RECOMP_COPY
