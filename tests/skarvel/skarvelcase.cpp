#include "skarvelcase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "run.h"

RunResult RunSkarvel(const std::vector<std::string>& args) { return RunTool(SKARVEL_EXE, args); }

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
