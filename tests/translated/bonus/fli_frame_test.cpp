// The bonus stage's FLI animation module on files of the test's own: the
// open with its header check, the next-frame call, the frame reader's
// results and the chunk walk, with the real DOS services, heap, picture and
// DAC.
#include "tests/translated/bonus/fli_fixture.h"

#include <map>

namespace {

using namespace fli;

constexpr uint16_t FLI_OK = 0, NO_MEMORY = 0xFFFE, BAD_OPEN = 0xFFFD, BAD_HEADER = 0xFFFB, BAD_MAGIC = 0xFFFA,
                   SHORT_READ = 0xFFF8;

// _fmalloc behind a recording fake, to count the allocations.
void count_allocations() { gh_fake_shim(0x061A, 0x1A46, "_fmalloc"); }

int allocations() {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i) n += std::string(g_gh_fakes[g_gh_calls[i].fake].name) == "_fmalloc";
    return n;
}

// An animation of the given frames, opened; the handle.
uint16_t play(CpuContext *c, const std::string &frames) {
    put_file("ANIM.FLI", fli_file_header() + frames);
    const uint16_t h = open_anim(c, "anim.fli");
    EXPECT_EQ(h, 5);
    return h;
}

// The frame reader called as the next-frame call calls it (near, with its
// code segment pushed), with a flag of the test's choice.
uint16_t read_frame(CpuContext *c, uint16_t handle, uint16_t flag) {
    gh_push_args(c, {handle, DESC_OFF, dgroup(), flag});
    gh_push(c, rt_seg(0x0FED));
    gh_near_call(c, 0x0FED, 0x0000);
    EXPECT_EQ(c->SP, gh_sp_after_args());
    return c->AX;
}

// A recording fake in front of the real DOS open, to read the open's
// arguments: the name's far pointer and the open mode.
void record_opens() {
    const int n = gh_fake(0x1007, 0x0008, "open", GH_RET_FAR);
    g_gh_fakes[n].shim = f_jex2b_1007_0008;
}

bool picture_untouched() {
    for (uint32_t p = 0; p < 64000; ++p)
        if (pixel(p) != BACKGROUND) return false;
    return true;
}

std::string lc_row10() { return fli_chunk(12, fli_u16(10) + fli_u16(1) + fli_bytes({1, 5, 0xFD, 7})); }

}  // namespace

// The open: -3 for a missing file, -5 for a short header or a wrong magic
// with the file closed again, the handle for any header with AF11h at 4.
// Every file is opened read only (DOS open mode 0) by its name's pointer.
TEST(Jex2bFliFrame, OpenChecksTheHeader) {
    TestPlace place;
    CpuContext c;
    start(&c, true, record_opens);
    EXPECT_EQ(open_anim(&c, "NONE.FLI"), BAD_OPEN);
    put_file("SHORT.FLI", fli_file_header().substr(0, 100));
    EXPECT_EQ(open_anim(&c, "SHORT.FLI"), BAD_HEADER);
    put_file("FLC.FLI", fli_file_header(0xAF12));
    EXPECT_EQ(open_anim(&c, "FLC.FLI"), BAD_HEADER);
    std::string odd(128, '\x5A');
    odd[4] = 0x11;
    odd[5] = (char)0xAF;
    put_file("ODD.FLI", odd);
    EXPECT_EQ(open_anim(&c, "ODD.FLI"), 5);  // the refused files left no handle open
    EXPECT_EQ(mem_rd16(dgroup(), HEADER_OFF + 6), 0x5A5A);
    EXPECT_EQ(next_frame(&c, 5), SHORT_READ);  // no frames after the header
    ASSERT_EQ(g_gh_call_count, 4);
    for (int i = 0; i < g_gh_call_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gh_arg(g_gh_calls[i], 0), NAME_OFF);
        EXPECT_EQ(gh_arg(g_gh_calls[i], 1), dgroup());
        EXPECT_EQ(gh_arg(g_gh_calls[i], 2), 0);
    }
    dos_init(".");
}

// The frame reader's results, and the heap left as it was on every path.
TEST(Jex2bFliFrame, FrameResults) {
    struct Case {
        const char *name;
        std::string frames;
        uint16_t result;
        int allocations;
    };
    const std::string colour = fli_chunk(11, fli_u16(1) + fli_bytes({0, 1, 1, 2, 3}));
    const Case cases[] = {
        {"short header", fli_frame(1, "").substr(0, 10), SHORT_READ, 0},
        {"wrong magic", fli_frame(0, "", -1, 0xF1FB), BAD_MAGIC, 0},
        {"short chunk data", fli_frame(1, lc_row10()).substr(0, 20), SHORT_READ, 1},
        {"size below 16", fli_frame(0, "", 8), SHORT_READ, 1},
        {"no chunk data", fli_frame(5, ""), FLI_OK, 0},
        {"chunk data of 70000 bytes", fli_frame(1, fli_chunk(16, std::string(69994, '\1'))), NO_MEMORY, 0},
        {"one chunk", fli_frame(1, lc_row10()), FLI_OK, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TestPlace place;
        CpuContext c;
        start(&c, true, count_allocations);
        const uint16_t h = play(&c, k.frames);
        EXPECT_EQ(next_frame(&c, h), k.result);
        EXPECT_EQ(allocations(), k.allocations);
        EXPECT_EQ(heap_used(), 0);
        EXPECT_EQ(g_status_reads, k.result == FLI_OK && k.allocations ? 1 : 0);
        dos_init(".");
    }
}

// No memory for the chunk data: -2, the data not read (the next frame
// header is not found where the data stands).
TEST(Jex2bFliFrame, NoMemoryForTheChunkData) {
    TestPlace place;
    CpuContext c;
    start(&c);
    const uint16_t h = play(&c, fli_frame(1, lc_row10()));
    heap_init(HEAP_FIRST, HEAP_FIRST);
    EXPECT_EQ(next_frame(&c, h), NO_MEMORY);
    EXPECT_TRUE(picture_untouched());
    EXPECT_EQ(g_status_reads, 0);
    dos_init(".");
}

// The walk: chunk count 0 reads the data and waits for the retrace; 8000h
// and above decode nothing; a count past the chunks stops at the end of the
// frame's data.
TEST(Jex2bFliFrame, ChunkCounts) {
    struct Case {
        uint16_t count;
        bool drawn;
    };
    for (const Case k : {Case{0, false}, Case{0x8000, false}, Case{0xFFFF, false}, Case{1, true}, Case{40, true}}) {
        SCOPED_TRACE(k.count);
        TestPlace place;
        CpuContext c;
        start(&c);
        const uint16_t h = play(&c, fli_frame(k.count, lc_row10()) + fli_frame(0, ""));
        EXPECT_EQ(next_frame(&c, h), FLI_OK);
        EXPECT_EQ(g_status_reads, 1);
        EXPECT_EQ(pixel(3205), k.drawn ? 7 : BACKGROUND);
        EXPECT_EQ(heap_used(), 0);
        EXPECT_EQ(next_frame(&c, h), FLI_OK);  // the next frame follows
        dos_init(".");
    }
}

// COLOR, a type-14 chunk whose size has a high word, then LC: with the flag
// the colours reach the DAC and the palette buffer; without it only the
// buffer; the LC chunk is decoded either way.
TEST(Jex2bFliFrame, ChunkTypesInOneFrame) {
    const std::string other = fli_chunk(14, std::string(10, '\x77'), 0x10000 + 16);
    const std::string frame =
        fli_frame(3, fli_chunk(11, fli_u16(1) + fli_bytes({9, 1, 11, 12, 13})) + other + lc_row10());
    for (uint16_t flag : {1, 0}) {
        SCOPED_TRACE(flag);
        TestPlace place;
        CpuContext c;
        start(&c);
        const uint16_t h = play(&c, frame);
        EXPECT_EQ(read_frame(&c, h, flag), FLI_OK);
        EXPECT_EQ(palette(27), 11);
        EXPECT_EQ(palette(29), 13);
        EXPECT_EQ(g_vga.palette[9][0], flag ? 11 : 0);
        EXPECT_EQ(g_status_reads, flag ? 1 : 0);
        std::map<uint32_t, uint8_t> want = {{3205, 7}, {3206, 7}, {3207, 7}};
        for (uint32_t p = 0; p < 64000; ++p) {
            auto it = want.find(p);
            ASSERT_EQ(pixel(p), it == want.end() ? BACKGROUND : it->second) << p;
        }
        dos_init(".");
    }
}

// BRUN takes its row count from the descriptor; BLACK and COPY the whole
// picture whatever it says; a chunk whose size runs past the frame's data
// decodes as far as the data goes.
TEST(Jex2bFliFrame, WholePictureChunks) {
    TestPlace place;
    CpuContext c;
    start(&c);
    mem_wr16(dgroup(), DESC_OFF + 6, 2);
    const std::string rows = fli_bytes({1, 3, 4, 1, 3, 5, 1, 3, 6});
    std::string copy(64000, '\0');
    for (size_t i = 0; i < copy.size(); ++i) copy[i] = (char)(i % 13);
    const uint16_t h = play(&c, fli_frame(1, fli_chunk(15, rows)) + fli_frame(1, fli_chunk(13, "")) +
                                    fli_frame(1, fli_chunk(16, copy)) +
                                    fli_frame(1, fli_chunk(12, fli_u16(0) + fli_u16(1) + fli_bytes({1, 0, 3, 9, 9}), 400)));
    EXPECT_EQ(next_frame(&c, h), FLI_OK);
    EXPECT_EQ(pixel(0), 4);
    EXPECT_EQ(pixel(320), 5);
    EXPECT_EQ(pixel(640), BACKGROUND);
    EXPECT_EQ(next_frame(&c, h), FLI_OK);
    for (uint32_t p = 0; p < 64000; ++p) ASSERT_EQ(pixel(p), 0) << p;
    EXPECT_EQ(pixel(64000), BACKGROUND);
    EXPECT_EQ(next_frame(&c, h), FLI_OK);
    for (uint32_t p = 0; p < 64000; ++p) ASSERT_EQ(pixel(p), p % 13) << p;
    EXPECT_EQ(next_frame(&c, h), FLI_OK);
    EXPECT_EQ(pixel(0), 9);
    EXPECT_EQ(pixel(1), 9);
    EXPECT_EQ(pixel(2), 2);  // the third byte of the run is not in the frame
    EXPECT_EQ(heap_used(), 0);
    dos_init(".");
}

// A refused open's result used as a handle reads nothing and draws nothing.
TEST(Jex2bFliFrame, AFailedOpenAsAHandle) {
    for (uint16_t h : {BAD_OPEN, BAD_HEADER}) {
        CpuContext c;
        start(&c);
        EXPECT_EQ(next_frame(&c, h), SHORT_READ);
        EXPECT_TRUE(picture_untouched());
        EXPECT_EQ(heap_used(), 0);
    }
}

void reader_fake() { gh_fake(0x0FED, 0x0000, "reader", GH_RET_FAR, 0x1234); }

// The next-frame call: the handle, DS:096Eh and 1, called near with the
// code segment pushed; the reader's AX comes back.
TEST(Jex2bFliFrame, TheNextFrameCallPassesTheDescriptorAndFlag1) {
    CpuContext c;
    start(&c, true, reader_fake);
    EXPECT_EQ(next_frame(&c, 7), 0x1234);
    ASSERT_EQ(g_gh_call_count, 1);
    const GhCall &call = g_gh_calls[0];
    EXPECT_EQ(call.stack[1], rt_seg(0x0FED));
    EXPECT_EQ(call.stack[2], 7);
    EXPECT_EQ(call.stack[3], DESC_OFF);
    EXPECT_EQ(call.stack[4], dgroup());
    EXPECT_EQ(call.stack[5], 1);
}
