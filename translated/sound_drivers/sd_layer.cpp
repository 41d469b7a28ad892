/*
 * Turns each row of the layer list into one program's constant SdLayer, through which the MIDI
 * driver finds the detection, the probe and the DGROUP offsets.
 */
#include "translated/sound_drivers/sd_layer.h"

#include "translated/framework/recomp_decls.h"

// Rows give bare hex digits, since 01A0 becomes both 0x01A0 and the function name's ending.
#define SD_ROUTINE(prog, seg, o) {0x##o, f_##prog##_##seg##_##o}
// Without extern a namespace-scope const could stay private to this source.
#define SB_LAYER(prog, seg, o_read, o_bwrite, o_uwrite, o_vset, o_vget, o_probe, o_irq3, o_irq2, o_irq5, o_irq7, \
                 o_detect, o_status, o_calib, o_fmwrite, o_pit, o_timer, o_reset, dgroup, pic, voice, port)      \
    extern const SdLayer sd_layer_##prog = {                                                                     \
        0x##seg, SD_ROUTINE(prog, seg, o_detect), SD_ROUTINE(prog, seg, o_probe), dgroup, {pic, voice, port},    \
    };
#include "translated/sound_blaster/sb_layer.inc"
#undef SD_ROUTINE
