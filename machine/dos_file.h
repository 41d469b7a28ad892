// The DOS programs' disk: one host folder (the game folder) stands for the
// current directory and the root of every drive. DOS names become host paths
// inside it by matching each component against the host listing without
// regard to case; open files get DOS handle numbers 5-19.
//
// Errors come back as negated DOS error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int DOS_PATH_MAX = 1024;      // host paths: at most 1023 characters
constexpr int DOS_NAME_MAX = 260;       // DOS names: at most 259 characters
constexpr int DOS_HANDLES = 20;
constexpr int DOS_FIRST_HANDLE = 5;     // 0-4 are DOS's standard devices

enum : int {
    DOS_ERR_FILE_NOT_FOUND = 2,
    DOS_ERR_PATH_NOT_FOUND = 3,
    DOS_ERR_TOO_MANY_OPEN = 4,
    DOS_ERR_INVALID_HANDLE = 6,
    DOS_ERR_NO_MEMORY = 8,
    DOS_ERR_BAD_BLOCK = 9,
};

extern char g_dir[DOS_PATH_MAX];
extern FILE *g_handles[DOS_HANDLES];

// Sets the game folder (null or empty means "."), strips trailing "/" and "\"
// while longer than one character, and closes handles 5-19 (dos_close_handles). Returns 0, or -1
// when the folder does not fit (the game folder then stays as it was). It
// also reads the DO2_TRACE_IO switch (dos_trace_io), once, so that no guest
// read looks it up.
int dos_init(const char *folder);
// Whether DO2_TRACE_IO was set in the environment at the last dos_init: the
// file layer and the C library's streams then trace their opens and reads.
bool dos_trace_io();
const char *dos_game_dir();

// Copies a NUL-terminated guest string (offset wrapping in its segment, every
// byte through the memory rule) into buf: at most size - 1 characters, always
// terminated; size below 2 gives an empty string.
void dos_read_cstr(uint16_t seg, uint16_t off, char *buf, size_t size);

// Turns a DOS name into a host path inside the game folder. Returns 0 with the
// path in out, or -1 (out untouched) with errno set: ENOENT when a component
// is missing, ENAMETOOLONG when the path does not fit out_size, or the cause
// of a listing that failed (it could not be opened, or a read ended it
// before the component was met). Such a listing is said once per folder,
// "do2: could not list the folder <folder>: <cause>", and the name counts as
// a file there that could not be read (dos_create_file).
int dos_resolve(const char *dos_name, char *out, size_t out_size, int must_exist);

// Opens (create 0) or creates (create 1) a file: handle 5-19, or -2, -3, -4.
// access is the DOS access code; only its low two bits count. With
// DO2_TRACE_IO set in the environment it prints "open(\"<name>\", <access>)
// -> <host path>" to standard error ("create" for the access of a create,
// FAILED for the path of an open that failed), as fopen does.
int dos_open(const char *dos_name, int access, int create);
FILE *dos_handle_file(int handle);
// The DOS name an open handle was opened or created by, for messages; null
// for a handle that is not open.
const char *dos_handle_name(int handle);
int dos_close(int handle);

// Opens a resolved host path in place with the fopen `mode` ("rb" to read;
// "r+b", "ab" or "a+b" to update) through the host file layer: only a
// regular file, without waiting. A folder fails silently; a FIFO, a device
// or a link to one fails with "do2: <path> is not a regular file; it is left
// alone", said once per path, unless the open's caller names the file itself
// (dos_unopened_claim): the line waits for the layer's next open of another
// file that opens or is no regular file either, its next create
// (dos_create_file) or its close of the handles (dos_close_handles), and is
// said then, so a file is named once, in its reader's words where it has
// them. Null on failure, which the guest sees as a missing file.
FILE *dos_host_fopen(const char *path, const char *mode);

// A file whose open failed is named once in a process, by whichever meets
// its failure first: its reader's line, which takes the cause here, or the
// layer's own ("is not a regular file; it is left alone", dos_say_unopened).
// For the guest's last failed open of `dos_name` (dos_note_unopened): the
// host's cause in words as perror gives them ("Permission denied", "Too many
// open files", "No such file or directory") and as a line quotes it, a
// damaged file system's with its check (platform_error_said), held until the
// next call; null when the last failed open
// was not of that name (as the guest gave it) or an open succeeded since;
// *first (unless null) true where the file is named now for the first time,
// false where the layer or another reader named that file's failed open
// before, and a reader that goes on without the file then says nothing more
// of it. From then on the layer says nothing of the file's failed opens. An
// open that never reached the host (a name that is not there, no handle
// left) names no host file: *first is then true, and its readers name it as
// before at each run of a program.
const char *dos_unopened_claim(const char *dos_name, bool *first);
// The same for a failed open of the port's own at host path `path` (a
// program file): true where it is named now for the first time.
bool dos_host_unopened_claim(const char *path);

// "do2: could not read <path>: <cause>" for a host file the port itself
// opened to read and could not (a folder, a link that leads nowhere or round
// in a loop), unless its failed open was named before (dos_unopened_claim):
// once per path in a process.
void dos_say_unopened(const char *path, int error);

// Opens a resolved host path for writing anew (`mode` "w", "wb" or "w+b")
// through a side file "<path>.~new.<pid>.<n>" (platform_file.h), so that the
// old file stays until the new one is closed whole, and a new file has no
// name until then. The suffix makes a name no DOS program can open. A file
// that cannot be opened so (a read-only folder and file, a full side-file
// table) is a failed write: "do2: could not write <path>; it is left as it
// was: <cause>" on standard error, and null; a FIFO or device there is named
// as dos_host_fopen names it. Close it with dos_close_file.
FILE *dos_create_file(const char *path, const char *mode);

// A file that is there but whose open to be read failed for another cause
// than its absence (no right to read it, a failing disk, no descriptor left),
// or a read of which failed once it was open (dos_file_read), or whose name
// could not be looked up for a listing that failed, is not written anew by
// dos_create_file, nor opened to be updated by dos_host_fopen, nor written
// through a handle still open on it (dos_write_refused), in the same run,
// under any spelling of its name: null with errno the cause, and said once,
// at the first such write, "do2: <path> is not written over, so this run's
// changes to it are not saved; it could not be read: <cause>", or for a
// name whose listing failed "do2: could not list the folder <folder>:
// <cause>; <path> is not written, so this run's changes to it are not
// saved". The failed read itself says only its cause (dos_say_unreadable),
// since a later read may lift the mark. A failed open is lifted by an
// open of it that succeeds, a failed read only by a read that succeeds
// through a later open of it, and either by a listing of its folder that shows it is not
// there. So a program never puts what it made up for a file it could not
// read over the file. No name is ever dropped: the list grows as names come.
// dos_forget_unread starts the list afresh, with no read failed last.
void dos_forget_unread();

// Closes a file of the guest; one the guest wrote anew takes its path's place
// now, or is reported and dropped when a write failed. 0 or EOF, as fclose.
// Every file dos_host_fopen or dos_create_file opened is closed here: the
// layer keeps each open file's path until then (a file it finds no room
// for, past 64 at once, is not opened: EMFILE).
int dos_close_file(FILE *f);

// Reads up to `n` bytes of a guest file, as fread does: the count read. A
// read that ends short before the end of the file failed (the host's cause
// in errno, else EIO): the file it was opened by is marked unread, as above,
// and named with the cause (dos_say_unreadable); the program is handed what
// was read. A file being written anew
// is then not put in place at its close, since what the program read back
// of it is what it writes on. A read that succeeds lifts the mark, through
// an open that no read failed on (a later open of the file).
size_t dos_file_read(FILE *f, void *buf, size_t n);
// Whether the last dos_file_read failed.
bool dos_last_read_failed();
// Whether a write through `f` must not be made, for a file left unread that
// is open to be updated (said as above, errno the cause).
bool dos_write_refused(FILE *f);

// Closes handles 5-19 as dos_close_file does.
void dos_close_handles();

// The guest's last open of a file that failed (a DOS open or create, or a
// C-library fopen or open), kept for the line that names the file
// (dos_unopened_claim) with its cause `error`; `path` is the host path the
// open was tried at, null where it never reached the host (no such name, no
// handle left). An open that succeeds forgets it.
void dos_note_unopened(const char *dos_name, int error, const char *path);
void dos_note_opened();

// "do2: could not read <path>: <cause>" on standard error, once per path: a
// file of the game whose open or read failed, said with the cause alone.
void dos_say_unreadable(const char *path, int error);

// JM.REF as the dispatcher's fresh start writes it: the first 38 bytes of
// the 42-byte record, which a program then writes back whole.
constexpr uint32_t DOS_REF_FRESH_BYTES = 38;

// The short-read rule. A guest read of a length its reader knows (the C
// library's fread and read, DOS's read function: dos_note_read) that
// delivers fewer bytes than asked, without failing, names its file once in
// the process: "do2: <name> holds <got> bytes, fewer than its record of
// <asked>; the program goes on" for a read from the file's start, "do2:
// <name> ends <got> bytes into a read of <asked> bytes at byte <at>; the
// program goes on" for one further on. Only the first short read of a file
// counts; nothing is said for a read that failed (dos_file_read named it
// with its cause), nor for a JM.REF (its last name, in any case) of
// DOS_REF_FRESH_BYTES read from its start. The line waits for the layer's
// next open (dos_host_fopen, dos_create_file), its next read of another
// file or its close of the handles (dos_close_handles), so that the
// reader's own line for that damage, said before, names the file instead
// (dos_take_short_read): a file is named once, in its reader's words where
// it has them. `what` names the read in the line's second form: "a read"
// for the C library's and DOS's reads, "its sound block" for a voice clip's
// block that the disk-voice driver finds cut ("ends <got> bytes into its
// sound block of <asked> bytes at byte <at>"). With DO2_TRACE_IO set, every
// read noted prints "read(\"<name>\") <got> of <asked> bytes" to standard
// error.
void dos_note_read(const char *dos_name, uint32_t at, uint32_t asked, uint32_t got, const char *what = "a read");
// The short read of `dos_name` that waits, if any, was no damage: a read to
// the end of its file (a song into its buffer), which its reader learned only
// once the read was made. Nothing is said of it.
void dos_forget_short_read(const char *dos_name);
// The reader's own line names `dos_name` for its damage: the short read of
// it that waits is that line's, and no later short read of the file is said
// (the file is named once, whichever reader names it first). True when one
// waited, with "it holds <got> bytes, fewer than its record of <asked>" or
// "it ends <got> bytes into a read of <asked> bytes at byte <at>" in
// `figures` (`size` bytes; none when 0), for the reader's line.
bool dos_take_short_read(const char *dos_name, char *figures, size_t size);

// Whether the last open that failed was of `dos_name` and met something in
// the file's place that the layer cannot open (a folder, a link loop, a
// file it may not read, no regular file), not a file that is not there: a
// write of it then fails too (it is refused or cannot take the place), so
// nothing the program saves in it is kept.
bool dos_unopened_unwritable(const char *dos_name);
// A reader of `dos_name` (dos_unopened_unwritable) said in its own line that
// the program does not save the file: the write's lines for it (the create
// that fails, the refusal of a file left unread) are not said again.
void dos_claim_unsaved(const char *dos_name);

// Room for the words of dos_said_name and dos_said_kind for any DOS name:
// three characters a byte, and the words around them.
constexpr size_t DOS_SAID_MAX = 3 * DOS_NAME_MAX + 64;
// What dos_said_path's words take at most: a name's words, and a host
// folder spelled by its bytes.
constexpr size_t DOS_SAID_PATH_MAX = DOS_SAID_MAX + 4 * DOS_PATH_MAX;

// Whether a line can name a file by `name` as the program gave it: the name
// is not empty and every byte of it prints (20h-7Eh).
bool dos_name_plain(const char *name);
// The words a line names a file by: a plain name as it is; else "a <noun>
// with an empty name", or "a <noun> whose name holds the bytes 41 FF 0A"
// (every byte in hex), `noun` being "file", "song file" and the like. Into
// `out` (`size` bytes), which is returned.
const char *dos_said_name(const char *noun, const char *name, char *out, size_t size);
// The same words where a line names a plain name after words of its own
// (`lead`, "the picture bank", "song file"): "<lead> <name>" for a plain
// name, else dos_said_name's words for `noun`.
const char *dos_said_kind(const char *lead, const char *noun, const char *name, char *out, size_t size);
// The words a line names a host file by, whose path holds a name the
// program gave (a file of the game folder): "<lead> <path>" ("<path>" for
// an empty `lead`) where the name prints; else "a <noun> in <folder> whose
// name holds the bytes 1B 43 2E 50 49 43", the name being what follows the
// game folder (or, for a path outside it, its last name), as
// dos_said_name says it. Into `out` (`size` bytes), which is returned.
const char *dos_said_path(const char *lead, const char *noun, const char *path, char *out, size_t size);
// Says the short read that waits, if any, as above.
void dos_say_short_read();
// Starts the rule afresh: no short read waits, nor the line of a file that
// is no regular one (the names said stay said:
// platform_file_forget_reports).
void dos_forget_short_reads();

// A file of the game read as one record, from its start, in one read or in
// several (JM.REF, a MIDI set-up block, the high-score table), that holds
// fewer bytes than the record: "do2: <name> holds <got> bytes, fewer than its
// record of <record>; the program goes on" on standard error, under the
// short-read rule's key (once per name in this process), in place of the
// short read of it that waits. Nothing where `got` fills the record, for a
// JM.REF of DOS_REF_FRESH_BYTES, nor after a read that failed.
void dos_note_short_record(const char *dos_name, uint32_t got, uint32_t record);
