// The voice-file start's figures, per program: the routine, its flag word
// and far offset, the C library's _dos_open, the program's DGROUP, where its
// disk-voice driver lies and the driver's init wrapper and status word.
// Written down apart from the copy list; the voice-file tests and the
// prologue clip fuzz target build their machines from these rows.
#pragma once

#include <cstdint>

namespace voicefig {

struct FileRow {
    const char *prog;
    uint16_t seg, off, w_flag, flag_off, crt, dos_open, dgroup, ctvdsk, init_seg, init_off, status;
    bool bit12;
};

inline const FileRow kFiles[] = {
    {"pro1", 0x046C, 0x01AA, 0x101E, 0x0292, 0x08E2, 0x0BD0, 0x0E65, 0x0CBA, 0x0BC6, 0x0284, 0x0AF2, true},
    {"pro2", 0x040F, 0x01B8, 0x0CE0, 0x01F8, 0x087B, 0x2C32, 0x0DF3, 0x0C53, 0x0B5F, 0x0396, 0x0808, true},
    {"pro3", 0x064D, 0x01B4, 0x174C, 0x012F, 0x0765, 0x2CE2, 0x10E2, 0x0B47, 0x0A53, 0x0398, 0x0CB0, false},
    {"pro4", 0x05A1, 0x01B2, 0x1764, 0x012F, 0x0981, 0x2D16, 0x1301, 0x0D66, 0x0C72, 0x0398, 0x0CB0, false},
    {"pwd", 0x0000, 0x0E2D, 0x0BC6, 0x1052, 0x0765, 0x3074, 0x0F9D, 0x0ADE, 0x0A92, 0x0398, 0x064E, true},
};

}  // namespace voicefig
