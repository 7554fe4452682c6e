// What --check costs on a large mod: a PK3 of 200 modules (maps and the
// libraries they load, every body a loop with calls and script starts)
// checked in at most twice the time that --annotate takes to list it, and in
// memory that grows with the names of the mod, not with its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/archive/archivebuild.h"
#include "tests/check/checkmods.h"
#include "format/pcodes.h"
#include "tests/support/measure.h"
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

}  // namespace

}  // namespace acs
