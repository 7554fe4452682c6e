// chunkview's output as tests state it: an object file, the arguments, and
// what standard output and the exit status must be, byte for byte.
#pragma once

#include <string>
#include <vector>

#include "writer/objwriter.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"  // Words, Direct, Indirect

namespace acs {

// The file name stands in for this token in an argument vector.
inline const std::string FILE_ARG = "{file}";

struct ViewCase {
  const char* name;
  std::string file;                   // the object file's bytes
  std::vector<std::string> args;      // the arguments; {FILE_ARG} when empty
  std::string out;                    // expected standard output
  int status = 0;                     // expected exit status
};

// Writes each case's file, runs chunkview on it, and expects its output and
// status exactly, with nothing on standard error.
void ExpectViews(const std::vector<ViewCase>& cases);

// The "format: ..." line of a direct file, big or small.
inline const std::string BIG = "format: ACSE\n";
inline const std::string SMALL = "format: ACSe\n";

// The cut notice for the item at `offset`.
std::string Cut(long long offset);
// The notice of a walk that a chunk's size would not move forward.
std::string Stall(long long offset, int size);

}  // namespace acs
