#include "toolcase.h"

#include <gtest/gtest.h>

RunResult RunSkarvel(const std::vector<std::string>& args) { return RunTool(SKARVEL_EXE, args); }

RunResult RunChunkview(const std::vector<std::string>& args, const std::string& argv0) {
  return RunTool(CHUNKVIEW_EXE, args, argv0);
}

std::string ShellQuote(const std::string& text) {
  // Appended piece by piece: GCC 12 at -O3 takes "'" + text + "'" for an
  // overlapping copy (-Wrestrict).
  std::string quoted = "'";
  quoted += text;
  quoted += "'";
  return quoted;
}

RunResult RunShellIn(const std::string& dir, const std::string& command) {
  std::string line = "cd ";
  line += ShellQuote(dir);
  line += " && ";
  line += command;
  return RunTool("/bin/sh", {"-c", line});
}

void ExpectListings(const std::vector<ListingCase>& cases) {
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteScratchFile("object.o", c.file);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    const RunResult tostdout = RunSkarvel(args);
    EXPECT_EQ(tostdout.out, c.standard + c.listing);
    EXPECT_EQ(tostdout.err, c.err);
    EXPECT_EQ(tostdout.status, c.status);

    const std::string listingpath = path.substr(0, path.rfind('/')) + "/listing.txt";
    args.push_back(listingpath);
    const RunResult tofile = RunSkarvel(args);
    EXPECT_EQ(tofile.out, c.standard);
    EXPECT_EQ(ReadWholeFile(listingpath), c.listing);
    EXPECT_EQ(tofile.err, c.err);
    EXPECT_EQ(tofile.status, c.status);
  }
}

std::string Line(int64_t addr, const std::string& text) {
  return std::to_string(addr) + ":\t\t" + text + "\n";
}

std::string Body(const std::string& header, const std::string& lines) {
  return header + "\n{\n" + lines + "}\n\n";
}

std::string Words(const std::vector<int64_t>& values) {
  std::string out;
  for (int64_t v : values) out += Le32(v);
  return out;
}

std::string ReadFailure(int size) {
  return "Failed to read " + std::to_string(size) + " bytes: unexpected end of file\n";
}
