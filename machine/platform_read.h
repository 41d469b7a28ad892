// Host files opened to be read, or updated in place. Every file the port or
// its import reads (archives, programs, the files it copies, the
// configuration, the guest's files, music tracks) is opened here, so that no
// file can hang the open, stream without end or take memory without bound:
// the open never waits, only a regular file is opened, and a file read whole
// is refused above a size far over any of the game's. Files written anew go
// through the side files of platform_file.h.
#pragma once

#include <cstdio>

// The largest file read whole: the game's largest files are a small part of it.
constexpr long long PLATFORM_READ_MAX = 64LL << 20;

// Why an open for reading failed.
enum PlatformReadRefusal {
    PLATFORM_READ_UNOPENED = 1,  // the open or the file test failed (error holds errno)
    PLATFORM_READ_IRREGULAR,     // a FIFO, a device, a socket or a folder
    PLATFORM_READ_TOO_LARGE,     // larger than the bound asked for
};

struct PlatformReadInfo {
    long long size;  // the file's size, when it was opened
    int refusal;     // 0 when opened, else a PlatformReadRefusal
    int error;       // errno of the failure (EISDIR for a folder, ENODEV for any other file that is not regular, EFBIG)
    char cause[64];  // the failure in words: the error's text, "not a regular file" or "larger than 64 MiB"
};

// Opens path with the fopen mode `mode` ("r" or "rb") when it names a regular
// file (a link is followed). What is not a regular file is refused before it
// is opened and tested again on the open descriptor, which is opened without
// waiting, so a FIFO never blocks. With max_size > 0, a larger file is
// refused before any byte is read. Null on failure, with info filled and
// errno set to info's error; info may be null.
FILE *platform_read_open(const char *path, const char *mode, long long max_size, PlatformReadInfo *info);

// Whether a failed platform_read_open leaves a file there that could not be
// read (no right to read it, a failing disk, no descriptor left), which a
// writer must not replace with what it made up for it: not its absence, a
// name that loops or does not fit (a write fails on those with their own
// cause), nor a file that is no regular file (never written over).
bool platform_read_left_unread(const PlatformReadInfo *info);
// The same rule on an open's cause alone: not one of a file that is not
// there, a name that loops or does not fit (nor 0).
bool platform_read_cause_unread(int error);

// Opens path in place as platform_read_open does, for the fopen modes that
// keep the file's bytes: "r+" and "r+b" (the file must exist), "a", "ab",
// "a+" and "a+b" (a missing file is made, as fopen makes it, but never
// through a link that names nothing: EEXIST). What is not a regular file is
// refused in the same way, never opened to be written.
FILE *platform_update_open(const char *path, const char *mode, PlatformReadInfo *info);
