// The decoy check of the stage-loader tests, on the layout of stage_layout.h.
#pragma once

#include <gtest/gtest.h>

#include "tests/translated/stage_loader/stage_layout.h"

namespace stlw {

// The loader changed no decoy of a variable it writes.
inline void expect_decoys_kept(const Words &w) {
    for (int v : {W_SONG, W_STREAM, W_COUNT, W_TILE, W_EVENTS, W_FLASH}) {
        if (!w.var[v]) continue;  // a table the copy does not load
        for (uint16_t q : w.decoy_paras(v)) {
            const uint16_t want = v == W_STREAM ? DECOY_STREAM_OFF : v == W_COUNT ? DECOY_COUNT : v == W_FLASH ? DECOY_FLASH : 0;
            EXPECT_EQ(mem_rd16(q, w.var[v]), want) << "variable " << v << " at " << std::hex << q << ":" << w.var[v];
        }
    }
}

}  // namespace stlw
