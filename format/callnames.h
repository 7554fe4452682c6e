// Names of the line specials (the number that LSPEC1..LSPEC5, their DIRECT
// and DIRECTB forms and LSPEC5RESULT carry) and of the built-in functions
// that CALLFUNC calls by index. These are facts of the engines, not of the
// object format: the compiler's declaration files map each name to its
// number, and the object file keeps only the number. The table is generated
// from specials.tsv by GenerateCallNames.cmake (see that file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace acs {

struct SpecialName {
  int32_t number;     // the special's number, or the function's CALLFUNC index
  uint8_t least_args;  // the fewest arguments the declaration accepts
  uint8_t most_args;   // the most
  const char* name;
};

#include "format/callnamestable.h"

// Every name of a line special number: the usual name first, then its
// aliases. Empty for a number that has no name.
std::span<const SpecialName> LineSpecialNames(int64_t number);
// The same for the function index of CALLFUNC.
std::span<const SpecialName> BuiltinFunctionNames(int64_t index);

// The rows of `number` in a table ordered by number (the generated tables,
// or a test's): the usual name first, then its aliases.
std::span<const SpecialName> SpecialNamesIn(std::span<const SpecialName> table, int64_t number);

// The usual name's row of a number's rows: the first (the data lists the
// usual name before its aliases), or nullptr for none.
inline const SpecialName* UsualName(std::span<const SpecialName> names) {
  return names.empty() ? nullptr : &names.front();
}

// The usual name's row, or nullptr for a number that has none.
inline const SpecialName* FindLineSpecial(int64_t number) { return UsualName(LineSpecialNames(number)); }
inline const SpecialName* FindBuiltinFunction(int64_t index) {
  return UsualName(BuiltinFunctionNames(index));
}

// The longest name of either table, for the room a line reserves for one.
consteval size_t LongestSpecialName() {
  size_t longest = 0;
  for (const auto& rows : {std::span<const SpecialName>(line_special_names),
                           std::span<const SpecialName>(builtin_function_names)}) {
    for (const SpecialName& row : rows) {
      size_t n = 0;
      while (row.name[n] != '\0') ++n;
      if (n > longest) longest = n;
    }
  }
  return longest;
}
constexpr size_t SPECIAL_NAME_TEXT = LongestSpecialName();

}  // namespace acs
