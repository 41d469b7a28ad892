// The DOS heap: bookkeeping of guest memory in paragraphs from the end of the
// loaded program to the start of video memory. A fixed, segment-ordered table
// of blocks tiles the heap without gaps; there is no header in guest memory,
// a block is known only by its first segment. The heap never touches the
// memory it hands out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/dos_file.h"

constexpr int HEAP_MAX_BLOCKS = 1024;

struct HeapBlock {
    uint16_t segment;     // first paragraph (guest address segment:0000)
    uint16_t paragraphs;  // length in paragraphs
    uint32_t requested;   // bytes the allocation asked for; 0 when free
    uint8_t used;         // 1 while allocated
    uint8_t load;         // the file whose load asked for it (heap_note_load), 0 for none or free
};

extern HeapBlock g_heap_blocks[HEAP_MAX_BLOCKS];
extern int32_t g_heap_count;
// Why the last request this heap could not meet was refused, NONE while
// none failed: a routine that then writes through the null pointer it got is
// told apart from one that was handed a null pointer by its data. ROOM: no
// free block held it; FULL: a free block held it, but the list had no entry
// left for the rest of that block. Each refusal replaces the figures of the
// one before (its kind, size, asker, holder and header's part), so that a
// line quotes the request it follows.
enum HeapRefusal : uint8_t { HEAP_REFUSED_NONE, HEAP_REFUSED_ROOM, HEAP_REFUSED_FULL };
extern uint8_t g_heap_refusal;
// The byte count of that request, as its caller asked it (heap_note_asker
// gives a C-library request of 0 bytes, which takes one paragraph, as 0).
extern uint32_t g_heap_refused;
// The program file whose header's minimum allocation put the heap's start
// above the end of the program's own data and stack, "" when the heap starts
// there, and the paragraphs the header put between the two: a request the
// heap refuses that would have fitted had the heap started at the program's
// end names the file as its cause.
constexpr int HEAP_FILE_MAX = 1024;
extern char g_heap_header_file[HEAP_FILE_MAX];
extern uint16_t g_heap_header_room;

// The guest file the program was loading when the heap refused the last
// request it refused (the file it read last, while that file is still
// open), "" when none: the file whose load asked for the block. A file read
// and closed before is no asker: a later buffer, a song's, is not its load.
// Noted by the C library's allocations right after the request they made
// (heap_note_asker), with the byte count the program asked for; a note after
// any other request changes nothing, and a new heap forgets it.
constexpr int HEAP_ASKER_MAX = 64;
extern char g_heap_asker[HEAP_ASKER_MAX];
void heap_note_asker(const char *file, uint32_t asked);

// The used block starting at `segment` was asked for while the program was
// loading `file` (the file it read last, while that file is still open; ""
// or null for none): the block is that file's load's. Noted by the C
// library's allocations right after the request they made; the heap keeps
// up to HEAP_LOADS_MAX files' names (a block of a file past them is no
// load's), a new heap none. At each refusal the heap takes which file's
// load holds the most of what it lacked (blocks of the list where the list
// was full, else paragraphs), how many other loads hold as much, and how
// much all the loads hold: a header is named as the cause only where its
// room is more than the loads hold.
constexpr int HEAP_LOADS_MAX = 32;
void heap_note_load(uint16_t segment, const char *file);
// The file whose load held the most of the heap at the last refusal (the
// first noted of those that held as much), null where no refusal came or no
// block held was a load's.
const char *heap_holder();

// What the last refusal was, in words: "the heap had no block of N bytes",
// or "the heap's list of 1024 blocks was full at a request of N bytes" ("1
// byte" for one), and after it the file whose load held the most where it is
// neither of the files the line names already (`named`, `also`, null for
// none): ", the load of FILE holding M bytes of it" or ", the load of FILE
// holding M of them" (its name spelled by its bytes where it does not
// print); where K other files' loads held as much, ", the loads of FILE and
// K other files holding M bytes each" or "... holding M each".
const char *heap_refusal_words(const char *named = nullptr, const char *also = nullptr);

// The file to name as the cause of a line about the last refusal beside
// `named`, the file the line names already (null for none): the file whose
// load asked for the block (g_heap_asker); null where no request was
// refused, none was noted, or it is `named` itself.
const char *heap_asker_beside(const char *named);

// The file `asker` as a line that names it as the heap's cause says it: its
// name (spelled by its bytes where it does not print), and the cut of its
// read that waits, if any ("B.PIC: it ends 3 bytes into a read of 41 bytes
// at byte 0"), so that the file is named once. Into `out`.
const char *heap_asker_said(const char *asker, char *out, size_t size);
// Room for the cut of the read, and for all that heap_asker_said writes: the
// words any DOS name is named by, ": " and the cut, so that nothing it is
// given is cut short.
constexpr size_t HEAP_CUT_SAID = 160;
constexpr size_t HEAP_SAID = DOS_SAID_MAX + 2 + HEAP_CUT_SAID;

// The program file to name as the cause of what a refused request costs:
// g_heap_header_file once the heap has refused, for want of room, a request
// that the header's room would have held, while the blocks the program's
// file loads held came to less than that room; null otherwise.
const char *heap_header_cause();

// The line, on standard error, of what a refused request costs the program:
// "do2: FILE: WHAT: the heap its header leaves had no block of N bytes; OUTCOME"
// when heap_header_cause() names FILE (N the last request refused), else
// "do2: WHAT: REFUSAL; OUTCOME" (the refusal in heap_refusal_words, with the
// file whose load held the most where the line names it not), and
// "do2: ASKER: WHAT: REFUSAL; OUTCOME" (ASKER as heap_asker_said says it)
// where the list filled while another file than NAMED, the one WHAT names
// if any, was loading: heap_asker_beside). A null WHAT is a message the game printed
// itself: then only a line of the heap is added: the one naming FILE ("do2:
// FILE: the heap its header leaves had no block of N bytes; OUTCOME"), else
// one naming the file whose load asked ("do2: ASKER: REFUSAL; OUTCOME") or,
// without one, "do2: REFUSAL; OUTCOME" where a file's load held the heap,
// else "do2: the heap was too small: it had no block of N bytes; OUTCOME"
// ("do2: REFUSAL; OUTCOME" for a full list); nothing while no request was
// refused.
void heap_report_refusal(const char *what, const char *outcome, const char *named = nullptr);

// One free block from `first` up to `end`; an empty heap when first >= end.
// The header's file and room stay as they were set.
void heap_init(uint16_t first, uint16_t end);
// First fit for a byte count (not paragraphs); the block's segment, or 0.
uint16_t heap_alloc_paras(uint32_t bytes);
// Frees the used block starting at `segment`: 0, or -1 when none starts there.
int heap_free(uint16_t segment);
// Requested bytes of the used block starting at `segment`, or 0.
uint32_t heap_block_bytes(uint16_t segment);
// Largest free block in paragraphs, or 0.
uint16_t heap_largest_free();
