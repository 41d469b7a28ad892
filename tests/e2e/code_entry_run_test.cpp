// The code-entry program as the port executable meets it: its main routine
// and the other routines of its first segment have no translation, so a run
// of it stops at once with the runner's report naming the main, before any
// guest code runs, and leaves the game-state record alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/port_run.h"

namespace {

TEST(CodeEntryRun, StopsWithTheReportThatItsMainIsNotTranslated) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    GuestProgramImage image;
    image.name = "pwd";
    const ModuleInfo *m = do2_module_find("pwd");
    ASSERT_NE(m, nullptr);
    image.dgroup = m->dgroup;
    ASSERT_TRUE(game_folder_add_program("game", image));
    const std::vector<uint8_t> ref = game_folder_ref_record();
    ASSERT_TRUE(write_file("game/JM.REF", std::string(ref.begin(), ref.end())));
    const PortRunResult r = port_run({"--headless", "--game", "game", "--seconds", "5", "--run", "pwd", "a", "v", "X"},
                                     {{"DO2_TRACE_EXEC", "1"}, {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("do2: pwd: main 0000:0000 not recompiled"), std::string::npos) << r.err;
    EXPECT_EQ(port_unexpected_lines(r.err, {"do2: pwd: main 0000:0000 not recompiled"}), "") << r.err;
    EXPECT_EQ(r.err.find("do2: exec do2.exe"), std::string::npos) << r.err;  // nothing chains on
    EXPECT_EQ(read_file("game/JM.REF"), std::string(ref.begin(), ref.end()));
}

}  // namespace
