// The code-entry program's song-bank loader on a bank file the test writes
// (21-word directory, songs scrambled with the test's own key) through the C
// library's real file routines: the marked song read and unscrambled into the
// buffer after the music stopped, nothing marked, a missing bank, device
// codes outside 1-4 and a song that does not decode, which leave through the
// chain routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/music_prologue/music_pro_fixture.h"
#include "tests/support/host_files.h"
#include "tests/support/midi_fixture.h"
#include "translated/loader/loader.h"
#include "translated/music_prologue/music_pro_state.h"

namespace {

using namespace music_pro_test;

// As the loader's tables list them.
constexpr uint16_t SEG = 0x00FC, OFF = 0x1665, STOP = 0x04C7, CHAIN_SEG = 0x0000, CHAIN_OFF = 0x0549;
constexpr uint16_t CRT = 0x0765, MEMCPY = 0x322C, MEMSET = 0x328A, FOPEN = 0x0798, FREAD = 0x07B4, FSEEK = 0x1D2A,
                   FCLOSE = 0x069E;
constexpr uint16_t DEVICE_WORD = 0x0C12, REQUEST_WORD = 0x0C46, SONG_WORD = 0x0C48, REQUEST = 0x1078;
constexpr uint16_t NAMES[4] = {0x0C1A, 0x0C27, 0x0C31, 0x0C3A}, MODE = 0x0C43;
const char *const kNames[4] = {"SPEAKERS.BNK", "ADLIB.BNK", "MPU1.BNK", "SBMI.BNK"};

constexpr uint16_t BUFFER_SEG = 0x5000;
constexpr uint8_t KEY = 0x5A;  // the test's own scramble byte
constexpr uint8_t GUARD = 0xEE;

struct Fakes {
    int memcpy_, memset_, fopen_, fread_, fseek_, fclose_, stop, chain;
};

struct Rig {
    TestPlace place;
    CpuContext c;
    const MusicProState *ms = nullptr;
    uint16_t far = 0;
    Fakes f{};
};

void put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

// The code-entry program on the game folder "game", the real file routines
// behind recording fakes, `device` as its music device, `marked` songs requested.
void rig(Rig &r, uint8_t device, std::initializer_list<int> marked) {
    gh_reset(&r.c);
    heap_init(0x3000, 0x4800);
    ASSERT_TRUE(make_dir("game"));
    ASSERT_EQ(dos_init("game"), 0);
    crt_init();
    r.f.memcpy_ = gh_fake_shim(CRT, MEMCPY, "_fmemcpy");
    r.f.memset_ = gh_fake_shim(CRT, MEMSET, "_fmemset");
    r.f.fopen_ = gh_fake_shim(CRT, FOPEN, "fopen");
    r.f.fread_ = gh_fake_shim(CRT, FREAD, "fread");
    r.f.fseek_ = gh_fake_shim(CRT, FSEEK, "fseek");
    r.f.fclose_ = gh_fake_shim(CRT, FCLOSE, "fclose");
    r.f.stop = gh_fake(SEG, STOP, "stop", GH_RET_FAR);
    r.f.chain = gh_fake(CHAIN_SEG, CHAIN_OFF, "chain", GH_RET_FAR);
    const ModuleInfo *mod = do2_module_find("pwd");
    ASSERT_NE(mod, nullptr);
    crt_register_shims(mod->shims, mod->crt_seg);
    gh_register("pwd");
    gh_expect_registered("pwd", SEG, OFF);
    r.ms = music_pro_state_find("pwd");
    r.far = rt_seg(r.ms->far_seg);
    for (int n = 0; n < 4; ++n) put_str(r.c.DS, NAMES[n], kNames[n]);
    put_str(r.c.DS, MODE, "rb");
    for (uint16_t w : {DEVICE_WORD, REQUEST_WORD, SONG_WORD}) mem_wr16(r.c.DS, w, r.far);
    mem_wr8(r.far, r.ms->device, device);
    for (int n = 0; n < 21; ++n) mem_wr8(r.far, (uint16_t)(REQUEST + n), 0);
    for (int n : marked) mem_wr8(r.far, (uint16_t)(REQUEST + n), 1);
    mem_wr32(r.far, r.ms->song, (uint32_t)BUFFER_SEG << 16);
    mem_fill_block(BUFFER_SEG, 0, GUARD, 0x1000);
}

void run(Rig &r) {
    far_call_keeping(&r.c, SEG, OFF, GH_STACK_TOP);
}

std::vector<int> calls_of(int fake) {
    std::vector<int> at;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (g_gh_calls[i].fake == fake) at.push_back(i);
    return at;
}

int first_of(int fake) {
    const std::vector<int> at = calls_of(fake);
    return at.empty() ? -1 : at[0];
}

Bytes buffer(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = mem_rd8(BUFFER_SEG, (uint16_t)i);
    return b;
}

// Three songs of different sizes.
std::vector<Bytes> three_songs() {
    return {midi_file(0, 96, {midi_track({midi_note_on(0, 0, 60, 100), midi_end_of_track()})}),
            midi_file(1, 120, {midi_track({midi_tempo(0, 400000), midi_end_of_track()}),
                               midi_track({midi_note_on(5, 1, 62, 90), midi_end_of_track()})}),
            midi_file(0, 48, {midi_track({midi_program(0, 2, 7), midi_note_on(0, 2, 64, 80),
                                          midi_note_off(30, 2, 64), midi_end_of_track()})})};
}

TEST(MusicProBank, TheMarkedSongIsReadAndUnscrambled) {
    const std::vector<Bytes> songs = three_songs();
    for (uint8_t device : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "device " << (int)device);
        Rig r;
        rig(r, device, {2, 9});
        ASSERT_TRUE(write_file(std::string("game/") + kNames[device - 1], bytes_string(song_bank(songs, KEY))));
        run(r);
        EXPECT_EQ(buffer(songs[2].size()), songs[2]);
        EXPECT_EQ(mem_rd8(BUFFER_SEG, (uint16_t)songs[2].size()), GUARD);
        // The music stops before the bank opens; the bank of the device code opens.
        ASSERT_GE(first_of(r.f.stop), 0);
        EXPECT_LT(first_of(r.f.stop), first_of(r.f.fopen_));
        EXPECT_EQ(calls_of(r.f.stop).size(), 1u);
        const GhCall &open = g_gh_calls[first_of(r.f.fopen_)];
        char name[16] = {};
        for (int i = 0; i < 15; ++i) name[i] = (char)mem_rd8(gh_arg(open, 1), (uint16_t)(gh_arg(open, 0) + i));
        EXPECT_STREQ(name, kNames[device - 1]);
        // The two songs before it skipped, it read, the bank closed; no chain.
        const std::vector<int> seeks = calls_of(r.f.fseek_);
        ASSERT_EQ(seeks.size(), 2u);
        EXPECT_EQ(gh_arg(g_gh_calls[seeks[0]], 2), songs[0].size());
        EXPECT_EQ(gh_arg(g_gh_calls[seeks[1]], 2), songs[1].size());
        EXPECT_EQ(gh_arg(g_gh_calls[seeks[1]], 4), 1);  // from the current position
        EXPECT_EQ(calls_of(r.f.fread_).size(), 2u);
        EXPECT_EQ(calls_of(r.f.fclose_).size(), 1u);
        EXPECT_TRUE(calls_of(r.f.chain).empty());
        EXPECT_EQ(calls_of(r.f.memcpy_).size(), 4u);
        EXPECT_EQ(calls_of(r.f.memset_).size(), 3u);
    }
}

TEST(MusicProBank, ASongCutShortByItsBankIsLoadedOnlyAsFarAsItArrived) {
    // The last song of the bank loses its last 10 bytes: the player may read
    // the bytes that arrived and none behind them.
    const std::vector<Bytes> songs = three_songs();
    Rig r;
    rig(r, 2, {2});
    std::string bank = bytes_string(song_bank(songs, KEY));
    bank.resize(bank.size() - 10);
    ASSERT_TRUE(write_file("game/ADLIB.BNK", bank));
    run(r);
    const uint16_t arrived = (uint16_t)(songs[2].size() - 10);
    EXPECT_EQ(song_bytes_left(BUFFER_SEG, 0), arrived);
    EXPECT_EQ(song_bytes_left(BUFFER_SEG, (uint16_t)(arrived - 1)), 1u);
    EXPECT_EQ(song_bytes_left(BUFFER_SEG, arrived), 0u);
}

TEST(MusicProBank, SongZeroNeedsNoSeek) {
    const std::vector<Bytes> songs = three_songs();
    Rig r;
    rig(r, 2, {0});
    ASSERT_TRUE(write_file("game/ADLIB.BNK", bytes_string(song_bank(songs, 0xC3))));
    run(r);
    EXPECT_EQ(buffer(songs[0].size()), songs[0]);
    EXPECT_TRUE(calls_of(r.f.fseek_).empty());
}

TEST(MusicProBank, NothingMarkedLeavesTheBufferAndClosesTheBank) {
    Rig r;
    rig(r, 2, {});
    ASSERT_TRUE(write_file("game/ADLIB.BNK", bytes_string(song_bank(three_songs(), KEY))));
    run(r);
    EXPECT_EQ(buffer(0x1000), Bytes(0x1000, GUARD));
    EXPECT_EQ(calls_of(r.f.fseek_).size(), 21u);
    EXPECT_EQ(calls_of(r.f.fread_).size(), 1u);
    EXPECT_EQ(calls_of(r.f.fclose_).size(), 1u);
    EXPECT_TRUE(calls_of(r.f.chain).empty());
}

TEST(MusicProBank, NoBankToReadLeavesThroughTheChainRoutine) {
    struct Case {
        const char *what;
        uint8_t device;
        bool write_bank;
        bool decodes;
        bool opens;
        int arrives = -1;     // the bytes of the marked song the bank holds (-1: all of it)
        uint8_t key = KEY;    // the bank's scramble byte
        bool held = false;    // the buffer holds a song already, as a song played before leaves it
    } cases[] = {
        {"a missing bank", 2, false, true, true},
        {"device 0", 0, true, true, false},
        {"device 5", 5, true, true, false},
        {"a song that does not decode", 2, true, false, true},
        // The key is looked for in the bytes that arrived, never in those the
        // buffer held before.
        {"a plain bank cut two bytes into the song, over a song", 2, true, false, true, 2, 0, true},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        Rig r;
        rig(r, t.device, {1});
        std::vector<Bytes> songs = three_songs();
        if (!t.decodes && t.arrives < 0) songs[1] = {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D'};
        if (t.held)
            for (size_t i = 0; i < songs[1].size(); ++i) mem_wr8(BUFFER_SEG, (uint16_t)i, songs[1][i]);
        if (t.write_bank) {
            std::string bank = bytes_string(song_bank(songs, t.key));
            if (t.arrives >= 0) bank.resize(bank.size() - songs[2].size() - songs[1].size() + (size_t)t.arrives);
            for (const char *n : kNames) {
                ASSERT_TRUE(write_file(std::string("game/") + n, bank));
            }
        }
        run(r);
        ASSERT_EQ(calls_of(r.f.chain).size(), 1u);
        EXPECT_LT(first_of(r.f.stop), first_of(r.f.chain));
        EXPECT_EQ(calls_of(r.f.fopen_).size(), t.opens ? 1u : 0u);
        if (!t.decodes) {
            // Read but left scrambled, and the bank closed before the chain.
            if (t.arrives < 0) { EXPECT_EQ(buffer(songs[1].size()), song_scramble(songs[1], KEY)); }
            EXPECT_LT(first_of(r.f.fclose_), first_of(r.f.chain));
        } else {
            EXPECT_TRUE(calls_of(r.f.fread_).empty());
            EXPECT_EQ(buffer(16), Bytes(16, GUARD));
        }
    }
}

}  // namespace
