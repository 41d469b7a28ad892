// libFuzzer target of the song's channel messages on the internal devices:
// the input is a run of messages (a status byte, then the bytes behind it)
// that the PC speaker or FM channel handler of a program takes one after
// another, with the real speaker voice, FM voice note routine and FM driver
// behind them, starting from a blank machine (no FM set-up, the tables the
// image would hold all zero but the message lengths). The first input byte
// picks the program (the bonus stage among them) and the device. After every
// message the handler must return with the stack as the caller left it and
// the data position moved by the class's length; the FM command routine then
// takes the same bytes as a command. libFuzzer's -timeout catches a message
// that never returns.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "machine/crt_shim.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "tests/translated/music_player/music_device_figures.h"
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_family.h"

namespace {

// Every copy value from the internal devices' figures.
using namespace dev;

const char *const kPrograms[] = {"st2", "tit", "st1", "st42", "jex2b"};
constexpr uint16_t DATA_SEG = 0x6000, ENTRY = 0xE000;
const uint16_t kLengths[8] = {2, 2, 2, 2, 1, 1, 2, 0};

template <class Row, size_t N>
const Row &row(const Row (&rows)[N], const char *prog) {
    for (const Row &r : rows)
        if (std::strcmp(r.prog, prog) == 0) return r;
    std::abort();
}

struct Handler {
    uint16_t seg, off, pos_word, pos, lengths;
};

Handler speaker_of(const char *prog, const MusicState *ms) {
    const SpeakerFigures &f = row(kSpeakerFigures, prog);
    return {f.seg, f.off, row(kSpeakerHandlerPlaces, prog).pos_word, ms->cur_pos, f.lengths};
}

Handler fm_of(const char *prog) {
    const FmChannelFigures &f = row(kFmChannelFigures, prog);
    const FmHandlerPlaces &h = row(kFmHandlerPlaces, prog);
    return {f.seg, f.off, h.pos_word, h.pos, f.lengths};
}

// A far call of `seg:off` with the words pushed; aborts unless SP comes back.
void call(CpuContext *c, uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args) {
    const uint16_t sp = c->SP;
    for (auto it = args.end(); it != args.begin();) {
        --it;
        c->SP = (uint16_t)(c->SP - 2);
        mem_wr16(c->SS, c->SP, *it);
    }
    const uint16_t pushed = c->SP;
    rt_call_far(c, nullptr, seg, off, c->CS, 0x0123);
    if (c->SP != pushed) std::abort();
    c->SP = sp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *prog = kPrograms[((data[0] & 3) | (data[0] >> 1 & 4)) % 5];  // bits 0, 1 and 3
    const bool fm = data[0] & 4;
    ++data;
    --size;
    if (size > 0xF000) size = 0xF000;

    mem_reset();
    far_reset();
    rt_isr_reset();
    rt_shadow_reset();
    g_load_seg = 0x0800;
    rt_poll_fn = nullptr;
    const RecompProgram *p = recomp_find_program(prog);
    const ModuleInfo *m = do2_module_find(prog);
    const MusicState *ms = music_state_find(prog);
    if (!p || !m || !ms) std::abort();
    p->register_fn();
    if (crt_register_shims(m->shims, m->crt_seg)) std::abort();

    const Handler h = fm ? fm_of(prog) : speaker_of(prog, ms);
    CpuContext c{};
    c.DS = c.SS = rt_seg(m->dgroup);
    c.SP = do2_module_initial_sp(m);
    c.CS = rt_seg(0x0010);
    const uint16_t far = music_far_seg(ms);
    for (int i = 0; i < 8; ++i) mem_wr16(c.DS, (uint16_t)(h.lengths + 2 * i), kLengths[i]);
    mem_wr16(c.DS, h.pos_word, far);
    mem_wr16(far, h.pos, ENTRY);
    mem_wr16(far, (uint16_t)(h.pos + 2), far);
    mem_wr16(far, ENTRY + 2, DATA_SEG);
    for (size_t i = 0; i < size; ++i) ram[mem_linear(DATA_SEG, (uint16_t)i)] = data[i];

    // Every message: the status, then the position on its first data byte.
    uint16_t at = 0;
    while (at < size) {
        const uint8_t status = data[at];
        const uint16_t start = (uint16_t)(at + 1);
        mem_wr16(far, ENTRY, start);
        call(&c, h.seg, h.off, {status});
        const uint16_t moved = (uint16_t)(mem_rd16(far, ENTRY) - start);
        if (moved != kLengths[(status >> 4) & 7] || mem_rd16(far, ENTRY + 2) != DATA_SEG) std::abort();
        at = (uint16_t)(start + moved);
    }
    // The same bytes as an FM command of a song.
    const FmCommandFigures &k = row(kFmCommandFigures, prog);
    const uint16_t cmd = size >= 2 ? (uint16_t)(data[0] << 8 | data[1]) : 1;
    call(&c, k.seg, k.off, {(uint16_t)(cmd % 4), 2, DATA_SEG});
    return 0;
}
