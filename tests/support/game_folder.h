// Synthetic game folders for end-to-end runs: the unpacked program images
// the runner loads, JM.REF, and small data files of each kind a program
// opens. No byte of the game's own files is needed: a program image carries
// only what its translated routines read from it (the DGROUP words that hold
// segment paragraphs, entered as relocations, the strings at their DGROUP
// offsets and initialised variables); the rest of the image is zero.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One program's image, as the runner loads it from unpacked/<NAME>.EXE.
struct GuestProgramImage {
    std::string name;      // the program's name (lower case, as the module table has it)
    uint16_t dgroup = 0;   // DGROUP paragraph, relative to the load segment
    uint16_t data_bytes = 0x800;  // DGROUP bytes the image holds; BSS and stack lie beyond
    // DGROUP word offset and the relative paragraph it holds; each word is
    // also a relocation entry, so the loaded image holds the absolute one.
    std::vector<std::pair<uint16_t, uint16_t>> segment_words;
    // NUL-terminated strings at DGROUP offsets.
    std::vector<std::pair<uint16_t, std::string>> strings;
    // Initialised words anywhere in the image (relative segment, offset,
    // value), not relocated: variables a library keeps in its own code
    // segment, such as the drawing library's clip window.
    struct Word {
        uint16_t seg, off, value;
    };
    std::vector<Word> plain_words;
};

// The MZ file of an image: load image up to DGROUP + data_bytes, the
// relocation table, and enough extra memory for the program's BSS and stack
// as its module row gives them.
std::vector<uint8_t> guest_program_exe(const GuestProgramImage &image);

// Writes `dir`/unpacked/<NAME>.EXE; false on failure.
bool game_folder_add_program(const std::string &dir, const GuestProgramImage &image);

// A 42-byte game-state record: device A, speech off, three lives, the rest 0.
std::vector<uint8_t> game_folder_ref_record();

// ---- The stage-start program ---------------------------------------------------------------

// The names a synthetic stage-start folder uses for the program's files.
struct StartFolderNames {
    const char *font = "IN.FNT";
    const char *bank = "INTRO";       // the bank file is "<bank>.PIC"
    const char *palette = "INTRO.PAL";
};

// Colour index of intro-bank item k (k = 0-15): every item is a solid bar of
// one colour, and the palette file gives each colour its own DAC entry.
constexpr uint8_t start_item_colour(int k) { return (uint8_t)(0x20 + k); }
constexpr uint16_t START_ITEM_W = 24, START_ITEM_H = 10;
// The DAC entry (6-bit components) of item k's colour.
void start_item_dac(int k, uint8_t rgb[3]);

// The stage-start program's image: the DGROUP segment words its routines
// and the library routines it calls go through, the file names, the route
// letters V W Y A C D, the "s" argument, the device and speech arguments
// and the dispatcher's name.
GuestProgramImage start_program_image(const StartFolderNames &names = StartFolderNames());

// A whole folder for the stage-start program: unpacked/START.EXE, the font,
// a 16-item picture bank of solid bars, a palette file and JM.REF. The
// stage programs the route leads to are absent.
bool game_folder_start(const std::string &dir, const StartFolderNames &names = StartFolderNames());

// ---- The stage programs ---------------------------------------------------------------------

// One stage program's image as its rows give it: the paragraphs, the DGROUP
// words that hold the far data's paragraph, DGROUP's own and the drawing
// library's code segment, the drawing library's clip window, the integer
// sine's quarter-wave table and the DGROUP strings the program's loaders
// and exits name. A later stage adds its own row.
struct StageImageRow {
    const char *name;
    uint16_t dgroup, far_seg, drawlib_seg;
    std::vector<uint16_t> far_words, dgroup_words, drawlib_words;
    uint16_t clip;  // offset of ClipWindow.left in the drawing library's segment
    uint16_t sine;  // DGROUP offset of the 91-word table
    std::vector<std::pair<uint16_t, std::string>> strings;
};

// The row of a stage program ("st2", "st22"); throws for a program without one.
const StageImageRow &stage_image_row(const std::string &name);

// The image of a row: every listed word a relocated segment word, the clip
// window 0-319 x 0-199, the sine table round(10000 sin d) for d = 0-90, the
// strings; everything else 0 (so the phase, the progress, the scroll and
// the fade counters start at 0).
GuestProgramImage stage_program_image(const StageImageRow &row);

// A three-note Standard MIDI File, every byte XOR-ed with `key`.
std::vector<uint8_t> stage_song_file(uint8_t key);

// A file of 128 records: record r holds a count n and `blocks` arrays of n
// bytes; records[r] lists, per array, its bytes (records past the list, and
// empty ones, have count 0).
std::vector<uint8_t> stage_record_file(const std::vector<std::vector<std::vector<uint8_t>>> &records, int blocks);

// The 199-byte MIDI preset block.
std::vector<uint8_t> stage_midi_block();

// A 42-byte game-state record with the music device and the lives left.
std::vector<uint8_t> stage_ref_record(uint8_t device, uint16_t lives);

// The data files of a synthetic stage folder. Every picture bank holds one
// item of its own solid colour (bank k's colour stage_bank_colour(k), each
// with its own DAC entry); the digit bank's item shows as a solid block.
struct StageFolderFiles {
    uint8_t song_key = 0x5A;
    uint8_t device = 2;
    uint16_t lives = 0;
    uint16_t item_w = 6, item_h = 8;
    // Per record of the tile-row file: its tile numbers; of the spawn
    // schedule: its three argument arrays (kind, second, third).
    std::vector<std::vector<std::vector<uint8_t>>> tile_rows, spawns;
    // The object-type file's 9-byte records (its count word follows them).
    std::vector<std::vector<uint8_t>> object_types = {std::vector<uint8_t>(9, 0)};
};

constexpr uint8_t stage_bank_colour(int k) { return (uint8_t)(0x40 + k); }
// The DAC entry (6-bit components) of bank k's colour.
void stage_bank_dac(int k, uint8_t rgb[3]);

// A whole folder for a stage program: unpacked/<NAME>.EXE from its row, the
// font, the scrambled song, the twelve banks (named by the row's bank-name
// strings and the bank loader's "%s.PIC"), the tile-row and spawn-schedule
// files, the object-type file, the MIDI block and JM.REF. The programs its
// exits lead to are absent.
bool game_folder_stage(const std::string &dir, const std::string &name, const StageFolderFiles &files = StageFolderFiles());
