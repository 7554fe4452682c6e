// skarvel --annotate: the listing with what the code means. Every line of
// the default listing keeps its text, whole bodies are listed (as --full),
// and each addition is a comment after the instruction (`; ...`), a label
// line before it (`L1:`), a case line after a case table, or a word in a
// header. The meaning comes from the instruction records
// (analysis/instructions.h); this file only formats them. The layout is in
// the manual page.
#pragma once

#include "analysis/module.h"
#include "skarvel/listing.h"

namespace acs {

// The summary and every function and script. The module's details
// (ReadModuleDetails) have been read.
void PrintAnnotatedListing(ListingRun& listing);

// A string of the file between double quotes, with the escapes of the
// viewer's string dump: \" for a quote, \r and \n for carriage return and
// line feed; every other byte as it is.
void WriteQuotedText(TextOut& out, const acs::TextPieces& text);
// A name from the file between double quotes (a loaded library's): the name's
// printed form (textout/printablename.h), with the quote escaped too.
void WriteQuotedName(TextOut& out, const acs::TextPieces& name);

}  // namespace acs
