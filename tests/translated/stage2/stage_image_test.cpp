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
    for (const char *name : {"st2", "st22"}) {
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
    ASSERT_TRUE(loader_song_key(0x5000, 0, (uint16_t)song.size(), &key));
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
    EXPECT_EQ(ref.size(), 42u);
    EXPECT_EQ(ref[0], 2);
    EXPECT_EQ(ref[6] | ref[7] << 8, 0);
}

}  // namespace
