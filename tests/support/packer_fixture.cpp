// EXEPACK and PKLITE 1.12 packers for the unpacker's tests.
#include "tests/support/packer_fixture.h"

#include <algorithm>
#include <cstring>

#include "tests/support/mz_fixture.h"

namespace {

void put_word(std::vector<uint8_t> &v, uint16_t w) {
    v.push_back((uint8_t)w);
    v.push_back((uint8_t)(w >> 8));
}

// ---------------------------------------------------------------- EXEPACK

const char kExepackMessage[] = "Packed file is corrupt";
// Stand-in for the unpacking stub's code in front of its message.
const uint8_t kExepackStubCode[] = {0x8B, 0xE8, 0x8C, 0xC0, 0x05, 0x10, 0x00, 0x0E, 0x1F,
                                    0xB4, 0x40, 0xBB, 0x02, 0x00, 0xB9, 0x16, 0x00, 0xCD, 0x21};
// A multiple of 16, so that the rounded image with these zeros is still whole paragraphs, the unit
// its size is stored in.
constexpr uint32_t kExepackTopZeros = 48;  // zero bytes above the image, packed as the top records

struct ExepackRecord {
    bool fill;
    uint32_t start, length;  // destination range in the unpacked image
};

// A fill costs its byte, a length word and a command byte; a copy costs its data and the same
// three bytes.
uint32_t exepack_record_size(const ExepackRecord &r) { return r.fill ? 4 : r.length + 3; }

// Splits [begin, end) into fills (runs of five or more equal bytes, which
// pack smaller) and copies of what lies between; lengths stay 16-bit.
void exepack_split(const std::vector<uint8_t> &img, uint32_t begin, uint32_t end,
                   std::vector<ExepackRecord> &out) {
    // The first byte that no record covers yet. Short runs stay behind it until the next fill or
    // the end flushes them as copies of at most FFFFh bytes.
    uint32_t copy_start = begin;
    auto flush_copy = [&](uint32_t upto) {
        while (copy_start < upto) {
            uint32_t n = std::min<uint32_t>(upto - copy_start, 0xFFFF);
            out.push_back({false, copy_start, n});
            copy_start += n;
        }
    };
    uint32_t i = begin;
    while (i < end) {
        uint32_t j = i + 1;
        while (j < end && img[j] == img[i] && j - i < 0xFFFF) ++j;
        // A fill takes 4 bytes, so a run of five is the shortest that saves any.
        if (j - i >= 5) {
            flush_copy(i);
            out.push_back({true, i, j - i});
            copy_start = j;
        }
        i = j;
    }
    flush_copy(end);
}

// Lays the packed data out from the records: the records below the first one
// that can be unpacked in place stay raw at the bottom. Unpacking backwards
// in place needs every record's source start at or below its destination
// start, i.e. the records below it must have saved at least what they cost.
std::vector<uint8_t> exepack_layout(const std::vector<uint8_t> &img, const std::vector<ExepackRecord> &recs) {
    // The records must follow one another without gaps from the image's start, since everything
    // below the chosen one is taken over raw as a single range.
    const size_t m = recs.size();
    // prefix[i] = bytes saved by records 0..i-1; record t can be the lowest
    // command when prefix[k] >= prefix[t] for every k >= t.
    std::vector<long> prefix(m + 1, 0);
    // A fill of 48 adds 44 here, while a copy of whatever length takes away 3.
    for (size_t i = 0; i < m; ++i) prefix[i + 1] = prefix[i] + (long)recs[i].length - (long)exepack_record_size(recs[i]);
    std::vector<long> suffix_min(m + 1);
    suffix_min[m] = prefix[m];
    // suffix_min[i] is the smallest prefix from i on, so one comparison per record finds t. A copy
    // of 10 and a fill of 48 give prefixes 0, -3 and 41: t is 1, and the result is 10 raw bytes
    // and a 4-byte fill.
    for (size_t i = m; i-- > 0;) suffix_min[i] = std::min(prefix[i], suffix_min[i + 1]);
    size_t t = 0;
    while (t < m && prefix[t] > suffix_min[t]) ++t;

    // recs[t] exists because the caller's zero fill saves at least 28 bytes and a copy above it
    // costs only 3, so the search stops at that fill at the latest.
    std::vector<uint8_t> out(img.begin(), img.begin() + recs[t].start);
    for (size_t i = t; i < m; ++i) {
        const ExepackRecord &r = recs[i];
        // Bit 0 of the command marks the lowest record, the last one reached when unpacking from
        // the top down.
        const uint8_t last = i == t ? 1 : 0;
        if (r.fill) {
            // Data comes first, then length and command, so that reading backwards meets the
            // command before what it applies to.
            out.push_back(img[r.start]);
            put_word(out, (uint16_t)r.length);
            out.push_back((uint8_t)(0xB0 | last));
        } else {
            out.insert(out.end(), img.begin() + r.start, img.begin() + r.start + r.length);
            put_word(out, (uint16_t)r.length);
            out.push_back((uint8_t)(0xB2 | last));
        }
    }
    return out;
}

// ---------------------------------------------------------------- PKLITE

// Code strings in the order the unpacker reads their bits.
const char *const kLenLarge[24] = {
    "11",        "000",       "0010",      "0011",      "0100",      "01010",     "01011",    "01100",
    "011010",    "011011",    "0111010",   "0111011",   "0111100",   "01111010",  "01111011", "01111100",
    "011111010", "011111011", "011111100", "011111101", "011111110", "011111111", "011100",   "10",
};
const char *const kLenSmall[9] = {"00", "100", "101", "1100", "1101", "1110", "1111", "011", "010"};
const char *const kOffs[32] = {
    "1",       "0000",    "0001",    "00100",   "00101",   "00110",   "00111",   "010000",
    "010001",  "010010",  "010011",  "010100",  "010101",  "010110",  "0101110", "0101111",
    "0110000", "0110001", "0110010", "0110011", "0110100", "0110101", "0110110", "0110111",
    "0111000", "0111001", "0111010", "0111011", "0111100", "0111101", "0111110", "0111111",
};

// The bit words sit in the byte stream where the unpacker loads them: the
// first at the start, each next one right after the bit that used up the
// previous one, ahead of any data byte that follows.
struct PkBits {
    std::vector<uint8_t> out;
    // Where the current bit word begins in out; the constructor has already set aside the first
    // word's two bytes.
    size_t word_pos = 0;
    int used = 0;

    PkBits() : out(2, 0) {}
    void bit(int b) {
        // Bits fill each word from its lowest: the first goes to bit 0 of the first byte, the
        // tenth to bit 1 of the second.
        if (b) out[word_pos + used / 8] |= (uint8_t)(1u << (used % 8));
        // The next word is set aside as soon as the 16th bit is used, not when the next bit comes;
        // otherwise a data byte written in between would take its place.
        if (++used == 16) {
            word_pos = out.size();
            out.resize(out.size() + 2, 0);
            used = 0;
        }
    }
    void code(const char *s) {
        for (; *s; ++s) bit(*s == '1');
    }
    void byte(uint8_t v) { out.push_back(v); }
    // Between 1 and 16, never 0, because a used-up word is replaced at once.
    int bits_left() const { return 16 - used; }
};

// The longest match has FCh in its extra byte, 277 for the large model and 262 for the small. FEh
// and FFh in that place are used here as the segment marker and the end marker.
uint32_t pk_max_length(bool large) { return large ? 0xFC + 25 : 0xFC + 10; }

// An escape begins like a long match, with a 1 bit and the same length code; only the value of the
// byte after it tells them apart.
bool pk_escape(PkBits &w, bool large, uint8_t value) {
    w.bit(1);
    w.code(large ? kLenLarge[22] : kLenSmall[7]);
    w.byte(value);
    return true;
}

bool pk_token(PkBits &w, const PkliteToken &t, const PkliteFixtureOptions &o) {
    const bool large = o.large_model;
    switch (t.kind) {
    case kPkliteLiteral:
        w.bit(0);
        // The key is taken after the 0 bit is written, so the order of these two lines matters: a
        // 0 bit that opens a word leaves 15, one that closes a word leaves the 16 of the next.
        w.byte(o.extra_compression ? (uint8_t)(t.value ^ w.bits_left()) : t.value);
        return true;
    case kPkliteEscape:
        return pk_escape(w, large, t.value);
    case kPkliteMatch:
        break;
    }
    // 1FFFh is the furthest distance, since its upper part picks one of the 32 codes in kOffs.
    if (t.length < 2 || t.length > pk_max_length(large) || t.distance > 0x1FFF) return false;
    w.bit(1);
    if (t.length == 2) {
        // A match of two bytes carries no code for the upper part of its distance, so that must
        // fit in the one byte.
        if (t.distance > 0xFF) return false;
        w.code(large ? kLenLarge[23] : kLenSmall[8]);
    } else if (t.length <= (large ? 24u : 9u)) {
        w.code(large ? kLenLarge[t.length - 3] : kLenSmall[t.length - 3]);
    } else {
        w.code(large ? kLenLarge[22] : kLenSmall[7]);
        // The byte counts on from the first length without a code of its own: in the large model
        // 25 is written as 0 and 100 as 75.
        w.byte((uint8_t)(t.length - (large ? 25 : 10)));
    }
    // Distance 1234h is sent as code 12h of kOffs and then the byte 34h.
    if (t.length != 2) w.code(kOffs[t.distance >> 8]);
    w.byte((uint8_t)t.distance);
    return true;
}

void pk_relocs(std::vector<uint8_t> &out, const std::vector<MzFixtureReloc> &relocs, bool long_form) {
    if (long_form) {
        std::vector<uint32_t> lin;
        for (const MzFixtureReloc &r : relocs) lin.push_back(mz_fixture_reloc_linear(r));
        // Sorting lets one pass share the entries out to the blocks, and keeps lin[j] - base from
        // going below zero.
        std::sort(lin.begin(), lin.end());
        size_t i = 0;
        for (uint32_t block = 0; i < lin.size(); ++block) {
            // Blocks are FFF0h bytes apart, so linear 10005h is entry 0015h of block 1. A block
            // without entries below the last used one still writes a count of 0, which keeps the
            // numbering right.
            const uint32_t base = block * 0xFFF0u;
            size_t j = i;
            while (j < lin.size() && lin[j] - base < 0xFFF0u) ++j;
            put_word(out, (uint16_t)(j - i));
            for (; i < j; ++i) put_word(out, (uint16_t)(lin[i] - base));
        }
        put_word(out, 0xFFFF);
        return;
    }
    size_t i = 0;
    // Only neighbours with the same segment share a group, as the order of the list is kept. The
    // count is one byte, so 300 entries of one segment become groups of 255 and 45.
    while (i < relocs.size()) {
        size_t j = i;
        while (j < relocs.size() && j - i < 255 && relocs[j].segment == relocs[i].segment) ++j;
        out.push_back((uint8_t)(j - i));
        put_word(out, relocs[i].segment);
        for (; i < j; ++i) put_word(out, relocs[i].offset);
    }
    // A count of 0 ends the list; with no relocations it is the whole table.
    out.push_back(0);
}

bool pk_long_relocs(const PkliteFixtureOptions &o) {
    return o.relocs == kPkliteRelocsLong || (o.relocs == kPkliteRelocsByFlag && o.extra_compression);
}

}  // namespace

std::vector<uint8_t> packer_fixture_exepack(const std::vector<uint8_t> &plain_mz, const ExepackFixtureOptions &options) {
    MzFixture plain;
    if (!mz_fixture_parse(plain_mz, &plain)) return {};
    // An image of 100 bytes is padded to 112, and with the top zeros unpacks to 160.
    const uint32_t body = ((uint32_t)plain.image.size() + 15u) & ~15u;
    const uint32_t unpacked = body + kExepackTopZeros;
    // The unpacked size goes into the header as a word of paragraphs.
    if (unpacked / 16 > 0xFFFF) return {};
    std::vector<uint8_t> img(plain.image);
    img.resize(unpacked, 0);

    std::vector<ExepackRecord> low;
    exepack_split(img, 0, body, low);

    // The top zeros: a fill, and for a forced FFh count a short zero copy
    // above it that brings the packed data to the residue the count needs.
    std::vector<uint8_t> packed;
    // With automatic padding the first pass fits. For a forced count, a zero copy of e bytes makes
    // the packed data e + 3 longer, so 1 to 16 reach every residue: 100 packed bytes with 3 FFh
    // need e = 6, giving 109 + 3 = 112.
    for (uint32_t extra = 0; extra <= 16; ++extra) {
        std::vector<ExepackRecord> recs(low);
        recs.push_back({true, body, kExepackTopZeros - extra});
        if (extra) recs.push_back({false, unpacked - extra, extra});
        packed = exepack_layout(img, recs);
        const uint32_t pad = options.trailing_ff < 0 ? (16 - packed.size() % 16) % 16 : (uint32_t)options.trailing_ff;
        if ((packed.size() + pad) % 16 == 0) {
            packed.insert(packed.end(), pad, 0xFF);
            break;
        }
        // An empty result after the last pass is how the check below knows that no layout fitted.
        packed.clear();
    }
    // Packed data larger than the unpacked image is refused, as it is to be unpacked in place.
    if (packed.empty() || packed.size() > unpacked) return {};

    std::vector<uint8_t> tail;  // EXEPACK header, stub, relocation sections
    put_word(tail, plain.ip);
    put_word(tail, plain.cs);
    put_word(tail, 0);
    put_word(tail, 0);  // size of this block, set below
    put_word(tail, plain.sp);
    put_word(tail, plain.ss);
    put_word(tail, (uint16_t)(unpacked / 16));
    tail.push_back('R');
    tail.push_back('B');
    tail.insert(tail.end(), kExepackStubCode, kExepackStubCode + sizeof kExepackStubCode);
    if (options.message) tail.insert(tail.end(), kExepackMessage, kExepackMessage + strlen(kExepackMessage));
    // One section for each 64 KiB of the image, an empty one being a lone count of 0. An entry at
    // linear 12345h goes into section 1 as 2345h.
    for (uint32_t m = 0; m < 16; ++m) {
        std::vector<uint16_t> offs;
        for (const MzFixtureReloc &r : plain.relocs)
            if (mz_fixture_reloc_linear(r) >> 16 == m) offs.push_back((uint16_t)mz_fixture_reloc_linear(r));
        put_word(tail, (uint16_t)offs.size());
        for (uint16_t o : offs) put_word(tail, o);
    }
    // The size takes in the header, stub and relocation sections, so it can only be set once all
    // of them are there.
    mz_fixture_set_word(tail, 6, (uint16_t)tail.size());

    MzFixture out;
    out.image = packed;
    out.image.insert(out.image.end(), tail.begin(), tail.end());
    // Entry is just after the 16 header bytes that end in RB. CS can name their place only because
    // the packed data was padded to whole paragraphs.
    out.ip = 0x10;
    out.cs = (uint16_t)(packed.size() / 16);
    out.ss = (uint16_t)((out.image.size() + 15) / 16);
    out.sp = 0x80;
    out.min_extra = plain.min_extra;
    out.header_paras = 2;
    return mz_fixture_build(out);
}

// Takes the longest match found at each position, without looking ahead for a better one, and
// writes a literal where there is none.
std::vector<PkliteToken> packer_fixture_pklite_tokens(const std::vector<uint8_t> &image, const PkliteFixtureOptions &o) {
    std::vector<PkliteToken> tokens;
    const uint32_t n = (uint32_t)image.size();
    const uint32_t max_len = pk_max_length(o.large_model);
    // Hash chains over three-byte prefixes, searched to a bounded depth.
    std::vector<int32_t> head(1 << 16, -1), prev(n, -1);
    auto hash = [&](uint32_t p) { return (uint32_t)((image[p] << 8 ^ image[p + 1] << 4 ^ image[p + 2]) & 0xFFFF); };
    auto insert = [&](uint32_t p) {
        // The last two positions begin no three-byte prefix to hash.
        if (p + 2 >= n) return;
        uint32_t h = hash(p);
        prev[p] = head[h];
        head[h] = (int32_t)p;
    };
    uint32_t next_marker = o.segment_marker_every;
    uint32_t pos = 0;
    while (pos < n) {
        uint32_t best_len = 0, best_dist = 0;
        if (pos + 2 < n) {
            int depth = 64;
            // The chain runs from the nearest position to the furthest, so the first one out of
            // reach ends the search. Positions whose hash merely collides drop out in the byte
            // comparison.
            for (int32_t c = head[hash(pos)]; c >= 0 && pos - (uint32_t)c <= 0x1FFF && depth-- > 0; c = prev[c]) {
                // A match may run on into the bytes it produces: seven equal bytes become one
                // literal and a match of length 6 at distance 1.
                uint32_t len = 0;
                while (len < max_len && pos + len < n && image[c + len] == image[pos + len]) ++len;
                if (len > best_len) {
                    best_len = len;
                    best_dist = pos - (uint32_t)c;
                }
            }
        }
        if (best_len < 3) {
            // A two-byte match from the chain may lie too far back for the short form, so a
            // separate search looks only at distances up to FFh.
            best_len = 0;
            for (uint32_t d = 1; d <= 0xFF && d <= pos && pos + 1 < n; ++d)
                if (image[pos - d] == image[pos] && image[pos - d + 1] == image[pos + 1]) {
                    best_len = 2;
                    best_dist = d;
                    break;
                }
        }
        uint32_t step = 1;
        if (best_len >= 2) {
            tokens.push_back({kPkliteMatch, 0, (uint16_t)best_len, (uint16_t)best_dist});
            step = best_len;
        } else {
            tokens.push_back({kPkliteLiteral, image[pos], 0, 0});
        }
        // Positions inside a match are entered too, so that later matches can begin there.
        for (uint32_t k = 0; k < step; ++k) insert(pos + k);
        pos += step;
        // Markers fall between tokens, never after the last one. With one due every 100 bytes, a
        // match from 90 to 250 gets a single marker, and the next is due at 300.
        if (o.segment_marker_every && pos >= next_marker && pos < n) {
            tokens.push_back({kPkliteEscape, 0xFE, 0, 0});
            while (next_marker <= pos) next_marker += o.segment_marker_every;
        }
    }
    return tokens;
}

// An empty result means that a token could not be written; a good stream has at least the two
// bytes of its first bit word.
std::vector<uint8_t> packer_fixture_pklite_stream(const std::vector<PkliteToken> &tokens, const PkliteFixtureOptions &o) {
    PkBits w;
    for (const PkliteToken &t : tokens)
        if (!pk_token(w, t, o)) return {};
    if (o.end_marker) pk_escape(w, o.large_model, 0xFF);
    return w.out;
}

// Relocations, start registers and min_extra come from plain_mz, but its image is not compared
// with the tokens, so a test may give a stream that unpacks to something else.
std::vector<uint8_t> packer_fixture_pklite_from_tokens(const std::vector<uint8_t> &plain_mz,
                                                       const std::vector<PkliteToken> &tokens,
                                                       const PkliteFixtureOptions &o) {
    MzFixture plain;
    if (!mz_fixture_parse(plain_mz, &plain)) return {};
    if (o.stub_offset < 0) return {};
    // The stub's 7 bytes are rounded up so that the stream begins on a paragraph: offset 20 gives
    // 32 bytes, and imm8 is (32 + 256) / 16 = 12h.
    const uint32_t stub_len = ((uint32_t)o.stub_offset + 7u + 15u) & ~15u;
    const uint32_t imm8 = (stub_len + 0x100u) / 16u;
    if (imm8 > 0xFF) return {};
    std::vector<uint8_t> stream = packer_fixture_pklite_stream(tokens, o);
    if (stream.empty()) return {};

    MzFixture out;
    out.image.assign((size_t)o.stub_offset, 0x90);
    const uint8_t stub[] = {0xFD, 0x8C, 0xDB, 0x53, 0x83, 0xC3, (uint8_t)imm8};
    out.image.insert(out.image.end(), stub, stub + sizeof stub);
    out.image.resize(stub_len, 0);
    out.image.insert(out.image.end(), stream.begin(), stream.end());
    pk_relocs(out.image, plain.relocs, pk_long_relocs(o));
    put_word(out.image, plain.ss);
    put_word(out.image, plain.sp);
    put_word(out.image, plain.cs);
    put_word(out.image, plain.ip);
    // FFF0h is 16 paragraphs below the load segment once the sum wraps, so IP 0100h is the first
    // byte of the image.
    out.cs = 0xFFF0;
    out.ip = 0x0100;
    out.ss = (uint16_t)((out.image.size() + 15) / 16);
    out.sp = 0x0200;
    out.min_extra = plain.min_extra;
    out.header_paras = 2;
    std::vector<uint8_t> file = mz_fixture_build(out);
    // Set after the build, which leaves these bytes zero. The 32-byte header keeps them clear of
    // the image, and with both options on the second one is 31h.
    file[0x1C] = 0x0C;
    file[0x1D] = (uint8_t)(0x01 | (o.extra_compression ? 0x10 : 0) | (o.large_model ? 0x20 : 0));
    return file;
}

std::vector<uint8_t> packer_fixture_pklite(const std::vector<uint8_t> &plain_mz, const PkliteFixtureOptions &o) {
    MzFixture plain;
    if (!mz_fixture_parse(plain_mz, &plain)) return {};
    return packer_fixture_pklite_from_tokens(plain_mz, packer_fixture_pklite_tokens(plain.image, o), o);
}
