// Every host file the port opens goes through the one file layer
// (machine/platform_read.*, machine/platform_file.*, its in-place stream
// machine/platform_inplace.*, and the lock files of machine/platform_lock.*):
// the sources of the
// port's areas call no other open of a host path. The check reads the
// sources as they stand in the checkout, with comments and the texts of
// string and character literals left out, so that a name in a message or a
// comment is no call.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/source_scan.h"
#include "tests/support/std_regex.h"

namespace {

// The file layer itself.
const char *const kLayer[] = {"machine/platform_read.cpp", "machine/platform_file.cpp", "machine/platform_inplace.cpp",
                              "machine/platform_lock.cpp"};

// Opens outside the layer that must stay, each with its reason: the line
// of the named file that holds `snippet` may make the call.
struct Allowed {
    const char *file;
    const char *snippet;
    const char *reason;
};
const Allowed kAllowed[] = {
    {"runtime/startup.cpp", "open(\"/dev/null\"",
     "a standard descriptor the caller left closed gets the null device, on purpose a device and no file of "
     "the port, so that no file opened later takes its number"},
};

// Calls that open (or make) a host file by its path.
const std::regex kOpen(
    R"((^|[^A-Za-z0-9_])(std::)?(fopen|fopen64|freopen|open|open64|openat|creat|creat64|mkstemp|mkostemp|)"
    R"(tmpfile|SDL_RWFromFile|SDL_LoadWAV)\s*\(|std::(i|o)?fstream\b)");

// The source with comments removed and the insides of string and character
// literals blanked, lines kept where they were; with `texts`, the code
// blanked instead and the insides of string literals kept as written (their
// quotes too, so that two literals stay apart).
std::string code_only(const std::string &src, bool texts = false) {
    std::string out;
    out.reserve(src.size());
    enum { CODE, LINE, BLOCK, STR, CHR } state = CODE;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i], next = i + 1 < src.size() ? src[i + 1] : '\0';
        switch (state) {
        case CODE:
            if (c == '/' && next == '/') {
                state = LINE;
                ++i;
            } else if (c == '/' && next == '*') {
                state = BLOCK;
                ++i;
            } else {
                if (c == '"') state = STR;
                if (c == '\'') state = CHR;
                out += texts && c != '"' && c != '\n' ? ' ' : c;
            }
            break;
        case LINE:
            if (c == '\n') {
                state = CODE;
                out += c;
            }
            break;
        case BLOCK:
            if (c == '*' && next == '/') {
                state = CODE;
                ++i;
            } else if (c == '\n') {
                out += c;
            }
            break;
        case STR:
        case CHR:
            if (c == '\\') {
                if (texts && state == STR) {
                    out += c;
                    if (next != '\0') out += next;
                } else {
                    out += ' ';
                }
                ++i;
            } else if ((state == STR && c == '"') || (state == CHR && c == '\'')) {
                out += texts && state == CHR ? ' ' : c;
                state = CODE;
            } else {
                out += c == '\n' ? '\n' : texts && state == STR ? c : ' ';
            }
            break;
        }
    }
    return out;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// One kind of call that only a layer of its own may make: the calls, the
// layer's files, and the lines outside it that may make one all the same.
struct CallRule {
    const std::regex *call;
    const char *const *layer;
    size_t layer_count;
    const Allowed *allowed;
    size_t allowed_count;
};

// Every such call in `files`, as "file:line: text", outside the layer and
// the allowed lines.
std::vector<std::string> calls_outside(const CallRule &rule, const std::string &root,
                                       const std::vector<std::string> &files) {
    std::vector<std::string> found;
    for (const std::string &file : files) {
        bool layer = false;
        for (size_t l = 0; l < rule.layer_count; ++l) layer |= file == rule.layer[l];
        if (layer) continue;
        const std::string src = source_text(root + "/" + file);
        const std::vector<std::string> raw = lines_of(src), code = lines_of(code_only(src));
        for (size_t i = 0; i < code.size(); ++i) {
            if (!std::regex_search(code[i], *rule.call)) continue;
            bool allowed = false;
            for (size_t a = 0; a < rule.allowed_count; ++a)
                allowed |= file == rule.allowed[a].file && i < raw.size() &&
                           raw[i].find(rule.allowed[a].snippet) != std::string::npos;
            if (!allowed) found.push_back(file + ":" + std::to_string(i + 1) + ": " + raw[i]);
        }
    }
    return found;
}

const CallRule kOpenRule = {&kOpen, kLayer, sizeof kLayer / sizeof *kLayer, kAllowed, sizeof kAllowed / sizeof *kAllowed};

std::vector<std::string> opens_outside_the_layer(const std::string &root, const std::vector<std::string> &files) {
    return calls_outside(kOpenRule, root, files);
}

// The check itself, on sources of its own: each line is written into a file
// outside the layer and into the layer's first file; outside, a call is
// found on its own line, and inside it never is.
struct CheckCase {
    const char *line;
    bool found;
};
void check_the_check(const CallRule &rule, const CheckCase *cases, size_t count) {
    const std::string root = "src";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/machine").c_str(), 0755), 0);
    const std::string layer = rule.layer[0];
    for (size_t c = 0; c < count; ++c) {
        const CheckCase &k = cases[c];
        for (const std::string &name : {std::string("machine/a.cpp"), layer}) {
            FILE *f = std::fopen((root + "/" + name).c_str(), "wb");
            ASSERT_NE(f, nullptr) << name;
            std::fprintf(f, "int x;\n%s\n", k.line);
            std::fclose(f);
        }
        const std::vector<std::string> found = calls_outside(rule, root, {"machine/a.cpp"});
        EXPECT_EQ(found.size(), k.found ? 1u : 0u) << k.line;
        if (k.found && !found.empty()) {
            EXPECT_EQ(found[0].rfind("machine/a.cpp:2: ", 0), 0u) << found[0];
        }
        // Inside the layer the same line is no finding.
        EXPECT_TRUE(calls_outside(rule, root, {layer}).empty()) << k.line;
    }
}

TEST(FileLayerSources, NoCodeOutsideTheLayerOpensAHostFile) {
    const std::string root = DO2_SOURCE_ROOT;
    const std::vector<std::string> files = port_sources(root);
    ASSERT_GT(files.size(), 100u) << "the sources are not at " << root;
    for (const char *l : kLayer) {
        bool there = false;
        for (const std::string &f : files) there |= f == l;
        EXPECT_TRUE(there) << l;
    }
    std::string report;
    for (const std::string &line : opens_outside_the_layer(root, files)) report += line + "\n";
    EXPECT_EQ(report, "") << "host files opened outside the file layer of machine/platform_read, platform_file, platform_inplace and "
                              "platform_lock";
}

// Every listing of a host folder goes through the one listing of the file
// layer (machine/platform_folder.*), which tells a listing that failed from
// one that came to its end: no other code opens or reads a folder.
const char *const kListingLayer[] = {"machine/platform_folder.cpp"};
const std::regex kListing(R"((^|[^A-Za-z0-9_])(::)?(opendir|fdopendir|readdir|readdir_r|readdir64|scandir|scandirat|)"
                          R"(getdents|getdents64|glob|std::filesystem::(recursive_)?directory_iterator)\s*\()");

const CallRule kListingRule = {&kListing, kListingLayer, sizeof kListingLayer / sizeof *kListingLayer, nullptr, 0};

TEST(FileLayerSources, NoCodeOutsideTheLayerListsAFolder) {
    const std::string root = DO2_SOURCE_ROOT;
    const std::vector<std::string> files = port_sources(root);
    ASSERT_GT(files.size(), 100u) << "the sources are not at " << root;
    std::string report;
    for (const std::string &line : calls_outside(kListingRule, root, files)) report += line + "\n";
    EXPECT_EQ(report, "") << "folders listed outside machine/platform_folder";
}

TEST(FileLayerSources, TheListingCheckFindsEveryFormOfAListing) {
    const CheckCase cases[] = {
        {"DIR *d = opendir(path);", true},
        {"DIR *d = ::opendir(path);", true},
        {"while (dirent *e = readdir(d)) {", true},
        {"DIR *d = fdopendir(fd);", true},
        {"int n = scandir(path, &list, nullptr, alphasort);", true},
        {"DIR *d = platform_folder_open(path);", false},
        {"struct dirent *e = platform_folder_next(d, &error);", false},
        {"// listed with readdir(d) once", false},
        {"puts(\"opendir(x) failed\");", false},
        {"closedir(d);", false},
    };
    check_the_check(kListingRule, cases, sizeof cases / sizeof *cases);
}

// The check itself, on sources of its own: every form of a host open is
// found, and what only names one (a comment, a text, another routine whose
// name ends in "open") is not.
TEST(FileLayerSources, TheCheckFindsEveryFormOfAnOpenAndNothingElse) {
    const CheckCase cases[] = {
        {"FILE *f = std::fopen(path, \"rb\");", true},
        {"FILE *f = fopen(path, \"wb\");", true},
        {"int fd = open(path, O_RDONLY);", true},
        {"int fd = ::open(path, O_RDONLY);", true},
        {"int fd = openat(dir, name, O_RDONLY);", true},
        {"int fd = creat (path, 0644);", true},
        {"freopen(path, \"w\", stderr);", true},
        {"SDL_RWops *rw = SDL_RWFromFile(path, \"rb\");", true},
        {"SDL_LoadWAV(path, &spec, &buf, &len);", true},
        {"std::ifstream in(path);", true},
        {"std::ofstream out(path);", true},
        {"int fd = mkstemp(name);", true},
        {"// opened with fopen(path) in the old days", false},
        {"/* fopen(path) */ int x = 0;", false},
        {"puts(\"fopen(a, b) failed\");", false},
        {"int h = dos_open(name, 0, 0);", false},
        {"FILE *f = platform_read_open(path, \"rb\", 0, &info);", false},
        {"s_fopen(c);", false},
        {"SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len);", false},
        {"SDL_RWFromConstMem(data, size);", false},
        {"std::ifstream in; in.open(path);", true},
        {"f.opened(x);", false},
    };
    check_the_check(kOpenRule, cases, sizeof cases / sizeof *cases);
}

// Every host call of the kinds the switch of machine/platform_fault.h fails
// (an open, a read, a write, a close whose result counts, a rename, a flush,
// a listing, a look at a file, a file's bits given) that the file layer, the DOS layer, the
// C-library streams, the dispatcher and the launcher's data folder, guard,
// import, archives and settings make asks it first: the ask stands on the
// call's line or on the line before it, so that a test can fail every one
// of them in turn.
const char *const kAskingFiles[] = {
    "machine/platform_file.cpp",
    "machine/platform_read.cpp",
    "machine/platform_inplace.cpp",
    "machine/platform_folder.cpp",
    "machine/platform_lock.cpp",
    "machine/dos_file.cpp",
    "machine/dos_int.cpp",
    "machine/crt_stream.cpp",
    "launcher/datadir.cpp",
    "launcher/dataguard.cpp",
    "launcher/stage.cpp",
    "launcher/mend.cpp",
    "launcher/import.cpp",
    "launcher/carry.cpp",
    "launcher/config.cpp",
    "launcher/zip.cpp",
    "runtime/dispatcher.cpp",
};

const std::regex kHostCall(
    R"((^|[^A-Za-z0-9_.>])(std::|::)?(open|openat|fopen|mkstemp|mkostemp|read|pread|fread|fgets|getc|fgetc|getline|)"
    R"(write|pwrite|fwrite|fputs|fputc|putc|fprintf|vfprintf|close|fclose|rename|renameat|renameat2|renamex_np|)"
    R"(fsync|fdatasync|fflush|opendir|fdopendir|readdir|nftw|scandir|stat|lstat|fstat|fstatat|chmod|fchmod)\s*\(|)"
    R"(\bsyscall\s*\(\s*SYS_(renameat2|fsync|fdatasync)\b)");
// What needs no ask: the standard streams, and a close whose result is
// dropped (its failure changes nothing the caller does).
const std::regex kStandardStream(R"(\b(stderr|stdout)\b)");
const std::regex kDroppedClose(R"(^\s*(if\s*\(.*\)\s*)?(std::)?f?close\s*\([^;]*\);\s*$)");
const Allowed kUnasked[] = {
    {"machine/platform_folder.cpp", "plain_open", "the listing seam's default, asked in platform_folder_open"},
    {"machine/platform_folder.cpp", "plain_next", "the listing seam's default, asked in platform_folder_next"},
    {"launcher/dataguard.cpp", "renamex_np(a, b",
     "asked at the top of do2_folder_exchange, above the platform's forms"},
    {"launcher/dataguard.cpp", "syscall(SYS_renameat2",
     "asked at the top of do2_folder_exchange, above the platform's forms"},
};

// Whether a line of code ends a statement or a block's head, so that the
// next line begins a statement of its own.
bool statement_ends(const std::string &line) {
    const size_t last = line.find_last_not_of(" \t\r");
    return last == std::string::npos || std::strchr(";{}:", line[last]) != nullptr;
}

std::vector<std::string> unasked_calls(const std::string &root, const std::vector<std::string> &files) {
    std::vector<std::string> found;
    for (const std::string &file : files) {
        const std::string src = source_text(root + "/" + file);
        const std::vector<std::string> raw = lines_of(src), code = lines_of(code_only(src));
        for (size_t i = 0; i < code.size(); ++i) {
            if (!std::regex_search(code[i], kHostCall) || std::regex_search(code[i], kStandardStream) ||
                std::regex_search(code[i], kDroppedClose))
                continue;
            // The statement's lines up to the call's.
            bool asked = code[i].find("platform_fault") != std::string::npos;
            for (size_t j = i; j > 0 && !asked && !statement_ends(code[j - 1]); --j)
                asked = code[j - 1].find("platform_fault") != std::string::npos;
            bool allowed = false;
            for (const Allowed &a : kUnasked) allowed |= file == a.file && raw[i].find(a.snippet) != std::string::npos;
            if (!asked && !allowed) found.push_back(file + ":" + std::to_string(i + 1) + ": " + raw[i]);
        }
    }
    return found;
}

TEST(FileLayerSources, EveryHostCallThatCanFailAsksTheFaultSwitchFirst) {
    const std::string root = DO2_SOURCE_ROOT;
    std::vector<std::string> files;
    for (const char *f : kAskingFiles) {
        EXPECT_NE(source_text(root + "/" + f), "") << f << " is not at " << root;
        files.push_back(f);
    }
    std::string report;
    for (const std::string &line : unasked_calls(root, files)) report += line + "\n";
    EXPECT_EQ(report, "") << "host calls made without asking machine/platform_fault first";
}

TEST(FileLayerSources, TheAskCheckFindsEveryKindOfCallWithoutItsAsk) {
    const CheckCase cases[] = {
        {"int fd = open(path, O_RDONLY);", true},
        {"size_t n = std::fread(buf, 1, n, f);", true},
        {"if (std::fgets(line, sizeof line, f) == nullptr) return;", true},
        {"while ((c = std::getc(in)) != EOF) {", true},
        {"ssize_t w = pwrite(fd, buf, n, 0);", true},
        {"n = std::fprintf(out, \"%s\\n\", text);", true},
        {"if (std::fclose(f) != 0) failed = true;", true},
        {"int r = close(fd);", true},
        {"if (std::rename(a, b) == 0) return 0;", true},
        {"if (std::fflush(out) != 0) return -1;", true},
        {"if (fsync(fd) != 0) return -1;", true},
        {"DIR *d = opendir(path);", true},
        {"nftw(path, entry, 16, FTW_PHYS);", true},
        {"if (stat(path, &st) != 0) return -1;", true},
        {"return lstat(path, st);", true},
        {"return (int)syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);", true},
        {"int e = fstat(fd, &st);", true},
        {"if (fchmod(fd, mode) == 0) return 0;", true},
        {"if (chmod(path, 0700) != 0) c.unkept = errno;", true},
        {"size_t n = platform_fault_stream(PLATFORM_CALL_READ, f) ? 0 : std::fread(buf, 1, n, f);", false},
        {"if (platform_fault(PLATFORM_CALL_STAT) || stat(path, &st) != 0) return -1;", false},
        {"if (x && platform_fault(PLATFORM_CALL_STAT) == 0 &&\n    stat(path, &st) == 0) return 0;", false},
        {"n = platform_fault_stream(PLATFORM_CALL_WRITE, out)\n        ? -1\n        : std::fprintf(out, \"%d\", n);", false},
        {"if (stat(path, &st) != 0) return -1;\nplatform_fault(PLATFORM_CALL_STAT);", true},  // asked after
        {"std::fclose(in);", false},
        {"if (fd >= 0) close(fd);", false},
        {"std::fprintf(stderr, \"do2: %s\\n\", path);", false},
        {"std::fflush(stdout);", false},
        {"FILE *f = fdopen(fd, mode);", false},
        {"struct stat st;", false},
        {"platform_folder_close(dir);", false},
        {"// read(fd) once", false},
        {"FILE *f = platform_read_open(path, \"rb\", 0, &info);", false},
    };
    ASSERT_EQ(mkdir("src", 0755), 0);
    ASSERT_EQ(mkdir("src/machine", 0755), 0);
    for (const CheckCase &k : cases) {
        FILE *f = std::fopen("src/machine/a.cpp", "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "int x;\n%s\n", k.line);
        std::fclose(f);
        const std::vector<std::string> found = unasked_calls("src", {"machine/a.cpp"});
        EXPECT_EQ(found.size(), k.found ? 1u : 0u) << k.line;
        if (k.found && !found.empty()) {
            EXPECT_EQ(found[0].rfind("machine/a.cpp:2: ", 0), 0u) << found[0];
        }
    }
}

// Every line that quotes the cause of a failure takes its words through the
// file layer's rule (platform_cause_said, platform_error_said,
// platform_made_cause_said, or the launcher's do2_cause_said over them), so
// that no line says a damaged file system's cause without its check. The
// words of an error number (strerror, platform_file_cause), and a cause
// that arrives in words already (a record's `cause`, such as an open's
// PlatformReadInfo), are taken outside the rule's own file only in a
// statement that gives them to the rule, to a line builder that applies it,
// or that keeps them whole for a later line, which then says them through
// the rule; or for an error the code names itself (ENAMETOOLONG), which is
// never a damaged file system's. Words kept whole into a buffer that the
// function then returns are no keeping: its caller would print them as
// they are. The host's own ways of saying errno's words (%m in a format,
// perror, the err.h family) never take the rule.
const char *const kCauseLayer[] = {"machine/platform_file.cpp", "machine/platform_file.h"};
const std::regex kCauseWords(
    R"((^|[^A-Za-z0-9_])(std::)?(strerror|strerror_r|strerror_l|strerrordesc_np|platform_file_cause)\s*\()");
// A cause in words that a record holds: its `cause` read (not written into,
// nor measured).
const std::regex kCauseText(R"((\.|->)\s*cause\b)");
// What of a statement is no reading of a record's cause: a buffer written
// into (the first argument of snprintf) and a size taken.
const std::regex kWrittenInto(R"((snprintf\s*\(\s*)[^,;]*,)");
const std::regex kSizeTaken(R"(sizeof\s*\(?\s*[A-Za-z_][A-Za-z0-9_]*(\s*(\.|->)\s*[A-Za-z_][A-Za-z0-9_]*)*\s*\)?)");
// The host's own sayings of errno's words: called, or %m in a format.
const std::regex kHostSaying(R"((^|[^A-Za-z0-9_.>])(std::)?(perror|warn|err|vwarn|verr)\s*\()");
const std::regex kFormatCall(R"((^|[^A-Za-z0-9_])(std::)?(v?[fsd]?n?printf|syslog|vsyslog)\s*\()");
// The rule, and the line builders that apply it to the cause they are given.
const std::regex kCauseRule(R"((^|[^A-Za-z0-9_])(platform_cause_said|platform_error_said|platform_made_cause_said|)"
                            R"(do2_cause_said|do2_error_said|do2_made_error_said|launcher_status_cause(_kept)?|)"
                            R"(launcher_status_(named_)?error(_remedy)?|launcher_status_named_more|say_cause|)"
                            R"(set_message|say_left_why|left_status|say_unreadable|launcher_status_subject|)"
                            R"(aside_look|refuse_needed)\s*\()");
// A statement that adds the check words itself, for a state that only a
// damaged disk makes whatever the cause (a folder that lists nothing and is
// not empty).
const std::regex kCauseChecked(R"((^|[^A-Za-z0-9_])PLATFORM_CHECK_WORDS([^A-Za-z0-9_]|$))");
// A cause kept whole: its words alone into a buffer ("%s"), or handed to
// what keeps them for the line that says them later (the mend's kept stage,
// the import's first skipped entry).
const std::regex kCauseKept(R"(snprintf\s*\([^;]*"%s"\s*,[^;]*((strerror|platform_file_cause)\s*\(|(\.|->)\s*cause\b)|)"
                            R"((^|[^A-Za-z0-9_])(keep|note_passed|note_skip)\s*\()");
// The buffer a keeping writes into.
const std::regex kKeptInto(R"(snprintf\s*\(\s*([^,;]*[^,;\s])\s*,)");
// An error the code names itself.
const std::regex kNamedError(R"((strerror|platform_file_cause)\s*\(\s*E[A-Z0-9]+\s*\))");
const Allowed kCauseUnsaid[] = {
    {"runtime/startup.cpp", "no descriptor for its pipe",
     "the signal watcher's pipe: no file, folder or disk has a cause there"},
    {"runtime/startup.cpp", "std::strerror(made)",
     "the signal watcher's thread: pthread_create's cause, no file system's"},
    {"launcher/config.cpp", "const char *cause = no_folder ? g_config_folder_error.cause : platform_file_cause(error)",
     "the unsaved settings' cause, kept for its lines below, which say it through do2_error_said and the status line"},
    {"launcher/dataguard.cpp", "return platform_file_cause(error);",
     "lock_cause: the lock's cause in words, which its lines say through do2_error_said"},
    {"launcher/zip.cpp", "const char *text = cause ? strerror(cause)",
     "the archive's unread cause, kept for the lines below: standard error's takes the rule, the message's is the "
     "import's cause, said through it"},
    {"launcher/zip.cpp", "verb, name, info.cause);",
     "the archive's unopened cause in the message, which is the import's cause, said through the rule"},
    {"launcher/zip.cpp", "const char *cause = bounded ? platform_file_cause(error)",
     "the unpacked file's cause, kept for the lines below: standard error's takes the rule, the message's is the "
     "import's cause, said through it"},
};

// Whether a string literal's text holds the conversion %m (errno's words).
bool says_errno_words(const std::string &texts) {
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        if (texts[i] != '%') continue;
        if (texts[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < texts.size() && std::strchr("-+ #0123456789.", texts[j]) != nullptr) ++j;
        if (j < texts.size() && texts[j] == 'm') return true;
    }
    return false;
}

// Whether the function whose statement ends at line `last` returns `buffer`
// before its end (the next line that begins with a closing brace).
bool returned_later(const std::vector<std::string> &code, size_t last, const std::string &buffer) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::regex returned(R"((^|[^A-Za-z0-9_])return\s*\(?\s*)" + std::regex_replace(buffer, special, R"(\$&)") +
                              R"(\s*\)?\s*;)");
    for (size_t j = last + 1; j < code.size() && (code[j].empty() || code[j][0] != '}'); ++j)
        if (std::regex_search(code[j], returned)) return true;
    return false;
}

// Every statement outside the rule's file that takes a cause's words
// without the rule, as "file:line: text" of the line that takes them.
std::vector<std::string> causes_unsaid(const std::string &root, const std::vector<std::string> &files) {
    std::vector<std::string> found;
    for (const std::string &file : files) {
        bool layer = false;
        for (const char *l : kCauseLayer) layer |= file == l;
        if (layer) continue;
        const std::string src = source_text(root + "/" + file);
        const std::vector<std::string> raw = lines_of(src), code = lines_of(code_only(src)),
                                       texts = lines_of(code_only(src, true));
        for (size_t i = 0; i < code.size(); ++i) {
            // The whole statement: from the line after the last one that
            // ends one, to the line that ends it.
            size_t first = i, last = i;
            while (first > 0 && !statement_ends(code[first - 1])) --first;
            while (last + 1 < code.size() && !statement_ends(code[last])) ++last;
            std::string statement, statement_raw;
            for (size_t j = first; j <= last; ++j) {
                statement += code[j] + " ";
                if (j < raw.size()) statement_raw += raw[j] + " ";
            }
            bool allowed = false;
            for (const Allowed &a : kCauseUnsaid)
                for (size_t j = first; j <= last && j < raw.size(); ++j)
                    allowed |= file == a.file && raw[j].find(a.snippet) != std::string::npos;
            const std::string where = file + ":" + std::to_string(i + 1) + ": " + (i < raw.size() ? raw[i] : "");
            // The host's own sayings never take the rule.
            if (std::regex_search(code[i], kHostSaying) ||
                (i < texts.size() && says_errno_words(texts[i]) && std::regex_search(statement, kFormatCall))) {
                if (!allowed) found.push_back(where);
                continue;
            }
            // A record's cause read on this line (not a buffer written into,
            // nor a size).
            const std::string read_here =
                std::regex_replace(std::regex_replace(code[i], kWrittenInto, "$1into,"), kSizeTaken, "size");
            const bool text = std::regex_search(read_here, kCauseText);
            if (!text && !std::regex_search(code[i], kCauseWords)) continue;
            // Each taking of words in the statement is judged on its own:
            // the statement with the named errors taken out.
            const std::string unnamed = std::regex_replace(statement, kNamedError, "named");
            if (!text && !std::regex_search(unnamed, kCauseWords)) continue;
            if (std::regex_search(statement, kCauseRule) || std::regex_search(statement, kCauseChecked)) continue;
            std::smatch into;
            if (std::regex_search(statement_raw, kCauseKept) &&
                !(std::regex_search(statement, into, kKeptInto) && returned_later(code, last, into[1].str())))
                continue;
            if (!allowed) found.push_back(where);
        }
    }
    return found;
}

TEST(FileLayerSources, EveryLineQuotesACauseThroughTheRuleOfTheCheckWords) {
    const std::string root = DO2_SOURCE_ROOT;
    const std::vector<std::string> files = port_sources(root);
    ASSERT_GT(files.size(), 100u) << "the sources are not at " << root;
    std::string report;
    for (const std::string &line : causes_unsaid(root, files)) report += line + "\n";
    EXPECT_EQ(report, "") << "causes said without platform_cause_said's rule (a damaged file system's would lack "
                             "its check)";
}

TEST(FileLayerSources, TheCauseCheckFindsEveryCauseSaidWithoutTheRule) {
    const CheckCase cases[] = {
        {"std::fprintf(stderr, \"do2: %s: %s\\n\", path, std::strerror(errno));", true},
        {"std::fprintf(stderr, \"do2: %s: %s\\n\",\n             path,\n             strerror(error));", true},
        {"std::fprintf(stderr, \"do2: %s: %s\\n\", path, platform_file_cause(error));", true},
        {"std::snprintf(why, sizeof why, \"cannot be read: %s\", std::strerror(error));", true},
        {"const char *cause = std::strerror(error);", true},
        {"std::fprintf(stderr, \"%s %s\\n\", std::strerror(ENOTDIR), std::strerror(e));", true},
        {"std::fprintf(stderr, \"do2: %s: %s\\n\", path, platform_error_said(error, said, sizeof said));", false},
        {"std::fprintf(stderr, \"do2: %s\\n\",\n             do2_cause_said(std::strerror(error), &said));", false},
        {"platform_cause_said(platform_file_cause(e), out, size);", false},
        {"launcher_status_cause(out, size, \"Cannot read \", name, std::strerror(e));", false},
        {"std::snprintf(e->cause, sizeof e->cause, \"%s\", std::strerror(cause));", false},
        {"std::snprintf(why, sizeof why, \"cannot be reached: %s\", std::strerror(ENOTDIR));", false},
        {"note_skip(e->d_name, std::strerror(cause));", false},
        {"// said with strerror(errno) once", false},
        {"puts(\"strerror(e)\");", false},
        {"std::snprintf(why, sizeof why, \"%s%s\", std::strerror(cause), PLATFORM_CHECK_WORDS);", false},
        {"std::snprintf(why, sizeof why, \"%s%s\", std::strerror(cause), PLATFORM_CHECK_WORDS_X);", true},
        // A cause that arrives in words: a record's, read bare or through
        // the rule, kept whole, or only written into and measured.
        {"std::fprintf(stderr, \"do2: %s: %s\\n\", shown, info.cause);", true},
        {"std::fprintf(stderr, \"do2: %s: %s\\n\",\n             shown,\n             e->cause);", true},
        {"std::snprintf(why, sizeof why, \"cannot be read: %s\", info.cause);", true},
        {"const char *cause = info . cause;", true},
        {"std::fprintf(stderr, \"do2: %s: %s\\n\", shown, platform_cause_said(info.cause, said, sizeof said));", false},
        {"platform_made_cause_said(e.cause, said.text, sizeof said.text);", false},
        {"std::snprintf(error->cause, sizeof error->cause, \"%s\", info.cause);", false},
        {"std::snprintf(info->cause, sizeof info->cause, \"not a regular file\");", false},
        {"std::snprintf(e.cause, sizeof(e.cause), \"larger than %d MiB\", 64);", false},
        {"note_skip(e->d_name, info.cause);", false},
        {"int because = x.causes;", false},
        // The host's own sayings of errno's words.
        {"std::fprintf(stderr, \"do2: %s: %m\\n\", path);", true},
        {"std::snprintf(why, sizeof why,\n              \"cannot be read: %-20m\");", true},
        {"syslog(LOG_ERR, \"do2: %m\");", true},
        {"std::fprintf(stderr, \"do2: 100%%m of it\\n\");", false},
        {"std::puts(\"a text that names %m\");", false},
        {"perror(path);", true},
        {"std::perror(\"do2\");", true},
        {"warn(\"do2: %s\", path);", true},
        {"// said with perror(path) once, and %m in printf", false},
        {"puts(\"perror(path)\");", false},
        {"x.perror(path);", false},
        // A helper of the code's own that keeps strerror's words whole in a
        // buffer and returns it: its callers would print them bare.
        {"const char *why(int e, char *out, size_t n) {\n    std::snprintf(out, n, \"%s\", std::strerror(e));\n"
         "    return out;\n}",
         true},
        {"static char g_why[64];\nconst char *why(int e) {\n"
         "    std::snprintf(g_why, sizeof g_why, \"%s\", strerror(e));\n"
         "    if (e == 0) return \"none\";\n    return (g_why);\n}",
         true},
        {"const char *why(const PlatformReadInfo &info, char *out, size_t n) {\n"
         "    std::snprintf(out, n, \"%s\", info.cause);\n    return out;\n}",
         true},
        // Words kept whole for a later line, in a function that returns
        // something else, or whose next function returns a buffer of the
        // same name.
        {"int keep(Entry *x, int e) {\n    std::snprintf(x->cause, sizeof x->cause, \"%s\", std::strerror(e));\n"
         "    return -1;\n}",
         false},
        {"int keep(int e, char *out, size_t n) {\n    std::snprintf(out, n, \"%s\", std::strerror(e));\n"
         "    return 0;\n}\nchar *same(char *out) {\n    return out;\n}",
         false},
    };
    const std::string root = "src";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/machine").c_str(), 0755), 0);
    for (const CheckCase &k : cases) {
        for (const std::string &name : {std::string("machine/a.cpp"), std::string(kCauseLayer[0])}) {
            FILE *f = std::fopen((root + "/" + name).c_str(), "wb");
            ASSERT_NE(f, nullptr) << name;
            std::fprintf(f, "int x;\n%s\n", k.line);
            std::fclose(f);
        }
        const std::vector<std::string> found = causes_unsaid(root, {"machine/a.cpp"});
        EXPECT_EQ(found.size(), k.found ? 1u : 0u) << k.line;
        if (k.found && !found.empty()) {
            EXPECT_EQ(found[0].rfind("machine/a.cpp:", 0), 0u) << found[0];
        }
        // The rule's own file takes the words as it must.
        EXPECT_TRUE(causes_unsaid(root, {kCauseLayer[0]}).empty()) << k.line;
    }
}

}  // namespace
