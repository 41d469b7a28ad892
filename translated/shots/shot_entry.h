// Steps the fire and second-button routines share: the product that
// addresses the entry g_shot_free_index names, the picture of the craft's
// current frame, and the call of the slot search in their own segment.
#pragma once

#include "translated/craft/craft.h"
#include "translated/framework/recomp_family.h"

// AX <- size; ES <- the segment of g_shot_free_index (DGROUP word
// `index_word`); DX:AX <- AX x g_shot_free_index.
inline void shot_entry_product(CpuContext *c, uint8_t *fl, uint16_t index_word, uint16_t index, uint16_t size) {
    c->AX = size;
    c->ES = mem_rd16(c->DS, index_word);
    imul16(c, fl, mem_rd16(c->ES, index));
}

// AX <- the item word `word` (0 width, 2 height) of the craft's current
// picture: the craft record at far `rec` through DGROUP word `craft_word`,
// its sprite table 10 bytes an item; ES:BX is left at the item.
inline void craft_picture_word(CpuContext *c, uint8_t *fl, uint16_t craft_word, uint16_t rec, uint16_t word) {
    c->ES = mem_rd16(c->DS, craft_word);
    c->AX = mem_rd8(c->ES, (uint16_t)(rec + CRAFT_FRAME));
    c->CX = 10;
    mul16(c, fl, c->CX);
    c->ES = mem_rd16(c->DS, craft_word);
    c->BX = mem_rd16(c->ES, (uint16_t)(rec + CRAFT_SPRITES));
    c->CX = mem_rd16(c->ES, (uint16_t)(rec + CRAFT_SPRITES + 2));
    c->BX = add16(fl, c->BX, c->AX, 0);
    c->ES = c->CX;
    c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + word));
}

// The slot search at `search` in the caller's own segment, returning to the
// entry + ret_delta.
inline void shot_slot_search_call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t search, uint16_t ret_delta) {
    rt_call_far_fl(c, fl, nullptr, at.seg, search, recomp_cs(at), recomp_off(at, ret_delta));
}
