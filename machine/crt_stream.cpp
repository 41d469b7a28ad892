#include "machine/crt_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "runtime/memory.h"

// Direction of the last transfer per stream slot; reset by every open and
// seek.
static uint8_t g_stream_dir[CRT_STREAMS];

static bool trace_io() { return dos_trace_io(); }

static bool is_write_mode(const char *mode) {
    return std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr;
}

void crt_host_mode(const char *mode, char *out) {
    int n = 0;
    for (const char *p = mode; *p && n < 5; ++p)
        if (std::strchr("rwa+", *p)) out[n++] = *p;
    out[n++] = 'b';  // every stream is untranslated
    out[n] = '\0';
}

uint8_t crt_mode_flags(const char *mode) {
    if (std::strchr(mode, '+')) return CRT_SF_READ | CRT_SF_WRITE;
    uint8_t flags = 0;
    if (std::strchr(mode, 'r')) flags |= CRT_SF_READ;
    if (is_write_mode(mode)) flags |= CRT_SF_WRITE;
    return flags;
}

static uint16_t record_off(int slot) { return (uint16_t)(slot * CRT_STREAM_RECORD); }

static uint8_t record_flags(int slot) {
    return mem_rd8(g_crt_stream_seg, (uint16_t)(record_off(slot) + CRT_STREAM_FLAG_BYTE));
}

static void set_record_flags(int slot, uint8_t flags) {
    mem_wr8(g_crt_stream_seg, (uint16_t)(record_off(slot) + CRT_STREAM_FLAG_BYTE), flags);
}

// ---- Streams ------------------------------------------------------------------

void s_fopen(CpuContext *c) {
    char name[CRT_NAME_MAX], mode[CRT_MODE_MAX], path[DOS_PATH_MAX], host_mode[8];
    uint32_t name_p = farg_ptr(c, 0), mode_p = farg_ptr(c, 2);
    dos_read_cstr(fptr_seg(name_p), fptr_off(name_p), name, sizeof name);
    dos_read_cstr(fptr_seg(mode_p), fptr_off(mode_p), mode, sizeof mode);
    bool writing = is_write_mode(mode);
    if (g_crt_stream_seg == 0) crt_init();

    int slot = 0;
    while (slot < CRT_STREAMS && g_crt_streams[slot].file) ++slot;
    FILE *f = nullptr;
    bool resolved = dos_resolve(name, path, sizeof path, writing ? 0 : 1) == 0;
    int error = slot == CRT_STREAMS ? EMFILE : !resolved ? errno : EIO;
    const bool tried = slot < CRT_STREAMS && resolved && g_crt_stream_seg != 0;
    if (tried) {
        crt_host_mode(mode, host_mode);
        // A mode that empties the file writes it anew through a side file;
        // appending and updating ("a", "r+") write the file in place.
        f = host_mode[0] == 'w' ? dos_create_file(path, host_mode) : dos_host_fopen(path, host_mode);
        error = errno;
    }
    if (trace_io()) {
        char said[DOS_SAID_MAX], path_said[DOS_SAID_PATH_MAX], mode_said[4 * 16 + 1];
        std::fprintf(stderr, "fopen(\"%s\", \"%s\") -> %s\n", dos_said_name("file", name, said, sizeof said),
                     platform_spelled(mode, mode_said, sizeof mode_said),
                     f ? dos_said_path("", "file", path, path_said, sizeof path_said) : "FAILED");
    }
    if (!f) {
        // Why, for the line that names the file.
        dos_note_unopened(name, error, tried ? path : nullptr);
        crt_ret32(c, 0);
        crt_retf(c);
        return;
    }
    dos_note_opened();
    g_crt_streams[slot].file = f;
    std::memcpy(g_crt_streams[slot].name, name, sizeof name);
    g_stream_dir[slot] = DOS_IO_NONE;
    mem_fill_block(g_crt_stream_seg, record_off(slot), 0, CRT_STREAM_RECORD);
    set_record_flags(slot, crt_mode_flags(mode));
    mem_wr8(g_crt_stream_seg, (uint16_t)(record_off(slot) + CRT_STREAM_HANDLE_BYTE), (uint8_t)(slot + 5));
    crt_ret32(c, (uint32_t)g_crt_stream_seg << 16 | record_off(slot));
    crt_retf(c);
}

namespace {
uint32_t g_last_read_bytes;
char g_last_read_name[CRT_NAME_MAX];  // the DOS name of the last fread's stream
uint32_t g_reads_counted;
}  // namespace

uint32_t crt_last_read_bytes() { return g_last_read_bytes; }
const char *crt_last_read_name() { return g_last_read_name; }

uint32_t crt_reads_counted() { return g_reads_counted; }

void crt_count_read(uint32_t bytes, const char *name) {
    ++g_reads_counted;
    g_last_read_bytes = bytes;
    std::snprintf(g_last_read_name, sizeof g_last_read_name, "%s", name);
}

const char *crt_loading_name() {
    if (g_last_read_name[0] == 0) return "";
    for (const CrtStream &s : g_crt_streams)
        if (s.file != nullptr && std::strcmp(s.name, g_last_read_name) == 0) return g_last_read_name;
    return "";
}

void crt_forget_last_read() {
    g_last_read_bytes = 0;
    g_last_read_name[0] = 0;
}

void s_fread(CpuContext *c) {
    uint32_t buf = farg_ptr(c, 0);
    uint16_t size = farg_word(c, 2), count = farg_word(c, 3);
    int slot = crt_stream_slot(farg_ptr(c, 4));
    if (trace_io()) {
        uint16_t ret_off = mem_rd16(c->SS, c->SP), ret_seg = mem_rd16(c->SS, (uint16_t)(c->SP + 2));
        std::fprintf(stderr, "fread(%04X:%04X, %u, %u, iob %d) from %04X:%04X\n", fptr_seg(buf), fptr_off(buf),
                     size, count, slot, (uint16_t)(ret_seg - g_load_seg), ret_off);
    }
    uint16_t items = 0;
    crt_count_read(0, slot >= 0 ? g_crt_streams[slot].name : "");
    if (slot >= 0 && size != 0) {
        FILE *f = g_crt_streams[slot].file;
        uint32_t total = (uint32_t)size * count;
        if (total != 0) crt_require_dest_from(buf, "fread", g_crt_streams[slot].name);
        dos_file_turn(f, &g_stream_dir[slot], DOS_IO_READ);
        uint32_t done = dos_file_to_guest(f, fptr_seg(buf), fptr_off(buf), total);
        crt_count_read(done, g_crt_streams[slot].name);
        dos_note_read(g_crt_streams[slot].name, done < total ? dos_read_start(f, done) : 0, total, done);
        // A read that failed is the error flag, not the end of the file.
        const uint8_t mark = dos_last_read_failed() ? CRT_SF_ERROR : CRT_SF_EOF;
        if (done < total) set_record_flags(slot, record_flags(slot) | mark);
        items = (uint16_t)(done / size);
    }
    crt_ret16(c, items);
    crt_retf(c);
}

void s_fwrite(CpuContext *c) {
    uint32_t buf = farg_ptr(c, 0);
    uint16_t size = farg_word(c, 2), count = farg_word(c, 3);
    int slot = crt_stream_slot(farg_ptr(c, 4));
    uint16_t items = 0;
    if (slot >= 0 && size != 0 && count != 0) {
        FILE *f = g_crt_streams[slot].file;
        uint32_t total = (uint32_t)size * count;
        dos_file_turn(f, &g_stream_dir[slot], DOS_IO_WRITE);
        uint32_t done = dos_guest_to_file(f, fptr_seg(buf), fptr_off(buf), total);
        if (done < total) set_record_flags(slot, record_flags(slot) | CRT_SF_ERROR);
        items = (uint16_t)(done / size);
    }
    crt_ret16(c, items);
    crt_retf(c);
}

void s_fseek(CpuContext *c) {
    int slot = crt_stream_slot(farg_ptr(c, 0));
    int32_t offset = (int32_t)farg_ptr(c, 2);
    uint16_t origin = farg_word(c, 4);
    uint16_t r = 0xFFFF;
    if (slot >= 0 && origin <= 2) {
        static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
        // The seek flushes what is buffered: that flush is made here, so that
        // a failure of it is kept for the close. A stream that cannot flush
        // does not move, as the seek's own flush would have left it.
        FILE *f = g_crt_streams[slot].file;
        if (platform_side_flush(f) == 0 && std::fseek(f, offset, kWhence[origin]) == 0) {
            g_stream_dir[slot] = DOS_IO_NONE;
            set_record_flags(slot, record_flags(slot) & ~CRT_SF_EOF);
            r = 0;
        }
    }
    crt_ret16(c, r);
    crt_retf(c);
}

void s_rewind(CpuContext *c) {
    int slot = crt_stream_slot(farg_ptr(c, 0));
    if (slot >= 0) {
        // The rewind flushes what is buffered and then clears the host
        // stream's error flag: the flush is made here, so that its failure is
        // kept for the close, and so is a write that came short before.
        FILE *f = g_crt_streams[slot].file;
        platform_side_flush(f);
        if (std::ferror(f)) platform_side_failed(f);
        std::rewind(f);
        g_stream_dir[slot] = DOS_IO_NONE;
        set_record_flags(slot, record_flags(slot) & ~(CRT_SF_EOF | CRT_SF_ERROR));
    }
    crt_retf(c);
}

void s_fclose(CpuContext *c) {
    int slot = crt_stream_slot(farg_ptr(c, 0));
    uint16_t r = 0xFFFF;
    if (slot >= 0) {
        FILE *f = g_crt_streams[slot].file;
        g_crt_streams[slot].file = nullptr;
        g_crt_streams[slot].name[0] = 0;
        mem_fill_block(g_crt_stream_seg, record_off(slot), 0, CRT_STREAM_RECORD);
        // The close flushes what is still buffered: a full disk shows here.
        r = dos_close_file(f) == 0 ? 0 : 0xFFFF;
    }
    crt_ret16(c, r);
    crt_retf(c);
}

void s_puts(CpuContext *c) {
    char text[CRT_TEXT_MAX];
    uint32_t p = farg_ptr(c, 0);
    dos_read_cstr(fptr_seg(p), fptr_off(p), text, sizeof text);
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    crt_ret16(c, 0);
    crt_retf(c);
}

// No program calls printf; it shows its format so that a call is noticed.
void s_printf(CpuContext *c) {
    char text[CRT_TEXT_MAX];
    uint32_t p = farg_ptr(c, 0);
    dos_read_cstr(fptr_seg(p), fptr_off(p), text, sizeof text);
    std::fprintf(stdout, "CRT printf: %s\n", text);
    crt_ret16(c, 0);
    crt_retf(c);
}

// ---- Handles ------------------------------------------------------------------

static void read_name(const CpuContext *c, int word, char *name) {
    uint32_t p = farg_ptr(c, word);
    dos_read_cstr(fptr_seg(p), fptr_off(p), name, CRT_NAME_MAX);
}

enum : uint16_t { CRT_O_CREAT = 0x0100 };

void s_open(CpuContext *c) {
    char name[CRT_NAME_MAX], path[DOS_PATH_MAX];
    read_name(c, 0, name);
    uint16_t flags = farg_word(c, 2);
    int h = dos_open(name, flags & 3, 0);
    // Create only a file that does not exist: any other failure (no free
    // handle, a folder of that name) must not empty an existing file.
    if (h == -DOS_ERR_FILE_NOT_FOUND && (flags & CRT_O_CREAT) && dos_resolve(name, path, sizeof path, 1) != 0)
        h = dos_open(name, 2, 1);
    crt_ret16(c, h < 0 ? 0xFFFF : (uint16_t)h);
    crt_retf(c);
}

void s_read(CpuContext *c) {
    uint32_t buf = farg_ptr(c, 1);
    if (farg_word(c, 3) != 0 && dos_handle_file(farg_word(c, 0)))
        crt_require_dest_from(buf, "read", dos_handle_name(farg_word(c, 0)));
    int32_t r = dos_handle_read(farg_word(c, 0), fptr_seg(buf), fptr_off(buf), farg_word(c, 3));
    crt_ret16(c, r < 0 ? 0xFFFF : (uint16_t)r);
    crt_retf(c);
}

void s_dos_open(CpuContext *c) {
    char name[CRT_NAME_MAX];
    read_name(c, 0, name);
    int h = dos_open(name, farg_word(c, 2) & 3, 0);
    if (h >= 0) {
        uint32_t p = farg_ptr(c, 3);
        crt_require_dest_from(p, "_dos_open", name);
        mem_wr16(fptr_seg(p), fptr_off(p), (uint16_t)h);
    }
    crt_ret16(c, h < 0 ? (uint16_t)-h : 0);
    crt_retf(c);
}

void s_dos_close(CpuContext *c) {
    crt_ret16(c, (uint16_t)-dos_handle_close(farg_word(c, 0)));
    crt_retf(c);
}

// No wildcards: the name is resolved like any file name, and only a file (not
// a folder) is found.
void s_findfirst(CpuContext *c) {
    char name[CRT_NAME_MAX], path[DOS_PATH_MAX];
    read_name(c, 0, name);
    uint32_t rec = farg_ptr(c, 3);
    struct stat st;
    if (dos_resolve(name, path, sizeof path, 1) != 0 || platform_fault(PLATFORM_CALL_STAT) || stat(path, &st) != 0 ||
        S_ISDIR(st.st_mode)) {
        crt_ret16(c, DOS_ERR_FILE_NOT_FOUND);
        crt_retf(c);
        return;
    }
    crt_require_dest_from(rec, "_dos_findfirst", name);
    uint16_t seg = fptr_seg(rec), off = fptr_off(rec);
    mem_fill_block(seg, off, 0, CRT_FIND_RECORD);
    mem_wr8(seg, (uint16_t)(off + CRT_FIND_ATTRIB), 0x20);  // archive
    mem_wr32(seg, (uint16_t)(off + CRT_FIND_SIZE), (uint32_t)st.st_size);
    const char *base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    for (int i = 0; i < 12 && base[i]; ++i) {
        char ch = base[i];
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
        mem_wr8(seg, (uint16_t)(off + CRT_FIND_NAME + i), (uint8_t)ch);
    }
    crt_ret16(c, 0);
    crt_retf(c);
}
