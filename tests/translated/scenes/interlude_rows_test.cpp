// The later interludes' mains against the programs as they have them: the
// copy rows column by column (tests/translated/scenes/figures/
// interlude_script.inc), and the step lists against the scripts
// (figures/interlude_script_steps.inc). Each step list is read into the same
// form as the figures: every call site with its step, its arguments, the
// condition it runs under and the poll it makes first; the steps that call
// nothing (loops, tick syncs, register and clip writes, talk periods); and the
// words of main's position tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/copy_figures.h"

#include "translated/scenes/interlude_script_types.h"

namespace {

#include "translated/scenes/interlude_script_steps.inc"

// A call site as the figures write it: the step with its arguments, the
// condition ("" always; n=, DI=, DI!=, SI=, SI!= a value; "DI lo..hi" a range),
// the poll before the call (0 none; FFFFh: none named, not compared) and
// where it lies ("" outside every loop, else the loop's head and "talk" when
// it is part of the loop's talk step).
struct ScriptCallFigure {
    uint16_t site;
    const char *step, *when;
    uint16_t poll;
    const char *in;
};
#include "tests/translated/scenes/figures/interlude_script_steps.inc"

struct Program {
    const char *prog;
    const ScriptStep *steps;
    int count;
    const ScriptLocal *locals;
    int local_count;
};
#define RECOMP_COPY(prog, seg, off, isr, steps, count, locals, local_count, ...) {#prog, steps, int(count), locals, int(local_count)},
const Program kCopies[] = {
#include "translated/scenes/interlude_script.inc"
};
#undef RECOMP_COPY

// The copy rows' values after the step lists and position tables: frame
// size, route letter, C library, callees, scene variables, bank record.
using FlatRow = FlatCopyRow<31>;
#define RECOMP_COPY(prog, seg, off, isr, steps, count, locals, local_count, ...) {#prog, {0x##seg, 0x##off, isr, __VA_ARGS__}},
const FlatRow kFlatCopies[] = {
#include "translated/scenes/interlude_script.inc"
};
const FlatRow kFlatFigures[] = {
#include "tests/translated/scenes/figures/interlude_script.inc"
};
#undef RECOMP_COPY

TEST(InterludeScriptRows, EveryCopyRowHoldsItsProgramsFigures) {
    expect_copies_match_figures("InterludeScript", kFlatCopies, kFlatFigures);
}

template <size_t N>
std::vector<const char *> list(const char *const (&a)[N]) {
    return {a, a + N};
}
template <size_t N>
std::vector<ScriptLocal> until_end(const ScriptLocal (&a)[N]) {
    std::vector<ScriptLocal> v;
    for (const ScriptLocal &l : a)
        if (l.bp != 0) v.push_back(l);
    return v;
}
struct Figures {
    const char *prog;
    const ScriptCallFigure *calls;
    size_t call_count;
    std::vector<const char *> writes;
    std::vector<ScriptLocal> locals;
};
const Figures kFigures[] = {
    {"vis2", fig_calls_vis2, std::size(fig_calls_vis2), list(fig_writes_vis2), until_end(fig_locals_vis2)},
    {"vis4", fig_calls_vis4, std::size(fig_calls_vis4), list(fig_writes_vis4), until_end(fig_locals_vis4)},
    {"vis5", fig_calls_vis5, std::size(fig_calls_vis5), list(fig_writes_vis5), until_end(fig_locals_vis5)},
};

std::string fmt(const char *f, int a = 0, int b = 0, int c = 0) {
    char s[64];
    std::snprintf(s, sizeof s, f, a, b, c);
    return s;
}

// A range of DI cut to the passes of the loop it lies in, so that "DI < 120"
// and "DI 0 to 119" read the same inside a loop from 0.
std::string range(int lo, int hi, int first, int last) {
    return fmt("DI %d..%d", std::max(lo, first), std::min(hi, last));
}
std::string figure_when(const char *when, int first, int last) {
    int lo, hi;
    if (std::sscanf(when, "DI %d..%d", &lo, &hi) == 2) return range(lo, hi, first, last);
    return when;
}

std::string operand(ScriptOp o) {
    switch (o.form) {
    case OP_CONST: return fmt("%d", o.v);
    case OP_DI_PLUS: return fmt("DI+%d", o.v);
    case OP_MINUS_DI: return fmt("%d-DI", o.v);
    case OP_DI_MOD2_PLUS: return fmt("%d+DI%%2", o.v);
    case OP_LOCAL: return fmt("BP%d[DI]", o.v);
    }
    return "?";
}

struct Call {
    std::string step, when;
    uint16_t poll;
    int first, last;  // the passes of the loop the call lies in
    std::string in;
};
struct Read {
    std::map<uint16_t, Call> calls;
    std::vector<uint16_t> sites;  // in step order, to see a site named twice
    std::vector<std::string> writes;
};

std::string when(const ScriptStep &s, int first, int last) {
    switch (s.cond) {
    case C_ALWAYS: return "";
    case C_DI_IN: return range(s.cond_v, s.cond_w - 1, first, last);
    case C_DI_EQ: return fmt("DI=%d", s.cond_v);
    case C_DI_NE: return fmt("DI!=%d", s.cond_v);
    case C_N_EQ: return fmt("n=%d", s.cond_v);
    case C_SI_EQ: return fmt("SI=%d", s.cond_v);
    case C_SI_NE: return fmt("SI!=%d", s.cond_v);
    case C_DI_MOD0: return fmt("DI%%%d=0", s.cond_v);
    case C_DI_LT: return fmt("DI<%d", s.cond_v);
    case C_DI_LE: return fmt("DI<=%d", s.cond_v);
    }
    return "?";
}

// The steps [0, count) into `r`, found in `in`; a loop or block takes the
// steps it covers.
void read(const ScriptStep *steps, int count, int first, int last, const std::string &in, Read &r) {
    const auto write = [&](const std::string &w) { r.writes.push_back(in.empty() ? w : w + " in " + in); };
    for (int i = 0; i < count; ++i) {
        const ScriptStep &s = steps[i];
        std::string step;
        switch (s.kind) {
        case SK_ROUTE: step = "route"; break;
        case SK_RECORD: step = "record"; break;
        case SK_INIT: step = "init"; break;
        case SK_BANK: step = fmt("bank %04X", s.a); break;
        case SK_CLEAR: step = "clear"; break;
        case SK_SHOW: step = "show"; break;
        case SK_PALETTE: step = fmt("palette %04X via %04X", s.a, s.b); break;
        case SK_BOX: step = "box"; break;
        case SK_PRINT: step = fmt("print %d %d %d", s.a, s.b, s.c); break;
        case SK_FRAME:
            step = "frame " + operand(s.op[0]) + " " + operand(s.op[1]) + " " + operand(s.op[2]) + " " + operand(s.op[3]);
            break;
        case SK_HOLD: step = fmt("hold %d", s.a); break;
        case SK_RELEASE: step = fmt("release %d", s.a); break;
        case SK_EXIT: step = "exit"; break;
        case SK_MUSIC_ON: write("music:=1"); break;
        case SK_COLOUR: write("colour"); break;
        case SK_SET_SI: write(fmt("SI:=%d", s.a) + (s.cond == C_ALWAYS ? "" : " if " + when(s, first, last))); break;
        case SK_NEG_SI: write("SI:=-SI"); break;
        case SK_TAKE: break;
        case SK_CLIP: write(fmt("clip %d", s.a)); break;
        case SK_TICK: write(fmt("tick %04X via %04X", s.poll, (uint16_t)s.a)); break;
        case SK_LOOP: {
            const bool le = s.cond == C_DI_LE;
            write(fmt(le ? "loop %04X DI<=%d" : "loop %04X DI<%d", s.poll, s.cond_v) + (s.a ? fmt(" +DI/%d", s.a) : ""));
            read(&s + 1, s.c, 0, le ? s.cond_v : s.cond_v - 1, fmt("%04X", s.poll), r);
            i += s.c;
            break;
        }
        case SK_BLOCK:
            write(s.cond == C_ALWAYS ? "talk every 1" : fmt("talk every %d", s.cond_v));
            read(&s + 1, s.c, first, last, in + " talk", r);
            i += s.c;
            break;
        }
        if (step.empty()) continue;
        r.sites.push_back(s.ret);
        r.calls[s.ret] = {step, when(s, first, last), s.poll, first, last, in};
    }
}

TEST(InterludeScriptRows, EveryStepHoldsItsProgramsFigures) {
    ASSERT_EQ(std::size(kCopies), std::size(kFigures));
    for (const Figures &f : kFigures) {
        SCOPED_TRACE(f.prog);
        const Program *k = nullptr;
        for (const Program &p : kCopies)
            if (!std::strcmp(p.prog, f.prog)) k = &p;
        ASSERT_NE(k, nullptr);
        Read r;
        read(k->steps, k->count, -32768, 32767, "", r);

        // The calls in the order of their call sites: main is straight-line
        // code, so a step list that runs two calls in the other order runs a
        // later return address first.
        EXPECT_TRUE(std::is_sorted(r.sites.begin(), r.sites.end()));
        // Every call site once, in the copy and in the figures, with the same step.
        std::vector<uint16_t> sites = r.sites;
        std::sort(sites.begin(), sites.end());
        EXPECT_EQ(std::adjacent_find(sites.begin(), sites.end()), sites.end()) << "a call site named twice";
        std::vector<uint16_t> figure_sites;
        for (size_t i = 0; i < f.call_count; ++i) figure_sites.push_back(f.calls[i].site);
        std::sort(figure_sites.begin(), figure_sites.end());
        EXPECT_EQ(sites, figure_sites);
        for (size_t i = 0; i < f.call_count; ++i) {
            const ScriptCallFigure &g = f.calls[i];
            const auto it = r.calls.find(g.site);
            if (it == r.calls.end()) continue;
            const Call &c = it->second;
            SCOPED_TRACE(fmt("call site %04X", g.site));
            EXPECT_EQ(c.step, g.step);
            EXPECT_EQ(c.when, figure_when(g.when, c.first, c.last));
            EXPECT_EQ(c.in, g.in);
            if (g.poll != 0xFFFF) {
                EXPECT_EQ(c.poll, g.poll);
            }
        }

        // The steps that call nothing, as a whole.
        std::vector<std::string> writes(f.writes.begin(), f.writes.end());
        std::sort(writes.begin(), writes.end());
        std::sort(r.writes.begin(), r.writes.end());
        EXPECT_EQ(r.writes, writes);

        // The position tables, word by word.
        std::vector<std::pair<int, int>> locals, figure_locals;
        for (int i = 0; i < k->local_count; ++i) locals.push_back({k->locals[i].bp, k->locals[i].value});
        for (const ScriptLocal &l : f.locals) figure_locals.push_back({l.bp, l.value});
        std::sort(locals.begin(), locals.end());
        EXPECT_EQ(locals, figure_locals);
    }
}

}  // namespace
