// Loads fuzzed bytes as the launcher's configuration file, then checks that
// the record it gives survives a save and a second load unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/config.h"

// The file lives in a private folder, named by its full path so that the
// working folder (where libFuzzer keeps its corpus and findings) is left alone.
static char g_dir[] = "/tmp/do2fuzz-config.XXXXXX";
static char g_ini[sizeof g_dir + 32];
static char g_side[sizeof g_ini + 32];  // the side file a save of this process makes first

// libFuzzer ends without running exit handlers, so every run removes what it
// made and the next one makes the folder again.
static void remove_private_folder() {
    unlink(g_ini);
    unlink(g_side);
    rmdir(g_dir);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (mkdtemp(g_dir) == nullptr) std::abort();
    std::snprintf(g_ini, sizeof g_ini, "%s/vedadoror2.ini", g_dir);
    std::snprintf(g_side, sizeof g_side, "%s.tmp.%ld.0", g_ini, (long)getpid());
    setenv("HOME", g_dir, 1);
    launcher_config_use(g_ini, "VedAdoror2");
    remove_private_folder();
    return 0;
}

static bool same(const LauncherConfig &a, const LauncherConfig &b) {
    return std::strcmp(a.game_dir, b.game_dir) == 0 && std::strcmp(a.exe_path, b.exe_path) == 0 &&
           std::memcmp(&a.scale, &b.scale, sizeof a - offsetof(LauncherConfig, scale)) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mkdir(g_dir, 0700);
    FILE *f = std::fopen(g_ini, "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    LauncherConfig first;
    if (launcher_config_load(&first) != 0) std::abort();
    if (std::memchr(first.game_dir, 0, sizeof first.game_dir) == nullptr) std::abort();
    if (std::memchr(first.exe_path, 0, sizeof first.exe_path) == nullptr) std::abort();
    if (launcher_config_save(&first) != 0) std::abort();
    LauncherConfig second;
    if (launcher_config_load(&second) != 0 || !same(first, second)) std::abort();
    remove_private_folder();
    return 0;
}
