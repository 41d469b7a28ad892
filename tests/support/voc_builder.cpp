/*
 * Assembles voice-file test data byte by byte. A caller appends blocks to one vector in playing
 * order, closes it with voc_end and hands it to voc_file, which puts the header in front. Blocks
 * with a length go through voc_block, which writes the type and a 24-bit length, low byte first,
 * and never checks that length against the data.
 */
#include "tests/support/voc_builder.h"

#include <cstring>

void voc_block(Bytes &out, uint8_t type, uint32_t declared, const Bytes &data) {
    out.push_back(type);
    out.push_back((uint8_t)declared);
    out.push_back((uint8_t)(declared >> 8));
    out.push_back((uint8_t)(declared >> 16));
    out.insert(out.end(), data.begin(), data.end());
}

void voc_sound(Bytes &out, uint8_t time_constant, const Bytes &samples, uint8_t pack) {
    Bytes d = {time_constant, pack};
    d.insert(d.end(), samples.begin(), samples.end());
    // The declared size counts the two parameter bytes too: 100 samples declare 102.
    voc_block(out, 1, (uint32_t)d.size(), d);
}

void voc_continue(Bytes &out, const Bytes &samples) {
    voc_block(out, 2, (uint32_t)samples.size(), samples);
}

void voc_silence(Bytes &out, uint16_t count, uint8_t time_constant) {
    voc_block(out, 3, 3, {(uint8_t)count, (uint8_t)(count >> 8), time_constant});
}

void voc_repeat(Bytes &out, uint16_t count) {
    voc_block(out, 6, 2, {(uint8_t)count, (uint8_t)(count >> 8)});
}

void voc_repeat_end(Bytes &out) { voc_block(out, 7, 0, {}); }

// The terminator is a lone type byte with no length after it.
void voc_end(Bytes &out) { out.push_back(0); }

Bytes voc_file(const Bytes &blocks, uint16_t first_block) {
    Bytes f(26, 0);
    std::memcpy(f.data(), "Creative Voice File\x1A", 20);
    f[20] = (uint8_t)first_block;
    f[21] = (uint8_t)(first_block >> 8);
    f[22] = 0x0A;  // version 1.10 and its check word
    f[23] = 0x01;
    f[24] = 0x29;
    f[25] = 0x11;
    // A later first block leaves a gap filled with EEh, so 32 adds six such bytes. An offset below
    // 26 changes only the header field, and the blocks still start at byte 26.
    if (first_block > 26) f.resize(first_block, 0xEE);
    f.insert(f.end(), blocks.begin(), blocks.end());
    return f;
}

Bytes voc_ramp(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(first + i);
    return b;
}

Bytes voc_times(const Bytes &samples, int times) {
    Bytes b;
    for (int i = 0; i < times; ++i) b.insert(b.end(), samples.begin(), samples.end());
    return b;
}
