// Real compiler output, when it is at hand (the tests skip without it): with
// --full every body ends where its end-of-body rule ends it, never at the
// limit; the default listing is the same bodies cut after 101 instructions,
// and its note counts exactly the bodies that were longer; and no script
// numbered -(k+1) goes without name k of SNAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

struct ListedBody {
  std::string header;
  std::vector<std::string> lines;
};

std::vector<ListedBody> ParseListing(const std::string& listing) {
  std::vector<ListedBody> bodies;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    ListedBody body{line, {}};
    std::getline(in, line);  // "{"
    while (std::getline(in, line) && line != "}") body.lines.push_back(line);
    std::getline(in, line);  // the empty line
    bodies.push_back(body);
  }
  return bodies;
}

std::vector<std::string> Fields(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> fields;
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

// The bytes a terminator or a jump takes: its pcode and its 4-byte operands.
int64_t EndingSize(const std::string& mnemonic, bool small) {
  const int64_t pcode = small ? 1 : 4;
  if (mnemonic == "CASEGOTO") return pcode + 8;
  if (mnemonic == "GOTO" || mnemonic == "IFGOTO" || mnemonic == "IFNOTGOTO") return pcode + 4;
  return pcode;
}

bool IsTerminator(const std::string& m) {
  return m == "TERMINATE" || m == "RESTART" || m == "RETURNVOID" || m == "RETURNVAL";
}

bool IsJump(const std::string& m) {
  return m == "GOTO" || m == "IFGOTO" || m == "IFNOTGOTO" || m == "CASEGOTO";
}

// Where the end-of-body rule ends the body, counted in instructions, read
// from its listed lines: after the first terminator or jump past which the
// position lies beyond every jump target met so far. 0 when it ends nowhere.
size_t RuleEnd(const std::vector<std::string>& lines, bool small) {
  int64_t furthest = -1;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    const size_t colon = line.find(":\t\t");
    if (colon == std::string::npos) continue;  // UNKNOWN and GOTOSTACK lines
    const int64_t addr = std::stoll(line.substr(0, colon));
    const std::vector<std::string> fields = Fields(line.substr(colon + 3));
    const std::string& mnemonic = fields[0];
    if (IsJump(mnemonic)) furthest = std::max<int64_t>(furthest, std::stoll(fields.back()));
    if ((IsJump(mnemonic) || IsTerminator(mnemonic)) && addr + EndingSize(mnemonic, small) > furthest) {
      return i + 1;
    }
  }
  return 0;
}

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir = ACS_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".o") || name.ends_with(".lmp")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(Corpus, FullBodiesEndByTheirRule) {
  const std::vector<std::filesystem::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << ACS_CORPUS_DIR;
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string dir = ScratchDir();
    const RunResult cut = RunSkarvel({path.string(), dir + "/cut.txt"});
    const RunResult full = RunSkarvel({"--full", path.string(), dir + "/full.txt"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err, "");
    EXPECT_EQ(cut.out, full.out);
    const bool small = full.out.starts_with(SMALLFORMAT);
    const std::vector<ListedBody> cut_bodies = ParseListing(ReadWholeFile(dir + "/cut.txt"));
    const std::vector<ListedBody> full_bodies = ParseListing(ReadWholeFile(dir + "/full.txt"));
    ASSERT_EQ(cut_bodies.size(), full_bodies.size());
    int longer = 0;
    for (size_t b = 0; b < full_bodies.size(); b++) {
      const ListedBody& whole = full_bodies[b];
      SCOPED_TRACE(whole.header);
      EXPECT_EQ(cut_bodies[b].header, whole.header);
      // The whole body ends by its rule, at its last line, whatever its length.
      EXPECT_EQ(RuleEnd(whole.lines, small), whole.lines.size());
      if (whole.lines.size() > 101) longer++;
      const size_t kept = std::min<size_t>(whole.lines.size(), 101);
      EXPECT_EQ(cut_bodies[b].lines, std::vector<std::string>(whole.lines.begin(), whole.lines.begin() + kept));
    }
    if (longer == 0) {
      EXPECT_EQ(cut.err, "");
    } else if (longer == 1) {
      EXPECT_EQ(cut.err, "note: 1 body was cut after 101 instructions; --full lists them whole\n");
    } else {
      EXPECT_EQ(cut.err, "note: " + std::to_string(longer) +
                             " bodies were cut after 101 instructions; --full lists them whole\n");
    }
  }
}

TEST(Corpus, NamedScriptsGetTheirNames) {
  const std::vector<std::filesystem::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << ACS_CORPUS_DIR;
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    // The names as chunkview dumps them: "[k] name" lines.
    const RunResult view = RunChunkview({"-c", "SNAM", path.string()});
    std::vector<std::string> names;
    std::istringstream lines(view.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("[")) names.push_back(line.substr(line.find("] ") + 2));
    }
    // The listing always goes to a scratch file named after the input: a
    // corpus file must never stand where a tool could take it for the
    // listing path.
    const std::string listing_path = ScratchDir() + "/full.txt";
    const RunResult listing = RunSkarvel({"--full", path.string(), listing_path});
    ASSERT_EQ(listing.status, 0);
    std::istringstream in(ReadWholeFile(listing_path));
    while (std::getline(in, line)) {
      if (!line.starts_with("script -")) continue;
      const int64_t number = std::stoll(line.substr(7));
      const int64_t k = -number - 1;
      EXPECT_TRUE(k >= static_cast<int64_t>(names.size()) || names[k].empty()) << line;
    }
  }
}

}  // namespace acs
