// Fixture of the bonus stage program's own routines: the program registered
// as the runner registers it (patches, its functions, its C-library shims)
// behind the test's recording fakes, a game folder and a DOS heap of the
// test's own, the DGROUP words holding the paragraphs the program's data
// gives them, and helpers to read the call log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/patches.h"
#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"
#include "translated/framework/recomp_decls.h"

namespace bonus_test {

constexpr uint16_t FAR = 0x15B9, BLIT = 0x0214, CRT = 0x061A;
constexpr uint16_t HEAP_FIRST = 0x4000, HEAP_END = 0x9000;  // absolute paragraphs

inline uint16_t far_seg() { return rt_seg(FAR); }
inline uint16_t blit_seg() { return rt_seg(BLIT); }
inline uint16_t dgroup() { return rt_seg(GH_DGROUP); }

// DGROUP words of the routines under test, by the segment they hold.
constexpr uint16_t FAR_WORDS[] = {0x1136, 0x113A, 0x11AC, 0x11AE, 0x11CE, 0x11D0, 0x11F0, 0x11F2, 0x11F4,
                                  0x11F6, 0x121A, 0x121E, 0x1220, 0x1222, 0x1224, 0x1234, 0x1238, 0x123A,
                                  0x1250, 0x1252, 0x1254, 0x1256, 0x1296, 0x1298, 0x129A, 0x129C, 0x129E,
                                  0x12A0, 0x12A2, 0x12A4, 0x12A6, 0x12AA, 0x12AC, 0x12B0, 0x12C6, 0x12C8,
                                  0x12CE, 0x12E2};
constexpr uint16_t DGROUP_WORDS[] = {0x12A8, 0x12AE};
constexpr uint16_t BLIT_WORDS[] = {0x11F8, 0x121C, 0x1236, 0x12B2, 0x12B4, 0x12CA, 0x12CC, 0x12D0, 0x12D2};

// Far variables.
enum : uint16_t {
    V_COUNTER = 0x0A70,
    V_SONG = 0x0A7A,
    V_PLAYING = 0x0A78,
    V_PALETTE = 0x0FBE,
    V_SPRITES = 0x0FCB,
    V_LAST_SCAN = 0x10DE,
    V_HEADING = 0x118B,
    V_TURN = 0x118D,
    V_X = 0x118F,
    V_Y = 0x1193,
    V_Z = 0x1197,
    V_VX = 0x119B,
    V_VY = 0x119D,
    V_VZ = 0x119F,
    V_K = 0x11A1,
    V_T = 0x11A5,
    V_LOCK = 0x1218,
    V_KEYS = 0x1220,
    V_BACKUP = 0x123C,
    V_TICK_FLAG = 0x1241,
    V_PAD = 0x1D9C,
    V_MX = 0x1D9E,
    V_MY = 0x1DA0,
    V_CLIPS = 0x1DA2,
    D_SIGHTS = 0x00D8,
    D_HITS = 0x00DA,
    D_SHOTS = 0x00DC,
    D_HANDLE = 0x00DE,
    B_DEST = 0x0010,
    B_LEFT = 0x0012,
    B_RIGHT = 0x0014,
    B_TOP = 0x0016,
    B_BOTTOM = 0x0018,
};

inline uint16_t sprite(int k) { return (uint16_t)(V_SPRITES + 11 * k); }

inline uint16_t fv16(uint16_t off) { return mem_rd16(far_seg(), off); }
inline void set_fv16(uint16_t off, uint16_t v) { mem_wr16(far_seg(), off, v); }
inline int32_t fv32(uint16_t off) { return (int32_t)mem_rd32(far_seg(), off); }
inline void set_fv32(uint16_t off, int32_t v) { mem_wr32(far_seg(), off, (uint32_t)v); }
inline uint16_t dv16(uint16_t off) { return mem_rd16(dgroup(), off); }
inline void set_dv16(uint16_t off, uint16_t v) { mem_wr16(dgroup(), off, v); }
inline uint16_t bv16(uint16_t off) { return mem_rd16(blit_seg(), off); }
inline void set_bv16(uint16_t off, uint16_t v) { mem_wr16(blit_seg(), off, v); }

// Fresh machine: `fakes` registers the test's fakes ahead of everything,
// then the patches, the program and its C-library shims; the DGROUP words
// point where the program's data points them; the clip window holds its
// defaults.
inline void start(CpuContext *c, void (*fakes)() = nullptr) {
    gh_reset(c);
    if (fakes) fakes();
    make_dir("game");
    dos_init("game");
    do2_register_patches("jex2b");
    gh_register("jex2b");
    const ModuleInfo *m = do2_module_find("jex2b");
    crt_register_shims(m->shims, m->crt_seg);
    heap_init(HEAP_FIRST, HEAP_END);
    for (uint16_t w : FAR_WORDS) mem_wr16(dgroup(), w, far_seg());
    for (uint16_t w : DGROUP_WORDS) mem_wr16(dgroup(), w, dgroup());
    for (uint16_t w : BLIT_WORDS) mem_wr16(dgroup(), w, blit_seg());
    set_bv16(B_LEFT, 0);
    set_bv16(B_RIGHT, 319);
    set_bv16(B_TOP, 0);
    set_bv16(B_BOTTOM, 199);
}

// ---- the call log --------------------------------------------------------------

inline std::string call_name(int i) { return g_gh_fakes[g_gh_calls[i].fake].name; }

inline std::vector<std::string> call_names() {
    std::vector<std::string> v;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) v.push_back(call_name(i));
    return v;
}

// The calls of one fake, in order.
inline std::vector<const GhCall *> calls_of(const std::string &name) {
    std::vector<const GhCall *> v;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (call_name(i) == name) v.push_back(&g_gh_calls[i]);
    return v;
}

inline int count_of(const std::string &name) { return (int)calls_of(name).size(); }

// Every call of the log with the words at SS:SP when it was made (its return
// address and arguments), as one string to compare two runs by.
inline std::string call_log() {
    std::string s;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        s += call_name(i) + ":";
        for (int w = 0; w < 10; ++w) s += std::to_string(g_gh_calls[i].stack[w]) + ",";
    }
    return s;
}

// The names in the log that are in `names`, in log order.
inline std::vector<std::string> only(std::initializer_list<const char *> names) {
    std::vector<std::string> v;
    for (const std::string &n : call_names())
        for (const char *k : names)
            if (n == k) v.push_back(n);
    return v;
}

// ---- every DGROUP word on a paragraph of its own ----------------------------------------

// One DGROUP word of a routine: the segment it holds in the program (the far
// data segment, DGROUP itself or the blitter library's code segment), and
// the variables (offset, bytes) the routine reaches through it.
enum : uint8_t { HOME_FAR = 0, HOME_DGROUP = 1, HOME_BLIT = 2 };
struct WordUse {
    uint16_t word;
    uint8_t home;
    std::vector<std::pair<uint16_t, uint16_t>> vars;
};
using WordUses = std::vector<WordUse>;

constexpr uint16_t SPREAD_FIRST = 0x5000, SPREAD_PARAS = 0x320;  // absolute; 12.5 KiB each, past the far data's last variable
inline uint16_t spread_para(size_t i) { return (uint16_t)(SPREAD_FIRST + SPREAD_PARAS * i); }
inline uint16_t home_of(const WordUse &u) {
    return u.home == HOME_DGROUP ? dgroup() : u.home == HOME_BLIT ? blit_seg() : far_seg();
}

// The paragraph a DGROUP word holds now: where a fake standing in for
// another routine or an interrupt handler reaches the variable.
inline uint16_t held(uint16_t word) { return mem_rd16(dgroup(), word); }

inline bool uses_var(const WordUse &u, uint16_t off) {
    for (const auto &v : u.vars)
        if (v.first == off) return true;
    return false;
}

// The words of `uses`, then one stand-in for all the program's other words
// of each segment (word 0): a paragraph on which every variable of `uses`
// is a decoy, so that a read or write through a word the routine does not
// use shows too.
inline WordUses with_others(const WordUses &uses) {
    WordUses all = uses;
    for (uint8_t h : {HOME_FAR, HOME_DGROUP, HOME_BLIT}) all.push_back({0, h, {}});
    return all;
}

inline bool in_uses(const WordUses &uses, uint16_t word) {
    for (const WordUse &u : uses)
        if (u.word == word) return true;
    return false;
}

// Gives every word of `uses` a paragraph of its own: a copy of what its
// segment holds, on which every variable that the routine reaches through
// another word is a decoy (its bytes inverted), so that a read or write
// through the wrong word shows; the program's other words hold paragraphs
// on which every variable is a decoy. Call it once the test has laid its
// data.
inline std::string g_spread_decoys;

inline std::string spread_decoys(const WordUses &uses) {
    const WordUses all = with_others(uses);
    std::string s;
    for (size_t i = 0; i < all.size(); ++i)
        for (const WordUse &o : all)
            for (const auto &v : o.vars)
                if (!uses_var(all[i], v.first))
                    for (uint16_t k = 0; k < v.second; ++k)
                        s.push_back((char)mem_rd8(spread_para(i), (uint16_t)(v.first + k)));
    return s;
}

inline void spread_words(const WordUses &uses) {
    const WordUses all = with_others(uses);
    for (size_t i = 0; i < all.size(); ++i) {
        const uint16_t p = spread_para(i), home = home_of(all[i]);
        for (uint32_t b = 0; b < SPREAD_PARAS * 16u; ++b) mem_wr8(p, (uint16_t)b, mem_rd8(home, (uint16_t)b));
        for (const WordUse &o : all)
            for (const auto &v : o.vars)
                if (!uses_var(all[i], v.first))
                    for (uint16_t k = 0; k < v.second; ++k)
                        mem_wr8(p, (uint16_t)(v.first + k), (uint8_t)~mem_rd8(home_of(o), (uint16_t)(v.first + k)));
    }
    for (size_t i = 0; i < uses.size(); ++i) mem_wr16(dgroup(), uses[i].word, spread_para(i));
    const size_t others = uses.size();
    for (uint16_t w : FAR_WORDS)
        if (!in_uses(uses, w)) mem_wr16(dgroup(), w, spread_para(others + HOME_FAR));
    for (uint16_t w : DGROUP_WORDS)
        if (!in_uses(uses, w)) mem_wr16(dgroup(), w, spread_para(others + HOME_DGROUP));
    for (uint16_t w : BLIT_WORDS)
        if (!in_uses(uses, w)) mem_wr16(dgroup(), w, spread_para(others + HOME_BLIT));
    g_spread_decoys = spread_decoys(uses);
}

// Whether every decoy is as spread_words laid it: nothing was written
// through the wrong word.
inline bool spread_decoys_kept(const WordUses &uses) { return spread_decoys(uses) == g_spread_decoys; }

// Every word's variables as they are after a run: on the word's own
// paragraph when spread, else in its segment.
inline std::string word_vars(const WordUses &uses, bool spread) {
    std::string s;
    for (size_t i = 0; i < uses.size(); ++i)
        for (const auto &v : uses[i].vars)
            for (uint16_t k = 0; k < v.second; ++k)
                s.push_back((char)mem_rd8(spread ? spread_para(i) : home_of(uses[i]), (uint16_t)(v.first + k)));
    return s;
}

// ---- a scripted rand -------------------------------------------------------------

inline std::vector<uint16_t> g_rand_script;
inline size_t g_rand_next;
inline int g_rand_fake = -1;

inline void rand_action(CpuContext *) {
    EXPECT_LT(g_rand_next, g_rand_script.size()) << "rand called more often than scripted";
    g_gh_fakes[g_rand_fake].ax = g_rand_next < g_rand_script.size() ? g_rand_script[g_rand_next] : 0;
    ++g_rand_next;
}

inline void fake_rand(std::vector<uint16_t> script) {
    g_rand_script = std::move(script);
    g_rand_next = 0;
    g_rand_fake = gh_fake(CRT, 0x254A, "rand", GH_RET_FAR, 0, -1, rand_action);
}

// The 32-bit multiply and divide: logged, the real shims compute.
inline void log_long_arith() {
    gh_fake_shim(CRT, 0x3122, "_aFlmul");
    gh_fake_shim(CRT, 0x3088, "_aFldiv");
}

// A far call as the guest makes it; the routine must give SI, DI, BP and SP back.
inline uint16_t run(CpuContext *c, uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
    return gh_far_call_c(c, seg, off, args);
}

}  // namespace bonus_test
