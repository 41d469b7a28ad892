// The player's channel-message handler for the FM chip: channel n of 0-10
// plays on FM voice n. A note off goes to the FM driver's note off, a note
// on to the FM voice note routine (voice, note, velocity), a pitch bend to
// the driver's voice pitch bend (second byte << 7 | first byte, unmasked).
// A key pressure (second byte) or channel pressure (first byte) that
// differs from the voice's g_music_fm_voice_level word becomes the voice's
// volume while g_fm_pressure_volume is nonzero, and the word in any case.
// Controllers, program changes, system messages and channels 11-15 are
// stepped over only. The data position then moves past the message by the
// class's word of g_fm_message_lengths; a system status (class 7) moves by
// the word behind the seven, as the table read gives.
#include "translated/music_player/music_devices.h"

namespace {

struct FmChannelCopy {
    RecompAt at;
    uint8_t layout;  // FmLayout
    uint16_t pos_word, pos, vel_word, vel, pressure, lengths;
    uint16_t fm_seg, off_off, volume_off, bend_off;
    uint8_t pressure_rule;  // FmPressureRule
    FarFn off_fn, volume_fn, bend_fn;
};

// From the entry, per layout: the FM voice note routine before it, the
// calls' returns, and the dispatch's poll points for classes 0, 1, 2, 5, 6.
struct FmChannelLayout {
    uint16_t note_before;
    uint16_t ret_off, ret_note, ret_key_volume, ret_channel_volume, ret_bend;
    uint16_t poll[5];
};
const FmChannelLayout kLayout[] = {
    {0x210, 0x36, 0x69, 0xB3, 0x11E, 0x17F, {0x18A, 0x192, 0x19A, 0x1A2, 0x1AA}},  // FM_LAYOUT_MAIN
    {0x23E, 0x36, 0x69, 0xB8, 0x128, 0x188, {0x196, 0x19E, 0x1A6, 0x1AE, 0x1B6}},  // FM_LAYOUT_PROLOGUE
    {0x25B, 0x36, 0x69, 0xB8, 0x128, 0x188, {0x196, 0x19E, 0x1A6, 0x1AE, 0x1B6}},  // FM_LAYOUT_CODE
    {0x228, 0x3A, 0x6F, 0xBC, 0x12C, 0x18F, {0x19A, 0x1A2, 0x1AA, 0x1B2, 0x1BA}},  // FM_LAYOUT_BONUS
};
enum { POLL_NOTE_OFF, POLL_NOTE_ON, POLL_KEY, POLL_CHANNEL, POLL_BEND };

enum : int { L_CLASS = -2, L_CHANNEL = -4, L_BEND_HIGH = -6 };

// The channel: SI, or the code-entry copy's frame word.
uint16_t channel_of(CpuContext *c, const FmChannelCopy *k) {
    return k->layout == FM_LAYOUT_CODE ? rt_bp16(c, L_CHANNEL) : c->SI;
}

// A pressure message, its value data byte `n`: compared with the voice's
// word; a new value becomes the volume while the switch word is set; the
// word is written when the value is new, or under `rewrite` whatever it was.
// The channel's word of g_music_fm_voice_level: BX = channel << 1, ES from
// the DGROUP word; returns the word's offset in ES.
uint16_t level_word(CpuContext *c, uint8_t *fl, const FmChannelCopy *k) {
    c->BX = shl16(fl, channel_of(c, k), 1);
    c->ES = mem_rd16(c->DS, k->vel_word);
    return (uint16_t)(c->BX + k->vel);
}

void pressure(CpuContext *c, uint8_t *fl, const FmChannelCopy *k, uint16_t n, bool rewrite, uint16_t ret) {
    const MusicPosAt pos = {k->pos_word, k->pos};
    c->AX = music_data_byte(c, pos, n);
    const uint16_t entry = level_word(c, fl, k);
    cmp16(fl, mem_rd16(c->ES, entry), c->AX);
    const bool same = cc_e(fl);
    if (same && !rewrite) return;
    if (!same) {
        cmp16(fl, mem_rd16(c->DS, k->pressure), 0);
        if (cc_ne(fl)) {
            push16(c, music_data_byte(c, pos, n));
            push16(c, channel_of(c, k));
            rt_call_far_fl(c, fl, k->volume_fn, k->fm_seg, k->volume_off, recomp_cs(k->at), recomp_off(k->at, ret));
            rt_add_sp(c, fl, 4);
        }
    }
    c->AX = music_data_byte(c, pos, n);
    const uint16_t word = level_word(c, fl, k);
    mem_wr16(c->ES, word, c->AX);
}

void fm_channel_body(CpuContext *c, const FmChannelCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const FmChannelLayout &lay = kLayout[k->layout];
    const MusicPosAt pos = {k->pos_word, k->pos};
    const bool frame = k->layout == FM_LAYOUT_CODE;
    const unsigned saves = frame ? RT_SAVE_NONE : RT_SAVE_SI_DI;
    rt_enter(c, fl, 6, saves);
    if (frame ? music_split_status_in_frame(c, fl, L_CLASS, L_CHANNEL) : music_split_status(c, fl, L_CLASS)) {
        switch (rt_bp16(c, L_CLASS)) {
        case MUSIC_NOTE_OFF:
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll[POLL_NOTE_OFF]));
            push16(c, channel_of(c, k));
            rt_call_far_fl(c, fl, k->off_fn, k->fm_seg, k->off_off, recomp_cs(k->at), recomp_off(k->at, lay.ret_off));
            rt_add_sp(c, fl, 2);
            break;
        case MUSIC_NOTE_ON:
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll[POLL_NOTE_ON]));
            push16(c, music_data_byte(c, pos, 1));
            push16(c, music_data_byte(c, pos, 0));
            push16(c, channel_of(c, k));
            rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - lay.note_before), recomp_cs(k->at),
                           recomp_off(k->at, lay.ret_note));
            rt_add_sp(c, fl, 6);
            break;
        case MUSIC_KEY_PRESSURE:
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll[POLL_KEY]));
            pressure(c, fl, k, 1, k->pressure_rule == FM_PRESSURE_REWRITE, lay.ret_key_volume);
            break;
        case MUSIC_CHANNEL_PRESSURE:
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll[POLL_CHANNEL]));
            pressure(c, fl, k, 0, false, lay.ret_channel_volume);
            break;
        case MUSIC_PITCH_BEND:
            rt_poll_fl(c, fl, recomp_image(k->at, lay.poll[POLL_BEND]));
            music_data_byte(c, pos, 1);
            c->CX = 7;
            c->AX = shl16(fl, c->AX, c->CX);
            music_data_position(c, pos);
            c->CX = mem_rd8(c->ES, c->BX);
            rt_bp_wr16(c, L_BEND_HIGH, c->AX);
            c->AX = c->CX;
            c->CX = or16(fl, rt_bp16(c, L_BEND_HIGH), c->AX);
            push16(c, c->CX);
            push16(c, channel_of(c, k));
            rt_call_far_fl(c, fl, k->bend_fn, k->fm_seg, k->bend_off, recomp_cs(k->at),
                           recomp_off(k->at, lay.ret_bend));
            rt_add_sp(c, fl, 4);
            break;
        default:
            break;
        }
    }
    music_skip_data(c, fl, pos, k->lengths, rt_bp16(c, L_CLASS));
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, layout, pos_word, pos, vel_word, vel, pressure, lengths, fm, off_off,       \
                    volume_off, bend_off, rule)                                                                       \
    RECOMP_THUNK(FmChannelCopy, fm_channel_body, prog, seg, off, layout, pos_word, pos, vel_word, vel, pressure,       \
                 lengths, 0x##fm, 0x##off_off, 0x##volume_off, 0x##bend_off, rule, f_##prog##_##fm##_##off_off,      \
                 f_##prog##_##fm##_##volume_off, f_##prog##_##fm##_##bend_off)
#include "translated/music_player/music_fm_channel.inc"
#include "translated/music_prologue/music_pro_fm_channel.inc"
#undef RECOMP_COPY
