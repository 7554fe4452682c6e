// Fuzz target of the disassembler: arbitrary bytes go through the loader
// (signature, marker, chunk walk, scripts, functions, name lists), the
// decoder and the printer of every body, in process.
//
// Each input is disassembled twice: once from memory and once from a file
// through the windowed positioned reader (a memfd, so nothing touches the
// disk). Both runs must write the same text and end the same way; a
// difference is a fault of the reader even when nothing crashes. The last
// byte picks the mode: odd lists every body whole (--full), even cuts bodies
// at 101 instructions; its bits 1 and 2 pick --annotate and --json, bits 3
// and 4 --source and --cfg. Bit 5 runs --check on the input instead, as a
// map that loads itself as a library (its names resolved against its own).
// Bit 6 picks --summary, bit 7 a selection (--script and --function).
// An input that begins as an archive (a WAD, ZIP or 7z file) is walked as
// one instead, from memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "check/check.h"
#include "check/report.h"
#include "reader/archives.h"
#include "skarvel/archivelisting.h"
#include "skarvel/disassemble.h"

namespace acs {

namespace {

struct Result {
  std::string standard;
  std::string listing;
  Outcome outcome;
};

bool operator==(const Result& a, const Result& b) {
  return a.standard == b.standard && a.listing == b.listing && a.outcome.status == b.outcome.status &&
         a.outcome.message == b.outcome.message && a.outcome.stopped == b.outcome.stopped &&
         a.outcome.cut_bodies == b.outcome.cut_bodies && a.outcome.matches.scripts == b.outcome.matches.scripts &&
         a.outcome.matches.functions == b.outcome.matches.functions;
}

// The input as a file: one memory-backed descriptor, rewritten per input.
int InputDescriptor(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("skarvel-fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
  return fd;
}

Result Run(const ByteSource& source, const SkarvelOptions& options) {
  Result result;
  TextStreams streams;
  // Small buffers: the text goes to strings, and a fuzz run is many small runs.
  if (!OpenText(&streams.standard, StringSink(&result.standard), MAX_RESERVE) ||
      !OpenText(&streams.listing_file, StringSink(&result.listing), MAX_RESERVE)) {
    __builtin_trap();
  }
  streams.listing_is_standard = false;
  result.outcome = Disassemble(source, "fuzz-input", streams, options);
  FinishText(streams.standard);
  FinishText(streams.listing_file);
  return result;
}

}  // namespace

}  // namespace acs

namespace {

// --check over the input, twice in one mod: as a map and as a library of
// the name the map may load, and a LOADACS lump that names it and a library
// that is not there, so that every finding is reachable.
void Check(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  acs::TextOut out;
  if (!acs::OpenText(&out, acs::StringSink(&text), acs::MAX_RESERVE)) __builtin_trap();
  acs::CheckModules({{"map", "MAP01", acs::ROLE_MAP, bytes}, {"lib", "LIB", acs::ROLE_LIBRARY, bytes}}, {"lib nolib"},
                    [&](const acs::ModuleFindings& found) {
                      acs::WriteFindingLines(out, found);
                      acs::WriteFindingJson(out, found);
                    });
  acs::FinishText(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace acs;
  if (size > 0 && (data[size - 1] & 32) != 0) {
    Check(data, size);
    return 0;
  }
  SkarvelOptions options;
  options.full = size > 0 && (data[size - 1] & 1) != 0;
  // Bits 1 and 2 pick the annotated listing and the JSON document.
  options.annotate = size > 0 && (data[size - 1] & 2) != 0;
  options.json = size > 0 && (data[size - 1] & 4) != 0;
  options.source = size > 0 && (data[size - 1] & 8) != 0;
  options.cfg = size > 0 && (data[size - 1] & 16) != 0;
  options.summary = size > 0 && (data[size - 1] & 64) != 0;
  // Bit 7: a selection, the script numbered by the byte before (signed) and
  // the first function by its listed name, so both kinds of selector and a
  // selector that chooses nothing are reached.
  const std::string script = size > 1 ? std::to_string(static_cast<int8_t>(data[size - 2])) : std::string();
  if (size > 1 && (data[size - 1] & 128) != 0) {
    options.scripts.push_back(script.c_str());
    options.functions.push_back("_func1");
  }
  // An archive (a WAD, ZIP or 7z file) is walked from memory, as skarvel
  // walks it on standard input, every module listed in turn.
  if (RecogniseArchive(data, size) != ARCHIVE_NONE) {
    InputPath input;
    input.file = "fuzz-input";
    input.kind = RecogniseArchive(data, size);
    input.bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    std::string standard;
    TextStreams streams;
    if (!OpenText(&streams.standard, StringSink(&standard), MAX_RESERVE)) __builtin_trap();
    const Outcome outcome = DisassembleModules(input, streams, options);
    FinishText(streams.standard);
    if (outcome.status != 0 && outcome.status != 1) __builtin_trap();
    return 0;
  }
  const Result from_memory = Run(MemorySource(data, size), options);
  const Result from_file = Run(DescriptorSource(InputDescriptor(data, size)), options);
  if (!(from_memory == from_file)) {
    std::fprintf(stderr,
                 "the output differs between memory and file input: %zu+%zu bytes, status %d, %s; "
                 "and %zu+%zu bytes, status %d, %s\n",
                 from_memory.standard.size(), from_memory.listing.size(), from_memory.outcome.status,
                 from_memory.outcome.message.c_str(), from_file.standard.size(), from_file.listing.size(),
                 from_file.outcome.status, from_file.outcome.message.c_str());
    __builtin_trap();
  }
  return 0;
}
