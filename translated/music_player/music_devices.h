// What the channel-message handlers of the internal devices (PC speaker and
// FM chip) and their note routines share.
#pragma once

#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

// Message classes: bits 4-6 of the status byte.
enum MusicClass : uint16_t {
    MUSIC_NOTE_OFF,
    MUSIC_NOTE_ON,
    MUSIC_KEY_PRESSURE,
    MUSIC_CONTROL,
    MUSIC_PROGRAM,
    MUSIC_CHANNEL_PRESSURE,
    MUSIC_PITCH_BEND,
    MUSIC_SYSTEM,
};

// The channels the internal devices play: 0-10.
constexpr uint16_t MUSIC_LAST_VOICE = 10;

// The handlers' opening: the class (status >> 4) & 7 into the local word at
// `class_local`, the channel status & 0Fh into SI; true for a channel the
// devices play (0-10, an unsigned comparison).
inline bool music_split_status(CpuContext *c, uint8_t *fl, int class_local) {
    const uint8_t status = lo8(rt_bp16(c, 6));
    c->AX = status;
    c->AX = shr16(fl, c->AX, 4);
    c->AX = and16(fl, c->AX, 7);
    rt_bp_wr16(c, class_local, c->AX);
    c->AX = status;
    c->AX = and16(fl, c->AX, 0x0F);
    c->SI = c->AX;
    cmp16(fl, c->SI, MUSIC_LAST_VOICE);
    return !cc_a(fl);
}

// The same opening in the code-entry program's copies, which keep no local
// in a register: the class into the frame word at `class_local`, the channel
// into the one at `channel_local`; true for a channel 0-10.
inline bool music_split_status_in_frame(CpuContext *c, uint8_t *fl, int class_local, int channel_local) {
    const uint8_t status = lo8(rt_bp16(c, 6));
    c->AX = shr16(fl, status, 4);
    rt_bp_wr16(c, class_local, and16(fl, c->AX, 7));
    c->AX = status;
    rt_bp_wr16(c, channel_local, and16(fl, c->AX, 0x0F));
    cmp16(fl, rt_bp16(c, channel_local), MUSIC_LAST_VOICE + 1);
    return cc_l(fl);
}

// Where a handler finds g_music_cur_pos: the DGROUP word holding its
// paragraph and its far offset there.
struct MusicPosAt {
    uint16_t word, off;
};

// ES:BX = the data position of the event being handled: ES from the DGROUP
// word, the far pointer g_music_cur_pos there, and the MusicTrack.pos entry
// it designates.
inline void music_data_position(CpuContext *c, MusicPosAt at) {
    c->ES = mem_rd16(c->DS, at.word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, at.off);
    c->ES = mem_rd16(seg, (uint16_t)(at.off + 2));
    const uint16_t entry_seg = c->ES, entry = c->BX;
    c->BX = mem_rd16(entry_seg, entry);
    c->ES = mem_rd16(entry_seg, (uint16_t)(entry + 2));
}

// Data byte `n` (0 or 1) of the event, zero-extended into AX.
inline uint16_t music_data_byte(CpuContext *c, MusicPosAt at, uint16_t n) {
    music_data_position(c, at);
    c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + n));
    return c->AX;
}

// The step over the data: the offset word of the data position += the
// class's word of the length table (16 bits, the segment kept). AX keeps
// the count.
inline void music_skip_data(CpuContext *c, uint8_t *fl, MusicPosAt at, uint16_t lengths, uint16_t cls) {
    c->BX = shl16(fl, cls, 1);
    c->AX = mem_rd16(c->DS, (uint16_t)(lengths + c->BX));
    c->ES = mem_rd16(c->DS, at.word);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, at.off);
    c->ES = mem_rd16(seg, (uint16_t)(at.off + 2));
    mem_wr16(c->ES, c->BX, add16(fl, mem_rd16(c->ES, c->BX), c->AX, 0));
}

// The voice SI's word of g_music_fm_voice_level: BX = SI << 1, ES from the
// DGROUP word; returns the word's offset in ES.
inline uint16_t music_fm_level_word(CpuContext *c, uint8_t *fl, uint16_t level_word, uint16_t level) {
    c->BX = shl16(fl, c->SI, 1);
    c->ES = mem_rd16(c->DS, level_word);
    return (uint16_t)(c->BX + level);
}

// Builds of the FM device's routines: the main build and the prologue build
// place their calls and the handler's dispatch at different distances from
// the entry.
enum FmLayout : uint8_t {
    FM_LAYOUT_MAIN,
    FM_LAYOUT_PROLOGUE,
    FM_LAYOUT_CODE,  // the code-entry program's: every argument and local read again from the frame
    FM_LAYOUT_BONUS,  // the bonus build of jex2b and vis1
};

// A key pressure equal to the voice's g_music_fm_voice_level word: written
// again (one build of the handler) or left alone (the other, like a channel
// pressure in both).
enum FmPressureRule : uint8_t {
    FM_PRESSURE_REWRITE,
    FM_PRESSURE_ON_CHANGE,
};
