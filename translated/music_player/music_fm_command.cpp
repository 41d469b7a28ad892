// The player's FM command routine: the FM commands that songs carry in
// sequencer-specific meta events, handed on to the FM driver. Command 1
// widens the 28 timbre bytes behind the voice byte into 28 words in the
// frame and passes the voice and their far address to the driver's voice
// timbre; command 2 passes its byte to the rhythm-mode switch, command 3 to
// the pitch-bend range. Any other command word (0101h included) does
// nothing. The routine reads what its command needs whatever length the
// event declares; every read stays in the data pointer's segment.
//
// The prologue programs and the code-entry program carry the routine too
// (music_pro_fm_command.inc), in their own frames.
//
// The bonus build of jex2b and vis1 counts the timbre bytes in the frame word
// at BP-2 instead of SI, tests the count before each pass, saves no register
// and lays its calls out farther on.
#include "translated/music_player/music_devices.h"

namespace {

// The builds of the routine: the player's counts the timbre words in SI; the
// prologue build's saves DI too and lies farther from its calls; the
// code-entry program's keeps the counter in the frame word [BP-2], saving no
// register, and reads it again at every use; the bonus build's does the same
// but tests the count before each pass and lays its calls out farther on.
enum FmCommandForm : uint8_t { FM_COMMAND_PLAYER, FM_COMMAND_PROLOGUE, FM_COMMAND_CODE, FM_COMMAND_BONUS };

struct FmCommandCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t fm_seg, timbre_off, rhythm_off, range_off;
    FarFn timbre_fn, rhythm_fn, range_fn;
    uint8_t form;  // FmCommandForm
};

// Per form: the registers saved, the return offsets of the three calls, the
// copy loop's poll address, from the entry, and where the counter lives and
// when the loop tests it.
struct FmCommandLayout {
    unsigned saves;
    uint16_t ret_timbre, ret_rhythm, ret_range, loop_head;
    bool count_in_frame;  // the frame word [BP-2] instead of SI
    bool test_first;      // the count tested before each pass, not after
};
constexpr FmCommandLayout LAYOUTS[] = {
    {RT_SAVE_SI, 0x50, 0x6B, 0x85, 0x38, false, false},     // FM_COMMAND_PLAYER
    {RT_SAVE_SI_DI, 0x5A, 0x78, 0x96, 0x39, false, false},  // FM_COMMAND_PROLOGUE
    {RT_SAVE_NONE, 0x5A, 0x78, 0x96, 0x39, true, false},    // FM_COMMAND_CODE
    {RT_SAVE_NONE, 0x57, 0x71, 0x8B, 0x3F, true, true},     // FM_COMMAND_BONUS
};
constexpr int16_t L_COUNT = -2;  // the counter of the forms that keep it in the frame

// The player's rows carry the form of their build: the bonus build's
// MusicState marks its own.
uint8_t form_of(const FmCommandCopy *k) {
    return k->ms != nullptr && k->ms->build == MUSIC_B ? (uint8_t)FM_COMMAND_BONUS : k->form;
}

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
    const FmCommandLayout &l = LAYOUTS[form_of(k)];
    const bool frame = l.count_in_frame;
    rt_enter(c, fl, 0x3A, l.saves);
    // Arguments: the command word [BP+6], the data's far pointer [BP+8], [BP+0Ah].
    const uint16_t command = rt_bp16(c, 6);
    cmp16(fl, command, CMD_TIMBRE);
    if (cc_e(fl)) {
        // The counter: SI, or the frame word.
        auto count = [&]() { return frame ? rt_bp16(c, L_COUNT) : c->SI; };
        auto set_count = [&](uint16_t v) {
            if (frame)
                rt_bp_wr16(c, L_COUNT, v);
            else
                c->SI = v;
        };
        if (frame)
            rt_bp_wr16(c, L_COUNT, 0);
        else
            c->SI = xor16(fl, c->SI, c->SI);
        for (;;) {
            if (l.test_first) {
                cmp16(fl, count(), TIMBRE_WORDS);
                if (!cc_l(fl)) break;
            }
            rt_poll_fl(c, fl, recomp_image(k->at, l.loop_head));
            copy_timbre_byte(c, fl, count());
            set_count(inc16(fl, count()));
            if (!l.test_first) {
                cmp16(fl, count(), TIMBRE_WORDS);
                if (!cc_l(fl)) break;
            }
        }
        push16(c, c->SS);
        c->AX = (uint16_t)(c->BP + L_TIMBRE);
        push16(c, c->AX);
        push16(c, data_byte0(c));
        rt_call_far_fl(c, fl, k->timbre_fn, k->fm_seg, k->timbre_off, recomp_cs(k->at),
                       recomp_off(k->at, l.ret_timbre));
        rt_add_sp(c, fl, 6);
    } else {
        cmp16(fl, command, CMD_RHYTHM);
        if (cc_e(fl)) {
            call_with_byte(c, fl, k, k->rhythm_fn, k->rhythm_off, l.ret_rhythm);
        } else {
            cmp16(fl, command, CMD_RANGE);
            if (cc_e(fl)) call_with_byte(c, fl, k, k->range_fn, k->range_off, l.ret_range);
        }
    }
    rt_leave_far(c, fl, l.saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, fm, timbre_off, rhythm_off, range_off)                                \
    RECOMP_THUNK(FmCommandCopy, fm_command_body, prog, seg, off, &music_state_##prog, 0x##fm, 0x##timbre_off,  \
                 0x##rhythm_off, 0x##range_off, f_##prog##_##fm##_##timbre_off, f_##prog##_##fm##_##rhythm_off,   \
                 f_##prog##_##fm##_##range_off, FM_COMMAND_PLAYER)
#include "translated/music_player/music_fm_command.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, fm, timbre_off, rhythm_off, range_off, form)                          \
    RECOMP_THUNK(FmCommandCopy, fm_command_body, prog, seg, off, nullptr, 0x##fm, 0x##timbre_off,             \
                 0x##rhythm_off, 0x##range_off, f_##prog##_##fm##_##timbre_off, f_##prog##_##fm##_##rhythm_off,   \
                 f_##prog##_##fm##_##range_off, form)
#include "translated/music_prologue/music_pro_fm_command.inc"
#undef RECOMP_COPY
