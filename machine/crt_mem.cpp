/*
 * Carries out C-library calls for guest code: far allocation, far memory and string work, 32-bit
 * arithmetic and random numbers. A handler takes its arguments from the guest stack by word index,
 * or from DX:AX and CL for the shifts, and leaves its result in AX or DX:AX. Stack arguments must
 * be read before the return moves SP. The only state kept here is the random number state.
 */
#include "machine/crt_mem.h"

#include <cstdio>
#include <cstdlib>

#include "machine/crt_shim.h"
#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "machine/heap.h"

// ---- Allocation -------------------------------------------------------------

void s_fmalloc(CpuContext *c) {
    uint16_t count = farg_word(c, 0);
    // A request for 0 bytes takes a 1-byte block. The pointer is always segment:0000, so a failed
    // allocation, segment 0, comes back as a null pointer.
    uint16_t seg = heap_alloc_paras(count == 0 ? 1 : count);
    if (seg != 0)
        heap_note_load(seg, crt_loading_name());
    else
        heap_note_asker(crt_loading_name(), count);
    if (std::getenv("DO2_TRACE_HEAP")) std::fprintf(stderr, "_fmalloc(%u) -> %04X:0000\n", count, seg);
    crt_ret32(c, (uint32_t)seg << 16);
    crt_retf(c);
}

void s_ffree(CpuContext *c) {
    uint32_t p = farg_ptr(c, 0);
    // Null and pointers with a nonzero offset are ignored, because blocks from _fmalloc start at
    // offset 0.
    if (fptr_seg(p) != 0 && fptr_off(p) == 0) heap_free(fptr_seg(p));
    crt_retf(c);
}

void s_fmsize(CpuContext *c) {
    crt_ret16(c, (uint16_t)heap_block_bytes(fptr_seg(farg_ptr(c, 0))));
    crt_retf(c);
}

void s_dos_allocmem(CpuContext *c) {
    uint16_t paras = farg_word(c, 0);
    uint32_t out = farg_ptr(c, 1);
    crt_require_dest(out, "_dos_allocmem");
    // The heap is asked in bytes: 1000h paragraphs become 10000h, which needs more than 16 bits.
    uint16_t seg = heap_alloc_paras((uint32_t)paras * 16);
    if (seg != 0)
        heap_note_load(seg, crt_loading_name());
    else
        heap_note_asker(crt_loading_name(), (uint32_t)paras * 16);
    if (seg != 0) {
        mem_wr16(fptr_seg(out), fptr_off(out), seg);
        crt_ret16(c, 0);
    } else {
        // On failure the caller's word holds the largest free size, not a segment, so AX must be
        // tested first.
        mem_wr16(fptr_seg(out), fptr_off(out), heap_largest_free());
        crt_ret16(c, DOS_ERR_NO_MEMORY);
    }
    crt_retf(c);
}

void s_dos_freemem(CpuContext *c) {
    crt_ret16(c, heap_free(farg_word(c, 0)) == 0 ? 0 : DOS_ERR_BAD_BLOCK);
    crt_retf(c);
}

// ---- Far memory and strings ----------------------------------------------
// Every offset wraps within its own segment; every byte goes through the
// memory rule, so copies into the VGA window draw.

static void copy_forward(uint16_t ds, uint16_t doff, uint16_t ss, uint16_t soff, uint32_t n) {
    // When the fast copy declines, the byte loop does the work, with offset FFFFh followed by
    // 0000h.
    if (mem_copy_fast(ds, doff, ss, soff, n, 1, false)) return;
    for (uint32_t i = 0; i < n; ++i) mem_wr8(ds, (uint16_t)(doff + i), mem_rd8(ss, (uint16_t)(soff + i)));
}

// Going from the last byte down keeps an overlapping source intact: moving 4 bytes from offset 10
// to 12 writes 15, 14, 13, 12.
static void copy_backward(uint16_t ds, uint16_t doff, uint16_t ss, uint16_t soff, uint32_t n) {
    if (mem_copy_fast(ds, doff, ss, soff, n, 1, true)) return;
    for (uint32_t i = n; i-- > 0;) mem_wr8(ds, (uint16_t)(doff + i), mem_rd8(ss, (uint16_t)(soff + i)));
}

void s_fmemcpy(CpuContext *c) {
    uint32_t d = farg_ptr(c, 0), s = farg_ptr(c, 2);
    // A count of 0 writes nothing, so the destination is not checked.
    if (farg_word(c, 4) != 0) crt_require_dest(d, "_fmemcpy");
    copy_forward(fptr_seg(d), fptr_off(d), fptr_seg(s), fptr_off(s), farg_word(c, 4));
    crt_ret32(c, d);
    crt_retf(c);
}

void s_fmemmove(CpuContext *c) {
    uint32_t d = farg_ptr(c, 0), s = farg_ptr(c, 2);
    uint16_t n = farg_word(c, 4);
    if (n != 0) crt_require_dest(d, "_fmemmove");
    // Linear addresses are compared because different pairs can name one byte: 1000:0010 and
    // 1001:0000 are both 10010h.
    if (mem_linear(fptr_seg(s), fptr_off(s)) < mem_linear(fptr_seg(d), fptr_off(d)))
        copy_backward(fptr_seg(d), fptr_off(d), fptr_seg(s), fptr_off(s), n);
    else
        copy_forward(fptr_seg(d), fptr_off(d), fptr_seg(s), fptr_off(s), n);
    crt_ret32(c, d);
    crt_retf(c);
}

void s_fmemset(CpuContext *c) {
    uint32_t d = farg_ptr(c, 0);
    if (farg_word(c, 3) != 0) crt_require_dest(d, "_fmemset");
    const uint8_t v = (uint8_t)farg_word(c, 2);
    if (!mem_fill_fast(fptr_seg(d), fptr_off(d), v, v, farg_word(c, 3)))
        mem_fill_block(fptr_seg(d), fptr_off(d), v, farg_word(c, 3));
    crt_ret32(c, d);
    crt_retf(c);
}

// A string without a NUL in its whole segment ends after 65536 bytes.
constexpr uint32_t CRT_STRING_LIMIT = 0x10000;

void s_fstrcpy(CpuContext *c) {
    uint32_t d = farg_ptr(c, 0), s = farg_ptr(c, 2);
    crt_require_dest(d, "_fstrcpy");
    for (uint32_t i = 0; i < CRT_STRING_LIMIT; ++i) {
        uint8_t b = mem_rd8(fptr_seg(s), (uint16_t)(fptr_off(s) + i));
        mem_wr8(fptr_seg(d), (uint16_t)(fptr_off(d) + i), b);
        // The test follows the write, so the NUL is copied too.
        if (b == 0) break;
    }
    crt_ret32(c, d);
    crt_retf(c);
}

void s_fstrlen(CpuContext *c) {
    uint32_t s = farg_ptr(c, 0);
    uint32_t n = 0;
    while (n < CRT_STRING_LIMIT && mem_rd8(fptr_seg(s), (uint16_t)(fptr_off(s) + n)) != 0) ++n;
    // A length of 65536 would be cut to 0 in AX, so a segment without a NUL reports FFFFh.
    crt_ret16(c, n < CRT_STRING_LIMIT ? (uint16_t)n : 0xFFFF);
    crt_retf(c);
}

// ---- Arithmetic -------------------------------------------------------------

void s_abs(CpuContext *c) {
    uint16_t v = farg_word(c, 0);
    // FFFBh gives 5; 8000h has no positive 16-bit counterpart and stays 8000h.
    crt_ret16(c, (v & 0x8000) ? (uint16_t)(0u - v) : v);
    crt_retf(c);
}

int32_t crt_ldiv(int32_t dividend, int32_t divisor) {
    if (divisor == 0) {
        std::fputs("do2: _aFldiv: divide by zero\n", stderr);
        return 0;
    }
    // Dividing 80000000h by -1 overflows in C++, so the negation is done unsigned.
    if (divisor == -1) return (int32_t)(0u - (uint32_t)dividend);  // 80000000h stays
    return dividend / divisor;
}

int32_t crt_lrem(int32_t dividend, int32_t divisor) {
    if (divisor == 0) {
        std::fputs("do2: _aFlrem: divide by zero\n", stderr);
        return 0;
    }
    // The remainder is 0 for any dividend, and C++ leaves 80000000h % -1 undefined.
    if (divisor == -1) return 0;
    return dividend % divisor;
}

// The four helpers taking two longs on the stack remove them on return.
static void long_return(CpuContext *c, uint32_t v) {
    crt_ret32(c, v);
    // 12 is the 4-byte far return address plus two 4-byte longs.
    c->SP = (uint16_t)(c->SP + 12);
}

// The low 32 bits of a product are the same for signed and unsigned values.
void s_lmul(CpuContext *c) { long_return(c, farg_ptr(c, 0) * farg_ptr(c, 2)); }
void s_ldiv(CpuContext *c) { long_return(c, (uint32_t)crt_ldiv((int32_t)farg_ptr(c, 0), (int32_t)farg_ptr(c, 2))); }
void s_lrem(CpuContext *c) { long_return(c, (uint32_t)crt_lrem((int32_t)farg_ptr(c, 0), (int32_t)farg_ptr(c, 2))); }

void s_ulrem(CpuContext *c) {
    uint32_t divisor = farg_ptr(c, 2);
    // A zero divisor gives 0 without the message crt_lrem prints.
    long_return(c, divisor == 0 ? 0 : farg_ptr(c, 0) % divisor);
}

// Shifts take their value in DX:AX and the count in CL.
void s_lshl(CpuContext *c) {
    uint32_t v = (uint32_t)c->DX << 16 | c->AX;
    unsigned n = lo8(c->CX);
    // C++ does not define shifts of 32 or more, while CL can hold up to 255.
    crt_ret32(c, n >= 32 ? 0 : v << n);
    c->CX = 0;
    crt_retf(c);
}

void s_lshr(CpuContext *c) {
    uint32_t v = (uint32_t)c->DX << 16 | c->AX;
    unsigned n = lo8(c->CX);
    uint32_t fill = (v & 0x80000000u) ? 0xFFFFFFFFu : 0;
    // The sign fills the vacated bits: 80000000h shifted by 4 is 08000000h | F0000000h =
    // F8000000h. A count of 0 is split off because fill << 32 is undefined.
    uint32_t r = n >= 32 ? fill : (n == 0 ? v : (v >> n) | (fill << (32 - n)));
    crt_ret32(c, r);
    c->CX = 0;
    crt_retf(c);
}

// ---- Random numbers ---------------------------------------------------------

uint32_t g_rand_state = 1;

void crt_rand_reset() { g_rand_state = 1; }

void s_rand(CpuContext *c) {
    g_rand_state = g_rand_state * 214013u + 2531011u;
    // From state 1 the next state is 2745024, whose upper word gives 41. AX drops bit 15, while DX
    // keeps it.
    c->AX = (uint16_t)((g_rand_state >> 16) & 0x7FFF);
    c->DX = (uint16_t)(g_rand_state >> 16);
    crt_retf(c);
}

void s_srand(CpuContext *c) {
    // The 16-bit seed replaces the whole state, upper half zero, so equal seeds repeat the same
    // sequence.
    g_rand_state = farg_word(c, 0);
    crt_retf(c);
}
