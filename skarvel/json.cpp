/*
 * Writes a module as JSON in one forward pass, with no tree held in memory. PrintJsonDocument
 * writes the head, the chunks, the libraries and the strings, then walks the bodies, whose
 * instruction records are formatted field by field. The writers share one JsonRun, and through it
 * the listing's cursors and output. A failed read stays in its cursor: loops stop, the document is
 * left without its closing brace, and the caller learns of it from the cursors.
 */
#include "skarvel/json.h"
#include "skarvel/jsonrecords.h"

#include <cstring>

#include "analysis/instructions.h"
#include "format/callnames.h"
#include "format/chunks.h"
#include "format/pcodes.h"
#include "textout/jsonwriter.h"  // the writer (this directory has a json.h of its own)

namespace acs {

namespace {

using acs::InstructionRecord;

// What the writers pass among themselves. The listing is a reference, so a failure in its cursors
// is seen by whoever started the run; the reader is opened over those same cursors.
struct JsonRun {
  ListingRun& listing;
  acs::ModuleReader reader;
  JsonWriter json;
  JsonParts parts;
};

// A text of the file as the value of `key`; when it is not valid UTF-8 its
// exact bytes follow as `hex_key`, in hex (the text then holds each byte that
// is not part of valid UTF-8 as its Latin-1 character, which a parser cannot
// tell apart from the same character written in UTF-8).
void WriteTextField(JsonRun& run, const char* key, const char* hex_key, const acs::TextPieces& text) {
  JsonWriter& json = run.json;
  JsonKeyText(json, key, std::strlen(key));
  JsonBeginString(json);
  acs::ForEachPiece(text, [&](const uint8_t* bytes, size_t n) { JsonStringPiece(json, bytes, n); });
  // True means that the text was valid UTF-8 and needs no hex. A lone byte 0xE9, for instance,
  // gives false, and the pieces are then walked a second time to write the exact bytes.
  if (JsonEndString(json)) return;
  JsonKeyText(json, hex_key, std::strlen(hex_key));
  JsonBeginString(json);
  acs::ForEachPiece(text, [&](const uint8_t* bytes, size_t n) { JsonHexPiece(json, bytes, n); });
  JsonEndString(json);
}

void WriteNameField(JsonRun& run, const TextRef& name) {
  // A length of zero stands for no name and becomes null. Otherwise the length is not used here:
  // only the offset is passed on.
  if (name.length == 0) {
    JsonKey(run.json, "name");
    JsonNull(run.json);
    return;
  }
  WriteTextField(run, "name", "namehex", acs::TextPieces{&run.listing.text, name.offset, false, 0});
}

// The key is taken as an array, not a pointer, so that JsonKey still sees a literal with its size.
template <size_t N> void WriteIntField(JsonWriter& json, const char (&key)[N], int64_t value) {
  JsonKey(json, key);
  JsonInt(json, value);
}

const char* FormName(ObjectForm form) {
  switch (form) {
    case FORM_DIRECT: return "direct";
    case FORM_INDIRECT: return "indirect";
    case FORM_HEXEN: break;
  }
  // Whatever is not direct or indirect ends up here, a value outside the enumeration included.
  return "hexen";
}

void WriteChunks(JsonRun& run) {
  JsonWriter& json = run.json;
  const acs::Module& module = run.listing.module;
  JsonKey(json, "chunks");
  JsonBeginArray(json);
  // The Hexen form lists no chunks, but its document still gets the empty array, so the key is
  // present in either case.
  if (module.form != FORM_HEXEN) {
    acs::ForEachListedChunk(run.listing.text, module.form, module.chunk_start, [&](const ChunkHeader& header) {
      JsonBeginObject(json);
      JsonKey(json, "id");
      JsonString(json, header.id, 4);
      WriteIntField(json, "offset", header.position);
      WriteIntField(json, "size", header.size);
      JsonEndObject(json);
    });
  }
  JsonEndArray(json);
}

void WriteLibraries(JsonRun& run) {
  JsonWriter& json = run.json;
  JsonKey(json, "libraries");
  JsonBeginArray(json);
  // The position belongs to this loop: NextLibrary moves it on with each call and returns false
  // after the last name.
  int64_t at = 0;
  TextRef name;
  while (acs::NextLibrary(run.listing.module, run.listing.text, &at, &name)) {
    // Each name sits in an object of its own, which leaves room for "namehex" beside "name".
    JsonBeginObject(json);
    WriteNameField(run, name);
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

void WriteStrings(JsonRun& run) {
  JsonWriter& json = run.json;
  Cursor& text = run.listing.text;
  // The offsets are read in order through the listing's cursor, the strings
  // through one of their own.
  Cursor texts = OpenCursor(text.source);
  const acs::StringTable& table = run.listing.module.strings;
  JsonKey(json, "stringtable");
  if (!table.present) {
    JsonNull(json);
  } else {
    JsonBeginObject(json);
    JsonKey(json, "chunk");
    if (table.hexen) {
      JsonNull(json);  // the Hexen form's script directory holds it
    } else {
      JsonString(json, table.scrambled ? "STRE" : "STRL", 4);
    }
    // This is the count as the file states it. The loop below runs to table.count instead, so the
    // array's length need not equal this number.
    WriteIntField(json, "count", table.stored_count);
    JsonEndObject(json);
  }
  JsonKey(json, "strings");
  JsonBeginArray(json);
  for (int64_t i = 0; i < table.count && !Failed(text); ++i) {
    JsonBeginObject(json);
    WriteIntField(json, "index", i);
    // The slot is sought anew for each string, because FindTableString below is given the same
    // cursor and may move it.
    Seek(text, StringSlotPosition(table, i));
    // The offset is written as stored, even when no string is found through it; the text is then
    // null and the entry keeps its index.
    WriteIntField(json, "offset", ReadI32(text));
    acs::TextPieces pieces;
    if (acs::FindTableString(run.listing.module, text, texts, i, &pieces)) {
      WriteTextField(run, "text", "texthex", pieces);
    } else {
      JsonKey(json, "text");
      JsonNull(json);
    }
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

void WriteVariable(JsonRun& run, const acs::VariableRef& variable) {
  // Variables of other scopes add no fields; their instruction still shows its plain operands.
  if (variable.scope != acs::SCOPE_MAP) return;
  JsonWriter& json = run.json;
  if (variable.named) {
    JsonKey(json, "variable");
    JsonBeginObject(json);
    WriteNameField(run, variable.name);
    JsonKey(json, "imported");
    JsonBool(json, variable.imported);
    JsonEndObject(json);
  }
  // Independent of the name: an array without one still reports its size.
  if (variable.has_array_size) WriteIntField(json, "arraysize", variable.array_size);
}

void WriteOperands(JsonRun& run, const Instruction& inst) {
  JsonWriter& json = run.json;
  Cursor& text = run.listing.text;
  JsonKey(json, "operands");
  JsonBeginArray(json);
  // Pushed values are not kept in the instruction's operands. They are read again from
  // value_offset, which moves the text cursor.
  if (inst.shape == SHAPE_PUSHBYTES) {
    Seek(text, inst.value_offset);
    for (int32_t i = 0; i < inst.value_count && !Failed(text); ++i) {
      JsonInt(json, ReadPushedValue(text, inst));
    }
  } else {
    for (int i = 0; i < inst.operand_count; ++i) JsonInt(json, inst.operands[i]);
  }
  JsonEndArray(json);
}

void WriteCases(JsonRun& run, const InstructionRecord& record, const acs::BodyLabels& labels) {
  JsonWriter& json = run.json;
  const Instruction& inst = record.instruction;
  WriteIntField(json, "casetable", inst.case_table);
  WriteIntField(json, "casecount", inst.case_count);  // as stored, also when negative
  JsonKey(json, "cases");
  JsonBeginArray(json);
  // A negative count runs the loop zero times: a stored -1 gives "casecount" -1 and an empty
  // "cases".
  for (int32_t i = 0; i < inst.case_count && !Failed(run.listing.text); ++i) {
    const acs::CaseRecord entry = acs::ReadCase(run.reader, labels, record, i);
    JsonBeginObject(json);
    WriteIntField(json, "value", entry.value);
    WriteIntField(json, "target", entry.target);
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

void WriteCall(JsonRun& run, const acs::CallRef& call) {
  JsonWriter& json = run.json;
  // function_known is what makes the index below valid. A module function whose number is not
  // known matches neither of the later kinds and writes nothing.
  if (call.kind == acs::CALL_FUNCTION && call.function_known) {
    // The module's function: its name, null when FNAM gives it none.
    const TextRef& name = run.listing.module.functions[static_cast<uint32_t>(call.number)].name;
    if (name.length == 0) {
      JsonKey(json, "function");
      JsonNull(json);
    } else {
      WriteTextField(run, "function", "functionhex", acs::TextPieces{&run.listing.text, name.offset, false, 0});
    }
    return;
  }
  if (call.name == nullptr) return;
  if (call.kind == acs::CALL_SPECIAL) {
    JsonKey(json, "special");
    JsonString(json, call.name->name, std::strlen(call.name->name));
  } else if (call.kind == acs::CALL_BUILTIN) {
    // A builtin shares the key "function" with the module's own functions, while a special has a
    // key of its own.
    JsonKey(json, "function");
    JsonString(json, call.name->name, std::strlen(call.name->name));
  }
}

// Declared ahead because WriteInstruction calls it before its definition.
void WriteMeaning(JsonRun& run, const InstructionRecord& record, const acs::BodyLabels& labels);

void WriteInstruction(JsonRun& run, const InstructionRecord& record, const acs::BodyLabels& labels) {
  JsonWriter& json = run.json;
  const Instruction& inst = record.instruction;
  JsonBeginObject(json);
  WriteIntField(json, "offset", inst.offset);
  WriteIntField(json, "pcode", inst.pcode);
  JsonKey(json, "mnemonic");
  // The check guards the table lookup, since an unknown pcode may lie outside pcode_names. Its
  // number is still written above, with a null mnemonic.
  if (inst.known) {
    JsonString(json, pcode_names[inst.pcode], std::strlen(pcode_names[inst.pcode]));
  } else {
    JsonNull(json);
  }
  WriteOperands(run, inst);
  if (inst.known) WriteMeaning(run, record, labels);
  // Written only when true, so a reader of the document takes a missing field as reachable.
  if (!record.reachable) {
    JsonKey(json, "unreachable");
    JsonBool(json, true);
  }
  JsonEndObject(json);
}

// Writes two arrays in step: entry i of "stringtexts" explains entry i of "stringoperands". The
// first holds the raw operand values, the second the resolved table index and its text, null when
// no string was found.
void WriteStringTexts(JsonRun& run, const InstructionRecord& record) {
  JsonWriter& json = run.json;
  JsonKey(json, "stringoperands");
  JsonBeginArray(json);
  for (const acs::StringOperand& operand : record.strings) JsonInt(json, operand.value);
  JsonEndArray(json);
  // The string each of them stands for, in the same order.
  JsonKey(json, "stringtexts");
  JsonBeginArray(json);
  for (const acs::StringOperand& operand : record.strings) {
    JsonBeginObject(json);
    WriteIntField(json, "index", operand.index);
    if (operand.found) {
      WriteTextField(run, "text", "texthex", operand.text);
    } else {
      JsonKey(json, "text");
      JsonNull(json);
    }
    JsonEndObject(json);
  }
  JsonEndArray(json);
}

// Adds the fields that apply to this instruction and leaves out the rest, so a plain arithmetic
// pcode, say, gets none. It is called for known pcodes only.
void WriteMeaning(JsonRun& run, const InstructionRecord& record, const acs::BodyLabels& labels) {
  JsonWriter& json = run.json;
  const Instruction& inst = record.instruction;
  if (record.has_target) WriteIntField(json, "target", record.target);
  if (inst.shape == SHAPE_CASETABLE) WriteCases(run, record, labels);
  WriteCall(run, record.call);
  WriteVariable(run, record.variable);
  if (!record.strings.empty()) WriteStringTexts(run, record);
}

void WriteBody(JsonRun& run, const acs::BodyRef& body) {
  JsonWriter& json = run.json;
  JsonKey(json, "instructions");
  // The array is opened by the first record, not in advance, so a read that fails before it leaves
  // the key without a bracket.
  bool begun = false;
  acs::ForEachInstruction(run.reader, body, [&](const InstructionRecord& record, const acs::BodyLabels& labels) {
    if (!begun) JsonBeginArray(json);
    begun = true;
    WriteInstruction(run, record, labels);
  });
  // After a failure the array stays open, and WriteBodies sees the same failed cursor and ends its
  // walk.
  if (Failed(run.listing.code) || Failed(run.listing.text)) return;
  // A body that yielded no record still needs its opening bracket, and so becomes an empty array.
  if (!begun) JsonBeginArray(json);
  JsonEndArray(json);
}

// Writes the header fields only. The object around them is opened and closed by WriteBodies, which
// adds the instructions in between.
void WriteFunction(JsonRun& run, const acs::BodyRef& body) {
  JsonWriter& json = run.json;
  const acs::Function& function = run.listing.module.functions[body.index];
  WriteIntField(json, "index", static_cast<int64_t>(body.index));
  WriteNameField(run, function.name);
  WriteIntField(json, "params", function.param_count);
  JsonKey(json, "returns");
  JsonBool(json, function.returns);
  WriteIntField(json, "codeoffset", function.code_offset);
  JsonKey(json, "imported");
  JsonBool(json, function.imported);
}

void WriteScript(JsonRun& run, const acs::BodyRef& body) {
  JsonWriter& json = run.json;
  const acs::Script& script = run.listing.module.scripts[body.index];
  WriteIntField(json, "number", script.number);
  WriteNameField(run, script.name);
  WriteIntField(json, "type", script.type);
  JsonKey(json, "typename");
  // The type comes from the file, so it is checked against the table's range first, and then for a
  // null entry inside it. Either way the number itself is written above.
  if (script.type >= 0 && script.type < NUM_SCRIPT_TYPES && script_type_names[script.type] != nullptr) {
    JsonString(json, script_type_names[script.type], std::strlen(script_type_names[script.type]));
  } else {
    JsonNull(json);
  }
  // Absent flags are written as 0, so the document does not tell them from stored flags of zero.
  WriteIntField(json, "flags", script.has_flags ? script.flags : 0);
  JsonKey(json, "flagnames");
  JsonBeginArray(json);
  // Only these two bits have names here; other bits show up in the "flags" number alone.
  if (script.has_flags && (script.flags & acs::SCRIPT_FLAG_NET)) JsonLiteral(json, "net");
  if (script.has_flags && (script.flags & acs::SCRIPT_FLAG_CLIENTSIDE)) JsonLiteral(json, "clientside");
  JsonEndArray(json);
  JsonKey(json, "variables");
  // Here an absent count is kept apart from zero: null means that the module gives none.
  if (script.has_var_count) {
    JsonInt(json, script.var_count);
  } else {
    JsonNull(json);
  }
  WriteIntField(json, "params", script.param_count);
  WriteIntField(json, "codeoffset", script.code_offset);
}

// "functions": [...], "scripts": [...], each body's record with its
// instructions (null for an imported function's).
void WriteBodies(JsonRun& run) {
  JsonWriter& json = run.json;
  ListingRun& listing = run.listing;
  JsonKey(json, "functions");
  JsonBeginArray(json);
  // Records whether the functions array has been closed and the scripts array opened. This relies
  // on ForEachBody giving the functions before the scripts: a function after a script would land
  // among the scripts.
  bool scripts = false;
  const bool complete = acs::ForEachBody(listing.module, [&](const acs::BodyRef& body) {
    if (body.kind == acs::BODY_SCRIPT && !scripts) {
      JsonEndArray(json);
      JsonKey(json, "scripts");
      JsonBeginArray(json);
      scripts = true;
    }
    JsonBeginObject(json);
    if (body.kind == acs::BODY_FUNCTION) {
      WriteFunction(run, body);
    } else {
      WriteScript(run, body);
    }
    if (run.parts.instructions) {
      if (body.imported) {
        JsonKey(json, "instructions");
        JsonNull(json);
      } else {
        WriteBody(run, body);
        // Returning false ends the walk with this object still open.
        if (Failed(listing.code) || Failed(listing.text)) return false;
      }
    }
    // An imported function has no code here, so it gets no extra members. An empty body_extra
    // tests as false and is not called.
    if (!body.imported && run.parts.body_extra) {
      run.parts.body_extra(json, body.kind == acs::BODY_FUNCTION, body.index);
      if (Failed(listing.code) || Failed(listing.text)) return false;
    }
    JsonEndObject(json);
    return true;
  });
  // After a stopped walk the open arrays are not closed, so that the cut document does not pass
  // for a complete one.
  if (!complete) return;
  // No script came, so the switch is made here: a module with two functions and no script ends
  // with "scripts" as an empty array.
  if (!scripts) {
    JsonEndArray(json);
    JsonKey(json, "scripts");
    JsonBeginArray(json);
  }
  JsonEndArray(json);
}

}  // namespace

void PrintJsonDocument(ListingRun& listing, const char* path, const JsonParts& parts) {
  JsonRun run{listing, acs::OpenModuleReader(listing.module, listing.code, listing.text), JsonWriter{&listing.out},
              parts};
  JsonWriter& json = run.json;
  const acs::Module& module = listing.module;
  const char* format = acs::FormatName(module);
  // The head is the same as a repeated module's (skarvel/jsonrecords.h).
  WriteJsonDocumentHead(json, path, std::strlen(path));
  JsonKey(json, "format");
  JsonString(json, format, std::strlen(format));
  JsonKey(json, "form");
  JsonString(json, FormName(module.form), std::strlen(FormName(module.form)));
  JsonKey(json, "encoding");
  if (module.encoding == ENCODING_SMALL) {
    JsonLiteral(json, "small");
  } else {
    JsonLiteral(json, "big");
  }
  WriteChunks(run);
  WriteLibraries(run);
  WriteStrings(run);
  if (Failed(listing.text)) return;
  WriteBodies(run);
  // Returns before the closing brace and the line feed; an error record written next starts its
  // own line.
  if (Failed(listing.code) || Failed(listing.text)) return;
  JsonEndObject(json);
  WriteLiteral(listing.out, "\n");
}

}  // namespace acs
