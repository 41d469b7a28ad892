// The main program of the second stage's two programs (st2 and st22) and of
// the third stage's second program (st32), which runs the same frame: the
// launch check, the start-up, and the frame loop with its fixed order of
// updates and draws until the stage is cleared or the game is over. Where
// st32 differs (no flame, pods above and below the craft, the lives digit,
// its boss, a third sound request, the white-out end, game over through
// exit A) its variant is tested at that step.
//
//   start-up   the route letter (st2 before its loader, st22 after it), the
//              loader, the game-state record and the craft (st2 here, st22
//              inside its loader), the sound system, the song, the MIDI
//              preset block on an external device (st2 before the song,
//              st22 after it)
//   one frame  craft control (the frame-sync hook stands in front of it),
//              stage objects, bullets, object logic, items, explosions;
//              backdrop and tiles, status display, sprite layers and the
//              craft, hit flash and side pods, the stage-logic gate with the
//              boss, explosions; the copy to the screen, stage end and game
//              over, scrolling and spawning, the boss start, the sound
//              effects on an external MIDI device, the pause
//   the end    the craft's y at -5 or above the screen (st22 also the end of
//              its white-out) leaves through exit A
//
// Every far variable is reached with the far data's paragraph as a segment
// constant, except the three the DGROUP words of the row name (the drawing
// buffer's block, g_craft_entering's segment and the tick count's segment).
// Return offsets and poll points are fixed offsets of the routine in code
// order; the craft control's return offset is the row's, the one the
// frame-sync hook keys on.
//
// Panels indexed by a game value draw nothing outside their table: shield
// pieces past the fourth, a lives digit outside 0-9 and a negative score
// digit are skipped.
#include <initializer_list>

#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

enum Stage2Variant : uint8_t {
    STAGE2_FIRST,   // st2: route check first, record and craft here, preset before the song, the flash end
    STAGE2_SECOND,  // st22: route check after the loader, preset after the song, the white-out end
    STAGE3_SECOND,  // st32: st2's start-up, st22's white-out end, no flame, pods above and below the craft,
                    // a third sound request, game over through exit A
};

enum : uint8_t { BOSS_CORNER, BOSS_CENTRED };
enum : uint16_t { BOSS_X = 0x09F1, BOSS_Y = 0x09F3 };

// One sprite of the boss: its entry, position (a far word plus a constant),
// the boss bank's item and the mirror flag.
struct BossDraw {
    uint8_t entry;
    uint16_t x_word;
    int16_t x_add;
    uint16_t y_word;
    int16_t y_add;
    uint8_t item, mirror;
};

// A program's boss picture: the sprites drawn normally, the order in which
// the first flash_n of them are flashed on odd ticks while the boss is hit,
// those drawn in every frame after either, the part records drawn last
// (0: none) and the points a hit scores.
struct BossLayout {
    const BossDraw *normal;
    uint8_t normal_n;
    const uint8_t *flash;
    uint8_t flash_n;
    const BossDraw *always;
    uint8_t always_n;
    uint16_t parts;
    uint16_t points;
};

// The first program's boss: the frame in two halves, the right one
// mirrored, and two columns of four parts.
const BossDraw kBossFirstNormal[] = {
    {BOSS_CORNER, BOSS_X, -20, BOSS_Y, 9, 1, 0},
    {BOSS_CORNER, BOSS_X, 87, BOSS_Y, 9, 1, 0},
    {BOSS_CORNER, 0x09F7, -15, 0x0A07, 0, 1, 0},
    {BOSS_CORNER, 0x09FB, -15, 0x0A0B, 0, 1, 0},
    {BOSS_CORNER, 0x09F9, -15, 0x0A09, 0, 1, 0},
    {BOSS_CORNER, 0x09F5, -15, 0x0A05, 0, 2, 0},
    {BOSS_CORNER, 0x09FF, 0, 0x0A07, 0, 1, 0},
    {BOSS_CORNER, 0x0A03, 0, 0x0A0B, 0, 1, 0},
    {BOSS_CORNER, 0x0A01, 0, 0x0A09, 0, 1, 0},
    {BOSS_CORNER, 0x09FD, 0, 0x0A0D, 0, 2, 0},
    {BOSS_CENTRED, BOSS_X, 0, BOSS_Y, 0, 0, 0},
    {BOSS_CENTRED, BOSS_X, 91, BOSS_Y, 0, 0, 1},
};
// The silhouettes: the frame parts, the frame halves, then the columns.
const uint8_t kBossFirstFlash[] = {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9};
const BossLayout kBossFirst = {kBossFirstNormal, 12, kBossFirstFlash, 12, nullptr, 0, 0, 100};

// The second program's boss: the core (flashed when hit), the two halves of
// its frame, then eight part records.
const BossDraw kBossSecondCore[] = {{BOSS_CORNER, BOSS_X, 0, BOSS_Y, 0, 1, 0}};
const BossDraw kBossSecondHalves[] = {
    {BOSS_CORNER, BOSS_X, -35, BOSS_Y, -20, 0, 0},
    {BOSS_CORNER, BOSS_X, 95, BOSS_Y, -20, 0, 1},
};
const uint8_t kBossSecondFlash[] = {0};
const BossLayout kBossSecond = {kBossSecondCore, 1, kBossSecondFlash, 1, kBossSecondHalves, 2, 0x1130, 100};

// The third stage's second program: two columns of pieces, each topped by a
// piece at the body's x + 10, and the body last; flashed whole when hit.
enum : uint16_t { BOSS_PIECE_X = 0x09F5, BOSS_PIECE_Y = 0x0A05 };
const BossDraw kBossThirdNormal[] = {
    {BOSS_CORNER, BOSS_X, 10, BOSS_PIECE_Y + 2, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X + 2, 0, BOSS_PIECE_Y + 2, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X + 6, 0, BOSS_PIECE_Y + 6, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X + 4, 0, BOSS_PIECE_Y + 4, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X, 0, BOSS_PIECE_Y, 0, 2, 0},
    {BOSS_CORNER, BOSS_X, 10, BOSS_PIECE_Y + 10, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X + 2, 0, BOSS_PIECE_Y + 10, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X + 6, 0, BOSS_PIECE_Y + 14, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X + 4, 0, BOSS_PIECE_Y + 12, 0, 1, 0},
    {BOSS_CORNER, BOSS_PIECE_X + 8, 0, BOSS_PIECE_Y + 8, 0, 2, 0},
    {BOSS_CORNER, BOSS_X, 0, BOSS_Y, 9, 0, 0},
};
const uint8_t kBossThirdFlash[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const BossLayout kBossThird = {kBossThirdNormal, 11, kBossThirdFlash, 11, nullptr, 0, 0, 300};

struct Stage2Far {
    uint16_t phase, lives, shot_level, shield, craft_x, craft_y, flame_x, tick_copy, blink, craft_frame, pods, hit,
        frame_count, respawn, weapons, selected, sprite_craft, sprite_flame, sprite_shield, sprite_boss,
        flash_colour, music_fade, midi_preset, midi_byte_out, spawn_schedule, song, white_step;
};

struct Stage2Words {
    uint16_t draw_block, entering, tick_count;
};

struct Callee {
    uint16_t seg, off;
};

struct Stage2Callees {
    Callee loader, ref_load, craft_init, sound_init, song_start, craft_control, objects, bullets, logic, items,
        explosions, fill, wave, fade, tiles, corner, centred, sil_corner, sil_centred, scaled, bullets_draw,
        object_walk, shots_draw, items_draw, craft_destroyed, stage_logic, explosion_draw, exit_a, exit_b, whiteout,
        spawn, logic_init;
};

struct Stage2Crt {
    uint16_t seg, exit, fmemcpy, fmemset, aflrem, aflmul, afldiv, afulrem;
};

struct Stage2MainCopy {
    RecompAt at;
    uint8_t variant;
    uint8_t launch;
    uint16_t progress_end, blink_ticks, parked_x, parked_y, craft_ret, shots_ret, zoom_ret, fade_ret, over_fade_ret,
        far_seg;
    const BossLayout *boss;
    Stage2Far f;
    Stage2Words w;
    uint16_t draw_off;  // the drawing buffer's far pointer within its block
    Stage2Callees k;
    Stage2Crt crt;
};

// Values both programs share: far offsets, DGROUP variables, the drawing
// constants.
enum : uint16_t {
    F_SCROLL = 0x0002,
    F_FADEOUT = 0x0004,
    F_SPRITE_DIGITS = 0x0708,
    F_SONG_LOOP = 0x0713,
    F_REF = 0x0964,
    F_SCORE = 0x097A,
    F_BOSS_HIT = 0x09EE,
    F_SPRITE_BACKDROP = 0x0A30,
    F_SPRITE_TILES = 0x0A4C,
    F_SPRITE_ITEMS = 0x0A9E,
    F_FADE_STEP = 0x0C43,
    D_SFX_FIRE = 0x0044,
    D_SFX_BLAST = 0x0045,
    D_SFX_EXTRA = 0x0046,
    D_PROGRESS = 0x0048,
    D_DEADLINE = 0x004A,
    D_TICK_COUNT = 0x007C,
    D_TICK_WORD = 0x0080,
    V_ENTERING = 0x0005,
    SCREEN_SEG = 0xA000,
    SCREEN_BYTES = 64000,
    ITEM_BYTES = 10,
    PART_BYTES = 19,
    PARTS = 8,
    PRESET_BYTES = 199,
    SPAWN_BYTES = 13,
};

enum : uint8_t {
    PHASE_BOSS = 2,
    PHASE_BOSS_GONE = 3,
    PHASE_GAME_OVER = 4,
    PHASE_PAUSED = 11,
    PHASE_BOSS_GONE_TOO = 12,
    PHASE_CLEARED = 100,
    DEVICE_MIDI_A = 3,
    DEVICE_MIDI_B = 4,
    PART_FLASH_COLOUR = 133,
    MUSIC_FADE_STEP = 4,
    MUSIC_FADE_CAP = 121,
    MUSIC_FADE_DONE = 119,
    FADE_DONE = 62,
    FADE_STEPS = 63,
};

enum : int16_t {
    BACKDROP_FADE_FROM = 104,
    BACKDROP_FADE_END = 114,  // st2's and st32's black case from this progress on
    LOOP_END_Y = -5,
    FLAME_DY = 29,
    POD_DY = 5,
};

// Locals: the frame counter, the shield gauge positions, a loop index, the
// score's working copy and column, the panel's left edge.
enum : int {
    L_FRAME = -2,
    L_GAUGE_Y = -10,
    L_GAUGE_X = -18,
    L_INDEX = -20,
    L_SCORE = -24,
    L_COLUMN = -26,
    L_PANEL_X = -28,
    LOCALS = 28,
    A_ARGC = 6,
    A_ARGV_OFF = 8,
    A_ARGV_SEG = 10,
};

// Return offsets of the calls, in code order (the craft control's, the
// shots drawing's, the arrival zoom's and the two fades' are the row's own).
enum : uint16_t {
    R_EXIT_FIRST = 0x0031,
    R_LOADER = 0x0039,
    R_EXIT_SECOND = 0x004C,
    R_REF_LOAD = 0x0056,
    R_CRAFT_INIT = 0x005B,
    R_SOUND = 0x0072,
    R_PRESET_EARLY = 0x0091,
    R_SONG = 0x00B2,
    R_PRESET_LATE = 0x00D4,
    R_OBJECTS = 0x0115,
    R_BULLETS = 0x011A,
    R_LOGIC = 0x011F,
    R_ITEMS = 0x0124,
    R_EXPLOSIONS = 0x0129,
    R_FILL_LEFT = 0x0150,
    R_FILL_RIGHT = 0x0162,
    R_WAVE = 0x01C4,
    R_CLEAR = 0x01F2,
    R_TILES = 0x01F7,
    R_PANEL = 0x022A,
    R_LAMP = 0x0250,  // + 0x30 per weapon slot
    R_ICON = 0x0266,  // + 0x30 per weapon slot
    R_SLOT_STEP = 0x0030,
    R_PIECE = 0x0300,
    R_GAUGE = 0x031A,
    R_LIVES_ICON = 0x0334,
    R_LIVES_DIGIT = 0x0356,
    R_PIP = 0x0380,
    R_SCORE_REM = 0x03A6,
    R_SCORE_MUL = 0x03B4,
    R_SCORE_DIGIT = 0x03D2,
    R_SCORE_DIV = 0x03E6,
    // The sprite layers are four far calls without arguments in a row, five
    // bytes each, around the shots drawing's return offset of the row.
    R_LAYER_CALL = 0x0005,
    R_CRAFT = 0x046A,
    R_FLAME_PARITY = 0x047E,
    R_FLAME = 0x04A8,
    R_HIT_FLASH = 0x04E0,
    R_BLINK_FLASH = 0x0530,
    R_BLINK_NORMAL = 0x0556,
    R_DESTROYED = 0x0574,
    R_POD_LEFT = 0x05B4,
    R_POD_RIGHT = 0x05D6,
    R_STAGE_LOGIC = 0x0605,
    R_BOSS_PARITY = 0x0628,
    R_BOSS_FLASH = 0x0640,   // + 0x20 per sprite
    R_BOSS_NORMAL = 0x07C0,  // + 0x20 per sprite
    R_BOSS_ALWAYS = 0x0940,  // + 0x20 per sprite
    R_PART_PARITY = 0x09A8,
    R_PART_FLASH = 0x09D0,
    R_PART_NORMAL = 0x09F6,
    R_BOSS_STEP = 0x0020,
    R_EXPLOSION_DRAW = 0x0A25,
    R_SHOW = 0x0A42,
    R_FLASH_SCREEN = 0x0A8C,
    R_EXIT_A_BOSS = 0x0A91,
    R_WHITEOUT = 0x0AA6,
    R_EXIT_B = 0x0AF4,
    R_SPAWN = 0x0B68,
    R_LOGIC_INIT = 0x0BA1,
    R_SOUND_OFF = 0x0BD0,  // three bytes, + 0x0A per byte
    R_NOTE_FIRE = 0x0C00,
    R_NOTE_BLAST = 0x0C30,
    R_NOTE_EXTRA = 0x0C50,
    R_BYTE_STEP = 0x000A,
    R_EXIT_A_END = 0x0C9A,
};

// Poll points at the loops' backward jumps, in code order.
enum : uint32_t {
    P_PRESET_EARLY = 0x009A,
    P_PRESET_LATE = 0x00DD,
    P_PIECES = 0x0308,
    P_PIPS = 0x0388,
    P_SCORE = 0x03F2,
    P_PARTS = 0x0A04,
    P_SPAWN = 0x0B72,
    P_PAUSE = 0x0C6E,
    P_FRAME = 0x0C94,
};

// Divide instructions, for the divide fault's report.
enum : uint32_t {
    D_PANEL_X = 0x0220,
    D_FIRST_ROW = 0x0184,
    D_WAVE_PHASE = 0x0196,
    D_POD_ITEM = 0x058A,
    D_SCROLL = 0x0B20,
    D_SOUND_OFF = 0x0BC0,
};

inline uint16_t fs(const Stage2MainCopy *k) { return rt_seg(k->far_seg); }
inline uint16_t rd16(const Stage2MainCopy *k, uint16_t off) { return mem_rd16(fs(k), off); }
inline uint8_t rd8(const Stage2MainCopy *k, uint16_t off) { return mem_rd8(fs(k), off); }
inline void wr16(const Stage2MainCopy *k, uint16_t off, uint16_t v) { mem_wr16(fs(k), off, v); }
inline void wr8(const Stage2MainCopy *k, uint16_t off, uint8_t v) { mem_wr8(fs(k), off, v); }

void call(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, Callee to, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(k->at), ret);
}

void call_crt(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->crt.seg, off, recomp_cs(k->at), ret);
}

// Pushes item n of the bank whose table pointer lies at far `bank`: segment
// word, then the offset word plus 10n.
void push_item(CpuContext *c, const Stage2MainCopy *k, uint16_t bank, uint16_t n) {
    push16(c, rd16(k, (uint16_t)(bank + 2)));
    push16(c, (uint16_t)(rd16(k, bank) + ITEM_BYTES * n));
}

// The corner or centred entry (x, y, item, mirror); the silhouettes take the
// colour as a fifth argument.
void draw(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, Callee entry, uint16_t x, uint16_t y, uint16_t bank,
          uint16_t n, uint16_t mirror, uint16_t ret) {
    push16(c, mirror);
    push_item(c, k, bank, n);
    push16(c, y);
    push16(c, x);
    call(c, fl, k, entry, ret);
    rt_add_sp(c, fl, 10);
}

void silhouette(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, Callee entry, uint16_t x, uint16_t y,
                uint16_t bank, uint16_t n, uint16_t mirror, uint16_t colour, uint16_t ret) {
    push16(c, colour);
    push16(c, mirror);
    push_item(c, k, bank, n);
    push16(c, y);
    push16(c, x);
    call(c, fl, k, entry, ret);
    rt_add_sp(c, fl, 12);
}

// One byte through g_midi_byte_out.
void midi_byte(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, uint8_t b, uint16_t ret) {
    push16(c, b);
    rt_call_far_ptr_fl(c, fl, rd16(k, (uint16_t)(k->f.midi_byte_out + 2)), rd16(k, k->f.midi_byte_out),
                       recomp_cs(k->at), ret);
    rt_add_sp(c, fl, 2);
}

bool external_midi(const Stage2MainCopy *k) {
    const uint8_t device = rd8(k, F_REF);
    return device == DEVICE_MIDI_A || device == DEVICE_MIDI_B;
}

void send_preset(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, uint16_t ret, uint32_t poll) {
    if (!external_midi(k)) return;
    for (rt_bp_wr16(c, L_INDEX, 0); (int16_t)rt_bp16(c, L_INDEX) < PRESET_BYTES;
         rt_bp_wr16(c, L_INDEX, inc16(fl, rt_bp16(c, L_INDEX)))) {
        midi_byte(c, fl, k, rd8(k, (uint16_t)(k->f.midi_preset + rt_bp16(c, L_INDEX))), ret);
        rt_poll_fl(c, fl, recomp_image(k->at, poll));
    }
}

// The unsigned 32-bit tick count modulo 2, through _aFulrem: nonzero on an
// odd tick.
bool odd_tick(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, uint16_t seg, uint16_t ret) {
    push16(c, 0);
    push16(c, 2);
    push16(c, mem_rd16(seg, (uint16_t)(D_TICK_COUNT + 2)));
    push16(c, mem_rd16(seg, D_TICK_COUNT));
    call_crt(c, fl, k, k->crt.afulrem, ret);
    return (c->AX | c->DX) != 0;
}

// Fewer than four arguments count as a wrong letter.
bool launch_matches(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    if ((int16_t)rt_bp16(c, A_ARGC) < 4) return false;
    const uint16_t vec_off = rt_bp16(c, A_ARGV_OFF), vec_seg = rt_bp16(c, A_ARGV_SEG);
    c->BX = mem_rd16(vec_seg, (uint16_t)(vec_off + 12));
    c->ES = mem_rd16(vec_seg, (uint16_t)(vec_off + 14));
    cmp8(fl, mem_rd8(c->ES, c->BX), k->launch);
    return cc_e(fl);
}

void launch_exit(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, uint16_t ret) {
    push16(c, 0);
    call_crt(c, fl, k, k->crt.exit, ret);
    rt_add_sp(c, fl, 2);
}

// ---- the frame's steps ----------------------------------------------------------------

void backdrop(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    const int16_t progress = (int16_t)mem_rd16(c->DS, D_PROGRESS);
    bool fading = false, drawn = progress < BACKDROP_FADE_FROM;
    if (!drawn && (int8_t)rd8(k, F_FADE_STEP) < FADE_STEPS && rd8(k, k->f.phase) != PHASE_BOSS_GONE &&
        (k->variant == STAGE2_SECOND || progress < BACKDROP_FADE_END))
        drawn = fading = true;
    if (drawn) {
        for (uint16_t x : {(uint16_t)0, (uint16_t)270}) {
            push16(c, 0);
            push16(c, 200);
            push16(c, 50);
            push16(c, 0);
            push16(c, x);
            call(c, fl, k, k->k.fill, x ? R_FILL_RIGHT : R_FILL_LEFT);
            rt_add_sp(c, fl, 10);
        }
        const uint16_t table_off = rd16(k, F_SPRITE_BACKDROP), table_seg = rd16(k, F_SPRITE_BACKDROP + 2);
        const uint16_t h = mem_rd16(table_seg, (uint16_t)(table_off + 2));
        loader_require_size(table_seg, table_off, 2, h);  // a bank that cannot serve the stage ends the run
        push16(c, table_seg);
        push16(c, table_off);
        // phase: (2 x counter) rem 120, signed
        c->AX = shl16(fl, rt_bp16(c, L_FRAME), 1);
        cwd(c);
        idiv16(c, 120, recomp_image(k->at, D_WAVE_PHASE));
        push16(c, c->DX);
        push16(c, 6);
        push16(c, 30);
        push16(c, 0);
        push16(c, 50);
        // first row: H - 1 - ((counter sar 1) mod H), unsigned
        c->AX = sar16(fl, rt_bp16(c, L_FRAME), 1);
        c->DX = 0;
        div16(c, h, recomp_image(k->at, D_FIRST_ROW));
        push16(c, sub16(fl, (uint16_t)(h - 1), c->DX, 0));
        push16(c, 0);
        call(c, fl, k, k->k.wave, R_WAVE);
        rt_add_sp(c, fl, 18);
        if (fading) {
            push16(c, 223);
            push16(c, 208);
            push16(c, 1);
            call(c, fl, k, k->k.fade, k->fade_ret);
            rt_add_sp(c, fl, 6);
        }
    } else {
        const uint16_t block = mem_rd16(c->DS, k->w.draw_block);
        push16(c, SCREEN_BYTES);
        push16(c, 0);
        push16(c, mem_rd16(block, (uint16_t)(k->draw_off + 2)));
        push16(c, mem_rd16(block, k->draw_off));
        call_crt(c, fl, k, k->crt.fmemset, R_CLEAR);
        rt_add_sp(c, fl, 8);
    }
    call(c, fl, k, k->k.tiles, R_TILES);
}

void status_display(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    c->AX = sub16(fl, 320, mem_rd16(rd16(k, F_SPRITE_ITEMS + 2), rd16(k, F_SPRITE_ITEMS)), 0);
    if (k->variant == STAGE3_SECOND) {
        c->AX = shr16(fl, c->AX, 1);
    } else {
        cwd(c);
        idiv16(c, 2, recomp_image(k->at, D_PANEL_X));
    }
    rt_bp_wr16(c, L_PANEL_X, c->AX);
    const uint16_t x0 = c->AX;
    draw(c, fl, k, k->k.corner, x0, 0, F_SPRITE_ITEMS, 0, 0, R_PANEL);

    static const uint16_t kLamp[3] = {5, 23, 41}, kIcon[3] = {8, 26, 44}, kIconItem[3] = {2, 3, 4};
    for (uint16_t slot = 0; slot < 3; ++slot) {
        if (rd8(k, (uint16_t)(k->f.weapons + slot)) == 0) continue;
        draw(c, fl, k, k->k.corner, (uint16_t)(rt_bp16(c, L_PANEL_X) + kLamp[slot]), 4, F_SPRITE_ITEMS, 12, 0,
             (uint16_t)(R_LAMP + R_SLOT_STEP * slot));
        if (rd8(k, k->f.selected) == slot && (rd8(k, k->f.frame_count) & 3) != 0) continue;
        draw(c, fl, k, k->k.corner, (uint16_t)(rt_bp16(c, L_PANEL_X) + kIcon[slot]), 6, F_SPRITE_ITEMS,
             kIconItem[slot], 0, (uint16_t)(R_ICON + R_SLOT_STEP * slot));
    }

    for (rt_bp_wr16(c, L_INDEX, 0);; rt_bp_wr16(c, L_INDEX, inc16(fl, rt_bp16(c, L_INDEX)))) {
        const uint16_t i = rt_bp16(c, L_INDEX);
        cmp16(fl, i, rd16(k, k->f.shield));
        if (!cc_l(fl) || i >= 4) break;
        draw(c, fl, k, k->k.corner, rt_bp16(c, L_GAUGE_X + 2 * i), rt_bp16(c, L_GAUGE_Y + 2 * i), k->f.sprite_shield,
             (uint16_t)(i + 1), 0, R_PIECE);
        rt_poll_fl(c, fl, recomp_image(k->at, P_PIECES));
    }
    draw(c, fl, k, k->k.corner, 1, 170, k->f.sprite_shield, 0, 0, R_GAUGE);
    draw(c, fl, k, k->k.corner, 290, 180, F_SPRITE_ITEMS, 11, 0, R_LIVES_ICON);
    // st32 draws the digit of the lives themselves, the others one more.
    const uint16_t digit = (uint16_t)(rd16(k, k->f.lives) + (k->variant == STAGE3_SECOND ? 0 : 1));
    if (digit <= 9) draw(c, fl, k, k->k.corner, 310, 182, F_SPRITE_DIGITS, digit, 0, R_LIVES_DIGIT);

    for (rt_bp_wr16(c, L_INDEX, 0);; rt_bp_wr16(c, L_INDEX, inc16(fl, rt_bp16(c, L_INDEX)))) {
        const uint16_t i = rt_bp16(c, L_INDEX);
        cmp16(fl, i, rd16(k, k->f.shot_level));
        if (cc_g(fl)) break;
        const uint16_t q = mem_rd16(rd16(k, F_SPRITE_ITEMS + 2), (uint16_t)(rd16(k, F_SPRITE_ITEMS) + 100));
        draw(c, fl, k, k->k.corner, (uint16_t)(240 + imul16_2(fl, i, q)), 8, F_SPRITE_ITEMS, 10, 0, R_PIP);
        rt_poll_fl(c, fl, recomp_image(k->at, P_PIPS));
    }

    // The score from the units digit leftwards, in signed 32-bit arithmetic.
    rt_bp_wr16(c, L_SCORE, rd16(k, F_SCORE));
    rt_bp_wr16(c, L_SCORE + 2, rd16(k, F_SCORE + 2));
    rt_bp_wr16(c, L_COLUMN, 60);
    for (;;) {
        push16(c, 0);
        push16(c, 10);
        push16(c, rt_bp16(c, L_SCORE + 2));
        push16(c, rt_bp16(c, L_SCORE));
        call_crt(c, fl, k, k->crt.aflrem, R_SCORE_REM);
        const bool named = c->DX == 0 && c->AX <= 9;
        push16(c, 0);
        push16(c, 10);
        push16(c, c->DX);
        push16(c, c->AX);
        call_crt(c, fl, k, k->crt.aflmul, R_SCORE_MUL);
        if (named) {
            push16(c, 0);
            push16(c, rd16(k, F_SPRITE_DIGITS + 2));
            push16(c, (uint16_t)(rd16(k, F_SPRITE_DIGITS) + c->AX));
            push16(c, 4);
            push16(c, rt_bp16(c, L_COLUMN));
            call(c, fl, k, k->k.corner, R_SCORE_DIGIT);
            rt_add_sp(c, fl, 10);
        }
        push16(c, 0);
        push16(c, 10);
        push16(c, rt_bp16(c, L_SCORE + 2));
        push16(c, rt_bp16(c, L_SCORE));
        call_crt(c, fl, k, k->crt.afldiv, R_SCORE_DIV);
        rt_bp_wr16(c, L_SCORE, c->AX);
        rt_bp_wr16(c, L_SCORE + 2, c->DX);
        rt_bp_wr16(c, L_COLUMN, sub16(fl, rt_bp16(c, L_COLUMN), 6, 0));
        if ((c->AX | c->DX) == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, P_SCORE));
    }
}

void sprite_layers(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    call(c, fl, k, k->k.bullets_draw, (uint16_t)(k->shots_ret - 2 * R_LAYER_CALL));
    call(c, fl, k, k->k.object_walk, (uint16_t)(k->shots_ret - R_LAYER_CALL));
    call(c, fl, k, k->k.shots_draw, k->shots_ret);
    call(c, fl, k, k->k.items_draw, (uint16_t)(k->shots_ret + R_LAYER_CALL));
    const uint16_t x = rd16(k, k->f.craft_x), y = rd16(k, k->f.craft_y);
    if (mem_rd8(mem_rd16(c->DS, k->w.entering), V_ENTERING) != 0) {
        push16(c, rd8(k, k->f.respawn));
        push16(c, 0);
        // st32 zooms the craft's own frame, the second stage frame 1.
        push_item(c, k, k->f.sprite_craft, k->variant == STAGE3_SECOND ? rd8(k, k->f.craft_frame) : 1);
        push16(c, y);
        push16(c, x);
        call(c, fl, k, k->k.scaled, k->zoom_ret);
        rt_add_sp(c, fl, 12);
        return;
    }
    if ((int16_t)rd16(k, k->f.shield) <= 0) return;
    draw(c, fl, k, k->k.corner, x, y, k->f.sprite_craft, rd8(k, k->f.craft_frame), 0, R_CRAFT);
    if (k->variant == STAGE3_SECOND) return;  // no flame
    const uint16_t flame = odd_tick(c, fl, k, mem_rd16(c->DS, k->w.tick_count), R_FLAME_PARITY) ? 0 : 1;
    draw(c, fl, k, k->k.corner, rd16(k, k->f.flame_x), (uint16_t)(rd16(k, k->f.craft_y) + FLAME_DY),
         k->f.sprite_flame, flame, 0, R_FLAME);
}

void craft_silhouette(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, uint16_t ret) {
    silhouette(c, fl, k, k->k.sil_corner, rd16(k, k->f.craft_x), rd16(k, k->f.craft_y), k->f.sprite_craft,
               rd8(k, k->f.craft_frame), 0, rd16(k, k->f.flash_colour), ret);
}

void hit_flash(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    if (rd8(k, k->f.hit) != 0 && rd8(k, k->f.blink) == 0) {
        craft_silhouette(c, fl, k, R_HIT_FLASH);
        wr16(k, k->f.shield, dec16(fl, rd16(k, k->f.shield)));
        wr8(k, k->f.hit, 0);
        wr8(k, k->f.blink, 1);
        mem_wr16(c->DS, D_DEADLINE, (uint16_t)(mem_rd16(c->DS, D_TICK_WORD) + k->blink_ticks));
    } else if (rd8(k, k->f.blink) != 0 && (int16_t)rd16(k, k->f.shield) > 0) {
        const uint16_t tick = mem_rd16(c->DS, D_TICK_WORD);
        if ((tick & 1) && mem_rd16(c->DS, D_DEADLINE) >= tick)
            craft_silhouette(c, fl, k, R_BLINK_FLASH);
        else
            draw(c, fl, k, k->k.corner, rd16(k, k->f.craft_x), rd16(k, k->f.craft_y), k->f.sprite_craft,
                 rd8(k, k->f.craft_frame), 0, R_BLINK_NORMAL);
        wr8(k, k->f.hit, 0);
        if (mem_rd16(c->DS, D_DEADLINE) < mem_rd16(c->DS, D_TICK_WORD)) wr8(k, k->f.blink, 0);
    }
    if (rd16(k, k->f.shield) == 0) call(c, fl, k, k->k.craft_destroyed, R_DESTROYED);
    if (rd8(k, k->f.pods) != 0) {
        c->AX = rd8(k, k->f.frame_count);
        div8(c, 3, recomp_image(k->at, D_POD_ITEM));
        const uint16_t item = (uint16_t)(3 + (c->AX >> 8));
        if (k->variant == STAGE3_SECOND) {
            // Above and below the craft, 2 pixels further left for each unit of the fire request.
            const uint16_t px = (uint16_t)(rd16(k, k->f.craft_x) + 33 - 2 * mem_rd8(c->DS, D_SFX_FIRE));
            draw(c, fl, k, k->k.centred, px, (uint16_t)(rd16(k, k->f.craft_y) - 4), k->f.sprite_craft, item, 0,
                 R_POD_LEFT);
            draw(c, fl, k, k->k.centred, px, (uint16_t)(rd16(k, k->f.craft_y) + 22), k->f.sprite_craft, item, 0,
                 R_POD_RIGHT);
            return;
        }
        const uint16_t pod_y =
            (uint16_t)(rd16(k, k->f.craft_y) + POD_DY + 2 * (int16_t)(int8_t)mem_rd8(c->DS, D_SFX_FIRE));
        draw(c, fl, k, k->k.centred, (uint16_t)(rd16(k, k->f.craft_x) + 3), pod_y, k->f.sprite_craft, item, 0,
             R_POD_LEFT);
        draw(c, fl, k, k->k.centred, (uint16_t)(rd16(k, k->f.craft_x) + 29), pod_y, k->f.sprite_craft, item, 0,
             R_POD_RIGHT);
    }
}

// Sprites d[order[i]] (d[i] without an order), each from its own call site.
void boss_draws(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k, const BossDraw *d, const uint8_t *order,
                uint8_t n, bool flash, uint16_t ret) {
    for (uint8_t i = 0; i < n; ++i, ret = (uint16_t)(ret + R_BOSS_STEP)) {
        const BossDraw &s = d[order ? order[i] : i];
        const uint16_t x = (uint16_t)(rd16(k, s.x_word) + s.x_add);
        const uint16_t y = (uint16_t)(rd16(k, s.y_word) + s.y_add);
        if (flash)
            silhouette(c, fl, k, s.entry == BOSS_CENTRED ? k->k.sil_centred : k->k.sil_corner, x, y,
                       k->f.sprite_boss, s.item, s.mirror, rd16(k, k->f.flash_colour), ret);
        else
            draw(c, fl, k, s.entry == BOSS_CENTRED ? k->k.centred : k->k.corner, x, y, k->f.sprite_boss, s.item,
                 s.mirror, ret);
    }
}

void stage_logic_gate(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    const uint8_t phase = rd8(k, k->f.phase);
    bool runs = phase == PHASE_BOSS || phase == PHASE_BOSS_GONE_TOO || phase == PHASE_BOSS_GONE;
    if (phase == PHASE_GAME_OVER) runs = (int16_t)mem_rd16(c->DS, D_PROGRESS) >= (int16_t)k->progress_end;
    if (runs) {
        call(c, fl, k, k->k.stage_logic, R_STAGE_LOGIC);
        const BossLayout *b = k->boss;
        if (rd8(k, F_BOSS_HIT) != 0) {
            const uint16_t lo = rd16(k, F_SCORE);
            wr16(k, F_SCORE, add16(fl, lo, b->points, 0));
            wr16(k, F_SCORE + 2, add16(fl, rd16(k, F_SCORE + 2), 0, fl[FG_CF]));
            if (odd_tick(c, fl, k, c->DS, R_BOSS_PARITY))
                boss_draws(c, fl, k, b->normal, b->flash, b->flash_n, true, R_BOSS_FLASH);
            wr8(k, F_BOSS_HIT, 0);
        } else {
            boss_draws(c, fl, k, b->normal, nullptr, b->normal_n, false, R_BOSS_NORMAL);
        }
        boss_draws(c, fl, k, b->always, nullptr, b->always_n, false, R_BOSS_ALWAYS);
        if (b->parts) {
            for (rt_bp_wr16(c, L_INDEX, 0); rt_bp16(c, L_INDEX) < PARTS;
                 rt_bp_wr16(c, L_INDEX, inc16(fl, rt_bp16(c, L_INDEX)))) {
                const uint16_t part = (uint16_t)(b->parts + PART_BYTES * rt_bp16(c, L_INDEX));
                const uint16_t px = rd16(k, (uint16_t)(part + 9)), py = rd16(k, (uint16_t)(part + 11));
                if (rd8(k, (uint16_t)(part + 6)) != 0) {
                    if (rd16(k, part) != 0) {
                        if (odd_tick(c, fl, k, c->DS, R_PART_PARITY))
                            silhouette(c, fl, k, k->k.sil_corner, px, py, k->f.sprite_boss, 2, 0, PART_FLASH_COLOUR,
                                       R_PART_FLASH);
                        wr8(k, (uint16_t)(part + 6), 0);
                    }
                } else {
                    draw(c, fl, k, k->k.corner, px, py, k->f.sprite_boss, 2, 0, R_PART_NORMAL);
                }
                rt_poll_fl(c, fl, recomp_image(k->at, P_PARTS));
            }
        }
    }
    call(c, fl, k, k->k.explosion_draw, R_EXPLOSION_DRAW);
}

void show_and_end(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    const uint16_t block = mem_rd16(c->DS, k->w.draw_block);
    push16(c, SCREEN_BYTES);
    push16(c, mem_rd16(block, (uint16_t)(k->draw_off + 2)));
    push16(c, mem_rd16(block, k->draw_off));
    push16(c, SCREEN_SEG);
    push16(c, 0);
    call_crt(c, fl, k, k->crt.fmemcpy, R_SHOW);
    rt_add_sp(c, fl, 10);

    const uint8_t phase = rd8(k, k->f.phase);
    if (phase == PHASE_BOSS_GONE_TOO || phase == PHASE_BOSS_GONE) {
        wr16(k, k->f.craft_x, k->parked_x);
        wr16(k, k->f.craft_y, k->parked_y);
        wr8(k, k->f.phase, PHASE_CLEARED);
        wr8(k, k->f.craft_frame, 1);
        if (k->variant == STAGE2_FIRST) {
            push16(c, SCREEN_BYTES);
            push16(c, rd16(k, k->f.flash_colour));
            push16(c, SCREEN_SEG);
            push16(c, 0);
            call_crt(c, fl, k, k->crt.fmemset, R_FLASH_SCREEN);
            rt_add_sp(c, fl, 8);
            call(c, fl, k, k->k.exit_a, R_EXIT_A_BOSS);
        }
    }
    if (k->variant != STAGE2_FIRST && rd8(k, k->f.phase) == PHASE_CLEARED) {
        push16(c, 255);
        push16(c, 0);
        call(c, fl, k, k->k.whiteout, R_WHITEOUT);
        rt_add_sp(c, fl, 4);
    }
    if (rd8(k, k->f.phase) == PHASE_GAME_OVER) {
        // st32 sets the music's fade mode before the fade step, the second stage after it.
        if (k->variant == STAGE3_SECOND) wr8(k, F_FADEOUT, 1);
        push16(c, 255);
        push16(c, 0);
        push16(c, 1);
        call(c, fl, k, k->k.fade, k->over_fade_ret);
        rt_add_sp(c, fl, 6);
        if (k->variant != STAGE3_SECOND) wr8(k, F_FADEOUT, 1);
    }
    if (rd8(k, F_FADEOUT) != 0) wr8(k, k->f.music_fade, (uint8_t)(rd8(k, k->f.music_fade) + MUSIC_FADE_STEP));
    if (rd8(k, k->f.music_fade) > MUSIC_FADE_CAP) wr8(k, k->f.music_fade, MUSIC_FADE_CAP);
    if (rd8(k, F_FADEOUT) != 0 && rd8(k, k->f.music_fade) > MUSIC_FADE_DONE && (int8_t)rd8(k, F_FADE_STEP) > FADE_DONE)
        call(c, fl, k, k->k.exit_b, R_EXIT_B);
    if (k->f.tick_copy) wr16(k, k->f.tick_copy, mem_rd16(c->DS, D_TICK_WORD));
}

void scroll_and_spawn(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    const int16_t end = (int16_t)k->progress_end;
    if ((int16_t)mem_rd16(c->DS, D_PROGRESS) < end) {
        const uint16_t h = mem_rd16(rd16(k, F_SPRITE_TILES + 2), (uint16_t)(rd16(k, F_SPRITE_TILES) + 2));
        // A tile bank that cannot serve the stage ends the run.
        loader_require_size(rd16(k, F_SPRITE_TILES + 2), rd16(k, F_SPRITE_TILES), 2, h);
        c->AX = (uint16_t)(rd16(k, F_SCROLL) + 2);
        c->DX = 0;
        div16(c, h, recomp_image(k->at, D_SCROLL));
        wr16(k, F_SCROLL, c->DX);
    }
    if (rd16(k, F_SCROLL) == 0) {
        uint16_t progress = inc16(fl, mem_rd16(c->DS, D_PROGRESS));
        if ((int16_t)progress >= end) progress = (uint16_t)end;
        mem_wr16(c->DS, D_PROGRESS, progress);
        for (rt_bp_wr16(c, L_INDEX, 0);; rt_bp_wr16(c, L_INDEX, inc16(fl, rt_bp16(c, L_INDEX)))) {
            const uint16_t rec_seg = rd16(k, (uint16_t)(k->f.spawn_schedule + 2));
            const uint16_t rec = (uint16_t)(rd16(k, k->f.spawn_schedule) + SPAWN_BYTES * mem_rd16(c->DS, D_PROGRESS));
            const uint16_t j = rt_bp16(c, L_INDEX);
            cmp16(fl, j, mem_rd8(rec_seg, rec));
            if (!cc_l(fl)) break;
            push16(c, j);
            for (int field = 2; field >= 0; --field) {
                const uint16_t at = (uint16_t)(rec + 1 + 4 * field);
                push16(c, mem_rd8(mem_rd16(rec_seg, (uint16_t)(at + 2)), (uint16_t)(mem_rd16(rec_seg, at) + j)));
            }
            call(c, fl, k, k->k.spawn, R_SPAWN);
            rt_add_sp(c, fl, 8);
            rt_poll_fl(c, fl, recomp_image(k->at, P_SPAWN));
        }
    }
    rt_bp_wr16(c, L_FRAME, add16(fl, rt_bp16(c, L_FRAME), 5, 0));
    const uint8_t phase = rd8(k, k->f.phase);
    if ((int16_t)mem_rd16(c->DS, D_PROGRESS) == end && phase != PHASE_BOSS && phase != PHASE_CLEARED)
        call(c, fl, k, k->k.logic_init, R_LOGIC_INIT);
}

void sound_effects(CpuContext *c, uint8_t *fl, const Stage2MainCopy *k) {
    if (external_midi(k)) {
        c->AX = rt_bp16(c, L_FRAME);
        cwd(c);
        idiv16(c, 10, recomp_image(k->at, D_SOUND_OFF));
        if (c->DX == 0) {
            static const uint8_t kOff[3] = {0xBE, 0x78, 0x00};
            for (int i = 0; i < 3; ++i) midi_byte(c, fl, k, kOff[i], (uint16_t)(R_SOUND_OFF + R_BYTE_STEP * i));
        }
        if (mem_rd8(c->DS, D_SFX_FIRE) != 0) {
            static const uint8_t kFire[3] = {0x9E, 0x4A, 0x7F};
            for (int i = 0; i < 3; ++i) midi_byte(c, fl, k, kFire[i], (uint16_t)(R_NOTE_FIRE + R_BYTE_STEP * i));
        }
        if (mem_rd8(c->DS, D_SFX_BLAST) != 0) {
            static const uint8_t kBlast[3] = {0x9E, 0x3D, 0x7F};
            for (int i = 0; i < 3; ++i) midi_byte(c, fl, k, kBlast[i], (uint16_t)(R_NOTE_BLAST + R_BYTE_STEP * i));
        }
        if (k->variant == STAGE3_SECOND && mem_rd8(c->DS, D_SFX_EXTRA) != 0) {
            static const uint8_t kExtra[3] = {0x9E, 0x4B, 0x7F};
            for (int i = 0; i < 3; ++i) midi_byte(c, fl, k, kExtra[i], (uint16_t)(R_NOTE_EXTRA + R_BYTE_STEP * i));
        }
    }
    if (k->variant == STAGE3_SECOND) mem_wr8(c->DS, D_SFX_EXTRA, 0);
    mem_wr8(c->DS, D_SFX_BLAST, 0);
    mem_wr8(c->DS, D_SFX_FIRE, 0);
}

void stage2_main_body(CpuContext *c, const Stage2MainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    rt_bp_wr16(c, L_FRAME, 0);
    static const int16_t kGaugeY[4] = {170, 185, 185, 170}, kGaugeX[4] = {0, 0, 15, 15};
    for (int i = 0; i < 4; ++i) {
        rt_bp_wr16(c, L_GAUGE_Y + 2 * i, (uint16_t)kGaugeY[i]);
        rt_bp_wr16(c, L_GAUGE_X + 2 * i, (uint16_t)kGaugeX[i]);
    }

    if (k->variant != STAGE2_SECOND && !launch_matches(c, fl, k)) {
        launch_exit(c, fl, k, R_EXIT_FIRST);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    call(c, fl, k, k->k.loader, R_LOADER);
    if (k->variant == STAGE2_SECOND && !launch_matches(c, fl, k)) {
        launch_exit(c, fl, k, R_EXIT_SECOND);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    if (k->variant != STAGE2_SECOND) {
        call(c, fl, k, k->k.ref_load, R_REF_LOAD);
        call(c, fl, k, k->k.craft_init, R_CRAFT_INIT);
    }
    push16(c, rd8(k, F_REF + 1));
    push16(c, rd8(k, F_REF));
    call(c, fl, k, k->k.sound_init, R_SOUND);
    rt_add_sp(c, fl, 4);
    if (k->variant != STAGE2_SECOND) send_preset(c, fl, k, R_PRESET_EARLY, P_PRESET_EARLY);
    wr8(k, F_SONG_LOOP, 1);
    push16(c, rd16(k, (uint16_t)(k->f.song + 2)));
    push16(c, rd16(k, k->f.song));
    call(c, fl, k, k->k.song_start, R_SONG);
    rt_add_sp(c, fl, 4);
    if (k->variant == STAGE2_SECOND) send_preset(c, fl, k, R_PRESET_LATE, P_PRESET_LATE);

    for (;;) {
        call(c, fl, k, k->k.craft_control, k->craft_ret);
        call(c, fl, k, k->k.objects, R_OBJECTS);
        call(c, fl, k, k->k.bullets, R_BULLETS);
        call(c, fl, k, k->k.logic, R_LOGIC);
        call(c, fl, k, k->k.items, R_ITEMS);
        call(c, fl, k, k->k.explosions, R_EXPLOSIONS);
        backdrop(c, fl, k);
        status_display(c, fl, k);
        sprite_layers(c, fl, k);
        hit_flash(c, fl, k);
        stage_logic_gate(c, fl, k);
        show_and_end(c, fl, k);
        scroll_and_spawn(c, fl, k);
        sound_effects(c, fl, k);
        while (rd8(k, k->f.phase) == PHASE_PAUSED) rt_poll_fl_wait(c, fl, recomp_image(k->at, P_PAUSE));
        if ((int16_t)rd16(k, k->f.craft_y) <= LOOP_END_Y) break;
        if (k->variant == STAGE2_SECOND && (int8_t)rd8(k, k->f.white_step) >= FADE_STEPS) break;
        if (k->variant == STAGE3_SECOND && rd8(k, k->f.white_step) >= FADE_STEPS) break;
        rt_poll_fl(c, fl, recomp_image(k->at, P_FRAME));
    }
    call(c, fl, k, k->k.exit_a, R_EXIT_A_END);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(Stage2MainCopy, stage2_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage2/stage2_main.inc"
#undef RECOMP_COPY
