// A listing never replaces anything but a listing. The listing path may
// name a new file, an empty one, or an earlier output of skarvel in any mode
// (so the same command runs twice); the modder's source, notes, and a file
// that cannot be read are refused with one message, and nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

std::string Module() {
  CodeWriter code;
  EmitWords(code, 3, {5});  //  8 PUSHNUMBER 5
  EmitWords(code, 54, {});  // 16 DROP
  EmitWords(code, 1, {});   // 20 TERMINATE
  EmitWords(code, 1, {});   // 24 TERMINATE (code up to the chunks: the script's too)
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8)), Chunk("FUNC", FuncEntry(0, 0, 0, 0)),
                       Chunk("FNAM", NameList({"Log"}))}, code.bytes);
}

const std::string LISTING = Body("void Log(void)", "") +
                            Body("script 1 (void)", Line(8, "PUSHNUMBER 5") + Line(16, "DROP") +
                                                        Line(20, "TERMINATE") + Line(24, "TERMINATE"));

std::string Refusal(const std::string& path) {
  return "Failed to open " + path + ": refusing to overwrite a file that is not a listing\n";
}

std::string WriteIn(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir + "/" + name;
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return path;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  return path;
}

}  // namespace

TEST(ListingPath, SourceAndOtherFilesAreRefused) {
  const std::string input = WriteScratchFile("in.o", Module());
  const std::string dir = ScratchDir();
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"myscripts.acs", "#include \"zcommon.acs\"\n\nscript 1 OPEN\n{\n    Door_Open(1, 16);\n}\n"},
      // Source laid out as a listing's first lines, told apart by the third.
      {"void.acs", "script 1 (void)\n{\n    Door_Open(1, 16);\n}\n"},
      {"function.acs", "int Clamp(int value, int high)\n{\n    return value;\n}\n"},
      // A heading without its brace, a brace without a heading.
      {"heading.txt", "int Clamp(int arg1)\nthen text\n"},
      {"brace.txt", "notes\n{\n}\n"},
      {"json.txt", "{\"name\": \"not skarvel's\"}\n"},
      {"heading-line.txt", "==> not closed\n"},
      {"object.o", Module()},
      {"one-byte.txt", "x"},
  };
  for (const auto& [name, bytes] : kept) {
    SCOPED_TRACE(name);
    const std::string path = WriteIn(dir, name, bytes);
    for (const std::string mode : {"", "--annotate", "--json", "--cfg"}) {
      std::vector<std::string> args;
      if (!mode.empty()) args.push_back(mode);
      args.push_back(input);
      args.push_back(path);
      const RunResult result = RunSkarvel(args);
      EXPECT_EQ(result.out, "") << mode;
      EXPECT_EQ(result.err, Refusal(path)) << mode;
      EXPECT_EQ(result.status, 1) << mode;
    }
    EXPECT_EQ(ReadWholeFile(path), bytes);
  }
}

// Every mode's output, on standard output or in a listing file, may be
// replaced by the same command run again, and by any other mode's.
TEST(ListingPath, EarlierOutputIsReplaced) {
  const std::string input = WriteScratchFile("in.o", Module());
  const std::string dir = ScratchDir();
  const std::vector<std::vector<std::string>> modes = {{},         {"--full"}, {"--annotate"},
                                                       {"--json"}, {"--cfg"},  {"--source"}};
  for (const std::vector<std::string>& earlier : modes) {
    for (bool saved : {false, true}) {
      // Made by skarvel itself: a listing file, or standard output saved.
      const std::string path = dir + "/earlier.txt";
      unlink(path.c_str());
      std::vector<std::string> args = earlier;
      args.push_back(input);
      if (!saved) args.push_back(path);
      const RunResult first = RunSkarvel(args);
      ASSERT_EQ(first.status, 0) << first.err;
      if (saved) WriteIn(dir, "earlier.txt", first.out);
      for (const std::vector<std::string>& again : modes) {
        SCOPED_TRACE((earlier.empty() ? "plain" : earlier[0]) + (saved ? " saved" : " file") + " then " +
                     (again.empty() ? "plain" : again[0]));
        std::vector<std::string> rerun = again;
        rerun.push_back(input);
        rerun.push_back(path);
        const RunResult result = RunSkarvel(rerun);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        if (again.empty()) {
          EXPECT_EQ(ReadWholeFile(path), LISTING);
        }
      }
    }
  }
  // A listing cut short by a failure (a heading and its brace), and an
  // empty file.
  for (const std::string& bytes : {std::string("int _func1(void)\n{\n"), std::string()}) {
    SCOPED_TRACE(bytes);
    const std::string path = WriteIn(dir, "cut.txt", bytes);
    const RunResult result = RunSkarvel({input, path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadWholeFile(path), LISTING);
  }
}

TEST(ListingPath, EarlierArchiveListingIsReplaced) {
  // A WAD whose one library lump is the module: its listing file begins
  // with the module's "==> PATH <==" line.
  const std::string wad = LibraryWad("LOG", Module());
  const std::string input = WriteScratchFile("mod.wad", wad);
  const std::string path = ScratchDir() + "/mod.txt";
  const RunResult first = RunSkarvel({input, path});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string listing = ReadWholeFile(path);
  ASSERT_EQ(listing, "==> " + input + ":LOG <==\n" + LISTING);
  WriteIn(path.substr(0, path.rfind('/')), "mod.txt", listing + "more than the listing\n");
  const RunResult again = RunSkarvel({input, path});
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(ReadWholeFile(path), listing);
}

// A file that cannot be read cannot be told to be a listing: refused, and
// left as it is. A listing that can be read but not written fails with the
// system's reason. Both need a user that the permissions bind: as root the
// tool runs as nobody (setpriv), or the test is skipped.
TEST(ListingPath, UnreadableFileIsRefused) {
  std::vector<std::string> runner;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    runner = {"--reuid=65534", "--regid=65534", "--clear-groups", SKARVEL_EXE};
  }
  const std::string dir = ScratchDir();
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string input = WriteIn(dir, "in.o", Module());
  ASSERT_EQ(chmod(input.c_str(), 0644), 0);
  auto run = [&](const std::string& target) {
    std::vector<std::string> args = runner;
    args.push_back(input);
    args.push_back(target);
    return RunTool(runner.empty() ? SKARVEL_EXE : "/usr/bin/setpriv", args);
  };
  // The tool must be able to read the input and write into the directory.
  const RunResult sane = run(dir + "/new.txt");
  if (sane.status != 0) GTEST_SKIP() << "the scratch directory is out of reach: " << sane.err;
  // Write-only: once replaced by a listing, as it could be opened for writing.
  const std::string writeonly = WriteIn(dir, "keep.o", Module());
  ASSERT_EQ(chmod(writeonly.c_str(), 0222), 0);
  const RunResult refused = run(writeonly);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, Refusal(writeonly));
  EXPECT_EQ(refused.status, 1);
  ASSERT_EQ(chmod(writeonly.c_str(), 0644), 0);
  EXPECT_EQ(ReadWholeFile(writeonly), Module());
  // A write-only empty file tells nothing either.
  const std::string empty = WriteIn(dir, "empty.txt", "");
  ASSERT_EQ(chmod(empty.c_str(), 0222), 0);
  EXPECT_EQ(run(empty).err, Refusal(empty));
  // Read-only earlier listing: the system's reason, the file as it was.
  const std::string readonly = WriteIn(dir, "old.txt", LISTING);
  ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
  const RunResult denied = run(readonly);
  EXPECT_EQ(denied.out, "");
  EXPECT_EQ(denied.err, "Failed to open " + readonly + ": Permission denied\n");
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(ReadWholeFile(readonly), LISTING);
}

TEST(ListingPath, DevicesAndNewFilesAreWritten) {
  const std::string input = WriteScratchFile("in.o", Module());
  const RunResult dev_null = RunSkarvel({input, "/dev/null"});
  EXPECT_EQ(dev_null.err, "");
  EXPECT_EQ(dev_null.status, 0);
  const std::string fresh = ScratchDir() + "/new.txt";
  const RunResult created = RunSkarvel({input, fresh});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(ReadWholeFile(fresh), LISTING);
}

}  // namespace acs
