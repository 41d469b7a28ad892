// A line the port says, built piece by piece in memory that grows with it,
// so that no line is ever cut where a buffer of its own would end: every
// line ends with its own words and its newline, however long the outside
// texts it quotes (each one shortened by its own limit, see
// platform_quoted). A plain struct the user frees: it may live where a
// jump crosses (a jump past it leaks its memory and nothing else).
#pragma once

#include <cstdarg>
#include <cstddef>

struct PlatformLine {
    char *text;     // null until something is added; malloc'd
    size_t length;  // the bytes in text, without its terminator
    size_t size;    // the bytes text has room for
    int lost;       // memory for an addition could not be had
};

// The line a builder gives when memory for it could not be had, in place
// of a line without its end.
extern const char PLATFORM_LINE_LOST[];

// Adds the printf-formatted text to the line.
void platform_line_add(PlatformLine *line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void platform_line_vadd(PlatformLine *line, const char *fmt, va_list ap);
// The line's text: "" while empty, PLATFORM_LINE_LOST once memory failed.
const char *platform_line_text(const PlatformLine *line);
// Empties the line, keeping its memory for the next.
void platform_line_clear(PlatformLine *line);
// Gives the line's memory back; the line is empty again.
void platform_line_free(PlatformLine *line);
