// The sixth-stage loader's three copies and the two mains stand at their
// keys under their names.
#include "tests/support/guest_harness.h"

namespace {

struct Key {
    const char *prog;
    uint16_t seg, off;
};

TEST(SixthRegistration, TheLoaderCopiesAndTheMainsAtTheirKeys) {
    for (const Key &k : {Key{"st6", 0x0000, 0x12B9}, Key{"st62", 0x0000, 0x0F53}, Key{"st63", 0x0000, 0x10F0},
                         Key{"st62", 0x0000, 0x0000}, Key{"st63", 0x0000, 0x0000}})
        gh_expect_program_registers(k.prog, k.seg, k.off);
}

}  // namespace
