// The large-input fuzz targets of both tools. The fuzz input is not an object
// file but a description of one (fuzz/largefile.h): a few hundred bytes
// that expand into a sparse file of up to 2^31 + 1 MiB with up to 4 MiB of
// data, so that the fuzzer reaches what inputs of a few KiB cannot:
// positions and sizes near 2^31, counts whose multiples overflow, long
// tails without a terminator, and many repetitions of a chunk.
//
// This is what the two targets share: skarvel_large_fuzz.cpp gives the
// expanded file to skarvel as a memfd that it reads by position (through
// its whole command line, RunSkarvel with the /proc/self/fd path, or in
// process through Disassemble, by the description's mode byte);
// chunkview_large_fuzz.cpp gives its first 16 MiB to ViewImage (chunkview
// reads the whole file into memory, so a larger image would only cost
// memory), and a file of 2^31 bytes or more to RunChunkview, which must
// refuse it. Output goes nowhere: an in-process stream over the nowhere
// sink, or standard output redirected to /dev/null around the call.
//
// What is a finding: a crash or sanitizer report, a run that does not end
// within the fuzzer's -timeout, more memory than -rss_limit_mb or one
// allocation beyond -malloc_limit_mb (fuzz/run sets them), a status other
// than 0 or 1, or (skarvel in process) a status 1 without one of its
// failure messages. Three kinds of file are skipped, since their time says
// nothing about a fault: those whose correct output is itself huge (the
// bound of EstimateWork above WORK_BUDGET: many entries each printing a
// long name or body), and those that list more than ITEM_BUDGET entries or
// names that fit in the file (a name table of 2^29 offsets in a 2 GiB hole
// takes an instrumented skarvel about a minute, read correctly; the
// regression tests cover that shape in both builds), and, in the modes that
// go through whole bodies, files whose bodies may hold more than
// ITEM_BUDGET instructions (WholeBodyInstructions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/largefile.h"

namespace acs {

// About 256 MiB of output: a few seconds of a correct instrumented run.
constexpr int64_t WORK_BUDGET = int64_t{256} << 20;
// About 4 million entries or names: well under a second instrumented.
constexpr int64_t ITEM_BUDGET = int64_t{1} << 22;
// The largest image chunkview is given.
constexpr int64_t VIEW_MAX = int64_t{16} << 20;

// The expanded file as a memfd, rewritten per input (the truncation to 0
// frees the last input's pages). Traps when it cannot be written.
int LargeFileDescriptor(const LargeFile& file);
// "/proc/self/fd/N": the path a whole-program run opens.
std::string ProcPath(int fd);
// Runs a tool's whole program with standard output and standard error
// going to /dev/null, and returns its status.
int RunSilenced(int (*run)(int, const char* const*), const std::vector<std::string>& args);

}  // namespace acs
