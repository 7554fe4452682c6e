// Runs one program as the tests do (MeasureTool: standard output counted
// through a pipe, peak memory and processor time from wait4, killed after a
// wall-clock limit) and prints one line of figures:
//
//   runmeasured [-t SECONDS] [-v BYTES] PROGRAM [ARGS...]
//     -t  wall-clock limit (default 10); a killed run says "did not end"
//     -v  RLIMIT_AS of the child, like `ulimit -v` (which takes KiB)
//
// Output: wall and processor seconds, peak resident MiB, status, bytes of
// standard output, and the first line of standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/measure.h"

int main(int argc, char** argv) {
  using namespace acs;
  MeasureOptions options;
  options.timeout = 10;
  options.keep_head = 0;
  options.keep_tail = 0;
  int i = 1;
  while (i + 1 < argc && argv[i][0] == '-') {
    if (std::strcmp(argv[i], "-t") == 0) {
      options.timeout = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "-v") == 0) {
      options.address_limit = std::atoll(argv[i + 1]);
    } else {
      break;
    }
    i += 2;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: runmeasured [-t SECONDS] [-v BYTES] PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::vector<std::string> args(argv + i + 1, argv + argc);
  const Measurement m = MeasureTool(argv[i], args, options);
  std::string message = m.err.substr(0, m.err.find('\n'));
  if (message.size() > 120) message = message.substr(0, 120) + "...";
  std::string status = m.timed_out ? "did not end" : std::to_string(m.status);
  std::printf("wall %7.3f s  cpu %7.3f s  rss %8.1f MiB  status %-12s out %12llu  %s\n", m.wall, m.cpu,
              static_cast<double>(m.peak_rss) / 1048576.0, status.c_str(),
              static_cast<unsigned long long>(m.out_bytes), message.c_str());
  return 0;
}
