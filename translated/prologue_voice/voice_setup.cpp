// The prologue programs' choice of voice driver: the set-up switches to
// CT-VOICE (clips in memory, 15), the disk-voice driver (files from a DOS
// handle, 25) or none; the stop silences whichever is set up; the voice-file
// start opens a file and hands its handle to the disk-voice driver.
//
// g_voice_driver (a byte of the far data) records the driver; each program
// has its own value for "none" (7 in the first prologue program, 0 in the
// others). The set-up stores 0220h as the card's port first of all, returns
// at once when the request is the driver already set up, otherwise stops the
// one set up and runs the card detection and the IRQ probe again. The
// routines check nothing of what the drivers answer.
//
// Two builds of the set-up: the third and fourth programs' makes the
// requested driver's speaker call even without a card, and record the disk-voice driver only after the IRQ
// probe; the first two programs' return without any driver call when no card
// answers, and record either driver before the probe.
//
// The voice-file start returns the open file's handle once the driver has
// started it, and 0 when the file does not open (the file then named once
// on standard error with the open's cause, once among the file's readers,
// and an empty name not at all: its clip's player named the clip; the clip
// is not played). When the driver refuses the
// file (a clip still playing, the driver not set up), it returns the handle
// too: the file stays open either way, and the callers keep what comes back
// as the clip's handle and close it later, so nothing is left open.
//
// The tables give no return offsets for these routines; they follow from the
// sizes of the instructions of the compiler's code (a far call 5 bytes, a
// word push of an immediate 4, a byte store through ES 10 with its segment
// load, a compare of the byte 12 with its jump).
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"
#include "translated/sound_drivers/sd_layer.h"

namespace {

enum : uint16_t { VOICE_CTVOICE = 15, VOICE_CTVDSK = 25, VOICE_BUFFERS = 16, SB_BASE_PORT = 0x0220 };
enum : uint16_t { SB_DSP_FOUND = 4 };  // the detection's bit for a DSP that answered

enum VoiceFlag : uint8_t { VOICE_FLAG_BYTE, VOICE_FLAG_BIT12 };

// How the set-up goes on when no card answers, and where it records the
// disk-voice driver.
enum VoiceSetupBuild : uint8_t {
    SETUP_SPEAKER_ALWAYS,   // no card: the requested speaker call still; 25 recorded after the probe
    SETUP_NO_CARD_RETURNS,  // no card: no driver call at all; 25 recorded before the probe
};

struct VoiceFileCopy {
    RecompAt at;
    VoiceFlag flag;
    uint16_t w_flag, flag_off;
    uint16_t crt, dos_open;
    uint16_t start_seg, start_off;
};

struct VoiceSetupCopy {
    RecompAt at;
    uint16_t w_driver, driver_off;
    const SdLayer *layer;
    uint16_t stop;
    uint16_t lseg, detect, probe, ct_init, dsk_init, ct_speaker, dsk_speaker;
    uint8_t none;  // g_voice_driver without a driver
    VoiceSetupBuild build;
};

struct VoiceStopCopy {
    RecompAt at;
    uint16_t w_driver, driver_off;
    uint16_t lseg, ct_speaker, ct_stop, dsk_speaker, dsk_stop;
    uint8_t none;  // g_voice_driver without a driver
};

// Return offsets, as distances from each routine's entry.
enum : uint16_t { FILE_RET_OPEN = 0x29, FILE_RET_START = 0x3D, FILE_BIT12_SHIFT = 1 };
struct SetupReturns {
    uint16_t stop, ct_detect, ct_probe, ct_init, ct_speaker, dsk_detect, dsk_probe, dsk_init, dsk_speaker;
};
// By VoiceSetupBuild.
const SetupReturns kSetupReturns[] = {
    {0x30, 0x3B, 0x9A, 0x9F, 0xB4, 0xC7, 0xD0, 0xE3, 0xFB},
    {0x30, 0x3B, 0x5B, 0x60, 0x69, 0x7A, 0x9A, 0xA3, 0xAF},
};
enum : uint16_t { STOP_RET_CT_SPEAKER = 0x1E, STOP_RET_CT_STOP = 0x26, STOP_RET_DSK_SPEAKER = 0x3B, STOP_RET_DSK_STOP = 0x43 };

void call_at(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t ret_delta) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(at), recomp_off(at, ret_delta));
}

// PUSH of an immediate word, the call, ADD SP, 2.
void call_word(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t word, uint16_t ret_delta) {
    c->AX = word;
    push16(c, c->AX);
    call_at(c, fl, at, seg, off, ret_delta);
    rt_add_sp(c, fl, 2);
}

uint8_t driver_byte(CpuContext *c, uint16_t w_driver, uint16_t off) {
    c->ES = mem_rd16(c->DS, w_driver);
    return mem_rd8(c->ES, off);
}

void set_driver(CpuContext *c, uint16_t w_driver, uint16_t off, uint8_t v) {
    c->ES = mem_rd16(c->DS, w_driver);
    mem_wr8(c->ES, off, v);
}

}  // namespace

static void voice_file_body(CpuContext *c, const VoiceFileCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->ES = mem_rd16(c->DS, k->w_flag);
    uint16_t shift = 0;
    if (k->flag == VOICE_FLAG_BIT12) {
        mem_wr16(c->ES, k->flag_off, and16(fl, mem_rd16(c->ES, k->flag_off), 0xEFFF));
        shift = FILE_BIT12_SHIFT;
    } else {
        mem_wr8(c->ES, k->flag_off, 0);
    }
    push16(c, c->SS);
    c->AX = (uint16_t)(c->BP - 2);
    push16(c, c->AX);
    c->AX = 0;  // read only
    push16(c, c->AX);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, nullptr, k->crt, k->dos_open, recomp_cs(k->at), recomp_off(k->at, FILE_RET_OPEN + shift));
    rt_add_sp(c, fl, 10);
    c->AX = or16(fl, c->AX, c->AX);
    if (!cc_e(fl)) {
        // An empty name was named by its clip's number where the clip was
        // started; a damaged file is named once among its readers.
        const uint16_t name_seg = rt_bp16(c, 8), name_off = rt_bp16(c, 6);
        if (mem_rd8(name_seg, name_off) != 0 && loader_clip_note_due(name_seg, name_off))
            loader_note_unopened(name_seg, name_off, LOADER_CLIP_NOT_PLAYED);
        c->AX = 0;
    } else {
        push16(c, rt_bp16(c, -2));
        call_at(c, fl, k->at, k->start_seg, k->start_off, (uint16_t)(FILE_RET_START + shift));
        rt_add_sp(c, fl, 2);
        c->AX = rt_bp16(c, -2);  // started or refused: the file is open
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void voice_stop_body(CpuContext *c, const VoiceStopCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint8_t d = driver_byte(c, k->w_driver, k->driver_off);
    cmp8(fl, d, VOICE_CTVOICE);
    if (cc_e(fl)) {
        call_word(c, fl, k->at, k->lseg, k->ct_speaker, 0, STOP_RET_CT_SPEAKER);
        call_at(c, fl, k->at, k->lseg, k->ct_stop, STOP_RET_CT_STOP);
    }
    cmp8(fl, driver_byte(c, k->w_driver, k->driver_off), VOICE_CTVDSK);
    if (cc_e(fl)) {
        call_word(c, fl, k->at, k->lseg, k->dsk_speaker, 0, STOP_RET_DSK_SPEAKER);
        call_at(c, fl, k->at, k->lseg, k->dsk_stop, STOP_RET_DSK_STOP);
    }
    set_driver(c, k->w_driver, k->driver_off, k->none);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

static void voice_setup_body(CpuContext *c, const VoiceSetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const SetupReturns &r = kSetupReturns[k->build];
    const bool quiet_without_card = k->build == SETUP_NO_CARD_RETURNS;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    mem_wr16(c->DS, k->layer->data.g_sb_port, SB_BASE_PORT);
    const uint16_t request = rt_bp16(c, 6);
    c->AX = driver_byte(c, k->w_driver, k->driver_off);
    if (c->AX == VOICE_CTVDSK || c->AX == VOICE_CTVOICE) {
        cmp16(fl, c->AX, request);
        if (cc_e(fl)) {
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
            return;
        }
        call_at(c, fl, k->at, k->at.seg, k->stop, r.stop);
    }
    if (request == VOICE_CTVOICE || request == VOICE_CTVDSK) {
        const bool ct = request == VOICE_CTVOICE;
        call_at(c, fl, k->at, k->lseg, k->detect, ct ? r.ct_detect : r.dsk_detect);
        test16(fl, c->AX, SB_DSP_FOUND);
        if (cc_e(fl)) {
            set_driver(c, k->w_driver, k->driver_off, k->none);
            if (quiet_without_card) {
                rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
                return;
            }
        } else if (ct) {
            set_driver(c, k->w_driver, k->driver_off, VOICE_CTVOICE);
            call_at(c, fl, k->at, k->lseg, k->probe, r.ct_probe);
            call_at(c, fl, k->at, k->lseg, k->ct_init, r.ct_init);
        } else {
            if (quiet_without_card) set_driver(c, k->w_driver, k->driver_off, VOICE_CTVDSK);
            call_at(c, fl, k->at, k->lseg, k->probe, r.dsk_probe);
            if (!quiet_without_card) set_driver(c, k->w_driver, k->driver_off, VOICE_CTVDSK);
            call_word(c, fl, k->at, k->lseg, k->dsk_init, VOICE_BUFFERS, r.dsk_init);
        }
        if (ct)
            call_word(c, fl, k->at, k->lseg, k->ct_speaker, 1, r.ct_speaker);
        else
            call_word(c, fl, k->at, k->lseg, k->dsk_speaker, 1, r.dsk_speaker);
    } else {
        set_driver(c, k->w_driver, k->driver_off, k->none);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(VoiceFileCopy, voice_file_body, prog, seg, off, __VA_ARGS__)
#include "translated/prologue_voice/voice_file.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(VoiceSetupCopy, voice_setup_body, prog, seg, off, __VA_ARGS__)
#include "translated/prologue_voice/voice_setup.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(VoiceStopCopy, voice_stop_body, prog, seg, off, __VA_ARGS__)
#include "translated/prologue_voice/voice_stop.inc"
#undef RECOMP_COPY
