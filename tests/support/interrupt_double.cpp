// Test double of the software-interrupt services until the DOS and BIOS
// services are linked: INT n is recorded by the guest harness, which runs the
// test's g_gh_int_action when one is set.
#include "tests/support/guest_harness.h"

void rt_interrupt(CpuContext *c, uint8_t number) { gh_interrupt_record(c, number); }
