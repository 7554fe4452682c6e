// Standard descriptors that the caller closed (`2>&-`, `<&-`, `>&-`) are
// taken on /dev/null before anything is opened, so that no file a tool opens
// gets their number: a listing file opened as descriptor 2 took the messages
// into the listing, an input opened as descriptor 1 the chunk list. The
// tools then behave as on the closed descriptor: what goes to a closed
// standard output fails as a write to it does.
#include <gtest/gtest.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

// A script of 150 instructions: the default listing cuts it and says so on
// standard error.
std::string LongScript() {
  CodeWriter code;
  for (int i = 0; i < 149; i++) EmitWords(code, 3, {i});  // PUSHNUMBER i
  EmitWords(code, 1, {});                                 // TERMINATE
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code.bytes);
}

std::string LongListing() {
  std::string lines;
  for (int i = 0; i < 101; i++) lines += Line(8 + 8 * i, "PUSHNUMBER " + std::to_string(i));
  return Body("script 1 (void)", lines + CUT_LINE);
}

const std::string NOTE = "note: 1 body was cut after 101 instructions; --full lists them whole\n";

}  // namespace

TEST(ClosedDescriptors, SkarvelListingFileTakesNoMessage) {
  // An archive's module messages go out while the listing file is open:
  // with descriptors 0 and 2 closed, the input took 0 and the listing 2.
  const std::string dir = ScratchDir();
  const std::string input = WriteScratchFile("long.wad", LibraryWad("LONG", LongScript()));
  const std::string heading = "==> " + input + ":LONG <==\n";
  const RunResult open = RunShellIn(dir, SKARVEL_EXE " " + ShellQuote(input) + " out.txt");
  ASSERT_EQ(open.err, input + ":LONG: " + NOTE);
  ASSERT_EQ(ReadWholeFile(dir + "/out.txt"), heading + LongListing());
  for (const std::string closed : {"2>&-", "<&- 2>&-"}) {
    SCOPED_TRACE(closed);
    const RunResult result = RunShellIn(dir, SKARVEL_EXE " " + ShellQuote(input) + " out.txt " + closed);
    EXPECT_EQ(result.out, heading + BIGFORMAT + "SPTR\n");
    EXPECT_EQ(result.status, 0);
    // The note went to the closed standard error, not into the listing.
    EXPECT_EQ(ReadWholeFile(dir + "/out.txt"), heading + LongListing());
  }
}

TEST(ClosedDescriptors, SkarvelClosedStandardOutputFails) {
  // The input opened as descriptor 1 took the chunk list's writes; now
  // they fail as writes to a closed standard output do, and the listing
  // file holds the listing only.
  const std::string dir = ScratchDir();
  const std::string input = WriteScratchFile("long.o", LongScript());
  const RunResult result = RunShellIn(dir, SKARVEL_EXE " --full " + ShellQuote(input) + " out.txt >&-");
  EXPECT_EQ(result.err, "Failed to close output: Bad file descriptor\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadWholeFile(dir + "/out.txt").substr(0, 17), "script 1 (void)\n{");
  EXPECT_EQ(ReadWholeFile(input), LongScript());
}

TEST(ClosedDescriptors, ChunkviewWithClosedInputAndError) {
  const std::string input = WriteScratchFile("long.o", LongScript());
  const RunResult open = RunChunkview({"-l", input});
  ASSERT_EQ(open.status, 0);
  for (const std::string closed : {"2>&-", "<&- 2>&-"}) {
    SCOPED_TRACE(closed);
    const RunResult result = RunShellIn(ScratchDir(), CHUNKVIEW_EXE " -l " + ShellQuote(input) + " " + closed);
    EXPECT_EQ(result.out, open.out);
    EXPECT_EQ(result.status, 0);
  }
  // A message for standard output's failure has nowhere to go; the status says it.
  const RunResult none = RunShellIn(ScratchDir(), CHUNKVIEW_EXE " -l " + ShellQuote(input) + " >&- 2>&-");
  EXPECT_EQ(none.status, 1);
  const RunResult closedout = RunShellIn(ScratchDir(), CHUNKVIEW_EXE " -l " + ShellQuote(input) + " >&-");
  EXPECT_EQ(closedout.err, "error: failed to write output: Bad file descriptor\n");
  EXPECT_EQ(closedout.status, 1);
}

}  // namespace acs
