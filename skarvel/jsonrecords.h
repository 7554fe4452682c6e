// The parts of skarvel's JSON output that name a module: the head of every
// document (its version and path) and the record of a module or member of
// an archive that failed, so that a consumer of the JSON Lines knows what
// is missing. A path that is not valid UTF-8 has its exact bytes in
// "pathhex" after "path", as names have theirs.
#pragma once

#include <cstddef>
#include <string>

#include "textout/jsonwriter.h"
#include "textout/textout.h"

namespace acs {

// The schema's version, in every document's head: raised when a field
// changes its meaning or goes.
constexpr int JSON_SCHEMA_VERSION = 1;

// Opens the document's object and writes "version", "path" and, where the
// path is not valid UTF-8, "pathhex".
void WriteJsonDocumentHead(JsonWriter& json, const char* path, size_t length);

// The head's bytes, as WriteJsonDocumentHead writes them at the start of a
// document: what a repeated module's document writes anew.
std::string JsonDocumentHead(const std::string& path);

// {"path":...,["pathhex":...,]"error":...} and a line feed, on a line of
// its own: after a document that was cut, a line feed first.
void WriteJsonErrorRecord(TextOut& out, const std::string& path, const std::string& error);

}  // namespace acs
