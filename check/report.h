// The findings as text and as JSON.
//
// Text: one line per finding, as compilers write theirs,
//
//   PATH: BODY at OFFSET: error: TEXT [CODE]
//
// and at the end the line "N errors, M warnings in K modules". Control
// bytes of names are escaped as everywhere the tools print a name
// (textout/printablename.h).
//
// JSON: one object per line and finding, {"path", "module", "body",
// "offset", "severity", "code", "text", "names", "numbers"}, and last
// {"summary": {"errors", "warnings", "modules"}}.
#pragma once

#include "check/check.h"
#include "textout/textout.h"

namespace acs {

void WriteFindingLines(TextOut& out, const ModuleFindings& found);
void WriteSummaryLine(TextOut& out, const CheckSummary& summary);
void WriteFindingJson(TextOut& out, const ModuleFindings& found);
void WriteSummaryJson(TextOut& out, const CheckSummary& summary);

}  // namespace acs
