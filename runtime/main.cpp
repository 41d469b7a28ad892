// Process entry point of the port.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "runtime/startup.h"

// The test switch DO2_FAULT=kind:nth:times:cause fails host calls of the file
// layer on purpose (machine/platform_fault.h); a run under it ends by saying
// how many calls of each kind it asked about, so that a test can count the
// calls of a clean run first ("open:0:0:EIO" arms nothing and only counts).
static void say_fault_counts() {
    char counts[256];
    platform_fault_counts(counts, sizeof counts);
    std::fprintf(stderr, "do2: host calls: %s\n", counts);
}

int main(int argc, char **argv) {
    // The test switch DO2_NO_FLUSH=1 counts every flush to the disk without
    // making it, for the tests of a suite whose checks do not need the disk.
    if (const char *no_flush = std::getenv("DO2_NO_FLUSH")) platform_fault_count_flushes_only(no_flush[0] == '1');
    // Set but empty, the usual way to clear a variable, is no switch: the
    // run neither arms nor counts anything.
    const char *fault = std::getenv("DO2_FAULT");
    if (fault != nullptr && fault[0] != 0) {
        char why[768];
        if (platform_fault_arm_text(fault, why, sizeof why) != 0) {
            // The value as it was set, spelled by its bytes.
            const size_t size = 4 * std::strlen(fault) + 1;
            char *shown = static_cast<char *>(std::malloc(size));
            std::fprintf(stderr, "do2: DO2_FAULT=%s: %s\n", shown ? platform_spelled(fault, shown, size) : "", why);
            std::free(shown);
            return 1;
        }
        std::atexit(say_fault_counts);
    }
    return do2_main(argc, argv);
}
