// Running skarvel on object files made with the objwriter and comparing
// what it writes byte for byte, and running its library in process.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "writer/objwriter.h"
#include "tests/support/listingcase.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"

namespace acs {

// RunSkarvel comes from tests/support/runtool.h; the listing cases
// (ListingCase, ExpectListings), Line, Body, the format lines and
// ReadFailure from tests/support/listingcase.h; Words and the object
// builders (Indirect, Direct) from tests/support/testbytes.h.

// In-process runs of the library.
struct InProcessResult {
  std::string standard;  // what went to standard output
  std::string listing;
  std::string failure;   // the failure message; empty when the run completed
};

// Loads `file` from memory and prints its listing into strings.
InProcessResult RunInProcess(const std::string& file);

// Everything written to `file` so far, from its start.
std::string ReadBack(FILE* file);

}  // namespace acs
