// The player's sound-system set-up.
//
// Called once at start-up with the device code and the voice mode (the low
// bytes of two argument words), it records both, resets the MPU-401 whatever
// the device, has the Sound Blaster looked for when a voice mode is asked for
// (the set-up lowers g_voice_mode to 0 when no card answers, and every later
// step reads the byte afresh), starts the voice driver and its speaker for
// voice mode 2, chooses the two external byte outputs by the voice mode
// (Sound Blaster MIDI for 1, the MPU-401 otherwise) and the three
// MusicHandlers by the device code (2 the FM chip, whose driver is started at
// port 388h, 1 the PC speaker, any other value external MIDI), and installs the
// music timer last, once every pointer the tick calls through is in place.
// Every pointer stored leads into the player's own code segment.
//
// The bonus build of jex2b and vis1 has no second byte output
// (g_music_midi_send), saves no register, and lays out its routines, its
// DGROUP words and its calls at distances of its own.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct SetupCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;                     // DGROUP word for g_music_midi_out
    uint16_t voice_seg, voice_init;  // the voice-driver wrappers
    uint16_t fm_seg, fm_init;        // the FM driver's initialisation
};

// The DGROUP words, from w0: the same in both builds up to g_voice_mode.
enum : uint16_t { W_MIDI_OUT = 0, W_DEVICE = 0x0C, W_VOICE = 0x0E };

constexpr uint16_t SPEAKER_AFTER_INIT = 0x3A;

// Per build, from the entry: the DGROUP words of the second output and the
// three handlers; the callees in the player's segment; the routines whose
// addresses it stores (distances, negative before the entry); the calls'
// return offsets.
struct SetupLayout {
    unsigned saves;
    uint16_t w_midi_send, w_channel, w_meta, w_sysex;
    int16_t mpu_reset, sb_setup, timer_install;
    int16_t mpu_out, mpu_send, sb_out, sb_send;
    int16_t fm_channel, speaker_channel, internal_meta, internal_sysex, midi_channel, midi_meta, midi_sysex;
    uint16_t ret_mpu, ret_sb, ret_voice, ret_speaker, ret_fm, ret_timer;
};
constexpr SetupLayout kLayout = {RT_SAVE_SI_DI, 0x10,   0x12,   0x14,   0x16,   0x180,  0x30C, -0x146E,
                                 0x266,         0x2B8,  0x330,  0x352,  -0xBB8, -0x9F0, -0x882, -0x688,
                                 -0x3C6,        -0x260, -0x92,  0x24,   0x36,   0x4B,   0x54,   0x100,
                                 0x179};
constexpr SetupLayout kBonusLayout = {RT_SAVE_NONE, 0,      0x10,   0x12,   0x14,   0x152, 0x24C, -0x14E8,
                                      0x20E,        0,      0x270,  0,      -0xBD6, -0x9FE, -0x88A, -0x690,
                                      -0x3C8,       -0x260, -0x92,  0x1E,   0x30,   0x45,   0x4E,   0xD6,
                                      0x14F};

constexpr uint8_t DEVICE_SPEAKER = 1, DEVICE_FM = 2;
constexpr uint8_t VOICE_SB_MIDI = 1, VOICE_CLIPS = 2;
constexpr uint16_t FM_PORT = 0x388, SPEAKER_ON = 1;

inline uint16_t setup_word(const SetupCopy *k, uint16_t w) { return (uint16_t)(k->w0 + w); }

// AX = the byte at `off`, zero-extended, ES loaded from DGROUP word `w`.
void read_byte(CpuContext *c, const SetupCopy *k, uint16_t w, uint16_t off) {
    c->ES = mem_rd16(c->DS, setup_word(k, w));
    c->AX = mem_rd8(c->ES, off);
}

// A far code pointer to player routine `off`: offset word, then segment word.
void store_routine(CpuContext *c, const SetupCopy *k, uint16_t w, uint16_t var, uint16_t off) {
    c->ES = mem_rd16(c->DS, setup_word(k, w));
    mem_wr16(c->ES, var, off);
    mem_wr16(c->ES, (uint16_t)(var + 2), recomp_cs(k->at));
}

void setup_body(CpuContext *c, const SetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const SetupLayout &lay = ms->build == MUSIC_B ? kBonusLayout : kLayout;
    const uint16_t cs = recomp_cs(k->at);
    const auto at = [&](int16_t distance) { return (uint16_t)(k->at.off + distance); };
    rt_enter(c, fl, 0, lay.saves);

    set_lo8(c->AX, lo8(rt_bp16(c, 6)));
    c->ES = mem_rd16(c->DS, setup_word(k, W_DEVICE));
    mem_wr8(c->ES, ms->device, lo8(c->AX));
    set_lo8(c->AX, lo8(rt_bp16(c, 8)));
    c->ES = mem_rd16(c->DS, setup_word(k, W_VOICE));
    mem_wr8(c->ES, ms->voice_mode, lo8(c->AX));

    rt_call_far_fl(c, fl, nullptr, k->at.seg, at(lay.mpu_reset), cs, recomp_off(k->at, lay.ret_mpu));

    read_byte(c, k, W_VOICE, ms->voice_mode);
    or16(fl, c->AX, c->AX);
    if (!cc_e(fl)) rt_call_far_fl(c, fl, nullptr, k->at.seg, at(lay.sb_setup), cs, recomp_off(k->at, lay.ret_sb));

    read_byte(c, k, W_VOICE, ms->voice_mode);
    cmp16(fl, c->AX, VOICE_CLIPS);
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, k->voice_init, cs, recomp_off(k->at, lay.ret_voice));
        c->AX = SPEAKER_ON;
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, (uint16_t)(k->voice_init + SPEAKER_AFTER_INIT), cs,
                       recomp_off(k->at, lay.ret_speaker));
        rt_add_sp(c, fl, 2);
    }

    read_byte(c, k, W_VOICE, ms->voice_mode);
    cmp16(fl, c->AX, VOICE_SB_MIDI);
    const bool sb = cc_e(fl);
    store_routine(c, k, W_MIDI_OUT, ms->midi_out, at(sb ? lay.sb_out : lay.mpu_out));
    if (ms->midi_send != MUSIC_NONE)
        store_routine(c, k, lay.w_midi_send, ms->midi_send, at(sb ? lay.sb_send : lay.mpu_send));

    read_byte(c, k, W_DEVICE, ms->device);
    cmp16(fl, c->AX, DEVICE_FM);
    bool internal = cc_e(fl);
    if (!internal) {
        read_byte(c, k, W_DEVICE, ms->device);
        cmp16(fl, c->AX, DEVICE_SPEAKER);
        internal = cc_e(fl);
    }
    if (internal) {
        read_byte(c, k, W_DEVICE, ms->device);
        cmp16(fl, c->AX, DEVICE_FM);
        if (cc_e(fl)) {
            store_routine(c, k, lay.w_channel, ms->handlers.channel, at(lay.fm_channel));
            c->AX = FM_PORT;
            push16(c, c->AX);
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->fm_init, cs, recomp_off(k->at, lay.ret_fm));
            rt_add_sp(c, fl, 2);
        } else {
            store_routine(c, k, lay.w_channel, ms->handlers.channel, at(lay.speaker_channel));
        }
        store_routine(c, k, lay.w_meta, ms->handlers.meta, at(lay.internal_meta));
        store_routine(c, k, lay.w_sysex, ms->handlers.sysex, at(lay.internal_sysex));
    } else {
        store_routine(c, k, lay.w_channel, ms->handlers.channel, at(lay.midi_channel));
        store_routine(c, k, lay.w_meta, ms->handlers.meta, at(lay.midi_meta));
        store_routine(c, k, lay.w_sysex, ms->handlers.sysex, at(lay.midi_sysex));
    }

    rt_call_far_fl(c, fl, nullptr, k->at.seg, at(lay.timer_install), cs, recomp_off(k->at, lay.ret_timer));
    rt_leave_far(c, fl, lay.saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SetupCopy, setup_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_setup.inc"
#undef RECOMP_COPY
