#include "tests/support/port_run_keep.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders of one run stand under names that change from run to run (the
// test process's temporary folder); what is kept names them by their part.
struct Places {
    std::vector<std::pair<std::string, std::string>> names;  // path, its stand-in; longest first

    std::string apply(std::string s) const {
        for (const auto &n : names)
            for (size_t at = 0; (at = s.find(n.first, at)) != std::string::npos; at += n.second.size())
                s.replace(at, n.first.size(), n.second);
        return s;
    }
};

// A side file's name carries the process that writes it ("HI.TAB.~new.4242.0"):
// kept as "HI.TAB.~new.<pid>.0", so that a side file a test's own writer
// holds, or one a run left, compares by its place and bytes.
std::string without_pids(const std::string &path) {
    static const std::regex side(R"((\.~[A-Za-z]+\.)[0-9]+(\.[0-9]+)(/|$))");
    return std::regex_replace(path, side, "$1<pid>$2$3");
}

bool write_kept(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    out.close();
    if (!out) ADD_FAILURE() << "could not keep " << path.string();
    return bool(out);
}

const char *kind_of(const fs::file_status &st) {
    switch (st.type()) {
    case fs::file_type::regular: return "file";
    case fs::file_type::directory: return "folder";
    case fs::file_type::symlink: return "link";
    case fs::file_type::fifo: return "fifo";
    case fs::file_type::socket: return "socket";
    case fs::file_type::block: return "block-device";
    case fs::file_type::character: return "char-device";
    default: return "other";
    }
}

// Whether a look or copy failed for an entry that is gone since it was
// listed: a file that another process of the test (a second instance of
// the port, still running) renamed or removed, such as its side file put in
// place.
bool gone(const std::error_code &ec) { return ec == std::errc::no_such_file_or_directory; }

// Everything below `root`: a line per entry (its kind, mode and path, a
// link's target) into `listing`, and a copy of every regular file below
// `copies`. Links are not followed. An entry gone between the listing and
// its look or copy is kept as gone: no line and no copy. Any other listing
// or copy that fails is the test's failure: a build compared on a part of
// what its run left would pass for the same.
void keep_tree(const fs::path &root, const fs::path &copies, const Places &places, std::string *listing) {
    std::error_code ec;
    std::vector<std::string> lines;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) {
        ADD_FAILURE() << "could not list " << root.string() << " to keep it: " << ec.message();
        return;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        const fs::path rel = p.lexically_relative(root);
        const fs::file_status st = it->symlink_status(ec);
        if (ec && gone(ec)) {
            ec.clear();
            continue;
        }
        if (ec) {
            ADD_FAILURE() << "could not look at " << p.string() << " to keep it: " << ec.message();
            ec.clear();
            continue;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", (unsigned)st.permissions() & 07777);
        std::string line = std::string(kind_of(st)) + " " + mode + " " + without_pids(rel.string());
        if (st.type() == fs::file_type::symlink) {
            const fs::path target = fs::read_symlink(p, ec);
            line += " -> " + (ec ? "(unreadable: " + ec.message() + ")" : places.apply(target.string()));
            ec.clear();
        }
        if (st.type() != fs::file_type::regular) {
            lines.push_back(line);
            continue;
        }
        const fs::path to = copies / without_pids(rel.string());
        fs::create_directories(to.parent_path(), ec);
        if (!ec) fs::copy_file(p, to, fs::copy_options::overwrite_existing, ec);
        std::error_code look;
        if (ec && gone(ec) && !fs::exists(fs::symlink_status(p, look))) {
            // The folders made for its copy go too, where they hold nothing else.
            ec.clear();
            for (fs::path d = to.parent_path(); d != copies && fs::is_empty(d, ec) && !ec; d = d.parent_path())
                fs::remove(d, ec);
            ec.clear();
            continue;
        }
        lines.push_back(line);
        if (ec) {
            ADD_FAILURE() << "could not keep " << p.string() << ": " << ec.message();
            ec.clear();
        }
    }
    if (ec) ADD_FAILURE() << "the listing of " << root.string() << " to keep it failed: " << ec.message();
    std::sort(lines.begin(), lines.end());
    for (const std::string &l : lines) *listing += l + "\n";
}

}  // namespace

void port_run_keep(const PortRunResult &r) {
    const char *keep = std::getenv("DO2_E2E_KEEP");
    if (!keep || !*keep) return;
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
    if (ec) {
        ADD_FAILURE() << "could not make " << out.string() << " to keep the run in: " << ec.message();
        return;
    }

    // The run's folder (where the test put the game folder and where the run
    // writes its files) and HOME, wherever it stands.
    const fs::path here = fs::current_path(ec);
    if (ec) {
        ADD_FAILURE() << "no current folder to keep: " << ec.message();
        return;
    }
    const char *home_env = std::getenv("HOME");
    const fs::path home = home_env && *home_env ? fs::path(home_env).lexically_normal() : fs::path();
    Places places;
    places.names.push_back({here.string(), "<place>"});
    if (!home.empty()) places.names.push_back({home.string(), "<home>"});
    std::sort(places.names.begin(), places.names.end(),
              [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });

    write_kept(out / "exit.txt", std::to_string(r.exit_code) + "\n");
    const std::string err = places.apply(r.err);
    write_kept(out / "stderr.txt", err);
    std::istringstream lines(err);
    std::string routes;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("do2: exec", 0) == 0) routes += line + "\n";
    write_kept(out / "routes.txt", routes);

    std::string listing;
    keep_tree(here, out / "files", places, &listing);
    const std::string rel_home = home.empty() ? "" : home.lexically_relative(here).string();
    const bool home_inside = !rel_home.empty() && rel_home.compare(0, 2, "..") != 0;  // "." too
    if (!home.empty() && !home_inside && fs::is_directory(home, ec)) {
        listing += "-- <home>\n";
        keep_tree(home, out / "home", places, &listing);
    }
    write_kept(out / "entries.txt", listing);
}
