// Names from a file (archive members, WAD lumps, paths, and inside a module
// the names of functions, scripts, map variables and arrays, imports and
// libraries) as the tools print them in text: every control byte (0 to 31
// and 127) written as an escape, "\n" for a line feed, "\t" for a tab, "\r"
// for a carriage return and "\xHH" for the others, so that a name can
// neither end a line nor forge one (a member named "x.o <==\n\n==> y.pk3:z.o"
// would print a heading of its own, a function named "f(void)\n{\n}\n\nvoid g"
// a body of its own) nor send a terminal an escape sequence. The backslash
// is written "\\", so that the printed form reads back to exactly one name:
// a name holding a backslash and an n is not the name holding a line feed.
// Every other byte is written as it is. JSON keeps names exact.
//
// One rule for every view: the streaming form writes into a TextOut
// (WritePrintableName, and PrintedName as a part of WriteLine), the others
// build strings for the views that compose their lines first.
#pragma once

#include <string>
#include <string_view>

#include "textout/textout.h"

namespace acs {

std::string PrintableName(std::string_view name);
void AppendPrintableName(std::string& out, std::string_view name);

// A piece of a name that stands between double quotes (the caller writes
// them), as the lists of loaded libraries print it: the quote is escaped
// too ("\""). A name may come in pieces split anywhere.
void WritePrintableNameInQuotes(TextOut& out, const void* bytes, size_t n);

}  // namespace acs
