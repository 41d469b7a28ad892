/*
 * Writes path records and a count into one byte string, low byte first in each word.
 */
#include "tests/support/path_fixture.h"

namespace {

void put16(std::string &s, uint16_t v) {
    s += (char)(v & 0xFF);
    s += (char)(v >> 8);
}

}  // namespace

std::string object_type_file(const std::vector<PathRecord> &records, uint16_t count, const std::string &filler) {
    std::string s;
    for (const PathRecord &r : records) {
        // The length byte comes from x alone, so y needs as many points.
        s += (char)(uint8_t)r.x.size();
        for (int16_t v : r.x) put16(s, (uint16_t)v);
        for (int16_t v : r.y) put16(s, (uint16_t)v);
    }
    s += filler;
    put16(s, count);
    return s;
}
