// Diagnostic aids switched on from the environment at start-up: a trace of
// the sound-related I/O ports, a timed trace of the writes that make music,
// a histogram of far calls printed at the end of
// the run, and a watch reporting when a chosen far value in the game's data
// changes between two far calls. All write plain lines to standard error.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

// The histogram's slots, probed linearly from a key's home slot and wrapping
// at the top; a call whose key the histogram does not hold once every slot
// is taken is not counted.
constexpr int CH_SLOTS = 8192;

struct CallHistEntry {
    uint32_t key;  // segment << 16 | offset, segment relative to the load segment
    const char *name;
    uint64_t count;  // 0: empty slot
};

struct WatchState {
    uint8_t on;
    uint16_t a;  // DGROUP offset of the word that holds the segment
    uint16_t b;  // offset of the watched dword in that segment
    uint8_t primed;
    uint32_t last;
    uint16_t seg, off;  // the far call that read `last`
    const char *name;
};

extern uint8_t g_callhist_on;
extern CallHistEntry g_ch[CH_SLOTS];
extern WatchState g_watch;
extern int32_t g_port_trace_stacks;  // traced OUTs to the DSP reset port 226h

void port_trace(int direction, uint16_t port, uint8_t value);
// DO2_TRACE_SOUND: "SND <us> <port> <value>" for each OUT to the FM chip,
// the timer's channel 2 and control ports and the speaker gate, then
// port_trace when DO2_TRACE_PORTS is set too.
void sound_trace(int direction, uint16_t port, uint8_t value);
void ch_log(CpuContext *c, uint16_t seg, uint16_t off, const char *name);
void ch_dump(int code);
int ch_cmp(const void *a, const void *b);

// Reads DO2_TRACE_PORTS, DO2_CALLHIST and DO2_WATCH and installs what they ask.
void diag_init_from_env();
