// The object-type loader over every copy, on files the test writes into its
// game folder, through the program's own C-library bindings and the real
// shims; every call it makes is logged with its return address.
#include "tests/translated/stage_objects/object_rows.h"

#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "tests/support/host_files.h"
#include "tests/support/path_fixture.h"

namespace {

constexpr uint16_t VAR_SEG = 0x9000;  // absolute: the far data holding g_stage_stream and the table pointer
constexpr uint16_t TABLE_VAR = 0x0C54, NAME_OFF = 0xE000;
constexpr uint16_t HEAP_FIRST = 0x3200, HEAP_END = 0x7F00;

const ObjTypesRow *g_r;

struct Logged {
    std::string callee;
    uint16_t ret_seg, ret_off;
};
std::vector<Logged> g_log;

const char *callee(uint16_t seg, uint16_t off) {
    if (seg == g_r->crt_seg)
        for (const ShimRef *s = do2_module_find(g_r->prog)->shims; s->name; ++s)
            if (s->offset == off) return s->name;
    return "?";
}

void log_call(CpuContext *c, uint16_t seg, uint16_t off, const char *) {
    Logged l{callee(seg, off), mem_rd16(c->SS, (uint16_t)(c->SP + 2)), mem_rd16(c->SS, c->SP)};
    if (l.ret_seg == rt_seg(GH_CALLER_SEG)) return;
    g_log.push_back(l);
}

int g_fail_alloc_at, g_allocs;
void fake_fmalloc(CpuContext *c) {
    if (++g_allocs == g_fail_alloc_at) {
        c->AX = c->DX = 0;
        c->SP = (uint16_t)(c->SP + 4);
        return;
    }
    crt_shim_lookup("_fmalloc")(c);
}

void start(const ObjTypesRow &r, const std::string &file) {
    g_r = &r;
    g_log.clear();
    g_allocs = 0;
    ASSERT_TRUE(make_dir("game"));
    if (!file.empty()) {
        ASSERT_TRUE(write_file("game/PATHS.DAT", file));
    }
    obj_world(r.prog, [&] {
        heap_init(HEAP_FIRST, HEAP_END);
        ASSERT_EQ(dos_init("game"), 0);
        crt_init();
        far_register(r.crt_seg, r.fmalloc, fake_fmalloc, "_fmalloc");
        const ModuleInfo *m = do2_module_find(r.prog);
        ASSERT_EQ(m->crt_seg, r.crt_seg);
        ASSERT_EQ(crt_register_shims(m->shims, m->crt_seg), nullptr);
    });
    rt_call_log = log_call;
    obj_words({r.stream_word}, VAR_SEG);
    const char *mode = "rb", *name = "paths.dat";
    for (int i = 0; i < 3; ++i) mem_wr8(g_oc.DS, (uint16_t)(r.mode + i), (uint8_t)mode[i]);
    for (int i = 0; i < 10; ++i) mem_wr8(g_oc.DS, (uint16_t)(NAME_OFF + i), (uint8_t)name[i]);
}

void load() { obj_call(g_r->seg, g_r->off, {NAME_OFF, g_oc.DS, TABLE_VAR, VAR_SEG}); }

uint16_t tseg() { return mem_rd16(VAR_SEG, (uint16_t)(TABLE_VAR + 2)); }
uint16_t toff() { return mem_rd16(VAR_SEG, TABLE_VAR); }
uint8_t length(int i) { return mem_rd8(tseg(), (uint16_t)(toff() + 9 * i)); }
int16_t point(int i, uint16_t path, int n) {
    const uint16_t e = (uint16_t)(toff() + 9 * i + path);
    return (int16_t)mem_rd16(mem_rd16(tseg(), (uint16_t)(e + 2)), (uint16_t)(mem_rd16(tseg(), e) + 2 * n));
}

// The calls of a load of `records` records, with their return deltas.
std::vector<Logged> want_calls(const ObjTypesRow &r, int records) {
    std::vector<std::pair<const char *, uint16_t>> v = {
        {"fopen", 0x1B}, {"fseek", 0x36}, {"fread", 0x50}, {"_fmalloc", 0x63}, {"rewind", 0x83}};
    for (int i = 0; i < records; ++i)
        for (auto p : std::initializer_list<std::pair<const char *, uint16_t>>{
                 {"fread", 0xB0}, {"_fmalloc", 0xD4}, {"_fmalloc", 0x104}, {"fread", 0x135}, {"fread", 0x166}})
            v.push_back(p);
    v.push_back({"fclose", 0x18A});
    std::vector<Logged> out;
    for (auto [n, d] : v) out.push_back({n, rt_seg(r.seg), (uint16_t)(r.off + d)});
    return out;
}

void expect_calls(const std::vector<Logged> &want) {
    ASSERT_EQ(g_log.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g_log[i].callee, want[i].callee) << i;
        EXPECT_EQ(g_log[i].ret_off, want[i].ret_off) << i << " " << want[i].callee;
        EXPECT_EQ(g_log[i].ret_seg, want[i].ret_seg) << i;
    }
}

TEST(ObjectTypes, EveryCopyRegistersAtItsKey) {
    for (const ObjTypesRow &r : kObjTypesRows) gh_expect_program_registers(r.prog, r.seg, r.off);
}

TEST(ObjectTypes, ReadsEveryRecordIntoItsEntryAndItsOwnPathBlocks) {
    const std::vector<PathRecord> three = {{{10, 20}, {-1, -2}}, {{}, {}}, {{7, 8}, {300, 400}}};
    // A length byte of 200, which reads otherwise as a signed byte.
    PathRecord long_path;
    for (int16_t n = 0; n < 200; ++n) {
        long_path.x.push_back((int16_t)(3 * n - 250));
        long_path.y.push_back((int16_t)(1000 - n));
    }
    struct Case {
        const char *what;
        std::vector<PathRecord> records;
        uint16_t count;
        std::string filler;
        int read;
    };
    const Case cases[] = {
        {"no record", {}, 0, "", 0},
        {"one", {{{5, 6}, {9, 10}}}, 1, "", 1},
        {"three, lengths 2, 0, 2", three, 3, "", 3},
        {"an unread tail", three, 2, std::string(9, '\x7F'), 2},
        {"count 8000h", three, 0x8000, "", 0},
        // Every record takes at least its length byte: 5 records of no
        // point in the 7 bytes of their length bytes and the count.
        {"five empty records in 7 bytes", std::vector<PathRecord>(5), 5, "", 5},
        {"200 points, then two", {long_path, three[0]}, 2, "", 2},
    };
    for (const ObjTypesRow &r : kObjTypesRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            TestPlace place;
            start(r, object_type_file(k.records, k.count, k.filler));
            load();
            expect_calls(want_calls(r, k.read));
            ASSERT_NE(tseg(), 0);
            for (int i = 0; i < k.read; ++i) {
                const PathRecord &p = k.records[i];
                ASSERT_EQ(length(i), p.x.size()) << i;
                for (size_t n = 0; n < p.x.size(); ++n) {
                    EXPECT_EQ(point(i, OBJ_TYPE_PATH_X, (int)n), p.x[n]) << i;
                    EXPECT_EQ(point(i, OBJ_TYPE_PATH_Y, (int)n), p.y[n]) << i;
                }
            }
            // The stream variable keeps the closed stream's address.
            EXPECT_NE(mem_rd16(VAR_SEG, (uint16_t)(r.stream + 2)), 0);
        }
    }
}

TEST(ObjectTypes, AFileItCannotUseEndsTheRun) {
    struct Case {
        const char *what;
        std::string file;  // empty: missing
        int fail_alloc;
        const char *cause;
    };
    const Case cases[] = {
        {"missing", "", 0, "the object-type file cannot be opened: No such file or directory"},
        {"no count", "\x01", 0,
         "the object-type file holds no record count: it holds 1 byte, fewer than its record of 2"},
        // A count the file's bytes can hold, above what the table's 16-bit
        // size takes.
        {"count 7282", object_type_file({}, 7282, std::string(7282, '\0')), 0,
         "the object-type file counts more paths than its table can hold"},
        // A count its bytes cannot hold: a byte added at the end (the last
        // word then 4100h), and 5 records counted in 6 bytes, one short of
        // their length bytes and the count.
        {"a byte added", object_type_file({{{1}, {2}}}, 1) + "A", 0,
         "the length of the object-type file does not fit its count of 16640: it holds 8 bytes, and its records and "
         "count need at least 16642"},
        {"five records in 6 bytes", object_type_file(std::vector<PathRecord>(4), 5), 0,
         "the length of the object-type file does not fit its count of 5: it holds 6 bytes, and its records and "
         "count need at least 7"},
        {"no table", object_type_file({{{1}, {2}}}, 1), 1, "no memory for its table of movement paths"},
        {"no path block", object_type_file({{{1}, {2}}}, 1), 3, "no memory for its movement paths"},
    };
    // Each run's child is forked where it stands rather than started afresh:
    // the start-up of the whole test binary costs far more than the load,
    // above all under the sanitizers, and no other thread runs here.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const ObjTypesRow &r : kObjTypesRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            EXPECT_EXIT(
                {
                    TestPlace place;
                    start(r, k.file);
                    g_fail_alloc_at = k.fail_alloc;
                    load();
                },
                ::testing::ExitedWithCode(1), std::string("do2: paths.dat: ") + k.cause + "; the program stops");
        }
    }
}

}  // namespace
