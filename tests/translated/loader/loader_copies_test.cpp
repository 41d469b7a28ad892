// Every copy of the loader routines (76 in all): registered under its name
// with flags 0 by its program, its copy-list row as the program tables give
// it, its C-library offsets naming the right routines in the program's own
// binding list, and one run of every copy for the addresses it derives from
// its entry (return offsets, poll and loop-jump addresses, the mode string)
// and the DGROUP words it reaches its data through.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/translated/loader/loader_rows.h"
#include "tests/translated/loader/loader_test.h"

namespace {

using namespace ldr;

// The copy lists themselves, value for value.
enum ReleaseBuild { RELEASE_BUILD_1 = 1, RELEASE_BUILD_2 = 2 };
// The enumerators are in scope before the copy lists are included below, so a list row can use
// them as plain numbers. The last column of a song row is compared with number_in_di converted to
// unsigned, so a change to either value has to agree with that flag.
enum SongRoles { SONG_NUMBER_IN_SI = 0, SONG_NUMBER_IN_DI = 1 };
enum DataBankBuild { DATA_BANK_PLAIN = 0, DATA_BANK_CLIPS = 1 };
enum BankRleCount { RLE_COUNT_SI = 0, RLE_COUNT_FRAME = 1 };

// One row of a copy list in a form shared by the six routines. The columns after isr differ from
// list to list, so they go into values in list order, and the lambdas in the first test must name
// the row fields in that same order.
struct ListRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    std::vector<unsigned> values;
};

// The list files write the program and the addresses as bare text: # makes a string of the program
// and 0x## turns the digits into a hex number. RECOMP_COPY(st2, 1A2B, 0040, 0, 5) becomes {"st2",
// 0x1A2B, 0x0040, 0, {5}}. The trailing comma lets each include fill an array by itself.
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, {__VA_ARGS__}},
const ListRow kRleCopies[] = {
#include "translated/loader/bank_rle.inc"
};
const ListRow kReleaseCopies[] = {
#include "translated/loader/bank_release.inc"
};
const ListRow kDataBankCopies[] = {
#include "translated/loader/data_bank.inc"
};
const ListRow kEntryListCopies[] = {
#include "translated/loader/entry_list_bank.inc"
};
const ListRow kSongCopies[] = {
#include "translated/loader/song_file.inc"
};
const ListRow kFrameBankCopies[] = {
#include "translated/loader/frame_bank.inc"
};
#undef RECOMP_COPY

// Both address parts are padded to four upper-case hex digits, so st2 at 12h:3Ah gives
// f_st2_0012_003A. The buffer holds a program name of up to 27 characters; snprintf cuts a longer
// result short.
std::string fname(const char *prog, uint16_t seg, uint16_t off) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "f_%s_%04X_%04X", prog, seg, off);
    return buf;
}

// Compares a copy list with the row table of one routine, position by position, so both must keep
// the same order. Callers spell out Row because it cannot be deduced from a lambda that still has
// to convert to the function pointer. A failed ASSERT leaves this helper only, and the calling
// test goes on with the next list.
template <class Row, size_t N>
void expect_list(const ListRow (&list)[N], const Row *rows, size_t nrows,
                 std::vector<unsigned> (*values)(const Row &)) {
    // This has to come first and be fatal, as the loop uses the list's index to read rows.
    ASSERT_EQ(N, nrows);
    for (size_t i = 0; i < N; ++i) {
        const ListRow &l = list[i];
        const Row &r = rows[i];
        SCOPED_TRACE(fname(l.prog, l.seg, l.off));
        EXPECT_STREQ(l.prog, r.prog);
        EXPECT_EQ(l.seg, r.seg);
        EXPECT_EQ(l.off, r.off);
        EXPECT_EQ(l.isr, 0);
        EXPECT_EQ(l.values, values(r));
        // Registered by its program under its key and name, flags 0.
        CpuContext c;
        gh_reset(&c);
        gh_register(l.prog);
        // The key is the linear address, which different segment and offset pairs can share:
        // 1000h:0010h and 1001h:0000h both give 10010h. The name check below therefore pins down
        // the exact pair.
        const FarEntry *e = far_find_key(l.seg * 16u + l.off);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(fname(l.prog, l.seg, l.off), e->name);
        EXPECT_EQ(e->flags, 0u);
    }
}

// Expands to two arguments, the table and its length, and so works on a real array but not on a
// pointer.
#define ROWS(t) t, sizeof t / sizeof t[0]

TEST(LoaderCopies, EveryCopyListRowIsItsProgramsAndIsRegistered) {
    // The fixed total catches a row dropped from a list and its table together, which the pairwise
    // comparison would not notice. It has to be changed when a copy is added or removed.
    EXPECT_EQ(std::size(kRleRows) + std::size(kReleaseRows) + std::size(kDataBankRows) + std::size(kEntryListRows) +
                  std::size(kSongRows) + std::size(kFrameBankRows),
              80u);
    // The lambdas return only the fields that the copy lists carry. Addresses such as ret_fmemset
    // and poll_high are left out here and are checked by running each copy further down.
    expect_list<RleRow>(kRleCopies, ROWS(kRleRows), [](const RleRow &r) {
        return std::vector<unsigned>{r.crt, r.fmemset, r.fmemmove, (unsigned)r.count_in_frame};
    });
    expect_list<ReleaseRow>(kReleaseCopies, ROWS(kReleaseRows), [](const ReleaseRow &r) {
        return std::vector<unsigned>{r.crt, r.ffree, (unsigned)r.build};
    });
    expect_list<DataBankRow>(kDataBankCopies, ROWS(kDataBankRows), [](const DataBankRow &r) {
        return std::vector<unsigned>{r.crt,    r.sprintf,      r.fopen,  r.fread,    r.fseek,   r.fclose,
                                     r.fmalloc, r.ffree,       r.dgroup, r.format,   r.bank_file_word, r.bank_file,
                                     r.exit_seg, r.exit_off, (unsigned)r.clips};
    });
    expect_list<EntryListRow>(kEntryListCopies, ROWS(kEntryListRows), [](const EntryListRow &r) {
        return std::vector<unsigned>{r.crt, r.sprintf, r.fopen, r.fread, r.fmalloc, r.fclose,
                                     r.dgroup, r.format, r.bank_file_word, r.bank_file};
    });
    expect_list<SongRow>(kSongCopies, ROWS(kSongRows), [](const SongRow &r) {
        return std::vector<unsigned>{r.dgroup, r.crt, r.fopen, r.fread, r.fclose, r.mode, r.names_word,
                                     r.lengths_word, r.buffer_word, r.names, r.buffer, (unsigned)r.number_in_di};
    });
    expect_list<FrameBankRow>(kFrameBankCopies, ROWS(kFrameBankRows), [](const FrameBankRow &r) {
        return std::vector<unsigned>{r.crt, r.sprintf, r.fopen, r.fseek, r.fread, r.rewind, r.fmalloc, r.fclose,
                                     r.dgroup, r.format, r.bank_file_word};
    });
}

// Looks up each offset in the program's binding list and compares the name found there. A dgroup
// of 0 means the row has none to compare, as for the unpacker and release rows.
void expect_crt(const char *prog, uint16_t crt, uint16_t dgroup, std::initializer_list<std::pair<uint16_t, const char *>> offs) {
    SCOPED_TRACE(prog);
    const ModuleInfo *m = module(prog);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->crt_seg, crt);
    if (dgroup) {
        EXPECT_EQ(m->dgroup, dgroup);
    }
    for (const auto &o : offs) {
        const char *at = nullptr;
        // The list ends at the entry with a null name. The search does not stop at a match, so if
        // two entries share an offset the later name counts.
        for (const ShimRef *s = m->shims; s->name; ++s)
            if (s->offset == o.first) at = s->name;
        EXPECT_STREQ(at ? at : "(none)", o.second) << std::hex << o.first;
    }
}

TEST(LoaderCopies, LibraryOffsetsNameTheirRoutinesInEachProgramsList) {
    for (const RleRow &r : kRleRows) expect_crt(r.prog, r.crt, 0, {{r.fmemset, "_fmemset"}, {r.fmemmove, "_fmemmove"}});
    for (const ReleaseRow &r : kReleaseRows) {
        expect_crt(r.prog, r.crt, 0, {{r.ffree, "_ffree"}});
        // A binding list may name _ffree more than once, so finding the name at the row's offset
        // is not enough: no entry of that name may lie below it.
        for (const ShimRef *s = module(r.prog)->shims; s->name; ++s)
            if (std::strcmp(s->name, "_ffree") == 0) {
                EXPECT_GE(s->offset, r.ffree) << r.prog << ": the lower _ffree";
            }
    }
    for (const DataBankRow &r : kDataBankRows)
        expect_crt(r.prog, r.crt, r.dgroup,
                   {{r.sprintf, "sprintf"}, {r.fopen, "fopen"}, {r.fread, "fread"}, {r.fseek, "fseek"},
                    {r.fclose, "fclose"}, {r.fmalloc, "_fmalloc"}, {r.ffree, "_ffree"}});
    for (const EntryListRow &r : kEntryListRows)
        expect_crt(r.prog, r.crt, r.dgroup,
                   {{r.sprintf, "sprintf"}, {r.fopen, "fopen"}, {r.fread, "fread"}, {r.fmalloc, "_fmalloc"},
                    {r.fclose, "fclose"}});
    for (const SongRow &r : kSongRows)
        expect_crt(r.prog, r.crt, r.dgroup, {{r.fopen, "fopen"}, {r.fread, "fread"}, {r.fclose, "fclose"}});
    for (const FrameBankRow &r : kFrameBankRows)
        expect_crt(r.prog, r.crt, r.dgroup,
                   {{r.sprintf, "sprintf"}, {r.fopen, "fopen"}, {r.fseek, "fseek"}, {r.fread, "fread"},
                    {r.rewind, "rewind"}, {r.fmalloc, "_fmalloc"}, {r.fclose, "fclose"}});
}

// Checks the leading calls against rets in call order. Calls beyond the end of rets are not looked
// at, so callers that need an exact number assert g_count themselves.
void expect_returns(uint16_t seg, uint16_t crt, std::initializer_list<uint16_t> rets) {
    ASSERT_GE(g_count, (int)rets.size());
    int i = 0;
    for (uint16_t ret : rets) {
        const Call &k = g_calls[i++];
        EXPECT_EQ(k.ret_off, ret) << "call " << i - 1 << " " << kFnNames[k.fn];
        EXPECT_EQ(k.ret_seg, rt_seg(seg));
        // An exit call is excused from the comparison with the C library's segment; its return
        // address is still checked.
        if (k.fn != F_EXIT) {
            EXPECT_EQ(k.cs, rt_seg(crt));
        }
    }
}

// Called after start and the setup, right before the far call, so that the loops' polls are
// recorded from the first pass on.
void start_polling() {
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
}

TEST(LoaderCopies, UnpackerReturnsAndPolls) {
    for (const RleRow &r : kRleRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r.prog);
        // The stream unpacks to 10001h bytes: a run of 1, then 516 runs of 127 (65532 bytes), then
        // 4 literal bytes. That makes 517 _fmemset calls and one _fmemmove, 518 in all. The first
        // run leaves 10000h bytes to go, with a high word of 1, and the second leaves FF81h, with
        // a high word of 0, which is why polls 0 and 1 are expected at different addresses.
        Bytes packed = {0x81, 0x05};
        for (int i = 0; i < 516; ++i) packed.insert(packed.end(), {0xFF, 0x00});
        packed.insert(packed.end(), {0x04, 1, 2, 3, 4});
        put_bytes(SRC_SEG, 0, packed);
        start_polling();
        // The last two words are the unpacked size, low word first: 0001h and 0001h make 10001h.
        gh_push_args(&c, {0, SRC_SEG, 0, DST_SEG, 0x0001, 0x0001});
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_count, 518);
        expect_returns(r.seg, r.crt, {r.ret_fmemset, r.ret_fmemset});
        EXPECT_EQ(g_calls[517].fn, F_FMEMMOVE);
        EXPECT_EQ(g_calls[517].ret_off, r.ret_fmemmove);
        EXPECT_EQ(g_gh_polls[0].addr, r.poll_high);
        EXPECT_EQ(g_gh_polls[1].addr, r.poll_low);
        EXPECT_EQ(get_bytes(DST_SEG, 0xFFFD, 4), (Bytes{1, 2, 3, 4}));  // 10001h bytes: the last wraps to 0
    }
}

TEST(LoaderCopies, ReleaseReturnsAndPollsOfBothBuilds) {
    for (const ReleaseRow &r : kReleaseRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r.prog);
        // Stores the far pointer SRC_SEG:0000 at FAR_SEG:0040h, offset word first. The routine is
        // given the address of this variable and a count of 1, so it frees one item block and then
        // the table.
        mem_wr16(FAR_SEG, 0x40, 0x0000);
        mem_wr16(FAR_SEG, 0x42, SRC_SEG);
        start_polling();
        gh_push_args(&c, {0x40, FAR_SEG, 1});
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(sequence(), "_ffree _ffree");
        expect_returns(r.seg, r.crt, {r.ret_item, r.ret_table});
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, r.poll);
    }
}

// The exit routine a data bank loader ends through, faked ahead of the
// program's own (which the program may carry translated).
const DataBankRow *g_exit_row;
// The callback given to start takes no arguments, so the row reaches it through g_exit_row, which
// must be set before start is called.
void fake_exit_routine() { far_register(g_exit_row->exit_seg, g_exit_row->exit_off, fake_exit_jump, "exit routine"); }

TEST(LoaderCopies, DataBankLoaderOfEveryBuild) {
    // Return offsets from the entry, in call order, for a one-item load that goes through. A
    // refused load shares the first nine.
    const uint16_t deltas[] = {0x023, 0x03A, 0x06C, 0x07A, 0x0A5, 0x0C8, 0x0EA, 0x0FA, 0x126, 0x1B9, 0x1DD, 0x1EB};
    for (const DataBankRow &r : kDataBankRows) {
        for (bool refuse : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.prog << (refuse ? " refused" : ""));
            TestPlace place;
            CpuContext c;
            g_exit_row = &r;
            start(&c, r.prog, fake_exit_routine);
            bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "bnk", "B");
            ASSERT_TRUE(write_bytes("b.bnk", data_bank({{0x42}})));
            // Allocations are counted from 0, so the third one is refused. It is the ninth call of
            // the run, and the load gets no further than that.
            if (refuse) g_refuse_alloc = 2;
            start_polling();
            std::string err;
            // The clip-bank build's exit routine is its stage's own end: a
            // refused block ends the run there instead.
            const bool stops = refuse && r.clips;
            ASSERT_EQ(trapped_call(&c, r.seg, r.off, &err), stops ? STOP_CODE : refuse ? EXIT_ROUTINE_CODE : 0);
            // A full load makes 12 calls. A refused one makes 9 and then a tenth to the exit
            // routine, except in the clip-bank build, which stops after the 9.
            ASSERT_EQ(g_count, stops ? 9 : refuse ? 10 : 12);
            for (int i = 0; i < g_count; ++i) {
                // The clip-bank build's calls after its exit call stand 7 bytes on.
                uint16_t delta = refuse && i == 9 ? 0x176 : deltas[i];
                // For example, call 9 returns to 1B9h in the plain build and to 1C0h in the
                // clip-bank build.
                if (r.clips && !refuse && i >= 9) delta = (uint16_t)(delta + 7);
                EXPECT_EQ(g_calls[i].ret_off, (uint16_t)(r.off + delta)) << i << " " << kFnNames[g_calls[i].fn];
                EXPECT_EQ(g_calls[i].ret_seg, rt_seg(r.seg));
                // The exit routine lies in a segment of its own, so the tenth call of a refused
                // load is not compared with the C library's segment.
                EXPECT_EQ(g_calls[i].cs, rt_seg(refuse && i == 9 ? r.exit_seg : r.crt));
            }
            EXPECT_EQ(g_calls[1].args[2], r.mode);
            EXPECT_EQ(g_calls[1].args[3], rt_seg(r.dgroup));
            // Call 1 is fopen. Its result comes back in DX:AX, and the loader must have stored
            // that same far pointer in its bank file variable.
            EXPECT_EQ(far_ptr(FAR_SEG, r.bank_file), (uint32_t)g_calls[1].dx << 16 | g_calls[1].ax);
            ASSERT_EQ(g_gh_poll_count, 1);
            EXPECT_EQ(g_gh_polls[0].addr, r.poll);
            if (stops) {
                EXPECT_EQ(err, "do2: no memory for an item of the clip bank B.bnk; the program stops\n");
            }
            if (!refuse) {
                EXPECT_EQ(c.AX, 1);
            }
        }
    }
}

TEST(LoaderCopies, EntryListLoaderOfBothCopies) {
    for (const EntryListRow &r : kEntryListRows) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        CpuContext c;
        start(&c, r.prog);
        bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "lst", "L");
        ListItem it;
        it.entries = {Bytes(9, 5)};
        ASSERT_TRUE(write_bytes("l.lst", entry_list_bank({it})));
        start_polling();
        gh_far_call(&c, r.seg, r.off);
        // One item with one entry gives the shortest run that reaches every return address:
        // sprintf, fopen, fread, _fmalloc, then fread, _fmalloc and fread for the item, and
        // fclose.
        ASSERT_EQ(g_count, 8);
        expect_returns(r.seg, r.crt, {r.rets[0], r.rets[1], r.rets[2], r.rets[3], r.rets[4], r.rets[5], r.rets[6], r.rets[7]});
        EXPECT_EQ(g_calls[1].args[2], r.mode);
        EXPECT_EQ(far_ptr(FAR_SEG, r.bank_file), (uint32_t)g_calls[1].dx << 16 | g_calls[1].ax);
        ASSERT_EQ(g_gh_poll_count, 1);
        EXPECT_EQ(g_gh_polls[0].addr, r.poll);
        EXPECT_EQ(c.AX, 1);
    }
}

// What the song buffer held at each poll of the unscrambling loop: the music
// tick runs inside the poll and reads that buffer, so the pass's own byte is
// already unscrambled there and the next one not yet.
Bytes g_at_poll[8];
int g_at_polls;
uint32_t g_song_poll;
// Runs as the poll action. It ignores polls at other addresses and stops at eight snapshots, the
// size of g_at_poll; the six-byte song needs six.
void keep_song_bytes(CpuContext *) {
    if (g_gh_poll_addr == g_song_poll && g_at_polls < 8) g_at_poll[g_at_polls++] = get_bytes(DST_SEG, 0, 6);
}

TEST(LoaderCopies, SongReaderOfEveryCopy) {
    for (const SongRow &r : kSongRows) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        CpuContext c;
        start(&c, r.prog);
        put_cstr(c.DS, r.mode, "rb");
        // These DS words hold the segments through which the reader reaches its data. The buffer
        // pointer gets a different segment from the two tables, so mixing up the words would show.
        mem_wr16(c.DS, r.names_word, FAR_SEG);
        mem_wr16(c.DS, r.lengths_word, FAR_SEG);
        mem_wr16(c.DS, r.buffer_word, SRC_SEG);  // the buffer pointer lives in a far block of its own
        put_cstr(FAR_SEG, 0x0800, "S.MUS");
        // Song 1 is asked for, so its name pointer is 4 bytes into the table of far pointers and
        // its length 2 bytes into the table of words.
        mem_wr16(FAR_SEG, (uint16_t)(r.names + 4), 0x0800);
        mem_wr16(FAR_SEG, (uint16_t)(r.names + 6), FAR_SEG);
        mem_wr16(FAR_SEG, (uint16_t)(r.lengths + 2), 6);
        mem_wr16(SRC_SEG, r.buffer, 0);
        mem_wr16(SRC_SEG, (uint16_t)(r.buffer + 2), DST_SEG);
        const Bytes song = {'M', 'T', 'h', 'd', 0, 6};
        const Bytes scrambled = song_scramble(song, 0x33);
        ASSERT_TRUE(write_bytes("s.mus", scrambled));
        // The snapshot count is global and outlives a pass, so it is cleared for each copy;
        // otherwise the second copy's snapshots would be added to the first's.
        g_at_polls = 0;
        g_song_poll = r.poll;
        g_gh_poll_action = keep_song_bytes;
        start_polling();
        gh_push_args(&c, {1});
        gh_far_call(&c, r.seg, r.off);
        // The action is removed before the first assertion that can leave the test, so it cannot
        // stay behind for a later one.
        g_gh_poll_action = nullptr;
        ASSERT_EQ(g_at_polls, 6);
        for (int i = 0; i < 6; ++i) {
            Bytes want(scrambled);
            // At poll i the bytes 0 to i are plain and the rest still scrambled: at poll 2, bytes
            // 0 to 2 are plain and 3 to 5 are not.
            for (int k = 0; k <= i; ++k) want[k] = song[k];
            EXPECT_EQ(g_at_poll[i], want) << "the buffer inside poll " << i;
        }
        ASSERT_EQ(g_count, 3);
        expect_returns(r.seg, r.crt, {r.rets[0], r.rets[1], r.rets[2]});
        EXPECT_EQ(g_calls[0].args[0], 0x0800);
        EXPECT_EQ(g_calls[0].args[2], r.mode);
        EXPECT_EQ(g_calls[0].args[3], rt_seg(r.dgroup));
        EXPECT_EQ(g_calls[1].args[1], DST_SEG);
        EXPECT_EQ(g_calls[1].args[3], 6);
        EXPECT_EQ(get_bytes(DST_SEG, 0, 6), song);
        ASSERT_EQ(g_gh_poll_count, 6);
        EXPECT_EQ(g_gh_polls[3].addr, r.poll);
        // The copies differ in which register holds the song number. At the fourth poll one of SI
        // and DI must hold the number 1 and the other the byte index 3.
        EXPECT_EQ(r.number_in_di ? g_gh_polls[3].regs.DI : g_gh_polls[3].regs.SI, 1);
        EXPECT_EQ(r.number_in_di ? g_gh_polls[3].regs.SI : g_gh_polls[3].regs.DI, 3);
        // The lengths follow the names directly if there are 78 four-byte pointers, as 78 * 4 =
        // 312.
        EXPECT_EQ(r.lengths, r.names + 312);
    }
}

TEST(LoaderCopies, FrameBankLoaderOfEveryCopy) {
    // Return offsets from the entry for one item with one frame, twelve calls in all. They hold
    // for every copy, so the rows carry no return addresses of their own.
    const uint16_t deltas[] = {0x23, 0x3A, 0x69, 0x8E, 0xA4, 0xB5, 0xED, 0x11D, 0x195, 0x1D3, 0x28E, 0x2C0};
    for (const FrameBankRow &r : kFrameBankRows) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        CpuContext c;
        start(&c, r.prog);
        bank_call_setup(&c, r.format, r.mode, r.bank_file_word, "frm", "F");
        ListItem f;
        f.entries = {Bytes(9, 6)};
        ASSERT_TRUE(write_bytes("f.frm", frame_bank({FrameItem{{f}}})));
        start_polling();
        gh_far_call(&c, r.seg, r.off);
        ASSERT_EQ(g_count, 12);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(g_calls[i].ret_off, (uint16_t)(r.off + deltas[i])) << i;
        expect_returns(r.seg, r.crt, {});
        EXPECT_EQ(g_calls[1].args[2], r.mode);
        // The variable for the open file has the same offset in every copy, so it is written here
        // as a constant.
        EXPECT_EQ(far_ptr(FAR_SEG, 0x06EC), (uint32_t)g_calls[1].dx << 16 | g_calls[1].ax);
        ASSERT_EQ(g_gh_poll_count, 2);
        EXPECT_EQ(g_gh_polls[0].addr, r.seg * 16u + r.item_jump);
        EXPECT_EQ(g_gh_polls[1].addr, r.seg * 16u + r.frame_jump);
        // The frame loop is nested in the item loop, so its closing jump has the lower address,
        // although the item loop polls first.
        EXPECT_EQ(r.item_jump, r.off + 0x2A7);
        EXPECT_EQ(r.frame_jump, r.off + 0x299);
        EXPECT_EQ(c.AX, 1);
    }
}

}  // namespace
