// C-library formatting and number conversions: the sprintf engine, itoa,
// ltoa and atol. The shims are declared with the shim table (crt_shim.h).
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

constexpr int CRT_FORMAT_MAX = 512;   // format strings: at most 511 characters
constexpr int CRT_OUTPUT_MAX = 2048;  // sprintf output: at most 2047 characters
constexpr int CRT_PIECE_MAX = 600;    // one conversion: at most 599 characters
constexpr int CRT_SPEC_MAX = 33;      // one host conversion spec: at most 32 bytes
// Widths and precisions beyond the output's own length are taken as that
// length, so that the host formatter never fails and never pads for long.
constexpr int CRT_FIELD_MAX = CRT_OUTPUT_MAX - 1;
constexpr int CRT_ATOL_MAX = 64;      // atol reads at most 63 characters

// Formats the guest format string at fseg:foff with the argument words at
// aseg:aoff (read upwards, the offset wrapping) into guest memory at
// dseg:doff, terminated by a NUL; returns the characters written without the
// NUL.
int crt_sprintf(uint16_t dseg, uint16_t doff, uint16_t fseg, uint16_t foff, uint16_t aseg, uint16_t aoff);

// Writes `value` in `radix` (2-36, else 10) at the guest far pointer `dest`
// and returns it in DX:AX. Only radix 10 shows a sign; otherwise the value is
// unsigned 16 bits (is_long 0) or 32 bits (is_long 1).
void ltoa_into(CpuContext *c, int32_t value, int is_long, uint32_t dest, int radix);

// Decimal value of a text the way atol reads it, modulo 2^32: leading blanks,
// one sign, digits up to the first other character.
uint32_t crt_atol(const char *text);
