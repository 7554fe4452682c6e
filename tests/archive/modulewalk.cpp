// modulewalk PATH: every event of the module walk over PATH, one line each
// ("module PATH SIZE", "too-large PATH SIZE", "failed PATH: REASON",
// "broken PATH: REASON", "note PATH: TEXT", and "nothing: MESSAGE" at the
// end), for trying archives by hand and for measuring the walk's memory.
#include <cstdio>

#include "reader/archives.h"

int main(int argc, char** argv) {
  using namespace acs;
  if (argc != 2) {
    fputs("usage: modulewalk PATH\n", stderr);
    return 2;
  }
  const InputPath input = ResolveInputPath(argv[1]);
  if (input.kind == ARCHIVE_NONE) {
    printf("loose %s\n", input.file.c_str());
    return 0;
  }
  const InputSummary summary = ForEachInputModule(input, {}, [](const InputEvent& event) {
    const InputModule& module = event.module;
    switch (event.kind) {
      case INPUT_MODULE:
      case INPUT_TOO_LARGE:
        printf("%s %s %zu%s\n", event.kind == INPUT_MODULE ? "module" : "too-large", module.path.c_str(),
               module.size, module.named ? " named" : "");
        break;
      default:
        printf("%s %s: %s\n",
               event.kind == INPUT_MEMBER_FAILED ? "failed" : event.kind == INPUT_NOTE ? "note" : "broken",
               event.path.c_str(), event.error.c_str());
    }
  });
  if (!summary.nothing.empty()) printf("nothing: %s\n", summary.nothing.c_str());
  return summary.failed || !summary.nothing.empty() ? 1 : 0;
}
