// The real program started where it cannot draw: it says why and writes nothing.
#include <gtest/gtest.h>

#include "tests/support.h"
#include "tools/fixture.h"

namespace {

// The output of run_quilon is captured rather than shown on a terminal, so the program has to stop
// before it draws.
TEST(QuilonStart, WithoutATerminalEndsWithTheDisplayMessageAndSaysWhatIsNeeded) {
    TempDir dir;
    static SaveSet set;
    make_demo_set(set);
    write_file(dir.file("SAVEGAME.WC2"), set);
    const RunResult run = run_quilon(dir.path(), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FATAL ERROR:  Incompatible video display system\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("QUILON needs to run in a terminal of at least 80 x 24."),
              std::string::npos)
        << run.out;
    // Both checks are needed: the first shows the file was not rewritten, the second that no save
    // had begun by making its backup.
    EXPECT_EQ(read_file(dir.file("SAVEGAME.WC2")), bytes_of(set));
    EXPECT_FALSE(file_exists(dir.file("SAVEGAME.WBK")));
}

} // namespace
