// Every line the port writes to standard error on a user's path begins with
// "do2:", so that a user can tell the port's lines from those of the
// libraries it uses. The check reads the sources as they stand in the
// checkout: each call that writes to stderr (fprintf, fputs, vfprintf,
// fputc, perror) is found outside comments, and the first string literal it
// holds must begin with "do2:". Trace and verbose lines, which a user asks
// for, and the lines that carry a text made elsewhere are listed below with
// their reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/source_scan.h"

namespace {

// Writes to stderr that need not begin with "do2:": the file, a snippet of
// the call and why; in kBoundedQuotes, also how many calls of the file the
// row takes.
struct Allowed {
    const char *file;
    const char *snippet;
    const char *reason;
    int calls = 1;
};
const Allowed kAllowed[] = {
    {"runtime/diag.cpp", "", "the diagnostic switches' own output (DO2_TRACE_PORTS, DO2_TRACE_SOUND, DO2_WATCH, "
                             "DO2_CALLHIST), asked for by name"},
    {"machine/crt_stream.cpp", "fopen(\\\"%s\\\"", "the file trace, only with its switch"},
    {"machine/crt_stream.cpp", "fread(%04X", "the file trace, only with its switch"},
    {"machine/dos_file.cpp", "open(\\\"%s\\\"", "the file trace, only with its switch"},
    {"machine/dos_file.cpp", "read(\\\"%s\\\"", "the file trace, only with its switch"},
    {"translated/loader/song_file.cpp", "song(\\\"%s\\\"", "the file trace, only with its switch"},
    {"machine/crt_mem.cpp", "_fmalloc(%u)", "the heap trace, only with DO2_TRACE_HEAP"},
    {"machine/ctvoice.cpp", "ctvoice fn", "the voice driver trace, only with its switch"},
    {"machine/ctvoice.cpp", "ctvdsk fn", "the voice driver trace, only with its switch"},
    {"machine/script.cpp", "write_ppm:", "said only with --verbose"},
    {"machine/poll.cpp", "screenshot %s", "said only with --verbose"},
    {"machine/poll.cpp", "idle at %05X", "the idle log, only with its switch"},
    {"machine/poll.cpp", "[poll t=", "said only with --verbose"},
    {"machine/poll.cpp", "PIT %.1f Hz", "said only with --verbose"},
    {"machine/poll.cpp", "IRQ7 d", "the voice interrupt trace, only with DO2_TRACE_VOICE"},
    {"machine/platform.cpp", "host time:", "said only with --verbose"},
    {"runtime/startup.cpp", "exit %d:", "the exit figures, only with --verbose"},
    {"runtime/startup.cpp", "audio: %u opl writes", "the exit figures, only with --verbose"},
    {"runtime/startup.cpp", "platform_line_text(&no_display), stderr",
     "a line made by platform_display_found, which begins with do2:"},
    {"runtime/startup.cpp", "PLATFORM_NO_DISPLAY, stderr", "a line of the platform's, which begins with do2:"},
    {"runtime/startup.cpp", "replaced", "a line made by main_launcher_replaced_line, which begins with do2:"},
    {"runtime/startup.cpp", "platform_line_text(&audio_line), stderr",
     "a line made by audio_driver_unknown, which begins with do2:"},
    {"runtime/runner.cpp", "\" %s\", platform_spelled(r->args", "the execution trace, only with DO2_TRACE_EXEC"},
    {"runtime/runner.cpp", "'\\n', stderr", "the end of the execution trace's line"},
    {"runtime/call.cpp", "(x%u)", "the rest of a fault report's line, which begins with do2:"},
    {"runtime/call.cpp", "'\\n', stderr", "the end of a fault report's line"},
    {"translated/modex_screen/modex_retrace.cpp", "status port %03Xh", "said only with --verbose"},
    {"launcher/cheat.cpp", "rule", "the cheat's banner, a frame of equals signs round its line"},
    {"launcher/cheat.cpp", "[CHEAT]", "the cheat's banner line"},
};

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// One call found in a source: its line, the function's name, the call's text, its code (the
// literals blanked), the first string literal's contents and each argument's
// code.
struct SourceCall {
    int line;
    std::string name;
    std::string call;
    std::string code;
    std::string first;
    bool has_literal;
    std::vector<std::string> args;
};

// Where a comment or a literal begins at src[*i]: moves *i to its last
// character (a line comment's, to the one before its newline), counting the
// newlines inside it into *line; false, *i as it was, where none begins.
bool skip_comment_or_literal(const std::string &src, size_t *i, int *line) {
    const char c = src[*i];
    if (c == '/' && *i + 1 < src.size() && src[*i + 1] == '/') {
        while (*i < src.size() && src[*i] != '\n') ++*i;
        --*i;
    } else if (c == '/' && *i + 1 < src.size() && src[*i + 1] == '*') {
        for (*i += 2; *i + 1 < src.size() && !(src[*i] == '*' && src[*i + 1] == '/'); ++*i)
            if (src[*i] == '\n') ++*line;
        ++*i;
    } else if (c == '"' || c == '\'') {
        for (++*i; *i < src.size() && src[*i] != c; ++*i)
            if (src[*i] == '\\') ++*i;
    } else {
        return false;
    }
    return true;
}

// Every call of the functions `names` in `src`, outside comments and
// literals.
std::vector<SourceCall> source_calls(const std::string &src, const std::vector<std::string> &names) {
    std::vector<SourceCall> found;
    int line = 1;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n') {
            ++line;
        } else if (skip_comment_or_literal(src, &i, &line)) {
        } else if (is_name_char(c) && (i == 0 || !is_name_char(src[i - 1]))) {
            size_t end = i;
            while (end < src.size() && is_name_char(src[end])) ++end;
            const std::string name = src.substr(i, end - i);
            size_t open = end;
            while (open < src.size() && (src[open] == ' ' || src[open] == '\n')) ++open;
            bool wanted = false;
            for (const std::string &w : names) wanted |= name == w;
            if (!wanted || open >= src.size() || src[open] != '(') {
                i = end - 1;
                continue;
            }
            // The call up to its closing parenthesis: its code (literals
            // blanked), its first literal and its arguments.
            SourceCall w{line, name, "", "", "", false, {""}};
            int depth = 0;
            size_t j = open;
            for (; j < src.size(); ++j) {
                const char d = src[j];
                if (d == '"' || d == '\'') {
                    std::string text;
                    for (++j; j < src.size() && src[j] != d; ++j) {
                        if (src[j] == '\\') text += src[j++];
                        text += src[j];
                    }
                    if (d == '"' && !w.has_literal) {
                        w.first = text;
                        w.has_literal = true;
                    }
                    w.call += d + text + d;
                    w.code += "\"\"";
                    w.args.back() += "\"\"";
                    continue;
                }
                w.call += d;
                w.code += d;
                if (d == ')' && depth == 1) break;
                if (d == ',' && depth == 1)
                    w.args.push_back("");
                else if (depth > 0)
                    w.args.back() += d;
                if (d == '(') ++depth;
                if (d == ')') --depth;
            }
            found.push_back(w);
            i = end - 1;
        }
    }
    return found;
}

// The names that `src` declares of the type Shown (a buffer that holds a
// spelled text, whose .text a line then quotes): its variables, members and
// parameters, outside comments and literals.
std::vector<std::string> shown_names(const std::string &src) {
    std::vector<std::string> names;
    int line = 1;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (skip_comment_or_literal(src, &i, &line)) {
        } else if (is_name_char(c) && (i == 0 || !is_name_char(src[i - 1]))) {
            size_t end = i;
            while (end < src.size() && is_name_char(src[end])) ++end;
            if (src.compare(i, end - i, "Shown") == 0) {
                // Its declarators: "Shown a, *b, &c;", "(Shown *out)".
                size_t j = end;
                for (;;) {
                    while (j < src.size() && std::strchr(" \n*&", src[j]) != nullptr) ++j;
                    if (src.compare(j, 6, "const ") == 0) j += 6;
                    size_t k = j;
                    while (k < src.size() && is_name_char(src[k])) ++k;
                    if (k == j) break;
                    names.push_back(src.substr(j, k - j));
                    // On to the next declarator, past any initializer.
                    int depth = 0;
                    for (j = k; j < src.size(); ++j) {
                        const char d = src[j];
                        if (d == '(' || d == '{' || d == '[') ++depth;
                        if ((d == ')' || d == '}' || d == ']') && depth-- == 0) break;
                        if ((d == ',' || d == ';') && depth == 0) break;
                    }
                    if (j >= src.size() || src[j] != ',') break;
                    ++j;
                }
            }
            i = end - 1;
        }
    }
    return names;
}

// Whether `code` names `name` as a whole name.
bool names_word(const std::string &code, const std::string &name) {
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1))
        if ((at == 0 || !is_name_char(code[at - 1])) &&
            (at + name.size() >= code.size() || !is_name_char(code[at + name.size()])))
            return true;
    return false;
}

// Every call of the writing functions in `src` that names stderr.
std::vector<SourceCall> stderr_writes(const std::string &src) {
    std::vector<SourceCall> found;
    for (const SourceCall &w : source_calls(src, {"fprintf", "vfprintf", "fputs", "fputc", "perror"}))
        if (names_word(w.code, "stderr")) found.push_back(w);
    return found;
}

// The writes of `files` whose text does not begin with "do2:" and that no
// row of kAllowed takes, as "file:line: call".
std::vector<std::string> lines_without_the_prefix(const std::string &root, const std::vector<std::string> &files) {
    std::vector<std::string> out;
    for (const std::string &file : files) {
        for (const SourceCall &w : stderr_writes(source_text(root + "/" + file))) {
            if (w.has_literal && w.first.rfind("do2:", 0) == 0) continue;
            bool allowed = false;
            for (const Allowed &a : kAllowed) allowed |= file == a.file && w.call.find(a.snippet) != std::string::npos;
            if (!allowed) out.push_back(file + ":" + std::to_string(w.line) + ": " + w.call);
        }
    }
    return out;
}

// A check over sources: what it finds in `files` below `root`, one line each.
using SourceCheck = std::vector<std::string> (*)(const std::string &root, const std::vector<std::string> &files);

// What `check` finds in the port's sources as they stand in the checkout.
std::string port_report(SourceCheck check) {
    const std::string root = DO2_SOURCE_ROOT;
    const std::vector<std::string> files = port_sources(root);
    EXPECT_GT(files.size(), 100u) << "the sources are not at " << root;
    std::string report;
    for (const std::string &line : check(root, files)) report += line + "\n";
    return report;
}

// How many calls `check` finds in a source of its own holding `code`, at
// `file` below machine/.
int found_in(SourceCheck check, const char *code, const char *file = "a.cpp") {
    mkdir("src", 0755);
    mkdir("src/machine", 0755);
    const std::string path = std::string("machine/") + file;
    FILE *f = std::fopen(("src/" + path).c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return -1;
    std::fprintf(f, "void f() {\n%s\n}\n", code);
    std::fclose(f);
    return (int)check("src", {path}).size();
}

TEST(StderrLinesSources, EveryLineOnAUsersPathBeginsWithTheName) {
    EXPECT_EQ(port_report(lines_without_the_prefix), "") << "lines to standard error that do not begin with \"do2:\"";
}

// The sources that write a byte's \xNN spelling themselves: a format of
// "\\x" and a two-digit hexadecimal conversion, in either case.
std::vector<std::string> byte_spellers(const std::string &root, const std::vector<std::string> &files) {
    std::vector<std::string> out;
    for (const std::string &file : files) {
        const std::string src = source_text(root + "/" + file);
        for (const char *form : {"\\\\x%02x", "\\\\x%02X", "\\\\x%.2x", "\\\\x%.2X"})
            if (src.find(form) != std::string::npos) {
                out.push_back(file);
                break;
            }
    }
    return out;
}

// A line that quotes a byte it did not write (a name, a value, an argument)
// spells it through the one rule, platform_spelled: no other source spells
// a byte as \xNN by hand.
TEST(StderrLinesSources, OneSourceSpellsABytesBytes) {
    const std::string root = DO2_SOURCE_ROOT;
    const std::vector<std::string> files = port_sources(root);
    ASSERT_GT(files.size(), 100u) << "the sources are not at " << root;
    EXPECT_EQ(byte_spellers(root, files), std::vector<std::string>{"machine/platform_text.cpp"});
}

// Lines formatted into a buffer that quote a text from outside the port,
// kept because the buffer holds the whole line: the file, a snippet of the
// call and why it cannot be cut. Every other line that quotes such a text
// is built by the line builder (machine/platform_line.h), which grows, or
// written straight to its stream; a quoted text itself is shortened only by
// its own limit, "..." saying so (platform_quoted, platform_spelled).
const Allowed kBoundedQuotes[] = {
    {"runtime/startup.cpp", "\"cannot be read: %s\", do2_error_said",
     "a host cause with its check words, a few dozen bytes, in the 160 of the folder's words"},
    {"runtime/startup.cpp", "\"cannot be written: %s\",\n                              do2_error_said",
     "a host cause with its check words, a few dozen bytes, in the 160 of the folder's words"},
    {"launcher/datadir.cpp", "\"cannot be reached: %s\", do2_error_said",
     "a host cause with its check words, a few dozen bytes, in the caller's words buffer"},
    {"launcher/chooser.cpp", "\": %s\", platform_cause_said",
     "a host cause with its check words, a few dozen bytes, in the 128 of the message line's end"},
    {"launcher/status.cpp", "\"%s: %s%s%s.\", more, do2_cause_said",
     "a cause of the status line's and its remedy, after a count of at most 30 bytes, which the line shortens to its "
     "73 columns; the 320 bytes hold any the port makes"},
    {"launcher/mend.cpp", "a file system is mounted inside it at %s",
     "the mount's path spelled in a Shown's text, with 75 bytes of words in the 128 more of the buffer"},
    {"launcher/mend.cpp", "though its listing of %s found nothing in it",
     "the folder's path spelled in a Shown's text, with a host cause and 60 bytes of words in the 256 more of the "
     "buffer"},
    {"runtime/startup.cpp", "into the data folder %s%s, which --game takes",
     "the data folder's path, held in DO2_PATH_SIZE bytes, spelled in its 4 * DO2_PATH_SIZE + 1, with the note of "
     "a relative HOME and the words within the 256 bytes more of the buffer"},
    {"runtime/startup.cpp", "imports %s into the data folder %s%s, which --game",
     "the data folder's path, held in DO2_PATH_SIZE bytes, spelled in its 4 * DO2_PATH_SIZE + 1, with the note of "
     "a relative HOME and the words within the 256 bytes more of the buffer"},
    {"runtime/main_options.cpp", "\"bad %s '%s': %s\"",
     "the word quoted to at most 60 bytes, with the option's name and the port's words, in bad_value's 320"},
    {"runtime/main_options.cpp", "\"%s: the value is the next word: %s\"",
     "the word spelled into 61 bytes (\"...\" past them) and the option's own form, in bad_value's 320"},
    {"runtime/main_options.cpp", "\"%s: the value is the next word: %s %s\"",
     "the word and its value each spelled into 61 bytes (\"...\" past them), and the option's name, in "
     "bad_value's 320"},
    {"runtime/main_options.cpp", "\"%s: %s takes no value\"",
     "the word spelled into 61 bytes (\"...\" past them) and the option's name, in bad_value's 320"},
    {"runtime/main_options.cpp", "after --run: options go before --run",
     "the word quoted to at most 60 bytes and the port's words, in bad_value's 320"},
    {"runtime/main_options.cpp", "no program '%s': --run takes do2",
     "the name quoted to at most 60 bytes, then the program names, counted into bad_value's 320"},
    {"runtime/main_options.cpp", "--run %s: at most %d words after the program",
     "the name quoted to at most 60 bytes and the port's words, in bad_value's 320"},
    {"runtime/main_options.cpp", "\"%s/%s%s%s\", spelled, DO2_DATA_BELOW_HOME",
     "HOME quoted to at most DO2_PATH_SIZE bytes, the folder below it and the port's note of a relative HOME, "
     "within 4 * DO2_PATH_SIZE + 160"},
    {"machine/platform_drivers.cpp", "sep, shown[i]", "SDL's own driver names, no outside text"},
    {"machine/platform.cpp", "XDG_RUNTIME_DIR (%s)",
     "the folder quoted to at most 80 bytes (4 * 80 + 3 spelled), a cause and the words, within 512: not absolute, "
     "not there, not looked at, no folder",
     4},
    {"machine/platform.cpp", "the display DISPLAY names (%s)\"",
     "the display quoted to at most 80 bytes (4 * 80 + 3 spelled) and the words, within 384"},
    {"machine/platform.cpp", "the display WAYLAND_DISPLAY names (%s)\"",
     "the display quoted to at most 80 bytes (4 * 80 + 3 spelled) and the words, within 384"},
    {"machine/platform_file.cpp", "\" or its group %s\" : \"its group %s\"",
     "the group's name spelled into its 4 * 64 + 1 bytes (shortened with \"...\" past them), with 17 bytes of "
     "words in the 64 more of the buffer"},
    {"machine/heap.cpp", ", the loads of %s and %u other %s holding",
     "a DOS name's words (at most DOS_SAID_MAX) after the heap's own words, within 160 + DOS_SAID_MAX"},
    {"machine/heap.cpp", ", the load of %s holding",
     "a DOS name's words (at most DOS_SAID_MAX) after the heap's own words, within 96 + DOS_SAID_MAX: of the "
     "list's blocks and of its room",
     2},
    {"machine/dos_file.cpp", "lead[0] ? \" \" : \"\", platform_spelled(path, folder",
     "a path the DOS layer holds (at most DOS_PATH_MAX) spelled in 4 * DOS_PATH_MAX + 1, into the callers' "
     "DOS_SAID_PATH_MAX"},
    {"machine/dos_file.cpp", "\"%s in %s\", noun",
     "the game folder (at most DOS_PATH_MAX) spelled in 4 * DOS_PATH_MAX + 1, in 64 bytes more"},
    {"machine/crt_shim.cpp", "would write through a null pointer",
     "a DOS name's words (at most DOS_SAID_MAX) and a routine's name, within DOS_SAID_MAX + 64: with the heap's "
     "cause and without",
     2},
    {"machine/platform_fault.cpp", "\"%s \\\"%s\\\" %s\", label, shown",
     "a part of the switch quoted to at most 40 bytes and the words, within the 768 of its line"},
    {"launcher/import.cpp", "\"Could not unpack %s: %s\"",
     "texts spelled into buffers the line's is the sum of; the status line then fits it to its columns"},
    {"translated/loader/picture_bank6.cpp", "no memory for an item of %s",
     "a DOS name's words (at most DOS_SAID_MAX), within DOS_SAID_MAX + 32"},
    {"translated/loader/loader.cpp", "\"%s: %s\", dos_said_name",
     "a DOS name's words (at most SAID) and a cause, within SAID + 160"},
    {"translated/loader/loader.cpp", "no memory for the song in %s",
     "a DOS name's words (at most SAID), within SAID + 160"},
    {"translated/loader/data_bank.cpp", "no memory for an item of %s",
     "a DOS name's words (at most DOS_SAID_MAX), into the callers' DOS_SAID_MAX + 64"},
    // Formats handed on as they are, which the check cannot read.
    {"machine/platform_line.cpp", "", "the line builder itself, which grows to each line: its measure and its "
     "write", 2},
    {"launcher/import.cpp", "(message, size, format, args)",
     "the import's status line, whose callers fit every name to its columns"},
    {"launcher/zip.cpp", "(nullptr, 0",
     "measures where a message names its entry, before and through its conversion; writes nothing", 2},
    {"launcher/zip.cpp", "(message, message_size, fmt, ap)",
     "the extractor's message: one entry's name (at most 255 bytes, 4 x 255 spelled), the archive's (one of the "
     "import's own names) and the words, within ZIP_ERROR_SIZE; a name held twice is one of DOS's, of 12"},
};

// Whether an argument's code quotes a text from outside the port: it calls
// or names a spelling (platform_quoted, platform_spelled*, env_shown,
// dos_said_*) or a buffer that holds one ("shown", "spelled", "said"), or
// the text of a Shown of `shown` (a.text, out->text).
bool quotes_outside_text(const std::string &code, const std::vector<std::string> &shown) {
    for (size_t i = 0; i < code.size();) {
        if (!is_name_char(code[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < code.size() && is_name_char(code[end])) ++end;
        const std::string name = code.substr(i, end - i);
        for (const char *mark : {"quoted", "shown", "spelled", "said"})
            if (name.find(mark) != std::string::npos) return true;
        size_t member = end;
        while (member < code.size() && code[member] == ' ') ++member;
        if (code.compare(member, 1, ".") == 0)
            member += 1;
        else if (code.compare(member, 2, "->") == 0)
            member += 2;
        else
            member = std::string::npos;
        if (member != std::string::npos) {
            while (member < code.size() && code[member] == ' ') ++member;
            size_t k = member;
            while (k < code.size() && is_name_char(code[k])) ++k;
            const bool text = code.compare(member, k - member, "text") == 0;
            for (const std::string &s : shown)
                if (text && s == name) return true;
        }
        i = end;
    }
    return false;
}

// The calls of `files` that format a line into a buffer of their own with
// a quoted outside text in it (snprintf), or a format the check cannot read
// (vsnprintf): those that no row of kBoundedQuotes takes, as
// "file:line: call", and how many each row takes. A row takes the calls of
// its file whose text holds its snippet, up to its number of calls; a call
// past them is one the row does not take.
struct QuoteScan {
    std::vector<std::string> untaken;
    std::vector<int> taken;  // by the rows of kBoundedQuotes, in their order
};
QuoteScan quote_scan(const std::string &root, const std::vector<std::string> &files) {
    QuoteScan scan;
    const size_t rows = sizeof kBoundedQuotes / sizeof kBoundedQuotes[0];
    scan.taken.assign(rows, 0);
    for (const std::string &file : files) {
        const std::string src = source_text(root + "/" + file);
        const std::vector<std::string> shown = shown_names(src);
        for (const SourceCall &c : source_calls(src, {"snprintf", "vsnprintf"})) {
            const bool handed_on = c.name == "vsnprintf";
            bool quotes = false;
            // The buffer and its size are no part of the line.
            for (size_t a = 2; a < c.args.size(); ++a) quotes |= quotes_outside_text(c.args[a], shown);
            if (!handed_on && !quotes) continue;
            size_t r = 0;
            for (; r < rows; ++r) {
                const Allowed &a = kBoundedQuotes[r];
                if (file == a.file && c.call.find(a.snippet) != std::string::npos && scan.taken[r] < a.calls) break;
            }
            if (r < rows)
                ++scan.taken[r];
            else
                scan.untaken.push_back(file + ":" + std::to_string(c.line) + ": " + c.call);
        }
    }
    return scan;
}

std::vector<std::string> lines_into_own_buffers(const std::string &root, const std::vector<std::string> &files) {
    return quote_scan(root, files).untaken;
}

// No line that quotes a text from outside the port is cut where a buffer of
// its own ends: each is built by the line builder or written straight to
// its stream, but for the ones listed, whose buffers hold them whole.
TEST(StderrLinesSources, NoLineQuotesAnOutsideTextIntoABufferItCanOutgrow) {
    EXPECT_EQ(port_report(lines_into_own_buffers), "")
        << "lines formatted into a buffer of their own with an outside text in them";
    // Every row still takes as many calls as it names: a kept line that went
    // stays out of the list, and a row's number is the calls it vouches for.
    const std::string root = DO2_SOURCE_ROOT;
    const QuoteScan scan = quote_scan(root, port_sources(root));
    for (size_t r = 0; r < scan.taken.size(); ++r) {
        const Allowed &a = kBoundedQuotes[r];
        EXPECT_EQ(scan.taken[r], a.calls) << a.file << ": " << a.snippet;
    }
}

// The quote check on sources of its own: each row is one source file, and
// the calls it finds.
TEST(StderrLinesSources, TheQuoteCheckFindsALineFormattedIntoABuffer) {
    struct Case {
        const char *source;
        int found;
        const char *file = "a.cpp";  // below machine/
    } const cases[] = {
        {"std::snprintf(line, sizeof line, \"do2: %s is gone\\n\", platform_quoted(path));", 1},
        {"std::snprintf(line, sizeof line, \"do2: %s\\n\", platform_spelled(p, shown, sizeof shown));", 1},
        {"std::snprintf(need, sizeof need,\n    \"the X display (%s)\", env_shown(x11));", 1},
        {"std::snprintf(what, sizeof what, \"%s: %s\", said, cause);", 1},
        {"std::vsnprintf(why, size, fmt, ap);", 1},
        {"std::snprintf(shown, sizeof shown, \"%s\", dir);", 0},
        {"std::snprintf(why, sizeof why, \"cannot be read: %s\", std::strerror(error));", 0},
        {"std::fprintf(stderr, \"do2: %s\\n\", platform_quoted(path));", 0},
        {"// std::snprintf(l, sizeof l, \"%s\", platform_quoted(p));", 0},
        {"const char *t = \"snprintf(l, 9, \\\"%s\\\", shown)\";", 0},
        // A Shown's text, by its variable's name or through a pointer.
        {"Shown a;\nchar small[32];\nstd::snprintf(small, sizeof small, \"do2: left %s\", a.text);", 1},
        {"Shown b, *out = nullptr;\nstd::snprintf(l, sizeof l, \"%s and %s\", b.text, out->text);", 1},
        {"Shown a, b;\nstd::snprintf(l, sizeof l, \"do2: %s\", b . text);", 1},
        {"struct Other { char text[8]; } a;\nstd::snprintf(l, sizeof l, \"do2: %s\", a.text);", 0},
        // A listed site takes its own call, not a further one of the same
        // words: the row of machine/heap.cpp's ", the loads of %s and %u
        // other %s holding" takes one, that of machine/platform_line.cpp two.
        {"std::snprintf(w, sizeof w, \", the loads of %s and %u other %s holding\", said, n, f);", 0, "heap.cpp"},
        {"std::snprintf(w, sizeof w, \", the loads of %s and %u other %s holding\", said, n, f);\n"
         "std::snprintf(small, 8, \", the loads of %s and %u other %s holding\", said, n, f);",
         1, "heap.cpp"},
        {"std::vsnprintf(nullptr, 0, fmt, copy);\nstd::vsnprintf(text, size, fmt, ap);", 0, "platform_line.cpp"},
        {"std::vsnprintf(nullptr, 0, fmt, copy);\nstd::vsnprintf(text, size, fmt, ap);\n"
         "std::vsnprintf(small, 8, fmt, ap);",
         1, "platform_line.cpp"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(found_in(lines_into_own_buffers, k.source, k.file), k.found) << k.source;
}

// The check itself, on sources of its own: each row is one source file; a
// write found is one that does not begin with "do2:".
TEST(StderrLinesSources, TheCheckFindsEveryFormOfAWriteToStderr) {
    struct Case {
        const char *source;
        int found;
    } const cases[] = {
        {"std::fprintf(stderr, \"%s: bad header\\n\", path);", 1},
        {"std::fputs(\"Failed to initialize platform\\n\", stderr);", 1},
        {"fprintf(stderr,\n        \"audio: no output device\\n\");", 1},
        {"std::fprintf(\n    stderr, \"x\");\nstd::fprintf(stderr, \"y\");", 2},
        {"std::fprintf(stderr, \"do2: %s: bad header\\n\", path);", 0},
        {"std::fprintf(stderr,\n             \"do2: the game folder %s\\n\", f);", 0},
        {"std::fprintf(out, \"Usage: %s\\n\", argv0);", 0},
        {"std::snprintf(buf, sizeof buf, \"stderr %d\", n);", 0},
        {"// std::fprintf(stderr, \"bad\\n\");", 0},
        {"/* std::fputs(\"bad\\n\", stderr); */", 0},
        {"const char *t = \"fprintf(stderr, \\\"x\\\")\";", 0},
        {"std::fprintf(my_stderr, \"x\\n\");", 0},
        {"std::fputs(\"a \\\"quoted\\\" word\\n\", stderr);", 1},
    };
    for (const Case &k : cases) EXPECT_EQ(found_in(lines_without_the_prefix, k.source), k.found) << k.source;
}

}  // namespace
