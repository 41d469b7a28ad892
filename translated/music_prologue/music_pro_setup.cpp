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
#include "translated/framework/recomp_decls.h"

namespace {

struct SetupCopy {
    RecompAt at;
    const MusicProState *ms;
    uint8_t sb_value;            // the state byte that selects the Sound Blaster output
    uint16_t sb_seg, sb_off;     // the Sound Blaster MIDI one-byte routine
    uint16_t mpu_seg, mpu_off;   // the MPU-401 data-byte routine
    uint16_t fm_seg, fm_init;    // the FM driver's initialisation
    uint8_t form = 0;            // SetupForm
};

// The two builds of the set-up: the code-entry program's keeps a BP frame
// with SI and DI saved, and its handlers and calls lie at other distances.
enum SetupForm : uint8_t {
    SETUP_PROLOGUE,
    SETUP_CODE,
};

// The handlers and the timer installation (back from the entry, same
// segment) and the two calls' return offsets.
struct SetupLayout {
    uint16_t fm_channel, speaker_channel, internal_meta, data_skip, ext_channel, ext_meta, ext_sysex, timer;
    uint16_t ret_fm, ret_timer;
};
const SetupLayout kLayouts[] = {
    {0xAA9, 0x8D2, 0x74E, 0x542, 0x3B8, 0x278, 0x09C, 0x14C1, 0x71, 0xE9},    // SETUP_PROLOGUE
    {0xAD0, 0x8E9, 0x757, 0x54B, 0x3BD, 0x278, 0x09C, 0x154C, 0x97, 0x111},  // SETUP_CODE
};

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
    const SetupLayout &lay = kLayouts[k->form];
    const bool code = k->form == SETUP_CODE;
    const uint16_t cs = recomp_cs(k->at);
    auto here = [&](uint16_t before) { return (uint16_t)(k->at.off - before); };
    if (code) rt_enter(c, fl, 0, RT_SAVE_SI_DI);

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
            put_ptr(c, ms, MPW_SETUP_CHANNEL_HANDLER, ms->channel_handler, cs, here(lay.fm_channel));
            push16(c, FM_PORT);
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->fm_init, cs, recomp_off(k->at, lay.ret_fm));
            rt_add_sp(c, fl, 2);
        } else {
            put_ptr(c, ms, MPW_SETUP_CHANNEL_HANDLER, ms->channel_handler, cs, here(lay.speaker_channel));
        }
        put_ptr(c, ms, MPW_SETUP_META_HANDLER, ms->meta_handler, cs, here(lay.internal_meta));
        put_ptr(c, ms, MPW_SETUP_DATA_HANDLER, ms->data_handler, cs, here(lay.data_skip));
    } else {
        put_ptr(c, ms, MPW_SETUP_CHANNEL_HANDLER, ms->channel_handler, cs, here(lay.ext_channel));
        put_ptr(c, ms, MPW_SETUP_META_HANDLER, ms->meta_handler, cs, here(lay.ext_meta));
        put_ptr(c, ms, MPW_SETUP_DATA_HANDLER, ms->data_handler, cs, here(lay.ext_sysex));
    }
    rt_call_far_fl(c, fl, nullptr, k->at.seg, here(lay.timer), cs, recomp_off(k->at, lay.ret_timer));
    if (code) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SetupCopy, setup_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_setup.inc"
#undef RECOMP_COPY
