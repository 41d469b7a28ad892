// The bank release: every item's pixel buffer, then the item table, back to
// the DOS heap through _ffree.
//
// release(BankItem far * far *bank, int count): for i = 0 while i < count
// (signed), one poll, then the far pointer at bytes 6-9 of record i
// (table offset + 10 i, wrapping in the table's segment) to _ffree; then the
// table itself. The table pointer is read from the caller's variable for
// every item and for the table's own release; nothing is cleared. SI holds
// the count and DI the index; the flags of ADD BX,AX stand while an item's
// _ffree runs.
//
// The programs carry two builds of the same code, which differ only in where
// the two return points and the loop lie from the entry.
#include "translated/loader/loader.h"
#include "translated/framework/recomp_decls.h"

namespace {

enum ReleaseBuild : uint8_t { RELEASE_BUILD_1, RELEASE_BUILD_2 };

struct BankReleaseCopy {
    RecompAt at;
    uint16_t crt_seg, ffree;
    uint8_t build;
};

struct ReleaseLayout {
    uint16_t ret_item, ret_table, poll;
};

constexpr ReleaseLayout kReleaseLayouts[] = {
    {0x32, 0x4E, 0x3C},  // RELEASE_BUILD_1
    {0x2E, 0x46, 0x38},  // RELEASE_BUILD_2
};

enum : int { VAR_OFF = 6, VAR_SEG = 8, COUNT = 10 };

void bank_release_body(CpuContext *c, const BankReleaseCopy *k) {
    const ReleaseLayout &layout = kReleaseLayouts[k->build];
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, COUNT);
    c->DI = xor16(fl, c->DI, c->DI);
    cmp16(fl, c->DI, c->SI);
    if (cc_l(fl)) {
        do {
            rt_poll_fl(c, fl, recomp_image(k->at, layout.poll));
            c->AX = 10;
            imul16(c, fl, c->DI);
            c->BX = rt_bp16(c, VAR_OFF);
            c->ES = rt_bp16(c, VAR_SEG);
            c->CX = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
            c->BX = mem_rd16(c->ES, c->BX);
            c->BX = add16(fl, c->BX, c->AX, 0);
            c->ES = c->CX;
            push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 8)));
            push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 6)));
            loader_call_crt(c, fl, k->at, k->crt_seg, k->ffree, layout.ret_item);
            rt_add_sp(c, fl, 4);
            c->DI = inc16(fl, c->DI);
            cmp16(fl, c->DI, c->SI);
        } while (cc_l(fl));
    }
    c->BX = rt_bp16(c, VAR_OFF);
    c->ES = rt_bp16(c, VAR_SEG);
    push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 2)));
    push16(c, mem_rd16(c->ES, c->BX));
    loader_call_crt(c, fl, k->at, k->crt_seg, k->ffree, layout.ret_table);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(BankReleaseCopy, bank_release_body, prog, seg, off, __VA_ARGS__)
#include "translated/loader/bank_release.inc"
#undef RECOMP_COPY
