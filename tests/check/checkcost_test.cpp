// What --check costs on a large mod: a PK3 of 200 modules (maps and the
// libraries they load, every body a loop with calls and script starts)
// checked in at most twice the time that --annotate takes to list it, and in
// memory that grows with the names of the mod, not with its code. And mods
// whose modules each run with a large part of the others (a long chain of
// libraries, many maps on one chain, many LOADACS libraries, a cycle of
// libraries that import what they export): twice the modules cost at most
// 2.3 times the time and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/archive/archivebuild.h"
#include "tests/check/checkmods.h"
#include "format/pcodes.h"
#include "tests/hostile/hostilefiles.h"
#include "tests/support/measure.h"
#include "tests/support/testbytes.h"
#include "tests/support/runtool.h"
#include "writer/encoder.h"
#include "writer/wadwriter.h"

namespace acs {

namespace {

// For a look at the mod by hand: CHECK_COST_KEEP=PATH keeps a copy there.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A body of `repeat` rounds of arithmetic, a call, a script start and a
// backward jump, then TERMINATE (or RETURNVOID in a function).
BodyPlan Busy(int repeat, int start, bool function, int calls) {
  return {[=](CodeWriter& code, const std::vector<int>&) {
    const int top = Here(code);
    for (int i = 0; i < repeat; ++i) {
      EmitInstruction(code, PCD_PUSHNUMBER, {i}, READING_SKARVEL);
      EmitInstruction(code, PCD_PUSHSCRIPTVAR, {0}, READING_SKARVEL);
      EmitInstruction(code, PCD_ADD, {}, READING_SKARVEL);
      EmitInstruction(code, PCD_ASSIGNSCRIPTVAR, {0}, READING_SKARVEL);
      if (calls > 0) {
        EmitInstruction(code, PCD_PUSHNUMBER, {i}, READING_SKARVEL);
        EmitInstruction(code, PCD_CALLDISCARD, {i % calls}, READING_SKARVEL);
      }
      EmitInstruction(code, PCD_LSPEC3DIRECT, {80, start, 0, i}, READING_SKARVEL);
    }
    EmitInstruction(code, PCD_PUSHSCRIPTVAR, {0}, READING_SKARVEL);
    EmitInstruction(code, PCD_IFGOTO, {top}, READING_SKARVEL);
    EmitInstruction(code, function ? PCD_RETURNVOID : PCD_TERMINATE, {}, READING_SKARVEL);
  }};
}

constexpr int MAPS = 20;
constexpr int LIBRARIES = 180;
constexpr int BODIES = 16;  // functions and scripts of each library

// The mod, its bodies `repeat` rounds long.
std::string BigMod(int repeat) {
  std::vector<ArchiveMember> members;
  for (int l = 0; l < LIBRARIES; ++l) {
    ModulePlan lib;
    lib.library = true;
    for (int f = 0; f < BODIES; ++f) {
      lib.functions.push_back({"lib" + std::to_string(l) + "_f" + std::to_string(f), 1, false, false,
                               Busy(repeat, BODIES * l + f, true, BODIES)});
      lib.scripts.push_back({BODIES * l + f, "", 1, Busy(repeat, BODIES * l, false, BODIES)});
    }
    if (l + 1 < LIBRARIES) lib.loads = {"lib" + std::to_string(l + 1)};
    members.push_back({"acs/lib" + std::to_string(l) + ".o", BuildModule(lib)});
  }
  WadLayout wad;
  for (int m = 0; m < MAPS; ++m) {
    ModulePlan map;
    map.loads = {"lib" + std::to_string(m * (LIBRARIES / MAPS))};
    map.scripts = {{30000 + m, "", 0, Busy(repeat, BODIES * m * (LIBRARIES / MAPS), false, 0)}};
    const std::string name = "MAP" + std::string(m < 10 ? "0" : "") + std::to_string(m);
    for (const WadLumpLayout& lump : HexenMap(name, BuildModule(map))) wad.lumps.push_back(lump);
  }
  members.push_back({"maps/maps.wad", BuildWad(wad)});
  return BuildArchive(FORMAT_ZIP, members, "zip:compression=store");
}

TEST(CheckCost, TwoHundredModulesAtMostTwiceTheAnnotatedListing) {
  const std::string path = WriteScratchFile("big.pk3", BigMod(8));
  if (const char* keep = std::getenv("CHECK_COST_KEEP")) WriteFile(keep, ReadWholeFile(path));
  const Measurement check = MeasureTool(SKARVEL_EXE, {"--check", path});
  ASSERT_EQ(check.status, 0) << check.err << check.out_tail;
  EXPECT_EQ(check.out_tail, "0 errors, 0 warnings in 200 modules\n");
  const Measurement annotate = MeasureTool(SKARVEL_EXE, {"--annotate", path});
  ASSERT_EQ(annotate.status, 0) << annotate.err;
  RecordProperty("check_cpu", std::to_string(check.cpu));
  RecordProperty("annotate_cpu", std::to_string(annotate.cpu));
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "no time limits under AddressSanitizer";
  // The fastest of three runs each, against the load of other tests.
  double checkcpu = check.cpu;
  double annotatecpu = annotate.cpu;
  for (int run = 0; run < 2; ++run) {
    checkcpu = std::min(checkcpu, MeasureTool(SKARVEL_EXE, {"--check", path}).cpu);
    annotatecpu = std::min(annotatecpu, MeasureTool(SKARVEL_EXE, {"--annotate", path}).cpu);
  }
  EXPECT_LE(checkcpu, 2 * annotatecpu + 0.02) << "check " << checkcpu << " s, annotate " << annotatecpu << " s";
}

// Eight times the code and the same names: the memory stays.
TEST(CheckCost, MemoryFollowsTheNamesNotTheCode) {
  const Measurement small = MeasureTool(SKARVEL_EXE, {"--check", WriteScratchFile("small.pk3", BigMod(4))});
  const Measurement large = MeasureTool(SKARVEL_EXE, {"--check", WriteScratchFile("large.pk3", BigMod(32))});
  ASSERT_EQ(small.status, 0) << small.err;
  ASSERT_EQ(large.status, 0) << large.err;
  // AddressSanitizer's quarantine holds freed blocks back, so the peak of a
  // sanitizer build grows with everything ever allocated, not with what is kept.
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "memory under AddressSanitizer is the sanitizer's";
  EXPECT_LE(large.peak_rss, small.peak_rss + (int64_t{4} << 20))
      << "peak " << small.peak_rss << " bytes at 1x code, " << large.peak_rss << " at 8x";
}

// How the modules of a mod of `n` libraries load each other. In the cycle
// each library imports a map variable that it exports itself, and that the
// last library exports too: the name that serves it is the last library's,
// across the whole cycle.
enum LoadShape { ONE_LONG_CHAIN, MANY_MAPS_ON_ONE_CHAIN, MANY_LOADACS_LIBRARIES, ONE_CYCLE_OF_OWN_IMPORTS };

// Library i of n: script i, and a start of script n - 1 (the last
// library's). In a chain library i loads library i + 1 and imports the last
// library's function and map variable.
std::string ChainLibrary(int i, int n, bool chained) {
  ModulePlan lib;
  lib.library = true;
  const bool last = i == n - 1;
  if (last) {
    lib.functions = {{"last", 0, false, false, Terminate()}};
    lib.exports = {"lastvar"};
  } else if (chained) {
    lib.functions = {{"last", 0, false, true, {}}};
    lib.imported_variables = {{0, "lastvar"}};
  }
  lib.scripts = {{i, "", 0, Instructions({{PCD_LSPEC2DIRECT, 80, n - 1, 0}, {PCD_TERMINATE}})}};
  if (chained && !last) lib.loads = {"lib" + std::to_string(i + 1)};
  return BuildModule(lib);
}

// Library i of the cycle: it loads library i + 1, the last one loads the
// first.
std::string CycleLibrary(int i, int n) {
  ModulePlan lib;
  lib.library = true;
  if (i == n - 1) {
    for (int k = 0; k < n; ++k) lib.exports.push_back("own" + std::to_string(k));
  } else {
    lib.exports = {"own" + std::to_string(i)};
    lib.imported_variables = {{1, "own" + std::to_string(i)}};
  }
  lib.scripts = {{i, "", 0, Terminate()}};
  lib.loads = {"lib" + std::to_string((i + 1) % n)};
  return BuildModule(lib);
}

std::string ShapedMod(LoadShape shape, int n) {
  std::vector<ArchiveMember> members;
  const bool chained = shape != MANY_LOADACS_LIBRARIES;
  std::string loadacs;
  for (int i = 0; i < n; ++i) {
    members.push_back({"acs/lib" + std::to_string(i) + ".o",
                       shape == ONE_CYCLE_OF_OWN_IMPORTS ? CycleLibrary(i, n) : ChainLibrary(i, n, chained)});
    if (!chained) loadacs += "lib" + std::to_string(i) + "\n";
  }
  if (!chained) members.push_back({"LOADACS.txt", loadacs});
  const int maps = shape == ONE_LONG_CHAIN ? 1 : n;
  WadLayout wad;
  for (int m = 0; m < maps; ++m) {
    ModulePlan map;
    if (chained) map.loads = {"lib0"};
    map.scripts = {{30000, "", 0, Instructions({{PCD_LSPEC2DIRECT, 80, n - 1, 0}, {PCD_TERMINATE}})}};
    for (const WadLumpLayout& lump : HexenMap("MAP" + std::to_string(m), BuildModule(map))) wad.lumps.push_back(lump);
  }
  members.push_back({"maps/maps.wad", BuildWad(wad)});
  return BuildArchive(FORMAT_ZIP, members, "zip:compression=store");
}

TEST(Complexity, check_groups_of_shared_libraries) {
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "time and memory under AddressSanitizer are the sanitizer's";
  constexpr int N = 2000;
  MeasureOptions options;
  options.keep_head = 0;
  for (const auto& [shape, name] : {std::pair{ONE_LONG_CHAIN, "one long chain"},
                                    std::pair{MANY_MAPS_ON_ONE_CHAIN, "many maps on one chain"},
                                    std::pair{MANY_LOADACS_LIBRARIES, "many LOADACS libraries"},
                                    std::pair{ONE_CYCLE_OF_OWN_IMPORTS, "one cycle of own imports"}}) {
    SCOPED_TRACE(name);
    const ScopedPath small("check-groups-1x.pk3");
    const ScopedPath large("check-groups-2x.pk3");
    for (const auto& [path, n] : {std::pair{&small.path, N}, std::pair{&large.path, 2 * N}}) {
      const std::string bytes = ShapedMod(shape, n);
      WriteFile(*path, bytes);
    }
    const Measurement once = MeasureTool(SKARVEL_EXE, {"--check", small.path});
    ASSERT_EQ(once.status, 0) << once.err << once.out_tail;
    EXPECT_EQ(once.out_tail.substr(0, 20), "0 errors, 0 warnings") << once.out_tail;
    const ScaledCost cost =
        MeasureScaledInRounds({SKARVEL_EXE, {"--check", small.path}}, {SKARVEL_EXE, {"--check", large.path}}, 5, 3,
                              options);
    ASSERT_TRUE(cost.consistent);
    std::printf("    %-24s cpu %7.3f s -> %7.3f s (median ratio %.2fx)\n", name, cost.cpu[0], cost.cpu[1],
                MedianRatio(cost));
    std::string why;
    EXPECT_TRUE(CostWithinMargin(cost, &why)) << why;
  }
}

// n scripts that all begin at one body of n instructions: checked or
// counted entry by entry, the cost would grow as n squared; the body is
// checked, and counted, once.
std::string SharedBodyModule(int n) {
  std::string entries;
  for (int i = 0; i < n; ++i) entries += ScriptEntry8(i + 1, 0, 0, 8);
  std::vector<int64_t> code;
  for (int i = 0; i < n; ++i) code.insert(code.end(), {PCD_PUSHNUMBER, i, PCD_DROP});
  code.push_back(PCD_TERMINATE);
  return Indirect({Chunk("SPTR", entries)}, Words(code));
}

TEST(Complexity, entries_sharing_one_body) {
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "time and memory under AddressSanitizer are the sanitizer's";
  constexpr int N = 4000;
  const ScopedPath small("shared-body-1x.o");
  const ScopedPath large("shared-body-2x.o");
  WriteFile(small.path, SharedBodyModule(N));
  WriteFile(large.path, SharedBodyModule(2 * N));
  MeasureOptions options;
  options.keep_head = 0;
  for (const std::string mode : {"--check", "--summary"}) {
    SCOPED_TRACE(mode);
    const Measurement once = MeasureTool(SKARVEL_EXE, {mode, small.path});
    ASSERT_EQ(once.status, 0) << once.err << once.out_tail;
    const ScaledCost cost =
        MeasureScaledInRounds({SKARVEL_EXE, {mode, small.path}}, {SKARVEL_EXE, {mode, large.path}}, 5, 3, options);
    ASSERT_TRUE(cost.consistent);
    std::printf("    %-10s cpu %7.3f s -> %7.3f s (median ratio %.2fx)\n", mode.c_str(), cost.cpu[0], cost.cpu[1],
                MedianRatio(cost));
    std::string why;
    EXPECT_TRUE(CostWithinMargin(cost, &why)) << why;
  }
}

}  // namespace

}  // namespace acs
