// The fourth stage's two loaders through the real C-library shims on files
// the test writes: the song of 16910 bytes unscrambled, the background map
// of 128 (st42 256) columns, st4's spawn table, the MIDI block, the
// brightest colour before or after it, the calls with their return offsets,
// and the end of the run where a file is missing.
#include "tests/translated/loader/loader_test.h"
#include "tests/translated/stage_loader/stage_words.h"

#include <map>
#include <vector>

namespace {

using namespace ldr;

constexpr uint16_t PAL_SEG = 0x5000;
constexpr uint8_t KEY = 0x3D;
// The song file the test writes is 10 bytes longer than this, so a loader that asked for the whole
// file would fail the check on the first fread's count.
constexpr uint16_t SONG_BYTES = 16910;

struct Fake {
    const char *name;
    uint16_t seg, off;
};

using namespace stlw;

// One program's loader and the calls it should make. A spawn_name of 0 marks a program that reads
// no spawn table; setup, the table checks and the missing-file test branch on it. order and rets
// run in parallel: the n-th name in the string goes with the n-th return offset.
struct Prog {
    const stlfig::Row *f;  // the program's figures
    const char *prog;
    uint16_t off, far_seg, columns;
    uint16_t map_name, map_mode, spawn_name, spawn_mode, types_name, midi_name, midi_mode;
    Words w;  // the far variables and their DGROUP words
    std::vector<Fake> fakes;
    const char *order;
    std::vector<uint16_t> rets;
};

Fake fake_of(const char *name, const stlfig::Call &c) { return {name, u(c.seg), u(c.off)}; }

// The program's loader as its figures give it.
Prog prog_of(const char *prog, const char *order) {
    const stlfig::Row &f = *stlfig::figure_of(prog);
    Prog p = {&f, f.prog, u(f.off), u(f.files.far_seg), u(f.tile_map.records), u(f.tile_map.name), u(f.tile_map.mode),
              u(f.events.name), u(f.events.mode), u(f.types_name), u(f.midi.name), u(f.midi.mode), words_of(f),
              {fake_of("graphics", f.graphics), {"bank", u(f.banks.loader.seg), u(f.banks.loader.off)}}, order, {}};
    p.rets.push_back(u(f.graphics.ret));
    // The banks share one fake but are loaded from separate call sites, so each adds its own
    // return offset. The pushes in this function follow the order of the calls, because the test
    // compares the whole list.
    for (uint32_t i = 0; i < f.banks.n; ++i) p.rets.push_back(u(f.banks.banks[i].ret));
    if (f.object_types.seg | f.object_types.off) {
        p.fakes.push_back(fake_of("types", f.object_types));
        p.rets.push_back(u(f.object_types.ret));
    }
    // Four clears with the stage objects' first, three without.
    const char *clears[4] = {"clear_objects", "clear_shots", "clear_items", "clear_explosions"};
    int n = 0;
    while (n < 4 && (f.clears[n].seg | f.clears[n].off)) ++n;
    for (int i = 0; i < n; ++i) {
        // The names are taken from the end of the list: with n = 3 the first clear gets index 4 -
        // 3 + 0 = 1, clear_shots, and with n = 4 it gets clear_objects.
        p.fakes.push_back(fake_of(clears[4 - n + i], f.clears[i]));
        p.rets.push_back(u(f.clears[i].ret));
    }
    p.fakes.push_back(fake_of("dac", f.palette.dac));
    p.fakes.push_back(fake_of("keyboard", f.keyboard));
    p.fakes.push_back(fake_of("tick", f.tick));
    for (const stlfig::Call *c : {&f.palette.dac, &f.keyboard, &f.tick}) p.rets.push_back(u(c->ret));
    return p;
}

const std::vector<Prog> &progs() {
    static const std::vector<Prog> k = {
        prog_of("st4", "graphics bank bank bank bank bank bank bank bank bank bank types clear_objects clear_shots "
                       "clear_items clear_explosions dac keyboard tick"),
        prog_of("st42", "graphics bank bank bank bank bank bank bank bank bank clear_shots clear_items "
                        "clear_explosions dac keyboard tick"),
    };
    return k;
}

const Prog *g_p;
std::vector<std::pair<std::string, uint16_t>> g_seq;
uint16_t g_dac_args[4];  // the palette's offset and segment, the first and last colour

uint16_t fs() { return rt_seg(g_p->far_seg); }

// Stands behind each routine in the fakes list and finds its name from the segment and offset of
// the newest shadow frame. At entry SS:SP holds the far return address, so its offset is the first
// word and the arguments start 4 bytes up. Adding 4 to SP at the end pops that address and leaves
// the arguments to the caller.
void fake(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    std::string name = "?";
    for (const Fake &k : g_p->fakes)
        if (k.seg == f.segment && k.off == f.offset) name = k.name;
    g_seq.push_back({name, mem_rd16(c->SS, c->SP)});
    if (name == "graphics") {
        put_ptr(g_p->w.para(W_PALETTE), g_p->w.var[W_PALETTE], 0x0000, PAL_SEG);
    }
    // The result depends on the place in the sequence, which already counts this call: graphics is
    // the first entry, so the first bank returns 40 + 2 = 42 and the next one 43. The check for 42
    // therefore fails if a later bank's count is stored.
    if (name == "bank") c->AX = (uint16_t)(40 + g_seq.size());
    if (name == "dac")
        for (int i = 0; i < 4; ++i) g_dac_args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    c->SP = (uint16_t)(c->SP + 4);
}

void register_fakes() {
    for (const Fake &k : g_p->fakes) far_register(k.seg, k.off, fake, k.name);
}

Bytes scrambled_song(size_t n) {
    Bytes b(n);
    const char head[] = "MThd";
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)((i < 4 ? (uint8_t)head[i] : (uint8_t)(i * 11 + 3)) ^ KEY);
    return b;
}

// Builds a file of records: a count byte, then `blocks` arrays of that many bytes. Row 1 of the
// spawn table, with 3 entries and 3 blocks, becomes 3, then 1 2 3, 41 42 43 and 81 82 83. A row
// absent from the map is a single 0 byte.
Bytes records(int n_records, const std::map<int, int> &counts, int blocks) {
    Bytes b;
    for (int r = 0; r < n_records; ++r) {
        const int n = counts.count(r) ? counts.at(r) : 0;
        b.push_back((uint8_t)n);
        for (int a = 0; a < blocks; ++a)
            for (int j = 0; j < n; ++j) b.push_back((uint8_t)(r + 40 * a + j));
    }
    return b;
}

// Columns 200 and 255 lie beyond st4's 128 columns, where records() does not reach them; they fill
// the upper half of st42's map. Column 127 is the last one of st4.
const std::map<int, int> kMapCounts = {{0, 2}, {7, 12}, {127, 1}, {200, 3}, {255, 4}};
const std::map<int, int> kSpawnCounts = {{1, 3}, {114, 1}};

void setup(CpuContext *c, const Prog &p) {
    // g_p has to be set before start(), because register_fakes, which is handed to it, goes
    // through g_p to find the program's fakes.
    g_p = &p;
    g_seq.clear();
    for (uint16_t &a : g_dac_args) a = 0xDEAD;
    start(c, p.prog, register_fakes);
    put_words(p.w, c->DS);
    put_cstr(c->DS, u(p.f->song.mode), "rb");
    put_cstr(c->DS, u(p.f->song.name), "SONG.MID");
    put_cstr(c->DS, p.map_mode, "rb");
    put_cstr(c->DS, p.map_name, "MAP.DAT");
    if (p.spawn_name) {
        put_cstr(c->DS, p.spawn_mode, "rb");
        put_cstr(c->DS, p.spawn_name, "SPAWN.DAT");
    }
    put_cstr(c->DS, p.midi_mode, "rb");
    put_cstr(c->DS, p.midi_name, "MIDI.DAT");
    // A mark that is no colour number, so the 9 expected after the run must have been written by
    // the loader.
    mem_wr16(p.w.para(W_FLASH), p.w.var[W_FLASH], 0xBEEF);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)i, 0);
    // A colour takes three bytes, so colour 9 begins at byte 27. With the other 767 bytes at 0 it
    // is the one brightest colour.
    mem_wr8(PAL_SEG, 3 * 9, 60);  // colour 9 the brightest
    mark_registers(c);
    gh_push_args(c, {});
}

void write_all() {
    ASSERT_TRUE(write_bytes("SONG.MID", scrambled_song(SONG_BYTES + 10)));
    ASSERT_TRUE(write_bytes("MAP.DAT", records(g_p->columns, kMapCounts, 1)));
    ASSERT_TRUE(write_bytes("SPAWN.DAT", records(128, kSpawnCounts, 3)));
    Bytes midi(199);
    for (size_t i = 0; i < midi.size(); ++i) midi[i] = (uint8_t)(0xC7 - i);
    ASSERT_TRUE(write_bytes("MIDI.DAT", midi));
}

int run(CpuContext *c, std::string *err) { return trapped_call(c, 0x0000, g_p->off, err); }

uint16_t ptr_seg(uint16_t seg, uint16_t off) { return mem_rd16(seg, (uint16_t)(off + 2)); }

TEST(Stage4Loader, Registers) {
    gh_expect_program_registers("st4", 0x0000, 0x0E92);
    gh_expect_program_registers("st42", 0x0000, 0x0E27);
}

TEST(Stage4Loader, ReadsEveryFileIntoItsTable) {
    for (const Prog &p : progs()) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        write_all();
        const uint16_t kSpawnPointers[3] = {0x0C58, 0x0C54, 0x095C};
        // Marks in the three pointers show whether the loader touched them: st42 must leave them
        // as they are, while st4's spawn table is checked through its own pointer.
        for (int i = 0; i < 3; ++i) mem_wr32(fs(), kSpawnPointers[i], 0x5A5A0000u + (uint32_t)i);
        std::string err;
        ASSERT_EQ(run(&c, &err), 0) << err;
        expect_kept(c, rt_seg(do2_module_find(p.prog)->dgroup));

        const uint16_t ss = ptr_seg(p.w.para(W_SONG), p.w.var[W_SONG]), so = mem_rd16(p.w.para(W_SONG), p.w.var[W_SONG]);
        const Bytes song = scrambled_song(SONG_BYTES);
        for (size_t i = 0; i < SONG_BYTES; ++i) ASSERT_EQ(mem_rd8(ss, (uint16_t)(so + i)), (uint8_t)(song[i] ^ KEY)) << i;
        EXPECT_EQ(nth(F_FREAD, 0)->args[2], SONG_BYTES);

        // The map: 5 bytes a column; the table sized for the program's columns.
        EXPECT_EQ(nth(F_FMALLOC, 1)->args[0], 5 * p.columns);
        const uint16_t ms = ptr_seg(p.w.para(W_TILE), p.w.var[W_TILE]), mo = mem_rd16(p.w.para(W_TILE), p.w.var[W_TILE]);
        for (int col = 0; col < p.columns; ++col) {
            // A column's entry is a count byte, the data's offset at 1 and its segment at 3.
            // Column 255 starts at 1275 and its four bytes are 255, 0, 1 and 2, since the written
            // values wrap at a byte.
            const uint16_t e = (uint16_t)(mo + 5 * col);
            const int n = kMapCounts.count(col) ? kMapCounts.at(col) : 0;
            ASSERT_EQ(mem_rd8(ms, e), n) << col;
            const uint16_t bo = mem_rd16(ms, (uint16_t)(e + 1)), bs = mem_rd16(ms, (uint16_t)(e + 3));
            for (int j = 0; j < n; ++j) ASSERT_EQ(mem_rd8(bs, (uint16_t)(bo + j)), (uint8_t)(col + j)) << col;
        }
        // st4's spawn table; st42 reads none and leaves the pointers alone.
        if (p.spawn_name) {
            const uint16_t vs = ptr_seg(p.w.para(W_EVENTS), p.w.var[W_EVENTS]), vo = mem_rd16(p.w.para(W_EVENTS), p.w.var[W_EVENTS]);
            for (int r : {1, 114}) {
                // A spawn row takes 13 bytes: the count, then three far pointers at 1, 5 and 9.
                // Row 114 lies at 1482, and its three arrays begin with 114, 154 and 194.
                const uint16_t e = (uint16_t)(vo + 13 * r);
                ASSERT_EQ(mem_rd8(vs, e), kSpawnCounts.at(r));
                for (int a = 0; a < 3; ++a)
                    EXPECT_EQ(mem_rd8(ptr_seg(vs, (uint16_t)(e + 1 + 4 * a)), mem_rd16(vs, (uint16_t)(e + 1 + 4 * a))),
                              (uint8_t)(r + 40 * a));
            }
            EXPECT_EQ(count_of(F_FOPEN), 4);
        } else {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(far_ptr(fs(), kSpawnPointers[i]), 0x5A5A0000u + (uint32_t)i);
            EXPECT_EQ(count_of(F_FOPEN), 3);
        }
        for (int i = 0; i < 199; ++i) ASSERT_EQ(mem_rd8(fs(), (uint16_t)(p.f->midi.var + i)), (uint8_t)(0xC7 - i)) << i;
        EXPECT_EQ(mem_rd16(p.w.para(W_COUNT), p.w.var[W_COUNT]), 42);  // the first bank's count
        EXPECT_EQ(mem_rd16(p.w.para(W_FLASH), p.w.var[W_FLASH]), 9);
        const uint16_t dac_args[4] = {0, PAL_SEG, 0, 255};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_dac_args[i], dac_args[i]) << "DAC argument " << i;
        expect_decoys_kept(p.w);
    }
}

// The loader's own calls in order, with the C library's opens and closes
// of the song, the map and the MIDI block.
TEST(Stage4Loader, CallOrderAndReturnOffsets) {
    for (const Prog &p : progs()) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        write_all();
        std::string err;
        ASSERT_EQ(run(&c, &err), 0) << err;
        std::string names;
        std::vector<uint16_t> rets;
        for (const auto &e : g_seq) {
            names += (names.empty() ? "" : " ") + e.first;
            rets.push_back(e.second);
        }
        EXPECT_EQ(names, p.order);
        EXPECT_EQ(rets, p.rets);
        const int opens = count_of(F_FOPEN);
        // The MIDI block is the last file opened, so counting from the end finds it in both
        // programs: index 3 in st4 and index 2 in st42, which opens no spawn table.
        const Call *midi_open = nth(F_FOPEN, opens - 1);
        EXPECT_EQ(midi_open->ret_off, p.f->midi.ret_open);
        EXPECT_EQ(nth(F_FOPEN, 0)->ret_off, p.f->song.ret_open);
        EXPECT_EQ(nth(F_FOPEN, 1)->ret_off, p.f->tile_map.ret_open);
        EXPECT_EQ(nth(F_FCLOSE, 1)->ret_off, p.f->tile_map.ret_close);
    }
}

TEST(Stage4Loader, MissingFileEndsTheRunNamingIt) {
    for (const Prog &p : progs())
        for (const char *missing : {"SONG.MID", "MAP.DAT", "SPAWN.DAT", "MIDI.DAT"}) {
            // st42 does not open this file, so its absence would not stop the run.
            if (!p.spawn_name && std::string(missing) == "SPAWN.DAT") continue;
            SCOPED_TRACE(testing::Message() << p.prog << " " << missing);
            TestPlace place;
            CpuContext c;
            setup(&c, p);
            write_all();
            remove_path(missing);
            std::string err;
            EXPECT_EQ(run(&c, &err), STOP_CODE);
            EXPECT_EQ(err, std::string("do2: ") + missing + ": the file cannot be opened: No such file or directory; the program stops\n");
        }
}

}  // namespace
