// How a selection (the MEMBER of ARCHIVE:MEMBER) picks members at one level
// of an archive: the members of a ZIP or 7z archive, or the modules of a
// WAD. Used by archives.cpp; a header of its own so that the rules can be
// tested without an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acs {

// A selection as given, without a leading "./" (any number of them) and a
// trailing "/" (ditto): "./acs/" is "acs".
std::string NormaliseSelection(const std::string& selection);

enum MemberChoiceKind {
  CHOICE_NONE,   // not selected
  CHOICE_NAMED,  // the selection names this member
  CHOICE_UNDER,  // the member lies under the selection (a directory, a map), or no selection
  CHOICE_INTO,   // a member WAD: `inner` selects inside it
};

struct MemberChoice {
  MemberChoiceKind kind = CHOICE_NONE;
  std::string inner;
};

struct LevelSelection {
  std::vector<MemberChoice> choices;  // one per name, in order
  int64_t named = 0;                  // members chosen as CHOICE_NAMED
  bool any = false;                   // some member is chosen
  bool folded = false;                // chosen by the comparison without case
};

// Chooses among `names` (the names as shown, repeats told apart) and
// `stored` (the names as the archive stores them, repeats alike; empty when
// they are the shown ones) for `selection` (normalised; empty selects
// every member, CHOICE_UNDER). A name equal to the selection, shown or
// stored, is CHOICE_NAMED; one that continues it with "/" is CHOICE_UNDER;
// one that the selection continues with ":" is CHOICE_INTO. Only when no
// name matches so byte for byte is the case of ASCII letters ignored.
LevelSelection SelectMembers(const std::string& selection, const std::vector<std::string>& names,
                             const std::vector<std::string>& stored);

// Up to five of `names` nearest to `selection` by edit distance without
// regard to case, nearest first (archive order among equals), each within
// a third of the selection's length (at least 2) of it. Nothing for a
// selection or a name of more than 256 bytes; the search stops after some
// 10^8 steps of comparison, so a directory of millions of modules costs a
// bounded time.
std::vector<std::string> NearNames(const std::string& selection, const std::vector<std::string>& names);

// Whether `a` and `b` are equal without regard to the case of ASCII letters.
bool EqualWithoutCase(const std::string& a, const std::string& b);

}  // namespace acs
