// The shared pcode, chunk and script-type tables, spot-checked against the
// published pcode lists and counted per operand count; and the operand
// shapes, checked against what both built tools read (the widths of each
// tool's reading are pinned in writer_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "format/chunks.h"
#include "format/container.h"
#include "writer/encoder.h"
#include "writer/objwriter.h"
#include "format/pcodeclasses.h"
#include "format/pcodes.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"

namespace acs {

TEST(PcodeTable, EnumeratorsAndMnemonics) {
  struct Case {
    int number;
    int enumerator;
    const char* mnemonic;
    const char* chunkview_name;  // nullptr: unknown to chunkview
  };
  const Case cases[] = {
      {0, PCD_NOP, "NOP", "none"},
      {3, PCD_PUSHNUMBER, "PUSHNUMBER", "pushnumber"},
      {52, PCD_GOTO, "GOTO", "goto"},
      {118, PCD_PLAYERONTEAM, "PLAYERONTEAM", "ismultiplayer"},
      {129, PCD_GETINVASIONWAVE, "LSPEC6", "getinvasionwave"},
      {130, PCD_GETINVASIONSTATE, "LSPEC6DIRECT", "getinvastionstate"},
      {175, PCD_PUSHBYTES, "PUSHBYTES", "pushbytes"},
      {207, PCD_PUSHMAPARRAY, "PUSHMAPARRAY", "pushmaparray"},
      {208, PCD_ASSIGNMAPARRAY, "ASSIGNMAPARRAY", "assignmaparray"},
      {252, PCD_THING_PROJECTILE2, "THING_PROJECTILE2", "thingprojectile2"},
      {254, PCD_SETHUDSIZE, "SETHUDSIZE", "gethudsize"},
      {256, PCD_CASEGOTOSORTED, "CASEGOTOSORTED", "casegotosorted"},
      {265, PCD_GETLEVELINFO, "GELEVELINFO", "getlevelinfo"},
      {351, PCD_CALLFUNC, "CALLFUNC", "callfunc"},
      {363, PCD_GOTOSTACK, "GOTOSTACK", "gotostack"},
      {364, PCD_ASSIGNSCRIPTARRAY, "ASSIGNSCRIPTARRAY", nullptr},
      {380, PCD_STRCPYTOSCRIPTCHRANGE, "STRCPYTOSCRIPTCHRANGE", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.enumerator, c.number);
    EXPECT_STREQ(pcode_names[c.number], c.mnemonic);
    if (c.chunkview_name != nullptr) {
      EXPECT_STREQ(pcode_info[c.number].chunkview_name, c.chunkview_name);
    }
  }
  EXPECT_EQ(NUM_PCODES, 381);
  EXPECT_EQ(NUM_CHUNKVIEW_PCODES, 364);
}

// Apart from the listed exceptions, chunkview name is the lower-case mnemonic.
TEST(PcodeTable, ChunkviewRowsFollowTheMnemonics) {
  const std::map<int, std::string> exceptions = {
      {0, "none"}, {118, "ismultiplayer"}, {129, "getinvasionwave"}, {130, "getinvastionstate"},
      {252, "thingprojectile2"}, {254, "gethudsize"}, {265, "getlevelinfo"}};
  for (int i = 0; i < NUM_CHUNKVIEW_PCODES; i++) {
    SCOPED_TRACE(i);
    std::string lower = pcode_names[i];
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto found = exceptions.find(i);
    EXPECT_EQ(pcode_info[i].chunkview_name, found == exceptions.end() ? lower : found->second);
  }
}

TEST(PcodeTable, OperandCounts) {
  std::map<int, int> chunkview_rows;
  for (int i = 0; i < NUM_CHUNKVIEW_PCODES; i++) chunkview_rows[pcode_info[i].operand_count]++;
  const std::map<int, int> expected = {{-1, 2}, {0, 213}, {1, 121}, {2, 12},
                                       {3, 6},  {4, 4},   {5, 3},   {6, 3}};
  EXPECT_EQ(chunkview_rows, expected);

  const std::pair<int, int> spots[] = {
      {PCD_NOP, 0},           {PCD_TERMINATE, 0},       {PCD_PUSHNUMBER, 1},   {PCD_LSPEC5, 1},
      {PCD_LSPEC1DIRECT, 2},  {PCD_LSPEC5DIRECT, 6},    {PCD_GOTO, 1},         {PCD_IFNOTGOTO, 1},
      {PCD_CASEGOTO, 2},      {PCD_SPAWNDIRECT, 6},     {PCD_PUSHBYTE, 1},     {PCD_LSPEC5DIRECTB, 6},
      {PCD_PUSHBYTES, -1},    {PCD_PUSH5BYTES, 5},      {PCD_PUSHMAPARRAY, 1}, {PCD_DECMAPARRAY, 1},
      {PCD_DUP, 0},           {PCD_CASEGOTOSORTED, -1}, {PCD_LSPEC5RESULT, 1}, {PCD_RSGLOBALARRAY, 1},
      {PCD_CALLFUNC, 2},      {PCD_PUSHFUNCTION, 1},    {PCD_GOTOSTACK, 0},    {PCD_RSSCRIPTARRAY, 1},
      {PCD_PRINTSCRIPTCHARARRAY, 0}, {PCD_STRCPYTOSCRIPTCHRANGE, 0},
  };
  for (auto [pcode, count] : spots) {
    SCOPED_TRACE(pcode);
    EXPECT_EQ(pcode_operand_counts[pcode], count);
  }
}

// The scope column: the nine operations and five bit operations of each
// variable kind name their scope, the array forms theirs, and nothing else
// names one.
TEST(PcodeTable, VariableScopes) {
  struct Spot {
    int pcode;
    VariableScope scope;
    bool array;
  };
  const Spot spots[] = {
      {PCD_ASSIGNSCRIPTVAR, SCOPE_SCRIPT, false}, {PCD_PUSHMAPVAR, SCOPE_MAP, false},
      {PCD_DECWORLDVAR, SCOPE_WORLD, false},      {PCD_ASSIGNGLOBALVAR, SCOPE_GLOBAL, false},
      {PCD_ANDSCRIPTVAR, SCOPE_SCRIPT, false},    {PCD_RSGLOBALVAR, SCOPE_GLOBAL, false},
      {PCD_PUSHMAPARRAY, SCOPE_MAP, true},        {PCD_RSWORLDARRAY, SCOPE_WORLD, true},
      {PCD_ASSIGNGLOBALARRAY, SCOPE_GLOBAL, true}, {PCD_DECSCRIPTARRAY, SCOPE_SCRIPT, true},
      {PCD_CALL, SCOPE_NONE, false},              {PCD_PUSHFUNCTION, SCOPE_NONE, false},
      {PCD_LSPEC1, SCOPE_NONE, false},            {PCD_PRINTMAPCHARARRAY, SCOPE_NONE, false},
      {PCD_PUSHNUMBER, SCOPE_NONE, false},
  };
  for (const Spot& spot : spots) {
    SCOPED_TRACE(spot.pcode);
    EXPECT_EQ(pcode_info[spot.pcode].scope, spot.scope);
    EXPECT_EQ(pcode_info[spot.pcode].array, spot.array);
  }
  std::map<std::pair<VariableScope, bool>, int> counts;
  for (const PcodeInfo& row : pcode_info) counts[{row.scope, row.array}]++;
  EXPECT_EQ(counts.size(), 9u);
  for (auto [kind, count] : counts) {
    EXPECT_EQ(count, kind.first == SCOPE_NONE ? NUM_PCODES - 8 * 14 : 14) << kind.first << " " << kind.second;
  }
}

// A constant push is a push whose operands are its values: never a
// variable or function push (an index), a DIRECT form (its operands are a
// call's arguments), an array push (it takes the index) or a number outside
// the table.
TEST(PcodeTable, ConstantPushes) {
  const std::pair<int32_t, bool> cases[] = {
      {PCD_PUSHNUMBER, true},     {PCD_PUSHBYTE, true},      {PCD_PUSH2BYTES, true},
      {PCD_PUSH5BYTES, true},     {PCD_PUSHBYTES, true},     {PCD_PUSHSCRIPTVAR, false},
      {PCD_PUSHGLOBALVAR, false}, {PCD_PUSHFUNCTION, false}, {PCD_PUSHMAPARRAY, false},
      {PCD_DELAYDIRECTB, false},  {PCD_RANDOMDIRECT, false}, {PCD_LSPEC1DIRECTB, false},
      {-1, false},                {NUM_PCODES, false},
  };
  for (auto [pcode, constant] : cases) EXPECT_EQ(PushesConstants(pcode), constant) << pcode;
  int count = 0;
  for (const PcodeInfo& row : pcode_info) count += PushesConstants(row.number) ? 1 : 0;
  EXPECT_EQ(count, 7);
}

// The three magic values begin a module, whatever follows; a near value or
// fewer than four bytes do not.
TEST(Container, ObjectModuleMagic) {
  const std::pair<std::string, bool> cases[] = {
      {std::string("ACS\0", 4), true}, {"ACSE", true},      {"ACSe", true},
      {"ACSEtail", true},             {"ACS", false},       {"ACSF", false},
      {"acse", false},                {std::string("ACS\1", 4), false},
      {std::string("\0ACS", 4), false}, {"", false},
  };
  for (const auto& [bytes, module] : cases) {
    EXPECT_EQ(IsObjectModule(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), module) << bytes;
  }
}

// The id lookup finds every row of the kind table, and only by its exact id.
TEST(ChunkTables, IdLookupMatchesTheTable) {
  for (const ChunkKindRow* row = chunk_kinds; row->name != nullptr; row++) {
    SCOPED_TRACE(row->name);
    EXPECT_EQ(ChunkKindOfId(row->name), row->kind);
    std::string lower = row->name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ChunkKindOfId(lower.c_str()), CHUNK_UNSUPPORTED);
  }
  EXPECT_EQ(ChunkKindOfId("\0\0\0\0"), CHUNK_UNSUPPORTED);
  EXPECT_EQ(ChunkKindOfId("SPTr"), CHUNK_UNSUPPORTED);
}

TEST(ChunkTables, KindsScriptTypesAndScrambling) {
  EXPECT_STREQ(chunk_kinds[0].name, "ARAY");
  EXPECT_EQ(chunk_kinds[0].kind, CHUNK_ARAY);
  EXPECT_STREQ(chunk_kinds[15].name, "STRE");
  EXPECT_EQ(chunk_kinds[15].kind, CHUNK_STRE);
  EXPECT_STREQ(chunk_kinds[16].name, "SNAM");
  EXPECT_EQ(chunk_kinds[16].kind, CHUNK_SNAM);
  EXPECT_EQ(chunk_kinds[17].name, nullptr);
  for (int i = 0; i < 17; i++) EXPECT_EQ(chunk_kinds[i].kind, i + 1);

  EXPECT_STREQ(script_type_names[0], "closed");
  EXPECT_STREQ(script_type_names[8], "whitereturn");
  EXPECT_EQ(script_type_names[9], nullptr);
  EXPECT_EQ(script_type_names[11], nullptr);
  EXPECT_STREQ(script_type_names[12], "lightning");
  EXPECT_STREQ(script_type_names[16], "event");

  // Offset 16: masks F0 F0 F1 F1; offset 5: 0B 0B 0C 0C 0D 0D.
  const int masks_16[] = {0xF0, 0xF0, 0xF1, 0xF1};
  for (int k = 0; k < 4; k++) EXPECT_EQ(StreMask(16, k), masks_16[k]);
  const int masks_5[] = {0x0B, 0x0B, 0x0C, 0x0C, 0x0D, 0x0D};
  for (int k = 0; k < 6; k++) EXPECT_EQ(StreMask(5, k), masks_5[k]);
  // Only the low 8 bits of the product count, also for huge and negative offsets.
  EXPECT_EQ(StreMask(-1, 0), static_cast<unsigned char>(-207));
}

namespace {

// One instruction of `pcode` written by the encoder for `reading`: zero
// operands, except that a jump leads right after itself (so that the
// disassembler goes on to the next instruction), PUSHBYTES pushes two values
// and a case table holds one case.
void EmitZeroInstruction(CodeWriter& code, int pcode, OperandReading reading) {
  std::vector<int64_t> operands;
  switch (pcode_shapes[pcode].kind) {
    case SHAPE_PUSHBYTES: operands = {2, 0, 0}; break;
    case SHAPE_CASETABLE: operands = {1, 0, 0}; break;
    default: operands.assign(static_cast<size_t>(pcode_operand_counts[pcode]), 0); break;
  }
  const size_t first = EmitInstruction(code, pcode, operands, reading);
  const OperandShapeKind kind = pcode_shapes[pcode].kind;
  if (kind == SHAPE_JUMP || kind == SHAPE_CASEJUMP) {
    FillSlot(code, SlotOf(code, pcode, first, kind == SHAPE_JUMP ? 0 : 1, reading), Here(code));
  }
}

using Lines = std::vector<std::pair<int, std::string>>;  // offset and name of each pcode line

}  // namespace

// Every pcode chunkview knows, one after another in one function body,
// written by the encoder for chunkview's reading of the shapes: each line
// must start where the encoder put the instruction, in both encodings.
TEST(PcodeShapes, ChunkviewReadsWhatTheShapesSay) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "small" : "big");
    CodeWriter code{compact, {}};
    Lines expected;
    for (int pcode = 0; pcode < NUM_CHUNKVIEW_PCODES; pcode++) {
      expected.push_back({Here(code), pcode_info[pcode].chunkview_name});
      EmitZeroInstruction(code, pcode, READING_CHUNKVIEW);
    }
    const std::string file = Direct({Chunk("FUNC", FuncEntry(0, 0, 0, HEADER_SIZE))}, code.bytes, compact);
    const RunResult run = RunChunkview({WriteScratchFile("all.o", file)});
    ASSERT_EQ(run.status, 0) << run.out;
    // "%08d> name operands"; the case lines of a table have more blanks.
    Lines seen;
    for (const std::string& line : SplitLines(run.out)) {
      if (line.size() > 10 && line[8] == '>' && line[10] != ' ') {
        const size_t name = line.find(' ', 10);
        seen.push_back({std::stoi(line.substr(0, 8)), line.substr(10, name - 10)});
      }
    }
    EXPECT_EQ(seen, expected);
  }
}

// Every pcode as a script body of its own, followed by TERMINATE, written by
// the encoder for the disassembler's reading of the shapes: the TERMINATE
// must be decoded right after where the encoder ended the instruction, in
// both encodings.
TEST(PcodeShapes, TheDisassemblerReadsWhatTheShapesSay) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "small" : "big");
    CodeWriter code{compact, {}};
    std::string sptr;
    Lines expected;
    for (int pcode = 0; pcode < NUM_PCODES; pcode++) {
      sptr += ScriptEntry8(pcode, 0, 0, Here(code));
      expected.push_back({Here(code), pcode_names[pcode]});
      EmitZeroInstruction(code, pcode, READING_SKARVEL);
      // A terminator ends its body by itself.
      if (pcode_shapes[pcode].kind == SHAPE_END) continue;
      expected.push_back({Here(code), "TERMINATE"});
      EmitPcode(code, PCD_TERMINATE);
    }
    const RunResult run = RunSkarvel({WriteScratchFile("all.o", Indirect({Chunk("SPTR", sptr)}, code.bytes, compact))});
    ASSERT_EQ(run.status, 0) << run.err;
    // "%d:\t", then the mnemonic after the last tab (GOTOSTACK has a remark
    // with tabs in front of it).
    Lines seen;
    for (const std::string& line : SplitLines(run.out)) {
      const size_t colon = line.find(":\t");
      if (colon == std::string::npos || colon == 0 ||
          line.find_first_not_of("0123456789") != colon) {
        continue;
      }
      const size_t tab = line.rfind('\t');
      const size_t name = line.find(' ', tab + 1);
      seen.push_back({std::stoi(line.substr(0, colon)), line.substr(tab + 1, name - tab - 1)});
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
  }
}

}  // namespace acs
