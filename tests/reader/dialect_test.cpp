// The same bytes read under both dialects: each row is one deliberate
// difference between skarvel's reading and chunkview's (or a place where
// they agree that a slip would part), stated once.
#include <gtest/gtest.h>

#include "reader/bytecursor.h"
#include "reader/decode.h"
#include "writer/objwriter.h"
#include "reader/tables.h"
#include "tests/support/testbytes.h"

namespace acs {

using namespace std::string_literals;

namespace {

struct Reading {
  int32_t pcode;
  bool known;
  std::vector<int32_t> operands;
  int64_t length;  // bytes the instruction takes
};

Reading Decode(const std::string& bytes, CodeEncoding encoding, const Dialect& dialect) {
  Cursor c = OpenCursor(MemorySource(bytes.data(), bytes.size()));
  const Instruction inst = DecodeInstruction(c, encoding, dialect);
  EXPECT_FALSE(Failed(c));
  EXPECT_EQ(inst.end, Position(c));
  Reading r{inst.pcode, inst.known, {}, inst.end - inst.offset};
  r.operands.assign(inst.operands, inst.operands + inst.operand_count);
  if (inst.shape == SHAPE_PUSHBYTES) {
    Seek(c, inst.value_offset);
    r.operands.push_back(inst.value_count);
    for (int32_t i = 0; i < inst.value_count; i++) r.operands.push_back(ReadPushedValue(c, inst));
  }
  return r;
}

void ExpectReading(const Reading& got, const Reading& want) {
  EXPECT_EQ(got.pcode, want.pcode);
  EXPECT_EQ(got.known, want.known);
  EXPECT_EQ(got.operands, want.operands);
  EXPECT_EQ(got.length, want.length);
}

}  // namespace

TEST(Dialects, SameBytesTwoReadings) {
  struct Case {
    const char* name;
    CodeEncoding encoding;
    std::string bytes;
    Reading skarvel;
    Reading chunkview;
  };
  const std::vector<Case> cases = {
      // Byte pushes in the big encoding: 4-byte operands for skarvel, single
      // bytes for chunkview.
      {"big_pushbyte_width", ENCODING_BIG, Words({PCD_PUSHBYTE, 7}),
       {PCD_PUSHBYTE, true, {7}, 8}, {PCD_PUSHBYTE, true, {7}, 5}},
      {"big_lspec1directb_width", ENCODING_BIG, Words({PCD_LSPEC1DIRECTB, 0x80, 2}),
       {PCD_LSPEC1DIRECTB, true, {0x80, 2}, 12}, {PCD_LSPEC1DIRECTB, true, {0x80, 0}, 6}},
      {"big_pushbytes_count_width", ENCODING_BIG, Words({PCD_PUSHBYTES, 2, 9, 0xFF}),
       {PCD_PUSHBYTES, true, {2, 9, 255}, 16}, {PCD_PUSHBYTES, true, {2, 0, 0}, 7}},
      // Other byte-class operands are 4 bytes in the big encoding for both.
      {"big_index_agrees", ENCODING_BIG, Words({PCD_PUSHSCRIPTVAR, -56}),
       {PCD_PUSHSCRIPTVAR, true, {-56}, 8}, {PCD_PUSHSCRIPTVAR, true, {-56}, 8}},
      // One-byte operands are 0 to 255 for both, as the engine reads them:
      // 0x7F, 0x80 and 0xFF on each side of the sign bit.
      {"small_index_0x80_agrees", ENCODING_SMALL, "\x1C\x80",
       {PCD_PUSHSCRIPTVAR, true, {128}, 2}, {PCD_PUSHSCRIPTVAR, true, {128}, 2}},
      {"small_pushbyte_0x7f_agrees", ENCODING_SMALL, "\xA7\x7F",
       {PCD_PUSHBYTE, true, {127}, 2}, {PCD_PUSHBYTE, true, {127}, 2}},
      {"small_push2bytes_0x80_0xff", ENCODING_SMALL, "\xB0\x80\xFF",
       {PCD_PUSH2BYTES, true, {128, 255}, 3}, {PCD_PUSH2BYTES, true, {128, 255}, 3}},
      {"small_lspec1direct_special_unsigned", ENCODING_SMALL, "\x09\x80"s + Words({-1}),
       {PCD_LSPEC1DIRECT, true, {128, -1}, 6}, {PCD_LSPEC1DIRECT, true, {128, -1}, 6}},
      {"small_lspec2directb", ENCODING_SMALL, "\xA9\xC8\x80\x01",
       {PCD_LSPEC2DIRECTB, true, {200, 128, 1}, 4}, {PCD_LSPEC2DIRECTB, true, {200, 128, 1}, 4}},
      {"small_pushbytes", ENCODING_SMALL, "\xAF\x02\x80\x05",
       {PCD_PUSHBYTES, true, {2, 128, 5}, 4}, {PCD_PUSHBYTES, true, {2, 128, 5}, 4}},
      {"small_callfunc", ENCODING_SMALL, "\xF0\x6F\x80\xFF\xFF",
       {PCD_CALLFUNC, true, {128, -1}, 5}, {PCD_CALLFUNC, true, {128, -1}, 5}},
      {"big_callfunc_agrees", ENCODING_BIG, Words({PCD_CALLFUNC, 3, 4660}),
       {PCD_CALLFUNC, true, {3, 4660}, 12}, {PCD_CALLFUNC, true, {3, 4660}, 12}},
      // The escape above F0: paged for skarvel, added for chunkview.
      {"small_f0_05_agrees", ENCODING_SMALL, "\xF0\x05", {245, true, {}, 2}, {245, true, {}, 2}},
      {"small_f1_05", ENCODING_SMALL, "\xF1\x05", {501, false, {}, 2}, {246, true, {}, 2}},
      // The table sizes: 364 to 380 are known to skarvel only.
      {"big_364", ENCODING_BIG, Words({364, 3}),
       {PCD_ASSIGNSCRIPTARRAY, true, {3}, 8}, {PCD_ASSIGNSCRIPTARRAY, false, {}, 4}},
      {"big_363_agrees", ENCODING_BIG, Words({PCD_GOTOSTACK}),
       {PCD_GOTOSTACK, true, {}, 4}, {PCD_GOTOSTACK, true, {}, 4}},
      {"big_minus_one", ENCODING_BIG, Words({-1, 5}), {-1, false, {}, 4}, {-1, false, {}, 4}},
      // A case table: skarvel passes over its pairs, chunkview stops after
      // the count (and reads the pairs itself). Both align the count to 4.
      {"small_casetable", ENCODING_SMALL, "\xF0\x10\0\0"s + Words({1, 7, 300}),
       {PCD_CASEGOTOSORTED, true, {}, 16}, {PCD_CASEGOTOSORTED, true, {}, 8}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    {
      SCOPED_TRACE("skarvel");
      ExpectReading(Decode(k.bytes, k.encoding, skarvel_dialect), k.skarvel);
    }
    {
      SCOPED_TRACE("chunkview");
      ExpectReading(Decode(k.bytes, k.encoding, chunkview_dialect), k.chunkview);
    }
  }
}

TEST(Dialects, EntryBytes) {
  // The signed-byte boundary in the entries: an 8-byte SPTR entry and a FUNC
  // entry whose byte fields are 0x80.
  const std::string sptr = ScriptEntry8(-1, 0x80, 0x80, 1234);
  const std::string func = FuncEntry(0x80, 0x80, 0x80, 99);
  const std::string sptr12 = ScriptEntry12(-2, 0x80, 0x80, 4321);
  struct Case {
    const Dialect* dialect;
    int32_t value;
  };
  for (const Case& k : {Case{&skarvel_dialect, 128}, Case{&chunkview_dialect, -128}}) {
    Cursor c = OpenCursor(MemorySource(sptr.data(), sptr.size()));
    const ScriptEntry s = ReadScriptEntry(c, SCRIPT_ENTRY_SIZE_INDIRECT, *k.dialect);
    EXPECT_EQ(s.number, -1);
    EXPECT_EQ(s.type, k.value);
    EXPECT_EQ(s.param_count, k.value);
    EXPECT_EQ(s.code_offset, 1234);
    Cursor f = OpenCursor(MemorySource(func.data(), func.size()));
    const FunctionEntry e = ReadFunctionEntry(f, *k.dialect);
    EXPECT_EQ(e.param_count, k.value);
    EXPECT_EQ(e.local_count, k.value);
    EXPECT_EQ(e.has_return, k.value);
    EXPECT_EQ(e.code_offset, 99);
    // The 12-byte form has wide fields: no byte to read signed.
    Cursor d = OpenCursor(MemorySource(sptr12.data(), sptr12.size()));
    const ScriptEntry t = ReadScriptEntry(d, SCRIPT_ENTRY_SIZE_DIRECT, *k.dialect);
    EXPECT_EQ(t.number, -2);
    EXPECT_EQ(t.type, 0x80);
    EXPECT_EQ(t.param_count, 0x80);
    EXPECT_EQ(t.code_offset, 4321);
    EXPECT_FALSE(Failed(c) || Failed(f) || Failed(d));
  }
}

TEST(Dialects, EveryKnownPcodeReadsItsOperandCount) {
  // A body of every pcode with zero operands decodes to exactly the operand
  // count of the table, in both encodings and both dialects; the bytes it
  // takes follow from the widths.
  for (const Dialect* dialect : {&skarvel_dialect, &chunkview_dialect}) {
    for (CodeEncoding encoding : {ENCODING_BIG, ENCODING_SMALL}) {
      for (int pcode = 0; pcode < dialect->pcode_count; pcode++) {
        if (pcode == PCD_PUSHBYTES || pcode == PCD_CASEGOTOSORTED) continue;
        SCOPED_TRACE(pcode);
        CodeWriter w;
        w.compact = encoding == ENCODING_SMALL;
        EmitPcode(w, pcode);
        w.bytes += std::string(32, '\0');
        Cursor c = OpenCursor(MemorySource(w.bytes.data(), w.bytes.size()));
        const Instruction inst = DecodeInstruction(c, encoding, *dialect);
        EXPECT_TRUE(inst.known);
        EXPECT_EQ(inst.operand_count, pcode_operand_counts[pcode]);
      }
    }
  }
}

namespace {

// Every pcode, followed by operand bytes that sit on the sign boundaries,
// decoded by the inline form (whose fast half reads a fixed shape from the
// window with one check) and by the checked form: the records must agree in
// everything the decoder sets, with room after the instruction, with the
// instruction ending right at the end of the bytes or a few bytes before it
// (the fast half reads words and must not look past the end: each size is a
// buffer of its own, for the sanitizers), and cut short.
template <CodeEncoding encoding, const Dialect& dialect> void ExpectFastHalfAgrees() {
  const std::string pattern = "\x80\xFF\x7F\x01\x80\x00\xFE\x81\x7F\x80\xFF\xFF\x00\x80\x01\x02"s;
  for (int pcode = 0; pcode < NUM_PCODES + 2; pcode++) {
    SCOPED_TRACE(pcode);
    CodeWriter w;
    w.compact = encoding == ENCODING_SMALL;
    EmitPcode(w, pcode);
    const std::string bytes = w.bytes + pattern + pattern;
    // The instruction's length, from the checked form.
    Cursor probe = OpenCursor(MemorySource(bytes.data(), bytes.size()));
    const int64_t length = DecodeInstruction(probe, encoding, dialect).end;
    for (const int64_t size : {static_cast<int64_t>(bytes.size()), length + 4, length + 3, length, length - 1}) {
      SCOPED_TRACE(size);
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
      Cursor a = OpenCursor(MemorySource(cut.data(), cut.size()));
      Cursor b = OpenCursor(MemorySource(cut.data(), cut.size()));
      Instruction checked;
      Instruction fast;
      DecodeInstruction(a, encoding, dialect, &checked);
      DecodeInstructionIn<encoding, dialect>(b, &fast);
      EXPECT_EQ(Failed(a), Failed(b));
      EXPECT_EQ(Position(a), Position(b));
      EXPECT_EQ(fast.offset, checked.offset);
      EXPECT_EQ(fast.end, checked.end);
      EXPECT_EQ(fast.pcode, checked.pcode);
      EXPECT_EQ(fast.known, checked.known);
      EXPECT_EQ(fast.shape, checked.shape);
      ASSERT_EQ(fast.operand_count, checked.operand_count);
      for (int i = 0; i < checked.operand_count; i++) EXPECT_EQ(fast.operands[i], checked.operands[i]) << i;
    }
    // With room after it, an instruction of a fixed shape in the dialect's
    // table takes the fast half; the others are left to the checked form.
    Cursor c = OpenCursor(MemorySource(bytes.data(), bytes.size()));
    Instruction inst;
    const OperandShapeKind kind = pcode < NUM_PCODES ? pcode_shapes[pcode].kind : SHAPE_NONE;
    const bool fixed = pcode < dialect.pcode_count && kind != SHAPE_PUSHBYTES && kind != SHAPE_CASETABLE;
    EXPECT_EQ((DecodeFixedInstruction<encoding, dialect>(c, &inst)), fixed);
    if (!fixed) {
      EXPECT_EQ(Position(c), 0);
    }
  }
}

}  // namespace

TEST(Dialects, FastHalfAgreesWithCheckedForm) {
  ExpectFastHalfAgrees<ENCODING_BIG, skarvel_dialect>();
  ExpectFastHalfAgrees<ENCODING_SMALL, skarvel_dialect>();
  ExpectFastHalfAgrees<ENCODING_BIG, chunkview_dialect>();
  ExpectFastHalfAgrees<ENCODING_SMALL, chunkview_dialect>();
}

}  // namespace acs
