// Output that cannot be written ends the run with status 1 and a message on
// standard error, whether the write fails at the final flush or midway.
#include <gtest/gtest.h>

#include "tests/support/viewcase.h"

namespace acs {

TEST(Output, WriteFailures) {
  const std::string small = WriteScratchFile("small.o", Direct({Chunk("ARAY", Words({1, 2}))}));
  // Several output buffers' worth: the write fails long before the end.
  const std::string large = WriteScratchFile(
      "large.o", Direct({Chunk("STRL", StringTableBytes({std::string(5 << 20, 'x')}, false))}));
  struct Case {
    const char* name;
    std::string redirect;  // of standard output
    std::vector<std::string> args;
    std::string err;
  };
  const std::string full = "error: failed to write output: No space left on device\n";
  const std::string closed = "error: failed to write output: Bad file descriptor\n";
  const Case cases[] = {
      {"full_device", ">/dev/full", {small}, full},
      {"full_device_large_output", ">/dev/full", {large}, full},
      {"full_device_error_message", ">/dev/full", {"-x"}, full},
      {"closed_descriptor", ">&-", {"-l", small}, closed},
      {"closed_descriptor_large_output", ">&-", {large}, closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\" " + c.redirect, CHUNKVIEW_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult result = RunTool("/bin/sh", argv);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace acs
