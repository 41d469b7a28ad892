// Packed-program unpacker for PKLITE 1.12 and EXEPACK (16-byte header).
//
// Both formats belong to outside tools, so every accepted variant and every
// constant is fixed here: the same packed file always unpacks to the same
// plain MZ file. All work is on host buffers; nothing here touches guest
// memory.
#include "launcher/unpack.h"

#include <cstdlib>
#include <cstring>

const char *const LEN_LG[] = {
    "11",        "000",       "0010",      "0011",      "0100",      "01010",    "01011",    "01100",
    "011010",    "011011",    "0111010",   "0111011",   "0111100",   "01111010", "01111011", "01111100",
    "011111010", "011111011", "011111100", "011111101", "011111110", "011111111", "011100",  "10",
    nullptr,
};

const char *const LEN_SM[] = {"00", "100", "101", "1100", "1101", "1110", "1111", "011", "010", nullptr};

const char *const OFFS[] = {
    "1",       "0000",    "0001",    "00100",   "00101",   "00110",   "00111",   "010000",
    "010001",  "010010",  "010011",  "010100",  "010101",  "010110",  "0101110", "0101111",
    "0110000", "0110001", "0110010", "0110011", "0110100", "0110101", "0110110", "0110111",
    "0111000", "0111001", "0111010", "0111011", "0111100", "0111101", "0111110", "0111111",
    nullptr,
};

namespace {

constexpr int kMaxLayers = 4;
constexpr size_t kMinFile = 64;

// PKLITE output goes into one fixed buffer; the margin below its end is larger
// than the longest match (FCh + 25 = 277 bytes), so no copy can run past it.
constexpr size_t kPkliteOutSize = 0x40000;
constexpr size_t kPkliteOutLimit = kPkliteOutSize - 299;  // 3FED5h
constexpr size_t kPkliteStubSearch = 1000;
const uint8_t kPkliteStub[6] = {0xFD, 0x8C, 0xDB, 0x53, 0x83, 0xC3};  // std; mov bx,ds; push bx; add bx,imm8
constexpr size_t kPkliteRelocsFirst = 1024;

constexpr size_t kExepackHeader = 16;
constexpr int kExepackTrailingFf = 15;
constexpr int kExepackSections = 16;
constexpr size_t kExepackRelocsFirst = 64;

// Largest relocation count an MZ header can hold (word 06h).
constexpr size_t kMzMaxRelocs = 0xFFFF;

inline uint16_t rd16(const uint8_t *p, size_t off) { return (uint16_t)(p[off] | p[off + 1] << 8); }

inline void wr16(uint8_t *p, size_t off, uint16_t v) {
    p[off] = (uint8_t)v;
    p[off + 1] = (uint8_t)(v >> 8);
}

// Image size by the header (words 02h and 04h); negative for a header whose
// last-page count exceeds its pages.
inline int64_t header_size(const uint8_t *f) {
    uint16_t last = rd16(f, 0x02), pages = rd16(f, 0x04);
    return (last != 0 ? (int64_t)last - 512 : 0) + (int64_t)pages * 512;
}

inline bool is_mz(const uint8_t *f, size_t n) { return n >= kMinFile && f[0] == 'M' && f[1] == 'Z'; }

// A relocation list of linear offsets, grown by doubling.
struct RelocList {
    uint32_t *v;
    size_t n, cap;
};

bool reloc_init(RelocList *l, size_t cap) {
    l->v = (uint32_t *)malloc(cap * sizeof(uint32_t));
    l->n = 0;
    l->cap = cap;
    return l->v != nullptr;
}

bool reloc_push(RelocList *l, uint32_t linear) {
    if (l->n == l->cap) {
        uint32_t *grown = (uint32_t *)realloc(l->v, l->cap * 2 * sizeof(uint32_t));
        if (grown == nullptr) return false;
        l->v = grown;
        l->cap *= 2;
    }
    l->v[l->n++] = linear;
    return true;
}

// ---- PKLITE bit reader ----

uint8_t pk_byte(PkliteReader *r) {
    if (r->pos < r->end) return r->data[r->pos++];
    r->exhausted = 1;
    return 0;
}

uint16_t pk_word(PkliteReader *r) {
    uint8_t lo = pk_byte(r);
    uint8_t hi = pk_byte(r);
    return (uint16_t)(lo | hi << 8);
}

// The next word is loaded as soon as the current one is used up, ahead of any
// data byte that follows in the stream.
int pk_bit(PkliteReader *r) {
    int bit = r->word & 1;
    r->word >>= 1;
    if (--r->bits_left == 0) {
        r->word = pk_word(r);
        r->bits_left = 16;
    }
    return bit;
}

// The packed data proper: literals and matches up to the end marker.
// Returns the number of bytes produced, or -1.
long pk_expand(PkliteReader *r, uint8_t *out, bool large, bool extra) {
    const char *const *lengths = large ? LEN_LG : LEN_SM;
    const int two = large ? 23 : 8;      // length 2, distance below 256
    const int escape = large ? 22 : 7;   // a length byte follows
    const unsigned base = large ? 25 : 10;
    size_t pos = 0;
    for (;;) {
        if (pk_bit(r) == 0) {
            uint8_t b = pk_byte(r);
            if (extra) b ^= (uint8_t)r->bits_left;
            out[pos++] = b;
        } else {
            int idx = decode(r, lengths);
            if (idx < 0) return -1;
            unsigned length;
            bool marker = false;
            if (idx == two) {
                length = 2;
            } else if (idx == escape) {
                uint8_t e = pk_byte(r);
                if (r->exhausted) return -1;
                if (e == 0xFF) return (long)pos;
                if (e == 0xFE && large) {
                    marker = true;  // segment marker: nothing produced
                    length = 0;
                } else if (e > 0xFC) {
                    return -1;
                } else {
                    length = e + base;
                }
            } else {
                length = (unsigned)idx + 3;
            }
            if (!marker) {
                unsigned high = 0;
                if (length != 2) {
                    int h = decode(r, OFFS);
                    if (h < 0) return -1;
                    high = (unsigned)h;
                }
                size_t dist = high * 256 + pk_byte(r);
                if (dist == 0 || dist > pos) return -1;
                for (unsigned i = 0; i < length; ++i, ++pos) out[pos] = out[pos - dist];
            }
        }
        if (r->exhausted || pos >= kPkliteOutLimit) return -1;
    }
}

// Long form (extra compression): blocks of a count word and offset words, the
// segment growing by 0FFFh per block; FFFFh ends the table.
bool pk_relocs_long(const uint8_t *in, size_t size, size_t *p, RelocList *l) {
    uint32_t seg = 0;
    for (;;) {
        if (*p + 2 > size) return false;
        uint16_t count = rd16(in, *p);
        *p += 2;
        if (count == 0xFFFF) return true;
        if (*p + 2 * (size_t)count > size) return false;
        for (uint16_t i = 0; i < count; ++i, *p += 2)
            if (!reloc_push(l, seg * 16 + rd16(in, *p))) return false;
        seg += 0x0FFF;
    }
}

// Short form: blocks of a count byte, a segment word and offset words; a
// count of 0 ends the table.
bool pk_relocs_short(const uint8_t *in, size_t size, size_t *p, RelocList *l) {
    for (;;) {
        if (*p + 1 > size) return false;
        uint8_t count = in[(*p)++];
        if (count == 0) return true;
        if (*p + 2 + 2 * (size_t)count > size) return false;
        uint32_t seg = rd16(in, *p);
        *p += 2;
        for (uint8_t i = 0; i < count; ++i, *p += 2)
            if (!reloc_push(l, seg * 16 + rd16(in, *p))) return false;
    }
}

// ---- EXEPACK ----

// Unpacks in place, backwards from the top: the last byte is a command, the
// two before it a length; the lowest bit of a command marks the last one.
bool ep_expand(uint8_t *buf, size_t packed, size_t unpacked) {
    size_t src = packed;
    for (int i = 0; i < kExepackTrailingFf && src > 0 && buf[src - 1] == 0xFF; ++i) --src;
    size_t dst = unpacked;
    for (;;) {
        if (src < 3) return false;
        uint8_t cmd = buf[src - 1];
        size_t n = rd16(buf, src - 3);
        if ((cmd & 0xFE) == 0xB2) {  // copy the n bytes below the command
            if (n > src - 3 || n > dst) return false;
            memmove(buf + dst - n, buf + src - 3 - n, n);
            src -= 3 + n;
        } else if ((cmd & 0xFE) == 0xB0) {  // fill n bytes with the byte below the length
            if (src - 3 == 0 || n > dst) return false;
            memset(buf + dst - n, buf[src - 4], n);
            src -= 4;
        } else {
            return false;
        }
        dst -= n;
        if (cmd & 1) return true;
    }
}

// The relocation table follows the first occurrence of the stub's message:
// 16 sections, one per 64 KiB of the image, each a count word and that many
// offset words.
bool ep_relocs(const uint8_t *in, size_t size, size_t from, const char *msg, RelocList *l) {
    const size_t msg_len = strlen(msg);
    size_t p = from;
    while (p + msg_len <= size && memcmp(in + p, msg, msg_len) != 0) ++p;
    if (p + msg_len > size) return false;
    p += msg_len;
    for (uint32_t m = 0; m < (uint32_t)kExepackSections; ++m) {
        uint16_t count = 0;
        if (p + 2 <= size) {
            count = rd16(in, p);
            p += 2;
        }
        for (uint16_t i = 0; i < count; ++i, p += 2)
            if (p + 2 > size || !reloc_push(l, m << 16 | rd16(in, p))) return false;
    }
    return true;
}

}  // namespace

int decode(PkliteReader *reader, const char *const *table) {
    // Codes still matching the bits read so far, one bit per table entry
    // (the tables hold at most 32 codes).
    uint64_t live = 0;
    for (int i = 0; table[i] != nullptr && i < 64; ++i) live |= (uint64_t)1 << i;
    for (int n = 0; n < 15; ++n) {
        const char bit = pk_bit(reader) ? '1' : '0';
        for (uint64_t m = live; m != 0; m &= m - 1) {
            const int i = __builtin_ctzll(m);
            if (table[i][n] != bit) {
                live &= ~((uint64_t)1 << i);
            } else if (table[i][n + 1] == '\0') {
                return i;
            }
        }
    }
    reader->exhausted = 1;
    return -1;
}

int cmp_u32(const void *a, const void *b) {
    uint32_t x = *(const uint32_t *)a, y = *(const uint32_t *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

int build_mz(const uint8_t *image, size_t image_length, uint32_t *relocations, size_t count, uint16_t ss,
             uint16_t sp, uint16_t cs, uint16_t ip, uint16_t min_extra, uint8_t **output, size_t *output_length) {
    if (count > kMzMaxRelocs) return -1;
    if (count > 0) qsort(relocations, count, sizeof(uint32_t), cmp_u32);

    size_t content = image_length;
    size_t length = image_length;
    if (length != 0) {
        while (content > 0 && image[content - 1] == 0) --content;
        length = (content + 15) & ~(size_t)15;
    }
    const size_t header = (count * 4 + 43) & ~(size_t)15;
    const size_t total = header + length;
    if ((total + 511) / 512 > 0xFFFF) return -1;
    uint8_t *f = (uint8_t *)calloc(total, 1);
    if (f == nullptr) return -1;

    // Room for the stack above the image, plus what the packed file asked for.
    int64_t stack = ((int64_t)(int16_t)ss * 16 + sp - (int64_t)length + 15) / 16;
    if (stack < 0) stack = 0;
    int64_t extra = stack + min_extra + 16;
    if (extra > 0xFFFF) extra = 0xFFFF;

    f[0] = 'M';
    f[1] = 'Z';
    wr16(f, 0x02, (uint16_t)(total % 512));
    wr16(f, 0x04, (uint16_t)((total + 511) / 512));
    wr16(f, 0x06, (uint16_t)count);
    wr16(f, 0x08, (uint16_t)((count * 4 + 43) / 16));
    wr16(f, 0x0A, (uint16_t)extra);
    wr16(f, 0x0C, 0xFFFF);
    wr16(f, 0x0E, ss);
    wr16(f, 0x10, sp);
    wr16(f, 0x14, ip);
    wr16(f, 0x16, cs);
    wr16(f, 0x18, 0x1C);
    for (size_t i = 0; i < count; ++i) {
        wr16(f, 0x1C + 4 * i, (uint16_t)(relocations[i] & 0x0F));
        wr16(f, 0x1C + 4 * i + 2, (uint16_t)(relocations[i] >> 4));
    }
    if (content > 0) memcpy(f + header, image, content);
    *output = f;
    *output_length = total;
    return 0;
}

// One PKLITE 1.12 pass (the caller has checked the version bytes): 0 or -1.
static int pklite_unpack(const uint8_t *input, size_t input_length, uint8_t **output, size_t *output_length) {
    if (!is_mz(input, input_length)) return -1;
    const int64_t size = header_size(input);
    const size_t header = (size_t)rd16(input, 0x08) * 16;
    if (size > (int64_t)input_length || size <= (int64_t)(header | 8)) return -1;
    const bool extra = (input[0x1D] & 0x10) != 0;
    const bool large = (input[0x1D] & 0x20) != 0;

    // The stub: every position checked leaves room for the next one's seven bytes.
    size_t k = header;
    size_t tried = 0;
    while (memcmp(input + k, kPkliteStub, sizeof kPkliteStub) != 0) {
        if (++tried == kPkliteStubSearch || (int64_t)(k + 9) >= size) return -1;
        ++k;
    }
    const int64_t start = (int64_t)header + input[k + 6] * 16 - 0x100;
    if (start <= 0 || start >= size) return -1;

    uint8_t *out = (uint8_t *)calloc(kPkliteOutSize, 1);
    if (out == nullptr) return -1;
    RelocList relocs;
    if (!reloc_init(&relocs, kPkliteRelocsFirst)) {
        free(out);
        return -1;
    }
    PkliteReader r;
    r.data = input;
    r.pos = (size_t)start;
    r.end = (size_t)size;
    r.exhausted = 0;
    r.word = pk_word(&r);
    r.bits_left = 16;

    int result = -1;
    long produced = pk_expand(&r, out, large, extra);
    size_t p = r.pos;
    if (produced >= 0 && (extra ? pk_relocs_long(input, r.end, &p, &relocs)
                                : pk_relocs_short(input, r.end, &p, &relocs)) &&
        p + 8 <= r.end) {
        result = build_mz(out, (size_t)produced, relocs.v, relocs.n, rd16(input, p), rd16(input, p + 2),
                          rd16(input, p + 4), rd16(input, p + 6), rd16(input, 0x0A), output, output_length);
    }
    free(relocs.v);
    free(out);
    return result;
}

int exepack_unpack(const uint8_t *input, size_t input_length, uint8_t **output, size_t *output_length) {
    static const char msg[] = "Packed file is corrupt";
    if (!is_mz(input, input_length)) return 1;

    // Recognition: a failing test means "not EXEPACK", not damage.
    const int64_t size = header_size(input);
    const size_t header = (size_t)rd16(input, 0x08) * 16;
    if (size > (int64_t)input_length || rd16(input, 0x14) != 0x10) return 1;
    const size_t packed = (size_t)rd16(input, 0x16) * 16;
    const size_t eh = header + packed;  // the EXEPACK header's file offset
    if ((int64_t)(eh + kExepackHeader) > size) return 1;
    if (input[eh + 0x0E] != 'R' || input[eh + 0x0F] != 'B') return 1;

    const size_t unpacked = (size_t)rd16(input, eh + 0x0C) * 16;
    if (unpacked < packed) return -1;
    uint8_t *buf = (uint8_t *)calloc(unpacked != 0 ? unpacked : 1, 1);
    if (buf == nullptr) return -1;
    if (packed > 0) memcpy(buf, input + header, packed);
    RelocList relocs;
    if (!reloc_init(&relocs, kExepackRelocsFirst)) {
        free(buf);
        return -1;
    }
    int result = -1;
    if (ep_expand(buf, packed, unpacked) && ep_relocs(input, (size_t)size, eh, msg, &relocs))
        result = build_mz(buf, unpacked, relocs.v, relocs.n, rd16(input, eh + 0x0A), rd16(input, eh + 0x08),
                          rd16(input, eh + 0x02), rd16(input, eh + 0x00), rd16(input, 0x0A), output, output_length);
    free(relocs.v);
    free(buf);
    return result;
}

int exe_unpack(const uint8_t *input, size_t input_length, uint8_t **output, size_t *output_length) {
    const uint8_t *cur = input;
    size_t cur_length = input_length;
    uint8_t *owned = nullptr;  // the last pass's output; never the caller's input
    for (int pass = 0; pass < kMaxLayers; ++pass) {
        if (!is_mz(cur, cur_length)) break;
        uint8_t *next = nullptr;
        size_t next_length = 0;
        int r;
        if (cur[0x1C] == 0x0C && (cur[0x1D] & 0x0F) == 1)
            r = pklite_unpack(cur, cur_length, &next, &next_length);
        else
            r = exepack_unpack(cur, cur_length, &next, &next_length);
        if (r == 1) break;
        free(owned);
        if (r != 0) return -1;
        owned = next;
        cur = next;
        cur_length = next_length;
    }
    if (owned == nullptr) return 1;
    *output = owned;
    *output_length = cur_length;
    return 0;
}
