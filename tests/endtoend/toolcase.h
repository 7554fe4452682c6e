// Running the built skarvel and chunkview as programs on object files made in
// a few lines, and comparing what they write byte for byte. These tests know
// the tools only from the outside: arguments in, text and status out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/objwriter.h"
#include "tests/support/listingcase.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"

namespace acs {

RunResult RunSkarvel(const std::vector<std::string>& args);
RunResult RunChunkview(const std::vector<std::string>& args, const std::string& argv0 = "");
// Runs `command` with /bin/sh in `dir`, for arguments that must stay relative
// paths (a file named "-x.o").
RunResult RunShellIn(const std::string& dir, const std::string& command);
// `text` between single quotes, for a shell command line.
std::string ShellQuote(const std::string& text);

// The listing cases (ListingCase, ExpectListings), Line and Body come from
// tests/support/listingcase.h, Words from testbytes.h.

inline const std::string BIGFORMAT = "ACS Format: ZDoom Big\n";
inline const std::string SMALLFORMAT = "ACS Format: ZDoom Small\n";
inline const std::string HEXENFORMAT = "ACS Format: Hexen\n";
// A WAD file that holds `module` as one library lump named `name` (at most
// 8 bytes), between the markers A_START and A_END.
std::string LibraryWad(const std::string& name, const std::string& module);

// "Failed to read N bytes: unexpected end of file" and its newline.
std::string ReadFailure(int size);

}  // namespace acs
