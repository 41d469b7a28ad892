// The player's PC speaker channel handler: each message to its one call
// (speaker off, the speaker voice, the FM driver's voice pitch bend) or none,
// and the data position moved past the message.
#include "tests/translated/music_player/music_device_fixture.h"

namespace {

using namespace dev;

enum { OFF, VOICE, BEND };  // the fakes, in the order start() registers them

struct Handled {
    std::vector<Seen> calls;
    uint16_t ax;
};

Handled handle(const char *prog, uint8_t status, std::initializer_list<uint8_t> data, uint16_t at = 0x0100,
               uint16_t class7 = 2) {
    const SpeakerRow r = speaker_at(prog);
    const MusicState *ms = music_state_find(prog);
    CpuContext c;
    start(&c, prog, {{r.off_seg, r.off_off}, {r.seg, fig_of(kSpeakerFigures, prog)->voice}, {r.bend_seg, r.bend_off}});
    put_event(r.pos_word, ms->cur_pos, data, at);
    put_lengths(row(kSpeakerFigures, prog).lengths, class7);
    call(&c, r.seg, r.off, {status});
    return Handled{seen({0, 3, 2}), c.AX};
}

TEST(MusicSpeakerChannel, MessagesBecomeTheirCalls) {
    const MessageCase cases[] = {
        {0x85, 0x3C, 0x40, {{OFF, {}}}, 2},
        {0x8B, 0x3C, 0x40, {}, 2},
        {0x90, 0x3C, 0x00, {{VOICE, {0, 0x3C, 0}}}, 2},
        {0x9A, 0x3C, 0x64, {{VOICE, {10, 0x3C, 0x64}}}, 2},
        {0x9B, 0x3C, 0x64, {}, 2},
        {0x9F, 0xC8, 0xFF, {}, 2},
        {0x95, 0xC8, 0xFF, {{VOICE, {5, 0xC8, 0xFF}}}, 2},
        {0xE3, 0x00, 0x40, {{BEND, {3, 0x2000}}}, 2},
        {0xE3, 0x7F, 0x7F, {{BEND, {3, 0x3FFF}}}, 2},
        {0xE3, 0x7F, 0x00, {{BEND, {3, 0x007F}}}, 2},
        {0xE3, 0xFF, 0xFF, {{BEND, {3, 0x7FFF}}}, 2},
        {0xE9, 0x00, 0x40, {{BEND, {9, 0x2000}}}, 2},
        {0xEA, 0x00, 0x50, {{BEND, {10, 0x2800}}}, 2},
        {0xEB, 0x00, 0x40, {}, 2},
        {0xB0, 0x07, 0x64, {}, 2},
        {0xC0, 0x05, 0x00, {}, 1},
        {0xA0, 0x3C, 0x40, {}, 2},
        {0xD0, 0x40, 0x00, {}, 1},
        {0x12, 0x3C, 0x40, {{VOICE, {2, 0x3C, 0x40}}}, 2},  // bit 7 is not looked at
    };
    for (const char *prog : {"st2", "st1", "vis5", "st5"})
        for (const MessageCase &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " status " << std::hex << (int)k.status);
            const Handled h = handle(prog, k.status, {k.d0, k.d1});
            EXPECT_EQ(h.calls, k.calls);
            EXPECT_EQ(data_pos(), 0x0100 + k.advance);
            EXPECT_EQ(data_seg(), DATA_SEG);
            EXPECT_EQ(h.ax, k.advance);
        }
}

TEST(MusicSpeakerChannel, SystemStatusMovesByTheWordBehindTheTable) {
    for (uint8_t status : {0xF2, 0xFB}) {
        const Handled h = handle("st42", status, {0x11, 0x22}, 0x0100, 5);
        EXPECT_TRUE(h.calls.empty());
        EXPECT_EQ(data_pos(), 0x0105);
    }
}

TEST(MusicSpeakerChannel, PositionWrapsInsideItsSegment) {
    const Handled bend = handle("st2", 0xE1, {0x00, 0x40}, 0xFFFF);
    // The second byte comes from offset 0 of the same segment (planted there
    // by the wrap of put_event too).
    EXPECT_EQ(bend.calls, (std::vector<Seen>{{BEND, {1, 0x2000}}}));
    EXPECT_EQ(data_pos(), 0x0001);
    EXPECT_EQ(data_seg(), DATA_SEG);
    handle("tit", 0x80, {0x3C, 0x40}, 0xFFFE);
    EXPECT_EQ(data_pos(), 0x0000);
    EXPECT_EQ(data_seg(), DATA_SEG);
}

}  // namespace

namespace {

// Before any FM set-up (the speaker device never starts the FM driver) the
// driver's bend range holds what the image holds, 0; a bend message
// still goes through the driver's real routine, which stores it and returns.
TEST(MusicSpeakerChannel, BendReachesTheUnstartedFmDriver) {
    const SpeakerRow r = speaker_at("st2");
    const MusicState *ms = music_state_find("st2");
    const FmProgram *fm = fm_find_program("st2");
    ASSERT_NE(fm, nullptr);
    CpuContext c;
    start(&c, "st2", {{r.off_seg, r.off_off}, {r.seg, fig_of(kSpeakerFigures, "st2")->voice}});
    mem_wr16(ds(), fm->far_seg, far());
    mem_wr16(ds(), fm_var(*fm, FM_BEND_RANGE), 0);  // as the image holds it
    put_event(r.pos_word, ms->cur_pos, {0x00, 0x30});
    put_lengths(row(kSpeakerFigures, "st2").lengths, 2);
    gh_push_args(&c, {0xE3});
    EXPECT_EQ(gh_trap_far_call(&c, r.seg, r.off), 0);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(mem_rd16(far(), (uint16_t)(fm->bend + 6)), 0x1800);
    EXPECT_EQ(data_pos(), 0x0102);
}

}  // namespace
