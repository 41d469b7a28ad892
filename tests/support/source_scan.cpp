/*
 * Gathers the port's source files by walking its directory trees and reads any one of them whole.
 * port_sources starts a recursive walk in four fixed areas and collects paths relative to the
 * root, in whatever order the file system lists them.
 */
#include "tests/support/source_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

std::string source_text(const std::string &path) {
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

namespace {

void walk(const std::string &root, const std::string &rel, std::vector<std::string> *files) {
    DIR *d = opendir((root + "/" + rel).c_str());
    if (d == nullptr) return;
    // A directory's "." and ".." entries must be skipped, or the recursion would never leave it.
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = rel + "/" + name;
        struct stat st;
        if (stat((root + "/" + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk(root, path, files);
        } else {
            // Only the last dot counts, so "a.test.cpp" yields ".cpp".
            const size_t dot = name.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            if (ext == ".cpp" || ext == ".h" || ext == ".inc" || ext == ".c" || ext == ".mm") files->push_back(path);
        }
    }
    closedir(d);
}

}  // namespace

std::vector<std::string> port_sources(const std::string &root) {
    std::vector<std::string> files;
    for (const char *area : {"runtime", "machine", "launcher", "translated"}) walk(root, area, &files);
    return files;
}
