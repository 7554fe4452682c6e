// Every message on standard error ends with a newline, so that the shell's
// prompt starts on a line of its own; the texts are as before.
#include <gtest/gtest.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

// Runs skarvel once per table row and compares the whole of standard error, so a missing final
// newline or a second message fails the row just as a changed text does.
TEST(Messages, SkarvelFailuresEndWithNewline) {
  const std::string dir = ScratchDir();
  // A valid one-script object, so the rows that use it can fail only over the output path.
  const std::string good =
      WriteScratchFile("good.o", Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, Words({1})));
  // Two bytes, fewer than the four that the first read asks for.
  const std::string short_file = WriteScratchFile("short.o", "AC");
  // The explicit length keeps the NUL that a plain literal would drop. The directory offset of 0
  // leads to a seek to 0 - 4 = -4.
  const std::string negative = WriteScratchFile("negative.o", std::string("ACS\0", 4) + Le32(0));
  const std::string not_acs = WriteScratchFile("notes.txt", "plain text\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  // A directory can be opened for reading, so its row fails at the read; /dev/full likewise opens
  // but refuses the data, so that error comes at the close.
  const std::vector<Case> cases = {
      {{dir + "/none.o"}, "Failed to open " + dir + "/none.o: No such file or directory\n", 1},
      {{good, dir + "/no/out.txt"}, "Failed to open " + dir + "/no/out.txt: No such file or directory\n", 1},
      {{good, good}, "Failed to open " + good + ": is the input file\n", 1},
      {{short_file}, ReadFailure(4), 1},
      {{negative}, "Failed to seek to offset -4: Invalid argument\n", 1},
      {{dir}, "Failed to read 4 bytes: Is a directory\n", 1},
      {{good, "/dev/full"}, "Failed to close output: No space left on device\n", 1},
      {{not_acs}, "ERROR: " + not_acs + " is not a compiled ACS file.\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const RunResult result = RunSkarvel(c.args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  // Standard output full: the listing cannot be written there either.
  const RunResult full = RunShellIn("/", "exec " + ShellQuote(SKARVEL_EXE) + " " + ShellQuote(good) + " >/dev/full");
  EXPECT_EQ(full.err, "Failed to close output: No space left on device\n");
  EXPECT_EQ(full.status, 1);
}

TEST(Messages, ChunkviewWriteFailureEndsWithNewline) {
  // A well-formed chunk, leaving the full device as the cause of the failure.
  const std::string good = WriteScratchFile("good.o", Direct({Chunk("ARAY", Words({0, 4}))}));
  const RunResult full = RunShellIn("/", "exec " + ShellQuote(CHUNKVIEW_EXE) + " " + ShellQuote(good) + " >/dev/full");
  EXPECT_EQ(full.err, "error: failed to write output: No space left on device\n");
  EXPECT_EQ(full.status, 1);
}

}  // namespace acs
