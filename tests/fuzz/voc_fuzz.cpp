// Creative Voice File decoding of host buffers (files the CTVDSK driver is
// handed): any input must decode within the buffer and the sample cap.
#include <cstdint>
#include <cstdlib>

#include "machine/voice_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t *samples = nullptr;
    uint32_t rate = 0;
    uint32_t n = voc_decode_host(data, size, &samples, &rate);
    if (n > VOC_MAX_SAMPLES || rate == 0 || (n == 0) != (samples == nullptr)) std::abort();
    unsigned sum = 0;
    for (uint32_t i = 0; i < n; i += 4096) sum += samples[i];
    if (n) sum += samples[n - 1];
    std::free(samples);
    return (int)(sum & 0);
}
