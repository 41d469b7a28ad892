// The launcher's settings and the text file that keeps them: lines of a key,
// "=" and a value under section headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum { CONFIG_TEXT_SIZE = 512, CONFIG_PATH_SIZE = 512 };

// The largest window scale, in the file as on the command line: a window of
// 5120 x 3840 pixels, beyond any display.
enum { CONFIG_SCALE_MAX = 16 };

struct LauncherConfig {
    char game_dir[CONFIG_TEXT_SIZE];  // folder of the game files to run
    char exe_path[CONFIG_TEXT_SIZE];  // kept and written back only
    int32_t scale;                    // window scale: the launcher offers 1 to 4, the file takes up to CONFIG_SCALE_MAX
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

// The settings one by one, for a save told which of them a press set.
enum : uint32_t {
    CONFIG_SET_GAME_DIR = 1u << 0,
    CONFIG_SET_EXE_PATH = 1u << 1,
    CONFIG_SET_SCALE = 1u << 2,
    CONFIG_SET_ASPECT_4_3 = 1u << 3,
    CONFIG_SET_FULLSCREEN = 1u << 4,
    CONFIG_SET_SFX_MODE = 1u << 5,
    CONFIG_SET_AUTOFIRE = 1u << 6,
    CONFIG_SET_INFINITE_SHIELDS = 1u << 7,
    CONFIG_SET_LANGUAGE = 1u << 8,
    CONFIG_SET_MUSIC_TYPE = 1u << 9,
    CONFIG_SET_VOLUME_MASTER = 1u << 10,
    CONFIG_SET_VOLUME_MUSIC = 1u << 11,
    CONFIG_SET_VOLUME_SFX = 1u << 12,
    CONFIG_SET_VOLUME_VOICE = 1u << 13,
    CONFIG_SET_MUSIC_DEVICE = 1u << 14,
    CONFIG_SET_VOICE = 1u << 15,
    CONFIG_SET_SKIP_INTRO = 1u << 16,
    CONFIG_SET_STAGE_FADE = 1u << 17,
};

// Names the configuration file and its folder under Application Support.
// The texts are kept, not copied, and must outlive their use.
void launcher_config_use(const char *file_name, const char *folder_name);

// The configuration file's name as launcher_config_use gave it, and whether
// `folder` is one that a save of the settings writes in (the working
// folder's place of the file, or the home place's folder): 1 or 0, 0 too
// when either cannot be looked at. For a look that tells what a cut save of
// the settings left there.
const char *launcher_config_file_name();
int launcher_config_saved_in(const char *folder);

// Writes the configuration file's path into out (CONFIG_PATH_SIZE bytes):
// the bare file name when the working folder holds it as a file that opens,
// or holds no entry of that name and lets a file be made there (the file
// itself is not made); else (an entry there that cannot be opened: a link
// that names nothing, a FIFO, a device) the file in the named folder under
// HOME's Application Support, whose folders the first save there makes (a
// save that then finds no folder names the one that could not be made and
// why). A look at the working folder's entry that cannot tell whether a
// file is there (its open or its look failing for another cause than the
// name's absence: a failing disk, no descriptor left) gives the bare name,
// and the load and the save count that file as unread: the load names it
// with the cause once and leaves the defaults, and no save writes to either
// place. -1 when the path does not fit (out is then empty).
int get_config_path(char *out);

// Clears the record and sets the defaults.
void launcher_config_defaults(LauncherConfig *config);
// Whether `folder` is the game folder the settings hold before any is chosen.
bool config_default_game_dir(const char *folder);

// Defaults, then every known key found in the file. A number outside the
// range of the setting's control (the scale's up to CONFIG_SCALE_MAX, as on
// the command line; 0 or 1 for a switch, 0 to 100 for a volume, 0 to 3 for
// the music device), a text longer than its field and a line holding a NUL
// byte or too long to read whole leave the record as it was, each with a
// line on standard error. -1 when the file cannot be opened or read to its
// end (the record holds the defaults).
int launcher_config_load(LauncherConfig *config);
// A read of the file that fails, at its open or part way, takes nothing of
// it: the record holds the defaults (never a line the failure cut, nor the
// lines before it), the file's line "do2: could not read <path>: <cause>;
// it is not written over, ..." is said once, and no save writes the
// settings, over the file (kept as it is) or to the other place, until a
// later load reads it whole.

// Test seam: every open of a settings file to be read, platform_read_open
// unless a test puts its own in (one whose stream fails part way).
struct PlatformReadInfo;
extern FILE *(*g_launcher_config_read_open)(const char *path, const char *mode, long long max_size,
                                            PlatformReadInfo *info);

// Writes the whole file anew: the settings named in `pressed` (CONFIG_SET_
// bits: those a press set, whatever the window showed before) and those
// changed since this process's last load or save, over what the file holds
// then, so that another launcher's changes stay and the file says the last
// press of either window. The read, change and write are made holding a
// lock on the folder the settings file really is in (through a link, the
// folder of the file it names), which every launcher's save takes and
// which leaves no file behind. While another launcher's save holds it,
// `wait` decides: CONFIG_LOCK_WAIT waits for that save to end (a save whose
// process ends, however it ends, frees it at once); CONFIG_LOCK_TRY does
// nothing and gives CONFIG_SAVE_WAITS at once, for a caller that stays
// live meanwhile and calls again (the folder stays open for the next try,
// which costs one call while the lock stays held); CONFIG_LOCK_SKIP saves
// without waiting, for a caller that has waited as long as it can (said as
// below, the cause being the other save, whose write may then replace these
// settings: standard error says that they may not be kept). A folder that cannot be opened or locked at all
// has the settings saved without the lock: said once on standard error
// with the cause, and the result has CONFIG_SAVED_WITHOUT_LOCK; neither is
// said by a save that then does not write the file. The text goes to a
// side file that replaces the old file only when every write succeeded; a
// folder that takes no new file while the file itself may be written has
// the file written in place. -1 on any failure, and the old file is then
// as it was, with a line on standard error (once per path). A game folder
// whose name would not read back as itself (a blank or tab at its start or
// end, a CR at its end, a line feed in it) is not written: the file keeps
// the folder it last held (the one loaded or last saved, else the
// default), the other settings are saved, the result has
// CONFIG_SAVED_WITHOUT_GAME_DIR and a line on standard error says so (once
// per name). A file that took its name in a folder whose flush failed is
// saved: the result has CONFIG_SAVED_UNFLUSHED, and standard error says it
// may not outlast a power loss. When said is given, it receives the status
// line's text (within LAUNCHER_STATUS_COLUMNS) for a result other than 0
// and CONFIG_SAVE_WAITS (the game folder's line before the flush's, the
// flush's before the lock's), and is empty otherwise.
enum { CONFIG_SAVED_WITHOUT_GAME_DIR = 1, CONFIG_SAVED_WITHOUT_LOCK = 2, CONFIG_SAVED_UNFLUSHED = 4, CONFIG_SAVE_WAITS = -2 };
enum { CONFIG_LOCK_WAIT, CONFIG_LOCK_TRY, CONFIG_LOCK_SKIP };
int launcher_config_save(const LauncherConfig *config, char *said = nullptr, size_t said_size = 0,
                         uint32_t pressed = 0, int wait = CONFIG_LOCK_WAIT);
