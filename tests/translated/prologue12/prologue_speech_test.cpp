// Speech in the first two prologue programs through the machine's own
// disk-voice driver: the voice set-up's real driver calls (the card's
// detection and IRQ probe as recording fakes), a clip started by number from
// a voice file the test writes, its end on the virtual clock, a missing
// file, a refused start and the voice stop.
#include <gtest/gtest.h>

#include <string>

#include "machine/audio.h"
#include "machine/ctvoice.h"
#include "machine/dos_file.h"
#include "machine/ports.h"
#include "runtime/far.h"
#include "support/host_files.h"
#include "support/voc_builder.h"
#include "tests/support/guest_harness.h"

namespace {

struct SpeechRow {
    const char *prog;
    uint16_t dgroup, voice_seg, setup, stop, clip_start, names, w_driver, driver_off, w_handle, status, lseg, detect,
        probe, ctvdsk, irq, crt, dos_open, w_key, key_off;
    uint8_t none;
};

const SpeechRow kRows[] = {
    {"pro1", 0x0E65, 0x046C, 0x0000, 0x012E, 0x00A2, 0x0398, 0x101C, 0x03A0, 0x0EA0, 0x0AF2, 0x0BC6, 0x010C, 0x0000,
     0x0CBA, 0x0AF6, 0x08E2, 0x0BD0, 0x101E, 0x0292, 7},
    {"pro2", 0x0DF3, 0x040F, 0x000E, 0x013C, 0x006F, 0x00AE, 0x0CDE, 0x02EC, 0x0B8C, 0x0808, 0x0B5F, 0x01EE, 0x00E2,
     0x0C53, 0x080C, 0x087B, 0x2C32, 0x0CE0, 0x01F8, 0},
};

// The voice state's, the key state's and the handle's words, each on a
// paragraph of its own holding its variable; the others hold a decoy at the
// same offset: the disk-voice driver as running, another handle, and the
// key-down bit set where the voice file start must not clear it.
enum Word { K_DRIVER, K_KEY, K_HANDLE, WORDS };
constexpr uint16_t para(int w) { return (uint16_t)(0x3000 + 0x100 * w); }
constexpr uint8_t DECOY_STATE = 0x19;
constexpr uint16_t DECOY_HANDLE = 0x5555, KEY_STATE = 0x1234;  // bit 12 set

void expect_decoys(const SpeechRow &r) {
    for (int w = 0; w < WORDS; ++w) {
        if (w != K_DRIVER) {
            EXPECT_EQ(mem_rd8(para(w), r.driver_off), DECOY_STATE) << w;
        }
        if (w != K_HANDLE) {
            EXPECT_EQ(mem_rd16(para(w), 0x0002), DECOY_HANDLE) << w;
        }
        if (w != K_KEY) {
            EXPECT_EQ(mem_rd16(para(w), r.key_off), KEY_STATE) << w;
        }
    }
}

const SpeechRow *g_row;
void probe(CpuContext *c) { mem_wr16(c->DS, g_row->irq, 7); }

void start(CpuContext *c, const SpeechRow &r, bool card) {
    gh_reset(c);
    g_row = &r;
    far_register(r.ctvdsk, 0, ctvdsk_entry, "ctvdsk_entry");
    // The detection answers with bit 2 when a DSP answered.
    gh_fake(r.lseg, r.detect, "detect", GH_RET_FAR, card ? 0x0007 : 0x0003);
    gh_fake(r.lseg, r.probe, "probe", GH_RET_FAR, 0, -1, probe);
    gh_fake_shim(r.crt, r.dos_open, "_dos_open");
    gh_register(r.prog);
    ctvoice_reset();
    audio_init(8000, 0);
    audio_set_music_volume(0);
    g_io.port61.store(0);
    EXPECT_TRUE(make_dir("game"));
    EXPECT_EQ(dos_init("game"), 0);
    c->DS = c->ES = rt_seg(r.dgroup);
    const uint16_t words[WORDS] = {r.w_driver, r.w_key, r.w_handle};
    for (int w = 0; w < WORDS; ++w) {
        mem_wr16(c->DS, words[w], para(w));
        mem_wr8(para(w), r.driver_off, w == K_DRIVER ? 0 : DECOY_STATE);
        mem_wr16(para(w), 0x0002, w == K_HANDLE ? 0 : DECOY_HANDLE);
        mem_wr16(para(w), r.key_off, KEY_STATE);
    }
    mem_wr16(c->DS, r.status, 0);  // no clip playing
    const char *names[] = {"", "", "", "SAY3.VOC", "", "", "", "", "", "SAY9.VOC", "SAY10.VOC"};
    for (int n = 0; n < 11; ++n)
        for (int i = 0;; ++i) {
            mem_wr8(c->DS, (uint16_t)(r.names + 13 * n + i), (uint8_t)names[n][i]);
            if (!names[n][i]) break;
        }
}

void render(int frames) {
    static int16_t buf[2 * 4096];
    while (frames > 0) {
        const int n = frames < 4096 ? frames : 4096;
        audio_render(buf, n);
        frames -= n;
    }
}

void write_voc(const char *name) {
    Bytes s;
    voc_sound(s, 131, Bytes(300, 90));
    voc_end(s);
    const Bytes file = voc_file(s);
    ASSERT_TRUE(write_file(std::string("game/") + name, std::string(file.begin(), file.end())));
}

TEST(PrologueSpeech, SetUpAClipFromItsFileAndTheStop) {
    for (const SpeechRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        CpuContext c;
        start(&c, r, true);
        write_voc("SAY10.VOC");

        gh_far_call_c(&c, r.voice_seg, r.setup, {0x19});
        EXPECT_EQ(mem_rd8(para(K_DRIVER), r.driver_off), 0x19);
        EXPECT_EQ(g_ctvoice.ready, 16) << "the disk-voice driver set up with 16 buffers";
        EXPECT_EQ(g_ctvoice.interrupt, 7);

        const uint16_t handle = gh_far_call_c(&c, 0x0000, r.clip_start, {10});
        EXPECT_GE(handle, DOS_FIRST_HANDLE);
        EXPECT_EQ(mem_rd16(para(K_HANDLE), 0x0002), handle) << "the clip's handle kept";
        EXPECT_EQ(mem_rd16(c.DS, r.status), 0xFFFF);
        EXPECT_EQ(mem_rd16(para(K_KEY), r.key_off), KEY_STATE & ~0x1000) << "the key-down bit cleared";
        mem_wr16(para(K_KEY), r.key_off, KEY_STATE);
        expect_decoys(r);

        // A second clip while the first plays is refused; its file is open all
        // the same, and its handle comes back to be closed.
        write_voc("SAY9.VOC");
        const uint16_t second = gh_far_call_c(&c, 0x0000, r.clip_start, {9});
        EXPECT_EQ(g_ctvoice.error, CTVDSK_ERR_PLAYING);
        EXPECT_GE(second, DOS_FIRST_HANDLE);
        EXPECT_NE(second, handle);
        EXPECT_EQ(dos_close(second), 0);

        render(400);
        ctvoice_pump();
        EXPECT_EQ(mem_rd16(c.DS, r.status), 0) << "ended on the virtual clock";
        EXPECT_EQ(dos_close(handle), 0);

        EXPECT_EQ(gh_far_call_c(&c, 0x0000, r.clip_start, {3}), 0) << "no such file";
        EXPECT_EQ(mem_rd16(para(K_HANDLE), 0x0002), 0);

        gh_far_call_c(&c, r.voice_seg, r.stop, {});
        EXPECT_EQ(mem_rd8(para(K_DRIVER), r.driver_off), r.none);
        mem_wr16(para(K_KEY), r.key_off, KEY_STATE);
        expect_decoys(r);
    }
}

TEST(PrologueSpeech, WithoutACardTheSetUpLeavesNoDriver) {
    for (const SpeechRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        TestPlace place;
        CpuContext c;
        start(&c, r, false);
        gh_far_call_c(&c, r.voice_seg, r.setup, {0x19});
        EXPECT_EQ(mem_rd8(para(K_DRIVER), r.driver_off), r.none);
        EXPECT_EQ(g_ctvoice.ready, 0) << "no driver call";
        // The clip start of a present file: the driver refuses, the file's
        // handle comes back, and the status word stays 0.
        write_voc("SAY10.VOC");
        const uint16_t handle = gh_far_call_c(&c, 0x0000, r.clip_start, {10});
        EXPECT_GE(handle, DOS_FIRST_HANDLE);
        EXPECT_EQ(mem_rd16(c.DS, r.status), 0);
        EXPECT_EQ(dos_close(handle), 0);
        mem_wr16(para(K_KEY), r.key_off, KEY_STATE);
        expect_decoys(r);
    }
}

}  // namespace
