#include "skarvel/checkrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "format/container.h"
#include "reader/archives.h"
#include "reader/wad.h"
#include "check/check.h"
#include "check/modulenames.h"
#include "check/report.h"
#include "textout/printablename.h"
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
  // The size first, so that the bytes take one allocation of their size and
  // not the doubling of a growing string (twice the file at its peak). A
  // file that says nothing of its size (a pipe) grows as it is read.
  struct stat status {};
  if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
    if (status.st_size > INT32_MAX) {
      fclose(file);
      *error = "Failed to read " + path + ": file too large";
      return false;
    }
    bytes->reserve(static_cast<size_t>(status.st_size));
  }
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, n);
  const bool failed = ferror(file) != 0;
  const int code = errno;
  fclose(file);
  if (failed) *error = "Failed to read " + path + ": " + strerror(code);
  return !failed;
}

// A lump or member name without the suffix that tells two of one name
// apart ("#" and an index, which makes a WAD lump's name longer than the
// eight bytes a lump name has).
std::string WithoutRepeat(const std::string& name, bool wad) {
  const size_t mark = name.find('#');
  if (mark == std::string::npos || (wad && name.size() <= WAD_NAME_SIZE)) return name;
  return name.substr(0, mark);
}

// What the engine calls a module of an archive, and whether it is a map's,
// a library or neither. A WAD's lumps are "MAP01/BEHAVIOR" or "MYLIB"; a
// ZIP's or 7z's members "acs/mylib.o".
CheckModule ArchiveModule(const InputModule& found, const InputPath& input) {
  CheckModule module;
  module.path = found.path;
  module.data = found.data;
  module.size = found.size;
  const bool wad = input.kind == ARCHIVE_WAD || found.container != input.file;
  const size_t slash = found.member.find('/');
  if (wad && slash != std::string::npos) {
    const bool behavior = WithoutRepeat(found.member.substr(slash + 1), true) == "BEHAVIOR";
    module.role = behavior ? ROLE_MAP : ROLE_OTHER;
    module.lump = UpperCase(found.member.substr(0, slash));
  } else {
    module.role = found.library ? ROLE_LIBRARY : ROLE_OTHER;
    module.lump = wad ? UpperCase(WithoutRepeat(found.member, true)) : LumpNameOf(WithoutRepeat(found.member, false));
  }
  return module;
}

struct Inputs {
  std::vector<InputPath> paths;
  bool failed = false;  // an input or a member could not be read
  bool first_pass = true;
};

// One pass over every module of the inputs. Failures are reported in the
// first pass only (the second meets the same ones).
void VisitInputs(Inputs& inputs, const FeedVisitor& visit) {
  auto report = [&](const std::string& message, bool failure) {
    if (!inputs.first_pass) return;
    fflush(stdout);
    fprintf(stderr, "%s\n", PrintableName(message).c_str());
    inputs.failed = inputs.failed || failure;
  };
  InputLimits limits;
  limits.max_module_size = INT32_MAX;
  limits.loadacs = true;
  for (const InputPath& input : inputs.paths) {
    if (input.kind == ARCHIVE_NONE) {
      std::string bytes;
      std::string error;
      if (input.bytes != nullptr) {
        bytes = *input.bytes;
      } else if (!ReadWholeFile(input.file, &bytes, &error)) {
        report(error, true);
        continue;
      }
      if (!IsObjectModule(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        report("ERROR: " + input.file + " is not a compiled ACS file.", true);
        continue;
      }
      visit.module({input.file, LumpNameOf(input.file), ROLE_LOOSE,
                    reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
      continue;
    }
    // A WAD entry that names the bytes of an earlier one comes without them.
    std::unordered_map<int64_t, std::string> repeated;
    const InputSummary summary = ForEachInputModule(input, limits, [&](const InputEvent& event) {
      const InputModule& found = event.module;
      switch (event.kind) {
        case INPUT_MODULE: {
          if (found.repeated) repeated[found.ordinal].assign(reinterpret_cast<const char*>(found.data), found.size);
          CheckModule module = ArchiveModule(found, input);
          if (found.same_as >= 0) {
            const std::string& bytes = repeated[found.same_as];
            module.data = reinterpret_cast<const unsigned char*>(bytes.data());
            module.size = bytes.size();
          }
          visit.module(module);
          return;
        }
        case INPUT_LOADACS:
          visit.loadacs(found.path, std::string(reinterpret_cast<const char*>(found.data), found.size));
          return;
        case INPUT_TOO_LARGE:
          report("Failed to read " + found.path + ": larger than " + std::to_string(INT32_MAX) + " bytes", true);
          return;
        case INPUT_NOTE:
          report("note: " + event.path + ": " + event.error, false);
          return;
        case INPUT_MEMBER_FAILED:
        case INPUT_ARCHIVE_FAILED:
          report("Failed to read " + event.path + ": " + event.error, true);
          return;
      }
    });
    // An archive without modules has nothing to check: said, not failed.
    if (!summary.nothing.empty()) report("note: " + summary.nothing, false);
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
    Inputs inputs;
    for (const char* file : files) {
      InputPath input = ResolveInputPath(file);
      // Standard input is read once, for both passes.
      if (std::string(file) == "-") {
        std::string error;
        if (!ReadStandardInput(STDIN_FILENO, input, error)) {
          fprintf(stderr, "Failed to read standard input: %s\n", error.c_str());
          inputs.failed = true;
          continue;
        }
      }
      inputs.paths.push_back(std::move(input));
    }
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
