// Stand-ins for the ZIP extractor and the packed-program unpacker, compiled
// only while this tree has not got them, so that the import's own rules can
// be tested on their own. Each does the least the import tests need: the
// extractor writes stored entries (method 0) flat into the folder; the
// unpacker knows no packing and turns down a PKLITE 1.12 header as damaged,
// as the real one does when the stub is not there. They are weak, so that a
// build folder that still holds them from before the real ones arrived links
// the real ones.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if !__has_include("launcher/zip.h")
static uint32_t stand_in_le(const std::vector<uint8_t> &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + (size_t)i];
    return v;
}

__attribute__((weak)) int zip_extract_all(const char *archive_path, const char *folder, char *message, size_t message_size) {
    FILE *f = std::fopen(archive_path, "rb");
    if (f == nullptr) {
        std::snprintf(message, message_size, "cannot open %s", archive_path);
        return -1;
    }
    std::vector<uint8_t> b;
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back((uint8_t)c);
    std::fclose(f);
    size_t at = 0;
    while (at + 30 <= b.size() && stand_in_le(b, at, 4) == 0x04034B50u) {
        uint32_t flags = stand_in_le(b, at + 6, 2), method = stand_in_le(b, at + 8, 2);
        uint32_t size = stand_in_le(b, at + 18, 4), name_len = stand_in_le(b, at + 26, 2);
        uint32_t extra = stand_in_le(b, at + 28, 2);
        size_t data = at + 30 + name_len + extra;
        if ((flags & 8) || method != 0 || name_len == 0 || data + size > b.size()) {
            std::snprintf(message, message_size, "damaged entry");
            return -1;
        }
        std::string path = std::string(folder) + "/" + std::string((const char *)&b[at + 30], name_len);
        FILE *out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(b.data() + data, 1, size, out) != size) {
            if (out) std::fclose(out);
            std::snprintf(message, message_size, "cannot write %s", path.c_str());
            return -1;
        }
        std::fclose(out);
        at = data + size;
    }
    return 0;
}
#endif

#if !__has_include("launcher/unpack.h")
__attribute__((weak)) int exe_unpack(const uint8_t *input, size_t input_length, uint8_t **, size_t *) {
    if (input_length >= 64 && input[0] == 'M' && input[1] == 'Z' && input[0x1C] == 0x0C && (input[0x1D] & 0x0F) == 1)
        return -1;
    return 1;
}
#endif
