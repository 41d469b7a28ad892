// Picture output from the plane memory, the CRTC geometry, the pixel mask and
// the DAC palette.
#include "machine/picture.h"

#include <cstddef>

uint32_t g_px[VGA_PICTURE_MAX_W * VGA_PICTURE_MAX_H];

// 6-bit DAC component to 8 bits: 0 stays 0, 63 becomes 255.
static inline uint32_t dac8(uint8_t c) {
    c &= 0x3F;
    return (uint32_t)(c << 2 | c >> 4);
}

// The walk of both renderers: row y, column x shows plane (x AND 3) at plane
// offset (start + y * stride + x / 4) AND FFFFh, masked with the pixel mask.
// `T` is the output element; `map` turns a masked index into it.
template <typename T, typename Map>
static void render_walk(const VgaState *v, T *out, int pitch, Map map) {
    const int height = vga_height(v);
    int cols = vga_width(v);
    if (cols > pitch) cols = pitch;
    if (cols <= 0) return;
    const uint32_t start = vga_start_addr(v);
    const uint32_t stride = (uint32_t)v->crtc[VGA_CRTC_OFFSET] * 2u;
    const uint8_t mask = v->pixel_mask;
    const int groups = cols >> 2;
    const int tail = cols & 3;
    for (int y = 0; y < height; ++y) {
        const uint32_t row = start + (uint32_t)y * stride;
        T *dst = out + (size_t)y * (size_t)pitch;
        for (int g = 0; g < groups; ++g) {
            const uint32_t off = (row + (uint32_t)g) & 0xFFFFu;
            const uint8_t *q = v->vram + off * 4u;
            dst[0] = map((uint8_t)(q[0] & mask));
            dst[1] = map((uint8_t)(q[1] & mask));
            dst[2] = map((uint8_t)(q[2] & mask));
            dst[3] = map((uint8_t)(q[3] & mask));
            dst += 4;
        }
        const uint32_t off = (row + (uint32_t)groups) & 0xFFFFu;
        for (int p = 0; p < tail; ++p) dst[p] = map((uint8_t)(vga_plane_at(v, (unsigned)p, off) & mask));
    }
}

void vga_render_argb(const VgaState *v, uint32_t *out, int pitch) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t *e = v->palette[i];
        colours[i] = 0xFF000000u | dac8(e[0]) << 16 | dac8(e[1]) << 8 | dac8(e[2]);
    }
    render_walk(v, out, pitch, [&colours](uint8_t px) { return colours[px]; });
}

void vga_render_indexed(const VgaState *v, uint8_t *out, int pitch) {
    render_walk(v, out, pitch, [](uint8_t px) { return px; });
}
