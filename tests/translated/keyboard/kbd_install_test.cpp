// Keyboard installers and removers of every program: the vector they save
// and write, the calls they make, the registers they leave, the key bits the
// older installer clears, and the second installation that keeps the first
// saved vector.
#include <gtest/gtest.h>

#include "tests/translated/keyboard/kbd_figures.h"
#include "tests/translated/keyboard/kbd_test_support.h"

namespace {

enum Kind { COMMON, OLDER, PWD, REMOVER_ONLY };

struct InstallRow {
    const char *prog;
    Kind kind;
    uint16_t seg, inst, rem, handler;    // installer, remover and handler offsets in seg
    uint16_t w, o;                        // DGROUP word and far offset of g_old_int09
    uint16_t get_ret, set_ret, rem_ret;   // return offsets of the C-library calls
    uint16_t wk, kbits;                   // g_key_bits (older installers)
};

const InstallRow kRows[] = {
    {"epil", COMMON, 0x025D, 0x000A, 0x0046, 0x006F, 0x1426, 0x045E, 0x001C, 0x003D, 0x0066, 0, 0},
    {"ove", COMMON, 0x0000, 0x0000, 0x003C, 0x0065, 0x0A4A, 0x0480, 0x0012, 0x0033, 0x005C, 0, 0},
    {"score", COMMON, 0x00C0, 0x0006, 0x0042, 0x006B, 0x0B2A, 0x04C4, 0x0018, 0x0039, 0x0062, 0, 0},
    {"jex2b", OLDER, 0x0000, 0x0000, 0x010A, 0x0133, 0x1138, 0x30A6, 0x00E0, 0x0101, 0x012A, 0x1136, 0x1220},
    {"pro1", OLDER, 0x0231, 0x0004, 0x010E, 0x0137, 0x0FA6, 0x02DE, 0x00E4, 0x0105, 0x012E, 0x0FA4, 0x0292},
    {"pro2", OLDER, 0x0218, 0x0006, 0x0110, 0x0139, 0x0C86, 0x0238, 0x00E6, 0x0107, 0x0130, 0x0C84, 0x01F8},
    {"pwd", PWD, 0x0307, 0x0004, 0x011E, 0x0147, 0x0C68, 0x238E, 0x00F4, 0x0115, 0x013E, 0x0C66, 0x1052},
    {"st1", OLDER, 0x0041, 0x0002, 0x010C, 0x0135, 0x0D34, 0x4F4A, 0x00E2, 0x0103, 0x012C, 0x0D32, 0x3068},
    {"pro3", REMOVER_ONLY, 0x0134, 0, 0x007A, 0x00A3, 0x16AA, 0x0532, 0, 0, 0x009A, 0, 0},
    {"pro4", REMOVER_ONLY, 0x034C, 0, 0x006C, 0x0095, 0x16E0, 0x0532, 0, 0, 0x008C, 0, 0},
    {"so", COMMON, 0x0112, 0x000E, 0x004A, 0x0073, 0x0B9E, 0x0468, 0x0020, 0x0041, 0x006A, 0, 0},
    {"st22", COMMON, 0x0292, 0x000E, 0x004A, 0x0073, 0x0C52, 0x0D82, 0x0020, 0x0041, 0x006A, 0, 0},
    {"st2", COMMON, 0x02AB, 0x0006, 0x0042, 0x006B, 0x0C50, 0x0D84, 0x0018, 0x0039, 0x0062, 0, 0},
    {"st32", COMMON, 0x02B7, 0x0004, 0x0040, 0x0069, 0x0C4C, 0x0D84, 0x0016, 0x0037, 0x0060, 0, 0},
    {"st3", COMMON, 0x027C, 0x0004, 0x0040, 0x0069, 0x0C42, 0x0D88, 0x0016, 0x0037, 0x0060, 0, 0},
    {"st42", COMMON, 0x025E, 0x0004, 0x0040, 0x0069, 0x0C3A, 0x0D84, 0x0016, 0x0037, 0x0060, 0, 0},
    {"st4", COMMON, 0x024D, 0x000C, 0x0048, 0x0071, 0x0C38, 0x0D84, 0x001E, 0x003F, 0x0068, 0, 0},
    {"st5", COMMON, 0x0284, 0x000C, 0x0048, 0x0071, 0x0B7E, 0x0A0A, 0x001E, 0x003F, 0x0068, 0, 0},
    {"st62", COMMON, 0x0257, 0x000C, 0x0048, 0x0071, 0x0C22, 0x100A, 0x001E, 0x003F, 0x0068, 0, 0},
    {"st63", COMMON, 0x02A3, 0x0002, 0x003E, 0x0067, 0x0C06, 0x100C, 0x0014, 0x0035, 0x005E, 0, 0},
    {"st6", COMMON, 0x028D, 0x000C, 0x0048, 0x0071, 0x0BF8, 0x100A, 0x001E, 0x003F, 0x0068, 0, 0},
    {"start", COMMON, 0x0000, 0x0000, 0x003C, 0x0065, 0x04D2, 0x03C2, 0x0012, 0x0033, 0x005C, 0, 0},
    {"tit", COMMON, 0x011C, 0x000E, 0x004A, 0x0073, 0x0ADE, 0x0462, 0x0020, 0x0041, 0x006A, 0, 0},
    {"vis1", COMMON, 0x011E, 0x000E, 0x004A, 0x0073, 0x0C0A, 0x044C, 0x0020, 0x0041, 0x006A, 0, 0},
    {"vis2", COMMON, 0x0119, 0x0004, 0x0040, 0x0069, 0x0D62, 0x045E, 0x0016, 0x0037, 0x0060, 0, 0},
    {"vis4", COMMON, 0x015D, 0x000E, 0x004A, 0x0073, 0x0D20, 0x045E, 0x0020, 0x0041, 0x006A, 0, 0},
    {"vis5", COMMON, 0x00F2, 0x0000, 0x003C, 0x0065, 0x0C14, 0x045E, 0x0012, 0x0033, 0x005C, 0, 0},
};

const InstallRow *row_of(const char *prog) {
    for (const InstallRow &r : kRows)
        if (std::strcmp(r.prog, prog) == 0) return &r;
    return nullptr;
}

// A program ready to run its keyboard routines: fakes, registration, DS at
// its DGROUP, the DGROUP words at the far data, vector 9 at the BIOS entry.
void setup(CpuContext *c, const InstallRow &r) {
    gh_reset(c);
    kt_fakes(r.prog);
    gh_register(r.prog);
    c->DS = rt_seg(kt_module(r.prog)->dgroup);
    mem_wr16(c->DS, r.w, KT_FAR);
    if (r.wk) mem_wr16(c->DS, r.wk, KT_FAR);
    kt_set_vector9(KT_BIOS_SEG, KT_BIOS_OFF);
    c->BX = 0x1111;
    c->CX = 0x2222;
    c->DX = 0x3333;
    c->SI = 0x4444;
    c->DI = 0x5555;
    c->BP = 0x6666;
}

void expect_kept(const CpuContext &c, const InstallRow &r, bool cx_kept) {
    EXPECT_EQ(c.BX, 0x1111);
    if (cx_kept) {
        EXPECT_EQ(c.CX, 0x2222);
    }
    EXPECT_EQ(c.SI, 0x4444);
    EXPECT_EQ(c.DI, 0x5555);
    EXPECT_EQ(c.BP, 0x6666);
    EXPECT_EQ(c.DS, rt_seg(kt_module(r.prog)->dgroup));
    EXPECT_EQ(c.SS, rt_seg(GH_DGROUP));
    EXPECT_EQ(c.SP, GH_STACK_TOP);  // the return address removed
    EXPECT_EQ(c.AX, 9);
    EXPECT_EQ(c.ES, KT_FAR);
}

// Every copy: registered with the right flags, installs its own handler,
// saves the BIOS vector, calls the C library at the offsets of the
// program's list with the exact return addresses, and the remover puts the
// vector back.
TEST(KeyboardInstall, EveryCopyInstallsAndRemoves) {
    for (const InstallRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        setup(&c, r);
        const uint16_t cs = rt_seg(r.seg);
        uint32_t flags = 9;
        ASSERT_NE(far_lookup_ex(cs, r.rem, &flags, nullptr), nullptr);
        EXPECT_EQ(flags, 0u);
        // The handler the installer points at is registered as an interrupt
        // handler in every program but pro3 and pro4, whose handler belongs
        // to their prologue code.
        if (r.kind != REMOVER_ONLY) {
            ASSERT_NE(far_lookup_ex(cs, r.inst, &flags, nullptr), nullptr);
            EXPECT_EQ(flags, 0u);
            ASSERT_NE(far_lookup_ex(cs, r.handler, &flags, nullptr), nullptr);
            EXPECT_EQ(flags, FAR_FLAG_ISR);

            gh_far_call(&c, r.seg, r.inst);
            EXPECT_EQ(kt_vector9(), (uint32_t)cs << 16 | r.handler);
            EXPECT_EQ(mem_rd16(KT_FAR, r.o), KT_BIOS_OFF);
            EXPECT_EQ(mem_rd16(KT_FAR, (uint16_t)(r.o + 2)), KT_BIOS_SEG);
            expect_kept(c, r, r.kind != PWD);
            EXPECT_EQ(c.DX, cs);
            ASSERT_EQ(g_gh_call_count, 2);
            const GhCall &get = g_gh_calls[0], &set = g_gh_calls[1];
            EXPECT_EQ(get.fake, g_kt.getvect);
            EXPECT_EQ(get.stack[0], r.get_ret);
            EXPECT_EQ(get.stack[1], cs);
            EXPECT_EQ(gh_arg(get, 0), 9);
            EXPECT_EQ(set.fake, g_kt.setvect);
            EXPECT_EQ(set.stack[0], r.set_ret);
            EXPECT_EQ(set.stack[1], cs);
            EXPECT_EQ(gh_arg(set, 0), 9);
            EXPECT_EQ(gh_arg(set, 1), r.handler);
            EXPECT_EQ(gh_arg(set, 2), cs);
        } else {
            mem_wr16(KT_FAR, r.o, KT_BIOS_OFF);
            mem_wr16(KT_FAR, (uint16_t)(r.o + 2), KT_BIOS_SEG);
            kt_set_vector9(cs, r.handler);
        }
        g_gh_call_count = 0;
        c.DX = 0x3333;
        gh_far_call(&c, r.seg, r.rem);
        EXPECT_EQ(kt_vector9(), (uint32_t)KT_BIOS_SEG << 16 | KT_BIOS_OFF);
        EXPECT_EQ(mem_rd16(KT_FAR, r.o), KT_BIOS_OFF);  // not cleared
        expect_kept(c, r, r.kind != PWD);
        EXPECT_EQ(c.DX, 0x3333);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].fake, g_kt.setvect);
        EXPECT_EQ(g_gh_calls[0].stack[0], r.rem_ret);
        EXPECT_EQ(g_gh_calls[0].stack[1], cs);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), 9);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 1), KT_BIOS_OFF);
        EXPECT_EQ(gh_arg(g_gh_calls[0], 2), KT_BIOS_SEG);
    }
}

// The bytes of entry 9, as the runtime and the installers leave them.
TEST(KeyboardInstall, VectorBytesAtLoadSegment0800) {
    struct Case {
        const char *prog;
        uint8_t bytes[4];
    };
    const Case cases[] = {
        {"ove", {0x65, 0x00, 0x00, 0x08}},
        {"jex2b", {0x33, 0x01, 0x00, 0x08}},
        {"epil", {0x6F, 0x00, 0x5D, 0x0A}},
        {"so", {0x73, 0x00, 0x12, 0x09}},
        {"start", {0x65, 0x00, 0x00, 0x08}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.prog);
        const InstallRow &r = *row_of(k.prog);
        CpuContext c;
        setup(&c, r);
        gh_far_call(&c, r.seg, r.inst);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mem_rd8(0, (uint16_t)(0x24 + i)), k.bytes[i]) << i;
        const uint8_t saved[4] = {0x87, 0xE9, 0x00, 0xF0};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mem_rd8(KT_FAR, (uint16_t)(r.o + i)), saved[i]) << i;
        gh_far_call(&c, r.seg, r.rem);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(mem_rd8(0, (uint16_t)(0x24 + i)), saved[i]) << i;
    }
}

// The older installers clear bits 0-5 of g_key_bits and keep 6-15; the
// locals end as 0; pwd's build leaves the new word in CX.
TEST(KeyboardInstall, OlderInstallerClearsDirectionAndButtonBits) {
    struct Case {
        uint16_t before, after;
    };
    const Case cases[] = {{0xFFFF, 0xFFC0}, {0x0123, 0x0100}, {0x0040, 0x0040}, {0x003F, 0x0000}, {0x1000, 0x1000}};
    for (const char *prog : {"jex2b", "pro1", "pro2", "pwd", "st1"}) {
        const InstallRow &r = *row_of(prog);
        for (const Case &k : cases) {
            SCOPED_TRACE(testing::Message() << prog << " " << std::hex << k.before);
            CpuContext c;
            setup(&c, r);
            mem_wr16(KT_FAR, r.kbits, k.before);
            mem_fill_block(c.SS, (uint16_t)(GH_STACK_TOP - 0x20), 0xAA, 0x20);
            gh_far_call(&c, r.seg, r.inst);
            EXPECT_EQ(mem_rd16(KT_FAR, r.kbits), k.after);
            // E = GH_STACK_TOP - 4 (the return address), BP = E - 2; L1-L3 at BP-2, -4, -6.
            for (uint16_t at : {0xEFF8, 0xEFF6, 0xEFF4}) EXPECT_EQ(mem_rd16(c.SS, at), 0) << std::hex << at;
            if (r.kind == PWD)
                EXPECT_EQ(c.CX, k.after);
            else
                EXPECT_EQ(c.CX, 0x2222);
            EXPECT_EQ(kt_vector9(), (uint32_t)rt_seg(r.seg) << 16 | r.handler);
        }
    }
}

// A second installation without a removal keeps the first saved vector, so
// that the remover still restores the vector found at the first one.
TEST(KeyboardInstall, SecondInstallKeepsTheFirstSavedVector) {
    for (const char *prog : {"ove", "st2", "jex2b", "pwd", "st1"}) {
        SCOPED_TRACE(prog);
        const InstallRow &r = *row_of(prog);
        CpuContext c;
        setup(&c, r);
        kt_set_vector9(0x1234, 0x5678);
        gh_far_call(&c, r.seg, r.inst);
        gh_far_call(&c, r.seg, r.inst);
        EXPECT_EQ(mem_rd16(KT_FAR, r.o), 0x5678);
        EXPECT_EQ(mem_rd16(KT_FAR, (uint16_t)(r.o + 2)), 0x1234);
        EXPECT_EQ(kt_vector9(), (uint32_t)rt_seg(r.seg) << 16 | r.handler);
        gh_far_call(&c, r.seg, r.rem);
        EXPECT_EQ(kt_vector9(), 0x12345678u);
        // Installing after the removal saves what is there now.
        kt_set_vector9(0x2222, 0x0010);
        gh_far_call(&c, r.seg, r.inst);
        EXPECT_EQ(mem_rd16(KT_FAR, r.o), 0x0010);
        EXPECT_EQ(mem_rd16(KT_FAR, (uint16_t)(r.o + 2)), 0x2222);
    }
}

TEST(KeyboardInstall, RemoverEdgeCases) {
    const InstallRow &r = *row_of("vis1");
    CpuContext c;
    // A null saved vector (the remover reached before the installer) leaves
    // entry 9 as it is.
    setup(&c, r);
    mem_wr32(KT_FAR, r.o, 0);
    gh_far_call(&c, r.seg, r.rem);
    EXPECT_EQ(kt_vector9(), (uint32_t)KT_BIOS_SEG << 16 | KT_BIOS_OFF);
    // Two removals give the same entry as one, and keep g_old_int09.
    setup(&c, r);
    gh_far_call(&c, r.seg, r.inst);
    gh_far_call(&c, r.seg, r.rem);
    gh_far_call(&c, r.seg, r.rem);
    EXPECT_EQ(kt_vector9(), (uint32_t)KT_BIOS_SEG << 16 | KT_BIOS_OFF);
    EXPECT_EQ(mem_rd32(KT_FAR, r.o), (uint32_t)KT_BIOS_SEG << 16 | KT_BIOS_OFF);
}

// score's name entry installs and removes back to back.
TEST(KeyboardInstall, ScoreNameEntryPairLeavesTheVector) {
    const InstallRow &r = *row_of("score");
    CpuContext c;
    setup(&c, r);
    kt_set_vector9(0x0ABC, 0x0DEF);
    gh_far_call(&c, r.seg, r.inst);
    gh_far_call(&c, r.seg, r.rem);
    EXPECT_EQ(kt_vector9(), 0x0ABC0DEFu);
    EXPECT_EQ(mem_rd32(KT_FAR, r.o), 0x0ABC0DEFu);
}

// The installer writes nothing but g_old_int09 (and the stack).
TEST(KeyboardInstall, InstallerWritesOnlyTheSavedVector) {
    const InstallRow &r = *row_of("tit");
    CpuContext c;
    setup(&c, r);
    mem_fill_block(KT_FAR, 0, 0x5A, 0x1000);
    uint32_t before = g_mem_writes;
    gh_far_call(&c, r.seg, r.inst);
    for (uint16_t i = 0; i < 0x1000; ++i)
        if (i < r.o || i >= r.o + 4) {
            ASSERT_EQ(mem_rd8(KT_FAR, i), 0x5A) << i;
        }
    // 4 saved-vector bytes, 4 interrupt-table bytes, 7 words of frame and
    // arguments, and the return addresses of the caller and of the two calls.
    EXPECT_EQ(g_mem_writes - before, 4u + 4u + 2u * 7u + 3u * 4u);
}

}  // namespace

namespace {

// The handler's own variables as the program starts them, from the keyboard
// files' figures: its DGROUP words at the far data, no key down, no code
// before, chaining and the pad off, Insert up.
void handler_fresh(const char *prog) {
#define KT_NEW(p, seg, o_install, o_remove, o_handler, crt_seg, getvect, setvect, inp, chain, dgroup, words,          \
               old_int09, prev, last_code, key_base, key_switch, phase, phase_mask, exit_seg, exit_off, seq, lives, build) \
    if (std::strcmp(prog, #p) == 0) {                                                                                  \
        const uint16_t ds = rt_seg(dgroup);                                                                            \
        for (int i = 0; i < 5; ++i) mem_wr16(ds, (uint16_t)((words) + 2 * i), KT_FAR);                               \
        mem_wr8(ds, prev, 0);                                                                                          \
        mem_wr8(ds, (uint16_t)((prev) + 1), 0);                                                                        \
        for (uint16_t b = 0; b <= 0x16; ++b) mem_wr8(KT_FAR, (uint16_t)((key_base) + b), 0);                          \
        mem_wr8(KT_FAR, last_code, 0);                                                                                 \
    }
    KBD_FILE_FIGURES(KT_NEW)
#undef KT_NEW
#define KT_OLD(p, seg, o_install, o_remove, o_handler, crt_seg, getvect, setvect, inp, disable, outp, enable, dgroup,   \
               old_word, old_int09, bits_word, key_bits, last_word, last_code, pad_word, pad, insert, exit_seg, exit_off, \
               build)                                                                                                   \
    if (std::strcmp(prog, #p) == 0) {                                                                                  \
        const uint16_t ds = rt_seg(dgroup);                                                                            \
        for (uint16_t w : {(uint16_t)(bits_word), (uint16_t)(last_word), (uint16_t)(pad_word)})                        \
            if (w) mem_wr16(ds, w, KT_FAR);                                                                            \
        mem_wr16(KT_FAR, key_bits, 0);                                                                                 \
        mem_wr8(KT_FAR, last_code, 0);                                                                                 \
        if (pad_word) mem_wr8(KT_FAR, pad, 0);                                                                         \
        if (insert) mem_wr8(ds, insert, 0);                                                                            \
    }
    KBD_FILE_OLD_FIGURES(KT_OLD)
#undef KT_OLD
}

// Between installer and remover the IRQ 1 delivery reaches the program's
// handler; after the remover it reaches the BIOS entry again.
TEST(KeyboardInstall, InstalledHandlerTakesTheKeysUntilRemoved) {
    for (const char *prog : {"ove", "st2", "vis5", "jex2b", "pwd", "st1"}) {
        SCOPED_TRACE(prog);
        const InstallRow &r = *row_of(prog);
        CpuContext c;
        setup(&c, r);
        handler_fresh(prog);
        gh_far_call(&c, r.seg, r.inst);
        kt_deliver(&c, 0x10);
        EXPECT_EQ(kt_calls_of(g_kt.inp), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 0);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
        gh_far_call(&c, r.seg, r.rem);
        kt_deliver(&c, 0x90);
        EXPECT_EQ(kt_calls_of(g_kt.inp), 1);
        EXPECT_EQ(kt_calls_of(g_kt.bios), 1);
        EXPECT_EQ(c.SP, GH_STACK_TOP);
    }
}

}  // namespace

namespace {

// The three routines of each program's row: the entries the table above
// expects, back to back at the distances of the file's build.
enum { KT_TAG_install, KT_TAG_install_old, KT_TAG_remove, KT_TAG_handler, KT_TAG_handler_old };

struct ModRow {
    const char *prog;
    int tag;
    uint16_t seg, off;
    int isr;
};

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) {#prog, KT_TAG_##routine, 0x##seg, 0x##off, isr},
const ModRow kModCopies[] = {
#include "translated/keyboard/kbd_file.inc"
#include "translated/keyboard/kbd_file_old.inc"
#include "translated/keyboard/kbd_remove_pro.inc"
};
#undef RECOMP_COPY

TEST(KeyboardInstall, CopyListRowsLieBackToBack) {
    for (const InstallRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        const ModRow *inst = nullptr, *rem = nullptr, *hnd = nullptr;
        int n = 0;
        for (const ModRow &m : kModCopies) {
            if (std::strcmp(m.prog, r.prog) != 0) continue;
            ++n;
            EXPECT_EQ(m.seg, r.seg);
            if (m.tag == KT_TAG_install || m.tag == KT_TAG_install_old) inst = &m;
            if (m.tag == KT_TAG_remove) rem = &m;
            if (m.tag == KT_TAG_handler || m.tag == KT_TAG_handler_old) hnd = &m;
        }
        ASSERT_NE(rem, nullptr);
        EXPECT_EQ(rem->off, r.rem);
        EXPECT_EQ(rem->isr, 0);
        if (r.kind == REMOVER_ONLY) {
            EXPECT_EQ(n, 1);
            continue;
        }
        ASSERT_EQ(n, 3);
        ASSERT_NE(inst, nullptr);
        ASSERT_NE(hnd, nullptr);
        EXPECT_EQ(inst->off, r.inst);
        EXPECT_EQ(hnd->off, r.handler);
        EXPECT_EQ(inst->isr, 0);
        EXPECT_EQ(hnd->isr, 1);
        EXPECT_EQ(inst->tag == KT_TAG_install_old, r.kind == OLDER || r.kind == PWD);
        const uint16_t d_rem = r.kind == COMMON ? 0x3C : r.kind == OLDER ? 0x10A : 0x11A;
        const uint16_t d_hnd = r.kind == COMMON ? 0x65 : r.kind == OLDER ? 0x133 : 0x143;
        EXPECT_EQ(rem->off, inst->off + d_rem);
        EXPECT_EQ(hnd->off, inst->off + d_hnd);
        EXPECT_EQ(hnd->off, rem->off + 0x29);  // the handler right after the remover
    }
}

}  // namespace
