// Real compiler output: every chunked file dumps whole with status 0 and
// lists the chunks its build recorded; the Hexen files are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>

#include "tests/support/viewcase.h"

namespace acs {

namespace {

struct CorpusFile {
  const char* name;
  std::vector<std::string> ids;  // empty: a Hexen file
};

std::vector<std::string> Repeat(const std::string& id, int n) {
  return std::vector<std::string>(static_cast<size_t>(n), id);
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

int32_t Int32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return static_cast<int32_t>(v);
}

}  // namespace

TEST(Corpus, RealFiles) {
  const std::string dir = ACS_CORPUS_DIR;
  if (!FileExists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  const CorpusFile files[] = {
      {"6fiffy6_BEHAVIOR.lmp", {}},
      {"hxpackable_BEHAVIOR.lmp", {}},
      {"FinalDuel.o", Join({{"SPTR", "SFLG", "SNAM", "FUNC", "FNAM", "STRL", "ASTR", "MEXP", "ARAY"},
                            Repeat("AINI", 7), {"ALIB"}})},
      {"FDMAP01_BEHAVIOR.lmp", {"SPTR", "SNAM", "FUNC", "FNAM", "STRL"}},
      {"weapon-menu.o", Join({{"SPTR", "SARY", "SARY", "SNAM", "FUNC", "FNAM", "STRL", "MINI",
                               "ASTR", "MEXP", "ARAY"},
                              Repeat("AINI", 3), {"ALIB"}})},
      {"vizdoom_basic_BEHAVIOR.lmp", {"SPTR", "FUNC", "FNAM", "STRL", "MINI"}},
      {"dyc_zd_b16_DYC.lmp", Join({{"SPTR", "FUNC", "FNAM", "STRL", "MINI", "ASTR", "MEXP", "ARAY"},
                                   Repeat("AINI", 6), {"ALIB"}})},
  };
  int seen = 0;
  for (const CorpusFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir + "/" + f.name;
    if (!FileExists(path)) continue;
    seen++;
    const std::string bytes = ReadWholeFile(path);
    const RunResult list = RunChunkview({"-l", path});
    const RunResult dump = RunChunkview({path});
    if (f.ids.empty()) {
      EXPECT_EQ(list.out, "error: unsupported format\n");
      EXPECT_EQ(list.status, 1);
      continue;
    }
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(dump.status, 0);
    // All of them are indirect and small. The walk ends where the chunk
    // section does: the first-chunk offset and the marker after the last
    // chunk are the wrapper, not one more chunk.
    const int32_t directory = Int32At(bytes, 4);
    const int32_t chunk_start = Int32At(bytes, static_cast<size_t>(directory - 8));
    const std::vector<std::string>& ids = f.ids;
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "format: ACSe (indirect)");
    std::vector<std::string> listed;
    while (std::getline(lines, line)) {
      ASSERT_EQ(line.rfind("-- ", 0), 0u) << line;
      listed.push_back(line.substr(3, line.rfind(" (") - 3));
    }
    EXPECT_EQ(listed, ids);

    // The dump has every listed chunk line, nothing is cut, and every
    // instruction lies in the code area.
    std::istringstream dumped(dump.out);
    std::string chunk_lines;
    const std::regex instruction("^([0-9]{8,})> .*");
    while (std::getline(dumped, line)) {
      EXPECT_EQ(line.find("** cut"), std::string::npos) << line;
      if (line.rfind("-- ", 0) == 0) chunk_lines += line + "\n";
      std::smatch match;
      if (std::regex_match(line, match, instruction)) {
        const long offset = std::stol(match[1]);
        EXPECT_GE(offset, 8);
        EXPECT_LT(offset, chunk_start) << line;
      }
    }
    EXPECT_EQ("format: ACSe (indirect)\n" + chunk_lines, list.out);
  }
  if (seen == 0) GTEST_SKIP() << "no corpus files in " << dir;
}

}  // namespace acs
