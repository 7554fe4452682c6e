#include "format/callnames.h"

#include <algorithm>

namespace acs {

namespace {

// The rows of `number` in a table ordered by number.
std::span<const SpecialName> RowsOf(std::span<const SpecialName> table, int64_t number) {
  const auto below = [](const SpecialName& row, int64_t n) { return row.number < n; };
  const auto above = [](int64_t n, const SpecialName& row) { return n < row.number; };
  const auto first = std::lower_bound(table.begin(), table.end(), number, below);
  const auto last = std::upper_bound(first, table.end(), number, above);
  return table.subspan(static_cast<size_t>(first - table.begin()),
                       static_cast<size_t>(last - first));
}

// The binary search needs the order the generator writes; a hand edit that
// breaks it does not compile.
consteval bool Ordered(std::span<const SpecialName> table) {
  for (size_t i = 1; i < table.size(); ++i) {
    if (table[i - 1].number > table[i].number) return false;
  }
  return true;
}
static_assert(Ordered(line_special_names) && Ordered(builtin_function_names));

}  // namespace

std::span<const SpecialName> SpecialNamesIn(std::span<const SpecialName> table, int64_t number) {
  return RowsOf(table, number);
}

std::span<const SpecialName> LineSpecialNames(int64_t number) {
  return RowsOf(line_special_names, number);
}

std::span<const SpecialName> BuiltinFunctionNames(int64_t index) {
  return RowsOf(builtin_function_names, index);
}

}  // namespace acs
