/*
 * Runs a program as a child process, gathers its two output streams until both end, and reduces
 * its wait status to one number. RunSkarvel and RunChunkview go through RunTool with a fixed
 * program path. WriteScratchFile takes a new directory from ScratchDir for its file, so equal
 * names do not collide. The directories are recorded in one static list behind ScratchDirs, which
 * an exit handler walks to delete them.
 */
#include "tests/support/runtool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace acs {

namespace {

std::vector<std::string>& ScratchDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

void RemoveScratchDirs() {
  std::error_code ignored;
  for (const std::string& dir : ScratchDirs()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

RunResult RunTool(const std::string& program, const std::vector<std::string>& args,
                  const std::string& argv0) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int dev_null = open("/dev/null", O_RDONLY);
    dup2(dev_null, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<char*> argv;
    std::string name = argv0.empty() ? program : argv0;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers inherited through fork, so the
    // child does not delete the parent's scratch directories.
    _exit(127);
  }
  // While the parent held these write ends open, its reads would never see end of file and the
  // loop below would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  // Both pipes are drained together: a child blocked on a full error pipe would otherwise stall a
  // parent waiting for output.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the stream that is still open can go on alone.
        fds[i].fd = -1;
        open--;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    // A child killed by SIGKILL (9) gives 137.
    result.status = 128 + WTERMSIG(wstatus);
  }
  return result;
}

RunResult RunSkarvel(const std::vector<std::string>& args) { return RunTool(SKARVEL_EXE, args); }

RunResult RunChunkview(const std::vector<std::string>& args, const std::string& argv0) {
  return RunTool(CHUNKVIEW_EXE, args, argv0);
}

std::string ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/acstest.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Registered once, for the first directory. The ScratchDirs() call here constructs the list
  // before the handler is registered, so at exit the handler runs before the list is destroyed.
  if (ScratchDirs().empty()) std::atexit(RemoveScratchDirs);
  ScratchDirs().push_back(pattern);
  return pattern;
}

std::string WriteScratchFile(const std::string& name, const std::string& bytes) {
  std::string path = ScratchDir() + "/" + name;
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps over the newline: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a".
    start = end + 1;
  }
  return lines;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace acs
