// Test pictures on the emulated VGA and readers of the picture files the
// platform writes (PPM) and the screen dumps a real X server writes (XWD).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A band of picture rows in one DAC colour (6-bit components).
struct PictureBand {
    int rows;
    uint8_t r, g, b;
};

// Mode 13h with the bands from the top row down: band i is drawn in colour
// index i + 1 through the memory rule, and its DAC entry is set. Rows below
// the last band keep index 0 (black).
void picture_fixture_mode13(std::initializer_list<PictureBand> bands);

// The ARGB8888 value the picture output gives a 6-bit DAC colour.
uint32_t picture_argb(uint8_t r, uint8_t g, uint8_t b);

// An RGB picture read back from a file; ok is false when it does not parse.
struct RgbImage {
    bool ok = false;
    int w = 0, h = 0;
    std::string header;        // PPM: the header text as written
    std::vector<uint8_t> rgb;  // w * h * 3 bytes, rows from the top
    uint32_t argb(int x, int y) const;
};

RgbImage ppm_load(const std::string &path);
// A ZPixmap XWD dump of a TrueColor window (xwd -id).
RgbImage xwd_load(const std::string &path);

// The whole file, or an empty vector when it cannot be read.
std::vector<uint8_t> file_bytes(const std::string &path);
