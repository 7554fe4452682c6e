#include "skarvel/archivelisting.h"

#include <cstdint>
#include <string>

#include "inputs/moduleruns.h"
#include "reader/bytecursor.h"
#include "skarvel/jsonrecords.h"
#include "textout/printablename.h"

namespace acs {

namespace {

// The largest module listed: code offsets and chunk positions are int32, so
// nothing beyond can be addressed.
constexpr int64_t MAX_MODULE_SIZE = INT32_MAX;

// Lists one module; the selectors that chose a body in it are added to
// *matches.
ModuleResult ListModule(const InputModule& module, TextStreams& streams, const SkarvelOptions& options,
                        SelectionMatches* matches) {
  const Outcome outcome =
      Disassemble(MemorySource(module.data, module.size), module.path.c_str(), streams, options,
                  module.member.c_str(), true);
  MergeSelectionMatches(outcome.matches, matches);
  ModuleResult result;
  result.status = outcome.status;
  result.message = outcome.message;
  result.cut_bodies = outcome.cut_bodies;
  if (!module.named && outcome.status == 0) result.message += CutNote(outcome.cut_bodies);
  if (!options.json) return result;
  if (outcome.status == 0) {
    result.head_bytes = JsonDocumentHead(module.path).size();
    return result;
  }
  // A document cut by the failure ends its line; the record says what is
  // missing. Both where the documents go: the listing's stream.
  TextOut& json = ListingText(streams);
  if (TextWritten(json) > 0 && LastWritten(json) != '\n') WriteLiteral(json, "\n");
  const int64_t before = TextWritten(json);
  WriteJsonErrorRecord(json, module.path, outcome.message);
  result.tail_bytes = static_cast<size_t>(TextWritten(json) - before);
  return result;
}

}  // namespace

Outcome DisassembleModules(const InputPath& input, TextStreams& streams, const SkarvelOptions& options) {
  ModuleTool tool;
  tool.limits.max_module_size = MAX_MODULE_SIZE;
  // JSON: one document a line (JSON Lines), each naming its PATH itself.
  tool.headings = !options.json;
  SelectionMatches matches;
  tool.run = [&options, &matches](const InputModule& module, TextStreams& out) {
    return ListModule(module, out, options, &matches);
  };
  tool.too_large = [&options](const InputModule& module, TextStreams& out) {
    ModuleResult result;
    result.status = 1;
    // Told from the size the archive states, before the module is read.
    result.message = (module.size > 0 ? "too large: " + std::to_string(module.size) + " bytes"
                                      : std::string("too large: more than ") + std::to_string(MAX_MODULE_SIZE) +
                                            " bytes") +
                     "; at most " + std::to_string(MAX_MODULE_SIZE) + " can be listed\n";
    if (options.json) WriteJsonErrorRecord(ListingText(out), module.path, result.message);
    return result;
  };
  tool.head = [](const InputModule& module, TextOut& out) {
    const std::string head = JsonDocumentHead(module.path);
    WriteText(out, head.data(), head.size());
  };
  tool.tail = [](const InputModule& module, const ModuleResult& result, TextOut& out) {
    WriteJsonErrorRecord(out, module.path, result.message);
  };
  if (options.json) {
    tool.failed = [](const std::string& path, const std::string& error, TextStreams& out) {
      WriteJsonErrorRecord(ListingText(out), path, error);
    };
  }
  const ModuleRunsOutcome runs = RunInputModules(input, tool, streams);
  Outcome outcome;
  outcome.status = runs.status;
  outcome.cut_bodies = runs.named_cut_bodies;
  outcome.matches = std::move(matches);
  return outcome;
}

}  // namespace acs
