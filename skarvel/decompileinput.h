// The decompiler's input, read from the object file: a body's decoded
// instructions (decompile/code.h), and the module's facts that calls,
// strings and names need. The one place where --source and --cfg touch the
// decoder; the decompiler itself reads no bytes.
#pragma once

#include <memory>
#include <string>

#include "decompile/code.h"
#include "skarvel/listing.h"
#include "skarvel/moduleinfo.h"

namespace acs {

// Reads the body at `code_offset` whole: every instruction up to the end of
// the body, PUSHBYTES' values and case tables read through run.text, and
// the string uses the annotated listing finds. A read that fails leaves the
// cursor failed and the body truncated.
BodyCode ReadBodyCode(ListingRun& run, int64_t code_offset);

// The module's facts, over the run's cursors (kept for as long as the
// result is used). String texts and names are read when they are asked for.
struct DecompileModule {
  ModuleFacts facts;
  // The cursors the look-ups read through, of their own so that the
  // listing's cursors keep their windows.
  std::unique_ptr<Cursor> slots, texts;
};
std::unique_ptr<DecompileModule> MakeDecompileModule(ListingRun& run, const ModuleInfo& info,
                                                      const ByteSource& source);

// The listing's text of one instruction (no line feed), as a string.
std::string InstructionLine(ListingRun& run, const CodeInstruction& instruction, int32_t param_count);

// A name of the file as a string (the whole name).
std::string NameText(Cursor& text, const NameSpan& span, const TextRef& name);

}  // namespace acs
