// Small mods for the tests of skarvel --check, written with the object
// writer and the WAD and ZIP writers: a module is described by its scripts,
// functions, variables and libraries, each body a few instructions in the
// big encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writer/objwriter.h"

namespace acs {

struct BodyPlan {
  // Writes the body's instructions; `here` is the file offset of its first
  // byte, `bodies` the offsets of every body of the module in the order they
  // are listed (functions, then scripts), for jumps between them.
  std::function<void(CodeWriter& code, const std::vector<int>& bodies)> emit;
};

struct ScriptPlan {
  int number = 0;    // negative: a named script (`name`)
  std::string name;
  int params = 0;
  BodyPlan body;
};

struct FunctionPlan {
  std::string name;
  int params = 0;
  bool returns = false;
  bool imported = false;  // no code: FUNC's code offset 0
  BodyPlan body;
};

struct ModulePlan {
  bool library = false;  // an ALIB chunk
  std::vector<ScriptPlan> scripts;
  std::vector<FunctionPlan> functions;
  std::vector<std::string> strings;
  std::vector<std::string> loads;
  std::vector<std::string> exports;                   // MEXP
  std::vector<std::pair<int, int>> arrays;            // ARAY: index, size
  std::vector<std::pair<int, std::string>> imported_variables;  // MIMP: index, name
  struct ImportedArray {
    int index;
    int size;
    std::string name;
  };
  std::vector<ImportedArray> imported_arrays;  // AIMP
};

std::string BuildModule(const ModulePlan& plan);

// Bodies.
BodyPlan Terminate();                                  // TERMINATE
BodyPlan Instructions(const std::vector<std::vector<int64_t>>& rows);  // {pcode, operands...} rows, then nothing

}  // namespace acs
