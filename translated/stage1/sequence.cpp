// The first stage's scripted sequence: a body with two chains of six nodes
// that fights the craft for 400 frames once the frame counter passes 900,
// then slides away along Y; its Y reaching 2000 completes the stage.
//
//   sequence_set_up()    the starting state of the block at 5052h..5124h
//   sequence_update()    one frame: the fight (frames 901-1300) or the leaving
//   sequence_draw(w)     the thirteen sprites, zoomed about the screen centre
//
// The chains: node 0 of chain 0 hangs from the body's corner (+hw, -hh),
// that of chain 1 from (-hw, +hh) (hw, hh half of sprite record 3's size);
// each further node lies one link from the previous one at the link's angle
// (sine for X, cosine for Y, the link half the width of record 5) and one
// node depth step deeper. The link angles turn by their own steps every
// frame, and the row of steps travels one link outwards every 20 frames.
#include "translated/stage1/st1_world.h"

namespace {

enum : uint16_t {
    SEQ_X = 0x5052, SEQ_Y = 0x5056, SEQ_Z = 0x505A,
    SEQ_DX = 0x5060, SEQ_DY = 0x5062, SEQ_BODY_DEPTH = 0x5064,
    SEQ_BODY_SPRITE = 0x5066, SEQ_TIP_SPRITE = 0x5067,
    SEQ_NODE_X = 0x5069, SEQ_NODE_Y = 0x5099, SEQ_NODE_Z = 0x50C9,
    SEQ_NODE_DEPTH = 0x50F9, SEQ_LINK_ANGLE = 0x50FB, SEQ_LINK_TURN = 0x510F,
    SEQ_TIMER = 0x5123, SEQ_DEPTH_FALLING = 0x5125,
    ANCHOR_RECORD = 3, LINK_RECORD = 5,
    CHAIN_TEST_SEG = 0x0675, CHAIN_TEST_OFF = 0x11BC,
    CRAFT_DRAW_SEG = 0x02D5, CRAFT_DRAW_OFF = 0x0702,
    CLIP_SEG = 0x12D0, CLIP_OFF = 0x18BE,
    LEAVING_STATE = 44,
};

// The update's segment words (each names the far data).
enum : uint16_t {
    W_PROGRESS = 0x0EAA, W_BODY = 0x0EAE, W_CRAFT = 0x0EB0, W_TIMER = 0x0EB2, W_SIN = 0x0EB4, W_COS = 0x0EB6,
    W_VOICE = 0x0EB8, W_CLIPS = 0x0EBA, W_STATE = 0x0EBC, W_CURL = 0x0EBE,
};

struct SeqCopy {
    RecompAt at;
};

uint16_t node(uint16_t base, uint16_t chain, uint16_t n) { return (uint16_t)(base + 24 * chain + 4 * n); }
uint16_t link(uint16_t base, uint16_t chain, uint16_t k) { return (uint16_t)(base + 10 * chain + 2 * k); }

uint16_t half_size(CpuContext *c, uint8_t *fl, uint16_t record, uint16_t field) {
    return shr16(fl, st1_get16(c, 0, (uint16_t)(st1_sprite(record) + field)), 1);
}


// v % n, the signed 16-bit remainder.
uint16_t mod16(CpuContext *c, uint16_t v, uint16_t n, uint32_t image) {
    c->AX = v;
    cwd(c);
    c->CX = n;
    idiv16(c, c->CX, image);
    return c->DX;
}

// ---- set-up (0958:000E) ----------------------------------------------------------------------------------

enum : uint16_t { SETUP_NODE_POLL = 0x0190, SETUP_LINK_POLL = 0x0228, SETUP_TIP_POLL = 0x0262 };

void sequence_set_up_body(CpuContext *c, const SeqCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    st1_put32(c, 0, SEQ_X, 1600);
    st1_put32(c, 0, SEQ_Y, 1000);
    st1_put32(c, 0, SEQ_Z, 0);
    st1_put16(c, 0, SEQ_DX, 0);
    st1_put16(c, 0, SEQ_DY, 0);
    st1_put16(c, 0, SEQ_BODY_DEPTH, 0);
    st1_put16(c, 0, SEQ_NODE_DEPTH, 10);
    st1_put8(c, 0, SEQ_BODY_SPRITE, 4);
    st1_put16(c, 0, SEQ_TIMER, 0);
    c->SI = 0;
    do {
        const uint16_t n = c->SI;
        const uint32_t x = st1_get32(c, 0, SEQ_X), y = st1_get32(c, 0, SEQ_Y), z = st1_get32(c, 0, SEQ_Z);
        st1_put32(c, 0, node(SEQ_NODE_X, 1, n), st1_add32(fl, x, half_size(c, fl, ANCHOR_RECORD, 0)));
        st1_put32(c, 0, node(SEQ_NODE_Y, 1, n), y);
        st1_put32(c, 0, node(SEQ_NODE_Z, 1, n), z);
        st1_put32(c, 0, node(SEQ_NODE_X, 0, n), x);
        st1_put32(c, 0, node(SEQ_NODE_Y, 0, n), st1_add32(fl, y, half_size(c, fl, ANCHOR_RECORD, 2)));
        st1_put32(c, 0, node(SEQ_NODE_Z, 0, n), z);
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 6), rt_poll_fl(c, fl, recomp_image(k->at, SETUP_NODE_POLL)),
             cc_l(fl));
    c->SI = 0;
    do {
        st1_put16(c, 0, link(SEQ_LINK_ANGLE, 0, c->SI), 0);
        st1_put16(c, 0, link(SEQ_LINK_ANGLE, 1, c->SI), 180);
        st1_put16(c, 0, link(SEQ_LINK_TURN, 0, c->SI), (uint16_t)-15);
        st1_put16(c, 0, link(SEQ_LINK_TURN, 1, c->SI), 15);
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 5), rt_poll_fl(c, fl, recomp_image(k->at, SETUP_LINK_POLL)),
             cc_l(fl));
    c->SI = 0;
    do {
        st1_put16(c, 0, link(SEQ_LINK_TURN, 0, (uint16_t)(c->SI + 2)), 15);
        st1_put16(c, 0, link(SEQ_LINK_TURN, 1, (uint16_t)(c->SI + 3)), (uint16_t)-15);
        st1_put8(c, 0, (uint16_t)(SEQ_TIP_SPRITE + c->SI), (uint8_t)(6 + c->SI));
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 2), rt_poll_fl(c, fl, recomp_image(k->at, SETUP_TIP_POLL)),
             cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- update (0958:0272) ------------------------------------------------------------------------------------

// Layout of the update: its calls' returns and its loops' back edges.
enum : uint16_t {
    UPD_LOCALS = 8,
    RET_RAND_X = 0x0160, RET_RAND_Y = 0x01C4,
    POLL_ANGLES = 0x0290, POLL_ANGLE_CHAINS = 0x029C, POLL_TURNS = 0x0318,
    RET_CHAIN_TEST = 0x03F2, RET_CRAFT_DRAW = 0x03F7, RET_RAND_CLIP = 0x03FC,
    RET_CLIP1 = 0x0446, RET_CLIP2 = 0x04A2,
    RET_NODE_X = 0x04F0, RET_NODE_Y = 0x0540, POLL_NODES = 0x05D4, POLL_NODE_CHAINS = 0x05E0,
    POLL_LEAVING = 0x0070, FAULT_STEER = 0x0150, FAULT_TURN = 0x02A8, FAULT_CURL = 0x0360, FAULT_CLIP = 0x0410,
};

void add32_at(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t off, uint32_t d) {
    st1_put32(c, word, off, st1_add32(fl, st1_get32(c, word, off), d));
}

void leaving(CpuContext *c, uint8_t *fl, const SeqCopy *k) {
    add32_at(c, fl, W_BODY, SEQ_Y, 10);
    c->SI = 0;
    do {
        add32_at(c, fl, 0, node(SEQ_NODE_Y, 0, c->SI), 10);
        add32_at(c, fl, 0, node(SEQ_NODE_Y, 1, c->SI), 10);
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 6), rt_poll_fl(c, fl, recomp_image(k->at, POLL_LEAVING)),
             cc_l(fl));
    st1_put8(c, W_STATE, ST1_STAGE_STATE, LEAVING_STATE);
}

// A random step towards the craft on one axis: r % 8 while the body is below
// the craft's coordinate, r % 8 - 7 otherwise.
void steer(CpuContext *c, uint8_t *fl, const SeqCopy *k, uint16_t body, uint16_t craft, uint16_t step, uint16_t ret) {
    const uint16_t r = st1_rand(c, fl, k->at, ret);
    const uint16_t m = mod16(c, r, 8, recomp_image(k->at, FAULT_STEER));
    const bool below = st1_cmp32(fl, st1_get32(c, W_BODY, body), st1_get32(c, W_CRAFT, craft)) < 0;
    st1_put16(c, W_BODY, step, below ? m : (uint16_t)(m - 7));
}

// Link angles: each turned by its step, wrapped by 359.
void turn_links(CpuContext *c, uint8_t *fl, const SeqCopy *k) {
    c->DI = 0;
    do {
        c->SI = 0;
        do {
            const uint16_t at = link(SEQ_LINK_ANGLE, c->DI, c->SI);
            uint16_t a = add16(fl, st1_get16(c, 0, at), st1_get16(c, 0, link(SEQ_LINK_TURN, c->DI, c->SI)), 0);
            if (st1_cmp16s(fl, a, 359) > 0) a = sub16(fl, a, 359, 0);
            if (st1_cmp16s(fl, a, 0) < 0) a = add16(fl, a, 359, 0);
            st1_put16(c, 0, at, a);
        } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 5), rt_poll_fl(c, fl, recomp_image(k->at, POLL_ANGLES)),
                 cc_l(fl));
    } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, 2), rt_poll_fl(c, fl, recomp_image(k->at, POLL_ANGLE_CHAINS)),
             cc_l(fl));
}

// The turn row of each chain moves one link outwards, the tip's back to link 0.
void shift_turns(CpuContext *c, uint8_t *fl, const SeqCopy *k) {
    c->DI = 0;
    do {
        const uint16_t ch = c->DI;
        const uint16_t t = st1_get16(c, 0, link(SEQ_LINK_TURN, ch, 0));
        st1_put16(c, 0, link(SEQ_LINK_TURN, ch, 0), st1_get16(c, 0, link(SEQ_LINK_TURN, ch, 4)));
        for (uint16_t kk = 4; kk >= 2; --kk)
            st1_put16(c, 0, link(SEQ_LINK_TURN, ch, kk), st1_get16(c, 0, link(SEQ_LINK_TURN, ch, (uint16_t)(kk - 1))));
        st1_put16(c, 0, link(SEQ_LINK_TURN, ch, 1), t);
    } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, 2), rt_poll_fl(c, fl, recomp_image(k->at, POLL_TURNS)),
             cc_l(fl));
}

void curl(CpuContext *c, uint8_t *fl, const SeqCopy *k, uint16_t timer) {
    if (st1_get8(c, W_CURL, SEQ_DEPTH_FALLING) == 0) {
        st1_put16(c, W_CURL, SEQ_NODE_DEPTH, add16(fl, st1_get16(c, W_CURL, SEQ_NODE_DEPTH), 10, 0));
        const uint16_t m = mod16(c, timer, 10, recomp_image(k->at, FAULT_CURL));
        st1_put8(c, W_CURL, SEQ_DEPTH_FALLING, st1_cmp16s(fl, m, 3) < 0 ? 1 : 0);
        if (st1_get8(c, W_CURL, SEQ_TIP_SPRITE) == 6) st1_put8(c, W_CURL, SEQ_TIP_SPRITE, 7);
    } else {
        const uint16_t d = sub16(fl, st1_get16(c, W_CURL, SEQ_NODE_DEPTH), 1, 0);
        st1_put16(c, W_CURL, SEQ_NODE_DEPTH, d);
        st1_put8(c, W_CURL, SEQ_DEPTH_FALLING, st1_cmp16s(fl, d, -20) <= 0 ? 0 : 1);
        if (st1_get8(c, W_CURL, SEQ_TIP_SPRITE + 1) == 6) st1_put8(c, W_CURL, SEQ_TIP_SPRITE + 1, 7);
    }
}

// Clip `entry` of the clip table while no clip plays and the voice mode is 2.
bool clip_allowed(CpuContext *c) {
    return mem_rd16(c->DS, ST1_VOICE_STATUS) == 0 && st1_get8(c, W_VOICE, ST1_VOICE_MODE) == 2;
}

void play_clip(CpuContext *c, uint8_t *fl, const SeqCopy *k, uint16_t entry, uint16_t ret) {
    st1_es(c, W_CLIPS);
    const uint16_t table = mem_rd16(c->ES, ST1_CLIP_TABLE), table_seg = mem_rd16(c->ES, (uint16_t)(ST1_CLIP_TABLE + 2));
    const uint16_t off = mem_rd16(table_seg, (uint16_t)(table + 4 * entry));
    const uint16_t seg = mem_rd16(table_seg, (uint16_t)(table + 4 * entry + 2));
    push16(c, seg);
    push16(c, off);
    rt_call_far_fl(c, fl, nullptr, CLIP_SEG, CLIP_OFF, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 4);
}

// Nodes 1-5 of both chains from this frame's anchors, angles and depth step.
void place_nodes(CpuContext *c, uint8_t *fl, const SeqCopy *k) {
    const uint32_t L = st1_sext(half_size(c, fl, LINK_RECORD, 0));
    c->DI = 0;
    do {
        c->SI = 1;
        do {
            const uint16_t ch = c->DI, n = c->SI;
            const uint16_t a4 = (uint16_t)(st1_get16(c, 0, link(SEQ_LINK_ANGLE, ch, (uint16_t)(n - 1))) << 2);
            const uint32_t s = st1_get32(c, W_SIN, (uint16_t)(ST1_SIN + a4));
            const uint32_t dx = st1_muldiv(c, fl, k->at, L, s, 100, RET_NODE_X);
            st1_put32(c, 0, node(SEQ_NODE_X, ch, n), st1_add32(fl, st1_get32(c, 0, node(SEQ_NODE_X, ch, (uint16_t)(n - 1))), dx));
            const uint32_t co = st1_get32(c, W_COS, (uint16_t)(ST1_COS + a4));
            const uint32_t dy = st1_muldiv(c, fl, k->at, L, co, 100, RET_NODE_Y);
            st1_put32(c, 0, node(SEQ_NODE_Y, ch, n), st1_add32(fl, st1_get32(c, 0, node(SEQ_NODE_Y, ch, (uint16_t)(n - 1))), dy));
            st1_put32(c, 0, node(SEQ_NODE_Z, ch, n),
                     st1_add32(fl, st1_get32(c, 0, node(SEQ_NODE_Z, ch, (uint16_t)(n - 1))),
                               st1_sext(st1_get16(c, W_CURL, SEQ_NODE_DEPTH))));
        } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 6), rt_poll_fl(c, fl, recomp_image(k->at, POLL_NODES)),
                 cc_l(fl));
    } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, 2), rt_poll_fl(c, fl, recomp_image(k->at, POLL_NODE_CHAINS)),
             cc_l(fl));
}

// Clamp a body coordinate into lo..hi: at hi or above to hi, else at lo or below to lo.
void clamp(CpuContext *c, uint8_t *fl, uint16_t off, int32_t lo, int32_t hi) {
    const uint32_t v = st1_get32(c, W_BODY, off);
    if (st1_cmp32(fl, v, (uint32_t)hi) >= 0)
        st1_put32(c, W_BODY, off, (uint32_t)hi);
    else if (st1_cmp32(fl, v, (uint32_t)lo) <= 0)
        st1_put32(c, W_BODY, off, (uint32_t)lo);
}

void fight(CpuContext *c, uint8_t *fl, const SeqCopy *k) {
    // 1. the timer, from 3001 back to 1000
    uint16_t timer = inc16(fl, st1_get16(c, W_TIMER, SEQ_TIMER));
    if (st1_cmp16s(fl, timer, 3000) > 0) timer = 1000;
    st1_put16(c, W_TIMER, SEQ_TIMER, timer);
    // 2. anchors from the body as the last frame left it
    const uint16_t hw = half_size(c, fl, ANCHOR_RECORD, 0), hh = half_size(c, fl, ANCHOR_RECORD, 2);
    const uint32_t bx = st1_get32(c, W_BODY, SEQ_X), by = st1_get32(c, W_BODY, SEQ_Y), bz = st1_get32(c, W_BODY, SEQ_Z);
    st1_put32(c, 0, node(SEQ_NODE_X, 0, 0), st1_add32(fl, bx, hw));
    st1_put32(c, 0, node(SEQ_NODE_Y, 0, 0), st1_sub32(fl, by, hh));
    st1_put32(c, 0, node(SEQ_NODE_Z, 0, 0), bz);
    st1_put32(c, 0, node(SEQ_NODE_X, 1, 0), st1_sub32(fl, bx, hw));
    st1_put32(c, 0, node(SEQ_NODE_Y, 1, 0), st1_add32(fl, by, hh));
    st1_put32(c, 0, node(SEQ_NODE_Z, 1, 0), bz);
    // 3. the body's depth step while it zooms in
    st1_put16(c, W_BODY, SEQ_BODY_DEPTH, st1_cmp16s(fl, timer, 40) < 0 ? 8 : 0);
    // 4. steering every fifteenth frame
    if (mod16(c, timer, 15, recomp_image(k->at, FAULT_STEER)) == 0) {
        steer(c, fl, k, SEQ_X, ST1_CRAFT_X, SEQ_DX, RET_RAND_X);
        steer(c, fl, k, SEQ_Y, ST1_CRAFT_Y, SEQ_DY, RET_RAND_Y);
    }
    // 5, 6. link angles; the turn rows every twentieth frame
    turn_links(c, fl, k);
    if (mod16(c, timer, 20, recomp_image(k->at, FAULT_TURN)) == 0) shift_turns(c, fl, k);
    // 7. depth curl and tips
    curl(c, fl, k, timer);
    // 8, 9. the chain ends at their last places, then the craft
    rt_call_far_fl(c, fl, nullptr, CHAIN_TEST_SEG, CHAIN_TEST_OFF, recomp_cs(k->at), recomp_off(k->at, RET_CHAIN_TEST));
    rt_call_far_fl(c, fl, nullptr, CRAFT_DRAW_SEG, CRAFT_DRAW_OFF, recomp_cs(k->at), recomp_off(k->at, RET_CRAFT_DRAW));
    // 10. clip cues
    const uint16_t r = st1_rand(c, fl, k->at, RET_RAND_CLIP);
    if (mod16(c, r, 2, recomp_image(k->at, FAULT_CLIP)) != 0 && clip_allowed(c)) play_clip(c, fl, k, 1, RET_CLIP1);
    if (mod16(c, st1_get16(c, W_TIMER, SEQ_TIMER), 2, recomp_image(k->at, FAULT_CLIP)) == 0 && clip_allowed(c))
        play_clip(c, fl, k, 2, RET_CLIP2);
    // 11. the nodes
    place_nodes(c, fl, k);
    // 12, 13. the body moves, kept inside its box
    add32_at(c, fl, W_BODY, SEQ_X, st1_sext(st1_get16(c, W_BODY, SEQ_DX)));
    add32_at(c, fl, W_BODY, SEQ_Y, st1_sext(st1_get16(c, W_BODY, SEQ_DY)));
    add32_at(c, fl, W_BODY, SEQ_Z, st1_sext(st1_get16(c, W_BODY, SEQ_BODY_DEPTH)));
    clamp(c, fl, SEQ_X, 1500, 1700);
    clamp(c, fl, SEQ_Y, 960, 1050);
}

void sequence_update_body(CpuContext *c, const SeqCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, UPD_LOCALS, RT_SAVE_SI_DI);
    if (st1_cmp16s(fl, st1_get16(c, W_PROGRESS, ST1_PROGRESS), 1300) > 0)
        leaving(c, fl, k);
    else
        fight(c, fl, k);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- drawing (0958:0B53) ----------------------------------------------------------------------------------

// Each sprite's projection and blit take one stretch of the routine.
enum : uint16_t { DRAW_LOCALS = 8, DRAW_FIRST = 0x0030, DRAW_STEP = 0x00A0, POLL_DRAW_NODES = 0x0500,
                  POLL_DRAW_CHAINS = 0x050C, POLL_DRAW_TIPS = 0x0600 };

void draw_part(CpuContext *c, uint8_t *fl, const SeqCopy *k, uint16_t stretch, uint16_t x_off, uint16_t y_off,
               uint16_t z_off, uint16_t record) {
    const uint16_t base = (uint16_t)(DRAW_FIRST + DRAW_STEP * stretch);
    const uint16_t rec = st1_sprite(record);
    const St1Screen s = st1_project(c, fl, k->at, st1_get32(c, 0, x_off), st1_get32(c, 0, y_off), st1_get32(c, 0, z_off),
                                    rec, 0, 500, base);
    st1_blit(c, fl, k->at, s, rec, (uint16_t)(base + ST1_PROJECT_SPAN + 0x10));
}

void sequence_draw_body(CpuContext *c, const SeqCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, DRAW_LOCALS, RT_SAVE_SI_DI);
    draw_part(c, fl, k, 0, SEQ_X, SEQ_Y, SEQ_Z, st1_get8(c, 0, SEQ_BODY_SPRITE));
    c->DI = 0;
    do {
        c->SI = 0;
        do {
            draw_part(c, fl, k, 1, node(SEQ_NODE_X, c->DI, c->SI), node(SEQ_NODE_Y, c->DI, c->SI),
                      node(SEQ_NODE_Z, c->DI, c->SI), LINK_RECORD);
        } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, 5), rt_poll_fl(c, fl, recomp_image(k->at, POLL_DRAW_NODES)),
                 cc_l(fl));
    } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, 2), rt_poll_fl(c, fl, recomp_image(k->at, POLL_DRAW_CHAINS)),
             cc_l(fl));
    c->DI = 0;
    do {
        draw_part(c, fl, k, 2, node(SEQ_NODE_X, c->DI, 5), node(SEQ_NODE_Y, c->DI, 5), node(SEQ_NODE_Z, c->DI, 5),
                  st1_get8(c, 0, (uint16_t)(SEQ_TIP_SPRITE + c->DI)));
    } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, 2), rt_poll_fl(c, fl, recomp_image(k->at, POLL_DRAW_TIPS)),
             cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define SEQ_THUNK_set_up(prog, seg, off, ...) RECOMP_THUNK(SeqCopy, sequence_set_up_body, prog, seg, off, __VA_ARGS__)
#define SEQ_THUNK_update(prog, seg, off, ...) RECOMP_THUNK(SeqCopy, sequence_update_body, prog, seg, off, __VA_ARGS__)
#define SEQ_THUNK_draw(prog, seg, off, ...) RECOMP_THUNK(SeqCopy, sequence_draw_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) SEQ_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/stage1/sequence.inc"
#undef RECOMP_COPY
