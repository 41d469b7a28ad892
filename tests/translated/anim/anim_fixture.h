// The animation player's copies as the figures give them, and a run of one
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
#include "tests/translated/anim/anim_figures.h"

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

inline const AnimVars &vars_of(const AnimRow &r) { return r.v; }

inline const AnimRow &row(const char *prog) { return anim_row(prog); }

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
