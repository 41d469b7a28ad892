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
// as its module row gives them. The image also carries the initialised
// tables of the program's sound stack (sound_tables_of) and the sound
// stack's words that hold DGROUP itself (sound_dgroup_words_of), its data
// reaching as far as they do; a word or string of the image's own on a
// table, or such a word listed with another paragraph, throws.
std::vector<uint8_t> guest_program_exe(const GuestProgramImage &image);

// Every image below of a program the game starts with speech carries that
// program's CT-VOICE driver image (a paragraph beginning E9h, "CT-VOICE" at
// its byte 3), which its sound set-up and shutdown call when JM.REF's speech
// byte is 2; the prologue programs carry CTVDSK's as well.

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

// ---- The scene programs -----------------------------------------------------------------
//
// Each scene image carries the DGROUP words of its program's own routines and
// of the library routines a run goes through (the graphics set-up, the bank
// and palette loaders, the keyboard and tick handlers, the music player with
// the FM driver, the drawing library), the strings of its file names and of
// its exits, and the drawing library's clip window set to the whole buffer.

// The key the folders' songs are scrambled with.
constexpr uint8_t SCENE_SONG_KEY = 0x6B;

// A short song: one note of 48 ticks on channel 0, then the end of its
// track. It has no tempo event, so it plays at the timer's start rate of
// 18.2 ticks a second: the note lasts about 2.6 seconds.
std::vector<uint8_t> scene_song();

// The title program: the picture item, its colour and the route letters of
// the exit's two argument sets (the dispatcher's programs behind them are
// absent from the folder). Its image carries the CT-VOICE driver's image,
// which the sound set-up and shutdown call with speech on, as the game-over
// and the first interlude's images do.
constexpr uint16_t TITLE_PICTURE_W = 40, TITLE_PICTURE_H = 20;
constexpr uint8_t TITLE_PICTURE_COLOUR = 0x31;
constexpr char TITLE_ROUTE_SONG_END = 'P', TITLE_ROUTE_KEY = 'T';
// The DAC entry (6-bit components) of the picture's colour.
void title_picture_dac(uint8_t rgb[3]);

GuestProgramImage title_program_image();

// A whole folder for the title program: unpacked/TIT.EXE, the font, a one-item
// picture bank, its palette file, the song scrambled with SCENE_SONG_KEY, and JM.REF.
bool game_folder_title(const std::string &dir);

// The game-over program: picture items 0-9 (the countdown's figures), 10
// (the continue picture), 11 (the game-over picture) and 12 (the
// background), each a solid bar of a colour of its own; the continue route
// letters for the numbers 0-5 and the game-over letter.
constexpr uint16_t GAMEOVER_ITEMS = 13;
constexpr uint16_t GAMEOVER_ITEM_W = 16, GAMEOVER_ITEM_H = 8;
constexpr uint8_t gameover_item_colour(int k) { return (uint8_t)(0x40 + k); }
void gameover_item_dac(int k, uint8_t rgb[3]);
constexpr const char *GAMEOVER_CONTINUE_ROUTES = "VWYACD";
constexpr char GAMEOVER_ROUTE = 'T';
// JM.REF as the folder holds it: speech off, device A, `continues`, one life
// and a score of 123456.
constexpr uint32_t GAMEOVER_SCORE = 123456;

GuestProgramImage gameover_program_image();

// A whole folder for the game-over program: unpacked/OVE.EXE, the font, the
// 13-item picture bank, its palette file, the song scrambled with
// SCENE_SONG_KEY, and JM.REF with `continues`.
bool game_folder_gameover(const std::string &dir, uint8_t continues);

// The first interlude: picture items 0-5, each a solid bar of a colour of its
// own, of the sizes below; the dialogue lines "Line 0" to "Line 9" at the
// places of the program's line table; the route letter of its exit.
constexpr int INTERLUDE_ITEMS = 6;
constexpr uint16_t interlude_item_w(int k) { return (uint16_t)(60 + 10 * k); }
constexpr uint16_t interlude_item_h(int k) { return (uint16_t)(30 + 2 * k); }
constexpr uint8_t interlude_item_colour(int k) { return (uint8_t)(0x50 + k); }
void interlude_item_dac(int k, uint8_t rgb[3]);
// The dialogue lines' colour, palette index 1, as the bank's palette sets it.
void interlude_line_dac(uint8_t rgb[3]);
constexpr char INTERLUDE_ROUTE = 'J';

GuestProgramImage interlude_program_image();

// A whole folder for the first interlude: unpacked/VIS1.EXE, the font, the
// six-item picture bank (whose palette the program shows), a data bank
// whose item 0 is a short voice clip, the song scrambled with
// SCENE_SONG_KEY, and JM.REF (speech off).
bool game_folder_interlude(const std::string &dir);
// The same with `clip` (a whole voice file) as the data bank's item 0.
bool game_folder_interlude(const std::string &dir, const std::vector<uint8_t> &clip);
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
// The same but item 0 of `craft_box` x `craft_box` pixels (at most 250):
// no picture of the stage draws it, but the craft's contact box takes its
// size, the image leaving the craft's collision sprite number at 0.
bool game_folder_st1(const std::string &dir, const std::vector<uint8_t> &ref, uint16_t side, uint16_t craft_box,
                     const St1FolderNames &names = St1FolderNames());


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
    // DGROUP offset of the object spawn's nine 6-byte classes (0086h in
    // every stage program that spawns objects).
    uint16_t classes = 0x0086;
    // The picture banks the loader reads (their names are the row's last
    // strings), whether it reads a tile-row file (st3 does not: its strings
    // go font, song, spawn schedule, object types, MIDI block) and whether
    // it reads a spawn schedule and object types (st42 does not: font, song,
    // tile map, MIDI block).
    int banks = 12;
    bool tiles = true;
    bool events = true;
    size_t map_columns = 128;  // records of the tile-row file (st42's map has 256)
};

// Every spawn class of a stage image: picture 0, this energy (so that a
// few shots do not end an object), no animation, bullet kind 0.
constexpr uint16_t STAGE_CLASS_ENERGY = 1000;

// The route letter of the stage exits' game-over road (exit B, with the
// extra argument "1"); exit A names the next program's letter (st2 "X",
// st22 "J", st4 "K", st42 "L"). The folders lack the programs both lead to.
constexpr char STAGE_GAME_OVER_ROUTE = 'O';

// The row of a stage program ("st2", "st22", "st3", "st32", "st4", "st42", "st5"); throws for a program without one.
const StageImageRow &stage_image_row(const std::string &name);

// The image of a row: every listed word a relocated segment word, the clip
// window 0-319 x 0-199, the sine table round(10000 sin d) for d = 0-90, the
// spawn classes, the strings; everything else 0 (so the phase, the
// progress, the scroll and the fade counters start at 0).
GuestProgramImage stage_program_image(const StageImageRow &row);

// A three-note Standard MIDI File, every byte XOR-ed with `key`.
std::vector<uint8_t> stage_song_file(uint8_t key);

// A file of 128 records: record r holds a count n and `blocks` arrays of n
// bytes; records[r] lists, per array, its bytes (records past the list, and
// empty ones, have count 0).
std::vector<uint8_t> stage_record_file(const std::vector<std::vector<std::vector<uint8_t>>> &records, int blocks);
// The same with `count` records (st42's map has 256 columns).
std::vector<uint8_t> stage_record_file(const std::vector<std::vector<std::vector<uint8_t>>> &records, int blocks,
                                       size_t count);

// The 199-byte MIDI preset block.
std::vector<uint8_t> stage_midi_block();

// One record of the object-type file as its loader reads it: the path
// length n, then the n x words and the n y words of the path.
std::vector<uint8_t> stage_object_path(const std::vector<int16_t> &x, const std::vector<int16_t> &y);

// A 42-byte game-state record with the music device and the lives left.
std::vector<uint8_t> stage_ref_record(uint8_t device, uint16_t lives);

// The data files of a synthetic stage folder. Every picture bank holds
// `items` alike items of its own solid colour (bank k's colour
// stage_bank_colour(k), each with its own DAC entry); the digit bank's item
// shows as a solid block.
struct StageFolderFiles {
    uint8_t song_key = 0x5A;
    uint8_t device = 2;
    uint16_t lives = 0;
    uint16_t item_w = 6, item_h = 8;
    uint16_t items = 1;  // items per bank, all alike (the craft's bank needs its three frames)
    // Per bank, in the loader's order: {width, height} of its items where
    // they differ from item_w x item_h ({0, 0} or no entry: those).
    std::vector<std::pair<uint16_t, uint16_t>> bank_item_sizes;
    // Per record of the tile-row file: its tile numbers; of the spawn
    // schedule: its three argument arrays (kind, second, third).
    std::vector<std::vector<std::vector<uint8_t>>> tile_rows, spawns;
    // The object-type file's records (its count word follows them): each a
    // path as stage_object_path makes it; the default is one record of
    // length 0 and eight bytes the loader never reads.
    std::vector<std::vector<uint8_t>> object_types = {std::vector<uint8_t>(9, 0)};
};

// The second stage's files (st2, st22) for a run that ends in the game over
// with FIRE held from the start: items of 29 x 30 pixels, three to a bank
// (the craft's frames), and at every row of tiles one object of a path type
// that stands at the craft's start point (145, 170), so the contacts wear
// the craft's shield down and the craft is destroyed with no life left.
StageFolderFiles stage2_game_over_files();

constexpr uint8_t stage_bank_colour(int k) { return (uint8_t)(0x40 + k); }
// The DAC entry (6-bit components) of bank k's colour.
void stage_bank_dac(int k, uint8_t rgb[3]);

// A whole folder for a stage program: unpacked/<NAME>.EXE from its row, the
// font, the scrambled song, the row's banks (named by its bank-name
// strings and the bank loader's "%s.PIC"), the tile-row file (for a row
// with tiles: the row's map columns), the spawn-schedule and object-type
// files (for a row with events), the MIDI block and JM.REF. The programs its
// exits lead to are absent.
bool game_folder_stage(const std::string &dir, const std::string &name, const StageFolderFiles &files = StageFolderFiles());

// A whole folder for a sixth-stage program ("st6", "st62", "st63"): unpacked/<NAME>.EXE
// from its row, the font, the scrambled song, the MIDI block, JM.REF and the
// ten banks (named by the row's bank-name strings and the bank loader's
// "%s.PIC"), bank k holding 16 items of colour stage_bank_colour(k).
bool game_folder_sixth_stage(const std::string &dir, const std::string &name,
                             const StageFolderFiles &files = StageFolderFiles());

// ---- The prologue programs ----------------------------------------------------------------

// Adds to `image` every text pointer that the runner's text patches expect
// in this program (the offset word and the DGROUP segment word, entered as
// a relocation) and, at the offset each pointer names, the program's own
// line: `own_line`, which the rows without an English text show.
void game_folder_add_text_pointers(GuestProgramImage &image, const std::string &own_line = "a");

// ---- Speech ----------------------------------------------------------------------------------

// The speech clip that the voice-clip names of the title's and the prologue
// programs' folders name: SPEECH_CLIP_FILE, a whole voice file (its header,
// one sound block, the end block) of SPEECH_CLIP_SAMPLES samples at
// SPEECH_CLIP_RATE Hz, a square wave of SPEECH_CLIP_PERIOD samples (half
// of them SPEECH_CLIP_HIGH, half SPEECH_CLIP_LOW): a tone of 666.7 Hz for
// 0.2 s, which none of the folders' songs makes.
constexpr const char *SPEECH_CLIP_FILE = "SPEECH.VOC";
constexpr uint32_t SPEECH_CLIP_RATE = 8000, SPEECH_CLIP_SAMPLES = 1600, SPEECH_CLIP_PERIOD = 12;
constexpr uint8_t SPEECH_CLIP_HIGH = 0xE0, SPEECH_CLIP_LOW = 0x20;
std::vector<uint8_t> speech_clip_file();

// ---- The third prologue program ------------------------------------------------------------

// The third prologue program's image as far as its `main` reads it before
// the argument count sends it away: the too-few-arguments message.
GuestProgramImage pro3_program_image();

// The third prologue program's whole run: the DGROUP segment words of every
// routine the run goes through, the data-file names, the animation, song and
// dialogue tables and the route to the fourth program. Like every prologue
// program's run image it carries the two voice drivers' images (CT-VOICE and
// CTVDSK), and every clip name its scenes play names SPEECH_CLIP_FILE, which
// its folder holds. Animation k's file is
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
// with a key of the test's own, the four animations and the speech clip. The fourth program
// that the route leads to is absent.
bool game_folder_pro3(const std::string &dir);

// ---- The fourth prologue program -----------------------------------------------------------

// The fourth prologue program's image: the DGROUP segment words of every
// routine its run goes through, the data-file names, the animation, song
// and dialogue tables and the route from its shutdown (T, to the absent
// high-score program). Animation k (k = 0-20) is "F<k>.FLI", one solid frame
// each in colour pro4_anim_colour(k), animations 2 and 5 followed by one
// empty frame (the scene that plays them starts a clip after the first); the two picture banks "B7.PIC" and
// "B8.PIC", the palette files "P7.PAL", "P8.PAL" and "P12.PAL", the font
// "P4.FNT", songs 2 and 3 "S2.MID" and "S3.MID".
GuestProgramImage pro4_run_image();
constexpr uint8_t pro4_anim_colour(int k) { return (uint8_t)(0x80 + k); }

// A whole folder for the fourth prologue program (speech off, music
// device 1), the speech clip among its files.
bool game_folder_pro4(const std::string &dir);
// The same with both songs at another division than the folder's 96 ticks a
// quarter note; a damaged header's 7FFFh or FFFFh drives the timer at its
// floor of about 4,000 interrupts a second while a song plays.
bool game_folder_pro4_division(const std::string &dir, uint16_t division);
// The folder of game_folder_pro4 with clip `clip` of the first clip-name
// table left without a name, as a damaged program would hold it.
bool game_folder_pro4_clip_unnamed(const std::string &dir, int clip);

// ---- The first prologue program ------------------------------------------------------------

// The first prologue program's image: the DGROUP segment words of every
// routine its run goes through, the data-file names, the animation and song
// tables and the route to the second program (Q). Its picture item file
// "PICS.DAT" holds 38 solid bars of PRO1_ITEM_W x PRO1_ITEM_H pixels, item k
// in colour pro1_item_colour(k); the opening's and the still's palette files
// "O.PAL" and "ST.PAL" give those colours and the animation colours their
// DAC entries (prologue_colour_dac); the still's scene file "SC.SPR" holds one
// bar of colour pro1_still_colour(); the seven animations "E<k>.FLI" are
// one solid frame each in pro1_anim_colour(k), animations 3 to 6 followed by
// empty frames up to the frames after which the scene starts its clips (7,
// 4, 2 and 2 frames in all); songs 0 and 1 "S0.MID" and
// "S1.MID", each `song_bytes` long (0: the folder's own song). The program
// holds a song's length in a word: a song of 64 KiB or more throws
// std::invalid_argument.
GuestProgramImage pro1_run_image(size_t song_bytes = 0);
constexpr uint16_t PRO1_ITEM_W = 16, PRO1_ITEM_H = 10;
constexpr uint8_t pro1_item_colour(int k) { return (uint8_t)(0x20 + k); }
constexpr uint8_t pro1_still_colour() { return 0x50; }
constexpr uint8_t pro1_anim_colour(int k) { return (uint8_t)(0xA0 + k); }

// A whole folder for the first prologue program (speech off, music device
// 1), the speech clip among its files. Songs 0 and 1 are `song` (a Standard MIDI File, scrambled here), or a
// note of a quarter second when it is empty. The second program that the
// route leads to is absent.
bool game_folder_pro1(const std::string &dir, const std::vector<uint8_t> &song);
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
// 1), the speech clip among its files. The third program that the route leads to is absent.
bool game_folder_pro2(const std::string &dir);


// ---- The ending program --------------------------------------------------------------------

// The ending: eleven picture banks (B1 to B9, BA, BB) with the item counts
// its shots index, every item a solid bar of a colour of its own; shot 11's
// item 0 is the 160 x 100 picture the staff roll runs under. The story
// lines and the staff-roll entries are short texts at their places in the
// program's data, every roll entry drawn in ENDING_TEXT_COLOUR (the story
// lines take colour 1, ENDING_LINE_COLOUR); both colours have the DAC entry
// ending_text_dac gives; the font's glyphs are solid. The route letter of
// its exit.
constexpr uint16_t ENDING_PICTURE_W = 160, ENDING_PICTURE_H = 100;
constexpr uint8_t ENDING_PICTURE_COLOUR = 0x60, ENDING_TEXT_COLOUR = 15, ENDING_LINE_COLOUR = 1;
void ending_picture_dac(uint8_t rgb[3]);
void ending_text_dac(uint8_t rgb[3]);
constexpr char ENDING_ROUTE = 'A';

GuestProgramImage ending_program_image();

// A whole folder for the ending: unpacked/EPIL.EXE, the font, the eleven
// banks and their palette files, the two songs scrambled with
// SCENE_SONG_KEY, and JM.REF.
bool game_folder_ending(const std::string &dir);


// ---- The fifth stage -----------------------------------------------------------------------

// The fifth stage's panel colours (above the 192 colours that the closing
// flash and the game-over fade work on, and above the three steering blocks
// 192-221, so they keep their DAC entries to the end) and the colour of the
// backdrop and of every other picture.
constexpr uint8_t ST5_LIVES_SYMBOL = 241, ST5_GAUGE_FRAME = 242, ST5_PICTURE = 100;
void st5_colour_dac(uint8_t colour, uint8_t rgb[3]);
// The key the folder's song is scrambled with.
constexpr uint8_t ST5_SONG_KEY = 0x6B;

// A whole folder for the fifth stage: unpacked/ST5.EXE from its stage image
// row (its exit A's route is "D", exit B's "O" with "5"), the font, the song,
// the data bank, the ten picture banks, the MIDI set-up block and JM.REF
// (`ref`; the default is the folder record with no life left). The
// programs the exits lead to are absent.
std::vector<uint8_t> st5_ref_record();
bool game_folder_st5(const std::string &dir, const std::vector<uint8_t> &ref = st5_ref_record());
// ---- The later interludes -------------------------------------------------------------------
//
// vis2, vis4 and vis5 each play one fixed script of shots: every shot loads
// a picture bank and a palette file of its own, named "S<shot>" and
// "S<shot>.PAL" in the image. A shot's bank holds items 0 to n - 1 for the
// n its frame draws and its bank release reach; item k is a solid bar of
// its own size and colour in every bank, and every palette file gives each
// colour its DAC entry and the dialogue lines' colour 1 its own. The
// dialogue lines read "Line 0", "Line 1", ... at the places of the
// program's line table. The exit's route leads to a program the folder
// lacks.
constexpr uint16_t later_item_w(int k) { return (uint16_t)(24 + k); }
constexpr uint16_t later_item_h(int k) { return (uint16_t)(14 + k); }
constexpr uint8_t later_item_colour(int k) { return (uint8_t)(0x60 + k); }
void later_item_dac(int k, uint8_t rgb[3]);

// The row of a later interlude ("vis2", "vis4", "vis5"): its shots, the
// route letter its exit names and the program that route leads to; throws
// for another name.
struct LaterInterludeRoute {
    int shots;
    char route;
    const char *next;
};
LaterInterludeRoute later_interlude_route(const std::string &name);

// The program's image: the DGROUP words its main, its scene routines and the
// library routines they call go through (the far data's paragraph, DGROUP's
// own for the tick flag and the speaker's bend range, the drawing library's
// segment), the drawing
// library's clip window set to the whole buffer, the file names and modes,
// the exit's route strings and the dialogue table.
GuestProgramImage later_interlude_image(const std::string &name);

// A whole folder: unpacked/<NAME>.EXE, a bank and a palette file per shot,
// the font, the song scrambled with SCENE_SONG_KEY and JM.REF (speech off).
bool game_folder_later_interlude(const std::string &dir, const std::string &name);

// ---- The road from a fresh start to the first stage's exit -----------------------------------

// The title's key route in the road's folder: V, the stage start of stage 1.
constexpr char CHAIN_TITLE_ROUTE_KEY = 'V';

// The game-state record of the road's folder: st1_ref_record (its marker
// bytes show what the stage's exit rewrites).
std::vector<uint8_t> chain_ref_record();

// One folder for the road a fresh start takes: the four prologue programs,
// the title (whose key route is CHAIN_TITLE_ROUTE_KEY), the stage start and
// the first stage, each program's files as its own folder builder writes
// them, and chain_ref_record() as JM.REF. Two builders that write one file
// name must write the same bytes (JM.REF aside): a difference fails the
// build. The second stage's program, which the stage start leads to after
// the first stage's exit, is absent.
bool game_folder_chain(const std::string &dir);

// ---- The high-score program ----------------------------------------------------------------

// The high-score program's folder: one background item that covers the
// screen in SCORE_PICTURE_COLOUR, and a palette file whose brightest colour
// is SCORE_TEXT_COLOUR, which the program picks for the table's text. The
// table file's name, the five default names and power labels, and the route
// letters of the exit's two argument sets (the first after a new entry or the
// song's end, the second after a key).
constexpr uint8_t SCORE_PICTURE_COLOUR = 0x21, SCORE_TEXT_COLOUR = 0x9A;
void score_picture_dac(uint8_t rgb[3]);
void score_text_dac(uint8_t rgb[3]);
constexpr const char *SCORE_TABLE_FILE = "HI.TAB";
constexpr char SCORE_ROUTE_FIRST = 'N', SCORE_ROUTE_SECOND = 'P';
// Default name k (k = 0-4) as the program's data holds it.
const char *score_default_name(int k);

GuestProgramImage score_program_image();

// A whole folder for the high-score program: unpacked/SCORE.EXE, the font,
// the background bank, the palette file, a song of ten seconds scrambled
// with SCENE_SONG_KEY and JM.REF with `score` and `power`; no table file.
bool game_folder_score(const std::string &dir, int32_t score, uint16_t power);

// ---- The options program -------------------------------------------------------------------

// The options program's folder: the first bank's item 0 covers the screen in
// SO_BACKGROUND_COLOUR; the second bank's items 0-12 (the three option
// pictures, then the ten song pictures) are SO_ITEM_W x SO_ITEM_H bars in
// so_item_colour(k); the third bank's 105 animation frames are
// SO_FRAME_W x SO_FRAME_H bars, the upper-left animation's (0-34) in
// so_anim_colour(0), the right one's (35-69) in so_anim_colour(1), the
// lower-left one's (70-104) in so_anim_colour(2); each frame is packed one
// pixel to a packet, so that drawing a pass of the opening screen takes
// thousands of loop turns and its keys can be timed inside the drawing. Every bank and both
// palette files give those colours and the frame colour SO_FRAME_COLOUR the
// DAC entries of so_colour_dac. Test songs 0 and 1 are "SONG0.MUS" and
// "SONG1.MUS", scene_song() scrambled with SO_SONG_KEY; the exit's route
// letter is SO_ROUTE.
constexpr uint8_t SO_BACKGROUND_COLOUR = 0x10, SO_FRAME_COLOUR = 168;
constexpr uint16_t SO_ITEM_W = 60, SO_ITEM_H = 20, SO_FRAME_W = 32, SO_FRAME_H = 24;
constexpr uint8_t so_item_colour(int k) { return (uint8_t)(0x30 + k); }
constexpr uint8_t so_anim_colour(int k) { return (uint8_t)(0x50 + k); }
void so_colour_dac(uint8_t colour, uint8_t rgb[3]);
constexpr uint8_t SO_SONG_KEY = 0x2D;
constexpr char SO_ROUTE = 'N';

GuestProgramImage so_program_image();

// The folder's JM.REF: music device 2 (the FM chip), speech off, the option
// word at +8 0 and a marker byte in every other field.
std::vector<uint8_t> so_ref_record();

// A whole folder for the options program: unpacked/SO.EXE, the font, the
// three banks, the two palette files, the two test songs and JM.REF.
bool game_folder_so(const std::string &dir);

// ---- The bonus stage -------------------------------------------------------------------------

// The bonus stage's folder: the sprite file's 25 records are
// JEX2B_ITEM_W x JEX2B_ITEM_H bars, record k in jex2b_item_colour(k), each
// with the DAC entry of jex2b_colour_dac in the palette file. The shot
// scene's three animations are "SHOT.FLI": a first frame that sets the
// colours of eight stripes (JEX2B_STRIPES, 40 pixels wide each) and copies
// them in with a COPY chunk, then empty frames; the outcome scene's are
// "HIT.FLI" (the two hit animations) and "MISS.FLI", a first frame filled
// with JEX2B_OUTCOME_COLOUR by a BRUN chunk, then empty frames. The program
// starts with `shots` shots (one unless given); its exit's route letter is
// JEX2B_ROUTE.
constexpr uint16_t JEX2B_ITEM_W = 6, JEX2B_ITEM_H = 4;
constexpr uint8_t jex2b_item_colour(int k) { return (uint8_t)(0x40 + k); }
constexpr uint8_t JEX2B_STRIPES = 0xA0, JEX2B_OUTCOME_COLOUR = 0xB0;
void jex2b_colour_dac(uint8_t colour, uint8_t rgb[3]);
constexpr char JEX2B_ROUTE = 'N';
// The key the folder's song "B.MUS" is scrambled with.
constexpr uint8_t JEX2B_SONG_KEY = 0x47;

GuestProgramImage jex2b_program_image(uint16_t shots = 1);

// A whole folder for the bonus stage: unpacked/JEX2B.EXE, the font, the
// sprite file, the palette file, a bank of one voice clip, a looping song
// of three notes and the three animations, and JM.REF (the FM chip, speech
// off).
bool game_folder_jex2b(const std::string &dir, uint16_t shots = 1);
