/*
 * Gathers test input modules as pairs of name and path. One list is fixed in content and order,
 * and writes its two generated modules to scratch files when called; the other is whatever a
 * directory scan finds, in no specified order.
 */
#include "tests/annotate/goldenmodules.h"

#include <filesystem>

#include "tests/annotate/showcase.h"
#include "tests/support/runtool.h"

namespace acs {

std::vector<GoldenModule> ExampleModules() {
  std::vector<GoldenModule> modules;
  for (const char* name : {"module.o", "module-small.o", "direct.o", "scrambled.o", "library.o"}) {
    modules.push_back({name, std::string(EXAMPLES_DIR) + "/" + name});
  }
  modules.push_back({"showcase.o", WriteScratchFile("showcase.o", ShowcaseModule())});
  modules.push_back({"hexen.o", WriteScratchFile("hexen.o", HexenShowcaseModule())});
  return modules;
}

std::vector<GoldenModule> CorpusModules() {
  std::vector<GoldenModule> modules;
  std::error_code error;
  // Given an error_code, the iterator's constructor turns a missing directory into an empty range
  // instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(ACS_CORPUS_DIR, error)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".o" || ext == ".lmp") {
      modules.push_back({entry.path().filename().string(), entry.path().string()});
    }
  }
  return modules;
}

}  // namespace acs
