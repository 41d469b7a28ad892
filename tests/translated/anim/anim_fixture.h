// The animation player's copies as the tables give them, and a run of one
// copy on the guest harness: the real C-library shims behind recording
// fakes, the program's own decoders, a game folder for the files, every
// DGROUP word of the copy pointing at the far data segment, and the three
// buffers at fixed places with guard bytes around them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/dos_file.h"
#include "tests/support/fli_fixture.h"
#include "support/host_files.h"
#include "tests/support/guest_harness.h"

namespace animt {

// ---- the files ---------------------------------------------------------------------------------

enum : uint16_t { FLI_COLOR = 11, FLI_LC = 12, FLI_BLACK = 13, FLI_BRUN = 15, FLI_COPY = 16 };

// One colour packet: skip, count byte (0 stands for 256) and the colours.
inline std::string color_packet(uint8_t skip, uint8_t count_byte, const std::string &rgb) {
    return fli_bytes({skip, count_byte}) + rgb;
}

// The colour chunk's data: the packet count, then the packets.
inline std::string color_data(std::initializer_list<std::string> packets) {
    std::string s = fli_u16((uint16_t)packets.size());
    for (const std::string &p : packets) s += p;
    return s;
}

// A byte-run picture of `rows` rows of 320 pixels of one colour (127 + 127 + 66).
inline std::string brun_fill(uint8_t colour, int rows = 200) {
    std::string s;
    for (int r = 0; r < rows; ++r) s += fli_bytes({3, 127, colour, 127, colour, 66, colour});
    return s;
}

// Line-compressed changes: `count` rows from `first`, each one packet that
// skips `skip` pixels and copies `pixels`.
inline std::string lc_rows(uint16_t first, uint16_t count, uint8_t skip, const std::string &pixels) {
    std::string s = fli_u16(first) + fli_u16(count);
    for (int r = 0; r < count; ++r) s += fli_bytes({1, skip, (int)pixels.size()}) + pixels;
    return s;
}

// A frame of chunks; its chunk count is theirs unless `count` says otherwise.
inline std::string frame(std::initializer_list<std::string> chunks, int count = -1) {
    std::string body;
    for (const std::string &c : chunks) body += c;
    return fli_frame((uint16_t)(count < 0 ? (int)chunks.size() : count), body);
}

// The file: its header and the frames.
inline std::string fli(std::initializer_list<std::string> frames) {
    std::string body;
    for (const std::string &f : frames) body += f;
    return fli_file_header(0xAF11, (uint16_t)frames.size(), (uint32_t)(128 + body.size())) + body;
}

enum { C_OPEN, C_READ, C_MEMCPY, C_MEMSET, C_CLOSE };
enum { D_LC_SEG, D_LC_OFF, D_BRUN_SEG, D_BRUN_OFF };

struct AnimRow {
    const char *prog;
    uint16_t seg, open, frame, close;
    uint16_t far_seg, crt;
    uint16_t crt_off[5];  // open, read, _fmemcpy, _fmemset, _dos_close
    uint16_t dec[4];      // LC segment and entry, BRUN segment and entry
    uint16_t w[12];       // DGROUP words by access site
};

const AnimRow kAnimRows[] = {
    {"pro3", 0x034E, 0x0006, 0x00E2, 0x004C, 0x1081, 0x0765, {0x1414, 0x15C6, 0x20F8, 0x2156, 0x1360}, {0x0648, 0x0000, 0x0643, 0x000A}, {0x1712, 0x1714, 0x1718, 0x171A, 0x171C, 0x171E, 0x1720, 0x1722, 0x1724, 0x1726, 0x1728, 0x172A}},
    {"pro4", 0x055F, 0x0002, 0x00DE, 0x0048, 0x12A0, 0x0981, {0x140E, 0x15C0, 0x20F2, 0x2150, 0x135A}, {0x0884, 0x0000, 0x087F, 0x000A}, {0x1748, 0x174A, 0x174E, 0x1750, 0x1752, 0x1754, 0x1756, 0x1758, 0x175A, 0x175C, 0x175E, 0x1760}},
    {"pro1", 0x0429, 0x0008, 0x00E6, 0x004E, 0x0E2A, 0x08E2, {0x0614, 0x07C6, 0x0AC2, 0x0B20, 0x05DA}, {0x06D8, 0x000E, 0x06D4, 0x0008}, {0x1000, 0x1002, 0x1008, 0x100A, 0x100C, 0x100E, 0x1010, 0x1012, 0x1014, 0x1016, 0x1018, 0x101A}},
    {"jex2b", 0x04E2, 0x000A, 0x0000, 0x0050, 0x15B9, 0x061A, {0x1622, 0x17D4, 0, 0, 0x156E}, {0, 0, 0, 0}, {0x12E0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// Far offsets of the variables: third and fourth programs, first program.
struct AnimVars {
    uint16_t chunk_header, palette, file_header, frame_header, frame_buffer, packet_count, skip, colour_count, cursor,
        data, handle;
};
const AnimVars kVarsPro = {0x0014, 0x0026, 0x004C, 0x00F4, 0x015A, 0x05F0, 0x05F2, 0x05F3, 0x05F6, 0x05FA, 0x0606};
const AnimVars kVarsPro1 = {0x0008, 0x0018, 0x01D6, 0x027E, 0x02B0, 0x0348, 0x034A, 0x034B, 0x0352, 0x0396, 0x03A2};
const AnimVars kVarsBonus = {0, 0, 0x10E0, 0, 0, 0, 0, 0, 0, 0, 0x317E};

inline const AnimVars &vars_of(const AnimRow &r) {
    const std::string p = r.prog;
    return p == "pro1" ? kVarsPro1 : p == "jex2b" ? kVarsBonus : kVarsPro;
}

inline const AnimRow &row(const char *prog) {
    for (const AnimRow &r : kAnimRows)
        if (std::string(r.prog) == prog) return r;
    return kAnimRows[0];
}

// The buffers (absolute segments): the body buffer, the frame buffer (a whole
// 64 KiB block, as the first program's work buffer is), and the palette at an
// offset of its own.
constexpr uint16_t BODY_SEG = 0x5000, FB_SEG = 0x6000, PAL_SEG = 0x7000, PAL_OFF = 0x0100;
constexpr uint8_t PAL_FILL = 0xEE, FB_TAIL = 0x5A;
constexpr uint16_t NAME_OFF = 0x0200;  // the file name in DGROUP

struct AnimRun {
    CpuContext c;
    const AnimRow *r;
    AnimVars v;
    uint16_t fseg;
    int fake[5];  // the recording fakes in front of the shims, by C_...
};

inline void wr_far(uint16_t seg, uint16_t off, uint16_t fseg, uint16_t foff) {
    mem_wr16(seg, off, foff);
    mem_wr16(seg, (uint16_t)(off + 2), fseg);
}

// A run of `r` (in a TestPlace): the game folder "game" with `files` written
// by the caller afterwards. The palette is filled with PAL_FILL (and 64
// bytes behind it), the frame buffer with 0 and its last 1536 bytes with
// FB_TAIL.
inline void anim_start(AnimRun &a, const AnimRow &r) {
    a.r = &r;
    a.v = vars_of(r);
    gh_reset(&a.c);
    const char *names[5] = {"open", "read", "_fmemcpy", "_fmemset", "_dos_close"};
    for (int i = 0; i < 5; ++i) a.fake[i] = r.crt_off[i] ? gh_fake_shim(r.crt, r.crt_off[i], names[i]) : -1;
    gh_register(r.prog);
    EXPECT_TRUE(make_dir("game"));
    EXPECT_EQ(dos_init("game"), 0);
    a.fseg = rt_seg(r.far_seg);
    for (uint16_t w : r.w)
        if (w) mem_wr16(a.c.DS, w, a.fseg);
    if (a.v.data) {
        wr_far(a.fseg, a.v.data, BODY_SEG, 0);
        wr_far(a.fseg, a.v.frame_buffer, FB_SEG, 0);
        wr_far(a.fseg, a.v.palette, PAL_SEG, PAL_OFF);
    }
    for (int i = 0; i < 768 + 64; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + i), PAL_FILL);
    for (uint32_t i = 64000; i < 65536; ++i) mem_wr8(FB_SEG, (uint16_t)i, FB_TAIL);
    const char *name = "ANIM.FLI";
    for (int i = 0;; ++i) {
        mem_wr8(a.c.DS, (uint16_t)(NAME_OFF + i), (uint8_t)name[i]);
        if (!name[i]) break;
    }
}

inline void write_fli(const std::string &file, const char *name = "game/ANIM.FLI") {
    EXPECT_TRUE(write_file(name, file));
}

// A far call of one of the routines; SI, DI and BP come back, SP as before.
inline uint16_t anim_call(AnimRun &a, uint16_t off, std::initializer_list<uint16_t> args) {
    return gh_far_call_c(&a.c, a.r->seg, off, args);
}

inline uint16_t anim_open(AnimRun &a) { return anim_call(a, a.r->open, {NAME_OFF, a.c.DS}); }
inline uint16_t anim_frame(AnimRun &a) { return anim_call(a, a.r->frame, {}); }
inline uint16_t anim_close(AnimRun &a) { return anim_call(a, a.r->close, {}); }

inline uint8_t pal(int colour, int component) {
    return mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + colour * 3 + component));
}
inline uint8_t fb(int x, int y) { return mem_rd8(FB_SEG, (uint16_t)(y * 320 + x)); }

// The frame buffer's 64000 bytes, and the 1536 behind them.
inline std::string fb_bytes(uint32_t from = 0, uint32_t to = 64000) {
    std::string s;
    for (uint32_t i = from; i < to; ++i) s.push_back((char)mem_rd8(FB_SEG, (uint16_t)i));
    return s;
}
inline std::string pal_bytes() {
    std::string s;
    for (int i = 0; i < 768 + 64; ++i) s.push_back((char)mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)));
    return s;
}

}  // namespace animt
