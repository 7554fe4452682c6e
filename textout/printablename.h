// Names from a file (archive members, WAD lumps, paths) as the tools print
// them in text: every control byte (0 to 31 and 127) written as an escape,
// "\n" for a line feed, "\t" for a tab, "\r" for a carriage return and
// "\xHH" for the others, so that a name can neither end a line nor forge
// one (a member named "x.o <==\n\n==> y.pk3:z.o" would print a heading of
// its own). Every other byte is written as it is. JSON keeps names exact.
#pragma once

#include <string>
#include <string_view>

namespace acs {

std::string PrintableName(std::string_view name);

}  // namespace acs
