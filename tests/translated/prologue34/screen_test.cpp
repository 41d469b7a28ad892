// The screen routines of the third and fourth prologue parts: the fades
// against a recording DAC writer that keeps every upload, the blackout and
// the palette file against the real DAC writer and ports, the window copy and
// the text step over the real C-library copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/vga.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"
#include "tests/support/word_paragraphs.h"
#include "tests/translated/prologue34/screen_figures.h"

namespace {

// What the routines of one program are and reach: the figures.
using Prog = screen_fig::ScreenFigures;
const auto &kProgs = screen_fig::kScreenFigures;

// Buffers of the fixtures.
constexpr uint16_t PAL_SEG = 0x5000, PAL_OFF = 0x0010;  // the Palette g_palette points to
// The two segments lie 0x1000 paragraphs, 64 KB, apart, so a 64000-byte image in one cannot reach
// the other. LINE_OFF and NAME_OFF are offsets in the program's data segment.
constexpr uint16_t DRAW_SEG = 0x6000, FRAME_SEG = 0x7000, LINE_OFF = 0x0400, NAME_OFF = 0x0500;

int g_fade_memset, g_memset, g_memmove, g_memcpy, g_fopen, g_fread, g_fclose, g_dac, g_text, g_delay;

// The fake DAC writer keeps every upload; the fake text routine keeps its
// glyph string.
constexpr int SHOTS = 70;
uint8_t g_shot[SHOTS][768];
int g_shots;
uint8_t g_glyph[3];

// Copies the buffer at the moment of the upload, because a fade changes the same buffer for its
// next step. At entry SP points to the return offset and SP+2 to the return segment, so the first
// argument, a far pointer, has its offset at SP+4 and its segment at SP+6.
void keep_shot(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    if (g_shots < SHOTS)
        for (int i = 0; i < 768; ++i) g_shot[g_shots][i] = mem_rd8(seg, (uint16_t)(off + i));
    // Counted even when there was no room to keep it, so a fade that uploads too often fails the
    // check on 64 instead of writing past g_shot.
    ++g_shots;
}

// The words at SP+4, SP+6 and SP+8 are x, y and the step's first argument; the string's far
// pointer follows at SP+10. The string lies on the caller's stack, so its bytes have to be taken
// during the call.
void keep_glyph(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 10)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 12));
    for (int i = 0; i < 3; ++i) g_glyph[i] = mem_rd8(seg, (uint16_t)(off + i));
}

// Test value of palette byte i, from 0 to 79. For i = 7 it is (91 + 1) % 80 = 12, for i = 5 it is
// 65 + 1 = 66. Values over 63 show how the fades and the six-bit DAC treat a component that is out
// of range.
uint8_t palette(int i) { return (uint8_t)((i * 13 + i / 5) % 80); }  // some above 63

// Builds a fresh machine for one program. With real_dac the DAC writer is not faked and g_dac is
// -1, so the log must not be searched for it. Tests that need other pointers or words overwrite
// them after this call.
void prepare(CpuContext *c, const Prog &p, bool real_dac) {
    gh_reset(c);
    heap_init(0x8000, 0x9000);
    crt_init();
    g_shots = 0;
    g_fade_memset = gh_fake_shim(p.crt, p.fmemset_fade, "_fmemset");
    g_memset = gh_fake_shim(p.crt, p.fmemset_black, "_fmemset");
    g_memmove = gh_fake_shim(p.crt, p.fmemmove, "_fmemmove");
    g_memcpy = gh_fake_shim(p.crt, p.fmemcpy, "_fmemcpy");
    g_fopen = gh_fake_shim(p.crt, p.fopen, "fopen");
    g_fread = gh_fake_shim(p.crt, p.fread, "fread");
    g_fclose = gh_fake_shim(p.crt, p.fclose, "fclose");
    g_dac = real_dac ? -1 : gh_fake(p.dac_seg, p.dac_off, "dac", GH_RET_FAR, 0, -1, keep_shot);
    g_text = gh_fake(p.text_seg, p.text_off, "text16", GH_RET_FAR, 0, -1, keep_glyph);
    g_delay = gh_fake(p.delay_seg, p.delay_off, "delay", GH_RET_FAR, 0);
    const ModuleInfo *m = do2_module_find(p.name);
    crt_register_shims(m->shims, m->crt_seg);
    gh_register(p.name);
    c->DS = rt_seg(p.dgroup);
    const uint16_t far = rt_seg(p.far_seg);
    // These DGROUP words hold segments, not the variables' values; each variable sits at a fixed
    // offset behind its word. The drawing destination is the exception and gets the drawing
    // library's segment.
    for (uint16_t w : {p.w_palette, p.w_fade, p.w_red, p.w_green, p.w_blue, p.w_file, p.w_frame, p.w_x, p.w_y, p.w_last})
        mem_wr16(c->DS, w, far);
    mem_wr16(c->DS, p.w_dest, rt_seg(p.drawlib));
    // Far pointers are stored offset first, with the segment in the next word. This one is
    // g_palette.
    mem_wr16(far, 0x0026, PAL_OFF);
    mem_wr16(far, 0x0028, PAL_SEG);
    mem_wr16(rt_seg(p.drawlib), 0x0002, 0x0000);
    mem_wr16(rt_seg(p.drawlib), 0x0004, DRAW_SEG);
    mem_wr16(far, 0x015A, 0x0000);
    mem_wr16(far, 0x015C, FRAME_SEG);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + i), palette(i));
}

// Every call of `fake` returned to `ret` in the routine's segment.
void expect_returns(const Prog &p, int fake, uint16_t seg, uint16_t ret, int times) {
    // The counter can pass the GH_LOG calls that the log holds, hence the double bound. stack[0]
    // and stack[1] are the return offset and segment that the far call pushed. With times == 0 the
    // check is that the fake was not called, and ret has no meaning.
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        if (g_gh_calls[i].fake != fake) continue;
        ++n;
        EXPECT_EQ(g_gh_calls[i].stack[0], ret) << g_gh_fakes[fake].name;
        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(seg)) << g_gh_fakes[fake].name;
    }
    EXPECT_EQ(n, times) << p.name << " " << g_gh_fakes[fake].name;
}

int calls_of_memcpy() {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) n += g_gh_calls[i].fake == g_memcpy;
    return n;
}

// Null when the log has no call of the fake, so the caller has to establish that there was one
// before reading its arguments.
const GhCall *first_call(int fake) {
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == fake) return &g_gh_calls[i];
    return nullptr;
}

void expect_palette_kept() {
    for (int i = 0; i < 768; ++i) ASSERT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), palette(i)) << i;
}

// Direction 0 selects the fade in. Upload s shows min(s, component): a component of 12 climbs from
// 0 to 12 and stays there, while one of 66 has reached 63 at the last upload.
TEST(PrologueScreen, FadeInTakesTheSmallerOfStepAndComponent) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        prepare(&c, p, false);
        gh_far_call_c(&c, p.pal_seg, p.fade, {0});
        // Has to stop the test: with fewer uploads the loop below would compare shots left from an
        // earlier run, as prepare() resets the count but not the pictures.
        ASSERT_EQ(g_shots, 64);
        for (int s = 0; s < 64; ++s)
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(g_shot[s][i], s <= palette(i) ? s : palette(i)) << "step " << s << " byte " << i;
        expect_palette_kept();
        expect_returns(p, g_fade_memset, p.pal_seg, p.r_in_set, 1);
        expect_returns(p, g_dac, p.pal_seg, p.r_in_dac, 64);
        expect_returns(p, g_memmove, p.pal_seg, 0, 0);
        const GhCall *up = first_call(g_dac);
        EXPECT_EQ(gh_arg(*up, 0), 0x0180);
        EXPECT_EQ(gh_arg(*up, 1), rt_seg(p.far_seg));
        EXPECT_EQ(gh_arg(*up, 2), 0);
        EXPECT_EQ(gh_arg(*up, 3), 255);
        // The fade buffer cleared whole, and no further.
        const GhCall *set = first_call(g_fade_memset);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(gh_arg(*set, 0), 0x0180);
        EXPECT_EQ(gh_arg(*set, 2), 0);
        EXPECT_EQ(gh_arg(*set, 3), 768);
    }
}

// A threshold t falls from 63 to 0. A component at or above it shows t; one below it shows itself
// if its keep byte is set, otherwise 0. For a component of 12, uploads 0 to 50 show 12 or 0 by the
// keep byte; from upload 51, where t = 12, both cases run from 12 down to 0.
TEST(PrologueScreen, FadeOutByDirectionAndKeepBytes) {
    struct Case {
        uint16_t direction;
        uint8_t keep[3];
    };
    // The second case mixes the channels, so a keep byte applied to the wrong channel is noticed,
    // and its 0x80 tests that a value other than 1 counts as set.
    const Case cases[] = {{1, {0, 0, 0}}, {2, {1, 0, 0x80}}, {0xFFFF, {5, 6, 7}}};
    const uint16_t keep_off[3] = {0x05AE, 0x0158, 0x014E};
    for (const Prog &p : kProgs) {
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.name << " " << k.direction);
            CpuContext c;
            prepare(&c, p, false);
            for (int ch = 0; ch < 3; ++ch) mem_wr8(rt_seg(p.far_seg), keep_off[ch], k.keep[ch]);
            gh_far_call_c(&c, p.pal_seg, p.fade, {k.direction});
            ASSERT_EQ(g_shots, 64);
            for (int s = 0; s < 64; ++s) {
                const int t = 63 - s;
                for (int i = 0; i < 768; ++i) {
                    const int v = palette(i);
                    const int want = t <= v ? t : (k.keep[i % 3] ? v : 0);
                    ASSERT_EQ(g_shot[s][i], want) << "step " << s << " byte " << i;
                }
            }
            // At the last upload t is 0 and no component is below it, so the picture ends black
            // whatever the keep bytes are.
            for (int i = 0; i < 768; ++i) ASSERT_EQ(g_shot[63][i], 0);
            expect_palette_kept();
            expect_returns(p, g_memmove, p.pal_seg, p.r_out_move, 1);
            ASSERT_NE(first_call(g_memmove), nullptr);
            EXPECT_EQ(gh_arg(*first_call(g_memmove), 4), 768);  // the palette into the fade buffer, and no further
            expect_returns(p, g_dac, p.pal_seg, p.r_out_dac, 64);
            expect_returns(p, g_fade_memset, p.pal_seg, 0, 0);
        }
    }
}

// The DAC holds six bits per component, so the buffer's byte is masked before the comparison: 66
// in the buffer is 2 in the DAC.
void expect_dac(const uint8_t *want) {
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(g_vga.palette[i][ch], want[i * 3 + ch] & 0x3F) << i;
}

TEST(PrologueScreen, BlackoutClearsPaletteAndDac) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        prepare(&c, p, true);
        // Starts all entries at a colour other than black, so the zeros found afterwards must come
        // from the routine's upload.
        for (int i = 0; i < 256; ++i) g_vga.palette[i][0] = g_vga.palette[i][1] = g_vga.palette[i][2] = 33;
        mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF - 1), 0x5A);  // the bytes around the buffer
        mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + 768), 0x5A);
        gh_far_call_c(&c, p.pal_seg, p.blackout, {});
        uint8_t zero[768] = {};
        for (int i = 0; i < 768; ++i) ASSERT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), 0);
        expect_dac(zero);
        expect_returns(p, g_memset, p.pal_seg, p.r_black_set, 1);
        EXPECT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF - 1)), 0x5A);
        EXPECT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + 768)), 0x5A);
    }
}

// Size -1 stands for no file. What the file does not supply stays as it was in the buffer, and the
// DAC is loaded from the buffer in all three cases. With 100 bytes, entries 0 to 32 and the first
// component of entry 33 come from the file, the rest from palette().
TEST(PrologueScreen, PaletteFileMissingOrShort) {
    for (const Prog &p : kProgs) {
        for (int size : {-1, 100, 768}) {
            SCOPED_TRACE(testing::Message() << p.name << " " << size);
            TestPlace place;
            ASSERT_TRUE(make_dir("game"));
            ASSERT_EQ(dos_init("game"), 0);
            CpuContext c;
            prepare(&c, p, true);
            mem_write_block(c.DS, p.mode, "rb", 3);
            mem_write_block(c.DS, NAME_OFF, "scene.pal", 10);
            std::string data(size < 0 ? 0 : (size_t)size, '\0');
            // Values 1 to 61: none is 0, and the DAC's six-bit mask leaves them unchanged.
            for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i % 61 + 1);
            if (size >= 0) {
                // The host name is in capitals while the program asks for scene.pal, so the open
                // has to find the file in spite of the case.
                ASSERT_TRUE(write_file("game/SCENE.PAL", data));
            }
            gh_far_call_c(&c, p.pal_seg, p.file, {NAME_OFF, c.DS});
            uint8_t want[768];
            for (int i = 0; i < 768; ++i) want[i] = i < (int)data.size() ? (uint8_t)data[i] : palette(i);
            for (int i = 0; i < 768; ++i) ASSERT_EQ(mem_rd8(PAL_SEG, (uint16_t)(PAL_OFF + i)), want[i]) << i;
            expect_dac(want);
            expect_returns(p, g_fopen, p.pal_seg, p.r_fopen, 1);
            // Expected once for the missing file too: the routine does not leave early when the
            // open fails.
            expect_returns(p, g_fread, p.pal_seg, p.r_fread, 1);
            expect_returns(p, g_fclose, p.pal_seg, p.r_fclose, 1);
            const GhCall *open = first_call(g_fopen);
            EXPECT_EQ(gh_arg(*open, 0), NAME_OFF);
            EXPECT_EQ(gh_arg(*open, 2), p.mode);
            EXPECT_EQ(gh_arg(*open, 3), c.DS);
            const GhCall *read = first_call(g_fread);
            // One item of 768 bytes, so a short file makes fread return 0 items although its bytes
            // have reached the buffer.
            EXPECT_EQ(gh_arg(*read, 2), 768);
            EXPECT_EQ(gh_arg(*read, 3), 1);
            // the stream went through g_palette_file
            EXPECT_EQ(gh_arg(*read, 4), mem_rd16(rt_seg(p.far_seg), 0x0008));
            EXPECT_EQ(gh_arg(*read, 5), mem_rd16(rt_seg(p.far_seg), 0x000A));
        }
    }
}

// The window is 160 by 100 pixels with its corner at (80, 50). It is filled from the top left
// corner of the frame buffer, whose rows are 320 bytes long as well.
TEST(PrologueScreen, WindowCopyTouchesOnlyItsWindow) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        prepare(&c, p, false);
        vga_set_mode13(&g_vga);
        for (uint32_t i = 0; i < 64000; ++i) {
            // Without i / 320 the rows would repeat every four, since 320 * 7 is 192 modulo 256.
            // The row number makes that step 193, which is odd, so all 200 rows differ and a copy
            // from a wrong row is noticed.
            mem_wr8(FRAME_SEG, (uint16_t)i, (uint8_t)(i * 7 + i / 320));
            mem_wr8(DRAW_SEG, (uint16_t)i, 0xEE);
        }
        mem_wr8(0xA000, 0, 0x11);
        gh_far_call_c(&c, p.main_seg, p.window, {});
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint32_t at = y * 320 + x;
                const bool inside = x >= 80 && x < 240 && y >= 50 && y < 150;
                // Wraps around for most pixels outside the window and is not used for them. For
                // (81, 51) it is 321, so the expected byte is (2247 + 1) modulo 256 = 200.
                const uint32_t from = (y - 50) * 320 + (x - 80);
                ASSERT_EQ(mem_rd8(DRAW_SEG, (uint16_t)at), inside ? (uint8_t)(from * 7 + from / 320) : 0xEE)
                    << x << "," << y;
            }
        EXPECT_EQ(mem_rd8(0xA000, 0), 0x11);
        expect_returns(p, g_memmove, p.main_seg, p.r_window, 100);
    }
}

// One text step on `line` with g_text_index at `index`.
struct StepCase {
    const char *line;
    uint16_t index;
    uint8_t glyph0, glyph1;
    // index_after is the index of the last byte consumed: a pair at 0 leaves 1, a single byte
    // leaves the index where it was. The step does not move on to the next character itself.
    uint16_t advance, index_after;
    bool hangul;
};

// The text step's words, each on a paragraph of its own, and the far data
// paragraph that every other word of the program holds: the cursor, the key
// byte and the drawing destination sit behind the word the step reaches each
// through, a decoy at the same offset behind every other: a cursor far off, a
// Space or an Esc key, another buffer to show.
enum { SW_X, SW_Y, SW_LAST, SW_DEST, SW_OTHER, SW_COUNT };
uint16_t g_step_para[SW_COUNT];
uint16_t step_para(int w) { return g_step_para[w]; }
const WordParagraphs kStepWords = {SW_COUNT, step_para};
constexpr uint16_t DECOY_X = 0x0DEC, DECOY_Y = 0x0DED, DECOY_BUF_SEG = 0x7000;
constexpr uint16_t STEP_X = 300, STEP_Y = 170;  // x never compared with the screen width
constexpr uint8_t KEY_SPACE = 0x39, KEY_ESC = 0x01;

void step_words(CpuContext *c, const Prog &p, uint8_t decoy_key) {
    const uint16_t words[SW_OTHER] = {p.w_x, p.w_y, p.w_last, p.w_dest};
    for (int w = 0; w < SW_OTHER; ++w) {
        // The paragraphs are 0x70 apart, that is 0x700 bytes, which is more than the highest
        // offset used (the word at 0x0592), so a variable or decoy cannot overlap the next
        // paragraph's.
        g_step_para[w] = (uint16_t)(0x3000 + 0x70 * w);
        mem_wr16(c->DS, words[w], g_step_para[w]);
    }
    g_step_para[SW_OTHER] = rt_seg(p.far_seg);
    wp_put16(kStepWords, 0x0538, {SW_X}, STEP_X, DECOY_X);
    wp_put16(kStepWords, 0x0592, {SW_Y}, STEP_Y, DECOY_Y);
    wp_put8(kStepWords, 0x004B, {SW_LAST}, KEY_SPACE, decoy_key);  // a Space seen before the call changes nothing
    wp_put16(kStepWords, 0x0002, {SW_DEST}, 0x0000, 0x0000);
    wp_put16(kStepWords, 0x0004, {SW_DEST}, DRAW_SEG, DECOY_BUF_SEG);
}

// Only the step's own words' variables changed: the key byte cleared, the
// cursor moved on by `advance`.
void expect_step_words(uint16_t advance, uint8_t decoy_key) {
    // Goes through all five paragraphs, so a write through the wrong word is found as a changed
    // decoy. With an advance of 16 the cursor must read 316 behind its own word.
    for (int w = 0; w < SW_COUNT; ++w) {
        SCOPED_TRACE(testing::Message() << "paragraph of word " << w);
        const uint16_t p = g_step_para[w];
        EXPECT_EQ(mem_rd16(p, 0x0538), w == SW_X ? STEP_X + advance : DECOY_X);
        EXPECT_EQ(mem_rd16(p, 0x0592), w == SW_Y ? STEP_Y : DECOY_Y);
        EXPECT_EQ(mem_rd8(p, 0x004B), w == SW_LAST ? 0 : decoy_key);
        EXPECT_EQ(mem_rd16(p, 0x0004), w == SW_DEST ? DRAW_SEG : DECOY_BUF_SEG);
    }
}

TEST(PrologueScreen, TextStepDrawsOneCharacterWaitsAndShows) {
    const StepCase cases[] = {
        {"Hi", 0, 'H', 0, 8, 0, false},
        {"Hi", 1, 'i', 0, 8, 1, false},
        {"Hi", 2, 0, 0, 8, 2, false},                  // on the NUL: an empty glyph string, still 8
        {"\xB0\xA1x", 0, 0xB0, 0xA1, 16, 1, true},     // a Hangul pair
        {"x\xB0", 1, 0xB0, 0, 16, 2, true},            // a lead byte at the end: NUL second byte
    };
    for (const Prog &p : kProgs) {
        for (const StepCase &k : cases) {
            // behind the other words a Space (a wrong read of the Space test
            // drops the wait) or an Esc (a wrong read of the Esc test ends the step)
            for (uint8_t decoy_key : {KEY_SPACE, KEY_ESC}) {
                SCOPED_TRACE(testing::Message() << p.name << " " << k.index << " decoy key " << (int)decoy_key);
                CpuContext c;
                prepare(&c, p, false);
                vga_set_mode13(&g_vga);
                step_words(&c, p, decoy_key);
                mem_write_block(c.DS, LINE_OFF, k.line, std::strlen(k.line) + 1);
                mem_wr16(c.DS, 0x0044, k.index);
                for (uint32_t i = 0; i < 64000; ++i) {
                    mem_wr8(DRAW_SEG, (uint16_t)i, (uint8_t)(i % 251));
                    mem_wr8(DECOY_BUF_SEG, (uint16_t)i, (uint8_t)(i % 239 + 7));
                }
                // No byte starts as 0, so the terminators checked below must have been written by
                // the step.
                std::memset(g_glyph, 0xCC, sizeof g_glyph);
                gh_far_call_c(&c, p.main_seg, p.step, {223, LINE_OFF, c.DS});
                expect_step_words(k.advance, decoy_key);
                EXPECT_EQ(g_glyph[0], k.glyph0);
                EXPECT_EQ(g_glyph[1], k.glyph1);
                EXPECT_EQ(g_glyph[2], 0);
                EXPECT_EQ(mem_rd16(c.DS, 0x0044), k.index_after);
                const GhCall *text = first_call(g_text);
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(gh_arg(*text, 0), STEP_X);
                EXPECT_EQ(gh_arg(*text, 1), STEP_Y);
                EXPECT_EQ(gh_arg(*text, 2), 223);
                EXPECT_EQ(gh_arg(*text, 4), c.SS);
                EXPECT_EQ(gh_arg(*text, 5), 1);
                // The two widths are drawn from different call sites, so the return offset tells
                // which branch ran.
                expect_returns(p, g_text, p.main_seg, k.hangul ? p.r_hangul : p.r_ascii, 1);
                expect_returns(p, g_delay, p.main_seg, p.r_delay, 1);
                ASSERT_NE(first_call(g_delay), nullptr);
                EXPECT_EQ(gh_arg(*first_call(g_delay), 0), 200);
                expect_returns(p, g_memcpy, p.main_seg, p.r_copy, 1);
                ASSERT_NE(first_call(g_memcpy), nullptr);
                EXPECT_EQ(gh_arg(*first_call(g_memcpy), 4), 64000);
                // Samples every 997th byte up to 63808; the last byte, checked apart, shows that
                // the copy reaches the end of the screen.
                for (uint32_t i = 0; i < 64000; i += 997)
                    ASSERT_EQ(mem_rd8(0xA000, (uint16_t)i), (uint8_t)(i % 251)) << i;
                EXPECT_EQ(mem_rd8(0xA000, 63999), (uint8_t)(63999 % 251));
            }
        }
    }
}

// The real tick delay behind the step: each poll counts one tick, as the
// tick handler would; 200 waits three.
int g_tick_polls;
uint16_t g_tick_ds;
void count_tick(CpuContext *) {
    ++g_tick_polls;
    mem_wr32(g_tick_ds, 0x077A, mem_rd32(g_tick_ds, 0x077A) + 1);
}

// Sets up its own machine because prepare() would put a fake over the delay. The tick count starts
// at 0, so its final value is the number of ticks waited.
TEST(PrologueScreen, TextStepWaitsThreeTicks) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        gh_reset(&c);
        heap_init(0x8000, 0x9000);
        crt_init();
        g_text = gh_fake(p.text_seg, p.text_off, "text16", GH_RET_FAR, 0, -1, keep_glyph);
        g_memcpy = gh_fake(p.crt, p.fmemcpy, "_fmemcpy", GH_RET_FAR);
        gh_register(p.name);
        c.DS = rt_seg(p.dgroup);
        const uint16_t far = rt_seg(p.far_seg);
        for (uint16_t w : {p.w_x, p.w_y, p.w_last, (uint16_t)0x176A, (uint16_t)0x176C, (uint16_t)0x176E})
            mem_wr16(c.DS, w, far);
        mem_wr16(c.DS, p.w_dest, rt_seg(p.drawlib));
        mem_wr8(far, 0x001A, 1);  // the song plays: no restart
        if (std::strcmp(p.name, "pro4") == 0) mem_wr8(far, 0x04F8, 0);  // its delay: no key that ends it
        mem_write_block(c.DS, LINE_OFF, "A", 2);
        mem_wr16(c.DS, 0x0044, 0);
        mem_wr32(c.DS, 0x077A, 0);  // the tick count
        g_tick_ds = c.DS;
        g_tick_polls = 0;
        // The polls have to raise the tick count before the step is called, since the delay waits
        // for it to move.
        gh_poll_every_point();
        g_gh_poll_action = count_tick;
        gh_far_call_c(&c, p.main_seg, p.step, {223, LINE_OFF, c.DS});
        EXPECT_EQ(mem_rd32(c.DS, 0x077A), 3u);
        EXPECT_EQ(g_tick_polls, 3);
        EXPECT_EQ(calls_of_memcpy(), 1);
    }
}

TEST(PrologueScreen, Registered) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        for (uint16_t off : {p.fade, p.blackout, p.file}) gh_expect_program_registers(p.name, p.pal_seg, off);
        for (uint16_t off : {p.window, p.step}) gh_expect_program_registers(p.name, p.main_seg, off);
    }
}

}  // namespace
