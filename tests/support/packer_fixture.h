// Test fixture packers for DOS programs: Microsoft EXEPACK (16-byte header
// variant) and PKLITE 1.12, built from plain MZ files made with mz_fixture.
// They write the packed layouts the unpacker reads; they are not meant to
// match the original tools byte for byte. Every function returns an empty
// vector when its input is not a plain MZ file or cannot be expressed.
#pragma once

#include <cstdint>
#include <vector>

// ---- EXEPACK ----
//
// Layout of the packed file's load image: the packed data (CS * 16 bytes),
// then the 16-byte EXEPACK header ("RB" at 0Eh), a stub with the message
// "Packed file is corrupt" and the 16 relocation sections. The packed data
// are the lowest part of the image left as it is, then the copy (B2h/B3h)
// and fill (B0h/B1h) records that the unpacker walks backwards from the top,
// then FFh padding. The unpacked image is the plain image padded with zero
// paragraphs, so the top record is a zero fill.
struct ExepackFixtureOptions {
    // FFh bytes after the last record: -1 takes what pads the packed data to a
    // paragraph (0-15); any other value is forced (16 and more included).
    int trailing_ff = -1;
    bool message = true;  // false leaves "Packed file is corrupt" out of the stub
};

std::vector<uint8_t> packer_fixture_exepack(const std::vector<uint8_t> &plain_mz,
                                            const ExepackFixtureOptions &options = ExepackFixtureOptions());

// ---- PKLITE 1.12 ----
//
// Layout: a 32-byte header (byte 1Ch = 0Ch, byte 1Dh = 01h | 10h extra
// compression | 20h large model), a stub holding FD 8C DB 53 83 C3 imm8 with
// imm8 * 16 - 100h = offset of the packed data from the image start, the
// packed data (16-bit LSB-first bit words interleaved with data bytes, the
// next word placed as soon as the current one is used up), the end marker,
// the relocation table and the words SS, SP, CS, IP of the plain program.
enum PkliteRelocForm {
    kPkliteRelocsByFlag,  // long form with extra compression, short form without
    kPkliteRelocsLong,    // count word + offsets, segment growing by 0FFFh per block, FFFFh ends
    kPkliteRelocsShort,   // count byte + segment word + offsets, count 0 ends
};

struct PkliteFixtureOptions {
    bool large_model = false;
    bool extra_compression = false;
    PkliteRelocForm relocs = kPkliteRelocsByFlag;
    // Greedy tokenising only: a segment marker (escape byte FEh) each time the
    // output passes another multiple of this many bytes (0: none).
    uint32_t segment_marker_every = 0;
    int stub_offset = 0;      // filler bytes in front of the stub's signature (0-3800)
    bool end_marker = true;   // false leaves the FFh end marker out
};

enum PkliteTokenKind { kPkliteLiteral, kPkliteMatch, kPkliteEscape };

struct PkliteToken {
    PkliteTokenKind kind;
    uint8_t value;      // literal byte, or the escape byte (FEh marker, FFh end, others invalid)
    uint16_t length;    // match: 2-277 large model, 2-262 small model
    uint16_t distance;  // match: 1-8191 (1-255 for length 2); not checked against the output
};

// Greedy LZ tokens of an image under the options' model (and markers).
std::vector<PkliteToken> packer_fixture_pklite_tokens(const std::vector<uint8_t> &image,
                                                      const PkliteFixtureOptions &options);

// Packs the plain program's image with greedy tokens.
std::vector<uint8_t> packer_fixture_pklite(const std::vector<uint8_t> &plain_mz,
                                           const PkliteFixtureOptions &options = PkliteFixtureOptions());

// Packs the given tokens in place of the plain program's image (relocations
// and registers still come from the plain program): for streams that the
// greedy tokeniser never makes, such as bad distances or stray escapes.
std::vector<uint8_t> packer_fixture_pklite_from_tokens(const std::vector<uint8_t> &plain_mz,
                                                       const std::vector<PkliteToken> &tokens,
                                                       const PkliteFixtureOptions &options);

// Only the packed data of the tokens, end marker included (what follows the stub).
std::vector<uint8_t> packer_fixture_pklite_stream(const std::vector<PkliteToken> &tokens,
                                                  const PkliteFixtureOptions &options);
