// The fifth stage's main: the route check, the loader, the game-state
// record, the craft and sound set-up, the MIDI set-up block for an external
// device, the stage song (repeating), then one pass per frame:
//
//   spawn an object at random, age the explosions, move the objects, steer
//   the craft; paint the backdrop, light and cycle the steering colours,
//   bob the mirrored object and burst explosions on it late in the stage;
//   the status panel; the explosions; the craft's flicker sprite; shield
//   loss and the destruction sequence; the objects and the craft in depth
//   order (a hit shows the frame at once with the craft as a silhouette);
//   show the frame; the final placement; the closing white flash from frame
//   1680; the game-over fade with exit B; count the frame; the MIDI sound
//   effects; the pause; the wait for the next tick.
//
// The loop ends once the flash is complete, through exit A. The main keeps
// its panel values, the bobbing counter and the two flags of the object
// pass in its own frame, and reaches the far data through its segment
// constant.
#include "translated/stage5/st5.h"

namespace {

using namespace st5;

// The per-copy data a thunk hands to main_body: only the place of the routine, from which every
// call and poll address is formed.
struct MainCopy {
    RecompAt at;
};

// The routines main calls.
constexpr Addr LOADER = {0x0000, 0x0F76}, REF_LOAD = {0x0000, 0x1B92}, CRAFT_SETUP = {0x02D7, 0x000C},
               SOUND_SETUP = {0x0F38, 0x1476}, PLAY = {0x0F38, 0x001E}, OBJECT_SPAWN = {0x0000, 0x17B2},
               EXPLOSION_UPDATE = {0x0341, 0x001D}, OBJECT_UPDATE = {0x0000, 0x148D}, CRAFT_CONTROL = {0x02D7, 0x00F9},
               BLANK = {0x0000, 0x13D0}, CYCLE = {0x06B5, 0x0006}, SINE = {0x0817, 0x000C},
               EXPLOSION_DRAW = {0x0341, 0x0220}, DESTRUCTION = {0x02D7, 0x0428}, FLASH = {0x0000, 0x1997},
               FADE = {0x06B5, 0x06BC}, MUSIC_FADE = {0x0F38, 0x18F2}, EXIT_B = {0x0000, 0x1361},
               EXIT_A = {0x0000, 0x12FA};

// Return offsets and poll points (the main's entry is 0000:0000).
enum : uint16_t {
    // Offsets from the start of main, each paired with one call or poll point in the code below.
    // When a call is added, moved or duplicated, its offset has to stay with it, since calla
    // passes it on as the return address of that particular call.
    R_EXIT = 0x0030, R_LOADER = 0x0035, R_REF = 0x003A, R_CRAFT_SETUP = 0x003F, R_SOUND = 0x005C,
    R_MIDI_BLOCK = 0x0084, MIDI_BLOCK_POLL = 0x0090, R_PLAY = 0x00AE,
    R_RAND_SPAWN = 0x00B8, R_SPAWN = 0x00CC, R_EXPLOSION_UPDATE = 0x00D1, R_OBJECT_UPDATE = 0x00D6,
    R_CRAFT_CONTROL = 0x00DB,
    // The scenery.
    R_BACKDROP = 0x016F, R_LEFT_BLANK = 0x01A0, R_LEFT_CYCLE = 0x01B4, R_RIGHT_BLANK_A = 0x01D2,
    R_RIGHT_BLANK_C = 0x01E2, R_RIGHT_CYCLE = 0x01F6, R_REST_BLANK = 0x0214, R_REST_CYCLE = 0x0228,
    R_SINE_X = 0x0269, R_SINE_Y = 0x029F, R_HALF = 0x02DF, R_MIRROR = 0x030E,
    R_W1_RAND_Y = 0x0330, R_W1_RAND_X = 0x035A, R_W1_SPAWN = 0x0384,
    R_W2_RAND_Y1 = 0x03A6, R_W2_RAND_X1 = 0x03DE, R_W2_SPAWN1 = 0x0438, R_W2_RAND_Y2 = 0x0444,
    R_W2_RAND_X2 = 0x046E, R_W2_SPAWN2 = 0x0498,
    R_W3_RAND_Y = 0x04AF, R_W3_RAND_X = 0x04E7, R_W3_SPAWN = 0x051E,
    // The status panel.
    R_BAR = 0x0552, R_BOX0 = 0x058E, R_ICON0 = 0x05E0, KIND_SITE_BYTES = 0x008E, R_UNIT = 0x074F,
    UNIT_POLL = 0x0758, R_GAUGE = 0x0774, R_LIVES_SYMBOL = 0x079D, R_LIVES_DIGIT = 0x07D3, R_MARK = 0x0826,
    MARK_POLL = 0x082F, R_DIGIT_REM = 0x0861, R_DIGIT_MUL = 0x0868, R_DIGIT = 0x0884, R_DIGIT_DIV = 0x089A,
    DIGIT_POLL = 0x08A0,
    // Explosions, flicker, damage, the object pass.
    R_EXPLOSION_DRAW = 0x08A4, R_TICK_REM = 0x08C6, R_TICK_MUL = 0x08D0, R_FLICKER = 0x0904,
    R_DESTRUCTION = 0x0938, R_OBJECT_BEHIND = 0x0A0A, R_CRAFT_AFTER = 0x0A5C, R_SILHOUETTE_AFTER = 0x0A9E,
    R_CRAFT_BEFORE = 0x0B2A, R_SILHOUETTE_BEFORE = 0x0B6C, R_OBJECT_FRONT = 0x0BD1, R_EARLY_COPY = 0x0C1E,
    OBJECT_POLL = 0x0C30, R_CRAFT_ALONE = 0x0C78, R_SILHOUETTE_ALONE = 0x0CBA,
    // The frame tail.
    R_COPY = 0x0D02, R_FLASH = 0x0D98, R_FADE = 0x0DB5, R_MUSIC_FADE = 0x0DC2, R_EXIT_B = 0x0DD7,
    R_SOUND_OFF = 0x0E0A, R_NOTE = 0x0E4A, MIDI_BYTE_BYTES = 0x0010, PAUSE_POLL = 0x0E80, PACING_POLL = 0x0E90,
    FRAME_POLL = 0x0EA0, R_EXIT_A = 0x0EB0,
};

// The main's frame.
enum : int {
    // BP-relative slots of the main's own frame, which must not overlap. SCORE is a double word at
    // -8 to -5, just under BAR_X at -4. UNIT_X and UNIT_Y are four words each, -0x14 to -0x0D and
    // -0x1C to -0x15, so LOCALS has to be at least 0x1C to cover the lowest slot.
    BOB = -0x02, BAR_X = -0x04, SCORE = -0x08, DIGIT_X = -0x0A, NO_OBJECT = -0x0B, NOT_SHOWN = -0x0C,
    UNIT_X = -0x14, UNIT_Y = -0x1C, LOCALS = 0x1C,
};

// Gauge unit corners in fill order: top left, bottom left, bottom right, top right. A shield of 2
// therefore lights the left column.
constexpr uint16_t kUnitX[4] = {0, 0, 15, 15}, kUnitY[4] = {170, 185, 185, 170};
constexpr uint8_t PHASE_GAME_OVER = 4, PHASE_PAUSE = 11, PHASE_PLACED = 100;
constexpr uint16_t SCREEN_BYTES = 64000, VIDEO_SEG = 0xA000, MIDI_BLOCK_BYTES = 199, LEVEL_DONE = 63;

// Bundles the register context, the flag bytes and the routine's place, so that the helpers share
// one set of flags: a cmp16 on fl decides the cc_ test that follows it.
struct Main {
    CpuContext *c;
    uint8_t *fl;
    RecompAt at;
};

// Names starting with F_ are offsets in the far segment and go through these four helpers. Names
// starting with D_ lie in the segment held in DS and are read with c->DS; mixing the two reads
// unrelated memory.
uint16_t frd(uint16_t off) { return mem_rd16(far_seg(), off); }
uint8_t frd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void fwr(uint16_t off, uint16_t v) { mem_wr16(far_seg(), off, v); }
void fwr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }

// The arguments are listed in the order of the routine's parameters, and a far pointer takes two
// entries, offset first and then segment.
void calla(const Main &m, Addr to, std::initializer_list<uint16_t> args, uint16_t ret) { call(m.c, m.fl, m.at, to, args, ret); }

// Item `item` of the BankItem table whose far pointer is at far `table`:
// the record's offset and segment.
void item_of(uint16_t table, uint16_t item, uint16_t *off, uint16_t *seg) {
    // Records are 10 bytes long, so item 12 lies 120 bytes past the table start. The addition
    // wraps within 16 bits and leaves the segment alone, and the index is not checked, so callers
    // must keep it inside the table.
    far_ptr(far_seg(), table, off, seg);
    *off = (uint16_t)(*off + 10 * item);
}

// Draws one item at a corner position. The blitter receives the far address of the item's record
// rather than an index, followed by the mirror flag. Negative coordinates pass through as their
// 16-bit pattern.
void corner(const Main &m, Addr blit, int16_t x, int16_t y, uint16_t table, uint16_t item, uint16_t mirror,
            uint16_t ret) {
    uint16_t off, seg;
    item_of(table, item, &off, &seg);
    calla(m, blit, {(uint16_t)x, (uint16_t)y, off, seg, mirror}, ret);
}

// Depends on the first byte at F_REF, so startup asks this only after REF_LOAD has been called.
// The same answer gates the set-up block at the start and the sound effects of each frame.
bool external_midi() {
    const uint8_t device = frd8(F_REF);
    return device == 3 || device == 4;
}

// Sends one byte through the far routine pointer at F_MIDI_OUT, fetched again for each byte. The
// byte travels as a full word on the emulated stack.
void midi_byte(const Main &m, uint8_t byte, uint16_t ret) {
    CpuContext *c = m.c;
    c->AX = byte;
    push16(c, c->AX);
    uint16_t off, seg;
    far_ptr(far_seg(), F_MIDI_OUT, &off, &seg);
    rt_call_far_ptr_fl(c, m.fl, seg, off, recomp_cs(m.at), recomp_off(m.at, ret));
    // The caller removes the argument word. Without this the stack would sink by two bytes for
    // every byte sent.
    rt_add_sp(c, m.fl, 2);
}

// Start-up; false when the route letter is not the stage's own.
bool startup(const Main &m) {
    CpuContext *c = m.c;
    for (int i = 0; i < 4; ++i) {
        // The positions are copied into the frame once, here, and panel reads them from there in
        // each frame. Nothing else may write to these slots while the loop runs.
        rt_bp_wr16(c, UNIT_X + 2 * i, kUnitX[i]);
        rt_bp_wr16(c, UNIT_Y + 2 * i, kUnitY[i]);
    }
    // argv[3][0]
    const uint16_t argv_off = rt_bp16(c, 8), argv_seg = rt_bp16(c, 10);
    // argv is a far pointer to four-byte far pointers, so entry 3 starts at byte 12: its offset at
    // +12 and its segment at +14.
    const uint16_t a3_off = mem_rd16(argv_seg, (uint16_t)(argv_off + 12));
    const uint16_t a3_seg = mem_rd16(argv_seg, (uint16_t)(argv_off + 14));
    if (mem_rd8(a3_seg, a3_off) != 'C') {
        // If the exit call does return, the false result keeps main_body from running the frame
        // loop and exit A.
        calla(m, {CRT, CRT_EXIT}, {0}, R_EXIT);
        return false;
    }
    calla(m, LOADER, {}, R_LOADER);
    calla(m, REF_LOAD, {}, R_REF);
    calla(m, CRAFT_SETUP, {}, R_CRAFT_SETUP);
    // Both bytes at F_REF select the sound set-up, which is why it has to follow REF_LOAD. PLAY
    // comes later still, once the sound set-up and the MIDI block are done.
    calla(m, SOUND_SETUP, {frd8(F_REF), frd8((uint16_t)(F_REF + 1))}, R_SOUND);
    if (external_midi()) {
        // The test sits at the end, so SI runs from 0 to 198 and 199 bytes go out. The index stays
        // in SI across the far call, so the output routine must give SI back unchanged.
        for (c->SI = 0;;) {
            midi_byte(m, frd8((uint16_t)(F_MIDI_BLOCK + c->SI)), R_MIDI_BLOCK);
            c->SI = inc16(m.fl, c->SI);
            cmp16(m.fl, c->SI, MIDI_BLOCK_BYTES);
            if (!cc_l(m.fl)) break;
            rt_poll_fl(c, m.fl, recomp_image(m.at, MIDI_BLOCK_POLL));
        }
    }
    fwr8(F_SONG_REPEAT, 1);
    calla(m, PLAY, {frd(F_STAGE_SONG), frd((uint16_t)(F_STAGE_SONG + 2))}, R_PLAY);
    return true;
}

// A random coordinate lo + rand() % (hi - lo + 1).
int16_t random_in(const Main &m, int16_t lo, int16_t hi, uint16_t ret) {
    // Both ends are included: lo 10 and hi 20 give a modulus of 11 and results from 10 to 20. The
    // caller must keep hi at or above lo, because hi = lo - 1 would make the modulus zero.
    return (int16_t)(lo + rand_mod(m.c, m.fl, m.at, (uint16_t)(hi - lo + 1), ret));
}

void burst(const Main &m, int16_t x_lo, int16_t x_hi, int16_t y_lo, int16_t y_hi, uint16_t ret_y, uint16_t ret_x,
           uint16_t ret_spawn) {
    // Y is drawn before x. Swapping the two would hand each coordinate the other's random number
    // and change every later position for the same seed.
    const int16_t y = random_in(m, y_lo, y_hi, ret_y);
    const int16_t x = random_in(m, x_lo, x_hi, ret_x);
    calla(m, EXPLOSION_SPAWN, {(uint16_t)x, (uint16_t)y, 8}, ret_spawn);
}

// The integer sine of `angle` through the program's routine.
int16_t sine(const Main &m, uint16_t angle, uint16_t ret) {
    calla(m, SINE, {angle}, ret);
    return (int16_t)m.c->AX;
}

// Signed 16-bit quotient, truncated toward zero, as IDIV gives it.
int16_t quotient(const Main &m, int16_t v, uint16_t d, uint16_t site) {
    // The dividend goes through AX and is sign-extended into DX first, so a negative sine keeps
    // its sign: -2499 by 1250 gives -1, not -2. The site is the address attached to the division
    // itself.
    m.c->AX = (uint16_t)v;
    cwd(m.c);
    idiv16(m.c, d, recomp_image(m.at, site));
    return (int16_t)m.c->AX;
}

void scenery(const Main &m) {
    CpuContext *c = m.c;
    // The backdrop goes first because everything painted before it in the buffer would be covered.
    corner(m, OPAQUE_BLIT, 0, 0, F_SPRITE_BACKDROP, 0, 0, R_BACKDROP);

    // Colours 192 to 221 form three groups of ten. Each branch hands one group to CYCLE and the
    // other twenty entries to BLANK, so only one group is lit at a time: 212 to 221 for left, 202
    // to 211 for right, 192 to 201 otherwise. The branch also sets the base x from which the sway
    // below starts. During game over the branches are skipped and x carries on from its last
    // value.
    if (frd8(F_GAME_PHASE) != PHASE_GAME_OVER) {
        const uint8_t scan = frd8(F_LAST_SCAN);
        if (scan == 0x4B) {
            calla(m, BLANK, {192, 211}, R_LEFT_BLANK);
            calla(m, CYCLE, {0, 212, 221}, R_LEFT_CYCLE);
            fwr(F_MIRRORED_X, 151);
        } else if (scan == 0x4D) {
            calla(m, BLANK, {192, 201}, R_RIGHT_BLANK_A);
            calla(m, BLANK, {212, 221}, R_RIGHT_BLANK_C);
            calla(m, CYCLE, {0, 202, 211}, R_RIGHT_CYCLE);
            fwr(F_MIRRORED_X, 99);
        } else {
            calla(m, BLANK, {202, 221}, R_REST_BLANK);
            calla(m, CYCLE, {0, 192, 201}, R_REST_CYCLE);
            fwr(F_MIRRORED_X, 118);
        }
    }

    const uint16_t t = (uint16_t)(rt_bp16(c, BOB) + 1);
    rt_bp_wr16(c, BOB, t);
    // Eight degrees per frame makes a full swing every 45 frames, since 8 * 45 = 360. Y uses the
    // angle 90 degrees ahead, so the two movements are a quarter turn apart and the object circles
    // instead of sliding along a line.
    const uint16_t a = (uint16_t)((uint16_t)(8 * t) % 360);
    const int16_t sx = sine(m, a, R_SINE_X);
    // The sway is subtracted from the base x just stored: with a base of 118, a quotient of 2
    // gives 116. The read has to follow the steering branch, or the new base would be lost.
    fwr(F_MIRRORED_X, (uint16_t)((int16_t)frd(F_MIRRORED_X) - quotient(m, sx, 1250, R_SINE_X + 6)));
    const uint16_t b = (uint16_t)((uint16_t)(8 * t + 90) % 360);
    const int16_t sy = sine(m, b, R_SINE_Y);
    // Y is always computed from the constant 80, so its swing never adds up over the frames.
    fwr(F_MIRRORED_Y, (uint16_t)(80 - quotient(m, sy, 1000, R_SINE_Y + 6)));

    const int16_t X = (int16_t)frd(F_MIRRORED_X), Y = (int16_t)frd(F_MIRRORED_Y);
    corner(m, CORNER_BLIT, X, Y, F_SPRITE_MIRRORED, 0, 0, R_HALF);
    // The right half is the same picture with the mirror flag set, 75 pixels further on. Both
    // halves use the X and Y read once above, so they cannot drift apart.
    corner(m, CORNER_BLIT, (int16_t)(X + 75), Y, F_SPRITE_MIRRORED, 0, 1, R_MIRROR);

    const int16_t v = (int16_t)mem_rd16(c->DS, D_FRAME_COUNT);
    uint16_t off, seg;
    item_of(F_SPRITE_MIRRORED, 0, &off, &seg);
    // A record begins with the picture's width and height, which bound the areas for the bursts
    // below.
    const int16_t w = (int16_t)mem_rd16(seg, off), h = (int16_t)mem_rd16(seg, (uint16_t)(off + 2));
    // Frames 601 to 999 burst near the top left corner; 1001 to 1199 burst twice, once in the
    // right-hand strip of the half picture and once at that corner; from 1201 on they cover the
    // whole half. All limits are exclusive, so frames 1000 and 1200 spawn nothing. The ranges
    // follow the X and Y of this frame, so the bursts move with the bobbing object.
    if (v > 600 && v < 1000) {
        burst(m, X, (int16_t)(X + 10), Y, (int16_t)(Y + 10), R_W1_RAND_Y, R_W1_RAND_X, R_W1_SPAWN);
    } else if (v > 1000 && v < 1200) {
        burst(m, (int16_t)(X + w - 60), (int16_t)(X + w), Y, (int16_t)(Y + h), R_W2_RAND_Y1, R_W2_RAND_X1, R_W2_SPAWN1);
        burst(m, X, (int16_t)(X + 10), Y, (int16_t)(Y + 10), R_W2_RAND_Y2, R_W2_RAND_X2, R_W2_SPAWN2);
    } else if (v > 1200) {
        burst(m, X, (int16_t)(X + w), Y, (int16_t)(Y + h), R_W3_RAND_Y, R_W3_RAND_X, R_W3_SPAWN);
    }
}

void panel(const Main &m) {
    CpuContext *c = m.c;
    uint16_t off, seg;
    item_of(F_SPRITE_ITEMS, 0, &off, &seg);
    // Centres the bar on the 320-pixel line: a width of 200 gives x = 60. The shift is unsigned,
    // so the width must not exceed 320. The result is kept in the frame because the weapon boxes
    // below hang from it.
    const uint16_t bar_x = (uint16_t)((uint16_t)(320 - mem_rd16(seg, off)) >> 1);
    rt_bp_wr16(c, BAR_X, bar_x);
    corner(m, CORNER_BLIT, (int16_t)bar_x, 0, F_SPRITE_ITEMS, 0, 0, R_BAR);

    // Boxes stand 18 pixels apart, and a kind not owned leaves its place empty instead of closing
    // the gap. For kind 2 the box lands at bar x + 41 and its icon, item 4, at bar x + 44.
    for (uint16_t kind = 0; kind < 3; ++kind) {
        if (frd8((uint16_t)(F_OWNED + kind)) == 0) continue;
        // The same calls occur once for each kind, 0x8E bytes apart, so the return offsets advance
        // by that amount per kind.
        const uint16_t site = (uint16_t)(KIND_SITE_BYTES * kind);
        const int16_t bx = (int16_t)rt_bp16(c, BAR_X);
        corner(m, CORNER_BLIT, (int16_t)(bx + 5 + 18 * kind), 4, F_SPRITE_ITEMS, 12, 0, (uint16_t)(R_BOX0 + site));
        // The icon of the selected weapon is drawn only when the low two bits of the craft counter
        // are zero, one count in four, which makes it blink. The other icons are drawn in every
        // frame.
        if (frd8(F_WEAPON) != kind || (frd8(F_CRAFT_COUNTER) & 3) == 0)
            corner(m, CORNER_BLIT, (int16_t)(bx + 8 + 18 * kind), 6, F_SPRITE_ITEMS, (uint16_t)(2 + kind), 0,
                   (uint16_t)(R_ICON0 + site));
    }

    // At most the gauge's four units.
    for (c->SI = 0;;) {
        // Units are drawn while the index is below the signed shield value and below 4. A shield
        // of 6 still shows four units, and zero or less shows none. The cap also keeps the index
        // inside the four-entry position arrays.
        cmp16(m.fl, c->SI, frd(F_SHIELD));
        if (!cc_l(m.fl) || c->SI >= 4) break;
        corner(m, CORNER_BLIT, (int16_t)rt_bp16(c, UNIT_X + 2 * c->SI), (int16_t)rt_bp16(c, UNIT_Y + 2 * c->SI),
               F_SPRITE_GAUGE, (uint16_t)(c->SI + 1), 0, R_UNIT);
        c->SI = inc16(m.fl, c->SI);
        rt_poll_fl(c, m.fl, recomp_image(m.at, UNIT_POLL));
    }
    // The gauge's own picture comes after its units and so lies over them.
    corner(m, CORNER_BLIT, 1, 170, F_SPRITE_GAUGE, 0, 0, R_GAUGE);
    corner(m, CORNER_BLIT, 290, 180, F_SPRITE_ITEMS, 11, 0, R_LIVES_SYMBOL);
    // The digit pictures are items 0 to 9: a count outside them draws nothing.
    const int16_t lives_item = (int16_t)(frd(F_LIVES) + 1);
    if (lives_item >= 0 && lives_item <= 9)
        corner(m, CORNER_BLIT, 310, 182, F_SPRITE_DIGITS, (uint16_t)lives_item, 0, R_LIVES_DIGIT);

    for (c->SI = 0;;) {
        // One mark more than the level: level 0 shows a single mark at x = 240, and each further
        // one is placed a picture width to the right.
        cmp16(m.fl, c->SI, (uint16_t)(frd(F_SHOT_LEVEL) + 1));
        if (!cc_l(m.fl)) break;
        item_of(F_SPRITE_ITEMS, 10, &off, &seg);
        const uint16_t w = mem_rd16(seg, off);
        corner(m, CORNER_BLIT, (int16_t)(240 + c->SI * w), 8, F_SPRITE_ITEMS, 10, 0, R_MARK);
        c->SI = inc16(m.fl, c->SI);
        rt_poll_fl(c, m.fl, recomp_image(m.at, MARK_POLL));
    }

    // The digits are peeled off a copy in the frame, because the divisions below use it up; the
    // real score stays untouched.
    rt_bp_wr32(c, SCORE, mem_rd32(far_seg(), F_SCORE));
    rt_bp_wr16(c, DIGIT_X, 60);
    for (;;) {
        // Digits come out lowest first, so they are placed from right to left, 6 pixels apart. A
        // score of 305 puts 5 at x = 60, 0 at 54 and 3 at 48. The exit test follows the drawing,
        // so a score of zero still shows one digit.
        const int16_t d = (int16_t)crt_long(c, m.fl, m.at, CRT_LREM, rt_bp32(c, SCORE), 10, R_DIGIT_REM);
        const uint32_t rec = crt_long(c, m.fl, m.at, CRT_LMUL, (uint32_t)(int32_t)d, 10, R_DIGIT_MUL);
        // A negative score gives digits outside 0 to 9: those draw nothing.
        if (d >= 0 && d <= 9) {
            far_ptr(far_seg(), F_SPRITE_DIGITS, &off, &seg);
            calla(m, CORNER_BLIT, {rt_bp16(c, DIGIT_X), 4, (uint16_t)(off + (uint16_t)rec), seg, 0}, R_DIGIT);
        }
        rt_bp_wr32(c, SCORE, crt_long(c, m.fl, m.at, CRT_LDIV, rt_bp32(c, SCORE), 10, R_DIGIT_DIV));
        rt_bp_wr16(c, DIGIT_X, (uint16_t)(rt_bp16(c, DIGIT_X) - 6));
        if (rt_bp32(c, SCORE) == 0) break;
        rt_poll_fl(c, m.fl, recomp_image(m.at, DIGIT_POLL));
    }
}

// The craft among the objects: nothing while the shield is used up; a set
// hit byte draws it as a colour-15 silhouette. True when it drew that.
bool craft_draw(const Main &m, uint16_t ret_corner, uint16_t ret_silhouette) {
    // The result matters to the caller: true means that the hit has been made visible and may be
    // cleared. With the shield at zero or below it is false even if the hit byte is set.
    cmp16(m.fl, frd(F_SHIELD), 0);
    if (cc_le(m.fl)) return false;
    uint16_t off, seg;
    item_of(F_SPRITE_CRAFT, frd8(F_CRAFT_FRAME), &off, &seg);
    const uint16_t x = frd(F_CRAFT_X), y = frd(F_CRAFT_Y);
    if (frd8(F_HIT) == 0) {
        calla(m, CORNER_BLIT, {x, y, off, seg, 0}, ret_corner);
        return false;
    }
    calla(m, SILHOUETTE_BLIT, {x, y, off, seg, 0, 15}, ret_silhouette);
    return true;
}

void object_draw(const Main &m, uint16_t i, uint16_t ret) {
    // The record is trusted to be in use; the caller checks its state word first.
    const uint16_t r = (uint16_t)(F_OBJECTS + OBJECT_BYTES * i);
    uint16_t off, seg;
    item_of(F_SPRITE_OBJECTS, frd8((uint16_t)(r + O_FRAME)), &off, &seg);
    calla(m, SCALED_BLIT, {frd((uint16_t)(r + O_X)), frd((uint16_t)(r + O_Y)), off, seg, 0, frd((uint16_t)(r + O_SCALE))},
          ret);
}

// Copies the whole drawing buffer, 64000 bytes for 320 x 200 pixels, to video memory. The buffer's
// far pointer is read anew from the drawing library's segment for each copy.
void show_frame(const Main &m, uint16_t ret) {
    const uint16_t lib = rt_seg(DRAWLIB_REL);
    calla(m, {CRT, CRT_FMEMCPY},
          {0, VIDEO_SEG, mem_rd16(lib, DRAW_BUFFER), mem_rd16(lib, (uint16_t)(DRAW_BUFFER + 2)), SCREEN_BYTES}, ret);
}

void damage_and_layers(const Main &m) {
    CpuContext *c = m.c;
    cmp16(m.fl, frd(F_SHIELD), 0);
    if (cc_g(m.fl)) {
        // The low bit of the tick count picks picture 0 or 1, so the flicker follows the clock and
        // not the frame count. The 10 is the record size, and the sprite is centred at an offset
        // of 36, 25 from the craft's corner.
        const uint32_t r = crt_long(c, m.fl, m.at, CRT_ULREM, mem_rd32(c->DS, D_TICKS), 2, R_TICK_REM);
        const uint32_t rec = crt_long(c, m.fl, m.at, CRT_LMUL, r, 10, R_TICK_MUL);
        uint16_t off, seg;
        far_ptr(far_seg(), F_SPRITE_FLICKER, &off, &seg);
        calla(m, CENTRED_BLIT,
              {(uint16_t)(frd(F_CRAFT_X) + 36), (uint16_t)(frd(F_CRAFT_Y) + 25), (uint16_t)(off + (uint16_t)rec), seg, 0},
              R_FLICKER);
    }
    // The hit byte is a flag and not a count, so a frame costs one shield point however many
    // objects struck. This must come before the layers below, which clear the byte.
    if (frd8(F_HIT) != 0) fwr(F_SHIELD, sub16(m.fl, frd(F_SHIELD), 1, 0));
    cmp16(m.fl, frd(F_SHIELD), 0);
    // The test follows the loss above, so the hit that uses up the last point starts the
    // destruction in the same frame.
    if (cc_le(m.fl)) calla(m, DESTRUCTION, {}, R_DESTRUCTION);

    // NO_OBJECT stays 1 if all records are free, and the craft then has to be drawn on its own.
    // NOT_SHOWN stays 1 until the frame has been copied early, and tells frame_tail whether a copy
    // is still due.
    rt_bp_wr8(c, NO_OBJECT, 1);
    rt_bp_wr8(c, NOT_SHOWN, 1);
    for (c->SI = 0;;) {
        const uint16_t r = (uint16_t)(F_OBJECTS + OBJECT_BYTES * c->SI);
        if (frd((uint16_t)(r + O_STATE)) != 0) {
            rt_bp_wr8(c, NO_OBJECT, 0);
            // An object at scale 150 or more is in front and is painted after the craft; a smaller
            // one is painted first and the craft covers it. The craft is drawn again for each
            // object in use, so with three objects it is painted three times.
            cmp16(m.fl, frd((uint16_t)(r + O_SCALE)), 150);
            if (cc_ge(m.fl)) {
                craft_draw(m, R_CRAFT_BEFORE, R_SILHOUETTE_BEFORE);
                object_draw(m, c->SI, R_OBJECT_FRONT);
            } else {
                object_draw(m, c->SI, R_OBJECT_BEHIND);
                craft_draw(m, R_CRAFT_AFTER, R_SILHOUETTE_AFTER);
            }
            // The first object in use shows the buffer with the silhouette and then clears the
            // byte, so later passes of this loop draw the normal craft. What they draw stays in
            // the buffer and is not copied in this frame.
            if (frd8(F_HIT) != 0) {
                rt_bp_wr8(c, NOT_SHOWN, 0);
                show_frame(m, R_EARLY_COPY);
                fwr8(F_HIT, 0);
            }
        }
        c->SI = inc16(m.fl, c->SI);
        cmp16(m.fl, c->SI, OBJECTS);
        if (!cc_l(m.fl)) break;
        rt_poll_fl(c, m.fl, recomp_image(m.at, OBJECT_POLL));
    }
    // Without objects the silhouette is drawn here and the hit cleared, but NOT_SHOWN is still 1,
    // so the usual copy in frame_tail displays it.
    if (rt_bp8(c, NO_OBJECT) != 0 && craft_draw(m, R_CRAFT_ALONE, R_SILHOUETTE_ALONE)) fwr8(F_HIT, 0);
}

void frame_tail(const Main &m) {
    CpuContext *c = m.c;
    // Skipped after an early copy; a second one would replace the silhouette at once with the
    // normal craft.
    if (rt_bp8(c, NOT_SHOWN) == 1) show_frame(m, R_COPY);

    const uint8_t phase = frd8(F_GAME_PHASE);
    // Setting the phase to 100 makes this happen once. The frame has already been drawn, so the
    // new position shows from the next one.
    if (phase == 12 || phase == 3) {
        fwr(F_CRAFT_X, 150);
        fwr(F_CRAFT_Y, 180);
        fwr8(F_GAME_PHASE, PHASE_PLACED);
        fwr8(F_CRAFT_FRAME, 1);
    }
    // Repeated in every frame from 1680 on, while main_body watches the flash level. The arguments
    // stop at 191, just below the steering colours that start at 192.
    if ((int16_t)mem_rd16(c->DS, D_FRAME_COUNT) >= 1680) calla(m, FLASH, {0, 191}, R_FLASH);
    if (frd8(F_GAME_PHASE) == PHASE_GAME_OVER) {
        calla(m, FADE, {1, 0, 191}, R_FADE);
        calla(m, MUSIC_FADE, {2, 30}, R_MUSIC_FADE);
    }
    // Tested after the fade call of the same frame, so the exit follows as soon as the level
    // reaches 63.
    if (frd8(F_FADE_LEVEL) >= LEVEL_DONE) calla(m, EXIT_B, {}, R_EXIT_B);
    mem_wr16(c->DS, D_FRAME_COUNT, (uint16_t)(mem_rd16(c->DS, D_FRAME_COUNT) + 1));

    if (external_midi()) {
        static const uint8_t kSoundOff[3] = {0xBE, 0x78, 0x00}, kNote[3] = {0x9E, 0x4A, 0x7F};
        // Goes out in every frame, ahead of any new note, so a note started in one frame is cut
        // off in the next.
        for (int i = 0; i < 3; ++i) midi_byte(m, kSoundOff[i], (uint16_t)(R_SOUND_OFF + MIDI_BYTE_BYTES * i));
        if (mem_rd8(c->DS, D_SOUND_REQUEST) != 0)
            for (int i = 0; i < 3; ++i) midi_byte(m, kNote[i], (uint16_t)(R_NOTE + MIDI_BYTE_BYTES * i));
    }
    // Cleared whichever device is in use; otherwise an old request would sound again in the next
    // frame. The two loops that follow change nothing themselves, so the pause ends and the tick
    // arrives only through code that runs during their polls.
    mem_wr8(c->DS, D_SOUND_REQUEST, 0);

    while (frd8(F_GAME_PHASE) == PHASE_PAUSE) rt_poll_fl_wait(c, m.fl, recomp_image(m.at, PAUSE_POLL));
    while (mem_rd8(c->DS, D_TICK_FLAG) != 0) rt_poll_fl_wait(c, m.fl, recomp_image(m.at, PACING_POLL));
    // Arms the flag for the next frame. If a frame takes longer than a tick the flag is already
    // zero, and the loop above does not wait at all.
    mem_wr8(c->DS, D_TICK_FLAG, 1);
}

void frame(const Main &m) {
    // The remainder runs from 0 to 100, and 91 to 100 spawn: 10 chances in 101, about one frame in
    // ten.
    if (rand_mod(m.c, m.fl, m.at, 101, R_RAND_SPAWN) > 90) calla(m, OBJECT_SPAWN, {}, R_SPAWN);
    calla(m, EXPLOSION_UPDATE, {}, R_EXPLOSION_UPDATE);
    // Hits are found here, before the craft is steered, so they refer to the position it had in
    // the previous picture. The hit byte then waits until damage_and_layers uses it.
    calla(m, OBJECT_UPDATE, {}, R_OBJECT_UPDATE);
    calla(m, CRAFT_CONTROL, {}, R_CRAFT_CONTROL);
    scenery(m);
    panel(m);
    // Explosions are drawn after scenery, so bursts spawned there already appear in this frame,
    // and before the layers, so objects and craft cover them.
    calla(m, EXPLOSION_DRAW, {}, R_EXPLOSION_DRAW);
    damage_and_layers(m);
    frame_tail(m);
}

// Loads the flags into a local array that all helpers update, and opens the frame before startup
// writes the unit positions into it.
void main_body(CpuContext *c, const MainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    const Main m{c, fl, k->at};
    if (startup(m)) {
        for (;;) {
            frame(m);
            // Checked after a complete frame, so the last step of the flash has been dealt with
            // before exit A is called.
            if (frd8(F_FLASH_LEVEL) >= LEVEL_DONE) break;
            rt_poll_fl(c, fl, recomp_image(k->at, FRAME_POLL));
        }
        calla(m, EXIT_A, {}, R_EXIT_A);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// The include below expands this macro for its entries; isr is accepted but not passed on.
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(MainCopy, main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage5/st5_main.inc"
#undef RECOMP_COPY
