// The object writer that every other test builds its files with.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "writer/assembler.h"
#include "writer/encoder.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"

namespace acs {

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
  std::string table = StringTableBytes({"abc"}, true);
  EXPECT_EQ(table, Le32(0) + Le32(1) + Le32(0) + Le32(16) + std::string("\x91\x92\x92\xF1", 4));
}

// The instruction encoder: the widths of each operand class under both
// readings and in both encodings, stated byte for byte. The tools are
// checked against the encoder in format_test.cpp.
TEST(InstructionEncoder, OperandWidthsOfEveryShape) {
  struct Case {
    const char* name;
    int pcode;
    std::vector<int64_t> operands;
    std::string big;        // the big encoding, the disassembler's reading
    std::string big_chunkview;  // the big encoding, chunkview's reading; empty: as `big`
    std::string small;      // the small encoding, both readings
  };
  const std::vector<Case> cases = {
      {"none", PCD_NOP, {}, Le32(0), "", Byte(0)},
      {"end", PCD_TERMINATE, {}, Le32(1), "", Byte(1)},
      {"words", PCD_RANDOMDIRECT, {-1, 300}, Le32(58) + Le32(-1) + Le32(300), "",
       Byte(58) + Le32(-1) + Le32(300)},
      {"jump", PCD_GOTO, {0x12345678}, Le32(52) + Le32(0x12345678), "", Byte(52) + Le32(0x12345678)},
      {"casejump", PCD_CASEGOTO, {5, 8}, Le32(84) + Le32(5) + Le32(8), "", Byte(84) + Le32(5) + Le32(8)},
      {"index", PCD_PUSHSCRIPTVAR, {0xC8}, Le32(28) + Le32(0xC8), "", Byte(28) + Byte(0xC8)},
      {"index_escaped_pcode", PCD_PUSHFUNCTION, {5}, Le32(359) + Le32(5), "",
       Byte(240) + Byte(119) + Byte(5)},
      {"lspecdirect", PCD_LSPEC2DIRECT, {0xC8, 1, 2}, Le32(10) + Le32(0xC8) + Le32(1) + Le32(2), "",
       Byte(10) + Byte(0xC8) + Le32(1) + Le32(2)},
      {"bytes", PCD_PUSH2BYTES, {1, -1}, Le32(176) + Le32(1) + Le32(-1),
       Le32(176) + Byte(1) + Byte(0xFF), Byte(176) + Byte(1) + Byte(0xFF)},
      {"lspecdirectb", PCD_LSPEC1DIRECTB, {0xC8, 0x80}, Le32(168) + Le32(0xC8) + Le32(0x80),
       Le32(168) + Byte(0xC8) + Byte(0x80), Byte(168) + Byte(0xC8) + Byte(0x80)},
      {"callfunc", PCD_CALLFUNC, {3, -1}, Le32(351) + Le32(3) + Le32(-1), "",
       Byte(240) + Byte(111) + Byte(3) + Le16(-1)},
      {"pushbytes", PCD_PUSHBYTES, {2, 1, -1}, Le32(175) + Le32(2) + Le32(1) + Le32(-1),
       Le32(175) + Byte(2) + Byte(1) + Byte(0xFF), Byte(175) + Byte(2) + Byte(1) + Byte(0xFF)},
      // The pcode ends at file offset 12 in the big encoding (no padding)
      // and at 10 in the small one (two bytes of padding).
      {"casetable", PCD_CASEGOTOSORTED, {1, 7, 20}, Le32(256) + Le32(1) + Le32(7) + Le32(20), "",
       Byte(240) + Byte(16) + std::string(2, '\0') + Le32(1) + Le32(7) + Le32(20)},
      // What the writer is told, even where no tool would read it so.
      {"beyond_the_shape", PCD_PUSHSCRIPTVAR, {1, 2}, Le32(28) + Le32(1) + Le32(2), "",
       Byte(28) + Byte(1) + Le32(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeWriter big{false, {}};
    EmitInstruction(big, c.pcode, c.operands, READING_SKARVEL);
    EXPECT_EQ(big.bytes, c.big);
    CodeWriter big_chunkview{false, {}};
    EmitInstruction(big_chunkview, c.pcode, c.operands, READING_CHUNKVIEW);
    EXPECT_EQ(big_chunkview.bytes, c.big_chunkview.empty() ? c.big : c.big_chunkview);
    for (OperandReading reading : {READING_SKARVEL, READING_CHUNKVIEW}) {
      CodeWriter small{true, {}};
      EmitInstruction(small, c.pcode, c.operands, reading);
      EXPECT_EQ(small.bytes, c.small);
    }
  }
}

TEST(InstructionEncoder, OperandsWrittenLaterAndOneByOne) {
  // A case table's targets filled in after the table: operand 0 (the count)
  // starts after the padding, the target of case k is operand 2k.
  CodeWriter code{true, {}};
  EmitInstruction(code, PCD_PUSHBYTE, {1}, READING_SKARVEL);  // file offsets 8, 9
  const size_t first = EmitInstruction(code, PCD_CASEGOTOSORTED, {2, 10, 0, 20, 0}, READING_SKARVEL);
  EXPECT_EQ(first, 4u);  // the pcode at 10 and 11, the table at file offset 12
  for (int64_t target : {2, 4}) {
    FillSlot(code, SlotOf(code, PCD_CASEGOTOSORTED, first, target, READING_SKARVEL), Here(code));
  }
  EXPECT_EQ(code.bytes.substr(first), Le32(2) + Le32(10) + Le32(32) + Le32(20) + Le32(32));
  EXPECT_EQ(OperandAt(true, PCD_CASEGOTOSORTED, first, 5, READING_SKARVEL), code.bytes.size());

  // The same table with its cases added one by one.
  CodeWriter streamed{true, {}};
  EmitInstruction(streamed, PCD_PUSHBYTE, {1}, READING_SKARVEL);
  EmitInstruction(streamed, PCD_CASEGOTOSORTED, {2}, READING_SKARVEL);
  const int64_t values[] = {10, 32, 20, 32};
  for (int64_t i = 0; i < 4; i++) {
    EmitOperand(streamed, PCD_CASEGOTOSORTED, 1 + i, values[i], READING_SKARVEL);
  }
  EXPECT_EQ(streamed.bytes, code.bytes);

  // CALLFUNC's slots differ in width: a byte, then 16 bits, in the small
  // encoding; its function index filled in later keeps its width.
  CodeWriter call{true, {}};
  const size_t args = EmitInstruction(call, PCD_CALLFUNC, {2, 0}, READING_CHUNKVIEW);
  const OperandSlot function = SlotOf(call, PCD_CALLFUNC, args, 1, READING_CHUNKVIEW);
  EXPECT_EQ(function.at, args + 1);
  EXPECT_EQ(function.width, 2);
  FillSlot(call, function, 0x1234);
  EXPECT_EQ(call.bytes, Byte(240) + Byte(111) + Byte(2) + Le16(0x1234));
  EXPECT_EQ(OperandWidth(false, PCD_CALLFUNC, 1, READING_CHUNKVIEW), 4);
  EXPECT_EQ(OperandWidth(false, PCD_PUSHBYTES, 3, READING_CHUNKVIEW), 1);
  EXPECT_EQ(OperandWidth(false, PCD_PUSHBYTES, 3, READING_SKARVEL), 4);
}

TEST(ObjectWriter, HexenForm) {
  CodeWriter code{false, {}};
  EmitInstruction(code, PCD_PUSHNUMBER, {5}, READING_SKARVEL);  // file offset 8
  EmitInstruction(code, PCD_TERMINATE, {}, READING_SKARVEL);
  EmitInstruction(code, PCD_TERMINATE, {}, READING_SKARVEL);     // 20
  const std::string file =
      BuildHexenObject(code.bytes, {{1, 1, 8, 0}, {-3, 0, 20, 255}}, {"Hello", ""});
  // Code 8 to 23, the strings at 24 and 30, the directory at 31.
  const std::string expected = std::string("ACS\0", 4) + Le32(31) + code.bytes +
                               std::string("Hello\0\0", 7) +
                               Le32(2) +                            // scripts
                               Le32(1001) + Le32(8) + Le32(0) +     // 1, open
                               Le32(-3) + Le32(20) + Le32(255) +    // -3, closed
                               Le32(2) + Le32(24) + Le32(30);       // strings
  EXPECT_EQ(file, expected);

  // Counts that the entries do not bear out, and nothing but the directory.
  HexenLayout broken;
  broken.scripts = {{7, 2, 8, 1}};
  broken.script_count_set = true;
  broken.script_count = 0x7FFFFFFF;
  broken.string_count_set = true;
  broken.string_count = -1;
  EXPECT_EQ(BuildHexenObject(broken), std::string("ACS\0", 4) + Le32(8) + Le32(0x7FFFFFFF) +
                                          Le32(2007) + Le32(8) + Le32(1) + Le32(-1));
}

}  // namespace acs

namespace acs {

namespace {

std::string PcodeIn(bool compact, int pcode) {
  CodeWriter code{compact, {}};
  EmitPcode(code, pcode);
  return code.bytes;
}

}  // namespace

// The assembler's labels: a forward use is filled in, in its operand's
// width, when the label is placed; a backward one is written at once; a
// label never placed leaves its use at 0. Targets are file offsets.
TEST(Assembler, JumpsToLabelsInBothEncodings) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "small" : "big");
    Assembler code = NewAssembler(compact, READING_SKARVEL);
    const Label top = LabelHere(code);  // file offset 8
    const Label end = NewLabel(code);
    const Label nowhere = NewLabel(code);
    EmitJump(code, PCD_IFNOTGOTO, end);
    Emit(code, PCD_PUSHSCRIPTVAR, {3});
    EmitJump(code, PCD_IFGOTO, nowhere);
    EmitJump(code, PCD_GOTO, top);
    Place(code, end);
    Emit(code, PCD_TERMINATE);
    // big: 8 bytes for each jump and the push; small: 5, and 2 for the push.
    const int64_t end_at = compact ? 8 + 5 + 2 + 5 + 5 : 8 + 4 * 8;
    const std::string index = compact ? Byte(3) : Le32(3);
    EXPECT_EQ(code.code.bytes, PcodeIn(compact, PCD_IFNOTGOTO) + Le32(end_at) +
                                   PcodeIn(compact, PCD_PUSHSCRIPTVAR) + index +
                                   PcodeIn(compact, PCD_IFGOTO) + Le32(0) + PcodeIn(compact, PCD_GOTO) +
                                   Le32(8) + PcodeIn(compact, PCD_TERMINATE));
    const std::string expected = code.code.bytes;
    const ObjectLayout layout = TakeLayout(code, FORM_DIRECT, {Chunk("SPTR", "")});
    EXPECT_EQ(layout.form, FORM_DIRECT);
    EXPECT_EQ(layout.compact, compact);
    EXPECT_EQ(layout.code, expected);
    ASSERT_EQ(layout.chunks.size(), 1u);
  }
}

// Case targets: a sorted table after its alignment (PUSHNUMBER ends at 13,
// CASEGOTOSORTED takes two bytes in the small encoding, one zero byte then
// aligns the table to 16), its cases in the order given, and CASEGOTO
// naming a label placed before it. Labels forgotten after a body start
// again from the first.
TEST(Assembler, CaseTargetsAndTheTableAlignment) {
  Assembler code = NewAssembler(true, READING_SKARVEL);
  Emit(code, PCD_PUSHNUMBER, {0});
  const Label one = NewLabel(code);
  const Label five = NewLabel(code);
  EmitCaseTable(code, {{1, one}, {5, five}});
  Place(code, five);  // 16 + 4 + 2 * 8 = 36
  Emit(code, PCD_DROP);
  Place(code, one);
  EmitCaseJump(code, 7, one);
  EXPECT_EQ(code.code.bytes, PcodeIn(true, PCD_PUSHNUMBER) + Le32(0) + PcodeIn(true, PCD_CASEGOTOSORTED) +
                                 std::string(1, '\0') + Le32(2) + Le32(1) + Le32(37) + Le32(5) + Le32(36) +
                                 PcodeIn(true, PCD_DROP) + PcodeIn(true, PCD_CASEGOTO) + Le32(7) + Le32(37));
  ForgetLabels(code);
  EXPECT_EQ(NewLabel(code).id, 0u);
}

}  // namespace acs
