// skarvel's run: `skarvel <input> [output]`. The one place where a failure
// becomes a message on standard error and an exit status.
#pragma once

#include <cstdint>
#include <string>

#include "bytecursor.h"
#include "textout.h"

// skarvel's message for a failed read or seek: "Failed to seek to offset
// %lld: %s" or "Failed to read %lld bytes: %s" (no newline).
std::string FailureMessage(const ReadError& error);

// The whole program. Returns the exit status: 0, 1 on every failure, 2 for a
// wrong argument count. Never exits.
int RunSkarvel(int argc, const char* const* argv);

// How one disassembly ended.
struct Outcome {
  int status = 0;        // 0, or 1
  std::string message;   // what goes to standard error (empty when nothing does)
  bool stopped = false;  // a failure ended the run early: the streams are not checked
};

// Loads the file from `source` and writes the format line and the chunk list
// to streams.standard and the listing to ListingText(streams); `inputname` is
// the path named in the not-an-object-file message. Flushes nothing: the
// caller finishes the streams. For in-process runs (tests, fuzzing) on a
// MemorySource, and for RunSkarvel on a descriptor.
// What the listing shows: the default listing; the annotated one
// (--annotate: whole bodies with what the code means as comments); or one
// JSON document (--json: nothing else on standard output, the format line
// and the chunk list included). `full` (--full) lists bodies whole.
enum ListingKind : uint8_t { LISTING_PLAIN, LISTING_ANNOTATED, LISTING_JSON };
struct ListingOptions {
  ListingKind kind = LISTING_PLAIN;
  bool full = false;
};

Outcome Disassemble(const ByteSource& source, const char* inputname, TextStreams& streams,
                    const ListingOptions& options = {});
