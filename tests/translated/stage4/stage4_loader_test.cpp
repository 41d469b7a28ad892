// The fourth stage's two loaders through the real C-library shims on files
// the test writes: the song of 16910 bytes unscrambled, the background map
// of 128 (st42 256) columns, st4's spawn table, the MIDI block, the
// brightest colour before or after it, the calls with their return offsets,
// and the end of the run where a file is missing.
#include "tests/translated/loader/loader_test.h"

#include <map>
#include <vector>

namespace {

using namespace ldr;

constexpr uint16_t PAL_SEG = 0x5000;
constexpr uint8_t KEY = 0x3D;
constexpr uint16_t SONG_BYTES = 16910;

struct Fake {
    const char *name;
    uint16_t seg, off;
};

struct Prog {
    const char *prog;
    uint16_t off, far_seg, columns;
    uint16_t map_name, map_mode, spawn_name, spawn_mode, types_name, midi_name, midi_mode, flash_var;
    std::vector<uint16_t> words;  // DGROUP words that hold the far data's paragraph
    std::vector<Fake> fakes;
    const char *order;
    std::vector<uint16_t> rets;
};

const Prog kProgs[] = {
    {"st4", 0x0E92, 0x16F5, 128, 0x0B79, 0x0B76, 0x0B87, 0x0B84, 0x0B8F, 0x0B9B, 0x0B98, 0x11D6,
     {0x0B2A, 0x0B3A, 0x0B40, 0x0B74, 0x0B82, 0x0B96, 0x0BA4},
     {{"graphics", 0x09C0, 0x1CEC}, {"bank", 0x01AA, 0x000C}, {"types", 0x0323, 0x1204},
      {"clear_objects", 0x0323, 0x000E}, {"clear_shots", 0x0466, 0x000A}, {"clear_items", 0x094D, 0x000C},
      {"clear_explosions", 0x083B, 0x0F3B}, {"dac", 0x0CCC, 0x017C}, {"keyboard", 0x024D, 0x000C},
      {"tick", 0x0293, 0x0000}},
     "graphics bank bank bank bank bank bank bank bank bank bank types clear_objects clear_shots clear_items "
     "clear_explosions dac keyboard tick",
     {0x0EAC, 0x0F6C, 0x0F8C, 0x0FA4, 0x0FBC, 0x0FD4, 0x0FEC, 0x1004, 0x101C, 0x1034, 0x104C, 0x1484, 0x148C,
      0x1491, 0x1496, 0x149B, 0x14BB, 0x161A, 0x161F}},
    {"st42", 0x0E27, 0x1671, 256, 0x0B73, 0x0B70, 0, 0, 0, 0x0B83, 0x0B80, 0x113C,
     {0x0B2A, 0x0B3A, 0x0B40, 0x0B6E, 0x0B7C, 0x0B7E},
     {{"graphics", 0x093C, 0x1CF2}, {"bank", 0x01BB, 0x0004}, {"clear_shots", 0x0473, 0x000C},
      {"clear_items", 0x08CA, 0x0002}, {"clear_explosions", 0x0840, 0x06B1}, {"dac", 0x0C49, 0x0172},
      {"keyboard", 0x025E, 0x0004}, {"tick", 0x02A3, 0x0008}},
     "graphics bank bank bank bank bank bank bank bank bank clear_shots clear_items clear_explosions dac keyboard "
     "tick",
     {0x0E41, 0x0F01, 0x0F21, 0x0F39, 0x0F51, 0x0F69, 0x0F81, 0x0F99, 0x0FB1, 0x0FC9, 0x1139, 0x113E, 0x1143,
      0x1163, 0x12C2, 0x12C7}},
};

const Prog *g_p;
std::vector<std::pair<std::string, uint16_t>> g_seq;

uint16_t fs() { return rt_seg(g_p->far_seg); }

void fake(CpuContext *c) {
    const ShadowFrame &f = g_shadow[(g_shadow_count - 1) % RT_SHADOW_SLOTS];
    std::string name = "?";
    for (const Fake &k : g_p->fakes)
        if (k.seg == f.segment && k.off == f.offset) name = k.name;
    g_seq.push_back({name, mem_rd16(c->SS, c->SP)});
    if (name == "graphics") {
        mem_wr16(fs(), 0x070E, 0x0000);
        mem_wr16(fs(), 0x0710, PAL_SEG);
    }
    if (name == "bank") c->AX = (uint16_t)(40 + g_seq.size());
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

const std::map<int, int> kMapCounts = {{0, 2}, {7, 12}, {127, 1}, {200, 3}, {255, 4}};
const std::map<int, int> kSpawnCounts = {{1, 3}, {114, 1}};

void setup(CpuContext *c, const Prog &p) {
    g_p = &p;
    g_seq.clear();
    start(c, p.prog, register_fakes);
    for (uint16_t w : p.words) mem_wr16(c->DS, w, fs());
    put_cstr(c->DS, 0x0B2C, "rb");
    put_cstr(c->DS, 0x0B2F, "SONG.MID");
    put_cstr(c->DS, p.map_mode, "rb");
    put_cstr(c->DS, p.map_name, "MAP.DAT");
    if (p.spawn_name) {
        put_cstr(c->DS, p.spawn_mode, "rb");
        put_cstr(c->DS, p.spawn_name, "SPAWN.DAT");
    }
    put_cstr(c->DS, p.midi_mode, "rb");
    put_cstr(c->DS, p.midi_name, "MIDI.DAT");
    mem_wr16(fs(), p.flash_var, 0xBEEF);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)i, 0);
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
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        TestPlace place;
        CpuContext c;
        setup(&c, p);
        write_all();
        std::string err;
        ASSERT_EQ(run(&c, &err), 0) << err;
        expect_kept(c, rt_seg(do2_module_find(p.prog)->dgroup));

        const uint16_t ss = ptr_seg(fs(), 0x112A), so = mem_rd16(fs(), 0x112A);
        const Bytes song = scrambled_song(SONG_BYTES);
        for (size_t i = 0; i < SONG_BYTES; ++i) ASSERT_EQ(mem_rd8(ss, (uint16_t)(so + i)), (uint8_t)(song[i] ^ KEY)) << i;
        EXPECT_EQ(nth(F_FREAD, 0)->args[2], SONG_BYTES);

        // The map: 5 bytes a column; the table sized for the program's columns.
        EXPECT_EQ(nth(F_FMALLOC, 1)->args[0], 5 * p.columns);
        const uint16_t ms = ptr_seg(fs(), 0x0C4C), mo = mem_rd16(fs(), 0x0C4C);
        for (int col = 0; col < p.columns; ++col) {
            const uint16_t e = (uint16_t)(mo + 5 * col);
            const int n = kMapCounts.count(col) ? kMapCounts.at(col) : 0;
            ASSERT_EQ(mem_rd8(ms, e), n) << col;
            const uint16_t bo = mem_rd16(ms, (uint16_t)(e + 1)), bs = mem_rd16(ms, (uint16_t)(e + 3));
            for (int j = 0; j < n; ++j) ASSERT_EQ(mem_rd8(bs, (uint16_t)(bo + j)), (uint8_t)(col + j)) << col;
        }
        // st4's spawn table; st42 reads none and leaves the pointers alone.
        if (p.spawn_name) {
            const uint16_t vs = ptr_seg(fs(), 0x0C58), vo = mem_rd16(fs(), 0x0C58);
            for (int r : {1, 114}) {
                const uint16_t e = (uint16_t)(vo + 13 * r);
                ASSERT_EQ(mem_rd8(vs, e), kSpawnCounts.at(r));
                for (int a = 0; a < 3; ++a)
                    EXPECT_EQ(mem_rd8(ptr_seg(vs, (uint16_t)(e + 1 + 4 * a)), mem_rd16(vs, (uint16_t)(e + 1 + 4 * a))),
                              (uint8_t)(r + 40 * a));
            }
            EXPECT_EQ(count_of(F_FOPEN), 4);
        } else {
            EXPECT_EQ(far_ptr(fs(), 0x0C58), 0u);
            EXPECT_EQ(far_ptr(fs(), 0x0C54), 0u);
            EXPECT_EQ(far_ptr(fs(), 0x095C), 0u);
            EXPECT_EQ(count_of(F_FOPEN), 3);
        }
        for (int i = 0; i < 199; ++i) ASSERT_EQ(mem_rd8(fs(), (uint16_t)(0x0C73 + i)), (uint8_t)(0xC7 - i)) << i;
        EXPECT_EQ(mem_rd16(fs(), 0x05B0), 42);  // the first bank's count
        EXPECT_EQ(mem_rd16(fs(), p.flash_var), 9);
    }
}

// The loader's own calls in order, with the C library's opens and closes
// of the song, the map and the MIDI block.
TEST(Stage4Loader, CallOrderAndReturnOffsets) {
    for (const Prog &p : kProgs) {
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
        const Call *midi_open = nth(F_FOPEN, opens - 1);
        EXPECT_EQ(midi_open->ret_off, p.spawn_name ? 0x14D3 : 0x1271);
        EXPECT_EQ(nth(F_FOPEN, 0)->ret_off, p.spawn_name ? 0x0EDD : 0x0E72);
        EXPECT_EQ(nth(F_FOPEN, 1)->ret_off, p.spawn_name ? 0x107D : 0x0FFA);
        EXPECT_EQ(nth(F_FCLOSE, 1)->ret_off, p.spawn_name ? 0x11B4 : 0x1131);
    }
}

TEST(Stage4Loader, MissingFileEndsTheRunNamingIt) {
    for (const Prog &p : kProgs)
        for (const char *missing : {"SONG.MID", "MAP.DAT", "SPAWN.DAT", "MIDI.DAT"}) {
            if (!p.spawn_name && std::string(missing) == "SPAWN.DAT") continue;
            SCOPED_TRACE(testing::Message() << p.prog << " " << missing);
            TestPlace place;
            CpuContext c;
            setup(&c, p);
            write_all();
            remove_path(missing);
            std::string err;
            EXPECT_EQ(run(&c, &err), STOP_CODE);
            EXPECT_EQ(err, std::string("do2: ") + missing + ": the file cannot be opened; the program stops\n");
        }
}

}  // namespace
