// The one archive driver of both tools: every module of an input (a WAD,
// PK3 or PK7 file, ARCHIVE:MEMBER, or an archive on standard input) handed
// to the tool's own per-module function, with what both tools print around
// it: the "==> PATH <==" headings, the messages of failed members and of an
// archive without the modules asked for, and the output of a module whose
// bytes an earlier entry of the same WAD already named, written again from
// a recording instead of being read and parsed again (a directory that
// names one 4 MiB lump 4,000 times costs one parse, not 4,000).
//
// Calls go one way: the tool calls RunInputModules with its functions, this
// calls the reader's ForEachInputModule and the tool's functions; nothing
// here knows a tool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "reader/archives.h"
#include "textout/textout.h"

namespace acs {

// How the tool's function ended for one module.
struct ModuleResult {
  int status = 0;          // 0, or 1
  std::string message;     // for standard error, whole lines; empty for none
  int64_t cut_bodies = 0;  // skarvel: bodies cut at the instruction limit
  // The first `head_bytes` of what the module wrote to the listing's stream
  // (ListingText) name the module (JSON's "path"): for a repeat they are
  // written anew by `head`.
  size_t head_bytes = 0;
  // The last `tail_bytes` there name it too (skarvel's JSON record of a
  // failure): for a repeat they are written anew by `tail`.
  size_t tail_bytes = 0;
};

struct ModuleTool {
  // Writes one module's output to the streams.
  std::function<ModuleResult(const InputModule&, TextStreams&)> run;
  // A module larger than `limits` allows, which was not read.
  std::function<ModuleResult(const InputModule&, TextStreams&)> too_large;
  // Writes the part of the output that names `module` (see head_bytes);
  // may be empty when no output names its module.
  std::function<void(const InputModule&, TextOut&)> head;
  std::function<void(const InputModule&, const ModuleResult&, TextOut&)> tail;
  // After the message of a member or archive that failed: what the output
  // itself says of it (skarvel's JSON record); may be empty.
  std::function<void(const std::string& path, const std::string& error, TextStreams&)> failed;
  InputLimits limits;
  bool headings = true;                          // "==> PATH <==" before each module
  const char* failed_text = "Failed to read ";   // before PATH: REASON
  const char* error_prefix = "";                 // before the message of nothing found
};

struct ModuleRunsOutcome {
  int status = 0;                // 1 when any module, member or the archive failed
  int64_t named_cut_bodies = 0;  // of a module the selection names itself
};

// Runs `tool` on every module `input` names. A module that the selection
// names itself gets no heading and its message comes as the loose file's;
// every other module's message lines come after "PATH: ". Failures and
// notes go to standard error, each as one line naming its PATH, after what
// standard output holds so far. The streams are open; nothing is closed.
ModuleRunsOutcome RunInputModules(const InputPath& input, const ModuleTool& tool, TextStreams& streams);

}  // namespace acs
