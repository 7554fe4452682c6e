// A module made to show every addition of the annotated listing: labels of
// jumps and case tables (inside and outside the body), specials with and
// without a name in each form, built-in functions, strings taken by each
// kind of pcode (and pushes that are no certain string), STRE, exported and
// imported variables and arrays, an imported function, script types and
// flags, SVCT and LOAD.
#pragma once

#include <string>

namespace acs {

std::string ShowcaseModule();

// A Hexen-form module: an OPEN script and a closed one whose strings come
// from the directory's table.
std::string HexenShowcaseModule();

}  // namespace acs
