// C-library stream and file routines: fopen, fread, fwrite, fseek, rewind,
// fclose, puts and printf on the stream slots of the shim layer, and the
// handle routines open, read, _dos_open, _dos_close and _dos_findfirst on the
// DOS handle table. The shims are declared with the shim table (crt_shim.h).
//
// With DO2_TRACE_IO set in the environment, fopen and fread print one line
// each to standard error.
#pragma once

#include <cstdint>

constexpr int CRT_NAME_MAX = 260;     // file names: at most 259 characters
constexpr int CRT_MODE_MAX = 16;      // fopen modes: at most 15 characters
constexpr int CRT_TEXT_MAX = 512;     // puts and printf texts: at most 511
constexpr int CRT_FIND_RECORD = 43;   // the DOS find record

// Offsets in the find record that _dos_findfirst fills.
enum : uint16_t {
    CRT_FIND_ATTRIB = 21,
    CRT_FIND_TIME = 22,
    CRT_FIND_DATE = 24,
    CRT_FIND_SIZE = 26,
    CRT_FIND_NAME = 30,
};

// The host mode fopen uses for a DOS mode: the characters r, w, a and + in
// their order (at most five), then "b". `out` holds at least 7 bytes.
void crt_host_mode(const char *mode, char *out);
// The stream flag byte fopen sets for a DOS mode.
uint8_t crt_mode_flags(const char *mode);

// The bytes the last fread delivered into guest memory, whatever its item
// count says: a reader that reads a file as one item learns from it how much
// of a short file arrived.
uint32_t crt_last_read_bytes();
// The DOS name of the stream the last fread read from ("" when its stream
// was none): the file that those bytes came from.
const char *crt_last_read_name();
// Records a read of `bytes` bytes from the stream of DOS name `name` as the
// last fread's, as fread does for each of its reads (and a routine standing
// in for it may).
void crt_count_read(uint32_t bytes, const char *name);
// The DOS name of the stream the last fread read from while that stream is
// still open, else "": the file the program is loading now, whose sizes the
// blocks it asks for come from (a block asked for once the file is closed is
// no part of its load).
const char *crt_loading_name();
// A program starts: no fread of it has read a file yet (crt_last_read_name
// gives ""), so no block it asks for is taken as a load of a file another
// program read.
void crt_forget_last_read();
// How many reads were counted (crt_count_read) so far: taken before a read,
// it tells afterwards whether the last fread's record is that read's.
uint32_t crt_reads_counted();
