// libFuzzer target of the songs the game-over, high-score, options and
// ending programs read: each program runs whole, in this process, headless,
// on a synthetic game folder whose song file is the input (the first byte
// picks the program, and whether the rest is written as it is or scrambled
// with the folder's key so that it decodes). The run ends at its seconds
// limit or at the program's own exit; the options program's keys reach its
// test song. Whatever the song holds, the run must end: hangs and host
// faults are the findings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/startup.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/bank_fixture.h"

namespace {

struct Program {
    const char *name;
    const char *song;  // the song file the input becomes
    uint8_t key;       // the folder's song key
    const char *seconds;
    std::vector<std::string> run;  // the program and its arguments
    const char *keys;              // a key script, or null
};

// The options program's keys: the menu opened, the song row chosen and Enter
// over the pass that plays test song 0.
const Program kPrograms[] = {
    {"ove", "OV.MUS", SCENE_SONG_KEY, "4", {"ove", "a", "v", "O", "1"}, nullptr},
    {"score", "SC.MUS", SCENE_SONG_KEY, "3", {"score", "a", "v", "T"}, nullptr},
    {"so", "SONG0.MUS", SO_SONG_KEY, "4.5", {"so", "a", "v", "U"},
     "1:RIGHT,1.5383575:ENTER,2.5:RIGHT,3:DOWN,3.5038880:ENTER~0.03"},
    {"epil", "E1.MUS", SCENE_SONG_KEY, "3", {"epil", "a", "v", "G"}, nullptr},
};
constexpr int kCount = sizeof kPrograms / sizeof kPrograms[0];

std::string g_root;

bool make_folder(int i, const std::string &dir) {
    switch (i) {
    case 0: return game_folder_gameover(dir, 0);
    case 1: return game_folder_score(dir, 50000, 1);
    case 2: return game_folder_so(dir);
    default: return game_folder_ending(dir);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char root[] = "/tmp/program_song_fuzz.XXXXXX";
    if (!mkdtemp(root)) std::abort();
    g_root = root;
    if (chdir(root) != 0) std::abort();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", root, 1);
    for (int i = 0; i < kCount; ++i)
        if (!make_folder(i, g_root + "/" + kPrograms[i].name)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int i = (data[0] >> 1) % kCount;
    const Program &p = kPrograms[i];
    const std::string dir = g_root + "/" + p.name;
    std::vector<uint8_t> song(data + 1, data + size);
    if (data[0] & 1) song = song_scramble(song, p.key);
    // The record goes back as each run leaves it: the next run starts from the same.
    if (!make_folder(i, dir)) std::abort();
    if (!write_file(dir + "/" + p.song, std::string(song.begin(), song.end()))) std::abort();

    std::vector<std::string> words = {"vedadoror2", "--headless", "--game", dir, "--seconds", p.seconds};
    if (p.keys) {
        words.push_back("--keys");
        words.push_back(p.keys);
    }
    words.push_back("--run");
    words.insert(words.end(), p.run.begin(), p.run.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    do2_main((int)argv.size() - 1, argv.data());
    return 0;
}
