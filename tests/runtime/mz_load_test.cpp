// DOS program loading: the MZ header rules, relocations, the PSP, the program
// file lookup, the command tail and the text patching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "runtime/memory.h"
#include "runtime/mz_load.h"
#include "runtime/runner.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"
#include "tests/support/mz_fixture.h"
#include "translated/framework/dgroup_words.h"
#include "tests/support/outside_bytes.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(i * 7 + 1);
    return v;
}

// Loads `file` from disk at `seg` with standard error captured.
int load(const std::vector<uint8_t> &file, uint16_t seg, const char *tail, MzLoadInfo *info, std::string *err) {
    EXPECT_TRUE(mz_fixture_write("prog.exe", file));
    testing::internal::CaptureStderr();
    int rc = mz_load("prog.exe", seg, tail, info);
    *err = testing::internal::GetCapturedStderr();
    return rc;
}

class MzLoad : public testing::Test {
  protected:
    void SetUp() override {
        mem_reset();
        g_load_seg = 0;
    }
};

// ---- Header rules -------------------------------------------------------------

struct HeaderCase {
    const char *what;
    uint16_t load_seg;
    size_t image;                 // bytes of image the fixture carries
    int last_page;                // -1: as built; else word 02h forced
    int pages;                    // -1: as built; else word 04h forced
    size_t truncate;              // 0: whole file; else keep this many bytes
    int header_paras;             // -1: as built (2); else word 08h forced
    int rc;
    const char *message;          // "" for none; "%s" is the path
    uint32_t image_size;          // when rc is 0
};

const HeaderCase kHeaders[] = {
    {"plain image", 0x0800, 100, -1, -1, 0, -1, 0, "", 100},
    // 32 header bytes + 992 image bytes are exactly two full pages.
    {"last page count 0 means a full page", 0x0800, 992, 0, 2, 0, -1, 0, "", 992},
    {"last page count 0 with more pages than the file", 0x0800, 100, 0, 2, 0, -1, -1, "do2: prog.exe: bad header\n", 0},
    {"size below the header", 0x0800, 100, 16, 1, 0, -1, -1, "do2: prog.exe: bad header\n", 0},
    {"27 bytes are not an MZ file", 0x0800, 0, -1, -1, 27, -1, -1, "do2: prog.exe: not an MZ file\n", 0},
    {"image ends exactly at A0000h", 0x9FF0, 0x100, -1, -1, 0, -1, 0, "", 0x100},
    {"one byte past A0000h", 0x9FF0, 0x101, -1, -1, 0, -1, -1, "do2: prog.exe: image too large\n", 0},
    // A header shorter than its 28 fixed bytes would start the image inside them.
    {"header of 0 paragraphs", 0x0800, 100, -1, -1, 0, 0, -1, "do2: prog.exe: bad header\n", 0},
    {"header of 1 paragraph", 0x0800, 100, -1, -1, 0, 1, -1, "do2: prog.exe: bad header\n", 0},
};

TEST_F(MzLoad, HeaderRules) {
    for (const HeaderCase &t : kHeaders) {
        SCOPED_TRACE(t.what);
        mem_reset();
        MzFixture mz;
        mz.image = pattern(t.image);
        mz.header_paras = 2;
        std::vector<uint8_t> f = mz_fixture_build(mz);
        if (t.last_page >= 0) mz_fixture_set_word(f, 0x02, (uint16_t)t.last_page);
        if (t.pages >= 0) mz_fixture_set_word(f, 0x04, (uint16_t)t.pages);
        if (t.header_paras >= 0) mz_fixture_set_word(f, 0x08, (uint16_t)t.header_paras);
        if (t.truncate) f.resize(t.truncate);
        MzLoadInfo info = {};
        std::string err;
        EXPECT_EQ(load(f, t.load_seg, NULL, &info, &err), t.rc);
        EXPECT_EQ(err, t.message);
        if (t.rc == 0) {
            EXPECT_EQ(info.image_size, t.image_size);
            EXPECT_EQ(g_load_seg, t.load_seg);
            uint32_t base = (uint32_t)t.load_seg * 16u;
            EXPECT_EQ(std::memcmp(ram + base, mz.image.data(), t.image_size), 0);
        }
    }
}

TEST_F(MzLoad, TwentyEightBytesPassTheSignatureCheck) {
    // A bare 28-byte header: it passes the signature check, but its one
    // paragraph does not hold the fixed fields, and two would be more than the
    // file holds.
    std::vector<uint8_t> f(28, 0);
    f[0] = 'M';
    f[1] = 'Z';
    mz_fixture_set_word(f, 0x02, 28);
    mz_fixture_set_word(f, 0x04, 1);
    mz_fixture_set_word(f, 0x08, 1);
    mz_fixture_set_word(f, 0x18, 0x1C);
    MzLoadInfo info = {};
    std::string err;
    EXPECT_EQ(load(f, 0x0800, NULL, &info, &err), -1);
    EXPECT_EQ(err, "do2: prog.exe: bad header\n");
    mz_fixture_set_word(f, 0x08, 2);
    EXPECT_EQ(load(f, 0x0800, NULL, &info, &err), -1);
    EXPECT_EQ(err, "do2: prog.exe: bad header\n");
    // With four more bytes the two-paragraph header loads an empty image.
    f.resize(32, 0);
    mz_fixture_set_word(f, 0x02, 32);
    EXPECT_EQ(load(f, 0x0800, NULL, &info, &err), 0) << err;
    EXPECT_EQ(info.image_size, 0u);

    f[1] = 'Y';
    EXPECT_EQ(load(f, 0x0800, NULL, &info, &err), -1);
    EXPECT_EQ(err, "do2: prog.exe: not an MZ file\n");
}

TEST_F(MzLoad, ReportsTheEntryAndTheHeapStart) {
    MzFixture mz;
    mz.image = pattern(0x1234);
    mz.cs = 0x0100;
    mz.ip = 0x0010;
    mz.ss = 0x0200;
    mz.sp = 0x0800;
    mz.min_extra = 0x0040;
    mz.relocs = {{0x0002, 0x0000}, {0x0010, 0x0001}};
    MzLoadInfo info = {};
    std::string err;
    ASSERT_EQ(load(mz_fixture_build(mz), 0x0800, NULL, &info, &err), 0) << err;
    EXPECT_EQ(info.psp_seg, 0x07F0);
    EXPECT_EQ(info.load_seg, 0x0800);
    EXPECT_EQ(info.cs, 0x0900);
    EXPECT_EQ(info.ip, 0x0010);
    EXPECT_EQ(info.ss, 0x0A00);
    EXPECT_EQ(info.sp, 0x0800);
    EXPECT_EQ(info.image_size, 0x1234u);
    EXPECT_EQ(info.reloc_count, 2);
    // 1234h bytes take 124h paragraphs (the part paragraph counts whole).
    EXPECT_EQ(info.heap_start, 0x0800 + 0x0124 + 0x0040);
}

TEST_F(MzLoad, AMinimumAllocationPastVideoMemoryLeavesNoHeap) {
    MzFixture mz;
    mz.image = pattern(0x100);
    mz.min_extra = 0xFFFF;  // would wrap round to 0810h in 16 bits
    MzLoadInfo info = {};
    std::string err;
    ASSERT_EQ(load(mz_fixture_build(mz), 0x0800, NULL, &info, &err), 0) << err;
    EXPECT_EQ(info.heap_start, 0xA000);
}

// ---- Relocations --------------------------------------------------------------------

TEST_F(MzLoad, RelocationsAddTheLoadSegmentWithWrap) {
    MzFixture mz;
    mz.image = std::vector<uint8_t>(0x40, 0);
    mz_fixture_set_word(mz.image, 0x02, 0x1234);
    mz_fixture_set_word(mz.image, 0x12, 0xF900);  // F900h + 0800h wraps to 0100h
    mz_fixture_set_word(mz.image, 0x20, 0x0000);
    mz.relocs = {{0x0002, 0x0000}, {0x0002, 0x0001}, {0x0020, 0x0000}};
    MzLoadInfo info = {};
    std::string err;
    ASSERT_EQ(load(mz_fixture_build(mz), 0x0800, NULL, &info, &err), 0) << err;
    EXPECT_EQ(mem_rd16(0x0800, 0x02), 0x1A34);
    EXPECT_EQ(mem_rd16(0x0800, 0x12), 0x0100);
    EXPECT_EQ(mem_rd16(0x0800, 0x20), 0x0800);
}

struct RelocCase {
    const char *what;
    MzFixtureReloc reloc;
    int count_extra;  // relocation count claimed beyond the table written
};

const RelocCase kBadRelocs[] = {
    // (F800h + 0800h) AND FFFFh = 0: the word would land in the interrupt table.
    {"segment wrapping to the interrupt table", {0x0000, 0xF800}, 0},
    {"word straddling the end of the image", {0x003F, 0x0000}, 0},
    {"target after the image", {0x0000, 0x0004}, 0},
    {"target below the image (the PSP)", {0xFFF0, 0xFFFF}, 0},
    {"table running past the end of the file", {0x0000, 0x0000}, 200},
    // The table lies wholly inside the header: 1Ch + 4 x 2 runs past the
    // 32-byte header into the image.
    {"table running past the header into the image", {0x0000, 0x0000}, 1},
};

// Where the relocation table lies: inside the header after its 28 fixed
// bytes, or the file is refused, whatever the entries it would read.
struct RelocTableCase {
    const char *what;
    uint16_t table;  // word 18h
    uint16_t count;  // word 06h
    int rc;
};

const RelocTableCase kRelocTables[] = {
    {"at 1Ch, filling the header", 0x001C, 1, 0},
    {"at 0, over the fixed fields", 0x0000, 1, -1},
    {"at 18h, over its own offset word", 0x0018, 1, -1},
    {"at 1Dh, its entry's last byte past the header", 0x001D, 1, -1},
    {"at 20h, in the image", 0x0020, 1, -1},
    {"at FFFFh", 0xFFFF, 1, -1},
    {"no entries: the offset is not used", 0xFFFF, 0, 0},
    {"no entries at 0", 0x0000, 0, 0},
};

TEST_F(MzLoad, TheRelocationTableLiesInsideTheHeader) {
    for (const RelocTableCase &t : kRelocTables) {
        SCOPED_TRACE(t.what);
        mem_reset();
        MzFixture mz;
        mz.image = std::vector<uint8_t>(0x40, 0);  // every word of it is 0000h
        mz.relocs = {{0x0010, 0x0000}};            // at 1Ch, as built
        std::vector<uint8_t> f = mz_fixture_build(mz);
        ASSERT_EQ(mz_fixture_word(f, 0x08), 2);
        mz_fixture_set_word(f, 0x06, t.count);
        mz_fixture_set_word(f, 0x18, t.table);
        std::string err;
        MzLoadInfo info = {};
        EXPECT_EQ(load(f, 0x0800, NULL, &info, &err), t.rc);
        EXPECT_EQ(err, t.rc == 0 ? "" : "do2: prog.exe: bad header\n");
        if (t.rc == 0) {
            EXPECT_EQ(mem_rd16(0x0800, 0x10), t.count ? 0x0800 : 0x0000);
        } else {
            EXPECT_EQ(ram[0x8000 + 0x10], 0) << "nothing is loaded from a refused file";
        }
    }
}

TEST_F(MzLoad, RelocationsOutsideTheImageAreRefused) {
    for (const RelocCase &t : kBadRelocs) {
        SCOPED_TRACE(t.what);
        mem_reset();
        ram[0] = 0x11;
        ram[1] = 0x22;
        MzFixture mz;
        mz.image = pattern(0x40);
        mz.relocs = {t.reloc};
        std::vector<uint8_t> f = mz_fixture_build(mz);
        if (t.count_extra) mz_fixture_set_word(f, 0x06, (uint16_t)(1 + t.count_extra));
        std::string err;
        MzLoadInfo info = {};
        EXPECT_EQ(load(f, 0x0800, NULL, &info, &err), -1);
        EXPECT_EQ(err, "do2: prog.exe: bad header\n");
        EXPECT_EQ(ram[0], 0x11);
        EXPECT_EQ(ram[1], 0x22);
        EXPECT_EQ(ram[0x8000], 0) << "nothing is loaded from a refused file";
    }
}

// ---- PSP and command tail ---------------------------------------------------------

TEST_F(MzLoad, ProgramSegmentPrefix) {
    struct {
        const char *tail;
        int length;
    } cases[] = {{NULL, 0}, {"", 0}, {" L K S 1", 8}, {nullptr, -1}};
    std::string long_tail(127, 'x');
    cases[3].tail = long_tail.c_str();
    cases[3].length = 126;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.tail ? t.tail : "(null)");
        mem_reset();
        for (int i = 0; i < 256; ++i) ram[0x7F00 + i] = 0x5A;
        MzFixture mz;
        mz.image = pattern(16);
        std::string err;
        ASSERT_EQ(load(mz_fixture_build(mz), 0x0800, t.tail, NULL, &err), 0) << err;
        EXPECT_EQ(ram[0x7F00], 0xCD);
        EXPECT_EQ(ram[0x7F01], 0x20);
        EXPECT_EQ(ram[0x7F02], 0x00);
        EXPECT_EQ(ram[0x7F03], 0xA0);
        EXPECT_EQ(ram[0x7F80], t.length);
        if (t.length > 0) {
            EXPECT_EQ(std::memcmp(ram + 0x7F81, t.tail, t.length), 0);
        }
        EXPECT_EQ(ram[0x7F81 + t.length], 0x0D);
        for (int i = 4; i < 0x80; ++i) EXPECT_EQ(ram[0x7F00 + i], 0) << i;
        for (int i = 0x82 + t.length; i < 256; ++i) EXPECT_EQ(ram[0x7F00 + i], 0) << i;
    }
}

TEST(CommandTail, ArgumentsThatFitWithinOneHundredTwentySevenCharacters) {
    std::string a60(60, 'a'), b60(60, 'b'), c5(5, 'c'), d4(4, 'd');
    struct {
        std::vector<const char *> argv;
        std::string tail;
    } cases[] = {
        {{"C:\\DO2\\ST1.EXE"}, ""},
        {{"x", "L", "K", "S", "1"}, " L K S 1"},
        // 61 + 61 = 122; + " ccccc" = 128 is one too many, and everything after is left out.
        {{"x", a60.c_str(), b60.c_str(), c5.c_str(), "d"}, " " + a60 + " " + b60},
        // 122 + " dddd" = 127 still fits.
        {{"x", a60.c_str(), b60.c_str(), d4.c_str()}, " " + a60 + " " + b60 + " " + d4},
    };
    for (const auto &t : cases) {
        char out[MZ_TAIL_MAX];
        do2_command_tail((int)t.argv.size(), t.argv.data(), out);
        EXPECT_EQ(std::string(out), t.tail);
    }
}

// ---- Failures before the header ------------------------------------------------

TEST_F(MzLoad, MissingFileOrFolderPrintsTheSystemError) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(mz_load("nothing.exe", 0x0800, NULL, NULL), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "do2: nothing.exe: No such file or directory\n");
    ASSERT_EQ(mkdir("folder.exe", 0755), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mz_load("folder.exe", 0x0800, NULL, NULL), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "do2: folder.exe: Is a directory\n");
}

// A FIFO or a device as the program is refused at once, named with the
// cause, never opened to be waited on; so is a program the runner looks up.
// In a child under a time bound, so that an open that waits fails the test
// instead of hanging it.
TEST_F(MzLoad, AFifoOrADeviceIsNoProgram) {
    ASSERT_EQ(mkfifo("fifo.exe", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.exe"), 0);
    ASSERT_TRUE(make_dir("game/unpacked"));
    ASSERT_EQ(mkfifo("game/unpacked/ST1.EXE", 0644), 0);
    const BoundedRun r = run_bounded(
        [] {
            std::string out = std::to_string(mz_load("fifo.exe", 0x0800, NULL, NULL)) + " ";
            out += std::to_string(mz_load("zero.exe", 0x0800, NULL, NULL)) + " ";
            if (dos_init("game") != 0) return std::string("no game folder");
            char path[DOS_PATH_MAX];
            out += std::to_string(do2_program_path("st1", path, sizeof path)) + " ";
            out += std::to_string(do2_program_path("st1", path, sizeof path));
            dos_close_handles();  // a line no reader took over is said by then
            return out;
        },
        60);
    ASSERT_TRUE(r.finished) << "signal " << r.signal;
    EXPECT_EQ(r.text, "-1 -1 -1 -1");
    EXPECT_EQ(r.stderr_text,
              "do2: fifo.exe: not a regular file\ndo2: zero.exe: not a regular file\n"
              "do2: game/unpacked/ST1.EXE is not a regular file; it is left alone\n");
}

TEST_F(MzLoad, AnOversizedFileIsRefusedBeforeItIsRead) {
    MzFixture mz;
    mz.image = pattern(64);
    ASSERT_TRUE(mz_fixture_write("big.exe", mz_fixture_build(mz)));
    ASSERT_EQ(truncate("big.exe", (off_t)MZ_FILE_MAX + 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mz_load("big.exe", 0x0800, NULL, NULL), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "do2: big.exe: file too large\n");
    EXPECT_EQ(ram[0x8000], 0);
}

// An open or a read of the program that fails is named with its own call's
// cause, not as a file that cannot be read for want of bytes; a damaged file
// system's cause adds its check. A read the host itself fails (once the
// switch let it through) says the host's cause, never the switch's answer.
TEST_F(MzLoad, AFailedOpenOrReadIsNamedWithItsCause) {
    MzFixture mz;
    mz.image = pattern(64);
    ASSERT_TRUE(mz_fixture_write("prog.exe", mz_fixture_build(mz)));
    struct Case {
        const char *what;
        int kind;
        int error;  // 0: the host's own read fails
        const char *line;
    } const cases[] = {
        {"the open, structure needs cleaning", PLATFORM_CALL_OPEN, EUCLEAN,
         "do2: prog.exe: Structure needs cleaning; check the file system\n"},
        {"the open, an input/output error", PLATFORM_CALL_OPEN, EIO, "do2: prog.exe: Input/output error\n"},
        {"the read, an input/output error", PLATFORM_CALL_READ, EIO,
         "do2: prog.exe: cannot read the file: Input/output error\n"},
        {"the read, a bad message", PLATFORM_CALL_READ, EBADMSG,
         "do2: prog.exe: cannot read the file: Bad message; check the file system\n"},
        {"the host's own read", PLATFORM_CALL_READ, 0, "do2: prog.exe: cannot read the file: Bad file descriptor\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.error != 0)
            platform_fault_arm(k.kind, 1, 1, k.error);
        else
            platform_fault_arm_host(k.kind, 1, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(mz_load("prog.exe", 0x0800, NULL, NULL), -1);
        platform_fault_clear();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.line);
        EXPECT_EQ(ram[0x8000], 0);
    }
    EXPECT_EQ(mz_load("prog.exe", 0x0800, NULL, NULL), 0);
}

// ---- Program file lookup ------------------------------------------------------------

TEST(ProgramPath, UnpackedFolderFirstThenPristine) {
    ASSERT_TRUE(make_dir("game/unpacked"));
    ASSERT_TRUE(make_dir("work/pristine"));
    ASSERT_EQ(dos_init("game"), 0);
    char path[DOS_PATH_MAX];
    EXPECT_EQ(do2_program_path("st1", path, sizeof path), -1);

    ASSERT_TRUE(write_file("work/pristine/ST1.EXE", "MZ"));
    ASSERT_EQ(do2_program_path("st1", path, sizeof path), 0);
    EXPECT_STREQ(path, "work/pristine/ST1.EXE");

    ASSERT_TRUE(write_file("game/unpacked/ST1.EXE", "MZ"));
    ASSERT_EQ(do2_program_path("st1", path, sizeof path), 0);
    EXPECT_STREQ(path, "game/unpacked/ST1.EXE");

    // A folder standing where the program should be is not a program.
    ASSERT_TRUE(make_dir("game/unpacked/TIT.EXE"));
    EXPECT_EQ(do2_program_path("tit", path, sizeof path), -1);
}

// The game folder's program that is there and cannot be opened (a failing
// disk, no descriptor left) is the one not found, with its cause: the
// program of the second place (work/pristine) is never taken for it.
TEST(ProgramPath, AProgramThatDoesNotOpenIsNotReplacedByTheSecondPlaces) {
    struct Case {
        const char *what;
        int kind;
        int error;
    } const cases[] = {
        {"its look fails", PLATFORM_CALL_STAT, EIO},
        {"its open fails", PLATFORM_CALL_OPEN, EIO},
        {"no descriptor is left", PLATFORM_CALL_OPEN, EMFILE},
    };
    ASSERT_TRUE(write_file("game/unpacked/ST1.EXE", "MZ"));
    ASSERT_TRUE(write_file("work/pristine/ST1.EXE", "MZ"));
    ASSERT_EQ(dos_init("game"), 0);
    for (const Case &k : cases) {
        char path[DOS_PATH_MAX] = "";
        testing::internal::CaptureStderr();
        platform_fault_arm(k.kind, 1, 1, k.error);
        errno = 0;
        EXPECT_EQ(do2_program_path("st1", path, sizeof path), -1) << k.what;
        const int cause = errno;
        platform_fault_clear();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(cause, k.error) << k.what;
        EXPECT_STREQ(path, "game/unpacked/ST1.EXE") << k.what;
    }
    char path[DOS_PATH_MAX];
    ASSERT_EQ(do2_program_path("st1", path, sizeof path), 0);
    EXPECT_STREQ(path, "game/unpacked/ST1.EXE");
}

// The name is upper-cased letter by letter, 'a' and 'z' included; the
// characters beside the two letter ranges stay as they are.
TEST(ProgramPath, EveryLetterIsRaisedAndNothingBesideThem) {
    ASSERT_TRUE(make_dir("game/unpacked"));
    ASSERT_TRUE(write_file("game/unpacked/AZ`{@[MZ.EXE", "MZ"));
    ASSERT_EQ(dos_init("game"), 0);
    char path[DOS_PATH_MAX];
    ASSERT_EQ(do2_program_path("az`{@[Mz", path, sizeof path), 0);
    EXPECT_STREQ(path, "game/unpacked/AZ`{@[MZ.EXE");
}

// A game folder deep enough that its program's path takes 1023 characters,
// the longest the DOS layer holds, finds its program; one character more
// and the path is refused with a line naming the folder, and no program of
// another folder (work/pristine) is taken in its place.
TEST(ProgramPath, APathThatDoesNotFitIsRefusedAndNothingElseIsTaken) {
    ASSERT_TRUE(write_file("work/pristine/ST1.EXE", "MZ"));
    const std::string program = "/unpacked/ST1.EXE";
    std::string game = "g";
    for (int level = 0; level < 4; ++level) game += "/" + std::string(200, 'd');
    game += "/" + std::string(DOS_PATH_MAX - 1 - program.size() - game.size() - 1, 'e');
    ASSERT_EQ(game.size() + program.size(), (size_t)DOS_PATH_MAX - 1);
    ASSERT_TRUE(write_file(game + program, "MZ"));
    ASSERT_TRUE(write_file(game + "x" + program, "MZ"));
    char path[DOS_PATH_MAX];
    ASSERT_EQ(dos_init(game.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(do2_program_path("st1", path, sizeof path), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(path, game + program);

    ASSERT_EQ(dos_init((game + "x").c_str()), 0);
    std::memcpy(path, "unchanged", 10);
    testing::internal::CaptureStderr();
    EXPECT_EQ(do2_program_path("st1", path, sizeof path), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: the game folder " + game + "x is too long for the path of its program unpacked/ST1.EXE\n");
    EXPECT_STREQ(path, "unchanged");
}

// Every line of the loader and of the program's look-up that quotes a path
// (the program's, the game folder's) spells each byte that does not print
// (an escape sequence, a bell, a lone CSI byte 9Bh, the CSI as the UTF-8
// pair C2 9B), as the file layer spells a name; '@' stands for the bytes.
TEST(ProgramPath, OutsideBytesInAPathAreSpelledInEveryLine) {
    const auto &bytes = kOutsideBytes;
    const auto &with = with_bytes;
    MzFixture mz;
    mz.image = pattern(64);
    const std::vector<uint8_t> good = mz_fixture_build(mz);
    std::vector<uint8_t> short_header = good;
    short_header[0x08] = 1;  // a header of 16 bytes, shorter than its fixed fields
    enum { LOAD, FOUND, TOO_LONG };
    struct Case {
        const char *what;
        int step;
        std::string file;  // the program (LOAD) or the game folder
        std::vector<uint8_t> bytes;  // what the program holds; empty: no file is made
        std::string line;
    } const cases[] = {
        {"a program that is not there", LOAD, "p@.exe", {}, "do2: p@.exe: No such file or directory\n"},
        {"no MZ file", LOAD, "n@.exe", {'N', 'E', 0, 0}, "do2: n@.exe: not an MZ file\n"},
        {"a header too short", LOAD, "h@.exe", short_header, "do2: h@.exe: bad header\n"},
        {"a program whose file does not open", FOUND, "g@", good,
         "do2: could not open g@/unpacked/ST1.EXE; JM.REF is not written for it: Input/output error\n"},
        // A game folder whose program's path is one byte too long for the
        // DOS layer, the bytes in its first name.
        {"a game folder too long for its program's path", TOO_LONG, "g@", {},
         "do2: the game folder g@* is too long for the path of its program unpacked/ST1.EXE\n"},
    };
    for (const Case &k : cases) {
        for (const auto &b : bytes) {
            const std::string file = with(k.file, b.raw);
            std::string line = with(k.line, b.spelled), err;
            if (k.step == LOAD) {
                if (!k.bytes.empty()) { ASSERT_TRUE(mz_fixture_write(file, k.bytes)); }
                testing::internal::CaptureStderr();
                EXPECT_EQ(mz_load(file.c_str(), 0x0800, NULL, NULL), -1) << k.what;
                err = testing::internal::GetCapturedStderr();
            } else if (k.step == FOUND) {
                ASSERT_TRUE(make_dir(file + "/unpacked"));
                ASSERT_TRUE(mz_fixture_write(file + "/unpacked/ST1.EXE", k.bytes));
                ASSERT_EQ(dos_init(file.c_str()), 0);
                platform_file_forget_reports();
                testing::internal::CaptureStderr();
                platform_fault_arm(PLATFORM_CALL_OPEN, 1, 1, EIO);
                EXPECT_FALSE(do2_program_found("st1")) << k.what;
                platform_fault_clear();
                err = testing::internal::GetCapturedStderr();
            } else {
                std::string rest;
                for (int level = 0; level < 4; ++level) rest += "/" + std::string(200, 'd');
                rest += "/" + std::string(DOS_PATH_MAX - file.size() - rest.size() - 1 - 17, 'e');
                ASSERT_EQ(file.size() + rest.size() + std::strlen("/unpacked/ST1.EXE"), (size_t)DOS_PATH_MAX);
                ASSERT_TRUE(make_dir(file + rest));
                ASSERT_EQ(dos_init((file + rest).c_str()), 0);
                char path[DOS_PATH_MAX];
                testing::internal::CaptureStderr();
                EXPECT_EQ(do2_program_path("st1", path, sizeof path), -2) << k.what;
                err = testing::internal::GetCapturedStderr();
                line.replace(line.find('*'), 1, rest);
            }
            EXPECT_EQ(err, line) << k.what << " / " << b.spelled;
        }
    }
}

// ---- Memory clearing ---------------------------------------------------------------

TEST(ProgramMemory, ClearsFromThePspToVideoMemoryOnly) {
    mem_reset();
    std::memset(ram, 0x77, RAM_SIZE);
    do2_clear_program_memory();
    EXPECT_EQ(ram[0x7EFF], 0x77);
    EXPECT_EQ(ram[0x7F00], 0);
    EXPECT_EQ(ram[0x9FFFF], 0);
    EXPECT_EQ(ram[0xA0000], 0x77);
    for (uint32_t a = 0x7F00; a < 0xA0000; a += 0x111) ASSERT_EQ(ram[a], 0) << a;
}

// ---- Text patching -------------------------------------------------------------------

class TextPatching : public testing::Test {
  protected:
    void SetUp() override {
        mem_reset();
        g_load_seg = 0x0800;
        g_trace = 0;
        heap_init(0x3000, 0xA000);
        // The program's dialogue pointer table at image offset 100h: three far
        // pointers into DGROUP 0200h.
        put(0x100, 0x0200, 0x0010);
        put(0x104, 0x0200, 0x0020);
        put(0x108, 0x0200, 0x0030);
    }
    static void put(uint32_t image_offset, uint16_t rel_seg, uint16_t off) {
        uint32_t at = 0x8000 + image_offset;
        mem_lin_wr8(at, (uint8_t)off);
        mem_lin_wr8(at + 1, (uint8_t)(off >> 8));
        uint16_t seg = (uint16_t)(rel_seg + 0x0800);
        mem_lin_wr8(at + 2, (uint8_t)seg);
        mem_lin_wr8(at + 3, (uint8_t)(seg >> 8));
    }
    static uint32_t ptr_at(uint32_t image_offset) {
        uint32_t at = 0x8000 + image_offset;
        return ram[at] | ram[at + 1] << 8 | (uint32_t)ram[at + 2] << 16 | (uint32_t)ram[at + 3] << 24;
    }
    static std::string guest_string(uint32_t far_ptr) {
        std::string s;
        for (uint16_t off = (uint16_t)far_ptr; mem_rd8((uint16_t)(far_ptr >> 16), off); ++off)
            s += (char)mem_rd8((uint16_t)(far_ptr >> 16), off);
        return s;
    }
};

const TextPatch kMatching[] = {
    {"vis9", 0x100, 0x0200, 0x0010, "First line."},
    {"other", 0x104, 0x0200, 0x0020, "Not this program's."},
    {"vis9", 0x104, 0x0200, 0x0020, NULL},  // no English text: the program's own line shows
    {"vis9", 0x108, 0x0200, 0x0030, "Third."},
    {NULL, 0, 0, 0, NULL},
};

TEST_F(TextPatching, MatchingPointersAreRetargetedToOneBlock) {
    testing::internal::CaptureStderr();
    g_trace = 1;
    do2_patch_texts("vis9", kMatching);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "do2:   2/2 strings translated\n");
    // One block of 12 + 7 bytes, two paragraphs, first fit at 3000h.
    EXPECT_EQ(heap_block_bytes(0x3000), 19u);
    EXPECT_EQ(ptr_at(0x100), 0x30000000u);
    EXPECT_EQ(ptr_at(0x104), 0x0A000020u) << "the row without a text is left alone";
    EXPECT_EQ(ptr_at(0x108), 0x3000000Cu);
    EXPECT_EQ(guest_string(ptr_at(0x100)), "First line.");
    EXPECT_EQ(guest_string(ptr_at(0x108)), "Third.");
}

TEST_F(TextPatching, MismatchedPointersAreReportedOnePerRowAndLeftAlone) {
    const TextPatch table[] = {
        {"vis9", 0x100, 0x0200, 0x0011, "Off by one."},
        {"vis9", 0x104, 0x0201, 0x0020, "Other segment."},
        {"vis9", 0x108, 0x0200, 0x0030, "Kept."},
        {NULL, 0, 0, 0, NULL},
    };
    testing::internal::CaptureStderr();
    do2_patch_texts("vis9", table);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: vis9: text pointer at 00100 is 0A00:0010, expected 0A00:0011 - left untranslated\n"
              "do2: vis9: text pointer at 00104 is 0A00:0020, expected 0A01:0020 - left untranslated\n");
    EXPECT_EQ(ptr_at(0x100), 0x0A000010u);
    EXPECT_EQ(ptr_at(0x104), 0x0A000020u);
    // The block holds all three texts' room, and the one match starts at 0.
    EXPECT_EQ(heap_block_bytes(0x3000), 12u + 15u + 6u);
    EXPECT_EQ(ptr_at(0x108), 0x30000000u);
    EXPECT_EQ(guest_string(ptr_at(0x108)), "Kept.");
}

TEST_F(TextPatching, AllRowsMismatchingStillTakeTheBlock) {
    const TextPatch table[] = {
        {"vis9", 0x100, 0x0300, 0x0010, "A"},
        {"vis9", 0x104, 0x0300, 0x0020, "B"},
        {NULL, 0, 0, 0, NULL},
    };
    testing::internal::CaptureStderr();
    do2_patch_texts("vis9", table);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    EXPECT_EQ(heap_block_bytes(0x3000), 4u);
}

TEST_F(TextPatching, ProgramWithoutRowsAllocatesNothing) {
    testing::internal::CaptureStderr();
    g_trace = 1;
    do2_patch_texts("st1", kMatching);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(heap_largest_free(), 0xA000 - 0x3000);
}

TEST_F(TextPatching, NoHeapLeavesTheProgramUntranslated) {
    heap_init(0xA000, 0xA000);
    testing::internal::CaptureStderr();
    do2_patch_texts("vis9", kMatching);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "do2: vis9: no memory for the translation\n");
    EXPECT_EQ(ptr_at(0x100), 0x0A000010u);
}

TEST_F(TextPatching, TheBuiltInRowsOfAProgramAreUsed) {
    // vis5's first dialogue pointer, as the game's program holds it.
    put(0xF472, 0x0F43, 0x0A7E);
    testing::internal::CaptureStderr();
    do2_patch_texts("vis5", g_do2_texts);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("0F472"), std::string::npos) << err;
    EXPECT_EQ(guest_string(ptr_at(0xF472)), "Phase 1 objective complete!");
}

// ---- Relocations that cannot be the program's own ------------------------------------

// The words a relocated image holds, loaded at 0800h: a dialogue pointer's
// segment word relocated or not, a DGROUP word holding DGROUP's own paragraph
// relocated or not. The image is built here with the test's own relocation
// table; the check is given the test's own rows.
struct KnownWordCase {
    const char *what;
    uint16_t text_off, text_seg;  // the dialogue pointer the image holds at 0100h (relative segment)
    int text_reloc;               // times the table lists its segment word: 0, 1 or 2
    uint16_t dgroup_word;         // the value at DGROUP:0040h (relative), relocated when listed
    int dgroup_reloc;
    bool damaged;
};

const KnownWordCase kKnownWordCases[] = {
    {"both relocated", 0x0010, 0x0200, 1, 0x0030, 1, false},
    {"the dialogue pointer left out", 0x0010, 0x0200, 0, 0x0030, 1, true},
    {"the dialogue pointer listed twice", 0x0010, 0x0200, 2, 0x0030, 1, true},
    {"the DGROUP word left out", 0x0010, 0x0200, 1, 0x0030, 0, true},
    {"the DGROUP word listed twice", 0x0010, 0x0200, 1, 0x0030, 2, true},
    {"no relocation at all", 0x0010, 0x0200, 0, 0x0030, 0, true},
    // Another build of the program: words that do not hold the program's
    // paragraphs at all tell nothing of its relocations.
    {"another offset at the dialogue pointer", 0x0011, 0x0200, 0, 0x0030, 1, false},
    {"another paragraph in both", 0x0010, 0x0201, 0, 0x0031, 0, false},
    {"zero words where the rows point", 0x0000, 0x0000, 0, 0x0000, 0, false},
};

TEST_F(MzLoad, RelocationsThatLeaveAKnownWordOffByTheLoadSegmentAreDamaged) {
    constexpr uint16_t DGROUP = 0x0030;  // relative: image offset 0300h
    const TextPatch texts[] = {
        {"vis9", 0x0100, 0x0200, 0x0010, NULL},  // a row without a text is a pointer all the same
        {"other", 0x0100, 0x0200, 0x0020, "Not this program's."},
        {NULL, 0, 0, 0, NULL},
    };
    const DgroupWord words[] = {{"vis9", 0x0040}, {"other", 0x0042}, {NULL, 0}};
    for (const KnownWordCase &k : kKnownWordCases) {
        SCOPED_TRACE(k.what);
        MzFixture mz;
        mz.image.assign(0x400, 0);
        mz_fixture_set_word(mz.image, 0x100, k.text_off);
        mz_fixture_set_word(mz.image, 0x102, k.text_seg);
        mz_fixture_set_word(mz.image, 0x340, k.dgroup_word);
        mz_fixture_set_word(mz.image, 0x342, DGROUP);  // "other"'s word, relocated once: not vis9's
        mz.relocs.push_back({0x0342, 0x0000});
        for (int i = 0; i < k.text_reloc; ++i) mz.relocs.push_back({0x0102, 0x0000});
        for (int i = 0; i < k.dgroup_reloc; ++i) mz.relocs.push_back({0x0040, DGROUP});
        std::string err;
        MzLoadInfo info;
        ASSERT_EQ(load(mz_fixture_build(mz), 0x0800, NULL, &info, &err), 0) << err;
        EXPECT_EQ(do2_relocations_damaged("vis9", DGROUP, texts, words), k.damaged);
        EXPECT_FALSE(do2_relocations_damaged("none", DGROUP, texts, words));  // no rows: nothing to tell
    }
}

// Every program the port runs has a word the check reads: a dialogue pointer
// or a DGROUP word that holds DGROUP.
TEST(RelocationWords, EveryProgramHasAWordToTell) {
    for (const ModuleInfo *m = g_do2_modules; m->name; ++m) {
        int words = 0;
        for (const TextPatch *t = g_do2_texts; t->program; ++t) words += std::strcmp(t->program, m->name) == 0;
        for (const DgroupWord *w = g_dgroup_words; w->program; ++w) words += std::strcmp(w->program, m->name) == 0;
        EXPECT_GT(words, 0) << m->name;
    }
}

}  // namespace
