// The stretches of the second and third sixth-stage mains that are one code
// at other offsets: start-up, frame steps 1 to 11 (clear, colour cycling,
// decoration spawn, the moves and updates, the second clear, the decoration
// draw), the status display, the craft stretch and the end-of-frame MIDI
// sound messages. Each takes the program's record (translated/stage6/sixth.h).
//
// Where the game's code indexes a table with an unchecked game value, the
// panel draws nothing: a lives value or a score digit outside 0-9 has no
// picture (the lives word is -1 in the game-over frames), and the gauge
// shows at most its four units. A hit lowers the shield only while it is
// above 0, so a used-up shield stays 0 and the craft-destroyed sequence,
// which runs at exactly 0, always starts.
#include "translated/stage6/sixth.h"

namespace {

// R_ values are return offsets for the call helpers, P_ is the place handed to rt_poll_fl, and D_
// is the one given to the division helper. They are combined with the record's `at`, so one set
// serves both mains. Changing a value alters the guest address that goes with a call, not which
// routine is called.
enum : uint16_t {
    // start-up and frame steps 1-11 (guest offsets of the template)
    R_EXIT = 0x005E,
    R_LOADER = 0x0066,
    R_REF = 0x006B,
    R_CRAFT_SETUP = 0x0070,
    R_SOUND = 0x008D,
    R_MIDI_INIT = 0x00D2,
    P_MIDI_INIT = 0x00DE,
    R_PLAY = 0x00FE,
    R_STARS = 0x0106,
    R_DECO_CLEAR = 0x010B,
    R_CLEAR1 = 0x012A,
    R_CYCLE = 0x013E,
    R_RAND = 0x0146,
    D_DECO = 0x0148,
    R_DECO_SPAWN = 0x0159,
    R_STAR_MOVE = 0x015E,
    R_DECO_MOVE = 0x0163,
    R_CRAFT_CONTROL = 0x0168,
    R_BULLETS = 0x016D,
    R_OBJECTS = 0x0172,
    R_EXPLOSIONS = 0x0177,
    R_CLEAR2 = 0x0196,
    R_DECO_DRAW = 0x019E,
    MIDI_INIT_BYTES = 199,
    // 320 * 200 bytes, one per pixel. The value does not fit a signed 16-bit word, so it must stay
    // unsigned wherever it is pushed.
    BUFFER_BYTES = 64000,
};

// Distances of the status display's calls and polls from the top bar's draw.
enum : uint16_t {
    PANEL_BOX = 0x3C,
    PANEL_ICON = 0x8E,
    // The stride from one item slot to the next. It equals PANEL_ICON by value but plays another
    // part: the icon of kind 1 returns at r + 0x8E + 0x8E.
    PANEL_SLOT = 0x8E,
    PANEL_UNIT = 0x1FD,
    PANEL_UNIT_POLL = 0x200,
    PANEL_FRAME = 0x222,
    PANEL_SYMBOL = 0x24B,
    PANEL_LIVES = 0x27D,
    PANEL_MARK = 0x2D0,
    PANEL_MARK_POLL = 0x2D3,
    PANEL_LREM = 0x30B,
    PANEL_LMUL = 0x312,
    PANEL_DIGIT = 0x32E,
    PANEL_LDIV = 0x344,
    PANEL_POLL_LOW = 0x353,
    PANEL_POLL_HIGH = 0x35C,
};

// Indexes into the table at `items`, except GAUGE_UNITS, which is a loop limit and matches the
// four coordinate pairs set up in sixth_start. ITEM_ICON is the first of three neighbours: kinds 0
// to 2 use items 2, 3 and 4.
enum : uint16_t { ITEM_BAR = 0, ITEM_ICON = 2, ITEM_MARK = 10, ITEM_LIVES = 11, ITEM_BOX = 12, GAUGE_UNITS = 4 };

// _fmemset(g_draw_buffer, 0, 64000L): the count goes as a 32-bit value.
void clear_buffer(CpuContext *c, uint8_t *fl, const SixthHead *k, uint16_t ret) {
    // Arguments go last to first: count high, count low, fill value, then the pointer's segment
    // and offset. That makes five words, hence the 10 bytes dropped after the call.
    push16(c, 0);
    push16(c, BUFFER_BYTES);
    push16(c, 0);
    sixth_es(c, k->w_buffer, k->lib_seg);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->draw_buffer + 2)));
    push16(c, mem_rd16(c->ES, k->draw_buffer));
    sixth_crt(c, fl, k->at, k->crt, k->crt->fmemset, ret);
    rt_add_sp(c, fl, 10);
}

void call(CpuContext *c, uint8_t *fl, const SixthHead *k, SixthAddr to, uint16_t ret) { sixth_call(c, fl, k->at, to, ret); }

// One corner sprite: (x, y, item of the bank table, mirror 0).
void corner(CpuContext *c, uint8_t *fl, const SixthPanel *k, int x, int y, uint16_t table, uint16_t item, uint16_t ret) {
    // The mirror flag is the last argument, so it is pushed first and x ends up on top. The item's
    // far address counts for two of the five words removed below.
    push16(c, 0);
    // The word is 0 here, so the table pointer is reached through the paragraph of far_seg and not
    // through a DGROUP word.
    sixth_push_item(c, 0, k->far_seg, table, item);
    push16(c, (uint16_t)y);
    push16(c, (uint16_t)x);
    sixth_call(c, fl, k->at, k->corner, ret);
    rt_add_sp(c, fl, 10);
}

// Besides returning the value, this leaves ES on the far segment, so an ES set up earlier by a
// caller is lost.
uint16_t far16(CpuContext *c, uint16_t seg, uint16_t off) {
    c->ES = rt_seg(seg);
    return mem_rd16(c->ES, off);
}

uint8_t far8(CpuContext *c, uint16_t seg, uint16_t off) {
    c->ES = rt_seg(seg);
    return mem_rd8(c->ES, off);
}

// A 32-bit C-library operation on (a, b), b pushed first; DX:AX the result.
uint32_t long_op(CpuContext *c, uint8_t *fl, const SixthPanel *k, uint16_t fn, uint32_t a, uint32_t b, uint16_t ret) {
    // Eight bytes are pushed and no rt_add_sp follows, because these C-library long helpers remove
    // their own arguments. Adding a clean-up here would unbalance the stack.
    push16(c, (uint16_t)(b >> 16));
    push16(c, (uint16_t)b);
    push16(c, (uint16_t)(a >> 16));
    push16(c, (uint16_t)a);
    sixth_crt(c, fl, k->at, k->crt, fn, ret);
    return (uint32_t)c->DX << 16 | c->AX;
}

}  // namespace

// Runs once, before the frame loop. The caller must already have set up the BP frame with
// SIXTH_LOCALS bytes, as the gauge tables and the step counter are stored there and read again by
// sixth_panel and sixth_midi.
void sixth_start(CpuContext *c, uint8_t *fl, const SixthHead *k) {
    // Places of the four gauge units in the order they fill: (0,170), (0,185), (15,185), (15,170),
    // that is down the left side and then up the right.
    static const int16_t kUnitX[4] = {0, 0, 15, 15}, kUnitY[4] = {170, 185, 185, 170};
    for (int i = 0; i < 4; ++i) {
        rt_bp_wr16(c, SIXTH_UNIT_X + 2 * i, (uint16_t)kUnitX[i]);
        rt_bp_wr16(c, SIXTH_UNIT_Y + 2 * i, (uint16_t)kUnitY[i]);
    }
    rt_bp_wr16(c, SIXTH_STEP, 0);

    // argv[3][0]
    c->ES = rt_bp16(c, 10);
    // BP+8 and BP+10 hold the far pointer to the argument array. Its entries are far pointers of 4
    // bytes, so entry 3 has its offset at +12 and its segment at +14.
    c->BX = rt_bp16(c, 8);
    const uint16_t arg_off = mem_rd16(c->ES, (uint16_t)(c->BX + 12)), arg_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 14));
    c->ES = arg_seg;
    // The comparison goes through the guest flags: cmp8 fills `fl`, and the zero flag tested next
    // means the letter matches this program's route.
    cmp8(fl, mem_rd8(c->ES, arg_off), k->route);
    if (!fl[FG_ZF]) {
        // A wrong route letter ends the program with exit code 0. The pushed word is not dropped,
        // since the C library's exit does not return.
        push16(c, 0);
        sixth_crt(c, fl, k->at, k->crt, k->crt->exit, R_EXIT);
    }

    call(c, fl, k, k->loader, R_LOADER);
    call(c, fl, k, k->ref_load, R_REF);
    call(c, fl, k, k->craft_setup, R_CRAFT_SETUP);

    sixth_es(c, k->w_ref, k->far_seg);
    // The second byte of `ref` is pushed first so that the first byte becomes argument one. Both
    // are widened to words, which is why 4 bytes come off afterwards.
    push16(c, mem_rd8(c->ES, (uint16_t)(k->ref + 1)));
    sixth_es(c, k->w_ref, k->far_seg);
    push16(c, mem_rd8(c->ES, k->ref));
    call(c, fl, k, k->sound_setup, R_SOUND);
    rt_add_sp(c, fl, 4);

    sixth_es(c, k->w_ref, k->far_seg);
    const uint8_t device = mem_rd8(c->ES, k->ref);
    // The same device test guards sixth_midi at the end of the frame; the two have to agree, or
    // messages would go out without the block sent here.
    if (device == 3 || device == 4) {
        // The counter lives in the guest's SI, so the routine behind midi_out must preserve SI.
        // The block address and the far pointer are fetched anew for each of the 199 bytes.
        for (c->SI = 0; c->SI < MIDI_INIT_BYTES;) {
            sixth_es(c, k->w_midi_block, k->far_seg);
            push16(c, mem_rd8(c->ES, (uint16_t)(k->midi_block + c->SI)));
            sixth_es(c, k->w_midi_out, k->far_seg);
            rt_call_far_ptr_fl(c, fl, mem_rd16(c->ES, (uint16_t)(k->midi_out + 2)), mem_rd16(c->ES, k->midi_out),
                               recomp_cs(k->at), recomp_off(k->at, R_MIDI_INIT));
            rt_add_sp(c, fl, 2);
            c->SI = inc16(fl, c->SI);
            rt_poll_fl(c, fl, recomp_image(k->at, P_MIDI_INIT));
        }
    }

    sixth_es(c, k->w_repeat, k->far_seg);
    // The repeat byte is set before the play call, so it is already in place when that routine
    // runs.
    mem_wr8(c->ES, k->song_repeat, 1);
    sixth_es(c, k->w_song, k->far_seg);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->song + 2)));
    push16(c, mem_rd16(c->ES, k->song));
    call(c, fl, k, k->play, R_PLAY);
    rt_add_sp(c, fl, 4);
    call(c, fl, k, k->star_setup, R_STARS);
    call(c, fl, k, k->deco_clear, R_DECO_CLEAR);
}

// The moves and updates run between two clears of the buffer. Whatever they leave there is wiped,
// and the decoration draw is the first to put down pixels that can reach the shown frame, so later
// sprites lie over it.
void sixth_frame_head(CpuContext *c, uint8_t *fl, const SixthHead *k) {
    clear_buffer(c, fl, k, R_CLEAR1);
    // Pushed in reverse: the routine receives 1, 240, 253.
    push16(c, 253);
    push16(c, 240);
    push16(c, 1);
    call(c, fl, k, k->cycle, R_CYCLE);
    rt_add_sp(c, fl, 6);

    sixth_crt(c, fl, k->at, k->crt, k->crt->rand, R_RAND);
    // rand() is not negative, so the remainder lies in 0 to 100. Values 96 to 100 pass, 5 out of
    // 101, which gives a spawn in roughly one frame out of twenty.
    if (sixth_rem16(c, c->AX, 101, recomp_image(k->at, D_DECO)) > 95) call(c, fl, k, k->deco_spawn, R_DECO_SPAWN);

    call(c, fl, k, k->star_move, R_STAR_MOVE);
    call(c, fl, k, k->deco_move, R_DECO_MOVE);
    call(c, fl, k, k->craft_control, R_CRAFT_CONTROL);
    call(c, fl, k, k->bullet_update, R_BULLETS);
    call(c, fl, k, k->object_logic, R_OBJECTS);
    call(c, fl, k, k->explosion_update, R_EXPLOSIONS);
    clear_buffer(c, fl, k, R_CLEAR2);
    call(c, fl, k, k->deco_draw, R_DECO_DRAW);
}

// The parts are drawn in a fixed order, so later ones cover earlier ones. Game state is read but
// not changed: the score is divided down in a copy in the frame. The return offsets are all
// measured from `ret`, the return of the first draw.
void sixth_panel(CpuContext *c, uint8_t *fl, const SixthPanel *k) {
    const uint16_t r = k->ret;
    c->ES = rt_seg(k->far_seg);
    const uint16_t bar_off = mem_rd16(c->ES, k->items), bar_seg = mem_rd16(c->ES, (uint16_t)(k->items + 2));
    // The first word of an item record serves as its width, which centres the bar on the 320-pixel
    // line: a width of 200 gives x = 60. The cast to 16 bits comes before the shift, so the
    // halving is unsigned.
    const uint16_t bar_x = (uint16_t)((uint16_t)(320 - mem_rd16(bar_seg, (uint16_t)(bar_off + 10 * ITEM_BAR))) >> 1);
    rt_bp_wr16(c, SIXTH_BAR_X, bar_x);
    corner(c, fl, k, bar_x, 0, k->items, ITEM_BAR, r);

    for (uint16_t kind = 0; kind < 3; ++kind) {
        if (far8(c, k->far_seg, (uint16_t)(k->owned + kind)) == 0) continue;
        const uint16_t x = rt_bp16(c, SIXTH_BAR_X);
        // Slots sit 18 pixels apart, counted from the bar's left edge. For kind 2 the box goes to
        // bar x + 41 and the icon to bar x + 44. A kind that is not owned leaves its slot empty;
        // the others do not close up.
        corner(c, fl, k, x + 5 + 18 * kind, 4, k->items, ITEM_BOX, (uint16_t)(r + PANEL_BOX + PANEL_SLOT * kind));
        const bool selected = far8(c, k->far_seg, k->selected) == kind;
        // The selected kind's icon blinks: it is drawn when the low two bits of the counter are 0,
        // one value in four. The other owned icons are drawn steadily.
        if (!selected || (far8(c, k->far_seg, k->counter) & 3) == 0)
            corner(c, fl, k, x + 8 + 18 * kind, 6, k->items, (uint16_t)(ITEM_ICON + kind),
                   (uint16_t)(r + PANEL_ICON + PANEL_SLOT * kind));
    }

    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        const int16_t shield = (int16_t)far16(c, k->far_seg, k->shield);
        // The comparison with the shield is signed, so a negative shield shows no unit. A shield
        // of 2 draws the units at (0,170) and (0,185).
        if ((int16_t)c->SI >= shield || c->SI >= GAUGE_UNITS) break;
        corner(c, fl, k, (int16_t)rt_bp16(c, SIXTH_UNIT_X + 2 * c->SI), (int16_t)rt_bp16(c, SIXTH_UNIT_Y + 2 * c->SI),
               k->gauge, (uint16_t)(c->SI + 1), (uint16_t)(r + PANEL_UNIT));
        rt_poll_fl(c, fl, recomp_image(k->at, (uint16_t)(r + PANEL_UNIT_POLL)));
    }
    // Item 0 of the gauge table is the surround, which is why the units start at item 1. Drawn
    // after them, it lies on top.
    corner(c, fl, k, 1, 170, k->gauge, 0, (uint16_t)(r + PANEL_FRAME));
    corner(c, fl, k, 290, 180, k->items, ITEM_LIVES, (uint16_t)(r + PANEL_SYMBOL));
    const uint16_t lives = far16(c, k->far_seg, k->lives);
    // Lives are held unsigned, so a word of -1 reads as 65535 and one comparison rejects both ends
    // of the range.
    if (lives <= 9) corner(c, fl, k, 310, 182, k->digits, lives, (uint16_t)(r + PANEL_LIVES));

    c->ES = rt_seg(k->far_seg);
    const uint16_t mark_off = mem_rd16(c->ES, k->items), mark_seg = mem_rd16(c->ES, (uint16_t)(k->items + 2));
    // The mark's own width is the spacing between marks, so they stand edge to edge from x = 240.
    const uint16_t mark_w = mem_rd16(mark_seg, (uint16_t)(mark_off + 10 * ITEM_MARK));
    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        // One mark more than the shot level: level 0 shows one, level 2 shows three, at 240, 240 +
        // w and 240 + 2w.
        const int16_t marks = (int16_t)(far16(c, k->far_seg, k->shot_level) + 1);
        if ((int16_t)c->SI >= marks) break;
        corner(c, fl, k, (uint16_t)(240 + c->SI * mark_w), 8, k->items, ITEM_MARK, (uint16_t)(r + PANEL_MARK));
        rt_poll_fl(c, fl, recomp_image(k->at, (uint16_t)(r + PANEL_MARK_POLL)));
    }

    sixth_es(c, k->w_score, k->far_seg);
    rt_bp_wr32(c, SIXTH_SCORE, mem_rd32(c->ES, k->score));
    // Digits come out lowest first, so x starts at the rightmost place and moves left by 6. For
    // 1234 the 4 lands at 60, the 3 at 54, the 2 at 48 and the 1 at 42. The end test sits at the
    // bottom of the loop, so a score of 0 still shows one 0.
    c->DI = 60;
    for (;;) {
        const uint32_t v = rt_bp32(c, SIXTH_SCORE);
        const int32_t d = (int32_t)long_op(c, fl, k, k->crt->lrem, v, 10, (uint16_t)(r + PANEL_LREM));
        long_op(c, fl, k, k->crt->lmul, (uint32_t)d, 10, (uint16_t)(r + PANEL_LMUL));
        if (d >= 0 && d <= 9) corner(c, fl, k, (int16_t)c->DI, 4, k->digits, (uint16_t)d, (uint16_t)(r + PANEL_DIGIT));
        rt_bp_wr32(c, SIXTH_SCORE, long_op(c, fl, k, k->crt->ldiv, v, 10, (uint16_t)(r + PANEL_LDIV)));
        c->DI = (uint16_t)(c->DI - 6);
        // The 32-bit quotient is tested for zero one word at a time, with a separate poll address
        // for each. A quotient of 65536 has a low word of 0 and goes on through the high-word
        // branch.
        if (rt_bp16(c, SIXTH_SCORE) != 0) {
            rt_poll_fl(c, fl, recomp_image(k->at, (uint16_t)(r + PANEL_POLL_LOW)));
            continue;
        }
        if (rt_bp16(c, SIXTH_SCORE + 2) == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, (uint16_t)(r + PANEL_POLL_HIGH)));
    }
}

namespace {

// Pushes the five words of a craft sprite and leaves the call and the stack clean-up to the
// caller. This lets craft_flash put a colour beneath them first.
void craft_item(CpuContext *c, const SixthCraft *k, int x, int y) {
    push16(c, 0);
    sixth_es(c, k->w_craft, k->far_seg);
    // The frame byte is an argument, so it is read through the ES set just above, before
    // sixth_push_item loads ES again.
    sixth_push_item(c, k->w_craft, k->far_seg, k->sprite_craft, mem_rd8(c->ES, k->frame));
    push16(c, (uint16_t)y);
    push16(c, (uint16_t)x);
}

// Signed read that leaves ES on the craft's segment. sixth_craft relies on this when it writes the
// shield back directly after reading it.
int16_t craft16(CpuContext *c, const SixthCraft *k, uint16_t off) {
    sixth_es(c, k->w_craft, k->far_seg);
    return (int16_t)mem_rd16(c->ES, off);
}

uint8_t craft8(CpuContext *c, const SixthCraft *k, uint16_t off) {
    sixth_es(c, k->w_craft, k->far_seg);
    return mem_rd8(c->ES, off);
}

void craft_wr8(CpuContext *c, const SixthCraft *k, uint16_t off, uint8_t v) {
    sixth_es(c, k->w_craft, k->far_seg);
    mem_wr8(c->ES, off, v);
}

void craft_plain(CpuContext *c, uint8_t *fl, const SixthCraft *k, uint16_t ret) {
    craft_item(c, k, craft16(c, k, k->x), craft16(c, k, k->y));
    sixth_call(c, fl, k->at, k->corner, ret);
    rt_add_sp(c, fl, 10);
}

// The craft frame as a silhouette in g_brightest_colour.
void craft_flash(CpuContext *c, uint8_t *fl, const SixthCraft *k, uint16_t ret) {
    // The colour is the silhouette routine's last argument, so it goes under the five sprite
    // words; the six together are the 12 bytes removed.
    sixth_es(c, k->w_bright, k->far_seg);
    push16(c, mem_rd16(c->ES, k->brightest));
    craft_item(c, k, craft16(c, k, k->x), craft16(c, k, k->y));
    sixth_call(c, fl, k->at, k->silhouette, ret);
    rt_add_sp(c, fl, 12);
}

uint16_t tick16(CpuContext *c, const SixthCraft *k) {
    sixth_dgroup(c, k->w_tick16);
    return mem_rd16(c->ES, k->tick16);
}

}  // namespace

void sixth_craft(CpuContext *c, uint8_t *fl, const SixthCraft *k) {
    const SixthCraftRets &r = k->ret;
    sixth_es(c, k->w_zoom, k->far_seg);
    // While the zoom byte is set, just the scaled sprite is drawn, with item 1 and not the current
    // frame. The early return also skips the hit handling, so a hit flag set meanwhile stays
    // pending.
    if (mem_rd8(c->ES, k->zoom) != 0) {
        push16(c, craft8(c, k, k->scale));
        push16(c, 0);
        sixth_push_item(c, k->w_craft, k->far_seg, k->sprite_craft, 1);
        push16(c, (uint16_t)craft16(c, k, k->y));
        push16(c, (uint16_t)craft16(c, k, k->x));
        sixth_call(c, fl, k->at, k->scaled, r.zoom);
        rt_add_sp(c, fl, 12);
        return;
    }

    if (craft16(c, k, k->shield) > 0) {
        craft_plain(c, fl, k, r.craft);
        sixth_dgroup(c, k->w_tick32);
        // The parity of the 32-bit tick count picks the flame picture: odd takes item 0, even
        // takes item 1.
        const uint16_t odd = sixth_parity(c, fl, k->at, k->crt, mem_rd32(c->ES, k->tick32), r.ulrem);
        const int16_t fx = craft16(c, k, k->flame_x), fy = (int16_t)(craft16(c, k, k->y) + 29);
        push16(c, 0);
        if (odd) {
            sixth_push_item(c, k->w_craft, k->far_seg, k->sprite_flame, 0);
            push16(c, (uint16_t)fy);
            push16(c, (uint16_t)fx);
            sixth_call(c, fl, k->at, k->corner, r.flame0);
        } else {
            sixth_push_item(c, k->w_craft, k->far_seg, k->sprite_flame, 1);
            // Taking 29 off again brings back the craft's y, so flame1_dy counts from the craft
            // and not from flame item 0. With y = 150 and flame1_dy = 29 both pictures sit at 179.
            push16(c, (uint16_t)(fy - 29 + k->flame1_dy));
            push16(c, (uint16_t)(fx + k->flame1_dx));
            sixth_call(c, fl, k->at, k->corner, r.flame1);
        }
        // One clean-up serves both branches: the mirror word pushed before the branch plus four
        // words pushed inside it.
        rt_add_sp(c, fl, 10);
    }

    // A hit counts while no blink is running. It costs one shield unit and starts the blink, which
    // then shields the craft from further loss.
    if (craft8(c, k, k->hit) != 0 && craft8(c, k, k->blink) == 0) {
        craft_flash(c, fl, k, r.hit);
        const int16_t shield = craft16(c, k, k->shield);
        // ES still points at the craft's segment from the read above; a call put between the two
        // could send this write elsewhere.
        if (shield > 0) mem_wr16(c->ES, k->shield, (uint16_t)(shield - 1));
        craft_wr8(c, k, k->hit, 0);
        craft_wr8(c, k, k->blink, 1);
        mem_wr16(c->DS, SIXTH_BLINK_END, (uint16_t)(tick16(c, k) + 10));
    } else if (craft8(c, k, k->blink) != 0 && craft16(c, k, k->shield) > 0) {
        // The craft is drawn a second time over the plain one: as a silhouette on odd ticks up to
        // the end mark, otherwise plain. For a hit at tick 100 the mark is 110, so 101 to 109 can
        // flash, and the blink ends when the tick reads 111.
        const uint16_t t = tick16(c, k);
        if ((t & 1) != 0 && mem_rd16(c->DS, SIXTH_BLINK_END) >= t)
            craft_flash(c, fl, k, r.blink_flash);
        else
            craft_plain(c, fl, k, r.blink_plain);
        // Hits taken during the blink are thrown away here. Without this a leftover flag would
        // count as a new hit as soon as the blink ended.
        craft_wr8(c, k, k->hit, 0);
        if (mem_rd16(c->DS, SIXTH_BLINK_END) < tick16(c, k)) craft_wr8(c, k, k->blink, 0);
    }

    // The shield is read again, so the hit that takes the last unit reaches this call in the same
    // frame. There is no latch here: the routine is called in each frame that gets this far with a
    // shield of 0.
    if (craft16(c, k, k->shield) == 0) sixth_call(c, fl, k->at, k->destroyed, r.destroyed);

    if (craft8(c, k, k->side) != 0) {
        // Cycles through items 3, 4 and 5 as the counter moves.
        const uint16_t item = (uint16_t)(3 + craft8(c, k, k->counter) % 3);
        // The first sound request byte also shifts the side sprites down, 2 pixels for a value of
        // 1. It must be read before sixth_midi clears the requests.
        const int16_t y = (int16_t)(craft16(c, k, k->y) + 5 + 2 * mem_rd8(c->DS, SIXTH_SOUND_REQUESTS));
        const int16_t dx[2] = {3, 29};
        const uint16_t ret[2] = {r.side_left, r.side_right};
        for (int i = 0; i < 2; ++i) {
            push16(c, 0);
            sixth_push_item(c, k->w_craft, k->far_seg, k->sprite_craft, item);
            push16(c, (uint16_t)y);
            push16(c, (uint16_t)(craft16(c, k, k->x) + dx[i]));
            sixth_call(c, fl, k->at, k->centred, ret[i]);
            rt_add_sp(c, fl, 10);
        }
    }
}

void sixth_intro(CpuContext *c, uint8_t *fl, uint16_t w_step, uint16_t far_seg, uint32_t idiv_addr) {
    (void)fl;
    // The counter comes to rest at 114, and st62 tests for exactly that value.
    if ((int16_t)mem_rd16(c->DS, SIXTH_INTRO_COUNTER) >= SIXTH_INTRO_END) return;
    sixth_es(c, w_step, far_seg);
    // Starting from 0 the step runs 2, 4 and so on to 14, then back to 0 on the eighth call, when
    // the counter moves. The step has to stay even, as an odd value would never come round to 0.
    const int16_t step = sixth_rem16(c, (uint16_t)(mem_rd16(c->ES, SIXTH_INTRO_STEP) + 2), 16, idiv_addr);
    sixth_es(c, w_step, far_seg);
    mem_wr16(c->ES, SIXTH_INTRO_STEP, (uint16_t)step);
    if (step != 0) return;
    int16_t n = (int16_t)(mem_rd16(c->DS, SIXTH_INTRO_COUNTER) + 1);
    if (n >= SIXTH_INTRO_END) n = SIXTH_INTRO_END;
    mem_wr16(c->DS, SIXTH_INTRO_COUNTER, (uint16_t)n);
}

namespace {

// Spacing of return offsets: 0x10 between the bytes of a message, 0x3E between messages. The third
// byte of the second message returns at ret + 0x3E + 0x20 = ret + 0x5E.
enum : uint16_t { MIDI_BYTE_STEP = 0x10, MIDI_GROUP_STEP = 0x3E, MIDI_IDIV_BEFORE = 0x1B };

// Three bytes through g_midi_out: the word pushed once, rewritten before the
// second and the third call, removed after the third.
void midi_message(CpuContext *c, uint8_t *fl, const SixthMidi *k, const uint8_t (&bytes)[3], uint16_t ret) {
    push16(c, bytes[0]);
    for (int i = 0; i < 3; ++i) {
        // Overwriting the top of the stack works because the called routine leaves its argument
        // there; one that removed it would make this write hit another word.
        if (i) mem_wr16(c->SS, c->SP, bytes[i]);
        sixth_es(c, k->w_midi, k->far_seg);
        rt_call_far_ptr_fl(c, fl, mem_rd16(c->ES, (uint16_t)(k->midi_out + 2)), mem_rd16(c->ES, k->midi_out),
                           recomp_cs(k->at), recomp_off(k->at, (uint16_t)(ret + MIDI_BYTE_STEP * i)));
    }
    rt_add_sp(c, fl, 2);
}

}  // namespace

void sixth_midi(CpuContext *c, uint8_t *fl, const SixthMidi *k) {
    static const uint8_t kOff[3] = {0xBE, 0x78, 0x00};
    static const uint8_t kNotes[3][3] = {{0x9E, 0x4A, 0x7F}, {0x9E, 0x3D, 0x7F}, {0x9E, 0x4B, 0x7F}};
    sixth_es(c, k->w_ref, k->far_seg);
    const uint8_t device = mem_rd8(c->ES, k->ref);
    if (device == 3 || device == 4) {
        const uint16_t step = rt_bp16(c, SIXTH_STEP);
        // st62 adds 5 to the step in each frame before coming here, so from 0 it reads 5, 10, 15,
        // 20 and this message goes out at 10 and 20. It precedes the three below, so their
        // messages are the last sent in a frame.
        if (sixth_rem16(c, step, 10, recomp_image(k->at, (uint16_t)(k->ret - MIDI_IDIV_BEFORE))) == 0)
            midi_message(c, fl, k, kOff, k->ret);
        for (int i = 0; i < 3; ++i)
            if (mem_rd8(c->DS, (uint16_t)(SIXTH_SOUND_REQUESTS + i)) != 0)
                midi_message(c, fl, k, kNotes[i], (uint16_t)(k->ret + MIDI_GROUP_STEP * (i + 1)));
    }
    // Outside the device test on purpose of effect: the requests are dropped for other devices
    // too, so a request lasts until the end of one frame at most.
    for (int i = 2; i >= 0; --i) mem_wr8(c->DS, (uint16_t)(SIXTH_SOUND_REQUESTS + i), 0);
}
