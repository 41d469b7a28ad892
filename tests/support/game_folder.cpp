#include "tests/support/game_folder.h"

#include <cctype>
#include <stdexcept>

#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/host_files.h"
#include "tests/support/mz_fixture.h"

namespace {

constexpr uint16_t EXTRA_MARGIN_PARAS = 0x40;  // room above the stack top

std::string upper(const std::string &s) {
    std::string out = s;
    for (char &ch : out) ch = (char)std::toupper((unsigned char)ch);
    return out;
}

bool write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    return write_file(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

std::vector<uint8_t> guest_program_exe(const GuestProgramImage &image) {
    const ModuleInfo *m = do2_module_find(image.name.c_str());
    if (!m) throw std::invalid_argument("guest image: no module row for " + image.name);
    if (m->dgroup != image.dgroup) throw std::invalid_argument("guest image: DGROUP differs from the module row");

    MzFixture mz;
    const uint32_t base = (uint32_t)image.dgroup * 16u;
    mz.image.assign(base + image.data_bytes, 0);
    for (const auto &w : image.segment_words) {
        if (w.first + 2u > image.data_bytes) throw std::invalid_argument("guest image: word beyond the data");
        mz_fixture_set_word(mz.image, base + w.first, w.second);
        mz.relocs.push_back({w.first, image.dgroup});
    }
    for (const auto &s : image.strings) {
        if (s.first + s.second.size() + 1 > image.data_bytes)
            throw std::invalid_argument("guest image: string beyond the data");
        for (size_t i = 0; i <= s.second.size(); ++i)
            mz.image[base + s.first + i] = i < s.second.size() ? (uint8_t)s.second[i] : 0;
    }
    for (const GuestProgramImage::Word &w : image.plain_words) {
        const uint32_t at = (uint32_t)w.seg * 16u + w.off;
        if (at + 2 > mz.image.size()) throw std::invalid_argument("guest image: word beyond the image");
        mz_fixture_set_word(mz.image, at, w.value);
    }
    // BSS and stack above the image: the higher of the stack top and the
    // BSS end, in paragraphs beyond the image's own data.
    uint32_t top = do2_module_initial_sp(m);
    if (m->bss_end > top) top = m->bss_end;
    const uint32_t beyond = top > image.data_bytes ? top - image.data_bytes : 0;
    mz.min_extra = (uint16_t)((beyond + 15) / 16 + EXTRA_MARGIN_PARAS);
    mz.ss = image.dgroup;
    mz.sp = do2_module_initial_sp(m);
    mz.cs = m->main_seg;
    mz.ip = m->main_off;
    return mz_fixture_build(mz);
}

bool game_folder_add_program(const std::string &dir, const GuestProgramImage &image) {
    if (!make_dir(dir + "/unpacked")) return false;
    return mz_fixture_write(dir + "/unpacked/" + upper(image.name) + ".EXE", guest_program_exe(image));
}

std::vector<uint8_t> game_folder_ref_record() {
    std::vector<uint8_t> ref(42, 0);
    ref[0] = 2;  // device A
    ref[1] = 0;  // speech off
    return ref;
}

// ---- The stage-start program ---------------------------------------------------------------

void start_item_dac(int k, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)(4 * k + 3);
    rgb[1] = (uint8_t)(63 - 3 * k);
    rgb[2] = (uint8_t)((k * 11) & 63);
}

GuestProgramImage start_program_image(const StartFolderNames &names) {
    enum : uint16_t { FAR_DATA = 0x08F8, DGROUP = 0x093B, DRAWLIB = 0x0515 };
    GuestProgramImage im;
    im.name = "start";
    im.dgroup = DGROUP;
    // Words holding the far data segment: the keyboard file's five, the
    // tick's far segment, the picture-bank loader's three, the program's
    // stage number, last scancode, intro items and palette words, the
    // graphics set-up's font word and its block of words, and the palette
    // module's words.
    const uint16_t far_words[] = {
        0x04D2, 0x04D4, 0x04D6, 0x04D8, 0x04DA,                          // keyboard
        0x04DC,                                                          // tick
        0x04EA, 0x04EC, 0x04EE,                                          // picture bank
        0x0508, 0x050A, 0x050E, 0x052A,                                  // the program's own
        0x0552, 0x05C4, 0x05C6, 0x05C8, 0x05CE, 0x05D0, 0x05D2, 0x05D4,  // graphics set-up
        0x05D6, 0x05DC,                                                  //
        0x0684, 0x0686, 0x0688, 0x068A, 0x068C, 0x0692, 0x0694, 0x0696,  // palette module
    };
    for (uint16_t w : far_words) im.segment_words.push_back({w, FAR_DATA});
    // The drawing library's variables lie in its code segment; the tick
    // flag in DGROUP.
    for (uint16_t w : {0x050C, 0x05D8, 0x05DA}) im.segment_words.push_back({w, DRAWLIB});
    im.segment_words.push_back({0x0510, DGROUP});
    // The drawing library's clip window (left, right, top, bottom): the
    // whole 320 x 200 buffer.
    im.plain_words = {{DRAWLIB, 0x0016, 0}, {DRAWLIB, 0x0018, 320}, {DRAWLIB, 0x001A, 0}, {DRAWLIB, 0x001C, 200}};

    const std::string bank_format = "%s.PIC";
    if (std::string(names.font).size() > 6 || std::string(names.bank).size() > 5 ||
        std::string(names.palette).size() > 10)
        throw std::invalid_argument("start image: a file name too long for its slot");
    im.strings = {
        {0x04E0, bank_format}, {0x04E7, "rb"},  // picture-bank file name format and mode
        {0x0512, names.font},  {0x0519, names.bank}, {0x051F, names.palette},
        {0x053A, "s"},         {0x053C, "n"},  // the stage argument and speech off
        {0x053E, "A"},                          // the music device
        {0x0540, "do2.exe"},   {0x0548, "do2.exe"},
        {0x05CA, "rb"},        {0x068E, "rb"},  // the font's and the palette file's fopen modes
    };
    const char routes[] = "VWYACD";
    for (int k = 0; k < 6; ++k) im.strings.push_back({(uint16_t)(0x052E + 2 * k), std::string(1, routes[k])});
    return im;
}

bool game_folder_start(const std::string &dir, const StartFolderNames &names) {
    if (!game_folder_add_program(dir, start_program_image(names))) return false;
    Bytes palette = palette_bytes();
    std::vector<PictureItem> items;
    for (int k = 0; k < 16; ++k) {
        PictureItem it;
        it.width = START_ITEM_W;
        it.height = START_ITEM_H;
        it.pixels.assign((size_t)START_ITEM_W * START_ITEM_H, start_item_colour(k));
        it.packed = (k & 1) != 0;
        items.push_back(it);
        uint8_t rgb[3];
        start_item_dac(k, rgb);
        palette_set(palette, start_item_colour(k), rgb[0], rgb[1], rgb[2]);
    }
    return write_bytes(dir + "/" + names.font, font_pattern_file(FONT_FILE_16)) &&
           write_bytes(dir + "/" + names.bank + ".PIC", picture_bank8(palette_bytes(), items)) &&
           write_bytes(dir + "/" + names.palette, palette) && write_bytes(dir + "/JM.REF", game_folder_ref_record());
}

// ---- The prologue programs ----------------------------------------------------------------

void game_folder_add_text_pointers(GuestProgramImage &image, const std::string &own_line) {
    for (const TextPatch *t = g_do2_texts; t->program; ++t) {
        if (image.name != t->program) continue;
        const uint32_t base = (uint32_t)image.dgroup * 16u;
        if (t->image_offset < base || t->image_offset - base + 4 > 0x10000)
            throw std::invalid_argument("text pointer outside DGROUP");
        const uint16_t at = (uint16_t)(t->image_offset - base);
        image.plain_words.push_back({image.dgroup, at, t->expect_off});
        image.segment_words.push_back({(uint16_t)(at + 2), t->expect_seg});
        if (t->expect_seg == image.dgroup) image.strings.push_back({t->expect_off, own_line});
    }
}

// ---- The third prologue program ------------------------------------------------------------

GuestProgramImage pro3_program_image() {
    enum : uint16_t { DGROUP = 0x10E2, MSG_ARGS = 0x1610 };
    GuestProgramImage im;
    im.name = "pro3";
    im.dgroup = DGROUP;
    im.data_bytes = 0x1A00;  // the data up to the uninitialised area
    im.strings = {{MSG_ARGS, "usage: pro3 device speech route"}};
    game_folder_add_text_pointers(im);
    return im;
}
