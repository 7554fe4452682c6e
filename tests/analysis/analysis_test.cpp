// The module model's body extents and the instruction records' reachability,
// in process; and on the real corpus, that every byte of every body's code
// belongs to a listed instruction or to the padding after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/instructions.h"
#include "writer/objwriter.h"
#include "format/pcodes.h"
#include "tests/support/testbytes.h"

namespace acs {
namespace {

acs::Module Load(const std::string& file) {
  Cursor cursor = OpenCursor(MemorySource(file.data(), file.size()));
  acs::Module module = acs::LoadModule(cursor, {});
  EXPECT_FALSE(Failed(cursor));
  return module;
}

struct Listed {
  int64_t offset;
  int64_t end;
};

// The instructions of a body as every mode lists them.
std::vector<Listed> Walk(const std::string& file, const acs::Module& module, const acs::BodyRef& body) {
  const ByteSource source = MemorySource(file.data(), file.size());
  Cursor code = OpenCursor(source);
  Cursor aside = OpenCursor(source);
  acs::BodyWalk walk = acs::StartBodyWalk(code, body, aside);
  std::vector<Listed> listed;
  Instruction inst;
  while (acs::NextBodyInstruction(code, module.encoding, walk, &inst)) listed.push_back({inst.offset, inst.end});
  EXPECT_FALSE(Failed(code));
  return listed;
}

TEST(BodyExtents, EachFormsRegionsOfCode) {
  // Big-encoding code: TERMINATE at 8, TERMINATE at 12, TERMINATE at 16.
  const std::string code = Words({PCD_TERMINATE, PCD_TERMINATE, PCD_TERMINATE});
  const std::string indirect =
      Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8) + ScriptEntry8(2, 0, 0, 12) + ScriptEntry8(3, 0, 0, 12) +
                                      ScriptEntry8(4, 0, 0, 1000))}, code);
  const acs::Module a = Load(indirect);
  ASSERT_EQ(a.scripts.size(), 4u);
  EXPECT_EQ(a.scripts[0].code_end, 12);  // the next body's start
  EXPECT_EQ(a.scripts[1].code_end, 20);  // the first chunk: two scripts share one start
  EXPECT_EQ(a.scripts[2].code_end, 20);
  EXPECT_EQ(a.scripts[3].code_end, -1);  // in no region: the end-of-body rule decides

  // The Hexen form: its strings lie between the code and the directory, so
  // the last body ends at the first of them.
  const std::string hexen = BuildHexenObject(code, {{1, 0, 8, 0}, {2, 0, 16, 0}}, {"text"});
  const acs::Module h = Load(hexen);
  ASSERT_EQ(h.scripts.size(), 2u);
  EXPECT_EQ(h.scripts[0].code_end, 16);
  EXPECT_EQ(h.scripts[1].code_end, 20);

  // The direct form: code in a chunk of its own ends with that chunk.
  const std::string direct = BuildObject(
      {FORM_DIRECT, false, "", {Chunk("SPTR", ScriptEntry12(1, 0, 0, 36)), Chunk(std::string(4, '\0'), code)}});
  const acs::Module d = Load(direct);
  ASSERT_EQ(d.scripts.size(), 1u);
  EXPECT_EQ(d.scripts[0].code_end, 48);
  // An imported function has no extent and counts as no body's start.
  const std::string imports = Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8)),
                                            Chunk("FUNC", FuncEntry(0, 0, 0, 0) + FuncEntry(0, 0, 0, 16))}, code);
  const acs::Module f = Load(imports);
  ASSERT_EQ(f.functions.size(), 2u);
  EXPECT_TRUE(f.functions[0].imported);
  EXPECT_TRUE(acs::FunctionBody(f, 0).imported);
  EXPECT_EQ(f.scripts[0].code_end, 16);
  EXPECT_EQ(f.functions[1].code_end, 20);
}

TEST(BodyExtents, PaddingIsOnlyZerosAfterTheLastUnconditionalTransfer) {
  const struct {
    const char* what;
    std::string code;  // from 8; the body runs to the first chunk
    std::vector<int64_t> offsets;
  } cases[] = {
      {"zeros after an end", Words({PCD_TERMINATE, 0, 0}), {8}},
      {"zeros after GOTO", Words({PCD_GOTO, 8, 0}), {8}},
      {"an odd number of zero bytes", Words({PCD_RETURNVOID}) + std::string(3, '\0'), {8}},
      {"zeros after a conditional jump are code", Words({PCD_IFGOTO, 8, 0}), {8, 16}},
      {"code after the zeros: they are NOPs", Words({PCD_TERMINATE, 0, PCD_TERMINATE}), {8, 12, 16}},
      {"no transfer at all", Words({0, 0}), {8, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file =
        Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, c.code);
    const acs::Module module = Load(file);
    std::vector<int64_t> offsets;
    for (const Listed& l : Walk(file, module, acs::ScriptBody(module, 0))) offsets.push_back(l.offset);
    EXPECT_EQ(offsets, c.offsets);
  }
}

// Which instructions of the body at 8 are unreachable.
std::vector<int64_t> Unreachable(const std::string& code) {
  const std::string file = Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code);
  const acs::Module module = Load(file);
  const ByteSource source = MemorySource(file.data(), file.size());
  Cursor code_cursor = OpenCursor(source);
  Cursor text = OpenCursor(source);
  acs::ModuleReader reader = acs::OpenModuleReader(module, code_cursor, text);
  std::vector<int64_t> unreachable;
  EXPECT_TRUE(acs::ForEachInstruction(reader, acs::ScriptBody(module, 0),
                                      [&](const acs::InstructionRecord& r, const acs::BodyLabels&) {
                                        if (!r.reachable) unreachable.push_back(r.instruction.offset);
                                      }));
  return unreachable;
}

// AINI in the model: each array's values where they lie, looked up by the
// array's number. A later chunk for one array replaces an earlier one; a
// chunk too short for an index initialises nothing, one with only an index
// holds no values, and bytes after the last whole value are no value.
TEST(ArrayValues, EachArraysInitialValuesByNumber) {
  const std::string file = BuildObject(
      {FORM_DIRECT, false, "",
       {Chunk("ARAY", Le32(0) + Le32(3) + Le32(2) + Le32(2)), Chunk("AINI", Le32(2) + Le32(7)),
        Chunk("AINI", Le32(0) + Le32(10) + Le32(-20) + Le32(30)), Chunk("AINI", "ab"),
        Chunk("AINI", Le32(2) + Le32(8) + Le32(9)), Chunk("AINI", Le32(5) + "xy"),
        Chunk("AINI", Le32(-1) + Le32(4))}});
  Cursor cursor = OpenCursor(MemorySource(file.data(), file.size()));
  acs::Module module = acs::LoadModule(cursor, {});
  ASSERT_FALSE(Failed(cursor));
  Cursor text = OpenCursor(MemorySource(file.data(), file.size()));
  acs::ReadModuleDetails(module, text);
  ASSERT_FALSE(Failed(text));
  EXPECT_EQ(module.array_values.size(), 5u);
  struct Case {
    int32_t index;
    std::vector<int32_t> values;  // empty with `present` false: no initial values
    bool present;
  };
  const Case cases[] = {
      {0, {10, -20, 30}, true}, {2, {8, 9}, true}, {5, {}, true},
      {-1, {4}, true},          {1, {}, false},    {3, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const acs::ArrayValues* values = acs::FindArrayValues(module, c.index);
    ASSERT_EQ(values != nullptr, c.present);
    if (values == nullptr) continue;
    std::vector<int32_t> read;
    for (int64_t i = 0; i < values->count; ++i) read.push_back(acs::ReadArrayValue(text, *values, i));
    EXPECT_EQ(read, c.values);
  }
  EXPECT_FALSE(Failed(text));
}

TEST(Reachability, PathsFromTheEntryThroughJumpsBranchesAndCases) {
  // 8 GOTO 20; 16 TERMINATE (skipped); 20 TERMINATE.
  EXPECT_EQ(Unreachable(Words({PCD_GOTO, 20, PCD_TERMINATE, PCD_TERMINATE})), (std::vector<int64_t>{16}));
  // A branch reaches both its target and what follows it.
  EXPECT_EQ(Unreachable(Words({PCD_IFGOTO, 20, PCD_TERMINATE, PCD_TERMINATE})), (std::vector<int64_t>{}));
  // 8 CASEGOTOSORTED, table at 12 (one case to 32); 24 TERMINATE (no case
  // matched); 28 TERMINATE (no path); 32 TERMINATE (the case's).
  EXPECT_EQ(Unreachable(Words({PCD_CASEGOTOSORTED, 1, 7, 32, PCD_TERMINATE, PCD_TERMINATE, PCD_TERMINATE})),
            (std::vector<int64_t>{28}));
  // A loop back: its exit and its body are reached, code after the end not.
  EXPECT_EQ(Unreachable(Words({PCD_NOP, PCD_IFGOTO, 8, PCD_TERMINATE, PCD_NOP, PCD_TERMINATE})),
            (std::vector<int64_t>{24, 28}));
  // GOTOSTACK jumps where the stack says: nothing can be called unreachable.
  EXPECT_EQ(Unreachable(Words({PCD_GOTOSTACK, PCD_TERMINATE, PCD_TERMINATE})), (std::vector<int64_t>{}));
}

// Real compiler output: the bodies' instructions and the padding after them
// cover the code from the first body's start to the end of the code, every
// byte; and a report of bodies and instructions per file.
TEST(Corpus, EveryByteOfCodeIsListedOrPadding) {
  const std::filesystem::path dir = ACS_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".o") || name.ends_with(".lmp")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string file = bytes.str();
    const acs::Module module = Load(file);
    std::vector<Listed> covered;
    int64_t bodies = 0;
    int64_t instructions = 0;
    acs::ForEachBody(module, [&](const acs::BodyRef& body) {
      if (body.imported) return true;
      bodies++;
      const std::vector<Listed> listed = Walk(file, module, body);
      instructions += static_cast<int64_t>(listed.size());
      covered.insert(covered.end(), listed.begin(), listed.end());
      EXPECT_GE(body.extent.end, 0) << "a body in no region of code at " << body.extent.start;
      if (!listed.empty() && listed.back().end < body.extent.end) {
        // What is not listed is padding: zero bytes only.
        const std::string rest = file.substr(static_cast<size_t>(listed.back().end),
                                             static_cast<size_t>(body.extent.end - listed.back().end));
        EXPECT_EQ(rest, std::string(rest.size(), '\0')) << "after the body at " << body.extent.start;
        covered.push_back({listed.back().end, body.extent.end});
      }
      return true;
    });
    std::cout << path.filename().string() << ": " << bodies << " bodies, " << instructions << " instructions\n";
    if (covered.empty()) continue;
    std::sort(covered.begin(), covered.end(), [](const Listed& a, const Listed& b) { return a.offset < b.offset; });
    const int64_t code_end = module.form == FORM_HEXEN ? module.header_offset : module.chunk_start;
    int64_t reached = covered.front().offset;
    for (const Listed& l : covered) {
      EXPECT_LE(l.offset, reached) << "bytes " << reached << " to " << l.offset << " are in no body";
      reached = std::max(reached, l.end);
    }
    EXPECT_GE(reached, code_end);
  }
}

}  // namespace
}  // namespace acs
