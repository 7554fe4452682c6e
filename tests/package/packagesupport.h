// Shared pieces of the installation tests: the programs they run, the two
// tools as built, and the example files the build wrote.
#pragma once

#include <string>
#include <vector>

namespace acs {

// A tool and the path of its built program.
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

// The names of the example files in the build (the object files and the
// WAD file that holds two of them), sorted.
std::vector<std::string> ExampleNames();

bool StartsWith(const std::string& text, const std::string& prefix);

// The names of the sections of the ELF program at `path`, or an empty list
// when the file is not a 64-bit ELF file whose section table lies inside it.
std::vector<std::string> ElfSectionNames(const std::string& path);

// Fails the current test (and returns false) when a system program that the
// test runs was not found when the build was configured.
bool HaveProgram(const char* path, const char* name);

}  // namespace acs
