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
#include <string>
#include <vector>

#include "tests/support/source_scan.h"

namespace {

// Writes to stderr that need not begin with "do2:": the file, a snippet of
// the call and why.
struct Allowed {
    const char *file;
    const char *snippet;
    const char *reason;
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
    {"runtime/startup.cpp", "no_display, stderr", "a line made by platform_display_found, which begins with do2:"},
    {"runtime/startup.cpp", "PLATFORM_NO_DISPLAY, stderr", "a line of the platform's, which begins with do2:"},
    {"runtime/startup.cpp", "replaced", "a line made by main_launcher_replaced_line, which begins with do2:"},
    {"runtime/startup.cpp", "audio_line, stderr", "a line made by audio_driver_unknown, which begins with do2:"},
    {"runtime/runner.cpp", "\" %s\", platform_spelled(r->args", "the execution trace, only with DO2_TRACE_EXEC"},
    {"runtime/runner.cpp", "'\\n', stderr", "the end of the execution trace's line"},
    {"runtime/call.cpp", "(x%u)", "the rest of a fault report's line, which begins with do2:"},
    {"runtime/call.cpp", "'\\n', stderr", "the end of a fault report's line"},
    {"translated/modex_screen/modex_retrace.cpp", "status port %03Xh", "said only with --verbose"},
    {"launcher/cheat.cpp", "rule", "the cheat's banner, a frame of equals signs round its line"},
    {"launcher/cheat.cpp", "[CHEAT]", "the cheat's banner line"},
};

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// One write to stderr: its line, the call's text and the first string
// literal's contents.
struct StderrWrite {
    int line;
    std::string call;
    std::string first;
    bool has_literal;
};

// Every call of the writing functions in `src` that names stderr, outside
// comments and literals.
std::vector<StderrWrite> stderr_writes(const std::string &src) {
    static const char *const kWriters[] = {"fprintf", "vfprintf", "fputs", "fputc", "perror"};
    std::vector<StderrWrite> found;
    int line = 1;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') ++i;
            --i;
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            for (i += 2; i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/'); ++i)
                if (src[i] == '\n') ++line;
            ++i;
        } else if (c == '"' || c == '\'') {
            for (++i; i < src.size() && src[i] != c; ++i)
                if (src[i] == '\\') ++i;
        } else if (is_name_char(c) && (i == 0 || !is_name_char(src[i - 1]))) {
            size_t end = i;
            while (end < src.size() && is_name_char(src[end])) ++end;
            const std::string name = src.substr(i, end - i);
            size_t open = end;
            while (open < src.size() && (src[open] == ' ' || src[open] == '\n')) ++open;
            bool writer = false;
            for (const char *w : kWriters) writer |= name == w;
            if (!writer || open >= src.size() || src[open] != '(') {
                i = end - 1;
                continue;
            }
            // The call up to its closing parenthesis: its code (literals
            // blanked) and its first literal.
            StderrWrite w{line, "", "", false};
            std::string code;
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
                    code += "\"\"";
                    continue;
                }
                w.call += d;
                code += d;
                if (d == '(') ++depth;
                if (d == ')' && --depth == 0) break;
            }
            bool to_stderr = false;
            for (size_t at = code.find("stderr"); at != std::string::npos; at = code.find("stderr", at + 1))
                to_stderr |= (at == 0 || !is_name_char(code[at - 1])) &&
                             (at + 6 >= code.size() || !is_name_char(code[at + 6]));
            if (to_stderr) found.push_back(w);
            i = end - 1;
        }
    }
    return found;
}

// The writes of `files` whose text does not begin with "do2:" and that no
// row of kAllowed takes, as "file:line: call".
std::vector<std::string> lines_without_the_prefix(const std::string &root, const std::vector<std::string> &files) {
    std::vector<std::string> out;
    for (const std::string &file : files) {
        for (const StderrWrite &w : stderr_writes(source_text(root + "/" + file))) {
            if (w.has_literal && w.first.rfind("do2:", 0) == 0) continue;
            bool allowed = false;
            for (const Allowed &a : kAllowed) allowed |= file == a.file && w.call.find(a.snippet) != std::string::npos;
            if (!allowed) out.push_back(file + ":" + std::to_string(w.line) + ": " + w.call);
        }
    }
    return out;
}

TEST(StderrLinesSources, EveryLineOnAUsersPathBeginsWithTheName) {
    const std::string root = DO2_SOURCE_ROOT;
    const std::vector<std::string> files = port_sources(root);
    ASSERT_GT(files.size(), 100u) << "the sources are not at " << root;
    std::string report;
    for (const std::string &line : lines_without_the_prefix(root, files)) report += line + "\n";
    EXPECT_EQ(report, "") << "lines to standard error that do not begin with \"do2:\"";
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
    ASSERT_EQ(mkdir("src", 0755), 0);
    ASSERT_EQ(mkdir("src/machine", 0755), 0);
    for (const Case &k : cases) {
        FILE *f = std::fopen("src/machine/a.cpp", "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "void f() {\n%s\n}\n", k.source);
        std::fclose(f);
        EXPECT_EQ((int)lines_without_the_prefix("src", {"machine/a.cpp"}).size(), k.found) << k.source;
    }
}

}  // namespace
