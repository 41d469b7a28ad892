#include "machine/dos_int.h"

#include <cstdlib>

#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/vga.h"
#include "runtime/memory.h"

DosExitHook dos_exit_hook;

// Direction of the last transfer per DOS handle. A slot may outlive its file;
// a stale direction only costs one needless seek on the next file.
static uint8_t g_handle_dir[DOS_HANDLES];

// ---- Host-file transfers ------------------------------------------------------

constexpr uint32_t DOS_PIECE = 4096;

void dos_file_turn(FILE *f, uint8_t *last, uint8_t dir) {
    // A turn from writing flushes the buffered bytes; a failure of that flush
    // is kept for the close.
    if (*last != DOS_IO_NONE && *last != dir) {
        platform_side_flush(f);
        std::fseek(f, 0, SEEK_CUR);
    }
    *last = dir;
}

// A read that fails hands the guest the bytes read before it, as a short
// read; the file layer names it and keeps it from being written over.
uint32_t dos_file_to_guest(FILE *f, uint16_t seg, uint16_t off, uint32_t count) {
    uint8_t piece[DOS_PIECE];
    uint32_t done = 0;
    while (done < count) {
        uint32_t want = count - done < DOS_PIECE ? count - done : DOS_PIECE;
        size_t got = dos_file_read(f, piece, want);
        mem_write_block(seg, (uint16_t)(off + done), piece, got);
        done += (uint32_t)got;
        if (got < want) break;
    }
    return done;
}

uint32_t dos_read_start(FILE *f, uint32_t done) {
    const long now = std::ftell(f);
    return now >= (long)done ? (uint32_t)(now - (long)done) : 0;
}

// A file open to be updated that a read of it failed on takes no write.
uint32_t dos_guest_to_file(FILE *f, uint16_t seg, uint16_t off, uint32_t count) {
    uint8_t piece[DOS_PIECE];
    uint32_t done = 0;
    if (count != 0 && dos_write_refused(f)) return 0;
    while (done < count) {
        uint32_t want = count - done < DOS_PIECE ? count - done : DOS_PIECE;
        mem_read_block(seg, (uint16_t)(off + done), piece, want);
        size_t put = platform_fault_stream(PLATFORM_CALL_WRITE, f) ? 0 : std::fwrite(piece, 1, want, f);
        done += (uint32_t)put;
        if (put < want) {
            platform_side_failed(f);
            break;
        }
    }
    return done;
}

int32_t dos_handle_read(int handle, uint16_t seg, uint16_t off, uint32_t count) {
    FILE *f = dos_handle_file(handle);
    if (!f) return -DOS_ERR_INVALID_HANDLE;
    dos_file_turn(f, &g_handle_dir[handle], DOS_IO_READ);
    const uint32_t done = dos_file_to_guest(f, seg, off, count);
    dos_note_read(dos_handle_name(handle), done < count ? dos_read_start(f, done) : 0, count, done);
    return (int32_t)done;
}

int32_t dos_handle_write(int handle, uint16_t seg, uint16_t off, uint32_t count) {
    FILE *f = dos_handle_file(handle);
    if (!f) return -DOS_ERR_INVALID_HANDLE;
    dos_file_turn(f, &g_handle_dir[handle], DOS_IO_WRITE);
    return (int32_t)dos_guest_to_file(f, seg, off, count);
}

int dos_handle_close(int handle) {
    FILE *f = dos_handle_file(handle);
    if (!f) return -DOS_ERR_INVALID_HANDLE;
    g_handles[handle] = nullptr;
    g_handle_dir[handle] = DOS_IO_NONE;
    // The close flushes what is still buffered: a full disk shows here.
    return dos_close_file(f) == 0 ? 0 : -DOS_ERR_WRITE_FAULT;
}

// ---- Interrupt dispatch -------------------------------------------------------

void rt_interrupt(CpuContext *c, uint8_t number) {
    switch (number) {
    case 0x10: bios_int10(c); return;
    case 0x21: dos_int21(c); return;
    default: std::fprintf(stderr, "do2: int %02Xh ignored\n", number); return;
    }
}

void bios_int10(CpuContext *c) {
    switch (hi8(c->AX)) {
    case 0x00:  // set mode; bit 7 (keep video memory) does not matter
        if ((lo8(c->AX) & 0x7F) == 0x13) vga_set_mode13(&g_vga);
        return;
    case 0x0F:  // get mode: always mode 13h, 40 columns, page 0
        c->AX = 0x2813;
        set_hi8(c->BX, 0);
        return;
    default: return;
    }
}

// ---- DOS functions ------------------------------------------------------------

static void ok(CpuContext *c) { c->CF = 0; }
static void fail(CpuContext *c, int code) {
    c->CF = 1;
    c->AX = (uint16_t)code;
}
// A file-layer result: a handle or count, or a negated DOS error.
static void result(CpuContext *c, int32_t r) {
    if (r < 0) {
        fail(c, -r);
        return;
    }
    c->AX = (uint16_t)r;
    ok(c);
}

static void print_dollar_text(uint16_t seg, uint16_t off) {
    char piece[256];
    size_t n = 0;
    for (uint32_t i = 0; i < DOS_SCAN_MAX; ++i) {
        char ch = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (ch == '$') break;
        piece[n++] = ch;
        if (n == sizeof piece) {
            std::fwrite(piece, 1, n, stdout);
            n = 0;
        }
    }
    std::fwrite(piece, 1, n, stdout);
}

// Vectors 08h and 09h are never set to 0000:0000: the timer and the keyboard
// would have no handler at all.
static bool vector_write_ignored(uint8_t vector, uint16_t seg, uint16_t off) {
    return (vector == 0x08 || vector == 0x09) && seg == 0 && off == 0;
}

static void seek_handle(CpuContext *c) {
    int handle = c->BX;
    FILE *f = dos_handle_file(handle);
    if (!f) {
        fail(c, DOS_ERR_INVALID_HANDLE);
        return;
    }
    long offset = (long)(int32_t)((uint32_t)c->CX << 16 | c->DX);
    uint8_t origin = lo8(c->AX);
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    // The flush the seek makes is made first, so that its failure is kept for
    // the close; a file that cannot flush does not move.
    if (platform_side_flush(f) != 0 || std::fseek(f, offset, whence) != 0) {
        fail(c, DOS_ERR_SEEK);
        return;
    }
    g_handle_dir[handle] = DOS_IO_NONE;
    uint32_t pos = (uint32_t)std::ftell(f);
    c->AX = (uint16_t)pos;
    c->DX = (uint16_t)(pos >> 16);
    ok(c);
}

void dos_int21(CpuContext *c) {
    char name[DOS_NAME_MAX];
    uint8_t al = lo8(c->AX);
    switch (hi8(c->AX)) {
    case 0x02:
        std::fputc(lo8(c->DX), stdout);
        ok(c);
        return;
    case 0x09:
        print_dollar_text(c->DS, c->DX);
        ok(c);
        return;
    case 0x25:
        if (!vector_write_ignored(al, c->DS, c->DX)) {
            mem_wr16(0, (uint16_t)(al * 4), c->DX);
            mem_wr16(0, (uint16_t)(al * 4 + 2), c->DS);
        }
        ok(c);
        return;
    case 0x2A:  // the date is fixed: Friday, 23 October 1992
        c->CX = 1992;
        c->DX = 10 << 8 | 23;
        set_lo8(c->AX, 5);
        ok(c);
        return;
    case 0x2C:
        c->CX = 0;
        c->DX = 0;
        ok(c);
        return;
    case 0x30:  // DOS 5.0
        c->AX = 0x0005;
        c->BX = 0;
        c->CX = 0;
        ok(c);
        return;
    case 0x35:
        c->BX = mem_rd16(0, (uint16_t)(al * 4));
        c->ES = mem_rd16(0, (uint16_t)(al * 4 + 2));
        ok(c);
        return;
    case 0x3C:
    case 0x3D:
        dos_read_cstr(c->DS, c->DX, name, sizeof name);
        result(c, dos_open(name, al, hi8(c->AX) == 0x3C));
        return;
    case 0x3E: {
        int r = dos_handle_close(c->BX);
        if (r < 0)
            fail(c, -r);
        else
            ok(c);
        return;
    }
    case 0x3F: result(c, dos_handle_read(c->BX, c->DS, c->DX, c->CX)); return;
    case 0x40: result(c, dos_handle_write(c->BX, c->DS, c->DX, c->CX)); return;
    case 0x42: seek_handle(c); return;
    case 0x4C:
        if (dos_exit_hook) dos_exit_hook(al);
        std::exit(al);
    default:
        std::fprintf(stderr, "do2: int21: unhandled AH=%02Xh\n", hi8(c->AX));
        fail(c, DOS_ERR_INVALID_FUNCTION);
        return;
    }
}
