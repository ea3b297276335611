/*
 * Runs a table of file names through backup_name_for and compares each result, letter case
 * included, with the expected backup name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/backup_name.h"

using namespace dimtag;

namespace {

struct BackupNameCase {
    const char* name;
    const char* backup;
};

TEST(BackupName, CutsAtTheFirstDotAndAppendsSmallBak) {
    // Stem case is kept, so INDEX.BAK gives INDEX.bak, while index.bak gives itself.
    const std::vector<BackupNameCase> cases = {
        {"INDEX.HTM", "INDEX.bak"},
        {"README", "README.bak"},
        {"a.b.c.html", "a.bak"},
        {"ABCDEFGH.HTM", "ABCDEFGH.bak"},
        {"INDEX.BAK", "INDEX.bak"},
        {"index.bak", "index.bak"},
        {"page.", "page.bak"},
        {"a;touch PWNED;.html", "a;touch PWNED;.bak"},
        {"a-much-longer-name-than-eight-three.shtml", "a-much-longer-name-than-eight-three.bak"},
    };
    for (const BackupNameCase& c : cases) {
        // A mismatch doesn't stop the loop; the streamed name identifies the failing row.
        EXPECT_EQ(backup_name_for(c.name), c.backup) << c.name;
    }
}

}  // namespace
