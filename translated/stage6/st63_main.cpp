// The main program of the third sixth-stage part (st63, route letter F), the
// last stage program.
//
// Start-up and frame steps 1-11, the status display and the craft stretch
// are the template's (sixth_main.cpp). The frame draws its stars right
// after the decorations, then the boss: five pieces in phases 2 and 4, one
// sprite in phase 14, as one-colour silhouettes with a score bonus in a
// frame in which it was hit. After the craft: the stage logic by phase, the
// explosions, the copy to the screen and the wait for the tick flag; then the
// end of a boss form (phase 12 or 3: the screen in the brightest colour,
// phase 100), the game-over fade and exit B, the counters, the end-of-stage
// palette flash, the start of the first form when the approach counter
// reaches 114 and of the second form (with a new starfield) after the
// first, the MIDI sound messages, the pause and the loop test (the craft
// above y = -5 or the flash complete leaves through exit A).
#include "translated/stage6/sixth.h"

namespace {

constexpr SixthCrt kCrt = {0x0D8C, 0x01D7, 0x23AE, 0x22E2, 0x2284, 0x2F7E, 0x2F4C, 0x2EB2, 0x3036};

constexpr SixthHead kHead = {
    {0x0000, 0x0000}, &kCrt, 'F', 0x1556, 0x0BD6, 0x000A,
    {0x0000, 0x10F0}, {0x0000, 0x1EA1}, {0x02F9, 0x000C}, {0x13C1, 0x1476}, {0x13C1, 0x001E}, {0x0000, 0x1739},
    {0x0000, 0x199B},
    {0x0B2D, 0x000C}, {0x0000, 0x1AF6}, {0x0000, 0x188F}, {0x0000, 0x19CD}, {0x02F9, 0x00EE}, {0x037D, 0x2A06},
    {0x037D, 0x0ACA}, {0x06E8, 0x0997}, {0x0000, 0x1A5E},
    0x096A, 0x0C64, 0x0C7B, 0x0715, 0x13B2,
    0, 0, 0, 0, 0, 0,
};

constexpr SixthPanel kPanel = {
    {0x0000, 0x0000}, &kCrt, 0x1556, {0x0BD6, 0x01D5}, 0x054E,
    0x0D4A, 0x0D4E, 0x0D50, 0x0D61, 0x0D63, 0x0D66, 0x0980, 0x0AA4, 0x1340, 0x070A, 0,
};

constexpr SixthCraft kCraft = {
    {0x0000, 0x0000}, &kCrt, 0x1556,
    {0x0BD6, 0x01D5}, {0x0BD6, 0x0039}, {0x0BD6, 0x0A07}, {0x0821, 0x2C22}, {0x02F9, 0x0560},
    0x0D50, 0x0D52, 0x0D54, 0x0D56, 0x0D5C, 0x0D5E, 0x0D5F, 0x0D60, 0x0D61, 0x0D62, 0x0005,
    0x0D68, 0x14CE, 0x14CC, 0x0052, 0x0056, 1, 30,
    0, 0, 0, 0, 0,
    {0x090B, 0x095D, 0x097B, 0x09B7, 0x09F3, 0x0A62, 0x0B37, 0x0B7A, 0x0BB6, 0x0C27, 0x0C88},
};

constexpr SixthMidi kMidi = {{0x0000, 0x0000}, 0x1556, 0x096A, 0x0C64, 0x0AFA, 0x0AFC, 0x0FC3};

constexpr RecompAt AT = {0x0000, 0x0000};
constexpr uint16_t FAR = 0x1556;

constexpr SixthAddr STAR_DRAW = {0x0000, 0x1931}, BULLET_DRAW = {0x037D, 0x3620}, SHOT_DRAW = {0x037D, 0x3351},
                    ITEM_DRAW = {0x07AD, 0x0640}, STAGE_LOGIC = {0x06E8, 0x013D}, STAGE_INIT = {0x06E8, 0x0006},
                    EXPLOSION_DRAW = {0x06E8, 0x0BC5}, CORNER = {0x0BD6, 0x01D5}, SILHOUETTE = {0x0BD6, 0x0A07},
                    FADE = {0x0B2D, 0x06C2}, FLASH = {0x0000, 0x1CA6}, STARS_AGAIN = {0x0000, 0x17DF},
                    EXIT_A = {0x0000, 0x143E}, EXIT_B = {0x0000, 0x14A5};

// Far offsets.
enum : uint16_t {
    F_PHASE = 0x103A,
    F_BOSS_HIT = 0x09F4,
    F_BOSS_X = 0x09F7,
    F_BOSS_Y = 0x09F9,
    F_SCROLL = 0x0C52,
    F_SCORE = 0x0980,
    F_OBJECTS = 0x1426,
    F_BRIGHTEST = 0x14CC,
    F_CRAFT_Y = 0x0D54,
    F_CRAFT_FRAME = 0x0D5E,
    F_FRAME_TICK = 0x0D4C,
    F_GAMEOVER_COUNT = 0x0C7A,
    F_FADE_LEVEL = 0x0C49,
    F_FLASH_COUNT = 0x13AF,
    LIB_BUFFER = 0x000A,
};

// DGROUP offsets and words.
enum : uint16_t {
    D_TICK16 = 0x0056,
    D_TICK_FLAG = 0x0058,
    W_CRAFT = 0x0AD6,
    W_PHASE = 0x0AE2,
    W_BUFFER = 0x0AE4,
    W_TICK_FLAG = 0x0AE6,
    W_BRIGHT = 0x0AE8,
    W_PHASE_GAMEOVER = 0x0AEA,
    W_GAMEOVER_COUNT = 0x0AEC,
    W_GAMEOVER_FADE = 0x0AEE,
    W_FADE_LEVEL = 0x0AF0,
    W_TICK16 = 0x0AF2,
    W_INTRO_STEP = 0x0AF4,
    W_SCROLL = 0x0AF6,
    W_PHASE_FORMS = 0x0AF8,
    W_PHASE_PAUSE = 0x0AFE,
    W_FLASH_COUNT = 0x0B00,
};

// Return offsets, divides and polls of the program's own stretches.
enum : uint16_t {
    R_STAR_DRAW = 0x01A3,
    R_RAND_FIVE = 0x01F4,
    D_BONUS_FIVE = 0x01F9,
    R_FIVE_FLASH = 0x0247,  // then 0x0286, 0x02C5, 0x0307, 0x0342
    R_FIVE = 0x0382,        // then 0x03B8, 0x03EE, 0x0427, 0x0459
    R_RAND_ONE = 0x0487,
    D_BONUS_ONE = 0x048C,
    R_ONE_FLASH = 0x04DA,
    R_ONE = 0x051A,
    R_BULLET_DRAW = 0x08B2,
    R_SHOT_DRAW = 0x08B7,
    R_ITEM_DRAW = 0x08BC,
    R_STAGE_LOGIC = 0x0CF9,
    R_EXPLOSIONS = 0x0CFE,
    R_SHOW = 0x0D1D,
    P_TICK = 0x0D33,
    R_FILL = 0x0DA7,
    R_FADE = 0x0DEB,
    R_EXIT_B = 0x0E66,
    D_INTRO = 0x0E98,
    R_FLASH = 0x0EE9,
    R_FIRST_FORM = 0x0F38,
    R_SECOND_FORM = 0x0F77,
    R_STARS_AGAIN = 0x0F7F,
    P_PAUSE = 0x10C0,
    P_FRAME = 0x10E2,
    R_EXIT_A = 0x10EA,
};

struct Piece {
    uint16_t item;
    int16_t dx, dy;
    uint16_t mirror;
};
constexpr Piece kFive[5] = {{1, 0, 0, 0}, {1, 318, 0, 1}, {2, 0, 85, 0}, {2, 318, 85, 1}, {0, 136, 62, 0}};
constexpr uint16_t kFiveFlashRet[5] = {R_FIVE_FLASH, 0x0286, 0x02C5, 0x0307, 0x0342};
constexpr uint16_t kFiveRet[5] = {R_FIVE, 0x03B8, 0x03EE, 0x0427, 0x0459};

void call(CpuContext *c, uint8_t *fl, SixthAddr to, uint16_t ret) { sixth_call(c, fl, AT, to, ret); }

uint8_t phase(CpuContext *c, uint16_t word) {
    sixth_es(c, word, FAR);
    return mem_rd8(c->ES, F_PHASE);
}

uint8_t far8(CpuContext *c, uint16_t word, uint16_t off) {
    sixth_es(c, word, FAR);
    return mem_rd8(c->ES, off);
}

void far_put8(CpuContext *c, uint16_t word, uint16_t off, uint8_t v) {
    sixth_es(c, word, FAR);
    mem_wr8(c->ES, off, v);
}

// One boss piece of g_sprite_objects at the boss position plus (dx, dy):
// corner sprite, or silhouette in g_brightest_colour.
void piece(CpuContext *c, uint8_t *fl, const Piece &p, bool flash, uint16_t ret) {
    c->ES = rt_seg(FAR);
    if (flash) push16(c, mem_rd16(c->ES, F_BRIGHTEST));
    push16(c, p.mirror);
    sixth_push_item(c, 0, FAR, F_OBJECTS, p.item);
    c->ES = rt_seg(FAR);
    push16(c, (uint16_t)(mem_rd16(c->ES, F_BOSS_Y) + p.dy));
    push16(c, (uint16_t)(mem_rd16(c->ES, F_BOSS_X) + p.dx));
    call(c, fl, flash ? SILHOUETTE : CORNER, ret);
    rt_add_sp(c, fl, flash ? 12 : 10);
}

// rand() % span + base added to g_score.
void bonus(CpuContext *c, uint8_t *fl, uint16_t span, uint16_t base, uint16_t ret, uint16_t idiv) {
    sixth_crt(c, fl, AT, &kCrt, kCrt.rand, ret);
    const int16_t r = (int16_t)(sixth_rem16(c, c->AX, span, recomp_image(AT, idiv)) + base);
    c->ES = rt_seg(FAR);
    mem_wr32(c->ES, F_SCORE, mem_rd32(c->ES, F_SCORE) + (uint32_t)(int32_t)r);
}

void draw_boss(CpuContext *c, uint8_t *fl) {
    const uint8_t p = phase(c, 0);
    if (p == 2 || phase(c, 0) == 4) {
        if (far8(c, 0, F_BOSS_HIT) != 0 && far8(c, 0, F_SCROLL) != 0) {
            bonus(c, fl, 901, 100, R_RAND_FIVE, D_BONUS_FIVE);
            for (int i = 0; i < 5; ++i) piece(c, fl, kFive[i], true, kFiveFlashRet[i]);
            far_put8(c, 0, F_BOSS_HIT, 0);
        } else {
            for (int i = 0; i < 5; ++i) piece(c, fl, kFive[i], false, kFiveRet[i]);
        }
    }
    if (phase(c, 0) == 14) {
        constexpr Piece kOne = {3, 0, 0, 0};
        if (far8(c, 0, F_BOSS_HIT) == 0) {
            piece(c, fl, kOne, false, R_ONE);
        } else {
            bonus(c, fl, 1801, 200, R_RAND_ONE, D_BONUS_ONE);
            piece(c, fl, kOne, true, R_ONE_FLASH);
            far_put8(c, 0, F_BOSS_HIT, 0);
        }
    }
}

void show_and_pace(CpuContext *c, uint8_t *fl) {
    push16(c, 64000);
    far_es(c, W_BUFFER);
    push16(c, mem_rd16(c->ES, LIB_BUFFER + 2));
    push16(c, mem_rd16(c->ES, LIB_BUFFER));
    push16(c, 0xA000);
    push16(c, 0x0000);
    sixth_crt(c, fl, AT, &kCrt, kCrt.fmemcpy, R_SHOW);
    rt_add_sp(c, fl, 10);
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
        far_put8(c, W_PHASE, F_PHASE, 100);
        far_put8(c, W_CRAFT, F_CRAFT_FRAME, 1);
        push16(c, 64000);
        push16(c, far_rd16(c, W_BRIGHT, F_BRIGHTEST));
        push16(c, 0xA000);
        push16(c, 0x0000);
        sixth_crt(c, fl, AT, &kCrt, kCrt.fmemset, R_FILL);
        rt_add_sp(c, fl, 8);
    }

    if (phase(c, W_PHASE_GAMEOVER) == 4 && far8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT) < 120) {
        far_put8(c, W_GAMEOVER_FADE, SIXTH_GAMEOVER_FADE, 1);
        push16(c, 255);
        push16(c, 0);
        push16(c, 1);
        call(c, fl, FADE, R_FADE);
        rt_add_sp(c, fl, 6);
    }
    if (far8(c, W_GAMEOVER_FADE, SIXTH_GAMEOVER_FADE) != 0)
        far_put8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT, (uint8_t)(far8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT) + 4));
    if (far8(c, W_GAMEOVER_FADE, SIXTH_GAMEOVER_FADE) != 0 && far8(c, W_GAMEOVER_COUNT, F_GAMEOVER_COUNT) >= 120 &&
        far8(c, W_FADE_LEVEL, F_FADE_LEVEL) >= 63)
        call(c, fl, EXIT_B, R_EXIT_B);

    far_wr16(c, W_CRAFT, F_FRAME_TICK, far_rd16(c, W_TICK16, D_TICK16));
    sixth_intro(c, fl, W_INTRO_STEP, FAR, recomp_image(AT, D_INTRO));
    rt_bp_wr16(c, SIXTH_STEP, (uint16_t)(rt_bp16(c, SIXTH_STEP) + 5));

    if (far8(c, W_SCROLL, F_SCROLL) == 100) {
        push16(c, 255);
        push16(c, 0);
        call(c, fl, FLASH, R_FLASH);
        rt_add_sp(c, fl, 4);
    }

    const bool approached = (int16_t)mem_rd16(c->DS, SIXTH_INTRO_COUNTER) == SIXTH_INTRO_END;
    if (approached && phase(c, W_PHASE_FORMS) != 2 && phase(c, W_PHASE_FORMS) != 100 && phase(c, W_PHASE_FORMS) != 14) {
        push16(c, 0);
        call(c, fl, STAGE_INIT, R_FIRST_FORM);
        rt_add_sp(c, fl, 2);
    } else if (approached && phase(c, W_PHASE_FORMS) == 100 && far8(c, W_SCROLL, F_SCROLL) != 100) {
        push16(c, 1);
        call(c, fl, STAGE_INIT, R_SECOND_FORM);
        rt_add_sp(c, fl, 2);
        call(c, fl, STARS_AGAIN, R_STARS_AGAIN);
    }

    sixth_midi(c, fl, &kMidi);
    while (phase(c, W_PHASE_PAUSE) == 11) rt_poll_fl_wait(c, fl, recomp_image(AT, P_PAUSE));
}

void st63_main_body(CpuContext *c, const SixthMainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, SIXTH_LOCALS, RT_SAVE_SI_DI);
    sixth_start(c, fl, &kHead);
    for (;;) {
        sixth_frame_head(c, fl, &kHead);
        call(c, fl, STAR_DRAW, R_STAR_DRAW);
        draw_boss(c, fl);
        sixth_panel(c, fl, &kPanel);
        call(c, fl, BULLET_DRAW, R_BULLET_DRAW);
        call(c, fl, SHOT_DRAW, R_SHOT_DRAW);
        call(c, fl, ITEM_DRAW, R_ITEM_DRAW);
        sixth_craft(c, fl, &kCraft);

        const uint8_t p = phase(c, W_PHASE);
        if (p == 14 || phase(c, W_PHASE) == 2 || phase(c, W_PHASE) == 12 || phase(c, W_PHASE) == 3 ||
            (phase(c, W_PHASE) == 4 && (int16_t)mem_rd16(c->DS, SIXTH_INTRO_COUNTER) >= SIXTH_INTRO_END))
            call(c, fl, STAGE_LOGIC, R_STAGE_LOGIC);
        call(c, fl, EXPLOSION_DRAW, R_EXPLOSIONS);
        show_and_pace(c, fl);
        frame_end(c, fl);

        far_es(c, W_CRAFT);
        if ((int16_t)mem_rd16(c->ES, F_CRAFT_Y) <= -5 || far8(c, W_FLASH_COUNT, F_FLASH_COUNT) >= 63) break;
        rt_poll_fl(c, fl, recomp_image(AT, P_FRAME));
    }
    call(c, fl, EXIT_A, R_EXIT_A);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SixthMainCopy, st63_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage6/st63_main.inc"
#undef RECOMP_COPY
