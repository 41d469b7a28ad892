// The player's FM command routine: the FM commands that songs carry in
// sequencer-specific meta events, handed on to the FM driver. Command 1
// widens the 28 timbre bytes behind the voice byte into 28 words in the
// frame and passes the voice and their far address to the driver's voice
// timbre; command 2 passes its byte to the rhythm-mode switch, command 3 to
// the pitch-bend range. Any other command word (0101h included) does
// nothing. The routine reads what its command needs whatever length the
// event declares; every read stays in the data pointer's segment.
//
// The bonus build of jex2b and vis1 counts the timbre bytes in the frame word
// at BP-2 instead of SI, tests the count before each pass, saves no register
// and lays its calls out farther on.
#include "translated/music_player/music_devices.h"

namespace {

struct FmCommandCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t fm_seg, timbre_off, rhythm_off, range_off;
    FarFn timbre_fn, rhythm_fn, range_fn;
};

// From the entry, per build: the calls' returns and the copy loop's poll.
struct FmCommandLayout {
    uint16_t ret_timbre, ret_rhythm, ret_range, loop;
};
constexpr FmCommandLayout kLayout = {0x50, 0x6B, 0x85, 0x38}, kBonusLayout = {0x57, 0x71, 0x8B, 0x3F};

enum : uint16_t { CMD_TIMBRE = 1, CMD_RHYTHM = 2, CMD_RANGE = 3 };
constexpr uint16_t TIMBRE_WORDS = 28;
constexpr int L_TIMBRE = -0x3A;  // the scratch timbre, 28 words up to BP-3

// Command data byte 0 (the voice, mode or range), zero-extended.
uint16_t data_byte0(CpuContext *c) {
    c->ES = rt_bp16(c, 0x0A);
    c->BX = rt_bp16(c, 8);
    c->AX = mem_rd8(c->ES, c->BX);
    return c->AX;
}

// PUSH byte 0, the far call, ADD SP, 2.
void call_with_byte(CpuContext *c, uint8_t *fl, const FmCommandCopy *k, FarFn fn, uint16_t off, uint16_t ret) {
    push16(c, data_byte0(c));
    rt_call_far_fl(c, fl, fn, k->fm_seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

// Timbre byte k (the counter) into word k of the scratch timbre, through DS.
void copy_timbre_byte(CpuContext *c, uint8_t *fl, uint16_t k) {
    c->ES = rt_bp16(c, 0x0A);
    c->BX = add16(fl, rt_bp16(c, 8), k, 0);
    c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + 1));
    c->BX = shl16(fl, k, 1);
    const uint16_t word = (uint16_t)(c->BP + L_TIMBRE + c->BX);
    mem_wr16(c->DS, word, c->AX);
}

void fm_command_body(CpuContext *c, const FmCommandCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const bool bonus = k->ms->build == MUSIC_B;
    const FmCommandLayout &lay = bonus ? kBonusLayout : kLayout;
    const unsigned saves = bonus ? RT_SAVE_NONE : RT_SAVE_SI;
    rt_enter(c, fl, 0x3A, saves);
    // Arguments: the command word [BP+6], the data's far pointer [BP+8], [BP+0Ah].
    const uint16_t command = rt_bp16(c, 6);
    cmp16(fl, command, CMD_TIMBRE);
    if (cc_e(fl)) {
        if (bonus) {
            rt_bp_wr16(c, -2, 0);
            for (;;) {
                cmp16(fl, rt_bp16(c, -2), TIMBRE_WORDS);
                if (!cc_l(fl)) break;
                rt_poll_fl(c, fl, recomp_image(k->at, lay.loop));
                copy_timbre_byte(c, fl, rt_bp16(c, -2));
                rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)));
            }
        } else {
            c->SI = xor16(fl, c->SI, c->SI);
            do {
                rt_poll_fl(c, fl, recomp_image(k->at, lay.loop));
                copy_timbre_byte(c, fl, c->SI);
                c->SI = inc16(fl, c->SI);
                cmp16(fl, c->SI, TIMBRE_WORDS);
            } while (cc_l(fl));
        }
        push16(c, c->SS);
        c->AX = (uint16_t)(c->BP + L_TIMBRE);
        push16(c, c->AX);
        push16(c, data_byte0(c));
        rt_call_far_fl(c, fl, k->timbre_fn, k->fm_seg, k->timbre_off, recomp_cs(k->at),
                       recomp_off(k->at, lay.ret_timbre));
        rt_add_sp(c, fl, 6);
    } else {
        cmp16(fl, command, CMD_RHYTHM);
        if (cc_e(fl)) {
            call_with_byte(c, fl, k, k->rhythm_fn, k->rhythm_off, lay.ret_rhythm);
        } else {
            cmp16(fl, command, CMD_RANGE);
            if (cc_e(fl)) call_with_byte(c, fl, k, k->range_fn, k->range_off, lay.ret_range);
        }
    }
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, fm, timbre_off, rhythm_off, range_off)                                \
    RECOMP_THUNK(FmCommandCopy, fm_command_body, prog, seg, off, &music_state_##prog, 0x##fm, 0x##timbre_off,  \
                 0x##rhythm_off, 0x##range_off, f_##prog##_##fm##_##timbre_off, f_##prog##_##fm##_##rhythm_off,   \
                 f_##prog##_##fm##_##range_off)
#include "translated/music_player/music_fm_command.inc"
#undef RECOMP_COPY
