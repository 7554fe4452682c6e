// Strings across the bodies of a module: which parameters of its functions
// are strings, and which map variables and map arrays hold strings, worked
// out once over every body so that each body's string uses can follow a
// string into a call (analysis/instructions.h) and the declarations can
// write initial values as the strings they are.
//
// The object file keeps no types: a string is its index in the string
// table, and only the pcode that takes a value says it is a string. A
// parameter is a string when every use the function makes of it is a
// string's place: each read of it goes, as the pushes just before show it,
// to a pcode that takes a string, or to a parameter of a function that is a
// string itself; and the function never stores into it. A parameter that
// is also compared, counted with or stored into may be a number on some
// path (a font parameter whose 0 means "the default font", tested before it
// is used), so its callers' constants stay numbers. The rule follows calls
// to any depth: a function that passes its parameter on to one that prints
// it has a string parameter too, and recursion holds as long as some
// function of the chain uses the value as a string itself.
//
// A map variable or map array holds strings when some read of it goes to a
// string's place (`print(s:names[i])`, `SetFont(font)`, or a string
// parameter of a call).
//
// Bounded: each body is walked once, and the rule is then solved over what
// the walks found (no more than one entry per instruction), in n log n.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/module.h"
#include "reader/bytecursor.h"

namespace acs {

struct ModuleStrings {
  // The string parameters: (function << 8) | parameter, ascending.
  std::vector<uint64_t> parameters;
  // The map variables and map arrays that hold strings, ascending.
  std::vector<int32_t> map_variables;
  std::vector<int32_t> map_arrays;
};

inline uint64_t StringParameterKey(uint64_t function, int32_t parameter) {
  return (function << 8) | static_cast<uint8_t>(parameter);
}

// Whether parameter `parameter` (0: the first) of function `function` is a
// string.
bool IsStringParameter(const ModuleStrings& strings, uint64_t function, int32_t parameter);
bool IsStringMapVariable(const ModuleStrings& strings, int32_t index);
bool IsStringMapArray(const ModuleStrings& strings, int32_t index);

// Walks the module's bodies over cursors of its own on `source` (a body
// that fails to read adds nothing, and no failure reaches a caller's
// cursor): the functions that have parameters, and every body when the
// module gives map variables or arrays initial values (MINI, AINI), which
// only then need to know which of them hold strings.
ModuleStrings FindModuleStrings(const Module& module, const ByteSource& source);

}  // namespace acs
