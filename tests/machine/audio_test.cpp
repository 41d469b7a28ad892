#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "machine/audio.h"
#include "machine/enhanced_music.h"
#include "tests/support/deadline.h"
#include "tests/support/host_files.h"
#include "tests/support/wav_builder.h"

namespace {

struct RegWrite {
    uint16_t reg;
    uint8_t value;
};

// Operator offsets of the first slot of channels 0-8; the second is +3.
const uint8_t kOp[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// All nine channels as two additive sine operators at full level, keyed on
// together at one pitch: their peaks overrun the chip's 16-bit range.
std::vector<RegWrite> loud_chord() {
    std::vector<RegWrite> w;
    for (int ch = 0; ch < 9; ++ch) {
        for (int s = 0; s < 2; ++s) {
            uint8_t op = (uint8_t)(kOp[ch] + 3 * s);
            w.push_back({(uint16_t)(0x20 + op), 0x21});
            w.push_back({(uint16_t)(0x40 + op), 0x00});
            w.push_back({(uint16_t)(0x60 + op), 0xF0});
            w.push_back({(uint16_t)(0x80 + op), 0x00});
        }
        w.push_back({(uint16_t)(0xC0 + ch), 0x01});
        w.push_back({(uint16_t)(0xA0 + ch), 0x44});
    }
    for (int ch = 0; ch < 9; ++ch) w.push_back({(uint16_t)(0xB0 + ch), 0x32});
    return w;
}

// A quieter tune: three channels with their own pitches.
std::vector<RegWrite> tune(int step) {
    std::vector<RegWrite> w;
    for (int ch = 0; ch < 3; ++ch) {
        for (int s = 0; s < 2; ++s) {
            uint8_t op = (uint8_t)(kOp[ch] + 3 * s);
            w.push_back({(uint16_t)(0x20 + op), (uint8_t)(0x01 + ch + step)});
            w.push_back({(uint16_t)(0x40 + op), (uint8_t)(s ? 0x08 : 0x18)});
            w.push_back({(uint16_t)(0x60 + op), 0xC4});
            w.push_back({(uint16_t)(0x80 + op), 0x25});
        }
        w.push_back({(uint16_t)(0xC0 + ch), (uint8_t)(0x06 + step)});
        w.push_back({(uint16_t)(0xA0 + ch), (uint8_t)(0x30 + 0x25 * ch + 7 * step)});
        w.push_back({(uint16_t)(0xB0 + ch), (uint8_t)(0x29 + 4 * (ch % 2))});
    }
    return w;
}

void queue(const std::vector<RegWrite> &w) {
    for (const RegWrite &r : w) audio_opl_write(r.reg, r.value);
}

struct RefChip {
    opl3_chip chip;
    explicit RefChip(int rate) { OPL3_Reset(&chip, (Bit32u)rate); }
    void write(const std::vector<RegWrite> &w) {
        for (const RegWrite &r : w) OPL3_WriteReg(&chip, r.reg, r.value);
    }
    std::vector<int16_t> frames(int n) {
        std::vector<int16_t> out((size_t)n * 2);
        for (int i = 0; i < n; ++i) OPL3_GenerateResampled(&chip, &out[(size_t)i * 2]);
        return out;
    }
};

std::vector<int16_t> render(int n) {
    std::vector<int16_t> out((size_t)n * 2);
    audio_render(out.data(), n);
    return out;
}

std::vector<int16_t> left_of(const std::vector<int16_t> &st) {
    std::vector<int16_t> l(st.size() / 2);
    for (size_t i = 0; i < l.size(); ++i) l[i] = st[i * 2];
    return l;
}

void set_volumes(int master, int music, int sfx, int voice) {
    audio_set_master_volume(master);
    audio_set_music_volume(music);
    audio_set_sfx_volume(sfx);
    audio_set_voice_volume(voice);
}

void speaker(uint8_t port61, uint16_t reload) {
    g_io.port61.store(port61);
    g_io.pit_reload[2].store(reload);
}

// The headless poll may mix before audio_init: silence at 44100 Hz.
TEST(AudioRender, BeforeInitMixesSilence) {
    EXPECT_EQ(audio_sample_rate(), 44100);
    std::vector<int16_t> out = render(1000);
    EXPECT_EQ(out, std::vector<int16_t>(2000, 0));
}

TEST(AudioRender, ZeroFramesStillDrainsStopsAndTakesOver) {
    ASSERT_EQ(audio_init(44100, 0), 0);
    audio_opl_write(0xA0, 0x44);
    audio_opl_write(0xB0, 0x32);
    uint8_t a[4] = {1, 2, 3, 4};
    audio_voice_play(a, 4, 11025);
    EXPECT_EQ(audio_stats().opl_writes, 2u);
    audio_render(nullptr, 0);
    EXPECT_EQ(g_ring.read_index.load(), 2);
    EXPECT_EQ(g_audio.chip.channel[0].f_num, 0x244);
    EXPECT_EQ(g_audio.chip.channel[0].block, 4);
    ASSERT_NE(g_audio.current_clip, nullptr);
    EXPECT_EQ(g_audio.current_clip->rate, 11025u);
    EXPECT_EQ(g_audio.pending_clip.load(), nullptr);

    audio_voice_stop();
    EXPECT_TRUE(audio_voice_busy());
    audio_render(nullptr, 0);
    EXPECT_EQ(g_audio.current_clip, nullptr);
    EXPECT_FALSE(audio_voice_busy());

    audio_voice_play(a, 4, 8000);
    render(3);  // into the clip
    uint8_t b[2] = {5, 6};
    audio_voice_play(b, 2, 8000);
    audio_render(nullptr, 0);
    ASSERT_NE(g_audio.current_clip, nullptr);
    EXPECT_EQ(g_audio.current_clip->length, 2u);
    EXPECT_EQ(g_audio.clip_position, 0u);
    EXPECT_TRUE(audio_voice_busy());
}

TEST(AudioRender, FullVolumeIsTheChipFrameForFrame) {
    struct Case {
        int rate;
        std::vector<int> pieces;
    } cases[] = {
        {44100, {1, 511, 512, 513, 1000, 7, 4096}},
        {22050, {2048, 3, 600}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(audio_init(c.rate, 0), 0);
        set_volumes(100, 100, 100, 100);
        speaker(0, 0);
        RefChip ref(c.rate);
        int step = 0;
        for (int n : c.pieces) {
            std::vector<RegWrite> w = tune(step++);
            queue(w);
            ref.write(w);
            std::vector<int16_t> expect = ref.frames(n);
            ASSERT_EQ(render(n), expect) << c.rate << " piece " << step;
        }
    }
}

TEST(AudioRender, VolumesScaleEachSourceAndMasterComesLast) {
    const int kFrames = 2048;
    // The speaker alone, at full volume.
    ASSERT_EQ(audio_init(44100, 0), 0);
    set_volumes(100, 0, 100, 100);
    speaker(3, 1193);
    std::vector<int16_t> spk = render(kFrames);
    for (int16_t s : spk) ASSERT_TRUE(s == 2000 || s == -2000);

    RefChip ref(44100);
    ref.write(loud_chord());
    std::vector<int16_t> fm = ref.frames(kFrames);
    int peaks = 0;
    for (int16_t s : fm) peaks += s == 32767;
    ASSERT_GT(peaks, 0) << "the chord must reach full scale";

    std::vector<uint8_t> clip(kFrames + 10, 255);  // +16256 each
    struct Case {
        int master, music, sfx, voice;
    } cases[] = {
        {100, 100, 100, 100}, {100, 0, 100, 100}, {0, 100, 100, 100}, {100, 100, 0, 100},
        {100, 100, 100, 0},   {63, 37, 50, 80},   {50, 100, 100, 100}, {1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(audio_init(44100, 0), 0);
        set_volumes(c.master, c.music, c.sfx, c.voice);
        speaker(3, 1193);
        queue(loud_chord());
        audio_voice_play(clip.data(), (uint32_t)clip.size(), 44100);
        std::vector<int16_t> out = render(kFrames);
        for (size_t i = 0; i < out.size(); ++i) {
            int32_t v = 16256 * c.voice / 100;
            int32_t m = fm[i] * c.music / 100;
            int32_t s = spk[i] * c.sfx / 100;
            int32_t sum = (v + m + s) * c.master / 100;
            int32_t expect = sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum;
            ASSERT_EQ(out[i], expect) << c.master << "/" << c.music << "/" << c.sfx << "/"
                                      << c.voice << " at " << i;
        }
    }
}

int transitions(const std::vector<int16_t> &v) {
    int n = 0;
    for (size_t i = 1; i < v.size(); ++i) n += v[i] != v[i - 1];
    return n;
}

TEST(AudioRender, SpeakerIsA1000HzSquareWaveAtEveryRate) {
    const int rates[] = {44100, 22050, 8000};
    for (int rate : rates) {
        ASSERT_EQ(audio_init(rate, 0), 0);
        set_volumes(100, 0, 100, 100);
        speaker(3, 1193);
        std::vector<int16_t> one_second = left_of(render(rate));
        EXPECT_EQ(one_second[0], -2000) << rate;
        int neg = 0;
        for (int16_t s : one_second) {
            ASSERT_TRUE(s == 2000 || s == -2000);
            neg += s < 0;
        }
        EXPECT_NEAR(transitions(one_second), 2000, 2) << rate;
        EXPECT_NEAR(neg, rate / 2, rate / 100) << rate;
    }
}

TEST(AudioRender, SpeakerSilenceAndItsPhase) {
    struct Case {
        uint8_t port61;
        uint16_t reload;
        bool resets_phase;
    } cases[] = {
        {3, 0, true},     {3, 1, true},      {1, 1193, true}, {2, 1193, true},
        {0, 1193, true},  {3, 59660, false}, {3, 59, false},  {0x13, 1, true},
    };
    ASSERT_EQ(audio_init(44100, 0), 0);
    set_volumes(100, 0, 100, 100);
    speaker(0, 0);
    render(1);
    speaker(3, 1193);
    std::vector<int16_t> straight = left_of(render(60));
    ASSERT_EQ(straight[0], -2000);
    ASSERT_EQ(straight[30], 2000);  // so a reset and a kept phase differ
    for (const Case &c : cases) {
        speaker(0, 0);
        render(1);
        speaker(3, 1193);
        render(30);
        speaker(c.port61, c.reload);
        for (int16_t s : render(5)) ASSERT_EQ(s, 0) << (int)c.port61 << "/" << c.reload;
        speaker(3, 1193);
        std::vector<int16_t> after = left_of(render(30));
        std::vector<int16_t> expect(straight.begin() + (c.resets_phase ? 0 : 30),
                                    straight.begin() + (c.resets_phase ? 30 : 60));
        EXPECT_EQ(after, expect) << (int)c.port61 << "/" << c.reload;
    }
}

TEST(AudioRender, ClipPlaysAtItsOwnRate) {
    struct Case {
        uint32_t clip_rate;
        int out_rate;
        int hold;  // frames per sample
    } cases[] = {
        {22050, 44100, 2}, {44100, 44100, 1}, {11025, 44100, 4}, {11025, 22050, 2}, {8000, 8000, 1},
    };
    const int kLen = 50;
    std::vector<uint8_t> clip(kLen);
    for (int i = 0; i < kLen; ++i) clip[i] = (uint8_t)(100 + i);
    for (const Case &c : cases) {
        ASSERT_EQ(audio_init(c.out_rate, 0), 0);
        set_volumes(100, 0, 100, 100);
        speaker(0, 0);
        audio_voice_play(clip.data(), kLen, c.clip_rate);
        std::vector<int16_t> out = left_of(render(kLen * c.hold));
        for (int i = 0; i < kLen * c.hold; ++i)
            ASSERT_EQ(out[i], (clip[i / c.hold] - 128) * 128) << c.clip_rate << " frame " << i;
        // The clip ends on the first frame whose index reaches its length.
        EXPECT_TRUE(audio_voice_busy()) << c.clip_rate;
        EXPECT_EQ(left_of(render(2)), (std::vector<int16_t>{0, 0}));
        EXPECT_FALSE(audio_voice_busy()) << c.clip_rate;
        EXPECT_EQ(audio_stats().voice_frames, (uint32_t)(kLen * c.hold));
    }
}

TEST(AudioRender, LoudVoiceOverFullScaleFmClipsInsteadOfWrapping) {
    ASSERT_EQ(audio_init(44100, 0), 0);
    set_volumes(100, 100, 100, 100);
    speaker(0, 0);
    queue(loud_chord());
    std::vector<uint8_t> clip(4096, 255);
    audio_voice_play(clip.data(), 4096, 44100);
    RefChip ref(44100);
    ref.write(loud_chord());
    std::vector<int16_t> fm = ref.frames(4096);
    std::vector<int16_t> out = render(4096);
    int clipped = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (fm[i] == 32767) {
            ASSERT_EQ(out[i], 32767);
            ++clipped;
        }
        ASSERT_GE(out[i], fm[i]) << i;  // adding a positive voice never wraps
    }
    EXPECT_GT(clipped, 0);
}

// While a replacement track plays, its frames take the place of the chip's,
// chunk after chunk, scaled by the music volume; the chip still makes every
// frame, so when the track stops the FM is where it would have been.
TEST(AudioRender, ReplacementMusicTakesTheChipsPlaceWhileTheChipRunsOn) {
    TestPlace place;
    const int kTrack = 1000;  // frame i: (i + 1, -(i + 1)) * 8
    std::vector<int16_t> samples;
    for (int i = 0; i < kTrack; ++i) {
        samples.push_back((int16_t)((i + 1) * 8));
        samples.push_back((int16_t)(-(i + 1) * 8));
    }
    const Bytes wav = wav_pcm16(44100, 2, samples);
    ASSERT_TRUE(write_file("music/ramp.wav", std::string(wav.begin(), wav.end())));
    enhanced_music_shutdown();
    ASSERT_EQ(audio_init(44100, 0), 0);
    set_volumes(100, 50, 100, 100);
    speaker(0, 0);
    enhanced_music_init("music");
    enhanced_music_set_enabled(1);
    ASSERT_EQ(enhanced_music_play_name("ramp"), 1);
    queue(tune(0));
    RefChip ref(44100);
    ref.write(tune(0));
    std::vector<int16_t> fm = ref.frames(1400);

    // Three chunks (512, 512, 176); the track loops after 1000 frames.
    std::vector<int16_t> out = render(1200);
    for (int i = 0; i < 1200; ++i) {
        const int v = (i % kTrack + 1) * 8 * 50 / 100;
        ASSERT_EQ(out[(size_t)i * 2], v) << i;
        ASSERT_EQ(out[(size_t)i * 2 + 1], -v) << i;
    }

    // Music volume 0 silences the track, not a voice clip.
    audio_set_music_volume(0);
    const uint8_t clip[4] = {200, 200, 200, 200};
    audio_voice_play(clip, 4, 44100);
    out = render(100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[(size_t)i * 2], i < 4 ? (200 - 128) * 128 : 0) << i;

    enhanced_music_stop();
    audio_set_music_volume(100);
    out = render(100);
    EXPECT_EQ(out, std::vector<int16_t>(fm.begin() + 1300 * 2, fm.end()));
    enhanced_music_shutdown();
}

TEST(AudioVolume, SettersClampAndGettersRead) {
    struct Case {
        int in, out;
    } cases[] = {{-5, 0}, {0, 0}, {37, 37}, {100, 100}, {101, 100}, {2147483647, 100}};
    void (*setters[4])(int) = {audio_set_master_volume, audio_set_music_volume,
                               audio_set_sfx_volume, audio_set_voice_volume};
    int (*getters[4])() = {audio_get_master_volume, audio_get_music_volume,
                           audio_get_sfx_volume, audio_get_voice_volume};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(getters[k](), 100) << "full at start";
    for (const Case &c : cases) {
        for (int k = 0; k < 4; ++k) {
            setters[k](c.in);
            EXPECT_EQ(getters[k](), c.out) << k << " " << c.in;
        }
    }
}

TEST(AudioInit, ResetsChipRingAndCountersButKeepsVolumes) {
    audio_set_voice_volume(40);
    ASSERT_EQ(audio_init(44100, 0), 0);
    queue(tune(0));
    uint8_t s[1] = {1};
    audio_voice_play(s, 1, 8000);
    render(100);
    EXPECT_EQ(audio_init(0, 0), 0);
    EXPECT_EQ(audio_sample_rate(), 44100);
    EXPECT_EQ(audio_init(-3, 0), 0);
    EXPECT_EQ(audio_sample_rate(), 44100);
    AudioStats st = audio_stats();
    EXPECT_EQ(st.opl_writes, 0u);
    EXPECT_EQ(st.voice_clips, 0u);
    EXPECT_EQ(st.voice_frames, 0u);
    EXPECT_EQ(g_ring.write_index.load(), 0);
    EXPECT_EQ(audio_get_voice_volume(), 40);
    RefChip ref(44100);
    set_volumes(100, 100, 100, 100);
    speaker(0, 0);
    EXPECT_EQ(render(300), ref.frames(300)) << "the chip starts from reset";
}

// ---- The host device (SDL's dummy driver: it runs the callback thread at the
// real-time pace without any sound hardware) -------------------------------------

// Waits until the device's thread (or the main thread's pacing) has brought
// the condition about, up to the suite's deadline.
bool wait_for(bool (*cond)()) { return wait_until(cond, 5); }

TEST(AudioDevice, DummyDeviceRunsTheMixingStep) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(audio_init(44100, 1), 0);
    EXPECT_NE(g_audio.device, 0u);
    EXPECT_EQ(audio_sample_rate(), 44100);
    std::vector<uint8_t> clip(2205, 200);  // 0.1 s at 22050 Hz
    audio_voice_play(clip.data(), (uint32_t)clip.size(), 22050);
    EXPECT_TRUE(audio_voice_busy());
    ASSERT_TRUE(wait_for([] { return !audio_voice_busy(); }));
    // The callback adds the step's voice frames after the clip has ended
    // inside it, so the count may trail the busy flag by one step.
    EXPECT_TRUE(wait_for([] { return audio_stats().voice_frames >= 4410u; }));
    EXPECT_EQ(audio_stats().voice_frames, 4410u);
    audio_opl_write(0xA0, 0x77);
    ASSERT_TRUE(wait_for([] { return g_ring.read_index.load() == g_ring.write_index.load(); }));

    audio_pause(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    audio_voice_play(clip.data(), (uint32_t)clip.size(), 22050);
    // No wait for a condition: three times the clip's length in which
    // nothing may be mixed. A busy machine can only make the window shorter
    // in effect, never fail the case.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(audio_voice_busy()) << "a paused device mixes nothing";
    audio_pause(0);
    EXPECT_TRUE(wait_for([] { return !audio_voice_busy(); }));

    audio_shutdown();
    EXPECT_EQ(g_audio.device, 0u);
    audio_pause(1);  // no device: nothing happens
    audio_shutdown();
}

TEST(AudioDevice, NoDeviceReturnsFailureWithTheMixerReset) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    audio_opl_write(0x04, 0x21);
    EXPECT_EQ(audio_init(44100, 1), -1);
    EXPECT_EQ(g_audio.device, 0u);
    EXPECT_EQ(audio_opl_status(), 0);
    EXPECT_EQ(g_ring.write_index.load(), 0);
    EXPECT_EQ(audio_sample_rate(), 44100);
}

// The clock of the main thread's pace, driven by the test.
uint64_t g_pace_now_us;
uint64_t pace_now_us() { return g_pace_now_us; }
struct PaceClock {
    PaceClock() {
        g_pace_now_us = 5000000;
        audio_test_set_clock(pace_now_us);
    }
    ~PaceClock() { audio_test_set_clock(nullptr); }
};

// A windowed run whose device failed: the main thread mixes at the real-time
// pace whenever the voice driver asks for busy, so clips still end, never
// sooner than their length, and the time before a clip passes without it.
// A headless run leaves mixing to the poll.
TEST(AudioDevice, WithoutADeviceClipsEndAtTheRealTimePace) {
    PaceClock clock;
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    ASSERT_EQ(audio_init(44100, 1), -1);
    std::vector<uint8_t> clip(4410, 200);  // 0.1 s
    g_pace_now_us += 70000;
    audio_voice_play(clip.data(), (uint32_t)clip.size(), 44100);
    EXPECT_TRUE(audio_voice_busy());
    g_pace_now_us += 100000;  // the clip's 4410 frames
    EXPECT_TRUE(audio_voice_busy()) << "never faster than the clip";
    EXPECT_EQ(audio_stats().voice_frames, 4410u);
    g_pace_now_us += 23;  // one frame more, in which the mixer finds the clip's end
    EXPECT_FALSE(audio_voice_busy());
    EXPECT_EQ(audio_stats().voice_frames, 4410u);
    audio_opl_write(0xA0, 0x12);
    EXPECT_NE(g_ring.read_index.load(), g_ring.write_index.load());
    g_pace_now_us += 1000;
    audio_voice_busy();
    EXPECT_EQ(g_ring.read_index.load(), g_ring.write_index.load()) << "the pace mixes the chip's writes";

    ASSERT_EQ(audio_init(44100, 0), 0);
    audio_voice_play(clip.data(), (uint32_t)clip.size(), 44100);
    // Ten times the clip's length in which nothing may be mixed.
    g_pace_now_us += 1000000;
    EXPECT_TRUE(audio_voice_busy()) << "headless: only the poll mixes";
    EXPECT_EQ(audio_stats().voice_frames, 0u);
}

// The main thread does everything the game does to the audio side while the
// device's thread mixes; ThreadSanitizer runs this case (tools/test.sh).
TEST(AudioThreads, MainThreadAndCallbackShareOnlyAtomics) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(audio_init(44100, 1), 0);
    std::vector<uint8_t> clip(300);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = (uint8_t)(i * 7);
    // A fixed count of rounds, paced so that the callback runs between them:
    // what the rounds do never depends on how fast the machine is.
    for (int round = 0; round < 800; ++round) {
        for (int i = 0; i < 32; ++i) audio_opl_write((uint16_t)(0xA0 + i % 9), (uint8_t)(round + i));
        audio_opl_write((uint16_t)(0xB0 + round % 9), (uint8_t)((round & 1) ? 0x31 : 0x11));
        speaker((uint8_t)(round & 3), (uint16_t)(600 + round));
        audio_set_music_volume(round % 101);
        audio_set_master_volume(100 - round % 50);
        if (round % 3 == 0) {
            audio_voice_play(clip.data(), (uint32_t)(1 + round % 300), 8000 + 1000 * (round % 20));
            // The callback may take a clip and play it to its end before
            // busy is read (a short one, on a busy machine); one still in
            // the hand-over slot after the read was waiting at the read,
            // since only the main thread puts clips there, and is busy.
            const bool busy = audio_voice_busy();
            const bool waiting = g_audio.pending_clip.load() != nullptr;
            ASSERT_TRUE(busy || !waiting) << "a clip handed over and not yet taken is busy";
        }
        if (round % 17 == 0) audio_voice_stop();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    audio_voice_stop();
    EXPECT_TRUE(wait_for([] { return !audio_voice_busy(); }));
    EXPECT_GT(audio_stats().opl_writes, 1000u);
    audio_shutdown();
}

}  // namespace
