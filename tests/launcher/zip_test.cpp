// ZIP extraction: archives made by Info-ZIP zip and by the test encoders of
// Shrink and Implode (each first judged by Debian's unzip -t), hand-made
// headers for the name and layout cases, and the decoders' refusals.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "launcher/datadir.h"
#include "launcher/zip.h"
#include "machine/platform_fault.h"
#include "machine/platform_read.h"
#include "tests/support/bounded_run.h"
#include "tests/support/zip_fixture.h"
#include "tests/support/outside_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string &path) {
    Bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back((uint8_t)c);
    fclose(f);
    return out;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

bool unzip_accepts(const std::string &archive) {
    const std::string cmd = "unzip -tqq '" + archive + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct Result {
    int rc;
    std::string message;
};

Result extract(const std::string &archive, const std::string &folder, ZipNames names = ZIP_NAMES_KEPT) {
    char msg[200] = "untouched";
    const int rc = zip_extract_all(archive.c_str(), folder.c_str(), msg, sizeof msg, names);
    return {rc, rc == 0 ? std::string() : std::string(msg)};
}

Bytes text_bytes(size_t n, uint32_t seed) {
    // Words from a small vocabulary: compressible, with much variety.
    static const char *const words[] = {"jex ", "mivane ", "ostravel ", "stage ", "shield ", "craft ", "bomb ",
                                        "laser ", "enemy ", "boss ", "\r\n", "1993 ", "score ", "fade "};
    Bytes out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        const char *w = words[(seed >> 16) % 14];
        while (*w && out.size() < n) out.push_back((uint8_t)*w++);
    }
    return out;
}

Bytes noise(size_t n, uint32_t seed) {
    Bytes out(n);
    for (uint8_t &b : out) {
        seed = seed * 1103515245u + 12345u;
        b = (uint8_t)(seed >> 16);
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

ZipFixtureEntry entry(const std::string &name, const Bytes &data, int method = 0, bool dict8k = false,
                      bool literal_tree = false) {
    return {name, data, method, dict8k, literal_tree, 0};
}

// Writes the archive and checks that unzip accepts it before our extractor sees it.
void write_checked(const std::string &path, const std::vector<ZipFixtureEntry> &entries) {
    ASSERT_TRUE(zip_fixture_write(path, zip_fixture_archive(entries)));
    ASSERT_TRUE(unzip_accepts(path)) << path;
}

void expect_extracted(const std::string &folder, const std::vector<ZipFixtureEntry> &entries) {
    for (const ZipFixtureEntry &e : entries) {
        const std::string path = folder + "/" + e.name;
        ASSERT_TRUE(exists(path)) << path;
        EXPECT_TRUE(read_file(path) == e.data) << path;
    }
}

// A local header by hand (no central directory unless the caller appends one).
Bytes local_entry(const std::string &name, const Bytes &data, uint16_t method = 0, uint16_t flags = 0,
                  uint32_t crc = 0xFFFFFFFFu, int64_t packed = -1, int64_t unpacked = -1, const Bytes &extra = {}) {
    auto u16 = [](Bytes &b, uint16_t v) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    };
    auto u32 = [&](Bytes &b, uint32_t v) {
        u16(b, (uint16_t)v);
        u16(b, (uint16_t)(v >> 16));
    };
    if (crc == 0xFFFFFFFFu) crc = zip_fixture_crc32(data);
    Bytes h;
    u32(h, 0x04034B50);
    u16(h, 10);
    u16(h, flags);
    u16(h, method);
    u16(h, 0);
    u16(h, 0);
    u32(h, crc);
    u32(h, packed < 0 ? (uint32_t)data.size() : (uint32_t)packed);
    u32(h, unpacked < 0 ? (uint32_t)data.size() : (uint32_t)unpacked);
    u16(h, (uint16_t)name.size());
    u16(h, (uint16_t)extra.size());
    h.insert(h.end(), name.begin(), name.end());
    h.insert(h.end(), extra.begin(), extra.end());
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

const Bytes kCentralRecord = {0x50, 0x4B, 0x01, 0x02, 0x0A, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                              0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                              0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0};

// An end record of an archive without entries in its directory.
const Bytes kEndRecord = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Local records as a whole archive: a central directory that lists them, and
// its end record.
Bytes with_directory(const Bytes &locals, const Bytes &comment = {}) { return zip_fixture_with_directory(locals, comment); }

// The archive with the four bytes at `at` (a signature) set to "PK", a, b.
Bytes signature_at(Bytes archive, size_t at, uint8_t a, uint8_t b) {
    archive[at + 2] = a;
    archive[at + 3] = b;
    return archive;
}

// A whole archive with one more local record put in at `at`, which its
// directory does not list (the end record's directory offset moved past it).
Bytes with_unlisted(Bytes archive, size_t at, const Bytes &record) {
    archive.insert(archive.begin() + (long)at, record.begin(), record.end());
    const size_t end = archive.size() - 22;
    uint32_t offset = (uint32_t)archive[end + 16] | (uint32_t)archive[end + 17] << 8 | (uint32_t)archive[end + 18] << 16 |
                      (uint32_t)archive[end + 19] << 24;
    offset += (uint32_t)record.size();
    for (int i = 0; i < 4; ++i) archive[end + 16 + i] = (uint8_t)(offset >> (8 * i));
    return archive;
}

// The archive with the 32-bit little-endian field at `at` set to value.
Bytes field_set(Bytes archive, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) archive[at + i] = (uint8_t)(value >> (8 * i));
    return archive;
}

// The archive with the first `text` found from `from` on replaced by `with`
// (of the same length).
Bytes replaced(Bytes archive, size_t from, const std::string &text, const std::string &with) {
    for (size_t i = from; i + text.size() <= archive.size(); ++i)
        if (std::memcmp(archive.data() + i, text.data(), text.size()) == 0) {
            std::memcpy(archive.data() + i, with.data(), with.size());
            break;
        }
    return archive;
}

// ---------------------------------------------------------------- Info-ZIP archives

struct InfoZipCase {
    const char *what;
    const char *archive;
    const char *options;   // zip's options; run in the test folder with a.txt, big.txt and dir/c.txt
    const char *files;
    int rc;
    const char *message;   // expected on failure
};

TEST(ZipExtract, InfoZipArchives) {
    ASSERT_TRUE(zip_fixture_write("a.txt", text_bytes(300, 1)));
    ASSERT_TRUE(zip_fixture_write("big.txt", text_bytes(20000, 2)));
    make_dir("dir");
    ASSERT_TRUE(zip_fixture_write("dir/c.txt", text_bytes(50, 3)));
    const InfoZipCase cases[] = {
        {"stored, central directory after the entries", "stored.zip", "-0", "a.txt big.txt", 0, ""},
        {"deflated", "deflated.zip", "-9", "big.txt", -1, "big.txt: unsupported method 8"},
        {"data descriptor", "descriptor.zip", "-0 -fd", "a.txt", -1, "bad entry a.txt in descriptor.zip"},
        {"folder entry", "folder.zip", "-0 -r", "dir", -1, "unexpected path dir/"},
        {"encrypted", "encrypted.zip", "-0 -P secret", "a.txt", -1, "bad entry a.txt in encrypted.zip"},
    };
    int n = 0;
    for (const InfoZipCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cmd = std::string("zip -q ") + c.options + " " + c.archive + " " + c.files + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string test = std::string("unzip -tqq -P secret ") + c.archive + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(test.c_str()), 0);
        const std::string out = "out" + std::to_string(n++);
        make_dir(out);
        const Result r = extract(c.archive, out);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.message, c.message);
        if (c.rc == 0) {
            EXPECT_EQ(read_file(out + "/a.txt"), read_file("a.txt"));
            EXPECT_EQ(read_file(out + "/big.txt"), read_file("big.txt"));
        } else {
            EXPECT_FALSE(exists(out + "/a.txt"));
            EXPECT_FALSE(exists(out + "/big.txt"));
            EXPECT_FALSE(exists(out + "/dir"));
        }
    }
}

// ---------------------------------------------------------------- names

struct NameCase {
    std::string name;
    int rc;
    std::string message;
};

TEST(ZipExtract, EntryNames) {
    make_dir("out");
    const std::string n255(255, 'n'), n256(256, 'm');
    const NameCase cases[] = {
        {"..", -1, "unexpected path .."},
        {"a:b", -1, "unexpected path a:b"},
        {"c:", -1, "unexpected path c:"},
        {"a\\b", -1, "unexpected path a\\x5cb"},
        {"sub/x", -1, "unexpected path sub/x"},
        {"/etc", -1, "unexpected path /etc"},
        {"", -1, "unexpected name \"\""},
        // (Long names are cut with the message at its 200 bytes.)
        {n256, -1, ("bad entry " + n256 + " in names.zip").substr(0, 199)},
        {".", -1, "unexpected path ."},
        // A NUL is shown, never taken for the name's end.
        {std::string("nul\0x", 5), -1, "unexpected name \"nul\\x00x\""},
        {std::string("EPIL\0.EXE", 9), -1, "unexpected name \"EPIL\\x00.EXE\""},
        // Names no DOS program could open: a control byte (shown as \xNN, so
        // that the message stays one line), a blank at either end, a
        // wildcard, and what DOS's name parser takes for a separator.
        {"A\nB.DAT", -1, "unexpected name \"A\\x0aB.DAT\""},
        {"\x01X", -1, "unexpected name \"\\x01X\""},
        {"TAB\t", -1, "unexpected name \"TAB\\x09\""},
        {std::string("\x1f"), -1, "unexpected name \"\\x1f\""},
        {" LEAD.DAT", -1, "unexpected name \" LEAD.DAT\""},
        {"TRAIL.DAT ", -1, "unexpected name \"TRAIL.DAT \""},
        {" ", -1, "unexpected name \" \""},
        {"ST*.EXE", -1, "unexpected name \"ST*.EXE\""},
        {"ST?.EXE", -1, "unexpected name \"ST?.EXE\""},
        {"A\"B", -1, "unexpected name \"A\"B\""},
        {"A<B", -1, "unexpected name \"A<B\""},
        {"A>B", -1, "unexpected name \"A>B\""},
        {"A|B", -1, "unexpected name \"A|B\""},
        {"A+B", -1, "unexpected name \"A+B\""},
        {"A=B", -1, "unexpected name \"A=B\""},
        {"A;B", -1, "unexpected name \"A;B\""},
        {"A,B", -1, "unexpected name \"A,B\""},
        {"A[B", -1, "unexpected name \"A[B\""},
        {"A]B", -1, "unexpected name \"A]B\""},
        // A path character goes first, and is shown the same way.
        {"sub/\n", -1, "unexpected path sub/\\x0a"},
        // No 8.3 name: over eight characters before the dot or three after
        // it, two dots, a dot at either end, a blank or DEL inside.
        {n255, -1, ("unexpected name \"" + n255 + "\"").substr(0, 199)},
        {"LONGNAME1.EXE", -1, "unexpected name \"LONGNAME1.EXE\""},
        {"LONGNAME1", -1, "unexpected name \"LONGNAME1\""},
        {"EPIL.EXEE", -1, "unexpected name \"EPIL.EXEE\""},
        {"EPIL.EX.E", -1, "unexpected name \"EPIL.EX.E\""},
        {".EXE", -1, "unexpected name \".EXE\""},
        {"EPIL.", -1, "unexpected name \"EPIL.\""},
        {"...", -1, "unexpected name \"...\""},
        {"..x", -1, "unexpected name \"..x\""},
        {"A B.DAT", -1, "unexpected name \"A B.DAT\""},
        {"EPIL\x7f.EXE", -1, "unexpected name \"EPIL\\x7f.EXE\""},
        // A byte that is no part of a UTF-8 character (FFh, the euro sign
        // cut after two of its bytes) is shown as \xNN too; a whole
        // character stays as it is.
        {"LONG\xffNAME.EXE", -1, "unexpected name \"LONG\\xffNAME.EXE\""},
        {"\xe2\x82\xac\xe2\x82.EXEE", -1, "unexpected name \"\xe2\x82\xac\\xe2\\x82.EXEE\""},
        // DOS's devices, with or without an extension, in any case: an open
        // of one reaches the device.
        {"CON", -1, "unexpected name \"CON\""},
        {"con.txt", -1, "unexpected name \"con.txt\""},
        {"AUX.DAT", -1, "unexpected name \"AUX.DAT\""},
        {"NUL", -1, "unexpected name \"NUL\""},
        {"Prn.EXE", -1, "unexpected name \"Prn.EXE\""},
        {"COM1", -1, "unexpected name \"COM1\""},
        {"COM4.EXE", -1, "unexpected name \"COM4.EXE\""},
        {"LPT1.DAT", -1, "unexpected name \"LPT1.DAT\""},
        {"lpt3", -1, "unexpected name \"lpt3\""},
        {"SETUP.EXE", 0, ""},
        {"ABCDEFGH.IJK", 0, ""},
        {"A", 0, ""},
        {"A.B", 0, ""},
        {"!#$%&'()", 0, ""},
        {"-@^_`{}~.!#$", 0, ""},
        {"\xe9T\xe9.DAT", 0, ""},
        // Names near a device's that are none.
        {"COM5", 0, ""},
        {"LPT4.DAT", 0, ""},
        {"CONS.EXE", 0, ""},
        {"NULL", 0, ""},
        {"EPIL.CON", 0, ""},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name.size() > 20 ? std::to_string(c.name.size()) + " characters" : c.name);
        const Bytes data = text_bytes(40, (uint32_t)c.name.size());
        ASSERT_TRUE(zip_fixture_write("names.zip", with_directory(local_entry(c.name, data))));
        const Result r = extract("names.zip", "out");
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.message, c.message);
        if (c.rc == 0) {
            EXPECT_EQ(read_file("out/" + c.name), data);
        }
    }
    // Nothing landed outside the folder or in a subfolder.
    EXPECT_FALSE(exists("sub"));
    EXPECT_FALSE(exists("out/sub"));
    EXPECT_FALSE(exists("out/nul"));
    // Nothing of a refused name was written.
    for (const char *name : {"ST*.EXE", "ST?.EXE", " LEAD.DAT", "TRAIL.DAT ", "A\nB.DAT", " ", "LONGNAME1.EXE", "EPIL.", ".EXE",
                             "A B.DAT", "con.txt", "COM1", "nul"})
        EXPECT_FALSE(exists(std::string("out/") + name)) << name;
}

// ---------------------------------------------------------------- archive layout

struct LayoutCase {
    const char *what;
    Bytes archive;
    int rc;
    std::string message;
    std::vector<std::string> written;  // files that must exist afterwards
    bool unzip_warns = false;          // unzip takes it whole, with a warning
};

TEST(ZipExtract, ArchiveLayouts) {
    const Bytes one = text_bytes(100, 7), two = text_bytes(64, 8);
    const Bytes first = local_entry("ONE.DAT", one), second = local_entry("TWO.DAT", two);
    Bytes bad_crc = local_entry("ONE.DAT", one, 0, 0, zip_fixture_crc32(one) ^ 1);
    Bytes flipped = first;
    flipped.back() ^= 0x40;
    const Bytes extra_field = {0x55, 0x54, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    const LayoutCase cases[] = {
        {"empty file", {}, -1, "cannot read t.zip: the file is empty", {}},
        {"29 bytes", Bytes(29, 0x50), -1, "t.zip is not a zip archive", {}},
        {"central directory first", concat({kCentralRecord, first}), -1, "t.zip is not a zip archive", {}},
        {"entries then central directory", with_directory(concat({first, second})), 0, "", {"ONE.DAT", "TWO.DAT"}},
        // A valid archive of no entries: its end record alone.
        {"end record alone", kEndRecord, -1, "t.zip holds no entries", {}},
        {"end record alone, with a comment", with_directory({}, text_bytes(40, 5)), -1, "t.zip holds no entries", {}},
        {"a comment after the end record", with_directory(concat({first, second}), text_bytes(300, 9)), 0, "",
         {"ONE.DAT", "TWO.DAT"}},
        // The walk takes a central-directory or end signature for the end:
        // a local record damaged into one would end the archive early, and
        // the directory, which lists the entry, tells.
        {"the last local signature damaged into the directory's",
         signature_at(with_directory(concat({first, second})), first.size(), 1, 2), -1, "damaged entry TWO.DAT in t.zip",
         {"ONE.DAT"}},
        {"the last local signature damaged into the end record's",
         signature_at(with_directory(concat({first, second})), first.size(), 5, 6), -1, "damaged entry TWO.DAT in t.zip",
         {"ONE.DAT"}},
        {"an entry the directory does not list", with_unlisted(with_directory(first), first.size(), second), -1,
         "TWO.DAT in t.zip is not in its directory", {"ONE.DAT", "TWO.DAT"}},
        {"the directory naming another entry there",
         replaced(with_directory(concat({first, second})), first.size() + second.size(), "TWO.DAT", "TWO.DAX"), -1,
         "damaged entry TWO.DAX in t.zip", {"ONE.DAT", "TWO.DAT"}},
        // A directory record whose signature was changed: named, whether the
        // walk meets it in place of the next entry or after the first.
        {"the first directory signature damaged into a local header's",
         signature_at(with_directory(concat({first, second})), first.size() + second.size(), 3, 4), -1,
         "damaged directory record of ONE.DAT in t.zip", {"ONE.DAT", "TWO.DAT"}},
        {"the first directory signature damaged into no record's",
         signature_at(with_directory(concat({first, second})), first.size() + second.size(), 9, 9), -1,
         "damaged directory record of ONE.DAT in t.zip", {"ONE.DAT", "TWO.DAT"}},
        {"the second directory signature damaged",
         signature_at(with_directory(concat({first, second})), first.size() + second.size() + 46 + 7, 3, 4), -1,
         "damaged directory record of TWO.DAT in t.zip", {"ONE.DAT", "TWO.DAT"}},
        // A header whose name cannot be read is named as its directory
        // record names it.
        {"the second header's name length past any name",
         [&] {
             Bytes b = with_directory(concat({first, second}));
             b[first.size() + 26] = 0x2C;
             b[first.size() + 27] = 0x01;  // 300
             return b;
         }(),
         -1, "bad entry TWO.DAT in t.zip", {"ONE.DAT"}},
        // The directory's sizes are the local header's, or the entry is
        // damaged: the bytes the walk wrote may not be the entry's.
        {"the directory giving another packed size",
         field_set(with_directory(concat({first, second})), first.size() + second.size() + 46 + 7 + 20, 65), -1,
         "damaged entry TWO.DAT in t.zip: packed size 65 in its directory, 64 in its header", {"ONE.DAT", "TWO.DAT"}},
        {"the directory giving another unpacked size",
         field_set(with_directory(concat({first, second})), first.size() + second.size() + 20 + 4, 0), -1,
         "damaged entry ONE.DAT in t.zip: unpacked size 0 in its directory, 100 in its header", {"ONE.DAT", "TWO.DAT"}},
        {"the directory giving both sizes otherwise",
         field_set(field_set(with_directory(concat({first, second})), first.size() + second.size() + 20, 99),
                   first.size() + second.size() + 24, 101),
         -1,
         "damaged entry ONE.DAT in t.zip: packed size 99 in its directory, 100 in its header; unpacked size 101 in "
         "its directory, 100 in its header",
         {"ONE.DAT", "TWO.DAT"}},
        // Names are one without regard to case, in the directory too.
        {"the directory naming an entry in another case",
         replaced(with_directory(concat({first, second})), first.size() + second.size(), "TWO.DAT", "two.dat"), 0, "",
         {"ONE.DAT", "TWO.DAT"}, true},
        {"the directory listing one entry twice",
         replaced(with_directory(concat({first, second})), first.size() + second.size(), "TWO.DAT", "ONE.DAT"), -1,
         "damaged entry ONE.DAT in t.zip", {"ONE.DAT", "TWO.DAT"}},
        {"the end record counting more entries than the directory holds",
         [&] {
             Bytes b = with_directory(concat({first, second}));
             b[b.size() - 22 + 8] = b[b.size() - 22 + 10] = 3;  // entries on this disk and in all
             return b;
         }(),
         -1, "t.zip is cut short or damaged", {"ONE.DAT", "TWO.DAT"}},
        {"a directory record without its end record", concat({first, second, kCentralRecord}), -1,
         "t.zip is cut short or damaged", {"ONE.DAT", "TWO.DAT"}},
        {"cut inside the end record", [&] {
             Bytes b = with_directory(concat({first, second}));
             b.resize(b.size() - 4);
             return b;
         }(), -1, "t.zip is cut short or damaged", {"ONE.DAT", "TWO.DAT"}},
        // Cut at an entry's end: no directory follows the last entry.
        {"entries to the end of the file", concat({first, second}), -1, "t.zip is cut short or damaged",
         {"ONE.DAT", "TWO.DAT"}},
        {"short tail that is no header", concat({first, Bytes(29, 0)}), -1, "t.zip is cut short or damaged", {"ONE.DAT"}},
        {"extra field skipped",
         with_directory(local_entry("ONE.DAT", one, 0, 0, 0xFFFFFFFFu, -1, -1, extra_field)), 0, "",
         {"ONE.DAT"}},
        {"ends inside the second header", concat({first, Bytes(second.begin(), second.begin() + 20)}), -1,
         "bad entry number 2 in t.zip", {"ONE.DAT"}},
        {"ends inside the second signature", concat({first, Bytes(second.begin(), second.begin() + 2)}), -1,
         "bad entry number 2 in t.zip", {"ONE.DAT"}},
        {"data beyond the end", Bytes(first.begin(), first.end() - 1), -1, "bad entry ONE.DAT in t.zip", {}},
        {"huge compressed size", local_entry("ONE.DAT", one, 1, 0, 0, 0xFFFFFFF0u, 100), -1, "bad entry ONE.DAT in t.zip", {}},
        {"claimed size over the cap", local_entry("ONE.DAT", one, 1, 0, 0, -1, (int64_t)ZIP_ENTRY_SIZE_MAX + 1), -1,
         "ONE.DAT is too large (over 64 MiB)", {}},
        // Its data cannot be in the archive, which was read whole: too large
        // all the same.
        {"stored entry over the cap",
         local_entry("ONE.DAT", one, 0, 0, 0, (int64_t)ZIP_ENTRY_SIZE_MAX + 1, (int64_t)ZIP_ENTRY_SIZE_MAX + 1), -1,
         "ONE.DAT is too large (over 64 MiB)", {}},
        {"stored entry at the cap, its data beyond the end",
         local_entry("ONE.DAT", one, 0, 0, 0, (int64_t)ZIP_ENTRY_SIZE_MAX, (int64_t)ZIP_ENTRY_SIZE_MAX), -1,
         "bad entry ONE.DAT in t.zip", {}},
        {"claimed size at the cap", local_entry("ONE.DAT", one, 1, 0, 0, -1, (int64_t)ZIP_ENTRY_SIZE_MAX), -1,
         "ONE.DAT: corrupt data", {}},
        {"data descriptor flag", local_entry("ONE.DAT", one, 0, 0x08), -1, "bad entry ONE.DAT in t.zip", {}},
        {"stored with unequal sizes", local_entry("ONE.DAT", one, 0, 0, 0xFFFFFFFFu, -1, 99), -1,
         "ONE.DAT: sizes do not fit (100 packed, 99 unpacked)", {}},
        {"stored, claiming more than its data", concat({local_entry("ONE.DAT", one, 0, 0, 0xFFFFFFFFu, -1, 4096), kCentralRecord}),
         -1, "ONE.DAT: sizes do not fit (100 packed, 4096 unpacked)", {}},
        {"stored, the later entry's sizes unequal",
         concat({first, local_entry("TWO.DAT", two, 0, 0, 0xFFFFFFFFu, -1, 0), kCentralRecord}), -1,
         "TWO.DAT: sizes do not fit (64 packed, 0 unpacked)", {"ONE.DAT"}},
        // One name twice would have the later entry written over the
        // earlier; so would two names that differ only in case, as DOS
        // names them. Nothing of such an archive is written.
        {"one name twice", concat({first, local_entry("ONE.DAT", two), kCentralRecord}), -1, "t.zip holds ONE.DAT twice",
         {}},
        {"one entry twice, the same bytes", concat({first, second, first, kCentralRecord}), -1,
         "t.zip holds ONE.DAT twice", {}},
        {"names that differ only in case", concat({first, local_entry("one.Dat", two), kCentralRecord}), -1,
         "t.zip holds ONE.DAT twice (also as one.Dat)", {}},
        {"the first repeat in the archive's order is named",
         concat({local_entry("ZED", one), first, second, local_entry("two.dat", one), local_entry("ONE.DAT", two),
                 local_entry("zed", two), kCentralRecord}),
         -1, "t.zip holds TWO.DAT twice (also as two.dat)", {}},
        {"a repeat after the last entry the walk meets is not looked at",
         with_directory(first, local_entry("ONE.DAT", two)), 0, "", {"ONE.DAT"}},
        {"names alike but for one letter", with_directory(concat({first, local_entry("ONE.DAU", two)})), 0, "",
         {"ONE.DAT", "ONE.DAU"}},
        {"a name that begins another", with_directory(concat({first, local_entry("ONE.DA", two)})), 0, "",
         {"ONE.DAT", "ONE.DA"}},
        {"method 8", local_entry("ONE.DAT", one, 8), -1, "ONE.DAT: unsupported method 8", {}},
        {"method 2", local_entry("ONE.DAT", one, 2), -1, "ONE.DAT: unsupported method 2", {}},
        {"crc mismatch", bad_crc, -1, "ONE.DAT: corrupt data", {}},
        {"damaged data", flipped, -1, "ONE.DAT: corrupt data", {}},
        {"second entry fails, first stays", concat({first, local_entry("TWO.DAT", two, 9)}), -1,
         "TWO.DAT: unsupported method 9", {"ONE.DAT"}},
        {"empty entry", with_directory(local_entry("EMPTY", {})), 0, "", {"EMPTY"}},
        // An end record whose directory lists nothing, after an entry.
        {"end record after the last entry", concat({first, kEndRecord}), -1, "ONE.DAT in t.zip is not in its directory",
         {"ONE.DAT"}},
        // A header that claims no data while its data follow (as a streaming
        // writer's would, without its descriptor flag): the walk meets the
        // data where the next record should be.
        {"sizes 0, data following", concat({local_entry("EMPTY", {}), one, kCentralRecord}), -1,
         "t.zip is cut short or damaged", {"EMPTY"}},
        {"encrypted stored entry", local_entry("ONE.DAT", concat({Bytes(12, 0x5A), one}), 0, 0x01, zip_fixture_crc32(one), -1,
                                              (int64_t)one.size()),
         -1, "ONE.DAT: encrypted", {}},
        {"encrypted, sizes equal", concat({local_entry("ONE.DAT", one, 0, 0x01), kCentralRecord}), -1, "ONE.DAT: encrypted",
         {}},
        {"empty entry with a crc", concat({local_entry("EMPTY", {}, 0, 0, 1)}), -1, "EMPTY: corrupt data", {}},
    };
    int n = 0;
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = "out" + std::to_string(n++);
        make_dir(out);
        ASSERT_TRUE(zip_fixture_write("t.zip", c.archive));
        const Result r = extract("t.zip", out);
        // What is extracted whole is an archive unzip takes too (exit
        // status 1: with a warning).
        if (c.rc == 0) {
            const int status = std::system("unzip -tqq t.zip >/dev/null 2>&1");
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.unzip_warns ? 1 : 0);
        }
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.message, c.message);
        for (const std::string &w : c.written) EXPECT_TRUE(exists(out + "/" + w)) << w;
        for (const char *name : {"ONE.DAT", "TWO.DAT", "EMPTY", "one.Dat", "two.dat", "ZED", "zed"}) {
            bool listed = false;
            for (const std::string &w : c.written) listed |= w == name;
            if (!listed) {
                EXPECT_FALSE(exists(out + "/" + name)) << name;
            }
        }
        if (c.rc == 0 && exists(out + "/ONE.DAT")) {
            EXPECT_EQ(read_file(out + "/ONE.DAT"), one);
        }
        if (c.rc == 0 && exists(out + "/EMPTY")) {
            EXPECT_TRUE(read_file(out + "/EMPTY").empty());
        }
    }
}

// Entry names become file names as the archive gives them, or upper-cased
// as DOS keeps them: ASCII letters only, whatever the host's locale.
TEST(ZipExtract, NamesKeptOrUpperCasedAsDosKeepsThem) {
    struct Case {
        std::string name;
        ZipNames names;
        std::string file;
    } const cases[] = {
        {"st1.exe", ZIP_NAMES_UPPER, "ST1.EXE"},
        {"Jex2.Fon", ZIP_NAMES_UPPER, "JEX2.FON"},
        {"SONG0.MUS", ZIP_NAMES_UPPER, "SONG0.MUS"},
        {"x.y", ZIP_NAMES_UPPER, "X.Y"},
        // ("[", just past "Z", is no letter either, but no DOS name holds it.)
        {"az{}@`_~", ZIP_NAMES_UPPER, "AZ{}@`_~"},
        {"\xe9t\xe9.dat", ZIP_NAMES_UPPER, "\xe9T\xe9.DAT"},
        {"st1.exe", ZIP_NAMES_KEPT, "st1.exe"},
        {"Jex2.Fon", ZIP_NAMES_KEPT, "Jex2.Fon"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = "names" + std::to_string(n++);
        make_dir(out);
        const Bytes data = text_bytes(30, (uint32_t)n);
        ASSERT_TRUE(zip_fixture_write("n.zip", with_directory(local_entry(c.name, data))));
        const Result r = extract("n.zip", out, c.names);
        ASSERT_EQ(r.rc, 0) << r.message;
        EXPECT_EQ(read_file(out + "/" + c.file), data);
        if (c.file != c.name) {
            EXPECT_FALSE(exists(out + "/" + c.name));
        }
    }
}

TEST(ZipExtract, SourceAndDestinationFaults) {
    const Bytes data = text_bytes(80, 9);
    ASSERT_TRUE(zip_fixture_write("a.zip", local_entry("a.txt", data)));
    ASSERT_TRUE(zip_fixture_write("full.zip", local_entry("full", data)));
    make_dir("folder.zip");
    make_dir("out");
    make_dir("out/a.txt");  // a folder standing where the file should go
    struct Case {
        const char *archive, *folder, *message;
    } cases[] = {
        {"missing.zip", "out", "cannot open missing.zip: No such file or directory"},
        {"folder.zip", "out", "cannot read folder.zip: Is a directory"},
        {"a.zip", "missing", "cannot write a.txt: No such file or directory"},
        {"a.zip", "out", "cannot write a.txt: Is a directory"},
        // A device is never written: it would keep nothing, or fail.
        {"full.zip", "/dev", "cannot write full: not a regular file"},
    };
    for (const Case &c : cases) {
        const Result r = extract(c.archive, c.folder);
        EXPECT_EQ(r.rc, -1) << c.message;
        EXPECT_EQ(r.message, c.message);
    }
}

// An archive whose read fails once it is open is named with the read's own
// cause, in the message and on standard error, where a damaged file
// system's cause adds its check; a read the host itself fails (once the
// switch let it through) says the host's cause. Nothing is written.
TEST(ZipExtract, AnArchiveWhoseReadFailsSaysTheReadsCause) {
    ASSERT_TRUE(zip_fixture_write("a.zip", with_directory(local_entry("A.TXT", text_bytes(80, 13)))));
    make_dir("out");
    struct Case {
        const char *what;
        int error;  // 0: the host's own read fails
        const char *message, *line;
    } const cases[] = {
        {"an input/output error", EIO, "cannot read a.zip: Input/output error",
         "do2: cannot read a.zip: Input/output error\n"},
        {"structure needs cleaning", EUCLEAN, "cannot read a.zip: Structure needs cleaning",
         "do2: cannot read a.zip: Structure needs cleaning; check the file system\n"},
        {"the host's own read", 0, "cannot read a.zip: Bad file descriptor",
         "do2: cannot read a.zip: Bad file descriptor\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error != 0)
            platform_fault_arm(PLATFORM_CALL_READ, 1, 1, c.error);
        else
            platform_fault_arm_host(PLATFORM_CALL_READ, 1, 1);
        testing::internal::CaptureStderr();
        const Result r = extract("a.zip", "out");
        platform_fault_clear();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(exists("out/A.TXT"));
    }
    const Result r = extract("a.zip", "out");
    EXPECT_EQ(r.rc, 0) << r.message;
}

// Every line of the extractor that quotes the archive's path or name, the
// folder or an entry's name spells each byte that does not print (an escape
// sequence, a bell, a lone CSI byte 9Bh, the CSI as the UTF-8 pair C2 9B),
// in the message and on standard error; '@' stands for the bytes. An entry
// name with a control byte is no DOS name: the rows of an entry's own
// failure take the two forms that are.
TEST(ZipExtract, OutsideBytesAreSpelledInEveryLine) {
    const struct {
        const char *raw, *spelled;
        bool dos;  // a DOS name may hold the bytes
    } bytes[] = {{"\x1b[2J", "\\x1b[2J", false}, {"\x07", "\\x07", false}, {"\x9b", "\\x9b", true},
                 {"\xc2\x9b", "\\xc2\\x9b", true}};
    const auto &with = with_bytes;
    const Bytes data = text_bytes(40, 7);
    struct Case {
        const char *what;
        std::string archive, folder;
        Bytes (*make)(const std::string &entry, const Bytes &data);  // null: no archive is made
        std::string entry;
        bool entry_bytes;  // the row needs the bytes in a DOS name
        std::string message, line;  // line: empty where standard error stays empty
    } const cases[] = {
        {"a missing archive", "m@.zip", "out", nullptr, "", false, "cannot open m@.zip: No such file or directory",
         "do2: cannot open m@.zip: No such file or directory\n"},
        {"an empty archive", "e@.zip", "out", [](const std::string &, const Bytes &) { return Bytes(); }, "", false,
         "cannot read e@.zip: the file is empty", "do2: cannot read e@.zip: the file is empty\n"},
        {"no zip archive", "n@.zip", "out",
         [](const std::string &, const Bytes &d) { return Bytes(d.begin(), d.end()); }, "", false,
         "n@.zip is not a zip archive", ""},
        {"a folder that is missing", "w@.zip", "o@",
         [](const std::string &e, const Bytes &d) { return local_entry(e, d); }, "A.TXT", false,
         "cannot write A.TXT: No such file or directory", "do2: cannot write o@/A.TXT: No such file or directory\n"},
        {"an encrypted entry", "c@.zip", "out",
         [](const std::string &e, const Bytes &d) { return local_entry(e, d, 0, 1); }, "A@.DAT", true,
         "A@.DAT: encrypted", ""},
        {"an entry of damaged data", "d@.zip", "out",
         [](const std::string &e, const Bytes &d) { return local_entry(e, d, 0, 0, 1234); }, "B@.DAT", true,
         "B@.DAT: corrupt data", ""},
        {"an entry of an unknown method", "u@.zip", "out",
         [](const std::string &e, const Bytes &d) { return local_entry(e, d, 9); }, "C@.DAT", true,
         "C@.DAT: unsupported method 9", ""},
        {"an entry named twice", "t@.zip", "out",
         [](const std::string &e, const Bytes &d) { return concat({local_entry(e, d), local_entry(e, d)}); }, "R@.DAT",
         true, "t@.zip holds R@.DAT twice", ""},
    };
    make_dir("out");
    for (const Case &k : cases) {
        for (const auto &b : bytes) {
            if (k.entry_bytes && !b.dos) continue;
            const std::string archive = with(k.archive, b.raw), folder = with(k.folder, b.raw);
            if (k.make != nullptr) { ASSERT_TRUE(zip_fixture_write(archive, k.make(with(k.entry, b.raw), data))); }
            testing::internal::CaptureStderr();
            const Result r = extract(archive, folder);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(r.rc, -1) << k.what << " / " << b.spelled;
            EXPECT_EQ(r.message, with(k.message, b.spelled)) << k.what << " / " << b.spelled;
            EXPECT_EQ(err, with(k.line, b.spelled)) << k.what << " / " << b.spelled;
        }
    }
}

TEST(ZipExtract, ReplacesFilesAndNeverFollowsLinks) {
    const Bytes data = text_bytes(80, 10);
    ASSERT_TRUE(
        zip_fixture_write("a.zip", with_directory(concat({local_entry("a.txt", data), local_entry("b.txt", data)}))));
    make_dir("out");
    ASSERT_TRUE(zip_fixture_write("out/a.txt", text_bytes(500, 11)));
    ASSERT_TRUE(zip_fixture_write("victim", text_bytes(30, 12)));
    ASSERT_EQ(symlink("../victim", "out/b.txt"), 0);
    const Bytes victim = read_file("victim");
    const Result r = extract("a.zip", "out");
    ASSERT_EQ(r.rc, 0) << r.message;
    EXPECT_EQ(read_file("out/a.txt"), data);
    EXPECT_EQ(read_file("out/b.txt"), data);
    struct stat st;
    ASSERT_EQ(lstat("out/b.txt", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file("victim"), victim);
}

// An archive that is no regular file (a FIFO would block the open for ever,
// /dev/zero would be read without end) or is larger than any file read whole
// is refused before a byte of it is read, naming it with the cause, and
// nothing is written. Run in a bounded child, so that a regression fails
// instead of hanging.
TEST(ZipExtract, ArchivesThatAreNoRegularFileOrTooLargeAreNotRead) {
    const Bytes data = text_bytes(80, 30);
    ASSERT_TRUE(zip_fixture_write("big.zip", local_entry("BIG.DAT", data)));
    ASSERT_EQ(truncate("big.zip", PLATFORM_READ_MAX + 1), 0);  // sparse: no disk used
    ASSERT_EQ(mkfifo("fifo.zip", 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.zip"), 0);
    make_dir("out-refused");
    struct Case {
        const char *archive, *message;
    } const cases[] = {
        {"fifo.zip", "cannot read fifo.zip: not a regular file"},
        {"zero.zip", "cannot read zero.zip: not a regular file"},
        {"big.zip", "cannot read big.zip: larger than 64 MiB"},
    };
    for (const Case &c : cases) {
        BoundedRun b = run_bounded(
            [&] {
                const Result r = extract(c.archive, "out-refused");
                return std::to_string(r.rc) + " " + r.message;
            },
            30, 8 << 20);
        EXPECT_TRUE(b.finished) << c.archive << ": signal " << b.signal;
        EXPECT_EQ(b.text, std::string("-1 ") + c.message);
        EXPECT_NE(b.stderr_text.find(std::string("do2: ") + c.message), std::string::npos) << b.stderr_text;
    }
    EXPECT_FALSE(exists("out-refused/BIG.DAT"));
}

// A write that fails part-way (the file size limit stands in for a full
// disk) leaves no truncated file behind.
TEST(ZipExtract, FailedWriteLeavesNoPartialFile) {
    const Bytes small = text_bytes(100, 20), big = noise(50000, 21);
    ASSERT_TRUE(zip_fixture_write("a.zip", concat({local_entry("SMALL", small), local_entry("BIG", big)})));
    make_dir("out");
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    limit.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const Result r = extract("a.zip", "out");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.message, "cannot write BIG: File too large");
    EXPECT_EQ(read_file("out/SMALL"), small);
    EXPECT_FALSE(exists("out/BIG"));
}

// A path that does not fit its 1024-byte buffer is refused, never cut short.
TEST(ZipExtract, OverlongOutputPathIsRefused) {
    std::string folder = ".";
    for (int i = 0; i < 5; ++i) {
        folder += "/" + std::string(i < 4 ? 200 : 208, (char)('a' + i));
        make_dir(folder);
    }
    const std::string name = "ZZZZZZZZ.ZZZ";  // folder (1015) + "/" + name > 1023
    ASSERT_TRUE(zip_fixture_write("long.zip", local_entry(name, text_bytes(10, 1))));
    const Result r = extract("long.zip", folder);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.message.rfind("cannot write ", 0), 0u);
    const std::string shorter = name.substr(0, 1023 - folder.size() - 1);
    EXPECT_FALSE(exists(folder + "/" + shorter));
}

TEST(ZipExtract, MessageFitsTheCallersBuffer) {
    char msg[12];
    memset(msg, 'x', sizeof msg);
    EXPECT_EQ(zip_extract_all("no-such-archive.zip", ".", msg, sizeof msg, ZIP_NAMES_KEPT), -1);
    EXPECT_STREQ(msg, "cannot open");
    EXPECT_EQ(zip_extract_all("no-such-archive.zip", ".", nullptr, 0, ZIP_NAMES_KEPT), -1);
}

// Under an import's write bound, an archive whose entries claim more than is
// left writes nothing and names itself and the bound; one that fits exactly
// is extracted, and what it wrote counts for the next archive.
TEST(ZipExtract, UnderAWriteBoundAnArchiveThatDoesNotFitWritesNothing) {
    const Bytes half = text_bytes(512 << 10, 40);
    ASSERT_TRUE(zip_fixture_write("fits.zip", with_directory(concat({local_entry("A.DAT", half), local_entry("B.DAT", half)}))));
    ASSERT_TRUE(zip_fixture_write("over.zip", concat({local_entry("C.DAT", half), local_entry("D.DAT", concat({half, {1}})),
                                                      kCentralRecord})));
    ASSERT_TRUE(zip_fixture_write("one.zip", with_directory(local_entry("E.DAT", {7}))));
    make_dir("out");
    do2_write_bound_start(1 << 20, DO2_IMPORT_ENTRY_MAX);
    const Result over = extract("over.zip", "out");
    const Result fits = extract("fits.zip", "out");
    const Result after = extract("one.zip", "out");
    do2_write_bound_stop();
    EXPECT_EQ(over.rc, -1);
    EXPECT_EQ(over.message, "over.zip would take the import over 1 MiB");
    EXPECT_FALSE(exists("out/C.DAT"));
    EXPECT_EQ(fits.rc, 0) << fits.message;
    EXPECT_EQ(read_file("out/B.DAT"), half);
    EXPECT_EQ(after.rc, -1);
    EXPECT_EQ(after.message, "one.zip would take the import over 1 MiB");
    EXPECT_EQ(extract("one.zip", "out").rc, 0);  // without a bound
}

// ---------------------------------------------------------------- Shrink

struct ShrinkCase {
    const char *what;
    Bytes data;
    int min_bits;         // widest code the encoder must have used
    bool partial_clear;   // partial clear with freed codes reused
    bool kwkwk;
};

TEST(ZipShrink, EncoderArchivesExtract) {
    Bytes run(3000, 'a');
    const ShrinkCase cases[] = {
        {"short text", text_bytes(200, 1), 9, false, false},
        {"code growth to 10 bits", text_bytes(3000, 2), 10, false, false},
        {"growth to 13 bits", text_bytes(60000, 3), 13, false, false},
        {"partial clear and reuse", concat({text_bytes(60000, 4), noise(40000, 5), text_bytes(60000, 6)}), 13, true,
         false},
        {"KwKwK", run, 9, false, true},
        {"every byte value", noise(1000, 7), 10, false, false},
        {"one byte", {0x42}, 9, false, false},
        {"empty", {}, 9, false, false},
    };
    int n = 0;
    for (const ShrinkCase &c : cases) {
        SCOPED_TRACE(c.what);
        ZipFixtureShrinkStats st;
        zip_fixture_shrink(c.data, &st);
        EXPECT_GE(st.max_code_bits, c.min_bits);
        if (c.partial_clear) {
            EXPECT_GT(st.partial_clears, 0);
            EXPECT_GT(st.reused_codes, 0);
        }
        if (c.kwkwk) {
            EXPECT_GT(st.kwkwk, 0);
        }
        const std::string archive = "shrink" + std::to_string(n) + ".zip", out = "out" + std::to_string(n);
        ++n;
        const std::vector<ZipFixtureEntry> entries = {entry("FILE.DAT", c.data, 1), entry("NEXT.DAT", text_bytes(99, 9), 1)};
        write_checked(archive, entries);
        make_dir(out);
        const Result r = extract(archive, out);
        ASSERT_EQ(r.rc, 0) << r.message;
        expect_extracted(out, entries);
    }
}

// LSB-first codes for hand-made streams.
struct CodeWriter {
    Bytes out;
    int bits = 0;
    void put(int value, int width) {
        for (int i = 0; i < width; ++i, ++bits) {
            if (bits % 8 == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= (uint8_t)(1u << (bits % 8));
        }
    }
};

struct ShrinkStreamCase {
    const char *what;
    std::vector<std::pair<int, int>> codes;  // (code, width)
    size_t size;
    int rc;
    Bytes want;
};

TEST(ZipShrink, HandMadeStreams) {
    std::vector<std::pair<int, int>> grow = {{'A', 9}};
    for (int w = 9; w < 13; ++w) grow.insert(grow.end(), {{256, w}, {1, w}});
    std::vector<std::pair<int, int>> too_far = grow;
    too_far.insert(too_far.end(), {{256, 13}, {1, 13}, {'B', 13}});
    std::vector<std::pair<int, int>> at13 = grow;
    at13.push_back({'B', 13});
    const ShrinkStreamCase cases[] = {
        // A B then 257 (= "AB") and the KwKwK code 259 (= "ABA") being defined
        {"strings", {{'A', 9}, {'B', 9}, {257, 9}, {259, 9}}, 7, 0, {'A', 'B', 'A', 'B', 'A', 'B', 'A'}},
        {"growth to 13 bits", at13, 2, 0, {'A', 'B'}},
        {"growth past 13 bits", too_far, 2, -1, {}},
        {"unknown subcode", {{'A', 9}, {256, 9}, {3, 9}, {'B', 9}}, 2, -1, {}},
        {"free code that is not the next", {{'A', 9}, {300, 9}}, 2, -1, {}},
        {"KwKwK without a previous code", {{257, 9}}, 2, -1, {}},
        {"input ends before the output is full", {{'A', 9}, {'B', 9}}, 3, -1, {}},
        // After a partial clear codes 257 and 258 are free again; the next
        // definition reuses 257.
        {"partial clear reuses codes",
         {{'A', 9}, {'B', 9}, {'C', 9}, {256, 9}, {2, 9}, {'D', 9}, {257, 9}},
         6, 0, {'A', 'B', 'C', 'D', 'C', 'D'}},
        {"cleared code is gone", {{'A', 9}, {'B', 9}, {'C', 9}, {256, 9}, {2, 9}, {258, 9}}, 4, -1, {}},
    };
    for (const ShrinkStreamCase &c : cases) {
        SCOPED_TRACE(c.what);
        CodeWriter w;
        for (auto [code, width] : c.codes) w.put(code, width);
        Bytes out(c.size, 0xEE);
        EXPECT_EQ(unshrink(w.out.data(), w.out.size(), out.data(), out.size()), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(out, c.want);
        }
    }
}

TEST(ZipShrink, TruncatedInputAndCorruptArchive) {
    const Bytes data = text_bytes(5000, 12);
    const Bytes packed = zip_fixture_shrink(data);
    Bytes out(data.size());
    ASSERT_EQ(unshrink(packed.data(), packed.size(), out.data(), out.size()), 0);
    EXPECT_EQ(out, data);
    EXPECT_EQ(unshrink(packed.data(), packed.size() - 2, out.data(), out.size()), -1);
    // Claiming more than the stream holds is corrupt, never a short success.
    Bytes more(data.size() + 50);
    EXPECT_EQ(unshrink(packed.data(), packed.size(), more.data(), more.size()), -1);

    ASSERT_TRUE(zip_fixture_write("cut.zip", local_entry("CUT.DAT", Bytes(packed.begin(), packed.end() - 2), 1, 0,
                                                         zip_fixture_crc32(data), -1, (int64_t)data.size())));
    make_dir("out");
    const Result r = extract("cut.zip", "out");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.message, "CUT.DAT: corrupt data");
    EXPECT_FALSE(exists("out/CUT.DAT"));
}

// ---------------------------------------------------------------- Implode

TEST(ZipImplode, EncoderArchivesExtractInAllFourModes) {
    // Zeros first (matches reaching before the output start), long runs
    // (length code 63 with its extra byte), text and noise.
    const Bytes data = concat({Bytes(700, 0), text_bytes(9000, 13), Bytes(400, 'r'), noise(3000, 14),
                               text_bytes(6000, 15)});
    int n = 0;
    for (bool dict8k : {false, true}) {
        for (bool literal_tree : {false, true}) {
            SCOPED_TRACE(std::string(dict8k ? "8k" : "4k") + (literal_tree ? " literal tree" : " raw literals"));
            ZipFixtureImplodeStats st;
            zip_fixture_implode(data, dict8k, literal_tree, &st);
            EXPECT_GT(st.long_matches, 0);
            EXPECT_GT(st.before_start, 0);
            EXPECT_GT(st.literals, 0);
            const std::string archive = "implode" + std::to_string(n) + ".zip", out = "out" + std::to_string(n);
            ++n;
            const std::vector<ZipFixtureEntry> entries = {
                entry("DATA.BIN", data, 6, dict8k, literal_tree),
                entry("SMALL.TXT", text_bytes(50, 16), 6, dict8k, literal_tree),
                entry("EMPTY", {}, 6, dict8k, literal_tree),
                entry("STORED", text_bytes(30, 17), 0),
            };
            write_checked(archive, entries);
            make_dir(out);
            const Result r = extract(archive, out);
            ASSERT_EQ(r.rc, 0) << r.message;
            expect_extracted(out, entries);
        }
    }
}

TEST(ZipImplode, InputEndingEarlyIsCorrupt) {
    const Bytes data = concat({Bytes(100, 0), text_bytes(2000, 18)});
    for (uint16_t flags : {0, 2, 4, 6}) {
        const Bytes packed = zip_fixture_implode(data, flags & 2, flags & 4);
        Bytes out(data.size());
        ASSERT_EQ(explode(packed.data(), packed.size(), out.data(), out.size(), flags), 0) << flags;
        EXPECT_EQ(out, data);
        // Even the last symbol must come from the data, not from zero fill.
        EXPECT_EQ(explode(packed.data(), packed.size() - 1, out.data(), out.size(), flags), -1) << flags;
        Bytes more(data.size() + 1);
        EXPECT_EQ(explode(packed.data(), packed.size(), more.data(), more.size(), flags), -1) << flags;
        // Trees cut short.
        EXPECT_EQ(explode(packed.data(), 3, out.data(), out.size(), flags), -1) << flags;
        // The wrong tree layout for the flags cannot be read as trees.
        EXPECT_EQ(explode(packed.data(), packed.size(), out.data(), 0, (uint16_t)(flags ^ 4)) == 0 &&
                      explode(packed.data(), packed.size(), out.data(), out.size(), (uint16_t)(flags ^ 4)) == 0 &&
                      out == data,
                  false)
            << flags;
    }
}

// A hand-made stream without a literal tree: 64 six-bit codes in both trees,
// so symbol s has canonical code s, read most significant bit first with
// every bit inverted.
struct BitWriter {
    Bytes out;
    int bits = 0;
    void put(uint32_t v, int width) {  // raw bits, least significant first
        for (int i = 0; i < width; ++i, ++bits) {
            if (bits % 8 == 0) out.push_back(0);
            if ((v >> i) & 1) out.back() |= (uint8_t)(1u << (bits % 8));
        }
    }
    void sym6(int s) {
        for (int i = 5; i >= 0; --i) put(((s >> i) & 1) ^ 1, 1);
    }
};

TEST(ZipImplode, HandMadeMatches) {
    const Bytes trees = {0x03, 0xF5, 0xF5, 0xF5, 0xF5, 0x03, 0xF5, 0xF5, 0xF5, 0xF5};
    struct Case {
        const char *what;
        uint16_t flags;
        std::vector<std::array<int, 4>> tokens;  // {1, byte} literal or {0, low, upper, length code[, extra]}
        int extra;                               // extra byte for length code 63
        Bytes want;
    } cases[] = {
        // length 1 + 2 at distance 3 from position 1: two zeros, then the X
        {"before the start is zeros", 0, {{1, 'X', 0, 0}, {0, 2, 0, 1}}, 0, {'X', 0, 0, 'X'}},
        {"8k window", 2, {{1, 'a', 0, 0}, {1, 'b', 0, 0}, {0, 1, 0, 2}}, 0, {'a', 'b', 'a', 'b', 'a', 'b'}},
        {"upper distance bits", 0, {{1, 'q', 0, 0}, {0, 63, 1, 0}}, 0, {'q', 0, 0}},
        {"length 63 with its extra byte", 0, {{1, 'z', 0, 0}, {0, 0, 0, 63}}, 10, Bytes(1 + 2 + 63 + 10, 'z')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        w.out = trees;
        w.bits = (int)trees.size() * 8;
        for (const auto &t : c.tokens) {
            if (t[0] == 1) {
                w.put(1, 1);
                w.put((uint32_t)t[1], 8);
                continue;
            }
            w.put(0, 1);
            w.put((uint32_t)t[1], (c.flags & 2) ? 7 : 6);
            w.sym6(t[2]);
            w.sym6(t[3]);
            if (t[3] == 63) w.put((uint32_t)c.extra, 8);
        }
        Bytes out(c.want.size(), 0xEE);
        ASSERT_EQ(explode(w.out.data(), w.out.size(), out.data(), out.size(), c.flags), 0);
        EXPECT_EQ(out, c.want);
    }
}

TEST(ZipImplode, TreeDescriptions) {
    struct Case {
        const char *what;
        Bytes bytes;
        int symbols, rc;
        std::vector<std::pair<int, int>> counts;  // (bit length, codes)
        std::vector<int> first_symbols;
    } cases[] = {
        {"64 six-bit codes", {0x03, 0xF5, 0xF5, 0xF5, 0xF5}, 64, 0, {{6, 64}}, {0, 1, 2}},
        // 2 codes of length 2 (symbols 0-1), 60 of length 7, 2 of length 3
        {"ordered by length, then symbol", {0x05, 0x11, 0xF6, 0xF6, 0xF6, 0xB6, 0x12}, 64, 0, {{2, 2}, {3, 2}, {7, 60}},
         {0, 1, 62, 63, 2}},
        {"too few codes", {0x00, 0xF7}, 64, -1, {}, {}},
        {"too many codes", {0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0x05}, 64, -1, {}, {}},
        {"data end first", {0x05, 0xF5, 0xF5}, 64, -1, {}, {}},
        {"no data", {}, 64, -1, {}, {}},
        {"literal tree", {0x0F, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7,
                          0xF7, 0xF7}, 256, 0, {{8, 256}}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZipBitReader r = {c.bytes.data(), 0, c.bytes.size(), 0, 0, false};
        ZipTree t;
        ASSERT_EQ(read_tree(&r, &t, c.symbols), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(r.pos, c.bytes.size());
        int total = 0;
        for (auto [len, count] : c.counts) {
            EXPECT_EQ(t.count[len], count) << len;
            total += count;
        }
        EXPECT_EQ(total, c.symbols);
        for (size_t i = 0; i < c.first_symbols.size(); ++i) EXPECT_EQ(t.symbol[i], c.first_symbols[i]) << i;
    }
}

// ---------------------------------------------------------------- CRC-32

TEST(ZipCrc, KnownValuesAndIndependentReference) {
    const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_buf(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(crc32_buf(nullptr, 0), 0u);
    for (size_t n : {1u, 255u, 4096u}) {
        const Bytes d = noise(n, (uint32_t)n);
        EXPECT_EQ(crc32_buf(d.data(), d.size()), zip_fixture_crc32(d)) << n;
    }
}

}  // namespace
