// skarvel --json: one JSON document per module, written as it is read (the
// schema is in the manual page; "version" says which). Bodies are whole (as
// --full), and every fact of the annotated listing is a field.
#pragma once

#include <functional>

#include "skarvel/listing.h"

namespace acs {

struct JsonWriter;

// Writes more members of each function with code and of each script after
// its instructions (--source: its statement tree).
using JsonBodyExtra = std::function<void(JsonWriter& json, bool is_function, size_t index)>;

// What a document holds besides the module's own records.
struct JsonParts {
  bool instructions = true;  // each body's "instructions"; without them, no such member
  JsonBodyExtra body_extra;  // when given, called for each body with code
};

// The whole document of one module and a line feed after it; `path` is the
// module's path as named. The module's details (ReadModuleDetails) have been
// read. The meaning comes from the instruction records
// (analysis/instructions.h); this file only formats them.
void PrintJsonDocument(ListingRun& listing, const char* path, const JsonParts& parts = {});

}  // namespace acs
