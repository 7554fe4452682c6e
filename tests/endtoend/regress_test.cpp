// Every input in tests/regress (see its README), run with its tool: standard
// output, standard error and status compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

// Whatever a case file leaves out is still checked: without @status the run must return 0, and
// without an output block that stream must be empty.
struct RegressCase {
  std::string tool;
  std::vector<std::string> args;
  std::string bytes;
  int status = 0;
  std::string out;
  std::string err;
  std::vector<std::string> problems;  // lines the format does not allow
};

// The lines after `@stdout` or `@stderr` up to `@end`, verbatim.
std::string ReadBlock(std::istringstream& lines, RegressCase* c) {
  // Reads from the caller's stream, so ParseCase resumes after the @end line. Inside a block,
  // blank lines and lines starting with # or @ are kept as output.
  std::string text;
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "@end") return text;
    // Drops the line feed added to the last line: "abc" before this marker gives three bytes, not
    // four.
    if (line == "@end noeol") return text.empty() ? text : text.substr(0, text.size() - 1);
    text += line + "\n";
  }
  c->problems.push_back("an output block without its @end line");
  return text;
}

RegressCase ParseCase(const std::string& text) {
  RegressCase c;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      const size_t space = line.find(' ');
      // For "@status 1" the space is at 7, so the key is the 6 characters from position 1 and the
      // value is "1".
      const std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "tool") {
        c.tool = value;
      } else if (key == "args") {
        std::istringstream words(value);
        for (std::string word; words >> word;) c.args.push_back(word);
      } else if (key == "status") {
        c.status = std::stoi(value);
      } else if (key == "stdout" && value.empty()) {
        c.out = ReadBlock(lines, &c);
      } else if (key == "stderr" && value.empty()) {
        c.err = ReadBlock(lines, &c);
      } else {
        c.problems.push_back("unknown line: " + line);
      }
      continue;
    }
    std::istringstream hex(line);
    std::string byte;
    while (hex >> byte) {
      // Exactly two hex digits keep std::stoi from throwing below and its value within 0 to 255.
      if (byte.size() != 2 || byte.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        c.problems.push_back("not a hex byte: " + byte);
        continue;
      }
      c.bytes += static_cast<char>(std::stoi(byte, nullptr, 16));
    }
  }
  return c;
}

}  // namespace

TEST(Regress, EveryInputThatOnceBrokeATool) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(REGRESS_DIR)) {
    if (entry.path().extension() != ".hex") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const RegressCase c = ParseCase(ReadWholeFile(entry.path().string()));
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
    // An unknown tool gives an empty program, and the case fails without being run or counted.
    const std::string program = c.tool == "skarvel" ? SKARVEL_EXE : c.tool == "chunkview" ? CHUNKVIEW_EXE : "";
    if (program.empty()) {
      ADD_FAILURE() << "unknown @tool \"" << c.tool << "\": skarvel or chunkview";
      continue;
    }
    cases++;
    std::vector<std::string> args = c.args;
    args.push_back(WriteScratchFile("regress.o", c.bytes));
    const RunResult result = RunTool(program, args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  // Without this, a directory with no .hex file would pass with nothing tested.
  EXPECT_GT(cases, 0);
}

}  // namespace acs
