// The code-entry program's FM channel handler and FM voice note routine,
// which keep every argument and local in the stack frame: what they call and
// write, and the guest stack bytes of their frames (the channel in [BP-4],
// no SI or DI pushed), against the third prologue program's copies.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

struct FmFigures {
    const char *prog;
    uint16_t seg, channel, note, pos_word, vel_word, vel, pressure, lengths, fm, off, volume, bend, on;
    bool frame_only;
    bool rewrites;  // an equal key pressure writes the voice's word again
};

// The code-entry rows as the FM device's description gives them; pro3's as its rows stand.
const FmFigures kFm[] = {
    {"pwd", 0x00FC, 0x0A7E, 0x0823, 0x0BD0, 0x0BF4, 0x23FC, 0x006C, 0x009E, 0x067E, 0x04D1, 0x02F1, 0x0395, 0x03F2, true, true},
    {"pro3", 0x0180, 0x0A18, 0x07DA, 0x16B8, 0x16DC, 0x0594, 0x0742, 0x075E, 0x067E, 0x04DD, 0x02FD, 0x03A1, 0x03FE, false, true},
};

constexpr uint16_t SONG_SEG = 0x3000, AT = 0x0200;
const uint16_t kLengths[8] = {2, 2, 2, 2, 1, 1, 2, 0};

struct Rig {
    CpuContext c;
    int off, volume, bend, on, note;
    uint16_t far;
};

void rig(Rig &r, const FmFigures &f, bool fake_note) {
    gh_reset(&r.c);
    r.off = gh_fake(f.fm, f.off, "note off", GH_RET_FAR);
    r.volume = gh_fake(f.fm, f.volume, "volume", GH_RET_FAR);
    r.bend = gh_fake(f.fm, f.bend, "bend", GH_RET_FAR);
    r.on = gh_fake(f.fm, f.on, "note on", GH_RET_FAR);
    r.note = fake_note ? gh_fake(f.seg, f.note, "voice note", GH_RET_FAR) : -1;
    gh_register(f.prog);
    const MusicProState *ms = music_pro_state_find(f.prog);
    r.far = rt_seg(ms->far_seg);
    mem_wr16(r.c.DS, f.pos_word, r.far);
    mem_wr16(r.c.DS, f.vel_word, r.far);
    const uint16_t entry = music_pro_track_pos(ms, 0);
    mem_wr32(r.far, ms->cur_pos, (uint32_t)r.far << 16 | entry);
    mem_wr32(r.far, entry, (uint32_t)SONG_SEG << 16 | AT);
    for (int i = 0; i < 8; ++i) mem_wr16(r.c.DS, (uint16_t)(f.lengths + 2 * i), kLengths[i]);
}

// Calls `off` with `args` pushed, the frame's words below the saved BP
// marked; returns the words [BP-2], [BP-4], [BP-6] as the call left them.
std::vector<uint16_t> call(Rig &r, const FmFigures &f, uint16_t off, std::initializer_list<uint16_t> args) {
    gh_push_args(&r.c, args);
    const uint16_t bp = (uint16_t)(gh_sp_after_args() - 6);
    for (int i = 1; i <= 3; ++i) mem_wr16(r.c.SS, (uint16_t)(bp - 2 * i), 0xBEEF);
    far_call_keeping(&r.c, f.seg, off, gh_sp_after_args());
    return {mem_rd16(r.c.SS, (uint16_t)(bp - 2)), mem_rd16(r.c.SS, (uint16_t)(bp - 4)), mem_rd16(r.c.SS, (uint16_t)(bp - 6))};
}

TEST(MusicProFmDevice, TheChannelHandlerKeepsItsChannelInItsFrame) {
    struct Case {
        uint8_t status, d0, d1;
        uint16_t level_before, pressure_on;
        char call;  // 'N'ote, 'O'ff, 'V'olume, 'B'end, 0
        std::vector<uint16_t> args;
        uint16_t ret;
        uint16_t level_after;
    } cases[] = {
        {0x93, 0x3C, 0x40, 0, 1, 'N', {3, 0x3C, 0x40}, 0x69, 0},
        {0x82, 0x3C, 0x00, 0, 1, 'O', {2}, 0x36, 0},
        {0xE0, 0x00, 0x40, 0, 1, 'B', {0, 0x2000}, 0x188, 0},
        {0xA2, 0x3C, 0x50, 0x10, 1, 'V', {2, 0x50}, 0xB8, 0x50},
        {0xD1, 0x40, 0x00, 0x10, 1, 'V', {1, 0x40}, 0x128, 0x40},
        {0xD1, 0x40, 0x00, 0x10, 0, 0, {}, 0, 0x40},
        {0xBC, 0x07, 0x64, 0, 1, 0, {}, 0, 0},
        {0x9C, 0x3C, 0x40, 0, 1, 0, {}, 0, 0},
    };
    for (const FmFigures &f : kFm)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << std::hex << " status " << (int)t.status);
            Rig r;
            rig(r, f, true);
            mem_wr8(SONG_SEG, AT, t.d0);
            mem_wr8(SONG_SEG, AT + 1, t.d1);
            const uint16_t ch = t.status & 0x0F;
            if (ch <= 10) mem_wr16(r.far, (uint16_t)(f.vel + 2 * ch), t.level_before);
            mem_wr16(r.c.DS, f.pressure, t.pressure_on);
            const std::vector<uint16_t> frame = call(r, f, f.channel, {t.status});
            EXPECT_EQ(mem_rd16(r.far, music_pro_track_pos(music_pro_state_find(f.prog), 0)),
                      AT + kLengths[(t.status >> 4) & 7]);
            if (t.call) {
                ASSERT_EQ(g_gh_call_count, 1);
                const int fake = t.call == 'N' ? r.note : t.call == 'O' ? r.off : t.call == 'V' ? r.volume : r.bend;
                expect_calls(0, f.seg, f.channel, {{fake, t.ret, t.args}});
            } else {
                EXPECT_EQ(g_gh_call_count, 0);
            }
            if (ch <= 10) {
                EXPECT_EQ(mem_rd16(r.far, (uint16_t)(f.vel + 2 * ch)), t.level_after);
            }
            // [BP-2] the class in both; [BP-4] the channel only where the frame holds it.
            EXPECT_EQ(frame[0], (t.status >> 4) & 7);
            EXPECT_EQ(frame[1], f.frame_only ? ch : 0xBEEF);
        }
}

// A pressure equal to the voice's word calls nothing; the key pressure
// stores the word again whatever it was, the channel pressure only when it
// differs, so the two differ by one word write exactly.
TEST(MusicProFmDevice, AnEqualKeyPressureIsWrittenAgain) {
    const uint32_t w0 = g_mem_writes;
    mem_wr16(SONG_SEG, 0x0010, 0);
    const uint32_t word_write = g_mem_writes - w0;
    for (const FmFigures &f : kFm) {
        SCOPED_TRACE(f.prog);
        uint32_t writes[2];
        const uint8_t status[2] = {0xA2, 0xD2};
        for (int k = 0; k < 2; ++k) {
            Rig r;
            rig(r, f, true);
            mem_wr8(SONG_SEG, AT, k ? 0x50 : 0x3C);
            mem_wr8(SONG_SEG, AT + 1, 0x50);
            mem_wr16(r.far, (uint16_t)(f.vel + 4), 0x50);
            mem_wr16(r.c.DS, f.pressure, 1);
            const uint32_t before = g_mem_writes;
            call(r, f, f.channel, {status[k]});
            writes[k] = g_mem_writes - before;
            EXPECT_EQ(g_gh_call_count, 0);
            EXPECT_EQ(mem_rd16(r.far, (uint16_t)(f.vel + 4)), 0x50);
        }
        EXPECT_EQ(writes[0], writes[1] + (f.rewrites ? word_write : 0));
    }
}

TEST(MusicProFmDevice, TheVoiceNoteReadsItsArgumentsFromTheFrame) {
    for (const FmFigures &f : kFm) {
        SCOPED_TRACE(f.prog);
        Rig r;
        rig(r, f, false);
        // A new velocity: the volume, then the note.
        std::vector<uint16_t> frame = call(r, f, f.note, {3, 0x3C, 100});
        ASSERT_EQ(g_gh_call_count, 2);
        expect_calls(0, f.seg, f.note, {{r.volume, 0x49, {3, 100}}, {r.on, 0x62, {3, 0x3C}}});
        EXPECT_EQ(mem_rd16(r.far, (uint16_t)(f.vel + 6)), 100);
        // Below the saved BP: the pushed SI and DI; where no register is saved,
        // the note-on call's arguments (note, voice) lie there instead.
        EXPECT_EQ(frame[0], f.frame_only ? 0x3C : 0x5151);
        EXPECT_EQ(frame[1], f.frame_only ? 3 : 0x6161);
        // The same velocity again: the note alone.
        g_gh_call_count = 0;
        call(r, f, f.note, {3, 0x3E, 100});
        ASSERT_EQ(g_gh_call_count, 1);
        expect_calls(0, f.seg, f.note, {{r.on, 0x62, {3, 0x3E}}});
        // Velocity 0: the note off, and the word 0.
        g_gh_call_count = 0;
        call(r, f, f.note, {3, 0x3E, 0});
        ASSERT_EQ(g_gh_call_count, 1);
        expect_calls(0, f.seg, f.note, {{r.off, 0x1D, {3}}});
        EXPECT_EQ(mem_rd16(r.far, (uint16_t)(f.vel + 6)), 0);
    }
}

}  // namespace
