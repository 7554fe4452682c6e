// skarvel --source, --source --json and --cfg end to end: golden sources of
// the examples and the showcase modules; every instruction of every body in
// exactly one node of its JSON tree and every graph read by Graphviz, for
// the examples and the real corpus; the run ends as the plain listing's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"
#include "tests/annotate/goldenmodules.h"
#include "tests/annotate/showcase.h"
#include "format/pcodes.h"
#include "writer/assembler.h"
#include "writer/objwriter.h"
#include "writer/randomprogram.h"
#include "writer/wadwriter.h"

namespace acs {
namespace {

// tests/golden/skarvel-source-<module>.txt; GOLDEN_UPDATE=1 rewrites them.
TEST(Golden, SourceOfTheExamplesAndTheShowcase) {
  const bool update = std::getenv("GOLDEN_UPDATE") != nullptr;
  const char* tool = std::getenv("GOLDEN_TOOL");
  for (const GoldenModule& module : ExampleModules()) {
    SCOPED_TRACE(module.name);
    const std::string golden = std::string(GOLDEN_DIR) + "/skarvel-source-" + module.name + ".txt";
    if (update) {
      const RunResult record = RunTool(tool != nullptr ? tool : SKARVEL_EXE, {"--source", module.path});
      ASSERT_EQ(record.status, 0) << record.err;
      std::ofstream(golden, std::ios::binary) << record.out;
    }
    const RunResult run = RunSkarvel({"--source", module.path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(FileExists(golden)) << golden;
    EXPECT_EQ(run.out, ReadWholeFile(golden));
    EXPECT_EQ(run.out.find("goto"), std::string::npos);
  }
}

// A library (a module with an ALIB chunk) begins with `#library` and the
// name the engine loads it by: a lump's or member's name, else the file's,
// said to be only that, and where there is none (standard input) a comment.
TEST(Source, ALibraryIsNamedAsItIsLoaded) {
  std::string library, plain;
  for (uint64_t seed = 1; library.empty() || plain.empty(); ++seed) {
    const RandomProgram program = GenerateRandomProgram(seed);
    (program.library ? library : plain) = program.object;
  }
  const std::string loose = WriteScratchFile("Weapons.o", library);
  const std::string wad = WriteScratchFile(
      "mod.wad", BuildWad({false, {Lump("A_START", ""), Lump("WEAPONS", library), Lump("A_END", "")}}));
  const struct {
    std::vector<std::string> args;
    const char* line;  // the line after the two comment lines
  } cases[] = {
      {{"--source", wad}, "#library \"WEAPONS\""},
      {{"--source", wad + ":WEAPONS"}, "#library \"WEAPONS\""},
      {{"--source", loose}, "#library \"Weapons\"  // from the file's name: a library is loaded by the name of its lump"},
      {{"-c", std::string(SKARVEL_EXE) + " --source - < " + loose},
       "// #library: the module is a library (it has an ALIB chunk); the name it was loaded by is unknown"},
      {{"--source", WriteScratchFile("plain.o", plain)}, "#include \"zcommon.acs\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult run = c.args[0] == "-c" ? RunTool("/bin/sh", c.args) : RunSkarvel(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = SplitLines(run.out);
    // A WAD's module begins with its PATH line.
    if (!lines.empty() && lines[0].rfind("// ACS", 0) != 0) lines.erase(lines.begin());
    ASSERT_GT(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[2], c.line) << run.out;
  }
}

// Map variables and arrays are declared with the initial values MINI and
// AINI give: a later chunk replaces an earlier one, values of variables
// that no declaration names are passed over, zeros at the end (the
// language's default) are left unsaid, a long list is broken into lines,
// and values past an array's size are counted, not printed.
TEST(Source, MapDeclarationsCarryTheirInitialValues) {
  std::vector<int64_t> long_values;
  for (int v = 1; v <= 10; ++v) long_values.push_back(v);
  std::vector<int64_t> big_aini = {3};
  big_aini.insert(big_aini.end(), long_values.begin(), long_values.end());
  const std::string module = Indirect({
      {"MEXP", NameList({"first", "zero", "pair", "big", "unset"})},
      {"ARAY", Words({2, 4, 3, 20, 5, 3})},
      {"MINI", Words({-1, 99, 7, 0, 0, 0, 0, 12})},  // variables -1 to 5; 5 has no name
      {"MINI", Words({0, 8})},                       // replaces variable 0's 7
      {"AINI", Words({2, 1, 2, 0, 0})},
      {"AINI", Words(big_aini)},
      {"AINI", Words({5, 0, 0, 0, 6})},  // one value past maparray6's three
  });
  const RunResult run = RunSkarvel({"--source", WriteScratchFile("values.o", module)});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string expected =
      "int first = 8;  // map variable 0\n"
      "int zero;  // map variable 1\n"
      "int pair[4] = { 1, 2 };  // map variable 2\n"
      "int big[20] = { 1, 2, 3, 4, 5, 6, 7, 8,\n"
      "    9, 10 };  // map variable 3\n"
      "int unset;  // map variable 4\n"
      "int maparray6[3];  // map array 5, skarvel: 1 initial values past its size are not used\n";
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

// A map variable or array whose values the code reads into a string's
// place is declared `str`, and its initial values are the strings they
// name (a value the table has no string for stays a number); as many
// strings go on a line as fit in 100 columns. Values read as numbers stay
// numbers.
TEST(Source, InitialValuesOfStringsAreStrings) {
  std::vector<std::string> strings = {"red", "blue", "title"};
  std::vector<int64_t> long_values = {4};
  for (int k = 0; k < 10; ++k) {
    long_values.push_back(static_cast<int64_t>(strings.size()));
    strings.push_back("message number " + std::to_string(k));
  }
  CodeWriter code;
  const int script = Here(code);
  EmitWords(code, PCD_BEGINPRINT, {});
  EmitWords(code, PCD_PUSHNUMBER, {1});
  EmitWords(code, PCD_PUSHMAPARRAY, {0});  // s:names[1]
  EmitWords(code, PCD_PRINTSTRING, {});
  EmitWords(code, PCD_PUSHNUMBER, {2});
  EmitWords(code, PCD_PUSHMAPARRAY, {1});  // d:counts[2]
  EmitWords(code, PCD_PRINTNUMBER, {});
  EmitWords(code, PCD_PUSHNUMBER, {0});
  EmitWords(code, PCD_PUSHMAPARRAY, {4});  // s:lines[0]
  EmitWords(code, PCD_PRINTSTRING, {});
  EmitWords(code, PCD_ENDPRINT, {});
  EmitWords(code, PCD_PUSHMAPVAR, {2});  // SetFont(title)
  EmitWords(code, PCD_SETFONT, {});
  EmitWords(code, PCD_PUSHMAPVAR, {3});  // Delay(wait)
  EmitWords(code, PCD_DELAY, {});
  EmitWords(code, PCD_TERMINATE, {});
  const std::string module = Indirect({
      {"SPTR", ScriptEntry8(1, 0, 0, script)},
      {"STRL", StringTableBytes(strings, false)},
      {"MEXP", NameList({"names", "counts", "title", "wait", "lines"})},
      {"ARAY", Words({0, 4, 1, 3, 4, 10})},
      {"AINI", Words({0, 0, 1, 700})},
      {"AINI", Words({1, 5, 6})},
      {"AINI", Words(long_values)},
      {"MINI", Words({2, 2, 9})},
  }, code.bytes);
  const RunResult run = RunSkarvel({"--source", WriteScratchFile("strings.o", module)});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string expected =
      "str names[4] = { \"red\", \"blue\", 700 };  // map variable 0\n"
      "int counts[3] = { 5, 6 };  // map variable 1\n"
      "str title = \"title\";  // map variable 2\n"
      "int wait = 9;  // map variable 3\n"
      "str lines[10] = { \"message number 0\", \"message number 1\", \"message number 2\", \"message number 3\",\n"
      "    \"message number 4\", \"message number 5\", \"message number 6\", \"message number 7\",\n"
      "    \"message number 8\", \"message number 9\" };  // map variable 4\n";
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

// A module with computed jumps: its header counts them (one a far-jump
// unwind check, one whose address is pushed before it, one from a
// parameter), the unwind check is one node of the JSON tree with every
// instruction of it, and the graph names the check's one way.
TEST(Source, ComputedJumpsAreCountedInTheHeader) {
  Assembler a = NewAssembler(false, READING_SKARVEL);
  const int function = Here(a);
  Emit(a, PCD_RETURNVOID);
  const int script1 = Here(a);
  const Label go_on = NewLabel(a);
  Emit(a, PCD_PUSHNUMBER, {3});
  Emit(a, PCD_CALLDISCARD, {0});
  Emit(a, PCD_PUSHNUMBER, {1});
  Emit(a, PCD_PUSHGLOBALARRAY, {0});
  EmitCaseJump(a, 0, go_on);
  Emit(a, PCD_PUSHMAPVAR, {0});
  Emit(a, PCD_GOTOSTACK);
  Place(a, go_on);
  Emit(a, PCD_PUSHSCRIPTVAR, {0});
  Emit(a, PCD_GOTOSTACK);
  const int script2 = Here(a);
  const Label end = NewLabel(a);
  Refer(a, PCD_PUSHNUMBER, Emit(a, PCD_PUSHNUMBER, {0}), 0, end);
  Emit(a, PCD_GOTOSTACK);
  Place(a, end);
  Emit(a, PCD_TERMINATE);
  const std::string path = WriteScratchFile(
      "farjump.o", BuildObject(TakeLayout(
                       a, FORM_DIRECT,
                       {Chunk("SPTR", ScriptEntry12(1, 0, 1, script1) + ScriptEntry12(2, 0, 0, script2)),
                        Chunk("FUNC", FuncEntry(1, 1, 0, function))})));
  const RunResult run = RunSkarvel({"--source", path});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_GT(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[3], "// Computed jumps (GOTOSTACK): 1 resolved, 1 far-jump unwind checks, 1 unknown") << run.out;
  EXPECT_NE(run.out.find("  _func1(3);\n  // skarvel: far-jump unwind check, "), std::string::npos) << run.out;
  if (!std::string(PYTHON3_EXECUTABLE).empty()) {
    const std::string dir = ScratchDir();
    EXPECT_EQ(RunSkarvel({"--source", "--json", path, dir + "/doc.json"}).status, 0);
    const RunResult checked = RunTool(PYTHON3_EXECUTABLE, {SOURCE_OFFSETS_SCRIPT, dir + "/doc.json"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_NE(ReadWholeFile(dir + "/doc.json").find("\"unwindcheck\""), std::string::npos);
  }
  const RunResult cfg = RunSkarvel({"--cfg", path});
  EXPECT_NE(cfg.out.find("[label=\"no far jump\"]"), std::string::npos) << cfg.out;
  EXPECT_NE(cfg.out.find("[label=\"computed\"]"), std::string::npos) << cfg.out;
}

std::vector<GoldenModule> AllModules() {
  std::vector<GoldenModule> modules = ExampleModules();
  for (const GoldenModule& m : CorpusModules()) modules.push_back(m);
  return modules;
}

// Each instruction that --full lists stands in exactly one node; the run's
// status and messages are the plain listing's.
TEST(SourceJson, EveryInstructionInOneNode) {
  if (std::string(PYTHON3_EXECUTABLE).empty()) GTEST_SKIP() << "no python3";
  for (const GoldenModule& module : AllModules()) {
    SCOPED_TRACE(module.name);
    const std::string dir = ScratchDir();
    const RunResult json = RunSkarvel({"--source", "--json", module.path, dir + "/doc.json"});
    const RunResult plain = RunSkarvel({"--full", module.path, dir + "/full.txt"});
    EXPECT_EQ(json.status, plain.status);
    EXPECT_EQ(json.err, plain.err);
    if (json.status != 0) continue;
    const RunResult checked = RunTool(PYTHON3_EXECUTABLE, {SOURCE_OFFSETS_SCRIPT, dir + "/doc.json"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    const RunResult source = RunSkarvel({"--source", module.path});
    EXPECT_EQ(source.status, plain.status);
    EXPECT_EQ(source.err, plain.err);
  }
}

// Graphviz reads every graph; one digraph per body with code.
TEST(Cfg, EveryGraphReadByGraphviz) {
  if (std::string(DOT_EXECUTABLE).empty()) GTEST_SKIP() << "no dot (graphviz)";
  for (const GoldenModule& module : AllModules()) {
    SCOPED_TRACE(module.name);
    const std::string dir = ScratchDir();
    const RunResult cfg = RunSkarvel({"--cfg", module.path, dir + "/graph.dot"});
    ASSERT_EQ(cfg.status, 0) << cfg.err;
    EXPECT_EQ(cfg.out, "");
    const RunResult dot = RunTool(DOT_EXECUTABLE, {"-Tplain", "-o", dir + "/graph.txt", dir + "/graph.dot"});
    EXPECT_EQ(dot.status, 0) << dot.err;
    EXPECT_EQ(dot.err, "");
  }
}

}  // namespace
}  // namespace acs
