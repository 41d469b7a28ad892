// The prologue player's sound-system set-up, run once by the program's
// start-up after it has stored the music device code.
//
// The voice support's state byte chooses g_music_midi_out: the Sound Blaster
// MIDI output when it holds the program's Sound Blaster value, else the
// MPU-401 data port. The device code chooses the three handlers: the FM chip
// (2) gets the FM channel handler and the FM driver's initialisation at port
// 388h, the PC speaker (1) its channel handler, both the internal meta-event
// handler and the data skip; every other code the external MIDI channel,
// meta-event and system-exclusive outputs. The timer installation comes
// last, so the first music tick finds every pointer in place.
#include "translated/music_prologue/music_pro_state.h"
#include "translated/recomp_decls.h"

namespace {

struct SetupCopy {
    RecompAt at;
    const MusicProState *ms;
    uint8_t sb_value;            // the state byte that selects the Sound Blaster output
    uint16_t sb_seg, sb_off;     // the Sound Blaster MIDI one-byte routine
    uint16_t mpu_seg, mpu_off;   // the MPU-401 data-byte routine
    uint16_t fm_seg, fm_init;    // the FM driver's initialisation
};

// The handlers and the timer installation, back from the entry.
constexpr uint16_t FM_CHANNEL_BEFORE = 0xAA9, SPEAKER_CHANNEL_BEFORE = 0x8D2, INTERNAL_META_BEFORE = 0x74E,
                   DATA_SKIP_BEFORE = 0x542, EXT_CHANNEL_BEFORE = 0x3B8, EXT_META_BEFORE = 0x278,
                   EXT_SYSEX_BEFORE = 0x09C, TIMER_BEFORE = 0x14C1;
constexpr uint16_t RET_FM = 0x71, RET_TIMER = 0xE9;

constexpr uint8_t DEVICE_SPEAKER = 1, DEVICE_FM = 2;
constexpr uint16_t FM_PORT = 0x388;

// Stores the far code pointer seg:off at the far offset `at`, through the DGROUP word `w`.
void put_ptr(CpuContext *c, const MusicProState *ms, MusicProWord w, uint16_t at, uint16_t seg, uint16_t off) {
    c->ES = mem_rd16(c->DS, ms->word[w]);
    mem_wr16(c->ES, at, off);
    mem_wr16(c->ES, (uint16_t)(at + 2), seg);
}

uint8_t device(CpuContext *c, const MusicProState *ms) {
    c->ES = mem_rd16(c->DS, ms->word[MPW_SETUP_DEVICE]);
    return mem_rd8(c->ES, ms->device);
}

void setup_body(CpuContext *c, const SetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    auto here = [&](uint16_t before) { return (uint16_t)(k->at.off - before); };

    c->ES = mem_rd16(c->DS, ms->word[MPW_SETUP_VOICE_STATE]);
    cmp8(fl, mem_rd8(c->ES, ms->voice_state), k->sb_value);
    if (cc_e(fl))
        put_ptr(c, ms, MPW_TIMER_MIDI_OUT, ms->midi_out, rt_seg(k->sb_seg), k->sb_off);
    else
        put_ptr(c, ms, MPW_TIMER_MIDI_OUT, ms->midi_out, rt_seg(k->mpu_seg), k->mpu_off);

    bool internal = (cmp8(fl, device(c, ms), DEVICE_FM), cc_e(fl));
    if (!internal) internal = (cmp8(fl, device(c, ms), DEVICE_SPEAKER), cc_e(fl));
    if (internal) {
        cmp8(fl, device(c, ms), DEVICE_FM);
        if (cc_e(fl)) {
            put_ptr(c, ms, MPW_SETUP_CHANNEL_HANDLER, ms->channel_handler, cs, here(FM_CHANNEL_BEFORE));
            push16(c, FM_PORT);
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->fm_init, cs, recomp_off(k->at, RET_FM));
            rt_add_sp(c, fl, 2);
        } else {
            put_ptr(c, ms, MPW_SETUP_CHANNEL_HANDLER, ms->channel_handler, cs, here(SPEAKER_CHANNEL_BEFORE));
        }
        put_ptr(c, ms, MPW_SETUP_META_HANDLER, ms->meta_handler, cs, here(INTERNAL_META_BEFORE));
        put_ptr(c, ms, MPW_SETUP_DATA_HANDLER, ms->data_handler, cs, here(DATA_SKIP_BEFORE));
    } else {
        put_ptr(c, ms, MPW_SETUP_CHANNEL_HANDLER, ms->channel_handler, cs, here(EXT_CHANNEL_BEFORE));
        put_ptr(c, ms, MPW_SETUP_META_HANDLER, ms->meta_handler, cs, here(EXT_META_BEFORE));
        put_ptr(c, ms, MPW_SETUP_DATA_HANDLER, ms->data_handler, cs, here(EXT_SYSEX_BEFORE));
    }
    rt_call_far_fl(c, fl, nullptr, k->at.seg, here(TIMER_BEFORE), cs, recomp_off(k->at, RET_TIMER));
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SetupCopy, setup_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_setup.inc"
#undef RECOMP_COPY
