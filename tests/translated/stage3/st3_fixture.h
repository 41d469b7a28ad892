// Machine of the third stage's first main program (st3) tests: recording
// fakes at every routine the main calls (the real C-library shims behind
// the block moves and the 32-bit arithmetic), the far data reached through
// its DGROUP words, a drawing buffer, picture banks of known item sizes, an
// event table, the game-state record and main's argument vector. The craft
// control's fake counts frames and ends the run through the trap after the
// frames a test asks for.
//
// Every DGROUP word the main reads names a paragraph of its own; a variable
// sits on the paragraph of each word the main reaches it through, and every
// other word's paragraph holds a decoy at the same offset, so an access
// through the wrong word reads or writes the decoy. set8/set16/set32/set_ptr
// write a variable that way, get8/get16 read it back through its first word,
// and expect_decoys_kept() shows that no decoy was written.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/support/word_decoys.h"

namespace st3t {

constexpr uint16_t ARGS_SEG = 0x9800;    // the argument vector
constexpr uint16_t DECOY_SEG = 0x9A00;   // where the decoy far pointers lead (zeros)
constexpr uint16_t BANKS_SEG = 0x5000;   // the bank tables
constexpr uint16_t EVENTS_SEG = 0x5800;  // the event table
constexpr uint16_t BANKS_LOW_SEG = 0x5400;  // the panel bank's table as the lives icon's and pips' word names it
constexpr uint16_t BUFFER_SEG = 0x8000;  // the drawing buffer
// Relative: the byte outputs' fakes behind the start-up's word and the
// sound step's word.
constexpr uint16_t MIDI_OUT_SEG = 0x0100, MIDI_OUT_OFF = 0x0000, SETUP_OUT_OFF = 0x0010;
constexpr uint16_t FAR_SEG = 0x1649;

enum : uint16_t {
    BANK_CRAFT = 0x0000,
    BANK_SHIELD = 0x0200,
    BANK_ITEMS = 0x0400,
    BANK_DIGITS = 0x0500,
    BANK_ITEMS_LOW = 0x0600,  // the panel bank as the lives icon's and pips' word names it
};

// Far offsets and DGROUP variables, as the main's description names them.
enum : uint16_t {
    F_SCROLL = 0x0002,
    F_FADE_MODE = 0x0004,
    F_ARRIVAL = 0x0005,
    F_CYCLE = 0x06FA,
    F_DIGITS = 0x0706,
    F_MUSIC_REPEAT = 0x0711,
    F_LAST_SCAN = 0x071E,
    F_REF = 0x0962,
    F_SCORE = 0x0978,
    F_ITEMS = 0x0A9E,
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
    F_CRAFT = 0x0D64,
    F_PHASE = 0x0DB6,
    F_SHIELD_BANK = 0x10BC,
    F_SONG = 0x112C,
    F_FLASH = 0x113E,
    D_SHOT_FIRED = 0x0044,
    D_EXPLOSION_SOUND = 0x0045,
    D_EXTRA_SOUND = 0x0046,
    D_EVENT_INDEX = 0x0048,
    D_HORIZON = 0x004A,
    D_FRAME_COUNT = 0x004C,
    D_INVULN_UNTIL = 0x0072,
    D_SECOND_FADE_DONE = 0x0074,
    D_TICK = 0x00AA,
    V_DRAW_BUFFER = 0x0004,  // in the drawing library's block
};

// The main's DGROUP words, as its description's tables give them, by use.
enum Word : int {
    W_REF,             // 0B02h RefRecord.device and .voice at the start-up
    W_MIDI_SETUP,      // 0B04h g_midi_setup
    W_MIDI_OUT_START,  // 0B06h g_midi_byte_out for the set-up block
    W_MUSIC_REPEAT,    // 0B08h g_music_repeat
    W_SONG,            // 0B0Ah g_stage_song
    W_PHASE,           // 0B0Ch g_game_phase
    W_FADE_STEP,       // 0B0Eh g_fade_step
    W_CYCLE,           // 0B10h g_cycle_count
    W_ARRIVAL,         // 0B12h g_arrival_flag
    W_PLAYER,          // 0B14h PlayerRecord and g_sprite_craft
    W_FLASH_HIT,       // 0B16h g_flash_colour of the hit's flash
    W_TICK,            // 0B18h g_tick_count16: DGROUP's own paragraph
    W_FLASH_BLINK,     // 0B1Ah g_flash_colour of the blink
    W_ITEMS,           // 0B1Ch g_sprite_items: panel frame, boxes, icons
    W_SHIELD_BANK,     // 0B1Eh g_sprite_shield
    W_ITEMS_LOW,       // 0B20h g_sprite_items: lives icon, pips
    W_DIGITS,          // 0B22h g_sprite_digits
    W_SCORE,           // 0B24h g_score, and RefRecord.device at the sound step
    W_DRAWLIB,         // 0B26h the drawing library's block (g_draw_buffer)
    W_FLASH_END,       // 0B28h g_flash_colour of the boss-end flash
    W_TICK_TAIL,       // 0B2Ah the frame tail's tick word: DGROUP's own paragraph, like 0B18h
    W_SCROLL,          // 0B2Ch g_scroll_offset
    W_EVENTS,          // 0B2Eh g_event_table
    W_MIDI_OUT,        // 0B30h g_midi_byte_out for the sound step
    W_FADE_LEVEL,      // 0B32h g_music_fade_level
    W_FADE_MODE,       // 0B34h g_music_fade_mode
    W_KEYS,            // 0B36h KeyFlags.last_scancode
    WORDS
};
constexpr uint16_t kWordAt[WORDS] = {0x0B02, 0x0B04, 0x0B06, 0x0B08, 0x0B0A, 0x0B0C, 0x0B0E, 0x0B10, 0x0B12,
                                     0x0B14, 0x0B16, 0x0B18, 0x0B1A, 0x0B1C, 0x0B1E, 0x0B20, 0x0B22, 0x0B24,
                                     0x0B26, 0x0B28, 0x0B2A, 0x0B2C, 0x0B2E, 0x0B30, 0x0B32, 0x0B34, 0x0B36};

// A variable: its offset, its kind and the words the main reaches it through.
enum Kind : uint8_t { K8, K16, K32, KPTR };
struct Var {
    uint16_t off;
    Kind kind;
    std::vector<int> words;
};
inline const std::vector<Var> &vars() {
    static const std::vector<Var> v = {
        {F_REF, K8, {W_REF, W_SCORE}},
        {F_REF + 1, K8, {W_REF}},
        {F_MIDI_OUT, KPTR, {W_MIDI_OUT_START, W_MIDI_OUT}},
        {F_MUSIC_REPEAT, K8, {W_MUSIC_REPEAT}},
        {F_SONG, KPTR, {W_SONG}},
        {F_PHASE, K8, {W_PHASE}},
        {F_FADE_STEP, K8, {W_FADE_STEP}},
        {F_CYCLE, K16, {W_CYCLE}},
        {F_ARRIVAL, K8, {W_ARRIVAL}},
        {F_LIVES, K16, {W_PLAYER}},
        {F_SHOT_LEVEL, K16, {W_PLAYER}},
        {F_SHIELD, K16, {W_PLAYER}},
        {F_X, K16, {W_PLAYER}},
        {F_Y, K16, {W_PLAYER}},
        {F_INVULNERABLE, K8, {W_PLAYER}},
        {F_FRAME, K8, {W_PLAYER}},
        {F_PODS, K8, {W_PLAYER}},
        {F_HIT, K8, {W_PLAYER}},
        {F_ANIM, K8, {W_PLAYER}},
        {F_RESPAWN, K8, {W_PLAYER}},
        {F_OWNED, K8, {W_PLAYER}},
        {F_OWNED + 1, K8, {W_PLAYER}},
        {F_OWNED + 2, K8, {W_PLAYER}},
        {F_WEAPON, K8, {W_PLAYER}},
        {F_CRAFT, KPTR, {W_PLAYER}},
        {F_FLASH, K16, {W_FLASH_HIT, W_FLASH_BLINK, W_FLASH_END}},
        {D_TICK, K16, {W_TICK, W_TICK_TAIL}},
        {F_ITEMS, KPTR, {W_ITEMS, W_ITEMS_LOW}},
        {F_SHIELD_BANK, KPTR, {W_SHIELD_BANK}},
        {F_DIGITS, KPTR, {W_DIGITS}},
        {F_SCORE, K32, {W_SCORE}},
        {V_DRAW_BUFFER, KPTR, {W_DRAWLIB}},
        {F_SCROLL, K16, {W_SCROLL}},
        {F_EVENTS, KPTR, {W_EVENTS}},
        {F_FADE_LEVEL, K8, {W_FADE_LEVEL}},
        {F_FADE_MODE, K8, {W_FADE_MODE}},
        {F_LAST_SCAN, K8, {W_KEYS}},
    };
    return v;
}

// Locals of main (from BP).
enum : int { L_SCORE = -0x34, L_GAUGE_X = -0x3C, L_GAUGE_Y = -0x44, L_SFX_CLOCK = -0x46 };

struct Callee {
    const char *name;
    uint16_t seg, off;
};

inline const Callee kCallees[] = {
    {"loader", 0x0000, 0x0DF8},         {"ref_load", 0x0000, 0x1D82},      {"craft_init", 0x0835, 0x0006},
    {"sound_init", 0x14B4, 0x1476},     {"song_start", 0x14B4, 0x001E},    {"craft_control", 0x0835, 0x00E8},
    {"objects", 0x06E7, 0x003A},        {"bullets", 0x040F, 0x2072},       {"logic", 0x040F, 0x0B9E},
    {"items", 0x08A8, 0x00FD},          {"explosions", 0x02E1, 0x1040},    {"stage_logic", 0x02E1, 0x00E6},
    {"horizon", 0x0000, 0x1C68},        {"second_fade", 0x0C27, 0x0244},   {"cycle", 0x0C27, 0x0006},
    {"fade", 0x0C27, 0x06BC},           {"boss_fight", 0x0000, 0x151D},    {"scaled", 0x091B, 0x2C1C},
    {"corner", 0x0CD0, 0x01CF},         {"silhouette", 0x0CD0, 0x0A01},    {"destroyed", 0x0835, 0x0668},
    {"centred", 0x0CD0, 0x0033},        {"object_walk", 0x06E7, 0x1149},   {"bullets_draw", 0x040F, 0x2CF3},
    {"shots_draw", 0x040F, 0x2A24},     {"items_draw", 0x08A8, 0x0633},    {"explosion_draw", 0x02E1, 0x1243},
    {"exit_a", 0x0000, 0x1447},         {"exit_b", 0x0000, 0x14AE},        {"spawn", 0x06E7, 0x0C9C},
    {"logic_init", 0x02E1, 0x0006},
};

constexpr int END_CODE = 77;   // the craft control's fake ended the run
constexpr int EXIT_CODE = 78;  // an exit (exit A, exit B or exit) ended the run

struct Event {
    std::string what;
    uint16_t ret, ret_cs;
    uint16_t args[8];
};

inline std::vector<Event> g_events;
inline int g_frames, g_frame_limit;
// Optional behaviour of a fake, by callee name, run after it is recorded.
inline void (*g_action)(CpuContext *c, const std::string &what);
// Optional registrations ahead of the fakes (a hook in front of a routine).
inline void (*g_pre_register)();

inline uint16_t fs() { return rt_seg(FAR_SEG); }
inline uint16_t dg() { return rt_seg(do2_module_find("st3")->dgroup); }

// The paragraph word w names: DGROUP for the two tick words, else one of its
// own, 118h paragraphs apart so that no two words' variables share a byte.
inline uint16_t para(int w) { return (w == W_TICK || w == W_TICK_TAIL) ? dg() : (uint16_t)(0x2900 + 0x118 * w); }

// The bytes put on the words' paragraphs.
inline WordDecoys g_put;

inline int size_of(Kind k) { return k == K8 ? 1 : k == K16 ? 2 : 4; }

// The decoy of a value: another byte, word or long, of the other parity; a
// pointer into DECOY_SEG at another offset. A pointer is (segment << 16) |
// offset.
inline uint32_t decoy_of(Kind k, uint32_t v) {
    switch (k) {
    case K8: return (v ^ 0xA5) & 0xFF;
    case K16: return (v ^ 0xA5A5) & 0xFFFF;
    case K32: return v ^ 0xA5A5A5A5u;
    default: return ((uint32_t)DECOY_SEG << 16) | ((v ^ 0x0A50) & 0xFFFF);
    }
}

inline void put_value(uint16_t seg, uint16_t off, Kind k, uint32_t v, bool decoy) {
    g_put.value(seg, off, size_of(k), v, decoy);
}

inline bool owns(const Var &x, int w) {
    for (int o : x.words)
        if (o == w || para(o) == para(w)) return true;
    return false;
}

// The value on the paragraph of each of the variable's words, its decoy on
// every other word's paragraph.
inline void put_var(const Var &x, uint32_t v) {
    for (int w = 0; w < WORDS; ++w)
        if (!owns(x, w)) put_value(para(w), x.off, x.kind, decoy_of(x.kind, v), true);
    for (int w : x.words) put_value(para(w), x.off, x.kind, v, false);
}

inline const Var &var(uint16_t off, Kind k) {
    for (const Var &x : vars())
        if (x.off == off && x.kind == k) return x;
    ADD_FAILURE() << "no variable at " << off;
    return vars()[0];
}

inline void set8(uint16_t off, uint8_t v) { put_var(var(off, K8), v); }
inline void set16(uint16_t off, uint16_t v) { put_var(var(off, K16), v); }
inline void set32(uint16_t off, uint32_t v) { put_var(var(off, K32), v); }
inline void set_ptr(uint16_t off, uint16_t seg, uint16_t o) { put_var(var(off, KPTR), ((uint32_t)seg << 16) | o); }
// The variable as one of its words names it, where two of its words hold
// different values.
inline void set_on(int w, uint16_t off, Kind k, uint32_t v) { put_value(para(w), off, k, v, false); }
inline uint8_t get8(uint16_t off) { return mem_rd8(para(var(off, K8).words[0]), off); }
inline uint16_t get16(uint16_t off) { return mem_rd16(para(var(off, K16).words[0]), off); }
inline uint16_t get16_on(int w, uint16_t off) { return mem_rd16(para(w), off); }

// No decoy was written: the main wrote every variable through its own word.
inline void expect_decoys_kept() { g_put.expect_kept(); }

inline void record(CpuContext *c, const std::string &what) {
    Event e;
    e.what = what;
    e.ret = mem_rd16(c->SS, c->SP);
    e.ret_cs = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
    for (int i = 0; i < 8; ++i) e.args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_events.push_back(e);
}

inline std::string callee_name() {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    for (const Callee &k : kCallees)
        if (k.seg == f.segment && k.off == f.offset) return k.name;
    return "?";
}

inline void fake_callee(CpuContext *c) {
    const std::string what = callee_name();
    record(c, what);
    c->SP = (uint16_t)(c->SP + 4);
    if (what == "craft_control" && ++g_frames > g_frame_limit) longjmp(*rt_trap, END_CODE);
    if (g_action) g_action(c, what);
    if (what == "exit_a" || what == "exit_b") longjmp(*rt_trap, EXIT_CODE);
}

inline void fake_exit(CpuContext *c) {
    record(c, "exit");
    longjmp(*rt_trap, EXIT_CODE);
}

inline void fake_midi_out(CpuContext *c) {
    record(c, "midi");
    c->SP = (uint16_t)(c->SP + 4);
}

inline void fake_setup_out(CpuContext *c) {
    record(c, "setup");
    c->SP = (uint16_t)(c->SP + 4);
}

#define ST3T_SHIM(id, shim)                 \
    inline void wrap_##id(CpuContext *c) { \
        record(c, #id);                    \
        shim(c);                           \
    }
ST3T_SHIM(fmemcpy, s_fmemcpy)
ST3T_SHIM(fmemset, s_fmemset)
ST3T_SHIM(aflrem, s_lrem)
ST3T_SHIM(aflmul, s_lmul)
ST3T_SHIM(afldiv, s_ldiv)
#undef ST3T_SHIM

inline uint16_t crt_offset(const ModuleInfo *m, const char *name) {
    for (const ShimRef *s = m->shims; s->name; ++s)
        if (std::strcmp(s->name, name) == 0) return s->offset;
    ADD_FAILURE() << name;
    return 0;
}

inline void put_far_ptr(uint16_t seg, uint16_t off, uint16_t pseg, uint16_t poff) {
    mem_wr16(seg, off, poff);
    mem_wr16(seg, (uint16_t)(off + 2), pseg);
}

inline void put_bank(uint16_t table, int items, uint16_t w, uint16_t h, uint16_t seg = BANKS_SEG) {
    for (int i = 0; i < items; ++i) {
        const uint16_t at = (uint16_t)(table + 10 * i);
        mem_wr16(seg, at, w);
        mem_wr16(seg, (uint16_t)(at + 2), h);
        put_far_ptr(seg, (uint16_t)(at + 6), BANKS_SEG, (uint16_t)(0x2000 + 0x100 * i));
    }
}

// The event table's record r: n objects, their kinds, type codes and items.
inline void put_event(int r, const std::vector<uint8_t> &kinds, const std::vector<uint8_t> &types,
                      const std::vector<uint8_t> &items) {
    const uint16_t rec = (uint16_t)(13 * r);
    mem_wr8(EVENTS_SEG, rec, (uint8_t)kinds.size());
    const std::vector<uint8_t> *arrays[3] = {&kinds, &types, &items};
    for (int a = 0; a < 3; ++a) {
        const uint16_t at = (uint16_t)(0x1000 + 0x800 * a + 0x10 * r);
        put_far_ptr(EVENTS_SEG, (uint16_t)(rec + 1 + 4 * a), EVENTS_SEG, at);
        for (size_t j = 0; j < arrays[a]->size(); ++j) mem_wr8(EVENTS_SEG, (uint16_t)(at + j), (*arrays[a])[j]);
    }
}

// A fresh machine: every fake, st3's functions, every word on its paragraph
// with its variables and decoys, the fixtures in their start state (shield
// 4, two lives, the craft at (145, 80), device 2, phase 0, event index 0,
// the horizon at 116). The two words of the panel bank name tables at
// BANK_ITEMS and BANK_ITEMS_LOW, the two words of the byte output the
// set-up's and the sound step's fakes.
inline void start(CpuContext *c) {
    gh_reset(c);
    g_events.clear();
    g_frames = 0;
    g_frame_limit = 1;
    g_action = nullptr;
    if (g_pre_register) g_pre_register();
    for (const Callee &k : kCallees) far_register(k.seg, k.off, fake_callee, k.name);
    const ModuleInfo *m = do2_module_find("st3");
    far_register(m->crt_seg, crt_offset(m, "exit"), fake_exit, "exit");
    far_register(m->crt_seg, crt_offset(m, "_fmemcpy"), wrap_fmemcpy, "_fmemcpy");
    far_register(m->crt_seg, crt_offset(m, "_fmemset"), wrap_fmemset, "_fmemset");
    far_register(m->crt_seg, crt_offset(m, "_aFlrem"), wrap_aflrem, "_aFlrem");
    far_register(m->crt_seg, crt_offset(m, "_aFlmul"), wrap_aflmul, "_aFlmul");
    far_register(m->crt_seg, crt_offset(m, "_aFldiv"), wrap_afldiv, "_aFldiv");
    far_register(MIDI_OUT_SEG, MIDI_OUT_OFF, fake_midi_out, "midi byte out");
    far_register(MIDI_OUT_SEG, SETUP_OUT_OFF, fake_setup_out, "set-up byte out");
    gh_register("st3");
    c->DS = dg();

    g_put.clear();
    for (int w = 0; w < WORDS; ++w) mem_wr16(c->DS, kWordAt[w], para(w));
    for (const Var &x : vars()) put_var(x, 0);
    for (int i = 0; i < 199; ++i)
        put_var({(uint16_t)(F_MIDI_SETUP + i), K8, {W_MIDI_SETUP}}, (uint8_t)(i * 7 + 1));
    set_ptr(V_DRAW_BUFFER, BUFFER_SEG, 0);
    set_ptr(F_CRAFT, BANKS_SEG, BANK_CRAFT);
    set_ptr(F_SHIELD_BANK, BANKS_SEG, BANK_SHIELD);
    set_ptr(F_ITEMS, BANKS_SEG, BANK_ITEMS);
    set_on(W_ITEMS_LOW, F_ITEMS, KPTR, ((uint32_t)BANKS_LOW_SEG << 16) | BANK_ITEMS_LOW);
    set_ptr(F_DIGITS, BANKS_SEG, BANK_DIGITS);
    set_ptr(F_EVENTS, EVENTS_SEG, 0);
    set_ptr(F_MIDI_OUT, rt_seg(MIDI_OUT_SEG), MIDI_OUT_OFF);
    set_on(W_MIDI_OUT_START, F_MIDI_OUT, KPTR, ((uint32_t)rt_seg(MIDI_OUT_SEG) << 16) | SETUP_OUT_OFF);
    set_ptr(F_SONG, 0x6000, 0x0010);
    put_bank(BANK_CRAFT, 8, 36, 30);
    put_bank(BANK_SHIELD, 5, 14, 14);
    put_bank(BANK_ITEMS, 13, 10, 8);
    mem_wr16(BANKS_SEG, BANK_ITEMS, 100);  // the panel: 100 wide
    put_bank(BANK_ITEMS_LOW, 13, 12, 8, BANKS_LOW_SEG);  // the lives icon's word's table: items 12 wide,
    mem_wr16(BANKS_LOW_SEG, BANK_ITEMS_LOW + 100, 11);  // but its pip 11
    put_bank(BANK_DIGITS, 10, 6, 8);
    set8(F_REF, 2);
    set8(F_REF + 1, 1);
    set16(F_LIVES, 2);
    set16(F_SHIELD, 4);
    set16(F_X, 145);
    set16(F_Y, 80);
    mem_wr8(c->DS, D_HORIZON, 116);
    // The main's DGROUP variables as the stage starts them, the event
    // table's 114 entries empty, and zeros where the decoy pointers lead.
    for (uint16_t at : {D_SHOT_FIRED, D_EXPLOSION_SOUND, D_EXTRA_SOUND, D_SECOND_FADE_DONE}) mem_wr8(c->DS, at, 0);
    for (uint16_t at : {D_EVENT_INDEX, D_FRAME_COUNT, D_INVULN_UNTIL}) mem_wr16(c->DS, at, 0);
    for (uint16_t r = 0; r < 114; ++r) mem_wr8(EVENTS_SEG, (uint16_t)(13 * r), 0);
    mem_fill_block(DECOY_SEG, 0, 0, 0x10000);
}

// main(argc, argv) with argv[3] = letter3; the run ends through the trap.
inline int run_main(CpuContext *c, const char *letter3 = "Y", uint16_t argc = 4) {
    const char *args[4] = {"st3", "a", "v", letter3};
    for (int i = 0; i < 4; ++i) {
        const uint16_t at = (uint16_t)(0x0200 + 0x20 * i);
        for (size_t j = 0; j <= std::strlen(args[i]); ++j) mem_wr8(ARGS_SEG, (uint16_t)(at + j), (uint8_t)args[i][j]);
        put_far_ptr(ARGS_SEG, (uint16_t)(0x0100 + 4 * i), ARGS_SEG, at);
    }
    put_far_ptr(ARGS_SEG, 0x0110, 0, 0);
    gh_push_args(c, {argc, 0x0100, ARGS_SEG});
    const int code = gh_trap_far_call(c, 0x0000, 0x0000);
    expect_decoys_kept();
    return code;
}

inline std::vector<const Event *> calls_to(const std::string &what) {
    std::vector<const Event *> v;
    for (const Event &e : g_events)
        if (e.what == what) v.push_back(&e);
    return v;
}

// The events from the n-th craft-control call (0 = the first) up to the next.
inline std::vector<Event> frame(int n) {
    std::vector<Event> v;
    int seen = -1;
    for (const Event &e : g_events) {
        if (e.what == "craft_control") ++seen;
        if (seen == n) v.push_back(e);
        if (seen > n) break;
    }
    return v;
}

inline std::string names(const std::vector<Event> &v) {
    std::string s;
    for (const Event &e : v) s += (s.empty() ? "" : " ") + e.what;
    return s;
}

// The names in `v` among `keep`, in order.
inline std::string names_of(const std::vector<Event> &v, std::initializer_list<const char *> keep) {
    std::string s;
    for (const Event &e : v)
        for (const char *k : keep)
            if (e.what == k) s += (s.empty() ? "" : " ") + e.what;
    return s;
}

}  // namespace st3t
