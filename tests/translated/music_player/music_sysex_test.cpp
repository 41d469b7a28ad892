// The system-exclusive skip and output: how far they move the current
// track's position, what the output sends, and the output's bound.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_play.h"

namespace {

using namespace mus;

// Runs the guest's skip and output routines by far call on a fake machine and checks what each
// leaves behind. A test first has direct build the machine, lay the bytes in SONG_SEG and point
// track 3 at them; call then pushes the status byte and enters the routine. The tests read back
// the track's position, the registers and the MIDI bytes recorded in globals, and expect_kept
// checks what must not have changed.
constexpr int TRACK = 3;

// `prog` with the fakes, track 3 current with its position at SONG_SEG:pos
// over `bytes`, its neighbours' entries marked. (Only the entries: in st5 the
// harness's DGROUP lies over the far data near the track arrays.)
const MusicState *direct(CpuContext *c, const char *prog, uint16_t pos, const MidiBytes &bytes) {
    const MusicState *ms = play_machine(c, prog);
    if (!ms) return nullptr;
    for (int i : {TRACK - 1, TRACK + 1}) set_far_ptr(ms, music_track_pos(ms, i), 0xA5A5, 0xA5A5);
    set_far_ptr(ms, music_track_pos(ms, TRACK), SONG_SEG, pos);
    make_current(c, ms, TRACK);
    put_bytes(SONG_SEG, pos, bytes);
    // Cleared last, so that the setup above cannot count towards what the routine under test
    // sends.
    g_midi_count = 0;
    g_call_count = 0;
    return ms;
}

template <class Figures>
void call(CpuContext *c, const Figures *r, uint16_t status) {
    gh_push_args(c, {status});
    gh_far_call(c, r->seg, r->off);
}

// Only the offset of track 3's position may move: its segment, the neighbours' marks and the
// current-track pointer must stay as direct left them.
void expect_kept(const CpuContext &c, const MusicState *ms) {
    EXPECT_EQ(pos_seg(ms, TRACK), SONG_SEG);
    for (int i : {TRACK - 1, TRACK + 1}) {
        EXPECT_EQ(pos_off(ms, i), 0xA5A5) << i;
        EXPECT_EQ(pos_seg(ms, i), 0xA5A5) << i;
    }
    EXPECT_EQ(far_word(ms, ms->cur_pos), music_track_pos(ms, TRACK));
    EXPECT_EQ(far_word(ms, (uint16_t)(ms->cur_pos + 2)), music_far_seg(ms));
    EXPECT_EQ(c.SP, gh_sp_after_args());
}

struct Skip {
    MidiBytes length;
    uint16_t status;
    uint16_t moved;
    uint32_t value;
};

// moved is the length's own bytes plus the low word of its value. 81h 00h reads as 1 × 128 + 0 =
// 80h, so the position moves 2 + 80h = 82h.
const Skip kSkips[] = {
    {{0x00}, 0xF0, 1, 0},
    {{0x05}, 0xF7, 6, 5},
    {{0x81, 0x00}, 0xF0, 0x82, 0x80},
    {{0xFF, 0x7F}, 0xF7, 0x4001, 0x3FFF},
    {{0x84, 0x80, 0x00}, 0xF0, 3, 0x10000},  // only the length's low word counts
};

TEST(MusicSysex, SkipMovesPastTheData) {
    for (const char *prog : {"tit", "st1"}) {
        for (const Skip &k : kSkips) {
            SCOPED_TRACE(prog);
            SCOPED_TRACE(k.value);
            CpuContext c;
            const MusicState *ms = direct(&c, prog, 0x0200, k.length);
            ASSERT_NE(ms, nullptr);
            call(&c, row_of(kSkipFigures, prog), k.status);
            EXPECT_EQ(pos_off(ms, TRACK), 0x0200 + k.moved);
            // DX:AX holds the whole 32-bit length, even where only its low word moved the
            // position.
            EXPECT_EQ((uint32_t)c.DX << 16 | c.AX, k.value);
            EXPECT_EQ(g_midi_count, 0);
            expect_kept(c, ms);
        }
    }
}

TEST(MusicSysex, SkipWrapsInsideTheSegment) {
    CpuContext c;
    const MusicState *ms = direct(&c, "st5", 0xFFF0, {0x20});
    ASSERT_NE(ms, nullptr);
    call(&c, row_of(kSkipFigures, "st5"), 0xF0);
    // FFF0h + 1 length byte + 20h = 10011h, which wraps to 0011h; expect_kept checks that the
    // segment takes no carry.
    EXPECT_EQ(pos_off(ms, TRACK), 0x0011);
    EXPECT_EQ(c.CF, 1);
    expect_kept(c, ms);
}

struct Output {
    const char *what;
    uint16_t pos;
    MidiBytes bytes;  // the length and the data
    uint16_t status;
    MidiBytes sent;   // after the status byte
    uint16_t end;
};

// 88h 80h 80h 80h 00h reads as 80000000h: no data goes out, and with a low word of 0 the position
// passes only the five length bytes.
const Output kOutputs[] = {
    {"F0h and its data, no F7h added", 0x0200, {0x03, 0x11, 0x22, 0x33, 0xF7}, 0xF0, {0x11, 0x22, 0x33}, 0x0204},
    {"F7h and its data", 0x0200, {0x02, 0x7E, 0x00}, 0xF7, {0x7E, 0x00}, 0x0203},
    {"length 0", 0x0200, {0x00, 0x55}, 0xF7, {}, 0x0201},
    {"bit 31 set: the status byte only", 0x0200, {0x88, 0x80, 0x80, 0x80, 0x00, 0x55}, 0xF0, {}, 0x0205},
    {"a block across FFFFh", 0xFFFC, {0x05, 1, 2, 3, 4, 5}, 0xF0, {1, 2, 3, 4, 5}, 0x0002},
};

TEST(MusicSysex, OutputSendsTheStatusByteAndTheData) {
    for (const char *prog : {"vis1", "st4"}) {
        for (const Output &k : kOutputs) {
            SCOPED_TRACE(prog);
            SCOPED_TRACE(k.what);
            CpuContext c;
            const MusicState *ms = direct(&c, prog, k.pos, k.bytes);
            ASSERT_NE(ms, nullptr);
            call(&c, row_of(kSysexOutFigures, prog), k.status);
            ASSERT_EQ(g_midi_count, (int)k.sent.size() + 1);
            EXPECT_EQ(g_midi_bytes[0], k.status);
            for (size_t i = 0; i < k.sent.size(); ++i) EXPECT_EQ(g_midi_bytes[1 + i], k.sent[i]) << i;
            EXPECT_EQ(pos_off(ms, TRACK), k.end);
            expect_kept(c, ms);
        }
    }
}

TEST(MusicSysex, OutputSendsAtMostOneSegmentOfData) {
    const struct {
        MidiBytes length;
        uint16_t moved;
    } kLengths[] = {{{0x84, 0x80, 0x00}, 3}, {{0x84, 0x80, 0x01}, 4}, {{0x87, 0xFF, 0xFF, 0xFF, 0x7F}, (uint16_t)(5 + 0xFFFF)}};
    for (const auto &k : kLengths) {
        SCOPED_TRACE(k.moved);
        CpuContext c;
        const MusicState *ms = direct(&c, "tit", 0x0000, {});
        ASSERT_NE(ms, nullptr);
        // Neighbouring bytes differ by 7, so a read one byte off shows. The fill must come before
        // the length, which it would overwrite.
        for (uint32_t i = 0; i < 0x10000; ++i) mem_wr8(SONG_SEG, (uint16_t)i, (uint8_t)(i * 7));
        put_bytes(SONG_SEG, 0, k.length);
        call(&c, row_of(kSysexOutFigures, "tit"), 0xF0);
        // The status byte and 65536 data bytes: byte n read at the data's offset + n.
        ASSERT_EQ(g_midi_count, 0x10001);
        const uint16_t data = (uint16_t)k.length.size();
        bool same = true;
        // The offset wraps, so the last reads take in the length bytes themselves. One flag stands
        // for all the bytes, so a mismatch gives a single failure.
        for (uint32_t n = 0; n < 0x10000 && same; ++n) same = g_midi_bytes[1 + n] == mem_rd8(SONG_SEG, (uint16_t)(data + n));
        EXPECT_TRUE(same);
        EXPECT_EQ(pos_off(ms, TRACK), (uint16_t)k.moved);
        expect_kept(c, ms);
    }
}

}  // namespace
