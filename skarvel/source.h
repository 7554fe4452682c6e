// skarvel --source: the module as ACS source. A header comment (the format
// and what the file shows of its compiler), the include line, the libraries
// the module loads (as comments), its map variables and arrays, the world
// and global variables its code uses, then every function and every script
// in the order the file lists them, each body decompiled
// (decompile/decompile.h). With --json, the JSON document gains each body's
// statement tree (skarvel/json.h).
#pragma once

#include "skarvel/listing.h"

namespace acs {

// What --source found in one module, for the run's report and the tests.
struct SourceCounts {
  int64_t bodies = 0;
  int64_t dispatchers = 0;  // bodies written as a dispatcher
  int64_t unreachable = 0;
  int64_t fallbacks = 0;
  int64_t temporaries = 0;
  int64_t gotostack_resolved = 0;
  int64_t gotostack_recognised = 0;
  int64_t gotostack_unknown = 0;
};

// The JSON document of --json with each body's tree as its member "source".
// The module's details (ReadModuleDetails) have been read.
void PrintSourceJson(ListingRun& run, const char* format, const char* path);

// Where the module came from, for its `#library` line (see Disassemble).
struct LibraryOrigin {
  const char* origin = nullptr;
  bool is_member = false;
};

SourceCounts PrintSourceDocument(ListingRun& run, const char* format, const LibraryOrigin& where = {});

}  // namespace acs
