/*
 * Runs the disassembler inside the test process on bytes held in memory, with standard output and
 * the listing captured in separate strings, and reads stdio files back from their start.
 */
#include "tests/skarvel/skarvelcase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "skarvel/disassemble.h"
#include "skarvel/run.h"

namespace acs {

InProcessResult RunInProcess(const std::string& file) {
  InProcessResult result;
  TextStreams streams;
  EXPECT_TRUE(OpenText(&streams.standard, StringSink(&result.standard)));
  EXPECT_TRUE(OpenText(&streams.listing_file, StringSink(&result.listing)));
  streams.listing_is_standard = false;
  const Outcome outcome = Disassemble(MemorySource(file.data(), file.size()), "object.o", streams);
  // Both streams are finished after a stopped run too, since tests compare its partial output with
  // the full run's.
  FinishText(streams.standard);
  FinishText(streams.listing_file);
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

}  // namespace acs
