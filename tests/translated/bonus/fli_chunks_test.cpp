// The chunk decoders of the bonus stage's FLI player and its retrace wait,
// on hand-built payloads: what each writes into the picture, the palette
// buffer and the DAC, and what malformed payloads cannot reach.
#include "tests/translated/bonus/fli_fixture.h"

#include "machine/platform.h"
#include "machine/poll.h"
#include "machine/ports.h"
#include "tests/support/bounded_run.h"

#include <map>
#include <vector>

namespace {

using namespace fli;

constexpr uint16_t DATA_OFF = 0x0010;

// The registers every decoder gives back.
void set_kept(CpuContext *c) {
    c->BX = 0xB0B1;
    c->CX = 0xC0C1;
    c->SI = 0x5152;
    c->DI = 0xD1D2;
    c->BP = 0xBEBF;
    c->DS = dgroup();
}

// Calls decoder `off` of the C-library segment with its arguments; the
// payload (written at PAYLOAD_SEG:DATA_OFF) and its size come first.
void decode(CpuContext *c, uint16_t off, const std::string &payload, std::initializer_list<uint16_t> rest,
            int size = -1) {
    mem_write_block(payload_seg(), DATA_OFF, (const uint8_t *)payload.data(), payload.size());
    std::vector<uint16_t> args = {DATA_OFF, payload_seg()};
    args.insert(args.end(), rest);
    args.push_back((uint16_t)(size < 0 ? payload.size() : size));
    set_kept(c);
    const CpuContext before = *c;
    for (size_t i = args.size(); i-- > 0;) gh_push(c, args[i]);
    const uint16_t sp = (uint16_t)(c->SP);
    gh_far_call(c, 0x061A, off);
    EXPECT_EQ(c->SP, sp);
    EXPECT_EQ(gh_regs_changed(*c, before, "AX DX ES SP"), "");
}

void to_dac(CpuContext *c, const std::string &p, int size = -1) { decode(c, 0x0035, p, {}, size); }
void to_palette(CpuContext *c, const std::string &p, int size = -1) {
    decode(c, 0x0073, p, {PALETTE_OFF, dgroup()}, size);
}
void lc(CpuContext *c, const std::string &p, int size = -1) { decode(c, 0x01AF, p, {0, picture()}, size); }
void brun(CpuContext *c, const std::string &p, uint16_t lines, int size = -1) {
    decode(c, 0x0160, p, {0, picture(), lines}, size);
}

// The picture against BACKGROUND with the given bytes changed; also the
// bytes after the 64000 stay.
void expect_picture(const std::map<uint32_t, uint8_t> &changed) {
    int wrong = 0;
    for (uint32_t pos = 0; pos < 0x10000 && wrong < 5; ++pos) {
        auto it = changed.find(pos);
        const uint8_t want = it == changed.end() ? BACKGROUND : it->second;
        if (pixel(pos) != want) {
            ADD_FAILURE() << "byte " << pos << ": " << (int)pixel(pos) << " not " << (int)want;
            ++wrong;
        }
    }
}

// The DAC writes: index port values, and the data bytes, all of them (the
// harness's port log holds fewer than a whole palette's).
struct DacLog {
    std::vector<uint8_t> index, data;
};
DacLog g_dac;
void dac_trace(int direction, uint16_t port, uint8_t value) {
    if (direction != 1) return;
    ++g_gh_port_count;
    if (port == 0x3C8) g_dac.index.push_back(value);
    if (port == 0x3C9) g_dac.data.push_back(value);
}
void listen_dac() {
    g_dac = DacLog{};
    g_gh_port_count = 0;
    g_io.trace = dac_trace;
}
DacLog dac_log() { return g_dac; }

std::string triples(int n, int first) {
    std::string s;
    for (int i = 0; i < 3 * n; ++i) s += (char)((first + i) & 0x3F);
    return s;
}

}  // namespace

// COLOR: the same payloads to the DAC and to the palette buffer. The DAC
// gets its index port before every colour; both take the values as they
// stand; 256 colours at most, no index past 255.
TEST(Jex2bFliChunks, ColorToTheDacAndThePaletteBuffer) {
    // Each colour set, with the payload offset of its red byte.
    using Set = std::vector<std::pair<int, int>>;
    auto run_of = [](int first_colour, int n, int first_byte) {
        Set s;
        for (int i = 0; i < n; ++i) s.push_back({first_colour + i, first_byte + 3 * i});
        return s;
    };
    struct Case {
        const char *name;
        std::string payload;
        Set set;
    };
    const Case cases[] = {
        {"no packets", fli_u16(0) + triples(2, 1), {}},
        {"all 256", fli_u16(1) + fli_bytes({0, 0}) + triples(256, 0), run_of(0, 256, 4)},
        {"2 then 6 and 7", fli_u16(2) + fli_bytes({2, 1}) + triples(1, 10) + fli_bytes({3, 2}) + triples(2, 13),
         {{2, 4}, {6, 9}, {7, 12}}},
        {"past colour 255", fli_u16(1) + fli_bytes({200, 100}) + triples(100, 0), run_of(200, 56, 4)},
        {"skips past colour 255", fli_u16(2) + fli_bytes({250, 1}) + triples(1, 3) + fli_bytes({10, 1}) + triples(1, 3),
         {{250, 4}}},
        {"payload ends inside", fli_u16(3) + fli_bytes({0, 3}) + triples(2, 5), run_of(0, 2, 4)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CpuContext c;
        start(&c);
        for (int i = 0; i < 256; ++i) {
            vga_port_out8(&g_vga, 0x3C8, (uint8_t)i);
            for (int j = 0; j < 3; ++j) vga_port_out8(&g_vga, 0x3C9, 63);
        }
        listen_dac();
        to_dac(&c, k.payload);
        const DacLog d = dac_log();
        ASSERT_EQ(d.index.size(), k.set.size());
        ASSERT_EQ(d.data.size(), 3 * k.set.size());
        std::vector<int> value(768, -1);
        for (size_t i = 0; i < k.set.size(); ++i) {
            EXPECT_EQ(d.index[i], k.set[i].first);
            for (int j = 0; j < 3; ++j) value[3 * k.set[i].first + j] = (uint8_t)k.payload[k.set[i].second + j];
        }
        for (int i = 0; i < 768; ++i)
            EXPECT_EQ(g_vga.palette[i / 3][i % 3], value[i] < 0 ? 63 : value[i]) << "component " << i;
        g_gh_port_count = 0;
        mem_wr8(dgroup(), PALETTE_OFF + 768, 0x5A);
        to_palette(&c, k.payload);
        EXPECT_EQ(g_gh_port_count, 0);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(palette(i), value[i] < 0 ? PALETTE_FILL : value[i]) << "byte " << i;
        EXPECT_EQ(mem_rd8(dgroup(), PALETTE_OFF + 768), 0x5A);  // nothing after the buffer
    }
}

// A value above 63 is stored as it is and sent as it is; the DAC keeps its
// low 6 bits.
TEST(Jex2bFliChunks, ColorValuesAreNotScaled) {
    CpuContext c;
    start(&c);
    const std::string p = fli_u16(1) + fli_bytes({4, 1, 70, 1, 2});
    listen_dac();
    to_dac(&c, p);
    to_palette(&c, p);
    const DacLog d = dac_log();
    EXPECT_EQ(d.index, std::vector<uint8_t>({4}));
    EXPECT_EQ(d.data, std::vector<uint8_t>({70, 1, 2}));
    EXPECT_EQ(g_vga.palette[4][0], 70 & 63);
    EXPECT_EQ(palette(12), 70);
}

// LC and BRUN payloads against the picture.
TEST(Jex2bFliChunks, LineChanges) {
    struct Case {
        const char *name;
        std::string payload;
        std::map<uint32_t, uint8_t> changed;
    };
    const Case cases[] = {
        {"row 10, fill of 3", fli_u16(10) + fli_u16(1) + fli_bytes({1, 5, 0xFD, 7}),
         {{3205, 7}, {3206, 7}, {3207, 7}}},
        {"copy, size 0, then copy", fli_u16(0) + fli_u16(1) + fli_bytes({3, 1, 2, 8, 9, 0, 0, 2, 1, 4}),
         {{1, 8}, {2, 9}, {5, 4}}},
        {"a row without packets stays", fli_u16(198) + fli_u16(2) + fli_bytes({0, 1, 0, 1, 6}),
         {{199 * 320, 6}}},
        {"line count 0", fli_u16(3) + fli_u16(0) + fli_bytes({1, 0, 1, 6}), {}},
        {"first line past the picture", fli_u16(205) + fli_u16(1) + fli_bytes({1, 0, 1, 6}), {}},
        {"320 x line past 16 bits", fli_u16(300) + fli_u16(1) + fli_bytes({1, 0, 1, 6}), {}},
        {"a run past the picture", fli_u16(199) + fli_u16(1) + fli_bytes({1, 255, 0x80, 3}),
         [] {
             std::map<uint32_t, uint8_t> m;
             for (uint32_t p = 199 * 320 + 255; p < 64000; ++p) m[p] = 3;
             return m;
         }()},
        {"payload ends inside a run", fli_u16(0) + fli_u16(1) + fli_bytes({1, 0, 5, 1, 2}), {{0, 1}, {1, 2}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CpuContext c;
        start(&c);
        lc(&c, k.payload);
        expect_picture(k.changed);
    }
}

TEST(Jex2bFliChunks, ByteRuns) {
    struct Case {
        const char *name;
        std::string payload;
        uint16_t lines;
        std::map<uint32_t, uint8_t> changed;
    };
    std::map<uint32_t, uint8_t> long_row;
    for (uint32_t p = 0; p < 330; ++p) long_row[p] = 5;
    long_row[320] = 6;  // the second row starts at its own start
    std::map<uint32_t, uint8_t> past_end;
    for (uint32_t p = 199 * 320; p < 64000; ++p) past_end[p] = 2;
    std::map<uint32_t, uint8_t> lines_200;
    for (uint32_t r = 0; r < 200; ++r) lines_200[r * 320] = 1;
    std::string each_row;
    for (int r = 0; r < 201; ++r) each_row += fli_bytes({1, 1, 1});
    const Case cases[] = {
        {"repeat 5 of 9, copy 2, size 0", fli_bytes({3, 5, 9, 0xFE, 3, 4, 0, 8, 1, 1, 7}), 2,
         {{0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 3}, {6, 4}, {320, 7}}},
        {"a row of 330 runs on", fli_bytes({3, 127, 5, 127, 5, 76, 5, 1, 1, 6}), 2, long_row},
        {"line count 0", fli_bytes({1, 5, 9}), 0, {}},
        {"the lines of the argument", each_row, 200, lines_200},
        {"a run past the picture", fli_bytes({0}) + std::string(198, '\0') + fli_bytes({3, 127, 2, 127, 2, 127, 2}), 200,
         past_end},
        {"payload ends inside a copy", fli_bytes({1, 0xFB, 1, 2}), 1, {{0, 1}, {1, 2}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        CpuContext c;
        start(&c);
        brun(&c, k.payload, k.lines);
        expect_picture(k.changed);
    }
}

// The payload size bounds every decoder: bytes after it are never read.
TEST(Jex2bFliChunks, NothingPastThePayloadIsRead) {
    CpuContext c;
    start(&c);
    lc(&c, fli_u16(0) + fli_u16(1) + fli_bytes({2, 0, 1, 1, 0, 1, 2}), 8);
    expect_picture({{0, 1}});
    start(&c);
    brun(&c, fli_bytes({2, 1, 1, 1, 2}), 1, 3);
    expect_picture({{0, 1}});
    start(&c);
    to_palette(&c, fli_u16(1) + fli_bytes({0, 2}) + triples(2, 1), 7);
    EXPECT_EQ(palette(2), 3);
    EXPECT_EQ(palette(3), PALETTE_FILL);
}

// BLACK and COPY move 64000 bytes for 32000 words and stop at the picture's
// end for more.
TEST(Jex2bFliChunks, BlackAndCopy) {
    CpuContext c;
    start(&c);
    std::string frame(64000, '\0');
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = (char)(i % 251);
    decode(&c, 0x0010, frame, {0, picture(), 32000});
    std::map<uint32_t, uint8_t> copied;
    for (uint32_t p = 0; p < 64000; ++p) copied[p] = (uint8_t)(p % 251);
    expect_picture(copied);

    start(&c);
    decode(&c, 0x0010, frame, {0, picture(), 40000});
    expect_picture(copied);

    start(&c);
    set_kept(&c);
    gh_push_args(&c, {0, picture(), 32000});
    gh_far_call(&c, 0x061A, 0x0216);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    std::map<uint32_t, uint8_t> black;
    for (uint32_t p = 0; p < 64000; ++p) black[p] = 0;
    expect_picture(black);

    start(&c);
    gh_push_args(&c, {0, picture(), 0xFFFF});
    gh_far_call(&c, 0x061A, 0x0216);
    expect_picture(black);
}

// The retrace wait reads the status port until bit 3 shows, once when the
// first read shows it.
TEST(Jex2bFliChunks, RetraceWait) {
    for (int from : {1, 2, 40}) {
        CpuContext c;
        start(&c);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        g_retrace_from = from;
        const CpuContext before = c;
        gh_push_args(&c, {});
        gh_far_call(&c, 0x061A, 0x020D);
        EXPECT_EQ(g_status_reads, from);
        EXPECT_EQ(g_gh_poll_count, from - 1);
        EXPECT_EQ(gh_regs_changed(c, before, "AX SP"), "");
    }
}

namespace {

// The headless clock moves 1 ms at each poll.
void clock_step(CpuContext *) { platform_test_set_clock(platform_now_us() + 1000); }

}  // namespace

// On a headless run the status port reads the same up to the next poll, so
// the wait reaches the poll at its next pass although the countdown never
// runs out by itself: from 2 ms into a frame of 14268.18 us, a 1 ms step a
// poll, the retrace that begins the next frame shows at the 13th poll. With
// the plain countdown each poll would cost 2^31 passes (the child's time
// bound ends it).
TEST(Jex2bFliChunks, AHeadlessRetraceWaitReachesEachPollAtItsNextPass) {
    const std::string text = run_bounded_text([] {
        CpuContext c;
        start(&c);
        g_io.trace = nullptr;
        g_platform.opts.headless = 1;
        g_vga.status_clock = status_read;
        platform_test_set_clock(0);
        poll_reset_clocks();
        platform_test_set_clock(2000);
        gh_poll_only_waiting();
        g_gh_poll_action = clock_step;
        gh_push_args(&c, {});
        gh_far_call(&c, 0x061A, 0x020D);
        return std::to_string(g_gh_poll_count) + " polls, AL " + std::to_string(c.AX & 0xFF);
    });
    EXPECT_EQ(text, "13 polls, AL 9");
}
