/*
 * Turns the user's script and function selectors into the chosen flag of a module's bodies, and
 * records which selectors matched. SelectBodies hashes each kind of selector into its own
 * Selectors, then tests the scripts and after them the functions. A hit marks the first selector
 * of that text, and MergeMatches spreads the marks to the duplicates and into the caller's result.
 * That result is touched only once both passes are through without a read failure.
 */
#include "analysis/selection.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace acs {

namespace {

// One kind of selector (scripts or functions), hashed by text and, for
// scripts, by number. Each text maps to its first selector; duplicates share
// its outcome.
struct Selectors {
  // The keys are views of the caller's strings, not copies, so those strings must outlive this
  // struct.
  std::unordered_map<std::string_view, size_t> by_text;
  std::unordered_map<int64_t, size_t> by_number;
  std::unordered_set<size_t> lengths;
  std::vector<size_t> first;  // selector i -> the first selector of its text
  std::vector<bool> chose;    // by first selector
};

// A selector that is a decimal integer in the range of script numbers.
bool ParseNumber(const char* text, int64_t* number) {
  if (*text == '\0' || *text == '+' || (text[0] == '-' && text[1] == '\0')) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale value would reject
  // a good number.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\t') return false;  // strtoll skips leading blanks
  }
  *number = value;
  return true;
}

// Texts "a", "b", "a" give `first` 0, 1, 0: the second "a" adds no entry and leans on selector 0.
Selectors MakeSelectors(const std::vector<const char*>& texts, bool numbers) {
  Selectors selectors;
  selectors.first.resize(texts.size());
  selectors.chose.assign(texts.size(), false);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    const auto [at, added] = selectors.by_text.emplace(text, i);
    selectors.first[i] = at->second;
    if (!added) continue;
    selectors.lengths.insert(text.size());
    int64_t number = 0;
    if (numbers && ParseNumber(texts[i], &number)) selectors.by_number.emplace(number, i);
  }
  return selectors;
}

// Whether a selector names `name` (in the span's bytes when it lies there,
// else read through `text` into `scratch`); marks it.
bool ChoosesName(Selectors& selectors, Cursor& text, const NameSpan& span, const TextRef& name,
                 std::string& scratch) {
  if (name.length == 0 || selectors.lengths.count(static_cast<size_t>(name.length)) == 0) return false;
  std::string_view bytes;
  const int64_t from = name.offset - span.offset;
  // Subtracting `from` from the size, rather than adding it to the length, keeps the test free of
  // overflow. With a span of 50 bytes at offset 100, a name at 140 has `from` 40: a length of 10
  // fits, 11 goes through the cursor.
  if (!span.bytes.empty() && from >= 0 && name.length <= static_cast<int64_t>(span.bytes.size()) - from) {
    bytes = std::string_view(reinterpret_cast<const char*>(span.bytes.data()) + from, static_cast<size_t>(name.length));
  } else {
    scratch.resize(static_cast<size_t>(name.length));
    Seek(text, name.offset);
    ReadBytes(text, scratch.data(), scratch.size());
    // False here also means a failed read; SelectBodies tells the two apart by asking the cursor
    // after each body.
    if (Failed(text)) return false;
    bytes = scratch;
  }
  const auto at = selectors.by_text.find(bytes);
  if (at == selectors.by_text.end()) return false;
  selectors.chose[at->second] = true;
  return true;
}

bool ChoosesText(Selectors& selectors, const std::string& name) {
  const auto at = selectors.by_text.find(name);
  if (at == selectors.by_text.end()) return false;
  selectors.chose[at->second] = true;
  return true;
}

bool ChoosesNumber(Selectors& selectors, int64_t number) {
  const auto at = selectors.by_number.find(number);
  if (at == selectors.by_number.end()) return false;
  selectors.chose[at->second] = true;
  return true;
}

// Only ever sets true once the sizes agree, so matches from earlier modules survive. With `first`
// 0, 1, 0 and selector 0 marked, positions 0 and 2 become true.
void MergeMatches(const Selectors& selectors, std::vector<bool>* matches) {
  if (matches->size() != selectors.first.size()) matches->assign(selectors.first.size(), false);
  for (size_t i = 0; i < selectors.first.size(); ++i) {
    if (selectors.chose[selectors.first[i]]) (*matches)[i] = true;
  }
}

}  // namespace

void MergeSelectionMatches(const SelectionMatches& from, SelectionMatches* into) {
  auto merge = [](const std::vector<bool>& a, std::vector<bool>* b) {
    // Grows the target but never shrinks it, so an empty side on either hand loses nothing.
    if (b->size() < a.size()) b->resize(a.size(), false);
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i]) (*b)[i] = true;
    }
  };
  into->applied = into->applied || from.applied;
  merge(from.scripts, &into->scripts);
  merge(from.functions, &into->functions);
}

void SelectBodies(Module& module, Cursor& text, const BodySelection& selection, SelectionMatches* matches) {
  if (!IsSelective(selection)) return;
  Selectors scripts = MakeSelectors(selection.scripts, true);
  Selectors functions = MakeSelectors(selection.functions, false);
  std::string scratch;
  int32_t lost = 0;
  for (Script& script : module.scripts) {
    // Every test runs, so that each selector that names the script is marked.
    bool chosen = ChoosesNumber(scripts, script.number);
    chosen = ChoosesName(scripts, text, module.script_names, script.name, scratch) || chosen;
    // The count rises for each lost script, matched or not, so K depends on the order of
    // module.scripts. The call stands left of || so that a script already chosen still marks this
    // selector.
    if (IsLostName(script)) chosen = ChoosesText(scripts, "_LostScriptName" + std::to_string(++lost)) || chosen;
    script.chosen = chosen;
    if (Failed(text)) return;
  }
  for (size_t i = 0; i < module.functions.size(); ++i) {
    Function& function = module.functions[i];
    bool chosen = ChoosesName(functions, text, module.function_names, function.name, scratch);
    // The index counts from 0 and the name from 1: functions[0] without a name answers to
    // "_func1".
    if (function.name.length == 0) chosen = ChoosesText(functions, "_func" + std::to_string(i + 1)) || chosen;
    function.chosen = chosen;
    if (Failed(text)) return;
  }
  matches->applied = true;
  MergeMatches(scripts, &matches->scripts);
  MergeMatches(functions, &matches->functions);
}

}  // namespace acs
