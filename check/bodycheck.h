// The second reading of a module: its code, body by body, for what breaks
// the engine inside one module (jumps, case tables, calls, string indexes,
// unknown pcodes, unreachable code) and for the scripts it starts, which are
// looked up among the scripts of the modules it runs with.
#pragma once

#include <cstdint>
#include <string>
#include <functional>
#include <vector>

#include "check/check.h"

namespace acs {

// The scripts that the module's code can start: those of the modules it
// runs with. `find` gives the parameter count of the script of `number`,
// or of `name` (upper case) when that is given; false when none of those
// modules defines it.
struct VisibleScripts {
  std::function<bool(int32_t number, const std::string* name, int32_t* param_count)> find;
};

// Checks every body of the module, adding the findings to `findings` (in no
// particular order). `visible` is null where the modules it runs with are
// not known (a library that no map of the inputs loads): its script starts
// are then not looked up.
void CheckBodies(const unsigned char* data, size_t size, const VisibleScripts* visible,
                 std::vector<Finding>& findings);

}  // namespace acs
