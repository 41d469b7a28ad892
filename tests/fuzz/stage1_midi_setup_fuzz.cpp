// libFuzzer target of the first stage's MIDI set-up read: the input is the
// MIDI set-up file the stage's main reads at start-up (199 bytes, sent byte
// by byte to an external MIDI device only when the whole block was read).
// The main runs for real up to its first retrace wait; every routine it
// calls is a native stand-in (the record load asks for an external MIDI
// device, the MIDI byte output records what it is sent), and the retrace
// wait ends the run. Whatever the file holds, the device gets the file's
// first 199 bytes in order when the file has that many, else nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_machine.h"
#include "tests/translated/stage1/stage1_figures.h"

namespace {

using namespace st1fig;

constexpr uint16_t DGROUP = 0x2020, FAR = 0x1B09;  // relative
constexpr uint16_t ST1_DEVICE = 0x2EE6, ST1_MIDI_OUT = 0x30FE;
constexpr uint16_t OUT_SEG = 0x0F00;  // relative: where the MIDI byte output stands
constexpr uint16_t BLOCK_BYTES = 199;
constexpr uint16_t STACK_TOP = 0xF000;

uint8_t g_sent[4096];
size_t g_sent_count;

void far_return(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

void record_load(CpuContext *c) {
    mem_wr8(rt_seg(FAR), ST1_DEVICE, 3);
    far_return(c);
}

void midi_out(CpuContext *c) {
    const uint8_t byte = mem_rd8(c->SS, (uint16_t)(c->SP + 4));
    if (g_sent_count < sizeof g_sent) g_sent[g_sent_count] = byte;
    ++g_sent_count;
    far_return(c);
}

void retrace(CpuContext *) { fuzz_end_run(0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string folder = fuzz_folder("st1_midi_setup");
    const Main &m = kMain[0];
    const St1MainCallees *calls = &kMainCallees;
    fuzz_write_file(folder, "MIDI.SET", data, size);

    CpuContext c;
    fuzz_machine(&c, "st1", folder, 0x3000, 0x9000, DGROUP, STACK_TOP);
    far_reset();
    // The first registration of an address wins: the two with work of their
    // own first.
    far_register(calls->ref_load.seg, calls->ref_load.off, record_load, "record load");
    far_register(calls->retrace.seg, calls->retrace.off, retrace, "retrace");
    const St1MainAddr *callees = &calls->setup;
    for (size_t i = 0; i < sizeof(St1MainCallees) / sizeof(St1MainAddr); ++i)
        far_register(callees[i].seg, callees[i].off, far_return, "stand-in");
    far_register(OUT_SEG, 0, midi_out, "MIDI byte output");
    const ModuleInfo *mod = do2_module_find("st1");
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program("st1")->register_fn();

    for (uint16_t w : kMainWordGroup) mem_wr16(c.DS, w, rt_seg(FAR));
    fuzz_put_str(c.DS, m.midi_mode, "rb");
    fuzz_put_str(c.DS, (uint16_t)(m.midi_mode + 3), "MIDI.SET");
    mem_wr16(rt_seg(FAR), ST1_MIDI_OUT, 0);
    mem_wr16(rt_seg(FAR), (uint16_t)(ST1_MIDI_OUT + 2), rt_seg(OUT_SEG));
    g_sent_count = 0;
    fuzz_poll_limit(100000);
    if (fuzz_call(&c, m.seg, m.off)) std::abort();  // the retrace wait ends every run
    const size_t want = size >= BLOCK_BYTES ? BLOCK_BYTES : 0;
    if (g_sent_count != want || std::memcmp(g_sent, data, want) != 0) std::abort();
    for (int s = 0; s < CRT_STREAMS; ++s)
        if (g_crt_streams[s].file) std::abort();
    return 0;
}
