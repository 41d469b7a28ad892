// The port's saves on a disk whose host calls fail: the high-score program's
// table and the dispatcher's fresh start, run through the port executable
// with every host call of a kind failing in turn (DO2_FAULT), once, twice in
// a row and from there on. After each run, and after a clean run that
// follows it, every file of the game folder is the user's as it was or the
// save as a clean run makes it, whole; a save that was not made is said with
// the real cause, and no line gives another.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine/platform_fault.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/port_run.h"

namespace {

// The high-score program, or the dispatcher alone.
enum Program { kScore, kDispatch };

// A table of five descending scores (5000 down to 1000), so that the
// program's new score of 10001 takes the first place.
std::string old_score_table() {
    std::string table(130, '\0');
    for (size_t i = 0; i < table.size(); ++i) table[i] = (char)(i * 5 + 3);
    for (int e = 0; e < 5; ++e)
        for (int b = 0; b < 4; ++b) table[4 * e + b] = (char)(((5 - e) * 1000) >> (8 * b));
    return table;
}

// The user's game folder "game" for a run of `p`, with the save it writes
// already there; the run's arguments in *args.
bool user_folder(Program p, std::vector<std::string> *args) {
    remove_path("game");
    if (p == kScore) {
        // A, B and Enter name the new score; the table is written and the
        // exit leads to the title, which is absent.
        *args = {"--headless", "--game", "game", "--seconds", "30", "--keys", "0.3:A,0.4:B,0.5:ENTER", "--run"};
        for (const char *a : {"score", "a", "v", "T"}) args->push_back(a);
        return game_folder_score("game", 10001, 1) && write_file("game/HI.TAB", old_score_table());
    }
    // JM.REF is written for the first program the route leads to, whose
    // file is there but no program, so that the run ends after the write.
    *args = {"--headless", "--game", "game", "--seconds", "30", "--run", "do2", "A"};
    std::vector<uint8_t> ref = game_folder_ref_record();
    // Bytes of the user's own: the fresh start writes the first ones over
    // and keeps the rest.
    for (size_t i = 1; i < ref.size(); i += 3) ref[i] = (uint8_t)(0x40 + i);
    return make_dir("game/unpacked") && write_file("game/unpacked/PRO1.EXE", "MZ") &&
           write_file("game/JM.REF", std::string(ref.begin(), ref.end()));
}

const char *const kHostCalls = "do2: host calls: ";

// A run of the port on "game", with `fault` as DO2_FAULT.
PortRunResult run(const std::vector<std::string> &args, const std::string &fault) {
    return port_run(args, {{"SDL_AUDIODRIVER", "dummy"}, {"DO2_FAULT", fault}}, 300);
}

// The calls of `kind` a run asked about, from its last line.
long calls_of(const std::string &err, int kind) {
    const size_t at = err.rfind(kHostCalls);
    if (at == std::string::npos) return -1;
    const std::string key = std::string(" ") + platform_call_name(kind) + " ";
    const std::string line = " " + err.substr(at + std::strlen(kHostCalls), err.find('\n', at) - at);
    const size_t k = line.find(key);
    return k == std::string::npos ? -1 : std::atol(line.c_str() + k + key.size());
}

// Standard error without the switch's count line.
std::string said(const std::string &err) {
    const size_t at = err.rfind(kHostCalls);
    return at == std::string::npos ? err : err.substr(0, at) + err.substr(err.find('\n', at) + 1);
}

// Causes a line may give only when the host gave them: a read that failed
// taken for a short or missing file, a look that failed for one that is
// not there.
const char *const kWrongCauses[] = {"No such file or directory", "fewer than its record", "File exists",
                                    "Not a directory"};

// A program, a kind of call, and a share of its calls to fail (call n in
// share n mod the shares of its program and kind).
struct Param {
    Program program;
    int kind;
    int share;
};

// The shares of a program and kind: one, and more where the calls are many,
// so that no share has more than about 12 calls to fail (each failing once,
// twice and on, each run then followed by a clean run): a share of the
// sanitizer's build then takes a few seconds, far from its bound on a
// machine loaded to several times its cores.
int shares_of(Program program, int kind) {
    if (kind == PLATFORM_CALL_LISTING) return program == kScore ? 6 : 2;
    if (kind == PLATFORM_CALL_STAT) return program == kScore ? 3 : 2;
    if (kind == PLATFORM_CALL_READ && program == kScore) return 2;
    return 1;
}
// The calls to fail that one share may have before its program and kind
// want more shares: twice what the shares give the largest.
const long kMostInAShare = 24;

std::string param_name(const testing::TestParamInfo<Param> &info) {
    const std::string name =
        std::string(info.param.program == kScore ? "Score" : "Dispatch") + "_" + platform_call_name(info.param.kind);
    return shares_of(info.param.program, info.param.kind) > 1 ? name + "_" + std::to_string(info.param.share) : name;
}

class HostFaultsRun : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the runs need the port executable that CTest names";
    }
    TestPlace place;
};

// What a file of the folder may hold after a run: the user's bytes or the
// clean run's; *what says which is missing where it is neither.
std::string unwhole_files(const std::map<std::string, std::string> &now,
                          const std::map<std::string, std::string> &before,
                          const std::map<std::string, std::string> &clean) {
    std::string out;
    for (const auto &f : now) {
        const auto b = before.find(f.first), c = clean.find(f.first);
        const bool as_before = b != before.end() && b->second == f.second;
        const bool as_clean = c != clean.end() && c->second == f.second;
        if (!as_before && !as_clean)
            out += f.first +
                   (b == before.end() && c == clean.end() ? " is left over" : " is neither the user's nor the save") +
                   "\n";
    }
    for (const auto &f : before)
        if (now.count(f.first) == 0) out += f.first + " is gone\n";
    return out;
}

// What is not as the clean run left it after a clean run that follows: a
// file gone, cut or other than the save (the table alone holds one more
// score), or one left over.
std::string next_run_unwhole(const std::map<std::string, std::string> &after,
                             const std::map<std::string, std::string> &clean) {
    std::string differs;
    for (const auto &f : clean) {
        const auto a = after.find(f.first);
        if (a == after.end())
            differs += f.first + " is gone\n";
        else if (a->second.size() != f.second.size())
            differs += f.first + " is not whole\n";
        else if (f.first != "/HI.TAB" && a->second != f.second)
            differs += f.first + " is not as a clean run leaves it\n";
    }
    for (const auto &a : after)
        if (clean.count(a.first) == 0) differs += a.first + " is left over\n";
    return differs;
}

TEST_P(HostFaultsRun, EveryCallOfAKindFailingInTurnLeavesEveryFileWholeAndSaysWhy) {
    const Param p = GetParam();
    const std::string cause = std::strerror(EIO);
    std::vector<std::string> args;
    ASSERT_TRUE(user_folder(p.program, &args));
    const std::map<std::string, std::string> before = tree_snapshot("game");
    const PortRunResult counted = run(args, "open:0:0:EIO");
    ASSERT_TRUE(counted.started);
    const std::map<std::string, std::string> clean = tree_snapshot("game");
    ASSERT_NE(clean, before) << "the clean run saved nothing\n" << counted.err;
    const long calls = calls_of(counted.err, p.kind);
    ASSERT_GE(calls, 0) << "the run did not count its calls\n" << counted.err;
    const std::string clean_said = said(counted.err);
    // The clean run is the game's own road on an intact folder, up to the
    // dispatcher's first program, which is there but no program.
    std::vector<std::string> ends;
    if (p.program != kScore) ends.push_back("do2: game/unpacked/PRO1.EXE: not an MZ file");
    EXPECT_EQ(port_unexpected_lines(clean_said, ends), "") << clean_said;
    // The folders a clean run has started from, each once.
    TreesSeen seen;
    seen.first(before);

    const int shares = shares_of(p.program, p.kind);
    EXPECT_LE((calls + shares - 1) / shares, kMostInAShare)
        << calls << " calls to fail in " << shares << " shares; give them more in shares_of";
    for (long nth = 1 + p.share; nth <= calls; nth += shares) {
        for (const long times : {1L, 2L, -1L}) {
            if (times == 2 && nth == calls) continue;  // the same as once
            const char *how = times == 1 ? " fails" : times == 2 ? " and the next fail" : " on fail";
            const std::string what = std::string(platform_call_name(p.kind)) + " call " + std::to_string(nth) + " of " +
                                     std::to_string(calls) + how;
            ASSERT_TRUE(user_folder(p.program, &args));
            const PortRunResult r = run(args, std::string(platform_call_name(p.kind)) + ":" + std::to_string(nth) +
                                                  ":" + std::to_string(times) + ":EIO");
            ASSERT_TRUE(r.started) << what;
            const std::string err = said(r.err);
            EXPECT_NE(r.exit_code, -1) << what << ": the run was killed\n" << r.err;
            const std::map<std::string, std::string> now = tree_snapshot("game");
            EXPECT_EQ(unwhole_files(now, before, clean), "") << what << "\n" << err;
            // A save that was not made is said, with the host's cause.
            bool unsaved = false;
            for (const auto &f : clean) {
                const auto b = before.find(f.first), n = now.find(f.first);
                const bool saves = b == before.end() || b->second != f.second;
                unsaved |= saves && (n == now.end() || n->second != f.second);
            }
            if (unsaved) {
                EXPECT_NE(err.find(": " + cause), std::string::npos) << what << ": the save is not made, and not said\n"
                                                                     << err;
            }
            for (const char *wrong : kWrongCauses)
                if (clean_said.find(wrong) == std::string::npos) {
                    EXPECT_EQ(err.find(wrong), std::string::npos) << what << ": a wrong cause\n" << err;
                }

            // The next clean run saves, and every file is whole again. A
            // clean run from a folder seen before ends as it did then.
            if (!seen.first(now)) continue;
            const PortRunResult next = run(args, "open:0:0:EIO");
            ASSERT_TRUE(next.started) << what;
            EXPECT_EQ(next_run_unwhole(tree_snapshot("game"), clean), "") << what << ", then a clean run\n"
                                                                          << said(next.err);
        }
    }
}

std::vector<Param> all_params() {
    std::vector<Param> out;
    for (Program p : {kScore, kDispatch})
        for (int k = 0; k < PLATFORM_CALLS; ++k)
            for (int share = 0; share < shares_of(p, k); ++share) out.push_back(Param{p, k, share});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Calls, HostFaultsRun, testing::ValuesIn(all_params()), param_name);

}  // namespace
