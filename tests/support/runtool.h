// Running the built tools from tests, and scratch files for their inputs.
#pragma once

#include <string>
#include <vector>

namespace acs {

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; 128 + signal number when killed by a signal
};

// Runs `program` with `args` (argv[1]...), standard input from /dev/null.
// `argv0` replaces argv[0] when not empty.
RunResult RunTool(const std::string& program, const std::vector<std::string>& args,
                  const std::string& argv0 = "");

// The two built tools of this build tree, run as RunTool runs a program.
RunResult RunSkarvel(const std::vector<std::string>& args);
RunResult RunChunkview(const std::vector<std::string>& args, const std::string& argv0 = "");

// A fresh directory below the test's temporary directory, removed at exit.
std::string ScratchDir();
// Writes `bytes` to a file named `name` in a fresh scratch directory and returns its path.
std::string WriteScratchFile(const std::string& name, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);
// The lines of `text` without their newlines; a last line without one
// counts too.
std::vector<std::string> SplitLines(const std::string& text);
bool FileExists(const std::string& path);

}  // namespace acs
