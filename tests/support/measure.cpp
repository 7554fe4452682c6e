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
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr size_t MAX_STDERR = size_t{1} << 20;

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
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

  std::vector<std::string> copies = args;
  std::string name = program;
  std::vector<char*> argv;
  argv.push_back(name.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(pipeout ? outpipe[1] : outfile, 1);
    dup2(errpipe[1], 2);
    if (options.addresslimit > 0) {
      rlimit limit{};
      limit.rlim_cur = static_cast<rlim_t>(options.addresslimit);
      limit.rlim_max = static_cast<rlim_t>(options.addresslimit);
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pipeout) close(outpipe[1]);
  if (outfile >= 0) close(outfile);
  close(errpipe[1]);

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
        kill(pid, SIGKILL);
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
  // Both pipes are closed: the child has ended, or closed them and goes on.
  int wstatus = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &wstatus, killed ? 0 : WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    if (!killed && Now() - start > options.timeout) {
      kill(pid, SIGKILL);
      killed = true;
      result.timedout = true;
    }
    if (!killed) usleep(1000);
  }
  result.wall = Now() - start;
  result.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  result.peakrss = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

PairedCost MeasurePair(const ToolCommand& a, const ToolCommand& b, int runs,
                       const MeasureOptions& options) {
  PairedCost cost;
  const ToolCommand* commands[2] = {&a, &b};
  for (int run = 0; run < runs; run++) {
    for (int k = 0; k < 2; k++) {
      const Measurement m = MeasureTool(commands[k]->program, commands[k]->args, options);
      if (run == 0) {
        cost.status[k] = m.status;
        cost.cpu[k] = m.cpu;
        cost.wall[k] = m.wall;
      } else {
        if (m.status != cost.status[k]) cost.consistent = false;
        cost.cpu[k] = std::min(cost.cpu[k], m.cpu);
        cost.wall[k] = std::min(cost.wall[k], m.wall);
      }
      cost.peakrss[k] = std::max(cost.peakrss[k], m.peakrss);
      if (m.timedout) {
        cost.consistent = false;
        return cost;
      }
    }
  }
  return cost;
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
