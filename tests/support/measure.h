// Running a built tool as a separate process and measuring what it costs:
// wall time, and the processor time and peak resident memory of the tool
// (from wait4 in measurespawn, the small process that starts it), with its
// standard output counted as it streams (never kept whole unless asked),
// an optional address-space limit and a wall-time limit after which the
// tool is killed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace acs {

// The tests are built with the same flags as the tools they run, so the
// test program's own sanitizer setting tells how the tools were built.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool TOOLS_UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool TOOLS_UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool TOOLS_UNDER_ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool TOOLS_UNDER_ADDRESS_SANITIZER = false;
#endif

struct MeasureOptions {
  // Standard output goes into a pipe that this side counts, unless
  // `stdout_path` names a file: it is then opened for writing (created,
  // truncated, or appended to with `append_stdout`) and handed to the child.
  std::string stdout_path;
  bool append_stdout = false;
  // How much of the start and of the end of the piped output to keep
  // (SIZE_MAX for the whole of it).
  size_t keep_head = 4096;
  size_t keep_tail = 4096;
  // Count every byte value of the piped output (costs a pass over it).
  bool histogram = false;
  // RLIMIT_AS of the child in bytes; 0 leaves the limit as it is.
  int64_t address_limit = 0;
  // Wall-clock limit in seconds; the child is killed with SIGKILL after it.
  double timeout = 120;
};

struct Measurement {
  int status = -1;         // exit status; 128 + signal number when killed by a signal
  bool timed_out = false;   // killed for running past the wall-clock limit
  std::string err;         // standard error, at most the first 1 MiB
  uint64_t out_bytes = 0;   // bytes written to the output pipe
  std::string out_head;     // its first `keep_head` bytes
  std::string out_tail;     // its last `keep_tail` bytes
  std::array<uint64_t, 256> out_counts{};  // per byte value, with `histogram`
  double wall = 0;         // seconds from fork to reaping
  double cpu = 0;          // user + system seconds of the child
  int64_t peak_rss = 0;     // bytes: the child's maximum resident set size
};

Measurement MeasureTool(const std::string& program, const std::vector<std::string>& args,
                        const MeasureOptions& options = {});

// The cost of one command at 2x against the same command at 1x: the runs
// alternate 1x, 2x, 1x, 2x, ..., 1x (`runs` runs at 2x), and each 2x run's
// ratio is its processor time over the mean of the 1x runs just before and
// just after it, so that each ratio compares runs made under the same load
// at about the same moment. Peak memory is the highest of each size's runs.
struct ScaledCost {
  std::vector<double> ratios;  // one per 2x run
  double cpu[2] = {0, 0};      // the fastest run at 1x and at 2x
  double wall[2] = {0, 0};
  int64_t peak_rss[2] = {0, 0};
  int status[2] = {-1, -1};
  bool consistent = true;  // every run of a size ended as its first did, none was killed
};

struct ToolCommand {
  std::string program;
  std::vector<std::string> args;
};

ScaledCost MeasureScaled(const ToolCommand& single, const ToolCommand& twice, int runs,
                         const MeasureOptions& options);
// The median of the ratios (0 when there are none).
double MedianRatio(const ScaledCost& cost);

// The cost checks at twice the size (their reasons are given in
// tests/hostile/complexity_test.cpp): at most COST_MARGIN times the
// processor time and the peak memory of 1x. Below COST_TIME_FLOOR seconds
// at 1x a ratio can be noise, and below COST_MEMORY_FLOOR bytes a peak can
// vary by a buffer: the floor then stands for the 1x figure.
constexpr double COST_MARGIN = 2.3;
constexpr double COST_TIME_FLOOR = 0.05;
constexpr int64_t COST_MEMORY_FLOOR = int64_t{8} << 20;

// The median ratio within the margin, or, below the floor at 1x, the
// fastest 2x run within the margin of the floor. Near the floor either is
// enough: the fastest 1x run can fall just under it while the median ratio
// shows a linear cost, and a cost that grows faster fails both.
bool TimeWithinMargin(const ScaledCost& cost);
bool MemoryWithinMargin(const ScaledCost& cost);
// Both, with the figures for a failure's message in *why.
bool CostWithinMargin(const ScaledCost& cost, std::string* why);

// MeasureScaled, and while the cost is not within the margins, up to
// `rounds` - 1 more rounds: the ratios of all of them count, and the
// fastest runs and the lowest peaks. A burst of load cannot fail the
// check, and a cost that grows faster than linear cannot pass it.
ScaledCost MeasureScaledInRounds(const ToolCommand& single, const ToolCommand& twice, int runs, int rounds,
                                 const MeasureOptions& options);

// Bytes free for an unprivileged user on the file system holding `path`.
int64_t FreeDiskBytes(const std::string& path);

// A directory for large scratch files: $TMPDIR or /tmp.
std::string ScratchBase();

}  // namespace acs
