// The C interface of the page's WebAssembly build (web/api/skarvelweb.h),
// run natively: a run hands back exactly what the skarvel program prints
// (both streams and the status) and leaves the process's own descriptors
// as they were; the module list names each module as skarvel's "==> PATH
// <==" line does, byte for byte, with the reader's reasons for what it
// cannot read.
#include "web/api/skarvelweb.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/archive/archivebuild.h"
#include "tests/support/runtool.h"
#include "writer/wadwriter.h"

namespace acs {
namespace {

struct Captured {
  int status = -1;
  std::string output;
  std::string errors;
};

Captured Take(SkarvelWebResult* result) {
  Captured captured;
  captured.status = skarvel_web_status(result);
  captured.output.assign(skarvel_web_output(result), skarvel_web_output_size(result));
  captured.errors.assign(skarvel_web_errors(result), skarvel_web_errors_size(result));
  skarvel_web_free(result);
  return captured;
}

Captured RunThroughInterface(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"skarvel"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return Take(skarvel_web_run(static_cast<int>(argv.size()), argv.data()));
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

// The PATHs of skarvel's "==> PATH <==" lines.
std::vector<std::string> Headings(const std::string& listing) {
  std::vector<std::string> paths;
  size_t at = 0;
  while ((at = listing.find("==> ", at)) != std::string::npos) {
    if (at != 0 && listing[at - 1] != '\n') {
      at++;
      continue;
    }
    const size_t end = listing.find(" <==\n", at);
    paths.push_back(listing.substr(at + 4, end - at - 4));
    at = end;
  }
  return paths;
}

TEST(WebInterface, ARunIsWhatTheProgramPrints) {
  const std::string module = WriteScratchFile("module.o", SmallModule(7));
  const std::string notmodule = WriteScratchFile("notes.o", "no module here\n");
  const std::string wad = WriteScratchFile("maps.wad", [] {
    WadLayout layout;
    layout.lumps = HexenMap("MAP01", SmallModule(3));
    return BuildWad(layout);
  }());
  const std::vector<std::vector<std::string>> cases = {
      {module},
      {"--annotate", module},
      {"--json", module},
      {"--full", wad},
      {"--annotate", wad + ":MAP01/BEHAVIOR"},
      {notmodule},
      {"--no-such-option", module},
      {module, "and", "more"},
      {"--version"},
      {"/no/such/file.o"},
  };
  for (const std::vector<std::string>& args : cases) {
    const Captured through = RunThroughInterface(args);
    const RunResult program = RunSkarvel(args);
    const std::string& name = args.back();
    EXPECT_EQ(through.output, program.out) << name;
    EXPECT_EQ(through.errors, program.err) << name;
    EXPECT_EQ(through.status, program.status) << name;
  }
}

TEST(WebInterface, TheProcessKeepsItsOwnStandardStreams) {
  struct stat before_out {};
  struct stat before_err {};
  ASSERT_EQ(fstat(1, &before_out), 0);
  ASSERT_EQ(fstat(2, &before_err), 0);
  const Captured first = RunThroughInterface({"--no-such-option"});
  EXPECT_NE(first.errors, "");
  struct stat after_out {};
  struct stat after_err {};
  ASSERT_EQ(fstat(1, &after_out), 0);
  ASSERT_EQ(fstat(2, &after_err), 0);
  EXPECT_EQ(after_out.st_ino, before_out.st_ino);
  EXPECT_EQ(after_err.st_ino, before_err.st_ino);
  // Nothing of the first run is left for the next.
  const Captured second = RunThroughInterface({"--version"});
  EXPECT_EQ(second.errors, "");
  EXPECT_EQ(second.output, RunSkarvel({"--version"}).out);
}

TEST(WebInterface, TheModulesOfAWadAreNamedAsSkarvelNamesThem) {
  // Lump names with a quote, a backslash and bytes that are not UTF-8: the
  // list keeps their exact bytes in `pathhex`, and `path` is the heading's
  // text (the backslash escaped).
  WadLayout layout;
  layout.lumps = HexenMap("MAP01", SmallModule(1));
  layout.lumps.push_back(Lump("A\"B\\C", SmallModule(2)));
  layout.lumps.push_back(Lump("LIB\xff\xfe", CompactModule(3)));
  layout.lumps.push_back(Lump("PNG", PngHeader()));
  const std::string wad = WriteScratchFile("names.wad", BuildWad(layout));
  const Captured listed = Take(skarvel_web_modules(wad.c_str()));
  EXPECT_EQ(listed.status, 0);
  const std::vector<std::string> paths = Headings(RunSkarvel({wad}).out);
  ASSERT_EQ(paths.size(), 3u);
  std::string expected = "{\"kind\":\"wad\",\"steps\":[";
  expected += "{\"kind\":\"module\",\"path\":\"" + wad + ":MAP01/BEHAVIOR\",\"pathhex\":\"" + Hex(paths[0]) + "\",\"size\":" +
              std::to_string(SmallModule(1).size()) + "},";
  EXPECT_EQ(paths[1], wad + ":A\"B\\\\C");
  expected += "{\"kind\":\"module\",\"path\":\"" + wad + ":A\\\"B\\\\\\\\C\",\"pathhex\":\"" + Hex(wad + ":A\"B\\C") +
              "\",\"size\":" +
              std::to_string(SmallModule(2).size()) + "},";
  expected += "{\"kind\":\"module\",\"path\":\"" + wad + ":LIB\\u00ff\\u00fe\",\"pathhex\":\"" + Hex(paths[2]) + "\",\"size\":" +
              std::to_string(CompactModule(3).size()) + "}]}";
  EXPECT_EQ(listed.output, expected);
}

TEST(WebInterface, WhatCannotBeReadIsAStepWithSkarvelsReason) {
  // A loose file is its own module: no steps.
  const std::string module = WriteScratchFile("loose.o", SmallModule(1));
  EXPECT_EQ(Take(skarvel_web_modules(module.c_str())).output, "{\"kind\":\"none\",\"steps\":[]}");
  // A WAD whose directory lies past its end is rejected whole, with the
  // reason skarvel gives.
  WadLayout layout;
  layout.lumps = HexenMap("MAP01", SmallModule(1));
  layout.directory_offset_set = true;
  layout.directory_offset = 1 << 20;
  const std::string wad = WriteScratchFile("broken.wad", BuildWad(layout));
  const Captured listed = Take(skarvel_web_modules(wad.c_str()));
  const RunResult program = RunSkarvel({wad});
  ASSERT_EQ(program.err.rfind("Failed to read " + wad + ": ", 0), 0u) << program.err;
  const std::string message = program.err.substr(0, program.err.find('\n'));
  EXPECT_EQ(listed.output, "{\"kind\":\"wad\",\"steps\":[{\"kind\":\"failed\",\"path\":\"" + wad +
                               "\",\"pathhex\":\"" + Hex(wad) + "\",\"message\":\"" + message + "\"}]}");
  // A WAD without a module: skarvel's words for it.
  WadLayout empty;
  empty.lumps.push_back(Lump("PNG", PngHeader()));
  const std::string none = WriteScratchFile("none.wad", BuildWad(empty));
  const RunResult nothing = RunSkarvel({none});
  EXPECT_EQ(Take(skarvel_web_modules(none.c_str())).output,
            "{\"kind\":\"wad\",\"steps\":[],\"nothing\":\"" + nothing.err.substr(0, nothing.err.size() - 1) + "\"}");
}

}  // namespace
}  // namespace acs
