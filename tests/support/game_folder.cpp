#include "tests/support/game_folder.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/host_files.h"
#include "tests/support/midi_fixture.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/planar_fixture.h"
#include "tests/support/sound_tables.h"
#include "tests/support/voc_builder.h"
#include "tests/support/fli_fixture.h"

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

// A voice driver's image at offset 0 of paragraph `seg`: the driver's jump,
// then its name ("CT-VOICE" or "CTVDSK"), by which the runner knows it and
// answers the calls into it natively.
void add_voice_driver(GuestProgramImage &im, uint16_t seg, const char *name) {
    std::vector<uint8_t> head = {0xE9, 0, 0};
    head.insert(head.end(), name, name + std::strlen(name));
    head.push_back(0);
    if (head.size() % 2) head.push_back(0);
    for (size_t i = 0; i < head.size(); i += 2)
        im.plain_words.push_back({seg, (uint16_t)i, (uint16_t)(head[i] | head[i + 1] << 8)});
}

// The paragraph of the CT-VOICE driver in each program whose sound set-up
// and shutdown call it with speech on and whose image builder below does not
// place it itself (the title, the game over, the first interlude and the
// first stage do; the prologue programs carry both drivers).
const struct {
    const char *prog;
    uint16_t seg;
} kCtVoiceDrivers[] = {
    {"st2", 0x1214},  {"st22", 0x128A},  {"st3", 0x11D9},  {"st32", 0x1319}, {"st4", 0x1285},  {"st42", 0x1201},
    {"st5", 0x0C5D},  {"st6", 0x108E},   {"st62", 0x10FD}, {"st63", 0x10E6}, {"jex2b", 0x0B86}, {"score", 0x0ABD},
    {"so", 0x0B07},   {"vis2", 0x0AC8},  {"vis4", 0x0B0D}, {"vis5", 0x0A81}, {"epil", 0x0C0D},
};

void add_program_voice_driver(GuestProgramImage &im) {
    for (const auto &d : kCtVoiceDrivers)
        if (im.name == d.prog) add_voice_driver(im, d.seg, "CT-VOICE");
}

}  // namespace

std::vector<uint8_t> guest_program_exe(const GuestProgramImage &image) {
    const ModuleInfo *m = do2_module_find(image.name.c_str());
    if (!m) throw std::invalid_argument("guest image: no module row for " + image.name);
    if (m->dgroup != image.dgroup) throw std::invalid_argument("guest image: DGROUP differs from the module row");

    // The sound stack's initialised tables at the places its copy rows give,
    // and its words that hold DGROUP's paragraph, added where the image's own
    // list leaves them out; the image's data reaches as far as they do.
    const auto tables = sound_tables_of(image.name);
    std::vector<std::pair<uint16_t, uint16_t>> segment_words = image.segment_words;
    uint32_t data_bytes = image.data_bytes;
    for (uint16_t at : sound_dgroup_words_of(image.name)) {
        bool listed = false;
        for (const auto &w : segment_words)
            if (w.first == at) {
                if (w.second != image.dgroup)
                    throw std::invalid_argument("guest image: the bend range's word holds another paragraph");
                listed = true;
            }
        if (listed) continue;
        segment_words.push_back({at, image.dgroup});
        if (at + 2u > data_bytes) data_bytes = at + 2u;
    }
    for (const auto &t : tables)
        if (t.first + t.second.size() > data_bytes) data_bytes = (uint32_t)(t.first + t.second.size());

    MzFixture mz;
    const uint32_t base = (uint32_t)image.dgroup * 16u;
    mz.image.assign(base + data_bytes, 0);
    for (const auto &t : tables)
        for (size_t i = 0; i < t.second.size(); ++i) mz.image[base + t.first + i] = t.second[i];
    // No word or string of the image's own may fall on a table.
    auto on_table = [&](uint32_t from, uint32_t to) {
        for (const auto &t : tables)
            if (from < t.first + t.second.size() && t.first < to) return true;
        return false;
    };
    for (const auto &w : segment_words) {
        if (w.first + 2u > data_bytes) throw std::invalid_argument("guest image: word beyond the data");
        if (on_table(w.first, w.first + 2u)) throw std::invalid_argument("guest image: word on a sound table");
        mz_fixture_set_word(mz.image, base + w.first, w.second);
        mz.relocs.push_back({w.first, image.dgroup});
    }
    for (const auto &s : image.strings) {
        if (s.first + s.second.size() + 1 > image.data_bytes)
            throw std::invalid_argument("guest image: string beyond the data");
        if (on_table(s.first, (uint32_t)(s.first + s.second.size() + 1)))
            throw std::invalid_argument("guest image: string on a sound table");
        // A string that ran over a segment word would leave the word holding
        // its characters, relocated, instead of the paragraph.
        for (const auto &w : segment_words)
            if (w.first < s.first + s.second.size() + 1 && s.first < w.first + 2u)
                throw std::invalid_argument("guest image: string \"" + s.second + "\" over a segment word");
        for (size_t i = 0; i <= s.second.size(); ++i)
            mz.image[base + s.first + i] = i < s.second.size() ? (uint8_t)s.second[i] : 0;
    }
    for (const GuestProgramImage::Word &w : image.plain_words) {
        const uint32_t at = (uint32_t)w.seg * 16u + w.off;
        if (at + 2 > mz.image.size()) throw std::invalid_argument("guest image: word beyond the image");
        if (w.seg == image.dgroup && on_table(w.off, w.off + 2u))
            throw std::invalid_argument("guest image: word on a sound table");
        mz_fixture_set_word(mz.image, at, w.value);
    }
    // BSS and stack above the image: the higher of the stack top and the
    // BSS end, in paragraphs beyond the image's own data.
    uint32_t top = do2_module_initial_sp(m);
    if (m->bss_end > top) top = m->bss_end;
    const uint32_t beyond = top > data_bytes ? top - data_bytes : 0;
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
    add_program_voice_driver(im);
    return im;
}

}  // namespace

std::vector<uint8_t> scene_song() {
    // No tempo event: the player keeps the timer at its 18.2 Hz start rate,
    // at which the scenes' own pacing counts.
    const MidiBytes track = midi_track({midi_program(0, 0, 0), midi_note_on(0, 0, 60, 100), midi_note_off(48, 0, 60),
                                        midi_end_of_track(0)});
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
        0x0C5C, 0x0C5E, 0x0C60, 0x0C62, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C72,
        0x0C74, 0x0C76, 0x0C78, 0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C84, 0x0C86, 0x0C88, 0x0C8A, 0x0C8C,
        0x0C8E, 0x0C90, 0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0C9C,
    };
    // Words holding the drawing library's segment: the main's and the
    // graphics set-up's draw-buffer pointer and the set-up's glyph cell.
    static const uint16_t drawlib_words[] = {
        // words:tit:drawlib
        0x0AAC, 0x0B70, 0x0B72, 0x0B8E,
    };
    // The word of the speaker's bend range, which lies in DGROUP.
    static const uint16_t dgroup_words[] = {
        // words:tit:dgroup
        0x0C64,
    };
    scene_words(im, far_words, FAR_DATA);
    scene_words(im, drawlib_words, DRAWLIB);
    scene_words(im, dgroup_words, im.dgroup);
    scene_clip_words(im, DRAWLIB, CLIP);
    add_voice_driver(im, 0x0A22, "CT-VOICE");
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
    add_voice_driver(im, 0x0AA3, "CT-VOICE");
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
        0x0CBC, 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA, 0x0CCE, 0x0CD0, 0x0CD2,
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
    // The words of the tick flag and of the speaker's bend range, which lie in DGROUP.
    static const uint16_t dgroup_words[] = {
        // words:ove:dgroup
        0x0AE2, 0x0CCC,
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
    add_voice_driver(im, 0x0A60, "CT-VOICE");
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
        0x0D82, 0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D8E, 0x0D90, 0x0D92, 0x0D96, 0x0D98,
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
    // The words of the tick flag and of the speaker's bend range, which lie in DGROUP.
    static const uint16_t dgroup_words[] = {
        // words:vis1:dgroup
        0x0B7C, 0x0D94,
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
    Bytes clip;
    voc_sound(clip, 0xA6, voc_ramp(64));
    voc_end(clip);
    return game_folder_interlude(dir, voc_file(clip));
}

bool game_folder_interlude(const std::string &dir, const std::vector<uint8_t> &clip) {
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
    return write_bytes(dir + "/VIS1.PIC", picture_bank8(palette, items)) &&
           write_bytes(dir + "/VIS1.DAT", data_bank({clip})) &&
           scene_files(dir, "V1.FNT", "VIS1.MUS", game_folder_ref_record());
}

// ---- The first stage -----------------------------------------------------------------------

void st1_background_dac(uint8_t rgb[3]) {
    rgb[0] = 12;
    rgb[1] = 41;
    rgb[2] = 27;
}

GuestProgramImage st1_program_image(const St1FolderNames &names) {
    enum : uint16_t { FAR_DATA = 0x1B09, DGROUP = 0x2020, BLITLIB = 0x05FC, VOICE_DRIVER = 0x15A7 };
    GuestProgramImage im;
    im.name = "st1";
    im.dgroup = DGROUP;
    im.data_bytes = 0x1000;
    // The words that hold the far data's paragraph: those the copy rows of
    // the stage's routines and of the libraries it links name (derived
    // ones, such as the music player's words after its first, included),
    // the words the enemy, effect, contact and sequence routines name, the
    // two of the sine and cosine set-up, and the whole block of the stage
    // main's words.
    const uint16_t far_words[] = {
        0x0D2E, 0x0D30, 0x0D32, 0x0D34, 0x0D36, 0x0D3A, 0x0D3C, 0x0D3E, 0x0D40, 0x0D4E, 0x0D7A, 0x0D8A, 0x0D8C,
        0x0D8E, 0x0D90, 0x0D92, 0x0D94, 0x0D96, 0x0D98, 0x0D9A, 0x0D9C, 0x0DA8, 0x0DAA, 0x0DAC, 0x0DB0, 0x0DB2,
        0x0DB8, 0x0DBE, 0x0DC0, 0x0DC2, 0x0DC4, 0x0DC6, 0x0DC8, 0x0DCA, 0x0DCC, 0x0DCE, 0x0DD0, 0x0DD2, 0x0DD4,
        0x0DD6, 0x0DD8, 0x0DDA, 0x0DDC, 0x0DE0, 0x0DE2, 0x0DE4, 0x0DE6, 0x0DE8, 0x0DEA, 0x0DEC, 0x0DF0, 0x0DF2,
        0x0DF4, 0x0DF6, 0x0DF8, 0x0DFA, 0x0DFC, 0x0DFE, 0x0E0E, 0x0E10, 0x0E1E, 0x0E20, 0x0E22, 0x0E34, 0x0E36,
        0x0E38, 0x0E3A, 0x0E3C, 0x0E3E, 0x0E40, 0x0E42, 0x0E44, 0x0E46, 0x0E48, 0x0E4A, 0x0E4C, 0x0E4E, 0x0E5A,
        0x0E84, 0x0E96, 0x0E98, 0x0E9A, 0x0E9E, 0x0EA0, 0x0EA2, 0x0EA4, 0x0EA6, 0x0EA8, 0x0EAA, 0x0EAE, 0x0EB0,
        0x0EB2, 0x0EB4, 0x0EB6, 0x0EB8, 0x0EBA, 0x0EBC, 0x0EBE, 0x0EC0, 0x0EC2, 0x0EC4, 0x0EC6, 0x0EC8, 0x0ECA,
        0x0ECC, 0x0ECE, 0x0ED0, 0x0ED2, 0x0ED4, 0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EE4,
        0x0EE6, 0x0EE8, 0x0EEA, 0x0EEC, 0x0EEE, 0x0EF0, 0x0EF2, 0x0EF4, 0x0EF6, 0x0EF8, 0x0EFA, 0x0EFC, 0x0EFE,
        0x0F00, 0x0F04, 0x0F06, 0x0F08, 0x0F0A, 0x0F0C, 0x0F0E, 0x0F10, 0x0F12, 0x0F14, 0x0F16, 0x0F18,
        0x0F1A, 0x0F1C, 0x0F1E, 0x0F20, 0x0F22, 0x0F24, 0x0F26, 0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30, 0x0F32,
        0x0F34, 0x0F36, 0x0F38, 0x0F3A, 0x0F3C,
    };
    for (uint16_t w : far_words) im.segment_words.push_back({w, FAR_DATA});
    // Words through which routines reach DGROUP's own bytes: the pad-enable
    // byte (keyboard handler, enemy update, particle update), the sound
    // request bytes (shot spawn, hit test) and the speaker's bend range.
    for (uint16_t w : {0x0D38, 0x0DAE, 0x0DDE, 0x0DEE, 0x0E9C, 0x0F02}) im.segment_words.push_back({w, DGROUP});
    // The screen library reaches the blitter library's draw page through one word.
    im.segment_words.push_back({0x0D28, BLITLIB});
    // The blitter library's draw page (the second page of the pair, so the
    // first frame is drawn hidden) and its clip window (left, right, top,
    // bottom): the whole 320 x 200 screen.
    im.plain_words = {{BLITLIB, 0x000E, 0xA400}, {BLITLIB, 0x0010, 0}, {BLITLIB, 0x0012, 320},
                      {BLITLIB, 0x0014, 0},      {BLITLIB, 0x0016, 200}};
    add_voice_driver(im, VOICE_DRIVER, "CT-VOICE");
    // The sine and cosine set-up's doubles a and b: a / b turns one table
    // step (a degree) into radians.
    const double doubles[2] = {3.14159265358979323846, 180.0};
    for (int k = 0; k < 2; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &doubles[k], sizeof bits);
        for (int i = 0; i < 4; ++i)
            im.plain_words.push_back({DGROUP, (uint16_t)(0x0E86 + 8 * k + 2 * i), (uint16_t)(bits >> (16 * i))});
    }

    struct Slot {
        uint16_t at;
        const char *text;
        size_t room;  // bytes up to the next value, the NUL included
    };
    const Slot slots[] = {
        {0x0D45, names.font, 9},     {0x0D53, names.items, 11}, {0x0D7F, names.items, 11},
        {0x0E03, names.song, 11},    {0x0E15, names.midi_setup, 9}, {0x0E24, names.clips, 5},
        {0x0E29, names.palette, 11},
    };
    for (const Slot &s : slots) {
        if (std::string(s.text).size() + 1 > s.room)
            throw std::invalid_argument(std::string("st1 image: a file name too long for its slot: ") + s.text);
        im.strings.push_back({s.at, s.text});
    }
    im.strings.insert(im.strings.end(), {
        {0x0D2A, "rb"}, {0x0D42, "rb"}, {0x0D50, "rb"}, {0x0D7C, "rb"},  // palette, font, bank, item data
        {0x0D5E, "no item bank"},                                        // the missing bank's message
        {0x0D9E, "%s.SND"}, {0x0DA5, "rb"},                              // the clip bank's name and mode
        {0x0DB4, "%d"}, {0x0DBA, "%ld"},                                 // the lives and the score
        {0x0E00, "rb"}, {0x0E12, "rb"},                                  // song, MIDI set-up file
        {0x0E50, "rb"}, {0x0E53, "JM.REF"}, {0x0E5C, "wb"}, {0x0E5F, "JM.REF"},
        // Exit A: the route, speech, device, name and path.
        {0x0D12, "W"}, {0x0D14, "n"}, {0x0D16, "A"}, {0x0D18, "do2.exe"}, {0x0D20, "do2.exe"},
        // Exit B: the extra argument, route, speech, device, name and path.
        {0x0E66, "0"}, {0x0E68, "V"}, {0x0E6A, "n"}, {0x0E6C, "A"}, {0x0E6E, "do2.exe"}, {0x0E76, "do2.exe"},
    });
    return im;
}

std::vector<uint8_t> st1_ref_record() {
    std::vector<uint8_t> ref = game_folder_ref_record();
    ref[0] = 1;  // the speaker
    ref[0x06] = 1;  // lives
    ref[0x0A] = 2;  // shield
    for (int i = 0; i < 4; ++i) ref[0x16 + i] = (uint8_t)(0x11 * (i + 1));  // score
    for (int at : {0x1D, 0x21, 0x22, 0x23, 0x24}) ref[at] = 0x5A;
    ref[0x20] = 0x77;  // a byte among them that stays
    return ref;
}

bool game_folder_st1(const std::string &dir, const St1FolderNames &names) {
    return game_folder_st1(dir, st1_ref_record(), names);
}

bool game_folder_st1(const std::string &dir, const std::vector<uint8_t> &ref, const St1FolderNames &names) {
    return game_folder_st1(dir, ref, 1, names);
}

bool game_folder_st1(const std::string &dir, const std::vector<uint8_t> &ref, uint16_t side,
                     const St1FolderNames &names) {
    return game_folder_st1(dir, ref, side, side, names);
}

bool game_folder_st1(const std::string &dir, const std::vector<uint8_t> &ref, uint16_t side, uint16_t craft_box,
                     const St1FolderNames &names) {
    if (!game_folder_add_program(dir, st1_program_image(names))) return false;
    std::vector<PlanarItem> items;
    for (int k = 0; k < 200; ++k) {
        const uint16_t n = k == 3 ? 0 : k == 0 ? craft_box : side;
        PlanarItem it = planar_plain_item(n, n);
        it.stored.assign(it.stored.size(), ST1_ITEM_COLOUR);
        items.push_back(it);
    }
    Bytes palette = palette_bytes();
    uint8_t rgb[3];
    st1_background_dac(rgb);
    palette_set(palette, ST1_BACKGROUND, rgb[0], rgb[1], rgb[2]);
    palette_set(palette, ST1_ITEM_COLOUR, ST1_ITEM_DAC[0], ST1_ITEM_DAC[1], ST1_ITEM_DAC[2]);
    // A song of meta events only: a tempo, a text and the track's end
    // after four beats, which the player starts again and again.
    const MidiBytes song = midi_file(0, 96, {midi_track({midi_tempo(0, 500000), midi_meta(0, 1, {'s', 't', '1'}),
                                                         midi_end_of_track(4 * 96)})});
    Bytes setup(199);
    for (size_t i = 0; i < setup.size(); ++i) setup[i] = (uint8_t)(0xF0 + i % 8);
    std::vector<Bytes> clips;
    for (int k = 0; k < 8; ++k) {
        Bytes blocks;
        voc_sound(blocks, 0xA6, voc_ramp(32, (uint8_t)(16 * k)));
        voc_end(blocks);
        clips.push_back(voc_file(blocks));
    }
    return write_bytes(dir + "/" + names.font, planar_font_file()) &&
           write_bytes(dir + "/" + names.items, planar_item_bank(items)) &&
           write_bytes(dir + "/" + names.song, song_scramble(song, ST1_SONG_KEY)) &&
           write_bytes(dir + "/" + names.midi_setup, setup) &&
           write_bytes(dir + "/" + names.clips + ".SND", data_bank(clips)) &&
           write_bytes(dir + "/" + names.palette, palette) && write_bytes(dir + "/JM.REF", ref);
}


// ---- The stage programs ---------------------------------------------------------------------

namespace {

// The strings of the two exits from their route words: exit A's route
// `next`, exit B's STAGE_GAME_OVER_ROUTE with its extra argument "1"; then
// speech "n", device "A", the name and the path, each above the other.
void stage_exit_strings(StageImageRow &row, const std::pair<uint16_t, uint16_t> (&exits)[2], char next) {
    for (int e = 0; e < 2; ++e) {
        const uint16_t r = exits[e].first;
        row.strings.push_back({r, std::string(1, e == 0 ? next : STAGE_GAME_OVER_ROUTE)});
        row.strings.push_back({(uint16_t)(r + 2), "n"});
        row.strings.push_back({(uint16_t)(r + 4), "A"});
        row.strings.push_back({(uint16_t)(r + 6), "do2.exe"});
        row.strings.push_back({(uint16_t)(r + 14), "do2.exe"});
        if (exits[e].second) row.strings.push_back({exits[e].second, "1"});
    }
}

// The second stage's rows: the words of its main program (the drawing
// buffer's block, g_craft_entering's segment, the tick count's segment), of
// its stage loaders and of every routine they and a frame call, as their
// copy rows name them (derived ones, such as the words a row's first word
// is followed by, included); those of the tick count, the explosion sound,
// the boss's effect bytes, the sink limit and signal and the speaker's bend
// range hold DGROUP's own paragraph, those of the drawing buffer, the clip
// window and the glyph cell the drawing library's segment. File names,
// modes, the loaders' formats and message and the exits' routes.
std::vector<StageImageRow> stage_rows() {
    std::vector<StageImageRow> rows;
    StageImageRow st2;
    st2.name = "st2";
    st2.dgroup = 0x1799;
    st2.far_seg = 0x1684;
    st2.drawlib_seg = 0x0D04;
    st2.far_words = {
        0x0AFC, 0x0B20, 0x0B34, 0x0B44, 0x0B54, 0x0B8A, 0x0B98, 0x0BB8, 0x0BBA, 0x0BEA, 0x0BEC, 0x0BEE, 0x0BF0,
        0x0BF2, 0x0BF4, 0x0C00, 0x0C16, 0x0C18, 0x0C3A, 0x0C50, 0x0C52, 0x0C54, 0x0C56, 0x0C58, 0x0C5A, 0x0C5C,
        0x0C5E, 0x0C60, 0x0C62, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C72, 0x0C74, 0x0C76, 0x0C78,
        0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C82, 0x0C84, 0x0C86, 0x0C88, 0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9C,
        0x0C9E, 0x0CA0, 0x0CA2, 0x0CA4, 0x0CA6, 0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB4, 0x0CB6, 0x0CB8, 0x0CBA,
        0x0CBC, 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA, 0x0CCC, 0x0CCE, 0x0D56, 0x0D58, 0x0D5A,
        0x0D5C, 0x0D5E, 0x0D60, 0x0D62, 0x0D64, 0x0D66, 0x0D68, 0x0D6C, 0x0D70, 0x0D74, 0x0D78, 0x0D7A, 0x0D7C,
        0x0D7E, 0x0D80, 0x0D82, 0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D8E, 0x0D90, 0x0D94, 0x0D98, 0x0D9A,
        0x0D9C, 0x0D9E, 0x0DA0, 0x0DA2, 0x0DA4, 0x0DA6, 0x0DA8, 0x0DAC, 0x0DAE, 0x0DB0, 0x0DB2, 0x0DB6, 0x0DB8,
        0x0DBA, 0x0DBC, 0x0DBE, 0x0DC0, 0x0DC8, 0x0DCC, 0x0DCE, 0x0DD0, 0x0DD2, 0x0DD4, 0x0DD8, 0x0E4A, 0x0E4C,
        0x0E4E, 0x0E54, 0x0E56, 0x0E58, 0x0E5A, 0x0E5C, 0x0E62, 0x0E64, 0x0E66, 0x0E68, 0x0E6A, 0x0E6C, 0x0E6E,
        0x0E70, 0x0E72, 0x0E74, 0x0E76, 0x0E78, 0x0E7A, 0x0E7C, 0x0EB0, 0x0EBC, 0x0EC0, 0x0EC2, 0x0EC8, 0x0ED0,
        0x0ED2, 0x0ED4, 0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EE4, 0x0EE6, 0x0EEC, 0x0EEE,
        0x0EF0, 0x0EF2, 0x0EF4, 0x0EF6, 0x0EF8, 0x0EFA, 0x0EFC, 0x0EFE, 0x0F00, 0x0F02, 0x0F04, 0x0F06, 0x0F08,
        0x0F0A, 0x0F0C, 0x0F12, 0x0F14, 0x0F16, 0x0F18, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F20, 0x0F22, 0x0F24, 0x0F26,
        0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30, 0x0F32, 0x0F34, 0x0F36, 0x0F38, 0x0F3A, 0x0F3C, 0x0F3E, 0x0F40,
        0x0F42, 0x0F44, 0x0F46, 0x0F48, 0x0F4A, 0x0F4E, 0x0F50, 0x0F52, 0x0F54, 0x0F56, 0x0F58, 0x0F5A, 0x0F5C,
        0x0F5E, 0x0F60, 0x0F62, 0x0F64, 0x0F66, 0x0F68, 0x0F6C, 0x0F6E, 0x0F70, 0x0F72, 0x0F74, 0x0F76, 0x0F78,
        0x0F7A, 0x0F7C, 0x0F7E, 0x0F80, 0x0F82, 0x0F84};
    st2.dgroup_words = {
        0x0B00, 0x0C70, 0x0C9A, 0x0DC2, 0x0DC4, 0x0DC6, 0x0DCA, 0x0F4C};
    st2.drawlib_words = {
        0x0AEE, 0x0C8A, 0x0C8C, 0x0C8E, 0x0C90, 0x0D6A, 0x0D6E, 0x0D72, 0x0D76, 0x0D92, 0x0D96, 0x0DD6, 0x0E5E,
        0x0E60, 0x0EC4, 0x0EC6, 0x0ECA, 0x0ECC, 0x0ECE, 0x0EE8, 0x0EEA};
    st2.clip = 0x000E;
    st2.sine = 0x013A;
    st2.classes = 0x0086;
    st2.strings = {{0x0B2C, "S2.FNT"}, {0x0B36, "rb"},      {0x0B39, "S2.SNG"}, {0x0B8C, "rb"}, {0x0B8F, "S2.TIL"},
                   {0x0B9A, "rb"},     {0x0B9D, "S2.EVT"},  {0x0BA5, "S2.OBJ"}, {0x0BAC, "rb"}, {0x0BAF, "S2.MID"},
                   {0x0C0C, "%s.PIC"}, {0x0C13, "rb"},     {0x0BF6, "rb"},     {0x0BF9, "JM.REF"},
                   {0x0E50, "rb"},     {0x0C1A, "no memory"}, {0x0CB0, "rb"}, {0x0C02, "wb"}, {0x0C05, "JM.REF"},
                   {0x0F0E, "rb"}};
    // Exit A's route (the next program) and exit B's (game over): route,
    // speech, device, name and path; exit B's extra argument.
    const std::pair<uint16_t, uint16_t> exits2[2] = {{0x0BBC, 0}, {0x0BD4, 0x0BD2}};
    stage_exit_strings(st2, exits2, 'X');
    const uint16_t banks2[12] = {0x0B46, 0x0B4A, 0x0B51, 0x0B56, 0x0B5D, 0x0B60,
                                 0x0B64, 0x0B6B, 0x0B70, 0x0B76, 0x0B7C, 0x0B83};
    for (int i = 0; i < 12; ++i) st2.strings.push_back({banks2[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st2);

    StageImageRow st22;
    st22.name = "st22";
    st22.dgroup = 0x1818;
    st22.far_seg = 0x16FA;
    st22.drawlib_seg = 0x0D7A;
    st22.far_words = {
        0x0AF8, 0x0B20, 0x0B2C, 0x0B46, 0x0BBA, 0x0BEC, 0x0BEE, 0x0BF0, 0x0BF2, 0x0BF4, 0x0BF6, 0x0C02, 0x0C18,
        0x0C1A, 0x0C3C, 0x0C52, 0x0C54, 0x0C56, 0x0C58, 0x0C5A, 0x0C5C, 0x0C5E, 0x0C60, 0x0C62, 0x0C64, 0x0C66,
        0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C74, 0x0C76, 0x0C78, 0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C82,
        0x0C84, 0x0C86, 0x0C88, 0x0C8A, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0C9C, 0x0CA0, 0x0CA2, 0x0CA4, 0x0CA6,
        0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB0, 0x0CB2, 0x0CB4, 0x0CBA, 0x0CBC, 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4,
        0x0CC6, 0x0CC8, 0x0CCA, 0x0CCC, 0x0CCE, 0x0CD0, 0x0CD2, 0x0CD4, 0x0DA8, 0x0DAA, 0x0DAC, 0x0DAE, 0x0DB0,
        0x0DB2, 0x0DB4, 0x0DB6, 0x0DB8, 0x0DBA, 0x0DBE, 0x0DC2, 0x0DC6, 0x0DCA, 0x0DCC, 0x0DCE, 0x0DD0, 0x0DD2,
        0x0DD4, 0x0DD6, 0x0DD8, 0x0DDA, 0x0DDC, 0x0DE0, 0x0DE2, 0x0DE4, 0x0DE6, 0x0DE8, 0x0DEA, 0x0DEC, 0x0DEE,
        0x0DF0, 0x0DF2, 0x0DF4, 0x0DF6, 0x0DF8, 0x0DFA, 0x0DFC, 0x0DFE, 0x0E02, 0x0E04, 0x0E06, 0x0E0A, 0x0E0E,
        0x0E10, 0x0E18, 0x0E1A, 0x0E1E, 0x0E20, 0x0E22, 0x0E24, 0x0E28, 0x0E9A, 0x0E9C, 0x0E9E, 0x0EA4, 0x0EA6,
        0x0EA8, 0x0EAA, 0x0EAC, 0x0EB2, 0x0EB4, 0x0EB6, 0x0EB8, 0x0EBA, 0x0EBC, 0x0EBE, 0x0EC0, 0x0EC2, 0x0EC4,
        0x0EC6, 0x0EC8, 0x0ECA, 0x0ECC, 0x0F00, 0x0F0C, 0x0F10, 0x0F12, 0x0F18, 0x0F20, 0x0F22, 0x0F24, 0x0F26,
        0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30, 0x0F32, 0x0F34, 0x0F36, 0x0F3C, 0x0F3E, 0x0F40, 0x0F42, 0x0F44,
        0x0F46, 0x0F48, 0x0F4A, 0x0F4C, 0x0F4E, 0x0F50, 0x0F52, 0x0F54, 0x0F56, 0x0F58, 0x0F5A, 0x0F5C, 0x0F62,
        0x0F64, 0x0F66, 0x0F68, 0x0F6A, 0x0F6C, 0x0F6E, 0x0F70, 0x0F72, 0x0F74, 0x0F76, 0x0F78, 0x0F7A, 0x0F7C,
        0x0F7E, 0x0F80, 0x0F82, 0x0F84, 0x0F86, 0x0F88, 0x0F8A, 0x0F8C, 0x0F8E, 0x0F90, 0x0F92, 0x0F94, 0x0F96,
        0x0F98, 0x0F9A, 0x0F9E, 0x0FA0, 0x0FA2, 0x0FA4, 0x0FA6, 0x0FA8, 0x0FAA, 0x0FAC, 0x0FAE, 0x0FB0, 0x0FB2,
        0x0FB4, 0x0FB6, 0x0FB8, 0x0FBC, 0x0FBE, 0x0FC0, 0x0FC2, 0x0FC4, 0x0FC6, 0x0FC8, 0x0FCA, 0x0FCC, 0x0FCE,
        0x0FD0, 0x0FD2, 0x0FD4};
    st22.dgroup_words = {
        0x0AFC, 0x0C72, 0x0C9E, 0x0E00, 0x0E08, 0x0E12, 0x0E14, 0x0E16, 0x0E1C, 0x0F9C};
    st22.drawlib_words = {
        0x0AEA, 0x0C8C, 0x0C8E, 0x0C90, 0x0C92, 0x0DBC, 0x0DC0, 0x0DC4, 0x0DC8, 0x0E0C, 0x0E26, 0x0EAE, 0x0EB0,
        0x0F14, 0x0F16, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F38, 0x0F3A};
    st22.clip = 0x0012;
    st22.sine = 0x0136;
    st22.classes = 0x0086;
    st22.strings = {{0x0B2E, "S2.FNT"}, {0x0B38, "rb"},     {0x0B3B, "S2.SNG"}, {0x0B8E, "rb"}, {0x0B91, "S2.TIL"},
                    {0x0B9C, "rb"},     {0x0B9F, "S2.EVT"}, {0x0BA7, "S2.OBJ"}, {0x0BAE, "rb"}, {0x0BB1, "S2.MID"},
                    {0x0C0E, "%s.PIC"}, {0x0C15, "rb"},     {0x0BF8, "rb"},     {0x0BFB, "JM.REF"},
                    {0x0EA0, "rb"},     {0x0C1C, "no memory"}, {0x0CB6, "rb"}, {0x0C04, "wb"}, {0x0C07, "JM.REF"},
                    {0x0F5E, "rb"}};
    const std::pair<uint16_t, uint16_t> exits22[2] = {{0x0BBE, 0}, {0x0BD6, 0x0BD4}};
    stage_exit_strings(st22, exits22, 'J');
    const uint16_t banks22[12] = {0x0B48, 0x0B4C, 0x0B53, 0x0B58, 0x0B5F, 0x0B62,
                                  0x0B66, 0x0B6D, 0x0B72, 0x0B78, 0x0B7E, 0x0B84};
    for (int i = 0; i < 12; ++i) st22.strings.push_back({banks22[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st22);

    // The sixth stage's second and third programs: like the fifth stage's,
    // every word of the block the main, its loader and the routines they
    // call name holds the far data's paragraph, the strings' room left out,
    // but those of the tick counts and the tick flag (DGROUP: the main's and
    // the craft-destroyed sequence's) and of the drawing library (the main's
    // and the graphics set-up's drawing buffer; the clip window, which the
    // enemy-bullet update reads as the play field and the boss as its fall
    // limit, and the zoomed blit reads as its window; the put pixel's
    // drawing buffer). Strings: font, song
    // mode and name, MIDI mode and name, the bank loader's format and mode,
    // the graphics set-up's and the palette module's mode, the record load
    // and save, the exits' arguments (A: route F; B: the extra argument 6,
    // route O); the ten bank names last.
    auto sixth_block = [](StageImageRow &row, uint16_t from, uint16_t to) {
        for (uint16_t w = from; w <= to; w = (uint16_t)(w + 2)) {
            bool other = false;
            for (const auto &str : row.strings) other |= w + 2 > str.first && w < str.first + str.second.size() + 1;
            for (const auto *ws : {&row.dgroup_words, &row.drawlib_words})
                for (uint16_t d : *ws) other |= w == d;
            if (!other) row.far_words.push_back(w);
        }
    };
    StageImageRow st62;
    st62.name = "st62";
    st62.dgroup = 0x16BA;
    st62.far_seg = 0x156D;
    st62.drawlib_seg = 0x0BEE;
    st62.dgroup_words = {0x0AF6, 0x0AFC, 0x0B04, 0x0B0E, 0x0B14, 0x0C42, 0x0F22};
    st62.drawlib_words = {0x0AE6, 0x0B0C, 0x0E34, 0x0E36, 0x0D4C, 0x0D50, 0x0D54, 0x0D58, 0x0D9A, 0x0DAC,
                          0x0E9A, 0x0E9C, 0x0EA0, 0x0EA2, 0x0EA4, 0x0EBE, 0x0EC0};
    st62.clip = 0x0008;
    st62.sine = 0x0136;
    st62.strings = {{0x0B24, "S6.FNT"}, {0x0B2E, "rb"},     {0x0B31, "S6.SNG"}, {0x0B76, "rb"},
                    {0x0B79, "S6.MID"}, {0x0BDE, "%s.PIC"}, {0x0BE5, "rb"},     {0x0E26, "rb"},
                    {0x0EE4, "rb"},     {0x0BC6, "rb"},     {0x0BC9, "JM.REF"}, {0x0BD4, "wb"},
                    {0x0BD7, "JM.REF"}, {0x0B81, "F"},      {0x0B83, "n"},      {0x0B85, "A"},
                    {0x0B87, "do2.exe"}, {0x0B8F, "do2.exe"}, {0x0B97, "6"},    {0x0B99, "O"},
                    {0x0B9B, "n"},      {0x0B9D, "A"},      {0x0B9F, "do2.exe"}, {0x0BA7, "do2.exe"}};
    const uint16_t banks62[10] = {0x0B3E, 0x0B42, 0x0B46, 0x0B49, 0x0B4D, 0x0B54, 0x0B59, 0x0B5F, 0x0B65, 0x0B6B};
    for (int i = 0; i < 10; ++i) st62.strings.push_back({banks62[i], std::string("S") + (char)('A' + i)});
    sixth_block(st62, 0x0ADC, 0x0F7E);
    rows.push_back(st62);

    StageImageRow st63;
    st63.name = "st63";
    st63.dgroup = 0x16A4;
    st63.far_seg = 0x1556;
    st63.drawlib_seg = 0x0BD6;
    st63.dgroup_words = {0x0AE6, 0x0AF2, 0x0C28, 0x0EF0};
    st63.drawlib_words = {0x0AE4, 0x0E02, 0x0E04, 0x0D2E, 0x0D32, 0x0D36, 0x0D3A, 0x0D5C, 0x0D7A,
                          0x0E68, 0x0E6A, 0x0E6E, 0x0E70, 0x0E72, 0x0E8C, 0x0E8E};
    st63.clip = 0x0012;
    st63.sine = 0x010C;
    st63.strings = {{0x0B02, "S6.FNT"}, {0x0B0C, "rb"},     {0x0B0F, "S6.SNG"}, {0x0B52, "rb"},
                    {0x0B55, "S6.MID"}, {0x0BC2, "%s.PIC"}, {0x0BC9, "rb"},     {0x0DF4, "rb"},
                    {0x0EB2, "rb"},     {0x0BAA, "rb"},     {0x0BAD, "JM.REF"}, {0x0BB8, "wb"},
                    {0x0BBB, "JM.REF"}, {0x0B5D, "G"},      {0x0B5F, "n"},      {0x0B61, "A"},
                    {0x0B63, "do2.exe"}, {0x0B6B, "do2.exe"}, {0x0B73, "6"},    {0x0B75, "O"},
                    {0x0B77, "n"},      {0x0B79, "A"},      {0x0B7B, "do2.exe"}, {0x0B83, "do2.exe"}};
    const uint16_t banks63[10] = {0x0B1C, 0x0B20, 0x0B24, 0x0B28, 0x0B2B, 0x0B2F, 0x0B36, 0x0B3B, 0x0B41, 0x0B47};
    for (int i = 0; i < 10; ++i) st63.strings.push_back({banks63[i], std::string("S") + (char)('A' + i)});
    sixth_block(st63, 0x0AD6, 0x0F7E);
    rows.push_back(st63);

    // The sixth stage's opening program, as its two successors: DGROUP's own
    // paragraph in the main's five tick words and the craft-destroyed
    // sequence's; the drawing library's in the main's drawing buffer word,
    // the graphics set-up's, the put pixel's, the enemy-bullet update's and
    // the boss's clip window words and the zoomed blit's. Exit A leads on
    // with route E.
    StageImageRow st6;
    st6.name = "st6";
    st6.dgroup = 0x1642;
    st6.far_seg = 0x14FE;
    st6.drawlib_seg = 0x0B7F;
    st6.dgroup_words = {0x0AD0, 0x0AD6, 0x0ADE, 0x0AE4, 0x0AEE, 0x0C18, 0x0EAE};
    st6.drawlib_words = {0x0AC0, 0x0DC0, 0x0DC2, 0x0D38, 0x0CCE, 0x0CD2, 0x0CD6, 0x0CDA, 0x0CF6, 0x0CFA,
                         0x0E26, 0x0E28, 0x0E2C, 0x0E2E, 0x0E30, 0x0E4A, 0x0E4C};
    st6.clip = 0x0008;
    st6.sine = 0x0110;
    st6.strings = {{0x0AF8, "S6.FNT"}, {0x0B02, "rb"},     {0x0B05, "S6.SNG"}, {0x0B4C, "rb"},
                   {0x0B4F, "S6.MID"}, {0x0BB4, "%s.PIC"}, {0x0BBB, "rb"},     {0x0DB2, "rb"},
                   {0x0E70, "rb"},     {0x0B9C, "rb"},     {0x0B9F, "JM.REF"}, {0x0BAA, "wb"},
                   {0x0BAD, "JM.REF"}, {0x0B57, "E"},      {0x0B59, "n"},      {0x0B5B, "A"},
                   {0x0B5D, "do2.exe"}, {0x0B65, "do2.exe"}, {0x0B6D, "6"},    {0x0B6F, "O"},
                   {0x0B71, "n"},      {0x0B73, "A"},      {0x0B75, "do2.exe"}, {0x0B7D, "do2.exe"}};
    const uint16_t banks6[10] = {0x0B12, 0x0B16, 0x0B19, 0x0B1D, 0x0B24, 0x0B29, 0x0B2F, 0x0B35, 0x0B3C, 0x0B43};
    for (int i = 0; i < 10; ++i) st6.strings.push_back({banks6[i], std::string("S") + (char)('A' + i)});
    sixth_block(st6, 0x0AB6, 0x0F0A);
    rows.push_back(st6);
    // The fifth stage: the block of segment words from 0A78h to 0D5Eh that
    // its own routines (loader, craft, objects) and the routines it calls
    // name: the stage services, the bank loaders, the graphics set-up (F =
    // 0C16h and the words above it), the tick, keyboard, palette, record and
    // music player rows. All hold the far data's paragraph but six: the
    // craft's words of the sound request and the tick count and the
    // speaker's bend range (DGROUP) and the
    // graphics set-up's draw buffer and glyph cell (the drawing library).
    // The strings lie among the words, each in the room up to the next.
    StageImageRow st5;
    st5.name = "st5";
    st5.dgroup = 0x11AC;
    st5.far_seg = 0x10CD;
    st5.drawlib_seg = 0x075E;
    st5.dgroup_words = {0x0B8E, 0x0B96, 0x0B9A, 0x0D18};
    st5.drawlib_words = {0x0C2A, 0x0C2C};
    st5.clip = 0x000C;
    st5.sine = 0x00C0;
    st5.strings = {
        {0x0A8E, "ST5.FNT"}, {0x0A98, "rb"}, {0x0A9B, "ST5.MUS"}, {0x0AA8, "ST5"},  // font, song, data bank
        // The ten picture banks, in load order.
        {0x0AAD, "OB"}, {0x0AB1, "BD"}, {0x0AB8, "LOSS"}, {0x0ABF, "IT"}, {0x0AC2, "DG"}, {0x0AC6, "GAUGE"},
        {0x0ACD, "CR"}, {0x0AD1, "MR"}, {0x0AD6, "FL"}, {0x0AD9, "FX"},
        {0x0AE4, "rb"}, {0x0AE7, "ST5.SET"},  // the MIDI set-up block
        // Exit A: route, speech, device, name and path; exit B: the extra argument first.
        {0x0AEF, "D"}, {0x0AF1, "n"}, {0x0AF3, "A"}, {0x0AF5, "do2.exe"}, {0x0AFD, "do2.exe"},
        {0x0B05, "5"}, {0x0B07, "O"}, {0x0B09, "n"}, {0x0B0B, "A"}, {0x0B0D, "do2.exe"}, {0x0B15, "do2.exe"},
        {0x0B40, "rb"}, {0x0B43, "JM.REF"}, {0x0B4E, "wb"}, {0x0B51, "JM.REF"},  // record load and save
        {0x0B58, "%s.PIC"}, {0x0B5F, "rb"},  // picture-bank file name format and mode
        {0x0B74, "%s.DAT"}, {0x0B7B, "rb"},  // data-bank file name format and mode
        {0x0C1C, "rb"},                      // the font's fopen mode
    };
    // Every other word of the block, the strings' room left out.
    const std::pair<uint16_t, uint16_t> rooms[] = {{0x0A8E, 0x0A96}, {0x0A98, 0x0AA6}, {0x0AA8, 0x0AB6},
                                                   {0x0AB8, 0x0AE0}, {0x0AE4, 0x0B1E}, {0x0B40, 0x0B4A},
                                                   {0x0B4E, 0x0B62}, {0x0B74, 0x0B7E}, {0x0C1C, 0x0C20}};
    for (uint16_t w = 0x0A78; w <= 0x0D5E; w = (uint16_t)(w + 2)) {
        bool other = false;
        for (const auto &r : rooms) other |= w >= r.first && w < r.second;
        for (const auto *ws : {&st5.dgroup_words, &st5.drawlib_words})
            for (uint16_t d : *ws) other |= w == d;
        if (!other) st5.far_words.push_back(w);
    }
    rows.push_back(st5);

    // The fourth stage's rows: the words of its main program (the shared
    // block from 0ADCh and the row's own; the tick counts' words hold
    // DGROUP's own paragraph, the back-buffer clear's and copy's the drawing
    // library's), of its loader, of st42's hazard check and of every routine
    // a frame calls, as their copy rows name them, classed as for the second
    // stage (the boss's clip words the drawing library's, its effect and end
    // markers DGROUP's). st4 loads ten banks, st42 nine and no spawn
    // schedule or object types.
    StageImageRow st4;
    st4.name = "st4";
    st4.dgroup = 0x1813;
    st4.far_seg = 0x16F5;
    st4.drawlib_seg = 0x0D75;
    st4.far_words = {
        0x0ADC, 0x0ADE, 0x0AE0, 0x0AE2, 0x0AE4, 0x0AE8, 0x0AEA, 0x0AEC, 0x0AEE, 0x0AF0, 0x0AF2, 0x0AF4, 0x0AF6,
        0x0AFA, 0x0AFC, 0x0AFE, 0x0B02, 0x0B04, 0x0B06, 0x0B0A, 0x0B0C, 0x0B0E, 0x0B10, 0x0B12, 0x0B16, 0x0B18,
        0x0B1A, 0x0B1C, 0x0B1E, 0x0B20, 0x0B2A, 0x0B3A, 0x0B40, 0x0B74, 0x0B82, 0x0B96, 0x0BA4, 0x0BD4, 0x0BD6,
        0x0BD8, 0x0BDA, 0x0BDC, 0x0BE8, 0x0BFE, 0x0C00, 0x0C22, 0x0C38, 0x0C3A, 0x0C3C, 0x0C3E, 0x0C40, 0x0C42,
        0x0C44, 0x0C46, 0x0C48, 0x0C4A, 0x0C4C, 0x0C4E, 0x0C50, 0x0C52, 0x0C54, 0x0C56, 0x0C5A, 0x0C5C, 0x0C5E,
        0x0C60, 0x0C62, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C7A, 0x0C7C, 0x0C7E, 0x0C80,
        0x0C82, 0x0C86, 0x0C90, 0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0CA0, 0x0CA2, 0x0CA4, 0x0CA6, 0x0CA8,
        0x0CAA, 0x0CAC, 0x0CAE, 0x0CB0, 0x0CB2, 0x0CB4, 0x0CB6, 0x0CB8, 0x0CBA, 0x0D26, 0x0D2A, 0x0D2C, 0x0D2E,
        0x0D30, 0x0D32, 0x0D34, 0x0D36, 0x0D38, 0x0D3A, 0x0D3E, 0x0D42, 0x0D46, 0x0D4A, 0x0D4C, 0x0D4E, 0x0D50,
        0x0D52, 0x0D54, 0x0D56, 0x0D58, 0x0D5A, 0x0D5C, 0x0D5E, 0x0D60, 0x0D64, 0x0D66, 0x0D68, 0x0D6A, 0x0D6C,
        0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D78, 0x0D7A, 0x0D7C, 0x0D7E, 0x0D80, 0x0D82, 0x0D86, 0x0D88,
        0x0D8A, 0x0D8C, 0x0D8E, 0x0D90, 0x0D92, 0x0D98, 0x0D9A, 0x0DA0, 0x0DA4, 0x0DA8, 0x0DAA, 0x0DAE, 0x0DB0,
        0x0DB2, 0x0DB4, 0x0DB8, 0x0E2A, 0x0E2C, 0x0E2E, 0x0E34, 0x0E36, 0x0E38, 0x0E3A, 0x0E3C, 0x0E42, 0x0E44,
        0x0E46, 0x0E48, 0x0E4A, 0x0E4C, 0x0E4E, 0x0E50, 0x0E52, 0x0E54, 0x0E56, 0x0E58, 0x0E5A, 0x0E5C, 0x0E90,
        0x0E9C, 0x0EA0, 0x0EA2, 0x0EA8, 0x0EB0, 0x0EB2, 0x0EB4, 0x0EB6, 0x0EB8, 0x0EBA, 0x0EBC, 0x0EBE, 0x0EC0,
        0x0EC2, 0x0EC4, 0x0EC6, 0x0ECC, 0x0ECE, 0x0ED0, 0x0ED2, 0x0ED4, 0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC, 0x0EDE,
        0x0EE0, 0x0EE2, 0x0EE4, 0x0EE6, 0x0EE8, 0x0EEA, 0x0EEC, 0x0EF2, 0x0EF4, 0x0EF6, 0x0EF8, 0x0EFA, 0x0EFC,
        0x0EFE, 0x0F00, 0x0F02, 0x0F04, 0x0F06, 0x0F08, 0x0F0A, 0x0F0C, 0x0F0E, 0x0F10, 0x0F12, 0x0F14, 0x0F16,
        0x0F18, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F20, 0x0F22, 0x0F24, 0x0F26, 0x0F28, 0x0F2A, 0x0F2E, 0x0F30, 0x0F32,
        0x0F34, 0x0F36, 0x0F38, 0x0F3A, 0x0F3C, 0x0F3E, 0x0F40, 0x0F42, 0x0F44, 0x0F46, 0x0F48, 0x0F4C, 0x0F4E,
        0x0F50, 0x0F52, 0x0F54, 0x0F56, 0x0F58, 0x0F5A, 0x0F5C, 0x0F5E, 0x0F60, 0x0F62, 0x0F64};
    st4.dgroup_words = {
        0x0AF8, 0x0B00, 0x0B14, 0x0C58, 0x0C84, 0x0D84, 0x0D94, 0x0D9C, 0x0DA2, 0x0DA6, 0x0DAC, 0x0F2C};
    st4.drawlib_words = {
        0x0AE6, 0x0B08, 0x0C72, 0x0C74, 0x0C76, 0x0C78, 0x0C88, 0x0C8A, 0x0C8C, 0x0C8E, 0x0D3C, 0x0D40, 0x0D44,
        0x0D48, 0x0D62, 0x0D96, 0x0D9E, 0x0DB6, 0x0E3E, 0x0E40, 0x0EA4, 0x0EA6, 0x0EAA, 0x0EAC, 0x0EAE, 0x0EC8,
        0x0ECA};
    st4.clip = 0x0010;
    st4.sine = 0x0136;
    st4.banks = 10;
    st4.strings = {{0x0B22, "S4.FNT"}, {0x0B2C, "rb"},     {0x0B2F, "S4.SNG"}, {0x0B76, "rb"}, {0x0B79, "S4.TIL"},
                   {0x0B84, "rb"},     {0x0B87, "S4.EVT"}, {0x0B8F, "S4.OBJ"}, {0x0B98, "rb"}, {0x0B9B, "S4.MID"},
                   {0x0BF4, "%s.PIC"}, {0x0BFB, "rb"},     {0x0C02, "no memory"},  // the bank loader
                   {0x0BDE, "rb"},     {0x0BE1, "JM.REF"}, {0x0BEA, "wb"}, {0x0BED, "JM.REF"},  // record load, save
                   {0x0E30, "rb"},     {0x0C9C, "rb"},     {0x0EEE, "rb"}};  // font, object types, palette
    const std::pair<uint16_t, uint16_t> exits4[2] = {{0x0BA6, 0}, {0x0BBE, 0x0BBC}};
    stage_exit_strings(st4, exits4, 'K');
    const uint16_t banks4[10] = {0x0B3C, 0x0B42, 0x0B45, 0x0B49, 0x0B50, 0x0B55, 0x0B5B, 0x0B61, 0x0B67, 0x0B6C};
    for (int i = 0; i < 10; ++i) st4.strings.push_back({banks4[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st4);

    StageImageRow st42;
    st42.name = "st42";
    st42.dgroup = 0x1785;
    st42.far_seg = 0x1671;
    st42.drawlib_seg = 0x0CF1;
    st42.far_words = {
        0x0ADC, 0x0ADE, 0x0AE0, 0x0AE2, 0x0AE4, 0x0AE8, 0x0AEA, 0x0AEC, 0x0AEE, 0x0AF0, 0x0AF2, 0x0AF4, 0x0AF6,
        0x0AFA, 0x0AFC, 0x0AFE, 0x0B00, 0x0B02, 0x0B06, 0x0B08, 0x0B0C, 0x0B0E, 0x0B10, 0x0B14, 0x0B16, 0x0B18,
        0x0B1A, 0x0B1C, 0x0B1E, 0x0B20, 0x0B2A, 0x0B3A, 0x0B40, 0x0B6E, 0x0B7C, 0x0B7E, 0x0BBA, 0x0BBC, 0x0BBE,
        0x0BC0, 0x0BC2, 0x0BC4, 0x0BC6, 0x0BC8, 0x0BCC, 0x0BCE, 0x0BD2, 0x0BD4, 0x0BD6, 0x0BD8, 0x0BDA, 0x0BDC,
        0x0BDE, 0x0BEA, 0x0C00, 0x0C02, 0x0C24, 0x0C3A, 0x0C3C, 0x0C3E, 0x0C40, 0x0C42, 0x0C44, 0x0C46, 0x0C48,
        0x0C4A, 0x0C4C, 0x0C4E, 0x0C50, 0x0C52, 0x0C54, 0x0C56, 0x0C58, 0x0C5C, 0x0C5E, 0x0C60, 0x0C62, 0x0C64,
        0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C72, 0x0C7C, 0x0C7E, 0x0C80, 0x0C82, 0x0C84, 0x0C88,
        0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0C9C, 0x0CA2, 0x0CA4, 0x0CA6, 0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE,
        0x0CB0, 0x0CB2, 0x0CB4, 0x0CB6, 0x0CB8, 0x0CBA, 0x0CBC, 0x0D20, 0x0D24, 0x0D26, 0x0D28, 0x0D2A, 0x0D2C,
        0x0D2E, 0x0D30, 0x0D32, 0x0D34, 0x0D38, 0x0D3C, 0x0D40, 0x0D44, 0x0D46, 0x0D48, 0x0D4A, 0x0D4C, 0x0D4E,
        0x0D50, 0x0D52, 0x0D54, 0x0D56, 0x0D58, 0x0D5A, 0x0D5C, 0x0D5E, 0x0D60, 0x0D62, 0x0D64, 0x0D66, 0x0D68,
        0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D7A, 0x0D7C, 0x0D80, 0x0D84, 0x0D86, 0x0D88,
        0x0D8A, 0x0D8E, 0x0E00, 0x0E02, 0x0E04, 0x0E0A, 0x0E0C, 0x0E0E, 0x0E10, 0x0E12, 0x0E18, 0x0E1A, 0x0E1C,
        0x0E1E, 0x0E20, 0x0E22, 0x0E24, 0x0E26, 0x0E28, 0x0E2A, 0x0E2C, 0x0E2E, 0x0E30, 0x0E32, 0x0E66, 0x0E72,
        0x0E76, 0x0E78, 0x0E7E, 0x0E86, 0x0E88, 0x0E8A, 0x0E8C, 0x0E8E, 0x0E90, 0x0E92, 0x0E94, 0x0E96, 0x0E98,
        0x0E9A, 0x0E9C, 0x0EA2, 0x0EA4, 0x0EA6, 0x0EA8, 0x0EAA, 0x0EAC, 0x0EAE, 0x0EB0, 0x0EB2, 0x0EB4, 0x0EB6,
        0x0EB8, 0x0EBA, 0x0EBC, 0x0EBE, 0x0EC0, 0x0EC2, 0x0EC8, 0x0ECA, 0x0ECC, 0x0ECE, 0x0ED0, 0x0ED2, 0x0ED4,
        0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EE4, 0x0EE6, 0x0EE8, 0x0EEA, 0x0EEC, 0x0EEE,
        0x0EF0, 0x0EF2, 0x0EF4, 0x0EF6, 0x0EF8, 0x0EFA, 0x0EFC, 0x0EFE, 0x0F00, 0x0F04, 0x0F06, 0x0F08, 0x0F0A,
        0x0F0C, 0x0F0E, 0x0F10, 0x0F12, 0x0F14, 0x0F16, 0x0F18, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F22, 0x0F24, 0x0F26,
        0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30, 0x0F32, 0x0F34, 0x0F36, 0x0F38, 0x0F3A};
    st42.dgroup_words = {
        0x0AF8, 0x0B04, 0x0B12, 0x0C5A, 0x0C86, 0x0D78, 0x0D7E, 0x0D82, 0x0F02};
    st42.drawlib_words = {
        0x0AE6, 0x0B0A, 0x0C74, 0x0C76, 0x0C78, 0x0C7A, 0x0C8A, 0x0C8C, 0x0C8E, 0x0C90, 0x0D36, 0x0D3A, 0x0D3E,
        0x0D42, 0x0D8C, 0x0E14, 0x0E16, 0x0E7A, 0x0E7C, 0x0E80, 0x0E82, 0x0E84, 0x0E9E, 0x0EA0};
    st42.clip = 0x0016;
    st42.sine = 0x0136;
    st42.banks = 9;
    st42.events = false;
    st42.map_columns = 256;
    st42.strings = {{0x0B22, "S4.FNT"}, {0x0B2C, "rb"},     {0x0B2F, "S42.SNG"}, {0x0B70, "rb"}, {0x0B73, "S42.TIL"},
                    {0x0B80, "rb"},     {0x0B83, "S42.MID"},
                    {0x0BF6, "%s.PIC"}, {0x0BFD, "rb"},     {0x0C04, "no memory"},  // the bank loader
                    {0x0BE0, "rb"},     {0x0BE3, "JM.REF"}, {0x0BEC, "wb"}, {0x0BEF, "JM.REF"},  // record load, save
                    {0x0E06, "rb"},     {0x0EC4, "rb"}};  // font, palette
    const std::pair<uint16_t, uint16_t> exits42[2] = {{0x0B8B, 0}, {0x0BA3, 0x0BA1}};
    stage_exit_strings(st42, exits42, 'L');
    for (int i = 0; i < 9; ++i) st42.strings.push_back({banks4[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st42);

    // The third stage: st3 (ten banks, no tile-row file) and st32 (eleven
    // banks), their words derived as the second stage's are, from the copy
    // rows of their mains (st3's own body and its boss-fight drawing, st32's
    // row of the second stage's body), loaders and every family row they
    // carry; the boss routines' clip-window words hold the drawing library's
    // segment, their hit-effect, tick and end-marker words DGROUP's own.
    StageImageRow st3;
    st3.name = "st3";
    st3.dgroup = 0x175D;
    st3.far_seg = 0x1649;
    st3.drawlib_seg = 0x0CD0;
    st3.far_words = {
        0x0B02, 0x0B04, 0x0B06, 0x0B08, 0x0B0A, 0x0B0C, 0x0B0E, 0x0B10, 0x0B12, 0x0B14, 0x0B16, 0x0B1A, 0x0B1C,
        0x0B1E, 0x0B20, 0x0B22, 0x0B24, 0x0B28, 0x0B2C, 0x0B2E, 0x0B30, 0x0B32, 0x0B34, 0x0B36, 0x0B40, 0x0B50,
        0x0B56, 0x0B8C, 0x0BA0, 0x0BA2, 0x0BDE, 0x0BE0, 0x0BE2, 0x0BE4, 0x0BE6, 0x0BF2, 0x0C08, 0x0C0A, 0x0C2C,
        0x0C42, 0x0C44, 0x0C46, 0x0C48, 0x0C4A, 0x0C4C, 0x0C4E, 0x0C50, 0x0C52, 0x0C54, 0x0C56, 0x0C58, 0x0C5A,
        0x0C5C, 0x0C60, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C72, 0x0C74, 0x0C76, 0x0C78,
        0x0C7A, 0x0C7E, 0x0C80, 0x0C82, 0x0C84, 0x0C86, 0x0C88, 0x0C8A, 0x0C8C, 0x0C92, 0x0C94, 0x0C98, 0x0C9A,
        0x0C9C, 0x0C9E, 0x0CA0, 0x0CA2, 0x0CA4, 0x0CA6, 0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB0, 0x0CB2, 0x0CB4,
        0x0D1A, 0x0D1E, 0x0D20, 0x0D22, 0x0D24, 0x0D26, 0x0D28, 0x0D2A, 0x0D2C, 0x0D2E, 0x0D32, 0x0D36, 0x0D3A,
        0x0D3E, 0x0D40, 0x0D42, 0x0D44, 0x0D46, 0x0D48, 0x0D4A, 0x0D4C, 0x0D4E, 0x0D50, 0x0D52, 0x0D54, 0x0D56,
        0x0D58, 0x0D5A, 0x0D5C, 0x0D5E, 0x0D60, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D7C, 0x0D7E, 0x0D80, 0x0D82,
        0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D92, 0x0D94, 0x0D96, 0x0D98, 0x0D9A, 0x0D9C, 0x0D9E, 0x0DA0,
        0x0DA2, 0x0DA4, 0x0DA6, 0x0DA8, 0x0DAA, 0x0DAE, 0x0DB0, 0x0DB2, 0x0DB4, 0x0DB8, 0x0E2A, 0x0E2C, 0x0E2E,
        0x0E34, 0x0E36, 0x0E38, 0x0E3A, 0x0E3C, 0x0E42, 0x0E44, 0x0E46, 0x0E48, 0x0E4A, 0x0E4C, 0x0E4E, 0x0E50,
        0x0E52, 0x0E54, 0x0E56, 0x0E58, 0x0E5A, 0x0E5C, 0x0E90, 0x0E9C, 0x0EA0, 0x0EA2, 0x0EA8, 0x0EB0, 0x0EB2,
        0x0EB4, 0x0EB6, 0x0EB8, 0x0EBA, 0x0EBC, 0x0EBE, 0x0EC0, 0x0EC2, 0x0EC4, 0x0EC6, 0x0ECC, 0x0ECE, 0x0ED0,
        0x0ED2, 0x0ED4, 0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EE4, 0x0EE6, 0x0EE8, 0x0EEA,
        0x0EEC, 0x0EF2, 0x0EF4, 0x0EF6, 0x0EF8, 0x0EFA, 0x0EFC, 0x0EFE, 0x0F00, 0x0F02, 0x0F04, 0x0F06, 0x0F08,
        0x0F0A, 0x0F0C, 0x0F0E, 0x0F10, 0x0F12, 0x0F14, 0x0F16, 0x0F18, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F20, 0x0F22,
        0x0F24, 0x0F26, 0x0F28, 0x0F2A, 0x0F2E, 0x0F30, 0x0F32, 0x0F34, 0x0F36, 0x0F38, 0x0F3A, 0x0F3C, 0x0F3E,
        0x0F40, 0x0F42, 0x0F44, 0x0F46, 0x0F48, 0x0F4C, 0x0F4E, 0x0F50, 0x0F52, 0x0F54, 0x0F56, 0x0F58, 0x0F5A,
        0x0F5C, 0x0F5E, 0x0F60, 0x0F62, 0x0F64};
    st3.dgroup_words = {
        0x0B18, 0x0B2A, 0x0C7C, 0x0C8E, 0x0C96, 0x0D72, 0x0DAC, 0x0F2C};
    st3.drawlib_words = {
        0x0B26, 0x0C5E, 0x0C62, 0x0C90, 0x0D30, 0x0D34, 0x0D38, 0x0D3C, 0x0D62, 0x0D64, 0x0D66, 0x0D68, 0x0D74,
        0x0D76, 0x0D78, 0x0D7A, 0x0DB6, 0x0E3E, 0x0E40, 0x0EA4, 0x0EA6, 0x0EAA, 0x0EAC, 0x0EAE, 0x0EC8, 0x0ECA};
    st3.clip = 0x000C;
    st3.sine = 0x015C;
    st3.classes = 0x00AE;
    st3.banks = 10;
    st3.tiles = false;
    st3.strings = {{0x0B38, "S3.FNT"}, {0x0B42, "rb"},     {0x0B45, "S3.SNG"}, {0x0B8E, "rb"}, {0x0B91, "S3.EVT"},
                   {0x0B99, "S3.OBJ"}, {0x0BA4, "rb"},     {0x0BA7, "S3.MID"}, {0x0BFE, "%s.PIC"}, {0x0C05, "rb"},
                   {0x0BE8, "rb"},     {0x0BEB, "JM.REF"}, {0x0E30, "rb"},     {0x0C0C, "no memory"},
                   {0x0D8E, "rb"},     {0x0BF4, "wb"},     {0x0BF7, "JM.REF"}};
    // Esc leaves through exit A, to st32's route.
    const std::pair<uint16_t, uint16_t> exits3[2] = {{0x0BAF, 0}, {0x0BC7, 0x0BC5}};
    stage_exit_strings(st3, exits3, 'Z');
    const uint16_t banks3[10] = {0x0B52, 0x0B58, 0x0B5B, 0x0B5F, 0x0B66, 0x0B6B, 0x0B71, 0x0B77, 0x0B7D, 0x0B84};
    for (int i = 0; i < 10; ++i) st3.strings.push_back({banks3[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st3);

    StageImageRow st32;
    st32.name = "st32";
    st32.dgroup = 0x189D;
    st32.far_seg = 0x1789;
    st32.drawlib_seg = 0x0E09;
    st32.far_words = {
        0x0AFC, 0x0B1C, 0x0B28, 0x0B32, 0x0B42, 0x0B48, 0x0B86, 0x0B94, 0x0BA8, 0x0BAA, 0x0BE6, 0x0BE8, 0x0BEA,
        0x0BEC, 0x0BEE, 0x0BF0, 0x0BFC, 0x0C12, 0x0C14, 0x0C36, 0x0C4C, 0x0C4E, 0x0C50, 0x0C52, 0x0C54, 0x0C56,
        0x0C58, 0x0C5A, 0x0C5C, 0x0C5E, 0x0C60, 0x0C62, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6E, 0x0C70, 0x0C72,
        0x0C74, 0x0C76, 0x0C78, 0x0C7A, 0x0C7C, 0x0C7E, 0x0C80, 0x0C82, 0x0C84, 0x0C8E, 0x0C90, 0x0C92, 0x0C94,
        0x0C96, 0x0C9A, 0x0CA4, 0x0CA6, 0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB4, 0x0CB6, 0x0CB8, 0x0CBA, 0x0CBC,
        0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA, 0x0CCC, 0x0CCE, 0x0D36, 0x0D3A, 0x0D3C, 0x0D3E,
        0x0D40, 0x0D42, 0x0D44, 0x0D46, 0x0D48, 0x0D4A, 0x0D4E, 0x0D52, 0x0D56, 0x0D5A, 0x0D5C, 0x0D5E, 0x0D60,
        0x0D62, 0x0D64, 0x0D66, 0x0D68, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D7C, 0x0D80,
        0x0D82, 0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D8E, 0x0D90, 0x0D92, 0x0D94, 0x0D96, 0x0D98, 0x0D9A,
        0x0D9C, 0x0D9E, 0x0DA0, 0x0DA2, 0x0DA4, 0x0DA6, 0x0DA8, 0x0DB0, 0x0DB4, 0x0DB6, 0x0DB8, 0x0DBA, 0x0DBC,
        0x0DC0, 0x0E32, 0x0E34, 0x0E36, 0x0E3C, 0x0E3E, 0x0E40, 0x0E42, 0x0E44, 0x0E4A, 0x0E4C, 0x0E4E, 0x0E50,
        0x0E52, 0x0E54, 0x0E56, 0x0E58, 0x0E5A, 0x0E5C, 0x0E5E, 0x0E60, 0x0E62, 0x0E64, 0x0E98, 0x0EA4, 0x0EA8,
        0x0EAA, 0x0EB0, 0x0EB8, 0x0EBA, 0x0EBC, 0x0EBE, 0x0EC0, 0x0EC2, 0x0EC4, 0x0EC6, 0x0EC8, 0x0ECA, 0x0ECC,
        0x0ECE, 0x0ED4, 0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EE4, 0x0EE6, 0x0EE8, 0x0EEA,
        0x0EEC, 0x0EEE, 0x0EF0, 0x0EF2, 0x0EF4, 0x0EFA, 0x0EFC, 0x0EFE, 0x0F00, 0x0F02, 0x0F04, 0x0F06, 0x0F08,
        0x0F0A, 0x0F0C, 0x0F0E, 0x0F10, 0x0F12, 0x0F14, 0x0F16, 0x0F18, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F20, 0x0F22,
        0x0F24, 0x0F26, 0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30, 0x0F32, 0x0F36, 0x0F38, 0x0F3A, 0x0F3C, 0x0F3E,
        0x0F40, 0x0F42, 0x0F44, 0x0F46, 0x0F48, 0x0F4A, 0x0F4C, 0x0F4E, 0x0F50, 0x0F54, 0x0F56, 0x0F58, 0x0F5A,
        0x0F5C, 0x0F5E, 0x0F60, 0x0F62, 0x0F64, 0x0F66, 0x0F68, 0x0F6A, 0x0F6C};
    st32.dgroup_words = {
        0x0B02, 0x0C6C, 0x0C98, 0x0DAA, 0x0DAC, 0x0DAE, 0x0DB2, 0x0F34};
    st32.drawlib_words = {
        0x0AEE, 0x0C86, 0x0C88, 0x0C8A, 0x0C8C, 0x0C9C, 0x0C9E, 0x0CA0, 0x0CA2, 0x0D4C, 0x0D50, 0x0D54, 0x0D58,
        0x0D78, 0x0D7A, 0x0D7E, 0x0DBE, 0x0E46, 0x0E48, 0x0EAC, 0x0EAE, 0x0EB2, 0x0EB4, 0x0EB6, 0x0ED0, 0x0ED2};
    st32.clip = 0x0010;
    st32.sine = 0x013A;
    st32.banks = 11;
    st32.strings = {{0x0B2A, "S3.FNT"}, {0x0B34, "rb"},     {0x0B37, "S3.SNG"}, {0x0B88, "rb"}, {0x0B8B, "S3.TIL"},
                    {0x0B96, "rb"},     {0x0B99, "S3.EVT"}, {0x0BA1, "S3.OBJ"}, {0x0BAC, "rb"}, {0x0BAF, "S3.MID"},
                    {0x0C08, "%s.PIC"}, {0x0C0F, "rb"},     {0x0BF2, "rb"},     {0x0BF5, "JM.REF"},
                    {0x0E38, "rb"},     {0x0C16, "no memory"}, {0x0CB0, "rb"}, {0x0BFE, "wb"}, {0x0C01, "JM.REF"}};
    // The game over leaves through exit A; its route letter (K here) tells it
    // from exit B's in the run.
    const std::pair<uint16_t, uint16_t> exits32[2] = {{0x0BB7, 0}, {0x0BCF, 0x0BCD}};
    stage_exit_strings(st32, exits32, 'K');
    const uint16_t banks32[11] = {0x0B44, 0x0B4A, 0x0B52, 0x0B55, 0x0B59, 0x0B60,
                                  0x0B65, 0x0B6B, 0x0B71, 0x0B77, 0x0B7E};
    for (int i = 0; i < 11; ++i) st32.strings.push_back({banks32[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st32);
    return rows;
}

}  // namespace

const StageImageRow &stage_image_row(const std::string &name) {
    static const std::vector<StageImageRow> rows = stage_rows();
    for (const StageImageRow &r : rows)
        if (name == r.name) return r;
    throw std::invalid_argument("stage image: no row for " + name);
}

GuestProgramImage stage_program_image(const StageImageRow &row) {
    GuestProgramImage im;
    im.name = row.name;
    im.dgroup = row.dgroup;
    im.data_bytes = 0x1000;
    add_program_voice_driver(im);
    for (uint16_t w : row.far_words) im.segment_words.push_back({w, row.far_seg});
    for (uint16_t w : row.dgroup_words) im.segment_words.push_back({w, row.dgroup});
    for (uint16_t w : row.drawlib_words) im.segment_words.push_back({w, row.drawlib_seg});
    const uint16_t window[4] = {0, 319, 0, 199};
    for (int i = 0; i < 4; ++i) im.plain_words.push_back({row.drawlib_seg, (uint16_t)(row.clip + 2 * i), window[i]});
    for (int d = 0; d <= 90; ++d)
        im.plain_words.push_back({row.dgroup, (uint16_t)(row.sine + 2 * d),
                                  (uint16_t)std::lround(10000.0 * std::sin(d * 3.14159265358979323846 / 180.0))});
    for (uint16_t i = 0; i < 9; ++i) {
        const uint16_t at = (uint16_t)(row.classes + 6 * i);
        im.plain_words.push_back({row.dgroup, (uint16_t)(at + 2), STAGE_CLASS_ENERGY});
    }
    im.strings = row.strings;
    return im;
}

std::vector<uint8_t> stage_object_path(const std::vector<int16_t> &x, const std::vector<int16_t> &y) {
    if (x.size() != y.size() || x.size() > 255) throw std::invalid_argument("stage object path: unequal or too long");
    std::vector<uint8_t> out = {(uint8_t)x.size()};
    for (const auto *axis : {&x, &y})
        for (int16_t v : *axis) {
            out.push_back((uint8_t)v);
            out.push_back((uint8_t)((uint16_t)v >> 8));
        }
    return out;
}

std::vector<uint8_t> stage_song_file(uint8_t key) {
    const MidiBytes track = midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(48, 0, 60),
                                        midi_note_on(0, 0, 64, 100), midi_note_off(48, 0, 64),
                                        midi_note_on(0, 0, 67, 100), midi_note_off(48, 0, 67), midi_end_of_track()});
    return song_scramble(midi_file(0, 96, {track}), key);
}

std::vector<uint8_t> stage_record_file(const std::vector<std::vector<std::vector<uint8_t>>> &records, int blocks) {
    return stage_record_file(records, blocks, 128);
}

std::vector<uint8_t> stage_record_file(const std::vector<std::vector<std::vector<uint8_t>>> &records, int blocks,
                                       size_t count) {
    std::vector<uint8_t> out;
    for (size_t r = 0; r < count; ++r) {
        const std::vector<std::vector<uint8_t>> *rec = r < records.size() ? &records[r] : nullptr;
        const size_t n = rec && !rec->empty() ? (*rec)[0].size() : 0;
        if (n > 255) throw std::invalid_argument("stage records: more than 255 entries in a record");
        out.push_back((uint8_t)n);
        for (int b = 0; b < blocks && n; ++b) {
            if ((size_t)b >= rec->size() || (*rec)[b].size() != n)
                throw std::invalid_argument("stage records: arrays of unequal length");
            out.insert(out.end(), (*rec)[b].begin(), (*rec)[b].end());
        }
    }
    return out;
}

std::vector<uint8_t> stage_midi_block() {
    std::vector<uint8_t> b(199);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)(i % 0x80);
    b[0] = 0xF0;
    b[198] = 0xF7;
    return b;
}

std::vector<uint8_t> stage_ref_record(uint8_t device, uint16_t lives) {
    std::vector<uint8_t> ref = game_folder_ref_record();
    ref[0] = device;
    ref[6] = (uint8_t)lives;
    ref[7] = (uint8_t)(lives >> 8);
    return ref;
}

void stage_bank_dac(int k, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)(5 * k + 2);
    rgb[1] = (uint8_t)(60 - 4 * k);
    rgb[2] = (uint8_t)((k * 17) & 63);
}

namespace {

// Bank k of a stage folder: `items` items of the bank's size, filled with
// the bank's colour, and a palette holding that colour.
Bytes stage_bank_file(const StageFolderFiles &files, int k, size_t items) {
    Bytes palette = palette_bytes();
    uint8_t rgb[3];
    stage_bank_dac(k, rgb);
    palette_set(palette, stage_bank_colour(k), rgb[0], rgb[1], rgb[2]);
    PictureItem it;
    it.width = files.item_w;
    it.height = files.item_h;
    if ((size_t)k < files.bank_item_sizes.size() && files.bank_item_sizes[k].first) {
        it.width = files.bank_item_sizes[k].first;
        it.height = files.bank_item_sizes[k].second;
    }
    it.pixels.assign((size_t)it.width * it.height, stage_bank_colour(k));
    return picture_bank8(palette, std::vector<PictureItem>(items, it));
}

}  // namespace

StageFolderFiles stage2_game_over_files() {
    StageFolderFiles files;
    // The sixth member of a wave stands at x = 5 x 29 = 145, and an object
    // at y 170 meets the craft where its entry leaves it.
    files.item_w = 29;
    files.item_h = 30;
    files.items = 3;
    files.spawns.assign(1, {});
    for (int r = 1; r < 128; ++r)
        files.spawns.push_back({{255, 255, 255, 255, 255, 0}, std::vector<uint8_t>(6, 10), std::vector<uint8_t>(6, 0)});
    files.object_types = {stage_object_path(std::vector<int16_t>(40, 0), std::vector<int16_t>(40, 170))};
    return files;
}

bool game_folder_stage(const std::string &dir, const std::string &name, const StageFolderFiles &files) {
    const StageImageRow &row = stage_image_row(name);
    if (!game_folder_add_program(dir, stage_program_image(row))) return false;
    // The row's strings in their order: font, song mode and name, tile-row
    // mode and name (a row without tiles has neither), schedule mode and
    // name, object types (a row without events has neither), MIDI mode and
    // name, ...; the bank names last.
    const auto &s = row.strings;
    size_t at = row.tiles ? 5 : 3;  // the first string after the tile-row file's
    const size_t events = at + 1;
    if (row.events) at += 3;
    const size_t midi = at + 1;
    if (s.size() < midi + 1 + (size_t)row.banks)
        throw std::invalid_argument("stage folder: the row's strings are not the stage loader's");
    std::vector<uint8_t> types;
    for (const auto &t : files.object_types) {
        types.insert(types.end(), t.begin(), t.end());
    }
    types.push_back((uint8_t)files.object_types.size());
    types.push_back((uint8_t)(files.object_types.size() >> 8));
    bool ok = write_bytes(dir + "/" + s[0].second, font_pattern_file(FONT_FILE_16)) &&
              write_bytes(dir + "/" + s[2].second, stage_song_file(files.song_key)) &&
              write_bytes(dir + "/" + s[midi].second, stage_midi_block()) &&
              write_bytes(dir + "/JM.REF", stage_ref_record(files.device, files.lives));
    if (ok && row.tiles) ok = write_bytes(dir + "/" + s[4].second, stage_record_file(files.tile_rows, 1, row.map_columns));
    if (ok && row.events) {
        ok = write_bytes(dir + "/" + s[events].second, stage_record_file(files.spawns, 3)) &&
             write_bytes(dir + "/" + s[events + 1].second, types);
    }
    for (int k = 0; k < row.banks && ok; ++k)
        ok = write_bytes(dir + "/" + s[s.size() - row.banks + k].second + ".PIC", stage_bank_file(files, k, files.items));
    return ok;
}


// ---- The later interludes -------------------------------------------------------------------

namespace {

struct LaterInterludeRow {
    const char *name;
    std::vector<int> items;  // per shot: the items of its bank
    char route;
    const char *next;
    uint16_t far_seg, drawlib_seg, clip;  // clip: offset of ClipWindow.left in the drawing library
    std::vector<uint16_t> far_words, drawlib_words, dgroup_words;
    std::vector<std::pair<uint16_t, std::string>> strings;
};

// The words each program's routines go through: those of the copy rows of
// its main, scene routines (show frame, tick wait, start-up and exit steps)
// and the libraries they call (derived ones, such as the music player's
// words after its first, included); the tick flag's and the speaker's bend
// range's hold DGROUP's own paragraph, the drawing buffer's, the clip
// window's and the glyph cell's the drawing library's segment. The strings of the start-up, the record
// load, the bank and palette loaders, the exit and the shots' banks and
// palettes. A shot's bank holds as many items as its frame draws and its
// bank release reach (vis4's first shot draws two items past its release's
// count, vis5's first and fourth one each).
const std::vector<LaterInterludeRow> &later_rows() {
    static const std::vector<LaterInterludeRow> rows = {
    {"vis2", {3, 3, 4, 2, 3, 12}, 'Y', "start", 0x0F38, 0x059D, 0x000E,
     // words:vis2:far
     {
         0x0CE8, 0x0CEA, 0x0CEE, 0x0CFA, 0x0D38, 0x0D3A, 0x0D48, 0x0D4A, 0x0D62, 0x0D64, 0x0D66, 0x0D68,
         0x0D6A, 0x0D76, 0x0D78, 0x0D9A, 0x0DA6, 0x0DA8, 0x0DAC, 0x0DAE, 0x0DB0, 0x0DB2, 0x0DB4, 0x0DB6,
         0x0DB8, 0x0DBA, 0x0DBC, 0x0DBE, 0x0DC0, 0x0DC2, 0x0DC4, 0x0E1E, 0x0E20, 0x0E22, 0x0E28, 0x0E2A,
         0x0E2C, 0x0E2E, 0x0E30, 0x0E36, 0x0EDE, 0x0EE0, 0x0EE2, 0x0EE4, 0x0EE6, 0x0EEC, 0x0EEE, 0x0EF0,
         0x0EF2, 0x0EF4, 0x0EF6, 0x0EF8, 0x0EFA, 0x0EFC, 0x0EFE, 0x0F00, 0x0F02, 0x0F04, 0x0F06, 0x0F08,
         0x0F0A, 0x0F0C, 0x0F0E, 0x0F10, 0x0F12, 0x0F14, 0x0F16, 0x0F18, 0x0F1A, 0x0F1C, 0x0F1E, 0x0F20,
         0x0F22, 0x0F24, 0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30, 0x0F32, 0x0F34, 0x0F36, 0x0F38, 0x0F3A,
         0x0F3C, 0x0F3E, 0x0F40, 0x0F42, 0x0F46, 0x0F48, 0x0F4A, 0x0F4C, 0x0F4E, 0x0F50, 0x0F52, 0x0F54,
         0x0F56, 0x0F58, 0x0F5A, 0x0F5C, 0x0F5E,
     },
     // words:vis2:drawlib
     {
         0x0CE6, 0x0CEC, 0x0E32, 0x0E34, 0x0E50,
     },
     // words:vis2:dgroup
     {
         0x0CE4, 0x0F26,
     },
     {
         {0x0CDA, "rb"},  // record mode
         {0x0CDD, "JM.REF"},  // record
         {0x0CF0, "S1"},  // bank
         {0x0CF3, "S1.PAL"},  // palette
         {0x0CFC, "S2"},  // bank
         {0x0D00, "S2.PAL"},  // palette
         {0x0D07, "S3"},  // bank
         {0x0D0A, "S3.PAL"},  // palette
         {0x0D11, "S4"},  // bank
         {0x0D15, "S4.PAL"},  // palette
         {0x0D1C, "S5"},  // bank
         {0x0D1F, "S5.PAL"},  // palette
         {0x0D26, "S6"},  // bank
         {0x0D29, "S6.PAL"},  // palette
         {0x0D30, "V2.FNT"},  // font
         {0x0D3C, "rb"},  // song mode
         {0x0D3F, "VIS2.MUS"},  // song
         {0x0D4C, "Y"},  // exit
         {0x0D4E, "n"},  // exit
         {0x0D50, "A"},  // exit
         {0x0D52, "do2.exe"},  // exit
         {0x0D5A, "do2.exe"},  // exit
         {0x0D6C, "%s.PIC"},  // bank format
         {0x0D73, "rb"},  // bank mode
         {0x0D7A, "no memory"},  // bank message
         {0x0E24, "rb"},  // font mode
         {0x0EE8, "rb"},  // palette mode
     }},
    {"vis4", {40, 2, 3, 1, 1, 3, 1, 4}, 'B', "st42", 0x0F7D, 0x05E1, 0x0018,
     // words:vis4:far
     {
         0x0C92, 0x0C94, 0x0C98, 0x0CA4, 0x0CF4, 0x0CF6, 0x0D04, 0x0D06, 0x0D08, 0x0D20, 0x0D22, 0x0D24,
         0x0D26, 0x0D28, 0x0D2A, 0x0D2C, 0x0D38, 0x0D3A, 0x0D5C, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72,
         0x0D74, 0x0D76, 0x0D78, 0x0D7A, 0x0D7C, 0x0D7E, 0x0D80, 0x0D82, 0x0DDC, 0x0DDE, 0x0DE0, 0x0DE6,
         0x0DE8, 0x0DEA, 0x0DEC, 0x0DEE, 0x0DF4, 0x0E9C, 0x0E9E, 0x0EA0, 0x0EA2, 0x0EA4, 0x0EAA, 0x0EAC,
         0x0EAE, 0x0EB0, 0x0EB2, 0x0EB4, 0x0EB6, 0x0EB8, 0x0EBA, 0x0EBC, 0x0EBE, 0x0EC0, 0x0EC2, 0x0EC4,
         0x0EC6, 0x0EC8, 0x0ECA, 0x0ECC, 0x0ECE, 0x0ED0, 0x0ED2, 0x0ED4, 0x0ED6, 0x0ED8, 0x0EDA, 0x0EDC,
         0x0EDE, 0x0EE0, 0x0EE2, 0x0EE6, 0x0EE8, 0x0EEA, 0x0EEC, 0x0EEE, 0x0EF0, 0x0EF2, 0x0EF4, 0x0EF6,
         0x0EF8, 0x0EFA, 0x0EFC, 0x0EFE, 0x0F00, 0x0F04, 0x0F06, 0x0F08, 0x0F0A, 0x0F0C, 0x0F0E, 0x0F10,
         0x0F12, 0x0F14, 0x0F16, 0x0F18, 0x0F1A, 0x0F1C,
     },
     // words:vis4:drawlib
     {
         0x0C90, 0x0C96, 0x0DF0, 0x0DF2, 0x0E0E,
     },
     // words:vis4:dgroup
     {
         0x0C8E, 0x0EE4,
     },
     {
         {0x0C83, "rb"},  // record mode
         {0x0C86, "JM.REF"},  // record
         {0x0C9A, "S1"},  // bank
         {0x0C9D, "S1.PAL"},  // palette
         {0x0CA6, "S2"},  // bank
         {0x0CA9, "S2.PAL"},  // palette
         {0x0CB0, "S3"},  // bank
         {0x0CB3, "S3.PAL"},  // palette
         {0x0CBA, "S4"},  // bank
         {0x0CBD, "S4.PAL"},  // palette
         {0x0CC4, "S5"},  // bank
         {0x0CC7, "S5.PAL"},  // palette
         {0x0CCE, "S6"},  // bank
         {0x0CD1, "S6.PAL"},  // palette
         {0x0CD8, "S7"},  // bank
         {0x0CDB, "S7.PAL"},  // palette
         {0x0CE2, "S8"},  // bank
         {0x0CE5, "S8.PAL"},  // palette
         {0x0CEC, "V4.FNT"},  // font
         {0x0CF8, "rb"},  // song mode
         {0x0CFB, "VIS4.MUS"},  // song
         {0x0D0A, "B"},  // exit
         {0x0D0C, "n"},  // exit
         {0x0D0E, "A"},  // exit
         {0x0D10, "do2.exe"},  // exit
         {0x0D18, "do2.exe"},  // exit
         {0x0D2E, "%s.PIC"},  // bank format
         {0x0D35, "rb"},  // bank mode
         {0x0D3C, "no memory"},  // bank message
         {0x0DE2, "rb"},  // font mode
         {0x0EA6, "rb"},  // palette mode
     }},
    {"vis5", {2, 4, 2, 3, 1}, 'E', "st62", 0x0EF1, 0x0556, 0x000C,
     // words:vis5:far
     {
         0x0B8E, 0x0B90, 0x0B96, 0x0BA2, 0x0BBC, 0x0BCA, 0x0BD8, 0x0BE4, 0x0BE6, 0x0BF4, 0x0BF6, 0x0BF8,
         0x0C10, 0x0C12, 0x0C14, 0x0C16, 0x0C18, 0x0C1A, 0x0C1C, 0x0C28, 0x0C2A, 0x0C4C, 0x0C5A, 0x0C5C,
         0x0C5E, 0x0C60, 0x0C62, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C72, 0x0CCC,
         0x0CCE, 0x0CD0, 0x0CD6, 0x0CD8, 0x0CDA, 0x0CDC, 0x0CDE, 0x0CE4, 0x0D8C, 0x0D8E, 0x0D90, 0x0D92,
         0x0D94, 0x0D9A, 0x0D9C, 0x0D9E, 0x0DA0, 0x0DA2, 0x0DA4, 0x0DA6, 0x0DA8, 0x0DAA, 0x0DAC, 0x0DAE,
         0x0DB0, 0x0DB2, 0x0DB4, 0x0DB6, 0x0DB8, 0x0DBA, 0x0DBC, 0x0DBE, 0x0DC0, 0x0DC2, 0x0DC4, 0x0DC6,
         0x0DC8, 0x0DCA, 0x0DCC, 0x0DCE, 0x0DD0, 0x0DD2, 0x0DD6, 0x0DD8, 0x0DDA, 0x0DDC, 0x0DDE, 0x0DE0,
         0x0DE2, 0x0DE4, 0x0DE6, 0x0DE8, 0x0DEA, 0x0DEC, 0x0DEE, 0x0DF0, 0x0DF4, 0x0DF6, 0x0DF8, 0x0DFA,
         0x0DFC, 0x0DFE, 0x0E00, 0x0E02, 0x0E04, 0x0E06, 0x0E08, 0x0E0A, 0x0E0C,
     },
     // words:vis5:drawlib
     {
         0x0B92, 0x0BA4, 0x0CE0, 0x0CE2, 0x0CFE,
     },
     // words:vis5:dgroup
     {
         0x0B94, 0x0BB0, 0x0BBE, 0x0BCC, 0x0BDA, 0x0DD4,
     },
     {
         {0x0B83, "rb"},  // record mode
         {0x0B86, "JM.REF"},  // record
         {0x0B98, "S1"},  // bank
         {0x0B9B, "S1.PAL"},  // palette
         {0x0BA6, "S2"},  // bank
         {0x0BA9, "S2.PAL"},  // palette
         {0x0BB2, "S3"},  // bank
         {0x0BB5, "S3.PAL"},  // palette
         {0x0BC0, "S4"},  // bank
         {0x0BC3, "S4.PAL"},  // palette
         {0x0BCE, "S5"},  // bank
         {0x0BD1, "S5.PAL"},  // palette
         {0x0BDC, "V5.FNT"},  // font
         {0x0BE8, "rb"},  // song mode
         {0x0BEB, "VIS5.MUS"},  // song
         {0x0BFA, "E"},  // exit
         {0x0BFC, "n"},  // exit
         {0x0BFE, "A"},  // exit
         {0x0C00, "do2.exe"},  // exit
         {0x0C08, "do2.exe"},  // exit
         {0x0C1E, "%s.PIC"},  // bank format
         {0x0C25, "rb"},  // bank mode
         {0x0C2C, "no memory"},  // bank message
         {0x0CD2, "rb"},  // font mode
         {0x0D96, "rb"},  // palette mode
     }},
    };
    return rows;
}

const LaterInterludeRow &later_row(const std::string &name) {
    for (const LaterInterludeRow &r : later_rows())
        if (name == r.name) return r;
    throw std::invalid_argument("later interlude: no row for " + name);
}

}  // namespace

void later_item_dac(int k, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)(63 - k);
    rgb[1] = (uint8_t)((7 * k + 5) & 63);
    rgb[2] = (uint8_t)((k * 23 + 11) & 63);
}

LaterInterludeRoute later_interlude_route(const std::string &name) {
    const LaterInterludeRow &r = later_row(name);
    return {(int)r.items.size(), r.route, r.next};
}

GuestProgramImage later_interlude_image(const std::string &name) {
    const LaterInterludeRow &r = later_row(name);
    GuestProgramImage im = scene_image(r.name);
    for (uint16_t w : r.far_words) im.segment_words.push_back({w, r.far_seg});
    for (uint16_t w : r.drawlib_words) im.segment_words.push_back({w, r.drawlib_seg});
    for (uint16_t w : r.dgroup_words) im.segment_words.push_back({w, im.dgroup});
    scene_clip_words(im, r.drawlib_seg, r.clip);
    im.strings = r.strings;
    // The dialogue table: far pointers to the lines in DGROUP, at the places
    // the runner's text table gives for the program.
    int line = 0;
    for (const TextPatch *t = g_do2_texts; t->program; ++t) {
        if (name != t->program) continue;
        const uint16_t at = (uint16_t)(t->image_offset - (uint32_t)im.dgroup * 16u);
        im.plain_words.push_back({im.dgroup, at, t->expect_off});
        im.segment_words.push_back({(uint16_t)(at + 2), t->expect_seg});
        im.strings.push_back({t->expect_off, "Line " + std::to_string(line++)});
    }
    return im;
}

bool game_folder_later_interlude(const std::string &dir, const std::string &name) {
    const LaterInterludeRow &r = later_row(name);
    if (!game_folder_add_program(dir, later_interlude_image(name))) return false;
    Bytes palette = palette_bytes();
    uint8_t rgb[3];
    interlude_line_dac(rgb);
    palette_set(palette, 1, rgb[0], rgb[1], rgb[2]);
    std::vector<PictureItem> items;
    int most = 0;
    for (int n : r.items) most = n > most ? n : most;
    for (int k = 0; k < most; ++k) {
        later_item_dac(k, rgb);
        scene_bar(items, palette, later_item_w(k), later_item_h(k), later_item_colour(k), rgb, (k & 1) != 0);
    }
    const std::string n(1, r.name[3]);
    bool ok = scene_files(dir, ("V" + n + ".FNT").c_str(), ("VIS" + n + ".MUS").c_str(), game_folder_ref_record());
    for (size_t s = 0; s < r.items.size() && ok; ++s) {
        const std::string base = dir + "/S" + std::to_string(s + 1);
        const std::vector<PictureItem> bank(items.begin(), items.begin() + r.items[s]);
        ok = write_bytes(base + ".PIC", picture_bank8(palette_bytes(), bank)) && write_bytes(base + ".PAL", palette);
    }
    return ok;
}

// Enough items in every bank for the highest item a sixth-stage routine
// draws (the panel's weapon box is item 12).
constexpr size_t SIXTH_BANK_ITEMS = 16;

bool game_folder_sixth_stage(const std::string &dir, const std::string &name, const StageFolderFiles &files) {
    const StageImageRow &row = stage_image_row(name);
    if (!game_folder_add_program(dir, stage_program_image(row))) return false;
    // The row's strings: font, song mode and name, MIDI mode and name, ...;
    // the ten bank names last.
    const auto &s = row.strings;
    if (s.size() < 15) throw std::invalid_argument("sixth-stage folder: the row's strings are not the stage loader's");
    bool ok = write_bytes(dir + "/" + s[0].second, font_pattern_file(FONT_FILE_16)) &&
              write_bytes(dir + "/" + s[2].second, stage_song_file(files.song_key)) &&
              write_bytes(dir + "/" + s[4].second, stage_midi_block()) &&
              write_bytes(dir + "/JM.REF", stage_ref_record(files.device, files.lives));
    for (int k = 0; k < 10 && ok; ++k)
        ok = write_bytes(dir + "/" + s[s.size() - 10 + k].second + ".PIC", stage_bank_file(files, k, SIXTH_BANK_ITEMS));
    return ok;
}

// ---- Speech ----------------------------------------------------------------------------------

std::vector<uint8_t> speech_clip_file() {
    Bytes wave;
    for (uint32_t i = 0; i < SPEECH_CLIP_SAMPLES; ++i)
        wave.push_back(i % SPEECH_CLIP_PERIOD < SPEECH_CLIP_PERIOD / 2 ? SPEECH_CLIP_HIGH : SPEECH_CLIP_LOW);
    Bytes blocks;
    voc_sound(blocks, (uint8_t)(256 - 1000000 / SPEECH_CLIP_RATE), wave);
    voc_end(blocks);
    return voc_file(blocks);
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
    // The message fits the 16 bytes below main's words at 1620h.
    im.strings = {{MSG_ARGS, "usage: pro3"}};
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
    0x16DC, 0x16DE, 0x16E2, 0x16E4, 0x16E6, 0x16E8, 0x16EA, 0x16EC, 0x16EE,          //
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
// song name and length tables, the speaker voice's word of the bend range.
const uint16_t kPro3DgroupWords[] = {0x1744, 0x1746, 0x16E0};

// Where the image keeps song 2's file name: the last entry of the first
// clip-name table, whose clips 0-3 alone the program's scenes play.
constexpr uint16_t PRO3_CLIP_NAMES = 0x0414, PRO3_BUFFERED_NAMES = 0x0574;
constexpr uint16_t PRO3_SONG_NAME = PRO3_CLIP_NAMES + 13 * 26;
constexpr uint16_t PRO3_SONG_TABLE = 0x02A8;  // g_song_names, then the lengths 312 bytes on
constexpr uint8_t PRO3_SONG_KEY = 0x5A;

// An animation of `frames` frames: the first the colour's palette packet,
// then the whole picture in that colour as a byte-run chunk, each of its 200
// lines three runs of the one byte; every later frame empty, so that the
// picture stays.
std::string prologue_solid_fli(uint8_t colour, uint16_t frames = 1) {
    uint8_t rgb[3];
    prologue_colour_dac(colour, rgb);
    const std::string color_chunk = fli_chunk(11, fli_u16(1) + fli_bytes({colour, 1, rgb[0], rgb[1], rgb[2]}));
    std::string brun;
    for (int y = 0; y < 200; ++y) brun += fli_bytes({3, 127, colour, 127, colour, 66, colour});
    std::string out = fli_file_header(0xAF11, frames) + fli_frame(2, color_chunk + fli_chunk(15, brun));
    for (uint16_t k = 1; k < frames; ++k) out += fli_frame(0, "");
    return out;
}

// The folders' song at 96 ticks a quarter note, or at another division:
// the bytes' count does not depend on it.
MidiBytes prologue_song(uint16_t division = 96) {
    return midi_file(0, division, {midi_track({midi_tempo(0, 500000), midi_note_on(0, 0, 60, 100),
                                               midi_note_off(48, 0, 60), midi_end_of_track(0)})});
}

// The song scrambled the way the song files are, with a one-byte key.
MidiBytes prologue_scrambled_song(uint8_t key, uint16_t division = 96) {
    MidiBytes song = prologue_song(division);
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
void prologue_add_song(GuestProgramImage &im, uint16_t table, int n, uint16_t name_at, size_t bytes = 0) {
    const size_t length = bytes ? bytes : prologue_song().size();
    // The program holds a song's length in a word: a song of 64 KiB or more
    // has no length it could be given, and its low 16 bits would be another.
    if (length > 0xFFFF) throw std::invalid_argument("prologue song: 64 KiB or more has no length word");
    im.strings.push_back({name_at, "S" + std::to_string(n) + ".MID"});
    im.plain_words.push_back({im.dgroup, (uint16_t)(table + 4 * n), name_at});
    im.segment_words.push_back({(uint16_t)(table + 4 * n + 2), im.dgroup});
    im.plain_words.push_back({im.dgroup, (uint16_t)(table + 312 + 2 * n), (uint16_t)length});
}

// The prologue programs' two voice drivers: CT-VOICE at paragraph `ctvoice`,
// CTVDSK at `ctvdsk`.
void prologue_add_drivers(GuestProgramImage &im, uint16_t ctvoice, uint16_t ctvdsk) {
    add_voice_driver(im, ctvoice, "CT-VOICE");
    add_voice_driver(im, ctvdsk, "CTVDSK");
}

// Clips `first` to `last` of the 13-byte clip-name table at DGROUP `table`
// name the folder's speech clip; with `sizes`, the DGROUP table of the
// words that give each clip's length to the loader that reads it into
// memory, their words hold the clip file's length.
void prologue_add_clips(GuestProgramImage &im, uint16_t table, int first, int last, uint16_t sizes = 0) {
    const uint16_t length = (uint16_t)speech_clip_file().size();
    for (int n = first; n <= last; ++n) {
        im.strings.push_back({(uint16_t)(table + 13 * n), SPEECH_CLIP_FILE});
        if (sizes) im.plain_words.push_back({im.dgroup, (uint16_t)(sizes + 2 * n), length});
    }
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
    // The scenes' clips: 0-3 of the first clip-name table, 0 of the second.
    prologue_add_drivers(im, 0x0AAB, 0x0B47);
    prologue_add_clips(im, PRO3_CLIP_NAMES, 0, 3);
    prologue_add_clips(im, PRO3_BUFFERED_NAMES, 0, 0);
    return im;
}

bool game_folder_pro3(const std::string &dir) {
    if (!game_folder_add_program(dir, pro3_run_image())) return false;
    bool ok = write_bytes(dir + "/JM.REF", prologue_ref()) &&
              write_bytes(dir + "/P3.FNT", font_pattern_file(FONT_FILE_16)) &&
              write_bytes(dir + "/P3.PIC", prologue_bank(6, pro3_item_colour(0))) &&
              write_bytes(dir + "/S2.MID", prologue_scrambled_song(PRO3_SONG_KEY)) &&
              write_bytes(dir + "/" + SPEECH_CLIP_FILE, speech_clip_file());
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
    0x1712, 0x1714, 0x1718, 0x171A, 0x171C, 0x171E, 0x1720, 0x1722, 0x1724,          //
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
// song name and length tables, the speaker voice's word of the bend range.
const uint16_t kPro4DgroupWords[] = {0x1784, 0x1786, 0x1716};

// The animations' frame counts: one each, but two for animations 2 and 5,
// the first and the fourth of scene 19, which starts the clip it holds in
// memory in every frame after the first.
uint16_t pro4_anim_frames(int k) { return k == 2 || k == 5 ? 2 : 1; }

constexpr uint16_t PRO4_SONG_NAMES = 0x0414;  // the first clip-name table, unused with speech off
constexpr uint16_t PRO4_SONG_TABLE = 0x02A8;  // g_song_names, then the lengths 312 bytes on
// S2.MID is the third program's song file too: one key, so that one folder
// can hold both programs' files.
constexpr uint8_t PRO4_SONG_KEY = PRO3_SONG_KEY;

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
        im.plain_words.push_back({PRO4_DGROUP, (uint16_t)(0x027E + 2 * k), pro4_anim_frames(k)});
    }
    // Songs 2 and 3: far pointers to their names and their lengths.
    for (int n = 2; n <= 3; ++n) prologue_add_song(im, PRO4_SONG_TABLE, n, (uint16_t)(PRO4_SONG_NAMES + 13 * (n - 2)));
    // The scenes' clips: 4-26 of the first clip-name table (entries 0 and 1
    // hold the songs' names; scene 8 plays clip 4, scene 10 clip 7), 5-17 of
    // the second and the clips 2, 14 and 18 that scene 19 reads into memory,
    // with their lengths.
    prologue_add_drivers(im, 0x0CCA, 0x0D66);
    prologue_add_clips(im, PRO4_SONG_NAMES, 4, 26);
    prologue_add_clips(im, 0x0574, 2, 18, 0x03EC);
    return im;
}

bool game_folder_pro4(const std::string &dir) { return game_folder_pro4_division(dir, 96); }

bool game_folder_pro4_division(const std::string &dir, uint16_t division) {
    if (!game_folder_add_program(dir, pro4_run_image())) return false;
    const MidiBytes song = prologue_scrambled_song(PRO4_SONG_KEY, division);
    std::vector<uint8_t> colours = colour_run(pro4_anim_colour(0), 21);
    const std::vector<uint8_t> items = colour_run(pro3_item_colour(0), 13);
    colours.insert(colours.end(), items.begin(), items.end());
    const Bytes palette = prologue_palette(colours);
    bool ok = write_bytes(dir + "/JM.REF", prologue_ref()) &&
              write_bytes(dir + "/P4.FNT", font_pattern_file(FONT_FILE_16)) &&
              write_bytes(dir + "/B7.PIC", prologue_bank(13, pro3_item_colour(0))) &&
              write_bytes(dir + "/B8.PIC", prologue_bank(13, pro3_item_colour(0))) &&
              write_bytes(dir + "/S2.MID", song) && write_bytes(dir + "/S3.MID", song) &&
              write_bytes(dir + "/" + SPEECH_CLIP_FILE, speech_clip_file());
    for (const char *name : {"P7.PAL", "P8.PAL", "P12.PAL"}) ok = ok && write_bytes(dir + "/" + name, palette);
    for (int k = 0; k < 21 && ok; ++k)
        ok = write_file(dir + "/F" + std::to_string(k) + ".FLI", prologue_solid_fli(pro4_anim_colour(k), pro4_anim_frames(k)));
    return ok;
}

bool game_folder_pro4_clip_unnamed(const std::string &dir, int clip) {
    if (!game_folder_pro4(dir)) return false;
    GuestProgramImage im = pro4_run_image();
    const uint16_t at = (uint16_t)(PRO4_SONG_NAMES + 13 * clip);
    size_t named = im.strings.size();
    for (size_t i = 0; i < im.strings.size(); ++i)
        if (im.strings[i].first == at) named = i;
    if (named == im.strings.size()) return false;
    im.strings.erase(im.strings.begin() + (long)named);
    return game_folder_add_program(dir, im);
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
    0x0FDA, 0x0FDC, 0x0FE0, 0x0FE2, 0x0FE4, 0x0FE6, 0x0FE8, 0x0FEA, 0x0FEC,          //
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
// song name and length tables, the speaker voice's word of the bend range.
const uint16_t kPro1DgroupWords[] = {0x0F38, 0x0F3A, 0x0FDE};

// The animations' frame counts: the animation scene starts its clips after
// frame 7 of animation 3, frame 4 of animation 4 and frame 2 of animations
// 5 and 6, so those last long enough to reach them.
const uint16_t kPro1AnimFrames[7] = {1, 1, 1, 7, 4, 2, 2};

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

GuestProgramImage pro1_run_image(size_t song_bytes) {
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
        im.plain_words.push_back({PRO1_DGROUP, (uint16_t)(0x00BE + 2 * k), kPro1AnimFrames[k]});
    }
    for (int n = 0; n <= 1; ++n)
        prologue_add_song(im, PRO1_SONG_TABLE, n, (uint16_t)(PRO1_SONG_NAMES + 13 * n), song_bytes);
    // The animation scene's clips, 3 and 8 of the buffered-clip table.
    prologue_add_drivers(im, 0x0C1E, 0x0CBA);
    for (int n : {3, 8}) prologue_add_clips(im, 0x0398, n, n);
    return im;
}

bool game_folder_pro1(const std::string &dir) { return game_folder_pro1(dir, {}); }

bool game_folder_pro1(const std::string &dir, const std::vector<uint8_t> &own_song) {
    if (!game_folder_add_program(dir, pro1_run_image(own_song.size()))) return false;
    MidiBytes song = own_song.empty() ? prologue_song() : own_song;
    for (uint8_t &b : song) b ^= PRO1_SONG_KEY;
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
              write_bytes(dir + "/S0.MID", song) && write_bytes(dir + "/S1.MID", song) &&
              write_bytes(dir + "/" + SPEECH_CLIP_FILE, speech_clip_file());
    for (int k = 0; k < 7 && ok; ++k)
        ok = write_file(dir + "/E" + std::to_string(k) + ".FLI",
                        prologue_solid_fli(pro1_anim_colour(k), kPro1AnimFrames[k]));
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
    0x0CB8, 0x0CBA, 0x0CBE, 0x0CC0, 0x0CC2, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA,          //
    0x0CCC, 0x0CCE, 0x0CD0, 0x0CD2, 0x0CD4, 0x0CD6, 0x0CD8, 0x0CDA, 0x0CDC, 0x0CE0,  //
    0x0CDE,                                                                          // voice set-up
    0x0CE2,                                                                          // FM driver
};
// DGROUP words holding the blitter library's segment: the scene's and the
// screen library's page words and the row wave's segment word.
const uint16_t kPro2BlitWords[] = {0x0B98, 0x0C06, 0x0C1C, 0x0C1A};
// The DGROUP word holding DGROUP itself: the speaker voice's word of the bend range.
const uint16_t kPro2DgroupWords[] = {0x0CBC};

}  // namespace

GuestProgramImage pro2_run_image() {
    GuestProgramImage im;
    im.name = "pro2";
    im.dgroup = PRO2_DGROUP;
    im.data_bytes = 0x0E70;  // the data up to the uninitialised area
    for (uint16_t w : kPro2FarWords) im.segment_words.push_back({w, PRO2_FAR});
    for (uint16_t w : kPro2BlitWords) im.segment_words.push_back({w, PRO2_BLITLIB});
    for (uint16_t w : kPro2DgroupWords) im.segment_words.push_back({w, PRO2_DGROUP});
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
    // The scene's clips, 9 and 10 of the buffered-clip table.
    prologue_add_drivers(im, 0x0BB7, 0x0C53);
    prologue_add_clips(im, 0x00AE, 9, 10);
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
           write_bytes(dir + "/P2.PAL", prologue_palette(all)) &&
           write_bytes(dir + "/" + SPEECH_CLIP_FILE, speech_clip_file());
}


// ---- The ending program --------------------------------------------------------------------

void ending_picture_dac(uint8_t rgb[3]) {
    rgb[0] = 10;
    rgb[1] = 40;
    rgb[2] = 55;
}

void ending_text_dac(uint8_t rgb[3]) {
    rgb[0] = 63;
    rgb[1] = 60;
    rgb[2] = 20;
}

namespace {

// The item counts of the eleven banks.
const int kEndingItems[11] = {5, 2, 6, 3, 6, 2, 1, 4, 4, 4, 6};
// The bank base names and palette file names with their DGROUP offsets.
const uint16_t kEndingNames[11][2] = {{0x133A, 0x133E}, {0x1348, 0x134C}, {0x1353, 0x1357}, {0x1362, 0x1365},
                                      {0x136C, 0x1370}, {0x1378, 0x137C}, {0x138C, 0x138F}, {0x1398, 0x139C},
                                      {0x13A8, 0x13AC}, {0x13B6, 0x13BB}, {0x13DA, 0x13DF}};

std::string ending_bank(int shot) { return std::string("B") + "123456789AB"[shot]; }

}  // namespace

GuestProgramImage ending_program_image() {
    enum : uint16_t {
        FAR_DATA = 0x107D, DRAWLIB = 0x06E1, DGROUP = 0x10CF, CLIP = 0x0014,
        DIALOGUE = 0x0042, ROLL_COLOURS = 0x00AA, ROLL_TEXTS = 0x0186, ROLL_ENTRIES = 94,
    };
    GuestProgramImage im = scene_image("epil");
    // Words holding the far data segment: the program's main, scene
    // routines, record load and exit, the tick, keyboard, picture-bank,
    // graphics set-up, text, palette and music player rows.
    static const uint16_t far_words[] = {
        // words:epil:far
        0x1330, 0x1332, 0x1336, 0x1338, 0x1346, 0x1388, 0x138A, 0x13A4, 0x13B4, 0x13C6, 0x13D2, 0x13D4,
        0x13D6, 0x13D8, 0x13EC, 0x13EE, 0x13F0, 0x13F2, 0x13F4, 0x13FE, 0x140A, 0x140C, 0x140E, 0x1426,
        0x1430, 0x1432, 0x143E, 0x1440, 0x1462, 0x1470, 0x1472, 0x1474, 0x1476, 0x1478, 0x147A,
        0x147C, 0x147E, 0x1480, 0x1482, 0x1484, 0x1486, 0x1488, 0x14E2, 0x14E4, 0x14E6, 0x14EC, 0x14EE,
        0x14F0, 0x14F2, 0x14F4, 0x14FA, 0x15A2, 0x15A4, 0x15A6, 0x15A8, 0x15AA, 0x15B0, 0x15B2, 0x15B4,
        0x15B6, 0x15B8, 0x15BA, 0x15BC, 0x15BE, 0x15C0, 0x15C2, 0x15C4, 0x15C6, 0x15C8, 0x15CA, 0x15CC,
        0x15CE, 0x15D0, 0x15D2, 0x15D4, 0x15D6, 0x15D8, 0x15DA, 0x15DC, 0x15DE, 0x15E0, 0x15E2, 0x15E4,
        0x15E6, 0x15E8, 0x15EC, 0x15EE, 0x15F0, 0x15F2, 0x15F4, 0x15F6, 0x15F8, 0x15FA, 0x15FC,
        0x15FE, 0x1600, 0x1602, 0x1604, 0x1606, 0x1608, 0x160A, 0x160C, 0x160E, 0x1610, 0x1612, 0x1614,
        0x1616, 0x1618, 0x161A, 0x161C, 0x161E, 0x1620, 0x1622,
    };
    // Words holding the drawing library's segment: the main's and the frame
    // shows' back buffer and clip window, the graphics set-up's draw buffer
    // and glyph cell, the rectangle fill's destination.
    static const uint16_t drawlib_words[] = {
        // words:epil:drawlib
        0x132E, 0x1334, 0x1360, 0x1384, 0x1386, 0x13C4, 0x13E8, 0x13EA, 0x14F6, 0x14F8, 0x1514,
    };
    // The words of the tick flag and of the speaker's bend range, which lie in DGROUP.
    static const uint16_t dgroup_words[] = {
        // words:epil:dgroup
        0x132C, 0x1396, 0x13A6, 0x15EA,
    };
    scene_words(im, far_words, FAR_DATA);
    scene_words(im, drawlib_words, DRAWLIB);
    scene_words(im, dgroup_words, DGROUP);
    scene_clip_words(im, DRAWLIB, CLIP);
    im.strings = {
        {0x1322, "rb"},     {0x1325, "JM.REF"},                        // record load
        {0x13F6, "EP.FNT"}, {0x1400, "rb"},     {0x1403, "E1.MUS"},  // the set-up's font and first song
        {0x13C8, "rb"},     {0x13CB, "E2.MUS"},                        // the second song
        {0x1434, "%s.PIC"}, {0x143B, "rb"}, {0x1442, "no memory"},   // picture-bank file name format, mode, message
        {0x14E8, "rb"},     {0x15AC, "rb"},  // the font's and the palette file's fopen modes
        // The exit's dispatcher arguments: path, name, device, speech, route.
        {0x141E, "do2.exe"}, {0x1416, "do2.exe"}, {0x1414, "A"}, {0x1412, "n"},
        {0x1410, std::string(1, ENDING_ROUTE)},
    };
    for (int i = 0; i < 11; ++i) {
        im.strings.push_back({kEndingNames[i][0], ending_bank(i)});
        im.strings.push_back({kEndingNames[i][1], ending_bank(i) + ".PAL"});
    }
    // The story lines and the staff roll: far pointers to texts in DGROUP.
    // Entries the runner's text table names keep the places it gives; the
    // other roll entries share one text, the two closing lines have their own.
    auto pointer = [&](uint16_t at, uint16_t text) {
        im.plain_words.push_back({DGROUP, at, text});
        im.segment_words.push_back({(uint16_t)(at + 2), DGROUP});
    };
    enum : uint16_t { SHARED = 0x12E0, CLOSING_1 = 0x12E8, CLOSING_2 = 0x12F0 };
    bool patched[ROLL_ENTRIES] = {};
    int line = 0;
    for (const TextPatch *t = g_do2_texts; t->program; ++t) {
        if (std::string(t->program) != "epil") continue;
        const uint16_t at = (uint16_t)(t->image_offset - (uint32_t)DGROUP * 16u);
        pointer(at, t->expect_off);
        if (at >= ROLL_TEXTS) {
            patched[(at - ROLL_TEXTS) / 4] = true;
            im.strings.push_back({t->expect_off, "R" + std::to_string((at - ROLL_TEXTS) / 4)});
        } else {
            im.strings.push_back({t->expect_off, "L" + std::to_string(line++)});
        }
    }
    im.strings.push_back({SHARED, "ROLL"});
    im.strings.push_back({CLOSING_1, "END"});
    im.strings.push_back({CLOSING_2, "FIN"});
    for (int i = 0; i < ROLL_ENTRIES; ++i) {
        im.plain_words.push_back({DGROUP, (uint16_t)(ROLL_COLOURS + 2 * i), ENDING_TEXT_COLOUR});
        if (patched[i]) continue;
        pointer((uint16_t)(ROLL_TEXTS + 4 * i), i == 91 ? CLOSING_1 : i == 92 ? CLOSING_2 : SHARED);
    }
    return im;
}

bool game_folder_ending(const std::string &dir) {
    if (!game_folder_add_program(dir, ending_program_image())) return false;
    for (int shot = 0; shot < 11; ++shot) {
        Bytes palette = palette_bytes();
        uint8_t rgb[3];
        ending_text_dac(rgb);
        palette_set(palette, ENDING_TEXT_COLOUR, rgb[0], rgb[1], rgb[2]);
        palette_set(palette, ENDING_LINE_COLOUR, rgb[0], rgb[1], rgb[2]);
        std::vector<PictureItem> items;
        for (int k = 0; k < kEndingItems[shot]; ++k) {
            const uint8_t colour = (uint8_t)(ENDING_PICTURE_COLOUR + k);
            const bool picture = shot == 10 && k == 0;
            uint8_t item_rgb[3] = {(uint8_t)(20 + 4 * k), (uint8_t)(8 + 3 * shot), (uint8_t)(60 - 5 * k)};
            if (picture) ending_picture_dac(item_rgb);
            scene_bar(items, palette, picture ? ENDING_PICTURE_W : 16, picture ? ENDING_PICTURE_H : 8, colour,
                      item_rgb, (k & 1) != 0);
        }
        const std::string base = ending_bank(shot);
        if (!write_bytes(dir + "/" + base + ".PIC", picture_bank8(palette, items)) ||
            !write_bytes(dir + "/" + base + ".PAL", palette))
            return false;
    }
    return write_bytes(dir + "/EP.FNT", std::vector<uint8_t>(FONT_FILE_16, 0xFF)) &&
           write_bytes(dir + "/E1.MUS", song_scramble(scene_song(), SCENE_SONG_KEY)) &&
           write_bytes(dir + "/E2.MUS", song_scramble(scene_song(), SCENE_SONG_KEY)) &&
           write_bytes(dir + "/JM.REF", game_folder_ref_record());
}


// ---- The fifth stage -----------------------------------------------------------------------

void st5_colour_dac(uint8_t colour, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)((colour * 7) & 63);
    rgb[1] = (uint8_t)((colour * 3 + 20) & 63);
    rgb[2] = (uint8_t)((colour + 40) & 63);
}

std::vector<uint8_t> st5_ref_record() {
    std::vector<uint8_t> ref = game_folder_ref_record();
    ref[0x05] = 2;  // the count the game over lowers
    ref[0x06] = 0;  // no spare craft
    ref[0x08] = 1;  // shot level
    for (int i = 0; i < 4; ++i) ref[0x16 + i] = (uint8_t)(i == 0 ? 0x39 : i == 1 ? 0x30 : 0);  // score 12345
    ref[0x21] = 1;  // weapon kind 0 owned
    return ref;
}

bool game_folder_st5(const std::string &dir, const std::vector<uint8_t> &ref) {
    if (!game_folder_add_program(dir, stage_program_image(stage_image_row("st5")))) return false;
    // Each bank's items are solid blocks; the bank's palette gives their colour.
    auto bank = [&](const char *name, std::vector<std::pair<uint16_t, uint16_t>> sizes, std::vector<uint8_t> colours) {
        Bytes palette = palette_bytes();
        std::vector<PictureItem> items;
        for (size_t k = 0; k < sizes.size(); ++k) {
            const uint8_t colour = colours[k < colours.size() ? k : colours.size() - 1];
            PictureItem it;
            it.width = sizes[k].first;
            it.height = sizes[k].second;
            it.pixels.assign((size_t)it.width * it.height, colour);
            it.packed = (k & 1) != 0;
            items.push_back(it);
            uint8_t rgb[3];
            st5_colour_dac(colour, rgb);
            palette_set(palette, colour, rgb[0], rgb[1], rgb[2]);
        }
        return write_bytes(dir + "/" + name + ".PIC", picture_bank8(palette, items));
    };
    const uint8_t P = ST5_PICTURE;
    std::vector<std::pair<uint16_t, uint16_t>> items(13, {6, 6});
    items[0] = {100, 16};  // the top bar
    items[11] = {14, 14};  // the lives symbol
    std::vector<uint8_t> item_colours(13, P);
    item_colours[11] = ST5_LIVES_SYMBOL;
    std::vector<std::pair<uint16_t, uint16_t>> effects(16, {8, 8}), digits(10, {5, 7});
    const bool banks = bank("OB", {{30, 20}, {30, 20}, {30, 20}, {30, 20}, {30, 20}}, {P}) &&
                       bank("BD", {{320, 200}}, {P}) && bank("LOSS", std::vector<std::pair<uint16_t, uint16_t>>(6, {40, 30}), {P}) &&
                       bank("IT", items, item_colours) && bank("DG", digits, {P}) &&
                       bank("GAUGE", {{30, 30}, {14, 14}, {14, 14}, {14, 14}, {14, 14}}, {ST5_GAUGE_FRAME, P}) &&
                       bank("CR", {{120, 100}, {120, 100}, {120, 100}}, {P}) && bank("MR", {{75, 40}}, {P}) &&
                       bank("FL", {{10, 10}, {10, 10}}, {P}) && bank("FX", effects, {P});
    // A song of meta events only, which the player starts again and again.
    const MidiBytes song = midi_file(0, 96, {midi_track({midi_tempo(0, 500000), midi_meta(0, 1, {'s', 't', '5'}),
                                                         midi_end_of_track(4 * 96)})});
    Bytes setup(199);
    for (size_t i = 0; i < setup.size(); ++i) setup[i] = (uint8_t)(0xF0 + i % 8);
    return banks && write_bytes(dir + "/ST5.FNT", font_pattern_file(FONT_FILE_16)) &&
           write_bytes(dir + "/ST5.MUS", song_scramble(song, ST5_SONG_KEY)) &&
           write_bytes(dir + "/ST5.DAT", data_bank({Bytes(16, 0x42)})) && write_bytes(dir + "/ST5.SET", setup) &&
           write_bytes(dir + "/JM.REF", ref);
}

// ---- The road from a fresh start to the first stage's exit -----------------------------------

std::vector<uint8_t> chain_ref_record() { return st1_ref_record(); }

namespace {

bool chain_title_folder(const std::string &dir) {
    if (!game_folder_title(dir)) return false;
    GuestProgramImage im = title_program_image();
    // The key's argument set ends with its route string at 0A94h.
    bool routed = false;
    for (auto &s : im.strings)
        if (s.first == 0x0A94) {
            s.second = std::string(1, CHAIN_TITLE_ROUTE_KEY);
            routed = true;
        }
    return routed && game_folder_add_program(dir, im);
}

}  // namespace

bool game_folder_chain(const std::string &dir) {
    typedef bool (*Builder)(const std::string &);
    static const struct {
        const char *name;
        Builder build;
    } parts[] = {
        {"pro1", game_folder_pro1},
        {"pro2", game_folder_pro2},
        {"pro3", game_folder_pro3},
        {"pro4", game_folder_pro4},
        {"tit", chain_title_folder},
        {"start", [](const std::string &d) { return game_folder_start(d); }},
        {"st1", [](const std::string &d) { return game_folder_st1(d); }},
    };
    // Each program's folder is built apart, then its files join the others.
    const std::string scratch = dir + ".parts";
    std::map<std::string, std::string> files;  // relative path ("/NAME") to bytes
    bool ok = true;
    for (const auto &p : parts) {
        const std::string part = scratch + "/" + p.name;
        if (!make_dir(part) || !p.build(part)) {
            ok = false;
            break;
        }
        for (const auto &f : tree_snapshot(part)) {
            if (f.first == "/JM.REF") continue;
            auto at = files.find(f.first);
            if (at != files.end() && at->second != f.second) {
                std::fprintf(stderr, "chain folder: %s differs between programs (%s)\n", f.first.c_str(), p.name);
                ok = false;
            }
            files[f.first] = f.second;
        }
    }
    remove_path(scratch);
    if (!ok || !make_dir(dir)) return false;
    for (const auto &f : files) {
        if (f.first.back() == '/') {
            ok = ok && make_dir(dir + f.first);
        } else {
            ok = ok && write_file(dir + f.first, f.second);
        }
    }
    return ok && write_bytes(dir + "/JM.REF", chain_ref_record());
}

// ---- The high-score program ----------------------------------------------------------------

namespace {

enum : uint16_t { SCORE_FAR = 0x0F2D, SCORE_DGROUP = 0x0F87, SCORE_DRAWLIB = 0x0580, SCORE_CLIP = 0x0010 };
constexpr uint16_t SCORE_PICTURE_W = 320, SCORE_PICTURE_H = 200;

// The default names, each with its NUL in the 9, 9, 9, 12 and 4 bytes the
// program copies.
const char *const kScoreDefaultNames[5] = {"Player A", "Player B", "Player C", "Player Dave", "Eve"};

}  // namespace

void score_picture_dac(uint8_t rgb[3]) {
    rgb[0] = 12;
    rgb[1] = 20;
    rgb[2] = 30;
}

void score_text_dac(uint8_t rgb[3]) {
    rgb[0] = 63;
    rgb[1] = 55;
    rgb[2] = 20;
}

const char *score_default_name(int k) { return kScoreDefaultNames[k]; }

GuestProgramImage score_program_image() {
    GuestProgramImage im = scene_image("score");
    // Words holding the far data segment: the rows of the tick, keyboard,
    // picture-bank, palette, graphics set-up, text and music player copies
    // of the program, and the words of its own routines.
    static const uint16_t far_words[] = {
        0x0A82, 0x0A84, 0x0AA2, 0x0AA4, 0x0AA8, 0x0AAA, 0x0AB4, 0x0AB6, 0x0ABC, 0x0ABE, 0x0AC0, 0x0AE2,
        0x0AE4, 0x0AE6, 0x0AF6, 0x0AF8, 0x0AFA, 0x0AFC, 0x0B2A, 0x0B2C, 0x0B2E, 0x0B30, 0x0B32, 0x0B3E,
        0x0B40, 0x0B42, 0x0B4E, 0x0B5A, 0x0B5C, 0x0B60, 0x0B62, 0x0B64, 0x0B66, 0x0B68, 0x0B6A, 0x0B6C,
        0x0B6E, 0x0B70, 0x0B72, 0x0B74, 0x0B76, 0x0B78, 0x0BD2, 0x0BD4, 0x0BD6, 0x0BDC, 0x0BDE, 0x0BE0,
        0x0BE2, 0x0BE4, 0x0BEA, 0x0C92, 0x0C94, 0x0C96, 0x0C98, 0x0C9A, 0x0CA0, 0x0CA2, 0x0CA4, 0x0CA6,
        0x0CA8, 0x0CAA, 0x0CAC, 0x0CAE, 0x0CB0, 0x0CB2, 0x0CB4, 0x0CB6, 0x0CB8, 0x0CBA, 0x0CBC, 0x0CBE,
        0x0CC0, 0x0CC2, 0x0CC4, 0x0CC6, 0x0CC8, 0x0CCA, 0x0CCC, 0x0CCE, 0x0CD0, 0x0CD2, 0x0CD4, 0x0CD6,
        0x0CD8, 0x0CDC, 0x0CDE, 0x0CE0, 0x0CE2, 0x0CE4, 0x0CE6, 0x0CE8, 0x0CEA, 0x0CEC, 0x0CEE,
        0x0CF0, 0x0CF2, 0x0CF4, 0x0CF6, 0x0CF8, 0x0CFA, 0x0CFC, 0x0CFE, 0x0D00, 0x0D02, 0x0D04, 0x0D06,
        0x0D08, 0x0D0A, 0x0D0C, 0x0D0E, 0x0D10, 0x0D12,
    };
    // Words holding the drawing library's segment: the name entry's and the
    // main's draw-buffer pointer, the graphics set-up's draw buffer and glyph
    // cell and the rectangle fill's destination.
    static const uint16_t drawlib_words[] = {0x0AA6, 0x0AB8, 0x0BE6, 0x0BE8, 0x0C04};
    // The main's word of the tick flag and the speaker voice's word of the FM
    // driver's bend range, which lie in DGROUP.
    static const uint16_t dgroup_words[] = {0x0ABA, 0x0CDA};
    scene_words(im, far_words, SCORE_FAR);
    scene_words(im, drawlib_words, SCORE_DRAWLIB);
    scene_words(im, dgroup_words, SCORE_DGROUP);
    scene_clip_words(im, SCORE_DRAWLIB, SCORE_CLIP);
    im.strings = {
        {0x0A4C, "rb"},     {0x0A4F, "JM.REF"},  // record load
        {0x0A86, "rb"},     {0x0A89, "wb"},      // the table file's modes
        {0x0A8C, "Weak"},   {0x0A93, "Good"},   {0x0A9A, "Super"},  // power labels, 7 bytes each
        {0x0AAC, SCORE_TABLE_FILE}, {0x0AC2, SCORE_TABLE_FILE},      // the table file's read and write names
        {0x0ACA, "SC.FNT"}, {0x0AD1, "SCORE"},  {0x0AD7, "SCORE.PAL"},
        {0x0AE8, "rb"},     {0x0AEB, "SC.MUS"},  // the song file
        {0x0B34, "%s.PIC"}, {0x0B3B, "rb"},      // picture-bank file name format and mode
        {0x0BD8, "rb"},     {0x0C9C, "rb"},      // the font's and the palette file's fopen modes
    };
    uint16_t at = 0x0A56;  // the default names, back to back
    for (const char *name : kScoreDefaultNames) {
        im.strings.push_back({at, name});
        at = (uint16_t)(at + std::strlen(name) + 1);
    }
    if (at != 0x0A81) throw std::invalid_argument("score image: the default names do not fill their 43 bytes");
    // The exit's two argument sets: path, name, device, speech, route.
    static const uint16_t sets[2][5] = {{0x0B0C, 0x0B04, 0x0B02, 0x0B00, 0x0AFE},
                                        {0x0B22, 0x0B1A, 0x0B18, 0x0B16, 0x0B14}};
    const char routes[2] = {SCORE_ROUTE_FIRST, SCORE_ROUTE_SECOND};
    for (int k = 0; k < 2; ++k) {
        const std::string words[5] = {"do2.exe", "do2.exe", "A", "n", std::string(1, routes[k])};
        for (int i = 0; i < 5; ++i) im.strings.push_back({sets[k][i], words[i]});
    }
    return im;
}

bool game_folder_score(const std::string &dir, int32_t score, uint16_t power) {
    if (!game_folder_add_program(dir, score_program_image())) return false;
    Bytes palette = palette_bytes();
    std::vector<PictureItem> items;
    uint8_t rgb[3];
    score_picture_dac(rgb);
    scene_bar(items, palette, SCORE_PICTURE_W, SCORE_PICTURE_H, SCORE_PICTURE_COLOUR, rgb, true);
    score_text_dac(rgb);
    palette_set(palette, SCORE_TEXT_COLOUR, rgb[0], rgb[1], rgb[2]);
    // One note of ten seconds: the table display outlasts the key of a run.
    const MidiBytes song = midi_file(0, 48, {midi_track({midi_tempo(0, 500000), midi_program(0, 0, 0),
                                                         midi_note_on(0, 0, 60, 100), midi_note_off(48 * 20, 0, 60),
                                                         midi_end_of_track(0)})});
    std::vector<uint8_t> ref = game_folder_ref_record();
    ref[8] = (uint8_t)power;
    ref[9] = (uint8_t)(power >> 8);
    for (int i = 0; i < 4; ++i) ref[0x16 + i] = (uint8_t)((uint32_t)score >> (8 * i));
    return write_bytes(dir + "/SCORE.PIC", picture_bank8(palette_bytes(), items)) &&
           write_bytes(dir + "/SCORE.PAL", palette) && write_bytes(dir + "/SC.FNT", font_pattern_file(FONT_FILE_16)) &&
           write_bytes(dir + "/SC.MUS", song_scramble(song, SCENE_SONG_KEY)) && write_bytes(dir + "/JM.REF", ref);
}

// ---- The options program -------------------------------------------------------------------

namespace {

enum : uint16_t { SO_FAR = 0x0F77, SO_DGROUP = 0x0FCA, SO_DRAWLIB = 0x05D2, SO_CLIP = 0x0018 };
constexpr uint16_t SO_SONG_NAMES = 0x0048;  // ten 20-byte names

// A palette with every colour of the options folder.
Bytes so_palette() {
    Bytes palette = palette_bytes();
    std::vector<uint8_t> colours = {SO_BACKGROUND_COLOUR, SO_FRAME_COLOUR};
    for (int k = 0; k < 13; ++k) colours.push_back(so_item_colour(k));
    for (int k = 0; k < 3; ++k) colours.push_back(so_anim_colour(k));
    for (uint8_t colour : colours) {
        uint8_t rgb[3];
        so_colour_dac(colour, rgb);
        palette_set(palette, colour, rgb[0], rgb[1], rgb[2]);
    }
    return palette;
}

PictureItem so_bar(uint16_t w, uint16_t h, uint8_t colour, bool packed) {
    PictureItem it;
    it.width = w;
    it.height = h;
    it.pixels.assign((size_t)w * h, colour);
    it.packed = packed;
    return it;
}

}  // namespace

void so_colour_dac(uint8_t colour, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)((colour * 7 + 5) & 63);
    rgb[1] = (uint8_t)((colour * 3 + 40) & 63);
    rgb[2] = (uint8_t)((colour * 11 + 1) & 63);
}

GuestProgramImage so_program_image() {
    GuestProgramImage im = scene_image("so");
    // Words holding the far data segment: the rows of the tick, keyboard,
    // picture-bank, palette, graphics set-up, text and music player copies
    // of the program, and the words of its own routines.
    static const uint16_t far_words[] = {
        0x0B2A, 0x0B38, 0x0B3A, 0x0B3C, 0x0B42, 0x0B44, 0x0B46, 0x0B4A, 0x0B4C, 0x0B4E, 0x0B50, 0x0B5C,
        0x0B5E, 0x0B60, 0x0B62, 0x0B7C, 0x0B7E, 0x0B82, 0x0B84, 0x0B9E, 0x0BA0, 0x0BA2, 0x0BA4, 0x0BA6,
        0x0BA8, 0x0BAA, 0x0BB6, 0x0BB8, 0x0BBA, 0x0BC6, 0x0BD4, 0x0BD6, 0x0BD8, 0x0BDA, 0x0BDC, 0x0BDE,
        0x0BE0, 0x0BE2, 0x0BE4, 0x0BE6, 0x0BE8, 0x0BEA, 0x0BEC, 0x0C46, 0x0C48, 0x0C4A, 0x0C50, 0x0C52,
        0x0C54, 0x0C56, 0x0C58, 0x0C5E, 0x0D06, 0x0D08, 0x0D0A, 0x0D0C, 0x0D0E, 0x0D14, 0x0D16, 0x0D18,
        0x0D1A, 0x0D1C, 0x0D1E, 0x0D20, 0x0D22, 0x0D24, 0x0D26, 0x0D28, 0x0D2A, 0x0D2C, 0x0D2E, 0x0D30,
        0x0D32, 0x0D34, 0x0D36, 0x0D38, 0x0D3A, 0x0D3C, 0x0D3E, 0x0D40, 0x0D42, 0x0D44, 0x0D46, 0x0D48,
        0x0D4A, 0x0D4C, 0x0D50, 0x0D52, 0x0D54, 0x0D56, 0x0D58, 0x0D5A, 0x0D5C, 0x0D5E, 0x0D60,
        0x0D62, 0x0D64, 0x0D66, 0x0D68, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D78,
        0x0D7A, 0x0D7C, 0x0D7E, 0x0D80, 0x0D82, 0x0D84, 0x0D86,
    };
    // Words holding the drawing library's segment: the menu's and the main's
    // draw-buffer pointers, the picture draw's and the outline's, the
    // graphics set-up's draw buffer and glyph cell and the rectangle fill's
    // destination.
    static const uint16_t drawlib_words[] = {0x0B2C, 0x0B48, 0x0B52, 0x0B9C, 0x0C5A, 0x0C5C, 0x0C78};
    // The menu's and the main's words of the tick flag and the speaker voice's
    // word of the FM driver's bend range, which lie in DGROUP.
    static const uint16_t dgroup_words[] = {0x0B28, 0x0B64, 0x0D4E};
    scene_words(im, far_words, SO_FAR);
    scene_words(im, drawlib_words, SO_DRAWLIB);
    scene_words(im, dgroup_words, SO_DGROUP);
    scene_clip_words(im, SO_DRAWLIB, SO_CLIP);
    im.strings = {
        {0x0B14, "rb"},      {0x0B17, "JM.REF"},  // record load
        {0x0B1E, "wb"},      {0x0B21, "JM.REF"},  // record save
        {0x0B2E, "SOM.PAL"}, {0x0B3E, "rb"},      // the menu's palette file; the test songs' mode
        {0x0B54, "SOE.PAL"},                      // the palette file at the menu's end
        {0x0B66, "SO.FNT"},  {0x0B6D, "SO1"},     {0x0B72, "SO2"}, {0x0B77, "SO3"},
        {0x0BAC, "%s.PIC"},  {0x0BB3, "rb"},      // the picture-bank loaders' name formats and modes
        {0x0BBC, "%s.PIC"},  {0x0BC3, "rb"},
        {0x0C4C, "rb"},      {0x0D10, "rb"},      // the font's and the palette file's fopen modes
        // The exit's dispatcher arguments: path, name, device, speech, route.
        {0x0B94, "do2.exe"}, {0x0B8C, "do2.exe"}, {0x0B8A, "A"},   {0x0B88, "n"},
        {0x0B86, std::string(1, SO_ROUTE)},
    };
    for (int k = 0; k < 2; ++k)
        im.strings.push_back({(uint16_t)(SO_SONG_NAMES + 20 * k), "SONG" + std::to_string(k) + ".MUS"});
    return im;
}

std::vector<uint8_t> so_ref_record() {
    std::vector<uint8_t> ref(42);
    for (size_t i = 0; i < ref.size(); ++i) ref[i] = (uint8_t)(0xA0 + i);
    ref[0] = 2;  // the FM chip
    ref[1] = 0;  // speech off
    ref[8] = 0;  // the option word
    ref[9] = 0;
    return ref;
}

bool game_folder_so(const std::string &dir) {
    if (!game_folder_add_program(dir, so_program_image())) return false;
    const Bytes palette = so_palette();
    std::vector<PictureItem> items2, frames;
    for (int k = 0; k < 13; ++k) items2.push_back(so_bar(SO_ITEM_W, SO_ITEM_H, so_item_colour(k), (k & 1) != 0));
    for (int f = 0; f < 105; ++f) {
        PictureItem it = so_bar(SO_FRAME_W, SO_FRAME_H, so_anim_colour(f / 35), true);
        for (uint8_t px : it.pixels) {
            const Bytes packet = bankrle_repeat(1, px);
            it.stored.insert(it.stored.end(), packet.begin(), packet.end());
        }
        frames.push_back(it);
    }
    const Bytes song = song_scramble(scene_song(), SO_SONG_KEY);
    return write_bytes(dir + "/SO1.PIC", picture_bank8(palette, {so_bar(320, 200, SO_BACKGROUND_COLOUR, true)})) &&
           write_bytes(dir + "/SO2.PIC", picture_bank8(palette, items2)) &&
           write_bytes(dir + "/SO3.PIC", picture_bank6(palette, frames)) &&
           write_bytes(dir + "/SOM.PAL", palette) && write_bytes(dir + "/SOE.PAL", palette) &&
           write_bytes(dir + "/SO.FNT", font_pattern_file(FONT_FILE_16)) &&
           write_bytes(dir + "/SONG0.MUS", song) && write_bytes(dir + "/SONG1.MUS", song) &&
           write_bytes(dir + "/JM.REF", so_ref_record());
}

// ---- The bonus stage -------------------------------------------------------------------------

namespace {

enum : uint16_t { JEX2B_FAR = 0x15B9, JEX2B_DGROUP = 0x18D2, JEX2B_BLITLIB = 0x0214 };
constexpr int JEX2B_FLI_FRAMES = 21;  // the longest animation of either scene

// An animation of JEX2B_FLI_FRAMES frames: `first`'s chunks, then empty frames.
std::string jex2b_fli(uint16_t chunks, const std::string &first) {
    std::string out = fli_file_header(0xAF11, JEX2B_FLI_FRAMES) + fli_frame(chunks, first);
    for (int f = 1; f < JEX2B_FLI_FRAMES; ++f) out += fli_frame(0, "");
    return out;
}

// A COLOR chunk that gives the `n` colours from `first` their DAC entries.
std::string jex2b_color_chunk(uint8_t first, int n) {
    std::string payload = fli_u16(1) + fli_bytes({first, n});
    for (int k = 0; k < n; ++k) {
        uint8_t rgb[3];
        jex2b_colour_dac((uint8_t)(first + k), rgb);
        payload += fli_bytes({rgb[0], rgb[1], rgb[2]});
    }
    return fli_chunk(11, payload);
}

}  // namespace

void jex2b_colour_dac(uint8_t colour, uint8_t rgb[3]) {
    rgb[0] = (uint8_t)((colour * 5 + 9) & 63);
    rgb[1] = (uint8_t)((colour * 13 + 30) & 63);
    rgb[2] = (uint8_t)((63 - colour * 3) & 63);
}

GuestProgramImage jex2b_program_image(uint16_t shots) {
    GuestProgramImage im = scene_image("jex2b");
    // Words holding the far data segment: the rows of the keyboard, tick,
    // resource loader, screen library, clip bank, FM driver and music player
    // copies of the program, and the words of its own routines.
    static const uint16_t far_words[] = {
        0x1136, 0x1138, 0x113A, 0x113C, 0x1142, 0x1144, 0x1146, 0x1148, 0x1156, 0x1158, 0x1182, 0x1184,
        0x1194, 0x1196, 0x1198, 0x119A, 0x119C, 0x119E, 0x11A0, 0x11A2, 0x11A4, 0x11A6, 0x11A8, 0x11AA,
        0x11AC, 0x11AE, 0x11CE, 0x11D0, 0x11F0, 0x11F2, 0x11F4, 0x11F6, 0x121A, 0x121E, 0x1220, 0x1222,
        0x1224, 0x1234, 0x1238, 0x123A, 0x1250, 0x1252, 0x1254, 0x1256, 0x1262, 0x127A, 0x127C, 0x127E,
        0x1280, 0x1288, 0x128A, 0x128C, 0x128E, 0x1290, 0x1292, 0x1294, 0x1296, 0x1298, 0x129A, 0x129C,
        0x129E, 0x12A0, 0x12A2, 0x12A4, 0x12A6, 0x12AA, 0x12AC, 0x12B0, 0x12C6, 0x12C8, 0x12CE, 0x12DE,
        0x12E0, 0x12E2, 0x12F2, 0x12F4, 0x12F6, 0x12F8, 0x12FA, 0x12FC, 0x12FE, 0x1300, 0x1302, 0x1304,
        0x1306, 0x1308, 0x130A, 0x130C, 0x130E, 0x1310, 0x1312, 0x1314, 0x1316, 0x1318, 0x131A, 0x131C,
        0x131E, 0x1320, 0x1322, 0x1324, 0x1328, 0x132A, 0x132C, 0x132E, 0x1330, 0x1332, 0x1334,
        0x1336, 0x1338, 0x133A, 0x133C, 0x133E, 0x1340, 0x1342, 0x1344, 0x1346, 0x1348, 0x134A, 0x134C,
        0x134E, 0x1350, 0x1352, 0x1354, 0x1356, 0x1358, 0x135A,
    };
    // Words holding the blitter library's code segment: its destination word
    // (the main's, the cut-scenes' and the screen library's) and its clip
    // window (the target draw's and the markers').
    static const uint16_t blit_words[] = {0x11F8, 0x121C, 0x1236, 0x1282, 0x12B2,
                                          0x12B4, 0x12CA, 0x12CC, 0x12D0, 0x12D2};
    // The game-loop step's words of the sights and shots counters and the
    // speaker voice's word of the FM driver's bend range, which lie in DGROUP.
    static const uint16_t dgroup_words[] = {0x12A8, 0x12AE, 0x1326};
    scene_words(im, far_words, JEX2B_FAR);
    scene_words(im, blit_words, JEX2B_BLITLIB);
    scene_words(im, dgroup_words, JEX2B_DGROUP);
    // The blitters' draw page (the second of the pair) and clip window
    // (left, right, top, bottom, inclusive).
    im.plain_words.insert(im.plain_words.end(),
                          {{JEX2B_BLITLIB, 0x0010, 0xA400}, {JEX2B_BLITLIB, 0x0012, 0}, {JEX2B_BLITLIB, 0x0014, 319},
                           {JEX2B_BLITLIB, 0x0016, 0}, {JEX2B_BLITLIB, 0x0018, 199}});
    im.plain_words.push_back({JEX2B_DGROUP, 0x00DC, shots});  // the shots left
    // The screen descriptor the FLI frames decode into: 200 lines, the
    // pixels at A000:0000, the palette buffer right behind the descriptor.
    im.plain_words.push_back({JEX2B_DGROUP, 0x096E + 6, 200});
    im.plain_words.push_back({JEX2B_DGROUP, 0x096E + 10, 0x0000});
    im.plain_words.push_back({JEX2B_DGROUP, 0x096E + 12, 0xA000});
    im.plain_words.push_back({JEX2B_DGROUP, 0x096E + 14, 0x096E + 18});
    im.segment_words.push_back({0x096E + 16, JEX2B_DGROUP});
    // The sine and cosine set-up's doubles a and b: a / b turns one table
    // step (a degree) into radians.
    const double doubles[2] = {3.14159265358979323846, 180.0};
    for (int k = 0; k < 2; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &doubles[k], sizeof bits);
        for (int i = 0; i < 4; ++i)
            im.plain_words.push_back({JEX2B_DGROUP, (uint16_t)(0x11BE + 8 * k + 2 * i), (uint16_t)(bits >> (16 * i))});
    }
    im.strings = {
        {0x114A, "rb"},       {0x114D, "B.FNT"},     // the resource loader's font
        {0x115A, "rb"},       {0x115D, "B.SPR"},     {0x1167, "no sprite file"},  // its sprite records
        {0x1186, "rb"},       {0x1189, "B.SPR"},     // the sprite data
        {0x11B0, "rb"},       {0x11B3, "B.MUS"},     // the song
        {0x11D2, "SHOT.FLI"}, {0x11DC, "SHOT.FLI"},  {0x11E6, "SHOT.FLI"},       // the shot scene's animations
        {0x11FA, "HIT.FLI"},  {0x1204, "HIT.FLI"},   {0x120F, "MISS.FLI"},       // the outcome scene's
        {0x1226, "B.PAL"},    {0x1230, "BC"},        // the palette file; the clip bank's name
        {0x123C, "%ld %ld %ld %d"},                  // the status line
        {0x1258, "rb"},       {0x125B, "JM.REF"},    // the record load
        {0x1284, "rb"},                              // the palette file's mode
        {0x12B6, "%d %d %d %d"},                     // the size readout
        {0x12D4, "%s.SND"},   {0x12DB, "rb"},        // the clip bank's file name and mode
        // The exit's dispatcher arguments: path, name, device, speech, route.
        {0x1272, "do2.exe"},  {0x126A, "do2.exe"},   {0x1268, "A"}, {0x1266, "n"},
        {0x1264, std::string(1, JEX2B_ROUTE)},
    };
    return im;
}

bool game_folder_jex2b(const std::string &dir, uint16_t shots) {
    if (!game_folder_add_program(dir, jex2b_program_image(shots))) return false;
    Bytes palette = palette_bytes();
    std::vector<PlanarItem> items;
    for (int k = 0; k < 25; ++k) {
        PlanarItem it = planar_plain_item(JEX2B_ITEM_W, JEX2B_ITEM_H);
        it.stored.assign(it.stored.size(), jex2b_item_colour(k));
        items.push_back(it);
        uint8_t rgb[3];
        jex2b_colour_dac(jex2b_item_colour(k), rgb);
        palette_set(palette, jex2b_item_colour(k), rgb[0], rgb[1], rgb[2]);
    }
    // The song repeats (the program sets the repeat flag), so it outlasts the run.
    const MidiBytes song = midi_file(0, 96, {midi_track({midi_tempo(0, 500000), midi_note_on(0, 0, 60, 100),
                                                         midi_note_off(48, 0, 60), midi_note_on(0, 0, 64, 100),
                                                         midi_note_off(48, 0, 64), midi_note_on(0, 0, 67, 100),
                                                         midi_note_off(48, 0, 67), midi_end_of_track(0)})});
    Bytes clip;
    voc_sound(clip, 0xA6, voc_ramp(64));
    voc_end(clip);
    std::string stripes;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) stripes.push_back((char)(JEX2B_STRIPES + x / 40));
    std::string fill;
    for (int y = 0; y < 200; ++y)
        fill += fli_bytes({3, 127, JEX2B_OUTCOME_COLOUR, 127, JEX2B_OUTCOME_COLOUR, 66, JEX2B_OUTCOME_COLOUR});
    const std::string shot = jex2b_fli(2, jex2b_color_chunk(JEX2B_STRIPES, 8) + fli_chunk(16, stripes));
    const std::string outcome = jex2b_fli(2, jex2b_color_chunk(JEX2B_OUTCOME_COLOUR, 1) + fli_chunk(15, fill));
    std::vector<uint8_t> ref = game_folder_ref_record();
    for (int at : {0x10, 0x16, 0x20}) ref[at] = 0x5A;  // marker bytes the program must leave alone
    return write_bytes(dir + "/B.FNT", planar_font_file()) && write_bytes(dir + "/B.SPR", planar_item_bank(items)) &&
           write_bytes(dir + "/B.PAL", palette) && write_bytes(dir + "/BC.SND", data_bank({voc_file(clip)})) &&
           write_bytes(dir + "/B.MUS", song_scramble(song, JEX2B_SONG_KEY)) && write_file(dir + "/SHOT.FLI", shot) &&
           write_file(dir + "/HIT.FLI", outcome) && write_file(dir + "/MISS.FLI", outcome) &&
           write_bytes(dir + "/JM.REF", ref);
}
