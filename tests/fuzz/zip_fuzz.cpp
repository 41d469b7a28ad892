// Fuzz target for the ZIP extractor: the input is an archive file, extracted
// into a scratch folder that is emptied again after each run. The two
// decoders also get the input directly, with output sizes taken from its
// first bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/zip.h"

namespace {

std::string g_dir;

void empty_folder(const std::string &folder) {
    DIR *d = opendir(folder.c_str());
    if (d == nullptr) return;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        unlink((folder + "/" + e->d_name).c_str());
    }
    closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/do2zipfuzz.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) abort();
        g_dir = tmpl;
        mkdir((g_dir + "/out").c_str(), 0755);
    }
    const std::string archive = g_dir + "/in.zip", out = g_dir + "/out";
    FILE *f = fopen(archive.c_str(), "wb");
    if (f == nullptr) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);

    char message[200];
    if (zip_extract_all(archive.c_str(), out.c_str(), message, sizeof message, ZIP_NAMES_UPPER) != 0 &&
        memchr(message, '\0', sizeof message) == nullptr)
        abort();
    empty_folder(out);

    if (size >= 3) {
        const size_t want = ((size_t)data[0] | (size_t)data[1] << 8) & 0x3FFF;
        uint8_t *buf = (uint8_t *)malloc(want ? want : 1);
        unshrink(data + 3, size - 3, buf, want);
        explode(data + 3, size - 3, buf, want, data[2]);
        free(buf);
    }
    return 0;
}
