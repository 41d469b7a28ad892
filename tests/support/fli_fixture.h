// FLI animation files for tests: lays out the file header, frame headers and
// chunk headers around bytes the test gives; it encodes nothing itself, so
// every payload is the test's own byte table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// Bytes from a list of values 0-255.
std::string fli_bytes(std::initializer_list<int> values);
// Little-endian words.
std::string fli_u16(uint16_t v);
std::string fli_u32(uint32_t v);

// The 128-byte file header: the file size at 0, the magic at 4, the frame
// count at 6, 320 x 200 x 8 at 8, 10 and 12; the rest 0.
std::string fli_file_header(uint16_t magic = 0xAF11, uint16_t frames = 1, uint32_t file_size = 0);

// One chunk: its size (6 + payload unless `size` is 0 or more), its type, the payload.
std::string fli_chunk(uint16_t type, const std::string &payload, int64_t size = -1);

// One frame: its size (16 + chunk bytes unless `size` is 0 or more), the magic,
// the chunk count, 8 reserved bytes, then the chunk bytes.
std::string fli_frame(uint16_t chunks, const std::string &chunk_bytes, int64_t size = -1, uint16_t magic = 0xF1FA);
