// The sixth-stage loader, each copy on the guest harness: its calls in
// order with their arguments against the program's figures, the bank order, the
// mode switch (none in st6), the whole 20000-byte song unscrambled with the
// key the song itself gives, the brightest colour with its ties and an
// all-black palette, and the stops for a refused buffer, a missing file and
// a song that does not decode.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "machine/crt_stream.h"
#include "machine/vga.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/stage6/loader_figures.h"

namespace {

using namespace st6ldr;

// The far variables the loader reads and writes through DGROUP words: each
// word holds a paragraph of its own, the variable lies on its word's
// paragraph, and every other paragraph holds a decoy at the same offset, so
// an access through the wrong word shows. A copy without the word (st62)
// takes the far data's paragraph as an immediate.
enum Var { V_SONG, V_STREAM, V_PALETTE, V_BRIGHT, VARS };
constexpr uint16_t kParagraph[VARS] = {0x7000, 0x7800, 0x8000, 0x8800};  // absolute
constexpr uint16_t DECOY_SONG = 0x5000, DECOY_STREAM_OFF = 0x4400, DECOY_PALETTE = 0x5800, DECOY_BRIGHT = 0x5A5A;

uint32_t word_of(const Values &v, int var) {
    const uint32_t w[VARS] = {v.song_word, v.stream_word, v.palette_word, v.bright_word};
    return w[var];
}
uint16_t far_of(const Values &v) { return rt_seg((uint16_t)v.far_seg); }
// The paragraph the loader reaches the variable on.
uint16_t para(const Values &v, int var) { return word_of(v, var) ? kParagraph[var] : far_of(v); }
uint16_t offset_of(const Values &v, int var) {
    const uint32_t o[VARS] = {v.song, 0x06EC, 0x0710, v.bright};
    return (uint16_t)o[var];
}
// Every paragraph the copy can reach far data on but the variable's own.
std::vector<uint16_t> decoy_paras(const Values &v, int var) {
    std::vector<uint16_t> out;
    for (uint16_t q : {kParagraph[V_SONG], kParagraph[V_STREAM], kParagraph[V_PALETTE], kParagraph[V_BRIGHT], far_of(v)})
        if (q != para(v, var)) out.push_back(q);
    return out;
}

const Row (&kRows)[3] = kFigures;

constexpr uint16_t SONG = 0x6000, PALETTE = 0x6800, STREAM_OFF = 0x4000, STREAM_SEG = 0x0010;  // absolute
constexpr uint8_t KEY = 0x5A;
enum : int { STOPPED = 0x51 };

struct Seen {
    Addr at;
    uint16_t a[6];
    uint8_t chain4;  // the sequencer's chain-4 bit when the call came
    uint16_t ret;    // the return offset the call pushed
};

// The knobs of one run.
struct Knobs {
    int song_bytes = 20000;   // bytes the song file holds
    bool opens = true;        // fopen of the song succeeds
    bool midi_opens = true;
    bool buffer = true;       // _fmalloc succeeds
    bool is_song = true;      // the file decodes to "MThd"
    bool old_song = false;    // the heap block begins with a scrambled song's "MThd"
    std::vector<std::pair<int, std::vector<uint8_t>>> bank_colours;  // per bank: colour, r g b
};

CpuContext g_c;
const Row *g_row;
Knobs g_k;
std::vector<Seen> g_seen;
int g_fopens;

uint8_t plain(int i) { return i < 4 ? (uint8_t)"MThd"[i] : (uint8_t)(i * 13 + 1); }

void recorder(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    Seen s{{f.segment, f.offset}, {}, (uint8_t)(g_vga.seq[4] & 8), mem_rd16(c->SS, c->SP)};
    for (int i = 0; i < 6; ++i) s.a[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    g_seen.push_back(s);
    const Values &v = g_row->v;
    const Addr crt_fmalloc{v.crt_seg, v.fmalloc}, crt_fopen{v.crt_seg, v.fopen}, crt_fread{v.crt_seg, v.fread};
    if (s.at == v.gfx) {
        mem_wr16(para(v, V_PALETTE), 0x0710, 0);
        mem_wr16(para(v, V_PALETTE), 0x0712, PALETTE);
    } else if (s.at == crt_fmalloc) {
        c->AX = 0;
        c->DX = g_k.buffer ? SONG : 0;
    } else if (s.at == crt_fopen) {
        const bool ok = g_fopens++ == 0 ? g_k.opens : g_k.midi_opens;
        c->AX = ok ? STREAM_OFF : 0;
        c->DX = ok ? STREAM_SEG : 0;
    } else if (s.at == crt_fread) {
        const uint16_t off = s.a[0], seg = s.a[1];
        if (s.a[2] == 20000) {
            for (int i = 0; i < g_k.song_bytes && i < 20000; ++i)
                mem_wr8(seg, (uint16_t)(off + i), (uint8_t)((g_k.is_song || i != 1 ? plain(i) : 'X') ^ KEY));
            c->AX = g_k.song_bytes >= 20000 ? 1 : 0;
            crt_count_read((uint32_t)(g_k.song_bytes < 20000 ? g_k.song_bytes : 20000), "SONG.DAT");
        } else {
            for (int i = 0; i < 199; ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)(200 - i));
            c->AX = 1;
        }
    } else if (s.at == v.bank_loader) {
        int bank = 0;
        for (const Seen &e : g_seen) bank += e.at == v.bank_loader;
        for (const auto &bc : g_k.bank_colours)
            if (bc.first == bank - 1)
                for (int i = 0; i + 4 <= (int)bc.second.size(); i += 4)
                    for (int j = 0; j < 3; ++j) mem_wr8(PALETTE, (uint16_t)(3 * bc.second[i] + j), bc.second[i + 1 + j]);
    }
    c->SP = (uint16_t)(c->SP + 4);
}

void start(const Row &r, const Knobs &k = {}) {
    g_row = &r;
    g_k = k;
    g_seen.clear();
    g_fopens = 0;
    gh_reset(&g_c);
    const Values &v = r.v;
    for (Addr a : {Addr{v.crt_seg, v.fmalloc}, Addr{v.crt_seg, v.fopen}, Addr{v.crt_seg, v.fread},
                   Addr{v.crt_seg, v.fclose}, v.gfx, v.bank_loader, v.clear_shots, v.clear_items, v.clear_explosions,
                   v.dac, v.kbd, v.tick})
        far_register((uint16_t)a.seg, (uint16_t)a.off, recorder, "callee");
    gh_register(r.prog);
    g_c.DS = rt_seg((uint16_t)v.dgroup);  // the program's own DGROUP; the stack stays the harness's
    for (int var = 0; var < VARS; ++var) {
        if (word_of(v, var)) mem_wr16(g_c.DS, (uint16_t)word_of(v, var), para(v, var));
        for (uint16_t q : decoy_paras(v, var)) {
            const uint16_t o = offset_of(v, var);
            switch (var) {
            case V_SONG: mem_wr16(q, o, 0), mem_wr16(q, (uint16_t)(o + 2), DECOY_SONG); break;
            case V_STREAM: mem_wr16(q, o, DECOY_STREAM_OFF), mem_wr16(q, (uint16_t)(o + 2), STREAM_SEG); break;
            case V_PALETTE: mem_wr16(q, o, 0), mem_wr16(q, (uint16_t)(o + 2), DECOY_PALETTE); break;
            default: mem_wr16(q, o, DECOY_BRIGHT); break;
            }
        }
    }
    for (uint16_t i = 0; i < 20000; ++i) mem_wr8(SONG, i, 0x33);  // what the heap block held
    if (k.old_song)
        for (uint16_t i = 0; i < 4; ++i) mem_wr8(SONG, i, (uint8_t)(plain(i) ^ KEY));
    for (uint16_t i = 0; i < 768; ++i) mem_wr8(PALETTE, i, 0);
    // A decoy palette whose colour 9 is the brightest.
    for (uint16_t i = 0; i < 768; ++i) mem_wr8(DECOY_PALETTE, i, (uint8_t)(i / 3 == 9 ? 63 : 1));
    mem_wr16(para(v, V_BRIGHT), (uint16_t)v.bright, 0x1234);
    g_vga.seq[4] = 0x06;  // chain-4 off: not mode 13h
    vga_registers_changed(&g_vga);
}

// The loader wrote no decoy: the song pointer, the stream and the brightest
// colour behind the other words are as the fixture left them.
void expect_decoys_kept(const Values &v) {
    for (int var : {V_SONG, V_STREAM, V_BRIGHT})
        for (uint16_t q : decoy_paras(v, var)) {
            const uint16_t o = offset_of(v, var);
            const uint16_t want = var == V_SONG ? 0 : var == V_STREAM ? DECOY_STREAM_OFF : DECOY_BRIGHT;
            EXPECT_EQ(mem_rd16(q, o), want) << "variable " << var << " at " << std::hex << q << ":" << o;
        }
}

void run_loader(const Row &r) { gh_far_call_c(&g_c, (uint16_t)r.v.seg, (uint16_t)r.v.off, {}); }

TEST(SixthLoader, EachCopyCallsItsRoutinesInOrderWithItsValues) {
    for (const Row &r : kRows) {
        const Values &v = r.v;
        start(r);
        run_loader(r);
        const uint16_t ds = g_c.DS, far = rt_seg((uint16_t)v.far_seg);
        std::vector<std::pair<Addr, std::vector<uint32_t>>> want = {
            {v.gfx, {v.font, ds, 0}},
            {{v.crt_seg, v.fmalloc}, {20000}},
            {{v.crt_seg, v.fopen}, {v.song_name, ds, v.song_mode, ds}},
            {{v.crt_seg, v.fread}, {0, SONG, 20000, 1, STREAM_OFF, STREAM_SEG}},
            {{v.crt_seg, v.fclose}, {STREAM_OFF, STREAM_SEG}},
        };
        for (const Bank &b : v.banks) want.push_back({v.bank_loader, {b.name, ds, b.table, far}});
        want.push_back({v.clear_shots, {}});
        want.push_back({v.clear_items, {}});
        want.push_back({v.clear_explosions, {}});
        want.push_back({v.dac, {0, PALETTE, 0, 255}});
        want.push_back({{v.crt_seg, v.fopen}, {v.midi_name, ds, v.midi_mode, ds}});
        want.push_back({{v.crt_seg, v.fread}, {v.midi_block, far, 199, 1, STREAM_OFF, STREAM_SEG}});
        want.push_back({{v.crt_seg, v.fclose}, {STREAM_OFF, STREAM_SEG}});
        want.push_back({v.kbd, {}});
        want.push_back({v.tick, {}});
        ASSERT_EQ(g_seen.size(), want.size()) << r.prog;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_TRUE(g_seen[i].at == want[i].first) << r.prog << " call " << i;
            for (size_t j = 0; j < want[i].second.size(); ++j)
                EXPECT_EQ(g_seen[i].a[j], want[i].second[j]) << r.prog << " call " << i << " word " << j;
        }
        // The stage-start table clear and the tick installer return past
        // their own call sites (0: the program's clear has no figure).
        const struct {
            const char *prog;
            uint16_t clear, tick;
        } kRets[] = {{"st6", 0x1473, 0x15FC}, {"st62", 0, 0x129B}, {"st63", 0x12AA, 0x1438}};
        for (const auto &w : kRets) {
            if (std::strcmp(w.prog, r.prog) != 0) continue;
            for (const Seen &s : g_seen) {
                if (w.clear && s.at == v.clear_shots) {
                    EXPECT_EQ(s.ret, w.clear) << r.prog;
                }
                if (s.at == v.tick) {
                    EXPECT_EQ(s.ret, w.tick) << r.prog;
                }
            }
        }
        // The song pointer, the stream and the MIDI block where the main reads them.
        EXPECT_EQ(mem_rd16(para(v, V_SONG), (uint16_t)(v.song + 2)), SONG) << r.prog;
        EXPECT_EQ(mem_rd16(para(v, V_STREAM), 0x06EC), STREAM_OFF) << r.prog;
        expect_decoys_kept(v);
        EXPECT_EQ(mem_rd8(far, (uint16_t)v.midi_block), 200);
        EXPECT_EQ(mem_rd8(far, (uint16_t)(v.midi_block + 198)), 2);
        // Mode 13h before the palette goes out, except in st6.
        for (const Seen &s : g_seen) {
            if (s.at == v.dac) {
                EXPECT_EQ(s.chain4 != 0, (v.mode == LOADER_SETS_MODE)) << r.prog;
            }
        }
        EXPECT_EQ((g_vga.seq[4] & 8) != 0, (v.mode == LOADER_SETS_MODE)) << r.prog;
    }
}

TEST(SixthLoader, TheWholeSongBufferIsUnscrambledWithTheSongsOwnKey) {
    for (int bytes : {20000, 100}) {
        for (const Row &r : kRows) {
            Knobs k;
            k.song_bytes = bytes;
            start(r, k);
            run_loader(r);
            int wrong = 0;
            for (int i = 0; i < 20000; ++i) {
                const uint8_t want = i < bytes ? plain(i) : (uint8_t)(0x33 ^ KEY);
                wrong += mem_rd8(SONG, (uint16_t)i) != want;
            }
            EXPECT_EQ(wrong, 0) << r.prog << " " << bytes;
        }
    }
}

TEST(SixthLoader, TheBrightestColourIsTheFirstOfTheLargestSums) {
    for (const Row &r : kRows) {
        Knobs k;
        k.bank_colours = {{0, {7, 63, 63, 63}}, {4, {200, 63, 63, 63, 3, 60, 60, 60}}, {9, {5, 0, 0, 1}}};
        start(r, k);
        run_loader(r);
        EXPECT_EQ(mem_rd16(para(r.v, V_BRIGHT), (uint16_t)r.v.bright), 7) << r.prog;
        expect_decoys_kept(r.v);
    }
}

TEST(SixthLoader, AnAllBlackPaletteLeavesTheBrightestColourAlone) {
    for (const Row &r : kRows) {
        start(r);
        run_loader(r);
        EXPECT_EQ(mem_rd16(para(r.v, V_BRIGHT), (uint16_t)r.v.bright), 0x1234) << r.prog;
        expect_decoys_kept(r.v);
    }
}

struct StopCase {
    const char *what;
    Knobs k;
    const char *message;
};

TEST(SixthLoaderDeathTest, ARefusedBufferAMissingFileOrANonSongStopsTheProgramNamingTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Knobs no_buffer, no_song, no_midi, not_song, short_song, over_old;
    no_buffer.buffer = false;
    no_song.opens = false;
    no_midi.midi_opens = false;
    not_song.is_song = false;
    short_song.song_bytes = 3;
    over_old.song_bytes = 2;
    over_old.old_song = true;
    const Row &r = kRows[1];  // st62
    const uint16_t names[2] = {(uint16_t)r.v.song_name, (uint16_t)r.v.midi_name};
    for (const StopCase &s : {StopCase{"no buffer", no_buffer, "no memory is left for its data"},
                              StopCase{"no song file", no_song, "the file cannot be opened"},
                              StopCase{"no MIDI file", no_midi, "the file cannot be opened"},
                              StopCase{"not a song", not_song, "the file does not decode to a song"},
                              StopCase{"three bytes", short_song, "the file does not decode to a song"},
                              StopCase{"two bytes over a block that held a song", over_old,
                                       "the file does not decode to a song"}}) {
        const uint16_t name = s.k.midi_opens ? names[0] : names[1];
        EXPECT_EXIT(
            {
                start(r, s.k);
                const char *file = s.k.midi_opens ? "SONG.DAT" : "MIDI.DAT";
                for (int i = 0; file[i] || i == 0; ++i) mem_wr8(g_c.DS, (uint16_t)(name + i), (uint8_t)file[i]);
                mem_wr8(g_c.DS, (uint16_t)(name + 8), 0);
                run_loader(r);
            },
            ::testing::ExitedWithCode(1), std::string(s.k.midi_opens ? "SONG.DAT: " : "MIDI.DAT: ") + s.message)
            << s.what;
    }
}

}  // namespace
