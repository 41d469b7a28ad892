// Builds RIFF WAVE files of PCM samples for the replacement-music tests.
#pragma once

#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A canonical 44-byte header (format 1, PCM) followed by the sample bytes.
Bytes wav_file(uint32_t rate, uint16_t channels, uint16_t bits, const Bytes &data);
// Signed 16-bit samples, interleaved when channels > 1.
Bytes wav_pcm16(uint32_t rate, uint16_t channels, const std::vector<int16_t> &samples);
// frames of a sine of the given frequency and amplitude at the rate.
std::vector<int16_t> wav_sine(uint32_t rate, double hz, double amplitude, uint32_t frames);
