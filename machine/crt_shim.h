// The C-library shim layer. Each library routine a program calls is a native
// shim with the signature of a translated function, registered in the
// far-call table at the routine's address in the program's C-library
// segment.
//
// Calling rules every shim keeps:
//  - at entry SS:SP holds the far return address; the C arguments follow at
//    SS:SP+4, first argument lowest; an int is one word, a long two words
//    (low first), a far pointer two words (offset, then segment);
//  - a 16-bit result goes to AX, a 32-bit one or a far pointer to DX:AX; a
//    shim without a result leaves AX alone;
//  - the shim returns with SP + 4 and leaves its arguments to the caller
//    (the long-arithmetic helpers say otherwise);
//  - flags are left alone; strings are read with dos_read_cstr and guest
//    memory is written byte by byte through the memory rule.
// Shims keep only trivially destructible locals: they run inside translated
// code, which may be left by longjmp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/crt_stream.h"
#include "runtime/cpu.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"

// ---- Arguments and results ------------------------------------------------

// Argument word i, at SS:SP+4+2i (the offset wraps within SS).
inline uint16_t farg_word(const CpuContext *c, int i) {
    return mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
}

// The far pointer or long whose first word is argument word i: the word there
// is the low half (offset), the next word the high half (segment).
inline uint32_t farg_ptr(const CpuContext *c, int i) {
    return farg_word(c, i) | (uint32_t)farg_word(c, i + 1) << 16;
}

inline uint16_t fptr_seg(uint32_t p) { return (uint16_t)(p >> 16); }
inline uint16_t fptr_off(uint32_t p) { return (uint16_t)p; }

// A null far pointer (0000:0000) that a routine is about to write through
// ends the run with a message instead of writing over the interrupt table:
// through the DOS exit hook with code 1 when main set one, else exit(1).
void crt_require_dest(uint32_t ptr, const char *routine);
// The same for a routine that writes what it reads from a file: the message
// names the file ("do2: <file>: <routine> would write through a null
// pointer; the program stops"), or is the one above when `file` is null or
// empty.
void crt_require_dest_from(uint32_t ptr, const char *routine, const char *file);

inline void crt_ret16(CpuContext *c, uint16_t v) { c->AX = v; }
inline void crt_ret32(CpuContext *c, uint32_t v) {
    c->AX = (uint16_t)v;
    c->DX = (uint16_t)(v >> 16);
}
// The far return: removes the return address the far call pushed.
inline void crt_retf(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

// ---- The shim table ---------------------------------------------------------

#define CRT_SHIM(name, fn) void fn(CpuContext *c);
#include "machine/crt_shims.inc"
#undef CRT_SHIM

// The shim of the library routine called exactly `name`, or null.
FarFn crt_shim_lookup(const char *name);

// Registers each row of a program's binding list (a ShimRef list ending with
// a null name): the row's shim at lib_seg (relative to the load segment):offset
// under the routine's name, as an ordinary entry. Returns null, or the first
// name without a shim (the rows before it are registered).
const char *crt_register_shims(const ShimRef *list, uint16_t lib_seg);

// ---- The stream area --------------------------------------------------------

constexpr int CRT_STREAMS = 20;
constexpr int CRT_STREAM_RECORD = 16;

// Record bytes the programs may read; the others stay 0.
enum : uint16_t {
    CRT_STREAM_FLAG_BYTE = 10,
    CRT_STREAM_HANDLE_BYTE = 11,  // slot + 5
};

// Bits of the flag byte.
enum : uint8_t {
    CRT_SF_READ = 0x01,
    CRT_SF_WRITE = 0x02,
    CRT_SF_EOF = 0x10,
    CRT_SF_ERROR = 0x20,
};

// One stream slot: the host file it owns (null when free) and the name the
// program opened it by, for messages. Its 16-byte record lies in guest memory
// at g_crt_stream_seg : slot * 16; that far address is the program's FILE
// pointer.
struct CrtStream {
    FILE *file;
    char name[CRT_NAME_MAX];
};

extern CrtStream g_crt_streams[CRT_STREAMS];
// Segment of the 320-byte heap block holding the twenty records; 0 when no
// stream area exists.
extern uint16_t g_crt_stream_seg;

// Closes every stream the program left open, as its own fclose would: a file
// it wrote anew takes its place now.
void crt_close_streams();

// Closes every stream, allocates the stream area on the DOS heap and clears
// it. Without heap room the area stays 0 and every stream open fails.
void crt_init();

// The slot a far pointer names when it is a valid stream pointer (offset a
// multiple of 16, the stream segment, slot below 20, slot open), else -1.
int crt_stream_slot(uint32_t ptr);

// The name the program opened the stream at `ptr` by, or null when `ptr` is
// no open stream.
const char *crt_stream_name(uint32_t ptr);
// The length in bytes of the file of the stream at `ptr`, or -1 when `ptr`
// is no open stream or its length cannot be had: for the bank loaders'
// check of a count against the bytes the file holds.
long crt_stream_length(uint32_t ptr);
