// libFuzzer target of the prologue programs' voice-file readers. The first
// byte's low bit picks the routine, the rest of it the program's copy:
//   - the clip loader reads buffered clip 5 into the 60000-byte clip buffer,
//     as many bytes as its size word (the next two input bytes) says; the
//     rest of the input is the clip file. Whatever the file and the word
//     hold, nothing past the clip buffer changes and the stream is closed.
//   - the voice-file start opens the voice file (the rest of the input) and
//     hands its handle to the disk-voice driver, which reads and decodes the
//     clip and plays it; a second of audio is mixed, the clip stopped and the
//     file closed.
// Either must return with the stack as the caller left it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "machine/audio.h"
#include "machine/ctvoice.h"
#include "machine/dos_file.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/translated/clips/clip_figures.h"
#include "tests/translated/prologue_voice/voice_file_figures.h"

namespace {

// The clip loader's copies as the clip routines' figures give them.
using clipfig::ClipRow;
using clipfig::kClipFigures;

// The voice-file start's copies, its programs' DGROUPs and where each
// program's disk-voice driver image lies (its entry at offset 0), as the
// voice-file routines' figures give them.
using voicefig::FileRow;
using voicefig::kFiles;

constexpr uint16_t FAR_SEG = 0x9000;  // absolute: the far variables
constexpr uint16_t BUF_SEG = 0x7000, BUF_OFF = 0x0010;
constexpr uint16_t NAME = 0xE000;  // DGROUP offset of the voice file's name
constexpr uint16_t STACK_TOP = 0xF000;
constexpr uint8_t UNTOUCHED = 0x5A;
constexpr int CLIP = 5;
constexpr uint32_t CLIP_BUFFER_BYTES = 60000;

const ClipRow &clip_loader(uint8_t pick) { return kClipFigures[pick % (sizeof kClipFigures / sizeof kClipFigures[0])]; }

void load_clip(const ClipRow &r, const uint8_t *data, size_t size, const std::string &folder) {
    if (size < 2) return;
    const ClipRow &d = r;
    const uint16_t size_word = (uint16_t)(data[0] | data[1] << 8);
    fuzz_write_file(folder, "CLIP5.VOC", data + 2, size - 2);
    CpuContext c;
    fuzz_machine(&c, r.prog, folder, 0x3000, 0x6000, d.dgroup, STACK_TOP);
    mem_wr16(c.DS, d.w_buffer, FAR_SEG);
    mem_wr16(c.DS, d.w_handle, FAR_SEG);
    mem_wr16(FAR_SEG, d.buffer_off, BUF_OFF);
    mem_wr16(FAR_SEG, (uint16_t)(d.buffer_off + 2), BUF_SEG);
    fuzz_put_str(c.DS, d.mode, "rb");
    fuzz_put_str(c.DS, (uint16_t)(d.bnames + 13 * CLIP), "CLIP5.VOC");
    mem_wr16(c.DS, (uint16_t)(d.sizes + 2 * CLIP), size_word);
    for (uint32_t i = CLIP_BUFFER_BYTES; i < CLIP_BUFFER_BYTES + 64; ++i)
        mem_wr8(BUF_SEG, (uint16_t)(BUF_OFF + i), UNTOUCHED);
    fuzz_push(&c, CLIP);
    const uint16_t sp = c.SP;
    if (!fuzz_call(&c, 0x0000, r.loader)) std::abort();
    if (c.SP != sp) std::abort();
    for (uint32_t i = CLIP_BUFFER_BYTES; i < CLIP_BUFFER_BYTES + 64; ++i)
        if (mem_rd8(BUF_SEG, (uint16_t)(BUF_OFF + i)) != UNTOUCHED) std::abort();
    for (int s = 0; s < CRT_STREAMS; ++s)
        if (g_crt_streams[s].file) std::abort();
}

void start_voice_file(const FileRow &r, const uint8_t *data, size_t size, const std::string &folder) {
    fuzz_write_file(folder, "SPEECH.VOC", data, size);
    CpuContext c;
    fuzz_machine(&c, r.prog, folder, 0x3000, 0x6000, r.dgroup, STACK_TOP);
    far_reset();
    far_register(r.ctvdsk, 0, ctvdsk_entry, "ctvdsk_entry");
    const ModuleInfo *mod = do2_module_find(r.prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program(r.prog)->register_fn();
    ctvoice_reset();
    g_ctvoice.ready = 16;  // the driver set up with its buffers
    mem_wr16(c.DS, r.w_flag, FAR_SEG);
    fuzz_put_str(c.DS, NAME, "SPEECH.VOC");
    fuzz_push(&c, c.DS);
    fuzz_push(&c, NAME);
    const uint16_t sp = c.SP;
    if (!fuzz_call(&c, r.seg, r.off)) std::abort();
    if (c.SP != sp) std::abort();
    const uint16_t handle = c.AX;
    static int16_t out[4096 * 2];
    for (int i = 0; i < 2; ++i) {
        audio_render(out, 4096);
        ctvoice_pump();
    }
    ctvoice_reset();
    if (handle) dos_close(handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    audio_init(8000, 0);
    audio_set_music_volume(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const std::string folder = fuzz_folder("prologue_clip");
    const uint8_t pick = data[0] >> 1;
    if (data[0] & 1)
        start_voice_file(kFiles[pick % (sizeof kFiles / sizeof kFiles[0])], data + 1, size - 1, folder);
    else
        load_clip(clip_loader(pick), data + 1, size - 1, folder);
    return 0;
}
