#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/crt_shim.h"
#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "tests/machine/crt_call.h"
#include "tests/machine/crt_guest.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"

namespace {

using namespace crt_test;

constexpr uint16_t kStrSeg = 0x2000;   // names and modes
constexpr uint16_t kBufSeg = 0x3000;   // transfer buffers
constexpr uint16_t kNameOff = 0x0000;
constexpr uint16_t kModeOff = 0x0200;

// A game folder "game" with a 25-byte DATA.BIN (spelled Data.Bin on disk),
// a folder DIR.DAT and a 3-byte FULL.DAT, which the tests write under a
// file-size limit, as a full disk shows.
class CrtStreamShim : public ::testing::Test {
protected:
    TestPlace place;  // a folder of its own, entered before SetUp
    void SetUp() override {
        mem_reset();
        heap_init(0x1000, 0xA000);
        mkdir("game", 0755);
        mkdir("game/Dir.Dat", 0755);
        ASSERT_TRUE(write_file("game/Data.Bin", bytes25()));
        ASSERT_TRUE(write_file("game/FULL.DAT", "old"));
        unsetenv("DO2_TRACE_IO");
        ASSERT_EQ(dos_init("game"), 0);
        crt_init();
    }
    void TearDown() override {
        unsetenv("DO2_TRACE_IO");
        crt_init();
        dos_init(".");
    }

    uint32_t fopen_(const std::string &name, const std::string &mode) {
        put_cstr(kStrSeg, kNameOff, name);
        put_cstr(kStrSeg, kModeOff, mode);
        CpuContext c = fresh_context();
        EXPECT_EQ(call_shim(c, s_fopen, {kNameOff, kStrSeg, kModeOff, kStrSeg}), 0);
        return dxax(c);
    }
    uint16_t fread_(uint32_t stream, uint16_t off, uint16_t size, uint16_t count) {
        CpuContext c = fresh_context();
        call_shim(c, s_fread, {off, kBufSeg, size, count, (uint16_t)stream, (uint16_t)(stream >> 16)});
        return c.AX;
    }
    uint16_t fwrite_(uint32_t stream, uint16_t off, uint16_t size, uint16_t count) {
        CpuContext c = fresh_context();
        call_shim(c, s_fwrite, {off, kBufSeg, size, count, (uint16_t)stream, (uint16_t)(stream >> 16)});
        return c.AX;
    }
    uint16_t fseek_(uint32_t stream, int32_t offset, uint16_t origin) {
        CpuContext c = fresh_context();
        call_shim(c, s_fseek,
                  {(uint16_t)stream, (uint16_t)(stream >> 16), (uint16_t)offset, (uint16_t)((uint32_t)offset >> 16),
                   origin});
        return c.AX;
    }
    uint16_t fclose_(uint32_t stream) {
        CpuContext c = fresh_context();
        call_shim(c, s_fclose, {(uint16_t)stream, (uint16_t)(stream >> 16)});
        return c.AX;
    }
    static uint8_t flags_of(uint32_t stream) {
        return mem_rd8(fptr_seg(stream), (uint16_t)(fptr_off(stream) + CRT_STREAM_FLAG_BYTE));
    }
    static long host_pos(uint32_t stream) { return std::ftell(g_crt_streams[crt_stream_slot(stream)].file); }
};

// ---- fopen ----------------------------------------------------------------------

struct ModeCase {
    const char *mode;
    const char *host;
    uint8_t flags;
    const char *after_write;  // DATA.BIN after "XY" was written at the start (null: no write)
};

const ModeCase kModes[] = {
    {"rb", "rb", 0x01, nullptr},
    {"wb", "wb", 0x02, "XY"},
    {"r+b", "r+b", 0x03, "XY23456789abcdefghijklmno"},
    {"rt", "rb", 0x01, nullptr},
    {"w+", "w+b", 0x03, "XY"},
    {"a", "ab", 0x02, "0123456789abcdefghijklmnoXY"},
    {"r", "rb", 0x01, nullptr},
    {"rwa+tb", "rwa+b", 0x03, nullptr},  // the first five of r, w, a, + count
};

TEST_F(CrtStreamShim, ModeStringsGiveHostModeAndFlagByte) {
    mem_write_block(kBufSeg, 0, "XY", 2);
    for (const ModeCase &m : kModes) {
        char host[8];
        crt_host_mode(m.mode, host);
        EXPECT_STREQ(host, m.host) << m.mode;
        EXPECT_EQ(crt_mode_flags(m.mode), m.flags) << m.mode;
        if (std::string(m.mode) == "rwa+tb") continue;

        ASSERT_TRUE(write_file("game/Data.Bin", bytes25()));
        uint32_t s = fopen_("data.bin", m.mode);
        ASSERT_EQ(fptr_seg(s), g_crt_stream_seg) << m.mode;
        EXPECT_EQ(fptr_off(s), 0) << m.mode;
        EXPECT_EQ(flags_of(s), m.flags) << m.mode;
        EXPECT_EQ(mem_rd8(g_crt_stream_seg, CRT_STREAM_HANDLE_BYTE), 5) << m.mode;
        if (m.after_write) {
            EXPECT_EQ(fwrite_(s, 0, 1, 2), 2) << m.mode;
        }
        EXPECT_EQ(fclose_(s), 0) << m.mode;
        EXPECT_EQ(read_file("game/Data.Bin"), m.after_write ? m.after_write : bytes25()) << m.mode;
    }
}

TEST_F(CrtStreamShim, OpenOfAMissingFile) {
    struct {
        const char *mode;
        bool opens;
    } const kCases[] = {{"rb", false}, {"r+b", false}, {"wb", true}};
    for (const auto &k : kCases) {
        uint32_t s = fopen_("NEW.DAT", k.mode);
        EXPECT_EQ(s != 0, k.opens) << k.mode;
        EXPECT_EQ(g_crt_streams[0].file != nullptr, k.opens) << k.mode;
        // A new file gets its name when it is closed whole.
        EXPECT_FALSE(path_exists("game/NEW.DAT")) << k.mode;
        if (s != 0) {
            EXPECT_EQ(fclose_(s), 0) << k.mode;
        }
        EXPECT_EQ(path_exists("game/NEW.DAT"), k.opens) << k.mode;
    }
}

TEST_F(CrtStreamShim, FolderOrMissingFolderIsNoStream) {
    EXPECT_EQ(fopen_("DIR.DAT", "rb"), 0u);
    EXPECT_EQ(fopen_("DIR.DAT", "wb"), 0u);
    EXPECT_EQ(fopen_("NOPE\\X.DAT", "wb"), 0u);
    EXPECT_EQ(fopen_("..\\x", "wb"), (uint32_t)g_crt_stream_seg << 16);  // stays in the folder
    EXPECT_EQ(fclose_((uint32_t)g_crt_stream_seg << 16), 0);
    EXPECT_TRUE(path_exists("game/x"));
    EXPECT_FALSE(path_exists("x"));
}

TEST_F(CrtStreamShim, TheTwentyFirstOpenFails) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(fopen_("DATA.BIN", "rb"), (uint32_t)g_crt_stream_seg << 16 | (i * 16)) << i;
    EXPECT_EQ(fopen_("DATA.BIN", "rb"), 0u);
    EXPECT_EQ(fclose_((uint32_t)g_crt_stream_seg << 16 | 0x70), 0);
    EXPECT_EQ(fopen_("DATA.BIN", "rb"), (uint32_t)g_crt_stream_seg << 16 | 0x70);  // the lowest free slot
}

TEST_F(CrtStreamShim, OpenMakesTheStreamAreaWhenThereIsNone) {
    crt_init();
    heap_free(g_crt_stream_seg);
    g_crt_stream_seg = 0;
    uint32_t s = fopen_("DATA.BIN", "rb");
    EXPECT_NE(g_crt_stream_seg, 0);
    EXPECT_EQ(s, (uint32_t)g_crt_stream_seg << 16);
}

TEST_F(CrtStreamShim, OpenFailsWithoutAStreamArea) {
    heap_init(0x1000, 0x1001);  // too small for the area
    g_crt_stream_seg = 0;
    EXPECT_EQ(fopen_("DATA.BIN", "rb"), 0u);
    EXPECT_EQ(g_crt_stream_seg, 0);
    for (const CrtStream &s : g_crt_streams) EXPECT_EQ(s.file, nullptr);
}

TEST_F(CrtStreamShim, TraceLines) {
    setenv("DO2_TRACE_IO", "1", 1);
    ASSERT_EQ(dos_init("game"), 0);  // the file layer reads the switch where it is set up
    testing::internal::CaptureStderr();
    uint32_t s = fopen_("data.bin", "rb");
    fopen_("none.bin", "rb");
    CpuContext c = fresh_context();
    call_shim(c, s_fread, {0x0010, kBufSeg, 3, 4, (uint16_t)s, (uint16_t)(s >> 16)});
    call_shim(c, s_fread, {0x0010, kBufSeg, 3, 4, 0, 0});
    // The handle opens of the file layer and the reads of the short-read rule.
    const int h = dos_open("data.bin", 2, 0);
    dos_open("none.bin", 0, 0);
    dos_close(h);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "fopen(\"data.bin\", \"rb\") -> game/Data.Bin\n"
              "fopen(\"none.bin\", \"rb\") -> FAILED\n"
              "fread(3000:0010, 3, 4, iob 0) from 0100:1234\n"
              "read(\"data.bin\") 12 of 12 bytes\n"
              "fread(3000:0010, 3, 4, iob -1) from 0100:1234\n"
              "open(\"data.bin\", 2) -> game/Data.Bin\n"
              "open(\"none.bin\", 0) -> FAILED\n");
}

// A read whose file ends inside it names the file once, with the bytes
// asked and delivered, at the next open of another file: from the file's
// start as a record, further on by its place. A read of all it asks says
// nothing, nor a read from no stream.
TEST_F(CrtStreamShim, AFreadTheFileEndsInsideNamesItOnce) {
    struct Case {
        const char *what;
        uint16_t skip, size, count;  // a whole read of `skip` bytes first
        const char *err;
    } const cases[] = {
        {"from the start", 0, 10, 3, "do2: data.bin holds 25 bytes, fewer than its record of 30; the program goes on\n"},
        {"further on", 20, 1, 8, "do2: data.bin ends 5 bytes into a read of 8 bytes at byte 20; the program goes on\n"},
        {"whole", 0, 5, 2, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        const uint32_t s = fopen_("data.bin", "rb");
        testing::internal::CaptureStderr();
        if (k.skip) fread_(s, 0, k.skip, 1);
        fread_(s, 0, k.size, k.count);
        fread_(s, 0, k.size, k.count);
        fread_(0, 0, k.size, k.count);
        fopen_("FULL.DAT", "rb");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        crt_init();
    }
}

// ---- fread, fwrite ------------------------------------------------------------------

struct ReadCase {
    uint16_t size, count;
    uint16_t items;
    size_t bytes;
    uint8_t flags;  // after the read
};

const ReadCase kReads[] = {
    {10, 3, 2, 25, 0x11}, {0, 5, 0, 0, 0x01}, {5, 5, 5, 25, 0x01}, {1, 30, 25, 25, 0x11},
    {25, 1, 1, 25, 0x01}, {26, 1, 0, 25, 0x11}, {7, 0, 0, 0, 0x01},
};

TEST_F(CrtStreamShim, FreadCountsWholeItemsAndMarksTheEnd) {
    for (const ReadCase &r : kReads) {
        mem_fill_block(kBufSeg, 0, 0xEE, 64);
        uint32_t s = fopen_("DATA.BIN", "rb");
        EXPECT_EQ(fread_(s, 0, r.size, r.count), r.items) << r.size << "x" << r.count;
        EXPECT_EQ(get_bytes(kBufSeg, 0, r.bytes), bytes25().substr(0, r.bytes)) << r.size << "x" << r.count;
        EXPECT_EQ(mem_rd8(kBufSeg, (uint16_t)r.bytes), 0xEE) << r.size << "x" << r.count;
        EXPECT_EQ(flags_of(s), r.flags) << r.size << "x" << r.count;
        fclose_(s);
    }
}

TEST_F(CrtStreamShim, FreadWrapsInTheBufferSegment) {
    uint32_t s = fopen_("DATA.BIN", "rb");
    EXPECT_EQ(fread_(s, 0xFFFA, 1, 10), 10);
    EXPECT_EQ(get_bytes(kBufSeg, 0xFFFA, 6), "012345");
    EXPECT_EQ(get_bytes(kBufSeg, 0x0000, 4), "6789");
    EXPECT_EQ(mem_rd8(kBufSeg + 0x1000, 0x0000), 0);  // nothing behind the segment
}

TEST_F(CrtStreamShim, InvalidStreamsTouchNothing) {
    const uint32_t kBad[] = {0, (uint32_t)g_crt_stream_seg << 16 | 0x10, (uint32_t)g_crt_stream_seg << 16 | 0x08,
                             0x12340000};
    for (uint32_t bad : kBad) {
        EXPECT_EQ(fread_(bad, 0, 1, 5), 0);
        EXPECT_EQ(g_shim_writes, 0u);
        EXPECT_EQ(fwrite_(bad, 0, 1, 5), 0);
        EXPECT_EQ(fseek_(bad, 0, 0), 0xFFFF);
        EXPECT_EQ(g_shim_writes, 0u);
        EXPECT_EQ(fclose_(bad), 0xFFFF);
        EXPECT_EQ(g_shim_writes, 0u);
        CpuContext c = fresh_context();
        call_shim(c, s_rewind, {(uint16_t)bad, (uint16_t)(bad >> 16)});
        EXPECT_EQ(g_shim_writes, 0u) << std::hex << bad;
    }
}

TEST_F(CrtStreamShim, FwriteWritesWholeItems) {
    mem_write_block(kBufSeg, 0xFFFE, "ABCDEF", 2);
    mem_write_block(kBufSeg, 0x0000, "CDEF", 4);
    uint32_t s = fopen_("OUT.DAT", "wb");
    EXPECT_EQ(fwrite_(s, 0xFFFE, 3, 2), 2);
    EXPECT_EQ(fwrite_(s, 0, 0, 2), 0);
    EXPECT_EQ(fwrite_(s, 0, 2, 0), 0);
    EXPECT_EQ(flags_of(s), 0x02);
    EXPECT_EQ(fclose_(s), 0);
    EXPECT_EQ(read_file("game/OUT.DAT"), "ABCDEF");
}

TEST_F(CrtStreamShim, AFullDiskShowsAsAnErrorFlagOrAFailedClose) {
    FileSizeLimit limit(100);  // room for the message in the captured standard error
    ASSERT_TRUE(limit.ok);
    // A short write is an error at once.
    uint32_t s = fopen_("FULL.DAT", "wb");
    ASSERT_NE(s, 0u);
    EXPECT_LT(fwrite_(s, 0, 10000, 3), 3);
    EXPECT_EQ(flags_of(s), 0x02 | 0x20);
    testing::internal::CaptureStderr();
    fclose_(s);
    testing::internal::GetCapturedStderr();
    // A write the host only buffered fails when the stream is closed.
    // (The capture flushes every stream as it starts: it starts first.) A
    // run names a file once: this stands for a run of its own.
    platform_file_forget_reports();
    testing::internal::CaptureStderr();
    s = fopen_("FULL.DAT", "wb");
    EXPECT_EQ(fwrite_(s, 0, 1, 200), 200);
    EXPECT_EQ(fclose_(s), 0xFFFF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: could not write game/FULL.DAT; it is left as it was: File too large\n");
    EXPECT_EQ(read_file("game/FULL.DAT"), "old");
    EXPECT_EQ(crt_stream_slot(s), -1);  // the slot is free all the same
    EXPECT_EQ(get_bytes(g_crt_stream_seg, 0, 16), std::string(16, '\0'));
}

// A file opened to be written anew keeps its old bytes until it is closed
// whole: a full disk (a file-size limit here) shows to the program as before,
// as a short count and the error flag, while the old file stays and one line
// names it. The program reads back what it wrote; a stream it leaves open is
// put in place when the runtime closes it.
TEST_F(CrtStreamShim, AFileWrittenAnewReplacesTheOldOneOnlyWhenWhole) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    limit.rlim_cur = 100;
    uint32_t s = fopen_("DATA.BIN", "wb");
    ASSERT_NE(s, 0u);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const uint16_t items = fwrite_(s, 0, 10000, 3);
    const uint8_t flags = flags_of(s);
    CpuContext c = fresh_context();
    call_shim(c, s_rewind, {(uint16_t)s, (uint16_t)(s >> 16)});  // clears the error flag
    testing::internal::CaptureStderr();
    const uint16_t closed = fclose_(s);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_LT(items, 3);
    EXPECT_EQ(flags, 0x02 | 0x20);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(err, "do2: could not write game/Data.Bin; it is left as it was: File too large\n");
    EXPECT_EQ(read_file("game/Data.Bin"), bytes25());
    EXPECT_TRUE(side_files("game/Data.Bin").empty());

    // Written and read back: the old file stays until the close.
    mem_write_block(kBufSeg, 0x0100, "XYZ", 3);
    s = fopen_("DATA.BIN", "w+b");
    EXPECT_EQ(fwrite_(s, 0x0100, 1, 3), 3);
    EXPECT_EQ(fseek_(s, 0, 0), 0);
    EXPECT_EQ(fread_(s, 0x0200, 1, 3), 3);
    EXPECT_EQ(get_bytes(kBufSeg, 0x0200, 3), "XYZ");
    EXPECT_EQ(read_file("game/Data.Bin"), bytes25());
    EXPECT_EQ(fclose_(s), 0);
    EXPECT_EQ(read_file("game/Data.Bin"), "XYZ");

    // Left open by the program: the runtime's close puts it in place.
    s = fopen_("DATA.BIN", "wb");
    EXPECT_EQ(fwrite_(s, 0x0100, 1, 2), 2);
    crt_close_streams();
    EXPECT_EQ(read_file("game/Data.Bin"), "XY");
}

// The same writes of a program in a game folder that takes side files and
// in one that takes no new file (mode 555 holding the file at mode 666, run
// as the user nobody), where the file is written in place: the program sees
// the same counts, error flags and results on both (a seek from the end and
// a read see only what it wrote, not the old file's longer length), one
// line names a failure on both, and the file ends with the same bytes: the
// new ones when every write went through, the old ones when one failed (a
// file-size limit, shown at the flush of a seek).
TEST_F(CrtStreamShim, AFileWrittenInPlaceLooksToTheProgramAsASideFileDoes) {
    open_place_to_all(place);
    struct Case {
        const char *what;
        uint16_t bytes;  // written at the start
        bool limited;    // under a file-size limit of 100 bytes
    } const cases[] = {
        {"shorter than the old file", 10, false},
        {"longer than the old file", 300, false},
        {"cut by a file-size limit", 300, true},
    };
    std::string body(300, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = (char)('A' + i % 26);
    mem_write_block(kBufSeg, 0, body.data(), body.size());
    for (const Case &k : cases) {
        std::string seen[2], said[2];
        for (int in_place : {0, 1}) {
            const std::string what = std::string(k.what) + (in_place ? ", in place" : ", side file");
            chmod("game", 0755);
            ASSERT_TRUE(write_file("game/Data.Bin", bytes25())) << what;
            ASSERT_EQ(chmod("game/Data.Bin", 0666), 0) << what;
            if (in_place) {
                ASSERT_EQ(chmod("game", 0555), 0) << what;
            }
            platform_file_forget_reports();
            const BoundedRun r = run_as_nobody([&] {
                FileSizeLimit limit(k.limited ? 100 : RLIM_INFINITY);
                const uint32_t s = fopen_("DATA.BIN", "w+b");
                if (s == 0) return std::string("not opened");
                std::string out = "wrote " + std::to_string(fwrite_(s, 0, 1, k.bytes));
                out += ", flags " + std::to_string(flags_of(s));
                out += "; to the end " + std::to_string(fseek_(s, 0, 2));
                out += ", read " + std::to_string(fread_(s, 0x1000, 1, 10)) + ", flags " + std::to_string(flags_of(s));
                out += "; to the start " + std::to_string(fseek_(s, 0, 0));
                out += ", read " + std::to_string(fread_(s, 0x1000, 1, 400)) + ", flags " + std::to_string(flags_of(s));
                out += "; closed " + std::to_string(fclose_(s));
                return out;
            });
            chmod("game", 0755);
            if (r.text == NOT_NOBODY) GTEST_SKIP() << "the program cannot be run as the user nobody here";
            ASSERT_TRUE(r.finished) << what << ": signal " << r.signal;
            seen[in_place] = r.text;
            said[in_place] = r.stderr_text;
            EXPECT_EQ(read_file("game/Data.Bin"), k.limited ? bytes25() : body.substr(0, k.bytes)) << what;
            EXPECT_TRUE(side_files("game/Data.Bin").empty()) << what;
        }
        EXPECT_EQ(seen[1], seen[0]) << k.what;
        EXPECT_EQ(said[1], said[0]) << k.what;
        EXPECT_EQ(said[0], k.limited ? "do2: could not write game/Data.Bin; it is left as it was: File too large\n" : "")
            << k.what;
    }
}

// A guest write that cannot reach the disk whole, through a stream and
// through DOS handles (create, write, close): wherever the failure shows (the
// close's flush, a flush that a seek or a read after the write makes on the
// program's behalf, the rename of a side file whose name a folder took), the
// close fails, the old file keeps its bytes, a new file is not made, no side
// file is left and one line names the file.
TEST_F(CrtStreamShim, AWriteThatCannotReachTheDiskKeepsTheOldFileOnBothPaths) {
    enum Fault { NONE, AT_CLOSE, BY_REWIND, BY_SEEK, BY_READ, FOLDER };
    struct Case {
        const char *what;
        Fault fault;
    } const cases[] = {
        {"whole", NONE},
        {"size limit, flushed by the close", AT_CLOSE},
        {"size limit, flushed by rewind or a seek to the start", BY_REWIND},
        {"size limit, flushed by a seek from the position", BY_SEEK},
        {"size limit, flushed by a read after the write", BY_READ},
        {"a folder with a file in it made at the name", FOLDER},
    };
    std::string body(300, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = (char)('A' + i % 26);
    mem_write_block(kBufSeg, 0, body.data(), body.size());
    // The DOS path's names, apart from those fopen_ puts at kNameOff.
    put_cstr(kStrSeg, 0x0300, "DATA.BIN");
    put_cstr(kStrSeg, 0x0340, "NEW.DAT");
    for (const Case &k : cases) {
        for (bool dos : {false, true}) {
            for (bool old : {true, false}) {
                const std::string what =
                    std::string(k.what) + (dos ? ", DOS handle" : ", stream") + (old ? ", old file" : ", new file");
                const std::string host = old ? "game/Data.Bin" : "game/NEW.DAT";
                platform_file_forget_reports();  // each case stands for a run of its own
                remove_path(host);
                if (old) {
                    ASSERT_TRUE(write_file(host, bytes25()));
                }
                uint32_t s = 0;
                CpuContext c = fresh_context();
                c.DS = kStrSeg;
                if (dos) {
                    c.AX = 0x3C00;
                    c.CX = 0;
                    c.DX = old ? 0x0300 : 0x0340;
                    rt_interrupt(&c, 0x21);
                    ASSERT_EQ(c.CF, 0) << what;
                } else {
                    s = fopen_(old ? "DATA.BIN" : "NEW.DAT", "w+b");
                    ASSERT_NE(s, 0u) << what;
                }
                const uint16_t handle = c.AX;
                testing::internal::CaptureStderr();
                bool failed;
                {
                    FileSizeLimit limit(k.fault == NONE || k.fault == FOLDER ? RLIM_INFINITY : 100);
                    EXPECT_TRUE(limit.ok) << what;
                    // 300 bytes: all of them stay in the host buffer for now.
                    if (dos) {
                        c = fresh_context();
                        c.DS = kBufSeg;
                        c.AX = 0x4000;
                        c.BX = handle;
                        c.CX = 300;
                        c.DX = 0;
                        rt_interrupt(&c, 0x21);
                        EXPECT_EQ(c.AX, 300) << what;
                        EXPECT_EQ(c.CF, 0) << what;
                    } else {
                        EXPECT_EQ(fwrite_(s, 0, 1, 300), 300) << what;
                    }
                    c = fresh_context();
                    c.DS = kBufSeg;
                    c.BX = handle;
                    c.CX = c.DX = 0;
                    switch (k.fault) {
                    case BY_REWIND:
                        c.AX = 0x4200;
                        if (dos)
                            rt_interrupt(&c, 0x21);
                        else
                            call_shim(c, s_rewind, {(uint16_t)s, (uint16_t)(s >> 16)});
                        break;
                    case BY_SEEK:
                        c.AX = 0x4201;
                        if (dos)
                            rt_interrupt(&c, 0x21);
                        else
                            fseek_(s, 0, 1);
                        break;
                    case BY_READ:
                        c.AX = 0x3F00;
                        c.CX = 10;
                        c.DX = 0x1000;
                        if (dos)
                            rt_interrupt(&c, 0x21);
                        else
                            fread_(s, 0x1000, 1, 10);
                        break;
                    case FOLDER:
                        remove_path(host);
                        EXPECT_TRUE(write_file(host + "/inside", "x")) << what;
                        break;
                    default: break;
                    }
                    if (dos) {
                        c = fresh_context();
                        c.AX = 0x3E00;
                        c.BX = handle;
                        rt_interrupt(&c, 0x21);
                        failed = c.CF != 0;
                        if (failed) {
                            EXPECT_EQ(c.AX, DOS_ERR_WRITE_FAULT) << what;
                        }
                    } else {
                        const uint16_t r = fclose_(s);
                        failed = r != 0;
                        if (failed) {
                            EXPECT_EQ(r, 0xFFFF) << what;
                        }
                    }
                }
                const std::string err = testing::internal::GetCapturedStderr();
                const bool fault = k.fault != NONE;
                EXPECT_EQ(failed, fault) << what;
                const std::string cause = k.fault == FOLDER ? "Is a directory" : "File too large";
                EXPECT_EQ(err, fault ? "do2: could not write " + host + "; it is left as it was: " + cause + "\n" : "")
                    << what;
                if (k.fault == FOLDER) {
                    EXPECT_EQ(read_file(host + "/inside"), "x") << what;
                } else {
                    EXPECT_EQ(read_file(host), !fault ? body : old ? bytes25() : "<missing>") << what;
                }
                EXPECT_TRUE(side_files(host).empty()) << what;
            }
        }
    }
}

TEST_F(CrtStreamShim, UpdateStreamsTurnBetweenReadingAndWriting) {
    ASSERT_TRUE(write_file("game/Data.Bin", "abcdefgh"));
    mem_write_block(kBufSeg, 0x0100, "XY", 2);
    uint32_t s = fopen_("DATA.BIN", "r+b");
    EXPECT_EQ(fread_(s, 0, 1, 2), 2);
    EXPECT_EQ(fwrite_(s, 0x0100, 1, 2), 2);
    EXPECT_EQ(fread_(s, 0x0010, 1, 2), 2);
    EXPECT_EQ(get_bytes(kBufSeg, 0x0010, 2), "ef");
    EXPECT_EQ(fwrite_(s, 0x0100, 1, 2), 2);
    EXPECT_EQ(fclose_(s), 0);
    EXPECT_EQ(read_file("game/Data.Bin"), "abXYefXY");
}

// ---- fseek, rewind, fclose ---------------------------------------------------------

struct SeekCase {
    int32_t offset;
    uint16_t origin;
    uint16_t ax;
    long pos;  // host position afterwards; the stream starts at 10
};

const SeekCase kSeeks[] = {
    {5, 0, 0, 5},          {-3, 1, 0, 7},     {-5, 2, 0, 20},      {0, 2, 0, 25},  {100, 0, 0, 100},
    {0, 3, 0xFFFF, 10},    {-1, 0, 0xFFFF, 10}, {-11, 1, 0xFFFF, 10}, {0, 0xFFFF, 0xFFFF, 10},
};

TEST_F(CrtStreamShim, FseekOrigins) {
    for (const SeekCase &k : kSeeks) {
        uint32_t s = fopen_("DATA.BIN", "rb");
        ASSERT_EQ(fseek_(s, 10, 0), 0);
        EXPECT_EQ(fseek_(s, k.offset, k.origin), k.ax) << k.offset << "/" << k.origin;
        EXPECT_EQ(host_pos(s), k.pos) << k.offset << "/" << k.origin;
        fclose_(s);
    }
}

TEST_F(CrtStreamShim, SeekAndRewindClearTheEndMark) {
    uint32_t s = fopen_("DATA.BIN", "rb");
    EXPECT_EQ(fread_(s, 0, 1, 30), 25);
    EXPECT_EQ(flags_of(s), 0x11);
    EXPECT_EQ(fseek_(s, 0, 3), 0xFFFF);
    EXPECT_EQ(flags_of(s), 0x11);  // a failed seek keeps it
    EXPECT_EQ(fseek_(s, -4, 2), 0);
    EXPECT_EQ(flags_of(s), 0x01);
    EXPECT_EQ(fread_(s, 0, 1, 4), 4);
    EXPECT_EQ(get_bytes(kBufSeg, 0, 4), "lmno");

    EXPECT_EQ(fread_(s, 0, 1, 1), 0);
    mem_wr8(g_crt_stream_seg, CRT_STREAM_FLAG_BYTE, 0x31);  // end and error
    CpuContext c = fresh_context();
    c.AX = 0x5555;
    EXPECT_EQ(call_shim(c, s_rewind, {(uint16_t)s, (uint16_t)(s >> 16)}), 0);
    EXPECT_EQ(c.AX, 0x5555);
    EXPECT_EQ(flags_of(s), 0x01);
    EXPECT_EQ(host_pos(s), 0);
    EXPECT_EQ(fread_(s, 0, 1, 3), 3);
    EXPECT_EQ(get_bytes(kBufSeg, 0, 3), "012");
}

// A read that fails once the stream is open (a failing disk) is no end of
// the file: the program gets the short count and the error flag, not the
// end mark, one line names the file with the cause, and
// the file is not written over (said at the first write refused), not anew ("wb") and not through the stream
// itself when it is open to be updated, until a read of it through a later
// open succeeds (the stream that failed has missed its bytes, whatever it
// reads after).
TEST_F(CrtStreamShim, AReadThatFailsIsAnErrorAndKeepsTheFileFromBeingWrittenOver) {
    enum Again { NO_READ, SAME_STREAM, NEW_STREAM };
    struct Case {
        const char *what;
        const char *mode;
        long times;    // reads that fail from the first; -1: every one
        uint8_t flags;  // after the first fread
        Again again;   // a second fread of the whole file, and through what
        int reread;    // its items
        bool written;  // whether a "wb" stream of the file then writes it
    } const cases[] = {
        {"one read fails", "rb", 1, 0x21, NO_READ, 0, false},
        {"the stream reads again from the start", "rb", 1, 0x21, SAME_STREAM, 25, false},
        {"a later stream reads it whole", "rb", 1, 0x21, NEW_STREAM, 25, true},
        {"every read fails", "rb", -1, 0x21, NEW_STREAM, 0, false},
        {"a stream open to be updated", "r+b", -1, 0x23, NO_READ, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        platform_fault_clear();
        dos_forget_unread();
        platform_file_forget_reports();
        put_cstr(kBufSeg, 0x100, "XY");
        testing::internal::CaptureStderr();
        uint32_t s = fopen_("DATA.BIN", k.mode);
        ASSERT_NE(s, 0u);
        platform_fault_arm(PLATFORM_CALL_READ, 1, k.times, EIO);
        EXPECT_EQ(fread_(s, 0, 1, 25), 0);
        EXPECT_EQ(flags_of(s), k.flags);
        // A write through the stream over what it could not read.
        if (std::strchr(k.mode, '+') != nullptr) {
            EXPECT_EQ(fwrite_(s, 0x100, 1, 2), 0);
        }
        if (k.again == SAME_STREAM) {
            EXPECT_EQ(fseek_(s, 0, 0), 0);
        }
        if (k.again == NEW_STREAM) {
            EXPECT_EQ(fclose_(s), 0);
            s = fopen_("Data.bin", "rb");
        }
        if (k.again != NO_READ) {
            EXPECT_EQ(fread_(s, 0, 1, 25), k.reread);
        }
        EXPECT_EQ(fclose_(s), 0);
        s = fopen_("data.bin", "wb");
        EXPECT_EQ(s != 0, k.written);
        if (s != 0) {
            EXPECT_EQ(fwrite_(s, 0x100, 2, 1), 1);
            EXPECT_EQ(fclose_(s), 0);
        }
        // The read says its cause; what is not saved, the first write refused.
        std::string err = "do2: could not read game/Data.Bin: Input/output error\n";
        if (!k.written)
            err += "do2: game/Data.Bin is not written over, so this run's changes to it are not saved; it could "
                   "not be read: Input/output error\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
        EXPECT_EQ(read_file("game/Data.Bin"), k.written ? "XY" : bytes25());
        platform_fault_clear();
        TearDown();
    }
}

// Asks for `paras` paragraphs the routine's way (_dos_allocmem in
// paragraphs, else _fmalloc in bytes); whether a block came.
bool ask_block(bool dos, uint16_t paras) {
    CpuContext c = fresh_context();
    if (!dos) {
        call_shim(c, s_fmalloc, {(uint16_t)(paras * 16)});
        return c.DX != 0;
    }
    call_shim(c, s_dos_allocmem, {paras, 0x0F00, kStrSeg});
    return c.AX == 0;
}

// A block the program asks for while the stream it read last is open is
// that file's load, whether it asks the C library (_fmalloc, in bytes) or
// DOS (_dos_allocmem, in paragraphs); once the file is closed, or another
// program starts, it is no file's: the heap names the file by what its
// loads hold.
TEST_F(CrtStreamShim, ABlockAskedForWhileAFileIsOpenIsThatFilesLoad) {
    const struct Case {
        const char *routine;
        bool dos;  // _dos_allocmem, else _fmalloc
    } cases[] = {{"_fmalloc", false}, {"_dos_allocmem", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.routine);
        heap_init(0x1000, 0xA000);
        crt_init();
        uint32_t s = fopen_("DATA.BIN", "rb");
        EXPECT_EQ(fread_(s, 0, 4, 1), 1);
        EXPECT_STREQ(crt_loading_name(), "DATA.BIN");
        EXPECT_TRUE(ask_block(k.dos, 7));
        fclose_(s);
        EXPECT_STREQ(crt_last_read_name(), "DATA.BIN");
        EXPECT_STREQ(crt_loading_name(), "");
        CpuContext c = fresh_context();
        call_shim(c, s_fmalloc, {200});
        EXPECT_NE(c.DX, 0);
        EXPECT_EQ(heap_alloc_paras(0x90000), 0);
        EXPECT_STREQ(heap_refusal_words(),
                     "the heap had no block of 589824 bytes, the load of DATA.BIN holding 112 bytes of it");
        crt_init();
        EXPECT_STREQ(crt_last_read_name(), "");
    }
}

// The file a refused block names as its asker is the one the program is
// loading: a request made while the stream it read last is open names it,
// through _fmalloc or _dos_allocmem; one made once that stream is closed (a
// song's buffer after its palette was read) names no file.
TEST_F(CrtStreamShim, ARefusedBlockNamesOnlyAFileBeingLoaded) {
    const struct Case {
        const char *routine;
        bool dos;            // _dos_allocmem, else _fmalloc
        bool open;           // the stream read last is still open
        const char *asker;  // the file named, or "" for none
    } cases[] = {
        {"_fmalloc", false, true, "DATA.BIN"},
        {"_fmalloc", false, false, ""},
        {"_dos_allocmem", true, true, "DATA.BIN"},
        {"_dos_allocmem", true, false, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.routine << (k.open ? ", the file open" : ", the file closed"));
        heap_init(0x1000, 0x1100);
        crt_init();
        uint32_t s = fopen_("DATA.BIN", "rb");
        EXPECT_EQ(fread_(s, 0, 4, 1), 1);
        if (!k.open) fclose_(s);
        EXPECT_FALSE(ask_block(k.dos, 0x200));
        const char *asker = heap_asker_beside(nullptr);
        EXPECT_STREQ(asker ? asker : "", k.asker);
        if (k.open) fclose_(s);
    }
}

TEST_F(CrtStreamShim, CloseTwice) {
    uint32_t s = fopen_("DATA.BIN", "rb");
    EXPECT_EQ(fclose_(s), 0);
    EXPECT_EQ(get_bytes(g_crt_stream_seg, 0, 16), std::string(16, '\0'));
    EXPECT_EQ(g_crt_streams[0].file, nullptr);
    EXPECT_EQ(fclose_(s), 0xFFFF);
}

// ---- puts, printf --------------------------------------------------------------------

TEST_F(CrtStreamShim, PutsAndPrintfWriteTheirTexts) {
    put_cstr(kStrSeg, 0x0000, "HELLO");
    put_cstr(kStrSeg, 0x0100, "%d items");
    mem_fill_block(kStrSeg, 0x1000, 'x', 600);
    mem_wr8(kStrSeg, 0x1000 + 600, 0);
    testing::internal::CaptureStdout();
    CpuContext c = fresh_context();
    c.AX = 0x5555;
    call_shim(c, s_puts, {0x0000, kStrSeg});
    EXPECT_EQ(c.AX, 0);
    c.AX = 0x5555;
    call_shim(c, s_printf, {0x0100, kStrSeg, 7});
    EXPECT_EQ(c.AX, 0);
    call_shim(c, s_puts, {0x1000, kStrSeg});
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "HELLO\nCRT printf: %d items\n" + std::string(511, 'x') + "\n");
}

// ---- Handles ---------------------------------------------------------------------------

class CrtHandles : public CrtStreamShim {
protected:
    uint16_t open_(const std::string &name, uint16_t flags) {
        put_cstr(kStrSeg, kNameOff, name);
        CpuContext c = fresh_context();
        call_shim(c, s_open, {kNameOff, kStrSeg, flags});
        return c.AX;
    }
    uint16_t dos_open_(const std::string &name, uint16_t access) {
        put_cstr(kStrSeg, kNameOff, name);
        mem_wr16(kStrSeg, 0x0300, 0x7777);
        CpuContext c = fresh_context();
        call_shim(c, s_dos_open, {kNameOff, kStrSeg, access, 0x0300, kStrSeg});
        return c.AX;
    }
    uint16_t read_(uint16_t handle, uint16_t off, uint16_t count) {
        CpuContext c = fresh_context();
        call_shim(c, s_read, {handle, off, kBufSeg, count});
        return c.AX;
    }
    void fill_handles() {
        for (int h = 5; h < 20; ++h) ASSERT_EQ(dos_open("DATA.BIN", 0, 0), h);
    }
};

TEST_F(CrtHandles, OpenCreatesOnlyAMissingFile) {
    struct {
        const char *name;
        uint16_t flags;
        bool full;  // all fifteen handles in use
        uint16_t ax;
        const char *host;          // the host file afterwards
        const char *content;
    } const kCases[] = {
        {"NEW.DAT", 0x0101, false, 5, "game/NEW.DAT", ""},
        {"NEW.DAT", 0x0001, false, 0xFFFF, "game/NEW.DAT", "<missing>"},
        {"DATA.BIN", 0x0100, false, 5, "game/Data.Bin", "0123456789abcdefghijklmno"},
        {"DATA.BIN", 0x0102, true, 0xFFFF, "game/Data.Bin", "0123456789abcdefghijklmno"},
        {"DIR.DAT", 0x0102, false, 0xFFFF, "game/Dir.Dat/x", "<missing>"},
        {"NOPE\\NEW.DAT", 0x0101, false, 0xFFFF, "game/NOPE", "<missing>"},
    };
    for (const auto &k : kCases) {
        dos_init("game");
        std::remove("game/NEW.DAT");
        if (k.full) fill_handles();
        const uint16_t h = open_(k.name, k.flags);
        EXPECT_EQ(h, k.ax) << k.name << " " << k.flags;
        if (h != 0xFFFF) {
            EXPECT_EQ(dos_handle_close(h), 0) << k.name << " " << k.flags;
        }
        EXPECT_EQ(read_file(k.host), k.content) << k.name << " " << k.flags;
    }
    EXPECT_TRUE(path_exists("game/Dir.Dat"));
    // The created file is open for reading and writing.
    dos_init("game");
    ASSERT_EQ(open_("NEW.DAT", 0x0100), 5);
    EXPECT_EQ(std::fputs("w", dos_handle_file(5)), 1);
}

TEST_F(CrtHandles, ReadFromHandles) {
    int h = dos_open("DATA.BIN", 0, 0);
    mem_fill_block(kBufSeg, 0, 0xEE, 32);
    EXPECT_EQ(read_((uint16_t)h, 0, 10), 10);
    EXPECT_EQ(read_((uint16_t)h, 10, 100), 15);
    EXPECT_EQ(get_bytes(kBufSeg, 0, 26), bytes25() + "\xEE");
    EXPECT_EQ(read_((uint16_t)h, 0, 10), 0);  // at the end
    EXPECT_EQ(read_(3, 0, 10), 0xFFFF);
    EXPECT_EQ(read_(20, 0, 10), 0xFFFF);
    EXPECT_EQ(read_(6, 0, 10), 0xFFFF);  // not open
}

TEST_F(CrtHandles, DosOpenStoresTheHandle) {
    EXPECT_EQ(dos_open_("MISSING.DAT", 0), 2);
    EXPECT_EQ(mem_rd16(kStrSeg, 0x0300), 0x7777);
    EXPECT_EQ(dos_open_("data.bin", 2), 0);
    EXPECT_EQ(mem_rd16(kStrSeg, 0x0300), 5);
    dos_init("game");
    fill_handles();
    EXPECT_EQ(dos_open_("data.bin", 0), 4);
    EXPECT_EQ(mem_rd16(kStrSeg, 0x0300), 0x7777);
}

TEST_F(CrtHandles, DosCloseReportsBadHandlesAndFailedCloses) {
    FileSizeLimit limit(5);
    ASSERT_TRUE(limit.ok);
    int h = dos_open("DATA.BIN", 0, 0);
    int full = dos_open("FULL.DAT", 1, 0);  // in place: its close writes past the limit
    ASSERT_NE(dos_handle_file(full), nullptr);
    ASSERT_EQ(std::fputs("buffered", dos_handle_file(full)), 1);
    struct {
        uint16_t handle;
        uint16_t ax;
    } const kCases[] = {{(uint16_t)h, 0}, {(uint16_t)h, 6}, {4, 6}, {20, 6}, {(uint16_t)full, 29}, {(uint16_t)full, 6}};
    for (const auto &k : kCases) {
        CpuContext c = fresh_context();
        call_shim(c, s_dos_close, {k.handle});
        EXPECT_EQ(c.AX, k.ax) << k.handle;
    }
}

TEST_F(CrtHandles, FindFirstFillsTheFindRecord) {
    ASSERT_TRUE(write_file("game/Jex2.Fon", std::string(12345, 'f')));
    ASSERT_TRUE(write_file("game/LongFileName.Data", "x"));
    ASSERT_TRUE(write_file("game/*.DAT", "literal"));
    struct {
        const char *pattern;
        uint16_t ax;
        const char *name;  // null: the record stays untouched
        uint32_t size;
    } const kCases[] = {
        {"jex2.fon", 0, "JEX2.FON", 12345},
        {"C:\\JEX2.FON", 0, "JEX2.FON", 12345},
        {"longfilename.data", 0, "LONGFILENAME", 1},
        {"*.dat", 0, "*.DAT", 7},
        {"*.BIN", 2, nullptr, 0},
        {"DIR.DAT", 2, nullptr, 0},
        {"NONE.FON", 2, nullptr, 0},
    };
    for (const auto &k : kCases) {
        put_cstr(kStrSeg, kNameOff, k.pattern);
        mem_fill_block(kBufSeg, 0x0100, 0xEE, 64);
        CpuContext c = fresh_context();
        call_shim(c, s_findfirst, {kNameOff, kStrSeg, 0x0016, 0x0100, kBufSeg});
        EXPECT_EQ(c.AX, k.ax) << k.pattern;
        if (!k.name) {
            EXPECT_EQ(get_bytes(kBufSeg, 0x0100, 64), std::string(64, '\xEE')) << k.pattern;
            continue;
        }
        std::string rec = get_bytes(kBufSeg, 0x0100, CRT_FIND_RECORD);
        std::string expect(CRT_FIND_RECORD, '\0');
        expect[CRT_FIND_ATTRIB] = 0x20;
        for (int i = 0; i < 4; ++i) expect[CRT_FIND_SIZE + i] = (char)(k.size >> (8 * i));
        std::memcpy(&expect[CRT_FIND_NAME], k.name, std::strlen(k.name));
        EXPECT_EQ(rec, expect) << k.pattern;
        EXPECT_EQ(mem_rd8(kBufSeg, 0x0100 + CRT_FIND_RECORD), 0xEE) << k.pattern;
    }
}

// A null destination ends the run before anything is written; where the
// bytes come from a file, the message names it as the program did.
TEST_F(CrtHandles, NullDestinationsNameTheFile) {
    struct {
        const char *routine;
        const char *message;
    } const kCases[] = {
        {"fread", "do2: data.bin: fread would write through a null pointer; the program stops\n"},
        {"read", "do2: Data.Bin: read would write through a null pointer; the program stops\n"},
        {"_dos_open", "do2: DATA.bin: _dos_open would write through a null pointer; the program stops\n"},
        {"_dos_findfirst", "do2: data.BIN: _dos_findfirst would write through a null pointer; the program stops\n"},
    };
    for (const auto &k : kCases) {
        const std::string routine = k.routine;
        EXPECT_EXIT(
            {
                CpuContext c = fresh_context();
                if (routine == "fread") {
                    const uint32_t s = fopen_("data.bin", "rb");
                    call_shim(c, s_fread, {0, 0, 1, 1, (uint16_t)s, (uint16_t)(s >> 16)});
                } else if (routine == "read") {
                    const uint16_t h = open_("Data.Bin", 0);
                    call_shim(c, s_read, {h, 0, 0, 4});
                } else if (routine == "_dos_open") {
                    put_cstr(kStrSeg, kNameOff, "DATA.bin");
                    call_shim(c, s_dos_open, {kNameOff, kStrSeg, 0, 0, 0});
                } else {
                    put_cstr(kStrSeg, kNameOff, "data.BIN");
                    call_shim(c, s_findfirst, {kNameOff, kStrSeg, 0x0016, 0, 0});
                }
            },
            ::testing::ExitedWithCode(1), ::testing::Eq(std::string(k.message)))
            << k.routine;
    }
}

}  // namespace
