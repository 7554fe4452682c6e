// The selection in process: which selectors chose a body, duplicates and
// numbers; and a selection as large as the module (every script by number,
// every function by name) in time linear in both, as the hashed lookups make
// it (a scan of the selectors per body would take minutes here).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "analysis/selection.h"
#include "format/pcodes.h"
#include "tests/support/testbytes.h"
#include "writer/objwriter.h"

namespace acs {
namespace {

// "f" and the number, appended piece by piece: GCC 12 at -O3 takes
// "f" + std::to_string(i) for an overlapping copy (-Wrestrict).
std::string FunctionName(int i) {
  std::string name = "f";
  name += std::to_string(i);
  return name;
}

std::string ModuleFile(int scripts, int functions) {
  std::string sptr;
  for (int i = 0; i < scripts; i++) sptr += ScriptEntry8(i + 1, 0, 0, 8);
  std::string func;
  std::vector<std::string> names;
  for (int i = 0; i < functions; i++) {
    func += FuncEntry(0, 0, 0, 8);
    names.push_back(FunctionName(i));
  }
  return Indirect({Chunk("SPTR", sptr), Chunk("FUNC", func), Chunk("FNAM", NameList(names))}, Words({PCD_TERMINATE}));
}

struct Selected {
  acs::Module module;
  SelectionMatches matches;
};

Selected Select(const std::string& file, const BodySelection& selection) {
  Cursor cursor = OpenCursor(MemorySource(file.data(), file.size()));
  Selected selected{LoadModule(cursor, {}), {}};
  EXPECT_FALSE(Failed(cursor));
  Cursor text = OpenCursor(MemorySource(file.data(), file.size()));
  SelectBodies(selected.module, text, selection, &selected.matches);
  EXPECT_FALSE(Failed(text));
  return selected;
}

TEST(Selection, MatchesPerSelector) {
  const std::string file = ModuleFile(3, 2);
  const Selected s = Select(file, {{"2", "9", "2", "f1", "+2", " 2"}, {"f1", "f9", "_func1"}});
  // "f1" as a script selector names no script; "+2" and " 2" are no numbers.
  EXPECT_EQ(s.matches.scripts, (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_EQ(s.matches.functions, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(s.matches.applied);
  EXPECT_EQ(s.module.scripts[1].chosen, true);
  EXPECT_EQ(s.module.scripts[0].chosen, false);
  EXPECT_EQ(s.module.functions[0].chosen, false);
  EXPECT_EQ(s.module.functions[1].chosen, true);
  int walked = 0;
  ForEachBody(s.module, [&](const BodyRef&) { return ++walked > 0; });
  EXPECT_EQ(walked, 2);
  // No selector: every body, and nothing applied.
  const Selected all = Select(file, {});
  EXPECT_FALSE(all.matches.applied);
  walked = 0;
  ForEachBody(all.module, [&](const BodyRef&) { return ++walked > 0; });
  EXPECT_EQ(walked, 5);
}

TEST(Selection, AsLargeAsTheModule) {
  // Script numbers are 16-bit: 32000 scripts; 100000 functions.
  constexpr int S = 32000;
  constexpr int N = 100000;
  const std::string file = ModuleFile(S, N);
  std::vector<std::string> texts;
  for (int i = 0; i < S; i++) texts.push_back(std::to_string(S - i));  // in the reverse order
  for (int i = 0; i < N; i++) texts.push_back(FunctionName(i));
  BodySelection selection;
  for (int i = 0; i < S; i++) selection.scripts.push_back(texts[static_cast<size_t>(i)].c_str());
  for (int i = 0; i < N; i++) selection.functions.push_back(texts[static_cast<size_t>(S) + static_cast<size_t>(i)].c_str());
  const auto start = std::chrono::steady_clock::now();
  const Selected s = Select(file, selection);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);  // some 0.1 s; a scan per body would be 10^10 comparisons
  EXPECT_EQ(std::count(s.matches.scripts.begin(), s.matches.scripts.end(), true), S);
  EXPECT_EQ(std::count(s.matches.functions.begin(), s.matches.functions.end(), true), N);
}

}  // namespace
}  // namespace acs
