#include "largeharness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int LargeFileDescriptor(const LargeFile& file) {
  static const int fd = memfd_create("large-fuzz-input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || !WriteLargeFile(fd, file)) __builtin_trap();
  return fd;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int RunSilenced(int (*run)(int, const char* const*), const std::vector<std::string>& args) {
  static const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int savedout = dup(1);
  const int savederr = dup(2);
  if (devnull < 0 || savedout < 0 || savederr < 0) __builtin_trap();
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  dup2(devnull, 1);
  dup2(devnull, 2);
  const int status = run(static_cast<int>(args.size()), argv.data());
  dup2(savedout, 1);
  dup2(savederr, 2);
  close(savedout);
  close(savederr);
  return status;
}
