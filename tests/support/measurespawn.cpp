// The small process between a measuring test and the tool it measures:
//
//   measurespawn <result fd> <address limit> <program> [args...]
//
// It starts the program (standard input, output and error are its own,
// which the test has set up), waits for it, and writes one line to the
// result descriptor: the wait status, the peak resident set in KiB and the
// user and system time in microseconds. It exists because Linux counts a
// process's resident memory at fork as part of its peak: a tool forked
// straight from a test that has just built a 300 MB input would report the
// test's memory as its own. Forked from this process, the tool starts from
// a few hundred KiB. An address limit above 0 is the tool's RLIMIT_AS.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) return 127;
  const int result_fd = std::atoi(argv[1]);
  const long long address_limit = std::atoll(argv[2]);
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    close(result_fd);
    if (address_limit > 0) {
      rlimit limit{};
      limit.rlim_cur = static_cast<rlim_t>(address_limit);
      limit.rlim_max = static_cast<rlim_t>(address_limit);
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%d %ld %lld %lld\n", status, usage.ru_maxrss,
                              static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
                              static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec);
  if (n <= 0 || write(result_fd, line, static_cast<size_t>(n)) != n) return 127;
  return 0;
}
