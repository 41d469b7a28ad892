// The per-frame object routine over every copy of both builds: the craft's
// hit box, and one table of slot cases for each step of the pass (window
// removal, craft contact and its tail, falling objects, animation, movement
// and aimed fire). The DGROUP words come from the copy tables' figures, so
// a word the routine derives wrongly reaches a decoy.
//
// Every word names a paragraph of its own, holding the variables the
// routine reaches through it; every other word's paragraph holds decoys at
// the same offsets, so a read or write through the wrong word shows. The
// words through which the routine and the removal reach the records' energy
// hold the far data's paragraph itself: the records' other fields are
// reached through that constant, and an energy written through one of them
// is read through another in the same pass. Of the hit box, the words that
// read back what the set-up wrote (the hit width and height, the box edges
// the contact test reads) hold the values the set-up leaves there.
#include "tests/support/copy_figures.h"
#include "tests/support/word_decoys.h"
#include "tests/translated/stage_objects/object_rows.h"

#include <functional>
#include <string>
#include <vector>

namespace {

struct ObjFrameRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    FrameBuild build;
    uint16_t far_para, phase_word, phase, player_word, craft_x, hit_w, box_bottom, margin;
    uint32_t poll;
    uint16_t state_word, sprites, clip_left, score, score_word, contact_score, hit_word;
    uint16_t explode_seg, explode_off, explode_ret;
    uint16_t sound_word, tail_score_word, tail_state_word;
    FrameTail tail;
    uint16_t remove, drop_seg, drop_off, tail_ret, fall_ret, fall_x_ret;
    uint32_t mode_jump;
    uint16_t move_clip_word, move_store_word, types_word, types, origin;
    uint16_t period, level_word, entering_word, fire_seg, fire_off, fire_ret;
};
#define RECOMP_COPY OBJ_ROW
const ObjFrameRow kObjFrameRows[] = {
#include "tests/translated/stage_objects/figures/object_frame.inc"
};
#undef RECOMP_COPY

// Every column of every copy row against the figures of its program, each
// row read as its entry and its values in the copy list's own order.
using FrameFlat = FlatCopyRow<48>;
#define RECOMP_COPY FLAT_COPY_ROW
const FrameFlat kObjFrameCopies[] = {
#include "translated/stage_objects/object_frame.inc"
};
const FrameFlat kObjFrameFigures[] = {
#include "tests/translated/stage_objects/figures/object_frame.inc"
};
#undef RECOMP_COPY

TEST(ObjectFrameRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("ObjFrame", kObjFrameCopies, kObjFrameFigures);
}

// The copy tables' own figures for what the routine derives: the set-up's
// eight words, the removal's sprite and clip words, the contact test's
// words (state, right, sprite, left, bottom, top), the craft's y, frame,
// bank pointer, hit flag, shot level (0: not read) and g_hit_height, the
// removal's and the movement's clip offsets, the movement's sprite and clip
// words, the origin word, the animation's jumps, the fire calls' returns,
// the locals and the bottom margin; the far offsets of the craft's x, of
// g_hit_width and of g_hit_box_bottom.
struct FrameFigures {
    const char *prog;
    uint16_t setup[8], rm_sprite, rm_clip[4], contact[6], craft[6], clip[4];
    std::vector<uint16_t> move_clip;
    uint16_t move_sprite;
    std::vector<uint16_t> move_clip_words;
    uint16_t origin_word;
    std::vector<uint32_t> jumps;
    std::vector<uint16_t> fire_rets;
    int locals, margin;
    uint16_t craft_x, hit_w, box_bottom;
};
const FrameFigures kFigures[] = {
    {"st2", {0x0C78, 0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C82, 0x0C84, 0x0C86}, 0x0C88, {0x0C8A, 0x0C8C, 0x0C8E, 0x0C90}, {0x0C74, 0x0C92, 0x0C88, 0x0C94, 0x0C86, 0x0C96}, {0x0D4C, 0x0D56, 0x0D60, 0x0D58, 0x0D46, 0x06E6}, {0x000E, 0x0010, 0x0012, 0x0014}, {}, 0x0000, {}, 0x0CA2, {0x401C, 0x4024, 0x402C, 0x4034, 0x4037}, {0x0AB1, 0x0B17, 0x0B7D}, 16, 6, 0x0D4A, 0x06E4, 0x0C1E},
    {"st22", {0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C82, 0x0C84, 0x0C86, 0x0C88}, 0x0C8A, {0x0C8C, 0x0C8E, 0x0C90, 0x0C92}, {0x0C76, 0x0C94, 0x0C8A, 0x0C96, 0x0C88, 0x0C98}, {0x0D4A, 0x0D54, 0x0D5E, 0x0D56, 0x0D44, 0x06E6}, {0x0012, 0x0014, 0x0016, 0x0018}, {}, 0x0000, {}, 0x0CA4, {0x3EC9, 0x3ED1, 0x3ED9, 0x3EE1, 0x3EE4}, {0x0AAE, 0x0B14, 0x0B7A}, 16, 6, 0x0D48, 0x06E4, 0x0C1E},
    {"st32", {0x0C74, 0x0C76, 0x0C78, 0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C82}, 0x0C84, {0x0C86, 0x0C88, 0x0C8A, 0x0C8C}, {0x0C70, 0x0C8E, 0x0C84, 0x0C90, 0x0C82, 0x0C92}, {0x0D4C, 0x0D56, 0x0D60, 0x0D58, 0x0000, 0x06E6}, {0x0010, 0x0012, 0x0014, 0x0016}, {0x0010, 0x0012, 0x0014, 0x0016}, 0x0C84, {0x0C9C, 0x0C9E, 0x0CA0, 0x0CA2}, 0x0CA6, {0x4109, 0x4111, 0x4119, 0x4121, 0x4129, 0x412C}, {0x0B8A}, 18, 3, 0x0D4A, 0x06E4, 0x0C1E},
    {"st3", {0x0D50, 0x0D52, 0x0D54, 0x0D56, 0x0D58, 0x0D5A, 0x0D5C, 0x0D5E}, 0x0D60, {0x0D62, 0x0D64, 0x0D66, 0x0D68}, {0x0D4A, 0x0D6A, 0x0D60, 0x0D6C, 0x0D5E, 0x0D6E}, {0x0D50, 0x0D5A, 0x0D64, 0x0D5C, 0x0D4A, 0x06E2}, {0x000C, 0x000E, 0x0010, 0x0012}, {0x000C, 0x000E, 0x0010, 0x0012}, 0x0D60, {0x0D74, 0x0D76, 0x0D78, 0x0D7A}, 0x0D80, {0x7689, 0x7691, 0x7699, 0x76A1, 0x76A9, 0x76AC}, {0x0BBC, 0x0C22, 0x0C88}, 18, 3, 0x0D4E, 0x06E0, 0x0C20},
    {"st42", {0x0C62, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70}, 0x0C72, {0x0C74, 0x0C76, 0x0C78, 0x0C7A}, {0x0C5E, 0x0C7C, 0x0C72, 0x0C7E, 0x0C70, 0x0C80}, {0x0D4C, 0x0D56, 0x0D60, 0x0D58, 0x0000, 0x06E6}, {0x0016, 0x0018, 0x001A, 0x001C}, {0x0016, 0x0018, 0x001A, 0x001C}, 0x0C72, {0x0C8A, 0x0C8C, 0x0C8E, 0x0C90}, 0x0C94, {0x3B26, 0x3B2E, 0x3B36, 0x3B3E, 0x3B46, 0x3B49}, {0x0B77}, 18, 3, 0x0D4A, 0x06E4, 0x0C20},
    {"st4", {0x0C60, 0x0C62, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E}, 0x0C70, {0x0C72, 0x0C74, 0x0C76, 0x0C78}, {0x0C5C, 0x0C7A, 0x0C70, 0x0C7C, 0x0C6E, 0x0C7E}, {0x0D4C, 0x0D56, 0x0D60, 0x0D58, 0x0000, 0x06E6}, {0x0010, 0x0012, 0x0014, 0x0016}, {0x0010, 0x0012, 0x0014, 0x0016}, 0x0C70, {0x0C88, 0x0C8A, 0x0C8C, 0x0C8E}, 0x0C92, {0x3A30, 0x3A38, 0x3A40, 0x3A48, 0x3A50, 0x3A53}, {0x0B81}, 18, 3, 0x0D4A, 0x06E4, 0x0C1E},
};

// The copy table's contact scores (the first-stage copy pays 100 in the
// tail instead) and fire periods (0: by shot level).
struct FrameRules {
    const char *prog;
    uint16_t contact_score, tail_score, period;
};
const FrameRules kRules[] = {{"st2", 0, 100, 0},    {"st22", 1000, 0, 0}, {"st32", 300, 0, 10},
                             {"st3", 1000, 0, 0},   {"st42", 500, 0, 10}, {"st4", 400, 0, 15}};

constexpr uint16_t CRAFT_BANK_OFF = 0x0000, OBJ_BANK_OFF = 0x0300;
constexpr uint16_t TYPES_OFF = 0x0100, PATH_X = 0x0400, PATH_Y = 0x0500;
constexpr uint16_t BOX_LEFT = 0x0A92, BOX_TOP = 0x0A94, BOX_RIGHT = 0x0A9C;
constexpr int SLOT = 5;
constexpr uint16_t SOUND = 0x0045, ENTERING = 0x0005;  // behind the sound's and the entering flag's words
#define ORIGIN_ENTRY(r, slot) (uint16_t)((r).origin + 2 * (slot))

const ObjFrameRow *g_r;
const FrameFigures *g_f;
int g_explode, g_drop, g_fire;

uint16_t far() { return rt_seg(g_r->far_para); }
ObjSeg objs() { return ObjSeg{far()}; }

// ---- the words and their paragraphs ------------------------------------------------------

// A variable: its far offset, its size and the words the routine reaches it
// through (the first the one it is read back through).
struct Var {
    uint16_t off;
    int bytes;
    std::vector<uint16_t> words;
};
std::vector<uint16_t> g_words;   // every word of the copy, once
std::vector<uint16_t> g_energy;  // the words of the records' energy
std::vector<Var> g_vars;
WordDecoys g_put;  // the bytes put on the paragraphs

// Absolute, 0E0h paragraphs apart: no variable of the routine lies at or
// past offset 0E00h.
uint16_t para(uint16_t word) {
    for (size_t i = 0; i < g_energy.size(); ++i)
        if (g_energy[i] == word) return far();
    for (size_t i = 0; i < g_words.size(); ++i)
        if (g_words[i] == word) return (uint16_t)(0x6000 + 0xE0 * i);
    ADD_FAILURE() << "no word " << word;
    return 0;
}

void put_value(uint16_t seg, uint16_t off, int bytes, uint32_t v, bool decoy) { g_put.value(seg, off, bytes, v, decoy); }

// The value on the paragraphs of the variable's words, a decoy on those of
// every other word.
void put_var(const Var &x, uint32_t v, uint32_t decoy) {
    std::vector<uint16_t> own;
    for (uint16_t w : x.words)
        if (w) own.push_back(para(w));
    for (uint16_t w : g_words) {
        const uint16_t seg = para(w);
        if (std::find(own.begin(), own.end(), seg) == own.end()) put_value(seg, x.off, x.bytes, decoy, true);
    }
    for (uint16_t seg : own) put_value(seg, x.off, x.bytes, v, false);
}

const Var &var(uint16_t off) {
    for (const Var &x : g_vars)
        if (x.off == off) return x;
    ADD_FAILURE() << "no variable at " << off;
    return g_vars[0];
}
uint32_t decoy_of(int bytes, uint32_t v) { return bytes == 1 ? (v ^ 0xA5) & 0xFF : bytes == 2 ? (v ^ 0xA5A5) & 0xFFFF : v ^ 0xA5A5A5A5u; }
void set(uint16_t off, uint32_t v) { put_var(var(off), v, decoy_of(var(off).bytes, v)); }
// The variable as one of its words names it.
void set_on(uint16_t word, uint16_t off, uint32_t v) { put_value(para(word), off, var(off).bytes, v, false); }
uint16_t get16(uint16_t off) { return mem_rd16(para(var(off).words[0]), off); }
uint8_t get8(uint16_t off) { return mem_rd8(para(var(off).words[0]), off); }
uint32_t get32(uint16_t off) { return mem_rd32(para(var(off).words[0]), off); }

// A record's energy in the far data (the energy words' paragraph), a decoy
// behind every other word.
void set_energy(int slot, uint16_t e) {
    put_var({obj_rec(slot, OBJ_ENERGY), 2, {g_energy[0]}}, e, e ? 0 : 7);
}

void expect_decoys_kept() { g_put.expect_kept(); }

const FrameFigures *figures(const char *prog) {
    for (const FrameFigures &f : kFigures)
        if (std::strcmp(f.prog, prog) == 0) return &f;
    return nullptr;
}

void clip(int16_t left, int16_t right, int16_t top, int16_t bottom) {
    const int16_t v[4] = {left, right, top, bottom};
    for (int i = 0; i < 4; ++i) set(g_f->clip[i], (uint16_t)v[i]);
}

// The craft at (x, y) with its current picture w x h; the words that read
// back the hit width and height read read_w and read_h (0: w and h), those
// of the box edges the edges that the set-up leaves.
void craft(int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t read_w = 0, uint16_t read_h = 0) {
    set(g_f->craft_x, (uint16_t)x);
    set(g_f->craft[0], (uint16_t)y);
    set(g_f->craft[1], 3);
    // The byte after the frame holds a value: the frame is a byte.
    for (uint16_t w : var(g_f->craft[1]).words)
        if (w) put_value(para(w), (uint16_t)(g_f->craft[1] + 1), 1, 1, false);
    set(g_f->craft[2], ((uint32_t)OBJ_BANK << 16) | CRAFT_BANK_OFF);
    mem_wr16(OBJ_BANK, CRAFT_BANK_OFF + 30, w);
    mem_wr16(OBJ_BANK, CRAFT_BANK_OFF + 32, h);
    set(g_f->hit_w, 0x6666);
    set_on(g_f->setup[3], g_f->hit_w, read_w ? read_w : w);
    set(g_f->craft[5], 0x6666);
    set_on(g_f->setup[6], g_f->craft[5], read_h ? read_h : h);
    set(BOX_LEFT, 0x6666);
    set_on(g_f->contact[3], BOX_LEFT, (uint16_t)(x + 3));
    set(BOX_RIGHT, 0x6666);
    set_on(g_f->contact[1], BOX_RIGHT, (uint16_t)(x + w - 3));
    set(BOX_TOP, 0x6666);
    set_on(g_f->contact[5], BOX_TOP, (uint16_t)(y + 3));
    set(g_f->box_bottom, 0x6666);
}

void shot_level(uint16_t level) {
    if (g_f->craft[4]) set(g_f->craft[4], level);
}

// A fresh world for one copy: the explosion spawn, the power-up item drop
// and the aimed fire faked, the file's item drop real; object picture 1
// (an object's own, unless a case says otherwise) 8 wide and 12 high, every
// other picture 20 x 6, so that a size read from the wrong picture or the
// wrong field is another size; a clip window that keeps everything; the
// craft far away.
void world(const ObjFrameRow &r) {
    g_r = &r;
    g_f = figures(r.prog);
    ASSERT_NE(g_f, nullptr) << r.prog;
    const ObjRemoveRow *rm = obj_row(kObjRemoveRows, r.prog);
    ASSERT_NE(rm, nullptr);
    ASSERT_EQ(rm->off, r.remove);
    ASSERT_EQ(rm->seg, r.seg);
    obj_world(r.prog, [&] {
        g_explode = gh_fake(r.explode_seg, r.explode_off, "explosion", GH_RET_FAR);
        g_drop = gh_fake(rm->drop_seg, rm->drop_off, "item drop", GH_RET_FAR);
        g_fire = gh_fake(r.fire_seg, r.fire_off, "aimed fire", GH_RET_FAR);
    });
    if (r.tail == FRAME_TAIL_DROP) {
        ASSERT_EQ(r.drop_seg, rm->drop_seg);
        ASSERT_EQ(r.drop_off, rm->drop_off);
    }
    // The words: the energy's hold the far data's paragraph, every other its own.
    g_put.clear();
    g_energy = {r.state_word, r.tail_state_word, r.move_store_word, rm->table_word};
    g_energy.erase(std::remove(g_energy.begin(), g_energy.end(), 0), g_energy.end());
    g_words.clear();
    auto add = [](std::initializer_list<uint16_t> ws) {
        for (uint16_t w : ws)
            if (w && std::find(g_words.begin(), g_words.end(), w) == g_words.end()) g_words.push_back(w);
    };
    for (uint16_t w : g_f->setup) add({w});
    for (uint16_t w : g_f->contact) add({w});
    for (uint16_t w : g_f->rm_clip) add({w});
    for (uint16_t w : g_f->move_clip_words) add({w});
    add({r.player_word, g_f->rm_sprite, g_f->move_sprite, r.state_word, r.score_word, r.hit_word, r.sound_word,
         r.tail_score_word, r.tail_state_word, r.move_store_word, rm->table_word, r.types_word, g_f->origin_word,
         r.level_word, r.phase_word, r.entering_word});
    for (uint16_t w : g_words) mem_wr16(g_oc.DS, w, para(w));
    EXPECT_EQ(g_f->contact[0], r.state_word);
    EXPECT_EQ(g_f->setup[7], g_f->contact[4]);  // the box bottom is read back through the word that wrote it
    const uint16_t mc[4] = {g_f->move_clip_words.empty() ? (uint16_t)0 : g_f->move_clip_words[0],
                            g_f->move_clip_words.empty() ? (uint16_t)0 : g_f->move_clip_words[1],
                            g_f->move_clip_words.empty() ? (uint16_t)0 : g_f->move_clip_words[2],
                            g_f->move_clip_words.empty() ? (uint16_t)0 : g_f->move_clip_words[3]};
    g_vars = {
        {g_f->hit_w, 2, {g_f->setup[0], g_f->setup[3]}},
        {g_f->craft[5], 2, {g_f->setup[1], g_f->setup[6]}},
        {BOX_LEFT, 2, {g_f->setup[2], g_f->contact[3]}},
        {BOX_RIGHT, 2, {g_f->setup[4], g_f->contact[1]}},
        {BOX_TOP, 2, {g_f->setup[5], g_f->contact[5]}},
        {g_f->box_bottom, 2, {g_f->setup[7]}},
        {g_f->craft_x, 2, {r.player_word}},
        {g_f->craft[0], 2, {r.player_word}},
        {g_f->craft[1], 1, {r.player_word}},
        {g_f->craft[2], 4, {r.player_word}},
        {g_f->craft[3], 1, {r.hit_word}},
        {r.sprites, 4, {g_f->rm_sprite, g_f->move_sprite}},
        {g_f->clip[0], 2, {g_f->rm_clip[0], mc[0]}},
        {g_f->clip[1], 2, {g_f->rm_clip[1], mc[1]}},
        {g_f->clip[2], 2, {g_f->rm_clip[2], mc[2]}},
        {g_f->clip[3], 2, {g_f->rm_clip[3], mc[3]}},
        {r.score, 4, {r.score_word ? r.score_word : r.tail_score_word, r.tail_score_word}},
        {r.types, 4, {r.types_word}},
        {ORIGIN_ENTRY(r, SLOT), 2, {g_f->origin_word}},
        {ORIGIN_ENTRY(r, 8), 2, {g_f->origin_word}},
        {ORIGIN_ENTRY(r, 9), 2, {g_f->origin_word}},
        {SOUND, 1, {r.sound_word}},
    };
    if (g_f->craft[4]) g_vars.push_back({g_f->craft[4], 2, {r.level_word}});
    if (r.phase_word) g_vars.push_back({r.phase, 1, {r.phase_word}});
    if (r.entering_word) g_vars.push_back({ENTERING, 1, {r.entering_word}});
    for (const Var &x : g_vars) put_var(x, 0, decoy_of(x.bytes, 0));
    set(r.sprites, ((uint32_t)OBJ_BANK << 16) | OBJ_BANK_OFF);
    for (int n = 0; n < 256; ++n) {
        mem_wr16(OBJ_BANK, (uint16_t)(OBJ_BANK_OFF + 10 * n), n == 1 ? 8 : 20);
        mem_wr16(OBJ_BANK, (uint16_t)(OBJ_BANK_OFF + 10 * n + 2), n == 1 ? 12 : 6);
    }
    set(r.types, ((uint32_t)OBJ_PATHS << 16) | TYPES_OFF);
    for (int i = 0; i < STAGE_OBJECT_COUNT; ++i) set_energy(i, 0);
    clip(0, 319, 0, 199);
    craft(2000, 2000, 26, 26);
    shot_level(3);
    if (r.phase_word) set(r.phase, 2);
}

// An object in SLOT: a straight mover that stands still unless told otherwise.
struct Obj {
    uint16_t energy = 3;
    int16_t type = 0;
    uint8_t frame = 1;
    int16_t x = 100, y = 100, sx = 0, sy = 0;
    uint8_t mode = 0, kind = 0, timer = 100, step = 0;
    uint16_t counter = 0;
    uint8_t flash = 0;  // 1: hit earlier in the frame
};

void put(const Obj &o, int slot = SLOT) {
    const ObjSeg s = objs();
    set_energy(slot, o.energy);
    s.set_w(slot, OBJ_TYPE_CODE, (uint16_t)o.type);
    s.set_b(slot, OBJ_FRAME, o.frame);
    s.set_w(slot, OBJ_X, (uint16_t)o.x);
    s.set_w(slot, OBJ_Y, (uint16_t)o.y);
    s.set_w(slot, OBJ_STEP_X, (uint16_t)o.sx);
    s.set_w(slot, OBJ_STEP_Y, (uint16_t)o.sy);
    s.set_b(slot, OBJ_ANIM_MODE, o.mode);
    s.set_b(slot, OBJ_ITEM_KIND, o.kind);
    s.set_b(slot, OBJ_FIRE_TIMER, o.timer);
    s.set_b(slot, OBJ_PATH_STEP, o.step);
    s.set_w(slot, OBJ_ANIM_COUNTER, o.counter);
    s.set_b(slot, OBJ_HIT_FLASH, o.flash);
    s.set_b(slot, OBJ_FIRE_ARG, 44);
}

void run() {
    obj_call(g_r->seg, g_r->off);
    expect_decoys_kept();
}

int calls_to(int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i) n += g_gh_calls[i].fake == fake;
    return n;
}
const GhCall *call_to(int fake, int nth = 0) {
    for (int i = 0; i < g_gh_call_count; ++i)
        if (g_gh_calls[i].fake == fake && nth-- == 0) return &g_gh_calls[i];
    return nullptr;
}

const FrameRules *rules(const char *prog) {
    for (const FrameRules &r : kRules)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

// ---- the table --------------------------------------------------------------------------

TEST(ObjectFrame, CopiesAgreeWithTheirTable) {
    ASSERT_EQ(std::size(kObjFrameRows), std::size(kFigures));
    for (const ObjFrameRow &r : kObjFrameRows) {
        SCOPED_TRACE(r.prog);
        gh_expect_program_registers(r.prog, r.seg, r.off);
        const FrameFigures *f = figures(r.prog);
        ASSERT_NE(f, nullptr);
        const FrameRules *ru = rules(r.prog);
        ASSERT_NE(ru, nullptr);
        EXPECT_EQ(r.contact_score, ru->contact_score);
        EXPECT_EQ(r.tail_score_word != 0, ru->tail_score != 0);
        EXPECT_EQ(r.period, ru->period);
        EXPECT_EQ(r.margin, f->margin);
        EXPECT_EQ(f->locals, r.build == FRAME_BUILD_A ? 16 : 18);
        EXPECT_EQ(r.phase_word != 0, std::strcmp(r.prog, "st3") == 0);
        // The animation's jumps: 8 apart, the other values' 3 after the last mode's.
        const size_t modes = r.build == FRAME_BUILD_A ? 4 : 5;
        ASSERT_EQ(f->jumps.size(), modes + 1);
        for (size_t m = 0; m < modes; ++m) EXPECT_EQ(f->jumps[m], r.mode_jump + 8 * m);
        EXPECT_EQ(f->jumps[modes], f->jumps[modes - 1] + 3);
        // The fire blocks' returns 66h apart.
        EXPECT_EQ(f->fire_rets.size(), r.period ? 1u : 3u);
        for (size_t i = 0; i < f->fire_rets.size(); ++i) EXPECT_EQ(f->fire_rets[i], r.fire_ret + 0x66 * i);
        // The removal's clip words and the movement's are the same window.
        if (!f->move_clip.empty()) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(f->move_clip[i], f->clip[i]);
        }
        EXPECT_EQ(f->clip[0], r.clip_left);
        EXPECT_EQ(r.move_clip_word != 0, r.build == FRAME_BUILD_B);
    }
}

// ---- the hit box ------------------------------------------------------------------------

TEST(ObjectFrame, TurnsTheCraftsPictureIntoTheHitBox) {
    struct Case {
        int16_t x, y;
        uint16_t w, h;
    };
    const Case cases[] = {{100, 50, 6, 6}, {100, 50, 5, 5}, {32766, -10, 40, 20}, {-3, 0, 26, 26}};
    for (const ObjFrameRow &r : kObjFrameRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " x " + std::to_string(k.x));
            world(r);
            // The words that read the width and height back hold 1 and 2 more
            // than the picture: the right and bottom edges come from them.
            craft(k.x, k.y, k.w, k.h, (uint16_t)(k.w + 1), (uint16_t)(k.h + 2));
            run();
            EXPECT_EQ(get16(g_f->hit_w), k.w);
            EXPECT_EQ(get16(g_f->craft[5]), k.h);
            EXPECT_EQ(get16(BOX_LEFT), (uint16_t)(k.x + 3));
            EXPECT_EQ(get16(BOX_RIGHT), (uint16_t)(k.x + k.w + 1 - 3));
            EXPECT_EQ(get16(BOX_TOP), (uint16_t)(k.y + 3));
            EXPECT_EQ(get16(g_f->box_bottom), (uint16_t)(k.y + k.h + 2 - g_f->margin));
        }
    }
}

TEST(ObjectFrame, TheThirdStageDoesNothingOnceTheGameIsOver) {
    const ObjFrameRow *r = nullptr;
    for (const ObjFrameRow &row : kObjFrameRows)
        if (row.phase_word) r = &row;
    ASSERT_NE(r, nullptr);
    world(*r);
    set(r->phase, 4);
    const uint16_t words[6] = {g_f->hit_w, g_f->craft[5], BOX_LEFT, BOX_RIGHT, BOX_TOP, g_f->box_bottom};
    for (uint16_t w : words) set(w, 0x5A5A);
    Obj o;
    o.sx = 3;
    put(o);
    shot_poll_every_point();
    run();
    for (uint16_t w : words) EXPECT_EQ(get16(w), 0x5A5A);
    EXPECT_EQ(objs().w(SLOT, OBJ_X), 100);
    EXPECT_TRUE(shot_polls().empty());
    // Any other phase runs.
    set(r->phase, 3);
    run();
    EXPECT_EQ(objs().w(SLOT, OBJ_X), 103);
}

TEST(ObjectFrame, VisitsEverySlotOncePollingAtTheBackEdge) {
    for (const ObjFrameRow &r : kObjFrameRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        shot_poll_every_point();
        run();
        EXPECT_EQ(shot_polls(), std::vector<uint32_t>(STAGE_OBJECT_COUNT, r.poll));
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

// ---- off-window removal ----------------------------------------------------------------

// Falling objects standing still, their picture 8 x 12: one the window keeps
// has its vertical step raised to 1 by the falling step; one it removes is
// passed over (step 0).
TEST(ObjectFrame, RemovesObjectsThatHaveLeftTheClipWindow) {
    struct Case {
        int16_t x, y, right;
        bool kept;
    };
    const Case cases[] = {
        {2, 50, 200, true},     {1, 50, 200, false},    {200, 50, 200, true},  {201, 50, 200, false},
        {50, 8, 200, true},     {50, 7, 200, false},    {50, 150, 200, true},  {50, 151, 200, false},
        {50, -40, 200, true},   {-40, 50, 200, true},   // far edges below 0 pass the unsigned tests
        {32764, 50, 200, false}, {32764, 50, 32767, true},  // a far edge that wraps passes the left test
    };
    for (const ObjFrameRow &r : kObjFrameRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " at " + std::to_string(k.x) + ", " + std::to_string(k.y));
            world(r);
            clip(10, k.right, 20, 150);
            Obj o;
            o.energy = OBJ_FALLING;
            o.x = k.x;
            o.y = k.y;
            o.kind = 0;
            put(o);
            run();
            EXPECT_EQ(objs().w(SLOT, OBJ_STEP_Y), k.kept ? 1 : 0);
            if (!k.kept) {
                EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), 0);
            }
            EXPECT_EQ(calls_to(g_drop), 0);
        }
    }
}

// ---- craft contact and its tail ---------------------------------------------------------

TEST(ObjectFrame, TouchesTheCraftOnlyAcrossItsBoxEdges) {
    struct Case {
        const char *what;
        int16_t cx, cy, x, y;
        bool a, b;  // contact in build A, in build B
        uint8_t flash = 0;  // the object's flash byte, after its picture
    };
    const Case cases[] = {
        {"right edge on the box's left", 100, 100, 95, 110, false, false},
        {"one pixel over the left", 100, 100, 96, 110, true, true},
        {"left edge on the box's right", 100, 100, 123, 110, false, false},
        {"one pixel inside the right", 100, 100, 122, 110, true, true},
        {"bottom on the box's top", 100, 100, 110, 91, false, false},
        {"one pixel over the top", 100, 100, 110, 92, true, true},
        {"top on A's bottom edge", 100, 100, 110, 120, false, true},
        {"top on B's bottom edge", 100, 100, 110, 123, false, false},
        {"x -5 over the screen's left", -3, 100, -5, 110, false, true},
        {"x -1", -3, 100, -1, 110, false, true},
        {"x 0", -3, 100, 0, 110, true, true},
        {"x -5 counts from column 0", 4, 100, -5, 110, false, true},
        {"y -5 counts from row 0", 100, 4, 110, -5, false, true},
        {"wholly above row 0", 100, 100, 110, -40, true, false},
        {"flashing: right edge on the box's left", 100, 100, 95, 110, false, false, 1},
        {"flashing: one pixel over the left", 100, 100, 96, 110, true, true, 1},
        {"flashing: bottom on the box's top", 100, 100, 110, 91, false, false, 1},
        {"flashing: one pixel over the top", 100, 100, 110, 92, true, true, 1},
    };
    for (const ObjFrameRow &r : kObjFrameRows) {
        const FrameRules *ru = rules(r.prog);
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            craft(k.cx, k.cy, 26, 26);
            set(r.score, 0x0001FFF0u);
            Obj o;
            o.x = k.x;
            o.y = k.y;
            o.kind = 4;
            o.flash = k.flash;
            put(o);
            run();
            const bool hit = r.build == FRAME_BUILD_A ? k.a : k.b;
            EXPECT_EQ(get8(g_f->craft[3]), hit ? 1 : 0);
            EXPECT_EQ(get32(r.score), 0x0001FFF0u + (hit ? ru->contact_score + ru->tail_score : 0));
            EXPECT_EQ(get8(SOUND), hit ? 1 : 0);
            EXPECT_EQ(objs().b(SLOT, OBJ_HIT_FLASH), hit || k.flash ? 1 : 0);
            ASSERT_EQ(calls_to(g_explode), hit ? 1 : 0);
            if (!hit) continue;
            const GhCall *e = call_to(g_explode);
            EXPECT_EQ(e->stack[0], r.explode_ret);
            EXPECT_EQ(e->stack[1], rt_seg(r.seg));
            EXPECT_EQ(gh_arg(*e, 0), (uint16_t)k.x);  // its own position, never the clamped one
            EXPECT_EQ(gh_arg(*e, 1), (uint16_t)k.y);
            EXPECT_EQ(gh_arg(*e, 2), 8);
            // The tail: removed with its item, or kept while its energy lasts.
            const bool removed = r.tail == FRAME_TAIL_REMOVE;
            if (removed) {
                EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), 0);
                ASSERT_EQ(calls_to(g_drop), 1);
                const GhCall *d = call_to(g_drop);
                EXPECT_EQ(gh_arg(*d, 0), (uint16_t)k.x);
                EXPECT_EQ(gh_arg(*d, 1), (uint16_t)k.y);
                EXPECT_EQ(gh_arg(*d, 2), 4);
            } else if ((k.x >= 0 && k.y >= 0) || r.build == FRAME_BUILD_A) {  // B frees one over the edge as it moves
                EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), 3);
                EXPECT_EQ(calls_to(g_drop), 0);
            }
            // The first stage's freed object still has its fire counter ticked.
            EXPECT_EQ(objs().b(SLOT, OBJ_FIRE_TIMER), (removed && r.build == FRAME_BUILD_B) ? 100 : 101);
        }
    }
}

// An object of energy 0 or less left by a contact is cleared with its item
// where the tail keeps objects.
TEST(ObjectFrame, TheKeepingTailClearsARecordWithoutEnergy) {
    for (const ObjFrameRow &r : kObjFrameRows) {
        if (r.tail != FRAME_TAIL_DROP) continue;
        SCOPED_TRACE(r.prog);
        world(r);
        craft(100, 100, 26, 26);
        Obj o;
        o.energy = 0xFFFF;
        o.x = 110;
        o.y = 105;
        o.kind = 2;
        put(o);
        run();
        EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), 0);
        ASSERT_EQ(calls_to(g_drop), 1);
        const GhCall *d = call_to(g_drop);
        EXPECT_EQ(d->stack[0], r.tail_ret);
        EXPECT_EQ(d->stack[1], rt_seg(r.seg));
        EXPECT_EQ(gh_arg(*d, 0), 110);
        EXPECT_EQ(gh_arg(*d, 1), 105);
        EXPECT_EQ(gh_arg(*d, 2), 2);
        EXPECT_EQ(objs().b(SLOT, OBJ_FIRE_TIMER), 100);  // passed over after the clear
        // A kept object touches again in the next frame.
        o.energy = 1;
        put(o);
        g_gh_call_count = 0;
        run();
        run();
        EXPECT_EQ(calls_to(g_explode), 2);
        EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), 1);
    }
}

TEST(ObjectFrame, TwoContactsInOneFrameCountTwice) {
    for (const ObjFrameRow &r : kObjFrameRows) {
        SCOPED_TRACE(r.prog);
        const FrameRules *ru = rules(r.prog);
        world(r);
        craft(100, 100, 26, 26);
        set(r.score, 0);
        Obj o;
        o.x = 110;
        o.y = 110;
        put(o, 2);
        put(o, 30);
        run();
        EXPECT_EQ(calls_to(g_explode), 2);
        EXPECT_EQ(get32(r.score), 2u * (ru->contact_score + ru->tail_score));
        EXPECT_EQ(get8(g_f->craft[3]), 1);
    }
}

// ---- falling objects ---------------------------------------------------------------------

TEST(ObjectFrame, FallingObjectsLeaveThePlayField) {
    struct Case {
        int16_t x, y;
        int drops_a, drops_b;
    };
    const Case cases[] = {
        {100, 250, 0, 0}, {100, 251, 1, 1}, {340, 100, 0, 0}, {341, 100, 1, 0},
        {-20, 100, 0, 0}, {-21, 100, 0, 1}, {341, 251, 2, 1}, {-21, 251, 1, 1},
    };
    for (const ObjFrameRow &r : kObjFrameRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " at " + std::to_string(k.x) + ", " + std::to_string(k.y));
            world(r);
            clip(0, 32767, 0, 32767);
            Obj o;
            o.energy = OBJ_FALLING;
            o.x = k.x;
            o.y = k.y;
            o.kind = 2;
            o.mode = 2;
            put(o);
            run();
            const int drops = r.build == FRAME_BUILD_A ? k.drops_a : k.drops_b;
            ASSERT_EQ(calls_to(g_drop), drops);
            EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), drops ? 0 : OBJ_FALLING);
            for (int n = 0; n < drops; ++n) {
                const GhCall *d = call_to(g_drop, n);
                EXPECT_EQ(gh_arg(*d, 0), (uint16_t)k.x);
                EXPECT_EQ(gh_arg(*d, 1), (uint16_t)k.y);
            }
            // Neither animated nor counted for fire.
            EXPECT_EQ(objs().b(SLOT, OBJ_FRAME), 1);
            EXPECT_EQ(objs().b(SLOT, OBJ_FIRE_TIMER), 100);
        }
    }
}

TEST(ObjectFrame, AFallingObjectsVerticalStepGrowsToEight) {
    struct Case {
        int16_t sx, sy, want_sy;
    };
    const Case cases[] = {{0, 0, 1}, {2, 3, 4}, {0, 8, 8}, {0, -3, -2}, {0, 9, 10}};
    for (const ObjFrameRow &r : kObjFrameRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " step " + std::to_string(k.sy));
            world(r);
            Obj o;
            o.energy = OBJ_FALLING;
            o.sx = k.sx;
            o.sy = k.sy;
            put(o);
            run();
            EXPECT_EQ((int16_t)objs().w(SLOT, OBJ_X), 100 + k.sx);
            EXPECT_EQ((int16_t)objs().w(SLOT, OBJ_Y), 100 + k.sy);
            EXPECT_EQ((int16_t)objs().w(SLOT, OBJ_STEP_Y), k.want_sy);
        }
    }
}

// ---- animation ---------------------------------------------------------------------------

TEST(ObjectFrame, StepsTheAnimationOnceAFrame) {
    struct Case {
        uint8_t mode, frame;
        uint16_t counter;
        std::vector<uint8_t> frames_a, frames_b;
        uint16_t counter_a, counter_b;  // after the frames
        uint8_t flash = 0;              // the hit-flash byte beside the sprite number
    };
    const Case cases[] = {
        {0, 7, 0, {7, 7}, {7, 7}, 0, 0},
        {1, 7, 0, {8, 7, 8, 7}, {8, 7, 8, 7}, 4, 4},
        {1, 7, 0xFFFF, {6, 7}, {6, 7}, 1, 1},
        {1, 0, 1, {255}, {255}, 2, 2},
        {2, 7, 0, {8, 9, 7, 8, 9, 7}, {8, 9, 7, 8, 9, 7}, 0, 0},
        {3, 7, 0, {8, 9, 10, 7}, {8, 9, 10, 7}, 0, 0},
        {4, 7, 0, {7, 7, 7, 7, 7}, {8, 9, 10, 11, 7}, 0, 0},
        {5, 7, 0, {7, 7}, {7, 7}, 0, 0},
        {255, 7, 3, {7}, {7}, 3, 3},
        {2, 7, 7, {8, 6}, {8, 6}, 0, 0},
        {2, 7, 0xFFFF, {5}, {5}, 0, 0},
        {2, 255, 1, {0, 254}, {0, 254}, 0, 0},
        // The sprite number is a byte: the hit flash beside it keeps its value.
        {1, 7, 0, {8, 7, 8}, {8, 7, 8}, 3, 3, 1},
        {2, 7, 0, {8, 9, 7}, {8, 9, 7}, 0, 0, 1},
    };
    for (const ObjFrameRow &r : kObjFrameRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " mode " + std::to_string(k.mode) + " counter " +
                         std::to_string(k.counter) + " hit flash " + std::to_string(k.flash));
            world(r);
            Obj o;
            o.mode = k.mode;
            o.frame = k.frame;
            o.counter = k.counter;
            o.flash = k.flash;
            put(o);
            const bool a = r.build == FRAME_BUILD_A;
            const std::vector<uint8_t> &want = a ? k.frames_a : k.frames_b;
            for (size_t n = 0; n < want.size(); ++n) {
                shot_poll_every_point();
                run();
                EXPECT_EQ(objs().b(SLOT, OBJ_FRAME), want[n]) << "frame " << n;
                EXPECT_EQ(objs().b(SLOT, OBJ_HIT_FLASH), k.flash) << "frame " << n;
                EXPECT_EQ(objs().b(SLOT, OBJ_ANIM_MODE), k.mode) << "frame " << n;
                // The slot's loop head, then the jump of its mode.
                const std::vector<uint32_t> polls = shot_polls();
                ASSERT_EQ(polls.size(), STAGE_OBJECT_COUNT + 1u);
                const size_t modes = a ? 4 : 5;
                EXPECT_EQ(polls[SLOT + 1], k.mode < modes ? g_f->jumps[k.mode] : g_f->jumps[modes]);
            }
            EXPECT_EQ(objs().w(SLOT, OBJ_ANIM_COUNTER), a ? k.counter_a : k.counter_b);
        }
    }
}

// ---- movement --------------------------------------------------------------------------------

TEST(ObjectFrame, StraightMoversStepAndLeaveWithTheWindowInBuildB) {
    struct Case {
        const char *what;
        int16_t type, x, y, sx, sy, right;
        bool b_kept;
    };
    const Case cases[] = {
        {"steps", 0, 100, 100, 3, -2, 200, true},
        {"type -1 moves by its steps", -1, 100, 100, -3, 2, 200, true},
        {"type 9 moves by its steps", 9, 100, 100, 1, 1, 200, true},
        {"left: x + half on the edge", 0, 10, 100, -4, 0, 200, true},
        {"left: one past", 0, 10, 100, -5, 0, 200, false},
        {"right: x - half on the edge", 0, 200, 100, 4, 0, 200, true},
        {"right: one past", 0, 200, 100, 5, 0, 200, false},
        {"top: y + half on the edge", 0, 100, 20, 0, -6, 200, true},
        {"top: one past", 0, 100, 20, 0, -7, 200, false},
        {"bottom: y - half on the edge", 0, 100, 150, 0, 6, 200, true},
        {"bottom: one past", 0, 100, 150, 0, 7, 200, false},
        {"x 7FFFh + 1 reads -32768", 0, 32767, 100, 1, 0, 32767, false},
    };
    for (const ObjFrameRow &r : kObjFrameRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            clip(10, k.right, 20, 150);
            Obj o;
            o.type = k.type;
            o.x = k.x;
            o.y = k.y;
            o.sx = k.sx;
            o.sy = k.sy;
            put(o);
            run();
            EXPECT_EQ(objs().w(SLOT, OBJ_X), (uint16_t)(k.x + k.sx));
            EXPECT_EQ(objs().w(SLOT, OBJ_Y), (uint16_t)(k.y + k.sy));
            const bool kept = r.build == FRAME_BUILD_A || k.b_kept;
            EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), kept ? 3 : 0);
            EXPECT_EQ(objs().b(SLOT, OBJ_FIRE_TIMER), 101);  // the fire step runs for a freed one too
        }
    }
}

TEST(ObjectFrame, PathObjectsFollowTheirPathAndAreFreedAtItsEnd) {
    for (const ObjFrameRow &r : kObjFrameRows) {
        for (uint8_t length : {(uint8_t)3, (uint8_t)0}) {
            SCOPED_TRACE(std::string(r.prog) + " length " + std::to_string(length));
            world(r);
            obj_type_entry(TYPES_OFF, 1, length, PATH_X, PATH_Y);  // type code 11
            const int16_t xs[3] = {50, 60, 70}, ys[3] = {20, 25, 30};
            for (int n = 0; n < 3; ++n) {
                mem_wr16(OBJ_PATHS, (uint16_t)(PATH_X + 2 * n), (uint16_t)xs[n]);
                mem_wr16(OBJ_PATHS, (uint16_t)(PATH_Y + 2 * n), (uint16_t)ys[n]);
            }
            // Past the paths: a freeing frame that read them would land here.
            mem_wr16(OBJ_PATHS, PATH_X + 6, 0x7777);
            mem_wr16(OBJ_PATHS, PATH_Y + 6, 0x7777);
            set(ORIGIN_ENTRY(r, SLOT), 100);
            const bool a = r.build == FRAME_BUILD_A;
            Obj o;
            o.type = 11;
            o.kind = 5;  // a carried power-up beside the path step
            o.sx = length;
            o.x = a ? 100 : 50;
            o.y = a ? 20 : 100;
            put(o);
            for (int n = 1; n <= 3; ++n) {
                run();
                if (length == 0 || n == 3) {
                    EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), 0) << n;
                    break;
                }
                EXPECT_EQ(objs().w(SLOT, OBJ_ENERGY), 3) << n;
                EXPECT_EQ(objs().b(SLOT, OBJ_PATH_STEP), n);
                EXPECT_EQ((int16_t)objs().w(SLOT, OBJ_X), a ? 100 + xs[n] - xs[0] : xs[n]) << n;
                EXPECT_EQ((int16_t)objs().w(SLOT, OBJ_Y), a ? ys[n] : 100 + ys[n] - ys[0]) << n;
            }
            // The freeing frame keeps the last position and still ticks the fire counter.
            const int frames = length == 0 ? 1 : 3;
            EXPECT_EQ((int16_t)objs().w(SLOT, OBJ_X), length == 0 ? o.x : (a ? 120 : 70));
            EXPECT_EQ((int16_t)objs().w(SLOT, OBJ_Y), length == 0 ? o.y : (a ? 30 : 110));
            EXPECT_EQ(objs().b(SLOT, OBJ_FIRE_TIMER), 100 + frames);
        }
    }
}

// ---- aimed fire -------------------------------------------------------------------------------

TEST(ObjectFrame, FiresOnMultiplesOfItsPeriod) {
    struct Case {
        const char *what;
        uint16_t level;
        uint8_t timer;  // before the tick
        uint8_t entering;
        int block;      // level-keyed copies: the block that fires, -1 none
    };
    const Case level_cases[] = {
        {"level 0 at 20", 0, 19, 0, 0},      {"level 0 at 19", 0, 18, 0, -1},  {"level 1 at 17", 1, 16, 0, 1},
        {"level 2 at 13", 2, 12, 0, 2},      {"level 0 at 0", 0, 255, 0, 0},   {"level 1 at 255", 1, 254, 0, 1},
        {"level 2 at 247", 2, 246, 0, 2},    {"level 3", 3, 19, 0, -1},        {"level -1", 0xFFFF, 19, 0, -1},
        {"level 0100h", 0x0100, 19, 0, -1},  {"entering", 0, 19, 1, -1},
    };
    for (const ObjFrameRow &r : kObjFrameRows) {
        const uint8_t p = (uint8_t)r.period;
        const Case fixed_cases[] = {{"at the period", 3, (uint8_t)(p - 1), 1, 0},
                                    {"one before", 0, (uint8_t)(p - 2), 0, -1},
                                    {"at 0", 1, 255, 0, 0},
                                    {"twice the period", 2, (uint8_t)(2 * p - 1), 0, 0}};
        const Case *cases = r.period ? fixed_cases : level_cases;
        const size_t count = r.period ? std::size(fixed_cases) : std::size(level_cases);
        for (size_t i = 0; i < count; ++i) {
            const Case &k = cases[i];
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            shot_level(k.level);
            if (r.entering_word) set(ENTERING, k.entering);
            Obj o;
            o.type = 3;  // beside the fire timer: a straight mover's type
            o.timer = k.timer;
            put(o);
            run();
            EXPECT_EQ(objs().b(SLOT, OBJ_FIRE_TIMER), (uint8_t)(k.timer + 1));
            ASSERT_EQ(calls_to(g_fire), k.block >= 0 ? 1 : 0);
            if (k.block < 0) continue;
            const GhCall *f = call_to(g_fire);
            EXPECT_EQ(f->stack[0], g_f->fire_rets[k.block]);
            EXPECT_EQ(f->stack[1], rt_seg(r.seg));
            EXPECT_EQ(gh_arg(*f, 0), SLOT);
            EXPECT_EQ(gh_arg(*f, 1), 44);
        }
    }
}

// ---- every named word is used --------------------------------------------------------

// A frame with work for every step: a contact, a falling object leaving, a
// mover that animates, two path objects (one ending), objects the window
// and the movement remove, objects just clear of the craft's box, and
// fire due at shot level 1.
void busy_frame() {
    craft(100, 100, 26, 26);
    clip(10, 400, 20, 300);
    shot_level(1);
    obj_type_entry(TYPES_OFF, 1, 3, PATH_X, PATH_Y);  // type code 11
    for (int n = 0; n < 3; ++n) {
        mem_wr16(OBJ_PATHS, (uint16_t)(PATH_X + 2 * n), (uint16_t)(50 + 10 * n));
        mem_wr16(OBJ_PATHS, (uint16_t)(PATH_Y + 2 * n), (uint16_t)(40 + 5 * n));
    }
    set(ORIGIN_ENTRY(*g_r, 8), 100);
    set(ORIGIN_ENTRY(*g_r, 9), 120);
    Obj o;
    o.timer = 16;
    o.kind = 4;
    o.x = 110, o.y = 110;
    put(o, 2);  // touches the craft
    o.energy = OBJ_FALLING, o.x = 100, o.y = 251;
    put(o, 4);  // falls out
    o = Obj{};
    o.timer = 16, o.x = 150, o.y = 60, o.sx = -3, o.sy = 2, o.mode = 2;
    put(o, 6);  // moves and animates
    o = Obj{};
    o.timer = 16, o.type = 11, o.sx = 3, o.x = 200, o.y = 200;
    put(o, 8);  // on its path
    o.step = 2;
    put(o, 9);  // at its path's end
    o = Obj{};
    o.x = 1;
    put(o, 10);  // outside the window
    o.x = 10, o.sx = -5, o.y = 60;
    put(o, 12);  // leaves the window as it moves (build B)
    o.x = 150, o.y = 20, o.sx = 0, o.sy = -7;
    put(o, 14);  // leaves at the top as it moves (build B)
    // Near the craft's box without touching it: right of it, left of it, above it.
    o = Obj{};
    o.x = 125, o.y = 110;
    put(o, 16);
    o.x = 90;
    put(o, 17);
    o.x = 110, o.y = 90;
    put(o, 18);
}

// What a frame leaves: the records, the six box words, the score, the
// craft's hit flag, the sound request and the calls made.
std::string outcome() {
    std::string s;
    const uint16_t f = far();
    for (uint16_t o = STAGE_OBJECTS; o < STAGE_OBJECTS + 21 * STAGE_OBJECT_COUNT; ++o) s += (char)mem_rd8(f, o);
    for (uint16_t o : {g_f->hit_w, g_f->craft[5], BOX_LEFT, BOX_RIGHT, BOX_TOP, g_f->box_bottom})
        s += std::to_string(get16(o)) + ",";
    s += std::to_string(get32(g_r->score)) + ",";
    s += std::to_string(get8(g_f->craft[3])) + "," + std::to_string(get8(SOUND)) + ";";
    for (int i = 0; i < g_gh_call_count; ++i) {
        s += std::to_string(g_gh_calls[i].fake) + ":";
        for (int a = 0; a < 3; ++a) s += std::to_string(gh_arg(g_gh_calls[i], a)) + ",";
    }
    return s;
}

TEST(ObjectFrame, EveryWordOfTheCopyTableIsUsed) {
    for (const ObjFrameRow &r : kObjFrameRows) {
        world(r);
        std::vector<uint16_t> words(std::begin(g_f->setup), std::end(g_f->setup));
        for (uint16_t w : {r.player_word, g_f->rm_sprite, r.state_word, r.score_word, r.hit_word, r.sound_word,
                           r.tail_score_word, r.tail_state_word, r.move_store_word, r.types_word, g_f->origin_word,
                           r.level_word, r.entering_word, g_f->move_sprite})
            if (w) words.push_back(w);
        for (uint16_t w : g_f->rm_clip) words.push_back(w);
        for (uint16_t w : g_f->contact) words.push_back(w);
        for (uint16_t w : g_f->move_clip_words) words.push_back(w);
        std::string want;
        for (int pass = -1; pass < (int)words.size(); ++pass) {
            SCOPED_TRACE(std::string(r.prog) + (pass < 0 ? std::string(" as set up") : " without word " + std::to_string(words[pass])));
            world(r);
            // What a word that names the wrong paragraph reads.
            for (uint16_t o = 0; o < 0x1200; ++o) mem_wr8(OBJ_DECOY, o, 0xA5);
            busy_frame();
            if (pass >= 0) mem_wr16(g_oc.DS, words[pass], OBJ_DECOY);
            run();
            if (pass < 0)
                want = outcome();
            else
                EXPECT_NE(outcome(), want);
        }
    }
}

}  // namespace
