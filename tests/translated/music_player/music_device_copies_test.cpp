// Every copy of the internal devices' routines (PC speaker voice and handler,
// FM handler, voice note and commands): its row agreeing with the figures
// the descriptions give, registered once under its name, its C-library
// offsets naming the right routines, and runs of each copy checking the
// callees, return offsets and poll addresses it derives from its entry.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "tests/translated/music_player/music_device_figures.h"
#include "tests/translated/music_player/music_device_fixture.h"

namespace {

using namespace dev;

// The calls the routine made itself (its own segment as return CS), as
// target and return offset.
struct Made {
    uint16_t seg, off, ret;
    bool operator==(const Made &o) const { return seg == o.seg && off == o.off && ret == o.ret; }
};
std::ostream &operator<<(std::ostream &os, const Made &m) {
    char b[32];
    std::snprintf(b, sizeof b, "%04X:%04X ret %04X", m.seg, m.off, m.ret);
    return os << b;
}
std::vector<Made> made(uint16_t seg) {
    std::vector<Made> out;
    for (int i = 0; i < mus::g_call_count && i < mus::CALL_LOG; ++i)
        if (mus::g_calls[i].ret_seg == rt_seg(seg))
            out.push_back(Made{mus::g_calls[i].seg, mus::g_calls[i].off, mus::g_calls[i].ret_off});
    return out;
}
std::vector<uint32_t> polls() {
    std::vector<uint32_t> out;
    for (int i = 0; i < g_gh_poll_count; ++i) out.push_back(g_gh_polls[i].addr);
    return out;
}

template <class Row, size_t N, class Fig, size_t M>
void expect_entries(const Row (&rows)[N], const Fig (&figs)[M]) {
    ASSERT_EQ(N, M);
    std::set<std::string> names;
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(rows[i].prog);
        EXPECT_STREQ(rows[i].prog, figs[i].prog);
        EXPECT_EQ(rows[i].seg, figs[i].seg);
        EXPECT_EQ(rows[i].off, figs[i].off);
        EXPECT_TRUE(names.insert(rows[i].prog).second) << "twice";
        gh_expect_program_registers(rows[i].prog, rows[i].seg, rows[i].off);
    }
}

TEST(MusicDeviceCopies, EveryCopyIsRegisteredOnceUnderItsName) {
    expect_entries(kVoiceRows, kVoiceFigures);
    expect_entries(kSpeakerRows, kSpeakerFigures);
    expect_entries(kFmChannelRows, kFmChannelFigures);
    expect_entries(kFmNoteRows, kFmNoteFigures);
    expect_entries(kFmCommandRows, kFmCommandFigures);
}

TEST(MusicDeviceCopies, SpeakerVoiceCallsAndReturns) {
    for (size_t i = 0; i < std::size(kVoiceRows); ++i) {
        const VoiceRow &r = kVoiceRows[i];
        const VoiceFigures &f = kVoiceFigures[i];
        SCOPED_TRACE(r.prog);
        const ModuleInfo *m = do2_module_find(r.prog);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(r.crt_seg, m->crt_seg);
        for (auto [at, want] : {std::pair{r.lmul, "_aFlmul"}, {r.lshl, "_aFlshl"}, {r.lshr, "_aFlshr"}}) {
            const char *name = "(none)";
            for (const ShimRef *s = m->shims; s->name; ++s)
                if (s->offset == at) name = s->name;
            EXPECT_STREQ(name, want);
        }
        struct Run {
            uint16_t note, vel, bend;
            std::vector<Made> calls;
        };
        const Run runs[] = {
            {71, 100, 0x3FFF, {{r.crt_seg, r.lshl, f.ret[0]}, {r.crt_seg, r.lmul, f.ret[1]}, {r.crt_seg, r.lshr, f.ret[2]},
                               {r.spk_seg, r.spk_tone, f.ret[7]}}},
            {60, 100, 0x0000, {{r.crt_seg, r.lshr, f.ret[3]}, {r.crt_seg, r.lmul, f.ret[4]}, {r.crt_seg, r.lshr, f.ret[5]},
                               {r.spk_seg, r.spk_tone, f.ret[7]}}},
            {60, 0, 0x2000, {{r.spk_seg, r.spk_off, f.ret[6]}}},
        };
        for (const Run &k : runs) {
            CpuContext c;
            start(&c, r.prog);
            mem_wr16(ds(), r.bend_word, far());
            mem_wr16(far(), r.bend, k.bend);
            mem_wr16(ds(), r.range_word, ds());
            mem_wr16(ds(), r.range, 2);
            for (int n = 0; n < 12; ++n) mem_wr16(ds(), (uint16_t)(f.note_freqs + 2 * n), (uint16_t)(262 + 20 * n));
            gh_poll_every_point();
            call(&c, r.seg, r.off, {0, k.note, k.vel});
            EXPECT_EQ(made(r.seg), k.calls) << "note " << k.note;
            EXPECT_TRUE(polls().empty());
        }
    }
}

TEST(MusicDeviceCopies, SpeakerHandlerCallsReturnsAndPolls) {
    for (size_t i = 0; i < std::size(kSpeakerRows); ++i) {
        const SpeakerRow &r = kSpeakerRows[i];
        const SpeakerFigures &f = kSpeakerFigures[i];
        const MusicState *ms = music_state_find(r.prog);
        SCOPED_TRACE(r.prog);
        ASSERT_NE(ms, nullptr);
        const uint8_t status[3] = {0x80, 0x90, 0xE0};
        const Made want[3] = {{r.off_seg, r.off_off, f.ret[0]}, {r.seg, f.voice, f.ret[1]}, {r.bend_seg, r.bend_off, f.ret[2]}};
        for (int k = 0; k < 3; ++k) {
            CpuContext c;
            start(&c, r.prog, {{r.off_seg, r.off_off}, {r.seg, f.voice}, {r.bend_seg, r.bend_off}});
            put_event(r.pos_word, ms->cur_pos, {0x3C, 0x40});
            put_lengths(f.lengths, 9);  // class 7 unlike class 6
            gh_poll_every_point();
            call(&c, r.seg, r.off, {status[k]});
            EXPECT_EQ(made(r.seg), std::vector<Made>{want[k]});
            EXPECT_EQ(polls(), std::vector<uint32_t>{f.poll[k]});
            EXPECT_EQ(data_pos(), 0x0102);
        }
    }
}

// The FM channel-message handler's places as its tables give them: the DGROUP
// word and far offset of g_music_cur_pos and of g_music_fm_voice_level (voice
// 0), and the DS offsets of g_fm_pressure_volume and g_fm_message_lengths.
const struct {
    const char *prog;
    uint16_t pos_word, pos, vel_word, vel, pressure, lengths;
} kFmHandlerPlaces[] = {
    {"epil", 0x15EC, 0x000A, 0x15E6, 0x04B6, 0x0970, 0x098E},  {"ove", 0x0CCE, 0x000A, 0x0CC8, 0x04D8, 0x06A8, 0x06C6},
    {"score", 0x0CDC, 0x000A, 0x0CD6, 0x051C, 0x06A8, 0x06C6}, {"so", 0x0D50, 0x000C, 0x0D4A, 0x04C0, 0x0772, 0x0790},
    {"st1", 0x0F04, 0x0264, 0x0EFE, 0x4F78, 0x00C2, 0x00E0},   {"st22", 0x0F9E, 0x06E8, 0x0F98, 0x110C, 0x072A, 0x0748},
    {"st2", 0x0F4E, 0x06E8, 0x0F48, 0x1110, 0x072E, 0x074C},   {"st32", 0x0F36, 0x06E8, 0x0F30, 0x1110, 0x072E, 0x074C},
    {"st3", 0x0F2E, 0x06E4, 0x0F28, 0x1112, 0x0750, 0x076E},   {"pro1", 0x0FB6, 0x02DA, 0x0FDA, 0x02EE, 0x0590, 0x05AC},
    {"pro2", 0x0C94, 0x0234, 0x0CB8, 0x0246, 0x02A6, 0x02C2},  {"pro3", 0x16B8, 0x0480, 0x16DC, 0x0594, 0x0742, 0x075E},
    {"pro4", 0x16EE, 0x0480, 0x1712, 0x0594, 0x0742, 0x075E},  {"st42", 0x0F04, 0x06E8, 0x0EFE, 0x1110, 0x072A, 0x0748},
    {"st4", 0x0F2E, 0x06E8, 0x0F28, 0x1110, 0x072A, 0x0748},   {"st5", 0x0D1A, 0x0398, 0x0D14, 0x0A68, 0x06B4, 0x06D2},
    {"st62", 0x0F24, 0x06E8, 0x0F1E, 0x1396, 0x072A, 0x0748},  {"st63", 0x0EF2, 0x06E8, 0x0EEC, 0x1398, 0x0700, 0x071E},
    {"st6", 0x0EB0, 0x06E8, 0x0EAA, 0x1396, 0x0704, 0x0722},   {"tit", 0x0C66, 0x000A, 0x0C60, 0x04BA, 0x06A6, 0x06C4},
    {"vis2", 0x0F28, 0x000A, 0x0F22, 0x04B6, 0x06FC, 0x071A},  {"vis4", 0x0EE6, 0x000A, 0x0EE0, 0x04B6, 0x06F0, 0x070E},
    {"vis5", 0x0DD6, 0x000A, 0x0DD0, 0x04B6, 0x06D0, 0x06EE},  {"jex2b", 0x1328, 0x0048, 0x1322, 0x30D4, 0x061E, 0x063C},
    {"vis1", 0x0D96, 0x000A, 0x0D90, 0x04A2, 0x06CA, 0x06E8},
};

TEST(MusicDeviceCopies, FmHandlerPlacesAreTheFigures) {
    int checked = 0;
    for (const FmChannelRow &r : kFmChannelRows) {
        SCOPED_TRACE(r.prog);
        for (const auto &f : kFmHandlerPlaces) {
            if (std::strcmp(f.prog, r.prog) != 0) continue;
            ++checked;
            EXPECT_EQ(r.pos_word, f.pos_word);
            EXPECT_EQ(r.pos, f.pos);
            EXPECT_EQ(r.vel_word, f.vel_word);
            EXPECT_EQ(r.vel, f.vel);
            EXPECT_EQ(r.pressure, f.pressure);
            EXPECT_EQ(r.lengths, f.lengths);
        }
    }
    EXPECT_EQ(checked, 25);
}

// The FM voice note routine's g_music_fm_voice_level: DGROUP word and far
// offset of voice 0, as its tables give them.
const struct {
    const char *prog;
    uint16_t vel_word, vel;
} kFmNotePlaces[] = {
    {"epil", 0x15E6, 0x04B6}, {"pro1", 0x0FDA, 0x02EE}, {"pro2", 0x0CB8, 0x0246},
    {"pro3", 0x16DC, 0x0594}, {"pro4", 0x1712, 0x0594}, {"ove", 0x0CC8, 0x04D8},
    {"score", 0x0CD6, 0x051C}, {"so", 0x0D4A, 0x04C0}, {"st1", 0x0EFE, 0x4F78},
    {"st22", 0x0F98, 0x110C}, {"st2", 0x0F48, 0x1110}, {"st32", 0x0F30, 0x1110},
    {"st3", 0x0F28, 0x1112}, {"st42", 0x0EFE, 0x1110}, {"st4", 0x0F28, 0x1110},
    {"st5", 0x0D14, 0x0A68}, {"st62", 0x0F1E, 0x1396}, {"st63", 0x0EEC, 0x1398},
    {"st6", 0x0EAA, 0x1396}, {"tit", 0x0C60, 0x04BA}, {"vis2", 0x0F22, 0x04B6},
    {"vis4", 0x0EE0, 0x04B6}, {"vis5", 0x0DD0, 0x04B6}, {"jex2b", 0x1322, 0x30D4}, {"vis1", 0x0D90, 0x04A2},
};

TEST(MusicDeviceCopies, FmNotePlacesAreTheFigures) {
    int checked = 0;
    for (const FmNoteRow &r : kFmNoteRows) {
        SCOPED_TRACE(r.prog);
        for (const auto &f : kFmNotePlaces) {
            if (std::strcmp(f.prog, r.prog) != 0) continue;
            ++checked;
            EXPECT_EQ(r.vel_word, f.vel_word);
            EXPECT_EQ(r.vel, f.vel);
        }
    }
    EXPECT_EQ(checked, 25);
}

// The speaker handler's DGROUP word of g_music_cur_pos, and the speaker
// voice's DGROUP word and offset of g_fm_bend_range, as the copies' tables
// give them (the bonus builds' bend range is pinned by their worked
// frequencies).
const struct {
    const char *prog;
    uint16_t pos_word;
} kSpeakerHandlerPlaces[] = {
    {"epil", 0x15EC}, {"ove", 0x0CCE}, {"score", 0x0CDC}, {"so", 0x0D50},   {"st1", 0x0F04},  {"st22", 0x0F9E},
    {"st2", 0x0F4E},  {"st32", 0x0F36}, {"jex2b", 0x1328},
    {"st3", 0x0F2E}, {"st42", 0x0F04}, {"st4", 0x0F2E}, {"st5", 0x0D1A},  {"st62", 0x0F24}, {"st63", 0x0EF2},
    {"st6", 0x0EB0}, {"tit", 0x0C66},  {"vis2", 0x0F28}, {"vis4", 0x0EE6}, {"vis5", 0x0DD6}, {"vis1", 0x0D96},
};
const struct {
    const char *prog;
    uint16_t range_word, range;
} kVoicePlaces[] = {
    {"epil", 0x15EA, 0x1AD4}, {"ove", 0x0CCC, 0x11B4},  {"score", 0x0CDA, 0x11C4}, {"so", 0x0D4E, 0x1234},
    {"st1", 0x0F02, 0x1508},  {"st22", 0x0F9C, 0x1478}, {"st2", 0x0F4C, 0x1428},   {"st32", 0x0F34, 0x1418},
    {"st3", 0x0F2C, 0x1408},
    {"st42", 0x0F02, 0x13E8}, {"st4", 0x0F2C, 0x1408}, {"st62", 0x0F22, 0x1408}, {"st63", 0x0EF0, 0x13D8},
    {"st6", 0x0EAE, 0x1388},  {"st5", 0x0D18, 0x11FA}, {"tit", 0x0C64, 0x1154},  {"vis2", 0x0F26, 0x1414},
    {"vis4", 0x0EE4, 0x13D4}, {"vis5", 0x0DD4, 0x12C4},
};

TEST(MusicDeviceCopies, SpeakerPlacesAreTheFigures) {
    int checked = 0;
    for (const auto &f : kSpeakerHandlerPlaces) {
        SCOPED_TRACE(f.prog);
        ++checked;
        EXPECT_EQ(row(kSpeakerRows, f.prog).pos_word, f.pos_word);
    }
    for (const auto &f : kVoicePlaces) {
        SCOPED_TRACE(f.prog);
        ++checked;
        const VoiceRow &r = row(kVoiceRows, f.prog);
        EXPECT_EQ(r.range_word, f.range_word);
        EXPECT_EQ(r.range, f.range);
    }
    EXPECT_EQ(checked, 40);
}

TEST(MusicDeviceCopies, FmHandlerCallsReturnsAndPolls) {
    for (size_t i = 0; i < std::size(kFmChannelRows); ++i) {
        const FmChannelRow &r = kFmChannelRows[i];
        const FmChannelFigures &f = kFmChannelFigures[i];
        SCOPED_TRACE(r.prog);
        // Where the build has a MusicState record, its place of g_music_cur_pos
        // and g_music_fm_voice_level is the row's.
        if (const MusicState *ms = music_state_find(r.prog)) {
            EXPECT_EQ(ms->cur_pos, r.pos);
            EXPECT_EQ(ms->fm_voice_level, r.vel);
        }
        const uint8_t status[5] = {0x84, 0x94, 0xA4, 0xD4, 0xE4};
        const Made want[5] = {{r.fm_seg, r.off_off, f.ret[0]}, {r.seg, f.note, f.ret[1]}, {r.fm_seg, r.volume_off, f.ret[2]},
                              {r.fm_seg, r.volume_off, f.ret[3]}, {r.fm_seg, r.bend_off, f.ret[4]}};
        for (int k = 0; k < 5; ++k) {
            CpuContext c;
            start(&c, r.prog, {{r.fm_seg, r.off_off}, {r.seg, f.note}, {r.fm_seg, r.volume_off}, {r.fm_seg, r.bend_off}});
            put_event(r.pos_word, r.pos, {0x3C, 0x40});
            put_lengths(f.lengths, 9);  // class 7 unlike class 6
            mem_wr16(ds(), r.pressure, 1);
            mem_wr16(ds(), r.vel_word, far());
            gh_poll_every_point();
            call(&c, r.seg, r.off, {status[k]});
            EXPECT_EQ(made(r.seg), std::vector<Made>{want[k]}) << k;
            EXPECT_EQ(polls(), std::vector<uint32_t>{f.poll[k]}) << k;
        }
    }
}

TEST(MusicDeviceCopies, FmNoteCallsAndReturns) {
    for (size_t i = 0; i < std::size(kFmNoteRows); ++i) {
        const FmNoteRow &r = kFmNoteRows[i];
        const FmNoteFigures &f = kFmNoteFigures[i];
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r.prog, {{r.fm_seg, r.off_off}, {r.fm_seg, r.volume_off}, {r.fm_seg, r.on_off}});
        mem_wr16(ds(), r.vel_word, far());
        mem_wr16(far(), (uint16_t)(r.vel + 4), 7);
        call(&c, r.seg, r.off, {2, 60, 0});
        EXPECT_EQ(mem_rd16(far(), (uint16_t)(r.vel + 4)), 0);
        call(&c, r.seg, r.off, {2, 60, 100});
        EXPECT_EQ(mem_rd16(far(), (uint16_t)(r.vel + 4)), 100);
        EXPECT_EQ(made(r.seg), (std::vector<Made>{{r.fm_seg, r.off_off, f.ret[0]},
                                                  {r.fm_seg, r.volume_off, f.ret[1]},
                                                  {r.fm_seg, r.on_off, f.ret[2]}}));
    }
}

TEST(MusicDeviceCopies, FmCommandCallsReturnsAndLoopPolls) {
    for (size_t i = 0; i < std::size(kFmCommandRows); ++i) {
        const FmCommandRow &r = kFmCommandRows[i];
        const FmCommandFigures &f = kFmCommandFigures[i];
        SCOPED_TRACE(r.prog);
        const uint16_t targets[3] = {r.timbre, r.rhythm, r.range};
        for (uint16_t cmd = 1; cmd <= 3; ++cmd) {
            CpuContext c;
            start(&c, r.prog, {{r.fm_seg, r.timbre}, {r.fm_seg, r.rhythm}, {r.fm_seg, r.range}});
            gh_poll_every_point();
            call(&c, r.seg, r.off, {cmd, 0x0100, DATA_SEG});
            EXPECT_EQ(made(r.seg), (std::vector<Made>{{r.fm_seg, targets[cmd - 1], f.ret[cmd - 1]}}));
            EXPECT_EQ(polls(), std::vector<uint32_t>(cmd == 1 ? 28 : 0, f.loop));
        }
    }
}

}  // namespace
