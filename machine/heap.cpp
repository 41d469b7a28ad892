#include "machine/heap.h"

#include <cstdio>
#include <cstring>

#include "machine/dos_file.h"
#include "machine/platform_file.h"

HeapBlock g_heap_blocks[HEAP_MAX_BLOCKS];
int32_t g_heap_count;
uint8_t g_heap_refusal;
uint32_t g_heap_refused;
char g_heap_header_file[HEAP_FILE_MAX];
uint16_t g_heap_header_room;
char g_heap_asker[HEAP_ASKER_MAX];
// Room for the words a line names the asker by (heap_asker_said): each byte
// of its name in hex at most, and the cut of its read.
constexpr size_t HEAP_SAID = 3 * HEAP_ASKER_MAX + 48 + 160;
// The first refused request would have fitted in the room the header took.
static int g_heap_header_took;
// The last request was the first one refused: the note that follows it is
// that refusal's.
static int g_heap_last_was_first;

void heap_init(uint16_t first, uint16_t end) {
    g_heap_count = 0;
    g_heap_refusal = HEAP_REFUSED_NONE;
    g_heap_refused = 0;
    g_heap_header_took = 0;
    g_heap_last_was_first = 0;
    g_heap_asker[0] = 0;
    if (first >= end) return;
    g_heap_blocks[0] = HeapBlock{first, (uint16_t)(end - first), 0, 0};
    g_heap_count = 1;
}

// Entries move within the table, never linked.
static void remove_entry(int i) {
    for (int k = i; k + 1 < g_heap_count; ++k) g_heap_blocks[k] = g_heap_blocks[k + 1];
    --g_heap_count;
}

// The block's segment, or 0 with *why saying whether room or an entry of the
// list was missing.
static uint16_t first_fit(uint32_t bytes, uint8_t *why) {
    uint32_t need = (uint32_t)(((uint64_t)bytes + 15) / 16);
    if (need == 0) need = 1;
    *why = HEAP_REFUSED_ROOM;
    for (int i = 0; i < g_heap_count; ++i) {
        HeapBlock &b = g_heap_blocks[i];
        if (b.used || b.paragraphs < need) continue;
        if (b.paragraphs != need) {
            if (g_heap_count >= HEAP_MAX_BLOCKS) {
                *why = HEAP_REFUSED_FULL;
                return 0;
            }
            for (int k = g_heap_count; k > i + 1; --k) g_heap_blocks[k] = g_heap_blocks[k - 1];
            ++g_heap_count;
            g_heap_blocks[i + 1] =
                HeapBlock{(uint16_t)(b.segment + need), (uint16_t)(b.paragraphs - need), 0, 0};
            b.paragraphs = (uint16_t)need;
        }
        b.used = 1;
        b.requested = bytes;
        return b.segment;
    }
    return 0;
}

// Whether a request of `bytes` would have fitted had the heap started at the
// program's end: the header's room joins the free block at the heap's start,
// or stands alone before a used one.
static int header_room_holds(uint32_t bytes) {
    uint32_t need = (uint32_t)(((uint64_t)bytes + 15) / 16);
    if (need == 0) need = 1;
    uint32_t room = g_heap_header_room;
    if (g_heap_count > 0 && !g_heap_blocks[0].used) room += g_heap_blocks[0].paragraphs;
    return g_heap_header_room != 0 && room >= need;
}

uint16_t heap_alloc_paras(uint32_t bytes) {
    uint8_t why;
    const uint16_t seg = first_fit(bytes, &why);
    g_heap_last_was_first = seg == 0 && g_heap_refusal == HEAP_REFUSED_NONE;
    if (g_heap_last_was_first) {
        g_heap_refusal = why;
        g_heap_refused = bytes;
        // A full list is no want of room: the header took none of it.
        g_heap_header_took = why == HEAP_REFUSED_ROOM && header_room_holds(bytes);
    }
    return seg;
}

void heap_note_asker(const char *file, uint32_t asked) {
    if (!g_heap_last_was_first) return;
    g_heap_last_was_first = 0;
    g_heap_refused = asked;
    if (file != nullptr) std::snprintf(g_heap_asker, sizeof g_heap_asker, "%s", file);
}

const char *heap_refusal_words() {
    static char words[96];
    if (g_heap_refusal == HEAP_REFUSED_FULL)
        std::snprintf(words, sizeof words, "the heap's list of %d blocks was full at a request of %u bytes",
                      HEAP_MAX_BLOCKS, (unsigned)g_heap_refused);
    else
        std::snprintf(words, sizeof words, "the heap had no block of %u bytes", (unsigned)g_heap_refused);
    return words;
}

const char *heap_asker_beside(const char *named) {
    if (g_heap_refusal == HEAP_REFUSED_NONE || g_heap_asker[0] == 0) return nullptr;
    if (named != nullptr && std::strcmp(named, g_heap_asker) == 0) return nullptr;
    return g_heap_asker;
}

const char *heap_asker_said(const char *asker, char *out, size_t size) {
    char name[DOS_SAID_MAX], cut[160];
    dos_said_name("file", asker, name, sizeof name);
    if (dos_take_short_read(asker, cut, sizeof cut))
        std::snprintf(out, size, "%s: %s", name, cut);
    else
        std::snprintf(out, size, "%s", name);
    return out;
}

int heap_free(uint16_t segment) {
    int i = 0;
    while (i < g_heap_count && !(g_heap_blocks[i].segment == segment && g_heap_blocks[i].used)) ++i;
    if (i == g_heap_count) return -1;
    HeapBlock &b = g_heap_blocks[i];
    b.used = 0;
    b.requested = 0;
    if (i + 1 < g_heap_count && !g_heap_blocks[i + 1].used) {
        b.paragraphs = (uint16_t)(b.paragraphs + g_heap_blocks[i + 1].paragraphs);
        remove_entry(i + 1);
    }
    if (i > 0 && !g_heap_blocks[i - 1].used) {
        g_heap_blocks[i - 1].paragraphs = (uint16_t)(g_heap_blocks[i - 1].paragraphs + b.paragraphs);
        remove_entry(i);
    }
    return 0;
}

uint32_t heap_block_bytes(uint16_t segment) {
    for (int i = 0; i < g_heap_count; ++i)
        if (g_heap_blocks[i].segment == segment && g_heap_blocks[i].used) return g_heap_blocks[i].requested;
    return 0;
}

uint16_t heap_largest_free() {
    uint16_t best = 0;
    for (int i = 0; i < g_heap_count; ++i)
        if (!g_heap_blocks[i].used && g_heap_blocks[i].paragraphs > best) best = g_heap_blocks[i].paragraphs;
    return best;
}

const char *heap_header_cause() {
    return g_heap_refusal != HEAP_REFUSED_NONE && g_heap_header_took && g_heap_header_file[0] ? g_heap_header_file
                                                                                            : nullptr;
}

void heap_report_refusal(const char *what, const char *outcome, const char *named) {
    const char *file = heap_header_cause();
    const bool full = g_heap_refusal == HEAP_REFUSED_FULL;
    const char *asker = heap_asker_beside(named);
    char said[HEAP_SAID], shown[4 * HEAP_FILE_MAX];
    // The program's path, spelled by its bytes.
    if (file) file = platform_spelled(file, shown, sizeof shown);
    if (file && what)
        std::fprintf(stderr, "do2: %s: %s: the heap its header leaves had no block of %u bytes; %s\n", file, what,
                     (unsigned)g_heap_refused, outcome);
    else if (file)
        std::fprintf(stderr, "do2: %s: the heap its header leaves had no block of %u bytes; %s\n", file,
                     (unsigned)g_heap_refused, outcome);
    else if (what && full && asker)
        // The list filled while another file loaded: that file is named
        // first, so that the line reads as a heap that ran out.
        std::fprintf(stderr, "do2: %s: %s: %s; %s\n", heap_asker_said(asker, said, sizeof said), what,
                     heap_refusal_words(), outcome);
    else if (what && full)
        std::fprintf(stderr, "do2: %s: %s; %s\n", what, heap_refusal_words(), outcome);
    else if (what && g_heap_refusal != HEAP_REFUSED_NONE)
        std::fprintf(stderr, "do2: %s: %s; %s\n", what, heap_refusal_words(), outcome);
    else if (what)
        std::fprintf(stderr, "do2: %s; %s\n", what, outcome);
    else if (g_heap_refusal != HEAP_REFUSED_NONE && g_heap_asker[0]) {
        // The line names the file whose sizes asked: a read of it that came
        // short before is no second line.
        dos_take_short_read(g_heap_asker, nullptr, 0);
        char said[DOS_SAID_MAX];
        std::fprintf(stderr, "do2: %s: %s; %s\n", dos_said_name("file", g_heap_asker, said, sizeof said),
                     heap_refusal_words(), outcome);
    }
    else if (full)
        std::fprintf(stderr, "do2: %s; %s\n", heap_refusal_words(), outcome);
    else if (g_heap_refusal != HEAP_REFUSED_NONE)
        std::fprintf(stderr, "do2: the heap was too small: it had no block of %u bytes; %s\n",
                     (unsigned)g_heap_refused, outcome);
}
