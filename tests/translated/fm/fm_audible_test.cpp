// The FM driver judged by ear: the port writes of the driver's own routines
// drained into a fresh Nuked OPL3 chip and rendered at the chip's rate. The
// pitch is found from the zero crossings of a sine timbre (a carrier with
// its modulator fully attenuated).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "machine/opl_chip.h"
#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

const Figures &F = fig("st62");
const VoiceFigures &V = vfig("st62");

opl3_chip g_chip;
int16_t g_buf[49716];

// Drains the writes made so far into the chip and renders `n` samples.
void render(int n) {
    audio_opl_drain(&g_chip);
    for (int i = 0; i < n; ++i) {
        Bit16s s[2];
        OPL3_Generate(&g_chip, s);
        g_buf[i] = s[0];
    }
}

double rms(int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += (double)g_buf[i] * g_buf[i];
    return std::sqrt(sum / n);
}

int peak(int n) {
    int m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::abs((int)g_buf[i]));
    return m;
}

// Fundamental from the upward zero crossings of a second of output.
double pitch() {
    render(49716);
    int first = -1, last = -1, count = 0;
    for (int i = 1; i < 49716; ++i)
        if (g_buf[i - 1] < 0 && g_buf[i] >= 0) {
            if (first < 0) first = i;
            last = i;
            ++count;
        }
    if (count < 2) return 0;
    return (count - 1) * kChipRate / (last - first);
}

// A sine: the first operator fully attenuated in frequency modulation, the
// second at full level; both sustain, release rate 8.
void set_sine_timbre(CpuContext *c, uint16_t voice) {
    const uint16_t first[13] = {0, 1, 0, 15, 0, 1, 0, 8, 63, 0, 0, 0, 1};
    const uint16_t second[13] = {0, 1, 0, 15, 0, 1, 0, 8, 0, 0, 0, 0, 0};
    for (int i = 0; i < 13; ++i) {
        far_wr16((uint16_t)(0x600 + 2 * i), first[i]);
        far_wr16((uint16_t)(0x600 + 26 + 2 * i), second[i]);
    }
    far_wr16(0x600 + 52, 0);
    far_wr16(0x600 + 54, 0);
    call(c, F.seg, V.timbre, {voice, 0x600, rt_seg(GH_FAR_SEG)});
}

// A started driver and a fresh chip.
void start_chip(CpuContext *c) {
    start_driver(c, F);
    OPL3_Reset(&g_chip, 49716);
    call(c, F.seg, V.start, {kPort});
}

TEST(FmAudible, StartedDriverIsSilent) {
    CpuContext c;
    start_chip(&c);
    render(4972);
    EXPECT_LE(peak(4972), 2);
}

TEST(FmAudible, NoteSoundsAtTheFrequencyOfItsRegisters) {
    // MIDI notes: rows whose words are for one block lower (block 0 among
    // them) and rows that keep their block.
    const uint16_t notes[] = {14, 37, 69, 86, 90};
    for (uint16_t note : notes) {
        SCOPED_TRACE(note);
        CpuContext c;
        start_chip(&c);
        set_sine_timbre(&c, 0);
        call(&c, F.seg, V.note_on, {0, note});
        const int n = note - 12;
        const double want = semitone_hz(n);
        const double got = pitch();
        EXPECT_NEAR(got, want, want * 0.01);
        // The sound is the F-number and block that reached the chip.
        EXPECT_NEAR(chip_hz(g_chip.channel[0].f_num, g_chip.channel[0].block), got, got * 0.01);
    }
}

TEST(FmAudible, FullBendRaisesByTheRange) {
    for (uint16_t range : {1, 2, 7, 12}) {
        SCOPED_TRACE(range);
        CpuContext c;
        start_chip(&c);
        set_sine_timbre(&c, 2);
        call(&c, F.seg, V.range, {range});
        call(&c, F.seg, V.note_on, {2, 57});
        const double base = pitch();
        call(&c, F.seg, V.set_bend, {2, 0x3FFF});
        const double bent = pitch();
        // 3FFFh is 255/256 of the range, which the sixteenth steps round up
        // to the whole range below 12 and to 11 15/16 semitones at 12.
        const double semis = range == 12 ? 11.9375 : range;
        EXPECT_NEAR(bent / base, std::pow(2.0, semis / 12.0), 0.01 * std::pow(2.0, semis / 12.0));
    }
}

TEST(FmAudible, LoudnessFollowsTheVolume) {
    CpuContext c;
    start_chip(&c);
    set_sine_timbre(&c, 4);
    call(&c, F.seg, V.note_on, {4, 69});
    render(2000);  // past the attack
    double last = 1e9, loudest = 0;
    for (uint16_t volume : {127, 100, 64, 32, 8, 0}) {
        SCOPED_TRACE(volume);
        call(&c, F.seg, V.volume, {4, volume});
        render(4972);
        const double r = rms(4972);
        EXPECT_LT(r, last);
        last = r;
        if (volume == 127) loudest = r;
    }
    EXPECT_LT(last, loudest * 0.01);  // volume 0: near silence
}

TEST(FmAudible, NoteOffDecaysToSilence) {
    CpuContext c;
    start_chip(&c);
    set_sine_timbre(&c, 1);
    call(&c, F.seg, V.note_on, {1, 60});
    render(4972);
    const double held = rms(4972);
    ASSERT_GT(held, 100);
    call(&c, F.seg, V.note_off, {1});
    render(49716);  // release rate 8 ends well inside a second
    render(4972);
    EXPECT_LE(peak(4972), 2);
    // A bend after the note off retunes the voice without keying it again.
    call(&c, F.seg, V.set_bend, {1, 0x3000});
    render(4972);
    EXPECT_LE(peak(4972), 2);
}

TEST(FmAudible, DrumBitSoundsAndClearingItSilences) {
    CpuContext c;
    start_chip(&c);
    call(&c, F.seg, V.rhythm, {1});
    set_sine_timbre(&c, 6);  // the bass drum's two slots
    // The chip's rhythm section leaves a few units of output with every drum
    // off; silence is measured against the sounding drum.
    render(4972);
    const int before = peak(4972);
    call(&c, F.seg, V.note_on, {6, 48});
    render(4972);
    const int sounding = peak(4972);
    EXPECT_GT(rms(4972), 1000);
    EXPECT_LT(before, sounding / 100);
    call(&c, F.seg, V.note_off, {6});
    render(49716);
    render(4972);
    EXPECT_LT(peak(4972), sounding / 100);
}

}  // namespace
