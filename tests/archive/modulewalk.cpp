// modulewalk PATH: every step of the module iterator over PATH, one line
// each ("module PATH SIZE", "failed PATH: REASON", "broken PATH: REASON"),
// for trying archives by hand and for measuring the iterator's memory.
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
  ModuleSource source = OpenModules(input);
  int status = 0;
  for (;;) {
    const ModuleStep step = NextModule(source);
    if (step.kind == STEP_END) break;
    if (step.kind == STEP_MODULE) {
      printf("module %s %zu%s\n", step.path.c_str(), step.size, step.named ? " named" : "");
    } else {
      printf("%s %s: %s\n", step.kind == STEP_MEMBER_FAILED ? "failed" : "broken", step.path.c_str(),
             step.error.c_str());
      status = 1;
    }
  }
  return status;
}
