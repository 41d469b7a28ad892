// The game-state record's loads and saves, run the way their programs run
// them: the program's own C-library bindings answer through the real shims
// on a game folder the test writes; every far call is logged with its
// return address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/tick/tick_rows.h"
#include "tests/support/host_files.h"
#include "translated/chain/ref_record.h"

namespace {

struct LoadRow {
    const char *prog;
    uint16_t seg, off, crt, fopen, fread, fclose, dgroup, mode, file_word, file_far, dest_seg, dest_off, size;
};
const LoadRow kLoads[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fo, fr, fc, dg, mode, fw, ff, ds, dofs, size) \
    {#prog, 0x##seg, 0x##off, crt, fo, fr, fc, dg, mode, fw, ff, ds, dofs, size},
#include "translated/chain/ref_load.inc"
#undef RECOMP_COPY
};

#include "translated/chain/ref_save_fields.inc"

struct SaveRow {
    const char *prog;
    uint16_t seg, off, crt, fopen, fwrite, fclose, dgroup, mode, craft_word, record_word, file_word, file_far;
    uint16_t dest_seg, dest_off;
    const RefFieldCopy *fields;
    int count;
};
const SaveRow kSaves[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fo, fw, fc, dg, mode, cw, rw, sw, sf, ds, dofs, fields, n) \
    {#prog, 0x##seg, 0x##off, crt, fo, fw, fc, dg, mode, cw, rw, sw, sf, ds, dofs, fields, n},
#include "translated/chain/ref_save.inc"
#undef RECOMP_COPY
};

// Each load and save as the programs' code has it, written down apart from
// the copy lists: the return offsets of the three calls; the DGROUP offset
// of the mode string (the name 3 bytes above it); the DGROUP word and far
// offset of the stream variable; the copy (segment, offset); for a load the
// item size, for a save the DGROUP words of the craft record's and the
// copy's segments and the fields it carries (craft far offset, offset in the
// record, bytes; 0 bytes: a byte widened to a word).
struct Field {
    uint16_t craft;
    uint8_t at, width;
};
struct LoadFig {
    const char *prog;
    uint16_t seg, off, ret[3];
    uint16_t mode, file_word, file_far, copy_seg, copy_off, size;
};
struct SaveFig {
    const char *prog;
    uint16_t seg, off, ret[3];
    uint16_t mode, craft_word, record_word, file_word, file_far, copy_seg, copy_off;
    std::vector<Field> fields;
};
const LoadFig kLoadRets[] = {
    {"st1", 0x07C4, 0x08E0, {0x08FE, 0x0931, 0x0947}, 0x0E50, 0x0E5A, 0x16D0, 0x1B09, 0x2EE6, 42},
    {"st2", 0x0000, 0x1F26, {0x1F44, 0x1F77, 0x1F8D}, 0x0BF6, 0x0B44, 0x06EC, 0x1684, 0x0964, 42},
    {"st22", 0x0000, 0x1DAD, {0x1DCB, 0x1DFE, 0x1E14}, 0x0BF8, 0x0B46, 0x06EC, 0x16FA, 0x0964, 42},
    {"st32", 0x0000, 0x1FE3, {0x2001, 0x2034, 0x204A}, 0x0BF2, 0x0B42, 0x06EC, 0x1789, 0x0964, 42},
    {"st3", 0x0000, 0x1D82, {0x1DA0, 0x1DD3, 0x1DE9}, 0x0BE8, 0x0B50, 0x06E8, 0x1649, 0x0962, 42},
    {"jex2b", 0x014F, 0x0BEB, {0x0C09, 0x0C3C, 0x0C52}, 0x1258, 0x1262, 0x004C, 0x15B9, 0x1160, 42},
    {"pro1", 0x0000, 0x0AD1, {0x0AEF, 0x0B22, 0x0B38}, 0x0EE6, 0x0EF0, 0x0004, 0x0E2A, 0x0256, 40},
    {"pro2", 0x0000, 0x09FE, {0x0A1C, 0x0A4F, 0x0A65}, 0x0BCE, 0x0BD8, 0x0004, 0x0DC3, 0x01CC, 40},
    {"pro3", 0x0000, 0x12DE, {0x12FC, 0x132F, 0x1345}, 0x169E, 0x16A8, 0x0008, 0x1081, 0x00CC, 40},
    {"pro4", 0x0000, 0x3450, {0x346E, 0x34A1, 0x34B7}, 0x16D4, 0x16DE, 0x0008, 0x12A0, 0x00CC, 40},
    {"pwd", 0x0000, 0x0641, {0x065F, 0x0692, 0x06A8}, 0x0B94, 0x0B9E, 0x0004, 0x0D37, 0x101E, 42},
    {"pwd", 0x0000, 0x06B1, {0x06CF, 0x0702, 0x0718}, 0x0BA0, 0x0B9E, 0x0004, 0x0D37, 0x2458, 510},
    {"st4", 0x0000, 0x194B, {0x1969, 0x199C, 0x19B2}, 0x0BDE, 0x0B3A, 0x06EC, 0x16F5, 0x0964, 42},
    {"st42", 0x0000, 0x1A53, {0x1A71, 0x1AA4, 0x1ABA}, 0x0BE0, 0x0B3A, 0x06EC, 0x1671, 0x0964, 42},
    {"st5", 0x0000, 0x1B92, {0x1BB0, 0x1BE3, 0x1BF9}, 0x0B40, 0x0B4A, 0x03A0, 0x10CD, 0x061A, 42},
    {"st6", 0x0000, 0x1D4C, {0x1D6A, 0x1D9D, 0x1DB3}, 0x0B9C, 0x0B10, 0x06EC, 0x14FE, 0x096A, 42},
    {"st62", 0x0000, 0x19EB, {0x1A09, 0x1A3C, 0x1A52}, 0x0BC6, 0x0B3C, 0x06EC, 0x156D, 0x096A, 42},
    {"st63", 0x0000, 0x1EA1, {0x1EBF, 0x1EF2, 0x1F08}, 0x0BAA, 0x0B1A, 0x06EC, 0x1556, 0x096A, 42},
    {"vis1", 0x0000, 0x080D, {0x082B, 0x085E, 0x0874}, 0x0BCC, 0x0BD6, 0x0014, 0x0EC8, 0x0042, 42},
};
const SaveFig kSaveRets[] = {
    {"st2", 0x0000, 0x1F96, {0x2034, 0x2067, 0x207D}, 0x0C02, 0x0B20, 0x0C00, 0x0B44, 0x06EC, 0x1684, 0x0964,
     {{0x0D42, 0x06, 2}, {0x0D46, 0x08, 2}, {0x0D57, 0x1D, 1}, {0x0D5E, 0x24, 1}, {0x0D48, 0x0A, 2}, {0x0D5B, 0x21, 1}, {0x0D5C, 0x22, 1}, {0x0D5D, 0x23, 1}}},
    {"st32", 0x0000, 0x2053, {0x20F1, 0x2124, 0x213A}, 0x0BFE, 0x0B1C, 0x0BFC, 0x0B42, 0x06EC, 0x1789, 0x0964,
     {{0x0D42, 0x06, 2}, {0x0D46, 0x08, 2}, {0x0D57, 0x1D, 1}, {0x0D48, 0x0A, 2}, {0x0D5B, 0x21, 1}, {0x0D5C, 0x22, 1}, {0x0D5D, 0x23, 1}, {0x0D5E, 0x24, 1}}},
    {"st22", 0x0000, 0x1E1D, {0x1EAB, 0x1EDE, 0x1EF4}, 0x0C04, 0x0B20, 0x0C02, 0x0B46, 0x06EC, 0x16FA, 0x0964,
     {{0x0D40, 0x06, 2}, {0x0D55, 0x1D, 1}, {0x0D5C, 0x24, 1}, {0x0D46, 0x0A, 2}, {0x0D59, 0x21, 1}, {0x0D5A, 0x22, 1}, {0x0D5B, 0x23, 1}}},
    {"st3", 0x0000, 0x1DF2, {0x1E80, 0x1EB3, 0x1EC9}, 0x0BF4, 0x0BF2, 0x0BE4, 0x0B50, 0x06E8, 0x1649, 0x0962,
     {{0x0D46, 0x06, 2}, {0x0D4C, 0x0A, 2}, {0x0D5B, 0x1D, 1}, {0x0D5F, 0x21, 1}, {0x0D60, 0x22, 1}, {0x0D61, 0x23, 1}, {0x0D62, 0x24, 1}}},
    {"st4", 0x0000, 0x19BB, {0x1A59, 0x1A8C, 0x1AA2}, 0x0BEA, 0x0B16, 0x0BE8, 0x0B3A, 0x06EC, 0x16F5, 0x0964,
     {{0x0D42, 0x06, 2}, {0x0D46, 0x08, 2}, {0x0D48, 0x0A, 2}, {0x0D57, 0x1D, 1}, {0x0D5B, 0x21, 1}, {0x0D5C, 0x22, 1}, {0x0D5D, 0x23, 1}, {0x0D5E, 0x24, 1}}},
    {"st42", 0x0000, 0x1AC3, {0x1B61, 0x1B94, 0x1BAA}, 0x0BEC, 0x0AF4, 0x0BEA, 0x0B3A, 0x06EC, 0x1671, 0x0964,
     {{0x0D42, 0x06, 2}, {0x0D46, 0x08, 2}, {0x0D48, 0x0A, 2}, {0x0D57, 0x1D, 1}, {0x0D5B, 0x21, 1}, {0x0D5C, 0x22, 1}, {0x0D5D, 0x23, 1}, {0x0D5E, 0x24, 1}}},
    {"st5", 0x0000, 0x1C02, {0x1CA0, 0x1CD3, 0x1CE9}, 0x0B4E, 0x0B36, 0x0B4C, 0x0B4A, 0x03A0, 0x10CD, 0x061A,
     {{0x09C8, 0x06, 2}, {0x09CC, 0x08, 2}, {0x09CE, 0x0A, 2}, {0x09DD, 0x1D, 1}, {0x09E1, 0x21, 1}, {0x09E2, 0x22, 1}, {0x09E3, 0x23, 1}, {0x09E4, 0x24, 1}}},
    {"st6", 0x0000, 0x1DBC, {0x1E5A, 0x1E8D, 0x1EA3}, 0x0BAA, 0x0BA6, 0x0BA8, 0x0B10, 0x06EC, 0x14FE, 0x096A,
     {{0x0D48, 0x06, 2}, {0x0D4C, 0x08, 2}, {0x0D4E, 0x0A, 2}, {0x0D5D, 0x1D, 1}, {0x0D61, 0x21, 1}, {0x0D62, 0x22, 1}, {0x0D63, 0x23, 1}, {0x0D64, 0x24, 1}}},
    {"st62", 0x0000, 0x1A5B, {0x1AF9, 0x1B2C, 0x1B42}, 0x0BD4, 0x0BD0, 0x0BD2, 0x0B3C, 0x06EC, 0x156D, 0x096A,
     {{0x0D48, 0x06, 2}, {0x0D4C, 0x08, 2}, {0x0D4E, 0x0A, 2}, {0x0D5D, 0x1D, 1}, {0x0D61, 0x21, 1}, {0x0D62, 0x22, 1}, {0x0D63, 0x23, 1}, {0x0D64, 0x24, 1}}},
    {"st63", 0x0000, 0x1F11, {0x1FAF, 0x1FE2, 0x1FF8}, 0x0BB8, 0x0BB4, 0x0BB6, 0x0B1A, 0x06EC, 0x1556, 0x096A,
     {{0x0D4A, 0x06, 2}, {0x0D4E, 0x08, 2}, {0x0D50, 0x0A, 2}, {0x0D5F, 0x1D, 1}, {0x0D63, 0x21, 1}, {0x0D64, 0x22, 1}, {0x0D65, 0x23, 1}, {0x0D66, 0x24, 1}}},
    {"vis1", 0x0000, 0x087D, {0x08FE, 0x0931, 0x0947}, 0x0BDC, 0x0BD8, 0x0BDA, 0x0BD6, 0x0014, 0x0EC8, 0x0042,
     {{0x0112, 0x06, 2}, {0x0120, 0x08, 0}, {0x0118, 0x0A, 2}, {0x0123, 0x21, 1}, {0x0124, 0x22, 1}, {0x0125, 0x23, 1}}},
};

struct Logged {
    std::string callee;
    uint16_t ret_seg, ret_off;
};
std::vector<Logged> g_log;
const char *g_prog;
uint16_t g_crt;

void log_call(CpuContext *c, uint16_t rel_seg, uint16_t off, const char *) {
    Logged k{"?", mem_rd16(c->SS, (uint16_t)(c->SP + 2)), mem_rd16(c->SS, c->SP)};
    if (k.ret_seg == rt_seg(GH_CALLER_SEG) && k.ret_off == GH_CALLER_OFF) return;
    if (rel_seg == g_crt)
        for (const ShimRef *r = do2_module_find(g_prog)->shims; r->name; ++r)
            if (r->offset == off) k.callee = r->name;
    g_log.push_back(k);
}

constexpr uint16_t VARS = 0x9000;  // absolute: the segment of g_ref_file and of the craft record

void put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

uint8_t image_byte(int i) { return (uint8_t)(0xA0 + i); }  // what the program image holds in the copy
uint8_t file_byte(int i) { return (uint8_t)(0x10 + 3 * i); }

// A fresh machine for `prog` on the game folder "game": shims, translated
// functions, DS its DGROUP, the strings in place, every DGROUP word naming
// VARS, the copy filled with the image's bytes.
void start(CpuContext *c, const char *prog, uint16_t dgroup, uint16_t mode, const char *file, uint16_t dest_seg,
           uint16_t dest_off, std::initializer_list<uint16_t> words) {
    gh_reset(c);
    g_log.clear();
    g_prog = prog;
    heap_init(0x3000, 0x8000);
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    const ModuleInfo *mod = do2_module_find(prog);
    g_crt = mod->crt_seg;
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register(prog);
    rt_call_log = log_call;
    c->DS = rt_seg(dgroup);
    put_str(c->DS, mode, "rb");
    put_str(c->DS, (uint16_t)(mode + 3), file);
    for (uint16_t w : words) mem_wr16(c->DS, w, VARS);
    for (int i = 0; i < 510; ++i) mem_wr8(rt_seg(dest_seg), (uint16_t)(dest_off + i), image_byte(i));
}

void write_ref(int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += (char)file_byte(i);
    ASSERT_TRUE(write_file("game/JM.REF", s));
}

template <class Fig, size_t N>
const Fig &fig_of(const Fig (&table)[N], const char *prog, uint16_t off) {
    for (const Fig &f : table)
        if (!std::strcmp(f.prog, prog) && f.off == off) return f;
    ADD_FAILURE() << prog;
    return table[0];
}

template <class Fig>
void expect_calls(const char *prog, uint16_t seg, const Fig &r, const char *transfer) {
    const char *names[3] = {"fopen", transfer, "fclose"};
    ASSERT_EQ(g_log.size(), 3u) << prog;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_log[i].callee, names[i]);
        EXPECT_EQ(g_log[i].ret_off, r.ret[i]);
        EXPECT_EQ(g_log[i].ret_seg, rt_seg(seg));
    }
}

// Every load with files of 42, 38 and 20 bytes and none: the bytes present
// (at most the routine's size) reach the copy, the rest keeps the image's
// bytes; a missing file leaves the stream variable 0000:0000.
// Where each program's C library has the stream routines, as its C-library
// list gives them (0: the program links no fwrite).
struct StreamFigures {
    const char *prog;
    uint16_t fopen, fread, fwrite, fclose;
};
const StreamFigures kStreams[] = {
    {"jex2b", 0x09B2, 0x09CE, 0x0000, 0x08B8}, {"pro1", 0x0408, 0x0424, 0x0000, 0x030E},
    {"pro2", 0x07A4, 0x07C0, 0x0000, 0x06AA},  {"pro3", 0x07A4, 0x07C0, 0x0000, 0x06AA},
    {"pro4", 0x079E, 0x07BA, 0x0000, 0x06A4},  {"pwd", 0x0798, 0x07B4, 0x0000, 0x069E},
    {"st1", 0x0404, 0x0420, 0x0592, 0x030A},   {"st2", 0x07A4, 0x07C0, 0x0932, 0x06AA},
    {"st22", 0x0798, 0x07B4, 0x0926, 0x069E},  {"st3", 0x07A2, 0x07BE, 0x0930, 0x06A8},
    {"st32", 0x0796, 0x07B2, 0x0924, 0x069C},  {"st4", 0x0796, 0x07B2, 0x0924, 0x069C},
    {"st42", 0x079C, 0x07B8, 0x092A, 0x06A2},  {"st5", 0x07A2, 0x07BE, 0x0930, 0x06A8},
    {"st6", 0x079E, 0x07BA, 0x092C, 0x06A4},   {"st62", 0x079E, 0x07BA, 0x092C, 0x06A4},
    {"st63", 0x0798, 0x07B4, 0x0926, 0x069E},  {"vis1", 0x07A2, 0x07BE, 0x0930, 0x06A8},
};

const StreamFigures &streams_of(const char *prog) {
    for (const StreamFigures &s : kStreams)
        if (!std::strcmp(s.prog, prog)) return s;
    ADD_FAILURE() << prog;
    return kStreams[0];
}

// Every load and save is an ordinary far routine of its program that calls
// the stream routines of its program's C library with DS at its DGROUP (the
// C-library segment and DGROUP as the tick handler's figures give them), and
// reaches the stream variable, the mode string and the record copy where the
// figures have them. `transfer` is the row's fread or fwrite, `want` the
// figures' offset of it.
template <class Row, class Fig>
void expect_copy_of_its_program(const Row &r, const Fig &f, uint16_t transfer, uint16_t want) {
    SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off));
    gh_expect_program_registers(r.prog, r.seg, r.off, 0);
    const TickHandlerRow *t = tick_row(kTickHandlerRows, r.prog);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(r.crt, t->crt_seg);
    EXPECT_EQ(r.dgroup, t->dgroup);
    const StreamFigures &s = streams_of(r.prog);
    EXPECT_EQ(r.fopen, s.fopen);
    EXPECT_EQ(transfer, want);
    EXPECT_EQ(r.fclose, s.fclose);
    EXPECT_EQ(r.mode, f.mode);
    EXPECT_EQ(r.file_word, f.file_word);
    EXPECT_EQ(r.file_far, f.file_far);
    EXPECT_EQ(r.dest_seg, f.copy_seg);
    EXPECT_EQ(r.dest_off, f.copy_off);
}

TEST(RefRecordLoad, EveryCopyCallsItsProgramsCLibrary) {
    for (const LoadRow &r : kLoads) {
        const LoadFig &f = fig_of(kLoadRets, r.prog, r.off);
        expect_copy_of_its_program(r, f, r.fread, streams_of(r.prog).fread);
        EXPECT_EQ(r.size, f.size) << r.prog;
    }
}

TEST(RefRecordSave, EveryCopyCallsItsProgramsCLibrary) {
    for (const SaveRow &r : kSaves) {
        const SaveFig &f = fig_of(kSaveRets, r.prog, r.off);
        expect_copy_of_its_program(r, f, r.fwrite, streams_of(r.prog).fwrite);
        EXPECT_EQ(r.craft_word, f.craft_word) << r.prog;
        EXPECT_EQ(r.record_word, f.record_word) << r.prog;
    }
}

TEST(RefRecordLoad, EveryCopyWithEveryFileLength) {
    TestPlace place;
    for (const LoadRow &r : kLoads) {
        const LoadFig &f = fig_of(kLoadRets, r.prog, r.off);
        for (int bytes : {42, 38, 20, -1}) {
            SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(r.off) + " file " + std::to_string(bytes));
            remove_path("game/JM.REF");
            remove_path("game/CODES.DAT");
            const bool table = f.size == 510;
            const char *file = table ? "CODES.DAT" : "JM.REF";
            if (bytes >= 0) {
                std::string s;
                for (int i = 0; i < (table ? bytes * 12 : bytes); ++i) s += (char)file_byte(i);
                ASSERT_TRUE(write_file(std::string("game/") + file, s));
            }
            CpuContext c;
            start(&c, r.prog, r.dgroup, f.mode, file, f.copy_seg, f.copy_off, {f.file_word});
            c.BP = 0xB0B0;
            c.SI = 0x5151;
            c.DI = 0xD1D1;
            c.BX = 0x1234;
            c.CX = 0x4321;
            gh_far_call(&c, r.seg, r.off);
            EXPECT_EQ(c.BP, 0xB0B0);
            EXPECT_EQ(c.SI, 0x5151);
            EXPECT_EQ(c.DI, 0xD1D1);
            EXPECT_EQ(c.BX, 0x1234);
            EXPECT_EQ(c.CX, 0x4321);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
            EXPECT_EQ(c.DX, rt_seg(f.copy_seg));
            expect_calls(r.prog, r.seg, f, "fread");
            const int present = bytes < 0 ? 0 : (table ? bytes * 12 : bytes);
            for (int i = 0; i < f.size + 4 && i < 510; ++i) {
                const uint8_t want = i < f.size && i < present ? file_byte(i) : image_byte(i);
                ASSERT_EQ(mem_rd8(rt_seg(f.copy_seg), (uint16_t)(f.copy_off + i)), want) << i;
            }
            if (bytes < 0) {
                EXPECT_EQ(mem_rd16(VARS, f.file_far), 0);
                EXPECT_EQ(mem_rd16(VARS, (uint16_t)(f.file_far + 2)), 0);
                EXPECT_EQ(c.AX, 0xFFFF);
            } else {
                EXPECT_NE(mem_rd16(VARS, (uint16_t)(f.file_far + 2)), 0);
                EXPECT_EQ(c.AX, 0);
            }
        }
    }
}

// Every save: the carried craft fields, every other byte of the copy
// (score, continues, +25h, the shot level in st22 and st3) written as it
// stood, a 38-byte file made 42 bytes long.
TEST(RefRecordSave, EveryCopyCarriesItsFields) {
    TestPlace place;
    for (const SaveRow &r : kSaves) {
        SCOPED_TRACE(r.prog);
        const SaveFig &f = fig_of(kSaveRets, r.prog, r.off);
        write_ref(38);
        CpuContext c;
        start(&c, r.prog, r.dgroup, f.mode, "JM.REF", f.copy_seg, f.copy_off, {});
        put_str(c.DS, f.mode, "wb");
        // As in the program: the craft record, the copy and g_ref_file share one far data segment.
        const uint16_t far_seg = rt_seg(f.copy_seg);
        for (uint16_t w : {f.craft_word, f.record_word, f.file_word}) mem_wr16(c.DS, w, far_seg);
        for (int i = 0; i < REF_SIZE; ++i) mem_wr8(far_seg, (uint16_t)(f.copy_off + i), image_byte(i));
        for (size_t i = 0; i < f.fields.size(); ++i) {
            mem_wr8(far_seg, f.fields[i].craft, (uint8_t)(0x50 + i));
            // A widened byte's neighbour must not reach the record.
            if (f.fields[i].width != 1) mem_wr8(far_seg, (uint16_t)(f.fields[i].craft + 1), (uint8_t)(0x60 + i));
        }
        gh_far_call(&c, r.seg, r.off);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        expect_calls(r.prog, r.seg, f, "fwrite");
        const std::string file = read_file("game/JM.REF");
        ASSERT_EQ(file.size(), 42u);
        // The file: each carried field as the craft record holds it, every
        // other byte (score, continues, +25h, the bytes no stage uses) as the
        // copy held it.
        std::vector<int> want(REF_SIZE);
        for (int i = 0; i < REF_SIZE; ++i) want[i] = image_byte(i);
        for (size_t i = 0; i < f.fields.size(); ++i) {
            const int at = f.fields[i].at;
            want[at] = (int)(0x50 + i);
            if (f.fields[i].width == 2) want[at + 1] = (int)(0x60 + i);
            if (f.fields[i].width == 0) want[at + 1] = 0;
        }
        for (int i = 0; i < REF_SIZE; ++i) EXPECT_EQ((uint8_t)file[i], want[i]) << i;
        // st22 and st3 leave the shot level as loaded.
        if (!std::strcmp(r.prog, "st22") || !std::strcmp(r.prog, "st3")) {
            EXPECT_EQ((uint8_t)file[REF_POWER], image_byte(REF_POWER));
        }
        EXPECT_EQ((uint8_t)file[REF_PLAYER_LAST], image_byte(REF_PLAYER_LAST));
        EXPECT_EQ((uint8_t)file[REF_SCORE], image_byte(REF_SCORE));
    }
}

// A folder where JM.REF should be: nothing is written, the file's place is
// left as it was, and the save returns normally with the fields copied.
TEST(RefRecordSave, UnwritableFileIsLeftAlone) {
    TestPlace place;
    const SaveRow &r = kSaves[0];
    ASSERT_STREQ(r.prog, "st2");
    const SaveFig &f = fig_of(kSaveRets, r.prog, r.off);
    ASSERT_TRUE(make_dir("game/JM.REF"));
    CpuContext c;
    start(&c, r.prog, r.dgroup, f.mode, "JM.REF", f.copy_seg, f.copy_off, {f.craft_word, f.record_word, f.file_word});
    put_str(c.DS, f.mode, "wb");
    mem_wr16(VARS, f.fields[0].craft, 0xFFFF);  // lives gone below zero at a game over
    gh_far_call(&c, r.seg, r.off);
    EXPECT_EQ(c.AX, 0xFFFF);
    EXPECT_TRUE(path_is_dir("game/JM.REF"));
    EXPECT_EQ(mem_rd16(VARS, (uint16_t)(f.copy_off + f.fields[0].at)), 0xFFFF);
    EXPECT_EQ(mem_rd16(VARS, f.file_far), 0);
}

}  // namespace
