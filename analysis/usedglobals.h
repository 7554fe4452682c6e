// The world and global variables and arrays that a module's code uses: a
// fact of the module, not of one body, for the views that declare them
// (--source writes `world int 3:worldvar4;`) or check them. A world or
// global variable belongs to no module (the engine keeps them across maps,
// or across the whole game), so the file declares none of them: the code's
// operands are all there is to know.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/module.h"
#include "reader/bytecursor.h"

namespace acs {

// Each list ascending, each number once (the numbers as stored, from 0).
struct UsedGlobals {
  std::vector<int32_t> world_variables, global_variables, world_arrays, global_arrays;
  // The GOTOSTACKs met on the way, so that a view that reports on computed
  // jumps before the bodies (--source's header) knows whether there are any.
  int64_t computed_jumps = 0;
};

// Walks every chosen body (ForEachBody: a selection holds here too) through
// `code`, with `aside` for the padding and the case tables of the walk
// (analysis/bodywalk.h). False when a read failed (Failed(code) or
// Failed(aside) says which); what was found before it is kept. Memory in
// proportion to the distinct numbers found, whatever the code's length.
bool FindUsedGlobals(const Module& module, Cursor& code, Cursor& aside, UsedGlobals* used);

}  // namespace acs
