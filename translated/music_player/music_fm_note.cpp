// The player's FM voice note routine: a note on of channel n as FM voice n.
// Velocity 0 ends the voice's note and sets its g_music_fm_voice_level word to
// 0. Any other velocity that differs from the word becomes the voice's
// volume and then the word (as passed, unclamped); then the note starts.
#include "translated/music_player/music_devices.h"

namespace {

struct FmNoteCopy {
    RecompAt at;
    uint8_t layout;  // FmLayout
    uint16_t vel_word, vel;
    uint16_t fm_seg, off_off, volume_off, on_off;
    FarFn off_fn, volume_fn, on_fn;
};

// Returns of the note-off, volume and note-on calls, from the entry.
struct FmNoteLayout {
    uint16_t ret_off, ret_volume, ret_on;
};
const FmNoteLayout kLayout[] = {
    {0x15, 0x3E, 0x57},  // FM_LAYOUT_MAIN
    {0x1D, 0x49, 0x62},  // FM_LAYOUT_PROLOGUE
    {0x1D, 0x49, 0x62},  // FM_LAYOUT_CODE
    {0x11, 0x46, 0x65},  // FM_LAYOUT_BONUS
};

void fm_note_body(CpuContext *c, const FmNoteCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const FmNoteLayout &lay = kLayout[k->layout];
    // The code-entry copy keeps the voice and the velocity in its arguments,
    // read again at every use, and saves no register.
    const bool frame = k->layout == FM_LAYOUT_CODE;
    const unsigned saves = frame ? RT_SAVE_NONE : RT_SAVE_SI_DI;
    rt_enter(c, fl, 0, saves);
    if (!frame) {
        c->SI = rt_bp16(c, 6);
        c->DI = rt_bp16(c, 0x0A);
    }
    auto voice = [&]() { return frame ? rt_bp16(c, 6) : c->SI; };
    auto velocity = [&]() { return frame ? rt_bp16(c, 0x0A) : c->DI; };
    // The voice's word of g_music_fm_voice_level.
    auto level_word = [&]() {
        c->BX = shl16(fl, voice(), 1);
        c->ES = mem_rd16(c->DS, k->vel_word);
        return (uint16_t)(c->BX + k->vel);
    };
    if (frame)
        cmp16(fl, velocity(), 0);
    else
        c->DI = or16(fl, c->DI, c->DI);
    if (cc_e(fl)) {
        push16(c, voice());
        rt_call_far_fl(c, fl, k->off_fn, k->fm_seg, k->off_off, recomp_cs(k->at), recomp_off(k->at, lay.ret_off));
        rt_add_sp(c, fl, 2);
        const uint16_t entry = level_word();
        mem_wr16(c->ES, entry, velocity());
    } else {
        const uint16_t entry = level_word();
        cmp16(fl, mem_rd16(c->ES, entry), velocity());
        if (cc_ne(fl)) {
            push16(c, velocity());
            push16(c, voice());
            rt_call_far_fl(c, fl, k->volume_fn, k->fm_seg, k->volume_off, recomp_cs(k->at),
                           recomp_off(k->at, lay.ret_volume));
            rt_add_sp(c, fl, 4);
            const uint16_t again = level_word();
            mem_wr16(c->ES, again, velocity());
        }
        push16(c, rt_bp16(c, 8));
        push16(c, voice());
        rt_call_far_fl(c, fl, k->on_fn, k->fm_seg, k->on_off, recomp_cs(k->at), recomp_off(k->at, lay.ret_on));
        rt_add_sp(c, fl, 4);
    }
    rt_leave_far(c, fl, saves, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, layout, vel_word, vel, fm, off_off, volume_off, on_off)                 \
    RECOMP_THUNK(FmNoteCopy, fm_note_body, prog, seg, off, layout, vel_word, vel, 0x##fm, 0x##off_off,          \
                 0x##volume_off, 0x##on_off, f_##prog##_##fm##_##off_off, f_##prog##_##fm##_##volume_off,        \
                 f_##prog##_##fm##_##on_off)
#include "translated/music_player/music_fm_note.inc"
#include "translated/music_prologue/music_pro_fm_note.inc"
#undef RECOMP_COPY
