// The second stage's two stage loaders through the real C-library shims on
// files the test writes: the song unscrambled with the key its own bytes
// give, the tile-row and spawn-schedule files of 128 records, the MIDI
// block, the brightest colour, the order of the calls with their return
// offsets, and the ends of the run where a file, a song or a block is
// missing.
#include "tests/translated/loader/loader_test.h"
#include "runtime/runner.h"
#include "tests/translated/stage_loader/stage_words.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

using namespace ldr;

constexpr uint16_t PAL_SEG = 0x5000;  // the palette the graphics set-up's fake hands out
constexpr uint8_t KEY = 0x5C;
constexpr uint16_t SONG_BYTES = 16247;

struct Fake {
    const char *name;
    uint16_t seg, off;
};

using namespace stlw;

struct Prog {
    const char *prog;
    uint16_t seg, off, far_seg;
    uint16_t font, song_mode, song_name, tile_mode, tile_name, ev_mode, ev_name, types_name, midi_mode, midi_name;
    Words w;  // the far variables and their DGROUP words
    uint16_t midi_var;
    std::vector<Fake> fakes;
    bool mode_switch;
};

Fake fake_of(const char *name, const stlfig::Call &c) { return {name, u(c.seg), u(c.off)}; }

// st2 as its figures give it; st22, whose loader is a copy list of its own,
// from its own description.
const std::vector<Prog> &progs() {
    static const std::vector<Prog> k = [] {
        const stlfig::Row &f = *stlfig::figure_of("st2");
        bool mode = false;
        for (uint32_t t : f.tail) mode |= t == stlfig::STAGE_TAIL_MODE;
        Prog st2 = {"st2", u(f.seg), u(f.off), u(f.files.far_seg), u(f.font), u(f.song.mode), u(f.song.name),
                    u(f.tile_map.mode), u(f.tile_map.name), u(f.events.mode), u(f.events.name), u(f.types_name),
                    u(f.midi.mode), u(f.midi.name),
                    words_of(f),
                    u(f.midi.var),
                    {{"graphics", u(f.graphics.seg), u(f.graphics.off)}, {"bank", u(f.banks.loader.seg), u(f.banks.loader.off)},
                     fake_of("types", f.object_types), fake_of("clear_objects", f.clears[0]),
                     fake_of("clear_shots", f.clears[1]), fake_of("clear_items", f.clears[2]),
                     fake_of("clear_explosions", f.clears[3]), fake_of("dac", f.palette.dac), fake_of("keyboard", f.keyboard),
                     fake_of("tick", f.tick)},
                    mode};
        Prog st22 = {"st22", 0x0000, 0x10EF, 0x16FA, 0x0B2E, 0x0B38, 0x0B3B, 0x0B8E, 0x0B91, 0x0B9C, 0x0B9F, 0x0BA7,
                     0x0BAE, 0x0BB1,
                     {{0x1126, 0x06EC, 0x05B0, 0x0C4A, 0x0C56, 0x070E, 0x11D0}, {}, 0x16FA},
                     0x0C71,
                     {{"graphics", 0x09C5, 0x1CEE}, {"bank", 0x01EF, 0x000E}, {"types", 0x0371, 0x126C},
                      {"clear_objects", 0x0371, 0x0006}, {"clear_shots", 0x04BB, 0x0002}, {"clear_items", 0x0951, 0x000A},
                      {"clear_explosions", 0x0831, 0x101A}, {"dac", 0x0CD1, 0x017E}, {"keyboard", 0x0292, 0x000E},
                      {"tick", 0x02D8, 0x0002}, {"ref_load", 0x0000, 0x1DAD}, {"craft_init", 0x02F6, 0x0008}},
                     false};
        return std::vector<Prog>{st2, st22};
    }();
    return k;
}

const Prog *g_p;
std::vector<std::pair<std::string, uint16_t>> g_seq;  // every call: name, return offset
uint16_t g_bank_count;
uint16_t g_flash_at_dac;
int g_dac_palette_ok;

uint16_t fs() { return rt_seg(g_p->far_seg); }
uint16_t para(int v) { return g_p->w.para(v); }
uint16_t at(int v) { return g_p->w.var[v]; }

void fake(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    std::string name = "?";
    for (const Fake &k : g_p->fakes)
        if (k.seg == f.segment && k.off == f.offset) name = k.name;
    g_seq.push_back({name, mem_rd16(c->SS, c->SP)});
    const uint16_t a0 = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    if (name == "graphics") {
        put_ptr(para(W_PALETTE), at(W_PALETTE), 0x0000, PAL_SEG);
    }
    if (name == "bank") c->AX = (uint16_t)(g_bank_count + g_seq.size());
    if (name == "dac") {
        g_flash_at_dac = mem_rd16(para(W_FLASH), at(W_FLASH));
        g_dac_palette_ok = a0 == 0 && mem_rd16(c->SS, (uint16_t)(c->SP + 6)) == PAL_SEG &&
                           mem_rd16(c->SS, (uint16_t)(c->SP + 8)) == 0 && mem_rd16(c->SS, (uint16_t)(c->SP + 10)) == 255;
    }
    c->SP = (uint16_t)(c->SP + 4);
}

void register_fakes() {
    for (const Fake &k : g_p->fakes) far_register(k.seg, k.off, fake, k.name);
}

Bytes scrambled_song(size_t n) {
    Bytes b(n);
    const char head[] = "MThd";
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)((i < 4 ? (uint8_t)head[i] : (uint8_t)(i * 13 + 7)) ^ KEY);
    return b;
}

// 128 records: counts by index (0 elsewhere), `blocks` arrays each.
Bytes records(const std::map<int, int> &counts, int blocks, int extra = 0) {
    Bytes b;
    for (int r = 0; r < 128 + extra; ++r) {
        const int n = counts.count(r) ? counts.at(r) : 0;
        b.push_back((uint8_t)n);
        for (int a = 0; a < blocks; ++a)
            for (int j = 0; j < n; ++j) b.push_back((uint8_t)(r + 40 * a + j));
    }
    return b;
}

Bytes midi_block() {
    Bytes b(210);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)(0xF0 - i);
    return b;
}

const std::map<int, int> kTileCounts = {{1, 3}, {5, 255}, {127, 2}};
const std::map<int, int> kSpawnCounts = {{1, 3}, {2, 0}, {3, 255}, {114, 1}};

void setup(CpuContext *c, const Prog &p) {
    g_p = &p;
    g_seq.clear();
    g_bank_count = 0;
    g_flash_at_dac = 0;
    g_dac_palette_ok = 0;
    start(c, p.prog, register_fakes);
    put_words(p.w, c->DS);
    put_cstr(c->DS, p.song_mode, "rb");
    put_cstr(c->DS, p.song_name, "SONG.MID");
    put_cstr(c->DS, p.tile_mode, "rb");
    put_cstr(c->DS, p.tile_name, "TILE.DAT");
    put_cstr(c->DS, p.ev_mode, "rb");
    put_cstr(c->DS, p.ev_name, "EV.DAT");
    put_cstr(c->DS, p.midi_mode, "rb");
    put_cstr(c->DS, p.midi_name, "MIDI.DAT");
    for (const char *f : {"SONG.MID", "TILE.DAT", "EV.DAT", "MIDI.DAT"}) remove_path(f);
    mem_wr16(para(W_FLASH), at(W_FLASH), 0xBEEF);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)i, 0);
    mark_registers(c);
    gh_push_args(c, {});
}

void write_all(size_t song_bytes = SONG_BYTES + 100) {
    ASSERT_TRUE(write_bytes("SONG.MID", scrambled_song(song_bytes)));
    ASSERT_TRUE(write_bytes("TILE.DAT", records(kTileCounts, 1, 3)));
    ASSERT_TRUE(write_bytes("EV.DAT", records(kSpawnCounts, 3, 2)));
    ASSERT_TRUE(write_bytes("MIDI.DAT", midi_block()));
}

int run(CpuContext *c, std::string *err) { return trapped_call(c, g_p->seg, g_p->off, err); }

uint16_t ptr_seg(uint16_t seg, uint16_t off) { return mem_rd16(seg, (uint16_t)(off + 2)); }

TEST(StageLoader, ReadsEveryFileIntoItsTable) {
    for (const Prog &p : progs()) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        write_all();
        mem_wr8(0xA000, 0x0100, 0x66);  // a mode switch clears the screen
        mem_wr8(fs(), (uint16_t)(p.midi_var + 199), 0x5A);  // just past the MIDI block
        std::string err;
        ASSERT_EQ(run(&c, &err), 0) << err;
        EXPECT_EQ(err, "");
        expect_kept(c, rt_seg(do2_module_find(p.prog)->dgroup));

        // The song: 16247 bytes unscrambled.
        const uint16_t ss = ptr_seg(para(W_SONG), at(W_SONG)), so = mem_rd16(para(W_SONG), at(W_SONG));
        const Bytes song = scrambled_song(SONG_BYTES);
        for (size_t i = 0; i < SONG_BYTES; i += 1)
            ASSERT_EQ(mem_rd8(ss, (uint16_t)(so + i)), (uint8_t)(song[i] ^ KEY)) << i;
        EXPECT_EQ(nth(F_FMALLOC, 0)->args[0], SONG_BYTES);
        EXPECT_EQ(nth(F_FREAD, 0)->args[2], SONG_BYTES);
        EXPECT_EQ(nth(F_FREAD, 0)->args[3], 1);

        // The tile rows: 128 entries of 5 bytes; counts 3 and 255 with their
        // bytes, null pointers where the count is 0.
        const uint16_t ts = ptr_seg(para(W_TILE), at(W_TILE)), to = mem_rd16(para(W_TILE), at(W_TILE));
        for (int r = 0; r < 128; ++r) {
            const uint16_t e = (uint16_t)(to + 5 * r);
            const int n = kTileCounts.count(r) ? kTileCounts.at(r) : 0;
            ASSERT_EQ(mem_rd8(ts, e), n) << r;
            const uint16_t bo = mem_rd16(ts, (uint16_t)(e + 1)), bs = mem_rd16(ts, (uint16_t)(e + 3));
            if (n == 0) {
                EXPECT_EQ(bo | bs, 0) << r;
                continue;
            }
            for (int j = 0; j < n; ++j) ASSERT_EQ(mem_rd8(bs, (uint16_t)(bo + j)), (uint8_t)(r + j)) << r;
        }
        // The spawn schedule: 1 + 3n bytes per record, the arrays in full one after another.
        const uint16_t vs = ptr_seg(para(W_EVENTS), at(W_EVENTS)), vo = mem_rd16(para(W_EVENTS), at(W_EVENTS));
        for (int r = 0; r < 128; ++r) {
            const uint16_t e = (uint16_t)(vo + 13 * r);
            const int n = kSpawnCounts.count(r) ? kSpawnCounts.at(r) : 0;
            ASSERT_EQ(mem_rd8(vs, e), n) << r;
            for (int a = 0; a < 3; ++a) {
                const uint16_t bo = mem_rd16(vs, (uint16_t)(e + 1 + 4 * a)), bs = mem_rd16(vs, (uint16_t)(e + 3 + 4 * a));
                if (n == 0) {
                    EXPECT_EQ(bo | bs, 0) << r;
                    continue;
                }
                for (int j = 0; j < n; ++j) ASSERT_EQ(mem_rd8(bs, (uint16_t)(bo + j)), (uint8_t)(r + 40 * a + j)) << r;
            }
        }
        // Three blocks of 255 for the record of 255.
        int blocks_255 = 0;
        for (int i = 0; i < count_of(F_FMALLOC); ++i) blocks_255 += nth(F_FMALLOC, i)->args[0] == 255;
        EXPECT_EQ(blocks_255, 4);
        EXPECT_EQ(count_of(F_FOPEN), 4);
        EXPECT_EQ(count_of(F_FCLOSE), 4);
        // The MIDI block: the file's first 199 bytes as they are.
        const Bytes midi = midi_block();
        for (int i = 0; i < 199; ++i) ASSERT_EQ(mem_rd8(fs(), (uint16_t)(p.midi_var + i)), midi[i]) << i;
        EXPECT_EQ(mem_rd8(fs(), (uint16_t)(p.midi_var + 199)), 0x5A);
        // The tile bank's count (the third bank's result) kept.
        EXPECT_EQ(mem_rd16(para(W_COUNT), at(W_COUNT)), 4);  // the fake returns its own position in the calls
        expect_decoys_kept(g_p->w);
        // Mode 13h through the video BIOS in st2; st22 keeps the mode.
        EXPECT_EQ(mem_rd8(0xA000, 0x0100), p.mode_switch ? 0x00 : 0x66);
    }
}

// The order of the loader's own calls and their return offsets.
TEST(StageLoader, CallOrderAndReturnOffsets) {
    for (const Prog &p : progs()) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        ASSERT_TRUE(write_bytes("SONG.MID", scrambled_song(SONG_BYTES)));
        ASSERT_TRUE(write_bytes("TILE.DAT", records({}, 1)));
        ASSERT_TRUE(write_bytes("EV.DAT", records({{0, 1}}, 3)));
        ASSERT_TRUE(write_bytes("MIDI.DAT", midi_block()));
        std::string err;
        ASSERT_EQ(run(&c, &err), 0) << err;
        std::string names;
        std::vector<uint16_t> rets;
        for (const auto &e : g_seq) {
            names += (names.empty() ? "" : " ") + e.first;
            rets.push_back(e.second);
        }
        std::string want = "graphics";
        for (int i = 0; i < 12; ++i) want += " bank";
        want += " types clear_objects clear_shots clear_items clear_explosions dac keyboard tick";
        if (!p.mode_switch) want += " ref_load craft_init";
        EXPECT_EQ(names, want);
        // The tick installer returns past its own call site.
        const struct {
            const char *prog;
            uint16_t tick;
        } kTick[] = {{"st2", 0x1C16}, {"st22", 0x18A7}};
        for (const auto &t : kTick)
            if (!std::strcmp(t.prog, p.prog))
                for (const auto &e : g_seq)
                    if (e.first == "tick") { EXPECT_EQ(e.second, t.tick); }
        if (p.mode_switch) {
            const std::vector<uint16_t> kRets = {0x1473, 0x1533, 0x154B, 0x1563, 0x1583, 0x159B, 0x15B3, 0x15CB,
                                                 0x15E3, 0x15FB, 0x1613, 0x162B, 0x1643, 0x1A7B, 0x1A83, 0x1A88,
                                                 0x1A8D, 0x1A92, 0x1B13, 0x1C11, 0x1C16};
            EXPECT_EQ(rets, kRets);
            // The C library's calls: the song, then the tile map and the events.
            EXPECT_EQ(nth(F_FMALLOC, 0)->ret_off, 0x147F);
            EXPECT_EQ(nth(F_FOPEN, 0)->ret_off, 0x14A4);
            EXPECT_EQ(nth(F_FREAD, 0)->ret_off, 0x14DD);
            EXPECT_EQ(nth(F_FCLOSE, 0)->ret_off, 0x151B);
            EXPECT_EQ(nth(F_FMALLOC, 1)->ret_off, 0x164F);
            EXPECT_EQ(nth(F_FOPEN, 1)->ret_off, 0x1674);
            EXPECT_EQ(nth(F_FREAD, 1)->ret_off, 0x16BC);
            EXPECT_EQ(nth(F_FCLOSE, 1)->ret_off, 0x17AB);
            EXPECT_EQ(nth(F_FMALLOC, 2)->ret_off, 0x17B7);
            EXPECT_EQ(nth(F_FOPEN, 2)->ret_off, 0x17DC);
            EXPECT_EQ(nth(F_FREAD, 129)->ret_off, 0x1824);
            EXPECT_EQ(nth(F_FMALLOC, 3)->ret_off, 0x186F);
            EXPECT_EQ(nth(F_FMALLOC, 4)->ret_off, 0x18C0);
            EXPECT_EQ(nth(F_FMALLOC, 5)->ret_off, 0x1911);
            EXPECT_EQ(nth(F_FREAD, 130)->ret_off, 0x1993);
            EXPECT_EQ(nth(F_FREAD, 131)->ret_off, 0x19EA);
            EXPECT_EQ(nth(F_FREAD, 132)->ret_off, 0x1A41);
            EXPECT_EQ(nth(F_FCLOSE, 2)->ret_off, 0x1A63);
            EXPECT_EQ(nth(F_FOPEN, 3)->ret_off, 0x1AA7);
            EXPECT_EQ(nth(F_FREAD, 260)->ret_off, 0x1ADA);
            EXPECT_EQ(nth(F_FCLOSE, 3)->ret_off, 0x1AF0);
        }
        // Every return offset lies inside the loader, in increasing order.
        uint16_t last = p.off;
        for (uint16_t r : rets) {
            EXPECT_GT(r, last);
            last = r;
        }
        for (int i = 0; i < g_count && i < LOG; ++i) EXPECT_GT(g_calls[i].ret_off, p.off);
        // The MIDI block is read before the DAC is written (and, in st2, before the mode switch).
        EXPECT_EQ(g_dac_palette_ok, 1);
    }
}

// The brightest colour: the first of equal sums, written after the DAC
// write; an all-black palette leaves it as it was; colour 0 alone counts.
TEST(StageLoader, BrightestColour) {
    struct Case {
        std::vector<std::pair<int, int>> colours;  // index, sum split over the three components
        uint16_t want;
    };
    const Case cases[] = {
        {{{17, 150}, {200, 150}, {5, 20}}, 17}, {{{201, 99}, {200, 99}}, 200}, {{}, 0xBEEF}, {{{0, 3}}, 0},
        {{{255, 189}, {254, 188}}, 255},
    };
    for (const Prog &p : progs())
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << " want " << k.want);
            TestPlace place;
            CpuContext c;
            setup(&c, p);
            write_all();
            // The palette as the banks leave it: the fake of the graphics
            // set-up hands out PAL_SEG, the test fills it first.
            for (const auto &col : k.colours) {
                const int s = col.second;
                mem_wr8(PAL_SEG, (uint16_t)(3 * col.first), (uint8_t)(s / 3));
                mem_wr8(PAL_SEG, (uint16_t)(3 * col.first + 1), (uint8_t)(s / 3));
                mem_wr8(PAL_SEG, (uint16_t)(3 * col.first + 2), (uint8_t)(s - 2 * (s / 3)));
            }
            std::string err;
            ASSERT_EQ(run(&c, &err), 0) << err;
            EXPECT_EQ(mem_rd16(para(W_FLASH), at(W_FLASH)), k.want);
            expect_decoys_kept(g_p->w);
            EXPECT_EQ(g_flash_at_dac, 0xBEEF);
        }
}

// A short song: the whole buffer is unscrambled, past the file's end too.
TEST(StageLoader, ShortSongIsUnscrambledOverTheWholeBuffer) {
    for (const Prog &p : progs()) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        write_all(100);
        mem_fill_block(HEAP_FIRST, 0, 0, 0x10000);  // the heap's memory clear, as a fresh run has it
        std::string err;
        ASSERT_EQ(run(&c, &err), 0) << err;
        const uint16_t ss = ptr_seg(para(W_SONG), at(W_SONG)), so = mem_rd16(para(W_SONG), at(W_SONG));
        EXPECT_EQ(mem_rd8(ss, so), 'M');
        EXPECT_EQ(mem_rd8(ss, (uint16_t)(so + 99)), (uint8_t)(99 * 13 + 7));
        // The heap gave a block of zeros: past the file the key shows.
        EXPECT_EQ(mem_rd8(ss, (uint16_t)(so + 100)), KEY);
        EXPECT_EQ(mem_rd8(ss, (uint16_t)(so + SONG_BYTES - 1)), KEY);
    }
}

// An empty file of tile rows or spawns is read without a check: it is named
// once, and the stage goes on; files that hold their records say nothing.
TEST(StageLoader, AnEmptyRecordFileIsNamedOnce) {
    const struct {
        const char *empty;  // the file emptied (null: none)
        const char *err;
    } cases[] = {
        {nullptr, ""},
        {"TILE.DAT", "do2: TILE.DAT is empty; the program goes on without it\n"},
        {"EV.DAT", "do2: EV.DAT is empty; the program goes on without it\n"},
    };
    for (const Prog &p : progs())
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << ": " << (k.empty ? k.empty : "none empty"));
            TestPlace place;
            CpuContext c;
            setup(&c, p);
            write_all();
            if (k.empty) {
                ASSERT_TRUE(write_bytes(k.empty, Bytes()));
            }
            ++g_program_runs;
            std::string err;
            EXPECT_EQ(run(&c, &err), 0) << err;
            EXPECT_EQ(err, k.err);
        }
}

// What ends the run: a missing file, a song that is no song, a refused block.
TEST(StageLoader, MissingDataEndsTheRunNamingTheFile) {
    struct Case {
        const char *what;
        const char *missing;  // the file not written
        bool bad_song;
        int refuse;  // the _fmalloc refused, or -1
        const char *err;
    };
    const Case cases[] = {
        {"no song", "SONG.MID", false, -1, "do2: SONG.MID: the file cannot be opened: No such file or directory; the program stops\n"},
        {"no tile rows", "TILE.DAT", false, -1, "do2: TILE.DAT: the file cannot be opened: No such file or directory; the program stops\n"},
        {"no schedule", "EV.DAT", false, -1, "do2: EV.DAT: the file cannot be opened: No such file or directory; the program stops\n"},
        {"no MIDI block", "MIDI.DAT", false, -1, "do2: MIDI.DAT: the file cannot be opened: No such file or directory; the program stops\n"},
        {"not a song", nullptr, true, -1, "do2: SONG.MID: the file does not decode to a song; the program stops\n"},
        {"no song block", nullptr, false, 0, "do2: SONG.MID: no memory is left for its data; the program stops\n"},
        {"no tile table", nullptr, false, 1, "do2: TILE.DAT: no memory is left for its data; the program stops\n"},
        {"no row block", nullptr, false, 2, "do2: TILE.DAT: no memory is left for its data; the program stops\n"},
        {"no spawn block", nullptr, false, 9, "do2: EV.DAT: no memory is left for its data; the program stops\n"},
    };
    for (const Prog &p : progs())
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.prog << ": " << k.what);
            TestPlace place;
            CpuContext c;
            setup(&c, p);
            write_all();
            if (k.missing) remove_path(k.missing);
            if (k.bad_song) {
                ASSERT_TRUE(write_bytes("SONG.MID", Bytes(SONG_BYTES, 0x11)));
            }
            g_refuse_alloc = k.refuse;
            std::string err;
            EXPECT_EQ(run(&c, &err), STOP_CODE);
            EXPECT_EQ(err, k.err);
        }
}

}  // namespace
