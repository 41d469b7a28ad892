// Picture output: the visible VGA picture as ARGB8888 pixels or colour indices.
//
// One walk serves chained and unchained screens alike, because a chained write
// of window offset A lands in plane A AND 3 at plane offset A / 4.
#pragma once

#include <cstdint>

#include "machine/vga.h"

// Largest picture: 320 columns (the width limit) by 480 rows (the height limit).
constexpr int VGA_PICTURE_MAX_W = 320;
constexpr int VGA_PICTURE_MAX_H = 480;

// The platform's pixel buffer, uploaded to its streaming texture every frame.
extern uint32_t g_px[VGA_PICTURE_MAX_W * VGA_PICTURE_MAX_H];

// Both fill vga_height(v) rows of min(vga_width(v), pitch) pixels; pitch is
// counted in pixels (ARGB) or bytes (indexed).
void vga_render_argb(const VgaState *v, uint32_t *out, int pitch);
void vga_render_indexed(const VgaState *v, uint8_t *out, int pitch);
