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
#include "translated/music_player/music_player.h"
#include "translated/recomp_decls.h"

namespace {

struct SetupCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;                     // DGROUP word for g_music_midi_out
    uint16_t voice_seg, voice_init;  // the voice-driver wrappers
    uint16_t fm_seg, fm_init;        // the FM driver's initialisation
};

// The DGROUP words, from w0.
enum : uint16_t { W_MIDI_OUT = 0, W_DEVICE = 0x0C, W_VOICE = 0x0E, W_MIDI_SEND = 0x10, W_CHANNEL = 0x12,
                  W_META = 0x14, W_SYSEX = 0x16 };

// The callees in the player's segment, from the entry.
constexpr uint16_t MPU_RESET_AFTER = 0x180, SB_SETUP_AFTER = 0x30C, TIMER_INSTALL_BEFORE = 0x146E;
constexpr uint16_t SPEAKER_AFTER_INIT = 0x3A;
// The routines whose addresses it stores, from the entry.
constexpr uint16_t MPU_OUT_AFTER = 0x266, MPU_SEND_AFTER = 0x2B8, SB_OUT_AFTER = 0x330, SB_SEND_AFTER = 0x352;
constexpr uint16_t FM_CHANNEL_BEFORE = 0xBB8, SPEAKER_CHANNEL_BEFORE = 0x9F0, INTERNAL_META_BEFORE = 0x882,
                   INTERNAL_SYSEX_BEFORE = 0x688, MIDI_CHANNEL_BEFORE = 0x3C6, MIDI_META_BEFORE = 0x260,
                   MIDI_SYSEX_BEFORE = 0x92;
// Return offsets of the calls, from the entry.
constexpr uint16_t RET_MPU = 0x24, RET_SB = 0x36, RET_VOICE = 0x4B, RET_SPEAKER = 0x54, RET_FM = 0x100,
                   RET_TIMER = 0x179;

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
    const uint16_t cs = recomp_cs(k->at), entry = k->at.off;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);

    set_lo8(c->AX, lo8(rt_bp16(c, 6)));
    c->ES = mem_rd16(c->DS, setup_word(k, W_DEVICE));
    mem_wr8(c->ES, ms->device, lo8(c->AX));
    set_lo8(c->AX, lo8(rt_bp16(c, 8)));
    c->ES = mem_rd16(c->DS, setup_word(k, W_VOICE));
    mem_wr8(c->ES, ms->voice_mode, lo8(c->AX));

    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(entry + MPU_RESET_AFTER), cs, recomp_off(k->at, RET_MPU));

    read_byte(c, k, W_VOICE, ms->voice_mode);
    or16(fl, c->AX, c->AX);
    if (!cc_e(fl))
        rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(entry + SB_SETUP_AFTER), cs, recomp_off(k->at, RET_SB));

    read_byte(c, k, W_VOICE, ms->voice_mode);
    cmp16(fl, c->AX, VOICE_CLIPS);
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, k->voice_init, cs, recomp_off(k->at, RET_VOICE));
        c->AX = SPEAKER_ON;
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, (uint16_t)(k->voice_init + SPEAKER_AFTER_INIT), cs,
                       recomp_off(k->at, RET_SPEAKER));
        rt_add_sp(c, fl, 2);
    }

    read_byte(c, k, W_VOICE, ms->voice_mode);
    cmp16(fl, c->AX, VOICE_SB_MIDI);
    const bool sb = cc_e(fl);
    store_routine(c, k, W_MIDI_OUT, ms->midi_out, (uint16_t)(entry + (sb ? SB_OUT_AFTER : MPU_OUT_AFTER)));
    store_routine(c, k, W_MIDI_SEND, ms->midi_send, (uint16_t)(entry + (sb ? SB_SEND_AFTER : MPU_SEND_AFTER)));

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
            store_routine(c, k, W_CHANNEL, ms->handlers.channel, (uint16_t)(entry - FM_CHANNEL_BEFORE));
            c->AX = FM_PORT;
            push16(c, c->AX);
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->fm_init, cs, recomp_off(k->at, RET_FM));
            rt_add_sp(c, fl, 2);
        } else {
            store_routine(c, k, W_CHANNEL, ms->handlers.channel, (uint16_t)(entry - SPEAKER_CHANNEL_BEFORE));
        }
        store_routine(c, k, W_META, ms->handlers.meta, (uint16_t)(entry - INTERNAL_META_BEFORE));
        store_routine(c, k, W_SYSEX, ms->handlers.sysex, (uint16_t)(entry - INTERNAL_SYSEX_BEFORE));
    } else {
        store_routine(c, k, W_CHANNEL, ms->handlers.channel, (uint16_t)(entry - MIDI_CHANNEL_BEFORE));
        store_routine(c, k, W_META, ms->handlers.meta, (uint16_t)(entry - MIDI_META_BEFORE));
        store_routine(c, k, W_SYSEX, ms->handlers.sysex, (uint16_t)(entry - MIDI_SYSEX_BEFORE));
    }

    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(entry - TIMER_INSTALL_BEFORE), cs,
                   recomp_off(k->at, RET_TIMER));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SetupCopy, setup_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_setup.inc"
#undef RECOMP_COPY
