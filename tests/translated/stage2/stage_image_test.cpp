// The stage image builder: each stage row's image loaded by the port's own
// MZ loader holds the segment words relocated to the paragraphs they name,
// the clip window, the sine table and the strings; and the stage data files
// have the layout the stage loaders read.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "runtime/memory.h"
#include "runtime/mz_load.h"
#include "runtime/program_tables.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/far.h"
#include "tests/support/guest_harness.h"
#include "translated/loader/loader.h"

namespace {

constexpr uint16_t LOAD = 0x0800;

std::string upper_name(std::string s) {
    for (char &ch : s) ch = (char)std::toupper((unsigned char)ch);
    return s;
}

std::string guest_str(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint16_t i = 0; i < 64; ++i) {
        const char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!ch) break;
        s += ch;
    }
    return s;
}

TEST(StageImage, LoadsWithEveryWordTheRowNames) {
    for (const char *name : {"st2", "st22", "st3", "st32", "st4", "st42", "st5"}) {
        SCOPED_TRACE(name);
        TestPlace place;
        const StageImageRow &row = stage_image_row(name);
        ASSERT_TRUE(game_folder_add_program("game", stage_program_image(row)));
        mem_reset();
        MzLoadInfo info;
        ASSERT_EQ(mz_load(("game/unpacked/" + upper_name(name) + ".EXE").c_str(), LOAD, "", &info), 0);
        const ModuleInfo *m = do2_module_find(name);
        EXPECT_EQ(info.cs, (uint16_t)(LOAD + m->main_seg));
        EXPECT_EQ(info.ip, m->main_off);
        const uint16_t ds = (uint16_t)(LOAD + row.dgroup);
        for (uint16_t w : row.far_words) EXPECT_EQ(mem_rd16(ds, w), LOAD + row.far_seg) << std::hex << w;
        for (uint16_t w : row.dgroup_words) EXPECT_EQ(mem_rd16(ds, w), LOAD + row.dgroup) << std::hex << w;
        for (uint16_t w : row.drawlib_words) EXPECT_EQ(mem_rd16(ds, w), LOAD + row.drawlib_seg) << std::hex << w;
        const uint16_t lib = (uint16_t)(LOAD + row.drawlib_seg);
        EXPECT_EQ(mem_rd16(lib, row.clip), 0);
        EXPECT_EQ(mem_rd16(lib, (uint16_t)(row.clip + 2)), 319);
        EXPECT_EQ(mem_rd16(lib, (uint16_t)(row.clip + 4)), 0);
        EXPECT_EQ(mem_rd16(lib, (uint16_t)(row.clip + 6)), 199);
        EXPECT_EQ(mem_rd16(ds, row.sine), 0);
        EXPECT_EQ(mem_rd16(ds, (uint16_t)(row.sine + 60)), 5000);
        EXPECT_EQ(mem_rd16(ds, (uint16_t)(row.sine + 180)), 10000);
        for (const auto &s : row.strings) EXPECT_EQ(guest_str(ds, s.first), s.second);
        // No string runs over a word the row relocates.
        for (const auto &s : row.strings)
            for (const auto *ws : {&row.far_words, &row.dgroup_words, &row.drawlib_words})
                for (uint16_t w : *ws)
                    EXPECT_FALSE(w + 2 > s.first && w < s.first + s.second.size() + 1)
                        << std::hex << w << " in " << s.second;
    }
    EXPECT_THROW(stage_image_row("st9"), std::invalid_argument);
}

TEST(StageImage, DataFilesHaveTheLoadersLayout) {
    // The song decodes with the key its first bytes give, and no other.
    const std::vector<uint8_t> song = stage_song_file(0x3A);
    mem_reset();
    for (size_t i = 0; i < song.size(); ++i) mem_wr8(0x5000, (uint16_t)i, song[i]);
    uint8_t key = 0;
    ASSERT_TRUE(song_key(0x5000, 0, (uint16_t)song.size(), &key));
    EXPECT_EQ(key, 0x3A);
    EXPECT_LT(song.size(), 16247u);
    // Records: 1 + n bytes with one array, 1 + 3n with three; 128 records whatever the list holds.
    EXPECT_EQ(stage_record_file({}, 1).size(), 128u);
    EXPECT_EQ(stage_record_file({{}, {{1, 2, 3}}}, 1).size(), 128u + 3);
    const std::vector<uint8_t> ev = stage_record_file({{{4, 5}, {6, 7}, {8, 9}}, {}, {std::vector<uint8_t>(255, 1),
                                                       std::vector<uint8_t>(255, 2), std::vector<uint8_t>(255, 3)}},
                                                      3);
    EXPECT_EQ(ev.size(), 128u + 6 + 3 * 255);
    EXPECT_EQ(std::vector<uint8_t>(ev.begin(), ev.begin() + 8), (std::vector<uint8_t>{2, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(ev[8], 255);
    EXPECT_THROW(stage_record_file({{{1, 2}, {3}}}, 2), std::invalid_argument);
    EXPECT_EQ(stage_midi_block().size(), 199u);
    const std::vector<uint8_t> ref = stage_ref_record(2, 0);
    ASSERT_EQ(ref.size(), 42u);
    EXPECT_EQ(ref[0], 2);
    EXPECT_EQ(ref[6] | ref[7] << 8, 0);
}

// A whole stage folder: the program, and one file of each kind under the
// names the program's strings give.
TEST(StageImage, WritesAWholeStageFolder) {
    for (const char *name : {"st2", "st22"}) {
        SCOPED_TRACE(name);
        TestPlace place;
        StageFolderFiles files;
        files.spawns = {{}, {{1}, {2}, {3}}};
        files.tile_rows = {{{0, 1, 2}}};
        ASSERT_TRUE(game_folder_stage("game", name, files));
        EXPECT_TRUE(path_exists("game/unpacked/" + upper_name(name) + ".EXE"));
        EXPECT_EQ(read_file("game/S2.FNT").size(), 11096u);
        EXPECT_EQ(read_file("game/S2.TIL").size(), 128u + 3);
        EXPECT_EQ(read_file("game/S2.EVT").size(), 128u + 3);
        EXPECT_EQ(read_file("game/S2.OBJ").size(), 9u + 2);
        EXPECT_EQ(read_file("game/S2.MID").size(), 199u);
        EXPECT_EQ(read_file("game/JM.REF").size(), 42u);
        const std::string song = read_file("game/S2.SNG");
        ASSERT_GE(song.size(), 4u);
        EXPECT_EQ((uint8_t)song[0] ^ files.song_key, 'M');
        for (char b = 'A'; b <= 'L'; ++b) EXPECT_TRUE(path_exists(std::string("game/B") + b + ".PIC")) << b;
    }
}

// The fourth stage's folders: st4 with ten banks and the 128-column map,
// st42 with nine, a 256-column map and neither spawn schedule nor object
// types.
TEST(StageImage, WritesTheFourthStageFolders) {
    struct Want {
        const char *name, *map, *midi;
        size_t columns;
        char last_bank;
        bool events;
    };
    for (const Want &w : {Want{"st4", "S4.TIL", "S4.MID", 128, 'J', true}, Want{"st42", "S42.TIL", "S42.MID", 256, 'I', false}}) {
        SCOPED_TRACE(w.name);
        TestPlace place;
        StageFolderFiles files;
        files.spawns = {{}, {{1}, {2}, {3}}};
        files.tile_rows = {{{0, 1, 2}}};
        ASSERT_TRUE(game_folder_stage("game", w.name, files));
        EXPECT_TRUE(path_exists("game/unpacked/" + upper_name(w.name) + ".EXE"));
        EXPECT_EQ(read_file("game/S4.FNT").size(), 11096u);
        EXPECT_EQ(read_file(std::string("game/") + w.map).size(), w.columns + 3);
        EXPECT_EQ(path_exists("game/S4.EVT"), w.events);
        EXPECT_EQ(path_exists("game/S4.OBJ"), w.events);
        EXPECT_EQ(read_file(std::string("game/") + w.midi).size(), 199u);
        for (char b = 'A'; b <= 'L'; ++b)
            EXPECT_EQ(path_exists(std::string("game/B") + b + ".PIC"), b <= w.last_bank) << b;
    }
}

// The third stage's folders: st3 without a tile-row file and with ten
// banks, st32 with the tile rows and eleven banks.
TEST(StageImage, WritesTheThirdStageFolders) {
    struct Case {
        const char *name;
        bool tiles;
        int banks;
    };
    for (const Case &c : {Case{"st3", false, 10}, Case{"st32", true, 11}}) {
        SCOPED_TRACE(c.name);
        TestPlace place;
        StageFolderFiles files;
        files.spawns = {{}, {{1}, {2}, {3}}};
        ASSERT_TRUE(game_folder_stage("game", c.name, files));
        EXPECT_TRUE(path_exists("game/unpacked/" + upper_name(c.name) + ".EXE"));
        EXPECT_EQ(read_file("game/S3.FNT").size(), 11096u);
        EXPECT_EQ(path_exists("game/S3.TIL"), c.tiles);
        EXPECT_EQ(read_file("game/S3.EVT").size(), 128u + 3);
        EXPECT_EQ(read_file("game/S3.OBJ").size(), 9u + 2);
        EXPECT_EQ(read_file("game/S3.MID").size(), 199u);
        EXPECT_EQ(read_file("game/JM.REF").size(), 42u);
        const std::string song = read_file("game/S3.SNG");
        ASSERT_GE(song.size(), 4u);
        EXPECT_EQ((uint8_t)song[0] ^ files.song_key, 'M');
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(path_exists(std::string("game/B") + (char)('A' + k) + ".PIC"), k < c.banks) << k;
    }
}

// Each stage loader run on its program's synthetic image, loaded by
// the port's MZ loader, with the real routines it calls (graphics set-up,
// picture banks, table clears, DAC, handlers, record load, craft set-up)
// and the object-type loader faked: every file of the folder lands where
// the stage reads it.
int g_types_calls;
void fake_types(CpuContext *c) {
    ++g_types_calls;
    c->SP = (uint16_t)(c->SP + 4);
}
void stop_jump(int code) { longjmp(*rt_trap, 40 + code); }

struct LoaderRun {
    const char *prog;
    uint16_t entry, far_seg, types_seg, types_off;
    uint16_t song, tiles, events, midi, flash;
    bool record_and_craft;  // the loader loads JM.REF and sets the craft up
    bool schedule = true;   // a spawn schedule and object types (st42 has neither)
};
const LoaderRun kRuns[] = {
    {"st2", 0x1459, 0x1684, 0x0386, 0x139E, 0x112A, 0x0C4C, 0x0C58, 0x0C73, 0x113C, false},
    {"st22", 0x10EF, 0x16FA, 0x0371, 0x126C, 0x1126, 0x0C4A, 0x0C56, 0x0C71, 0x11D0, true},
    {"st4", 0x0E92, 0x16F5, 0x0323, 0x1204, 0x112A, 0x0C4C, 0x0C58, 0x0C73, 0x11D6, false},
    {"st42", 0x0E27, 0x1671, 0, 0, 0x112A, 0x0C4C, 0, 0x0C73, 0x113C, false, false},
};

TEST(StageImage, StageLoadersRunOnTheirImages) {
    for (const LoaderRun &r : kRuns) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        StageFolderFiles files;
        files.lives = 2;
        files.tile_rows = {{}, {{1, 0, 1}}};
        files.spawns = {{}, {{1, 2}, {3, 4}, {5, 6}}};
        ASSERT_TRUE(game_folder_stage("game", r.prog, files));
        CpuContext c;
        gh_reset(&c);
        MzLoadInfo info;
        ASSERT_EQ(mz_load(("game/unpacked/" + upper_name(r.prog) + ".EXE").c_str(), LOAD, "", &info), 0);
        ASSERT_EQ(dos_init("game"), 0);
        crt_init();
        heap_init(0x3000, 0x9000);
        g_types_calls = 0;
        if (r.schedule) far_register(r.types_seg, r.types_off, fake_types, "object types");
        const ModuleInfo *m = do2_module_find(r.prog);
        crt_register_shims(m->shims, m->crt_seg);
        gh_register(r.prog);
        c.DS = c.ES = c.SS = rt_seg(m->dgroup);
        c.SP = (uint16_t)do2_module_initial_sp(m);
        mem_wr8(0xA000, 0x0100, 0x66);
        dos_exit_hook = stop_jump;
        testing::internal::CaptureStderr();
        const int code = gh_trap_far_call(&c, 0x0000, r.entry);
        const std::string err = testing::internal::GetCapturedStderr();
        dos_exit_hook = nullptr;
        ASSERT_EQ(code, 0) << err;
        EXPECT_EQ(g_types_calls, r.schedule ? 1 : 0);
        const uint16_t fs = rt_seg(r.far_seg);
        // The song, unscrambled.
        EXPECT_EQ(guest_str(mem_rd16(fs, (uint16_t)(r.song + 2)), mem_rd16(fs, r.song)).substr(0, 4), "MThd");
        // One item in the tile bank; the tile row and the spawn entry of record 1.
        EXPECT_EQ(mem_rd16(fs, 0x05B0), 1);
        const uint16_t to = mem_rd16(fs, r.tiles), ts = mem_rd16(fs, (uint16_t)(r.tiles + 2));
        EXPECT_EQ(mem_rd8(ts, (uint16_t)(to + 5)), 3);
        EXPECT_EQ(mem_rd8(mem_rd16(ts, (uint16_t)(to + 8)), (uint16_t)(mem_rd16(ts, (uint16_t)(to + 6)) + 2)), 1);
        if (r.schedule) {
            const uint16_t vo = mem_rd16(fs, r.events), vs = mem_rd16(fs, (uint16_t)(r.events + 2));
            EXPECT_EQ(mem_rd8(vs, (uint16_t)(vo + 13)), 2);
            EXPECT_EQ(
                mem_rd8(mem_rd16(vs, (uint16_t)(vo + 13 + 11)), (uint16_t)(mem_rd16(vs, (uint16_t)(vo + 13 + 9)) + 1)), 6);
        }
        // The MIDI block; mode 13h (st2 only: its screen cleared).
        EXPECT_EQ(mem_rd8(fs, r.midi), 0xF0);
        EXPECT_EQ(mem_rd8(fs, (uint16_t)(r.midi + 198)), 0xF7);
        EXPECT_EQ(mem_rd8(0xA000, 0x0100), r.record_and_craft ? 0x66 : 0x00);
        if (r.record_and_craft) {
            EXPECT_EQ(mem_rd8(fs, 0x0964), 2);
            EXPECT_EQ(mem_rd16(fs, 0x0D40), 2);
            EXPECT_EQ(mem_rd16(fs, 0x0D48), 145);
            EXPECT_EQ(mem_rd16(fs, 0x0D4A), 170);
            EXPECT_EQ(mem_rd8(fs, 0x0005), 1);
        }
        // The brightest of the banks' colours.
        int best = -1, best_sum = 0;
        for (int k = 0; k < stage_image_row(r.prog).banks; ++k) {
            uint8_t rgb[3];
            stage_bank_dac(k, rgb);
            const int sum = rgb[0] + rgb[1] + rgb[2];
            if (sum > best_sum) {
                best_sum = sum;
                best = stage_bank_colour(k);
            }
        }
        EXPECT_EQ(mem_rd16(fs, r.flash), best);
    }
}

}  // namespace
