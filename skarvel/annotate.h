// skarvel --annotate: the listing with what the code means. Every line of
// the default listing keeps its text, whole bodies are listed (as --full),
// and each addition is a comment after the instruction (`; ...`), a label
// line before it (`L1:`), a case line after a case table, or a word in a
// header. The layout is in the manual page.
#pragma once

#include "skarvel/listing.h"
#include "skarvel/moduleinfo.h"

namespace acs {

// The summary and every function and script; the program's format line text
// (e.g. "ZDoom Big") is `format`.
void PrintAnnotatedListing(ListingRun& listing, const ModuleInfo& info, const char* format);

// A string of the file between double quotes, with the escapes of the
// chunkview's string dump: \" for a quote, \r and \n for carriage return and
// line feed; every other byte as it is.
void WriteQuotedText(TextOut& out, const TextPieces& text);

}  // namespace acs
