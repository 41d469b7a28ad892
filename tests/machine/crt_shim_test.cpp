/*
 * Exercises the library shims at three levels: finding a routine by its library name, binding a
 * program's list of offsets to routines, and reading guest arguments and stream pointers. Lookups
 * feed registration, whose results are read back through the far-routine table. That table, guest
 * memory, the heap and the stream slots are global, so a test resets what it relies on before it
 * calls in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "machine/crt_shim.h"
#include "machine/heap.h"
#include "runtime/program_tables.h"
#include "tests/machine/crt_call.h"

namespace {

using namespace crt_test;

// Every library name of the table, in table order.
struct TableRow {
    const char *name;
};

// The include expands each CRT_SHIM entry to its name alone and drops the routine, so order and
// count come straight from the shim list.
const TableRow kTable[] = {
#define CRT_SHIM(name, fn) {name},
#include "machine/crt_shims.inc"
#undef CRT_SHIM
};

// The names the programs' binding lists use, and the two no list uses.
const char *const kLibraryNames[] = {
    "exit",      "fclose",      "fopen",        "fread",         "fwrite",       "puts",
    "_fmalloc",  "_ffree",      "_fmsize",      "_fstrcpy",      "_fstrlen",     "fseek",
    "sprintf",   "inp",         "outp",         "_fmemmove",     "_fmemset",     "abs",
    "rand",      "srand",       "_dos_allocmem", "_dos_freemem", "_chain_intr",  "_dos_getvect",
    "_dos_setvect", "_dos_findfirst", "_disable", "_enable",     "_aFldiv",      "_aFlmul",
    "_aFlrem",   "_aFulrem",    "_aFlshl",      "_aFlshr",       "_fmemcpy",     "printf",
    "execl",     "rewind",      "_dos_open",    "_dos_close",    "open",         "read",
    "atol",      "time",        "itoa",         "ltoa",          "getch",        "_nop_hook",
};

TEST(CrtShimTable, HoldsTheLibraryNamesInOrder) {
    // Fatal on a mismatch, because the loop below indexes both arrays up to 48.
    ASSERT_EQ(sizeof kTable / sizeof kTable[0], 48u);
    for (size_t i = 0; i < 48; ++i) {
        EXPECT_STREQ(kTable[i].name, kLibraryNames[i]);
        EXPECT_NE(crt_shim_lookup(kLibraryNames[i]), nullptr) << kLibraryNames[i];
        // Compares each pair once, which catches two names bound to one routine by a copied table
        // line.
        for (size_t k = 0; k < i; ++k)
            EXPECT_NE(crt_shim_lookup(kLibraryNames[i]), crt_shim_lookup(kLibraryNames[k]))
                << kLibraryNames[i] << " and " << kLibraryNames[k];
    }
}

struct LookupCase {
    const char *name;
    FarFn fn;  // null: not found
};

// The null rows are near misses: other case, a missing underscore, a trailing space or digit, then
// the empty name and a null pointer.
const LookupCase kLookup[] = {
    {"_fmalloc", s_fmalloc}, {"_ffree", s_ffree},       {"_fmsize", s_fmsize},     {"_fstrcpy", s_fstrcpy},
    {"_fstrlen", s_fstrlen}, {"_fmemmove", s_fmemmove}, {"_fmemset", s_fmemset},   {"_fmemcpy", s_fmemcpy},
    {"abs", s_abs},          {"rand", s_rand},          {"srand", s_srand},        {"_dos_allocmem", s_dos_allocmem},
    {"_dos_freemem", s_dos_freemem}, {"_aFldiv", s_ldiv}, {"_aFlmul", s_lmul},     {"_aFlrem", s_lrem},
    {"_aFulrem", s_ulrem},   {"_aFlshl", s_lshl},       {"_aFlshr", s_lshr},
    {"FOPEN", nullptr},      {"malloc", nullptr},       {"_fmemset2", nullptr},    {"fmemset", nullptr},
    {"_fmemset ", nullptr},  {"_FMALLOC", nullptr},     {"", nullptr},             {nullptr, nullptr},
};

TEST(CrtShimTable, LookupByExactName) {
    for (const LookupCase &lc : kLookup)
        EXPECT_EQ(crt_shim_lookup(lc.name), lc.fn) << (lc.name ? lc.name : "(null)");
}

// Its address differs from the shims', so getting it back from a lookup proves that the earlier
// entry survived.
void fake_routine(CpuContext *c) { crt_retf(c); }

TEST(CrtShimTable, RegistersABindingList) {
    g_load_seg = kLoadSeg;
    far_reset();
    far_register(0x0DBD, 0x0A6A, fake_routine, "hook");  // an earlier entry wins
    // One name may sit at two offsets, and 0x0A6A collides with the hook registered above. A null
    // name ends the list.
    const ShimRef list[] = {
        {0x0966, "_fmemset"}, {0x09C0, "rand"}, {0x0A6A, "_aFldiv"}, {0x30A6, "_fmemset"}, {0, nullptr},
    };
    EXPECT_EQ(crt_register_shims(list, 0x0DBD), nullptr);
    struct {
        uint16_t off;
        FarFn fn;
        const char *name;
    } const kExpect[] = {
        {0x0966, s_fmemset, "_fmemset"}, {0x09C0, s_rand, "rand"},
        {0x0A6A, fake_routine, "hook"},  {0x30A6, s_fmemset, "_fmemset"},
    };
    for (const auto &e : kExpect) {
        // Starts at a value other than the expected 0, so the check below shows that the lookup
        // stored the flags.
        uint32_t flags = 99;
        const char *name = nullptr;
        // Registration takes the segment as the program lists it, while lookup takes the one
        // rt_seg gives.
        EXPECT_EQ(far_lookup_ex(rt_seg(0x0DBD), e.off, &flags, &name), e.fn) << std::hex << e.off;
        EXPECT_EQ(flags, 0u);
        EXPECT_STREQ(name, e.name);
    }
}

TEST(CrtShimTable, EveryProgramsBindingListResolves) {
    g_load_seg = kLoadSeg;
    int programs = 0;
    for (const ModuleInfo *m = g_do2_modules; m->name; ++m, ++programs) {
        // Needed for each program: an earlier entry wins, so leftovers at the same segment and
        // offset would hide this program's own.
        far_reset();
        EXPECT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr) << m->name;
        for (const ShimRef *r = m->shims; r->name; ++r) {
            const char *name = nullptr;
            EXPECT_EQ(far_lookup_ex(rt_seg(m->crt_seg), r->offset, nullptr, &name), crt_shim_lookup(r->name))
                << m->name << " " << r->name;
            EXPECT_STREQ(name, r->name);
        }
    }
    // Without this count, a module table that ended early would pass with few or no lists checked.
    EXPECT_EQ(programs, 27);
}

TEST(CrtShimTable, RegistrationStopsAtANameWithoutShim) {
    g_load_seg = kLoadSeg;
    far_reset();
    const ShimRef list[] = {{0x0010, "abs"}, {0x0020, "malloc"}, {0x0030, "rand"}, {0, nullptr}};
    // The result is the first name without a shim. Entries before it stay bound and those after it
    // are not reached.
    EXPECT_STREQ(crt_register_shims(list, 0x0613), "malloc");
    EXPECT_EQ(far_lookup(rt_seg(0x0613), 0x0010), s_abs);
    EXPECT_EQ(far_lookup(rt_seg(0x0613), 0x0020), nullptr);
    EXPECT_EQ(far_lookup(rt_seg(0x0613), 0x0030), nullptr);
}

TEST(CrtShimArgs, WordsAndFarPointersWrapInTheStackSegment) {
    mem_reset();
    // Arguments start four bytes above SP: FFFA + 4 = FFFE, so word 1 wraps to 0000 and word 2 is
    // at 0002.
    CpuContext c = fresh_context(0xFFFA);  // return address at FFFA-FFFD, word 0 at FFFE
    mem_wr16(c.SS, 0xFFFE, 0x1111);
    mem_wr16(c.SS, 0x0000, 0x2222);
    mem_wr16(c.SS, 0x0002, 0x3333);
    EXPECT_EQ(farg_word(&c, 0), 0x1111);
    EXPECT_EQ(farg_word(&c, 1), 0x2222);
    EXPECT_EQ(farg_ptr(&c, 0), 0x22221111u);
    // The index counts words, not pointers: pointer 1 takes its offset from word 1 and its segment
    // from word 2.
    EXPECT_EQ(farg_ptr(&c, 1), 0x33332222u);
    // A word straddling the wrap.
    c.SP = 0xFFFB;
    // FFFB + 4 = FFFF, so the low byte is the segment's last and the high byte its first, giving
    // 0x5544.
    mem_wr8(c.SS, 0xFFFF, 0x44);
    mem_wr8(c.SS, 0x0000, 0x55);
    EXPECT_EQ(farg_word(&c, 0), 0x5544);
}

class CrtStreams : public ::testing::Test {
protected:
    void SetUp() override {
        mem_reset();
        heap_init(0x1000, 0xA000);
        // Dirties the 20 records of 16 bytes, so zeros found later must come from crt_init. It
        // runs before the write counter is sampled, which keeps these writes out of area_writes.
        for (int i = 0; i < 320; ++i) mem_wr8(0x1000, (uint16_t)i, 0xAA);
        g_crt_streams[3].file = std::tmpfile();  // left over from a previous program
        uint32_t writes = g_mem_writes;
        crt_init();
        area_writes = g_mem_writes - writes;
    }
    // Closes the temporary files a test left in the slots, so none reach the next test.
    void TearDown() override { crt_init(); }
    uint32_t area_writes = 0;
};

TEST_F(CrtStreams, InitClearsTheAreaAndClosesEveryStream) {
    EXPECT_EQ(g_crt_stream_seg, 0x1000);
    EXPECT_EQ(heap_block_bytes(0x1000), 320u);
    // With all 320 bytes found zero below, this count leaves no write over for memory outside the
    // area.
    EXPECT_EQ(area_writes, 320u);
    for (int i = 0; i < 320; ++i) EXPECT_EQ(mem_rd8(0x1000, (uint16_t)i), 0) << i;
    for (const CrtStream &s : g_crt_streams) EXPECT_EQ(s.file, nullptr);
}

TEST_F(CrtStreams, StreamPointerValidity) {
    // Only slots 1 and 19 are open. A valid pointer has the area's segment and an offset of slot
    // times 16, so 0x0130 is slot 19. 0x0018 falls inside a record, 0x0140 is just past the last
    // one, and 0x0000 and 0x0020 name closed slots. The pointers at seg + 1 and seg - 1 are
    // refused for their segment, although (seg - 1):0020 is the same linear address as seg:0010.
    g_crt_streams[1].file = std::tmpfile();
    g_crt_streams[19].file = std::tmpfile();
    const uint16_t seg = g_crt_stream_seg;
    struct {
        uint16_t seg, off;
        int slot;
    } const kPointers[] = {
        {seg, 0x0010, 1},  {seg, 0x0130, 19},          {seg, 0x0018, -1}, {(uint16_t)(seg + 1), 0x0000, -1},
        {seg, 0x0140, -1}, {seg, 0x0000, -1},          {seg, 0x0020, -1}, {0, 0, -1},
        {seg, 0xFFF0, -1}, {(uint16_t)(seg - 1), 0x0020, -1},
    };
    for (const auto &p : kPointers)
        EXPECT_EQ(crt_stream_slot((uint32_t)p.seg << 16 | p.off), p.slot) << std::hex << p.seg << ":" << p.off;
}

TEST(CrtStreamArea, NoHeapRoomLeavesNoArea) {
    mem_reset();
    heap_init(0x2000, 0x2000 + 19);  // 19 paragraphs: less than the 20 needed
    crt_init();
    EXPECT_EQ(g_crt_stream_seg, 0);
    // With slot 0 open and the area segment 0, a null pointer would match on segment, offset and
    // open file, so only the check for a missing area can refuse it.
    g_crt_streams[0].file = std::tmpfile();
    EXPECT_EQ(crt_stream_slot(0), -1);  // segment 0 holds the interrupt table
    std::fclose(g_crt_streams[0].file);
    // This test has no fixture to clean up, and a stale pointer here would be closed a second time
    // by the next crt_init.
    g_crt_streams[0].file = nullptr;
}

}  // namespace
