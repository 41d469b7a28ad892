#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "machine/dos_file.h"
#include "machine/heap.h"
#include "tests/support/outside_bytes.h"

namespace {

// The list tiles [first, end) in segment order, no two neighbours free, free
// entries carry no byte count.
void expect_invariants(uint16_t first, uint16_t end) {
    ASSERT_GE(g_heap_count, 1);
    ASSERT_LE(g_heap_count, HEAP_MAX_BLOCKS);
    uint32_t seg = first;
    for (int i = 0; i < g_heap_count; ++i) {
        const HeapBlock &b = g_heap_blocks[i];
        ASSERT_EQ(b.segment, seg) << "entry " << i;
        ASSERT_GT(b.paragraphs, 0) << "entry " << i;
        if (!b.used) {
            ASSERT_EQ(b.requested, 0u) << "entry " << i;
            if (i > 0) {
                ASSERT_TRUE(g_heap_blocks[i - 1].used) << "neighbouring free entries at " << i;
            }
        } else {
            uint32_t need = b.requested == 0 ? 1 : (b.requested + 15) / 16;
            ASSERT_EQ(b.paragraphs, need) << "entry " << i;
        }
        seg += b.paragraphs;
    }
    ASSERT_EQ(seg, end);
}

TEST(Heap, FirstAllocationsSplitTheHeap) {
    heap_init(0x1000, 0xA000);
    EXPECT_EQ(heap_largest_free(), 0x9000);
    EXPECT_EQ(heap_alloc_paras(1), 0x1000);
    ASSERT_EQ(g_heap_count, 2);
    EXPECT_EQ(g_heap_blocks[1].segment, 0x1001);
    EXPECT_EQ(g_heap_blocks[1].paragraphs, 0x8FFF);
    EXPECT_EQ(g_heap_blocks[1].used, 0);
    EXPECT_EQ(heap_alloc_paras(0), 0x1001);
    expect_invariants(0x1000, 0xA000);
}

struct SizeCase {
    uint32_t bytes;
    uint16_t paragraphs;  // 0: the request fails
};

const SizeCase kSizes[] = {
    {0, 1},       {1, 1},       {15, 1},      {16, 1},          {17, 2},          {40000, 2500},
    {0x8FFF0, 0x8FFF}, {0x90000, 0x9000}, {0x90001, 0}, {0xFFFF0, 0}, {0xFFFFFFFFu, 0},
};

TEST(Heap, RequestSizesInParagraphs) {
    for (const SizeCase &sc : kSizes) {
        heap_init(0x1000, 0xA000);
        uint16_t seg = heap_alloc_paras(sc.bytes);
        if (sc.paragraphs == 0) {
            EXPECT_EQ(seg, 0) << sc.bytes;
            EXPECT_EQ(g_heap_count, 1);
            continue;
        }
        EXPECT_EQ(seg, 0x1000) << sc.bytes;
        EXPECT_EQ(g_heap_blocks[0].paragraphs, sc.paragraphs) << sc.bytes;
        EXPECT_EQ(heap_block_bytes(0x1000), sc.bytes) << sc.bytes;
        EXPECT_EQ(heap_largest_free(), 0x9000 - sc.paragraphs) << sc.bytes;
        expect_invariants(0x1000, 0xA000);
    }
}

TEST(Heap, FreeMergesInEveryOrder) {
    int order[3] = {0, 1, 2};
    do {
        heap_init(0x2000, 0x3000);
        uint16_t seg[4];
        for (int i = 0; i < 4; ++i) seg[i] = heap_alloc_paras(0x100);  // the fourth keeps a neighbour used
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(heap_free(seg[order[k]]), 0);
            expect_invariants(0x2000, 0x3000);
        }
        ASSERT_EQ(g_heap_count, 3) << order[0] << order[1] << order[2];
        EXPECT_EQ(g_heap_blocks[0].segment, 0x2000);
        EXPECT_EQ(g_heap_blocks[0].paragraphs, 0x30);
        EXPECT_EQ(g_heap_blocks[0].used, 0);
        EXPECT_EQ(heap_free(seg[3]), 0);  // merges with both sides
        ASSERT_EQ(g_heap_count, 1);
        EXPECT_EQ(g_heap_blocks[0].paragraphs, 0x1000);
    } while (std::next_permutation(order, order + 3));
}

TEST(Heap, FreeNeedsTheExactStartOfAUsedBlock) {
    heap_init(0x1000, 0x2000);
    uint16_t a = heap_alloc_paras(64);
    uint16_t b = heap_alloc_paras(64);
    struct {
        uint16_t seg;
        int result;
    } const kFrees[] = {{(uint16_t)(a + 1), -1}, {(uint16_t)(b + 4), -1}, {0x1FFF, -1}, {0, -1},
                        {a, 0},                 {a, -1},                 {b, 0},        {b, -1}};
    for (const auto &f : kFrees) {
        EXPECT_EQ(heap_free(f.seg), f.result) << std::hex << f.seg;
        expect_invariants(0x1000, 0x2000);
    }
    EXPECT_EQ(heap_block_bytes(a), 0u);
    EXPECT_EQ(g_heap_count, 1);
}

TEST(Heap, FragmentedSpaceFailsLargeRequests) {
    heap_init(0x1000, 0x1000 + 0x60);
    uint16_t s[6];
    for (int i = 0; i < 6; ++i) s[i] = heap_alloc_paras(0x100);  // six blocks of 10h paragraphs
    EXPECT_EQ(heap_alloc_paras(1), 0);
    heap_free(s[0]);
    heap_free(s[2]);
    heap_free(s[3]);
    heap_free(s[5]);
    EXPECT_EQ(heap_largest_free(), 0x20);
    EXPECT_EQ(heap_alloc_paras(0x201), 0);  // 21h paragraphs: more than any one block
    EXPECT_EQ(heap_alloc_paras(0x200), s[2]);
    EXPECT_EQ(heap_alloc_paras(0x80), s[0]);  // first fit
    expect_invariants(0x1000, 0x1060);
}

// What heap_report_refusal says for `what`, the outcome "it stops".
std::string refusal_said(const char *what, const char *named = nullptr) {
    testing::internal::CaptureStderr();
    heap_report_refusal(what, "it stops", named);
    return testing::internal::GetCapturedStderr();
}

// A request the heap could not meet is kept until the next refusal or the
// next heap, whatever met requests give: a null pointer written through
// afterwards can then be told from one that came from the data, and a later
// refusal is said with its own size.
TEST(Heap, KeepsTheLastRequestItRefused) {
    heap_init(0x1000, 0x1010);
    EXPECT_EQ(g_heap_refused, 0u);
    EXPECT_EQ(heap_alloc_paras(0x80), 0x1000);
    EXPECT_EQ(g_heap_refused, 0u);
    EXPECT_EQ(heap_alloc_paras(0x81), 0);  // nine paragraphs, eight free
    EXPECT_EQ(g_heap_refused, 0x81u);
    EXPECT_EQ(heap_alloc_paras(0x10), 0x1008);
    EXPECT_EQ(g_heap_refused, 0x81u);
    EXPECT_EQ(heap_alloc_paras(64000), 0);
    EXPECT_EQ(g_heap_refused, 64000u);
    heap_init(0x1000, 0x1000);  // an empty heap refuses a request of 0 bytes too
    EXPECT_EQ(g_heap_refusal, HEAP_REFUSED_NONE);
    EXPECT_EQ(heap_alloc_paras(0), 0);
    EXPECT_EQ(g_heap_refusal, HEAP_REFUSED_ROOM);
    EXPECT_EQ(g_heap_refused, 0u);  // the size asked
    heap_init(0x1000, 0x1010);
    EXPECT_EQ(g_heap_refused, 0u);
    EXPECT_EQ(g_heap_refusal, HEAP_REFUSED_NONE);
}

// A list of blocks full while memory remains: the refusal says so, names the
// file the program read last, never the header (its room took nothing), and
// gives the size its caller asked (a C-library request of 0 bytes takes a
// paragraph, yet asked for 0). A line of the caller's own names that file
// first, as the cause, beside the file it names itself.
TEST(Heap, AFullListOfBlocksIsSaidAsSuch) {
    struct Case {
        const char *what;     // the caller's message, or null
        const char *asker;    // the file read last, or null
        uint32_t asked;       // the size the caller asked
        const char *line;
        const char *named = nullptr;  // the file the caller's message names
        bool cut = false;             // the asker's last read came short, its line waiting
        const char *filler = nullptr;  // the file whose load made the list's first 1000 blocks (the asker's
                                       // the other 23), or null for blocks of no load
        int fillers = 1;         // files whose loads made the first blocks, `each` blocks each: the filler,
                                 // then F2.PIC, F3.PIC, ...
        int each = 1000;         // blocks of each of those files' loads
        uint16_t asker_paras = 1;  // paragraphs of each of the asker's blocks
        int singles = 0;         // files whose loads made one block each before the filler's: S1.PIC, S2.PIC, ...
    } const cases[] = {
        {nullptr, "ST5.DAT", 0,
         "do2: ST5.DAT: the heap's list of 1024 blocks was full at a request of 0 bytes; it stops\n"},
        {nullptr, "ST5.DAT", 40,
         "do2: ST5.DAT: the heap's list of 1024 blocks was full at a request of 40 bytes; it stops\n"},
        {nullptr, nullptr, 1, "do2: the heap's list of 1024 blocks was full at a request of 1 byte; it stops\n"},
        {"no memory for the song", "ST5.DAT", 20000,
         "do2: ST5.DAT: no memory for the song: the heap's list of 1024 blocks was full at a request of 20000 bytes; "
         "it stops\n"},
        {"no memory for the song S.MUS", "ST5.DAT", 0,
         "do2: ST5.DAT: no memory for the song S.MUS: the heap's list of 1024 blocks was full at a request of 0 "
         "bytes; it stops\n",
         "S.MUS"},
        {"no memory for the song", "\x1B" "C.PIC", 0,
         "do2: a file whose name holds the bytes 1B 43 2E 50 49 43: no memory for the song: the heap's list of 1024 "
         "blocks was full at a request of 0 bytes; it stops\n"},
        // The file that filled the list was cut short too: its cut is in the
        // one line that names it.
        {"no memory for the song", "ST5.DAT", 0,
         "do2: ST5.DAT: it holds 3 bytes, fewer than its record of 41: no memory for the song: the heap's list of "
         "1024 blocks was full at a request of 0 bytes; it stops\n",
         nullptr, true},
        // One bank's load filled the list, and a later bank's request is the
        // first refused: the line names the later bank and the one that
        // holds the list, each once; the most blocks tell which holds it.
        {nullptr, "BK.PIC", 100,
         "do2: BK.PIC: the heap's list of 1024 blocks was full at a request of 100 bytes, the load of BA.PIC holding "
         "1000 of them; it stops\n",
         nullptr, false, "BA.PIC"},
        {"no memory for the song S.MUS", "BK.PIC", 0,
         "do2: BK.PIC: no memory for the song S.MUS: the heap's list of 1024 blocks was full at a request of 0 "
         "bytes, the load of BA.PIC holding 1000 of them; it stops\n",
         "S.MUS", false, "BA.PIC"},
        {"no memory for the song BA.PIC", "BK.PIC", 0,
         "do2: BK.PIC: no memory for the song BA.PIC: the heap's list of 1024 blocks was full at a request of 0 "
         "bytes; it stops\n",
         "BA.PIC", false, "BA.PIC"},
        {"no memory for the song", nullptr, 1,
         "do2: no memory for the song: the heap's list of 1024 blocks was full at a request of 1 byte, the load of "
         "a file whose name holds the bytes 1B 41 2E 50 49 43 holding 1000 of them; it stops\n",
         nullptr, false, "\x1B" "A.PIC"},
        {"no memory for the song BA.PIC", "BA.PIC", 0,
         "do2: no memory for the song BA.PIC: the heap's list of 1024 blocks was full at a request of 0 bytes; it "
         "stops\n",
         "BA.PIC", false, "BA.PIC"},
        // The bank that filled the list asked for the refused block too: it
        // is named once.
        {nullptr, "BA.PIC", 100,
         "do2: BA.PIC: the heap's list of 1024 blocks was full at a request of 100 bytes; it stops\n", nullptr, false,
         "BA.PIC"},
        // The list's blocks, not their room, tell which load holds it: the
        // asker's 23 blocks of 64 paragraphs hold more room than the
        // filler's 1000 of one.
        {nullptr, "BK.PIC", 100,
         "do2: BK.PIC: the heap's list of 1024 blocks was full at a request of 100 bytes, the load of BA.PIC holding "
         "1000 of them; it stops\n",
         nullptr, false, "BA.PIC", 1, 1000, 64},
        // Nine files' loads hold 111 blocks each: the first noted is named
        // with the others that hold as many.
        {nullptr, "BK.PIC", 100,
         "do2: BK.PIC: the heap's list of 1024 blocks was full at a request of 100 bytes, the loads of BA.PIC and 8 "
         "other files holding 111 each; it stops\n",
         nullptr, false, "BA.PIC", 9, 111},
        // Two files' loads of one block each, noted before a load of five:
        // the five are the most, and no other load holds as many.
        {nullptr, nullptr, 100,
         "do2: the heap's list of 1024 blocks was full at a request of 100 bytes, the load of BA.PIC holding 5 of "
         "them; it stops\n",
         nullptr, false, "BA.PIC", 1, 5, 1, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        // The header left room that would hold the block: still not its cause.
        g_heap_header_room = 0x4000;
        heap_init(0x1000, 0x9000);
        std::snprintf(g_heap_header_file, sizeof g_heap_header_file, "%s", "game/unpacked/ST5.EXE");
        const int filled = k.singles + k.fillers * k.each;
        for (int i = 0; i < HEAP_MAX_BLOCKS - 1; ++i) {
            const uint16_t seg = heap_alloc_paras(i < filled ? 1 : k.asker_paras * 16u);
            ASSERT_NE(seg, 0) << i;
            if (!k.filler) continue;
            const int f = i - k.singles;  // the block's place among the fillers'
            const std::string filler = i < k.singles ? "S" + std::to_string(i + 1) + ".PIC"
                                       : f / k.each == 0 ? k.filler
                                                         : "F" + std::to_string(f / k.each + 1) + ".PIC";
            heap_note_load(seg, i < filled ? filler.c_str() : k.asker);
        }
        ASSERT_EQ(g_heap_count, HEAP_MAX_BLOCKS);
        EXPECT_EQ(heap_alloc_paras(k.asked == 0 ? 1 : k.asked), 0);
        EXPECT_EQ(g_heap_refusal, HEAP_REFUSED_FULL);
        EXPECT_EQ(heap_header_cause(), nullptr);
        heap_note_asker(k.asker, k.asked);
        if (k.cut) dos_note_read(k.asker, 0, 41, 3);
        EXPECT_EQ(refusal_said(k.what, k.named), k.line);
        dos_forget_short_reads();
    }
    g_heap_header_file[0] = 0;
    g_heap_header_room = 0;
}

// The file and the size noted belong to the refusal they follow: a note
// after a later request, or before any refusal, changes nothing.
TEST(Heap, TheAskerNotedIsTheRefusalsItFollows) {
    heap_init(0x1000, 0x1008);
    heap_note_asker("too early", 5);
    EXPECT_EQ(heap_alloc_paras(0x81), 0);
    EXPECT_EQ(heap_alloc_paras(0x10), 0x1000);  // a later request that is met
    heap_note_asker("too late", 7);
    EXPECT_EQ(refusal_said(nullptr), "do2: the heap was too small: it had no block of 129 bytes; it stops\n");
}

// What a refused request costs the program is said naming the program file
// only when both hold: the heap refused a request, and the room the file's
// header put between the program's end and the heap would have held it; a
// message of the game's own (no WHAT) gets the line naming the file, else
// the one naming the file whose load asked for the block, else the one
// saying the heap was too small; a message of the port's own carries the
// heap's words wherever the heap refused.
TEST(Heap, ARefusalNamesTheProgramFileOnlyWhenItsHeaderTookTheRoom) {
    struct Case {
        const char *what;
        bool refused;
        uint16_t room;        // paragraphs the header put below the heap
        uint32_t first;       // bytes taken before the refused request
        const char *asker;    // the file read last, or null
        const char *line;
        const char *loaded = nullptr;  // the file whose load took the first bytes, or null for no load
        uint32_t asked = 0x81;         // the request refused
        const char *second = nullptr;  // a file whose load then took as many bytes again, or null
        uint32_t before = 0;           // a request refused before, which the program went on past, or 0
        const char *before_asker = nullptr;  // the file noted as that request's asker, or null
    } cases[] = {
        {"DOS refused a buffer", true, 1, 0, nullptr,
         "do2: game/unpacked/P.EXE: DOS refused a buffer: the heap its header leaves had no block of 129 bytes; "
         "it stops\n"},
        {"DOS refused a buffer", true, 0, 0, nullptr,
         "do2: DOS refused a buffer: the heap had no block of 129 bytes; it stops\n"},
        {"DOS refused a buffer", false, 1, 0, nullptr, "do2: DOS refused a buffer; it stops\n"},
        {"DOS refused a buffer", false, 0, 0, nullptr, "do2: DOS refused a buffer; it stops\n"},
        {nullptr, true, 1, 0, nullptr,
         "do2: game/unpacked/P.EXE: the heap its header leaves had no block of 129 bytes; it stops\n"},
        {nullptr, true, 0x4000, 0, "B.DAT",
         "do2: game/unpacked/P.EXE: the heap its header leaves had no block of 129 bytes; it stops\n"},
        // The header took some room, but too little for the block: the file
        // whose load asked is named, or the heap's size.
        {nullptr, true, 0, 0, "B.DAT", "do2: B.DAT: the heap had no block of 129 bytes; it stops\n"},
        {nullptr, true, 8, 0x80, "B.DAT", "do2: B.DAT: the heap had no block of 129 bytes; it stops\n"},
        {nullptr, true, 9, 0x80, "B.DAT",
         "do2: game/unpacked/P.EXE: the heap its header leaves had no block of 129 bytes; it stops\n"},
        {nullptr, true, 0, 0, nullptr, "do2: the heap was too small: it had no block of 129 bytes; it stops\n"},
        {"DOS refused a buffer", true, 0, 0, "B.DAT",
         "do2: DOS refused a buffer: the heap had no block of 129 bytes; it stops\n"},
        {nullptr, false, 1, 0, "B.DAT", ""},
        // A file's load took most of the heap before a small refusal that
        // the header's room would have held: the load, not the header, took
        // what the heap lacked, unless the header's room is the more.
        {nullptr, true, 2, 0x70, "B.DAT", "do2: B.DAT: the heap had no block of 32 bytes; it stops\n", "B.DAT", 0x20},
        {nullptr, true, 7, 0x70, "B.DAT", "do2: B.DAT: the heap had no block of 32 bytes; it stops\n", "B.DAT", 0x20},
        {nullptr, true, 8, 0x70, "B.DAT",
         "do2: game/unpacked/P.EXE: the heap its header leaves had no block of 32 bytes; it stops\n", "B.DAT", 0x20},
        {"DOS refused a buffer", true, 2, 0x70, "B.DAT",
         "do2: DOS refused a buffer: the heap had no block of 32 bytes, the load of B.DAT holding 112 bytes of it; it "
         "stops\n",
         "B.DAT", 0x20},
        {nullptr, true, 2, 0x70, "B.DAT",
         "do2: B.DAT: the heap had no block of 32 bytes, the load of A.PIC holding 112 bytes of it; it stops\n",
         "A.PIC", 0x20},
        {nullptr, true, 2, 0x70, nullptr,
         "do2: the heap had no block of 32 bytes, the load of A.PIC holding 112 bytes of it; it stops\n", "A.PIC",
         0x20},
        // One byte is said as one.
        {nullptr, true, 0, 0x80, nullptr, "do2: the heap was too small: it had no block of 1 byte; it stops\n",
         nullptr, 1},
        {"DOS refused a buffer", true, 1, 0x80, nullptr,
         "do2: game/unpacked/P.EXE: DOS refused a buffer: the heap its header leaves had no block of 1 byte; it "
         "stops\n",
         nullptr, 1},
        {nullptr, true, 1, 0x80, "B.DAT",
         "do2: game/unpacked/P.EXE: the heap its header leaves had no block of 1 byte; it stops\n", nullptr, 1},
        {"DOS refused a buffer", true, 0, 0x80, nullptr,
         "do2: DOS refused a buffer: the heap had no block of 1 byte; it stops\n", nullptr, 1},
        // Two files' loads took as many bytes each: both are said.
        {"DOS refused a buffer", true, 0, 0x30, nullptr,
         "do2: DOS refused a buffer: the heap had no block of 48 bytes, the loads of A.PIC and 1 other file holding "
         "48 bytes each; it stops\n",
         "A.PIC", 0x30, "B.PIC"},
        {"DOS refused a buffer", true, 0, 0x10, nullptr,
         "do2: DOS refused a buffer: the heap had no block of 129 bytes, the loads of A.PIC and 1 other file holding "
         "16 bytes each; it stops\n",
         "A.PIC", 0x81, "B.PIC"},
        // The program went on past a larger request refused before: the line
        // quotes the request it follows, and the earlier one's asker only
        // where that request noted it again.
        {nullptr, true, 0x4000, 0, nullptr,
         "do2: game/unpacked/P.EXE: the heap its header leaves had no block of 129 bytes; it stops\n", nullptr, 0x81,
         nullptr, 24661, "E1.MUS"},
        {nullptr, true, 0, 0, nullptr, "do2: the heap was too small: it had no block of 129 bytes; it stops\n",
         nullptr, 0x81, nullptr, 24661, "E1.MUS"},
        {nullptr, true, 0, 0, "B.DAT", "do2: B.DAT: the heap had no block of 129 bytes; it stops\n", nullptr, 0x81,
         nullptr, 24661, "E1.MUS"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (k.what ? k.what : "(game's message)") << " " << k.refused << " room "
                                        << k.room << " first " << k.first << " " << (k.asker ? k.asker : ""));
        g_heap_header_room = k.room;
        heap_init(0x1000, 0x1008);
        std::snprintf(g_heap_header_file, sizeof g_heap_header_file, "%s", k.room ? "game/unpacked/P.EXE" : "");
        if (k.first) {
            const uint16_t seg = heap_alloc_paras(k.first);
            EXPECT_NE(seg, 0);
            heap_note_load(seg, k.loaded);
        }
        if (k.second) {
            const uint16_t seg = heap_alloc_paras(k.first);
            EXPECT_NE(seg, 0);
            heap_note_load(seg, k.second);
        }
        heap_note_asker("too early", 5);  // nothing refused yet: no file is noted
        if (k.before) {
            EXPECT_EQ(heap_alloc_paras(k.before), 0);
            heap_note_asker(k.before_asker, k.before);
        }
        if (k.refused) {
            EXPECT_EQ(heap_alloc_paras(k.asked), 0);
        }
        if (k.asker) {
            heap_note_asker(k.asker, k.asked);
            heap_note_asker("later", k.asked);  // the first file noted stays
        }
        EXPECT_EQ(refusal_said(k.what), k.line);
    }
    g_heap_header_file[0] = 0;
    g_heap_header_room = 0;
}

// The program's path that a refusal names, where its header took the room,
// spells each byte that does not print (an escape sequence, a bell, a lone
// CSI byte 9Bh, the CSI as the UTF-8 pair C2 9B), as the file layer spells
// a name.
TEST(Heap, TheProgramsPathInARefusalIsSpelled) {
    const auto &bytes = kOutsideBytes;
    for (const auto &b : bytes) {
        for (const char *what : {"DOS refused a buffer", (const char *)nullptr}) {
            g_heap_header_room = 1;
            heap_init(0x1000, 0x1008);
            std::snprintf(g_heap_header_file, sizeof g_heap_header_file, "g%s/unpacked/P.EXE", b.raw);
            EXPECT_EQ(heap_alloc_paras(0x81), 0);
            EXPECT_EQ(refusal_said(what), std::string("do2: g") + b.spelled + "/unpacked/P.EXE: " +
                                              (what ? std::string(what) + ": " : "") +
                                              "the heap its header leaves had no block of 129 bytes; it stops\n")
                << b.spelled;
        }
    }
    g_heap_header_file[0] = 0;
    g_heap_header_room = 0;
}

TEST(Heap, TableLimitOf1024Entries) {
    // 1023 one-paragraph blocks and a free tail of five paragraphs.
    heap_init(0x1000, 0x1000 + 1023 + 5);
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(heap_alloc_paras(1), 0x1000 + i);
    ASSERT_EQ(g_heap_count, HEAP_MAX_BLOCKS);
    EXPECT_EQ(heap_alloc_paras(16), 0);  // would need a split
    EXPECT_EQ(g_heap_count, HEAP_MAX_BLOCKS);
    EXPECT_EQ(heap_alloc_paras(80), 0x1000 + 1023);  // fills the tail exactly
    expect_invariants(0x1000, 0x1000 + 1028);
}

TEST(Heap, EmptyRangeGivesAnEmptyHeap) {
    const uint16_t kRanges[][2] = {{0x2000, 0x2000}, {0x9000, 0x1000}, {0xFFFF, 0}};
    for (const auto &r : kRanges) {
        heap_init(0x1000, 0x2000);
        heap_alloc_paras(1);
        heap_init(r[0], r[1]);
        EXPECT_EQ(g_heap_count, 0);
        EXPECT_EQ(heap_alloc_paras(1), 0);
        EXPECT_EQ(heap_largest_free(), 0);
        EXPECT_EQ(heap_free(r[0]), -1);
        EXPECT_EQ(heap_block_bytes(r[0]), 0u);
    }
    heap_init(0x0001, 0xFFFF);
    EXPECT_EQ(heap_largest_free(), 0xFFFE);
}

TEST(Heap, RandomSequenceKeepsTheInvariants) {
    const uint16_t kFirst = 0x1234, kEnd = 0xA000;
    heap_init(kFirst, kEnd);
    std::mt19937 rng(20261218);
    std::map<uint16_t, uint32_t> live;  // segment -> requested bytes
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            uint32_t bytes = rng() % 3 == 0 ? rng() % 0x20000 : rng() % 0x400;
            uint16_t seg = heap_alloc_paras(bytes);
            if (seg != 0) {
                ASSERT_EQ(live.count(seg), 0u);
                live[seg] = bytes;
            }
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            ASSERT_EQ(heap_free(it->first), 0);
            live.erase(it);
        }
        if (step % 97 == 0) {
            expect_invariants(kFirst, kEnd);
            for (const auto &kv : live) ASSERT_EQ(heap_block_bytes(kv.first), kv.second);
        }
    }
    for (const auto &kv : live) ASSERT_EQ(heap_free(kv.first), 0);
    ASSERT_EQ(g_heap_count, 1);
    EXPECT_EQ(heap_largest_free(), kEnd - kFirst);
}

}  // namespace
