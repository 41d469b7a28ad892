// The tick delays of every variant: the tick count t / 58, the wait across
// the poll points (each poll here delivers the ticks a tick handler would
// count), the early end on a key, the variant that clears the key bit, the one
// that writes its count back and the one that keeps the song going.
#include <gtest/gtest.h>

#include "runtime/program_tables.h"
#include "tests/support/bounded_run.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/tick/tick_rows.h"

namespace {

constexpr uint16_t FAR_DATA = 0x0800 + 0x4000;
constexpr uint16_t ENTRY_ES = 0x5A5A;

// The poll point of the wait loop of each copy (image-linear).
struct PollAt {
    const char *prog;
    uint16_t off;
    uint32_t poll;
};
const PollAt kPolls[] = {
    {"epil", 0x0197, 0x02B4A}, {"jex2b", 0x0184, 0x014E4}, {"ove", 0x0193, 0x00536}, {"pro1", 0x0186, 0x02B44},
    {"pro2", 0x017C, 0x029AA}, {"pro3", 0x01A4, 0x05F5E},  {"pro4", 0x01A4, 0x082A9}, {"pro4", 0x023B, 0x0831E},
    {"pwd", 0x01B5, 0x02A2E},  {"score", 0x0193, 0x01C96}, {"so", 0x0191, 0x01664},  {"st1", 0x017E, 0x0957C},
    {"st2", 0x0193, 0x030E3},  {"st5", 0x018F, 0x02D69},   {"vis1", 0x0189, 0x0174C}, {"st63", 0x018F, 0x02F8F},
    {"tit", 0x0189, 0x001EC},  {"st22", 0x018B, 0x02F5B},
};

uint32_t poll_of(const char *prog, uint16_t off) {
    for (const PollAt &p : kPolls)
        if (std::strcmp(p.prog, prog) == 0 && p.off == off) return p.poll;
    return 0;
}

const TickDelayRow *delay_row(const char *prog, uint16_t off) {
    for (const TickDelayRow &r : kTickDelayRows)
        if (std::strcmp(r.prog, prog) == 0 && r.off == off) return &r;
    return nullptr;
}

bool key_bits(const TickDelayRow *r) {
    return r->variant == DELAY_KEY_BIT || r->variant == DELAY_KEY_BIT_CLEAR || r->variant == DELAY_PLAIN_CLEAR;
}

// What the poll does: the ticks the tick handler counts meanwhile, and a key
// event at one poll (a break code for the key byte, a make code for bit 12).
struct PollScript {
    const TickDelayRow *row;
    uint16_t ds;
    int polls;
    int ticks_per_poll;
    int key_at;  // 1-based poll number, 0: none
    uint32_t writes_at[8];  // g_mem_writes as each of the first polls began
    int calls_at[8];        // the calls made so far, as each of the first polls began
};
PollScript g_script;
// Polls (1-based) at which a playing song comes to its end (the music player
// clears g_music_playing); 0: none.
int g_song_ends_at[2];

void delay_poll(CpuContext *) {
    PollScript &s = g_script;
    if (s.polls < 8) {
        s.writes_at[s.polls] = g_mem_writes;
        s.calls_at[s.polls] = g_gh_call_count;
    }
    ++s.polls;
    for (int at : g_song_ends_at)
        if (at && at == s.polls) mem_wr8(FAR_DATA, s.row->music_playing, 0);
    const uint16_t t = s.row->tick_count;
    mem_wr32(s.ds, t, mem_rd32(s.ds, t) + (uint32_t)s.ticks_per_poll);
    if (s.key_at == s.polls) {
        if (key_bits(s.row))
            mem_wr16(FAR_DATA, s.row->key_item, (uint16_t)(mem_rd16(FAR_DATA, s.row->key_item) | 0x1000));
        else
            mem_wr8(FAR_DATA, s.row->key_item, 1);
    }
}

// pro4's play routine: starts the song (g_music_playing = 1) when asked to.
bool g_play_starts;
void play_fake(CpuContext *) {
    const TickDelayRow *r = g_script.row;
    if (g_play_starts) mem_wr8(FAR_DATA, r->music_playing, 1);
}

struct DelayRun {
    CpuContext c, before;
    uint16_t sp_after;
    int play_calls;
};

// Calls the delay the way its callers do (one argument word, far call).
// Every poll point polls, or with `only_waiting` only those the wait's
// waiting poll reaches (gh_poll_only_waiting).
DelayRun run_delay(const char *prog, uint16_t off, uint16_t t, int ticks_per_poll, int key_at, uint16_t key_before,
                   uint8_t playing = 1, bool only_waiting = false) {
    DelayRun run{};
    CpuContext &c = run.c;
    const TickDelayRow *r = delay_row(prog, off);
    EXPECT_NE(r, nullptr);
    gh_reset(&c);
    int play = -1;
    if (r->variant == DELAY_MUSIC) play = gh_fake(r->play_seg, r->play_off, "music_play", GH_RET_FAR, 0x0001, -1, play_fake);
    gh_register(prog);
    const uint16_t ds = rt_seg(do2_module_find(prog)->dgroup);
    c.DS = c.SS = ds;
    c.ES = ENTRY_ES;
    c.SP = 0xF000;
    if (r->key_seg_word) mem_wr16(ds, r->key_seg_word, FAR_DATA);
    if (r->music_seg_word) {
        mem_wr16(ds, r->music_seg_word, FAR_DATA);
        mem_wr16(ds, r->restart_seg_word, FAR_DATA);
        mem_wr8(FAR_DATA, r->music_playing, playing);
        mem_wr8(FAR_DATA, r->restart_off, 0x55);
    }
    if (r->key_seg_word) {
        if (key_bits(r))
            mem_wr16(FAR_DATA, r->key_item, key_before);
        else
            mem_wr8(FAR_DATA, r->key_item, (uint8_t)key_before);
    }
    mem_wr32(ds, r->tick_count, 0xDEADBEEF);
    g_script = PollScript{r, ds, 0, ticks_per_poll, key_at, {}, {}};
    g_gh_poll_action = delay_poll;
    if (only_waiting)
        gh_poll_only_waiting();
    else
        gh_poll_every_point();
    c.BX = 0xB0B0;
    c.CX = 0xC0C0;
    c.DX = 0xD0D0;
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xBBBB;
    gh_push_args(&c, {t});
    run.before = c;
    gh_far_call(&c, r->seg, r->off);
    run.sp_after = gh_sp_after_args();
    run.play_calls = 0;
    for (int i = 0; i < g_gh_call_count; ++i) run.play_calls += g_gh_calls[i].fake == play;
    return run;
}

struct DelayCase {
    const char *prog;
    uint16_t off;
    uint16_t t;
    int ticks_per_poll, key_at;
    uint16_t key_before;
    uint16_t ax;
    int polls;
    uint16_t key_after;  // the key byte or word after the return
};

const DelayCase kCases[] = {
    // key byte: ends on a nonzero KeyFlags.released (a key let go)
    {"epil", 0x0197, 58, 1, 0, 0, 0, 1, 0},
    {"epil", 0x0197, 115, 1, 0, 0, 0, 1, 0},
    {"epil", 0x0197, 116, 1, 0, 0, 0, 2, 0},
    {"epil", 0x0197, 1000, 1, 0, 0, 0, 17, 0},
    {"epil", 0x0197, 1000, 1, 5, 0, 1, 5, 1},
    {"epil", 0x0197, 1000, 1, 0, 1, 1, 1, 1},   // already released: one pass
    {"epil", 0x0197, 1000, 5, 0, 0, 0, 4, 0},   // several ticks in one poll
    {"epil", 0x0197, 116, 1, 2, 0, 1, 2, 1},    // last tick and key in one poll
    {"ove", 0x0193, 5000, 1, 0, 0, 0, 86, 0},
    {"score", 0x0193, 1000, 1, 17, 0, 1, 17, 1},
    {"so", 0x0191, 32767, 1, 0, 0, 0, 564, 0},
    {"tit", 0x0189, 1000, 1, 9, 0, 1, 9, 1},
    {"vis1", 0x0189, 1000, 1, 0, 0, 0, 17, 0},
    {"pro4", 0x023B, 1000, 1, 3, 0, 1, 3, 1},
    // clearing key bit: bit 12 cleared first, ends when a make code sets it
    {"pro1", 0x0186, 1000, 1, 0, 0xFFFF, 0, 17, 0xEFFF},
    {"pro1", 0x0186, 1000, 1, 4, 0xFFFF, 1, 4, 0xFFFF},
    {"pro2", 0x017C, 150, 1, 0, 0x1001, 0, 2, 0x0001},
    {"st1", 0x017E, 115, 1, 0, 0x1000, 0, 1, 0x0000},
    {"st1", 0x017E, 1000, 1, 6, 0x0000, 1, 6, 0x1000},
    // key bit: a set bit 12 ends the wait at the first pass
    {"pwd", 0x01B5, 1000, 1, 0, 0x1000, 1, 1, 0x1000},
    {"pwd", 0x01B5, 1000, 1, 0, 0x0FFF, 0, 17, 0x0FFF},
    {"pwd", 0x01B5, 1000, 1, 8, 0x0000, 1, 8, 0x1000},
    // clearing plain: bit 12 cleared, a key later sets it, the result stays 0
    {"jex2b", 0x0184, 1000, 1, 3, 0x1234, 0, 17, 0x1234},
    {"jex2b", 0x0184, 100, 1, 0, 0x1000, 0, 1, 0x0000},
    // plain
    {"pro3", 0x01A4, 1000, 1, 0, 0, 0, 17, 0},
    {"st5", 0x018F, 5000, 3, 0, 0, 0, 29, 0},
    // write-back: returns the count
    {"st2", 0x0193, 1000, 1, 0, 0, 17, 17, 0},
    {"st63", 0x018F, 58, 1, 0, 0, 1, 1, 0},
    {"st22", 0x018B, 32767, 1, 0, 0, 564, 564, 0},
};

TEST(TickDelay, EachVariantWaitsItsTicksOrEndsOnItsKey) {
    for (const DelayCase &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.prog << ":" << std::hex << k.off << std::dec << " t " << k.t
                                        << " key at " << k.key_at);
        DelayRun run = run_delay(k.prog, k.off, k.t, k.ticks_per_poll, k.key_at, k.key_before);
        const CpuContext &c = run.c;
        const TickDelayRow *r = delay_row(k.prog, k.off);
        const int16_t q = (int16_t)k.t / 58;
        EXPECT_EQ(c.AX, k.ax);
        ASSERT_EQ(g_gh_poll_count, k.polls);
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) {  // the log keeps the first 512
            EXPECT_EQ(g_gh_polls[i].addr, poll_of(k.prog, k.off)) << "poll " << i;
            EXPECT_EQ(g_gh_polls[i].regs.DX, 0);
        }
        EXPECT_EQ(g_gh_polls[0].regs.AX, (uint16_t)q);
        // Between two polls the wait writes no guest memory: only the four
        // counter bytes the poll itself wrote.
        if (k.key_at == 0) {
            for (int i = 1; i < k.polls && i < 8; ++i)
                EXPECT_EQ(g_script.writes_at[i] - g_script.writes_at[i - 1], 4u) << "between polls " << i;
        }
        // The counter was cleared, then counted only the delivered ticks.
        EXPECT_EQ(mem_rd32(g_script.ds, r->tick_count), (uint32_t)(k.polls * k.ticks_per_poll));
        if (r->key_seg_word) {
            if (key_bits(r))
                EXPECT_EQ(mem_rd16(FAR_DATA, r->key_item), k.key_after);
            else
                EXPECT_EQ(mem_rd8(FAR_DATA, r->key_item), k.key_after);
        }
        // Preserved and left registers.
        EXPECT_EQ(c.SI, run.before.SI);
        EXPECT_EQ(c.DI, run.before.DI);
        EXPECT_EQ(c.BP, run.before.BP);
        EXPECT_EQ(c.BX, run.before.BX);
        EXPECT_EQ(c.DS, run.before.DS);
        EXPECT_EQ(c.SP, run.sp_after);
        EXPECT_EQ(c.DX, 0);
        const bool bit_tested = (r->variant == DELAY_KEY_BIT || r->variant == DELAY_KEY_BIT_CLEAR);
        EXPECT_EQ(c.CX, bit_tested ? 12 : 58);
        EXPECT_EQ(c.ES, r->key_seg_word ? FAR_DATA : ENTRY_ES);
        // The argument word: the count for the write-back and key-bit
        // variants, which keep it there; t for the others.
        const uint16_t arg = mem_rd16(c.SS, run.sp_after);
        if (r->variant == DELAY_WRITE_BACK || r->variant == DELAY_KEY_BIT)
            EXPECT_EQ(arg, (uint16_t)q);
        else
            EXPECT_EQ(arg, k.t);
    }
}

// Below 58 ms nothing waits: nothing is written but the three saved words,
// no poll point is passed and the registers of the wait keep their values.
TEST(TickDelay, ShortOrNegativeTimesReturnAtOnce) {
    for (const TickDelayRow &r : kTickDelayRows) {
        for (uint16_t t : {57, 0, 0xFFFF, 0x8000}) {
            SCOPED_TRACE(testing::Message() << r.prog << ":" << std::hex << r.off << " t " << t);
            CpuContext c;
            gh_reset(&c);
            gh_register(r.prog);
            const uint16_t ds = rt_seg(do2_module_find(r.prog)->dgroup);
            c.DS = c.SS = ds;
            c.ES = ENTRY_ES;
            c.CX = 0xC0C0;
            c.DX = 0xD0D0;
            c.SP = 0xF000;
            if (r.key_seg_word) {
                mem_wr16(ds, r.key_seg_word, FAR_DATA);
                mem_wr16(FAR_DATA, r.key_item, 0xFFFF);
            }
            mem_wr32(ds, r.tick_count, 0x01020304);
            rt_poll_countdown = 100;
            gh_push_args(&c, {t});
            const uint32_t writes = g_mem_writes;
            gh_far_call(&c, r.seg, r.off);
            EXPECT_EQ(g_mem_writes - writes, 4u + 6u);  // the return address and three saved words
            EXPECT_EQ(c.AX, 0);
            EXPECT_EQ(c.CX, 0xC0C0);
            EXPECT_EQ(c.DX, 0xD0D0);
            EXPECT_EQ(c.ES, ENTRY_ES);
            EXPECT_EQ(c.SP, gh_sp_after_args());
            EXPECT_EQ(rt_poll_countdown, 100);
            EXPECT_EQ(g_gh_poll_count, 0);
            EXPECT_EQ(mem_rd32(ds, r.tick_count), 0x01020304u);
            if (r.key_seg_word) {
                EXPECT_EQ(mem_rd16(FAR_DATA, r.key_item), 0xFFFF);
            }
            EXPECT_EQ(mem_rd16(c.SS, c.SP), t);
        }
    }
}

// The music-keeping delay restarts a song that has ended, after its key test;
// a play that starts nothing leaves the rest of the wait plain.
TEST(TickDelay, TheMusicKeepingDelayRestartsTheSong) {
    struct MusicCase {
        uint8_t playing;
        bool starts;
        int key_at;
        uint16_t key_before;
        uint16_t ax;
        int polls, play_calls;
        uint8_t playing_after, restart_after;
    };
    const MusicCase kMusic[] = {
        {1, true, 0, 0, 0, 17, 0, 1, 0x55},    // a song plays: only tested
        {0, true, 0, 0, 0, 17, 1, 1, 0x00},    // ended: restarted once
        {0, false, 0, 0, 0, 17, 1, 0, 0x00},   // the player starts nothing: asked once, then a plain wait
        {0, true, 1, 0, 1, 1, 0, 0, 0x55},     // the key ends the wait before the restart
        {0, true, 0, 1, 1, 1, 0, 0, 0x55},     // a key byte already set
        {0, true, 4, 0, 1, 4, 1, 1, 0x00},
    };
    for (const MusicCase &k : kMusic) {
        SCOPED_TRACE(testing::Message() << "playing " << (int)k.playing << " starts " << k.starts << " key at "
                                        << k.key_at);
        g_play_starts = k.starts;
        DelayRun run = run_delay("pro4", 0x01A4, 1000, 1, k.key_at, k.key_before, k.playing);
        const TickDelayRow *r = delay_row("pro4", 0x01A4);
        EXPECT_EQ(run.c.AX, k.ax);
        EXPECT_EQ(g_gh_poll_count, k.polls);
        EXPECT_EQ(run.play_calls, k.play_calls);
        EXPECT_EQ(mem_rd8(FAR_DATA, r->music_playing), k.playing_after);
        EXPECT_EQ(mem_rd8(FAR_DATA, r->restart_off), k.restart_after);
        if (k.play_calls > 0) {
            const GhCall &call = g_gh_calls[0];
            EXPECT_EQ(call.stack[0], 0x0212);
            EXPECT_EQ(call.stack[1], rt_seg(0x0808));
            EXPECT_EQ(call.regs.DS, run.before.DS);
            EXPECT_EQ(call.regs.CS, rt_seg(0x0390));
        }
        EXPECT_EQ(run.c.SP, run.sp_after);
        EXPECT_EQ(run.c.SI, run.before.SI);
        // After the pass that asked, the wait writes no guest memory between
        // polls (only the poll's four counter bytes), so the poll sees an
        // idle guest and a headless clock moves on to the next tick.
        if (k.key_at == 0 && k.key_before == 0) {
            for (int i = 2; i < k.polls && i < 8; ++i)
                EXPECT_EQ(g_script.writes_at[i] - g_script.writes_at[i - 1], 4u) << "between polls " << i;
        }
    }
}

}  // namespace

namespace {

// A song that has played and ends during the wait is started again on the
// next pass, each time it ends; a restart that starts nothing leaves the rest
// of the wait plain.
TEST(TickDelay, TheMusicKeepingDelayRestartsASongEachTimeItEnds) {
    struct Case {
        int ends[2];
        bool starts;
        int play_calls;
        uint8_t playing_after;
    } cases[] = {
        {{5, 11}, true, 2, 1},
        {{1, 16}, true, 2, 1},
        {{5, 0}, true, 1, 1},
        {{5, 11}, false, 1, 0},
        {{17, 0}, true, 1, 1},  // ends at the last poll: its pass restarts it before the count is tested
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "ends at " << k.ends[0] << ", " << k.ends[1] << " starts " << k.starts);
        g_play_starts = k.starts;
        g_song_ends_at[0] = k.ends[0];
        g_song_ends_at[1] = k.ends[1];
        DelayRun run = run_delay("pro4", 0x01A4, 1000, 1, 0, 0, 1);
        g_song_ends_at[0] = g_song_ends_at[1] = 0;
        const TickDelayRow *r = delay_row("pro4", 0x01A4);
        EXPECT_EQ(run.c.AX, 0);
        EXPECT_EQ(g_gh_poll_count, 17);
        EXPECT_EQ(run.play_calls, k.play_calls);
        EXPECT_EQ(mem_rd8(FAR_DATA, r->music_playing), k.playing_after);
        EXPECT_EQ(mem_rd8(FAR_DATA, r->restart_off), k.play_calls ? 0x00 : 0x55);
    }
}

}  // namespace

namespace {

// What a run of the delay left, as one line a bounded child hands back.
std::string delay_summary(const DelayRun &run, const char *prog, uint16_t off) {
    bool at_poll = true;
    for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) at_poll = at_poll && g_gh_polls[i].addr == poll_of(prog, off);
    return "ax=" + std::to_string(run.c.AX) + " polls=" + std::to_string(g_gh_poll_count) +
           " at_poll=" + std::to_string(at_poll) + " play_calls=" + std::to_string(run.play_calls) +
           " calls_before_poll1=" + std::to_string(g_gh_poll_count ? g_script.calls_at[0] : -1) +
           " countdown_left=" + std::to_string(INT32_MAX - rt_poll_countdown);
}

std::string expected(int ax, int polls, int play_calls, int calls_before_poll1, int countdown_left) {
    return "ax=" + std::to_string(ax) + " polls=" + std::to_string(polls) + " at_poll=1 play_calls=" +
           std::to_string(play_calls) + " calls_before_poll1=" + std::to_string(calls_before_poll1) +
           " countdown_left=" + std::to_string(countdown_left);
}

// The wait costs the host nothing per poll: with the countdown never running
// out by itself, every variant still reaches the poll at its next pass and
// waits its ticks (one a poll), or ends on its key. A wait that kept the plain
// countdown would spend 2^31 passes on each of its 86 polls (the child's time
// bound ends it). The first pass counts down as usual: what it finds after
// its poll point (a key, a song to restart) is not known before.
TEST(TickDelay, AWaitReachesEachPollAtItsNextPass) {
    struct Case {
        const char *prog;
        uint16_t off;
        int key_at;
        uint8_t playing;
        int ax, polls, play_calls, calls_before_poll1;
    };
    const Case kCases[] = {
        {"epil", 0x0197, 0, 1, 0, 86, 0, 0},   // key byte
        {"epil", 0x0197, 40, 1, 1, 40, 0, 0},  // key byte, a key at poll 40
        {"pro1", 0x0186, 0, 1, 0, 86, 0, 0},   // clearing key bit
        {"pwd", 0x01B5, 0, 1, 0, 86, 0, 0},    // key bit
        {"jex2b", 0x0184, 0, 1, 0, 86, 0, 0},  // clearing plain
        {"pro3", 0x01A4, 0, 1, 0, 86, 0, 0},   // plain
        {"st2", 0x0193, 0, 1, 86, 86, 0, 0},   // write-back
        {"pro4", 0x01A4, 0, 1, 0, 86, 0, 0},   // music-keeping, the song playing
        // The song has ended: the first pass restarts it before any poll.
        {"pro4", 0x01A4, 0, 0, 0, 86, 1, 1},
    };
    for (const Case &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.prog << ":" << std::hex << k.off << std::dec << " key at " << k.key_at
                                        << " playing " << (int)k.playing);
        const std::string text = run_bounded_text([&] {
            g_play_starts = true;
            const DelayRun run = run_delay(k.prog, k.off, 5000, 1, k.key_at, 0, k.playing, true);
            return delay_summary(run, k.prog, k.off);
        });
        // Each poll leaves the countdown at its largest value; the passes
        // after the last one count nothing down.
        EXPECT_EQ(text, expected(k.ax, k.polls, k.play_calls, k.calls_before_poll1, 0));
    }
}

// A key byte or bit already set at the call ends the wait after the first
// pass, which counts the countdown down once and polls nothing, as a plain
// poll point with its countdown left does.
TEST(TickDelay, AKeyAlreadySetEndsTheWaitWithoutAPoll) {
    struct Case {
        const char *prog;
        uint16_t off;
        uint16_t key_before;
    };
    const Case kCases[] = {{"epil", 0x0197, 1}, {"pwd", 0x01B5, 0x1000}, {"pro4", 0x01A4, 1}, {"pro4", 0x023B, 1}};
    for (const Case &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.prog << ":" << std::hex << k.off);
        const std::string text = run_bounded_text(
            [&] { return delay_summary(run_delay(k.prog, k.off, 1000, 1, 0, k.key_before, 1, true), k.prog, k.off); });
        EXPECT_EQ(text, expected(1, 0, 0, -1, 1));
    }
}

}  // namespace
