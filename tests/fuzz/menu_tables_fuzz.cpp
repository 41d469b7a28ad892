// The menu programs' readers of outside data on any bytes: the first input
// byte picks the routine, the rest is its input.
//   even: the options program's picture draw on one bank item: two bytes of
//         width, two of height, one flag (bit 0: raw, else BankRle-packed), a
//         position byte pair, then the pixel data as the bank file stores it;
//   odd:  the high-score program's table read of a high-score file of the
//         remaining bytes, then the table draw of whatever it holds (the text
//         routine it calls is the real 16-pixel text with an empty font).
// Every run must end, by returning or through a fault report, with the stack
// balanced, and never touch host memory outside the emulated PC.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr uint16_t HEAP_FIRST = 0x8800, HEAP_END = 0x9F00, STACK_TOP = 0xF000;
constexpr uint16_t BUFFER = 0x7000, ITEM_SEG = 0x5000, ITEM_OFF = 0x0000, PIXELS = 0x0010;

void picture(const uint8_t *data, size_t size) {
    if (size < 7) return;
    CpuContext c;
    fuzz_machine(&c, "so", fuzz_folder("menu_tables_fuzz"), HEAP_FIRST, HEAP_END, 0x0FCA, STACK_TOP);
    fuzz_poll_limit(200000);
    const uint16_t width = (uint16_t)(data[0] | data[1] << 8), height = (uint16_t)(data[2] | data[3] << 8);
    mem_wr16(c.DS, 0x0B9C, rt_seg(0x05D2));
    mem_wr16(rt_seg(0x05D2), 0x000E, 0);
    mem_wr16(rt_seg(0x05D2), 0x0010, BUFFER);
    mem_wr16(ITEM_SEG, ITEM_OFF, width);
    mem_wr16(ITEM_SEG, ITEM_OFF + 2, height);
    mem_wr16(ITEM_SEG, ITEM_OFF + 4, (data[4] & 1) ? 0 : 1);
    mem_wr16(ITEM_SEG, ITEM_OFF + 6, PIXELS);
    mem_wr16(ITEM_SEG, ITEM_OFF + 8, ITEM_SEG);
    for (size_t i = 7; i < size && i - 7 < 0xFFF0; ++i) mem_wr8(ITEM_SEG, (uint16_t)(PIXELS + i - 7), data[i]);
    fuzz_push(&c, ITEM_SEG);
    fuzz_push(&c, ITEM_OFF);
    fuzz_push(&c, data[6]);
    fuzz_push(&c, data[5]);
    const uint16_t sp = c.SP;
    if (fuzz_call(&c, 0x0000, 0x0D61) && c.SP != sp) std::abort();
}

void table(const uint8_t *data, size_t size) {
    CpuContext c;
    const std::string &folder = fuzz_folder("menu_tables_fuzz");
    fuzz_write_file(folder, "HS.DAT", data, size);
    fuzz_machine(&c, "score", folder, HEAP_FIRST, HEAP_END, 0x0F87, STACK_TOP);
    fuzz_poll_limit(200000);
    for (uint16_t w = 0x0A82; w <= 0x0AFC; w = (uint16_t)(w + 2)) mem_wr16(c.DS, w, rt_seg(0x0F2D));
    fuzz_put_str(c.DS, 0x0A86, "rb");
    fuzz_put_str(c.DS, 0x0AAC, "HS.DAT");
    fuzz_push(&c, c.DS);
    fuzz_push(&c, 0x0AAC);
    uint16_t sp = c.SP;
    if (!fuzz_call(&c, 0x0000, 0x01C8)) return;
    if (c.SP != sp) std::abort();
    c.SP = (uint16_t)(c.SP + 4);
    sp = c.SP;
    if (fuzz_call(&c, 0x0000, 0x0316) && c.SP != sp) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        table(data + 1, size - 1);
    else
        picture(data + 1, size - 1);
    return 0;
}
