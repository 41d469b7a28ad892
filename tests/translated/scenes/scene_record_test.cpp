// The scene and menu programs' record copy: every load and save run the way
// its program runs it, on a game folder with JM.REF absent, short or whole,
// through the program's own C-library bindings.
#include "tests/translated/scenes/scene_env.h"
#include "machine/platform_file.h"
#include "runtime/runner.h"
#include "translated/chain/ref_record.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct Row {
    const char *prog;
    uint16_t seg, off, crt, fopen, transfer, fclose, mode, copy_seg, copy_off;
};
const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fo, tr, fc, mode, cs, co) {#prog, 0x##seg, 0x##off, crt, fo, tr, fc, mode, cs, co},
#include "tests/translated/scenes/figures/scene_record.inc"
#undef RECOMP_COPY
};

// Each load and save as the programs' code has it, written down apart from
// the copy list: the return offsets of the three calls, whether it writes,
// the record copy (segment, offset) and its size.
struct Rets {
    const char *prog;
    uint16_t seg, off, ret[3];
    bool save;
    uint16_t copy_seg, copy_off, size;
};
const Rets kRets[] = {
    {"epil", 0x0000, 0x0000, {0x001E, 0x0042, 0x0050}, false, 0x107D, 0x0042, 42},
    {"ove", 0x010A, 0x0002, {0x0020, 0x0044, 0x0052}, false, 0x0F13, 0x0042, 42},
    {"ove", 0x010A, 0x005B, {0x0079, 0x009D, 0x00AB}, true, 0x0F13, 0x0042, 42},
    {"score", 0x0000, 0x0000, {0x001E, 0x0042, 0x0050}, false, 0x0F2D, 0x0042, 42},
    {"so", 0x0000, 0x0000, {0x001E, 0x0042, 0x0050}, false, 0x0F77, 0x0048, 42},
    {"so", 0x0000, 0x0059, {0x0077, 0x009B, 0x00A9}, true, 0x0F77, 0x0048, 42},
    {"tit", 0x00D5, 0x0008, {0x0026, 0x004A, 0x0058}, false, 0x0E92, 0x0042, 42},
    {"vis2", 0x0000, 0x0000, {0x001E, 0x0042, 0x0050}, false, 0x0F38, 0x0042, 42},
    {"vis4", 0x0000, 0x0000, {0x001E, 0x0042, 0x0050}, false, 0x0F7D, 0x0042, 42},
    {"vis5", 0x0000, 0x0000, {0x001E, 0x0042, 0x0050}, false, 0x0EF1, 0x0042, 42},
};

uint8_t image_byte(int i) { return (uint8_t)(0xA0 + i); }
uint8_t file_byte(int i) { return (uint8_t)(0x10 + 3 * i); }

const Rets &rets_of(const Row &r) {
    for (const Rets &x : kRets)
        if (!std::strcmp(x.prog, r.prog) && x.seg == r.seg && x.off == r.off) return x;
    ADD_FAILURE() << r.prog;
    return kRets[0];
}

bool is_save(const Row &r) { return rets_of(r).save; }

// Runs the row with JM.REF holding `bytes` bytes (-1: no file); the copy
// starts with the image's bytes.
CpuContext run(const Row &r, int bytes) {
    CpuContext c;
    scene_machine(&c, r.prog);
    scene_register(&c, r.prog);
    remove_path("game/JM.REF");
    if (bytes >= 0) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += (char)file_byte(i);
        EXPECT_TRUE(write_file("game/JM.REF", s));
    }
    scene_put_str(c.DS, r.mode, is_save(r) ? "wb" : "rb");
    scene_put_str(c.DS, (uint16_t)(r.mode + 3), "JM.REF");
    const Rets &f = rets_of(r);
    for (int i = 0; i < 48; ++i) mem_wr8(rt_seg(f.copy_seg), (uint16_t)(f.copy_off + i), image_byte(i));
    c.BX = 0x1234;
    gh_far_call_c(&c, r.seg, r.off, {});
    const char *transfer = is_save(r) ? "fwrite" : "fread";
    const std::vector<std::string> want = {"fopen", transfer, "fclose"};
    EXPECT_EQ(scene_callees(), want);
    for (size_t i = 0; i < g_scene_calls.size() && i < 3; ++i) {
        EXPECT_EQ(g_scene_calls[i].ret_seg, rt_seg(r.seg));
        EXPECT_EQ(g_scene_calls[i].ret_off, rets_of(r).ret[i]) << i;
    }
    return c;
}

// Loads: 42 bytes replace the copy's 42, a shorter file only the bytes it
// holds, a missing file none; the bytes after the record are never touched.
// A file shorter than the record is named once with the bytes it holds, a
// missing one as missing; a whole one, and one of the 38 bytes a fresh start
// writes, say nothing.
TEST(SceneRecordLoad, EveryCopyWithEveryFileLength) {
    TestPlace place;
    for (const Row &r : kRows) {
        if (is_save(r)) continue;
        for (int bytes : {50, 42, 41, 40, 39, 38, 20, 0, -1}) {
            SCOPED_TRACE(std::string(r.prog) + " file " + std::to_string(bytes));
            platform_file_forget_reports();  // each length a run of its own
            ++g_program_runs;
            testing::internal::CaptureStderr();
            run(r, bytes);
            const std::string err = testing::internal::GetCapturedStderr();
            if (bytes < 0)
                EXPECT_EQ(err, "do2: JM.REF cannot be opened: No such file or directory; the program goes on without it\n");
            else if (bytes < 42 && bytes != 38)
                EXPECT_EQ(err, "do2: JM.REF holds " + std::to_string(bytes) + " bytes, fewer than its record of 42; the "
                               "program goes on\n");
            else
                EXPECT_EQ(err, "");
            const Rets &f = rets_of(r);
            for (int i = 0; i < 48; ++i) {
                const bool from_file = i < f.size && i < bytes;
                ASSERT_EQ(mem_rd8(rt_seg(f.copy_seg), (uint16_t)(f.copy_off + i)), from_file ? file_byte(i) : image_byte(i))
                    << i;
            }
        }
    }
}

// Saves: the 42 bytes of the copy become the file, whatever it held.
TEST(SceneRecordSave, EveryCopyWritesTheWholeRecord) {
    TestPlace place;
    for (const Row &r : kRows) {
        if (!is_save(r)) continue;
        for (int bytes : {20, -1}) {
            SCOPED_TRACE(std::string(r.prog) + " file " + std::to_string(bytes));
            run(r, bytes);
            const std::string file = read_file("game/JM.REF");
            ASSERT_EQ(file.size(), (size_t)rets_of(r).size);
            for (size_t i = 0; i < file.size(); ++i) EXPECT_EQ((uint8_t)file[i], image_byte(i)) << i;
        }
    }
}

// A folder where JM.REF should be: the save writes nothing and returns.
TEST(SceneRecordSave, UnwritableFileIsLeftAlone) {
    TestPlace place;
    for (const Row &r : kRows) {
        if (!is_save(r)) continue;
        SCOPED_TRACE(r.prog);
        remove_path("game/JM.REF");
        ASSERT_TRUE(make_dir("game"));
        ASSERT_TRUE(make_dir("game/JM.REF"));
        CpuContext c;
        scene_machine(&c, r.prog);
        scene_register(&c, r.prog);
        scene_put_str(c.DS, r.mode, "wb");
        scene_put_str(c.DS, (uint16_t)(r.mode + 3), "JM.REF");
        gh_far_call_c(&c, r.seg, r.off, {});
        EXPECT_TRUE(path_is_dir("game/JM.REF"));
        remove_path("game/JM.REF");
    }
}

// vis4's frame exit, entered as the end of a frame: SP from BP, BP popped,
// the far return address removed.
TEST(SceneFrameExit, RestoresTheFrameAndReturnsFar) {
    CpuContext c;
    gh_reset(&c);
    gh_register("vis4");
    gh_expect_registered("vis4", 0x0001, 0x0045);
    gh_push(&c, rt_seg(GH_CALLER_SEG));
    gh_push(&c, GH_CALLER_OFF);
    const uint16_t ret_sp = c.SP;
    gh_push(&c, 0xBEEF);
    c.BP = c.SP;
    c.SP = (uint16_t)(c.SP - 6);
    f_vis4_0001_0045(&c);
    EXPECT_EQ(c.BP, 0xBEEF);
    EXPECT_EQ(c.SP, (uint16_t)(ret_sp + 4));
}

}  // namespace
