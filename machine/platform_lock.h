// Advisory locks that processes sharing a folder take on a lock file beside
// it, or on a folder itself. The locks are flock() locks: they belong to the
// open file, so two opens conflict whether they are made in two processes or in one (the
// launcher imports and later runs the game in one process, and tests do the
// same), closing some other descriptor of the file never drops them (as it
// would an fcntl() lock), and they end with the process however it ends.
#pragma once

// Opens the lock file at path, making it (mode 0644) when it is not there.
// Only a regular file is taken: a link planted at the name is not followed
// and a FIFO or a folder is refused, without waiting. The descriptor is
// closed on exec. -1 with errno set on failure: ENODEV for a file that is no
// regular file (platform_file_cause words it "not a regular file"), EISDIR
// for a folder.
int platform_lock_open(const char *path);

// Takes the lock on an open lock file or folder without waiting: shared
// (several holders at once) or exclusive (one holder, no shared one). A lock
// held already through this descriptor is converted. 0, or -1 with errno:
// EWOULDBLOCK when another holder's lock stands in the way, anything else
// when the file system cannot lock at all.
int platform_lock_try(int fd, int exclusive);

// Takes the lock as platform_lock_try does, waiting while another holder's
// lock stands in the way, however long it holds it: a lock ends when its
// holder lets go of it or ends, however it ends, so the wait lasts as long
// as the holder's own work and no longer. 0, or -1 with errno when the file
// system cannot lock at all.
int platform_lock_wait(int fd, int exclusive);

// Opens the folder at path for a lock on the folder itself: nothing is
// made, so the lock leaves no file behind. A link at the name is followed
// (the lock is then the folder's it names, which every path to that folder
// shares). The descriptor is closed on exec. -1 with errno set on failure
// (ENOTDIR for a name that is no folder).
int platform_lock_open_folder(const char *path);

// Drops the lock and closes the file.
void platform_lock_close(int fd);

// The word an exclusive holder leaves in the lock file, for those who find
// the lock held to say what they wait for ("import", "mend"): written over
// the file's first PLATFORM_LOCK_WORD bytes in one write, so that a reader
// finds the last holder's word or the one before it, never a mix of two.
// The holder writes it as soon as it holds the lock; the word stays when it
// lets go, until the next holder writes its own.
constexpr int PLATFORM_LOCK_WORD = 8;
// 0, or -1 with errno (the word is then the last one).
int platform_lock_say(int fd, const char *word);
// The word in the file (at most PLATFORM_LOCK_WORD characters, blanks cut),
// or "" when there is none.
void platform_lock_heard(int fd, char *word, int size);
// A note an exclusive holder leaves after the word for a later holder (what
// it made that it may have to take away again), written and read as the
// word is: at most PLATFORM_LOCK_NOTE characters, blanks cut, "" when there
// is none. The note stays until a holder writes another.
constexpr int PLATFORM_LOCK_NOTE = 64;
int platform_lock_note(int fd, const char *note);
void platform_lock_noted(int fd, char *note, int size);

// Test seam: the call that takes the lock (flock by default), so that a test
// can play a file system that gives no locks (ENOLCK, as on some network
// file systems).
extern int (*g_platform_flock)(int fd, int operation);
