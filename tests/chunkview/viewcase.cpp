/*
 * Runs the chunkview tool on object files made for a test and compares its output, exit status and
 * error text with what the case expects. Direct and Indirect build object bytes in the two forms,
 * and ExpectViews writes each case's bytes to a scratch file before running the tool on it. Cut
 * and Stall spell out the expected notes.
 */
#include "tests/chunkview/viewcase.h"

#include <gtest/gtest.h>

namespace acs {

RunResult RunChunkview(const std::vector<std::string>& args, const std::string& path) {
  std::vector<std::string> argv = args;
  // Only an argument that equals FILE_ARG as a whole is replaced, so a case can be written before
  // its path exists.
  for (std::string& arg : argv) {
    if (arg == FILE_ARG) arg = path;
  }
  return RunTool(CHUNKVIEW_EXE, argv);
}

void ExpectViews(const std::vector<ViewCase>& cases) {
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratchFile("object.o", c.file);
    const RunResult result =
        RunChunkview(c.args.empty() ? std::vector<std::string>{FILE_ARG} : c.args, path);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
  }
}

std::string Direct(const std::vector<ChunkLayout>& chunks, const std::string& code, bool compact) {
  return BuildObject({FORM_DIRECT, compact, code, chunks});
}

std::string Indirect(const std::vector<ChunkLayout>& chunks, const std::string& code,
                     bool compact) {
  return BuildObject({FORM_INDIRECT, compact, code, chunks});
}

std::string Cut(long long offset) {
  return "** cut: the item at file offset " + std::to_string(offset) + " does not fit in the file\n";
}

std::string Stall(long long offset, int size) {
  return "** cut: the chunk at file offset " + std::to_string(offset) + " has size " +
         std::to_string(size) + ", which does not move the walk forward\n";
}

}  // namespace acs
