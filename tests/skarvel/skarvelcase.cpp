#include "skarvelcase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "driver.h"
#include "file.h"
#include "program.h"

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

[[noreturn]] void ThrowFailure(const char* message) { throw Failure(message); }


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
  return "Failed to read " + std::to_string(size) + " bytes: " + EOFTEXT;
}

InProcessResult RunInProcess(const std::string& file) {
  InProcessResult result;
  FILE* standard = tmpfile();
  FILE* listingfile = tmpfile();
  // Standard output and error of the test program stand aside for the run.
  fflush(stdout);
  fflush(stderr);
  const int savedout = dup(1);
  const int savederr = dup(2);
  dup2(fileno(standard), 1);
  FILE* devnull = fopen("/dev/null", "w");
  dup2(fileno(devnull), 2);

  ResetSkarvel();
  failhook = ThrowFailure;
  inputfilename = "object.o";
  SetInputBuffer(file.data(), file.size());
  SetOutput(listingfile);
  try {
    ReadProgram();
    PrintFunctions();
    PrintScripts();
    FlushStream(listing);
    FinishStandardOutput();
  } catch (const Failure& failure) {
    result.failure = failure.what();
  }
  failhook = nullptr;
  fflush(stdout);
  fflush(stderr);
  dup2(savedout, 1);
  dup2(savederr, 2);
  close(savedout);
  close(savederr);
  fclose(devnull);
  result.standard = ReadBack(standard);
  result.listing = ReadBack(listingfile);
  fclose(standard);
  fclose(listingfile);
  ResetSkarvel();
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
