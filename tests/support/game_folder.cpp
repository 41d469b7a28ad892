#include "tests/support/game_folder.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/host_files.h"
#include "tests/support/midi_fixture.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/planar_fixture.h"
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
        0x0F00, 0x0F02, 0x0F04, 0x0F06, 0x0F08, 0x0F0A, 0x0F0C, 0x0F0E, 0x0F10, 0x0F12, 0x0F14, 0x0F16, 0x0F18,
        0x0F1A, 0x0F1C, 0x0F1E, 0x0F20, 0x0F22, 0x0F24, 0x0F26, 0x0F28, 0x0F2A, 0x0F2C, 0x0F2E, 0x0F30, 0x0F32,
        0x0F34, 0x0F36, 0x0F38, 0x0F3A, 0x0F3C,
    };
    for (uint16_t w : far_words) im.segment_words.push_back({w, FAR_DATA});
    // Words through which routines reach DGROUP's own bytes: the pad-enable
    // byte (keyboard handler, enemy update, particle update) and the sound
    // request bytes (shot spawn, hit test).
    for (uint16_t w : {0x0D38, 0x0DAE, 0x0DDE, 0x0DEE, 0x0E9C}) im.segment_words.push_back({w, DGROUP});
    // The screen library reaches the blitter library's draw page through one word.
    im.segment_words.push_back({0x0D28, BLITLIB});
    // The blitter library's draw page (the second page of the pair, so the
    // first frame is drawn hidden) and its clip window (left, right, top,
    // bottom): the whole 320 x 200 screen.
    im.plain_words = {{BLITLIB, 0x000E, 0xA400}, {BLITLIB, 0x0010, 0}, {BLITLIB, 0x0012, 320},
                      {BLITLIB, 0x0014, 0},      {BLITLIB, 0x0016, 200}};
    // The voice driver's image starts with its jump and its name; the runner
    // answers the calls into it natively.
    const uint8_t driver[] = {0xE9, 0, 0, 'C', 'T', '-', 'V', 'O', 'I', 'C', 'E', 0};
    for (int i = 0; i < 12; i += 2)
        im.plain_words.push_back({VOICE_DRIVER, (uint16_t)i, (uint16_t)(driver[i] | driver[i + 1] << 8)});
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
    if (!game_folder_add_program(dir, st1_program_image(names))) return false;
    std::vector<PlanarItem> items;
    for (int k = 0; k < 200; ++k) {
        const uint16_t n = k == 3 ? 0 : side;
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
