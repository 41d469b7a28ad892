// The short-read rule: a guest read of a length its reader knows that
// delivers fewer bytes names the file once, with the bytes asked and
// delivered, at the layer's next open of another file, its next read of
// another file or its close of the handles, unless the reader's own line
// names the file first; a read that failed, a read that delivers all it
// asked, and a JM.REF a fresh start left say nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "tests/support/host_files.h"

namespace {

// Each read lands at offset 0 of this one segment and overwrites the last one; the cases compare
// what is printed and the figures, not the bytes read.
constexpr uint16_t kBufSeg = 0x3000;

// Reads `count` bytes of the handle into guest memory, as DOS's read does.
void guest_read(int h, uint32_t count) { dos_handle_read(h, kBufSeg, 0, count); }

// An open of another file of the folder, which says what waits.
void open_other() {
    // The open alone is what brings the waiting line out. The one byte of OTHER.DAT is left unread
    // here, so this helper adds no short read of its own.
    const int h = dos_open("OTHER.DAT", 0, 0);
    ASSERT_GE(h, 0);
    dos_close(h);
}

// One scenario: the loop writes the file, opens it and runs `reads` with standard error captured.
// `err` is compared with the whole capture, so a stray or doubled line fails the case too.
struct Case {
    const char *what;
    const char *file;  // written into the folder with `bytes` bytes
    size_t bytes;
    std::function<void(int)> reads;  // on the open handle of `file`
    const char *err;                 // standard error, all of it
};

TEST(DosShortRead, AFileThatEndsInsideAReadIsNamedOnceWithTheFigures) {
    // Two cases fill this through dos_take_short_read and the check after the loop reads it. The
    // starting text shows up there if neither call wrote anything.
    char figures[160] = "untouched";
    const Case cases[] = {
        {"a read from the start", "DATA.BIN", 4,
         [](int h) {
             // The read starts at byte 0 and gets 4 of 10, so the line speaks of the file's whole
             // length against the record.
             guest_read(h, 10);
             open_other();
         },
         "do2: DATA.BIN holds 4 bytes, fewer than its record of 10; the program goes on\n"},
        {"a read further on", "DATA.BIN", 12,
         [](int h) {
             guest_read(h, 6);
             // The first read took bytes 0 to 5 in full. This one starts at byte 6 of 12 and gets
             // 6 of its 10, so the line gives the offset instead of the file's length.
             guest_read(h, 10);
             open_other();
         },
         "do2: DATA.BIN ends 6 bytes into a read of 10 bytes at byte 6; the program goes on\n"},
        {"one byte of a read of one", "DATA.BIN", 3,
         [](int h) {
             guest_read(h, 3);
             // The file's 3 bytes are used up, so this read delivers 0 of 1. Reaching the end
             // exactly between two reads still counts as short.
             guest_read(h, 1);
             open_other();
         },
         "do2: DATA.BIN ends 0 bytes into a read of 1 byte at byte 3; the program goes on\n"},
        {"the later short reads of the file say nothing", "DATA.BIN", 5,
         [](int h) {
             guest_read(h, 4);
             // Byte 4 is the last of the 5, so this read gets 1 of 4 and sets the figures. The
             // next one gets nothing, yet the line still tells of this first short read.
             guest_read(h, 4);
             guest_read(h, 4);
             open_other();
             guest_read(h, 4);
             open_other();
         },
         "do2: DATA.BIN ends 1 byte into a read of 4 bytes at byte 4; the program goes on\n"},
        {"one file named through other drives and folders says nothing more", "DATA.BIN", 4,
         [](int h) {
             guest_read(h, 10);
             open_other();
             // A drive, a leading backslash and lower case all lead to the same file, so having
             // been named once must hold across spellings and new handles.
             for (const char *name : {"C:\\DATA.BIN", "\\data.bin", "d:DATA.BIN"}) {
                 const int again = dos_open(name, 0, 0);
                 ASSERT_GE(again, 0) << name;
                 guest_read(again, 10);
                 open_other();
                 dos_close(again);
             }
         },
         "do2: DATA.BIN holds 4 bytes, fewer than its record of 10; the program goes on\n"},
        {"a whole read says nothing", "DATA.BIN", 10,
         [](int h) {
             guest_read(h, 10);
             open_other();
         },
         ""},
        {"said at the close of the handles", "DATA.BIN", 4, [](int h) { guest_read(h, 10); dos_close_handles(); },
         "do2: DATA.BIN holds 4 bytes, fewer than its record of 10; the program goes on\n"},
        {"said at a read of another file", "DATA.BIN", 4,
         [](int h) {
             // Opened before the short read, because an open of another file would itself bring
             // the line out and the read below could not be shown to do it.
             const int other = dos_open("OTHER.DAT", 0, 0);
             guest_read(h, 10);
             guest_read(h, 10);
             EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a read of the same file";
             // Taking the captured text ended the capture, so it has to start again here: the loop
             // takes it once more after the case returns.
             testing::internal::CaptureStderr();
             guest_read(other, 1);
             dos_close(other);
         },
         "do2: DATA.BIN holds 4 bytes, fewer than its record of 10; the program goes on\n"},
        {"an open of the same file leaves it to that reader", "DATA.BIN", 4,
         [&figures](int h) {
             guest_read(h, 10);
             // Opening the same file, spelled in another case, leaves the figures waiting, so the
             // take on the next line still finds them.
             const int again = dos_open("data.bin", 0, 0);
             EXPECT_TRUE(dos_take_short_read("data.bin", figures, sizeof figures));
             dos_close(again);
         },
         ""},
        {"the reader's own line takes it", "DATA.BIN", 4,
         [&figures](int h) {
             guest_read(h, 10);
             // Asking about a different file gets false and leaves the waiting figures alone, as
             // the next call still takes them for DATA.BIN.
             EXPECT_FALSE(dos_take_short_read("OTHER.DAT", figures, sizeof figures));
             EXPECT_TRUE(dos_take_short_read("DATA.BIN", figures, sizeof figures));
             open_other();
             dos_close(h);
             const int again = dos_open("DATA.BIN", 0, 0);
             guest_read(again, 10);
             open_other();
         },
         ""},
        {"a reader's line before the read names the file", "DATA.BIN", 4,
         [](int h) {
             // Nothing waits yet, so the answer is false and no buffer is needed. The call still
             // counts as the reader's own line about the file, which covers the short read that
             // follows.
             EXPECT_FALSE(dos_take_short_read("data.bin", nullptr, 0));
             guest_read(h, 10);
             open_other();
         },
         ""},
        {"a read to the end of the file on purpose", "DATA.BIN", 4,
         [](int h) {
             guest_read(h, 100);
             dos_forget_short_read("data.bin");
             open_other();
         },
         ""},
        {"a JM.REF a fresh start left", "JM.REF", 38,
         [](int h) {
             // 38 bytes against a read of 42 is the one length let pass for this name; the next
             // case has 37 bytes and is reported.
             guest_read(h, 42);
             open_other();
         },
         ""},
        {"a JM.REF of another length", "JM.REF", 37,
         [](int h) {
             guest_read(h, 42);
             open_other();
         },
         "do2: JM.REF holds 37 bytes, fewer than its record of 42; the program goes on\n"},
        {"the record line says it in the rule's place", "HI.TAB", 100,
         [](int h) {
             guest_read(h, 60);
             // The first read is whole and this one gets 40 of 70 from byte 60. The note below
             // then gives the figures of the record of 130 that both reads make up, in place of
             // this read's own.
             guest_read(h, 70);
             dos_note_short_record("HI.TAB", 100, 130);
             open_other();
         },
         "do2: HI.TAB holds 100 bytes, fewer than its record of 130; the program goes on\n"},
        {"a read that fails is no short file", "DATA.BIN", 10,
         [](int h) {
             // Makes the first read from here on fail, once, with EIO. The file does hold the 10
             // bytes asked, so the read's own error line is what should appear.
             platform_fault_arm(PLATFORM_CALL_READ, 1, 1, EIO);
             guest_read(h, 10);
             platform_fault_clear();
             open_other();
         },
         "do2: could not read game/DATA.BIN: Input/output error\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TestPlace place;
        ASSERT_TRUE(write_file(std::string("game/") + k.file, std::string(k.bytes, 'x')));
        ASSERT_TRUE(write_file("game/OTHER.DAT", "o"));
        ASSERT_EQ(dos_init("game"), 0);
        platform_file_forget_reports();
        // The cases reuse the name DATA.BIN and a file is named once, so without this a case would
        // stay silent because of an earlier one.
        dos_forget_short_reads();
        const int h = dos_open(k.file, 0, 0);
        ASSERT_GE(h, 0);
        testing::internal::CaptureStderr();
        k.reads(h);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        // Comes after the captured text was taken, so nothing it prints can count against the
        // case.
        dos_init("game");
    }
    // Both cases that fill the buffer read 10 bytes of a 4-byte file, so the text is the same
    // whichever wrote last.
    EXPECT_STREQ(figures, "it holds 4 bytes, fewer than its record of 10");
}

}  // namespace
