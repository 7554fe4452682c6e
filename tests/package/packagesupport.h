// Shared pieces of the installation tests: the programs they run, the two
// tools as built, and the example files the build wrote.
#pragma once

#include <string>
#include <vector>

#ifndef SKARVEL_EXE
#define SKARVEL_EXE ""
#endif
#ifndef CHUNKVIEW_EXE
#define CHUNKVIEW_EXE ""
#endif

// A tool and the path of its built program; the path is empty while the
// tool's target does not exist yet.
struct BuiltTool {
  const char* name;
  const char* exe;
};
inline const BuiltTool BUILT_TOOLS[] = {
    {"skarvel",   SKARVEL_EXE  },
    {"chunkview", CHUNKVIEW_EXE}
};

// The manual page sources, by command.
inline const char* const COMMANDS[] = {"skarvel", "chunkview"};
std::string ManPageSource(const std::string& command);

// The names of the example object files in the build, sorted.
std::vector<std::string> ExampleNames();

std::vector<std::string> SplitLines(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);

// Fails the current test (and returns false) when a system program that the
// test runs was not found when the build was configured.
bool HaveProgram(const char* path, const char* name);
