// The prologue player's two meta-event handlers, every copy: end of track,
// tempo (with the real shift), FM commands and skipped events on the
// internal devices; the same and the forwarding of every other event on the
// external devices, with the 65536-byte bound; the return address of every
// call. The variable-length reader is a fake that takes a one-byte length,
// or, where a case needs the length a song spells, the program's own reader.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/guest_harness.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

struct MetaFigures {
    const char *prog;
    uint16_t seg, internal, external;
    struct {
        uint16_t seg, off;
    } lshl;
    struct {
        uint16_t pos, status, division;
    } in_words;
    struct {
        uint16_t pos, status, division, out;
    } ex_words;
    uint16_t tempo, reader, fm;
};

// As the handlers' tables list them.
const MetaFigures kMeta[] = {
    {"pro1", 0x02B5, 0x0D79, 0x124F, {0x08E2, 0x0D7E}, {0x0FB6, 0x0FC2, 0x0FE0}, {0x0FB6, 0x0FF2, 0x0FF4, 0x0FB2}, 0x057F, 0x027A, 0x0CDA},
    {"pro2", 0x029B, 0x0D7F, 0x1255, {0x087B, 0x2DE0}, {0x0C94, 0x0CA0, 0x0CBE}, {0x0C94, 0x0CD0, 0x0CD2, 0x0C90}, 0x0585, 0x0280, 0x0CE0},
    {"pro3", 0x0180, 0x0D73, 0x1249, {0x0765, 0x2E82}, {0x16B8, 0x16C4, 0x16E2}, {0x16B8, 0x16F4, 0x16F6, 0x16B4}, 0x0579, 0x0274, 0x0CD4},
    {"pro4", 0x0390, 0x0D7F, 0x1255, {0x0981, 0x2EB2}, {0x16EE, 0x16FA, 0x1718}, {0x16EE, 0x172A, 0x172C, 0x16EA}, 0x0585, 0x0280, 0x0CE0},
    {"pwd", 0x00FC, 0x0DF7, 0x12D6, {0x0765, 0x3214}, {0x0BD0, 0x0BDC, 0x0BFA}, {0x0C0A, 0x0C0E, 0x0C10, 0x0BC8}, 0x05AB, 0x028D, 0x0D50},
};

constexpr uint16_t OUT_SEG = 0x0600, OUT_OFF = 0x0040;
constexpr uint16_t SONG_SEG = 0x3000, AT = 0x0200;
constexpr uint16_t WRONG_PARA = 0x7000;
constexpr uint16_t DIVISION = 96;

const MusicProState *g_ms;
uint16_t g_len_hi;  // the reader fake's DX
uint16_t g_len_bytes;  // how far the reader fake moves the position

uint16_t far_seg() { return rt_seg(g_ms->far_seg); }
uint16_t position() { return mem_rd16(far_seg(), music_pro_track_pos(g_ms, 1)); }

void reader_fake(CpuContext *c) {
    c->DX = g_len_hi;
    const uint16_t entry = music_pro_track_pos(g_ms, 1);
    mem_wr16(far_seg(), entry, (uint16_t)(mem_rd16(far_seg(), entry) + g_len_bytes));
}

struct Rig {
    CpuContext c;
    int shl, tempo, reader, fm, out;
};

// The event from its type byte on at SONG_SEG:AT, track 1 current with
// running status FFh; a reader fake giving the length `len` (DX = len_hi),
// or, with `own_reader`, the program's reader reading it from the event (it
// reaches the position through its own word, which then names the far data).
void rig(Rig &r, const MetaFigures &f, bool external, const std::vector<uint8_t> &event, uint16_t len,
         uint16_t len_hi = 0, uint16_t len_bytes = 1, bool own_reader = false) {
    gh_reset(&r.c);
    g_ms = music_pro_state_find(f.prog);
    ASSERT_NE(g_ms, nullptr);
    g_len_hi = len_hi;
    g_len_bytes = len_bytes;
    r.shl = gh_fake_shim(f.lshl.seg, f.lshl.off, "_aFlshl");
    r.tempo = gh_fake(f.seg, f.tempo, "tempo", GH_RET_FAR);
    r.reader = own_reader ? -1 : gh_fake(f.seg, f.reader, "reader", GH_RET_FAR, len, -1, reader_fake);
    r.fm = gh_fake(f.seg, f.fm, "fm command", GH_RET_FAR);
    r.out = gh_fake(OUT_SEG, OUT_OFF, "midi out", GH_RET_FAR);
    gh_register(f.prog);
    gh_expect_registered(f.prog, f.seg, external ? f.external : f.internal);
    const uint16_t far = far_seg();
    for (int w = 0; w < MPW_COUNT; ++w)
        if (g_ms->word[w] != MUSIC_NONE) mem_wr16(r.c.DS, g_ms->word[w], WRONG_PARA);
    if (external)
        for (uint16_t w : {f.ex_words.pos, f.ex_words.status, f.ex_words.division, f.ex_words.out})
            mem_wr16(r.c.DS, w, far);
    else
        for (uint16_t w : {f.in_words.pos, f.in_words.status, f.in_words.division}) mem_wr16(r.c.DS, w, far);
    if (own_reader) mem_wr16(r.c.DS, g_ms->word[MPW_CUR_POS], far);
    const uint16_t entry = music_pro_track_pos(g_ms, 1);
    mem_wr32(far, g_ms->cur_pos, (uint32_t)far << 16 | entry);
    mem_wr32(far, entry, (uint32_t)SONG_SEG << 16 | AT);
    mem_wr32(far, g_ms->cur_status, (uint32_t)far << 16 | music_pro_track_status(g_ms, 1));
    mem_wr8(far, music_pro_track_status(g_ms, 1), 0xFF);
    mem_wr16(far, g_ms->division, DIVISION);
    mem_wr32(far, g_ms->midi_out, (uint32_t)rt_seg(OUT_SEG) << 16 | OUT_OFF);
    mem_write_block(SONG_SEG, AT, event.data(), event.size());
}

std::vector<uint8_t> sent_bytes(const Rig &r) {
    std::vector<uint8_t> out;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == r.out) out.push_back((uint8_t)gh_arg(g_gh_calls[i], 0));
    return out;
}

// A tempo event's calls: the two shifts, then the tempo routine.
std::vector<WantCall> tempo_calls(const Rig &r, uint32_t tempo) {
    return {{r.shl, 0xAC, {}}, {r.shl, 0xE6, {}}, {r.tempo, 0x117, {DIVISION, (uint16_t)tempo, (uint16_t)(tempo >> 16)}}};
}

TEST(MusicProMeta, EndOfTrackAndTempoInBothHandlers) {
    for (const MetaFigures &f : kMeta)
        for (bool external : {false, true}) {
            SCOPED_TRACE(testing::Message() << f.prog << (external ? " external" : " internal"));
            const uint16_t entry = external ? f.external : f.internal;
            {
                Rig r;
                rig(r, f, external, {0x2F, 0x00}, 0);
                gh_far_call_c(&r.c, f.seg, entry, {0xFF});
                EXPECT_EQ(mem_rd8(far_seg(), music_pro_track_status(g_ms, 1)), 0x2F);
                EXPECT_EQ(position(), AT - 1);
                EXPECT_EQ(g_gh_call_count, 0);
            }
            {
                // The length byte 04 is not read: three tempo bytes follow it.
                Rig r;
                rig(r, f, external, {0x51, 0x04, 0x0F, 0x42, 0x40, 0x00}, 0);
                gh_far_call_c(&r.c, f.seg, entry, {0xFF});
                EXPECT_EQ(position(), AT + 5);
                ASSERT_EQ(g_gh_call_count, 3);
                expect_calls(0, f.seg, entry, tempo_calls(r, 1000000));
                EXPECT_EQ(mem_rd8(far_seg(), music_pro_track_status(g_ms, 1)), 0xFF);
            }
        }
}

TEST(MusicProMeta, TheInternalHandlerCarriesFmCommandsAndSkipsTheRest) {
    struct Case {
        const char *what;
        std::vector<uint8_t> event;  // from the type byte
        uint16_t len;
        int command;  // -1: no FM command call
    } cases[] = {
        {"rhythm mode on", {0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01}, 6, 2},
        {"command 9", {0x7F, 0x05, 0x00, 0x00, 0x3F, 0x00, 0x09}, 5, 9},
        {"another identifier", {0x7F, 0x04, 0x43, 0x7B, 0x00, 0x00}, 4, -1},
        {"a track name", {0x03, 0x04, 'S', 'o', 'n', 'g'}, 4, -1},
        {"length 0", {0x01, 0x00}, 0, -1},
    };
    for (const MetaFigures &f : kMeta)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << ": " << t.what);
            Rig r;
            rig(r, f, false, t.event, t.len);
            gh_far_call_c(&r.c, f.seg, f.internal, {0xFF});
            EXPECT_EQ(position(), AT + 2 + t.len);
            const bool seq = t.event[0] == 0x7F;
            std::vector<WantCall> want = {{r.reader, (uint16_t)(seq ? 0x149 : 0x1FA), {}}};
            if (t.command >= 0) want.push_back({r.fm, 0x1D0, {(uint16_t)t.command, AT + 2 + 5, SONG_SEG}});
            ASSERT_EQ(g_gh_call_count, (int)want.size());
            expect_calls(0, f.seg, f.internal, want);
            EXPECT_TRUE(sent_bytes(r).empty());
        }
}

TEST(MusicProMeta, TheExternalHandlerForwardsEveryOtherEvent) {
    struct Case {
        const char *what;
        std::vector<uint8_t> event;
        uint16_t len;
        std::vector<uint8_t> sent;
    } cases[] = {
        {"a track name", {0x03, 0x04, 0x53, 0x6F, 0x6E, 0x67}, 4, {0xFF, 0x03, 0x53, 0x6F, 0x6E, 0x67}},
        {"an FM command is only forwarded",
         {0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01},
         6,
         {0xFF, 0x7F, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01}},
        {"length 0", {0x00, 0x00}, 0, {0xFF, 0x00}},
    };
    for (const MetaFigures &f : kMeta)
        for (const Case &t : cases) {
            SCOPED_TRACE(testing::Message() << f.prog << ": " << t.what);
            Rig r;
            rig(r, f, true, t.event, t.len);
            g_gh_poll_every_point = true;
            rt_poll_countdown = 1;
            gh_far_call_c(&r.c, f.seg, f.external, {0xFF});
            EXPECT_EQ(position(), AT + 2 + t.len);
            EXPECT_EQ(sent_bytes(r), t.sent);
            std::vector<WantCall> want = {{r.out, 0x12D, {0xFF}}, {r.out, 0x14C, {t.event[0]}}, {r.reader, 0x161, {}}};
            for (size_t i = 2; i < t.sent.size(); ++i) want.push_back({r.out, 0x19E, {t.sent[i]}});
            ASSERT_EQ(g_gh_call_count, (int)want.size());
            expect_calls(0, f.seg, f.external, want);
            int polls = 0;
            for (int i = 0; i < g_gh_poll_count; ++i) polls += g_gh_polls[i].addr == f.seg * 16u + f.external + 0x1BB;
            EXPECT_EQ(polls, t.len);
        }
}

// A length of five bytes, 88 80 80 80 03, is 80000003h: with bit 31 set it
// counts as negative, so only FFh and the type go out, and the position
// still moves on by the length's low word (3) past the length.
TEST(MusicProMeta, ALengthWithBit31SetSendsNoDataByte) {
    for (const MetaFigures &f : kMeta) {
        SCOPED_TRACE(f.prog);
        Rig r;
        rig(r, f, true, {0x01, 0x88, 0x80, 0x80, 0x80, 0x03, 'a', 'b', 'c'}, 0, 0, 0, true);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_far_call_c(&r.c, f.seg, f.external, {0xFF});
        EXPECT_EQ(sent_bytes(r), (std::vector<uint8_t>{0xFF, 0x01}));
        EXPECT_EQ(position(), AT + 1 + 5 + 3);
        for (int i = 0; i < g_gh_poll_count; ++i) {
            const uint32_t back = g_gh_polls[i].addr - (f.seg * 16u + f.external);
            EXPECT_TRUE(back != 0x1B2 && back != 0x1BB) << "the data loop ran";
        }
    }
}

TEST(MusicProMeta, OneForwardedEventSendsAtMost65536DataBytes) {
    for (const MetaFigures &f : kMeta) {
        SCOPED_TRACE(f.prog);
        Rig r;
        // A length of 10005h written in three bytes.
        rig(r, f, true, {0x01, 0x84, 0x80, 0x05}, 0x0005, 0x0001, 3);
        gh_far_call_c(&r.c, f.seg, f.external, {0xFF});
        // FFh, the type, then 65536 data bytes; the reader's call among them.
        EXPECT_EQ(g_gh_call_count, 2 + 1 + 65536);
        EXPECT_EQ(position(), AT + 1 + 3 + 5);
    }
}

}  // namespace
