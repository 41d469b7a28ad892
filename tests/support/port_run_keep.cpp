#include "tests/support/port_run_keep.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/std_regex.h"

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

#if defined(__linux__)
// A list as Linux hands it over (version 2, then each entry's tag, rights
// and id, little-endian: tests/support/host_files.h builds them) in the short text form of acl_to_text with numbers
// for names: "user::rw-,user:1000:r--,group::r--,mask::r--,other::---". A
// form it does not know is kept as its bytes in hex, so that it still
// compares.
std::string acl_text(const unsigned char *b, size_t n) {
    auto le = [&](size_t at, int bytes) {
        unsigned v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
        return v;
    };
    std::string text;
    bool known = n >= 4 && (n - 4) % 8 == 0 && le(0, 4) == 2;
    for (size_t at = 4; known && at < n; at += 8) {
        const unsigned tag = le(at, 2), perm = le(at + 2, 2), id = le(at + 4, 4);
        const bool named = tag == ACL_TAG_USER || tag == ACL_TAG_GROUP;
        const char *name = tag == ACL_TAG_USER_OBJ || tag == ACL_TAG_USER    ? "user"
                           : tag == ACL_TAG_GROUP_OBJ || tag == ACL_TAG_GROUP ? "group"
                           : tag == ACL_TAG_MASK                              ? "mask"
                           : tag == ACL_TAG_OTHER                             ? "other"
                                                                              : nullptr;
        known = name != nullptr && perm <= 7;
        if (!known) break;
        if (!text.empty()) text += ',';
        ((text += name) += ':') += named ? std::to_string(id) : "";
        text += ':';
        text += perm & 4 ? 'r' : '-';
        text += perm & 2 ? 'w' : '-';
        text += perm & 1 ? 'x' : '-';
    }
    if (known) return text;
    static const char hex[] = "0123456789abcdef";
    text = "bytes:";
    for (size_t i = 0; i < n; ++i) (text += hex[b[i] >> 4]) += hex[b[i] & 15];
    return text;
}
#endif

// The access control list of `kind` ("system.posix_acl_access", or a
// folder's "system.posix_acl_default") of the entry at `p`, a link not
// followed, as text into *text: "none" where it has none or its file system
// keeps none. Read with the host's own calls, never through the file layer,
// whose test switch counts each call and fails the ones a test arms: the
// keep must leave the test's own counts and failures as they were. False,
// with the cause in *ec, when it cannot be read. A host without these lists
// keeps "unread" for each, so that its listing says it compares none.
bool acl_of(const fs::path &p, const char *kind, std::string *text, std::error_code *ec) {
#if defined(__linux__)
    // A failure that says no list is there (or none is kept there) is none.
    auto none_or_cause = [&](int e) {
        if (e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP) {
            *text = "none";
            return true;
        }
        *ec = std::error_code(e, std::generic_category());
        return false;
    };
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t n = lgetxattr(p.c_str(), kind, nullptr, 0);
        if (n < 0) return none_or_cause(errno);
        std::vector<unsigned char> bytes((size_t)n + 1);  // one more: a list of 0 bytes has a buffer too
        const ssize_t got = lgetxattr(p.c_str(), kind, bytes.data(), (size_t)n);
        if (got >= 0) {
            *text = got == 0 ? "none" : acl_text(bytes.data(), (size_t)got);
            return true;
        }
        if (errno != ERANGE) return none_or_cause(errno);  // else it grew since its size was looked at
    }
    *ec = std::make_error_code(std::errc::result_out_of_range);
    return false;
#else
    (void)p;
    (void)kind;
    (void)ec;
    *text = "unread";
    return true;
#endif
}

// The group and the lists of the entry at `p` (of kind `type`), as the
// listing's line keeps them: "group 1000 list none", and for a folder
// " default none" after. False, with the cause in *ec, when one of them
// cannot be looked at.
bool access_of(const fs::path &p, fs::file_type type, std::string *out, std::error_code *ec) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
        *ec = std::error_code(errno, std::generic_category());
        return false;
    }
    std::string list, folder_default = "none";
    if (!acl_of(p, "system.posix_acl_access", &list, ec)) return false;
    if (type == fs::file_type::directory && !acl_of(p, "system.posix_acl_default", &folder_default, ec))
        return false;
    *out = "group " + std::to_string((unsigned long)st.st_gid) + " list " + list;
    if (type == fs::file_type::directory) *out += " default " + folder_default;
    return true;
}

// Everything below `root`: a line per entry (its kind, mode, group, access
// control list, a folder's default list, its path and a link's target) into
// `listing`, and a copy of every regular file below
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
        std::string access;
        if (!access_of(p, st.type(), &access, &ec) && gone(ec)) {
            ec.clear();
            continue;
        }
        if (ec) {
            ADD_FAILURE() << "could not look at the group or lists of " << p.string() << " to keep it: " << ec.message();
            ec.clear();
            continue;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", (unsigned)st.permissions() & 07777);
        std::string line = std::string(kind_of(st)) + " " + mode + " " + access + " " + without_pids(rel.string());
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

// The case whose runs are being numbered, and its last run's number.
std::string g_keep_case;
int g_keep_run;

}  // namespace

void port_run_keep_forget() {
    g_keep_case.clear();
    g_keep_run = 0;
}

void port_run_keep(const PortRunResult &r) {
    const char *keep = std::getenv("DO2_E2E_KEEP");
    if (!keep || !*keep) return;
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "outside_a_test";
    for (char &ch : name)
        if (ch == '/') ch = '_';
    g_keep_run = name == g_keep_case ? g_keep_run + 1 : 1;
    g_keep_case = name;
    const fs::path out = fs::path(keep) / name / ("run" + std::to_string(g_keep_run));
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
