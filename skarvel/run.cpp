#include "run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "annotate.h"
#include "json.h"
#include "listing.h"
#include "loader.h"
#include "moduleinfo.h"

namespace {

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(args);
  return text;
}

Outcome Failure(std::string message) { return {1, std::move(message), true}; }

const char* const ALLOCATION_FAILURE = "Failed to allocate memory: Cannot allocate memory";

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The run after the arguments are checked and the input is open; the
// streams are set up, the listing file (if any) open.
Outcome DisassembleAndFinish(int inputfd, const char* inputname, TextStreams& streams,
                             const ListingOptions& options) {
  Outcome outcome = Disassemble(DescriptorSource(inputfd), inputname, streams, options);
  if (outcome.stopped) {
    // A failure: what was written until then stays written.
    FlushText(streams.standard);
    if (!streams.listingisstandard) CloseText(streams.listingfile);
    return outcome;
  }
  if (!streams.listingisstandard) {
    const int error = CloseText(streams.listingfile);
    if (error != 0) {
      FlushText(streams.standard);
      return Failure(outcome.message + Printed("Failed to close output: %s", strerror(error)));
    }
  }
  // (The not-an-object-file message, if any, comes first on standard error.)
  const int error = FinishText(streams.standard);
  if (error != 0) return Failure(outcome.message + Printed("Failed to close output: %s", strerror(error)));
  return outcome;
}

Outcome RunOnFiles(const char* inputpath, const char* listingpath, TextStreams& streams,
                   const ListingOptions& options) {
  FILE* input = fopen(inputpath, "rb");
  if (input == nullptr) return Failure(Printed("Failed to open %s: %s", inputpath, strerror(errno)));
  struct InputCloser {
    FILE* file;
    ~InputCloser() { fclose(file); }
  } closer{input};
  if (!OpenText(&streams.standard, FileSink(stdout))) return Failure(ALLOCATION_FAILURE);
  int listingfd = STDOUT_FILENO;
  if (listingpath != nullptr) {
    struct stat in {};
    struct stat out {};
    struct stat standard {};
    const bool named = stat(listingpath, &out) == 0;
    // Opening the input itself for writing would empty it before it is read.
    if (named && fstat(fileno(input), &in) == 0 && SameFile(in, out)) {
      return Failure(Printed("Failed to open %s: %s", listingpath, "is the input file"));
    }
    // A path naming standard output's own file (/dev/stdout, or the file it
    // is redirected to) takes the listing in the standard output stream,
    // after the chunk list, as without a path: reopening it would truncate
    // what `>>` appends to and write over the chunk list.
    if (!(named && fstat(STDOUT_FILENO, &standard) == 0 && SameFile(standard, out))) {
      FILE* file = fopen(listingpath, "w");
      if (file == nullptr) return Failure(Printed("Failed to open %s: %s", listingpath, strerror(errno)));
      if (!OpenText(&streams.listingfile, FileSink(file))) {
        fclose(file);
        return Failure(ALLOCATION_FAILURE);
      }
      streams.listingisstandard = false;
      listingfd = fileno(file);
    }
  }
  // A pipe takes the listing in blocks of the stream's size instead of the
  // system's default 64 KiB.
  RequestPipeBuffer(listingfd, TEXT_BUFFER_SIZE);
  return DisassembleAndFinish(fileno(input), inputpath, streams, options);
}

// The format line's text, for the annotated summary and JSON.
const char* FormatName(const Program& program) {
  if (!program.chunked) return "Hexen";
  return program.encoding == ENCODING_BIG ? "ZDoom Big" : "ZDoom Small";
}

// Takes skarvel's options out of the arguments, wherever they stand; the
// rest are the operands, in order.
void TakeOptions(int argc, const char* const* argv, ListingOptions* options,
                 std::vector<const char*>* operands) {
  for (int i = 1; i < argc; i++) {
    const std::string_view arg = argv[i];
    if (arg == "--annotate") {
      options->kind = LISTING_ANNOTATED;
    } else if (arg == "--json") {
      options->kind = LISTING_JSON;
    } else if (arg == "--full") {
      options->full = true;
    } else {
      operands->push_back(argv[i]);
    }
  }
}

}  // namespace

std::string FailureMessage(const ReadError& error) {
  const char* reason = error.systemerror != 0 ? strerror(error.systemerror) : "unexpected end of file";
  if (error.kind == READERROR_SEEK) {
    return Printed("Failed to seek to offset %" PRId64 ": %s", error.position, reason);
  }
  return Printed("Failed to read %" PRId64 " bytes: %s", error.size, reason);
}

Outcome Disassemble(const ByteSource& source, const char* inputname, TextStreams& streams,
                    const ListingOptions& options) {
  try {
    Cursor code = OpenCursor(source);
    // JSON is the only text of its run: the format line and the chunk list
    // go nowhere.
    TextOut nowhere;
    if (options.kind == LISTING_JSON && !OpenText(&nowhere, NowhereSink(), MAX_RESERVE)) {
      return Failure(ALLOCATION_FAILURE);
    }
    const Program program =
        LoadProgram(code, options.kind == LISTING_JSON ? nowhere : streams.standard);
    if (Failed(code)) return Failure(FailureMessage(code.error));
    if (!program.isobjectfile) {
      // The listing stays empty; the run still ends as an error.
      return {1, Printed("ERROR: %s is not a compiled ACS file.\n", inputname), false};
    }
    Cursor text = OpenCursor(source);
    // The run's record holds a whole body (some 9 KiB): on the heap.
    auto run = std::make_unique<ListingRun>(
        ListingRun{program, code, text, ListingText(streams), {}, options.full});
    if (options.kind == LISTING_PLAIN) {
      PrintFunctions(*run);
      if (!Failed(code) && !Failed(text)) PrintScripts(*run);
    } else {
      const ModuleInfo info = ReadModuleInfo(program, text);
      if (Failed(text)) return Failure(FailureMessage(text.error));
      if (options.kind == LISTING_ANNOTATED) {
        PrintAnnotatedListing(*run, info, FormatName(program));
      } else {
        PrintJsonDocument(*run, info, FormatName(program), inputname);
      }
    }
    if (Failed(code)) return Failure(FailureMessage(code.error));
    if (Failed(text)) return Failure(FailureMessage(text.error));
    return {};
  } catch (const std::bad_alloc&) {
    return Failure(ALLOCATION_FAILURE);
  }
}

int RunSkarvel(int argc, const char* const* argv) {
  ListingOptions options;
  std::vector<const char*> operands;
  TakeOptions(argc, argv, &options, &operands);
  if (operands.size() != 1 && operands.size() != 2) {
    fputs("Usage: skarvel <input> [output]\n", stdout);
    return 2;
  }
  Outcome outcome;
  try {
    TextStreams streams;
    outcome = RunOnFiles(operands[0], operands.size() == 2 ? operands[1] : nullptr, streams, options);
  } catch (const std::bad_alloc&) {
    outcome = Failure(ALLOCATION_FAILURE);
  }
  if (!outcome.message.empty()) {
    fputs(outcome.message.c_str(), stderr);
    fflush(stderr);
  }
  return outcome.status;
}
