// The launcher's rooms that keep the user's files (the settings, the data
// folder and its guard, the import, the music packs, the ZIP reader, the
// unpacker) and the status line's words lean on no header of the window
// (frame.h, launcher.h, chooser.h), neither directly nor through a header
// they include: the window uses them, never the other way round. The check
// reads the sources as they stand in the checkout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/source_scan.h"
#include "tests/support/std_regex.h"

namespace {

const char *const kFilesRooms[] = {"config", "datadir", "dataguard", "stage", "mend",  "import",
                                    "carry",  "packs",   "zip",       "unpack", "status"};
const char *const kWindow[] = {"launcher/frame.h", "launcher/launcher.h", "launcher/chooser.h"};

bool is_window(const std::string &header) {
    for (const char *w : kWindow)
        if (header == w) return true;
    return false;
}

// The headers a source includes, in order, each with whether it is named
// in quotes ("...") or in angle brackets (<...>).
struct Included {
    std::string name;
    bool quoted;
};
std::vector<Included> includes_of(const std::string &text) {
    static const std::regex include(R"re(^[ \t]*#[ \t]*include[ \t]*(?:"([^"]+)"|<([^>]+)>))re");
    std::vector<Included> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::smatch m;
        const std::string line = text.substr(at, end - at);
        if (std::regex_search(line, m, include)) out.push_back({m[1].matched ? m[1] : m[2], m[1].matched});
        at = end + 1;
    }
    return out;
}

bool exists_below(const std::string &root, const std::string &file) {
    struct stat st;
    return stat((root + "/" + file).c_str(), &st) == 0;
}

// The path below root that an include names, as the compiler finds it: a
// quoted name beside the including file first, then below the root (the
// include path the port builds with); an angle-bracket name below the root.
// A name found in neither place (a library's header) is taken as below
// the root.
std::string resolved(const std::string &root, const std::string &file, const Included &inc) {
    if (inc.quoted) {
        const size_t slash = file.rfind('/');
        const std::string beside = slash == std::string::npos ? inc.name : file.substr(0, slash + 1) + inc.name;
        if (exists_below(root, beside)) return beside;
    }
    return inc.name;
}

// The chain of includes by which `file` (a path below root) reaches a header
// of the window, "a.cpp -> b.h -> launcher/frame.h"; empty when it reaches
// none.
std::string window_chain(const std::string &root, const std::string &file, std::set<std::string> *seen) {
    if (!seen->insert(file).second) return "";
    for (const Included &inc : includes_of(source_text(root + "/" + file))) {
        const std::string header = resolved(root, file, inc);
        if (is_window(header)) return file + " -> " + header;
        if (!exists_below(root, header)) continue;  // a library's header
        const std::string further = window_chain(root, header, seen);
        if (!further.empty()) return file + " -> " + further;
    }
    return "";
}

// Every room's source and header that reaches the window, one chain a line.
std::string rooms_reaching_the_window(const std::string &root) {
    std::string report;
    for (const char *room : kFilesRooms)
        for (const char *ext : {".cpp", ".h"}) {
            const std::string file = std::string("launcher/") + room + ext;
            std::set<std::string> seen;
            const std::string chain = window_chain(root, file, &seen);
            if (!chain.empty()) report += chain + "\n";
        }
    return report;
}

TEST(LauncherRoomsSources, TheRoomsOfTheUsersFilesIncludeNoHeaderOfTheWindow) {
    const std::string root = DO2_SOURCE_ROOT;
    for (const char *room : kFilesRooms)
        EXPECT_FALSE(source_text(root + "/launcher/" + room + ".cpp").empty()) << room << " is not at " << root;
    EXPECT_EQ(rooms_reaching_the_window(root), "");
}

// The check itself, on sources of its own: a window header reached through
// another header is found, with its chain, and so is one named beside the
// including file ("frame.h" from inside launcher/) or in angle brackets
// below the root; a commented include, a library's header, a room that
// includes only rooms and a quoted name that the file beside it takes are
// not.
TEST(LauncherRoomsSources, TheCheckFindsAWindowHeaderReachedThroughAnother) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> files;  // below launcher/
        std::string report;
    } const cases[] = {
        {"through another header",
         {{"config.cpp", "#include \"launcher/config.h\"\n#include <cstdio>\n// #include \"launcher/frame.h\"\n"},
          {"config.h", "#pragma once\n#include \"launcher/datadir.h\"\n"},
          {"datadir.h", "#pragma once\n"},
          {"import.cpp", "#include \"launcher/config.h\"\n  #  include \"launcher/middle.h\"\n"},
          {"middle.h", "#pragma once\n#include \"launcher/launcher.h\"\n"}},
         "launcher/import.cpp -> launcher/middle.h -> launcher/launcher.h\n"},
        {"named beside the including file",
         {{"import.cpp", "#include \"launcher/status.h\"\n#include \"frame.h\"\n"},
          {"status.h", "#pragma once\n"},
          {"frame.h", "#pragma once\n"}},
         "launcher/import.cpp -> launcher/frame.h\n"},
        {"named beside, through a header named beside",
         {{"zip.cpp", "#include \"zip.h\"\n"}, {"zip.h", "#pragma once\n#include \"chooser.h\"\n"},
          {"chooser.h", "#pragma once\n"}},
         "launcher/zip.cpp -> launcher/zip.h -> launcher/chooser.h\nlauncher/zip.h -> launcher/chooser.h\n"},
        {"in angle brackets below the root",
         {{"status.cpp", "#include <cstring>\n#include <launcher/frame.h>\n"}, {"frame.h", "#pragma once\n"}},
         "launcher/status.cpp -> launcher/frame.h\n"},
        // The file beside it is what a quoted name takes first: here
        // launcher/launcher/frame.h, no header of the window.
        {"a quoted name the file beside it takes",
         {{"packs.cpp", "#include \"launcher/frame.h\"\n"}, {"launcher/frame.h", "#pragma once\n"},
          {"frame.h", "#pragma once\n"}},
         ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = "rooms" + std::to_string(n++);
        for (const auto &f : c.files) ASSERT_TRUE(write_file(root + "/launcher/" + f.first, f.second));
        EXPECT_EQ(rooms_reaching_the_window(root), c.report);
    }
}

}  // namespace
