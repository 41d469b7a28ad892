// The prologue programs' PC speaker device: the speaker voice (with the C
// library's real long arithmetic) on the prologue rows, and the speaker
// channel handler on those and the code-entry program's row, whose channel
// lives in its frame word.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/guest_harness.h"
#include "tests/support/speaker_divisions.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

// Checks two routines that work one above the other: the channel handler reads a message's data
// bytes and calls the voice, and the voice turns a note, its bend and the bend range into a
// frequency for the tone routine. voice() builds a fresh machine, runs one note and returns what
// the fakes logged, which the voice tests compare with worked figures. The channel test puts a
// fake in the voice's place, so it sees the arguments passed down and not the sound. Return
// offsets are taken relative to the entry, which lets the programs share one list of expected
// values.
struct VoiceFigures {
    const char *prog;
    // bend_word and range_word are DGROUP offsets of words that hold a paragraph; bend and range
    // are offsets inside that paragraph. freq is the DGROUP offset of the twelve-word octave
    // table. crt is the segment of lmul, lshl and lshr, and spk that of spk_off and tone.
    uint16_t seg, off, bend_word, bend, range_word, range, freq, crt, lmul, lshl, lshr, spk, spk_off, tone;
};

// As the voice's tables list them.
const VoiceFigures kVoice[] = {
    {"pro1", 0x02B5, 0x0851, 0x0FDC, 0x0296, 0x0FDE, 0x14BA, 0x0594, 0x08E2, 0x0CAC, 0x0D7E, 0x0D8A, 0x0294, 0x011A, 0x0076},
    {"pro2", 0x029B, 0x0857, 0x0CBA, 0x01FC, 0x0CBC, 0x117A, 0x02AA, 0x087B, 0x2D0E, 0x2DE0, 0x2DEC, 0x027B, 0x0110, 0x006C},
    {"pro3", 0x0180, 0x084B, 0x16DE, 0x013A, 0x16E0, 0x1D2A, 0x0746, 0x0765, 0x2DB0, 0x2E82, 0x2E8E, 0x05D7, 0x0116, 0x0072},
    {"pro4", 0x0390, 0x0857, 0x1714, 0x013A, 0x1716, 0x1D6A, 0x0746, 0x0981, 0x2DE0, 0x2EB2, 0x2EBE, 0x0808, 0x0116, 0x0072},
    {"pwd", 0x00FC, 0x089D, 0x0BF6, 0x105C, 0x0BF8, 0x1184, 0x0086, 0x0765, 0x3142, 0x3214, 0x3220, 0x0281, 0x0119, 0x0076},
};

// One octave of frequencies, C to B.
const uint16_t T[12] = {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494};
constexpr uint16_t BEND_PARA = 0x4000;  // the FM driver's far data (absolute)

struct VoiceResult {
    // Notes below 12 give the tone routine a frequency of 0, so 0 cannot stand for "not called".
    int tone = -1;  // the frequency given to the tone routine, or -1
    bool off = false;
    std::vector<uint16_t> rets;  // return offsets of every call, from the entry
    std::vector<uint32_t> divisions;  // the image address of every division
};

VoiceResult voice(const VoiceFigures &f, uint16_t channel, uint16_t note, uint16_t velocity, uint16_t bend,
                  uint16_t range) {
    CpuContext c;
    gh_reset(&c);
    const int tone = gh_fake(f.spk, f.tone, "tone", GH_RET_FAR);
    const int off = gh_fake(f.spk, f.spk_off, "off", GH_RET_FAR);
    for (auto [fn, name] : {std::pair{f.lmul, "_aFlmul"}, {f.lshl, "_aFlshl"}, {f.lshr, "_aFlshr"}})
        EXPECT_GE(gh_fake_shim(f.crt, fn, name), 0) << name;
    gh_register(f.prog);
    gh_expect_registered(f.prog, f.seg, f.off);
    for (int i = 0; i < 12; ++i) mem_wr16(c.DS, (uint16_t)(f.freq + 2 * i), T[i]);
    mem_wr16(c.DS, f.bend_word, BEND_PARA);
    mem_wr16(BEND_PARA, (uint16_t)(f.bend + 2 * channel), bend);
    mem_wr16(c.DS, f.range_word, c.DS);  // the word holds DGROUP's own paragraph
    mem_wr16(c.DS, f.range, range);
    gh_far_call_c(&c, f.seg, f.off, {channel, note, velocity});
    VoiceResult r;
    for (int i = 0; i < g_gh_call_count; ++i) {
        r.rets.push_back((uint16_t)(g_gh_calls[i].stack[0] - f.off));
        if (g_gh_calls[i].fake == tone) r.tone = gh_arg(g_gh_calls[i], 0);
        if (g_gh_calls[i].fake == off) r.off = true;
    }
    r.divisions.assign(g_gh_divisions, g_gh_divisions + std::min(g_gh_division_count, GH_LOG));
    return r;
}

// T holds notes 60 to 71, and other octaves are shifts of it: note 21 is four octaves below note
// 69, so 440 >> 4 = 27. A bend moves in proportion towards the note that lies range semitones
// away, with 0x2000 as the centre: note 70 at 0x3000 goes half of the way from 466 to 524, which
// is 495.
TEST(MusicProSpeakerVoice, NotesOctavesAndBends) {
    struct Case {
        const char *what;
        uint16_t channel, note, velocity, bend, range;
        int tone;
        // An unbent note makes the tone call alone (0x1C4). A bend adds long-arithmetic calls
        // before it, 0xD0 and 0xD8 going up or 0x16B and 0x173 going down, and crossing the octave
        // puts one more in front, 0xA1 or 0x144.
        std::vector<uint16_t> rets;
    } cases[] = {
        {"note 69", 0, 69, 0x40, 0x2000, 2, T[9], {0x1C4}},
        {"note 81", 1, 81, 0x40, 0x2000, 2, 2 * T[9], {0x1C4}},
        {"note 57", 2, 57, 0x40, 0x2000, 2, T[9] >> 1, {0x1C4}},
        {"note 21", 3, 21, 0x40, 0x2000, 2, T[9] >> 4, {0x1C4}},
        {"note 127", 4, 127, 0x40, 0x2000, 2, (uint16_t)(T[7] << 5), {0x1C4}},
        {"note 5 is silent", 5, 5, 0x40, 0x2000, 2, 0, {0x1C4}},
        {"full bend down to note 60", 6, 62, 0x40, 0x0000, 2, T[0], {0x16B, 0x173, 0x1C4}},
        {"full bend down across the octave", 7, 61, 0x40, 0x0000, 2, T[11] >> 1, {0x144, 0x16B, 0x173, 0x1C4}},
        {"full bend up across the octave", 8, 70, 0x40, 0x3FFF, 2,
         T[10] + (((2 * T[0] - T[10]) * 0x1FFF) >> 13), {0xA1, 0xD0, 0xD8, 0x1C4}},
        {"half bend up", 0, 70, 0x40, 0x3000, 2, T[10] + (((2 * T[0] - T[10]) * 0x1000) >> 13),
         {0xA1, 0xD0, 0xD8, 0x1C4}},
        {"range 12 leaves the note", 1, 64, 0x40, 0x0000, 12, T[4], {0x16B, 0x173, 0x1C4}},
        // A range above 12 from the image: the target index is taken into 0-11.
        {"range 14 on note 12", 2, 12, 0x40, 0x0000, 14, (T[10] >> 1) >> 4, {0x144, 0x16B, 0x173, 0x1C4}},
    };
    for (const VoiceFigures &f : kVoice)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << ": " << t.what);
            const VoiceResult r = voice(f, t.channel, t.note, t.velocity, t.bend, t.range);
            EXPECT_EQ(r.tone, t.tone);
            EXPECT_FALSE(r.off);
            EXPECT_EQ(r.rets, t.rets);
        }
}

// The code-entry program's voice on the worked figures of its notes, bends
// and ranges (the table's octave is T).
TEST(MusicProSpeakerVoice, CodeEntryCopyOnItsWorkedValues) {
    const VoiceFigures *pwd = nullptr;
    for (const VoiceFigures &f : kVoice)
        if (std::string(f.prog) == "pwd") pwd = &f;
    ASSERT_NE(pwd, nullptr);
    const struct {
        uint16_t note, bend, range;
        // The bend's share is cut to a whole number. Note 60 at 0x1000 lies half way down to note
        // 58 (466 >> 1 = 233): 29 * 0x1000 >> 13 = 14, so 262 - 14 = 248. At 0x3FFF the share
        // falls just short of full: 32 * 0x1FFF >> 13 = 31 gives 293, not 294.
        int tone;
    } cases[] = {
        {60, 0x2000, 2, 262}, {72, 0x2000, 2, 524}, {48, 0x2000, 2, 131}, {47, 0x2000, 2, 123},
        {12, 0x2000, 2, 16},  {11, 0x2000, 2, 0},   {60, 0x1000, 2, 248}, {60, 0x0000, 2, 233},
        {60, 0x3FFF, 2, 293}, {71, 0x3000, 2, 524}, {71, 0x3FFF, 2, 553}, {57, 0x1800, 2, 214},
        {69, 0x2800, 1, 446}, {60, 0x0000, 12, 262}, {60, 0x0000, 0, 262},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(testing::Message() << "note " << t.note << " bend " << std::hex << t.bend << " range " << t.range);
        const VoiceResult r = voice(*pwd, 3, t.note, 0x40, t.bend, t.range);
        EXPECT_EQ(r.tone, t.tone);
        EXPECT_FALSE(r.off);
    }
}

// The divisions by 12 cannot fail, so only their addresses show where they
// stand: the note's quotient and remainder, then the remainder of the note
// the bend reaches up or down, as the third and fourth programs' tables give
// them (image-linear).
TEST(MusicProSpeakerVoice, EachDivisionStandsAtItsOwnAddress) {
    // An address is segment * 16 + offset. pro3's entry is 0x1800 + 0x084B = 0x204B and pro4's is
    // 0x3900 + 0x0857 = 0x4157; in both, the divisions stand 0x21, 0x2F, 0x66 and 0x109 past the
    // entry.
    const SpeakerDivisions kDivisions[] = {
        {"pro3", 0x0206C, 0x0207A, 0x020B1, 0x02154},
        {"pro4", 0x04178, 0x04186, 0x041BD, 0x04260},
    };
    for (const auto &d : kDivisions) {
        const VoiceFigures *f = nullptr;
        for (const VoiceFigures &v : kVoice)
            if (std::string(v.prog) == d.prog) f = &v;
        ASSERT_NE(f, nullptr);
        for (const SpeakerDivisionBend &b : speaker_division_bends(d)) {
            SCOPED_TRACE(testing::Message() << d.prog << " " << b.what);
            EXPECT_EQ(voice(*f, 0, 70, 0x40, b.bend, 2).divisions, b.want);
        }
    }
}

TEST(MusicProSpeakerVoice, VelocityZeroSwitchesTheSpeakerOff) {
    for (const VoiceFigures &f : kVoice) {
        SCOPED_TRACE(f.prog);
        const VoiceResult r = voice(f, 0, 69, 0, 0x2000, 2);
        EXPECT_TRUE(r.off);
        EXPECT_EQ(r.tone, -1);
        // A single return offset means the off call is the whole path: no long arithmetic runs
        // before it.
        EXPECT_EQ(r.rets, std::vector<uint16_t>{0x1BB});
    }
}

struct ChannelFigures {
    const char *prog;
    // pos_word is the DGROUP word holding the paragraph of the track positions, and lengths is the
    // table of data-byte counts. voice needs no segment of its own because it lies in the
    // handler's segment, seg.
    uint16_t seg, off, pos_word, lengths, off_seg, off_off, bend_seg, bend_off, voice;
    bool channel_in_frame;
};

// As the handler's tables list them.
const ChannelFigures kChannel[] = {
    {"pro1", 0x02B5, 0x0BF5, 0x0FB6, 0x05BA, 0x0294, 0x011A, 0x07EB, 0x0395, 0x0851, false},
    {"pro2", 0x029B, 0x0BFB, 0x0C94, 0x02D0, 0x027B, 0x0110, 0x0794, 0x03A1, 0x0857, false},
    {"pro3", 0x0180, 0x0BEF, 0x16B8, 0x076C, 0x05D7, 0x0116, 0x067E, 0x03A1, 0x084B, false},
    {"pro4", 0x0390, 0x0BFB, 0x16EE, 0x076C, 0x0808, 0x0116, 0x089A, 0x039B, 0x0857, false},
    {"pwd", 0x00FC, 0x0C65, 0x0BD0, 0x00AC, 0x0281, 0x0119, 0x067E, 0x0395, 0x089D, true},
};

constexpr uint16_t SONG_SEG = 0x3000, AT = 0x0200;
// Indexed by bits 4 to 6 of the status byte: 0xC5 gives 4 and one data byte, 0xE3 gives 6 and two.
const uint16_t kLengths[8] = {2, 2, 2, 2, 1, 1, 2, 0};

TEST(MusicProSpeakerChannel, EachMessageOfChannelsZeroToTen) {
    struct Case {
        // The bend argument joins two seven-bit halves, the low one first: 0x01 and 0x02 give 1 +
        // 2 * 128 = 0x0101. Note-on for channel 11 (0x9B) makes no call, although channel 10
        // (0x9A) does.
        uint8_t status, d0, d1;
        char call;  // 'V'oice, 'O'ff, 'B'end, or 0
        std::vector<uint16_t> args;
        uint16_t ret;
    } cases[] = {
        {0x90, 0x3C, 0x40, 'V', {0, 0x3C, 0x40}, 0x65}, {0x9A, 0x3C, 0x40, 'V', {10, 0x3C, 0x40}, 0x65},
        {0x9B, 0x3C, 0x40, 0, {}, 0},                   {0x81, 0x40, 0x00, 'O', {}, 0x35},
        {0xE0, 0x00, 0x40, 'B', {0, 0x2000}, 0xA6},     {0xE3, 0x7F, 0x7F, 'B', {3, 0x3FFF}, 0xA6},
        {0xE2, 0x01, 0x02, 'B', {2, 0x0101}, 0xA6},     {0xB0, 0x07, 0x64, 0, {}, 0},
        {0xC5, 0x10, 0x00, 0, {}, 0},                   {0xD1, 0x10, 0x00, 0, {}, 0},
    };
    for (const ChannelFigures &f : kChannel)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << std::hex << " status " << (int)t.status);
            CpuContext c;
            gh_reset(&c);
            const int v = gh_fake(f.seg, f.voice, "voice", GH_RET_FAR);
            const int o = gh_fake(f.off_seg, f.off_off, "off", GH_RET_FAR);
            const int b = gh_fake(f.bend_seg, f.bend_off, "bend", GH_RET_FAR);
            gh_register(f.prog);
            gh_expect_registered(f.prog, f.seg, f.off);
            const MusicProState *ms = music_pro_state_find(f.prog);
            const uint16_t far = rt_seg(ms->far_seg);
            mem_wr16(c.DS, f.pos_word, far);
            const uint16_t entry = music_pro_track_pos(ms, 0);
            // The song is reached in two steps: cur_pos points to track 0's entry, and the entry
            // points to the next data byte. Both are far pointers with the segment in the high
            // word.
            mem_wr32(far, ms->cur_pos, (uint32_t)far << 16 | entry);
            mem_wr32(far, entry, (uint32_t)SONG_SEG << 16 | AT);
            mem_wr8(SONG_SEG, AT, t.d0);
            mem_wr8(SONG_SEG, AT + 1, t.d1);
            for (int i = 0; i < 8; ++i) mem_wr16(c.DS, (uint16_t)(f.lengths + 2 * i), kLengths[i]);
            gh_push_args(&c, {t.status});
            // Below the arguments come 4 bytes of far return address and 2 of saved BP, and the
            // word lies 4 below that, hence 10.
            const uint16_t channel_at = (uint16_t)(gh_sp_after_args() - 10);  // [BP-4]
            mem_wr16(c.SS, channel_at, 0xBEEF);
            far_call_keeping(&c, f.seg, f.off, gh_sp_after_args());
            // The data bytes are passed over even when the message makes no call, or the track
            // would read on from the middle of a message. For 0xC5 the entry ends at 0x0201.
            EXPECT_EQ(mem_rd16(far, entry), AT + kLengths[(t.status >> 4) & 7]);
            if (t.call) {
                ASSERT_EQ(g_gh_call_count, 1);
                const int fake = t.call == 'V' ? v : t.call == 'O' ? o : b;
                expect_calls(0, f.seg, f.off, {{fake, t.ret, t.args}});
            } else {
                EXPECT_EQ(g_gh_call_count, 0);
            }
            // The code-entry copy keeps the channel in its frame; the others in SI.
            EXPECT_EQ(mem_rd16(c.SS, channel_at), f.channel_in_frame ? (t.status & 0x0F) : 0xBEEF);
        }
}

}  // namespace
