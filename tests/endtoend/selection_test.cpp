// Only what you ask for: --script N|NAME and --function NAME (each
// repeatable) restrict every mode to those bodies; a selector that chooses
// nothing is an error naming it, status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/endtoend/toolcase.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

// Scripts 1, 2 (OPEN), three numbered -1 (every one of them gets SNAM's
// first name, "Open") and -2 (SNAM has no second name: it shows its
// number); the functions Twice and an unnamed one (_func2). Every body is
// one TERMINATE or RETURNVOID of its own.
std::string Module() {
  CodeWriter code;
  for (int i = 0; i < 6; i++) EmitWords(code, 1, {});  // 8, 12, ... 28: TERMINATE
  EmitWords(code, 205, {});                             // 32 RETURNVOID
  EmitWords(code, 205, {});                             // 36 RETURNVOID
  const std::string sptr = ScriptEntry8(1, 0, 0, 8) + ScriptEntry8(2, 1, 0, 12) + ScriptEntry8(-1, 0, 0, 16) +
                           ScriptEntry8(-1, 0, 0, 20) + ScriptEntry8(-1, 0, 0, 24) + ScriptEntry8(-2, 0, 0, 28);
  return Indirect({Chunk("SPTR", sptr), Chunk("SNAM", NameList({"Open"})),
                       Chunk("FUNC", FuncEntry(1, 1, 0, 32) + FuncEntry(0, 0, 0, 36)),
                       Chunk("FNAM", Words({1, 8}) + Cstr("Twice"))}, code.bytes);
}

const std::string STANDARD = BIGFORMAT + "SPTR\nSNAM\nFUNC\nFNAM\n";
const std::string TWICE = Body("void Twice(int arg)", Line(32, "RETURNVOID"));
const std::string FUNC2 = Body("void _func2(void)", Line(36, "RETURNVOID"));
const std::string SCRIPT1 = Body("script 1 (void)", Line(8, "TERMINATE"));
const std::string SCRIPT2 = Body("script 2 (void)", Line(12, "TERMINATE"));
const std::string OPEN = Body("script \"Open\" (void)", Line(16, "TERMINATE"));
const std::string LOST1 = Body("script \"Open\" (void)", Line(20, "TERMINATE"));
const std::string LOST2 = Body("script \"Open\" (void)", Line(24, "TERMINATE"));
const std::string MINUS2 = Body("script -2 (void)", Line(28, "TERMINATE"));

}  // namespace

TEST(Selection, ChoosesBodiesByNumberAndName) {
  const std::string file = Module();
  ExpectListings({
      {"all", file, STANDARD, TWICE + FUNC2 + SCRIPT1 + SCRIPT2 + OPEN + LOST1 + LOST2 + MINUS2},
      {"one_script", file, STANDARD, SCRIPT2, "", 0, {"--script", "2"}},
      // In the module's order, whatever the order of the selectors.
      {"two_scripts", file, STANDARD, SCRIPT1 + MINUS2, "", 0, {"--script", "-2", "--script=1"}},
      {"by_name", file, STANDARD, OPEN + LOST1 + LOST2, "", 0, {"--script", "Open"}},
      {"by_number_minus_1", file, STANDARD, OPEN + LOST1 + LOST2, "", 0, {"--script", "-1"}},
      {"function_by_name", file, STANDARD, TWICE, "", 0, {"--function", "Twice"}},
      {"function_unnamed", file, STANDARD, FUNC2, "", 0, {"--function", "_func2"}},
      {"both_kinds", file, STANDARD, TWICE + SCRIPT2, "", 0, {"--script", "2", "--function", "Twice"}},
      {"repeated", file, STANDARD, SCRIPT2, "", 0, {"--script", "2", "--script", "2"}},
      // A selector that chooses nothing is named, and the others still list.
      {"unmatched", file, STANDARD, SCRIPT2, "skarvel: --script 9 matches no script\n"
                                             "skarvel: --function twice matches no function\n", 1,
       {"--script", "9", "--script", "2", "--function", "twice"}},
      // Names compare byte for byte; a number is a number, not its text.
      {"not_a_number", file, STANDARD, "", "skarvel: --script 02x matches no script\n", 1, {"--script", "02x"}},
      {"leading_zero", file, STANDARD, SCRIPT2, "", 0, {"--script", "02"}},
  });
}

TEST(Selection, LostNamesKeepTheirNumbers) {
  // Scripts -1 without a name count from the module's first, selected or
  // not: the second is _LostScriptName2 alone too.
  CodeWriter code;
  for (int i = 0; i < 3; i++) EmitWords(code, 1, {});
  const std::string file = BuildObject(
      {FORM_INDIRECT, false, code.bytes,
       {Chunk("SPTR", ScriptEntry8(-1, 0, 0, 8) + ScriptEntry8(-1, 0, 0, 12) + ScriptEntry8(-1, 0, 0, 16))}});
  const std::string second = Body("script \"_LostScriptName2\" (void)", Line(12, "TERMINATE"));
  ExpectListings({
      {"second", file, BIGFORMAT + "SPTR\n", second, "", 0, {"--script", "_LostScriptName2"}},
      {"annotated", file, BIGFORMAT + "SPTR\n",
       "// ACS Format: ZDoom Big\n// 3 scripts, 0 functions, 0 strings\n// libraries loaded: none\n\n" + second, "", 0,
       {"--annotate", "--script", "_LostScriptName2"}},
  });
}

// Every mode walks the chosen bodies only.
TEST(Selection, EveryMode) {
  const std::string input = WriteScratchFile("sel.o", Module());
  const std::vector<std::string> choose = {"--script", "2", "--function", "Twice"};
  struct ModeCase {
    std::vector<std::string> mode;
    std::vector<std::string> present;  // text the chosen bodies give
    std::vector<std::string> absent;   // text of the others
  };
  const std::vector<ModeCase> cases = {
      {{"--full"}, {"script 2 (void)", "void Twice(int arg)"}, {"script 1 ", "_func2", "Open", "script -2"}},
      {{"--annotate"}, {"script 2 OPEN (void)", "void Twice(int arg)"}, {"script 1 ", "_func2", "\"Open\" ("}},
      {{"--summary"},
       {"script 2 open: 0 parameters, code at 12, 1 instruction\n",
        "function void Twice: 1 parameter, code at 32, 1 instruction\n"},
       {"script 1 ", "_func2", "script \"Open\"", "script -2"}},
      {{"--json"}, {"\"number\":2,", "\"name\":\"Twice\""}, {"\"number\":1,", "\"number\":-1,", "\"index\":1,\"name\":null"}},
      {{"--summary", "--json"}, {"\"number\":2,", "\"instructioncount\":1"}, {"\"number\":1,", "\"number\":-2,"}},
      {{"--cfg"}, {"digraph \"script 2\"", "digraph \"Twice\""}, {"digraph \"script 1\"", "_func2", "Open"}},
      {{"--source"}, {"script 2 OPEN\n", "function void Twice (int arg)\n"}, {"script 1 ", "_func2", "\"Open\""}},
  };
  for (const ModeCase& c : cases) {
    std::vector<std::string> args = c.mode;
    args.insert(args.end(), choose.begin(), choose.end());
    args.push_back(input);
    SCOPED_TRACE(args[0] + (c.mode.size() > 1 ? " " + c.mode[1] : ""));
    const RunResult result = RunSkarvel(args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    for (const std::string& text : c.present) EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    for (const std::string& text : c.absent) EXPECT_EQ(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
}

TEST(Selection, AcrossTheModulesOfAnArchive) {
  // A selector needs to choose a body in one module only; one that chooses
  // none in any is an error, once.
  CodeWriter code;
  EmitWords(code, 1, {});
  const std::string other = Indirect({Chunk("SPTR", ScriptEntry8(7, 0, 0, 8))}, code.bytes);
  const std::string module = Module();
  WadLayout wad;
  wad.lumps = {Lump("A_START", ""), Lump("SEL", module), Lump("OTHER", other), Lump("A_END", "")};
  const std::string path = WriteScratchFile("two.wad", BuildWad(wad));
  const RunResult seven = RunSkarvel({"--summary", "--script", "7", path});
  EXPECT_EQ(seven.err, "");
  EXPECT_EQ(seven.status, 0);
  EXPECT_NE(seven.out.find("script 7 closed: 0 parameters, code at 8, 1 instruction\n"), std::string::npos);
  EXPECT_EQ(seven.out.find("script 2 "), std::string::npos);
  const RunResult none = RunSkarvel({"--summary", "--script", "7", "--script", "99", path});
  EXPECT_EQ(none.err, "skarvel: --script 99 matches no script\n");
  EXPECT_EQ(none.status, 1);
}

TEST(Selection, AnOptionWithoutItsValue) {
  const std::string input = WriteScratchFile("sel.o", Module());
  for (const char* option : {"--script", "--function"}) {
    const RunResult result = RunSkarvel({input, option});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
              std::string("skarvel: option requires a value: ") + option + "\n");
    EXPECT_EQ(result.status, 2);
  }
  // The value may look like an option or a file: it is the value.
  const RunResult dash = RunSkarvel({"--script", "-2", input});
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(dash.out, STANDARD + MINUS2);
}

}  // namespace acs
