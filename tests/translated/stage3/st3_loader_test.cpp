// The third stage's two stage loaders (rows of the stage loader) through
// the real C-library shims on files the test writes: the 27561-byte song
// unscrambled with the key its own bytes give, the event file of 128
// records of 1 + 3n bytes, st32's tile map, the MIDI block, the first
// bank's count, the brightest colour before (st3) or after (st32) the DAC
// write, the calls' order with their return offsets, and the ends of the
// run where a file is missing.
#include "tests/translated/loader/loader_test.h"
#include "tests/translated/stage_loader/stage_words.h"

#include <map>
#include <vector>

namespace {

using namespace ldr;

constexpr uint16_t PAL_SEG = 0x5000;
// The test puts this byte into the file and doesn't pass it to the loader. The first file byte is
// 'M' (0x4D) ^ 0x3A = 0x77.
constexpr uint8_t KEY = 0x3A;
constexpr uint16_t SONG_BYTES = 27561;

// A routine the loader calls, replaced by fake(). The segment and offset serve both to register it
// and to recognise it again when it is called.
struct Fake {
    const char *name;
    uint16_t seg, off;
};

// What differs between the two programs, so that one test body can run both. The mode and name
// fields are DGROUP offsets where setup() places the fopen strings. The aggregates below are
// positional, so a new field must go into both rows at the same place.
struct Prog {
    const char *prog;
    uint16_t off, far_seg;
    uint16_t song_mode, song_name, tile_mode, tile_name, ev_mode, ev_name, midi_mode, midi_name;
    // A tile_var of 0 marks a program without a tile map, and the tests branch on it. midi_var is
    // an offset in the far_seg segment, read through fs().
    uint16_t song_var, tile_var, ev_var, midi_var, palette_var, flash_var;
    std::vector<Fake> fakes;
    int banks;
    bool scan_first;  // the colour scan and the MIDI block before the DAC write
    // One return offset for each faked call, in call order: graphics, the banks, then eight more.
    // That makes 1 + 10 + 8 = 19 for st3 and 1 + 11 + 8 = 20 for st32.
    std::vector<uint16_t> rets;
};

const Prog kProgs[] = {
    {"st3", 0x0DF8, 0x1649, 0x0B42, 0x0B45, 0, 0, 0x0B8E, 0x0B91, 0x0BA4, 0x0BA7, 0x112C, 0, 0x0C56, 0x0C76, 0x070C,
     0x113E,
     {{"graphics", 0x091B, 0x1CE8}, {"bank", 0x01ED, 0x0002}, {"types", 0x06E7, 0x12B0},
      {"clear_objects", 0x06E7, 0x0008}, {"clear_shots", 0x040F, 0x0008}, {"clear_items", 0x08A8, 0x0008},
      {"clear_explosions", 0x02E1, 0x1113}, {"dac", 0x0C27, 0x0178}, {"keyboard", 0x027C, 0x0004},
      {"tick", 0x02C1, 0x0008}},
     10, true,
     {0x0E13, 0x0EDA, 0x0EFA, 0x0F12, 0x0F2A, 0x0F42, 0x0F5A, 0x0F72, 0x0F8A, 0x0FA2, 0x0FBA, 0x129C, 0x12A4, 0x12A9,
      0x12AE, 0x12B3, 0x1434, 0x143C, 0x1441}},
    {"st32", 0x135F, 0x1789, 0x0B34, 0x0B37, 0x0B88, 0x0B8B, 0x0B96, 0x0B99, 0x0BAC, 0x0BAF, 0x112A, 0x0C4C, 0x0C58,
     0x0C73, 0x070E, 0x113C,
     {{"graphics", 0x0A54, 0x1CEC}, {"bank", 0x0214, 0x0004}, {"types", 0x0390, 0x120D},
      {"clear_objects", 0x0390, 0x000E}, {"clear_shots", 0x04D4, 0x0004}, {"clear_items", 0x09E1, 0x000C},
      {"clear_explosions", 0x08AC, 0x1196}, {"dac", 0x0D60, 0x017C}, {"keyboard", 0x02B7, 0x0004},
      {"tick", 0x02FE, 0x0000}},
     11, false,
     {0x1379, 0x1439, 0x1459, 0x1471, 0x1489, 0x14A1, 0x14B9, 0x14D1, 0x14E9, 0x1501, 0x1519, 0x1531, 0x1969, 0x1971,
      0x1976, 0x197B, 0x1980, 0x19A0, 0x1AFF, 0x1B04}},
};

// The program under test. setup() sets it before anything else, because fs(), words(),
// register_fakes() and fake() read it.
const Prog *g_p;
std::vector<std::pair<std::string, uint16_t>> g_seq;
// Values sampled inside the DAC fake. They show whether the colour scan and the MIDI read had
// already happened, which the state after the run can't tell.
uint16_t g_flash_at_dac, g_midi_at_dac;
uint16_t g_dac_args[4];  // the palette's offset and segment, the first and last colour

uint16_t fs() { return rt_seg(g_p->far_seg); }

using namespace stlw;

// The far variables the loader reaches through DGROUP words, each on a
// paragraph of its own with decoys behind the other words, as the program's
// figures give them.
const Words &words() {
    // Both sets are worked out once, on the first call, and kept. The choice between them is made
    // on each call, since g_p changes within a test.
    static const Words st3 = words_of(*stlfig::figure_of("st3")), st32 = words_of(*stlfig::figure_of("st32"));
    return !std::strcmp(g_p->prog, "st3") ? st3 : st32;
}
uint16_t para(int v) { return words().para(v); }
uint16_t at(int v) { return words().var[v]; }

// One body stands in for all the faked routines. It finds out which was called from the shadow
// stack, logs the name with the return offset at SS:SP, and then plays the few effects the loader
// depends on.
void fake(CpuContext *c) {
    // The newest shadow frame is the call in progress. The count keeps growing while the slots are
    // reused, hence the remainder.
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    std::string name = "?";
    for (const Fake &k : g_p->fakes)
        if (k.seg == f.segment && k.off == f.offset) name = k.name;
    g_seq.push_back({name, mem_rd16(c->SS, c->SP)});
    if (name == "graphics") {
        // The loader scans the palette through this far pointer, so the fake must aim it at the
        // colours setup() wrote.
        put_ptr(para(W_PALETTE), at(W_PALETTE), 0x0000, PAL_SEG);
    }
    // The call is already logged here, so the size counts it. Graphics is 1 and the first bank 2,
    // giving 12; later banks return 13, 14 and so on, so a count taken from the wrong bank shows.
    if (name == "bank") c->AX = (uint16_t)(10 + g_seq.size());
    if (name == "dac") {
        g_flash_at_dac = mem_rd16(para(W_FLASH), at(W_FLASH));
        g_midi_at_dac = mem_rd8(fs(), g_p->midi_var);
        // The far return address takes the first 4 bytes at SP, so the argument words lie at SP +
        // 4, 6, 8 and 10.
        for (int i = 0; i < 4; ++i) g_dac_args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    }
    // Drops the far return address as a far return would. The arguments stay on the stack for the
    // caller to remove.
    c->SP = (uint16_t)(c->SP + 4);
}

void register_fakes() {
    for (const Fake &k : g_p->fakes) far_register(k.seg, k.off, fake, k.name);
}

// Each byte depends on its index alone, so a shorter song is a prefix of a longer one. The read
// test relies on this to compare with a file that is 50 bytes longer.
Bytes scrambled_song(size_t n) {
    Bytes b(n);
    const char head[] = "MThd";
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)((i < 4 ? (uint8_t)head[i] : (uint8_t)(i * 11 + 3)) ^ KEY);
    return b;
}

// Each record is a count byte n followed by `blocks` runs of n bytes; a record not in the map is a
// single 0. With three blocks, record 1 of count 3 becomes 3, then 1 2 3, 41 42 43, 81 82 83. The
// different starts reveal swapped blocks or records.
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

// Falls from 0xE0 without wrapping. It is 11 bytes longer than the 199 the test compares.
Bytes midi_block() {
    Bytes b(210);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)(0xE0 - i);
    return b;
}

// The counts cover the first and last records and 255, the largest a count byte can hold.
const std::map<int, int> kTileCounts = {{0, 2}, {7, 255}, {127, 1}};
const std::map<int, int> kEventCounts = {{1, 3}, {2, 0}, {3, 255}, {114, 1}, {127, 2}};

void setup(CpuContext *c, const Prog &p) {
    g_p = &p;
    g_seq.clear();
    // A value that matches none of the expected arguments, so a DAC call that never came fails the
    // comparison.
    for (uint16_t &a : g_dac_args) a = 0xDEAD;
    g_flash_at_dac = g_midi_at_dac = 0;
    start(c, p.prog, register_fakes);
    put_words(words(), c->DS);
    put_cstr(c->DS, p.song_mode, "rb");
    put_cstr(c->DS, p.song_name, "SONG.MID");
    // st3 has 0 for these offsets, so writing the strings there would overwrite the start of its
    // DGROUP.
    if (p.tile_var) {
        put_cstr(c->DS, p.tile_mode, "rb");
        put_cstr(c->DS, p.tile_name, "TILE.DAT");
    }
    put_cstr(c->DS, p.ev_mode, "rb");
    put_cstr(c->DS, p.ev_name, "EV.DAT");
    put_cstr(c->DS, p.midi_mode, "rb");
    put_cstr(c->DS, p.midi_name, "MIDI.DAT");
    // A marker that is no colour index. If it is still there at the DAC write, the scan has not
    // run yet.
    mem_wr16(para(W_FLASH), at(W_FLASH), 0xBEEF);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)i, 0);
    // Three bytes a colour, so colour 40 starts at byte 120. The rest of the palette is 0, which
    // leaves one possible winner.
    mem_wr8(PAL_SEG, 3 * 40, 60);  // colour 40 the brightest
    mark_registers(c);
    gh_push_args(c, {});
}

// The files are longer than what the loader should take: 50 extra song bytes and two extra
// records. TILE.DAT is written for st3 too, so the fopen count proves that st3 leaves it alone.
void write_all() {
    ASSERT_TRUE(write_bytes("SONG.MID", scrambled_song(SONG_BYTES + 50)));
    ASSERT_TRUE(write_bytes("TILE.DAT", records(kTileCounts, 1, 2)));
    ASSERT_TRUE(write_bytes("EV.DAT", records(kEventCounts, 3, 2)));
    ASSERT_TRUE(write_bytes("MIDI.DAT", midi_block()));
}

// A far pointer is stored offset first, so its segment is the word 2 bytes on.
uint16_t ptr_seg(uint16_t seg, uint16_t off) { return mem_rd16(seg, (uint16_t)(off + 2)); }

TEST(Stage3Loader, RegistersBothLoaders) {
    gh_expect_program_registers("st3", 0x0000, 0x0DF8);
    gh_expect_program_registers("st32", 0x0000, 0x135F);
}

TEST(Stage3Loader, ReadsEveryFileIntoItsTable) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        write_all();
        std::string err;
        ASSERT_EQ(trapped_call(&c, 0x0000, p.off, &err), 0) << err;
        EXPECT_EQ(err, "");
        expect_kept(c, rt_seg(do2_module_find(p.prog)->dgroup));

        const uint16_t ss = ptr_seg(para(W_SONG), at(W_SONG)), so = mem_rd16(para(W_SONG), at(W_SONG));
        const Bytes song = scrambled_song(SONG_BYTES);
        // XOR with the same key undoes the scrambling, so the expected bytes are the plain song.
        for (size_t i = 0; i < SONG_BYTES; ++i) ASSERT_EQ(mem_rd8(ss, (uint16_t)(so + i)), (uint8_t)(song[i] ^ KEY)) << i;
        EXPECT_EQ(nth(F_FMALLOC, 0)->args[0], SONG_BYTES);
        EXPECT_EQ(nth(F_FREAD, 0)->args[2], SONG_BYTES);

        if (p.tile_var) {
            const uint16_t ts = ptr_seg(para(W_TILE), at(W_TILE)), to = mem_rd16(para(W_TILE), at(W_TILE));
            // 128 entries of 5 bytes: the count and one far pointer.
            EXPECT_EQ(nth(F_FMALLOC, 1)->args[0], 640);
            for (int r = 0; r < 128; ++r) {
                const uint16_t e = (uint16_t)(to + 5 * r);
                const int n = kTileCounts.count(r) ? kTileCounts.at(r) : 0;
                ASSERT_EQ(mem_rd8(ts, e), n) << r;
                const uint16_t bo = mem_rd16(ts, (uint16_t)(e + 1)), bs = mem_rd16(ts, (uint16_t)(e + 3));
                if (n == 0) {
                    // An empty record keeps a null pointer; the OR is 0 only if both halves are.
                    EXPECT_EQ(bo | bs, 0) << r;
                    continue;
                }
                for (int j = 0; j < n; ++j) ASSERT_EQ(mem_rd8(bs, (uint16_t)(bo + j)), (uint8_t)(r + j)) << r;
            }
        }
        const uint16_t vs = ptr_seg(para(W_EVENTS), at(W_EVENTS)), vo = mem_rd16(para(W_EVENTS), at(W_EVENTS));
        // In st32 the song, the tile table and the three non-empty tile records take allocations 0
        // to 4, so the event table is number 5. In st3 it follows the song directly. Its size is
        // 128 entries of 13 bytes.
        EXPECT_EQ(nth(F_FMALLOC, p.tile_var ? 2 + 3 : 1)->args[0], 1664);
        for (int r = 0; r < 128; ++r) {
            const uint16_t e = (uint16_t)(vo + 13 * r);
            const int n = kEventCounts.count(r) ? kEventCounts.at(r) : 0;
            ASSERT_EQ(mem_rd8(vs, e), n) << r;
            for (int a = 0; a < 3; ++a) {
                // The count is at byte 0 and the three far pointers are at 1, 5 and 9, each with
                // its segment word 2 further on.
                const uint16_t bo = mem_rd16(vs, (uint16_t)(e + 1 + 4 * a)), bs = mem_rd16(vs, (uint16_t)(e + 3 + 4 * a));
                if (n == 0) {
                    EXPECT_EQ(bo | bs, 0) << r;
                    continue;
                }
                for (int j = 0; j < n; ++j) ASSERT_EQ(mem_rd8(bs, (uint16_t)(bo + j)), (uint8_t)(r + 40 * a + j)) << r;
            }
        }
        const Bytes midi = midi_block();
        for (int i = 0; i < 199; ++i) ASSERT_EQ(mem_rd8(fs(), (uint16_t)(p.midi_var + i)), midi[i]) << i;
        // The first bank's count (the fake returns 10 + its place in the calls).
        EXPECT_EQ(mem_rd16(para(W_COUNT), at(W_COUNT)), 12);
        // The index of the brightest colour is stored, not its brightness of 60.
        EXPECT_EQ(mem_rd16(para(W_FLASH), at(W_FLASH)), 40);
        const uint16_t dac_args[4] = {0, PAL_SEG, 0, 255};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_dac_args[i], dac_args[i]) << "DAC argument " << i;
        expect_decoys_kept(words());
        EXPECT_EQ(count_of(F_FOPEN), p.tile_var ? 4 : 3);
    }
}

// The calls in order with their return offsets; st3 finds the brightest
// colour and reads the MIDI block before the DAC write, st32 after it.
TEST(Stage3Loader, CallOrderReturnsAndTheLastSteps) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        write_all();
        // Differs from the file's first byte, 0xE0, so the sample in the DAC fake tells before
        // from after.
        mem_wr8(fs(), p.midi_var, 0x5A);  // the MIDI block's first byte before the read
        std::string err;
        ASSERT_EQ(trapped_call(&c, 0x0000, p.off, &err), 0) << err;
        std::string names;
        std::vector<uint16_t> rets;
        for (const auto &e : g_seq) {
            names += (names.empty() ? "" : " ") + e.first;
            rets.push_back(e.second);
        }
        std::string want = "graphics";
        for (int i = 0; i < p.banks; ++i) want += " bank";
        want += " types clear_objects clear_shots clear_items clear_explosions dac keyboard tick";
        EXPECT_EQ(names, want);
        EXPECT_EQ(rets, p.rets);
        EXPECT_EQ(g_flash_at_dac, p.scan_first ? 40 : 0xBEEF);
        EXPECT_EQ(g_midi_at_dac, p.scan_first ? 0xE0 : 0x5A);
        // The C library's calls of the song and of the MIDI block.
        const int last_open = count_of(F_FOPEN) - 1, last_close = count_of(F_FCLOSE) - 1;
        // A row for each program, st3 first. The columns are the song's fmalloc, fopen, fread and
        // fclose, then the MIDI block's fopen and fclose, which are the last of their kind.
        const uint16_t want_c[2][6] = {{0x0E1F, 0x0E44, 0x0E7D, 0x0EC2, 0x13C8, 0x1411},
                                       {0x1385, 0x13AA, 0x13E3, 0x1421, 0x1AAE, 0x1AF7}};
        const uint16_t *w = want_c[p.tile_var ? 1 : 0];
        EXPECT_EQ(nth(F_FMALLOC, 0)->ret_off, w[0]);
        EXPECT_EQ(nth(F_FOPEN, 0)->ret_off, w[1]);
        EXPECT_EQ(nth(F_FREAD, 0)->ret_off, w[2]);
        EXPECT_EQ(nth(F_FCLOSE, 0)->ret_off, w[3]);
        EXPECT_EQ(nth(F_FOPEN, last_open)->ret_off, w[4]);
        EXPECT_EQ(nth(F_FCLOSE, last_close)->ret_off, w[5]);
    }
}

TEST(Stage3Loader, MissingFilesEndTheRunNamingThem) {
    struct Case {
        const char *missing;
        bool st32_only;
    };
    const Case cases[] = {{"SONG.MID", false}, {"EV.DAT", false}, {"MIDI.DAT", false}, {"TILE.DAT", true}};
    for (const Prog &p : kProgs)
        for (const Case &k : cases) {
            // st3 never opens the tile file, so its absence would not stop that program.
            if (k.st32_only && !p.tile_var) continue;
            SCOPED_TRACE(testing::Message() << p.prog << " " << k.missing);
            TestPlace place;
            CpuContext c;
            setup(&c, p);
            write_all();
            // Removed after all four were written, so exactly one file is missing and the message
            // must name that one.
            remove_path(k.missing);
            std::string err;
            EXPECT_EQ(trapped_call(&c, 0x0000, p.off, &err), STOP_CODE);
            EXPECT_EQ(err, std::string("do2: ") + k.missing + ": the file cannot be opened: No such file or directory; the program stops\n");
        }
}

}  // namespace
