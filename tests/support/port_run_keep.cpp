#include "tests/support/port_run_keep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

void port_run_keep(const PortRunResult &r) {
    const char *keep = std::getenv("DO2_E2E_KEEP");
    if (!keep || !*keep) return;
    namespace fs = std::filesystem;
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "outside_a_test";
    for (char &ch : name)
        if (ch == '/') ch = '_';
    static std::string s_last;
    static int s_run;
    s_run = name == s_last ? s_run + 1 : 1;
    s_last = name;
    const fs::path out = fs::path(keep) / name / ("run" + std::to_string(s_run));
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    std::ofstream(out / "exit.txt") << r.exit_code << "\n";
    std::istringstream lines(r.err);
    std::ofstream routes(out / "routes.txt");
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("do2: exec", 0) == 0) routes << line << "\n";
    const fs::path here = fs::current_path(ec);
    for (fs::recursive_directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path p = it->path();
        if (p.extension() != ".ppm" && p.filename() != "JM.REF") continue;
        const fs::path to = out / "files" / fs::relative(p, here, ec);
        fs::create_directories(to.parent_path(), ec);
        fs::copy_file(p, to, fs::copy_options::overwrite_existing, ec);
    }
}

