// The launcher's rooms that keep the user's files (the settings, the data
// folder and its guard, the import, the music packs, the ZIP reader, the
// unpacker) and the status line's words lean on no header of the window
// (frame.h, launcher.h, chooser.h), neither directly nor through a header
// they include: the window uses them, never the other way round. The check
// reads the sources as they stand in the checkout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/source_scan.h"

namespace {

const char *const kFilesRooms[] = {"config", "datadir", "dataguard", "import", "packs", "zip", "unpack", "status"};
const char *const kWindow[] = {"launcher/frame.h", "launcher/launcher.h", "launcher/chooser.h"};

bool is_window(const std::string &header) {
    for (const char *w : kWindow)
        if (header == w) return true;
    return false;
}

// The port's own headers that a source includes with "...", in order.
std::vector<std::string> includes_of(const std::string &text) {
    static const std::regex include(R"re(^[ \t]*#[ \t]*include[ \t]*"([^"]+)")re");
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::smatch m;
        const std::string line = text.substr(at, end - at);
        if (std::regex_search(line, m, include)) out.push_back(m[1]);
        at = end + 1;
    }
    return out;
}

// The chain of includes by which `file` (a path below root) reaches a header
// of the window, "a.cpp -> b.h -> launcher/frame.h"; empty when it reaches
// none.
std::string window_chain(const std::string &root, const std::string &file, std::set<std::string> *seen) {
    if (!seen->insert(file).second) return "";
    for (const std::string &header : includes_of(source_text(root + "/" + file))) {
        if (is_window(header)) return file + " -> " + header;
        struct stat st;
        if (stat((root + "/" + header).c_str(), &st) != 0) continue;  // a library's header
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
// another header is found, with its chain; a commented include, a library's
// header and a room that includes only rooms are not.
TEST(LauncherRoomsSources, TheCheckFindsAWindowHeaderReachedThroughAnother) {
    const std::string root = "rooms";
    const auto put = [&](const std::string &name, const std::string &text) {
        ASSERT_TRUE(write_file(root + "/launcher/" + name, text));
    };
    put("config.cpp", "#include \"launcher/config.h\"\n#include <cstdio>\n// #include \"launcher/frame.h\"\n");
    put("config.h", "#pragma once\n#include \"launcher/datadir.h\"\n");
    put("datadir.h", "#pragma once\n");
    put("import.cpp", "#include \"launcher/config.h\"\n  #  include \"launcher/middle.h\"\n");
    put("middle.h", "#pragma once\n#include \"launcher/launcher.h\"\n");
    EXPECT_EQ(rooms_reaching_the_window(root), "launcher/import.cpp -> launcher/middle.h -> launcher/launcher.h\n");
}

}  // namespace
