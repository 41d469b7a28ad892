// The player's channel-message handler for the PC speaker: of channels
// 0-10, a note off switches the speaker off, a note on goes to the speaker
// voice (channel, note, velocity), a pitch bend to the FM driver's voice
// pitch-bend routine (channel, second byte << 7 | first byte), whose bend
// words the speaker voice reads at the channel's next note on. Every other
// message and channel is stepped over only. The data position then moves
// past the message by the class's word of g_speaker_message_lengths; a system status
// (class 7) moves by the word behind the seven, as the table read gives.
#include "translated/music_player/music_devices.h"

namespace {

struct SpeakerChannelCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t pos_word, lengths;
    uint16_t off_seg, off_off;
    uint16_t bend_seg, bend_off;
    FarFn off_fn, bend_fn;
};

// From the entry, per build: the speaker voice before it, the calls'
// returns and the dispatch's poll points.
struct SpeakerChannelLayout {
    uint16_t voice_before;
    uint16_t ret_off, ret_voice, ret_bend;
    uint16_t poll_off, poll_voice, poll_bend;
};
constexpr SpeakerChannelLayout kLayout = {0x374, 0x35, 0x65, 0xA7, 0xB2, 0xBA, 0xC2},
                               kBonusLayout = {0x396, 0x35, 0x67, 0xAB, 0xB6, 0xBE, 0xC6};  // jex2b, vis1

enum : int { L_CLASS = -2, L_BEND_HIGH = -6 };

void speaker_channel_body(CpuContext *c, const SpeakerChannelCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicPosAt pos = {k->pos_word, k->ms->cur_pos};
    const SpeakerChannelLayout &lay = k->ms->build == MUSIC_B ? kBonusLayout : kLayout;
    rt_enter(c, fl, 6, RT_SAVE_SI);
    if (music_split_status(c, fl, L_CLASS)) {
        const uint16_t cls = rt_bp16(c, L_CLASS);
        if (cls == MUSIC_NOTE_OFF) {
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll_off));
            rt_call_far_fl(c, fl, k->off_fn, k->off_seg, k->off_off, recomp_cs(k->at), recomp_off(k->at, lay.ret_off));
        } else if (cls == MUSIC_NOTE_ON) {
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll_voice));
            push16(c, music_data_byte(c, pos, 1));
            push16(c, music_data_byte(c, pos, 0));
            push16(c, c->SI);
            rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - lay.voice_before), recomp_cs(k->at),
                           recomp_off(k->at, lay.ret_voice));
            rt_add_sp(c, fl, 6);
        } else if (cls == MUSIC_PITCH_BEND) {
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll_bend));
            music_data_byte(c, pos, 1);
            c->CX = 7;
            c->AX = shl16(fl, c->AX, c->CX);
            rt_bp_wr16(c, L_BEND_HIGH, c->AX);
            music_data_byte(c, pos, 0);
            c->CX = rt_bp16(c, L_BEND_HIGH);
            c->CX = or16(fl, c->CX, c->AX);
            push16(c, c->CX);
            push16(c, c->SI);
            rt_call_far_fl(c, fl, k->bend_fn, k->bend_seg, k->bend_off, recomp_cs(k->at),
                           recomp_off(k->at, lay.ret_bend));
            rt_add_sp(c, fl, 4);
        }
    }
    music_skip_data(c, fl, pos, k->lengths, rt_bp16(c, L_CLASS));
    rt_leave_far(c, fl, RT_SAVE_SI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, pos_word, lengths, off_seg, off_off, bend_seg, bend_off)               \
    RECOMP_THUNK(SpeakerChannelCopy, speaker_channel_body, prog, seg, off, &music_state_##prog, pos_word, lengths, \
                 0x##off_seg, 0x##off_off, 0x##bend_seg, 0x##bend_off, f_##prog##_##off_seg##_##off_off,          \
                 f_##prog##_##bend_seg##_##bend_off)
#include "translated/music_player/music_speaker_channel.inc"
#undef RECOMP_COPY
