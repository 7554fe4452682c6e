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

ModuleResult ListModule(const InputModule& module, TextStreams& streams, const SkarvelOptions& options) {
  const Outcome outcome =
      Disassemble(MemorySource(module.data, module.size), module.path.c_str(), streams, options);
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
  // missing.
  if (TextWritten(streams.standard) > 0 && LastWritten(streams.standard) != '\n') {
    WriteLiteral(streams.standard, "\n");
  }
  const int64_t before = TextWritten(streams.standard);
  WriteJsonErrorRecord(streams.standard, module.path, outcome.message);
  result.tail_bytes = static_cast<size_t>(TextWritten(streams.standard) - before);
  return result;
}

}  // namespace

Outcome DisassembleModules(const InputPath& input, TextStreams& streams, const SkarvelOptions& options) {
  ModuleTool tool;
  tool.limits.max_module_size = MAX_MODULE_SIZE;
  // JSON: one document a line (JSON Lines), each naming its PATH itself.
  tool.headings = !options.json;
  tool.run = [&options](const InputModule& module, TextStreams& out) { return ListModule(module, out, options); };
  tool.too_large = [&options](const InputModule& module, TextStreams& out) {
    ModuleResult result;
    result.status = 1;
    result.message = "Failed to read " + std::to_string(module.size) + " bytes: the module is larger than " +
                     std::to_string(MAX_MODULE_SIZE) + " bytes\n";
    if (options.json) WriteJsonErrorRecord(out.standard, module.path, result.message);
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
      WriteJsonErrorRecord(out.standard, path, error);
    };
  }
  const ModuleRunsOutcome runs = RunInputModules(input, tool, streams);
  Outcome outcome;
  outcome.status = runs.status;
  outcome.cut_bodies = runs.named_cut_bodies;
  return outcome;
}

}  // namespace acs
