// Random structured programs, compiled into object modules the way the
// script compilers compile them, for the tests that run a module's code
// beside what the decompiler makes of it.
//
// From a seed comes a small module: a few functions (with and without a
// return value) and scripts whose bodies nest if/else, while, until,
// do ... while, do ... until and for loops with break and continue,
// switches in both case forms, && and || in conditions and in values,
// prints and hudmessages, calls of the module's functions, line specials
// and built-in functions in their stack and direct forms, compound
// assignments, ++ and --, and script, map, world and global variables and
// arrays. The same seed always gives the same bytes.
//
// Every loop is bounded: it counts down a guard variable of its own that
// nothing else writes, so a run of any body ends whatever values its
// variables start from (a `restart` aside, which ends a run by itself).
#pragma once

#include <cstdint>
#include <string>

#include "format/container.h"

namespace acs {

struct RandomProgram {
  std::string object;  // the object file
  std::string source;  // the ACS source the code was compiled from, for reading a failure
  ObjectForm form = FORM_INDIRECT;
  bool compact = false;  // the small encoding
  bool library = false;  // string literals are followed by TAGSTRING, as in a library
  int function_count = 0;
  int script_count = 0;
};

RandomProgram GenerateRandomProgram(uint64_t seed);

}  // namespace acs
