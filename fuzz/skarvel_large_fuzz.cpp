// Large-input fuzz target of the disassembler (see largeharness.h): the
// input describes a large sparse file, which skarvel reads by position.
// The mode byte's two low bits pick how skarvel runs (in process or as the
// command, the listing on standard output or in a file); the next three
// pick the mode (SkarvelModeArguments in largefile.h), so that every mode meets huge tables and holes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/largeharness.h"
#include "skarvel/disassemble.h"
#include "skarvel/run.h"
#include "textout/textout.h"

namespace acs {

namespace {

// The in-process form of the mode arguments (SkarvelModeArguments); --check
// has none here, so it always runs as the command.
SkarvelOptions ModeOptions(const std::vector<std::string>& arguments) {
  SkarvelOptions options;
  for (const std::string& argument : arguments) {
    options.full = options.full || argument == "--full";
    options.annotate = options.annotate || argument == "--annotate";
    options.json = options.json || argument == "--json";
    options.source = options.source || argument == "--source";
    options.cfg = options.cfg || argument == "--cfg";
    options.summary = options.summary || argument == "--summary";
  }
  return options;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// In process: the listing on standard output's stream or in its own, both
// going nowhere; the outcome must be a status and its message.
void DisassembleInProcess(int fd, bool listing_is_standard, const SkarvelOptions& options) {
  TextStreams streams;
  if (!OpenText(&streams.standard, NowhereSink(), MAX_RESERVE)) return;
  streams.listing_is_standard = listing_is_standard;
  if (!listing_is_standard && !OpenText(&streams.listing_file, NowhereSink(), MAX_RESERVE)) return;
  const Outcome outcome = Disassemble(DescriptorSource(fd), "fuzz-input", streams, options);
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
  const std::vector<std::string> mode = SkarvelModeArguments(file.mode);
  const bool check = !mode.empty() && mode.front() == "--check";
  // A mode that goes through whole bodies takes time in proportion to their
  // instructions: over a hole of 2 GiB, half a billion NOPs, a minute and
  // more instrumented when read correctly (the large and complexity tests
  // hold that walk to linear time).
  // Every mode but the plain listing does (the summary counts them).
  const bool whole_bodies = !mode.empty();
  if (whole_bodies && WholeBodyInstructions(file) > ITEM_BUDGET) return -1;
  // --check holds every module of the mod in memory, a loose file as an
  // archive's member: a file larger than the viewer's image would only
  // measure the memory limit, as above.
  if (check && file.size > VIEW_MAX) return -1;
  std::vector<std::string> command = {"skarvel"};
  command.insert(command.end(), mode.begin(), mode.end());
  command.push_back(ProcPath(fd));
  int status = 0;
  switch (check ? 2 : file.mode % 4) {
    case 0: DisassembleInProcess(fd, true, ModeOptions(mode)); break;
    case 1: DisassembleInProcess(fd, false, ModeOptions(mode)); break;
    case 2: status = RunSilenced(RunSkarvel, command); break;
    default:
      command.push_back("/dev/null");
      status = RunSilenced(RunSkarvel, command);
      break;
  }
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
