// Print-line with a recording fake for the text routine: what reaches the
// text routine (position, colour, the cut line), the calls made in each
// sequence, and the frame kept whole for lines too long for the buffer.
#include "tests/translated/scenes/scene_env.h"

namespace {

enum LineCalls : uint8_t { LINE_ONE_LENGTH, LINE_LENGTH_TWICE };

struct Row {
    const char *prog;
    uint16_t seg, off, crt, fstrlen, fstrcpy, text_seg, text_off;
    LineCalls calls;
};
const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/scenes/figures/scene_line.inc"
#undef RECOMP_COPY
};

// The return offsets of _fstrlen, _fstrlen again, _fstrcpy and the text
// routine as the interludes' code places them.
struct Rets {
    const char *prog;
    uint16_t ret[4];
};
const Rets kRets[] = {
    {"vis2", {0x0163, 0x017B, 0x01A3, 0x01C5}},
    {"vis4", {0x0160, 0x0178, 0x01A0, 0x01C2}},
    {"vis5", {0x014D, 0x0165, 0x018D, 0x01AF}},
};

constexpr uint16_t LINES = 0x6000;

std::string g_drawn;
bool g_text_called;
void text_fake(CpuContext *c) {
    g_text_called = true;
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 10)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 12));
    g_drawn = scene_str(seg, off);
}

struct Printed {
    bool drawn;
    std::string text;
    std::vector<std::string> calls;
};

Printed print(const Row &r, const std::string &line, int16_t count) {
    CpuContext c;
    scene_machine(&c, r.prog);
    gh_fake(r.text_seg, r.text_off, "text", GH_RET_FAR, 0, -1, text_fake);
    scene_register(&c, r.prog);
    for (size_t i = 0; i < line.size(); ++i) mem_wr8(LINES, (uint16_t)(0x10 + i), (uint8_t)line[i]);
    mem_wr8(LINES, (uint16_t)(0x10 + line.size()), 0);
    g_drawn.clear();
    g_text_called = false;
    gh_far_call_c(&c, r.seg, r.off, {0, 140, 7, 0x10, LINES, (uint16_t)count});
    if (g_text_called && g_scene_calls.empty()) ADD_FAILURE() << "the text routine ran, but no call was logged";
    if (g_text_called && !g_scene_calls.empty()) {
        const SceneEnvCall &t = g_scene_calls.back();
        EXPECT_EQ(t.args[0], 0);
        EXPECT_EQ(t.args[1], 140);
        EXPECT_EQ(t.args[2], 7);
        EXPECT_EQ(t.args[4], c.SS);
    }
    return {g_text_called, g_drawn, scene_callees()};
}

std::string text_name(const Row &r) { return gh_function_name(r.prog, r.text_seg, r.text_off); }

struct Case {
    const char *line;
    int16_t count;
    const char *shown;  // nullptr: the text routine is not called
};

// Cuts two bytes per count, the whole line once the count reaches it; the
// last byte of an odd-length line shows; nothing for counts of 0 or less.
TEST(SceneLine, CutsTwoBytesPerCount) {
    TestPlace place;
    const std::string hangul = std::string("A") + "\xB0\xA1\xB3\xAA";  // one ASCII character, two codes
    const Case cases[] = {
        {"Hmm...", 1, "Hm"},      {"Hmm...", 2, "Hmm."},   {"Hmm...", 3, "Hmm..."}, {"Hmm...", 4, "Hmm..."},
        {"Hmm...", 40, "Hmm..."}, {"Hmm...", 0, nullptr}, {"Hmm...", -16384, nullptr},
        {"Hmm...", 20000, "Hmm..."}, {"DANGER!", 3, "DANGER"}, {"DANGER!", 4, "DANGER!"}, {"DANGER!", 9, "DANGER!"},
    };
    for (const Row &r : kRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " '" + k.line + "' " + std::to_string(k.count));
            const Printed run = print(r, k.line, k.count);
            EXPECT_EQ(run.drawn, k.shown != nullptr);
            if (k.shown) {
                EXPECT_EQ(run.text, k.shown);
            }
        }
        // Cuts inside a Hangul code hand over its first byte, then the NUL.
        EXPECT_EQ(print(r, hangul, 1).text, hangul.substr(0, 2));
        EXPECT_EQ(print(r, hangul, 2).text, hangul.substr(0, 4));
        EXPECT_EQ(print(r, hangul, 3).text, hangul);
    }
}

// An empty line draws nothing (the ending's form hands the text routine the
// empty string, which draws nothing; the interludes' form does not call it).
TEST(SceneLine, EmptyLine) {
    TestPlace place;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        const Printed run = print(r, "", 1);
        EXPECT_EQ(run.text, "");
        EXPECT_EQ(run.drawn, r.calls == LINE_ONE_LENGTH);
    }
}

// The call sequences: the interludes take the length again when the count
// passes it; their return addresses as their code places them.
TEST(SceneLine, CallSequences) {
    TestPlace place;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        const std::vector<std::string> plain = {"_fstrlen", "_fstrcpy", text_name(r)};
        const std::vector<std::string> twice = {"_fstrlen", "_fstrlen", "_fstrcpy", text_name(r)};
        EXPECT_EQ(print(r, "Hmm...", 2).calls, plain);
        EXPECT_EQ(print(r, "Hmm...", 40).calls, r.calls == LINE_LENGTH_TWICE ? twice : plain);
        EXPECT_EQ(print(r, "Hmm...", 0).calls, std::vector<std::string>{"_fstrlen"});
        if (r.calls == LINE_ONE_LENGTH) continue;
        print(r, "Hmm...", 40);
        const Rets *want = nullptr;
        for (const Rets &x : kRets)
            if (!std::strcmp(x.prog, r.prog)) want = &x;
        ASSERT_NE(want, nullptr);
        ASSERT_EQ(g_scene_calls.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_scene_calls[i].ret_off, want->ret[i]);
            EXPECT_EQ(g_scene_calls[i].ret_seg, rt_seg(r.seg));
        }
    }
}

// A line of 85 bytes: cut to its first 79 inside the 80-byte buffer, no
// _fstrcpy; the frame (saved registers, return address) stays whole, which
// gh_far_call_c checks.
TEST(SceneLine, LongLineStaysInTheBuffer) {
    TestPlace place;
    std::string line;
    for (int i = 0; i < 85; ++i) line += (char)('a' + i % 26);
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        const Printed whole = print(r, line, 100);
        EXPECT_EQ(whole.text, line.substr(0, 79));
        for (const std::string &k : whole.calls) EXPECT_NE(k, "_fstrcpy");
        EXPECT_EQ(print(r, line, 10).text, line.substr(0, 20));
    }
}

}  // namespace
