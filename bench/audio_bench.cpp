// The mixing step under a busy load: nine FM channels changing notes at the
// rate of a fast song, the PC speaker sounding and a speech clip playing.
// "x_realtime" is seconds of output mixed per second of one core: above 1
// the mixer keeps up with the device. The mixer with the song alone is
// measured against the chip alone fed the same register writes for the same
// frames: their ratio is what the mixer adds to the chip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "machine/audio.h"

namespace {

const uint8_t kOp[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

typedef void (*OplWrite)(uint16_t reg, uint8_t value);

void set_up_song(OplWrite write = audio_opl_write) {
    for (int ch = 0; ch < 9; ++ch) {
        for (int s = 0; s < 2; ++s) {
            uint8_t op = (uint8_t)(kOp[ch] + 3 * s);
            write((uint16_t)(0x20 + op), (uint8_t)(0x21 + ch % 4));
            write((uint16_t)(0x40 + op), (uint8_t)(s ? 0x04 : 0x1A));
            write((uint16_t)(0x60 + op), 0xF3);
            write((uint16_t)(0x80 + op), 0x46);
            write((uint16_t)(0xE0 + op), (uint8_t)(ch % 3));
        }
        write((uint16_t)(0xC0 + ch), (uint8_t)(0x08 | ch % 2));
    }
    write(0x01, 0x20);  // wave select on
}

// One song tick: every channel is keyed off and on again at a new pitch.
void song_tick(int tick, OplWrite write = audio_opl_write) {
    for (int ch = 0; ch < 9; ++ch) {
        uint16_t fnum = (uint16_t)(0x157 + ((tick * 37 + ch * 91) % 0x150));
        write((uint16_t)(0xB0 + ch), 0x00);
        write((uint16_t)(0xA0 + ch), (uint8_t)fnum);
        write((uint16_t)(0xB0 + ch), (uint8_t)(0x20 | (4 + ch % 2) << 2 | fnum >> 8));
    }
}

void BM_AudioRenderOneSecond(benchmark::State &state) {
    audio_init(AUDIO_DEFAULT_RATE, 0);
    set_up_song();
    g_io.port61.store(3);
    std::vector<uint8_t> clip(22050);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = (uint8_t)(128 + (int)((i * 13) % 96) - 48);
    int16_t buf[AUDIO_DEVICE_FRAMES * 2];
    int tick = 0;
    for (auto _ : state) {
        audio_voice_play(clip.data(), (uint32_t)clip.size(), 22050);
        for (int done = 0; done < AUDIO_DEFAULT_RATE; done += AUDIO_DEVICE_FRAMES) {
            g_io.pit_reload[2].store((uint16_t)(1193 + (tick % 8) * 150));
            song_tick(tick++);
            audio_render(buf, AUDIO_DEVICE_FRAMES);
            benchmark::DoNotOptimize(buf);
        }
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioRenderOneSecond)->Unit(benchmark::kMillisecond);

// The chip alone over the same second, silent: the floor of the chip's cost.
void BM_ChipAloneOneSecond(benchmark::State &state) {
    opl3_chip chip;
    OPL3_Reset(&chip, AUDIO_DEFAULT_RATE);
    Bit16s frame[2];
    for (auto _ : state) {
        for (int i = 0; i < AUDIO_DEFAULT_RATE; ++i) OPL3_GenerateResampled(&chip, frame);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChipAloneOneSecond)->Unit(benchmark::kMillisecond);

opl3_chip g_song_chip;
void chip_write(uint16_t reg, uint8_t value) { OPL3_WriteReg(&g_song_chip, reg, value); }

// The song of the busy load on the chip alone: the same writes, a tick per
// device chunk, over one second of frames.
void BM_ChipFmSong(benchmark::State &state) {
    OPL3_Reset(&g_song_chip, AUDIO_DEFAULT_RATE);
    set_up_song(chip_write);
    Bit16s frame[2];
    int tick = 0;
    for (auto _ : state) {
        for (int done = 0; done < AUDIO_DEFAULT_RATE; done += AUDIO_DEVICE_FRAMES) {
            song_tick(tick++, chip_write);
            for (int i = 0; i < AUDIO_DEVICE_FRAMES; ++i) OPL3_GenerateResampled(&g_song_chip, frame);
            benchmark::DoNotOptimize(frame);
        }
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChipFmSong)->Unit(benchmark::kMillisecond);

// The same song through the mixer, speaker and speech silent.
void BM_MixerFmSong(benchmark::State &state) {
    audio_init(AUDIO_DEFAULT_RATE, 0);
    set_up_song();
    g_io.port61.store(0);
    int16_t buf[AUDIO_DEVICE_FRAMES * 2];
    int tick = 0;
    for (auto _ : state) {
        for (int done = 0; done < AUDIO_DEFAULT_RATE; done += AUDIO_DEVICE_FRAMES) {
            song_tick(tick++);
            audio_render(buf, AUDIO_DEVICE_FRAMES);
            benchmark::DoNotOptimize(buf);
        }
    }
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerFmSong)->Unit(benchmark::kMillisecond);

// The two above side by side: each iteration mixes the song's next second
// on the chip alone, then through the mixer, and "x_chip" is the median of
// the per-second ratios, so that a slow stretch of a shared machine falls on
// both halves of one ratio instead of on one of two separate runs.
void BM_MixerOverChipPaired(benchmark::State &state) {
    typedef std::chrono::steady_clock Clock;
    OPL3_Reset(&g_song_chip, AUDIO_DEFAULT_RATE);
    set_up_song(chip_write);
    audio_init(AUDIO_DEFAULT_RATE, 0);
    set_up_song();
    g_io.port61.store(0);
    Bit16s frame[2];
    int16_t buf[AUDIO_DEVICE_FRAMES * 2];
    int chip_tick = 0, mixer_tick = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int done = 0; done < AUDIO_DEFAULT_RATE; done += AUDIO_DEVICE_FRAMES) {
            song_tick(chip_tick++, chip_write);
            for (int i = 0; i < AUDIO_DEVICE_FRAMES; ++i) OPL3_GenerateResampled(&g_song_chip, frame);
            benchmark::DoNotOptimize(frame);
        }
        const Clock::time_point t1 = Clock::now();
        for (int done = 0; done < AUDIO_DEFAULT_RATE; done += AUDIO_DEVICE_FRAMES) {
            song_tick(mixer_tick++);
            audio_render(buf, AUDIO_DEVICE_FRAMES);
            benchmark::DoNotOptimize(buf);
        }
        const Clock::time_point t2 = Clock::now();
        const double chip = std::chrono::duration<double>(t1 - t0).count();
        if (chip > 0) ratios.push_back(std::chrono::duration<double>(t2 - t1).count() / chip);
    }
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["x_chip"] = ratios[ratios.size() / 2];
    }
}
BENCHMARK(BM_MixerOverChipPaired)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
