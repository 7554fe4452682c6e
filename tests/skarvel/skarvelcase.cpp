#include "skarvelcase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "run.h"

RunResult RunSkarvel(const std::vector<std::string>& args) { return RunTool(SKARVEL_EXE, args); }

void ExpectRuns(const std::vector<SkarvelCase>& cases) {
  for (const SkarvelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = ScratchDir();
    const std::string path = dir + "/object.o";
    {
      FILE* file = fopen(path.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      fwrite(c.file.data(), 1, c.file.size(), file);
      fclose(file);
    }
    const RunResult tostdout = RunSkarvel({path});
    EXPECT_EQ(tostdout.out, c.standard + c.listing);
    EXPECT_EQ(tostdout.err, c.err);
    EXPECT_EQ(tostdout.status, c.status);

    const std::string listingpath = dir + "/listing.txt";
    const RunResult tofile = RunSkarvel({path, listingpath});
    EXPECT_EQ(tofile.out, c.standard);
    EXPECT_EQ(ReadWholeFile(listingpath), c.listing);
    EXPECT_EQ(tofile.err, c.err);
    EXPECT_EQ(tofile.status, c.status);
  }
}

namespace {

std::string Indirect(const std::string& code, const std::vector<ChunkLayout>& chunklist, bool compact) {
  return BuildObject({FORM_INDIRECT, compact, code, chunklist});
}

}  // namespace

std::string Big(const std::string& code, const std::vector<ChunkLayout>& chunklist) {
  return Indirect(code, chunklist, false);
}

std::string Small(const std::string& code, const std::vector<ChunkLayout>& chunklist) {
  return Indirect(code, chunklist, true);
}

std::string Line(int addr, const std::string& text) {
  return std::to_string(addr) + ":\t\t" + text + "\n";
}

std::string Body(const std::string& header, const std::string& lines) {
  return header + "\n{\n" + lines + "}\n\n";
}

std::string ReadFailure(int size) {
  return "Failed to read " + std::to_string(size) + " bytes: " + EOFTEXT + "\n";
}

InProcessResult RunInProcess(const std::string& file) {
  InProcessResult result;
  TextStreams streams;
  EXPECT_TRUE(OpenText(&streams.standard, StringSink(&result.standard)));
  EXPECT_TRUE(OpenText(&streams.listingfile, StringSink(&result.listing)));
  streams.listingisstandard = false;
  const Outcome outcome = Disassemble(MemorySource(file.data(), file.size()), "object.o", streams);
  FinishText(streams.standard);
  FinishText(streams.listingfile);
  if (outcome.stopped) result.failure = outcome.message;
  return result;
}

std::string ReadBack(FILE* file) {
  std::string text;
  rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}
