// A log of recording fakes for the tests of a program's own routines: a fake
// is registered at a callee's address; each call it takes is logged with the
// callee's address ("SSSS:OOOO", relative), the return offset the caller
// pushed and eight argument words, then it returns far. A test may give a
// fake extra behaviour (fake_log_actions, run before the entry is logged) and
// capture text at the call (fake_log_capture), since a string argument may
// change before the test looks at it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "runtime/cpu.h"

struct FakeCall {
    std::string what;  // "SSSS:OOOO"
    uint16_t ret_off;
    std::vector<uint16_t> args;
    std::string text;  // what fake_log_capture filled in
    int tick;          // *fake_log_tick at the call, when set
};

extern std::vector<FakeCall> g_fake_log;
extern std::map<std::string, void (*)(CpuContext *c)> g_fake_actions;
extern void (*g_fake_log_capture)(CpuContext *c, FakeCall *call);
extern const int *g_fake_log_tick;

// Empties the log, the actions and the capture hook, then registers the
// recording fake at each "SSSS:OOOO" (do it before the program registers,
// so that the fakes win).
void fake_log_start(std::initializer_list<const char *> addresses);

// Argument word i of the call being taken (above the far return address).
uint16_t fake_log_arg(CpuContext *c, int i);

std::vector<const FakeCall *> fake_calls_to(const char *what);
std::vector<std::string> fake_log_order();

// The NUL-terminated guest string at seg:off (at most 40 characters), and a
// string with its NUL put into guest memory.
std::string guest_string(uint16_t seg, uint16_t off);
void put_guest_string(uint16_t seg, uint16_t off, const char *s);

// The NUL-separated strings execl takes from the call's arguments up to the
// null far pointer, each followed by "|".
std::string fake_log_execl_strings(CpuContext *c);

// main's argument vector at seg:0000 (far pointers), its strings from
// seg:0100 on, 32 bytes apart; returns the argument count.
uint16_t put_main_args(uint16_t seg, const std::vector<const char *> &args);
