/*
 * Assembles FLI data from the inside out, as little-endian bytes. The payload builders' output
 * goes into fli_chunk, chunks into fli_frame and frames into fli_file. Each wrapper has its
 * contents complete before it writes its header, because the size field comes first and counts
 * both.
 */
#include "support/fli_builder.h"

namespace {

void put16(Bytes &b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void put32(Bytes &b, uint32_t v) {
    put16(b, (uint16_t)v);
    put16(b, (uint16_t)(v >> 16));
}

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace

Bytes fli_chunk(uint16_t type, const Bytes &data) {
    Bytes b;
    put32(b, (uint32_t)(data.size() + 6));
    put16(b, type);
    append(b, data);
    return b;
}

Bytes fli_color_packet(uint8_t skip, uint8_t count_byte, const Bytes &rgb) {
    Bytes b{skip, count_byte};
    append(b, rgb);
    return b;
}

Bytes fli_color_data(std::initializer_list<Bytes> packets) {
    Bytes b;
    put16(b, (uint16_t)packets.size());
    for (const Bytes &p : packets) append(b, p);
    return b;
}

Bytes fli_brun_fill(uint8_t colour, int rows) {
    Bytes b;
    for (int r = 0; r < rows; ++r) {
        b.push_back(3);  // 127 + 127 + 66 = 320
        // A positive count repeats the one byte after it. The count is a signed byte, at most 127,
        // so a row needs three runs.
        for (uint8_t n : {127, 127, 66}) {
            b.push_back(n);
            b.push_back(colour);
        }
    }
    return b;
}

Bytes fli_lc_rows(uint16_t first, uint16_t count, uint8_t skip, const Bytes &pixels) {
    Bytes b;
    put16(b, first);
    put16(b, count);
    for (int r = 0; r < count; ++r) {
        b.push_back(1);
        b.push_back(skip);
        // In this chunk type a positive count means literal bytes, so `pixels` must stay within
        // 127 bytes to be read as a copy.
        b.push_back((uint8_t)pixels.size());
        append(b, pixels);
    }
    return b;
}

Bytes fli_frame(std::initializer_list<Bytes> chunks, int count) {
    Bytes body;
    for (const Bytes &c : chunks) append(body, c);
    Bytes b;
    put32(b, (uint32_t)(body.size() + 16));
    put16(b, 0xF1FA);
    // An explicit `count` changes this field alone; the size above still covers the chunks really
    // present.
    put16(b, (uint16_t)(count < 0 ? (int)chunks.size() : count));
    // Eight bytes are written so far; zeros fill the rest of the 16-byte header.
    b.resize(16, 0);
    append(b, body);
    return b;
}

Bytes fli_file(std::initializer_list<Bytes> frames) {
    Bytes body;
    for (const Bytes &f : frames) append(body, f);
    Bytes b;
    put32(b, (uint32_t)(body.size() + 128));
    put16(b, 0xAF11);
    put16(b, (uint16_t)frames.size());
    put16(b, 320);
    put16(b, 200);
    put16(b, 8);
    b.resize(128, 0);
    append(b, body);
    return b;
}
