/*
 * Packs test data with the ZIP methods Shrink (1) and Implode (6) and wraps it into archives.
 * Shrink turns the input straight into codes while keeping the table a decoder will hold; Implode
 * first collects literals and matches as tokens, then builds its trees from their counts and
 * writes trees and tokens. Both write their bits through BitWriter. An archive is built from local
 * headers and data first, and the central directory is copied from those headers, so the two agree
 * unless an entry asks for a difference.
 */
#include "tests/support/zip_fixture.h"

#include <algorithm>
#include <cstdio>
#include <queue>
#include <unordered_map>

namespace {

// Bits packed least significant first, as both methods read them.
struct BitWriter {
    std::vector<uint8_t> out;
    // The bits of the unfinished byte, the earliest at bit 0. n is how many there are and is below
    // 8 between calls.
    uint32_t acc = 0;
    int n = 0;

    // Takes the low bits of value, lowest first: put(1, 1) and then put(2, 2) leave acc at binary
    // 101 with n = 3.
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            acc |= ((value >> i) & 1u) << n;
            if (++n == 8) {
                out.push_back((uint8_t)acc);
                acc = 0;
                n = 0;
            }
        }
    }
    // The last byte is filled up with zero bits. The bytes stay in out, so a writer serves one
    // stream.
    std::vector<uint8_t> finish() {
        if (n > 0) out.push_back((uint8_t)acc);
        acc = 0;
        n = 0;
        return out;
    }
};

// ---- Shrink ----------------------------------------------------------------

constexpr int kShrinkCodes = 8192;
// Codes 0 to 255 stand for single bytes and 256 introduces a control step, so strings start at
// 257.
constexpr int kFirstFree = 257;
// Both marks are negative, so neither can be taken for a parent's code.
constexpr int16_t kFree = -1;
constexpr int16_t kRoot = -2;

// Mirrors the decoder's table. A code stands for its parent's string plus one byte, and dict finds
// it from that pair. Codes must be handed out in the very order the decoder uses, or the numbers
// written afterwards mean other strings.
struct Shrinker {
    int16_t parent[kShrinkCodes];
    uint8_t value[kShrinkCodes];
    bool usable[kShrinkCodes];  // the code's parent chain was intact when defined
    // Feeds the reuse statistic and has no influence on the stream.
    bool ever_freed[kShrinkCodes];
    std::unordered_map<uint32_t, int> dict;  // parent << 8 | byte -> code
    // The lowest unused code, or kShrinkCodes when the table is full.
    int next_free = kFirstFree;
    // Grows from 9 to at most 13 bits, enough for code 8191, and is not reduced by a partial
    // clear.
    int code_bits = 9;
    BitWriter bw;
    ZipFixtureShrinkStats st;

    Shrinker() {
        for (int i = 0; i < kShrinkCodes; ++i) {
            // Code 256 is marked free as well, but searches start at 257 or above, so it is not
            // handed out.
            parent[i] = i < 256 ? kRoot : kFree;
            value[i] = (uint8_t)i;
            usable[i] = i < 256;
            ever_freed[i] = false;
        }
    }

    void raw(int code) {
        bw.put((uint32_t)code, code_bits);
        // Counts control codes and their arguments along with the string codes.
        ++st.codes;
    }

    // A code wider than the current size is preceded by 256,1 steps.
    void emit(int code) {
        // Code 600 at 9 bits is too wide (600 >= 512): 256 and 1 go out in 9 bits, the width
        // becomes 10, and then 600 follows. The step itself has to use the old width, since the
        // decoder widens only after reading it.
        while (code >= (1 << code_bits)) {
            raw(256);
            raw(1);
            ++code_bits;
            st.max_code_bits = std::max(st.max_code_bits, code_bits);
        }
        raw(code);
    }

    int lowest_free(int from) {
        int c = from;
        while (c < kShrinkCodes && parent[c] != kFree) ++c;
        return c;
    }

    // Frees every code from 257 up that is no other code's parent.
    void partial_clear() {
        // Written before the table changes, at the point of the stream where the decoder does the
        // same clearing.
        raw(256);
        raw(2);
        ++st.partial_clears;
        std::vector<bool> has_child(kShrinkCodes, false);
        // Parents are marked in a pass of their own before anything is freed. In a chain 257, 300,
        // 400 only 400 goes; 300 survives this clear although its one child has gone. Parents that
        // are single bytes need no mark.
        for (int c = kFirstFree; c < kShrinkCodes; ++c)
            if (parent[c] > 256) has_child[parent[c]] = true;
        for (int c = kFirstFree; c < kShrinkCodes; ++c) {
            if (parent[c] == kFree || has_child[c]) continue;
            auto it = dict.find((uint32_t)parent[c] << 8 | value[c]);
            // An unusable code was not entered in dict, and its pair may belong to another code.
            // Erasing without this check could drop a live string.
            if (it != dict.end() && it->second == c) dict.erase(it);
            parent[c] = kFree;
            usable[c] = false;
            ever_freed[c] = true;
        }
        next_free = lowest_free(kFirstFree);
    }

    // Defines prev + byte the way the decoder will when it reads the next code.
    // A full table is partly cleared first; the decoder, one definition behind,
    // has the same table at that point.
    int define(int prev, uint8_t byte) {
        if (next_free >= kShrinkCodes) partial_clear();
        int code = next_free;
        if (ever_freed[code]) ++st.reused_codes;
        // A clear can free the previous code itself; the new code then hangs
        // off a freed (or its own) slot and is never written.
        bool ok = usable[prev];
        // The slot is filled even when the new code is unusable, because the decoder fills it too
        // and later codes would otherwise get different numbers. Being left out of dict keeps such
        // a code from being emitted.
        parent[code] = (int16_t)prev;
        value[code] = byte;
        usable[code] = ok;
        if (ok) dict[(uint32_t)prev << 8 | byte] = code;
        // code was the lowest free one, so the search can go on from the next.
        next_free = lowest_free(code + 1);
        return code;
    }
};

// ---- Implode ---------------------------------------------------------------

// Code lengths of a complete prefix code over all symbols (each gets at least
// one bit), no code longer than 16 bits.
std::vector<int> code_lengths(std::vector<uint32_t> freq) {
    // Builds a Huffman tree by joining the two lightest nodes until one is left. If a code comes
    // out longer than 16 bits, the counts are halved and the tree is built again.
    const int n = (int)freq.size();
    for (;;) {
        // The parent of each node: n symbols first, then up to n - 1 joined nodes. The root keeps
        // -1.
        std::vector<int> up(2 * n, -1);
        typedef std::pair<uint64_t, int> Node;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
        // The added 1 gives unused symbols a weight and thus a code. Equal weights are ordered by
        // index, so the same counts give the same tree.
        for (int i = 0; i < n; ++i) q.push(Node(freq[i] + 1, i));
        int next = n;
        while (q.size() > 1) {
            Node a = q.top();
            q.pop();
            Node b = q.top();
            q.pop();
            up[a.second] = next;
            up[b.second] = next;
            q.push(Node(a.first + b.first, next++));
        }
        std::vector<int> len(n);
        int longest = 0;
        for (int i = 0; i < n; ++i) {
            int d = 0;
            // The code length is the number of steps up to the root.
            for (int k = i; up[k] >= 0; k = up[k]) ++d;
            len[i] = d;
            longest = std::max(longest, d);
        }
        if (longest <= 16) return len;
        // Halving flattens the differences. At worst all counts reach 0 and the weights are equal,
        // which gives 8 bits for 256 symbols and 6 for 64, so the loop ends.
        for (uint32_t &f : freq) f >>= 1;
    }
}

// The Shannon-Fano codes of the format: symbols ordered by length, then by
// value; walking that order from its end, the code grows by one unit of the
// current length. Codes are left-aligned in 16 bits.
std::vector<uint16_t> shannon_fano(const std::vector<int> &len) {
    const int n = (int)len.size();
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    // The stable sort keeps symbols of equal length in order of value, on which the decoder's own
    // assignment of codes depends.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return len[a] < len[b]; });
    std::vector<uint16_t> code(n);
    uint32_t c = 0, inc = 0;
    int last = 0;
    for (int i = n - 1; i >= 0; --i) {
        int s = order[i];
        // Adds the step of the symbol before, ahead of any change of length. Lengths 1, 2, 2 give,
        // from the end, 0x0000, 0x4000 and 0x8000: the codes 00, 01 and 1.
        c += inc;
        if (len[s] != last) {
            last = len[s];
            inc = 1u << (16 - last);
        }
        code[s] = (uint16_t)c;
    }
    return code;
}

// Tree description: a count byte, then runs of (count - 1) << 4 | (length - 1).
void put_tree(std::vector<uint8_t> &out, const std::vector<int> &len) {
    std::vector<uint8_t> desc;
    for (size_t i = 0; i < len.size();) {
        // A run holds at most 16 symbols so that its count fits four bits. 18 symbols of length 5
        // become 0xF4 and 0x14, preceded by a count byte of 1, one less than the number of
        // description bytes.
        size_t j = i;
        while (j < len.size() && len[j] == len[i] && j - i < 16) ++j;
        desc.push_back((uint8_t)((j - i - 1) << 4 | (len[i] - 1)));
        i = j;
    }
    out.push_back((uint8_t)(desc.size() - 1));
    out.insert(out.end(), desc.begin(), desc.end());
}

// Both vectors are indexed by symbol. Of a code just the top len bits count.
struct Tree {
    std::vector<int> len;
    std::vector<uint16_t> code;
};

Tree make_tree(const std::vector<uint32_t> &freq) {
    Tree t;
    t.len = code_lengths(freq);
    t.code = shannon_fano(t.len);
    return t;
}

// The code is read from its leftmost bit on.
void put_code(BitWriter &bw, const Tree &t, int sym) {
    // BitWriter puts the low bit of a value first, so the code goes out bit by bit from bit 15
    // down.
    for (int j = 0; j < t.len[sym]; ++j) bw.put((t.code[sym] >> (15 - j)) & 1u, 1);
}

// lit counts for a literal, len and dist for a match. dist is 1 for the byte just before.
struct Token {
    bool match;
    uint8_t lit;
    int len;
    int dist;
};

// The Implode stream of a token list: the trees its symbols' counts give,
// then the tokens.
std::vector<uint8_t> implode_tokens(const std::vector<Token> &tokens, bool dict8k, bool literal_tree,
                                    ZipFixtureImplodeStats *stats) {
    // The low bits of a distance are written plainly and the rest through a tree. With 7 bits for
    // 8192 and 6 for 4096 the rest stays within 0 to 63, the 64 symbols of that tree.
    const int low_bits = dict8k ? 7 : 6;
    const int min_len = literal_tree ? 3 : 2;
    ZipFixtureImplodeStats &st = *stats;
    std::vector<uint32_t> lit_freq(256, 0), len_freq(64, 0), dist_freq(64, 0);
    for (const Token &t : tokens) {
        if (!t.match) {
            ++lit_freq[t.lit];
            continue;
        }
        // Symbol 63 stands for 63 and anything longer, so the counting must cap as the writing
        // below does.
        ++len_freq[std::min(t.len - min_len, 63)];
        ++dist_freq[(t.dist - 1) >> low_bits];
    }
    // The length and distance trees are built and written even when there is no match. The literal
    // tree stays empty unless asked for.
    Tree lit_tree, len_tree = make_tree(len_freq), dist_tree = make_tree(dist_freq);
    std::vector<uint8_t> out;
    if (literal_tree) {
        lit_tree = make_tree(lit_freq);
        put_tree(out, lit_tree.len);
        for (int l : lit_tree.len) st.max_code_bits = std::max(st.max_code_bits, l);
    }
    put_tree(out, len_tree.len);
    put_tree(out, dist_tree.len);
    for (int l : len_tree.len) st.max_code_bits = std::max(st.max_code_bits, l);
    for (int l : dist_tree.len) st.max_code_bits = std::max(st.max_code_bits, l);

    BitWriter bw;
    for (const Token &t : tokens) {
        if (!t.match) {
            bw.put(1, 1);
            if (literal_tree)
                put_code(bw, lit_tree, t.lit);
            else
                bw.put(t.lit, 8);
            ++st.literals;
            continue;
        }
        bw.put(0, 1);
        int d = t.dist - 1;
        // Distance 200 with 6 low bits: d is 199, so 7 is written plainly and symbol 3 through the
        // tree.
        bw.put((uint32_t)d & ((1u << low_bits) - 1), low_bits);
        put_code(bw, dist_tree, d >> low_bits);
        int l = t.len - min_len;
        // Length 100 with a minimum of 2 gives l = 98: symbol 63 and then a byte of 35. Exactly 63
        // needs the extra byte too, as 0, because the decoder reads one after that symbol.
        if (l >= 63) {
            put_code(bw, len_tree, 63);
            bw.put((uint32_t)(l - 63), 8);
            ++st.long_matches;
        } else {
            put_code(bw, len_tree, l);
        }
        ++st.matches;
    }
    std::vector<uint8_t> bits = bw.finish();
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

void put_u16(std::vector<uint8_t> &v, uint32_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

void put_u32(std::vector<uint8_t> &v, uint32_t x) {
    put_u16(v, x & 0xFFFF);
    put_u16(v, x >> 16);
}

// Overwrites four bytes that must already exist, low byte first.
void put_u32_at(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = (uint8_t)(x >> (8 * i));
}

uint16_t get_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t get_u32(const uint8_t *p) { return (uint32_t)get_u16(p) | (uint32_t)get_u16(p + 2) << 16; }

// The central directory's record of the entry whose local header is at h
// (at offset in the archive): the header's fields, made by MS-DOS, no extra
// field, no comment.
void put_central(std::vector<uint8_t> &central, const uint8_t *h, uint32_t offset) {
    const uint16_t name_len = get_u16(h + 26);
    put_u32(central, 0x02014B50);
    put_u16(central, get_u16(h + 4));  // made by MS-DOS, the version needed
    // These 22 bytes land at 6 to 27 of the record, which puts the packed size at 20, the unpacked
    // size at 24 and the name length at 28. zip_fixture_archive patches by these places.
    central.insert(central.end(), h + 4, h + 26);  // version needed to the sizes
    put_u16(central, name_len);
    put_u16(central, 0);  // extra field
    put_u16(central, 0);  // comment
    put_u16(central, 0);  // disk
    put_u16(central, 0);  // internal attributes
    put_u32(central, 0);  // external attributes
    put_u32(central, offset);
    central.insert(central.end(), h + 30, h + 30 + name_len);
}

// The directory after the entries, and the end record.
void put_directory(std::vector<uint8_t> &out, const std::vector<uint8_t> &central, uint16_t count,
                   const std::vector<uint8_t> &comment) {
    // Has to be taken before the directory is appended, as it is where the directory starts.
    const uint32_t central_offset = (uint32_t)out.size();
    out.insert(out.end(), central.begin(), central.end());
    put_u32(out, 0x06054B50);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, count);
    put_u16(out, count);
    put_u32(out, (uint32_t)central.size());
    put_u32(out, central_offset);
    put_u16(out, (uint16_t)comment.size());
    out.insert(out.end(), comment.begin(), comment.end());
}

}  // namespace

// Greedy: w is the code of the longest known string so far, and it is emitted when the next byte
// makes a string dict does not have. That longer string is then defined.
std::vector<uint8_t> zip_fixture_shrink(const std::vector<uint8_t> &in, ZipFixtureShrinkStats *stats) {
    // There is no first byte to start w with, so an empty input gives an empty stream.
    if (in.empty()) {
        if (stats) *stats = ZipFixtureShrinkStats();
        return {};
    }
    Shrinker *s = new Shrinker();
    int w = in[0];
    int last_defined = -1;
    for (size_t i = 1; i < in.size(); ++i) {
        uint8_t c = in[i];
        auto it = s->dict.find((uint32_t)w << 8 | c);
        if (it != s->dict.end()) {
            w = it->second;
            continue;
        }
        // Counts codes used right after their definition, which the decoder has not completed when
        // it reads them. Three equal bytes 97 do this: 97 is emitted, 257 is defined as two of
        // them, and 257 is emitted next.
        if (w == last_defined) ++s->st.kwkwk;
        // Emitting comes before defining: define may start a partial clear, and its control codes
        // have to follow this code in the stream.
        s->emit(w);
        last_defined = s->define(w, c);
        w = c;
    }
    if (w == last_defined) ++s->st.kwkwk;
    // The string still pending at the end; no byte follows it, so nothing is defined.
    s->emit(w);
    std::vector<uint8_t> out = s->bw.finish();
    if (stats) *stats = s->st;
    delete s;
    return out;
}

std::vector<uint8_t> zip_fixture_shrink(const std::vector<uint8_t> &in) { return zip_fixture_shrink(in, nullptr); }

std::vector<uint8_t> zip_fixture_implode(const std::vector<uint8_t> &in, bool dict8k, bool literal_tree,
                                         ZipFixtureImplodeStats *stats) {
    const int wsize = dict8k ? 8192 : 4096;
    const int min_len = literal_tree ? 3 : 2;
    const int max_len = min_len + 63 + 255;
    ZipFixtureImplodeStats st;

    // The window starts as zero bytes, which a match may copy from.
    std::vector<uint8_t> buf(wsize, 0);
    buf.insert(buf.end(), in.begin(), in.end());
    const size_t n = buf.size();
    // head gives the newest position of a byte pair and prev the one before it with the same pair,
    // so a chain runs from near to far.
    std::vector<int> head(1 << 16, -1), prev(n, -1);
    auto hash = [&](size_t p) { return (buf[p] | buf[p + 1] << 8) & 0xFFFF; };
    auto insert = [&](size_t p) {
        // The last byte has no pair, and hash would read past the end.
        if (p + 1 >= n) return;
        int h = hash(p);
        prev[p] = head[h];
        head[h] = (int)p;
    };
    // Makes the zero bytes before the input findable as match sources from the first position on.
    for (size_t p = 0; p < (size_t)wsize; ++p) insert(p);

    std::vector<Token> tokens;
    for (size_t p = wsize; p < n;) {
        int best_len = 0, best_dist = 0;
        if (p + 1 < n) {
            int chain = 0;
            // At most 256 candidates are tried, which bounds the time on repetitive input but can
            // miss a longer match.
            for (int q = head[hash(p)]; q >= 0 && chain < 256; q = prev[q], ++chain) {
                int dist = (int)(p - q);
                // Later candidates are farther still, so the search can stop here.
                if (dist > wsize) break;
                int l = 0;
                while (l < max_len && p + l < n && buf[q + l] == buf[p + l]) ++l;
                // Strictly longer, so among equal lengths the nearest one wins. The compared
                // ranges may overlap: a run can be copied from distance 1.
                if (l > best_len) {
                    best_len = l;
                    best_dist = dist;
                }
            }
        }
        if (best_len >= min_len) {
            tokens.push_back({true, 0, best_len, best_dist});
            // p - wsize is the position in the input, so a distance of 5 at position 3 reaches two
            // bytes before the start.
            if ((size_t)best_dist > p - wsize) ++st.before_start;
            // The positions inside the match are entered too, so later matches can begin there.
            for (int k = 0; k < best_len; ++k) insert(p + k);
            p += best_len;
        } else {
            tokens.push_back({false, buf[p], 0, 0});
            insert(p);
            ++p;
        }
    }

    std::vector<uint8_t> out = implode_tokens(tokens, dict8k, literal_tree, &st);
    if (stats) *stats = st;
    return out;
}

std::vector<uint8_t> zip_fixture_implode(const std::vector<uint8_t> &in, bool dict8k, bool literal_tree) {
    return zip_fixture_implode(in, dict8k, literal_tree, nullptr);
}

// Makes the tokens directly, without holding size bytes of input. A size of 321 gives one match of
// 320 and one literal zero, since a match needs at least two bytes.
std::vector<uint8_t> zip_fixture_implode_zeros(uint32_t size) {
    // Matches of the longest length at distance 1 from the first byte on:
    // every one copies zeros from before the start.
    const int min_len = 2, max_len = min_len + 63 + 255;
    std::vector<Token> tokens;
    for (uint32_t left = size; left > 0;) {
        if (left < (uint32_t)min_len) {
            tokens.push_back({false, 0, 0, 0});
            left -= 1;
            continue;
        }
        const int len = left < (uint32_t)max_len ? (int)left : max_len;
        tokens.push_back({true, 0, len, 1});
        left -= (uint32_t)len;
    }
    ZipFixtureImplodeStats st;
    return implode_tokens(tokens, false, false, &st);
}

uint32_t zip_fixture_crc32(const std::vector<uint8_t> &data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= b;
        // 0 minus the low bit is a mask of all ones or of zeros, so the polynomial is applied only
        // when the bit shifted out was 1. No data gives a CRC of 0.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint8_t> zip_fixture_archive(const std::vector<ZipFixtureEntry> &entries) {
    const uint16_t dos_time = 12 << 11;                          // 12:00:00
    const uint16_t dos_date = (1993 - 1980) << 9 | 6 << 5 | 1;  // 1993-06-01
    std::vector<uint8_t> out, central;
    for (const ZipFixtureEntry &e : entries) {
        std::vector<uint8_t> packed;
        uint16_t flags = e.flags_extra;
        // Ready-packed bytes go in as they are, and CRC and size are then taken from the entry, so
        // they can disagree with the content.
        if (e.packed != nullptr) {
            packed = *e.packed;
            // Bit 1 of the flags tells the decoder of the 8 KB window and bit 2 of the literal
            // tree; they must match the way the data was packed.
            if (e.method == 6) flags |= (e.dict8k ? 2 : 0) | (e.literal_tree ? 4 : 0);
        } else if (e.method == 1) {
            packed = zip_fixture_shrink(e.data);
        } else if (e.method == 6) {
            packed = zip_fixture_implode(e.data, e.dict8k, e.literal_tree);
            flags |= (e.dict8k ? 2 : 0) | (e.literal_tree ? 4 : 0);
        } else {
            // Other method numbers are written to the header as given, with the data unpacked.
            packed = e.data;
        }
        const uint32_t crc = e.packed != nullptr ? e.crc : zip_fixture_crc32(e.data);
        const uint32_t size = e.packed != nullptr ? e.size : (uint32_t)e.data.size();
        uint32_t offset = (uint32_t)out.size();
        uint16_t version = 10;

        put_u32(out, 0x04034B50);
        put_u16(out, version);
        put_u16(out, flags);
        put_u16(out, (uint16_t)e.method);
        put_u16(out, dos_time);
        put_u16(out, dos_date);
        put_u32(out, crc);
        put_u32(out, (uint32_t)packed.size());
        put_u32(out, size);
        put_u16(out, (uint16_t)e.name.size());
        put_u16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), packed.begin(), packed.end());

        const size_t record = central.size();
        // The header is read back from out once it is complete. The pointer is used for this call
        // alone, as the next growth of out may move the bytes.
        put_central(central, out.data() + offset, offset);
        // Changes the sizes in the directory and leaves the local header as it was. The sum wraps
        // at 32 bits, so an offset converted from a negative number lowers the size.
        put_u32_at(central, record + 20, get_u32(central.data() + record + 20) + (uint32_t)e.directory_packed_off);
        put_u32_at(central, record + 24, get_u32(central.data() + record + 24) + (uint32_t)e.directory_unpacked_off);
        if (!e.directory_name.empty()) {
            // Cuts the record to its 46 fixed bytes, dropping the copied name before the other one
            // is appended.
            central.resize(record + 46);
            put_u32_at(central, record + 28, (uint32_t)e.directory_name.size());  // name length, extra field 0
            central.insert(central.end(), e.directory_name.begin(), e.directory_name.end());
        }
    }
    put_directory(out, central, (uint16_t)entries.size(), {});
    return out;
}

std::vector<uint8_t> zip_fixture_with_directory(const std::vector<uint8_t> &locals, const std::vector<uint8_t> &comment) {
    std::vector<uint8_t> out = locals, central;
    uint16_t count = 0;
    // Follows the local headers from the start and stops at the first place without the signature
    // or with fewer than 30 bytes left. The packed size in each header must be right, as it leads
    // to the next: a name of 5 and 100 packed bytes advance by 135.
    for (size_t pos = 0; pos + 30 <= locals.size() && get_u32(locals.data() + pos) == 0x04034B50; ++count) {
        const uint8_t *h = locals.data() + pos;
        put_central(central, h, (uint32_t)pos);
        pos += 30 + get_u16(h + 26) + get_u16(h + 28) + get_u32(h + 18);
    }
    put_directory(out, central, count, comment);
    return out;
}

bool zip_fixture_write(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may be written only on closing, so a full disk can first show here.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}
