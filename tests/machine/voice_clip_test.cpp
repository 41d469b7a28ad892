/*
 * Checks the decoding of VOC block streams into unsigned 8-bit samples and the hand-over of such
 * samples to the audio mixer. The decoder tests build a stream, run it through the host-buffer
 * decoder, the guest-memory decoder or both, and compare samples and rate; limits, truncated input
 * and files made by sox get their own tests. The mixer tests submit or stop a clip and then render
 * a few frames, because the mixer takes up a pending clip or a stop only while rendering. They
 * share the global audio state and set it up through `quiet_mixer` first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "machine/audio.h"
#include "machine/vga.h"
#include "machine/voice_clip.h"
#include "runtime/memory.h"
#include "tests/support/voc_builder.h"

namespace {

// A copy of one decode result, so that tests need not manage the decoder's buffer.
struct Decoded {
    Bytes samples;
    uint32_t rate;
};

// A result without samples must set the output pointer to null, not leave it as it was; the
// non-null starting value makes the difference visible. The caller owns the returned buffer and
// releases it with `free`.
Decoded decode_host(const Bytes &b) {
    uint8_t *out = reinterpret_cast<uint8_t *>(1);  // must be overwritten
    uint32_t rate = 0;
    uint32_t n = voc_decode_host(b.data(), b.size(), &out, &rate);
    // The samples are copied before the buffer is freed. With n = 0 the range is empty and nothing
    // is read through the pointer.
    Decoded d{Bytes(out, out + n), rate};
    if (n == 0) {
        EXPECT_EQ(out, nullptr);
    }
    std::free(out);
    return d;
}

// Same contract as `decode_host`, but the stream is found by segment and offset and no length is
// passed, so only the blocks themselves and the decoder's limits end it.
Decoded decode_guest(uint16_t seg, uint16_t off) {
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    uint32_t rate = 0;
    uint32_t n = voc_decode(seg, off, &out, &rate);
    Decoded d{Bytes(out, out + n), rate};
    if (n == 0) {
        EXPECT_EQ(out, nullptr);
    }
    std::free(out);
    return d;
}

// Puts a block stream into DOS memory through the memory rule and decodes it.
// The VGA window reads back what was written in mode 13h.
Decoded decode_in_guest(const Bytes &b, uint16_t seg = 0x2000, uint16_t off = 0) {
    // Memory and adapter are reset first, so neither an earlier stream nor a changed adapter mode
    // can influence the bytes read back.
    mem_reset();
    vga_reset(&g_vga);
    vga_set_mode13(&g_vga);
    mem_write_block(seg, off, b.data(), b.size());
    return decode_guest(seg, off);
}

// Stream and expected samples are functions, so each is built when its case runs. `rate` is
// checked even when no samples come out.
struct StreamCase {
    const char *name;
    std::function<Bytes()> build;
    std::function<Bytes()> expect;
    uint32_t rate;
};

// The two pieces have 5 and 3 samples, so a lost, repeated or swapped piece shows in the length or
// the contents.
const Bytes kA = voc_ramp(5, 10);
const Bytes kB = voc_ramp(3, 200);

// The rate is 1000000 / (256 - time constant), so 131 gives 8000 and 156 gives 10000. The first
// block carrying a time constant fixes it, even if that block is packed or too short to hold
// samples; without one it is 8000. Silence stores its length minus one, so 99 gives 100 samples of
// 128, the midpoint. A repeat count n plays n + 1 times, except that FFFFh plays once.
const StreamCase kStreams[] = {
    {"sound 8000 Hz", [] { Bytes s; voc_sound(s, 131, voc_ramp(1000)); voc_end(s); return s; },
     [] { return voc_ramp(1000); }, 8000},
    {"sound 10000 Hz", [] { Bytes s; voc_sound(s, 156, kA); voc_end(s); return s; },
     [] { return kA; }, 10000},
    {"silence 99", [] { Bytes s; voc_silence(s, 99, 156); voc_end(s); return s; },
     [] { return Bytes(100, 128); }, 10000},
    {"silence sets the rate first",
     [] { Bytes s; voc_silence(s, 1, 156); voc_sound(s, 131, kA); voc_end(s); return s; },
     [] { Bytes e(2 + kA.size(), 128); std::copy(kA.begin(), kA.end(), e.begin() + 2); return e; }, 10000},
    {"repeat 2 plays three times",
     [] { Bytes s; voc_repeat(s, 2); voc_sound(s, 131, kA); voc_repeat_end(s); voc_end(s); return s; },
     [] { return voc_times(kA, 3); }, 8000},
    {"repeat FFFFh plays once",
     [] { Bytes s; voc_repeat(s, 0xFFFF); voc_sound(s, 131, kA); voc_repeat_end(s); voc_end(s); return s; },
     [] { return kA; }, 8000},
    {"repeat 0 plays once",
     [] { Bytes s; voc_repeat(s, 0); voc_sound(s, 131, kA); voc_repeat_end(s); voc_continue(s, kB); voc_end(s); return s; },
     [] { Bytes e = kA; e.insert(e.end(), kB.begin(), kB.end()); return e; }, 8000},
    {"nested repeat start replaces the outer",
     [] {
         Bytes s; voc_repeat(s, 1); voc_continue(s, kB); voc_repeat(s, 1); voc_continue(s, kA);
         voc_repeat_end(s); voc_end(s); return s;
     },
     [] { Bytes e = kB; Bytes a = voc_times(kA, 2); e.insert(e.end(), a.begin(), a.end()); return e; }, 8000},
    {"repeat end without start goes on",
     [] { Bytes s; voc_continue(s, kA); voc_repeat_end(s); voc_continue(s, kB); voc_end(s); return s; },
     [] { Bytes e = kA; e.insert(e.end(), kB.begin(), kB.end()); return e; }, 8000},
    {"second time constant is ignored",
     [] { Bytes s; voc_sound(s, 131, kA); voc_sound(s, 156, kB); voc_end(s); return s; },
     [] { Bytes e = kA; e.insert(e.end(), kB.begin(), kB.end()); return e; }, 8000},
    {"continuation only plays at 8000 Hz",
     [] { Bytes s; voc_continue(s, kB); voc_continue(s, kA); voc_end(s); return s; },
     [] { Bytes e = kB; e.insert(e.end(), kA.begin(), kA.end()); return e; }, 8000},
    {"packed sound is skipped but sets the rate",
     [] { Bytes s; voc_sound(s, 156, kA, 1); voc_sound(s, 131, kB); voc_end(s); return s; },
     [] { return kB; }, 10000},
    {"only packed data decodes to nothing",
     [] { Bytes s; voc_sound(s, 131, kA, 2); voc_end(s); return s; }, [] { return Bytes(); }, 8000},
    {"sound blocks shorter than two bytes add nothing",
     [] { Bytes s; voc_block(s, 1, 1, {156}); voc_block(s, 1, 0, {}); voc_continue(s, kA); voc_end(s); return s; },
     [] { return kA; }, 10000},
    {"empty blocks add nothing",
     [] { Bytes s; voc_continue(s, {}); voc_block(s, 1, 2, {131, 0}); voc_continue(s, kA); voc_end(s); return s; },
     [] { return kA; }, 8000},
    {"other block types are skipped",
     [] { Bytes s; voc_block(s, 5, 6, {'h', 'e', 'l', 'l', 'o', 0}); voc_block(s, 9, 2, {1, 2}); voc_continue(s, kA); voc_end(s); return s; },
     [] { return kA; }, 8000},
    {"terminator ends the clip",
     [] { Bytes s; voc_continue(s, kA); voc_end(s); voc_continue(s, kB); voc_end(s); return s; },
     [] { return kA; }, 8000},
    {"decoding starts with the first byte", [] { Bytes s; voc_end(s); voc_continue(s, kA); return s; },
     [] { return Bytes(); }, 8000},
};

TEST(VocDecode, BlockStreamsInHostAndGuestMemory) {
    for (const StreamCase &c : kStreams) {
        Bytes stream = c.build();
        Bytes expect = c.expect();
        Decoded h = decode_host(stream);
        EXPECT_EQ(h.samples, expect) << c.name << " (host)";
        EXPECT_EQ(h.rate, c.rate) << c.name << " (host)";
        // The non-zero offset checks that the decoder adds it to the segment base and does not
        // start at the segment itself.
        Decoded g = decode_in_guest(stream, 0x2000, 0x0010);
        EXPECT_EQ(g.samples, expect) << c.name << " (guest)";
        EXPECT_EQ(g.rate, c.rate) << c.name << " (guest)";
    }
}

// Only the number of samples and the rate are compared here; the contents are covered by the
// stream cases.
struct HostCase {
    const char *name;
    std::function<Bytes()> build;
    size_t expect_len;
    uint32_t rate;
};

// Blocks cut off by the end of the buffer yield what is present. A continuation declaring 100
// bytes with 10 there gives 10 samples, and a sound block declaring 50 with 5 there gives 3,
// because two bytes are its time constant and packing. Byte 21 is the high byte of the first block
// offset, so 40h there points at least 4000h bytes in, far past the end.
const HostCase kHostCases[] = {
    {"file header at 26", [] { Bytes s; voc_sound(s, 156, kA); voc_end(s); return voc_file(s); }, 5, 10000},
    {"file header pointing past padding",
     [] { Bytes s; voc_sound(s, 156, kA); voc_end(s); return voc_file(s, 40); }, 5, 10000},
    {"first block offset beyond the buffer",
     [] { Bytes s; voc_continue(s, kA); Bytes f = voc_file(s); f[21] = 0x40; return f; }, 0, 8000},
    {"header alone", [] { return voc_file(Bytes()); }, 0, 8000},
    {"continuation cut at the end", [] { Bytes s; voc_block(s, 2, 100, voc_ramp(10)); return s; }, 10, 8000},
    {"sound cut at the end", [] { Bytes s; voc_block(s, 1, 50, {156, 0, 1, 2, 3}); return s; }, 3, 10000},
    {"silence without its parameters ends",
     [] { Bytes s; voc_continue(s, kA); voc_block(s, 3, 3, {9}); return s; }, 5, 8000},
    {"no room for a block header", [] { return Bytes{2, 1, 0}; }, 0, 8000},
    {"no terminator", [] { Bytes s; voc_continue(s, kA); voc_continue(s, kB); return s; }, 8, 8000},
};

TEST(VocDecodeHost, FileHeaderAndBufferEnd) {
    for (const HostCase &c : kHostCases) {
        Decoded d = decode_host(c.build());
        EXPECT_EQ(d.samples.size(), c.expect_len) << c.name;
        EXPECT_EQ(d.rate, c.rate) << c.name;
    }
}

// Each block carries one sample, so the number of samples is the number of blocks decoded. Guest
// decoding stops after 4096 blocks and host decoding after 65536; what was decoded up to then is
// returned.
TEST(VocDecode, BlockCountLimits) {
    struct Case {
        bool guest;
        int blocks;
        size_t expect;
    } cases[] = {
        {true, 4095, 4095}, {true, 5000, 4096}, {false, 5000, 5000}, {false, 70000, 65536},
    };
    for (const Case &c : cases) {
        Bytes s;
        for (int i = 0; i < c.blocks; ++i) voc_continue(s, {(uint8_t)i});
        voc_end(s);
        Decoded d = c.guest ? decode_in_guest(s, 0x1000, 0) : decode_host(s);
        EXPECT_EQ(d.samples.size(), c.expect) << c.guest << " " << c.blocks;
    }
}

// Count FFFEh means 65535 plays of 65536 samples, 4294901760 in all and just below 2^32. The
// decoder must stop at `VOC_MAX_SAMPLES` and still return a usable buffer and rate.
TEST(VocDecode, RepeatedSilenceIsCappedNotGigabytes) {
    Bytes s;
    voc_repeat(s, 0xFFFE);
    voc_silence(s, 0xFFFF, 131);
    voc_repeat_end(s);
    voc_end(s);
    for (int guest = 0; guest < 2; ++guest) {
        uint8_t *out = nullptr;
        uint32_t rate = 0;
        uint32_t n;
        if (guest) {
            mem_reset();
            mem_write_block(0x3000, 0, s.data(), s.size());
            n = voc_decode(0x3000, 0, &out, &rate);
        } else {
            n = voc_decode_host(s.data(), s.size(), &out, &rate);
        }
        // This has to be a fatal check, because the lines below index the buffer with n - 1.
        ASSERT_EQ(n, VOC_MAX_SAMPLES) << guest;
        EXPECT_EQ(out[0], 128);
        EXPECT_EQ(out[n - 1], 128);
        EXPECT_EQ(rate, 8000u);
        std::free(out);
    }
}

// Direct pokes into the ROM area, where the memory rule drops writes.
void poke(uint32_t lin, const Bytes &b) {
    // Storing into `ram` directly lets a fixture sit at F0000h and above, which `mem_write_block`
    // could not fill.
    for (size_t i = 0; i < b.size(); ++i) ram[lin + i] = b[i];
}

// A block header takes four bytes. At FFFFBh it ends at FFFFEh and its one data byte is FFFFFh,
// the last of the first MiB, while a header starting one byte later is no longer accepted. In the
// case at FFFE0h the second header sits at FFFE6h and its 20h data bytes would end at 10000Ah, so
// only the first block's two samples remain. In the last case the length bytes 01h, 00h, 10h read
// as 100001h.
TEST(VocDecodeGuest, AddressLimitsOfTheFirstMegabyte) {
    struct Case {
        const char *name;
        uint16_t seg, off;
        uint32_t place;  // where the fixture goes (linear)
        Bytes blocks;
        size_t expect;
        // True only where the start address itself lies past the first MiB. The other streams end
        // quietly, without a message.
        bool message;
    } cases[] = {
        {"last header start FFFFBh", 0xF000, 0xFFFB, 0xFFFFB, {2, 1, 0, 0, 0x55}, 1, false},
        {"header above FFFFBh", 0xF000, 0xFFFC, 0xFFFFC, {2, 0, 0, 0}, 0, false},
        {"F000:FFFF", 0xF000, 0xFFFF, 0xFFFFF, {2}, 0, false},
        {"FFFF:0010 is past the first MiB", 0xFFFF, 0x0010, 0x100000, {2, 1, 0, 0, 1}, 0, true},
        {"FFFF:FFFF", 0xFFFF, 0xFFFF, 0x10FFEF, {}, 0, true},
        {"block end beyond 100000h keeps what came before", 0xF000, 0xFFE0, 0xFFFE0,
         {2, 2, 0, 0, 7, 8, 2, 0x20, 0, 0}, 2, false},
        {"block longer than 100000h", 0x1000, 0, 0x10000, {2, 1, 0, 0, 9, 2, 1, 0, 0x10}, 1, false},
    };
    for (const Case &c : cases) {
        mem_reset();
        poke(c.place, c.blocks);
        // The capture encloses the decode alone, so anything on stderr comes from the decoder.
        testing::internal::CaptureStderr();
        Decoded d = decode_guest(c.seg, c.off);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.samples.size(), c.expect) << c.name;
        EXPECT_EQ(d.rate, 8000u) << c.name;
        if (c.message) {
            char want[128];
            // The whole line is compared, so changing the wording or number format of the message
            // means changing this string as well.
            std::snprintf(want, sizeof want,
                          "do2: voc_decode: invalid addr %04X:%04X (lin %X >= MEM_SIZE)\n", c.seg, c.off,
                          mem_linear(c.seg, c.off));
            EXPECT_EQ(err, want) << c.name;
        } else {
            EXPECT_EQ(err, "") << c.name;
        }
    }
}

// ---- Files made by sox --------------------------------------------------------

Bytes read_file(const std::string &path) {
    // A file that cannot be opened gives an empty result, which the caller's size check turns into
    // a failure.
    Bytes b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int ch;
    while ((ch = std::fgetc(f)) != EOF) b.push_back((uint8_t)ch);
    std::fclose(f);
    return b;
}

// The expected samples come from sox converting its own VOC file to raw, so sox serves as the
// reference for the sample data. The rate is checked against the time constant: for 22050 Hz the
// nearest step is 211, and 1000000 / (256 - 211) is 22222.
TEST(VocDecode, FilesWrittenBySox) {
    struct Case {
        int rate;
        uint32_t decoded_rate;  // what the file's time constant gives
    } cases[] = {{8000, 8000}, {22050, 22222}};
    for (const Case &c : cases) {
        std::string voc = "clip" + std::to_string(c.rate) + ".voc";
        std::string raw = "clip" + std::to_string(c.rate) + ".raw";
        // The clips are written to the current directory. At 8000 Hz, 0.2 seconds make 1600
        // samples, enough for the size check of more than 1000.
        std::string make = "sox -n -r " + std::to_string(c.rate) +
                           " -c 1 -b 8 -e unsigned-integer " + voc +
                           " synth 0.2 sine 440 sine 1234 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0) << "sox is needed (tools/install-deps.sh)";
        std::string out = "sox " + voc + " -t raw -e unsigned-integer -b 8 " + raw;
        ASSERT_EQ(std::system(out.c_str()), 0);
        Bytes file = read_file(voc);
        Bytes expect = read_file(raw);
        ASSERT_GT(expect.size(), 1000u);

        Decoded h = decode_host(file);
        EXPECT_EQ(h.samples, expect) << c.rate;
        EXPECT_EQ(h.rate, c.decoded_rate) << c.rate;

        // The same blocks without the file header, as the game hands them to
        // the driver: in conventional memory and inside the VGA window.
        ASSERT_GE(file.size(), 26u);
        // Bytes 20 and 21 of the file header hold the offset of the first block, low byte first.
        size_t first = file[20] | file[21] << 8;
        Bytes blocks(file.begin() + first, file.end());
        const uint16_t segs[] = {0x2345, 0xA000};
        for (uint16_t seg : segs) {
            Decoded g = decode_in_guest(blocks, seg, 0x0100);
            EXPECT_EQ(g.samples, expect) << c.rate << " at " << std::hex << seg;
            EXPECT_EQ(g.rate, c.decoded_rate);
        }
    }
}

// ---- Hand-over --------------------------------------------------------------

// Renders n frames with FM and speaker silent and returns the left channel.
std::vector<int16_t> voice_frames(int n) {
    // The frames are interleaved stereo, two values each. The extra pair keeps the buffer
    // non-empty when n is 0, so `data()` still points to real storage.
    std::vector<int16_t> buf((size_t)n * 2 + 2);
    audio_render(buf.data(), n);
    std::vector<int16_t> left(n);
    for (int i = 0; i < n; ++i) left[i] = buf[(size_t)i * 2];
    return left;
}

// The steps come in this order because `audio_init` sets the mixer up first; music volume and
// speaker port are then zeroed, leaving the voice clip as the only sound in the output.
void quiet_mixer(int rate = 8000) {
    audio_init(rate, 0);
    audio_set_music_volume(0);
    g_io.port61.store(0);
}

// The caller's array is overwritten before anything is rendered, so the right output is possible
// only if the samples were copied. An output value is (sample - 128) * 128, so 129 gives 128, and
// the fourth frame is silent because the clip has ended.
TEST(VoiceClip, PlayCopiesTheCallersSamples) {
    quiet_mixer();
    uint8_t samples[3] = {129, 130, 131};
    audio_voice_play(samples, 3, 8000);
    samples[0] = samples[1] = samples[2] = 0;
    EXPECT_TRUE(audio_voice_busy());
    std::vector<int16_t> out = voice_frames(4);
    EXPECT_EQ(out, (std::vector<int16_t>{128, 256, 384, 0}));
    EXPECT_FALSE(audio_voice_busy());
    EXPECT_EQ(audio_stats().voice_clips, 1u);
    EXPECT_EQ(audio_stats().voice_frames, 3u);
}

TEST(VoiceClip, RateZeroBecomes8000) {
    // The mixer runs at twice the clip rate, so each sample must last two frames: 144 gives 2048
    // twice and 112 gives -2048 twice.
    quiet_mixer(16000);
    uint8_t samples[2] = {144, 112};
    audio_voice_play(samples, 2, 0);
    // The pending clip has to be inspected before rendering, as the mixer takes it then.
    EXPECT_EQ(g_audio.pending_clip.load()->rate, 8000u);
    EXPECT_EQ(voice_frames(5), (std::vector<int16_t>{2048, 2048, -2048, -2048, 0}));
}

TEST(VoiceClip, NewerClipBeforeTheStepReplacesTheUnplayedOne) {
    quiet_mixer();
    uint8_t first[4] = {255, 255, 255, 255};
    uint8_t second[2] = {0, 64};
    audio_voice_play(first, 4, 8000);
    audio_voice_play(second, 2, 8000);
    EXPECT_EQ(g_audio.busy.load(), 1);  // the first was freed unplayed
    // Only the second clip is heard: (0 - 128) * 128 = -16384 and (64 - 128) * 128 = -8192. None
    // of the first clip's 255 samples appear.
    EXPECT_EQ(voice_frames(3), (std::vector<int16_t>{-16384, -8192, 0}));
    EXPECT_FALSE(audio_voice_busy());
    // The count includes the clip that was replaced without being played.
    EXPECT_EQ(audio_stats().voice_clips, 2u);
}

TEST(VoiceClip, StopEndsTheClipAtTheNextStep) {
    quiet_mixer();
    uint8_t s[100];
    for (uint8_t &b : s) b = 200;
    struct Case {
        bool started;     // the mixer had taken the clip before the stop
        bool new_after;   // a new clip follows the stop before the step
    } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const Case &c : cases) {
        quiet_mixer();
        audio_voice_play(s, 100, 8000);
        // Ten of the 100 frames are rendered, so the mixer holds the clip with 90 samples to go
        // when the stop arrives.
        if (c.started) voice_frames(10);
        audio_voice_stop();
        // A stop removes a clip that is still waiting at once. One the mixer already holds stays
        // until the next render, which is why the voice still counts as busy below if it had
        // started.
        EXPECT_EQ(g_audio.pending_clip.load(), nullptr);
        if (c.new_after) audio_voice_play(s, 2, 8000);
        EXPECT_EQ(audio_voice_busy(), c.started || c.new_after);
        std::vector<int16_t> out = voice_frames(3);
        // At level 200 the output is 72 * 128 = 9216. The new clip has two samples, so the third
        // frame must be silent in every case, as it would not be if the stopped clip played on.
        int16_t after = c.new_after ? (200 - 128) * 128 : 0;
        EXPECT_EQ(out[0], after) << c.started << c.new_after;
        EXPECT_EQ(out[2], 0);
        EXPECT_FALSE(audio_voice_busy());
        EXPECT_EQ(g_audio.current_clip, nullptr);
    }
}

// A null pointer with length 0 is accepted and still counts as busy. Rendering zero frames does
// not finish it; the first real frame does, and that frame is silent.
TEST(VoiceClip, EmptyClipEndsAtTheFirstFrame) {
    quiet_mixer();
    audio_voice_play(nullptr, 0, 8000);
    EXPECT_TRUE(audio_voice_busy());
    voice_frames(0);
    EXPECT_TRUE(audio_voice_busy());
    EXPECT_EQ(voice_frames(1), std::vector<int16_t>{0});
    EXPECT_FALSE(audio_voice_busy());
}

}  // namespace
