// main, the start-up, the sequencers and the fourth part's shutdown of the
// third and fourth prologue parts, as call traces of recording fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/vga.h"
#include "tests/support/guest_harness.h"

namespace {

// Calls the real main, start-up, sequencer or shutdown with their callees faked, then compares the
// log with expected names, arguments and return offsets. prepare() sets up main and the start-up,
// prepare_sequencer() leaves the fakes to the test, and both reset the harness and the name table
// together. fake() links a name to a harness number, through which trace(), call_of() and
// calls_of() read the log. Globals carry the allocator's answer in and the values seen by the
// hooks out, so they must be set after the preparation and before the call.
struct Prog {
    const char *name;
    uint16_t dgroup, far_seg, crt;
    uint16_t main, startup, sequencer, shutdown;
    uint16_t puts, exit, fmalloc_main, fmalloc_start;
    uint16_t msg_args, msg_clip, msg_work, font;
    uint16_t w_ref, w_device, w_voice, w_clip, w_work;
    uint16_t reader_seg, reader_off, fm_seg, fm_off, mpu_seg, mpu_off, sound_seg, sound_off, voice_seg, voice_off;
    uint16_t gfx_seg, gfx_off, tick_seg, tick_off, kbd_seg, kbd_off, anim_seg, anim_off;
    uint16_t first, end;
};

// Tests pick a program by index, 0 for pro3 and 1 for pro4. The zeros in pro4's row are its
// missing 60000-byte buffer, with that buffer's message and word, and a nonzero fmalloc_main is
// how the tests recognise pro3. Scene numbers run from first up to but not including end: 2 to 6,
// then 7 to 21.
const Prog kProgs[] = {
    {"pro3", 0x10E2, 0x1081, 0x0765, 0x0907, 0x117B, 0x0AC5, 0x11F7, 0x0932, 0x01E3, 0x1857, 0x1838, 0x1610, 0x1626,
     0x1660, 0x1656, 0x1622, 0x1620, 0x15FC, 0x1624, 0x165E, 0x0000, 0x12DE, 0x067E, 0x000C, 0x02DD, 0x0008, 0x0180,
     0x14C1, 0x064D, 0x000A, 0x0CB5, 0x1CF4, 0x05D7, 0x0008, 0x0134, 0x000E, 0x034E, 0x006C, 2, 7},
    {"pro4", 0x1301, 0x12A0, 0x0981, 0x05C7, 0x3024, 0x314C, 0x30A0, 0x092C, 0x01DD, 0, 0x1832, 0x1614, 0, 0x168C,
     0x1682, 0x1626, 0x1624, 0x1608, 0, 0x168A, 0x0000, 0x3450, 0x089A, 0x0006, 0x04EE, 0x0004, 0x0390, 0x14CD, 0x05A1,
     0x0008, 0x0ED4, 0x1CF4, 0x0808, 0x0008, 0x034C, 0x0000, 0x055F, 0x0068, 7, 22},
};

// Offsets inside far_seg, the same in both programs. Main reads the first two as the device code
// and speech setting and writes its choices to the other two.
constexpr uint16_t F_CODE = 0x00CC, F_MODE = 0x00CD, F_DEVICE = 0x05AF, F_VOICE = 0x0604;

// One fake per callee, named for the trace.
struct Callee {
    const char *name;
    uint16_t seg, off;
    int fake;
};
// Must be emptied whenever the harness is reset, or an old fake number could give a new call the
// wrong name.
std::vector<Callee> g_callees;

// What the sound set-up found in g_voice_driver when it was called.
uint8_t g_voice_at_sound;
uint16_t g_alloc_seg;  // the segment _fmalloc hands out; 0: refused
const Prog *g_prog;

void on_sound(CpuContext *c) {
    (void)c;
    // far_seg is relative to the program's load position, so it goes through rt_seg before memory
    // is read.
    g_voice_at_sound = mem_rd8(rt_seg(g_prog->far_seg), F_VOICE);
}

void on_alloc(CpuContext *c) {
    // The fake itself returns 0 in AX, so the caller gets g_alloc_seg:0000, and a zero segment
    // makes the whole pointer null.
    c->DX = g_alloc_seg;
}

// execl's twelve argument words, kept when it is called.
uint16_t g_execl_args[12];
void on_execl(CpuContext *c) {
    // At entry the far return address takes the first 4 bytes at SS:SP, so the arguments begin at
    // SP + 4. Twelve words are five far string pointers and the closing null pointer.
    for (int i = 0; i < 12; ++i) g_execl_args[i] = mem_rd16(c->SS, (uint16_t)(c->SP + 4 + 2 * i));
}


// The faked routine returns 0 in AX unless the action changes it. The number returned is the one
// the log records for its calls.
int fake(const char *name, uint16_t seg, uint16_t off, void (*action)(CpuContext *) = nullptr) {
    const int f = gh_fake(seg, off, name, GH_RET_FAR, 0, -1, action);
    g_callees.push_back({name, seg, off, f});
    return f;
}

const char *name_of(int f) {
    for (const Callee &e : g_callees)
        if (e.fake == f) return e.name;
    // A logged call with no entry in g_callees shows up in the trace as "?" and so fails the
    // comparison.
    return "?";
}

// The trace: "name@ret" per call, return offsets in hex.
std::string trace() {
    std::string s;
    char buf[64];
    // The call count can exceed the log's size, so reading stops at GH_LOG.
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) {
        // stack[0] is the return offset, the address just after the call instruction: "reader@935"
        // is a call that comes back to 0x0935.
        std::snprintf(buf, sizeof buf, "%s%s@%X", s.empty() ? "" : " ", name_of(g_gh_calls[i].fake),
                      g_gh_calls[i].stack[0]);
        s += buf;
    }
    return s;
}

// nth counts from 0 among the calls of that name. It is decremented only after the name has
// matched, because && stops earlier for other calls. The result is null when there are too few, so
// callers either test it or rely on the call having been made.
const GhCall *call_of(const char *name, int nth = 0) {
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i)
        if (std::strcmp(name_of(g_gh_calls[i].fake), name) == 0 && nth-- == 0) return &g_gh_calls[i];
    return nullptr;
}

int calls_of(const char *name) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count && i < GH_LOG; ++i) n += std::strcmp(name_of(g_gh_calls[i].fake), name) == 0;
    return n;
}

// All callees of main and the start-up faked; the routine under test real.
void prepare(CpuContext *c, const Prog &p, bool fake_startup) {
    gh_reset(c);
    g_callees.clear();
    g_prog = &p;
    // A default that succeeds. Tests of a refusal set this to 0 after prepare(), since setting it
    // earlier would be undone here.
    g_alloc_seg = 0x3000;
    fake("puts", p.crt, p.puts);
    fake("exit", p.crt, p.exit);
    // The two allocations enter the runtime at different offsets, which lets the trace tell the
    // clip buffer from the work buffer.
    if (p.fmalloc_main) fake("fmalloc60000", p.crt, p.fmalloc_main, on_alloc);
    fake("fmalloc", p.crt, p.fmalloc_start, on_alloc);
    fake("reader", p.reader_seg, p.reader_off);
    fake("fm", p.fm_seg, p.fm_off);
    fake("mpu", p.mpu_seg, p.mpu_off);
    fake("sound", p.sound_seg, p.sound_off, on_sound);
    fake("voice", p.voice_seg, p.voice_off);
    fake("sequencer", 0x0000, p.sequencer);
    fake("shutdown", 0x0000, p.shutdown);
    fake("gfx", p.gfx_seg, p.gfx_off);
    fake("tick", p.tick_seg, p.tick_off);
    fake("kbd", p.kbd_seg, p.kbd_off);
    fake("anim", p.anim_seg, p.anim_off);
    // The start-up's own test passes false so that the real routine runs. The main tests pass
    // true, which keeps its calls out of their traces.
    if (fake_startup) fake("startup", 0x0000, p.startup);
    gh_register(p.name);
    c->DS = rt_seg(p.dgroup);
    const uint16_t far = rt_seg(p.far_seg);
    // All these words lead to the one far segment. Pro4's zero w_clip is skipped so that the word
    // at DS:0 is not overwritten.
    for (uint16_t w : {p.w_ref, p.w_device, p.w_voice, p.w_clip, p.w_work})
        if (w) mem_wr16(c->DS, w, far);
    // Start values main does not store itself, so 0x77 or 0x66 still being there means no choice
    // was written.
    mem_wr8(far, F_DEVICE, 0x77);
    mem_wr8(far, F_VOICE, 0x66);
}

// The reader is faked and fills nothing in, so the device and speech bytes are placed here.
// prepare() must have run first, as it resets the guest.
void run_main(CpuContext *c, const Prog &p, uint16_t argc, uint8_t device, uint8_t speech) {
    const uint16_t far = rt_seg(p.far_seg);
    mem_wr8(far, F_CODE, device);
    mem_wr8(far, F_MODE, speech);
    gh_far_call_c(c, 0x0000, p.main, {argc, 0x0200, c->DS});
}

// The exit fake returns, so a trace that ends with exit also shows that main goes no further
// afterwards. The reader is not called either, and the device byte keeps its start value.
TEST(PrologueFlow, TooFewArgumentsPrintAndExit) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        prepare(&c, p, true);
        run_main(&c, p, 1, 2, 1);
        const bool pro3 = p.fmalloc_main != 0;
        // The calls lie at the same distances from main in both programs: 0x0907 + 0x1B is 0x922
        // and 0x05C7 + 0x1B is 0x5E2.
        EXPECT_EQ(trace(), pro3 ? "puts@922 exit@92D" : "puts@5E2 exit@5ED");
        EXPECT_EQ(gh_arg(*call_of("puts"), 0), p.msg_args);
        EXPECT_EQ(gh_arg(*call_of("puts"), 1), c.DS);
        EXPECT_EQ(gh_arg(*call_of("exit"), 0), 0);
        EXPECT_EQ(mem_rd8(rt_seg(p.far_seg), F_DEVICE), 0x77);
    }
}

TEST(PrologueFlow, DeviceCodes) {
    struct Case {
        uint8_t code, device;
        const char *prepared;  // the set-up called, if any
    };
    // Codes outside 1 to 4 leave the device byte at 0x77 and call no set-up. Code 1 is stored but
    // needs no set-up call.
    const Case cases[] = {{1, 1, ""}, {2, 2, "fm"}, {3, 3, "mpu"}, {4, 4, "mpu"}, {0, 0x77, ""}, {5, 0x77, ""}};
    for (const Prog &p : kProgs) {
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.name << " " << int(k.code));
            CpuContext c;
            prepare(&c, p, true);
            run_main(&c, p, 4, k.code, 0);
            EXPECT_EQ(mem_rd8(rt_seg(p.far_seg), F_DEVICE), k.device);
            EXPECT_EQ(calls_of("fm"), std::strcmp(k.prepared, "fm") == 0 ? 1 : 0);
            EXPECT_EQ(calls_of("mpu"), std::strcmp(k.prepared, "mpu") == 0 ? 1 : 0);
            if (const GhCall *fm = call_of("fm")) {
                EXPECT_EQ(gh_arg(*fm, 0), 0x0388);
                EXPECT_EQ(fm->stack[0], p.main + 0x6F);
            }
            if (const GhCall *mpu = call_of("mpu")) {
                // Codes 3 and 4 reach the same routine from two separate call sites, so the return
                // offset shows which branch was taken.
                EXPECT_EQ(mpu->stack[0], p.main + (k.code == 3 ? 0x86 : 0x9D));
            }
            // the device is chosen before the sound set-up
            EXPECT_EQ(calls_of("sound"), 1);
        }
    }
}

TEST(PrologueFlow, SpeechSettings) {
    struct Case {
        uint16_t argc;
        uint8_t speech;
        uint8_t at_sound;  // g_voice_driver as the sound set-up finds it
        int voice_calls;
    };
    // The voice call depends on the speech byte alone. Clearing the byte before the sound set-up
    // also needs argc of at least 3: with argc 2 and speech 1 the sound set-up still finds 0x66,
    // although the voice call follows.
    const Case cases[] = {{4, 1, 0, 1}, {3, 2, 0, 1}, {2, 1, 0x66, 1}, {4, 0, 0x66, 0}, {2, 0, 0x66, 0}};
    for (const Prog &p : kProgs) {
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << p.name << " " << k.argc << " " << int(k.speech));
            CpuContext c;
            prepare(&c, p, true);
            run_main(&c, p, k.argc, 1, k.speech);
            EXPECT_EQ(g_voice_at_sound, k.at_sound);
            // Whatever the sound set-up saw, the byte is 0 by the time main returns, even with
            // speech off.
            EXPECT_EQ(mem_rd8(rt_seg(p.far_seg), F_VOICE), 0);
            EXPECT_EQ(calls_of("voice"), k.voice_calls);
            if (const GhCall *v = call_of("voice")) {
                EXPECT_EQ(gh_arg(*v, 0), 25);
                EXPECT_EQ(v->stack[0], p.main + 0xEB);
            }
        }
    }
}

TEST(PrologueFlow, MainRunsEveryScene) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        CpuContext c;
        prepare(&c, p, true);
        run_main(&c, p, 4, 2, 1);
        const bool pro3 = p.fmalloc_main != 0;
        std::string want = pro3 ? "reader@935 fm@976 startup@9D0 sound@9D5 voice@9F2 fmalloc60000@9FF"
                                : "reader@5F5 fm@636 startup@690 sound@695 voice@6B2";
        char buf[32];
        // The sequencer is called from a loop, so its return offset repeats and only the argument
        // changes.
        for (uint16_t n = p.first; n < p.end; ++n) {
            // Pro3's loop lies 0x2E bytes further on than pro4's, past the clip buffer's
            // allocation and check: 0x0907 + 0x11E is 0xA25.
            std::snprintf(buf, sizeof buf, " sequencer@%X", p.main + (pro3 ? 0x11E : 0xF0));
            want += buf;
        }
        std::snprintf(buf, sizeof buf, " shutdown@%X", p.main + (pro3 ? 0x12E : 0x100));
        want += buf;
        EXPECT_EQ(trace(), want);
        // call_of() counts from 0, hence n - first: in pro4 scene 7 is call 0 and scene 21 is call
        // 14.
        for (uint16_t n = p.first; n < p.end; ++n) EXPECT_EQ(gh_arg(*call_of("sequencer", n - p.first), 0), n);
        if (pro3) {
            EXPECT_EQ(gh_arg(*call_of("fmalloc60000"), 0), 60000);
            // The pointer is stored offset first and segment second, giving 3000:0000 as the
            // allocator fake returned it.
            EXPECT_EQ(mem_rd16(rt_seg(p.far_seg), 0x0110), 0);
            EXPECT_EQ(mem_rd16(rt_seg(p.far_seg), 0x0112), 0x3000);
        }
    }
}

// A refusal prints the message and goes straight to the shutdown: no scene is run and exit is not
// called. Only main's own allocation is affected, because the start-up is a fake here.
TEST(PrologueFlow, RefusedClipBufferTakesTheNormalShutdown) {
    const Prog &p = kProgs[0];
    CpuContext c;
    prepare(&c, p, true);
    g_alloc_seg = 0;
    run_main(&c, p, 4, 1, 0);
    EXPECT_EQ(trace(), "reader@935 startup@9D0 sound@9D5 fmalloc60000@9FF puts@A19 shutdown@A1E");
    EXPECT_EQ(gh_arg(*call_of("puts"), 0), p.msg_clip);
}

TEST(PrologueFlow, StartUpOrderAndRefusedWorkBuffer) {
    for (const Prog &p : kProgs) {
        for (bool refuse : {false, true}) {
            SCOPED_TRACE(testing::Message() << p.name << " " << refuse);
            CpuContext c;
            prepare(&c, p, false);
            // Set after prepare(), which puts in its own segment. 0x3100 differs from that
            // default, so the check of the stored word depends on this value.
            g_alloc_seg = refuse ? 0 : 0x3100;
            // Cleared first so that the later check can tell a mode set from none. After a refusal
            // it must still be 0.
            g_vga.misc = 0;
            gh_far_call_c(&c, 0x0000, p.startup, {});
            char want[160];
            if (refuse)
                std::snprintf(want, sizeof want, "gfx@%X fmalloc@%X puts@%X exit@%X", p.startup + 0x1A, p.startup + 0x21,
                              p.startup + 0x42, p.startup + 0x4D);
            else
                std::snprintf(want, sizeof want, "gfx@%X fmalloc@%X tick@%X kbd@%X anim@%X", p.startup + 0x1A,
                              p.startup + 0x21, p.startup + 0x5A, p.startup + 0x5F, p.startup + 0x64);
            EXPECT_EQ(trace(), want);
            const GhCall *gfx = call_of("gfx");
            EXPECT_EQ(gh_arg(*gfx, 0), p.font);
            EXPECT_EQ(gh_arg(*gfx, 1), c.DS);
            EXPECT_EQ(gh_arg(*gfx, 2), 0);
            EXPECT_EQ(gh_arg(*call_of("fmalloc"), 0), 40000);
            // Only the segment half is compared. It is written on a refusal too, where it is 0.
            EXPECT_EQ(mem_rd16(rt_seg(p.far_seg), 0x001E), g_alloc_seg);
            EXPECT_EQ(g_vga.misc, refuse ? 0 : 0x63);  // mode 13h set
            if (refuse) {
                EXPECT_EQ(gh_arg(*call_of("puts"), 0), p.msg_work);
                // The game passes 0; a failed start must not end the run as a success.
                EXPECT_EQ(gh_arg(*call_of("exit"), 0), 1);
            }
        }
    }
}

// ---- sequencers ------------------------------------------------------------------

void prepare_sequencer(CpuContext *c, const Prog &p) {
    // Installs no fakes and leaves DS alone; the tests add their own callees and set DS after
    // gh_register().
    gh_reset(c);
    g_callees.clear();
    g_prog = &p;
}

TEST(PrologueFlow, ThirdSequencer) {
    const Prog &p = kProgs[0];
    const uint16_t scenes[] = {0x0B48, 0x011C, 0x0D51, 0x0330, 0x0695};
    // Runs one past the handled range 2 to 6 on both sides; 1 and 7 must call nothing.
    for (uint16_t n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        CpuContext c;
        prepare_sequencer(&c, p);
        fake("loader", 0x05F7, 0x0000);
        // Index i stands for scene i + 2, so the table's first offset is s2 and its last is s6.
        for (int i = 0; i < 5; ++i) fake(i == 0 ? "s2" : i == 1 ? "s3" : i == 2 ? "s4" : i == 3 ? "s5" : "s6", 0, scenes[i]);
        gh_register(p.name);
        c.DS = rt_seg(p.dgroup);
        gh_far_call_c(&c, 0x0000, p.sequencer, {n});
        // Indexed by the scene number itself. Entry 0 is only a filler, as the loop begins at 1.
        const char *want[] = {"", "", "loader@AEE s2@AF8", "s3@AFF", "s4@B06", "s5@B0D", "s6@B14", ""};
        EXPECT_EQ(trace(), want[n]);
        if (n == 2) {
            const GhCall *l = call_of("loader");
            // The loader takes two far pointers, offset before segment: the first into the data
            // segment, the second to offset 0x0046 of the far segment.
            EXPECT_EQ(gh_arg(*l, 0), 0x163A);
            EXPECT_EQ(gh_arg(*l, 1), rt_seg(p.dgroup));
            EXPECT_EQ(gh_arg(*l, 2), 0x0046);
            EXPECT_EQ(gh_arg(*l, 3), rt_seg(p.far_seg));
        }
    }
}

struct S4 {
    uint16_t n;
    const char *trace;  // with the song ended (g_music_playing 0)
};

// Each scene runs once with the song ended and once with it playing. Scenes 6 and 22 lie just
// outside the handled range and must call nothing.
TEST(PrologueFlow, FourthSequencer) {
    const Prog &p = kProgs[1];
    const S4 cases[] = {
        {6, ""},
        {7, "s7@316A"},
        {8, "loader@3182 portrait@31A3"},
        {9, "s9@31AC play@31BB"},
        {10, "portrait@31C6 play@31D5"},
        {11, "s11@31DD play@31EC"},
        {12, "memset@3207 fade@3211 arg@321B play@322A"},
        {13, "s13@3232"},
        {14, "arg@323C"},
        {15, "arg@3246"},
        {16, "arg@3250"},
        {17, "arg@325A"},
        {18, "arg@3264 release@327C"},
        {19, "s19@3284"},
        {20, "s20@3289"},
        {21, "s21@328E"},
        {22, ""},
    };
    for (int playing = 0; playing < 2; ++playing) {
        for (const S4 &k : cases) {
            SCOPED_TRACE(testing::Message() << k.n << " playing " << playing);
            CpuContext c;
            prepare_sequencer(&c, p);
            fake("loader", 0x0833, 0x0000);
            fake("release", 0x0833, 0x03C0);
            // None of the expected traces contains this name, so a sequencer that called it would
            // fail.
            fake("ffree", p.crt, 0x1838);
            fake("play", 0x0390, 0x008A);
            fake("fade", 0x0504, 0x00F5);
            fake("memset", p.crt, 0x2150);
            fake("s7", 0, 0x333A);
            fake("portrait", 0, 0x0747);
            fake("s9", 0, 0x1186);
            fake("s11", 0, 0x0342);
            fake("arg", 0, 0x0B42);
            fake("s13", 0, 0x011C);
            fake("s19", 0, 0x163C);
            fake("s20", 0, 0x1BFD);
            fake("s21", 0, 0x215E);
            gh_register(p.name);
            c.DS = rt_seg(p.dgroup);
            // The word at DS:1678 names the segment in which byte 0x001A is the playing flag.
            mem_wr16(c.DS, 0x1678, 0x4000);
            mem_wr8(0x4000, 0x001A, (uint8_t)playing);
            // Through the word at DS:164A the sequencer finds the far pointer 5000:0000, which the
            // memset in scene 12 must receive as its target.
            mem_wr16(c.DS, 0x164A, 0x4100);
            mem_wr16(0x4100, 0x0002, 0x0000);
            mem_wr16(0x4100, 0x0004, 0x5000);
            gh_far_call_c(&c, 0x0000, p.sequencer, {k.n});
            std::string want = k.trace;
            if (playing) {
                const size_t at = want.find(" play@");
                // The text removed is ten characters, a space, "play@" and four hex digits: "
                // play@31BB" goes and "s9@31AC" stays. A routine with a longer name or offset
                // would need another length.
                if (at != std::string::npos) want.erase(at, 10);
            }
            EXPECT_EQ(trace(), want);
            if (const GhCall *s = call_of("portrait")) {
                EXPECT_EQ(gh_arg(*s, 0), k.n == 8 ? 4 : 7);
            }
            if (const GhCall *s = call_of("arg")) {
                // Indexed from scene 12, which passes 9. Scene 13 does not call this routine, so
                // its 0 is never compared; scene 14 passes 11 and scene 18 passes 15.
                const uint16_t args[] = {9, 0, 11, 12, 13, 14, 15};
                EXPECT_EQ(gh_arg(*s, 0), args[k.n - 12]);
            }
            if (k.n == 8) {
                const GhCall *l = call_of("loader");
                EXPECT_EQ(gh_arg(*l, 0), 0x16B8);
                EXPECT_EQ(gh_arg(*l, 2), 0x0046);
                EXPECT_EQ(gh_arg(*l, 3), rt_seg(p.far_seg));
            }
            if (k.n == 12) {
                const GhCall *m = call_of("memset");
                EXPECT_EQ(gh_arg(*m, 0), 0x0000);
                EXPECT_EQ(gh_arg(*m, 1), 0x5000);
                EXPECT_EQ(gh_arg(*m, 2), 0);
                EXPECT_EQ(gh_arg(*m, 3), 64000);
                EXPECT_EQ(gh_arg(*call_of("fade"), 0), 0);
            }
            if (k.n == 18) {
                const GhCall *r = call_of("release");
                // Scene 18 releases the same far address, offset 0x0046 of the far segment, that
                // scene 8 gave the loader.
                EXPECT_EQ(gh_arg(*r, 0), 0x0046);
                EXPECT_EQ(gh_arg(*r, 1), rt_seg(p.far_seg));
                EXPECT_EQ(gh_arg(*r, 2), 13);
            }
        }
    }
}

TEST(PrologueFlow, FourthShutdown) {
    const Prog &p = kProgs[1];
    CpuContext c;
    prepare_sequencer(&c, p);
    fake("voice", 0x05A1, 0x0136);
    fake("music", 0x0390, 0x0115);
    fake("kbd", 0x034C, 0x006C);
    fake("tick", 0x0808, 0x0044);
    fake("anim", 0x055F, 0x00B9);
    fake("ffree", p.crt, 0x183E);
    // Since the fake returns, the code behind the call runs as it does when execl fails, and the
    // trace goes on to exit.
    fake("execl", p.crt, 0x2920, on_execl);
    fake("exit", p.crt, 0x01DD);
    gh_register(p.name);
    c.DS = rt_seg(p.dgroup);
    // The shutdown reads a segment from DS:16A0 and the far pointer 5A00:0000 from offset 0x015A
    // there. The ffree arguments below must be that pointer's two halves.
    mem_wr16(c.DS, 0x16A0, 0x4000);
    mem_wr16(0x4000, 0x015A, 0x0000);
    mem_wr16(0x4000, 0x015C, 0x5A00);
    gh_far_call_c(&c, 0x0000, p.shutdown, {});
    EXPECT_EQ(trace(), "voice@30AA music@30AF kbd@30B4 tick@30B9 anim@30BE ffree@30CF execl@3103 exit@310E");
    const GhCall *f = call_of("ffree");
    EXPECT_EQ(gh_arg(*f, 0), 0x0000);
    EXPECT_EQ(gh_arg(*f, 1), 0x5A00);
    const uint16_t strings[] = {0x16B0, 0x16A8, 0x16A6, 0x16A4, 0x16A2};
    for (int i = 0; i < 5; ++i) {
        // String i takes words 2i and 2i + 1, the offset and then the data segment, so the fifth
        // string ends at word 9.
        EXPECT_EQ(g_execl_args[2 * i], strings[i]);
        EXPECT_EQ(g_execl_args[2 * i + 1], c.DS);
    }
    // Words 10 and 11 are the null far pointer that ends execl's argument list; both halves must
    // be 0.
    EXPECT_EQ(g_execl_args[10], 0);
    EXPECT_EQ(g_execl_args[11], 0);
    EXPECT_EQ(gh_arg(*call_of("exit"), 0), 0);
}

TEST(PrologueFlow, Registered) {
    for (const Prog &p : kProgs) {
        SCOPED_TRACE(p.name);
        for (uint16_t off : {p.main, p.startup, p.sequencer}) gh_expect_program_registers(p.name, 0, off);
    }
    // Only the fourth part's shutdown is checked, at the offset its kProgs row gives.
    gh_expect_program_registers("pro4", 0, 0x30A0);
}

}  // namespace
