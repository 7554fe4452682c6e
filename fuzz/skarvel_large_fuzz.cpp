// Large-input fuzz target of the disassembler (see largeharness.h): the
// input describes a large sparse file, which skarvel reads by position.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/largeharness.h"
#include "skarvel/run.h"
#include "textout/textout.h"

namespace acs {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// In process: the listing on standard output's stream or in its own, both
// going nowhere; the outcome must be a status and its message.
void DisassembleInProcess(int fd, bool listing_is_standard) {
  TextStreams streams;
  if (!OpenText(&streams.standard, NowhereSink(), MAX_RESERVE)) return;
  streams.listing_is_standard = listing_is_standard;
  if (!listing_is_standard && !OpenText(&streams.listing_file, NowhereSink(), MAX_RESERVE)) return;
  const Outcome outcome = Disassemble(DescriptorSource(fd), "fuzz-input", streams);
  FinishText(streams.standard);
  if (!listing_is_standard) FinishText(streams.listing_file);
  const bool known = outcome.status == 0 ? outcome.message.empty()
                     : outcome.status == 1
                         ? StartsWith(outcome.message, "Failed to ") || StartsWith(outcome.message, "ERROR: ")
                         : false;
  if (!known) {
    std::fprintf(stderr, "status %d with the message \"%s\"\n", outcome.status, outcome.message.c_str());
    __builtin_trap();
  }
}

}  // namespace

}  // namespace acs

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace acs;
  const LargeFile file = ExpandDescription(data, size);
  const LargeWork work = EstimateWork(file, VIEW_MAX);
  if (work.items > ITEM_BUDGET || work.skarvel > WORK_BUDGET) return -1;
  // A module of an archive is read whole into memory: one larger than the
  // viewer's image would only measure the memory limit.
  if (work.largest_lump > VIEW_MAX) return -1;
  const int fd = LargeFileDescriptor(file);
  int status = 0;
  switch (file.mode % 4) {
    case 0: DisassembleInProcess(fd, true); break;
    case 1: DisassembleInProcess(fd, false); break;
    case 2: status = RunSilenced(RunSkarvel, {"skarvel", ProcPath(fd)}); break;
    default: status = RunSilenced(RunSkarvel, {"skarvel", ProcPath(fd), "/dev/null"}); break;
  }
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
