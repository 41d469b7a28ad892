// The main of the first two prologue programs: the game-state record, the
// music device from its first byte, speech from its second, the program's
// set-up and sound system, the voice driver, in the second program a
// 60000-byte buffer, both pages cleared, chained addressing, the scenes in
// order and the exit-and-chain routine, which starts the next program.
//
// Only the argument count is read: started without arguments (argc 1) the
// program resets the MPU-401 and takes device 4 whatever the record says;
// otherwise the record's device byte 1-4 selects the device (2 also sets the
// FM chip up at 388h, 3 and 4 reset the MPU-401) and any other value keeps
// the program's own. With argc 3 or more and speech on, the voice byte is
// cleared before the sound system reads it; it is cleared again after, and
// any nonzero speech byte then asks for the disk-voice driver.
//
// A buffer that cannot be had (both words 0) sends the second program to its
// exit-and-chain routine at once, as after its scenes; where the program
// file's header left the heap too small, a line names that file first.
//
// The tables give no return offsets for main; they follow from the sizes of
// the compiler's instructions (a far call 5 bytes, a word store through ES
// with its segment load 11, a word push of an immediate 4, ADD SP 3); the
// buffer's allocation and test take 2Dh bytes of the second program's code.
#include "machine/heap.h"
#include "translated/framework/far_vars.h"
#include "translated/prologue12/prologue_calls.h"

namespace {

struct PrologueMainCopy {
    RecompAt at;
    uint16_t w_record, record_off, w_device, device_off, w_voice, voice_off, w_buffer, buffer_off;
    uint16_t crt, fmalloc;
    RecompAt record_load, mpu_setup, fm_init, setup, sound_init, voice_setup, clear, addressing, exit;
    uint16_t scenes[3];
};

enum : uint16_t { DEVICE_SPEAKER = 1, DEVICE_FM = 2, DEVICE_MIDI = 3, DEVICE_MPU = 4 };
enum : uint16_t { FM_PORT = 0x0388, VOICE_CTVDSK = 0x19, BUFFER_BYTES = 60000, CHAINED = 1 };
enum : uint16_t { LOCALS = 38, ARGC = 6 };

// Return offsets, as distances from the entry; from RET_CLEAR on the second
// program's are ALLOC_BYTES further.
enum : uint16_t {
    RET_RECORD = 0x0D,
    RET_MPU_NO_ARGS = 0x18,
    RET_FM = 0x67,
    RET_MPU_MIDI = 0x7D,
    RET_MPU_MPU = 0x90,
    RET_SETUP = 0xB1,
    RET_SOUND = 0xB6,
    RET_VOICE = 0xD5,
    RET_FMALLOC = 0xE1,
    RET_EXIT_NO_BUFFER = 0x105,
    RET_CLEAR = 0xDD,
    RET_ADDRESSING = 0xE6,
    SCENES_AT = 0xE9,  // each scene call and the exit call take 5 bytes from here
    ALLOC_BYTES = 0x2D,
};

void call(CpuContext *c, uint8_t *fl, const PrologueMainCopy *k, RecompAt to, uint16_t ret) {
    prologue12::call(c, fl, k->at, to, ret);
}

void call_word(CpuContext *c, uint8_t *fl, const PrologueMainCopy *k, RecompAt to, uint16_t word, uint16_t ret) {
    prologue12::call_word(c, fl, k->at, to, word, ret);
}

void set_device(CpuContext *c, const PrologueMainCopy *k, uint16_t code) { far_wr16(c, k->w_device, k->device_off, code); }

bool speech_asked(CpuContext *c, uint8_t *fl, const PrologueMainCopy *k) {
    cmp8(fl, far_rd8(c, k->w_record, (uint16_t)(k->record_off + 1)), 0);
    return !cc_e(fl);
}

}  // namespace

static void prologue_main_body(CpuContext *c, const PrologueMainCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    call(c, fl, k, k->record_load, RET_RECORD);

    cmp16(fl, rt_bp16(c, ARGC), 1);
    if (cc_e(fl)) {
        call(c, fl, k, k->mpu_setup, RET_MPU_NO_ARGS);
        set_device(c, k, DEVICE_MPU);
    } else {
        c->AX = far_rd8(c, k->w_record, k->record_off);
        switch (c->AX) {
        case DEVICE_SPEAKER:
            set_device(c, k, DEVICE_SPEAKER);
            break;
        case DEVICE_FM:
            set_device(c, k, DEVICE_FM);
            call_word(c, fl, k, k->fm_init, FM_PORT, RET_FM);
            break;
        case DEVICE_MIDI:
            set_device(c, k, DEVICE_MIDI);
            call(c, fl, k, k->mpu_setup, RET_MPU_MIDI);
            break;
        case DEVICE_MPU:
            set_device(c, k, DEVICE_MPU);
            call(c, fl, k, k->mpu_setup, RET_MPU_MPU);
            break;
        default:
            break;
        }
    }

    cmp16(fl, rt_bp16(c, ARGC), 3);
    if (cc_ge(fl) && speech_asked(c, fl, k)) far_wr8(c, k->w_voice, k->voice_off, 0);
    call(c, fl, k, k->setup, RET_SETUP);
    call(c, fl, k, k->sound_init, RET_SOUND);
    far_wr8(c, k->w_voice, k->voice_off, 0);
    if (speech_asked(c, fl, k)) call_word(c, fl, k, k->voice_setup, VOICE_CTVDSK, RET_VOICE);

    uint16_t shift = 0;
    if (k->fmalloc) {
        shift = ALLOC_BYTES;
        c->AX = BUFFER_BYTES;
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->crt, k->fmalloc, recomp_cs(k->at), recomp_off(k->at, RET_FMALLOC));
        rt_add_sp(c, fl, 2);
        far_wr16(c, k->w_buffer, k->buffer_off, c->AX);
        far_wr16(c, k->w_buffer, (uint16_t)(k->buffer_off + 2), c->DX);
        c->AX = or16(fl, far_rd16(c, k->w_buffer, (uint16_t)(k->buffer_off + 2)), far_rd16(c, k->w_buffer, k->buffer_off));
        if (cc_e(fl)) {
            heap_report_refusal(nullptr, "the program goes on to its exit");
            call(c, fl, k, k->exit, RET_EXIT_NO_BUFFER);
        }
    }

    call(c, fl, k, k->clear, (uint16_t)(RET_CLEAR + shift));
    call_word(c, fl, k, k->addressing, CHAINED, (uint16_t)(RET_ADDRESSING + shift));
    uint16_t ret = (uint16_t)(SCENES_AT + shift);
    for (uint16_t scene : k->scenes) {
        if (!scene) break;
        ret = (uint16_t)(ret + 5);
        call(c, fl, k, RecompAt{0x0000, scene}, ret);
    }
    call(c, fl, k, k->exit, (uint16_t)(ret + 5));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PrologueMainCopy, prologue_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/prologue12/prologue_main.inc"
#undef RECOMP_COPY
