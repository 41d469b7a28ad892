// The program runner.
#include "runtime/runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/patches.h"
#include "machine/bios.h"
#include "machine/crt_mem.h"
#include "machine/crt_shim.h"
#include "machine/ctvoice.h"
#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/opl_path.h"
#include "machine/platform.h"
#include "machine/platform_file.h"
#include "runtime/call.h"
#include "runtime/dispatcher.h"
#include "runtime/far.h"
#include "runtime/insn.h"
#include "runtime/memory.h"
#include "runtime/mz_load.h"
#include "runtime/program_tables.h"
#include "translated/framework/dgroup_words.h"
#include "translated/framework/recomp_family.h"

RunRequest g_run_request;
jmp_buf g_run_env;
char g_current_program[RUN_CURRENT_MAX];
uint32_t g_program_runs;
void (*g_run_first_absent_next)(char *out, size_t size);
// Set by do2_run_program; the first program start of the run clears it.
static bool g_run_first_start;
uint8_t g_intro_skip_request;
void (*g_poll_chain)(CpuContext *c, uint32_t image_addr);
int32_t g_trace = -1;
int32_t do2_stage_fade = 1;
int32_t do2_skip_intro = 0;

static char g_arg0[64];  // the DOS path the program gets as argv[0]

constexpr uint16_t ARG_BLOCK_BYTES = 1024;
// A program whose minimum allocation leaves no heap for the runner's blocks.
constexpr const char *HEAP_TOO_SMALL = "the header asks for more memory than there is";
constexpr uint16_t ARG_STRINGS = 0x0100;  // strings from here to the block's end
constexpr uint16_t ARG_ENV = 0x0080;      // the environment: only its NULL

// Fills `r` as set_req fills the pending request.
static void fill_request(RunRequest *r, const char *name, int argc, const char *const *argv) {
    std::memset(r, 0, sizeof *r);
    std::snprintf(r->name, sizeof r->name, "%s", name ? name : "");
    uint32_t n = 0;
    for (int i = 0; i < argc && n < RUN_ARGS && argv && argv[i]; ++i, ++n)
        std::snprintf(r->args[n], sizeof r->args[n], "%s", argv[i]);
    r->argc = n;
}

void set_req(const char *name, int argc, const char *const *argv) { fill_request(&g_run_request, name, argc, argv); }

// The request do2_run_program makes of its arguments: `name` as the name
// and argument 0, then argv[1] to argv[argc - 1].
static void program_request(RunRequest *r, const char *name, int argc, const char *const *argv) {
    const char *args[RUN_ARGS];
    int n = 0;
    args[n++] = name;
    for (int i = 1; i < argc && n < RUN_ARGS && argv && argv[i]; ++i) args[n++] = argv[i];
    fill_request(r, name, n, args);
}

void do2_normalize_name(const char *name, char out[RUN_NORM_MAX]) {
    const char *start = name;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') start = p + 1;
    int n = 0;
    for (; start[n] && start[n] != '.' && n < RUN_NORM_MAX - 1; ++n) {
        char ch = start[n];
        out[n] = (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch;
    }
    out[n] = 0;
}

int do2_program_startable(const char *name) {
    char norm[RUN_NORM_MAX];
    do2_normalize_name(name, norm);
    const RecompProgram *prog = recomp_find_program(norm);
    return do2_module_find(norm) && prog && prog->register_fn && do2_program_found(norm);
}

int do2_trace_on() {
    if (g_trace == -1) g_trace = std::getenv("DO2_TRACE_EXEC") ? 1 : 0;
    return g_trace == 1;
}

// ---- Per-program steps ------------------------------------------------------------

// The game's copies of the voice drivers are answered natively: each
// paragraph that starts with the driver's JMP (E9h) and carries its name at
// byte 3 gets the native entry at its offset 0.
static void register_voice_drivers(uint32_t image_size) {
    const uint32_t base = (uint32_t)g_load_seg * 16u;
    for (uint32_t p = 0; image_size > 16 && p + 16 < image_size; p += 16) {
        if (mem_lin_rd8(base + p) != 0xE9) continue;
        char sig[8];
        for (int i = 0; i < 8; ++i) sig[i] = (char)mem_lin_rd8(base + p + 3 + i);
        FarFn fn = NULL;
        const char *name = NULL;
        if (std::memcmp(sig, "CT-VOICE", 8) == 0) {
            fn = ctvoice_entry;
            name = "ctvoice_entry";
        } else if (std::memcmp(sig, "CTVDSK", 6) == 0) {
            fn = ctvdsk_entry;
            name = "ctvdsk_entry";
        } else {
            continue;
        }
        far_register((uint16_t)(p / 16), 0, fn, name);
        if (do2_trace_on()) std::fprintf(stderr, "do2:   %s at %04X:0000\n", name, (unsigned)(p / 16));
    }
}

// The argument block: far pointers at B:4i, argv's NULL after them, an empty
// environment at B:0080h, the strings from B:0100h. Strings are cut so that
// every one, with its NUL, stays inside the 1024 bytes. 0, or -1 without heap.
static int build_arguments(const char *norm, uint16_t *block_out, uint16_t *argc_out) {
    const RunRequest *r = &g_run_request;
    uint16_t b = heap_alloc_paras(ARG_BLOCK_BYTES);
    if (b == 0) return -1;
    std::snprintf(g_arg0, sizeof g_arg0, "C:\\DO2\\%s.EXE", norm);
    for (char *p = g_arg0; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');

    const uint16_t count = (uint16_t)r->argc;
    uint16_t pos = ARG_STRINGS;
    for (uint16_t i = 0; i < count; ++i) {
        const char *s = i == 0 ? g_arg0 : r->args[i];
        size_t n = std::strlen(s);
        // Room for this string's characters: the rest of the block less one
        // NUL for this string and one for each string after it.
        size_t room = (size_t)(ARG_BLOCK_BYTES - pos) - (size_t)(count - i);
        if (n > room) n = room;
        mem_wr16(b, (uint16_t)(4 * i), pos);
        mem_wr16(b, (uint16_t)(4 * i + 2), b);
        mem_write_block(b, pos, s, n);
        mem_wr8(b, (uint16_t)(pos + n), 0);
        pos = (uint16_t)(pos + n + 1);
    }
    mem_fill_block(b, (uint16_t)(4 * count), 0, 4);
    mem_fill_block(b, ARG_ENV, 0, 4);
    *block_out = b;
    *argc_out = count;
    return 0;
}

// Whether a program file's open that failed with `error` found no program
// there: no such name, a path through a file or a loop, or a thing of that
// name that is no regular file. Any other cause leaves a file there that
// did not open (no permission, no descriptor left).
static bool program_file_lacking(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENODEV || error == EISDIR;
}

// A program the game has whose unpacked file did not open, `error` the
// open's own cause. Where the game folder has no such file, most often a
// "--game" names the installed game instead of the folder the launcher
// imported it into, which alone holds unpacked programs: for the first
// program of the run, the start's hook says what to do next (the data
// folder), else the line says that. A file that is there and did not open
// is named with its cause alone.
static void say_no_program_file(const char *norm, const char *path, int error, bool first) {
    dos_host_unopened_claim(path);  // this line names the file, as the run ends
    char shown[4 * DOS_PATH_MAX + 1], said[256];
    platform_spelled(path, shown, sizeof shown);
    if (!program_file_lacking(error)) {
        std::fprintf(stderr, "do2: no program '%s': %s cannot be opened: %s\n", norm, shown,
                     platform_error_said(error, said, sizeof said));
        return;
    }
    const char *cause =
        error == ENODEV || error == EISDIR ? "not a regular file" : platform_error_said(error, said, sizeof said);
    char next[RUN_ABSENT_NEXT_MAX] = "";
    if (first && g_run_first_absent_next != nullptr) g_run_first_absent_next(next, sizeof next);
    if (next[0] != 0)
        std::fprintf(stderr, "do2: no program '%s': %s: %s; %s\n", norm, shown, cause, next);
    else
        std::fprintf(stderr,
                     "do2: no program '%s': %s: %s (--game wants the folder the launcher imported the game into)\n",
                     norm, shown, cause);
}

// Steps 4 to 30 for one program; the result of do2_run_program.
static int start_program(const char *norm) {
    const bool first = g_run_first_start;
    g_run_first_start = false;
    const RunRequest *r = &g_run_request;
    const ModuleInfo *m = do2_module_find(norm);
    const RecompProgram *prog = recomp_find_program(norm);
    char path[DOS_PATH_MAX];
    if (!m || !prog || !prog->register_fn) {
        char said[DOS_SAID_MAX];
        if (dos_name_plain(norm))
            std::fprintf(stderr, "do2: no program '%s'\n", norm);
        else
            std::fprintf(stderr, "do2: no program: %s\n", dos_said_name("program", norm, said, sizeof said));
        return 1;
    }
    const int found = do2_program_path(norm, path, sizeof path);
    if (found == -1) say_no_program_file(norm, path, errno, first);
    if (found != 0) return 1;

    const char *argv[RUN_ARGS];
    for (uint32_t i = 0; i < r->argc; ++i) argv[i] = r->args[i];
    char tail[MZ_TAIL_MAX];
    do2_command_tail((int)r->argc, argv, tail);

    do2_clear_program_memory();
    MzLoadInfo info;
    if (mz_load(path, DO2_LOAD_SEG, tail, &info) != 0) return 1;
    if (do2_relocations_damaged(norm, m->dgroup, g_do2_texts, g_dgroup_words)) {
        // The program would run on paragraphs of the wrong place: it ends
        // before anything of it runs, the game state as it was.
        char shown[4 * DOS_PATH_MAX + 1];
        std::fprintf(stderr, "do2: %s: damaged relocations\n", platform_spelled(path, shown, sizeof shown));
        return 1;
    }
    const uint16_t heap_start = do2_heap_start(&info, m);
    if (heap_start >= MZ_MEM_TOP_SEG) {
        char shown[4 * DOS_PATH_MAX + 1];
        std::fprintf(stderr, "do2: %s: %s\n", platform_spelled(path, shown, sizeof shown), HEAP_TOO_SMALL);
        return 1;
    }
    // The paragraphs the header's own figures put between the program's end
    // and the heap: a refused block they would have held names the header.
    const uint16_t program_end = do2_program_end_seg(m, info.load_seg);
    g_heap_header_room = heap_start > program_end ? (uint16_t)(heap_start - program_end) : 0;
    heap_init(heap_start, MZ_MEM_TOP_SEG);
    std::snprintf(g_heap_header_file, sizeof g_heap_header_file, "%s", g_heap_header_room != 0 ? path : "");
    // A heap with no block for the texts is said once the runner's own
    // blocks are given: where the header left no room for those either, the
    // one line names the program file.
    const bool untranslated = do2_place_texts(norm, g_do2_texts) != 0;
    size_t cur = 0;
    for (; norm[cur] && cur < sizeof g_current_program - 1; ++cur) g_current_program[cur] = norm[cur];
    g_current_program[cur] = 0;
    ++g_program_runs;

    // FM keys off: no note of the finished program hangs on.
    for (uint16_t reg = 0xB0; reg <= 0xB8; ++reg) audio_opl_write(reg, 0);

    far_reset();
    platform_install();
    if (rt_poll_fn != intro_poll) {
        g_poll_chain = rt_poll_fn;
        rt_poll_fn = intro_poll;
    }
    rt_isr_reset();
    rt_shadow_reset();
    crt_rand_reset();
    ctvoice_reset();

    do2_register_patches(norm);
    register_voice_drivers(info.image_size);
    prog->register_fn();
    const char *unbound = crt_register_shims(m->shims, m->crt_seg);
    if (unbound) {
        std::fprintf(stderr, "do2: %s: no shim for %s\n", norm, unbound);
        return 1;
    }
    crt_init();

    FarFn main_fn = far_lookup(rt_seg(m->main_seg), m->main_off);
    if (!main_fn) {
        std::fprintf(stderr, "do2: %s: main %04X:%04X not recompiled\n", norm, m->main_seg, m->main_off);
        return 1;
    }

    CpuContext c = {};
    c.DS = c.ES = c.SS = rt_seg(m->dgroup);
    c.SP = do2_module_initial_sp(m);
    c.IF = 1;
    mem_fill_block(c.DS, m->bss_start, 0, (size_t)(uint16_t)(m->bss_end - m->bss_start));

    uint16_t block = 0, argc = 0;
    if (build_arguments(norm, &block, &argc) != 0) {
        // The heap holds only what the runner put there: its header left it too small.
        char shown[4 * DOS_PATH_MAX + 1];
        std::fprintf(stderr, "do2: %s: %s\n", platform_spelled(path, shown, sizeof shown), HEAP_TOO_SMALL);
        return 1;
    }
    if (untranslated) do2_say_no_translation(norm);
    if (do2_trace_on()) {
        char shown[4 * MZ_TAIL_MAX + 1];
        std::fprintf(stderr, "do2: run %s%s (main %04X:%04X, DGROUP %04X)\n", norm,
                     platform_spelled(tail, shown, sizeof shown), m->main_seg, m->main_off, m->dgroup);
    }

    // main(argc, argv, envp), far-called from the C library's start-up code.
    push16(&c, block);
    push16(&c, ARG_ENV);
    push16(&c, block);
    push16(&c, 0x0000);
    push16(&c, argc);
    push16(&c, rt_seg(m->crt_seg));
    push16(&c, 0x0000);
    c.CS = rt_seg(m->main_seg);
    main_fn(&c);
    return (int)(int16_t)c.AX;
}

// Runs the pending request and whatever the dispatcher routes it to.
static int run_requests() {
    for (;;) {
        // What the last program left open is closed, as DOS closes the files
        // of a program that ends, before the dispatcher or the next program
        // reads them: a file written anew takes its place now.
        crt_close_streams();
        dos_close_handles();
        RunRequest *r = &g_run_request;
        char norm[RUN_NORM_MAX];
        do2_normalize_name(r->name, norm);
        if (do2_trace_on()) {
            char said[DOS_SAID_MAX];
            std::fprintf(stderr, "do2: exec %s", dos_said_name("file", r->name, said, sizeof said));
            char word[4 * RUN_ARG_MAX + 1];
            for (uint32_t i = 1; i < r->argc; ++i)
                std::fprintf(stderr, " %s", platform_spelled(r->args[i], word, sizeof word));
            std::fputc('\n', stderr);
        }
        if (std::strcmp(norm, "do2") == 0) {
            if (!do2_dispatch(r)) return 0;
            continue;
        }
        return start_program(norm);
    }
}

int do2_run_program(const char *name, int argc, const char *const *argv) {
    crt_exec_hook = exec_hook;
    program_request(&g_run_request, name, argc, argv);
    g_run_first_start = true;
    // Reached on entry and again by every exec and intro skip; the request
    // holds what to run next. No local lives across the jump.
    setjmp(g_run_env);
    return run_requests();
}

int do2_run(int argc, const char *const *argv) { return do2_run_program("do2.exe", argc, argv); }

bool do2_run_second_place_serves(const char *name, int argc, const char *const *argv) {
    static RunRequest request;
    program_request(&request, name, argc, argv);
    const char *first = do2_first_program(&request);
    if (first == nullptr) return false;
    char norm[RUN_NORM_MAX];
    do2_normalize_name(first, norm);
    return do2_program_in_second_place(norm);
}

void exec_hook(const char *path, int argc, const char *const *argv) {
    if (do2_stage_fade && std::strncmp(g_current_program, "st", 2) == 0 &&
        std::strcmp(g_current_program, "start") != 0)
        platform_fade_out(1000);
    set_req(path, argc, argv);
    std::longjmp(g_run_env, 1);
}

void intro_poll(CpuContext *c, uint32_t image_addr) {
    if (g_poll_chain) g_poll_chain(c, image_addr);
    if (g_intro_skip_request == 1) {
        g_intro_skip_request = 0;
        set_req(main_dev[4], 4, &main_dev[4]);
        std::longjmp(g_run_env, 1);
    }
}
