// libFuzzer target of the packed-program unpacker. The first byte picks how
// the rest is used: as a whole file, or as the packed data behind a valid
// PKLITE 1.12 or EXEPACK header, so that the decoders behind the recognition
// tests are reached from the first run on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/unpack.h"

namespace {

void put16(std::vector<uint8_t> &f, size_t at, uint16_t v) {
    if (f.size() < at + 2) f.resize(at + 2, 0);
    f[at] = (uint8_t)v;
    f[at + 1] = (uint8_t)(v >> 8);
}

void set_size(std::vector<uint8_t> &f) {
    put16(f, 0x02, (uint16_t)(f.size() % 512));
    put16(f, 0x04, (uint16_t)((f.size() + 511) / 512));
}

std::vector<uint8_t> mz_header() {
    std::vector<uint8_t> f(32, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put16(f, 0x08, 2);
    return f;
}

// Header, stub with the packed data right after it, then the fuzz bytes.
std::vector<uint8_t> as_pklite(uint8_t flags, const uint8_t *data, size_t size) {
    std::vector<uint8_t> f = mz_header();
    f[0x1C] = 0x0C;
    f[0x1D] = (uint8_t)(0x01 | (flags & 0x30));
    const uint8_t stub[] = {0xFD, 0x8C, 0xDB, 0x53, 0x83, 0xC3, 0x11};
    f.insert(f.end(), stub, stub + sizeof stub);
    f.resize(48, 0);
    f.insert(f.end(), data, data + size);
    set_size(f);
    return f;
}

// Header, packed data (paragraphs given by the first byte), EXEPACK header with
// the unpacked size from the next two bytes, the message, the rest as the
// relocation table.
std::vector<uint8_t> as_exepack(const uint8_t *data, size_t size) {
    if (size < 3) return {};
    size_t paras = data[0];
    uint16_t unpacked = (uint16_t)(data[1] | data[2] << 8);
    data += 3;
    size -= 3;
    size_t packed = paras * 16 < size ? paras * 16 : size;
    std::vector<uint8_t> f = mz_header();
    put16(f, 0x14, 0x10);
    f.insert(f.end(), data, data + packed);
    f.resize(32 + (packed + 15) / 16 * 16, 0xFF);
    put16(f, 0x16, (uint16_t)((f.size() - 32) / 16));
    const uint8_t eh[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x40, 0, (uint8_t)unpacked, (uint8_t)(unpacked >> 8),
                            'R', 'B'};
    f.insert(f.end(), eh, eh + 16);
    const char msg[] = "Packed file is corrupt";
    f.insert(f.end(), msg, msg + 22);
    f.insert(f.end(), data + packed, data + size);
    set_size(f);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> file;
    switch (data[0] % 3) {
    case 0: file.assign(data + 1, data + size); break;
    case 1: file = as_pklite(data[0], data + 1, size - 1); break;
    default: file = as_exepack(data + 1, size - 1); break;
    }
    uint8_t *out = nullptr;
    size_t n = 0;
    int rc = exe_unpack(file.data(), file.size(), &out, &n);
    if (rc == 0) {
        // What comes out is a plain MZ file whose header describes it exactly.
        if (n < 32 || out[0] != 'M' || out[1] != 'Z') __builtin_trap();
        size_t last = out[2] | out[3] << 8, pages = out[4] | out[5] << 8;
        size_t by_header = last ? (pages - 1) * 512 + last : pages * 512;
        size_t header = (size_t)(out[8] | out[9] << 8) * 16;
        size_t relocs = out[6] | out[7] << 8;
        if (by_header != n || header > n || 0x1C + 4 * relocs > header) __builtin_trap();
        free(out);
    } else if (rc != 1 && rc != -1) {
        __builtin_trap();
    }
    return 0;
}
