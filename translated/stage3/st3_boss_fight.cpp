// The boss fight's picture of the third stage's first program (st3): the
// sky strip four times side by side, six ground bands in perspective from
// the horizon row down to the bottom, then the boss from eleven items of
// its bank, and a pending hit's flash of the boss's body in one colour,
// shown on 40 of 100 random draws and worth 100 points. In game over it
// draws nothing.
//
// The band loop and the sky loop poll at their backward jumps; the band
// height's division by 21 and the random draw's by 100 keep the divide
// check, though neither can fault.
#include "translated/framework/recomp_family.h"

namespace {

struct BossFightCopy {
    RecompAt at;
    uint8_t unused;
};

// DGROUP words of the accesses.
enum : uint16_t {
    W_PHASE = 0x0B0C,
    W_FLASH = 0x0BA2,
    W_BACKDROP = 0x0BDE,
    W_BOSS_RECORD = 0x0BE0,
    W_BOSS = 0x0BE2,
    W_SCORE = 0x0BE4,
    W_BOSS_FLASH = 0x0BE6,
};

enum : uint16_t {
    F_STRENGTH = 0x09E0,  // four words, parts 0-3
    F_HIT_PART = 0x09EC,
    F_SPRITE_BACKDROP = 0x0A4C,
    F_SCORE = 0x0978,
    F_PHASE = 0x0DB6,
    F_SPRITE_BOSS = 0x1132,
    F_FLASH = 0x113E,
    D_HORIZON = 0x004A,
};

enum : uint16_t {
    K_SKY_SEG = 0x091B, K_SKY_OFF = 0x23B4,
    K_BAND_SEG = 0x091B, K_BAND_OFF = 0x264C,
    K_BLIT_SEG = 0x0CD0, K_CORNER_OFF = 0x01CF, K_SILHOUETTE_OFF = 0x0A01,
    CRT_SEG = 0x0E85, CRT_RAND = 0x23B8,
    R_SKY = 0x1562, R_BAND = 0x15DE, R_RAND = 0x1A40,
};

enum : uint32_t { P_SKY = 0x1568, P_BANDS = 0x15E8, DIV_BAND = 0x15B6, DIV_RAND = 0x1A46 };

enum : int { L_BAND_TOP = -2, LOCALS = 2 };

enum : uint8_t { PHASE_GAME_OVER = 4, FLASH_ABOVE = 60 };

enum SpriteRole : uint8_t {
    SPRITE_ALWAYS,   // drawn in every frame
    SPRITE_BASE,     // a part's base: its own call site for a part that is not intact
    SPRITE_OVERLAY,  // over its part's base while the part is intact
};

// One sprite of the boss: its item, x and y (a constant, or the far word
// named when the word is nonzero), its role and part, its call sites' return
// offsets (a broken base's, the normal one, the flash's; 0: none).
struct BossSprite {
    uint8_t item;
    int16_t x;
    uint16_t x_word;
    int16_t y;
    uint16_t y_word;
    uint8_t role, part;
    uint16_t ret_broken, ret, ret_flash;
};

const BossSprite kBoss[] = {
    {0, 257, 0, 5, 0, SPRITE_BASE, 0, 0x161D, 0x1642, 0x1A89},  // 1
    {1, 254, 0, 22, 0, SPRITE_OVERLAY, 0, 0, 0x166B, 0x1ACA},  // 2
    {2, 260, 0, 57, 0, SPRITE_BASE, 1, 0x16A3, 0x16CF, 0x1AFC},  // 3
    {3, 259, 0, 56, 0, SPRITE_OVERLAY, 1, 0, 0x16F8, 0x1B3D},  // 4
    {4, 230, 0, 137, 0, SPRITE_BASE, 2, 0x1730, 0x175C, 0x1B6F},  // 5
    {5, 231, 0, 140, 0, SPRITE_OVERLAY, 2, 0, 0x1785, 0x1BB0},  // 6
    {6, 208, 0, 169, 0, SPRITE_BASE, 3, 0x17BD, 0x17E9, 0x1BE2},  // 7
    {7, 208, 0, 169, 0, SPRITE_OVERLAY, 3, 0, 0x1812, 0x1C23},  // 8
    {8, 43, 0, 178, 0, SPRITE_ALWAYS, 0, 0, 0x183B, 0x1C55},  // 9
    {9, 188, 0, 157, 0, SPRITE_ALWAYS, 0, 0, 0x1864, 0},  // 10
    {9, 208, 0, 135, 0, SPRITE_ALWAYS, 0, 0, 0x188D, 0},  // 11
    {9, 0, 0x09F5, 0, 0x0A05, SPRITE_ALWAYS, 0, 0, 0x18C0, 0},  // 12
    {9, 0, 0x09F7, 0, 0x0A07, SPRITE_ALWAYS, 0, 0, 0x18F3, 0},  // 13
    {9, 0, 0x09F9, 0, 0x0A09, SPRITE_ALWAYS, 0, 0, 0x1926, 0},  // 14
    {10, 0, 0x09F3, 0, 0x0A03, SPRITE_ALWAYS, 0, 0, 0x1959, 0},  // 15
    {9, 0, 0x09FD, 0, 0x0A0D, SPRITE_ALWAYS, 0, 0, 0x198C, 0},  // 16
    {9, 0, 0x09FF, 0, 0x0A0F, SPRITE_ALWAYS, 0, 0, 0x19BF, 0},  // 17
    {9, 0, 0x0A01, 0, 0x0A11, SPRITE_ALWAYS, 0, 0, 0x19F2, 0},  // 18
    {10, 0, 0x09FB, 0, 0x0A0B, SPRITE_ALWAYS, 0, 0, 0x1A25, 0},  // 19
};

inline uint16_t seg_of(const CpuContext *c, uint16_t word) { return mem_rd16(c->DS, word); }

void call(CpuContext *c, uint8_t *fl, const BossFightCopy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(k->at), ret);
}

void push_item(CpuContext *c, uint16_t word, uint16_t bank, uint16_t n) {
    const uint16_t seg = seg_of(c, word);
    push16(c, mem_rd16(seg, (uint16_t)(bank + 2)));
    push16(c, (uint16_t)(mem_rd16(seg, bank) + 10 * n));
}

bool intact(const CpuContext *c, uint8_t part) {
    return (int16_t)mem_rd16(seg_of(c, W_BOSS_RECORD), (uint16_t)(F_STRENGTH + 2 * part)) > 0;
}

void sprite(CpuContext *c, uint8_t *fl, const BossFightCopy *k, const BossSprite &s, bool flash, uint16_t ret) {
    const uint16_t rec = seg_of(c, W_BOSS_RECORD);
    const uint16_t x = s.x_word ? mem_rd16(rec, s.x_word) : (uint16_t)s.x;
    const uint16_t y = s.y_word ? mem_rd16(rec, s.y_word) : (uint16_t)s.y;
    if (flash) push16(c, mem_rd16(seg_of(c, W_FLASH), F_FLASH));
    push16(c, 0);
    push_item(c, flash ? W_BOSS_FLASH : W_BOSS, F_SPRITE_BOSS, s.item);
    push16(c, y);
    push16(c, x);
    call(c, fl, k, K_BLIT_SEG, flash ? K_SILHOUETTE_OFF : K_CORNER_OFF, ret);
    rt_add_sp(c, fl, flash ? 12 : 10);
}

void boss_fight_body(CpuContext *c, const BossFightCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    if (mem_rd8(seg_of(c, W_PHASE), F_PHASE) == PHASE_GAME_OVER) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    for (c->SI = 0; (int16_t)c->SI < 320; c->SI = add16(fl, c->SI, 80, 0)) {
        push_item(c, W_BACKDROP, F_SPRITE_BACKDROP, 0);
        push16(c, 116);
        push16(c, 0);
        push16(c, 0);
        push16(c, c->SI);
        call(c, fl, k, K_SKY_SEG, K_SKY_OFF, R_SKY);
        rt_add_sp(c, fl, 12);
        rt_poll_fl(c, fl, P_SKY);
    }
    rt_bp_wr16(c, L_BAND_TOP, mem_rd8(c->DS, D_HORIZON));
    for (c->SI = 0; (int16_t)c->SI < 6; c->SI = inc16(fl, c->SI)) {
        if (c->SI == 5) {
            c->DI = (uint16_t)(200 - rt_bp16(c, L_BAND_TOP));
        } else {
            c->AX = imul16_2(fl, (uint16_t)(c->SI + 1), (uint16_t)(200 - mem_rd8(c->DS, D_HORIZON)));
            cwd(c);
            idiv16(c, 21, DIV_BAND);
            c->DI = c->AX;
        }
        push_item(c, W_BACKDROP, F_SPRITE_BACKDROP, (uint16_t)(6 - c->SI));
        push16(c, c->DI);
        push16(c, rt_bp16(c, L_BAND_TOP));
        push16(c, 0);
        push16(c, 0);
        push16(c, 0);
        call(c, fl, k, K_BAND_SEG, K_BAND_OFF, R_BAND);
        rt_add_sp(c, fl, 14);
        rt_bp_wr16(c, L_BAND_TOP, (uint16_t)(rt_bp16(c, L_BAND_TOP) + c->DI));
        rt_poll_fl(c, fl, P_BANDS);
    }
    for (const BossSprite &s : kBoss) {
        if (s.role == SPRITE_BASE)
            sprite(c, fl, k, s, false, intact(c, s.part) ? s.ret : s.ret_broken);
        else if (s.role == SPRITE_ALWAYS || intact(c, s.part))
            sprite(c, fl, k, s, false, s.ret);
    }
    if (mem_rd8(seg_of(c, W_BOSS_RECORD), F_HIT_PART) != 0) {
        rt_call_far_fl(c, fl, nullptr, CRT_SEG, CRT_RAND, recomp_cs(k->at), R_RAND);
        cwd(c);
        idiv16(c, 100, DIV_RAND);
        if ((int16_t)(c->DX + 1) > FLASH_ABOVE) {
            const uint16_t score = seg_of(c, W_SCORE);
            mem_wr16(score, F_SCORE, add16(fl, mem_rd16(score, F_SCORE), 100, 0));
            mem_wr16(score, F_SCORE + 2, add16(fl, mem_rd16(score, F_SCORE + 2), 0, fl[FG_CF]));
            for (const BossSprite &s : kBoss) {
                if (!s.ret_flash) continue;
                if (s.role == SPRITE_OVERLAY && !intact(c, s.part)) continue;
                sprite(c, fl, k, s, true, s.ret_flash);
            }
            mem_wr8(seg_of(c, W_BOSS_RECORD), F_HIT_PART, 0);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BossFightCopy, boss_fight_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage3/st3_boss_fight.inc"
#undef RECOMP_COPY
