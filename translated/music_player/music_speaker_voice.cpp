// The PC speaker voice of the music player: a note on of a channel 0-10 as
// one tone on the speaker. The frequency is g_note_freq_table[note mod 12]
// (the octave of notes 60-71), moved towards the entry of the note
// g_fm_bend_range half-tones higher or lower by the fraction
// |bend - 2000h| / 2000h of the distance (the channel's word of the FM
// driver's g_fm_voice_bend), the target first brought to the right side of
// the note by one doubling or halving; then shifted by the note's octave
// (notes 0-11 give 0). Velocity 0 switches the speaker off instead.
//
// The bend word of channels 9 and 10 is read where the channel indexes, the
// two words behind the nine of the table. The bend target's index is taken
// into 0-11 before the table is read, so a note below the range or a range
// word the song has never set reads the table alone; for every range of
// 1-12 and every note of 12 or more this is the index the remainder gives.
//
// The prologue programs carry the same voice (music_pro_speaker_voice.inc),
// whose calls and divisions lie farther from the entry.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct SpeakerVoiceCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t bend_word, bend;    // g_fm_voice_bend: DGROUP word, far offset
    uint16_t range_word, range;  // g_fm_bend_range: DGROUP word, offset
    uint16_t freq;               // g_note_freq_table, DS
    uint16_t crt_seg, lmul, lshl, lshr;
    uint16_t spk_seg, spk_off, spk_tone;
    FarFn off_fn, tone_fn;
    uint8_t layout;  // SpeakerVoiceLayout
};

// The builds of the routine: the prologue build's code lies farther from its
// calls; the bonus build of jex2b and vis1 lays its calls out farther on
// still.
enum SpeakerVoiceLayout : uint8_t { SPEAKER_VOICE_PLAYER, SPEAKER_VOICE_PROLOGUE, SPEAKER_VOICE_BONUS };

// Return offsets and division sites, from the entry.
struct VoiceReturns {
    uint16_t up_double, up_mul, up_shift, down_halve, down_mul, down_shift, off, tone;
    uint16_t div_octave, div_note, div_up, div_down;
};
constexpr VoiceReturns RETURNS[] = {
    {0x94, 0xC2, 0xCA, 0x12B, 0x151, 0x159, 0x19A, 0x1A2, 0x21, 0x2D, 0x64, 0xFB},   // SPEAKER_VOICE_PLAYER
    {0xA1, 0xD0, 0xD8, 0x144, 0x16B, 0x173, 0x1BB, 0x1C4, 0x21, 0x2F, 0x66, 0x109},  // SPEAKER_VOICE_PROLOGUE
    {0x95, 0xC1, 0xC9, 0x132, 0x15A, 0x162, 0x1A9, 0x1B4, 0x21, 0x2E, 0x64, 0x101},  // SPEAKER_VOICE_BONUS
};

// The player's rows carry the layout of their build: the bonus build's
// MusicState marks its own.
uint8_t layout_of(const SpeakerVoiceCopy *k) {
    return k->ms != nullptr && k->ms->build == MUSIC_B ? (uint8_t)SPEAKER_VOICE_BONUS : k->layout;
}

constexpr uint16_t NO_BEND = 0x2000, SEMITONES = 12, REFERENCE_OCTAVE = 4, BEND_SHIFT = 13;

// Locals: the octave [BP-4], the bend word and then the amount [BP-6], the
// target [BP-0Ah], [BP-8] and the difference [BP-0Eh], [BP-0Ch].
enum : int { L_OCTAVE = -4, L_BEND = -6, L_TARGET = -0x0A, L_DIFF = -0x0E };

// MOV AX, value / CWD / MOV CX, 12 / IDIV CX.
void divide_by_12(CpuContext *c, const SpeakerVoiceCopy *k, uint16_t value, uint16_t site) {
    c->AX = value;
    cwd(c);
    c->CX = SEMITONES;
    idiv16(c, c->CX, recomp_image(k->at, site));
}

// The entry of the bend target's half-tone: the remainder in DX, a negative
// one taken into 0-11.
uint16_t target_entry(CpuContext *c, uint8_t *fl, const SpeakerVoiceCopy *k) {
    c->BX = c->DX;
    test16(fl, c->BX, c->BX);
    if (cc_s(fl)) c->BX = add16(fl, c->BX, SEMITONES, 0);
    c->BX = shl16(fl, c->BX, 1);
    return mem_rd16(c->DS, (uint16_t)(k->freq + c->BX));
}

void call_crt(CpuContext *c, uint8_t *fl, const SpeakerVoiceCopy *k, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
}

// DX:AX = the target shifted by CL = 1 through _aFlshl or _aFlshr; back to the local.
void shift_target(CpuContext *c, uint8_t *fl, const SpeakerVoiceCopy *k, uint16_t fn, uint16_t ret) {
    c->AX = rt_bp16(c, L_TARGET);
    c->DX = rt_bp16(c, L_TARGET + 2);
    c->CX = 1;
    call_crt(c, fl, k, fn, ret);
    rt_bp_wr16(c, L_TARGET, c->AX);
    rt_bp_wr16(c, L_TARGET + 2, c->DX);
}

// The target's 32-bit comparison with F (DI) zero-extended: high word signed
// against 0, then the low words unsigned. Returns -1, 0 or 1.
int compare_target(uint8_t *fl, CpuContext *c) {
    const uint16_t hi = (uint16_t)rt_bp16(c, L_TARGET + 2);
    cmp16(fl, hi, 0);
    if (cc_l(fl)) return -1;
    if (cc_g(fl)) return 1;
    cmp16(fl, rt_bp16(c, L_TARGET), c->DI);
    if (cc_b(fl)) return -1;
    return cc_a(fl) ? 1 : 0;
}

// DX:AX = (difference × amount) >> 13: _aFlmul with the amount
// sign-extended, then _aFlshr.
void scale_difference(CpuContext *c, uint8_t *fl, const SpeakerVoiceCopy *k, uint16_t ret_mul, uint16_t ret_shift) {
    c->AX = rt_bp16(c, L_BEND);
    cwd(c);
    push16(c, c->DX);
    push16(c, c->AX);
    push16(c, rt_bp16(c, L_DIFF + 2));
    push16(c, rt_bp16(c, L_DIFF));
    call_crt(c, fl, k, k->lmul, ret_mul);
    c->CX = BEND_SHIFT;
    call_crt(c, fl, k, k->lshr, ret_shift);
}

void speaker_voice_body(CpuContext *c, const SpeakerVoiceCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const VoiceReturns &r = RETURNS[layout_of(k)];
    rt_enter(c, fl, 0x0E, RT_SAVE_SI_DI);
    // Arguments: channel [BP+6], note [BP+8], velocity [BP+0Ah].
    c->ES = mem_rd16(c->DS, k->bend_word);
    c->BX = shl16(fl, rt_bp16(c, 6), 1);
    rt_bp_wr16(c, L_BEND, mem_rd16(c->ES, (uint16_t)(c->BX + k->bend)));

    divide_by_12(c, k, rt_bp16(c, 8), r.div_octave);
    c->SI = dec16(fl, c->AX);
    divide_by_12(c, k, rt_bp16(c, 8), r.div_note);
    c->BX = shl16(fl, c->DX, 1);
    c->DI = mem_rd16(c->DS, (uint16_t)(k->freq + c->BX));

    cmp16(fl, rt_bp16(c, L_BEND), NO_BEND);
    if (!cc_e(fl)) {
        rt_bp_wr16(c, L_OCTAVE, c->SI);
        cmp16(fl, rt_bp16(c, L_BEND), NO_BEND);
        if (cc_g(fl)) {
            rt_bp_wr16(c, L_BEND, sub16(fl, rt_bp16(c, L_BEND), NO_BEND, 0));
            c->ES = mem_rd16(c->DS, k->range_word);
            divide_by_12(c, k, add16(fl, rt_bp16(c, 8), mem_rd16(c->ES, k->range), 0), r.div_up);
            rt_bp_wr16(c, L_TARGET, target_entry(c, fl, k));
            rt_bp_wr16(c, L_TARGET + 2, 0);
            if (compare_target(fl, c) < 0) shift_target(c, fl, k, k->lshl, r.up_double);
            const uint16_t lo = sub16(fl, rt_bp16(c, L_TARGET), c->DI, 0);
            const uint16_t hi = sub16(fl, rt_bp16(c, L_TARGET + 2), 0, fl[FG_CF]);
            rt_bp_wr16(c, L_DIFF, lo);
            rt_bp_wr16(c, L_DIFF + 2, hi);
            scale_difference(c, fl, k, r.up_mul, r.up_shift);
            c->DI = add16(fl, c->DI, c->AX, 0);
        } else {
            rt_bp_wr16(c, L_BEND, sub16(fl, NO_BEND, rt_bp16(c, L_BEND), 0));
            c->ES = mem_rd16(c->DS, k->range_word);
            divide_by_12(c, k, sub16(fl, rt_bp16(c, 8), mem_rd16(c->ES, k->range), 0), r.div_down);
            rt_bp_wr16(c, L_TARGET, target_entry(c, fl, k));
            rt_bp_wr16(c, L_TARGET + 2, 0);
            if (compare_target(fl, c) > 0) shift_target(c, fl, k, k->lshr, r.down_halve);
            const uint16_t lo = sub16(fl, c->DI, rt_bp16(c, L_TARGET), 0);
            const uint16_t hi = sub16(fl, 0, rt_bp16(c, L_TARGET + 2), fl[FG_CF]);
            rt_bp_wr16(c, L_DIFF, lo);
            rt_bp_wr16(c, L_DIFF + 2, hi);
            scale_difference(c, fl, k, r.down_mul, r.down_shift);
            c->DI = sub16(fl, c->DI, c->AX, 0);
        }
        c->SI = rt_bp16(c, L_OCTAVE);
    }

    // The octave: right by 4 - O below 4 (unsigned), else left by (O - 4) & 1Fh.
    cmp16(fl, c->SI, REFERENCE_OCTAVE);
    if (cc_b(fl)) {
        c->CX = sub16(fl, REFERENCE_OCTAVE, c->SI, 0);
        c->DI = shr16(fl, c->DI, c->CX & 0xFF);
    } else {
        c->CX = sub16(fl, c->SI, REFERENCE_OCTAVE, 0);
        c->DI = shl16(fl, c->DI, c->CX & 0x1F);
    }

    cmp16(fl, rt_bp16(c, 0x0A), 0);
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, k->off_fn, k->spk_seg, k->spk_off, recomp_cs(k->at), recomp_off(k->at, r.off));
    } else {
        push16(c, c->DI);
        rt_call_far_fl(c, fl, k->tone_fn, k->spk_seg, k->spk_tone, recomp_cs(k->at), recomp_off(k->at, r.tone));
        rt_add_sp(c, fl, 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, bend_word, bend, range_word, range, freq, crt_seg, lmul, lshl, lshr, \
                    spk, spk_off, spk_tone)                                                                   \
    RECOMP_THUNK(SpeakerVoiceCopy, speaker_voice_body, prog, seg, off, &music_state_##prog, bend_word, bend,     \
                 range_word, range, freq, crt_seg, lmul, lshl, lshr, 0x##spk, 0x##spk_off, 0x##spk_tone,          \
                 f_##prog##_##spk##_##spk_off, f_##prog##_##spk##_##spk_tone, SPEAKER_VOICE_PLAYER)
#include "translated/music_player/music_speaker_voice.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, bend_word, bend, range_word, range, freq, crt_seg, lmul, lshl, lshr, \
                    spk, spk_off, spk_tone)                                                                   \
    RECOMP_THUNK(SpeakerVoiceCopy, speaker_voice_body, prog, seg, off, nullptr, bend_word, bend, range_word,     \
                 range, freq, crt_seg, lmul, lshl, lshr, 0x##spk, 0x##spk_off, 0x##spk_tone,                      \
                 f_##prog##_##spk##_##spk_off, f_##prog##_##spk##_##spk_tone, SPEAKER_VOICE_PROLOGUE)
#include "translated/music_prologue/music_pro_speaker_voice.inc"
#undef RECOMP_COPY
