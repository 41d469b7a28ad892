#include "machine/crt_shim.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"

// ---- The shim table ---------------------------------------------------------

struct CrtShimRow {
    const char *name;
    FarFn fn;
};

FarFn crt_shim_lookup(const char *name) {
    static const CrtShimRow t[] = {
#define CRT_SHIM(name, fn) {name, fn},
#include "machine/crt_shims.inc"
#undef CRT_SHIM
    };
    if (name == nullptr) return nullptr;
    for (const CrtShimRow &r : t)
        if (std::strcmp(r.name, name) == 0) return r.fn;
    return nullptr;
}

const char *crt_register_shims(const ShimRef *list, uint16_t lib_seg) {
    for (const ShimRef *r = list; r && r->name; ++r) {
        FarFn fn = crt_shim_lookup(r->name);
        if (!fn) return r->name;
        far_register(lib_seg, r->offset, fn, r->name);
    }
    return nullptr;
}

// ---- The stream area --------------------------------------------------------

CrtStream g_crt_streams[CRT_STREAMS];
uint16_t g_crt_stream_seg;

void crt_close_streams() {
    for (CrtStream &s : g_crt_streams) {
        if (s.file) dos_close_file(s.file);
        s.file = nullptr;
        s.name[0] = 0;
    }
}

void crt_init() {
    crt_close_streams();
    crt_forget_last_read();
    g_crt_stream_seg = heap_alloc_paras(CRT_STREAMS * CRT_STREAM_RECORD);
    if (g_crt_stream_seg != 0) mem_fill_block(g_crt_stream_seg, 0, 0, CRT_STREAMS * CRT_STREAM_RECORD);
}

int crt_stream_slot(uint32_t ptr) {
    uint16_t seg = fptr_seg(ptr), off = fptr_off(ptr);
    if (g_crt_stream_seg == 0 || seg != g_crt_stream_seg) return -1;
    if (off % CRT_STREAM_RECORD != 0) return -1;
    int slot = off / CRT_STREAM_RECORD;
    if (slot >= CRT_STREAMS || g_crt_streams[slot].file == nullptr) return -1;
    return slot;
}

const char *crt_stream_name(uint32_t ptr) {
    const int slot = crt_stream_slot(ptr);
    return slot < 0 ? nullptr : g_crt_streams[slot].name;
}

long crt_stream_length(uint32_t ptr) {
    const int slot = crt_stream_slot(ptr);
    struct stat st;
    if (slot < 0 || fstat(fileno(g_crt_streams[slot].file), &st) != 0) return -1;
    return (long)st.st_size;
}

void crt_require_dest(uint32_t ptr, const char *routine) { crt_require_dest_from(ptr, routine, nullptr); }

void crt_require_dest_from(uint32_t ptr, const char *routine, const char *file) {
    if (ptr != 0) return;
    const bool named = file && file[0];
    char said[DOS_SAID_MAX];  // the file's name as a line says it
    if (named) dos_said_name("file", file, said, sizeof said);
    if (g_heap_refusal != HEAP_REFUSED_NONE) {
        // The pointer came from an allocation that the heap refused: the
        // line says why, naming first the file that is the heap's cause
        // where there is one (the program file whose header left the heap
        // that small, or the file whose load took the last of it), so that
        // it reads as a heap that ran out and not as a damaged file.
        const char *header = heap_header_cause();
        const char *cause = header ? header : heap_asker_beside(file);
        char what[DOS_SAID_MAX + 64], cause_said[HEAP_SAID];
        if (cause && named)
            std::snprintf(what, sizeof what, "%s from %s would write through a null pointer", routine, said);
        else if (named)
            std::snprintf(what, sizeof what, "%s: %s would write through a null pointer", said, routine);
        else
            std::snprintf(what, sizeof what, "%s would write through a null pointer", routine);
        if (header)
            heap_report_refusal(what, "the program stops");
        else if (cause)
            std::fprintf(stderr, "do2: %s: %s: %s; the program stops\n",
                         heap_asker_said(cause, cause_said, sizeof cause_said), what, heap_refusal_words(cause, file));
        else
            std::fprintf(stderr, "do2: %s: %s; the program stops\n", what, heap_refusal_words(file));
    } else if (named)
        std::fprintf(stderr, "do2: %s: %s would write through a null pointer; the program stops\n", said, routine);
    else
        std::fprintf(stderr, "do2: %s would write through a null pointer; the program stops\n", routine);
    if (dos_exit_hook) dos_exit_hook(1);
    std::exit(1);
}
