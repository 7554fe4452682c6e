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
// A map variable or map array holds strings by the same rule: every read of
// it, in every body, goes to a string's place (`print(s:names[i])`,
// `SetFont(font)`, or a string parameter of a call), and the code stores
// into it only plainly (`names[i] = ...`; a `+=` or `++` counts with it).
// An array that pairs strings with numbers (`{ "Shotgun", 20, ... }`) thus
// keeps its numbers.
//
// Bounded: each body is walked once, and the rule is then solved over what
// the walks found (no more than one entry per instruction), in n log n.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/module.h"
#include "format/pcodes.h"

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

// What one body's walk shows of the values that reach string places, for
// the strings across bodies: a read of a
// variable whose value goes, as the pushes just before show it, to a
// string's place, or to argument `argument` of a call of the module's
// function `callee` (-1: to a string's place of its own). Only the reads of
// the body's parameters and of map variables and arrays are kept.
struct StringRead {
  int64_t read = 0;  // offset of PUSHSCRIPTVAR, PUSHMAPVAR or PUSHMAPARRAY
  VariableScope scope = SCOPE_NONE;
  bool array = false;
  int32_t index = 0;
  int64_t callee = -1;
  int32_t argument = 0;
};

// An instruction that names one of the body's parameters; `read` when it
// only pushes its value.
struct ParameterMention {
  int32_t index = 0;
  int64_t offset = 0;
  bool read = false;
};

// An instruction that names a map variable or array: a plain read (PUSH),
// a plain store (ASSIGN), or any other (a compound assignment, ++, --).
enum MapUse : uint8_t { MAP_READ, MAP_STORE, MAP_OTHER };
struct MapMention {
  bool array = false;
  int32_t index = 0;
  int64_t offset = 0;
  MapUse use = MAP_OTHER;
  friend bool operator==(const MapMention&, const MapMention&) = default;
};

struct BodyStringReads {
  std::vector<StringRead> reads;
  std::vector<ParameterMention> parameters;
  std::vector<MapMention> map;
};

// What the walks of the bodies found, gathered body by body
// (KeepBodyReads) and then solved once (SolveModuleStrings).
struct StringsCandidate {
  uint64_t key = 0;  // StringParameterKey
  bool direct = false;     // a read goes to a string's place of its own
  uint32_t uses_begin = 0;  // the parameters its other reads are passed to: uses[uses_begin .. uses_end)
  uint32_t uses_end = 0;
};
struct PassedMapRead {
  uint64_t parameter = 0;  // StringParameterKey
  int64_t read = 0;        // the read's offset
};
struct ModuleStringsWalk {
  std::vector<StringsCandidate> candidates;
  std::vector<uint64_t> uses;
  // With `map_values`: every mention of a map variable or array, the reads
  // that go to string places of their own (their offsets), and those
  // passed to a parameter; `map_lost` when a body could not be walked
  // whole, so that some mentions may be missing.
  bool map_values = false;
  bool map_lost = false;
  std::vector<MapMention> map;
  std::vector<int64_t> map_string_reads;
  std::vector<PassedMapRead> passed;
  ModuleStrings strings;
};

// Gathers one body's reads (sorted here; `found` is left in any order).
void KeepBodyReads(const BodyRef& body, BodyStringReads& found, ModuleStringsWalk& walk);
ModuleStrings SolveModuleStrings(ModuleStringsWalk&& walk);

}  // namespace acs
