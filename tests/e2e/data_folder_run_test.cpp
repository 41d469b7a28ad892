// The port executable on the data folder that an import shares with it: a
// direct start on the data folder (by its name or through a link) waits,
// saying so, while an import holds the folder's lock, then runs and saves
// there; a direct start on another folder does not wait.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/data_lock.h"
#include "tests/support/game_folder.h"
#include "tests/support/host_files.h"
#include "tests/support/port_run.h"

namespace {

class DataFolderRun : public testing::Test {
  protected:
    void SetUp() override {
        if (!port_binary()) GTEST_SKIP() << "the run needs the port executable that CTest names";
        home = test_dir() + "/h";
        ASSERT_TRUE(make_dir(home));
        setenv("HOME", home.c_str(), 1);  // TestPlace puts HOME back
        data = home + "/Library/Application Support/VedAdoror2/game";
    }
    TestPlace place;
    std::string home, data;
};

// The score program's run: A, B and Enter name the new score, the table is
// written and the exit leads to the title, which is absent.
std::vector<std::string> score_args(const std::string &dir) {
    return {"--headless", "--game", dir, "--seconds", "30", "--keys", "1:A,1.5:B,2:ENTER", "--run", "score", "a", "v", "T"};
}

const std::vector<std::pair<std::string, std::string>> kEnv = {{"SDL_AUDIODRIVER", "dummy"}};

int times_in(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(DataFolderRun, ADirectStartOnTheDataFolderWaitsForAnImportThenRunsThere) {
    ASSERT_TRUE(game_folder_score(data, 10001, 1));
    ASSERT_TRUE(game_folder_score("elsewhere", 10001, 1));
    ASSERT_EQ(symlink(data.c_str(), "linked"), 0);
    struct Case {
        const char *what;
        std::string folder, table;
        bool waits;
    } const cases[] = {
        {"the data folder", data, data + "/HI.TAB", true},
        {"the data folder through a link", "linked", data + "/HI.TAB", true},
        {"another folder", "elsewhere", "elsewhere/HI.TAB", false},
    };
    const std::string waiting = "do2: an import into " + data + " is running; the game starts when it has ended\n";
    for (const Case &c : cases) {
        remove_path(c.table);
        ImportLock lock;
        import_lock_take(&lock);
        ASSERT_TRUE(lock.held) << c.what;
        PortProcess p = port_start(score_args(c.folder), kEnv, PortRunHow());
        bool said = false;
        if (c.waits) {
            said = port_wait_for(&p, waiting, 120);
            EXPECT_EQ(read_file(c.table), "<missing>") << c.what;  // nothing ran yet
            EXPECT_EQ(import_lock_let_go(&lock), "held") << c.what;
        }
        const PortRunResult r = port_finish(&p, 600);
        if (!c.waits) {
            EXPECT_EQ(import_lock_let_go(&lock), "held") << c.what;  // the run ended while the lock was held
        }
        ASSERT_TRUE(r.started) << c.what;
        EXPECT_EQ(said, c.waits) << c.what << "\n" << r.err;
        EXPECT_EQ(port_unexpected_lines(r.err, {"do2: an import into "}), "") << c.what << "\n" << r.err;
        EXPECT_EQ(times_in(r.err, "is running; the game starts"), c.waits ? 1 : 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("do2: no program 'tit'"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(read_file(c.table).size(), 130u) << c.what;  // the run saved its table
    }
}

}  // namespace
