// The tick delay: waits t milliseconds counted in ticks of 58 ms. For t of 58
// or more it clears g_tick_count, divides t by 58 and polls until the tick
// handler has counted that many ticks; most variants end the wait early on a
// key and then return 1. Time passes only at the two poll points of the wait
// loop, where the platform delivers the timer and keyboard interrupts.
//
// The wait loop only reads guest memory while it waits, and between two host
// polls nothing changes what it reads (interrupt handlers run only inside the
// poll). Once a pass has run its step after the poll point without leaving
// and without writing, every pass up to the next poll would do the same and
// take the loop again, so the poll point polls at once: the guest sees the
// same polls with the same registers and memory, and the host is spared the
// passes. The first pass, and a pass whose step restarted the song (a write
// and a call), count down as usual. Without this a song that drives the
// timer at its floor of about 4,000 interrupts a second cost some 2,000
// passes an interrupt.
//
// The music-keeping variant restarts a song that has ended on every pass.
// When the play routine starts nothing (the player is not set up, or the
// song file was not read), nothing during the wait can change that, so the
// rest of the wait is a plain one: asking again on every pass would write
// the restart byte and the call's return address on every pass, and a loop
// that writes guest memory never looks idle to the poll, which keeps a
// headless run's clock at its smallest step and the wait from ever ending.
#include "translated/framework/recomp_family.h"
#include "translated/tick/tick.h"

namespace {

struct TickDelayCopy {
    RecompAt at;
    uint16_t tick_count;      // DS offset of g_tick_count
    uint16_t key_seg_word;    // DS word of the key item's segment
    uint16_t key_item;        // far offset of the key byte or of g_key_bits
    uint16_t music_seg_word;  // DELAY_MUSIC: g_music_playing
    uint16_t music_playing;
    uint16_t restart_seg_word;  // DELAY_MUSIC: the restart byte
    uint16_t restart_off;
    uint16_t play_seg, play_off;  // DELAY_MUSIC: the music player's play routine
    uint8_t variant;
};

// Offsets from the entry, per variant (the order of TickDelayVariant): the
// IDIV, and the poll of the branch taken when the counter's high word equals
// that of the tick count and its low word is below. The poll of the branch
// taken when the high word is below lies 0Eh before it in every variant; that
// branch is never taken, since the tick count is at most 564.
struct DelayLayout {
    uint16_t idiv, poll_low;
};
const DelayLayout kLayout[] = {
    {0x2C, 0x63},  // DELAY_KEY_BYTE
    {0x42, 0x7E},  // DELAY_KEY_BIT_CLEAR
    {0x2B, 0x69},  // DELAY_KEY_BIT
    {0x42, 0x60},  // DELAY_PLAIN_CLEAR
    {0x2C, 0x4A},  // DELAY_PLAIN
    {0x2C, 0x85},  // DELAY_MUSIC
    {0x2C, 0x50},  // DELAY_WRITE_BACK
};
constexpr uint16_t POLL_HIGH_BEFORE_LOW = 0x0E;
constexpr uint16_t MUSIC_CALL_RETURN = 0x6E;
constexpr uint16_t KEY_BIT = 0x1000;  // bit 12 of g_key_bits: set by a make code

// The key test after a poll: true when it ends the wait with AX = 1.
bool key_ends_wait(CpuContext *c, uint8_t *fl, const TickDelayCopy *k) {
    switch (k->variant) {
    case DELAY_KEY_BYTE:
    case DELAY_MUSIC:
        c->ES = rd16(c->DS, k->key_seg_word);
        c->AX = mem_rd8(c->ES, k->key_item);
        cmp16(fl, c->AX, 0);
        break;
    case DELAY_KEY_BIT_CLEAR:
    case DELAY_KEY_BIT:
        c->CX = 12;
        c->ES = rd16(c->DS, k->key_seg_word);
        c->AX = shr16(fl, rd16(c->ES, k->key_item), lo8(c->CX));
        c->AX = and16(fl, c->AX, 1);
        break;
    default:
        return false;
    }
    if (cc_e(fl)) return false;
    c->AX = 1;
    return true;
}

// DELAY_MUSIC after its key test: a song that has ended starts again, and
// `restarted` says so. False when the play routine left the playing flag at 0
// (it started nothing): the caller then keeps the rest of the wait plain. The
// flag is read natively, leaving ES as the play routine left it.
bool keep_music(CpuContext *c, uint8_t *fl, const TickDelayCopy *k, bool *restarted) {
    c->ES = rd16(c->DS, k->music_seg_word);
    c->AX = mem_rd8(c->ES, k->music_playing);
    cmp16(fl, c->AX, 0);
    *restarted = !cc_ne(fl);
    if (!*restarted) return true;
    c->ES = rd16(c->DS, k->restart_seg_word);
    wr8(c->ES, k->restart_off, 0);
    rt_call_far_fl(c, fl, nullptr, k->play_seg, k->play_off, recomp_cs(k->at),
                   recomp_off(k->at, MUSIC_CALL_RETURN));
    return mem_rd8(rd16(c->DS, k->music_seg_word), k->music_playing) != 0;
}

void tick_delay_body(CpuContext *c, const TickDelayCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const DelayLayout &lay = kLayout[k->variant];
    // DELAY_KEY_BIT keeps t, and then the tick count, in the argument slot.
    const bool in_slot = k->variant == DELAY_KEY_BIT;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t t = rt_bp16(c, 6);  // the argument slot
    if (!in_slot) c->SI = t;
    cmp16(fl, t, 58);
    if (cc_l(fl)) {
        c->AX = 0;
    } else {
        if (k->variant == DELAY_KEY_BIT_CLEAR || k->variant == DELAY_PLAIN_CLEAR) {
            // Only a key event after this point ends the wait.
            c->ES = rd16(c->DS, k->key_seg_word);
            c->AX = and16(fl, rd16(c->ES, k->key_item), (uint16_t)~KEY_BIT);
            c->ES = rd16(c->DS, k->key_seg_word);
            wr16(c->ES, k->key_item, c->AX);
        }
        wr16(c->DS, k->tick_count, 0);
        wr16(c->DS, (uint16_t)(k->tick_count + 2), 0);
        c->CX = 58;
        c->AX = t;
        cwd(c);
        idiv16(c, c->CX, recomp_image(k->at, lay.idiv));
        if (in_slot)
            rt_bp_wr16(c, 6, c->AX);
        else
            c->SI = c->AX;
        bool keeps_music = k->variant == DELAY_MUSIC;
        bool steady = false;  // the last step wrote nothing and stayed in the loop
        for (;;) {
            c->AX = in_slot ? rt_bp16(c, 6) : c->SI;
            cwd(c);
            cmp16(fl, rd16(c->DS, (uint16_t)(k->tick_count + 2)), c->DX);
            uint16_t poll;
            if (cc_b(fl)) {
                poll = (uint16_t)(lay.poll_low - POLL_HIGH_BEFORE_LOW);
            } else if (cc_a(fl)) {
                break;
            } else {
                cmp16(fl, rd16(c->DS, k->tick_count), c->AX);
                if (cc_ae(fl)) break;
                poll = lay.poll_low;
            }
            rt_poll_fl_wait_if(c, fl, recomp_image(k->at, poll), steady);
            if (key_ends_wait(c, fl, k)) goto done;
            bool restarted = false;
            if (keeps_music) keeps_music = keep_music(c, fl, k, &restarted);
            steady = !restarted;
        }
        // The count is reached.
        if (k->variant == DELAY_WRITE_BACK) {
            rt_bp_wr16(c, 6, c->SI);
            c->AX = c->SI;
        } else {
            c->AX = 0;
        }
    }
done:
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(TickDelayCopy, tick_delay_body, prog, seg, off, __VA_ARGS__)
#include "translated/tick/tick_delay.inc"
#undef RECOMP_COPY
