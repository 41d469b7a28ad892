// INT n of translated code before the DOS and BIOS interrupt services are
// linked into a build: the run ends with a clear message instead of failing
// to link. The services' own rt_interrupt replaces this weak definition, and
// so does the interrupt double of the tests.
#include <cstdio>
#include <cstdlib>

#include "translated/recomp.h"

__attribute__((weak)) void rt_interrupt(CpuContext *c, uint8_t number) {
    std::fprintf(stderr, "INT %02Xh (AX=%04X): no interrupt service in this build\n", number, c->AX);
    std::abort();
}
