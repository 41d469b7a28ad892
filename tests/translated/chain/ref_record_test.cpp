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
#include "machine/platform_file.h"
#include "runtime/runner.h"
#include "runtime/program_tables.h"
#include "tests/support/copy_figures.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/tick/tick_rows.h"
#include "tests/support/host_files.h"
#include "tests/translated/chain/ref_figures.h"
#include "translated/chain/ref_record.h"
#include "translated/framework/recomp_decls.h"

namespace {

// The copy lists, read only by the tests that hold their rows against the
// figures (tests/translated/chain/ref_figures.h); the other tests build each
// load's and save's machine from the figures and call it at its figure
// address.
struct LoadRow {
    const char *prog;
    uint16_t seg, off, crt, fopen, fread, fclose, dgroup, mode, file_word, file_far, dest_seg, dest_off, size;
};
const LoadRow kLoadCopies[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fo, fr, fc, dg, mode, fw, ff, ds, dofs, size) \
    {#prog, 0x##seg, 0x##off, crt, fo, fr, fc, dg, mode, fw, ff, ds, dofs, size},
#include "translated/chain/ref_load.inc"
#undef RECOMP_COPY
};

#include "translated/chain/ref_save_fields.inc"

struct SaveRow {
    const char *prog;
    uint16_t seg, off, isr, crt, fopen, fwrite, fclose, dgroup, mode, craft_word, record_word, file_word, file_far;
    uint16_t dest_seg, dest_off;
    const RefFieldCopy *fields;
    int count;
};
const SaveRow kSaveCopies[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fo, fw, fc, dg, mode, cw, rw, sw, sf, ds, dofs, fields, n) \
    {#prog, 0x##seg, 0x##off, isr, crt, fo, fw, fc, dg, mode, cw, rw, sw, sf, ds, dofs, fields, n},
#include "translated/chain/ref_save.inc"
#undef RECOMP_COPY
};

// Every row read flat, in its list's own column order.
using LoadFlat = FlatCopyRow<14>;
using SaveFlat = FlatCopyRow<16 + 3 * 8>;  // the columns, the field count, then each field (craft, record, bytes)
using ResultFlat = FlatCopyRow<14>;
#define RECOMP_COPY(prog, seg, off, isr, ...) FLAT_COPY_ROW(prog, seg, off, isr, __VA_ARGS__)
const LoadFlat kLoadFlatCopies[] = {
#include "translated/chain/ref_load.inc"
};
const ResultFlat kResultFlatCopies[] = {
#include "translated/chain/ref_result.inc"
};
#undef RECOMP_COPY

using LoadFig = RefLoadFigure;
using SaveFig = RefSaveFigure;

// The figures' width of a field in the copy list's terms.
uint32_t copy_width(uint8_t figure_width) { return figure_width == 0 ? (uint32_t)REF_FIELD_WIDEN : figure_width; }

TEST(RefRows, EveryCopyRowHoldsItsProgramsFigures) {
    static LoadFlat loads[std::size(kRefLoadFigures)];
    for (size_t i = 0; i < std::size(kRefLoadFigures); ++i) {
        const LoadFig &f = kRefLoadFigures[i];
        loads[i] = {f.prog, {f.seg, f.off, 0, f.crt, f.fopen, f.fread, f.fclose, f.dgroup, f.mode, f.file_word, f.file_far,
                             f.copy_seg, f.copy_off, f.size}};
    }
    expect_copies_match_figures("load", kLoadFlatCopies, loads);

    static SaveFlat saves[std::size(kRefSaveFigures)], copies[std::size(kSaveCopies)];
    for (size_t i = 0; i < std::size(kRefSaveFigures); ++i) {
        const SaveFig &f = kRefSaveFigures[i];
        saves[i] = {f.prog, {f.seg, f.off, 0, f.crt, f.fopen, f.fwrite, f.fclose, f.dgroup, f.mode, f.craft_word,
                             f.record_word, f.file_word, f.file_far, f.copy_seg, f.copy_off, (uint32_t)f.count}};
        for (int k = 0; k < f.count; ++k) {
            saves[i].v[16 + 3 * k] = f.fields[k].craft;
            saves[i].v[17 + 3 * k] = (uint32_t)(f.copy_off + f.fields[k].at);
            saves[i].v[18 + 3 * k] = copy_width(f.fields[k].width);
        }
    }
    for (size_t i = 0; i < std::size(kSaveCopies); ++i) {
        const SaveRow &r = kSaveCopies[i];
        copies[i] = {r.prog, {r.seg, r.off, r.isr, r.crt, r.fopen, r.fwrite, r.fclose, r.dgroup, r.mode, r.craft_word,
                              r.record_word, r.file_word, r.file_far, r.dest_seg, r.dest_off, (uint32_t)r.count}};
        for (int k = 0; k < r.count && k < 8; ++k) {
            copies[i].v[16 + 3 * k] = r.fields[k].craft;
            copies[i].v[17 + 3 * k] = r.fields[k].record;
            copies[i].v[18 + 3 * k] = r.fields[k].width;
        }
    }
    expect_copies_match_figures("save", copies, saves);

    static ResultFlat results[std::size(kRefResultFigures)];
    for (size_t i = 0; i < std::size(kRefResultFigures); ++i) {
        const RefResultFigure &f = kRefResultFigures[i];
        results[i] = {f.prog, {f.seg, f.off, 0, f.crt, f.fopen, f.fwrite, f.fclose, f.dgroup, f.mode, f.record_word,
                               f.file_word, f.file_far, f.copy_seg, f.copy_off}};
    }
    expect_copies_match_figures("result", kResultFlatCopies, results);
}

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
    for (int i = 0; i < 520; ++i) mem_wr8(rt_seg(dest_seg), (uint16_t)(dest_off + i), image_byte(i));
}

// Decoys on the words either side of the stream variable: the stream is
// stored exactly at its far offset, offset word then segment word.
constexpr uint16_t STREAM_DECOY = 0xEEEE;
void plant_stream_decoys(uint16_t file_far) {
    mem_wr16(VARS, (uint16_t)(file_far - 2), STREAM_DECOY);
    for (int i = 0; i < 2; ++i) mem_wr16(VARS, (uint16_t)(file_far + 2 * i), STREAM_DECOY);
    mem_wr16(VARS, (uint16_t)(file_far + 4), STREAM_DECOY);
}
void expect_stream_stored(uint16_t file_far) {
    EXPECT_EQ(mem_rd16(VARS, (uint16_t)(file_far - 2)), STREAM_DECOY);
    EXPECT_EQ(mem_rd16(VARS, (uint16_t)(file_far + 4)), STREAM_DECOY);
    EXPECT_NE(mem_rd16(VARS, file_far), STREAM_DECOY);
    EXPECT_NE(mem_rd16(VARS, (uint16_t)(file_far + 2)), STREAM_DECOY);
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
    for (const LoadRow &r : kLoadCopies) {
        const LoadFig &f = fig_of(kRefLoadFigures, r.prog, r.off);
        expect_copy_of_its_program(r, f, r.fread, streams_of(r.prog).fread);
        EXPECT_EQ(r.size, f.size) << r.prog;
    }
}

TEST(RefRecordSave, EveryCopyCallsItsProgramsCLibrary) {
    for (const SaveRow &r : kSaveCopies) {
        const SaveFig &f = fig_of(kRefSaveFigures, r.prog, r.off);
        expect_copy_of_its_program(r, f, r.fwrite, streams_of(r.prog).fwrite);
        EXPECT_EQ(r.craft_word, f.craft_word) << r.prog;
        EXPECT_EQ(r.record_word, f.record_word) << r.prog;
    }
}

// The line a load of a file of `present` bytes (-1: none) into a record of
// `size` bytes says on standard error: nothing of a JM.REF of the 38 bytes
// a fresh start writes.
std::string load_line(const char *file, int present, int size) {
    if (present < 0) return std::string("do2: ") + file + " cannot be opened: No such file or directory; the program goes on without it\n";
    if (present >= size || (present == 38 && std::string(file) == "JM.REF")) return "";
    return std::string("do2: ") + file + " holds " + std::to_string(present) + " bytes, fewer than its record of " +
           std::to_string(size) + "; the program goes on\n";
}

// Every load with files of 50, 42, 41, 40, 39, 38 and 20 bytes (the code
// table twelve times as long) and none: the bytes present, at most the
// routine's size, reach the copy, the rest keeps the image's bytes; a missing
// file leaves the stream variable 0000:0000. A file that holds fewer bytes
// than the record is named once with the bytes it holds, a missing one as
// missing; a whole one, and a JM.REF of the 38 bytes a fresh start writes,
// say nothing.
TEST(RefRecordLoad, EveryCopyWithEveryFileLength) {
    TestPlace place;
    for (const LoadFig &f : kRefLoadFigures) {
        for (int bytes : {50, 42, 41, 40, 39, 38, 20, -1}) {
            SCOPED_TRACE(std::string(f.prog) + " " + std::to_string(f.off) + " file " + std::to_string(bytes));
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
            start(&c, f.prog, f.dgroup, f.mode, file, f.copy_seg, f.copy_off, {f.file_word});
            plant_stream_decoys(f.file_far);
            c.BP = 0xB0B0;
            c.SI = 0x5151;
            c.DI = 0xD1D1;
            c.BX = 0x1234;
            c.CX = 0x4321;
            platform_file_forget_reports();  // each length a run of its own
            ++g_program_runs;
            testing::internal::CaptureStderr();
            gh_far_call(&c, f.seg, f.off);
            const int present = bytes < 0 ? -1 : (table ? bytes * 12 : bytes);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), load_line(file, present, f.size));
            EXPECT_EQ(c.BP, 0xB0B0);
            EXPECT_EQ(c.SI, 0x5151);
            EXPECT_EQ(c.DI, 0xD1D1);
            EXPECT_EQ(c.BX, 0x1234);
            EXPECT_EQ(c.CX, 0x4321);
            EXPECT_EQ(c.SP, GH_STACK_TOP);
            EXPECT_EQ(c.DX, rt_seg(f.copy_seg));
            expect_calls(f.prog, f.seg, f, "fread");
            for (int i = 0; i < f.size + 4; ++i) {
                const uint8_t want = i < f.size && i < present ? file_byte(i) : image_byte(i);
                ASSERT_EQ(mem_rd8(rt_seg(f.copy_seg), (uint16_t)(f.copy_off + i)), want) << i;
            }
            expect_stream_stored(f.file_far);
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

constexpr uint16_t CRAFT = 0x9800;  // absolute: the segment the craft record's word names

// A fresh machine for a routine that writes the record: a 38-byte JM.REF,
// the write mode in place, the stream variable's word naming VARS (decoys
// either side of the variable) and the copy's word the copy's own segment.
void start_writer(CpuContext *c, const char *prog, uint16_t dgroup, uint16_t mode, uint16_t copy_seg,
                  uint16_t copy_off, uint16_t file_word, uint16_t file_far, uint16_t record_word) {
    write_ref(38);
    start(c, prog, dgroup, mode, "JM.REF", copy_seg, copy_off, {file_word});
    plant_stream_decoys(file_far);
    put_str(c->DS, mode, "wb");
    mem_wr16(c->DS, record_word, rt_seg(copy_seg));
}

// Every save: the carried craft fields, every other byte of the copy
// (score, continues, +25h, the shot level in st22 and st3) written as it
// stood, a 38-byte file made 42 bytes long. The craft record's word, the
// copy's word and the stream variable's word each name a paragraph of their
// own, so a field read or written through the wrong word shows; the copy's
// segment holds decoys at the craft offsets.
TEST(RefRecordSave, EveryCopyCarriesItsFields) {
    TestPlace place;
    for (const SaveFig &f : kRefSaveFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        start_writer(&c, f.prog, f.dgroup, f.mode, f.copy_seg, f.copy_off, f.file_word, f.file_far, f.record_word);
        const uint16_t copy_seg = rt_seg(f.copy_seg);
        mem_wr16(c.DS, f.craft_word, CRAFT);
        for (int i = 0; i < f.count; ++i) {
            mem_wr8(CRAFT, f.fields[i].craft, (uint8_t)(0x50 + i));
            mem_wr8(copy_seg, f.fields[i].craft, (uint8_t)(0x70 + i));
            // A widened byte's neighbour must not reach the record.
            if (f.fields[i].width != 1) mem_wr8(CRAFT, (uint16_t)(f.fields[i].craft + 1), (uint8_t)(0x60 + i));
        }
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        expect_calls(f.prog, f.seg, f, "fwrite");
        expect_stream_stored(f.file_far);
        EXPECT_NE(mem_rd16(VARS, (uint16_t)(f.file_far + 2)), 0);
        const std::string file = read_file("game/JM.REF");
        ASSERT_EQ(file.size(), 42u);
        // The file: each carried field as the craft record holds it, every
        // other byte (score, continues, +25h, the bytes no stage uses) as the
        // copy held it.
        std::vector<int> want(REF_SIZE);
        for (int i = 0; i < REF_SIZE; ++i) want[i] = image_byte(i);
        for (int i = 0; i < f.count; ++i) {
            const int at = f.fields[i].at;
            want[at] = 0x50 + i;
            if (f.fields[i].width == 2) want[at + 1] = 0x60 + i;
            if (f.fields[i].width == 0) want[at + 1] = 0;
        }
        for (int i = 0; i < REF_SIZE; ++i) EXPECT_EQ((uint8_t)file[i], want[i]) << i;
        // st22 and st3 leave the shot level as loaded.
        if (!std::strcmp(f.prog, "st22") || !std::strcmp(f.prog, "st3")) {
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
    const SaveFig &f = kRefSaveFigures[0];
    ASSERT_STREQ(f.prog, "st2");
    ASSERT_TRUE(make_dir("game/JM.REF"));
    CpuContext c;
    start(&c, f.prog, f.dgroup, f.mode, "JM.REF", f.copy_seg, f.copy_off, {f.craft_word, f.record_word, f.file_word});
    put_str(c.DS, f.mode, "wb");
    mem_wr16(VARS, f.fields[0].craft, 0xFFFF);  // lives gone below zero at a game over
    gh_far_call(&c, f.seg, f.off);
    EXPECT_EQ(c.AX, 0xFFFF);
    EXPECT_TRUE(path_is_dir("game/JM.REF"));
    EXPECT_EQ(mem_rd16(VARS, (uint16_t)(f.copy_off + f.fields[0].at)), 0xFFFF);
    EXPECT_EQ(mem_rd16(VARS, f.file_far), 0);
}

// The first stage's result record: lives 3, a full shield and the craft
// bytes 0 stored in the copy through the copy's word, every other byte (the
// shot level, the score, +25h) as it stood, and the whole copy written to
// JM.REF through the program's stream routines, the stream kept in the
// stream variable.
TEST(RefRecordResult, StoresTheStagesResultsAndWritesTheCopy) {
    TestPlace place;
    for (const RefResultFigure &f : kRefResultFigures) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        start_writer(&c, f.prog, f.dgroup, f.mode, f.copy_seg, f.copy_off, f.file_word, f.file_far, f.record_word);
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        const char *names[3] = {"fopen", "fwrite", "fclose"};
        ASSERT_EQ(g_log.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g_log[i].callee, names[i]);
            EXPECT_EQ(g_log[i].ret_seg, rt_seg(f.seg));
        }
        expect_stream_stored(f.file_far);
        EXPECT_NE(mem_rd16(VARS, (uint16_t)(f.file_far + 2)), 0);
        const std::string file = read_file("game/JM.REF");
        ASSERT_EQ(file.size(), 42u);
        std::vector<int> want(REF_SIZE);
        for (int i = 0; i < REF_SIZE; ++i) want[i] = image_byte(i);
        want[REF_LIVES] = 3, want[REF_LIVES + 1] = 0;
        want[REF_SHIELD] = 4, want[REF_SHIELD + 1] = 0;
        for (int at : {(int)REF_PLAYER, (int)REF_PLAYER2, REF_PLAYER2 + 1, REF_PLAYER2 + 2, REF_PLAYER2 + 3}) want[at] = 0;
        for (int i = 0; i < REF_SIZE; ++i) EXPECT_EQ((uint8_t)file[i], want[i]) << i;
    }
}

// A routine that stands where a writer of the record would.
void not_a_writer(CpuContext *) {}

// A program writes its record back only where the writer's own routine
// stands at the writer's key: another routine at that key (another
// program's code at the same address) is no writer, and neither is a key
// that holds nothing. A scene or menu program's copy is a writer where its
// mode string is a write mode.
TEST(RefRecordWriters, AProgramWritesItsRecordWhereItsWritersOwnRoutineStands) {
    enum Stands { WRITER, OTHER, NOTHING };
    struct Case {
        const char *what;
        uint16_t seg, off;
        FarFn writer;
        uint16_t mode;   // the scene copy's mode string in DGROUP, or 0
        char mode_char;  // its first letter
        Stands stands;
        bool writes;
    } const cases[] = {
        {"st2's record save", 0x0000, 0x1F96, f_st2_0000_1F96, 0, 0, WRITER, true},
        {"st2's record save", 0x0000, 0x1F96, f_st2_0000_1F96, 0, 0, OTHER, false},
        {"st2's record save", 0x0000, 0x1F96, f_st2_0000_1F96, 0, 0, NOTHING, false},
        {"st1's result record", 0x07C4, 0x0950, f_st1_07C4_0950, 0, 0, WRITER, true},
        {"st1's result record", 0x07C4, 0x0950, f_st1_07C4_0950, 0, 0, OTHER, false},
        {"st1's result record", 0x07C4, 0x0950, f_st1_07C4_0950, 0, 0, NOTHING, false},
        {"ove's record save", 0x010A, 0x005B, f_ove_010A_005B, 0x0A88, 'w', WRITER, true},
        {"ove's record save", 0x010A, 0x005B, f_ove_010A_005B, 0x0A88, 'w', OTHER, false},
        {"ove's record save", 0x010A, 0x005B, f_ove_010A_005B, 0x0A88, 'w', NOTHING, false},
        {"ove's record load", 0x010A, 0x0002, f_ove_010A_0002, 0x0A7E, 'r', WRITER, false},
    };
    for (const Case &k : cases) {
        const char *stands[] = {"its own routine", "another routine", "nothing"};
        SCOPED_TRACE(std::string(k.what) + " with " + stands[k.stands] + " at its key");
        CpuContext c;
        gh_reset(&c);
        c.DS = rt_seg(0x0A00);
        if (k.mode != 0) mem_wr8(c.DS, k.mode, (uint8_t)k.mode_char);
        if (k.stands != NOTHING) far_register(k.seg, k.off, k.stands == WRITER ? k.writer : not_a_writer, "at the key");
        EXPECT_EQ(ref_run_writes_record(&c), k.writes);
    }
}

}  // namespace
