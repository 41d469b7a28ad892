// The prologue voice set-up, stop and voice-file start: every switch between
// no driver, CT-VOICE and the disk-voice driver with and without a card
// (recording fakes at the layer's routines), the stop in each state, and
// voice files started through the machine's own disk-voice driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "machine/audio.h"
#include "machine/ctvoice.h"
#include "machine/dos_file.h"
#include "machine/platform_file.h"
#include "machine/ports.h"
#include "runtime/far.h"
#include "runtime/runner.h"
#include "support/host_files.h"
#include "support/voc_builder.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/prologue_voice/voice_file_figures.h"

namespace {

// w_driver is the DGROUP word that holds the segment of g_voice_driver, and driver_off is the
// byte's offset there. The eight offsets from detect to dsk_stop all lie in segment lseg.
struct SetupRow {
    const char *prog;
    uint16_t seg, setup, stop;
    uint16_t w_driver, driver_off;
    uint16_t lseg, detect, probe, ct_init, dsk_init, ct_speaker, dsk_speaker, ct_stop, dsk_stop;
    uint16_t port;  // DGROUP offset of g_sb_port
    uint8_t none;   // g_voice_driver without a driver
    bool quiet;     // no card: the set-up makes no driver call and records 25 before the probe
};

// The first program marks the state without a driver with 7, the others with 0, so the tests
// compare with r.none instead of a fixed value.
const SetupRow kRows[] = {
    {"pro1", 0x046C, 0x0000, 0x012E, 0x101C, 0x03A0, 0x0BC6, 0x010C, 0x0000, 0x03A9, 0x0284, 0x03E3, 0x0318, 0x0410, 0x02C0, 0x0AF4, 7, true},
    {"pro2", 0x040F, 0x000E, 0x013C, 0x0CDE, 0x02EC, 0x0B5F, 0x01EE, 0x00E2, 0x04BB, 0x0396, 0x04F5, 0x042A, 0x0522, 0x03D2, 0x080A, 0, true},
    {"pro3", 0x064D, 0x000A, 0x0138, 0x174A, 0x0604, 0x0A53, 0x01F0, 0x00E4, 0x04BD, 0x0398, 0x04F7, 0x042C, 0x0524, 0x03D4, 0x0CB2, 0, false},
    {"pro4", 0x05A1, 0x0008, 0x0136, 0x1762, 0x0604, 0x0C72, 0x01F0, 0x00E4, 0x04BD, 0x0398, 0x04F7, 0x042C, 0x0524, 0x03D4, 0x0CB2, 0, false},
};

constexpr uint16_t FAR_SEG = 0x3000;  // absolute: the far data in these tests

// The layer's routines as recording fakes; the detection answers g_detect.
enum { DETECT, PROBE, CT_INIT, DSK_INIT, CT_SPEAKER, DSK_SPEAKER, CT_STOP, DSK_STOP, FAKES };
// Kept in the order of the enum, like offs in start(). calls() joins these names into strings such
// as cs0,ct9,det,irq,dski16,ds1.
const char *const kNames[FAKES] = {"det", "irq", "cti", "dski", "cs", "ds", "ct9", "ds9"};
int g_fake[FAKES];
const SetupRow *g_row;
// The driver byte as it stood when the probe ran, or 0xEE if no probe has run since start().
uint8_t g_driver_at_probe;

void note_probe(CpuContext *c) { g_driver_at_probe = mem_rd8(mem_rd16(c->DS, g_row->w_driver), g_row->driver_off); }

void start(CpuContext *c, const SetupRow &r, uint8_t driver, bool card) {
    gh_reset(c);
    g_row = &r;
    const uint16_t offs[FAKES] = {r.detect, r.probe, r.ct_init, r.dsk_init, r.ct_speaker, r.dsk_speaker, r.ct_stop, r.dsk_stop};
    // The detection answers 7 with a card and 3 without, so bit 2 is the difference the set-up has
    // to see. The other fakes return 0x1234.
    for (int i = 0; i < FAKES; ++i)
        g_fake[i] = gh_fake(r.lseg, offs[i], kNames[i], GH_RET_FAR, i == DETECT ? (card ? 0x0007 : 0x0003) : 0x1234, -1,
                            i == PROBE ? note_probe : nullptr);
    gh_register(r.prog);
    mem_wr16(c->DS, r.w_driver, FAR_SEG);
    mem_wr8(FAR_SEG, r.driver_off, driver);
    // Differs from the expected 0x0220, so finding that value afterwards proves that the set-up
    // wrote it, even where it switches nothing.
    mem_wr16(c->DS, r.port, 0x0330);
    g_driver_at_probe = 0xEE;
}

// The calls made, as "name(arg)" for the word calls and "name" otherwise.
std::string calls() {
    // The argument is added for the disk driver's init and the speaker calls: dski16 asks for 16
    // buffers, cs1 and cs0 turn CT-VOICE's speaker on and off.
    std::string s;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const int f = g_gh_calls[i].fake;
        if (!s.empty()) s += ",";
        s += g_gh_fakes[f].name;
        if (f == g_fake[DSK_INIT] || f == g_fake[CT_SPEAKER] || f == g_fake[DSK_SPEAKER])
            s += std::to_string(gh_arg(g_gh_calls[i], 0));
    }
    return s;
}

uint8_t driver_now(const SetupRow &r) { return mem_rd8(FAR_SEG, r.driver_off); }

// Takes the context by value, so the caller's registers stay as start() left them, while changes
// to guest memory remain visible. The tests rely on c.DS after the call.
CpuContext call(CpuContext c, const SetupRow &r, uint16_t off, std::initializer_list<uint16_t> args) {
    gh_far_call_c(&c, r.seg, off, args);
    return c;
}

// Asking for the driver that is already active makes no call, not even a detection. Otherwise an
// active driver has its speaker turned off and is stopped first; then a request for 15 or 25 goes
// through detection, probe, init and speaker. Requests for 0 or 7 end without a driver.
TEST(VoiceSetup, EverySwitchWithAndWithoutACard) {
    // after: 0xFF stands for the program's value without a driver. Without a
    // card the third and fourth programs still switch the requested speaker
    // on (calls), the first two make no driver call (quiet).
    const struct {
        uint8_t before;
        uint16_t request;
        bool card;
        const char *calls, *quiet;
        uint8_t after;
    } cases[] = {
        {0, 0, true, "", "", 0xFF},
        {0, 15, true, "det,irq,cti,cs1", "det,irq,cti,cs1", 15},
        {0, 15, false, "det,cs1", "det", 0xFF},
        {0, 25, true, "det,irq,dski16,ds1", "det,irq,dski16,ds1", 25},
        {0, 25, false, "det,ds1", "det", 0xFF},
        {7, 0, true, "", "", 0xFF},
        {7, 15, true, "det,irq,cti,cs1", "det,irq,cti,cs1", 15},
        {7, 25, false, "det,ds1", "det", 0xFF},
        {15, 0, true, "cs0,ct9", "cs0,ct9", 0xFF},
        {15, 15, true, "", "", 15},
        {15, 25, true, "cs0,ct9,det,irq,dski16,ds1", "cs0,ct9,det,irq,dski16,ds1", 25},
        {15, 25, false, "cs0,ct9,det,ds1", "cs0,ct9,det", 0xFF},
        {25, 0, true, "ds0,ds9", "ds0,ds9", 0xFF},
        {25, 15, true, "ds0,ds9,det,irq,cti,cs1", "ds0,ds9,det,irq,cti,cs1", 15},
        {25, 15, false, "ds0,ds9,det,cs1", "ds0,ds9,det", 0xFF},
        {25, 25, false, "", "", 25},
        {25, 7, true, "ds0,ds9", "ds0,ds9", 0xFF},
    };
    for (const SetupRow &r : kRows) {
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << " " << (int)k.before << " -> " << k.request << (k.card ? "" : ", no card"));
            CpuContext c;
            start(&c, r, k.before, k.card);
            call(c, r, r.setup, {k.request});
            EXPECT_EQ(calls(), r.quiet ? k.quiet : k.calls);
            EXPECT_EQ(driver_now(r), k.after == 0xFF ? r.none : k.after);
            EXPECT_EQ(mem_rd16(c.DS, r.port), 0x0220);
            if (std::string(k.calls).find("irq") != std::string::npos) {
                // What the byte holds once the old driver is gone: the program's empty value after
                // 15 or 25, else what was there before, as nothing had to be stopped. Going from
                // 15 to 25, the first two programs hold 25 at the probe while the later two still
                // hold 0.
                const uint8_t stopped = k.before == 15 || k.before == 25 ? r.none : k.before;
                EXPECT_EQ(g_driver_at_probe, k.request == 15 || r.quiet ? k.request : stopped)
                    << "CT-VOICE is recorded before the probe; the disk driver after it in the later programs' build";
            }
        }
    }
}

// The byte is set to the program's empty value even when no driver was active: 0 becomes 7 in the
// first program. Here 0xFF is a value really stored in the byte, unlike the marker in the table
// above.
TEST(VoiceSetup, StopInEveryState) {
    const struct {
        uint8_t before;
        const char *calls;
    } cases[] = {{0, ""}, {7, ""}, {15, "cs0,ct9"}, {25, "ds0,ds9"}, {0xFF, ""}};
    for (const SetupRow &r : kRows)
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << r.prog << " " << (int)k.before);
            CpuContext c;
            start(&c, r, k.before, true);
            call(c, r, r.stop, {});
            EXPECT_EQ(calls(), k.calls);
            EXPECT_EQ(driver_now(r), r.none);
        }
}

TEST(VoiceSetup, RegistrationAndReturnAddresses) {
    for (const SetupRow &r : kRows)
        for (uint16_t off : {r.setup, r.stop}) {
            far_reset();
            recomp_find_program(r.prog)->register_fn();
            // The key is the linear address without the load segment: 046C:012E gives 0x46C0 +
            // 0x012E = 0x47EE.
            const FarEntry *f = far_find_key(r.seg * 16u + off);
            ASSERT_NE(f, nullptr);
            char name[32];
            std::snprintf(name, sizeof name, "f_%s_%04X_%04X", r.prog, r.seg, off);
            EXPECT_STREQ(f->name, name);
        }
    // The two driver initialisations of the third and fourth programs return
    // past their own call sites.
    const struct {
        const char *prog;
        uint16_t ct_init, dsk_init;
    } kInitRets[] = {{"pro3", 0x00A9, 0x00ED}, {"pro4", 0x00A7, 0x00EB}};
    for (const auto &w : kInitRets)
        for (const SetupRow &r : kRows) {
            if (std::string(r.prog) != w.prog) continue;
            for (uint16_t want : {15, 25}) {
                SCOPED_TRACE(testing::Message() << r.prog << " " << want);
                CpuContext c;
                start(&c, r, 0, true);
                call(c, r, r.setup, {want});
                int seen = 0;
                // Compares the return offset of the wanted init alone; seen makes the test fail if
                // that init was not called or was called twice.
                for (int i = 0; i < g_gh_call_count; ++i)
                    if (g_gh_calls[i].fake == g_fake[want == 15 ? CT_INIT : DSK_INIT]) {
                        EXPECT_EQ(g_gh_calls[i].stack[0], want == 15 ? w.ct_init : w.dsk_init);
                        ++seen;
                    }
                EXPECT_EQ(seen, 1);
            }
        }
    // Every call returns into the routine, after its entry and in its segment.
    for (const SetupRow &r : kRows) {
        // Going from 15 to 25 passes through both routines. The first two calls, speaker off and
        // driver stop, are made inside the stop routine and return within 0x7C bytes of its entry.
        // The others return into the set-up, which lies before the stop, so the stop's offset is
        // their upper limit.
        CpuContext c;
        start(&c, r, 15, true);
        call(c, r, r.setup, {25});
        for (int i = 0; i < g_gh_call_count; ++i) {
            const bool in_stop = i < 2;
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(r.seg));
            EXPECT_GT(g_gh_calls[i].stack[0], in_stop ? r.stop : r.setup);
            EXPECT_LT(g_gh_calls[i].stack[0], in_stop ? r.stop + 0x7C : r.stop);
            if (i) {
                EXPECT_NE(g_gh_calls[i].stack[0], g_gh_calls[i - 1].stack[0]);
            }
        }
    }
}

// ---- the voice-file start ---------------------------------------------------------------

using voicefig::FileRow;
using voicefig::kFiles;

int g_driver_calls;
// Counts the call and passes it on to the real driver, so a test can tell that the driver was not
// entered while other tests still let it play.
void counting_driver(CpuContext *c) {
    ++g_driver_calls;
    ctvdsk_entry(c);
}

// Prepares one program for its voice-file routine, with SPEECH.VOC's name at DS:0574 and the
// flag's segment in its DGROUP word. The tests create their TestPlace before this call, as it
// makes the game directory. Writing the file and initialising the driver are left to the test.
void file_start(CpuContext *c, const FileRow &r) {
    gh_reset(c);
    far_register(r.ctvdsk, 0, counting_driver, "ctvdsk_entry");
    gh_fake_shim(r.crt, r.dos_open, "_dos_open");
    gh_register(r.prog);
    ctvoice_reset();
    audio_init(8000, 0);
    audio_set_music_volume(0);
    g_io.port61.store(0);
    g_driver_calls = 0;
    EXPECT_TRUE(make_dir("game"));
    EXPECT_EQ(dos_init("game"), 0);
    c->DS = rt_seg(r.dgroup);
    mem_wr16(c->DS, r.w_flag, FAR_SEG);
    const char *name = "SPEECH.VOC";
    for (int i = 0;; ++i) {
        mem_wr8(c->DS, (uint16_t)(0x0574 + i), (uint8_t)name[i]);
        if (!name[i]) break;
    }
}

uint16_t start_file(CpuContext &c, const FileRow &r) { return gh_far_call_c(&c, r.seg, r.off, {0x0574, c.DS}); }

// Renders sound and throws it away, to move playback on. The buffer holds 4096 frames of two
// samples, so longer requests are done in pieces.
void render(int frames) {
    static int16_t buf[2 * 4096];
    while (frames > 0) {
        const int n = frames < 4096 ? frames : 4096;
        audio_render(buf, n);
        frames -= n;
    }
}

// Every copy is an ordinary far routine of its program, registered under its
// name without the interrupt-handler flag.
TEST(VoiceFile, EveryCopyIsRegisteredAsAFarRoutine) {
    for (const FileRow &r : kFiles) {
        SCOPED_TRACE(r.prog);
        gh_expect_program_registers(r.prog, r.seg, r.off, 0);
    }
}

TEST(VoiceFile, AMissingFileStartsNothing) {
    for (const FileRow &r : kFiles) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        CpuContext c;
        file_start(&c, r);
        // All bits are set beforehand to show which ones the routine clears. With bit12 it is bit
        // 12 of the word, so 0xFFFF becomes 0xEFFF; in the third and fourth programs it is the low
        // byte, which gives 0xFF00 and leaves the neighbouring byte alone.
        mem_wr16(FAR_SEG, r.flag_off, 0xFFFF);
        EXPECT_EQ(start_file(c, r), 0);
        EXPECT_EQ(g_driver_calls, 0);
        EXPECT_EQ(mem_rd16(FAR_SEG, r.flag_off), r.bit12 ? 0xEFFF : 0xFF00) << "only the flag is cleared";
        // A flag that is already clear must stay clear, so the routine has to mask the bit out and
        // not flip it.
        if (r.bit12) {
            mem_wr16(FAR_SEG, r.flag_off, 0x0000);
            start_file(c, r);
            EXPECT_EQ(mem_rd16(FAR_SEG, r.flag_off), 0x0000);
        }
    }
}

TEST(VoiceFile, AVoiceFilePlaysThroughTheDiskVoiceDriver) {
    for (const FileRow &r : kFiles) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        CpuContext c;
        file_start(&c, r);
        Bytes s;
        // In a VOC file time constant 131 means 1000000 / (256 - 131) = 8000 samples a second, the
        // same number that audio_init() gets, so 300 samples are over within the 400 frames
        // rendered below.
        voc_sound(s, 131, Bytes(300, 90));
        voc_end(s);
        const Bytes file = voc_file(s);
        ASSERT_TRUE(write_file("game/SPEECH.VOC", std::string(file.begin(), file.end())));
        const uint16_t dgroup = rt_seg(r.dgroup);
        // The layer's disk-voice set-up with 16 buffers registers the status word.
        mem_wr16(dgroup, (uint16_t)(r.status + 2), 0x0220);
        mem_wr16(dgroup, (uint16_t)(r.status + 4), 7);
        // The pushed argument goes through a copy of the context, so the stack pointer in c is
        // unchanged for start_file().
        CpuContext s0 = c;
        gh_push_args(&s0, {16});
        gh_far_call(&s0, r.init_seg, r.init_off);
        EXPECT_EQ(g_ctvoice.ready, 16);

        const uint16_t handle = start_file(c, r);
        EXPECT_GE(handle, DOS_FIRST_HANDLE);
        EXPECT_EQ(mem_rd16(dgroup, r.status), 0xFFFF) << "the clip plays";

        // A second file while the first plays: the driver refuses, and the
        // routine still returns the open file's handle.
        const uint16_t second = start_file(c, r);
        EXPECT_EQ(g_ctvoice.error, CTVDSK_ERR_PLAYING);
        EXPECT_GE(second, DOS_FIRST_HANDLE);
        EXPECT_NE(second, handle);
        EXPECT_EQ(dos_close(second), 0) << "the refused file is open and the caller closes it";

        render(400);
        ctvoice_pump();
        EXPECT_EQ(mem_rd16(dgroup, r.status), 0) << "ended on the virtual clock";
        // Success here shows that the first file was still open after its clip had ended; closing
        // it is the caller's work.
        EXPECT_EQ(dos_close(handle), 0);
    }
}

// A clip file that gives no sound: the part goes on without the clip, and
// the file is named once with the cause, however often the part asks for it
// (the open's cause where it did not open, else what the driver found).
TEST(VoiceFile, AClipFileThatGivesNoSoundIsNamedOnceWithItsCause) {
    enum Entry { FILE_OF, MISSING, FOLDER, LOOP, DANGLING };
    Bytes only_end;
    voc_end(only_end);
    const Bytes no_sound = voc_file(only_end);
    Bytes s;
    voc_sound(s, 131, Bytes(300, 90));
    voc_end(s);
    const Bytes whole = voc_file(s);
    const struct {
        const char *what;
        Entry entry;
        Bytes bytes;
        const char *err;
    } cases[] = {
        {"a clip", FILE_OF, whole, ""},
        {"missing", MISSING, {},
         "do2: SPEECH.VOC cannot be opened: No such file or directory; the clip is not played\n"},
        {"a folder", FOLDER, {}, "do2: SPEECH.VOC cannot be opened: Is a directory; the clip is not played\n"},
        {"a link that names itself", LOOP, {},
         "do2: SPEECH.VOC cannot be opened: Too many levels of symbolic links; the clip is not played\n"},
        {"a dangling link", DANGLING, {},
         "do2: SPEECH.VOC cannot be opened: No such file or directory; the clip is not played\n"},
        {"empty", FILE_OF, {}, "do2: SPEECH.VOC is empty; the clip is not played\n"},
        {"a header and no sound block", FILE_OF, no_sound,
         "do2: SPEECH.VOC holds no sound block a voice driver can play; the clip is not played\n"},
        {"cut inside its header", FILE_OF, Bytes(whole.begin(), whole.begin() + 10),
         "do2: SPEECH.VOC holds no sound block a voice driver can play; the clip is not played\n"},
    };
    for (const FileRow &r : kFiles) {
        for (const auto &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " " + k.what);
            TestPlace place;
            CpuContext c;
            file_start(&c, r);
            // MISSING creates nothing and counts as made. The folder and the two links occupy the
            // name with something that cannot be opened as a file, so the report has to give the
            // host's cause.
            const bool made = k.entry == FILE_OF    ? write_file("game/SPEECH.VOC", std::string(k.bytes.begin(), k.bytes.end()))
                              : k.entry == FOLDER   ? make_dir("game/SPEECH.VOC")
                              : k.entry == LOOP     ? symlink("SPEECH.VOC", "game/SPEECH.VOC") == 0
                              : k.entry == DANGLING ? symlink("NOWHERE.VOC", "game/SPEECH.VOC") == 0
                                                    : true;
            ASSERT_TRUE(made);
            const uint16_t dgroup = rt_seg(r.dgroup);
            mem_wr16(dgroup, (uint16_t)(r.status + 2), 0x0220);
            mem_wr16(dgroup, (uint16_t)(r.status + 4), 7);
            CpuContext s0 = c;
            gh_push_args(&s0, {16});
            gh_far_call(&s0, r.init_seg, r.init_off);
            // A file is reported once, so what was remembered from the case before has to be
            // dropped, or the expected line would not appear here.
            platform_file_forget_reports();
            ++g_program_runs;
            testing::internal::CaptureStderr();
            for (int i = 0; i < 2; ++i) {
                const uint16_t handle = start_file(c, r);
                // An empty or damaged file does open and its handle has to be closed; 0 means that
                // there is no handle.
                if (handle) { EXPECT_EQ(dos_close(handle), 0); }
                // Lets a clip that does play come to its end, since the second start would
                // otherwise be refused while the first still plays.
                render(400);
                ctvoice_pump();
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        }
    }
}

}  // namespace
