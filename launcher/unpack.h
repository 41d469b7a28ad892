// Packed-program unpacker: turns a DOS program packed with PKLITE 1.12 or
// Microsoft EXEPACK (16-byte header) back into the plain MZ executable the
// runner loads, through up to four layers of packing.
//
// Works on memory buffers only: opens no files, prints nothing. Every read
// and write is checked against its buffer, so a damaged file gives -1.
#pragma once

#include <cstddef>
#include <cstdint>

// PKLITE bit reader: 16-bit little-endian words taken lowest bit first,
// interleaved with plain data bytes in one byte stream.
struct PkliteReader {
    const uint8_t *data;
    size_t pos;        // next byte of the stream
    size_t end;        // end of the file image
    uint16_t word;     // current bit word
    int bits_left;     // bits of the word not yet taken (1-16)
    int exhausted;     // set when a byte had to be read beyond the end
};

// PKLITE code tables: bit strings in reading order, closed by a null entry.
// LEN_LG and LEN_SM give the match length (large and small model), OFFS the
// high byte of the match distance (the code's index).
extern const char *const LEN_LG[];
extern const char *const LEN_SM[];
extern const char *const OFFS[];

// Unpacks every layer it recognises. 0: *output is a new buffer (release it
// with free), *output_length its size. 1: not a packed program it knows;
// nothing allocated, the results untouched. -1: a recognised program that
// cannot be unpacked, or memory ran out; nothing returned.
int exe_unpack(const uint8_t *input, size_t input_length, uint8_t **output, size_t *output_length);

// One EXEPACK pass, with the results of one pass of exe_unpack.
int exepack_unpack(const uint8_t *input, size_t input_length, uint8_t **output, size_t *output_length);

// Reads bits one at a time until the bits read so far are one of the table's
// codes; returns its index, or -1 (and sets the exhausted flag) when 15 bits
// match nothing.
int decode(PkliteReader *reader, const char *const *table);

// qsort order of relocations: ascending unsigned 32-bit.
int cmp_u32(const void *a, const void *b);

// Builds a plain MZ file: the image (trailing zero bytes dropped, padded to a
// paragraph), the relocations (linear offsets into the image; sorted in place)
// as a table at 1Ch, the registers, and a minimum allocation that covers the
// stack plus the packed file's minimum extra paragraphs. 0, or -1 when memory
// runs out or the relocations do not fit an MZ header.
int build_mz(const uint8_t *image, size_t image_length, uint32_t *relocations, size_t count, uint16_t ss,
             uint16_t sp, uint16_t cs, uint16_t ip, uint16_t min_extra, uint8_t **output, size_t *output_length);
