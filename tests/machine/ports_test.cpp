/*
 * Drives the emulated sound, timer, interrupt, keyboard and VGA ports by reading and writing port
 * numbers, and compares the answers and the device state left behind. Most cases are tables of
 * steps that run() plays through port_out8 and port_in8; the others call the ports directly. The
 * device state lives in globals (g_io, g_dsp, g_vga, g_ring) that outlast a test, so
 * reset_devices() must come before a script whose result depends on a fresh machine. The timer
 * cases pair each script with a row of expected registers, and the OPL cases check the packed
 * writes queued in g_ring.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/opl_path.h"
#include "machine/ports.h"
#include "machine/vga.h"

namespace {

// One port access: 'o' writes `value`, 'i' reads and expects `value`.
struct Step {
    // Zero marks the end of a script: steps left out of the initialiser are zero-filled, so run()
    // stops at the first of them.
    char op;
    uint16_t port;
    uint8_t value;
};

struct Script {
    const char *name;
    Step steps[24];
};

void reset_devices() {
    for (auto &r : g_io.pit_reload) r.store(0);
    std::memset(g_io.pit_toggle, 0, sizeof g_io.pit_toggle);
    std::memset(g_io.pit_control, 0, sizeof g_io.pit_control);
    g_io.pic_mask = 0;
    g_io.kbd_data = 0;
    g_io.port61.store(0);
    g_io.opl_index = 0;
    // A failed ASSERT in the trace test returns before its own cleanup, so the hook is also
    // removed here.
    g_io.trace = nullptr;
    g_dsp = DspState{};
    // The OPL tests count g_ring entries from 0 after this reset.
    audio_opl_reset();
    vga_reset(&g_vga);
}

void run(const Script &s) {
    int n = 0;
    for (const Step &st : s.steps) {
        if (st.op == 0) break;
        if (st.op == 'o') {
            port_out8(st.port, st.value);
        } else {
            // A mismatch does not stop the script, so later steps may fail as a consequence; look
            // at the first one. The step number counts writes too, from 0.
            EXPECT_EQ(port_in8(st.port), st.value) << "step " << n << " port " << std::hex << st.port;
        }
        ++n;
    }
}

// 226h is reset, 22Ch takes commands, 22Ah gives data, and 22Eh reads FFh while data waits, else
// 7Fh. A reset needs 1 and then 0: a second lone 0 queues nothing. Argument counts show in what
// gets swallowed: 40h takes one byte (E1h), 48h takes two (E1h, D8h), so only the last D8h
// answers. Reading an empty queue gives AAh, even after FFh was the last byte.
const Script kDspScripts[] = {
    {"reset answers AAh once",
     {{'o', 0x226, 1}, {'i', 0x22E, 0x7F}, {'o', 0x226, 0}, {'i', 0x22E, 0xFF}, {'i', 0x22A, 0xAA},
      {'i', 0x22E, 0x7F}, {'i', 0x22A, 0xAA}, {'o', 0x226, 0}, {'i', 0x22E, 0x7F}}},
    {"reset empties the queue and pending arguments",
     {{'o', 0x22C, 0xE1}, {'o', 0x22C, 0x40}, {'o', 0x226, 1}, {'o', 0x226, 0}, {'i', 0x22A, 0xAA},
      {'i', 0x22E, 0x7F}, {'o', 0x22C, 0xE1}, {'i', 0x22A, 0x03}}},
    {"version 3.02",
     {{'o', 0x22C, 0xE1}, {'i', 0x22E, 0xFF}, {'i', 0x22A, 0x03}, {'i', 0x22A, 0x02}, {'i', 0x22E, 0x7F}}},
    {"identification inverts its argument",
     {{'o', 0x22C, 0xE0}, {'i', 0x22E, 0x7F}, {'o', 0x22C, 0x5A}, {'i', 0x22A, 0xA5}, {'i', 0x22E, 0x7F}}},
    {"arguments are swallowed, not taken as commands",
     {{'o', 0x22C, 0x40}, {'o', 0x22C, 0xE1}, {'o', 0x22C, 0x48}, {'o', 0x22C, 0xE1}, {'o', 0x22C, 0xD8},
      {'i', 0x22E, 0x7F}, {'o', 0x22C, 0xD8}, {'i', 0x22A, 0xFF}}},
    {"eight D8h leave seven bytes waiting",
     {{'o', 0x22C, 0xD8}, {'o', 0x22C, 0xD8}, {'o', 0x22C, 0xD8}, {'o', 0x22C, 0xD8}, {'o', 0x22C, 0xD8},
      {'o', 0x22C, 0xD8}, {'o', 0x22C, 0xD8}, {'o', 0x22C, 0xD8}, {'i', 0x22A, 0xFF}, {'i', 0x22A, 0xFF},
      {'i', 0x22A, 0xFF}, {'i', 0x22A, 0xFF}, {'i', 0x22A, 0xFF}, {'i', 0x22A, 0xFF}, {'i', 0x22E, 0xFF},
      {'i', 0x22A, 0xFF}, {'i', 0x22E, 0x7F}, {'i', 0x22A, 0xAA}}},
    {"fixed answers",
     {{'i', 0x226, 0xFF}, {'i', 0x22C, 0x00}, {'i', 0x227, 0xFF}, {'i', 0x330, 0xFE}, {'i', 0x331, 0x00}}},
};

TEST(Dsp, CommandScripts) {
    for (const Script &s : kDspScripts) {
        SCOPED_TRACE(s.name);
        reset_devices();
        run(s);
        EXPECT_EQ(io_sb_irq_pending(), 0);
    }
}

TEST(Dsp, InterruptRaisingCommands) {
    // `args` is the number of bytes the command takes after itself; the interrupt is expected at
    // the command byte, before any of them.
    const struct { uint8_t cmd; int args; } cmds[] = {{0xF2, 0}, {0x14, 2}, {0x24, 2}};
    for (const auto &c : cmds) {
        reset_devices();
        port_out8(0x22C, c.cmd);
        EXPECT_NE(io_sb_irq_pending(), 0) << std::hex << (int)c.cmd;
        io_sb_irq_ack();
        EXPECT_EQ(io_sb_irq_pending(), 0);
        // The arguments are swallowed: an F2h given as an argument raises nothing.
        for (int i = 0; i < c.args; ++i) port_out8(0x22C, 0xF2);
        EXPECT_EQ(io_sb_irq_pending(), 0) << std::hex << (int)c.cmd;
        EXPECT_EQ(port_in8(0x22E), 0x7F);
        // Shows that the count is exact: if one more argument were awaited, this F2h would be
        // swallowed too.
        port_out8(0x22C, 0xF2);
        EXPECT_NE(io_sb_irq_pending(), 0) << "a command again after the arguments";
    }
    reset_devices();
    port_out8(0x22C, 0x40);
    EXPECT_EQ(io_sb_irq_pending(), 0);
}

// A channel takes its low byte first, then its high byte, and a control word starts the pair
// again. After 2E9Ch, a new 36h and a single 11h therefore give 2E11h. The top two bits of the
// control word pick the channel: B6h is channel 2, while C2h has both set, picks none, and leaves
// the half-written pair alone.
const Script kPitScripts[] = {
    {"lo/hi pair",
     {{'o', 0x43, 0x36}, {'o', 0x40, 0x9C}, {'o', 0x40, 0x2E}}},
    {"single byte keeps the old high byte",
     {{'o', 0x43, 0x36}, {'o', 0x40, 0x9C}, {'o', 0x40, 0x2E}, {'o', 0x43, 0x36}, {'o', 0x40, 0x11}}},
    {"control word realigns a stray byte",
     {{'o', 0x40, 0x55}, {'o', 0x43, 0x34}, {'o', 0x40, 0x9C}, {'o', 0x40, 0x2E}}},
    {"read-back control is ignored",
     {{'o', 0x43, 0x36}, {'o', 0x40, 0x9C}, {'o', 0x43, 0xC2}, {'o', 0x40, 0x2E}}},
    {"channel 2 through 42h",
     {{'o', 0x43, 0xB6}, {'o', 0x42, 0xA9}, {'o', 0x42, 0x04}, {'o', 0x40, 0x01}}},
};

struct PitExpect {
    uint16_t reload[3];
    // 1 while the low byte is written and the high byte is still due.
    uint8_t toggle[3];
    uint8_t control[3];
};

// Row i belongs to kPitScripts[i]. Keep both tables in the same order and length, as the loop
// takes its count from the scripts alone.
const PitExpect kPitExpect[] = {
    {{0x2E9C, 0, 0}, {0, 0, 0}, {0x36, 0, 0}},
    {{0x2E11, 0, 0}, {1, 0, 0}, {0x36, 0, 0}},
    {{0x2E9C, 0, 0}, {0, 0, 0}, {0x34, 0, 0}},
    {{0x2E9C, 0, 0}, {0, 0, 0}, {0x36, 0, 0}},
    {{0x0001, 0, 0x04A9}, {1, 0, 0}, {0, 0, 0xB6}},
};

TEST(Pit, ReloadToggleAndControl) {
    for (size_t i = 0; i < sizeof kPitScripts / sizeof kPitScripts[0]; ++i) {
        SCOPED_TRACE(kPitScripts[i].name);
        reset_devices();
        run(kPitScripts[i]);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(g_io.pit_reload[ch].load(), kPitExpect[i].reload[ch]) << ch;
            EXPECT_EQ(g_io.pit_toggle[ch], kPitExpect[i].toggle[ch]) << ch;
            EXPECT_EQ(g_io.pit_control[ch], kPitExpect[i].control[ch]) << ch;
        }
    }
}

TEST(Pit, Channel0Rate) {
    reset_devices();
    // A reload of 0 counts as 65536: 1193181.667 / 65536 is about 18.2065 Hz.
    EXPECT_DOUBLE_EQ(pit_ch0_hz(), 18.206507369995116);
    const struct { uint16_t reload; double hz; } rates[] = {
        {0x2E9C, 100.0}, {1, 1193181.667}, {0xFFFF, 18.2068}, {0x04A9, 1000.15}};
    for (const auto &r : rates) {
        port_out8(0x43, 0x36);
        port_out8(0x40, (uint8_t)r.reload);
        port_out8(0x40, (uint8_t)(r.reload >> 8));
        // The first check holds a rounded figure to one part in ten thousand, the second the exact
        // division. For 2E9Ch (11932) the rate is 99.9985 Hz, near enough to 100.
        EXPECT_NEAR(pit_ch0_hz(), r.hz, r.hz * 1e-4) << r.reload;
        EXPECT_DOUBLE_EQ(pit_ch0_hz(), 1193181.667 / r.reload);
    }
}

const Script kMiscScripts[] = {
    {"PIC mask, EOI, speaker gate",
     {{'o', 0x21, 0xB8}, {'i', 0x21, 0xB8}, {'o', 0x20, 0x20}, {'i', 0x20, 0xFF}, {'i', 0x21, 0xB8},
      {'o', 0x61, 0x03}, {'i', 0x61, 0x03}}},
    {"keyboard controller and unmapped ports",
     {{'i', 0x64, 0x14}, {'i', 0x60, 0x00}, {'o', 0x60, 0x99}, {'i', 0x60, 0x00}, {'i', 0x40, 0xFF},
      {'i', 0x43, 0xFF}, {'i', 0x201, 0xFF}, {'i', 0x378, 0xFF}, {'i', 0x3E0, 0xFF}, {'i', 0x0000, 0xFF}}},
    {"VGA ports reach the adapter",
     {{'o', 0x3C4, 0x02}, {'o', 0x3C5, 0x03}, {'i', 0x3C5, 0x03}, {'i', 0x3DA, 0x00}, {'o', 0x3B0, 0x12},
      {'i', 0x3B0, 0xFF}, {'i', 0x3DF, 0xFF}}},
};

TEST(Ports, DispatchScripts) {
    for (const Script &s : kMiscScripts) {
        SCOPED_TRACE(s.name);
        reset_devices();
        run(s);
    }
    reset_devices();
    // Set directly because a write to port 60h does not change what it reads back.
    g_io.kbd_data = 0x1E;
    EXPECT_EQ(port_in8(0x60), 0x1E);
}

struct Traced {
    // 1 for an OUT, 0 for an IN.
    int dir;
    uint16_t port;
    uint8_t value;
};
// record() gets no context argument, so it collects into this global; clear it before each case.
std::vector<Traced> g_trace;
void record(int dir, uint16_t port, uint8_t value) { g_trace.push_back({dir, port, value}); }

TEST(Ports, TraceHookSeesEveryAccess) {
    const struct {
        const char *name;
        int kind;  // 0 out8, 1 in8, 2 out16, 3 in16
        uint16_t port, value;
        Traced expect[2];
        int n;
    } cases[] = {
        {"byte OUT", 0, 0x61, 0x03, {{1, 0x61, 0x03}}, 1},
        {"byte IN of a VGA port, with the result", 1, 0x3C5, 0, {{0, 0x3C5, 0x0F}}, 1},
        {"word OUT to 3C4h as two bytes", 2, 0x3C4, 0x0F02, {{1, 0x3C4, 0x02}, {1, 0x3C5, 0x0F}}, 2},
        {"word OUT to a port pair", 2, 0x388, 0x0104, {{1, 0x388, 0x04}, {1, 0x389, 0x01}}, 2},
        {"word IN", 3, 0x330, 0, {{0, 0x330, 0xFE}, {0, 0x331, 0x00}}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_devices();
        // Selects the map mask register, which reads 0Fh after a reset, for the case that reads
        // 3C5h.
        g_vga.seq_index = 2;
        g_io.trace = record;
        g_trace.clear();
        switch (c.kind) {
        case 0: port_out8(c.port, (uint8_t)c.value); break;
        case 1: port_in8(c.port); break;
        case 2: port_out16(c.port, c.value); break;
        // The expected word fits only the 330h case, low byte FEh from 330h and high byte 00h from
        // 331h; another word IN would need its own value.
        default: EXPECT_EQ(port_in16(c.port), 0x00FE); break;
        }
        // Stops here on a wrong count, since the loop below indexes g_trace up to c.n.
        ASSERT_EQ((int)g_trace.size(), c.n);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(g_trace[i].dir, c.expect[i].dir) << i;
            EXPECT_EQ(g_trace[i].port, c.expect[i].port) << i;
            EXPECT_EQ(g_trace[i].value, c.expect[i].value) << i;
        }
        g_io.trace = nullptr;
    }
}

TEST(Ports, WordOutReachesDevices) {
    reset_devices();
    port_out16(0x3C4, 0x0F02);
    EXPECT_EQ(g_vga.seq_index, 2);
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x0F);
    port_out16(0x388, 0x0104);  // register 04h, value 01h: starts timer 1
    // C0h is the interrupt flag (80h) with timer 1's flag (40h).
    EXPECT_EQ(port_in8(0x388), 0xC0);
}

TEST(Ports, OplIndexAndDataPorts) {
    // An entry packs bank, register and value as bank << 16 | reg << 8 | value. The bank follows
    // the index port, not the data port: 38Ah with 389h gives 1C330h, 388h with 38Bh gives 0BDC0h.
    const struct { uint16_t index_port, data_port; uint8_t reg, value; uint32_t entry; } cases[] = {
        {0x388, 0x389, 0x20, 0x01, 0x02001}, {0x228, 0x229, 0xB0, 0x31, 0x0B031},
        {0x38A, 0x38B, 0x05, 0x01, 0x10501}, {0x38A, 0x389, 0xC3, 0x30, 0x1C330},
        {0x388, 0x38B, 0xBD, 0xC0, 0x0BDC0},
    };
    reset_devices();
    uint32_t n = 0;
    for (const auto &c : cases) {
        port_out8(c.index_port, c.reg);
        port_out8(c.data_port, c.value);
        // An index and data pair must add exactly one entry, so the newest sits at n - 1.
        ASSERT_EQ((uint32_t)g_ring.write_index.load(), ++n);
        EXPECT_EQ(g_ring.entries[n - 1], c.entry) << std::hex << c.index_port << " " << c.data_port;
    }
    // The status port answers with the emulated status byte.
    port_out8(0x388, 0x04);
    // Starts both timers, so timer 2's flag (20h) joins C0h to make E0h.
    port_out8(0x389, 0x03);
    EXPECT_EQ(port_in8(0x388), 0xE0);
    EXPECT_EQ(port_in8(0x228), 0xE0);
}

// The FM driver's register write: index to 388h, six status reads, the
// value to 389h, 35 status reads.
void fm_driver_write(uint8_t reg, uint8_t value) {
    port_out8(0x388, reg);
    // These reads must leave the selected register alone, or the value below would go elsewhere.
    for (int i = 0; i < 6; ++i) port_in8(0x388);
    port_out8(0x389, value);
    for (int i = 0; i < 35; ++i) port_in8(0x388);
}

TEST(Ports, FmDriverChipTestPassesThroughThePorts) {
    reset_devices();
    fm_driver_write(0x04, 0x60);
    fm_driver_write(0x04, 0x80);
    const uint8_t before = port_in8(0x388);
    fm_driver_write(0x02, 0xFF);
    // Bit 0 starts timer 1 and 20h masks timer 2, so the status shows C0h and not E0h.
    fm_driver_write(0x04, 0x21);
    const uint8_t after = port_in8(0x388);
    fm_driver_write(0x04, 0x60);
    fm_driver_write(0x04, 0x80);
    EXPECT_EQ(before & 0xE0, 0x00);
    EXPECT_EQ(after & 0xE0, 0xC0) << "the driver accepts the chip";
    EXPECT_EQ(port_in8(0x388), 0x00);
    // Only the six register writes travel to the chip, in order.
    const uint32_t expect[] = {0x00460, 0x00480, 0x002FF, 0x00421, 0x00460, 0x00480};
    // The status reads, 41 for each register write, must add nothing to the ring.
    ASSERT_EQ(g_ring.write_index.load(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_ring.entries[i], expect[i]) << i;
}

// Fails the build on a platform where this atomic would need a lock.
static_assert(std::atomic<uint16_t>::is_always_lock_free, "channel 2 reload is read lock-free");
static_assert(std::atomic<uint8_t>::is_always_lock_free, "port 61h is read lock-free");

}  // namespace
