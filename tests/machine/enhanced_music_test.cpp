/*
 * Exercises the player that puts WAV and Ogg Vorbis tracks in the place of the FM music, from
 * finding a track's file to the samples it renders. Most tests start from fresh(), write small
 * track files into the music folders, start one by number or name and compare the rendered frames
 * or the fields of g_enhanced_music. The player and the mixer are global state shared between
 * tests, so they are set up again and the folders emptied before new files are written. Sox and
 * oggenc, run as outside programs, check the WAV builder and make the tracks the tests cannot
 * build themselves. The last test lets a device callback render while the main thread starts and
 * stops tracks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "machine/audio.h"
#include "machine/enhanced_music.h"
#include "tests/support/bounded_run.h"
#include "tests/support/host_files.h"
#include "tests/support/wav_builder.h"

namespace {

// These are the three places the lookup goes through, in this order: the configured folder, then
// enhanced_music, then the one inside jex-mivane.
void clear_folders() {
    remove_path("mine");
    remove_path("enhanced_music");
    remove_path("jex-mivane");
}

// A fresh player with "mine" as the music folder; the mixer at 44100 Hz.
void fresh(int rate = 44100) {
    // The player is shut down before its folders go, and the mixer gets its rate before any track
    // starts, because a track is converted to that rate. Callers write their files after this
    // call, which would delete them.
    enhanced_music_shutdown();
    clear_folders();
    audio_init(rate, 0);
    // On a PC the low bits of port 61h gate the speaker; zero keeps it out of the samples that
    // audio_render mixes and a test compares exactly.
    g_io.port61.store(0);
    enhanced_music_init("mine");
    enhanced_music_set_enabled(1);
}

// Builds the string from a range, not from a C string, so zero bytes inside the WAV data are kept.
bool put(const std::string &path, const Bytes &b) { return write_file(path, std::string(b.begin(), b.end())); }

// A valid stereo WAV at 44100 Hz whose frame i holds (i + 1, -(i + 1)).
Bytes ramp_wav(int frames) {
    // Frames count from 1, so no frame is zero and a played track cannot be taken for silence. The
    // opposite signs show swapped or merged sides.
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back((int16_t)(i + 1));
        s.push_back((int16_t)-(i + 1));
    }
    return wav_pcm16(44100, 2, s);
}

std::vector<int16_t> render(int frames) {
    // The buffer starts with a pattern that is not silence, so frames the renderer leaves
    // unwritten fail the tests that expect zeros.
    std::vector<int16_t> out((size_t)frames * 2, 0x5555);
    enhanced_music_render(out.data(), frames);
    return out;
}

TEST(EnhancedMusicFixtures, SoxReadsTheWavBuilder) {
    // Holds both ends of the 16-bit range and small values of either sign, where a wrong sign or
    // byte order would show.
    const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768, 1234, -4321, 7};
    ASSERT_TRUE(put("b.wav", wav_pcm16(22050, 2, samples)));
    ASSERT_EQ(std::system("sox b.wav -t raw -e signed-integer -b 16 b.raw 2>/dev/null"), 0)
        << "sox is needed (tools/install-deps.sh)";
    std::string raw = read_file("b.raw");
    ASSERT_EQ(raw.size(), samples.size() * 2);
    // WAV data is little-endian, so the low byte comes first in each pair.
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ((int16_t)((uint8_t)raw[i * 2] | (uint8_t)raw[i * 2 + 1] << 8), samples[i]) << i;
    FILE *p = popen("sox --i -r b.wav", "r");
    ASSERT_NE(p, nullptr);
    char line[32] = "";
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_STREQ(line, "22050\n");
}

// ---- Lookup --------------------------------------------------------------------

struct LookupCase {
    const char *name;
    std::vector<const char *> files;
    // Minus one means no number: the lookup then goes by track_name alone.
    int number;
    const char *track_name;  // or null
    const char *found;       // or null
};

// The rows pin which rule outranks which. The folder comes first: mine/13.wav beats
// stage_clear.ogg in enhanced_music. Within a folder a name beats a number, whatever the
// extension: title.wav beats track_01.ogg. Among numbered files .ogg comes before .wav, and the
// form of the number decides last: 5.ogg beats track_05.wav.
const LookupCase kLookup[] = {
    {"track 11 has numbered names only", {"enhanced_music/stage1.ogg"}, 11, nullptr, nullptr},
    {"track 11 by its number", {"enhanced_music/stage1.ogg", "enhanced_music/track_11.ogg"}, 11, nullptr,
     "enhanced_music/track_11.ogg"},
    {"track 16 by its number", {"jex-mivane/enhanced_music/16.wav"}, 16, nullptr,
     "jex-mivane/enhanced_music/16.wav"},
    {"name before number", {"enhanced_music/13.ogg", "enhanced_music/stage_clear.ogg"}, 13, nullptr,
     "enhanced_music/stage_clear.ogg"},
    {"music folder before the second", {"enhanced_music/stage_clear.ogg", "mine/13.wav"}, 13, nullptr,
     "mine/13.wav"},
    {"second folder before the third", {"jex-mivane/enhanced_music/title.ogg", "enhanced_music/01.wav"}, 1,
     nullptr, "enhanced_music/01.wav"},
    {".ogg before .wav", {"mine/title.wav", "mine/title.ogg"}, 12, nullptr, "mine/title.ogg"},
    {"named .wav before numbered .ogg", {"mine/title.wav", "mine/track_01.ogg"}, 1, nullptr, "mine/title.wav"},
    {"numbered .ogg before numbered .wav", {"mine/track_05.wav", "mine/5.ogg"}, 5, nullptr, "mine/5.ogg"},
    {"track_%02d first", {"mine/5.ogg", "mine/05.ogg", "mine/track5.ogg", "mine/track_5.ogg",
                           "mine/track05.ogg", "mine/track_05.ogg"}, 5, nullptr, "mine/track_05.ogg"},
    {"then track%02d", {"mine/5.ogg", "mine/05.ogg", "mine/track5.ogg", "mine/track_5.ogg",
                         "mine/track05.ogg"}, 5, nullptr, "mine/track05.ogg"},
    {"then track_%d", {"mine/5.ogg", "mine/05.ogg", "mine/track5.ogg", "mine/track_5.ogg"}, 5, nullptr,
     "mine/track_5.ogg"},
    {"then track%d", {"mine/5.ogg", "mine/05.ogg", "mine/track5.ogg"}, 5, nullptr, "mine/track5.ogg"},
    {"then %02d", {"mine/5.ogg", "mine/05.ogg"}, 5, nullptr, "mine/05.ogg"},
    {"then %d", {"mine/5.ogg"}, 5, nullptr, "mine/5.ogg"},
    {"numbered .wav forms in the same order", {"mine/5.wav", "mine/track05.wav"}, 5, nullptr,
     "mine/track05.wav"},
    {"track 17 is the intro", {"jex-mivane/enhanced_music/intro.wav"}, 17, nullptr,
     "jex-mivane/enhanced_music/intro.wav"},
    {"every table name", {"enhanced_music/gameover.ogg"}, 10, nullptr, "enhanced_music/gameover.ogg"},
    {"beyond the table: numbered names", {"enhanced_music/track20.ogg"}, 20, nullptr,
     "enhanced_music/track20.ogg"},
    {"a given name with a number", {"mine/special.wav", "mine/03.ogg"}, 3, "special", "mine/special.wav"},
    {"a name alone", {"enhanced_music/boss.ogg", "mine/boss.wav"}, -1, "boss", "mine/boss.wav"},
    {"a name alone tries no numbers", {"mine/track_01.ogg"}, -1, "nothing", nullptr},
    {"no name and no number", {"mine/title.ogg"}, -1, nullptr, nullptr},
    {"a name leading out of the folders", {"secret.ogg"}, -1, "../secret", nullptr},
    {"a name into a subfolder", {"mine/sub/title.ogg"}, 1, "sub/title", nullptr},
    {"a name with a DOS separator", {"mine/a\\b.ogg"}, -1, "a\\b", nullptr},
};

TEST(EnhancedMusicLookup, FolderAndNameOrder) {
    for (const LookupCase &k : kLookup) {
        // Each row needs empty folders, since a file left by the row before could win the lookup.
        fresh();
        for (const char *f : k.files) ASSERT_TRUE(write_file(f, "x")) << f;
        char path[ENHANCED_MUSIC_PATH_MAX] = "untouched";
        int r = find_track_file(k.number, k.track_name, path);
        if (k.found) {
            EXPECT_EQ(r, 1) << k.name;
            EXPECT_STREQ(path, k.found) << k.name;
        } else {
            EXPECT_EQ(r, 0) << k.name << " found " << path;
        }
    }
}

TEST(EnhancedMusicLookup, TrackTable) {
    // The index is the track number. Tracks 11 and 16 have no name and are found by number alone;
    // 1 and 12 share a name, as do 0 and 17, and 13 to 15.
    const char *want[ENHANCED_MUSIC_TRACKS] = {
        "intro",  "title",  "stage1", "boss",        "stage2",      "stage3",
        "stage4", "stage5", "stage6", "ending",      "gameover",    nullptr,
        "title",  "stage_clear", "stage_clear", "stage_clear", nullptr, "intro",
    };
    for (int i = 0; i < ENHANCED_MUSIC_TRACKS; ++i) {
        if (want[i])
            EXPECT_STREQ(g_enhanced_music_names[i], want[i]) << i;
        else
            EXPECT_EQ(g_enhanced_music_names[i], nullptr) << i;
    }
}

TEST(EnhancedMusicLookup, PathsThatDoNotFitAreNotTried) {
    fresh();
    // Grows from 1 character by 2 at a time and stops at 505. That still fits as a folder, but
    // "/title.ogg" adds 10 and makes 515, so it is the joined path that is too long.
    std::string deep = "d";
    while (deep.size() < 505) deep += "/d";
    ASSERT_TRUE(make_dir(deep));
    ASSERT_TRUE(write_file(deep + "/title.ogg", "x"));  // the path is longer than 511
    enhanced_music_init(deep.c_str());
    char path[ENHANCED_MUSIC_PATH_MAX];
    EXPECT_EQ(find_track_file(1, nullptr, path), 0);
    EXPECT_EQ(enhanced_music_has_tracks(nullptr), 0);

    // As many characters as the buffer has bytes, which leaves no room for the final zero. The
    // folder set before must stay, not a cut-off version of the new one.
    std::string too_long(ENHANCED_MUSIC_PATH_MAX, 'x');
    enhanced_music_init(too_long.c_str());
    EXPECT_STREQ(g_enhanced_music.folder, deep.c_str()) << "a folder that does not fit is not taken";
    enhanced_music_init("");
    EXPECT_STREQ(g_enhanced_music.folder, deep.c_str());
}

TEST(EnhancedMusicLookup, HasTracks) {
    // The names that make a folder count as having music: title, stage1, intro, or track 1 written
    // with two digits, each with either extension.
    const char *const firsts[] = {"title.ogg",    "title.wav",    "stage1.ogg",  "stage1.wav",
                                  "intro.ogg",    "intro.wav",    "track_01.ogg", "track_01.wav",
                                  "track01.ogg",  "track01.wav",  "01.ogg",      "01.wav"};
    for (const char *f : firsts) {
        fresh();
        ASSERT_TRUE(write_file(std::string("mine/") + f, "x"));
        // A null folder asks about the player's own folders, while a given one is looked at alone;
        // that is why enhanced_music, which is empty here, answers 0.
        EXPECT_EQ(enhanced_music_has_tracks(nullptr), 1) << f;
        EXPECT_EQ(enhanced_music_has_tracks("mine"), 1) << f;
        EXPECT_EQ(enhanced_music_has_tracks("enhanced_music"), 0) << f;
    }
    // The answer is a quick probe and not a full lookup: boss.ogg, 1.ogg and track_1.wav can each
    // be found as tracks, yet do not make the folder count.
    const char *const others[] = {"boss.ogg", "1.ogg", "track_1.wav", "title.mp3"};
    for (const char *f : others) {
        fresh();
        ASSERT_TRUE(write_file(std::string("mine/") + f, "x"));
        EXPECT_EQ(enhanced_music_has_tracks(nullptr), 0) << f;
    }
}

// A FIFO or a link to a device named as a track is no track: the lookup
// passes over it without waiting on it (the first open of a FIFO would
// block) and takes the next file that is one, and playing it by its path
// plays nothing. In a child under a time bound, so that an open that waits
// fails the test instead of hanging it.
TEST(EnhancedMusicLookup, AFifoOrADeviceIsNoTrack) {
    fresh();
    ASSERT_TRUE(make_dir("mine"));
    ASSERT_EQ(mkfifo("mine/title.ogg", 0644), 0);
    // The link's target is a device that never runs out of bytes, so a player that took it for a
    // file could read without end.
    ASSERT_EQ(symlink("/dev/zero", "mine/title.wav"), 0);
    ASSERT_TRUE(put("enhanced_music/title.wav", ramp_wav(4)));
    const BoundedRun r = run_bounded(
        [] {
            char path[ENHANCED_MUSIC_PATH_MAX];
            std::string out = std::to_string(enhanced_music_has_tracks("mine")) + " ";
            out += std::to_string(find_track_file(1, nullptr, path)) + " " + path + " ";
            out += std::to_string(enhanced_music_play_name("mine/title.ogg")) + " ";
            out += std::to_string(enhanced_music_play_name("mine/title.wav"));
            return out;
        },
        60);
    ASSERT_TRUE(r.finished) << "signal " << r.signal;
    // In order: mine has no tracks, track 1 is found in the second folder past both false ones,
    // and neither path plays when given directly.
    EXPECT_EQ(r.text, "0 1 enhanced_music/title.wav 0 0");
}

// ---- WAV tracks --------------------------------------------------------------------

TEST(EnhancedMusicWav, ShortTrackLoopsAcrossTheBuffer) {
    fresh();
    ASSERT_TRUE(put("mine/stage1.wav", ramp_wav(10)));
    ASSERT_EQ(enhanced_music_play_track(2), 1);
    EXPECT_TRUE(enhanced_music_is_playing());
    EXPECT_EQ(g_enhanced_music.mode.load(), ENHANCED_MUSIC_WAV);
    EXPECT_EQ(g_enhanced_music.wav_frames, 10u);
    std::vector<int16_t> out = render(512);  // 51 whole passes and two frames
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(out[(size_t)i * 2], i % 10 + 1) << i;
        ASSERT_EQ(out[(size_t)i * 2 + 1], -(i % 10 + 1)) << i;
    }
    EXPECT_EQ(g_enhanced_music.wav_position, 2u);
    // Starts at position 2, where the last render stopped, so the frames are 3, 4 and 5: the
    // position carries over between calls.
    out = render(3);
    EXPECT_EQ(out, (std::vector<int16_t>{3, -3, 4, -4, 5, -5}));
    out = render(5);
    // Five more frames end on the track's last one, whose left sample is at index 8. The position
    // is already back at 0, not left at 10 until the next call.
    EXPECT_EQ(out[8], 10);
    EXPECT_EQ(g_enhanced_music.wav_position, 0u);
}

TEST(EnhancedMusicWav, WrittenBySoxAndConvertedToTheMixerRate) {
    // 8-bit mono at 22050 Hz, made by sox from a raw ramp: at 22050 Hz out
    // every frame is the sample on both sides; at 44100 Hz the track has
    // twice the frames, the last ones included, and follows the ramp.
    fresh();
    Bytes raw(2205);
    // Runs from 64 to 191 and drops back every 128 samples, which gives a slope to follow with a
    // sharp jump between the ramps.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = (uint8_t)(64 + i % 128);
    ASSERT_TRUE(put("ramp.raw", raw));
    ASSERT_TRUE(make_dir("mine"));
    ASSERT_EQ(std::system("sox -t raw -r 22050 -e unsigned-integer -b 8 -c 1 ramp.raw mine/ramp.wav"), 0)
        << "sox is needed (tools/install-deps.sh)";
    struct Case {
        int rate;
        uint32_t frames;
    } cases[] = {{22050, 2205}, {44100, 4410}};
    for (const Case &k : cases) {
        // The track is converted when it is started, so the mixer's new rate has to be in place
        // before the play call; wav_frames then counts frames at that rate.
        enhanced_music_shutdown();
        audio_init(k.rate, 0);
        enhanced_music_init("mine");
        ASSERT_EQ(enhanced_music_play_name("ramp"), 1) << k.rate;
        ASSERT_EQ(g_enhanced_music.wav_frames, k.frames) << k.rate;
        std::vector<int16_t> out = render((int)k.frames);
        const uint32_t step = (uint32_t)k.rate / 22050;
        for (uint32_t i = 0; i < k.frames; ++i) {
            // Unsigned 8-bit sound has its middle at 128, so 64 becomes -16384 and 191 becomes
            // 16128. At 44100 Hz two output frames share one source sample.
            const int16_t want = (int16_t)((raw[i / step] - 128) * 256);
            ASSERT_EQ(out[(size_t)i * 2 + 1], out[(size_t)i * 2]) << k.rate << " " << i;
            if (step == 1) {
                ASSERT_NEAR(out[(size_t)i * 2], want, 2) << i;  // the converter scales by 32767/128
            } else if (i % 256 > 4 && i % 256 < 250 && i + 8 < k.frames) {  // away from jumps
                // At twice the rate the ramp repeats every 256 frames, and the converter smooths
                // the jump, so frames near it and near the end are left out. One source step is
                // 256, so 600 allows a little over two steps.
                ASSERT_NEAR(out[(size_t)i * 2], want, 600) << k.rate << " " << i;
            }
        }
    }
}

TEST(EnhancedMusicWav, TakesThePlaceOfTheFmOutputUntilDisabled) {
    fresh();
    // At full volume the mixer passes the samples on unscaled, which the exact comparison below
    // depends on.
    audio_set_master_volume(100);
    audio_set_music_volume(100);
    ASSERT_TRUE(put("mine/title.wav", ramp_wav(10)));
    ASSERT_EQ(enhanced_music_play_track(1), 1);
    std::vector<int16_t> out(40);
    audio_render(out.data(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(out[(size_t)i * 2], i % 10 + 1) << i;
        EXPECT_EQ(out[(size_t)i * 2 + 1], -(i % 10 + 1)) << i;
    }
    // Disabling also stops the track that is playing; it does not just refuse later ones.
    enhanced_music_set_enabled(0);
    EXPECT_FALSE(enhanced_music_is_playing());
    EXPECT_EQ(enhanced_music_is_enabled(), 0);
    audio_render(out.data(), 20);
    EXPECT_EQ(out, std::vector<int16_t>(40, 0)) << "the silent FM chip again";
    EXPECT_EQ(enhanced_music_play_track(1), 0) << "disabled: nothing new plays";
    EXPECT_EQ(enhanced_music_play_name("mine/title.wav"), 0);
    EXPECT_FALSE(enhanced_music_is_playing());
    enhanced_music_set_enabled(1);
    EXPECT_EQ(enhanced_music_play_track(1), 1);
}

// ---- Starting and stopping -----------------------------------------------------------

TEST(EnhancedMusicPlay, PathsAndFailures) {
    // The result is used twice, as what the play call returns and as whether anything plays after
    // it. A leading @ in the text stands for the test's own folder, which is not known until the
    // test runs.
    struct Case {
        const char *name;
        const char *text;
        int result;
    } cases[] = {
        {"a path in the music folder", "mine/a.wav", 1},
        {"a path in the third folder", "jex-mivane/enhanced_music/b.wav", 1},
        {"a name", "a", 1},
        {"a name with its extension is not a file", "a.wav", 0},
        {"a path outside the music folders", "outside.wav", 0},
        {"an absolute path outside", "@/outside.wav", 0},
        {"an absolute path inside", "@/mine/a.wav", 1},
        {"through a link leading outside", "mine/link.wav", 0},
        {"up and out of the folder", "mine/../outside.wav", 0},
        {"an unknown kind of file", "mine/c.mp3", 0},
        {"a broken Ogg stream", "mine/bad.ogg", 0},
        {"a broken WAV file", "mine/bad.wav", 0},
        {"a WAV without frames", "mine/empty.wav", 0},
        {"a name that is not found", "nothing", 0},
        {"nothing at all", "", 0},
    };
    for (const Case &k : cases) {
        fresh();
        ASSERT_TRUE(put("mine/a.wav", ramp_wav(4)));
        ASSERT_TRUE(put("jex-mivane/enhanced_music/b.wav", ramp_wav(4)));
        ASSERT_TRUE(put("outside.wav", ramp_wav(4)));
        ASSERT_TRUE(put("mine/c.mp3", ramp_wav(4)));
        ASSERT_TRUE(write_file("mine/bad.ogg", "OggS but nothing more"));
        ASSERT_TRUE(write_file("mine/bad.wav", "RIFF...."));
        ASSERT_TRUE(put("mine/empty.wav", wav_pcm16(44100, 2, {})));
        // By its name the link lies in the music folder, but it resolves to a file outside. The
        // check must therefore go by where a path really leads.
        ASSERT_EQ(symlink((test_dir() + "/outside.wav").c_str(), "mine/link.wav"), 0);
        std::string text = k.text;
        if (text[0] == '@') text = test_dir() + text.substr(1);

        // A playing track is stopped by a failed start, too.
        ASSERT_EQ(enhanced_music_play_name("jex-mivane/enhanced_music/b.wav"), 1);
        EXPECT_EQ(enhanced_music_play_name(text.c_str()), k.result) << k.name;
        EXPECT_EQ(enhanced_music_is_playing(), k.result) << k.name;
        if (k.result) {
            // Sample 1 is the ramp's first frame, so the new track starts from its beginning and
            // does not take over the position of the one it replaced.
            EXPECT_EQ(render(1)[0], 1) << k.name;
        } else {
            EXPECT_EQ(render(2), std::vector<int16_t>(4, 0)) << k.name;
        }
    }
}

TEST(EnhancedMusicPlay, TrackNotFoundStopsTheCurrentOne) {
    fresh();
    ASSERT_TRUE(put("mine/title.wav", ramp_wav(4)));
    ASSERT_EQ(enhanced_music_play_track(1), 1);
    // Track 11 has no name in the table and no numbered file here, so the lookup fails. The old
    // track must still be stopped and its samples let go, which the null pointer below shows.
    EXPECT_EQ(enhanced_music_play_track(11), 0);
    EXPECT_FALSE(enhanced_music_is_playing());
    EXPECT_EQ(g_enhanced_music.wav_samples, nullptr);
}

TEST(EnhancedMusicPlay, RenderWithoutATrackOrMutexIsSilence) {
    // Shutdown takes the mutex away. Rendering and stopping must cope with that, and the render
    // must still write zeros over the whole buffer.
    enhanced_music_shutdown();
    EXPECT_EQ(g_enhanced_music.mutex.load(), nullptr);
    EXPECT_EQ(render(7), std::vector<int16_t>(14, 0));
    enhanced_music_stop();  // no mutex: nothing to do
    fresh();
    EXPECT_NE(g_enhanced_music.mutex.load(), nullptr);
    EXPECT_EQ(render(7), std::vector<int16_t>(14, 0));
    ASSERT_TRUE(put("mine/title.wav", ramp_wav(4)));
    ASSERT_EQ(enhanced_music_play_track(1), 1);
    enhanced_music_shutdown();
    EXPECT_FALSE(enhanced_music_is_playing());
    EXPECT_EQ(g_enhanced_music.mutex.load(), nullptr);
    EXPECT_EQ(render(3), std::vector<int16_t>(6, 0));
    // title.wav exists only in mine, so the folder setting outlasts the shutdown as well.
    EXPECT_EQ(enhanced_music_play_track(1), 1) << "a play request creates the mutex again";
    EXPECT_EQ(render(1)[0], 1);
}

// ---- Ogg Vorbis tracks ------------------------------------------------------------------

// Counts the rising crossings of the left channel through a band around 0.
int rising_crossings(const std::vector<int16_t> &stereo, size_t first, size_t frames) {
    // A crossing counts once the signal has been below -2000 and then rises above 2000. Small
    // wobbles around zero from the lossy coding are not counted twice. The caller keeps first +
    // frames within the buffer.
    int n = 0;
    bool low = false;
    for (size_t i = first; i < first + frames; ++i) {
        int16_t s = stereo[i * 2];
        if (s < -2000) low = true;
        if (low && s > 2000) {
            ++n;
            low = false;
        }
    }
    return n;
}

// Makes an Ogg Vorbis file with oggenc from a WAV of a sine the test writes.
void make_ogg(const std::string &path, uint32_t rate, double hz, double seconds) {
    // One channel with a peak of 12000, which the limits on loudness and on quiet runs in the test
    // below are based on. The asserts leave just this helper, so a caller carries on after a
    // failure.
    const uint32_t frames = (uint32_t)(rate * seconds);
    ASSERT_TRUE(put("sine.wav", wav_pcm16(rate, 1, wav_sine(rate, hz, 12000, frames))));
    std::string cmd = "oggenc -Q -o " + path + " sine.wav";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "oggenc is needed (vorbis-tools, tools/install-deps.sh)";
}

TEST(EnhancedMusicOgg, Track22050HzPlaysAtItsOwnSpeed) {
    fresh(44100);
    ASSERT_TRUE(make_dir("mine"));
    // 441 Hz for one second is 441 whole cycles, so the end meets the start with no step.
    make_ogg("mine/stage3.ogg", 22050, 441.0, 1.0);
    ASSERT_EQ(enhanced_music_play_track(5), 1);
    EXPECT_EQ(g_enhanced_music.mode.load(), ENHANCED_MUSIC_OGG);
    // Three seconds in mixer chunks: the one-second track loops twice.
    std::vector<int16_t> out;
    // 258 chunks of 512 frames, 132096 in all, a little under three seconds.
    for (int i = 0; i < 3 * 44100 / 512; ++i) {
        std::vector<int16_t> chunk = render(512);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    const size_t frames = out.size() / 2;
    // The window is one second at the mixer's rate. If the 22050 Hz frames were sent out
    // unconverted, they would pass at double speed and give 882 crossings.
    EXPECT_NEAR(rising_crossings(out, 2000, 44100), 441, 3) << "441 Hz, not 882";
    EXPECT_NEAR(rising_crossings(out, 40000, 44100), 441, 3) << "across the loop";
    // Mono becomes the same on both sides, and no chunk after the start is silent.
    int differ = 0;
    for (size_t i = 0; i < frames; ++i) differ += std::abs(out[i * 2] - out[i * 2 + 1]) > 1;
    EXPECT_EQ(differ, 0);
    for (size_t c = 1; c < frames / 512; ++c) {
        int peak = 0;
        // A cycle is 100 frames long here, so each chunk holds about five and must come near the
        // peak of 12000; a chunk below 8000 has lost sound.
        for (size_t i = c * 512; i < (c + 1) * 512; ++i) peak = std::max(peak, std::abs((int)out[i * 2]));
        EXPECT_GT(peak, 8000) << "chunk " << c << " has a gap";
    }
    // The sine holds whole cycles, so the loop is seamless: near zero it
    // only ever passes through, at the loop points too.
    size_t quiet = 0, longest = 0;
    // Near zero the sine moves about 754 a frame, so it crosses the band from -1000 to 1000 within
    // three samples. A longer run would be silence put in at a loop.
    for (size_t i = 2000; i < frames; ++i) {
        quiet = std::abs((int)out[i * 2]) < 1000 ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_LE(longest, 4u) << "a gap in the loop";
}

TEST(EnhancedMusicOgg, UpperCaseExtensionPlaysAsOgg) {
    fresh(22050);
    ASSERT_TRUE(make_dir("mine"));
    make_ogg("mine/LOUD.OGG", 22050, 441.0, 0.25);
    ASSERT_EQ(enhanced_music_play_name("mine/LOUD.OGG"), 1);
    EXPECT_EQ(g_enhanced_music.mode.load(), ENHANCED_MUSIC_OGG);
    std::vector<int16_t> out = render(512 * 20);
    // A quarter of a second at 441 Hz is about 110 cycles. The window starts at frame 1000 and so
    // runs past the end of the track into its second pass.
    EXPECT_NEAR(rising_crossings(out, 1000, 22050 / 4), 441 / 4, 2);
    enhanced_music_stop();
    EXPECT_FALSE(enhanced_music_is_playing());
    // Stopping must release the decoder and the converting stream, not just mark the player as
    // idle.
    EXPECT_EQ(g_enhanced_music.decoder, nullptr);
    EXPECT_EQ(g_enhanced_music.stream, nullptr);
}

}  // namespace

namespace {

// ---- The audio thread -------------------------------------------------------------------

// Starts, stops and switches tracks on the main thread while the device's
// callback renders them, and shuts the player down before the device stops
// (the callback is held off meanwhile). Runs under ThreadSanitizer in
// tools/test.sh.
TEST(EnhancedMusicThreads, PlayAndStopWhileTheCallbackRenders) {
    // SDL's dummy driver needs no sound hardware but still runs the callback. It has to be chosen
    // before audio_init opens the device, which its second argument asks for here, unlike in
    // fresh().
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    clear_folders();
    ASSERT_EQ(audio_init(44100, 1), 0);
    ASSERT_NE(g_audio.device, 0u);
    enhanced_music_init("mine");
    ASSERT_TRUE(make_dir("mine"));
    ASSERT_TRUE(put("mine/title.wav", ramp_wav(700)));
    make_ogg("mine/stage1.ogg", 22050, 441.0, 0.2);
    // A fixed count of rounds, paced so that the callback runs between them:
    // what the rounds do never depends on how fast the machine is.
    for (int round = 0; round < 130; ++round) {
        // Plays a WAV, switches to an Ogg while it runs, stops, then sets the switch on or off by
        // turns, as rounds 3, 8, 13 alternate between odd and even. The last case always enables,
        // so the plays of the next five rounds can expect 1.
        switch (round % 5) {
        case 0: EXPECT_EQ(enhanced_music_play_track(1), 1); break;
        case 1: EXPECT_EQ(enhanced_music_play_track(2), 1); break;
        case 2: enhanced_music_stop(); break;
        case 3: enhanced_music_set_enabled(round & 1); break;
        default: enhanced_music_set_enabled(1); break;
        }
        (void)enhanced_music_is_playing();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    enhanced_music_set_enabled(1);  // whatever the last round set
    EXPECT_EQ(enhanced_music_play_track(2), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The device is still running, so callbacks during the wait that follows find a player that
    // has been shut down. Shutting the audio down first would leave that path untried.
    enhanced_music_shutdown();
    EXPECT_FALSE(enhanced_music_is_playing());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    audio_shutdown();
}

}  // namespace
