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
#include "tests/support/viewcase.h"

namespace acs {

// Runs `command` with /bin/sh in `dir`, for arguments that must stay relative
// paths (a file named "-x.o").
RunResult RunShellIn(const std::string& dir, const std::string& command);
// `text` between single quotes, for a shell command line.
std::string ShellQuote(const std::string& text);

// RunSkarvel and RunChunkview come from tests/support/runtool.h; the
// listing cases (ListingCase, ExpectListings), Line, Body, the format lines
// and ReadFailure from tests/support/listingcase.h; chunkview's cases
// (ViewCase, ExpectViews, Cut) from tests/support/viewcase.h; Words and the
// object builders from tests/support/testbytes.h.

// A WAD file that holds `module` as one library lump named `name` (at most
// 8 bytes), between the markers A_START and A_END.
std::string LibraryWad(const std::string& name, const std::string& module);

}  // namespace acs
