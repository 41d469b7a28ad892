// The FM driver's pitch routines: the set-frequency routine against the
// test's own frequency tables, the voice refresh, the pitch bend and the
// note start.
#include <gtest/gtest.h>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

// Four routines that build on each other are tested from the bottom up. Set-frequency turns note,
// bend and range into an A0h and a B0h write; the refresh feeds it a voice's stored state and
// keeps the B0h byte; set-bend and note-on change that state and retune. Expected writes mostly
// come from freq_writes, which works them out from the test's own tables. Recording fakes replace
// the refresh in the bend tests and the BDh write in the note tests.
const Figures &F = fig("st1");  // its set-frequency routine and image lie far apart
const VoiceFigures &V = vfig("st1");

// The A0h and B0h writes the tables give for sixteenth k above semitone n:
// a row with bit 15 clear holds the word for one block lower, and in block 0
// the word is halved instead.
std::vector<Write> freq_writes(int voice, int n, int k, uint8_t keyon) {
    // Semitone 40 is entry 4 of block 3. Semitone 13 is entry 1 of block 1, and with bit 15 clear
    // it is sent in block 0. Semitone 2 is in block 0 already, so it cannot go lower and its word
    // is halved. The block is only decremented when bit 15 is clear, because the second test is
    // skipped otherwise.
    uint16_t word = fnum_word(n % 12, k);
    int block = n / 12;
    if (!(word & 0x8000) && --block < 0) {
        block = 0;
        word = (uint16_t)(word >> 1);
    }
    // The low eight F-number bits go out first; the B0h byte then joins the key bit, the block in
    // bits 2 to 4 and the F-number's top two bits. Block 3 with the key on gives 2Ch before those
    // two bits are added.
    return {{(uint16_t)(0xA0 + voice), (uint8_t)word},
            {(uint16_t)(0xB0 + voice), (uint8_t)(block << 2 | (word >> 8 & 3) | keyon)}};
}

// The set-frequency routine keeps SI, BP, DS and ES, not DI.
void call_freq(CpuContext *c, std::initializer_list<uint16_t> args) {
    gh_push_args(c, args);
    // The snapshot is taken after the arguments are pushed, so it holds the registers as the
    // routine receives them. SP is therefore checked against the helper's value and not against
    // this copy.
    const CpuContext before = *c;
    gh_far_call(c, F.freq.seg, F.freq.off);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->BP, before.BP);
    EXPECT_EQ(c->SI, before.SI);
    EXPECT_EQ(c->DS, before.DS);
    EXPECT_EQ(c->ES, before.ES);
}

TEST(FmSetFrequency, BendRangeAndNoteGiveTheTableEntry) {
    const struct {
        // n and k are the expected semitone and sixteenth. The rows fit P = ((bend - 2000h) >> 5)
        // * range in 1/256 semitones, then (P + 8) >> 4 sixteenths. Bend 3FFFh at range 12 gives
        // 255 * 12 = 3060, then 191 sixteenths: 11 semitones and 15, so note 40 becomes 51 and 15.
        // Bend 1FFFh gives P = -12 and rounds down to one sixteenth below, 39 and 15. Results are
        // held between 0 and semitone 95, sixteenth 15.
        uint16_t bend, range, note;
        int n, k;
    } cases[] = {
        {0x2000, 0, 40, 40, 0},  {0x2000, 7, 40, 40, 0},    {0x2001, 12, 40, 40, 0}, {0x1FFF, 1, 40, 40, 0},
        {0x1FFF, 12, 40, 39, 15}, {0x0000, 2, 40, 38, 0},   {0x0000, 12, 40, 28, 0}, {0x3FFF, 1, 40, 41, 0},
        {0x3FFF, 12, 40, 51, 15}, {0x0000, 12, 0, 0, 0},    {0x3FFF, 1, 95, 95, 15}, {0x2000, 3, 96, 95, 15},
        {0x2000, 3, 127, 95, 15}, {0x1000, 4, 40, 38, 0},   {0x2800, 6, 13, 14, 8},
        // P = 8, half a sixteenth: the rounding carries it to the next sixteenth.
        {0x2100, 1, 40, 40, 1},
        // The range word outside 1-12: 8001h-800Ch are 1-12, 0 counts as 1, the rest as 12.
        {0x0000, 0x8001, 40, 39, 0}, {0x0000, 0x800C, 40, 28, 0}, {0x0000, 0, 40, 39, 0},
        {0x0000, 13, 40, 28, 0},     {0x0000, 0x8000, 40, 28, 0}, {0x0000, 0xFFFF, 40, 28, 0},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << t.bend << " " << t.range << " " << t.note);
        CpuContext c;
        start_driver(&c, F);
        // The word is planted directly because the range setter would hold it to 1 to 12, and the
        // last rows need values outside that.
        mem_wr16(ds(), F.bend_range, t.range);
        call_freq(&c, {3, t.note, t.bend, 0x20});
        const std::vector<Write> want = freq_writes(3, t.n, t.k, 0x20);
        EXPECT_EQ(chip_writes(), want);
        // AX returns the B0h byte just sent, the same value the refresh test finds in the voice's
        // B0h image.
        EXPECT_EQ(c.AX, want[1].value);
    }
}

TEST(FmSetFrequency, BlockFlagAndKeyOn) {
    // Here the block and word are written out by hand, one case for each way of handling bit 15,
    // so the rule in freq_writes is checked on its own. Bend 2000h is the centre and adds nothing.
    const struct {
        uint16_t note;
        uint8_t keyon;
        uint16_t a0_word;  // the F-number as sent
        int block;
    } cases[] = {
        {40, 0x00, fnum_of(4, 0), 3},       // bit 15 set: the table's block, the word's low ten bits
        {13, 0x20, fnum_word(1, 0), 0},     // bit 15 clear: one block lower
        {2, 0x20, fnum_of(2, 0), 0},        // bit 15 clear in block 0: block 0, the word halved
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.note);
        CpuContext c;
        start_driver(&c, F);
        mem_wr16(ds(), F.bend_range, 1);
        call_freq(&c, {8, t.note, 0x2000, t.keyon});
        const uint8_t b0 = (uint8_t)(t.keyon | t.block << 2 | (t.a0_word >> 8 & 3));
        EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xA8, (uint8_t)t.a0_word}, {0xB8, b0}}));
        EXPECT_EQ(c.AX, b0);
    }
}

TEST(FmRefreshVoice, UsesTheStoredStateAndKeepsTheB0Image) {
    CpuContext c;
    start_driver(&c, F);
    mem_wr16(ds(), F.bend_range, 2);
    // EEh marks all nine image bytes, so a store to the wrong voice would show.
    for (int v = 0; v < 9; ++v) ds_wr8((uint16_t)(V.b0 + v), 0xEE);
    ds_wr8((uint16_t)(F.voice_note + 5), 50);
    ds_wr8((uint16_t)(V.keyon + 5), 0x20);
    // Bends are words, so voice 5 is at +10. 1000h above centre is 128 steps of 32, times range 2
    // is 256, a full semitone: note 50 sounds as 51.
    far_wr16((uint16_t)(F.bend + 10), 0x3000);  // one semitone up at range 2
    call(&c, F.seg, V.pitch, {5});
    const std::vector<Write> want = freq_writes(5, 51, 0, 0x20);
    EXPECT_EQ(chip_writes(), want);
    for (int v = 0; v < 9; ++v) EXPECT_EQ(ds_rd8((uint16_t)(V.b0 + v)), v == 5 ? want[1].value : 0xEE) << v;
    EXPECT_EQ(ds_rd8((uint16_t)(V.keyon + 5)), 0x20);
}

// ---- pitch bend ---------------------------------------------------------------------

int g_refresh;
// With the refresh faked, the bend tests see only the stored word and the voice passed on, with no
// retuning.
void fake_refresh() { g_refresh = gh_fake(F.seg, V.pitch, "refresh", GH_RET_FAR); }

// Melodic mode accepts voices 0 to 8, rhythm mode only 0 to 6, so the bass drum can still be bent
// but channels 7 and 8 cannot. Any nonzero flag counts as rhythm mode, as the 80h rows show, and
// FFFFh is refused as a large unsigned number.
TEST(FmSetBend, AcceptedVoicesPerMode) {
    const struct {
        uint8_t rhythm;
        uint16_t voice;
        bool accepted;
    } cases[] = {{0, 0, true},  {0, 8, true},  {0, 9, false}, {0, 10, false}, {0, 0xFFFF, false},
                 {1, 6, true},  {1, 7, false}, {1, 8, false}, {1, 10, false}, {0x80, 0, true},
                 {0x80, 0xFFFF, false}};
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << (int)t.rhythm << " voice " << t.voice);
        CpuContext c;
        start_driver(&c, F, fake_refresh);
        ds_wr8(F.rhythm, t.rhythm);
        for (int v = 0; v < 9; ++v) far_wr16((uint16_t)(F.bend + 2 * v), 0x2000);
        call(&c, F.seg, V.set_bend, {t.voice, 0x2345});
        for (int v = 0; v < 9; ++v)
            EXPECT_EQ(far_rd16((uint16_t)(F.bend + 2 * v)), t.accepted && v == t.voice ? 0x2345 : 0x2000) << v;
        ASSERT_EQ(g_gh_call_count, t.accepted ? 1 : 0);
        if (t.accepted) {
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), t.voice);
        } else {
            // A refused call leaves the rhythm flag in AX.
            EXPECT_EQ(c.AX, t.rhythm);
        }
    }
}

TEST(FmSetBend, BendHeldTo3FFFhAndWrittenBack) {
    const struct {
        // The limit is unsigned, so 8000h and FFFFh are held to 3FFFh and not treated as negative.
        uint16_t bend, held;
    } cases[] = {{0, 0}, {0x3FFF, 0x3FFF}, {0x4000, 0x3FFF}, {0x7FFF, 0x3FFF}, {0x8000, 0x3FFF}, {0xFFFF, 0x3FFF}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.bend);
        CpuContext c;
        start_driver(&c, F, fake_refresh);
        call(&c, F.seg, V.set_bend, {2, t.bend});
        EXPECT_EQ(far_rd16((uint16_t)(F.bend + 4)), t.held);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), t.held);
    }
}

// ---- note start ------------------------------------------------------------------------

int g_bd;
// Turns the BDh write into a counted call, which leaves only the pitch writes in chip_writes.
void fake_bd() { g_bd = gh_fake(F.seg, F.bd, "bd", GH_RET_FAR); }

TEST(FmNoteOn, MelodicVoicesStoreTheNoteKeyAndRetune) {
    // The note is lowered by 12 and held at 0 by a signed test: 72 gives 60, 5 would give -7 and
    // becomes 0, and FFF0h counts as negative. 0120h gives 0114h, of which the note table keeps
    // only 14h.
    const struct {
        uint8_t rhythm;
        uint16_t voice, note;
        uint8_t stored;
    } cases[] = {{0, 3, 72, 60}, {0, 8, 12, 0}, {0, 0, 5, 0}, {0, 1, 0xFFF0, 0}, {1, 5, 60, 48}, {0, 2, 0x0120, 0x14}};
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << t.voice << " note " << t.note);
        CpuContext c;
        start_driver(&c, F, fake_bd);
        mem_wr16(ds(), F.bend_range, 1);
        ds_wr8(F.rhythm, t.rhythm);
        for (int v = 0; v < 9; ++v) far_wr16((uint16_t)(F.bend + 2 * v), 0x2000);
        call(&c, F.seg, V.note_on, {t.voice, t.note});
        EXPECT_EQ(ds_rd8((uint16_t)(F.voice_note + t.voice)), t.stored);
        EXPECT_EQ(ds_rd8((uint16_t)(V.keyon + t.voice)), 0x20);
        EXPECT_EQ(chip_writes(), freq_writes(t.voice, t.stored, 0, 0x20));
        EXPECT_EQ(g_gh_call_count, 0);  // no BDh write
        // The stack slot keeps the whole lowered word, so 0120h leaves 0114h here although the
        // table byte is 14h.
        const uint16_t lowered = (int16_t)(t.note - 12) < 0 ? 0 : (uint16_t)(t.note - 12);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(c.SP + 2)), lowered);
    }
}

TEST(FmNoteOn, DrumsSetTheirBitAndTuneTheirChannel) {
    const struct {
        // Note 48 is lowered to 36 for each case. The bass drum tunes its own channel 6. The tom
        // tunes channel 8, then the snare's channel 7 seven semitones higher at 43, but only if 36
        // is not already voice 8's note. Voices 7, 9 and 10 set their bit and tune nothing.
        uint16_t voice;
        uint8_t tom_note;  // voice 8's stored note before the call
        std::vector<int> retuned;
        uint8_t drum_bit;
    } cases[] = {
        {6, 0, {6}, 0x10},    {7, 0, {}, 0x08},        {8, 0, {8, 7}, 0x04},
        {8, 36, {}, 0x04},    {9, 0, {}, 0x02},        {10, 0, {}, 0x01},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << t.voice << " tom " << (int)t.tom_note);
        CpuContext c;
        start_driver(&c, F, fake_bd);
        mem_wr16(ds(), F.bend_range, 1);
        ds_wr8(F.rhythm, 1);
        // One drum is already on, so the result must be an OR: voice 6 gives 11h, not 10h.
        ds_wr8(V.drum_bits, 0x01);
        for (int v = 0; v < 9; ++v) far_wr16((uint16_t)(F.bend + 2 * v), 0x2000);
        ds_wr8((uint16_t)(F.voice_note + 7), 0x44);
        ds_wr8((uint16_t)(F.voice_note + 8), t.tom_note);
        call(&c, F.seg, V.note_on, {t.voice, 48});
        std::vector<Write> want;
        for (int v : t.retuned) {
            // The key bit is 0 because drums are started by their BDh bit, not by the channel's
            // B0h byte.
            const std::vector<Write> w = freq_writes(v, v == 7 ? 36 + 7 : 36, 0, 0);
            want.insert(want.end(), w.begin(), w.end());
        }
        EXPECT_EQ(chip_writes(), want);
        EXPECT_EQ(ds_rd8(V.drum_bits), 0x01 | t.drum_bit);
        ASSERT_EQ(g_gh_call_count, 1);  // BDh after the pitch
        EXPECT_EQ(ds_rd8((uint16_t)(F.voice_note + 7)), t.voice == 8 && t.tom_note != 36 ? 43 : 0x44);
        for (int v = 6; v < 9; ++v) EXPECT_EQ(ds_rd8((uint16_t)(V.keyon + v)), 0) << v;
    }
}

TEST(FmNoteOn, VoicesOutsideTheModeChangeNothing) {
    const struct {
        uint8_t rhythm;
        uint16_t voice;
    } cases[] = {{0, 9}, {0, 10}, {1, 11}, {1, 0xFFFF}, {0, 0xFFFF}};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.voice);
        CpuContext c;
        start_driver(&c, F, fake_bd);
        ds_wr8(F.rhythm, t.rhythm);
        // The count starts before the arguments are pushed, so they are the first 4 bytes of the
        // 18 expected. The sum leaves no room for a store to driver data; the last 4 bytes are the
        // two argument slots, rewritten even for a refused voice.
        const uint32_t writes = g_mem_writes;
        call(&c, F.seg, V.note_on, {t.voice, 60});
        EXPECT_TRUE(chip_writes().empty());
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(ds_rd8(V.drum_bits), 0);
        EXPECT_EQ(g_mem_writes - writes, 4u + 4 + 6 + 4);  // arguments, return address, saves, both slots
    }
}

}  // namespace
