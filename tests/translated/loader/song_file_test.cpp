// The song file reader of the prologue programs (third prologue's copy, and
// the first prologue's with its song number and counter in the other two
// registers): the song read into the song buffer and unscrambled with the key
// the file itself confirms, one poll per byte, and what stays as it was when
// the file is missing, short, plain or no song at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "machine/platform_file.h"
#include "runtime/runner.h"
#include "tests/support/bounded_run.h"
#include "tests/translated/loader/loader_rows.h"
#include "tests/translated/loader/loader_test.h"
#include "translated/framework/wait_bound.h"
#include "translated/loader/loader.h"
#include "translated/music_player/music_player.h"

namespace {

using namespace ldr;

constexpr uint16_t NAME_OFF = 0x0800;  // song names in FAR_SEG
constexpr uint8_t KEY = 0x5A;          // the tests' own scrambling key

// A Standard MIDI File of one track with three notes.
Bytes three_notes() {
    Bytes track = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0x90, 0x40, 0x40, 0x60, 0x80, 0x40,
                   0x00, 0x00, 0x90, 0x43, 0x40, 0x60, 0x80, 0x43, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    const uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0};
    Bytes smf(head, head + sizeof head);
    smf.push_back((uint8_t)track.size());
    for (uint8_t b : track) smf.push_back(b);
    return smf;
}

struct SongTest : testing::Test {
    TestPlace place;
    CpuContext c;
    const SongRow *r = nullptr;
    uint16_t buffer = 0;

    // The program's tables: song n named SONGn.MUS with length `length`, the
    // 40000-byte buffer (filled with CCh) from the heap.
    void setup(const char *prog, uint16_t n, uint16_t length) {
        r = row_of(kSongRows, prog);
        start(&c, prog);
        put_cstr(c.DS, r->mode, "rb");
        mem_wr16(c.DS, r->names_word, FAR_SEG);
        mem_wr16(c.DS, r->lengths_word, FAR_SEG);
        mem_wr16(c.DS, r->buffer_word, FAR_SEG);
        const std::string name = "SONG" + std::to_string(n) + ".MUS";
        put_cstr(FAR_SEG, NAME_OFF, name);
        mem_wr16(FAR_SEG, (uint16_t)(r->names + 4 * n), NAME_OFF);
        mem_wr16(FAR_SEG, (uint16_t)(r->names + 4 * n + 2), FAR_SEG);
        mem_wr16(FAR_SEG, (uint16_t)(r->lengths + 2 * n), length);
        buffer = heap_alloc_paras(40000);
        mem_wr16(FAR_SEG, r->buffer, 0);
        mem_wr16(FAR_SEG, (uint16_t)(r->buffer + 2), buffer);
        for (uint32_t i = 0; i < 40000; ++i) mem_wr8(buffer, (uint16_t)i, 0xCC);
        mark_registers(&c);
        gh_push_args(&c, {n});
    }
    std::string call() {
        std::string err;
        EXPECT_EQ(trapped_call(&c, r->seg, r->off, &err), 0);
        return err;
    }
    Bytes song_buffer(size_t n) const { return get_bytes(buffer, 0, n); }
    // The third prologue's song 2, SONG2.MUS, read whole and started.
    void start_song2() {
        const Bytes song = three_notes();
        ASSERT_TRUE(write_bytes("song2.mus", song_scramble(song, KEY)));
        setup("pro3", 2, (uint16_t)song.size());
        call();
        song_started(buffer, 0);
    }
};

TEST_F(SongTest, UnscramblesTheSongWithTheKeyTheFileConfirms) {
    const Bytes song = three_notes();
    setup("pro3", 2, (uint16_t)song.size());
    ASSERT_TRUE(write_bytes("song2.mus", song_scramble(song, KEY)));
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    const uint16_t ds = c.DS;
    EXPECT_EQ(call(), "");
    Bytes want = song;
    want.push_back(0xCC);
    EXPECT_EQ(song_buffer(song.size() + 1), want);
    EXPECT_EQ(sequence(), "fopen fread fclose");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_calls[i].ret_off, r->rets[i]);
        EXPECT_EQ(g_calls[i].ret_seg, rt_seg(r->seg));
        EXPECT_EQ(g_calls[i].cs, rt_seg(r->crt));
    }
    const uint16_t fopen_args[] = {NAME_OFF, FAR_SEG, r->mode, rt_seg(r->dgroup)};
    const uint16_t fread_args[] = {0, buffer, 1, (uint16_t)song.size(), g_calls[0].ax, g_calls[0].dx};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_calls[0].args[i], fopen_args[i]) << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_calls[1].args[i], fread_args[i]) << i;
    EXPECT_EQ(g_calls[2].args[0], g_calls[0].ax);
    EXPECT_EQ(g_calls[2].args[1], g_calls[0].dx);
    EXPECT_EQ(c.AX, 0);  // fclose's result
    // One poll per byte, after it; SI the song number, DI the counter.
    ASSERT_EQ(g_gh_poll_count, (int)song.size());
    for (int i = 0; i < (int)song.size(); ++i) {
        EXPECT_EQ(g_gh_polls[i].addr, r->poll);
        EXPECT_EQ(g_gh_polls[i].regs.SI, 2);
        EXPECT_EQ(g_gh_polls[i].regs.DI, i);
        EXPECT_EQ(mem_rd8(buffer, (uint16_t)i), song[i]);
    }
    expect_kept(c, ds);
}

TEST_F(SongTest, TheFirstPrologueCountsInSi) {
    const Bytes song = three_notes();
    setup("pro1", 1, (uint16_t)song.size());
    ASSERT_TRUE(write_bytes("SONG1.MUS", song_scramble(song, 0xE1)));
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    call();
    EXPECT_EQ(song_buffer(song.size()), song);
    ASSERT_EQ(g_gh_poll_count, (int)song.size());
    EXPECT_EQ(g_gh_polls[5].addr, r->poll);
    EXPECT_EQ(g_gh_polls[5].regs.DI, 1);
    EXPECT_EQ(g_gh_polls[5].regs.SI, 5);
}

// What stands at the song's name besides a file: nothing, a folder, a link
// that names itself, a FIFO.
enum SongEntry { SONG_FILE, SONG_MISSING, SONG_FOLDER, SONG_LOOP, SONG_FIFO };

struct FileCase {
    const char *what;
    SongEntry entry;
    Bytes file;
    uint16_t length;
    Bytes want;       // the buffer's first bytes afterwards
    int polls;
    const char *err;  // expected on standard error, or "" for nothing
};

TEST_F(SongTest, WhatTheBufferHoldsAfterEveryKindOfFile) {
    const Bytes song = three_notes();
    const Bytes scrambled = song_scramble(song, KEY);
    Bytes short_want(song.begin(), song.begin() + 20);
    short_want.insert(short_want.end(), 4, 0xCC);
    Bytes one_short_want(song.begin(), song.end() - 1);
    one_short_want.push_back(0xCC);
    Bytes junk = {1, 2, 3, 4, 5, 6};
    Bytes junk_want = junk;
    junk_want.push_back(0xCC);
    const FileCase cases[] = {
        {"a plain song", SONG_FILE, song, (uint16_t)song.size(), song, (int)song.size(), ""},
        // A read of the length the table gives that delivers less: the file
        // is named once with the bytes it held.
        {"a short file", SONG_FILE, Bytes(scrambled.begin(), scrambled.begin() + 20), 24, short_want, 20,
         "do2: SONG3.MUS holds 20 bytes, fewer than its record of 24; the program goes on\n"},
        {"a song one byte short of its length", SONG_FILE, Bytes(scrambled.begin(), scrambled.end() - 1),
         (uint16_t)song.size(), one_short_want, (int)song.size() - 1,
         "do2: SONG3.MUS holds 49 bytes, fewer than its record of 50; the program goes on\n"},
        // A song cut inside its first four bytes: its one line gives the
        // read's figures.
        {"an empty file", SONG_FILE, {}, 50, Bytes(51, 0xCC), 0,
         "do2: song file SONG3.MUS does not decode to a song: it holds 0 bytes, fewer than its record of 50; the "
         "song is not played\n"},
        {"a file of three bytes", SONG_FILE, Bytes(scrambled.begin(), scrambled.begin() + 3), 50,
         {scrambled[0], scrambled[1], scrambled[2], 0xCC}, 0,
         "do2: song file SONG3.MUS does not decode to a song: it holds 3 bytes, fewer than its record of 50; the "
         "song is not played\n"},
        // Nothing asked and no song in the buffer before: the table's length is the cause.
        {"length 0", SONG_FILE, scrambled, 0, {0xCC, 0xCC}, 0,
         "do2: song file SONG3.MUS is read for no bytes: its song table gives it a length of 0; the song is not "
         "played\n"},
        {"a missing file", SONG_MISSING, {}, 16, Bytes(17, 0xCC), 0,
         "do2: song file SONG3.MUS cannot be read: No such file or directory; the song is not played\n"},
        {"a folder", SONG_FOLDER, {}, 16, Bytes(17, 0xCC), 0,
         "do2: song file SONG3.MUS cannot be read: Is a directory; the song is not played\n"},
        {"a link that names itself", SONG_LOOP, {}, 16, Bytes(17, 0xCC), 0,
         "do2: song file SONG3.MUS cannot be read: Too many levels of symbolic links; the song is not played\n"},
        {"a FIFO", SONG_FIFO, {}, 16, Bytes(17, 0xCC), 0,
         "do2: song file SONG3.MUS cannot be read: not a regular file; the song is not played\n"},
        {"no song", SONG_FILE, junk, 6, junk_want, 0,
         "do2: song file SONG3.MUS does not decode to a song; the song is not played\n"},
    };
    for (const FileCase &k : cases) {
        SCOPED_TRACE(k.what);
        remove_path("song3.mus");
        const bool made = k.entry == SONG_FILE     ? write_bytes("song3.mus", k.file)
                          : k.entry == SONG_FOLDER ? make_dir("song3.mus")
                          : k.entry == SONG_LOOP   ? symlink("song3.mus", "song3.mus") == 0
                          : k.entry == SONG_FIFO   ? mkfifo("song3.mus", 0644) == 0
                                                   : true;
        ASSERT_TRUE(made);
        platform_file_forget_reports();  // each case a process of its own: a file is named once in a process
        ++g_program_runs;                // and a program run of its own: a line is said once in a run
        setup("pro4", 3, k.length);
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        std::string err = call();
        // A cut of the read waits for the next file's open: said here.
        testing::internal::CaptureStderr();
        dos_say_short_read();
        err += testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(song_buffer(k.want.size()), k.want);
        EXPECT_EQ(g_gh_poll_count, k.polls);
        EXPECT_EQ(sequence(), "fopen fread fclose");
        EXPECT_EQ(c.AX, k.entry == SONG_FILE ? 0 : 0xFFFF);
    }
    remove_path("song3.mus");
}

// As a user (the case runs as the user nobody), a song file that may not be
// read: the line gives the open's cause.
TEST_F(SongTest, ASongThatMayNotBeReadSaysWhy) {
    ASSERT_TRUE(open_place_to_all(place));
    ASSERT_TRUE(write_bytes("song3.mus", song_scramble(three_notes(), KEY)));
    ASSERT_EQ(chmod("song3.mus", 0), 0);
    setup("pro4", 3, 16);
    const BoundedRun run = run_as_nobody([&] {
        std::string err;
        const int code = trapped_call(&c, r->seg, r->off, &err);
        return std::to_string(code) + " " + err;
    });
    if (run.text == NOT_NOBODY) GTEST_SKIP() << "the song cannot be read as the user nobody here";
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.text, "0 do2: song file SONG3.MUS cannot be read: Permission denied; the song is not played\n");
}

TEST_F(SongTest, ReadingTheSameSongTwiceGivesTheSameBytes) {
    const Bytes song = three_notes();
    setup("pro3", 2, (uint16_t)song.size());
    ASSERT_TRUE(write_bytes("song2.mus", song_scramble(song, KEY)));
    call();
    gh_push_args(&c, {2});
    call();
    EXPECT_EQ(song_buffer(song.size()), song);
}

TEST_F(SongTest, ReadsNoMoreThanTheBuffer) {
    Bytes big = three_notes();
    big.resize(41000, 0x77);
    setup("pro3", 0, 41000);
    ASSERT_TRUE(write_bytes("song0.mus", song_scramble(big, KEY)));
    mem_wr8(buffer, (uint16_t)40000, 0x5A);  // past the block
    call();
    EXPECT_EQ(nth(F_FREAD, 0)->args[3], 40000);
    EXPECT_EQ(mem_rd8(buffer, 39999), 0x77);
    EXPECT_EQ(mem_rd8(buffer, (uint16_t)40000), 0x5A);  // past the block: untouched
}

TEST_F(SongTest, ASongNumberBeyondTheTableEndsTheRun) {
    setup("pro3", 78, 10);
    std::string err;
    EXPECT_EQ(trapped_call(&c, r->seg, r->off, &err), STOP_CODE);
    EXPECT_EQ(g_count, 0);
    EXPECT_EQ(err, "do2: song 78 lies beyond the song table; the program stops\n");
}

// The player learns which file a song it starts came from: the file of the
// read that loaded the bytes, the later of two reads into one buffer; none
// for a song that no read loaded.
TEST_F(SongTest, TheStartedSongKnowsItsFile) {
    const Bytes song = three_notes();
    ASSERT_TRUE(write_bytes("song2.mus", song_scramble(song, KEY)));
    ASSERT_TRUE(write_bytes("song1.mus", song_scramble(song, KEY)));
    setup("pro3", 2, (uint16_t)song.size());
    call();
    song_started(buffer, 0);
    EXPECT_STREQ(song_started_name(), "SONG2.MUS");
    setup("pro3", 1, (uint16_t)song.size());
    call();
    song_started(buffer, 0);
    EXPECT_STREQ(song_started_name(), "SONG1.MUS");
    song_started(buffer, 0x8000);  // past the bytes that read loaded
    EXPECT_STREQ(song_started_name(), "");
    song_started((uint16_t)(buffer + 0x1000), 0);
    EXPECT_STREQ(song_started_name(), "");
}

// A line of the song rules about the started song names its file: a cut of
// the file's read that still waits is that line's, not a second line.
TEST_F(SongTest, ASongLineTakesTheCutOfItsFileThatWaits) {
    start_song2();
    testing::internal::CaptureStderr();
    dos_note_read("SONG2.MUS", 0, 49, 20);
    music_note_song("holds track 1 of 1 cut short in its chunk header; the song is not played");
    dos_say_short_read();
    // Due again, with no cut left to give: the line was said.
    music_note_song("holds track 1 of 1 cut short in its chunk header; the song is not played");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: song file SONG2.MUS holds track 1 of 1 cut short in its chunk header: it holds 20 bytes, fewer "
              "than its record of 49; the song is not played\n");
}

// A song read whole at its table's length is no cut read: a track that runs
// past its bytes is the song's own line. One read that came short is named
// by that read alone.
TEST_F(SongTest, ATrackPastTheEndOfASongReadWholeIsNamed) {
    // The end of the track made a text event of 5 bytes, past the file.
    Bytes song = three_notes();
    song[song.size() - 2] = 0x01;
    song[song.size() - 1] = 0x05;
    const uint16_t text_at = (uint16_t)(song.size() - 3);
    const struct {
        const char *what;
        size_t bytes;  // of the song in its file
        const char *err;
    } cases[] = {
        {"read whole", song.size(), "do2: song file SONG2.MUS ends before the end of a track; the track ends there\n"},
        {"read one byte short", song.size() - 1,
         "do2: SONG2.MUS holds 49 bytes, fewer than its record of 50; the program goes on\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        const Bytes scrambled = song_scramble(song, KEY);
        ASSERT_TRUE(write_bytes("song2.mus", Bytes(scrambled.begin(), scrambled.begin() + (long)k.bytes)));
        setup("pro3", 2, (uint16_t)song.size());
        std::string err = call();
        song_started(buffer, 0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(music_track_loaded(buffer, text_at, 0x90));
        dos_say_short_read();
        err += testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.err);
    }
}

// A song read whole is held to its lengths alone: its track chunk's tag,
// whatever four bytes stand there, is never read, and the player takes the
// song as it takes a standard one, saying nothing of it.
TEST_F(SongTest, ASongReadWholeIsNotJudgedByItsTrackTag) {
    constexpr size_t TRACK_TAG = 14;
    for (const char *tag : {"XTrk", "MThd", "\xff\xff\xff\xff"}) {
        SCOPED_TRACE(tag);
        ++g_program_runs;
        Bytes song = three_notes();
        ASSERT_EQ(song[TRACK_TAG], 'M');
        for (int i = 0; i < 4; ++i) song[TRACK_TAG + i] = (uint8_t)tag[i];
        ASSERT_TRUE(write_bytes("song2.mus", song_scramble(song, KEY)));
        setup("pro3", 2, (uint16_t)song.size());
        std::string err = call();
        EXPECT_EQ(song_buffer(song.size()), song);
        song_started(buffer, 0);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(music_chunks_fit(buffer, 0, 6, 1));
        err += testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "");
    }
}

// A length of 0 reads nothing and changes no byte of the buffer: a song an
// earlier read left there plays again, unnamed, whatever stands at the file's
// name; a buffer that holds no song (none read, or one that did not decode)
// is left unread, so that the player says nothing of it, and the song file
// reader names the file, by the cause of its open where it did not open.
TEST_F(SongTest, ALengthOfZeroLeavesTheSongTheBufferHolds) {
    enum Earlier { NO_READ, A_SONG, NO_SONG };
    const struct {
        const char *what;
        Earlier earlier;  // what song 2 read into the buffer before
        bool file;        // SONG3.MUS, of length 0 in the table, is there
        bool unread;
        const char *err;
    } cases[] = {
        {"after a song", A_SONG, true, false, ""},
        {"after a song, the file missing", A_SONG, false, false, ""},
        {"with no read before", NO_READ, true, true,
         "do2: song file SONG3.MUS is read for no bytes: its song table gives it a length of 0; the song is not "
         "played\n"},
        {"after a read of no song", NO_SONG, true, true,
         "do2: song file SONG3.MUS is read for no bytes: its song table gives it a length of 0; the song is not "
         "played\n"},
        {"with no read before, the file missing", NO_READ, false, true,
         "do2: song file SONG3.MUS cannot be read: No such file or directory; the song is not played\n"},
    };
    const Bytes song = three_notes();
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        platform_file_forget_reports();
        ++g_program_runs;
        remove_path("song3.mus");
        ASSERT_TRUE(write_bytes("song2.mus", k.earlier == A_SONG ? song_scramble(song, KEY) : Bytes(50, 0x11)));
        if (k.file) { ASSERT_TRUE(write_bytes("song3.mus", song_scramble(song, KEY))); }
        setup("pro4", 2, (uint16_t)song.size());
        put_cstr(FAR_SEG, NAME_OFF + 0x20, "SONG3.MUS");
        mem_wr16(FAR_SEG, (uint16_t)(r->names + 4 * 3), NAME_OFF + 0x20);
        mem_wr16(FAR_SEG, (uint16_t)(r->names + 4 * 3 + 2), FAR_SEG);
        mem_wr16(FAR_SEG, (uint16_t)(r->lengths + 2 * 3), 0);
        if (k.earlier != NO_READ) call();
        const Bytes before = song_buffer(song.size() + 1);
        gh_push_args(&c, {3});
        g_count = 0;
        std::string err = call();
        testing::internal::CaptureStderr();
        dos_say_short_read();
        err += testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(sequence(), "fopen fread fclose");
        EXPECT_EQ(nth(F_FREAD, 0)->args[3], 0);
        EXPECT_EQ(song_buffer(song.size() + 1), before);
        EXPECT_EQ(song_buffer_unread((uint32_t)buffer << 16), k.unread);
        if (!k.unread) {
            song_started(buffer, 0);
            EXPECT_STREQ(song_started_name(), "SONG2.MUS");
            EXPECT_EQ(song_bytes_left(buffer, 0), song.size());
        }
    }
    remove_path("song3.mus");
}

// A wait for a song's end that passes its bound names the song's file, or
// says "the song" where no read loaded it.
TEST_F(SongTest, ABoundedSongWaitNamesTheSong) {
    start_song2();
    testing::internal::CaptureStderr();
    wait_bound_note_song("the title");
    song_started((uint16_t)(buffer + 0x1000), 0);
    wait_bound_note_song("the bonus stage");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: the title: the song SONG2.MUS has not ended after 10 minutes; going on as if it had\n"
              "do2: the bonus stage: the song has not ended after 10 minutes; going on as if it had\n");
}

// The song a reader read is the bytes the C library counted for that read,
// where its count fits the items the read returned (the whole items, and
// less than one item more); any other count is not this read's, nor is the
// count an earlier read left where this one was not counted (a routine
// standing in for fread): the read is then taken as its whole items.
TEST(SongReadBytes, TheCountOfTheReadItselfOrItsWholeItems) {
    struct Case {
        const char *what;
        int32_t earlier;  // a counted read before the mark, -1 for none
        int32_t counted;  // the read's own count, -1 where it was not counted
        uint16_t items, size, bytes;
    };
    const Case cases[] = {
        {"one item asked of a file one byte short", -1, 99, 0, 100, 99},
        {"one item asked of a file that holds it", -1, 100, 1, 100, 100},
        {"two items asked, one byte of the second there", -1, 101, 1, 100, 101},
        {"two items asked, one byte of the second missing", -1, 199, 1, 100, 199},
        {"a count of a whole item more than the items", -1, 200, 1, 100, 100},
        {"a count below the items", -1, 99, 1, 100, 100},
        {"bytes asked, as many as counted", -1, 37, 37, 1, 37},
        {"more than FFFFh bytes", -1, 0x10000, 2, 0x8000, 0xFFFF},
        {"a read not counted after a longer counted one", 150, -1, 1, 100, 100},
        {"a read not counted of no item after a counted one", 60, -1, 0, 100, 0},
        {"a counted read after a longer one", 150, 99, 0, 100, 99},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        if (t.earlier >= 0) crt_count_read((uint32_t)t.earlier, "EARLIER.DAT");
        const uint32_t mark = song_read_mark();
        if (t.counted >= 0) crt_count_read((uint32_t)t.counted, "SONG.MUS");
        EXPECT_EQ(song_read_bytes(mark, t.items, t.size), t.bytes);
    }
}

}  // namespace
