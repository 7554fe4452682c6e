#include "format/callnames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace acs {

namespace {

std::string UsualLineSpecial(int64_t number) {
  const SpecialName* row = FindLineSpecial(number);
  return row ? row->name : "";
}
std::string UsualBuiltinFunction(int64_t index) {
  const SpecialName* row = FindBuiltinFunction(index);
  return row ? row->name : "";
}

TEST(SpecialNames, KnownLineSpecialsWithTheirArgumentCounts) {
  const struct {
    int64_t number;
    const char* name;
    int least_args, most_args;
  } cases[] = {
      {2, "Polyobj_RotateLeft", 3, 3},  // the first row of the table
      {11, "Door_Open", 2, 3},
      {80, "ACS_Execute", 2, 5},
      {226, "ACS_ExecuteAlways", 2, 5},
  };
  for (const auto& c : cases) {
    const SpecialName* row = FindLineSpecial(c.number);
    ASSERT_NE(row, nullptr) << c.number;
    EXPECT_EQ(row->number, c.number);
    EXPECT_STREQ(row->name, c.name);
    EXPECT_EQ(row->least_args, c.least_args) << c.name;
    EXPECT_EQ(row->most_args, c.most_args) << c.name;
  }
}

TEST(SpecialNames, BuiltinFunctionsAreATableOfTheirOwn) {
  EXPECT_EQ(UsualBuiltinFunction(39), "ACS_NamedExecute");
  EXPECT_EQ(UsualBuiltinFunction(1), "GetLineUDMFInt");
  EXPECT_EQ(UsualBuiltinFunction(19621), "SetTeamScore");  // the last row, far from the rest
  // Number 11 is Door_Open as a special but a different function.
  EXPECT_EQ(UsualBuiltinFunction(11), "GetActorVelZ");
  EXPECT_EQ(UsualLineSpecial(39), "Teleport_ZombieChanger");
}

TEST(SpecialNames, TheUsualNameComesFirstAndAliasesAfterIt) {
  const auto names = BuiltinFunctionNames(64);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names[0].name, "stricmp");
  EXPECT_STREQ(names[1].name, "strcasecmp");
  EXPECT_EQ(UsualBuiltinFunction(64), "stricmp");
}

TEST(SpecialNames, ALineSpecialsUsualNameIsItsFirst) {
  // The line-special table has no alias today, so the rule is held on a
  // table that has one: of the rows of a number, the first is the usual name.
  static constexpr SpecialName table[] = {{3, 0, 1, "Three"}, {5, 1, 2, "Five"}, {5, 1, 2, "FiveAlias"},
                                          {5, 0, 0, "FiveOther"}, {9, 0, 0, "Nine"}};
  ASSERT_EQ(SpecialNamesIn(table, 5).size(), 3u);
  EXPECT_STREQ(UsualName(SpecialNamesIn(table, 5))->name, "Five");
  EXPECT_STREQ(UsualName(SpecialNamesIn(table, 9))->name, "Nine");
  EXPECT_EQ(UsualName(SpecialNamesIn(table, 4)), nullptr);
  // And the real lookup takes the same first row where a number has aliases.
  EXPECT_EQ(FindBuiltinFunction(64), &BuiltinFunctionNames(64).front());
}

TEST(SpecialNames, NumbersWithoutANameFindNothing) {
  for (const int64_t number : {int64_t{0}, int64_t{1}, int64_t{5}, int64_t{-11}, int64_t{100000},
                               int64_t{11} + (int64_t{1} << 32), int64_t{INT32_MIN}}) {
    EXPECT_EQ(FindLineSpecial(number), nullptr) << number;
    EXPECT_TRUE(LineSpecialNames(number).empty()) << number;
  }
  EXPECT_EQ(FindBuiltinFunction(0), nullptr);
  EXPECT_EQ(FindBuiltinFunction(19622), nullptr);
}

TEST(SpecialNames, LongestNameBoundsEveryRow) {
  size_t longest = 0;
  for (const auto& row : line_special_names) longest = std::max(longest, std::strlen(row.name));
  for (const auto& row : builtin_function_names) longest = std::max(longest, std::strlen(row.name));
  EXPECT_EQ(SPECIAL_NAME_TEXT, longest);
}

}  // namespace

}  // namespace acs
