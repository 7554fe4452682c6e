// Every skarvel input in tests/regress (see its README): run, and compare
// standard output, standard error and status byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/skarvel/skarvelcase.h"

namespace acs {

namespace {

// One parsed case file. Tags that the file leaves out keep these defaults, so a case without
// status, stdout and stderr lines expects status 0 and no output.
struct RegressCase {
  std::string tool;
  std::vector<std::string> args;  // before the input path
  std::string bytes;
  int status = 0;
  std::string out;
  std::string err;
};

// Turns the two escapes of expected output back into bytes, left to right, consuming both
// characters of each. So backslash, backslash, n gives one backslash and an n, not a newline; a
// backslash before anything else, or at the end, stays as it is.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      i++;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';  // a backslash of the output itself
      i++;
    } else {
      out += text[i];
    }
  }
  return out;
}

RegressCase ParseCase(const std::string& text) {
  RegressCase c;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      const size_t space = line.find(' ');
      // In "@status 1" the space is at index 7, so the key is the 6 characters from index 1 and
      // the value is "1".
      const std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "tool") c.tool = value;
      if (key == "args") {
        // Words are split at white space, so no argument can contain any; repeated args lines add
        // up, while the other tags keep their last value.
        std::istringstream words(value);
        for (std::string word; words >> word;) c.args.push_back(word);
      }
      if (key == "status") c.status = std::stoi(value);
      if (key == "stdout") c.out = Unescape(value);
      if (key == "stderr") c.err = Unescape(value);
      continue;
    }
    std::istringstream hex(line);
    std::string byte;
    while (hex >> byte) c.bytes += static_cast<char>(std::stoi(byte, nullptr, 16));
  }
  return c;
}

}  // namespace

TEST(Regress, EveryInputThatOnceBrokeSkarvel) {
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SKARVEL_REGRESS_DIR)) {
    if (entry.path().extension() != ".hex") continue;
    const RegressCase c = ParseCase(ReadWholeFile(entry.path().string()));
    // Skipped before the count, so that cases for other tools cannot satisfy the check at the end.
    if (c.tool != "skarvel") continue;
    SCOPED_TRACE(entry.path().filename().string());
    cases++;
    std::vector<std::string> args = c.args;
    args.push_back(WriteScratchFile("regress.o", c.bytes));
    const RunResult result = RunSkarvel(args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  // Without this, an empty directory would pass with nothing tested.
  EXPECT_GT(cases, 0);
}

}  // namespace acs
