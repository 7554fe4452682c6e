#include "measure.h"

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

namespace {

constexpr size_t MAX_STDERR = size_t{1} << 20;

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

void TakeOutput(OutputCounter& counter, const char* data, size_t n) {
  Measurement& m = counter.result;
  const MeasureOptions& o = counter.options;
  if (m.outhead.size() < o.keephead) {
    m.outhead.append(data, std::min(n, o.keephead - m.outhead.size()));
  }
  if (o.keeptail > 0) {
    if (n >= o.keeptail) {
      m.outtail.assign(data + n - o.keeptail, o.keeptail);
    } else {
      m.outtail.append(data, n);
      if (m.outtail.size() > o.keeptail) m.outtail.erase(0, m.outtail.size() - o.keeptail);
    }
  }
  if (o.histogram) {
    for (size_t i = 0; i < n; i++) m.outcounts[static_cast<unsigned char>(data[i])]++;
  }
  m.outbytes += n;
}

}  // namespace

Measurement MeasureTool(const std::string& program, const std::vector<std::string>& args,
                        const MeasureOptions& options) {
  int outpipe[2] = {-1, -1};
  int errpipe[2] = {-1, -1};
  const bool pipeout = options.stdoutpath.empty();
  int outfile = -1;
  if (pipeout) {
    if (pipe2(outpipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  } else {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.appendstdout ? O_APPEND : O_TRUNC);
    outfile = open(options.stdoutpath.c_str(), flags, 0644);
    if (outfile < 0) throw std::runtime_error("cannot open " + options.stdoutpath);
  }
  if (pipe2(errpipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  int resultpipe[2] = {-1, -1};
  if (pipe2(resultpipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // The tool is started by measurespawn, a small process of its own (see
  // measurespawn.cpp for why): test -> measurespawn -> tool.
  std::vector<std::string> words = {MEASURE_SPAWN_EXE, "3", std::to_string(options.addresslimit), program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A group of its own, so that a timeout kills the tool too.
    setpgid(0, 0);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(pipeout ? outpipe[1] : outfile, 1);
    dup2(errpipe[1], 2);
    if (resultpipe[1] == 3) {
      fcntl(3, F_SETFD, 0);
    } else {
      dup2(resultpipe[1], 3);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pipeout) close(outpipe[1]);
  if (outfile >= 0) close(outfile);
  close(errpipe[1]);
  close(resultpipe[1]);
  auto killall = [pid] {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  };

  Measurement result;
  OutputCounter counter{options, result};
  pollfd fds[2] = {{pipeout ? outpipe[0] : -1, POLLIN, 0}, {errpipe[0], POLLIN, 0}};
  int open = pipeout ? 2 : 1;
  std::vector<char> buffer(size_t{1} << 20);
  bool killed = false;
  while (open > 0) {
    int wait = -1;
    if (!killed) {
      const double left = options.timeout - (Now() - start);
      if (left <= 0) {
        killall();
        killed = true;
        result.timedout = true;
        continue;
      }
      wait = static_cast<int>(std::min(left * 1000 + 1, 1e6));
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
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
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, killed ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (!killed && Now() - start > options.timeout) {
      killall();
      killed = true;
      result.timedout = true;
    }
    if (!killed) usleep(1000);
  }
  result.wall = Now() - start;
  // The tool's figures, from measurespawn; none when it was killed.
  char line[160] = {};
  const ssize_t n = read(resultpipe[0], line, sizeof line - 1);
  close(resultpipe[0]);
  int toolstatus = 0;
  long long rsskb = 0;
  long long userus = 0;
  long long systemus = 0;
  if (n > 0 && std::sscanf(line, "%d %lld %lld %lld", &toolstatus, &rsskb, &userus, &systemus) == 4) {
    result.cpu = static_cast<double>(userus + systemus) * 1e-6;
    result.peakrss = rsskb * 1024;
    if (WIFEXITED(toolstatus)) {
      result.status = WEXITSTATUS(toolstatus);
    } else if (WIFSIGNALED(toolstatus)) {
      result.status = 128 + WTERMSIG(toolstatus);
    }
  } else if (killed) {
    result.status = 128 + SIGKILL;
  } else {
    throw std::runtime_error("measurespawn did not report on " + program);
  }
  return result;
}

ScaledCost MeasureScaled(const ToolCommand& single, const ToolCommand& twice, int runs,
                         const MeasureOptions& options) {
  ScaledCost cost;
  auto take = [&](int k, const Measurement& m, bool first) {
    if (m.timedout || (!first && m.status != cost.status[k])) cost.consistent = false;
    if (first) {
      cost.status[k] = m.status;
      cost.cpu[k] = m.cpu;
      cost.wall[k] = m.wall;
    }
    cost.cpu[k] = std::min(cost.cpu[k], m.cpu);
    cost.wall[k] = std::min(cost.wall[k], m.wall);
    cost.peakrss[k] = std::max(cost.peakrss[k], m.peakrss);
  };
  Measurement before = MeasureTool(single.program, single.args, options);
  take(0, before, true);
  for (int run = 0; run < runs && cost.consistent; run++) {
    const Measurement large = MeasureTool(twice.program, twice.args, options);
    take(1, large, run == 0);
    const Measurement after = MeasureTool(single.program, single.args, options);
    take(0, after, false);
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

int64_t FreeDiskBytes(const std::string& path) {
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) != 0) return 0;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

std::string ScratchBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}
