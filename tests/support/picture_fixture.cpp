/*
 * Draws colour bands on the emulated VGA and reads picture files back into a common RGB form, so
 * that tests can compare pixels as ARGB values. Both loaders take their bytes from file_bytes,
 * check the sizes and set ok as the last step, so an early return leaves ok false. The expected
 * colour of a band comes from picture_argb, the one found from RgbImage::argb.
 */
#include "support/picture_fixture.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "machine/vga.h"
#include "runtime/memory.h"

void picture_fixture_mode13(std::initializer_list<PictureBand> bands) {
    vga_reset(&g_vga);  // mode 13h, pixel mask FFh, palette black
    int y = 0;
    uint8_t index = 1;
    for (const PictureBand &b : bands) {
        g_vga.palette[index][0] = b.r;
        g_vga.palette[index][1] = b.g;
        g_vga.palette[index][2] = b.b;
        // y runs on across the bands and stops at 200, so rows beyond the screen are dropped; a
        // band cut off entirely still sets its palette entry.
        for (int row = 0; row < b.rows && y < 200; ++row, ++y)
            for (int x = 0; x < 320; ++x) mem_wr8(0xA000, (uint16_t)(y * 320 + x), index);
        ++index;
    }
}

uint32_t picture_argb(uint8_t r, uint8_t g, uint8_t b) {
    // The top two bits are repeated at the bottom, so the 6-bit range fills the 8-bit one: 63
    // gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
    auto c8 = [](uint8_t c) { return (uint32_t)(c << 2 | c >> 4); };
    return 0xFF000000u | c8(r) << 16 | c8(g) << 8 | c8(b);
}

uint32_t RgbImage::argb(int x, int y) const {
    // A picture shorter than its test expects fails that test, never reads
    // past its bytes.
    if (x < 0 || y < 0 || x >= w || y >= h || rgb.size() < (size_t)w * (size_t)h * 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << " lies outside the " << w << " x " << h << " picture";
        return 0;
    }
    const uint8_t *p = &rgb[((size_t)y * (size_t)w + (size_t)x) * 3];
    return 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

RgbImage ppm_load(const std::string &path) {
    RgbImage img;
    const std::vector<uint8_t> data = file_bytes(path);
    // "P6\n<w> <h>\n255\n": three lines.
    size_t pos = 0;
    // The loop steps pos past the third newline before it ends, so pos is the first pixel byte: 15
    // for a 320 x 200 picture with the header form above.
    for (int lines = 0; lines < 3 && pos < data.size(); ++pos)
        if (data[pos] == '\n') ++lines;
    img.header.assign(data.begin(), data.begin() + (long)pos);
    int maxval = 0;
    if (std::sscanf(img.header.c_str(), "P6\n%d %d\n%d\n", &img.w, &img.h, &maxval) != 3 || maxval != 255) return img;
    if (data.size() - pos != (size_t)img.w * (size_t)img.h * 3) return img;
    img.rgb.assign(data.begin() + (long)pos, data.end());
    img.ok = true;
    return img;
}

static uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Counts the zero bits below the mask: 00FF0000h gives 16. The test for a zero mask ends the loop,
// which would otherwise run forever.
static int mask_shift(uint32_t m) {
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}

RgbImage xwd_load(const std::string &path) {
    RgbImage img;
    const std::vector<uint8_t> d = file_bytes(path);
    if (d.size() < 100) return img;
    auto field = [&](int i) { return be32(&d[(size_t)i * 4]); };
    const uint32_t header_size = field(0), format = field(2), width = field(4), height = field(5);
    const uint32_t byte_order = field(7), bpp = field(11), bpl = field(12);
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    const uint32_t ncolors = field(19);
    if (format != 2 || (bpp != 32 && bpp != 24)) return img;  // ZPixmap, TrueColor
    // The colour map, 12 bytes an entry, lies between the header and the pixels and has to be
    // skipped even for TrueColor.
    const size_t start = header_size + (size_t)ncolors * 12;
    // Rows lie bpl bytes apart, which can be more than width * step when they are padded.
    if (d.size() < start + (size_t)bpl * height) return img;
    img.w = (int)width;
    img.h = (int)height;
    img.rgb.resize((size_t)width * height * 3);
    const size_t step = bpp / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = &d[start + (size_t)y * bpl + x * step];
            uint32_t v = 0;
            // A nonzero byte_order means the highest byte comes first: 00 12 34 56 then gives
            // 00123456h, as 56 34 12 00 does with zero.
            for (size_t i = 0; i < step; ++i)
                v |= (uint32_t)p[i] << (byte_order ? 8 * (step - 1 - i) : 8 * i);
            for (int c = 0; c < 3; ++c)
                img.rgb[((size_t)y * width + x) * 3 + (size_t)c] = (uint8_t)((v & masks[c]) >> mask_shift(masks[c]));
        }
    img.ok = true;
    return img;
}
