// skarvel --json: one JSON document per module, written as it is read (the
// schema is in the manual page; "version" says which). Bodies are whole (as
// --full), and every fact of the annotated listing is a field.
#pragma once

#include <functional>

#include "skarvel/listing.h"
#include "skarvel/moduleinfo.h"

namespace acs {

struct JsonWriter;

// The schema's version: raised when a field changes its meaning or goes.
constexpr int JSON_SCHEMA_VERSION = 1;

// The whole document and a line feed after it. `format` is the text of the
// format line ("ZDoom Big"), `path` the module's path as named.
// `body_extra`, when given, writes more members of each function with code
// and of each script after its instructions (--source: its statement tree).
using JsonBodyExtra = std::function<void(JsonWriter& json, bool is_function, size_t index)>;
void PrintJsonDocument(ListingRun& listing, const ModuleInfo& info, const char* format,
                       const char* path, const JsonBodyExtra& body_extra = {});

}  // namespace acs
