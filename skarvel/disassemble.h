// One module's disassembly, as both the loose file and every module of an
// archive run it (run.cpp and archivelisting.cpp), and the messages a run
// ends with.
#pragma once

#include <string>

#include "analysis/module.h"
#include "analysis/selection.h"
#include "reader/bytecursor.h"
#include "skarvel/options.h"
#include "textout/textout.h"

namespace acs {

// skarvel's message for a failed read or seek: "Failed to seek to offset
// %lld: %s" or "Failed to read %lld bytes: %s", and a newline.
std::string FailureMessage(const ReadError& error);

// skarvel's message for a cut file: "Failed to read PART at offset N: EXTENT
// past the end of the file (SIZE bytes)", and a newline.
std::string CutMessage(const CutPart& cut);

// How one disassembly ended.
struct Outcome {
  int status = 0;        // 0, or 1
  std::string message;   // what goes to standard error (empty when nothing does)
  bool stopped = false;  // a failure ended the run early: the streams are not checked
  int64_t cut_bodies = 0;  // bodies cut at the 101-instruction limit
  // The --script and --function selectors that chose a body (in the modules
  // that were listed).
  SelectionMatches matches;
};

// Loads the file from `source` and writes the format line and the chunk list
// to streams.standard and the listing to ListingText(streams); `input_name` is
// the path named in the not-an-object-file message. Flushes nothing: the
// caller finishes the streams. For in-process runs (tests, fuzzing) on a
// MemorySource, and for RunSkarvel on a descriptor. `origin` is where the
// module came from, for the name of a library in --source: an archive
// member's or lump's name ("acs/foo.o", "A_START/DYC"...) with `is_member`, or
// a loose file's path; nullptr when unknown (standard input).
Outcome Disassemble(const ByteSource& source, const char* input_name, TextStreams& streams,
                    const SkarvelOptions& options = {}, const char* origin = nullptr, bool is_member = false);

// The line a run that cut bodies ends with on standard error; empty for none.
std::string CutNote(int64_t cut_bodies);

// The messages for the selectors that chose no body, one line each:
// "skarvel: --script 7 matches no script"; empty when every one did.
std::string UnmatchedSelections(const SkarvelOptions& options, const SelectionMatches& matches);

// The run's failure with `message`: status 1, the run stopped.
Outcome FailureOutcome(std::string message);

// The message for memory that could not be had.
inline constexpr const char* ALLOCATION_FAILURE = "Failed to allocate memory: Cannot allocate memory\n";

// printf into a string.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace acs
