// The animation player's copies as the programs have them, written down apart
// from the copy list: the three entries, the far data segment, the C library
// and the five routines called there, the two decoders, the far offsets of
// the player's variables, the DGROUP word of every access site, and the
// return offset of every call. The bonus stage carries the open and close
// only, with the handle and the file header. The fourth program's return
// offsets are the third program's, each 4 lower, as its table says. The
// tests build their fixtures from these rows, the fuzz target takes its
// copies from them, and anim_rows_test compares every copy row with them.
// Hexadecimal; segments relative to the load segment.
#pragma once

#include <cstdint>
#include <cstring>

namespace animt {

// Far offsets of the player's variables.
struct AnimVars {
    uint16_t chunk_header, palette, file_header, frame_header, frame_buffer, packet_count, skip, colour_count, cursor,
        data, handle;
};

enum { C_OPEN, C_READ, C_MEMCPY, C_MEMSET, C_CLOSE };
enum { D_LC_SEG, D_LC_OFF, D_BRUN_SEG, D_BRUN_OFF };
// The access sites, in the order of the DGROUP words: the handle (all three
// routines), the body buffer read at a frame's start, the cursor, the frame
// header, the chunk header after its copy, the palette packet's bytes,
// g_palette, the colour count when the cursor passes a packet's colours, the
// frame buffer for type 12 and the chunk size after it, the frame buffer for
// types 13, 15 and 16 and the chunk size after them.
enum { W_HANDLE, W_DATA, W_CURSOR, W_FRAME, W_CHUNK, W_PACKET, W_PALETTE, W_COLOUR, W_FB_LC, W_SIZE_LC, W_FB, W_SIZE,
       W_SITES };
// The frame routine's calls by return offset: the two reads, the chunk-header
// copy, counted colours, a whole palette, types 12, 13, 15 and 16.
enum { R_HEADER, R_BODY, R_CHUNK, R_COLOURS, R_PALETTE, R_LC, R_BLACK, R_BRUN, R_COPY, R_FRAME_CALLS };

struct AnimRow {
    const char *prog;
    uint16_t seg, open, frame, close;  // frame 0: no frame routine
    uint16_t far_seg, crt;
    uint16_t crt_off[5];  // open, read, _fmemcpy, _fmemset, _dos_close
    uint16_t dec[4];      // LC segment and entry, BRUN segment and entry
    AnimVars v;
    uint16_t w[W_SITES];  // DGROUP words by access site
    uint16_t ret_open[2];  // open, read of the header
    uint16_t ret_frame[R_FRAME_CALLS];
    uint16_t ret_close;
};

inline const AnimRow kAnimRows[] = {
    {"pro3", 0x034E, 0x0006, 0x00E2, 0x004C, 0x1081, 0x0765,
     {0x1414, 0x15C6, 0x20F8, 0x2156, 0x1360}, {0x0648, 0x0000, 0x0643, 0x000A}, {0x0014, 0x0026, 0x004C, 0x00F4, 0x015A, 0x05F0, 0x05F2, 0x05F3, 0x05F6, 0x05FA, 0x0606},
     {0x1712, 0x1714, 0x1718, 0x171A, 0x171C, 0x171E, 0x1720, 0x1722, 0x1724, 0x1726, 0x1728, 0x172A},
     {0x001E, 0x0043}, {0x011F, 0x015C, 0x019A, 0x02A1, 0x02E5, 0x031A, 0x0351, 0x0392, 0x03D3}, 0x0063},
    {"pro4", 0x055F, 0x0002, 0x00DE, 0x0048, 0x12A0, 0x0981,
     {0x140E, 0x15C0, 0x20F2, 0x2150, 0x135A}, {0x0884, 0x0000, 0x087F, 0x000A}, {0x0014, 0x0026, 0x004C, 0x00F4, 0x015A, 0x05F0, 0x05F2, 0x05F3, 0x05F6, 0x05FA, 0x0606},
     {0x1748, 0x174A, 0x174E, 0x1750, 0x1752, 0x1754, 0x1756, 0x1758, 0x175A, 0x175C, 0x175E, 0x1760},
     {0x001A, 0x003F}, {0x011B, 0x0158, 0x0196, 0x029D, 0x02E1, 0x0316, 0x034D, 0x038E, 0x03CF}, 0x005F},
    {"pro1", 0x0429, 0x0008, 0x00E6, 0x004E, 0x0E2A, 0x08E2,
     {0x0614, 0x07C6, 0x0AC2, 0x0B20, 0x05DA}, {0x06D8, 0x000E, 0x06D4, 0x0008}, {0x0008, 0x0018, 0x01D6, 0x027E, 0x02B0, 0x0348, 0x034A, 0x034B, 0x0352, 0x0396, 0x03A2},
     {0x1000, 0x1002, 0x1008, 0x100A, 0x100C, 0x100E, 0x1010, 0x1012, 0x1014, 0x1016, 0x1018, 0x101A},
     {0x0020, 0x0045}, {0x0123, 0x0160, 0x019E, 0x02A5, 0x02E9, 0x031E, 0x0355, 0x0396, 0x03D7}, 0x0065},
    {"jex2b", 0x04E2, 0x000A, 0x0000, 0x0050, 0x15B9, 0x061A,
     {0x1622, 0x17D4, 0x0000, 0x0000, 0x156E}, {0x0000, 0x0000, 0x0000, 0x0000}, {0x0000, 0x0000, 0x10E0, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x317E},
     {0x12E0, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000},
     {0x0022, 0x0047}, {0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000}, 0x0067},
};

inline const AnimRow &anim_row(const char *prog) {
    for (const AnimRow &r : kAnimRows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    return kAnimRows[0];
}

}  // namespace animt
