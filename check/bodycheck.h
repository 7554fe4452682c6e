// The second reading of a module: its code, body by body, for what breaks
// the engine inside one module (jumps, case tables, calls, string indexes,
// unknown pcodes, unreachable code) and for the scripts it starts, which are
// looked up among the scripts of the modules it runs with.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/check.h"

namespace acs {

// The scripts of every module that runs together with the one checked:
// each script number and name (upper case) with the modules that define it
// and their parameter counts, and the sets of modules that run together
// (`groups`, each a map with what it loads); a module's code sees the
// scripts of the members of every group it is in (`in`).
struct ScriptDefiner {
  size_t module = 0;
  int32_t param_count = 0;
};
struct ScriptIndex {
  std::unordered_map<int32_t, std::vector<ScriptDefiner>> numbers;
  std::unordered_map<std::string, std::vector<ScriptDefiner>> names;
  std::vector<std::unordered_set<size_t>> groups;
};
struct VisibleScripts {
  const ScriptIndex* index = nullptr;
  std::vector<size_t> in;  // the groups of the module checked
};

// The parameter count of the first definer that runs with the module, or
// null when none does.
const int32_t* FindVisible(const VisibleScripts& visible, const std::vector<ScriptDefiner>* definers);

// Checks every body of the module, adding the findings to `findings` (in no
// particular order). `visible` is null where the modules it runs with are
// not known (a library that no map of the inputs loads): its script starts
// are then not looked up.
void CheckBodies(const unsigned char* data, size_t size, const VisibleScripts* visible,
                 std::vector<Finding>& findings);

}  // namespace acs
