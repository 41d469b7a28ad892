/*
 * Runs the port with speech switched on and checks that the speech clip really reaches the mixed
 * output. speech_run builds a command line for speech_port_run, which patches the game record
 * before it starts the port. The checks then work on the result: expect_speech_mixed compares the
 * counts in the run's error text with the tone speech_mix_of finds in the dumped WAV, and
 * expect_voice_set_up_then_ended reads the driver trace.
 */
#include "tests/support/speech_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"

namespace {

// A window holds the clip where its RMS passes this (the clip's square wave
// swings 96 of the 128 steps either side of silence, which the mixer turns
// into some ten times this) and its correlations after one period and after
// half of one pass these.
constexpr double kLoud = 1000.0, kRepeats = 0.8, kTurns = -0.8;

// Makes one shell word of any path. Each quote inside closes the quoted part, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

}  // namespace

SpeechMix speech_mix_of(const std::string &wav) {
    SpeechMix m;
    FILE *p = popen(("sox --i -r " + quoted(wav) + " 2>/dev/null").c_str(), "r");
    if (!p) return m;
    unsigned rate = 0;
    const bool got = std::fscanf(p, "%u", &rate) == 1;
    // The exit status of sox arrives only through pclose, so a rate is accepted only after the
    // pipe has closed cleanly.
    if (pclose(p) != 0 || !got || rate == 0) return m;
    const std::string raw = wav + ".left.raw";
    const std::string convert =
        "sox " + quoted(wav) + " -t raw -e signed-integer -b 16 -L " + quoted(raw) + " remix 1 2>/dev/null";
    if (std::system(convert.c_str()) != 0) return m;
    const std::string bytes = read_file(raw);
    std::remove(raw.c_str());
    std::vector<double> x(bytes.size() / 2);
    // The raw samples are 16-bit with the low byte first, as -L asks: bytes 34h 12h give 1234h.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (int16_t)((uint8_t)bytes[2 * i] | (uint8_t)bytes[2 * i + 1] << 8);

    m.read = true;
    m.rate = rate;
    m.window = rate / 100;
    const double period = (double)rate * SPEECH_CLIP_PERIOD / SPEECH_CLIP_RATE;
    const size_t lag = (size_t)std::lround(period), half = (size_t)std::lround(period / 2);
    // The loop stops where a window plus one full period would run past the samples, since x[i +
    // lag] must exist. The half-period lag is no longer than that, so the same bound covers it. At
    // 44100 frames a second a window is 441 frames.
    for (size_t a = 0; a + m.window + lag <= x.size(); a += m.window) {
        double energy = 0, repeat = 0, turn = 0;
        for (size_t i = a; i < a + m.window; ++i) {
            energy += x[i] * x[i];
            repeat += x[i] * x[i + lag];
            turn += x[i] * x[i + half];
        }
        // Both correlations are measured against the window's own energy, so the volume drops out:
        // a perfect square wave gives +1 and -1 times it. Silence would pass these two tests as 0
        // against 0, and the loudness test keeps it out.
        if (std::sqrt(energy / m.window) >= kLoud && repeat >= kRepeats * energy && turn <= kTurns * energy)
            ++m.clip_windows;
    }
    return m;
}

bool speech_mix_counts(const std::string &err, unsigned *clips, unsigned *frames) {
    // Takes the last line that starts with "audio: "; the newline in the pattern keeps out the
    // same words in the middle of a line.
    const size_t at = err.rfind("\naudio: ");
    if (at == std::string::npos) return false;
    unsigned writes = 0;
    return std::sscanf(err.c_str() + at + 1, "audio: %u opl writes, %u voice clips, %u voice frames", &writes, clips,
                       frames) == 3;
}

void expect_speech_mixed(const PortRunResult &r, const std::string &wav, int clips, bool whole,
                         const std::string &what) {
    // Every clip the program starts is played: no line says one is not.
    EXPECT_EQ(r.err.find("the clip is not played"), std::string::npos) << what << "\n" << r.err;
    unsigned mixed = 0, frames = 0;
    ASSERT_TRUE(speech_mix_counts(r.err, &mixed, &frames)) << what << ": no counts of a --verbose run\n" << r.err;
    const SpeechMix m = speech_mix_of(wav);
    ASSERT_TRUE(m.read) << what << ": sox cannot read " << wav << " (tools/install-deps.sh installs sox)";
    if (clips < 0)
        EXPECT_GT(mixed, 0u) << what;
    else
        EXPECT_EQ(mixed, (unsigned)clips) << what;
    // A whole clip is its samples, each held for rate / SPEECH_CLIP_RATE frames.
    const double clip_frames = (double)SPEECH_CLIP_SAMPLES * m.rate / SPEECH_CLIP_RATE;
    // Two frames of tolerance per clip absorb the rounding of its length; a clip that may be cut
    // short has only the upper limit.
    if (whole)
        EXPECT_NEAR((double)frames, mixed * clip_frames, 2.0 * mixed) << what << ": clips cut short or at another rate";
    else
        EXPECT_LE((double)frames, mixed * clip_frames + 2.0 * mixed) << what;
    // Heard time comes in whole windows, so each clip may be off by one at either end: at 44100
    // frames a second one clip gets 882 frames of slack.
    const double heard = (double)m.clip_windows * m.window, slack = 2.0 * mixed * m.window;
    EXPECT_GE(heard, (double)frames - slack) << what << ": the clip's tone in " << m.clip_windows << " windows";
    EXPECT_LE(heard, (double)frames + slack) << what << ": the clip's tone in " << m.clip_windows << " windows";
}

bool speech_run(const std::vector<std::string> &run, const char *seconds,
                const std::vector<std::pair<std::string, std::string>> &env, PortRunResult *r, std::string *ref) {
    std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", seconds, "--run"};
    args.insert(args.end(), run.begin(), run.end());
    return speech_port_run(args, env, r, ref);
}

bool speech_port_run(const std::vector<std::string> &args,
                     const std::vector<std::pair<std::string, std::string>> &env, PortRunResult *r, std::string *ref,
                     bool dump) {
    *ref = read_file("game/JM.REF");
    // The speech byte is the record's second, so a shorter record cannot be patched. On success
    // `ref` holds the patched bytes, not those first read.
    if (ref->size() < 2) return false;
    (*ref)[1] = 2;
    if (!write_file("game/JM.REF", *ref)) return false;
    std::vector<std::string> all_args = {"--verbose"};
    all_args.insert(all_args.end(), args.begin(), args.end());
    auto all = env;
    if (dump) all.push_back({"DO2_AUDIO_DUMP", "dump.wav"});
    all.push_back({"DO2_TRACE_VOICE", "1"});
    *r = port_run(all_args, all);
    return true;
}

void expect_voice_set_up_then_ended(const PortRunResult &r, const std::string &what) {
    ASSERT_TRUE(r.started) << what;
    EXPECT_EQ(port_unexpected_lines(r.err), "") << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << what << "\n" << r.err;
    // The first initialisation is compared with the last end, so further calls between them do not
    // matter. The end must be asserted first: a missing one is npos, the largest value, and would
    // pass as later.
    const size_t init = r.err.find("ctvoice fn 3 "), end = r.err.rfind("ctvoice fn 9 ");
    ASSERT_NE(init, std::string::npos) << what << ": CT-VOICE was not initialised\n" << r.err;
    ASSERT_NE(end, std::string::npos) << what << ": CT-VOICE was not ended\n" << r.err;
    EXPECT_LT(init, end) << what << ": CT-VOICE ended before its initialisation";
}
