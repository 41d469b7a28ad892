// Fixture of the internal devices' tests (PC speaker voice and handler, FM
// handler, voice note and commands): their copy lists as test tables, a
// program registered behind recording fakes, and one channel message placed
// where g_music_cur_pos leads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "machine/crt_shim.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/fm/fm_fixture.h"
#include "tests/translated/music_player/music_device_figures.h"
#include "tests/translated/music_player/music_fixture.h"
#include "tests/translated/tick/tick_rows.h"
#include "translated/music_player/music_devices.h"
#include "translated/fm/fm_driver.h"
#undef RECOMP_COPY

namespace dev {

// ---- the copy lists -----------------------------------------------------------
// Read only by the comparison tests (music_device_copies_test), which hold
// every column against the figures; the other tests take each copy's places,
// callees and entries from the figures (the *_at functions below).

struct VoiceRow {
    const char *prog;
    uint16_t seg, off;
    uint16_t bend_word, bend, range_word, range, freq, crt_seg, lmul, lshl, lshr, spk_seg, spk_off, spk_tone;
};
struct SpeakerRow {
    const char *prog;
    uint16_t seg, off;
    uint16_t pos_word, lengths, off_seg, off_off, bend_seg, bend_off;
};
struct FmChannelRow {
    const char *prog;
    uint16_t seg, off;
    uint8_t layout;
    uint16_t pos_word, pos, vel_word, vel, pressure, lengths, fm_seg, off_off, volume_off, bend_off;
    uint8_t rule;
};
struct FmNoteRow {
    const char *prog;
    uint16_t seg, off;
    uint8_t layout;
    uint16_t vel_word, vel, fm_seg, off_off, volume_off, on_off;
};
struct FmCommandRow {
    const char *prog;
    uint16_t seg, off;
    uint16_t fm_seg, timbre, rhythm, range;
};

#define RECOMP_COPY(prog, seg, off, isr, bw, b, rw, r, fq, crt, lmul, lshl, lshr, spk, so, st) \
    {#prog, 0x##seg, 0x##off, bw, b, rw, r, fq, crt, lmul, lshl, lshr, 0x##spk, 0x##so, 0x##st},
inline const VoiceRow kVoiceCopies[] = {
#include "translated/music_player/music_speaker_voice.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, pw, len, os, oo, bs, bo) \
    {#prog, 0x##seg, 0x##off, pw, len, 0x##os, 0x##oo, 0x##bs, 0x##bo},
inline const SpeakerRow kSpeakerCopies[] = {
#include "translated/music_player/music_speaker_channel.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, lay, pw, p, vw, v, s, l, fm, oo, vo, bo, rule) \
    {#prog, 0x##seg, 0x##off, lay, pw, p, vw, v, s, l, 0x##fm, 0x##oo, 0x##vo, 0x##bo, rule},
inline const FmChannelRow kFmChannelCopies[] = {
#include "translated/music_player/music_fm_channel.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, lay, vw, v, fm, oo, vo, no) \
    {#prog, 0x##seg, 0x##off, lay, vw, v, 0x##fm, 0x##oo, 0x##vo, 0x##no},
inline const FmNoteRow kFmNoteCopies[] = {
#include "translated/music_player/music_fm_note.inc"
};
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, fm, t, r, g) {#prog, 0x##seg, 0x##off, 0x##fm, 0x##t, 0x##r, 0x##g},
inline const FmCommandRow kFmCommandCopies[] = {
#include "translated/music_player/music_fm_command.inc"
};
#undef RECOMP_COPY

template <class Row, size_t N>
const Row &row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    ADD_FAILURE() << "no row " << prog;
    return rows[0];
}

// ---- each copy as the figures give it -------------------------------------------------
// The same fields as the copy rows, every one taken from a figure table: the
// devices' own (music_device_figures.h), the FM driver's (fm_tables.h,
// fm_voice_tables.h), the speaker routines' (tick_rows.h) and, for the
// C-library helpers, the program's shim list by name. The variant fields
// (layout, pressure rule) are left at FFh: no fixture branches on them.

template <class T, size_t N>
const T *fig_of(const T (&rows)[N], const char *prog) {
    for (const T &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    ADD_FAILURE() << "no figures for " << prog;
    return &rows[0];
}

inline uint16_t shim_offset(const char *prog, const char *name) {
    const ModuleInfo *m = do2_module_find(prog);
    if (m)
        for (const ShimRef *s = m->shims; s->name; ++s)
            if (std::strcmp(s->name, name) == 0) return s->offset;
    ADD_FAILURE() << prog << " has no " << name;
    return 0;
}

inline VoiceRow voice_at(const char *prog) {
    const VoiceFigures *f = fig_of(kVoiceFigures, prog);
    const VoiceBendPlaces *b = fig_of(kVoiceBendPlaces, prog);
    const VoicePlaces *r = fig_of(kVoicePlaces, prog);
    const SpeakerOffRow *off = fig_of(kSpeakerOffRows, prog);
    const SpeakerToneRow *tone = fig_of(kSpeakerToneRows, prog);
    const ModuleInfo *m = do2_module_find(prog);
    return VoiceRow{f->prog, f->seg, f->off, b->bend_word, b->bend, r->range_word, r->range, f->note_freqs,
                    m ? m->crt_seg : (uint16_t)0, shim_offset(prog, "_aFlmul"), shim_offset(prog, "_aFlshl"),
                    shim_offset(prog, "_aFlshr"), off->seg, off->off, tone->off};
}

inline SpeakerRow speaker_at(const char *prog) {
    const SpeakerFigures *f = fig_of(kSpeakerFigures, prog);
    const SpeakerOffRow *off = fig_of(kSpeakerOffRows, prog);
    const fmt::Figures &fm = fmt::fig(prog);
    return SpeakerRow{f->prog, f->seg, f->off, fig_of(kSpeakerHandlerPlaces, prog)->pos_word, f->lengths, off->seg, off->off,
                      fm.seg, fmt::vfig(prog).set_bend};
}

// The FM handler also knows its voice note routine (same segment).
struct FmChannelAt : FmChannelRow {
    uint16_t note;
};
inline FmChannelAt fm_channel_at(const char *prog) {
    const FmChannelFigures *f = fig_of(kFmChannelFigures, prog);
    const FmHandlerPlaces *p = fig_of(kFmHandlerPlaces, prog);
    const fmt::VoiceFigures &v = fmt::vfig(prog);
    FmChannelAt a;
    static_cast<FmChannelRow &>(a) = FmChannelRow{f->prog, f->seg, f->off, 0xFF, p->pos_word, p->pos, p->vel_word, p->vel,
                                                  p->pressure, p->lengths, fmt::fig(prog).seg, v.note_off, v.volume,
                                                  v.set_bend, 0xFF};
    a.note = f->note;
    return a;
}

inline FmNoteRow fm_note_at(const char *prog) {
    const FmNoteFigures *f = fig_of(kFmNoteFigures, prog);
    const FmNotePlaces *p = fig_of(kFmNotePlaces, prog);
    const fmt::VoiceFigures &v = fmt::vfig(prog);
    return FmNoteRow{f->prog, f->seg, f->off, 0xFF, p->vel_word, p->vel, fmt::fig(prog).seg, v.note_off, v.volume, v.note_on};
}

inline FmCommandRow fm_command_at(const char *prog) {
    const FmCommandFigures *f = fig_of(kFmCommandFigures, prog);
    const fmt::VoiceFigures &v = fmt::vfig(prog);
    return FmCommandRow{f->prog, f->seg, f->off, fmt::fig(prog).seg, v.timbre, v.rhythm, v.range};
}

// ---- a program --------------------------------------------------------------------

inline uint16_t ds() { return rt_seg(GH_DGROUP); }
inline uint16_t far() { return rt_seg(GH_FAR_SEG); }

// A callee stood in for by a recording fake (relative segment, offset).
struct Callee {
    uint16_t seg, off;
};

// Fresh machine: the fakes, then `prog` and its C library's shims; far calls
// logged with their return addresses (mus::g_calls).
inline void start(CpuContext *c, const char *prog, std::initializer_list<Callee> fakes = {}) {
    gh_reset(c);
    for (const Callee &f : fakes) gh_fake(f.seg, f.off, "callee", GH_RET_FAR);
    gh_register(prog);
    const ModuleInfo *m = do2_module_find(prog);
    ASSERT_NE(m, nullptr) << prog;
    EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
    mus::g_call_count = 0;
    rt_call_hook = mus::record_call;
    c->SI = 0x5151;
    c->DI = 0xD1D1;
    c->BP = 0xB0B0;
}

// Where the event's data position sits: the track's entry in the far data,
// its bytes in a segment of their own.
constexpr uint16_t ENTRY = 0xE000;
constexpr uint16_t DATA_SEG = 0x5000;

// g_music_cur_pos (at far offset `pos`, its paragraph in DGROUP word
// `pos_word`) → the entry → the message's data bytes at DATA_SEG:at.
inline void put_event(uint16_t pos_word, uint16_t pos, std::initializer_list<uint8_t> data, uint16_t at = 0x0100) {
    mem_wr16(ds(), pos_word, far());
    mem_wr16(far(), pos, ENTRY);
    mem_wr16(far(), (uint16_t)(pos + 2), far());
    mem_wr16(far(), ENTRY, at);
    mem_wr16(far(), ENTRY + 2, DATA_SEG);
    uint16_t o = at;
    for (uint8_t b : data) mem_wr8(DATA_SEG, o++, b);
}
inline uint16_t data_pos() { return mem_rd16(far(), ENTRY); }
inline uint16_t data_seg() { return mem_rd16(far(), ENTRY + 2); }

// The standard data-byte counts of classes 0-6, and a class-7 word; the
// word before the table a count no class has, so a handler that reads its
// table a word off steps by another count.
inline void put_lengths(uint16_t lengths, uint16_t class7) {
    const uint16_t n[8] = {2, 2, 2, 2, 1, 1, 2, class7};
    mem_wr16(ds(), (uint16_t)(lengths - 2), 7);
    for (int i = 0; i < 8; ++i) mem_wr16(ds(), (uint16_t)(lengths + 2 * i), n[i]);
}

// A far call of the routine with its argument words, checked for the kept
// registers and the stack it leaves.
using fmt::call;

// The fakes' calls as (fake index, argument words).
struct Seen {
    int fake;
    std::vector<uint16_t> args;
    bool operator==(const Seen &o) const { return fake == o.fake && args == o.args; }
};
inline std::ostream &operator<<(std::ostream &os, const Seen &s) {
    os << "fake " << s.fake << " (";
    for (size_t i = 0; i < s.args.size(); ++i) os << (i ? ", " : "") << std::hex << s.args[i];
    return os << ")";
}
// Each fake's argument count, by index.
inline std::vector<Seen> seen(std::initializer_list<int> arg_counts) {
    const std::vector<int> n(arg_counts);
    std::vector<Seen> out;
    for (int i = 0; i < g_gh_call_count; ++i) {
        Seen s{g_gh_calls[i].fake, {}};
        const int count = s.fake < (int)n.size() ? n[(size_t)s.fake] : 0;
        for (int a = 0; a < count; ++a) s.args.push_back(gh_arg(g_gh_calls[i], a));
        out.push_back(s);
    }
    return out;
}

// A channel message (status, two data bytes), the calls it makes and how far
// the data position moves.
struct MessageCase {
    uint8_t status, d0, d1;
    std::vector<Seen> calls;
    uint16_t advance;
};

}  // namespace dev
