// The FM driver's register writers on the real OPL register write: from the
// driver's variables and a slot's parameter row to the one chip register
// write each makes. Each case runs in another program's copy, so the three
// layouts of the driver's variables all take part.
#include <gtest/gtest.h>

#include <string>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

// Picks a program by taking the case's index modulo the number of rows in kFigures, so
// neighbouring cases run against different programs and a long case table wraps round to the
// first. Inserting or moving a case shifts the program of each case after it. A case must
// therefore use the addresses of the Figures it was given and expect the same result in whichever
// program it lands on.
const Figures &program_of_case(size_t i) { return kFigures[i % (sizeof kFigures / sizeof kFigures[0])]; }

// ---- BDh and 08h ---------------------------------------------------------------------

struct BdCase {
    // The first three are flag bytes that count as set for any nonzero value, giving bits 7, 6 and
    // 5 of the register. The drum byte is merged in unmasked, so E0h there raises those same three
    // bits with the flags all zero.
    uint8_t am, vib, rhythm, drums;
    // Varied only to show that it has no say in the result: bit 5 follows the rhythm flag, not the
    // number of voices.
    uint16_t voice_count;
    uint8_t want;
};

TEST(FmGlobalWriters, BdIsRebuiltFromTheFlagBytesAndTheDrumBits) {
    const BdCase cases[] = {
        {0x00, 0x00, 0x00, 0x00, 9, 0x00},  {0x01, 0x00, 0x01, 0x00, 11, 0xA0},
        {0xFF, 0x00, 0x00, 0x00, 9, 0x80},  {0x00, 0x80, 0x00, 0x00, 9, 0x40},
        {0x00, 0x00, 0xFF, 0x00, 11, 0x20}, {0x00, 0x00, 0x01, 0x1F, 11, 0x3F},
        {0x00, 0x00, 0x00, 0xE0, 9, 0xE0},  {0x80, 0x01, 0x80, 0x1F, 11, 0xFF},
        {0x00, 0x00, 0x00, 0x00, 11, 0x00},  // voice count 11 with the rhythm flag 0: bit 5 clear
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const BdCase &k = cases[i];
        const Figures &f = program_of_case(i);
        SCOPED_TRACE(std::string(f.name) + " case " + std::to_string(i));
        CpuContext c;
        start(&c, f);
        // The tremolo flag and, below, the drum bits have no address of their own in Figures; they
        // are reached by their distance from the voice count, which has to hold in each program
        // the cases run in.
        ds_wr8((uint16_t)(f.voice_count + 3), k.am);
        ds_wr8(f.vib_depth, k.vib);
        ds_wr8(f.rhythm, k.rhythm);
        ds_wr8((uint16_t)(f.voice_count + 0x11), k.drums);
        mem_wr16(ds(), f.voice_count, k.voice_count);
        // The reserved word of the frame lies 8 bytes below the caller's SP.
        mem_wr16(c.SS, (uint16_t)(c.SP - 8), 0x5A5A);
        // The second call must give the same byte again, so the writer may not alter the flags it
        // reads. Both calls leave the marker word in the stack untouched, as the frame reserves
        // that word without storing to it.
        call(&c, f.seg, f.bd, {});
        call(&c, f.seg, f.bd, {});
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xBD, k.want}, {0xBD, k.want}}));
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP - 8)), 0x5A5A);
    }
}

TEST(FmGlobalWriters, R08CarriesOnlyTheNoteSelectBit) {
    const struct {
        // The last case sets the neighbouring tremolo byte with note select at 0, so a read one
        // byte too far would turn the expected 00h into 40h.
        uint8_t note_select, am;
        uint8_t want;
    } cases[] = {{0x00, 0x00, 0x00}, {0x01, 0x00, 0x40}, {0x80, 0x00, 0x40}, {0xFF, 0x00, 0x40}, {0x00, 0xFF, 0x00}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Starts at index 7 instead of 0, so that these few cases do not simply repeat the
        // programs at the head of the table.
        const Figures &f = program_of_case(i + 7);
        SCOPED_TRACE(std::string(f.name) + " case " + std::to_string(i));
        CpuContext c;
        start(&c, f);
        ds_wr8((uint16_t)(f.voice_count + 2), cases[i].note_select);
        ds_wr8((uint16_t)(f.voice_count + 3), cases[i].am);
        call(&c, f.seg, f.r08, {});
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0x08, cases[i].want}}));
    }
}

// ---- the operator writers -------------------------------------------------------------

enum Writer { W20, W60, W80, WC0, WE0, W40 };

// Maps a Writer to its entry offset in the given program. A value without a case falls through to
// offset 0, so a new Writer needs its own line here before a case can use it.
uint16_t entry(const Figures &f, Writer w) {
    switch (w) {
    case W20: return f.r20;
    case W60: return f.r60;
    case W80: return f.r80;
    case WC0: return f.c0;
    case WE0: return f.e0;
    case W40: return f.level;
    }
    return 0;
}

struct RowByte {
    // Byte offset inside the slot's 14-byte parameter row.
    int index;
    uint8_t value;
};

struct WriterCase {
    const char *what;
    Writer writer;
    int slot;
    // Only these bytes are poked; the others keep what start() left, and the expected values count
    // on them adding no bits.
    std::vector<RowByte> row;
    std::vector<Write> want;  // empty: no write at all
    int value_word;           // the value word pushed for the write, or -1
};

// Runs one case; `setup` may set driver variables first.
void run_cases(const std::vector<WriterCase> &cases, void (*setup)(const Figures &, const WriterCase &) = nullptr) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const WriterCase &k = cases[i];
        const Figures &f = program_of_case(i);
        SCOPED_TRACE(std::string(f.name) + ": " + k.what);
        CpuContext c;
        start(&c, f);
        // The row is filled after start() and before the setup hook, so a hook can still override
        // any of these bytes.
        for (const RowByte &b : k.row) ds_wr8((uint16_t)(row_at(f, k.slot) + b.index), b.value);
        if (setup) setup(f, k);
        c.BX = 0xBBBB;
        c.DX = 0xDDDD;
        call(&c, f.seg, entry(f, k.writer), {(uint16_t)k.slot});
        EXPECT_EQ(chip_writes(), k.want);
        EXPECT_EQ(mem_rd16(c.SS, c.SP), k.slot) << "the argument word";
        // The value and register words stay below the caller's SP: 14 and
        // 16 bytes down for the writers with one local word, 18 and 20 for
        // the level writer's three.
        const int down = k.writer == W40 ? 18 : 14;
        // The word is compared at full width, which shows bits that the byte-wide register write
        // drops; -1 skips the check.
        if (k.value_word >= 0) {
            EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP - down)), k.value_word);
        }
        // A writer that declines to write must do so before it touches BX or DX, and AX then still
        // holds the slot's operator role that it tested.
        if (k.want.empty()) {
            EXPECT_EQ(c.BX, 0xBBBB);
            EXPECT_EQ(c.DX, 0xDDDD);
            EXPECT_EQ(c.AX, kSlotOperator[k.slot]);
        }
    }
}

TEST(FmOperatorWriters, R20) {
    // Row bytes 9, 10, 5 and 11 become bits 7, 6, 5 and 4 for any nonzero value, and byte 1 gives
    // the low four bits. The multiplier is masked: 1Fh gives 0Fh, where an unmasked one would also
    // raise the key scale rate bit.
    run_cases({
        {"all zero", W20, 0, {{1, 0}, {5, 0}, {9, 0}, {10, 0}, {11, 0}}, {{0x20, 0x00}}, 0x0000},
        {"tremolo 02h", W20, 4, {{9, 0x02}}, {{0x24, 0x80}}, 0x0080},
        {"vibrato FFh", W20, 6, {{10, 0xFF}}, {{0x28, 0x40}}, -1},
        {"sustaining", W20, 9, {{5, 0x01}}, {{0x2B, 0x20}}, -1},
        {"key scale rate", W20, 17, {{11, 0x7F}}, {{0x35, 0x10}}, -1},
        {"all flags, multiplier 0Fh", W20, 12, {{1, 0x0F}, {5, 1}, {9, 1}, {10, 1}, {11, 1}}, {{0x30, 0xFF}}, 0x00FF},
        {"multiplier 1Fh", W20, 1, {{1, 0x1F}}, {{0x21, 0x0F}}, 0x000F},
        {"multiplier 10h", W20, 2, {{1, 0x10}}, {{0x22, 0x00}}, -1},
    });
}

TEST(FmOperatorWriters, R60AndR80) {
    // The first byte is shifted up four places unmasked while the second is cut to four bits. For
    // 1Ah and 35h that makes 1A0h + 5 = 1A5h, of which the chip gets A5h.
    run_cases({
        {"60h zero", W60, 0, {{3, 0}, {6, 0}}, {{0x60, 0x00}}, 0x0000},
        {"60h full", W60, 5, {{3, 0x0F}, {6, 0x0F}}, {{0x65, 0xFF}}, 0x00FF},
        {"60h high bits", W60, 17, {{3, 0x1A}, {6, 0x35}}, {{0x75, 0xA5}}, 0x01A5},
        {"80h zero", W80, 3, {{4, 0}, {7, 0}}, {{0x83, 0x00}}, 0x0000},
        {"80h full", W80, 8, {{4, 0x0F}, {7, 0x0F}}, {{0x8A, 0xFF}}, 0x00FF},
        {"80h high bits", W80, 11, {{4, 0x23}, {7, 0x1C}}, {{0x8D, 0x3C}}, 0x023C},
    });
}

TEST(FmOperatorWriters, C0OnlyForAFirstOperator) {
    // The value is the feedback shifted left once, unmasked, with bit 0 set only when the
    // connection byte is exactly 0. Feedback 80h thus gives 101h and sends 01h. The register goes
    // by voice rather than slot, so slot 6 writes C3h.
    run_cases({
        {"feedback 0, additive", WC0, 0, {{2, 0}, {12, 0}}, {{0xC0, 0x01}}, 0x0001},
        {"feedback 0, modulating", WC0, 1, {{2, 0}, {12, 1}}, {{0xC1, 0x00}}, -1},
        {"feedback 7", WC0, 2, {{2, 7}, {12, 0}}, {{0xC2, 0x0F}}, -1},
        {"feedback 5, modulating", WC0, 6, {{2, 5}, {12, 1}}, {{0xC3, 0x0A}}, -1},
        {"connection 2", WC0, 7, {{2, 0}, {12, 2}}, {{0xC4, 0x00}}, -1},
        {"connection FFh", WC0, 8, {{2, 0}, {12, 0xFF}}, {{0xC5, 0x00}}, -1},
        {"feedback 8 passes bit 4", WC0, 12, {{2, 8}, {12, 1}}, {{0xC6, 0x10}}, 0x0010},
        {"feedback 8, additive", WC0, 13, {{2, 8}, {12, 0}}, {{0xC7, 0x11}}, -1},
        {"feedback 0Fh", WC0, 14, {{2, 0x0F}, {12, 0}}, {{0xC8, 0x1F}}, -1},
        {"feedback 80h reaches bit 8", WC0, 0, {{2, 0x80}, {12, 0}}, {{0xC0, 0x01}}, 0x0101},
        {"second operator", WC0, 3, {{2, 7}, {12, 0}}, {}, -1},
        {"second operator of voice 8", WC0, 17, {{2, 7}, {12, 0}}, {}, -1},
    });
}

// Setup hook for run_cases. It steers by the wording of the description, so renaming a case can
// change the word it runs with.
void wave_word(const Figures &f, const WriterCase &k) {
    // The case's description tells the wave-select word.
    const std::string what = k.what;
    uint16_t word = 0x20;
    if (what.find("off") != std::string::npos) word = 0;
    if (what.find("0100h") != std::string::npos) word = 0x100;
    mem_wr16(ds(), f.wave_select, word);
}

TEST(FmOperatorWriters, E0WritesTheWaveOnlyWhileWaveSelectIsOn) {
    // While on, only the low two bits of the wave pass, so 07h sends 03h and 04h sends 00h. While
    // off, the write still happens, with 0.
    run_cases(
        {
            {"on, wave 1", WE0, 0, {{13, 1}}, {{0xE0, 0x01}}, 0x0001},
            {"on, wave 07h", WE0, 4, {{13, 0x07}}, {{0xE4, 0x03}}, -1},
            {"on, wave 04h", WE0, 9, {{13, 0x04}}, {{0xEB, 0x00}}, -1},
            {"on, wave FFh", WE0, 17, {{13, 0xFF}}, {{0xF5, 0x03}}, 0x0003},
            {"off, wave 3", WE0, 5, {{13, 0x03}}, {{0xE5, 0x00}}, 0x0000},
            {"word 0100h counts as on", WE0, 12, {{13, 0x02}}, {{0xF0, 0x02}}, -1},
        },
        wave_word);
}

// A slot number past the tables is used as it comes: slot 18's row lies
// right behind the 18 rows and its offset byte is the first role byte;
// slot FFFFh (-1 in the signed product) reads the 14 bytes before the rows.
TEST(FmOperatorWriters, SlotsPastTheTablesReadWhatLiesThere) {
    // One fixed program, because the expected addresses depend on how its tables adjoin.
    const Figures &f = fig("st5");
    const struct {
        uint16_t slot;
        uint16_t row, offset_byte;
    } cases[] = {{18, (uint16_t)(f.slot_params + 252), f.slot_operator},
                 {0xFFFF, (uint16_t)(f.slot_params - 14), (uint16_t)(f.slot_offsets - 1)}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.slot);
        CpuContext c;
        start(&c, f);
        // 07h and 02h make the value 72h, and the offset byte 0Ch makes the register 60h + 0Ch =
        // 6Ch, so a read from any other place would show.
        ds_wr8((uint16_t)(k.row + 3), 0x07);
        ds_wr8((uint16_t)(k.row + 6), 0x02);
        ds_wr8(k.offset_byte, 0x0C);
        call(&c, f.seg, f.r60, {k.slot});
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0x6C, 0x72}}));
    }
}

// ---- the 40h level --------------------------------------------------------------------

struct LevelCase {
    const char *what;
    int slot;
    // The audible part, 63 less the low six bits of the total level, is scaled by volume / 127,
    // rounded to nearest and turned back into attenuation. Total 20 at volume 100: 43 * 100 / 127
    // is 33.9, so 34, and 63 - 34 = 1Dh. A modulator with a nonzero connection skips the scaling,
    // unless it is a lone rhythm operator.
    uint8_t rhythm, ksl, total, connection, volume;
    uint8_t want;
};

TEST(FmLevelWriter, VolumeFoldsIntoEverySlotThatIsHeard) {
    const LevelCase cases[] = {
        {"carrier, volume 127", 3, 0, 0, 0, 1, 127, 0x00},
        {"carrier, volume 64", 3, 0, 0, 0, 1, 64, 0x1F},
        {"carrier, volume 0", 3, 0, 0, 0, 1, 0, 0x3F},
        {"carrier, volume 1", 3, 0, 0, 0, 1, 1, 0x3F},
        {"total level 63", 10, 0, 0, 63, 1, 100, 0x3F},
        {"total level 20 at 100", 16, 0, 0, 20, 0, 100, 0x1D},
        {"key scale level 2", 4, 0, 2, 10, 0, 127, 0x8A},
        {"key scale level 5 sends its low bits", 5, 0, 5, 0, 0, 127, 0x40},
        {"total level above 3Fh", 9, 0, 0, 0x54, 0, 127, 0x14},
        {"modulator with connection", 0, 0, 0, 20, 1, 0, 0x14},
        {"modulator without connection", 1, 0, 0, 20, 0, 100, 0x1D},
        {"melodic voice 7 modulator", 13, 0, 0, 20, 1, 0, 0x14},
        {"rhythm voice 6 modulator", 12, 1, 0, 20, 1, 0, 0x14},
        {"rhythm voice 10 is a lone operator", 13, 1, 0, 20, 1, 0, 0x3F},
        {"rhythm voice 8 is a lone operator", 14, 0xFF, 0, 20, 1, 100, 0x1D},
        {"rhythm carrier of voice 7", 16, 1, 0, 20, 1, 64, 0x29},
        {"rhythm carrier of voice 9", 17, 1, 0, 20, 1, 1, 0x3F},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const LevelCase &k = cases[i];
        const Figures &f = program_of_case(i);
        SCOPED_TRACE(std::string(f.name) + ": " + k.what);
        CpuContext c;
        start(&c, f);
        ds_wr8(f.rhythm, k.rhythm);
        set_row(f, k.slot, {k.ksl});
        ds_wr8((uint16_t)(row_at(f, k.slot) + 8), k.total);
        ds_wr8((uint16_t)(row_at(f, k.slot) + 12), k.connection);
        // The rhythm flag changes which voice some slots belong to. Just that voice gets the
        // case's volume and the rest get 55h, so scaling by the wrong voice's volume gives a
        // different level.
        const int voice = k.rhythm ? kSlotVoiceRhythm[k.slot] : kSlotVoice[k.slot];
        for (int v = 0; v < 11; ++v) ds_wr8((uint16_t)(f.volumes + v), v == voice ? k.volume : 0x55);
        call(&c, f.seg, f.level, {(uint16_t)k.slot});
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{(uint16_t)(0x40 + kSlotOffset[k.slot]), k.want}}));
        EXPECT_EQ(mem_rd16(c.SS, c.SP), k.slot);
        // The registers left behind are pinned too: BX is the offset of the slot's row, and CX
        // equals the six places by which the key scale level is shifted, 2 becoming 80h.
        EXPECT_EQ(c.BX, 14 * k.slot);
        EXPECT_EQ(c.CX, 6);
        EXPECT_EQ(c.DX, kPort);
    }
}

}  // namespace
