// The world and global variables and arrays a module's code uses: every
// body's operands, each number once and in order, the map and script ones
// left out, and a selection heeded.
#include <gtest/gtest.h>

#include "analysis/usedglobals.h"
#include "format/pcodes.h"
#include "tests/support/testbytes.h"
#include "writer/objwriter.h"

namespace acs {
namespace {

using V = std::vector<int32_t>;

// Function 0 at 8 and script 1 after it, in the big encoding.
std::string TwoBodies() {
  const std::string function = Words({PCD_PUSHWORLDVAR, 3, PCD_PUSHGLOBALVAR, 7, PCD_ADD,       //
                                      PCD_ASSIGNWORLDVAR, 3, PCD_PUSHMAPVAR, 2, PCD_DROP,        //
                                      PCD_PUSHNUMBER, 0, PCD_PUSHGLOBALARRAY, 0, PCD_RETURNVAL});
  const std::string script = Words({PCD_PUSHNUMBER, 1, PCD_PUSHNUMBER, 5, PCD_ASSIGNWORLDARRAY, 2,  //
                                    PCD_PUSHNUMBER, 4, PCD_ASSIGNGLOBALVAR, 1, PCD_INCWORLDVAR, 0,  //
                                    PCD_PUSHSCRIPTVAR, 9, PCD_DROP, PCD_TERMINATE});
  const int32_t script_at = 8 + static_cast<int32_t>(function.size());
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, script_at)), Chunk("FUNC", FuncEntry(0, 0, 1, 8))}, function + script);
}

struct Found {
  bool ok = false;
  UsedGlobals used;
};

Found Find(const std::string& file, bool script_only = false) {
  const ByteSource source = MemorySource(file.data(), file.size());
  Cursor code = OpenCursor(source);
  Cursor aside = OpenCursor(source);
  Module module = LoadModule(code, {});
  EXPECT_FALSE(Failed(code));
  if (script_only) {
    for (Function& f : module.functions) f.chosen = false;
  }
  Found found;
  found.ok = FindUsedGlobals(module, code, aside, &found.used);
  return found;
}

TEST(UsedGlobals, EveryBodysWorldAndGlobalOperands) {
  const Found all = Find(TwoBodies());
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(all.used.world_variables, (V{0, 3}));  // read, assigned and incremented: once each
  EXPECT_EQ(all.used.global_variables, (V{1, 7}));
  EXPECT_EQ(all.used.world_arrays, (V{2}));
  EXPECT_EQ(all.used.global_arrays, (V{0}));

  // The function left out by a selection: only the script's.
  const Found script = Find(TwoBodies(), true);
  ASSERT_TRUE(script.ok);
  EXPECT_EQ(script.used.world_variables, (V{0}));
  EXPECT_EQ(script.used.global_variables, (V{1}));
  EXPECT_EQ(script.used.world_arrays, (V{2}));
  EXPECT_TRUE(script.used.global_arrays.empty());
}

TEST(UsedGlobals, CodeCutByTheEndOfTheFileFailsAndKeepsWhatCameBefore) {
  // Script 1's code lies outside every region (the end-of-body rule): its
  // last instruction's operand is cut off by the end of the file.
  std::string file = Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 0))}, Words({PCD_TERMINATE}));
  const int32_t at = static_cast<int32_t>(file.size());
  file = Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, at))}, Words({PCD_TERMINATE}));
  file += Words({PCD_PUSHGLOBALVAR, 6, PCD_ASSIGNWORLDVAR}).substr(0, 10);
  const Found cut = Find(file);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.used.global_variables, (V{6}));
  EXPECT_TRUE(cut.used.world_variables.empty());
}

}  // namespace
}  // namespace acs
