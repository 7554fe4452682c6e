/*
 * Refills one process-wide memfd with each expanded input, and runs a tool's main function while
 * descriptors 1 and 2 point at /dev/null, putting both back before it returns the status.
 */
#include "fuzz/largeharness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace acs {

int LargeFileDescriptor(const LargeFile& file) {
  // Later calls return this same descriptor with new contents, so a caller must not close it.
  static const int fd = memfd_create("large-fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || !WriteLargeFile(fd, file)) __builtin_trap();
  return fd;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int RunSilenced(int (*run)(int, const char* const*), const std::vector<std::string>& args) {
  static const int dev_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  if (dev_null < 0 || saved_out < 0 || saved_err < 0) __builtin_trap();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  dup2(dev_null, 1);
  dup2(dev_null, 2);
  const int status = run(static_cast<int>(args.size()), argv.data());
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  return status;
}

}  // namespace acs
