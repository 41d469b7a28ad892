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
    mem_fill_block(FB_SEG, 0, 0, 64000);
    for (uint32_t i = 64000; i < 65536; ++i) mem_wr8(FB_SEG, (uint16_t)i, FB_TAIL);
    const char *name = "ANIM.FLI";
    for (int i = 0;; ++i) {
        mem_wr8(a.c.DS, (uint16_t)(NAME_OFF + i), (uint8_t)name[i]);
        if (!name[i]) break;
    }
}

// ---- every DGROUP word on a paragraph of its own --------------------------------------------

// The paragraph of each access site's word (absolute), away from the buffers,
// DGROUP and the far data segment; and the second frame buffer that the
// word of types 13, 15 and 16 points to, so that it differs from type 12's.
inline uint16_t site_para(int s) { return (uint16_t)(0x8000 + 0x80 * s); }
constexpr uint16_t FB2_SEG = 0x9000;

// Decoys: what every paragraph holds at each variable's offset unless it is
// the paragraph of the word the routine uses for that variable.
constexpr uint16_t DECOY_HANDLE = 0x0D0D, DECOY_DATA_SEG = 0x4000, DECOY_DATA_OFF = 0x0100;
constexpr uint16_t DECOY_CURSOR_OFF = 0x0200, DECOY_FB_OFF = 0x8000, DECOY_PAL_OFF = 0x0500;
constexpr uint32_t DECOY_FRAME_SIZE = 0x0310, DECOY_CHUNK_SIZE = 0x0123;
constexpr uint16_t DECOY_CHUNKS = 3, DECOY_TYPE = 99;
constexpr uint8_t DECOY_PACKETS = 7, DECOY_SKIP = 0x40, DECOY_COUNT = 9;

// The values the right words' paragraphs hold: the handle, the frame header
// (its size and chunk count), the chunk header (size and type), the colour
// count the cursor passes, the two frame buffers and the two chunk sizes.
struct Spread {
    uint16_t handle = 7;
    uint32_t frame_size = 0x40 + 16;
    uint16_t chunks = 1;
    uint32_t chunk_size = 0x30 + 6;
    uint16_t type = 0;
    uint8_t pass_count = 5;
    uint16_t size_lc = 0x21, size = 0x43;
};

inline void lay_variables(uint16_t seg, const AnimVars &v, uint16_t handle, uint16_t data_seg, uint16_t data_off,
                          uint16_t cursor_off, uint32_t frame_size, uint16_t chunks, uint32_t chunk_size,
                          uint16_t type, uint8_t count, uint16_t pal_off, uint16_t fb_seg, uint16_t fb_off) {
    mem_wr16(seg, v.handle, handle);
    wr_far(seg, v.data, data_seg, data_off);
    wr_far(seg, v.cursor, DECOY_DATA_SEG, cursor_off);
    mem_wr32(seg, v.frame_header, frame_size);
    mem_wr16(seg, (uint16_t)(v.frame_header + 6), chunks);
    mem_wr32(seg, v.chunk_header, chunk_size);
    mem_wr16(seg, (uint16_t)(v.chunk_header + 4), type);
    mem_wr16(seg, v.packet_count, DECOY_PACKETS);
    mem_wr8(seg, v.skip, DECOY_SKIP);
    mem_wr8(seg, v.colour_count, count);
    wr_far(seg, v.palette, PAL_SEG, pal_off);
    wr_far(seg, v.frame_buffer, fb_seg, fb_off);
}

// Gives every word of the copy its own paragraph, lays the decoys on all of
// them and on the far data segment (where the header reads and the chunk
// header's copy write), then on each word's paragraph the variable that word
// is used for: the handle, the body buffer, the frame header, the chunk
// header, g_palette, the passed colour count, the frame buffer of type 12 and
// of the others, the chunk size after type 12 and after the others. The
// cursor and the palette packet's variables are the routine's to write.
inline void anim_spread(AnimRun &a, const Spread &s) {
    const AnimVars &v = a.v;
    for (int w = 0; w < W_SITES; ++w) {
        if (!a.r->w[w]) continue;
        mem_wr16(a.c.DS, a.r->w[w], site_para(w));
        lay_variables(site_para(w), v, DECOY_HANDLE, DECOY_DATA_SEG, DECOY_DATA_OFF, DECOY_CURSOR_OFF, DECOY_FRAME_SIZE,
                      DECOY_CHUNKS, DECOY_CHUNK_SIZE, DECOY_TYPE, DECOY_COUNT, DECOY_PAL_OFF, DECOY_DATA_SEG, DECOY_FB_OFF);
    }
    lay_variables(a.fseg, v, DECOY_HANDLE, DECOY_DATA_SEG, DECOY_DATA_OFF, DECOY_CURSOR_OFF, DECOY_FRAME_SIZE,
                  DECOY_CHUNKS, DECOY_CHUNK_SIZE, DECOY_TYPE, DECOY_COUNT, DECOY_PAL_OFF, DECOY_DATA_SEG, DECOY_FB_OFF);
    mem_wr16(site_para(W_HANDLE), v.handle, s.handle);
    if (!a.r->frame) return;
    wr_far(site_para(W_DATA), v.data, BODY_SEG, 0);
    mem_wr32(site_para(W_FRAME), v.frame_header, s.frame_size);
    mem_wr16(site_para(W_FRAME), (uint16_t)(v.frame_header + 6), s.chunks);
    mem_wr32(site_para(W_CHUNK), v.chunk_header, s.chunk_size);
    mem_wr16(site_para(W_CHUNK), (uint16_t)(v.chunk_header + 4), s.type);
    wr_far(site_para(W_PALETTE), v.palette, PAL_SEG, PAL_OFF);
    mem_wr8(site_para(W_COLOUR), v.colour_count, s.pass_count);
    wr_far(site_para(W_FB_LC), v.frame_buffer, FB_SEG, 0);
    wr_far(site_para(W_FB), v.frame_buffer, FB2_SEG, 0);
    mem_wr32(site_para(W_SIZE_LC), v.chunk_header, s.size_lc);
    mem_wr32(site_para(W_SIZE), v.chunk_header, s.size);
}

// The variables of every paragraph the spread uses (the far data segment
// first), as bytes, to compare before and after a call.
inline std::string spread_bytes(const AnimRun &a) {
    std::string s;
    const AnimVars &v = a.v;
    auto take = [&](uint16_t seg, uint16_t off, int n) {
        for (int i = 0; i < n; ++i) s.push_back((char)mem_rd8(seg, (uint16_t)(off + i)));
    };
    for (int w = -1; w < W_SITES; ++w) {
        const uint16_t seg = w < 0 ? a.fseg : site_para(w);
        take(seg, v.handle, 2);
        take(seg, v.data, 4);
        take(seg, v.cursor, 4);
        take(seg, v.frame_header, 8);
        take(seg, v.chunk_header, 6);
        take(seg, v.packet_count, 2);
        take(seg, v.skip, 1);
        take(seg, v.colour_count, 1);
        take(seg, v.palette, 4);
        take(seg, v.frame_buffer, 4);
    }
    return s;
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
