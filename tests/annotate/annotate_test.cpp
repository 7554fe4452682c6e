// skarvel --annotate and --json, end to end: golden annotated listings of
// the example files and of a module made to show every annotation; every
// JSON document read by Python's parser, its bodies' instruction offsets the
// same as the --full listing's, for the examples and the real corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/runtool.h"
#include "tests/annotate/goldenmodules.h"
#include "tests/annotate/showcase.h"
#include "format/pcodes.h"
#include "writer/objwriter.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

// The golden files are tests/golden/skarvel-annotate-<module>.txt. After a
// deliberate change, GOLDEN_UPDATE=1 rewrites them (scripts/regen-golden
// runs every suite so), GOLDEN_TOOL=<program> with it records another build;
// review the difference before committing it.
TEST(Golden, AnnotatedListingsOfTheExamplesAndTheShowcase) {
  const bool update = std::getenv("GOLDEN_UPDATE") != nullptr;
  const char* tool = std::getenv("GOLDEN_TOOL");
  for (const GoldenModule& module : ExampleModules()) {
    SCOPED_TRACE(module.name);
    const std::string golden = std::string(GOLDEN_DIR) + "/skarvel-annotate-" + module.name + ".txt";
    const std::string listing = ScratchDir() + "/listing.txt";
    if (update) {
      const RunResult record =
          RunTool(tool != nullptr ? tool : SKARVEL_EXE, {"--annotate", module.path, listing});
      ASSERT_EQ(record.status, 0) << record.err;
      std::ofstream(golden, std::ios::binary) << ReadWholeFile(listing);
    }
    const RunResult run = RunSkarvel({"--annotate", module.path, listing});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(FileExists(golden)) << golden;
    EXPECT_EQ(ReadWholeFile(listing), ReadWholeFile(golden));
    // Standard output is the default run's: the format line and the chunk list.
    const RunResult plain = RunSkarvel({module.path, ScratchDir() + "/plain.txt"});
    EXPECT_EQ(run.out, plain.out);
  }
}

// The option may stand anywhere; without a listing path the listing follows
// the chunk list on standard output, as the default listing does. (No
// argument vector here names an input file in a place where a tool without
// the option would take it for the output.)
TEST(Annotate, OptionAnywhereAndListingOnStandardOutput) {
  const std::string path = ExampleModules().front().path;
  const RunResult to_stdout = RunSkarvel({"--annotate", path});
  EXPECT_EQ(to_stdout.status, 0);
  const std::string dir = ScratchDir();
  for (const auto& args : {std::vector<std::string>{path, dir + "/listing.txt", "--annotate"},
                           std::vector<std::string>{path, "--annotate", dir + "/listing.txt"}}) {
    const RunResult to_file = RunSkarvel(args);
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.out + ReadWholeFile(dir + "/listing.txt"), to_stdout.out);
  }
}

// The instruction lines of each body of a listing, as their offsets.
std::vector<std::string> ListingBodies(const std::string& listing) {
  std::vector<std::string> bodies;
  std::istringstream lines(listing);
  std::string line;
  bool inside = false;
  std::string offsets;
  static const std::regex instruction("^([0-9]+):");
  while (std::getline(lines, line)) {
    if (line == "{") {
      inside = true;
      offsets.clear();
    } else if (line == "}") {
      inside = false;
      bodies.push_back(offsets);
    } else if (std::smatch m; inside && std::regex_search(line, m, instruction)) {
      if (!offsets.empty()) offsets += ' ';
      offsets += m[1].str();
    }
  }
  return bodies;
}

void ExpectJsonBodiesAsFullListing(const std::vector<GoldenModule>& modules) {
  for (const GoldenModule& module : modules) {
    SCOPED_TRACE(module.name);
    const std::string dir = ScratchDir();
    const RunResult full = RunSkarvel({"--full", module.path, dir + "/full.txt"});
    const RunResult json = RunSkarvel({"--json", module.path, dir + "/doc.json"});
    EXPECT_EQ(json.status, full.status);
    EXPECT_EQ(json.err, full.err);
    EXPECT_EQ(json.out, "");  // nothing but the document, and that in the file
    if (full.status != 0) continue;  // a body runs into the end of the file: no document
    const RunResult parsed = RunTool(PYTHON3_EXECUTABLE, {JSON_BODIES_SCRIPT, dir + "/doc.json"});
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    const std::vector<std::string> bodies = ListingBodies(ReadWholeFile(dir + "/full.txt"));
    EXPECT_EQ(SplitLines(parsed.out), bodies);
  }
}

TEST(Json, ParsedByPythonWithTheBodiesOfTheFullListing) {
  if (std::string(PYTHON3_EXECUTABLE).empty()) GTEST_SKIP() << "no python3";
  ExpectJsonBodiesAsFullListing(ExampleModules());
}

TEST(Json, RealCorpusParsedWithTheBodiesOfTheFullListing) {
  if (std::string(PYTHON3_EXECUTABLE).empty()) GTEST_SKIP() << "no python3";
  const std::vector<GoldenModule> corpus = CorpusModules();
  if (corpus.empty()) GTEST_SKIP() << "no corpus at " << ACS_CORPUS_DIR;
  ExpectJsonBodiesAsFullListing(corpus);
}

// An archive's modules as JSON Lines: one document a line, each naming its
// module by its PATH, and no "==>" lines.
TEST(Json, ArchiveModulesAsJsonLines) {
  if (std::string(PYTHON3_EXECUTABLE).empty()) GTEST_SKIP() << "no python3";
  WadLayout wad;
  wad.lumps = HexenMap("MAP01", ShowcaseModule());
  wad.lumps.push_back(Lump("LIBRARY", HexenShowcaseModule()));
  const std::string path = WriteScratchFile("mod.wad", BuildWad(wad));
  const std::string dir = ScratchDir();
  const RunResult run = RunSkarvel({"--json", path, dir + "/doc.jsonl"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const char* script = R"(
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    d = json.loads(line)
    print(d["path"].rsplit(":", 1)[1], d["form"], len(d["scripts"]))
)";
  const RunResult parsed = RunTool(PYTHON3_EXECUTABLE, {"-c", script, dir + "/doc.jsonl"});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  EXPECT_EQ(parsed.out, "MAP01/BEHAVIOR indirect 3\nLIBRARY hexen 2\n");
}

// The facts of the showcase module as a program reads them.
TEST(Json, ShowcaseFieldsAsAProgramReadsThem) {
  if (std::string(PYTHON3_EXECUTABLE).empty()) GTEST_SKIP() << "no python3";
  const std::string dir = ScratchDir();
  const std::string path = WriteScratchFile("showcase.o", ShowcaseModule());
  ASSERT_EQ(RunSkarvel({"--json", path, dir + "/doc.json"}).status, 0);
  const char* script = R"(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
out = []
out.append([l["name"] for l in d["libraries"]])
out.append([(s["text"], s.get("texthex")) for s in d["strings"]][5:])
out.append([(f["name"], f["imported"]) for f in d["functions"]])
out.append([(s["number"], s["name"], s["typename"], s["flags"], s["flagnames"], s["variables"]) for s in d["scripts"]])
ins = d["scripts"][0]["instructions"]
out.append([i.get("special") for i in ins[:3]])
calls = [i for i in ins if i["mnemonic"] == "CALLFUNC"]
out.append([(i["operands"], i.get("function")) for i in calls])
out.append([(i["mnemonic"], i["operands"], i["stringoperands"]) for i in ins if "stringoperands" in i])
out.append([(i["variable"]["name"], i["variable"]["imported"], i.get("arraysize")) for i in ins if "variable" in i])
cases = [i for i in d["scripts"][2]["instructions"] if i["mnemonic"] == "CASEGOTOSORTED"][0]
out.append([(c["value"], c["target"]) for c in cases["cases"]])
print(json.dumps(out))
)";
  const RunResult run = RunTool(PYTHON3_EXECUTABLE, {"-c", script, dir + "/doc.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The case target out of the body is kept as it is stored; the first
  // leads to the pcode after the table.
  EXPECT_EQ(run.out,
            "[[\"zcommon\", \"extra\"], [[\"DoomImp\", null], [\"Caf\\u00e9\", \"436166e9\"]], "
            "[[\"Log\", true], [\"Pick\", false]], "
            "[[1, null, \"open\", 1, [\"net\"], 12], [-1, \"Showcase\", \"enter\", 6, "
            "[\"clientside\"], null], [9, null, null, 0, [], null]], "
            "[\"Door_Open\", \"ACS_ExecuteAlways\", null], "
            "[[[3, 39], \"ACS_NamedExecute\"], [[0, 5000], null]], "
            "[[\"PUSHNUMBER\", [0], [0]], [\"PUSHNUMBER\", [6], [0]], [\"PUSHNUMBER\", [99], [0]], "
            "[\"PUSHNUMBER\", [1], [0]], [\"PUSH2BYTES\", [2, 5], [0]], "
            "[\"SETFONTDIRECT\", [3], [0]], [\"PUSHNUMBER\", [4], [0]], "
            "[\"PUSHBYTES\", [5, 0, 0, 0], [0]]], "
            "[[\"counter\", false, null], [\"counter\", false, null], [\"score\", true, null], "
            "[\"table\", false, 4], "
            "[\"shared\", true, 8]], "
            "[[1, 496], [7, 1000000]]]\n");
}

}  // namespace

}  // namespace acs

namespace acs {

namespace {

// One open script 1 that prints string 0, with the chunks given.
std::string PrintsStringZero(std::vector<ChunkLayout> chunks) {
  CodeWriter code{false, {}};
  const int open = Here(code);
  EmitWords(code, PCD_BEGINPRINT, {});
  EmitWords(code, PCD_PUSHNUMBER, {0});
  EmitWords(code, PCD_PRINTSTRING, {});
  EmitWords(code, PCD_ENDPRINT, {});
  EmitWords(code, PCD_TERMINATE, {});
  chunks.insert(chunks.begin(), Chunk("SPTR", ScriptEntry8(1, 1, 0, open)));
  ObjectLayout layout;
  layout.code = code.bytes;
  layout.chunks = chunks;
  return BuildObject(layout);
}

struct TableCase {
  const char* name;
  std::string module;
  std::vector<std::string> annotated;  // in the --annotate listing
  std::vector<std::string> json;       // in the --json document
};

void ExpectTableCases(const std::vector<TableCase>& cases) {
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratchFile("tables.o", c.module);
    const RunResult annotated = RunSkarvel({"--annotate", path});
    const RunResult json = RunSkarvel({"--json", path});
    EXPECT_EQ(annotated.status, 0) << annotated.err;
    EXPECT_EQ(json.status, 0) << json.err;
    for (const std::string& text : c.annotated) EXPECT_NE(annotated.out.find(text), std::string::npos) << text << " in\n" << annotated.out;
    for (const std::string& text : c.json) EXPECT_NE(json.out.find(text), std::string::npos) << text << " in\n" << json.out;
  }
}

}  // namespace

// The string table of a module with both STRL and STRE is the one that
// comes later in the file, whichever kind it is; a count larger than the
// chunk's slots is shown in JSON as stored, while only the slots inside
// the chunk are strings.
TEST(StringTable, TheLaterChunkAndTheStoredCount) {
  const ChunkLayout strl = Chunk("STRL", StringTableBytes({"plain"}, false));
  const ChunkLayout stre = Chunk("STRE", StringTableBytes({"scrambled"}, true));
  // Count 5, one offset slot, the string right after it: the chunk's 18
  // bytes hold one slot.
  const ChunkLayout short_table = Chunk("STRL", Le32(0) + Le32(5) + Le32(0) + Le32(16) + Cstr("a"));
  ExpectTableCases({
      {"strl_then_stre", PrintsStringZero({strl, stre}),
       {"// 1 script, 0 functions, 1 string (STRE, scrambled)\n", "PUSHNUMBER 0 ; \"scrambled\"\n"},
       {"\"stringtable\":{\"chunk\":\"STRE\",\"count\":1}", "\"text\":\"scrambled\"}]"}},
      {"stre_then_strl", PrintsStringZero({stre, strl}),
       {"// 1 script, 0 functions, 1 string (STRL)\n", "PUSHNUMBER 0 ; \"plain\"\n"},
       {"\"stringtable\":{\"chunk\":\"STRL\",\"count\":1}", "\"text\":\"plain\"}]"}},
      {"count_beyond_the_slots", PrintsStringZero({short_table}),
       {"// 1 script, 0 functions, 1 string (STRL)\n", "PUSHNUMBER 0 ; \"a\"\n"},
       {"\"stringtable\":{\"chunk\":\"STRL\",\"count\":5},\"strings\":[{\"index\":0,\"offset\":16,\"text\":\"a\"}],"}},
  });
}

// SFLG's flags are an unsigned 16-bit word: a bit above 0x7FFF is a flag
// like any other, not a sign. SVCT's count is a signed one, shown as stored.
TEST(ScriptTables, FlagsAboveTheSignBitAndCountsAsStored) {
  const auto entry = [](int number, int value) { return Le16(number) + Le16(value); };
  ExpectTableCases({
      {"flag_bits_above_0x7fff", PrintsStringZero({Chunk("SFLG", entry(1, 0x8001))}),
       {"\nscript 1 OPEN net flags=0x8000 (void)\n"},
       {"\"flags\":32769,\"flagnames\":[\"net\"]"}},
      {"only_the_top_bit", PrintsStringZero({Chunk("SFLG", entry(1, 0x8000))}),
       {"\nscript 1 OPEN flags=0x8000 (void)\n"},
       {"\"flags\":32768,\"flagnames\":[]"}},
      {"negative_variable_count", PrintsStringZero({Chunk("SVCT", entry(1, 0xFFFF))}),
       {"\nscript 1 OPEN (void) // -1 variables\n"},
       {"\"variables\":-1"}},
  });
}

}  // namespace acs
