// The first text renderers drawing through the drawing library's own glyph
// drawers: the string's glyphs land in the library's buffer side by side.
#include <gtest/gtest.h>

#include "tests/translated/drawlib/drawlib_fixture.h"
#include "tests/translated/text/text_fixture.h"

namespace {

constexpr uint16_t TEXT_BUFFER_SEG = 0x8000;  // a paragraph no other fixture place uses

TEST(TextFirstRender, AsciiDrawsThroughTheLibrarysGlyphDrawers) {
    const text::Pick picks[] = {{"st6", 16}, {"st6", 24}, {"vis5", 16}, {"pro3", 16}, {"pro4", 24}};
    for (const text::Pick &p : picks) {
        SCOPED_TRACE(testing::Message() << p.prog << " " << p.size);
        CpuContext c;
        const text::Copy k = text::begin(&c, p.prog, p.size);
        // The far-call table again, with only the C-library fakes ahead of
        // the program's own functions.
        far_reset();
        far_register(k.row->crt, k.row->fstrlen, text::fake_fstrlen, "_fstrlen");
        far_register(k.row->crt, k.row->fmemset, text::fake_fmemset, "_fmemset");
        far_register(k.row->crt, k.row->fmemmove, text::fake_fmemmove, "_fmemmove");
        gh_register(p.prog);
        const dl::GlyphRow &g = dl::glyph_copy_of(p.prog, p.size == 16 ? dl::G8x16 : dl::G16x24);
        ASSERT_EQ(g.seg, k.row->glyph_seg);
        ASSERT_EQ(g.off, k.row->glyph_off);
        mem_fill_block(TEXT_BUFFER_SEG, 0, dl::BACKGROUND, 64000);
        mem_wr16(dl::lib(g), g.dest, 0);
        mem_wr16(dl::lib(g), (uint16_t)(g.dest + 2), TEXT_BUFFER_SEG);
        mem_wr16(dl::lib(g), (uint16_t)(g.clip + DL_CLIP_TOP), 0);
        mem_wr16(dl::lib(g), (uint16_t)(g.clip + DL_CLIP_BOTTOM), 200);

        text::put_string({'A', 'B'});
        text::render(&c, k, 10, 20, 0x010F);

        // Glyph n of the fixture's font is n in every byte: 'A' 21h, 'B' 22h.
        const int advance = p.size == 16 ? 8 : 12;
        const std::vector<uint8_t> a(k.ascii_bytes(), 33), b(k.ascii_bytes(), 34);
        std::vector<uint8_t> want = dl::glyph_reference(g.size(), 10, 20, a, 0, 200, 0x0F);
        const std::vector<uint8_t> second = dl::glyph_reference(g.size(), 10 + advance, 20, b, 0, 200, 0x0F);
        for (size_t i = 0; i < want.size(); ++i)
            if (second[i] != dl::BACKGROUND) want[i] = second[i];
        for (uint16_t o = 0; o < 64000; ++o)
            ASSERT_EQ(mem_rd8(TEXT_BUFFER_SEG, o), want[o]) << "column " << o % 320 << " row " << o / 320;
        EXPECT_EQ(text::x_slot(c), 10 + 2 * advance);
    }
}

}  // namespace
