#include "launcher/datadir.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "machine/platform_file.h"

// The lowered retry of `exists` works on a name of at most this many
// characters; a longer name is not shortened to fit.
enum { LOWER_NAME_MAX = 63 };

enum { COPY_CHUNK = 65536 };

int do2_path_join(char *out, size_t size, const char *folder, const char *name) {
    int n = std::snprintf(out, size, "%s/%s", folder, name);
    if (n < 0 || (size_t)n >= size) {
        if (size > 0) out[0] = '\0';
        return -1;
    }
    return 0;
}

int do2_pack_folder(char *out, size_t size, const char *folder, char letter) {
    int n = std::snprintf(out, size, "%s/packs/%c", folder, letter);
    if (n < 0 || (size_t)n >= size) {
        if (size > 0) out[0] = '\0';
        return -1;
    }
    return 0;
}

void do2_make_folders(const char *path) {
    char walk[DO2_PATH_SIZE];
    size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof walk) return;
    std::memcpy(walk, path, len + 1);
    // The first character is never a separator to cut at: a leading "/"
    // would make an empty folder name.
    for (size_t i = 1; i < len; ++i) {
        if (walk[i] != '/' && walk[i] != '\\') continue;
        char sep = walk[i];
        walk[i] = '\0';
        mkdir(walk, 0755);
        walk[i] = sep;
    }
    mkdir(walk, 0755);
}

int do2_data_dir(char *buffer, size_t size) {
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return -1;
    char path[DO2_PATH_SIZE];
    int n = std::snprintf(path, sizeof path, "%s/Library/Application Support/VedAdoror2/game", home);
    if (n < 0 || (size_t)n >= sizeof path || (size_t)n >= size) return -1;
    std::memcpy(buffer, path, (size_t)n + 1);
    do2_make_folders(path);
    return 0;
}

static int path_exists(const char *folder, const char *name) {
    char path[DO2_PATH_SIZE];
    struct stat st;
    if (do2_path_join(path, sizeof path, folder, name) != 0) return 0;
    return stat(path, &st) == 0;
}

int exists(const char *folder, const char *name) {
    if (path_exists(folder, name)) return 1;
    size_t len = std::strlen(name);
    if (len > LOWER_NAME_MAX) return 0;
    char lowered[LOWER_NAME_MAX + 1];
    for (size_t i = 0; i < len; ++i) lowered[i] = (char)std::tolower((unsigned char)name[i]);
    lowered[len] = '\0';
    return path_exists(folder, lowered);
}

const char *const g_do2_marker_files[DO2_MARKER_COUNT] = {"DO2.EXE",  "ST1.EXE",  "ST63.EXE",
                                                         "JEX2.DAT", "JEX2.FON", "STAGE1.DAT"};

// A folder can be launched when it holds the marker files and the first and
// last stage programs unpacked.
static const char *const k_ready_unpacked[] = {"ST1.EXE", "ST63.EXE"};

int do2_data_ready(const char *folder) {
    if (folder == nullptr || folder[0] == '\0') return 0;
    for (const char *name : g_do2_marker_files)
        if (!exists(folder, name)) return 0;
    char unpacked[DO2_PATH_SIZE];
    if (do2_path_join(unpacked, sizeof unpacked, folder, "unpacked") != 0) return 0;
    for (const char *name : k_ready_unpacked)
        if (!exists(unpacked, name)) return 0;
    return 1;
}

int do2_pack_present(const char *folder, int device) {
    char pack[DO2_PATH_SIZE];
    if (do2_pack_folder(pack, sizeof pack, folder, PACKS[device & 3]) != 0) return 0;
    return exists(pack, "STAGE1.DAT");
}

// Copies everything from in to out; -1 on a read error or a short write.
static int copy_stream(FILE *in, FILE *out) {
    char *chunk = (char *)std::malloc(COPY_CHUNK);
    if (chunk == nullptr) return -1;
    int result = 0;
    for (;;) {
        size_t got = std::fread(chunk, 1, COPY_CHUNK, in);
        if (got == 0) break;
        if (std::fwrite(chunk, 1, got, out) != got) {
            result = -1;
            break;
        }
    }
    if (std::ferror(in)) result = -1;
    std::free(chunk);
    return result;
}

int copy_file(const char *source, const char *destination) {
    // Writing onto the source itself would empty it before it is read.
    struct stat src_st, dst_st;
    if (stat(source, &src_st) == 0 && stat(destination, &dst_st) == 0 && src_st.st_dev == dst_st.st_dev &&
        src_st.st_ino == dst_st.st_ino)
        return -1;
    FILE *in = std::fopen(source, "rb");
    if (in == nullptr) return -1;
    FILE *out = platform_side_open(destination, ".part", "wb", 0);
    if (out == nullptr) {
        std::fclose(in);
        return -1;
    }
    int result = copy_stream(in, out);
    std::fclose(in);
    if (result != 0) platform_side_failed(out);
    if (platform_side_close(out, 0) != 0) result = -1;
    return result;
}
