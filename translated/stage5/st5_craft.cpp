// The fifth stage's craft module: the set-up from the game-state record, the
// per-frame control (the drop-in from the top edge, then steering by the
// arrow flags inside the 320 x 200 screen), the destruction sequence (six
// pictures at the craft's place, smaller call by call) and the after-death
// routine (the next craft, or game over when no life is left).
//
// The craft has no fire or bomb trigger here: it dodges the stage objects,
// which set its hit byte, and the main turns hits into shield loss.
#include "translated/craft/craft.h"
#include "translated/stage5/st5.h"

namespace {

using namespace st5;

struct CraftCopy {
    RecompAt at;
    uint8_t routine;
    uint16_t rec_word, ref_word, sound_word, sound_word2, phase_rd_word, phase_wr_word, tick_word, loss_word,
        fade_word, music_fade_word;
    uint16_t music_fade_level;  // far offset of the music player's fade level
    uint16_t after_death;       // offset of the after-death routine in the craft segment
};

enum : uint8_t { R_SETUP, R_CONTROL, R_DESTRUCTION, R_AFTER_DEATH };

// Return offsets of the destruction sequence's calls, from its entry.
enum : uint16_t { RET_LOSS_BLIT = 0x00D1, RET_AFTER_DEATH = 0x0098 };

constexpr uint16_t SCREEN_W = 320, SCREEN_H = 200;
constexpr uint16_t START_X = 125, START_SCALE = 160, MIN_SCALE = 20;
constexpr uint8_t LAST_STEP = 6, PHASE_GAME_OVER = 4;

uint16_t rd(CpuContext *c, const CraftCopy *k, uint16_t off) { return far_rd16(c, k->rec_word, off); }
uint8_t rd8(CpuContext *c, const CraftCopy *k, uint16_t off) { return far_rd8(c, k->rec_word, off); }
void wr(CpuContext *c, const CraftCopy *k, uint16_t off, uint16_t v) { far_wr16(c, k->rec_word, off, v); }
void wr8(CpuContext *c, const CraftCopy *k, uint16_t off, uint8_t v) { far_wr8(c, k->rec_word, off, v); }

// Width (+0) or height (+2) of item `item` of the craft's picture table.
uint16_t craft_size(CpuContext *c, const CraftCopy *k, uint16_t item, uint16_t which) {
    far_es(c, k->rec_word);
    uint16_t off, seg;
    far_ptr(c->ES, F_SPRITE_CRAFT, &off, &seg);
    return mem_rd16(seg, (uint16_t)(off + 10 * item + which));
}

void setup(CpuContext *c, const CraftCopy *k) {
    const uint16_t ref = F_REF;
    wr(c, k, F_LIVES, far_rd16(c, k->ref_word, (uint16_t)(ref + 6)));
    wr(c, k, F_SHOT_LEVEL, far_rd16(c, k->ref_word, (uint16_t)(ref + 8)));
    wr(c, k, F_SHIELD, CRAFT_FULL_SHIELD);
    wr8(c, k, F_HIT, 0);
    wr(c, k, F_CRAFT_X, START_X);
    wr(c, k, F_CRAFT_Y, 0);
    wr(c, k, F_BLAST_SCALE, START_SCALE);
    wr8(c, k, F_CRAFT_COUNTER, 0);
    wr8(c, k, F_RESPAWN, CRAFT_ENTRY_START);
    for (uint16_t i = 0; i < 3; ++i) wr8(c, k, (uint16_t)(F_OWNED + i), far_rd8(c, k->ref_word, (uint16_t)(ref + 0x21 + i)));
    wr8(c, k, F_WEAPON, far_rd8(c, k->ref_word, (uint16_t)(ref + 0x24)));
    wr8(c, k, F_CARRIED, far_rd8(c, k->ref_word, (uint16_t)(ref + 0x1D)));
    wr8(c, k, F_CARRIED2, far_rd8(c, k->ref_word, (uint16_t)(ref + 0x25)));
    far_wr8(c, k->sound_word, D_SOUND_REQUEST, 1);
    wr8(c, k, F_EXPLOSION_STEP, 0);
}

void control(CpuContext *c, uint8_t *fl, const CraftCopy *k) {
    cmp16(fl, rd(c, k, F_SHIELD), 0);
    if (cc_le(fl)) return;
    const uint8_t respawn = rd8(c, k, F_RESPAWN);
    if (respawn >= CRAFT_ENTRY_END) {
        if (rd8(c, k, F_CRAFT_COUNTER) % 10 == 0) wr(c, k, F_CRAFT_Y, add16(fl, rd(c, k, F_CRAFT_Y), 3, 0));
        wr8(c, k, F_RESPAWN, (uint8_t)(respawn - 5));
        return;
    }
    far_wr8(c, k->sound_word2, D_SOUND_REQUEST, 0);

    // Vertical: up wins over down; the limit only in the direction of the move.
    if (rd8(c, k, F_UP)) {
        wr(c, k, F_CRAFT_Y, sub16(fl, rd(c, k, F_CRAFT_Y), 6, 0));
        cmp16(fl, rd(c, k, F_CRAFT_Y), 0);
        if (cc_l(fl)) wr(c, k, F_CRAFT_Y, 0);
    } else if (rd8(c, k, F_DOWN)) {
        wr(c, k, F_CRAFT_Y, add16(fl, rd(c, k, F_CRAFT_Y), 6, 0));
        const uint16_t h = craft_size(c, k, rd8(c, k, F_CRAFT_FRAME), 2);
        cmp16(fl, add16(fl, rd(c, k, F_CRAFT_Y), h, 0), SCREEN_H);
        if (cc_a(fl)) wr(c, k, F_CRAFT_Y, (uint16_t)(SCREEN_H - h));
    }

    // Horizontal: left wins over right; the frame follows the move.
    if (rd8(c, k, F_LEFT)) {
        wr(c, k, F_CRAFT_X, sub16(fl, rd(c, k, F_CRAFT_X), 8, 0));
        wr8(c, k, F_CRAFT_FRAME, 0);
        cmp16(fl, rd(c, k, F_CRAFT_X), 0);
        if (cc_l(fl)) wr(c, k, F_CRAFT_X, 0);
    } else if (rd8(c, k, F_RIGHT)) {
        wr(c, k, F_CRAFT_X, add16(fl, rd(c, k, F_CRAFT_X), 6, 0));
        wr8(c, k, F_CRAFT_FRAME, 2);
        const uint16_t w = craft_size(c, k, 2, 0);
        cmp16(fl, add16(fl, rd(c, k, F_CRAFT_X), w, 0), SCREEN_W);
        if (cc_a(fl)) wr(c, k, F_CRAFT_X, (uint16_t)(SCREEN_W - w));
    } else {
        wr8(c, k, F_CRAFT_FRAME, 1);
    }
    wr8(c, k, F_CRAFT_COUNTER, (uint8_t)(rd8(c, k, F_CRAFT_COUNTER) + 1));
}

void destruction(CpuContext *c, uint8_t *fl, const CraftCopy *k) {
    if (far_rd8(c, k->phase_rd_word, F_GAME_PHASE) == PHASE_GAME_OVER) return;
    wr(c, k, F_BLAST_SCALE, sub16(fl, rd(c, k, F_BLAST_SCALE), 2, 0));
    if (far_rd16(c, k->tick_word, D_TICKS16) % 3 == 0)
        wr8(c, k, F_EXPLOSION_STEP, (uint8_t)(rd8(c, k, F_EXPLOSION_STEP) + 1));
    const uint8_t step = rd8(c, k, F_EXPLOSION_STEP);
    if (step < LAST_STEP) {
        cmp16(fl, rd(c, k, F_BLAST_SCALE), MIN_SCALE);
        if (cc_le(fl)) wr(c, k, F_BLAST_SCALE, MIN_SCALE);
        far_es(c, k->loss_word);
        uint16_t off, seg;
        far_ptr(c->ES, F_SPRITE_CRAFT_LOSS, &off, &seg);
        call(c, fl, k->at, SCALED_BLIT,
             {rd(c, k, F_CRAFT_X), rd(c, k, F_CRAFT_Y), (uint16_t)(off + 10 * step), seg, 0, rd(c, k, F_BLAST_SCALE)},
             RET_LOSS_BLIT);
    } else {
        wr8(c, k, F_EXPLOSION_STEP, LAST_STEP);
        call(c, fl, k->at, {k->at.seg, k->after_death}, {}, RET_AFTER_DEATH);
    }
}

void after_death(CpuContext *c, uint8_t *fl, const CraftCopy *k) {
    wr8(c, k, F_EXPLOSION_STEP, 0);
    wr(c, k, F_LIVES, sub16(fl, rd(c, k, F_LIVES), 1, 0));
    cmp16(fl, rd(c, k, F_LIVES), 0);
    if (cc_l(fl)) {
        far_wr8(c, k->phase_wr_word, F_GAME_PHASE, PHASE_GAME_OVER);
        far_wr8(c, k->music_fade_word, k->music_fade_level, 0);
        far_wr8(c, k->fade_word, F_FADE_LEVEL, 0);
        far_wr8(c, k->ref_word, (uint16_t)(F_REF + 5), (uint8_t)(far_rd8(c, k->ref_word, (uint16_t)(F_REF + 5)) - 1));
        return;
    }
    wr(c, k, F_SHIELD, CRAFT_FULL_SHIELD);
    wr8(c, k, F_HIT, 0);
    wr(c, k, F_CRAFT_X, START_X);
    wr(c, k, F_CRAFT_Y, 0);
    wr(c, k, F_BLAST_SCALE, START_SCALE);
    wr8(c, k, F_CRAFT_COUNTER, 0);
    wr8(c, k, F_RESPAWN, CRAFT_ENTRY_START);
    for (int i = 2; i >= 0; --i) wr8(c, k, (uint16_t)(F_OWNED + i), 0);
    wr8(c, k, F_CARRIED2, 0);
    wr8(c, k, F_CARRIED, 0);
    far_wr8(c, k->sound_word, D_SOUND_REQUEST, 1);
    wr8(c, k, F_EXPLOSION_STEP, 0);
    wr8(c, k, F_CRAFT_FRAME, 1);
}

void craft_body(CpuContext *c, const CraftCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    switch (k->routine) {
    case R_SETUP: setup(c, k); break;
    case R_CONTROL: control(c, fl, k); break;
    case R_DESTRUCTION: destruction(c, fl, k); break;
    default: after_death(c, fl, k); break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(CraftCopy, craft_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage5/st5_craft.inc"
#undef RECOMP_COPY
