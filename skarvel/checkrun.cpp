#include "skarvel/checkrun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "reader/archives.h"
#include "check/check.h"
#include "check/report.h"
#include "textout/textout.h"

namespace acs {

namespace {

// A loose file read whole; false with the reason in *error.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "Failed to open " + path + ": " + strerror(errno);
    return false;
  }
  bytes->clear();
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  const bool failed = ferror(file) != 0;
  const int code = errno;
  fclose(file);
  if (failed) *error = "Failed to read " + path + ": " + strerror(code);
  return !failed;
}

// What the engine calls a module of an archive, and whether it is a
// library, a map or neither.
CheckModule ArchiveModule(const ModuleStep& step) {
  CheckModule module;
  module.path = step.path;
  module.data = step.data;
  module.size = step.size;
  if (!step.map.empty()) {
    module.role = ROLE_MAP;
    module.lump = LumpNameOf(step.map);
  } else {
    module.role = step.library ? ROLE_LIBRARY : ROLE_OTHER;
    module.lump = LumpNameOf(step.lump);
  }
  return module;
}

struct Inputs {
  const std::vector<const char*>& files;
  bool failed = false;  // an input or a member could not be read
  bool first_pass = true;
  // libarchive, once loaded, stays for the second pass (loading it costs
  // more than checking a small mod).
  std::shared_ptr<const LibarchiveCalls> calls;
};

// One pass over every module of the inputs. Failures are reported in the
// first pass only (the second meets the same ones).
void VisitInputs(Inputs& inputs, const FeedVisitor& visit) {
  auto report = [&](const std::string& message) {
    if (!inputs.first_pass) return;
    fflush(stdout);
    fprintf(stderr, "%s\n", message.c_str());
    inputs.failed = true;
  };
  for (const char* file : inputs.files) {
    const InputPath input = ResolveInputPath(file);
    if (input.kind == ARCHIVE_NONE) {
      std::string bytes;
      std::string error;
      if (!ReadWholeFile(input.file, &bytes, &error)) {
        report(error);
        continue;
      }
      if (!IsObjectModule(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        report("ERROR: " + input.file + " is not a compiled ACS file.");
        continue;
      }
      visit.module({input.file, LumpNameOf(input.file), ROLE_LOOSE,
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
      continue;
    }
    ModuleSource source = OpenModules(input);
    source.loadacs = true;
    if (!inputs.calls) inputs.calls = source.calls;
    for (;;) {
      const ModuleStep step = NextModule(source);
      if (step.kind == STEP_END) break;
      if (step.kind == STEP_LOADACS) {
        visit.loadacs(std::string(reinterpret_cast<const char*>(step.data), step.size));
      } else if (step.kind == STEP_MODULE) {
        visit.module(ArchiveModule(step));
      } else {
        report("Failed to read " + step.path + ": " + step.error);
      }
    }
  }
  inputs.first_pass = false;
}

}  // namespace

int RunCheck(const std::vector<const char*>& files, bool json) {
  try {
    TextOut out;
    if (!OpenText(&out, FileSink(stdout))) {
      fputs("Failed to allocate memory: Cannot allocate memory\n", stderr);
      return 1;
    }
    Inputs inputs{files, false, true, nullptr};
    const CheckSummary summary = CheckMod(
        [&](const FeedVisitor& visit) { VisitInputs(inputs, visit); },
        [&](const ModuleFindings& found) {
          if (json) {
            WriteFindingJson(out, found);
          } else {
            WriteFindingLines(out, found);
          }
        });
    if (json) {
      WriteSummaryJson(out, summary);
    } else {
      WriteSummaryLine(out, summary);
    }
    const int error = FinishText(out);
    if (error != 0) {
      fprintf(stderr, "Failed to close output: %s\n", strerror(error));
      return 1;
    }
    return summary.errors > 0 || inputs.failed ? 1 : 0;
  } catch (const std::bad_alloc&) {
    fflush(stdout);
    fputs("Failed to allocate memory: Cannot allocate memory\n", stderr);
    return 1;
  }
}

}  // namespace acs
