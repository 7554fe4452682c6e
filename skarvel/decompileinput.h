// The decompiler's input, read from the object file: a body's decoded
// instructions (decompile/code.h), and the module's facts that calls,
// strings and names need. The one place where --source and --cfg touch the
// instruction records (analysis/instructions.h); the decompiler itself reads
// no bytes.
#pragma once

#include <memory>
#include <string>

#include "analysis/instructions.h"
#include "analysis/module.h"
#include "decompile/code.h"
#include "skarvel/listing.h"

namespace acs {

// The module's facts, over the run's cursors (kept for as long as the
// result is used). String texts and names are read when they are asked for.
struct DecompileModule {
  ModuleFacts facts;
  // The cursors the look-ups read through, of their own so that the
  // listing's cursors keep their windows.
  std::unique_ptr<Cursor> slots, texts;
  std::unique_ptr<ModuleReader> reader;  // the bodies' records
  // The listing's printer of one instruction line, made once: its record
  // holds a whole body's room.
  std::string line;
  std::unique_ptr<TextOut> line_out;
  std::unique_ptr<ListingRun> line_run;
};
std::unique_ptr<DecompileModule> MakeDecompileModule(ListingRun& run, const ByteSource& source);

// Reads the body whole, as every mode lists it (analysis/bodywalk.h):
// PUSHBYTES' values and case tables read through run.text, and the string
// uses of its records. A read that fails leaves the cursor failed and the
// body truncated.
BodyCode ReadBodyCode(ListingRun& run, DecompileModule& module, const BodyRef& ref);

// The listing's text of one instruction (no line feed), as a string.
std::string InstructionLine(ListingRun& run, DecompileModule& module, const CodeInstruction& instruction,
                            int32_t param_count);

// A name of the file as a string, its exact bytes (the decompiler's tree
// and its JSON keep them; the text views print PrintableName of it).
std::string NameText(Cursor& text, const NameSpan& span, const TextRef& name);

}  // namespace acs
