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

RunResult RunSkarvel(const std::vector<std::string>& args);

// The listing cases (ListingCase, ExpectListings), Line and Body come from
// tests/support/listingcase.h.

// Indirect object files, the form the disassembler loads, with the code
// area from file offset 8.
std::string Big(const std::string& code, const std::vector<ChunkLayout>& chunk_list);
std::string Small(const std::string& code, const std::vector<ChunkLayout>& chunk_list);


inline const std::string BIGFORMAT = "ACS Format: ZDoom Big\n";
inline const std::string SMALLFORMAT = "ACS Format: ZDoom Small\n";
inline const std::string EOFTEXT = "unexpected end of file";
std::string ReadFailure(int size);  // "Failed to read N bytes: unexpected end of file\n"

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
