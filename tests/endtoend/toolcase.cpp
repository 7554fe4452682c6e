#include "tests/endtoend/toolcase.h"

#include <gtest/gtest.h>

namespace acs {

std::string ShellQuote(const std::string& text) {
  // Appended piece by piece: GCC 12 at -O3 takes "'" + text + "'" for an
  // overlapping copy (-Wrestrict).
  std::string quoted = "'";
  quoted += text;
  quoted += "'";
  return quoted;
}

RunResult RunShellIn(const std::string& dir, const std::string& command) {
  std::string line = "cd ";
  line += ShellQuote(dir);
  line += " && ";
  line += command;
  return RunTool("/bin/sh", {"-c", line});
}

std::string LibraryWad(const std::string& name, const std::string& module) {
  const int64_t size = static_cast<int64_t>(module.size());
  auto entry = [](int64_t position, int64_t length, const std::string& lump) {
    return Le32(position) + Le32(length) + lump + std::string(8 - lump.size(), '\0');
  };
  return "PWAD" + Le32(3) + Le32(12 + size) + module + entry(0, 0, "A_START") + entry(12, size, name) +
         entry(0, 0, "A_END");
}

}  // namespace acs
