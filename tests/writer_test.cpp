// The object writer that every other test builds its files with.
#include <gtest/gtest.h>

#include "objwriter.h"

TEST(ObjectWriter, CodeEncodings) {
  CodeWriter big;
  EmitWords(big, 3, {5});
  EXPECT_EQ(big.bytes, std::string("\x03\0\0\0\x05\0\0\0", 8));
  EXPECT_EQ(Here(big), 16);

  CodeWriter small{true, {}};
  EmitPcode(small, 239);
  EmitPcode(small, 240);
  EmitPcode(small, 380);
  EXPECT_EQ(small.bytes, std::string("\xEF\xF0\x00\xF0\x8C", 5));
  EmitAlign(small);  // 8 + 5 = 13 -> 16
  EXPECT_EQ(Here(small), 16);
}

TEST(ObjectWriter, ContainerForms) {
  ObjectLayout layout;
  layout.code = "CODE";
  layout.chunks = {Chunk("SPTR", ScriptEntry8(-1, 1, 0, 8))};
  std::string indirect = BuildObject(layout);
  // header, code, chunk header and 8 bytes, first-chunk offset, marker
  ASSERT_EQ(indirect.size(), 8u + 4 + 8 + 8 + 8);
  EXPECT_EQ(indirect.substr(0, 4), std::string("ACS\0", 4));
  EXPECT_EQ(indirect.substr(4, 4), Le32(36));
  EXPECT_EQ(indirect.substr(28, 4), Le32(12));
  EXPECT_EQ(indirect.substr(32, 4), "ACSE");
  EXPECT_EQ(indirect.substr(20, 4), std::string("\xFF\xFF\x01\x00", 4));

  layout.form = FORM_DIRECT;
  layout.compact = true;
  std::string direct = BuildObject(layout);
  EXPECT_EQ(direct.substr(0, 8), "ACSe" + Le32(12));
  EXPECT_EQ(direct.size(), 8u + 4 + 16);

  layout.chunks = {ChunkWithSize("FUNC", "", -8)};
  EXPECT_EQ(BuildObject(layout).substr(16, 4), Le32(-8));
}

TEST(ObjectWriter, TablesAndScrambling) {
  EXPECT_EQ(NameList({"ab", ""}), Le32(2) + Le32(12) + Le32(15) + std::string("ab\0\0", 4));
  EXPECT_EQ(ScrambleString("abc", 16), std::string("\x91\x92\x92\xF1", 4));
  std::string table = StringTable({"abc"}, true);
  EXPECT_EQ(table, Le32(0) + Le32(1) + Le32(0) + Le32(16) + std::string("\x91\x92\x92\xF1", 4));
}
