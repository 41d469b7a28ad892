#include "tests/support/game_folder.h"

#include <cctype>
#include <stdexcept>

#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/host_files.h"
#include "tests/support/midi_fixture.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/voc_builder.h"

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

// ---- The scene programs -----------------------------------------------------------------

namespace {

const uint16_t kClipWhole[4] = {0, 320, 0, 200};  // left, right, top, bottom

// The clip window's four words from `clip` in the drawing library's segment.
void scene_clip_words(GuestProgramImage &im, uint16_t drawlib, uint16_t clip) {
    for (int i = 0; i < 4; ++i) im.plain_words.push_back({drawlib, (uint16_t)(clip + 2 * i), kClipWhole[i]});
}

template <size_t N>
void scene_words(GuestProgramImage &im, const uint16_t (&words)[N], uint16_t paragraph) {
    for (uint16_t w : words) im.segment_words.push_back({w, paragraph});
}

// A solid bar of `colour` appended to `items`, the colour given its DAC entry in `palette`.
void scene_bar(std::vector<PictureItem> &items, Bytes &palette, uint16_t w, uint16_t h, uint8_t colour,
               const uint8_t rgb[3], bool packed) {
    PictureItem it;
    it.width = w;
    it.height = h;
    it.pixels.assign((size_t)w * h, colour);
    it.packed = packed;
    items.push_back(it);
    palette_set(palette, colour, rgb[0], rgb[1], rgb[2]);
}

// The files every scene folder holds: the font, the song scrambled with
// SCENE_SONG_KEY and JM.REF.
bool scene_files(const std::string &dir, const char *font, const char *song, const std::vector<uint8_t> &ref) {
    return write_bytes(dir + "/" + font, font_pattern_file(FONT_FILE_16)) &&
           write_bytes(dir + "/" + song, song_scramble(scene_song(), SCENE_SONG_KEY)) &&
           write_bytes(dir + "/JM.REF", ref);
}

// An image of `name` holding all of its DGROUP's initialised data.
GuestProgramImage scene_image(const char *name) {
    const ModuleInfo *m = do2_module_find(name);
    if (!m) throw std::invalid_argument(std::string("scene image: no module row for ") + name);
    GuestProgramImage im;
    im.name = name;
    im.dgroup = m->dgroup;
    im.data_bytes = m->bss_start;
    return im;
}

}  // namespace

std::vector<uint8_t> scene_song() {
    const MidiBytes track = midi_track({midi_tempo(0, 500000), midi_program(0, 0, 0), midi_note_on(0, 0, 60, 100),
                                        midi_note_off(48, 0, 60), midi_end_of_track(0)});
    return midi_file(0, 48, {track});
}

void title_picture_dac(uint8_t rgb[3]) {
    rgb[0] = 50;
    rgb[1] = 20;
    rgb[2] = 9;
}

GuestProgramImage title_program_image() {
    enum : uint16_t { FAR_DATA = 0x0E92, DRAWLIB = 0x0507, CLIP = 0x0010 };
    GuestProgramImage im = scene_image("tit");
    // Words holding the far data segment: the tick, keyboard, picture-bank,
    // palette, graphics set-up and music player rows of the program, and the
    // title's own main, exit, start-up and record load.
    static const uint16_t far_words[] = {
        // words:tit:far
        0x0A48, 0x0A4A, 0x0A56, 0x0A58, 0x0A5A, 0x0A7C, 0x0AAA, 0x0AAE, 0x0AB0, 0x0AB2, 0x0AC8, 0x0ACC,
        0x0AD8, 0x0ADA, 0x0ADC, 0x0ADE, 0x0AE0, 0x0AE2, 0x0AE4, 0x0AE6, 0x0AEA, 0x0AEC, 0x0AEE, 0x0AF0,
        0x0AF2, 0x0AF4, 0x0AF6, 0x0AF8, 0x0AFA, 0x0AFC, 0x0AFE, 0x0B00, 0x0B02, 0x0B5C, 0x0B5E, 0x0B60,
        0x0B66, 0x0B68, 0x0B6A, 0x0B6C, 0x0B6E, 0x0B74, 0x0C1C, 0x0C1E, 0x0C20, 0x0C22, 0x0C24, 0x0C2A,
        0x0C2C, 0x0C2E, 0x0C30, 0x0C32, 0x0C34, 0x0C36, 0x0C38, 0x0C3A, 0x0C3C, 0x0C3E, 0x0C40, 0x0C42,
        0x0C44, 0x0C46, 0x0C48, 0x0C4A, 0x0C4C, 0x0C4E, 0x0C50, 0x0C52, 0x0C54, 0x0C56, 0x0C58, 0x0C5A,
        0x0C5C, 0x0C5E, 0x0C60, 0x0C62, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C72,
        0x0C74, 0x0C76, 0x0C78, 0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C84, 0x0C86, 0x0C88, 0x0C8A, 0x0C8C,
        0x0C8E, 0x0C90, 0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0C9C,
    };
    // Words holding the drawing library's segment: the main's and the
    // graphics set-up's draw-buffer pointer and the set-up's glyph cell.
    static const uint16_t drawlib_words[] = {
        // words:tit:drawlib
        0x0AAC, 0x0B70, 0x0B72, 0x0B8E,
    };
    scene_words(im, far_words, FAR_DATA);
    scene_words(im, drawlib_words, DRAWLIB);
    scene_clip_words(im, DRAWLIB, CLIP);
    im.strings = {
        {0x0A4C, "%s.PIC"}, {0x0A53, "rb"},  // picture-bank file name format and mode
        {0x0A72, "rb"},     {0x0A75, "JM.REF"},  // record load
        {0x0AB4, "TI.FNT"}, {0x0ABB, "TIT"}, {0x0ABF, "TIT.PAL"}, {0x0ACE, "rb"}, {0x0AD1, "TI.MUS"},
        {0x0B62, "rb"},     {0x0C26, "rb"},  // the font's and the palette file's fopen modes
    };
    // The exit's two argument sets: path, name, device, speech, route.
    static const uint16_t sets[2][5] = {{0x0A8C, 0x0A84, 0x0A82, 0x0A80, 0x0A7E},
                                        {0x0AA2, 0x0A9A, 0x0A98, 0x0A96, 0x0A94}};
    const char routes[2] = {TITLE_ROUTE_SONG_END, TITLE_ROUTE_KEY};
    for (int k = 0; k < 2; ++k) {
        const std::string words[5] = {"do2.exe", "do2.exe", "A", "n", std::string(1, routes[k])};
        for (int i = 0; i < 5; ++i) im.strings.push_back({sets[k][i], words[i]});
    }
    return im;
}

bool game_folder_title(const std::string &dir) {
    if (!game_folder_add_program(dir, title_program_image())) return false;
    Bytes palette = palette_bytes();
    std::vector<PictureItem> items;
    uint8_t rgb[3];
    title_picture_dac(rgb);
    scene_bar(items, palette, TITLE_PICTURE_W, TITLE_PICTURE_H, TITLE_PICTURE_COLOUR, rgb, true);
    return write_bytes(dir + "/TIT.PIC", picture_bank8(palette_bytes(), items)) &&
           write_bytes(dir + "/TIT.PAL", palette) && scene_files(dir, "TI.FNT", "TI.MUS", game_folder_ref_record());
}

void gameover_item_dac(int k, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)(60 - 4 * k);
    rgb[1] = (uint8_t)(5 * k + 2);
    rgb[2] = (uint8_t)((k * 13 + 7) & 63);
}

GuestProgramImage gameover_program_image() {
    enum : uint16_t { FAR_DATA = 0x0F13, DRAWLIB = 0x0563, DGROUP = 0x0F67, CLIP = 0x0016 };
    GuestProgramImage im = scene_image("ove");
    // Words holding the far data segment: the tick, keyboard, picture-bank,
    // palette, graphics set-up and music player rows of the program, and the
    // program's own main, set-up and exit.
    static const uint16_t far_words[] = {
        // words:ove:far
        0x0A4A, 0x0A4C, 0x0A4E, 0x0A50, 0x0A52, 0x0A54, 0x0A56, 0x0A62, 0x0A64, 0x0A66, 0x0AD4, 0x0AD6,
        0x0AD8, 0x0ADA, 0x0ADE, 0x0AE0, 0x0AE4, 0x0AF6, 0x0AF8, 0x0AFA, 0x0AFC, 0x0B12, 0x0B22, 0x0B38,
        0x0B52, 0x0B54, 0x0B56, 0x0B58, 0x0B5A, 0x0B5C, 0x0B5E, 0x0B60, 0x0B62, 0x0B64, 0x0B66, 0x0B68,
        0x0B6A, 0x0BC4, 0x0BC6, 0x0BC8, 0x0BCE, 0x0BD0, 0x0BD2, 0x0BD4, 0x0BD6, 0x0BDC, 0x0C84, 0x0C86,
        0x0C88, 0x0C8A, 0x0C8C, 0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0C9C, 0x0C9E, 0x0CA0, 0x0CA2,
        0x0CA4, 0x0CA6, 0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB0, 0x0CB2, 0x0CB4, 0x0CB6, 0x0CB8, 0x0CBA,
        0x0CBC, 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA, 0x0CCC, 0x0CCE, 0x0CD0, 0x0CD2,
        0x0CD4, 0x0CD6, 0x0CD8, 0x0CDA, 0x0CDC, 0x0CDE, 0x0CE0, 0x0CE2, 0x0CE4, 0x0CE6, 0x0CE8, 0x0CEA,
        0x0CEC, 0x0CEE, 0x0CF0, 0x0CF2, 0x0CF4, 0x0CF6, 0x0CF8, 0x0CFA, 0x0CFC, 0x0CFE, 0x0D00, 0x0D02,
        0x0D04,
    };
    // Words holding the drawing library's segment: the main's destination
    // pointer and the graphics set-up's draw buffer and glyph cell.
    static const uint16_t drawlib_words[] = {
        // words:ove:drawlib
        0x0ADC, 0x0BD8, 0x0BDA, 0x0BF6,
    };
    // The word of the tick flag, which lies in DGROUP.
    static const uint16_t dgroup_words[] = {
        // words:ove:dgroup
        0x0AE2,
    };
    scene_words(im, far_words, FAR_DATA);
    scene_words(im, drawlib_words, DRAWLIB);
    scene_words(im, dgroup_words, DGROUP);
    scene_clip_words(im, DRAWLIB, CLIP);
    im.strings = {
        {0x0A58, "%s.PIC"}, {0x0A5F, "rb"},      // picture-bank file name format and mode
        {0x0A7E, "rb"},     {0x0A81, "JM.REF"},  // record load
        {0x0A88, "wb"},     {0x0A8B, "JM.REF"},  // record save
        {0x0AE6, "rb"},     {0x0AE9, "OV.MUS"}, {0x0AFE, "OV.FNT"}, {0x0B05, "OVE"}, {0x0B09, "OVE.PAL"},
        {0x0BCA, "rb"},     {0x0C8E, "rb"},  // the font's and the palette file's fopen modes
        // The continue road's and the game-over road's dispatcher arguments.
        {0x0B30, "do2.exe"}, {0x0B28, "do2.exe"}, {0x0B26, "A"}, {0x0B24, "n"},
        {0x0B48, "do2.exe"}, {0x0B40, "do2.exe"}, {0x0B3E, "A"}, {0x0B3C, "n"},
        {0x0B3A, std::string(1, GAMEOVER_ROUTE)},
    };
    for (int k = 0; k < 6; ++k)
        im.strings.push_back({(uint16_t)(0x0B16 + 2 * k), std::string(1, GAMEOVER_CONTINUE_ROUTES[k])});
    return im;
}

bool game_folder_gameover(const std::string &dir, uint8_t continues) {
    if (!game_folder_add_program(dir, gameover_program_image())) return false;
    Bytes palette = palette_bytes();
    std::vector<PictureItem> items;
    for (int k = 0; k < GAMEOVER_ITEMS; ++k) {
        uint8_t rgb[3];
        gameover_item_dac(k, rgb);
        scene_bar(items, palette, GAMEOVER_ITEM_W, GAMEOVER_ITEM_H, gameover_item_colour(k), rgb, (k & 1) != 0);
    }
    std::vector<uint8_t> ref = game_folder_ref_record();
    ref[5] = continues;
    ref[6] = 1;  // lives
    for (int i = 0; i < 4; ++i) ref[0x16 + i] = (uint8_t)(GAMEOVER_SCORE >> (8 * i));
    return write_bytes(dir + "/OVE.PIC", picture_bank8(palette_bytes(), items)) &&
           write_bytes(dir + "/OVE.PAL", palette) && scene_files(dir, "OV.FNT", "OV.MUS", ref);
}

void interlude_item_dac(int k, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)(10 + 9 * k);
    rgb[1] = (uint8_t)(50 - 7 * k);
    rgb[2] = (uint8_t)(20 + 5 * k);
}

void interlude_line_dac(uint8_t rgb[3]) {
    rgb[0] = 63;
    rgb[1] = 63;
    rgb[2] = 40;
}

GuestProgramImage interlude_program_image() {
    enum : uint16_t { FAR_DATA = 0x0EC8, DRAWLIB = 0x052B, DGROUP = 0x0F61, CLIP = 0x0016 };
    GuestProgramImage im = scene_image("vis1");
    // Words holding the far data segment: the tick, keyboard, bank loaders',
    // graphics set-up, text, record load and music player rows of the
    // program, and the program's own main and start-up.
    static const uint16_t far_words[] = {
        // words:vis1:far
        0x0B70, 0x0B72, 0x0B76, 0x0B7A, 0x0B7E, 0x0B80, 0x0B82, 0x0B84, 0x0B86, 0x0B88, 0x0B8A, 0x0B9A,
        0x0BB0, 0x0BB2, 0x0BD6, 0x0BF0, 0x0BF2, 0x0BF4, 0x0C0A, 0x0C0C, 0x0C0E, 0x0C10, 0x0C12, 0x0C14,
        0x0C16, 0x0C1A, 0x0C1C, 0x0C1E, 0x0C20, 0x0C22, 0x0C24, 0x0C26, 0x0C28, 0x0C2A, 0x0C2C, 0x0C2E,
        0x0C30, 0x0C32, 0x0C8C, 0x0C8E, 0x0C90, 0x0C96, 0x0C98, 0x0C9A, 0x0C9C, 0x0C9E, 0x0CA4, 0x0D4C,
        0x0D4E, 0x0D50, 0x0D52, 0x0D54, 0x0D5A, 0x0D5C, 0x0D5E, 0x0D60, 0x0D62, 0x0D64, 0x0D66, 0x0D68,
        0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D78, 0x0D7A, 0x0D7C, 0x0D7E, 0x0D80,
        0x0D82, 0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D8E, 0x0D90, 0x0D92, 0x0D94, 0x0D96, 0x0D98,
        0x0D9A, 0x0D9C, 0x0D9E, 0x0DA0, 0x0DA2, 0x0DA4, 0x0DA6, 0x0DA8, 0x0DAA, 0x0DAC, 0x0DAE, 0x0DB0,
        0x0DB4, 0x0DB6, 0x0DB8, 0x0DBA, 0x0DBC, 0x0DBE, 0x0DC0, 0x0DC2, 0x0DC4, 0x0DC6, 0x0DC8,
    };
    // Words holding the drawing library's segment: the main's draw buffer
    // and clip window, the graphics set-up's draw buffer and glyph cell and
    // the rectangle fill's destination.
    static const uint16_t drawlib_words[] = {
        // words:vis1:drawlib
        0x0B74, 0x0B78, 0x0CA0, 0x0CA2, 0x0CBE,
    };
    // The word of the tick flag, which lies in DGROUP.
    static const uint16_t dgroup_words[] = {
        // words:vis1:dgroup
        0x0B7C,
    };
    scene_words(im, far_words, FAR_DATA);
    scene_words(im, drawlib_words, DRAWLIB);
    scene_words(im, dgroup_words, DGROUP);
    scene_clip_words(im, DRAWLIB, CLIP);
    im.strings = {
        {0x0B8C, "V1.FNT"}, {0x0B93, "VIS1"},   {0x0B9C, "VIS1"}, {0x0BA3, "rb"}, {0x0BA6, "VIS1.MUS"},
        {0x0BCC, "rb"},     {0x0BCF, "JM.REF"},  // record load
        {0x0BE6, "%s.PIC"}, {0x0BED, "rb"},      // picture-bank file name format and mode
        {0x0BF6, "%s.DAT"}, {0x0BFD, "rb"},      // data-bank file name format and mode
        {0x0C92, "rb"},     {0x0D56, "rb"},      // the font's and the palette file's fopen modes
        // The exit's dispatcher arguments: path, name, device, speech, route.
        {0x0BC4, "do2.exe"}, {0x0BBC, "do2.exe"}, {0x0BBA, "A"}, {0x0BB8, "n"},
        {0x0BB6, std::string(1, INTERLUDE_ROUTE)},
    };
    // The dialogue table: far pointers to the lines in DGROUP, at the places
    // the runner's text table gives for the program.
    int line = 0;
    for (const TextPatch *t = g_do2_texts; t->program; ++t) {
        if (std::string(t->program) != "vis1") continue;
        const uint16_t at = (uint16_t)(t->image_offset - (uint32_t)DGROUP * 16u);
        im.plain_words.push_back({DGROUP, at, t->expect_off});
        im.segment_words.push_back({(uint16_t)(at + 2), t->expect_seg});
        im.strings.push_back({t->expect_off, "Line " + std::to_string(line++)});
    }
    return im;
}

bool game_folder_interlude(const std::string &dir) {
    if (!game_folder_add_program(dir, interlude_program_image())) return false;
    Bytes palette = palette_bytes();
    uint8_t rgb[3];
    interlude_line_dac(rgb);
    palette_set(palette, 1, rgb[0], rgb[1], rgb[2]);
    std::vector<PictureItem> items;
    for (int k = 0; k < INTERLUDE_ITEMS; ++k) {
        interlude_item_dac(k, rgb);
        scene_bar(items, palette, interlude_item_w(k), interlude_item_h(k), interlude_item_colour(k), rgb,
                  (k & 1) != 0);
    }
    Bytes clip;
    voc_sound(clip, 0xA6, voc_ramp(64));
    voc_end(clip);
    return write_bytes(dir + "/VIS1.PIC", picture_bank8(palette, items)) &&
           write_bytes(dir + "/VIS1.DAT", data_bank({voc_file(clip)})) &&
           scene_files(dir, "V1.FNT", "VIS1.MUS", game_folder_ref_record());
}
