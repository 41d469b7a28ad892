/*
 * Builds PCM WAV files in memory, along with sine samples to fill them. wav_pcm16 turns samples
 * into bytes and passes them to wav_file, which writes the header fields low byte first through
 * the put helpers.
 */
#include "tests/support/wav_builder.h"

#include <cmath>
#include <cstring>

namespace {

void put16(Bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

void put_tag(Bytes &b, const char *tag) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)tag[i]);
}

}  // namespace

Bytes wav_file(uint32_t rate, uint16_t channels, uint16_t bits, const Bytes &data) {
    // Bytes in one frame across its channels: 16-bit stereo gives 4.
    const uint32_t block = (uint32_t)channels * (bits / 8);
    Bytes b;
    put_tag(b, "RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36.
    put32(b, 36 + (uint32_t)data.size());
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * block);
    put16(b, block);
    put16(b, bits);
    put_tag(b, "data");
    put32(b, (uint32_t)data.size());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes wav_pcm16(uint32_t rate, uint16_t channels, const std::vector<int16_t> &samples) {
    Bytes data;
    for (int16_t s : samples) put16(data, (uint16_t)s);
    return wav_file(rate, channels, 16, data);
}

std::vector<int16_t> wav_sine(uint32_t rate, double hz, double amplitude, uint32_t frames) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; ++i)
        s[i] = (int16_t)std::lround(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return s;
}
