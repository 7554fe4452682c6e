/*
 * Matches a selection string against a list of member names, and looks for similar names by edit
 * distance. SelectMembers makes one pass byte for byte and a second without case only if the first
 * matched nothing. Each pass classifies the names one by one through ChooseOne, then lets full
 * matches displace the rest. ChooseOne does not tidy the selection, so a leading "./" or trailing
 * "/" has to go through NormaliseSelection first. No state is kept between calls.
 */
#include "reader/memberselect.h"

#include <algorithm>
#include <cstdlib>

namespace acs {

namespace {

// Folds ASCII letters only, whatever the locale; bytes of a multi-byte UTF-8 character stay as
// they are.
unsigned char Folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

bool Equal(const std::string& a, const std::string& b, bool fold) {
  return fold ? EqualWithoutCase(a, b) : a == b;
}

// `text` begins with `prefix`, compared byte for byte or without case.
bool BeginsWith(const std::string& text, const std::string& prefix, bool fold) {
  return text.size() >= prefix.size() && Equal(text.substr(0, prefix.size()), prefix, fold);
}

MemberChoice ChooseOne(const std::string& selection, const std::string& name,
                       const std::string& stored, bool fold) {
  MemberChoice choice;
  // The stored spelling counts only for a full match; the prefix tests below use `name` alone.
  if (Equal(name, selection, fold) || Equal(stored, selection, fold)) {
    choice.kind = CHOICE_NAMED;
  } else if (name.size() > selection.size() && name[selection.size()] == '/' &&
             BeginsWith(name, selection, fold)) {
    choice.kind = CHOICE_UNDER;
  } else if (selection.size() > name.size() && selection[name.size()] == ':' &&
             BeginsWith(selection, name, fold)) {
    // Selection "a.wad:MAP01" with name "a.wad" gives the inner part "MAP01"; "a.wad:" gives an
    // empty one.
    choice.kind = CHOICE_INTO;
    choice.inner = selection.substr(name.size() + 1);
  }
  return choice;
}

LevelSelection SelectPass(const std::string& selection, const std::vector<std::string>& names,
                          const std::vector<std::string>& stored, bool fold) {
  LevelSelection level;
  level.folded = fold;
  level.choices.resize(names.size());
  for (size_t i = 0; i < names.size(); i++) {
    // `stored` is either empty or has an entry for every name; the index is not checked.
    const std::string& original = stored.empty() ? names[i] : stored[i];
    level.choices[i] = ChooseOne(selection, names[i], original, fold);
    if (level.choices[i].kind == CHOICE_NAMED) level.named++;
    if (level.choices[i].kind != CHOICE_NONE) level.any = true;
  }
  // A member that the selection names itself wins over a directory or a
  // map of the same name.
  if (level.named > 0) {
    for (MemberChoice& choice : level.choices) {
      if (choice.kind != CHOICE_NAMED) choice = MemberChoice{};
    }
  }
  return level;
}

// Levenshtein distance over bytes, ignoring ASCII case, with one row of the table kept: "map1" to
// "MAP2" is 1.
int64_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<int64_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); i++) {
    int64_t diagonal = row[0];
    row[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= b.size(); j++) {
      // Saved before row[j] is overwritten, since the next column needs it as its diagonal.
      const int64_t above = row[j];
      const int64_t change = diagonal + (Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1);
      row[j] = std::min({change, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

bool EqualWithoutCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (Folded(a[i]) != Folded(b[i])) return false;
  }
  return true;
}

// "././maps//" becomes "maps"; "./" becomes empty, which SelectMembers takes as everything.
std::string NormaliseSelection(const std::string& selection) {
  size_t start = 0;
  while (selection.compare(start, 2, "./") == 0) start += 2;
  size_t end = selection.size();
  while (end > start && selection[end - 1] == '/') end--;
  return selection.substr(start, end - start);
}

LevelSelection SelectMembers(const std::string& selection, const std::vector<std::string>& names,
                             const std::vector<std::string>& stored) {
  if (selection.empty()) {
    LevelSelection level;
    level.choices.assign(names.size(), MemberChoice{CHOICE_UNDER, {}});
    level.any = !names.empty();
    return level;
  }
  LevelSelection exact = SelectPass(selection, names, stored, false);
  if (exact.any) return exact;
  return SelectPass(selection, names, stored, true);
}

std::vector<std::string> NearNames(const std::string& selection, const std::vector<std::string>& names) {
  constexpr size_t LONGEST = 256;
  constexpr size_t MOST = 5;
  std::vector<std::pair<int64_t, size_t>> near;
  if (selection.size() > LONGEST) return {};
  // The comparisons stop after this much work (a directory may hold
  // millions of modules): the message is a hint, not a search.
  constexpr int64_t MOST_WORK = int64_t{1} << 27;
  // A third of the selection's length, but at least 2: 6 bytes allow 2 edits, 12 allow 4.
  const int64_t reach = std::max<int64_t>(2, static_cast<int64_t>(selection.size()) / 3);
  int64_t work = 0;
  for (size_t i = 0; i < names.size() && work < MOST_WORK; i++) {
    const auto length = static_cast<int64_t>(names[i].size());
    // The distance is never below the difference in length, so this skips no name within reach.
    if (names[i].size() > LONGEST || std::abs(length - static_cast<int64_t>(selection.size())) > reach) continue;
    work += (length + 1) * static_cast<int64_t>(selection.size() + 1);
    const int64_t distance = EditDistance(selection, names[i]);
    if (distance <= reach) near.emplace_back(distance, i);
  }
  // Stable, so names at equal distance keep their order in `names`.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> result;
  for (size_t k = 0; k < near.size() && k < MOST; k++) result.push_back(names[near[k].second]);
  return result;
}

}  // namespace acs
