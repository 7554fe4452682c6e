#include "skarvel/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "skarvel/archivelisting.h"
#include "skarvel/checkrun.h"
#include "skarvel/disassemble.h"
#include "skarvel/listingfile.h"
#include "skarvel/options.h"
#include "skarvel_version.h"
#include "textout/printablename.h"

namespace acs {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open regular file may be replaced by a listing: its first
// bytes begin as a listing does (BeginsAsListing). A read error is a no.
bool HoldsListing(int fd) {
  std::string head(LISTING_PROBE_SIZE, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return BeginsAsListing(head, got < LISTING_PROBE_SIZE);
}

// Opens the listing file for writing, emptied. A path that names no
// regular file (a new file, a device such as /dev/null, a pipe) is opened
// as fopen(path, "w") opens it. An existing regular file is opened without
// emptying it and looked at first: only an empty file or an earlier listing
// may be replaced; any other (source, an object file, an archive, notes),
// and one that cannot be read, so that nothing can be told of it, is left as
// it is, with *refused set and nullptr returned. A listing that can be read
// but not written fails with the system's reason.
FILE* OpenListing(const char* path, bool existing_file, bool* refused) {
  *refused = false;
  if (!existing_file) return fopen(path, "w");
  int fd = open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  const int write_error = fd < 0 ? errno : 0;
  if (fd < 0) fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *refused = true;
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && !HoldsListing(fd))) {
    close(fd);
    *refused = true;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    // Replaced by something else since it was looked at: as a new path.
    close(fd);
    return fopen(path, "w");
  }
  if (write_error != 0) {
    close(fd);
    errno = write_error;
    return nullptr;
  }
  FILE* file = nullptr;
  // Back to blocking writes, then emptied.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 && ftruncate(fd, 0) == 0) {
    file = fdopen(fd, "w");
  }
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

// The run after the arguments are checked and the input is open; the
// streams are set up, the listing file (if any) open.
Outcome DisassembleAndFinish(int input_fd, const InputPath& input, TextStreams& streams,
                             const SkarvelOptions& options) {
  // A loose file is read through the descriptor; an archive's modules are
  // read one by one into memory.
  // Standard input was read whole into memory.
  Outcome outcome;
  if (input.kind != ARCHIVE_NONE) {
    outcome = DisassembleModules(input, streams, options);
  } else if (input.bytes) {
    outcome = Disassemble(MemorySource(reinterpret_cast<const unsigned char*>(input.bytes->data()),
                                       input.bytes->size()),
                          input.file.c_str(), streams, options);
  } else {
    outcome = Disassemble(DescriptorSource(input_fd), input.file.c_str(), streams, options, input.file.c_str());
  }
  if (outcome.stopped) {
    // A failure: what was written until then stays written.
    FlushText(streams.standard);
    if (!streams.listing_is_standard) CloseText(streams.listing_file);
    return outcome;
  }
  if (!streams.listing_is_standard) {
    const int error = CloseText(streams.listing_file);
    if (error != 0) {
      FlushText(streams.standard);
      return FailureOutcome(outcome.message + Printed("Failed to close output: %s\n", strerror(error)));
    }
  }
  // (The not-an-object-file message, if any, comes first on standard error.)
  const int error = FinishText(streams.standard);
  if (error != 0) return FailureOutcome(outcome.message + Printed("Failed to close output: %s\n", strerror(error)));
  return outcome;
}

Outcome RunOnFiles(const InputPath& input_file, const char* listing_path, TextStreams& streams,
                   const SkarvelOptions& options) {
  const char* input_path = input_file.file.c_str();
  FILE* input = nullptr;  // none for standard input, which is in memory
  if (!input_file.bytes) {
    input = fopen(input_path, "rb");
    if (input == nullptr) return FailureOutcome(Printed("Failed to open %s: %s\n", PrintableName(input_path).c_str(), strerror(errno)));
  }
  struct InputCloser {
    FILE* file;
    ~InputCloser() {
      if (file != nullptr) fclose(file);
    }
  } closer{input};
  if (!OpenText(&streams.standard, FileSink(stdout))) return FailureOutcome(ALLOCATION_FAILURE);
  int listing_fd = STDOUT_FILENO;
  if (listing_path != nullptr) {
    struct stat in {};
    struct stat out {};
    struct stat standard {};
    const bool named = stat(listing_path, &out) == 0;
    // Opening the input itself for writing would empty it before it is read.
    if (named && input != nullptr && fstat(fileno(input), &in) == 0 && SameFile(in, out)) {
      return FailureOutcome(Printed("Failed to open %s: %s\n", PrintableName(listing_path).c_str(), "is the input file"));
    }
    // A path naming standard output's own file (/dev/stdout, or the file it
    // is redirected to) takes the listing in the standard output stream,
    // after the chunk list, as without a path: reopening it would truncate
    // what `>>` appends to and write over the chunk list.
    if (!(named && fstat(STDOUT_FILENO, &standard) == 0 && SameFile(standard, out))) {
      bool refused = false;
      FILE* file = OpenListing(listing_path, named && S_ISREG(out.st_mode), &refused);
      if (refused) {
        return FailureOutcome(Printed("Failed to open %s: refusing to overwrite a file that is not a listing\n",
                               PrintableName(listing_path).c_str()));
      }
      if (file == nullptr) return FailureOutcome(Printed("Failed to open %s: %s\n", PrintableName(listing_path).c_str(), strerror(errno)));
      if (!OpenText(&streams.listing_file, FileSink(file))) {
        fclose(file);
        return FailureOutcome(ALLOCATION_FAILURE);
      }
      streams.listing_is_standard = false;
      listing_fd = fileno(file);
    }
  }
  // A pipe takes the listing in blocks of the stream's size instead of the
  // system's default 64 KiB.
  RequestPipeBuffer(listing_fd, TEXT_BUFFER_SIZE);
  return DisassembleAndFinish(input != nullptr ? fileno(input) : -1, input_file, streams, options);
}

}  // namespace

int RunSkarvel(int argc, const char* const* argv) {
  OccupyClosedStandardDescriptors();
  const ScannedArguments scanned = ScanSkarvelArguments(argc, argv);
  switch (scanned.outcome) {
    case SCAN_HELP:
      fputs(HelpText().c_str(), stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    case SCAN_VERSION:
      fputs("skarvel " SKARVEL_VERSION "\n", stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    case SCAN_UNKNOWN:
      fprintf(stderr, "skarvel: unknown option: %s\n%s", scanned.unknown, UsageText().c_str());
      return 2;
    case SCAN_NO_VALUE:
      fprintf(stderr, "skarvel: option requires a value: %s\n%s", scanned.unknown, UsageText().c_str());
      return 2;
    case SCAN_RUN:
      break;
  }
  // --check takes every file name as an input, all of them one mod.
  if (scanned.options.check) {
    if (scanned.files.empty()) {
      fputs(UsageText().c_str(), stdout);
      return 2;
    }
    return RunCheck(scanned.files, scanned.options.json);
  }
  if (scanned.files.size() != 1 && scanned.files.size() != 2) {
    fputs(UsageText().c_str(), stdout);
    return 2;
  }
  Outcome outcome;
  try {
    TextStreams streams;
    // "-" is standard input, read whole (a file named "-" is "./-", or
    // "-" after "--").
    InputPath input;
    std::string error;
    bool read = true;
    if (std::strcmp(scanned.files[0], "-") != 0) {
      input = ResolveInputPath(scanned.files[0]);
    } else {
      read = ReadStandardInput(STDIN_FILENO, input, error);
    }
    outcome = !read ? FailureOutcome(Printed("Failed to read standard input: %s\n", error.c_str()))
                  : RunOnFiles(input, scanned.files.size() == 2 ? scanned.files[1] : nullptr, streams,
                               scanned.options);
  } catch (const std::bad_alloc&) {
    outcome = FailureOutcome(ALLOCATION_FAILURE);
  }
  // After the listing, a completed run says how many bodies it cut, and
  // which selectors chose nothing.
  if (outcome.status == 0) outcome.message += CutNote(outcome.cut_bodies);
  if (!outcome.stopped && outcome.matches.applied) {
    const std::string unmatched = UnmatchedSelections(scanned.options, outcome.matches);
    if (!unmatched.empty()) {
      outcome.message += unmatched;
      outcome.status = 1;
    }
  }
  if (!outcome.message.empty()) {
    fputs(outcome.message.c_str(), stderr);
    fflush(stderr);
  }
  return outcome.status;
}

}  // namespace acs
