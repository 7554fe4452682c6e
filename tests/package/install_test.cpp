// Installing the tools: `cmake --install` into a fresh prefix, and the
// Debian package that cpack makes, extracted with dpkg -x into a fresh root
// and run from there on a bundled example.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "packagesupport.h"
#include "runtool.h"

namespace {

// What every installation holds besides the programs, under its prefix.
std::vector<std::string> InstalledFiles() {
  std::vector<std::string> files = {
      "share/man/man1/skarvel.1.gz",
      "share/man/man1/chunkview.1.gz",
      "share/bash-completion/completions/skarvel",
      "share/bash-completion/completions/chunkview",
      "share/doc/skarvel/README.md",
  };
  for (const std::string& name : ExampleNames())
    files.push_back("share/doc/skarvel/examples/" + name);
  return files;
}

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// The files of an installation under `prefix` are there, and the manual
// pages and completion scripts are the project's own.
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
}

// Names of the tools whose targets do not exist yet, for the skip message.
std::string MissingTools() {
  std::string missing;
  for (const BuiltTool& tool : BUILT_TOOLS) {
    if (tool.exe[0] == '\0') missing += std::string(missing.empty() ? "" : ", ") + tool.name;
  }
  return missing;
}

TEST(Install, CmakeInstallPutsEverythingUnderThePrefix) {
  if (!HaveProgram(GZIP_PROGRAM, "gzip")) return;
  const std::string prefix = ScratchDir() + "/prefix";
  const RunResult install = RunTool(CMAKE_PROGRAM, {"--install", BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  ExpectInstallation(prefix);
  for (const BuiltTool& tool : BUILT_TOOLS) {
    if (tool.exe[0] == '\0') continue;
    const std::string installed = prefix + "/bin/" + tool.name;
    EXPECT_TRUE(IsExecutable(installed)) << installed;
    EXPECT_EQ(ReadWholeFile(installed), ReadWholeFile(tool.exe)) << tool.name;
  }
  if (!MissingTools().empty())
    GTEST_SKIP() << "not built yet, so not installed: " << MissingTools();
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
  const FirstLine firstlines[] = {
      {"skarvel",   "ACS Format: ZDoom Big"  },
      {"chunkview", "format: ACSE (indirect)"}
  };
  for (const BuiltTool& tool : BUILT_TOOLS) {
    if (tool.exe[0] == '\0') continue;
    SCOPED_TRACE(tool.name);
    const std::string packaged = root + "/usr/bin/" + tool.name;
    ASSERT_TRUE(IsExecutable(packaged)) << packaged;
    const RunResult fromroot = RunTool(packaged, {example}, tool.name);
    const RunResult frombuild = RunTool(tool.exe, {example}, tool.name);
    EXPECT_EQ(fromroot.status, 0) << fromroot.err;
    EXPECT_EQ(fromroot.out, frombuild.out);
    EXPECT_EQ(fromroot.err, frombuild.err);
    EXPECT_EQ(fromroot.status, frombuild.status);
    for (const FirstLine& first : firstlines) {
      if (std::string(first.tool) == tool.name) {
        EXPECT_TRUE(StartsWith(fromroot.out, std::string(first.line) + "\n")) << fromroot.out;
      }
    }
  }
  if (MissingTools().empty()) {
    const RunResult depends = RunTool(DPKG_DEB_PROGRAM, {"-f", deb, "Depends"});
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
  } else {
    GTEST_SKIP() << "not built yet, so not in the package: " << MissingTools();
  }
}

} // namespace
