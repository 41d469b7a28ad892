// Every routine row of the keyboard files' copy lists holds the values its
// program's keyboard file has, as the figures list them: a wrong C-library
// offset, DGROUP word, far offset, exit routine, flag or build fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/translated/keyboard/kbd_figures.h"
#include "translated/keyboard/kbd_shared.h"

namespace {

struct RoutineRow {
    std::string name;          // program and routine
    std::vector<long> values;  // segment, entry, flag, then the routine's values in the list's order
};

// The copy lists as they expand: one row per routine.
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) {#prog " " #routine, {0x##seg, 0x##off, isr, __VA_ARGS__}},
const std::vector<RoutineRow> kList = {
#include "translated/keyboard/kbd_file.inc"
#include "translated/keyboard/kbd_file_old.inc"
};
#undef RECOMP_COPY

// The figures, given to each routine as the keyboard files' descriptions
// say: the installer the vector routines, its word and g_old_int09 (the
// older installer also g_key_bits and the build, whose keys it clears);
// the remover _dos_setvect and g_old_int09; the handler everything it reads.
#define KR_FILE(prog, seg, o_install, o_remove, o_handler, crt_seg, getvect, setvect, inp, chain, dgroup, words,  \
                old_int09, prev, last_code, key_base, key_switch, phase, phase_mask, exit_seg, exit_off, seq, lives, \
                build)                                                                                              \
    {#prog " install", {0x##seg, 0x##o_install, 0, crt_seg, getvect, setvect, words, old_int09}},                   \
    {#prog " remove", {0x##seg, 0x##o_remove, 0, crt_seg, setvect, words, old_int09}},                              \
    {#prog " handler", {0x##seg, 0x##o_handler, 1, dgroup, crt_seg, inp, chain, prev, words, old_int09, last_code,  \
                        key_base, key_switch, phase, phase_mask, exit_seg, exit_off, seq, lives, build}},
#define KR_FILE_OLD(prog, seg, o_install, o_remove, o_handler, crt_seg, getvect, setvect, inp, disable, outp, enable, \
                    dgroup, old_word, old_int09, bits_word, key_bits, last_word, last_code, pad_word, pad, insert,      \
                    exit_seg, exit_off, build)                                                                          \
    {#prog " install_old", {0x##seg, 0x##o_install, 0, crt_seg, getvect, setvect, old_word, old_int09, bits_word,      \
                            key_bits, build}},                                                                          \
    {#prog " remove", {0x##seg, 0x##o_remove, 0, crt_seg, setvect, old_word, old_int09}},                               \
    {#prog " handler_old", {0x##seg, 0x##o_handler, 1, dgroup, crt_seg, inp, disable, outp, enable, bits_word,         \
                            key_bits, last_word, last_code, pad_word, pad, insert, exit_seg, exit_off, build}},
const std::vector<RoutineRow> kFigures = {KBD_FILE_FIGURES(KR_FILE) KBD_FILE_OLD_FIGURES(KR_FILE_OLD)};

void expect_list_is_the_figures(const char *routine_suffix) {
    size_t n = 0;
    for (const RoutineRow &r : kList) {
        if (r.name.size() < std::strlen(routine_suffix) ||
            r.name.compare(r.name.size() - std::strlen(routine_suffix), std::string::npos, routine_suffix) != 0)
            continue;
        ++n;
        SCOPED_TRACE(r.name);
        const RoutineRow *f = nullptr;
        for (const RoutineRow &c : kFigures)
            if (c.name == r.name) f = &c;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(r.values, f->values);
    }
    EXPECT_GT(n, 0u);
}

TEST(KeyboardRows, ListsHoldOneRowPerRoutineOfTheFigures) {
    EXPECT_EQ(kList.size(), kFigures.size());
}

TEST(KeyboardRows, InstallersAreTheFigures) { expect_list_is_the_figures(" install"); }

TEST(KeyboardRows, OlderInstallersAreTheFigures) { expect_list_is_the_figures(" install_old"); }

TEST(KeyboardRows, RemoversAreTheFigures) { expect_list_is_the_figures(" remove"); }

TEST(KeyboardRows, HandlersAreTheFigures) { expect_list_is_the_figures(" handler"); }

TEST(KeyboardRows, OlderHandlersAreTheFigures) { expect_list_is_the_figures(" handler_old"); }

// The third and fourth prologue parts' table-driven keyboard module, as its
// description's tables give it: the C-library routines (0: not bound), the
// far data segment and the DGROUP words, the handler entry, and the third
// part's Esc calls (the buffer release and the exit).
namespace pro {
enum : uint8_t { KBD_PRO_PLAIN, KBD_PRO_ESC };
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) {#prog " " #routine, {0x##seg, 0x##off, isr, __VA_ARGS__}},
const std::vector<RoutineRow> kList = {
#include "translated/keyboard/kbd_pro.inc"
};
#undef RECOMP_COPY
const std::vector<RoutineRow> kFigures = {
    {"pro3 install", {0x0134, 0x000E, 0, 0x0765, 0x2156, 0x2CD0, 0x2CFC, 0x1081, 0x16AA, 0x00A3}},
    {"pro3 handler", {0x0134, 0x00A3, 1, 0x10E2, 0x0765, 0x1F70, 0x2D12, 0x1F7E, 0x2D14, 0x2CB4, 0x1081, 0x16AA, 0x16AC,
                      0x16AE, 0x16B0, 0x16B2, 0x034E, 0x00BD, 0x0000, 0x1263, KBD_PRO_ESC}},
    {"pro4 install", {0x034C, 0x0000, 0, 0x0981, 0x2150, 0x2D04, 0x2D30, 0x12A0, 0x16E0, 0x0095}},
    {"pro4 handler", {0x034C, 0x0095, 1, 0x1301, 0x0981, 0x1F6A, 0x0000, 0x0000, 0x0000, 0x2CE8, 0x12A0, 0x16E0, 0x16E2,
                      0x16E4, 0x16E6, 0x16E8, 0x0000, 0x0000, 0x0000, 0x0000, KBD_PRO_PLAIN}},
};
}  // namespace pro

TEST(KeyboardRows, PrologueListIsTheFigures) {
    ASSERT_EQ(pro::kList.size(), pro::kFigures.size());
    for (size_t i = 0; i < pro::kList.size(); ++i) {
        SCOPED_TRACE(pro::kList[i].name);
        EXPECT_EQ(pro::kList[i].name, pro::kFigures[i].name);
        EXPECT_EQ(pro::kList[i].values, pro::kFigures[i].values);
    }
}

}  // namespace
