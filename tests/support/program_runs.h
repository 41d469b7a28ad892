// Every program of the game with a synthetic folder of its own: the
// folder's builder and the arguments that start the program in it,
// headless, on its own road through its files.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
    const char *name;                               // as the module table has it ("st1")
    std::function<bool(const std::string &)> folder;  // builds the program's folder in the named directory
    std::vector<std::string> run;                   // --run and its arguments
    const char *seconds;  // emulated seconds in which the program reads every file of its road
};

// The 26 programs whose translations are whole, each once.
const std::vector<ProgramRun> &program_runs();
