// The picture items of the first two prologue programs. The set-up takes the
// 768-byte palette buffer and the two 64 KiB work buffers and reads the
// 38-record directory at the end of the picture item file into bytes 0-5 of
// the item records; the loader reads the pixels of all 38 items, back to back
// from the start of the file, into the work buffers and gives each item
// record the far address of its pixels; the scene loader does both for the
// first n items from a scene file; the release gives both work buffers back
// to DOS.
//
// An item takes width x height bytes, the low 16 bits of the product; an
// item of more than 65536 pixels, which no work buffer can hold, ends the
// run naming the file (a damaged directory; its draws would run for
// minutes). Items
// are laid one after the other in work buffer 1; an item whose end would
// wrap past the buffer's last offset (the 16-bit sum falls below the start)
// goes to offset 0 of work buffer 2, so an item that would end exactly at
// 10000h moves too, a size of 0 never does, and a wrap inside work buffer 2
// starts it over at its offset 0. A file shorter than its items' pixels
// and their directory ends the run naming the file: the directory read from
// its end is then none of the items' (cut short, or the items would run
// into it); bytes between the last item and the directory are never read,
// and a file may hold them. An empty file, which gives no directory, is
// named once and the program goes on; a file that did not open leaves a
// null stream that every read and the close refuse.
//
// The release ends the program through its exit-and-chain routine on the
// first block DOS refuses to free.
//
// Where the set-up or the scene loader ends the program (a refused buffer, a
// file that does not open) it passes exit status 1, not the game's 0, so a
// failed start is not reported as a clean end; the refused buffers, which
// have no message of the game's own, get one line on standard error, and a
// file that does not open is named with the open's cause on standard error
// before the game's own message.
//
// The scene loader's count is a 32-bit signed number: the loops run while
// the 16-bit index, widened with a zero high word, is below it, so a count of
// 0 or below reads no record, and the directory is sought at n x -6 bytes
// from the end through the C library's long multiply.
#include "machine/heap.h"
#include "translated/loader/loader.h"
#include "translated/framework/recomp_family.h"

namespace {

struct PictureItemsCopy {
    RecompAt at;
    uint16_t far_seg, items, stream, wb1, wb2;
    uint16_t w_stream, w_wb1_loader, w_width, w_wb2, w_wb1_release;
    uint16_t mode, name;
    uint16_t crt, fopen, fread, fclose, dos_freemem;
    uint16_t exit_seg, exit_off;
    uint16_t palette, w_palette, a_mode, a_name, a_message;
    uint16_t w_wb1_scenes, w_width_scenes, s_mode, s_message, s_mode2;
    uint16_t fmalloc, dos_allocmem, exit, puts, fseek, aflmul;
};

enum : uint16_t { ITEM_COUNT = 38, ITEM_RECORD = 11, ITEM_HEIGHT = 2, ITEM_PIXELS_OFF = 7, ITEM_PIXELS_SEG = 9 };

// Return offsets and the poll point, as distances from each entry.
enum : uint16_t { LOADER_RET_FOPEN = 0x2C, LOADER_RET_FREAD = 0xE7, LOADER_RET_FCLOSE = 0x108, LOADER_POLL = 0xF2 };
enum : uint16_t {
    ALLOC_RET_FMALLOC = 0x0E,
    ALLOC_RET_EXIT_PALETTE = 0x2A,
    ALLOC_RET_BLOCK1 = 0x3E,
    ALLOC_RET_EXIT_BLOCK1 = 0x4D,
    ALLOC_RET_BLOCK2 = 0x5E,
    ALLOC_RET_EXIT_BLOCK2 = 0x6D,
    ALLOC_RET_FOPEN = 0x7F,
    ALLOC_RET_PUTS = 0xAC,
    ALLOC_RET_EXIT_FILE = 0xB7,
    ALLOC_RET_FSEEK = 0xD9,
    ALLOC_RET_FREAD = 0x10A,
    ALLOC_POLL = 0x111,
    ALLOC_RET_FCLOSE = 0x126,
};
enum : uint16_t {
    SCENES_RET_FOPEN = 0x25,
    SCENES_RET_PUTS = 0x4E,
    SCENES_RET_EXIT = 0x59,
    SCENES_RET_LMUL = 0x6F,
    SCENES_RET_FSEEK = 0x88,
    SCENES_RET_FREAD_DIR = 0xB9,
    SCENES_POLL_DIR = 0xC4,
    SCENES_RET_FCLOSE_DIR = 0xE0,
    SCENES_RET_FOPEN_PIXELS = 0xF3,
    SCENES_RET_FREAD_PIXELS = 0x1B0,
    SCENES_POLL_PIXELS = 0x1BB,
    SCENES_RET_FCLOSE_PIXELS = 0x1DF,
};
enum : uint16_t { RELEASE_RET_FREE1 = 0x17, RELEASE_RET_EXIT1 = 0x27, RELEASE_RET_FREE2 = 0x35, RELEASE_RET_EXIT2 = 0x45 };

enum : uint16_t { PALETTE_BYTES = 768, BLOCK_PARAGRAPHS = 0x1000, DIR_RECORD = 6, SEEK_END_ORIGIN = 2, EXIT_FAILURE_STATUS = 1 };
constexpr uint32_t ITEM_MAX_PIXELS = 0x10000;  // one work buffer
constexpr int32_t ITEM_DIRECTORY_SEEK = -(int32_t)(ITEM_COUNT * DIR_RECORD);

// Locals of the loaders' frames.
enum : int { BUF_SEG = -8, ITEM_SIZE = -10, ITEM_WIDTH = -12 };

void call_crt(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t fn, uint16_t ret_delta,
              uint16_t arg_bytes) {
    rt_call_far_fl(c, fl, nullptr, k->crt, fn, recomp_cs(k->at), recomp_off(k->at, ret_delta));
    rt_add_sp(c, fl, arg_bytes);
}

// PUSH of g_data_stream: segment word, then offset word.
void push_stream(CpuContext *c, const PictureItemsCopy *k) {
    c->ES = mem_rd16(c->DS, k->w_stream);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->stream + 2)));
    push16(c, mem_rd16(c->ES, k->stream));
}

// g_data_stream := DX:AX.
void store_stream(CpuContext *c, const PictureItemsCopy *k) {
    c->ES = mem_rd16(c->DS, k->w_stream);
    mem_wr16(c->ES, k->stream, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->stream + 2), c->DX);
}

bool stream_is_null(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k) {
    c->ES = mem_rd16(c->DS, k->w_stream);
    c->AX = or16(fl, mem_rd16(c->ES, (uint16_t)(k->stream + 2)), mem_rd16(c->ES, k->stream));
    return cc_e(fl);
}

// fopen(name_seg:name_off, DS:mode) into g_data_stream.
void open_stream(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t name_seg, uint16_t name_off,
                 uint16_t mode, uint16_t ret) {
    push16(c, c->DS);
    c->AX = mode;
    push16(c, c->AX);
    push16(c, name_seg);
    push16(c, name_off);
    call_crt(c, fl, k, k->fopen, ret, 8);
    store_stream(c, k);
}

// exit(1), after the game's message at DS:message when there is one, else
// after a line on standard error.
void end_run(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t message, const char *why,
             uint16_t ret_puts, uint16_t ret_exit) {
    if (message) {
        push16(c, c->DS);
        c->AX = message;
        push16(c, c->AX);
        call_crt(c, fl, k, k->puts, ret_puts, 4);
    } else {
        heap_report_refusal(why, "the program stops");
    }
    c->AX = EXIT_FAILURE_STATUS;
    push16(c, c->AX);
    call_crt(c, fl, k, k->exit, ret_exit, 2);
}

// fread(far_seg:(items + 11 x SI), 6, 1, stream): directory record SI into
// bytes 0-5 of item SI.
void read_directory_record(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t ret) {
    push_stream(c, k);
    c->AX = 1;
    push16(c, c->AX);
    c->AX = DIR_RECORD;
    push16(c, c->AX);
    push16(c, rt_seg(k->far_seg));
    push16(c, (uint16_t)(k->items + ITEM_RECORD * c->SI));
    call_crt(c, fl, k, k->fread, ret, 12);
}

// Item SI: its size, its place in the current work buffer (or at offset 0
// of work buffer 2 when it would wrap past the end) and its pixels read
// there. DI is the running offset, [BP-8] the current buffer. An item of
// more pixels than its 64 KiB work buffer holds is a damaged file (its draws
// would run for minutes): the run ends naming the file at name_seg:name_off.
void place_item(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t w_width, uint16_t ret_fread,
                uint16_t name_seg, uint16_t name_off) {
    const uint16_t fseg = rt_seg(k->far_seg);
    const uint16_t rec = (uint16_t)(k->items + ITEM_RECORD * c->SI);
    c->ES = mem_rd16(c->DS, w_width);
    rt_bp_wr16(c, ITEM_WIDTH, mem_rd16(c->ES, rec));
    if ((uint32_t)rt_bp16(c, ITEM_WIDTH) * mem_rd16(fseg, (uint16_t)(rec + ITEM_HEIGHT)) > ITEM_MAX_PIXELS)
        loader_stop(name_seg, name_off, "an item holds more pixels than its 64 KiB buffer");
    c->AX = imul16_2(fl, rt_bp16(c, ITEM_WIDTH), mem_rd16(fseg, (uint16_t)(rec + ITEM_HEIGHT)));
    rt_bp_wr16(c, ITEM_SIZE, c->AX);
    c->AX = add16(fl, c->AX, c->DI, 0);
    cmp16(fl, c->AX, c->DI);
    if (cc_b(fl)) {  // the item would wrap past the buffer's end
        c->ES = mem_rd16(c->DS, k->w_wb2);
        rt_bp_wr16(c, BUF_SEG, mem_rd16(c->ES, k->wb2));
        c->DI = 0;
    }
    mem_wr16(fseg, (uint16_t)(rec + ITEM_PIXELS_OFF), c->DI);
    mem_wr16(fseg, (uint16_t)(rec + ITEM_PIXELS_SEG), rt_bp16(c, BUF_SEG));
    c->DI = add16(fl, c->DI, rt_bp16(c, ITEM_SIZE), 0);

    push_stream(c, k);
    c->AX = 1;
    push16(c, c->AX);
    push16(c, rt_bp16(c, ITEM_SIZE));
    push16(c, mem_rd16(fseg, (uint16_t)(rec + ITEM_PIXELS_SEG)));
    push16(c, mem_rd16(fseg, (uint16_t)(rec + ITEM_PIXELS_OFF)));
    call_crt(c, fl, k, k->fread, ret_fread, 12);
}

// Before the pixels of the first `count` items are read: the file holds them
// back to back from its start and, at its end, the directory they came from
// (with any bytes between), or the directory is not the file's
// (loader_require_item_fit ends the run).
// An item of more pixels than its buffer is left to place_item's own line.
void require_item_fit(const CpuContext *c, const PictureItemsCopy *k, uint16_t w_width, uint32_t count,
                      uint16_t name_seg, uint16_t name_off) {
    const uint16_t fseg = rt_seg(k->far_seg);
    uint64_t items = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t rec = (uint16_t)(k->items + ITEM_RECORD * i);
        const uint32_t pixels =
            (uint32_t)mem_rd16(mem_rd16(c->DS, w_width), rec) * mem_rd16(fseg, (uint16_t)(rec + ITEM_HEIGHT));
        if (pixels > ITEM_MAX_PIXELS) return;
        items += (uint16_t)pixels;
    }
    loader_require_item_fit(name_seg, name_off, loader_stream_length(c, k->w_stream, k->stream), count, DIR_RECORD,
                            items);
}

// The scene loader's loop test: (0:SI) < the count at [BP+0Ah], as signed
// 32-bit numbers, high words first.
bool below_count(CpuContext *c, uint8_t *fl) {
    c->AX = c->SI;
    c->DX = 0;
    cmp16(fl, c->DX, rt_bp16(c, 0x0C));
    if (cc_l(fl)) return true;
    if (cc_g(fl)) return false;
    cmp16(fl, c->AX, rt_bp16(c, 0x0A));
    return cc_b(fl);
}

// _dos_allocmem(1000h, far_seg:off): one work buffer; a refusal ends the run.
void take_block(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t off, uint16_t ret, uint16_t ret_exit) {
    push16(c, rt_seg(k->far_seg));
    c->AX = off;
    push16(c, c->AX);
    c->AX = BLOCK_PARAGRAPHS;
    push16(c, c->AX);
    call_crt(c, fl, k, k->dos_allocmem, ret, 6);
    c->AX = or16(fl, c->AX, c->AX);
    if (!cc_e(fl)) end_run(c, fl, k, 0, "DOS refused a 64 KiB work buffer", 0, ret_exit);
}

// _dos_freemem of one work buffer; on a refusal the exit-and-chain routine.
void release_one(CpuContext *c, uint8_t *fl, const PictureItemsCopy *k, uint16_t w, uint16_t off,
                 uint16_t ret_free, uint16_t ret_exit) {
    c->ES = mem_rd16(c->DS, w);
    push16(c, mem_rd16(c->ES, off));
    call_crt(c, fl, k, k->dos_freemem, ret_free, 2);
    c->AX = or16(fl, c->AX, c->AX);
    if (!cc_e(fl)) rt_call_far_fl(c, fl, nullptr, k->exit_seg, k->exit_off, recomp_cs(k->at), recomp_off(k->at, ret_exit));
}

}  // namespace

static void picture_items_alloc_body(CpuContext *c, const PictureItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = PALETTE_BYTES;
    push16(c, c->AX);
    call_crt(c, fl, k, k->fmalloc, ALLOC_RET_FMALLOC, 2);
    c->ES = mem_rd16(c->DS, k->w_palette);
    mem_wr16(c->ES, k->palette, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->palette + 2), c->DX);
    or16(fl, c->AX, c->DX);
    if (cc_e(fl)) end_run(c, fl, k, 0, "no memory for the 768-byte palette buffer", 0, ALLOC_RET_EXIT_PALETTE);
    take_block(c, fl, k, k->wb1, ALLOC_RET_BLOCK1, ALLOC_RET_EXIT_BLOCK1);
    take_block(c, fl, k, k->wb2, ALLOC_RET_BLOCK2, ALLOC_RET_EXIT_BLOCK2);

    open_stream(c, fl, k, c->DS, k->a_name, k->a_mode, ALLOC_RET_FOPEN);
    if (stream_is_null(c, fl, k)) {
        loader_note_unopened(c->DS, k->a_name, LOADER_STOPS);
        end_run(c, fl, k, k->a_message, nullptr, ALLOC_RET_PUTS, ALLOC_RET_EXIT_FILE);
    }

    c->AX = SEEK_END_ORIGIN;
    push16(c, c->AX);
    push16(c, (uint16_t)((uint32_t)ITEM_DIRECTORY_SEEK >> 16));
    push16(c, (uint16_t)ITEM_DIRECTORY_SEEK);
    push_stream(c, k);
    call_crt(c, fl, k, k->fseek, ALLOC_RET_FSEEK, 10);

    for (c->SI = 0;;) {
        read_directory_record(c, fl, k, ALLOC_RET_FREAD);
        if (c->SI == 0) loader_note_empty(LOADER_NO_ITEMS);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, ITEM_COUNT);
        if (cc_ge(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, ALLOC_POLL));
    }
    push_stream(c, k);
    call_crt(c, fl, k, k->fclose, ALLOC_RET_FCLOSE, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

static void picture_items_loader_body(CpuContext *c, const PictureItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 12, RT_SAVE_SI_DI);
    c->DI = 0;
    c->ES = mem_rd16(c->DS, k->w_wb1_loader);
    rt_bp_wr16(c, BUF_SEG, mem_rd16(c->ES, k->wb1));
    open_stream(c, fl, k, c->DS, k->name, k->mode, LOADER_RET_FOPEN);
    require_item_fit(c, k, k->w_width, ITEM_COUNT, c->DS, k->name);

    for (c->SI = 0;;) {
        place_item(c, fl, k, k->w_width, LOADER_RET_FREAD, c->DS, k->name);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, ITEM_COUNT);
        if (cc_ge(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, LOADER_POLL));
    }

    push_stream(c, k);
    call_crt(c, fl, k, k->fclose, LOADER_RET_FCLOSE, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void picture_items_scenes_body(CpuContext *c, const PictureItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 12, RT_SAVE_SI_DI);
    c->DI = 0;
    c->ES = mem_rd16(c->DS, k->w_wb1_scenes);
    rt_bp_wr16(c, BUF_SEG, mem_rd16(c->ES, k->wb1));
    open_stream(c, fl, k, rt_bp16(c, 8), rt_bp16(c, 6), k->s_mode, SCENES_RET_FOPEN);
    if (stream_is_null(c, fl, k)) {
        loader_note_unopened(rt_bp16(c, 8), rt_bp16(c, 6), LOADER_STOPS);
        end_run(c, fl, k, k->s_message, nullptr, SCENES_RET_PUTS, SCENES_RET_EXIT);
    }

    // n x -6, the directory's distance from the end.
    c->AX = 0xFFFF;
    push16(c, c->AX);
    c->AX = (uint16_t)-(int16_t)DIR_RECORD;
    push16(c, c->AX);
    push16(c, rt_bp16(c, 0x0C));
    push16(c, rt_bp16(c, 0x0A));
    rt_call_far_fl(c, fl, nullptr, k->crt, k->aflmul, recomp_cs(k->at), recomp_off(k->at, SCENES_RET_LMUL));
    c->CX = SEEK_END_ORIGIN;
    push16(c, c->CX);
    push16(c, c->DX);
    push16(c, c->AX);
    push_stream(c, k);
    call_crt(c, fl, k, k->fseek, SCENES_RET_FSEEK, 10);

    c->SI = 0;
    if (below_count(c, fl))
        for (;;) {
            read_directory_record(c, fl, k, SCENES_RET_FREAD_DIR);
            if (c->SI == 0) loader_note_empty(LOADER_NO_ITEMS);
            c->SI = inc16(fl, c->SI);
            if (!below_count(c, fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, SCENES_POLL_DIR));
        }
    push_stream(c, k);
    call_crt(c, fl, k, k->fclose, SCENES_RET_FCLOSE_DIR, 4);

    open_stream(c, fl, k, rt_bp16(c, 8), rt_bp16(c, 6), k->s_mode2, SCENES_RET_FOPEN_PIXELS);
    const int32_t count = (int32_t)((uint32_t)rt_bp16(c, 0x0C) << 16 | rt_bp16(c, 0x0A));
    if (count > 0 && count <= ITEM_COUNT)
        require_item_fit(c, k, k->w_width_scenes, (uint32_t)count, rt_bp16(c, 8), rt_bp16(c, 6));
    c->SI = 0;
    if (below_count(c, fl))
        for (;;) {
            place_item(c, fl, k, k->w_width_scenes, SCENES_RET_FREAD_PIXELS, rt_bp16(c, 8), rt_bp16(c, 6));
            c->SI = inc16(fl, c->SI);
            if (!below_count(c, fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, SCENES_POLL_PIXELS));
        }
    push_stream(c, k);
    call_crt(c, fl, k, k->fclose, SCENES_RET_FCLOSE_PIXELS, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void picture_items_release_body(CpuContext *c, const PictureItemsCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    release_one(c, fl, k, k->w_wb1_release, k->wb1, RELEASE_RET_FREE1, RELEASE_RET_EXIT1);
    release_one(c, fl, k, k->w_wb2, k->wb2, RELEASE_RET_FREE2, RELEASE_RET_EXIT2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

#define PICTURE_ITEMS_THUNK_alloc(prog, seg, off, ...) \
    RECOMP_THUNK(PictureItemsCopy, picture_items_alloc_body, prog, seg, off, __VA_ARGS__)
#define PICTURE_ITEMS_THUNK_scenes(prog, seg, off, ...) \
    RECOMP_THUNK(PictureItemsCopy, picture_items_scenes_body, prog, seg, off, __VA_ARGS__)
#define PICTURE_ITEMS_THUNK_loader(prog, seg, off, ...) \
    RECOMP_THUNK(PictureItemsCopy, picture_items_loader_body, prog, seg, off, __VA_ARGS__)
#define PICTURE_ITEMS_THUNK_release(prog, seg, off, ...) \
    RECOMP_THUNK(PictureItemsCopy, picture_items_release_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) PICTURE_ITEMS_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/loader/picture_items.inc"
#undef RECOMP_COPY
