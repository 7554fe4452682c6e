/*
 * Lists the object modules found under one input path, one after another, and folds their results
 * into a single exit status. Each step from the module source is either a module to disassemble or
 * a failure to report; a failure is noted and the loop goes on, so one bad module does not hide
 * the rest.
 */
#include "modules.h"

#include <cstdio>
#include <string>

#include "bytecursor.h"

namespace {

void WriteHeader(TextOut& out, const std::string& path, bool first) {
  if (!first) WriteLiteral(out, "\n");
  WriteLiteral(out, "==> ");
  WriteText(out, path.data(), path.size());
  WriteLiteral(out, " <==\n");
}

// A message on standard error, after what standard output has so far, so
// that on a terminal it shows under the module it is about.
void Report(TextStreams& streams, const std::string& text) {
  FlushText(streams.standard);
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

}  // namespace

Outcome DisassembleModules(const InputPath& input, TextStreams& streams) {
  ModuleSource source = OpenModules(input);
  int modules = 0;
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
    // The header goes to both streams when the listing has its own file, so either can be read
    // alone. It must precede the count below, since zero modules so far means no blank line before
    // it.
    if (!step.named) {
      WriteHeader(streams.standard, step.path, modules == 0);
      if (!streams.listingisstandard) WriteHeader(streams.listingfile, step.path, modules == 0);
    }
    modules++;
    const Outcome outcome =
        Disassemble(MemorySource(step.data, step.size), step.path.c_str(), streams);
    if (outcome.status != 0) failed = true;
    if (outcome.message.empty()) continue;
    if (step.named) {
      Report(streams, outcome.message);  // as for the loose file
    } else {
      std::string message = step.path + ": " + outcome.message;
      if (message.back() != '\n') message += '\n';
      Report(streams, message);
    }
  }
  // An archive that failed has already been reported, so its lack of modules is not reported
  // again.
  if (modules == 0 && !broken) {
    const std::string path = input.member.empty() ? input.file : input.file + ":" + input.member;
    Report(streams, "no object module in " + path + "\n");
    failed = true;
  }
  Outcome outcome;
  outcome.status = failed ? 1 : 0;
  return outcome;
}
