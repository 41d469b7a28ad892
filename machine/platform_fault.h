// Host calls that fail on purpose, for tests. The file layer asks here before
// each host call it makes of one of these kinds; a test arms a kind so that
// the Nth call of it from then on fails, once, twice or for good, with the
// cause it chooses. Nothing is armed in a normal run, and the ask is then one
// load and a branch.
#pragma once

enum PlatformCall {
    PLATFORM_CALL_OPEN,     // open(2), fopen, mkstemp: a file opened or made
    PLATFORM_CALL_READ,     // read(2), fread, fgets: bytes read from an open file
    PLATFORM_CALL_WRITE,    // write(2), fwrite, fputs: bytes written to an open file
    PLATFORM_CALL_CLOSE,    // close(2), fclose
    PLATFORM_CALL_RENAME,   // rename(2), renameat2
    PLATFORM_CALL_FLUSH,    // fsync, fdatasync, fflush
    PLATFORM_CALL_LISTING,  // a folder's listing opened or read
    PLATFORM_CALL_STAT,     // stat, lstat, fstat: a look at a file's kind or size
    PLATFORM_CALLS
};

// The kind's name in lower case ("open", "read", ...), for a test's lines.
const char *platform_call_name(int kind);

// From now, the calls number `nth` to `nth + times - 1` of `kind` (the first
// call after this one is number 1) fail with `error`; `times` < 0 fails every
// call from `nth` on. Arming a kind starts its count afresh and replaces what
// was armed for it.
void platform_fault_arm(int kind, long nth, long times, int error);

// Disarms every kind and starts every count afresh.
void platform_fault_clear();

// How many calls of `kind` were asked about since it was last armed or
// cleared (counted whether or not anything is armed).
long platform_fault_count(int kind);

// Asked before each host call of `kind`: 0 to make the call, else the errno
// to fail it with (errno is set to it as well).
int platform_fault(int kind);
