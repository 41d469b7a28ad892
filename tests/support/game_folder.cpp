#include "tests/support/game_folder.h"

#include <cctype>
#include <cmath>
#include <stdexcept>

#include "runtime/program_tables.h"
#include "tests/support/bank_fixture.h"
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

// ---- The stage programs ---------------------------------------------------------------------

namespace {

// The second stage's rows: the words of its main program (the drawing
// buffer's block, g_craft_entering's segment, the tick count's segment) and
// of its stage loaders; file names, modes and the bank loader's format.
std::vector<StageImageRow> stage_rows() {
    std::vector<StageImageRow> rows;
    StageImageRow st2;
    st2.name = "st2";
    st2.dgroup = 0x1799;
    st2.far_seg = 0x1684;
    st2.drawlib_seg = 0x0D04;
    // The main's word and its loader's; then those of the routines they
    // call: the graphics set-up (g_font_8x8's word, F = g_final_glyphs' and
    // the words at fixed distances above F), the picture-bank loader, the
    // table clears, the palette module, the keyboard and tick installers
    // and the craft set-up.
    st2.far_words = {0x0AFC, 0x0B34, 0x0B44, 0x0B54, 0x0B8A, 0x0B98, 0x0BB8, 0x0BBA, 0x0DD8, 0x0E4A, 0x0E4C,
                     0x0E4E, 0x0E54, 0x0E56, 0x0E58, 0x0E5A, 0x0E5C, 0x0E62, 0x0C16, 0x0C18, 0x0C3A, 0x0C74,
                     0x0DCC, 0x0CB6, 0x0CB8, 0x0CBA, 0x0DD0, 0x0DD2, 0x0DD4, 0x0F04, 0x0C50, 0x0C52, 0x0C54,
                     0x0C56, 0x0C58, 0x0C5A, 0x0C5C, 0x0C5E, 0x0C60};
    st2.dgroup_words = {0x0B00};
    st2.drawlib_words = {0x0AEE, 0x0E5E, 0x0E60};
    st2.clip = 0x000E;
    st2.sine = 0x013A;
    st2.strings = {{0x0B2C, "S2.FNT"}, {0x0B36, "rb"},      {0x0B39, "S2.SNG"}, {0x0B8C, "rb"}, {0x0B8F, "S2.TIL"},
                   {0x0B9A, "rb"},     {0x0B9D, "S2.EVT"},  {0x0BA5, "S2.OBJ"}, {0x0BAC, "rb"}, {0x0BAF, "S2.MID"},
                   {0x0C0C, "%s.PIC"}, {0x0C13, "rb"},     {0x0BF6, "rb"},     {0x0BF9, "JM.REF"},
                   {0x0E50, "rb"}};
    const uint16_t banks2[12] = {0x0B46, 0x0B4A, 0x0B51, 0x0B56, 0x0B5D, 0x0B60,
                                 0x0B64, 0x0B6B, 0x0B70, 0x0B76, 0x0B7C, 0x0B83};
    for (int i = 0; i < 12; ++i) st2.strings.push_back({banks2[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st2);

    StageImageRow st22;
    st22.name = "st22";
    st22.dgroup = 0x1818;
    st22.far_seg = 0x16FA;
    st22.drawlib_seg = 0x0D7A;
    // The main's word; then those of the routines its loader calls: the
    // graphics set-up (g_font_8x8's word, F = g_final_glyphs' and the words
    // at fixed distances above F), the picture-bank loader, the table
    // clears, the palette module, the keyboard and tick installers, the
    // record load and the craft set-up.
    st22.far_words = {0x0AF8, 0x0E28, 0x0E9A, 0x0E9C, 0x0E9E, 0x0EA4, 0x0EA6, 0x0EA8, 0x0EAA, 0x0EAC, 0x0EB2,
                      0x0C18, 0x0C1A, 0x0C3C, 0x0C76, 0x0E1A, 0x0CBC, 0x0CBE, 0x0CC0, 0x0E20, 0x0E22, 0x0E24,
                      0x0F54, 0x0C52, 0x0C54, 0x0C56, 0x0C58, 0x0C5A, 0x0C5C, 0x0B46, 0x0C5E, 0x0C60, 0x0C62};
    st22.dgroup_words = {0x0AFC};
    st22.drawlib_words = {0x0AEA, 0x0EAE, 0x0EB0};
    st22.clip = 0x0012;
    st22.sine = 0x0136;
    st22.strings = {{0x0B2E, "S2.FNT"}, {0x0B38, "rb"},     {0x0B3B, "S2.SNG"}, {0x0B8E, "rb"}, {0x0B91, "S2.TIL"},
                    {0x0B9C, "rb"},     {0x0B9F, "S2.EVT"}, {0x0BA7, "S2.OBJ"}, {0x0BAE, "rb"}, {0x0BB1, "S2.MID"},
                    {0x0C0E, "%s.PIC"}, {0x0C15, "rb"},     {0x0BF8, "rb"},     {0x0BFB, "JM.REF"},
                    {0x0EA0, "rb"}};
    const uint16_t banks22[12] = {0x0B48, 0x0B4C, 0x0B53, 0x0B58, 0x0B5F, 0x0B62,
                                  0x0B66, 0x0B6D, 0x0B72, 0x0B78, 0x0B7E, 0x0B84};
    for (int i = 0; i < 12; ++i) st22.strings.push_back({banks22[i], std::string("B") + (char)('A' + i)});
    rows.push_back(st22);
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
    for (uint16_t w : row.far_words) im.segment_words.push_back({w, row.far_seg});
    for (uint16_t w : row.dgroup_words) im.segment_words.push_back({w, row.dgroup});
    for (uint16_t w : row.drawlib_words) im.segment_words.push_back({w, row.drawlib_seg});
    const uint16_t window[4] = {0, 319, 0, 199};
    for (int i = 0; i < 4; ++i) im.plain_words.push_back({row.drawlib_seg, (uint16_t)(row.clip + 2 * i), window[i]});
    for (int d = 0; d <= 90; ++d)
        im.plain_words.push_back({row.dgroup, (uint16_t)(row.sine + 2 * d),
                                  (uint16_t)std::lround(10000.0 * std::sin(d * 3.14159265358979323846 / 180.0))});
    im.strings = row.strings;
    return im;
}

std::vector<uint8_t> stage_song_file(uint8_t key) {
    const MidiBytes track = midi_track({midi_note_on(0, 0, 60, 100), midi_note_off(48, 0, 60),
                                        midi_note_on(0, 0, 64, 100), midi_note_off(48, 0, 64),
                                        midi_note_on(0, 0, 67, 100), midi_note_off(48, 0, 67), midi_end_of_track()});
    return song_scramble(midi_file(0, 96, {track}), key);
}

std::vector<uint8_t> stage_record_file(const std::vector<std::vector<std::vector<uint8_t>>> &records, int blocks) {
    std::vector<uint8_t> out;
    for (size_t r = 0; r < 128; ++r) {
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

bool game_folder_stage(const std::string &dir, const std::string &name, const StageFolderFiles &files) {
    const StageImageRow &row = stage_image_row(name);
    if (!game_folder_add_program(dir, stage_program_image(row))) return false;
    // The row's strings in their order: font, song mode and name, tile-row
    // mode and name, schedule mode and name, object types, MIDI mode and
    // name, ...; the twelve bank names last.
    const auto &s = row.strings;
    if (s.size() < 24) throw std::invalid_argument("stage folder: the row's strings are not the stage loader's");
    std::vector<uint8_t> types;
    for (const auto &t : files.object_types) {
        if (t.size() != 9) throw std::invalid_argument("stage folder: an object-type record is not 9 bytes");
        types.insert(types.end(), t.begin(), t.end());
    }
    types.push_back((uint8_t)files.object_types.size());
    types.push_back((uint8_t)(files.object_types.size() >> 8));
    bool ok = write_bytes(dir + "/" + s[0].second, font_pattern_file(FONT_FILE_16)) &&
              write_bytes(dir + "/" + s[2].second, stage_song_file(files.song_key)) &&
              write_bytes(dir + "/" + s[4].second, stage_record_file(files.tile_rows, 1)) &&
              write_bytes(dir + "/" + s[6].second, stage_record_file(files.spawns, 3)) &&
              write_bytes(dir + "/" + s[7].second, types) && write_bytes(dir + "/" + s[9].second, stage_midi_block()) &&
              write_bytes(dir + "/JM.REF", stage_ref_record(files.device, files.lives));
    for (int k = 0; k < 12 && ok; ++k) {
        Bytes palette = palette_bytes();
        uint8_t rgb[3];
        stage_bank_dac(k, rgb);
        palette_set(palette, stage_bank_colour(k), rgb[0], rgb[1], rgb[2]);
        PictureItem it;
        it.width = files.item_w;
        it.height = files.item_h;
        it.pixels.assign((size_t)it.width * it.height, stage_bank_colour(k));
        ok = write_bytes(dir + "/" + s[s.size() - 12 + k].second + ".PIC", picture_bank8(palette, {it}));
    }
    return ok;
}
