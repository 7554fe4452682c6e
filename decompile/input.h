// The decompiler's input, made from the meaning layer's instruction records
// (analysis/instructions.h): a body's decoded instructions (decompile/code.h)
// and the module's facts that calls, strings and names need. This is where
// --source, --cfg, the checker and the equivalence tests meet the records;
// the rest of the decompiler reads no bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/instructions.h"
#include "analysis/module.h"
#include "decompile/code.h"

namespace acs {

// The module's facts over the caller's cursors (kept for as long as the
// input is used). String texts and names are read when they are asked for.
struct DecompileInput {
  const Module& module;
  // The bodies' records, through the caller's `code` and `text` cursors (a
  // failed read is left in them, as for every other mode).
  ModuleReader reader;
  // The string lookups' own cursors, so that the records' cursors keep
  // their windows.
  Cursor slots;
  Cursor texts;
  ModuleFacts facts;
  BodyWalkRoom room;  // the walks' arrays, kept from body to body
  // The names of the map variables (0) and arrays (1) as asked for, by
  // index: a body names the same few over and over. (The first
  // MAP_NAMES_KEPT of each; a name past them is read each time.)
  struct NamesRead {
    std::vector<uint8_t> state;  // 0 not asked yet, 1 no name, 2 named
    std::vector<std::string> names;
  };
  NamesRead map_names[2];
  // facts.instruction_text is left empty: the listing's line of an
  // instruction is the caller's to give.
};

// The input of `module`'s bodies. It points into itself (its look-ups), so
// it lives where it is made. `map_values`: the meaning layer also finds
// which map variables and arrays hold strings (OpenModuleReader), for the
// declarations' initial values.
std::unique_ptr<DecompileInput> OpenDecompileInput(const Module& module, Cursor& code, Cursor& text,
                                                   bool map_values = false);

// Reads the body whole into `body`, as every mode lists it
// (analysis/bodywalk.h): its instructions, PUSHBYTES' values and case
// tables, and the string uses of its records. `body`'s buffers are reused,
// so one record serves every body of a run. A read that fails leaves the
// cursor failed and the body truncated.
void ReadBodyCode(DecompileInput& input, const BodyRef& ref, BodyCode* body);
BodyCode ReadBodyCode(DecompileInput& input, const BodyRef& ref);

// A name of the file as a string (the whole name, its bytes as they are):
// from the span read at load time when it lies there, else through `text`.
std::string NameText(Cursor& text, const NameSpan& span, const TextRef& name);

}  // namespace acs
