// DOS program loading.
#include "runtime/mz_load.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/dos_file.h"
#include "machine/heap.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/platform_read.h"
#include "runtime/memory.h"
#include "runtime/runner.h"
#include "translated/framework/dgroup_words.h"

namespace {

// MZ header fields the loader reads.
enum : uint32_t {
    MZ_LAST_PAGE = 0x02,
    MZ_PAGES = 0x04,
    MZ_RELOC_COUNT = 0x06,
    MZ_HEADER_PARAS = 0x08,
    MZ_MIN_EXTRA = 0x0A,
    MZ_SS = 0x0E,
    MZ_SP = 0x10,
    MZ_IP = 0x14,
    MZ_CS = 0x16,
    MZ_RELOC_TABLE = 0x18,
    MZ_HEADER_MIN = 28,
};

uint16_t file_word(const uint8_t *f, uint32_t at) { return (uint16_t)(f[at] | f[at + 1] << 8); }

// Reads the whole file into a fresh host buffer; NULL after a message. The
// file is opened as every file the port reads: a FIFO or a device is refused
// without being waited on ("not a regular file"), a file past MZ_FILE_MAX
// before any byte is read.
uint8_t *read_whole_file(const char *path, uint32_t *length) {
    // The path as the lines say it: spelled by its bytes.
    char shown[4 * DOS_PATH_MAX + 1];
    platform_spelled(path, shown, sizeof shown);
    char said[256];  // a cause as the lines quote it
    PlatformReadInfo info;
    FILE *fp = platform_read_open(path, "rb", MZ_FILE_MAX, &info);
    if (!fp) {
        if (info.refusal == PLATFORM_READ_TOO_LARGE)
            std::fprintf(stderr, "do2: %s: file too large\n", shown);
        else
            std::fprintf(stderr, "do2: %s: %s\n", shown, platform_cause_said(info.cause, said, sizeof said));
        return NULL;
    }
    long end = -1;
    if (std::fseek(fp, 0, SEEK_END) == 0) end = std::ftell(fp);
    if (end < 0 || std::fseek(fp, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "do2: %s: cannot read the file\n", shown);
        std::fclose(fp);
        return NULL;
    }
    if ((unsigned long)end > MZ_FILE_MAX) {  // grown since it was opened
        std::fprintf(stderr, "do2: %s: file too large\n", shown);
        std::fclose(fp);
        return NULL;
    }
    uint8_t *buf = (uint8_t *)std::malloc(end > 0 ? (size_t)end : 1);
    if (!buf) {
        std::fprintf(stderr, "do2: %s: out of memory\n", shown);
        std::fclose(fp);
        return NULL;
    }
    errno = 0;
    const int fault = platform_fault_stream(PLATFORM_CALL_READ, fp);
    if (fault != 0 || std::fread(buf, 1, (size_t)end, fp) != (size_t)end) {
        // A read that failed says why.
        const int error = fault != 0 ? fault : std::ferror(fp) ? (errno != 0 ? errno : EIO) : 0;
        if (error != 0)
            std::fprintf(stderr, "do2: %s: cannot read the file: %s\n", shown, platform_error_said(error, said, sizeof said));
        else
            std::fprintf(stderr, "do2: %s: cannot read the file\n", shown);
        std::free(buf);
        std::fclose(fp);
        return NULL;
    }
    std::fclose(fp);
    *length = (uint32_t)end;
    return buf;
}

// Linear address of a relocation target.
uint32_t reloc_target(const uint8_t *f, uint32_t table, uint32_t i, uint16_t load_seg) {
    uint16_t off = file_word(f, table + 4 * i);
    uint16_t seg = file_word(f, table + 4 * i + 2);
    return (uint32_t)(uint16_t)(seg + load_seg) * 16u + off;
}

// Checks the header against the file before anything is written: size,
// fixed fields and relocation table inside the header, every relocated word
// inside the image.
// Returns the image size, or -1 after the message.
long check_header(const char *path, const uint8_t *f, uint32_t length, uint16_t load_seg) {
    char shown[4 * DOS_PATH_MAX + 1];
    platform_spelled(path, shown, sizeof shown);
    if (length < MZ_HEADER_MIN || f[0] != 'M' || f[1] != 'Z') {
        std::fprintf(stderr, "do2: %s: not an MZ file\n", shown);
        return -1;
    }
    uint32_t pages = file_word(f, MZ_PAGES), last = file_word(f, MZ_LAST_PAGE);
    uint32_t size = last == 0 ? pages * 512u : (pages - 1u) * 512u + last;
    uint32_t header_bytes = (uint32_t)file_word(f, MZ_HEADER_PARAS) * 16u;
    // The header holds at least its fixed fields: a shorter one would start
    // the image inside them.
    if (size > length || size < header_bytes || header_bytes < MZ_HEADER_MIN) {
        std::fprintf(stderr, "do2: %s: bad header\n", shown);
        return -1;
    }
    uint32_t image = size - header_bytes;
    uint32_t base = (uint32_t)load_seg * 16u;
    if (image + base > MZ_PROGRAM_MEM_END) {
        std::fprintf(stderr, "do2: %s: image too large\n", shown);
        return -1;
    }
    uint32_t count = file_word(f, MZ_RELOC_COUNT), table = file_word(f, MZ_RELOC_TABLE);
    // The relocation table lies wholly inside the header, after its fixed
    // fields: entries read from the image or the fixed fields would relocate
    // words the linker never listed.
    if (count > 0 && (table < MZ_HEADER_MIN || table + 4u * count > header_bytes)) {
        std::fprintf(stderr, "do2: %s: bad header\n", shown);
        return -1;
    }
    // A relocation may patch only the image: never the interrupt table, the
    // PSP, the memory after the image or the ROM area.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = reloc_target(f, table, i, load_seg);
        if (at < base || at + 2u > base + image) {
            std::fprintf(stderr, "do2: %s: bad header\n", shown);
            return -1;
        }
    }
    return (long)image;
}

}  // namespace

int mz_load(const char *path, uint16_t load_seg, const char *tail, MzLoadInfo *info) {
    uint32_t length = 0;
    uint8_t *f = read_whole_file(path, &length);
    if (!f) return -1;
    long checked = check_header(path, f, length, load_seg);
    if (checked < 0) {
        std::free(f);
        return -1;
    }
    const uint32_t image = (uint32_t)checked;
    const uint32_t header_bytes = (uint32_t)file_word(f, MZ_HEADER_PARAS) * 16u;
    const uint32_t base = (uint32_t)load_seg * 16u;

    g_load_seg = load_seg;
    std::memcpy(ram + base, f + header_bytes, image);

    const uint32_t count = file_word(f, MZ_RELOC_COUNT), table = file_word(f, MZ_RELOC_TABLE);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = reloc_target(f, table, i, load_seg);
        uint16_t w = (uint16_t)(ram[at] | ram[at + 1] << 8);
        w = (uint16_t)(w + load_seg);
        ram[at] = (uint8_t)w;
        ram[at + 1] = (uint8_t)(w >> 8);
    }

    // Program segment prefix: INT 20h, the top of memory, the command tail.
    uint8_t *psp = ram + (uint32_t)(uint16_t)(load_seg - 0x10) * 16u;
    std::memset(psp, 0, 256);
    psp[0] = 0xCD;
    psp[1] = 0x20;
    psp[2] = 0x00;
    psp[3] = 0xA0;
    size_t n = tail ? std::strlen(tail) : 0;
    if (n > MZ_PSP_TAIL_MAX) n = MZ_PSP_TAIL_MAX;
    psp[0x80] = (uint8_t)n;
    if (n) std::memcpy(psp + 0x81, tail, n);
    psp[0x81 + n] = 0x0D;

    if (info) {
        info->psp_seg = (uint16_t)(load_seg - 0x10);
        info->load_seg = load_seg;
        info->cs = (uint16_t)(file_word(f, MZ_CS) + load_seg);
        info->ip = file_word(f, MZ_IP);
        info->ss = (uint16_t)(file_word(f, MZ_SS) + load_seg);
        info->sp = file_word(f, MZ_SP);
        info->image_size = image;
        info->reloc_count = (uint16_t)count;
        // A minimum allocation that reaches past video memory leaves no heap,
        // rather than wrapping round to a heap inside the image.
        uint32_t heap = (uint32_t)load_seg + (image + 15u) / 16u + file_word(f, MZ_MIN_EXTRA);
        info->heap_start = heap > MZ_MEM_TOP_SEG ? MZ_MEM_TOP_SEG : (uint16_t)heap;
    }
    std::free(f);
    return 0;
}

// ---- The runner's loading steps ------------------------------------------------

uint16_t do2_program_end_seg(const ModuleInfo *m, uint16_t load_seg) {
    const uint32_t stack_end = (uint32_t)m->stack_base + m->stack_size;
    const uint32_t end = stack_end > m->bss_end ? stack_end : m->bss_end;
    const uint32_t seg = (uint32_t)load_seg + m->dgroup + (end + 15u) / 16u;
    return seg > MZ_MEM_TOP_SEG ? MZ_MEM_TOP_SEG : (uint16_t)seg;
}

uint16_t do2_heap_start(const MzLoadInfo *info, const ModuleInfo *m) {
    const uint16_t end = do2_program_end_seg(m, info->load_seg);
    return info->heap_start < end ? end : info->heap_start;
}

// Whether an open that failed with `cause` leaves a file there that could
// not be opened (no right to read it, a failing disk, no descriptor left):
// not the name's absence, a loop or a name too long, nor a thing there that
// is no regular file (a folder, a device), which is no program.
static bool program_left_unopened(int cause) {
    return platform_read_cause_unread(cause) && cause != ENODEV && cause != EISDIR;
}

static bool program_file_opens(const char *path) {
    FILE *fp = dos_host_fopen(path, "rb");
    if (!fp) return false;
    dos_close_file(fp);
    return true;
}

// The program's file name: the normalised name upper-cased.
static void program_upper_name(const char *norm_name, char upper[32]) {
    size_t i = 0;
    for (; norm_name[i] && i < 31; ++i) {
        char ch = norm_name[i];
        upper[i] = (ch >= 'a' && ch <= 'z') ? (char)(ch - 'a' + 'A') : ch;
    }
    upper[i] = 0;
}

// The program's path in its second place, "work/pristine/<NAME>.EXE" under
// the working folder: its length, or -1 when it does not fit `size`.
static int second_place_path(const char *upper, char *out, size_t size) {
    const int m = std::snprintf(out, size, "work/pristine/%s.EXE", upper);
    return m < 0 || (size_t)m >= size ? -1 : m;
}

bool do2_program_in_second_place(const char *norm_name) {
    char upper[32];
    program_upper_name(norm_name, upper);
    char path[DOS_PATH_MAX];
    const int saved = errno;
    const bool opens = second_place_path(upper, path, sizeof path) >= 0 && program_file_opens(path);
    errno = saved;
    return opens;
}

// do2_program_path, with the line for a path that does not fit said or not.
static int program_path(const char *norm_name, char *out, size_t out_size, bool say) {
    char upper[32];
    program_upper_name(norm_name, upper);

    // A path the DOS layer could not hold is refused: the program of another
    // folder is never taken in its place.
    char path[DOS_PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%s/unpacked/%s.EXE", dos_game_dir(), upper);
    if (n < 0 || n >= (int)sizeof path || (size_t)n >= out_size) {
        if (say) {
            char folder[4 * DOS_PATH_MAX + 1], name[4 * sizeof upper];
            std::fprintf(stderr, "do2: the game folder %s is too long for the path of its program unpacked/%s.EXE\n",
                         platform_spelled(dos_game_dir(), folder, sizeof folder),
                         platform_spelled(upper, name, sizeof name));
        }
        return -2;
    }
    if (program_file_opens(path)) {
        std::memcpy(out, path, (size_t)n + 1);
        return 0;
    }
    const int error = errno;
    // Not found: out names the game folder's path, the one the user can mend,
    // and errno says why it did not open. A file there that did not open is
    // the program all the same: no other folder's is taken in its place.
    std::memcpy(out, path, (size_t)n + 1);
    if (program_left_unopened(error)) {
        errno = error;
        return -1;
    }
    char pristine[DOS_PATH_MAX];
    const int m = second_place_path(upper, pristine, sizeof pristine);
    if (m < 0 || (size_t)m >= out_size || !program_file_opens(pristine)) {
        errno = error;
        return -1;
    }
    std::memcpy(out, pristine, (size_t)m + 1);
    return 0;
}

int do2_program_path(const char *norm_name, char *out, size_t out_size) {
    return program_path(norm_name, out, out_size, true);
}

int do2_program_found(const char *norm_name) {
    char path[DOS_PATH_MAX];
    const int saved = errno;
    const int found = program_path(norm_name, path, sizeof path, false);
    // A file that is there but could not be opened (a failing disk) is no
    // folder without the program: the fresh start keeps the game state it
    // would have written for it, and says why.
    const int cause = errno;
    // (What is no regular file, a device or a folder, is no program either.)
    if (found == -1 && program_left_unopened(cause) && platform_file_first_report(path)) {
        char shown[4 * DOS_PATH_MAX + 1], said[256];
        std::fprintf(stderr, "do2: could not open %s; JM.REF is not written for it: %s\n",
                     platform_spelled(path, shown, sizeof shown), platform_error_said(cause, said, sizeof said));
    }
    errno = saved;
    return found == 0;
}

void do2_command_tail(int argc, const char *const *argv, char out[MZ_TAIL_MAX]) {
    size_t len = 0;
    out[0] = 0;
    for (int i = 1; i < argc && argv[i]; ++i) {
        size_t n = std::strlen(argv[i]);
        if (len + 1 + n > MZ_TAIL_MAX - 1) break;
        out[len] = ' ';
        std::memcpy(out + len + 1, argv[i], n);
        len += 1 + n;
        out[len] = 0;
    }
}

void do2_clear_program_memory() {
    // The DOS loader's clear before a program: below the guest, not counted.
    std::memset(ram + MZ_PROGRAM_MEM_START, 0, MZ_PROGRAM_MEM_END - MZ_PROGRAM_MEM_START);
}

namespace {

// A word that holds the relative paragraph `rel` less or more than its
// relocation by the load segment.
bool off_by_the_load_segment(uint16_t value, uint16_t rel) {
    const uint16_t want = (uint16_t)(g_load_seg + rel);
    return rel != 0 && g_load_seg != 0 &&
           (value == (uint16_t)(want - g_load_seg) || value == (uint16_t)(want + g_load_seg));
}

uint16_t image_word(uint32_t image_offset) {
    const uint32_t at = (uint32_t)g_load_seg * 16u + image_offset;
    return (uint16_t)(mem_lin_rd8(at) | mem_lin_rd8(at + 1) << 8);
}

}  // namespace

bool do2_relocations_damaged(const char *program, uint16_t dgroup, const TextPatch *texts,
                             const DgroupWord *dgroup_words) {
    for (const TextPatch *t = texts; t && t->program; ++t)
        if (std::strcmp(t->program, program) == 0 && image_word(t->image_offset) == t->expect_off &&
            off_by_the_load_segment(image_word(t->image_offset + 2), t->expect_seg))
            return true;
    for (const DgroupWord *w = dgroup_words; w && w->program; ++w)
        if (std::strcmp(w->program, program) == 0 &&
            off_by_the_load_segment(image_word((uint32_t)dgroup * 16u + w->word), dgroup))
            return true;
    return false;
}

void do2_say_no_translation(const char *program) {
    std::fprintf(stderr, "do2: %s: no memory for the translation\n", program);
}

void do2_patch_texts(const char *program, const TextPatch *table) {
    if (do2_place_texts(program, table) != 0) do2_say_no_translation(program);
}

int do2_place_texts(const char *program, const TextPatch *table) {
    uint32_t bytes = 0;
    int selected = 0;
    for (const TextPatch *t = table; t->program; ++t)
        if (t->text && std::strcmp(t->program, program) == 0) {
            bytes += (uint32_t)std::strlen(t->text) + 1u;
            ++selected;
        }
    if (selected == 0) return 0;

    uint16_t block = heap_alloc_paras(bytes);
    if (block == 0) return -1;
    const uint32_t image_base = (uint32_t)g_load_seg * 16u;
    uint16_t running = 0;
    int translated = 0;
    for (const TextPatch *t = table; t->program; ++t) {
        if (!t->text || std::strcmp(t->program, program) != 0) continue;
        uint32_t at = image_base + t->image_offset;
        uint16_t off = (uint16_t)(mem_lin_rd8(at) | mem_lin_rd8(at + 1) << 8);
        uint16_t seg = (uint16_t)(mem_lin_rd8(at + 2) | mem_lin_rd8(at + 3) << 8);
        uint16_t want_seg = (uint16_t)(g_load_seg + t->expect_seg);
        if (off != t->expect_off || seg != want_seg) {
            std::fprintf(stderr,
                         "do2: %s: text pointer at %05X is %04X:%04X, expected %04X:%04X - left untranslated\n",
                         program, (unsigned)t->image_offset, seg, off, want_seg, t->expect_off);
            continue;
        }
        mem_lin_wr8(at, (uint8_t)running);
        mem_lin_wr8(at + 1, (uint8_t)(running >> 8));
        mem_lin_wr8(at + 2, (uint8_t)block);
        mem_lin_wr8(at + 3, (uint8_t)(block >> 8));
        size_t n = std::strlen(t->text);
        mem_write_block(block, running, t->text, n + 1);
        running = (uint16_t)(running + n + 1);
        ++translated;
    }
    if (do2_trace_on()) std::fprintf(stderr, "do2:   %d/%d strings translated\n", translated, selected);
    return 0;
}
