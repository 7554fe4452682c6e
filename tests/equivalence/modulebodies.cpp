/*
 * Loads an object file from memory and reads each body that is not imported into a ModuleBody.
 * Cursors over one byte buffer feed the module's records, then its details, then the facts from
 * which each body's code is read. All of that lives in a shared LoadState that the returned
 * LoadedModule holds on to.
 */
#include "tests/equivalence/modulebodies.h"


#include <algorithm>

#include "analysis/module.h"
#include "skarvel/cfgdot.h"
#include "decompile/input.h"
#include "skarvel/loader.h"

namespace acs {

// Filled in place on the heap because the facts read through these members. The facts are declared
// last, so they are destroyed first.
struct LoadState {
  std::string bytes;
  ByteSource source;
  Cursor code;
  Cursor text;
  TextOut nowhere;
  Module module;
  std::unique_ptr<ListingRun> run;
  std::unique_ptr<DecompileInput> facts;
};

// Each body as the decompiler's input reads it: all of its code, up to the
// next body's start or the end of its region of code (analysis/bodywalk.h).
LoadedModule LoadModuleBodies(std::string bytes) {
  LoadedModule loaded;
  auto state = std::make_shared<LoadState>();
  state->bytes = std::move(bytes);
  state->source = MemorySource(state->bytes.data(), state->bytes.size());
  state->code = OpenCursor(state->source);
  state->text = OpenCursor(state->source);
  if (!OpenText(&state->nowhere, NowhereSink(), MAX_RESERVE)) return loaded;
  state->module = LoadListedModule(state->code, state->nowhere);
  if (Failed(state->code) || !state->module.is_object_file || state->module.cut.present) return loaded;
  ReadModuleDetails(state->module, state->text);
  if (Failed(state->text)) return loaded;
  state->run = std::make_unique<ListingRun>(
      ListingRun{state->module, state->code, state->text, state->nowhere, {}, true, 0, {}});
  state->facts = OpenDecompileInput(state->module, state->code, state->text);
  GiveInstructionText(*state->run, *state->facts);
  ForEachBody(state->module, [&](const BodyRef& ref) {
    const bool function = ref.kind == BODY_FUNCTION;
    const std::string title = BodyTitle(*state->run, function, ref.index, ref.lost_name);
    if (ref.imported) return true;
    const bool returns = function && state->module.functions[ref.index].returns;
    ModuleBody body{title, function, returns, ref.stored_param_count, ReadBodyCode(*state->facts, ref)};
    loaded.bodies.push_back(std::move(body));
    return true;
  });
  // A read failure while the bodies are walked shows only here, so `bodies` can be filled while
  // `loaded` is false.
  loaded.loaded = !Failed(state->code) && !Failed(state->text);
  // Points into the heap object, so it stays valid while any copy of `loaded` holds `state`.
  loaded.facts = &state->facts->facts;
  loaded.state = std::move(state);
  return loaded;
}

}  // namespace acs
