/*
 * Pairs each program name with a callable that fills a given directory and with the argument list
 * that starts the program there. Three small factories make the callables for programs that share
 * a folder builder, and the other rows name their builder directly or wrap it in a lambda.
 * Fetching the table writes no files: a folder comes into being only when a caller invokes a row's
 * callable, whose bool is the builder's own result.
 */
#include "tests/support/program_runs.h"

#include "tests/support/game_folder.h"

const std::vector<ProgramRun> &program_runs() {
    // As many picture items in every bank as every stage draws.
    auto stage = [](const char *name) {
        // The name is captured by value because the callable is kept in the table and runs long
        // after this factory has returned; a reference to the parameter would dangle.
        return [name](const std::string &d) {
            StageFolderFiles f;
            f.items = 10;
            return game_folder_stage(d, name, f);
        };
    };
    auto sixth = [](const char *name) {
        return [name](const std::string &d) { return game_folder_sixth_stage(d, name); };
    };
    auto later = [](const char *name) {
        return [name](const std::string &d) { return game_folder_later_interlude(d, name); };
    };
    // Filled on the first call only, so later calls hand out the same rows. In each row the first
    // argument repeats the name, so a renamed program needs both changed.
    static const std::vector<ProgramRun> runs = {
        {"st1", [](const std::string &d) { return game_folder_st1(d); }, {"st1", "a", "v", "V"}, "10"},
        {"st2", stage("st2"), {"st2", "a", "v", "W"}, "10"},
        {"st22", stage("st22"), {"st22", "a", "v", "X"}, "10"},
        {"st3", stage("st3"), {"st3", "a", "v", "Y"}, "10"},
        {"st32", stage("st32"), {"st32", "a", "v", "Z"}, "10"},
        {"st4", stage("st4"), {"st4", "a", "v", "A"}, "10"},
        {"st42", stage("st42"), {"st42", "a", "v", "B"}, "10"},
        {"st5", [](const std::string &d) { return game_folder_st5(d); }, {"st5", "a", "v", "C"}, "10"},
        {"st6", sixth("st6"), {"st6", "a", "v", "D"}, "10"},
        {"st62", sixth("st62"), {"st62", "a", "v", "E"}, "10"},
        {"st63", sixth("st63"), {"st63", "a", "v", "F"}, "10"},
        {"jex2b", [](const std::string &d) { return game_folder_jex2b(d); }, {"jex2b", "a", "v", "H"}, "300"},
        {"tit", game_folder_title, {"tit", "a", "v", "N"}, "30"},
        {"start", [](const std::string &d) { return game_folder_start(d); }, {"start", "L", "K", "S", "1"}, "10"},
        {"score", [](const std::string &d) { return game_folder_score(d, 10001, 1); }, {"score", "a", "v", "T"}, "60"},
        {"so", game_folder_so, {"so", "a", "v", "U"}, "60"},
        {"ove", [](const std::string &d) { return game_folder_gameover(d, 2); }, {"ove", "a", "v", "O", "2"}, "60"},
        {"pro1", [](const std::string &d) { return game_folder_pro1(d); }, {"pro1", "a", "v", "P"}, "60"},
        {"pro2", game_folder_pro2, {"pro2", "a", "n", "Q"}, "60"},
        {"pro3", game_folder_pro3, {"pro3", "a", "v", "R"}, "60"},
        {"pro4", game_folder_pro4, {"pro4", "a", "v", "S"}, "400"},
        {"vis1", [](const std::string &d) { return game_folder_interlude(d); }, {"vis1", "a", "v", "I"}, "60"},
        {"vis2", later("vis2"), {"vis2", "a", "v", "J"}, "60"},
        {"vis4", later("vis4"), {"vis4", "a", "v", "K"}, "60"},
        {"vis5", later("vis5"), {"vis5", "a", "v", "L"}, "60"},
        {"epil", game_folder_ending, {"epil", "a", "v", "G"}, "280"},
    };
    // The reference stays valid after the return because the table is static.
    return runs;
}
