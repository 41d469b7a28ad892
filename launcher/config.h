// The launcher's settings and the text file that keeps them: lines of a key,
// "=" and a value under section headers.
#pragma once

#include <cstdint>

enum { CONFIG_TEXT_SIZE = 512, CONFIG_PATH_SIZE = 512 };

struct LauncherConfig {
    char game_dir[CONFIG_TEXT_SIZE];  // folder of the game files to run
    char exe_path[CONFIG_TEXT_SIZE];  // kept and written back only
    int32_t scale;                    // window scale, 1 to 4
    int32_t aspect_4_3;               // 1: 4:3 picture, 0: 16:10
    int32_t fullscreen;
    int32_t sfx_mode;  // kept and written back only
    int32_t autofire;  // 1: rapid autofire
    int32_t infinite_shields;
    int32_t language;    // kept and written back only
    int32_t music_type;  // kept and written back only
    int32_t volume_master;
    int32_t volume_music;
    int32_t volume_sfx;  // kept and written back only
    int32_t volume_voice;
    int32_t music_device;  // index into PACKS: 0 FM, 1 PC speaker, 2 MT-32, 3 SC-55
    int32_t voice;         // 1: Sound Blaster speech
    int32_t skip_intro;
    int32_t stage_fade;
};

// Names the configuration file and its folder under Application Support.
// The texts are kept, not copied, and must outlive their use.
void launcher_config_use(const char *file_name, const char *folder_name);

// Writes the configuration file's path into out (CONFIG_PATH_SIZE bytes):
// the bare file name when the working folder holds it or lets a file be
// made there (the file itself is not made), else the file in the named
// folder under HOME's Application Support.
// -1 when the path does not fit (out is then empty).
int get_config_path(char *out);

// Clears the record and sets the defaults.
void launcher_config_defaults(LauncherConfig *config);

// Defaults, then every known key found in the file. -1 when the file cannot
// be opened (the record holds the defaults).
int launcher_config_load(LauncherConfig *config);

// Writes the whole file anew. The text goes to a side file that replaces the
// old file only when every write succeeded; -1 on any failure, and the old
// file is then as it was.
int launcher_config_save(const LauncherConfig *config);
