// Builder of the stage programs' object-type files: path records back to
// back (a length byte n, n x words, n y words), then any filler, then the
// record count in the file's last word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PathRecord {
    std::vector<int16_t> x, y;  // the same length, at most 255 points
};

// The file's bytes. `count` is written as given (it need not match the
// records); `filler` stands between the last record and the count.
std::string object_type_file(const std::vector<PathRecord> &records, uint16_t count, const std::string &filler = "");
