// The command line of both tools: help and version, skarvel's options
// anywhere among the file names, "--", and the errors for what is not an
// option; chunkview's help and version before its option letters, with every
// other argument vector read as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/endtoend/toolcase.h"

namespace acs {

namespace {

// The two forms: the listing's, and the check's of several inputs.
const std::string USAGE =
    "Usage: skarvel [-h] [-V] [--full] [--annotate] [--json] [--source] [--cfg]\n"
    "               [--summary] [--script N|NAME] [--function NAME]\n"
    "               [--] <input> [output]\n"
    "       skarvel --check [--json] [--] <input>...\n";

// One script whose body has 150 instructions, so that --full shows.
std::string LongScript() {
  CodeWriter code;
  for (int i = 0; i < 149; i++) EmitWords(code, 0, {});
  EmitWords(code, 1, {});
  return Indirect({Chunk("SPTR", ScriptEntry8(1, 0, 0, 8))}, code.bytes);
}

std::string LongListing(int lines) {
  std::string body;
  for (int i = 0; i < lines && i < 149; i++) body += Line(8 + 4 * i, "NOP");
  if (lines == 150) body += Line(604, "TERMINATE");
  if (lines == 101) body += CUT_LINE;
  return Body("script 1 (void)", body);
}

const std::string NOTE = "note: 1 body was cut after 101 instructions; --full lists them whole\n";

}  // namespace

TEST(SkarvelOptions, HelpAndVersion) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"--full", "--help"}, {"a.o", "b.txt", "c", "-h"},
        {"--help", "--bogus"}}) {
    SCOPED_TRACE(args[0] + " " + std::to_string(args.size()));
    const RunResult result = RunSkarvel(args);
    EXPECT_EQ(result.out.substr(0, USAGE.size()), USAGE);
    // Every line fits a terminal of 80 columns.
    for (size_t start = 0, end = 0; start < result.out.size(); start = end + 1) {
      end = result.out.find('\n', start);
      if (end == std::string::npos) end = result.out.size();
      EXPECT_LE(end - start, 80u) << result.out.substr(start, end - start);
    }
    for (const char* option : {"--full", "-h, --help", "-V, --version", "--  "}) {
      EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-V"}, {"--version"}, {"x.o", "--version"}, {"-V", "-h"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult result = RunSkarvel(args);
    EXPECT_EQ(result.out, "skarvel 1.1.0\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(SkarvelOptions, OptionsAnywhere) {
  const std::string input = WriteScratchFile("long.o", LongScript());
  const std::string dir = input.substr(0, input.rfind('/'));
  const std::string out = dir + "/out.txt";
  struct Case {
    std::vector<std::string> args;
    bool to_file;
    bool full;
  };
  const std::vector<Case> cases = {
      {{input}, false, false},
      {{"--full", input}, false, true},
      {{input, "--full"}, false, true},
      {{"--full", input, out}, true, true},
      {{input, "--full", out}, true, true},
      {{input, out, "--full"}, true, true},
      {{"--full", "--full", input}, false, true},
      {{"--", input, out}, true, false},
      {{"--full", "--", input}, false, true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    unlink(out.c_str());
    const RunResult result = RunSkarvel(c.args);
    const std::string listing = LongListing(c.full ? 150 : 101);
    if (c.to_file) {
      EXPECT_EQ(result.out, BIGFORMAT + "SPTR\n");
      EXPECT_EQ(ReadWholeFile(out), listing);
    } else {
      EXPECT_EQ(result.out, BIGFORMAT + "SPTR\n" + listing);
    }
    EXPECT_EQ(result.err, c.full ? "" : NOTE);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(SkarvelOptions, DashNamesAndErrors) {
  const std::string input = WriteScratchFile("-x.o", LongScript());
  const std::string dir = input.substr(0, input.rfind('/'));
  const std::string exe = ShellQuote(SKARVEL_EXE);
  // "--" lets a file whose name begins with "-" be read.
  const RunResult dashed = RunShellIn(dir, exe + " --full -- -x.o -y.txt");
  EXPECT_EQ(dashed.out, BIGFORMAT + "SPTR\n");
  EXPECT_EQ(dashed.err, "");
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(ReadWholeFile(dir + "/-y.txt"), LongListing(150));
  // After "--" an option is a file name too, here the listing's.
  const RunResult named = RunShellIn(dir, exe + " ./-x.o -- --full");
  EXPECT_EQ(named.out, BIGFORMAT + "SPTR\n");
  EXPECT_EQ(named.err, NOTE);
  EXPECT_EQ(ReadWholeFile(dir + "/--full"), LongListing(101));
  // A lone "-" is standard input, not an option; here an empty one.
  const RunResult lone = RunShellIn(dir, exe + " - < /dev/null");
  EXPECT_EQ(lone.out, "");
  EXPECT_EQ(lone.err, "Failed to read 4 bytes: unexpected end of file\n");
  EXPECT_EQ(lone.status, 1);
  // After "--" it is the file of that name; here there is none.
  const RunResult dashfile = RunShellIn(dir, exe + " -- -");
  EXPECT_EQ(dashfile.err, "Failed to open ./-: No such file or directory\n");
  EXPECT_EQ(dashfile.status, 1);
  // Without "--" the same name is an unknown option.
  const RunResult unknown = RunShellIn(dir, exe + " -x.o");
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "skarvel: unknown option: -x.o\n" + USAGE);
  EXPECT_EQ(unknown.status, 2);

  struct Case {
    std::vector<std::string> args;
    std::string bad;  // the option named in the message
  };
  // Options are whole words: no abbreviations, no bundled letters, no values.
  const std::vector<Case> cases = {
      {{"-q", input}, "-q"},          {{input, "--ful"}, "--ful"},
      {{"--full=1", input}, "--full=1"}, {{"-hV"}, "-hV"},
      {{"--FULL", input}, "--FULL"},
      {{"--bogus", "--help"}, "--bogus"}, {{"a", "b", "c", "-z"}, "-z"},
      {{"-full", input}, "-full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    const RunResult result = RunSkarvel(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "skarvel: unknown option: " + c.bad + "\n" + USAGE);
    EXPECT_EQ(result.status, 2);
  }
}

TEST(SkarvelOptions, ArgumentCountsAfterOptions) {
  const std::string dir = ScratchDir();
  // Counted once the options are taken out: no file, or more than two.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--full"}, {"--"}, {"--full", "--"},
        {dir + "/a", dir + "/b", dir + "/c"}, {dir + "/a", "--full", dir + "/b", dir + "/c"},
        {"--", dir + "/a", dir + "/b", "--full"}}) {
    SCOPED_TRACE(args.size());
    const RunResult result = RunSkarvel(args);
    EXPECT_EQ(result.out, USAGE);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 2);
  }
  EXPECT_FALSE(FileExists(dir + "/b"));
  EXPECT_FALSE(FileExists(dir + "/c"));
}

namespace {

const std::string VIEWFILE =
    Direct({Chunk("SPTR", ScriptEntry12(1, 0, 0, 8))}, Words({1}));
const std::string VIEWDUMP =
    "format: ACSE\n-- SPTR (12)\nscript=1 type=closed params=0 offset=8\n00000008> terminate\n";

std::string ViewUsage(const std::string& argv0) {
  return argv0 + " [options] <object-file>\nOptions:\n"
                 "  -c <chunk>    View selected chunk\n"
                 "  -l            List chunks in object file\n";
}

}  // namespace

TEST(ChunkviewOptions, HelpAndVersionBeforeLetters) {
  const std::string path = WriteScratchFile("view.o", VIEWFILE);
  for (const std::string& argv0 : {std::string("chunkview"), std::string("./bin/cv")}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"--help"}, {"-l", "-h", path}, {"-c", "SPTR", "--help"},
          {"-h", "-x"}}) {
      SCOPED_TRACE(argv0 + " " + args[0]);
      const RunResult result = RunChunkview(args, argv0);
      // The usage text as before, then the lines it did not have.
      const std::string usage = ViewUsage(argv0);
      EXPECT_EQ(result.out.substr(0, usage.size()), usage);
      EXPECT_NE(result.out.find("  -h, --help"), std::string::npos);
      EXPECT_NE(result.out.find("  -V, --version"), std::string::npos);
      EXPECT_NE(result.out.find("SNAM"), std::string::npos);
      EXPECT_EQ(result.out.back(), '\n');
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
    }
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-V"}, {"--version"}, {"-l", "--version", path}}) {
    SCOPED_TRACE(args[0]);
    const RunResult result = RunChunkview(args);
    EXPECT_EQ(result.out, "chunkview 1.1.0\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(ChunkviewOptions, OtherArgumentVectorsAsBefore) {
  const std::string path = WriteScratchFile("view.o", VIEWFILE);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      // Only the whole words count; the rest is read by its second letter.
      {{"-help", path}, "error: unknown option: h\n", 1},
      {{"-hx", path}, "error: unknown option: h\n", 1},
      {{"--helpme", path}, "error: unknown option: -\n", 1},
      {{"--versions", path}, "error: unknown option: -\n", 1},
      {{"-v", path}, "error: unknown option: v\n", 1},
      {{"-x", "-h"}, "error: unknown option: x\n", 1},
      // The scan ends at the file name, and -c takes the next word as it is.
      {{path, "-h"}, VIEWDUMP, 0},
      {{path, "--version"}, VIEWDUMP, 0},
      {{"-c", "-h", path}, "format: ACSE\nerror: unsupported chunk: -h\n", 1},
      {{"-c", "--help", path}, "format: ACSE\nerror: unsupported chunk: --help\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult result = RunChunkview(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
  }
  // With no argument at all, the usage text alone, status 1.
  const RunResult none = RunChunkview({}, "chunkview");
  EXPECT_EQ(none.out, ViewUsage("chunkview"));
  EXPECT_EQ(none.status, 1);
}

}  // namespace acs
