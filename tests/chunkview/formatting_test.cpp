// The output layer's number formatting against printf, at every digit-count
// boundary, and its buffer against a string sink.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "output.h"

namespace {

std::vector<int64_t> EdgeValues() {
  std::vector<int64_t> values = {0, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX, UINT32_MAX,
                                 int64_t{UINT32_MAX} + 1};
  for (int64_t power = 1; power <= INT64_MAX / 10; power *= 10) {
    for (int64_t v : {power - 1, power, power + 1, 10 * power - 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  return values;
}

}  // namespace

TEST(Formatting, IntegersLikePrintf) {
  for (int64_t v : EdgeValues()) {
    SCOPED_TRACE(v);
    char buffer[64];
    char* end = FormatInt(buffer, v);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%" PRId64, v);
    EXPECT_EQ(std::string(buffer, end), expected);
    if (v >= 0) {
      end = FormatPadded8(buffer, v);
      std::snprintf(expected, sizeof expected, "%08" PRId64, v);
      EXPECT_EQ(std::string(buffer, end), expected);
    }
  }
}

TEST(Formatting, BufferedPiecesArriveInOrder) {
  std::string sink;
  OutputToString(&sink);
  std::string expected;
  // More than the buffer holds, in pieces of every size up to a large one.
  for (int i = 0; expected.size() < 3 * OUTPUT_BUFFER_SIZE; i++) {
    const std::string piece(static_cast<size_t>(i * 37 % 70000), static_cast<char>('a' + i % 26));
    PrintBytes(piece.data(), piece.size());
    expected += piece;
    Printf("<%d%c>", i, '\0');
    expected += '<';
    expected += std::to_string(i) + std::string(1, '\0') + ">";
  }
  EXPECT_EQ(FinishOutput(), 0);
  EXPECT_TRUE(sink == expected);
  OutputToDescriptor(1);
}
