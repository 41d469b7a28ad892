// The cue-track message handler: every copy registered under its name, its
// row agreeing with its figures and the program's player variables, each copy
// calling back with its return address and polling at its class dispatch;
// then the classes, the velocity rule, the 16-bit step and a callback that
// moves the position.
#include <gtest/gtest.h>

#include "tests/translated/music_player/music_control_fixture.h"

namespace {

using namespace mus;

// The handler gets a status word and finds the message's data bytes through the player's current
// position. It calls the stored callback for a note-on with velocity and moves the position past
// the data. Here handle() does the work for the tests: it builds a machine, lays out the pointers
// and the data, installs a recording callback and makes the call. The callback receives nothing
// but the CPU context, so handle() passes it the player's variables and the distance to move
// through globals, which have to be set before the call.
struct CueRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t pos_word, callback_word;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const CueRow kCueCopies[] = {
#include "translated/music_player/music_cue.inc"
};
#undef RECOMP_COPY

struct CueFigures {
    // pos_word and callback_word are DGROUP words that hold the far paragraph, while pos and
    // callback are offsets within it. ret is where the callback returns to, with a relative
    // segment, and table_jump is the offset of the class dispatch, where the handler polls.
    const char *prog;
    uint16_t seg, off, pos_word, pos, callback_word, callback;
    struct { uint16_t seg, off; } ret;
    uint16_t table_jump;
};
const CueFigures kCueFigures[] = {
    {"epil", 0x0EE8, 0x181A, 0x15EC, 0x000A, 0x161E, 0x0034, {0x0EE8, 0x186E}, 0x18A2},
    {"jex2b", 0x0E61, 0x17A6, 0x1328, 0x0048, 0x1356, 0x0FC6, {0x0E61, 0x17FA}, 0x182E},
    {"ove", 0x0D7E, 0x181A, 0x0CCE, 0x000A, 0x0D00, 0x0034, {0x0D7E, 0x186E}, 0x18A2},
    {"score", 0x0D98, 0x181A, 0x0CDC, 0x000A, 0x0D0E, 0x0034, {0x0D98, 0x186E}, 0x18A2},
    {"so", 0x0DE2, 0x181A, 0x0D50, 0x000C, 0x0D82, 0x0036, {0x0DE2, 0x186E}, 0x18A2},
    {"st1", 0x12D0, 0x181C, 0x0F04, 0x0264, 0x0F36, 0x2644, {0x12D0, 0x1870}, 0x18A4},
    {"st2", 0x14EF, 0x181A, 0x0F4E, 0x06E8, 0x0F80, 0x0716, {0x14EF, 0x186E}, 0x18A2},
    {"st22", 0x1565, 0x181A, 0x0F9E, 0x06E8, 0x0FD0, 0x0716, {0x1565, 0x186E}, 0x18A2},
    {"st3", 0x14B4, 0x181A, 0x0F2E, 0x06E4, 0x0F60, 0x0714, {0x14B4, 0x186E}, 0x18A2},
    {"st32", 0x15F4, 0x181A, 0x0F36, 0x06E8, 0x0F68, 0x0716, {0x15F4, 0x186E}, 0x18A2},
    {"st4", 0x1560, 0x181A, 0x0F2E, 0x06E8, 0x0F60, 0x0716, {0x1560, 0x186E}, 0x18A2},
    {"st42", 0x14DC, 0x181A, 0x0F04, 0x06E8, 0x0F36, 0x0716, {0x14DC, 0x186E}, 0x18A2},
    {"st5", 0x0F38, 0x181A, 0x0D1A, 0x0398, 0x0D4C, 0x03CA, {0x0F38, 0x186E}, 0x18A2},
    {"st6", 0x1369, 0x181A, 0x0EB0, 0x06E8, 0x0EE2, 0x071C, {0x1369, 0x186E}, 0x18A2},
    {"st62", 0x13D8, 0x181A, 0x0F24, 0x06E8, 0x0F56, 0x071C, {0x13D8, 0x186E}, 0x18A2},
    {"st63", 0x13C1, 0x181A, 0x0EF2, 0x06E8, 0x0F24, 0x071C, {0x13C1, 0x186E}, 0x18A2},
    {"tit", 0x0CFD, 0x181A, 0x0C66, 0x000A, 0x0C98, 0x0034, {0x0CFD, 0x186E}, 0x18A2},
    {"vis1", 0x0D3B, 0x17A6, 0x0D96, 0x000A, 0x0DC4, 0x0034, {0x0D3B, 0x17FA}, 0x182E},
    {"vis2", 0x0DA3, 0x181A, 0x0F28, 0x000A, 0x0F5A, 0x0034, {0x0DA3, 0x186E}, 0x18A2},
    {"vis4", 0x0DE8, 0x181A, 0x0EE6, 0x000A, 0x0F18, 0x0034, {0x0DE8, 0x186E}, 0x18A2},
    {"vis5", 0x0D5C, 0x181A, 0x0DD6, 0x000A, 0x0E08, 0x0034, {0x0D5C, 0x186E}, 0x18A2},
};

TEST(MusicCueCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    ASSERT_EQ(std::size(kCueCopies), std::size(kCueFigures));
    for (size_t i = 0; i < std::size(kCueCopies); ++i) {
        const CueRow &r = kCueCopies[i];
        const CueFigures &f = kCueFigures[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.pos_word, f.pos_word);
        EXPECT_EQ(r.callback_word, f.callback_word);
        EXPECT_EQ(f.ret.seg, f.seg);
        // Both addresses lie at fixed distances from the entry: for epil, 181Ah + 54h is 186Eh and
        // 181Ah + 88h is 18A2h.
        EXPECT_EQ(f.ret.off, f.off + 0x54);
        EXPECT_EQ(f.table_jump, f.off + 0x88);
        expect_registered(f.prog, f.seg, f.off);
        const MusicState *ms = music_state_find(f.prog);
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ(ms->player_seg, f.seg);
        EXPECT_EQ(ms->cur_pos, f.pos);
        EXPECT_EQ(ms->channel_callback, f.callback);
    }
}

constexpr uint16_t CALLBACK_OFF = 0x1F40;  // a place in the player where nothing lies
constexpr uint16_t DATA_AT = 0x0200;

const MusicState *g_ms;
const CueFigures *g_f;
int16_t g_move_by;  // what the callback adds to the position

// Follows the current-position pointer to the track's entry and adds to the offset stored there,
// as a callback that reads on in the track would. With a move of 0 the same value is written back.
void moving_callback(CpuContext *) {
    const uint16_t far = music_far_seg(g_ms), entry = mem_rd16(far, g_ms->cur_pos);
    const uint16_t entry_seg = mem_rd16(far, (uint16_t)(g_ms->cur_pos + 2));
    mem_wr16(entry_seg, entry, (uint16_t)(mem_rd16(entry_seg, entry) + g_move_by));
}

// pos is filled in only when the handler returns; the run with a callback that leads nowhere ends
// before that.
struct Handled {
    CpuContext c;
    int callback;
    uint16_t pos;  // the position's offset word after
};

// One message: status `status`, its data bytes at SONG_SEG:at.
void handle(Handled &h, const CueFigures &f, uint16_t status, std::initializer_list<uint8_t> data,
            uint16_t at = DATA_AT, int16_t move = 0, uint16_t callback_off = CALLBACK_OFF) {
    g_f = &f;
    g_ms = music_state_find(f.prog);
    g_move_by = move;
    // The reset has to come first, since everything after it, from the fake to the player's words,
    // is set up on the fresh machine. The fake goes in before the program registers its own
    // routines.
    gh_reset(&h.c);
    gh_poll_every_point();
    // The fake is placed at CALLBACK_OFF whatever callback_off says, so another offset points the
    // handler at a place without a routine.
    h.callback = gh_fake(f.seg, CALLBACK_OFF, "cue callback", GH_RET_FAR, 0x7777, -1, moving_callback);
    gh_register(f.prog);
    const uint16_t far = music_far_seg(g_ms);
    mem_wr16(h.c.DS, f.pos_word, far);
    mem_wr16(h.c.DS, f.callback_word, far);
    // g_music_cur_pos -> track 1's position entry -> the data.
    const uint16_t entry = music_track_pos(g_ms, 1);
    mem_wr16(far, g_ms->cur_pos, entry);
    mem_wr16(far, (uint16_t)(g_ms->cur_pos + 2), far);
    mem_wr16(far, entry, at);
    mem_wr16(far, (uint16_t)(entry + 2), SONG_SEG);
    // The offset is 16 bits wide, so data that starts at FFFFh goes on at 0000h in the same
    // segment.
    uint16_t o = at;
    for (uint8_t b : data) mem_wr8(SONG_SEG, o++, b);
    mem_wr16(far, g_ms->channel_callback, callback_off);
    mem_wr16(far, (uint16_t)(g_ms->channel_callback + 2), rt_seg(f.seg));
    // The call to a missing routine does not come back in the normal way. It is made through the
    // trapping call, and no position is read afterwards.
    if (callback_off != CALLBACK_OFF) {
        gh_push_args(&h.c, {status});
        EXPECT_NE(gh_trap_far_call(&h.c, f.seg, f.off), 0) << "a callback that leads nowhere is reported";
        return;
    }
    gh_far_call_c(&h.c, f.seg, f.off, {status});
    h.pos = mem_rd16(far, entry);
    EXPECT_EQ(mem_rd16(far, (uint16_t)(entry + 2)), SONG_SEG) << "the segment word stays";
}

TEST(MusicCueCopies, EveryCopyCallsBackWithItsReturnAddressAndPollsAtItsDispatch) {
    for (const CueFigures &f : kCueFigures) {
        SCOPED_TRACE(f.prog);
        Handled h;
        // 93h is a note-on for channel 3. Its note 3Ch reaches the callback as the full word
        // 003Ch, without the channel or the velocity.
        handle(h, f, 0x93, {0x3C, 0x40});
        ASSERT_EQ(fake_calls(h.callback), 1);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x003C);
        EXPECT_EQ(g_gh_calls[0].stack[0], f.ret.off);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(f.ret.seg));
        EXPECT_EQ(h.pos, DATA_AT + 2);
        EXPECT_EQ(polls_at(f.seg * 16u + f.table_jump), 1);
    }
}

TEST(MusicCue, EachClassStepsOverItsDataAndOnlyNoteOnsWithVelocityCallBack) {
    // Velocity 1 is enough for a callback, and 0 is not. Note 81h has to arrive as 0081h, not
    // sign-extended. The class comes from bits 4 to 6 alone: 10h acts like 90h and 40h like C0h.
    // The high byte of the status has no effect, so 0193h acts like 93h.
    const struct {
        uint16_t status;
        uint8_t d0, d1;
        int step;
        int note;  // -1: no callback
    } cases[] = {
        {0x93, 0x3C, 0x40, 2, 0x3C}, {0x93, 0x3C, 0x00, 2, -1}, {0x9F, 0x81, 0x01, 2, 0x81},
        {0x80, 0x3C, 0x40, 2, -1},   {0xA0, 0x3C, 0x40, 2, -1}, {0xB0, 0x07, 0x40, 2, -1},
        {0xC5, 0x05, 0x40, 1, -1},   {0xD5, 0x05, 0x40, 1, -1}, {0xE0, 0x00, 0x40, 2, -1},
        {0xF8, 0x3C, 0x40, 0, -1},   {0x10, 0x3C, 0x40, 2, 0x3C}, {0x40, 0x3C, 0x40, 1, -1},
        {0x0193, 0x3C, 0x40, 2, 0x3C},
    };
    const CueFigures &f = kCueFigures[0];
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "status " << std::hex << k.status);
        Handled h;
        // Two data bytes are always laid out, also for classes that step over one or none, so a
        // wrong step lands on a real byte and not on the end of the data.
        handle(h, f, k.status, {k.d0, k.d1});
        EXPECT_EQ(h.pos, DATA_AT + k.step);
        const std::vector<uint16_t> notes = fake_args(h.callback);
        if (k.note < 0) {
            EXPECT_TRUE(notes.empty());
        } else {
            // Comparing whole lists checks the number of calls along with the note: a second
            // callback would fail here.
            EXPECT_EQ(notes, std::vector<uint16_t>{(uint16_t)k.note});
        }
        // System statuses leave before the dispatch and do not poll.
        EXPECT_EQ(polls_at(f.seg * 16u + f.table_jump), k.step ? 1 : 0);
    }
}

TEST(MusicCue, ThePositionWrapsInItsSegmentAndIsReadAfterTheCallback) {
    const CueFigures &f = kCueFigures[0];
    {
        SCOPED_TRACE("wrap");
        Handled h;
        // The one data byte of a C0h message lies at FFFFh. Stepping over it must wrap to 0000h
        // and leave the segment word alone, which handle() checks.
        handle(h, f, 0xC0, {0x05}, 0xFFFF);
        EXPECT_EQ(h.pos, 0x0000);
    }
    {
        SCOPED_TRACE("a callback that moves the position by 5");
        Handled h;
        handle(h, f, 0x90, {0x3C, 0x40}, DATA_AT, 5);
        EXPECT_EQ(fake_calls(h.callback), 1);
        // The handler adds its 2 to what the callback left: 0200h + 5 + 2 is 0207h. A position
        // saved before the callback would give 0202h and lose the move.
        EXPECT_EQ(h.pos, DATA_AT + 5 + 2);
    }
}

// No program registers a callback: one that leads to no routine ends in the
// missing-function report.
TEST(MusicCue, ACallbackThatLeadsNowhereIsReported) {
    Handled h;
    // 1F50h is not where the fake lies, so this takes the trapping path in handle(), and the check
    // for the report is made there.
    handle(h, kCueFigures[0], 0x90, {0x3C, 0x40}, DATA_AT, 0, 0x1F50);
}

}  // namespace
