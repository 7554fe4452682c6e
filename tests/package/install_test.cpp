// Installing the tools: `cmake --install --strip` into a fresh prefix, as
// the README says, and the Debian package that cpack makes, extracted with
// dpkg -x into a fresh root and run from there on a bundled example.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/package/packagesupport.h"
#include "tests/support/runtool.h"

namespace acs {

namespace {

// What every installation holds besides the programs, under its prefix.
std::vector<std::string> InstalledFiles() {
  std::vector<std::string> files = {
      "share/man/man1/skarvel.1.gz",
      "share/man/man1/chunkview.1.gz",
      "share/bash-completion/completions/skarvel",
      "share/bash-completion/completions/chunkview",
      "share/doc/skarvel/README.md",
      "share/doc/skarvel/copyright",
  };
  for (const std::string& name : ExampleNames())
    files.push_back("share/doc/skarvel/examples/" + name);
  return files;
}

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// The paragraphs of a Debian control-style file: groups of lines separated
// by empty lines.
std::vector<std::vector<std::string>> Paragraphs(const std::string& text) {
  std::vector<std::vector<std::string>> paragraphs(1);
  for (const std::string& line : SplitLines(text)) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else {
      paragraphs.back().push_back(line);
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

// The copyright file is in Debian's machine-readable format and carries the
// licence of LICENSE: its holders in the paragraph for all files, its text
// word for word in the licence paragraph (one blank of indentation, an empty
// line written as " .").
void ExpectCopyright(const std::string& path) {
  const std::string license = ReadWholeFile(std::string(SOURCE_DIR) + "/LICENSE");
  const std::string holder_line = "\nCopyright (c) ";
  const size_t at = license.find(holder_line);
  ASSERT_NE(at, std::string::npos) << "LICENSE names its copyright holders";
  const size_t line_end = license.find('\n', at + 1);
  const std::string holders = license.substr(at + holder_line.size(), line_end - at - holder_line.size());
  EXPECT_EQ(holders, "2026 the skarvel developers");
  std::vector<std::string> text = SplitLines(license.substr(line_end + 1));
  while (!text.empty() && text.front().empty()) text.erase(text.begin());

  const std::vector<std::vector<std::string>> paragraphs = Paragraphs(ReadWholeFile(path));
  ASSERT_EQ(paragraphs.size(), 3u) << "a header, the files and the licence";
  EXPECT_EQ(paragraphs[0][0],
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_EQ(paragraphs[1],
            (std::vector<std::string>{"Files: *", "Copyright: " + holders, "License: Expat"}));
  ASSERT_FALSE(paragraphs[2].empty());
  EXPECT_EQ(paragraphs[2][0], "License: Expat");
  std::vector<std::string> shown;
  for (size_t i = 1; i < paragraphs[2].size(); i++) {
    const std::string& line = paragraphs[2][i];
    ASSERT_TRUE(StartsWith(line, " ")) << "a continuation line begins with a blank: " << line;
    shown.push_back(line == " ." ? "" : line.substr(1));
  }
  EXPECT_EQ(shown, text);
}

// A program as installed is stripped: no symbol table, no debugging
// sections.
void ExpectStripped(const std::string& path) {
  const std::vector<std::string> sections = ElfSectionNames(path);
  ASSERT_FALSE(sections.empty()) << path << " is not an ELF program";
  for (const std::string& name : sections) {
    EXPECT_TRUE(name != ".symtab" && !StartsWith(name, ".debug")) << path << " keeps " << name;
  }
}

// The files of an installation under `prefix` are there, and the manual
// pages, completion scripts and copyright file are the project's own.
void ExpectInstallation(const std::string& prefix) {
  for (const std::string& file : InstalledFiles()) {
    EXPECT_TRUE(FileExists(prefix + "/" + file)) << file;
  }
  for (const char* command : COMMANDS) {
    SCOPED_TRACE(command);
    const RunResult page =
        RunTool(GZIP_PROGRAM, {"-dc", prefix + "/share/man/man1/" + command + ".1.gz"});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out, ReadWholeFile(ManPageSource(command)));
    EXPECT_EQ(ReadWholeFile(prefix + "/share/bash-completion/completions/" + command),
              ReadWholeFile(std::string(SOURCE_DIR) + "/completion/" + command));
  }
  EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/skarvel/examples/module.o"),
            ReadWholeFile(std::string(EXAMPLES_DIR) + "/module.o"));
  ExpectCopyright(prefix + "/share/doc/skarvel/copyright");
}

// The installed program is the built one, stripped: it keeps no symbol
// table (the build's program has one, so the strip did something) and
// prints what the build's program prints.
void ExpectInstalledProgram(const std::string& installed, const BuiltTool& tool) {
  SCOPED_TRACE(tool.name);
  ASSERT_TRUE(IsExecutable(installed)) << installed;
  ExpectStripped(installed);
  const std::vector<std::string> built = ElfSectionNames(tool.exe);
  EXPECT_NE(std::find(built.begin(), built.end(), ".symtab"), built.end()) << tool.exe;
  EXPECT_LT(ReadWholeFile(installed).size(), ReadWholeFile(tool.exe).size());
  const std::string example = std::string(EXAMPLES_DIR) + "/module.o";
  const RunResult from_install = RunTool(installed, {example}, tool.name);
  const RunResult from_build = RunTool(tool.exe, {example}, tool.name);
  EXPECT_EQ(from_install.status, 0) << from_install.err;
  EXPECT_EQ(from_install.out, from_build.out);
  EXPECT_EQ(from_install.err, from_build.err);
}

TEST(Install, CmakeInstallPutsEverythingUnderThePrefix) {
  if (!HaveProgram(GZIP_PROGRAM, "gzip")) return;
  const std::string prefix = ScratchDir() + "/prefix";
  const RunResult install =
      RunTool(CMAKE_PROGRAM, {"--install", BUILD_DIR, "--prefix", prefix, "--strip"});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  ExpectInstallation(prefix);
  for (const BuiltTool& tool : BUILT_TOOLS) {
    ExpectInstalledProgram(prefix + "/bin/" + tool.name, tool);
  }
}

// The package as a user gets it: cpack writes it, dpkg -x unpacks it (as
// dpkg -i would, without touching the system), and the programs in it run
// on the example it ships exactly as the programs of the build do.
TEST(Install, DebianPackageRunsBothToolsFromAnExtractedRoot) {
  if (!HaveProgram(DPKG_PROGRAM, "dpkg") || !HaveProgram(DPKG_DEB_PROGRAM, "dpkg-deb") ||
      !HaveProgram(GZIP_PROGRAM, "gzip")) {
    return;
  }
  const std::string scratch = ScratchDir();
  const RunResult cpack = RunTool(CPACK_PROGRAM, {"-G", "DEB", "--config",
                                                  std::string(BUILD_DIR) + "/CPackConfig.cmake",
                                                  "-B", scratch + "/out"});
  ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
  std::vector<std::string> packages;
  for (const auto& entry : std::filesystem::directory_iterator(scratch + "/out")) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path().string());
  }
  ASSERT_EQ(packages.size(), 1u) << cpack.out;
  const std::string deb = packages[0];

  const RunResult fields =
      RunTool(DPKG_DEB_PROGRAM, {"-f", deb, "Package", "Version", "Maintainer"});
  ASSERT_EQ(fields.status, 0) << fields.err;
  const std::vector<std::string> lines = SplitLines(fields.out);
  ASSERT_EQ(lines.size(), 3u) << fields.out;
  EXPECT_EQ(lines[0], "Package: skarvel");
  EXPECT_EQ(lines[1], "Version: " PROJECT_VERSION_TEXT "-1");
  EXPECT_TRUE(StartsWith(lines[2], "Maintainer: ")) << lines[2];

  const std::string root = scratch + "/root";
  const RunResult extract = RunTool(DPKG_PROGRAM, {"-x", deb, root});
  ASSERT_EQ(extract.status, 0) << extract.err;
  ExpectInstallation(root + "/usr");

  const std::string example = root + "/usr/share/doc/skarvel/examples/module.o";
  struct FirstLine {
    const char* tool;
    const char* line;
  };
  const FirstLine first_lines[] = {
      {"skarvel",   "ACS Format: ZDoom Big"  },
      {"chunkview", "format: ACSE (indirect)"}
  };
  for (const BuiltTool& tool : BUILT_TOOLS) {
    SCOPED_TRACE(tool.name);
    const std::string packaged = root + "/usr/bin/" + tool.name;
    ASSERT_TRUE(IsExecutable(packaged)) << packaged;
    ExpectStripped(packaged);
    const RunResult from_root = RunTool(packaged, {example}, tool.name);
    const RunResult from_build = RunTool(tool.exe, {example}, tool.name);
    EXPECT_EQ(from_root.status, 0) << from_root.err;
    EXPECT_EQ(from_root.out, from_build.out);
    EXPECT_EQ(from_root.err, from_build.err);
    EXPECT_EQ(from_root.status, from_build.status);
    for (const FirstLine& first : first_lines) {
      if (std::string(first.tool) == tool.name) {
        EXPECT_TRUE(StartsWith(from_root.out, std::string(first.line) + "\n")) << from_root.out;
      }
    }
  }
  const RunResult depends = RunTool(DPKG_DEB_PROGRAM, {"-f", deb, "Depends"});
  EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
  // Loaded at run time for ZIP and 7z archives, so named by the build.
  EXPECT_NE(depends.out.find("libarchive13"), std::string::npos) << depends.out;
}

} // namespace

}  // namespace acs
