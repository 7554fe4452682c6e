#include "run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "annotate.h"
#include "cfgdot.h"
#include "checkrun.h"
#include "json.h"
#include "listing.h"
#include "loader.h"
#include "moduleinfo.h"
#include "modules.h"
#include "options.h"
#include "skarvel_version.h"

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

const char* const ALLOCATION_FAILURE = "Failed to allocate memory: Cannot allocate memory\n";

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the open file holds that a listing must not overwrite: an object file
// (one of the three magic values, "ACS" and a zero byte, "ACSE", "ACSe") or
// an archive that may hold them (a WAD, ZIP or 7z file); nullptr for
// anything else. A saved listing begins with "ACS Format:".
const char* KeptContent(int fd) {
  unsigned char magic[8];
  const ssize_t got = pread(fd, magic, sizeof magic, 0);
  if (got >= MAGIC_SIZE && (MagicEquals(magic, MAGIC_HEXEN) || MagicEquals(magic, MAGIC_BIG) ||
                            MagicEquals(magic, MAGIC_SMALL))) {
    return "an object file";
  }
  if (got > 0 && RecogniseArchive(magic, static_cast<size_t>(got)) != ARCHIVE_NONE) return "an archive";
  return nullptr;
}

// Opens the listing file for writing, emptied. An existing regular file is
// opened without emptying it first and looked at: an object file or an
// archive (`skarvel *.o` or `skarvel *.wad` matching two files names one as
// the listing) is left as it is, with *kept naming what it is and nullptr
// returned. Every other path is opened as fopen(path, "w") opens it; so is
// a file that can be written but not read.
FILE* OpenListing(const char* path, bool existingfile, const char** kept) {
  *kept = nullptr;
  if (!existingfile) return fopen(path, "w");
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return fopen(path, "w");
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (*kept = KeptContent(fd)) != nullptr) {
    close(fd);
    return nullptr;
  }
  FILE* file = nullptr;
  if (ftruncate(fd, 0) == 0) file = fdopen(fd, "w");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

// The run after the arguments are checked and the input is open; the
// streams are set up, the listing file (if any) open.
Outcome DisassembleAndFinish(int inputfd, const InputPath& input, TextStreams& streams,
                             const SkarvelOptions& options) {
  // A loose file is read through the descriptor; an archive's modules are
  // read one by one into memory.
  Outcome outcome =
      input.kind == ARCHIVE_NONE
          ? Disassemble(DescriptorSource(inputfd), input.file.c_str(), streams, options)
          : DisassembleModules(input, streams, options);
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
      return Failure(outcome.message + Printed("Failed to close output: %s\n", strerror(error)));
    }
  }
  // (The not-an-object-file message, if any, comes first on standard error.)
  const int error = FinishText(streams.standard);
  if (error != 0) return Failure(outcome.message + Printed("Failed to close output: %s\n", strerror(error)));
  return outcome;
}

Outcome RunOnFiles(const InputPath& inputfile, const char* listingpath, TextStreams& streams,
                   const SkarvelOptions& options) {
  const char* inputpath = inputfile.file.c_str();
  FILE* input = fopen(inputpath, "rb");
  if (input == nullptr) return Failure(Printed("Failed to open %s: %s\n", inputpath, strerror(errno)));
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
      return Failure(Printed("Failed to open %s: %s\n", listingpath, "is the input file"));
    }
    // A path naming standard output's own file (/dev/stdout, or the file it
    // is redirected to) takes the listing in the standard output stream,
    // after the chunk list, as without a path: reopening it would truncate
    // what `>>` appends to and write over the chunk list.
    if (!(named && fstat(STDOUT_FILENO, &standard) == 0 && SameFile(standard, out))) {
      const char* kept = nullptr;
      FILE* file = OpenListing(listingpath, named && S_ISREG(out.st_mode), &kept);
      if (kept != nullptr) {
        return Failure(Printed("Failed to open %s: refusing to overwrite %s\n", listingpath, kept));
      }
      if (file == nullptr) return Failure(Printed("Failed to open %s: %s\n", listingpath, strerror(errno)));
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
  return DisassembleAndFinish(fileno(input), inputfile, streams, options);
}

}  // namespace

std::string FailureMessage(const ReadError& error) {
  const char* reason = error.systemerror != 0 ? strerror(error.systemerror) : "unexpected end of file";
  if (error.kind == READERROR_SEEK) {
    return Printed("Failed to seek to offset %" PRId64 ": %s\n", error.position, reason);
  }
  return Printed("Failed to read %" PRId64 " bytes: %s\n", error.size, reason);
}

namespace {

// The format line's text, for the annotated summary and JSON.
const char* FormatName(const Program& program) {
  if (program.form == FORM_HEXEN) return "Hexen";
  return program.encoding == ENCODING_BIG ? "ZDoom Big" : "ZDoom Small";
}

}  // namespace

Outcome Disassemble(const ByteSource& source, const char* inputname, TextStreams& streams,
                    const SkarvelOptions& options) {
  try {
    Cursor code = OpenCursor(source);
    // JSON, source and a graph are the only text of their run: the format
    // line and the chunk list go nowhere.
    const bool alone = options.json || options.source || options.cfg;
    TextOut nowhere;
    if (alone && !OpenText(&nowhere, NowhereSink(), MAX_RESERVE)) {
      return Failure(ALLOCATION_FAILURE);
    }
    const Program program = LoadProgram(code, alone ? nowhere : streams.standard);
    if (Failed(code)) return Failure(FailureMessage(code.error));
    if (!program.isobjectfile) {
      // The listing stays empty; the run still ends as an error.
      return {1, Printed("ERROR: %s is not a compiled ACS file.\n", inputname), false};
    }
    Cursor text = OpenCursor(source);
    // The run's record holds a whole body (some 9 KiB): on the heap.
    auto run = std::make_unique<ListingRun>(ListingRun{program, code, text, ListingText(streams), {}});
    run->full = options.full;
    if (options.json || options.annotate || options.source || options.cfg) {
      // All of them show every body whole.
      const ModuleInfo info = ReadModuleInfo(program, text);
      if (Failed(text)) return Failure(FailureMessage(text.error));
      if (options.cfg) {
        acs::PrintCfgDocument(*run, info, source);
      } else if (options.json) {
        PrintJsonDocument(*run, info, FormatName(program), inputname);
      } else {
        PrintAnnotatedListing(*run, info, FormatName(program));
      }
    } else {
      PrintFunctions(*run);
      if (!Failed(code) && !Failed(text)) PrintScripts(*run);
    }
    if (Failed(code)) return Failure(FailureMessage(code.error));
    if (Failed(text)) return Failure(FailureMessage(text.error));
    Outcome outcome;
    outcome.cutbodies = run->cutbodies;
    return outcome;
  } catch (const std::bad_alloc&) {
    return Failure(ALLOCATION_FAILURE);
  }
}

std::string CutNote(int64_t cutbodies) {
  if (cutbodies == 0) return "";
  if (cutbodies == 1) return "note: 1 body was cut after 101 instructions; --full lists them whole\n";
  return Printed("note: %" PRId64 " bodies were cut after 101 instructions; --full lists them whole\n",
                 cutbodies);
}

int RunSkarvel(int argc, const char* const* argv) {
  const ScannedArguments scanned = ScanSkarvelArguments(argc, argv);
  switch (scanned.outcome) {
    case SCAN_HELP:
      fputs(HelpText().c_str(), stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    case SCAN_VERSION:
      fputs("skarvel " SKARVEL_VERSION "\n", stdout);
      return fflush(stdout) == 0 ? 0 : 1;
    case SCAN_UNKNOWN:
      fprintf(stderr, "skarvel: unknown option: %s\n%s", scanned.unknown, UsageLine().c_str());
      return 2;
    case SCAN_RUN:
      break;
  }
  // --check takes every file name as an input, all of them one mod.
  if (scanned.options.check) {
    if (scanned.files.empty()) {
      fputs(UsageLine().c_str(), stdout);
      return 2;
    }
    return acs::RunCheck(scanned.files, scanned.options.json);
  }
  if (scanned.files.size() != 1 && scanned.files.size() != 2) {
    fputs(UsageLine().c_str(), stdout);
    return 2;
  }
  Outcome outcome;
  try {
    TextStreams streams;
    outcome = RunOnFiles(ResolveInputPath(scanned.files[0]),
                         scanned.files.size() == 2 ? scanned.files[1] : nullptr, streams, scanned.options);
  } catch (const std::bad_alloc&) {
    outcome = Failure(ALLOCATION_FAILURE);
  }
  // After the listing, a completed run says how many bodies it cut.
  if (outcome.status == 0) outcome.message += CutNote(outcome.cutbodies);
  if (!outcome.message.empty()) {
    fputs(outcome.message.c_str(), stderr);
    fflush(stderr);
  }
  return outcome.status;
}
