#include "machine/crt_format.h"

#include <cstdio>
#include <cstring>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "runtime/memory.h"

// ---- sprintf ------------------------------------------------------------------

namespace {

// The variable arguments: words read upwards from a guest address.
struct ArgCursor {
    uint16_t seg, off;
    uint16_t word() {
        uint16_t w = mem_rd16(seg, off);
        off = (uint16_t)(off + 2);
        return w;
    }
    uint32_t dword() {
        uint32_t lo = word();
        return lo | (uint32_t)word() << 16;
    }
};

// One conversion as it is parsed: the length of the conversion text the library keeps
// (it decides where width and precision digits stop counting) and the values
// the host conversion is built from.
struct Spec {
    int len;
    char flags[8];
    int nflags;
    bool has_width;
    int width;      // negative from "*": left aligned
    int precision;  // -1: none
};

// A "*" value is kept in the conversion text in decimal.
int decimal_length(int v) {
    char digits[16];
    return std::snprintf(digits, sizeof digits, "%d", v);
}

int clamp_field(long v) { return v > CRT_FIELD_MAX ? CRT_FIELD_MAX : (int)v; }

// Appends a typed digit to a field value that stays just above the cap.
long add_digit(long v, char ch) { return v > CRT_FIELD_MAX ? v : v * 10 + (ch - '0'); }

// The host format: "%", the flags, the width (negative from "*" means left
// aligned), the precision, then the length and conversion suffix.
void host_format(const Spec *s, const char *suffix, char *out, size_t size) {
    int n = std::snprintf(out, size, "%%%.*s", s->nflags, s->flags);
    if (s->has_width) n += std::snprintf(out + n, size - n, "%d", s->width);
    if (s->precision >= 0) n += std::snprintf(out + n, size - n, ".%d", s->precision);
    std::snprintf(out + n, size - n, "%s", suffix);
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

int crt_sprintf(uint16_t dseg, uint16_t doff, uint16_t fseg, uint16_t foff, uint16_t aseg, uint16_t aoff) {
    char fmt[CRT_FORMAT_MAX];
    char out[CRT_OUTPUT_MAX];
    char piece[CRT_PIECE_MAX];
    char host[CRT_SPEC_MAX + 8];
    dos_read_cstr(fseg, foff, fmt, sizeof fmt);
    ArgCursor args = {aseg, aoff};
    int len = 0;
    const int limit = CRT_OUTPUT_MAX - 1;

    const char *p = fmt;
    while (*p && len < limit) {
        if (*p != '%') {
            out[len++] = *p++;
            continue;
        }
        ++p;
        Spec s;
        s.nflags = 0;
        s.has_width = false;
        s.width = 0;
        s.precision = -1;
        s.len = 1;  // the "%"
        // a. flags, at most seven
        while (s.nflags < 7 && *p && std::strchr(" #+-0", *p)) {
            s.flags[s.nflags++] = *p++;
            ++s.len;
        }
        // b. width
        if (*p == '*') {
            ++p;
            int w = (int16_t)args.word();
            s.len += decimal_length(w);
            s.has_width = true;
            s.width = w < 0 ? -clamp_field(-(long)w) : clamp_field(w);
        } else {
            long w = 0;
            while (is_digit(*p) && s.len <= 16) {
                w = add_digit(w, *p++);
                s.has_width = true;
                ++s.len;
            }
            s.width = clamp_field(w);
        }
        // c. precision; a negative "*" precision counts as none
        if (*p == '.') {
            ++p;
            ++s.len;
            if (*p == '*') {
                ++p;
                int v = (int16_t)args.word();
                s.len += decimal_length(v);
                s.precision = v < 0 ? -1 : clamp_field(v);
            } else {
                long v = 0;
                while (is_digit(*p) && s.len <= 24) {
                    v = add_digit(v, *p++);
                    ++s.len;
                }
                s.precision = clamp_field(v);
            }
        }
        // d. size prefixes; only "l" matters
        bool is_long = false;
        while (*p && std::strchr("hlFNL", *p)) is_long |= *p++ == 'l';
        // f. a format ending inside a conversion ends the output
        if (*p == '\0') break;
        // e. the conversion
        char conv = *p++;
        int n = 0;
        switch (conv) {
        case '%':
            piece[0] = '%';
            n = 1;
            break;
        case 'c':
            host_format(&s, "c", host, sizeof host);
            n = std::snprintf(piece, sizeof piece, host, (int)(uint8_t)args.word());
            break;
        case 'd':
        case 'i': {
            long v = is_long ? (long)(int32_t)args.dword() : (long)(int16_t)args.word();
            host_format(&s, "ld", host, sizeof host);
            n = std::snprintf(piece, sizeof piece, host, v);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            unsigned long v = is_long ? (unsigned long)args.dword() : (unsigned long)args.word();
            char suffix[3] = {'l', conv, '\0'};
            host_format(&s, suffix, host, sizeof host);
            n = std::snprintf(piece, sizeof piece, host, v);
            break;
        }
        case 's': {
            char text[CRT_FORMAT_MAX];
            uint32_t sp = args.dword();
            dos_read_cstr(fptr_seg(sp), fptr_off(sp), text, sizeof text);
            host_format(&s, "s", host, sizeof host);
            n = std::snprintf(piece, sizeof piece, host, text);
            break;
        }
        default:
            std::fprintf(stderr, "do2: sprintf: unsupported conversion %%%c\n", conv);
            continue;
        }
        // g. the bytes the host really wrote (a %c of 0 is one of them)
        if (n < 0) n = 0;
        if (n > CRT_PIECE_MAX - 1) n = CRT_PIECE_MAX - 1;
        if (n > limit - len) n = limit - len;
        std::memcpy(out + len, piece, (size_t)n);
        len += n;
    }
    mem_write_block(dseg, doff, out, (size_t)len);
    mem_wr8(dseg, (uint16_t)(doff + len), 0);
    return len;
}

void s_sprintf(CpuContext *c) {
    uint32_t dest = farg_ptr(c, 0), fmt = farg_ptr(c, 2);
    crt_require_dest(dest, "sprintf");
    int n = crt_sprintf(fptr_seg(dest), fptr_off(dest), fptr_seg(fmt), fptr_off(fmt), c->SS,
                        (uint16_t)(c->SP + 12));
    crt_ret16(c, (uint16_t)n);
    crt_retf(c);
}

// ---- itoa, ltoa, atol -----------------------------------------------------------

void ltoa_into(CpuContext *c, int32_t value, int is_long, uint32_t dest, int radix) {
    if (radix < 2 || radix > 36) radix = 10;
    bool negative = radix == 10 && value < 0;
    uint32_t mag;
    if (negative)
        mag = 0u - (uint32_t)value;
    else
        mag = is_long ? (uint32_t)value : (uint32_t)(uint16_t)value;
    char digits[33];
    int n = 0;
    do {
        uint32_t d = mag % (uint32_t)radix;
        digits[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
        mag /= (uint32_t)radix;
    } while (mag != 0);
    crt_require_dest(dest, is_long ? "ltoa" : "itoa");
    uint16_t seg = fptr_seg(dest), off = fptr_off(dest);
    if (negative) mem_wr8(seg, off++, '-');
    while (n > 0) mem_wr8(seg, off++, (uint8_t)digits[--n]);
    mem_wr8(seg, off, 0);
    crt_ret32(c, dest);
}

void s_itoa(CpuContext *c) {
    ltoa_into(c, (int16_t)farg_word(c, 0), 0, farg_ptr(c, 1), (int16_t)farg_word(c, 3));
    crt_retf(c);
}

void s_ltoa(CpuContext *c) {
    ltoa_into(c, (int32_t)farg_ptr(c, 0), 1, farg_ptr(c, 2), (int16_t)farg_word(c, 4));
    crt_retf(c);
}

uint32_t crt_atol(const char *text) {
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint32_t v = 0;
    for (; is_digit(*p); ++p) v = v * 10u + (uint32_t)(*p - '0');
    return negative ? 0u - v : v;
}

void s_atol(CpuContext *c) {
    char text[CRT_ATOL_MAX];
    uint32_t p = farg_ptr(c, 0);
    dos_read_cstr(fptr_seg(p), fptr_off(p), text, sizeof text);
    crt_ret32(c, crt_atol(text));
    crt_retf(c);
}
