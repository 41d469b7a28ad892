// The fifth stage's loader and palette blanking: the order of the loads,
// the song unscrambled whole with its own key, the backdrop's item count,
// the brightest colour, the MIDI block, the handlers, and the blanking that
// leaves the palette buffer alone; a file or block the stage cannot have
// ends the run naming the file.
#include "machine/crt_stream.h"
#include "machine/vga.h"
#include "tests/translated/stage5/st5_fixture.h"

namespace {

using namespace st5_test;

constexpr uint16_t LOADER = 0x0F76, BLANKING = 0x13D0;
constexpr Addr GFX = {0x03A9, 0x1CE8}, DATA_BANK = {0x01CF, 0x0857}, PICTURE_BANK = {0x01CF, 0x0002},
               KBD = {0x0284, 0x000C}, TICK = {0x02B9, 0x0006};
constexpr uint16_t SONG_SEG = 0x6000, PALETTE_SEG = 0x6800, STREAM = 0x0120;
constexpr uint8_t KEY = 0x5A;

// What the fakes hand out.
struct Files {
    bool song_opens = true, midi_opens = true, block = true;
    int song_bytes = 100;          // bytes the song's read delivers
    bool song_decodes = true;
    bool held = false;             // the song block holds a scrambled song's "MThd" already
    int bank_loads = 0;
};
Files g_files;

void on(Addr a, std::function<void(CpuContext *)> f) { g_actions[key(a.seg, a.off)] = f; }

uint16_t arg(CpuContext *c, int i) { return mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i)); }

void begin(CpuContext *c, Files files = Files()) {
    g_files = files;
    start(c, {{GFX.seg, GFX.off}, {DATA_BANK.seg, DATA_BANK.off}, {PICTURE_BANK.seg, PICTURE_BANK.off},
              {KBD.seg, KBD.off}, {TICK.seg, TICK.off}, {CRT, CRT_FMALLOC}, {CRT, CRT_FOPEN}, {CRT, CRT_FREAD},
              {CRT, CRT_FCLOSE}});
    on(GFX, [](CpuContext *c) {
        wr_through(c, 0x0AE0, F_PALETTE, 0);
        wr_through(c, 0x0AE0, F_PALETTE + 2, PALETTE_SEG);
    });
    mem_fill_block(PALETTE_SEG, 0, 0, 768);  // the palette buffer black but for what the banks set
    on({CRT, CRT_FMALLOC}, [](CpuContext *c) {
        c->AX = 0;
        c->DX = g_files.block ? SONG_SEG : 0;
        for (uint16_t i = 0; i < 20000; ++i) mem_wr8(SONG_SEG, i, 0x11);
        if (g_files.held)
            for (uint16_t i = 0; i < 4; ++i) mem_wr8(SONG_SEG, i, (uint8_t)("MThd"[i] ^ KEY));
    });
    on({CRT, CRT_FOPEN}, [](CpuContext *c) {
        const bool song = arg(c, 0) == 0x0A9B;
        const bool opens = song ? g_files.song_opens : g_files.midi_opens;
        c->AX = opens ? STREAM : 0;
        c->DX = opens ? c->DS : 0;
    });
    on({CRT, CRT_FREAD}, [](CpuContext *c) {
        const uint16_t off = arg(c, 0), seg = arg(c, 1);
        if (arg(c, 2) == 20000) {
            static const char kHead[] = "MThd";
            for (int i = 0; i < g_files.song_bytes; ++i) {
                const uint8_t plain = i < 4 ? (uint8_t)(g_files.song_decodes ? kHead[i] : 'X') : (uint8_t)i;
                mem_wr8(seg, (uint16_t)(off + i), (uint8_t)(plain ^ KEY));
            }
            // One item of 20000 bytes: counted only when all of them came.
            c->AX = g_files.song_bytes >= 20000 ? 1 : 0;
            crt_count_read((uint32_t)g_files.song_bytes, "ST5.MID");
            return;
        }
        for (int i = 0; i < arg(c, 2); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)(200 - i));
        c->AX = 1;
    });
    // Each bank sets two palette entries; bank 2 (the backdrop) has 7 items.
    on(PICTURE_BANK, [](CpuContext *c) {
        const int n = g_files.bank_loads++;
        mem_wr8(PALETTE_SEG, (uint16_t)(3 * (10 + n)), (uint8_t)(10 + n));
        c->AX = (uint16_t)(n == 1 ? 7 : 3);
    });
}

TEST(St5Loader, LoadsInOrder) {
    CpuContext c;
    begin(&c);
    wr(F_OBJECTS + 2 * OBJECT_BYTES, 1);
    wr8(F_FLASH_LEVEL, 50);
    run(&c, 0x0000, LOADER);
    std::vector<uint16_t> want = {0x0F88, 0x0F97, 0x0FB2, 0x0FD6, 0x1018, 0x1030};
    for (int i = 0; i < 10; ++i) want.push_back((uint16_t)(0x1048 + 0x18 * i));
    want.insert(want.end(), {0x1290, 0x12B4, 0x12CA, 0x12E5, 0x12EA});
    EXPECT_EQ(rets(), want);
    EXPECT_EQ(rd(F_OBJECTS + 2 * OBJECT_BYTES), 0) << "the object table is emptied";

    ASSERT_GE(calls_to(GFX.seg, GFX.off).size(), 1u);
    const Call gfx = calls_to(GFX.seg, GFX.off).at(0);
    EXPECT_EQ(std::vector<uint16_t>(gfx.args, gfx.args + 3), (std::vector<uint16_t>{0x0A8E, c.DS, 0}));
    ASSERT_GE(calls_to(CRT, CRT_FMALLOC).size(), 1u);
    EXPECT_EQ(calls_to(CRT, CRT_FMALLOC).at(0).args[0], 20000);
    const auto opens = calls_to(CRT, CRT_FOPEN);
    ASSERT_GE(opens.size(), 2u);
    EXPECT_EQ(std::vector<uint16_t>(opens[0].args, opens[0].args + 4), (std::vector<uint16_t>{0x0A9B, c.DS, 0x0A98, c.DS}));
    EXPECT_EQ(std::vector<uint16_t>(opens[1].args, opens[1].args + 4), (std::vector<uint16_t>{0x0AE7, c.DS, 0x0AE4, c.DS}));
    const auto reads = calls_to(CRT, CRT_FREAD);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(std::vector<uint16_t>(reads[0].args, reads[0].args + 6),
              (std::vector<uint16_t>{0, SONG_SEG, 20000, 1, STREAM, c.DS}));
    EXPECT_EQ(std::vector<uint16_t>(reads[1].args, reads[1].args + 6),
              (std::vector<uint16_t>{0x08FC, fs(), 199, 1, STREAM, c.DS}));
    for (const Call &close : calls_to(CRT, CRT_FCLOSE)) EXPECT_EQ(close.args[0], STREAM);
    ASSERT_GE(calls_to(DATA_BANK.seg, DATA_BANK.off).size(), 1u);
    const Call data = calls_to(DATA_BANK.seg, DATA_BANK.off).at(0);
    EXPECT_EQ(std::vector<uint16_t>(data.args, data.args + 4), (std::vector<uint16_t>{0x0AA8, c.DS, 0x0DDA, fs()}));
    const uint16_t kBanks[10][2] = {{0x0AAD, 0x0DD6}, {0x0AB1, 0x03CE}, {0x0AB8, 0x0614}, {0x0ABF, 0x0738},
                                    {0x0AC2, 0x03BE}, {0x0AC6, 0x0A18}, {0x0ACD, 0x09E6}, {0x0AD1, 0x0644},
                                    {0x0AD6, 0x08EC}, {0x0AD9, 0x06E8}};
    const auto banks = calls_to(PICTURE_BANK.seg, PICTURE_BANK.off);
    ASSERT_EQ(banks.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::vector<uint16_t>(banks[i].args, banks[i].args + 4),
                  (std::vector<uint16_t>{kBanks[i][0], c.DS, kBanks[i][1], fs()}))
            << i;
    EXPECT_EQ(rd(F_BACKDROP_COUNT), 7);
    EXPECT_EQ(rd8(F_MIDI_BLOCK), 200);
    EXPECT_EQ(rd8(F_MIDI_BLOCK + 198), 2);
    EXPECT_EQ(rd8(F_FLASH_LEVEL), 0);
    // Mode 13h, then the whole merged palette in the DAC.
    EXPECT_EQ(g_vga.misc, 0x63);
    for (int n = 0; n < 10; ++n) EXPECT_EQ(g_vga.palette[10 + n][0], 10 + n) << n;
    EXPECT_EQ(g_vga.palette[9][0], 0);
}

// All 20000 bytes go through the key, also those the read did not reach.
TEST(St5Loader, UnscramblesTheWholeSongBuffer) {
    CpuContext c;
    begin(&c);
    run(&c, 0x0000, LOADER);
    EXPECT_EQ(mem_rd8(SONG_SEG, 0), 'M');
    EXPECT_EQ(mem_rd8(SONG_SEG, 3), 'd');
    EXPECT_EQ(mem_rd8(SONG_SEG, 99), 99);
    EXPECT_EQ(mem_rd8(SONG_SEG, 100), 0x11 ^ KEY);
    EXPECT_EQ(mem_rd8(SONG_SEG, 19999), 0x11 ^ KEY);
    EXPECT_EQ(rd(F_STAGE_SONG), 0);
    EXPECT_EQ((uint16_t)rd(F_STAGE_SONG + 2), SONG_SEG);
}

TEST(St5Loader, BrightestColourKeepsTheLowestOfATie) {
    const struct {
        std::vector<std::array<uint8_t, 4>> entries;  // index, r, g, b
        uint16_t want;
    } kCases[] = {
        {{{5, 50, 50, 50}, {9, 60, 40, 50}, {200, 49, 50, 50}}, 5},
        {{{255, 63, 63, 63}, {0, 63, 63, 62}}, 255},
        {{}, 0x1234},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.want);
        CpuContext c;
        begin(&c);
        g_actions.erase(key(PICTURE_BANK.seg, PICTURE_BANK.off));
        wr(F_BRIGHTEST, 0x1234);
        for (const auto &e : k.entries)
            for (int j = 0; j < 3; ++j) mem_wr8(PALETTE_SEG, (uint16_t)(3 * e[0] + j), e[1 + j]);
        on(GFX, [](CpuContext *c) {
            wr_through(c, 0x0AE0, F_PALETTE, 0);
            wr_through(c, 0x0AE0, F_PALETTE + 2, PALETTE_SEG);
        });
        run(&c, 0x0000, LOADER);
        EXPECT_EQ((uint16_t)rd(F_BRIGHTEST), k.want);
    }
}

// The loader on the files `files` describe, the song named ST5.MID and the
// MIDI block MIDI.DAT.
void load_with(const Files &files) {
    CpuContext c;
    begin(&c, files);
    const char song[] = "ST5.MID", midi[] = "MIDI.DAT";
    for (uint16_t i = 0; i < sizeof song; ++i) mem_wr8(c.DS, (uint16_t)(0x0A9B + i), (uint8_t)song[i]);
    for (uint16_t i = 0; i < sizeof midi; ++i) mem_wr8(c.DS, (uint16_t)(0x0AE7 + i), (uint8_t)midi[i]);
    run(&c, 0x0000, LOADER);
}

TEST(St5Loader, WhatTheStageCannotHaveEndsTheRun) {
    const struct {
        Files files;
        const char *text;
    } kCases[] = {
        {[] { Files f; f.block = false; return f; }(), "do2: ST5.MID: no memory for the song; the program stops\n"},
        {[] { Files f; f.song_opens = false; return f; }(), "do2: ST5.MID: the file cannot be opened; the program stops\n"},
        {[] { Files f; f.song_decodes = false; return f; }(),
         "do2: ST5.MID: does not decode as a song; the program stops\n"},
        {[] { Files f; f.midi_opens = false; return f; }(), "do2: MIDI.DAT: the file cannot be opened; the program stops\n"},
        // The key is looked for in the bytes that arrived, never in what the block held.
        {[] { Files f; f.song_bytes = 2; f.held = true; return f; }(),
         "do2: ST5.MID: does not decode as a song; the program stops\n"},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.text);
        EXPECT_EXIT(load_with(k.files),
            ::testing::ExitedWithCode(1), gh_exact(k.text));
    }
}

// Blanking shows a range black through a copy; the buffer keeps its values,
// so two blankings in one frame leave the range between as the DAC held it.
TEST(St5Loader, BlankingLeavesThePaletteBuffer) {
    CpuContext c;
    start(&c, {});
    wr(F_PALETTE, 0);
    wr(F_PALETTE + 2, (int16_t)PALETTE_SEG);
    for (int i = 0; i < 768; ++i) mem_wr8(PALETTE_SEG, (uint16_t)i, (uint8_t)(i % 63 + 1));
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 3; ++j) g_vga.palette[i][j] = 7;
    for (auto range : {std::pair<uint16_t, uint16_t>{192, 201}, {212, 221}, {230, 230}, {240, 239}}) {
        call_spread(&c, 0x0000, BLANKING, {range.first, range.second});
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
    for (int i = 0; i < 256; ++i) {
        const bool black = (i >= 192 && i <= 201) || (i >= 212 && i <= 221) || i == 230;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(g_vga.palette[i][j], black ? 0 : 7) << i;
    }
    for (int i = 0; i < 768; ++i) ASSERT_EQ(mem_rd8(PALETTE_SEG, (uint16_t)i), i % 63 + 1) << i;
}

}  // namespace
