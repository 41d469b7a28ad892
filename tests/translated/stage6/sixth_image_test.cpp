// The sixth-stage programs' synthetic images and folders: each image loaded
// by the port's own MZ loader holds the words its row names, and the stage
// loader run on it, with the real routines it calls and the real C-library
// shims, leaves every file of the folder where the stage reads it.
#include <gtest/gtest.h>

#include <cctype>
#include <csetjmp>
#include <string>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "machine/vga.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/mz_load.h"
#include "runtime/program_tables.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"

namespace {

constexpr uint16_t LOAD = 0x0800;

std::string upper_name(std::string s) {
    for (char &ch : s) ch = (char)std::toupper((unsigned char)ch);
    return s;
}

TEST(SixthImage, LoadsWithEveryWordTheRowNamesAndNoStringOverAWord) {
    for (const char *name : {"st62", "st63"}) {
        SCOPED_TRACE(name);
        TestPlace place;
        const StageImageRow &row = stage_image_row(name);
        ASSERT_TRUE(game_folder_add_program("game", stage_program_image(row)));
        mem_reset();
        MzLoadInfo info;
        ASSERT_EQ(mz_load(("game/unpacked/" + upper_name(name) + ".EXE").c_str(), LOAD, "", &info), 0);
        const uint16_t ds = (uint16_t)(LOAD + row.dgroup);
        for (uint16_t w : row.far_words) EXPECT_EQ(mem_rd16(ds, w), LOAD + row.far_seg) << std::hex << w;
        for (uint16_t w : row.dgroup_words) EXPECT_EQ(mem_rd16(ds, w), LOAD + row.dgroup) << std::hex << w;
        for (uint16_t w : row.drawlib_words) EXPECT_EQ(mem_rd16(ds, w), LOAD + row.drawlib_seg) << std::hex << w;
        for (const auto &s : row.strings)
            for (const auto *ws : {&row.far_words, &row.dgroup_words, &row.drawlib_words})
                for (uint16_t w : *ws)
                    EXPECT_FALSE(w + 2 > s.first && w < s.first + s.second.size() + 1)
                        << std::hex << w << " in " << s.second;
        // The main's DGROUP variables start at 0: phase, approach counter, tick flag.
        for (uint16_t v : {0x0044, 0x0048, 0x004A}) EXPECT_EQ(mem_rd16(ds, v), 0) << std::hex << v;
    }
}

void stop_jump(int code) { longjmp(*rt_trap, 40 + code); }

struct LoaderRun {
    const char *prog;
    uint16_t entry, far_seg, song, midi, bright;
    uint16_t tables[10];
    uint16_t kbd_seg, kbd_handler, tick_seg, tick_handler;
};
const LoaderRun kRuns[] = {
    {"st62", 0x0F53, 0x156D, 0x13B0, 0x0C79, 0x14CA,
     {0x14CC, 0x0A36, 0x0AA4, 0x070A, 0x133E, 0x0D66, 0x103A, 0x0A4A, 0x1424, 0x0966}, 0x0257, 0x0071, 0x029D, 0x012D},
    {"st63", 0x10F0, 0x1556, 0x13B2, 0x0C7B, 0x14CC,
     {0x14CE, 0x1426, 0x0A36, 0x0AA4, 0x070A, 0x1340, 0x0D68, 0x103C, 0x0A4A, 0x0966}, 0x02A3, 0x0067, 0x02DB, 0x0133},
};

TEST(SixthImage, TheStageLoaderRunsOnItsImage) {
    for (const LoaderRun &r : kRuns) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        StageFolderFiles files;
        files.item_w = 5;
        ASSERT_TRUE(game_folder_sixth_stage("game", r.prog, files));
        CpuContext c;
        gh_reset(&c);
        MzLoadInfo info;
        ASSERT_EQ(mz_load(("game/unpacked/" + upper_name(r.prog) + ".EXE").c_str(), LOAD, "", &info), 0);
        ASSERT_EQ(dos_init("game"), 0);
        crt_init();
        heap_init(0x3000, 0x9000);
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
        const uint16_t fs = rt_seg(r.far_seg);
        // The song, unscrambled.
        const uint16_t so = mem_rd16(fs, r.song), ss = mem_rd16(fs, (uint16_t)(r.song + 2));
        EXPECT_EQ(mem_rd8(ss, so), 'M');
        EXPECT_EQ(mem_rd8(ss, (uint16_t)(so + 3)), 'd');
        // Each bank's table: its one item of the folder's size, its colour.
        for (int k = 0; k < 10; ++k) {
            const uint16_t to = mem_rd16(fs, r.tables[k]), ts = mem_rd16(fs, (uint16_t)(r.tables[k] + 2));
            ASSERT_NE(ts, 0) << k;
            EXPECT_EQ(mem_rd16(ts, to), 5) << k;
            const uint16_t po = mem_rd16(ts, (uint16_t)(to + 6)), ps = mem_rd16(ts, (uint16_t)(to + 8));
            EXPECT_EQ(mem_rd8(ps, po), stage_bank_colour(k)) << k;
        }
        // The merged palette in the DAC, the brightest of the banks' colours.
        int best = -1, best_sum = 0;
        for (int k = 0; k < 10; ++k) {
            uint8_t rgb[3];
            stage_bank_dac(k, rgb);
            EXPECT_EQ(g_vga.palette[stage_bank_colour(k)][0], rgb[0]) << k;
            const int sum = rgb[0] + rgb[1] + rgb[2];
            if (sum > best_sum) {
                best_sum = sum;
                best = stage_bank_colour(k);
            }
        }
        EXPECT_EQ(mem_rd16(fs, r.bright), best);
        // The MIDI block; mode 13h (the screen cleared); the handlers in place.
        EXPECT_EQ(mem_rd8(fs, r.midi), 0xF0);
        EXPECT_EQ(mem_rd8(fs, (uint16_t)(r.midi + 198)), 0xF7);
        EXPECT_EQ(mem_rd8(0xA000, 0x0100), 0x00);
        EXPECT_EQ(mem_rd16(0, 4 * 0x09), r.kbd_handler);
        EXPECT_EQ(mem_rd16(0, 4 * 0x09 + 2), rt_seg(r.kbd_seg));
        EXPECT_EQ(mem_rd16(0, 4 * 0x08), r.tick_handler);
        EXPECT_EQ(mem_rd16(0, 4 * 0x08 + 2), rt_seg(r.tick_seg));
    }
}

}  // namespace
