// The synthetic images of the high-score, options and bonus stage programs,
// loaded by the port's own MZ loader: every segment word holds the absolute
// paragraph it names, every string and initialised word stands at its place,
// and no string runs over a word of the image.
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>

#include "runtime/memory.h"
#include "runtime/mz_load.h"
#include "runtime/program_tables.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"

namespace {

constexpr uint16_t LOAD = 0x0800;

std::string image_string(uint16_t seg, uint16_t off, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (char)mem_rd8(seg, (uint16_t)(off + i));
    return s;
}

struct ImageCase {
    const char *name;
    GuestProgramImage (*build)();
};

GuestProgramImage score_image() { return score_program_image(); }
GuestProgramImage so_image() { return so_program_image(); }
GuestProgramImage jex2b_image() { return jex2b_program_image(); }

const ImageCase kImages[] = {{"score", score_image}, {"so", so_image}, {"jex2b", jex2b_image}};

// The first prologue's song lengths are words: the longest song that has
// one, 65535 bytes, is stored whole in both songs' words; one byte more is
// refused rather than stored as its low 16 bits.
TEST(PrologueImages, ASongLengthFitsItsWordOrIsRefused) {
    auto words_of = [](const GuestProgramImage &im, uint16_t value) {
        int n = 0;
        for (const GuestProgramImage::Word &w : im.plain_words) n += w.seg == im.dgroup && w.value == value;
        return n;
    };
    EXPECT_EQ(words_of(pro1_run_image(65535), 0xFFFF) - words_of(pro1_run_image(1000), 0xFFFF), 2);
    EXPECT_EQ(words_of(pro1_run_image(1000), 1000) - words_of(pro1_run_image(999), 1000), 2);
    for (size_t bytes : {65536u, 65537u, 131072u, 100000u})
        EXPECT_THROW(pro1_run_image(bytes), std::invalid_argument) << bytes;
}

TEST(MenuAndBonusImages, LoadWithEveryWordAndStringInPlace) {
    for (const ImageCase &k : kImages) {
        SCOPED_TRACE(k.name);
        TestPlace place;
        const GuestProgramImage im = k.build();
        ASSERT_TRUE(game_folder_add_program("game", im));
        mem_reset();
        std::string upper = k.name;
        for (char &ch : upper) ch = (char)std::toupper((unsigned char)ch);
        const std::string file = "game/unpacked/" + upper + ".EXE";
        MzLoadInfo info;
        ASSERT_EQ(mz_load(file.c_str(), LOAD, "", &info), 0);
        const ModuleInfo *m = do2_module_find(k.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(info.cs, (uint16_t)(LOAD + m->main_seg));
        EXPECT_EQ(info.ip, m->main_off);
        const uint16_t ds = (uint16_t)(LOAD + im.dgroup);
        for (const auto &w : im.segment_words)
            EXPECT_EQ(mem_rd16(ds, w.first), (uint16_t)(LOAD + w.second)) << std::hex << "word " << w.first;
        for (const GuestProgramImage::Word &w : im.plain_words)
            EXPECT_EQ(mem_rd16((uint16_t)(LOAD + w.seg), w.off), w.value) << std::hex << w.seg << ":" << w.off;
        for (const auto &s : im.strings) {
            EXPECT_EQ(image_string(ds, s.first, s.second.size() + 1), s.second + '\0') << std::hex << s.first;
            // No string, its NUL included, covers a byte of a word of DGROUP.
            const uint32_t lo = s.first, hi = s.first + s.second.size() + 1;
            for (const auto &w : im.segment_words)
                EXPECT_FALSE(w.first + 2u > lo && w.first < hi) << std::hex << w.first << " in " << s.second;
            for (const GuestProgramImage::Word &w : im.plain_words) {
                if (w.seg == im.dgroup) {
                    EXPECT_FALSE(w.off + 2u > lo && w.off < hi) << std::hex << w.off << " in " << s.second;
                }
            }
        }
    }
}

}  // namespace
