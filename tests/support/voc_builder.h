// Builds Creative Voice File block streams and files for the voice-clip
// tests: each helper appends one block to a byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A block of any type whose header declares `declared` data bytes while
// `data` holds what actually follows (fewer bytes make a cut block).
void voc_block(Bytes &out, uint8_t type, uint32_t declared, const Bytes &data);
void voc_sound(Bytes &out, uint8_t time_constant, const Bytes &samples, uint8_t pack = 0);
void voc_continue(Bytes &out, const Bytes &samples);
void voc_silence(Bytes &out, uint16_t count, uint8_t time_constant);
void voc_repeat(Bytes &out, uint16_t count);
void voc_repeat_end(Bytes &out);
void voc_end(Bytes &out);

// The 26-byte file header with its first-block offset, then the blocks.
Bytes voc_file(const Bytes &blocks, uint16_t first_block = 26);

// n samples counting up from `first` (wrapping at 256).
Bytes voc_ramp(size_t n, uint8_t first = 0);
// `times` copies of a sample sequence back to back.
Bytes voc_times(const Bytes &samples, int times);
