// Scripted MPU-401 ports for the music player's tests: the C library's inp
// and outp replaced by routines that answer 331h and 330h from queues (then
// a value that stays) and log every read and write, and, where a test names
// it, the busy byte at each write.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/cpu.h"
#include "runtime/memory.h"

namespace mus {

struct PortOp {
    char op;  // 'i' read, 'o' write
    uint16_t port;
    uint8_t value;
    bool operator==(const PortOp &o) const { return op == o.op && port == o.port && value == o.value; }
};

inline std::deque<uint8_t> g_status, g_data;  // the next reads of 331h and 330h
inline uint8_t g_status_after, g_data_after;  // once those have run out
inline std::vector<PortOp> g_ops;
inline std::vector<uint16_t> g_op_rets;   // the return offset each read and write was called with
inline uint16_t g_busy_at = 0xFFFF;       // DGROUP offset of the busy byte, or FFFFh
inline std::vector<uint8_t> g_busy_seen;  // the busy byte at each write

inline void scripted_inp(CpuContext *c) {
    const uint16_t port = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    std::deque<uint8_t> &q = port == 0x331 ? g_status : g_data;
    uint8_t v = port == 0x331 ? g_status_after : g_data_after;
    if (!q.empty()) {
        v = q.front();
        q.pop_front();
    }
    g_ops.push_back({'i', port, v});
    g_op_rets.push_back(mem_rd16(c->SS, c->SP));
    c->AX = v;
    c->SP = (uint16_t)(c->SP + 4);
}

inline void scripted_outp(CpuContext *c) {
    if (g_busy_at != 0xFFFF) g_busy_seen.push_back(mem_rd8(c->DS, g_busy_at));
    g_ops.push_back({'o', mem_rd16(c->SS, (uint16_t)(c->SP + 4)), (uint8_t)mem_rd16(c->SS, (uint16_t)(c->SP + 6))});
    g_op_rets.push_back(mem_rd16(c->SS, c->SP));
    c->SP = (uint16_t)(c->SP + 4);
}

inline std::vector<PortOp> reads(uint16_t port, int n, uint8_t v) {
    return std::vector<PortOp>((size_t)n, PortOp{'i', port, v});
}

inline std::vector<PortOp> operator+(std::vector<PortOp> a, const std::vector<PortOp> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace mus
