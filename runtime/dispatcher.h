// The dispatcher emulation: the game's programs hand over to one another by
// starting "DO2.EXE" with a device letter, a speech letter and a route letter;
// the runner answers such a request here instead of running the game's
// dispatcher. A fresh start (no route letter) also records the sound device
// and speech mode in JM.REF and routes to the prologue, or to the title when
// the intro is skipped.
#pragma once

#include <cstdint>

#include "machine/dos_file.h"
#include "runtime/runner.h"

constexpr int JM_REF_BYTES = (int)DOS_REF_FRESH_BYTES;  // of the record's 42, the part the dispatcher reads and writes

// The music device code that a device letter gives (the first character of
// `arg`, upper-cased): 1 "I" PC speaker, 2 "A" FM chip, 3 "M" and 4 "S"
// external MIDI; DO2_DEVICE_KEEP for "L", which keeps what JM.REF holds; -1
// for any other character, an empty text included.
constexpr int DO2_DEVICE_KEEP = 0;
int do2_device_code(const char *arg);

// Answers a "do2" request: 1 after refilling `req` with the routed program;
// 0 when the run ends (a usage line on standard output, or a route letter
// outside A-Z).
int do2_dispatch(RunRequest *req);

// The program a request starts first: its own name, or for a "do2" request
// the program the dispatcher routes it to; null when the dispatcher would
// end the run instead (a usage line, a route letter outside A-Z). Changes
// nothing.
const char *do2_first_program(const RunRequest *req);

// Dormant JM.REF routines of the dispatcher, which nothing in the game calls.
extern uint8_t g_jm_ref[JM_REF_BYTES];
void jm_ref_init_default();
// Read or write all 38 bytes at `path` ("JM.REF" when NULL or empty, falling
// back to "jm.ref"): 0, or -1.
int jm_ref_load(const char *path);
int jm_ref_save(const char *path);
