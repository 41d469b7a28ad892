// The prologue voice-clip routines of every copy: the clip loader with a
// missing file, a short one and a size word above the clip buffer's size;
// the two disk players' file names and the handle they keep; the clip
// restarter while a clip plays and after, with the header's offset wrapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/platform_fault.h"
#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/platform_file.h"
#include "runtime/far.h"
#include "runtime/runner.h"
#include "support/host_files.h"
#include "tests/support/guest_harness.h"
#include "tests/support/voc_builder.h"
#include "tests/translated/clips/clip_figures.h"

namespace {

using namespace clipfig;

constexpr uint16_t STREAM_SEG = 0x7000, FAR_SEG = 0x3000, BUF_SEG = 0x5000, BUF_OFF = 0x0010;
constexpr uint8_t UNTOUCHED = 0xAB;

struct ClipRun {
    CpuContext c;
    int vf, ctv;
};

void put_string(uint16_t seg, uint16_t off, const char *s) {
    for (int i = 0;; ++i) {
        mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
        if (!s[i]) break;
    }
}

void start(ClipRun &t, const ClipRow &r, uint16_t vf_answer = 0x0009) {
    gh_reset(&t.c);
    heap_init(STREAM_SEG, 0x8000);
    crt_init();
    EXPECT_EQ(dos_init("."), 0);
    gh_fake_shim(r.crt, r.fopen, "fopen");
    gh_fake_shim(r.crt, r.fread, "fread");
    gh_fake_shim(r.crt, r.fclose, "fclose");
    t.vf = gh_fake(r.vf_seg, r.vf_off, "voice-file start", GH_RET_FAR, vf_answer);
    t.ctv = gh_fake(r.ctv_seg, r.ctv_off, "CT-VOICE start", GH_RET_FAR, 0);
    gh_register(r.prog);
    t.c.DS = rt_seg(r.dgroup);
    mem_wr16(t.c.DS, r.w_buffer, FAR_SEG);
    mem_wr16(t.c.DS, r.w_handle, FAR_SEG);
    mem_wr16(FAR_SEG, r.buffer_off, BUF_OFF);
    mem_wr16(FAR_SEG, (uint16_t)(r.buffer_off + 2), BUF_SEG);
    mem_wr16(FAR_SEG, r.handle_off, 0x7777);
    put_string(t.c.DS, r.mode, "rb");
    for (uint32_t i = 0; i < 0x10000; ++i) mem_wr8(BUF_SEG, (uint16_t)i, UNTOUCHED);
}

uint16_t call(ClipRun &t, uint16_t off, std::initializer_list<uint16_t> args) {
    return gh_far_call_c(&t.c, 0x0000, off, args);
}

TEST(Clips, TheLoaderReadsAtMostTheClipBuffer) {
    for (const ClipRow &r : kClipFigures) {
        SCOPED_TRACE(r.prog);
        const int n = 5;
        const char *missing = "do2: CLIP5.VOC cannot be opened: No such file or directory; the clip buffer keeps what it held\n";
        const char *empty = "do2: CLIP5.VOC is empty; the clip buffer keeps what it held\n";
        const char *damaged = "do2: CLIP5.VOC holds no sound block a voice driver can play; the clip is not played\n";
        const struct {
            uint16_t size;
            long file;  // bytes in the file; -1: no file, -2: a folder in its place
            uint32_t filled;
            uint16_t ax;
            const char *err;  // what standard error holds after two loads
            bool read_fails = false;  // every host read fails (EIO)
            const char *name = "CLIP5.VOC";  // the clip's name entry
        } cases[] = {
            {1000, -1, 0, 0xFFFF, missing},  // missing: the buffer keeps what it held, named once
            {1000, -2, 0, 0xFFFF,
             "do2: CLIP5.VOC cannot be opened: Is a directory; the clip buffer keeps what it held\n"},
            {1000, 0, 0, 0, empty},           // empty: the same
            // An empty name entry names no file: the clip is named by its number.
            {1000, -1, 0, 0xFFFF, "do2: buffered clip 5 has an empty file name; the clip buffer keeps what it held\n",
             false, ""},
            // Bytes that are no voice clip: read as they are, and named once.
            {1000, 300, 300, 0, damaged},     // short: the front of the buffer
            {1000, 5000, 1000, 0, damaged},   // longer: up to the size word
            {60000, 61000, 60000, 0, damaged},  // the whole buffer
            {65000, 65000, 60000, 0, damaged},  // a size word above the buffer's size
            // A read that fails is named with its cause, never as an empty or soundless clip.
            {1000, 300, 0, 0,
             "do2: could not read ./CLIP5.VOC: Input/output error\n",
             true},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(std::to_string(k.size) + " " + std::to_string(k.file));
            TestPlace place;
            ClipRun t;
            start(t, r);
            put_string(t.c.DS, (uint16_t)(r.bnames + 13 * n), k.name);
            mem_wr16(t.c.DS, (uint16_t)(r.sizes + 2 * n), k.size);
            if (k.file >= 0) {
                std::string bytes((size_t)k.file, '\0');
                for (long i = 0; i < k.file; ++i) bytes[(size_t)i] = (char)(i % 251);
                ASSERT_TRUE(write_file("CLIP5.VOC", bytes));
            } else if (k.file == -2) {
                ASSERT_TRUE(make_dir("CLIP5.VOC"));
            }
            platform_file_forget_reports();
            ++g_program_runs;
            if (k.read_fails) platform_fault_arm(PLATFORM_CALL_READ, 1, -1, EIO);
            testing::internal::CaptureStderr();
            EXPECT_EQ(call(t, r.loader, {n}), k.ax);
            EXPECT_EQ(call(t, r.loader, {n}), k.ax);  // the same clip again: said once
            platform_fault_clear();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
            for (uint32_t i : {0u, 1u, k.filled - 1, k.filled, 59999u, 60000u, 64000u}) {
                if (i >= 0xFFF0) continue;
                const uint8_t want = i < k.filled ? (uint8_t)(i % 251) : UNTOUCHED;
                EXPECT_EQ(mem_rd8(BUF_SEG, (uint16_t)(BUF_OFF + i)), want) << i;
            }
            const int fread_call = 4;  // of the second load
            EXPECT_EQ(g_gh_calls[fread_call].stack[0], r.loader + 0x55);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 0), r.bnames + 13 * n);
            EXPECT_EQ(gh_arg(g_gh_calls[0], 3), rt_seg(r.dgroup)) << "the mode string's segment";
        }
    }
}

// A clip file that holds a voice clip loads without a word; one whose
// bytes are no clip a voice driver can play (cut inside its header, or its
// first block damaged) is named once, since the driver would play it without
// a sound and without a word.
TEST(Clips, TheLoaderNamesAClipThatHoldsNoSound) {
    for (const ClipRow &r : kClipFigures) {
        SCOPED_TRACE(r.prog);
        Bytes blocks;
        voc_sound(blocks, 0xA6, Bytes(200, 0x80));
        voc_end(blocks);
        const Bytes whole = voc_file(blocks);
        Bytes damaged_block = whole;
        damaged_block[26] = 0x7E;  // the first block's type: none a driver knows
        const struct {
            const char *what;
            Bytes file;
            bool named;
        } cases[] = {
            {"a clip", whole, false},
            {"cut inside its header", Bytes(whole.begin(), whole.begin() + 12), true},
            {"its first block damaged", damaged_block, true},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(k.what);
            TestPlace place;
            ClipRun t;
            start(t, r);
            put_string(t.c.DS, (uint16_t)(r.bnames + 13 * 5), "CLIP5.VOC");
            mem_wr16(t.c.DS, (uint16_t)(r.sizes + 2 * 5), (uint16_t)whole.size());
            ASSERT_TRUE(write_file("CLIP5.VOC", std::string(k.file.begin(), k.file.end())));
            platform_file_forget_reports();
            ++g_program_runs;
            testing::internal::CaptureStderr();
            call(t, r.loader, {5});
            call(t, r.loader, {5});
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      k.named ? "do2: CLIP5.VOC holds no sound block a voice driver can play; the clip is not played\n"
                              : "");
        }
    }
}

TEST(Clips, TheDiskPlayersPassTheNameAndKeepTheResult) {
    for (const ClipRow &r : kClipFigures) {
        SCOPED_TRACE(r.prog);
        const struct {
            uint16_t off, table, n;
        } players[] = {{r.disk, r.names, 26}, {r.disk, r.names, 0}, {r.buffered, r.bnames, 10}, {r.buffered, r.bnames, 19}};
        for (const auto &p : players) {
            if (!p.off) continue;
            for (uint16_t answer : {0x0000, 0x0006}) {
                ClipRun t;
                start(t, r, answer);
                EXPECT_EQ(call(t, p.off, {p.n}), answer);
                EXPECT_EQ(mem_rd16(FAR_SEG, r.handle_off), answer);
                ASSERT_EQ(g_gh_call_count, 1);
                EXPECT_EQ(g_gh_calls[0].fake, t.vf);
                EXPECT_EQ(gh_arg(g_gh_calls[0], 0), p.table + 13 * p.n);
                EXPECT_EQ(gh_arg(g_gh_calls[0], 1), t.c.DS);
                EXPECT_EQ(g_gh_calls[0].stack[0], p.off + 0x1B);
            }
        }
    }
    // The fourth program's last clip name.
    ClipRun t;
    start(t, kClipFigures[3]);
    call(t, kClipFigures[3].disk, {26});
    EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 0x0566);
    // The second program's buffered names start right behind its 20 sizes.
    EXPECT_EQ(kClipFigures[1].bnames, kClipFigures[1].sizes + 40);
}

// A clip whose name entry is empty is named once by its number and table;
// the voice-file start is still called, as the guest calls it.
TEST(Clips, TheDiskPlayersNameAClipOfAnEmptyEntryByItsNumber) {
    for (const ClipRow &r : kClipFigures) {
        SCOPED_TRACE(r.prog);
        const struct {
            uint16_t off, table, n;
            const char *err;
        } players[] = {{r.disk, r.names, 4, "do2: clip 4 has an empty file name; the clip is not played\n"},
                       {r.buffered, r.bnames, 7, "do2: buffered clip 7 has an empty file name; the clip is not played\n"}};
        for (const auto &p : players) {
            if (!p.off) continue;
            ClipRun t;
            start(t, r, 0);
            put_string(t.c.DS, (uint16_t)(p.table + 13 * p.n), "");
            ++g_program_runs;
            testing::internal::CaptureStderr();
            call(t, p.off, {p.n});
            call(t, p.off, {p.n});
            EXPECT_EQ(testing::internal::GetCapturedStderr(), p.err);
            EXPECT_EQ(g_gh_call_count, 2);
            EXPECT_EQ(g_gh_calls[0].fake, t.vf);
        }
    }
}

TEST(Clips, TheRestarterWaitsForTheClipToEnd) {
    for (const ClipRow &r : kClipFigures) {
        SCOPED_TRACE(r.prog);
        ClipRun t;
        start(t, r);
        mem_wr16(BUF_SEG, (uint16_t)(BUF_OFF + 0x14), 0x001A);
        mem_wr16(t.c.DS, r.status, 0xFFFF);
        // While a clip plays: no call, and no byte outside the stack changes.
        static uint8_t before[0x100000];
        for (uint32_t a = 0; a < 0x100000; ++a) before[a] = ram[a];
        call(t, r.restarter, {});
        EXPECT_EQ(g_gh_call_count, 0);
        const uint32_t stack_lo = t.c.SS * 16u + (uint16_t)(gh_sp_after_args() - 0x20);
        const uint32_t stack_hi = t.c.SS * 16u + gh_sp_after_args();
        int changed = 0;
        for (uint32_t a = 0; a < 0x100000; ++a)
            if (ram[a] != before[a] && (a < stack_lo || a >= stack_hi)) ++changed;
        EXPECT_EQ(changed, 0);

        // No clip plays: the status word alone is 0, the words around it are not.
        mem_wr16(t.c.DS, (uint16_t)(r.status - 2), 0xFFFF);
        mem_wr16(t.c.DS, r.status, 0);
        mem_wr16(t.c.DS, (uint16_t)(r.status + 2), 0xFFFF);
        EXPECT_EQ(call(t, r.restarter, {}), 0);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].fake, t.ctv);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), BUF_OFF + 0x1A);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), BUF_SEG);
        EXPECT_EQ(g_gh_calls[0].stack[0], r.restarter + 0x3B);
        EXPECT_EQ(mem_rd16(FAR_SEG, r.buffer_off), BUF_OFF) << "g_clip_buffer is not moved";

        // A header word that carries the offset past FFFFh wraps in the segment.
        mem_wr16(FAR_SEG, r.buffer_off, 0xFFF0);
        mem_wr16(BUF_SEG, (uint16_t)(0xFFF0 + 0x14), 0x0030);
        call(t, r.restarter, {});
        EXPECT_EQ(gh_arg(g_gh_calls[1], 0), 0x0020);
        EXPECT_EQ(gh_arg(g_gh_calls[1], 1), BUF_SEG);
    }
}

// The copy list read as it stands, for the comparison only: the program data
// rows and the routine rows.
struct ClipDataCopy {
    const char *prog;
    uint16_t v[19];
};
const ClipDataCopy kClipDataCopies[] = {
#define CLIP_DATA(prog, ...) {#prog, {__VA_ARGS__}},
#define RECOMP_COPY(...)
#include "translated/clips/clips.inc"
#undef RECOMP_COPY
#undef CLIP_DATA
};
struct ClipRoutineCopy {
    const char *prog;
    uint16_t seg, off;
    const char *routine;
};
const ClipRoutineCopy kClipRoutineCopies[] = {
#define CLIP_DATA(...)
#define RECOMP_COPY(prog, seg, off, isr, routine, data) {#prog, 0x##seg, 0x##off, #routine},
#include "translated/clips/clips.inc"
#undef RECOMP_COPY
#undef CLIP_DATA
};

TEST(ClipRows, EveryCopyRowHoldsItsProgramsFigures) {
    ASSERT_EQ(std::size(kClipDataCopies), std::size(kClipFigures));
    for (size_t i = 0; i < std::size(kClipFigures); ++i) {
        const ClipRow &f = kClipFigures[i];
        const ClipDataCopy &d = kClipDataCopies[i];
        SCOPED_TRACE(f.prog);
        EXPECT_STREQ(d.prog, f.prog);
        const uint16_t want[19] = {f.dgroup, f.mode,  f.sizes, f.names,  f.bnames, f.w_buffer, f.buffer_off,
                                   f.w_handle, f.handle_off, f.status, f.crt, f.fopen, f.fread, f.fclose,
                                   f.vf_seg, f.vf_off, f.ctv_seg, f.ctv_off};
        for (int k = 0; k < 18; ++k) EXPECT_EQ(d.v[k], want[k]) << "column " << k;
        EXPECT_EQ(d.v[18], 0) << "no further column";
    }
    // The routine rows: every routine of every program at its figure's offset.
    size_t n = 0;
    for (const ClipRow &f : kClipFigures) {
        const struct {
            const char *routine;
            uint16_t off;
        } want[] = {{"loader", f.loader}, {"disk", f.disk}, {"buffered", f.buffered}, {"restarter", f.restarter}};
        for (const auto &w : want) {
            if (!w.off && std::strcmp(w.routine, "loader") != 0) continue;
            SCOPED_TRACE(std::string(f.prog) + " " + w.routine);
            ASSERT_LT(n, std::size(kClipRoutineCopies));
            EXPECT_STREQ(kClipRoutineCopies[n].prog, f.prog);
            EXPECT_STREQ(kClipRoutineCopies[n].routine, w.routine);
            EXPECT_EQ(kClipRoutineCopies[n].seg, 0);
            EXPECT_EQ(kClipRoutineCopies[n].off, w.off);
            ++n;
        }
    }
    EXPECT_EQ(n, std::size(kClipRoutineCopies));
}

// Every routine of every copy is registered under its name as an ordinary
// far routine, without the interrupt-handler flag.
TEST(Clips, EveryCopyIsRegisteredUnderItsName) {
    for (const ClipRow &r : kClipFigures) {
        far_reset();
        recomp_find_program(r.prog)->register_fn();
        for (int i = 0; i < 4; ++i) {
            const uint16_t off = i == 0 ? r.loader : i == 1 ? r.disk : i == 2 ? r.buffered : r.restarter;
            if (i == 1 && !r.disk) continue;  // the second program has no disk-clip player
            const FarEntry *f = far_find_key(off);
            ASSERT_NE(f, nullptr) << r.prog << " " << off;
            char name[32];
            std::snprintf(name, sizeof name, "f_%s_0000_%04X", r.prog, off);
            EXPECT_STREQ(f->name, name);
            EXPECT_EQ(f->flags, 0u) << name;
        }
    }
}

}  // namespace
