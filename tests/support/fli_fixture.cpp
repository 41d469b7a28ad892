/*
 * Lays out FLI headers as byte strings: a payload goes into fli_chunk, the chunks into fli_frame,
 * and the frames follow fli_file_header.
 */
#include "tests/support/fli_fixture.h"

std::string fli_bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += (char)(uint8_t)v;
    return s;
}

// Low byte first: AF11h becomes 11 AF.
std::string fli_u16(uint16_t v) { return fli_bytes({v & 0xFF, v >> 8}); }
std::string fli_u32(uint32_t v) { return fli_u16((uint16_t)v) + fli_u16((uint16_t)(v >> 16)); }

std::string fli_file_header(uint16_t magic, uint16_t frames, uint32_t file_size) {
    std::string h = fli_u32(file_size) + fli_u16(magic) + fli_u16(frames) + fli_u16(320) + fli_u16(200) + fli_u16(8);
    h.resize(128, '\0');
    return h;
}

std::string fli_chunk(uint16_t type, const std::string &payload, int64_t size) {
    // A 10-byte payload gives 16. A `size` of 0 or more is written as it stands, so a test can
    // state a length that disagrees with the payload.
    return fli_u32(size >= 0 ? (uint32_t)size : (uint32_t)(6 + payload.size())) + fli_u16(type) + payload;
}

std::string fli_frame(uint16_t chunks, const std::string &chunk_bytes, int64_t size, uint16_t magic) {
    return fli_u32(size >= 0 ? (uint32_t)size : (uint32_t)(16 + chunk_bytes.size())) + fli_u16(magic) + fli_u16(chunks) +
           std::string(8, '\0') + chunk_bytes;
}
