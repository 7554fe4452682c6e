/*
 * Checks chunkview against expected text by running it on a scratch copy of each case's bytes, and
 * builds the notices that such expected text contains.
 */
#include "tests/support/viewcase.h"

#include <gtest/gtest.h>

namespace acs {

void ExpectViews(const std::vector<ViewCase>& cases) {
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratchFile("object.o", c.file);
    std::vector<std::string> args = c.args.empty() ? std::vector<std::string>{FILE_ARG} : c.args;
    for (std::string& arg : args) {
      // Only an argument equal to the whole token is replaced, since the path is not known until
      // the file is written.
      if (arg == FILE_ARG) arg = path;
    }
    const RunResult result = RunChunkview(args);
    // EXPECT rather than ASSERT, so one mismatch does not stop the remaining checks and cases.
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
  }
}

std::string Cut(long long offset) {
  return "** cut: the item at file offset " + std::to_string(offset) + " does not fit in the file\n";
}

std::string Stall(long long offset, int size) {
  return "** cut: the chunk at file offset " + std::to_string(offset) + " has size " +
         std::to_string(size) + ", which does not move the walk forward\n";
}

}  // namespace acs
