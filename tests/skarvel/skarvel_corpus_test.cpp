// Real compiler output, when it is at hand: every file lists completely,
// and the listing has the shape of headers, braces and instruction lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/skarvel/skarvelcase.h"

namespace acs {

namespace {

// Checks the listing's shape; returns the number of headers, or -1.
int CountHeaders(const std::string& listing, std::string* problem) {
  static const std::regex header(
      "(int|void) [^ ]+\\((void|int arg|int arg1(, int arg[0-9]+)+)\\)|"
      "script (-?[0-9]+|\"[^\\n]*\") \\((void|int arg|int arg1(, int arg[0-9]+)+)\\)");
  static const std::regex instruction("[0-9]+:\t(\t[A-Z_0-9]+( [^ ]+)*|UNKNOWN-?[0-9]+ ; .*|GOTOSTACK ; .*)");
  std::istringstream lines(listing);
  std::string line;
  int headers = 0;
  while (std::getline(lines, line)) {
    if (!std::regex_match(line, header)) {
      *problem = "not a header: " + line;
      return -1;
    }
    headers++;
    if (!std::getline(lines, line) || line != "{") {
      *problem = "no opening brace after header " + std::to_string(headers);
      return -1;
    }
    int count = 0;
    while (std::getline(lines, line) && line != "}") {
      // The cut line, after the 101st instruction, is the body's last.
      if (count == 101 && line == "; cut after 101 instructions: --full lists the whole body") continue;
      if (!std::regex_match(line, instruction) || ++count > 101) {
        *problem = "bad body line: " + line;
        return -1;
      }
    }
    if (line != "}" || !std::getline(lines, line) || !line.empty()) {
      *problem = "no closing brace and empty line after header " + std::to_string(headers);
      return -1;
    }
  }
  return headers;
}

}  // namespace

TEST(Corpus, RealFilesListCompletely) {
  const std::filesystem::path dir = ACS_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 3 || (name.substr(name.size() - 2) != ".o" && name.substr(name.size() - 4) != ".lmp")) {
      continue;
    }
    SCOPED_TRACE(name);
    files++;
    const std::string scratch = ScratchDir() + "/listing.txt";
    const RunResult result = RunSkarvel({entry.path().string(), scratch});
    EXPECT_EQ(result.status, 0);
    // Nothing but the note on bodies cut at the limit (counted exactly in
    // tests/endtoend/corpus_test.cpp).
    EXPECT_TRUE(result.err.empty() || result.err.starts_with("note: ")) << result.err;
    const std::string listing = ReadWholeFile(scratch);
    std::string problem;
    const int headers = CountHeaders(listing, &problem);
    EXPECT_GE(headers, 0) << problem;
    if (result.out == "ACS Format: Hexen\n") {
      // The Hexen files of the corpus have empty script directories.
      EXPECT_EQ(listing, "");
    } else {
      // The chunked files in the corpus all hold scripts, so the listing
      // has at least one header and one line per chunk in the list.
      EXPECT_TRUE(result.out.rfind("ACS Format: ZDoom Small\nSPTR\n", 0) == 0) << result.out;
      EXPECT_GT(headers, 0);
      EXPECT_NE(listing.find("script "), std::string::npos);
    }
  }
  if (files == 0) GTEST_SKIP() << "no object files in " << dir;
}

}  // namespace acs
