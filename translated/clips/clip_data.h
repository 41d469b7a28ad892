// One program's values of the voice-clip routines' copy list (the CLIP_DATA
// rows of clips.inc): DGROUP and its strings and tables, the far variables'
// words and offsets, the C-library entries and the voice starts called.
#pragma once

#include <cstdint>

struct ClipData {
    uint16_t dgroup, mode, sizes, names, bnames;
    uint16_t w_buffer, buffer_off, w_handle, handle_off;
    uint16_t status;
    uint16_t crt, fopen, fread, fclose;
    uint16_t vf_seg, vf_off, ctv_seg, ctv_off;
};
