#include "tests/support/game_folder.h"

#include <cctype>
#include <stdexcept>

#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/fli_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/host_files.h"
#include "tests/support/midi_fixture.h"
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

namespace {

// The third prologue program's segment paragraphs (relative to the load
// segment): its far data segment and the drawing library's code segment,
// whose variable block holds the drawing destination and the clip window.
enum : uint16_t { PRO3_DGROUP = 0x10E2, PRO3_FAR = 0x1081, PRO3_DRAWLIB = 0x0FC2 };

// DGROUP words holding the far data segment, by the routines that read them.
const uint16_t kPro3FarWords[] = {
    0x15FA, 0x15FC, 0x15FE, 0x1600, 0x1602, 0x1604, 0x1606, 0x1608, 0x160C, 0x160E,  // scenes 3, 5, 6
    0x1640, 0x1644, 0x1646, 0x1648, 0x164A, 0x164C, 0x164E,                          // scenes 2, 4
    0x15F4, 0x15F6,                                                                  // clip routines
    0x1620, 0x1622, 0x1624, 0x165E,                                                  // main, start-up
    0x1650, 0x1652, 0x1654, 0x1702, 0x1704, 0x1706, 0x1708, 0x170A, 0x1710,          // screen routines
    0x16A8,                                                                          // record reader
    0x16AA, 0x16AC, 0x16AE, 0x16B0, 0x16B2,                                          // keyboard
    0x16B4, 0x16B6, 0x16B8, 0x16BA, 0x16BC, 0x16BE, 0x16C0, 0x16C2, 0x16C4, 0x16C6,  // music player
    0x16C8, 0x16CA, 0x16CC, 0x16CE, 0x16D0, 0x16D2, 0x16D4, 0x16D6, 0x16D8, 0x16DA,  //
    0x16DC, 0x16DE, 0x16E0, 0x16E2, 0x16E4, 0x16E6, 0x16E8, 0x16EA, 0x16EC, 0x16EE,  //
    0x16F0, 0x16F2, 0x16F4, 0x16F6, 0x16F8, 0x16FA, 0x16FC, 0x16FE, 0x1700,          //
    0x1712, 0x1714, 0x1716, 0x1718, 0x171A, 0x171C, 0x171E, 0x1720, 0x1722, 0x1724,  // animation routines
    0x1726, 0x1728, 0x172A,                                                          //
    0x172C, 0x172E,                                                                  // tick
    0x173A, 0x173C, 0x173E,                                                          // picture bank
    0x1748,                                                                          // song file
    0x174A, 0x174C,                                                                  // voice set-up and file
    0x174E,                                                                          // FM driver
    0x1752, 0x1754, 0x1756, 0x1758, 0x175A, 0x175C, 0x175E, 0x1760, 0x1762, 0x1764,  // 16-pixel text
    0x1766, 0x1768, 0x176A,                                                          //
    0x17C4, 0x17C6, 0x17C8, 0x17CE, 0x17D0, 0x17D2, 0x17D4, 0x17D6,                  // graphics set-up
};
// DGROUP words holding the drawing library's code segment: the scenes' and
// the window copy's drawing destination, scene 6's clip window bottom, the
// graphics set-up's destination and glyph cell pointers.
const uint16_t kPro3DrawWords[] = {0x15F8, 0x1642, 0x160A, 0x17D8, 0x17DA};
// DGROUP words holding DGROUP itself: the song file reader's words of the
// song name and length tables.
const uint16_t kPro3DgroupWords[] = {0x1744, 0x1746};

// Where the image keeps song 2's file name: the first clip-name table,
// which no routine reads with speech off.
constexpr uint16_t PRO3_SONG_NAME = 0x0414;
constexpr uint16_t PRO3_SONG_TABLE = 0x02A8;  // g_song_names, then the lengths 312 bytes on
constexpr uint8_t PRO3_SONG_KEY = 0x5A;

// A one-frame animation: the colour's palette packet, then the whole
// picture in that colour as a byte-run chunk, each of its 200 lines three
// runs of the one byte.
std::string prologue_solid_fli(uint8_t colour) {
    uint8_t rgb[3];
    prologue_colour_dac(colour, rgb);
    const std::string color_chunk = fli_chunk(11, fli_u16(1) + fli_bytes({colour, 1, rgb[0], rgb[1], rgb[2]}));
    std::string brun;
    for (int y = 0; y < 200; ++y) brun += fli_bytes({3, 127, colour, 127, colour, 66, colour});
    return fli_file_header(0xAF11, 1) + fli_frame(2, color_chunk + fli_chunk(15, brun));
}

MidiBytes prologue_song() {
    return midi_file(0, 96, {midi_track({midi_tempo(0, 500000), midi_note_on(0, 0, 60, 100),
                                         midi_note_off(48, 0, 60), midi_end_of_track(0)})});
}

// The song scrambled the way the song files are, with a one-byte key.
MidiBytes prologue_scrambled_song(uint8_t key) {
    MidiBytes song = prologue_song();
    for (uint8_t &b : song) b ^= key;
    return song;
}

// The game-state record of the prologue runs: music device 1, speech off.
std::vector<uint8_t> prologue_ref() {
    std::vector<uint8_t> ref(42, 0);
    ref[0] = 1;
    return ref;
}

// A palette file giving each of `colours` its DAC entry, the rest black.
Bytes prologue_palette(const std::vector<uint8_t> &colours) {
    Bytes palette = palette_bytes();
    for (uint8_t colour : colours) {
        uint8_t rgb[3];
        prologue_colour_dac(colour, rgb);
        palette_set(palette, colour, rgb[0], rgb[1], rgb[2]);
    }
    return palette;
}

// Song n of a program whose song name table lies at DGROUP `table` (the
// length table 312 bytes further on): the far pointer to its file name,
// kept at DGROUP `name_at`, and its length.
void prologue_add_song(GuestProgramImage &im, uint16_t table, int n, uint16_t name_at) {
    im.strings.push_back({name_at, "S" + std::to_string(n) + ".MID"});
    im.plain_words.push_back({im.dgroup, (uint16_t)(table + 4 * n), name_at});
    im.segment_words.push_back({(uint16_t)(table + 4 * n + 2), im.dgroup});
    im.plain_words.push_back({im.dgroup, (uint16_t)(table + 312 + 2 * n), (uint16_t)prologue_song().size()});
}

// The colours first, first + 1, ..., first + count - 1.
std::vector<uint8_t> colour_run(uint8_t first, int count) {
    std::vector<uint8_t> out;
    for (int k = 0; k < count; ++k) out.push_back((uint8_t)(first + k));
    return out;
}

// A bank of `count` solid bars of 32 x 20 pixels, item k in colour
// `first_colour` + k, with the palette giving each its DAC entry.
Bytes prologue_bank(int count, uint8_t first_colour) {
    std::vector<PictureItem> items;
    for (int k = 0; k < count; ++k) {
        PictureItem it;
        it.width = 32;
        it.height = 20;
        it.pixels.assign((size_t)it.width * it.height, (uint8_t)(first_colour + k));
        items.push_back(it);
    }
    return picture_bank8(prologue_palette(colour_run(first_colour, count)), items);
}

}  // namespace

void prologue_colour_dac(uint8_t colour, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)((colour * 5) & 63);
    rgb[1] = (uint8_t)(63 - (colour & 31));
    rgb[2] = (uint8_t)((colour * 3 + 7) & 63);
}

GuestProgramImage pro3_run_image() {
    GuestProgramImage im = pro3_program_image();
    for (uint16_t w : kPro3FarWords) im.segment_words.push_back({w, PRO3_FAR});
    for (uint16_t w : kPro3DrawWords) im.segment_words.push_back({w, PRO3_DRAWLIB});
    for (uint16_t w : kPro3DgroupWords) im.segment_words.push_back({w, PRO3_DGROUP});
    // The clip window in the drawing library's variable block: the whole buffer.
    const GuestProgramImage::Word window[] = {
        {PRO3_DRAWLIB, 0x000A, 0}, {PRO3_DRAWLIB, 0x000C, 320}, {PRO3_DRAWLIB, 0x000E, 0}, {PRO3_DRAWLIB, 0x0010, 200}};
    im.plain_words.insert(im.plain_words.end(), std::begin(window), std::end(window));
    const std::vector<std::pair<uint16_t, std::string>> strings = {
        {0x1626, "c"},                            // no clip buffer
        {0x1656, "P3.FNT"}, {0x1660, "no work"},  // the font; no work buffer
        {0x163A, "P3"},                           // the picture bank
        {0x1730, "%s.PIC"}, {0x1737, "rb"},       // the bank loader's name format and mode
        {0x169E, "rb"},     {0x16A1, "JM.REF"},   // the settings record
        {0x1740, "rb"},     {0x17CA, "rb"},       // the song file's and the font's modes
        {0x15F1, "rb"},     {0x170C, "rb"},       // the clip file's and the palette file's modes
        // The exit to the dispatcher: path, name, device, speech, route; the
        // keyboard's Esc exit has its own copies.
        {0x1680, "do2.exe"}, {0x1678, "do2.exe"}, {0x1676, "A"}, {0x1674, "n"}, {0x1672, "S"},
        {0x1696, "do2.exe"}, {0x168E, "do2.exe"}, {0x168C, "A"}, {0x168A, "n"}, {0x1688, "S"},
    };
    im.strings.insert(im.strings.end(), strings.begin(), strings.end());
    // The animation table: names at 00A3h + 13k, delay words at 01F6h + 2k
    // (500: eight ticks after each frame), frame counts at 0276h + 2k.
    for (int k = 0; k < 4; ++k) {
        im.strings.push_back({(uint16_t)(0x00A3 + 13 * k), "A" + std::to_string(k) + ".FLI"});
        im.plain_words.push_back({PRO3_DGROUP, (uint16_t)(0x01F6 + 2 * k), 500});
        im.plain_words.push_back({PRO3_DGROUP, (uint16_t)(0x0276 + 2 * k), 1});
    }
    prologue_add_song(im, PRO3_SONG_TABLE, 2, PRO3_SONG_NAME);
    return im;
}

bool game_folder_pro3(const std::string &dir) {
    if (!game_folder_add_program(dir, pro3_run_image())) return false;
    bool ok = write_bytes(dir + "/JM.REF", prologue_ref()) &&
              write_bytes(dir + "/P3.FNT", font_pattern_file(FONT_FILE_16)) &&
              write_bytes(dir + "/P3.PIC", prologue_bank(6, pro3_item_colour(0))) &&
              write_bytes(dir + "/S2.MID", prologue_scrambled_song(PRO3_SONG_KEY));
    for (int k = 0; k < 4 && ok; ++k)
        ok = write_file(dir + "/A" + std::to_string(k) + ".FLI", prologue_solid_fli(pro3_anim_colour(k)));
    return ok;
}

// ---- The fourth prologue program -----------------------------------------------------------

namespace {

enum : uint16_t { PRO4_DGROUP = 0x1301, PRO4_FAR = 0x12A0, PRO4_DRAWLIB = 0x11E1 };

// DGROUP words holding the far data segment, by the routines that read them.
const uint16_t kPro4FarWords[] = {
    0x1608, 0x1612, 0x1634, 0x1636, 0x1642, 0x1644, 0x1646, 0x164C, 0x164E, 0x1650,  // the scenes
    0x1652, 0x1654, 0x166A, 0x166C, 0x166E, 0x1670, 0x1672, 0x1674, 0x1676, 0x1678,  //
    0x167E, 0x1680, 0x16C0, 0x16D2,                                                  //
    0x15F8, 0x15FA,                                                                  // clip routines
    0x1624, 0x1626, 0x168A, 0x16A0, 0x16BE,                                          // main, start-up, flow
    0x167A, 0x167C, 0x1738, 0x173A, 0x173C, 0x173E, 0x1740, 0x1746,                  // screen routines
    0x16DE,                                                                          // record reader
    0x16E0, 0x16E2, 0x16E4, 0x16E6, 0x16E8,                                          // keyboard
    0x16EA, 0x16EC, 0x16EE, 0x16F0, 0x16F2, 0x16F4, 0x16F6, 0x16F8, 0x16FA, 0x16FC,  // music player
    0x16FE, 0x1700, 0x1702, 0x1704, 0x1706, 0x1708, 0x170A, 0x170C, 0x170E, 0x1710,  //
    0x1712, 0x1714, 0x1716, 0x1718, 0x171A, 0x171C, 0x171E, 0x1720, 0x1722, 0x1724,  //
    0x1726, 0x1728, 0x172A, 0x172C, 0x172E, 0x1730, 0x1732, 0x1734, 0x1736,          //
    0x1748, 0x174A, 0x174C, 0x174E, 0x1750, 0x1752, 0x1754, 0x1756, 0x1758, 0x175A,  // animation routines
    0x175C, 0x175E, 0x1760,                                                          //
    0x1762, 0x1764,                                                                  // voice set-up and file
    0x1766, 0x1768, 0x176A, 0x176C, 0x176E,                                          // tick and delays
    0x177A, 0x177C, 0x177E,                                                          // picture bank
    0x1788,                                                                          // song file
    0x178A,                                                                          // FM driver
    0x178E, 0x1790, 0x1792, 0x1794, 0x1796, 0x1798, 0x179A, 0x179C, 0x179E, 0x17A0,  // 16-pixel text
    0x17A2, 0x17A4, 0x17A6,                                                          //
    0x1800, 0x1802, 0x1804, 0x180A, 0x180C, 0x180E, 0x1810, 0x1812,                  // graphics set-up
};
// DGROUP words holding the drawing library's code segment: the scenes'
// drawing destination and clip window top and bottom, the graphics set-up's
// destination and glyph cell pointers.
const uint16_t kPro4DrawWords[] = {0x15FC, 0x164A, 0x1628, 0x1648, 0x1814, 0x1816};
// DGROUP words holding DGROUP itself: the song file reader's words of the
// song name and length tables.
const uint16_t kPro4DgroupWords[] = {0x1784, 0x1786};

constexpr uint16_t PRO4_SONG_NAMES = 0x0414;  // the first clip-name table, unused with speech off
constexpr uint16_t PRO4_SONG_TABLE = 0x02A8;  // g_song_names, then the lengths 312 bytes on
constexpr uint8_t PRO4_SONG_KEY = 0x3C;

}  // namespace

GuestProgramImage pro4_run_image() {
    GuestProgramImage im;
    im.name = "pro4";
    im.dgroup = PRO4_DGROUP;
    im.data_bytes = 0x1A40;  // the data up to the uninitialised area
    for (uint16_t w : kPro4FarWords) im.segment_words.push_back({w, PRO4_FAR});
    for (uint16_t w : kPro4DrawWords) im.segment_words.push_back({w, PRO4_DRAWLIB});
    for (uint16_t w : kPro4DgroupWords) im.segment_words.push_back({w, PRO4_DGROUP});
    im.plain_words = {{PRO4_DRAWLIB, 0x000A, 0}, {PRO4_DRAWLIB, 0x000C, 320}, {PRO4_DRAWLIB, 0x000E, 0},
                      {PRO4_DRAWLIB, 0x0010, 200}};
    game_folder_add_text_pointers(im);
    im.strings = {
        {0x1614, "usage"},                          // too few arguments
        {0x1682, "P4.FNT"}, {0x168C, "no work"},    // the font; no work buffer
        {0x16D4, "rb"},     {0x16D7, "JM.REF"},     // the settings record
        {0x1770, "%s.PIC"}, {0x1777, "rb"},         // the bank loader's name format and mode
        {0x16C2, "B7"},     {0x16B8, "B8"},         // scene 7's bank; the bank of scenes 8-18
        {0x16C7, "P7.PAL"}, {0x162A, "P8.PAL"}, {0x1638, "P12.PAL"},  // palette files
        {0x1742, "rb"},                             // the palette file's mode
        {0x1780, "rb"},     {0x1806, "rb"},         // the song file's and the font's modes
        {0x15F5, "rb"},                             // the clip file's mode
        {0x1656, "no clip"},                        // scene 19: no clip buffer
        // The shutdown's execl: path, then argv[0] to argv[3].
        {0x16B0, "do2.exe"}, {0x16A8, "do2.exe"}, {0x16A6, "A"}, {0x16A4, "n"}, {0x16A2, "T"},
    };
    // The animation table: names at 00D7h + 13k, delay words at 01FEh + 2k
    // (200: three ticks after each frame), frame counts at 027Eh + 2k.
    for (int k = 0; k < 21; ++k) {
        im.strings.push_back({(uint16_t)(0x00D7 + 13 * k), "F" + std::to_string(k) + ".FLI"});
        im.plain_words.push_back({PRO4_DGROUP, (uint16_t)(0x01FE + 2 * k), 200});
        im.plain_words.push_back({PRO4_DGROUP, (uint16_t)(0x027E + 2 * k), 1});
    }
    // Songs 2 and 3: far pointers to their names and their lengths.
    for (int n = 2; n <= 3; ++n) prologue_add_song(im, PRO4_SONG_TABLE, n, (uint16_t)(PRO4_SONG_NAMES + 13 * (n - 2)));
    return im;
}

bool game_folder_pro4(const std::string &dir) {
    if (!game_folder_add_program(dir, pro4_run_image())) return false;
    const MidiBytes song = prologue_scrambled_song(PRO4_SONG_KEY);
    std::vector<uint8_t> colours = colour_run(pro4_anim_colour(0), 21);
    const std::vector<uint8_t> items = colour_run(pro3_item_colour(0), 13);
    colours.insert(colours.end(), items.begin(), items.end());
    const Bytes palette = prologue_palette(colours);
    bool ok = write_bytes(dir + "/JM.REF", prologue_ref()) &&
              write_bytes(dir + "/P4.FNT", font_pattern_file(FONT_FILE_16)) &&
              write_bytes(dir + "/B7.PIC", prologue_bank(13, pro3_item_colour(0))) &&
              write_bytes(dir + "/B8.PIC", prologue_bank(13, pro3_item_colour(0))) &&
              write_bytes(dir + "/S2.MID", song) && write_bytes(dir + "/S3.MID", song);
    for (const char *name : {"P7.PAL", "P8.PAL", "P12.PAL"}) ok = ok && write_bytes(dir + "/" + name, palette);
    for (int k = 0; k < 21 && ok; ++k)
        ok = write_file(dir + "/F" + std::to_string(k) + ".FLI", prologue_solid_fli(pro4_anim_colour(k)));
    return ok;
}

// ---- The first prologue program ------------------------------------------------------------

namespace {

// The first prologue program's paragraphs: DGROUP, the far data segment and
// the Mode X blitter library's code segment (its variable block holds the
// drawing page and the clip window).
enum : uint16_t { PRO1_DGROUP = 0x0E65, PRO1_FAR = 0x0E2A, PRO1_BLITLIB = 0x06DE };

// DGROUP words holding the far data segment, by the routines that read them.
const uint16_t kPro1FarWords[] = {
    0x0EAC, 0x0EAE, 0x0EB0, 0x0EB2, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EE4,                  // the scenes
    0x0EC4, 0x0EC6, 0x0EC8,                                                          // main
    0x0E9E, 0x0EA0,                                                                  // clip routines
    0x0EF0,                                                                          // record load
    0x0EF2,                                                                          // start-up, song buffer
    0x0F1C, 0x0F24,                                                                  // palette file, fades
    0x0F26, 0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30,                                  // fade step
    0x0F3E, 0x0F4C, 0x0F6A, 0x0F78, 0x0F7A, 0x0F7C, 0x0FA0, 0x0FA2,                  // picture items
    0x0FA4, 0x0FA6, 0x0FA8, 0x0FAA,                                                  // keyboard
    0x0FAC, 0x0FAE, 0x0FB0,                                                          // tick and delay
    0x0FB2, 0x0FB4, 0x0FB6, 0x0FB8, 0x0FBA, 0x0FBC, 0x0FBE, 0x0FC0, 0x0FC2, 0x0FC4,  // music player
    0x0FC6, 0x0FC8, 0x0FCA, 0x0FCC, 0x0FCE, 0x0FD0, 0x0FD2, 0x0FD4, 0x0FD6, 0x0FD8,  //
    0x0FDA, 0x0FDC, 0x0FDE, 0x0FE0, 0x0FE2, 0x0FE4, 0x0FE6, 0x0FE8, 0x0FEA, 0x0FEC,  //
    0x0FEE, 0x0FF0, 0x0FF2, 0x0FF4, 0x0FF6, 0x0FF8, 0x0FFA, 0x0FFC, 0x0FFE,          //
    0x1000, 0x1002, 0x1004, 0x1006, 0x1008, 0x100A, 0x100C, 0x100E, 0x1010, 0x1012,  // animation routines
    0x1014, 0x1016, 0x1018, 0x101A,                                                  //
    0x101C, 0x101E,                                                                  // voice set-up and file
    0x1020,                                                                          // FM driver
};
// DGROUP words holding the blitter library's segment: the screen library's
// page words and the row wave's segment word.
const uint16_t kPro1BlitWords[] = {0x0F1E, 0x0F3C, 0x0F32};
// DGROUP words holding DGROUP itself: the song file reader's words of the
// song name and length tables.
const uint16_t kPro1DgroupWords[] = {0x0F38, 0x0F3A};

constexpr uint16_t PRO1_SONG_NAMES = 0x0238;  // DGROUP: the clip-name table, unused with speech off
constexpr uint16_t PRO1_SONG_TABLE = 0x00CC;  // g_song_names, then the lengths 312 bytes on
constexpr uint8_t PRO1_SONG_KEY = 0x77;

// A sprite file: the items' pixels back to back, then a 6-byte directory
// record (width, height, a third word) per item.
Bytes pro1_sprite_file(const std::vector<uint8_t> &colours) {
    Bytes out, dir;
    for (uint8_t colour : colours) {
        out.insert(out.end(), (size_t)PRO1_ITEM_W * PRO1_ITEM_H, colour);
        for (uint16_t v : {PRO1_ITEM_W, PRO1_ITEM_H, (uint16_t)0}) {
            dir.push_back((uint8_t)v);
            dir.push_back((uint8_t)(v >> 8));
        }
    }
    out.insert(out.end(), dir.begin(), dir.end());
    return out;
}

}  // namespace

GuestProgramImage pro1_run_image() {
    GuestProgramImage im;
    im.name = "pro1";
    im.dgroup = PRO1_DGROUP;
    im.data_bytes = 0x11A0;  // the data up to the uninitialised area
    for (uint16_t w : kPro1FarWords) im.segment_words.push_back({w, PRO1_FAR});
    for (uint16_t w : kPro1BlitWords) im.segment_words.push_back({w, PRO1_BLITLIB});
    for (uint16_t w : kPro1DgroupWords) im.segment_words.push_back({w, PRO1_DGROUP});
    // The blitter library's clip window (left, right, top, bottom): the whole screen.
    im.plain_words = {{PRO1_BLITLIB, 0x000E, 0}, {PRO1_BLITLIB, 0x0010, 320}, {PRO1_BLITLIB, 0x0012, 0},
                      {PRO1_BLITLIB, 0x0014, 200}};
    game_folder_add_text_pointers(im);
    im.strings = {
        {0x0E9A, "rb"},                                          // the clip file's mode
        {0x0EA2, "O.PAL"},  {0x0EB4, "SC.SPR"}, {0x0EBC, "ST.PAL"},  // the scenes' files
        {0x0ECA, "no clip buffer"},                              // the animation scene's message
        {0x0EE6, "rb"},     {0x0EE9, "JM.REF"},                  // the settings record
        {0x0EF4, "no song buffer"},                              // the start-up's message
        {0x0F20, "rb"},     {0x0F34, "rb"},                      // the palette file's and the song file's modes
        {0x0F40, "rb"},     {0x0F43, "PICS.DAT"}, {0x0F4E, "no picture"},  // the item set-up
        {0x0F6C, "rb"},     {0x0F6F, "PICS.DAT"},                // the item loader
        {0x0F7E, "rb"},     {0x0F81, "no scene"}, {0x0F9C, "rb"},  // the scene file loader
        // The exit to the dispatcher: path, name, device, speech, route.
        {0x0F14, "do2.exe"}, {0x0F0C, "do2.exe"}, {0x0F0A, "A"}, {0x0F08, "n"}, {0x0F06, "Q"},
    };
    // The animation table: names at 0046h + 13k, delays (ms) at 00A2h + 2k,
    // frame counts at 00BEh + 2k.
    for (int k = 0; k < 7; ++k) {
        im.strings.push_back({(uint16_t)(0x0046 + 13 * k), "E" + std::to_string(k) + ".FLI"});
        im.plain_words.push_back({PRO1_DGROUP, (uint16_t)(0x00A2 + 2 * k), 500});
        im.plain_words.push_back({PRO1_DGROUP, (uint16_t)(0x00BE + 2 * k), 1});
    }
    for (int n = 0; n <= 1; ++n) prologue_add_song(im, PRO1_SONG_TABLE, n, (uint16_t)(PRO1_SONG_NAMES + 13 * n));
    return im;
}

bool game_folder_pro1(const std::string &dir) {
    if (!game_folder_add_program(dir, pro1_run_image())) return false;
    const MidiBytes song = prologue_scrambled_song(PRO1_SONG_KEY);
    const std::vector<uint8_t> colours = colour_run(pro1_item_colour(0), 38);
    std::vector<uint8_t> all = colours;
    all.push_back(pro1_still_colour());
    const std::vector<uint8_t> anims = colour_run(pro1_anim_colour(0), 7);
    all.insert(all.end(), anims.begin(), anims.end());
    const Bytes palette = prologue_palette(all);
    bool ok = write_bytes(dir + "/JM.REF", prologue_ref()) &&
              write_bytes(dir + "/PICS.DAT", pro1_sprite_file(colours)) &&
              write_bytes(dir + "/SC.SPR", pro1_sprite_file({pro1_still_colour()})) &&
              write_bytes(dir + "/O.PAL", palette) && write_bytes(dir + "/ST.PAL", palette) &&
              write_bytes(dir + "/S0.MID", song) && write_bytes(dir + "/S1.MID", song);
    for (int k = 0; k < 7 && ok; ++k)
        ok = write_file(dir + "/E" + std::to_string(k) + ".FLI", prologue_solid_fli(pro1_anim_colour(k)));
    return ok;
}

// ---- The second prologue program -----------------------------------------------------------

namespace {

enum : uint16_t { PRO2_DGROUP = 0x0DF3, PRO2_FAR = 0x0DC3, PRO2_BLITLIB = 0x0677 };

// DGROUP words holding the far data segment, by the routines that read them.
const uint16_t kPro2FarWords[] = {
    0x0BA4, 0x0BA6, 0x0BA8, 0x0BAE, 0x0BB0,                                          // the scene
    0x0BB2, 0x0BB4, 0x0BB6, 0x0BB8,                                                  // main
    0x0B8A, 0x0B8C,                                                                  // clip routines
    0x0BD8,                                                                          // record load
    0x0BDA,                                                                          // start-up
    0x0C04, 0x0C0C,                                                                  // palette file, fades
    0x0C0E, 0x0C10, 0x0C12, 0x0C14, 0x0C16, 0x0C18,                                  // fade step
    0x0C1E, 0x0C2C, 0x0C4A, 0x0C58, 0x0C5A, 0x0C5C, 0x0C80, 0x0C82,                  // picture items
    0x0C84, 0x0C86, 0x0C88,                                                          // keyboard
    0x0C8A, 0x0C8C, 0x0C8E,                                                          // tick and delay
    0x0C90, 0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0C9C, 0x0C9E, 0x0CA0, 0x0CA2,  // music player
    0x0CA4, 0x0CA6, 0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB0, 0x0CB2, 0x0CB4, 0x0CB6,  //
    0x0CB8, 0x0CBA, 0x0CBC, 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA,  //
    0x0CCC, 0x0CCE, 0x0CD0, 0x0CD2, 0x0CD4, 0x0CD6, 0x0CD8, 0x0CDA, 0x0CDC, 0x0CE0,  //
    0x0CDE,                                                                          // voice set-up
    0x0CE2,                                                                          // FM driver
};
// DGROUP words holding the blitter library's segment: the scene's and the
// screen library's page words and the row wave's segment word.
const uint16_t kPro2BlitWords[] = {0x0B98, 0x0C06, 0x0C1C, 0x0C1A};

}  // namespace

GuestProgramImage pro2_run_image() {
    GuestProgramImage im;
    im.name = "pro2";
    im.dgroup = PRO2_DGROUP;
    im.data_bytes = 0x0E70;  // the data up to the uninitialised area
    for (uint16_t w : kPro2FarWords) im.segment_words.push_back({w, PRO2_FAR});
    for (uint16_t w : kPro2BlitWords) im.segment_words.push_back({w, PRO2_BLITLIB});
    game_folder_add_text_pointers(im);
    im.strings = {
        {0x0B86, "rb"},                                // the clip file's mode
        {0x0B8E, "SC2.SPR"}, {0x0B9A, "P2.PAL"},       // the scene's files
        {0x0BCE, "rb"},      {0x0BD1, "JM.REF"},       // the settings record
        {0x0BDC, "no buffer"},                         // the start-up's message
        {0x0C08, "rb"},                                // the palette file's mode
        {0x0C20, "rb"},      {0x0C23, "PICS.DAT"}, {0x0C2E, "no picture"},  // the item set-up
        {0x0C4C, "rb"},      {0x0C4F, "PICS.DAT"},     // the item loader
        {0x0C5E, "rb"},      {0x0C61, "no scene"}, {0x0C7C, "rb"},  // the scene file loader
        // The exit to the dispatcher: path, name, device, speech, route.
        {0x0BFC, "do2.exe"}, {0x0BF4, "do2.exe"}, {0x0BF2, "A"}, {0x0BF0, "n"}, {0x0BEE, "R"},
    };
    return im;
}

bool game_folder_pro2(const std::string &dir) {
    if (!game_folder_add_program(dir, pro2_run_image())) return false;
    const std::vector<uint8_t> items = colour_run(pro1_item_colour(0), 38);
    const std::vector<uint8_t> sprites = colour_run(pro2_sprite_colour(0), 3);
    std::vector<uint8_t> all = items;
    all.insert(all.end(), sprites.begin(), sprites.end());
    return write_bytes(dir + "/JM.REF", prologue_ref()) && write_bytes(dir + "/PICS.DAT", pro1_sprite_file(items)) &&
           write_bytes(dir + "/SC2.SPR", pro1_sprite_file(sprites)) &&
           write_bytes(dir + "/P2.PAL", prologue_palette(all));
}
