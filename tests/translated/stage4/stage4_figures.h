// Figures of the fourth stage's two main programs, taken from their
// descriptions: the callees with their names, the DGROUP words by the
// segment they hold, and the return offsets of the frame's calls.
#pragma once

#include <cstdint>

namespace st4t {

struct Callee {
    const char *name;
    uint16_t seg, off;
};

constexpr int CALLEES = 30;

inline constexpr Callee kCallees_st4[CALLEES] = {
    {"loader", 0x0000, 0x0E92},         {"ref_load", 0x0000, 0x194B},     {"craft_init", 0x02B1, 0x0006},
    {"sound_init", 0x1560, 0x1476},     {"song_start", 0x1560, 0x001E},   {"craft_control", 0x02B1, 0x00E8},
    {"objects", 0x0323, 0x0040},        {"bullets", 0x0466, 0x1DB4},      {"logic", 0x0466, 0x0BA0},
    {"items", 0x094D, 0x0101},          {"explosions", 0x083B, 0x0E68},   {"hazard", 0, 0},
    {"tiles", 0x0000, 0x16FB},          {"entry_b", 0x0D75, 0x01D3},      {"bullets_draw", 0x0466, 0x3CBE},
    {"object_walk", 0x0323, 0x108F},    {"shots_draw", 0x0466, 0x39EF},   {"items_draw", 0x094D, 0x0637},
    {"scaled", 0x09C0, 0x2C20},         {"silhouette", 0x0D75, 0x0A05},   {"destroyed", 0x02B1, 0x065E},
    {"entry_a", 0x0D75, 0x0037},        {"behaviour", 0x083B, 0x0202},    {"explosion_draw", 0x083B, 0x1096},
    {"exit_a", 0x0000, 0x1625},         {"fade", 0x0CCC, 0x06C0},         {"exit_b", 0x0000, 0x168C},
    {"flash_step", 0, 0},               {"spawn", 0x0323, 0x0B95},        {"logic_init", 0x083B, 0x0004},
};

inline constexpr Callee kCallees_st42[CALLEES] = {
    {"loader", 0x0000, 0x0E27},         {"ref_load", 0x0000, 0x1A53},     {"craft_init", 0x02C1, 0x000E},
    {"sound_init", 0x14DC, 0x1476},     {"song_start", 0x14DC, 0x001E},   {"craft_control", 0x02C1, 0x00F0},
    {"objects", 0, 0},                  {"bullets", 0x0473, 0x1D3C},      {"logic", 0x0473, 0x0BA2},
    {"items", 0, 0},                    {"explosions", 0x0840, 0x05DE},   {"hazard", 0x0000, 0x15AB},
    {"tiles", 0x0000, 0x13A3},          {"entry_b", 0x0CF1, 0x01D9},      {"bullets_draw", 0x0473, 0x3C46},
    {"object_walk", 0, 0},              {"shots_draw", 0x0473, 0x3977},   {"items_draw", 0x08CA, 0x062D},
    {"scaled", 0x093C, 0x2C26},         {"silhouette", 0x0CF1, 0x0A0B},   {"destroyed", 0x02C1, 0x0654},
    {"entry_a", 0x0CF1, 0x003D},        {"behaviour", 0x0840, 0x00CA},    {"explosion_draw", 0x0840, 0x080C},
    {"exit_a", 0x0000, 0x12CD},         {"fade", 0x0C49, 0x06B6},         {"exit_b", 0x0000, 0x1334},
    {"flash_step", 0x0000, 0x1858},     {"spawn", 0, 0},                  {"logic_init", 0x0840, 0x000C},
};

// DGROUP words by the segment they hold; the list ends with 0.
inline constexpr uint16_t kFarWords_st4[] = {0x0ADC, 0x0ADE, 0x0AE0, 0x0AE2, 0x0AE4, 0x0AE8, 0x0AEA, 0x0AEC, 0x0AEE,
                                      0x0AF0, 0x0AF2, 0x0AF4, 0x0AF6, 0x0AFA, 0x0AFC, 0x0AFE, 0x0B02, 0x0B04,
                                      0x0B06, 0x0B0A, 0x0B0C, 0x0B0E, 0x0B10, 0x0B12, 0x0B16, 0x0B18, 0x0B1A,
                                      0x0B1C, 0x0B1E, 0x0B20, 0};
inline constexpr uint16_t kDgroupWords_st4[] = {0x0AF8, 0x0B00, 0x0B14, 0};
inline constexpr uint16_t kLibWords_st4[] = {0x0AE6, 0x0B08, 0};
inline constexpr uint16_t kFarWords_st42[] = {0x0ADC, 0x0ADE, 0x0AE0, 0x0AE2, 0x0AE4, 0x0AE8, 0x0AEA, 0x0AEC, 0x0AEE,
                                       0x0AF0, 0x0AF2, 0x0AF4, 0x0AF6, 0x0AFA, 0x0AFC, 0x0AFE, 0x0B00, 0x0B02,
                                       0x0B06, 0x0B08, 0x0B0C, 0x0B0E, 0x0B10, 0x0B14, 0x0B16, 0x0B18, 0x0B1A,
                                       0x0B1C, 0x0B1E, 0x0B20, 0};
inline constexpr uint16_t kDgroupWords_st42[] = {0x0AF8, 0x0B04, 0x0B12, 0};
inline constexpr uint16_t kLibWords_st42[] = {0x0AE6, 0x0B0A, 0};

// The draw lists' calls in the frame's order: bullets, stage objects
// (st4 only), shots and bombs, items.
inline constexpr uint16_t kDrawLists_st4[] = {0x04E3, 0x04E8, 0x04ED, 0x04F2, 0};
inline constexpr uint16_t kDrawLists_st42[] = {0x04F1, 0x04F6, 0x04FB, 0};

// The craft's calls: scaled draw, craft, hit silhouette, blink parity
// division, blink silhouette, blink craft, destroyed step, the two pods.
inline constexpr uint16_t kCraft_st4[] = {0x054E, 0x05A0, 0x060F, 0x0683, 0x06E4, 0x0727, 0x0763, 0x07D4, 0x0835};
inline constexpr uint16_t kCraft_st42[] = {0x0557, 0x05A9, 0x0618, 0x068C, 0x06ED, 0x0730, 0x076C, 0x07DD, 0x083E};

// The twelve MIDI bytes of the sound effects.
inline constexpr uint16_t kMidi_st4[12] = {0x0D78, 0x0D88, 0x0D98, 0x0DB6, 0x0DC6, 0x0DD6,
                                    0x0DF4, 0x0E04, 0x0E14, 0x0E32, 0x0E42, 0x0E52};
inline constexpr uint16_t kMidi_st42[12] = {0x0CFA, 0x0D0A, 0x0D1A, 0x0D38, 0x0D48, 0x0D58,
                                     0x0D76, 0x0D86, 0x0D96, 0x0DB4, 0x0DC4, 0x0DD4};

}  // namespace st4t
