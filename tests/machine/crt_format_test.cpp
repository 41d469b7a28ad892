/*
 * Checks how numbers and text are formatted into guest memory and parsed out of it, for sprintf,
 * itoa, ltoa and atol. The fixture resets guest memory and places two source strings; a test then
 * takes rows of a table, puts the format or text into its own segment, and calls the shim through
 * call_shim with the arguments as 16-bit stack words. Results are read back together with the
 * terminator and, in places, a guard byte after it, so an overrun shows as well as a wrong digit.
 * A few checks call crt_sprintf and crt_atol directly, without a guest stack.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/crt_format.h"
#include "machine/crt_shim.h"
#include "tests/machine/crt_call.h"
#include "tests/machine/crt_guest.h"

namespace {

using namespace crt_test;

constexpr uint16_t kDestSeg = 0x2000;
// Linear 28000h is also kDestSeg:8000, so the two segments overlap. An output that grew from
// offset 0 past 7FFFh would overwrite the format while it is being read.
constexpr uint16_t kFmtSeg = 0x2800;
constexpr uint16_t kTextSeg = 0x3000;
constexpr uint16_t kSt1 = 0x0100;   // kTextSeg:0100 holds "ST1"
constexpr uint16_t kLong = 0x0200;  // kTextSeg:0200 holds 600 x

class CrtFormat : public ::testing::Test {
protected:
    // The reset has to come first, since it would wipe the strings. The 600 x get no terminator
    // here; the tests that read them rely on the 511-character limit.
    void SetUp() override {
        mem_reset();
        put_cstr(kTextSeg, kSt1, "ST1");
        mem_fill_block(kTextSeg, kLong, 'x', 600);
    }

    // sprintf called the guest's way; returns AX and leaves the text in out.
    uint16_t sprintf_(const std::string &fmt, std::vector<uint16_t> args, std::string *out,
                      uint16_t dest_off = 0x0000) {
        // The format goes in before the call and replaces the last one, so a test may call this
        // repeatedly.
        put_cstr(kFmtSeg, 0, fmt);
        CpuContext c = fresh_context();
        // The variable arguments lie above the two fixed far pointers.
        for (size_t i = args.size(); i-- > 0;) push16(&c, args[i]);
        // call_shim pushes the four fixed words below the variable ones, which gives the stack a
        // cdecl call has. The result 0 says that the shim leaves the arguments for its caller to
        // remove.
        EXPECT_EQ(call_shim(c, s_sprintf, {dest_off, kDestSeg, 0x0000, kFmtSeg}), 0);
        *out = get_bytes(kDestSeg, dest_off, c.AX + 1u);
        return c.AX;
    }
};

struct FormatCase {
    const char *fmt;
    // Stack words from the lowest address up: a long is its low word and then its high word, a far
    // pointer its offset and then its segment. {0x0000, 0x8000} is thus the long 80000000h.
    std::vector<uint16_t> args;
    const char *text;
};

// Rows with several conversions also show that each takes the right number of words, since a wrong
// step would shift the later values. In the rows on the precision limit, percent sign, width text,
// point and accepted digits add up to 25 characters: 8 + 17, 3 + 22 and 2 + 23.
const FormatCase kFormats[] = {
    {"%d", {0xFFFF}, "-1"},
    {"%u", {0xFFFF}, "65535"},
    {"%x", {0xFFFF}, "ffff"},
    {"%X", {0xFFFF}, "FFFF"},
    {"%o", {0xFFFF}, "177777"},
    {"%i|%hd", {0x8000, 0x7FFF}, "-32768|32767"},
    {"%ld", {0x0000, 0x8000}, "-2147483648"},
    {"%lu", {0x0000, 0x0001}, "65536"},
    {"%lx %lX", {0x5678, 0x1234, 0xFFFF, 0xFFFF}, "12345678 FFFFFFFF"},
    {"%5d|", {42}, "   42|"},
    {"%-5d|", {42}, "42   |"},
    {"%05d", {42}, "00042"},
    {"%+d % d %#x %#o", {5, 5, 255, 8}, "+5  5 0xff 010"},
    {"%*d", {0x0006, 0x0007}, "     7"},
    {"%*d|", {0xFFFB, 0x0007}, "7    |"},          // a negative width aligns left
    {"%*.3d|%*.2s|", {6, 7, 4, kSt1, kTextSeg}, "   007|  ST|"},  // a "*" width, then precision digits
    {"%-*.3d|%*.*d|", {5, 7, 4, 2, 9}, "007  |  09|"},
    // The "*" width's decimal text counts towards the precision digits' limit:
    // "%-32768." leaves room for 17 digits, "%5." for 22; the next digit is
    // no conversion and the rest is text.
    {"%*.00000000000000000000d|", {0x8000, 7}, "00d|"},
    {"%*.000000000000000000000000d|", {5, 7}, "0d|"},
    {"%.3d|%.*d", {7, 0xFFFF, 7}, "007|7"},        // a negative precision counts as none
    {"%c", {0x4142}, "B"},
    {"%3c|%-3c|", {'a', 'b'}, "  a|b  |"},
    {"%s", {kSt1, kTextSeg}, "ST1"},
    {"%.2s", {kSt1, kTextSeg}, "ST"},
    {"%.*s|%.*s", {2, kSt1, kTextSeg, 0xFFFE, kSt1, kTextSeg}, "ST|ST1"},
    {"%6s|%-6s|", {kSt1, kTextSeg, kSt1, kTextSeg}, "   ST1|ST1   |"},
    {"%Fs %Ns %lFs", {kSt1, kTextSeg, kSt1, kTextSeg, kSt1, kTextSeg}, "ST1 ST1 ST1"},
    {"STAGE%d.DAT", {3}, "STAGE3.DAT"},
    {"a%fb%d", {5}, "ab5"},                        // %f is skipped and takes no argument
    {"%e%g%n%p%d", {9}, "9"},
    {"100%%", {}, "100%"},
    {"%-5%|", {}, "%|"},
    {"abc%", {}, "abc"},
    {"abc%-0", {}, "abc"},
    {"abc%5.2l", {}, "abc"},
    {"%12345678901234567d", {1}, "d"},             // the 17th width digit is no conversion
    {"%.123456789012345678901234d", {1}, "d"},     // nor the 24th precision digit
    {"%#+- 0#+5d|", {1}, "+1   |"},                // seven flags
    {"%#+- 0#+-5d|", {1}, "5d|"},                  // an eighth is no flag: it converts nothing
};

TEST_F(CrtFormat, ConversionTable) {
    // The rows with %f, %e, %g, %n and %p write messages to stderr; they are caught to keep the
    // test log short, and the next test checks their wording.
    testing::internal::CaptureStderr();
    for (const FormatCase &f : kFormats) {
        std::string out;
        uint16_t n = sprintf_(f.fmt, f.args, &out);
        EXPECT_EQ(out, std::string(f.text) + '\0') << f.fmt;
        // strlen fits because no text in the table holds a NUL; a NUL inside the output has a test
        // of its own.
        EXPECT_EQ(n, std::strlen(f.text)) << f.fmt;
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(CrtFormat, UnsupportedConversionsAreReported) {
    testing::internal::CaptureStderr();
    std::string out;
    // The message names the conversion letter without its width and precision, so %5.1e is
    // reported as %e. The 5 goes to %d, which shows that %f took no word.
    sprintf_("a%fb%d%5.1e", {5}, &out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "do2: sprintf: unsupported conversion %f\ndo2: sprintf: unsupported conversion %e\n");
}

// The cap holds for one conversion and not for the whole output: a "1" and 598 spaces make 599
// characters, and the "|" still follows as the 600th. A width of 8000h is -32768, which aligns
// left before it is capped.
TEST_F(CrtFormat, HugeFieldsAreCapped) {
    struct {
        const char *fmt;
        std::vector<uint16_t> args;
        std::string text;
    } const kCases[] = {
        // a piece holds at most 599 characters
        {"%99999999d", {1}, std::string(599, ' ')},
        {"%-99999999d|", {1}, "1" + std::string(598, ' ') + "|"},
        {"%*d|", {0x7FFF, 1}, std::string(599, ' ') + "|"},
        {"%*d|", {0x8000, 1}, "1" + std::string(598, ' ') + "|"},
        {"%.99999999d", {1}, std::string(599, '0')},
        {"%.*d", {0x7FFF, 1}, std::string(599, '0')},
        // a string argument is read up to 511 characters
        {"%s", {kLong, kTextSeg}, std::string(511, 'x')},
        {"%.9999s", {kLong, kTextSeg}, std::string(511, 'x')},
    };
    for (const auto &k : kCases) {
        std::string out;
        uint16_t n = sprintf_(k.fmt, k.args, &out);
        EXPECT_EQ(out, k.text + '\0') << k.fmt;
        EXPECT_EQ(n, k.text.size()) << k.fmt;
    }
}

TEST_F(CrtFormat, OutputIsCutAt2047Characters) {
    mem_fill_block(kDestSeg, 0, 0xEE, 4096);
    std::string out;
    // Five strings of 511 characters would make 2555. Four give 2044, so the fifth adds 3 and the
    // count returned is the cut length, not the length wanted.
    uint16_t n = sprintf_("%s%s%s%s%s", {kLong, kTextSeg, kLong, kTextSeg, kLong, kTextSeg, kLong, kTextSeg, kLong,
                                         kTextSeg},
                          &out);
    EXPECT_EQ(n, 2047);
    EXPECT_EQ(out, std::string(2047, 'x') + '\0');
    // The terminator takes offset 2047, so the fill byte after it has to survive.
    EXPECT_EQ(mem_rd8(kDestSeg, 2048), 0xEE);
    // Plain text stops at the same limit.
    mem_fill_block(kFmtSeg, 0x1000, 'y', 511);
    mem_wr8(kFmtSeg, 0x1000 + 511, 0);
    EXPECT_EQ(crt_sprintf(kDestSeg, 0, kFmtSeg, 0x1000, kFmtSeg, 0), 511);
    EXPECT_EQ(get_bytes(kDestSeg, 0, 512), std::string(511, 'y') + '\0');
}

TEST_F(CrtFormat, NulCharacterCountsAndDestinationWraps) {
    std::string out;
    // %c uses the low byte of its word, so 0100h puts a NUL into the text. The count goes on past
    // it to 3.
    EXPECT_EQ(sprintf_("a%cb", {0x0100}, &out), 3);
    EXPECT_EQ(out, std::string("a\0b\0", 4));
    EXPECT_EQ(sprintf_("abc", {}, &out, 0xFFFE), 3);
    EXPECT_EQ(get_bytes(kDestSeg, 0xFFFE, 4), std::string("abc\0", 4));
    // The c and the terminator wrap to offsets 0 and 1 of the same segment. Without the wrap the c
    // would land here, at linear 30000h.
    EXPECT_EQ(mem_rd8(kDestSeg + 0x1000, 0x0000), 0);
}

TEST_F(CrtFormat, ArgumentsAreReadUpwardsAndWrap) {
    // The first %d reads the word at FFFE and the next one wraps to offset 0 of the same segment.
    // The direct call takes each segment before its offset, the reverse of the stack words.
    mem_wr16(0x4000, 0xFFFE, 12);
    mem_wr16(0x4000, 0x0000, 34);
    put_cstr(kFmtSeg, 0, "%d-%d");
    EXPECT_EQ(crt_sprintf(kDestSeg, 0, kFmtSeg, 0, 0x4000, 0xFFFE), 5);
    EXPECT_EQ(get_cstr(kDestSeg, 0), "12-34");
}

// ---- itoa, ltoa, atol --------------------------------------------------------------

struct ItoaCase {
    bool is_long;
    // For itoa just the low word is passed, so -5 in radix 16 gives fffb there and fffffffb from
    // ltoa.
    int32_t value;
    int16_t radix;
    const char *text;
};

// A radix outside 2 to 36 (here 1, 37 and -16) falls back to decimal. A minus sign appears in
// radix 10; in the others a negative value is written as its unsigned bits.
const ItoaCase kItoa[] = {
    {false, -5, 10, "-5"},
    {false, -5, 16, "fffb"},
    {false, 255, 1, "255"},
    {false, 255, 37, "255"},
    {false, 255, -16, "255"},
    {false, 255, 2, "11111111"},
    {false, 0, 10, "0"},
    {false, -32768, 10, "-32768"},
    {false, -1, 16, "ffff"},
    {false, -1, 8, "177777"},
    {false, 35, 36, "z"},
    {true, -5, 16, "fffffffb"},
    {true, 35, 36, "z"},
    {true, INT32_MIN, 10, "-2147483648"},
    {true, -1, 2, "11111111111111111111111111111111"},
    {true, 123456789, 10, "123456789"},
    {true, 0x10000, 16, "10000"},
};

TEST_F(CrtFormat, ItoaAndLtoa) {
    for (const ItoaCase &k : kItoa) {
        // The longest text is 32 binary digits, so 40 bytes also cover its terminator and the
        // guard byte checked after it.
        mem_fill_block(kDestSeg, 0x0100, 0xEE, 40);
        CpuContext c = fresh_context();
        uint32_t v = (uint32_t)k.value;
        if (k.is_long)
            call_shim(c, s_ltoa, {(uint16_t)v, (uint16_t)(v >> 16), 0x0100, kDestSeg, (uint16_t)k.radix});
        else
            call_shim(c, s_itoa, {(uint16_t)v, 0x0100, kDestSeg, (uint16_t)k.radix});
        EXPECT_EQ(dxax(c), (uint32_t)kDestSeg << 16 | 0x0100) << k.value;
        size_t n = std::strlen(k.text);
        EXPECT_EQ(get_bytes(kDestSeg, 0x0100, n + 2), std::string(k.text) + '\0' + '\xEE')
            << k.value << " radix " << k.radix;
        // Digits plus terminator are the whole of the guest writes: the shim may not build the
        // number in guest memory and then move it.
        EXPECT_EQ(g_shim_writes, n + 1);
    }
}

struct AtolCase {
    std::string text;
    uint32_t value;
};

// Digits accumulate modulo 2^32 and the sign is applied to the result: 99999999999 is 174876E7FFh,
// of which 4876E7FFh remains.
const AtolCase kAtol[] = {
    {"  -12abc", 0xFFFFFFF4u},
    {"abc", 0},
    {"", 0},
    {"-", 0},
    {"--5", 0},
    {"+7", 7},
    {"\t 9", 9},
    {"12 34", 12},
    {"2147483648", 0x80000000u},
    {"4294967297", 1},            // modulo 2^32, not saturated
    {"99999999999", 0x4876E7FFu},
    {"-2147483649", 0x7FFFFFFFu},
    {std::string(63, '0') + "7", 0},  // the 64th character is not read
    {std::string(62, '0') + "7", 7},
};

TEST_F(CrtFormat, Atol) {
    for (const AtolCase &k : kAtol) {
        put_cstr(kTextSeg, 0x1000, k.text);
        CpuContext c = fresh_context();
        call_shim(c, s_atol, {0x1000, kTextSeg});
        EXPECT_EQ(dxax(c), k.value) << '"' << k.text << '"';
        // The native routine gets the 63 characters that the shim reads from the guest, so both
        // must agree on the rows at that limit too.
        EXPECT_EQ(crt_atol(k.text.substr(0, 63).c_str()), k.value) << k.text;
    }
}

}  // namespace
