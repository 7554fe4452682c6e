// The second reading of a module: its code, body by body, for what breaks
// the engine inside one module (jumps, case tables, calls, string indexes,
// unknown pcodes, unreachable code) and for the scripts it starts, which are
// looked up among the scripts of the modules it runs with.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/check.h"

namespace acs {

// The scripts of every module that runs together with the one checked: by
// number and by name (upper case), each with the parameter count of its
// first definition.
struct VisibleScripts {
  std::unordered_map<int32_t, int32_t> numbers;
  std::unordered_map<std::string, int32_t> names;
};

// Checks every body of the module, adding the findings to `findings` (in no
// particular order). `visible` is null where the modules it runs with are
// not known (a library that no map of the inputs loads): its script starts
// are then not looked up.
void CheckBodies(const unsigned char* data, size_t size, const VisibleScripts* visible,
                 std::vector<Finding>& findings);

}  // namespace acs
