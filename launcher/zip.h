// ZIP extraction for the game's installer archives: walks the local file
// headers from the start of the archive, decodes the entries stored, shrunk
// (method 1) or imploded (method 6), checks their CRC-32, writes each one
// flat into a folder, and checks the entries written against the archive's
// central directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/platform_read.h"

// Largest uncompressed size an entry may claim: the bound of every file read
// whole. The game's files are far smaller, and a larger claim is refused
// before any buffer is allocated.
constexpr uint32_t ZIP_ENTRY_SIZE_MAX = (uint32_t)PLATFORM_READ_MAX;

// Bit reader of the Implode decoder: least significant bit first, bytes
// taken only when bits are needed. Reading past the end yields zero bits
// and sets `exhausted`.
struct ZipBitReader {
    const uint8_t *data;
    size_t pos, end;
    uint32_t bits;
    int bits_left;
    bool exhausted;
};

// A Shannon-Fano tree: how many codes have each bit length 1-16, and the
// symbols ordered by bit length and, within a length, by symbol value.
struct ZipTree {
    uint16_t count[17];
    uint16_t symbol[256];
};

// How the entries' names become file names: as the archive gives them, or
// upper-cased as DOS keeps them (ASCII letters only), which is how the game
// looks its files up.
enum ZipNames { ZIP_NAMES_KEPT, ZIP_NAMES_UPPER };

// Told the file name of each entry once it is written (as the file is named:
// upper-cased under ZIP_NAMES_UPPER), with the caller's context.
typedef void (*ZipWrittenHook)(const char *file_name, void *context);

// Extracts every entry of the archive into folder as "folder/name". Returns 0
// when the walk reached the central directory with at least one entry
// written and the directory lists exactly the entries written; -1 on the
// first failure, with a one-line reason in message (message_size bytes with
// the terminator). Entries written before a failure stay on disk. An entry
// the directory lists that the walk did not reach (its local record is
// damaged, so that the walk took it for the directory) is "damaged entry
// NAME in ARCHIVE"; an entry written that the directory does not list is
// "NAME in ARCHIVE is not in its directory"; an archive without an intact
// end record and directory is cut short or damaged; a directory record
// whose sizes differ from its local header's names the entry and the sizes
// (names are compared without regard to case); a directory record whose
// signature was changed is a damaged directory record, named; a local
// record the walk cannot take is a bad entry, named by its own name, its
// directory record's or its number; an archive of its end record alone
// holds no entries. A name no DOS
// program could open (see zip_dos_name) is refused, as a name that leads
// into another folder is, before anything of that entry is written; an
// entry that claims more than
// ZIP_ENTRY_SIZE_MAX bytes is too large. An archive that holds one
// name twice (compared without regard to case, as DOS compares names, so
// that the one would be written over the other) is refused before anything
// is written. The message names the archive by its file name and an entry by
// its own name, with the host's reason where the host failed ("cannot write
// ST1.EXE: No space left on device"), so that it fits a status line; such a
// failure also goes to standard error with the full path. The archive is
// read only when it is a regular file of at most PLATFORM_READ_MAX bytes.
int zip_extract_all(const char *archive_path, const char *folder, char *message, size_t message_size, ZipNames names,
                    ZipWrittenHook written = nullptr, void *context = nullptr);

// Where the message of the last failing zip_extract_all names the entry
// (else the archive) it is about: the byte offset and length of that name
// in the message (within what the message holds; length 0 for a message of
// no name, such as "out of memory"), for a caller that shortens the message
// to a line by shortening the name.
void zip_failed_name(size_t *at, size_t *length);

// Whether a DOS program could open a file of this name (length bytes, NULs
// included): an 8.3 name (one to eight characters, at most one dot and one
// to three after it) of no control byte, DEL, blank, path separator or one
// of "*+,;<=>?[]|, and no device name (CON, AUX, NUL, PRN, COM1-COM4,
// LPT1-LPT3, with any extension), in any case.
bool zip_dos_name(const char *name, size_t length);

// Method 1 (Shrink): LZW with 9-13 bit codes and partial clearing. Fills
// exactly output_length bytes; 0 or -1.
int unshrink(const uint8_t *data, size_t data_length, uint8_t *output, size_t output_length);

// Method 6 (Implode); flags is the entry's general-purpose flag word (bit 1:
// 8 KiB window, bit 2: literal tree). Fills exactly output_length bytes; 0 or -1.
int explode(const uint8_t *data, size_t data_length, uint8_t *output, size_t output_length, uint16_t flags);

// Reads one run-length coded tree description of symbol_count symbols at the
// reader's (byte-aligned) position; 0 or -1.
int read_tree(ZipBitReader *reader, ZipTree *tree, int symbol_count);

// CRC-32 as ZIP uses it (reflected polynomial EDB88320h, initial and final
// complement); 0 for an empty buffer.
uint32_t crc32_buf(const uint8_t *data, size_t length);
