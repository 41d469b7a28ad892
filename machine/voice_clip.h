// Voice clips: mono 8-bit unsigned PCM handed from the main thread to the
// mixer, one at a time (a newer clip replaces the one playing), and the two
// decoders of Creative Voice File block streams that produce them, one for
// clips in DOS memory and one for clips in host memory.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t VOICE_DEFAULT_RATE = 8000;

// Allocated by the main thread; freed by whichever side takes it out of use.
struct VoiceClip {
    uint8_t *data;    // owned copy; 128 is silence
    uint32_t length;  // samples
    uint32_t rate;    // Hz, never 0
};

// Copies the samples into a new clip and hands it to the mixer.
void audio_voice_play(const uint8_t *samples, uint32_t length, uint32_t rate);
// Drops a clip still waiting and asks the mixer to end the current one.
void audio_voice_stop();
// Nonzero from audio_voice_play until the mixer has finished or stopped the
// last clip.
int audio_voice_busy();
// Frees a clip and its samples and takes it off the busy count.
void audio_voice_free(VoiceClip *clip);

// Limits of the decoders. A decoded clip never grows past VOC_MAX_SAMPLES
// (about 12 minutes at 44100 Hz), whatever its repeat and silence blocks ask.
constexpr uint32_t VOC_MAX_SAMPLES = 1u << 25;
constexpr uint32_t VOC_GUEST_MAX_BLOCKS = 4096;
constexpr uint32_t VOC_HOST_MAX_BLOCKS = 65536;

// Decodes the blocks at seg:off of DOS memory, each byte through the memory
// rule. Returns the sample count and stores a malloc'd buffer (the caller
// frees it; none when the count is 0) and the rate.
uint32_t voc_decode(uint16_t seg, uint16_t off, uint8_t **out_samples, uint32_t *out_rate);
// The first block whose length field runs past the end of the bytes held:
// its data at byte `at`, `length` bytes long, of which `present` are there.
struct VocCut {
    bool found;
    size_t at, length, present;
};

// Decodes a VOC file, or a bare block stream, held in host memory; a block
// cut short by the end of the bytes gives what it holds, and is reported in
// *cut when `cut` is given.
uint32_t voc_decode_host(const uint8_t *buf, size_t size, uint8_t **out_samples, uint32_t *out_rate,
                         VocCut *cut = nullptr);
// Whether the bytes hold a sound a voice driver can play (voc_decode_host
// gives samples), and what a clip file that does not is said to do.
bool voc_sounds(const uint8_t *buf, size_t size);
constexpr char VOC_NO_SOUND[] = "holds no sound block a voice driver can play; the clip is not played";

// Whether a line about the clip file `name` is due: true the first time it
// is asked in a program run. A damaged clip file is named once, whichever of
// its readers (the clip loader, the voice-file start, the disk-voice driver)
// meets it first. Names past the first few dozen of a run are not
// remembered and get false: a line is never repeated.
bool voc_first_note(const char *name);

// ---- The block walker both decoders share ----------------------------------
// A decoder describes where its blocks live and which limits hold; the one
// walker reads them through the source's byte reader.
struct VocSource {
    const uint8_t *buf;  // host bytes; unused for DOS memory
    size_t end;          // parameter bytes must lie below this
    size_t header_end;   // a 4-byte block header must end at or below this
    size_t data_limit;   // block data must end at or below this
    int cut_to_limit;    // 1: cut a longer block at data_limit; 0: end there
    uint32_t max_blocks;
    size_t grow_extra;  // bytes added to twice the need when the output grows
    VocCut *cut;        // where the first block cut at data_limit is noted; null for none
    uint8_t (*read8)(const VocSource *src, size_t pos);
    void (*copy)(const VocSource *src, size_t pos, uint8_t *dst, size_t n);
};

uint32_t voc_decode_blocks(const VocSource *src, size_t start, uint8_t **out_samples,
                           uint32_t *out_rate);
