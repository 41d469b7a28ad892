// The prologue programs run whole, as the port executable: headless, through
// the runner, on synthetic game folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/port_run.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kEnv = {{"DO2_TRACE_EXEC", "1"},
                                                               {"SDL_AUDIODRIVER", "dummy"}};

void expect_no_missing_routine(const PortRunResult &r) {
    EXPECT_EQ(r.err.find("no recompiled or native function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("recomp fault"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("far_call: no function"), std::string::npos) << r.err;
}

// Started without its three arguments, the third prologue program prints its
// message and exits with status 0 before it sets a video mode or installs a
// handler: the run ends at once, no poll ever takes the screenshot, and
// nothing is chained.
TEST(PrologueRun, ThirdProgramWithoutArgumentsEndsWithStatusZeroAndDrawsNothing) {
    if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
    TestPlace place;
    ASSERT_TRUE(game_folder_add_program("game", pro3_program_image()));
    const PortRunResult r =
        port_run({"--headless", "--game", "game", "--seconds", "5", "--shots", "0.5:shot.ppm", "--run", "pro3"}, kEnv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const size_t run_at = r.err.find("do2: run pro3 (main");
    ASSERT_NE(run_at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("do2: exec", run_at), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left untranslated"), std::string::npos) << r.err;
    expect_no_missing_routine(r);
    EXPECT_FALSE(path_exists("shot.ppm")) << "the program drew or waited";
}

}  // namespace
