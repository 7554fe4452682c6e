// The bodies of an object module as the decompiler gets them: loaded the
// way skarvel loads a file for --source and --cfg (its loader, its module
// facts and its reading of each body whole), from bytes held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decompile/code.h"

namespace acs {

struct ModuleBody {
  std::string title;  // as skarvel names the body: "_func1", "script 3"
  bool is_function = false;
  bool returns_value = false;
  int32_t param_count = 0;
  BodyCode code;
};

struct LoadState;  // the loader's cursors and records, which the facts read through

struct LoadedModule {
  bool loaded = false;  // an object file that skarvel reads without a failure
  std::vector<ModuleBody> bodies;  // functions with code, then scripts
  std::shared_ptr<LoadState> state;
  const ModuleFacts* facts = nullptr;  // lives in `state`
};

LoadedModule LoadModuleBodies(std::string bytes);

}  // namespace acs
