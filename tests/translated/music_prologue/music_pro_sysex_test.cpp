// The prologue player's data skip and system-exclusive output, every copy,
// with the real variable-length reader: the position after the event, the
// bytes sent through g_music_midi_out with their return addresses, the
// loop's poll points, the 65536-byte bound of one message, and the saved SI
// and DI of their frames.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

struct SysexFigures {
    const char *prog;
    uint16_t seg, skip, skip_pos_word, out, out_word, pos_word, reader;
};

// As the handlers' tables list them.
const SysexFigures kSysex[] = {
    {"pro1", 0x02B5, 0x0F85, 0x0FB6, 0x142B, 0x0FB2, 0x0FB6, 0x027A},
    {"pro2", 0x029B, 0x0F8B, 0x0C94, 0x1431, 0x0C90, 0x0C94, 0x0280},
    {"pro3", 0x0180, 0x0F7F, 0x16B8, 0x1425, 0x16B4, 0x16B8, 0x0274},
    {"pro4", 0x0390, 0x0F8B, 0x16EE, 0x1431, 0x16EA, 0x16EE, 0x0280},
    {"pwd", 0x00FC, 0x1003, 0x0BD0, 0x14B2, 0x0BC8, 0x0C0A, 0x028D},
};

constexpr uint16_t OUT_SEG = 0x0600, OUT_OFF = 0x0040;
constexpr uint16_t SONG_SEG = 0x3000, AT = 0x0200;
constexpr uint16_t WRONG_PARA = 0x7000;

struct Rig {
    CpuContext c;
    const MusicProState *ms;
    uint16_t far;
    int out;
};

// The event's bytes from its length on at SONG_SEG:at, the current track's
// position on them; only the handler's and the reader's words hold the far
// paragraph.
void rig(Rig &r, const SysexFigures &f, std::initializer_list<uint16_t> words, const std::vector<uint8_t> &event,
         uint16_t at = AT) {
    gh_reset(&r.c);
    fake_lshl(f.prog);
    r.out = gh_fake(OUT_SEG, OUT_OFF, "midi out", GH_RET_FAR);
    gh_register(f.prog);
    r.ms = music_pro_state_find(f.prog);
    ASSERT_NE(r.ms, nullptr);
    r.far = rt_seg(r.ms->far_seg);
    for (int w = 0; w < MPW_COUNT; ++w)
        if (r.ms->word[w] != MUSIC_NONE) mem_wr16(r.c.DS, r.ms->word[w], WRONG_PARA);
    for (uint16_t w : words) mem_wr16(r.c.DS, w, r.far);
    mem_wr16(r.c.DS, r.ms->word[MPW_CUR_POS], r.far);  // the reader's
    const uint16_t entry = music_pro_track_pos(r.ms, 2);
    mem_wr32(r.far, r.ms->cur_pos, (uint32_t)r.far << 16 | entry);
    mem_wr32(r.far, entry, (uint32_t)SONG_SEG << 16 | at);
    for (size_t i = 0; i < event.size(); ++i) mem_wr8(SONG_SEG, (uint16_t)(at + i), event[i]);
    mem_wr32(r.far, r.ms->midi_out, (uint32_t)rt_seg(OUT_SEG) << 16 | OUT_OFF);
}

uint16_t position(const Rig &r) { return mem_rd16(r.far, music_pro_track_pos(r.ms, 2)); }

TEST(MusicProSysex, TheSkipStepsOverTheData) {
    const struct {
        std::vector<uint8_t> event;
        uint16_t moved;
        uint32_t length;
    } cases[] = {
        {{0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 6, 5},
        {{0x00}, 1, 0},
        {{0x81, 0x00}, 130, 128},
        {{0x84, 0x80, 0x05}, 8, 0x10005},  // the length's low word only
    };
    for (const SysexFigures &f : kSysex)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " length " << t.length);
            Rig r;
            rig(r, f, {f.skip_pos_word}, t.event);
            gh_far_call_c(&r.c, f.seg, f.skip, {0xF0});
            EXPECT_EQ(position(r), AT + t.moved);
            EXPECT_EQ((uint32_t)r.c.DX << 16 | r.c.AX, t.length);
        }
}

TEST(MusicProSysex, TheOutputSendsTheStatusAndTheData) {
    const struct {
        uint16_t status;
        std::vector<uint8_t> event;
        std::vector<uint8_t> sent;
        uint16_t moved;
    } cases[] = {
        {0xF0, {0x05, 0x41, 0x10, 0x42, 0x12, 0xF7}, {0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}, 6},
        {0xF0, {0x00}, {0xF0}, 1},
        {0xF7, {0x02, 0xF8, 0xFA}, {0xF7, 0xF8, 0xFA}, 3},
    };
    for (const SysexFigures &f : kSysex)
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " " << t.sent.size() << " bytes");
            Rig r;
            rig(r, f, {f.out_word, f.pos_word}, t.event);
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            gh_far_call_c(&r.c, f.seg, f.out, {t.status});
            EXPECT_EQ(position(r), AT + t.moved);
            std::vector<WantCall> want;
            for (size_t i = 0; i < t.sent.size(); ++i) want.push_back({r.out, (uint16_t)(i ? 0x5E : 0x24), {t.sent[i]}});
            std::vector<uint8_t> sent;
            int first = -1;
            for (int i = 0; i < g_gh_call_count; ++i)
                if (g_gh_calls[i].fake == r.out) {
                    if (first < 0) first = i;
                    sent.push_back((uint8_t)gh_arg(g_gh_calls[i], 0));
                }
            EXPECT_EQ(sent, t.sent);
            expect_calls(first, f.seg, f.out, want);
            // The loop polls at its low-word jump back, once per data byte.
            int polls = 0;
            for (int i = 0; i < g_gh_poll_count; ++i) polls += g_gh_polls[i].addr == f.seg * 16u + f.out + 0x7B;
            EXPECT_EQ(polls, (int)t.sent.size() - 1);
        }
}

TEST(MusicProSysex, OneMessageSendsAtMost65536DataBytes) {
    for (const SysexFigures &f : kSysex) {
        SCOPED_TRACE(f.prog);
        Rig r;
        // Length 10005h: the bytes wrap round the song's segment.
        rig(r, f, {f.out_word, f.pos_word}, {0x84, 0x80, 0x05});
        gh_far_call_c(&r.c, f.seg, f.out, {0xF0});
        // The reader's shifts come first; then the status and 65536 data bytes
        // (the log holds the first calls, the count all of them).
        int shifts = 0;
        while (shifts < g_gh_call_count && g_gh_calls[shifts].fake != r.out) ++shifts;
        EXPECT_EQ(g_gh_call_count - shifts, 1 + 65536);
        EXPECT_EQ(position(r), AT + 3 + 5);
    }
}

// With a fake reader: the reader's return address, and its length taken as it comes.
void reader_dx_zero(CpuContext *c) { c->DX = 0; }

TEST(MusicProSysex, ReaderCalls) {
    for (const SysexFigures &f : kSysex) {
        SCOPED_TRACE(f.prog);
        for (bool output : {false, true}) {
            Rig r;
            gh_reset(&r.c);
            const int reader = gh_fake(f.seg, f.reader, "reader", GH_RET_FAR, 2, -1, reader_dx_zero);
            r.out = gh_fake(OUT_SEG, OUT_OFF, "midi out", GH_RET_FAR);
            gh_register(f.prog);
            r.ms = music_pro_state_find(f.prog);
            r.far = rt_seg(r.ms->far_seg);
            for (uint16_t w : {f.skip_pos_word, f.out_word, f.pos_word}) mem_wr16(r.c.DS, w, r.far);
            const uint16_t entry = music_pro_track_pos(r.ms, 0);
            mem_wr32(r.far, r.ms->cur_pos, (uint32_t)r.far << 16 | entry);
            mem_wr32(r.far, entry, (uint32_t)SONG_SEG << 16 | AT);
            mem_wr32(r.far, r.ms->midi_out, (uint32_t)rt_seg(OUT_SEG) << 16 | OUT_OFF);
            const uint16_t off = output ? f.out : f.skip;
            gh_far_call_c(&r.c, f.seg, off, {0xF7});
            expect_calls(0, f.seg, off, {{reader, 0x0E, {}}});
            EXPECT_EQ(mem_rd16(r.far, entry), AT + 2);
            EXPECT_EQ(g_gh_call_count, output ? 4 : 1);
        }
    }
}

}  // namespace
