// The help texts line up: in each tool's list of options, every description
// begins in one column (17 bytes into the line in skarvel's, 16 in
// chunkview's, where its usage text has always put them), whatever options
// are added.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

// The lines of `text` that list an option: "  -x..." or "  --x...".
std::vector<std::string> OptionLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("  -", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Where the description of an option line begins: after the names and the
// run of blanks that follows them (names hold single blanks, "-c <chunk>").
size_t DescriptionColumn(const std::string& line) {
  const size_t gap = line.find("  ", 2);
  if (gap == std::string::npos) {
    // Names as wide as the column or wider take one blank.
    const size_t after_names = line.find(' ', line.find(' ', 2) + 1);
    return after_names == std::string::npos ? std::string::npos : after_names + 1;
  }
  return line.find_first_not_of(' ', gap);
}

TEST(HelpColumns, EveryDescriptionBeginsInOneColumn) {
  const struct {
    const char* tool;
    RunResult result;
    size_t column;
    size_t lines;  // at least
  } cases[] = {
      {"skarvel", RunSkarvel({"--help"}), 17, 6},
      {"chunkview", RunChunkview({"--help"}), 16, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::vector<std::string> lines = OptionLines(c.result.out);
    EXPECT_GE(lines.size(), c.lines);
    for (const std::string& line : lines) {
      const size_t column = DescriptionColumn(line);
      // Names that reach the column leave one blank before the description.
      const bool long_names = line.find(' ', 2) != std::string::npos && column > c.column;
      if (long_names) {
        EXPECT_EQ(line[column - 1], ' ') << line;
        EXPECT_NE(line[column - 2], ' ') << line;
      } else {
        EXPECT_EQ(column, c.column) << line;
      }
    }
  }
}

}  // namespace

}  // namespace acs
