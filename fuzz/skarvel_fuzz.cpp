// Fuzz target of the disassembler: arbitrary bytes go through the loader
// (signature, marker, chunk walk, scripts, functions, name lists), the
// decoder and the printer of every body, in process.
//
// Each input is disassembled twice: once from memory and once from a file
// through the buffered positioned reader (a memfd, so nothing touches the
// disk). Both runs must write the same listing and end the same way; a
// difference is a fault of the reader even when nothing crashes.
//
// A run that would end the process through the single failure exit leaves
// it by an exception instead, so the objects on the way are destroyed and
// the next run starts from a clean state.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver.h"
#include "file.h"
#include "program.h"

namespace {

struct FailedRun {
  std::string message;
};

void LeaveRun(const char* message) { throw FailedRun{message}; }

// The listing is hashed as it is written, not kept: a small input can make
// a large listing.
struct Digest {
  uint64_t hash = 14695981039346656037ULL;
  uint64_t bytes = 0;
};

// Kept out of the coverage and address instrumentation: it runs for every
// byte of every listing and has nothing to find.
__attribute__((no_sanitize("coverage", "address"))) ssize_t HashWrite(void* cookie,
                                                                     const char* data,
                                                                     size_t size) {
  auto* digest = static_cast<Digest*>(cookie);
  for (size_t i = 0; i < size; i++) {
    digest->hash = (digest->hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
  }
  digest->bytes += size;
  return static_cast<ssize_t>(size);
}

struct Outcome {
  Digest listing;
  bool failed = false;
  std::string message;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.listing.hash == b.listing.hash && a.listing.bytes == b.listing.bytes &&
         a.failed == b.failed && a.message == b.message;
}

// The input as a file: one memory-backed descriptor, rewritten per input.
FILE* OpenAsFile(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("skarvel-fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
  FILE* file = fdopen(dup(fd), "rb");
  if (file == nullptr) __builtin_trap();
  return file;
}

Outcome Disassemble(const uint8_t* data, size_t size, bool fromfile) {
  ResetSkarvel();
  failhook = LeaveRun;
  inputfilename = "fuzz-input";
  FILE* file = nullptr;
  if (fromfile) {
    file = OpenAsFile(data, size);
    SetInput(file);
  } else {
    SetInputBuffer(data, size);
  }
  Outcome outcome;
  FILE* listingfile = fopencookie(&outcome.listing, "w", {nullptr, HashWrite, nullptr, nullptr});
  if (listingfile == nullptr) __builtin_trap();
  SetOutput(listingfile);
  try {
    ReadProgram();
    PrintFunctions();
    PrintScripts();
    CloseOutput();
    FinishStandardOutput();
  } catch (const FailedRun& failure) {
    outcome.failed = true;
    outcome.message = failure.message;
  }
  // CloseOutput closes the listing and forgets it; a failure before that
  // leaves it open.
  if (output != nullptr) fclose(listingfile);
  if (file != nullptr) fclose(file);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome frommemory = Disassemble(data, size, false);
  const Outcome fromfile = Disassemble(data, size, true);
  if (!(frommemory == fromfile)) {
    std::fprintf(stderr,
                 "the listing differs between memory and file input: %llu bytes, hash %016llx, "
                 "%s%s; and %llu bytes, hash %016llx, %s%s\n",
                 static_cast<unsigned long long>(frommemory.listing.bytes),
                 static_cast<unsigned long long>(frommemory.listing.hash),
                 frommemory.failed ? "failed: " : "completed", frommemory.message.c_str(),
                 static_cast<unsigned long long>(fromfile.listing.bytes),
                 static_cast<unsigned long long>(fromfile.listing.hash),
                 fromfile.failed ? "failed: " : "completed", fromfile.message.c_str());
    __builtin_trap();
  }
  return 0;
}
