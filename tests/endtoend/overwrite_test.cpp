// A listing path that names an existing file is refused unless the file is
// empty or an earlier listing, so that `skarvel *.o` with two matches cannot
// replace the second object file, nor a typed path the modder's source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

std::string OneScript() {
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, Words({1}));
}

const std::string ONESCRIPT_LISTING = Body("script 1 (void)", Line(8, "TERMINATE"));

std::string Refusal(const std::string& path) {
  return "Failed to open " + path + ": refusing to overwrite a file that is not a listing\n";
}

struct FileTimes {
  int64_t size;
  int64_t mtime;
  int64_t mtime_nsec;
};

FileTimes TimesOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace

TEST(Overwrite, ObjectFilesAreNotReplaced) {
  const std::string input = WriteScratchFile("in.o", OneScript());
  const std::string dir = input.substr(0, input.rfind('/'));
  // Each of the three magic values, and a file that is only a magic value;
  // a fourth byte other than a zero, "E" or "e", a file shorter than a
  // magic value, and text: none is a listing.
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"indirect.o", OneScript()},
      {"direct.o", Direct({}, Words({1}))},
      {"small.o", Direct({}, Byte(1), true)},
      {"magic-only.o", std::string("ACS\0", 4)},
      {"acsx.bin", "ACSx" + Words({8})},
      {"short.bin", "ACS"},
      {"text.txt", "notes\n"},
  };
  std::vector<std::string> targets;
  for (const auto& [name, bytes] : objects) {
    const std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    targets.push_back(path);
  }
  // A hard link and a symbolic link to an object file are the object file.
  ASSERT_EQ(link((dir + "/direct.o").c_str(), (dir + "/hard.o").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/small.o").c_str(), (dir + "/soft.txt").c_str()), 0);
  targets.push_back(dir + "/hard.o");
  targets.push_back(dir + "/soft.txt");

  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const std::string before = ReadWholeFile(target);
    const FileTimes times_before = TimesOf(target);
    const FileTimes input_before = TimesOf(input);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{input, target}, std::vector<std::string>{"--full", input, target}}) {
      const RunResult result = RunSkarvel(args);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, Refusal(target));
      EXPECT_EQ(result.status, 1);
    }
    EXPECT_EQ(ReadWholeFile(target), before);
    const FileTimes times_after = TimesOf(target);
    EXPECT_EQ(times_after.size, times_before.size);
    EXPECT_EQ(times_after.mtime, times_before.mtime);
    EXPECT_EQ(times_after.mtime_nsec, times_before.mtime_nsec);
    const FileTimes input_after = TimesOf(input);
    EXPECT_EQ(input_after.mtime, input_before.mtime);
    EXPECT_EQ(input_after.mtime_nsec, input_before.mtime_nsec);
    EXPECT_EQ(ReadWholeFile(input), OneScript());
  }
  // The symbolic link is still a link to the untouched file.
  struct stat st {};
  ASSERT_EQ(lstat((dir + "/soft.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Overwrite, OtherFilesAreReplaced) {
  const std::string input = WriteScratchFile("in.o", OneScript());
  const std::string dir = input.substr(0, input.rfind('/'));
  // A saved listing begins with "ACS Format:", a listing file with the
  // first heading; an empty file holds nothing to lose.
  const std::vector<std::pair<std::string, std::string>> others = {
      {"saved.txt", BIGFORMAT + "SPTR\n" + ONESCRIPT_LISTING},
      {"listing.txt", ONESCRIPT_LISTING},
      {"empty.txt", ""},
  };
  for (const auto& [name, bytes] : others) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    const RunResult result = RunSkarvel({input, path});
    EXPECT_EQ(result.out, BIGFORMAT + "SPTR\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadWholeFile(path), ONESCRIPT_LISTING);
  }
  // The input named as the listing keeps its own message.
  const RunResult same = RunSkarvel({input, input});
  EXPECT_EQ(same.err, "Failed to open " + input + ": is the input file\n");
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(ReadWholeFile(input), OneScript());
}

}  // namespace acs
