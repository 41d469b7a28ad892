// The options program's own routines: the picture draw, the outline and the
// tint against the real block moves, the set-up and exit against recording
// fakes, the opening screen and the menu with scripted keys delivered from
// inside the poll as the keyboard and tick handlers would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/crt_system.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/platform_file.h"
#include "machine/vga.h"
#include "runtime/program_tables.h"
#include "runtime/runner.h"
#include "tests/support/bounded_run.h"
#include "tests/support/fake_log.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"
#include "tests/support/word_paragraphs.h"

namespace {

constexpr uint16_t DGROUP = 0x0FCA, FAR_DATA = 0x0F77, DRAWLIB = 0x05D2;
constexpr uint16_t BUFFER = 0x7000;  // absolute: the drawing buffer
constexpr uint16_t PAL_SEG = 0x6000, PAL_OFF = 0x0100;
constexpr uint16_t BANK1 = 0x6100, BANK2 = 0x6200, BANK3 = 0x6300;  // absolute: the three bank tables
constexpr uint16_t F_SCANCODE = 0x0044, F_PLAYING = 0x0029, F_SOUND_ON = 0x04DC, F_FADE_STEP = 0x0114;
constexpr uint16_t TICK_FLAG = 0x011C;

uint16_t fd() { return rt_seg(FAR_DATA); }
uint16_t ds() { return rt_seg(DGROUP); }

int g_ticks;

void capture(CpuContext *c, FakeCall *e) {
    if (e->what == "07C8:2976") e->text = fake_log_execl_strings(c);
}

// The DGROUP words the routines load ES from, by the step that uses them.
// Each names a paragraph of its own (para()) that holds the step's variable;
// every other paragraph holds a decoy at the same offset, so a read or a
// write through the wrong word shows.
enum Word {
    K_MENU_TICK, K_MENU_KEY, K_MENU_ENTRY_BUFFER, K_MENU_ENTRY_PALETTE, K_MENU_PLAYING, K_MENU_SOUND_ENTER,
    K_MENU_FILE, K_SONG, K_KEY, K_MENU_PASS_BUFFER, K_MENU_BANK1, K_MENU_BANK2, K_MENU_SOUND_END, K_MENU_REF,
    K_BUFFER, K_MENU_END_PALETTE, K_SOUND_ON, K_FADE_STEP, K_BANK3, K_MAIN_TICK, K_BANK3_COUNT, K_PALETTE, K_REF,
    K_REPEAT, K_DRAW, WORDS
};
constexpr uint16_t kWordAt[WORDS] = {0x0B28, 0x0B2A, 0x0B2C, 0x0B38, 0x0B3A, 0x0B3C, 0x0B42, 0x0B44, 0x0B46,
                                     0x0B48, 0x0B4A, 0x0B4C, 0x0B4E, 0x0B50, 0x0B52, 0x0B5C, 0x0B5E, 0x0B60,
                                     0x0B62, 0x0B64, 0x0B7C, 0x0B7E, 0x0B82, 0x0B84, 0x0B9C};
constexpr uint16_t para(int w) { return (uint16_t)(0x2800 + 0x50 * w); }

// The drawing buffer and the palette as the words that reach them name them:
// one buffer and one palette, each spelt with another segment and offset per
// word, so that a fake that logs the pointer tells the words apart while the
// real block moves reach the same bytes.
struct FarPtr {
    uint16_t off, seg;
};
FarPtr buffer_of(int w) {
    const int n = w == K_DRAW ? 0 : w == K_MENU_ENTRY_BUFFER ? 1 : w == K_MENU_PASS_BUFFER ? 2 : 3;
    return {(uint16_t)(0x10 * n), (uint16_t)(BUFFER - n)};
}
FarPtr palette_of(int w) {
    const int n = w == K_PALETTE ? 0 : w == K_MENU_ENTRY_PALETTE ? 1 : 2;
    return {(uint16_t)(PAL_OFF + 0x10 * n), (uint16_t)(PAL_SEG - n)};
}

// The decoys: another buffer, palette, song block and bank, a tick flag that
// no tick clears, Enter as the last scan code, no song playing, no stream,
// another record and option, the fade at its end.
constexpr uint16_t DECOY_BUFFER = 0x4000, DECOY_SONG = 0x3100, DECOY_BANK = 0x6400, DECOY_PAL_OFF = 0x0400;
constexpr uint8_t DECOY_TICK = 2, DECOY_KEY = 0x1C, DECOY_REPEAT = 5, DECOY_STEP = 63, DECOY_DEVICE = 7, DECOY_VOICE = 8;
constexpr uint16_t DECOY_COUNT = 0xDEAD, DECOY_OPTION = 0xEEEE;

uint16_t para_fn(int w) { return para(w); }
const WordParagraphs kParas = {WORDS, para_fn};

// No write went through a word that does not own the variable.
void expect_decoys16(uint16_t off, std::initializer_list<int> owners, uint16_t decoy) {
    for (int w = 0; w < WORDS; ++w) {
        if (!wp_owns(w, owners)) {
            EXPECT_EQ(mem_rd16(para(w), off), decoy) << "word " << std::hex << kWordAt[w];
        }
    }
}
void expect_decoys8(uint16_t off, std::initializer_list<int> owners, uint8_t decoy) {
    for (int w = 0; w < WORDS; ++w) {
        if (!wp_owns(w, owners)) {
            EXPECT_EQ(mem_rd8(para(w), off), decoy) << "word " << std::hex << kWordAt[w];
        }
    }
}

// The buffer words of the menu and the main: the picture draw, the outline
// and the tint reach the buffer through 0B9Ch only, so start() leaves a decoy
// behind the others.
void menu_and_main_buffers() {
    for (int w : {K_MENU_ENTRY_BUFFER, K_MENU_PASS_BUFFER, K_BUFFER}) {
        mem_wr16(para(w), 0x000E, buffer_of(w).off);
        mem_wr16(para(w), 0x0010, buffer_of(w).seg);
    }
}

// The sound flag: the main, the set-up and the exit reach it through 0B5Eh,
// the menu's Enter through 0B3Ch and its end through 0B4Eh; the decoy is the
// other value.
void put_sound_on(uint16_t v, uint16_t menu_enter, uint16_t menu_end) {
    for (int w = 0; w < WORDS; ++w) mem_wr16(para(w), F_SOUND_ON, v ? 0 : 1);
    mem_wr16(para(K_SOUND_ON), F_SOUND_ON, v);
    mem_wr16(para(K_MENU_SOUND_ENTER), F_SOUND_ON, menu_enter);
    mem_wr16(para(K_MENU_SOUND_END), F_SOUND_ON, menu_end);
}
void put_sound_on(uint16_t v) { put_sound_on(v, v, v); }

// Which word's paragraph the tick handler clears the tick flag on and the
// keyboard handler stores a scan code on: the main reads both through its
// own words (0B64h, 0B46h); the menu waits through 0B28h and reads the
// arrows and Enter through 0B2Ah, Space and Esc through 0B46h.
bool g_menu_words;
uint16_t tick_para() { return para(g_menu_words ? K_MENU_TICK : K_MAIN_TICK); }
void put_key(uint8_t code) {
    const uint8_t make = code & 0x7F;
    const bool space_or_esc = make == 0x39 || make == 0x01;
    mem_wr8(para(g_menu_words && !space_or_esc ? K_MENU_KEY : K_KEY), F_SCANCODE, code);
}
uint8_t playing() { return mem_rd8(para(K_MENU_PLAYING), F_PLAYING); }

// The machine: fakes first (they win), the C-library shims, the program.
// Every DGROUP word the routines name holds a paragraph of its own; the
// palette module's words (its own tests give them paragraphs apart) hold the
// far data paragraph, whose palette pointer the real fade takes; the strings
// stay short of the next word.
void start(CpuContext *c, std::initializer_list<const char *> fakes) {
    gh_reset(c);
    g_ticks = 0;
    g_menu_words = false;
    crt_exec_hook = nullptr;
    heap_init(0x8800, 0x9F00);
    crt_init();
    EXPECT_EQ(dos_init("."), 0);
    fake_log_start(fakes);
    g_fake_log_capture = capture;
    g_fake_log_tick = &g_ticks;
    const ModuleInfo *mod = do2_module_find("so");
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register("so");
    c->DS = ds();
    for (int w = 0; w < WORDS; ++w) {
        const uint16_t p = para(w);
        mem_wr16(c->DS, kWordAt[w], p);
        for (uint16_t i = 0; i < 0x500; i += 2) mem_wr16(p, i, 0);
    }
    for (uint16_t w = 0x0D06; w <= 0x0D18; w = (uint16_t)(w + 2)) mem_wr16(c->DS, w, fd());
    mem_wr16(fd(), 0x0030, PAL_OFF);
    mem_wr16(fd(), 0x0032, PAL_SEG);

    wp_put8(kParas, TICK_FLAG, {K_MENU_TICK, K_MAIN_TICK}, 1, DECOY_TICK);
    wp_put8(kParas, F_SCANCODE, {K_MENU_KEY, K_KEY}, 0, DECOY_KEY);
    wp_put8(kParas, F_PLAYING, {K_MENU_PLAYING}, 0, 0);
    wp_put8(kParas, 0x0034, {K_REPEAT}, DECOY_REPEAT, DECOY_REPEAT);
    wp_put8(kParas, 0x0048, {K_REF}, 2, DECOY_DEVICE);
    wp_put8(kParas, 0x0049, {K_REF}, 1, DECOY_VOICE);
    wp_put8(kParas, F_FADE_STEP, {K_FADE_STEP}, DECOY_STEP, DECOY_STEP);
    wp_put16(kParas, 0x0008, {}, 0, DECOY_COUNT);
    wp_put16(kParas, 0x0050, {K_MENU_REF}, 0xFFFF, DECOY_OPTION);
    put_sound_on(0);
    for (int w = 0; w < WORDS; ++w) {
        const uint16_t p = para(w);
        const bool buffer = w == K_DRAW;
        mem_wr16(p, 0x000E, buffer ? buffer_of(w).off : 0);
        mem_wr16(p, 0x0010, buffer ? buffer_of(w).seg : DECOY_BUFFER);
        const bool palette = wp_owns(w, {K_MENU_ENTRY_PALETTE, K_MENU_END_PALETTE, K_PALETTE});
        mem_wr16(p, 0x0030, palette ? palette_of(w).off : DECOY_PAL_OFF);
        mem_wr16(p, 0x0032, palette ? palette_of(w).seg : PAL_SEG);
        mem_wr16(p, 0x04D8, 0);
        mem_wr16(p, 0x04DA, DECOY_SONG);
    }
    const struct {
        uint16_t slot, seg;
        int word;
    } banks[3] = {{0x0004, BANK1, K_MENU_BANK1}, {0x00D4, BANK2, K_MENU_BANK2}, {0x003C, BANK3, K_BANK3}};
    for (const auto &b : banks) {
        mem_wr16(fd(), b.slot, 0);  // the set-up and the exit reach the slots at their far addresses
        mem_wr16(fd(), (uint16_t)(b.slot + 2), b.seg);
        wp_put16(kParas, b.slot, {b.word}, 0, 0);
        wp_put16(kParas, (uint16_t)(b.slot + 2), {b.word}, b.seg, DECOY_BANK);
    }
    for (int i = 0; i < 10; ++i) put_guest_string(c->DS, (uint16_t)(0x0048 + 20 * i), ("SONG" + std::to_string(i) + ".MUS").c_str());
    put_guest_string(c->DS, 0x0B2E, "MENU.PAL");
    put_guest_string(c->DS, 0x0B3E, "rb");
    put_guest_string(c->DS, 0x0B54, "END.PAL");
    put_guest_string(c->DS, 0x0B66, "FONT");
    put_guest_string(c->DS, 0x0B6D, "BK1");
    put_guest_string(c->DS, 0x0B72, "BK2");
    put_guest_string(c->DS, 0x0B77, "BK3");
    put_guest_string(c->DS, 0x0B86, "U");
    put_guest_string(c->DS, 0x0B88, "v");
    put_guest_string(c->DS, 0x0B8A, "L");
    put_guest_string(c->DS, 0x0B8C, "DO2");
    put_guest_string(c->DS, 0x0B94, "DO2.EXE");
}

TEST(SoProgram, RoutinesAreRegistered) {
    for (uint16_t off : {0x00B2, 0x0639, 0x0AC6, 0x0CC3, 0x0D61, 0x0FF4, 0x10B3}) gh_expect_program_registers("so", 0x0000, off);
}

// ---- picture draw ----------------------------------------------------------------

constexpr uint16_t ITEM_SEG = 0x5000, ITEM_OFF = 0x0010, PIX_OFF = 0x0100;

struct PicRun {
    bool repeat;
    std::vector<uint8_t> bytes;  // the literal bytes, or the one repeat value
    int n;                       // run length
};

// A packed item built from runs, and the pixel stream its runs give.
std::vector<uint8_t> pack(const std::vector<PicRun> &runs, std::vector<uint8_t> *pixels) {
    std::vector<uint8_t> out;
    for (const PicRun &r : runs) {
        out.push_back((uint8_t)((r.repeat ? 0x80 : 0) | r.n));
        for (int i = 0; i < (r.repeat ? 1 : r.n); ++i) out.push_back(r.bytes[r.repeat ? 0 : i]);
        for (int i = 0; i < r.n; ++i) pixels->push_back(r.repeat ? r.bytes[0] : r.bytes[i]);
    }
    return out;
}

PicRun lit(int n, uint8_t first) {
    PicRun r{false, {}, n};
    for (int i = 0; i < n; ++i) r.bytes.push_back((uint8_t)(first + i));
    return r;
}
PicRun rep(int n, uint8_t v) { return PicRun{true, {v}, n}; }

void put_item(uint16_t w, uint16_t h, uint16_t packed_len, const std::vector<uint8_t> &data) {
    mem_wr16(ITEM_SEG, ITEM_OFF, w);
    mem_wr16(ITEM_SEG, ITEM_OFF + 2, h);
    mem_wr16(ITEM_SEG, ITEM_OFF + 4, packed_len);
    mem_wr16(ITEM_SEG, ITEM_OFF + 6, PIX_OFF);
    mem_wr16(ITEM_SEG, ITEM_OFF + 8, ITEM_SEG);
    for (size_t i = 0; i < data.size(); ++i) mem_wr8(ITEM_SEG, (uint16_t)(PIX_OFF + i), data[i]);
}

void fill_buffer(uint8_t v) {
    for (uint32_t i = 0; i < 64000; ++i) mem_wr8(BUFFER, (uint16_t)i, v);
}

// The picture at (x, y) holds the pixel stream row by row; everything
// around it keeps the fill.
void expect_picture(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const std::vector<uint8_t> &pixels, uint8_t fill) {
    for (int row = (int)y - 1; row <= (int)y + h + 1; ++row) {
        if (row < 0 || row >= 200) continue;
        for (int col = (int)x - 2; col < (int)x + w + 2; ++col) {
            if (col < 0 || col >= 320) continue;
            const bool inside = row >= y && row < y + h && col >= x && col < x + w;
            const uint8_t want = inside ? pixels[(size_t)(row - y) * w + (col - x)] : fill;
            ASSERT_EQ(mem_rd8(BUFFER, (uint16_t)(320 * row + col)), want) << "row " << row << " col " << col;
        }
    }
}

void draw(CpuContext *c, uint16_t x, uint16_t y) {
    gh_push_args(c, {x, y, ITEM_OFF, ITEM_SEG});
    gh_far_call(c, 0x0000, 0x0D61);
    EXPECT_EQ(c->SP, gh_sp_after_args());
}

// Packed items: runs ending at a row's end, crossing it by less than the
// width, covering k whole rows plus r pixels (r = 0 too), the zero-length
// controls 00h and 80h, value 0 drawn opaque, runs of up to 127; the bytes
// after the run that completes the last row are never read.
TEST(SoPicture, PackedRunsAcrossRows) {
    struct Case {
        const char *what;
        uint16_t w, h;
        std::vector<PicRun> runs;
    };
    const Case cases[] = {
        {"row ends", 4, 3, {lit(4, 10), rep(4, 7), lit(2, 20), rep(2, 0)}},
        {"crosses by less than the width", 5, 3, {lit(3, 1), rep(4, 9), lit(3, 30), rep(5, 2)}},
        {"k rows and r pixels", 4, 5, {rep(2, 5), lit(11, 40), rep(3, 6), lit(4, 60)}},
        {"k rows, r = 0", 3, 4, {lit(1, 1), rep(8, 4), lit(3, 70)}},
        {"literal k rows", 3, 4, {rep(2, 3), lit(10, 100)}},
        {"zero-length controls", 4, 2, {rep(0, 9), lit(0, 0), lit(4, 50), rep(0, 1), rep(4, 0)}},
        // The longest runs a control byte holds, 127, and a literal run of
        // 65: seven bits of length.
        {"runs of 127 and 65 within a row", 200, 2,
         {rep(127, 5), lit(65, 60), rep(8, 6), lit(65, 130), rep(127, 7), rep(8, 0)}},
        {"runs of 127 and 65 over whole rows", 30, 7, {rep(127, 8), lit(65, 1), rep(18, 4)}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        start(&c, {});
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> data = pack(k.runs, &pixels);
        ASSERT_EQ(pixels.size(), (size_t)k.w * k.h);
        data.push_back(0x85);  // a run after the last row: it must not be drawn
        data.push_back(0xEE);
        put_item(k.w, k.h, (uint16_t)data.size(), data);
        fill_buffer(0xCC);
        draw(&c, 100, 50);
        expect_picture(100, 50, k.w, k.h, pixels, 0xCC);
    }
}

// Raw rows copy width bytes each; height 0 draws nothing; a packed item of
// width 0 draws nothing (no divide fault); a malformed run past the last row
// writes nothing below the picture.
TEST(SoPicture, RawRowsAndUnsoundItems) {
    CpuContext c;
    start(&c, {});
    std::vector<uint8_t> raw;
    for (int i = 0; i < 6 * 3; ++i) raw.push_back((uint8_t)(i * 5 + 1));
    put_item(6, 3, 0, raw);
    fill_buffer(0x11);
    draw(&c, 310 - 6, 197);
    expect_picture(304, 197, 6, 3, raw, 0x11);

    put_item(6, 0, 0, raw);
    fill_buffer(0x11);
    draw(&c, 0, 0);
    expect_picture(0, 0, 0, 0, {}, 0x11);

    std::vector<uint8_t> p;
    put_item(0, 3, 2, pack({rep(5, 9)}, &p));
    fill_buffer(0x11);
    EXPECT_EQ(gh_trap([&] { draw(&c, 10, 10); }), 0);
    expect_picture(10, 10, 0, 0, {}, 0x11);

    // 2 x 2 with one run of 12: the rows below the picture keep their bytes.
    p.clear();
    put_item(2, 2, 2, pack({rep(12, 9)}, &p));
    fill_buffer(0x11);
    draw(&c, 10, 10);
    expect_picture(10, 10, 2, 2, {9, 9, 9, 9}, 0x11);
    for (int row = 12; row < 20; ++row)
        for (int col = 8; col < 14; ++col) EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(320 * row + col)), 0x11) << row << " " << col;
}

// A damaged item whose size or runs would go on for minutes: the draw reads
// no more than the 64 KiB its data can take. All-zero packets never complete
// a row; a raw picture of 64000 x 65535 draws its first row (the second would
// start past the data) and leaves the rest of the buffer alone.
TEST(SoPicture, DamagedItemsEndWithinTheirData) {
    CpuContext c;
    start(&c, {});
    for (uint32_t i = 0; i < 0x10000; ++i) mem_wr8(ITEM_SEG, (uint16_t)i, 0);
    put_item(1, 0xFFFF, 2, {});
    draw(&c, 0, 0);  // the harness fails a routine whose loop does not end

    put_item(64000, 0xFFFF, 0, std::vector<uint8_t>(64, 7));
    fill_buffer(0x11);
    draw(&c, 0, 0);
    for (uint16_t i = 0; i < 64; ++i) ASSERT_EQ(mem_rd8(BUFFER, i), 7) << i;
}

// ---- outline and tint ---------------------------------------------------------------

std::vector<std::pair<int, int>> coloured(uint8_t colour) {
    std::vector<std::pair<int, int>> v;
    for (uint32_t i = 0; i < 64000; ++i)
        if (mem_rd8(BUFFER, (uint16_t)i) == colour) v.push_back({(int)(i % 320), (int)(i / 320)});
    return v;
}

// The outline: rows of x2 - x1 + 1 pixels at y1 and y2, columns at x1 and x2
// over the rows between, corners included; x1 = x2 and y1 = y2 collapse.
TEST(SoOutline, RectangleOutlines) {
    struct Case {
        uint16_t x1, y1, x2, y2;
    };
    const Case cases[] = {{35, 130, 125, 169}, {50, 10, 50, 14}, {5, 7, 9, 7}, {0, 0, 319, 199}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.x1 * 1000 + k.y1);
        CpuContext c;
        start(&c, {});
        fill_buffer(0);
        gh_far_call_c(&c, 0x0000, 0x0FF4, {k.x1, k.y1, k.x2, k.y2, 168});
        std::vector<std::pair<int, int>> want;
        for (int y = k.y1; y <= k.y2; ++y)
            for (int x = k.x1; x <= k.x2; ++x)
                if (y == k.y1 || y == k.y2 || x == k.x1 || x == k.x2) want.push_back({x, y});
        std::sort(want.begin(), want.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(coloured(168), want);
    }
}

// The tint adds its value modulo 256 over the rectangle; a width or height
// of 0 or less changes nothing.
TEST(SoTint, AddsModulo256) {
    struct Case {
        int16_t w, h;
        bool changes;
    };
    const Case cases[] = {{3, 2, true}, {0, 5, false}, {5, 0, false}, {-1, 5, false}, {4, -3, false}};
    for (const Case &k : cases) {
        CpuContext c;
        start(&c, {});
        fill_buffer(0xF0);
        gh_far_call_c(&c, 0x0000, 0x10B3, {10, 20, (uint16_t)k.w, (uint16_t)k.h, 0x0120});
        for (int y = 19; y <= 23; ++y)
            for (int x = 9; x <= 14; ++x) {
                const bool in = k.changes && x >= 10 && x < 10 + k.w && y >= 20 && y < 20 + k.h;
                EXPECT_EQ(mem_rd8(BUFFER, (uint16_t)(320 * y + x)), in ? 0x10 : 0xF0) << x << " " << y;
            }
    }
}

// ---- set-up and exit -------------------------------------------------------------------

const std::initializer_list<const char *> kSetupFakes = {"021D:1CE6", "0167:0006", "0167:040E", "052A:0172",
                                                         "0112:000E", "0147:0008", "0DE2:1476"};

uint16_t g_bank_count;
void bank_count(CpuContext *c) { c->AX = g_bank_count++; }

// The set-up: graphics, three banks with their counts, mode 13h, DAC 0-159,
// the handlers, then with the sound flag the song block, the sound start on
// the record's bytes 0 and 1 and the repeat byte 0; without it neither.
TEST(SoSetup, OrderAndTheSoundFlag) {
    for (uint16_t sound : {1, 0}) {
        SCOPED_TRACE(sound);
        CpuContext c;
        start(&c, kSetupFakes);
        g_bank_count = 21;
        for (const char *b : {"0167:0006", "0167:040E"}) g_fake_actions[b] = bank_count;
        put_sound_on(sound, !sound, !sound);  // the menu's words hold the other value
        wp_put16(kParas, 0x04D8, {K_SONG}, 0xAAAA, 0xAAAA);
        g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0;
        vga_registers_changed(&g_vga);
        gh_far_call_c(&c, 0x0000, 0x0AC6, {});
        std::vector<std::string> want = {"021D:1CE6", "0167:0006", "0167:0006", "0167:040E",
                                         "052A:0172", "0112:000E", "0147:0008"};
        if (sound) want.push_back("0DE2:1476");
        EXPECT_EQ(fake_log_order(), want);
        // The third bank's load and the tick installer return past their
        // own call sites.
        ASSERT_GE(g_fake_log.size(), 7u);
        EXPECT_EQ(g_fake_log[3].ret_off, 0x0B33);
        EXPECT_EQ(g_fake_log[6].ret_off, 0x0C6B);
        EXPECT_EQ(g_fake_log[0].args[0], 0x0B66);
        EXPECT_EQ(g_fake_log[0].args[2], 0);
        const uint16_t slots[3] = {0x0004, 0x00D4, 0x003C}, names[3] = {0x0B6D, 0x0B72, 0x0B77};
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(g_fake_log[1 + b].args[0], names[b]);
            EXPECT_EQ(g_fake_log[1 + b].args[2], slots[b]);
            EXPECT_EQ(g_fake_log[1 + b].args[3], fd());
        }
        EXPECT_EQ(mem_rd16(ds(), 0x0042), 21);
        EXPECT_EQ(mem_rd16(ds(), 0x0044), 22);
        EXPECT_EQ(mem_rd16(para(K_BANK3_COUNT), 0x0008), 23);
        expect_decoys16(0x0008, {K_BANK3_COUNT}, DECOY_COUNT);
        EXPECT_EQ(g_fake_log[4].args, (std::vector<uint16_t>{palette_of(K_PALETTE).off, palette_of(K_PALETTE).seg, 0, 159, g_fake_log[4].args[4],
                                                           g_fake_log[4].args[5], g_fake_log[4].args[6], g_fake_log[4].args[7]}));
        EXPECT_TRUE(g_vga.seq[VGA_SEQ_MEMORY_MODE] & 0x08) << "mode 13h: chain-4";
        if (sound) {
            ASSERT_GE(g_fake_log.size(), 8u);
            EXPECT_EQ(g_fake_log[7].args[0], 2);
            EXPECT_EQ(g_fake_log[7].args[1], 1);
            EXPECT_EQ(mem_rd16(para(K_SONG), 0x04D8), 0);
            EXPECT_NE(mem_rd16(para(K_SONG), 0x04DA), 0);
            EXPECT_EQ(mem_rd8(para(K_REPEAT), 0x0034), 0);
        } else {
            EXPECT_EQ(mem_rd16(para(K_SONG), 0x04D8), 0xAAAA);
            EXPECT_EQ(mem_rd8(para(K_REPEAT), 0x0034), DECOY_REPEAT);
        }
        expect_decoys16(0x04D8, {K_SONG}, 0xAAAA);
        expect_decoys8(0x0034, {K_REPEAT}, DECOY_REPEAT);
    }
}

// The exit: sound down (with the flag), tick then keyboard handler removed,
// the first and second banks released once each, the record saved, execl;
// an execl that returns ends with exit(0).
TEST(SoExit, OrderReleasesAndHandOver) {
    for (uint16_t sound : {1, 0}) {
        SCOPED_TRACE(sound);
        CpuContext c;
        start(&c, {"0DE2:00A6", "0147:0044", "0112:004A", "0167:0B0E", "0000:0059", "07C8:2976", "07C8:01E3"});
        put_sound_on(sound, !sound, !sound);  // the menu's words hold the other value
        mem_wr16(ds(), 0x0042, 7);
        mem_wr16(ds(), 0x0044, 13);
        gh_far_call_c(&c, 0x0000, 0x0CC3, {});
        std::vector<std::string> want = {"0147:0044", "0112:004A", "0167:0B0E", "0167:0B0E", "0000:0059", "07C8:2976",
                                         "07C8:01E3"};
        if (sound) want.insert(want.begin(), "0DE2:00A6");
        EXPECT_EQ(fake_log_order(), want);
        const auto rel = fake_calls_to("0167:0B0E");
        ASSERT_GE(rel.size(), 2u);
        EXPECT_EQ(rel[0]->args[0], 0);
        EXPECT_EQ(rel[0]->args[1], BANK1);
        EXPECT_EQ(rel[0]->args[2], 7);
        EXPECT_EQ(rel[1]->args[1], BANK2);
        EXPECT_EQ(rel[1]->args[2], 13);
        ASSERT_GE(fake_calls_to("07C8:2976").size(), 1u);
        EXPECT_EQ(fake_calls_to("07C8:2976").at(0)->text, "DO2.EXE|DO2|L|v|U|");
        ASSERT_GE(fake_calls_to("07C8:01E3").size(), 1u);
        EXPECT_EQ(fake_calls_to("07C8:01E3").at(0)->args[0], 0);
    }
}

// ---- the opening screen ----------------------------------------------------------------

// Scripted keys: the last scan code the keyboard handler would store, by
// tick. A tick comes at each poll of a tick wait, so every pass of a screen
// takes one tick: pass p draws after p ticks, and a key of tick t arrives in
// the tick wait of pass t - 1.
std::map<int, uint8_t> g_script;
int g_tick_limit;

bool tick_wait_poll(uint32_t addr) {
    // The release waits of the menu's Left and Right count as ticks too, so
    // that a scripted release can reach them.
    for (uint32_t a : {0x0894u, 0x00C6u, 0x0230u, 0x0268u, 0x0480u, 0x04B2u, 0x01F2u, 0x0206u})
        if (addr == a) return true;
    return false;
}

// A fade-out that the fake fade command started: the playing flag clears a
// few polls later, so a wait that reads the flag through another word ends
// before it and reaches a tick wait while the song still plays.
int g_fade_polls;

void tick(CpuContext *) {
    if (g_fade_polls > 0) {
        if (tick_wait_poll(g_gh_poll_addr)) {
            ADD_FAILURE() << "a tick wait while the fade-out still runs";
            g_fade_polls = 0;
        } else if (--g_fade_polls == 0) {
            mem_wr8(para(K_MENU_PLAYING), F_PLAYING, 0);
        }
    }
    if (!tick_wait_poll(g_gh_poll_addr)) return;
    ++g_ticks;
    mem_wr8(tick_para(), TICK_FLAG, 0);
    auto it = g_script.find(g_ticks);
    if (it != g_script.end()) put_key(it->second);
    if (g_tick_limit && g_ticks > g_tick_limit) gh_runaway("the opening screen did not leave");
}

void bank3_items() {
    for (int i = 0; i < 105; ++i) {
        mem_wr16(BANK3, (uint16_t)(10 * i), (uint16_t)(20 + i));      // width
        mem_wr16(BANK3, (uint16_t)(10 * i + 2), (uint16_t)(10 + i % 7));  // height
    }
}

const std::initializer_list<const char *> kMainFakes = {"0000:0000", "07C8:01E3", "0000:0AC6", "0000:0D61", "0000:0FF4",
                                                        "052A:06B6", "0000:00B2", "0000:0CC3"};

void call_main(CpuContext *c, std::vector<const char *> args) {
    constexpr uint16_t VEC = 0x8000;
    const uint16_t argc = put_main_args(VEC, args);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = tick;
    gh_push_args(c, {argc, 0x0000, VEC});
    gh_far_call(c, 0x0000, 0x0639);
    EXPECT_EQ(c->SP, gh_sp_after_args());
}

void main_machine(CpuContext *c) {
    start(c, kMainFakes);
    menu_and_main_buffers();
    bank3_items();
    g_script.clear();
    g_tick_limit = 400;
}

TEST(SoMain, LaunchCheck) {
    struct Case {
        std::vector<const char *> args;
        bool runs;
    };
    const Case cases[] = {{{"so", "L", "v", "U"}, true},
                          {{"so", "L", "v", "Ux"}, true},
                          {{"so", "L", "v", "u"}, false},
                          {{"so", "L", "v"}, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args.size() > 3 ? k.args[3] : "-");
        CpuContext c;
        main_machine(&c);
        put_key(0x1C);  // Enter on the left: leaves in the first pass
        call_main(&c, k.args);
        EXPECT_EQ(fake_calls_to("0000:0000").size(), 1u);
        EXPECT_EQ(fake_calls_to("0000:0AC6").size(), k.runs ? 1u : 0u);
        EXPECT_EQ(fake_calls_to("07C8:01E3").size(), k.runs ? 0u : 1u);
        EXPECT_EQ(fake_calls_to("0000:0D61").size(), k.runs ? 3u : 0u);
        EXPECT_EQ(mem_rd16(para(K_SOUND_ON), F_SOUND_ON), k.runs ? 1 : 0);
        expect_decoys16(F_SOUND_ON, {K_SOUND_ON, K_MENU_SOUND_ENTER, K_MENU_SOUND_END}, 1);
    }
}

// One pass: the clear, the three pictures at their positions (the
// upper-left one's last row 79, the others centred on (240, 150) and
// (80, 150)), the left box, the fade step, the screen; Enter on the left
// leaves at once, without the tick wait.
TEST(SoMain, FirstPassDrawsAndEnterOnTheLeftLeaves) {
    CpuContext c;
    main_machine(&c);
    put_key(0x1C);
    call_main(&c, {"so", "L", "v", "U"});
    EXPECT_EQ(fake_log_order(), (std::vector<std::string>{"0000:0000", "0000:0AC6", "0000:0D61", "0000:0D61", "0000:0FF4",
                                                 "0000:0D61", "052A:06B6", "0000:0CC3"}));
    const auto pics = fake_calls_to("0000:0D61");
    ASSERT_GE(pics.size(), 3u);
    const struct {
        int item;
        uint16_t x, y;
    } want[3] = {{0, 80, (uint16_t)(80 - 10)}, {35, (uint16_t)(240 - 55 / 2), (uint16_t)(150 - 10 / 2)},
                 {70, (uint16_t)(80 - 90 / 2), (uint16_t)(150 - 10 / 2)}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pics[i]->args[0], want[i].x) << i;
        EXPECT_EQ(pics[i]->args[1], want[i].y) << i;
        EXPECT_EQ(pics[i]->args[2], 10 * want[i].item) << i;
        EXPECT_EQ(pics[i]->args[3], BANK3) << i;
    }
    ASSERT_GE(fake_calls_to("0000:0FF4").size(), 1u);
    EXPECT_EQ(fake_calls_to("0000:0FF4").at(0)->args, (std::vector<uint16_t>{35, 130, 125, 169, 168, fake_calls_to("0000:0FF4").at(0)->args[5],
                                                                     fake_calls_to("0000:0FF4").at(0)->args[6], fake_calls_to("0000:0FF4").at(0)->args[7]}));
    ASSERT_EQ(fake_calls_to("052A:06B6").size(), 1u);
    EXPECT_EQ(fake_calls_to("052A:06B6").at(0)->args[0], 0);
    EXPECT_EQ(fake_calls_to("052A:06B6").at(0)->args[1], 160);
    EXPECT_EQ(fake_calls_to("052A:06B6").at(0)->args[2], 224);
    EXPECT_EQ(g_ticks, 0);
}

// The frames: the upper-left one advances from the second pass on and wraps
// 34 -> 0; the others every second pass from the third on, 69 -> 35 and
// 104 -> 70. Right moves the box, Enter on the right runs the menu, and an
// Enter read after the tick wait ends the program.
TEST(SoMain, FramesWrapAndTheSelectionMoves) {
    CpuContext c;
    main_machine(&c);
    g_script = {{5, 0x4D}, {6, 0xCD}, {8, 0x4B}, {9, 0xCB}, {150, 0x4D}, {151, 0x1C}};
    call_main(&c, {"so", "L", "v", "U"});
    const auto pics = fake_calls_to("0000:0D61");
    ASSERT_EQ(pics.size() % 3, 0u);
    const size_t passes = pics.size() / 3;
    ASSERT_GE(passes, 145u);
    for (size_t p = 0; p < passes; ++p) {
        const int ul = p == 0 ? 0 : (int)((p - 1) % 35);
        const int slow = p < 2 ? 0 : (int)((p - 1) / 2);
        EXPECT_EQ(pics[3 * p]->args[2], 10 * ul) << p;
        EXPECT_EQ(pics[3 * p + 1]->args[2], 10 * (35 + slow % 35)) << p;
        EXPECT_EQ(pics[3 * p + 2]->args[2], 10 * (70 + slow % 35)) << p;
    }
    // The boxes follow the selection: right from the pass after the key test
    // that read Right (pass 5) to the one that read Left (pass 8).
    const auto boxes = fake_calls_to("0000:0FF4");
    for (const FakeCall *b : boxes) {
        const bool right = b->tick >= 6 && b->tick <= 8;
        EXPECT_EQ(b->args[0], right ? 195 : 35) << b->tick;
    }
    // Enter at tick 151 arrived in the tick wait: no menu, the exit.
    EXPECT_TRUE(fake_calls_to("0000:00B2").empty());
    ASSERT_FALSE(fake_log_order().empty());
    EXPECT_EQ(fake_log_order().back(), "0000:0CC3");
    // The fade ran 63 passes while the fake kept the step below 63: it is called every pass.
    EXPECT_EQ(fake_calls_to("052A:06B6").size(), passes);
}

// Enter on the right at the key test runs the menu; after it the opening
// screen resumes with the right box; an Enter during the wait then leaves.
uint8_t g_after_menu;
void menu_returns(CpuContext *) { put_key(g_after_menu); }

TEST(SoMain, EnterOnTheRightRunsTheMenu) {
    CpuContext c;
    main_machine(&c);
    g_after_menu = 0x81;
    g_fake_actions["0000:00B2"] = menu_returns;
    // Right at tick 2; the Enter lands while the pass draws (set by the
    // picture fake), so the key test reads it.
    g_script = {{2, 0x4D}, {3, 0xCD}, {20, 0x1C}};
    struct Enter {
        static void at_draw(CpuContext *) {
            if (g_ticks == 4 && fake_calls_to("0000:00B2").empty()) put_key(0x1C);
        }
    };
    g_fake_actions["0000:0D61"] = Enter::at_draw;
    call_main(&c, {"so", "L", "v", "U"});
    ASSERT_EQ(fake_calls_to("0000:00B2").size(), 1u);
    EXPECT_EQ(fake_calls_to("0000:00B2").at(0)->ret_off, 0x0872);
    const auto boxes = fake_calls_to("0000:0FF4");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back()->args[0], 195);
    ASSERT_FALSE(fake_log_order().empty());
    EXPECT_EQ(fake_log_order().back(), "0000:0CC3");
}

// The real fade step and DAC: colours 160 to 224 rise over 63 passes to the
// program's palette, the step ends at 63 and the routine is no longer called.
TEST(SoMain, FadeInWithTheRealFadeAndDac) {
    CpuContext c;
    start(&c, {"0000:0000", "07C8:01E3", "0000:0AC6", "0000:0D61", "0000:0FF4", "0000:00B2", "0000:0CC3"});
    menu_and_main_buffers();
    bank3_items();
    g_script = {{70, 0x1C}};
    g_tick_limit = 400;
    mem_wr16(c.DS, 0x0D16, para(K_FADE_STEP));  // the fade raises the step the main reads
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + i), (uint8_t)(i % 64));
    call_main(&c, {"so", "L", "v", "U"});
    EXPECT_EQ(mem_rd8(para(K_FADE_STEP), F_FADE_STEP), 63);
    for (int i = 160; i <= 224; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(g_vga.palette[i][k], (3 * i + k) % 64) << i;
    }
    EXPECT_EQ(g_vga.palette[225][1], 0);
}

// The opening screen clears and shows the buffer through 0B52h in every pass.
TEST(SoMain, ClearAndShowThroughTheBuffersWord) {
    CpuContext c;
    start(&c, {"0000:0000", "07C8:01E3", "0000:0AC6", "0000:0D61", "0000:0FF4", "052A:06B6", "0000:00B2", "0000:0CC3",
               "07C8:21E0", "07C8:2182"});
    menu_and_main_buffers();
    bank3_items();
    g_script = {{4, 0x1C}};
    g_tick_limit = 400;
    call_main(&c, {"so", "L", "v", "U"});
    const auto sets = fake_calls_to("07C8:21E0");
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(fake_calls_to("07C8:2182").size(), 4u);
    for (const FakeCall *f : sets) {
        EXPECT_EQ(f->args[0], buffer_of(K_BUFFER).off);
        EXPECT_EQ(f->args[1], buffer_of(K_BUFFER).seg);
    }
    for (const FakeCall *f : fake_calls_to("07C8:2182")) {
        EXPECT_EQ(f->args[2], buffer_of(K_BUFFER).off);
        EXPECT_EQ(f->args[3], buffer_of(K_BUFFER).seg);
    }
    expect_decoys8(TICK_FLAG, {K_MAIN_TICK, K_MENU_TICK}, DECOY_TICK);
    expect_decoys8(F_FADE_STEP, {K_FADE_STEP}, DECOY_STEP);
}

// ---- the menu ------------------------------------------------------------------------

constexpr uint16_t SONG_SEG = 0x5000;  // absolute: the 40000-byte song block
constexpr uint8_t KEY = 0x6B;          // the test songs' scramble key

void write_bytes(const char *path, const std::vector<uint8_t> &b) { ASSERT_TRUE(write_file(path, std::string(b.begin(), b.end()))); }

void playing_on(CpuContext *) {
    EXPECT_EQ(g_fade_polls, 0) << "a song started while the fade-out still runs";
    mem_wr8(para(K_MENU_PLAYING), F_PLAYING, 1);
}
void fade_starts(CpuContext *) {
    if (playing()) g_fade_polls = 3;
}
void palette_file(CpuContext *) { EXPECT_EQ(g_fade_polls, 0) << "the palette loaded while the fade-out still runs"; }

const std::initializer_list<const char *> kMenuFakes = {"05D2:01DB", "0000:0FF4", "052A:062E", "0DE2:18F2", "0DE2:001E", "0167:0B0E"};

void menu_machine(CpuContext *c, std::map<int, uint8_t> script, uint16_t sound = 1,
                  std::initializer_list<const char *> fakes = kMenuFakes) {
    start(c, fakes);
    menu_and_main_buffers();
    g_fake_actions["0DE2:001E"] = playing_on;
    g_fake_actions["0DE2:18F2"] = fade_starts;
    g_fake_actions["052A:062E"] = palette_file;
    g_fade_polls = 0;
    g_script = script;
    g_tick_limit = 200;
    g_menu_words = true;
    put_key(0x1C);  // the Enter that opened the menu
    put_sound_on(sound);
    mem_wr16(para(K_SONG), 0x04D8, 0);
    mem_wr16(para(K_SONG), 0x04DA, SONG_SEG);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = tick;
}

void run_menu(CpuContext *c) {
    gh_far_call_c(c, 0x0000, 0x00B2, {});
}

// What each pass shows: the option and song pictures (item numbers of the
// second bank) and the framed row (-1 the option row, 1 the song row).
struct Pass {
    int option, song, row;
};
std::vector<Pass> passes() {
    std::vector<Pass> v;
    const auto blits = fake_calls_to("05D2:01DB");
    const auto frames = fake_calls_to("0000:0FF4");
    for (size_t p = 0; 3 * p + 2 < blits.size(); ++p) {
        if (p >= frames.size()) {
            ADD_FAILURE() << "pass " << p << " has no frame call";
            break;
        }
        EXPECT_EQ(blits[3 * p]->args[3], BANK1);
        EXPECT_EQ(blits[3 * p]->args[2], 0);
        EXPECT_EQ(blits[3 * p + 1]->args[3], BANK2);
        EXPECT_EQ(blits[3 * p + 2]->args[3], BANK2);
        EXPECT_EQ(blits[3 * p + 1]->args[0], 215);
        EXPECT_EQ(blits[3 * p + 1]->args[1], 102);
        EXPECT_EQ(blits[3 * p + 2]->args[1], 156);
        v.push_back({blits[3 * p + 1]->args[2] / 10, blits[3 * p + 2]->args[2] / 10 - 3, frames[p]->args[1] == 98 ? -1 : 1});
    }
    return v;
}

int last_option() {
    expect_decoys16(0x0050, {K_MENU_REF}, DECOY_OPTION);
    return (int16_t)mem_rd16(para(K_MENU_REF), 0x0050);
}

// The rows: Left and Right wrap (option 0 <-> 2, song 0 <-> 9); a held key
// moves one entry; Up and Down switch rows and keep both indices; Esc stores
// the option shown as a word.
TEST(SoMenu, RowsWrapAndKeepTheirIndices) {
    struct Case {
        const char *what;
        std::map<int, uint8_t> script;
        int option, song, row;  // as the last pass shows them
    };
    const Case cases[] = {
        {"left wraps, a held key moves once", {{1, 0x9C}, {2, 0x4B}, {7, 0xCB}, {8, 0x01}, {11, 0x81}}, 2, 0, -1},
        {"right held moves once", {{1, 0x9C}, {2, 0x4D}, {7, 0xCD}, {8, 0x01}, {11, 0x81}}, 1, 0, -1},
        {"right wraps 2 -> 0", {{1, 0x9C}, {2, 0x4D}, {3, 0xCD}, {4, 0x4D}, {5, 0xCD}, {6, 0x4D}, {7, 0xCD}, {8, 0x01}, {11, 0x81}}, 0, 0, -1},
        {"song row left wraps, up keeps it",
         {{1, 0x9C}, {2, 0x4D}, {3, 0xCD}, {4, 0x50}, {5, 0xD0}, {6, 0x4B}, {7, 0xCB}, {8, 0x48}, {9, 0xC8}, {10, 0x01}, {13, 0x81}}, 1, 9, -1},
        {"song row right wraps 9 -> 0",
         {{1, 0x9C}, {2, 0x50}, {3, 0x4B}, {4, 0xCB}, {5, 0x4D}, {6, 0xCD}, {7, 0x50}, {8, 0x01}, {11, 0x81}}, 0, 0, 1},
        {"up on the option row, down on the song row",
         {{1, 0x9C}, {2, 0x48}, {3, 0x4D}, {4, 0xCD}, {5, 0x50}, {6, 0x50}, {7, 0x4D}, {8, 0xCD}, {9, 0x01}, {12, 0x81}}, 1, 1, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        menu_machine(&c, k.script);
        run_menu(&c);
        const auto v = passes();
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.back().option, k.option);
        EXPECT_EQ(v.back().song, k.song);
        EXPECT_EQ(v.back().row, k.row);
        EXPECT_EQ(last_option(), k.option);
        EXPECT_EQ(mem_rd16(para(K_MENU_REF), 0x0050) >> 8, 0);
    }
    // The held key: one step, whatever the number of passes it is held.
    CpuContext c;
    menu_machine(&c, {{1, 0x9C}, {2, 0x4B}, {7, 0xCB}, {8, 0x01}, {11, 0x81}});
    run_menu(&c);
    for (const Pass &p : passes()) EXPECT_TRUE(p.option == 0 || p.option == 2);
}

// The waits for a held Left or Right to be let go only read the key, so
// each reaches the poll at its next pass although the countdown never runs
// out by itself, as the menu's tick waits do: the same rows as above. With
// the plain countdown each poll would cost 2^31 passes (the child's time
// bound ends it).
TEST(SoMenu, HeldKeyWaitsReachEachPollAtTheirNextPass) {
    struct Case {
        const char *what;
        std::map<int, uint8_t> script;
        const char *want;
    };
    // Each key is held for 100 ticks, which the release waits take.
    const Case cases[] = {
        {"left held", {{1, 0x9C}, {2, 0x4B}, {102, 0xCB}, {103, 0x01}, {106, 0x81}}, "option 2, song 0, row -1"},
        {"right held", {{1, 0x9C}, {2, 0x4D}, {102, 0xCD}, {103, 0x01}, {106, 0x81}}, "option 1, song 0, row -1"},
        {"song row left held",
         {{1, 0x9C}, {2, 0x50}, {3, 0x4B}, {103, 0xCB}, {104, 0x01}, {107, 0x81}}, "option 0, song 9, row 1"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string text = run_bounded_text([&] {
            CpuContext c;
            menu_machine(&c, k.script);
            gh_poll_only_waiting();
            run_menu(&c);
            const auto v = passes();
            if (v.empty()) return std::string("no pass");
            return "option " + std::to_string(v.back().option) + ", song " + std::to_string(v.back().song) +
                   ", row " + std::to_string(v.back().row);
        });
        EXPECT_EQ(text, k.want);
    }
}

// Enter on the song row: the chosen file (name at 0048h + 20 x song) is read
// into the block, all 40000 bytes are combined with the key, the song starts;
// a second Enter fades the playing song out first. Enter on the option row
// does nothing.
TEST(SoMenu, EnterPlaysTheChosenTestSong) {
    std::vector<uint8_t> song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
    std::vector<uint8_t> scrambled = song;
    for (uint8_t &b : scrambled) b ^= KEY;
    write_bytes("SONG2.MUS", scrambled);
    CpuContext c;
    menu_machine(&c, {{1, 0x9C}, {2, 0x1C}, {3, 0x9C}, {4, 0x50}, {5, 0x4D}, {6, 0xCD}, {7, 0x4D}, {8, 0xCD}, {9, 0x1C},
                      {10, 0x9C}, {11, 0x1C}, {12, 0x9C}, {13, 0x01}, {16, 0x81}});
    for (uint32_t i = 0; i < 40000; ++i) mem_wr8(SONG_SEG, (uint16_t)i, 0);
    mem_wr8((uint16_t)(SONG_SEG + 40000 / 16), 0, 0x77);  // the byte after the block
    run_menu(&c);
    const auto play = fake_calls_to("0DE2:001E");
    ASSERT_EQ(play.size(), 2u);
    EXPECT_EQ(play[0]->args[0], 0);
    EXPECT_EQ(play[0]->args[1], SONG_SEG);
    for (size_t i = 0; i < song.size(); ++i) EXPECT_EQ(mem_rd8(SONG_SEG, (uint16_t)i), song[i]) << i;
    // The bytes past the file's end were combined twice (two reads of the
    // same short file): 0 again; the byte after the block is untouched.
    EXPECT_EQ(mem_rd8(SONG_SEG, 39999), 0);
    EXPECT_EQ(mem_rd8((uint16_t)(SONG_SEG + 40000 / 16), 0), 0x77);
    const auto o = fake_log_order();
    std::vector<std::string> music;
    for (const std::string &e : o)
        if (e == "0DE2:001E" || e == "0DE2:18F2") music.push_back(e);
    // The end of the menu fades the second song out too.
    EXPECT_EQ(music, (std::vector<std::string>{"0DE2:001E", "0DE2:18F2", "0DE2:001E", "0DE2:18F2"}));
    ASSERT_GE(fake_calls_to("0DE2:18F2").size(), 1u);
    EXPECT_EQ(fake_calls_to("0DE2:18F2").at(0)->args[0], 2);
    EXPECT_EQ(fake_calls_to("0DE2:18F2").at(0)->args[1], 10);
    // The stream the song was read through is closed again.
    const uint32_t stream = (uint32_t)mem_rd16(para(K_MENU_FILE), 0x0018) << 16 | mem_rd16(para(K_MENU_FILE), 0x0016);
    EXPECT_NE(stream, 0u);
    EXPECT_EQ(crt_stream_name(stream), nullptr);
}

// After one test song the block holds it descrambled; bytes past a short
// file are combined with the key like the rest.
TEST(SoMenu, WholeBlockIsCombinedWithTheKey) {
    std::vector<uint8_t> scrambled = {'M' ^ KEY, 'T' ^ KEY, 'h' ^ KEY, 'd' ^ KEY, 0x10};
    write_bytes("SONG0.MUS", scrambled);
    CpuContext c;
    menu_machine(&c, {{1, 0x9C}, {2, 0x50}, {3, 0x1C}, {4, 0x9C}, {5, 0x01}, {8, 0x81}});
    for (uint32_t i = 0; i < 40000; ++i) mem_wr8(SONG_SEG, (uint16_t)i, (uint8_t)i);
    run_menu(&c);
    EXPECT_EQ(mem_rd8(SONG_SEG, 4), 0x10 ^ KEY);
    EXPECT_EQ(mem_rd8(SONG_SEG, 5), 5 ^ KEY);
    EXPECT_EQ(mem_rd8(SONG_SEG, 39999), (uint8_t)(39999 & 0xFF) ^ KEY);
    EXPECT_EQ(fake_calls_to("0DE2:001E").size(), 1u);
}

// A song that does not decode, a missing file and the sound flag 0: nothing
// is started and the block is not combined.
TEST(SoMenu, UnplayableSongsAndNoSound) {
    struct Case {
        const char *what;
        bool file;
        uint16_t sound;
    };
    const Case cases[] = {{"garbage", true, 1}, {"missing", false, 1}, {"sound off", true, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::remove("SONG0.MUS");
        if (k.file) write_bytes("SONG0.MUS", std::vector<uint8_t>(64, 0x42));
        CpuContext c;
        menu_machine(&c, {{1, 0x9C}, {2, 0x50}, {3, 0x1C}, {4, 0x9C}, {5, 0x01}, {8, 0x81}}, k.sound);
        for (uint32_t i = 0; i < 40000; ++i) mem_wr8(SONG_SEG, (uint16_t)i, 0x5A);
        run_menu(&c);
        EXPECT_TRUE(fake_calls_to("0DE2:001E").empty());
        EXPECT_EQ(mem_rd8(SONG_SEG, 100), 0x5A);
        EXPECT_EQ(mem_rd8(SONG_SEG, 0), k.file && k.sound ? 0x42 : 0x5A);
    }
}

// A test song that is not played is named once per file, with the open's
// cause where it did not open and as no song where it did, however often
// Enter asks for it; a song that plays says nothing.
TEST(SoMenu, ASongNotPlayedIsNamedOnceWithItsCause) {
    enum Entry { FILE_OF, MISSING, FOLDER, LOOP, DANGLING, FIFO };
    struct Case {
        const char *what;
        Entry entry;
        std::vector<uint8_t> bytes;
        const char *err;
    };
    const std::vector<uint8_t> head = {'M' ^ KEY, 'T' ^ KEY, 'h' ^ KEY, 'd' ^ KEY};
    const char *no_song = "do2: song file SONG0.MUS does not decode to a song; the song is not played\n";
    const Case cases[] = {
        {"a song", FILE_OF, head, ""},
        {"missing", MISSING, {}, "do2: song file SONG0.MUS cannot be read: No such file or directory; the song is not played\n"},
        {"a folder", FOLDER, {}, "do2: song file SONG0.MUS cannot be read: Is a directory; the song is not played\n"},
        {"a link that names itself", LOOP, {},
         "do2: song file SONG0.MUS cannot be read: Too many levels of symbolic links; the song is not played\n"},
        {"a dangling link", DANGLING, {},
         "do2: song file SONG0.MUS cannot be read: No such file or directory; the song is not played\n"},
        {"a FIFO", FIFO, {}, "do2: song file SONG0.MUS cannot be read: not a regular file; the song is not played\n"},
        {"empty", FILE_OF, {}, no_song},
        {"cut inside its tag", FILE_OF, {head[0], head[1], head[2]}, no_song},
        {"no song", FILE_OF, std::vector<uint8_t>(64, 0x42), no_song},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        remove_path("SONG0.MUS");
        const bool made = k.entry == FILE_OF    ? write_file("SONG0.MUS", std::string(k.bytes.begin(), k.bytes.end()))
                          : k.entry == FOLDER   ? make_dir("SONG0.MUS")
                          : k.entry == LOOP     ? symlink("SONG0.MUS", "SONG0.MUS") == 0
                          : k.entry == DANGLING ? symlink("NOWHERE.MUS", "SONG0.MUS") == 0
                          : k.entry == FIFO     ? mkfifo("SONG0.MUS", 0644) == 0
                                                : true;
        ASSERT_TRUE(made);
        ++g_program_runs;  // each case is a run of its own,
        platform_file_forget_reports();  // in a process of its own: a file is named once in a process
        CpuContext c;
        // Down, then Enter three times on song 0.
        menu_machine(&c, {{1, 0x9C}, {2, 0x50}, {3, 0x1C}, {4, 0x9C}, {5, 0x1C}, {6, 0x9C}, {7, 0x1C}, {8, 0x9C},
                          {9, 0x01}, {12, 0x81}});
        testing::internal::CaptureStderr();
        run_menu(&c);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        EXPECT_EQ(fake_calls_to("0DE2:001E").empty(), k.err[0] != 0);
    }
    remove_path("SONG0.MUS");

    // Two files, each named once.
    ++g_program_runs;
    CpuContext c;
    menu_machine(&c, {{1, 0x9C}, {2, 0x50}, {3, 0x1C}, {4, 0x9C}, {5, 0x4D}, {6, 0xCD}, {7, 0x1C}, {8, 0x9C},
                      {9, 0x4B}, {10, 0xCB}, {11, 0x1C}, {12, 0x9C}, {13, 0x01}, {16, 0x81}});
    testing::internal::CaptureStderr();
    run_menu(&c);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: song file SONG0.MUS cannot be read: No such file or directory; the song is not played\n"
              "do2: song file SONG1.MUS cannot be read: No such file or directory; the song is not played\n");
}

// Space fades; without a song the wait ends at once. Esc during a song fades
// it before the option is stored, then the screen goes black and the second
// palette file is loaded; the first bank is not released.
TEST(SoMenu, SpaceFadesAndEscLeaves) {
    CpuContext c;
    menu_machine(&c, {{1, 0x9C}, {2, 0x39}, {3, 0xB9}, {4, 0x4D}, {5, 0xCD}, {6, 0x01}, {9, 0x81}});
    for (uint16_t i = 0; i < 64000; i += 1000) mem_wr8(0xA000, i, 0x55);
    run_menu(&c);
    EXPECT_EQ(fake_calls_to("0DE2:18F2").size(), 1u);  // Space; Esc found no song playing
    EXPECT_EQ(last_option(), 1);
    const auto pal = fake_calls_to("052A:062E");
    ASSERT_EQ(pal.size(), 2u);
    EXPECT_EQ(pal[0]->args[0], 0x0B2E);
    EXPECT_EQ(pal[0]->args[2], palette_of(K_MENU_ENTRY_PALETTE).off);
    EXPECT_EQ(pal[0]->args[3], palette_of(K_MENU_ENTRY_PALETTE).seg);
    EXPECT_EQ(pal[1]->args[0], 0x0B54);
    EXPECT_EQ(pal[1]->args[2], palette_of(K_MENU_END_PALETTE).off);
    EXPECT_EQ(pal[1]->args[3], palette_of(K_MENU_END_PALETTE).seg);
    EXPECT_EQ(pal[1]->tick, 9);  // after the Esc release
    EXPECT_EQ(pal[0]->ret_off, 0x015A);
    EXPECT_EQ(pal[1]->ret_off, 0x0630);
    for (uint16_t i = 0; i < 64000; i += 1000) EXPECT_EQ(mem_rd8(0xA000, i), 0);
    EXPECT_TRUE(fake_calls_to("0167:0B0E").empty());
    ASSERT_FALSE(fake_log_order().empty());
    EXPECT_EQ(fake_log_order().back(), "052A:062E");

    // Esc while a song plays: the fade comes before the word is stored.
    CpuContext d;
    menu_machine(&d, {{1, 0x9C}, {2, 0x01}, {5, 0x81}});
    g_fake_actions["05D2:01DB"] = playing_on;
    struct Probe {
        static void at_fade(CpuContext *) {
            EXPECT_EQ(mem_rd16(para(K_MENU_REF), 0x0050), 0xFFFF);
            mem_wr8(para(K_MENU_PLAYING), F_PLAYING, 0);
        }
    };
    g_fake_actions["0DE2:18F2"] = Probe::at_fade;
    run_menu(&d);
    EXPECT_EQ(fake_calls_to("0DE2:18F2").size(), 1u);
    EXPECT_EQ(last_option(), 0);
}

// The block moves of the drawing buffer, faked to log their pointers.
constexpr const char *MEMSET = "07C8:21E0", *MEMCPY = "07C8:2182";

// The clear (_fmemset(buffer, 0, 64000)) and the show (_fmemcpy(A000:0000,
// buffer, 64000)) of call i reach the buffer through `word`.
void expect_clear_and_show(size_t i, int word) {
    const auto sets = fake_calls_to(MEMSET), copies = fake_calls_to(MEMCPY);
    ASSERT_LT(i, sets.size());
    ASSERT_LT(i, copies.size());
    const FarPtr b = buffer_of(word);
    EXPECT_EQ(sets[i]->args[0], b.off) << i;
    EXPECT_EQ(sets[i]->args[1], b.seg) << i;
    EXPECT_EQ(sets[i]->args[2], 0) << i;
    EXPECT_EQ(sets[i]->args[3], 64000) << i;
    EXPECT_EQ(copies[i]->args[0], 0) << i;
    EXPECT_EQ(copies[i]->args[1], 0xA000) << i;
    EXPECT_EQ(copies[i]->args[2], b.off) << i;
    EXPECT_EQ(copies[i]->args[3], b.seg) << i;
}

// The menu waits at its entry until the Enter that opened it is released: its
// first pass draws in the tick that brings the release, with the playing flag
// cleared at the entry.
int g_playing_at_first_pass;
void first_pass(CpuContext *) {
    if (g_playing_at_first_pass < 0) g_playing_at_first_pass = playing();
}

TEST(SoMenu, EntryWaitsForTheEnterRelease) {
    CpuContext c;
    menu_machine(&c, {{3, 0x9C}, {4, 0x01}, {7, 0x81}});
    mem_wr8(para(K_MENU_PLAYING), F_PLAYING, 1);
    g_playing_at_first_pass = -1;
    g_fake_actions["05D2:01DB"] = first_pass;
    run_menu(&c);
    const auto blits = fake_calls_to("05D2:01DB");
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(blits.front()->tick, 3);
    EXPECT_EQ(g_playing_at_first_pass, 0);
}

// The menu clears and shows the buffer at its entry through 0B2Ch, in every
// pass through 0B48h and at its end through 0B52h.
TEST(SoMenu, EachClearAndShowThroughItsOwnWord) {
    std::initializer_list<const char *> fakes = {"05D2:01DB", "0000:0FF4", "052A:062E", "0DE2:18F2",
                                                 "0DE2:001E", "0167:0B0E", MEMSET,      MEMCPY};
    CpuContext c;
    menu_machine(&c, {{1, 0x9C}, {2, 0x4D}, {3, 0xCD}, {4, 0x01}, {7, 0x81}}, 1, fakes);
    run_menu(&c);
    const size_t n = fake_calls_to(MEMSET).size();
    ASSERT_GE(n, 4u);
    EXPECT_EQ(fake_calls_to(MEMCPY).size(), n);
    expect_clear_and_show(0, K_MENU_ENTRY_BUFFER);
    for (size_t i = 1; i + 1 < n; ++i) expect_clear_and_show(i, K_MENU_PASS_BUFFER);
    expect_clear_and_show(n - 1, K_BUFFER);
}

// The menu's Enter reads the sound flag through 0B3Ch, its end through
// 0B4Eh: with only Enter's word set the chosen song starts and the end does
// not fade it; with only the end's word set Enter does nothing and the end
// fades the song that plays.
TEST(SoMenu, EnterAndTheEndReadTheSoundFlagThroughTheirOwnWords) {
    struct Case {
        const char *what;
        uint16_t enter, end;
        size_t plays, fades;
    };
    const Case cases[] = {{"Enter's word", 1, 0, 1, 0}, {"the end's word", 0, 1, 0, 1}};
    write_bytes("SONG0.MUS", {'M' ^ KEY, 'T' ^ KEY, 'h' ^ KEY, 'd' ^ KEY});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        menu_machine(&c, {{1, 0x9C}, {2, 0x50}, {3, 0x1C}, {4, 0x9C}, {5, 0x01}, {8, 0x81}});
        put_sound_on(1, k.enter, k.end);
        if (!k.enter) g_fake_actions["05D2:01DB"] = playing_on;  // a song plays from the first pass on
        run_menu(&c);
        EXPECT_EQ(fake_calls_to("0DE2:001E").size(), k.plays);
        EXPECT_EQ(fake_calls_to("0DE2:18F2").size(), k.fades);
    }
}

// A second run of the menu starts at option 0, song 0, the option row, and
// draws its background from the same, still loaded, first bank.
TEST(SoMenu, SecondRunStartsAfreshFromALiveBank) {
    CpuContext c;
    menu_machine(&c, {{1, 0x9C}, {2, 0x4D}, {3, 0xCD}, {4, 0x01}, {7, 0x81}, {8, 0x9C}, {9, 0x01}, {12, 0x81}});
    run_menu(&c);
    EXPECT_EQ(last_option(), 1);
    put_key(0x1C);
    g_fake_log.clear();
    run_menu(&c);
    const auto v = passes();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front().option, 0);
    EXPECT_EQ(v.front().row, -1);
    EXPECT_EQ(last_option(), 0);
    EXPECT_TRUE(fake_calls_to("0167:0B0E").empty());
}

// A null song block: Enter on the song row ends the run with the null-pointer
// message before anything is read into it.
TEST(SoMenuDeathTest, NullSongBlockEndsTheRun) {
    write_bytes("SONG0.MUS", std::vector<uint8_t>(64, 0x42));
    EXPECT_EXIT(
        {
            CpuContext c;
            menu_machine(&c, {{1, 0x9C}, {2, 0x50}, {3, 0x1C}, {4, 0x9C}, {5, 0x01}, {8, 0x81}});
            mem_wr16(para(K_SONG), 0x04DA, 0);
            run_menu(&c);
        },
        ::testing::ExitedWithCode(1), "would write through a null pointer");
}

}  // namespace
