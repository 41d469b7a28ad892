// Fuzz target for the key and screenshot script parsers: the input is read
// as both scripts, the events are sorted and dropped again. The parsers'
// messages about bad items stay on standard error with the fuzzer's reports.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (text == nullptr) return 0;
    std::memcpy(text, data, size);
    text[size] = 0;
    platform_parse_key_script(text);
    platform_parse_shot_script(text);
    platform_sort_script();
    for (int32_t i = 1; i < g_script_count; ++i)
        if (ev_cmp(&g_script_events[i - 1], &g_script_events[i]) > 0) std::abort();
    // Every event has a name, a screenshot's no longer than a host path holds.
    for (int32_t i = 0; i < g_script_count; ++i)
        if (g_script_events[i].file == nullptr || std::strlen(g_script_events[i].file) >= PATH_MAX) std::abort();
    platform_clear_script();
    std::free(text);
    return 0;
}
