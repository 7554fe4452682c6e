// The modules the golden listings of --annotate and --source are made of:
// the example files of this build, the two showcase modules, and the real
// compiler output when it is there.
#pragma once

#include <string>
#include <vector>

namespace acs {

struct GoldenModule {
  std::string name;  // the golden file's name: tests/golden/skarvel-<mode>-<name>.txt
  std::string path;
};

// The examples (module.o, module-small.o, direct.o, scrambled.o,
// library.o), then showcase.o and hexen.o written to scratch files.
std::vector<GoldenModule> ExampleModules();
// Every .o and .lmp file of the real corpus; none when it is absent.
std::vector<GoldenModule> CorpusModules();

}  // namespace acs
