// Every copy of the song-reading routines: registered under its name by its
// program, its C-library calls naming _aFlshl in the program's own list, its
// rows agreeing with the figures the descriptions give, and one run of each
// copy checking the callees, return offsets and poll addresses it derives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/translated/music_player/music_fixture.h"

namespace {

using namespace mus;

// Each test but the first takes one table row per copy and runs that copy on a fresh machine: song
// bytes go to SONG_SEG, the far pointer is pushed or laid in the player's variables, and the
// routine is called at the row's address. Results are then read from the registers, the far data,
// the log of far calls and the log of polls, so polling has to be switched on before the call. The
// first test ties the copy lists to the figures by index, which lets the later tests trust either
// table. In this helper the return segment is relative to the program and is relocated before the
// comparison, while the callee's segment is compared as it is given.
void expect_call(const FarCall &k, uint16_t seg, uint16_t off, uint16_t ret_seg, uint16_t ret_off) {
    EXPECT_EQ(k.seg, seg);
    EXPECT_EQ(k.off, off);
    EXPECT_EQ(k.ret_seg, rt_seg(ret_seg));
    EXPECT_EQ(k.ret_off, ret_off);
}

// The lists are paired by index, so a copy added to one needs its figures at the same place in the
// other. The size assertions come first because the loops index both tables with one counter.
TEST(MusicCopies, RowsAgreeWithTheFiguresOfEveryCopy) {
    ASSERT_EQ(std::size(kHeaderCopies), std::size(kHeaderFigures));
    for (size_t i = 0; i < std::size(kHeaderCopies); ++i) {
        const HeaderRow &r = kHeaderCopies[i];
        const HeaderFigures &f = kHeaderFigures[i];
        SCOPED_TRACE(r.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.w0, f.w[0]);
        // The loader's words lie 2 bytes apart from the first, so word 3 is w0 + 6. A zero in the
        // figures leaves that word unchecked.
        for (int w = 1; w < 6; ++w)
            if (f.w[w]) {
                EXPECT_EQ(f.w[w], r.w0 + 2 * w) << "word " << w;
            }
    }
    ASSERT_EQ(std::size(kRead16Copies), std::size(kRead16Figures));
    for (size_t i = 0; i < std::size(kRead16Copies); ++i) {
        EXPECT_STREQ(kRead16Copies[i].prog, kRead16Figures[i].prog);
        EXPECT_EQ(kRead16Copies[i].seg, kRead16Figures[i].seg);
        EXPECT_EQ(kRead16Copies[i].off, kRead16Figures[i].off);
    }
    ASSERT_EQ(std::size(kRead32Copies), std::size(kRead32Figures));
    for (size_t i = 0; i < std::size(kRead32Copies); ++i) {
        const Read32Row &r = kRead32Copies[i];
        const Read32Figures &f = kRead32Figures[i];
        SCOPED_TRACE(r.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.crt_seg, f.crt_seg);
        EXPECT_EQ(r.lshl, f.lshl);
        expect_lshl(r.prog, r.crt_seg, r.lshl);
    }
    ASSERT_EQ(std::size(kVlqCopies), std::size(kVlqFigures));
    for (size_t i = 0; i < std::size(kVlqCopies); ++i) {
        const VlqRow &r = kVlqCopies[i];
        const VlqFigures &f = kVlqFigures[i];
        SCOPED_TRACE(r.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.word, f.word);
        EXPECT_EQ(r.crt_seg, f.crt_seg);
        EXPECT_EQ(r.lshl, f.lshl);
        expect_lshl(r.prog, r.crt_seg, r.lshl);
    }
    ASSERT_EQ(std::size(kChunkWalkCopies), std::size(kChunkWalkFigures));
    for (size_t i = 0; i < std::size(kChunkWalkCopies); ++i) {
        const ChunkWalkRow &r = kChunkWalkCopies[i];
        const ChunkWalkFigures &f = kChunkWalkFigures[i];
        SCOPED_TRACE(r.prog);
        EXPECT_STREQ(r.prog, f.prog);
        EXPECT_EQ(r.seg, f.seg);
        EXPECT_EQ(r.off, f.off);
        EXPECT_EQ(r.pos_seg, f.pos_seg);
        EXPECT_EQ(r.pos_off, f.pos_off);
        // Comparing the two conditions with each other checks both directions: a program named
        // "pro..." must have the prologue build, and no other program may have it.
        EXPECT_EQ(r.build == CHUNK_WALK_PROLOGUE, std::string(r.prog).compare(0, 3, "pro") == 0);
    }
}

TEST(MusicCopies, TwoByteReaderOfEveryCopy) {
    for (const Read16Row &r : kRead16Copies) {
        SCOPED_TRACE(r.prog);
        gh_expect_program_registers(r.prog, r.seg, r.off);
        CpuContext c;
        start(&c, r.prog);
        // Song numbers are big-endian: the bytes 01 E0 have to come back as 01E0h, where a plain
        // word read would give E001h.
        put_bytes(SONG_SEG, 0x0100, {0x01, 0xE0});
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, r.seg, r.off);
        EXPECT_EQ(c.AX, 0x01E0);
        EXPECT_EQ(g_call_count, 1);  // the harness's own call only
        EXPECT_EQ(g_gh_poll_count, 0);
        // The routine leaves its arguments on the stack for the caller to drop, so SP must still
        // lie below them.
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

TEST(MusicCopies, FourByteReaderOfEveryCopy) {
    for (const Read32Figures &f : kRead32Figures) {
        SCOPED_TRACE(f.prog);
        gh_expect_program_registers(f.prog, f.seg, f.off);
        CpuContext c;
        start(&c, f.prog);
        put_bytes(SONG_SEG, 0x0100, {0x12, 0x34, 0x56, 0x78});
        gh_poll_every_point();
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, f.seg, f.off);
        // The 32-bit result comes back in DX:AX, high word first: 12 34 56 78 gives DX = 1234h and
        // AX = 5678h.
        EXPECT_EQ(c.DX, 0x1234);
        EXPECT_EQ(c.AX, 0x5678);
        const FarCall *first = nullptr;
        ASSERT_EQ(calls_to(f.crt_seg, f.lshl, &first), 4);
        // Indexing on from the first match also demands that the four shifts, one per byte read,
        // follow each other in the log with no other call between them.
        for (int i = 0; i < 4; ++i) expect_call(first[i], f.crt_seg, f.lshl, f.seg, f.lshl_ret);
        ASSERT_EQ(g_gh_poll_count, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g_gh_polls[i].addr, f.poll);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

TEST(MusicCopies, VariableLengthReaderOfEveryCopy) {
    for (const VlqFigures &f : kVlqFigures) {
        SCOPED_TRACE(f.prog);
        gh_expect_program_registers(f.prog, f.seg, f.off);
        CpuContext c;
        const MusicState *ms = start(&c, f.prog);
        ASSERT_NE(ms, nullptr);
        // The reader takes no arguments. It finds its data through two far pointers, each stored
        // offset first: the current-position variable leads to track 3's position entry, and that
        // entry leads to the bytes at 0200h.
        const uint16_t entry = music_track_pos(ms, 3);
        mem_wr16(music_far_seg(ms), f.cur_pos, entry);
        mem_wr16(music_far_seg(ms), (uint16_t)(f.cur_pos + 2), music_far_seg(ms));
        mem_wr16(music_far_seg(ms), entry, 0x0200);
        mem_wr16(music_far_seg(ms), (uint16_t)(entry + 2), SONG_SEG);
        put_bytes(SONG_SEG, 0x0200, {0x81, 0x80, 0x00});
        gh_poll_every_point();
        gh_far_call(&c, f.seg, f.off);
        EXPECT_EQ(c.DX, 0x0000);
        // Each byte gives 7 bits: 81 80 00 is 1 shl 14 plus two zero groups, or 4000h. All three
        // bytes are consumed, so the entry moves from 0200h to 0203h, with one shift call for each
        // byte after the first.
        EXPECT_EQ(c.AX, 0x4000);
        EXPECT_EQ(pos_off(ms, 3), 0x0203);
        const FarCall *first = nullptr;
        ASSERT_EQ(calls_to(f.crt_seg, f.lshl, &first), 2);
        for (int i = 0; i < 2; ++i) expect_call(first[i], f.crt_seg, f.lshl, f.seg, f.lshl_ret);
        ASSERT_EQ(g_gh_poll_count, 1);
        // Poll addresses are linear. Where the figures leave the address at zero, it is taken as
        // 86h bytes past the copy's entry.
        EXPECT_EQ(g_gh_polls[0].addr, f.poll ? f.poll : f.seg * 16u + f.off + 0x86);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

// The four-byte reader as the prologue build has it, for the copies of the
// walk whose program has no translated reader at that address.
void native_read32(CpuContext *c) {
    // On entry SP points at the far return address, 4 bytes long, so the song pointer's offset is
    // at SP + 4 and its segment at SP + 6.
    const uint16_t off = mem_rd16(c->SS, (uint16_t)(c->SP + 4)), seg = mem_rd16(c->SS, (uint16_t)(c->SP + 6));
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | mem_rd8(seg, (uint16_t)(off + i));
    c->AX = (uint16_t)v;
    c->DX = (uint16_t)(v >> 16);
    // Only the return address is popped. The walk drops the arguments itself, and popping them
    // here would unbalance its stack.
    c->SP = (uint16_t)(c->SP + 4);
}

TEST(MusicCopies, ChunkWalkOfEveryCopy) {
    for (const ChunkWalkFigures &f : kChunkWalkFigures) {
        SCOPED_TRACE(f.prog);
        gh_expect_program_registers(f.prog, f.seg, f.off);
        CpuContext c;
        start(&c, f.prog);
        if (!far_lookup(rt_seg(f.seg), f.reader)) far_register(f.seg, f.reader, native_read32, "four-byte reader");
        // The first chunk starts at 0020h, with its length at 0024h and its data at 0028h. Two
        // data bytes put the next chunk at 002Ah and its data at 0032h.
        put_bytes(SONG_SEG, 0x0020, midi_cat(midi_chunk("MTrk", {1, 2}), midi_chunk("MTrk", {3})));
        gh_poll_every_point();
        gh_push_args(&c, {2, 0x0020, SONG_SEG});
        gh_far_call(&c, f.seg, f.off);
        const FarCall *first = nullptr;
        ASSERT_EQ(calls_to(f.seg, f.reader, &first), 2);
        expect_call(first[0], f.seg, f.reader, f.seg, f.reader_ret);
        EXPECT_EQ(first[0].args[0], 0x0024);
        EXPECT_EQ(first[0].args[1], SONG_SEG);
        ASSERT_EQ(g_gh_poll_count >= 2, true);
        int walk_polls = 0;
        // The reader called by the walk may poll as well, so only polls at the walk's own address
        // are counted, one for each of the two chunks.
        for (int i = 0; i < g_gh_poll_count; ++i) walk_polls += g_gh_polls[i].addr == f.poll;
        EXPECT_EQ(walk_polls, 2);
        const uint16_t para = rt_seg(f.pos_seg);
        EXPECT_EQ(mem_rd16(para, f.pos_off), 0x0028);
        EXPECT_EQ(mem_rd16(para, (uint16_t)(f.pos_off + 2)), SONG_SEG);
        EXPECT_EQ(mem_rd16(para, (uint16_t)(f.pos_off + 4)), 0x0032);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

// The loader's calls and their return offsets, as the descriptions give them
// for the copies at 02A8; st1's copy lies 2 bytes later with every return
// offset 2 higher.
constexpr uint16_t kLoaderReturns[] = {0x02D4, 0x02EF, 0x030C, 0x033A, 0x0363};

TEST(MusicCopies, HeaderLoaderOfEveryCopy) {
    for (const HeaderFigures &f : kHeaderFigures) {
        SCOPED_TRACE(f.prog);
        gh_expect_program_registers(f.prog, f.seg, f.off);
        CpuContext c;
        start(&c, f.prog);
        // For a copy at 02AAh the shift is 2, and the first return offset becomes 02D6h.
        const uint16_t shift = (uint16_t)(f.off - 0x02A8);
        const Read32Figures *r32 = row_of(kRead32Figures, f.prog);
        const Read16Figures *r16 = row_of(kRead16Figures, f.prog);
        const ChunkWalkFigures *walk = row_of(kChunkWalkFigures, f.prog);
        const VlqFigures *vlq = row_of(kVlqFigures, f.prog);
        ASSERT_TRUE(r32 && r16 && walk && vlq);
        EXPECT_EQ(walk->loader, f.off);
        // The tracks differ so that a mixed-up index shows: the first has delta time 0 and status
        // 90h, the second has delta time 4000h and status C0h.
        const MidiBytes song = midi_file(1, 0x60, {midi_chunk("MTrk", {0x00, 0x90}), midi_chunk("MTrk", {0x81, 0x80, 0x00, 0xC0})});
        put_bytes(SONG_SEG, 0x0100, song);
        gh_poll_every_point();
        gh_push_args(&c, {0x0100, SONG_SEG});
        gh_far_call(&c, f.seg, f.off);
        // Its own calls, in order, among those of its callees.
        const struct {
            uint16_t off, ret;
        } want[] = {{r32->off, kLoaderReturns[0]}, {r16->off, kLoaderReturns[1]}, {r16->off, kLoaderReturns[2]},
                    {walk->off, kLoaderReturns[3]}, {vlq->off, kLoaderReturns[4]}, {vlq->off, kLoaderReturns[4]}};
        int k = 0;
        // Entry 0 is the harness's own call. The return address tells the loader's calls from
        // nested ones: a call made inside a callee that lies below the loader returns below f.off
        // and is passed over.
        for (int i = 1; i < g_call_count && k < 6; ++i)
            if (g_calls[i].ret_seg == rt_seg(f.seg) && g_calls[i].ret_off >= f.off) {
                SCOPED_TRACE(k);
                expect_call(g_calls[i], f.seg, want[k].off, f.seg, (uint16_t)(want[k].ret + shift));
                ++k;
            }
        // Without this count a loader that made too few calls would pass, since the loop just runs
        // out of log.
        EXPECT_EQ(k, 6);
        int loop_polls = 0;
        for (int i = 0; i < g_gh_poll_count; ++i) loop_polls += g_gh_polls[i].addr == f.poll;
        EXPECT_EQ(loop_polls, 2);
        const MusicState *ms = music_state_find(f.prog);
        EXPECT_EQ(far_word(ms, f.track_count), 2);
        EXPECT_EQ(far_word(ms, f.division), 0x60);
        // Next times take 4 bytes a track and statuses 1, so + 4 and + 1 are both the second
        // track's.
        EXPECT_EQ(mem_rd16(rt_seg(f.far_seg), f.next_time + 4), 0x4000);
        EXPECT_EQ(mem_rd8(rt_seg(f.far_seg), f.status + 1), 0xC0);
        // The current position is left at the second track's entry, 4 bytes after the first,
        // because that track was read last.
        EXPECT_EQ(mem_rd16(rt_seg(f.far_seg), f.cur_pos), f.pos + 4);
        EXPECT_EQ(c.SP, gh_sp_after_args());
    }
}

}  // namespace
