// The main program of the second sixth-stage part (st62, route letter E).
//
// Start-up and frame steps 1-11, the status display and the craft stretch
// are the template's (sixth_main.cpp). Then, each frame: the stage logic and
// the boss with its eight parts (in phases 2, 12 and 3, and in the game over
// once the approach is over), the explosions, the copy to the screen and the
// wait for the tick flag; then the end of the stage (phase 12 or 3: the
// screen in the brightest colour, exit A), the counters, the game-over fade
// and exit B, the start of the boss section when the approach counter
// reaches 114, the MIDI sound messages, the pause and the loop test (the
// craft above y = -5 leaves through exit A).
#include "translated/stage6/sixth.h"

namespace {

// The values are matched to SixthCrt by position: the segment, then exit, rand, fmemset, fmemcpy,
// lrem, lmul, ldiv and ulrem. Swapping two would call the wrong library routine without an error
// from the compiler.
constexpr SixthCrt kCrt = {0x0DA3, 0x01DD, 0x23B4, 0x22E8, 0x228A, 0x2F84, 0x2F52, 0x2EB8, 0x303C};

// Filled by position as well. The six DGROUP words at the end are not 0, so the template loads ES
// from memory for those accesses and does not use the far segment's paragraph.
constexpr SixthHead kHead = {
    {0x0000, 0x0000}, &kCrt, 'E', 0x156D, 0x0BEE, 0x0000,
    {0x0000, 0x0F53}, {0x0000, 0x19EB}, {0x02BB, 0x0006}, {0x13D8, 0x1476}, {0x13D8, 0x001E}, {0x0000, 0x159C},
    {0x0000, 0x1728},
    {0x0B45, 0x0002}, {0x0000, 0x1883}, {0x0000, 0x1642}, {0x0000, 0x175A}, {0x02BB, 0x00E8}, {0x033C, 0x2A99},
    {0x033C, 0x0AD2}, {0x06B0, 0x0E8C}, {0x0000, 0x17EB},
    0x096A, 0x0C62, 0x0C79, 0x0715, 0x13B0,
    0x0ADC, 0x0ADE, 0x0AE0, 0x0AE2, 0x0AE4, 0x0AE6,
};

// The score offset 0x0980 and its word 0x0AF0 are the same as F_SCORE and W_SCORE, so points added
// in draw_boss show up when the panel is next drawn.
constexpr SixthPanel kPanel = {
    {0x0000, 0x0000}, &kCrt, 0x156D, {0x0BEE, 0x01CB}, 0x01CF,
    0x0D48, 0x0D4C, 0x0D4E, 0x0D5F, 0x0D61, 0x0D64, 0x0980, 0x0AA4, 0x133E, 0x070A, 0x0AF0,
};

// The shield at 0x0D4E and the counter at 0x0D5F also appear in kPanel and must stay equal there.
// With flame offsets 0 and 29 both flame pictures land on the same spot, 29 below the craft's y.
constexpr SixthCraft kCraft = {
    {0x0000, 0x0000}, &kCrt, 0x156D,
    {0x0BEE, 0x01CB}, {0x0BEE, 0x002F}, {0x0BEE, 0x09FD}, {0x0838, 0x2C28}, {0x02BB, 0x0537},
    0x0D4E, 0x0D50, 0x0D52, 0x0D54, 0x0D5A, 0x0D5C, 0x0D5D, 0x0D5E, 0x0D5F, 0x0D60, 0x0005,
    0x0D66, 0x14CC, 0x14CA, 0x007C, 0x0080, 0, 29,
    0x0AF2, 0x0AF4, 0x0AF6, 0x0AFC, 0x0B06,
    {0x0591, 0x05E3, 0x0601, 0x063D, 0x0676, 0x06E5, 0x07BA, 0x07FD, 0x0839, 0x08AA, 0x090B},
};

// From ret 0x0E39 the template derives the other places: the divide at 0x0E1E and the first byte
// of the last note message at 0x0E39 + 3 * 0x3E = 0x0EF3.
constexpr SixthMidi kMidi = {{0x0000, 0x0000}, 0x156D, 0x096A, 0x0C62, 0x0B1E, 0x0B20, 0x0E39};

constexpr RecompAt AT = {0x0000, 0x0000};
constexpr uint16_t FAR = 0x156D;

constexpr SixthAddr STAR_DRAW = {0x0000, 0x16BE}, BULLET_DRAW = {0x033C, 0x36B3}, SHOT_DRAW = {0x033C, 0x33E4},
                    ITEM_DRAW = {0x07C5, 0x0636}, STAGE_LOGIC = {0x06B0, 0x01F0}, STAGE_INIT = {0x06B0, 0x0008},
                    EXPLOSION_DRAW = {0x06B0, 0x10BA}, CORNER = {0x0BEE, 0x01CB}, SILHOUETTE = {0x0BEE, 0x09FD},
                    FADE = {0x0B45, 0x06B8}, EXIT_A = {0x0000, 0x12A1}, EXIT_B = {0x0000, 0x1308};

// Far offsets.
enum : uint16_t {
    F_PHASE = 0x1038,
    F_BOSS_HIT = 0x09F4,
    F_BOSS_X = 0x09F7,
    F_BOSS_Y = 0x09F9,
    F_SCORE = 0x0980,
    F_OBJECTS = 0x1424,
    F_PARTS = 0x1428,
    F_BRIGHTEST = 0x14CA,
    F_CRAFT_X = 0x0D50,
    F_CRAFT_Y = 0x0D52,
    F_CRAFT_FRAME = 0x0D5C,
    F_FRAME_TICK = 0x0D4A,
    F_GAMEOVER_COUNT = 0x0C78,
    F_FADE_LEVEL = 0x0C49,
    // Size of one part record, used as the stride from F_PARTS. Eight records take 152 bytes, from
    // 0x1428 up to 0x14C0, which ends before F_BRIGHTEST at 0x14CA.
    PART_BYTES = 19,
    PARTS = 8,
};

// DGROUP offsets and words.
enum : uint16_t {
    D_TICK32 = 0x007C,
    D_TICK16 = 0x0080,
    D_TICK_FLAG = 0x0082,
    // A W_ value is where DGROUP keeps a segment word, while the variable itself is named by an F_
    // or D_ offset. Two words may lead to the same variable, as W_PHASE_LOGIC and W_PHASE both do
    // for F_PHASE.
    W_PHASE_LOGIC = 0x0B00,
    W_BOSS = 0x0B02,
    W_TICK32 = 0x0B04,
    W_BRIGHT = 0x0B06,
    W_OBJECTS = 0x0B08,
    W_PART_HP = 0x0B0A,
    W_BUFFER = 0x0B0C,
    W_TICK_FLAG = 0x0B0E,
    W_PHASE = 0x0B10,
    W_CRAFT = 0x0B12,
    W_TICK16 = 0x0B14,
    W_INTRO_STEP = 0x0B16,
    W_GAMEOVER_COUNT = 0x0B18,
    W_GAMEOVER_FADE = 0x0B1A,
    W_FADE_LEVEL = 0x0B1C,
    W_CRAFT_Y = 0x0B22,
    W_SCORE = 0x0AF0,
};

// Return offsets, divides and polls of the stretch after the craft.
enum : uint16_t {
    R_STAR_DRAW = 0x0533,
    R_BULLET_DRAW = 0x0538,
    R_SHOT_DRAW = 0x053D,
    R_ITEM_DRAW = 0x0542,
    R_STAGE_LOGIC = 0x0969,
    R_RAND = 0x0981,
    D_BONUS = 0x0986,
    R_BOSS_PARITY = 0x09B6,
    R_BOSS_FLASH = 0x09FF,
    R_BOSS = 0x0A3F,
    R_SIDE_LEFT = 0x0A71,
    R_SIDE_RIGHT = 0x0AA3,
    R_PART_PARITY = 0x0AFE,
    R_PART_FLASH = 0x0B56,
    R_PART = 0x0BB4,
    P_PARTS = 0x0BBF,
    R_EXPLOSIONS = 0x0BC7,
    R_SHOW = 0x0BE6,
    P_TICK = 0x0BFC,
    R_FILL = 0x0C86,
    R_EXIT_A_BOSS = 0x0C8E,
    D_INTRO = 0x0CD0,
    R_FADE = 0x0D28,
    R_EXIT_B = 0x0DAD,
    R_STAGE_INIT = 0x0DF5,
    P_PAUSE = 0x0F36,
    P_FRAME = 0x0F45,
    R_EXIT_A = 0x0F4D,
};

enum : uint8_t { PART_FLASH_COLOUR = 133 };

void call(CpuContext *c, uint8_t *fl, SixthAddr to, uint16_t ret) { sixth_call(c, fl, AT, to, ret); }

// Reads memory afresh on each call, so a test made of several calls follows a phase that changes
// in between.
uint8_t phase(CpuContext *c, uint16_t word) { return far_rd8(c, word, F_PHASE); }

// A sprite of g_sprite_objects at (x, y): corner, or silhouette in `colour`.
void object(CpuContext *c, uint8_t *fl, int x, int y, uint16_t item, uint16_t mirror, const int *colour, uint16_t ret) {
    // A null `colour` selects the plain routine with five words; otherwise the colour goes in
    // first as a sixth. The clean-up at the end has to follow the same choice, 10 or 12 bytes.
    if (colour) push16(c, (uint16_t)*colour);
    push16(c, mirror);
    far_es(c, W_OBJECTS);
    push16(c, mem_rd16(c->ES, F_OBJECTS + 2));
    push16(c, (uint16_t)(mem_rd16(c->ES, F_OBJECTS) + 10 * item));
    push16(c, (uint16_t)y);
    push16(c, (uint16_t)x);
    call(c, fl, colour ? SILHOUETTE : CORNER, ret);
    rt_add_sp(c, fl, colour ? 12 : 10);
}

// Hit flags act as one-frame events: a hit adds points, changes the drawing and is then cleared.
// In a hit frame the body is drawn as a silhouette on odd ticks and left out on even ones, so it
// flickers. The two side pieces are drawn either way.
void draw_boss(CpuContext *c, uint8_t *fl) {
    const int x = (int16_t)far_rd16(c, W_BOSS, F_BOSS_X), y = (int16_t)far_rd16(c, W_BOSS, F_BOSS_Y);
    if (far_rd8(c, W_BOSS, F_BOSS_HIT) == 0) {
        object(c, fl, x, y, 1, 0, nullptr, R_BOSS);
    } else {
        sixth_crt(c, fl, AT, &kCrt, kCrt.rand, R_RAND);
        // The remainder is 0 to 500, so a hit frame is worth 500 to 1000 points.
        const int16_t bonus = (int16_t)(sixth_rem16(c, c->AX, 501, recomp_image(AT, D_BONUS)) + 500);
        far_es(c, W_SCORE);
        mem_wr32(c->ES, F_SCORE, mem_rd32(c->ES, F_SCORE) + (uint32_t)(int32_t)bonus);
        far_es(c, W_TICK32);
        if (sixth_parity(c, fl, AT, &kCrt, mem_rd32(c->ES, D_TICK32), R_BOSS_PARITY)) {
            const int colour = far_rd16(c, W_BRIGHT, F_BRIGHTEST);
            object(c, fl, x, y, 1, 0, &colour, R_BOSS_FLASH);
        }
        // Cleared once the points are given; left set, the flag would score again in the next
        // frame.
        far_wr8(c, W_BOSS, F_BOSS_HIT, 0);
    }
    const int sx = (int16_t)far_rd16(c, W_BOSS, F_BOSS_X), sy = (int16_t)far_rd16(c, W_BOSS, F_BOSS_Y);
    // Both side pieces are item 0, the right one mirrored. They are placed from the body's
    // position, 35 to the left and 95 to the right, both 20 higher.
    object(c, fl, sx - 35, sy - 20, 0, 0, nullptr, R_SIDE_LEFT);
    object(c, fl, sx + 95, sy - 20, 0, 1, nullptr, R_SIDE_RIGHT);

    for (c->SI = 0; c->SI < PARTS;) {
        // Part 2, for example, starts at 0x1428 + 38 = 0x144E. Within a record the code uses the
        // word at +0, the hit byte at +6, x at +9 and y at +11.
        const uint16_t rec = (uint16_t)(F_PARTS + PART_BYTES * c->SI);
        c->ES = rt_seg(FAR);
        const int px = (int16_t)mem_rd16(c->ES, (uint16_t)(rec + 9)), py = (int16_t)mem_rd16(c->ES, (uint16_t)(rec + 11));
        // A part that was not hit is drawn plainly. If it was hit and its word at +0 is 0, neither
        // branch runs: nothing is drawn and the hit byte stays set, so the part stays hidden in
        // later frames for as long as both hold.
        if (mem_rd8(c->ES, (uint16_t)(rec + 6)) == 0) {
            object(c, fl, px, py, 2, 0, nullptr, R_PART);
        } else if (far_rd16(c, W_PART_HP, rec) != 0) {
            far_es(c, W_TICK32);
            if (sixth_parity(c, fl, AT, &kCrt, mem_rd32(c->ES, D_TICK32), R_PART_PARITY)) {
                const int colour = PART_FLASH_COLOUR;
                object(c, fl, px, py, 2, 0, &colour, R_PART_FLASH);
            }
            // ES was changed by the tick read and the calls above, so it has to be set again
            // before the hit byte is cleared.
            c->ES = rt_seg(FAR);
            mem_wr8(c->ES, (uint16_t)(rec + 6), 0);
        }
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(AT, P_PARTS));
    }
}

// _fmemcpy(A000:0000, g_draw_buffer, 64000) and the wait for the tick flag.
void show_and_pace(CpuContext *c, uint8_t *fl) {
    push16(c, 64000);
    // Offsets 0 and 2 are the buffer pointer that kHead names with draw_buffer 0x0000.
    far_es(c, W_BUFFER);
    push16(c, mem_rd16(c->ES, 0x0002));
    push16(c, mem_rd16(c->ES, 0x0000));
    push16(c, 0xA000);
    push16(c, 0x0000);
    sixth_crt(c, fl, AT, &kCrt, kCrt.fmemcpy, R_SHOW);
    rt_add_sp(c, fl, 10);
    // Nothing in this loop clears the flag; that has to happen while rt_poll_fl_wait runs, so
    // without the poll the loop would not end. The flag is set to 1 afterwards, ready for the next
    // frame's wait.
    for (;;) {
        far_es(c, W_TICK_FLAG);
        if (mem_rd8(c->ES, D_TICK_FLAG) == 0) break;
        rt_poll_fl_wait(c, fl, recomp_image(AT, P_TICK));
    }
    far_wr8(c, W_TICK_FLAG, D_TICK_FLAG, 1);
}

void frame_end(CpuContext *c, uint8_t *fl) {
    const uint8_t p = phase(c, W_PHASE);
    if (p == 12 || phase(c, W_PHASE) == 3) {
        // Phase 100 is one of the values the STAGE_INIT test further down rejects, and y = 180
        // keeps the craft clear of the loop's exit test.
        far_wr16(c, W_CRAFT, F_CRAFT_X, 160);
        far_wr16(c, W_CRAFT, F_CRAFT_Y, 180);
        far_wr8(c, W_PHASE, F_PHASE, 100);
        far_wr8(c, W_CRAFT, F_CRAFT_FRAME, 1);
        // The fill goes straight to the screen at A000:0000, not to the draw buffer, so it shows
        // at once. Here the count is a single word, which makes four words and 8 bytes.
        push16(c, 64000);
        push16(c, far_rd16(c, W_BRIGHT, F_BRIGHTEST));
        push16(c, 0xA000);
        push16(c, 0x0000);
        sixth_crt(c, fl, AT, &kCrt, kCrt.fmemset, R_FILL);
        rt_add_sp(c, fl, 8);
        call(c, fl, EXIT_A, R_EXIT_A_BOSS);
    }

    far_wr16(c, W_CRAFT, F_FRAME_TICK, far_rd16(c, W_TICK16, D_TICK16));
    sixth_intro(c, fl, W_INTRO_STEP, FAR, recomp_image(AT, D_INTRO));
    rt_bp_wr16(c, SIXTH_STEP, (uint16_t)(rt_bp16(c, SIXTH_STEP) + 5));

    // The fade routine gets 1, 0, 255 and is called again in each frame until the count reaches
    // 120. The flag set here keeps the count below moving.
    if (phase(c, W_PHASE) == 4 && far_rd8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT) < 120) {
        push16(c, 255);
        push16(c, 0);
        push16(c, 1);
        call(c, fl, FADE, R_FADE);
        rt_add_sp(c, fl, 6);
        far_wr8(c, W_GAMEOVER_FADE, SIXTH_GAMEOVER_FADE, 1);
    }
    // The count grows by 4 a frame, so from 0 it takes 30 frames to reach 120.
    if (far_rd8(c, W_GAMEOVER_FADE, SIXTH_GAMEOVER_FADE) != 0)
        far_wr8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT, (uint8_t)(far_rd8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT) + 4));
    // Exit B needs both conditions: the count at 120 or more and the fade level at 63 or more.
    // Whichever comes last decides the frame.
    if (far_rd8(c, W_GAMEOVER_FADE, SIXTH_GAMEOVER_FADE) != 0 && far_rd8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT) >= 120 &&
        far_rd8(c, W_FADE_LEVEL, F_FADE_LEVEL) >= 63)
        call(c, fl, EXIT_B, R_EXIT_B);

    // The counter rests at 114, so this test has no latch of its own. The call repeats frame after
    // frame until the phase is 2, 100 or 4.
    if ((int16_t)mem_rd16(c->DS, SIXTH_INTRO_COUNTER) == SIXTH_INTRO_END && phase(c, W_PHASE) != 2 &&
        phase(c, W_PHASE) != 100 && phase(c, W_PHASE) != 4)
        call(c, fl, STAGE_INIT, R_STAGE_INIT);

    sixth_midi(c, fl, &kMidi);
    while (phase(c, W_PHASE) == 11) rt_poll_fl_wait(c, fl, recomp_image(AT, P_PAUSE));
}

void st62_main_body(CpuContext *c, const SixthMainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    // The 0x18 bytes of locals reach down to SIXTH_BAR_X at BP-0x18, the lowest slot the template
    // uses. SI and DI are saved because the template counts with them.
    rt_enter(c, fl, SIXTH_LOCALS, RT_SAVE_SI_DI);
    sixth_start(c, fl, &kHead);
    for (;;) {
        // The head clears the buffer and draws the decoration, so it must come first. What follows
        // is painted over it in call order, which puts the craft above the panel, stars, bullets
        // and items.
        sixth_frame_head(c, fl, &kHead);
        sixth_panel(c, fl, &kPanel);
        call(c, fl, STAR_DRAW, R_STAR_DRAW);
        call(c, fl, BULLET_DRAW, R_BULLET_DRAW);
        call(c, fl, SHOT_DRAW, R_SHOT_DRAW);
        call(c, fl, ITEM_DRAW, R_ITEM_DRAW);
        sixth_craft(c, fl, &kCraft);

        const uint8_t p = phase(c, W_PHASE_LOGIC);
        if (p == 2 || phase(c, W_PHASE_LOGIC) == 12 || phase(c, W_PHASE_LOGIC) == 3 ||
            (phase(c, W_PHASE_LOGIC) == 4 && (int16_t)mem_rd16(c->DS, SIXTH_INTRO_COUNTER) >= SIXTH_INTRO_END)) {
            // The logic runs before the drawing, so the boss and its parts appear at their
            // positions for this frame.
            call(c, fl, STAGE_LOGIC, R_STAGE_LOGIC);
            draw_boss(c, fl);
        }
        call(c, fl, EXPLOSION_DRAW, R_EXPLOSIONS);
        // The copy to the screen comes before frame_end; the other way round, it would cover the
        // full-screen fill made there.
        show_and_pace(c, fl);
        frame_end(c, fl);

        // The test is signed and includes -5 itself. It comes after frame_end, so the last frame
        // is still shown and its sound requests are dealt with.
        if ((int16_t)far_rd16(c, W_CRAFT_Y, F_CRAFT_Y) <= -5) break;
        rt_poll_fl(c, fl, recomp_image(AT, P_FRAME));
    }
    call(c, fl, EXIT_A, R_EXIT_A);
}

}  // namespace

// Turns each RECOMP_COPY entry of the included list into a thunk that runs st62_main_body. The isr
// argument is accepted but not passed on.
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SixthMainCopy, st62_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage6/st62_main.inc"
#undef RECOMP_COPY
