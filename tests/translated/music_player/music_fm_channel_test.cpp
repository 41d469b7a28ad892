// The player's FM device: the channel handler's calls per message (FM note
// off, the voice note routine, voice volume, voice pitch bend), the pressure
// messages against g_music_fm_voice_level, the voice note routine's volume and
// note calls, and the FM commands of songs.
#include <array>

#include "tests/translated/music_player/music_device_fixture.h"

namespace {

using namespace dev;

enum { NOTE_OFF, VOICE_NOTE, VOLUME, BEND };  // the handler's fakes

struct Handled {
    std::vector<Seen> calls;
    uint16_t word;      // the voice's g_music_fm_voice_level word afterwards
    uint32_t writes;    // guest writes the call made
};

// One message through `prog`'s handler: the voice's word set to `word`
// first, the switch word to `switch_on`.
Handled handle(const char *prog, uint8_t status, std::initializer_list<uint8_t> data, uint16_t word = 0,
               uint16_t switch_on = 1, uint16_t at = 0x0100, uint16_t class7 = 2) {
    const FmChannelAt r = fm_channel_at(prog);
    CpuContext c;
    start(&c, prog,
          {{r.fm_seg, r.off_off}, {r.seg, r.note}, {r.fm_seg, r.volume_off}, {r.fm_seg, r.bend_off}});
    put_event(r.pos_word, r.pos, data, at);
    put_lengths(row(kFmChannelFigures, prog).lengths, class7);
    mem_wr16(ds(), r.pressure, switch_on);
    mem_wr16(ds(), r.vel_word, far());
    const uint16_t voice = status & 0x0F;
    mem_wr16(far(), (uint16_t)(r.vel + 2 * (voice % 11)), word);
    const uint32_t w0 = g_mem_writes;
    call(&c, r.seg, r.off, {status});
    const uint32_t writes = g_mem_writes - w0;
    return Handled{seen({1, 3, 2, 2}), mem_rd16(far(), (uint16_t)(r.vel + 2 * (voice % 11))), writes};
}

TEST(MusicFmChannel, MessagesBecomeTheirCalls) {
    const MessageCase cases[] = {
        {0x93, 0x3C, 0x64, {{VOICE_NOTE, {3, 60, 100}}}, 2},
        {0x90, 0x3C, 0x00, {{VOICE_NOTE, {0, 60, 0}}}, 2},
        {0x9A, 0xC8, 0xFF, {{VOICE_NOTE, {10, 0xC8, 0xFF}}}, 2},
        {0x83, 0x3C, 0x40, {{NOTE_OFF, {3}}}, 2},
        {0x9B, 0x3C, 0x64, {}, 2},
        {0x9F, 0x3C, 0x64, {}, 2},
        {0x8F, 0x3C, 0x64, {}, 2},
        {0xB0, 0x07, 0x64, {}, 2},
        {0xC0, 0x05, 0x00, {}, 1},
        {0xE2, 0x00, 0x40, {{BEND, {2, 0x2000}}}, 2},
        {0xE2, 0x7F, 0x7F, {{BEND, {2, 0x3FFF}}}, 2},
        {0xE2, 0x00, 0x00, {{BEND, {2, 0x0000}}}, 2},
        {0xE2, 0x80, 0x00, {{BEND, {2, 0x0080}}}, 2},
        {0xE2, 0x00, 0x80, {{BEND, {2, 0x4000}}}, 2},
        {0xEA, 0xFF, 0xFF, {{BEND, {10, 0x7FFF}}}, 2},
        {0x12, 0x3C, 0x40, {{VOICE_NOTE, {2, 60, 0x40}}}, 2},  // bit 7 is not looked at
    };
    for (const char *prog : {"st2", "st1", "pro1", "pro3", "st42", "vis2"})
        for (const MessageCase &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " status " << std::hex << (int)k.status);
            const Handled h = handle(prog, k.status, {k.d0, k.d1});
            EXPECT_EQ(h.calls, k.calls);
            EXPECT_EQ(data_pos(), 0x0100 + k.advance);
            EXPECT_EQ(data_seg(), DATA_SEG);
        }
}

// Pressure against the voice's word, both rules: a new value is the volume
// while the switch is on and the word in any case; an equal value calls
// nothing, and only the key pressure of the rewriting build writes it again.
TEST(MusicFmChannel, PressureFollowsTheVoiceWordAndTheSwitch) {
    struct PressureCase {
        uint8_t status, d0, d1;
        uint16_t word, switch_on;
        std::vector<Seen> calls;
        uint16_t after;
    };
    const PressureCase cases[] = {
        {0xD4, 0x50, 0x00, 100, 1, {{VOLUME, {4, 80}}}, 80},
        {0xD4, 0x50, 0x00, 80, 1, {}, 80},
        {0xD4, 0x50, 0x00, 100, 0, {}, 80},
        {0xA4, 0x3C, 0x60, 80, 1, {{VOLUME, {4, 96}}}, 96},
        {0xA4, 0x3C, 0x50, 80, 1, {}, 80},
        {0xA4, 0x3C, 0x50, 40, 0, {}, 80},
        {0xAA, 0x3C, 0xC8, 1, 1, {{VOLUME, {10, 200}}}, 200},
        {0xAB, 0x3C, 0x50, 1, 1, {}, 1},  // channel 11: nothing at all
    };
    for (const char *prog : {"st2", "pro2", "st42", "tit"})
        for (const PressureCase &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " " << std::hex << (int)k.status << " " << (int)k.d0 << " "
                                            << (int)k.d1 << " word " << k.word << " switch " << k.switch_on);
            const Handled h = handle(prog, k.status, {k.d0, k.d1}, k.word, k.switch_on);
            EXPECT_EQ(h.calls, k.calls);
            EXPECT_EQ(h.word, k.after);
            EXPECT_EQ(data_pos(), 0x0100 + ((k.status & 0xF0) == 0xD0 ? 1 : 2));
        }
}

// An equal key pressure: the programs marked in the table write the voice's
// word again, the others leave it. An equal channel pressure writes
// nothing in either, so the two messages differ by one word write exactly
// where the word is written again.
TEST(MusicFmChannel, EqualKeyPressureIsWrittenAgainInOneBuildOnly) {
    const struct {
        const char *prog;
        bool rewrites;
    } kRules[] = {
        {"epil", true},   {"ove", true},   {"score", true}, {"so", true},    {"st1", true},   {"st22", true},
        {"st2", true},    {"st32", true},  {"st3", true},   {"pro1", true},  {"pro2", true},  {"pro3", true},
        {"pro4", true},   {"jex2b", true}, {"vis1", true},   {"st42", false}, {"st4", false},  {"st5", false},  {"st62", false},
        {"st63", false},  {"st6", false},  {"tit", false},  {"vis2", false}, {"vis4", false}, {"vis5", false},
    };
    const uint32_t w0 = g_mem_writes;
    mem_wr16(far(), 0x0010, 0);
    const uint32_t word_write = g_mem_writes - w0;
    for (const auto &k : kRules) {
        SCOPED_TRACE(k.prog);
        const Handled key = handle(k.prog, 0xA4, {0x3C, 0x50}, 80);
        const Handled channel = handle(k.prog, 0xD4, {0x50}, 80);
        EXPECT_TRUE(key.calls.empty());
        EXPECT_TRUE(channel.calls.empty());
        EXPECT_EQ(key.word, 80);
        EXPECT_EQ(key.writes, channel.writes + (k.rewrites ? word_write : 0));
    }
}

TEST(MusicFmChannel, SystemStatusAndWrap) {
    for (uint8_t status : {0xF2, 0xFB}) {
        const Handled h = handle("st3", status, {0x11, 0x22}, 0, 1, 0x0100, 7);
        EXPECT_TRUE(h.calls.empty());
        EXPECT_EQ(data_pos(), 0x0107);
    }
    const Handled h = handle("pro4", 0x91, {0x3C, 0x40}, 0, 1, 0xFFFF);
    EXPECT_EQ(h.calls, (std::vector<Seen>{{VOICE_NOTE, {1, 60, 0x40}}}));
    EXPECT_EQ(data_pos(), 0x0001);
    EXPECT_EQ(data_seg(), DATA_SEG);
}

// ---- the voice note routine ----------------------------------------------------------

enum { N_OFF, N_VOLUME, N_ON };

// Note ons (voice, note, velocity) in a row through `prog`'s routine after a
// reset of the 11 words; the calls of all of them.
std::vector<Seen> notes(const char *prog, const std::vector<std::array<uint16_t, 3>> &ons, uint16_t *word2) {
    const FmNoteRow r = fm_note_at(prog);
    CpuContext c;
    start(&c, prog, {{r.fm_seg, r.off_off}, {r.fm_seg, r.volume_off}, {r.fm_seg, r.on_off}});
    mem_wr16(ds(), r.vel_word, far());
    for (int v = 0; v < 11; ++v) mem_wr16(far(), (uint16_t)(r.vel + 2 * v), 0);
    for (const auto &n : ons) call(&c, r.seg, r.off, {n[0], n[1], n[2]});
    *word2 = mem_rd16(far(), (uint16_t)(r.vel + 4));
    return seen({1, 2, 2});
}

TEST(MusicFmNote, VelocityBecomesTheVolumeOnlyWhenItChanges) {
    struct NoteCase {
        std::vector<std::array<uint16_t, 3>> ons;
        std::vector<Seen> calls;
        uint16_t word2;
    };
    const NoteCase cases[] = {
        {{{2, 60, 100}}, {{N_VOLUME, {2, 100}}, {N_ON, {2, 60}}}, 100},
        {{{2, 60, 100}, {2, 62, 100}}, {{N_VOLUME, {2, 100}}, {N_ON, {2, 60}}, {N_ON, {2, 62}}}, 100},
        {{{2, 60, 100}, {2, 60, 90}}, {{N_VOLUME, {2, 100}}, {N_ON, {2, 60}}, {N_VOLUME, {2, 90}}, {N_ON, {2, 60}}}, 90},
        {{{2, 60, 90}, {2, 60, 0}, {2, 64, 90}},
         {{N_VOLUME, {2, 90}}, {N_ON, {2, 60}}, {N_OFF, {2}}, {N_VOLUME, {2, 90}}, {N_ON, {2, 64}}},
         90},
        {{{2, 60, 0}}, {{N_OFF, {2}}}, 0},
        {{{2, 5, 200}, {2, 5, 200}, {2, 5, 127}},
         {{N_VOLUME, {2, 200}}, {N_ON, {2, 5}}, {N_ON, {2, 5}}, {N_VOLUME, {2, 127}}, {N_ON, {2, 5}}},
         127},
    };
    for (const char *prog : {"st2", "st1", "pro1", "pro4", "vis4"})
        for (const NoteCase &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " case " << (&k - cases));
            uint16_t word2 = 0xFFFF;
            EXPECT_EQ(notes(prog, k.ons, &word2), k.calls);
            EXPECT_EQ(word2, k.word2);
        }
}

// ---- the FM commands -------------------------------------------------------------------

enum { C_TIMBRE, C_RHYTHM, C_RANGE };

struct Commanded {
    std::vector<Seen> calls;
    std::vector<uint16_t> timbre;  // the 28 words the timbre call's pointer addresses
};

uint16_t g_timbre_words[28];
uint16_t g_timbre_ptr[2];

// The timbre fake keeps what its far pointer addresses at the call.
void keep_timbre(CpuContext *c) {
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 6)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 8));
    g_timbre_ptr[0] = off;
    g_timbre_ptr[1] = seg;
    for (int i = 0; i < 28; ++i) g_timbre_words[i] = mem_rd16(seg, (uint16_t)(off + 2 * i));
}

Commanded command(const char *prog, uint16_t cmd, const std::vector<uint8_t> &data, uint16_t at = 0x0200,
                  CpuContext *out = nullptr) {
    const FmCommandRow r = fm_command_at(prog);
    CpuContext c;
    gh_reset(&c);
    gh_fake(r.fm_seg, r.timbre, "timbre", GH_RET_FAR, 0, -1, keep_timbre);
    gh_fake(r.fm_seg, r.rhythm, "rhythm", GH_RET_FAR);
    gh_fake(r.fm_seg, r.range, "range", GH_RET_FAR);
    gh_register(prog);
    c.SI = 0x5151;
    c.BP = 0xB0B0;
    uint16_t o = at;
    for (uint8_t b : data) mem_wr8(DATA_SEG, o++, b);
    std::memset(g_timbre_words, 0, sizeof g_timbre_words);
    call(&c, r.seg, r.off, {cmd, at, DATA_SEG});
    if (out) *out = c;
    return Commanded{seen({3, 1, 1}), std::vector<uint16_t>(g_timbre_words, g_timbre_words + 28)};
}

TEST(MusicFmCommand, TimbreIsWidenedIntoTheFrame) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 29; ++i) data.push_back((uint8_t)(i == 0 ? 3 : 0xF0 + i));
    for (const char *prog : {"st2", "st1", "vis5"}) {
        SCOPED_TRACE(prog);
        CpuContext c;
        const Commanded k = command(prog, 1, data, 0x0200, &c);
        ASSERT_EQ(k.calls.size(), 1u);
        EXPECT_EQ(k.calls[0].fake, C_TIMBRE);
        EXPECT_EQ(k.calls[0].args[0], 3);
        // The pointer names the stack segment, 3Ah below the routine's BP:
        // the caller's SP less the return address, the saved BP and the frame.
        EXPECT_EQ(g_timbre_ptr[1], c.SS);
        EXPECT_EQ(g_timbre_ptr[0], (uint16_t)(gh_sp_after_args() - 4 - 2 - 0x3A));
        for (int i = 0; i < 28; ++i) EXPECT_EQ(k.timbre[(size_t)i], (uint8_t)(0xF1 + i)) << i;
    }
}

TEST(MusicFmCommand, ModeAndRangePassTheirByteAndOtherWordsNothing) {
    EXPECT_EQ(command("st2", 2, {0x01, 0x77}).calls, (std::vector<Seen>{{C_RHYTHM, {1}}}));
    EXPECT_EQ(command("st2", 2, {0x00}).calls, (std::vector<Seen>{{C_RHYTHM, {0}}}));
    EXPECT_EQ(command("tit", 3, {0xC8, 0x05}).calls, (std::vector<Seen>{{C_RANGE, {0xC8}}}));
    for (uint16_t none : {0x0000, 0x0004, 0x0101, 0x0102, 0x0103, 0x0009, 0xFFFF})
        EXPECT_TRUE(command("st1", none, {0x03, 0x01}).calls.empty()) << none;
}

TEST(MusicFmCommand, ReadsWrapInsideTheDataSegment) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 29; ++i) data.push_back((uint8_t)(0x40 + i));
    const Commanded k = command("st42", 1, data, 0xFFF0);
    ASSERT_EQ(k.calls.size(), 1u);
    EXPECT_EQ(k.calls[0].args[0], 0x40);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(k.timbre[(size_t)i], 0x41 + i) << i;
}

}  // namespace
