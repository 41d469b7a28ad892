// libFuzzer target of the DOS program loader: the input is the program file,
// loaded at segment 0800h. Whatever the header says, nothing below the PSP
// and nothing from video memory up may change. The loader's messages go to
// standard error; run with -close_fd_mask=2 to keep them out of the log.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "runtime/memory.h"
#include "runtime/mz_load.h"

namespace {

const char *g_path;

void check_untouched(uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to; ++a)
        if (ram[a] != 0xA5) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static char path[] = "/tmp/mz_load_fuzz.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    g_path = path;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = std::fopen(g_path, "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    for (uint32_t a = 0; a < 0x7F00; ++a) ram[a] = 0xA5;
    for (uint32_t a = 0xA0000; a < 0xB0000; ++a) ram[a] = 0xA5;
    MzLoadInfo info;
    if (mz_load(g_path, 0x0800, " a v N", &info) == 0) {
        if (info.image_size > 0xA0000 - 0x8000) std::abort();
        if (info.heap_start < 0x0800 || info.heap_start > 0xA000) std::abort();
    }
    check_untouched(0, 0x7F00);
    check_untouched(0xA0000, 0xB0000);
    return 0;
}
