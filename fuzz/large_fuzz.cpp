// Large-input fuzz targets of both tools. The fuzz input is not an object
// file but a description of one (fuzz/largefile.h): a few hundred bytes
// that expand into a sparse file of up to 2^31 + 1 MiB with up to 4 MiB of
// data, so that the fuzzer reaches what inputs of a few KiB cannot:
// positions and sizes near 2^31, counts whose multiples overflow, long
// tails without a terminator, and many repetitions of a chunk.
//
// Built twice from this file: with LARGE_FUZZ_SKARVEL the expanded file is
// a memfd that skarvel reads by position (through its whole command line,
// RunSkarvel with the /proc/self/fd path, or in process through
// Disassemble, by the description's mode byte); with LARGE_FUZZ_CHUNKVIEW
// its first 16 MiB are the image that ViewImage dumps (chunkview reads the
// whole file into memory, so a larger image would only cost memory), and a
// file of 2^31 bytes or more goes through RunChunkview, which must refuse
// it. Output goes nowhere: an in-process stream over the nowhere sink, or
// standard output redirected to /dev/null around the call.
//
// What is a finding: a crash or sanitizer report, a run that does not end
// within the fuzzer's -timeout, more memory than -rss_limit_mb or one
// allocation beyond -malloc_limit_mb (fuzz/run sets them), a status other
// than 0 or 1, or (skarvel in process) a status 1 without one of its
// failure messages. Two kinds of file are skipped, since their time says
// nothing about a fault: those whose correct output is itself huge (the
// bound of EstimateWork above WORK_BUDGET: many entries each printing a
// long name or body), and those that list more than ITEM_BUDGET entries or
// names that fit in the file (a name table of 2^29 offsets in a 2 GiB hole
// takes an instrumented skarvel about a minute, read correctly; the
// regression tests cover that shape in both builds).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "largefile.h"

#if defined(LARGE_FUZZ_SKARVEL)
#include "run.h"
#elif defined(LARGE_FUZZ_CHUNKVIEW)
#include "chunks.h"
#include "entry.h"
#else
#error "define LARGE_FUZZ_SKARVEL or LARGE_FUZZ_CHUNKVIEW"
#endif
#include "textout.h"

namespace {

// About 256 MiB of output: a few seconds of a correct instrumented run.
constexpr int64_t WORK_BUDGET = int64_t{256} << 20;
constexpr int64_t VIEW_MAX = int64_t{16} << 20;
// About 4 million entries or names: well under a second instrumented.
constexpr int64_t ITEM_BUDGET = int64_t{1} << 22;

// The expanded file, rewritten per input; its pages are freed by the
// truncation to 0.
int FileDescriptor(const LargeFile& file) {
  static const int fd = memfd_create("large-fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || !WriteLargeFile(fd, file)) __builtin_trap();
  return fd;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Standard output and standard error go to /dev/null for the length of a
// whole-program run, then back.
struct Silenced {
  int savedout = -1;
  int savederr = -1;
};

Silenced Silence() {
  static const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  Silenced s{dup(1), dup(2)};
  if (devnull < 0 || s.savedout < 0 || s.savederr < 0) __builtin_trap();
  dup2(devnull, 1);
  dup2(devnull, 2);
  return s;
}

void Restore(const Silenced& s) {
  dup2(s.savedout, 1);
  dup2(s.savederr, 2);
  close(s.savedout);
  close(s.savederr);
}

int RunWhole(int (*run)(int, const char* const*), const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const Silenced s = Silence();
  const int status = run(static_cast<int>(args.size()), argv.data());
  Restore(s);
  return status;
}

#if defined(LARGE_FUZZ_SKARVEL)

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void FuzzSkarvel(const LargeFile& file) {
  const int fd = FileDescriptor(file);
  switch (file.mode % 4) {
    case 0:
    case 1: {
      // In process, the listing on standard output or in its own stream.
      TextStreams streams;
      if (!OpenText(&streams.standard, NowhereSink(), MAX_RESERVE)) return;
      streams.listingisstandard = file.mode % 4 == 0;
      if (!streams.listingisstandard && !OpenText(&streams.listingfile, NowhereSink(), MAX_RESERVE)) return;
      const Outcome outcome = Disassemble(DescriptorSource(fd), "fuzz-input", streams);
      FinishText(streams.standard);
      if (!streams.listingisstandard) FinishText(streams.listingfile);
      if (outcome.status == 0 && !outcome.message.empty()) __builtin_trap();
      if (outcome.status == 1 && !StartsWith(outcome.message, "Failed to ") &&
          !StartsWith(outcome.message, "ERROR: ")) {
        std::fprintf(stderr, "status 1 with the message \"%s\"\n", outcome.message.c_str());
        __builtin_trap();
      }
      if (outcome.status != 0 && outcome.status != 1) __builtin_trap();
      break;
    }
    case 2: {
      const int status = RunWhole(RunSkarvel, {"skarvel", ProcPath(fd)});
      if (status != 0 && status != 1) __builtin_trap();
      break;
    }
    default: {
      const int status = RunWhole(RunSkarvel, {"skarvel", ProcPath(fd), "/dev/null"});
      if (status != 0 && status != 1) __builtin_trap();
      break;
    }
  }
}

#else

void FuzzChunkview(const LargeFile& file) {
  ViewerOptions options;
  const int pick = file.mode / 3 % NUM_CHUNK_KINDS;
  const char* kind = pick < NUM_CHUNK_KINDS - 1 ? chunkkinds[pick].name : "SNAM";
  if (file.mode % 3 == 1) {
    options.list = true;
  } else if (file.mode % 3 == 2) {
    options.chunkname = kind;
  }
  if (file.size > INT32_MAX) {
    // Too large to view: refused before anything is read.
    const int fd = FileDescriptor(file);
    std::vector<std::string> args = {"chunkview"};
    if (options.list) args.push_back("-l");
    if (options.chunkname != nullptr) {
      args.push_back("-c");
      args.push_back(options.chunkname);
    }
    args.push_back(ProcPath(fd));
    if (RunWhole(RunChunkview, args) != 1) __builtin_trap();
    return;
  }
  const std::vector<unsigned char> image = LargePrefix(file, VIEW_MAX);
  TextOut out;
  if (!OpenText(&out, NowhereSink(), MAX_RESERVE)) return;
  const int status = ViewImage(image.data(), static_cast<int32_t>(image.size()), options, out);
  if (status != 0 && status != 1) __builtin_trap();
  FinishText(out);
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LargeFile file = ExpandDescription(data, size);
  const LargeWork work = EstimateWork(file, VIEW_MAX);
  if (work.items > ITEM_BUDGET) return -1;
#if defined(LARGE_FUZZ_SKARVEL)
  if (work.skarvel > WORK_BUDGET) return -1;
  FuzzSkarvel(file);
#else
  if (work.chunkview > WORK_BUDGET) return -1;
  FuzzChunkview(file);
#endif
  return 0;
}
