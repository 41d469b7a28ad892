// Link-time stand-in for the voice-driver pump the poll calls every pass. It
// is a weak definition that does what the driver does when no clip was
// started, so the real driver linked in replaces it without any edit here.
#include "machine/platform.h"

#define DO2_WEAK __attribute__((weak))

DO2_WEAK void ctvoice_pump() {}
