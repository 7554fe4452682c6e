// The script flags and variable counts are given to the scripts by one pass
// over SFLG and SVCT with an index by script number: a module whose scripts
// all share one number and whose SFLG and SVCT hold as many entries for it
// costs, in --annotate and --json, in proportion to the file and the output
// (before, every entry walked every script of its number: 128k of each took
// 12 s). Twice the scripts and entries take at most 2.3 times the processor
// time and memory (the measuring and its margins: complexity_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/hostile/hostilefiles.h"
#include "tests/support/measure.h"
#include "writer/objwriter.h"
#include "tests/support/testbytes.h"

namespace acs {
namespace {

// `n` scripts numbered 1 over one TERMINATE, and n SFLG and n SVCT entries
// for number 1.
std::string DuplicateNumbersFile(int64_t n) {
  std::string sptr;
  std::string sflg;
  std::string svct;
  for (int64_t i = 0; i < n; ++i) {
    sptr += ScriptEntry8(1, 0, 0, 8);
    sflg += Le16(1) + Le16(static_cast<int>(i & 3));
    svct += Le16(1) + Le16(static_cast<int>(i & 255));
  }
  return Indirect({Chunk("SPTR", sptr), Chunk("SFLG", sflg), Chunk("SVCT", svct)}, Le32(1));
}

TEST(Complexity, duplicate_script_numbers_and_flags) {
  if (TOOLS_UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "time and memory under AddressSanitizer are the sanitizer's";
  constexpr int64_t N = 131072;
  const ScopedPath small("duplicate-numbers-1x");
  const ScopedPath large("duplicate-numbers-2x");
  for (const auto& [path, n] : {std::pair{&small.path, N}, std::pair{&large.path, 2 * N}}) {
    std::ofstream out(*path, std::ios::binary);
    const std::string bytes = DuplicateNumbersFile(n);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  MeasureOptions options;
  options.keep_head = 0;
  options.keep_tail = 0;
  for (const char* mode : {"--annotate", "--json"}) {
    SCOPED_TRACE(mode);
    const ScaledCost cost =
        MeasureScaledInRounds({SKARVEL_EXE, {mode, small.path}}, {SKARVEL_EXE, {mode, large.path}}, 5, 3, options);
    ASSERT_TRUE(cost.consistent);
    EXPECT_EQ(cost.status[0], 0);
    std::printf("    %-10s cpu %7.3f s -> %7.3f s (median ratio %.2fx)\n", mode, cost.cpu[0], cost.cpu[1],
                MedianRatio(cost));
    std::string why;
    EXPECT_TRUE(CostWithinMargin(cost, &why)) << why;
  }
}

}  // namespace
}  // namespace acs
