// The selection: which bodies a run walks, when the user names them
// (skarvel --script N|NAME, --function NAME). Every view walks the bodies
// through ForEachBody, which passes over the ones left out, so the
// selection holds for all of them; the model itself (names, calls, the
// string table, the extents) stays whole.
//
// A script selector chooses the scripts whose number it is (a decimal
// integer such as 1 or -3) and those whose name it is, as the listing names
// them: the SNAM name, or "_LostScriptNameK" for the K-th script numbered
// -1 without one. A function selector chooses the functions whose name it
// is: the FNAM name, or "_funcN" for function N (from 1) without one. Names
// compare byte for byte. With any selector given, only chosen bodies are
// walked: `--script 1` lists no function.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/module.h"
#include "reader/bytecursor.h"

namespace acs {

struct BodySelection {
  std::vector<const char*> scripts;    // as given, in order
  std::vector<const char*> functions;
};

inline bool IsSelective(const BodySelection& selection) {
  return !selection.scripts.empty() || !selection.functions.empty();
}

// Which selectors chose a body, by position in BodySelection; a run over an
// archive ORs them over its modules, and a selector that chose nothing in
// any is an error.
struct SelectionMatches {
  bool applied = false;  // some module was selected from
  std::vector<bool> scripts;
  std::vector<bool> functions;
};

// ORs `from` into *into (sized as `from` when empty).
void MergeSelectionMatches(const SelectionMatches& from, SelectionMatches* into);

// Sets Script::chosen and Function::chosen of every body and ORs into
// *matches (sized here when empty) the selectors that chose one. Names are
// read through `text` where they are not in the module's name spans; a read
// failure is the cursor's. Time: linear in the bodies and the selectors
// (hashed), and a name is read only when some selector has its length.
void SelectBodies(Module& module, Cursor& text, const BodySelection& selection, SelectionMatches* matches);

}  // namespace acs
