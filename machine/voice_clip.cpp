// Voice-clip hand-over to the mixer and the Creative Voice File block walker
// with its host-memory decoder.
#include "machine/voice_clip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/audio.h"

// ---- Hand-over ---------------------------------------------------------------

void audio_voice_free(VoiceClip *clip) {
    // Null is accepted because the callers pass on whatever the slot exchange gave them, which is
    // null when no clip was waiting. Returning early also keeps the busy count right: it falls
    // only for a clip that was really counted.
    if (clip == nullptr) return;
    std::free(clip->data);
    std::free(clip);
    g_audio.busy.fetch_sub(1);
}

void audio_voice_play(const uint8_t *samples, uint32_t length, uint32_t rate) {
    VoiceClip *clip = static_cast<VoiceClip *>(std::malloc(sizeof(VoiceClip)));
    if (clip == nullptr) return;
    // An empty clip still asks for one byte, since malloc(0) may return null and would then look
    // like a failed allocation.
    clip->data = static_cast<uint8_t *>(std::malloc(length ? length : 1));
    if (clip->data == nullptr) {
        std::free(clip);
        return;
    }
    if (length) std::memcpy(clip->data, samples, length);
    clip->length = length;
    clip->rate = rate ? rate : VOICE_DEFAULT_RATE;
    audio_pace_without_device();  // the time before this clip passes without it
    // Counted busy before it is published, so a caller that reads busy right
    // after sees it set; whoever takes a clip out of the slot owns it.
    g_audio.busy.fetch_add(1);
    // The exchange hands back a clip the mixer has not taken, which is then freed here. With one
    // clip waiting, busy goes 1, 2, 1 and never shows 0 in between.
    VoiceClip *unplayed = g_audio.pending_clip.exchange(clip);
    audio_voice_free(unplayed);
    ++g_audio.voice_clips;
}

void audio_voice_stop() {
    audio_voice_free(g_audio.pending_clip.exchange(nullptr));
    g_audio.stop_request.store(1);
}

int audio_voice_busy() {
    audio_pace_without_device();
    return g_audio.busy.load() != 0;
}

// ---- Block walker -------------------------------------------------------------

namespace {

enum {
    VOC_END = 0,
    VOC_SOUND = 1,
    VOC_CONTINUE = 2,
    VOC_SILENCE = 3,
    VOC_REPEAT = 6,
    VOC_REPEAT_END = 7,
};

struct VocOut {
    uint8_t *data;
    size_t length;
    size_t capacity;
    int failed;  // allocation failed: the result is no samples
    int full;    // VOC_MAX_SAMPLES reached: decoding ends
};

// Makes room for up to n more samples and returns how many fit under the
// cap (0 on failure).
size_t voc_reserve(VocOut *o, size_t n, size_t extra) {
    // Comparing against the room left avoids overflow in the sum; length never exceeds the cap, so
    // the subtraction cannot wrap.
    if (n > VOC_MAX_SAMPLES - o->length) {
        n = VOC_MAX_SAMPLES - o->length;
        o->full = 1;
    }
    size_t need = o->length + n;
    if (need > o->capacity) {
        // Growing past the need spares later reallocations: with 4096 extra, a first block of 1000
        // samples gets 6096 bytes, so a following 5000 fit as they are. Clamping is harmless
        // because need is already within the cap.
        size_t grown = 2 * need + extra;
        if (grown > VOC_MAX_SAMPLES) grown = VOC_MAX_SAMPLES;
        // On failure the old buffer stays in o->data, and the walker frees it at its end.
        uint8_t *p = static_cast<uint8_t *>(std::realloc(o->data, grown));
        if (p == nullptr) {
            o->failed = 1;
            return 0;
        }
        o->data = p;
        o->capacity = grown;
    }
    return n;
}

// The divisor runs from 1 to 256, so it is never zero; a time constant of 131 gives 1000000 / 125
// = 8000 Hz.
uint32_t voc_rate(uint8_t time_constant) { return 1000000u / (256u - time_constant); }

size_t param_bytes(uint8_t type) {
    switch (type) {
    case VOC_SOUND: return 2;
    case VOC_SILENCE: return 3;
    case VOC_REPEAT: return 2;
    default: return 0;
    }
}

uint8_t host_read8(const VocSource *src, size_t pos) { return src->buf[pos]; }

void host_copy(const VocSource *src, size_t pos, uint8_t *dst, size_t n) {
    std::memcpy(dst, src->buf + pos, n);
}

}  // namespace

uint32_t voc_decode_blocks(const VocSource *src, size_t start, uint8_t **out_samples,
                           uint32_t *out_rate) {
    VocOut o = {nullptr, 0, 0, 0, 0};
    uint32_t rate = 0;
    uint16_t repeat = 0;
    size_t loop_start = 0;
    size_t pos = start;
    // Repeated blocks count again on each pass, so a loop whose body adds no samples still ends.
    for (uint32_t blocks = 0; blocks < src->max_blocks && !o.failed && !o.full; ++blocks) {
        // The first test keeps the unsigned subtraction from wrapping when a start offset or a
        // jump lies past the end.
        if (pos > src->header_end || src->header_end - pos < 4) break;
        uint8_t type = src->read8(src, pos);
        if (type == VOC_END) break;
        size_t len = src->read8(src, pos + 1) | (size_t)src->read8(src, pos + 2) << 8 |
                     (size_t)src->read8(src, pos + 3) << 16;
        size_t data = pos + 4;
        // Both decoders set header_end no higher than data_limit, so data cannot exceed the limit
        // here and the difference cannot wrap.
        if (len > src->data_limit - data) {
            if (src->cut != nullptr && !src->cut->found) *src->cut = VocCut{true, data, len, src->data_limit - data};
            if (!src->cut_to_limit) break;
            len = src->data_limit - data;
        }
        // Parameters are read whatever the block's own length says, so they are checked against
        // the source's end separately.
        if (param_bytes(type) > src->end - data) break;
        size_t next = data + len;

        switch (type) {
        case VOC_SOUND: {
            // The first rate found holds for the whole clip; later blocks do not change it.
            if (rate == 0) rate = voc_rate(src->read8(src, data));
            // The length test keeps len - 2 from wrapping. This break leaves only the switch, so
            // the walk goes on at the next block.
            if (src->read8(src, data + 1) != 0 || len < 2) break;  // packed data: skipped
            size_t n = voc_reserve(&o, len - 2, src->grow_extra);
            if (n) src->copy(src, data + 2, o.data + o.length, n);
            o.length += n;
            break;
        }
        case VOC_CONTINUE: {
            size_t n = voc_reserve(&o, len, src->grow_extra);
            if (n) src->copy(src, data, o.data + o.length, n);
            o.length += n;
            break;
        }
        case VOC_SILENCE: {
            // The stored count is one less than the samples wanted: bytes FFh 03h give 1023 + 1 =
            // 1024.
            size_t count = (size_t)(src->read8(src, data) | src->read8(src, data + 1) << 8) + 1;
            if (rate == 0) rate = voc_rate(src->read8(src, data + 2));
            size_t n = voc_reserve(&o, count, src->grow_extra);
            if (n) std::memset(o.data + o.length, 128, n);
            o.length += n;
            break;
        }
        case VOC_REPEAT:
            repeat = (uint16_t)(src->read8(src, data) | src->read8(src, data + 1) << 8);
            loop_start = next;
            break;
        case VOC_REPEAT_END:
            // A count of 2 jumps back twice, so the body is decoded three times. FFFFh does not
            // loop at all. There is one counter and one start, so a nested repeat replaces the
            // outer one.
            if (repeat != 0 && repeat != 0xFFFF) {
                --repeat;
                next = loop_start;
            }
            break;
        default: break;  // other block types are skipped by their length
        }
        pos = next;
    }

    // A failed allocation discards even the samples already decoded.
    if (o.failed || o.length == 0) {
        std::free(o.data);
        *out_samples = nullptr;
        *out_rate = o.failed || rate == 0 ? VOICE_DEFAULT_RATE : rate;
        return 0;
    }
    *out_samples = o.data;
    *out_rate = rate ? rate : VOICE_DEFAULT_RATE;
    return (uint32_t)o.length;
}

uint32_t voc_decode_host(const uint8_t *buf, size_t size, uint8_t **out_samples, uint32_t *out_rate,
                         VocCut *cut) {
    static const char kMagic[] = "Creative Voice File\x1A";  // 20 bytes
    size_t start = 0;
    // The word at byte 20 is the offset of the first block, low byte first: 1Ah 00h gives 26.
    // Without the signature, blocks are read from byte 0.
    if (size > 25 && std::memcmp(buf, kMagic, 20) == 0) start = buf[20] | (size_t)buf[21] << 8;
    VocSource src = {};
    src.buf = buf;
    src.end = size;
    src.header_end = size;
    src.data_limit = size;
    src.cut_to_limit = 1;
    src.max_blocks = VOC_HOST_MAX_BLOCKS;
    src.grow_extra = 4096;
    src.cut = cut;
    src.read8 = host_read8;
    src.copy = host_copy;
    return voc_decode_blocks(&src, start, out_samples, out_rate);
}

bool voc_sounds(const uint8_t *buf, size_t size) {
    uint8_t *samples = nullptr;
    uint32_t rate = 0;
    const uint32_t n = voc_decode_host(buf, size, &samples, &rate);
    std::free(samples);
    return n != 0;
}

