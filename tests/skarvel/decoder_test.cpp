// The decoder in process: operand shapes in both encodings, the end of a
// body and the limit of 101 instructions.
#include <gtest/gtest.h>

// The object writer first: its Chunk function comes before the record Chunk.
#include "tests/skarvel/skarvelcase.h"

#include "reader/bytecursor.h"
#include "format/container.h"
#include "skarvel/listing.h"
#include "format/pcodes.h"
#include "skarvel/disassemble.h"
#include "tests/support/testbytes.h"

namespace acs {

namespace {

// An instruction as skarvel prints it: the operand count (for PUSHBYTES the
// number of values pushed), the first five operands and the pushed values.
struct Decoded {
  int64_t addr;
  int type;
  int operand_count;
  std::vector<int> args;  // the operand values printed
  std::vector<int> data = {};
};

struct DecodeResult {
  std::vector<Decoded> code;
  int64_t end = 0;      // input position after decoding
  std::string failure;  // the run's message when decoding failed
  int64_t value_offset = 0;  // the first PUSHBYTES: where its values are
};

// Decodes the body at `base` of a file whose bytes from `base` on are
// `body` (zero bytes before it).
DecodeResult Decode(CodeEncoding encoding, const std::string& body, int base) {
  const std::string file = std::string(static_cast<size_t>(base), '\0') + body;
  Cursor cursor = OpenCursor(MemorySource(file.data(), file.size()));
  Seek(cursor, base);
  Instruction decoded[MAX_BODY_INSTRUCTIONS];
  // No region of code holds the body: the end-of-body rule ends it.
  Cursor aside = OpenCursor(MemorySource(file.data(), file.size()));
  acs::BodyEnd end;
  end.aside = &aside;
  const std::vector<Instruction> code(decoded, decoded + DecodeBody(cursor, encoding, end, decoded));
  DecodeResult result;
  result.end = Position(cursor);
  if (Failed(cursor)) result.failure = FailureMessage(cursor.error);
  Cursor values = OpenCursor(MemorySource(file.data(), file.size()));
  for (const Instruction& inst : code) {
    Decoded d{inst.offset, inst.pcode, inst.operand_count, {}};
    d.args.assign(inst.operands, inst.operands + std::min(inst.operand_count, 5));
    if (inst.shape == SHAPE_PUSHBYTES) {
      d.operand_count = inst.value_count;
      if (result.value_offset == 0) result.value_offset = inst.value_offset;
      Seek(values, inst.value_offset);
      for (int32_t i = 0; i < inst.value_count; i++) d.data.push_back(ReadPushedValue(values, inst));
    }
    result.code.push_back(d);
  }
  return result;
}

void ExpectDecoded(const std::vector<Decoded>& actual, const std::vector<Decoded>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    SCOPED_TRACE(i);
    const Decoded& a = actual[i];
    const Decoded& e = expected[i];
    EXPECT_EQ(a.addr, e.addr);
    EXPECT_EQ(a.type, e.type);
    EXPECT_EQ(a.operand_count, e.operand_count);
    EXPECT_EQ(std::vector<int>(a.args.begin(), a.args.begin() + std::min(a.args.size(), e.args.size())), e.args);
    EXPECT_EQ(a.data, e.data);
  }
}

std::string PcodeBytes(bool compact, int pcode) {
  CodeWriter writer;
  writer.compact = compact;
  EmitPcode(writer, pcode);
  return writer.bytes;
}

constexpr int BASE = 100;

}  // namespace

TEST(Decoder, OperandShapes) {
  // Each instruction is followed by TERMINATE, whose position shows how
  // many operand bytes were read.
  struct Case {
    const char* name;
    int pcode;
    std::string small;  // operand bytes in the small encoding
    std::string big;    // and in the big one
    int operand_count;
    std::vector<int> args;
    std::vector<int> data = {};
    std::vector<int> big_args = {};  // when they differ from `args`
  };
  const std::vector<Case> cases = {
      {"pushnumber", PCD_PUSHNUMBER, Le32(5), Le32(5), 1, {5}},
      {"pushnumber_negative", PCD_PUSHNUMBER, Le32(-7), Le32(-7), 1, {-7}},
      {"script_variable_byte", PCD_PUSHSCRIPTVAR, Byte(0xC8), Le32(200), 1, {200}},
      {"byte_class_is_signed_word_in_big", PCD_PUSHSCRIPTVAR, Byte(0xFF), Le32(-1), 1, {255}, {}, {-1}},
      {"lspec2direct", PCD_LSPEC2DIRECT, Byte(80) + Words({1, 2}), Words({80, 1, 2}), 3, {80, 1, 2}},
      {"lspec5direct_six_operands", PCD_LSPEC5DIRECT, Byte(9) + Words({1, 2, 3, 4, 5}),
       Words({9, 1, 2, 3, 4, 5}), 6, {9, 1, 2, 3, 4}},
      {"lspec1directb", PCD_LSPEC1DIRECTB, Byte(7) + Byte(9), Words({7, 9}), 2, {7, 9}},
      {"lspec5directb", PCD_LSPEC5DIRECTB, Byte(1) + Byte(2) + Byte(3) + Byte(4) + Byte(5) + Byte(6),
       Words({1, 2, 3, 4, 5, 6}), 6, {1, 2, 3, 4, 5}},
      {"spawndirect", PCD_SPAWNDIRECT, Words({1, 2, 3, 4, 5, 6}), Words({1, 2, 3, 4, 5, 6}), 6,
       {1, 2, 3, 4, 5}},
      {"spawnspotdirect", PCD_SPAWNSPOTDIRECT, Words({1, 2, 3, 4}), Words({1, 2, 3, 4}), 4, {1, 2, 3, 4}},
      {"consolecommanddirect", PCD_CONSOLECOMMANDDIRECT, Words({1, 2, 3}), Words({1, 2, 3}), 3, {1, 2, 3}},
      {"thingcountdirect", PCD_THINGCOUNTDIRECT, Words({1, 2}), Words({1, 2}), 2, {1, 2}},
      {"setfontdirect", PCD_SETFONTDIRECT, Le32(3), Le32(3), 1, {3}},
      {"pushbyte", PCD_PUSHBYTE, Byte(250), Le32(250), 1, {250}},
      {"push5bytes", PCD_PUSH5BYTES, Byte(1) + Byte(2) + Byte(3) + Byte(4) + Byte(5),
       Words({1, 2, 3, 4, 5}), 5, {1, 2, 3, 4, 5}},
      {"randomdirectb", PCD_RANDOMDIRECTB, Byte(1) + Byte(6), Words({1, 6}), 2, {1, 6}},
      {"delaydirectb", PCD_DELAYDIRECTB, Byte(35), Le32(35), 1, {35}},
      {"callfunc_byte_and_short", PCD_CALLFUNC, Byte(3) + Le16(-1), Words({3, -1}), 2, {3, -1}},
      {"call", PCD_CALL, Byte(2), Le32(2), 1, {2}},
      {"pushfunction", PCD_PUSHFUNCTION, Byte(4), Le32(4), 1, {4}},
      {"pushmaparray", PCD_PUSHMAPARRAY, Byte(2), Le32(2), 1, {2}},
      {"assignscriptarray", PCD_ASSIGNSCRIPTARRAY, Byte(1), Le32(1), 1, {1}},
      {"rsscriptarray", PCD_RSSCRIPTARRAY, Byte(1), Le32(1), 1, {1}},
      {"printscriptchararray_none", PCD_PRINTSCRIPTCHARARRAY, "", "", 0, {}},
      {"strcpytoscriptchrange_none", PCD_STRCPYTOSCRIPTCHRANGE, "", "", 0, {}},
      {"gotostack_none", PCD_GOTOSTACK, "", "", 0, {}},
      {"pushbytes", PCD_PUSHBYTES, Byte(3) + Byte(1) + Byte(2) + Byte(200), Words({3, 1, 2, 200}), 3,
       {}, {1, 2, 200}},
      {"pushbytes_none", PCD_PUSHBYTES, Byte(0), Le32(0), 0, {}},
      {"lspec5result", PCD_LSPEC5RESULT, Byte(5), Le32(5), 1, {5}},
      {"mulglobalarray_below_escape", PCD_MULGLOBALARRAY, Byte(7), Le32(7), 1, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool compact : {true, false}) {
      SCOPED_TRACE(compact ? "small" : "big");
      const std::string pcode = PcodeBytes(compact, c.pcode);
      const std::string operands = compact ? c.small : c.big;
      const DecodeResult result = Decode(compact ? ENCODING_SMALL : ENCODING_BIG,
                                         pcode + operands + PcodeBytes(compact, PCD_TERMINATE), BASE);
      const int next = BASE + static_cast<int>(pcode.size() + operands.size());
      const std::vector<int>& args = !compact && !c.big_args.empty() ? c.big_args : c.args;
      ExpectDecoded(result.code, {{BASE, c.pcode, c.operand_count, args, c.data},
                                  {next, PCD_TERMINATE, 0, {}}});
    }
  }
}

TEST(Decoder, EveryPcodeReadsItsOperandCount) {
  // The decoder's shapes agree with the shared operand counts, in both
  // encodings; zero operands make PUSHBYTES and CASEGOTOSORTED empty, and
  // the zero bytes after them are NOPs up to the limit.
  for (int pcode = 0; pcode < NUM_PCODES; pcode++) {
    SCOPED_TRACE(pcode);
    for (bool compact : {true, false}) {
      const DecodeResult result = Decode(compact ? ENCODING_SMALL : ENCODING_BIG,
                                         PcodeBytes(compact, pcode) + std::string(600, '\0'), BASE);
      ASSERT_FALSE(result.code.empty());
      const int expected = pcode_operand_counts[pcode] < 0 ? 0 : pcode_operand_counts[pcode];
      EXPECT_EQ(result.code[0].operand_count, expected);
      EXPECT_EQ(result.code[0].type, pcode);
    }
  }
}

TEST(Decoder, PcodeEncodings) {
  struct Case {
    const char* name;
    CodeEncoding format;
    std::string bytes;
    int type;
    int next;  // position of the following pcode
  };
  const std::vector<Case> cases = {
      {"small_239_one_byte", ENCODING_SMALL, "\xEF\x07", 239, BASE + 2},
      {"small_245_escaped", ENCODING_SMALL, "\xF0\x05", 245, BASE + 2},
      {"small_256_escaped", ENCODING_SMALL, std::string("\xF0\x10\0\0", 4) + Le32(0), 256, BASE + 8},
      {"small_f1_00_is_496", ENCODING_SMALL, std::string("\xF1\x00", 2), 496, BASE + 2},
      {"small_f1_05_is_501", ENCODING_SMALL, "\xF1\x05", 501, BASE + 2},
      {"small_ff_ff_is_4335", ENCODING_SMALL, "\xFF\xFF", 4335, BASE + 2},
      {"big_minus_one", ENCODING_BIG, Le32(0xFFFFFFFF), -1, BASE + 4},
      {"big_1000", ENCODING_BIG, Le32(1000), 1000, BASE + 4},
      {"big_top_bit", ENCODING_BIG, Le32(0x80000003), -2147483645, BASE + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool compact = c.format == ENCODING_SMALL;
    const DecodeResult result = Decode(c.format, c.bytes + PcodeBytes(compact, PCD_TERMINATE), BASE);
    ASSERT_EQ(result.code.size(), 2u);
    EXPECT_EQ(result.code[0].type, c.type);
    EXPECT_EQ(result.code[1].addr, c.next);
    EXPECT_EQ(result.code[1].type, PCD_TERMINATE);
  }
}

TEST(Decoder, SortedCaseTableIsSkipped) {
  // The table starts at the next multiple of 4; its targets take no part in
  // finding the end of the body.
  struct Case {
    const char* name;
    CodeEncoding format;
    int base;
    std::string bytes;
    int next;
  };
  const std::string two_cases = Words({2, 1, 5000, 2, 6000});
  const std::vector<Case> cases = {
      {"small_one_byte_skipped", ENCODING_SMALL, 101, "\xF0\x10" + std::string(1, '\0') + two_cases,
       124},
      {"small_three_bytes_skipped", ENCODING_SMALL, 99, "\xF0\x10" + std::string(3, '\0') + two_cases,
       124},
      {"small_two_bytes_skipped", ENCODING_SMALL, 100, "\xF0\x10" + std::string(2, '\0') + two_cases,
       124},
      {"small_none_skipped", ENCODING_SMALL, 102, "\xF0\x10" + two_cases, 124},
      {"big_aligned", ENCODING_BIG, 100, Le32(256) + two_cases, 124},
      {"negative_count", ENCODING_BIG, 100, Le32(256) + Le32(-3), 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool compact = c.format == ENCODING_SMALL;
    const DecodeResult result = Decode(c.format, c.bytes + PcodeBytes(compact, PCD_TERMINATE), c.base);
    ExpectDecoded(result.code, {{c.base, PCD_CASEGOTOSORTED, 0, {}}, {c.next, PCD_TERMINATE, 0, {}}});
    EXPECT_EQ(result.end, c.next + (compact ? 1 : 4));
  }
}

TEST(Decoder, LargePushKeepsOnlyWhereItsValuesAre) {
  // Up to 256 pushed values are kept with the instruction; a larger push
  // keeps the position of its first value and the count, so that a huge
  // one costs no memory per value. Either way every value is passed over.
  for (const int count : {256, 257, 1000000}) {
    SCOPED_TRACE(count);
    std::vector<int64_t> words = {PCD_PUSHBYTES, count};
    std::vector<int> values;
    for (int i = 0; i < count; i++) {
      words.push_back(i - 7);
      values.push_back(i - 7);
    }
    words.push_back(PCD_TERMINATE);
    const DecodeResult result = Decode(ENCODING_BIG, Words(words), BASE);
    const int terminate = BASE + 8 + 4 * count;
    ExpectDecoded(result.code, {{BASE, PCD_PUSHBYTES, count, {}, values},
                                {terminate, PCD_TERMINATE, 0, {}}});
    EXPECT_EQ(result.value_offset, BASE + 8);
    EXPECT_EQ(result.end, terminate + 4);
  }
}

TEST(Decoder, EndOfBody) {
  auto nops = [](int count) { return std::string(static_cast<size_t>(count) * 4, '\0'); };
  auto nops_from = [](int from, int count) {
    std::vector<Decoded> lines;
    for (int i = 0; i < count; i++) lines.push_back({from + 4 * i, PCD_NOP, 0, {}});
    return lines;
  };
  auto join = [](std::vector<Decoded> a, const std::vector<Decoded>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::string body;  // big encoding, from BASE (100)
    std::vector<Decoded> expected;
    int end;
  };
  const std::vector<Case> cases = {
      {"terminator_ends", Words({3, 5, 1, 1}), {{100, 3, 1, {5}}, {108, 1, 0, {}}}, 112},
      {"every_terminator_ends", Words({205, 1}), {{100, 205, 0, {}}}, 104},
      {"restart_ends", Words({69, 1}), {{100, 69, 0, {}}}, 104},
      {"returnval_ends", Words({206, 1}), {{100, 206, 0, {}}}, 104},
      {"forward_jump_carries_over_terminator", Words({79, 200, 1}) + nops(22) + Words({1, 1}),
       join({{100, 79, 1, {200}}, {108, 1, 0, {}}}, join(nops_from(112, 22), {{200, 1, 0, {}}})), 204},
      {"jump_to_next_position_goes_on", Words({52, 108, 1, 1}), {{100, 52, 1, {108}}, {108, 1, 0, {}}},
       112},
      // A conditional jump never ends a body: what follows it is the path
      // on which the condition fails (a loop's exit).
      {"conditional_jump_back_goes_on", Words({0, 53, 100, 1}),
       {{100, 0, 0, {}}, {104, 53, 1, {100}}, {112, 1, 0, {}}}, 116},
      {"casegoto_back_goes_on", Words({84, 1, 100, 1}), {{100, 84, 2, {1, 100}}, {112, 1, 0, {}}}, 116},
      {"unconditional_jump_back_ends", Words({0, 52, 100, 1}), {{100, 0, 0, {}}, {104, 52, 1, {100}}},
       112},
      {"negative_target_ends", Words({52, -5, 1}), {{100, 52, 1, {-5}}}, 108},
      // A target equal to the position after a terminator keeps decoding.
      {"casegoto_target_tracked", Words({84, 1, 300, 1}) + nops(45) + Words({1, 1, 1}),
       join({{100, 84, 2, {1, 300}}, {112, 1, 0, {}}}, join(nops_from(116, 45), {{296, 1, 0, {}}, {300, 1, 0, {}}})),
       304},
      // A case table's targets are jump targets: the terminator after it
      // does not end the body while a case leads beyond it.
      {"case_table_targets_tracked",
       Words({PCD_CASEGOTOSORTED, 2, 7, 100, 8, 128, PCD_TERMINATE, PCD_TERMINATE}),
       {{100, PCD_CASEGOTOSORTED, 0, {}}, {124, 1, 0, {}}, {128, 1, 0, {}}}, 132},
      {"unknown_pcode_does_not_end", Words({1000, -1, 1}),
       {{100, 1000, 0, {}}, {104, -1, 0, {}}, {108, 1, 0, {}}}, 112},
      {"limit_of_101", nops(150), nops_from(100, 101), 100 + 102 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult result = Decode(ENCODING_BIG, c.body, BASE);
    ExpectDecoded(result.code, c.expected);
    EXPECT_EQ(result.end, c.end);
  }
}

TEST(Decoder, SmallJumpsTakeFourBytes) {
  const std::string body = Byte(PCD_IFGOTO) + Le32(107) + Byte(PCD_TERMINATE) + Byte(PCD_DROP) +
                           Byte(PCD_TERMINATE);
  const DecodeResult result = Decode(ENCODING_SMALL, body, BASE);
  ExpectDecoded(result.code, {{100, PCD_IFGOTO, 1, {107}},
                              {105, PCD_TERMINATE, 0, {}},
                              {106, PCD_DROP, 0, {}},
                              {107, PCD_TERMINATE, 0, {}}});
}

TEST(Decoder, ReadingPastTheEndFails) {
  // The pcode read and dropped after the 101st instruction must be there
  // too; a count larger than the file fails where the file ends.
  struct Case {
    const char* name;
    CodeEncoding format;
    std::string body;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"limit_needs_102nd_pcode", ENCODING_BIG, std::string(size_t{101} * 4, '\0'), ReadFailure(4)},
      {"operand_cut", ENCODING_BIG, Le32(PCD_PUSHNUMBER) + std::string("\x05\x00", 2), ReadFailure(4)},
      {"small_short_cut", ENCODING_SMALL, "\xF0\x6F\x03\xFF", ReadFailure(2)},
      {"small_escape_cut", ENCODING_SMALL, "\xF0", ReadFailure(1)},
      {"pushbytes_huge_count", ENCODING_BIG, Words({PCD_PUSHBYTES, 0x7FFFFFFF, 1, 2}), ReadFailure(4)},
      // A push larger than the decoder keeps, whose last value is cut.
      {"large_pushbytes_value_cut", ENCODING_BIG,
       Words({PCD_PUSHBYTES, 300}) + std::string(size_t{299} * 4 + 2, '\x01'), ReadFailure(4)},
      {"case_table_huge_count", ENCODING_BIG, Words({PCD_CASEGOTOSORTED, 0x7FFFFFFF, 1, 2}),
       ReadFailure(4)},
      {"no_terminator", ENCODING_SMALL, std::string(20, '\0'), ReadFailure(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.format, c.body, BASE).failure, c.failure);
  }
  // With exactly 102 pcodes there is nothing more to read.
  EXPECT_EQ(Decode(ENCODING_BIG, std::string(size_t{102} * 4, '\0'), BASE).code.size(), 101u);
}

}  // namespace acs
