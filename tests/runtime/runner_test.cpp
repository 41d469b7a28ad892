// The program runner: requests and names, the road of one program start in
// its order, the entry state of main, the exec chain and the intro skip, with
// a fake program registry and synthetic MZ files in a temporary game folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "launcher/patches.h"
#include "machine/crt_mem.h"
#include "machine/crt_shim.h"
#include "machine/ctvoice.h"
#include "machine/dos_file.h"
#include "machine/bios.h"
#include "machine/heap.h"
#include "machine/opl_path.h"
#include "machine/platform.h"
#include "machine/platform_fault.h"
#include "machine/platform_file.h"
#include "machine/poll.h"
#include "machine/vga.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/runner.h"
#include "tests/support/host_files.h"
#include "tests/support/mz_fixture.h"
#include "tests/support/runner_doubles.h"
#include "translated/framework/recomp_family.h"

namespace {

// ---- The fake programs ------------------------------------------------------------

// What the fake programs saw, in order: "name " per main entered.
char g_road[256];
void road(const char *name) {
    std::strncat(g_road, name, sizeof g_road - std::strlen(g_road) - 2);
    std::strncat(g_road, " ", sizeof g_road - std::strlen(g_road) - 1);
}

// The machine as main found it.
struct MainEntry {
    CpuContext regs;
    uint16_t stack[7];
    std::string argv[17];
    bool argv_null;        // the 4 bytes after the last pointer are 0
    bool env_empty;        // B:0080h holds a NULL
    uint32_t block_bytes;  // heap block size of the argument block
    uint32_t highest_string_end;  // block offset just past the last NUL
};
MainEntry g_entry;

// What the registration function of the program saw.
struct AtRegistration {
    bool bios_first;        // the platform's BIOS handlers are already in the table
    bool shims_absent;      // no C-library shim yet
    bool polls_chained;     // intro_poll in front of the platform poll
    bool vectors_installed; // the interrupt table points at the BIOS handlers
    bool voice_reset;       // the voice drivers' state forgotten
    std::string current;
    uint32_t rand_state;
    FarFn at_voice_seg;     // what the table holds at 0020:0000
};
AtRegistration g_at_reg;

uint16_t g_main_ax;
void (*g_main_action)(CpuContext *c);

std::string guest_str(uint16_t seg, uint16_t off) {
    std::string s;
    for (char ch; (ch = (char)mem_rd8(seg, off)) != 0 && s.size() < 2000; ++off) s += ch;
    return s;
}

void record_entry(CpuContext *c) {
    MainEntry &e = g_entry;
    e.regs = *c;
    for (int i = 0; i < 7; ++i) e.stack[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 2 * i));
    uint16_t argc = e.stack[2], aoff = e.stack[3], aseg = e.stack[4];
    e.highest_string_end = 0;
    for (uint16_t i = 0; i < argc && i < 17; ++i) {
        uint16_t so = mem_rd16(aseg, (uint16_t)(aoff + 4 * i));
        uint16_t ss = mem_rd16(aseg, (uint16_t)(aoff + 4 * i + 2));
        e.argv[i] = guest_str(ss, so);
        uint32_t end = so + (uint32_t)e.argv[i].size() + 1;
        if (end > e.highest_string_end) e.highest_string_end = end;
    }
    e.argv_null = mem_rd32(aseg, (uint16_t)(aoff + 4 * argc)) == 0;
    e.env_empty = mem_rd32(e.stack[6], e.stack[5]) == 0;
    e.block_bytes = heap_block_bytes(aseg);
}

void fake_main(CpuContext *c, const char *name) {
    road(name);
    if (std::strcmp(name, "start") == 0) record_entry(c);
    if (g_main_action) {
        void (*action)(CpuContext *) = g_main_action;
        g_main_action = nullptr;  // the next program runs plainly
        action(c);
    }
    c->AX = g_main_ax;
    c->SP = (uint16_t)(c->SP + 4);
}

void main_start(CpuContext *c) { fake_main(c, "start"); }
void main_tit(CpuContext *c) { fake_main(c, "tit"); }
void main_pro1(CpuContext *c) { fake_main(c, "pro1"); }
void main_st2(CpuContext *c) { fake_main(c, "st2"); }
void main_st1(CpuContext *c) { fake_main(c, "st1"); }
void main_jex2b(CpuContext *c) { fake_main(c, "jex2b"); }
void main_ove(CpuContext *c) { fake_main(c, "ove"); }
void program_own(CpuContext *c) { c->SP = (uint16_t)(c->SP + 4); }

void note_registration() {
    AtRegistration &a = g_at_reg;
    a.bios_first = far_find_key(rt_image_linear(0xF000, 0xFEA5)) != nullptr;
    const ModuleInfo *m = do2_module_find(g_current_program);
    a.shims_absent = m && far_find_key((uint32_t)m->crt_seg * 16u + m->shims[0].offset) == nullptr;
    a.polls_chained = rt_poll_fn == intro_poll && g_poll_chain == poll;
    a.vectors_installed = mem_rd16(0, 8 * 4) == BIOS_INT08_OFF && mem_rd16(0, 8 * 4 + 2) == BIOS_SEG;
    const CtVoiceState &voice = g_ctvoice;
    a.voice_reset = !voice.status_set && !voice.ready && !voice.error && !voice.playing &&
                    !voice.status_seg && !voice.status_off;
    a.current = g_current_program;
    a.rand_state = g_rand_state;
    const FarEntry *v = far_find_key(0x20 * 16);
    a.at_voice_seg = v ? v->fn : nullptr;
}

void reg_start() {
    note_registration();
    // The program's own functions at addresses taken by earlier entries lose.
    far_register(0x0020, 0x0000, program_own, "f_start_0020_0000");
    far_register(0x010A, 0x0002, main_start, "f_start_010A_0002");
}
void reg_tit() { far_register(0x00D5, 0x0121, main_tit, "f_tit_00D5_0121"); }
void reg_pro1() { far_register(0x0000, 0x04D4, main_pro1, "f_pro1_0000_04D4"); }
void reg_st2() {
    note_registration();
    far_register(0x030F, 0x04FE, program_own, "f_st2_030F_04FE");
    far_register(0x030F, 0x00E2, program_own, "f_st2_030F_00E2");
    far_register(0x0000, 0x0000, main_st2, "f_st2_0000_0000");
}
void reg_st1() {
    far_register(0x0891, 0x0008, program_own, "f_st1_0891_0008");
    far_register(0x07C4, 0x00C1, main_st1, "f_st1_07C4_00C1");
}
void reg_jex2b() { far_register(0x014F, 0x06AF, main_jex2b, "f_jex2b_014F_06AF"); }
void reg_ove() { far_register(0x010A, 0x00B4, main_ove, "f_ove_010A_00B4"); }
void reg_nothing() {}
// Programs with English texts to place, their main at the module's entry.
void reg_vis2() { far_register(0x0000, 0x01D4, program_own, "f_vis2_0000_01D4"); }
void reg_pro3() { far_register(0x0000, 0x0907, program_own, "f_pro3_0000_0907"); }

const RecompProgram kFakePrograms[] = {
    {"start", reg_start, 0}, {"tit", reg_tit, 0},   {"pro1", reg_pro1, 0},
    {"st2", reg_st2, 0},     {"st1", reg_st1, 0},   {"jex2b", reg_jex2b, 0},
    {"ove", reg_ove, 0},     {"so", reg_nothing, 0}, {"epil", reg_nothing, 0},
    {"zzz", reg_nothing, 0}, {"pwd", reg_nothing, 0}, {"vis2", reg_vis2, 0},
    {"pro3", reg_pro3, 0}, {nullptr, nullptr, 0},
};

// ---- Game folder fixtures ----------------------------------------------------------

// A program whose heap starts well above its DGROUP and stack.
void write_program(const char *upper, size_t image = 0x100, uint8_t fill = 0xAA, uint16_t min_extra = 0x2000) {
    MzFixture mz;
    mz.image.assign(image, fill);
    mz.min_extra = min_extra;
    ASSERT_TRUE(mz_fixture_write(std::string("game/unpacked/") + upper + ".EXE", mz_fixture_build(mz)));
}

void put_signature(std::vector<uint8_t> &image, size_t at, uint8_t first, const char *sig) {
    image[at] = first;
    std::memcpy(&image[at + 3], sig, std::strlen(sig));
}

class Runner : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(make_dir("game/unpacked"));
        ASSERT_EQ(dos_init("game"), 0);
        mem_reset();
        vga_reset(&g_vga);
        far_reset();
        audio_opl_reset();
        runner_doubles_reset();
        // What a previous program left in the voice drivers; the runner's
        // reset must forget it before the next program registers.
        g_ctvoice = CtVoiceState{2, 7, 0x220, 5, 0x0010, 0x1234, 1, 1, 1};
        g_recomp_registry = kFakePrograms;
        rt_poll_fn = nullptr;
        g_poll_chain = nullptr;
        g_trace = 0;
        do2_stage_fade = 1;
        do2_skip_intro = 0;
        g_intro_skip_request = 0;
        g_road[0] = 0;
        g_entry = MainEntry{};
        g_at_reg = AtRegistration{};
        g_main_ax = 0;
        g_main_action = nullptr;
        g_rand_state = 12345;
    }
    void TearDown() override { g_recomp_registry = g_recomp_programs; }

    // Runs with standard error captured.
    int run(const char *name, std::vector<const char *> argv, std::string *err = nullptr) {
        testing::internal::CaptureStderr();
        int rc = do2_run_program(name, (int)argv.size(), argv.data());
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return rc;
    }
};

// ---- Requests and names -----------------------------------------------------------

TEST(RunRequestFill, CopiesUpToSixteenArgumentsAndCutsLongTexts) {
    std::string long_name(200, 'n'), long_arg(100, 'a');
    std::vector<const char *> argv(20, "x");
    argv[1] = long_arg.c_str();
    std::memset(&g_run_request, 0x55, sizeof g_run_request);
    set_req(long_name.c_str(), 20, argv.data());
    EXPECT_EQ(std::string(g_run_request.name), std::string(127, 'n'));
    EXPECT_EQ(g_run_request.argc, 16u);
    EXPECT_EQ(std::string(g_run_request.args[1]), std::string(63, 'a'));
    EXPECT_STREQ(g_run_request.args[15], "x");

    const char *with_null[] = {"a", "b", nullptr, "d"};
    set_req("p", 4, with_null);
    EXPECT_EQ(g_run_request.argc, 2u);
    EXPECT_EQ(g_run_request.args[2][0], 0);
    EXPECT_EQ(g_run_request.args[15][63], 0) << "the whole request is cleared";
}

TEST(NormalisedName, LastComponentLowerCaseWithoutExtension) {
    struct {
        const char *in, *out;
    } cases[] = {
        {"C:\\DO2\\ST1.EXE", "st1"}, {"st1", "st1"},       {"work/ST1.exe", "st1"}, {"DO2.EXE", "do2"},
        {"st2.com", "st2"},          {"A:prog", "prog"},   {"dir/", ""},            {"x.y.z", "x"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (const auto &t : cases) {
        char out[RUN_NORM_MAX];
        do2_normalize_name(t.in, out);
        EXPECT_STREQ(out, t.out) << t.in;
    }
}

// ---- Programs that cannot start ----------------------------------------------------

TEST_F(Runner, ProgramsThatCannotStart) {
    write_program("ZZZ");
    write_program("SCORE");
    ASSERT_TRUE(write_file("game/unpacked/SO.EXE", "NOT MZ"));
    write_program("TIT");
    ASSERT_TRUE(make_dir("game/unpacked/ST2.EXE"));
    ASSERT_EQ(symlink("OVE.EXE", "game/unpacked/OVE.EXE"), 0);
    // A program of the game without its file names the path looked for, the
    // host's cause, and the folder "--game" wants.
    const std::string wants = " (--game wants the folder the launcher imported the game into)\n";
    const std::string epil = "do2: no program 'epil': game/unpacked/EPIL.EXE: No such file or directory" + wants;
    const std::string pwd = "do2: no program 'pwd': game/unpacked/PWD.EXE: No such file or directory" + wants;
    const std::string st2 = "do2: no program 'st2': game/unpacked/ST2.EXE: not a regular file" + wants;
    const std::string ove = "do2: no program 'ove': game/unpacked/OVE.EXE: Too many levels of symbolic links" + wants;
    struct {
        const char *name;
        const RecompProgram *registry;
        std::string message;
        int cause = 0;  // the cause every open fails with, 0 for none
    } cases[] = {
        {"foo", kFakePrograms, "do2: no program 'foo'\n"},            // neither row nor registration
        {"zzz", kFakePrograms, "do2: no program 'zzz'\n"},            // registration and file, no module row
        {"score.exe", kFakePrograms, "do2: no program 'score'\n"},    // module row and file, no registration
        {"epil", kFakePrograms, epil},                                 // no executable
        {"so", kFakePrograms, "do2: game/unpacked/SO.EXE: not an MZ file\n"},
        {"pwd", kFakePrograms, pwd},
        {"st2", kFakePrograms, st2},                                   // a folder in its place
        {"ove", kFakePrograms, ove},                                   // a link to itself
        // A file that is there on a damaged file system: said with its check.
        {"tit", kFakePrograms,
         "do2: no program 'tit': game/unpacked/TIT.EXE cannot be opened: Structure needs cleaning; check the file "
         "system\n",
         EUCLEAN},
        // A name that does not print, as an exec call may give it: said by its bytes.
        {"\x1B" "st", kFakePrograms, "do2: no program: a program whose name holds the bytes 1B 73 74\n"},
        {"C:\\\x7F" "X.EXE", kFakePrograms, "do2: no program: a program whose name holds the bytes 7F 78\n"},
        {"", kFakePrograms, "do2: no program: a program with an empty name\n"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        g_recomp_registry = t.registry;
        platform_file_forget_reports();
        if (t.cause != 0) platform_fault_arm(PLATFORM_CALL_OPEN, 1, -1, t.cause);
        std::string err;
        EXPECT_EQ(run(t.name, {"x"}, &err), 1);
        platform_fault_clear();
        EXPECT_EQ(err, t.message);
    }
}

TEST_F(Runner, MainNotInTheTable) {
    const RecompProgram without_main[] = {{"tit", reg_nothing, 0}, {nullptr, nullptr, 0}};
    g_recomp_registry = without_main;
    write_program("TIT");
    std::string err;
    EXPECT_EQ(run("tit", {"x"}, &err), 1);
    EXPECT_EQ(err, "do2: tit: main 00D5:0121 not recompiled\n");
}

// A minimum allocation that leaves the runner no heap for its blocks ends the
// run with one line naming the file and the cause; main is never entered. A
// program with English texts to place says nothing of them then: the line
// of the file says why it does not run.
TEST_F(Runner, NoHeapForTheArgumentBlock) {
    // start: DGROUP 093Bh, BSS end 0A30h, stack 0800h bytes from 0A2Eh.
    const uint32_t program_end = 0x0800 + 0x093B + (0x0A2E + 0x0800 + 15) / 16;
    const uint32_t image = (program_end - 0x0800) * 16;
    struct {
        const char *what;
        uint16_t min_extra;
        const char *upper = "START";  // the program: START has no texts, VIS2 and PRO3 have
    } cases[] = {
        {"the heap would start past video memory", 0xFFFF},
        {"the heap would start at video memory", (uint16_t)(0xA000 - program_end)},
        {"a heap of 63 paragraphs, one short of the argument block", (uint16_t)(0xA000 - program_end - 63)},
        // The minimum allocation puts the heap's start above these programs'
        // own end too: the heap is the one paragraph below video memory.
        {"a heap of one paragraph below the texts of vis2", (uint16_t)(0xA000 - program_end - 1), "VIS2"},
        {"a heap of one paragraph below the texts of pro3", (uint16_t)(0xA000 - program_end - 1), "PRO3"},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.what);
        write_program(t.upper, image, 0xAA, t.min_extra);
        std::string name = t.upper;
        for (char &ch : name) ch = (char)std::tolower((unsigned char)ch);
        std::string err;
        EXPECT_EQ(run(name.c_str(), {"x"}, &err), 1);
        EXPECT_EQ(err, "do2: game/unpacked/" + std::string(t.upper) +
                           ".EXE: the header asks for more memory than there is\n");
        EXPECT_STREQ(g_road, "");
    }
}

// A heap start below the end of the program's BSS and stack is raised to that
// end; a header that covers them keeps its own.
TEST_F(Runner, TheHeapStartsAboveTheProgramsBssAndStack) {
    // start: DGROUP 093Bh, stack 0800h bytes from 0A2Eh (above the BSS end
    // 0A30h): the stack ends at DGROUP offset 122Eh, paragraph 0800h + 125Eh.
    struct {
        uint16_t min_extra;
        uint16_t heap_start;
    } cases[] = {
        {0x0000, 0x125E},
        {0x0001, 0x125E},
        {0x0A4D, 0x125E},  // 0810h + 0A4Dh: one short of the end
        {0x0A4E, 0x125E},  // exactly the end
        {0x0A4F, 0x125F},
        {0x2000, 0x2810},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.min_extra);
        write_program("START", 0x100, 0xAA, t.min_extra);
        std::string err;
        EXPECT_EQ(run("start", {"x"}, &err), 0) << err;
        EXPECT_EQ(g_heap_blocks[0].segment, t.heap_start);
        EXPECT_GE(g_entry.stack[4], t.heap_start) << "the argument block lies in the heap";
    }
}

// ---- One program start ---------------------------------------------------------------

// "start" (DGROUP 093Bh, stack 0800h bytes from 0A2Eh, BSS 0824h-0A30h,
// main 010Ah:0002h, C library 0613h) with an image that covers its BSS.
constexpr size_t START_IMAGE = 0x9E00;
constexpr uint32_t START_DGROUP_LIN = 0x8000 + 0x93B0;

void write_start() {
    std::vector<uint8_t> image(START_IMAGE, 0xAA);
    put_signature(image, 0x0200, 0xE9, "CT-VOICE");
    put_signature(image, 0x0400, 0xE9, "CTVDSK");
    put_signature(image, 0x0600, 0x90, "CT-VOICE");  // no JMP: not a driver
    put_signature(image, 0x0800, 0xEB, "CTVDSK");    // no JMP: not a driver
    put_signature(image, START_IMAGE - 16, 0xE9, "CT-VOICE");  // last paragraph: not scanned
    MzFixture mz;
    mz.image = image;
    mz.min_extra = 0x0100;
    ASSERT_TRUE(mz_fixture_write("game/unpacked/START.EXE", mz_fixture_build(mz)));
}

TEST_F(Runner, MainGetsItsRegistersArgumentsStackAndClearedBss) {
    write_start();
    g_main_ax = 0xFFFE;
    EXPECT_EQ(run("start.exe", {"ignored", "L", "K", "S", "1"}), -2) << "AX sign-extended";

    const CpuContext &r = g_entry.regs;
    EXPECT_EQ(r.DS, 0x0800 + 0x093B);
    EXPECT_EQ(r.ES, r.DS);
    EXPECT_EQ(r.SS, r.DS);
    EXPECT_EQ(r.SP, ((0x0A2E + 0x0800) & 0xFFFE) - 14);
    EXPECT_EQ(r.CS, 0x0800 + 0x010A);
    EXPECT_EQ(r.IF, 1);
    EXPECT_EQ(r.AX | r.BX | r.CX | r.DX | r.SI | r.DI | r.BP, 0);
    EXPECT_EQ(r.CF | r.ZF | r.SF | r.OF | r.PF | r.AF | r.DF, 0);

    // Return 0E13h:0000h (the C library), argc, argv B:0000h, envp B:0080h.
    const uint16_t *s = g_entry.stack;
    EXPECT_EQ(s[0], 0x0000);
    EXPECT_EQ(s[1], 0x0800 + 0x0613);
    EXPECT_EQ(s[2], 5);
    EXPECT_EQ(s[3], 0x0000);
    EXPECT_EQ(s[5], 0x0080);
    EXPECT_EQ(s[6], s[4]);
    EXPECT_EQ(g_entry.block_bytes, 1024u);
    const char *want[] = {"C:\\DO2\\START.EXE", "L", "K", "S", "1"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_entry.argv[i], want[i]) << i;
    EXPECT_TRUE(g_entry.argv_null);
    EXPECT_TRUE(g_entry.env_empty);

    // BSS 0824h-0A2Fh zeroed, its neighbours still the image's.
    for (uint32_t o = 0x0824; o < 0x0A30; ++o) ASSERT_EQ(ram[START_DGROUP_LIN + o], 0) << o;
    EXPECT_EQ(ram[START_DGROUP_LIN + 0x0823], 0xAA);
    EXPECT_EQ(ram[START_DGROUP_LIN + 0x0A30], 0xAA);

    // The PSP carries the command tail.
    EXPECT_EQ(ram[0x7F80], 8);
    EXPECT_EQ(std::memcmp(ram + 0x7F81, " L K S 1\r", 9), 0);
}

TEST_F(Runner, StartsInTheOrderOfTheRoad) {
    write_start();
    EXPECT_EQ(run("start", {"x"}), 0);
    EXPECT_STREQ(g_road, "start ");

    // At the program's registration: the BIOS handlers, the intro-skip poll
    // in front of the platform poll, the resets done, no shim yet.
    EXPECT_TRUE(g_at_reg.bios_first);
    EXPECT_TRUE(g_at_reg.polls_chained);
    EXPECT_TRUE(g_at_reg.shims_absent);
    EXPECT_TRUE(g_at_reg.vectors_installed);
    EXPECT_TRUE(g_at_reg.voice_reset);
    EXPECT_EQ(g_at_reg.current, "start");
    EXPECT_EQ(g_at_reg.rand_state, 1u);
    EXPECT_EQ(g_at_reg.at_voice_seg, (FarFn)ctvoice_entry) << "driver entries precede the program";

    // Afterwards: every shim of the program's list at the C-library segment.
    const ModuleInfo *m = do2_module_find("start");
    for (const ShimRef *ref = m->shims; ref->name; ++ref) {
        const FarEntry *e = far_find_key((uint32_t)m->crt_seg * 16u + ref->offset);
        ASSERT_NE(e, nullptr) << ref->name;
        EXPECT_EQ(e->fn, crt_shim_lookup(ref->name)) << ref->name;
        EXPECT_STREQ(e->name, ref->name);
    }
    EXPECT_NE(g_crt_stream_seg, 0) << "stream area rebuilt";
    EXPECT_EQ(cheat_do2, 1);
    EXPECT_EQ(cheat_shield_fn, do2_infinite_shield);
    EXPECT_EQ(g_shield_site, nullptr);
    EXPECT_EQ(g_frame_sync_site, nullptr);

    // The FM keys went off, B0h to B8h in order.
    ASSERT_EQ(g_ring.write_index.load(), 9);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(g_ring.entries[i], (0xB0u + i) << 8) << i;
}

TEST_F(Runner, VoiceDriverEntriesNeedTheirJumpByte) {
    write_start();
    EXPECT_EQ(run("start", {"x"}), 0);
    struct {
        uint32_t paragraph;
        FarFn fn;
        const char *name;
    } cases[] = {
        {0x20, ctvoice_entry, "ctvoice_entry"},
        {0x40, ctvdsk_entry, "ctvdsk_entry"},
        {0x60, nullptr, nullptr},
        {0x80, nullptr, nullptr},
        {(START_IMAGE - 16) / 16, nullptr, nullptr},
    };
    for (const auto &t : cases) {
        const FarEntry *e = far_find_key(t.paragraph * 16);
        if (!t.fn) {
            EXPECT_EQ(e, nullptr) << t.paragraph;
            continue;
        }
        ASSERT_NE(e, nullptr) << t.paragraph;
        EXPECT_EQ(e->fn, t.fn);
        EXPECT_STREQ(e->name, t.name);
    }
}

// The trace's words after the program's name are spelled where they do
// not print, as the names are: an argument's escape sequence never reaches
// the terminal.
TEST_F(Runner, TraceLines) {
    write_start();
    setenv("DO2_TRACE_EXEC", "", 1);
    struct Case {
        std::vector<const char *> args;
        std::string words;  // as both lines give them
    } const cases[] = {
        {{"x", "L", "K", "S", "1"}, "L K S 1"},
        {{"x", "L\x1b[2J", "\x9b" "1", "\xc3\xa9"}, "L\\x1b[2J \\x9b" "1 \xc3\xa9"},
    };
    for (const Case &k : cases) {
        g_trace = -1;
        std::string err;
        EXPECT_EQ(run("start.exe", k.args, &err), 0);
        EXPECT_EQ(err, "do2: exec start.exe " + k.words +
                           "\n"
                           "do2:   ctvoice_entry at 0020:0000\n"
                           "do2:   ctvdsk_entry at 0040:0000\n"
                           "do2: run start " +
                           k.words + " (main 010A:0002, DGROUP 093B)\n");
    }
    unsetenv("DO2_TRACE_EXEC");
}

// ---- The argument block ----------------------------------------------------------------

TEST_F(Runner, SixteenArgumentsFillThePointerTable) {
    write_start();
    std::vector<const char *> argv = {"x"};
    const char *words[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"};
    for (const char *w : words) argv.push_back(w);  // 17 after argv[0]: the last two do not fit
    EXPECT_EQ(run("start", argv), 0);
    EXPECT_EQ(g_entry.stack[2], 16);
    EXPECT_EQ(g_entry.argv[15], "o");
    EXPECT_TRUE(g_entry.argv_null) << "B:0040h is argv's NULL";
    uint16_t b = g_entry.stack[4];
    EXPECT_GE(mem_rd16(b, 0x003C), 0x0100);
    EXPECT_EQ(mem_rd16(b, 0x003E), b);
}

TEST_F(Runner, LongArgumentsAreCutToStayInsideTheBlock) {
    write_start();
    std::string a63(63, 'z');
    std::vector<const char *> argv = {"x"};
    for (int i = 0; i < 15; ++i) argv.push_back(a63.c_str());
    EXPECT_EQ(run("start", argv), 0);
    EXPECT_EQ(g_entry.stack[2], 16);
    EXPECT_EQ(g_entry.argv[1], a63) << "the first strings are whole";
    EXPECT_LE(g_entry.highest_string_end, 1024u);
    EXPECT_EQ(g_entry.argv[15], "") << "the last ones get what room is left";
    size_t total = 0;
    for (int i = 0; i < 16; ++i) total += g_entry.argv[i].size() + 1;
    EXPECT_EQ(total, 768u) << "the string area is used to its end";
}

// ---- Game patches ------------------------------------------------------------------------

TEST_F(Runner, StageHooksStandInFrontOfTheProgram) {
    write_program("ST2");
    write_program("ST1");
    write_program("JEX2B");
    struct Hook {
        uint16_t seg, off;
        const char *name;
    };
    struct {
        const char *program;
        std::vector<Hook> hooks;
        const char *shield_site;
        uint16_t shield_dgroup;
        const char *frame_site;
    } cases[] = {
        {"st2", {{0x030F, 0x04FE, "shield_boom"}, {0x030F, 0x00E2, "frame_sync_wait"}}, "st2", 0x1799, "st2"},
        {"st1", {{0x0891, 0x0008, "st1_trig_tables"}}, "st1", 0x2020, nullptr},
        {"jex2b",
         {{0x014F, 0x00A6, "jex2b_trig_tables"}, {0x129B, 0x2EDD, "jex2b_setvideomode"}, {0x061A, 0x00E4, "jex2b_jsys"}},
         nullptr, 0, nullptr},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.program);
        g_shield_dgroup = 0;
        EXPECT_EQ(run(t.program, {"x"}), 0);
        for (const Hook &h : t.hooks) {
            const FarEntry *e = far_find_key((uint32_t)h.seg * 16u + h.off);
            ASSERT_NE(e, nullptr) << h.name;
            EXPECT_STREQ(e->name, h.name);
        }
        if (t.shield_site) {
            ASSERT_NE(g_shield_site, nullptr);
            EXPECT_STREQ(g_shield_site->program, t.shield_site);
            EXPECT_EQ(g_shield_dgroup, t.shield_dgroup);
        } else {
            EXPECT_EQ(g_shield_site, nullptr);
        }
        if (t.frame_site) {
            ASSERT_NE(g_frame_sync_site, nullptr);
            EXPECT_STREQ(g_frame_sync_site->program, t.frame_site);
        } else {
            EXPECT_EQ(g_frame_sync_site, nullptr);
        }
    }
    // st1's shield row has no routine: its address stays the program's.
    EXPECT_EQ(far_find_key(0), nullptr);
}

// ---- Chaining ------------------------------------------------------------------------------

void exec_title(CpuContext *) {
    const char *argv[] = {"DO2.EXE", "a", "v", "N", nullptr};
    crt_exec_hook("DO2.EXE", 4, argv);
}

TEST_F(Runner, NamesNormaliseAlike) {
    write_program("ST2");
    for (const char *name : {"C:\\DO2\\ST2.EXE", "st2", "st2.com", "work/ST2.exe"}) {
        g_road[0] = 0;
        EXPECT_EQ(run(name, {"x"}), 0) << name;
        EXPECT_STREQ(g_road, "st2 ") << name;
    }
}

// The stage-end fade is the platform's own: in a window (SDL's offscreen
// driver) it presents the picture in 32 steps and leaves the palette black.
void open_fade_window() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PlatformOptions o{};
    o.scale = 1;
    ASSERT_EQ(platform_init(&o), 0);
}

struct FadeWatch {
    uint64_t frames;
};

// Marks the picture with a bright colour and notes the presents so far.
FadeWatch watch_fade() {
    g_vga.palette[1][0] = 63;
    return FadeWatch{g_platform_stats.frames};
}

// The fades since the watch began: 32 presents each, and a black palette.
int fades_since(const FadeWatch &w) {
    const uint64_t presents = g_platform_stats.frames - w.frames;
    EXPECT_EQ(presents % 32, 0u);
    EXPECT_EQ(g_vga.palette[1][0] == 0, presents != 0);
    return (int)(presents / 32);
}

TEST_F(Runner, AnExecStartsTheNextProgramAndFadesWhenAStageEnds) {
    write_program("ST2");
    write_program("ST1");
    write_start();
    write_program("TIT");
    write_program("OVE");
    struct {
        const char *first;
        int32_t stage_fade;
        int fades;
    } cases[] = {
        {"st2", 1, 1}, {"st1", 1, 1}, {"start", 1, 0}, {"ove", 1, 0}, {"st2", 0, 0},
    };
    open_fade_window();
    for (const auto &t : cases) {
        SCOPED_TRACE(std::string(t.first) + (t.stage_fade ? " fade on" : " fade off"));
        runner_doubles_reset();
        g_road[0] = 0;
        do2_stage_fade = t.stage_fade;
        g_main_action = exec_title;
        g_main_ax = 7;
        const FadeWatch w = watch_fade();
        EXPECT_EQ(run(t.first, {"x"}), 7);
        EXPECT_EQ(std::string(g_road), std::string(t.first) + " tit ");
        EXPECT_EQ(fades_since(w), t.fades);
        EXPECT_STREQ(g_current_program, "tit");
    }
    platform_shutdown();
}

TEST_F(Runner, TheWholeRoadFromTheDispatcher) {
    write_program("PRO1");
    write_program("TIT");
    g_main_action = exec_title;  // pro1 ends by asking the dispatcher for the title
    g_main_ax = 0x1234;
    const char *argv[] = {"do2", "A", "v"};
    testing::internal::CaptureStderr();
    int rc = do2_run(3, argv);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rc, 0x1234);
    EXPECT_STREQ(g_road, "pro1 tit ");
    std::string ref = read_file("game/jm.ref");
    ASSERT_EQ(ref.size(), 38u);
    EXPECT_EQ(ref[0], 2);
    EXPECT_EQ(ref[1], 2);
    EXPECT_EQ(ref[3], 3);
    // tit got the routed arguments.
    EXPECT_STREQ(g_run_request.name, "tit.exe");
    EXPECT_EQ(g_run_request.argc, 4u);
    EXPECT_STREQ(g_run_request.args[0], "tit.exe");
    EXPECT_STREQ(g_run_request.args[3], "N");
    EXPECT_EQ(std::memcmp(ram + 0x7F80, "\x06 a v N\r", 8), 0);
}

TEST_F(Runner, DispatcherUsageEndsTheRunWithZero) {
    testing::internal::CaptureStdout();
    const char *argv[] = {"do2"};
    EXPECT_EQ(do2_run(1, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Usage : DO2 <I | A | M | S>\n");
}

// ---- Intro skip ------------------------------------------------------------------------------

void poll_with_skip_key(CpuContext *c) {
    // The platform poll the runner chained is the real one; a counting one
    // stands in for it here, as there is no window.
    ASSERT_EQ(g_poll_chain, poll);
    g_poll_chain = runner_double_poll;
    g_intro_skip_request = 1;
    rt_poll_slow(c, 0x1234);
    ADD_FAILURE() << "the intro skip returned into the prologue";
}

TEST_F(Runner, TheIntroSkipStartsTheTitleWithTheStoredSettings) {
    write_program("PRO1");
    write_program("TIT");
    std::string stored(38, '\0');
    stored[0] = 3;
    stored[1] = 1;
    stored[3] = 9;
    ASSERT_TRUE(write_file("game/JM.REF", stored));
    g_main_action = poll_with_skip_key;
    g_main_ax = 3;
    open_fade_window();
    const FadeWatch w = watch_fade();
    EXPECT_EQ(run("pro1", {"x"}), 3);
    EXPECT_STREQ(g_road, "pro1 tit ");
    EXPECT_EQ(g_intro_skip_request, 0);
    EXPECT_EQ(g_runner_doubles.polls, 1) << "the platform poll ran first";
    EXPECT_EQ(read_file("game/JM.REF"), stored) << "a routed start writes nothing";
    EXPECT_EQ(fades_since(w), 0);
    platform_shutdown();
}

TEST_F(Runner, IntroPollWithoutTheKeyOnlyRunsThePlatformPoll) {
    g_poll_chain = runner_double_poll;
    CpuContext c = {};
    intro_poll(&c, 0);
    intro_poll(&c, 0);
    EXPECT_EQ(g_runner_doubles.polls, 2);
    g_poll_chain = nullptr;
    intro_poll(&c, 0);  // nothing chained: nothing to run
    EXPECT_EQ(g_runner_doubles.polls, 2);
}

TEST_F(Runner, ThePollIsChainedOnceAcrossPrograms) {
    write_program("ST2");
    write_program("TIT");
    g_main_action = exec_title;
    EXPECT_EQ(run("st2", {"x"}), 0);
    EXPECT_EQ(rt_poll_fn, intro_poll);
    EXPECT_EQ(g_poll_chain, poll) << "never intro_poll itself";
}

}  // namespace
