#include "tests/endtoend/toolcase.h"

#include <gtest/gtest.h>

#include "writer/wadwriter.h"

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
  WadLayout wad;
  wad.lumps = {Lump("A_START", ""), Lump(name, module), Lump("A_END", "")};
  return BuildWad(wad);
}

}  // namespace acs
