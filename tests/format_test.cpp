// The shared pcode, chunk and script-type tables, spot-checked against the
// published pcode lists and counted per operand count; and the operand
// shapes, checked against what both built tools read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chunks.h"
#include "container.h"
#include "objwriter.h"
#include "pcodes.h"
#include "runtool.h"

TEST(PcodeTable, EnumeratorsAndMnemonics) {
  struct Case {
    int number;
    int enumerator;
    const char* mnemonic;
    const char* viewername;  // nullptr: unknown to the viewer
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
    if (c.viewername != nullptr) {
      EXPECT_STREQ(viewerpcodes[c.number].name, c.viewername);
    }
  }
  EXPECT_EQ(NUM_PCODES, 381);
  EXPECT_EQ(NUM_VIEWER_PCODES, 364);
}

// Apart from the listed exceptions, the viewer name is the lower-case mnemonic
// and both tools agree on the operand counts.
TEST(PcodeTable, ViewerRowsFollowTheMnemonics) {
  const std::map<int, std::string> exceptions = {
      {0, "none"}, {118, "ismultiplayer"}, {129, "getinvasionwave"}, {130, "getinvastionstate"},
      {252, "thingprojectile2"}, {254, "gethudsize"}, {265, "getlevelinfo"}};
  for (int i = 0; i < NUM_VIEWER_PCODES; i++) {
    SCOPED_TRACE(i);
    std::string lower = pcode_names[i];
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto found = exceptions.find(i);
    EXPECT_EQ(viewerpcodes[i].name, found == exceptions.end() ? lower : found->second);
    EXPECT_EQ(viewerpcodes[i].operandcount, pcode_operandcounts[i]);
  }
}

TEST(PcodeTable, OperandCounts) {
  std::map<int, int> viewerrows;
  for (const PcodeInfo& row : viewerpcodes) viewerrows[row.operandcount]++;
  const std::map<int, int> expected = {{-1, 2}, {0, 213}, {1, 121}, {2, 12},
                                       {3, 6},  {4, 4},   {5, 3},   {6, 3}};
  EXPECT_EQ(viewerrows, expected);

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
    EXPECT_EQ(pcode_operandcounts[pcode], count);
  }
}

TEST(ChunkTables, KindsScriptTypesAndScrambling) {
  EXPECT_STREQ(chunkkinds[0].name, "ARAY");
  EXPECT_EQ(chunkkinds[0].kind, CHUNK_ARAY);
  EXPECT_STREQ(chunkkinds[15].name, "STRE");
  EXPECT_EQ(chunkkinds[15].kind, CHUNK_STRE);
  EXPECT_EQ(chunkkinds[16].name, nullptr);
  for (int i = 0; i < 16; i++) EXPECT_EQ(chunkkinds[i].kind, i + 1);

  EXPECT_STREQ(scripttypenames[0], "closed");
  EXPECT_STREQ(scripttypenames[8], "whitereturn");
  EXPECT_EQ(scripttypenames[9], nullptr);
  EXPECT_EQ(scripttypenames[11], nullptr);
  EXPECT_STREQ(scripttypenames[12], "lightning");
  EXPECT_STREQ(scripttypenames[16], "event");

  // Offset 16: masks F0 F0 F1 F1; offset 5: 0B 0B 0C 0C 0D 0D.
  const int masks16[] = {0xF0, 0xF0, 0xF1, 0xF1};
  for (int k = 0; k < 4; k++) EXPECT_EQ(StreMask(16, k), masks16[k]);
  const int masks5[] = {0x0B, 0x0B, 0x0C, 0x0C, 0x0D, 0x0D};
  for (int k = 0; k < 6; k++) EXPECT_EQ(StreMask(5, k), masks5[k]);
  // Only the low 8 bits of the product count, also for huge and negative offsets.
  EXPECT_EQ(StreMask(-1, 0), static_cast<unsigned char>(-207));
}

namespace {

// The two tools read the byte-class and 16-bit-class operands of a shape in
// widths of their own. These are the widths as each tool's decoder has
// always read them, stated here on their own so that the shapes are checked
// against the tools rather than against themselves.
enum Tool { SKARVEL, CHUNKVIEW };

// Bytes of one byte-class value: 1 in the small encoding and 4 in the big
// one, except that the viewer reads the values of the byte pushes, the byte
// line specials and PUSHBYTES as single bytes in both.
int ByteClassWidth(Tool tool, OperandShapeKind kind, bool compact) {
  if (compact) return 1;
  const bool bytesinbig =
      kind == SHAPE_BYTES || kind == SHAPE_LSPECDIRECTB || kind == SHAPE_PUSHBYTES;
  return tool == CHUNKVIEW && bytesinbig ? 1 : 4;
}

int ShortClassWidth(bool compact) { return compact ? 2 : 4; }

// The operands of `pcode` as `tool` reads them: zero values, except a jump
// target that points right after the instruction (so that the disassembler
// goes on to the next one), two values pushed by PUSHBYTES and one case in a
// case table. `here` is the file offset right after the pcode.
std::string Operands(Tool tool, bool compact, int pcode, int here) {
  const OperandShape shape = pcode_shapes[pcode];
  const int b = ByteClassWidth(tool, shape.kind, compact);
  auto zeros = [](int n) { return std::string(static_cast<size_t>(n), '\0'); };
  switch (shape.kind) {
    case SHAPE_NONE:
    case SHAPE_END: return "";
    case SHAPE_WORDS: return zeros(4 * shape.count);
    case SHAPE_JUMP: return Le32(here + 4);
    case SHAPE_CASEJUMP: return Le32(0) + Le32(here + 8);
    case SHAPE_INDEX: return zeros(b);
    case SHAPE_LSPECDIRECT: return zeros(b + 4 * shape.count);
    case SHAPE_BYTES: return zeros(b * shape.count);
    case SHAPE_LSPECDIRECTB: return zeros(b * (shape.count + 1));
    case SHAPE_CALLFUNC: return zeros(b + ShortClassWidth(compact));
    case SHAPE_PUSHBYTES: return Byte(2) + zeros(b - 1) + zeros(2 * b);
    case SHAPE_CASETABLE: {
      const int pad = (CASE_TABLE_ALIGNMENT - here % CASE_TABLE_ALIGNMENT) % CASE_TABLE_ALIGNMENT;
      return zeros(pad) + Le32(1) + Le32(0) + Le32(0);
    }
  }
  return "";
}

std::string EncodedPcode(bool compact, int pcode) {
  CodeWriter code{compact, {}};
  EmitPcode(code, pcode);
  return code.bytes;
}

using Lines = std::vector<std::pair<int, std::string>>;  // offset and name of each pcode line

}  // namespace

// Every pcode the viewer knows, one after another in one function body, with
// its operands in the widths of the viewer's reading: each line must start
// where those widths put it, in both encodings.
TEST(PcodeShapes, TheViewerReadsTheWidthsOfItsReading) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "small" : "big");
    std::string code;
    Lines expected;
    for (int pcode = 0; pcode < NUM_VIEWER_PCODES; pcode++) {
      const int at = HEADER_SIZE + static_cast<int>(code.size());
      expected.push_back({at, viewerpcodes[pcode].name});
      code += EncodedPcode(compact, pcode);
      code += Operands(CHUNKVIEW, compact, pcode, HEADER_SIZE + static_cast<int>(code.size()));
    }
    ObjectLayout layout;
    layout.form = FORM_DIRECT;
    layout.compact = compact;
    layout.code = code;
    layout.chunks = {Chunk("FUNC", FuncEntry(0, 0, 0, HEADER_SIZE))};
    const RunResult run = RunTool(CHUNKVIEW_EXE, {WriteScratchFile("all.o", BuildObject(layout))});
    ASSERT_EQ(run.status, 0) << run.out;
    // "%08d> name operands"; the case lines of a table have more blanks.
    Lines seen;
    size_t pos = 0;
    while (pos < run.out.size()) {
      const size_t end = run.out.find('\n', pos);
      const std::string line = run.out.substr(pos, end - pos);
      pos = end == std::string::npos ? run.out.size() : end + 1;
      if (line.size() > 10 && line[8] == '>' && line[10] != ' ') {
        const size_t name = line.find(' ', 10);
        seen.push_back({std::stoi(line.substr(0, 8)), line.substr(10, name - 10)});
      }
    }
    EXPECT_EQ(seen, expected);
  }
}

// Every pcode as a script body of its own, followed by TERMINATE, with its
// operands in the widths of the disassembler's reading: the TERMINATE must
// be decoded where those widths put it, in both encodings.
TEST(PcodeShapes, TheDisassemblerReadsTheWidthsOfItsReading) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "small" : "big");
    std::string code;
    std::string sptr;
    Lines expected;
    for (int pcode = 0; pcode < NUM_PCODES; pcode++) {
      const int at = HEADER_SIZE + static_cast<int>(code.size());
      sptr += ScriptEntry8(pcode, 0, 0, at);
      expected.push_back({at, pcode_names[pcode]});
      code += EncodedPcode(compact, pcode);
      code += Operands(SKARVEL, compact, pcode, HEADER_SIZE + static_cast<int>(code.size()));
      // A terminator ends its body by itself.
      if (pcode_shapes[pcode].kind == SHAPE_END) continue;
      expected.push_back({HEADER_SIZE + static_cast<int>(code.size()), "TERMINATE"});
      code += EncodedPcode(compact, PCD_TERMINATE);
    }
    ObjectLayout layout;
    layout.compact = compact;
    layout.code = code;
    layout.chunks = {Chunk("SPTR", sptr)};
    const RunResult run = RunTool(SKARVEL_EXE, {WriteScratchFile("all.o", BuildObject(layout))});
    ASSERT_EQ(run.status, 0) << run.err;
    // "%d:\t", then the mnemonic after the last tab (GOTOSTACK has a remark
    // with tabs in front of it).
    Lines seen;
    size_t pos = 0;
    while (pos < run.out.size()) {
      const size_t end = run.out.find('\n', pos);
      const std::string line = run.out.substr(pos, end - pos);
      pos = end == std::string::npos ? run.out.size() : end + 1;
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
