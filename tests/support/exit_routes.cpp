/*
 * Checks that a program left by the expected way, by comparing the exec line in a run's error
 * output with one rebuilt from the program's own image. A table row, found by program and way out,
 * gives offsets into that image; exit_route_line reads the strings there and joins them, and
 * expect_exit_route looks for the result in the output. expect_exit_to_absent adds checks for a
 * run whose next program is missing. The table is constant, so the checks can run in any order.
 */
#include "tests/support/exit_routes.h"

#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/host_files.h"
#include "tests/support/port_run.h"

// Program, way out, routine, DGROUP; path, name, device, speech, route and
// extra strings.
const ExitRoute g_exit_routes[] = {
    {"jex2b", "exit", "f_jex2b_033E_0144", 0x18D2, 0x1272, 0x126A, 0x1268, 0x1266, 0x1264, 0x0000},
    {"pro1", "exit", "f_pro1_00B4_020B", 0x0E65, 0x0F14, 0x0F0C, 0x0F0A, 0x0F08, 0x0F06, 0x0000},
    {"pro2", "exit", "f_pro2_00A6_0212", 0x0DF3, 0x0BFC, 0x0BF4, 0x0BF2, 0x0BF0, 0x0BEE, 0x0000},
    {"pro3", "exit", "f_pro3_0000_11F7", 0x10E2, 0x1680, 0x1678, 0x1676, 0x1674, 0x1672, 0x0000},
    {"pro3", "Esc", "f_pro3_0000_1263", 0x10E2, 0x1696, 0x168E, 0x168C, 0x168A, 0x1688, 0x0000},
    {"st2", "A", "f_st2_0000_1C1C", 0x1799, 0x0BCA, 0x0BC2, 0x0BC0, 0x0BBE, 0x0BBC, 0x0000},
    {"st22", "A", "f_st22_0000_18B7", 0x1818, 0x0BCC, 0x0BC4, 0x0BC2, 0x0BC0, 0x0BBE, 0x0000},
    {"st32", "A", "f_st32_0000_1B0A", 0x189D, 0x0BC5, 0x0BBD, 0x0BBB, 0x0BB9, 0x0BB7, 0x0000},
    {"st1", "B", "f_st1_07C4_0A08", 0x2020, 0x0E76, 0x0E6E, 0x0E6C, 0x0E6A, 0x0E68, 0x0E66},
    {"st2", "B", "f_st2_0000_1C83", 0x1799, 0x0BE2, 0x0BDA, 0x0BD8, 0x0BD6, 0x0BD4, 0x0BD2},
    {"st22", "B", "f_st22_0000_191E", 0x1818, 0x0BE4, 0x0BDC, 0x0BDA, 0x0BD8, 0x0BD6, 0x0BD4},
    {"st32", "B", "f_st32_0000_1B71", 0x189D, 0x0BDD, 0x0BD5, 0x0BD3, 0x0BD1, 0x0BCF, 0x0BCD},
    {"pwd", "exit", "f_pwd_0000_0549", 0x0F9D, 0x0B7E, 0x0B76, 0x0B74, 0x0B72, 0x0B70, 0x0000},
    {"st3", "A", "f_st3_0000_1447", 0x175D, 0x0BBD, 0x0BB5, 0x0BB3, 0x0BB1, 0x0BAF, 0x0000},
    {"st42", "A", "f_st42_0000_12CD", 0x1785, 0x0B99, 0x0B91, 0x0B8F, 0x0B8D, 0x0B8B, 0x0000},
    {"st4", "A", "f_st4_0000_1625", 0x1813, 0x0BB4, 0x0BAC, 0x0BAA, 0x0BA8, 0x0BA6, 0x0000},
    {"st5", "A", "f_st5_0000_12FA", 0x11AC, 0x0AFD, 0x0AF5, 0x0AF3, 0x0AF1, 0x0AEF, 0x0000},
    {"st62", "A", "f_st62_0000_12A1", 0x16BA, 0x0B8F, 0x0B87, 0x0B85, 0x0B83, 0x0B81, 0x0000},
    {"st63", "A", "f_st63_0000_143E", 0x16A4, 0x0B6B, 0x0B63, 0x0B61, 0x0B5F, 0x0B5D, 0x0000},
    {"st6", "A", "f_st6_0000_1602", 0x1642, 0x0B65, 0x0B5D, 0x0B5B, 0x0B59, 0x0B57, 0x0000},
    {"vis1", "A", "f_vis1_0000_07AB", 0x0F61, 0x0BC4, 0x0BBC, 0x0BBA, 0x0BB8, 0x0BB6, 0x0000},
    {"st3", "B", "f_st3_0000_14AE", 0x175D, 0x0BD5, 0x0BCD, 0x0BCB, 0x0BC9, 0x0BC7, 0x0BC5},
    {"st42", "B", "f_st42_0000_1334", 0x1785, 0x0BB1, 0x0BA9, 0x0BA7, 0x0BA5, 0x0BA3, 0x0BA1},
    {"st4", "B", "f_st4_0000_168C", 0x1813, 0x0BCC, 0x0BC4, 0x0BC2, 0x0BC0, 0x0BBE, 0x0BBC},
    {"st5", "B", "f_st5_0000_1361", 0x11AC, 0x0B15, 0x0B0D, 0x0B0B, 0x0B09, 0x0B07, 0x0B05},
    {"st62", "B", "f_st62_0000_1308", 0x16BA, 0x0BA7, 0x0B9F, 0x0B9D, 0x0B9B, 0x0B99, 0x0B97},
    {"st63", "B", "f_st63_0000_14A5", 0x16A4, 0x0B83, 0x0B7B, 0x0B79, 0x0B77, 0x0B75, 0x0B73},
    {"st6", "B", "f_st6_0000_1669", 0x1642, 0x0B7D, 0x0B75, 0x0B73, 0x0B71, 0x0B6F, 0x0B6D},
    {"start", "stage 0", "f_start_010A_03AB", 0x093B, 0x0548, 0x0540, 0x053E, 0x053C, 0x052E, 0x053A},
    {"start", "stage 1", "f_start_010A_03AB", 0x093B, 0x0548, 0x0540, 0x053E, 0x053C, 0x0530, 0x053A},
    {"start", "stage 2", "f_start_010A_03AB", 0x093B, 0x0548, 0x0540, 0x053E, 0x053C, 0x0532, 0x053A},
    {"start", "stage 3", "f_start_010A_03AB", 0x093B, 0x0548, 0x0540, 0x053E, 0x053C, 0x0534, 0x053A},
    {"start", "stage 4", "f_start_010A_03AB", 0x093B, 0x0548, 0x0540, 0x053E, 0x053C, 0x0536, 0x053A},
    {"start", "stage 5", "f_start_010A_03AB", 0x093B, 0x0548, 0x0540, 0x053E, 0x053C, 0x0538, 0x053A},
    {"epil", "exit", "f_epil_0000_2568", 0x10CF, 0x141E, 0x1416, 0x1414, 0x1412, 0x1410, 0x0000},
    {"ove", "continue 0", "f_ove_010A_07FA", 0x0F67, 0x0B30, 0x0B28, 0x0B26, 0x0B24, 0x0B16, 0x0000},
    {"ove", "continue 1", "f_ove_010A_07FA", 0x0F67, 0x0B30, 0x0B28, 0x0B26, 0x0B24, 0x0B18, 0x0000},
    {"ove", "continue 2", "f_ove_010A_07FA", 0x0F67, 0x0B30, 0x0B28, 0x0B26, 0x0B24, 0x0B1A, 0x0000},
    {"ove", "continue 3", "f_ove_010A_07FA", 0x0F67, 0x0B30, 0x0B28, 0x0B26, 0x0B24, 0x0B1C, 0x0000},
    {"ove", "continue 4", "f_ove_010A_07FA", 0x0F67, 0x0B30, 0x0B28, 0x0B26, 0x0B24, 0x0B1E, 0x0000},
    {"ove", "continue 5", "f_ove_010A_07FA", 0x0F67, 0x0B30, 0x0B28, 0x0B26, 0x0B24, 0x0B20, 0x0000},
    {"ove", "game over", "f_ove_010A_07FA", 0x0F67, 0x0B48, 0x0B40, 0x0B3E, 0x0B3C, 0x0B3A, 0x0000},
    {"vis2", "exit", "f_vis2_0000_1123", 0x0F8A, 0x0D5A, 0x0D52, 0x0D50, 0x0D4E, 0x0D4C, 0x0000},
    {"vis4", "exit", "f_vis4_0000_156D", 0x0FCF, 0x0D18, 0x0D10, 0x0D0E, 0x0D0C, 0x0D0A, 0x0000},
    {"vis5", "exit", "f_vis5_0000_0CB1", 0x0F43, 0x0C08, 0x0C00, 0x0BFE, 0x0BFC, 0x0BFA, 0x0000},
    {"tit", "song ended", "f_tit_00D5_0061", 0x0EE4, 0x0A8C, 0x0A84, 0x0A82, 0x0A80, 0x0A7E, 0x0000},
    {"tit", "key", "f_tit_00D5_0061", 0x0EE4, 0x0AA2, 0x0A9A, 0x0A98, 0x0A96, 0x0A94, 0x0000},
    {"pro4", "exit", "f_pro4_0000_30A0", 0x1301, 0x16B0, 0x16A8, 0x16A6, 0x16A4, 0x16A2, 0x0000},
    {"st1", "completion", "f_st1_0000_013A", 0x2020, 0x0D20, 0x0D18, 0x0D16, 0x0D14, 0x0D12, 0x0000},
    {"score", "first", "f_score_0000_0B3C", 0x0F87, 0x0B0C, 0x0B04, 0x0B02, 0x0B00, 0x0AFE, 0x0000},
    {"score", "second", "f_score_0000_0B3C", 0x0F87, 0x0B22, 0x0B1A, 0x0B18, 0x0B16, 0x0B14, 0x0000},
    {"so", "exit", "f_so_0000_0CC3", 0x0FCA, 0x0B94, 0x0B8C, 0x0B8A, 0x0B88, 0x0B86, 0x0000},
};
// Computed from the array itself, so an added row is counted without a change here.
const size_t g_exit_route_count = sizeof g_exit_routes / sizeof g_exit_routes[0];

// Both names are needed, since one program can have several rows: pro3 has "exit" and "Esc". The
// match is exact and case-sensitive. The pointer leads into the static table, so it stays valid
// and must not be freed; it is null when no row fits.
const ExitRoute *exit_route_find(const std::string &prog, const std::string &exit) {
    for (const ExitRoute &r : g_exit_routes)
        if (prog == r.prog && exit == r.exit) return &r;
    return nullptr;
}

namespace {

// The NUL-terminated string at DGROUP offset `off` of an MZ file.
std::string image_string(const std::string &file, uint16_t dgroup, uint16_t off) {
    // An MZ header is 1Ch bytes long, so anything shorter, an empty file included, has no header
    // size to read.
    if (file.size() < 0x1C) return "";
    // The word at offset 8 gives the header size in 16-byte paragraphs, and the load image starts
    // after it. The casts keep a byte of 80h or more from being sign-extended into the OR. With a
    // 20h-paragraph header, DGROUP 18D2h and offset 1272h lead to 200h + 18D20h + 1272h = 1A192h
    // in the file.
    const size_t header = ((uint8_t)file[8] | (uint8_t)file[9] << 8) * 16u;
    std::string s;
    // An offset beyond the file gives an empty string, and a string with no NUL ends with the
    // file.
    for (size_t at = header + dgroup * 16u + off; at < file.size() && file[at]; ++at) s += file[at];
    return s;
}

}  // namespace

std::string exit_route_line(const std::string &dir, const ExitRoute &r) {
    std::string name = r.prog;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char &ch : name) ch = (char)std::toupper((unsigned char)ch);
    const std::string file = read_file(dir + "/unpacked/" + name + ".EXE");
    std::string line = "do2: exec";
    // The order here is the order of the words in the exec line. The row's name offset is left
    // out, as that string is not part of the line.
    const uint16_t offs[5] = {r.path, r.device, r.speech, r.route, r.extra};
    // An `extra` of 0 means the exit has no fifth string: st2 "A" gives four words after "exec",
    // st2 "B" five.
    for (int i = 0; i < (r.extra ? 5 : 4); ++i) {
        const std::string s = image_string(file, r.dgroup, offs[i]);
        // One unreadable string voids the whole line, so a wrong offset shows up as an empty
        // result and not as a line with a word missing.
        if (s.empty()) return "";
        line += " " + s;
    }
    return line;
}

void expect_exit_route(const std::string &err, const std::string &dir, const std::string &prog,
                       const std::string &exit) {
    const ExitRoute *r = exit_route_find(prog, exit);
    // A fatal assertion returns from this function, so the row is not dereferenced below when it
    // is null.
    ASSERT_NE(r, nullptr) << prog << " has no way out " << exit;
    const std::string want = exit_route_line(dir, *r);
    ASSERT_NE(want, "") << prog << " " << exit << ": the image holds no string at an offset of the exit";
    // The space after the name keeps "st2" from matching a run of "st22". The first run of the
    // program is the one judged.
    const size_t run = err.find("do2: run " + prog + " ");
    ASSERT_NE(run, std::string::npos) << err;
    // Searching from the run line skips exec lines of programs that ran earlier.
    const size_t exec = err.find("do2: exec ", run);
    ASSERT_NE(exec, std::string::npos) << prog << " took no exit\n" << err;
    // The line is compared up to its newline, or to the end of the output if there is none, so a
    // surplus word at its end fails too.
    const size_t end = err.find('\n', exec);
    EXPECT_EQ(err.substr(exec, end == std::string::npos ? std::string::npos : end - exec), want)
        << prog << " " << exit << "\n" << err;
}

void expect_exit_to_absent(const std::string &err, const std::string &dir, const std::string &prog,
                           const std::string &exit, const std::string &next) {
    // These are non-fatal checks over the whole output, so each message found is reported along
    // with the text.
    for (const char *stop : {"no recompiled or native function", "recomp fault", "far_call: no function",
                             "has no handler", "the program stops"})
        EXPECT_EQ(err.find(stop), std::string::npos) << stop << "\n" << err;
    // A fatal failure in there ends only that function; the check of the last line below still
    // runs.
    expect_exit_route(err, dir, prog, exit);
    const std::string tail = port_no_program_line(dir, next);
    // The last occurrence of the line must start its own length before the end of what
    // port_run_said returns, so a later message fails the check. With 1000 characters said and a
    // line of 40, it must start at 960.
    EXPECT_EQ(err.rfind(tail), port_run_said(err).size() - tail.size()) << err;
}
