// A file written in place: the side-file layer's way for a folder that takes
// no side file (platform_side_open with PLATFORM_SIDE_IN_PLACE). Only that
// layer uses it.
//
// The file's bytes at the open are kept, and the stream writes over them at
// its own offsets: it sees a file that starts empty, as its mode asks, while
// the disk keeps the old bytes past what was written until the end cuts the
// file to its new length. When a write fails, the kept bytes are written
// back, so the file is as it was. A signal handler may put the old bytes
// back at any instant while the record is armed; the record is disarmed
// before its descriptor is closed, so that no handler ever writes through a
// descriptor number the process may have given to another file.
#pragma once

#include <csignal>
#include <cstdio>

struct PlatformInPlace {
    int fd;                     // the file itself, read and written at explicit offsets
    unsigned char *old;         // its bytes at the open
    char *buffer;               // the stream's buffer
    long long old_size;
    long long pos;              // the stream's position
    long long size;             // the file's length as the stream sees it
    volatile long long touched; // no byte from here on was written over
    // Set while fd is open and old holds the bytes: only then may a handler
    // put them back.
    volatile sig_atomic_t armed;
    // Told of every write that came short, with its errno, for the owner's
    // record of the first failure.
    void (*failed)(void *owner, int error);
    void *owner;
};

// Opens the file at path (a regular file, without waiting) as a stream of
// the caller's fopen mode over the record, its bytes kept and never emptied
// at the open. The record is armed once the stream exists. Null with errno
// set; nothing is kept then.
FILE *platform_in_place_open(PlatformInPlace *p, const char *path, const char *mode, void (*failed)(void *, int),
                             void *owner);

// Ends a record whose stream has been closed: with keep, the file is cut to
// the length written, else (or when the cut fails) the old bytes are put
// back. A file cut to its length is flushed to the disk (fsync) before
// anything else: a flush that fails puts the old bytes back as a failed cut
// does. The record is disarmed, then its descriptor closed; a close that
// fails after the cut puts the old bytes back through path. 0 when the new
// bytes stay, else the errno of the step that failed (the cut, the flush or the close;
// -1 when keep was 0), with *put_back_error the put-back's own errno when it
// failed too (else left alone). The record holds nothing afterwards.
int platform_in_place_end(PlatformInPlace *p, const char *path, int keep, int *put_back_error);

// Puts the old bytes back at once, for a process that ends on a signal:
// only pwrite and ftruncate, which a handler may call, and only while the
// record is armed.
void platform_in_place_abandon(const PlatformInPlace *p);

// Test seam: the close of the file's own descriptor at the end, close(2)
// unless a test puts its own in (one that closes the descriptor and then
// fails, as a close fails whose disk lost the last writes).
extern int (*g_platform_in_place_close)(int fd);

// The side-file layer's test seam (g_platform_file_stop), for the in-place
// steps: "in-place closed" (the record is disarmed and its descriptor
// closed; the file holds the new bytes or the old).
void platform_file_stop_point(const char *point);
