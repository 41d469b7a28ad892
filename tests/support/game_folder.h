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

// ---- The prologue programs ----------------------------------------------------------------

// Adds to `image` every text pointer that the runner's text patches expect
// in this program (the offset word and the DGROUP segment word, entered as
// a relocation) and, at the offset each pointer names, the program's own
// line: `own_line`, which the rows without an English text show.
void game_folder_add_text_pointers(GuestProgramImage &image, const std::string &own_line = "a");

// ---- The third prologue program ------------------------------------------------------------

// The third prologue program's image as far as its `main` reads it before
// the argument count sends it away: the too-few-arguments message.
GuestProgramImage pro3_program_image();

// The third prologue program's whole run: the DGROUP segment words of every
// routine the run goes through, the data-file names, the animation, song and
// dialogue tables and the route to the fourth program. Animation k's file is
// "A<k>.FLI" (one frame each); the picture bank "P3.PIC", the font "P3.FNT",
// song 2 "S2.MID". The dialogue lines the runner leaves to the program are
// "a".
GuestProgramImage pro3_run_image();

// Colour index of animation k's one frame, which is a solid picture of that
// colour, and of picture-bank item k; every colour the prologue folders use
// has the DAC entry (6-bit components) that prologue_colour_dac gives.
constexpr uint8_t pro3_anim_colour(int k) { return (uint8_t)(0x40 + k); }
constexpr uint8_t pro3_item_colour(int k) { return (uint8_t)(0x60 + k); }
void prologue_colour_dac(uint8_t colour, uint8_t rgb[3]);

// A whole folder for the third prologue program: unpacked/PRO3.EXE, JM.REF
// (music device 1, speech off), the font, the picture bank, song 2 scrambled
// with a key of the test's own, and the four animations. The fourth program
// that the route leads to is absent.
bool game_folder_pro3(const std::string &dir);

// ---- The fourth prologue program -----------------------------------------------------------

// The fourth prologue program's image: the DGROUP segment words of every
// routine its run goes through, the data-file names, the animation, song
// and dialogue tables and the route from its shutdown (T, to the absent
// high-score program). Animation k (k = 0-20) is "F<k>.FLI", one frame each,
// in colour pro4_anim_colour(k); the two picture banks "B7.PIC" and
// "B8.PIC", the palette files "P7.PAL", "P8.PAL" and "P12.PAL", the font
// "P4.FNT", songs 2 and 3 "S2.MID" and "S3.MID".
GuestProgramImage pro4_run_image();
constexpr uint8_t pro4_anim_colour(int k) { return (uint8_t)(0x80 + k); }

// A whole folder for the fourth prologue program (speech off, music
// device 1).
bool game_folder_pro4(const std::string &dir);

// ---- The first prologue program ------------------------------------------------------------

// The first prologue program's image: the DGROUP segment words of every
// routine its run goes through, the data-file names, the animation and song
// tables and the route to the second program (Q). Its picture item file
// "PICS.DAT" holds 38 solid bars of PRO1_ITEM_W x PRO1_ITEM_H pixels, item k
// in colour pro1_item_colour(k); the opening's and the still's palette files
// "O.PAL" and "ST.PAL" give those colours and the animation colours their
// DAC entries (prologue_colour_dac); the still's scene file "SC.SPR" holds one
// bar of colour pro1_still_colour(); the seven animations "E<k>.FLI" are
// one solid frame each in pro1_anim_colour(k); songs 0 and 1 "S0.MID" and
// "S1.MID".
GuestProgramImage pro1_run_image();
constexpr uint16_t PRO1_ITEM_W = 16, PRO1_ITEM_H = 10;
constexpr uint8_t pro1_item_colour(int k) { return (uint8_t)(0x20 + k); }
constexpr uint8_t pro1_still_colour() { return 0x50; }
constexpr uint8_t pro1_anim_colour(int k) { return (uint8_t)(0xA0 + k); }

// A whole folder for the first prologue program (speech off, music device
// 1). The second program that the route leads to is absent.
bool game_folder_pro1(const std::string &dir);

// ---- The second prologue program -----------------------------------------------------------

// The second prologue program's image: the DGROUP segment words of every
// routine its run goes through, the data-file names and the route to the
// third program (R). Its picture item file "PICS.DAT" holds 38 solid bars
// as the first program's; its scene file "SC2.SPR" three bars in
// pro2_sprite_colour(k); its palette file "P2.PAL" gives all of them their
// DAC entries (prologue_colour_dac).
GuestProgramImage pro2_run_image();
constexpr uint8_t pro2_sprite_colour(int k) { return (uint8_t)(0x58 + k); }

// A whole folder for the second prologue program (speech off, music device
// 1). The third program that the route leads to is absent.
bool game_folder_pro2(const std::string &dir);
