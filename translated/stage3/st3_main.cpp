// The main program of the third stage's first program (st3): the loader,
// the launch check and the start-up, then the frame loop until Esc, the
// boss's end or the end of the game-over fade chains to the next program.
//
//   start-up   the loader (before the launch check), the game-state record,
//              the craft, the sound system, the MIDI set-up block on an
//              external device, the song with repeat on
//   one frame  the game-over jump; the craft control (the frame-sync hook
//              stands in front of it), the stage objects and bullets while
//              events run, object logic, items, explosions; the stage logic
//              once the palette fade is complete; the horizon backdrop, the
//              palette fade and cycling into the boss fight and its drawing;
//              the craft with its hits and pods; the draw lists; the panel;
//              the copy to the screen; the boss's end; the events, the logic
//              start, the horizon, the sound requests, the pause
//   loop end   Esc as the last scan code leaves through exit A
//
// The second entry (000D:000D) is the same code entered at image 00DDh: it
// first ORs CL into SS:[BP+DI], stores the song-repeat byte through the ES
// its caller left, and from there on is the main. Every far call pushes
// the return CS of its own entry's segment and IP = image offset - 16 x that
// segment, so both entries return to the same instruction; polls and divide
// checks carry image addresses.
//
// Every far variable is reached through the DGROUP word the code loads ES
// from at that access.
//
// The panel reads no item outside its tables: a lives value outside 0-9 and
// a negative score's digits draw nothing, and the gauge draws at most four
// pieces.
#include "translated/framework/recomp_family.h"

namespace {

enum St3Entry : uint8_t {
    ST3_MAIN,          // the main: its own start-up, ES from the song-repeat word
    ST3_SECOND_ENTRY,  // image 00DDh: the OR through SS:[BP+DI], the caller's ES
};

struct St3MainCopy {
    RecompAt at;
    uint8_t entry;
};

// DGROUP words holding the segment of the variable at each access site.
enum : uint16_t {
    W_REF = 0x0B02,
    W_MIDI_SETUP = 0x0B04,
    W_MIDI_OUT_START = 0x0B06,
    W_MUSIC_REPEAT = 0x0B08,
    W_SONG = 0x0B0A,
    W_PHASE = 0x0B0C,
    W_FADE_STEP = 0x0B0E,
    W_CYCLE = 0x0B10,
    W_ARRIVAL = 0x0B12,
    W_PLAYER = 0x0B14,
    W_FLASH_HIT = 0x0B16,
    W_TICK = 0x0B18,  // DGROUP itself
    W_FLASH_BLINK = 0x0B1A,
    W_ITEMS = 0x0B1C,  // panel frame, boxes, icons
    W_SHIELD_BANK = 0x0B1E,
    W_ITEMS_LOW = 0x0B20,  // lives icon, pips
    W_DIGITS = 0x0B22,
    W_SCORE = 0x0B24,
    W_REF_TAIL = 0x0B24,
    W_DRAWLIB = 0x0B26,  // the drawing library's variable block
    W_FLASH_END = 0x0B28,
    W_TICK_TAIL = 0x0B2A,  // DGROUP itself
    W_SCROLL = 0x0B2C,
    W_EVENTS = 0x0B2E,
    W_MIDI_OUT = 0x0B30,
    W_FADE_LEVEL = 0x0B32,
    W_FADE_MODE = 0x0B34,
    W_KEYS = 0x0B36,
};

// Far offsets.
enum : uint16_t {
    F_SCROLL = 0x0002,
    F_FADE_MODE = 0x0004,
    F_ARRIVAL = 0x0005,
    F_CYCLE = 0x06FA,
    F_SPRITE_DIGITS = 0x0706,
    F_MUSIC_REPEAT = 0x0711,
    F_LAST_SCAN = 0x071E,
    F_REF_DEVICE = 0x0962,
    F_REF_VOICE = 0x0963,
    F_SCORE = 0x0978,
    F_SPRITE_ITEMS = 0x0A9E,
    F_FADE_STEP = 0x0C43,
    F_EVENTS = 0x0C56,
    F_MIDI_OUT = 0x0C5A,
    F_FADE_LEVEL = 0x0C70,
    F_MIDI_SETUP = 0x0C76,
    F_LIVES = 0x0D46,
    F_TICK_SNAPSHOT = 0x0D48,
    F_SHOT_LEVEL = 0x0D4A,
    F_SHIELD = 0x0D4C,
    F_X = 0x0D4E,
    F_Y = 0x0D50,
    F_INVULNERABLE = 0x0D58,
    F_FRAME = 0x0D5A,
    F_PODS = 0x0D5B,
    F_HIT = 0x0D5C,
    F_ANIM = 0x0D5D,
    F_RESPAWN = 0x0D5E,
    F_OWNED = 0x0D5F,
    F_WEAPON = 0x0D62,
    F_SPRITE_CRAFT = 0x0D64,
    F_PHASE = 0x0DB6,
    F_SPRITE_SHIELD = 0x10BC,
    F_STAGE_SONG = 0x112C,
    F_FLASH = 0x113E,
    V_DRAW_BUFFER = 0x0004,  // in the drawing library's block
};

// DGROUP variables.
enum : uint16_t {
    D_SHOT_FIRED = 0x0044,
    D_EXPLOSION_SOUND = 0x0045,
    D_EXTRA_SOUND = 0x0046,
    D_EVENT_INDEX = 0x0048,
    D_HORIZON = 0x004A,
    D_FRAME_COUNT = 0x004C,
    D_INVULN_UNTIL = 0x0072,
    D_SECOND_FADE_DONE = 0x0074,
    D_TICK_COUNT = 0x00AA,
};

struct Callee {
    uint16_t seg, off;
};

const Callee K_LOADER = {0x0000, 0x0DF8}, K_REF_LOAD = {0x0000, 0x1D82}, K_CRAFT_INIT = {0x0835, 0x0006},
             K_SOUND_INIT = {0x14B4, 0x1476}, K_SONG_START = {0x14B4, 0x001E}, K_CRAFT_CONTROL = {0x0835, 0x00E8},
             K_OBJECTS = {0x06E7, 0x003A}, K_BULLETS = {0x040F, 0x2072}, K_LOGIC = {0x040F, 0x0B9E},
             K_ITEMS = {0x08A8, 0x00FD}, K_EXPLOSIONS = {0x02E1, 0x1040}, K_STAGE_LOGIC = {0x02E1, 0x00E6},
             K_HORIZON = {0x0000, 0x1C68}, K_SECOND_FADE = {0x0C27, 0x0244}, K_CYCLE = {0x0C27, 0x0006},
             K_FADE = {0x0C27, 0x06BC}, K_BOSS_FIGHT = {0x0000, 0x151D}, K_SCALED = {0x091B, 0x2C1C},
             K_CORNER = {0x0CD0, 0x01CF}, K_SILHOUETTE = {0x0CD0, 0x0A01}, K_DESTROYED = {0x0835, 0x0668},
             K_CENTRED = {0x0CD0, 0x0033}, K_OBJECT_WALK = {0x06E7, 0x1149}, K_BULLETS_DRAW = {0x040F, 0x2CF3},
             K_SHOTS_DRAW = {0x040F, 0x2A24}, K_ITEMS_DRAW = {0x08A8, 0x0633}, K_EXPLOSION_DRAW = {0x02E1, 0x1243},
             K_EXIT_A = {0x0000, 0x1447}, K_EXIT_B = {0x0000, 0x14AE}, K_SPAWN = {0x06E7, 0x0C9C},
             K_LOGIC_INIT = {0x02E1, 0x0006};

// The C library.
enum : uint16_t {
    CRT_SEG = 0x0E85,
    CRT_EXIT = 0x01E1,
    CRT_FMEMCPY = 0x228E,
    CRT_FMEMSET = 0x22EC,
    CRT_AFLREM = 0x2F88,
    CRT_AFLMUL = 0x2F56,
    CRT_AFLDIV = 0x2EBC,
};

// Image offsets of the instructions after the calls (the returns).
enum : uint16_t {
    R_LOADER = 0x003F,
    R_EXIT = 0x005D,
    R_REF_LOAD = 0x0065,
    R_CRAFT_INIT = 0x006A,
    R_SOUND_INIT = 0x0087,
    R_SETUP_BYTE = 0x00CC,
    R_SONG = 0x00F8,
    R_CRAFT_CONTROL = 0x0113,
    R_OBJECTS = 0x0123,
    R_BULLETS = 0x0128,
    R_LOGIC = 0x012D,
    R_ITEMS = 0x0132,
    R_EXPLOSIONS = 0x0137,
    R_STAGE_LOGIC = 0x01A5,
    R_HORIZON = 0x01C7,
    R_SECOND_FADE = 0x0204,
    R_CYCLE = 0x0233,
    R_HORIZON_FADING = 0x0248,
    R_FADE = 0x0259,
    R_BOSS_FIGHT = 0x0283,
    R_SCALED = 0x02DF,
    R_CRAFT = 0x0331,
    R_HIT_FLASH = 0x03A0,
    R_BLINK_FLASH = 0x0475,
    R_BLINK_NORMAL = 0x04B8,
    R_DESTROYED = 0x04F4,
    R_POD_UPPER = 0x0565,
    R_POD_LOWER = 0x05C6,
    R_OBJECT_WALK = 0x05D9,
    R_BULLETS_DRAW = 0x05DE,
    R_SHOTS_DRAW = 0x05E3,
    R_ITEMS_DRAW = 0x05E8,
    R_EXPLOSION_DRAW = 0x05ED,
    R_PANEL = 0x061E,
    R_PIECE = 0x081B,
    R_GAUGE = 0x0840,
    R_LIVES_ICON = 0x0869,
    R_LIVES_DIGIT = 0x089B,
    R_PIP = 0x08EE,
    R_SCORE_REM = 0x0929,
    R_SCORE_MUL = 0x0930,
    R_SCORE_DIGIT = 0x094C,
    R_SCORE_DIV = 0x0962,
    R_SHOW = 0x099C,
    R_FLASH_SCREEN = 0x0A1C,
    R_EXIT_A_BOSS = 0x0A24,
    R_SPAWN = 0x0B3C,
    R_LOGIC_INIT = 0x0B8E,
    R_FADE_OVER = 0x0D85,
    R_EXIT_B = 0x0DDA,
    R_EXIT_A_END = 0x0DF2,
};

// The weapon slots' box and icon returns.
const uint16_t kBoxRet[3] = {0x065A, 0x06E8, 0x0776}, kIconRet[3] = {0x06AC, 0x073A, 0x07C8};
// The MIDI messages' bytes and their three returns each.
const uint8_t kSoundOff[3] = {0xBE, 0x78, 0x00}, kNoteFire[3] = {0x9E, 0x4A, 0x7F},
              kNoteBlast[3] = {0x9E, 0x3D, 0x7F}, kNoteExtra[3] = {0x9E, 0x4B, 0x7F};
const uint16_t kSoundOffRet[3] = {0x0C4B, 0x0C5B, 0x0C6B}, kNoteFireRet[3] = {0x0C89, 0x0C99, 0x0CA9},
               kNoteBlastRet[3] = {0x0CC7, 0x0CD7, 0x0CE7}, kNoteExtraRet[3] = {0x0D05, 0x0D15, 0x0D25};

// Polls at the loops' backward jumps and the divide checks, image addresses.
enum : uint32_t {
    P_SETUP = 0x00D8,
    P_PIECES = 0x081E,
    P_PIPS = 0x08F1,
    P_SCORE_LOW = 0x0971,
    P_SCORE_HIGH = 0x097A,
    P_SPAWN = 0x0B3F,
    P_PAUSE = 0x0D48,
    P_FRAME = 0x0DEA,
    DIV_BLINK = 0x0414,
    DIV_SCROLL = 0x0A54,
    DIV_SOUND_OFF = 0x0C34,
};

// Locals: the shield gauge's positions, the score's working copy, the
// sound clock (the frame counter), the pods' x.
enum : int {
    L_SCORE = -0x34,
    L_GAUGE_X = -0x3C,
    L_GAUGE_Y = -0x44,
    L_SFX_CLOCK = -0x46,
    L_POD_X = -0x48,
    LOCALS = 0x48,
    A_ARGC = 6,
    A_ARGV_OFF = 8,
    A_ARGV_SEG = 10,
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
    FADE_STEPS = 63,
    GAME_OVER_LEVEL = 120,
    LAUNCH_LETTER = 'Y',
    SCAN_ESC = 1,
};

enum : int16_t {
    EVENT_END = 114,
    EVENTS_RUN = 128,   // the stage objects and bullets run up to this index
    FADE_FROM = 112,    // the horizon alone up to this index
    CYCLE_FRAMES = 134, // cycling frames before the second fade
    HORIZON_BOSS = 116,
};

enum : uint16_t { SCREEN_SEG = 0xA000, SCREEN_BYTES = 64000, ITEM_BYTES = 10, EVENT_BYTES = 13, SETUP_BYTES = 199 };

// The segment of an access from its DGROUP word, and the accesses.
inline uint16_t seg_of(const CpuContext *c, uint16_t word) { return mem_rd16(c->DS, word); }
inline uint8_t rd8(const CpuContext *c, uint16_t word, uint16_t off) { return mem_rd8(seg_of(c, word), off); }
inline uint16_t rd16(const CpuContext *c, uint16_t word, uint16_t off) { return mem_rd16(seg_of(c, word), off); }
inline void wr8(const CpuContext *c, uint16_t word, uint16_t off, uint8_t v) { mem_wr8(seg_of(c, word), off, v); }
inline void wr16(const CpuContext *c, uint16_t word, uint16_t off, uint16_t v) { mem_wr16(seg_of(c, word), off, v); }
inline int16_t event_index(const CpuContext *c) { return (int16_t)mem_rd16(c->DS, D_EVENT_INDEX); }
inline uint8_t phase(const CpuContext *c) { return rd8(c, W_PHASE, F_PHASE); }
inline uint8_t fade_step(const CpuContext *c) { return rd8(c, W_FADE_STEP, F_FADE_STEP); }

// The return IP of a call whose next instruction lies at image offset `image`.
inline uint16_t ret_ip(const St3MainCopy *k, uint16_t image) { return (uint16_t)(image - 16u * k->at.seg); }

void call(CpuContext *c, uint8_t *fl, const St3MainCopy *k, Callee to, uint16_t image) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(k->at), ret_ip(k, image));
}

void call_crt(CpuContext *c, uint8_t *fl, const St3MainCopy *k, uint16_t off, uint16_t image) {
    rt_call_far_fl(c, fl, nullptr, CRT_SEG, off, recomp_cs(k->at), ret_ip(k, image));
}

// Pushes item n of the bank whose table pointer lies at `bank` of the
// segment in `word`: segment word, then the offset word plus 10n.
void push_item(CpuContext *c, uint16_t word, uint16_t bank, uint16_t n) {
    push16(c, rd16(c, word, (uint16_t)(bank + 2)));
    push16(c, (uint16_t)(rd16(c, word, bank) + ITEM_BYTES * n));
}

// The corner or centred entry (x, y, item, mirror 0).
void draw(CpuContext *c, uint8_t *fl, const St3MainCopy *k, Callee entry, uint16_t x, uint16_t y, uint16_t word,
          uint16_t bank, uint16_t n, uint16_t image) {
    push16(c, 0);
    push_item(c, word, bank, n);
    push16(c, y);
    push16(c, x);
    call(c, fl, k, entry, image);
    rt_add_sp(c, fl, 10);
}

void craft_silhouette(CpuContext *c, uint8_t *fl, const St3MainCopy *k, uint16_t flash_word, uint16_t image) {
    push16(c, rd16(c, flash_word, F_FLASH));
    push16(c, 0);
    push_item(c, W_PLAYER, F_SPRITE_CRAFT, rd8(c, W_PLAYER, F_FRAME));
    push16(c, rd16(c, W_PLAYER, F_Y));
    push16(c, rd16(c, W_PLAYER, F_X));
    call(c, fl, k, K_SILHOUETTE, image);
    rt_add_sp(c, fl, 12);
}

void craft_normal(CpuContext *c, uint8_t *fl, const St3MainCopy *k, uint16_t image) {
    draw(c, fl, k, K_CORNER, rd16(c, W_PLAYER, F_X), rd16(c, W_PLAYER, F_Y), W_PLAYER, F_SPRITE_CRAFT,
         rd8(c, W_PLAYER, F_FRAME), image);
}

// One byte through the MIDI output pointer at `word`.
void midi_byte(CpuContext *c, uint8_t *fl, const St3MainCopy *k, uint16_t word, uint8_t b, uint16_t image) {
    push16(c, b);
    rt_call_far_ptr_fl(c, fl, rd16(c, word, (uint16_t)(F_MIDI_OUT + 2)), rd16(c, word, F_MIDI_OUT),
                       recomp_cs(k->at), ret_ip(k, image));
    rt_add_sp(c, fl, 2);
}

bool external_midi(const CpuContext *c, uint16_t word) {
    const uint8_t device = rd8(c, word, F_REF_DEVICE);
    return device == DEVICE_MIDI_A || device == DEVICE_MIDI_B;
}

// ---- the main's own start-up ----------------------------------------------------------

// The fourth argument's first character; fewer than four arguments count as
// a wrong letter.
bool launch_matches(CpuContext *c, uint8_t *fl) {
    if ((int16_t)rt_bp16(c, A_ARGC) < 4) return false;
    const uint16_t vec_off = rt_bp16(c, A_ARGV_OFF), vec_seg = rt_bp16(c, A_ARGV_SEG);
    c->BX = mem_rd16(vec_seg, (uint16_t)(vec_off + 12));
    c->ES = mem_rd16(vec_seg, (uint16_t)(vec_off + 14));
    cmp8(fl, mem_rd8(c->ES, c->BX), LAUNCH_LETTER);
    return cc_e(fl);
}

void start_up(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    static const int16_t kGaugeX[4] = {0, 0, 15, 15}, kGaugeY[4] = {170, 185, 185, 170};
    for (int i = 0; i < 4; ++i) {
        rt_bp_wr16(c, L_GAUGE_X + 2 * i, (uint16_t)kGaugeX[i]);
        rt_bp_wr16(c, L_GAUGE_Y + 2 * i, (uint16_t)kGaugeY[i]);
    }
    rt_bp_wr16(c, L_SFX_CLOCK, 0);
    call(c, fl, k, K_LOADER, R_LOADER);
    if (!launch_matches(c, fl)) {
        push16(c, 0);
        call_crt(c, fl, k, CRT_EXIT, R_EXIT);
        rt_add_sp(c, fl, 2);
    }
    call(c, fl, k, K_REF_LOAD, R_REF_LOAD);
    call(c, fl, k, K_CRAFT_INIT, R_CRAFT_INIT);
    push16(c, rd8(c, W_REF, F_REF_VOICE));
    push16(c, rd8(c, W_REF, F_REF_DEVICE));
    call(c, fl, k, K_SOUND_INIT, R_SOUND_INIT);
    rt_add_sp(c, fl, 4);
    if (external_midi(c, W_REF)) {
        for (c->SI = 0; (int16_t)c->SI < SETUP_BYTES; c->SI = inc16(fl, c->SI)) {
            midi_byte(c, fl, k, W_MIDI_OUT_START, rd8(c, W_MIDI_SETUP, (uint16_t)(F_MIDI_SETUP + c->SI)),
                      R_SETUP_BYTE);
            rt_poll_fl(c, fl, P_SETUP);
        }
    }
    c->ES = seg_of(c, W_MUSIC_REPEAT);
}

// ---- the first half of a frame --------------------------------------------------------

void updates(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    call(c, fl, k, K_CRAFT_CONTROL, R_CRAFT_CONTROL);
    if (event_index(c) <= EVENTS_RUN) {
        call(c, fl, k, K_OBJECTS, R_OBJECTS);
        call(c, fl, k, K_BULLETS, R_BULLETS);
    }
    call(c, fl, k, K_LOGIC, R_LOGIC);
    call(c, fl, k, K_ITEMS, R_ITEMS);
    call(c, fl, k, K_EXPLOSIONS, R_EXPLOSIONS);
    const uint8_t p = phase(c);
    bool runs = p == PHASE_BOSS || p == PHASE_BOSS_GONE_TOO || p == PHASE_BOSS_GONE;
    if (p == PHASE_GAME_OVER) runs = event_index(c) >= EVENT_END;
    if (runs && fade_step(c) >= FADE_STEPS) call(c, fl, k, K_STAGE_LOGIC, R_STAGE_LOGIC);
}

// The horizon backdrop while the events scroll; then the fade of colours
// 128-255, the cycling of 160-174 and once the second fade; from the last
// event on the boss fight's own picture.
void backdrop(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    if (event_index(c) <= FADE_FROM && fade_step(c) < FADE_STEPS) {
        call(c, fl, k, K_HORIZON, R_HORIZON);
        return;
    }
    if (mem_rd8(c->DS, D_SECOND_FADE_DONE) == 0) {
        if ((int16_t)rd16(c, W_CYCLE, F_CYCLE) <= CYCLE_FRAMES || phase(c) == PHASE_GAME_OVER) {
            if (fade_step(c) < FADE_STEPS) {
                call(c, fl, k, K_HORIZON, R_HORIZON_FADING);
                push16(c, 255);
                push16(c, 128);
                push16(c, 1);
                call(c, fl, k, K_FADE, R_FADE);
                rt_add_sp(c, fl, 6);
            } else {
                push16(c, 174);
                push16(c, 160);
                push16(c, 0);
                call(c, fl, k, K_CYCLE, R_CYCLE);
                rt_add_sp(c, fl, 6);
                wr16(c, W_CYCLE, F_CYCLE, inc16(fl, rd16(c, W_CYCLE, F_CYCLE)));
            }
        } else {
            push16(c, 0);
            call(c, fl, k, K_SECOND_FADE, R_SECOND_FADE);
            rt_add_sp(c, fl, 2);
            mem_wr8(c->DS, D_SECOND_FADE_DONE, 1);
        }
    }
    if (event_index(c) >= EVENT_END && fade_step(c) >= FADE_STEPS) {
        mem_wr8(c->DS, D_HORIZON, HORIZON_BOSS);
        call(c, fl, k, K_BOSS_FIGHT, R_BOSS_FIGHT);
    }
}

// The craft: zoomed while it arrives (nothing else then); else its frame,
// a consumed hit's flash or the blink after it, the destroyed sequence at
// shield 0, and the pods.
void craft(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    if (rd8(c, W_ARRIVAL, F_ARRIVAL) != 0) {
        push16(c, rd8(c, W_PLAYER, F_RESPAWN));
        push16(c, 0);
        push_item(c, W_PLAYER, F_SPRITE_CRAFT, rd8(c, W_PLAYER, F_FRAME));
        push16(c, rd16(c, W_PLAYER, F_Y));
        push16(c, rd16(c, W_PLAYER, F_X));
        call(c, fl, k, K_SCALED, R_SCALED);
        rt_add_sp(c, fl, 12);
        return;
    }
    if ((int16_t)rd16(c, W_PLAYER, F_SHIELD) > 0) craft_normal(c, fl, k, R_CRAFT);
    if (rd8(c, W_PLAYER, F_HIT) != 0 && rd8(c, W_PLAYER, F_INVULNERABLE) == 0) {
        craft_silhouette(c, fl, k, W_FLASH_HIT, R_HIT_FLASH);
        wr16(c, W_PLAYER, F_SHIELD, dec16(fl, rd16(c, W_PLAYER, F_SHIELD)));
        wr8(c, W_PLAYER, F_HIT, 0);
        wr8(c, W_PLAYER, F_INVULNERABLE, 1);
        mem_wr16(c->DS, D_INVULN_UNTIL, (uint16_t)(rd16(c, W_TICK, D_TICK_COUNT) + 15));
    } else if (rd8(c, W_PLAYER, F_INVULNERABLE) != 0 && (int16_t)rd16(c, W_PLAYER, F_SHIELD) > 0) {
        c->AX = rd16(c, W_TICK, D_TICK_COUNT);
        c->DX = 0;
        div16(c, 2, DIV_BLINK);
        if (c->DX == 1 && mem_rd16(c->DS, D_INVULN_UNTIL) >= rd16(c, W_TICK, D_TICK_COUNT))
            craft_silhouette(c, fl, k, W_FLASH_BLINK, R_BLINK_FLASH);
        else
            craft_normal(c, fl, k, R_BLINK_NORMAL);
        wr8(c, W_PLAYER, F_HIT, 0);
        if (mem_rd16(c->DS, D_INVULN_UNTIL) < rd16(c, W_TICK, D_TICK_COUNT)) wr8(c, W_PLAYER, F_INVULNERABLE, 0);
    }
    if (rd16(c, W_PLAYER, F_SHIELD) == 0) call(c, fl, k, K_DESTROYED, R_DESTROYED);
    if (rd8(c, W_PLAYER, F_PODS) != 0) {
        for (int pod = 0; pod < 2; ++pod) {
            const uint16_t item = (uint16_t)(rd8(c, W_PLAYER, F_ANIM) % 3 + 3);
            rt_bp_wr16(c, L_POD_X, (uint16_t)(rd16(c, W_PLAYER, F_X) + 33));
            const uint16_t px = (uint16_t)(rt_bp16(c, L_POD_X) - 2 * mem_rd8(c->DS, D_SHOT_FIRED));
            const uint16_t y = (uint16_t)(rd16(c, W_PLAYER, F_Y) + (pod ? 22 : -4));
            draw(c, fl, k, K_CENTRED, px, y, W_PLAYER, F_SPRITE_CRAFT, item, pod ? R_POD_LOWER : R_POD_UPPER);
        }
    }
}

void draw_lists(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    if (event_index(c) <= EVENTS_RUN) {
        call(c, fl, k, K_OBJECT_WALK, R_OBJECT_WALK);
        call(c, fl, k, K_BULLETS_DRAW, R_BULLETS_DRAW);
    }
    call(c, fl, k, K_SHOTS_DRAW, R_SHOTS_DRAW);
    call(c, fl, k, K_ITEMS_DRAW, R_ITEMS_DRAW);
    call(c, fl, k, K_EXPLOSION_DRAW, R_EXPLOSION_DRAW);
}

// ---- the panel, the copy to the screen, the boss's end -----------------------------------

void panel(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    const uint16_t table_seg = rd16(c, W_ITEMS, F_SPRITE_ITEMS + 2), table_off = rd16(c, W_ITEMS, F_SPRITE_ITEMS);
    c->SI = shr16(fl, sub16(fl, 320, mem_rd16(table_seg, table_off), 0), 1);
    draw(c, fl, k, K_CORNER, c->SI, 0, W_ITEMS, F_SPRITE_ITEMS, 0, R_PANEL);
    for (uint16_t slot = 0; slot < 3; ++slot) {
        if (rd8(c, W_PLAYER, (uint16_t)(F_OWNED + slot)) == 0) continue;
        draw(c, fl, k, K_CORNER, (uint16_t)(c->SI + 5 + 18 * slot), 4, W_ITEMS, F_SPRITE_ITEMS, 12, kBoxRet[slot]);
        if (rd8(c, W_PLAYER, F_WEAPON) == slot && (rd8(c, W_PLAYER, F_ANIM) & 3) != 0) continue;
        draw(c, fl, k, K_CORNER, (uint16_t)(c->SI + 8 + 18 * slot), 6, W_ITEMS, F_SPRITE_ITEMS,
             (uint16_t)(2 + slot), kIconRet[slot]);
    }

    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, rd16(c, W_PLAYER, F_SHIELD));
        if (!cc_l(fl) || c->SI >= 4) break;
        draw(c, fl, k, K_CORNER, rt_bp16(c, L_GAUGE_X + 2 * c->SI), rt_bp16(c, L_GAUGE_Y + 2 * c->SI), W_SHIELD_BANK,
             F_SPRITE_SHIELD, (uint16_t)(c->SI + 1), R_PIECE);
        rt_poll_fl(c, fl, P_PIECES);
    }
    draw(c, fl, k, K_CORNER, 1, 170, W_SHIELD_BANK, F_SPRITE_SHIELD, 0, R_GAUGE);
    draw(c, fl, k, K_CORNER, 290, 180, W_ITEMS_LOW, F_SPRITE_ITEMS, 11, R_LIVES_ICON);
    const uint16_t lives = rd16(c, W_PLAYER, F_LIVES);
    if (lives <= 9) draw(c, fl, k, K_CORNER, 310, 182, W_DIGITS, F_SPRITE_DIGITS, lives, R_LIVES_DIGIT);

    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, (uint16_t)(rd16(c, W_PLAYER, F_SHOT_LEVEL) + 1));
        if (!cc_l(fl)) break;
        const uint16_t w = mem_rd16(rd16(c, W_ITEMS_LOW, F_SPRITE_ITEMS + 2),
                                    (uint16_t)(rd16(c, W_ITEMS_LOW, F_SPRITE_ITEMS) + ITEM_BYTES * 10));
        draw(c, fl, k, K_CORNER, (uint16_t)(240 + imul16_2(fl, c->SI, w)), 8, W_ITEMS_LOW, F_SPRITE_ITEMS, 10, R_PIP);
        rt_poll_fl(c, fl, P_PIPS);
    }

    // The score from the units digit leftwards, in signed 32-bit arithmetic.
    c->SI = 60;
    rt_bp_wr16(c, L_SCORE, rd16(c, W_SCORE, F_SCORE));
    rt_bp_wr16(c, L_SCORE + 2, rd16(c, W_SCORE, F_SCORE + 2));
    for (;;) {
        push16(c, 0);  // the digit's mirror flag
        push16(c, 0);  // 10 for the product
        push16(c, 10);
        push16(c, 0);
        push16(c, 10);
        push16(c, rt_bp16(c, L_SCORE + 2));
        push16(c, rt_bp16(c, L_SCORE));
        call_crt(c, fl, k, CRT_AFLREM, R_SCORE_REM);
        const bool named = c->DX == 0 && c->AX <= 9;
        push16(c, c->DX);
        push16(c, c->AX);
        call_crt(c, fl, k, CRT_AFLMUL, R_SCORE_MUL);
        if (named) {
            push16(c, rd16(c, W_DIGITS, F_SPRITE_DIGITS + 2));
            push16(c, (uint16_t)(rd16(c, W_DIGITS, F_SPRITE_DIGITS) + c->AX));
            push16(c, 4);
            push16(c, c->SI);
            call(c, fl, k, K_CORNER, R_SCORE_DIGIT);
            rt_add_sp(c, fl, 10);
        } else {
            rt_add_sp(c, fl, 2);
        }
        push16(c, 0);
        push16(c, 10);
        push16(c, rt_bp16(c, L_SCORE + 2));
        push16(c, rt_bp16(c, L_SCORE));
        call_crt(c, fl, k, CRT_AFLDIV, R_SCORE_DIV);
        rt_bp_wr16(c, L_SCORE, c->AX);
        rt_bp_wr16(c, L_SCORE + 2, c->DX);
        c->SI = sub16(fl, c->SI, 6, 0);
        if (rt_bp16(c, L_SCORE) != 0) {
            rt_poll_fl(c, fl, P_SCORE_LOW);
            continue;
        }
        if (rt_bp16(c, L_SCORE + 2) == 0) break;
        rt_poll_fl(c, fl, P_SCORE_HIGH);
    }
}

void show_and_end(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    push16(c, SCREEN_BYTES);
    push16(c, rd16(c, W_DRAWLIB, V_DRAW_BUFFER + 2));
    push16(c, rd16(c, W_DRAWLIB, V_DRAW_BUFFER));
    push16(c, SCREEN_SEG);
    push16(c, 0);
    call_crt(c, fl, k, CRT_FMEMCPY, R_SHOW);
    rt_add_sp(c, fl, 10);
    const uint8_t p = phase(c);
    if (p != PHASE_BOSS_GONE_TOO && p != PHASE_BOSS_GONE) return;
    wr16(c, W_PLAYER, F_X, 160);
    wr16(c, W_PLAYER, F_Y, 180);
    wr8(c, W_PHASE, F_PHASE, PHASE_CLEARED);
    wr8(c, W_PLAYER, F_FRAME, 1);
    push16(c, SCREEN_BYTES);
    push16(c, rd16(c, W_FLASH_END, F_FLASH));
    push16(c, SCREEN_SEG);
    push16(c, 0);
    call_crt(c, fl, k, CRT_FMEMSET, R_FLASH_SCREEN);
    rt_add_sp(c, fl, 8);
    call(c, fl, k, K_EXIT_A, R_EXIT_A_BOSS);
}

// ---- the frame's tail -------------------------------------------------------------------

// The current event's record, its address formed anew at each use.
uint16_t event_record(const CpuContext *c) {
    return (uint16_t)(rd16(c, W_EVENTS, F_EVENTS) + EVENT_BYTES * mem_rd16(c->DS, D_EVENT_INDEX));
}

void events(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    if (event_index(c) < EVENT_END) {
        c->AX = (uint16_t)(rd16(c, W_SCROLL, F_SCROLL) + 2);
        cwd(c);
        idiv16(c, 16, DIV_SCROLL);
        wr16(c, W_SCROLL, F_SCROLL, c->DX);
    }
    if (rd16(c, W_SCROLL, F_SCROLL) != 0) return;
    uint16_t index = inc16(fl, mem_rd16(c->DS, D_EVENT_INDEX));
    if ((int16_t)index >= EVENT_END) index = EVENT_END;
    mem_wr16(c->DS, D_EVENT_INDEX, index);
    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        const uint16_t rec_seg = rd16(c, W_EVENTS, F_EVENTS + 2);
        cmp16(fl, c->SI, mem_rd8(rec_seg, event_record(c)));
        if (!cc_l(fl)) break;
        push16(c, c->SI);
        for (int field = 2; field >= 0; --field) {
            const uint16_t at = (uint16_t)(event_record(c) + 1 + 4 * field);
            push16(c, mem_rd8(mem_rd16(rec_seg, (uint16_t)(at + 2)), (uint16_t)(mem_rd16(rec_seg, at) + c->SI)));
        }
        call(c, fl, k, K_SPAWN, R_SPAWN);
        rt_add_sp(c, fl, 8);
        rt_poll_fl(c, fl, P_SPAWN);
    }
}

void horizon_step(CpuContext *c) {
    const int16_t y = (int16_t)rd16(c, W_PLAYER, F_Y);
    uint8_t h = mem_rd8(c->DS, D_HORIZON);
    if (y < 56) {
        if (h < 150) h = (uint8_t)(h + 4);
    } else if (y <= 110) {
        if (h < 116)
            h = (uint8_t)(h + 4);
        else if (h >= 117)
            h = (uint8_t)(h - 4);
    } else if (h >= 54) {
        h = (uint8_t)(h - 4);
    }
    mem_wr8(c->DS, D_HORIZON, h);
}

void message(CpuContext *c, uint8_t *fl, const St3MainCopy *k, const uint8_t *bytes, const uint16_t *rets) {
    for (int i = 0; i < 3; ++i) midi_byte(c, fl, k, W_MIDI_OUT, bytes[i], rets[i]);
}

void tail(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    wr16(c, W_PLAYER, F_TICK_SNAPSHOT, rd16(c, W_TICK_TAIL, D_TICK_COUNT));
    events(c, fl, k);
    rt_bp_wr16(c, L_SFX_CLOCK, add16(fl, rt_bp16(c, L_SFX_CLOCK), 5, 0));
    const uint8_t p = phase(c);
    if (event_index(c) == EVENT_END && p != PHASE_BOSS && p != PHASE_CLEARED && fade_step(c) >= FADE_STEPS)
        call(c, fl, k, K_LOGIC_INIT, R_LOGIC_INIT);
    mem_wr16(c->DS, D_FRAME_COUNT, (uint16_t)(mem_rd16(c->DS, D_FRAME_COUNT) + 1));
    horizon_step(c);
    if (external_midi(c, W_REF_TAIL)) {
        c->AX = rt_bp16(c, L_SFX_CLOCK);
        c->DX = 0;
        div16(c, 10, DIV_SOUND_OFF);
        if (c->DX == 0) message(c, fl, k, kSoundOff, kSoundOffRet);
        if (mem_rd8(c->DS, D_SHOT_FIRED) != 0) message(c, fl, k, kNoteFire, kNoteFireRet);
        if (mem_rd8(c->DS, D_EXPLOSION_SOUND) != 0) message(c, fl, k, kNoteBlast, kNoteBlastRet);
        if (mem_rd8(c->DS, D_EXTRA_SOUND) != 0) message(c, fl, k, kNoteExtra, kNoteExtraRet);
    }
    mem_wr8(c->DS, D_EXTRA_SOUND, 0);
    mem_wr8(c->DS, D_EXPLOSION_SOUND, 0);
    mem_wr8(c->DS, D_SHOT_FIRED, 0);
    while (phase(c) == PHASE_PAUSED) rt_poll_fl_wait(c, fl, P_PAUSE);
}

// One fade step of the whole palette per frame while the music's fade level
// is below 120; exit B once the level, +4 a frame, has reached it.
void game_over_tail(CpuContext *c, uint8_t *fl, const St3MainCopy *k) {
    if (phase(c) == PHASE_GAME_OVER && rd8(c, W_FADE_LEVEL, F_FADE_LEVEL) < GAME_OVER_LEVEL) {
        push16(c, 255);
        push16(c, 0);
        push16(c, 1);
        call(c, fl, k, K_FADE, R_FADE_OVER);
        rt_add_sp(c, fl, 6);
        wr8(c, W_FADE_MODE, F_FADE_MODE, 1);
    }
    if (rd8(c, W_FADE_MODE, F_FADE_MODE) != 0)
        wr8(c, W_FADE_LEVEL, F_FADE_LEVEL, (uint8_t)(rd8(c, W_FADE_LEVEL, F_FADE_LEVEL) + 4));
    if (rd8(c, W_FADE_MODE, F_FADE_MODE) != 0 && rd8(c, W_FADE_LEVEL, F_FADE_LEVEL) >= GAME_OVER_LEVEL)
        call(c, fl, k, K_EXIT_B, R_EXIT_B);
}

void st3_main_body(CpuContext *c, const St3MainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    if (k->entry == ST3_MAIN) {
        rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
        start_up(c, fl, k);
    } else {
        const uint16_t at = (uint16_t)(c->BP + c->DI);
        mem_wr8(c->SS, at, or8(fl, mem_rd8(c->SS, at), c->CX & 0xFF));
    }
    mem_wr8(c->ES, F_MUSIC_REPEAT, 1);
    push16(c, rd16(c, W_SONG, F_STAGE_SONG + 2));
    push16(c, rd16(c, W_SONG, F_STAGE_SONG));
    call(c, fl, k, K_SONG_START, R_SONG);
    rt_add_sp(c, fl, 4);

    for (;;) {
        if (phase(c) == PHASE_GAME_OVER) {
            game_over_tail(c, fl, k);
        } else {
            updates(c, fl, k);
            backdrop(c, fl, k);
            craft(c, fl, k);
            draw_lists(c, fl, k);
            panel(c, fl, k);
            show_and_end(c, fl, k);
            tail(c, fl, k);
        }
        if (rd8(c, W_KEYS, F_LAST_SCAN) == SCAN_ESC) break;
        rt_poll_fl(c, fl, P_FRAME);
    }
    call(c, fl, k, K_EXIT_A, R_EXIT_A_END);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(St3MainCopy, st3_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage3/st3_main.inc"
#undef RECOMP_COPY
