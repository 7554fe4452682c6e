// Real compiler output, when it is at hand (the tests skip without it): with
// --full every body runs up to the next body's start, never stopping at the
// limit; the default listing is the same bodies cut after 101 instructions
// with the cut line, and its note counts exactly the bodies that were
// longer; and no script numbered -(k+1) goes without name k of SNAM.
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

// The position of a listed instruction line.
int64_t LineOffset(const std::string& line) { return std::stoll(line.substr(0, line.find(':'))); }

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

TEST(Corpus, FullBodiesRunToTheNextBody) {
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
    const std::vector<ListedBody> cut_bodies = ParseListing(ReadWholeFile(dir + "/cut.txt"));
    const std::vector<ListedBody> full_bodies = ParseListing(ReadWholeFile(dir + "/full.txt"));
    ASSERT_EQ(cut_bodies.size(), full_bodies.size());
    // The starts of the bodies, ascending: a whole body's last instruction
    // lies before the next start, and no other start lies inside it.
    std::vector<int64_t> starts;
    for (const ListedBody& body : full_bodies) {
      if (!body.lines.empty()) starts.push_back(LineOffset(body.lines.front()));
    }
    std::sort(starts.begin(), starts.end());
    int longer = 0;
    for (size_t b = 0; b < full_bodies.size(); b++) {
      const ListedBody& whole = full_bodies[b];
      SCOPED_TRACE(whole.header);
      EXPECT_EQ(cut_bodies[b].header, whole.header);
      if (!whole.lines.empty()) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), LineOffset(whole.lines.front()));
        if (next != starts.end()) {
          EXPECT_LT(LineOffset(whole.lines.back()), *next);
        }
      }
      std::vector<std::string> kept = whole.lines;
      if (whole.lines.size() > 101) {
        longer++;
        kept.resize(101);
        kept.push_back(CUT_LINE.substr(0, CUT_LINE.size() - 1));
      }
      EXPECT_EQ(cut_bodies[b].lines, kept);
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
