// Text from outside the port as the port reads and quotes it: UTF-8 a
// character at a time, and the one spelling every line uses for a text it
// did not write. Kept apart from the file layer so that code of any area
// (the audio thread's tests built alone among them) takes it with nothing
// else.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads one character of UTF-8 text that is not empty: the bytes it takes,
// the code point in code; a byte that begins no whole character (overlong
// forms, surrogates and code points past U+10FFFF included) takes 1 byte
// and gives PLATFORM_NOT_UTF8.
constexpr uint32_t PLATFORM_NOT_UTF8 = 0xFFFFFFFFu;
int platform_utf8_next(const char *text, uint32_t *code);

// The one spelling of a text that came from outside the port (a file's or
// folder's name, an option's value, a line of the settings, an argument)
// for a line that quotes it, into out (size bytes, size > 0): control bytes
// (C0, DEL and the C1 controls U+0080-U+009F) as \xNN, so that a line feed,
// a NUL or an escape sequence can neither break the line, cut it nor reach
// the terminal; the characters that set a line's direction (Unicode's
// Bidi_Control: U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069)
// likewise, each of their bytes as \xNN, so that the rest of the line
// reads in its own order; a backslash as \x5c, so that every "\x" of a
// spelling begins the spelling of a byte and the text reads one way (the
// characters "\x1b" as \x5cx1b, the byte 1Bh as \x1b); and each byte
// that is no part of a UTF-8 character (FFh, a sequence cut short) as \xNN
// too, so that the text is spelled whatever the terminal makes of such
// bytes; other UTF-8 characters stay as they are. A text too long for out
// is shortened by whole characters and whole spellings, "..." saying where:
// never inside a character or a spelling, never without the word that
// something was left out. out holds every spelling of `length` bytes at
// 4 * length + 1 bytes. Returns out.
const char *platform_spelled_bytes(const char *text, size_t length, char *out, size_t size);
// The same for a text that ends at its NUL (null spells as nothing).
const char *platform_spelled(const char *text, char *out, size_t size);
// The same for a text of `length` bytes of which a line quotes at most
// `most`: one longer is shortened to its whole characters and spellings
// within them, "..." after them. out holds it at 4 * most + 4 bytes.
const char *platform_spelled_within(const char *text, size_t length, size_t most, char *out, size_t size);

// The most bytes of an outside text that a line quotes by platform_quoted.
constexpr size_t PLATFORM_QUOTED_MOST = 65536;
// A text from outside the port, ending at its NUL, as a line quotes it:
// platform_spelled_within of at most `most` bytes (at most PLATFORM_QUOTED_MOST), in one of four
// buffers that the next calls take in turn, so that one line can quote four
// texts. Not for the audio thread: the buffers are the main thread's.
const char *platform_quoted(const char *text, size_t most = PLATFORM_QUOTED_MOST);
