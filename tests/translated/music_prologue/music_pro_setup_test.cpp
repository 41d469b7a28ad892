// The prologue player's sound-system set-up, every copy: the device code and
// the voice support's state byte against the handlers and byte output they
// choose, the FM initialisation only for the FM chip, the timer installation
// last.
#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

struct Place {
    uint16_t word, at;  // DGROUP word, far offset
};
struct Callee {
    uint16_t seg, off;
};
struct SetupFigures {
    const char *prog;
    uint16_t seg, off;
    uint8_t sb_value;
    Place places[6];  // voice state, midi out, device, channel, meta, data handler
    Callee sb, mpu, fm_init;
    uint16_t timer;
    uint16_t handlers[7];  // FM channel, speaker channel, internal meta, data skip, ext channel, ext meta, sysex out
    uint16_t ret_fm = 0x71, ret_timer = 0xE9;  // from the entry
};

const SetupFigures kSetupFigures[] = {
    {"pro1", 0x02B5, 0x14C7, 6, {{0x0FF6, 0x03A0}, {0x0FB2, 0x0014}, {0x0FF8, 0x0345}, {0x0FFA, 0x02EA}, {0x0FFC, 0x02BC}, {0x0FFE, 0x034C}}, {0x048E, 0x001F}, {0x0412, 0x00E9}, {0x07EB, 0x0000}, 0x0006, {0x0A1E, 0x0BF5, 0x0D79, 0x0F85, 0x110F, 0x124F, 0x142B}},
    {"pro2", 0x029B, 0x14CD, 1, {{0x0CD4, 0x02EC}, {0x0C90, 0x000E}, {0x0CD6, 0x029D}, {0x0CD8, 0x0242}, {0x0CDA, 0x0216}, {0x0CDC, 0x02A0}}, {0x0431, 0x001F}, {0x03F9, 0x00DF}, {0x0794, 0x000C}, 0x000C, {0x0A24, 0x0BFB, 0x0D7F, 0x0F8B, 0x1115, 0x1255, 0x1431}},
    {"pro3", 0x0180, 0x14C1, 1, {{0x16F8, 0x0604}, {0x16B4, 0x0010}, {0x16FA, 0x05AF}, {0x16FC, 0x053C}, {0x16FE, 0x015E}, {0x1700, 0x05AA}}, {0x0391, 0x001F}, {0x02DD, 0x00E3}, {0x067E, 0x000C}, 0x0000, {0x0A18, 0x0BEF, 0x0D73, 0x0F7F, 0x1109, 0x1249, 0x1425}},
    {"pro4", 0x0390, 0x14CD, 1, {{0x172E, 0x0604}, {0x16EA, 0x0010}, {0x1730, 0x05AF}, {0x1732, 0x053C}, {0x1734, 0x015E}, {0x1736, 0x05AA}}, {0x05C2, 0x001F}, {0x04EE, 0x00DF}, {0x089A, 0x0006}, 0x000C, {0x0A24, 0x0BFB, 0x0D7F, 0x0F8B, 0x1115, 0x1255, 0x1431}},
    // The code-entry program: its state byte is g_voice_mode, next to the
    // device code and reached through the same word.
    {"pwd", 0x00FC, 0x154E, 1, {{0x0C12, 0x101F}, {0x0BC8, 0x0A34}, {0x0C12, 0x101E}, {0x0C14, 0x23F4}, {0x0C16, 0x1070}, {0x0C18, 0x2412}}, {0x0370, 0x001F}, {0x00E9, 0x00E7}, {0x067E, 0x0000}, 0x0002, {0x0A7E, 0x0C65, 0x0DF7, 0x1003, 0x1191, 0x12D6, 0x14B2}, 0x97, 0x111},
};

const MusicProState *g_ms;

// The four stored pointers (byte output, channel, meta, data handler),
// offset word and segment word, as the FM driver's start and the timer's
// installation find them at their call: the installation sends its message
// through the byte output, and the tick and the FM driver may use the
// handlers from then on.
enum { P_OUT, P_CHANNEL, P_META, P_DATA, POINTERS };
struct Pointers {
    uint16_t off[POINTERS], seg[POINTERS];
};
Pointers g_at_fm, g_at_timer;

uint16_t pointer_var(int p) {
    const uint16_t vars[POINTERS] = {g_ms->midi_out, g_ms->channel_handler, g_ms->meta_handler, g_ms->data_handler};
    return vars[p];
}
void note_pointers(Pointers *to) {
    const uint16_t far = rt_seg(g_ms->far_seg);
    for (int p = 0; p < POINTERS; ++p) {
        to->off[p] = mem_rd16(far, pointer_var(p));
        to->seg[p] = mem_rd16(far, (uint16_t)(pointer_var(p) + 2));
    }
}
void note_at_fm(CpuContext *) { note_pointers(&g_at_fm); }
void note_at_timer(CpuContext *) { note_pointers(&g_at_timer); }

TEST(MusicProSetup, DeviceAndVoiceStateChooseHandlersAndByteOutput) {
    const uint8_t kDevices[] = {2, 1, 0, 3, 4, 5, 255};
    const uint8_t kStates[] = {0, 1, 6, 15, 25};
    for (const SetupFigures &f : kSetupFigures)
        for (uint8_t device : kDevices)
            for (uint8_t state : kStates) {
                SCOPED_TRACE(testing::Message() << f.prog << " device " << int(device) << " state " << int(state));
                const MusicProState *ms = music_pro_state_find(f.prog);
                ASSERT_NE(ms, nullptr);
                g_ms = ms;
                const MusicProWord words[6] = {MPW_SETUP_VOICE_STATE, MPW_TIMER_MIDI_OUT, MPW_SETUP_DEVICE,
                                               MPW_SETUP_CHANNEL_HANDLER, MPW_SETUP_META_HANDLER,
                                               MPW_SETUP_DATA_HANDLER};
                const uint16_t MusicProState::*at[6] = {&MusicProState::voice_state, &MusicProState::midi_out,
                                                        &MusicProState::device, &MusicProState::channel_handler,
                                                        &MusicProState::meta_handler, &MusicProState::data_handler};
                for (int i = 0; i < 6; ++i) {
                    EXPECT_EQ(ms->word[words[i]], f.places[i].word) << "place " << i;
                    EXPECT_EQ(ms->*at[i], f.places[i].at) << "place " << i;
                }
                CpuContext c;
                gh_reset(&c);
                const int fm = gh_fake(f.fm_init.seg, f.fm_init.off, "fm init", GH_RET_FAR, 1, -1, note_at_fm);
                const int timer = gh_fake(f.seg, f.timer, "timer installation", GH_RET_FAR, 0, -1, note_at_timer);
                gh_register(f.prog);
                gh_expect_registered(f.prog, f.seg, f.off);
                const uint16_t ds = rt_seg(GH_DGROUP), far = rt_seg(ms->far_seg);
                for (int w = 0; w < MPW_COUNT; ++w) {
                    if (ms->word[w] != MUSIC_NONE) mem_wr16(ds, ms->word[w], 0x7000);
                }
                for (MusicProWord w : words) mem_wr16(ds, ms->word[w], far);
                mem_wr8(far, ms->voice_state, state);
                mem_wr8(far, ms->device, device);
                for (int p = 0; p < POINTERS; ++p) {
                    mem_wr16(far, pointer_var(p), 0xAAAA);
                    mem_wr16(far, (uint16_t)(pointer_var(p) + 2), 0xAAAA);
                }
                c.SI = 0x5151;
                c.DI = 0x6161;
                c.BP = 0x7171;
                g_at_fm = g_at_timer = Pointers{};
                gh_far_call(&c, f.seg, f.off);
                EXPECT_EQ(c.SI, 0x5151);
                EXPECT_EQ(c.DI, 0x6161);
                EXPECT_EQ(c.BP, 0x7171);
                EXPECT_EQ(c.SP, GH_STACK_TOP);

                const Callee out = state == f.sb_value ? f.sb : f.mpu;
                EXPECT_EQ(mem_rd16(far, ms->midi_out), out.off);
                EXPECT_EQ(mem_rd16(far, (uint16_t)(ms->midi_out + 2)), rt_seg(out.seg));
                int h[3];
                if (device == 2) h[0] = 0, h[1] = 2, h[2] = 3;
                else if (device == 1) h[0] = 1, h[1] = 2, h[2] = 3;
                else h[0] = 4, h[1] = 5, h[2] = 6;
                const uint16_t ptrs[3] = {ms->channel_handler, ms->meta_handler, ms->data_handler};
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(mem_rd16(far, ptrs[i]), f.handlers[h[i]]) << "handler " << i;
                    EXPECT_EQ(mem_rd16(far, (uint16_t)(ptrs[i] + 2)), rt_seg(f.seg)) << "handler " << i;
                }
                const uint16_t cs = rt_seg(f.seg);
                int n = 0;
                if (device == 2) {
                    ASSERT_EQ(g_gh_call_count, 2);
                    EXPECT_EQ(g_gh_calls[0].fake, fm);
                    EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x388);
                    EXPECT_EQ(g_gh_calls[0].stack[0], (uint16_t)(f.off + f.ret_fm));
                    EXPECT_EQ(g_gh_calls[0].stack[1], cs);
                    n = 1;
                } else {
                    ASSERT_EQ(g_gh_call_count, 1);
                }
                EXPECT_EQ(g_gh_calls[n].fake, timer);
                EXPECT_EQ(g_gh_calls[n].stack[0], (uint16_t)(f.off + f.ret_timer));
                EXPECT_EQ(g_gh_calls[n].stack[1], cs);
                // The FM driver starts with its channel handler in place; the
                // timer is installed with every pointer in place.
                for (int p = 0; p < POINTERS; ++p) {
                    const uint16_t off = mem_rd16(far, pointer_var(p));
                    const uint16_t seg = mem_rd16(far, (uint16_t)(pointer_var(p) + 2));
                    if (device == 2 && p == P_CHANNEL) {
                        EXPECT_EQ(g_at_fm.off[p], off) << "at the FM start";
                        EXPECT_EQ(g_at_fm.seg[p], seg) << "at the FM start";
                    }
                    EXPECT_EQ(g_at_timer.off[p], off) << "at the timer installation, pointer " << p;
                    EXPECT_EQ(g_at_timer.seg[p], seg) << "at the timer installation, pointer " << p;
                }
            }
}

}  // namespace
