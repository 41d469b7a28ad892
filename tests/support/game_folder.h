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

// ---- The first stage -----------------------------------------------------------------------

// The names a synthetic first-stage folder uses for the program's files; each
// fits the room its slot in the program's data leaves.
struct St1FolderNames {
    const char *font = "ST1.FNT";      // the set-up's font file
    const char *items = "ST1.ITM";     // the item bank: item data, then the directory
    const char *song = "ST1.MUS";      // the scrambled song
    const char *midi_setup = "ST1.SET";  // the 199-byte MIDI set-up block
    const char *clips = "ST1";         // the clip bank's base name; the file is "<clips>.SND"
    const char *palette = "ST1.PAL";
};

// The colour the stage clears every page to, its DAC entry in the folder's
// palette file, and the colour every item's pixel has.
constexpr uint8_t ST1_BACKGROUND = 223, ST1_ITEM_COLOUR = 15;
void st1_background_dac(uint8_t rgb[3]);
constexpr uint8_t ST1_ITEM_DAC[3] = {63, 63, 0};
// The key the folder's song is scrambled with.
constexpr uint8_t ST1_SONG_KEY = 0x3C;

// The first stage's image: every DGROUP word through which its routines and
// the library routines it links reach a segment (the far data's, DGROUP's
// own, or the blitter library's), the file names and modes, the formats of
// the status display and the clip bank, the route strings of its two exits,
// the two doubles of the sine and cosine set-up, and the blitter library's
// draw page and clip window. Exit A's route is "W", exit B's "V" with "0".
GuestProgramImage st1_program_image(const St1FolderNames &names = St1FolderNames());

// The folder's JM.REF: device 1 (the speaker), speech off, and marker bytes
// in the fields that the completion exit rewrites (lives, shield, score and
// the bytes at +1Dh and +21h-+24h), so that a test sees each rewrite.
std::vector<uint8_t> st1_ref_record();

// A whole folder for the first stage: unpacked/ST1.EXE, the font, an item
// bank of 200 one-pixel items (item 3 has no pixel at all, so no box of the
// contact tests has any extent), the song, the MIDI set-up file, a clip bank
// of eight short clips (each a whole voice file, its header included), the palette file and JM.REF. The programs the exits
// lead to are absent.
bool game_folder_st1(const std::string &dir, const St1FolderNames &names = St1FolderNames());
// The same folder with another JM.REF.
bool game_folder_st1(const std::string &dir, const std::vector<uint8_t> &ref,
                     const St1FolderNames &names = St1FolderNames());
// The same with items of `side` x `side` pixels (at most 31; item 3 still
// empty), whose boxes the contact tests can meet.
bool game_folder_st1(const std::string &dir, const std::vector<uint8_t> &ref, uint16_t side,
                     const St1FolderNames &names = St1FolderNames());
