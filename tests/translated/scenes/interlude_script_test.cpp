// The later interludes' mains with recording fakes at every routine they
// call but the C library's _fmemset and _fmemcpy; the polls of the tick
// syncs stand in for the tick handler (clearing the tick flag).
#include <csetjmp>

#include "machine/ports.h"
#include "tests/support/bounded_run.h"
#include "tests/translated/scenes/scene_env.h"

namespace {

// One program's addresses: its main, the DGROUP words and far offsets of
// its scene variables, its callees and the heads of its tick syncs.
struct Prog {
    const char *name;
    uint16_t main, dgroup_far;
    uint16_t tick_word, tick, buffer_word, buffer, colour_word, music_word, clip_word, clip, palette_word;
    uint16_t crt_exit, route_ret;
    std::pair<uint16_t, uint16_t> record, init, bank, palette, fill, print, frame, wait, release, scene_exit;
    std::vector<uint16_t> tick_heads;
    std::vector<uint16_t> more_tick_words, more_palette_words;  // further words of the same paragraphs
};
const Prog kVis2 = {"vis2", 0x01D4, 0x0F38, 0x0CE4, 0x00A6, 0x0CEC, 0x0004, 0x0CEA, 0x0CEE, 0x0CE6, 0x0012, 0x0CFA,
                    0x01D9, 0x0269, {0x0000, 0x0000}, {0x0000, 0x100A}, {0x0151, 0x0008}, {0x04F4, 0x0634},
                    {0x01E7, 0x2360}, {0x0000, 0x0142}, {0x0000, 0x009F}, {0x0000, 0x0059}, {0x0151, 0x070E},
                    {0x0000, 0x1123}, {0x04C9, 0x0809, 0x0AEF, 0x0CC5, 0x0EC6}, {}, {}};
const Prog kVis4 = {"vis4", 0x01D1, 0x0F7D, 0x0C8E, 0x009A, 0x0C96, 0x000E, 0x0C94, 0x0C98, 0x0C90, 0x001C, 0x0CA4,
                    0x01E3, 0x02CA, {0x0000, 0x0000}, {0x0000, 0x143D}, {0x01B6, 0x0000}, {0x0539, 0x062E},
                    {0x022C, 0x235A}, {0x0000, 0x013F}, {0x0000, 0x009F}, {0x0000, 0x0059}, {0x01B6, 0x0706},
                    {0x0000, 0x156D}, {0x09D9, 0x0CD7, 0x10C7, 0x13F9}, {}, {}};
const Prog kVis5 = {"vis5", 0x01BE, 0x0EF1, 0x0B94, 0x0078, 0x0B92, 0x0002, 0x0B90, 0x0B96, 0x0BA4, 0x0010, 0x0BA2,
                    0x01D7, 0x01ED, {0x0000, 0x0000}, {0x0000, 0x0B81}, {0x012A, 0x0004}, {0x04AD, 0x0632},
                    {0x01A0, 0x235E}, {0x0000, 0x012C}, {0x0000, 0x0059}, {0x0000, 0x00E6}, {0x012A, 0x070A},
                    {0x0000, 0x0CB1}, {0x04EB, 0x0726, 0x096B, 0x0B3D}, {0x0BB0, 0x0BBE, 0x0BCC, 0x0BDA},
                    {0x0BBC, 0x0BCA, 0x0BD8}};
const Prog *g_prog = &kVis2;

uint16_t far_seg() { return (uint16_t)(GH_LOAD_SEG + g_prog->dgroup_far); }  // the bank record's and scene words' far data
constexpr uint16_t LIB = 0x6800;                // the graphics library's far variables
constexpr uint16_t CLIP = 0x6900;               // the drawing library's ClipWindow
constexpr uint16_t BUFFER = 0x7000;
constexpr uint16_t PALETTE = 0x6A00;
constexpr uint16_t TEXT = 0x6C00;               // the dialogue lines
constexpr uint16_t ARGV = 0xE000, ARGS = 0xE100;  // DGROUP: argv and its strings
// Each DGROUP word the mains read their far data through holds a paragraph
// of its own (the buffer's LIB and the ClipWindow's CLIP above too), and
// every other paragraph holds a decoy at each variable's offset: another
// buffer, another palette, a colour of 9, a music word of 5555h and a tick
// flag that no tick clears. So a read or write through the wrong word shows.
constexpr uint16_t COLOUR_P = 0x6100;   // g_text_colour at 051Ah
constexpr uint16_t MUSIC_P = 0x6200;    // g_music_on at 04D2h
constexpr uint16_t PALETTE_P = 0x6300;  // the palette pointer at 002Eh, 20h apart for each further word
constexpr uint16_t TICK_P = 0x5800;     // g_tick_flag, 20h apart for each further word
constexpr uint16_t DECOY_BUFFER = 0x7800, DECOY_PALETTE = 0x6D00;
constexpr uint16_t DECOY_COLOUR = 9, DECOY_MUSIC = 0x5555;
std::vector<uint16_t> g_tick_paragraphs;  // cleared by the stand-in for the tick handler

// What each frame draw and each line print saw.
struct Seen {
    uint16_t ret, di, si, clip;
    int16_t a[5];
};
std::vector<Seen> g_frames, g_prints;
std::vector<uint16_t> g_tick_polls;  // DI at each poll of a tick sync's wait
int g_passes_slow = -1;              // the DI of a pass that outlasts its tick
std::jmp_buf g_exit_jump;
int g_polls;

// Scan codes delivered as IRQ 1 at the first typing loop's head, by DI.
struct Key {
    uint16_t di;
    uint8_t code;
};
std::vector<Key> g_keys;
uint32_t g_key_head;
int g_exit_di = -1;  // DI when the scene exit was called
std::vector<std::pair<uint32_t, uint16_t>> g_polls_at;  // (address, DI) of every poll
constexpr int kPollBound = 200000;

// The program's own tick handler at vector 8, entered as the timer's IRQ 0
// enters it.
bool g_tick_irq;
int g_tick_clock;
void tick_irq(CpuContext *c) { ASSERT_TRUE(gh_irq(c, 8)); }

// A tick arrives in each poll of a tick sync's wait, or, with the real
// handler, in every second one (and, for one pass, during its line prints).
void poll_action(CpuContext *c) {
    const uint32_t at = g_gh_polls[0].addr;
    g_polls_at.push_back({at, c->DI});
    for (uint16_t head : g_prog->tick_heads)
        if (at == head) {
            g_tick_polls.push_back(c->DI);
            if (!g_tick_irq)
                for (uint16_t t : g_tick_paragraphs) mem_wr8(t, g_prog->tick, 0);
            else if (++g_tick_clock % 2 == 0)
                tick_irq(c);
        }
    if (at == g_key_head)
        for (const Key &k : g_keys)
            if (k.di == c->DI) {
                g_io.kbd_data = k.code;
                ASSERT_TRUE(gh_irq(c, 9));
            }
    // The whole script polls far more often than the log holds: the log
    // restarts at each poll, and the bound is counted here instead.
    g_gh_poll_count = 0;
    if (++g_polls > kPollBound) gh_runaway("the script polls without end, DI " + std::to_string(c->DI) + " SI " + std::to_string(c->SI) + " calls " + std::to_string(g_scene_calls.size()) + " at " + std::to_string(g_gh_polls[0].addr) + " flag " + std::to_string(mem_rd8(c->DS, 0x00A6)) + " ds " + std::to_string(c->DS));
}

Seen seen(CpuContext *c, int words) {
    Seen s{mem_rd16(c->SS, c->SP), c->DI, c->SI, mem_rd16(CLIP, g_prog->clip), {}};
    for (int i = 0; i < words; ++i) s.a[i] = (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
    return s;
}
void frame_fake(CpuContext *c) { g_frames.push_back(seen(c, 4)); }
bool is_first_line(const Seen &s) { return s.a[1] == 140; }
void print_fake(CpuContext *c) {
    Seen s = seen(c, 5);
    s.a[3] = (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 10));  // the count, above the far string
    s.a[4] = (int16_t)mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 6));   // the string's offset
    g_prints.push_back(s);
    if ((int)c->DI == g_passes_slow && is_first_line(s)) {  // a tick passes during the pass
        if (g_tick_irq)
            tick_irq(c);
        else
            for (uint16_t t : g_tick_paragraphs) mem_wr8(t, g_prog->tick, 0);
    }
}
void exit_fake(CpuContext *) { std::longjmp(g_exit_jump, 1); }
void scene_exit_fake(CpuContext *c) {
    g_exit_di = c->DI;
    if (!g_keys.empty()) std::longjmp(g_exit_jump, 2);  // it never returns
}

std::string fn(uint16_t seg, uint16_t off) { return gh_function_name(g_prog->name, seg, off); }
std::string fn(std::pair<uint16_t, uint16_t> at) { return fn(at.first, at.second); }

// The slots point at "line N" in TEXT.
uint16_t slot_text(int slot) { return (uint16_t)(0x1000 + 0x40 * slot); }

void machine(CpuContext *c, const Prog &prog, const char *route) {
    g_prog = &prog;
    const uint16_t FAR = far_seg();
    scene_machine(c, prog.name);
    for (auto f : {prog.record, prog.init, prog.bank, prog.palette, prog.fill, prog.wait, prog.release})
        gh_fake(f.first, f.second, "callee", GH_RET_FAR);
    gh_fake(prog.scene_exit.first, prog.scene_exit.second, "scene exit", GH_RET_FAR, 0, -1, scene_exit_fake);
    gh_fake(prog.frame.first, prog.frame.second, "frame", GH_RET_FAR, 0, -1, frame_fake);
    gh_fake(prog.print.first, prog.print.second, "print", GH_RET_FAR, 0, -1, print_fake);
    gh_fake(g_scene_crt, prog.crt_exit, "exit", GH_RET_FAR, 0, -1, exit_fake);
    scene_register(c, prog.name);
    std::vector<uint16_t> tick_words = {prog.tick_word}, palette_words = {prog.palette_word};
    tick_words.insert(tick_words.end(), prog.more_tick_words.begin(), prog.more_tick_words.end());
    palette_words.insert(palette_words.end(), prog.more_palette_words.begin(), prog.more_palette_words.end());
    std::vector<uint16_t> paragraphs = {LIB, CLIP, COLOUR_P, MUSIC_P, FAR};
    g_tick_paragraphs.clear();
    for (size_t i = 0; i < tick_words.size(); ++i) g_tick_paragraphs.push_back((uint16_t)(TICK_P + 0x20 * i));
    for (size_t i = 0; i < palette_words.size(); ++i) paragraphs.push_back((uint16_t)(PALETTE_P + 0x20 * i));
    paragraphs.insert(paragraphs.end(), g_tick_paragraphs.begin(), g_tick_paragraphs.end());
    for (uint16_t p : paragraphs) {
        mem_wr16(p, prog.buffer, 0x0010);
        mem_wr16(p, (uint16_t)(prog.buffer + 2), DECOY_BUFFER);
        mem_wr16(p, 0x002E, 0x0020);
        mem_wr16(p, 0x0030, DECOY_PALETTE);
        mem_wr16(p, 0x051A, DECOY_COLOUR);
        mem_wr16(p, 0x04D2, DECOY_MUSIC);
        mem_wr8(p, prog.tick, 1);
    }
    for (size_t i = 0; i < tick_words.size(); ++i) mem_wr16(c->DS, tick_words[i], g_tick_paragraphs[i]);
    mem_wr16(c->DS, prog.buffer_word, LIB);
    mem_wr16(c->DS, prog.colour_word, COLOUR_P);
    mem_wr16(c->DS, prog.music_word, MUSIC_P);
    mem_wr16(c->DS, prog.clip_word, CLIP);
    for (size_t i = 0; i < palette_words.size(); ++i) {
        const uint16_t p = (uint16_t)(PALETTE_P + 0x20 * i);
        mem_wr16(c->DS, palette_words[i], p);
        mem_wr16(p, 0x002E, 0);
        mem_wr16(p, 0x0030, PALETTE);
    }
    mem_wr16(LIB, prog.buffer, 0);
    mem_wr16(LIB, (uint16_t)(prog.buffer + 2), BUFFER);
    mem_wr16(COLOUR_P, 0x051A, 7);
    mem_wr16(MUSIC_P, 0x04D2, 0);
    for (int i = 0; i < 22; ++i) {
        scene_put_str(TEXT, slot_text(i), (std::string("line ") + std::to_string(i)).c_str());
        mem_wr16(c->DS, (uint16_t)(0x0042 + 4 * i), slot_text(i));
        mem_wr16(c->DS, (uint16_t)(0x0044 + 4 * i), TEXT);
    }
    const char *args[4] = {"VIS2.EXE", "a", "v", route};
    for (int i = 0; i < 4; ++i) {
        const uint16_t at = (uint16_t)(ARGS + 0x10 * i);
        if (args[i]) scene_put_str(c->DS, at, args[i]);
        mem_wr16(c->DS, (uint16_t)(ARGV + 4 * i), args[i] ? at : 0);
        mem_wr16(c->DS, (uint16_t)(ARGV + 4 * i + 2), args[i] ? c->DS : 0);
    }
    mem_wr8(c->DS, prog.tick, 1);
    g_frames.clear();
    g_prints.clear();
    g_tick_polls.clear();
    g_passes_slow = -1;
    g_polls = 0;
    g_keys.clear();
    g_exit_di = -1;
    g_polls_at.clear();
    g_tick_irq = false;
    g_tick_clock = 0;
    gh_poll_every_point();
    g_gh_poll_action = poll_action;
}

// g_music_on as main left it.
uint16_t music_on() { return mem_rd16(MUSIC_P, 0x04D2); }

// Every decoy of the colour and music words as machine() left it: nothing
// was written through the wrong word.
void expect_decoys_kept() {
    for (uint16_t p : {LIB, CLIP, COLOUR_P, MUSIC_P, PALETTE_P, TICK_P, far_seg()}) {
        if (p != COLOUR_P) { EXPECT_EQ(mem_rd16(p, 0x051A), DECOY_COLOUR) << std::hex << p; }
        if (p != MUSIC_P) { EXPECT_EQ(mem_rd16(p, 0x04D2), DECOY_MUSIC) << std::hex << p; }
    }
}

// Runs main; true when it ended in exit() or, from the keyboard, in the scene exit.
bool run_main(CpuContext *c) {
    if (setjmp(g_exit_jump)) return true;
    gh_far_call_c(c, 0x0000, g_prog->main, {4, ARGV, c->DS});
    return false;
}

// A line print's call site, the DI range of its page, its slot and offset.
struct Page {
    uint16_t ret;
    int lo, hi, slot, offset;
};

// Each call site prints only inside its page's range, every pass of it,
// with its slot and the count DI / 2 minus its offset.
template <size_t N>
void expect_pages(const Page (&pages)[N]) {
    for (const Page &pg : pages) {
        std::vector<int> dis;
        for (const Seen &p : g_prints)
            if (p.ret == pg.ret) {
                dis.push_back(p.di);
                EXPECT_EQ(p.a[4], slot_text(pg.slot)) << std::hex << pg.ret;
                EXPECT_EQ(p.a[3], (int)p.di / 2 - pg.offset) << std::hex << pg.ret;
            }
        ASSERT_FALSE(dis.empty()) << std::hex << pg.ret;
        EXPECT_EQ(dis.front(), pg.lo) << std::hex << pg.ret;
        EXPECT_EQ(dis.back(), pg.hi) << std::hex << pg.ret;
        EXPECT_EQ((int)dis.size(), pg.hi - pg.lo + 1) << std::hex << pg.ret;
    }
}

struct Call {
    std::string callee;
    uint16_t ret;
    std::vector<uint16_t> args;
};

::testing::AssertionResult logged(size_t at, const Call &want) {
    if (at >= g_scene_calls.size()) return ::testing::AssertionFailure() << "no call " << at;
    const SceneEnvCall &k = g_scene_calls[at];
    if (k.callee != want.callee || k.ret_off != want.ret || k.ret_seg != GH_LOAD_SEG)
        return ::testing::AssertionFailure() << "call " << at << ": " << k.callee << " returning to " << std::hex
                                             << k.ret_seg << ":" << k.ret_off << ", wanted " << want.callee << " to "
                                             << want.ret;
    for (size_t i = 0; i < want.args.size(); ++i)
        if (k.args[i] != want.args[i])
            return ::testing::AssertionFailure() << "call " << at << " (" << k.callee << ") argument " << i << ": "
                                                 << k.args[i] << ", wanted " << want.args[i];
    return ::testing::AssertionSuccess();
}

// The start-up and the first two passes of shot 1, written out call by call.
TEST(InterludeScriptVis2, FirstShotCallByCall) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis2, "J");
    ASSERT_FALSE(run_main(&c));
    const uint16_t ds = c.DS, items = far_seg();
    const std::string fill = fn(0x01E7, 0x2360), print = fn(0x0000, 0x0142), frame = fn(0x0000, 0x009F);
    const std::vector<Call> want = {
        {fn(0x0000, 0x0000), 0x027C, {}},
        {fn(0x0000, 0x100A), 0x0281, {}},
        {fn(0x0151, 0x0008), 0x0296, {0x0CF0, ds, 0x0004, items}},
        {"_fmemset", 0x02B8, {0, BUFFER, 0, 64000, 0}},
        {"_fmemcpy", 0x02DA, {0, 0xA000, 0, BUFFER, 64000}},
        {fn(0x04F4, 0x0634), 0x02F8, {0x0CF3, ds, 0, PALETTE}},
        // DI = 0: nothing typed, item 0 at (80, 12)
        {fill, 0x0328, {0, 130, 320, 70, 0}},
        {print, 0x0352, {0, 140, 1, slot_text(0), TEXT, 0}},
        {print, 0x037F, {0, 160, 1, slot_text(1), TEXT, (uint16_t)-11}},
        {print, 0x03AC, {0, 180, 1, slot_text(2), TEXT, (uint16_t)-31}},
        {frame, 0x03DC, {80, 12, 0, 0}},
        {"_fmemcpy", 0x04B3, {0, 0xA000, 0, BUFFER, 64000}},
        // DI = 1: no talk step
        {fill, 0x0328, {0, 130, 320, 70, 0}},
        {print, 0x0352, {0, 140, 1, slot_text(0), TEXT, 0}},
        {print, 0x037F, {0, 160, 1, slot_text(1), TEXT, (uint16_t)-11}},
        {print, 0x03AC, {0, 180, 1, slot_text(2), TEXT, (uint16_t)-31}},
        {"_fmemcpy", 0x04B3, {0, 0xA000, 0, BUFFER, 64000}},
        // DI = 2: the first character of line 0, item 1 at (145, 83)
        {fill, 0x0328, {0, 130, 320, 70, 0}},
        {print, 0x0352, {0, 140, 1, slot_text(0), TEXT, 1}},
        {print, 0x037F, {0, 160, 1, slot_text(1), TEXT, (uint16_t)-10}},
        {print, 0x03AC, {0, 180, 1, slot_text(2), TEXT, (uint16_t)-30}},
        {frame, 0x03F7, {145, 83, 1, 0}},
    };
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(logged(i, want[i]));
    EXPECT_EQ(music_on(), 1);
    expect_decoys_kept();
    // The end of shot 1: the hold and the release of its three items.
    size_t hold = 0;
    while (hold < g_scene_calls.size() && g_scene_calls[hold].ret_off != 0x04EA) ++hold;
    ASSERT_TRUE(logged(hold - 1, {"_fmemcpy", 0x04B3, {0, 0xA000, 0, BUFFER, 64000}}));
    ASSERT_TRUE(logged(hold, {fn(0x0000, 0x0059), 0x04EA, {20}}));
    ASSERT_TRUE(logged(hold + 1, {fn(0x0151, 0x070E), 0x04FE, {0x0004, items, 3}}));
    ASSERT_TRUE(logged(hold + 2, {fn(0x0151, 0x0008), 0x0516, {0x0CFC, ds, 0x0004, items}}));
    // The script ends in the scene exit.
    EXPECT_TRUE(logged(g_scene_calls.size() - 1, {fn(0x0000, 0x1123), 0x1004, {}}));
}

// Shot 1's typing: the lines start at DI 2, 24 and 64 and reach 52, 41 and 21.
TEST(InterludeScriptVis2, TypingCounts) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis2, "J");
    ASSERT_FALSE(run_main(&c));
    int first[3] = {-1, -1, -1}, last[3] = {0, 0, 0}, lastdi = 0;
    for (const Seen &p : g_prints) {
        const int line = p.ret == 0x0352 ? 0 : p.ret == 0x037F ? 1 : p.ret == 0x03AC ? 2 : -1;
        if (line < 0) continue;
        if (first[line] < 0 && p.a[3] > 0) first[line] = p.di;
        static const int kOffsets[3] = {0, 11, 31};
        EXPECT_EQ(p.a[3], (int)p.di / 2 - kOffsets[line]);
        last[line] = p.a[3];
        lastdi = p.di;
    }
    EXPECT_EQ(std::vector<int>(first, first + 3), (std::vector<int>{2, 24, 64}));
    EXPECT_EQ(std::vector<int>(last, last + 3), (std::vector<int>{52, 41, 21}));
    EXPECT_EQ(lastdi, 104);
}

// The pages of the later dialogue shots: each call site prints only inside
// its page's DI range, with its slot and offset.
TEST(InterludeScriptVis2, Pages) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis2, "J");
    ASSERT_FALSE(run_main(&c));
    const Page pages[] = {
        {0x05DA, 0, 99, 3, 0},     {0x0607, 0, 99, 4, 15},     {0x0634, 0, 99, 5, 30},    {0x066D, 100, 209, 6, 50},
        {0x069A, 100, 209, 7, 70}, {0x06C7, 100, 209, 8, 90},  {0x06F7, 210, 279, 9, 105}, {0x0724, 210, 279, 10, 120},
        {0x0926, 0, 83, 11, 0},    {0x0953, 0, 83, 12, 8},     {0x0980, 0, 83, 13, 25},   {0x09B0, 84, 179, 14, 42},
        {0x09DD, 84, 179, 15, 51}, {0x0A0A, 84, 179, 16, 64},  {0x0BF9, 0, 59, 17, 0},    {0x0C26, 0, 59, 18, 15},
        {0x0DE3, 0, 109, 19, 0},   {0x0E10, 0, 109, 20, 15},   {0x0E3D, 0, 109, 21, 30},
    };
    expect_pages(pages);
}

// The talk cycles: shot 1 draws at phases 0, 1, 3, 5, 7, 9 and pauses for
// three talk steps; the later shots' cycles by their own rows.
TEST(InterludeScriptVis2, TalkCycles) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis2, "J");
    ASSERT_FALSE(run_main(&c));
    auto dis_at = [](std::initializer_list<uint16_t> rets, int lo, int hi) {
        std::vector<int> v;
        for (const Seen &f : g_frames)
            for (uint16_t r : rets)
                if (f.ret == r && f.di >= lo && f.di <= hi) v.push_back(f.di);
        return v;
    };
    // Shot 1, one cycle of 26 passes and the start of the next.
    EXPECT_EQ(dis_at({0x03DC, 0x03F7, 0x0412, 0x042D, 0x0448, 0x0463}, 0, 26), (std::vector<int>{0, 2, 6, 10, 14, 18, 26}));
    for (const Seen &f : g_frames) {
        if (f.ret == 0x0463 && f.di == 18) {
            EXPECT_EQ(f.si, 10);
        }
    }
    // After row 9 the phase is -3: the talk steps at DI 20, 22 and 24 take -3, -2, -1.
    EXPECT_EQ(dis_at({0x03DC}, 0, 104), (std::vector<int>{0, 26, 52, 78, 104}));
    // Shot 2: rows 0, 2, 5, 6 and the pause, every third pass.
    EXPECT_EQ(dis_at({0x0754, 0x076F, 0x078A, 0x07A5}, 0, 24), (std::vector<int>{0, 6, 15, 18, 24}));
    // Shot 3: rows 0 to 3 and the pause, every fourth pass.
    EXPECT_EQ(dis_at({0x0A3A, 0x0A55, 0x0A70, 0x0A8B}, 0, 20), (std::vector<int>{0, 4, 8, 12, 20}));
    // Shot 4: frame 0 at 0, 9, ...; frame 1 at 3, 12, ...; nothing at 6, 15, ...
    EXPECT_EQ(dis_at({0x0C56}, 0, 59), (std::vector<int>{0, 9, 18, 27, 36, 45, 54}));
    EXPECT_EQ(dis_at({0x0C71}, 0, 59), (std::vector<int>{3, 12, 21, 30, 39, 48, 57}));
    // Shot 5: frames 1 and 2 at (127, 48), each presenting itself, at DI 60 and 70 only.
    EXPECT_EQ(dis_at({0x0E5A}, 0, 200), (std::vector<int>{60}));
    EXPECT_EQ(dis_at({0x0E75}, 0, 200), (std::vector<int>{70}));
}

// Shot 6: frame 0, then eleven pairs along the path from the position
// tables, then frame 0 again; then the release of 12 items and the exit.
TEST(InterludeScriptVis2, PathAnimation) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis2, "J");
    ASSERT_FALSE(run_main(&c));
    const int xs[11] = {163, 159, 156, 160, 158, 160, 161, 162, 159, 159, 156};
    const int ys[11] = {12, 12, 12, 12, 14, 18, 24, 30, 35, 42, 58};
    ASSERT_GE(g_frames.size(), 24u);
    const Seen *f = &g_frames[g_frames.size() - 24];
    EXPECT_EQ(f[0].ret, 0x0F81);
    EXPECT_EQ(std::vector<int>(f[0].a, f[0].a + 4), (std::vector<int>{80, 12, 0, 20}));
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(f[1 + 2 * i].ret, 0x0F9F);
        EXPECT_EQ(std::vector<int>(f[1 + 2 * i].a, f[1 + 2 * i].a + 4), (std::vector<int>{80, 12, 0, 0}));
        EXPECT_EQ(f[2 + 2 * i].ret, 0x0FC5);
        EXPECT_EQ(std::vector<int>(f[2 + 2 * i].a, f[2 + 2 * i].a + 4), (std::vector<int>{xs[i], ys[i], i + 1, 3}));
    }
    EXPECT_EQ(f[23].ret, 0x0FE8);
    std::vector<std::pair<uint16_t, uint16_t>> releases;
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(0x0151, 0x070E)) releases.push_back({k.ret_off, k.args[2]});
    EXPECT_EQ(releases, (std::vector<std::pair<uint16_t, uint16_t>>{
                            {0x04FE, 3}, {0x083F, 3}, {0x0B25, 4}, {0x0CFA, 2}, {0x0EEF, 3}, {0x0FFC, 12}}));
    std::vector<std::pair<uint16_t, uint16_t>> holds;
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(0x0000, 0x0059)) holds.push_back({k.ret_off, k.args[0]});
    EXPECT_EQ(holds, (std::vector<std::pair<uint16_t, uint16_t>>{{0x04EA, 20}, {0x082B, 20}, {0x0B11, 20}, {0x0CE6, 20}}));
}

// Shot 3 sets the clip top to 140 after every text box, before its lines;
// shot 2 does not (the frame draws here are fakes that leave it alone).
TEST(InterludeScriptVis2, ClipTopInShotThree) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis2, "J");
    mem_wr16(CLIP, kVis2.clip, 0);
    ASSERT_FALSE(run_main(&c));
    int shot2 = 0, shot3 = 0;
    for (const Seen &p : g_prints) {
        if (p.ret >= 0x05DA && p.ret <= 0x0724) shot2 += p.clip == 0;
        if (p.ret >= 0x0926 && p.ret <= 0x0A0A) shot3 += p.clip == 140;
    }
    EXPECT_EQ(shot2, 280 * 3 - 70);  // page 3 has two lines
    EXPECT_EQ(shot3, 180 * 3);
}

// The route check: another letter or no argv[3] ends the program with
// exit(0); vis2 checks before the settings record is read, vis4 and vis5
// after.
TEST(InterludeScript, RouteCheck) {
    struct Case {
        const Prog *prog;
        const char *route;
        bool record_first;
    };
    const Case cases[] = {{&kVis2, "K", false}, {&kVis2, "", false}, {&kVis2, nullptr, false},
                          {&kVis4, "J", true},  {&kVis4, nullptr, true}, {&kVis5, "K", true}};
    for (const Case &k : cases) {
        TestPlace place;
        CpuContext c;
        machine(&c, *k.prog, k.route);
        ASSERT_TRUE(run_main(&c)) << k.prog->name << " " << (k.route ? k.route : "(none)");
        ASSERT_EQ(g_scene_calls.size(), k.record_first ? 2u : 1u) << k.prog->name;
        if (k.record_first) {
            EXPECT_TRUE(logged(0, {fn(k.prog->record), (uint16_t)(k.prog == &kVis4 ? 0x02AC : 0x01CF), {}}));
        }
        EXPECT_TRUE(logged(g_scene_calls.size() - 1, {"exit", k.prog->route_ret, {0}}));
        EXPECT_EQ(music_on(), 0);  // not yet set
        expect_decoys_kept();
    }
}

// The tick sync waits for the next tick of the program's real tick
// handler, except after a pass that outlasted its tick: that pass only sets
// the flag again.
TEST(InterludeScriptVis2, TickSync) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis2, "J");
    // The tick handler (vis2 01C7:0135) counts its ticks, clears the flag
    // and chains to the vector it saved, here one with nothing behind it.
    constexpr uint16_t TICK_FAR = 0x6F00;
    mem_wr16(c.DS, 0x0DA6, TICK_FAR);
    mem_wr16(TICK_FAR, 0x04B2, 0x0100);
    mem_wr16(TICK_FAR, 0x04B4, 0x7000);
    mem_wr16(0, 0x20, 0x0135);
    mem_wr16(0, 0x22, rt_seg(0x01C7));
    g_tick_irq = true;
    // The handler clears the flag in DGROUP, which the sync's word holds.
    mem_wr16(c.DS, kVis2.tick_word, c.DS);
    g_passes_slow = 40;
    ASSERT_FALSE(run_main(&c));
    int at39 = 0, at40 = 0, at41 = 0;
    for (size_t i = 0; i < g_tick_polls.size() && i < 2 * 105; ++i) {
        at39 += g_tick_polls[i] == 39;
        at40 += g_tick_polls[i] == 40;
        at41 += g_tick_polls[i] == 41;
    }
    EXPECT_EQ(at39, 2);
    EXPECT_EQ(at40, 0);
    EXPECT_EQ(at41, 2);
    EXPECT_EQ(mem_rd8(c.DS, kVis2.tick), 1);
    EXPECT_GT(mem_rd32(c.DS, 0x009C), 100u);  // the handler's tick count
}

// vis4's opening animation, its first passes written out, then what the
// whole shot adds up to: 135 frames drawn and 205 ticks of holds.
TEST(InterludeScriptVis4, OpeningAnimation) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis4, "K");
    ASSERT_FALSE(run_main(&c));
    const uint16_t ds = c.DS, items = far_seg();
    const std::string frame = fn(kVis4.frame);
    const std::vector<Call> want = {
        {fn(kVis4.record), 0x02AC, {}},
        {fn(kVis4.init), 0x02DD, {}},
        {fn(kVis4.bank), 0x02F2, {0x0C9A, ds, 0x0004, items}},
        {"_fmemset", 0x0314, {0, BUFFER, 0, 64000, 0}},
        {"_fmemcpy", 0x0336, {0, 0xA000, 0, BUFFER, 64000}},
        {fn(kVis4.palette), 0x0354, {0x0C9D, ds, 0, PALETTE}},
        {frame, 0x036C, {80, 12, 0, 0}},
        // loop A, DI = 0 and 1
        {frame, 0x0392, {80, 35, 1, 0}},
        {frame, 0x03D9, {171, 75, 31, 0}},
        {frame, 0x03F8, {80, 99, 18, 3}},
        {frame, 0x0392, {80, 35, 2, 0}},
        {frame, 0x03D9, {171, 75, 32, 0}},
        {frame, 0x03F8, {80, 98, 19, 3}},
    };
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(logged(i, want[i]));
    // Pass 5 of loop A: frame 6 lower down and a hold of 5 in place of the draw at (80, 35).
    size_t at = 0;
    while (at < g_scene_calls.size() && g_scene_calls[at].ret_off != 0x03AD) ++at;
    ASSERT_LT(at, g_scene_calls.size()) << "no call returns to 03ADh";
    EXPECT_TRUE(logged(at, {frame, 0x03AD, {80, 74, 6, 0}}));
    EXPECT_TRUE(logged(at + 1, {fn(kVis4.wait), 0x03B9, {5}}));
    EXPECT_TRUE(logged(at + 2, {frame, 0x03D9, {171, 75, 32, 0}}));
    EXPECT_TRUE(logged(at + 3, {frame, 0x03F8, {80, 96, 23, 3}}));
    int draws = 0, ticks = 0;
    size_t end = 0;
    for (size_t i = 0; i < g_scene_calls.size(); ++i) {
        const SceneEnvCall &k = g_scene_calls[i];
        if (k.callee == fn(kVis4.release)) {
            end = i;
            break;
        }
        if (k.callee == frame) {
            ++draws;
            if ((int16_t)k.args[3] >= 2) ticks += k.args[3];
        }
        if (k.callee == fn(kVis4.wait)) ticks += k.args[0];
    }
    EXPECT_EQ(draws, 135);
    EXPECT_EQ(ticks, 205);
    EXPECT_TRUE(logged(end - 1, {fn(kVis4.wait), 0x07A8, {15}}));
    EXPECT_TRUE(logged(end, {fn(kVis4.release), 0x07BC, {0x0004, items, 38}}));
    // Loop E: x alternates 171, 172; y from the table at BP-28; E2 holds 9 down to 5.
    std::vector<std::vector<int>> e1, e2;
    for (const Seen &f : g_frames) {
        if (f.ret == 0x060A) e1.push_back({f.a[0], f.a[1], f.a[2]});
        if (f.ret == 0x062C) e2.push_back({f.a[2], f.a[3]});
    }
    EXPECT_EQ(e1, (std::vector<std::vector<int>>{{171, 30, 33}, {172, 75, 34}, {171, 76, 35}, {172, 75, 36}, {171, 76, 37}}));
    EXPECT_EQ(e2, (std::vector<std::vector<int>>{{38, 9}, {39, 8}, {38, 7}, {39, 6}, {38, 5}}));
    // Loop G draws frames 10 to 7 along row 12 and skips its fifth pass's draw.
    std::vector<std::vector<int>> g5;
    for (const Seen &f : g_frames)
        if (f.ret == 0x0791) g5.push_back({f.a[0], f.a[1], f.a[2], f.a[3]});
    EXPECT_EQ(g5, (std::vector<std::vector<int>>{{134, 12, 10, 3}, {153, 12, 9, 3}, {161, 12, 8, 3}, {205, 12, 7, 3}}));
}

// vis4's talk forms: the toggle of shot 2 (SI flips between 1 and -1, each
// frame presenting itself), the cycle of shot 3 that restarts at row 0 with
// no pause, and shot 6's cycle whose row 1 draws nothing.
TEST(InterludeScriptVis4, TalkForms) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis4, "K");
    ASSERT_FALSE(run_main(&c));
    auto dis_at = [](uint16_t ret, int hi) {
        std::vector<int> v;
        for (const Seen &f : g_frames)
            if (f.ret == ret && f.di <= hi) v.push_back(f.di);
        return v;
    };
    EXPECT_EQ(dis_at(0x097F, 36), (std::vector<int>{0, 12, 24, 36}));
    EXPECT_EQ(dis_at(0x099A, 36), (std::vector<int>{6, 18, 30}));
    for (const Seen &f : g_frames)
        if (f.ret == 0x097F || f.ret == 0x099A) {
            EXPECT_EQ(f.a[3], 1);
            EXPECT_EQ((int16_t)f.si, f.ret == 0x097F ? 1 : -1);
        }
    EXPECT_EQ(dis_at(0x0BFF, 40), (std::vector<int>{0, 20, 40}));
    EXPECT_EQ(dis_at(0x0C1A, 40), (std::vector<int>{4, 24}));
    EXPECT_EQ(dis_at(0x0C6B, 40), (std::vector<int>{16, 36}));
    EXPECT_EQ(dis_at(0x0FEF, 36), (std::vector<int>{0, 18, 36}));
    EXPECT_EQ(dis_at(0x100A, 36), (std::vector<int>{6, 24}));
    EXPECT_EQ(dis_at(0x105B, 36), (std::vector<int>{15, 33}));
    EXPECT_EQ(dis_at(0x1344, 32), (std::vector<int>{0, 16, 32}));
    EXPECT_EQ(dis_at(0x1395, 32), (std::vector<int>{12, 28}));
    std::vector<std::pair<uint16_t, uint16_t>> releases;
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(kVis4.release)) releases.push_back({k.ret_off, k.args[2]});
    EXPECT_EQ(releases, (std::vector<std::pair<uint16_t, uint16_t>>{{0x07BC, 38}, {0x0A0F, 2}, {0x0D0D, 3}, {0x0DB3, 1},
                                                                    {0x0E59, 1}, {0x1108, 3}, {0x11AE, 1}, {0x142F, 4}}));
    EXPECT_TRUE(logged(g_scene_calls.size() - 1, {fn(kVis4.scene_exit), 0x1437, {}}));
}

// vis4's pages: each call site prints only inside its page's range, with
// its slot and offset.
TEST(InterludeScriptVis4, Pages) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis4, "K");
    ASSERT_FALSE(run_main(&c));
    const Page pages[] = {
        {0x0898, 0, 119, 0, 0},    {0x08C5, 0, 119, 1, 20},   {0x08F2, 0, 119, 2, 40},   {0x0922, 120, 209, 3, 60},
        {0x094F, 120, 209, 4, 90}, {0x0AEB, 0, 109, 5, 0},    {0x0B18, 0, 109, 6, 15},   {0x0B45, 0, 109, 7, 30},
        {0x0B75, 110, 222, 8, 55}, {0x0BA2, 110, 222, 9, 75}, {0x0BCF, 110, 222, 10, 95}, {0x0F35, 0, 89, 11, 0},
        {0x0F62, 0, 89, 12, 15},   {0x0F8F, 0, 89, 13, 30},   {0x0FBF, 90, 109, 14, 45}, {0x128A, 0, 89, 15, 0},
        {0x12B7, 0, 89, 16, 20},   {0x12E7, 90, 159, 17, 45}, {0x1314, 90, 159, 18, 65},
    };
    expect_pages(pages);
}

// vis5's first shot: SI is 1 from the prologue on; frame 1 rises past the
// clip top 21 at y = 59 - DI, DI growing by DI / 15 + 1 per pass.
TEST(InterludeScriptVis5, RiseShot) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis5, "L");
    ASSERT_FALSE(run_main(&c));
    const uint16_t ds = c.DS, items = far_seg();
    const std::string frame = fn(kVis5.frame);
    const std::vector<Call> want = {
        {fn(kVis5.record), 0x01CF, {}},
        {fn(kVis5.init), 0x0200, {}},
        {fn(kVis5.bank), 0x0215, {0x0B98, ds, 0x0004, items}},
        {"_fmemset", 0x0237, {0, BUFFER, 0, 64000, 0}},
        {"_fmemcpy", 0x0259, {0, 0xA000, 0, BUFFER, 64000}},
        {fn(kVis5.palette), 0x0277, {0x0B9B, ds, 0, PALETTE}},
        {frame, 0x02A0, {20, 21, 0, 0}},
        {frame, 0x02BA, {228, 59, 1, 5}},
        {frame, 0x02A0, {20, 21, 0, 0}},
        {frame, 0x02BA, {228, 58, 1, 5}},
    };
    for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(logged(i, want[i]));
    std::vector<int> rise;
    for (const Seen &f : g_frames)
        if (f.ret == 0x02BA) {
            rise.push_back(59 - f.a[1]);
            EXPECT_EQ(f.clip, 21);
            EXPECT_EQ(f.si, 1);
        }
    EXPECT_EQ(rise, (std::vector<int>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 19, 21, 23, 25, 27,
                                      29, 31, 34, 37, 40, 43, 46, 50, 54, 58, 62, 67, 72, 77, 83, 89, 95, 102, 109, 117}));
    size_t hold = 0;
    while (hold < g_scene_calls.size() && g_scene_calls[hold].ret_off != 0x02DB) ++hold;
    ASSERT_LT(hold, g_scene_calls.size()) << "no call returns to 02DBh";
    EXPECT_TRUE(logged(hold - 1, {frame, 0x02BA, {228, (uint16_t)-58, 1, 5}}));
    EXPECT_TRUE(logged(hold, {fn(kVis5.wait), 0x02DB, {20}}));
    EXPECT_TRUE(logged(hold + 1, {fn(kVis5.release), 0x02EF, {0x0004, items, 1}}));
    EXPECT_TRUE(logged(g_scene_calls.size() - 1, {fn(kVis5.scene_exit), 0x0B7B, {}}));
}

// vis5's talk forms and clip tops: shot 2's cycle under clip top 22, shot
// 3's toggle under clip top 0, shot 4's phase running 0 to 13, then -2 and
// -1 with nothing drawn, each frame presenting itself; the lines always
// under clip top 140.
TEST(InterludeScriptVis5, TalkFormsAndClipTops) {
    TestPlace place;
    CpuContext c;
    machine(&c, kVis5, "L");
    ASSERT_FALSE(run_main(&c));
    auto dis_at = [](uint16_t ret) {
        std::vector<int> v;
        for (const Seen &f : g_frames)
            if (f.ret == ret) v.push_back(f.di);
        return v;
    };
    EXPECT_EQ(dis_at(0x0436), (std::vector<int>{0, 16, 32, 48, 64}));
    EXPECT_EQ(dis_at(0x0487), (std::vector<int>{12, 28, 44, 60}));
    EXPECT_EQ(dis_at(0x06CC).size(), 12u);
    ASSERT_FALSE(dis_at(0x06CC).empty());
    EXPECT_EQ(dis_at(0x06CC).back(), 132);
    ASSERT_FALSE(dis_at(0x06E7).empty());
    EXPECT_EQ(dis_at(0x06E7).front(), 6);
    EXPECT_EQ(dis_at(0x06E7).back(), 138);
    EXPECT_EQ(dis_at(0x0893), (std::vector<int>{0, 16, 32, 48, 64}));
    EXPECT_EQ(dis_at(0x08E4), (std::vector<int>{11, 27, 43, 59}));
    EXPECT_EQ(dis_at(0x08AE), (std::vector<int>{5, 21, 37, 53, 69}));
    EXPECT_EQ(dis_at(0x08FF), (std::vector<int>{13, 29, 45, 61}));
    for (const Seen &f : g_frames) {
        const bool shot2 = f.ret >= 0x0436 && f.ret <= 0x0487, shot4 = f.ret >= 0x0893 && f.ret <= 0x08FF;
        const bool clip0 = f.ret == 0x06CC || f.ret == 0x06E7 || shot4 || f.ret == 0x0998 || f.ret == 0x0A49;
        if (shot2) {
            EXPECT_EQ(f.clip, 22) << std::hex << f.ret;
        }
        if (clip0) {
            EXPECT_EQ(f.clip, 0) << std::hex << f.ret;
        }
        if (shot4) {
            EXPECT_EQ(f.a[3], 1);
        }
    }
    for (const Seen &p : g_prints) EXPECT_EQ(p.clip, 140) << std::hex << p.ret;
    const Page pages[] = {
        {0x03CE, 0, 74, 0, 0},    {0x03FB, 0, 74, 1, 20},   {0x0607, 0, 69, 2, 0},    {0x0634, 0, 69, 3, 15},
        {0x0664, 70, 139, 4, 35}, {0x0691, 70, 139, 5, 50}, {0x083B, 0, 69, 6, 0},    {0x0868, 0, 69, 7, 15},
        {0x0AAB, 0, 129, 8, 0},   {0x0AD8, 0, 129, 9, 15},  {0x0B05, 0, 129, 10, 30},
    };
    expect_pages(pages);
    std::vector<std::pair<uint16_t, uint16_t>> palettes;
    for (const SceneEnvCall &k : g_scene_calls)
        if (k.callee == fn(kVis5.palette)) palettes.push_back({k.ret_off, k.args[0]});
    EXPECT_EQ(palettes, (std::vector<std::pair<uint16_t, uint16_t>>{
                            {0x0277, 0x0B9B}, {0x0369, 0x0BA9}, {0x059A, 0x0BB5}, {0x07D6, 0x0BC3}, {0x0A26, 0x0BD1}}));
}

// The program's own keyboard handler, installed at vector 9 (the scene
// init here is a fake): a key release during the first typing loop ends the
// run at once through the scene exit, called from the handler; so does F10
// with left Shift held; F10 alone does not, its release does.
TEST(InterludeScript, KeyboardEndsTheRun) {
    struct Handler {
        const Prog *prog;
        uint16_t seg, off, words;  // the handler and its five DGROUP words of the far data paragraph
        uint32_t head;             // the first typing loop's head
    };
    const Handler handlers[] = {{&kVis2, 0x0119, 0x0069, 0x0D62, 0x04DE},
                                {&kVis4, 0x015D, 0x0073, 0x0D20, 0x09EF},
                                {&kVis5, 0x00F2, 0x0065, 0x0C14, 0x0500}};
    struct Case {
        std::vector<Key> keys;
        int ends_at;
    };
    const Case cases[] = {
        {{{10, 0x9E}}, 10},                          // A released
        {{{10, 0x2A}, {11, 0x44}}, 11},              // left Shift, then F10
        {{{10, 0x44}, {14, 0xC4}}, 14},              // F10 alone; its release
    };
    constexpr uint16_t KEYS = 0x6E00;
    for (const Handler &h : handlers)
        for (const Case &k : cases) {
            TestPlace place;
            CpuContext c;
            machine(&c, *h.prog, h.prog == &kVis2 ? "J" : h.prog == &kVis4 ? "K" : "L");
            for (int i = 0; i < 5; ++i) mem_wr16(c.DS, (uint16_t)(h.words + 2 * i), KEYS);
            for (uint16_t i = 0; i < 0x400; i += 2) mem_wr16(KEYS, i, 0);
            mem_wr16(0, 0x24, h.off);
            mem_wr16(0, 0x26, rt_seg(h.seg));
            g_keys = k.keys;
            g_key_head = h.head;
            ASSERT_TRUE(run_main(&c)) << h.prog->name;
            EXPECT_EQ(g_exit_di, k.ends_at) << h.prog->name;
            ASSERT_FALSE(g_scene_calls.empty());
            const SceneEnvCall &last = g_scene_calls.back();
            EXPECT_EQ(last.callee, fn(h.prog->scene_exit)) << h.prog->name;
            EXPECT_EQ(last.ret_seg, rt_seg(h.seg)) << h.prog->name;  // called from the handler
        }
}

// A talk row that draws polls once before its call, at its own address (or
// vis2 shot 1's dispatch address): each address is polled in exactly the
// passes whose rows draw; rows without a frame do not poll.
TEST(InterludeScript, TalkRowPolls) {
    struct Row {
        const Prog *prog;
        uint32_t poll;
        std::vector<uint16_t> rets;  // the frame draws the poll leads to
    };
    const Row rows[] = {
        {&kVis2, 0x047B, {0x03DC, 0x03F7, 0x0412, 0x042D, 0x0448, 0x0463}},
        {&kVis2, 0x07CE, {0x07A5}},
        {&kVis2, 0x0C8A, {0x0C71}},
        {&kVis2, 0x0E83, {0x0E5A}},
        {&kVis4, 0x0C7C, {0x0BFF}},
        {&kVis4, 0x1074, {0x100A}},
        {&kVis4, 0x13BE, {0x1395}},
        {&kVis5, 0x04A0, {0x0451}},
        {&kVis5, 0x0930, {0x08FF}},
    };
    for (const Row &r : rows) {
        TestPlace place;
        CpuContext c;
        machine(&c, *r.prog, r.prog == &kVis2 ? "J" : r.prog == &kVis4 ? "K" : "L");
        ASSERT_FALSE(run_main(&c));
        std::vector<uint16_t> polled, drawn;
        for (const auto &p : g_polls_at)
            if (p.first == r.poll) polled.push_back(p.second);
        for (const Seen &f : g_frames)
            for (uint16_t ret : r.rets)
                if (f.ret == ret) drawn.push_back(f.di);
        EXPECT_FALSE(drawn.empty()) << std::hex << r.poll;
        EXPECT_EQ(polled, drawn) << r.prog->name << " " << std::hex << r.poll;
    }
}

// The tick syncs only read their flag, so each reaches the poll at its next
// pass although the countdown never runs out by itself: the whole script
// runs through with the same tick-sync polls (a tick at each), frames and
// line prints as when every poll point polls. With the plain countdown each
// poll would cost 2^31 passes (the child's time bound ends it).
TEST(InterludeScript, TickSyncsReachEachPollAtTheirNextPass) {
    TestPlace place;
    struct Run {
        const Prog *prog;
        const char *route;
    };
    for (const Run &r : {Run{&kVis2, "J"}, Run{&kVis4, "K"}, Run{&kVis5, "L"}}) {
        SCOPED_TRACE(r.prog->name);
        auto outcome = [&](bool only_waiting) {
            CpuContext c;
            machine(&c, *r.prog, r.route);
            if (only_waiting) gh_poll_only_waiting();
            const bool exited = run_main(&c);
            std::string ticks;
            for (uint16_t di : g_tick_polls) ticks += " " + std::to_string(di);
            return "exited " + std::to_string(exited) + ", " + std::to_string(g_frames.size()) + " frames, " +
                   std::to_string(g_prints.size()) + " prints, tick polls at DI" + ticks;
        };
        const std::string every_point = outcome(false);
        EXPECT_EQ(every_point.rfind("exited 0, ", 0), 0u) << every_point;  // main returned
        EXPECT_GT(g_tick_polls.size(), 100u);
        EXPECT_EQ(run_bounded_text([&] { return outcome(true); }), every_point);
    }
}

}  // namespace
