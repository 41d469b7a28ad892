// Host calls that fail on purpose, for tests. The file layer asks here before
// each host call it makes of one of these kinds; a test arms a kind so that
// the Nth call of it from then on fails, once, twice or for good, with the
// cause it chooses. Nothing is armed in a normal run, and the ask is then a
// count and a branch, next to a host call that costs far more.
#pragma once

#include <cstdio>

enum PlatformCall {
    PLATFORM_CALL_OPEN,     // open(2), fopen, mkstemp: a file opened or made
    PLATFORM_CALL_READ,     // read(2), fread, fgets: bytes read from an open file
    PLATFORM_CALL_WRITE,    // write(2), fwrite, fputs: bytes written to an open file
    PLATFORM_CALL_CLOSE,    // close(2), fclose
    PLATFORM_CALL_RENAME,   // rename(2), renameat2
    PLATFORM_CALL_FLUSH,    // fsync, fdatasync, fflush
    PLATFORM_CALL_LISTING,  // a folder's listing opened or read
    PLATFORM_CALL_STAT,     // stat, lstat, fstat: a look at a file's kind or size
    PLATFORM_CALL_MODE,     // fchmod, chmod: a file's permission bits given
    PLATFORM_CALL_GROUP,    // fchown, chown: a file's group given
    PLATFORM_CALL_ACL,      // a file's access control list read, given or removed
    PLATFORM_CALLS
};

// The kind's name in lower case ("open", "read", ...), for a test's lines.
const char *platform_call_name(int kind);

// From now, the calls number `nth` to `nth + times - 1` of `kind` (the first
// call after this one is number 1) fail with `error`; `times` < 0 fails every
// call from `nth` on. Arming a kind starts its count afresh and replaces what
// was armed for it.
void platform_fault_arm(int kind, long nth, long times, int error);

// From now, the calls number `nth` to `nth + times - 1` of `kind` (as
// platform_fault_arm counts them) are made and fail in the host itself: the
// ask lets the call through, and a read or write of a stream asked through
// platform_fault_stream then meets a descriptor that takes no such call, so
// that the host's own call fails with its own cause (EBADF) and the switch
// gives none. A test then tells a line that quotes the host's failing call
// from one that quotes the switch's answer. The calls of other kinds, and
// asks without a stream, are made and counted only. Arming replaces what was
// armed for the kind, as platform_fault_arm does.
void platform_fault_arm_host(int kind, long nth, long times);

// Disarms every kind, starts every count afresh and keeps no places and no
// record.
void platform_fault_clear();

// How many calls of `kind` were asked about since it was last armed or
// cleared (counted whether or not anything is armed).
long platform_fault_count(int kind);

// From now, the place in the code of each asked call of `kind` (a value for
// the address its ask returns to and the callers above it) is kept in
// sites[n - 1] for the calls n = 1 to `capacity`; null stops it. A test
// that counts a clean run's calls learns which of them one place in the
// code makes, as a loop makes them. The places are kept without a lock:
// trace a kind only where one thread asks it (not READ while the audio
// thread may read a song).
void platform_fault_trace(int kind, const void **sites, long capacity);

// With `on` nonzero, from now each flush the file layer asks about is counted
// (and traced, and failed when armed) as before, but not made: a test whose
// check is not the disk's own order then does not wait for the disk. The
// port takes it from the test switch DO2_NO_FLUSH; disarming and clearing
// the other kinds leave it as it is.
void platform_fault_count_flushes_only(int on);

// fsync(2) as the file layer makes it once its ask has passed: not made when
// flushes are counted only, but fd is still taken as fsync takes it (-1 with
// EBADF where it is not open). Where flushes are recorded, the ask's line
// names the call made: "flush <path> (fsync)".
int platform_fault_fsync(int fd);

// syncfs(2) of the file system that holds the open file `fd`, likewise (an
// fsync of fd where the host has no syncfs), named "(syncfs)" (or
// "(fsync)") in the ask's line.
int platform_fault_syncfs(int fd);

// From now, `hook` (null: none) is called after each flush that
// platform_fault_fsync or platform_fault_syncfs makes, once the host's call
// has returned: a test that copies the disk there holds what that flush
// left on it. Flushes counted only are made by neither, and call nothing.
// Clearing takes the hook away.
void platform_fault_after_flush(void (*hook)());

// Asked before each host call of `kind`: 0 to make the call, else the errno
// to fail it with (errno is set to it as well).
int platform_fault(int kind);

// As platform_fault, for a call on the file or folder at `path`, which the
// record below keeps with the call.
int platform_fault_on(int kind, const char *path);

// From now, each asked call of a kind in `kinds` (a mask of 1 << kind) is
// kept in order, as a line "<kind's name> <path>" (the path its ask named,
// else the kind's name alone), so that a test can tell which files were
// flushed, given their bits or their group, and in which order; 0 stops the
// record and empties it. Kept without a lock, as the places are: record a
// kind only where one thread asks it.
void platform_fault_record(unsigned kinds);

// The lines kept since the record was started, each ending in a line feed.
const char *platform_fault_recorded();

// As platform_fault, for a call on a stream: a read, write or flush that is
// to fail also sets the stream's error indicator, as the host's failing call
// would, so that ferror tells it from the file's end. A read or write armed
// by platform_fault_arm_host gives 0 and is left to fail in the host.
int platform_fault_stream(int kind, FILE *f);

// fclose(3) and close(2) as the file layer makes them, failing as armed: the
// stream or descriptor is closed either way, as a host close that fails
// still releases it, and the failure is reported with the armed cause.
int platform_fault_fclose(FILE *f);
int platform_fault_close(int fd);

// Arms the switch from a text "kind:nth:times:cause" (nth a whole number
// from 0, times one from -1, both at most 999999999999999999, cause an errno
// name such as EIO, or its number up to 4095), as the port's test switch
// DO2_FAULT gives it; 0 when armed, or when the text is empty (the variable
// cleared: nothing is armed), -1 (nothing armed) when the text is no such
// thing, with `why` (when given) saying which part is wrong and what the
// parts take.
int platform_fault_arm_text(const char *text, char *why = nullptr, size_t size = 0);

// The kinds' names for a line: "open, read, write, ...".
void platform_fault_kind_list(char *out, size_t size);

// The counts of every kind as one line "open N read N ...", for a test
// that first counts the calls of a clean run.
void platform_fault_counts(char *out, int size);
