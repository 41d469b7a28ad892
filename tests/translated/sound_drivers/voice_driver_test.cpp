// The voice driver calls against the machine's own drivers: a clip started
// through the calls plays in the headless mixer and the status word tells
// when it has ended; CTVDSK plays a voice file of the game folder from a DOS
// handle and refuses as it should.
#include <gtest/gtest.h>

#include <string>

#include "machine/audio.h"
#include "machine/ctvoice.h"
#include "machine/dos_file.h"
#include "machine/ports.h"
#include "support/host_files.h"
#include "support/voc_builder.h"
#include "tests/translated/sound_drivers/sd_fixture.h"

namespace {

using namespace sdt;

// A fresh machine with `prog` registered behind the native drivers at the
// paragraphs its calls use, and a quiet headless mixer at 8000 Hz.
void fresh(CpuContext *c, const char *prog, uint16_t ctvoice_seg, uint16_t ctvdsk_seg) {
    gh_reset(c);
    if (ctvoice_seg) far_register(ctvoice_seg, 0, ctvoice_entry, "ctvoice_entry");
    if (ctvdsk_seg) far_register(ctvdsk_seg, 0, ctvdsk_entry, "ctvdsk_entry");
    gh_register(prog);
    ctvoice_reset();
    audio_init(8000, 0);
    audio_set_music_volume(0);
    g_io.port61.store(0);
    int16_t discard[2];
    audio_render(discard, 1);
}

// Calls row `r` with the argument words; returns the context after.
CpuContext call(CpuContext c, const VoiceRow &r, std::initializer_list<uint16_t> args, uint16_t ax = 0x1111) {
    c.AX = ax;
    gh_push_args(&c, args);
    gh_far_call(&c, r.seg, r.off);
    EXPECT_EQ(c.SP, gh_sp_after_args()) << r.prog << " " << std::hex << r.off;
    EXPECT_EQ(c.CF, 0);
    return c;
}

void render(int frames) {
    static int16_t buf[2 * 4096];
    while (frames > 0) {
        const int n = frames < 4096 ? frames : 4096;
        audio_render(buf, n);
        frames -= n;
    }
}

// epil's CT-VOICE calls.
const uint16_t kEpilDriver = 0x0C0D;
const VoiceRow &epil(uint16_t off) { return voice_row("epil", off); }
const uint16_t kClipSeg = 0x3000;  // absolute

TEST(VoiceDriver, ClipThroughTheCallsAndTheStatusWord) {
    CpuContext c;
    fresh(&c, "epil", kEpilDriver, 0);
    const VoiceRow &init = epil(0x03F3);
    const uint16_t dgroup = rt_seg(init.dgroup);
    mem_wr16(dgroup, init.port, 0x0220);
    mem_wr16(dgroup, init.irq, 7);
    mem_wr16(dgroup, init.status, 0x1234);
    c.ES = 0x4444;
    c.DI = 0x5555;
    CpuContext out = call(c, init, {});
    EXPECT_EQ(out.AX, dgroup) << "function 5 leaves AX: the DGROUP paragraph";
    EXPECT_EQ(out.BX, 5);
    EXPECT_EQ(out.ES, 0x4444);
    EXPECT_EQ(out.DI, 0x5555);
    EXPECT_EQ(mem_rd16(dgroup, init.status), 0) << "function 5 clears the status word";
    EXPECT_EQ(g_ctvoice.base_port, 0x0220);
    EXPECT_EQ(g_ctvoice.interrupt, 7);

    // Speaker: CT-VOICE leaves AX, and only AL counts.
    const VoiceRow &speaker = epil(0x042D);
    EXPECT_EQ(call(out, speaker, {1}).AX, 1);
    EXPECT_EQ(g_ctvoice.speaker, 1);
    EXPECT_EQ(call(out, speaker, {0x0100}).AX, 0x0100);
    EXPECT_EQ(g_ctvoice.speaker, 0);

    // A clip of 400 samples, started at its first data block as the clip
    // player hands it: FFFFh while it plays, 0 once mixed and noticed.
    Bytes clip;
    voc_sound(clip, 131, Bytes(400, 200));
    voc_end(clip);
    const Bytes file = voc_file(clip);
    mem_write_block(kClipSeg, 0x0100, file.data(), file.size());
    const uint16_t first_block = (uint16_t)(0x0100 + mem_rd16(kClipSeg, 0x0114));
    const VoiceRow &start = epil(0x0480);
    out = call(out, start, {first_block, kClipSeg});
    EXPECT_EQ(out.AX, 0);
    EXPECT_EQ(mem_rd16(dgroup, init.status), 0xFFFF);
    EXPECT_TRUE(audio_voice_busy());
    render(100);
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(dgroup, init.status), 0xFFFF) << "still playing";
    render(400);
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(dgroup, init.status), 0) << "ended and noticed";

    // Voice input is refused and writes nothing.
    const uint32_t writes = g_mem_writes;
    out = call(out, epil(0x0463), {0x0000, 0x5000, 0x1000, 0x0002, 8000});
    EXPECT_EQ(out.AX, 1);
    EXPECT_EQ(out.BX, 7);
    EXPECT_EQ(out.CX, 0x1000);
    EXPECT_EQ(out.DX, 0x0002);
    EXPECT_EQ(g_mem_writes - writes, 5u * 2 + 4u + 3u * 2 + 4u)
        << "the arguments, the return address, BP, ES and DI, the driver call's return address";

    // The stops (8, 9 and 12) set the word to 0 at once and leave AX, which
    // the word call loads with its argument; a data block that yields
    // nothing starts nothing.
    struct Stop {
        uint16_t off;
        std::initializer_list<uint16_t> args;
        uint16_t ax;
    } stops[] = {{0x0451, {}, 0x4321}, {0x045A, {}, 0x4321}, {0x04A6, {0x7777}, 0x7777}};
    for (const Stop &s : stops) {
        SCOPED_TRACE(s.off);
        call(out, start, {first_block, kClipSeg});
        ASSERT_EQ(mem_rd16(dgroup, init.status), 0xFFFF);
        EXPECT_EQ(call(out, epil(s.off), s.args, 0x4321).AX, s.ax);
        EXPECT_EQ(mem_rd16(dgroup, init.status), 0);
        EXPECT_FALSE(g_ctvoice.playing);
    }
    mem_wr8(kClipSeg, 0x0200, 0);  // a terminator block
    EXPECT_EQ(call(out, start, {0x0200, kClipSeg}).AX, 0);
    EXPECT_EQ(mem_rd16(dgroup, init.status), 0);
    EXPECT_FALSE(g_ctvoice.playing);
}

// Without a driver signature in the image no native driver answers at the
// paragraph: the first call reaches the image's stub, which stops with the
// untranslated-code fault at the driver's image address.
TEST(VoiceDriver, NoDriverAtTheParagraphStopsAtTheFirstCall) {
    CpuContext c;
    fresh(&c, "epil", 0, 0);
    EXPECT_EQ(gh_trap_far_call(&c, 0x0BC1, 0x0451), 3);
    const FarEntry *e = far_find_key(0x0C0D0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "f_epil_0C0D_0000");
}

// ---- CTVDSK -----------------------------------------------------------------------------------------

// pro3's CTVDSK calls.
const uint16_t kPro3Ctvoice = 0x0AAB;
const uint16_t kPro3Ctvdsk = 0x0B47;
const VoiceRow &pro3(uint16_t off) { return voice_row("pro3", off); }

struct DiskRun {
    CpuContext c;
    uint16_t dgroup, status;
    int handle;
};

// A game folder with a short voice file, opened; the disk driver set up with
// `count` unless count is negative.
DiskRun disk_run(int count) {
    DiskRun d;
    fresh(&d.c, "pro3", kPro3Ctvoice, kPro3Ctvdsk);
    EXPECT_TRUE(make_dir("game"));
    EXPECT_EQ(dos_init("game"), 0);
    Bytes s;
    voc_sound(s, 131, Bytes(300, 90));
    voc_end(s);
    const Bytes file = voc_file(s);
    EXPECT_TRUE(write_file("game/SPEECH.VOC", std::string(file.begin(), file.end())));
    d.handle = dos_open("SPEECH.VOC", 0, 0);
    EXPECT_GE(d.handle, DOS_FIRST_HANDLE);
    const VoiceRow &init = pro3(0x0398);
    d.dgroup = rt_seg(init.dgroup);
    d.status = init.status;
    mem_wr16(d.dgroup, init.port, 0x0220);
    mem_wr16(d.dgroup, init.irq, 7);
    mem_wr16(d.dgroup, d.status, 0xBEEF);
    if (count >= 0) {
        CpuContext out = call(d.c, init, {(uint16_t)count});
        EXPECT_EQ(out.AX, 0);
        EXPECT_EQ(out.BX, 5);
        EXPECT_EQ(out.DX, d.dgroup);
    }
    return d;
}

TEST(VoiceDriver, DiskVoiceSetUpAndAFileFromItsHandle) {
    TestPlace place;
    DiskRun d = disk_run(16);
    EXPECT_EQ(g_ctvoice.ready, 16);
    EXPECT_EQ(g_ctvoice.base_port, 0x0220);
    EXPECT_EQ(g_ctvoice.interrupt, 7);
    EXPECT_EQ(mem_rd16(d.dgroup, d.status), 0) << "bound and cleared";
    EXPECT_EQ(call(d.c, pro3(0x042C), {1}).AX, 0) << "CTVDSK's speaker answers 0";

    const VoiceRow &play = pro3(0x03F1);
    EXPECT_EQ(call(d.c, play, {(uint16_t)d.handle}).AX, 0);
    EXPECT_EQ(mem_rd16(d.dgroup, d.status), 0xFFFF);
    EXPECT_EQ(call(d.c, play, {(uint16_t)d.handle}).AX, 1) << "refused while it plays";
    EXPECT_EQ(g_ctvoice.error, CTVDSK_ERR_PLAYING);
    EXPECT_TRUE(audio_voice_busy()) << "the first file plays on";
    render(400);
    ctvoice_pump();
    EXPECT_EQ(mem_rd16(d.dgroup, d.status), 0);

    EXPECT_EQ(call(d.c, play, {2}).AX, 1) << "a standard device's handle";
    EXPECT_EQ(g_ctvoice.error, CTVDSK_ERR_BAD_HANDLE);
    dos_close(d.handle);
}

TEST(VoiceDriver, DiskVoiceRefusesBeforeItsSetUpAndAfterFunction15WithNull) {
    TestPlace place;
    const VoiceRow &play = pro3(0x03F1);
    {
        DiskRun d = disk_run(-1);
        EXPECT_EQ(call(d.c, play, {(uint16_t)d.handle}).AX, 1);
        EXPECT_EQ(g_ctvoice.error, CTVDSK_ERR_NOT_READY);
        dos_close(d.handle);
    }
    DiskRun d = disk_run(0);
    EXPECT_EQ(g_ctvoice.ready, 1) << "a count of 0 counts as 1";
    const VoiceRow &f15 = pro3(0x044F);
    EXPECT_EQ(call(d.c, f15, {0, 0, 0x5555}).AX, 0);
    EXPECT_EQ(call(d.c, play, {(uint16_t)d.handle}).AX, 1);
    EXPECT_EQ(g_ctvoice.error, CTVDSK_ERR_NOT_READY);
    EXPECT_EQ(call(d.c, f15, {0, 0x2000, 0}).AX, 0);
    EXPECT_EQ(g_ctvoice.ready, 0x2000);
    CpuContext out = call(d.c, pro3(0x043C), {0x1234, 0x5678});
    EXPECT_EQ(out.AX, 1) << "function 7 is refused";
    EXPECT_EQ(out.DX, 0x5678);
    EXPECT_EQ(g_ctvoice.error, CTVDSK_ERR_UNSUPPORTED);
    EXPECT_EQ(call(d.c, play, {(uint16_t)d.handle}).AX, 0);
    dos_close(d.handle);
}

}  // namespace
