// The WAD directory walk and the member selection, in process: which lumps
// are kept (only modules), how they are named (maps, repeats), which entries
// name the same bytes, and how a selection picks members at one level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/memberselect.h"
#include "reader/wad.h"
#include "tests/archive/archivebuild.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

WadModules Walk(const std::string& wad, const std::string& selection = {},
                WadNameMatch* others = nullptr) {
  return ReadWadModulesInMemory(reinterpret_cast<const unsigned char*>(wad.data()), wad.size(),
                                selection, others);
}

std::vector<std::string> Names(const WadModules& wad) {
  std::vector<std::string> names;
  for (const WadModule& module : wad.modules) names.push_back(module.name);
  return names;
}

TEST(WadWalk, ALumpOfExactlyTheFourMagicBytesIsAModule) {
  WadLayout layout;
  layout.lumps = {Lump("TINY", std::string("ACS\0", 4))};
  const WadModules wad = Walk(BuildWad(layout));
  ASSERT_TRUE(wad.error.empty()) << wad.error;
  ASSERT_EQ(wad.modules.size(), 1u);
  EXPECT_EQ(wad.modules[0].name, "TINY");
  EXPECT_EQ(wad.modules[0].position, 12);
  EXPECT_EQ(wad.modules[0].size, 4);
  // Three bytes are no module, whatever they are.
  layout.lumps = {Lump("TINY", std::string("ACS", 3))};
  EXPECT_TRUE(Walk(BuildWad(layout)).modules.empty());
}

TEST(WadWalk, OnlyModulesAreKept) {
  WadLayout layout;
  layout.lumps = {Lump("A_START", ""), Lump("TEXTURE1", "not a module at all"), Lump("LIB", SmallModule(1)),
                  Lump("DECORATE", "actor X {}"), Lump("A_END", "")};
  const WadModules wad = Walk(BuildWad(layout));
  EXPECT_EQ(wad.lumps, 5);
  EXPECT_EQ(Names(wad), std::vector<std::string>{"LIB"});
  EXPECT_EQ(wad.modules[0].index, 2);
}

TEST(WadWalk, MapsAndRepeatsAreNamedAmongModules) {
  // Every lump a module, so that every name shows: the map marker is the lump
  // before THINGS or TEXTMAP; a binary map ends at the first lump that is not
  // a map lump, a UDMF map after ENDMAP; a name that two modules share takes
  // the lump's index, padded so that nine bytes or more follow the last "/".
  WadLayout layout;
  for (const char* name : {"E1M1", "THINGS", "LINEDEFS", "BEHAVIOR", "MYLIB", "START", "TEXTMAP",
                           "ZNODES", "BEHAVIOR", "ENDMAP", "BEHAVIOR", "MYLIB", "E1M1", "THINGS",
                           "BEHAVIOR", "THINGS"}) {
    layout.lumps.push_back(Lump(name, SmallModule(static_cast<int>(layout.lumps.size()))));
  }
  const std::vector<std::string> expected = {
      "E1M1#0000", "E1M1/THINGS#01", "E1M1/LINEDEFS", "E1M1/BEHAVIOR#3", "MYLIB#004", "START",
      "START/TEXTMAP", "START/ZNODES", "START/BEHAVIOR", "START/ENDMAP", "BEHAVIOR", "MYLIB#011",
      "E1M1#0012", "E1M1/THINGS#13", "E1M1/BEHAVIOR#14", "E1M1/THINGS#15"};
  EXPECT_EQ(Names(Walk(BuildWad(layout))), expected);
}

TEST(WadWalk, ARepeatedNameCannotBeAnotherLumpsName) {
  // LIB, LIB and a lump really named LIB#1: three names, each selecting one.
  WadLayout layout;
  layout.lumps = {Lump("LIB", SmallModule(1)), Lump("LIB", SmallModule(2)), Lump("LIB#1", SmallModule(3))};
  EXPECT_EQ(Names(Walk(BuildWad(layout))), (std::vector<std::string>{"LIB#00000", "LIB#00001", "LIB#1"}));
  const struct {
    const char* name;
    int64_t index;
    const char* repeated;
  } cases[] = {
      {"LIB", 1, "LIB#00001"},          {"LONGNAME", 7, "LONGNAME#7"},   {"A", 123456789, "A#123456789"},
      {"MAP01/BEHAVIOR", 3, "MAP01/BEHAVIOR#3"}, {"MAP01/SEGS", 40, "MAP01/SEGS#0040"}, {"", 2, "#00000002"},
  };
  for (const auto& c : cases) EXPECT_EQ(RepeatedName(c.name, c.index), c.repeated) << c.name;
}

TEST(WadWalk, EntriesOfTheSameBytesAreLinked) {
  // One lump named by three entries, another lump, and an entry of the first
  // lump's position with another size (other bytes: not linked).
  const std::string module = SmallModule(1);
  WadLayout layout;
  layout.lumps = {Lump("ONE", module), Lump("TWO", SmallModule(2)), Lump("THREE", module), Lump("FOUR", module),
                  Lump("FIVE", module)};
  for (int k : {2, 3, 4}) {
    layout.lumps[static_cast<size_t>(k)].position_set = true;
    layout.lumps[static_cast<size_t>(k)].position = 12;
  }
  layout.lumps[4].size_set = true;
  layout.lumps[4].size = static_cast<int64_t>(module.size()) - 1;
  const WadModules wad = Walk(BuildWad(layout));
  ASSERT_EQ(wad.modules.size(), 5u);
  EXPECT_TRUE(wad.modules[0].repeated);
  EXPECT_EQ(wad.modules[0].same_as, -1);
  EXPECT_EQ(wad.modules[2].same_as, 0);
  EXPECT_EQ(wad.modules[3].same_as, 0);
  EXPECT_EQ(wad.modules[4].same_as, -1);
  EXPECT_FALSE(wad.modules[1].repeated);
}

TEST(WadWalk, BrokenDirectoriesSayWhatIsWrong) {
  WadLayout cut;
  cut.lumps = {Lump("A", "xy")};
  cut.count_set = true;
  cut.count = 3;
  WadLayout negative;
  negative.lumps = {Lump("A", "xy"), Lump("LIB", SmallModule(1))};
  negative.lumps[1].size_set = true;
  negative.lumps[1].size = -1;
  WadLayout outside;
  outside.lumps = {Lump("LIB", SmallModule(1))};
  outside.lumps[0].position_set = true;
  outside.lumps[0].position = 1000;
  const struct {
    const char* name;
    std::string wad;
    const char* error;
  } cases[] = {
      // 3 entries of 16 bytes from offset 14: 48 bytes, where the file has 16.
      {"cut directory", BuildWad(cut), "truncated WAD directory: 3 entries at offset 14 need 48 bytes, 16 remain"},
      {"negative size", BuildWad(negative), "lump 1 (LIB) has a negative size -1"},
      {"outside", BuildWad(outside), ""},
      {"short header", std::string("PWAD\1\0\0", 7), "WAD header cut short: 7 of 12 bytes"},
  };
  for (const auto& c : cases) {
    const WadModules wad = Walk(c.wad);
    if (std::string(c.name) == "outside") {
      EXPECT_NE(wad.error.find("lies outside the file"), std::string::npos) << wad.error;
    } else {
      EXPECT_EQ(wad.error, c.error) << c.name;
    }
    EXPECT_TRUE(wad.modules.empty()) << c.name;
  }
}

TEST(WadWalk, TheNamesOfOtherLumpsAnswerTheSelection) {
  WadLayout layout;
  layout.lumps = {Lump("DECORATE", "actor"), Lump("LIB", SmallModule(1))};
  WadNameMatch exact;
  Walk(BuildWad(layout), "DECORATE", &exact);
  EXPECT_TRUE(exact.exact);
  WadNameMatch folded;
  Walk(BuildWad(layout), "decorate", &folded);
  EXPECT_FALSE(folded.exact);
  EXPECT_TRUE(folded.folded);
  WadNameMatch none;
  Walk(BuildWad(layout), "LIB", &none);  // a module: not among the others
  EXPECT_FALSE(none.exact || none.folded);
}

TEST(MemberSelection, NormalisedSelections) {
  const struct {
    const char* given;
    const char* normalised;
  } cases[] = {{"acs/x.o", "acs/x.o"}, {"./acs/x.o", "acs/x.o"}, {"acs/", "acs"},  {"././acs//", "acs"},
               {"./", ""},             {"a:b/", "a:b"},          {".acs", ".acs"}};
  for (const auto& c : cases) EXPECT_EQ(NormaliseSelection(c.given), c.normalised) << c.given;
}

std::vector<MemberChoiceKind> Kinds(const LevelSelection& level) {
  std::vector<MemberChoiceKind> kinds;
  for (const MemberChoice& choice : level.choices) kinds.push_back(choice.kind);
  return kinds;
}

TEST(MemberSelection, ExactFirstThenWithoutCase) {
  const std::vector<std::string> names = {"acs/a.o", "ACS/A.O", "acs/b.o", "maps/m.wad", "acsx/c.o"};
  const struct {
    const char* selection;
    std::vector<MemberChoiceKind> kinds;
    bool folded;
  } cases[] = {
      {"acs/a.o", {CHOICE_NAMED, CHOICE_NONE, CHOICE_NONE, CHOICE_NONE, CHOICE_NONE}, false},
      {"Acs/A.o", {CHOICE_NAMED, CHOICE_NAMED, CHOICE_NONE, CHOICE_NONE, CHOICE_NONE}, true},
      {"acs", {CHOICE_UNDER, CHOICE_NONE, CHOICE_UNDER, CHOICE_NONE, CHOICE_NONE}, false},
      {"ACS", {CHOICE_NONE, CHOICE_UNDER, CHOICE_NONE, CHOICE_NONE, CHOICE_NONE}, false},
      {"Acs", {CHOICE_UNDER, CHOICE_UNDER, CHOICE_UNDER, CHOICE_NONE, CHOICE_NONE}, true},
      {"maps/m.wad:MAP01", {CHOICE_NONE, CHOICE_NONE, CHOICE_NONE, CHOICE_INTO, CHOICE_NONE}, false},
      {"MAPS/M.WAD:MAP01", {CHOICE_NONE, CHOICE_NONE, CHOICE_NONE, CHOICE_INTO, CHOICE_NONE}, true},
      {"nothing", {CHOICE_NONE, CHOICE_NONE, CHOICE_NONE, CHOICE_NONE, CHOICE_NONE}, true},
  };
  for (const auto& c : cases) {
    const LevelSelection level = SelectMembers(c.selection, names, {});
    EXPECT_EQ(Kinds(level), c.kinds) << c.selection;
    EXPECT_EQ(level.folded, c.folded) << c.selection;
  }
  EXPECT_EQ(SelectMembers("MAPS/M.WAD:MAP01", names, {}).choices[3].inner, "MAP01");
  // The stored name of a repeated member selects every member of that name.
  const LevelSelection repeated = SelectMembers("x.o", {"x.o#0", "x.o#1", "y.o"}, {"x.o", "x.o", "y.o"});
  EXPECT_EQ(repeated.named, 2);
  EXPECT_EQ(SelectMembers("x.o#1", {"x.o#0", "x.o#1"}, {"x.o", "x.o"}).named, 1);
  // No selection: everything, under the archive.
  EXPECT_EQ(Kinds(SelectMembers("", {"a", "b"}, {})), (std::vector<MemberChoiceKind>{CHOICE_UNDER, CHOICE_UNDER}));
}

TEST(MemberSelection, NearNamesAreFewAndNear) {
  const std::vector<std::string> names = {"acs/main.o", "acs/Mian.o", "acs/other.o", "maps/MAP01.wad",
                                          "acs/main2.o", "acs/mainx.o", "acs/main.oo", "acs/maim.o"};
  const std::vector<std::string> near = NearNames("acs/main.o", names);
  EXPECT_EQ(near, (std::vector<std::string>{"acs/main.o", "acs/main2.o", "acs/mainx.o", "acs/main.oo",
                                            "acs/maim.o"}));
  EXPECT_TRUE(NearNames("zzz", names).empty());
  EXPECT_TRUE(NearNames(std::string(300, 'a'), {std::string(300, 'a')}).empty());
}

}  // namespace

}  // namespace acs
