// The two meta-event handlers: where they leave the current track, what the
// tempo-to-rate and FM command routines receive, and what the external
// handler forwards.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_output.h"

namespace {

using namespace mus;

// Track 2 rather than track 0, so a handler that ignored the current track number would miss it;
// the end-of-track test also looks at track 3 to see that a neighbour is left alone.
constexpr int TRACK = 2;
constexpr uint16_t DIVISION = 0x0078;
// NONE marks both an absent tempo, held in 32 bits, and an absent 16-bit command. The case FF FF
// FF stays distinct because the full 0x00FFFFFF is compared, but a tempo of exactly 65535 could
// not be listed in these tables.
constexpr uint16_t NONE = 0xFFFF;

// Builds a fresh machine for one handler call, with the current track standing on the type byte at
// `pos`. It returns null when output_machine does, so callers assert on the result before they use
// it.
const MusicState *meta_machine(CpuContext *c, const char *prog, uint16_t pos, const MidiBytes &bytes) {
    const MusicState *ms = output_machine(c, prog);
    if (!ms) return nullptr;
    put_track(c, ms, TRACK, pos, bytes);
    // FFh as the starting status makes both outcomes visible: end of track must change it to 2Fh,
    // and the internal handler must leave it as it is for the other events.
    mem_wr8(music_far_seg(ms), music_track_status(ms, TRACK), 0xFF);
    mem_wr16(music_far_seg(ms), ms->division, DIVISION);
    // Recognisable values in the registers a handler must hand back unchanged; expect_frame_kept
    // compares them after the call.
    c->BP = 0x4B4B;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    return ms;
}

// Checks what holds after each event, whatever its type: stack and saved registers are intact, and
// the track position keeps its segment. Positions that run past FFFFh therefore wrap in the offset
// alone.
void expect_frame_kept(const CpuContext &c, const MusicState *ms) {
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(c.BP, 0x4B4B);
    EXPECT_EQ(c.SI, 0x5151);
    EXPECT_EQ(c.DI, 0xD1D1);
    EXPECT_EQ(pos_seg(ms, TRACK), SONG_SEG);
}

// The tempo-to-rate routine called once with the division and `tempo`, or
// (NONE) not at all.
void expect_tempo(uint32_t tempo) {
    const GhCall *t = nullptr;
    // The comparison with NONE is made on all 32 bits. A failed ASSERT only leaves this helper, so
    // the caller's remaining checks still run.
    ASSERT_EQ(fake_call_count(g_out_fakes.tempo, &t), tempo == NONE ? 0 : 1);
    if (t) {
        // The far return address takes stack words 0 and 1, so arguments start at word 2. The
        // tempo is a 32-bit argument with its low word first: 500000 is 0007A120h, giving A120h in
        // word 3 and 0007h in word 4.
        EXPECT_EQ(t->stack[2], DIVISION);
        EXPECT_EQ(t->stack[3], (uint16_t)tempo);
        EXPECT_EQ(t->stack[4], (uint16_t)(tempo >> 16));
    }
}

// One event for the internal handler. `end` is the offset the track must stand on afterwards, and
// the defaults mean that no FM command is expected.
struct Internal {
    const char *what;
    uint16_t pos;
    MidiBytes bytes;  // from the type byte on
    uint16_t end;
    uint32_t tempo;   // NONE: no tempo call
    uint16_t command = NONE, data = 0;  // the FM command and its data pointer's offset
};

// Tempo ignores its length byte: with 3 or 4 there, the position moves five bytes, 0300h to 0305h.
// Other events end at the data's start plus the length's low word: 81 00 is 128, so data at 0303h
// ends at 0383h. An FM command is the big-endian word after 00 00 3F, and its data pointer follows
// that word even when the length is shorter: with length 3 the command is read at 0305h, the
// pointer is 0307h, yet the track ends at 0305h.
const Internal kInternal[] = {
    {"tempo 500000", 0x0300, {0x51, 0x03, 0x07, 0xA1, 0x20}, 0x0305, 500000},
    {"tempo with length byte 4", 0x0300, {0x51, 0x04, 0x0F, 0x42, 0x40, 0x99}, 0x0305, 1000000},
    {"tempo FF FF FF", 0x0300, {0x51, 0x03, 0xFF, 0xFF, 0xFF}, 0x0305, 0x00FFFFFF},
    {"FM command 1", 0x0300, {0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x01, 0x09, 0x55}, 0x0308, NONE, 0x0001, 0x0307},
    {"FM command 0105h", 0x0300, {0x7F, 0x05, 0x00, 0x00, 0x3F, 0x01, 0x05}, 0x0307, NONE, 0x0105, 0x0307},
    {"identifier 01 00 3F", 0x0300, {0x7F, 0x05, 0x01, 0x00, 0x3F, 0x00, 0x01}, 0x0307, NONE},
    {"identifier 00 01 3F", 0x0300, {0x7F, 0x05, 0x00, 0x01, 0x3F, 0x00, 0x01}, 0x0307, NONE},
    {"identifier 00 00 3E", 0x0300, {0x7F, 0x04, 0x00, 0x00, 0x3E, 0x00}, 0x0306, NONE},
    {"short 7Fh: the command from the bytes after it", 0x0300, {0x7F, 0x03, 0x00, 0x00, 0x3F, 0x12, 0x34}, 0x0305,
     NONE, 0x1234, 0x0307},
    {"7Fh of length 0", 0x0300, {0x7F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x02}, 0x0302, NONE, 0x0002, 0x0307},
    {"FM command with a length 81 00", 0x0300, {0x7F, 0x81, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x01}, 0x0383, NONE,
     0x0001, 0x0308},
    {"text of length 0", 0x0300, {0x01, 0x00}, 0x0302, NONE},
    {"text of length 81 00", 0x0300, {0x01, 0x81, 0x00}, 0x0383, NONE},
    {"length 65536: its low word", 0x0300, {0x01, 0x84, 0x80, 0x00}, 0x0304, NONE},
    {"length 65541 near FFFFh", 0xFFF0, {0x01, 0x84, 0x80, 0x05}, 0xFFF9, NONE},
    {"wrapping in the segment", 0xFFFE, {0x06, 0x05, 1, 2, 3, 4, 5}, 0x0005, NONE},
    {"FM data pointer wrapping", 0xFFFA, {0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x03, 0x07}, 0x0002, NONE, 0x0003,
     0x0001},
};

TEST(MusicMeta, InternalHandlerStepsOverEventsAndHandsOnTempoAndFmCommands) {
    for (const char *prog : {"epil", "st22"}) {
        for (const Internal &k : kInternal) {
            SCOPED_TRACE(prog);
            SCOPED_TRACE(k.what);
            CpuContext c;
            const MusicState *ms = meta_machine(&c, prog, k.pos, k.bytes);
            ASSERT_NE(ms, nullptr);
            const MetaFigures *r = row_of(kMetaFigures, prog);
            call_handler(&c, r->seg, r->off, 0x00FF);
            EXPECT_EQ(pos_off(ms, TRACK), k.end);
            EXPECT_EQ(status(ms, TRACK), 0xFF);
            expect_tempo(k.tempo);
            const GhCall *f = nullptr;
            ASSERT_EQ(fake_call_count(g_out_fakes.fm_command, &f), k.command == NONE ? 0 : 1);
            if (f) {
                EXPECT_EQ(f->stack[2], k.command);
                // The data pointer is passed as a far pointer, offset first and then segment, and
                // it points into the song itself just past the command word.
                EXPECT_EQ(f->stack[3], k.data);
                EXPECT_EQ(f->stack[4], SONG_SEG);
            }
            EXPECT_EQ(g_midi_count, 0);
            expect_frame_kept(c, ms);
        }
    }
}

// Both handlers must treat 2Fh alike, so the same checks run for the internal one and then for the
// external one, each on a new machine.
TEST(MusicMeta, EndOfTrackMarksTheTrackAndStepsBackOntoFFh) {
    for (const char *prog : {"tit", "st1"}) {
        SCOPED_TRACE(prog);
        for (int external = 0; external < 2; ++external) {
            CpuContext c;
            const MusicState *ms = meta_machine(&c, prog, 0x0400, {0x2F, 0x00});
            ASSERT_NE(ms, nullptr);
            if (external) {
                const MidiMetaFigures *r = row_of(kMidiMetaFigures, prog);
                call_handler(&c, r->seg, r->off, 0x00FF);
            } else {
                const MetaFigures *r = row_of(kMetaFigures, prog);
                call_handler(&c, r->seg, r->off, 0x00FF);
            }
            EXPECT_EQ(status(ms, TRACK), 0x2F);
            EXPECT_EQ(status(ms, TRACK + 1), 0x00);
            // One below the type byte at 0400h, where the FFh of the event lies in a track. The
            // length byte is not stepped over.
            EXPECT_EQ(pos_off(ms, TRACK), 0x03FF);
            EXPECT_EQ(c.AX, 0x002F);
            EXPECT_EQ(g_call_count, 1);  // the call in: no routine, not even the length reader
            EXPECT_EQ(g_midi_count, 0);
            expect_frame_kept(c, ms);
        }
    }
}

// One event for the external handler. `sent` is the exact output: the argument's low byte, the
// type and the data, without the length bytes.
struct External {
    const char *what;
    uint16_t pos;
    MidiBytes bytes;  // from the type byte on
    uint16_t arg;
    MidiBytes sent;
    uint16_t end;
    uint32_t tempo = NONE;
};

// The length 88 80 80 80 00 decodes to 8 shifted left by 28, or 80000000h, which is negative as a
// signed 32-bit count; no data goes out, and its low word of 0 leaves the track at the data's
// start, 0206h. In the case across FFFFh the type is at FFFDh and the data at FFFFh, 0000h, 0001h
// and 0002h, so the track ends at 0003h.
const External kExternal[] = {
    {"text event", 0x0200, {0x01, 0x05, 'w', 'o', 'r', 'd', 's', 0x00}, 0x00FF,
     {0xFF, 0x01, 'w', 'o', 'r', 'd', 's'}, 0x0207},
    {"7Fh is forwarded, not executed", 0x0200, {0x7F, 0x04, 0x00, 0x00, 0x3F, 0x01}, 0x00FF,
     {0xFF, 0x7F, 0x00, 0x00, 0x3F, 0x01}, 0x0206},
    {"length 0", 0x0200, {0x06, 0x00, 0x44}, 0x00FF, {0xFF, 0x06}, 0x0202},
    {"only the argument's low byte", 0x0200, {0x05, 0x01, 0x41}, 0x12FF, {0xFF, 0x05, 0x41}, 0x0203},
    {"length 80000000h: FFh and the type only", 0x0200, {0x03, 0x88, 0x80, 0x80, 0x80, 0x00, 0x41}, 0x00FF,
     {0xFF, 0x03}, 0x0206},
    {"data across FFFFh", 0xFFFD, {0x01, 0x04, 0x61, 0x62, 0x63, 0x64}, 0x00FF, {0xFF, 0x01, 0x61, 0x62, 0x63, 0x64},
     0x0003},
    {"tempo sends nothing", 0x0200, {0x51, 0x03, 0x07, 0xA1, 0x20}, 0x00FF, {}, 0x0205, 500000},
};

TEST(MusicMeta, ExternalHandlerForwardsEveryOtherEvent) {
    for (const char *prog : {"ove", "st1"}) {
        for (const External &k : kExternal) {
            SCOPED_TRACE(prog);
            SCOPED_TRACE(k.what);
            CpuContext c;
            const MusicState *ms = meta_machine(&c, prog, k.pos, k.bytes);
            ASSERT_NE(ms, nullptr);
            const MidiMetaFigures *r = row_of(kMidiMetaFigures, prog);
            call_handler(&c, r->seg, r->off, k.arg);
            // An ASSERT, since the loop below indexes the output by the expected size.
            ASSERT_EQ(g_midi_count, (int)k.sent.size());
            for (size_t i = 0; i < k.sent.size(); ++i) EXPECT_EQ(g_midi_bytes[i], k.sent[i]) << i;
            EXPECT_EQ(pos_off(ms, TRACK), k.end);
            // Holds for the 7Fh case too, although its data begins with the identifier 00 00 3F
            // that the internal handler acts on.
            EXPECT_EQ(fake_call_count(g_out_fakes.fm_command), 0);
            expect_tempo(k.tempo);
            expect_frame_kept(c, ms);
        }
    }
}

// The lengths are 65536, 65543 and 7FFFFFFFh. Each sends 65536 data bytes, while the position
// still advances by the length's low word: data at 0004h plus 7 gives 000Bh, and data at 0006h
// plus FFFFh wraps to 0005h.
TEST(MusicMeta, ExternalHandlerForwardsAtMostOneSegmentOfData) {
    const struct {
        MidiBytes length;
        uint16_t end;
    } kLengths[] = {{{0x84, 0x80, 0x00}, 0x0004}, {{0x84, 0x80, 0x07}, 0x000B}, {{0x87, 0xFF, 0xFF, 0xFF, 0x7F}, 0x0005}};
    for (const auto &k : kLengths) {
        SCOPED_TRACE(k.end);
        CpuContext c;
        const MusicState *ms = meta_machine(&c, "vis2", 0x0000, {});
        ASSERT_NE(ms, nullptr);
        // Because 13 is odd, 256 neighbouring offsets hold 256 different values, so data read from
        // a slightly wrong offset shows up. The fill has to come before the event's own bytes,
        // which it would otherwise overwrite.
        for (uint32_t i = 0; i < 0x10000; ++i) mem_wr8(SONG_SEG, (uint16_t)i, (uint8_t)(i * 13 + 1));
        put_bytes(SONG_SEG, 0, {0x7F});
        put_bytes(SONG_SEG, 1, k.length);
        const MidiMetaFigures *r = row_of(kMidiMetaFigures, "vis2");
        call_handler(&c, r->seg, r->off, 0x00FF);
        // FFh, the type and 65536 data bytes: byte n read at the data's offset + n.
        ASSERT_EQ(g_midi_count, 2 + 0x10000);
        EXPECT_EQ(g_midi_bytes[0], 0xFF);
        EXPECT_EQ(g_midi_bytes[1], 0x7F);
        const uint16_t data = (uint16_t)(1 + k.length.size());
        bool same = true;
        // The data wraps round onto the type and length bytes at the segment's start, so the
        // expectation is read back from memory rather than computed from the fill. One flag keeps
        // a mismatch to a single failure message.
        for (uint32_t n = 0; n < 0x10000 && same; ++n)
            same = g_midi_bytes[2 + n] == mem_rd8(SONG_SEG, (uint16_t)(data + n));
        EXPECT_TRUE(same);
        EXPECT_EQ(pos_off(ms, TRACK), k.end);
        expect_frame_kept(c, ms);
    }
}

}  // namespace
