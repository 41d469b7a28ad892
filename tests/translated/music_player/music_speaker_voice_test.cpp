// The player's PC speaker voice: note, the channel's bend word and the bend
// range to the frequency the tone routine gets, and the speaker traffic that
// the real tone routine and C library make of it.
#include "tests/translated/music_player/music_device_fixture.h"
#include "tests/support/speaker_divisions.h"

namespace {

using namespace dev;

// Semitones of the reference octave, notes 60-71.
const uint16_t kFreq[12] = {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494};
constexpr uint16_t OFF = 0;  // the speaker switched off, no tone

struct VoiceRun {
    int tones, offs;     // calls of the tone and speaker-off routines
    uint16_t freq;       // the last tone's frequency
};

// One note on through `prog`'s voice with the table planted, the channel's
// bend word and the range set; channels 9 and 10 find their words behind the
// nine of the table.
VoiceRun play(const char *prog, uint16_t ch, uint16_t note, uint16_t vel, uint16_t bend, uint16_t range) {
    const VoiceRow r = voice_at(prog);
    CpuContext c;
    start(&c, prog);
    for (int i = 0; i < 12; ++i) mem_wr16(ds(), (uint16_t)(row(kVoiceFigures, prog).note_freqs + 2 * i), kFreq[i]);
    mem_wr16(ds(), r.bend_word, far());
    for (int v = 0; v < 11; ++v) mem_wr16(far(), (uint16_t)(r.bend + 2 * v), 0x2000);
    mem_wr16(far(), (uint16_t)(r.bend + 2 * ch), bend);
    mem_wr16(ds(), r.range_word, ds());
    mem_wr16(ds(), r.range, range);
    call(&c, r.seg, r.off, {ch, note, vel});
    VoiceRun run{0, 0, 0};
    for (int i = 0; i < mus::g_call_count; ++i) {
        const mus::FarCall &k = mus::g_calls[i];
        if (k.seg == r.spk_seg && k.off == r.spk_tone && k.ret_seg == rt_seg(r.seg)) {
            ++run.tones;
            run.freq = k.args[0];
        }
        if (k.seg == r.spk_seg && k.off == r.spk_off && k.ret_seg == rt_seg(r.seg)) ++run.offs;
    }
    return run;
}

struct NoteCase {
    uint16_t ch, note, vel, bend, range;
    uint16_t freq;  // OFF: the speaker switched off by the voice itself
};

const NoteCase kNotes[] = {
    // Unbent: the octave shifts of the table entry.
    {0, 60, 100, 0x2000, 2, 262},  {0, 72, 100, 0x2000, 2, 524},  {0, 48, 100, 0x2000, 2, 131},
    {0, 47, 100, 0x2000, 2, 123},  {0, 12, 100, 0x2000, 2, 16},   {0, 127, 100, 0x2000, 2, 392 << 5},
    // Notes 0-11 give frequency 0 whatever the bend.
    {0, 11, 100, 0x2000, 2, 0},    {0, 5, 100, 0x0000, 2, 0},     {0, 0, 100, 0x3FFF, 12, 0},
    // Range 2, bent down (the target halved), up, and up across the octave.
    {0, 60, 100, 0x1000, 2, 248},  {0, 60, 100, 0x0000, 2, 233},  {0, 60, 100, 0x3FFF, 2, 293},
    {0, 71, 100, 0x3000, 2, 524},  {0, 71, 100, 0x3FFF, 2, 553},  {0, 57, 100, 0x1800, 2, 214},
    {0, 62, 100, 0x0000, 2, 262},
    // Bend words 8000h-A000h count as negative: bent down by an amount
    // 2000h - B of A000h-8000h, a negative word, sign-extended; the
    // difference 262 - 233 = 29 times it, shifted right by 13, moves the note
    // up (by 87, 102 and 116). A001h gives the positive amount 7FFFh: down
    // by 115. 7FFFh is the greatest upward bend: up by 32 x 5FFFh >> 13 = 95.
    {0, 60, 100, 0x8000, 2, 349},  {0, 60, 100, 0x9000, 2, 364},  {0, 60, 100, 0xA000, 2, 378},
    {0, 60, 100, 0xA001, 2, 147},  {0, 60, 100, 0xFFFF, 2, 233},  {0, 60, 100, 0x7FFF, 2, 357},
    // Range 12: the target is the note itself.
    {0, 60, 100, 0x0000, 12, 262}, {0, 66, 100, 0x3FFF, 12, 370},
    // A range word the song never set: 60 - FFF0h is 76, the E entry halved;
    // 60 + 8005h is negative, remainder -3, taken as 9 (A) inside the table.
    {0, 60, 100, 0x0000, 0xFFF0, 330 / 2}, {0, 60, 100, 0x3FFF, 0x8005, 262 + (440 - 262) * 0x1FFF / 0x2000},
    // Velocity 0: off, whatever the note.
    {0, 60, 0, 0x2000, 2, OFF},    {3, 5, 0, 0x1234, 2, OFF},
    // Channels 9 and 10 take the words behind the table.
    {9, 60, 100, 0x0000, 2, 233},  {10, 60, 100, 0x3FFF, 2, 293},
    // Above 127: only the low 16 bits; 8000h and more reach the tone as they are.
    {0, 132, 100, 0x2000, 2, 262 << 6}, {0, 144, 100, 0x2000, 2, (uint16_t)(262 << 7)},
    {0, 252, 100, 0x2000, 2, 0},
};

TEST(MusicSpeakerVoice, NoteBendAndRangeGiveTheFrequency) {
    for (const char *prog : {"st2", "st1", "tit", "st5"})
        for (const NoteCase &k : kNotes) {
            SCOPED_TRACE(testing::Message() << prog << " ch " << k.ch << " note " << k.note << " vel " << k.vel
                                            << " bend " << std::hex << k.bend << " range " << k.range);
            const VoiceRun run = play(prog, k.ch, k.note, k.vel, k.bend, k.range);
            if (k.vel == 0) {
                EXPECT_EQ(run.tones, 0);
                EXPECT_EQ(run.offs, 1);
            } else {
                EXPECT_EQ(run.tones, 1);
                EXPECT_EQ(run.offs, 0);
                EXPECT_EQ(run.freq, k.freq);
            }
        }
}

// The divisions by 12 cannot fail, so only their addresses show where they
// stand: the note's quotient and remainder, then the remainder of the note
// the bend reaches up or down, at 0733h, 073Fh, 0776h and 080Dh of the
// player segment (image-linear).
TEST(MusicSpeakerVoice, EachDivisionStandsAtItsOwnAddress) {
    const SpeakerDivisions kDivisions[] = {
        {"st42", 0x154F3, 0x154FF, 0x15536, 0x155CD},
        {"tit", 0x0D703, 0x0D70F, 0x0D746, 0x0D7DD},
    };
    for (const auto &d : kDivisions) {
        for (const SpeakerDivisionBend &b : speaker_division_bends(d)) {
            SCOPED_TRACE(testing::Message() << d.prog << " " << b.what);
            play(d.prog, 0, 70, 100, b.bend, 2);
            EXPECT_EQ(std::vector<uint32_t>(g_gh_divisions, g_gh_divisions + g_gh_division_count), b.want);
        }
    }
}

// The speaker sees the tone: PIT channel 2 in mode 3 with 1193180 / f, the
// gate open; frequency 0 and velocity 0 close the gate only.
TEST(MusicSpeakerVoice, SpeakerPortsCarryTheTone) {
    struct PortCase {
        uint16_t note, vel, bend;
        uint16_t freq;  // 0: gate closed only
    };
    const PortCase cases[] = {{60, 100, 0x2000, 262}, {72, 1, 0x2000, 524}, {48, 100, 0x2000, 131},
                              {47, 100, 0x2000, 123}, {12, 100, 0x2000, 16}, {11, 100, 0x2000, 0},
                              {60, 100, 0x1000, 248}, {60, 0, 0x2000, 0}};
    for (const PortCase &k : cases) {
        SCOPED_TRACE(testing::Message() << "note " << k.note << " vel " << k.vel);
        g_gh_port_count = 0;
        play("st2", 0, k.note, k.vel, k.bend, 2);
        if (k.freq == 0) {
            ASSERT_EQ(g_gh_port_count, 1);
            EXPECT_EQ(g_gh_ports[0].port, 0x61);
            EXPECT_EQ(g_gh_ports[0].value, 0x4C);
            continue;
        }
        const uint16_t divisor = (uint16_t)(1193180 / k.freq);
        ASSERT_EQ(g_gh_port_count, 4);
        const GhPortWrite want[] = {{0x43, 0xB6}, {0x42, (uint8_t)divisor}, {0x42, (uint8_t)(divisor >> 8)}, {0x61, 0x4F}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_gh_ports[i].port, want[i].port) << i;
            EXPECT_EQ(g_gh_ports[i].value, want[i].value) << i;
        }
    }
}

}  // namespace
