/*
 * Emulates the x86 divide instructions on the guest's AX and DX. Each routine reports to
 * rt_divide_log first, so faulting divides are logged too, and checks the quotient before writing
 * registers, because rt_fault does not return.
 */
#include "runtime/insn.h"

#include "runtime/call.h"
#include "runtime/memory.h"

void (*rt_divide_log)(uint32_t image_addr);

void div16(CpuContext *c, uint16_t divisor, uint32_t image_addr) {
    if (rt_divide_log) rt_divide_log(image_addr);
    uint32_t dividend = (uint32_t)c->DX << 16 | c->AX;
    // 0001:0000 divided by 1 gives 10000h, which does not fit AX and faults like a zero divisor.
    if (divisor == 0 || dividend / divisor > 0xFFFF) rt_fault(c, 2, image_addr, "div16");
    c->AX = (uint16_t)(dividend / divisor);
    c->DX = (uint16_t)(dividend % divisor);
}

void idiv16(CpuContext *c, uint16_t divisor, uint32_t image_addr) {
    if (rt_divide_log) rt_divide_log(image_addr);
    // 64 bits are needed because 80000000h divided by -1 overflows a 32-bit quotient.
    int64_t dividend = (int32_t)((uint32_t)c->DX << 16 | c->AX);
    int64_t d = (int16_t)divisor;
    if (d == 0) rt_fault(c, 2, image_addr, "idiv16");
    int64_t q = dividend / d;
    if (q < -32768 || q > 32767) rt_fault(c, 2, image_addr, "idiv16");
    c->AX = (uint16_t)q;
    c->DX = (uint16_t)(dividend - q * d);
}

void div8(CpuContext *c, uint8_t divisor, uint32_t image_addr) {
    if (rt_divide_log) rt_divide_log(image_addr);
    uint32_t dividend = c->AX;
    if (divisor == 0 || dividend / divisor > 0xFF) rt_fault(c, 2, image_addr, "div8");
    c->AX = (uint16_t)((dividend % divisor) << 8 | (dividend / divisor));
}

void idiv8(CpuContext *c, uint8_t divisor, uint32_t image_addr) {
    if (rt_divide_log) rt_divide_log(image_addr);
    int32_t dividend = (int16_t)c->AX;
    int32_t d = (int8_t)divisor;
    if (d == 0) rt_fault(c, 2, image_addr, "idiv8");
    int32_t q = dividend / d;
    if (q < -128 || q > 127) rt_fault(c, 2, image_addr, "idiv8");
    int32_t r = dividend - q * d;
    // The remainder takes the dividend's sign: -7 / 2 gives -3 and -1, so AX becomes FFFDh.
    c->AX = (uint16_t)(((uint32_t)r & 0xFF) << 8 | ((uint32_t)q & 0xFF));
}
