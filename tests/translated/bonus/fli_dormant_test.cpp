// The second FLI player's frame routine: frames read into the module's
// 50000-byte buffer, decoded into mode-13h video memory and the program's
// palette buffer, then the delay.
#include "tests/translated/bonus/fli_fixture.h"

namespace {

using namespace fli;

// The module's variables: DGROUP words naming DGROUP itself, the far data
// segment for the two headers.
constexpr uint16_t HANDLE_VAR = 0x317E, BUFFER_VAR = 0x30FA, PALETTE_VAR = 0x0FBE;
constexpr uint16_t GUARD = 0xA5;

uint16_t g_buffer;

void delay_fake() { gh_fake(0x0130, 0x0184, "delay", GH_RET_FAR, 0x4321); }

// The module set up as its open routine and the buffer allocation leave it,
// on a file holding `frames` (the file header already passed).
void start_module(CpuContext *c, const std::string &frames, void (*fakes)() = delay_fake) {
    start(c, true, fakes);
    for (uint16_t w : {0x12E0, 0x12E2, 0x12E6, 0x12EA, 0x12EC, 0x12EE}) mem_wr16(dgroup(), w, dgroup());
    for (uint16_t w : {0x12E4, 0x12E8, 0x12F0}) mem_wr16(dgroup(), w, rt_seg(0x15B9));
    g_buffer = heap_alloc_paras(50000);
    const uint16_t guard = heap_alloc_paras(0x1000);
    mem_fill_block(guard, 0, GUARD, 0x1000);
    mem_wr16(dgroup(), BUFFER_VAR, 0);
    mem_wr16(dgroup(), BUFFER_VAR + 2, g_buffer);
    mem_wr16(dgroup(), PALETTE_VAR, PALETTE_OFF);
    mem_wr16(dgroup(), PALETTE_VAR + 2, dgroup());
    put_file("ANIM.FLI", frames);
    mem_wr16(dgroup(), HANDLE_VAR, dos_open_name(c, "ANIM.FLI"));
    vga_set_mode13(&g_vga);
    mem_fill_block(0xA000, 0, BACKGROUND, 64000);
    g_gh_port_count = 0;
    g_gh_call_count = 0;
}

bool guard_kept() {
    const uint16_t guard = (uint16_t)(g_buffer + (50000 + 15) / 16);
    for (uint32_t i = 0; i < 0x1000; ++i)
        if (mem_rd8(guard, (uint16_t)i) != GUARD) return false;
    return true;
}

uint8_t screen(uint32_t p) { return mem_rd8(0xA000, (uint16_t)p); }

// One call with a delay argument: AX is the delay's.
void frame(CpuContext *c, uint16_t delay) {
    gh_push_args(c, {delay});
    gh_far_call(c, 0x04E2, 0x00A7);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    EXPECT_EQ(c->AX, 0x4321);
    EXPECT_EQ(mem_rd16(dgroup(), BUFFER_VAR), 0);  // back at the buffer's start
    EXPECT_EQ(mem_rd16(dgroup(), BUFFER_VAR + 2), g_buffer);
    EXPECT_TRUE(guard_kept());
}

int dac_writes() {
    int n = 0;
    for (int i = 0; i < g_gh_port_count && i < GH_LOG; ++i) n += g_gh_ports[i].port == 0x3C8 || g_gh_ports[i].port == 0x3C9;
    return n;
}

}  // namespace

// The colour index moves by the skips only: (10, 2) then (5, 1) set 10, 11
// and 15; the DAC is left alone. A packet of 0 colours fills the buffer
// from its start. A packet past colour 255 stops at it.
TEST(Jex2bFliDormant, ColorPackets) {
    struct Case {
        const char *name;
        std::string payload;
        std::vector<std::pair<int, int>> set;  // palette byte, payload byte
    };
    std::string all = fli_u16(1) + fli_bytes({7, 0});
    for (int i = 0; i < 768; ++i) all += (char)(i % 64);
    std::vector<std::pair<int, int>> all_set;
    for (int i = 0; i < 768; ++i) all_set.push_back({i, 4 + i});
    std::string past = fli_u16(1) + fli_bytes({250, 10});
    for (int i = 0; i < 30; ++i) past += (char)(i + 1);
    std::vector<std::pair<int, int>> past_set;
    for (int i = 0; i < 18; ++i) past_set.push_back({750 + i, 4 + i});
    const Case cases[] = {
        {"skips only", fli_u16(2) + fli_bytes({10, 2, 1, 2, 3, 4, 5, 6, 5, 1, 7, 8, 9}),
         {{30, 4}, {31, 5}, {32, 6}, {33, 7}, {34, 8}, {35, 9}, {45, 12}, {46, 13}, {47, 14}}},
        {"256 colours", all, all_set},
        {"past colour 255", past, past_set},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TestPlace place;
        CpuContext c;
        start_module(&c, fli_frame(1, fli_chunk(11, k.payload)));
        mem_wr8(dgroup(), PALETTE_OFF + 768, 0x5A);  // the byte after the buffer
        frame(&c, 100);
        std::vector<int> want(769, PALETTE_FILL);
        want[768] = 0x5A;  // kept
        for (auto &s : k.set) want[s.first] = (uint8_t)k.payload[s.second];
        for (int i = 0; i < 769; ++i) EXPECT_EQ(palette(i), want[i]) << i;
        EXPECT_EQ(dac_writes(), 0);
        dos_init(".");
    }
}

// BLACK then LC: the changes on black, through the stage-build LC decoder;
// BRUN fills 200 rows; COPY the whole screen; each call one frame.
TEST(Jex2bFliDormant, PictureChunks) {
    TestPlace place;
    CpuContext c;
    std::string rows;
    for (int r = 0; r < 200; ++r) rows += fli_bytes({1, 2, 3});
    const std::string frames =
        fli_frame(2, fli_chunk(13, "") + fli_chunk(12, fli_u16(10) + fli_u16(1) + fli_bytes({1, 5, 0xFD, 7}))) +
        fli_frame(1, fli_chunk(15, rows));
    start_module(&c, frames);
    frame(&c, 0);
    for (uint32_t p = 0; p < 64000; ++p) {
        const bool lc = p >= 3205 && p <= 3207;
        ASSERT_EQ(screen(p), lc ? 7 : 0) << p;
    }
    frame(&c, 0);
    for (uint32_t r = 0; r < 200; ++r) {
        EXPECT_EQ(screen(r * 320), 3);
        EXPECT_EQ(screen(r * 320 + 1), 3);
        EXPECT_EQ(screen(r * 320 + 5), r == 10 ? 7 : 0);  // the earlier frame's pixels stay
    }
}

// A frame without chunks reads its header and body and runs the delay with
// the argument; the next call reads the next frame.
TEST(Jex2bFliDormant, AFrameWithoutChunks) {
    TestPlace place;
    CpuContext c;
    start_module(&c, fli_frame(0, std::string(20, '\x11')) + fli_frame(1, fli_chunk(11, fli_u16(1) + fli_bytes({0, 1, 9, 9, 9}))));
    frame(&c, 345);
    ASSERT_EQ(g_gh_call_count, 1);
    EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 345);
    EXPECT_EQ(mem_rd8(g_buffer, 0), 0x11);
    EXPECT_EQ(palette(0), PALETTE_FILL);
    frame(&c, 1);
    EXPECT_EQ(palette(0), 9);
}

// A body of more than 50000 bytes: read up to the buffer's end only; the
// chunk that does not lie inside that is not decoded.
TEST(Jex2bFliDormant, ABodyLongerThanTheBuffer) {
    TestPlace place;
    CpuContext c;
    start_module(&c, fli_frame(2, fli_chunk(11, fli_u16(1) + fli_bytes({0, 1, 4, 4, 4})) +
                                      fli_chunk(16, std::string(60000, '\x0D'))));
    frame(&c, 0);
    EXPECT_EQ(palette(0), 4);
    for (uint32_t p = 0; p < 64000; ++p) ASSERT_EQ(screen(p), BACKGROUND) << p;
}

namespace {

void decoder_fakes() {
    delay_fake();
    gh_fake(0x04BC, 0x000E, "lc", GH_RET_FAR);
    gh_fake(0x04B8, 0x0008, "brun", GH_RET_FAR);
}

}  // namespace

// LC and BRUN go to the stage-build decoders at their addresses with the
// payload in the buffer, A000:0000 and, for BRUN, 200 rows; p steps over
// each chunk by its size.
TEST(Jex2bFliDormant, LineAndRunChunksGoToTheStageBuildDecoders) {
    TestPlace place;
    CpuContext c;
    start_module(&c, fli_frame(2, fli_chunk(12, std::string(10, '\0')) + fli_chunk(15, std::string(4, '\0'))),
                 decoder_fakes);
    g_gh_call_count = 0;
    gh_push_args(&c, {0});
    gh_far_call(&c, 0x04E2, 0x00A7);
    ASSERT_EQ(g_gh_call_count, 3);
    const GhCall &lc = g_gh_calls[0], &brun = g_gh_calls[1];
    EXPECT_STREQ(g_gh_fakes[lc.fake].name, "lc");
    EXPECT_EQ(gh_arg(lc, 0), 6);
    EXPECT_EQ(gh_arg(lc, 1), g_buffer);
    EXPECT_EQ(gh_arg(lc, 2), 0);
    EXPECT_EQ(gh_arg(lc, 3), 0xA000);
    EXPECT_STREQ(g_gh_fakes[brun.fake].name, "brun");
    EXPECT_EQ(gh_arg(brun, 0), 16 + 6);
    EXPECT_EQ(gh_arg(brun, 3), 0xA000);
    EXPECT_EQ(gh_arg(brun, 4), 200);
    dos_init(".");
}

namespace {

// The module's DGROUP words, each on a paragraph of its own: the handle, the
// buffer pointer (its save, the body read and its restore), the frame header,
// the buffer pointer as the chunks walk it, the chunk size, the palette
// packet's bytes, g_palette, the colour count of a packet, the chunk type.
enum Word { W_HANDLE, W_BUFFER, W_FRAME, W_WALK, W_SIZE, W_COLOR, W_PALETTE, W_CHANGE, W_TYPE, WORDS };
constexpr uint16_t kWordAt[WORDS] = {0x12E0, 0x12E2, 0x12E4, 0x12E6, 0x12E8, 0x12EA, 0x12EC, 0x12EE, 0x12F0};
constexpr uint16_t FRAME_HEADER = 0x11A8, CHUNK_HEADER = 0x0A72, PACKETS = 0x30F4, SKIP = 0x30F6, CHANGE = 0x30F7;
inline uint16_t para(int w) { return (uint16_t)(0x5000 + 0x320 * w); }
constexpr uint16_t BODY_SEG = 0x7000, WALK_SEG = 0x7800, DECOY_SEG = 0x7C00, PAL_SEG = 0x8000;
constexpr uint16_t PAL_AT = 0x0100, DECOY_PAL_AT = 0x0500, WALK_AT = 0x0010;

// The decoys every paragraph holds (the far data segment and DGROUP too).
void lay_decoys(uint16_t seg) {
    mem_wr16(seg, HANDLE_VAR, 0x0D0D);
    mem_wr16(seg, BUFFER_VAR, 0x0040);
    mem_wr16(seg, BUFFER_VAR + 2, DECOY_SEG);
    mem_wr16(seg, PACKETS, 7);
    mem_wr8(seg, SKIP, 0x40);
    mem_wr8(seg, CHANGE, 9);
    mem_wr16(seg, PALETTE_VAR, DECOY_PAL_AT);
    mem_wr16(seg, PALETTE_VAR + 2, PAL_SEG);
    mem_wr32(seg, FRAME_HEADER, 0x0310);
    mem_wr16(seg, FRAME_HEADER + 6, 3);
    mem_wr32(seg, CHUNK_HEADER, 0x0123);
    mem_wr16(seg, CHUNK_HEADER + 4, 99);
}

std::string vars_bytes() {
    std::string s;
    auto take = [&](uint16_t seg, uint16_t off, int n) {
        for (int i = 0; i < n; ++i) s.push_back((char)mem_rd8(seg, (uint16_t)(off + i)));
    };
    for (int w = -2; w < WORDS; ++w) {
        const uint16_t seg = w == -2 ? dgroup() : w == -1 ? rt_seg(0x15B9) : para(w);
        take(seg, HANDLE_VAR, 2);
        take(seg, BUFFER_VAR, 4);
        take(seg, PACKETS, 4);
        take(seg, PALETTE_VAR, 4);
        take(seg, FRAME_HEADER, 8);
        take(seg, CHUNK_HEADER, 6);
    }
    return s;
}

int g_read, g_copy;
void word_fakes() {
    delay_fake();
    g_read = gh_fake(0x061A, 0x17D4, "read", GH_RET_FAR);  // transfers nothing: the body is laid
    g_copy = gh_fake_shim(0x061A, 0x242E, "_fmemcpy");
}

// Every word on its own paragraph with the decoys (the caller keeps its
// TestPlace): a body of `length` bytes by the frame header's word, the walk
// at WALK_AT of its own word's pointer.
void lay_words(CpuContext *c, uint16_t length) {
    start(c, true, word_fakes);
    const uint16_t far = rt_seg(0x15B9);
    lay_decoys(dgroup());
    lay_decoys(far);
    for (int w = 0; w < WORDS; ++w) {
        mem_wr16(dgroup(), kWordAt[w], para(w));
        lay_decoys(para(w));
    }
    mem_fill_block(DECOY_SEG, 0, 0x11, 0x400);
    mem_wr16(para(W_HANDLE), HANDLE_VAR, 7);
    mem_wr16(para(W_BUFFER), BUFFER_VAR, 0);
    mem_wr16(para(W_BUFFER), BUFFER_VAR + 2, BODY_SEG);
    mem_wr32(para(W_FRAME), FRAME_HEADER, length + 16u);
    mem_wr16(para(W_FRAME), FRAME_HEADER + 6, 1);
    mem_wr16(para(W_WALK), BUFFER_VAR, WALK_AT);  // apart from the buffer word's offset
    mem_wr16(para(W_WALK), BUFFER_VAR + 2, WALK_SEG);
    mem_wr32(para(W_SIZE), CHUNK_HEADER, 6 + 10);
    mem_wr16(para(W_TYPE), CHUNK_HEADER + 4, 11);
    mem_wr16(para(W_PALETTE), PALETTE_VAR, PAL_AT);
    mem_wr8(para(W_CHANGE), CHANGE, 1);
    const uint8_t body[] = {0x44, 0x04, 0, 0, 0x0B, 0, 1, 0, 3, 2, 21, 22, 23, 24, 25, 26};
    for (size_t i = 0; i < sizeof body; ++i) mem_wr8(WALK_SEG, (uint16_t)(WALK_AT + i), body[i]);
    mem_fill_block(PAL_SEG, 0, PALETTE_FILL, 0x800);
    g_gh_call_count = 0;
}

}  // namespace

// Every variable through the word the routine uses for it, with a decoy on
// every other word's paragraph: one frame of one colour chunk whose packet
// (skip 3, two colours) is passed by the colour count of its own word (one).
TEST(Jex2bFliDormant, EveryVariableThroughItsOwnWord) {
    TestPlace place;
    CpuContext c;
    lay_words(&c, 0x30);
    const uint16_t far = rt_seg(0x15B9);
    const std::string before = vars_bytes();

    gh_push_args(&c, {100});
    gh_far_call(&c, 0x04E2, 0x00A7);
    ASSERT_EQ(g_gh_call_count, 5);
    const GhCall &head = g_gh_calls[0], &read = g_gh_calls[1], &chunk = g_gh_calls[2], &colours = g_gh_calls[3];
    EXPECT_EQ(head.fake, g_read);
    EXPECT_EQ(gh_arg(head, 0), 7) << "the handle's word";
    EXPECT_EQ(gh_arg(head, 1), FRAME_HEADER);
    EXPECT_EQ(gh_arg(head, 2), far);
    EXPECT_EQ(read.fake, g_read);
    EXPECT_EQ(gh_arg(read, 0), 7);
    EXPECT_EQ(gh_arg(read, 1), 0) << "the buffer word's pointer";
    EXPECT_EQ(gh_arg(read, 2), BODY_SEG);
    EXPECT_EQ(gh_arg(read, 3), 0x30) << "the frame header word's size, lowered";
    EXPECT_EQ(chunk.fake, g_copy);
    EXPECT_EQ(gh_arg(chunk, 0), CHUNK_HEADER);
    EXPECT_EQ(gh_arg(chunk, 1), far);
    EXPECT_EQ(gh_arg(chunk, 2), WALK_AT) << "the walking word's pointer";
    EXPECT_EQ(gh_arg(chunk, 3), WALK_SEG);
    EXPECT_EQ(colours.fake, g_copy);
    EXPECT_EQ(gh_arg(colours, 0), PAL_AT + 3 * 3) << "g_palette's word, from colour 3";
    EXPECT_EQ(gh_arg(colours, 1), PAL_SEG);
    EXPECT_EQ(gh_arg(colours, 2), WALK_AT + 10);
    EXPECT_EQ(gh_arg(colours, 3), WALK_SEG);
    EXPECT_EQ(gh_arg(colours, 4), 3) << "the colour count word's one colour";
    EXPECT_STREQ(g_gh_fakes[g_gh_calls[4].fake].name, "delay");
    EXPECT_EQ(gh_arg(g_gh_calls[4], 0), 100);

    // What the routine writes, each through its own word; then everything
    // else as it was laid.
    EXPECT_EQ(mem_rd32(para(W_FRAME), FRAME_HEADER), 0x30u);
    mem_wr32(para(W_FRAME), FRAME_HEADER, 0x30 + 16);
    EXPECT_EQ(mem_rd32(para(W_SIZE), CHUNK_HEADER), 10u);
    mem_wr32(para(W_SIZE), CHUNK_HEADER, 6 + 10);
    EXPECT_EQ(mem_rd16(para(W_WALK), BUFFER_VAR), WALK_AT + 6 + 2 + 2 + 3) << "the walk passes one colour";
    mem_wr16(para(W_WALK), BUFFER_VAR, WALK_AT);
    EXPECT_EQ(mem_rd16(para(W_COLOR), PACKETS), 1);
    EXPECT_EQ(mem_rd8(para(W_COLOR), SKIP), 3);
    EXPECT_EQ(mem_rd8(para(W_COLOR), CHANGE), 2);
    mem_wr16(para(W_COLOR), PACKETS, 7);
    mem_wr8(para(W_COLOR), SKIP, 0x40);
    mem_wr8(para(W_COLOR), CHANGE, 9);
    EXPECT_EQ(mem_rd32(far, CHUNK_HEADER), 0x0444u) << "the copy of the walk's chunk header";
    mem_wr32(far, CHUNK_HEADER, 0x0123);
    mem_wr16(far, CHUNK_HEADER + 4, 99);
    EXPECT_TRUE(vars_bytes() == before) << "a variable written through another word";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_AT + 9 + i)), 21 + i);
    EXPECT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_AT + 12)), PALETTE_FILL);
    EXPECT_EQ(mem_rd8(PAL_SEG, DECOY_PAL_AT + 9), PALETTE_FILL);
}

// The walk's position counts from the buffer word's pointer: a body of 21
// bytes leaves no room for the chunk header past the walk's 16 bytes, so
// nothing is copied or decoded; the delay still runs.
TEST(Jex2bFliDormant, TheWalksPositionCountsFromTheBufferWord) {
    TestPlace place;
    CpuContext c;
    lay_words(&c, WALK_AT + 5);
    gh_push_args(&c, {100});
    gh_far_call(&c, 0x04E2, 0x00A7);
    ASSERT_EQ(g_gh_call_count, 3);
    EXPECT_EQ(g_gh_calls[0].fake, g_read);
    EXPECT_EQ(g_gh_calls[1].fake, g_read);
    EXPECT_EQ(gh_arg(g_gh_calls[1], 3), WALK_AT + 5);
    EXPECT_STREQ(g_gh_fakes[g_gh_calls[2].fake].name, "delay");
}
