// The player's channel-message handler for the PC speaker: of channels
// 0-10, a note off switches the speaker off, a note on goes to the speaker
// voice (channel, note, velocity), a pitch bend to the FM driver's voice
// pitch-bend routine (channel, second byte << 7 | first byte), whose bend
// words the speaker voice reads at the channel's next note on. Every other
// message and channel is stepped over only. The data position then moves
// past the message by the class's word of g_speaker_message_lengths; a system status
// (class 7) moves by the word behind the seven, as the table read gives.
//
// The prologue programs and the code-entry program carry the same handler
// (music_pro_speaker_channel.inc).
#include "translated/music_player/music_devices.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

// The builds of the handler: the player's; the prologue build's, one byte
// shorter before its bend call; the code-entry program's, which keeps the
// channel in the frame word [BP-4] and saves no register; the bonus build's,
// laid out farther from its calls.
enum SpeakerChannelForm : uint8_t {
    SPEAKER_CHANNEL_PLAYER,
    SPEAKER_CHANNEL_PROLOGUE,
    SPEAKER_CHANNEL_CODE,
    SPEAKER_CHANNEL_BONUS,
};

struct SpeakerChannelCopy {
    RecompAt at;
    const MusicState *ms;     // the player's rows: the program's state record
    const uint16_t *cur_pos;  // far offset of g_music_cur_pos in the program's state record
    uint16_t pos_word, lengths;
    uint16_t off_seg, off_off;
    uint16_t bend_seg, bend_off;
    FarFn off_fn, bend_fn;
    uint16_t voice;  // the speaker voice, same segment
    uint8_t form;    // SpeakerChannelForm
};

// From the entry, per form: the speaker voice before it (the player's
// builds; the prologue forms name theirs in the row), the calls' returns and
// the dispatch's poll points.
struct SpeakerChannelLayout {
    uint16_t voice_before;  // 0: the row's voice
    uint16_t ret_off, ret_voice, ret_bend;
    uint16_t poll_off, poll_voice, poll_bend;
};
constexpr SpeakerChannelLayout LAYOUTS[] = {
    {0x374, 0x35, 0x65, 0xA7, 0xB2, 0xBA, 0xC2},  // SPEAKER_CHANNEL_PLAYER
    {0, 0x35, 0x65, 0xA6, 0xB2, 0xBA, 0xC2},      // SPEAKER_CHANNEL_PROLOGUE
    {0, 0x35, 0x65, 0xA6, 0xB2, 0xBA, 0xC2},      // SPEAKER_CHANNEL_CODE
    {0x396, 0x35, 0x67, 0xAB, 0xB6, 0xBE, 0xC6},  // SPEAKER_CHANNEL_BONUS
};

// The player's rows carry the form of their build: the bonus build's
// MusicState marks its own.
uint8_t form_of(const SpeakerChannelCopy *k) {
    return k->ms != nullptr && k->ms->build == MUSIC_B ? (uint8_t)SPEAKER_CHANNEL_BONUS : k->form;
}

enum : int { L_CLASS = -2, L_CHANNEL = -4, L_BEND_HIGH = -6 };

void speaker_channel_body(CpuContext *c, const SpeakerChannelCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicPosAt pos = {k->pos_word, *k->cur_pos};
    const SpeakerChannelLayout &lay = LAYOUTS[form_of(k)];
    const bool frame = k->form == SPEAKER_CHANNEL_CODE;
    const unsigned saves = frame ? RT_SAVE_NONE : RT_SAVE_SI;
    const uint16_t voice = lay.voice_before != 0 ? (uint16_t)(k->at.off - lay.voice_before) : k->voice;
    rt_enter(c, fl, 6, saves);
    auto channel = [&]() { return frame ? rt_bp16(c, L_CHANNEL) : c->SI; };
    if (frame ? music_split_status_in_frame(c, fl, L_CLASS, L_CHANNEL) : music_split_status(c, fl, L_CLASS)) {
        const uint16_t cls = rt_bp16(c, L_CLASS);
        if (cls == MUSIC_NOTE_OFF) {
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll_off));
            rt_call_far_fl(c, fl, k->off_fn, k->off_seg, k->off_off, recomp_cs(k->at), recomp_off(k->at, lay.ret_off));
        } else if (cls == MUSIC_NOTE_ON) {
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll_voice));
            push16(c, music_data_byte(c, pos, 1));
            push16(c, music_data_byte(c, pos, 0));
            push16(c, channel());
            rt_call_far_fl(c, fl, nullptr, k->at.seg, voice, recomp_cs(k->at), recomp_off(k->at, lay.ret_voice));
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
            push16(c, channel());
            rt_call_far_fl(c, fl, k->bend_fn, k->bend_seg, k->bend_off, recomp_cs(k->at),
                           recomp_off(k->at, lay.ret_bend));
            rt_add_sp(c, fl, 4);
        }
    }
    music_skip_data(c, fl, pos, k->lengths, rt_bp16(c, L_CLASS));
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, pos_word, lengths, off_seg, off_off, bend_seg, bend_off)               \
    RECOMP_THUNK(SpeakerChannelCopy, speaker_channel_body, prog, seg, off, &music_state_##prog,                    \
                 &music_state_##prog.cur_pos, pos_word,                                                         \
                 lengths, 0x##off_seg, 0x##off_off, 0x##bend_seg, 0x##bend_off, f_##prog##_##off_seg##_##off_off, \
                 f_##prog##_##bend_seg##_##bend_off, 0, SPEAKER_CHANNEL_PLAYER)
#include "translated/music_player/music_speaker_channel.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, pos_word, lengths, off_seg, off_off, bend_seg, bend_off, voice, form)   \
    RECOMP_THUNK(SpeakerChannelCopy, speaker_channel_body, prog, seg, off, nullptr,                            \
                 &music_pro_state_##prog.cur_pos,                                                               \
                 pos_word, lengths, 0x##off_seg, 0x##off_off, 0x##bend_seg, 0x##bend_off,                       \
                 f_##prog##_##off_seg##_##off_off, f_##prog##_##bend_seg##_##bend_off, voice, form)
#include "translated/music_prologue/music_pro_speaker_channel.inc"
#undef RECOMP_COPY
