// The CT-VOICE and CTVDSK driver entries, the status word and the dormant
// stand-ins of an older program layout.
//
// The entries are reached from translated code by far call and may be left
// by a non-local exit of a later call, so they keep only trivially
// destructible locals; the one host buffer they allocate is freed before
// they return.
#include "machine/ctvoice.h"

#include <cstdio>
#include <cstdlib>

#include "machine/dos_file.h"
#include "machine/platform_file.h"
#include "machine/voice_clip.h"
#include "runtime/far.h"
#include "runtime/memory.h"

CtVoiceState g_ctvoice;

namespace {

// The far return every driver call ends with: CF clear, return address off.
void driver_return(CpuContext *c) {
    c->CF = 0;
    c->SP = (uint16_t)(c->SP + 4);
}

// Read at every call, so a run can switch the trace on between programs.
bool trace_on() { return std::getenv("DO2_TRACE_VOICE") != nullptr; }

// Hands decoded samples to the mixer and marks the clip as the driver's.
void start_clip(uint8_t *samples, uint32_t length, uint32_t rate) {
    if (length == 0) return;
    audio_voice_play(samples, length, rate);
    g_ctvoice.playing = 1;
    set_status(CTVOICE_STATUS_PLAYING);
}

void stop_clip() {
    audio_voice_stop();
    g_ctvoice.playing = 0;
    set_status(0);
}

void set_status_address(uint16_t seg, uint16_t off) {
    g_ctvoice.status_seg = seg;
    g_ctvoice.status_off = off;
    g_ctvoice.status_set = 1;
    set_status(0);
}

// CT-VOICE 6: the clip's blocks lie in DOS memory at ES:DI.
void ctvoice_start(CpuContext *c) {
    uint8_t *samples = nullptr;
    uint32_t rate = 0;
    uint32_t n = voc_decode(c->ES, c->DI, &samples, &rate);
    start_clip(samples, n, rate);
    std::free(samples);
}

// Reads the file from its current position to its end. Returns the buffer
// (the caller frees it) and its length, or null when the first buffer cannot
// be had. A failed doubling keeps what was read.
uint8_t *read_rest(FILE *f, size_t *length) {
    size_t cap = CTVDSK_FIRST_BUFFER;
    size_t len = 0;
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(cap));
    if (buf == nullptr) return nullptr;
    for (;;) {
        if (len == cap) {
            uint8_t *bigger = static_cast<uint8_t *>(std::realloc(buf, cap * 2));
            if (bigger == nullptr) break;
            buf = bigger;
            cap *= 2;
        }
        size_t got = dos_file_read(f, buf + len, cap - len);
        if (got == 0) break;
        len += got;
    }
    *length = len;
    return buf;
}

// A clip file that gives no sound: named once on standard error, as empty
// where nothing was left to read (once among all its readers: voc_first_note).
void note_no_sound(const char *name, size_t length) {
    if (name == nullptr || !voc_first_note(name)) return;
    dos_take_short_read(name, nullptr, 0);  // this line names the file
    char said[DOS_SAID_MAX];
    std::fprintf(stderr, "do2: %s %s\n", dos_said_name("file", name, said, sizeof said),
                 length == 0 ? "is empty; the clip is not played" : VOC_NO_SOUND);
}

// CTVDSK 6: the clip is the rest of the open DOS file whose handle is in AX;
// one that gives no sound is named (note_no_sound).
// Returns the driver's AX.
uint16_t ctvdsk_start(CpuContext *c) {
    if (g_ctvoice.playing) {
        g_ctvoice.error = CTVDSK_ERR_PLAYING;
        return 1;
    }
    if (g_ctvoice.ready == 0) {
        g_ctvoice.error = CTVDSK_ERR_NOT_READY;
        return 1;
    }
    FILE *f = dos_handle_file((int16_t)c->AX);
    if (f == nullptr) {
        g_ctvoice.error = CTVDSK_ERR_BAD_HANDLE;
        return 1;
    }
    const long start = std::ftell(f);
    size_t length = 0;
    uint8_t *file = read_rest(f, &length);
    if (file == nullptr) return 0;
    uint8_t *samples = nullptr;
    uint32_t rate = 0;
    VocCut cut = {};
    uint32_t n = voc_decode_host(file, length, &samples, &rate, &cut);
    std::free(file);
    // The rest of the file is read to its end, but a sound block's length
    // field is a length the driver knows: a block the file ends inside is a
    // file cut short, named under the short-read rule; the clip plays what
    // the block holds.
    const char *name = dos_handle_name((int16_t)c->AX);
    if (cut.found && start >= 0)
        dos_note_read(name, (uint32_t)(start + (long)cut.at), (uint32_t)cut.length, (uint32_t)cut.present,
                      "its sound block");
    else
        dos_note_read(name, (uint32_t)(start > 0 ? start : 0), (uint32_t)length, (uint32_t)length);
    // A read that failed has been named with its cause: no word of an empty
    // file on top of it.
    if (n == 0 && !dos_last_read_failed()) note_no_sound(dos_handle_name((int16_t)c->AX), length);
    start_clip(samples, n, rate);
    std::free(samples);
    return 0;
}

}  // namespace

void set_status(uint16_t value) {
    if (g_ctvoice.status_set) mem_wr16(g_ctvoice.status_seg, g_ctvoice.status_off, value);
}

void ctvoice_pump() {
    if (g_ctvoice.playing && !audio_voice_busy()) {
        g_ctvoice.playing = 0;
        set_status(0);
    }
}

void ctvoice_reset() {
    audio_voice_stop();
    g_ctvoice = CtVoiceState{};
}

void ctvoice_entry(CpuContext *c) {
    ctvoice_pump();
    if (trace_on())
        std::fprintf(stderr, "ctvoice fn %u ax=%04X es:di=%04X:%04X\n", (unsigned)c->BX, c->AX,
                     c->ES, c->DI);
    switch (c->BX) {
    case 0: c->AX = CTVOICE_VERSION; break;
    case 1:
        g_ctvoice.base_port = c->AX;
        c->AX = 0;
        break;
    case 2:
        g_ctvoice.interrupt = c->AX;
        c->AX = 0;
        break;
    case 3: c->AX = 0; break;
    case 4: g_ctvoice.speaker = lo8(c->AX) != 0; break;
    case 5: set_status_address(c->ES, c->DI); break;
    case 6:
        ctvoice_start(c);
        c->AX = 0;
        break;
    case 7: c->AX = 1; break;
    case 8:
    case 9:
    case 12: stop_clip(); break;
    case 10:
    case 11: c->AX = 0; break;
    default:
        std::fprintf(stderr, "do2: ctvoice: unknown function %u\n", (unsigned)c->BX);
        c->AX = 1;
        break;
    }
    driver_return(c);
}

void ctvdsk_entry(CpuContext *c) {
    ctvoice_pump();
    if (trace_on())
        std::fprintf(stderr, "ctvdsk fn %u ax=%04X dx=%04X cx=%04X\n", (unsigned)c->BX, c->AX, c->DX,
                     c->CX);
    switch (c->BX) {
    case 0: c->AX = CTVOICE_VERSION; break;
    case 1:
        g_ctvoice.base_port = c->AX;
        c->AX = 0;
        break;
    case 2:
        g_ctvoice.interrupt = c->AX;
        c->AX = 0;
        break;
    case 3:
        g_ctvoice.error = CTVDSK_ERR_NONE;
        g_ctvoice.ready = c->AX != 0 ? c->AX : 1;
        c->AX = 0;
        break;
    case 4:
        g_ctvoice.speaker = lo8(c->AX) != 0;
        c->AX = 0;
        break;
    case 5:
        set_status_address(c->DX, c->AX);
        c->AX = 0;
        break;
    case 6: c->AX = ctvdsk_start(c); break;
    case 7:
        g_ctvoice.error = CTVDSK_ERR_UNSUPPORTED;
        c->AX = 1;
        break;
    case 8:
    case 9:
    case 12:
        stop_clip();
        c->AX = 0;
        break;
    case 10:
    case 11:
    case 13: c->AX = 0; break;
    case 14:
        c->DX = 0;
        c->AX = g_ctvoice.error;
        break;
    case 15:
        g_ctvoice.ready = (uint16_t)(c->AX | c->DX);
        c->AX = 0;
        break;
    default:
        std::fprintf(stderr, "do2: ctvdsk: unknown function %u\n", (unsigned)c->BX);
        c->AX = 1;
        break;
    }
    driver_return(c);
}

// ---- Dormant stand-ins of an older program layout ------------------------------

namespace {

void far_return(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

}  // namespace

// The card is there, as the older layout's detection reports it.
void sb_detect(CpuContext *c) {
    c->AX = 6;
    far_return(c);
}

void sb_dsp_reset(CpuContext *c) {
    c->AX = 0;
    c->CF = 0;
    far_return(c);
}

// IRQ 7 at base port 220h, stored where that layout's Sound Blaster layer
// keeps them.
void sb_irq_probe(CpuContext *c) {
    mem_wr16(rt_seg(0x1ADF), 0x10F2, 7);
    mem_wr8(rt_seg(0x1ADF), 0x10EC, 7);
    mem_wr16(rt_seg(0x2020), 0x03E8, 7);
    mem_wr16(rt_seg(0x2020), 0x03E6, 0x220);
    c->AX = 7;
    far_return(c);
}

void sb_irq_probe_jex2b(CpuContext *c) {
    mem_wr16(c->DS, 0x0610, 7);
    c->AX = 7;
    far_return(c);
}

// No MPU-401 answers.
void mpu401_entry(CpuContext *c) {
    c->AX = 0;
    c->DX = 0;
    far_return(c);
}

namespace {

struct DormantEntry {
    uint16_t seg;  // relative to the load segment
    uint16_t off;
    FarFn fn;
    const char *name;
};

const DormantEntry kDormant[] = {
    {0x15E5, 0x0000, ctvoice_entry, "ctvoice_entry"},
    {0x159E, 0x01F4, sb_detect, "sb_detect"},
    {0x159E, 0x00E8, sb_irq_probe, "sb_irq_probe"},
    {0x159E, 0x036C, sb_dsp_reset, "sb_dsp_reset"},
    {0x15A7, 0x0000, ctvoice_entry, "ctvoice_entry_do2"},
    {0x154A, 0x0114, sb_detect, "sb_detect_do2"},
    {0x154A, 0x0008, sb_irq_probe, "sb_irq_probe_do2"},
    {0x154A, 0x0488, sb_dsp_reset, "sb_dsp_reset_do2"},
    {0x0B3A, 0x00EC, sb_irq_probe_jex2b, "sb_irq_probe_jex2b"},
    {0x0B3A, 0x01F8, sb_detect, "sb_detect_jex2b"},
    {0x0B3A, 0x0370, sb_dsp_reset, "sb_dsp_reset_jex2b"},
    {0x0B86, 0x0000, ctvoice_entry, "ctvoice_entry_jex2b"},
    {0x1643, 0x23B4, mpu401_entry, "mpu401_entry"},
};

}  // namespace

void ctvoice_register() {
    for (const DormantEntry &e : kDormant) far_register(e.seg, e.off, e.fn, e.name);
}
