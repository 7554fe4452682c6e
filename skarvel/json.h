// skarvel --json: one JSON document per module, written as it is read (the
// schema is in the manual page; "version" says which). Bodies are whole (as
// --full), and every fact of the annotated listing is a field.
#pragma once

#include "skarvel/listing.h"
#include "skarvel/moduleinfo.h"

namespace acs {

// The schema's version: raised when a field changes its meaning or goes.
constexpr int JSON_SCHEMA_VERSION = 1;

// The whole document and a line feed after it. `format` is the text of the
// format line ("ZDoom Big"), `path` the module's path as named.
void PrintJsonDocument(ListingRun& listing, const ModuleInfo& info, const char* format,
                       const char* path);

}  // namespace acs
