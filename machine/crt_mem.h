// Far-memory allocation on the DOS heap, far block and string routines, the
// compiler's 32-bit arithmetic helpers and the random-number generator. The
// shims themselves are declared with the shim table (crt_shim.h).
#pragma once

#include <cstdint>

// Random-number state, 1 at start-up and at every program start.
extern uint32_t g_rand_state;
void crt_rand_reset();

// Signed 32-bit division and remainder as the library does them: truncation
// toward zero, the remainder taking the dividend's sign; a divisor of 0
// prints its message and gives 0; 80000000h / -1 gives 80000000h and
// remainder 0.
int32_t crt_ldiv(int32_t dividend, int32_t divisor);
int32_t crt_lrem(int32_t dividend, int32_t divisor);
