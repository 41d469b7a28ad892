// The resource loader of the first stage, the bonus stage and the code-entry
// program on the guest harness with their real C-library shims: the fonts
// and jamo sets from the font file, the DOS blocks, the item bank's
// directory into the records, and the ends of the run where a file or a
// block is missing.
#include "tests/translated/modex_res/res_fixture.h"

#include <set>

namespace {

using namespace res;

// These tests run the resource loader of each program as guest code against small files written on
// the spot, then read back guest memory and the log of C-library calls. Each one starts the
// program, writes the files it needs, plants marker bytes where a stray or absent write should
// show, and goes through run(), which turns a stopped run into a code instead of leaving the test.
// Failures are set up by leaving out or cutting a file, or by setting a refusal index after the
// program is started.
constexpr uint8_t MARK = 0xEE;

// Widths cycle through 1 to 5, heights through 1 to 3, and the third word is 0x100 plus the index.
// The third word therefore differs in every entry: item 7 has width 3, height 2 and third word
// 0x107. It is set after the item is built, which does no harm here because these tests compare
// only directory words, not pixels.
std::vector<PlanarItem> bank_items(int n) {
    std::vector<PlanarItem> items;
    for (int i = 0; i < n; ++i) {
        PlanarItem it = planar_plain_item((uint16_t)(1 + i % 5), (uint16_t)(1 + i % 3), (uint8_t)i);
        it.third = (uint16_t)(0x100 + i);
        items.push_back(it);
    }
    return items;
}

// Fills all 11 bytes of every record, so that the bytes the directory does not cover, and records
// that no read reached, can be told from loaded ones.
void mark_records(const Prog &p) {
    for (int i = 0; i < p.items * 11; ++i) mem_wr8(arrays(p), (uint16_t)(p.item_table + i), MARK);
}

// Standard output is captured around the call and the capture is closed before returning on every
// path, since trapped_call comes back with a code even when the program stops.
int run(CpuContext *c, const Prog &p, std::string *err, std::string *out = nullptr) {
    mark_registers(c);
    gh_push_args(c, {});
    testing::internal::CaptureStdout();
    const int code = trapped_call(c, p.seg, p.off, err);
    const std::string o = testing::internal::GetCapturedStdout();
    if (out) *out = o;
    return code;
}

// The value is a far pointer: callers take the segment from the high word and the offset from the
// low one.
uint32_t var32(const Prog &, uint16_t off) { return far_ptr(FAR_SEG, off); }

// `from` is a position in the font file, not in the block. The check gives up at the first wrong
// byte, so a misplaced block yields one failure and not hundreds.
void expect_bytes(uint16_t seg, uint16_t off, size_t from, size_t n, const char *what) {
    for (size_t i = 0; i < n; ++i)
        if (mem_rd8(seg, (uint16_t)(off + i)) != planar_font_byte(from + i)) {
            ADD_FAILURE() << what << " byte " << i;
            return;
        }
}

TEST(ResourceLoader, ReadsTheFontTheDirectoryAndTakesTheBlocks) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start_prog(&c, p, p.prog);
        const std::vector<PlanarItem> items = bank_items(p.items);
        ASSERT_TRUE(write_bytes("FN.FNT", planar_font_file()));
        ASSERT_TRUE(write_bytes("IT.BNK", planar_item_bank(items)));
        mark_records(p);
        // The byte right after the last record, checked again at the end to catch a directory read
        // that runs one entry too far.
        mem_wr8(arrays(p), (uint16_t)(p.item_table + 11 * p.items), 0x3C);  // past the table
        if (p.block[0] != NONE) mem_wr32(arrays(p), 0x3184, 0x5A5A5A5A);
        std::string err;
        ASSERT_EQ(run(&c, p, &err), 0) << err;
        EXPECT_EQ(err, "");

        // The fonts and the jamo sets.
        const uint32_t f8 = var32(p, p.font8), f16 = var32(p, p.font16);
        // 760 bytes are 95 glyphs of 8 bytes, and 1520 are 95 glyphs of 16.
        expect_bytes((uint16_t)(f8 >> 16), (uint16_t)f8, 0, 760, "8x8 font");
        expect_bytes((uint16_t)(f16 >> 16), (uint16_t)f16, PLANAR_FONT_8X16_AT, 1520, "8x16 font");
        // The sets are whole tables of 32-byte glyphs: 608 is 19 glyphs, 672 is 21 and 864 is 27.
        expect_bytes(arrays(p), p.initial_sets, PLANAR_FONT_INITIAL_AT, 8 * 608, "initial sets");
        expect_bytes(arrays(p), p.medial_sets, PLANAR_FONT_MEDIAL_AT, 2 * 672, "medial sets");
        expect_bytes(arrays(p), p.final_sets, PLANAR_FONT_FINAL_AT, 3 * 864, "final sets");
        EXPECT_NE(var32(p, p.palette) >> 16, 0u);
        EXPECT_NE(var32(p, p.code_word) >> 16, 0u);
        // Both pointers must name the same cell, because the code is reached through one as a word
        // and through the other as single bytes.
        EXPECT_EQ(var32(p, p.code_byte), var32(p, p.code_word));

        // The directory into bytes 0-5 of each record; 6-10 untouched.
        for (int i = 0; i < p.items; ++i) {
            const uint16_t r = (uint16_t)(p.item_table + 11 * i);
            EXPECT_EQ(mem_rd16(arrays(p), r), items[(size_t)i].width) << i;
            EXPECT_EQ(mem_rd16(arrays(p), (uint16_t)(r + 2)), items[(size_t)i].height) << i;
            EXPECT_EQ(mem_rd16(arrays(p), (uint16_t)(r + 4)), items[(size_t)i].third) << i;
            for (int b = 6; b < 11; ++b) EXPECT_EQ(mem_rd8(arrays(p), (uint16_t)(r + b)), MARK) << i;
        }
        EXPECT_EQ(mem_rd8(arrays(p), (uint16_t)(p.item_table + 11 * p.items)), 0x3C) << "nothing past the table";

        // The blocks.
        if (p.buffer_word != NONE) {
            EXPECT_EQ((uint16_t)var32(p, p.buffer), 0);
            EXPECT_NE(var32(p, p.buffer) >> 16, 0u);
            EXPECT_EQ(var32(p, p.buffer_copy), var32(p, p.buffer));
        }
        if (p.block[0] != NONE) {
            // A set drops duplicates, so a size of 3 shows that the three blocks lie in different
            // segments.
            std::set<uint16_t> segs;
            for (uint16_t w : p.block) segs.insert(mem_rd16(arrays(p), w));
            EXPECT_EQ(segs.size(), 3u);
            EXPECT_EQ(segs.count(0), 0u);
            if (std::string(p.prog) == "jex2b") {
                EXPECT_EQ(mem_rd32(arrays(p), 0x3184), 0x5A5A5A5Au);
            }
        }

        // The reads: the font in its pieces, then N entries of 6 bytes.
        std::vector<uint16_t> sizes;
        for (int i = 0; i < g_count; ++i)
            if (g_calls[i].fn == F_FREAD) sizes.push_back(g_calls[i].args[2]);
        // The order matters as well as the sizes: two fonts, eight initial sets, two medial sets
        // and three final sets make 15 reads before the directory starts.
        std::vector<uint16_t> want = {760, 1520};
        for (int i = 0; i < 8; ++i) want.push_back(608);
        want.push_back(672), want.push_back(672);
        for (int i = 0; i < 3; ++i) want.push_back(864);
        for (int i = 0; i < p.items; ++i) want.push_back(6);
        EXPECT_EQ(sizes, want);
        // Reads 0 to 14 belong to the font, so directory entry i is read 15 + i and this is the
        // last one. Its destination shows that the loader steps by 11 bytes a record while reading
        // only 6.
        const Call *dir = nth(F_FREAD, 15 + p.items - 1);
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(dir->args[0], (uint16_t)(p.item_table + 11 * (p.items - 1)));
        EXPECT_EQ(dir->args[1], arrays(p));
        const Call *seek = nth(F_FSEEK, 0);
        ASSERT_NE(seek, nullptr);
        // The long offset is passed as two words, low word first. With 10 items it would be -60,
        // which is 0xFFC4 and then 0xFFFF; the origin 2 is the end of the file.
        EXPECT_EQ(seek->args[2], (uint16_t)(-6 * p.items));
        EXPECT_EQ(seek->args[3], 0xFFFF);
        EXPECT_EQ(seek->args[4], 2);
        EXPECT_EQ(count_of(F_FCLOSE), 2);
        expect_kept_regs(c, c.DS);
    }
}

// With exactly as many entries as the program has items, the seek back from the end lands on byte
// 0 and succeeds. With 2 entries the file is only 12 bytes long, so the seek fails and the stream
// stays at the start; the first two reads fill records 0 and 1 and the later ones find nothing.
TEST(ResourceLoader, BankOfExactlyTheDirectoryAndAShorterOne) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        for (int entries : {(int)p.items, 2}) {
            CpuContext c;
            start_prog(&c, p, p.prog);
            std::vector<PlanarItem> items = bank_items(entries);
            Bytes bank;
            // Only directory words, low byte first, with no item data ahead of them.
            for (const PlanarItem &it : items)
                for (uint16_t w : {it.width, it.height, it.third}) bank.push_back((uint8_t)w), bank.push_back(w >> 8);
            ASSERT_TRUE(write_bytes("IT.BNK", bank));
            mark_records(p);
            std::string err;
            ASSERT_EQ(run(&c, p, &err), 0) << err;
            EXPECT_EQ(nth(F_FSEEK, 0)->ax, entries == p.items ? 0 : 0xFFFF);
            for (int i = 0; i < p.items; ++i) {
                const uint16_t r = (uint16_t)(p.item_table + 11 * i);
                if (i < entries) EXPECT_EQ(mem_rd16(arrays(p), r), items[(size_t)i].width) << i;
                else EXPECT_EQ(mem_rd16(arrays(p), r), MARK << 8 | MARK) << i;
            }
        }
    }
}

// The font file is present but cut to 3000 bytes. The loader carries on after short reads and
// still ends with 0; what was read must be right, and the final sets, which lie beyond the cut,
// must keep their planted bytes.
TEST(ResourceLoader, MissingFontLeavesTheSetsAsTheyWere) {
    const Prog &p = prog("st1");
    CpuContext c;
    start_prog(&c, p, p.prog);
    ASSERT_TRUE(write_bytes("IT.BNK", planar_item_bank(bank_items(p.items))));
    ASSERT_TRUE(write_bytes("FN.FNT", planar_font_file(3000)));  // ends inside the first initial set
    for (int i = 0; i < 3 * 864; ++i) mem_wr8(arrays(p), (uint16_t)(p.final_sets + i), 0x77);
    std::string err;
    ASSERT_EQ(run(&c, p, &err), 0) << err;
    expect_bytes(arrays(p), p.initial_sets, PLANAR_FONT_INITIAL_AT, 3000 - PLANAR_FONT_INITIAL_AT, "read part");
    EXPECT_EQ(mem_rd8(arrays(p), p.final_sets), 0x77);
    EXPECT_EQ(mem_rd8(arrays(p), (uint16_t)(p.final_sets + 3 * 864 - 1)), 0x77);
}

// No bank is written. The absent seek shows that the run ends before the directory is touched.
TEST(ResourceLoader, MissingItemBankPrintsTheMessageAndEndsWithStatus1) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start_prog(&c, p, p.prog);
        ASSERT_TRUE(write_bytes("FN.FNT", planar_font_file()));
        std::string err, out;
        EXPECT_EQ(run(&c, p, &err, &out), STOP_CODE) << err;
        EXPECT_EQ(out, "no item bank\n");
        EXPECT_EQ(count_of(F_FSEEK), 0);
    }
}

// The bonus stage's exit-and-chain: recorded, then out through the trap.
int g_chains;
// Leaves by longjmp, so the guest code after the call never runs. It may only be reached inside
// trapped_call, which has the trap set and hands this code back to run().
void fake_chain(CpuContext *) {
    ++g_chains;
    longjmp(*rt_trap, EXIT_ROUTINE_CODE);
}

// `refuse` counts the calls from 0, and the same refusal ends differently from program to program.
// In jex2b call 0 stops the run, while calls 1 and 3 go to the exit-and-chain routine. The single
// fopen is the font's, which places these allocations between the two files.
TEST(ResourceLoader, RefusedBlockEndsTheRunOrChains) {
    struct Case {
        const char *prog;
        int refuse;  // the _dos_allocmem call refused
        int code;
        const char *err;
    };
    const Case cases[] = {
        {"st1", 0, STOP_CODE, "do2: DOS refused a 64 KiB block for the items; the program stops\n"},
        {"st1", 2, STOP_CODE, "do2: DOS refused a 64 KiB block for the items; the program stops\n"},
        {"jex2b", 0, STOP_CODE, "do2: the resource loader would write through a null pointer; the program stops\n"},
        {"jex2b", 1, EXIT_ROUTINE_CODE, ""},
        {"jex2b", 3, EXIT_ROUTINE_CODE, ""},
        {"pwd", 0, STOP_CODE, "do2: the resource loader would write through a null pointer; the program stops\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.prog << " refusing " << k.refuse);
        const Prog &p = prog(k.prog);
        CpuContext c;
        // The exit and chain is faked ahead of the program's own.
        start_prog(&c, p, p.prog, [] { far_register(0x033E, 0x0144, fake_chain, "exit and chain"); });
        g_chains = 0;
        ASSERT_TRUE(write_bytes("FN.FNT", planar_font_file()));
        ASSERT_TRUE(write_bytes("IT.BNK", planar_item_bank(bank_items(p.items))));
        g_refuse_dos = k.refuse;
        std::string err;
        EXPECT_EQ(run(&c, p, &err), k.code);
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(g_chains, k.code == EXIT_ROUTINE_CODE ? 1 : 0);
        EXPECT_EQ(count_of(F_FOPEN), 1) << "the item bank is never opened";
    }
}

// Each of the four refusals must stop the run with no file opened, so all four allocations have to
// come before the first fopen. A far null pointer names 0000:0000, where real mode keeps its
// interrupt vectors, hence the check of that word.
TEST(ResourceLoader, RefusedBufferEndsTheRunBeforeAnyRead) {
    for (const Prog &p : kProgs)
        for (int refuse = 0; refuse < 4; ++refuse) {
            SCOPED_TRACE(testing::Message() << p.prog << " refusing buffer " << refuse);
            CpuContext c;
            start_prog(&c, p, p.prog);
            ASSERT_TRUE(write_bytes("FN.FNT", planar_font_file()));
            g_refuse_alloc = refuse;
            std::string err;
            EXPECT_EQ(run(&c, p, &err), STOP_CODE);
            EXPECT_EQ(err, "do2: the resource loader would write through a null pointer; the program stops\n");
            EXPECT_EQ(count_of(F_FOPEN), 0);
            EXPECT_EQ(mem_rd16(0, 0), 0) << "the interrupt table untouched";
        }
}

TEST(ResourceLoader, ReadLoopsPollAtTheirBackEdges) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.prog);
        CpuContext c;
        start_prog(&c, p, p.prog);
        ASSERT_TRUE(write_bytes("IT.BNK", planar_item_bank(bank_items(p.items))));
        // Polling at every point makes each back-edge leave its address in the log.
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        std::string err;
        ASSERT_EQ(run(&c, p, &err), 0) << err;
        std::set<uint32_t> seen;
        for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i) seen.insert(g_gh_polls[i].addr);
        // Equality works both ways: a loop that never polls fails, and so does a poll at an
        // address outside the four.
        EXPECT_EQ(seen, std::set<uint32_t>(p.poll, p.poll + 4));
    }
}

}  // namespace
