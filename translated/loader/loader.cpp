#include "translated/loader/loader.h"

#include <cstdio>
#include <cstdlib>

#include "machine/crt_shim.h"
#include "machine/dos_int.h"

void loader_guest_name(uint16_t seg, uint16_t off, char *buf, int size) {
    int i = 0;
    for (; i < size - 1; ++i) {
        buf[i] = (char)mem_rd8(seg, (uint16_t)(off + i));
        if (!buf[i]) break;
    }
    buf[i] = 0;
}

void loader_stop(uint16_t name_seg, uint16_t name_off, const char *cause) {
    char name[64];
    loader_guest_name(name_seg, name_off, name, sizeof name);
    std::fprintf(stderr, "do2: %s: %s; the program stops\n", name, cause);
    loader_stop_run();
}

void loader_stop_run() {
    std::fflush(stderr);
    if (dos_exit_hook) dos_exit_hook(1);
    std::exit(1);
}

void loader_require_block(uint16_t seg, uint16_t off, uint32_t bytes, const char *writer) {
    if (bytes != 0) crt_require_dest((uint32_t)seg << 16 | off, writer);
}

void loader_read_list_record(CpuContext *c, uint8_t *fl, const LoaderListRecord &r) {
    // The header into the record.
    loader_push_far_var(c, r.bank_file_word, r.bank_file);
    push16(c, 1);
    push16(c, 6);
    r.record(c, fl);
    push16(c, c->ES);
    push16(c, c->BX);
    loader_call_crt(c, fl, r.at, r.crt_seg, r.fread, r.ret_header);
    rt_add_sp(c, fl, 12);

    // A block of 9m bytes into record bytes 6-9.
    r.record(c, fl);
    const uint8_t m = mem_rd8(c->ES, c->BX);
    c->AX = m;
    c->DX = 9;
    imul16(c, fl, c->DX);
    push16(c, c->AX);
    loader_call_crt(c, fl, r.at, r.crt_seg, r.fmalloc, r.ret_alloc);
    rt_add_sp(c, fl, 2);
    rt_bp_wr16(c, r.block_slot, c->AX);
    rt_bp_wr16(c, r.block_slot + 2, c->DX);
    loader_require_block(c->DX, c->AX, 9u * m, r.writer);
    r.record(c, fl);
    mem_wr16(c->ES, (uint16_t)(c->BX + 6), rt_bp16(c, r.block_slot));
    mem_wr16(c->ES, (uint16_t)(c->BX + 8), rt_bp16(c, r.block_slot + 2));

    // m entries of 9 bytes into the block.
    loader_push_far_var(c, r.bank_file_word, r.bank_file);
    r.record(c, fl);
    push16(c, mem_rd8(c->ES, c->BX));
    push16(c, 9);
    r.record(c, fl);
    push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 8)));
    push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + 6)));
    loader_call_crt(c, fl, r.at, r.crt_seg, r.fread, r.ret_entries);
    rt_add_sp(c, fl, 12);
}
