#include "skarvel/archivelisting.h"

#include <cstdio>
#include <string>

#include "reader/bytecursor.h"

namespace acs {

namespace {

// A message on standard error, after what standard output has so far, so
// that on a terminal it shows under the module it is about.
void Report(TextStreams& streams, const std::string& text) {
  FlushText(streams.standard);
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

// `text` with `prefix` before each of its lines, each line ending with a
// newline.
std::string EveryLineAfter(const std::string& prefix, const std::string& text) {
  std::string lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines += prefix;
    lines.append(text, start, end - start);
    lines += '\n';
    start = end + 1;
  }
  return lines;
}

}  // namespace

Outcome DisassembleModules(const InputPath& input, TextStreams& streams,
                           const SkarvelOptions& options) {
  ModuleSource source = OpenModules(input);
  int modules = 0;
  int64_t named_cut_bodies = 0;
  bool failed = false;
  bool broken = false;
  for (;;) {
    const ModuleStep step = NextModule(source);
    if (step.kind == STEP_END) break;
    if (step.kind != STEP_MODULE) {
      Report(streams, "Failed to read " + step.path + ": " + step.error + "\n");
      failed = true;
      broken = broken || step.kind == STEP_ARCHIVE_FAILED;
      continue;
    }
    // JSON: one document a line (JSON Lines), each naming its PATH itself.
    if (!step.named && !options.json) {
      const bool first = modules == 0;
      WriteInputHeading(streams.standard, step.path.data(), step.path.size(), first);
      if (!streams.listing_is_standard) {
        WriteInputHeading(streams.listing_file, step.path.data(), step.path.size(), first);
      }
    }
    modules++;
    const Outcome outcome =
        Disassemble(MemorySource(step.data, step.size), step.path.c_str(), streams, options);
    if (outcome.status != 0) failed = true;
    if (step.named) {
      // As for the loose file: its message now, its note at the end of the run.
      if (!outcome.message.empty()) Report(streams, outcome.message);
      named_cut_bodies = outcome.cut_bodies;
      continue;
    }
    std::string message = outcome.message;
    if (outcome.status == 0) message += CutNote(outcome.cut_bodies);
    if (!message.empty()) Report(streams, EveryLineAfter(step.path + ": ", message));
  }
  if (modules == 0 && !broken) {
    const std::string path = input.member.empty() ? input.file : input.file + ":" + input.member;
    Report(streams, "no object module in " + path + "\n");
    failed = true;
  }
  Outcome outcome;
  outcome.status = failed ? 1 : 0;
  outcome.cut_bodies = named_cut_bodies;
  return outcome;
}

}  // namespace acs
