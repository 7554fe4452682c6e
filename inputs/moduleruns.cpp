#include "inputs/moduleruns.h"

#include <cstdio>
#include <new>
#include <unordered_map>

#include "textout/printablename.h"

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

// What a module wrote, kept for the entries that name the same bytes again.
struct Recording {
  std::string standard;
  std::string listing;
  ModuleResult result;
};

struct Run {
  const ModuleTool& tool;
  TextStreams& streams;
  ModuleRunsOutcome outcome;
  std::unordered_map<int64_t, Recording> recordings;  // by ordinal
};

// Runs the tool into strings, then copies them to the streams.
ModuleResult RecordModule(Run& run, const InputModule& module) {
  Recording& recording = run.recordings[module.ordinal];
  TextStreams capture;
  capture.listing_is_standard = run.streams.listing_is_standard;
  if (!OpenText(&capture.standard, StringSink(&recording.standard), MAX_RESERVE) ||
      (!capture.listing_is_standard &&
       !OpenText(&capture.listing_file, StringSink(&recording.listing), MAX_RESERVE))) {
    throw std::bad_alloc();
  }
  recording.result = run.tool.run(module, capture);
  FlushText(capture.standard);
  if (!capture.listing_is_standard) FlushText(capture.listing_file);
  WriteText(run.streams.standard, recording.standard.data(), recording.standard.size());
  if (!run.streams.listing_is_standard) {
    WriteText(run.streams.listing_file, recording.listing.data(), recording.listing.size());
  }
  return recording.result;
}

// The recording written again: the parts that name the module anew (they
// lie in the listing's stream, where JSON goes), the rest as recorded.
ModuleResult ReplayModule(Run& run, const InputModule& module) {
  const Recording& recording = run.recordings.at(module.same_as);
  const size_t head = recording.result.head_bytes;
  const size_t tail = recording.result.tail_bytes;
  const bool one_stream = run.streams.listing_is_standard;
  const std::string& named = one_stream ? recording.standard : recording.listing;
  if (!one_stream) WriteText(run.streams.standard, recording.standard.data(), recording.standard.size());
  TextOut& out = ListingText(run.streams);
  if (head > 0 && run.tool.head) run.tool.head(module, out);
  WriteText(out, named.data() + head, named.size() - head - tail);
  if (tail > 0 && run.tool.tail) run.tool.tail(module, recording.result, out);
  return recording.result;
}

void VisitModule(Run& run, const InputEvent& event) {
  const InputModule& module = event.module;
  const std::string shown = PrintableName(module.path);
  if (!module.named && run.tool.headings) {
    const bool first = module.ordinal == 0;
    WriteInputHeading(run.streams.standard, shown.data(), shown.size(), first);
    if (!run.streams.listing_is_standard) {
      WriteInputHeading(run.streams.listing_file, shown.data(), shown.size(), first);
    }
  }
  ModuleResult result;
  if (event.kind == INPUT_TOO_LARGE) {
    result = run.tool.too_large(module, run.streams);
  } else if (module.same_as >= 0 && run.recordings.count(module.same_as) != 0) {
    result = ReplayModule(run, module);
  } else if (module.repeated) {
    result = RecordModule(run, module);
  } else {
    result = run.tool.run(module, run.streams);
  }
  if (result.status != 0) run.outcome.status = 1;
  if (module.named) {
    // As for the loose file: its message now, its note at the end of the run.
    if (!result.message.empty()) Report(run.streams, result.message);
    run.outcome.named_cut_bodies = result.cut_bodies;
    return;
  }
  if (!result.message.empty()) Report(run.streams, EveryLineAfter(shown + ": ", result.message));
}

void VisitEvent(Run& run, const InputEvent& event) {
  switch (event.kind) {
    case INPUT_MODULE:
    case INPUT_TOO_LARGE:
      VisitModule(run, event);
      return;
    case INPUT_LOADACS:  // (not asked for)
      return;
    case INPUT_NOTE:
      Report(run.streams, "note: " + PrintableName(event.path) + ": " + PrintableName(event.error) + "\n");
      return;
    case INPUT_MEMBER_FAILED:
    case INPUT_ARCHIVE_FAILED:
      run.outcome.status = 1;
      Report(run.streams, std::string(run.tool.failed_text) + PrintableName(event.path) + ": " +
                              PrintableName(event.error) + "\n");
      if (run.tool.failed) run.tool.failed(event.path, event.error, run.streams);
      return;
  }
}

}  // namespace

ModuleRunsOutcome RunInputModules(const InputPath& input, const ModuleTool& tool, TextStreams& streams) {
  Run run{tool, streams, {}, {}};
  const InputSummary summary =
      ForEachInputModule(input, tool.limits, [&run](const InputEvent& event) { VisitEvent(run, event); });
  if (summary.failed) run.outcome.status = 1;
  if (!summary.nothing.empty()) {
    Report(streams, std::string(tool.error_prefix) + PrintableName(summary.nothing) + "\n");
    run.outcome.status = 1;
  }
  return run.outcome;
}

}  // namespace acs
