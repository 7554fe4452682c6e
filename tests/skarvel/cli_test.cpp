// The command line: arguments, opening the files, where each text goes and
// the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/skarvel/skarvelcase.h"

namespace acs {

namespace {

// script 1 (void) with PUSHNUMBER 5 and TERMINATE, big format.
std::string OneScript() {
  CodeWriter code;
  EmitWords(code, 3, {5});
  EmitWords(code, 1, {});
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code.bytes);
}

const std::string ONESCRIPT_STANDARD = BIGFORMAT + "SPTR\n";
const std::string ONESCRIPT_LISTING =
    Body("script 1 (void)", Line(8, "PUSHNUMBER 5") + Line(16, "TERMINATE"));

std::string ShellQuote(const std::string& text) { return "'" + text + "'"; }

RunResult RunShell(const std::string& command) { return RunTool("/bin/sh", {"-c", command}); }

}  // namespace

TEST(CommandLine, WrongArgumentCountPrintsUsage) {
  const std::string dir = ScratchDir();
  const std::vector<std::vector<std::string>> argv_lists = {
      {}, {dir + "/a", dir + "/b", dir + "/c"}, {"x", "y", "z", "w"}};
  for (const auto& args : argv_lists) {
    SCOPED_TRACE(args.size());
    const RunResult result = RunSkarvel(args);
    EXPECT_EQ(result.out,
              "Usage: skarvel [-h] [-V] [--full] [--annotate] [--json] [--source] [--cfg]\n"
              "               [--summary] [--script N|NAME] [--function NAME]\n"
              "               [--] <input> [output]\n"
              "       skarvel --check [--json] [--] <input>...\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 2);
  }
  // No file is touched.
  EXPECT_FALSE(FileExists(dir + "/b"));
  EXPECT_FALSE(FileExists(dir + "/c"));
}

TEST(CommandLine, OpenFailures) {
  const std::string dir = ScratchDir();
  const std::string input = WriteScratchFile("in.o", OneScript());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing_input", {dir + "/none.o", dir + "/out.txt"},
       "Failed to open " + dir + "/none.o: No such file or directory\n"},
      {"listing_in_missing_directory", {input, dir + "/no/out.txt"},
       "Failed to open " + dir + "/no/out.txt: No such file or directory\n"},
      {"listing_is_a_directory", {input, dir}, "Failed to open " + dir + ": Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = RunSkarvel(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
  // A missing input creates no listing file.
  EXPECT_FALSE(FileExists(dir + "/out.txt"));
}

TEST(CommandLine, ListingPathNamingTheInputLeavesItAlone) {
  const std::string bytes = OneScript();
  const std::string input = WriteScratchFile("in.o", bytes);
  const std::string dir = input.substr(0, input.rfind('/'));
  ASSERT_EQ(link(input.c_str(), (dir + "/hard.o").c_str()), 0);
  ASSERT_EQ(symlink(input.c_str(), (dir + "/soft.o").c_str()), 0);
  for (const std::string& out_path : {input, dir + "/hard.o", dir + "/soft.o", dir + "/./in.o"}) {
    SCOPED_TRACE(out_path);
    const RunResult result = RunSkarvel({input, out_path});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Failed to open " + out_path + ": is the input file\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadWholeFile(input), bytes);
  }
  // Another file of the same contents is not the input, but it is no
  // listing, and only a listing is ever replaced by one.
  const std::string copy = WriteScratchFile("copy.o", bytes);
  const RunResult result = RunSkarvel({input, copy});
  EXPECT_EQ(result.err, "Failed to open " + copy + ": refusing to overwrite a file that is not a listing\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadWholeFile(copy), bytes);
}

TEST(CommandLine, ListingPathNamingStandardOutputWritesIntoTheStream) {
  // A listing path that is standard output's own file (same device and
  // inode) is not reopened: the listing follows the chunk list in the one
  // stream, as without a path, so `>` does not write over the chunk list
  // and `>>` appends.
  const std::string input = ShellQuote(WriteScratchFile("in.o", OneScript()));
  const std::string dir = ScratchDir();
  const std::string log = dir + "/log.txt";
  const std::string exe = SKARVEL_EXE;
  struct Case {
    const char* name;
    std::string before;  // the file's bytes before the run
    std::string command;
  };
  const std::vector<Case> cases = {
      {"dev_stdout_truncating", "old text\n", exe + " " + input + " /dev/stdout > " + ShellQuote(log)},
      {"dev_stdout_appending", "old text\n", exe + " " + input + " /dev/stdout >> " + ShellQuote(log)},
      {"own_path_appending", "old text\n", exe + " " + input + " " + ShellQuote(log) + " >> " + ShellQuote(log)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FILE* file = fopen(log.c_str(), "w");
      ASSERT_NE(file, nullptr);
      fputs(c.before.c_str(), file);
      fclose(file);
    }
    const RunResult result = RunShell(c.command);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string kept = std::string(c.name).find("appending") != std::string::npos ? c.before : "";
    EXPECT_EQ(ReadWholeFile(log), kept + ONESCRIPT_STANDARD + ONESCRIPT_LISTING);
  }
}

TEST(CommandLine, ListingReplacesAnExistingFile) {
  const std::string input = WriteScratchFile("in.o", OneScript());
  // An earlier listing, longer than the new one: emptied first.
  const std::string listing = WriteScratchFile("out.txt", BIGFORMAT + std::string(5000, 'x'));
  const RunResult result = RunSkarvel({input, listing});
  EXPECT_EQ(result.out, ONESCRIPT_STANDARD);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadWholeFile(listing), ONESCRIPT_LISTING);
}

TEST(CommandLine, InputThatIsNotAnObjectFile) {
  // The message names the path as given; the listing stays empty and the
  // status is 1. A named listing file is created anyway.
  for (const std::string& bytes : {std::string("hello world\n"), std::string("ACX\0\0\0\0\0", 8),
                                   std::string("acs\0\x08\0\0\0", 8)}) {
    SCOPED_TRACE(bytes);
    const std::string input = WriteScratchFile("text.o", bytes);
    const RunResult to_stdout = RunSkarvel({input});
    EXPECT_EQ(to_stdout.out, "");
    EXPECT_EQ(to_stdout.err, "ERROR: " + input + " is not a compiled ACS file.\n");
    EXPECT_EQ(to_stdout.status, 1);

    const std::string listing = input + ".txt";
    const RunResult to_file = RunSkarvel({input, listing});
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(to_file.err, "ERROR: " + input + " is not a compiled ACS file.\n");
    EXPECT_EQ(to_file.status, 1);
    EXPECT_TRUE(FileExists(listing));
    EXPECT_EQ(ReadWholeFile(listing), "");
  }
}

TEST(CommandLine, EmptyInputCreatesAnEmptyListing) {
  const std::string input = WriteScratchFile("empty.o", "");
  const std::string listing = input + ".txt";
  const RunResult result = RunSkarvel({input, listing});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, ReadFailure(4));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(FileExists(listing));
  EXPECT_EQ(ReadWholeFile(listing), "");
}

TEST(CommandLine, InputThatCannotBeRead) {
  // A directory opens for reading but every read fails with the system's
  // own text, not the end-of-file text.
  const std::string dir = ScratchDir();
  const RunResult result = RunSkarvel({dir});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Failed to read 4 bytes: Is a directory\n");
  EXPECT_EQ(result.status, 1);
}

TEST(CommandLine, InputFromAPipeCannotSeek) {
  const std::string input = WriteScratchFile("in.o", OneScript());
  const RunResult result = RunShell("cat " + ShellQuote(input) + " | " + SKARVEL_EXE + " /dev/stdin");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Failed to seek to offset 40: Illegal seek\n");
  EXPECT_EQ(result.status, 1);
}

TEST(CommandLine, StandardOutputThatCannotBeWritten) {
  const std::string input = WriteScratchFile("in.o", OneScript());
  const std::string exe = SKARVEL_EXE;
  struct Case {
    const char* name;
    std::string command;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"full_disk", exe + " " + ShellQuote(input) + " >/dev/full",
       "Failed to close output: No space left on device\n"},
      {"closed", exe + " " + ShellQuote(input) + " >&-", "Failed to close output: Bad file descriptor\n"},
      // The format line and chunk list go to standard output also when the
      // listing goes to a file.
      {"full_disk_with_listing_file",
       exe + " " + ShellQuote(input) + " " + ShellQuote(input + ".txt") + " >/dev/full",
       "Failed to close output: No space left on device\n"},
      {"listing_file_on_full_disk", exe + " " + ShellQuote(input) + " /dev/full",
       "Failed to close output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = RunShell(c.command);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace acs
