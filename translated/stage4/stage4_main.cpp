// The main program of the fourth stage's two programs (st4 and st42): the
// launch check, the start-up, and the frame loop with its fixed order of
// updates and draws until the boss's end, the game over or the loop's end.
//
//   start-up   the route letter, the loader, the game-state record, the
//              craft, the sound system, the MIDI preset block on an external
//              device, the stage song
//   one frame  craft control (the frame-sync hook stands in front of it) and
//              the updates; the back-buffer clear (st42 first, then its
//              background hazard check while no craft flies in), the tile
//              background and the status panel; the draw lists and the
//              craft with its hit flash, blink and pods; the stage behaviour
//              and the boss (with its hit flash); explosions; the copy to the
//              screen; the boss's end (st4 leaves through exit A, st42 runs
//              its palette flash) and the game over (the fade, then exit B);
//              the scroll with the spawns at each new map column, the stage
//              logic at the map's end, the sound effects on an external MIDI
//              device, the pause
//   the end    the craft's y at -5 or above the screen (st42 also the end of
//              its palette flash) leaves through exit A
//
// Each far variable is reached through the DGROUP word its access site
// names; the words the two programs share are constants here, the others
// are the row's. Return offsets and poll points are the row's, or fixed
// distances from a row's offset where both programs keep them.
//
// A game over fades the palette one step per frame. The game's own steps
// stop the fade after 30 frames, short of the last step that lets exit B
// go, so the fade here goes on while its last step is not reached and exit
// B comes in the 63rd frame of the game over.
//
// Panels indexed by a game value draw nothing outside their table: shield
// pieces past the fourth, a lives digit outside 0-9 and a negative score
// digit are skipped.
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

enum Stage4Variant : uint8_t {
    STAGE4_FIRST,   // st4: stage objects and items updated, boss parts, the boss's end leaves through exit A
    STAGE4_SECOND,  // st42: back-buffer clear first, hazard check, fixed boss, palette flash at the boss's end
};

struct Callee {
    uint16_t seg, off;
};

struct Stage4Callees {
    Callee loader, ref_load, craft_init, sound_init, song_start, craft_control, objects, bullets, logic, items,
        explosions, hazard, tiles, entry_b, bullets_draw, object_walk, shots_draw, items_draw, scaled, silhouette,
        destroyed, entry_a, behaviour, explosion_draw, exit_a, fade, exit_b, flash_step, spawn, logic_init;
};

struct Stage4Crt {
    uint16_t seg, exit, fmemcpy, fmemset, aflrem, aflmul, afldiv, afulrem;
};

struct Stage4Words {
    uint16_t head_entering, items, player, gauge, digits, score, entering;
    uint16_t boss_score, tick32, boss_flash, boss_sprites, part_state, back_copy, end_phase, end_player, over_count,
        fading, fade_step, ready;
    uint16_t tick, snapshot, scroll, tiles, spawn, tail_phase, device, midi_out, loop_player, flash_step;
};

struct Stage4Returns {
    uint16_t craft_control, objects, bullets, logic, items, explosions, clear, hazard, tiles;
    uint16_t panel;  // the panel's first instruction
    uint16_t lists[4];
    uint16_t scene;  // the last draw list's return
    uint16_t behaviour, boss_rem, boss_sil, boss_draw, part_rem, part_sil, part_draw, part_poll, core, base,
        explosion_draw, show, fill, exit_a_boss, flash_step, flash_core, flash_base, fade, exit_b;
    uint16_t join, scroll_div, spawn, spawn_poll, logic_init, sound_div, midi, pause_poll, frame_poll, exit_a;
};

struct Point {
    uint16_t x, y;
};

struct Stage4MainCopy {
    RecompAt at;
    uint8_t variant;
    uint8_t launch;
    uint16_t last_column, scroll_step, boss_points;
    Point parked;
    uint16_t far_seg, flash_colour, back_buffer;
    Stage4Words w;
    Stage4Callees k;
    Stage4Crt crt;
    Stage4Returns r;
};

// Far offsets and DGROUP variables both programs share.
enum : uint16_t {
    F_SCROLL = 0x0002,
    F_FADING = 0x0004,
    F_ENTERING = 0x0005,
    F_LIVES = 0x0D42,
    F_SHOT_LEVEL = 0x0D46,
    F_SHIELD = 0x0D48,
    F_CRAFT_X = 0x0D4A,
    F_CRAFT_Y = 0x0D4C,
    F_BLINK = 0x0D54,
    F_CRAFT_FRAME = 0x0D56,
    F_PODS = 0x0D57,
    F_HIT = 0x0D58,
    F_FRAME_COUNT = 0x0D59,
    F_RESPAWN = 0x0D5A,
    F_OWNED = 0x0D5B,
    F_WEAPON = 0x0D5E,
    F_SPRITE_CRAFT = 0x0D60,
    F_SPRITE_DIGITS = 0x0708,
    F_SONG_LOOP = 0x0713,
    F_REF = 0x0964,
    F_SCORE = 0x097A,
    F_BOSS_HIT = 0x09EE,
    F_BOSS_HITS = 0x09F0,
    F_BOSS_X = 0x09F1,
    F_BOSS_Y = 0x09F3,
    F_SPRITE_TILES = 0x0A4C,
    F_SPRITE_ITEMS = 0x0A9E,
    F_FADE_STEP = 0x0C43,
    F_BOSS_READY = 0x0C4B,
    F_SPAWN_TABLE = 0x0C58,
    F_MIDI_OUT = 0x0C5C,
    F_GAMEOVER_COUNT = 0x0C72,
    F_MIDI_PRESET = 0x0C73,
    F_TICK_SNAPSHOT = 0x0D44,
    F_PHASE = 0x0DB2,
    F_SPRITE_GAUGE = 0x10B8,
    F_FLASH_STEP = 0x1127,
    F_SONG = 0x112A,
    F_SPRITE_BOSS = 0x1130,
    F_BOSS_PARTS = 0x1134,
    D_SFX_FIRE = 0x0044,
    D_SFX_BLAST = 0x0045,
    D_SFX_EXTRA = 0x0046,
    D_MAP_ROW = 0x0048,
    D_BLINK_END = 0x004A,
    D_TICK32 = 0x007C,
    D_TICK = 0x0080,
};

// DGROUP words both programs use at the same sites.
enum : uint16_t {
    W_REF = 0x0ADC,
    W_PRESET = 0x0ADE,
    W_MIDI_OUT = 0x0AE0,
    W_SONG_LOOP = 0x0AE2,
    W_SONG = 0x0AE4,
    W_BACK_CLEAR = 0x0AE6,
    W_SCENE_PLAYER = 0x0AF4,
    W_HIT_FLASH = 0x0AF6,
    W_SCENE_TICK = 0x0AF8,
    W_BLINK_FLASH = 0x0AFA,
    W_GATE_PHASE = 0x0AFC,
    W_BOSS = 0x0AFE,
};

enum : uint16_t {
    SCREEN_SEG = 0xA000,
    SCREEN_BYTES = 64000,
    ITEM_BYTES = 10,
    PART_BYTES = 19,
    PARTS = 8,
    PRESET_BYTES = 199,
    SPAWN_BYTES = 13,
    BLINK_TICKS = 15,
    BOSS_HITS_END = 200,
};

enum : uint8_t {
    PHASE_LOGIC = 2,
    PHASE_BOSS_GONE = 3,
    PHASE_GAME_OVER = 4,
    PHASE_PAUSED = 11,
    PHASE_BOSS_GONE_TOO = 12,
    PHASE_BOSS_END = 100,
    DEVICE_MIDI_A = 3,
    DEVICE_MIDI_B = 4,
    PART_FLASH_COLOUR = 133,
    OVER_STEP = 4,
    OVER_CAP = 121,
    OVER_CLAMP = 122,
    OVER_DONE = 120,
    FADE_STEPS = 63,
};

enum : int16_t { LOOP_END_Y = -5, POD_DX = 33, POD_UP = -4, POD_DOWN = 22 };

// Locals of the frame (offsets from BP) and the arguments.
enum : int {
    L_POD_X = -0x4C,
    L_SCORE = -0x4A,
    L_ZERO_A = -0x46,
    L_ZERO_B = -0x44,
    L_SFX_CLOCK = -0x40,
    L_GAUGE_Y = -0x3E,
    L_GAUGE_X = -0x36,
    L_ZERO_BYTE = -0x2E,
    LOCALS = 0x4C,
    A_ARGC = 6,
    A_ARGV_OFF = 8,
    A_ARGV_SEG = 10,
};

// Start-up returns and poll, the same in both programs.
enum : uint16_t {
    R_EXIT = 0x0062,
    R_LOADER = 0x006A,
    R_REF_LOAD = 0x006F,
    R_CRAFT_INIT = 0x0074,
    R_SOUND = 0x0091,
    R_PRESET = 0x00D6,
    P_PRESET = 0x00E2,
    R_SONG = 0x0102,
};

// The panel's calls and polls, at fixed distances from its first instruction.
enum : uint16_t {
    PR_BAR = 0x31,
    PR_SLOT = 0x6D,
    PR_ICON = 0xBF,
    PR_WEAPON_STEP = 0x8E,
    PR_PIECE = 0x22E,
    PP_PIECES = 0x231,
    PR_GAUGE = 0x253,
    PR_LIVES_ICON = 0x27C,
    PR_LIVES_DIGIT = 0x2B2,
    PR_PIP = 0x305,
    PP_PIPS = 0x308,
    PR_SCORE_REM = 0x340,
    PR_SCORE_MUL = 0x347,
    PR_SCORE_DIGIT = 0x363,
    PR_SCORE_DIV = 0x379,
    PP_SCORE_LOW = 0x388,
    PP_SCORE_HIGH = 0x391,
};

// The craft's calls, at fixed distances from the last draw list's return.
enum : uint16_t {
    SR_SCALED = 0x5C,
    SR_CRAFT = 0xAE,
    SR_HIT_FLASH = 0x11D,
    SD_BLINK_PARITY = 0x191,
    SR_BLINK_FLASH = 0x1F2,
    SR_BLINK_NORMAL = 0x235,
    SR_DESTROYED = 0x271,
    SR_POD_UP = 0x2E2,
    SR_POD_DOWN = 0x343,
};

// The MIDI bytes of the sound effects: 10h apart within a message, 3Eh from
// one message to the next.
enum : uint16_t { MIDI_BYTE_STEP = 0x10, MIDI_MESSAGE_STEP = 0x3E };

inline uint16_t seg_of(const CpuContext *c, uint16_t word) { return mem_rd16(c->DS, word); }
inline uint16_t rd16(const CpuContext *c, uint16_t word, uint16_t off) { return mem_rd16(seg_of(c, word), off); }
inline uint8_t rd8(const CpuContext *c, uint16_t word, uint16_t off) { return mem_rd8(seg_of(c, word), off); }
inline void wr16(const CpuContext *c, uint16_t word, uint16_t off, uint16_t v) { mem_wr16(seg_of(c, word), off, v); }
inline void wr8(const CpuContext *c, uint16_t word, uint16_t off, uint8_t v) { mem_wr8(seg_of(c, word), off, v); }
// The image address of an offset in the main's segment.
inline uint32_t image(const Stage4MainCopy *k, uint16_t off) { return recomp_image({k->at.seg, off}); }

void call(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, Callee to, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(k->at), ret);
}

void call_crt(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->crt.seg, off, recomp_cs(k->at), ret);
}

// Pushes item n of the bank whose table pointer lies at far `bank` (reached
// through `word`): segment word, then the offset word plus 10n.
void push_item(CpuContext *c, uint16_t word, uint16_t bank, uint16_t n) {
    push16(c, rd16(c, word, (uint16_t)(bank + 2)));
    push16(c, (uint16_t)(rd16(c, word, bank) + ITEM_BYTES * n));
}

// A blit entry (x, y, item, mirror 0); the silhouette takes the colour as a
// fifth argument.
void blit(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, Callee entry, uint16_t x, uint16_t y, uint16_t word,
          uint16_t bank, uint16_t n, uint16_t ret) {
    push16(c, 0);
    push_item(c, word, bank, n);
    push16(c, y);
    push16(c, x);
    call(c, fl, k, entry, ret);
    rt_add_sp(c, fl, 10);
}

void silhouette(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, uint16_t x, uint16_t y, uint16_t word,
                uint16_t bank, uint16_t n, uint16_t colour, uint16_t ret) {
    push16(c, colour);
    push16(c, 0);
    push_item(c, word, bank, n);
    push16(c, y);
    push16(c, x);
    call(c, fl, k, k->k.silhouette, ret);
    rt_add_sp(c, fl, 12);
}

// One byte through g_midi_out, the pointer read anew through `word`.
void midi_byte(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, uint16_t word, uint8_t b, uint16_t ret) {
    push16(c, b);
    rt_call_far_ptr_fl(c, fl, rd16(c, word, (uint16_t)(F_MIDI_OUT + 2)), rd16(c, word, F_MIDI_OUT), recomp_cs(k->at),
                       ret);
    rt_add_sp(c, fl, 2);
}

bool external_midi(const CpuContext *c, uint16_t word) {
    const uint8_t device = rd8(c, word, F_REF);
    return device == DEVICE_MIDI_A || device == DEVICE_MIDI_B;
}

// The unsigned 32-bit tick count modulo 2 through _aFulrem: nonzero on an
// odd tick.
bool odd_tick(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, uint16_t ret) {
    const uint16_t seg = seg_of(c, k->w.tick32);
    push16(c, 0);
    push16(c, 2);
    push16(c, mem_rd16(seg, (uint16_t)(D_TICK32 + 2)));
    push16(c, mem_rd16(seg, D_TICK32));
    call_crt(c, fl, k, k->crt.afulrem, ret);
    return (c->AX | c->DX) != 0;
}

// 32-bit score addition: the low word, then the carry into the high word.
void add_score(const CpuContext *c, uint8_t *fl, uint16_t word, uint16_t points) {
    wr16(c, word, F_SCORE, add16(fl, rd16(c, word, F_SCORE), points, 0));
    wr16(c, word, F_SCORE + 2, add16(fl, rd16(c, word, F_SCORE + 2), 0, fl[FG_CF]));
}

// ---- start-up ---------------------------------------------------------------

// argv[3][0] against the route letter; a vector of fewer than four arguments
// is a mismatch.
bool launch_matches(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    if ((int16_t)rt_bp16(c, A_ARGC) < 4) return false;
    const uint16_t vec_off = rt_bp16(c, A_ARGV_OFF), vec_seg = rt_bp16(c, A_ARGV_SEG);
    c->BX = mem_rd16(vec_seg, (uint16_t)(vec_off + 12));
    c->ES = mem_rd16(vec_seg, (uint16_t)(vec_off + 14));
    cmp8(fl, mem_rd8(c->ES, c->BX), k->launch);
    return cc_e(fl);
}

void start_up(CpuContext *c) {
    rt_bp_wr8(c, L_ZERO_BYTE, 0);
    static const int16_t kGaugeX[4] = {0, 0, 15, 15}, kGaugeY[4] = {170, 185, 185, 170};
    for (int i = 0; i < 4; ++i) rt_bp_wr16(c, L_GAUGE_X + 2 * i, (uint16_t)kGaugeX[i]);
    for (int i = 0; i < 4; ++i) rt_bp_wr16(c, L_GAUGE_Y + 2 * i, (uint16_t)kGaugeY[i]);
    rt_bp_wr16(c, L_SFX_CLOCK, 0);
    rt_bp_wr16(c, L_ZERO_B, 0);
    rt_bp_wr16(c, L_ZERO_A, 0);
}

void start_sound(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    push16(c, rd8(c, W_REF, F_REF + 1));
    push16(c, rd8(c, W_REF, F_REF));
    call(c, fl, k, k->k.sound_init, R_SOUND);
    rt_add_sp(c, fl, 4);
    if (external_midi(c, W_REF)) {
        c->SI = 0;
        do {
            push16(c, rd8(c, W_PRESET, (uint16_t)(F_MIDI_PRESET + c->SI)));
            rt_call_far_ptr_fl(c, fl, rd16(c, W_MIDI_OUT, F_MIDI_OUT + 2), rd16(c, W_MIDI_OUT, F_MIDI_OUT),
                               recomp_cs(k->at), R_PRESET);
            rt_add_sp(c, fl, 2);
            c->SI = inc16(fl, c->SI);
            cmp16(fl, c->SI, PRESET_BYTES);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, image(k, P_PRESET));
        } while (true);
    }
    wr8(c, W_SONG_LOOP, F_SONG_LOOP, 1);
    push16(c, rd16(c, W_SONG, F_SONG + 2));
    push16(c, rd16(c, W_SONG, F_SONG));
    call(c, fl, k, k->k.song_start, R_SONG);
    rt_add_sp(c, fl, 4);
}

// ---- the frame's steps --------------------------------------------------------

void clear_back_buffer(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    const uint16_t lib = seg_of(c, W_BACK_CLEAR);
    push16(c, 0);
    push16(c, SCREEN_BYTES);
    push16(c, 0);
    push16(c, mem_rd16(lib, (uint16_t)(k->back_buffer + 2)));
    push16(c, mem_rd16(lib, k->back_buffer));
    call_crt(c, fl, k, k->crt.fmemset, k->r.clear);
    rt_add_sp(c, fl, 10);
}

void updates(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    if (k->variant == STAGE4_SECOND) {
        clear_back_buffer(c, fl, k);
        if (rd8(c, k->w.head_entering, F_ENTERING) == 0) call(c, fl, k, k->k.hazard, k->r.hazard);
    }
    call(c, fl, k, k->k.craft_control, k->r.craft_control);
    if (k->k.objects.seg || k->k.objects.off) call(c, fl, k, k->k.objects, k->r.objects);
    call(c, fl, k, k->k.bullets, k->r.bullets);
    call(c, fl, k, k->k.logic, k->r.logic);
    if (k->k.items.seg || k->k.items.off) call(c, fl, k, k->k.items, k->r.items);
    call(c, fl, k, k->k.explosions, k->r.explosions);
    if (k->variant == STAGE4_FIRST) clear_back_buffer(c, fl, k);
    call(c, fl, k, k->k.tiles, k->r.tiles);
}

void score_digits(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    const uint16_t p = k->r.panel;
    c->SI = 60;
    rt_bp_wr16(c, L_SCORE, rd16(c, k->w.score, F_SCORE));
    rt_bp_wr16(c, L_SCORE + 2, rd16(c, k->w.score, F_SCORE + 2));
    for (;;) {
        push16(c, 0);  // the blit's mirror flag
        push16(c, 0);
        push16(c, 10);
        push16(c, 0);
        push16(c, 10);
        push16(c, rt_bp16(c, L_SCORE + 2));
        push16(c, rt_bp16(c, L_SCORE));
        call_crt(c, fl, k, k->crt.aflrem, (uint16_t)(p + PR_SCORE_REM));
        const bool named = c->DX == 0 && c->AX <= 9;
        push16(c, c->DX);
        push16(c, c->AX);
        call_crt(c, fl, k, k->crt.aflmul, (uint16_t)(p + PR_SCORE_MUL));
        if (named) {
            push16(c, rd16(c, k->w.digits, F_SPRITE_DIGITS + 2));
            push16(c, (uint16_t)(rd16(c, k->w.digits, F_SPRITE_DIGITS) + c->AX));
            push16(c, 4);
            push16(c, c->SI);
            call(c, fl, k, k->k.entry_b, (uint16_t)(p + PR_SCORE_DIGIT));
            rt_add_sp(c, fl, 10);
        } else {
            rt_add_sp(c, fl, 2);
        }
        push16(c, 0);
        push16(c, 10);
        push16(c, rt_bp16(c, L_SCORE + 2));
        push16(c, rt_bp16(c, L_SCORE));
        call_crt(c, fl, k, k->crt.afldiv, (uint16_t)(p + PR_SCORE_DIV));
        rt_bp_wr16(c, L_SCORE, c->AX);
        rt_bp_wr16(c, L_SCORE + 2, c->DX);
        c->SI = sub16(fl, c->SI, 6, 0);
        if (rt_bp16(c, L_SCORE) != 0) {
            rt_poll_fl(c, fl, image(k, (uint16_t)(p + PP_SCORE_LOW)));
            continue;
        }
        if (rt_bp16(c, L_SCORE + 2) == 0) break;
        rt_poll_fl(c, fl, image(k, (uint16_t)(p + PP_SCORE_HIGH)));
    }
}

void status_panel(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    const uint16_t p = k->r.panel;
    const uint16_t items_seg = rd16(c, k->w.items, F_SPRITE_ITEMS + 2);
    c->SI = shr16(fl, sub16(fl, 320, mem_rd16(items_seg, rd16(c, k->w.items, F_SPRITE_ITEMS)), 0), 1);
    blit(c, fl, k, k->k.entry_b, c->SI, 0, k->w.items, F_SPRITE_ITEMS, 0, (uint16_t)(p + PR_BAR));

    for (uint16_t slot = 0; slot < 3; ++slot) {
        if (rd8(c, k->w.player, (uint16_t)(F_OWNED + slot)) == 0) continue;
        const uint16_t step = (uint16_t)(PR_WEAPON_STEP * slot);
        blit(c, fl, k, k->k.entry_b, (uint16_t)(c->SI + 5 + 18 * slot), 4, k->w.items, F_SPRITE_ITEMS, 12,
             (uint16_t)(p + PR_SLOT + step));
        if (rd8(c, k->w.player, F_WEAPON) == slot && (rd8(c, k->w.player, F_FRAME_COUNT) & 3) != 0) continue;
        blit(c, fl, k, k->k.entry_b, (uint16_t)(c->SI + 8 + 18 * slot), 6, k->w.items, F_SPRITE_ITEMS,
             (uint16_t)(2 + slot), (uint16_t)(p + PR_ICON + step));
    }

    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, rd16(c, k->w.player, F_SHIELD));
        if (!cc_l(fl) || c->SI >= 4) break;
        const uint16_t i = c->SI;
        blit(c, fl, k, k->k.entry_b, rt_bp16(c, L_GAUGE_X + 2 * i), rt_bp16(c, L_GAUGE_Y + 2 * i), k->w.gauge,
             F_SPRITE_GAUGE, (uint16_t)(i + 1), (uint16_t)(p + PR_PIECE));
        rt_poll_fl(c, fl, image(k, (uint16_t)(p + PP_PIECES)));
    }
    blit(c, fl, k, k->k.entry_b, 1, 170, k->w.gauge, F_SPRITE_GAUGE, 0, (uint16_t)(p + PR_GAUGE));
    blit(c, fl, k, k->k.entry_b, 290, 180, k->w.items, F_SPRITE_ITEMS, 11, (uint16_t)(p + PR_LIVES_ICON));
    const uint16_t digit = (uint16_t)(rd16(c, k->w.player, F_LIVES) + 1);
    if (digit <= 9)
        blit(c, fl, k, k->k.entry_b, 310, 182, k->w.digits, F_SPRITE_DIGITS, digit, (uint16_t)(p + PR_LIVES_DIGIT));

    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, (uint16_t)(rd16(c, k->w.player, F_SHOT_LEVEL) + 1));
        if (!cc_l(fl)) break;
        const uint16_t iseg = rd16(c, k->w.items, F_SPRITE_ITEMS + 2);
        const uint16_t w = mem_rd16(iseg, (uint16_t)(rd16(c, k->w.items, F_SPRITE_ITEMS) + ITEM_BYTES * 10));
        blit(c, fl, k, k->k.entry_b, (uint16_t)(240 + imul16_2(fl, c->SI, w)), 8, k->w.items, F_SPRITE_ITEMS, 10,
             (uint16_t)(p + PR_PIP));
        rt_poll_fl(c, fl, image(k, (uint16_t)(p + PP_PIPS)));
    }
    score_digits(c, fl, k);
}

void craft_blit(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, uint16_t ret) {
    blit(c, fl, k, k->k.entry_b, rd16(c, W_SCENE_PLAYER, F_CRAFT_X), rd16(c, W_SCENE_PLAYER, F_CRAFT_Y),
         W_SCENE_PLAYER, F_SPRITE_CRAFT, rd8(c, W_SCENE_PLAYER, F_CRAFT_FRAME), ret);
}

void craft_silhouette(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, uint16_t colour_word, uint16_t ret) {
    silhouette(c, fl, k, rd16(c, W_SCENE_PLAYER, F_CRAFT_X), rd16(c, W_SCENE_PLAYER, F_CRAFT_Y), W_SCENE_PLAYER,
               F_SPRITE_CRAFT, rd8(c, W_SCENE_PLAYER, F_CRAFT_FRAME), rd16(c, colour_word, k->flash_colour), ret);
}

// The draw lists and the craft; true when the stage behaviour runs.
bool scene(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    const Callee lists[4] = {k->k.bullets_draw, k->k.object_walk, k->k.shots_draw, k->k.items_draw};
    for (int i = 0; i < 4; ++i)
        if (k->r.lists[i]) call(c, fl, k, lists[i], k->r.lists[i]);
    const uint16_t s = k->r.scene;
    const uint16_t pw = W_SCENE_PLAYER;

    if (rd8(c, k->w.entering, F_ENTERING) != 0) {
        push16(c, rd8(c, pw, F_RESPAWN));
        push16(c, 0);
        push_item(c, pw, F_SPRITE_CRAFT, rd8(c, pw, F_CRAFT_FRAME));
        push16(c, rd16(c, pw, F_CRAFT_Y));
        push16(c, rd16(c, pw, F_CRAFT_X));
        call(c, fl, k, k->k.scaled, (uint16_t)(s + SR_SCALED));
        rt_add_sp(c, fl, 12);
    } else {
        if ((int16_t)rd16(c, pw, F_SHIELD) > 0) craft_blit(c, fl, k, (uint16_t)(s + SR_CRAFT));
        if (rd8(c, pw, F_HIT) != 0 && rd8(c, pw, F_BLINK) == 0) {
            craft_silhouette(c, fl, k, W_HIT_FLASH, (uint16_t)(s + SR_HIT_FLASH));
            wr16(c, pw, F_SHIELD, dec16(fl, rd16(c, pw, F_SHIELD)));
            wr8(c, pw, F_HIT, 0);
            wr8(c, pw, F_BLINK, 1);
            const uint16_t dg = seg_of(c, W_SCENE_TICK);
            mem_wr16(c->DS, D_BLINK_END, (uint16_t)(mem_rd16(dg, D_TICK) + BLINK_TICKS));
        } else if (rd8(c, pw, F_BLINK) != 0 && (int16_t)rd16(c, pw, F_SHIELD) > 0) {
            c->AX = mem_rd16(seg_of(c, W_SCENE_TICK), D_TICK);
            c->DX = 0;
            div16(c, 2, image(k, (uint16_t)(s + SD_BLINK_PARITY)));
            if (c->DX == 1 && mem_rd16(c->DS, D_BLINK_END) >= mem_rd16(seg_of(c, W_SCENE_TICK), D_TICK))
                craft_silhouette(c, fl, k, W_BLINK_FLASH, (uint16_t)(s + SR_BLINK_FLASH));
            else
                craft_blit(c, fl, k, (uint16_t)(s + SR_BLINK_NORMAL));
            wr8(c, pw, F_HIT, 0);
            if (mem_rd16(c->DS, D_BLINK_END) < mem_rd16(seg_of(c, W_SCENE_TICK), D_TICK)) wr8(c, pw, F_BLINK, 0);
        }
        if (rd16(c, pw, F_SHIELD) == 0) call(c, fl, k, k->k.destroyed, (uint16_t)(s + SR_DESTROYED));
        if (rd8(c, pw, F_PODS) != 0) {
            const uint16_t item = (uint16_t)(rd8(c, pw, F_FRAME_COUNT) % 3 + 3);
            rt_bp_wr16(c, L_POD_X, (uint16_t)(rd16(c, pw, F_CRAFT_X) + POD_DX));
            const uint16_t px = (uint16_t)(rt_bp16(c, L_POD_X) - 2 * mem_rd8(c->DS, D_SFX_FIRE));
            blit(c, fl, k, k->k.entry_a, px, (uint16_t)(rd16(c, pw, F_CRAFT_Y) + POD_UP), pw, F_SPRITE_CRAFT, item,
                 (uint16_t)(s + SR_POD_UP));
            blit(c, fl, k, k->k.entry_a, px, (uint16_t)(rd16(c, pw, F_CRAFT_Y) + POD_DOWN), pw, F_SPRITE_CRAFT, item,
                 (uint16_t)(s + SR_POD_DOWN));
        }
    }
    const uint8_t phase = rd8(c, W_GATE_PHASE, F_PHASE);
    if (phase == PHASE_LOGIC || phase == PHASE_BOSS_GONE_TOO || phase == PHASE_BOSS_GONE) return true;
    return phase == PHASE_GAME_OVER && (int16_t)mem_rd16(c->DS, D_MAP_ROW) >= (int16_t)k->last_column;
}

uint16_t boss_x(const CpuContext *c, int16_t dx) { return (uint16_t)(rd16(c, W_BOSS, F_BOSS_X) + dx); }
uint16_t boss_y(const CpuContext *c, int16_t dy) { return (uint16_t)(rd16(c, W_BOSS, F_BOSS_Y) + dy); }

// st4's boss: item 0 flashing on hit frames, then its eight parts.
void boss_with_parts(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    const uint16_t bw = k->w.boss_sprites;
    if (rd8(c, W_BOSS, F_BOSS_HIT) == 0) {
        blit(c, fl, k, k->k.entry_b, boss_x(c, 0), boss_y(c, 0), bw, F_SPRITE_BOSS, 0, k->r.boss_draw);
    } else {
        add_score(c, fl, k->w.boss_score, k->boss_points);
        if (odd_tick(c, fl, k, k->r.boss_rem))
            silhouette(c, fl, k, boss_x(c, 0), boss_y(c, 0), bw, F_SPRITE_BOSS, 0, rd16(c, k->w.boss_flash, k->flash_colour),
                       k->r.boss_sil);
        wr8(c, W_BOSS, F_BOSS_HIT, 0);
    }
    const uint16_t fs = rt_seg(k->far_seg);
    c->SI = 0;
    do {
        const uint16_t part = (uint16_t)(F_BOSS_PARTS + PART_BYTES * c->SI);
        const uint16_t px = mem_rd16(fs, (uint16_t)(part + 9)), py = mem_rd16(fs, (uint16_t)(part + 11));
        if (mem_rd8(fs, (uint16_t)(part + 6)) == 0) {
            blit(c, fl, k, k->k.entry_b, px, py, bw, F_SPRITE_BOSS, 1, k->r.part_draw);
        } else if (rd16(c, k->w.part_state, part) != 0) {
            if (odd_tick(c, fl, k, k->r.part_rem))
                silhouette(c, fl, k, px, py, bw, F_SPRITE_BOSS, 1, PART_FLASH_COLOUR, k->r.part_sil);
            mem_wr8(fs, (uint16_t)(part + 6), 0);
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, PARTS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, image(k, k->r.part_poll));
    } while (true);
}

void boss_frame(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k, uint16_t ret0, uint16_t ret1) {
    blit(c, fl, k, k->k.entry_b, boss_x(c, 0), boss_y(c, 0), k->w.boss_sprites, F_SPRITE_BOSS, 0, ret0);
    blit(c, fl, k, k->k.entry_b, boss_x(c, 6), boss_y(c, 137), k->w.boss_sprites, F_SPRITE_BOSS, 1, ret1);
}

// st42's boss: item 2 flashing while the boss is ready and not beaten,
// items 0 and 1 always.
void boss_fixed(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    const uint16_t bw = k->w.boss_sprites;
    if (rd8(c, W_BOSS, F_BOSS_HIT) != 0 && rd8(c, k->w.ready, F_BOSS_READY) != 0 &&
        rd8(c, W_BOSS, F_BOSS_HITS) < BOSS_HITS_END) {
        add_score(c, fl, k->w.boss_score, k->boss_points);
        if (odd_tick(c, fl, k, k->r.boss_rem))
            silhouette(c, fl, k, boss_x(c, 27), boss_y(c, 41), bw, F_SPRITE_BOSS, 2,
                       rd16(c, k->w.boss_flash, k->flash_colour), k->r.boss_sil);
        wr8(c, W_BOSS, F_BOSS_HIT, 0);
    } else if (rd8(c, W_BOSS, F_BOSS_HITS) < BOSS_HITS_END) {
        blit(c, fl, k, k->k.entry_b, boss_x(c, 27), boss_y(c, 41), bw, F_SPRITE_BOSS, 2, k->r.boss_draw);
    }
    boss_frame(c, fl, k, k->r.core, k->r.base);
}

void present_and_end(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    call(c, fl, k, k->k.explosion_draw, k->r.explosion_draw);
    const uint16_t lib = seg_of(c, k->w.back_copy);
    push16(c, SCREEN_BYTES);
    push16(c, mem_rd16(lib, (uint16_t)(k->back_buffer + 2)));
    push16(c, mem_rd16(lib, k->back_buffer));
    push16(c, SCREEN_SEG);
    push16(c, 0);
    call_crt(c, fl, k, k->crt.fmemcpy, k->r.show);
    rt_add_sp(c, fl, 10);

    const uint16_t ph = k->w.end_phase;
    const uint8_t phase = rd8(c, ph, F_PHASE);
    if (phase == PHASE_BOSS_GONE_TOO || phase == PHASE_BOSS_GONE) {
        wr16(c, k->w.end_player, F_CRAFT_X, k->parked.x);
        wr16(c, k->w.end_player, F_CRAFT_Y, k->parked.y);
        wr8(c, ph, F_PHASE, PHASE_BOSS_END);
        wr8(c, k->w.end_player, F_CRAFT_FRAME, 1);
        if (k->variant == STAGE4_FIRST) {
            push16(c, SCREEN_BYTES);
            push16(c, rd16(c, k->w.boss_flash, k->flash_colour));  // the fill takes its low byte
            push16(c, SCREEN_SEG);
            push16(c, 0);
            call_crt(c, fl, k, k->crt.fmemset, k->r.fill);
            rt_add_sp(c, fl, 8);
            call(c, fl, k, k->k.exit_a, k->r.exit_a_boss);
        }
    }
    if (k->variant == STAGE4_SECOND && rd8(c, ph, F_PHASE) == PHASE_BOSS_END) {
        push16(c, 255);
        push16(c, 0);
        call(c, fl, k, k->k.flash_step, k->r.flash_step);
        rt_add_sp(c, fl, 4);
        boss_frame(c, fl, k, k->r.flash_core, k->r.flash_base);
    }

    // The game over: the fade goes on past the game's own 30 steps until its
    // last, so that exit B comes.
    const uint16_t cw = k->w.over_count;
    if (rd8(c, ph, F_PHASE) == PHASE_GAME_OVER &&
        (rd8(c, cw, F_GAMEOVER_COUNT) < OVER_DONE || rd8(c, k->w.fade_step, F_FADE_STEP) < FADE_STEPS)) {
        if (k->variant == STAGE4_SECOND) wr8(c, k->w.fading, F_FADING, 1);
        push16(c, 255);
        push16(c, 0);
        push16(c, 1);
        call(c, fl, k, k->k.fade, k->r.fade);
        rt_add_sp(c, fl, 6);
        if (k->variant == STAGE4_FIRST) wr8(c, k->w.fading, F_FADING, 1);
    }
    if (rd8(c, k->w.fading, F_FADING) != 0)
        wr8(c, cw, F_GAMEOVER_COUNT, (uint8_t)(rd8(c, cw, F_GAMEOVER_COUNT) + OVER_STEP));
    if (rd8(c, cw, F_GAMEOVER_COUNT) >= OVER_CLAMP) wr8(c, cw, F_GAMEOVER_COUNT, OVER_CAP);
    if (rd8(c, k->w.fading, F_FADING) != 0 && rd8(c, cw, F_GAMEOVER_COUNT) >= OVER_DONE &&
        rd8(c, k->w.fade_step, F_FADE_STEP) >= FADE_STEPS)
        call(c, fl, k, k->k.exit_b, k->r.exit_b);
}

void scroll_and_spawn(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    wr16(c, k->w.snapshot, F_TICK_SNAPSHOT, rd16(c, k->w.tick, D_TICK));
    const int16_t last = (int16_t)k->last_column;
    if ((int16_t)mem_rd16(c->DS, D_MAP_ROW) < last) {
        wr16(c, k->w.scroll, F_SCROLL, (uint16_t)(rd16(c, k->w.scroll, F_SCROLL) + k->scroll_step));
        const uint16_t tseg = rd16(c, k->w.tiles, F_SPRITE_TILES + 2);
        const uint16_t h = mem_rd16(tseg, (uint16_t)(rd16(c, k->w.tiles, F_SPRITE_TILES) + 2));
        // A tile bank that cannot serve the stage ends the run.
        loader_require_size(tseg, rd16(c, k->w.tiles, F_SPRITE_TILES), 2, h);
        c->AX = rd16(c, k->w.scroll, F_SCROLL);
        c->DX = 0;
        div16(c, h, image(k, k->r.scroll_div));
        wr16(c, k->w.scroll, F_SCROLL, c->DX);
    }
    if (rd16(c, k->w.scroll, F_SCROLL) == 0) {
        uint16_t column = inc16(fl, mem_rd16(c->DS, D_MAP_ROW));
        if ((int16_t)column >= last) column = (uint16_t)last;
        mem_wr16(c->DS, D_MAP_ROW, column);
        // The row of the spawn table at the new column; st42 walks it
        // without spawning.
        for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
            const uint16_t tw = k->w.spawn;
            const uint16_t row_seg = rd16(c, tw, F_SPAWN_TABLE + 2);
            const uint16_t row = (uint16_t)(rd16(c, tw, F_SPAWN_TABLE) + SPAWN_BYTES * mem_rd16(c->DS, D_MAP_ROW));
            cmp16(fl, c->SI, mem_rd8(row_seg, row));
            if (!cc_l(fl)) break;
            if (k->r.spawn) {
                push16(c, c->SI);
                for (int field = 2; field >= 0; --field) {
                    const uint16_t s2 = rd16(c, tw, F_SPAWN_TABLE + 2);
                    const uint16_t r2 =
                        (uint16_t)(rd16(c, tw, F_SPAWN_TABLE) + SPAWN_BYTES * mem_rd16(c->DS, D_MAP_ROW) + 1 + 4 * field);
                    push16(c, mem_rd8(mem_rd16(s2, (uint16_t)(r2 + 2)), (uint16_t)(mem_rd16(s2, r2) + c->SI)));
                }
                call(c, fl, k, k->k.spawn, k->r.spawn);
                rt_add_sp(c, fl, 8);
            }
            rt_poll_fl(c, fl, image(k, k->r.spawn_poll));
        }
    }
    rt_bp_wr16(c, L_SFX_CLOCK, add16(fl, rt_bp16(c, L_SFX_CLOCK), 5, 0));
    const uint8_t phase = rd8(c, k->w.tail_phase, F_PHASE);
    if ((int16_t)mem_rd16(c->DS, D_MAP_ROW) == last && phase != PHASE_LOGIC && phase != PHASE_BOSS_END)
        call(c, fl, k, k->k.logic_init, k->r.logic_init);
}

void sound_effects(CpuContext *c, uint8_t *fl, const Stage4MainCopy *k) {
    if (external_midi(c, k->w.device)) {
        static const uint8_t kMessages[4][3] = {{0xBE, 0x78, 0x00}, {0x9E, 0x4A, 0x7F}, {0x9E, 0x3D, 0x7F},
                                                {0x9E, 0x4B, 0x7F}};
        static const uint16_t kRequests[3] = {D_SFX_FIRE, D_SFX_BLAST, D_SFX_EXTRA};
        c->AX = rt_bp16(c, L_SFX_CLOCK);
        cwd(c);
        idiv16(c, 10, image(k, k->r.sound_div));
        for (int m = 0; m < 4; ++m) {
            if (m == 0 ? c->DX != 0 : mem_rd8(c->DS, kRequests[m - 1]) == 0) continue;
            for (int b = 0; b < 3; ++b)
                midi_byte(c, fl, k, k->w.midi_out, kMessages[m][b],
                          (uint16_t)(k->r.midi + MIDI_MESSAGE_STEP * m + MIDI_BYTE_STEP * b));
        }
    }
    mem_wr8(c->DS, D_SFX_EXTRA, 0);
    mem_wr8(c->DS, D_SFX_BLAST, 0);
    mem_wr8(c->DS, D_SFX_FIRE, 0);
}

void stage4_main_body(CpuContext *c, const Stage4MainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    start_up(c);
    if (!launch_matches(c, fl, k)) {
        push16(c, 0);
        call_crt(c, fl, k, k->crt.exit, R_EXIT);
        rt_add_sp(c, fl, 2);
    }
    call(c, fl, k, k->k.loader, R_LOADER);
    call(c, fl, k, k->k.ref_load, R_REF_LOAD);
    call(c, fl, k, k->k.craft_init, R_CRAFT_INIT);
    start_sound(c, fl, k);

    for (;;) {
        updates(c, fl, k);
        status_panel(c, fl, k);
        if (scene(c, fl, k)) {
            call(c, fl, k, k->k.behaviour, k->r.behaviour);
            if (k->variant == STAGE4_FIRST)
                boss_with_parts(c, fl, k);
            else
                boss_fixed(c, fl, k);
        }
        present_and_end(c, fl, k);
        scroll_and_spawn(c, fl, k);
        sound_effects(c, fl, k);
        while (rd8(c, k->w.tail_phase, F_PHASE) == PHASE_PAUSED) rt_poll_fl_wait(c, fl, image(k, k->r.pause_poll));
        if ((int16_t)rd16(c, k->w.loop_player, F_CRAFT_Y) <= LOOP_END_Y) break;
        if (k->variant == STAGE4_SECOND && rd8(c, k->w.flash_step, F_FLASH_STEP) >= FADE_STEPS) break;
        rt_poll_fl(c, fl, image(k, k->r.frame_poll));
    }
    call(c, fl, k, k->k.exit_a, k->r.exit_a);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(Stage4MainCopy, stage4_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage4/stage4_main.inc"
#undef RECOMP_COPY
