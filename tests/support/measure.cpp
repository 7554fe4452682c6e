/*
 * Runs a program under a time limit and judges how its cost grows when the input doubles. A run
 * goes through a helper process: the parent drains the output pipes, reaps the helper, then reads
 * the tool's status, processor time and peak memory from a third pipe. The scaling functions
 * alternate small and large runs, collect ratios and best figures in a ScaledCost, and the margin
 * checks decide from that, with further rounds only while a check fails.
 */
#include "tests/support/measure.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace acs {

namespace {

// The most standard error that is kept. What comes after it is still read and dropped, so the tool
// does not block on a full pipe.
constexpr size_t MAX_STDERR = size_t{1} << 20;

// The monotonic clock does not jump when the system time is set, so differences stay valid as
// durations.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What the parent keeps of the piped standard output.
struct OutputCounter {
  const MeasureOptions& options;
  Measurement& result;
};

// Keeps the first and last bytes of a stream that arrives in pieces of any size, without storing
// the middle. With keep_tail 4, a tail of "abcd" followed by "ef" becomes "abcdef" and is cut to
// "cdef"; a piece of 4 bytes or more replaces the tail outright.
void TakeOutput(OutputCounter& counter, const char* data, size_t n) {
  Measurement& m = counter.result;
  const MeasureOptions& o = counter.options;
  if (m.out_head.size() < o.keep_head) {
    m.out_head.append(data, std::min(n, o.keep_head - m.out_head.size()));
  }
  if (o.keep_tail > 0) {
    if (n >= o.keep_tail) {
      m.out_tail.assign(data + n - o.keep_tail, o.keep_tail);
    } else {
      m.out_tail.append(data, n);
      if (m.out_tail.size() > o.keep_tail) m.out_tail.erase(0, m.out_tail.size() - o.keep_tail);
    }
  }
  if (o.histogram) {
    for (size_t i = 0; i < n; i++) m.out_counts[static_cast<unsigned char>(data[i])]++;
  }
  m.out_bytes += n;
}

}  // namespace

Measurement MeasureTool(const std::string& program, const std::vector<std::string>& args,
                        const MeasureOptions& options) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  const bool pipe_out = options.stdout_path.empty();
  int out_file = -1;
  if (pipe_out) {
    // Close-on-exec keeps the original pipe ends out of the started programs; the copies made by
    // dup2 do not inherit the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  } else {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.append_stdout ? O_APPEND : O_TRUNC);
    out_file = open(options.stdout_path.c_str(), flags, 0644);
    if (out_file < 0) throw std::runtime_error("cannot open " + options.stdout_path);
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  int result_pipe[2] = {-1, -1};
  if (pipe2(result_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // The tool is started by measurespawn, a small process of its own (see
  // measurespawn.cpp for why): test -> measurespawn -> tool.
  std::vector<std::string> words = {MEASURE_SPAWN_EXE, "3", std::to_string(options.address_limit), program};
  words.insert(words.end(), args.begin(), args.end());
  // These pointers refer to the strings in words, which must not change from here until execv.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A group of its own, so that a timeout kills the tool too.
    setpgid(0, 0);
    const int dev_null = open("/dev/null", O_RDONLY);
    dup2(dev_null, 0);
    dup2(pipe_out ? out_pipe[1] : out_file, 1);
    dup2(err_pipe[1], 2);
    // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the flag
    // is cleared by hand when the pipe already is descriptor 3.
    if (result_pipe[1] == 3) {
      fcntl(3, F_SETFD, 0);
    } else {
      dup2(result_pipe[1], 3);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; with no report on the result pipe, the parent then throws.
    _exit(127);
  }
  // The parent must give up its write ends, or reading would never reach end of file.
  if (pipe_out) close(out_pipe[1]);
  if (out_file >= 0) close(out_file);
  close(err_pipe[1]);
  close(result_pipe[1]);
  // The group kill reaches the tool as well as the helper; the second kill covers a child that has
  // not yet made its group.
  auto killall = [pid] {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  };

  Measurement result;
  OutputCounter counter{options, result};
  // poll ignores negative descriptors, so a file as standard output, or a pipe already closed,
  // needs no special case.
  pollfd fds[2] = {{pipe_out ? out_pipe[0] : -1, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open = pipe_out ? 2 : 1;
  std::vector<char> buffer(size_t{1} << 20);
  bool killed = false;
  while (open > 0) {
    // After a kill there is no deadline left, and poll waits until the pipes close.
    int wait = -1;
    if (!killed) {
      const double left = options.timeout - (Now() - start);
      if (left <= 0) {
        killall();
        killed = true;
        result.timed_out = true;
        continue;
      }
      // The extra millisecond keeps a small remainder from becoming a zero wait and a busy loop:
      // 0.0004 s left gives 1 ms. The cap keeps the value within int.
      wait = static_cast<int>(std::min(left * 1000 + 1, 1e6));
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      // Any event leads to a read, including a hang-up without data, where read returns 0 and the
      // pipe is closed below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        const auto size = static_cast<size_t>(n);
        if (i == 0) {
          TakeOutput(counter, buffer.data(), size);
        } else if (result.err.size() < MAX_STDERR) {
          result.err.append(buffer.data(), std::min(size, MAX_STDERR - result.err.size()));
        }
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
      }
    }
  }
  // Both pipes are closed: the tool has ended, or closed them and goes on.
  int wstatus = 0;
  // The time limit still holds here, so the wait polls every millisecond; once killed, the child
  // is sure to end and a blocking wait will do.
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, killed ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (!killed && Now() - start > options.timeout) {
      killall();
      killed = true;
      result.timed_out = true;
    }
    if (!killed) usleep(1000);
  }
  result.wall = Now() - start;
  // The tool's figures, from measurespawn; none when it was killed.
  char line[160] = {};
  const ssize_t n = read(result_pipe[0], line, sizeof line - 1);
  close(result_pipe[0]);
  int tool_status = 0;
  long long rss_kb = 0;
  long long user_us = 0;
  long long system_us = 0;
  // The first number is a raw wait status, hence the macros below. All four must parse before any
  // figure is used.
  if (n > 0 && std::sscanf(line, "%d %lld %lld %lld", &tool_status, &rss_kb, &user_us, &system_us) == 4) {
    result.cpu = static_cast<double>(user_us + system_us) * 1e-6;
    result.peak_rss = rss_kb * 1024;
    if (WIFEXITED(tool_status)) {
      result.status = WEXITSTATUS(tool_status);
    } else if (WIFSIGNALED(tool_status)) {
      // The shell's convention: a tool ended by signal 9 gets status 137.
      result.status = 128 + WTERMSIG(tool_status);
    }
  } else if (killed) {
    result.status = 128 + SIGKILL;
  } else {
    throw std::runtime_error("measurespawn did not report on " + program);
  }
  return result;
}

// Runs alternate 1x, 2x, 1x, 2x, 1x, and each ratio divides a large run by the mean of the small
// runs on either side, which evens out a steady drift in machine speed. With 0.9 s before, 1.1 s
// after and 2.1 s between, the ratio is 2.1. A timeout or changed status ends the loop.
ScaledCost MeasureScaled(const ToolCommand& single, const ToolCommand& twice, int runs,
                         const MeasureOptions& options) {
  ScaledCost cost;
  auto take = [&](int k, const Measurement& m, bool first) {
    if (m.timed_out || (!first && m.status != cost.status[k])) cost.consistent = false;
    if (first) {
      cost.status[k] = m.status;
      cost.cpu[k] = m.cpu;
      cost.wall[k] = m.wall;
    }
    // Time keeps the fastest run, as disturbance mostly adds to it; memory keeps the highest peak.
    cost.cpu[k] = std::min(cost.cpu[k], m.cpu);
    cost.wall[k] = std::min(cost.wall[k], m.wall);
    cost.peak_rss[k] = std::max(cost.peak_rss[k], m.peak_rss);
  };
  Measurement before = MeasureTool(single.program, single.args, options);
  take(0, before, true);
  for (int run = 0; run < runs && cost.consistent; run++) {
    const Measurement large = MeasureTool(twice.program, twice.args, options);
    take(1, large, run == 0);
    const Measurement after = MeasureTool(single.program, single.args, options);
    take(0, after, false);
    // The lower bound avoids dividing by zero when the small runs are too short to register
    // processor time.
    cost.ratios.push_back(large.cpu / std::max((before.cpu + after.cpu) / 2, 1e-6));
    before = after;
  }
  return cost;
}

double MedianRatio(const ScaledCost& cost) {
  if (cost.ratios.empty()) return 0;
  std::vector<double> sorted = cost.ratios;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Very short runs give noisy ratios, so a high median still passes if the 1x time is below the
// floor and the 2x time is within the margin of that floor.
bool TimeWithinMargin(const ScaledCost& cost) {
  if (MedianRatio(cost) <= COST_MARGIN) return true;
  return cost.cpu[0] < COST_TIME_FLOOR && cost.cpu[1] <= COST_MARGIN * COST_TIME_FLOOR;
}

bool MemoryWithinMargin(const ScaledCost& cost) {
  return static_cast<double>(cost.peak_rss[1]) <=
         COST_MARGIN * static_cast<double>(std::max(cost.peak_rss[0], COST_MEMORY_FLOOR));
}

// The explanation is written on success too, so why must not be null.
bool CostWithinMargin(const ScaledCost& cost, std::string* why) {
  const bool time = TimeWithinMargin(cost);
  const bool memory = MemoryWithinMargin(cost);
  *why = "median ratio " + std::to_string(MedianRatio(cost)) + "; processor time " + std::to_string(cost.cpu[0]) +
         " s at 1x, " + std::to_string(cost.cpu[1]) + " s at 2x (fastest runs); peak memory " +
         std::to_string(cost.peak_rss[0]) + " bytes at 1x, " + std::to_string(cost.peak_rss[1]) + " at 2x";
  return time && memory;
}

// Ratios from all rounds are pooled, so the median is taken over every pair so far. Peak memory is
// the lowest of the rounds' own maxima, so one inflated round does not decide the result.
ScaledCost MeasureScaledInRounds(const ToolCommand& single, const ToolCommand& twice, int runs, int rounds,
                                 const MeasureOptions& options) {
  ScaledCost cost = MeasureScaled(single, twice, runs, options);
  for (int round = 1; round < rounds && cost.consistent && !(TimeWithinMargin(cost) && MemoryWithinMargin(cost));
       round++) {
    const ScaledCost more = MeasureScaled(single, twice, runs, options);
    cost.ratios.insert(cost.ratios.end(), more.ratios.begin(), more.ratios.end());
    for (int k = 0; k < 2; k++) {
      cost.cpu[k] = std::min(cost.cpu[k], more.cpu[k]);
      cost.wall[k] = std::min(cost.wall[k], more.wall[k]);
      cost.peak_rss[k] = std::min(cost.peak_rss[k], more.peak_rss[k]);
    }
    cost.consistent = cost.consistent && more.consistent && more.status[0] == cost.status[0];
  }
  return cost;
}

int64_t FreeDiskBytes(const std::string& path) {
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) != 0) return 0;
  // Counts the blocks available to unprivileged users; a failed query reports 0, the same as a
  // full disk.
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

std::string ScratchBase() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace acs
