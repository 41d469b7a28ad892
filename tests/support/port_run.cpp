#include "tests/support/port_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/host_files.h"

namespace {

// DO2_E2E_KEEP names a folder that receives, per run, what the run left for
// a user to see: its exit status, its route lines ("do2: exec ..." on
// standard error), and every picture file and JM.REF under the test's
// folder, in <folder>/<suite>.<test>/run<N>. Two builds' folders compare
// with diff -r (tools/e2e-fingerprint.sh).
void keep_run(const PortRunResult &r) {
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

}  // namespace

const char *port_binary() { return std::getenv("DO2_PORT_BINARY"); }

PortRunResult port_run(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env, int limit_s) {
    PortRunResult r;
    const char *port = port_binary();
    if (!port) return r;
    const std::string err_path = test_dir() + "/port_run.err";
    std::vector<std::string> words;
    words.push_back(port);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        if (!std::freopen(err_path.c_str(), "w", stderr)) _exit(126);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        execv(port, argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(err_path);
    keep_run(r);
    return r;
}
