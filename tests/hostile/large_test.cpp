// A name longer than 2^31 bytes: its length did not fit the int that the
// read took, and the name was printed as that many zero bytes with status
// 0. It must come out whole. The file holds 2^31 + 16 bytes of real data
// (a name of non-zero bytes cannot be a hole), so the test writes 2 GiB to
// the scratch area and skips itself where less than 6 GB is free.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/hostile/hostilefiles.h"
#include "tests/support/measure.h"

namespace acs {

namespace {

constexpr int64_t MIB = int64_t{1} << 20;
constexpr int64_t GB = int64_t{1000} * 1000 * 1000;

TEST(LongName, NameOverTwoToThe31IsPrintedWhole) {
  if (FreeDiskBytes(ScratchBase()) < 6 * GB) GTEST_SKIP() << "less than 6 GB free in " << ScratchBase();
  constexpr int64_t length = (int64_t{1} << 31) + 16;
  const ScopedPath file("longname.o");
  ASSERT_TRUE(WriteLongNameFile(file.path, length));

  MeasureOptions options;
  options.timeout = 600;
  options.histogram = true;
  const Measurement m = MeasureTool(SKARVEL_EXE, {file.path}, options);
  ASSERT_FALSE(m.timed_out);
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(m.err, "");
  const std::string chunk_list = LongNameChunkList();
  EXPECT_EQ(m.out_bytes, static_cast<uint64_t>(static_cast<int64_t>(chunk_list.size()) + length + LONG_NAME_HEADER_EXTRA));
  // Every byte of the name is an 'A' (two more are in "ACS" and "FNAM");
  // nothing is a zero byte.
  EXPECT_EQ(m.out_counts['A'], static_cast<uint64_t>(length) + 2);
  EXPECT_EQ(m.out_counts[0], 0u);
  EXPECT_EQ(m.out_head.substr(0, chunk_list.size() + 9), chunk_list + "void AAAA");
  const std::string end = "AAAA(void)\n{\n}\n\n";
  ASSERT_GE(m.out_tail.size(), end.size());
  EXPECT_EQ(m.out_tail.substr(m.out_tail.size() - end.size()), end);
  if (!TOOLS_UNDER_ADDRESS_SANITIZER) {
    EXPECT_LE(m.peak_rss, 16 * MIB + 100);
  }
}

}  // namespace

}  // namespace acs
