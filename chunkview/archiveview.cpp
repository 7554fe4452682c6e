#include "chunkview/archiveview.h"

#include <cstdint>
#include <string>
#include <utility>

#include "inputs/moduleruns.h"
#include "textout/printablename.h"

namespace acs {

namespace {

// The largest module whose size fits the int32 sizes and offsets of the
// image, as for a loose file.
constexpr int64_t MAX_MODULE_SIZE = INT32_MAX;

}  // namespace

int ViewModules(const InputPath& input, const ChunkviewOptions& options, TextOut& out) {
  ModuleTool tool;
  tool.limits.max_module_size = MAX_MODULE_SIZE;
  tool.failed_text = "error: failed to read ";
  tool.error_prefix = "error: ";
  tool.run = [&options](const InputModule& module, TextStreams& streams) {
    ModuleResult result;
    result.status = ViewImage(module.data, static_cast<int32_t>(module.size), options, streams.standard);
    return result;
  };
  // Told from the size the archive states, before the module is read.
  tool.too_large = [](const InputModule& module, TextStreams& streams) {
    TextOut& text = streams.standard;
    const std::string path = PrintableName(module.path);
    WriteLiteral(text, "error: file too large: ");
    WriteText(text, path.data(), path.size());
    if (module.size > 0) {
      WriteLiteral(text, " (");
      WriteInt(text, static_cast<int64_t>(module.size));
      WriteLiteral(text, " bytes; at most ");
    } else {
      WriteLiteral(text, " (more than ");
    }
    WriteInt(text, MAX_MODULE_SIZE);
    WriteLiteral(text, " can be viewed)\n");
    ModuleResult result;
    result.status = 1;
    return result;
  };
  // The driver writes to a pair of streams; the view has one.
  TextStreams streams;
  streams.standard = std::move(out);
  const ModuleRunsOutcome outcome = RunInputModules(input, tool, streams);
  out = std::move(streams.standard);
  return outcome.status;
}

}  // namespace acs
