// Host files written whole or not at all. A file opened here for writing is
// written to a side file in the same folder (the path with a suffix), which
// takes the file's place only when it is closed after every write
// succeeded; otherwise the side file is removed and the old file stays as it
// was. A full disk or a process killed while writing thus never leaves a
// file empty or cut short. The guest's files, the dispatcher's JM.REF, the
// launcher's configuration and the import's copies all go through here.
#pragma once

#include <cstdio>

// Side files open at one time: every guest stream and handle, and a few of
// the runtime's own.
constexpr int PLATFORM_SIDE_FILES = 48;

// Opens a side file of `path` with the fopen `mode`, which must create or
// empty the file ("w", "wb", "w+b"). The side file is made afresh beside the
// file as "<path><suffix>.<pid>.<n>" (this process's number, then the first
// number that no file has), with O_CREAT | O_EXCL | O_NOFOLLOW: each writer,
// in this process or another, has its own, so two instances writing one
// file never share or empty each other's side file and the last to close
// puts its whole file in place; a link planted at a side file's name is
// never followed. Side files of other names (another instance's, or one
// that a kill left behind) are left alone: no process can tell a live
// writer's file from a dead one's, and a stale one costs only its room. A
// link as `path` is followed, so the file it names is replaced and the link
// stays. The side file takes the old file's permission bits. `path` itself
// is not touched: an old file keeps its bytes and a missing one stays
// missing until the close puts the side file in its place. Null, with errno
// set, when `path` is a folder or a link that names nothing, an existing
// file cannot be written, or the side file cannot be made; with EMFILE,
// touching nothing, when PLATFORM_SIDE_FILES side files are open already.
// Anything other than a regular file at `path` (a device, a FIFO) is opened
// itself with `mode`, as there is nothing to replace. With
// `in_place_when_denied`, a folder that lets no side file be made (EACCES,
// EROFS) while the file can be written has the file opened itself with
// `mode`: a read-only folder then works as it did before side files.
FILE *platform_side_open(const char *path, const char *suffix, const char *mode, int in_place_when_denied);

// Notes that a write to `f` came short, so that its close keeps the old file
// even when the C library's error flag was cleared since (rewind clears it).
// Does nothing for a file that is no side file.
void platform_side_failed(FILE *f);

// Flushes a side file as fflush does (0 or EOF), for a caller that is about
// to seek on its own caller's behalf, since the seek's flush would lose its
// failure (rewind) or report it only to whoever asked for the seek. A flush
// that fails is kept for the close, which then keeps the old file and fails
// itself: the bytes that did not reach the disk were never reported as
// lost. Any other file is left to the seek's own flush: 0.
int platform_side_flush(FILE *f);

// Closes `f` as fclose does; for a side file, then puts it in place of its
// path when no write failed and the close succeeded, and otherwise removes
// it. With `report`, a side file that could not be put in place prints
// "do2: could not write <path>; it is left as it was". The result is the
// close's own (0 or EOF), as the guest saw it before side files, or EOF when
// a flush of platform_side_flush failed or the file could not be put in
// place: a caller that wants its own failed writes counted checks them
// itself.
int platform_side_close(FILE *f, int report);

// Closes every open side file and removes it, leaving every path as it was:
// for a run that ends on a fault, whose writes are not to be trusted, or on
// a signal, whose writes are not finished. Only this process's own side
// files are removed. The
// files' owners may still close them afterwards (the end of the run closes
// the guest's streams and handles): platform_side_close then only gives
// EOF, the file being closed already.
void platform_side_discard_all();

// Whether a file can be made in `folder`: a probe file of a name no other
// file has is created there (O_EXCL, so nothing existing is touched) and
// removed again. The file system answers as it would for a real file, so
// the permissions (which root passes), a read-only file system and a folder
// that was removed while it was the working folder all count. 1 or 0.
int platform_folder_writable(const char *folder);
