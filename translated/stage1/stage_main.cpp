// The first stage's main: start-up and loading, then one loop iteration per
// displayed frame until the scripted sequence's vertical position reaches
// 2000 (the stage completed: fade, exit A) or the craft control reports no
// craft left (stage state 200 after a frame: fade, exit B).
//
// Start-up reads the MIDI set-up block (199 bytes, sent to an external MIDI
// device only when the whole block was read; a shorter file is named), the song, the game-state
// record, starts the sound system and the song (only a song the loader
// could unscramble: otherwise the stage plays on without music), loads the
// clip bank and the palette, builds the sine and cosine tables, sets every
// pool up and plays the opening clip. Each frame: retrace wait, page
// clear, at most one enemy request (every fifth frame after frame 50, its
// kind from the wave table by rand), the updates, the collision tests, the
// far and near drawing layers, the craft, the status display, the page
// flip, the shot hit test, the frame count, the stage-end test, the MIDI
// sound effects, and the wait for the pacing byte that the tick handler
// clears.
//
// DI is 0 from the prologue on and never written again: every callee keeps
// it, and the shot drawing's pass 1 draws the shot slot DI names.
#include "translated/loader/loader.h"
#include "translated/stage1/st1_vars.h"
#include "translated/stage1/stage_main_callees.h"

namespace {

using FarAddr = St1MainAddr;

struct St1MainCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fread, fclose, rand;
    const St1MainCallees *calls;
    uint16_t midi_mode, clip_bank_name, palette_name;  // DGROUP strings; the MIDI file's name follows its mode at +3
    uint16_t frame_word, file_word, ref_word, midi_word, song_word, clips_word, palette_word, status_word,
        voice_word, loop_frame_word, state_word, device_word, pacing_word, sequence_word;  // DGROUP words
};

#include "translated/stage1/stage_main_calls.inc"

// Return offsets of the calls (entry + delta).
enum : uint16_t {
    R_SETUP = 0x01C, R_FOPEN = 0x031, R_FREAD = 0x064, R_FCLOSE = 0x07A, R_SONG = 0x082,
    R_REF = 0x087, R_SOUND = 0x0A4, R_MIDI_BLOCK = 0x0E8, MIDI_BLOCK_POLL = 0x0F5,
    R_PLAY = 0x114, R_CLIP_BANK = 0x12C, R_PALETTE = 0x13C, R_DAC = 0x15A, R_TRIG = 0x162,
    R_PARTICLE_SETUP = 0x167, R_SHOT_CLEAR = 0x16C, R_CRAFT_SETUP = 0x171,
    R_ENEMY_CLEAR = 0x176, R_EFFECT_CLEAR = 0x17B, R_LARGE_CLEAR = 0x180,
    R_SEQUENCE_SETUP = 0x185, R_OPENING_CLIP = 0x1FC, R_FIRST_RETRACE = 0x204,
    R_RETRACE = 0x209, R_PAGE_CLEAR = 0x212, R_RAND = 0x23F, WAVE_IDIV = 0x244,
    R_WAVE0 = 0x256, WAVE_SITE_BYTES = 0x0F,
    R_PARTICLE_UPDATE = 0x313, R_SHOT_UPDATE = 0x318, R_CRAFT_CONTROL = 0x31D,
    R_ENEMY_UPDATE = 0x322, R_EFFECT_UPDATE = 0x327, R_LARGE_UPDATE = 0x32C,
    R_SEQUENCE_UPDATE = 0x341, R_EFFECT_HIT = 0x346, R_EMPTY1 = 0x34B,
    R_PARTICLES0 = 0x354, R_ENEMIES0 = 0x360, R_EFFECTS0 = 0x36C, R_PARTICLES1 = 0x378,
    R_ENEMIES1 = 0x384, R_SEQUENCE_DRAW = 0x3A0, R_LARGE0 = 0x3AC, R_SEQUENCE_SHOT_HIT = 0x3C4,
    R_EMPTY2 = 0x3C9, R_SEQUENCE_CRAFT_HIT = 0x3CE, R_SHOTS0 = 0x3D7, R_EFFECTS1 = 0x3E3,
    R_LARGE1 = 0x3EF, R_CRAFT_DRAW = 0x3F7, R_SHOTS1 = 0x400, R_STATUS = 0x408,
    R_FLIP = 0x40D, R_SHOT_HIT = 0x412, R_FADE_B = 0x434, R_EXIT_B = 0x439,
    R_SOUND_OFF = 0x495, R_NOTE74 = 0x4D3, R_NOTE61 = 0x511, R_NOTE75 = 0x54F,
    MIDI_BYTE_BYTES = 0x10, PACING_POLL = 0x5AB, FRAME_POLL = 0x5BB, R_FADE_A = 0x5C4,
    R_EXIT_A = 0x5CD,
};

enum : int { BLOCK = -0xCC, LOCALS = 208 };
constexpr uint16_t BLOCK_BYTES = 199;
constexpr uint16_t kWaveKinds[10] = {64, 72, 75, 80, 60, 62, 52, 57, 88, 87};

void call(CpuContext *c, uint8_t *fl, const St1MainCopy *k, FarAddr to, uint16_t ret) {
    st1_call(c, fl, k->at, to.seg, to.off, ret);
}

// A call with one word argument, removed after it.
void call1(CpuContext *c, uint8_t *fl, const St1MainCopy *k, FarAddr to, uint16_t arg, uint16_t ret) {
    c->AX = arg;
    push16(c, c->AX);
    call(c, fl, k, to, ret);
    rt_add_sp(c, fl, 2);
}

void push_far_var(CpuContext *c, uint16_t word, uint16_t off) {
    far_es(c, word);
    push16(c, mem_rd16(c->ES, (uint16_t)(off + 2)));
    push16(c, mem_rd16(c->ES, off));
}

// One byte to the external MIDI device through the music player's output pointer.
void midi_byte(CpuContext *c, uint8_t *fl, const St1MainCopy *k, uint8_t byte, uint16_t ret) {
    c->AX = byte;
    push16(c, c->AX);
    far_es(c, k->midi_word);
    const uint16_t off = mem_rd16(c->ES, ST1_MIDI_OUT), seg = mem_rd16(c->ES, ST1_MIDI_OUT + 2);
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

void midi_message(CpuContext *c, uint8_t *fl, const St1MainCopy *k, const uint8_t (&bytes)[3], uint16_t ret) {
    for (int i = 0; i < 3; ++i) midi_byte(c, fl, k, bytes[i], (uint16_t)(ret + MIDI_BYTE_BYTES * i));
}

bool external_midi(CpuContext *c, uint16_t word) {
    const uint8_t device = far_rd8(c, word, ST1_DEVICE);
    return device == 3 || device == 4;
}

int16_t loop_frame(CpuContext *c, const St1MainCopy *k) { return (int16_t)far_rd16(c, k->loop_frame_word, ST1_FRAME); }

// Whether the song buffer holds a song: the loader leaves a song that does
// not decode as it was read, so only an unscrambled one begins "MThd".
bool song_ready(CpuContext *c, const St1MainCopy *k) {
    far_es(c, k->song_word);
    const uint16_t off = mem_rd16(c->ES, ST1_SONG), seg = mem_rd16(c->ES, ST1_SONG + 2);
    static const char kHead[] = "MThd";
    for (uint16_t i = 0; i < 4; ++i)
        if (mem_rd8(seg, (uint16_t)(off + i)) != (uint8_t)kHead[i]) return false;
    return true;
}

void startup(CpuContext *c, uint8_t *fl, const St1MainCopy *k) {
    const St1MainCallees &m = *k->calls;
    far_wr16(c, k->frame_word, ST1_FRAME, 0);
    call(c, fl, k, m.setup, R_SETUP);

    // The MIDI set-up block, read for every device.
    push16(c, c->DS);
    push16(c, k->midi_mode);
    push16(c, c->DS);
    push16(c, (uint16_t)(k->midi_mode + 3));
    st1_call(c, fl, k->at, k->crt_seg, k->fopen, R_FOPEN);
    rt_add_sp(c, fl, 8);
    if (c->AX == 0 && c->DX == 0)
        loader_note_missing(c->DS, (uint16_t)(k->midi_mode + 3));
    far_wr16(c, k->file_word, ST1_FILE, c->AX);
    mem_wr16(c->ES, ST1_FILE + 2, c->DX);
    push_far_var(c, k->file_word, ST1_FILE);
    push16(c, 1);
    push16(c, BLOCK_BYTES);
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + BLOCK));
    st1_call(c, fl, k->at, k->crt_seg, k->fread, R_FREAD);
    rt_add_sp(c, fl, 12);
    const bool block_read = c->AX == 1;
    loader_note_short_record(BLOCK_BYTES);
    push_far_var(c, k->file_word, ST1_FILE);
    st1_call(c, fl, k->at, k->crt_seg, k->fclose, R_FCLOSE);
    rt_add_sp(c, fl, 4);

    call(c, fl, k, m.song, R_SONG);
    call(c, fl, k, m.ref_load, R_REF);
    push16(c, far_rd8(c, k->ref_word, ST1_VOICE));
    push16(c, far_rd8(c, k->ref_word, ST1_DEVICE));
    call(c, fl, k, m.sound_setup, R_SOUND);
    rt_add_sp(c, fl, 4);

    if (external_midi(c, k->ref_word) && block_read) {
        for (c->SI = 0;;) {
            midi_byte(c, fl, k, rt_bp8(c, BLOCK + c->SI), R_MIDI_BLOCK);
            if (!st1_loop_next(c, fl, c->SI, BLOCK_BYTES, recomp_image(k->at, MIDI_BLOCK_POLL))) break;
        }
    }

    if (song_ready(c, k)) {
        far_wr8(c, k->song_word, ST1_SONG_REPEAT, 1);
        push_far_var(c, k->song_word, ST1_SONG);
        call(c, fl, k, m.play, R_PLAY);
        rt_add_sp(c, fl, 4);
    }

    push16(c, mem_rd16(c->DS, k->clips_word));
    push16(c, ST1_CLIPS);
    push16(c, c->DS);
    push16(c, k->clip_bank_name);
    call(c, fl, k, m.clip_bank, R_CLIP_BANK);
    rt_add_sp(c, fl, 8);

    push16(c, c->DS);
    push16(c, k->palette_name);
    call(c, fl, k, m.palette, R_PALETTE);
    rt_add_sp(c, fl, 4);

    push16(c, 255);
    push16(c, 0);
    push_far_var(c, k->palette_word, ST1_PALETTE);
    call(c, fl, k, m.dac, R_DAC);
    rt_add_sp(c, fl, 8);

    call(c, fl, k, m.trig, R_TRIG);
    call(c, fl, k, m.particle_setup, R_PARTICLE_SETUP);
    call(c, fl, k, m.shot_clear, R_SHOT_CLEAR);
    call(c, fl, k, m.craft_setup, R_CRAFT_SETUP);
    call(c, fl, k, m.enemy_clear, R_ENEMY_CLEAR);
    call(c, fl, k, m.effect_clear, R_EFFECT_CLEAR);
    call(c, fl, k, m.large_clear, R_LARGE_CLEAR);
    call(c, fl, k, m.sequence_setup, R_SEQUENCE_SETUP);

    far_wr8(c, k->status_word, ST1_ICONS, 135);
    far_wr8(c, k->status_word, ST1_ICONS + 1, 139);
    far_wr8(c, k->status_word, ST1_ICONS + 2, 143);
    far_wr8(c, k->status_word, ST1_CORNER, 1);
    far_wr16(c, k->status_word, ST1_MARKS, 4);

    if (far_rd8(c, k->voice_word, ST1_VOICE) == 2) {
        // The opening clip: entry 0 of the clip table.
        far_es(c, k->voice_word);
        const uint16_t off = mem_rd16(c->ES, ST1_CLIPS), seg = mem_rd16(c->ES, ST1_CLIPS + 2);
        push16(c, mem_rd16(seg, (uint16_t)(off + 2)));
        push16(c, mem_rd16(seg, off));
        call(c, fl, k, m.clip, R_OPENING_CLIP);
        rt_add_sp(c, fl, 4);
    }
    call(c, fl, k, m.retrace, R_FIRST_RETRACE);
}

void frame(CpuContext *c, uint8_t *fl, const St1MainCopy *k) {
    const St1MainCallees &m = *k->calls;
    call(c, fl, k, m.retrace, R_RETRACE);
    call1(c, fl, k, m.page_clear, 223, R_PAGE_CLEAR);

    if (loop_frame(c, k) > 50 && loop_frame(c, k) % 5 == 0) {
        const St1Crt crt{k->crt_seg, 0, 0, k->rand};
        const uint16_t r = (uint16_t)st1_rand_mod(c, fl, k->at, crt, 10, R_RAND, recomp_image(k->at, WAVE_IDIV));
        if (r >= 10) rt_switch_fault(c, recomp_image(k->at, WAVE_IDIV));
        call1(c, fl, k, m.enemy_spawn, kWaveKinds[r], (uint16_t)(R_WAVE0 + WAVE_SITE_BYTES * r));
    }

    call(c, fl, k, m.particle_update, R_PARTICLE_UPDATE);
    call(c, fl, k, m.shot_update, R_SHOT_UPDATE);
    call(c, fl, k, m.craft_control, R_CRAFT_CONTROL);
    call(c, fl, k, m.enemy_update, R_ENEMY_UPDATE);
    call(c, fl, k, m.effect_update, R_EFFECT_UPDATE);
    call(c, fl, k, m.large_update, R_LARGE_UPDATE);
    if (loop_frame(c, k) > 900) call(c, fl, k, m.sequence_update, R_SEQUENCE_UPDATE);
    call(c, fl, k, m.effect_hit, R_EFFECT_HIT);
    call(c, fl, k, m.empty, R_EMPTY1);

    call1(c, fl, k, m.particle_draw, 0, R_PARTICLES0);
    call1(c, fl, k, m.enemy_draw, 0, R_ENEMIES0);
    call1(c, fl, k, m.effect_draw, 0, R_EFFECTS0);
    call1(c, fl, k, m.particle_draw, 1, R_PARTICLES1);
    call1(c, fl, k, m.enemy_draw, 1, R_ENEMIES1);
    if (loop_frame(c, k) > 900) {
        call1(c, fl, k, m.sequence_draw, 0, R_SEQUENCE_DRAW);
        call1(c, fl, k, m.large_draw, 0, R_LARGE0);
    }
    if (loop_frame(c, k) > 900) {
        call(c, fl, k, m.sequence_shot_hit, R_SEQUENCE_SHOT_HIT);
        call(c, fl, k, m.empty, R_EMPTY2);
        call(c, fl, k, m.sequence_craft_hit, R_SEQUENCE_CRAFT_HIT);
    }
    call1(c, fl, k, m.shot_draw, 0, R_SHOTS0);
    call1(c, fl, k, m.effect_draw, 1, R_EFFECTS1);
    call1(c, fl, k, m.large_draw, 1, R_LARGE1);
    call(c, fl, k, m.craft_draw, R_CRAFT_DRAW);
    call1(c, fl, k, m.shot_draw, 1, R_SHOTS1);
    call(c, fl, k, m.status, R_STATUS);
    call(c, fl, k, m.flip, R_FLIP);
    call(c, fl, k, m.shot_hit, R_SHOT_HIT);

    far_wr16(c, k->loop_frame_word, ST1_FRAME, (uint16_t)(loop_frame(c, k) + 1));
    if (far_rd8(c, k->state_word, ST1_STAGE_STATE) == 200) {
        call(c, fl, k, m.fade, R_FADE_B);
        call(c, fl, k, m.exit_b, R_EXIT_B);
    }

    if (external_midi(c, k->device_word)) {
        if (loop_frame(c, k) % 10 == 0) midi_message(c, fl, k, {0xBE, 0x78, 0x00}, R_SOUND_OFF);
        if (mem_rd8(c->DS, ST1_SOUND_SHOT)) midi_message(c, fl, k, {0x9E, 0x4A, 0x7F}, R_NOTE74);
        if (mem_rd8(c->DS, ST1_SOUND_THIRD)) midi_message(c, fl, k, {0x9E, 0x3D, 0x7F}, R_NOTE61);
        if (mem_rd8(c->DS, ST1_SOUND_HIT)) midi_message(c, fl, k, {0x9E, 0x4B, 0x7F}, R_NOTE75);
    }
    mem_wr8(c->DS, ST1_SOUND_HIT, 0);
    mem_wr8(c->DS, ST1_SOUND_THIRD, 0);
    mem_wr8(c->DS, ST1_SOUND_SHOT, 0);

    // A frame lasts until the tick handler has cleared the pacing byte.
    while (far_rd8(c, k->pacing_word, ST1_PACING) != 0) rt_poll_fl_wait(c, fl, recomp_image(k->at, PACING_POLL));
    far_wr8(c, k->pacing_word, ST1_PACING, 1);
}

void st1_main_body(CpuContext *c, const St1MainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    c->DI = 0;
    startup(c, fl, k);
    for (;;) {
        frame(c, fl, k);
        far_es(c, k->sequence_word);
        if ((int32_t)mem_rd32(c->ES, ST1_SEQ_Y) >= 2000) break;
        rt_poll_fl(c, fl, recomp_image(k->at, FRAME_POLL));
    }
    call(c, fl, k, k->calls->fade, R_FADE_A);
    call1(c, fl, k, k->calls->exit_a, 1, R_EXIT_A);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(St1MainCopy, st1_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/stage_main.inc"
#undef RECOMP_COPY
