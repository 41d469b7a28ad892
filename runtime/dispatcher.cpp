// The dispatcher emulation.
#include "runtime/dispatcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/dos_file.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_read.h"
#include "machine/vga.h"
#include "runtime/program_tables.h"

namespace {

// Reads up to 38 bytes of JM.REF in the game folder over the start of
// `record`; a missing or short file leaves the rest as it is, a short one
// named once. A read that fails is no short file: the file layer names it
// with its cause and keeps the record from being written over. A name that
// is there but does not open (a folder, a link that leads nowhere or round
// in a loop, a file that may not be read) is named once with the cause,
// unless a program's reader named it before, and the record is read as for
// a missing file.
void read_jm_ref(uint8_t *record) {
    char path[DOS_PATH_MAX];
    if (dos_resolve("jm.ref", path, sizeof path, 1) != 0) return;
    FILE *fp = dos_host_fopen(path, "rb");
    if (!fp) {
        // A FIFO or a device there was named by the open (ENODEV); either
        // is named only where no program's reader named it first.
        if (errno != ENODEV) dos_say_unopened(path, errno);
        return;
    }
    const size_t got = dos_file_read(fp, record, JM_REF_BYTES);
    dos_close_file(fp);
    dos_note_short_record("JM.REF", (uint32_t)got, JM_REF_BYTES);
}

// Writes the 38 bytes to JM.REF in the game folder, whole or not at all; a
// failure is reported, naming the file, and the run goes on, since every
// program reads the file for itself.
void write_jm_ref(const uint8_t *record) {
    char path[DOS_PATH_MAX];
    if (dos_resolve("jm.ref", path, sizeof path, 0) != 0) {
        std::fputs("do2: could not write JM.REF\n", stderr);
        return;
    }
    FILE *fp = dos_create_file(path, "wb");
    if (fp == NULL) return;  // named already
    if ((platform_fault_stream(PLATFORM_CALL_WRITE, fp) ? 0 : std::fwrite(record, 1, JM_REF_BYTES, fp)) !=
        (size_t)JM_REF_BYTES)
        platform_side_failed(fp);
    dos_close_file(fp);
}

// The route of a dispatcher request whose device letter is known: a fresh
// start (no route letter) takes the prologue's, or the title's when the
// intro is skipped; else the route letter, with the route's second list
// when the fifth word begins with "s". Null for a letter outside A-Z, which
// ends the run. The list's first entry may be "@13" (mode 13h first).
const char *const *route_list(const RunRequest *req, bool *fresh) {
    *fresh = req->argc <= 3;
    const char route = *fresh ? (do2_skip_intro ? 'N' : 'P') : req->args[3][0];
    const bool second = !*fresh && req->argc >= 5 && req->args[4][0] == 's';
    if (route < 'A' || route > 'Z') return nullptr;
    const RouteEntry *e = &g_do2_routes[route - 'A'];
    return (second && e->second) ? e->second : e->first;
}

}  // namespace

int do2_device_code(const char *arg) {
    char device = arg[0];
    if (device >= 'a' && device <= 'z') device = (char)(device - 'a' + 'A');
    switch (device) {
    case 'A': return 2;
    case 'I': return 1;
    case 'M': return 3;
    case 'S': return 4;
    case 'L': return DO2_DEVICE_KEEP;
    default: return -1;
    }
}

int do2_dispatch(RunRequest *req) {
    uint8_t record[JM_REF_BYTES] = {};
    read_jm_ref(record);
    if (req->argc < 2) {
        std::fputs("Usage : DO2 <I | A | M | S>\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    const char speech = req->argc >= 3 ? req->args[2][0] : 0;
    record[1] = speech == 'v' ? 2 : speech == 'm' ? 1 : 0;

    const int device = do2_device_code(req->args[1]);
    if (device < 0) {
        std::fputs("Usage : SP <I | A | M | S>\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    if (device == DO2_DEVICE_KEEP)
        read_jm_ref(record);
    else
        record[0] = (uint8_t)device;

    bool fresh = false;
    const char *const *list = route_list(req, &fresh);
    if (fresh) {
        vga_set_mode13(&g_vga);
        record[3] = 3;
    }
    if (list == nullptr) return 0;
    if (std::strcmp(list[0], "@13") == 0) {
        vga_set_mode13(&g_vga);
        ++list;
    }

    // The fifth argument is kept aside: the request is cleared before the refill.
    char fifth[RUN_ARG_MAX];
    const bool has_fifth = req->argc >= 5;
    std::snprintf(fifth, sizeof fifth, "%s", has_fifth ? req->args[4] : "");
    const char *program = list[0];
    // A fresh start writes the game state for the program it routes to, and
    // only into a folder that holds that program: a folder that is no
    // imported game is left as it was, and the program's start says what it
    // lacks.
    if (fresh && do2_program_startable(program)) write_jm_ref(record);
    const char *argv[RUN_ARGS];
    int argc = 0;
    for (const char *const *p = list + 1; *p && argc < RUN_ARGS; ++p) {
        if (std::strcmp(*p, "$4") == 0) {
            if (!has_fifth) break;
            argv[argc++] = fifth;
        } else {
            argv[argc++] = *p;
        }
    }
    set_req(program, argc, argv);
    return 1;
}

const char *do2_first_program(const RunRequest *req) {
    char norm[RUN_NORM_MAX];
    do2_normalize_name(req->name, norm);
    if (std::strcmp(norm, "do2") != 0) return req->name;
    if (req->argc < 2 || do2_device_code(req->args[1]) < 0) return nullptr;
    bool fresh = false;
    const char *const *list = route_list(req, &fresh);
    if (list == nullptr) return nullptr;
    return std::strcmp(list[0], "@13") == 0 ? list[1] : list[0];
}

// ---- Dormant JM.REF routines -------------------------------------------------------

uint8_t g_jm_ref[JM_REF_BYTES];

void jm_ref_init_default() {
    static const uint8_t head[] = {0x02, 0x02, 0x00, 0x03, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02};
    std::memset(g_jm_ref, 0, sizeof g_jm_ref);
    std::memcpy(g_jm_ref, head, sizeof head);
    g_jm_ref[33] = 0x01;
}

// The file named, or "JM.REF" for none, falling back to "jm.ref"; read in
// place, or written whole through a side file.
static FILE *open_jm_ref(const char *path, bool write) {
    const char *names[2] = {path && *path ? path : "JM.REF", "jm.ref"};
    for (const char *name : names) {
        FILE *fp = write ? platform_side_open(name, ".~new", "wb", PLATFORM_SIDE_IN_PLACE | PLATFORM_SIDE_SWEEP) : platform_read_open(name, "rb", 0, NULL);
        if (fp) return fp;
    }
    return NULL;
}

int jm_ref_load(const char *path) {
    FILE *fp = open_jm_ref(path, false);
    if (!fp) return -1;
    size_t got = platform_fault_stream(PLATFORM_CALL_READ, fp) ? 0 : std::fread(g_jm_ref, 1, JM_REF_BYTES, fp);
    std::fclose(fp);
    return got == (size_t)JM_REF_BYTES ? 0 : -1;
}

int jm_ref_save(const char *path) {
    FILE *fp = open_jm_ref(path, true);
    if (!fp) return -1;
    size_t put = platform_fault_stream(PLATFORM_CALL_WRITE, fp) ? 0 : std::fwrite(g_jm_ref, 1, JM_REF_BYTES, fp);
    if (put != (size_t)JM_REF_BYTES) platform_side_failed(fp);
    int closed = platform_side_close(fp, 0);
    return put == (size_t)JM_REF_BYTES && closed == 0 ? 0 : -1;
}
