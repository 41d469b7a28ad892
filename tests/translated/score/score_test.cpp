// The high-score program's own routines: the table, its file, the insertion,
// the table screen, the name entry, main, set-up and exit. Recording fakes
// stand at the library routines; the real C-library shims do the file work,
// the number texts and the block moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "machine/crt_shim.h"
#include "machine/crt_system.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/platform_file.h"
#include "runtime/program_tables.h"
#include "tests/support/fake_log.h"
#include "tests/support/guest_harness.h"
#include "tests/support/host_files.h"

namespace {

constexpr uint16_t DGROUP = 0x0F87, FAR_DATA = 0x0F2D, CRT = 0x0776;
constexpr uint16_t LIB = 0x6000;     // absolute: the graphics library's variable block
constexpr uint16_t BUFFER = 0x7000;  // absolute: the drawing buffer
constexpr uint16_t ITEMS = 0x0300;   // far data offset of a bank table
constexpr uint16_t MAIN_ITEMS = 0x0340;  // the bank table as main's word finds it
constexpr uint16_t F_NAMES = 0x0072, F_POWER = 0x0534, F_SCORES = 0x0586, F_COLOUR = 0x059A;

uint16_t fd() { return rt_seg(FAR_DATA); }
uint16_t ds() { return rt_seg(DGROUP); }

uint16_t g_insert_result;
int g_fclose_fake;  // a recording fake in front of the real fclose

void insert_result(CpuContext *c) { c->AX = g_insert_result; }

// The text of a text draw and the strings of execl, taken at the call.
void capture(CpuContext *c, FakeCall *e) {
    if (e->what == "01CA:00AA") e->text = guest_string(fake_log_arg(c, 4), fake_log_arg(c, 3));
    if (e->what == "0776:29A4") e->text = fake_log_execl_strings(c);
}

// The DGROUP words through which the routines reach far data variables
// (the graphics library block's three words and the tick flag's apart).
enum Word {
    W_SCORES, W_POWER, W_DRAW_COLOUR, W_NAME_ITEMS, W_MAIN_KEY_ENDED, W_MAIN_MUSIC_ON, W_MAIN_REF, W_MAIN_ITEMS,
    W_KEY_RELEASED, W_PLAYING, W_MUSIC_ON, W_SETUP_COLOUR, W_SONG, W_SONG_FILE, W_SETUP_REF, W_REPEAT,
    W_EXIT_KEY_ENDED, WORDS
};
const uint16_t kFarDataWords[WORDS] = {0x0A82, 0x0A84, 0x0AA2, 0x0AA4, 0x0AA8, 0x0AAA, 0x0AB4, 0x0AB6, 0x0ABC,
                                       0x0ABE, 0x0AC0, 0x0AE4, 0x0AE6, 0x0AF6, 0x0AF8, 0x0AFA, 0x0AFC};
constexpr uint16_t PARAS = 0x5000;      // absolute: word k's paragraph is PARAS + 60h k
constexpr uint16_t DECOY_SEG = 0x4000;  // absolute: where the decoy pointers point
uint16_t para(int k) { return (uint16_t)(PARAS + 0x60 * k); }
// The paragraph word k holds now.
uint16_t seg_of(int k) { return mem_rd16(ds(), kFarDataWords[k]); }

// The variables behind those words, with the decoy every paragraph holds at
// their offsets until a test puts the variable on its word's paragraph.
struct Decoy {
    uint16_t off, width;
    uint32_t value;
};
const Decoy kDecoys[] = {
    {0x0004, 2, 0x0900}, {0x0006, 2, DECOY_SEG},                       // bank table
    {0x0014, 2, 0}, {0x0016, 2, 0},                                    // song stream
    {0x0027, 1, 0},                                                    // music playing
    {0x0032, 1, 9},                                                    // music repeat
    {0x0042, 1, 0x0E}, {0x0043, 1, 0x0F}, {0x004A, 2, 0x0D}, {0x0058, 4, 0x000DDDDD},  // record
    {0x017C, 2, 0x00D1},                                               // key ended
    {0x01BA, 1, 1},                                                    // key released
    {0x0534, 2, 0x0D}, {0x0536, 2, 0x0D}, {0x0538, 2, 0x0D}, {0x053A, 2, 0x0D}, {0x053C, 2, 0x0D},  // power
    {0x053E, 2, 0x0000}, {0x0540, 2, DECOY_SEG},                       // song block
    {0x0542, 2, 0},                                                    // music on
    {0x0586, 4, 0x0D0D}, {0x058A, 4, 0x0D0D}, {0x058E, 4, 0x0D0D}, {0x0592, 4, 0x0D0D}, {0x0596, 4, 0x0D0D},  // scores
    {0x059A, 2, 0x0011},                                               // text colour
};
void put_decoys(uint16_t seg) {
    for (const Decoy &d : kDecoys) {
        if (d.width == 1) mem_wr8(seg, d.off, (uint8_t)d.value);
        if (d.width == 2) mem_wr16(seg, d.off, (uint16_t)d.value);
        if (d.width == 4) mem_wr32(seg, d.off, d.value);
    }
}

// The file routines read and write the table through the far data segment
// itself, the default build through the table's two words: where a test
// chains them, both words hold the far data segment's paragraph, as they do
// in the program.
void table_words_on_far_data() {
    mem_wr16(ds(), kFarDataWords[W_SCORES], fd());
    mem_wr16(ds(), kFarDataWords[W_POWER], fd());
}

// The machine: fakes first (they win), then the C-library shims and the
// program. Every DGROUP word the routines name holds a paragraph of its own,
// with decoys of every other word's variables; the far data segment itself
// holds the decoys too but for the bank table, which the exit reads there.
void start(CpuContext *c, std::initializer_list<const char *> fakes) {
    gh_reset(c);
    g_insert_result = 0;
    crt_getch_hook = nullptr;
    crt_exec_hook = nullptr;
    heap_init(0x8800, 0x9F00);
    crt_init();
    EXPECT_EQ(dos_init("."), 0);
    fake_log_start(fakes);
    g_fclose_fake = gh_fake_shim(CRT, 0x06A2, "fclose");
    g_fake_log_capture = capture;
    g_fake_actions["0000:05FC"] = insert_result;
    const ModuleInfo *mod = do2_module_find("score");
    ASSERT_EQ(crt_register_shims(mod->shims, mod->crt_seg), nullptr);
    gh_register("score");
    c->DS = ds();
    for (int k = 0; k < WORDS; ++k) {
        mem_wr16(c->DS, kFarDataWords[k], para(k));
        put_decoys(para(k));
    }
    put_decoys(fd());
    // Neutral values on the words' own paragraphs: no key released yet; the
    // bank table in the far data segment and behind the name entry's word,
    // another one behind main's.
    mem_wr8(para(W_KEY_RELEASED), 0x01BA, 0);
    const uint16_t tables[3][2] = {{fd(), ITEMS}, {para(W_NAME_ITEMS), ITEMS}, {para(W_MAIN_ITEMS), MAIN_ITEMS}};
    for (const auto &t : tables) {
        mem_wr16(t[0], 0x0004, t[1]);
        mem_wr16(t[0], 0x0006, fd());
    }
    // The graphics library's block through three words, each on a paragraph
    // of its own: the palette buffer's (LIB), the name entry's and the main
    // loop's drawing buffer's. Each paragraph holds its word's variable and a
    // decoy of the other one, so a read through the wrong word shows.
    const uint16_t lib_words[3] = {0x0AE2, 0x0AA6, 0x0AB8};
    for (int i = 0; i < 3; ++i) {
        const uint16_t para = (uint16_t)(LIB + 0x40 * i);
        mem_wr16(c->DS, lib_words[i], para);
        mem_wr16(para, 0x0006, i ? 0 : 0x1234);
        mem_wr16(para, 0x0008, i ? BUFFER : 0x6800);
        mem_wr16(para, 0x002E, i ? 0x0300 : 0x0100);
        mem_wr16(para, 0x0030, i ? 0x6800 : LIB);
    }
    mem_wr16(c->DS, 0x0ABA, ds());
    const char *names[5] = {"ALPHA.AB", "BRAVO.CD", "CHARL.EF", "DELTA.GH.IJ", "ECH"};
    uint16_t at = 0x0A56;
    for (const char *n : names) {
        put_guest_string(c->DS, at, n);
        at = (uint16_t)(at + std::strlen(n) + 1);
    }
    put_guest_string(c->DS, 0x0A86, "rb");
    put_guest_string(c->DS, 0x0A89, "wb");
    put_guest_string(c->DS, 0x0A8C, "LOWER.");
    put_guest_string(c->DS, 0x0A93, "MIDDLE");
    put_guest_string(c->DS, 0x0A9A, "UPPER.");
    put_guest_string(c->DS, 0x0AAC, "HS.DAT");
    put_guest_string(c->DS, 0x0AC2, "HS.DAT");
    // Each string ends before the next DGROUP word the routines use.
    put_guest_string(c->DS, 0x0AE8, "rb");
    put_guest_string(c->DS, 0x0AEB, "SONG.MUS");
    const char *first[5] = {"DO2.EXE", "DO2", "L", "v", "A"};
    const uint16_t first_at[5] = {0x0B0C, 0x0B04, 0x0B02, 0x0B00, 0x0AFE};
    const char *second[5] = {"DO3.EXE", "DO3", "I", "m", "B"};
    const uint16_t second_at[5] = {0x0B22, 0x0B1A, 0x0B18, 0x0B16, 0x0B14};
    for (int i = 0; i < 5; ++i) {
        put_guest_string(c->DS, first_at[i], first[i]);
        put_guest_string(c->DS, second_at[i], second[i]);
    }
}

// The default table as the real default build makes it.
void default_table(CpuContext *c) { gh_far_call_c(c, 0x0000, 0x0059, {}); }

// The table's fields through the words that reach them (the names through
// the far data segment).
int32_t score_at(int i) { return (int32_t)mem_rd32(seg_of(W_SCORES), (uint16_t)(F_SCORES + 4 * i)); }
std::string name_at(int i) { return guest_string(fd(), (uint16_t)(F_NAMES + 20 * i)); }
int16_t power_at(int i) { return (int16_t)mem_rd16(seg_of(W_POWER), (uint16_t)(F_POWER + 2 * i)); }

std::vector<uint8_t> table_bytes() {
    std::vector<uint8_t> v;
    for (int i = 0; i < 20; ++i) v.push_back(mem_rd8(fd(), (uint16_t)(F_SCORES + i)));
    for (int i = 0; i < 100; ++i) v.push_back(mem_rd8(fd(), (uint16_t)(F_NAMES + i)));
    for (int i = 0; i < 10; ++i) v.push_back(mem_rd8(fd(), (uint16_t)(F_POWER + i)));
    return v;
}

void write_bytes(const char *path, const std::vector<uint8_t> &b) { ASSERT_TRUE(write_file(path, std::string(b.begin(), b.end()))); }

void fill_name_pattern() {
    for (int i = 0; i < 100; ++i) mem_wr8(fd(), (uint16_t)(F_NAMES + i), (uint8_t)(0xA0 + i));
}

TEST(ScoreProgram, RoutinesAreRegistered) {
    for (uint16_t off : {0x0059, 0x01C8, 0x0273, 0x0316, 0x04AE, 0x05FC, 0x0713, 0x08D3, 0x0B3C})
        gh_expect_program_registers("score", 0x0000, off);
}

// The default table: scores 10000 down to 6000, the names with _fstrcpy (the
// slot's bytes behind the NUL keep what they held), power 2.
TEST(ScoreTable, DefaultTableKeepsTheBytesBehindEachName) {
    CpuContext c;
    start(&c, {});
    fill_name_pattern();
    default_table(&c);
    const char *names[5] = {"ALPHA.AB", "BRAVO.CD", "CHARL.EF", "DELTA.GH.IJ", "ECH"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(score_at(i), 10000 - 1000 * i);
        EXPECT_EQ(name_at(i), names[i]);
        EXPECT_EQ(power_at(i), 2);
        const size_t n = std::strlen(names[i]);
        for (size_t b = n + 1; b < 20; ++b) EXPECT_EQ(mem_rd8(fd(), (uint16_t)(F_NAMES + 20 * i + b)), (uint8_t)(0xA0 + 20 * i + b)) << i;
        // Written through the table's words only: the far data segment keeps its decoys.
        EXPECT_EQ(mem_rd32(fd(), (uint16_t)(F_SCORES + 4 * i)), 0x0D0Du);
        EXPECT_EQ(mem_rd16(fd(), (uint16_t)(F_POWER + 2 * i)), 0x0D);
    }
}

// No file: the default table; the write then makes the 130-byte file of
// exactly that table; it reads back into the same 130 bytes, the bytes
// behind the NULs included.
TEST(ScoreTable, NoFileBuildsTheDefaultAndTheRoundTripKeepsEveryByte) {
    CpuContext c;
    start(&c, {});
    table_words_on_far_data();
    std::remove("HS.DAT");
    fill_name_pattern();
    gh_far_call_c(&c, 0x0000, 0x01C8, {0x0AAC, ds()});
    EXPECT_EQ(score_at(4), 6000);
    EXPECT_EQ(name_at(3), "DELTA.GH.IJ");
    EXPECT_FALSE(std::ifstream("HS.DAT").good());
    mem_wr32(fd(), F_SCORES + 8, (uint32_t)-77);
    mem_wr16(fd(), F_POWER + 6, 1);
    const std::vector<uint8_t> before = table_bytes();
    gh_far_call_c(&c, 0x0000, 0x0273, {0x0AC2, ds()});
    EXPECT_EQ(read_file("HS.DAT"), std::string(before.begin(), before.end()));
    for (int i = 0; i < 130; ++i) mem_wr8(fd(), (uint16_t)(F_NAMES + (i % 100)), 0);
    mem_wr32(fd(), F_SCORES, 0);
    gh_far_call_c(&c, 0x0000, 0x01C8, {0x0AAC, ds()});
    EXPECT_EQ(table_bytes(), before);
}

// A short file fills the fields in file order; an empty one leaves the
// table as it was (no default build); a failed write open writes nothing.
TEST(ScoreTable, ShortAndEmptyFilesAndAFailedWrite) {
    CpuContext c;
    start(&c, {});
    table_words_on_far_data();
    std::vector<uint8_t> bytes(50);
    for (int i = 0; i < 50; ++i) bytes[i] = (uint8_t)(i + 1);
    write_bytes("HS.DAT", bytes);
    fill_name_pattern();
    mem_wr16(fd(), F_POWER, 0x1234);
    gh_far_call_c(&c, 0x0000, 0x01C8, {0x0AAC, ds()});
    const std::vector<uint8_t> got = table_bytes();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i + 1) << i;
    EXPECT_EQ(got[50], 0xA0 + 30);
    EXPECT_EQ(power_at(0), 0x1234);

    write_bytes("HS.DAT", std::vector<uint8_t>());
    gh_far_call_c(&c, 0x0000, 0x01C8, {0x0AAC, ds()});
    EXPECT_EQ(table_bytes(), got);

    ASSERT_EQ(mkdir("BLOCKED", 0755), 0);
    put_guest_string(ds(), 0x0AC2, "BLOCKED");
    gh_far_call_c(&c, 0x0000, 0x0273, {0x0AC2, ds()});
    struct stat st;
    ASSERT_EQ(stat("BLOCKED", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A table file shorter than the 130 bytes of the table is named once with
// the bytes it holds, though read twice (the fields it does not reach keep
// what they held, which the save then writes); a whole one, or a longer
// one, says nothing.
TEST(ScoreTable, AShortTableFileIsNamedOnce) {
    for (const size_t bytes : {0, 1, 20, 50, 129, 130, 131}) {
        SCOPED_TRACE(bytes);
        CpuContext c;
        start(&c, {});
        table_words_on_far_data();
        write_bytes("HS.DAT", std::vector<uint8_t>(bytes, 7));
        platform_file_forget_reports();
        testing::internal::CaptureStderr();
        gh_far_call_c(&c, 0x0000, 0x01C8, {0x0AAC, ds()});
        gh_far_call_c(&c, 0x0000, 0x01C8, {0x0AAC, ds()});
        const std::string want = bytes < 130 ? "do2: HS.DAT holds " + std::to_string(bytes) +
                                                   (bytes == 1 ? " byte" : " bytes") +
                                                   ", fewer than its record of 130; the program goes on\n"
                                             : "";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
    }
}

// The insertion against the default table: where each score goes, what
// moves, and the name entry asked for on slot p with 19.
TEST(ScoreInsert, PlacesAgainstTheDefaultTable) {
    struct Case {
        int32_t score;
        int place;  // -1: not placed
    };
    const Case cases[] = {{6000, -1}, {6001, 4}, {10000, 1}, {10001, 0}, {0, -1}, {-1, -1}, {9500, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.score);
        CpuContext c;
        start(&c, {"0000:04AE"});
        default_table(&c);
        const std::vector<uint8_t> before = table_bytes();
        int32_t scores[5];
        std::string names[5];
        int16_t powers[5];
        for (int i = 0; i < 5; ++i) {
            scores[i] = score_at(i);
            names[i] = name_at(i);
            powers[i] = power_at(i);
            mem_wr16(seg_of(W_POWER), (uint16_t)(F_POWER + 2 * i), (uint16_t)(10 + i));
            powers[i] = (int16_t)(10 + i);
        }
        const uint16_t ax = gh_far_call_c(&c, 0x0000, 0x05FC, {(uint16_t)k.score, (uint16_t)((uint32_t)k.score >> 16), 1});
        const auto entry = fake_calls_to("0000:04AE");
        if (k.place < 0) {
            EXPECT_EQ(ax, 0);
            EXPECT_TRUE(entry.empty());
            for (int i = 0; i < 5; ++i) EXPECT_EQ(score_at(i), scores[i]);
            continue;
        }
        EXPECT_EQ(ax, 1);
        ASSERT_EQ(entry.size(), 1u);
        EXPECT_EQ(entry[0]->args[0], F_NAMES + 20 * k.place);
        EXPECT_EQ(entry[0]->args[1], fd());
        EXPECT_EQ(entry[0]->args[2], 19);
        EXPECT_EQ(entry[0]->ret_off, 0x0707);
        for (int i = 0; i < 5; ++i) {
            const int from = i < k.place ? i : i == k.place ? -1 : i - 1;
            if (from < 0) {
                EXPECT_EQ(score_at(i), k.score);
                EXPECT_EQ(power_at(i), 1);
                EXPECT_EQ(name_at(i), names[i]);  // the old name until the entry runs
            } else {
                EXPECT_EQ(score_at(i), scores[from]) << i;
                EXPECT_EQ(name_at(i), names[from]) << i;
                EXPECT_EQ(power_at(i), powers[from]) << i;
            }
        }
    }
}

// The comparison is signed 32-bit: 65536 ranks above 65535, -1 below 0; a
// moved shorter name leaves the old name's bytes behind its NUL; a slot
// without a NUL moves as its 20 bytes and no more.
TEST(ScoreInsert, SignedComparisonAndMovedNames) {
    CpuContext c;
    start(&c, {"0000:04AE"});
    const int32_t scores[5] = {70000, 65535, 0, -1, -5};
    for (int i = 0; i < 5; ++i) mem_wr32(seg_of(W_SCORES), (uint16_t)(F_SCORES + 4 * i), (uint32_t)scores[i]);
    put_guest_string(fd(), F_NAMES + 20, "AB");
    put_guest_string(fd(), F_NAMES + 40, "LONGNAME12");
    for (int b = 0; b < 20; ++b) mem_wr8(fd(), (uint16_t)(F_NAMES + 60 + b), (uint8_t)('a' + b));
    EXPECT_EQ(gh_far_call_c(&c, 0x0000, 0x05FC, {0x0000, 0x0001, 2}), 1);
    EXPECT_EQ(score_at(1), 65536);
    EXPECT_EQ(score_at(2), 65535);
    EXPECT_EQ(score_at(3), 0);
    EXPECT_EQ(score_at(4), -1);
    EXPECT_EQ(name_at(2), "AB");
    EXPECT_EQ(guest_string(fd(), F_NAMES + 40 + 3), "GNAME12");  // the old bytes behind the new NUL
    EXPECT_EQ(name_at(3), "LONGNAME12");
    for (int b = 0; b < 20; ++b) EXPECT_EQ(mem_rd8(fd(), (uint16_t)(F_NAMES + 80 + b)), 'a' + b) << b;

    // -1 against a table of non-negative scores below it goes nowhere; 0 ranks above -1.
    EXPECT_EQ(gh_far_call_c(&c, 0x0000, 0x05FC, {0xFFFF, 0xFFFF, 2}), 0);
    EXPECT_EQ(gh_far_call_c(&c, 0x0000, 0x05FC, {0x0000, 0x0000, 2}), 1);
    ASSERT_FALSE(fake_calls_to("0000:04AE").empty());
    EXPECT_EQ(fake_calls_to("0000:04AE").back()->args[0], F_NAMES + 20 * 4);
}

// The rows: rank, score, name and label at x 4, 26, 100, 265 and y 43 + 33i,
// in the text colour; a negative score with its minus sign; labels 0 to 2
// and none for a power word of 5.
TEST(ScoreDraw, RowsOfTheTable) {
    CpuContext c;
    start(&c, {"01CA:00AA"});
    default_table(&c);
    mem_wr32(seg_of(W_SCORES), F_SCORES + 12, (uint32_t)-4321);
    const int16_t powers[5] = {0, 1, 2, 5, -1};
    for (int i = 0; i < 5; ++i) mem_wr16(seg_of(W_POWER), (uint16_t)(F_POWER + 2 * i), (uint16_t)powers[i]);
    mem_wr16(para(W_DRAW_COLOUR), F_COLOUR, 0x00C7);
    gh_far_call_c(&c, 0x0000, 0x0316, {});
    const auto draws = fake_calls_to("01CA:00AA");
    ASSERT_EQ(draws.size(), 5u * 3 + 3);
    const char *labels[3] = {"LOWER.", "MIDDLE", "UPPER."};
    const char *names[5] = {"ALPHA.AB", "BRAVO.CD", "CHARL.EF", "DELTA.GH.IJ", "ECH"};
    const char *scores[5] = {"10000", "9000", "8000", "-4321", "6000"};
    size_t n = 0;
    for (int i = 0; i < 5; ++i) {
        const uint16_t y = (uint16_t)(43 + 33 * i);
        const std::string rank = std::to_string(i + 1);
        const struct {
            uint16_t x;
            std::string text;
        } want[4] = {{4, rank}, {26, scores[i]}, {100, names[i]}, {265, i < 3 ? labels[i] : ""}};
        for (int w = 0; w < (i < 3 ? 4 : 3); ++w) {
            const FakeCall &e = *draws[n++];
            EXPECT_EQ(e.args[0], want[w].x) << i;
            EXPECT_EQ(e.args[1], y) << i;
            EXPECT_EQ(e.args[2], 0x00C7);
            EXPECT_EQ(e.text, want[w].text) << i << " " << w;
        }
    }
}

std::vector<int> g_keys;
size_t g_key_at;
int next_key(CpuContext *) { return g_key_at < g_keys.size() ? g_keys[g_key_at++] : 13; }

struct NameRun {
    std::string name;
    size_t redraws;
};

NameRun run_name_entry(std::vector<int> keys) {
    CpuContext c;
    start(&c, {"0580:01D3", "0000:0316", "00C0:0006", "00C0:0042"});
    g_keys = keys;
    g_key_at = 0;
    crt_getch_hook = next_key;
    put_guest_string(fd(), F_NAMES + 40, "OLD NAME");
    for (uint16_t i = 0; i < 64000; i += 1000) mem_wr8(BUFFER, i, (uint8_t)(i / 1000 + 1));
    gh_push_args(&c, {F_NAMES + 40, fd(), 19});
    gh_far_call(&c, 0x0000, 0x04AE);
    // Every redraw shows the drawing buffer the name entry's word leads to,
    // on the background its bank table's word leads to.
    for (uint16_t i = 0; i < 64000; i += 1000) EXPECT_EQ(mem_rd8(0xA000, i), i / 1000 + 1);
    for (const FakeCall *b : fake_calls_to("0580:01D3")) {
        EXPECT_EQ(b->args[2], ITEMS);
        EXPECT_EQ(b->args[3], fd());
    }
    EXPECT_EQ(c.AX, F_NAMES + 40);
    EXPECT_EQ(c.DX, fd());
    EXPECT_EQ(c.SP, gh_sp_after_args());
    // Installed and at once removed, before the first key.
    const auto o = fake_log_order();
    EXPECT_GE(o.size(), 4u);
    if (o.size() >= 4) {
        EXPECT_EQ(o[2], "00C0:0006");
        EXPECT_EQ(o[3], "00C0:0042");
    }
    crt_getch_hook = nullptr;
    return {name_at(2), fake_calls_to("0000:0316").size()};
}

// Keys through getch: Enter first leaves an empty name; Backspace; the
// 19-character limit; codes below 32 and above 127 dropped, 127 kept; one
// redraw before the first key and one per key but Enter.
TEST(ScoreNameEntry, KeysEditTheSlot) {
    struct Case {
        std::vector<int> keys;
        std::string name;
    };
    std::vector<int> twenty(20, 'x'), limit = twenty;
    limit.push_back(8);
    limit.push_back('y');
    limit.push_back('z');
    const Case cases[] = {
        {{13}, ""},
        {{'a', 'b', 8, 'c', 13}, "ac"},
        {{8, 8, 'q', 13}, "q"},
        {{27, 9, 0, 31, 128, 255, 200, 127, 32, 13}, "\x7f "},
        {twenty, std::string(19, 'x')},
        {limit, std::string(18, 'x') + "y"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.keys.size());
        const NameRun r = run_name_entry(k.keys);
        EXPECT_EQ(r.name, k.name);
        size_t keys_before_enter = 0;
        while (keys_before_enter < k.keys.size() && k.keys[keys_before_enter] != 13) ++keys_before_enter;
        EXPECT_EQ(r.redraws, 1 + keys_before_enter);
    }
}

// The screen the name entry builds: background at (0, 0) from the bank's
// first item, the rows, the buffer to A000:0000.
TEST(ScoreNameEntry, RedrawIsBackgroundRowsAndScreen) {
    CpuContext c;
    start(&c, {"0580:01D3", "0000:0316", "00C0:0006", "00C0:0042"});
    for (uint16_t i = 0; i < 64000; i += 1000) mem_wr8(BUFFER, i, (uint8_t)(i / 1000 + 1));
    crt_getch_hook = nullptr;  // Enter at once
    gh_push_args(&c, {F_NAMES, fd(), 19});
    gh_far_call(&c, 0x0000, 0x04AE);
    const auto blit = fake_calls_to("0580:01D3");
    ASSERT_EQ(blit.size(), 1u);
    EXPECT_EQ(blit[0]->args, (std::vector<uint16_t>{0, 0, ITEMS, fd(), 0, blit[0]->args[5], blit[0]->args[6], blit[0]->args[7]}));
    EXPECT_EQ(blit[0]->ret_off, 0x04DC);
    for (uint16_t i = 0; i < 64000; i += 1000) EXPECT_EQ(mem_rd8(0xA000, i), i / 1000 + 1);
    EXPECT_EQ(mem_rd8(fd(), F_NAMES), 0);
}

// ---- main -----------------------------------------------------------------

constexpr uint16_t TICK_FLAG = 0x0052, KEY_RELEASED = 0x01BA, PLAYING = 0x0027;

int g_ticks;
int g_release_at;  // tick at which a key is released (0: never)
int g_song_end_at; // tick at which the song ends (0: never)

void tick(CpuContext *) {
    ++g_ticks;
    mem_wr8(ds(), TICK_FLAG, 0);
    if (g_release_at && g_ticks == g_release_at) mem_wr8(para(W_KEY_RELEASED), KEY_RELEASED, 1);
    if (g_song_end_at && g_ticks == g_song_end_at) mem_wr8(para(W_PLAYING), PLAYING, 0);
}

const std::initializer_list<const char *> kMainFakes = {"0000:0000", "0776:01DB", "0000:08D3", "0000:01C8", "0000:05FC",
                                                        "0580:01D3", "0000:0316", "00C0:0006", "00C0:0042", "0D98:18F2",
                                                        "0000:0273", "0000:0B3C"};

void call_main(CpuContext *c, std::vector<const char *> args) {
    constexpr uint16_t VEC = 0x8000;
    const uint16_t argc = put_main_args(VEC, args);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_action = tick;
    g_ticks = 0;
    gh_push_args(c, {argc, 0x0000, VEC});
    gh_far_call(c, 0x0000, 0x0713);
    EXPECT_EQ(c->SP, gh_sp_after_args());
}

// The launch check: only argv[3]'s first byte counts, and it must be T; a
// missing argv[3] fails as a mismatch does; exit(0) comes before the set-up.
TEST(ScoreMain, LaunchCheck) {
    struct Case {
        std::vector<const char *> args;
        bool runs;
    };
    const Case cases[] = {{{"score", "L", "v", "T"}, true},
                          {{"score", "L", "v", "Tx"}, true},
                          {{"score", "L", "v", "t"}, false},
                          {{"score", "L", "v"}, false},
                          {{"score", "L", "v", "U"}, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args.size() > 3 ? k.args[3] : "-");
        CpuContext c;
        start(&c, kMainFakes);
        mem_wr8(para(W_KEY_RELEASED), KEY_RELEASED, 1);
        call_main(&c, k.args);
        EXPECT_EQ(fake_calls_to("0000:0000").size(), 1u);
        EXPECT_EQ(fake_calls_to("0000:08D3").size(), k.runs ? 1u : 0u);
        const auto ex = fake_calls_to("0776:01DB");
        ASSERT_EQ(ex.size(), k.runs ? 0u : 1u);
        if (!k.runs) {
            EXPECT_EQ(ex[0]->args[0], 0);
            EXPECT_EQ(fake_log_order(), (std::vector<std::string>{"0000:0000", "0776:01DB"}));
        }
        // Both flags set first, each through its own word; the key released
        // at once ends a display with the key flag 1.
        EXPECT_EQ(mem_rd16(para(W_MAIN_MUSIC_ON), 0x0542), 1);
        EXPECT_EQ(mem_rd16(para(W_MAIN_KEY_ENDED), 0x017C), k.runs ? 1 : 0);
    }
}

// A new entry: the insertion gets the record's score words and power word,
// 30 ticks pass, the fade (2, 10) runs and its wait ends when the song stops;
// the key flag stays 0 (first argument set).
TEST(ScoreMain, NewEntryWaitsThirtyTicksAndFades) {
    CpuContext c;
    start(&c, kMainFakes);
    g_insert_result = 1;
    mem_wr32(para(W_MAIN_REF), 0x0058, 123456);
    mem_wr16(para(W_MAIN_REF), 0x004A, 1);
    mem_wr8(para(W_PLAYING), PLAYING, 1);
    mem_wr16(para(W_MUSIC_ON), 0x0542, 1);
    mem_wr8(ds(), TICK_FLAG, 1);
    g_song_end_at = 33;
    call_main(&c, {"score", "L", "v", "T"});
    g_song_end_at = 0;
    const auto ins = fake_calls_to("0000:05FC");
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_EQ(ins[0]->args[0], 123456 & 0xFFFF);
    EXPECT_EQ(ins[0]->args[1], 123456 >> 16);
    EXPECT_EQ(ins[0]->args[2], 1);
    const auto fade = fake_calls_to("0D98:18F2");
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_EQ(fade[0]->args[0], 2);
    EXPECT_EQ(fade[0]->args[1], 10);
    EXPECT_GE(g_ticks, 33);
    EXPECT_TRUE(fake_calls_to("0580:01D3").empty());
    EXPECT_EQ(fake_log_order(), (std::vector<std::string>{"0000:0000", "0000:08D3", "0000:01C8", "0000:05FC", "0D98:18F2",
                                                 "0000:0273", "0000:0B3C"}));
    ASSERT_GE(fake_calls_to("0000:01C8").size(), 1u);
    EXPECT_EQ(fake_calls_to("0000:01C8")[0]->args[0], 0x0AAC);
    ASSERT_GE(fake_calls_to("0000:0273").size(), 1u);
    EXPECT_EQ(fake_calls_to("0000:0273")[0]->args[0], 0x0AC2);
    EXPECT_EQ(mem_rd16(para(W_MAIN_KEY_ENDED), 0x017C), 0);
}

// The fade is made only when the flag that main tests (through its own word,
// not the one it set the flag through) is on: with it off, the entry pause
// and then the write.
TEST(ScoreMain, WithTheMusicOffANewEntryDoesNotFade) {
    CpuContext c;
    start(&c, kMainFakes);
    g_insert_result = 1;
    mem_wr8(para(W_PLAYING), PLAYING, 1);
    mem_wr16(para(W_MUSIC_ON), 0x0542, 0);
    mem_wr8(ds(), TICK_FLAG, 1);
    g_song_end_at = 40;  // a fade's wait would end
    call_main(&c, {"score", "L", "v", "T"});
    g_song_end_at = 0;
    EXPECT_EQ(fake_log_order(), (std::vector<std::string>{"0000:0000", "0000:08D3", "0000:01C8", "0000:05FC", "0000:0273",
                                                 "0000:0B3C"}));
}

// The 30-tick wait is 30 handshakes: each sets the flag that a tick then
// clears; the fade comes after the 30th.
int g_handshakes, g_handshakes_at_fade;
void count_handshake(CpuContext *c) {
    if (mem_rd8(ds(), TICK_FLAG) == 1) ++g_handshakes;
    tick(c);
}
void note_fade(CpuContext *) { g_handshakes_at_fade = g_handshakes; }

TEST(ScoreMain, EntryPauseIsThirtyHandshakes) {
    CpuContext c;
    start(&c, kMainFakes);
    g_insert_result = 1;
    g_fake_actions["0D98:18F2"] = note_fade;
    mem_wr16(para(W_MUSIC_ON), 0x0542, 1);
    mem_wr8(ds(), TICK_FLAG, 0);
    g_handshakes = g_handshakes_at_fade = 0;
    g_gh_poll_action = count_handshake;
    constexpr uint16_t VEC = 0x8000;
    put_main_args(VEC, {"score", "L", "v", "T"});
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    gh_push_args(&c, {4, 0x0000, VEC});
    gh_far_call(&c, 0x0000, 0x0713);
    EXPECT_EQ(g_handshakes_at_fade, 30);
}

// No entry: the table shows until a key is released (second set) or the
// song ends (first set); the keyboard handler is on only meanwhile.
TEST(ScoreMain, DisplayEndsOnAKeyReleaseOrTheSongsEnd) {
    for (bool key : {true, false}) {
        SCOPED_TRACE(key);
        CpuContext c;
        start(&c, kMainFakes);
        mem_wr8(para(W_PLAYING), PLAYING, 1);
        mem_wr8(ds(), TICK_FLAG, 1);
        g_release_at = key ? 5 : 0;
        g_song_end_at = key ? 0 : 7;
        for (uint16_t i = 0; i < 64000; i += 1000) mem_wr8(BUFFER, i, (uint8_t)(i / 1000 + 1));
        call_main(&c, {"score", "L", "v", "T"});
        // The redraw shows the drawing buffer the main loop's word leads to.
        for (uint16_t i = 0; i < 64000; i += 1000) EXPECT_EQ(mem_rd8(0xA000, i), i / 1000 + 1);
        g_release_at = g_song_end_at = 0;
        EXPECT_EQ(g_ticks, key ? 5 : 7);
        EXPECT_EQ(mem_rd16(para(W_MAIN_KEY_ENDED), 0x017C), key ? 1 : 0);
        EXPECT_EQ(fake_log_order(), (std::vector<std::string>{"0000:0000", "0000:08D3", "0000:01C8", "0000:05FC", "0580:01D3",
                                                     "0000:0316", "00C0:0006", "00C0:0042", "0000:0273", "0000:0B3C"}));
        ASSERT_GE(fake_calls_to("0580:01D3").size(), 1u);
        EXPECT_EQ(fake_calls_to("0580:01D3")[0]->args[2], MAIN_ITEMS);
        EXPECT_EQ(fake_calls_to("0580:01D3")[0]->args[3], fd());
        ASSERT_GE(fake_calls_to("0000:0B3C").size(), 1u);
        EXPECT_EQ(fake_calls_to("0000:0B3C")[0]->ret_off, 0x0857);
    }
}

// ---- set-up ------------------------------------------------------------------

constexpr uint16_t PALETTE = 0x0100;  // in LIB
std::vector<uint8_t> g_palette;

void load_palette(CpuContext *) {
    for (size_t i = 0; i < g_palette.size(); ++i) mem_wr8(LIB, (uint16_t)(PALETTE + i), g_palette[i]);
}

const std::initializer_list<const char *> kSetupFakes = {"01CA:1CEE", "00F5:0000", "04D7:0636", "01AA:000A", "0D98:1476",
                                                         "0D98:001E"};

// The text colour: the greatest red + green + blue, the lower index on a
// tie; an all-black palette leaves the colour as it was.
TEST(ScoreSetup, TextColourIsTheBrightestColour) {
    struct Case {
        std::vector<std::pair<int, int>> colours;  // index, sum spread over r, g, b
        uint16_t want;
    };
    const Case cases[] = {{{{10, 30}, {200, 90}, {201, 89}, {255, 60}}, 200},
                          {{{40, 150}, {12, 150}, {99, 149}}, 12},
                          {{{0, 189}}, 0},
                          {{}, 0x5555}};
    for (const Case &k : cases) {
        CpuContext c;
        start(&c, kSetupFakes);
        g_fake_actions["04D7:0636"] = load_palette;
        g_palette.assign(768, 0);
        for (auto [i, sum] : k.colours) {
            g_palette[3 * i] = (uint8_t)(sum / 3);
            g_palette[3 * i + 1] = (uint8_t)(sum / 3);
            g_palette[3 * i + 2] = (uint8_t)(sum - 2 * (sum / 3));
        }
        mem_wr16(para(W_SETUP_COLOUR), F_COLOUR, 0x5555);
        mem_wr16(para(W_MUSIC_ON), 0x0542, 0);  // no music: only the colour matters here
        gh_far_call_c(&c, 0x0000, 0x08D3, {});
        EXPECT_EQ(mem_rd16(para(W_SETUP_COLOUR), F_COLOUR), k.want);
        EXPECT_EQ(mem_rd16(para(W_DRAW_COLOUR), F_COLOUR), 0x0011);  // the drawing's word has its own
        EXPECT_EQ(fake_log_order(), (std::vector<std::string>{"01CA:1CEE", "00F5:0000", "04D7:0636", "01AA:000A"}));
    }
}

void write_song(const char *path, uint8_t key, size_t n) {
    std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    while (b.size() < n) b.push_back((uint8_t)(b.size() * 7));
    for (uint8_t &x : b) x ^= key;
    write_bytes(path, b);
}

// With music: the song block of 9000 bytes, the file read and closed, the
// bytes descrambled with the key the song confirms, the sound system started
// on the record's device and voice mode, the repeat byte cleared, the song
// started. A song that does not decode is left as read and not started.
TEST(ScoreSetup, SongIsReadDescrambledAndStarted) {
    for (bool good : {true, false}) {
        SCOPED_TRACE(good);
        CpuContext c;
        start(&c, kSetupFakes);
        if (good)
            write_song("SONG.MUS", 0x5A, 200);
        else
            write_bytes("SONG.MUS", std::vector<uint8_t>(200, 0x33));
        mem_wr16(para(W_MUSIC_ON), 0x0542, 1);
        mem_wr8(para(W_SETUP_REF), 0x0042, 2);
        mem_wr8(para(W_SETUP_REF), 0x0043, 1);
        c.AX = 7;
        gh_far_call_c(&c, 0x0000, 0x08D3, {});
        const uint16_t song_off = mem_rd16(para(W_SONG), 0x053E), song_seg = mem_rd16(para(W_SONG), 0x0540);
        ASSERT_NE(song_seg, 0);
        if (good) {
            EXPECT_EQ(guest_string(song_seg, song_off).substr(0, 4), "MThd");
            for (int i = 8; i < 200; ++i) EXPECT_EQ(mem_rd8(song_seg, (uint16_t)(song_off + i)), (uint8_t)(i * 7)) << i;
        } else {
            EXPECT_EQ(mem_rd8(song_seg, song_off), 0x33);
        }
        const auto sound = fake_calls_to("0D98:1476");
        ASSERT_EQ(sound.size(), 1u);
        EXPECT_EQ(sound[0]->args[0], 2);
        EXPECT_EQ(sound[0]->args[1], 1);
        // The repeat byte cleared through its word only.
        EXPECT_EQ(mem_rd8(para(W_REPEAT), 0x0032), 0);
        EXPECT_EQ(mem_rd8(fd(), 0x0032), 9);
        EXPECT_EQ(mem_rd8(para(W_SONG), 0x0032), 9);
        // The stream closed is the one fopen gave, as the stream's word holds it.
        const GhCall *closed = nullptr;
        for (int i = 0; i < g_gh_call_count; ++i)
            if (g_gh_calls[i].fake == g_fclose_fake) closed = &g_gh_calls[i];
        ASSERT_NE(closed, nullptr);
        EXPECT_EQ(gh_arg(*closed, 0), mem_rd16(para(W_SONG_FILE), 0x0014));
        EXPECT_EQ(gh_arg(*closed, 1), mem_rd16(para(W_SONG_FILE), 0x0016));
        // The stream and the block stored through their words only.
        EXPECT_EQ(mem_rd16(fd(), 0x0540), DECOY_SEG);
        EXPECT_EQ(mem_rd16(para(W_SONG_FILE), 0x0540), DECOY_SEG);
        EXPECT_NE(mem_rd16(para(W_SONG_FILE), 0x0016), 0);
        EXPECT_EQ(mem_rd16(para(W_SONG), 0x0016), 0);
        const auto play = fake_calls_to("0D98:001E");
        ASSERT_EQ(play.size(), good ? 1u : 0u);
        if (good) {
            EXPECT_EQ(play[0]->args[0], song_off);
            EXPECT_EQ(play[0]->args[1], song_seg);
        }
        EXPECT_EQ(mem_rd16(ds(), 0x0042), 7) << "the bank count the fake left in AX";
        const auto bank = fake_calls_to("00F5:0000");
        ASSERT_GE(bank.size(), 1u);
        EXPECT_EQ(bank[0]->args, (std::vector<uint16_t>{0x0AD1, ds(), 0x0004, fd(), bank[0]->args[4], bank[0]->args[5],
                                                        bank[0]->args[6], bank[0]->args[7]}));
        ASSERT_GE(fake_calls_to("01CA:1CEE").size(), 1u);
        EXPECT_EQ(fake_calls_to("01CA:1CEE")[0]->args[0], 0x0ACA);
        EXPECT_EQ(fake_calls_to("01CA:1CEE")[0]->args[2], 0);
        EXPECT_EQ(fake_calls_to("01CA:1CEE")[0]->ret_off, 0x08F2);
        const auto pal = fake_calls_to("04D7:0636");
        ASSERT_GE(pal.size(), 1u);
        EXPECT_EQ(pal[0]->args[0], 0x0AD7);
        EXPECT_EQ(pal[0]->ret_off, 0x0930);
        EXPECT_EQ(pal[0]->args[2], PALETTE);
        EXPECT_EQ(pal[0]->args[3], LIB);
    }
}

// A song that is not played says so, naming the file and why: the open's
// cause where it did not open, that it does not decode where it did; the
// sound system is started all the same and no song is.
TEST(ScoreSetup, ASongNotPlayedIsNamedWithItsCause) {
    TestPlace place;
    struct Case {
        const char *what;
        int kind;  // 0: no file, 1: a file that is no song, 2: a folder
        const char *err;
    } const cases[] = {
        {"missing", 0, "do2: song file SONG.MUS cannot be read: No such file or directory; the song is not played\n"},
        {"no song", 1, "do2: song file SONG.MUS does not decode to a song; the song is not played\n"},
        {"a folder", 2, "do2: song file SONG.MUS cannot be read: Is a directory; the song is not played\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        start(&c, kSetupFakes);
        if (k.kind == 1) write_bytes("SONG.MUS", std::vector<uint8_t>(200, 0x33));
        if (k.kind == 2) {
            ASSERT_TRUE(make_dir("SONG.MUS"));
        }
        mem_wr16(para(W_MUSIC_ON), 0x0542, 1);
        testing::internal::CaptureStderr();
        gh_far_call_c(&c, 0x0000, 0x08D3, {});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        EXPECT_EQ(fake_calls_to("0D98:1476").size(), 1u);
        EXPECT_EQ(fake_calls_to("0D98:001E").size(), 0u);
        remove_path("SONG.MUS");
    }
}

// ---- exit ----------------------------------------------------------------------

// The exit: sound down (music enabled), timer back, the bank released, execl
// with the set the key flag picks; an execl that returns ends with exit(0).
TEST(ScoreExit, ArgumentSetAndOrder) {
    for (uint16_t key : {0, 1}) {
        SCOPED_TRACE(key);
        CpuContext c;
        start(&c, {"0D98:00A6", "01AA:0046", "00F5:0B08", "0776:29A4", "0776:01DB"});
        mem_wr16(para(W_MUSIC_ON), 0x0542, 1);
        mem_wr16(para(W_EXIT_KEY_ENDED), 0x017C, key);
        mem_wr16(ds(), 0x0042, 4);
        gh_far_call_c(&c, 0x0000, 0x0B3C, {});
        EXPECT_EQ(fake_log_order(), (std::vector<std::string>{"0D98:00A6", "01AA:0046", "00F5:0B08", "0776:29A4", "0776:01DB"}));
        const auto rel = fake_calls_to("00F5:0B08");
        ASSERT_GE(rel.size(), 1u);
        EXPECT_EQ(rel[0]->args[0], ITEMS);
        EXPECT_EQ(rel[0]->args[1], fd());
        EXPECT_EQ(rel[0]->args[2], 4);
        const auto ex = fake_calls_to("0776:29A4");
        ASSERT_GE(ex.size(), 1u);
        EXPECT_EQ(ex[0]->text, key ? "DO3.EXE|DO3|I|m|B|" : "DO2.EXE|DO2|L|v|A|");
        EXPECT_EQ(ex[0]->ret_off, key ? 0x0BD4 : 0x0BA2);
        ASSERT_GE(fake_calls_to("0776:01DB").size(), 1u);
        EXPECT_EQ(fake_calls_to("0776:01DB")[0]->args[0], 0);
        // The music stop, the tick handler's removal, the bank release and
        // exit return past their own call sites.
        ASSERT_GE(fake_calls_to("0D98:00A6").size(), 1u);
        EXPECT_EQ(fake_calls_to("0D98:00A6")[0]->ret_off, 0x0B59);
        ASSERT_GE(fake_calls_to("01AA:0046").size(), 1u);
        EXPECT_EQ(fake_calls_to("01AA:0046")[0]->ret_off, 0x0B5E);
        EXPECT_EQ(rel[0]->ret_off, 0x0B6F);
        EXPECT_EQ(fake_calls_to("0776:01DB")[0]->ret_off, 0x0BFD);
    }
    CpuContext c;
    start(&c, {"0D98:00A6", "01AA:0046", "00F5:0B08", "0776:29A4", "0776:01DB"});
    mem_wr16(para(W_MUSIC_ON), 0x0542, 0);
    gh_far_call_c(&c, 0x0000, 0x0B3C, {});
    EXPECT_TRUE(fake_calls_to("0D98:00A6").empty());
}

}  // namespace
