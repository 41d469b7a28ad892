// ZIP extraction: local-header walk, Shrink and Implode decoders, CRC-32.
#include "launcher/zip.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/datadir.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_read.h"

namespace {

constexpr uint32_t ZIP_LOCAL_SIG = 0x04034B50;
constexpr uint32_t ZIP_CENTRAL_SIG = 0x02014B50;
constexpr uint32_t ZIP_END_SIG = 0x06054B50;
constexpr size_t ZIP_LOCAL_SIZE = 30;
constexpr size_t ZIP_PATH_SIZE = 1024;

uint16_t zip_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t zip_u32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// Where the last failure's message names its entry or archive: the byte
// offset and length of the name in the message.
size_t g_zip_name_at, g_zip_name_length;

// Notes the place in the message of the format's conversion `which` (from
// 1; 0: the first conversion that takes a text), as vsnprintf fills it.
void zip_note_name(size_t message_size, int which, const char *fmt, va_list ap) {
    g_zip_name_at = g_zip_name_length = 0;
    int count = 0;
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char *end = p + 1;
        while (*end != '\0' && std::strchr("-+ #0123456789.*hlLqjzt", *end) != nullptr) ++end;
        if (*end == '\0') return;
        ++count;
        if (which == count || (which == 0 && *end == 's')) {
            char prefix[256];
            const size_t start = (size_t)(p - fmt), stop = (size_t)(end + 1 - fmt);
            if (stop >= sizeof prefix) return;
            va_list copy;
            std::memcpy(prefix, fmt, start);
            prefix[start] = '\0';
            va_copy(copy, ap);
            const int before = vsnprintf(nullptr, 0, prefix, copy);
            va_end(copy);
            std::memcpy(prefix, fmt, stop);
            prefix[stop] = '\0';
            va_copy(copy, ap);
            const int through = vsnprintf(nullptr, 0, prefix, copy);
            va_end(copy);
            if (before < 0 || through < before || message_size == 0) return;
            const size_t last = message_size - 1;
            g_zip_name_at = (size_t)before < last ? (size_t)before : last;
            g_zip_name_length = ((size_t)through < last ? (size_t)through : last) - g_zip_name_at;
            return;
        }
        p = end;
    }
}

// Fills the message and notes where it names its entry or archive (the
// conversion `which`, see zip_note_name). -1.
int zip_vfail(char *message, size_t message_size, int which, const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    zip_note_name(message != nullptr ? message_size : 0, which, fmt, copy);
    va_end(copy);
    if (message != nullptr && message_size > 0) vsnprintf(message, message_size, fmt, ap);
    return -1;
}

// A failure whose message names its entry or archive by the conversion
// `which` of its format.
int zip_fail_naming(char *message, size_t message_size, int which, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int zip_fail_naming(char *message, size_t message_size, int which, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    zip_vfail(message, message_size, which, fmt, ap);
    va_end(ap);
    return -1;
}

// A failure whose message names its entry or archive by its first text.
int zip_fail(char *message, size_t message_size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int zip_fail(char *message, size_t message_size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    zip_vfail(message, message_size, 0, fmt, ap);
    va_end(ap);
    return -1;
}

// ---------------------------------------------------------------- CRC-32

uint32_t g_crc32_table[256];
bool g_crc32_ready = false;

void crc32_init() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_crc32_table[i] = c;
    }
    g_crc32_ready = true;
}

// ---------------------------------------------------------------- Shrink

constexpr int SHRINK_CODES = 8192;
constexpr int SHRINK_FIRST_FREE = 257;
constexpr int16_t SHRINK_FREE = -1;
constexpr int16_t SHRINK_ROOT = -2;

int16_t g_shrink_parent[SHRINK_CODES];
uint8_t g_shrink_value[SHRINK_CODES];
uint8_t g_shrink_stack[SHRINK_CODES];
uint8_t g_shrink_used[SHRINK_CODES];

int shrink_next_free(int from) {
    while (from < SHRINK_CODES && g_shrink_parent[from] != SHRINK_FREE) ++from;
    return from;
}

// Frees every code from 257 up that is no other code's parent.
void shrink_partial_clear() {
    memset(g_shrink_used, 0, sizeof g_shrink_used);
    for (int c = SHRINK_FIRST_FREE; c < SHRINK_CODES; ++c)
        if (g_shrink_parent[c] > 256) g_shrink_used[g_shrink_parent[c]] = 1;
    for (int c = SHRINK_FIRST_FREE; c < SHRINK_CODES; ++c)
        if (!g_shrink_used[c]) g_shrink_parent[c] = SHRINK_FREE;
}

// Collects the string of a code onto the stack, last byte first; returns its
// length, or -1 when the chain reaches a free code or outgrows the stack.
int shrink_string(int code) {
    int n = 0;
    for (;;) {
        if (n == SHRINK_CODES) return -1;
        const int16_t parent = g_shrink_parent[code];
        if (parent == SHRINK_FREE) return -1;
        g_shrink_stack[n++] = g_shrink_value[code];
        if (parent == SHRINK_ROOT) return n;
        code = parent;
    }
}

// ---------------------------------------------------------------- Implode

void bits_init(ZipBitReader *r, const uint8_t *data, size_t length) {
    r->data = data;
    r->pos = 0;
    r->end = length;
    r->bits = 0;
    r->bits_left = 0;
    r->exhausted = false;
}

// n raw bits (1-16), least significant first.
uint32_t bits_take(ZipBitReader *r, int n) {
    while (r->bits_left < n) {
        uint32_t byte = 0;
        if (r->pos < r->end) byte = r->data[r->pos++];
        else r->exhausted = true;
        r->bits |= byte << r->bits_left;
        r->bits_left += 8;
    }
    const uint32_t v = r->bits & ((1u << n) - 1u);
    r->bits >>= n;
    r->bits_left -= n;
    return v;
}

// Canonical decoding with every code bit inverted, which is what the
// Shannon-Fano codes of Implode come to.
int tree_decode(ZipBitReader *r, const ZipTree *t) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 16; ++len) {
        code |= (int)(bits_take(r, 1) ^ 1u);
        const int count = t->count[len];
        if (code - first < count) return t->symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

}  // namespace

void zip_failed_name(size_t *at, size_t *length) {
    *at = g_zip_name_at;
    *length = g_zip_name_length;
}

uint32_t crc32_buf(const uint8_t *data, size_t length) {
    if (!g_crc32_ready) crc32_init();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = g_crc32_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

int unshrink(const uint8_t *data, size_t data_length, uint8_t *output, size_t output_length) {
    if (output_length == 0) return 0;
    for (int c = 0; c < SHRINK_CODES; ++c) {
        g_shrink_parent[c] = c < 256 ? SHRINK_ROOT : SHRINK_FREE;
        g_shrink_value[c] = (uint8_t)c;
    }
    int next_free = SHRINK_FIRST_FREE;
    int code_size = 9;
    int prev = -1;
    size_t out = 0;
    const uint64_t total_bits = (uint64_t)data_length * 8u;
    uint64_t bit_pos = 0;

    auto read_code = [&](int *code) {
        if (bit_pos + (uint64_t)code_size > total_bits) return false;
        int v = 0;
        for (int i = 0; i < code_size; ++i, ++bit_pos)
            v |= ((data[bit_pos >> 3] >> (bit_pos & 7)) & 1) << i;
        *code = v;
        return true;
    };

    for (;;) {
        int code;
        if (!read_code(&code)) return -1;  // input ended before the output was full
        if (code == 256) {
            int sub;
            if (!read_code(&sub)) return -1;
            if (sub == 1) {
                if (code_size == 13) return -1;
                ++code_size;
            } else if (sub == 2) {
                shrink_partial_clear();
                next_free = shrink_next_free(SHRINK_FIRST_FREE);
            } else {
                return -1;
            }
            continue;
        }

        int len;
        uint8_t first;
        if (g_shrink_parent[code] == SHRINK_FREE) {
            // The code being defined in this very step: previous string plus
            // its own first byte.
            if (code != next_free || prev < 0) return -1;
            len = shrink_string(prev);
            if (len < 0 || len == SHRINK_CODES) return -1;
            first = g_shrink_stack[len - 1];
            memmove(g_shrink_stack + 1, g_shrink_stack, (size_t)len);
            g_shrink_stack[0] = first;
            ++len;
        } else {
            len = shrink_string(code);
            if (len < 0) return -1;
            first = g_shrink_stack[len - 1];
        }
        for (int i = len - 1; i >= 0 && out < output_length; --i) output[out++] = g_shrink_stack[i];

        if (prev >= 0 && next_free < SHRINK_CODES) {
            g_shrink_parent[next_free] = (int16_t)prev;
            g_shrink_value[next_free] = first;
            next_free = shrink_next_free(next_free + 1);
        }
        prev = code;
        if (out == output_length) return 0;
    }
}

int read_tree(ZipBitReader *reader, ZipTree *tree, int symbol_count) {
    // Description bytes are whole bytes at the reader's position.
    if (reader->pos >= reader->end) return -1;
    const int bytes = reader->data[reader->pos++] + 1;
    uint8_t lengths[256];
    int n = 0;
    for (int i = 0; i < bytes; ++i) {
        if (reader->pos >= reader->end) return -1;
        const uint8_t b = reader->data[reader->pos++];
        const int codes = (b >> 4) + 1, bit_length = (b & 0x0F) + 1;
        if (n + codes > symbol_count) return -1;
        for (int k = 0; k < codes; ++k) lengths[n++] = (uint8_t)bit_length;
    }
    if (n != symbol_count) return -1;

    memset(tree->count, 0, sizeof tree->count);
    for (int s = 0; s < n; ++s) ++tree->count[lengths[s]];
    uint16_t offset[17];
    offset[1] = 0;
    for (int len = 1; len < 16; ++len) offset[len + 1] = (uint16_t)(offset[len] + tree->count[len]);
    for (int s = 0; s < n; ++s) tree->symbol[offset[lengths[s]]++] = (uint16_t)s;
    return 0;
}

int explode(const uint8_t *data, size_t data_length, uint8_t *output, size_t output_length, uint16_t flags) {
    const bool literal_tree = (flags & 0x04) != 0;
    const bool window_8k = (flags & 0x02) != 0;
    const int min_match = literal_tree ? 3 : 2;
    const int low_bits = window_8k ? 7 : 6;

    ZipBitReader r;
    bits_init(&r, data, data_length);
    ZipTree literals, lengths, distances;
    if (literal_tree && read_tree(&r, &literals, 256) != 0) return -1;
    if (read_tree(&r, &lengths, 64) != 0) return -1;
    if (read_tree(&r, &distances, 64) != 0) return -1;

    size_t out = 0;
    while (out < output_length) {
        if (bits_take(&r, 1)) {
            int v = literal_tree ? tree_decode(&r, &literals) : (int)bits_take(&r, 8);
            if (v < 0) return -1;
            output[out++] = (uint8_t)v;
            continue;
        }
        const uint32_t low = bits_take(&r, low_bits);
        const int upper = tree_decode(&r, &distances);
        if (upper < 0) return -1;
        int code = tree_decode(&r, &lengths);
        if (code < 0) return -1;
        if (code == 63) code += (int)bits_take(&r, 8);
        const size_t length = (size_t)code + (size_t)min_match;
        const size_t distance = ((size_t)upper << low_bits) + low + 1;
        for (size_t i = 0; i < length && out < output_length; ++i, ++out)
            output[out] = out >= distance ? output[out - distance] : 0;  // before the start: zeros
    }
    return r.exhausted ? -1 : 0;
}

namespace {

// Writes one entry, whole or not at all, through a side file; a symbolic
// link standing at the name is replaced, never followed, and what is no
// regular file there is refused. On failure errno holds the cause.
bool zip_write_file(const char *path, const uint8_t *data, size_t length) {
    struct stat st;
    if (platform_fault(PLATFORM_CALL_STAT) == 0 && lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && unlink(path) != 0)
        return false;
    errno = 0;
    FILE *f = platform_side_open(path, ".part", "wb", 0);
    if (f == nullptr) return false;
    bool ok = (platform_fault_stream(PLATFORM_CALL_WRITE, f) ? 0 : fwrite(data, 1, length, f)) == length;
    int cause = errno;
    if (!ok) platform_side_failed(f);
    if (platform_side_close(f, 0) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    errno = cause ? cause : EIO;
    return ok;
}

// The archive by its own name, as the caller's status line has room for it;
// the full path goes to standard error with the host failures.
const char *zip_file_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
}

// A letter as DOS keeps it in a file name: ASCII letters upper-cased, every
// other byte as it is, whatever the host's locale.
uint8_t zip_dos_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 'a' + 'A') : c; }

// What an entry's name is to the walk: a file name, one that would lead
// into another folder (or name the folder itself), or one no DOS program
// could open.
enum ZipNameKind { ZIP_NAME_FILE, ZIP_NAME_PATH, ZIP_NAME_NOT_DOS };

// What DOS keeps out of a file name besides the path separators, the dot
// and the control bytes: the blank, the wildcards, the quote and the bar,
// and what its name parser takes for separators.
constexpr char k_dos_refused[] = " \"*+,;<=>?[]|";

// The names DOS gives its devices: with any extension, an open of one
// reaches the device, never a file.
const char *const k_dos_devices[] = {"CON", "AUX", "NUL", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};

// Whether the length bytes at name are one of DOS's device names, in any case.
bool zip_dos_device(const char *name, size_t length) {
    for (const char *device : k_dos_devices) {
        if (strlen(device) != length) continue;
        size_t i = 0;
        while (i < length && zip_dos_upper((uint8_t)name[i]) == (uint8_t)device[i]) ++i;
        if (i == length) return true;
    }
    return false;
}

ZipNameKind zip_name_kind(const char *name, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':') return ZIP_NAME_PATH;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return ZIP_NAME_PATH;
    // An 8.3 name: one to eight characters, then at most one dot and one to
    // three more, none of them a control byte, DEL or what DOS refuses.
    size_t base = 0, extension = 0;
    bool dot = false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F || strchr(k_dos_refused, c) != nullptr) return ZIP_NAME_NOT_DOS;
        if (c == '.') {
            if (dot) return ZIP_NAME_NOT_DOS;
            dot = true;
        } else {
            ++(dot ? extension : base);
        }
    }
    if (base < 1 || base > 8 || extension > 3 || (dot && extension == 0)) return ZIP_NAME_NOT_DOS;
    if (zip_dos_device(name, base)) return ZIP_NAME_NOT_DOS;
    return ZIP_NAME_FILE;
}

}  // namespace

bool zip_dos_name(const char *name, size_t length) { return zip_name_kind(name, length) == ZIP_NAME_FILE; }

namespace {

// Reads the whole archive; returns 0, or -1 after writing the message. Only
// a regular file of at most PLATFORM_READ_MAX bytes is read: a FIFO or a
// device never blocks the open or streams without end.
int zip_read_archive(const char *path, uint8_t **data, size_t *size, char *message, size_t message_size) {
    PlatformReadInfo info;
    FILE *f = platform_read_open(path, "rb", PLATFORM_READ_MAX, &info);
    // The path and its name as the lines say them: spelled by their bytes.
    char shown_path[4 * ZIP_PATH_SIZE + 1], name[4 * ZIP_PATH_SIZE + 1];
    platform_spelled(path, shown_path, sizeof shown_path);
    platform_spelled(zip_file_name(path), name, sizeof name);
    if (f == nullptr) {
        const char *verb = info.refusal == PLATFORM_READ_UNOPENED ? "open" : "read";
        Do2Cause said;
        fprintf(stderr, "do2: cannot %s %s: %s\n", verb, shown_path,
                do2_error_said(info.cause, info.error, path, &said));
        return zip_fail_naming(message, message_size, 2, "cannot %s %s: %s", verb, name, info.cause);
    }
    const long long length = info.size;
    uint8_t *buf = length >= 1 ? (uint8_t *)malloc((size_t)length) : nullptr;
    errno = 0;
    const bool ok =
        buf != nullptr &&
        (platform_fault_stream(PLATFORM_CALL_READ, f) ? 0 : fread(buf, 1, (size_t)length, f)) == (size_t)length;
    const int cause = buf == nullptr ? ENOMEM : errno;
    fclose(f);
    if (!ok) {
        free(buf);
        if (length < 1) {
            fprintf(stderr, "do2: cannot read %s: the file is empty\n", shown_path);
            return zip_fail(message, message_size, "cannot read %s: the file is empty", name);
        }
        const char *text = cause ? strerror(cause) : "shorter than its size";
        Do2Cause said;
        fprintf(stderr, "do2: cannot read %s: %s\n", shown_path, do2_error_said(text, cause, path, &said));
        return zip_fail(message, message_size, "cannot read %s: %s", name, text);
    }
    *data = buf;
    *size = (size_t)length;
    return 0;
}

// Decodes one entry into out; 0, or -1 after writing the message.
int zip_decode(const char *name, unsigned method, uint16_t flags, const uint8_t *data, uint32_t packed,
               uint8_t *out, uint32_t size, char *message, size_t message_size) {
    int rc;
    if (method == 0 && packed != size) {
        // A stored entry's data are its contents: two sizes that differ
        // cannot both be right.
        return zip_fail(message, message_size, "%s: sizes do not fit (%u packed, %u unpacked)", name, (unsigned)packed,
                        (unsigned)size);
    } else if (method == 0) {
        if (size) memcpy(out, data, size);
        rc = 0;
    } else if (method == 1) {
        rc = unshrink(data, packed, out, size);
    } else if (method == 6) {
        rc = explode(data, packed, out, size, flags);
    } else {
        return zip_fail(message, message_size, "%s: unsupported method %u", name, method);
    }
    if (rc != 0) return zip_fail(message, message_size, "%s: corrupt data", name);
    return 0;
}

// A walk that stops short of a whole header must not read as the end of the
// archive when those bytes begin a local header.
bool zip_truncated_header(const uint8_t *p, size_t left) {
    static const uint8_t sig[4] = {'P', 'K', 3, 4};
    return left > 0 && memcmp(p, sig, left < 4 ? left : 4) == 0;
}

// Whether the record at p is the central directory or the end record, which
// every ZIP tool writes after the last entry.
bool zip_directory_follows(const uint8_t *p, size_t left) {
    return left >= 4 && (zip_u32(p) == ZIP_CENTRAL_SIG || zip_u32(p) == ZIP_END_SIG);
}

// The looks at the archive before the first entry is written meet the
// local headers the walk will meet: whether one stands at pos with its data
// within the archive, and where the next record begins (*next).
bool zip_local_at(const uint8_t *zip, size_t size, size_t pos, size_t *next) {
    if (size - pos < ZIP_LOCAL_SIZE || zip_u32(zip + pos) != ZIP_LOCAL_SIG) return false;
    const uint8_t *h = zip + pos;
    const uint64_t end = (uint64_t)pos + ZIP_LOCAL_SIZE + zip_u16(h + 26) + zip_u16(h + 28) + zip_u32(h + 18);
    if (end > size) return false;
    *next = (size_t)end;
    return true;
}

// The uncompressed sizes of the entries whose local headers the walk will
// meet, and their number in *entries, for the write bound before the first
// entry is written.
uint64_t zip_claimed_bytes(const uint8_t *zip, size_t size, long long *entries) {
    uint64_t total = 0;
    *entries = 0;
    for (size_t pos = 0, next; zip_local_at(zip, size, pos, &next); pos = next) {
        total += zip_u32(zip + pos + 22);
        ++*entries;
    }
    return total;
}

// Orders two names as DOS compares them: without regard to case.
int zip_name_compare(const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len) {
    const size_t n = a_len < b_len ? a_len : b_len;
    for (size_t i = 0; i < n; ++i) {
        const int d = (int)zip_dos_upper(a[i]) - (int)zip_dos_upper(b[i]);
        if (d != 0) return d;
    }
    return (a_len > b_len) - (a_len < b_len);
}

// The archive whose local headers zip_header_order compares (qsort takes no
// context; extraction runs on one thread at a time).
const uint8_t *g_zip_sorted;

// Orders local headers (by their offsets in g_zip_sorted) by name, and
// entries of one name in the order the walk meets them.
int zip_header_order(const void *x, const void *y) {
    const size_t a = *(const size_t *)x, b = *(const size_t *)y;
    const uint8_t *ha = g_zip_sorted + a, *hb = g_zip_sorted + b;
    const int c = zip_name_compare(ha + ZIP_LOCAL_SIZE, zip_u16(ha + 26), hb + ZIP_LOCAL_SIZE, zip_u16(hb + 26));
    return c != 0 ? c : (a > b) - (a < b);
}

// The first entry, in the order of the walk, whose name an earlier entry
// holds already: 1 with the two headers' offsets, 0 when every name is its
// own, -1 when there is no memory for the search. Only the entries the walk
// would write are looked at (it refuses the others by themselves).
int zip_repeated_name(const uint8_t *zip, size_t size, long long entries, size_t *earlier, size_t *later) {
    size_t *order = (size_t *)malloc((size_t)(entries > 0 ? entries : 1) * sizeof *order);
    if (order == nullptr) return -1;
    size_t n = 0;
    for (size_t pos = 0, next; (long long)n < entries && zip_local_at(zip, size, pos, &next); pos = next) {
        const uint16_t name_len = zip_u16(zip + pos + 26);
        char name[256];
        if (name_len < 1 || name_len > 255) continue;
        memcpy(name, zip + pos + ZIP_LOCAL_SIZE, name_len);
        name[name_len] = '\0';
        if (zip_dos_name(name, name_len)) order[n++] = pos;
    }
    g_zip_sorted = zip;
    qsort(order, n, sizeof *order, zip_header_order);
    int found = 0;
    for (size_t first = 0, i = 1; i < n; ++i) {
        // order[first] opens the run of one name; its second entry is that
        // name's first repeat.
        const uint8_t *a = zip + order[first], *b = zip + order[i];
        if (zip_name_compare(a + ZIP_LOCAL_SIZE, zip_u16(a + 26), b + ZIP_LOCAL_SIZE, zip_u16(b + 26)) != 0) {
            first = i;
            continue;
        }
        if (i == first + 1 && (!found || order[i] < *later)) {
            *earlier = order[first];
            *later = order[i];
            found = 1;
        }
    }
    free(order);
    return found;
}

// Says which name the archive holds twice: the earlier entry's name, and
// the later one's where it differs in case.
int zip_fail_repeated(const uint8_t *zip, size_t earlier, size_t later, const char *archive, char *message,
                      size_t message_size) {
    const uint8_t *a = zip + earlier, *b = zip + later;
    const int a_len = zip_u16(a + 26), b_len = zip_u16(b + 26);
    const char *a_name = (const char *)a + ZIP_LOCAL_SIZE, *b_name = (const char *)b + ZIP_LOCAL_SIZE;
    char a_shown[4 * 255 + 1], b_shown[4 * 255 + 1];  // names of at most 255 bytes
    platform_spelled_bytes(a_name, (size_t)a_len, a_shown, sizeof a_shown);
    if (memcmp(a_name, b_name, (size_t)a_len) == 0)
        return zip_fail_naming(message, message_size, 2, "%s holds %s twice", archive, a_shown);
    return zip_fail_naming(message, message_size, 2, "%s holds %s twice (also as %s)", archive, a_shown,
                           platform_spelled_bytes(b_name, (size_t)b_len, b_shown, sizeof b_shown));
}

constexpr size_t ZIP_END_SIZE = 22;
constexpr size_t ZIP_CENTRAL_SIZE = 46;

// Where the central directory lies and how many entries it lists, from the
// end record: the last one whose comment fits in the archive, within the
// reach of the longest comment. 0, or -1 when there is none or the
// directory it gives does not lie between the entries and the end record.
int zip_find_directory(const uint8_t *zip, size_t size, size_t *start, size_t *end, size_t *listed) {
    if (size < ZIP_END_SIZE) return -1;
    const size_t last = size - ZIP_END_SIZE;
    const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (size_t pos = last + 1; pos-- > first;) {
        const uint8_t *e = zip + pos;
        if (zip_u32(e) != ZIP_END_SIG || pos + ZIP_END_SIZE + zip_u16(e + 20) > size) continue;
        const uint64_t offset = zip_u32(e + 16), length = zip_u32(e + 12);
        if (offset + length > pos) return -1;
        *start = (size_t)offset;
        *end = (size_t)(offset + length);
        *listed = zip_u16(e + 10);
        return 0;
    }
    return -1;
}

// The length of the directory record at `at` (its fixed part, name, extra
// field and comment) when the directory, which ends at end, holds it whole;
// 0 when it does not.
size_t zip_directory_record(const uint8_t *zip, size_t at, size_t end) {
    if (end - at < ZIP_CENTRAL_SIZE) return 0;
    const uint8_t *c = zip + at;
    const size_t record = ZIP_CENTRAL_SIZE + zip_u16(c + 28) + zip_u16(c + 30) + zip_u16(c + 32);
    return end - at < record ? 0 : record;
}

// Whether the archive is a valid one without entries: its end record
// alone, listing nothing.
bool zip_holds_nothing(const uint8_t *zip, size_t size) {
    size_t start = 0, end = 0, listed = 0;
    return size >= ZIP_END_SIZE && zip_u32(zip) == ZIP_END_SIG && zip_find_directory(zip, size, &start, &end, &listed) == 0 &&
           listed == 0 && start == end && start == 0;
}

// The directory's record that begins at pos, by the lengths of the records
// before it: its name (name_len bytes at *name) and true, or false when the
// directory holds no record that begins there.
bool zip_directory_record_at(const uint8_t *zip, size_t size, size_t pos, const char **name, size_t *name_len) {
    size_t start = 0, end = 0, listed = 0;
    if (zip_find_directory(zip, size, &start, &end, &listed) != 0 || pos < start || pos >= end) return false;
    for (size_t at = start, i = 0, record; i < listed && (record = zip_directory_record(zip, at, end)) > 0; ++i) {
        if (at == pos) {
            *name = (const char *)zip + at + ZIP_CENTRAL_SIZE;
            *name_len = zip_u16(zip + at + 28);
            return true;
        }
        at += record;
    }
    return false;
}

// "damaged directory record of NAME in ARCHIVE", for a directory record
// whose signature was changed.
int zip_fail_directory_record(const char *name, size_t name_len, const char *archive, char *message,
                              size_t message_size) {
    char shown[4 * 255 + 1];
    platform_spelled_bytes(name, name_len, shown, sizeof shown);
    return zip_fail(message, message_size, "damaged directory record of %s in %s", shown, archive);
}

// A local record at pos that the walk cannot take as an entry (a header
// cut short, data beyond the end, a data descriptor, no name), the
// index-th from the start: named by its own name where its header holds
// one, else by the name the directory lists for that offset, else by its
// place.
int zip_fail_bad_entry(const uint8_t *zip, size_t size, size_t pos, size_t index, const char *archive,
                       char *message, size_t message_size) {
    char shown[4 * 255 + 1];
    const size_t left = size - pos;
    if (left >= ZIP_LOCAL_SIZE) {
        const size_t name_len = zip_u16(zip + pos + 26);
        if (name_len == 0) return zip_fail(message, message_size, "unexpected name \"\"");
        if (name_len <= 255 && name_len <= left - ZIP_LOCAL_SIZE) {
            platform_spelled_bytes((const char *)zip + pos + ZIP_LOCAL_SIZE, name_len, shown, sizeof shown);
            return zip_fail(message, message_size, "bad entry %s in %s", shown, archive);
        }
    }
    size_t start = 0, end = 0, listed = 0;
    if (zip_find_directory(zip, size, &start, &end, &listed) == 0) {
        for (size_t at = start, i = 0, record; i < listed && (record = zip_directory_record(zip, at, end)) > 0; ++i) {
            const uint8_t *c = zip + at;
            if (zip_u32(c) == ZIP_CENTRAL_SIG && zip_u32(c + 42) == pos) {
                platform_spelled_bytes((const char *)c + ZIP_CENTRAL_SIZE, zip_u16(c + 28), shown, sizeof shown);
                return zip_fail(message, message_size, "bad entry %s in %s", shown, archive);
            }
            at += record;
        }
    }
    return zip_fail(message, message_size, "bad entry number %zu in %s", index, archive);
}

// What differs between an entry's directory record and its local header
// (their packed and unpacked sizes), as the message says it; "" when they
// agree. The walk takes no entry with a data descriptor, so the local
// header's sizes are the entry's own.
void zip_size_difference(const uint8_t *c, const uint8_t *h, char *out, size_t size) {
    out[0] = '\0';
    const char *const what[] = {"packed", "unpacked"};
    for (int k = 0; k < 2; ++k) {
        const uint32_t listed = zip_u32(c + 20 + 4 * k), local = zip_u32(h + 18 + 4 * k);
        if (listed == local) continue;
        const size_t n = strlen(out);
        snprintf(out + n, size - n, "%s%s size %u in its directory, %u in its header", n > 0 ? "; " : "", what[k],
                 (unsigned)listed, (unsigned)local);
    }
}

// The entries the walk wrote (the offsets of their local headers, in the
// archive's order) against those the central directory lists: each listed
// entry must be one written, under the same name (compared without regard
// to case, as DOS compares names) and with the same sizes, and each written
// one listed. 0, or -1 after writing the message that names the first
// entry found on one side only, or whose records differ, and how.
int zip_check_directory(const uint8_t *zip, size_t size, const size_t *written, size_t count, const char *archive,
                        char *message, size_t message_size) {
    size_t start = 0, end = 0, listed = 0;
    if (zip_find_directory(zip, size, &start, &end, &listed) != 0)
        return zip_fail(message, message_size, "%s is cut short or damaged", archive);
    uint8_t *matched = (uint8_t *)calloc(count > 0 ? count : 1, 1);
    if (matched == nullptr) return zip_fail(message, message_size, "out of memory");
    char shown[4 * 255 + 1], differs[160];
    int result = 0;
    size_t pos = start;
    for (size_t i = 0; i < listed && result == 0; ++i) {
        const uint8_t *c = zip + pos;
        const size_t record = zip_directory_record(zip, pos, end);
        if (record == 0) {
            result = zip_fail(message, message_size, "%s is cut short or damaged", archive);
            break;
        }
        const size_t name_len = zip_u16(c + 28);
        const char *name = (const char *)c + ZIP_CENTRAL_SIZE;
        if (zip_u32(c) != ZIP_CENTRAL_SIG) {
            result = zip_fail_directory_record(name, name_len, archive, message, message_size);
            break;
        }
        const size_t local = zip_u32(c + 42);
        // The written entries are in the order of their offsets.
        size_t lo = 0, hi = count;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (written[mid] < local) lo = mid + 1;
            else hi = mid;
        }
        const bool found = lo < count && written[lo] == local && !matched[lo] &&
                           zip_name_compare(zip + local + ZIP_LOCAL_SIZE, zip_u16(zip + local + 26), (const uint8_t *)name,
                                            name_len) == 0;
        if (!found) {
            platform_spelled_bytes(name, name_len, shown, sizeof shown);
            result = zip_fail(message, message_size, "damaged entry %s in %s", shown, archive);
            break;
        }
        zip_size_difference(c, zip + local, differs, sizeof differs);
        if (differs[0] != '\0') {
            platform_spelled_bytes(name, name_len, shown, sizeof shown);
            result = zip_fail(message, message_size, "damaged entry %s in %s: %s", shown, archive, differs);
            break;
        }
        matched[lo] = 1;
        pos += record;
    }
    for (size_t i = 0; i < count && result == 0; ++i) {
        if (matched[i]) continue;
        platform_spelled_bytes((const char *)zip + written[i] + ZIP_LOCAL_SIZE, zip_u16(zip + written[i] + 26), shown,
                       sizeof shown);
        result = zip_fail(message, message_size, "%s in %s is not in its directory", shown, archive);
    }
    free(matched);
    return result;
}

}  // namespace

int zip_extract_all(const char *archive_path, const char *folder, char *message, size_t message_size, ZipNames names,
                    ZipWrittenHook written, void *context) {
    uint8_t *zip = nullptr;
    size_t size = 0;
    if (zip_read_archive(archive_path, &zip, &size, message, message_size) != 0) return -1;
    // The archive's name and the folder, as the lines say them: spelled by
    // their bytes.
    char archive[4 * ZIP_PATH_SIZE + 1], shown_folder[4 * ZIP_PATH_SIZE + 1];
    platform_spelled(zip_file_name(archive_path), archive, sizeof archive);
    platform_spelled(folder, shown_folder, sizeof shown_folder);
    if (zip_holds_nothing(zip, size)) {
        free(zip);
        return zip_fail(message, message_size, "%s holds no entries", archive);
    }
    if (size < ZIP_LOCAL_SIZE) {
        free(zip);
        return zip_fail(message, message_size, "%s is not a zip archive", archive);
    }
    // Under an import's write bound, an archive whose entries claim more
    // than is left writes nothing; the message is the one word of it, which
    // the import says with the archive's path.
    long long entries = 0;
    const long long claimed = (long long)zip_claimed_bytes(zip, size, &entries);
    size_t earlier = 0, later = 0;
    const int repeated = zip_repeated_name(zip, size, entries, &earlier, &later);
    if (repeated != 0) {
        if (repeated > 0) zip_fail_repeated(zip, earlier, later, archive, message, message_size);
        else zip_fail(message, message_size, "out of memory");
        free(zip);
        return -1;
    }
    if (!do2_write_fits(claimed, entries)) {
        free(zip);
        return zip_fail(message, message_size, "%s would take the import over %s", archive, do2_write_bound_over());
    }
    // The local headers of the entries written, for the check against the
    // central directory; the walk meets no more headers than were counted.
    size_t *done = (size_t *)malloc((size_t)(entries > 0 ? entries : 1) * sizeof *done);
    if (done == nullptr) {
        free(zip);
        return zip_fail(message, message_size, "out of memory");
    }

    size_t directory_start = 0, directory_end = 0, directory_listed = 0;
    const bool directory_known =
        zip_find_directory(zip, size, &directory_start, &directory_end, &directory_listed) == 0;
    int result = 0;
    size_t extracted = 0;
    size_t pos = 0;
    uint8_t *out = nullptr;
    char shown[4 * 255 + 1];
    for (;;) {
        const uint8_t *h = zip + pos;
        const size_t left = size - pos;
        // The walk ends at the central directory or the end record; an
        // archive that ends anywhere else was cut short (at an entry's end,
        // or it never had a directory) or holds what no entry accounts for
        // (the data of an entry whose header gave no sizes). A local record
        // whose signature was damaged into one of these would end the walk
        // early: the directory, which lists that entry, tells.
        if (zip_directory_follows(h, left)) {
            if (extracted == 0) result = zip_fail(message, message_size, "%s is not a zip archive", archive);
            else
                result = zip_check_directory(zip, size, done, extracted < (size_t)entries ? extracted : (size_t)entries,
                                             archive, message, message_size);
            break;
        }
        // Inside the directory, a record without its signature (one changed
        // into another record's, a local header's too) is a damaged
        // directory record, never an entry.
        if (directory_known && pos >= directory_start && pos < directory_end) {
            const char *listed_name = nullptr;
            size_t listed_len = 0;
            if (zip_directory_record_at(zip, size, pos, &listed_name, &listed_len))
                result = zip_fail_directory_record(listed_name, listed_len, archive, message, message_size);
            else
                result = zip_fail(message, message_size, "%s is cut short or damaged", archive);
            break;
        }
        if (left < ZIP_LOCAL_SIZE || zip_u32(h) != ZIP_LOCAL_SIG) {
            if (zip_truncated_header(h, left))
                result = zip_fail_bad_entry(zip, size, pos, extracted + 1, archive, message, message_size);
            else if (extracted == 0)
                result = zip_fail(message, message_size, "%s is not a zip archive", archive);
            else
                result = zip_fail(message, message_size, "%s is cut short or damaged", archive);
            break;
        }
        const uint16_t flags = zip_u16(h + 6);
        const unsigned method = zip_u16(h + 8);
        const uint32_t crc = zip_u32(h + 14);
        const uint32_t packed = zip_u32(h + 18);
        const uint32_t unpacked = zip_u32(h + 22);
        const uint16_t name_len = zip_u16(h + 26);
        const uint16_t extra_len = zip_u16(h + 28);
        const uint64_t data_start = (uint64_t)pos + ZIP_LOCAL_SIZE + name_len + extra_len;
        const uint64_t data_end = data_start + packed;
        if (name_len == 0 || name_len > 255 || data_start > size || (flags & 0x08)) {
            result = zip_fail_bad_entry(zip, size, pos, extracted + 1, archive, message, message_size);
            break;
        }
        char name[256];
        memcpy(name, h + ZIP_LOCAL_SIZE, name_len);
        name[name_len] = '\0';
        // Before its data are looked for: a stored entry of that size could
        // not fit in an archive that was read.
        if (unpacked > ZIP_ENTRY_SIZE_MAX) {
            platform_spelled_bytes(name, name_len, shown, sizeof shown);
            result = zip_fail(message, message_size, "%s is too large (over %u MiB)", shown,
                              (unsigned)(ZIP_ENTRY_SIZE_MAX >> 20));
            break;
        }
        if (data_end > size) {
            result = zip_fail_bad_entry(zip, size, pos, extracted + 1, archive, message, message_size);
            break;
        }
        const ZipNameKind kind = zip_name_kind(name, name_len);
        if (kind != ZIP_NAME_FILE) {
            platform_spelled_bytes(name, name_len, shown, sizeof shown);
            if (kind == ZIP_NAME_PATH)
                result = zip_fail(message, message_size, "unexpected path %s", shown);
            else
                result = zip_fail(message, message_size, "unexpected name \"%s\"", shown);
            break;
        }
        // The entry's name as the lines say it.
        platform_spelled_bytes(name, name_len, shown, sizeof shown);
        // Flag bit 0: the entry is encrypted, which no method here undoes.
        if (flags & 0x01) {
            result = zip_fail(message, message_size, "%s: encrypted", shown);
            break;
        }

        out = (uint8_t *)malloc(unpacked ? unpacked : 1);
        if (out == nullptr) {
            result = zip_fail(message, message_size, "out of memory");
            break;
        }
        if (zip_decode(shown, method, flags, zip + data_start, packed, out, unpacked, message, message_size) != 0) {
            result = -1;
            break;
        }
        if (crc32_buf(out, unpacked) != crc) {
            result = zip_fail(message, message_size, "%s: corrupt data", shown);
            break;
        }

        // The file's name: the entry's own, or as DOS keeps it.
        if (names == ZIP_NAMES_UPPER)
            for (int i = 0; i < name_len; ++i) name[i] = (char)zip_dos_upper((uint8_t)name[i]);
        char path[ZIP_PATH_SIZE];
        const int n = snprintf(path, sizeof path, "%s/%s", folder, name);
        const bool fits = n >= 0 && (size_t)n < sizeof path;
        const bool bounded = !fits || do2_write_take(unpacked) == 0;
        errno = ENAMETOOLONG;
        if (!fits || !bounded || !zip_write_file(path, out, unpacked)) {
            const int error = bounded ? errno : 0;
            const char *cause = bounded ? platform_file_cause(error) : do2_write_bound_cause();
            platform_spelled(name, shown, sizeof shown);
            Do2Cause said;
            fprintf(stderr, "do2: cannot write %s/%s: %s\n", shown_folder, shown,
                    do2_error_said(cause, error, fits ? path : folder, &said));
            result = zip_fail(message, message_size, "cannot write %s: %s", shown, cause);
            break;
        }
        free(out);
        out = nullptr;
        if (written != nullptr) written(name, context);
        if (extracted < (size_t)entries) done[extracted] = pos;
        ++extracted;
        pos = (size_t)data_end;
    }
    free(done);
    free(out);
    free(zip);
    return result;
}
