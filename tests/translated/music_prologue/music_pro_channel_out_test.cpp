// The prologue player's channel-message handler for the external MIDI
// devices, every copy: the bytes sent for each message class with their
// return addresses, the position after the message, the velocity cut planted
// on and off (and the code-entry program's own rule for it), and the
// code-entry copy's two DGROUP words for the position kept apart.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

enum Form { PROLOGUE, CODE_ENTRY };

struct ChannelFigures {
    const char *prog;
    uint16_t seg, off, out_word, first_pos_word, pos_word, cut_word, cut_on_word;
    Form form;
};

// As the handler's tables list them.
const ChannelFigures kChannel[] = {
    {"pro1", 0x02B5, 0x110F, 0x0FB2, 0x0FB6, 0x0FB6, 0x0FEE, 0x0FF0, PROLOGUE},
    {"pro2", 0x029B, 0x1115, 0x0C90, 0x0C94, 0x0C94, 0x0CCC, 0x0CCE, PROLOGUE},
    {"pro3", 0x0180, 0x1109, 0x16B4, 0x16B8, 0x16B8, 0x16F0, 0x16F2, PROLOGUE},
    {"pro4", 0x0390, 0x1115, 0x16EA, 0x16EE, 0x16EE, 0x1726, 0x1728, PROLOGUE},
    {"pwd", 0x00FC, 0x1191, 0x0BC8, 0x0BD0, 0x0C0A, 0x0C08, 0x0C0C, CODE_ENTRY},
};

constexpr uint16_t OUT_SEG = 0x0600, OUT_OFF = 0x0040;
constexpr uint16_t SONG_SEG = 0x3000;
constexpr uint16_t WRONG_PARA = 0x7000;

struct Sent {
    std::vector<uint8_t> bytes;
    uint16_t position;
};

// Sends `status` with the data bytes `data` at SONG_SEG:at, the cut and its
// switch planted; returns what went out and the position afterwards.
Sent send(const ChannelFigures &f, uint8_t status, const std::vector<uint8_t> &data, uint8_t cut_on, uint8_t cut,
          uint16_t at = 0x0200, std::vector<uint16_t> *rets = nullptr, uint16_t wrong_word = 0) {
    CpuContext c;
    gh_reset(&c);
    const int out = gh_fake(OUT_SEG, OUT_OFF, "midi out", GH_RET_FAR);
    gh_register(f.prog);
    gh_expect_registered(f.prog, f.seg, f.off);
    const MusicProState *ms = music_pro_state_find(f.prog);
    const uint16_t far = rt_seg(ms->far_seg);
    for (int w = 0; w < MPW_COUNT; ++w)
        if (ms->word[w] != MUSIC_NONE) mem_wr16(c.DS, ms->word[w], WRONG_PARA);
    for (uint16_t w : {f.out_word, f.first_pos_word, f.pos_word, f.cut_word, f.cut_on_word}) mem_wr16(c.DS, w, far);
    if (wrong_word) mem_wr16(c.DS, wrong_word, WRONG_PARA);
    const uint16_t entry = music_pro_track_pos(ms, 4);
    mem_wr32(far, ms->cur_pos, (uint32_t)far << 16 | entry);
    mem_wr32(far, entry, (uint32_t)SONG_SEG << 16 | at);
    for (size_t i = 0; i < data.size(); ++i) mem_wr8(SONG_SEG, (uint16_t)(at + i), data[i]);
    mem_wr8(far, ms->velocity_cut_on, cut_on);
    mem_wr8(far, ms->velocity_cut, cut);
    mem_wr32(far, ms->midi_out, (uint32_t)rt_seg(OUT_SEG) << 16 | OUT_OFF);
    gh_far_call_c(&c, f.seg, f.off, {status});
    Sent s{{}, mem_rd16(far, entry)};
    for (int i = 0; i < g_gh_call_count; ++i) {
        EXPECT_EQ(g_gh_calls[i].fake, out);
        s.bytes.push_back((uint8_t)gh_arg(g_gh_calls[i], 0));
        EXPECT_EQ(gh_arg(g_gh_calls[i], 0) >> 8, i == 0 ? status >> 8 : 0);
        if (rets) rets->push_back((uint16_t)(g_gh_calls[i].stack[0] - f.off));
    }
    return s;
}

TEST(MusicProChannelOut, EveryClassGoesOutWithItsStatus) {
    struct Case {
        uint8_t status;
        std::vector<uint8_t> data, sent;
        uint16_t moved;
        std::vector<uint16_t> rets;
    } cases[] = {
        {0x92, {0x3C, 0x64}, {0x92, 0x3C, 0x64}, 2, {0x26, 0x4A, 0xD6}},
        {0x82, {0x3C, 0x40}, {0x82, 0x3C, 0x40}, 2, {0x26, 0x4A, 0xD6}},
        {0xB0, {0x07, 0x7F}, {0xB0, 0x07, 0x7F}, 2, {0x26, 0x4A, 0xD6}},
        {0xE0, {0x00, 0x40}, {0xE0, 0x00, 0x40}, 2, {0x26, 0x4A, 0xD6}},
        {0xC5, {0x10, 0x99}, {0xC5, 0x10}, 1, {0x26, 0x105}},
        {0xD3, {0x20, 0x99}, {0xD3, 0x20}, 1, {0x26, 0x105}},
        {0xF8, {0x11, 0x22}, {0xF8}, 0, {0x26}},
        {0x3A, {0x07, 0x01}, {0x3A, 0x07, 0x01}, 2, {0x26, 0x4A, 0xD6}},  // a running status below 80h: class 3
    };
    for (const ChannelFigures &f : kChannel)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << " " << std::hex << (int)t.status);
            std::vector<uint16_t> rets;
            const Sent s = send(f, t.status, t.data, 0, 0x20, 0x0200, &rets);
            EXPECT_EQ(s.bytes, t.sent);
            EXPECT_EQ(s.position, 0x0200 + t.moved);
            EXPECT_EQ(rets, t.rets);
        }
}

TEST(MusicProChannelOut, TheVelocityCutLowersOnlyNoteOns) {
    struct Case {
        uint8_t status, velocity, cut_on, cut;
        uint8_t prologue, code;  // the velocity sent
    } cases[] = {
        {0x92, 0x64, 0, 0x14, 0x64, 0x64}, {0x92, 0x64, 1, 0x14, 0x50, 0x50}, {0x90, 0x10, 1, 0x20, 0x00, 0x00},
        {0x90, 0x64, 1, 0x70, 0x00, 0x00}, {0x90, 0x00, 1, 0x20, 0x00, 0x00}, {0x90, 0x00, 1, 0xC0, 0x40, 0x00},
        {0x82, 0x40, 1, 0x20, 0x40, 0x40}, {0xB0, 0x7F, 1, 0x20, 0x7F, 0x7F}, {0x9F, 0x20, 1, 0x20, 0x00, 0x00},
    };
    for (const ChannelFigures &f : kChannel)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << std::hex << " status " << (int)t.status << " velocity "
                                            << (int)t.velocity << " cut " << (int)t.cut << " on " << (int)t.cut_on);
            std::vector<uint16_t> rets;
            const Sent s = send(f, t.status, {0x3C, t.velocity}, t.cut_on, t.cut, 0x0200, &rets);
            ASSERT_EQ(s.bytes.size(), 3u);
            EXPECT_EQ(s.bytes[2], f.form == CODE_ENTRY ? t.code : t.prologue);
            const bool lowered = t.cut_on && (t.status & 0xF0) == 0x90;
            EXPECT_EQ(rets[2], lowered ? 0xB3 : 0xD6);
        }
}

TEST(MusicProChannelOut, TheSecondDataByteWrapsAtTheSegmentEnd) {
    for (const ChannelFigures &f : kChannel) {
        SCOPED_TRACE(f.prog);
        const Sent s = send(f, 0x90, {0x3C, 0x55}, 0, 0, 0xFFFF);
        EXPECT_EQ(s.bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x55}));
        EXPECT_EQ(s.position, 0x0001);
    }
}

// The code-entry copy reads the first data byte through one word and every
// other byte, and the move, through another: with either word on a paragraph
// that holds no player, only its own accesses go astray.
TEST(MusicProChannelOut, TheCodeEntryCopyKeepsItsTwoPositionWordsApart) {
    const ChannelFigures &f = kChannel[4];
    ASSERT_STREQ(f.prog, "pwd");
    const Sent first_astray = send(f, 0x90, {0x3C, 0x40}, 0, 0, 0x0200, nullptr, f.first_pos_word);
    ASSERT_EQ(first_astray.bytes.size(), 3u);
    EXPECT_NE(first_astray.bytes[1], 0x3C);
    EXPECT_EQ(first_astray.bytes[2], 0x40);
    EXPECT_EQ(first_astray.position, 0x0202);
    const Sent rest_astray = send(f, 0x90, {0x3C, 0x40}, 0, 0, 0x0200, nullptr, f.pos_word);
    ASSERT_EQ(rest_astray.bytes.size(), 3u);
    EXPECT_EQ(rest_astray.bytes[1], 0x3C);
    EXPECT_NE(rest_astray.bytes[2], 0x40);
    EXPECT_EQ(rest_astray.position, 0x0200);
}

}  // namespace
