// Builds Autodesk FLI animations (320 x 200, 256 colours) for the animation
// player tests: chunks of each kind, frames of chunks, and the file with its
// 128-byte header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/voc_builder.h"  // Bytes

enum : uint16_t { FLI_COLOR = 11, FLI_LC = 12, FLI_BLACK = 13, FLI_BRUN = 15, FLI_COPY = 16 };

// A chunk: its 6-byte header (size including the header, type), then `data`.
Bytes fli_chunk(uint16_t type, const Bytes &data);

// One colour packet: skip, count byte (0 stands for 256) and count x 3 bytes.
Bytes fli_color_packet(uint8_t skip, uint8_t count_byte, const Bytes &rgb);
// The colour chunk data: u16 packet count, then the packets.
Bytes fli_color_data(std::initializer_list<Bytes> packets);

// A byte-run picture of `rows` rows, each 320 pixels of one colour.
Bytes fli_brun_fill(uint8_t colour, int rows = 200);

// Line-compressed changes: `count` rows from `first`, each with one packet
// that skips `skip` pixels and copies the literal bytes `pixels`.
Bytes fli_lc_rows(uint16_t first, uint16_t count, uint8_t skip, const Bytes &pixels);

// A frame: the 16-byte header (size including it, magic F1FAh, the chunk
// count: the number of chunks unless `count` says otherwise), then the chunks.
Bytes fli_frame(std::initializer_list<Bytes> chunks, int count = -1);

// The file: a 128-byte header (size, magic AF11h, frame count, 320 x 200,
// depth 8), then the frames.
Bytes fli_file(std::initializer_list<Bytes> frames);
