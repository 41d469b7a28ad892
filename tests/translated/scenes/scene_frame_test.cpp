// Show-frame with the program's real corner blit drawing into a drawing
// buffer and the real _fmemcpy putting it on the mode-13h screen; the tick
// wait is a recording fake.
#include "tests/translated/scenes/scene_env.h"

namespace {

enum FrameClip : uint8_t { FRAME_CLIP_SET, FRAME_CLIP_KEPT };
enum FrameWait : uint8_t { FRAME_WAIT_LESS_ONE, FRAME_WAIT_COPY, FRAME_WAIT_ONE_AT_TWO };

struct Row {
    const char *prog;
    uint16_t seg, off, crt, fmemcpy, clip_word, clip_top, items_word, colour_word, colour, buffer_word, buffer;
    uint16_t blit_seg, blit_off, wait_off;
    FrameClip clip;
    FrameWait wait;
};
const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/scenes/figures/scene_frame.inc"
#undef RECOMP_COPY
};

// Each copy as the programs' code has it, written down apart from the copy
// list (the ending's two copies have the layouts of vis2's and vis5's): the
// return offsets of the blit, the copy and the wait; the ClipWindow top edge
// (DGROUP word, far offset; 0 where the copy keeps the window); the DGROUP
// word of the item table pointer; g_line_colour and the drawing buffer
// pointer (DGROUP word, far offset); the wait after pauses 2 and 20 (-1: none).
struct Rets {
    const char *prog;
    uint16_t off, ret[3];
    uint16_t clip_word, clip_top, items_word, colour_word, colour, buffer_word, buffer;
    int wait_at_2, wait_at_20;
};
const Rets kRets[] = {
    {"vis2", 0x009F, {0x00DF, 0x011F, 0x0133},
     0x0CE6, 0x0012, 0x0CE8, 0x0CEA, 0x051A, 0x0CEC, 0x0004, 1, 19},
    {"vis4", 0x009F, {0x00DF, 0x011F, 0x0130},
     0x0C90, 0x001C, 0x0C92, 0x0C94, 0x051A, 0x0C96, 0x000E, 2, 20},
    {"vis5", 0x0059, {0x008E, 0x00C3, 0x00D7},
     0x0000, 0x0000, 0x0B8E, 0x0B90, 0x051A, 0x0B92, 0x0002, 1, -1},
    {"epil", 0x009F, {0x00DF, 0x011F, 0x0133},
     0x132E, 0x0018, 0x1330, 0x1332, 0x051A, 0x1334, 0x000A, 1, 19},
    {"epil", 0x0142, {0x0177, 0x01AC, 0x01C0},
     0x0000, 0x0000, 0x1336, 0x1332, 0x051A, 0x1334, 0x000A, 1, 19},
};

// Where each program's drawing library keeps ClipWindow.left (its offset in
// the library's code segment).
struct LibClip {
    const char *prog;
    uint16_t clip;
};
const LibClip kLibs[] = {{"vis2", 0x000E}, {"vis4", 0x0018}, {"vis5", 0x000C}, {"epil", 0x0014}};

uint16_t clip_left(const char *prog) {
    for (const LibClip &l : kLibs)
        if (!std::strcmp(l.prog, prog)) return l.clip;
    ADD_FAILURE() << prog;
    return 0;
}

constexpr uint16_t FAR = 0x6000;     // the program's far data (absolute)
constexpr uint16_t COLOUR = 0x6800;  // the segment of g_line_colour (absolute), apart from the items'
constexpr uint16_t BUFFER = 0x7000;  // the drawing buffer (absolute)
constexpr uint16_t TABLE = 0x0100;   // the item table in FAR
constexpr uint16_t PIXELS = 0x0400;  // item k's pixels at PIXELS + 0x100 * k

const Rets &rets_of(const Row &r) {
    for (const Rets &x : kRets)
        if (!std::strcmp(x.prog, r.prog) && x.off == r.off) return x;
    ADD_FAILURE();
    return kRets[0];
}

// Item k: 4 x 60 pixels of colour 10 + k, its top-left pixel 0 (transparent).
void put_items() {
    for (uint16_t k = 0; k < 5; ++k) {
        const uint16_t rec = (uint16_t)(TABLE + 10 * k), px = (uint16_t)(PIXELS + 0x100 * k);
        mem_wr16(FAR, rec, 4);
        mem_wr16(FAR, (uint16_t)(rec + 2), 60);
        mem_wr16(FAR, (uint16_t)(rec + 4), 0);
        mem_wr16(FAR, (uint16_t)(rec + 6), px);
        mem_wr16(FAR, (uint16_t)(rec + 8), FAR);
        for (int i = 0; i < 240; ++i) mem_wr8(FAR, (uint16_t)(px + i), (uint8_t)(i ? 10 + k : 0));
    }
}

int g_wait_fake;

void start(CpuContext *c, const Row &r) {
    const Rets &f = rets_of(r);
    scene_machine(c, r.prog);
    g_wait_fake = gh_fake(r.seg, r.wait_off, "tick wait", GH_RET_FAR);
    scene_register(c, r.prog);
    c->AX = 0x0013;
    rt_interrupt(c, 0x10);
    const uint16_t lib = rt_seg(r.blit_seg);
    for (uint16_t w : {f.clip_word, f.buffer_word})
        if (w) mem_wr16(c->DS, w, lib);
    mem_wr16(c->DS, f.items_word, FAR);
    mem_wr16(c->DS, f.colour_word, COLOUR);
    mem_wr16(lib, f.buffer, 0);
    mem_wr16(lib, (uint16_t)(f.buffer + 2), BUFFER);
    mem_fill_block(BUFFER, 0, 0, 64000);  // the drawing buffer clear
    // The clip window: the whole screen but a top edge of 120.
    const uint16_t left = clip_left(r.prog);
    if (f.clip_word) {
        EXPECT_EQ(f.clip_top, left + 4);
    }
    mem_wr16(lib, left, 0);
    mem_wr16(lib, (uint16_t)(left + 2), 319);
    mem_wr16(lib, (uint16_t)(left + 4), 120);
    mem_wr16(lib, (uint16_t)(left + 6), 199);
    mem_wr16(FAR, 0x0004, TABLE);
    mem_wr16(FAR, 0x0006, FAR);
    mem_wr16(COLOUR, f.colour, 9);
    put_items();
}

uint8_t buf(int x, int y) { return mem_rd8(BUFFER, (uint16_t)(y * 320 + x)); }
uint8_t screen(int x, int y) { return mem_rd8(0xA000, (uint16_t)(y * 320 + x)); }

// The wait each program makes after showing, by copy word (-1: none), for
// the copy words the tests pass.
int wait_of(const Row &r, int16_t copy) {
    const Rets &f = rets_of(r);
    return copy == 2 ? f.wait_at_2 : copy == 20 ? f.wait_at_20 : -1;
}

// Every copy word: the frame in the buffer, the screen only for a nonzero
// word, the wait by the program's rule, the calls' return addresses, the
// clip top after the call, g_line_colour 1.
TEST(SceneFrame, CopyWordsAndWaits) {
    TestPlace place;
    for (const Row &r : kRows) {
        for (int16_t copy : {0, 1, 2, 20, -1}) {
            SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off) + " copy " + std::to_string(copy));
            CpuContext c;
            start(&c, r);
            mem_wr8(BUFFER, 64000, 0x5A);  // past the drawing buffer: never shown
            const uint8_t past = mem_rd8(0xA000, 64000);
            gh_far_call_c(&c, r.seg, r.off, {100, 130, 3, (uint16_t)copy});
            // Item 3, at the table + 30, with its corner at (100, 130).
            EXPECT_EQ(buf(101, 130), 13);
            EXPECT_EQ(buf(100, 130), 0);
            EXPECT_EQ(buf(103, 189), 13);
            EXPECT_EQ(buf(101, 129), 0);
            EXPECT_EQ(screen(101, 140), copy ? 13 : 0);
            EXPECT_EQ(screen(101, 130), copy ? 13 : 0);  // the buffer's place on the screen
            EXPECT_EQ(screen(100, 130), 0);
            EXPECT_EQ(mem_rd8(0xA000, 64000), past);
            const int want_wait = wait_of(r, copy);
            std::vector<std::string> want = {gh_function_name(r.prog, r.blit_seg, r.blit_off)};
            if (copy) want.push_back("_fmemcpy");
            if (want_wait >= 0) want.push_back(gh_function_name(r.prog, r.seg, r.wait_off));
            EXPECT_EQ(scene_callees(), want);
            for (size_t i = 0; i < g_scene_calls.size(); ++i) {
                const int slot = i == 0 ? 0 : (g_scene_calls[i].callee == "_fmemcpy" ? 1 : 2);
                EXPECT_EQ(g_scene_calls[i].ret_off, rets_of(r).ret[slot]) << i;
                EXPECT_EQ(g_scene_calls[i].ret_seg, rt_seg(r.seg));
            }
            if (want_wait >= 0) {
                ASSERT_FALSE(g_scene_calls.empty());
                EXPECT_EQ(g_scene_calls.back().args[0], want_wait);
            }
            EXPECT_EQ(mem_rd16(COLOUR, rets_of(r).colour), 1);
            if (rets_of(r).clip_word) {
                EXPECT_EQ(mem_rd16(rt_seg(r.blit_seg), rets_of(r).clip_top), 140);
            }
        }
    }
}

// The rows above the clip window's top: drawn where the copy opens the
// window for the blit, cut where it keeps the script's window (top 120).
TEST(SceneFrame, ClipDuringTheBlit) {
    TestPlace place;
    for (const Row &r : kRows) {
        SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off));
        CpuContext c;
        start(&c, r);
        gh_far_call_c(&c, r.seg, r.off, {10, 100, 0, 0});
        EXPECT_EQ(buf(11, 100), rets_of(r).clip_word ? 10 : 0);
        EXPECT_EQ(buf(11, 125), 10);
    }
}

}  // namespace
