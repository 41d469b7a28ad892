// Words of each program's initialised data that hold DGROUP's own paragraph
// once the DOS loader has relocated the image: the far pointers through
// which a routine reaches a variable that lies in DGROUP. The runner reads
// them after loading to tell relocations that cannot be the program's own
// (runtime/mz_load.h, do2_relocations_damaged).
#pragma once

#include <cstdint>

struct DgroupWord {
    const char *program;  // the program's name, as in its module row
    uint16_t word;        // DGROUP offset of the word
};

// Every program's words, from the copy lists that name them, ended by a row
// whose program is null.
extern const DgroupWord g_dgroup_words[];
