// The sixth stage's opening program's main routine. It checks its route
// letter (argv[3] must begin with D), loads the stage through the
// sixth-stage loader, reads the game-state record, sets the craft up, sets
// the sound system up (an external MIDI device first gets the 199 set-up
// bytes), starts the looping stage song and prepares the starfield and the
// decorations. Then it runs one frame per pass, at most one per tick:
//
//   buffer clear, star colour cycle, decoration chance, the updates (stars,
//   decorations, craft control, enemy bullets, object logic, explosions),
//   buffer clear, decorations, status panel, stars, enemy bullets, shots
//   and bombs, items, the craft (scaled while it flies in, else the craft
//   display with its damage step), the stage logic with the boss, and the
//   frame end: explosions, the buffer to the screen, the tick wait, the
//   stage end, the game-over fade, the boss approach, the MIDI sound
//   effects, the pause and the fly-off test.
//
// The status panel, the craft display, the boss step and the frame end are
// blocks of this one routine and share its frame: the shield cell table, the
// frame-end counter, the score copy and the pod y scratch are locals on the
// guest stack. Every far variable is reached through the DGROUP word of its
// access, loaded afresh for each use.
//
// The shield cell loop stops after the four cells of the cell table, so a
// shield above 4 draws four cells. Bank items past a bank's count (lives of
// 9 or more, a selected weapon outside 0 to 2) are drawn as their index
// addresses them: the panel only reads there, and the sprite routine clips
// every write. Without a fourth argument there is no route letter and the
// program ends as for a wrong one.
#include "translated/framework/far_vars.h"
#include "translated/framework/program_main.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St6MainCopy {
    RecompAt at;
};

// The C library (segment and offsets).
enum : uint16_t {
    CRT = 0x0D34,
    C_EXIT = 0x01DD,
    C_FMEMCPY = 0x228A,
    C_FMEMSET = 0x22E8,
    C_RAND = 0x23B4,
    C_LDIV = 0x2EB8,
    C_LMUL = 0x2F52,
    C_LREM = 0x2F84,
    C_ULREM = 0x303C,
};

// The routines main calls (segment relative to the load segment, offset).
struct Callee {
    uint16_t seg, off;
};
constexpr Callee LOADER = {0x0000, 0x12B9}, REF_LOAD = {0x0000, 0x1D4C}, CRAFT_INIT = {0x02E4, 0x0006},
                 SOUND_SETUP = {0x1369, 0x1476}, SONG_START = {0x1369, 0x001E}, STARS_SETUP = {0x0000, 0x18FD},
                 DECO_FREE = {0x0000, 0x1A89}, COLOUR_CYCLE = {0x0AD6, 0x0002}, DECO_SPAWN = {0x0000, 0x1BE4},
                 STARS_MOVE = {0x0000, 0x19A3}, DECO_MOVE = {0x0000, 0x1ABB}, CRAFT_CONTROL = {0x02E4, 0x00ED},
                 BULLETS_MOVE = {0x0366, 0x204E}, OBJECTS = {0x0366, 0x0AC6}, EXPLOSIONS_MOVE = {0x0635, 0x0F77},
                 DECO_DRAW = {0x0000, 0x1B4C}, STARS_DRAW = {0x0000, 0x1A1F}, BULLETS_DRAW = {0x0366, 0x2C68},
                 SHOTS_DRAW = {0x0366, 0x2999}, ITEMS_DRAW = {0x0756, 0x0636}, SCALED = {0x07C9, 0x2C28},
                 CORNER = {0x0B7F, 0x01CB}, CENTRED = {0x0B7F, 0x002F}, CORNER_ONE = {0x0B7F, 0x09FD},
                 CENTRED_ONE = {0x0B7F, 0x085E}, DESTROYED = {0x02E4, 0x053C}, STAGE_LOGIC = {0x0635, 0x019B},
                 EXPLOSIONS_DRAW = {0x0635, 0x117A}, EXIT_A = {0x0000, 0x1602}, FADE_STEP = {0x0AD6, 0x06B8},
                 EXIT_B = {0x0000, 0x1669}, BOSS_START = {0x0635, 0x000E};

// DGROUP words, by the block that goes through them.
enum : uint16_t {
    // start-up and frame loop
    W_REF = 0x0AB6,
    W_MIDI_BYTES = 0x0AB8,
    W_MIDI_OUT = 0x0ABA,
    W_LOOP_FLAG = 0x0ABC,
    W_SONG = 0x0ABE,
    W_BUFFER = 0x0AC0,
    W_ENTRY = 0x0ACC,
    W_CRAFT = 0x0ACE,  // also the craft display's word for the whole craft record
    // status panel
    W_PANEL_BANK = 0x0AC2,
    W_PANEL_CRAFT = 0x0AC4,
    W_SHIELD_BANK = 0x0AC6,
    W_DIGIT_BANK = 0x0AC8,
    W_SCORE = 0x0ACA,  // also the boss reward
    // craft display
    W_FLAME_TICKS = 0x0AD0,
    W_FLAME_BANK = 0x0AD2,
    W_HIT_COLOUR = 0x0AD4,
    W_BLINK_TICKS = 0x0AD6,
    W_BLINK_COLOUR = 0x0AD8,
    // boss step and frame end
    W_PHASE = 0x0ADA,
    W_BOSS = 0x0ADC,
    W_BOSS_TICKS = 0x0ADE,
    W_END_COLOUR = 0x0AE0,
    W_BOSS_BANK = 0x0AE2,
    W_FRAME_FLAG = 0x0AE4,
    W_END_CRAFT = 0x0AE6,
    W_OVER_COUNTER = 0x0AE8,
    W_OVER_FLAG = 0x0AEA,
    W_FADE = 0x0AEC,
    W_END_TICKS = 0x0AEE,
    W_END_CRAFT_Y = 0x0AF0,  // craft y of the fly-off test and the tick copy
    W_APPROACH_STEP = 0x0AF2,
    W_END_REF = 0x0AF4,
    W_END_MIDI_OUT = 0x0AF6,
};

// DGROUP variables, read and written through DS.
enum : uint16_t {
    DS_FIRED = 0x0044,
    DS_EXPLOSION_SOUND = 0x0045,
    DS_THIRD_SOUND = 0x0046,
    DS_APPROACH = 0x0048,
    DS_INVULNERABLE_END = 0x004A,
};

// Far offsets (in the segment of the word that names them).
enum : uint16_t {
    F_ENTRY = 0x0005,
    F_DEVICE = 0x096A,
    F_VOICE = 0x096B,
    F_SCORE = 0x0980,
    F_PANEL_BANK = 0x0AA4,
    F_DIGIT_BANK = 0x070A,
    F_LOOP_FLAG = 0x0715,
    F_MIDI_OUT = 0x0C62,
    F_MIDI_BYTES = 0x0C79,
    F_OVER_COUNTER = 0x0C78,
    F_FADE = 0x0C49,
    F_PHASE = 0x1038,
    F_SHIELD_BANK = 0x133E,
    F_SONG = 0x13B0,
    F_BOSS_BANK = 0x1424,
    F_FLASH_COLOUR = 0x1432,
    F_FLAME_BANK = 0x1434,
    F_BOSS_HIT = 0x09F4,
    F_BOSS_X = 0x09F7,
    F_BOSS_Y = 0x09F9,
    // the craft record
    F_LIVES = 0x0D48,
    F_TICK_COPY = 0x0D4A,
    F_SHOT_LEVEL = 0x0D4C,
    F_SHIELD = 0x0D4E,
    F_CRAFT_X = 0x0D50,
    F_CRAFT_Y = 0x0D52,
    F_FLAME_X = 0x0D54,
    F_INVULNERABLE = 0x0D5A,
    F_CRAFT_FRAME = 0x0D5C,
    F_PODS = 0x0D5D,
    F_HIT = 0x0D5E,
    F_FRAME_COUNTER = 0x0D5F,
    F_ENTRY_COUNTER = 0x0D60,
    F_WEAPONS = 0x0D61,  // flags of weapons 0 to 2
    F_SELECTED = 0x0D64,
    F_CRAFT_BANK = 0x0D66,
    // offsets of the segments other than the far data
    O_BUFFER = 0x0000,
    O_OVER_FLAG = 0x0004,
    O_APPROACH_STEP = 0x0002,
    O_TICK_COUNTER = 0x0052,
    O_TICK_WORD = 0x0056,
    O_FRAME_FLAG = 0x0058,
};

// The routine's frame: 74 bytes of locals.
enum : int {
    LOCALS = 74,
    L_CELL_X = -0x34,  // four words, cell 0 first
    L_CELL_Y = -0x3C,
    L_END_COUNTER = -0x3E,
    L_SCORE = -0x44,  // low word; the high word at -0x42
    L_POD_Y = -0x4A,
};

constexpr uint16_t VIDEO = 0xA000;  // mode-13h screen, an absolute segment
constexpr uint16_t SCREEN_BYTES = 64000;
constexpr uint16_t MIDI_SETUP_BYTES = 199;
constexpr uint16_t SHIELD_CELLS = 4;  // the shield cell table's entries
constexpr int16_t APPROACH_END = 114;

// Return offsets of the calls, the addresses of the signed divisions and the
// poll addresses of the loops and waits, in code order.
enum : uint16_t {
    R_EXIT = 0x0046,
    R_LOADER = 0x004E,
    R_REF_LOAD = 0x0053,
    R_CRAFT_INIT = 0x0070,
    R_SOUND_SETUP = 0x0075,
    R_MIDI_SETUP = 0x00AE,
    P_MIDI_SETUP = 0x00B6,
    R_SONG_START = 0x00D6,
    R_STARS_SETUP = 0x00DB,
    R_DECO_FREE = 0x00E0,
    R_CLEAR1 = 0x0101,
    R_CYCLE = 0x0110,
    R_RAND = 0x0115,
    D_DECORATION = 0x011C,
    R_DECO_SPAWN = 0x0127,
    R_STARS_MOVE = 0x012C,
    R_DECO_MOVE = 0x0131,
    R_CRAFT_CONTROL = 0x0168,
    R_BULLETS_MOVE = 0x013B,
    R_OBJECTS = 0x0140,
    R_EXPLOSIONS_MOVE = 0x0145,
    R_CLEAR2 = 0x0166,
    R_DECO_DRAW = 0x016B,
    R_PANEL = 0x019A,
    R_WEAPON0 = 0x01C2,  // slot, then picture; the next weapon 0x58 further
    WEAPON_SITE_BYTES = 0x58,
    WEAPON_PICTURE_BYTES = 0x2E,
    R_SHIELD_CELL = 0x02F2,
    P_SHIELD_CELL = 0x0304,
    R_SHIELD_FRAME = 0x0322,
    R_LIVES_PICTURE = 0x0344,
    R_LIVES_DIGIT = 0x036E,
    R_PIP = 0x03A8,
    P_PIP = 0x03BA,
    R_SCORE_REM = 0x03E6,
    R_SCORE_MUL = 0x03F6,
    R_DIGIT = 0x041C,
    R_SCORE_DIV = 0x0434,
    P_SCORE = 0x0450,
    R_STARS_DRAW = 0x0537,
    R_BULLETS_DRAW = 0x053C,
    R_SHOTS_DRAW = 0x0541,
    R_ITEMS_DRAW = 0x0546,
    R_ENTRY_CRAFT = 0x0595,
    R_CRAFT = 0x04D8,
    R_FLAME_REM = 0x04F6,
    R_FLAME_ODD = 0x0526,
    R_FLAME_EVEN = 0x055C,
    R_HIT_FLASH = 0x059E,
    R_BLINK_FLASH = 0x0612,
    R_BLINK_PLAIN = 0x0640,
    R_DESTROYED = 0x0840,
    R_POD_LEFT = 0x06CC,
    R_POD_RIGHT = 0x0714,
    R_STAGE_LOGIC = 0x0768,
    R_REWARD_RAND = 0x076D,
    D_REWARD = 0x0774,
    R_BLINK_REM = 0x07A6,
    R_HIT_PART0 = 0x07E8,  // the silhouettes, in their drawing order
    R_PART0 = 0x09E8,      // the plain parts, in theirs
    PART_SITE_BYTES = 0x28,
    R_EXPLOSIONS_DRAW = 0x0BF2,
    R_SHOW = 0x0C12,
    P_FRAME_WAIT = 0x0C1E,
    R_FLASH_FILL = 0x0C76,
    R_EXIT_A_BOSS = 0x0C7B,
    R_FADE_STEP = 0x102B,
    R_EXIT_B = 0x0CF2,
    D_APPROACH = 0x0D2A,
    R_BOSS_START = 0x0D7C,
    D_SOUND_OFF = 0x0DA6,
    R_SOUND_OFF = 0x0DC2,  // three calls per message, 0x0A apart; the next message 0x30 further
    MIDI_BYTE_BYTES = 0x0A,
    MIDI_MESSAGE_BYTES = 0x30,
    P_PAUSE = 0x0E88,
    R_EXIT_A_FLY_OFF = 0x0EA5,
    P_LOOP = 0x0EAE,
};

constexpr RecompAt AT = {0x0000, 0x0000};

// ---- calls ----------------------------------------------------------------

void call(CpuContext *c, uint8_t *fl, Callee to, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(AT), recomp_off(AT, ret));
}

void crt(CpuContext *c, uint8_t *fl, uint16_t fn, uint16_t ret) { call(c, fl, {CRT, fn}, ret); }

// A far pointer variable: offset word, then segment word, one ES load.
struct FarPtr {
    uint16_t off, seg;
};
FarPtr far_ptr(CpuContext *c, uint16_t word, uint16_t at) {
    far_es(c, word);
    return {mem_rd16(c->ES, at), mem_rd16(c->ES, (uint16_t)(at + 2))};
}

// One of the drawing library's sprite entries: x, y, item n of the bank,
// mirror word, and for the one-colour entries the colour word pushed first.
void draw(CpuContext *c, uint8_t *fl, Callee entry, int16_t x, int16_t y, FarPtr bank, uint16_t item_bytes,
          uint16_t mirror, uint16_t ret) {
    push16(c, mirror);
    push16(c, bank.seg);
    push16(c, add16(fl, bank.off, item_bytes, 0));
    push16(c, (uint16_t)y);
    push16(c, (uint16_t)x);
    call(c, fl, entry, ret);
    rt_add_sp(c, fl, 10);
}

void draw_one_colour(CpuContext *c, uint8_t *fl, Callee entry, int16_t x, int16_t y, FarPtr bank,
                     uint16_t item_bytes, uint16_t mirror, uint16_t colour, uint16_t ret) {
    push16(c, colour);
    push16(c, mirror);
    push16(c, bank.seg);
    push16(c, add16(fl, bank.off, item_bytes, 0));
    push16(c, (uint16_t)y);
    push16(c, (uint16_t)x);
    call(c, fl, entry, ret);
    rt_add_sp(c, fl, 12);
}

// The tick counter of TickVars modulo 2 through _aFulrem, which removes its
// own arguments; nonzero on an odd count.
bool odd_ticks(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t ret) {
    far_es(c, word);
    const uint16_t lo = mem_rd16(c->ES, O_TICK_COUNTER), hi = mem_rd16(c->ES, O_TICK_COUNTER + 2);
    push16(c, 0);
    push16(c, 2);
    push16(c, hi);
    push16(c, lo);
    crt(c, fl, C_ULREM, ret);
    return (c->AX | c->DX) != 0;
}

// One 32-bit operation of the score digits (_aFlrem, _aFlmul or _aFldiv with
// 10): the routine removes its own arguments; DX:AX.
uint32_t long_by_10(CpuContext *c, uint8_t *fl, uint16_t fn, uint32_t v, uint16_t ret) {
    push16(c, 0);
    push16(c, 10);
    push16(c, (uint16_t)(v >> 16));
    push16(c, (uint16_t)v);
    crt(c, fl, fn, ret);
    return (uint32_t)c->DX << 16 | c->AX;
}

// v mod n as CWD / IDIV n leaves it in DX.
int16_t signed_rem(CpuContext *c, uint16_t v, uint16_t n, uint32_t image) {
    c->AX = v;
    cwd(c);
    c->BX = n;
    idiv16(c, c->BX, image);
    return (int16_t)c->DX;
}

// The drawing buffer to _fmemset with value 0 and the count as a 32-bit
// value; 10 bytes of arguments.
void clear_buffer(CpuContext *c, uint8_t *fl, uint16_t ret) {
    const FarPtr buffer = far_ptr(c, W_BUFFER, O_BUFFER);
    push16(c, 0);
    push16(c, SCREEN_BYTES);
    push16(c, 0);
    push16(c, buffer.seg);
    push16(c, buffer.off);
    crt(c, fl, C_FMEMSET, ret);
    rt_add_sp(c, fl, 10);
}

// One byte to the external MIDI device through the output pointer, read
// afresh for the call; the byte's word is already on the stack.
void midi_out(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t ret) {
    const FarPtr out = far_ptr(c, word, F_MIDI_OUT);
    rt_call_far_ptr_fl(c, fl, out.seg, out.off, recomp_cs(AT), recomp_off(AT, ret));
}

// A three-byte message: one word pushed, overwritten for the second and the
// third byte, removed after the third call.
void midi_message(CpuContext *c, uint8_t *fl, const uint8_t (&bytes)[3], uint16_t ret) {
    push16(c, bytes[0]);
    midi_out(c, fl, W_END_MIDI_OUT, ret);
    for (int i = 1; i < 3; ++i) {
        mem_wr16(c->SS, c->SP, bytes[i]);
        midi_out(c, fl, W_END_MIDI_OUT, (uint16_t)(ret + MIDI_BYTE_BYTES * i));
    }
    rt_add_sp(c, fl, 2);
}

bool external_midi(CpuContext *c, uint8_t *fl, uint16_t word) {
    cmp8(fl, far_rd8(c, word, F_DEVICE), 3);
    if (cc_e(fl)) return true;
    cmp8(fl, far_rd8(c, word, F_DEVICE), 4);
    return cc_e(fl);
}

// ---- start-up ---------------------------------------------------------------

void startup(CpuContext *c, uint8_t *fl) {
    static const int16_t kCellX[SHIELD_CELLS] = {0, 0, 15, 15}, kCellY[SHIELD_CELLS] = {170, 185, 185, 170};
    for (int i = 0; i < SHIELD_CELLS; ++i) {
        rt_bp_wr16(c, L_CELL_X + 2 * i, (uint16_t)kCellX[i]);
        rt_bp_wr16(c, L_CELL_Y + 2 * i, (uint16_t)kCellY[i]);
    }
    rt_bp_wr16(c, L_END_COUNTER, 0);

    // The route letter: the first byte of argv[3] (none without a fourth
    // argument, rather than a byte through the vector's null pointer).
    cmp8(fl, prog_route_char(c), 'D');
    if (cc_ne(fl)) {
        push16(c, 0);
        crt(c, fl, C_EXIT, R_EXIT);
        rt_add_sp(c, fl, 2);
    }

    call(c, fl, LOADER, R_LOADER);
    call(c, fl, REF_LOAD, R_REF_LOAD);
    call(c, fl, CRAFT_INIT, R_CRAFT_INIT);

    push16(c, far_rd8(c, W_REF, F_VOICE));
    push16(c, far_rd8(c, W_REF, F_DEVICE));
    call(c, fl, SOUND_SETUP, R_SOUND_SETUP);
    rt_add_sp(c, fl, 4);

    // An external MIDI device gets the set-up bytes in table order before
    // the song starts.
    if (external_midi(c, fl, W_REF)) {
        for (c->SI = 0;;) {
            push16(c, far_rd8(c, W_MIDI_BYTES, (uint16_t)(F_MIDI_BYTES + c->SI)));
            midi_out(c, fl, W_MIDI_OUT, R_MIDI_SETUP);
            rt_add_sp(c, fl, 2);
            c->SI = inc16(fl, c->SI);
            cmp16(fl, c->SI, MIDI_SETUP_BYTES);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(AT, P_MIDI_SETUP));
        }
    }

    far_wr8(c, W_LOOP_FLAG, F_LOOP_FLAG, 1);
    const FarPtr song = far_ptr(c, W_SONG, F_SONG);
    push16(c, song.seg);
    push16(c, song.off);
    call(c, fl, SONG_START, R_SONG_START);
    rt_add_sp(c, fl, 4);

    call(c, fl, STARS_SETUP, R_STARS_SETUP);
    call(c, fl, DECO_FREE, R_DECO_FREE);
}

// ---- status panel -----------------------------------------------------------

void status_panel(CpuContext *c, uint8_t *fl) {
    // The panel centred at the top; its x stays in DI for the weapon slots.
    FarPtr panel = far_ptr(c, W_PANEL_BANK, F_PANEL_BANK);
    c->DI = shr16(fl, sub16(fl, 320, mem_rd16(panel.seg, panel.off), 0), 1);
    draw(c, fl, CORNER, (int16_t)c->DI, 0, panel, 0, 0, R_PANEL);

    for (uint16_t w = 0; w < 3; ++w) {
        const uint16_t ret = (uint16_t)(R_WEAPON0 + WEAPON_SITE_BYTES * w);
        cmp8(fl, far_rd8(c, W_PANEL_CRAFT, (uint16_t)(F_WEAPONS + w)), 0);
        if (cc_e(fl)) continue;
        panel = far_ptr(c, W_PANEL_BANK, F_PANEL_BANK);
        draw(c, fl, CORNER, (int16_t)(c->DI + 5 + 18 * w), 4, panel, 12 * 10, 0, ret);
        // The selected weapon shows in one frame of four.
        cmp8(fl, far_rd8(c, W_PANEL_CRAFT, F_SELECTED), w);
        bool show = cc_ne(fl);
        if (!show) {
            test8(fl, far_rd8(c, W_PANEL_CRAFT, F_FRAME_COUNTER), 3);
            show = cc_e(fl);
        }
        if (show) {
            panel = far_ptr(c, W_PANEL_BANK, F_PANEL_BANK);
            draw(c, fl, CORNER, (int16_t)(c->DI + 8 + 18 * w), 6, panel, (uint16_t)((2 + w) * 10), 0,
                 (uint16_t)(ret + WEAPON_PICTURE_BYTES));
        }
    }

    // The shield cells, at most the four of the cell table, then the frame
    // over them.
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, far_rd16(c, W_PANEL_CRAFT, F_SHIELD));
        if (!cc_l(fl) || c->SI >= SHIELD_CELLS) break;
        const FarPtr shield = far_ptr(c, W_SHIELD_BANK, F_SHIELD_BANK);
        draw(c, fl, CORNER, (int16_t)rt_bp16(c, L_CELL_X + 2 * c->SI), (int16_t)rt_bp16(c, L_CELL_Y + 2 * c->SI),
             shield, imul16_2(fl, (uint16_t)(c->SI + 1), 10), 0, R_SHIELD_CELL);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(AT, P_SHIELD_CELL));
    }
    draw(c, fl, CORNER, 1, 170, far_ptr(c, W_SHIELD_BANK, F_SHIELD_BANK), 0, 0, R_SHIELD_FRAME);

    // Lives: the picture, then the digit bank's item lives + 1.
    draw(c, fl, CORNER, 290, 180, far_ptr(c, W_PANEL_BANK, F_PANEL_BANK), 11 * 10, 0, R_LIVES_PICTURE);
    const uint16_t digit = imul16_2(fl, (uint16_t)(far_rd16(c, W_PANEL_CRAFT, F_LIVES) + 1), 10);
    draw(c, fl, CORNER, 310, 182, far_ptr(c, W_DIGIT_BANK, F_DIGIT_BANK), digit, 0, R_LIVES_DIGIT);

    // One pip more than the shot level, each as far right of the last as the
    // pip picture is wide.
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, (uint16_t)(far_rd16(c, W_PANEL_CRAFT, F_SHOT_LEVEL) + 1));
        if (!cc_l(fl)) break;
        panel = far_ptr(c, W_PANEL_BANK, F_PANEL_BANK);
        const uint16_t width = mem_rd16(panel.seg, (uint16_t)(panel.off + 10 * 10));
        draw(c, fl, CORNER, (int16_t)(240 + imul16_2(fl, c->SI, width)), 8, panel, 10 * 10, 0, R_PIP);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(AT, P_PIP));
    }

    // The score, units first from x 60 leftwards, at least one digit.
    far_es(c, W_SCORE);
    rt_bp_wr16(c, L_SCORE, mem_rd16(c->ES, F_SCORE));
    rt_bp_wr16(c, L_SCORE + 2, mem_rd16(c->ES, F_SCORE + 2));
    c->DI = 60;
    for (;;) {
        const uint32_t d = long_by_10(c, fl, C_LREM, rt_bp32(c, L_SCORE), R_SCORE_REM);
        const uint16_t item = (uint16_t)long_by_10(c, fl, C_LMUL, d, R_SCORE_MUL);
        draw(c, fl, CORNER, (int16_t)c->DI, 4, far_ptr(c, W_DIGIT_BANK, F_DIGIT_BANK), item, 0, R_DIGIT);
        const uint32_t q = long_by_10(c, fl, C_LDIV, rt_bp32(c, L_SCORE), R_SCORE_DIV);
        rt_bp_wr32(c, L_SCORE, q);
        c->DI = sub16(fl, c->DI, 6, 0);
        if ((rt_bp16(c, L_SCORE) | rt_bp16(c, L_SCORE + 2)) == 0) break;
        rt_poll_fl(c, fl, recomp_image(AT, P_SCORE));
    }
}

// ---- craft display and damage -------------------------------------------------

uint16_t craft_item(CpuContext *c, uint8_t *fl) {
    return imul16_2(fl, far_rd8(c, W_CRAFT, F_CRAFT_FRAME), 10);
}

void craft_plain(CpuContext *c, uint8_t *fl, uint16_t ret) {
    const uint16_t item = craft_item(c, fl);
    draw(c, fl, CORNER, (int16_t)far_rd16(c, W_CRAFT, F_CRAFT_X), (int16_t)far_rd16(c, W_CRAFT, F_CRAFT_Y),
         far_ptr(c, W_CRAFT, F_CRAFT_BANK), item, 0, ret);
}

void craft_silhouette(CpuContext *c, uint8_t *fl, uint16_t colour_word, uint16_t ret) {
    const uint16_t colour = far_rd16(c, colour_word, F_FLASH_COLOUR);
    const uint16_t item = craft_item(c, fl);
    draw_one_colour(c, fl, CORNER_ONE, (int16_t)far_rd16(c, W_CRAFT, F_CRAFT_X),
                    (int16_t)far_rd16(c, W_CRAFT, F_CRAFT_Y), far_ptr(c, W_CRAFT, F_CRAFT_BANK), item, 0, colour,
                    ret);
}

uint16_t tick_word(CpuContext *c) { return far_rd16(c, W_BLINK_TICKS, O_TICK_WORD); }

void craft_display(CpuContext *c, uint8_t *fl) {
    // Craft and flame, the flame picture by the parity of the tick counter.
    cmp16(fl, far_rd16(c, W_CRAFT, F_SHIELD), 0);
    if (cc_g(fl)) {
        craft_plain(c, fl, R_CRAFT);
        if (odd_ticks(c, fl, W_FLAME_TICKS, R_FLAME_REM)) {
            draw(c, fl, CORNER, (int16_t)far_rd16(c, W_CRAFT, F_FLAME_X),
                 (int16_t)(far_rd16(c, W_CRAFT, F_CRAFT_Y) + 29), far_ptr(c, W_FLAME_BANK, F_FLAME_BANK), 0, 0,
                 R_FLAME_ODD);
        } else {
            draw(c, fl, CORNER, (int16_t)(far_rd16(c, W_CRAFT, F_FLAME_X) + 1),
                 (int16_t)(far_rd16(c, W_CRAFT, F_CRAFT_Y) + 30), far_ptr(c, W_FLAME_BANK, F_FLAME_BANK), 10, 0,
                 R_FLAME_EVEN);
        }
    }

    // A hit costs one shield point, shows one flash and starts ten ticks of
    // invulnerability; a hit while invulnerable is dropped.
    bool hit = false;
    cmp8(fl, far_rd8(c, W_CRAFT, F_HIT), 0);
    if (cc_ne(fl)) {
        cmp8(fl, far_rd8(c, W_CRAFT, F_INVULNERABLE), 0);
        hit = cc_e(fl);
    }
    if (hit) {
        craft_silhouette(c, fl, W_HIT_COLOUR, R_HIT_FLASH);
        far_wr16(c, W_CRAFT, F_SHIELD, dec16(fl, far_rd16(c, W_CRAFT, F_SHIELD)));
        far_wr8(c, W_CRAFT, F_HIT, 0);
        far_wr8(c, W_CRAFT, F_INVULNERABLE, 1);
        mem_wr16(c->DS, DS_INVULNERABLE_END, add16(fl, tick_word(c), 10, 0));
    } else {
        cmp8(fl, far_rd8(c, W_CRAFT, F_INVULNERABLE), 0);
        bool blink = cc_ne(fl);
        if (blink) {
            cmp16(fl, far_rd16(c, W_CRAFT, F_SHIELD), 0);
            blink = cc_g(fl);
        }
        if (blink) {
            // Silhouette on odd tick words up to the end time, else plain.
            test16(fl, tick_word(c), 1);
            bool flash = cc_ne(fl);
            if (flash) {
                cmp16(fl, mem_rd16(c->DS, DS_INVULNERABLE_END), tick_word(c));
                flash = cc_ae(fl);
            }
            if (flash) {
                craft_silhouette(c, fl, W_BLINK_COLOUR, R_BLINK_FLASH);
            } else {
                craft_plain(c, fl, R_BLINK_PLAIN);
            }
            far_wr8(c, W_CRAFT, F_HIT, 0);
            cmp16(fl, mem_rd16(c->DS, DS_INVULNERABLE_END), tick_word(c));
            if (cc_b(fl)) far_wr8(c, W_CRAFT, F_INVULNERABLE, 0);
        }
    }

    // The craft-destroyed sequence, through the far-call table (the shield
    // hook stands there).
    cmp16(fl, far_rd16(c, W_CRAFT, F_SHIELD), 0);
    if (cc_e(fl)) call(c, fl, DESTROYED, R_DESTROYED);

    // The side pods, 2 pixels lower in a frame with a volley; the picture
    // steps through items 3, 4, 5 with the frame counter.
    cmp8(fl, far_rd8(c, W_CRAFT, F_PODS), 0);
    if (cc_e(fl)) return;
    static const int16_t kPodX[2] = {3, 29};
    for (int pod = 0; pod < 2; ++pod) {
        rt_bp_wr16(c, L_POD_Y, (uint16_t)(far_rd16(c, W_CRAFT, F_CRAFT_Y) + 5));
        const uint16_t y = add16(fl, rt_bp16(c, L_POD_Y), (uint16_t)(2 * mem_rd8(c->DS, DS_FIRED)), 0);
        const uint16_t item = (uint16_t)(30 + 10 * (far_rd8(c, W_CRAFT, F_FRAME_COUNTER) % 3));
        draw(c, fl, CENTRED, (int16_t)(far_rd16(c, W_CRAFT, F_CRAFT_X) + kPodX[pod]), (int16_t)y,
             far_ptr(c, W_CRAFT, F_CRAFT_BANK), item, 0, pod ? R_POD_RIGHT : R_POD_LEFT);
    }
}

// ---- stage logic step and boss display ---------------------------------------

// The twelve boss parts: bank item, placement, x from a word plus a delta, y
// likewise, mirror word; in the order of a plain frame (part 1 first).
struct BossPart {
    uint16_t item;
    bool centred;
    uint16_t x_at;
    int16_t dx;
    uint16_t y_at;
    int16_t dy;
    uint16_t mirror;
};
constexpr BossPart kBossParts[12] = {
    {1, false, F_BOSS_X, -20, F_BOSS_Y, 9, 0}, {1, false, F_BOSS_X, 87, F_BOSS_Y, 9, 0},
    {1, false, 0x09FD, -15, 0x0A0D, 0, 0},     {1, false, 0x0A01, -15, 0x0A11, 0, 0},
    {1, false, 0x09FF, -15, 0x0A0F, 0, 0},     {2, false, 0x09FB, -15, 0x0A0B, 0, 0},
    {1, false, 0x0A05, 0, 0x0A0D, 0, 0},       {1, false, 0x0A09, 0, 0x0A11, 0, 0},
    {1, false, 0x0A07, 0, 0x0A0F, 0, 0},       {2, false, 0x0A03, 0, 0x0A13, 0, 0},
    {0, true, F_BOSS_X, 0, F_BOSS_Y, 0, 0},    {0, true, F_BOSS_X, 91, F_BOSS_Y, 0, 1},
};
// A hit frame draws the body halves third and fourth, under the side parts.
constexpr int kHitOrder[12] = {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9};

void boss_part(CpuContext *c, uint8_t *fl, const BossPart &p, bool silhouette, uint16_t ret) {
    const int16_t x = (int16_t)(far_rd16(c, W_BOSS, p.x_at) + p.dx);
    const int16_t y = (int16_t)(far_rd16(c, W_BOSS, p.y_at) + p.dy);
    const FarPtr bank = far_ptr(c, W_BOSS_BANK, F_BOSS_BANK);
    if (silhouette) {
        draw_one_colour(c, fl, p.centred ? CENTRED_ONE : CORNER_ONE, x, y, bank, (uint16_t)(p.item * 10), p.mirror,
                        far_rd16(c, W_END_COLOUR, F_FLASH_COLOUR), ret);
    } else {
        draw(c, fl, p.centred ? CENTRED : CORNER, x, y, bank, (uint16_t)(p.item * 10), p.mirror, ret);
    }
}

bool phase_is(CpuContext *c, uint8_t *fl, uint8_t phase) {
    cmp8(fl, far_rd8(c, W_PHASE, F_PHASE), phase);
    return cc_e(fl);
}

void boss_step(CpuContext *c, uint8_t *fl) {
    bool run = phase_is(c, fl, 2) || phase_is(c, fl, 12) || phase_is(c, fl, 3);
    if (!run && phase_is(c, fl, 4)) {
        cmp16(fl, mem_rd16(c->DS, DS_APPROACH), (uint16_t)APPROACH_END);
        run = cc_ge(fl);
    }
    if (!run) return;

    call(c, fl, STAGE_LOGIC, R_STAGE_LOGIC);

    cmp8(fl, far_rd8(c, W_BOSS, F_BOSS_HIT), 0);
    if (cc_e(fl)) {
        for (int i = 0; i < 12; ++i) boss_part(c, fl, kBossParts[i], false, (uint16_t)(R_PART0 + PART_SITE_BYTES * i));
        return;
    }

    // A hit frame: a reward of 200 to 600 points, and the silhouette on odd
    // ticks only.
    crt(c, fl, C_RAND, R_REWARD_RAND);
    c->AX = add16(fl, (uint16_t)signed_rem(c, c->AX, 401, recomp_image(AT, D_REWARD)), 200, 0);
    cwd(c);
    far_es(c, W_SCORE);
    const uint16_t lo = add16(fl, mem_rd16(c->ES, F_SCORE), c->AX, 0);
    mem_wr16(c->ES, F_SCORE, lo);
    mem_wr16(c->ES, F_SCORE + 2, add16(fl, mem_rd16(c->ES, F_SCORE + 2), c->DX, fl[FG_CF]));
    if (odd_ticks(c, fl, W_BOSS_TICKS, R_BLINK_REM)) {
        for (int i = 0; i < 12; ++i)
            boss_part(c, fl, kBossParts[kHitOrder[i]], true, (uint16_t)(R_HIT_PART0 + PART_SITE_BYTES * i));
    }
    far_wr8(c, W_BOSS, F_BOSS_HIT, 0);
}

// ---- frame end ----------------------------------------------------------------

// Returns false when the routine is to return to its caller (after the
// fly-off exit, which does not come back).
bool frame_end(CpuContext *c, uint8_t *fl) {
    call(c, fl, EXPLOSIONS_DRAW, R_EXPLOSIONS_DRAW);

    const FarPtr buffer = far_ptr(c, W_BUFFER, O_BUFFER);
    push16(c, SCREEN_BYTES);
    push16(c, buffer.seg);
    push16(c, buffer.off);
    push16(c, VIDEO);
    push16(c, 0);
    crt(c, fl, C_FMEMCPY, R_SHOW);
    rt_add_sp(c, fl, 10);

    // At most one frame per tick: the tick handler clears the flag.
    prog_wait_tick(c, fl, W_FRAME_FLAG, O_FRAME_FLAG, recomp_image(AT, P_FRAME_WAIT));

    // The boss destroyed: the craft parked, the screen one flat colour, exit A.
    if (phase_is(c, fl, 12) || phase_is(c, fl, 3)) {
        far_wr16(c, W_END_CRAFT, F_CRAFT_X, 160);
        far_wr16(c, W_END_CRAFT, F_CRAFT_Y, 180);
        far_wr8(c, W_PHASE, F_PHASE, 100);
        far_wr8(c, W_END_CRAFT, F_CRAFT_FRAME, 1);
        push16(c, SCREEN_BYTES);
        push16(c, far_rd16(c, W_END_COLOUR, F_FLASH_COLOUR));
        push16(c, VIDEO);
        push16(c, 0);
        crt(c, fl, C_FMEMSET, R_FLASH_FILL);
        rt_add_sp(c, fl, 8);
        call(c, fl, EXIT_A, R_EXIT_A_BOSS);
    }

    // The game over: one fade step per frame; exit B once the fade has ended
    // and the counter has run up.
    if (phase_is(c, fl, 4)) {
        push16(c, 255);
        push16(c, 0);
        push16(c, 1);
        call(c, fl, FADE_STEP, R_FADE_STEP);
        rt_add_sp(c, fl, 6);
        far_wr8(c, W_OVER_FLAG, O_OVER_FLAG, 1);
    }
    cmp8(fl, far_rd8(c, W_OVER_FLAG, O_OVER_FLAG), 0);
    if (cc_ne(fl)) far_wr8(c, W_OVER_COUNTER, F_OVER_COUNTER, add8(fl, far_rd8(c, W_OVER_COUNTER, F_OVER_COUNTER), 4));
    cmp8(fl, far_rd8(c, W_OVER_COUNTER, F_OVER_COUNTER), 122);
    if (cc_ae(fl)) far_wr8(c, W_OVER_COUNTER, F_OVER_COUNTER, 121);
    cmp8(fl, far_rd8(c, W_OVER_FLAG, O_OVER_FLAG), 0);
    if (cc_ne(fl)) {
        cmp8(fl, far_rd8(c, W_OVER_COUNTER, F_OVER_COUNTER), 120);
        if (cc_ae(fl)) {
            cmp8(fl, far_rd8(c, W_FADE, F_FADE), 63);
            if (cc_ae(fl)) call(c, fl, EXIT_B, R_EXIT_B);
        }
    }

    far_wr16(c, W_END_CRAFT_Y, F_TICK_COPY, far_rd16(c, W_END_TICKS, O_TICK_WORD));

    // The boss approach counter: +1 every eighth frame up to 114.
    cmp16(fl, mem_rd16(c->DS, DS_APPROACH), (uint16_t)APPROACH_END);
    if (cc_l(fl)) {
        const uint16_t step = add16(fl, far_rd16(c, W_APPROACH_STEP, O_APPROACH_STEP), 2, 0);
        far_wr16(c, W_APPROACH_STEP, O_APPROACH_STEP,
                 (uint16_t)signed_rem(c, step, 16, recomp_image(AT, D_APPROACH)));
    }
    cmp16(fl, far_rd16(c, W_APPROACH_STEP, O_APPROACH_STEP), 0);
    if (cc_e(fl)) {
        mem_wr16(c->DS, DS_APPROACH, inc16(fl, mem_rd16(c->DS, DS_APPROACH)));
        cmp16(fl, mem_rd16(c->DS, DS_APPROACH), (uint16_t)APPROACH_END);
        if (cc_ge(fl)) mem_wr16(c->DS, DS_APPROACH, (uint16_t)APPROACH_END);
    }

    rt_bp_wr16(c, L_END_COUNTER, add16(fl, rt_bp16(c, L_END_COUNTER), 5, 0));

    // The boss logic starts (again) whenever the counter stands at 114 out
    // of play.
    cmp16(fl, mem_rd16(c->DS, DS_APPROACH), (uint16_t)APPROACH_END);
    if (cc_e(fl) && !phase_is(c, fl, 2) && !phase_is(c, fl, 100) && !phase_is(c, fl, 4))
        call(c, fl, BOSS_START, R_BOSS_START);

    // The frame's sound effects as notes on channel 15 of an external device.
    if (external_midi(c, fl, W_END_REF)) {
        static const uint8_t kMessages[4][3] = {
            {0xBE, 0x78, 0x00}, {0x9E, 0x4A, 0x7F}, {0x9E, 0x3D, 0x7F}, {0x9E, 0x4B, 0x7F}};
        if (signed_rem(c, rt_bp16(c, L_END_COUNTER), 10, recomp_image(AT, D_SOUND_OFF)) == 0)
            midi_message(c, fl, kMessages[0], R_SOUND_OFF);
        static const uint16_t kRequests[3] = {DS_FIRED, DS_EXPLOSION_SOUND, DS_THIRD_SOUND};
        for (int i = 0; i < 3; ++i) {
            cmp8(fl, mem_rd8(c->DS, kRequests[i]), 0);
            if (cc_ne(fl))
                midi_message(c, fl, kMessages[1 + i], (uint16_t)(R_SOUND_OFF + MIDI_MESSAGE_BYTES * (1 + i)));
        }
    }
    mem_wr8(c->DS, DS_THIRD_SOUND, 0);
    mem_wr8(c->DS, DS_EXPLOSION_SOUND, 0);
    mem_wr8(c->DS, DS_FIRED, 0);

    // The player's pause: held until the keyboard handler changes the phase.
    while (phase_is(c, fl, 11)) rt_poll_fl_wait(c, fl, recomp_image(AT, P_PAUSE));

    // The craft off the top of the screen ends the stage.
    cmp16(fl, far_rd16(c, W_END_CRAFT_Y, F_CRAFT_Y), (uint16_t)-5);
    if (cc_le(fl)) {
        call(c, fl, EXIT_A, R_EXIT_A_FLY_OFF);
        return false;
    }
    return true;
}

// ---- the frame ----------------------------------------------------------------

void frame(CpuContext *c, uint8_t *fl) {
    clear_buffer(c, fl, R_CLEAR1);

    push16(c, 253);
    push16(c, 240);
    push16(c, 1);
    call(c, fl, COLOUR_CYCLE, R_CYCLE);
    rt_add_sp(c, fl, 6);

    // A new decoration in 5 of 101 frames.
    crt(c, fl, C_RAND, R_RAND);
    cmp16(fl, (uint16_t)signed_rem(c, c->AX, 101, recomp_image(AT, D_DECORATION)), 95);
    if (cc_g(fl)) call(c, fl, DECO_SPAWN, R_DECO_SPAWN);

    call(c, fl, STARS_MOVE, R_STARS_MOVE);
    call(c, fl, DECO_MOVE, R_DECO_MOVE);
    call(c, fl, CRAFT_CONTROL, R_CRAFT_CONTROL);
    call(c, fl, BULLETS_MOVE, R_BULLETS_MOVE);
    call(c, fl, OBJECTS, R_OBJECTS);
    call(c, fl, EXPLOSIONS_MOVE, R_EXPLOSIONS_MOVE);

    clear_buffer(c, fl, R_CLEAR2);
    call(c, fl, DECO_DRAW, R_DECO_DRAW);
    status_panel(c, fl);
    call(c, fl, STARS_DRAW, R_STARS_DRAW);
    call(c, fl, BULLETS_DRAW, R_BULLETS_DRAW);
    call(c, fl, SHOTS_DRAW, R_SHOTS_DRAW);
    call(c, fl, ITEMS_DRAW, R_ITEMS_DRAW);

    // The entering craft, scaled by the entry counter over 128.
    cmp8(fl, far_rd8(c, W_ENTRY, F_ENTRY), 0);
    if (cc_ne(fl)) {
        push16(c, far_rd8(c, W_CRAFT, F_ENTRY_COUNTER));
        push16(c, 0);
        const FarPtr bank = far_ptr(c, W_CRAFT, F_CRAFT_BANK);
        push16(c, bank.seg);
        push16(c, add16(fl, bank.off, 10, 0));
        push16(c, far_rd16(c, W_CRAFT, F_CRAFT_Y));
        push16(c, far_rd16(c, W_CRAFT, F_CRAFT_X));
        call(c, fl, SCALED, R_ENTRY_CRAFT);
        rt_add_sp(c, fl, 12);
    } else {
        craft_display(c, fl);
    }

    boss_step(c, fl);
}

void st6_main_body(CpuContext *c, const St6MainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    startup(c, fl);
    for (;;) {
        frame(c, fl);
        if (!frame_end(c, fl)) break;
        rt_poll_fl(c, fl, recomp_image(AT, P_LOOP));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(St6MainCopy, st6_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage6/st6_main.inc"
#undef RECOMP_COPY
