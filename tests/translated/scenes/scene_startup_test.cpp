// The scene start-ups with recording fakes at the graphics set-up, the
// loaders, the handler installers, the sound set-up and play-song, and the
// real C library on a game folder holding a song the test scrambles with its
// own key.
#include "translated/loader/loader.h"
#include "tests/support/midi_fixture.h"
#include "tests/translated/scenes/scene_env.h"
#include "tests/translated/scenes/scene_startup_rows.h"

namespace {

using Row = SceneStartupRow;
const auto &kRows = kSceneStartupFigures;

constexpr uint8_t KEY = 0x5A;

// Each DGROUP word the start-up reaches far data through holds a paragraph
// of its own, 100h apart from 6000h on, and every other paragraph holds a
// decoy at each variable's offset: another palette, another device and
// voice, a loop flag of 99h, a song pointer and stream of 0:0 and the other
// answer in the music word. So an access through the wrong word shows.
constexpr uint16_t PALETTE_SEG = 0x6E00, DECOY_PALETTE_SEG = 0x6F00;
constexpr uint8_t DECOY_DEVICE = 5, DECOY_VOICE = 6, DECOY_LOOP = 0x99;
std::vector<std::pair<uint16_t, uint16_t>> g_words;  // (DGROUP word, its paragraph)
uint16_t para(uint16_t word) {
    for (auto w : g_words)
        if (w.first == word) return w.second;
    ADD_FAILURE() << "no paragraph for word " << std::hex << word;
    return 0;
}

bool has(const Row &r, StepKind kind) {
    for (int i = 0; i < r.count; ++i)
        if (r.steps[i].kind == kind) return true;
    return false;
}
const SceneStep &step(const Row &r, StepKind kind) {
    for (int i = 0; i < r.count; ++i)
        if (r.steps[i].kind == kind) return r.steps[i];
    ADD_FAILURE() << r.prog;
    return r.steps[0];
}
uint16_t buffer_bytes(const Row &r) { return step(r, STEP_UNSCRAMBLE).a; }

std::string callee_of(const Row &r, const SceneStep &s) {
    switch (s.kind) {
    case STEP_ALLOC: return "_fmalloc";
    case STEP_OPEN: return "fopen";
    case STEP_READ: return "fread";
    case STEP_CLOSE: return "fclose";
    case STEP_MODE: case STEP_IF_SET: case STEP_UNSCRAMBLE: case STEP_LOOP: return "";
    default: return gh_function_name(r.prog, s.seg, s.off);
    }
}

MidiBytes song_bytes() {
    return midi_file(0, 96, {midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(96, 0, 60), midi_end_of_track()})});
}

std::string scrambled(const MidiBytes &m, uint8_t key) {
    std::string s;
    for (uint8_t b : m) s += (char)(b ^ key);
    return s;
}

void null_alloc(CpuContext *c) { c->DX = 0; }

// The loop flag as the start-up left it (77h where nothing wrote it); every
// other paragraph keeps its decoy flag.
uint8_t loop_flag(const Row &r) {
    if (!has(r, STEP_LOOP)) return 0x77;
    const uint16_t p = para(step(r, STEP_LOOP).a);
    for (auto w : g_words)
        if (w.second != p) { EXPECT_EQ(mem_rd8(w.second, 0x0032), DECOY_LOOP) << std::hex << w.first; }
    return mem_rd8(p, 0x0032);
}
// The song flag as the start-up left it; the other paragraphs keep theirs.
uint16_t song_flag(const Row &r) {
    const uint16_t p = para(r.flag_word);
    for (auto w : g_words)
        if (w.second != p) { EXPECT_EQ(mem_rd16(w.second, r.flag_far), 0) << std::hex << w.first; }
    return mem_rd16(p, r.flag_far);
}

struct StartCase {
    uint16_t music = 1;       // the word the start-up tests
    int file = 1;             // 1: the scrambled song, 0: none, 2: bytes that are no song
    bool null_buffer = false;
    bool every_poll = false;  // every poll point polls and is logged
};

// Runs the row's start-up; returns the song buffer's address.
void run(CpuContext *c, const Row &r, const StartCase &s, uint16_t *buf_seg, uint16_t *buf_off) {
    scene_machine(c, r.prog);
    if (s.every_poll) {
        gh_poll_every_point();
        g_gh_poll_limit = 50000;
    }
    for (int i = 0; i < r.count; ++i) {
        const std::string name = callee_of(r, r.steps[i]);
        if (name.empty() || name[0] != 'f' || name[1] != '_') continue;
        gh_fake(r.steps[i].seg, r.steps[i].off, "callee", GH_RET_FAR);
    }
    if (s.null_buffer) gh_fake(r.crt, r.fmalloc, "_fmalloc", GH_RET_FAR, 0, -1, null_alloc);
    scene_register(c, r.prog);
    g_words.clear();
    auto word = [&](uint16_t w) {
        for (auto k : g_words)
            if (k.first == w) return;
        g_words.push_back({w, (uint16_t)(0x6000 + 0x100 * g_words.size())});
    };
    for (int i = 0; i < r.count; ++i) {
        const SceneStep &st = r.steps[i];
        if (st.kind == STEP_PALETTE) word(st.b);
        if (st.kind == STEP_DAC || st.kind == STEP_SOUND || st.kind == STEP_LOOP || st.kind == STEP_IF_SET) word(st.a);
    }
    for (uint16_t w : {r.song_word, r.stream_word, r.flag_word})
        if (w) word(w);
    for (auto w : g_words) {
        mem_wr16(c->DS, w.first, w.second);
        mem_wr16(w.second, 0x002E, 0x0020);
        mem_wr16(w.second, 0x0030, DECOY_PALETTE_SEG);
        mem_wr8(w.second, 0x0042, DECOY_DEVICE);
        mem_wr8(w.second, 0x0043, DECOY_VOICE);
        mem_wr8(w.second, 0x0032, DECOY_LOOP);
    }
    for (int i = 0; i < r.count; ++i) {
        const SceneStep &st = r.steps[i];
        if (st.kind == STEP_PALETTE || st.kind == STEP_DAC) {
            const uint16_t p = st.kind == STEP_PALETTE ? para(st.b) : para(st.a);
            const uint16_t at = st.kind == STEP_PALETTE ? st.c : st.b;
            mem_wr16(p, at, 0);
            mem_wr16(p, (uint16_t)(at + 2), PALETTE_SEG);
        }
        if (st.kind == STEP_SOUND) {
            mem_wr8(para(st.a), 0x0042, 2);  // device
            mem_wr8(para(st.a), 0x0043, 1);  // voice
        }
        if (st.kind == STEP_LOOP) mem_wr8(para(st.a), 0x0032, 0x77);
        if (st.kind == STEP_OPEN) {
            scene_put_str(c->DS, st.a, "JM.SNG");
            scene_put_str(c->DS, st.b, "rb");
        }
    }
    for (int i = 0; i < r.count; ++i) {
        const SceneStep &st = r.steps[i];
        if (st.kind != STEP_IF_SET) continue;
        for (auto w : g_words) mem_wr16(w.second, st.b, s.music ? 0 : 1);
        mem_wr16(para(st.a), st.b, s.music);
    }
    if (r.array_word) mem_wr16(c->DS, r.array_word, rt_seg(r.array_seg));
    if (r.song_word) mem_wr32(para(r.song_word), r.song_far, 0);  // no song buffer yet
    // The song's buffer clear, as a fresh run has it: the heap's first 64 KiB,
    // or the program's own array with a sentinel just past it.
    mem_fill_block(0x3000, 0, 0, 0x10000);
    if (!r.song_word) {
        mem_fill_block(rt_seg(r.array_seg), r.array_off, 0, buffer_bytes(r));
        mem_wr8(rt_seg(r.array_seg), (uint16_t)(r.array_off + buffer_bytes(r)), 0x5A);
    }
    remove_path("game/JM.SNG");
    if (s.file == 1) {
        EXPECT_TRUE(write_file("game/JM.SNG", scrambled(song_bytes(), KEY)));
    }
    if (s.file == 2) {
        EXPECT_TRUE(write_file("game/JM.SNG", std::string(200, 'x')));
    }
    gh_far_call_c(c, r.seg, r.off, {});
    if (r.song_word) {
        *buf_off = mem_rd16(para(r.song_word), r.song_far);
        *buf_seg = mem_rd16(para(r.song_word), (uint16_t)(r.song_far + 2));
    } else {
        *buf_seg = rt_seg(r.array_seg);
        *buf_off = r.array_off;
    }
}

// Every step's call in the row's order at its return offset; the song read
// with the test's key unscrambled over exactly the buffer's length; the
// sound set-up given the record's device byte first and its voice byte
// second; the loop flag as the program sets it; play-song given the buffer.
TEST(SceneStartup, EveryStepInOrderWithTheSong) {
    TestPlace place;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        uint16_t seg, off;
        run(&c, r, StartCase{}, &seg, &off);
        std::vector<std::string> want;
        std::vector<const SceneStep *> calls;
        for (int i = 0; i < r.count; ++i) {
            const std::string name = callee_of(r, r.steps[i]);
            if (name.empty()) continue;
            want.push_back(name);
            calls.push_back(&r.steps[i]);
        }
        ASSERT_EQ(scene_callees(), want);
        for (size_t i = 0; i < calls.size(); ++i) {
            const SceneStep &st = *calls[i];
            const uint16_t *a = g_scene_calls[i].args;
            EXPECT_EQ(g_scene_calls[i].ret_off, st.ret) << i;
            EXPECT_EQ(g_scene_calls[i].ret_seg, rt_seg(r.seg)) << i;
            // The loaders' names and far addresses, the palette from its own word.
            const std::vector<uint16_t> got(a, a + 4);
            if (st.kind == STEP_GFX) { EXPECT_EQ(std::vector<uint16_t>(a, a + 3), (std::vector<uint16_t>{st.a, c.DS, 0})) << i; }
            if (st.kind == STEP_BANK) { EXPECT_EQ(got, (std::vector<uint16_t>{st.a, c.DS, st.c, rt_seg(st.b)})) << i; }
            if (st.kind == STEP_PALETTE) { EXPECT_EQ(got, (std::vector<uint16_t>{st.a, c.DS, 0, PALETTE_SEG})) << i; }
            if (st.kind == STEP_DAC) { EXPECT_EQ(got, (std::vector<uint16_t>{0, PALETTE_SEG, 0, 255})) << i; }
        }
        const MidiBytes plain = song_bytes();
        const uint16_t n = buffer_bytes(r);
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t want_byte = i < plain.size() ? plain[i] : KEY;  // the rest of a fresh buffer: 0 XOR the key
            ASSERT_EQ(mem_rd8(seg, (uint16_t)(off + i)), want_byte) << i;
        }
        if (!r.song_word) {
            EXPECT_EQ(mem_rd8(seg, (uint16_t)(off + n)), 0x5A);
        }
        if (has(r, STEP_SOUND)) {
            const std::string sound = callee_of(r, step(r, STEP_SOUND));
            for (const SceneEnvCall &k : g_scene_calls)
                if (k.callee == sound) {
                    EXPECT_EQ(k.args[0], 2);
                    EXPECT_EQ(k.args[1], 1);
                }
        }
        if (has(r, STEP_LOOP)) {
            EXPECT_EQ(loop_flag(r), step(r, STEP_LOOP).b);
        }
        if (has(r, STEP_PLAY)) {
            ASSERT_FALSE(g_scene_calls.empty());
            EXPECT_EQ(g_scene_calls.back().args[0], off);
            EXPECT_EQ(g_scene_calls.back().args[1], seg);
        }
        if (r.flag_word) {
            EXPECT_EQ(song_flag(r), 1);
        }
    }
}

// The music word 0: the graphics set-up, the mode and both installers, and
// nothing of the song.
TEST(SceneStartup, MusicWordZero) {
    TestPlace place;
    for (const Row &r : kRows) {
        if (!has(r, STEP_IF_SET)) continue;
        SCOPED_TRACE(r.prog);
        CpuContext c;
        uint16_t seg, off;
        run(&c, r, StartCase{0, 1, false}, &seg, &off);
        std::vector<std::string> want;
        for (int i = 0; r.steps[i].kind != STEP_IF_SET; ++i)
            if (!callee_of(r, r.steps[i]).empty()) want.push_back(callee_of(r, r.steps[i]));
        EXPECT_EQ(scene_callees(), want);
        EXPECT_EQ(loop_flag(r), 0x77);
        EXPECT_EQ(seg, 0);
        EXPECT_EQ(off, 0);
    }
}

// A file that is missing or is no song: left as read, not played, the loop
// flag untouched; the ending clears its song word and skips the sound
// set-up with the song.
TEST(SceneStartup, SongThatDoesNotDecode) {
    TestPlace place;
    for (int file : {0, 2}) {
        for (const Row &r : kRows) {
            SCOPED_TRACE(std::string(r.prog) + (file ? " no song" : " no file"));
            CpuContext c;
            uint16_t seg, off;
            run(&c, r, StartCase{1, file, false}, &seg, &off);
            const std::vector<std::string> calls = scene_callees();
            if (has(r, STEP_PLAY)) {
                for (const std::string &k : calls) {
                    EXPECT_NE(k, callee_of(r, step(r, STEP_PLAY)));
                }
            }
            EXPECT_EQ(loop_flag(r), 0x77);
            for (uint16_t i = 0; i < 8; ++i) {
                EXPECT_EQ(mem_rd8(seg, (uint16_t)(off + i)), file == 2 ? 'x' : 0);
            }
            if (r.flag_word) {
                EXPECT_EQ(song_flag(r), 0);
                for (const std::string &k : calls) {
                    EXPECT_NE(k, callee_of(r, step(r, STEP_SOUND)));
                }
            } else if (has(r, STEP_SOUND)) {
                EXPECT_NE(std::find(calls.begin(), calls.end(), callee_of(r, step(r, STEP_SOUND))), calls.end());
            }
        }
    }
}

// The song is the bytes the read delivered, whether the row reads bytes or
// one item of the buffer's size: the player reads no track past the file.
TEST(SceneStartup, TheSongIsAsLongAsTheFile) {
    TestPlace place;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        uint16_t seg, off;
        run(&c, r, StartCase{}, &seg, &off);
        EXPECT_EQ(song_bytes_left(seg, off), song_bytes().size());
    }
}

// A buffer that cannot be allocated: nothing is opened, read, unscrambled
// or played.
TEST(SceneStartup, NullSongBuffer) {
    TestPlace place;
    for (const Row &r : kRows) {
        if (!has(r, STEP_ALLOC)) continue;
        SCOPED_TRACE(r.prog);
        CpuContext c;
        uint16_t seg, off;
        run(&c, r, StartCase{1, 1, true}, &seg, &off);
        EXPECT_EQ(seg, 0);
        EXPECT_EQ(off, 0);
        for (const std::string &k : scene_callees()) {
            EXPECT_NE(k, "fopen");
            EXPECT_NE(k, "fread");
            if (has(r, STEP_PLAY)) {
                EXPECT_NE(k, callee_of(r, step(r, STEP_PLAY)));
            }
        }
        EXPECT_EQ(loop_flag(r), 0x77);
        if (r.flag_word) {
            EXPECT_EQ(song_flag(r), 0);
        }
    }
}

// The unscrambling loop polls at its back-edge once per byte, at the
// loop's image address (the program's code segment times 16 plus the
// back-edge's offset).
TEST(SceneStartup, UnscramblePolls) {
    TestPlace place;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        uint16_t seg, off;
        StartCase polled;
        polled.every_poll = true;
        run(&c, r, polled, &seg, &off);
        ASSERT_EQ(g_gh_poll_count, buffer_bytes(r));
        EXPECT_EQ(g_gh_polls[0].addr, r.seg * 16u + r.off + step(r, STEP_UNSCRAMBLE).b);
        EXPECT_EQ(g_gh_poll_addr, g_gh_polls[0].addr);  // the last poll
    }
}

}  // namespace
