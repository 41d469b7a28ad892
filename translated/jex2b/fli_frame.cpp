// The FLI player's animation module: the open with its header check, the
// next-frame call, the frame reader and the chunk walk.
//
// An animation is an Autodesk FLI file: a 128-byte header (magic AF11h at
// offset 4), then frames back to back, read strictly in file order. A frame
// is a 16-byte header (u32 size with the header, magic F1FAh, i16 chunk
// count, 8 reserved bytes) and its chunk data, which the frame reader reads
// into a heap block of its own and hands to the chunk walk. Each chunk is a
// u32 size (with its 6-byte header; the walk steps by its low 16 bits) and a
// u16 type.
//
// The chunk data of one frame is at most 65535 bytes, as its block is asked
// for with a 16-bit count; a larger frame is refused with -2 before anything
// of it is allocated or read. The walk ends at the end of the frame's data,
// and each decoder is handed the size of its payload within that data.
#include "translated/loader/loader.h"
#include "translated/jex2b/fli_player.h"

#include <initializer_list>

namespace {

constexpr RecompAt AT_READER = {0x0FED, 0x0000};
constexpr RecompAt AT_NEXT = {0x0FED, 0x00E6};
constexpr RecompAt AT_OPEN = {0x0FFC, 0x000D};
constexpr RecompAt AT_WALK = {0x1019, 0x0000};

constexpr uint16_t FILE_MAGIC = 0xAF11, FRAME_MAGIC = 0xF1FA;
constexpr uint16_t FILE_HEADER_BYTES = 128, FRAME_HEADER_BYTES = 16, CHUNK_HEADER_BYTES = 6;
constexpr uint16_t DOS_READ = 0x3F;

// Results.
constexpr uint16_t FLI_OK = 0, FLI_NO_MEMORY = 0xFFFE, FLI_BAD_OPEN = 0xFFFD, FLI_BAD_HEADER = 0xFFFB,
                   FLI_BAD_MAGIC = 0xFFFA, FLI_SHORT = 0xFFF8;

// The program's screen descriptor in DGROUP, and its fields.
constexpr uint16_t SCREEN_DESC = 0x096E;
enum : uint16_t { DESC_LINES = 6, DESC_PIXELS = 10, DESC_PALETTE = 14 };

// Chunk types.
enum : uint16_t { CHUNK_COLOR = 11, CHUNK_LC = 12, CHUNK_BLACK = 13, CHUNK_BRUN = 15, CHUNK_COPY = 16 };
constexpr uint16_t WHOLE_FRAME_WORDS = 32000;

// Return offsets of the calls, as distances from each routine's entry.
enum : uint16_t {
    READER_RET_HEADER = 0x1F,
    READER_RET_ALLOC = 0x5A,
    READER_RET_DATA = 0x7D,
    READER_RET_FREE_SHORT = 0x96,
    READER_RET_WALK = 0xB9,
    READER_RET_FREE = 0xC9,
    NEXT_RET_READER = 0x14,
    OPEN_RET_OPEN = 0x12,
    OPEN_RET_READ = 0x33,
    OPEN_RET_CLOSE = 0x52,
    WALK_RET_RETRACE = 0x0E,
    WALK_RET_DAC = 0x3C,
    WALK_RET_PALETTE = 0x53,
    WALK_RET_LC = 0x6E,
    WALK_RET_BLACK = 0x84,
    WALK_RET_BRUN = 0xA4,
    WALK_RET_COPY = 0xC0,
    WALK_RET_STEP = 0xDB,
    WALK_POLL_CHUNK = 0xE6,
};

// The frame reader's locals: the frame header at BP-16, the block at BP-20.
enum : int { LOCAL_HEADER = -16, LOCAL_BLOCK = -20 };

// read(handle, seg:off, count, 3Fh) through 100C:000E; DX:AX = bytes read.
void read_file(CpuContext *c, uint8_t *fl, uint16_t handle, uint16_t seg, uint16_t off, uint32_t count,
               RecompAt at, uint16_t ret_off) {
    push16(c, DOS_READ);
    push16(c, (uint16_t)(count >> 16));
    push16(c, (uint16_t)count);
    push16(c, seg);
    push16(c, off);
    push16(c, handle);
    rt_call_far_fl(c, fl, f_jex2b_100C_000E, 0x100C, 0x000E, recomp_cs(at), recomp_off(at, ret_off));
    rt_add_sp(c, fl, 12);
}

void free_block(CpuContext *c, uint8_t *fl, uint16_t ret_off) {
    push16(c, rt_bp16(c, LOCAL_BLOCK + 2));
    push16(c, rt_bp16(c, LOCAL_BLOCK));
    rt_call_far_fl(c, fl, f_jex2b_1002_001C, 0x1002, 0x001C, recomp_cs(AT_READER), recomp_off(AT_READER, ret_off));
    rt_add_sp(c, fl, 4);
}

uint32_t got(const CpuContext *c) { return (uint32_t)c->DX << 16 | c->AX; }

}  // namespace

// frame(handle, screen, flag): reads one frame and has its chunks decoded.
void f_jex2b_0FED_0000(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 20, RT_SAVE_NONE);
    const uint16_t handle = rt_bp16(c, 6);
    const uint16_t header = (uint16_t)(c->BP + LOCAL_HEADER);
    read_file(c, fl, handle, c->SS, header, FRAME_HEADER_BYTES, AT_READER, READER_RET_HEADER);
    if (got(c) != FRAME_HEADER_BYTES) {
        c->AX = FLI_SHORT;
    } else if (rt_bp16(c, LOCAL_HEADER + 4) != FRAME_MAGIC) {
        c->AX = FLI_BAD_MAGIC;
    } else {
        const uint32_t size = rt_bp32(c, LOCAL_HEADER) - FRAME_HEADER_BYTES;
        rt_bp_wr32(c, LOCAL_HEADER, size);
        if (size == 0) {
            c->AX = FLI_OK;
        } else if ((int32_t)size > 0xFFFF) {
            c->AX = FLI_NO_MEMORY;  // more than one block of a 16-bit size can hold
        } else {
            push16(c, (uint16_t)size);
            rt_call_far_fl(c, fl, f_jex2b_1002_000E, 0x1002, 0x000E, recomp_cs(AT_READER),
                           recomp_off(AT_READER, READER_RET_ALLOC));
            rt_add_sp(c, fl, 2);
            rt_bp_wr16(c, LOCAL_BLOCK, c->AX);
            rt_bp_wr16(c, LOCAL_BLOCK + 2, c->DX);
            if (c->AX == 0 && c->DX == 0) {
                c->AX = FLI_NO_MEMORY;
            } else {
                read_file(c, fl, handle, rt_bp16(c, LOCAL_BLOCK + 2), rt_bp16(c, LOCAL_BLOCK), size, AT_READER,
                          READER_RET_DATA);
                if (got(c) != size) {
                    free_block(c, fl, READER_RET_FREE_SHORT);
                    c->AX = FLI_SHORT;
                } else {
                    push16(c, rt_bp16(c, 12));
                    push16(c, rt_bp16(c, LOCAL_BLOCK + 2));
                    push16(c, rt_bp16(c, LOCAL_BLOCK));
                    push16(c, c->SS);
                    push16(c, header);
                    push16(c, rt_bp16(c, 10));
                    push16(c, rt_bp16(c, 8));
                    rt_call_far_fl(c, fl, f_jex2b_1019_0000, 0x1019, 0x0000, recomp_cs(AT_READER),
                                   recomp_off(AT_READER, READER_RET_WALK));
                    rt_add_sp(c, fl, 14);
                    free_block(c, fl, READER_RET_FREE);
                    c->AX = FLI_OK;
                }
            }
        }
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// next(handle): frame(handle, DS:096Eh, 1), called near with CS pushed.
void f_jex2b_0FED_00E6(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, 1);
    push16(c, c->DS);
    push16(c, SCREEN_DESC);
    push16(c, rt_bp16(c, 6));
    push16(c, recomp_cs(AT_NEXT));
    rt_flags_put(c, fl);
    rt_call_near(c, nullptr, 0x0FED, 0x0000, recomp_off(AT_NEXT, NEXT_RET_READER));
    rt_flags_get(c, fl);
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// open(name, header): the handle of an animation whose 128-byte header came
// whole with the magic AF11h; -3 when the open failed, -5 (file closed
// again) when the header did not.
void f_jex2b_0FFC_000D(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    push16(c, 0);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, f_jex2b_1007_0008, 0x1007, 0x0008, recomp_cs(AT_OPEN), recomp_off(AT_OPEN, OPEN_RET_OPEN));
    rt_add_sp(c, fl, 6);
    c->SI = c->AX;
    if (c->SI == 0) {
        loader_note_missing(rt_bp16(c, 8), rt_bp16(c, 6));
        c->AX = FLI_BAD_OPEN;
    } else {
        const uint16_t hdr_off = rt_bp16(c, 10), hdr_seg = rt_bp16(c, 12);
        read_file(c, fl, c->SI, hdr_seg, hdr_off, FILE_HEADER_BYTES, AT_OPEN, OPEN_RET_READ);
        if (c->DX != 0 || c->AX != FILE_HEADER_BYTES || mem_rd16(hdr_seg, (uint16_t)(hdr_off + 4)) != FILE_MAGIC) {
            push16(c, c->SI);
            rt_call_far_fl(c, fl, f_jex2b_1004_000E, 0x1004, 0x000E, recomp_cs(AT_OPEN),
                           recomp_off(AT_OPEN, OPEN_RET_CLOSE));
            rt_add_sp(c, fl, 2);
            loader_note_file(rt_bp16(c, 8), rt_bp16(c, 6), "is not an animation; the program goes on without it");
            c->AX = FLI_BAD_HEADER;
        } else {
            c->AX = c->SI;
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
}

namespace {

// A decoder call: the payload size first (when it reads one), then the
// arguments, last first; the caller removes them all.
void decode(CpuContext *c, uint8_t *fl, FarFn fn, uint16_t off, std::initializer_list<uint16_t> args,
            uint16_t ret_off) {
    const uint16_t *a = args.begin();
    for (size_t i = args.size(); i-- > 0;) push16(c, a[i]);
    rt_call_far_fl(c, fl, fn, 0x061A, off, recomp_cs(AT_WALK), recomp_off(AT_WALK, ret_off));
    rt_add_sp(c, fl, (uint16_t)(2 * args.size()));
}

}  // namespace

// walk(screen, header, chunks, flag): decodes the frame's chunks; SI counts
// them, the chunks argument on the stack moves on by each.
void f_jex2b_1019_0000(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    if (rt_bp16(c, 18) != 0)
        rt_call_far_fl(c, fl, f_jex2b_061A_020D, 0x061A, 0x020D, recomp_cs(AT_WALK),
                       recomp_off(AT_WALK, WALK_RET_RETRACE));
    const uint16_t desc_off = rt_bp16(c, 6), desc_seg = rt_bp16(c, 8);
    const uint16_t hdr_off = rt_bp16(c, 10), hdr_seg = rt_bp16(c, 12);
    const uint32_t data_size = mem_rd32(hdr_seg, hdr_off);
    uint32_t used = 0;
    for (c->SI = 0;; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, mem_rd16(hdr_seg, (uint16_t)(hdr_off + 6)));
        if (!cc_l(fl)) break;
        if (used >= data_size || data_size - used < CHUNK_HEADER_BYTES) break;  // no chunk header left
        const uint16_t chunk_off = rt_bp16(c, 14), chunk_seg = rt_bp16(c, 16);
        const uint16_t size = mem_rd16(chunk_seg, chunk_off);
        const uint16_t type = mem_rd16(chunk_seg, (uint16_t)(chunk_off + 4));
        const uint16_t data = (uint16_t)(chunk_off + CHUNK_HEADER_BYTES);
        uint32_t payload = size > CHUNK_HEADER_BYTES ? size - CHUNK_HEADER_BYTES : 0;
        if (payload > data_size - used - CHUNK_HEADER_BYTES) payload = data_size - used - CHUNK_HEADER_BYTES;
        const uint16_t left = (uint16_t)payload;
        const uint16_t pix_off = mem_rd16(desc_seg, (uint16_t)(desc_off + DESC_PIXELS));
        const uint16_t pix_seg = mem_rd16(desc_seg, (uint16_t)(desc_off + DESC_PIXELS + 2));
        switch (type) {
        case CHUNK_COLOR:
            if (rt_bp16(c, 18) != 0) decode(c, fl, f_jex2b_061A_0035, 0x0035, {data, chunk_seg, left}, WALK_RET_DAC);
            decode(c, fl, f_jex2b_061A_0073, 0x0073,
                   {data, chunk_seg, mem_rd16(desc_seg, (uint16_t)(desc_off + DESC_PALETTE)),
                    mem_rd16(desc_seg, (uint16_t)(desc_off + DESC_PALETTE + 2)), left},
                   WALK_RET_PALETTE);
            break;
        case CHUNK_LC:
            decode(c, fl, f_jex2b_061A_01AF, 0x01AF, {data, chunk_seg, pix_off, pix_seg, left}, WALK_RET_LC);
            break;
        case CHUNK_BLACK:
            decode(c, fl, f_jex2b_061A_0216, 0x0216, {pix_off, pix_seg, WHOLE_FRAME_WORDS}, WALK_RET_BLACK);
            break;
        case CHUNK_BRUN:
            decode(c, fl, f_jex2b_061A_0160, 0x0160,
                   {data, chunk_seg, pix_off, pix_seg, mem_rd16(desc_seg, (uint16_t)(desc_off + DESC_LINES)), left},
                   WALK_RET_BRUN);
            break;
        case CHUNK_COPY:
            decode(c, fl, f_jex2b_061A_0010, 0x0010, {data, chunk_seg, pix_off, pix_seg, WHOLE_FRAME_WORDS, left},
                   WALK_RET_COPY);
            break;
        default:
            break;
        }
        used += size;
        push16(c, chunk_seg);
        push16(c, (uint16_t)(chunk_off + size));
        rt_call_far_fl(c, fl, f_jex2b_061A_00AB, 0x061A, 0x00AB, recomp_cs(AT_WALK), recomp_off(AT_WALK, WALK_RET_STEP));
        rt_add_sp(c, fl, 4);
        rt_bp_wr16(c, 14, c->AX);
        rt_bp_wr16(c, 16, c->DX);
        rt_poll_fl(c, fl, recomp_image(AT_WALK, WALK_POLL_CHUNK));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}
