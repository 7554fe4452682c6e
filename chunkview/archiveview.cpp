#include "chunkview/archiveview.h"

#include <cstdio>
#include <string>

namespace acs {

namespace {

// The largest module whose size fits the int32 sizes and offsets of the
// image, as for a loose file.
constexpr size_t MAX_MODULE_SIZE = INT32_MAX;

// A message on standard error, after what the output has so far, so that
// on a terminal it shows where it happened.
void Report(TextOut& out, const std::string& text) {
  FlushText(out);
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

}  // namespace

int ViewModules(const InputPath& input, const ChunkviewOptions& options, TextOut& out) {
  ModuleSource source = OpenModules(input);
  int modules = 0;
  int status = 0;
  bool broken = false;
  for (;;) {
    const ModuleStep step = NextModule(source);
    if (step.kind == STEP_END) break;
    if (step.kind != STEP_MODULE) {
      Report(out, "error: failed to read " + step.path + ": " + step.error + "\n");
      status = 1;
      broken = broken || step.kind == STEP_ARCHIVE_FAILED;
      continue;
    }
    if (!step.named) WriteInputHeading(out, step.path.data(), step.path.size(), modules == 0);
    modules++;
    if (step.size > MAX_MODULE_SIZE) {
      WriteLiteral(out, "error: file too large: ");
      WriteText(out, step.path.data(), step.path.size());
      WriteLiteral(out, " (");
      WriteInt(out, static_cast<int64_t>(step.size));
      WriteLiteral(out, " bytes; at most ");
      WriteInt(out, static_cast<int64_t>(MAX_MODULE_SIZE));
      WriteLiteral(out, " can be viewed)\n");
      status = 1;
      continue;
    }
    if (ViewImage(step.data, static_cast<int32_t>(step.size), options, out) != 0) status = 1;
  }
  if (modules == 0 && !broken) {
    const std::string path = input.member.empty() ? input.file : input.file + ":" + input.member;
    Report(out, "error: no object module in " + path + "\n");
    status = 1;
  }
  return status;
}

}  // namespace acs
