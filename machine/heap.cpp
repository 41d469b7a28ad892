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
// The last refused request would have fitted in the room the header took.
static int g_heap_header_took;
// The last request was refused: the note that follows it is that refusal's.
static int g_heap_last_refused;
// The names of the files whose loads asked for blocks (HeapBlock::load is
// an index here; 0 is no file), and how many of the entries are taken.
static char g_heap_loads[HEAP_LOADS_MAX][HEAP_ASKER_MAX];
static int g_heap_load_names;
// The entry of the block the last request was given, for its note.
static int g_heap_last_given;
// At the last refusal: the load that held the most (an index of
// g_heap_loads, 0 for none) and what it held, in blocks of the list where
// the list was full, else in paragraphs, and how many other loads held as
// much.
static uint8_t g_heap_holder;
static uint32_t g_heap_holder_held;
static uint32_t g_heap_holder_ties;

static const char *bytes_word(uint32_t n) { return n == 1 ? "byte" : "bytes"; }

void heap_init(uint16_t first, uint16_t end) {
    g_heap_count = 0;
    g_heap_refusal = HEAP_REFUSED_NONE;
    g_heap_refused = 0;
    g_heap_header_took = 0;
    g_heap_last_refused = 0;
    g_heap_asker[0] = 0;
    g_heap_load_names = 1;
    g_heap_last_given = -1;
    g_heap_holder = 0;
    g_heap_holder_held = 0;
    g_heap_holder_ties = 0;
    if (first >= end) return;
    g_heap_blocks[0] = HeapBlock{first, (uint16_t)(end - first), 0, 0, 0};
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
                HeapBlock{(uint16_t)(b.segment + need), (uint16_t)(b.paragraphs - need), 0, 0, 0};
            b.paragraphs = (uint16_t)need;
        }
        b.used = 1;
        b.requested = bytes;
        b.load = 0;
        g_heap_last_given = i;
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

// Which file's load holds the most of what the heap lacked for a refusal
// of kind `why` (into g_heap_holder and g_heap_holder_held; the first noted
// of those that hold as much, the others counted in g_heap_holder_ties),
// and the paragraphs all the loads hold together, returned.
static uint32_t take_holder(uint8_t why) {
    uint32_t held[HEAP_LOADS_MAX] = {};
    uint32_t loaded = 0;
    for (int i = 0; i < g_heap_count; ++i) {
        const HeapBlock &b = g_heap_blocks[i];
        if (!b.used || b.load == 0) continue;
        held[b.load] += why == HEAP_REFUSED_FULL ? 1 : b.paragraphs;
        loaded += b.paragraphs;
    }
    g_heap_holder = 0;
    g_heap_holder_held = 0;
    g_heap_holder_ties = 0;
    for (int k = 1; k < g_heap_load_names; ++k)
        if (held[k] > g_heap_holder_held) {
            g_heap_holder = (uint8_t)k;
            g_heap_holder_held = held[k];
            g_heap_holder_ties = 0;
        } else if (held[k] != 0 && held[k] == g_heap_holder_held) {
            ++g_heap_holder_ties;
        }
    return loaded;
}

uint16_t heap_alloc_paras(uint32_t bytes) {
    uint8_t why;
    g_heap_last_given = -1;
    const uint16_t seg = first_fit(bytes, &why);
    // Each refusal takes its own figures: a program that went on past one
    // and stops at a later one is told of the request that stopped it.
    g_heap_last_refused = seg == 0;
    if (g_heap_last_refused) {
        g_heap_refusal = why;
        g_heap_refused = bytes;
        g_heap_asker[0] = 0;
        const uint32_t loaded = take_holder(why);
        // A full list is no want of room: the header took none of it. Where
        // the program's loads hold more than the header's room, they, not
        // the header, took what the heap lacked.
        g_heap_header_took = why == HEAP_REFUSED_ROOM && header_room_holds(bytes) && loaded < g_heap_header_room;
    }
    return seg;
}

void heap_note_load(uint16_t segment, const char *file) {
    if (file == nullptr || file[0] == 0) return;
    int i = g_heap_last_given;
    if (i < 0 || i >= g_heap_count || g_heap_blocks[i].segment != segment || !g_heap_blocks[i].used) {
        for (i = 0; i < g_heap_count && !(g_heap_blocks[i].segment == segment && g_heap_blocks[i].used); ++i) {
        }
        if (i == g_heap_count) return;
    }
    int k = 1;
    while (k < g_heap_load_names && std::strncmp(g_heap_loads[k], file, HEAP_ASKER_MAX - 1) != 0) ++k;
    if (k == g_heap_load_names) {
        if (k == HEAP_LOADS_MAX) return;  // no name left: the block stays no load's
        std::snprintf(g_heap_loads[k], sizeof g_heap_loads[k], "%s", file);
        ++g_heap_load_names;
    }
    g_heap_blocks[i].load = (uint8_t)k;
}

const char *heap_holder() {
    return g_heap_refusal != HEAP_REFUSED_NONE && g_heap_holder != 0 ? g_heap_loads[g_heap_holder] : nullptr;
}

void heap_note_asker(const char *file, uint32_t asked) {
    if (!g_heap_last_refused) return;
    g_heap_last_refused = 0;
    g_heap_refused = asked;
    if (file != nullptr) std::snprintf(g_heap_asker, sizeof g_heap_asker, "%s", file);
}

const char *heap_refusal_words(const char *named, const char *also) {
    static char words[160 + DOS_SAID_MAX];
    const bool full = g_heap_refusal == HEAP_REFUSED_FULL;
    int n;
    if (full)
        n = std::snprintf(words, sizeof words, "the heap's list of %d blocks was full at a request of %u %s",
                          HEAP_MAX_BLOCKS, (unsigned)g_heap_refused, bytes_word(g_heap_refused));
    else
        n = std::snprintf(words, sizeof words, "the heap had no block of %u %s", (unsigned)g_heap_refused,
                          bytes_word(g_heap_refused));
    const char *holder = heap_holder();
    if (holder == nullptr || n < 0 || (size_t)n >= sizeof words) return words;
    // The file is named once: a line that names it already says whose the
    // heap was.
    if ((named && std::strcmp(named, holder) == 0) || (also && std::strcmp(also, holder) == 0)) return words;
    char said[DOS_SAID_MAX];
    dos_said_name("file", holder, said, sizeof said);
    const unsigned held = (unsigned)(full ? g_heap_holder_held : g_heap_holder_held * 16);
    // Where other files' loads hold as much, the first is no more to blame
    // than they: the words say how many hold as much.
    if (g_heap_holder_ties != 0)
        std::snprintf(words + n, sizeof words - n, ", the loads of %s and %u other %s holding %u%s%s each", said,
                      (unsigned)g_heap_holder_ties, g_heap_holder_ties == 1 ? "file" : "files", held,
                      full ? "" : " ", full ? "" : bytes_word(held));
    else if (full)
        std::snprintf(words + n, sizeof words - n, ", the load of %s holding %u of them", said, held);
    else
        std::snprintf(words + n, sizeof words - n, ", the load of %s holding %u %s of it", said, held,
                      bytes_word(held));
    return words;
}

const char *heap_asker_beside(const char *named) {
    if (g_heap_refusal == HEAP_REFUSED_NONE || g_heap_asker[0] == 0) return nullptr;
    if (named != nullptr && std::strcmp(named, g_heap_asker) == 0) return nullptr;
    return g_heap_asker;
}

const char *heap_asker_said(const char *asker, char *out, size_t size) {
    char name[DOS_SAID_MAX], cut[HEAP_CUT_SAID];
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
    b.load = 0;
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
    const unsigned refused = (unsigned)g_heap_refused;
    // The program's path, spelled by its bytes.
    if (file) file = platform_spelled(file, shown, sizeof shown);
    if (file && what)
        std::fprintf(stderr, "do2: %s: %s: the heap its header leaves had no block of %u %s; %s\n", file, what,
                     refused, bytes_word(refused), outcome);
    else if (file)
        std::fprintf(stderr, "do2: %s: the heap its header leaves had no block of %u %s; %s\n", file, refused,
                     bytes_word(refused), outcome);
    else if (what && full && asker)
        // The list filled while another file loaded: that file is named
        // first, so that the line reads as a heap that ran out.
        std::fprintf(stderr, "do2: %s: %s: %s; %s\n", heap_asker_said(asker, said, sizeof said), what,
                     heap_refusal_words(asker, named), outcome);
    else if (what && g_heap_refusal != HEAP_REFUSED_NONE)
        std::fprintf(stderr, "do2: %s: %s; %s\n", what, heap_refusal_words(named), outcome);
    else if (what)
        std::fprintf(stderr, "do2: %s; %s\n", what, outcome);
    else if (g_heap_refusal != HEAP_REFUSED_NONE && g_heap_asker[0]) {
        // The line names the file whose sizes asked: a read of it that came
        // short before is no second line.
        dos_take_short_read(g_heap_asker, nullptr, 0);
        char name[DOS_SAID_MAX];
        std::fprintf(stderr, "do2: %s: %s; %s\n", dos_said_name("file", g_heap_asker, name, sizeof name),
                     heap_refusal_words(g_heap_asker), outcome);
    } else if (full || heap_holder())
        // A file's load held the heap: the words name it.
        std::fprintf(stderr, "do2: %s; %s\n", heap_refusal_words(), outcome);
    else if (g_heap_refusal != HEAP_REFUSED_NONE)
        std::fprintf(stderr, "do2: the heap was too small: it had no block of %u %s; %s\n", refused,
                     bytes_word(refused), outcome);
}
