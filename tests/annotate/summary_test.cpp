// skarvel --summary end to end: what a module holds, one line per item, for
// the example files, the showcase module (types, flags, variable counts,
// imports, exported and imported variables and arrays, libraries) and the
// Hexen form; the same for every module of an archive; and --summary --json,
// the --json document without instructions, each body counting them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/annotate/showcase.h"
#include "tests/support/runtool.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

std::string Example(const char* name) { return std::string(EXAMPLES_DIR) + "/" + name; }

const std::string MODULE_SUMMARY =
    "ACS Format: ZDoom Big\n"
    "libraries loaded: none\n"
    "4 scripts, 2 functions, 2 strings (STRL)\n"
    "script 1 open: 0 parameters, code at 8, 5 instructions\n"
    "script 2 closed: 1 parameter, code at 52, 9 instructions\n"
    "script 3 closed: 1 parameter, code at 116, 11 instructions\n"
    "script \"Intro\" enter: 0 parameters, code at 212, 7 instructions\n"
    "function int Clamp: 2 parameters, code at 248, 8 instructions\n"
    "function void Announce: 1 parameter, code at 300, 7 instructions\n";

const std::string LIBRARY_SUMMARY =
    "ACS Format: ZDoom Big\n"
    "libraries loaded: \"common\"\n"
    "0 scripts, 3 functions (1 imported), 0 strings\n"
    "function void Log: 1 parameter, imported\n"
    "function int Double: 1 parameter, code at 8, 4 instructions\n"
    "function void Bump: 1 parameter, code at 32, 11 instructions\n"
    "map variable mapvar1: counter\n"
    "map variable mapvar2: score (imported)\n"
    "map array 2: table[4] (imported)\n";

}  // namespace

TEST(Summary, ExampleModules) {
  for (const auto& [name, expected] : {std::pair{"module.o", MODULE_SUMMARY}, {"library.o", LIBRARY_SUMMARY}}) {
    SCOPED_TRACE(name);
    // The summary is the only text of its run, on standard output or in
    // the listing file.
    const RunResult run = RunSkarvel({"--summary", Example(name)});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const std::string listing = ScratchDir() + "/summary.txt";
    const RunResult to_file = RunSkarvel({Example(name), listing, "--summary"});
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(ReadWholeFile(listing), expected);
  }
}

// The showcase and the Hexen module: golden files, rewritten with
// GOLDEN_UPDATE=1 (scripts/regen-golden) after a deliberate change.
TEST(Golden, SummariesOfTheShowcaseAndTheHexenForm) {
  const bool update = std::getenv("GOLDEN_UPDATE") != nullptr;
  const char* tool = std::getenv("GOLDEN_TOOL");
  for (const auto& [name, bytes] : {std::pair{"showcase.o", ShowcaseModule()}, {"hexen.o", HexenShowcaseModule()}}) {
    SCOPED_TRACE(name);
    const std::string input = WriteScratchFile(name, bytes);
    const std::string golden = std::string(GOLDEN_DIR) + "/skarvel-summary-" + name + ".txt";
    if (update) {
      const RunResult record = RunTool(tool != nullptr ? tool : SKARVEL_EXE, {"--summary", input});
      ASSERT_EQ(record.status, 0) << record.err;
      std::ofstream(golden, std::ios::binary) << record.out;
    }
    const RunResult run = RunSkarvel({"--summary", input});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(FileExists(golden)) << golden;
    EXPECT_EQ(run.out, ReadWholeFile(golden));
  }
}

TEST(Summary, EveryModuleOfAnArchive) {
  // As for every mode, each module under its "==> PATH <==" line.
  const std::string wad = Example("mod.wad");
  const RunResult run = RunSkarvel({"--summary", wad});
  EXPECT_EQ(run.status, 0) << run.err;
  // (The WAD may hold more modules after these two.)
  const std::string two = "==> " + wad + ":MAP01/BEHAVIOR <==\n" + MODULE_SUMMARY + "\n==> " + wad + ":TOOLS <==\n" +
                          LIBRARY_SUMMARY;
  EXPECT_EQ(run.out.substr(0, two.size()), two);
  const RunResult one = RunSkarvel({"--summary", wad + ":TOOLS"});
  EXPECT_EQ(one.out, LIBRARY_SUMMARY);
}

// --summary --json is the --json document without the instructions, for
// the examples, the showcase and every real file there is.
TEST(Summary, JsonIsTheDocumentWithoutInstructions) {
  if (std::string(PYTHON3_EXECUTABLE).empty()) GTEST_SKIP() << "no python3";
  std::vector<std::string> inputs;
  for (const char* name : {"module.o", "module-small.o", "direct.o", "scrambled.o", "library.o"}) {
    inputs.push_back(Example(name));
  }
  inputs.push_back(WriteScratchFile("showcase.o", ShowcaseModule()));
  inputs.push_back(WriteScratchFile("hexen.o", HexenShowcaseModule()));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ACS_CORPUS_DIR, error)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".o" || ext == ".lmp") inputs.push_back(entry.path().string());
  }
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const std::string dir = ScratchDir();
    const RunResult summary = RunSkarvel({"--summary", "--json", input, dir + "/summary.json"});
    const RunResult full = RunSkarvel({"--json", input, dir + "/full.json"});
    EXPECT_EQ(summary.status, full.status);
    EXPECT_EQ(summary.err, full.err);
    EXPECT_EQ(summary.out, "");
    if (full.status != 0) continue;
    const RunResult same = RunTool(PYTHON3_EXECUTABLE, {JSON_SUMMARY_SCRIPT, dir + "/summary.json", dir + "/full.json"});
    EXPECT_EQ(same.out, "same\n") << same.err;
  }
}

}  // namespace acs
