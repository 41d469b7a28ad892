// The channel-message output of the external MIDI devices: the bytes it
// sends by message class, note-on velocities during a fade, the position it
// leaves, the velocity table of the build that keeps one, and its poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/translated/music_player/music_output.h"

namespace {

using namespace mus;

// The tests place their data on track 1 rather than track 0, so a handler that moved on track 0's
// position whatever the track would fail the position checks.
constexpr int TRACK = 1;

// One call of the handler and what must come of it. `data` is what lies at the track position and
// may hold more than the message takes; the size of `sent` is also how far the position must move.
struct Message {
    const char *what;
    uint16_t status;
    MidiBytes data;
    uint8_t mode, level;
    MidiBytes sent;  // after the status byte
    int velocity;    // recorded on the status's channel by the build that keeps them; -1: none
};

// During a fade (mode 1 or 2) the level is taken from a note-on velocity and the result stops at
// 0: 64h (100) less 30 is 46h (70), while 14h (20) less 30 gives 0. Mode 0 ignores the level.
// Velocity 80h becomes 0 in a fade even at level 0, as a negative signed byte would, but goes out
// unchanged without one. The class comes from bits 4 to 6 of the status alone: 45h takes one data
// byte like C5h, and 1Bh fades like 9Bh.
const Message kMessages[] = {
    {"note on, no fade", 0x93, {0x3C, 0x64}, 0, 0, {0x3C, 0x64}, 0x64},
    {"note on, fade out at 30", 0x93, {0x3C, 0x64}, 2, 30, {0x3C, 0x46}, 0x46},
    {"note on, fade in at 20h", 0x90, {0x3C, 0x64}, 1, 0x20, {0x3C, 0x44}, 0x44},
    {"level above the velocity", 0x9A, {0x3C, 0x14}, 2, 30, {0x3C, 0x00}, 0x00},
    {"level 127", 0x9F, {0x40, 0x7F}, 1, 127, {0x40, 0x00}, 0x00},
    {"velocity 0 stays 0", 0x93, {0x3C, 0x00}, 2, 30, {0x3C, 0x00}, 0x00},
    {"mode 0 with a level", 0x93, {0x3C, 0x64}, 0, 30, {0x3C, 0x64}, 0x64},
    {"a finished fade in", 0x93, {0x3C, 0x64}, 1, 0, {0x3C, 0x64}, 0x64},
    {"velocity 80h during a fade", 0x93, {0x3C, 0x80}, 2, 0, {0x3C, 0x00}, 0x00},
    {"velocity 80h without a fade", 0x93, {0x3C, 0x80}, 0, 0, {0x3C, 0x80}, 0x80},
    {"note off during a fade", 0x83, {0x3C, 0x64}, 2, 30, {0x3C, 0x64}, -1},
    {"key pressure during a fade", 0xA1, {0x3C, 0x64}, 2, 30, {0x3C, 0x64}, -1},
    {"control change during a fade", 0xB5, {0x07, 0x7F}, 2, 30, {0x07, 0x7F}, -1},
    {"pitch bend during a fade", 0xE2, {0x00, 0x40}, 2, 30, {0x00, 0x40}, -1},
    {"program change", 0xC5, {0x10, 0x99}, 2, 30, {0x10}, -1},
    {"channel pressure", 0xD4, {0x70, 0x99}, 2, 30, {0x70}, -1},
    {"F8h alone", 0xF8, {0x3C, 0x64}, 2, 30, {}, -1},
    {"F1h alone", 0xF1, {0x3C, 0x64}, 0, 0, {}, -1},
    {"status 00h: two data bytes", 0x00, {0x3C, 0x64}, 0, 0, {0x3C, 0x64}, -1},
    {"status 45h: one data byte", 0x45, {0x3C, 0x64}, 0, 0, {0x3C}, -1},
    {"status 1Bh: a note on by its class", 0x1B, {0x3C, 0x64}, 2, 4, {0x3C, 0x60}, 0x60},
};

// Readies a machine with `data` at offset `pos` of the track and the fade set. Returns null when
// the machine could not be set up, so callers assert on it before use.
const MusicState *out_machine(CpuContext *c, const char *prog, uint16_t pos, const MidiBytes &data,
                              uint8_t mode, uint8_t level) {
    const MusicState *ms = output_machine(c, prog);
    if (!ms) return nullptr;
    const ChannelOutFigures *o = row_of(kChannelOutFigures, prog);
    put_track(c, ms, TRACK, pos, data);
    mem_wr8(music_far_seg(ms), o->far[3], mode);
    mem_wr8(music_far_seg(ms), ms->fade_level, level);
    // Marker values in the registers the handler must preserve; they are compared after the call.
    c->BP = 0x4B4B;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    return ms;
}

// The far data segment's bytes, to find every byte a call writes there.
std::vector<uint8_t> far_bytes(const MusicState *ms) {
    std::vector<uint8_t> v(0x10000);
    // The counter is 32 bits wide because a 16-bit one would wrap at FFFFh and never end the loop.
    for (uint32_t i = 0; i < 0x10000; ++i) v[i] = mem_rd8(music_far_seg(ms), (uint16_t)i);
    return v;
}

// The far offsets whose bytes changed, leaving out the 256 bytes below the
// stack top, which the far data of some programs overlaps in the harness.
std::vector<uint16_t> changed(const std::vector<uint8_t> &before, const MusicState *ms, const CpuContext &c) {
    const uint32_t stack_top = c.SS * 16u + GH_STACK_TOP;
    std::vector<uint16_t> at;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        // Two segments can name the same byte, so the overlap with the stack is judged by linear
        // address, segment times 16 plus offset.
        const uint32_t linear = music_far_seg(ms) * 16u + i;
        if (linear < stack_top && linear >= stack_top - 0x100) continue;
        if (mem_rd8(music_far_seg(ms), (uint16_t)i) != before[i]) at.push_back((uint16_t)i);
    }
    // The offsets come out in ascending order, which the comparison with the expected list relies
    // on.
    return at;
}

TEST(MusicChannelOut, SendsTheStatusAndTheDataOfItsClass) {
    for (const char *prog : {"ove", "st1", "st22", "tit"}) {
        for (const Message &k : kMessages) {
            SCOPED_TRACE(prog);
            SCOPED_TRACE(k.what);
            CpuContext c;
            const MusicState *ms = out_machine(&c, prog, 0x0500, k.data, k.mode, k.level);
            ASSERT_NE(ms, nullptr);
            const ChannelOutFigures *o = row_of(kChannelOutFigures, prog);
            // The velocity table of the build that keeps one, marked.
            for (int ch = 0; ch < 16; ++ch)
                if (o->words[4] != 0) mem_wr8(music_far_seg(ms), (uint16_t)(o->far[4] + ch), 0xA5);
            // Taken after the table is marked, so the marks themselves do not count as changes.
            const std::vector<uint8_t> before = far_bytes(ms);
            call_handler(&c, o->seg, o->off, k.status);
            ASSERT_EQ(g_midi_count, (int)k.sent.size() + 1);
            EXPECT_EQ(g_midi_bytes[0], k.status);
            for (size_t i = 0; i < k.sent.size(); ++i) EXPECT_EQ(g_midi_bytes[1 + i], k.sent[i]) << i;
            EXPECT_EQ(pos_off(ms, TRACK), 0x0500 + k.sent.size());
            // Nothing else in the far data changes but the position and, in
            // the build that keeps one, the channel's velocity entry.
            std::vector<uint16_t> expected;
            // One offset is enough: from 0500h the position moves by at most 2, which alters only
            // its low byte. A message without data leaves it alone.
            if (!k.sent.empty()) expected.push_back(music_track_pos(ms, TRACK));
            const uint16_t channel_at = (uint16_t)(o->far[4] + (k.status & 0x0F));
            // A velocity equal to the A5h mark would be written without showing as a change.
            if (o->words[4] != 0 && k.velocity >= 0 && k.velocity != 0xA5) {
                expected.push_back(channel_at);
                // The velocity entry may lie below the position in the segment, and `changed`
                // lists offsets from low to high.
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(changed(before, ms, c), expected);
            if (o->words[4] != 0 && k.velocity >= 0) {
                EXPECT_EQ(far_byte(ms, channel_at), k.velocity);
            }
            EXPECT_EQ(c.SP, gh_sp_after_args());
            EXPECT_EQ(c.BP, 0x4B4B);
            EXPECT_EQ(c.SI, 0x5151);
            EXPECT_EQ(c.DI, 0xD1D1);
        }
    }
}

// The second call starts at 0502h, where the first left the position, and must send 92h again
// although the status is the same.
TEST(MusicChannelOut, RunningStatusResendsTheStatusByte) {
    CpuContext c;
    const MusicState *ms = out_machine(&c, "vis4", 0x0500, {0x3C, 0x64, 0x3E, 0x50}, 0, 0);
    ASSERT_NE(ms, nullptr);
    const ChannelOutFigures *o = row_of(kChannelOutFigures, "vis4");
    call_handler(&c, o->seg, o->off, 0x92);
    // Drops the status word that the first call left on the stack, so that the second starts from
    // the same stack level.
    c.SP = (uint16_t)(c.SP + 2);
    call_handler(&c, o->seg, o->off, 0x92);
    const MidiBytes sent(g_midi_bytes, g_midi_bytes + g_midi_count);
    EXPECT_EQ(sent, (MidiBytes{0x92, 0x3C, 0x64, 0x92, 0x3E, 0x50}));
    EXPECT_EQ(pos_off(ms, TRACK), 0x0504);
}

// The note is read at FFFFh and the velocity at 0000h of the same segment. The offset ends at
// 0001h with no carry into the segment word.
TEST(MusicChannelOut, PositionWrapsInsideItsSegment) {
    for (const char *prog : {"so", "st5"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        const MusicState *ms = out_machine(&c, prog, 0xFFFF, {0x3C, 0x64}, 2, 30);
        ASSERT_NE(ms, nullptr);
        const ChannelOutFigures *o = row_of(kChannelOutFigures, prog);
        call_handler(&c, o->seg, o->off, 0x93);
        const MidiBytes sent(g_midi_bytes, g_midi_bytes + g_midi_count);
        EXPECT_EQ(sent, (MidiBytes{0x93, 0x3C, 0x46}));
        EXPECT_EQ(pos_off(ms, TRACK), 0x0001);
        EXPECT_EQ(pos_seg(ms, TRACK), SONG_SEG);
    }
}

// 93h takes two data bytes and C0h one, yet each expects a single poll at the same address: the
// poll belongs to the message, not to its bytes. F8h takes no data and must not reach it.
TEST(MusicChannelOut, PollsAtTheDispatchOfEveryMessageWithData) {
    for (uint16_t status : {0x93, 0xC0, 0xF8}) {
        CpuContext c;
        const MusicState *ms = out_machine(&c, "epil", 0x0500, {0x3C, 0x64}, 0, 0);
        ASSERT_NE(ms, nullptr);
        const ChannelOutFigures *o = row_of(kChannelOutFigures, "epil");
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        call_handler(&c, o->seg, o->off, status);
        if (status == 0xF8) {
            EXPECT_EQ(g_gh_poll_count, 0);
        } else {
            ASSERT_EQ(g_gh_poll_count, 1) << status;
            EXPECT_EQ(g_gh_polls[0].addr, 0x1007Au);
        }
    }
}

}  // namespace
