// Damaged game folders, through the port executable, headless: one file of a
// synthetic folder missing, empty, cut one byte short or given items of
// 7FFFh x 7FFFh pixels.
// A load the program cannot go on from ends the run with a line naming the
// file and status 1, JM.REF as it was (never the program's completion exit);
// where the program goes on without the file it names it once on standard
// error; a song not read is not played; an item larger than its buffer is
// refused at load; a song cut short or with bytes changed plays no further
// than its own bytes and tables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/port_run.h"
#include "tests/support/program_runs.h"

namespace {

enum Damage {
    MISSING, EMPTY, HUGE_ITEMS,
    ONE_BYTE,    // only the file's first byte
    A_FOLDER,    // a folder in the file's place
    BAD_HEADER,  // the second byte changed, so that no key gives "MThd"
    TRUNCATE,    // cut to the row's dir_items bytes
    BYTES,       // the row's bytes set
    ONE_SHORT,   // the file's last byte cut off
    TRACKS,      // a scrambled song's track count set to the row's dir_items
    HEAP_LEFT,   // a program's minimum allocation set so that the heap above its image holds dir_items paragraphs
    RUN_ON,      // a scrambled song's first delta time given bit 7 in every byte, so that it runs on
                 // into the event behind it
    HEADER_LENGTH,  // a scrambled song's header length (offset 4) set to the row's dir_items
    ENDS_AT_ONCE,   // a scrambled song's first track begun with its end: delta 0, FFh 2Fh 00h
    BANK_COUNT,     // a picture bank's item count, its last word, set to dir_items
    LAST_ZERO,      // the file's last dir_items bytes before its last word set to 0
    CUT_LAST,       // the file's last dir_items bytes cut off
    AS_BUILT,       // the folder as the builder made it
    A_FIFO,         // a FIFO in the file's place
    A_DANGLING,     // a link in the file's place to a name that is not there
    A_LOOP,         // a link in the file's place to a link back to it
    SONG_BYTES,     // a scrambled song's bytes, the row's, set under its key
    FIRST_ITEMS,    // a picture bank of 8-byte entries made whole of its first dir_items items
    ZERO_ENTRIES,   // a picture bank of 8-byte entries made whole of its count (dir_items, where not 0) of
                    // 0 x 0 items
    ADD_BYTE,       // one byte added at the file's end
    SPARE_BYTES,    // a picture bank of 8-byte entries given dir_items bytes between its items and its directory
    NAME_BYTE,      // in a program image, the row's image_name (the one copy of it between NULs) given the first
                    // byte dir_items
};

struct DamageRow {
    const char *what;  // also the case's name
    std::function<bool()> folder;  // builds "game"
    std::vector<std::string> run;  // --run and its arguments
    const char *seconds;
    const char *file;
    Damage damage;
    int dir_items;       // HUGE_ITEMS: the records of the file's directory, 6 bytes each at its end;
                         // TRUNCATE: the bytes kept; TRACKS: the track count; HEAP_LEFT: paragraphs;
                         // HEADER_LENGTH: the header length; CUT_LAST: the bytes cut off
    int status;          // the exit status the run ends with
    const char *once;    // a line standard error holds exactly once
    std::string tail;    // how standard error ends ("" for no check)
    const char *never;   // what standard error must not hold (null for no check)
    bool ref_kept;       // JM.REF byte for byte as it was
    std::vector<std::pair<size_t, uint8_t>> set = {};  // BYTES, SONG_BYTES: file offset and the byte it is given
    const char *never2 = nullptr;                  // a second line standard error must not hold
    bool speech = false;                           // JM.REF's speech byte 2, as a fresh start with speech leaves it
    const char *one_line = nullptr;                // a text exactly one line of standard error holds
    const char *image_name = nullptr;              // NAME_BYTE: the name the program image holds
};

// A data bank of `count` items of `size` bytes each as its count word and
// its size table give them, with no item bytes between: the file's length
// fits its count, and its items' reads come short.
std::string sized_bank(uint16_t count, uint16_t size) {
    std::string bank = {(char)(count & 0xFF), (char)(count >> 8)};
    for (uint16_t i = 0; i < count; ++i) {
        bank.push_back((char)(size & 0xFF));
        bank.push_back((char)(size >> 8));
    }
    return bank;
}

// A picture bank of 8-byte entries: a black palette, then `count` raw items
// of `w` x `h` pixels (each pixel its item's number, low byte), their
// entries and the count word.
std::string raw_picture_bank(uint16_t count, uint16_t w, uint16_t h) {
    std::string bank(768, '\0');
    for (uint16_t i = 0; i < count; ++i) bank.append((size_t)w * h, (char)(i & 0xFF));
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t entry[4] = {w, h, (uint16_t)(0x0300 + (i & 0xFF)), 0};
        for (uint16_t v : entry) {
            bank.push_back((char)(v & 0xFF));
            bank.push_back((char)(v >> 8));
        }
    }
    bank.push_back((char)(count & 0xFF));
    bank.push_back((char)(count >> 8));
    return bank;
}

// The folders the rows build, as "game".
bool st1() { return game_folder_st1("game"); }
bool jex2b() { return game_folder_jex2b("game"); }
bool pro1() { return game_folder_pro1("game"); }
bool pro2() { return game_folder_pro2("game"); }
bool title() { return game_folder_title("game"); }
bool st32() {
    StageFolderFiles f;
    f.item_w = 29;
    f.item_h = 30;
    f.items = 10;
    return game_folder_stage("game", "st32", f);
}
bool st5() { return game_folder_st5("game"); }
std::function<bool()> ten_items(const char *name) {
    return [name] {
        StageFolderFiles f;
        f.items = 10;
        return game_folder_stage("game", name, f);
    };
}
bool epil() { return game_folder_ending("game"); }
bool so() { return game_folder_so("game"); }
bool pro3() { return game_folder_pro3("game"); }
bool pro4() { return game_folder_pro4("game"); }
bool vis1() { return game_folder_interlude("game"); }
// No new entry: the table is shown, saved, and the program chains on.
bool score_table() { return game_folder_score("game", 6000, 0) && write_file("game/HI.TAB", ""); }
const std::vector<std::string> st1_run = {"st1", "a", "v", "V"}, jex2b_run = {"jex2b", "a", "v", "H"};
const std::vector<std::string> pro1_run = {"pro1", "a", "v", "P"}, pro2_run = {"pro2", "a", "n", "Q"};
const std::vector<std::string> st32_run = {"st32", "a", "v", "Z"}, st5_run = {"st5", "a", "v", "C"};
const char *const stops = "; the program stops\n";
// pro1 whose table gives song n a length of 0 (its length word at 0204h + 2n).
std::function<bool()> pro1_song_length_0(int n) {
    return [n] {
        GuestProgramImage im = pro1_run_image();
        int set = 0;
        for (GuestProgramImage::Word &w : im.plain_words)
            if (w.seg == im.dgroup && w.off == 0x0204 + 2 * n) {
                w.value = 0;
                ++set;
            }
        return set == 1 && game_folder_pro1("game") && game_folder_add_program("game", im);
    };
}
// pro4 keeps its song going through every wait: with the song not
// played each wait is a plain one, and the run goes through to its exit.
DamageRow pro4_song(const char *what, const char *file, Damage damage, const char *once) {
    return DamageRow{what, pro4, {"pro4", "a", "v", "S"}, "400", file, damage,
                     0, 1, once, port_no_program_line("game", "score"), nullptr, true};
}
// A row that checks besides that exactly one line names `file`.
DamageRow named_once(DamageRow row, const char *file) {
    row.one_line = file;
    return row;
}
// With speech on (JM.REF's speech byte 2); nothing the program says of
// its clips comes twice, and no line lacks the clip's name.
DamageRow pro4_speech(const char *what, Damage damage, const char *once) {
    return DamageRow{what, pro4, {"pro4", "a", "v", "S"}, "400", "SPEECH.VOC",
                     damage, 0, 1, once, port_no_program_line("game", "score"), "the clip buffer keeps what it held",
                     false, {}, "do2:  cannot", true};
}
// A stage with one of its record files empty: named once, the stage going on.
DamageRow stage_empty(const char *prog, char letter, const char *file) {
    static std::deque<std::string> stage_texts;
    stage_texts.push_back(std::string(prog) + " with an empty " + file);
    const char *what = stage_texts.back().c_str();
    stage_texts.push_back(std::string("do2: ") + file + " is empty; the program goes on without it\n");
    const char *line = stage_texts.back().c_str();
    const std::string name = prog;
    auto folder = [name] {
        StageFolderFiles f;
        f.items = 10;  // as many picture items as every stage draws
        return game_folder_stage("game", name, f);
    };
    return DamageRow{what, folder, {prog, "a", "v", std::string(1, letter)}, "3", file, EMPTY, 0, 0, line, "",
                     nullptr, true};
}

// Loads the program cannot go on from, and banks that cannot serve it or
// hold bytes no reader reads.
std::vector<DamageRow> load_and_bank_rows() {
    return {
        // Loads the program cannot go on from.
        {"st1 without its clip bank", st1, st1_run, "10", "ST1.SND", MISSING, 0, 1,
         "do2: ST1.SND: the bank file cannot be opened: No such file or directory; the program stops\n", stops, "do2: exec do2.exe", true},
        {"st1 with an empty clip bank", st1, st1_run, "10", "ST1.SND", EMPTY, 0, 1,
         "do2: ST1.SND: the bank file holds no item count: it holds 0 bytes, fewer than its record of 2; the program "
         "stops\n", stops, "do2: exec do2.exe", true},
        {"jex2b without its clip bank", jex2b, jex2b_run, "10", "BC.SND", MISSING, 0, 1,
         "do2: BC.SND: the bank file cannot be opened: No such file or directory; the program stops\n", stops, "do2: exec do2.exe", true},
        // A bank whose name in the program image begins with a byte that
        // does not print (an escape, a unit separator, a delete): its line
        // gives the name's bytes, and no such byte reaches the terminal.
        {"score with a bank name that begins with an escape", [] { return game_folder_score("game", 10001, 1); },
         {"score", "a", "v", "T"}, "60", "unpacked/SCORE.EXE", NAME_BYTE, 0x1B, 1,
         "do2: cannot open a picture bank whose name holds the bytes 1B 43 4F 52 45 2E 50 49 43: No such file or "
         "directory; the program stops\n", stops, "\x1B", true, {}, nullptr, false, "1B 43 4F 52 45", "SCORE"},
        {"st5 with a bank name that begins with a delete", st5, st5_run, "10", "unpacked/ST5.EXE", NAME_BYTE, 0x7F,
         1,
         "do2: cannot open a picture bank whose name holds the bytes 7F 4C 2E 50 49 43: No such file or directory; "
         "the program stops\n", stops, "\x7F", true, {}, nullptr, false, "7F 4C 2E 50 49 43", "FL"},
        {"vis1 with a bank name that begins with a unit separator", vis1, {"vis1", "a", "v", "I"}, "60",
         "unpacked/VIS1.EXE", NAME_BYTE, 0x1F, 1,
         "do2: cannot open a picture bank whose name holds the bytes 1F 49 53 31 2E 50 49 43: No such file or "
         "directory; the program stops\n", stops, "\x1F", true, {}, nullptr, false, "1F 49 53 31 2E 50 49 43",
         "VIS1"},
        // The fifth stage's song and MIDI set-up name the file as every other reader does.
        {"st5 without its song", st5, st5_run, "10", "ST5.MUS", MISSING, 0, 1,
         "do2: ST5.MUS: the file cannot be opened: No such file or directory; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"st5 with a folder for its MIDI set-up", st5, st5_run, "10", "ST5.SET", A_FOLDER, 0, 1,
         "do2: ST5.SET: the file cannot be opened: Is a directory; the program stops\n", stops, "do2: exec do2.exe",
         true},
        {"st32 with an empty bank", st32, st32_run, "10", "BA.PIC", EMPTY, 0, 1,
         "do2: cannot read the item count of the picture bank BA.PIC: it holds 0 bytes, fewer than its record of 2; "
         "the program stops\n", stops, "do2: exec do2.exe", true},
        {"st5 with an empty bank", st5, st5_run, "10", "FL.PIC", EMPTY, 0, 1,
         "do2: cannot read the item count of the picture bank FL.PIC: it holds 0 bytes, fewer than its record of 2; "
         "the program stops\n", stops, "do2: exec do2.exe", true},
        // Picture banks that cannot serve the stage: a whole bank of fewer
        // items than the stage draws, or one whose items are 0 pixels wide,
        // which the stage divides by. The bank is named and the run ends,
        // never in the divide fault.
        {"st3 whose backdrop bank holds one item", ten_items("st3"), {"st3", "a", "v", "Y"}, "10", "BA.PIC",
         FIRST_ITEMS, 1, 1,
         "do2: BA.PIC: the stage takes item 1 of the picture bank, which holds 1; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"st3 whose backdrop bank holds two items", ten_items("st3"), {"st3", "a", "v", "Y"}, "10", "BA.PIC",
         FIRST_ITEMS, 2, 1,
         "do2: BA.PIC: the stage takes item 2 of the picture bank, which holds 2; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"st3 whose backdrop bank holds items of no pixels", ten_items("st3"), {"st3", "a", "v", "Y"}, "10",
         "BA.PIC", ZERO_ENTRIES, 0, 1,
         "do2: BA.PIC: item 0 of the picture bank is 0 pixels wide, and the stage divides by it; the program stops\n",
         stops, "do2: exec do2.exe", true},
        {"st32 whose wave bank holds items of no pixels", st32, st32_run, "10", "BB.PIC", ZERO_ENTRIES, 0, 1,
         "do2: BB.PIC: item 0 of the picture bank is 0 pixels high, and the stage divides by it; the program stops\n",
         stops, "do2: exec do2.exe", true},
        {"st4 whose tile bank holds items of no pixels", ten_items("st4"), {"st4", "a", "v", "A"}, "30", "BA.PIC",
         ZERO_ENTRIES, 0, 1,
         "do2: BA.PIC: item 0 of the picture bank is 0 pixels wide, and the stage divides by it; the program stops\n",
         stops, "do2: exec do2.exe", true},
        // Banks that hold what their count needs, with bytes no reader reads:
        // a count word set to fewer items than the bank holds, a directory
        // zeroed in place (its items then take no byte). They load, and the
        // stage names the bank where it takes an item the bank cannot serve,
        // never through the stage's completion. A bank shorter than its
        // count needs (the fifth stage's craft bank cut to its palette) is
        // named with the length and what the count needs, and the run ends
        // before any item loads.
        {"st3 whose backdrop bank's count word reads one", ten_items("st3"), {"st3", "a", "v", "Y"}, "10", "BA.PIC",
         BANK_COUNT, 1, 1,
         "do2: BA.PIC: the stage takes item 1 of the picture bank, which holds 1; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"st3 with its backdrop bank's directory zeroed", ten_items("st3"), {"st3", "a", "v", "Y"}, "10", "BA.PIC",
         LAST_ZERO, 80, 1,
         "do2: BA.PIC: item 0 of the picture bank is 0 pixels wide, and the stage divides by it; the program stops\n",
         stops, "do2: exec do2.exe", true},
        // A byte added after the count word makes a last word of 0: a bank
        // of no item, whose first item the stage takes.
        {"st3 with a byte added to its backdrop bank", ten_items("st3"), {"st3", "a", "v", "Y"}, "10", "BA.PIC",
         ADD_BYTE, 0, 1, "do2: BA.PIC: the stage takes item 0 of the picture bank, which holds 0; the program stops\n",
         stops, "does not fit", true},
        // Bytes between a bank's last item and its directory are never read:
        // the stage runs as with the bank without them.
        {"st3 with a spare byte before its backdrop bank's directory", ten_items("st3"), {"st3", "a", "v", "Y"}, "10",
         "BA.PIC", SPARE_BYTES, 1, 0, "do2: run st3 a v Y", "", "BA.PIC", false, {}, "the program stops"},
        {"st3 with 64 spare bytes before its backdrop bank's directory", ten_items("st3"), {"st3", "a", "v", "Y"},
         "10", "BA.PIC", SPARE_BYTES, 64, 0, "do2: run st3 a v Y", "", "BA.PIC", false, {}, "the program stops"},
        {"st5 with its craft bank cut to its palette", st5, st5_run, "60", "CR.PIC", TRUNCATE, 768, 1,
         "do2: the length of the picture bank CR.PIC does not fit its count of 0: it holds "
         "768 bytes, and its palette, directory and count need 770; the program stops\n", stops, "do2: exec do2.exe", true},
    };
}

// Songs not read, and songs whose header or track sets up nothing to play.
std::vector<DamageRow> unread_song_rows() {
    return {
        // Songs not read: never played.
        {"pro1 without its first song", pro1, pro1_run, "60", "S0.MID", MISSING, 0, 1,
         "do2: song file S0.MID cannot be read: No such file or directory; the song is not played\n", port_no_program_line("game", "pro2"),
         "more than 4096 events", true},
        {"the title without its song", title, {"tit", "a", "v", "N"}, "30", "TI.MUS", MISSING, 0, 1,
         "do2: song file TI.MUS cannot be read: No such file or directory; the song is not played\n", port_no_program_line("game", "pro1"), nullptr, true},
        pro4_song("pro4 without its first song", "S2.MID", MISSING,
                  "do2: song file S2.MID cannot be read: No such file or directory; the song is not played\n"),
        // The read of the song's length came short too: the one line names it with the read's figures.
        named_once(pro4_song("pro4 with an empty first song", "S2.MID", EMPTY,
                             "do2: song file S2.MID does not decode to a song: it holds 0 bytes, fewer than its "
                             "record of 41; the song is not played\n"),
                   "S2.MID"),
        named_once(pro4_song("pro4 with one byte of its first song", "S2.MID", ONE_BYTE,
                             "do2: song file S2.MID does not decode to a song: it holds 1 byte, fewer than its record "
                             "of 41; the song is not played\n"),
                   "S2.MID"),
        pro4_song("pro4 with a folder for its first song", "S2.MID", A_FOLDER,
                  "do2: song file S2.MID cannot be read: Is a directory; the song is not played\n"),
        pro4_song("pro4 with a damaged first song header", "S2.MID", BAD_HEADER,
                  "do2: song file S2.MID does not decode to a song; the song is not played\n"),
        pro4_song("pro4 without its second song", "S3.MID", MISSING,
                  "do2: song file S3.MID cannot be read: No such file or directory; the song is not played\n"),
        pro4_song("pro4 with a damaged second song header", "S3.MID", BAD_HEADER,
                  "do2: song file S3.MID does not decode to a song; the song is not played\n"),
        // Every reader of a song names the file and the open's cause.
        {"vis1 without its song", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.MUS", MISSING, 0, 1,
         "do2: song file VIS1.MUS cannot be read: No such file or directory; the song is not played\n",
         port_no_program_line("game", "vis2"), nullptr, true},
        {"st1 without its song", st1, st1_run, "10", "ST1.MUS", MISSING, 0, 0,
         "do2: song file ST1.MUS cannot be read: No such file or directory; the stage plays without music\n", "",
         nullptr, true},
        {"the game over without its song", [] { return game_folder_gameover("game", 2); }, {"ove", "a", "v", "O", "2"},
         "60", "OV.MUS", A_FOLDER, 0, 1,
         "do2: song file OV.MUS cannot be read: Is a directory; the game over goes on without it\n",
         port_no_program_line("game", "score"), nullptr, false},
        {"the ending without its second song", epil, {"epil", "a", "v", "G"}, "280", "E2.MUS", MISSING, 0, 1,
         "do2: song file E2.MUS cannot be read: No such file or directory; the first song plays again\n",
         port_no_program_line("game", "start"), "holds no track", false},
        {"the high-score table without its song", [] { return game_folder_score("game", 10001, 1); },
         {"score", "a", "v", "T"}, "60", "SC.MUS", MISSING, 0, 0,
         "do2: song file SC.MUS cannot be read: No such file or directory; the song is not played\n", "", nullptr,
         false},
        // Songs whose track count sets up no track (0, or 8000h and more): the
        // song that ends before its first event, in each build of the player,
        // named once; the player walks no memory outside the song.
        pro4_song("pro4 with a first song of no track", "S2.MID", TRACKS,
                  "do2: song file S2.MID holds no track; the song is not played\n"),
        {"pro4 with a second song of track count 8000h", pro4, {"pro4", "a", "v", "S"}, "400", "S3.MID", TRACKS,
         0x8000, 1, "do2: song file S3.MID gives a track count of 8000h, beyond the file; the song is not played\n",
         port_no_program_line("game", "score"),
         "more than 4096 events", true},
        {"st1 with a song of no track", st1, st1_run, "20", "ST1.MUS", TRACKS, 0, 0,
         "do2: song file ST1.MUS holds no track; the song is not played\n", "", "more than 4096 events", true},
        {"jex2b with a song of track count 8000h", jex2b, jex2b_run, "300", "B.MUS", TRACKS, 0x8000, 1,
         "do2: song file B.MUS gives a track count of 8000h, beyond the file; the song is not played\n",
         port_no_program_line("game", "tit"), "more than 4096 events", true},
        {"vis1 with a song of track count FFFFh", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.MUS", TRACKS, 0xFFFF, 1,
         "do2: song file VIS1.MUS gives a track count of FFFFh, beyond the file; the song is not played\n",
         port_no_program_line("game", "vis2"), "more than 4096 events", true},
        {"the title with a song of no track", title, {"tit", "a", "v", "N"}, "30", "TI.MUS", TRACKS, 0, 1,
         "do2: song file TI.MUS holds no track; the song is not played\n", port_no_program_line("game", "pro1"),
         "more than 4096 events", true},
        // A song whose first delta time runs on into the event behind it (a wait of many minutes
        // at the rate it starts at): the song ends there, named once, and the program waiting for
        // its end goes on.
        {"the title with a song whose first delta runs on", title, {"tit", "a", "v", "N"}, "30", "TI.MUS", RUN_ON,
         0, 1, "do2: song file TI.MUS holds an event more than a minute away; the song ends there\n",
         port_no_program_line("game", "pro1"), nullptr, true},
        {"jex2b with a song whose first delta runs on", jex2b, jex2b_run, "300", "B.MUS", RUN_ON, 0, 1,
         "do2: song file B.MUS holds an event more than a minute away; the song ends there\n",
         port_no_program_line("game", "tit"), nullptr, true},
        pro4_song("pro4 with a first song whose first delta runs on", "S2.MID", RUN_ON,
                  "do2: song file S2.MID holds an event more than a minute away; the song ends there\n"),
        {"the ending with a song whose first delta runs on", epil, {"epil", "a", "v", "G"}, "280", "E1.MUS", RUN_ON,
         0, 1, "do2: song file E1.MUS holds an event more than a minute away; the song ends there\n",
         port_no_program_line("game", "start"), nullptr, false},
        // A repeating song whose first event is more than a minute away: named once, by the bound,
        // and not again as a song that ends before its first event when it is restarted.
        {"st1 with a song whose first delta runs on", st1, st1_run, "20", "ST1.MUS", RUN_ON, 0, 0,
         "do2: song file ST1.MUS holds an event more than a minute away; the song ends there\n", "",
         "not started again", true},
        {"vis2 with a song whose first delta runs on", [] { return game_folder_later_interlude("game", "vis2"); },
         {"vis2", "a", "v", "J"}, "60", "VIS2.MUS", RUN_ON, 0, 1,
         "do2: song file VIS2.MUS holds an event more than a minute away; the song ends there\n",
         port_no_program_line("game", "start"), "not started again", true},
        // Songs whose division is 0 (its low byte of 60h cleared): named once and not played, as a
        // song of no track, in each build of the player, and the program waiting for the song's
        // end goes on at once, never at the timer's standard rate for many times the song's length.
        {"jex2b with a song of division 0", jex2b, jex2b_run, "300", "B.MUS", SONG_BYTES, 0, 1,
         "do2: song file B.MUS gives a division of 0 ticks a quarter note; the song is not played\n",
         port_no_program_line("game", "tit"), "has not ended", true, {{13, 0x00}}},
        {"the title with a song of division 0", title, {"tit", "a", "v", "N"}, "30", "TI.MUS", SONG_BYTES, 0, 1,
         "do2: song file TI.MUS gives a division of 0 ticks a quarter note; the song is not played\n",
         port_no_program_line("game", "pro1"), "not started again", true, {{13, 0x00}}},
        {"pro1 with a first song of division 0", pro1, pro1_run, "60", "S0.MID", SONG_BYTES, 0, 1,
         "do2: song file S0.MID gives a division of 0 ticks a quarter note; the song is not played\n",
         port_no_program_line("game", "pro2"), "not ended after", true, {{13, 0x00}}},
        // Songs whose header length leads past the file, to no track chunk: named once and not
        // played, as a song of no track, in each build of the loader, and the program waiting for
        // the song's end goes on at once.
        {"the title with a song header length of 100h", title, {"tit", "a", "v", "N"}, "30", "TI.MUS", HEADER_LENGTH, 0x100,
         1, "do2: song file TI.MUS gives a header length of 100h that leads to no track chunk; the song is not played\n",
         port_no_program_line("game", "pro1"), "not started again", true},
        {"vis1 with a song header length of 500h", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.MUS", HEADER_LENGTH, 0x500, 1,
         "do2: song file VIS1.MUS gives a header length of 500h that leads to no track chunk; the song is not played\n",
         port_no_program_line("game", "vis2"), "has not ended", true},
        {"pro1 with a song header length of 700h", pro1, pro1_run, "60", "S0.MID", HEADER_LENGTH, 0x700, 1,
         "do2: song file S0.MID gives a header length of 700h that leads to no track chunk; the song is not played\n",
         port_no_program_line("game", "pro2"), "not ended after", true},
        {"jex2b with a song header length of 7FFFFF00h", jex2b, jex2b_run, "300", "B.MUS", HEADER_LENGTH, 0x7FFFFF00, 1,
         "do2: song file B.MUS gives a header length of 7FFFFF00h that leads to no track chunk; the song is not "
         "played\n",
         port_no_program_line("game", "tit"), "has not ended", true},
        {"the ending with a song header length of 100h", epil, {"epil", "a", "v", "G"}, "280", "E1.MUS", HEADER_LENGTH, 0x100,
         1, "do2: song file E1.MUS gives a header length of 100h that leads to no track chunk; the song is not played\n",
         port_no_program_line("game", "start"), "has not ended", false},
        {"the high-score table with a song header length of 500h", [] { return game_folder_score("game", 10001, 1); },
         {"score", "a", "v", "T"}, "60", "SC.MUS", HEADER_LENGTH, 0x500, 0,
         "do2: song file SC.MUS gives a header length of 500h that leads to no track chunk; the song is not played\n", "",
         "not ended after", true},
        // A header length of FFFFh puts the first chunk inside the header (the low word of
        // length + 8 is 7): the song plays what lies there, and the repeating song of the
        // prologue's last part starts over after the bound ends it, to meet the end of its
        // bytes. The one damage is named in one line.
        named_once({"pro4 with a first song header length of FFFFh", pro4, {"pro4", "a", "v", "S"}, "400", "S2.MID",
                    HEADER_LENGTH, 0xFFFF, 1,
                    "do2: song file S2.MID holds an event more than a minute away; the song ends there\n",
                    port_no_program_line("game", "score"), nullptr, true},
                   "S2.MID"),
        named_once({"pro4 with a second song header length of FFFFh", pro4, {"pro4", "a", "v", "S"}, "400", "S3.MID",
                    HEADER_LENGTH, 0xFFFF, 1,
                    "do2: song file S3.MID holds an event more than a minute away; the song ends there\n",
                    port_no_program_line("game", "score"), nullptr, true},
                   "S3.MID"),
        {"pro4 with a first song header length of 1000h", pro4, {"pro4", "a", "v", "S"}, "400", "S2.MID", HEADER_LENGTH, 0x1000,
         1,
         "do2: song file S2.MID gives a header length of 1000h that leads to no track chunk; the song is not played\n",
         port_no_program_line("game", "score"), "not ended after", true},
        // Songs whose track chunk carries another tag than MTrk: the player reads no tag, and each
        // plays as the standard one, with no line of it, in each build of the player.
        {"the title with its song's track chunk tagged XTrk", title, {"tit", "a", "v", "N"}, "30", "TI.MUS",
         SONG_BYTES, 0, 1, nullptr, port_no_program_line("game", "pro1"), "the song is not played", true, {{14, 'X'}},
         "not started again"},
        {"jex2b with its song's track chunk tagged XTrk", jex2b, jex2b_run, "300", "B.MUS", SONG_BYTES, 0, 1, nullptr,
         port_no_program_line("game", "tit"), "the song is not played", true, {{14, 'X'}}, "has not ended"},
        {"pro1 with its first song's track chunk tagged XTrk", pro1, pro1_run, "60", "S0.MID", SONG_BYTES, 0, 1,
         nullptr, port_no_program_line("game", "pro2"), "the song is not played", true, {{14, 'X'}},
         "not ended after"},
        {"st1 with its song's track chunk tagged XTrk", st1, st1_run, "20", "ST1.MUS", SONG_BYTES, 0, 0, nullptr, "",
         "the song is not played", true, {{14, 'X'}}, "not started again"},
    };
}

// Songs read cut short, clips, FIFOs and records that cannot be opened.
std::vector<DamageRow> cut_song_and_record_rows() {
    return {
        // Songs read as one item of their buffer's size and cut short: the song is as long as the
        // bytes the read delivered. Cut in its chunk header it is named once and not played; cut in
        // its track or without its end it ends where the file ends, named once, and the program
        // waiting for its end goes on as intact, never to the 10-minute bound.
        {"the ending with its first song cut to 20 bytes", epil, {"epil", "a", "v", "G"}, "280", "E1.MUS", TRUNCATE,
         20, 1, "do2: song file E1.MUS holds track 1 of 1 cut short in its chunk header; the song is not played\n",
         port_no_program_line("game", "start"), "has not ended", false},
        {"the ending with its first song cut in its track", epil, {"epil", "a", "v", "G"}, "280", "E1.MUS", TRUNCATE,
         26, 1, "do2: song file E1.MUS ends before the end of a track; the track ends there\n",
         port_no_program_line("game", "start"), "has not ended", false},
        {"the ending with its first song without its end of track", epil, {"epil", "a", "v", "G"}, "280", "E1.MUS",
         CUT_LAST, 4, 1, "do2: song file E1.MUS ends before the end of a track; the track ends there\n",
         port_no_program_line("game", "start"), "has not ended", false},
        {"vis1 with its song three bytes short", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.MUS", CUT_LAST, 3, 1,
         "do2: song file VIS1.MUS ends before the end of a track; the track ends there\n",
         port_no_program_line("game", "vis2"), "has not ended", true},
        // The prologue's songs are read at the length their program's table
        // gives: a read that delivers less names the file once, and the
        // track that ends with the bytes is not named again.
        {"pro1 with its first song three bytes short", pro1, pro1_run, "60", "S0.MID", CUT_LAST, 3, 1,
         "do2: S0.MID holds 38 bytes, fewer than its record of 41; the program goes on\n",
         port_no_program_line("game", "pro2"), "not ended after", true, {}, "ends before the end of a track", false,
         "S0.MID"},
        // Cut inside its header, the song's one line gives the read's figures.
        {"pro1 with its first song cut to 20 bytes", pro1, pro1_run, "60", "S0.MID", TRUNCATE, 20, 1,
         "do2: song file S0.MID holds track 1 of 1 cut short in its chunk header: it holds 20 bytes, fewer than its "
         "record of 41; the song is not played\n",
         port_no_program_line("game", "pro2"), "not ended after", true, {}, nullptr, false, "S0.MID"},
        {"pro3 with its song cut to 3 bytes", pro3, {"pro3", "a", "v", "R"}, "60", "S2.MID", TRUNCATE, 3, 1,
         "do2: song file S2.MID does not decode to a song: it holds 3 bytes, fewer than its record of 41; the song "
         "is not played\n",
         port_no_program_line("game", "pro4"), nullptr, true, {}, nullptr, false, "S2.MID"},
        {"pro4 with its second song cut to 21 bytes", pro4, {"pro4", "a", "v", "S"}, "400", "S3.MID", TRUNCATE, 21, 1,
         "do2: song file S3.MID holds track 1 of 1 cut short in its chunk header: it holds 21 bytes, fewer than its "
         "record of 41; the song is not played\n",
         port_no_program_line("game", "score"), nullptr, true, {}, nullptr, false, "S3.MID"},
        // Read whole at its table's length, a song whose track runs on past
        // its end (its end of track made a text of 5 bytes) is the song's own line.
        {"pro1 with a first song whose track runs past its end", pro1, pro1_run, "60", "S0.MID", SONG_BYTES, 0, 1,
         "do2: song file S0.MID ends before the end of a track; the track ends there\n",
         port_no_program_line("game", "pro2"), "not ended after", true, {{39, 0x01}, {40, 0x05}}, nullptr, false,
         "S0.MID"},
        // A song its table gives a length of 0: nothing is read. The first
        // song's buffer holds no song: the song reader names the file once,
        // and the player says nothing of it; the second plays the first again.
        {"pro1 with a first song length of 0", pro1_song_length_0(0), pro1_run, "60", "S0.MID", AS_BUILT, 0, 1,
         "do2: song file S0.MID is read for no bytes: its song table gives it a length of 0; the song is not "
         "played\n",
         port_no_program_line("game", "pro2"), "holds no track", true, {}, "not ended after", false, "S0.MID"},
        {"pro1 with a second song length of 0", pro1_song_length_0(1), pro1_run, "60", "S1.MID", AS_BUILT, 0, 1,
         nullptr, port_no_program_line("game", "pro2"), "S1.MID", true, {}, "holds no track"},
        {"pro1 with its first song one byte short", pro1, pro1_run, "60", "S0.MID", ONE_SHORT, 0, 1,
         "do2: S0.MID holds 40 bytes, fewer than its record of 41; the program goes on\n",
         port_no_program_line("game", "pro2"), nullptr, true, {}, nullptr, false, "S0.MID"},
        {"pro1 with its second song one byte short", pro1, pro1_run, "60", "S1.MID", ONE_SHORT, 0, 1,
         "do2: S1.MID holds 40 bytes, fewer than its record of 41; the program goes on\n",
         port_no_program_line("game", "pro2"), nullptr, true, {}, nullptr, false, "S1.MID"},
        {"pro3 with its song one byte short", pro3, {"pro3", "a", "v", "R"}, "60", "S2.MID", ONE_SHORT, 0, 1,
         "do2: S2.MID holds 40 bytes, fewer than its record of 41; the program goes on\n",
         port_no_program_line("game", "pro4"), nullptr, true, {}, nullptr, false, "S2.MID"},
        {"pro4 with its first song one byte short", pro4, {"pro4", "a", "v", "S"}, "400", "S2.MID", ONE_SHORT, 0, 1,
         "do2: S2.MID holds 40 bytes, fewer than its record of 41; the program goes on\n",
         port_no_program_line("game", "score"), nullptr, true, {}, nullptr, false, "S2.MID"},
        {"pro4 with its second song one byte short", pro4, {"pro4", "a", "v", "S"}, "400", "S3.MID", ONE_SHORT, 0, 1,
         "do2: S3.MID holds 40 bytes, fewer than its record of 41; the program goes on\n",
         port_no_program_line("game", "score"), nullptr, true, {}, nullptr, false, "S3.MID"},
        {"vis1 with its song cut to 20 bytes", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.MUS", TRUNCATE, 20, 1,
         "do2: song file VIS1.MUS holds track 1 of 1 cut short in its chunk header; the song is not played\n",
         port_no_program_line("game", "vis2"), "has not ended", true},
        // A second song shorter than a song's header: it does not decode, whatever the buffer
        // still holds of the first.
        {"the ending with an empty second song", epil, {"epil", "a", "v", "G"}, "280", "E2.MUS", EMPTY, 0, 1,
         "do2: song file E2.MUS does not decode to a song; the ending goes on without music\n",
         port_no_program_line("game", "start"), "has not ended", false},
        // The fourth prologue part with speech on reads its clip file both from disk (the
        // disk-voice driver) and into memory (the clip loader): a damaged file is named once.
        pro4_speech("pro4 with speech without its clip file", MISSING,
                    "do2: SPEECH.VOC cannot be opened: No such file or directory; the clip is not played\n"),
        pro4_speech("pro4 with speech and a folder for its clip file", A_FOLDER,
                    "do2: SPEECH.VOC cannot be opened: Is a directory; the clip is not played\n"),
        pro4_speech("pro4 with speech and an empty clip file", EMPTY,
                    "do2: SPEECH.VOC is empty; the clip is not played\n"),
        pro4_speech("pro4 with speech and a clip file of no sound", BAD_HEADER,
                    "do2: SPEECH.VOC holds no sound block a voice driver can play; the clip is not played\n"),
        // A clip whose name entry is empty is named by its number.
        {"pro4 with speech and a clip of no file name", [] { return game_folder_pro4_clip_unnamed("game", 4); },
         {"pro4", "a", "v", "S"}, "400", "SPEECH.VOC", AS_BUILT, 0, 1,
         "do2: clip 4 has an empty file name; the clip is not played\n", port_no_program_line("game", "score"),
         "the clip buffer keeps what it held", false, {}, "do2:  cannot", true},
        // A FIFO in a file's place is named once, by its reader, never waited on.
        {"st1 with a FIFO for its font", st1, st1_run, "3", "ST1.FNT", A_FIFO, 0, 0,
         "do2: ST1.FNT cannot be opened: not a regular file; the text is drawn without a font\n", "",
         "is not a regular file; it is left alone", true},
        {"st1 with a FIFO for its song", st1, st1_run, "3", "ST1.MUS", A_FIFO, 0, 0,
         "do2: song file ST1.MUS cannot be read: not a regular file; the stage plays without music\n", "",
         "is not a regular file; it is left alone", true},
        {"st1 with a FIFO for its clip bank", st1, st1_run, "3", "ST1.SND", A_FIFO, 0, 1,
         "do2: ST1.SND: the bank file cannot be opened: not a regular file; the program stops\n", stops,
         "is not a regular file; it is left alone", true},
        {"pro1 with a FIFO for its picture file", pro1, pro1_run, "60", "PICS.DAT", A_FIFO, 0, 1,
         "do2: PICS.DAT cannot be opened: not a regular file; the program stops\n", stops,
         "is not a regular file; it is left alone", true},
        {"st32 with a FIFO for its backdrop bank", st32, st32_run, "10", "BA.PIC", A_FIFO, 0, 1,
         "do2: cannot open the picture bank BA.PIC: not a regular file; the program stops\n", stops,
         "is not a regular file; it is left alone", true},
        // A JM.REF that cannot be opened is named once, by the reader that meets it first, for
        // each family of its readers: a program's record load (the stages' and interludes', the
        // scene programs') and then the dispatcher's read after it, or the dispatcher's read
        // first and then the program's. A program that writes its record back says in that
        // line that it does not save it either, and its save says nothing more: one line
        // names JM.REF. A dangling link takes the save, which puts the file in its place.
        {"vis1 with a link loop for JM.REF", vis1, {"vis1", "a", "v", "I"}, "60", "JM.REF", A_LOOP, 0, 1,
         "do2: JM.REF cannot be opened: Too many levels of symbolic links; the program goes on without it and does "
         "not save it\n",
         port_no_program_line("game", "vis2"), "could not read game/JM.REF", false, {}, nullptr, false, "JM.REF"},
        {"the title with a FIFO for JM.REF", title, {"tit", "a", "v", "N"}, "30", "JM.REF", A_FIFO, 0, 1,
         "do2: JM.REF cannot be opened: not a regular file; the program goes on without it\n",
         port_no_program_line("game", "pro1"), "is not a regular file; it is left alone", false},
        {"the game over with a folder for JM.REF", [] { return game_folder_gameover("game", 2); },
         {"ove", "a", "v", "O", "2"}, "60", "JM.REF", A_FOLDER, 0, 1,
         "do2: JM.REF cannot be opened: Is a directory; the program goes on without it and does not save it\n",
         port_no_program_line("game", "score"), "could not read game/JM.REF", false, {}, nullptr, false, "JM.REF"},
        {"the game over with a dangling link for JM.REF", [] { return game_folder_gameover("game", 2); },
         {"ove", "a", "v", "O", "2"}, "60", "JM.REF", A_DANGLING, 0, 1,
         "do2: JM.REF cannot be opened: No such file or directory; the program goes on without it\n",
         port_no_program_line("game", "score"), "could not read game/JM.REF", false, {}, nullptr, false, "JM.REF"},
        {"the game over with a link loop for JM.REF", [] { return game_folder_gameover("game", 2); },
         {"ove", "a", "v", "O", "2"}, "60", "JM.REF", A_LOOP, 0, 1,
         "do2: JM.REF cannot be opened: Too many levels of symbolic links; the program goes on without it and does "
         "not save it\n",
         port_no_program_line("game", "score"), "could not read game/JM.REF", false, {}, nullptr, false, "JM.REF"},
        {"st5 with a folder for JM.REF", st5, st5_run, "60", "JM.REF", A_FOLDER, 0, 1,
         "do2: JM.REF cannot be opened: Is a directory; the program goes on without it and does not save it\n", "",
         "could not read game/JM.REF", false, {}, nullptr, false, "JM.REF"},
        {"st5 with a dangling link for JM.REF", st5, st5_run, "60", "JM.REF", A_DANGLING, 0, 1,
         "do2: JM.REF cannot be opened: No such file or directory; the program goes on without it\n", "",
         "could not read game/JM.REF", false, {}, nullptr, false, "JM.REF"},
        {"st5 with a link loop for JM.REF", st5, st5_run, "60", "JM.REF", A_LOOP, 0, 1,
         "do2: JM.REF cannot be opened: Too many levels of symbolic links; the program goes on without it and does "
         "not save it\n",
         "", "could not read game/JM.REF", false, {}, nullptr, false, "JM.REF"},
        {"st5 with a FIFO for JM.REF", st5, st5_run, "60", "JM.REF", A_FIFO, 0, 1,
         "do2: JM.REF cannot be opened: not a regular file; the program goes on without it and does not save it\n",
         "", "is not a regular file; it is left alone", false, {}, nullptr, false, "JM.REF"},
        {"the dispatcher and the title with a dangling link for JM.REF", title, {"do2", "a", "v", "N"}, "30",
         "JM.REF", A_DANGLING, 0, 1, "do2: could not read game/JM.REF: No such file or directory\n",
         port_no_program_line("game", "pro1"), "JM.REF cannot be opened", false},
        {"the dispatcher and the title with a FIFO for JM.REF", title, {"do2", "a", "v", "N"}, "30", "JM.REF",
         A_FIFO, 0, 1, "do2: game/JM.REF is not a regular file; it is left alone\n",
         port_no_program_line("game", "pro1"), "JM.REF cannot be opened", false},
        pro4_speech("pro4 with speech and a FIFO for its clip file", A_FIFO,
                    "do2: SPEECH.VOC cannot be opened: not a regular file; the clip is not played\n"),
        // A song that ends before its first event is named once and not started again.
        {"st1 with a song that ends at once", st1, st1_run, "20", "ST1.MUS", ENDS_AT_ONCE, 0, 0,
         "do2: song file ST1.MUS ends before its first event; it is not started again\n", "", "more than 4096 events",
         true},
    };
}

// Files a loader cannot go on without, files that end inside a read,
// records and tables cut short.
std::vector<DamageRow> short_file_rows() {
    return {
        // Files a loader cannot go on without: named with the open's cause before the game's own
        // message.
        {"pro1 without its picture file", pro1, pro1_run, "60", "PICS.DAT", MISSING, 0, 1,
         "do2: PICS.DAT cannot be opened: No such file or directory; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"pro1 with a folder for its scene file", pro1, pro1_run, "60", "SC.SPR", A_FOLDER, 0, 1,
         "do2: SC.SPR cannot be opened: Is a directory; the program stops\n", stops, "do2: exec do2.exe", true},
        {"pro2 without its picture file", pro2, pro2_run, "60", "PICS.DAT", MISSING, 0, 1,
         "do2: PICS.DAT cannot be opened: No such file or directory; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"pro2 without its scene file", pro2, pro2_run, "60", "SC2.SPR", MISSING, 0, 1,
         "do2: SC2.SPR cannot be opened: No such file or directory; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"jex2b without its sprite file", jex2b, jex2b_run, "60", "B.SPR", MISSING, 0, 1,
         "do2: B.SPR cannot be opened: No such file or directory; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"st1 with a folder for its item bank", st1, st1_run, "10", "ST1.ITM", A_FOLDER, 0, 1,
         "do2: ST1.ITM cannot be opened: Is a directory; the program stops\n", stops, "do2: exec do2.exe", true},
        // Files the program goes on without.
        {"st1 without its font", st1, st1_run, "3", "ST1.FNT", MISSING, 0, 0,
         "do2: ST1.FNT cannot be opened: No such file or directory; the text is drawn without a font\n", "", nullptr, true},
        {"st1 without its palette", st1, st1_run, "3", "ST1.PAL", MISSING, 0, 0,
         "do2: ST1.PAL cannot be opened: No such file or directory; the palette stays as it was\n", "", nullptr, true},
        {"st1 without its MIDI block", st1, st1_run, "3", "ST1.SET", MISSING, 0, 0,
         "do2: ST1.SET cannot be opened: No such file or directory; the program goes on without it\n", "", nullptr, true},
        // Files that end inside a read of a length their reader knows: named
        // once with the bytes asked and delivered, the program going on as
        // it does without them (the second interlude shows its first shot's
        // colours past the palette's cut).
        {"vis2 with its second shot's palette cut to 30 bytes", [] { return game_folder_later_interlude("game", "vis2"); },
         {"vis2", "a", "v", "J"}, "60", "S2.PAL", TRUNCATE, 30, 1,
         "do2: S2.PAL holds 30 bytes, fewer than its record of 768; the program goes on\n",
         port_no_program_line("game", "start"), nullptr, true},
        {"st1 with its font cut to half", st1, st1_run, "3", "ST1.FNT", TRUNCATE, 5540, 0,
         "do2: ST1.FNT ends 220 bytes into a read of 608 bytes at byte 5320; the program goes on\n", "", nullptr,
         true},
        // A data bank whose items run past its end: one line names it with
        // what it holds and needs, and the cut of the item's read.
        {"jex2b with its clip bank cut inside its clip", jex2b, jex2b_run, "60", "BC.SND", CUT_LAST, 40, 1,
         "do2: BC.SND: the length of the bank file does not fit its count of 1: it holds 61 bytes, and its count, "
         "items and size table need 6685: it ends 59 bytes into a read of 6681 bytes at byte 2; the program goes on\n",
         port_no_program_line("game", "tit"), nullptr, true, {}, nullptr, false, "BC.SND"},
        {"st5 with its data bank one byte short", st5, st5_run, "3", "ST5.DAT", ONE_SHORT, 0, 0,
         "do2: ST5.DAT: the length of the bank file does not fit its count of 1: it holds 19 bytes, and its count, "
         "items and size table need 4166: it ends 17 bytes into a read of 4162 bytes at byte 2; the program goes on\n",
         "", nullptr, true, {}, nullptr, false, "ST5.DAT"},
        // An item that runs into the size table, the file's end not reached.
        {"st5 whose data item runs into its size table", st5, st5_run, "3", "ST5.DAT", BYTES, 0, 0,
         "do2: ST5.DAT: the length of the bank file does not fit its count of 1: it holds 20 bytes, and its count, "
         "items and size table need 21; the program goes on\n",
         "", nullptr, true, {{18, 0x11}}, nullptr, false, "ST5.DAT"},
        {"vis1 with its data bank one byte short", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.DAT", ONE_SHORT, 0, 1,
         "do2: VIS1.DAT: the length of the bank file does not fit its count of 1: it holds 100 bytes, and its count, "
         "items and size table need 24836: it ends 98 bytes into a read of 24832 bytes at byte 2; the program goes "
         "on\n",
         port_no_program_line("game", "vis2"), nullptr, false, {}, nullptr, false, "VIS1.DAT"},
        // A clip bank cut so that a later item's block is refused: the one
        // line of the refusal names the bank with its damage.
        {"st1 with its clip bank cut to 521 bytes", st1, st1_run, "10", "ST1.SND", TRUNCATE, 521, 1,
         "do2: no memory for an item of the clip bank ST1.SND: the length of the bank file does not fit its count of 8: "
         "it holds 521 bytes, and its count, items and size table need 279626: it ends 519 bytes into a read of 33152 "
         "bytes at byte 2: the heap had no block of 36750 bytes; the program stops\n", stops, nullptr, true, {}, nullptr, false,
         "ST1.SND"},
        {"st1 with its clip bank cut to 523 bytes", st1, st1_run, "10", "ST1.SND", TRUNCATE, 523, 1,
         "do2: no memory for an item of the clip bank ST1.SND: the length of the bank file does not fit its count of 8: "
         "it holds 523 bytes, and its count, items and size table need 263114: it ends 521 bytes into a read of 33666 "
         "bytes at byte 2: the heap had no block of 16640 bytes; the program stops\n", stops, nullptr, true, {}, nullptr, false, "ST1.SND"},
        {"st1 with a clip bank count of FFh", st1, st1_run, "10", "ST1.SND", BYTES, 0, 1,
         "do2: no memory for an item of the clip bank ST1.SND: the length of the bank file does not fit its count of 255: "
         "it holds 538 bytes, and its count, items and size table need 4263349: it ends 536 bytes into a read of 8705 "
         "bytes at byte 2: the heap had no block of 26950 bytes; the program stops\n", stops, nullptr, true, {{0, 0xFF}}, nullptr, false, "ST1.SND"},
        {"st1 with a clip bank count of 80h", st1, st1_run, "10", "ST1.SND", BYTES, 0, 1,
         "do2: no memory for an item of the clip bank ST1.SND: the length of the bank file does not fit its count of 128: "
         "it holds 538 bytes, and its count, items and size table need 2543310: it ends 244 bytes into a read of 4393 "
         "bytes at byte 294: the heap had no block of 22872 bytes; the program stops\n", stops, nullptr, true, {{0, 0x80}}, nullptr, false, "ST1.SND"},
        {"jex2b with a clip bank count of 20h", jex2b, jex2b_run, "10", "BC.SND", BYTES, 0, 1,
         "do2: no memory for an item of the clip bank BC.SND: the length of the bank file does not fit its count of 32: "
         "it holds 101 bytes, and its count, items and size table need 254626: it ends 99 bytes into a read of 1027 "
         "bytes at byte 2: the heap had no block of 15419 bytes; the program stops\n", stops, nullptr, true, {{0, 0x20}}, nullptr, false, "BC.SND"},
        // A clip file the disk-voice driver reads to its end, cut inside its
        // sound block: the block's length is the length the driver knows.
        {"pro3 with speech and its clip cut inside its sound block", pro3, {"pro3", "a", "v", "R"}, "60",
         "SPEECH.VOC", TRUNCATE, 800, 1,
         "do2: SPEECH.VOC ends 770 bytes into its sound block of 1602 bytes at byte 30; the program goes on\n",
         port_no_program_line("game", "pro4"), nullptr,
         false, {}, nullptr, true},
        // Records shorter than the reader's: named with their length, the game going on.
        {"st1 with its MIDI block one byte short", st1, st1_run, "3", "ST1.SET", ONE_SHORT, 0, 0,
         "do2: ST1.SET holds 198 bytes, fewer than its record of 199; the program goes on\n", "", nullptr, true},
        {"st32 with an empty MIDI block", st32, st32_run, "10", "S3.MID", EMPTY, 0, 0,
         "do2: S3.MID holds 0 bytes, fewer than its record of 199; the program goes on\n", "", nullptr, true},
        {"st5 with its MIDI block cut to 20 bytes", st5, st5_run, "3", "ST5.SET", TRUNCATE, 20, 0,
         "do2: ST5.SET holds 20 bytes, fewer than its record of 199; the program goes on\n", "", nullptr, true},
        // The program's own read of the record comes first and names it; the
        // dispatcher's read after it says nothing more.
        {"the title with JM.REF cut to 20 bytes", title, {"tit", "a", "v", "N"}, "30", "JM.REF", TRUNCATE, 20, 1,
         "do2: JM.REF holds 20 bytes, fewer than its record of 42; the program goes on\n",
         port_no_program_line("game", "pro1"), "fewer than its record of 38", true},
        // Files of 38 to 41 bytes, which fill the dispatcher's part of the
        // record: named by each program's own read.
        {"st1 with JM.REF cut to 41 bytes", st1, st1_run, "3", "JM.REF", TRUNCATE, 41, 0,
         "do2: JM.REF holds 41 bytes, fewer than its record of 42; the program goes on\n", "", nullptr, false},
        // The 38 bytes a fresh start writes are no damage: nothing is said.
        {"st32 with the 38 bytes of JM.REF a fresh start writes", st32, st32_run, "3", "JM.REF", TRUNCATE, 38, 0,
         nullptr, "", "fewer than its record", false},
        // A table file cut short fills the fields it reaches; the save then
        // writes what the rest held: named once.
        {"the high-score table with HI.TAB cut to 100 bytes",
         [] { return game_folder_score("game", 10001, 1) && write_file("game/HI.TAB", std::string(130, '\x01')); },
         {"score", "a", "v", "T"}, "60", "HI.TAB", TRUNCATE, 100, 1,
         "do2: HI.TAB holds 100 bytes, fewer than its record of 130; the program goes on\n",
         port_no_program_line("game", "tit"), nullptr, false},
        // A table file that is there and does not open is named once, as
        // JM.REF is, with the save it costs; the save says nothing more.
        {"the high-score table with a folder for HI.TAB", score_table, {"score", "a", "v", "T"}, "60", "HI.TAB",
         A_FOLDER, 0, 1,
         "do2: HI.TAB cannot be opened: Is a directory; the program goes on without it and does not save it\n",
         port_no_program_line("game", "tit"), "could not write game/HI.TAB", false, {}, nullptr, false, "HI.TAB"},
        {"the high-score table with a link loop for HI.TAB", score_table, {"score", "a", "v", "T"}, "60", "HI.TAB",
         A_LOOP, 0, 1,
         "do2: HI.TAB cannot be opened: Too many levels of symbolic links; the program goes on without it and does "
         "not save it\n",
         port_no_program_line("game", "tit"), "could not write game/HI.TAB", false, {}, nullptr, false, "HI.TAB"},
        {"the high-score table with a FIFO for HI.TAB", score_table, {"score", "a", "v", "T"}, "60", "HI.TAB",
         A_FIFO, 0, 1,
         "do2: HI.TAB cannot be opened: not a regular file; the program goes on without it and does not save it\n",
         port_no_program_line("game", "tit"), "is not a regular file; it is left alone", false, {}, nullptr, false,
         "HI.TAB"},
        {"vis1 with JM.REF cut to 40 bytes", vis1, {"vis1", "a", "v", "I"}, "60", "JM.REF", TRUNCATE, 40, 1,
         "do2: JM.REF holds 40 bytes, fewer than its record of 42; the program goes on\n",
         port_no_program_line("game", "vis2"), nullptr, false},
        {"so with JM.REF cut to 39 bytes", so, {"so", "a", "v", "U"}, "5", "JM.REF", TRUNCATE, 39, 0,
         "do2: JM.REF holds 39 bytes, fewer than its record of 42; the program goes on\n", "", nullptr, false},
        {"the game over with JM.REF cut to 41 bytes", [] { return game_folder_gameover("game", 2); },
         {"ove", "a", "v", "O", "2"}, "60", "JM.REF", TRUNCATE, 41, 1,
         "do2: JM.REF holds 41 bytes, fewer than its record of 42; the program goes on\n",
         port_no_program_line("game", "score"), nullptr, false},
        {"pro4 with JM.REF cut to 39 bytes", pro4, {"pro4", "a", "v", "S"}, "400", "JM.REF", TRUNCATE, 39, 1,
         "do2: JM.REF holds 39 bytes, fewer than its record of 40; the program goes on\n",
         port_no_program_line("game", "score"), nullptr, false},
        // A song cut after its header, in its track's chunk header: named once and not played (so
        // never restarted for ever inside the timer interrupt), and the stage plays on to the limit
        // without it.
        {"st1 with its song cut after its header", st1, st1_run, "20", "ST1.MUS", TRUNCATE, 20, 0,
         "do2: song file ST1.MUS holds track 1 of 1 cut short in its chunk header; the song is not played\n", "",
         "not started again", true},
        {"st1 without JM.REF", st1, st1_run, "3", "JM.REF", MISSING, 0, 0,
         "do2: JM.REF cannot be opened: No such file or directory; the program goes on without it\n", "", nullptr, false},
        {"the title without its font", title, {"tit", "a", "v", "N"}, "30", "TI.FNT", MISSING, 0, 1,
         "do2: TI.FNT cannot be opened: No such file or directory; the text is drawn without a font\n", port_no_program_line("game", "pro1"), nullptr,
         true},
        {"pro1 without an animation", pro1, pro1_run, "60", "E0.FLI", MISSING, 0, 1,
         "do2: E0.FLI cannot be opened: No such file or directory; the program goes on without it\n", port_no_program_line("game", "pro2"), nullptr,
         true},
    };
}

// Empty files, items larger than their buffer, songs whose chunks claim
// more than the file holds.
std::vector<DamageRow> empty_and_oversized_rows() {
    return {
        // Empty files the program goes on without: named once, with what the program does.
        {"st1 with an empty font", st1, st1_run, "3", "ST1.FNT", EMPTY, 0, 0,
         "do2: ST1.FNT is empty; the text is drawn without a font\n", "", nullptr, true},
        {"st1 with an empty palette", st1, st1_run, "3", "ST1.PAL", EMPTY, 0, 0,
         "do2: ST1.PAL is empty; the palette stays as it was\n", "", nullptr, true},
        {"st1 with an empty item bank", st1, st1_run, "3", "ST1.ITM", EMPTY, 0, 0,
         "do2: ST1.ITM is empty; the items keep the sizes they had\n", "", nullptr, true},
        {"the title with an empty font", title, {"tit", "a", "v", "N"}, "30", "TI.FNT", EMPTY, 0, 1,
         "do2: TI.FNT is empty; the text is drawn without a font\n", port_no_program_line("game", "pro1"), nullptr,
         true},
        {"the title with an empty palette", title, {"tit", "a", "v", "N"}, "30", "TIT.PAL", EMPTY, 0, 1,
         "do2: TIT.PAL is empty; the palette stays as it was\n", port_no_program_line("game", "pro1"), nullptr,
         true},
        {"pro3 with an empty font", pro3, {"pro3", "a", "v", "R"}, "60", "P3.FNT", EMPTY, 0, 1,
         "do2: P3.FNT is empty; the text is drawn without a font\n", port_no_program_line("game", "pro4"), nullptr,
         true},
        {"pro1 with an empty animation", pro1, pro1_run, "60", "E0.FLI", EMPTY, 0, 1,
         "do2: E0.FLI is empty; the program goes on without it\n", port_no_program_line("game", "pro2"), nullptr,
         true},
        {"pro1 with an empty opening palette", pro1, pro1_run, "60", "O.PAL", EMPTY, 0, 1,
         "do2: O.PAL is empty; the palette stays as it was\n", port_no_program_line("game", "pro2"), nullptr, true},
        {"pro4 with an empty palette", pro4, {"pro4", "a", "v", "S"}, "400", "P7.PAL", EMPTY, 0, 1,
         "do2: P7.PAL is empty; the palette stays as it was\n", port_no_program_line("game", "score"), nullptr,
         true},
        {"pro1 with an empty picture file", pro1, pro1_run, "60", "PICS.DAT", EMPTY, 0, 1,
         "do2: PICS.DAT is empty; the items keep the sizes they had\n", port_no_program_line("game", "pro2"), nullptr,
         true},
        {"pro1 with an empty scene file", pro1, pro1_run, "60", "SC.SPR", EMPTY, 0, 1,
         "do2: SC.SPR is empty; the items keep the sizes they had\n", port_no_program_line("game", "pro2"), nullptr,
         true},
        {"pro2 with an empty scene file", pro2, pro2_run, "60", "SC2.SPR", EMPTY, 0, 1,
         "do2: SC2.SPR is empty; the items keep the sizes they had\n", port_no_program_line("game", "pro3"), nullptr,
         true},
        // Empty files of tile rows and spawns, which the stages read without a check.
        stage_empty("st2", 'W', "S2.TIL"),
        stage_empty("st2", 'W', "S2.EVT"),
        stage_empty("st3", 'Y', "S3.EVT"),
        stage_empty("st32", 'Z', "S3.TIL"),
        stage_empty("st4", 'A', "S4.EVT"),
        stage_empty("st4", 'A', "S4.TIL"),
        stage_empty("st42", 'B', "S42.TIL"),
        {"pro1 without its opening palette", pro1, pro1_run, "60", "O.PAL", MISSING, 0, 1,
         "do2: O.PAL cannot be opened: No such file or directory; the palette stays as it was\n", port_no_program_line("game", "pro2"), nullptr, true},
        // Items of 7FFFh x 7FFFh pixels: more than their 64 KiB buffer holds.
        {"pro1 with huge items", pro1, pro1_run, "60", "PICS.DAT", HUGE_ITEMS, 38, 1,
         "do2: PICS.DAT: an item holds more pixels than its 64 KiB buffer; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"pro2 with huge sprites", pro2, pro2_run, "60", "SC2.SPR", HUGE_ITEMS, 3, 1,
         "do2: SC2.SPR: an item holds more pixels than its 64 KiB buffer; the program stops\n", stops,
         "do2: exec do2.exe", true},
        // Songs whose chunks claim more than the file holds: each track ends where the loaded bytes
        // end, so the song ends and the stage with it, chaining on as after its music; nothing faults
        // and no guest memory is overwritten on the way.
        {"jex2b with its song cut short", jex2b, jex2b_run, "300", "B.MUS", TRUNCATE, 28, 1,
         "do2: song file B.MUS ends before the end of a track; the track ends there\n",
         port_no_program_line("game", "tit"), "no recompiled or native function", true},
        {"jex2b with three song bytes changed", jex2b, jex2b_run, "300", "B.MUS", BYTES, 0, 1, nullptr,
         port_no_program_line("game", "tit"), "do2: sprintf: unsupported conversion", true, {{6, 0x19}, {17, 0x27}, {22, 0x33}},
         "has no handler"},
    };
}

// Program headers that do not fit the program, and heaps too small for
// what a program asks.
std::vector<DamageRow> header_and_heap_rows() {
    return {
        // Program headers whose fields do not fit the program: refused naming the file, or a heap
        // start inside the program's BSS and stack raised above them, so the run goes on as intact.
        {"pro1 with a header of no paragraphs", pro1, pro1_run, "60", "unpacked/PRO1.EXE", BYTES, 0, 1,
         "do2: game/unpacked/PRO1.EXE: bad header\n", "do2: game/unpacked/PRO1.EXE: bad header\n", nullptr, true,
         {{0x08, 0}, {0x09, 0}}},
        {"jex2b with a header of one paragraph", jex2b, jex2b_run, "60", "unpacked/JEX2B.EXE", BYTES, 0, 1,
         "do2: game/unpacked/JEX2B.EXE: bad header\n", "do2: game/unpacked/JEX2B.EXE: bad header\n", nullptr, true,
         {{0x08, 1}, {0x09, 0}}},
        {"jex2b with a header of two paragraphs", jex2b, jex2b_run, "60", "unpacked/JEX2B.EXE", BYTES, 0, 1,
         "do2: game/unpacked/JEX2B.EXE: bad header\n", "do2: game/unpacked/JEX2B.EXE: bad header\n", nullptr, true,
         {{0x08, 2}, {0x09, 0}}},
        {"pro1 with its relocation table over the fixed fields", pro1, pro1_run, "60", "unpacked/PRO1.EXE", BYTES,
         0, 1, "do2: game/unpacked/PRO1.EXE: bad header\n", "do2: game/unpacked/PRO1.EXE: bad header\n", nullptr, true,
         {{0x18, 0}, {0x19, 0}}},
        {"pro1 with a minimum allocation of 0", pro1, pro1_run, "60", "unpacked/PRO1.EXE", BYTES, 0, 1, nullptr,
         port_no_program_line("game", "pro2"), "cannot be opened", true, {{0x0A, 0}, {0x0B, 0}}},
        {"st6 with a minimum allocation of 1", [] { return game_folder_sixth_stage("game", "st6"); },
         {"st6", "a", "v", "D"}, "20", "unpacked/ST6.EXE", BYTES, 0, 0, nullptr, "", "cannot be opened", true,
         {{0x0A, 1}, {0x0B, 0}}},
        {"pro1 whose header asks for all memory", pro1, pro1_run, "60", "unpacked/PRO1.EXE", BYTES, 0, 1,
         "do2: game/unpacked/PRO1.EXE: the header asks for more memory than there is\n",
         "do2: game/unpacked/PRO1.EXE: the header asks for more memory than there is\n", nullptr, true,
         {{0x0A, 0xFF}, {0x0B, 0xFF}}},
        // A minimum allocation of 7FFFh paragraphs leaves the heap too small
        // for the work screens: the refused block names the program file.
        {"pro3 whose header leaves too small a heap", pro3, {"pro3", "a", "v", "R"}, "60", "unpacked/PRO3.EXE", BYTES,
         0, 1, "do2: game/unpacked/PRO3.EXE: the graphics set-up would write through a null pointer: the heap its "
         "header leaves had no block of 64000 bytes; the program stops\n",
         "", nullptr, true, {{0x0A, 0xFF}, {0x0B, 0x7F}}},
        // The title picture's directory entry made 400 x 160 while its packed
        // data (768 palette bytes, then 14 bytes of packets) makes 800 pixels:
        // the unpacker runs on through the cleared drawing buffer until 64 KiB of
        // packed data, and one line names the bank.
        {"the title with a picture larger than its packed data", title, {"tit", "a", "v", "N"}, "30", "TIT.PIC",
         BYTES, 0, 1,
         "do2: TIT.PIC holds a packed item that runs on past 64 KiB of packed data; the rest of the item is left as "
         "it is\n",
         port_no_program_line("game", "pro1"), "a packed bank item runs on", true, {{782, 0x90}, {783, 0x01}, {784, 0xA0}}},
        // Headers whose minimum allocation leaves the heap too small for a block
        // the program asks for: every ending (and every going on) names the
        // program file as the cause, before any file the program was reading.
        {"pro1 whose header leaves no room for a work buffer", pro1, pro1_run, "60", "unpacked/PRO1.EXE", HEAP_LEFT,
         0x100, 1,
         "do2: game/unpacked/PRO1.EXE: DOS refused a 64 KiB work buffer: the heap its header leaves had no block of "
         "65536 bytes; the program stops\n", stops, nullptr, true},
        {"pro2 whose header leaves room for one work buffer", pro2, pro2_run, "60", "unpacked/PRO2.EXE", HEAP_LEFT,
         0x1000, 1,
         "do2: game/unpacked/PRO2.EXE: DOS refused a 64 KiB work buffer: the heap its header leaves had no block of "
         "65536 bytes; the program stops\n", stops, nullptr, true},
        {"pro1 whose header leaves no room for the animation", pro1, pro1_run, "60", "unpacked/PRO1.EXE", HEAP_LEFT,
         0x3000, 1,
         "do2: game/unpacked/PRO1.EXE: the animation body buffer does not fit in memory: the heap its header leaves "
         "had no block of 65536 bytes; the program stops\n", stops, nullptr, true},
        {"pro4 whose header leaves no room for the animation frame", pro4, {"pro4", "a", "v", "S"}, "60",
         "unpacked/PRO4.EXE", HEAP_LEFT, 0x3000, 1,
         "do2: game/unpacked/PRO4.EXE: the animation frame buffer does not fit in memory: the heap its header leaves "
         "had no block of 64000 bytes; the program stops\n", stops, nullptr, true},
        // The game prints its own message and passed 0: the run ends with 1.
        {"pro3 whose header leaves no room for its work buffer", pro3, {"pro3", "a", "v", "R"}, "60",
         "unpacked/PRO3.EXE", HEAP_LEFT, 0x1800, 1,
         "do2: game/unpacked/PRO3.EXE: the heap its header leaves had no block of 40000 bytes; the program stops\n",
         stops, nullptr, true},
        {"st1 whose header leaves no room for its item blocks", st1, st1_run, "10", "unpacked/ST1.EXE", HEAP_LEFT,
         0x1000, 1,
         "do2: game/unpacked/ST1.EXE: DOS refused a 64 KiB block for the items: the heap its header leaves had no "
         "block of 65536 bytes; the program stops\n", stops, nullptr, true},
        // Room for everything but the clips: the first stage's clip bank ends
        // the run, never through the stage's completion (which would write
        // the game state and go on to the next stage).
        {"st1 whose header leaves no room for its clips", st1, st1_run, "10", "unpacked/ST1.EXE", HEAP_LEFT, 0x3720, 1,
         "do2: game/unpacked/ST1.EXE: no memory for an item of the clip bank ST1.SND: the heap its header leaves had "
         "no block of 65 bytes; the program stops\n", stops, "do2: exec do2.exe", true},
        {"so whose header leaves no room for a bank item", so, {"so", "a", "v", "U"}, "60", "unpacked/SO.EXE",
         HEAP_LEFT, 0x3000, 1,
         "do2: game/unpacked/SO.EXE: no memory for an item of the picture bank SO3.PIC: the heap its header leaves "
         "had no block of 1536 bytes; the program stops\n", stops, nullptr, true},
        {"vis4 whose header leaves no room for a bank item",
         [] { return game_folder_later_interlude("game", "vis4"); }, {"vis4", "a", "v", "K"}, "60",
         "unpacked/VIS4.EXE", HEAP_LEFT, 0x1800, 1,
         "do2: game/unpacked/VIS4.EXE: the heap its header leaves had no block of 1575 bytes; the program stops\n",
         stops, nullptr, true},
        {"jex2b whose header leaves no room for its song", jex2b, jex2b_run, "60", "unpacked/JEX2B.EXE", HEAP_LEFT,
         0x100, 1,
         "do2: game/unpacked/JEX2B.EXE: fread from B.MUS would write through a null pointer: the heap its header "
         "leaves had no block of 11420 bytes; the program stops\n", stops, "do2: B.MUS: fread", true},
        {"jex2b whose header leaves no room for its item blocks", jex2b, jex2b_run, "60", "unpacked/JEX2B.EXE",
         HEAP_LEFT, 0x1800, 1,
         "do2: game/unpacked/JEX2B.EXE: the heap its header leaves had no block of 65536 bytes; the stage is left "
         "through its exit\n", port_no_program_line("game", "tit"), nullptr, true},
        {"the title whose header leaves no room for its song", title, {"tit", "a", "v", "N"}, "30",
         "unpacked/TIT.EXE", HEAP_LEFT, 0x1800, 1,
         "do2: game/unpacked/TIT.EXE: no memory for the song TI.MUS: the heap its header leaves had no block of "
         "40000 bytes; the program goes on without it\n", port_no_program_line("game", "pro1"), nullptr, true},
        // The ending goes on past its first song's refused buffer, then
        // stops at a smaller request: each line quotes its own request.
        {"the ending whose header leaves 5000 paragraphs", epil, {"epil", "a", "v", "G"}, "280",
         "unpacked/EPIL.EXE", HEAP_LEFT, 5000, 1,
         "do2: game/unpacked/EPIL.EXE: the heap its header leaves had no block of 16000 bytes; the program stops\n",
         stops, nullptr, true, {}, nullptr, false,
         "do2: game/unpacked/EPIL.EXE: no memory for the song E1.MUS: the heap its header leaves had no block of "
         "24661 bytes; the program goes on without it"},
    };
}

// Banks whose counts ask the heap for more than it holds, and banks cut
// one byte short.
std::vector<DamageRow> bank_heap_rows() {
    return {
        // A bank whose count asks the heap for more than it holds while the
        // program's header took no room from it: the bank is named, never the
        // header, once, with the items its length lacks.
        {"vis1 whose clip bank counts more items than the heap holds",
         [] { return game_folder_interlude("game") && write_file("game/VIS1.DAT", sized_bank(101, 0x7FFF)); },
         {"vis1", "a", "v", "I"}, "60", "VIS1.DAT", AS_BUILT, 0, 1,
         "do2: no memory for an item of the data bank VIS1.DAT: the length of the bank file does not fit its count of "
         "101: it holds 204 bytes, and its count, items and size table need 3309671: it ends 202 bytes into a read of "
         "32767 bytes at byte 2: the heap had no block of 32767 bytes; the program goes on to its exit\n",
         port_no_program_line("game", "vis2"), "its header leaves", true, {}, "do2: VIS1.DAT ends", false, "VIS1.DAT"},
        // A count whose size table the file cannot hold: the bank is named
        // with its length, and the run ends before its sizes are taken.
        {"vis1 whose clip bank counts more items than its length holds", vis1, {"vis1", "a", "v", "I"}, "60",
         "VIS1.DAT", BYTES, 0, 1,
         "do2: VIS1.DAT: the length of the bank file does not fit its count of 101: it holds 101 bytes, and its count "
         "and size table need 204; the program stops\n",
         stops, "its header leaves", true, {{0, 0x65}}},
        // A data bank whose count asks for more items than the heap's list of
        // blocks holds, while memory remains: the full list is the cause, the
        // bank the file named, with the size asked; never the header.
        {"st5 whose data bank counts 400h items",
         [] { return game_folder_st5("game") && write_file("game/ST5.DAT", sized_bank(0x400, 0)); }, st5_run, "60",
         "ST5.DAT", AS_BUILT, 0, 1,
         "do2: ST5.DAT: the heap's list of 1024 blocks was full at a request of 0 bytes; the program goes on to its "
         "exit\n",
         "", "its header leaves", true},
        {"st5 whose data bank counts 1000h items",
         [] { return game_folder_st5("game") && write_file("game/ST5.DAT", sized_bank(0x1000, 0)); }, st5_run, "60",
         "ST5.DAT", AS_BUILT, 0, 1,
         "do2: ST5.DAT: the heap's list of 1024 blocks was full at a request of 0 bytes; the program goes on to its "
         "exit\n",
         "", "its header leaves", true},
        // Banks of thousands of empty items, whose blocks fill the heap's
        // list: what the program then cannot load is said as a heap that
        // ran out, with the request refused and the bank whose load holds
        // the list, never as a damaged file of its own.
        {"st5 whose backdrop bank fills the heap's list of blocks", st5, st5_run, "60", "BD.PIC", ZERO_ENTRIES, 4095,
         1,
         "do2: LOSS.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 12 bytes, the load of BD.PIC holding 1003 of them; the program stops\n",
         stops, nullptr, true, {}, nullptr, false, "would write through a null pointer"},
        {"so whose first bank fills the heap's list of blocks", so, {"so", "a", "v", "U"}, "60", "SO1.PIC",
         ZERO_ENTRIES, 4095, 1,
         "do2: SO2.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a "
         "request of 26 bytes, the load of SO1.PIC holding 1012 of them; the program stops\n",
         stops, nullptr, true, {}, nullptr, false, "would write through a null pointer"},
        {"the high-score table whose bank fills the heap's list of blocks",
         [] { return game_folder_score("game", 10001, 1); }, {"score", "a", "v", "T"}, "60", "SCORE.PIC",
         ZERO_ENTRIES, 4095, 1,
         "do2: SC.MUS: the high-score song would write through a null pointer: the heap's list of 1024 blocks was "
         "full at a request of 9000 bytes, the load of SCORE.PIC holding 1012 of them; the program stops\n",
         stops, nullptr, true, {}, nullptr, false, "would write through a null pointer"},
        {"vis1 whose bank fills the heap's list of blocks", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.PIC",
         ZERO_ENTRIES, 4095, 1,
         "do2: VIS1.DAT: the data bank loader would write through a null pointer: the heap's list of 1024 blocks was "
         "full at a request of 2 bytes, the load of VIS1.PIC holding 1012 of them; the program stops\n",
         stops, nullptr, true, {}, nullptr, false, "would write through a null pointer"},
        {"pro3 whose bank fills the heap's list of blocks", pro3, {"pro3", "a", "v", "R"}, "60", "P3.PIC",
         ZERO_ENTRIES, 4095, 1,
         "do2: P3.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a request "
         "of 0 bytes; the program stops\n",
         stops, nullptr, true, {}, nullptr, false, "would write through a null pointer"},
        // The list full after the first bank, at the second's first item:
        // the second is the file read when the heap ran out, and the first,
        // whose load holds the list, is named too.
        {"pro4 whose first bank leaves the heap's list of blocks full", pro4, {"pro4", "a", "v", "S"}, "60", "B7.PIC",
         ZERO_ENTRIES, 1000, 1,
         "do2: B8.PIC: fread would write through a null pointer: the heap's list of 1024 blocks was full at a request "
         "of 640 bytes, the load of B7.PIC holding 999 of them; the program stops\n",
         stops, nullptr, true, {}, nullptr, false, "would write through a null pointer"},
        // A bank of more items than any heap holds, each of which fits: the
        // bank's load took the room, whatever room the header left, so the
        // line is the heap's and names the bank, once.
        {"the title whose bank holds more items than the heap",
         [] { return game_folder_title("game") && write_file("game/TIT.PIC", raw_picture_bank(1025, 40, 20)); },
         {"tit", "a", "v", "N"}, "30", "TIT.PIC", AS_BUILT, 0, 1,
         "do2: TIT.PIC: fread would write through a null pointer: the heap had no block of 800 bytes; the program "
         "stops\n",
         stops, "its header leaves", true, {}, nullptr, false, "TIT.PIC"},
        // A song whose buffer is refused is never read: one line names it
        // with its own request and the heap's cause, and the program goes
        // on without it.
        {"the title whose bank fills the heap's list of blocks", title, {"tit", "a", "v", "N"}, "30", "TIT.PIC",
         ZERO_ENTRIES, 4095, 1,
         "do2: no memory for the song TI.MUS: the heap's list of 1024 blocks was full at a request of 40000 bytes, "
         "the load of TIT.PIC holding 1012 of them; the program goes on without it\n",
         port_no_program_line("game", "pro1"), nullptr, true, {}, nullptr, false, "TI.MUS"},
        {"the game over whose bank fills the heap's list of blocks", [] { return game_folder_gameover("game", 2); },
         {"ove", "a", "v", "O", "2"}, "60", "OVE.PIC", ZERO_ENTRIES, 1100, 1,
         "do2: no memory for the song OV.MUS: the heap's list of 1024 blocks was full at a request of 30000 bytes, "
         "the load of OVE.PIC holding 1012 of them; the game over goes on without it\n",
         port_no_program_line("game", "score"), nullptr, false, {}, nullptr, false, "OV.MUS"},
        // Banks cut one byte short: the count they end with is not theirs,
        // and the file's length does not fit it.
        {"epil with a bank one byte short", epil, {"epil", "a", "v", "G"}, "280", "BA.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank BA.PIC does not fit its count of 1024: it holds "
         "1065 bytes, and its palette, directory and count need 8962; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"epil with its roll picture one byte short", epil, {"epil", "a", "v", "G"}, "280", "BB.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank BB.PIC does not fit its count of 1536: it holds "
         "17085 bytes, and its palette, items, directory and count need 37770024; the program stops\n", stops, "do2: exec do2.exe",
         true},
        {"so with a bank one byte short", so, {"so", "a", "v", "U"}, "60", "SO2.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank SO2.PIC does not fit its count of 3328: it holds "
         "9393 bytes, and its palette, directory and count need 27394; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"so with its animation bank one byte short", so, {"so", "a", "v", "U"}, "60", "SO3.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank SO3.PIC does not fit its count of 26886: it holds 162679 bytes, and a "
         "count above 5461 is more than the loader's 16-bit sizes allow; the program stops\n",
         stops, "too many items", true},
        {"pro3 with its bank one byte short", pro3, {"pro3", "a", "v", "R"}, "60", "P3.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank P3.PIC does not fit its count of 1536: it holds "
         "4657 bytes, and its palette, directory and count need 13058; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"pro4 with a bank one byte short", pro4, {"pro4", "a", "v", "S"}, "60", "B7.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank B7.PIC does not fit its count of 3328: it holds "
         "9193 bytes, and its palette, directory and count need 27394; the program stops\n", stops,
         "do2: exec do2.exe", true},
        {"st5 with a bank one byte short", st5, st5_run, "60", "MR.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank MR.PIC does not fit its count of 256: it holds "
         "3777 bytes, and its palette, items, directory and count need 6597278; the program stops\n", stops, "do2: exec do2.exe",
         true},
        {"vis1 with its bank one byte short", vis1, {"vis1", "a", "v", "I"}, "60", "VIS1.PIC", ONE_SHORT, 0, 1,
         "do2: the length of the picture bank VIS1.PIC does not fit its count of 1536: it holds "
         "9295 bytes, and its palette, directory and count need 13058; the program stops\n", stops,
         "do2: exec do2.exe", true},
    };
}

// Every row: the tables above, then a relocation count cut in each program.
std::vector<DamageRow> damage_rows() {
    std::vector<DamageRow> rows;
    for (std::vector<DamageRow> (*part)() : {load_and_bank_rows, unread_song_rows, cut_song_and_record_rows,
                                             short_file_rows, empty_and_oversized_rows, header_and_heap_rows,
                                             bank_heap_rows}) {
        const std::vector<DamageRow> more = part();
        rows.insert(rows.end(), more.begin(), more.end());
    }
    // Programs whose relocation count is cut to 0 or 1: the words the port
    // knows to hold the program's paragraphs are left off by the load segment,
    // and the run ends at once naming the file, before anything of the program
    // runs.
    // The rows' texts live as long as the rows (a deque keeps them in place).
    static std::deque<std::string> texts;
    for (const ProgramRun &p : program_runs()) {
        std::string upper = p.name;
        for (char &ch : upper) ch = (char)std::toupper((unsigned char)ch);
        for (int count : {0, 1}) {
            texts.push_back(std::string(p.name) + " with a relocation count of " + std::to_string(count));
            const char *what = texts.back().c_str();
            texts.push_back("unpacked/" + upper + ".EXE");
            const char *file = texts.back().c_str();
            texts.push_back("do2: game/unpacked/" + upper + ".EXE: damaged relocations\n");
            const char *line = texts.back().c_str();
            rows.push_back({what, [&p] { return p.folder("game"); }, p.run, "10", file, BYTES, 0, 1, line, line,
                            "do2: run ", true, {{0x06, (uint8_t)count}, {0x07, 0}}});
        }
    }
    return rows;
}

// Every directory record of the file's end: 7FFFh x 7FFFh, unpacked.
bool make_items_huge(const std::string &path, int records) {
    std::string bytes = read_file(path);
    if (bytes.size() < (size_t)records * 6) return false;
    for (int r = 0; r < records; ++r) {
        const size_t at = bytes.size() - (size_t)(records - r) * 6;
        const char rec[6] = {'\xFF', '\x7F', '\xFF', '\x7F', 0, 0};
        bytes.replace(at, 6, rec, 6);
    }
    return write_file(path, bytes);
}

// A whole picture bank of 8-byte entries made from `bank`: its palette and,
// with `zero`, as many entries as it counts (`keep` where not 0), each 0 x 0
// and raw (so no item byte); else its first `keep` items, their entries and
// that count.
bool rebuilt_bank(const std::string &bank, bool zero, int keep, std::string *out) {
    auto word = [&](size_t at) { return (size_t)(uint8_t)bank[at] | (size_t)(uint8_t)bank[at + 1] << 8; };
    if (bank.size() < 770) return false;
    const size_t count = word(bank.size() - 2), directory = bank.size() - 2 - 8 * count;
    if (directory < 768 || (!zero && (size_t)keep > count)) return false;
    const size_t n = zero && keep == 0 ? count : (size_t)keep;
    size_t data = 0;
    for (size_t i = 0; !zero && i < n; ++i) {
        const size_t entry = directory + 8 * i, packed = word(entry + 6);
        data += packed != 0 ? packed : (uint16_t)(word(entry) * word(entry + 2));
    }
    *out = bank.substr(0, 768 + data);
    *out += zero ? std::string(8 * n, '\0') : bank.substr(directory, 8 * n);
    out->push_back((char)(n & 0xFF));
    out->push_back((char)(n >> 8));
    return true;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class DamagedFolder : public testing::TestWithParam<DamageRow> {};

TEST_P(DamagedFolder, EndsWithAClearOutcome) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    const DamageRow &row = GetParam();
    {
        TestPlace place;
        ASSERT_TRUE(row.folder());
        const std::string path = std::string("game/") + row.file;
        ASSERT_TRUE(path_exists(path));
        switch (row.damage) {
        case AS_BUILT: break;
        case A_FIFO:
            remove_path(path);
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            break;
        case A_DANGLING:
            remove_path(path);
            ASSERT_EQ(symlink("gone", path.c_str()), 0);
            break;
        case A_LOOP:
            remove_path(path);
            ASSERT_EQ(symlink("loop", path.c_str()), 0);
            ASSERT_EQ(symlink(row.file, "game/loop"), 0);
            break;
        case MISSING: remove_path(path); break;
        case EMPTY: ASSERT_TRUE(write_file(path, "")); break;
        case HUGE_ITEMS: ASSERT_TRUE(make_items_huge(path, row.dir_items)); break;
        case ONE_BYTE: ASSERT_TRUE(write_file(path, read_file(path).substr(0, 1))); break;
        case A_FOLDER:
            remove_path(path);
            ASSERT_TRUE(make_dir(path));
            break;
        case BAD_HEADER: {
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 4u);
            bytes[1] = (char)(bytes[1] ^ 0x20);
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case TRUNCATE: ASSERT_TRUE(write_file(path, read_file(path).substr(0, row.dir_items))); break;
        case BYTES: {
            std::string bytes = read_file(path);
            for (const auto &b : row.set) {
                ASSERT_LT(b.first, bytes.size());
                bytes[b.first] = (char)b.second;
            }
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case SONG_BYTES: {
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 4u);
            const uint8_t key = (uint8_t)(bytes[0] ^ 'M');
            for (const auto &b : row.set) {
                ASSERT_LT(b.first, bytes.size());
                bytes[b.first] = (char)(b.second ^ key);
            }
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case TRACKS: {
            // The song is scrambled with one key byte: the first byte is "M" under it.
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 12u);
            const uint8_t key = (uint8_t)(bytes[0] ^ 'M');
            bytes[10] = (char)(((row.dir_items >> 8) & 0xFF) ^ key);
            bytes[11] = (char)((row.dir_items & 0xFF) ^ key);
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case RUN_ON: {
            // The first track's data begin behind the 14-byte header and the chunk's tag and length.
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 23u);
            const uint8_t key = (uint8_t)(bytes[0] ^ 'M');
            bytes[22] = (char)(0xFF ^ key);
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case HEADER_LENGTH: {
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 8u);
            const uint8_t key = (uint8_t)(bytes[0] ^ 'M');
            const uint32_t length = (uint32_t)row.dir_items;
            for (int i = 0; i < 4; ++i) bytes[4 + i] = (char)((uint8_t)(length >> (24 - 8 * i)) ^ key);
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case ENDS_AT_ONCE: {
            // The first track's data begin behind the 14-byte header and the chunk's tag and length.
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 26u);
            const uint8_t key = (uint8_t)(bytes[0] ^ 'M');
            const uint8_t end[4] = {0x00, 0xFF, 0x2F, 0x00};
            for (int i = 0; i < 4; ++i) bytes[22 + i] = (char)(end[i] ^ key);
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case HEAP_LEFT: {
            // The image's paragraphs from the header's page counts; the program
            // is loaded at 0800h and its memory ends at A000h.
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 28u);
            auto word = [&](size_t at) { return (uint32_t)(uint8_t)bytes[at] | (uint32_t)(uint8_t)bytes[at + 1] << 8; };
            const uint32_t last = word(2), pages = word(4);
            const uint32_t size = last == 0 ? pages * 512 : (pages - 1) * 512 + last;
            const uint32_t image_paras = (size - word(8) * 16 + 15) / 16;
            const uint32_t extra = 0xA000 - 0x800 - image_paras - (uint32_t)row.dir_items;
            bytes[0x0A] = (char)(extra & 0xFF);
            bytes[0x0B] = (char)(extra >> 8);
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case BANK_COUNT: {
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 2u);
            bytes[bytes.size() - 2] = (char)(row.dir_items & 0xFF);
            bytes[bytes.size() - 1] = (char)(row.dir_items >> 8);
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case LAST_ZERO: {
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), (size_t)row.dir_items + 2);
            for (int i = 0; i < row.dir_items; ++i) bytes[bytes.size() - 3 - i] = 0;
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case CUT_LAST: {
            const std::string bytes = read_file(path);
            ASSERT_GT(bytes.size(), (size_t)row.dir_items);
            ASSERT_TRUE(write_file(path, bytes.substr(0, bytes.size() - (size_t)row.dir_items)));
            break;
        }
        case ONE_SHORT: {
            const std::string bytes = read_file(path);
            ASSERT_FALSE(bytes.empty());
            ASSERT_TRUE(write_file(path, bytes.substr(0, bytes.size() - 1)));
            break;
        }
        case FIRST_ITEMS:
        case ZERO_ENTRIES: {
            std::string bank;
            ASSERT_TRUE(rebuilt_bank(read_file(path), row.damage == ZERO_ENTRIES, row.dir_items, &bank));
            ASSERT_TRUE(write_file(path, bank));
            break;
        }
        case NAME_BYTE: {
            std::string bytes = read_file(path);
            const std::string name = std::string(1, '\0') + row.image_name + std::string(1, '\0');
            const size_t at = bytes.find(name);
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(bytes.find(name, at + 1), std::string::npos) << "the image holds the name twice";
            bytes[at + 1] = (char)row.dir_items;
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        case ADD_BYTE: ASSERT_TRUE(write_file(path, read_file(path) + std::string(1, '\0'))); break;
        case SPARE_BYTES: {
            std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 770u);
            const size_t count = (uint8_t)bytes[bytes.size() - 2] | (size_t)(uint8_t)bytes[bytes.size() - 1] << 8;
            ASSERT_GE(bytes.size(), 770u + 8 * count);
            bytes.insert(bytes.size() - 2 - 8 * count, (size_t)row.dir_items, '\x6D');
            ASSERT_TRUE(write_file(path, bytes));
            break;
        }
        }
        if (row.speech) {
            std::string ref = read_file("game/JM.REF");
            ASSERT_GE(ref.size(), 2u);
            ref[1] = 2;
            ASSERT_TRUE(write_file("game/JM.REF", ref));
        }
        // Read only where the row keeps it: a FIFO in its place is never read.
        const std::string ref_before = row.ref_kept ? read_file("game/JM.REF") : "";
        std::vector<std::string> args = {"--headless", "--game", "game", "--seconds", row.seconds, "--run"};
        args.insert(args.end(), row.run.begin(), row.run.end());
        // A sanitizer build on a busy machine runs many times slower.
        const PortRunResult r = port_run(args, {{"DO2_TRACE_EXEC", "1"}, {"SDL_AUDIODRIVER", "dummy"}}, 600);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, row.status) << r.err;
        if (row.once) {
            EXPECT_EQ(count_of(r.err, row.once), 1u) << r.err;
        }
        const std::string tail = row.tail;
        if (!tail.empty()) {
            EXPECT_TRUE(r.err.size() >= tail.size() && r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0)
                << r.err;
        }
        if (row.never) {
            EXPECT_EQ(r.err.find(row.never), std::string::npos) << r.err;
        }
        if (row.never2) {
            EXPECT_EQ(r.err.find(row.never2), std::string::npos) << r.err;
        }
        if (row.one_line) {
            size_t lines = 0;
            for (size_t at = 0; at < r.err.size();) {
                size_t end = r.err.find('\n', at);
                if (end == std::string::npos) end = r.err.size();
                lines += r.err.substr(at, end - at).find(row.one_line) != std::string::npos;
                at = end + 1;
            }
            EXPECT_EQ(lines, 1u) << r.err;
        }
        EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
        if (row.ref_kept) {
            EXPECT_EQ(read_file("game/JM.REF"), ref_before);
        }
    }
}

std::string row_name(const testing::TestParamInfo<DamageRow> &info) {
    std::string name;
    for (const char *p = info.param.what; *p; ++p)
        if (std::isalnum((unsigned char)*p)) name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedFolder, testing::ValuesIn(damage_rows()), row_name);

}  // namespace
