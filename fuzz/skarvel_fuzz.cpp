// Fuzz target of the disassembler: arbitrary bytes go through the loader
// (signature, marker, chunk walk, scripts, functions, name lists), the
// decoder and the printer of every body, in process and from memory. A run
// that would end the process through the single failure exit leaves it by
// an exception instead, so the objects on the way are destroyed and the
// next input starts from a clean state.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver.h"
#include "file.h"
#include "program.h"

namespace {

struct FailedRun {};

void LeaveRun(const char*) { throw FailedRun{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetSkarvel();
  failhook = LeaveRun;
  inputfilename = "fuzz-input";
  SetInputBuffer(data, size);
  SetOutput(stdout);
  try {
    ReadProgram();
    PrintFunctions();
    PrintScripts();
    CloseOutput();
    FinishStandardOutput();
  } catch (const FailedRun&) {
    // The message is on standard error; the process would end with status 1.
  }
  return 0;
}
