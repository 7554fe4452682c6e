// skarvel --check run as a user runs it, on mods written at test time: one
// working mod that gives no finding, and for every finding a copy of it with
// one fault, which gives that finding and no other. Then how libraries are
// found, how inputs combine, the output's form and the real corpus.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/archive/archivebuild.h"
#include "check/check.h"
#include "tests/check/checkmods.h"
#include "format/pcodes.h"
#include "tests/support/runtool.h"
#include "tests/support/testbytes.h"
#include "writer/encoder.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

// A body written by hand: `emit` gets the code writer and the offsets of
// every body.
BodyPlan Code(std::function<void(CodeWriter&, const std::vector<int>&)> emit) { return {std::move(emit)}; }

void Emit(CodeWriter& code, int pcode, const std::vector<int64_t>& operands = {}) {
  EmitInstruction(code, pcode, operands, READING_SKARVEL);
}

// The working mod: a map that loads a library and starts scripts of it, of
// a library that LOADACS loads for every map, and of its own; that imports a
// function, a map variable and an array; with a sorted case table.
struct Mod {
  ModulePlan map;
  ModulePlan lib;
  ModulePlan every;
  std::vector<ArchiveMember> extra;
  std::string loadacs = "// loaded for every map\nevery\n";
};

Mod WorkingMod() {
  Mod mod;
  mod.lib.library = true;
  mod.lib.functions = {{"LibFunc", 1, true, false, Instructions({{PCD_PUSHSCRIPTVAR, 0}, {PCD_RETURNVAL}})}};
  mod.lib.scripts = {{2, "", 0, Terminate()}, {-1, "Hello", 1, Terminate()}};
  mod.lib.exports = {"libvar", "libarr"};
  mod.lib.arrays = {{1, 4}};
  mod.every.library = true;
  mod.every.scripts = {{3, "", 0, Terminate()}};
  mod.map.loads = {"lib"};
  mod.map.functions = {{"libfunc", 1, true, true, {}}};
  mod.map.imported_variables = {{0, "LibVar"}};
  mod.map.imported_arrays = {{1, 4, "libarr"}};
  mod.map.strings = {"hello"};
  mod.map.scripts = {{1, "", 0, Code([](CodeWriter& code, const std::vector<int>&) {
                        Emit(code, PCD_LSPEC2DIRECT, {80, 2, 0});  // ACS_Execute(2, 0)
                        Emit(code, PCD_LSPEC2DIRECT, {80, 3, 0});  // every's script
                        Emit(code, PCD_PUSHNUMBER, {0});           // ACS_NamedExecute("hello", 0, 5)
                        Emit(code, PCD_PUSHNUMBER, {0});
                        Emit(code, PCD_PUSHNUMBER, {5});
                        Emit(code, PCD_CALLFUNC, {3, 39});
                        Emit(code, PCD_DROP);
                        Emit(code, PCD_PUSHNUMBER, {1});
                        Emit(code, PCD_CALLDISCARD, {0});
                        Emit(code, PCD_PUSHMAPVAR, {0});
                        Emit(code, PCD_DROP);
                        Emit(code, PCD_PUSHNUMBER, {2});  // a switch of two cases
                        const int table = Here(code);
                        const size_t at = EmitInstruction(code, PCD_CASEGOTOSORTED, {2, 1, 0, 2, 0}, READING_SKARVEL);
                        Emit(code, PCD_DROP);
                        const int end = Here(code);
                        FillSlot(code, SlotOf(code, PCD_CASEGOTOSORTED, at, 2, READING_SKARVEL), end);
                        FillSlot(code, SlotOf(code, PCD_CASEGOTOSORTED, at, 4, READING_SKARVEL), end);
                        (void)table;
                        Emit(code, PCD_TERMINATE);
                      })}};
  return mod;
}

std::string MapWadOf(const ModulePlan& map) {
  WadLayout wad;
  wad.lumps = HexenMap("MAP01", BuildModule(map));
  return BuildWad(wad);
}

std::string Pack(const Mod& mod) {
  std::vector<ArchiveMember> members = {
      {"LOADACS.txt", mod.loadacs},
      {"acs/lib.o", BuildModule(mod.lib)},
      {"acs/every.o", BuildModule(mod.every)},
      {"maps/MAP01.wad", MapWadOf(mod.map)},
  };
  members.insert(members.end(), mod.extra.begin(), mod.extra.end());
  return BuildArchive(FORMAT_ZIP, members);
}

// A fourth script of the map, to hold a faulty body.
void AddScript(Mod& mod, BodyPlan body) { mod.map.scripts.push_back({4, "", 0, std::move(body)}); }

struct Checked {
  RunResult run;
  std::vector<std::string> lines;   // the finding lines
  std::multiset<std::string> codes;  // their codes
};

Checked Check(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--check"};
  all.insert(all.end(), args.begin(), args.end());
  Checked checked{RunSkarvel(all), {}, {}};
  static const std::regex finding(R"(.*: (error|warning): .* \[([a-z-]+)\]$)");
  size_t start = 0;
  const std::string& out = checked.run.out;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    std::smatch match;
    if (std::regex_match(line, match, finding)) {
      checked.lines.push_back(line);
      checked.codes.insert(match[2]);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return checked;
}

Checked CheckMod(const Mod& mod) { return Check({WriteScratchFile("mod.pk3", Pack(mod))}); }

TEST(CheckWorkingMod, GivesNoFinding) {
  const Checked checked = CheckMod(WorkingMod());
  EXPECT_EQ(checked.run.out, "0 errors, 0 warnings in 3 modules\n") << checked.run.err;
  EXPECT_EQ(checked.run.err, "");
  EXPECT_EQ(checked.run.status, 0);
}

// Each finding, made by one change to the working mod.
struct FaultCase {
  const char* code;
  std::function<void(Mod&)> fault;
};

const std::vector<FaultCase>& FaultCases() {
  static const std::vector<FaultCase> cases = {
      {"missing-library", [](Mod& m) { m.map.loads.push_back("nolib"); }},
      {"missing-library", [](Mod& m) { m.loadacs += "nolib\n"; }},
      {"unresolved-import", [](Mod& m) { m.map.functions.push_back({"nosuch", 0, false, true, {}}); }},
      {"import-mismatch", [](Mod& m) { m.map.imported_arrays[0].size = 8; }},
      {"unknown-script", [](Mod& m) { AddScript(m, Instructions({{PCD_LSPEC2DIRECT, 80, 9, 0}, {PCD_TERMINATE}})); }},
      {"jump-outside-body",
       [](Mod& m) {
         AddScript(m, Code([](CodeWriter& code, const std::vector<int>& bodies) {
                     Emit(code, PCD_GOTO, {bodies[0]});  // into script 1
                   }));
       }},
      {"jump-into-instruction",
       [](Mod& m) {
         AddScript(m, Code([](CodeWriter& code, const std::vector<int>&) {
                     const int push = Here(code);
                     Emit(code, PCD_PUSHNUMBER, {0});
                     Emit(code, PCD_IFGOTO, {push + 4});  // into PUSHNUMBER's operand
                     Emit(code, PCD_TERMINATE);
                   }));
       }},
      {"bad-function-index", [](Mod& m) { AddScript(m, Instructions({{PCD_CALLDISCARD, 7}, {PCD_TERMINATE}})); }},
      {"bad-string-index",
       [](Mod& m) {
         AddScript(m, Instructions({{PCD_BEGINPRINT}, {PCD_PUSHNUMBER, 9}, {PCD_PRINTSTRING}, {PCD_ENDPRINT}, {PCD_TERMINATE}}));
       }},
      {"unsorted-case-table",
       [](Mod& m) {
         AddScript(m, Code([](CodeWriter& code, const std::vector<int>&) {
                     Emit(code, PCD_PUSHNUMBER, {2});
                     const size_t at = EmitInstruction(code, PCD_CASEGOTOSORTED, {2, 5, 0, 3, 0}, READING_SKARVEL);
                     Emit(code, PCD_DROP);
                     FillSlot(code, SlotOf(code, PCD_CASEGOTOSORTED, at, 2, READING_SKARVEL), Here(code));
                     FillSlot(code, SlotOf(code, PCD_CASEGOTOSORTED, at, 4, READING_SKARVEL), Here(code));
                     Emit(code, PCD_TERMINATE);
                   }));
       }},
      {"stack-underflow", [](Mod& m) { AddScript(m, Instructions({{PCD_DROP}, {PCD_TERMINATE}})); }},
      {"stack-mismatch",
       [](Mod& m) {
         AddScript(m, Code([](CodeWriter& code, const std::vector<int>&) {
                     Emit(code, PCD_PUSHNUMBER, {0});
                     const size_t at = EmitInstruction(code, PCD_IFGOTO, {0}, READING_SKARVEL);
                     Emit(code, PCD_PUSHNUMBER, {5});  // one more value on this path
                     FillSlot(code, SlotOf(code, PCD_IFGOTO, at, 0, READING_SKARVEL), Here(code));
                     Emit(code, PCD_TERMINATE);
                   }));
       }},
      {"duplicate-script", [](Mod& m) { m.every.scripts.push_back({1, "", 0, Terminate()}); }},
      {"extra-arguments",
       [](Mod& m) { AddScript(m, Instructions({{PCD_LSPEC3DIRECT, 80, 2, 0, 7}, {PCD_TERMINATE}})); }},
      {"unreachable-code",
       [](Mod& m) {
         AddScript(m, Code([](CodeWriter& code, const std::vector<int>&) {
                     const size_t at = EmitInstruction(code, PCD_GOTO, {0}, READING_SKARVEL);
                     Emit(code, PCD_PUSHNUMBER, {1});
                     Emit(code, PCD_DROP);
                     FillSlot(code, SlotOf(code, PCD_GOTO, at, 0, READING_SKARVEL), Here(code));
                     Emit(code, PCD_TERMINATE);
                   }));
       }},
      {"unused-library",
       [](Mod& m) {
         ModulePlan spare;
         spare.library = true;
         spare.scripts = {{7, "", 0, Terminate()}};
         m.extra.push_back({"acs/spare.o", BuildModule(spare)});
       }},
      {"unknown-pcode", [](Mod& m) { AddScript(m, Instructions({{400}, {PCD_TERMINATE}})); }},
  };
  return cases;
}

TEST(CheckFindings, EachFaultGivesItsFindingAndNoOther) {
  std::set<std::string> covered;
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.code);
    Mod mod = WorkingMod();
    c.fault(mod);
    const Checked checked = CheckMod(mod);
    EXPECT_EQ(checked.codes, std::multiset<std::string>{c.code}) << checked.run.out;
    bool error = false;
    for (const FindingCode& known : FindingCodes()) {
      if (known.code == std::string(c.code)) error = known.severity == SEVERITY_ERROR;
    }
    EXPECT_EQ(checked.run.status, error ? 1 : 0) << checked.run.out;
    covered.insert(c.code);
  }
  // Every code the check knows has its case.
  for (const FindingCode& known : FindingCodes()) EXPECT_EQ(covered.count(known.code), 1u) << known.code;
}

// The lines as a user reads them, and the same findings as JSON Lines.
TEST(CheckOutput, LinesJsonAndStatus) {
  Mod mod = WorkingMod();
  AddScript(mod, Instructions({{PCD_LSPEC2DIRECT, 80, 9, 0}, {PCD_LSPEC3DIRECT, 80, 2, 0, 7}, {PCD_TERMINATE}}));
  const std::string path = WriteScratchFile("mod.pk3", Pack(mod));
  const Checked checked = Check({path});
  ASSERT_EQ(checked.lines.size(), 2u) << checked.run.out;
  const std::regex line(R"((.*): script 4 at (\d+): (error|warning): (.*))");
  std::smatch first;
  ASSERT_TRUE(std::regex_match(checked.lines[0], first, line));
  EXPECT_EQ(first[1], path + ":maps/MAP01.wad:MAP01/BEHAVIOR");
  EXPECT_EQ(first[4], "ACS_Execute starts script 9, which no module loaded with this one defines [unknown-script]");
  std::smatch second;
  ASSERT_TRUE(std::regex_match(checked.lines[1], second, line));
  EXPECT_EQ(second[4], "ACS_Execute passes 1 argument to script 2, which takes 0 [extra-arguments]");
  EXPECT_LT(std::stoll(first[2]), std::stoll(second[2]));  // by offset
  EXPECT_EQ(checked.run.out.substr(checked.run.out.rfind('\n', checked.run.out.size() - 2) + 1),
            "1 error, 1 warning in 3 modules\n");
  EXPECT_EQ(checked.run.status, 1);

  const RunResult json = RunSkarvel({"--check", "--json", path});
  const std::string offset = first[2];
  EXPECT_EQ(json.out,
            "{\"path\":\"" + path + ":maps/MAP01.wad:MAP01/BEHAVIOR\",\"module\":\"MAP01\",\"body\":\"script 4\","
            "\"offset\":" + offset + ",\"severity\":\"error\",\"code\":\"unknown-script\",\"text\":\"ACS_Execute "
            "starts script 9, which no module loaded with this one defines\",\"names\":[],\"numbers\":[9]}\n"
            "{\"path\":\"" + path + ":maps/MAP01.wad:MAP01/BEHAVIOR\",\"module\":\"MAP01\",\"body\":\"script 4\","
            "\"offset\":" + std::string(second[2]) + ",\"severity\":\"warning\",\"code\":\"extra-arguments\","
            "\"text\":\"ACS_Execute passes 1 argument to script 2, which takes 0\",\"names\":[],\"numbers\":[1,0]}\n"
            "{\"summary\":{\"errors\":1,\"warnings\":1,\"modules\":3}}\n");
  EXPECT_EQ(json.status, 1);

  // No input is a usage error.
  EXPECT_EQ(RunSkarvel({"--check"}).status, 2);
}

// A loose file of 2^31 bytes or more is more than a module can be: refused
// from its size before anything is read (its bytes would be held whole).
TEST(CheckOutput, LooseFileTooLargeIsRefusedFromItsSize) {
  const std::string path = WriteScratchFile("huge.o", std::string("ACS", 3) + std::string(1, '\0'));
  ASSERT_EQ(truncate(path.c_str(), int64_t{1} << 31), 0);
  const RunResult run = RunSkarvel({"--check", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Failed to read " + path + ": file too large"), std::string::npos) << run.err;
  unlink(path.c_str());
}

// Entries that share one body (here three scripts at one offset) are each
// a body with its findings, under its own name, though the body is checked
// once.
TEST(CheckOutput, EntriesSharingABodyEachGetItsFindings) {
  const std::string entries = ScriptEntry8(1, 0, 0, 8) + ScriptEntry8(2, 0, 0, 8) + ScriptEntry8(3, 0, 0, 8);
  const std::string module = Indirect({Chunk("SPTR", entries)}, Words({PCD_CALLDISCARD, 7, PCD_TERMINATE}));
  const Checked checked = Check({WriteScratchFile("shared.o", module)});
  ASSERT_EQ(checked.lines.size(), 3u) << checked.run.out;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(checked.lines[i].find("script " + std::to_string(i + 1) + " at 8: error: "), std::string::npos)
        << checked.lines[i];
    EXPECT_NE(checked.lines[i].find("[bad-function-index]"), std::string::npos) << checked.lines[i];
  }
  EXPECT_EQ(checked.run.status, 1);
}

// A script number or map that is no constant, or another map: nothing to
// look up.
TEST(CheckScriptStarts, OnlyConstantsOfTheCurrentMap) {
  Mod mod = WorkingMod();
  AddScript(mod, Instructions({
                     {PCD_PUSHSCRIPTVAR, 0}, {PCD_PUSHNUMBER, 0}, {PCD_LSPEC2, 80},  // script from a variable
                     {PCD_PUSHNUMBER, 9}, {PCD_PUSHMAPVAR, 0}, {PCD_LSPEC2, 80},     // map from a variable
                     {PCD_LSPEC2DIRECT, 80, 9, 5},                                   // another map
                     {PCD_PUSHNUMBER, 9}, {PCD_PUSHNUMBER, 0}, {PCD_LSPEC2, 226},    // stack form, constants
                     {PCD_TERMINATE},
                 }));
  const Checked checked = CheckMod(mod);
  ASSERT_EQ(checked.lines.size(), 1u) << checked.run.out;
  EXPECT_NE(checked.lines[0].find("ACS_ExecuteAlways starts script 9"), std::string::npos) << checked.lines[0];
}

// A script number or name kept in a variable: checked where the value flow
// finds one constant there on every path, not where another value can
// arrive.
TEST(CheckScriptStarts, ConstantsThroughVariables) {
  // Script variable 0 set to `first`, or on the other side of an if to
  // `second`, then started: by number (ACS_Execute), or by name
  // (ACS_NamedExecute, the values string indexes).
  auto start = [](int first, int second, bool named) {
    return Code([=](CodeWriter& code, const std::vector<int>&) {
      Emit(code, PCD_PUSHMAPVAR, {0});
      const size_t skip = EmitInstruction(code, PCD_IFNOTGOTO, {0}, READING_SKARVEL);
      Emit(code, PCD_PUSHNUMBER, {first});
      Emit(code, PCD_ASSIGNSCRIPTVAR, {0});
      const size_t over = EmitInstruction(code, PCD_GOTO, {0}, READING_SKARVEL);
      FillSlot(code, SlotOf(code, PCD_IFNOTGOTO, skip, 0, READING_SKARVEL), Here(code));
      Emit(code, PCD_PUSHNUMBER, {second});
      Emit(code, PCD_ASSIGNSCRIPTVAR, {0});
      FillSlot(code, SlotOf(code, PCD_GOTO, over, 0, READING_SKARVEL), Here(code));
      Emit(code, PCD_PUSHSCRIPTVAR, {0});
      Emit(code, PCD_PUSHNUMBER, {0});
      if (named) {
        Emit(code, PCD_CALLFUNC, {2, 39});
        Emit(code, PCD_DROP);
      } else {
        Emit(code, PCD_LSPEC2, {80});
      }
      Emit(code, PCD_TERMINATE);
    });
  };
  const struct {
    const char* what;
    BodyPlan body;
    const char* finding;  // the text of the one finding; empty: none
  } cases[] = {
      {"a number no module defines, on both paths", start(9, 9, false), "ACS_Execute starts script 9,"},
      {"a number defined, on both paths", start(2, 2, false), ""},
      {"two numbers, one of them defined", start(2, 9, false), ""},
      {"a name no module defines", start(1, 1, true), "ACS_NamedExecute starts script \"nobody\","},
      {"a name defined", start(0, 0, true), ""},
      {"two names", start(0, 1, true), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mod mod = WorkingMod();
    mod.map.strings = {"hello", "nobody"};
    AddScript(mod, c.body);
    const Checked checked = CheckMod(mod);
    if (std::string(c.finding).empty()) {
      EXPECT_TRUE(checked.lines.empty()) << checked.run.out;
      continue;
    }
    ASSERT_EQ(checked.lines.size(), 1u) << checked.run.out;
    EXPECT_NE(checked.lines[0].find(c.finding), std::string::npos) << checked.lines[0];
  }
}

// Libraries as the engine finds them: in a WAD between A_START and A_END, in
// a PK3 under acs/ by the file's name without its extension in any case; the
// later of two of one name; through other libraries; a cycle is fine.
TEST(CheckLibraries, FoundAsTheEngineFindsThem) {
  ModulePlan map;
  map.loads = {"TOOLS"};
  map.functions = {{"deep", 0, false, true, {}}};
  map.scripts = {{1, "", 0, Terminate()}};
  ModulePlan tools;  // loads DEEP, which loads TOOLS again
  tools.library = true;
  tools.loads = {"deep"};
  ModulePlan deep;
  deep.library = true;
  deep.loads = {"tools"};
  deep.functions = {{"Deep", 0, false, false, Terminate()}};

  WadLayout inside;
  inside.lumps = HexenMap("MAP01", BuildModule(map));
  for (const char* marker : {"A_START", "TOOLS", "DEEP", "A_END"}) {
    const std::string name = marker;
    inside.lumps.push_back(Lump(name, name == "TOOLS" ? BuildModule(tools) : name == "DEEP" ? BuildModule(deep) : ""));
  }
  const Checked found = Check({WriteScratchFile("inside.wad", BuildWad(inside))});
  EXPECT_EQ(found.run.out, "0 errors, 0 warnings in 3 modules\n");

  // Outside the markers the engine does not look.
  WadLayout outside;
  outside.lumps = HexenMap("MAP01", BuildModule(map));
  outside.lumps.push_back(Lump("TOOLS", BuildModule(tools)));
  const Checked missing = Check({WriteScratchFile("outside.wad", BuildWad(outside))});
  // (TOOLS's own LOAD of DEEP, and the import of DEEP's function, fail too.)
  EXPECT_EQ(missing.codes, (std::multiset<std::string>{"missing-library", "missing-library", "unresolved-import"}));
  EXPECT_NE(missing.run.out.find("outside.wad:TOOLS is no library: not between A_START and A_END"), std::string::npos)
      << missing.run.out;

  // A PK3 names them by file, in any case; the map WAD is a second input,
  // given first: a later input's libraries serve an earlier one's map.
  const std::string pk3 = WriteScratchFile(
      "libs.pk3", BuildArchive(FORMAT_ZIP, {{"acs/Tools.O", BuildModule(tools)}, {"ACS/deep.acs", BuildModule(deep)}}));
  WadLayout maponly;
  maponly.lumps = HexenMap("MAP01", BuildModule(map));
  const std::string wad = WriteScratchFile("map.wad", BuildWad(maponly));
  EXPECT_EQ(Check({wad, pk3}).run.out, "0 errors, 0 warnings in 3 modules\n");
  EXPECT_EQ(Check({wad}).codes, (std::multiset<std::string>{"missing-library", "unresolved-import"}));

  // Of two libraries of one name the later is found: here one without DEEP.
  ModulePlan plain;
  plain.library = true;
  const std::string later = WriteScratchFile("later.pk3", BuildArchive(FORMAT_ZIP, {{"acs/tools.o", BuildModule(plain)}}));
  const Checked shadowed = Check({wad, pk3, later});
  EXPECT_EQ(shadowed.codes, (std::multiset<std::string>{"unresolved-import", "unused-library", "unused-library"}))
      << shadowed.run.out;
}

// LOADACS in a WAD names the libraries every map runs with: a map that
// starts a script of one finds it there; without the lump it does not, and
// the library is loaded by nothing.
TEST(CheckLoadacs, LumpOfAWad) {
  ModulePlan map;
  map.scripts = {{1, "", 0, Instructions({{PCD_LSPEC2DIRECT, 80, 5, 0}, {PCD_TERMINATE}})}};
  ModulePlan every;
  every.library = true;
  every.scripts = {{5, "", 0, Terminate()}};
  WadLayout wad;
  wad.lumps = HexenMap("MAP01", BuildModule(map));
  for (const WadLumpLayout& lump : {Lump("A_START", ""), Lump("EVERY", BuildModule(every)), Lump("A_END", "")}) {
    wad.lumps.push_back(lump);
  }
  const std::string without = WriteScratchFile("without.wad", BuildWad(wad));
  EXPECT_EQ(Check({without}).codes, (std::multiset<std::string>{"unknown-script", "unused-library"}));
  wad.lumps.push_back(Lump("LOADACS", "every\n"));
  EXPECT_EQ(Check({WriteScratchFile("with.wad", BuildWad(wad))}).run.out, "0 errors, 0 warnings in 2 modules\n");
}

// A LOADACS name that no library answers: reported on the lump, at the
// name, in the lump's place among the modules (which it does not count);
// a lump of that name outside A_START and A_END is named too.
TEST(CheckLoadacs, NameThatNoLibraryHolds) {
  ModulePlan map;
  map.scripts = {{1, "", 0, Terminate()}};
  ModulePlan every;
  every.library = true;
  WadLayout wad;
  wad.lumps = HexenMap("MAP01", BuildModule(map));
  wad.lumps.push_back(Lump("LOADACS", "every\n  nolib // gone\nstray\n"));
  for (const WadLumpLayout& lump : {Lump("A_START", ""), Lump("EVERY", BuildModule(every)), Lump("A_END", ""),
                                    Lump("STRAY", BuildModule(every))}) {
    wad.lumps.push_back(lump);
  }
  const std::string path = WriteScratchFile("loadacs.wad", BuildWad(wad));
  const Checked checked = Check({path});
  EXPECT_EQ(checked.run.out,
            path + ":LOADACS: LOADACS at 8: error: LOADACS names library NOLIB, which no input holds [missing-library]\n" +
                path + ":LOADACS: LOADACS at 22: error: LOADACS names library STRAY, which no input holds (" + path +
                ":STRAY is no library: not between A_START and A_END) [missing-library]\n"
                "2 errors, 0 warnings in 3 modules\n");
  EXPECT_EQ(checked.run.status, 1);
  const RunResult json = RunSkarvel({"--check", "--json", path});
  EXPECT_NE(json.out.find("{\"path\":\"" + path + ":LOADACS\",\"module\":\"LOADACS\",\"body\":\"LOADACS\","
                          "\"offset\":8,\"severity\":\"error\",\"code\":\"missing-library\""),
            std::string::npos)
      << json.out;
}

TEST(CheckLoadacs, NamesBetweenBlanksAndComments) {
  EXPECT_EQ(LoadacsNames("lib1 Lib2\n// lib3\n/* lib4\n */ \"my lib\"\tlast//x"),
            (std::vector<std::string>{"LIB1", "LIB2", "MY LIB", "LAST"}));
  EXPECT_EQ(LoadacsNames(""), std::vector<std::string>{});
  EXPECT_EQ(LumpNameOf("acs/My.Lib.o"), "MY.LIB");
  EXPECT_EQ(LumpNameOf("dir/x/plain"), "PLAIN");
}

// Groups that share libraries: a library loaded by two maps starts the
// scripts of either; a library reached along two paths is one module, not
// two definers; two loaded libraries of one script give one warning, also
// when two maps load them.
TEST(CheckGroups, SharedLibrariesAndDiamonds) {
  auto library = [](std::vector<std::string> loads, std::vector<ScriptPlan> scripts) {
    ModulePlan plan;
    plan.library = true;
    plan.loads = std::move(loads);
    plan.scripts = std::move(scripts);
    return BuildModule(plan);
  };
  auto starts = [](const std::vector<int>& numbers) {
    std::vector<std::vector<int64_t>> rows;
    for (int n : numbers) rows.push_back({PCD_LSPEC2DIRECT, 80, n, 0});
    rows.push_back({PCD_TERMINATE});
    return Instructions(rows);
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> libraries;  // lump, module
    std::multiset<std::string> codes;
  };
  const std::vector<Case> cases = {
      // MAP01 defines script 1 and MAP02 script 2; SHARED starts both.
      {"shared", {{"SHARED", library({}, {{10, "", 0, starts({1, 2})}})}}, {}},
      {"shared, a script neither map defines", {{"SHARED", library({}, {{10, "", 0, starts({1, 2, 3})}})}},
       {"unknown-script"}},
      // SHARED loads LEFT and RIGHT, both load BASE, which defines 7.
      {"diamond",
       {{"SHARED", library({"left", "right"}, {{10, "", 0, starts({7})}})},
        {"LEFT", library({"base"}, {})},
        {"RIGHT", library({"base"}, {})},
        {"BASE", library({}, {{7, "", 0, Terminate()}})}},
       {}},
      {"diamond, both sides define 8",
       {{"SHARED", library({"left", "right"}, {})},
        {"LEFT", library({"base"}, {{8, "", 0, Terminate()}})},
        {"RIGHT", library({"base"}, {{8, "", 0, Terminate()}})},
        {"BASE", library({}, {})}},
       {"duplicate-script"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WadLayout wad;
    for (int m = 1; m <= 2; ++m) {
      ModulePlan map;
      map.loads = {"shared"};
      map.scripts = {{m, "", 0, Terminate()}};
      const std::string name = "MAP0" + std::to_string(m);
      for (const WadLumpLayout& lump : HexenMap(name, BuildModule(map))) wad.lumps.push_back(lump);
    }
    wad.lumps.push_back(Lump("A_START", ""));
    for (const auto& [lump, bytes] : c.libraries) wad.lumps.push_back(Lump(lump, bytes));
    wad.lumps.push_back(Lump("A_END", ""));
    const Checked checked = Check({WriteScratchFile("groups.wad", BuildWad(wad))});
    EXPECT_EQ(checked.codes, c.codes) << checked.run.out;
  }
}

// Which library's export an import finds: the first in LOAD order, depth
// first (a library before those it loads); in a load cycle, where the
// cycle's own names lead back to the importing module, the next module of
// the cycle that exports the name, else the first beyond the cycle, and
// never the module itself. Each exporter's array has a size of its own and
// the import another, so the mismatch names the one found.
TEST(CheckImports, ExporterInLoadOrder) {
  struct Library {
    std::string lump;
    std::vector<std::string> loads;
    int size = 0;          // of its array V; 0: it exports none
    bool imports = false;  // imports V itself, and exports a map variable of that name
  };
  struct Case {
    const char* what;
    bool map_imports;
    std::vector<Library> libraries;  // the map loads the first
    std::string found;               // the lump of the exporter found; empty: none
  };
  const std::vector<Case> cases = {
      {"the first load", true, {{"FIRST", {}, 2}, {"SECOND", {}, 3}}, "FIRST"},
      {"depth first", true, {{"TOP", {"deep"}, 0}, {"SIDE", {}, 3}, {"DEEP", {}, 2}}, "DEEP"},
      {"a cycle: the next of it", false, {{"ONE", {"two"}, 0, true}, {"TWO", {"one"}, 2}}, "TWO"},
      {"a cycle: beyond it", false, {{"ONE", {"two"}, 0, true}, {"TWO", {"one", "out"}, 0}, {"OUT", {}, 2}}, "OUT"},
      {"a cycle: none but itself", false, {{"ONE", {"two"}, 0, true}, {"TWO", {"one"}, 0}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModulePlan map;
    map.loads = {c.libraries.front().lump};
    if (c.map_imports) map.loads.push_back(c.libraries[1].lump);
    if (c.map_imports) map.imported_arrays = {{0, 1, "v"}};
    map.scripts = {{1, "", 0, Terminate()}};
    WadLayout wad;
    wad.lumps = HexenMap("MAP01", BuildModule(map));
    wad.lumps.push_back(Lump("A_START", ""));
    for (const Library& library : c.libraries) {
      ModulePlan plan;
      plan.library = true;
      plan.loads = library.loads;
      if (library.size > 0) {
        plan.exports = {"V"};
        plan.arrays = {{0, library.size}};
      }
      if (library.imports) {
        plan.exports = {"V"};
        plan.imported_arrays = {{1, 1, "v"}};
      }
      wad.lumps.push_back(Lump(library.lump, BuildModule(plan)));
    }
    wad.lumps.push_back(Lump("A_END", ""));
    const std::string path = WriteScratchFile("imports.wad", BuildWad(wad));
    const Checked checked = Check({path});
    if (c.found.empty()) {
      EXPECT_EQ(checked.codes, std::multiset<std::string>{"unresolved-import"}) << checked.run.out;
      continue;
    }
    ASSERT_EQ(checked.lines.size(), 1u) << checked.run.out;
    EXPECT_NE(checked.lines[0].find("but " + path + ":" + c.found + " exports it with size"), std::string::npos)
        << checked.lines[0];
  }
}

// Real compiler output, loose and packed the way mods ship it: no finding.
TEST(CheckCorpus, RealModulesAndMods) {
  const std::string dir = ACS_CORPUS_DIR;
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::string> files;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && (name.substr(name.size() - 2) == ".o" || name.substr(name.size() - 4) == ".lmp")) {
      files.push_back(name);
    }
  }
  closedir(listing);
  for (const std::string& name : files) {
    EXPECT_EQ(Check({dir + "/" + name}).run.out, "0 errors, 0 warnings in 1 module\n") << name;
  }
  auto real = [&](const std::string& name) { return ReadWholeFile(dir + "/" + name); };
  if (!FileExists(dir + "/FinalDuel.o") || !FileExists(dir + "/FDMAP01_BEHAVIOR.lmp") ||
      !FileExists(dir + "/weapon-menu.o") || !FileExists(dir + "/dyc_zd_b16_DYC.lmp")) {
    return;
  }
  WadLayout map;
  map.lumps = HexenMap("FDMAP01", real("FDMAP01_BEHAVIOR.lmp"));
  const std::string finalduel = WriteScratchFile(
      "finalduel.pk3", BuildArchive(FORMAT_ZIP, {{"LOADACS.txt", "FinalDuel\n"},
                                                 {"acs/FinalDuel.o", real("FinalDuel.o")},
                                                 {"maps/FDMAP01.wad", BuildWad(map)}}));
  EXPECT_EQ(Check({finalduel}).run.out, "0 errors, 0 warnings in 2 modules\n");
  const std::string menu = WriteScratchFile(
      "menu.pk7", BuildArchive(FORMAT_7Z, {{"loadacs", "weapon-menu"}, {"acs/weapon-menu.o", real("weapon-menu.o")}}));
  WadLayout dyc;
  dyc.lumps = {Lump("LOADACS", "DYC"), Lump("A_START", ""), Lump("DYC", real("dyc_zd_b16_DYC.lmp")), Lump("A_END", "")};
  const std::string dycwad = WriteScratchFile("dyc.wad", BuildWad(dyc));
  // All of them as one mod.
  EXPECT_EQ(Check({menu, dycwad, finalduel}).run.out, "0 errors, 0 warnings in 4 modules\n");
}

// The bundled examples: each alone, the library with the one it loads, the
// WAD mod, and all of them as one mod.
TEST(CheckExamples, GiveNoFinding) {
  const std::string dir = EXAMPLES_DIR;
  for (const char* name : {"module.o", "module-small.o", "direct.o", "scrambled.o", "common.o"}) {
    EXPECT_EQ(Check({dir + "/" + name}).run.out, "0 errors, 0 warnings in 1 module\n") << name;
  }
  EXPECT_EQ(Check({dir + "/library.o", dir + "/common.o"}).run.out, "0 errors, 0 warnings in 2 modules\n");
  EXPECT_EQ(Check({dir + "/mod.wad"}).run.out, "0 errors, 0 warnings in 3 modules\n");
  const Checked all = Check({dir + "/module.o", dir + "/module-small.o", dir + "/direct.o", dir + "/scrambled.o",
                             dir + "/library.o", dir + "/common.o", dir + "/mod.wad"});
  EXPECT_EQ(all.run.out, "0 errors, 0 warnings in 9 modules\n");
  EXPECT_EQ(all.run.status, 0);
}

// The manual page's CHECK section names every code.
TEST(CheckDocumentation, ManualPageListsEveryCode) {
  const std::string page = ReadWholeFile(std::string(PROJECT_SOURCE_DIR) + "/man/skarvel.1");
  for (const FindingCode& known : FindingCodes()) {
    std::string escaped;
    for (const char* c = known.code; *c != '\0'; ++c) escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
    EXPECT_NE(page.find("\n.B " + escaped + "\n"), std::string::npos) << known.code;
  }
}

// The README's example: a mod whose library file got the wrong name. The
// map loads "tools" and starts script 12 of it; the library is acs/tool.o.
TEST(CheckDocumentation, ReadmeExampleIsWhatTheToolPrints) {
  ModulePlan map;
  map.loads = {"tools"};
  map.scripts = {{1, "", 0, Instructions({{PCD_LSPEC2DIRECT, 226, 12, 0}, {PCD_TERMINATE}})}};
  ModulePlan tools;
  tools.library = true;
  tools.scripts = {{12, "", 0, Terminate()}};
  WadLayout wad;
  wad.lumps = HexenMap("MAP01", BuildModule(map));
  const std::string path = WriteScratchFile(
      "mymod.pk3", BuildArchive(FORMAT_ZIP, {{"maps/MAP01.wad", BuildWad(wad)}, {"acs/tool.o", BuildModule(tools)}}));
  const std::string dir = path.substr(0, path.rfind('/'));
  const RunResult run = RunTool("/bin/sh", {"-c", "cd '" + dir + "' && exec '" SKARVEL_EXE "' --check mymod.pk3"});
  EXPECT_EQ(run.status, 1);

  const std::string readme = ReadWholeFile(std::string(PROJECT_SOURCE_DIR) + "/README.md");
  const size_t begin = readme.find("<!-- check:begin -->");
  const size_t end = readme.find("<!-- check:end -->");
  ASSERT_NE(begin, std::string::npos) << run.out;
  ASSERT_NE(end, std::string::npos);
  const std::string block = readme.substr(begin, end - begin);
  const std::string command = "$ skarvel --check mymod.pk3\n";
  const size_t at = block.find(command);
  ASSERT_NE(at, std::string::npos);
  const size_t stop = block.find("```", at);
  EXPECT_EQ(block.substr(at + command.size(), stop - at - command.size()), run.out);
}

}  // namespace

}  // namespace acs
