// The event reader reaches each of its seven far variables through a DGROUP
// word of its own: g_music_cur_pos, g_music_cur_status, the three handler
// pointers, g_music_track_count (for the cue track) and g_music_song_ended.
// Here each word holds a paragraph of its own, the variable sits on its
// word's paragraph and every other paragraph holds a decoy at the same
// offset: a pointer to another track entry or status byte, a handler that
// records itself as the wrong one, a count that would make the event the cue
// track's, a song already ended. Words and offsets are the figures of
// music_figures.h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

enum { V_CUR_POS, V_CUR_STATUS, V_SYSEX, V_META, V_COUNT, V_CHANNEL, V_ENDED, V_COUNT_OF };
constexpr uint16_t kPara[V_COUNT_OF] = {0x6000, 0x6800, 0x7000, 0x7800, 0x8000, 0x8800, 0x9000};

// The track entries and status bytes the pointers name, in a segment of
// their own: the right ones and the decoys.
constexpr uint16_t PLACES = 0x5800, ENTRY = 0x0000, DECOY_ENTRY = 0x0010, STATUS = 0x0020, DECOY_STATUS = 0x0021;
constexpr uint16_t EVENT_AT = 0x0100, DECOY_EVENT_AT = 0x0200;
// The handlers, fakes at addresses of their own (relative segment).
constexpr uint16_t HANDLERS = 0x0600;
enum { H_SYSEX, H_META, H_CHANNEL, H_WRONG, H_COUNT_OF };

const EventFigures *g_f;
const AdvanceFigures *g_adv;
int g_handler[H_COUNT_OF], g_advance;
int g_advances;
std::string g_seen;

void seen(CpuContext *c, char what) {
    g_seen += what;
    g_seen += "0123456789ABCDEF"[mem_rd16(c->SS, (uint16_t)(c->SP + 4)) & 0x0F];  // the status word's low digit
}
void sysex(CpuContext *c) { seen(c, 's'); }
void meta(CpuContext *c) { seen(c, 'm'); }
void channel(CpuContext *c) { seen(c, 'c'); }
void wrong(CpuContext *c) { seen(c, 'X'); }
// The advance: the next event due at once the first time, then a wait of 7.
void advance(CpuContext *) { g_gh_fakes[g_advance].ax = g_advances++ ? 7 : 0; }  // the fake's AX

void fakes(const char *) {
    void (*const act[H_COUNT_OF])(CpuContext *) = {sysex, meta, channel, wrong};
    for (int h = 0; h < H_COUNT_OF; ++h)
        g_handler[h] = gh_fake(HANDLERS, (uint16_t)(0x10 * h), "handler", GH_RET_FAR, 0, -1, act[h]);
    g_advance = gh_fake(g_adv->seg, g_adv->off, "advance", GH_RET_FAR, 0, -1, advance);
}

uint32_t handler_ptr(int h) { return (uint32_t)rt_seg(HANDLERS) << 16 | (uint16_t)(0x10 * h); }

// Runs the reader on `event` (its first status byte at EVENT_AT), the decoy
// track entry on a meta event; `split` on with the current track 1, the
// right count 5 (no cue) and the decoys 2 (a cue).
uint16_t run(CpuContext *c, const EventFigures &f, const MidiBytes &event, bool split) {
    g_f = &f;
    g_adv = nullptr;
    for (const AdvanceFigures &a : kAdvanceFigures)
        if (std::strcmp(a.prog, f.prog) == 0) g_adv = &a;
    EXPECT_NE(g_adv, nullptr) << f.prog;
    if (!g_adv) return 0;
    g_advances = 0;
    g_seen.clear();
    start(c, f.prog, fakes);
    const uint16_t handler_at[3] = {f.far[V_SYSEX], f.far[V_META], f.far[V_CHANNEL]};
    static const int kHandlerWord[3] = {V_SYSEX, V_META, V_CHANNEL};
    for (int v = 0; v < V_COUNT_OF; ++v) {
        const uint16_t p = kPara[v];
        mem_wr16(c->DS, f.w[v], p);
        mem_wr32(p, f.far[V_CUR_POS], (uint32_t)PLACES << 16 | (v == V_CUR_POS ? ENTRY : DECOY_ENTRY));
        mem_wr32(p, f.far[V_CUR_STATUS], (uint32_t)PLACES << 16 | (v == V_CUR_STATUS ? STATUS : DECOY_STATUS));
        for (int h = 0; h < 3; ++h) mem_wr32(p, handler_at[h], handler_ptr(v == kHandlerWord[h] ? h : H_WRONG));
        mem_wr16(p, f.far[V_COUNT], v == V_COUNT ? 5 : 2);
        mem_wr8(p, f.far[V_ENDED], v == V_ENDED ? 0 : 1);
    }
    mem_wr32(PLACES, ENTRY, (uint32_t)SONG_SEG << 16 | EVENT_AT);
    mem_wr32(PLACES, DECOY_ENTRY, (uint32_t)SONG_SEG << 16 | DECOY_EVENT_AT);
    mem_wr8(PLACES, STATUS, 0x83);
    mem_wr8(PLACES, DECOY_STATUS, 0xFF);
    put_bytes(SONG_SEG, EVENT_AT, event);
    put_bytes(SONG_SEG, DECOY_EVENT_AT, {0xFF, 0x01, 0x00});
    mem_wr8(c->DS, f.split, split ? 1 : 0);
    mem_wr16(c->DS, f.cur_track, 1);
    g_gh_call_count = 0;
    gh_far_call(c, f.seg, f.off);
    return c->AX;
}

TEST(MusicEventsWords, EachVariableThroughItsOwnWord) {
    struct Case {
        MidiBytes event;
        bool split;
        const char *seen;
        uint8_t status;
        uint16_t entry_after;
    } cases[] = {
        // A note on 92h, then its running status again (the handler takes no byte).
        {{0x92, 0x3C, 0x40}, false, "c2c2", 0x92, EVENT_AT + 1},
        {{0x92, 0x3C, 0x40}, true, "c2c2", 0x92, EVENT_AT + 1},
        {{0xF0, 0x01, 0x00}, false, "s0s0", 0xF0, EVENT_AT + 1},
        {{0xFF, 0x01, 0x00}, false, "mFmF", 0xFF, EVENT_AT + 1},
        // A data byte in the running status 83h behind the status pointer.
        {{0x3C, 0x40}, false, "c3c3", 0x83, EVENT_AT},
    };
    for (const EventFigures &f : kEventFigures)
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " " << std::hex << (int)k.event[0] << " split " << k.split);
            CpuContext c;
            EXPECT_EQ(run(&c, f, k.event, k.split), 7);
            EXPECT_EQ(g_seen, k.seen);
            EXPECT_EQ(g_advances, 2);
            EXPECT_EQ(mem_rd8(PLACES, STATUS), k.status);
            EXPECT_EQ(mem_rd8(PLACES, DECOY_STATUS), 0xFF);
            EXPECT_EQ(mem_rd16(PLACES, ENTRY), k.entry_after);
            EXPECT_EQ(mem_rd16(PLACES, DECOY_ENTRY), DECOY_EVENT_AT);
        }
}

}  // namespace
