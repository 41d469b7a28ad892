/*
 * Measures each addition, makes room, then prints it after the text, so a piece goes in whole or
 * the line is marked lost. A lost line takes nothing more until cleared or freed.
 */
#include "machine/platform_line.h"

#include <cstdio>
#include <cstdlib>

const char PLATFORM_LINE_LOST[] = "do2: no memory is left to say a line in\n";

// Room for `more` bytes and the terminator after the line's text.
static bool line_room(PlatformLine *line, size_t more) {
    if (line->lost) return false;
    const size_t need = line->length + more + 1;
    if (need <= line->size) return true;
    // With 100 bytes held, 60 more need 161, so 128 doubles to 256.
    size_t size = line->size ? line->size : 128;
    while (size < need) size *= 2;
    char *text = (char *)std::realloc(line->text, size);
    if (text == nullptr) {
        // The old block outlives a failed realloc and stays in text for a clear or free.
        line->lost = 1;
        return false;
    }
    line->text = text;
    line->size = size;
    return true;
}

void platform_line_vadd(PlatformLine *line, const char *fmt, va_list ap) {
    va_list copy;
    // Measuring uses up its argument list, so ap is kept for the printing.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        line->lost = 1;
        return;
    }
    if (!line_room(line, (size_t)n)) return;
    std::vsnprintf(line->text + line->length, line->size - line->length, fmt, ap);
    line->length += (size_t)n;
}

void platform_line_add(PlatformLine *line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    platform_line_vadd(line, fmt, ap);
    va_end(ap);
}

// An addition may move the text, so fetch the pointer again after one.
const char *platform_line_text(const PlatformLine *line) {
    if (line->lost) return PLATFORM_LINE_LOST;
    return line->text != nullptr ? line->text : "";
}

void platform_line_clear(PlatformLine *line) {
    line->length = 0;
    line->lost = 0;
    if (line->text != nullptr) line->text[0] = '\0';
}

void platform_line_free(PlatformLine *line) {
    std::free(line->text);
    *line = PlatformLine{};
}
