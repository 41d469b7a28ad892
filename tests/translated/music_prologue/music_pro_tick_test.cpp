// The prologue player's tick entry and music tick, every copy: the entry's
// playing test; a three-track song handed out through recording fakes at the
// three handler pointers with the real track advance and number reader (the
// order by song time and track, running status, the dispatch by F0h, F7h and
// FFh, the waits returned); the loop's ends with a fake advance, its calls'
// return addresses, and where each copy keeps the wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/crt_stream.h"
#include "runtime/runner.h"
#include "tests/support/guest_harness.h"
#include "tests/support/midi_fixture.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/loader/loader.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

struct TickFigures {
    const char *prog;
    uint16_t seg, entry, tick, advance, stop;
    bool wait_in_local;
};

// As the tick's tables list them; the stop is the advance's callee.
const TickFigures kTicks[] = {
    {"pro1", 0x02B5, 0x0FB1, 0x0FE4, 0x05F8, 0x04AA, false},
    {"pro2", 0x029B, 0x0FB7, 0x0FEA, 0x05FE, 0x04B0, false},
    {"pro3", 0x0180, 0x0FAB, 0x0FDE, 0x05F2, 0x04A4, false},
    {"pro4", 0x0390, 0x0FB7, 0x0FEA, 0x05FE, 0x04B0, false},
    {"pwd", 0x00FC, 0x102F, 0x1062, 0x0620, 0x04C7, true},
};

constexpr uint16_t HANDLER_SEG = 0x0600;  // the handler fakes (relative)
constexpr uint16_t DATA_OFF = 0x0010, META_OFF = 0x0020, CHANNEL_OFF = 0x0030;
constexpr uint16_t SONG_SEG = 0x3000;
constexpr uint16_t WRONG_PARA = 0x7000;

const MusicProState *g_ms;

uint16_t far_seg() { return rt_seg(g_ms->far_seg); }

// The current track's position, through g_music_cur_pos.
uint32_t position() {
    const uint16_t entry = mem_rd16(far_seg(), g_ms->cur_pos);
    return mem_rd32(mem_rd16(far_seg(), (uint16_t)(g_ms->cur_pos + 2)), entry);
}
uint8_t byte_at(uint32_t pos, uint16_t ahead = 0) { return mem_rd8((uint16_t)(pos >> 16), (uint16_t)(pos + ahead)); }
void move_on(uint16_t by) {
    const uint16_t entry = mem_rd16(far_seg(), g_ms->cur_pos);
    const uint16_t seg = mem_rd16(far_seg(), (uint16_t)(g_ms->cur_pos + 2));
    mem_wr16(seg, entry, (uint16_t)(mem_rd16(seg, entry) + by));
}

// What a handler fake saw.
struct Seen {
    char kind;  // 'D'ata, 'M'eta, 'C'hannel
    uint16_t status;
    uint16_t track;
    uint32_t now;
    uint8_t first;  // the byte at the position
};
std::vector<Seen> g_seen;

void note(CpuContext *c, char kind) {
    g_seen.push_back({kind, mem_rd16(c->SS, (uint16_t)(c->SP + 4)), mem_rd16(c->DS, g_ms->cur_track),
                      mem_rd32(c->DS, g_ms->time), byte_at(position())});
}
// Each fake moves the position past its event, as a handler must.
void data_fake(CpuContext *c) {
    note(c, 'D');
    move_on((uint16_t)(1 + byte_at(position())));
}
void meta_fake(CpuContext *c) {
    note(c, 'M');
    const uint32_t pos = position();
    if (byte_at(pos) == 0x2F) {
        const uint16_t at = mem_rd16(far_seg(), g_ms->cur_status);
        mem_wr8(mem_rd16(far_seg(), (uint16_t)(g_ms->cur_status + 2)), at, 0x2F);
    }
    move_on((uint16_t)(2 + byte_at(pos, 1)));
}
void channel_fake(CpuContext *c) {
    note(c, 'C');
    const uint16_t cls = mem_rd16(c->SS, (uint16_t)(c->SP + 4)) & 0xF0;
    move_on(cls == 0xC0 || cls == 0xD0 ? 1 : 2);
}

struct Rig {
    CpuContext c;
    const TickFigures *f;
    int data, meta, channel, stop, advance;
};

// The handler pointers on the fakes; only the words the tick (and, with
// `real_advance`, the advance and the reader) use hold the far paragraph.
void rig(Rig &r, const TickFigures &f, bool real_advance, uint16_t advance_ax = 0,
         void (*advance_action)(CpuContext *) = nullptr) {
    r.f = &f;
    g_seen.clear();
    gh_reset(&r.c);
    g_ms = music_pro_state_find(f.prog);
    ASSERT_NE(g_ms, nullptr);
    fake_lshl(f.prog);
    r.data = gh_fake(HANDLER_SEG, DATA_OFF, "data", GH_RET_FAR, 0, -1, data_fake);
    r.meta = gh_fake(HANDLER_SEG, META_OFF, "meta", GH_RET_FAR, 0, -1, meta_fake);
    r.channel = gh_fake(HANDLER_SEG, CHANNEL_OFF, "channel", GH_RET_FAR, 0, -1, channel_fake);
    r.stop = gh_fake(f.seg, f.stop, "stop", GH_RET_FAR);
    r.advance = real_advance ? -1 : gh_fake(f.seg, f.advance, "advance", GH_RET_FAR, advance_ax, -1, advance_action);
    gh_register(f.prog);
    gh_expect_registered(f.prog, f.seg, f.entry);
    gh_expect_registered(f.prog, f.seg, f.tick);
    const uint16_t far = far_seg();
    for (int w = 0; w < MPW_COUNT; ++w)
        if (g_ms->word[w] != MUSIC_NONE) mem_wr16(r.c.DS, g_ms->word[w], WRONG_PARA);
    std::vector<MusicProWord> used = {MPW_CUR_POS,          MPW_TICK_CUR_STATUS,      MPW_TICK_DATA_HANDLER,
                                      MPW_TICK_META_HANDLER, MPW_TICK_CHANNEL_HANDLER, MPW_TICK_SONG_ENDED,
                                      MPW_TICK_PLAYING};
    if (real_advance)
        used.insert(used.end(), {MPW_CUR_STATUS, MPW_ADV_TRACK_TIME, MPW_ADV_TRACK_STATUS, MPW_ADV_TRACK_COUNT,
                                 MPW_ADV_REPEAT, MPW_ADV_SONG_ENDED, MPW_ADV_TRACK_TIME_2});
    for (MusicProWord w : used) mem_wr16(r.c.DS, g_ms->word[w], far);
    const uint16_t offs[3] = {DATA_OFF, META_OFF, CHANNEL_OFF};
    const uint16_t ptrs[3] = {g_ms->data_handler, g_ms->meta_handler, g_ms->channel_handler};
    for (int i = 0; i < 3; ++i) {
        mem_wr16(far, ptrs[i], offs[i]);
        mem_wr16(far, (uint16_t)(ptrs[i] + 2), rt_seg(HANDLER_SEG));
    }
    mem_wr8(far, g_ms->song_ended, 0);
    mem_wr8(far, g_ms->repeat, 0);
}

// The tracks primed as the loader and start playback leave them: track i's
// data at SONG_SEG:100h × (i + 1), its position past its first delta time,
// its time that delta, its status the byte there; track 0 current at song time 0.
void prime(const Rig &r, const std::vector<MidiBytes> &tracks) {
    const uint16_t far = far_seg();
    mem_wr16(far, g_ms->track_count, (uint16_t)tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const uint16_t at = (uint16_t)(0x100 * (i + 1));
        mem_write_block(SONG_SEG, at, tracks[i].data(), tracks[i].size());
        uint32_t delta = 0;
        size_t n = 0;
        do delta = delta << 7 | (tracks[i][n] & 0x7F);
        while (tracks[i][n++] & 0x80);
        mem_wr16(far, (uint16_t)(g_ms->track_pos + 4 * i), (uint16_t)(at + n));
        mem_wr16(far, (uint16_t)(g_ms->track_pos + 4 * i + 2), SONG_SEG);
        mem_wr32(far, (uint16_t)(g_ms->next_time + 4 * i), delta);
        mem_wr8(far, (uint16_t)(g_ms->track_status + i), tracks[i][n]);
    }
    mem_wr32(far, g_ms->cur_pos, (uint32_t)far << 16 | g_ms->track_pos);
    mem_wr32(far, g_ms->cur_status, (uint32_t)far << 16 | g_ms->track_status);
    mem_wr32(r.c.DS, g_ms->time, 0);
    mem_wr16(r.c.DS, g_ms->cur_track, 0);
}

uint16_t tick(Rig &r) {
    far_call_keeping(&r.c, r.f->seg, r.f->tick, GH_STACK_TOP);
    return r.c.AX;
}

TEST(MusicProTick, TheEntryRunsTheTickOnlyWhilePlaying) {
    for (const TickFigures &f : kTicks) {
        SCOPED_TRACE(f.prog);
        Rig r;
        gh_reset(&r.c);
        g_ms = music_pro_state_find(f.prog);
        ASSERT_NE(g_ms, nullptr);
        const int tick_fake = gh_fake(f.seg, f.tick, "tick", GH_RET_FAR, 0x0123);
        gh_register(f.prog);
        gh_expect_registered(f.prog, f.seg, f.entry);
        for (int w = 0; w < MPW_COUNT; ++w)
            if (g_ms->word[w] != MUSIC_NONE) mem_wr16(r.c.DS, g_ms->word[w], WRONG_PARA);
        mem_wr16(r.c.DS, g_ms->word[MPW_TICK_PLAYING], far_seg());
        for (uint8_t playing : {0, 1}) {
            SCOPED_TRACE(playing);
            g_gh_call_count = 0;
            mem_wr8(far_seg(), g_ms->playing, playing);
            far_call_keeping(&r.c, f.seg, f.entry, GH_STACK_TOP);
            if (playing) {
                EXPECT_EQ(r.c.AX, 0x0123);
                ASSERT_EQ(g_gh_call_count, 1);
                expect_calls(0, f.seg, f.entry, {{tick_fake, 0x2A, {}}});
            } else {
                EXPECT_EQ(r.c.AX, 1);
                EXPECT_EQ(g_gh_call_count, 0);
            }
        }
    }
}

TEST(MusicProTick, HandsOutASongByTimeAndTrack) {
    // Track 0: a note, the same note's running status, a tempo event, a note
    // off, its end. Track 1: a program change, a note, system-exclusive data
    // 300 ticks later, its end. Track 2: a controller and its running
    // status, its end.
    const std::vector<MidiBytes> tracks = {
        midi_track_data({midi_note_on(0, 0, 0x3C, 0x40), midi_note_on(0, 0, 0x3E, 0x40), midi_tempo(10, 500000),
                         midi_note_off(5, 0, 0x3C), midi_end_of_track()},
                        true),
        midi_track_data({midi_program(0, 0, 5), midi_note_on(10, 0, 0x40, 0x50),
                         {300, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}}, midi_end_of_track()}),
        midi_track_data({{5, {0xB0, 0x07, 0x64}}, {5, {0xB0, 0x0A, 0x40}}, midi_end_of_track()}, true),
    };
    const std::vector<Seen> want = {
        {'C', 0x90, 0, 0, 0x3C},  {'C', 0x90, 0, 0, 0x3E},  {'C', 0xC0, 1, 0, 0x05},   // song time 0
        {'C', 0xB0, 2, 5, 0x07},                                                        // 5
        {'M', 0xFF, 0, 10, 0x51}, {'C', 0x90, 1, 10, 0x40}, {'C', 0xB0, 2, 10, 0x0A},  // 10
        {'M', 0xFF, 2, 10, 0x2F},
        {'C', 0x80, 0, 15, 0x3C}, {'M', 0xFF, 0, 15, 0x2F},                            // 15
        {'D', 0xF0, 1, 310, 0x03}, {'M', 0xFF, 1, 310, 0x2F},                          // 310
    };
    const uint16_t waits[] = {5, 5, 5, 295, 1};
    for (const TickFigures &f : kTicks) {
        SCOPED_TRACE(f.prog);
        Rig r;
        rig(r, f, true);
        prime(r, tracks);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        for (uint16_t w : waits) EXPECT_EQ(tick(r), w);
        ASSERT_EQ(g_seen.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g_seen[i].kind, want[i].kind);
            EXPECT_EQ(g_seen[i].status, want[i].status);
            EXPECT_EQ(g_seen[i].track, want[i].track);
            EXPECT_EQ(g_seen[i].now, want[i].now);
            EXPECT_EQ(g_seen[i].first, want[i].first);
        }
        // The song ended without repeat: the advance stopped it.
        EXPECT_EQ(mem_rd8(far_seg(), g_ms->song_ended), 1);
        int stops = 0, loops = 0;
        for (int i = 0; i < g_gh_call_count; ++i) stops += g_gh_calls[i].fake == r.stop;
        EXPECT_EQ(stops, 1);
        // The loop polls at its back edge once per event after the first of a call.
        for (int i = 0; i < g_gh_poll_count; ++i) loops += g_gh_polls[i].addr == f.seg * 16u + f.tick + 0x104;
        EXPECT_EQ(loops, (int)want.size() - 5);
    }
}

// The advance fake's action: the song ends there.
void song_ends(CpuContext *) { mem_wr8(far_seg(), g_ms->song_ended, 1); }

TEST(MusicProTick, EndsOnAWaitOrTheEndAndReturnsAtLeastOne) {
    struct Case {
        const char *what;
        uint16_t advance_ax;
        bool ends;
        uint16_t result;
    } cases[] = {
        {"a wait of 7", 7, false, 7},
        {"a wait of 1", 1, false, 1},
        {"a wait of FFFFh", 0xFFFF, false, 0xFFFF},
        {"the song ends", 0, true, 1},
    };
    for (const TickFigures &f : kTicks)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << ": " << t.what);
            Rig r;
            rig(r, f, false, t.advance_ax, t.ends ? song_ends : nullptr);
            // A data byte in running status F7h: the data handler.
            prime(r, {{0x00, 0x02, 0x11, 0x22}});
            mem_wr8(far_seg(), g_ms->track_status, 0xF7);
            const uint16_t track = (uint16_t)(mem_rd16(far_seg(), g_ms->track_pos));
            // The frame word below the saved BP holds a mark of the test's own.
            mem_wr16(r.c.SS, (uint16_t)(GH_STACK_TOP - 8), 0xBEEF);
            EXPECT_EQ(tick(r), t.result);
            ASSERT_EQ(g_gh_call_count, 2);
            expect_calls(0, f.seg, f.tick, {{r.data, 0x95, {0xF7}}, {r.advance, 0xF2, {}}});
            // The data handler left the position past the data; the running status stayed.
            EXPECT_EQ(mem_rd16(far_seg(), g_ms->track_pos), track + 3);
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->track_status), 0xF7);
            // The code-entry copy keeps the wait in its frame word; the others leave it alone.
            EXPECT_EQ(mem_rd16(r.c.SS, (uint16_t)(GH_STACK_TOP - 8)), f.wait_in_local ? t.advance_ax : 0xBEEF);
        }
}

TEST(MusicProTick, DispatchesByTheRunningStatus) {
    struct Case {
        std::vector<uint8_t> bytes;  // at the position
        uint8_t status_before;       // the track's running status
        char kind;
        uint16_t ret;
        uint16_t status;
        uint16_t moved;  // by the tick itself
    } cases[] = {
        {{0xF0, 0x01, 0x00}, 0x90, 'D', 0x95, 0xF0, 1}, {{0xF7, 0x00}, 0x90, 'D', 0x95, 0xF7, 1},
        {{0xFF, 0x01, 0x00}, 0x90, 'M', 0xCB, 0xFF, 1}, {{0x90, 0x3C, 0x40}, 0xB0, 'C', 0xEA, 0x90, 1},
        {{0xF8, 0x00, 0x00}, 0x90, 'C', 0xEA, 0xF8, 1}, {{0x3C, 0x40}, 0x45, 'C', 0xEA, 0x45, 0},
        {{0x01, 0x00}, 0xFF, 'M', 0xCB, 0xFF, 0},
        {{0x40, 0x7F}, 0x91, 'C', 0xEA, 0x91, 0}, {{0x7F, 0x40}, 0xB2, 'C', 0xEA, 0xB2, 0},  // bit 6 alone is data
    };
    for (const TickFigures &f : kTicks)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " " << std::hex << (int)t.bytes[0]);
            Rig r;
            rig(r, f, false, 3);
            prime(r, {midi_cat({0x00}, t.bytes)});
            mem_wr8(far_seg(), g_ms->track_status, t.status_before);
            tick(r);
            ASSERT_EQ(g_seen.size(), 1u);
            EXPECT_EQ(g_seen[0].kind, t.kind);
            EXPECT_EQ(g_seen[0].status, t.status);
            EXPECT_EQ(g_seen[0].first, t.bytes[t.moved]);
            EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(f.tick + t.ret));
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->track_status), t.status);
        }
}

// A song whose reader loaded fewer bytes than its track holds: the track
// ends where they end, and no event that would take a byte past them is
// handed out; the song is named once. The whole track stays in memory
// behind the cut.
TEST(MusicProTick, ATrackEndsWhereTheLoadedBytesEnd) {
    // 00 90 3C 40 | 10 90 3E 40 | 00 FF 2F 00, from SONG_SEG:100h.
    const MidiBytes track = {0x00, 0x90, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    const struct {
        uint32_t loaded;
        size_t handed;
    } cuts[] = {{12, 3}, {9, 2}, {7, 1}, {5, 1}, {4, 1}, {2, 0}};
    for (const TickFigures &f : kTicks) {
        for (const auto &cut : cuts) {
            SCOPED_TRACE(std::string(f.prog) + " loaded " + std::to_string(cut.loaded));
            ++g_program_runs;  // each case in a program run of its own
            Rig r;
            rig(r, f, true);
            prime(r, {track});
            crt_count_read(cut.loaded, "CUT.MID");  // the read the song's bytes came from
            song_loaded(SONG_SEG, 0x100, cut.loaded);
            testing::internal::CaptureStderr();
            for (int call = 0; call < 8 && !mem_rd8(far_seg(), g_ms->song_ended); ++call) tick(r);
            // The song's file is known where the song was started from its load.
            const std::string err = testing::internal::GetCapturedStderr();
            if (cut.loaded < track.size()) {
                EXPECT_EQ(err.rfind("do2: ", 0), 0u) << err;
                EXPECT_NE(err.find(" ends before the end of a track; the track ends there\n"), std::string::npos) << err;
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            } else {
                EXPECT_EQ(err, "");
            }
            EXPECT_EQ(g_seen.size(), cut.handed);
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->song_ended), 1);
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->track_status), 0x2F);
            EXPECT_LE((uint16_t)position(), 0x100 + cut.loaded);
        }
    }
}

// A meta or system-exclusive event whose length runs past the loaded bytes
// ends its track, also a length a few bytes short of 4 GiB, whose low word
// would carry the position round its segment to a byte of the event itself.
// The event is the track's last: a note, then the event and two data bytes.
TEST(MusicProTick, AnEventWhoseLengthRunsPastTheLoadedBytesEndsItsTrack) {
    const struct {
        uint8_t status;
        uint32_t length;
        size_t handed;
    } kLengths[] = {{0xFF, 2, 2}, {0xFF, 3, 1}, {0xFF, 0xFFFFFFFEu, 1}, {0xF0, 2, 2}, {0xF0, 0xFFFFFFFEu, 1}};
    for (const TickFigures &f : kTicks) {
        for (const auto &k : kLengths) {
            SCOPED_TRACE(testing::Message() << f.prog << " status " << std::hex << (int)k.status << " length " << k.length);
            MidiBytes event = {k.status};
            if (k.status == 0xFF) event.push_back(0x01);
            event = midi_cat(midi_cat(event, midi_vlq(k.length)), {0x41, 0x42});
            const MidiBytes track = midi_cat({0x00, 0x90, 0x3C, 0x40, 0x00}, event);
            Rig r;
            rig(r, f, true);
            prime(r, {track});
            song_loaded(SONG_SEG, 0x100, (uint32_t)track.size());
            for (int call = 0; call < 8 && !mem_rd8(far_seg(), g_ms->song_ended); ++call) tick(r);
            EXPECT_EQ(g_seen.size(), k.handed);
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->song_ended), 1);
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->track_status), 0x2F);
        }
    }
}

// A song whose loader stored a track count that sets up no track (0, or
// 8000h and more): the tick hands out nothing from the track 0 entries
// another song left, and the advance ends the song at once and stops it. A
// count of 1 plays the same track whole.
TEST(MusicProTick, ASongWithoutATrackEndsBeforeItsFirstEvent) {
    const MidiBytes track = {0x00, 0x90, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00};
    const struct {
        uint16_t count;
        size_t handed;
    } kCounts[] = {{0, 0}, {0x8000, 0}, {0xFFFF, 0}, {1, 3}};
    for (const TickFigures &f : kTicks) {
        for (const auto &k : kCounts) {
            SCOPED_TRACE(std::string(f.prog) + " count " + std::to_string(k.count));
            Rig r;
            rig(r, f, true);
            prime(r, {track});
            mem_wr16(far_seg(), g_ms->track_count, k.count);
            for (int call = 0; call < 8 && !mem_rd8(far_seg(), g_ms->song_ended); ++call) tick(r);
            EXPECT_EQ(g_seen.size(), k.handed);
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->song_ended), 1);
            EXPECT_EQ(mem_rd8(far_seg(), g_ms->track_status), 0x2F);
            int stops = 0;
            for (int i = 0; i < g_gh_call_count; ++i) stops += g_gh_calls[i].fake == r.stop;
            EXPECT_EQ(stops, 1);
        }
    }
}

// One call hands out at most 4096 events; the next goes on where it
// stopped. The bound is said once, as the line of the song the player
// started, naming the file it was read from.
TEST(MusicProTick, OneCallHandsOutAtMost4096Events) {
    std::vector<MidiEvent> events;
    for (int i = 0; i < 5000; ++i) events.push_back(midi_note_on(0, 0, 60, 1));
    events.push_back(midi_end_of_track());
    const MidiBytes track = midi_track_data(events);
    for (const TickFigures &f : kTicks) {
        SCOPED_TRACE(f.prog);
        ++g_program_runs;  // each copy in a program run of its own
        Rig r;
        rig(r, f, true);
        prime(r, {track});
        crt_count_read((uint32_t)track.size(), "S1.MID");  // the read the song's bytes came from
        song_loaded(SONG_SEG, 0x100, (uint32_t)track.size());
        song_started(SONG_SEG, 0x100);
        testing::internal::CaptureStderr();
        EXPECT_EQ(tick(r), 1);
        EXPECT_EQ(g_seen.size(), 4096u);
        EXPECT_EQ(mem_rd8(far_seg(), g_ms->song_ended), 0);
        EXPECT_EQ(tick(r), 1);
        EXPECT_EQ(g_seen.size(), 5001u);
        EXPECT_EQ(mem_rd8(far_seg(), g_ms->song_ended), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "do2: song file S1.MID holds more than 4096 events on one tick; the rest wait for the next tick\n");
    }
}

}  // namespace
