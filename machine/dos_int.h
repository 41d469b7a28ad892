// Software interrupts of translated code: the video BIOS (INT 10h) and the
// DOS functions (INT 21h) the programs use. A service works on the registers
// and returns; no guest handler runs and the guest stack is not touched.
//
// Also the host-file transfers that the DOS handle functions, the C-library
// handle routines and the stream routines share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/cpu.h"

// DOS error codes the services report besides those of the file layer.
enum : int {
    DOS_ERR_INVALID_FUNCTION = 1,
    DOS_ERR_SEEK = 25,
    // A handle whose host file could not be closed cleanly (buffered data did
    // not reach the disk).
    DOS_ERR_WRITE_FAULT = 29,
};

// Ends the game run with an exit code; set by main, never returns. INT 21h
// 4Ch and the C library's exit call it.
typedef void (*DosExitHook)(int code);
extern DosExitHook dos_exit_hook;

// INT n of translated code: 10h video BIOS, 21h DOS, anything else is
// reported and ignored.
void rt_interrupt(CpuContext *c, uint8_t number);
void dos_int21(CpuContext *c);
void bios_int10(CpuContext *c);

// Longest "$"-terminated text INT 21h 09h prints: one whole segment.
constexpr uint32_t DOS_SCAN_MAX = 0x10000;

// ---- Host-file transfers ------------------------------------------------------

// The direction of the last transfer on a host file. A file open for update
// must see a seek between a read and a write (the C library requires it), so
// every transfer names its direction first.
enum : uint8_t { DOS_IO_NONE = 0, DOS_IO_READ = 1, DOS_IO_WRITE = 2 };
void dos_file_turn(FILE *f, uint8_t *last, uint8_t dir);

// Reads up to `count` bytes from the host file into guest memory at seg:off
// (the offset wrapping in the segment) in pieces of at most 4096 bytes;
// returns the bytes done, fewer at the end of the file or on an error.
uint32_t dos_file_to_guest(FILE *f, uint16_t seg, uint16_t off, uint32_t count);
// Where a read that just delivered `done` bytes from `f` began, for the
// short-read rule's line (dos_note_read).
uint32_t dos_read_start(FILE *f, uint32_t done);
// Writes `count` guest bytes from seg:off to the host file, stopping at the
// first byte that cannot be written; returns the bytes written.
uint32_t dos_guest_to_file(FILE *f, uint16_t seg, uint16_t off, uint32_t count);

// Transfers on a DOS handle (5-19) with the direction rule above. Return the
// bytes done, or -DOS_ERR_INVALID_HANDLE. A read is a read of a length its
// reader knows: one that delivers fewer bytes names its file under the
// short-read rule (dos_note_read), as fread does.
int32_t dos_handle_read(int handle, uint16_t seg, uint16_t off, uint32_t count);
int32_t dos_handle_write(int handle, uint16_t seg, uint16_t off, uint32_t count);
// Closes a handle: 0, -DOS_ERR_INVALID_HANDLE, or -DOS_ERR_WRITE_FAULT when
// the host close failed (the handle is free either way).
int dos_handle_close(int handle);
